#pragma once
// Signal segments of one row of integer spectrum data: runs of non-zero
// points joined across short gaps, widened by a margin, each wide enough and
// holding a strict local maximum.
#include <cstdint>
#include <span>

struct SpectrumHeader;
struct Region;

// Cuts the n = header->SI[0] points of data into at most max_count regions
// {1, 1, first, last} (0-based points; regions may be null: only counted).
// Widths are in Hz; a Hz-per-point value of 0 is computed from the header
// and stored into it. The number of accepted segments.
int row_signal_segments(SpectrumHeader* header, Region* regions, int max_count, std::span<const std::int32_t> data,
                        float gap_hz, float min_width_hz, float margin_hz);
