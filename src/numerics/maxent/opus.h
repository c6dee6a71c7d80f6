#pragma once
// The transforms of the maximum-entropy deconvolution: the forward
// transform (hidden image to mock data: convolution with every dimension's
// point-spread function, then reduction to the data grid) and its
// transpose, line by line with the real transform of the work area (the
// transform table, a line buffer and the point-spread spectra, psfsubs.h).
#include <span>

struct MemContext;

// Sizes per dimension (index 0 the fastest): hidden n_d and data m_d, each
// at least 2 with n_d a multiple of m_d (else -194). input holds the hidden
// values and is used as scratch (it keeps the reduced values); output
// receives the data values.
int convolve_forward(int dimensions, const int* hidden_sizes, const int* data_sizes, std::span<const double> work,
                     std::span<double> line_buffer, std::span<double> input, std::span<double> output);

// The transpose: input holds data values, output (the working array)
// receives the hidden values.
int convolve_transposed(int dimensions, const int* hidden_sizes, const int* data_sizes,
                        std::span<const double> work, std::span<double> line_buffer, std::span<const double> input,
                        std::span<double> output);

// The kernel's callbacks over the run's storage (the dimensions of the
// context, the work area 30): slot 0 forward, slot 1 transposed, and the
// identity of slots 2 and 3 (a copy with MemCopy).
int opus_forward(MemContext& ctx, int input_area, int output_area);
int opus_transposed(MemContext& ctx, int input_area, int output_area);
int icf_identity(MemContext& ctx, int input_area, int output_area);
