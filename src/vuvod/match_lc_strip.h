#pragma once
// The LC strip match (method 32): a strip of rows of an LC-NMR 2D master,
// averaged into one 1D spectrum, slides down the chromatogram; each listed
// 1D spectrum keeps its best bucket-match scores along the master.
#include <cstdint>
#include <span>

struct MatchRun;
struct SpectrumHeader;

// The number of listed spectra with flag 0x1, else 0 (also on refusal).
int lc_strip_match(MatchRun* run);

// Copies rows first_row .. first_row + rows - 1 of the row-major matrix
// (columns wide) into strip and sets projection[c] to the truncated single
// precision mean of column c over those rows.
void strip_projection(std::span<const std::int32_t> matrix, int columns, int first_row, int rows,
                      std::span<std::int32_t> strip, std::span<std::int32_t> projection);

// A 1D header of the second axis of a 2D header.
void header_row_as_1d(const SpectrumHeader* header2d, SpectrumHeader* header1d);

// The step to the next strip position after a mean score m: strip_shift
// above 0.75, 2 above 0.5, H / 2 above 0.25, else H - 1.
int lc_strip_next_step(double m, int strip_height, int strip_shift);
