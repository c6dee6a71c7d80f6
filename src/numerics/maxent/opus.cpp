/*
 * Maps values between a fine hidden grid and a coarser data grid by convolving with a separable
 * point spread, one dimension at a time, through real Fourier transforms. The forward direction
 * convolves a dimension and then thins it to the data size; the transposed direction goes through
 * the dimensions in reverse, spreading the values with zeros and then correlating. Both read the
 * transform table and the point-spread spectra from one work area that must be filled beforehand.
 * The context-based entry points take that area and the grid sizes from the MemSys5 context, and
 * use a block inside the work area as the line buffer.
 */
#include "numerics/maxent/opus.h"

#include <algorithm>
#include <cstddef>

#include "numerics/maxent/memsys5.h"
#include "numerics/maxent/psfsubs.h"
#include "numerics/maxent/setup.h"

namespace {

// The two counts are products over the dimensions, hence the start at 1.
struct GridCheck {
    int largest = 0;
    std::size_t hidden = 1, data = 1;
};

// Checks the sizes and the work area; 0 or -194 (-193 for a short work area).
int check_grid(int dimensions, const int* hidden_sizes, const int* data_sizes, std::size_t work_size,
               std::size_t line_size, GridCheck* g) {
    int sum = 0;
    if (const int rc = transform_sizes(dimensions, hidden_sizes, &g->largest, &sum); rc < 0) return rc;
    for (int d = 0; d < dimensions; ++d) {
        // The thinning step must be a whole number: 12 hidden points over 4 data points give step
        // 3, while 12 over 5 is refused.
        if (!data_sizes || data_sizes[d] < 2 || hidden_sizes[d] % data_sizes[d] != 0) return kMaxEntBadDimension;
        g->hidden *= static_cast<std::size_t>(hidden_sizes[d]);
        g->data *= static_cast<std::size_t>(data_sizes[d]);
    }
    const auto big = static_cast<std::size_t>(g->largest);
    // Room for the table, a line buffer of the same length and the spectra. The line buffer is
    // checked separately because callers may pass one of their own.
    if (work_size < 2 * big + static_cast<std::size_t>(sum) || line_size < big) return kMaxEntBadTable;
    return 0;
}

// Offset of dimension d's point-spread spectrum in the work area.
std::size_t psf_offset(int d, const int* hidden_sizes, int largest) {
    // Spectra follow the table and line blocks in dimension order. Transform lengths 64 and 32
    // with largest 64 put them at 128 and 192.
    std::size_t offset = 2 * static_cast<std::size_t>(largest);
    for (int e = 0; e < d; ++e) offset += static_cast<std::size_t>(transform_length(hidden_sizes[e]));
    return offset;
}

// Convolves (sign +1) or correlates (sign -1) every line along one
// dimension of the values: lines of count points, stride apart, outer
// blocks of stride x count values.
int convolve_lines(std::span<double> values, std::size_t stride, int count, std::size_t outer, int sign,
                   std::span<const double> table, std::span<const double> psf, std::span<double> line, int length) {
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t i = 0; i < stride; ++i) {
            // With stride 4, count 8, o = 1 and i = 2 the line starts at 34 and runs 38, 42 up to
            // 62.
            const std::size_t base = o * stride * n + i;
            for (std::size_t t = 0; t < n; ++t) line[t] = values[base + t * stride];
            // The buffer still holds the previous line, so the part beyond the n points must be
            // zeroed before the transform. This needs length to be at least count.
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(n), line.begin() + length, 0.0);
            if (const int rc = fft_real(kFftForward, line, table, length); rc < 0) return rc;
            spectrum_multiply(sign, line, psf, length);
            if (const int rc = fft_real(kFftInverse, line, table, length); rc < 0) return rc;
            // Puts back the first n points; what the convolution spilled into the padding is
            // dropped.
            for (std::size_t t = 0; t < n; ++t) values[base + t * stride] = line[t];
        }
    return 0;
}

}  // namespace

// Uses input as its workspace and leaves it overwritten, so a caller that needs the hidden values
// must keep a copy.
int convolve_forward(int dimensions, const int* hidden_sizes, const int* data_sizes, std::span<const double> work,
                     std::span<double> line_buffer, std::span<double> input, std::span<double> output) {
    GridCheck g;
    if (const int rc = check_grid(dimensions, hidden_sizes, data_sizes, work.size(), line_buffer.size(), &g); rc < 0)
        return rc;
    if (input.size() < g.hidden || output.size() < g.data) return kMaxEntBadDimension;
    const std::span<const double> table = work.subspan(0, static_cast<std::size_t>(g.largest));
    // Sizes as the dimensions are reduced one after the other.
    std::size_t stride = 1;
    for (int d = 0; d < dimensions; ++d) {
        const int length = transform_length(hidden_sizes[d]);
        const auto n = static_cast<std::size_t>(hidden_sizes[d]);
        const auto m = static_cast<std::size_t>(data_sizes[d]);
        // Later dimensions still have their hidden sizes here, while stride is built from the data
        // sizes of those already thinned.
        std::size_t outer = 1;
        for (int e = d + 1; e < dimensions; ++e) outer *= static_cast<std::size_t>(hidden_sizes[e]);
        const auto psf = work.subspan(psf_offset(d, hidden_sizes, g.largest), static_cast<std::size_t>(length));
        if (const int rc = convolve_lines(input, stride, hidden_sizes[d], outer, 1, table, psf, line_buffer, length);
            rc < 0)
            return rc;
        // Keep every step-th value along d, compacted towards the front.
        const std::size_t step = n / m;
        // Going upwards is what makes this work in place: the read position is never below the
        // write position. With n = 6 and m = 3, points 0, 2 and 4 move to 0, 1 and 2.
        for (std::size_t o = 0; o < outer; ++o)
            for (std::size_t t = 0; t < m; ++t)
                for (std::size_t i = 0; i < stride; ++i)
                    input[(o * m + t) * stride + i] = input[(o * n + t * step) * stride + i];
        stride *= m;
    }
    std::copy_n(input.begin(), g.data, output.begin());
    return 0;
}

// Input is copied first and stays unchanged; output is the workspace and must have room for the
// full hidden grid from the start.
int convolve_transposed(int dimensions, const int* hidden_sizes, const int* data_sizes,
                        std::span<const double> work, std::span<double> line_buffer, std::span<const double> input,
                        std::span<double> output) {
    GridCheck g;
    if (const int rc = check_grid(dimensions, hidden_sizes, data_sizes, work.size(), line_buffer.size(), &g); rc < 0)
        return rc;
    if (input.size() < g.data || output.size() < g.hidden) return kMaxEntBadDimension;
    const std::span<const double> table = work.subspan(0, static_cast<std::size_t>(g.largest));
    std::copy_n(input.begin(), g.data, output.begin());
    // Reverse order undoes the forward reductions one by one, so lower dimensions are still at
    // data size and higher ones already at hidden size.
    for (int d = dimensions - 1; d >= 0; --d) {
        const int length = transform_length(hidden_sizes[d]);
        const auto n = static_cast<std::size_t>(hidden_sizes[d]);
        const auto m = static_cast<std::size_t>(data_sizes[d]);
        std::size_t stride = 1, outer = 1;
        for (int e = 0; e < d; ++e) stride *= static_cast<std::size_t>(data_sizes[e]);
        for (int e = d + 1; e < dimensions; ++e) outer *= static_cast<std::size_t>(hidden_sizes[e]);
        // Spread d from m to n values from the end: data values at the
        // multiples of step, zeros between.
        const std::size_t step = n / m;
        // Runs downwards because values move to higher positions; going up would overwrite some
        // before they are read. Three values p, q, r spread to six as p, 0, q, 0, r, 0.
        for (std::size_t o = outer; o-- > 0;)
            for (std::size_t t = n; t-- > 0;)
                for (std::size_t i = stride; i-- > 0;)
                    output[(o * n + t) * stride + i] = t % step ? 0.0 : output[(o * m + t / step) * stride + i];
        const auto psf = work.subspan(psf_offset(d, hidden_sizes, g.largest), static_cast<std::size_t>(length));
        // Correlation is the transpose of the convolution used in the forward direction.
        if (const int rc = convolve_lines(output, stride, hidden_sizes[d], outer, -1, table, psf, line_buffer, length);
            rc < 0)
            return rc;
    }
    return 0;
}

namespace {

struct OpusGrid {
    std::span<double> work, line;
};

// Takes area 30 as the work area and its second block of largest values as the line buffer, which
// overlaps neither the table nor the spectra.
bool opus_grid(MemContext& ctx, OpusGrid* g) {
    if (!ctx.dims || !ctx.storage) return false;
    g->work = maxent_area(ctx, 30);
    int largest = 0;
    if (transform_sizes(ctx.dims->count, ctx.dims->hidden, &largest, nullptr) < 0) return false;
    // Protects the subspan below; the room for the spectra is checked later by check_grid.
    if (g->work.size() < 2 * static_cast<std::size_t>(largest)) return false;
    g->line = g->work.subspan(static_cast<std::size_t>(largest), static_cast<std::size_t>(largest));
    return true;
}

}  // namespace

// Overwrites the input area as well as the output area, since convolve_forward works in its input.
int opus_forward(MemContext& ctx, int input_area, int output_area) {
    OpusGrid g;
    if (!opus_grid(ctx, &g)) return kMaxEntBadDimension;
    return convolve_forward(ctx.dims->count, ctx.dims->hidden, ctx.dims->data, g.work, g.line,
                            maxent_area(ctx, input_area), maxent_area(ctx, output_area));
}

// Unlike the forward call, leaves the input area as it was, provided the two areas differ.
int opus_transposed(MemContext& ctx, int input_area, int output_area) {
    OpusGrid g;
    if (!opus_grid(ctx, &g)) return kMaxEntBadDimension;
    return convolve_transposed(ctx.dims->count, ctx.dims->hidden, ctx.dims->data, g.work, g.line,
                               maxent_area(ctx, input_area), maxent_area(ctx, output_area));
}
