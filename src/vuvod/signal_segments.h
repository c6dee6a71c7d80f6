#pragma once
// Segments of signal in one row of integer data whose values below the
// noise are already 0: runs of non-zero points joined across short gaps,
// widened by a margin, wide enough and holding a strict local maximum.
#include <cstdint>

struct SpectrumHeader;
struct Region;

// At most max_count segments of data (the header's first-axis size of
// points) as {1, 1, first, last} with 0-based points into regions (null:
// only counted). Widths in Hz; a header whose Hz per point is 0 gets the
// computed value stored. The number of accepted segments.
int row_signal_segments(SpectrumHeader* header, Region* regions, int max_count, const std::int32_t* data,
                        float gap_hz, float min_width_hz, float margin_hz);
