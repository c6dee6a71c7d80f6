/*
 * Turns text chromatograms into a bucket table held in memory as one block of doubles, one row per
 * spectrum, and then writes it to the table's folder. The bucket count is fixed once, before the
 * loop, from the parameters and, in generation 1, from the first chromatogram's point spacing. In
 * the loop a chromatogram is imported, its excluded regions are zeroed, its row is filled and the
 * row is divided by its scale value; the order matters, because row and scale both read the zeroed
 * points. Files are written only after the last row, so a cancelled run leaves the older table's
 * files as they were.
 */
#include "buckets/bucket_hplc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "buckets/bucket_descriptors.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_uv.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"

namespace {

constexpr const char kHplcRunning[] = "Bucket calculation running. Enter ESC to abort";
constexpr const char kHplcProgress[] = "Bucket calculation";

// The point of the time axis nearest to time; -1 when it cannot be found.
int hplc_point_of(const SpectrumHeader* h, double time) {
    std::int32_t p = 0;
    if (unit_value_to_point_int(h, 1, static_cast<float>(time), &p) != 0) return -1;
    // A border beyond the axis becomes the first or last point. The inner max keeps the upper
    // bound at 0 when the header has no points, since clamp needs a range that is not reversed.
    return std::clamp(p, 0, std::max(h->SI[0] - 1, 0));
}

// Axis width divided by the number of points, without sign: a width of 30 over 6000 points gives
// 0.005. The header's step is used when size or width is missing.
double hplc_point_spacing(const SpectrumHeader& h) {
    if (h.SI[0] > 0 && h.width[0] != 0.0f) return std::fabs(static_cast<double>(h.width[0])) / h.SI[0];
    return std::fabs(static_cast<double>(h.step[0]));
}

// Ends a run: progress and message line restored.
int hplc_end(int n, const char* text) {
    show_progress(kHplcProgress, n, n);
    restore_message_line();
    if (text) msg_info(text);
    // The fixed -1 lets the caller end its loop and report failure in one return statement; a null
    // text ends the run without a message.
    return -1;
}

}  // namespace

int bucket_hplc_row(const SpectrumHeader* h, std::span<const std::int32_t> points, double start, double end,
                    double width, std::span<double> row, int n_buckets, int mode) {
    // A width of zero or less would never move the bucket start towards end.
    if (!h || width <= 0.0) return 0;
    n_buckets = std::min<int>(n_buckets, static_cast<int>(row.size()));
    int k = 0;
    // The start is computed from k, which the body has already raised, so rounding errors do not
    // add up. With start 0, end 1 and width 0.3 the buckets begin at 0, 0.3, 0.6 and 0.9, and the
    // last one reaches past end to 1.2.
    for (double a = start; a < end && k < n_buckets; a = start + (k * width)) {
        const double b = a + width;
        // The integral runs from the border nearer to the first point.
        float pa = 0.0f, pb = 0.0f;
        unit_value_to_point(h, 1, static_cast<float>(a), &pa);
        unit_value_to_point(h, 1, static_cast<float>(b), &pb);
        row[static_cast<std::size_t>(k)] =
            pa <= pb ? bucket_1d_integral(h, points, a, b, mode) : bucket_1d_integral(h, points, b, a, mode);
        ++k;
    }
    return k;
}

double bucket_hplc_scale(const SpectrumHeader* h, std::span<const double> row, int n, std::span<const std::int32_t> points,
                         double norm_left, double norm_right, int scale_mode, int mode) {
    n = std::clamp(n, 0, static_cast<int>(row.size()));
    switch (scale_mode) {
        case 0: {
            // An empty row has no largest value; the 0.0 tells the caller that there is no
            // divisor.
            if (n < 1) return 0.0;
            return *std::max_element(row.begin(), row.begin() + n);
        }
        case 1: {
            float pa = 0.0f, pb = 0.0f;
            unit_value_to_point(h, 1, static_cast<float>(norm_left), &pa);
            unit_value_to_point(h, 1, static_cast<float>(norm_right), &pb);
            return pa <= pb ? bucket_1d_integral(h, points, norm_left, norm_right, mode)
                            : bucket_1d_integral(h, points, norm_right, norm_left, mode);
        }
        case 2: {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += row[static_cast<std::size_t>(k)];
            return s;
        }
        // The row is divided by the result, so the reciprocal makes it a multiplication: an
        // intensity scale of 0.5 gives the divisor 2 and halves the values.
        case 3: return h ? 1.0 / fb_intensity_scale(const_cast<SpectrumHeader*>(h)) : 0.0;
        default: return 0.0;
    }
}

int bucket_hplc_table(BucketTable* t) {
    if (!t || !t->b || t->nSpectra < 1 || t->spectrumPaths.empty()) return -1;
    BucketParams& b = *t->b;
    const std::string folder = bucket_table_folder(t);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder itself is tested and not ec, so a folder that already exists is as good as a new
    // one.
    if (!std::filesystem::is_directory(folder)) {
        file_error("could not create bucket table folder", folder.c_str());
        return -1;
    }
    SpectrumHeader first{};
    char name[kBucketNameSize] = {};
    if (uv_import_text_chromatogram(&first, name, sizeof name, t->spectrumPaths[0]).empty()) return out_of_memory();
    // In generation 1 a bucket is as wide as one point, and the rows below are copied from the
    // points without integration.
    if (b.generation == 1) b.height = static_cast<float>(hplc_point_spacing(first));

    b.nBuckets1 = bucket_count_for_width(static_cast<double>(b.to[0]) - b.from[0], b.height);
    b.nBuckets2 = 0;
    b.unitCode1 = 128;
    b.byteOrder = io_host_byte_order();
    t->nBuckets = b.nBuckets1;
    const int n = t->nSpectra, nb = t->nBuckets;
    std::vector<double> rows;
    // The product is formed in 64 bits: 100000 spectra with 50000 buckets are 5000000000 values,
    // more than an int holds.
    if (nb < 1 || !bucket_vector_alloc(rows, static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(nb)))
        return out_of_memory();
    b.integrationMode = 0;
    b.format |= 0x1000;

    show_attention(kHplcRunning);
    show_progress(kHplcProgress, 0, n);
    for (int s = 0; s < n; ++s) {
        // ESC is polled once per chromatogram, before its import.
        if (gr_wait_event(2) == kEventEscape) return hplc_end(n, "bucket calculation cancelled");
        show_progress(kHplcProgress, s + 1, n);
        SpectrumHeader h{};
        std::vector<std::int32_t> points = uv_import_text_chromatogram(&h, name, sizeof name, t->spectrumPaths[s]);
        if (points.empty()) return hplc_end(n, "out of memory");
        // Both borders must be found on this chromatogram's own axis, or the whole run ends;
        // generation 1 also takes its first point from them.
        const int start = hplc_point_of(&h, b.from[0]), stop = hplc_point_of(&h, b.to[0]);
        if (start < 0 || stop < 0) return hplc_end(n, nullptr);
        std::printf("start = %d, stop = %d, nBuckets = %d, stop-start = %d\n", start, stop, nb, stop - start);
        ExclusionRegion regions[kBucketMaxExclusions];
        // The regions are copied anew for every spectrum, so the zeroing works on a local copy and
        // not on the table's parameters.
        for (int e = 0; e < kBucketMaxExclusions; ++e) std::copy_n(b.exclusions[e], 4, regions[e].v);
        const int used = bucket_zero_exclusions(&h, points, regions, kBucketMaxExclusions);
        if (used != b.nExclusions) std::printf("nexclusions(bt) = %d, vs. %d\n", used, b.nExclusions);
        // A view into the common block, not a copy: with 100 buckets, spectrum 2 starts at value
        // 200.
        const std::span<double> row(rows.data() + static_cast<std::size_t>(s) * static_cast<std::size_t>(nb),
                                    static_cast<std::size_t>(nb));
        if (b.generation == 1) {
            // The smaller index is the first point whichever way the axis runs; the loop also
            // stops at the last point when the chromatogram is shorter than the row.
            const int lo = std::min(start, stop);
            for (int k = 0; k < nb && lo + k < static_cast<int>(points.size()); ++k)
                row[static_cast<std::size_t>(k)] = points[static_cast<std::size_t>(lo + k)];
        } else {
            bucket_hplc_row(&h, points, b.from[0], b.to[0], b.height, row, nb, 0);
        }
        // Taken before the division below, so scale modes 0 and 2 see the row as bucketed.
        const double scale = bucket_hplc_scale(&h, row, nb, points, b.normRegion[0], b.normRegion[1], b.scaleMode, 0);
        if (scale == 0.0 || !std::isfinite(scale)) {
            // No defined divisor (empty row or region): the row stays as bucketed.
            std::printf("warning: scale value %g for %s, row left unscaled\n", scale, t->spectrumPaths[s]);
        } else {
            for (double& v : row) v /= scale;
        }
    }
    std::fflush(stdout);
    show_progress(kHplcProgress, n, n);
    restore_message_line();

    // The data, information and descriptor files replace the table folder's
    // in one step.
    const std::string data = folder + "/bucket_table";
    BucketRunFiles files;
    // The data goes to the run's own file first; 10 spectra with 200 buckets make 16000 bytes.
    if (files.open(data) != 0 || fd_write_all(files.fd, rows.data(), rows.size() * sizeof(double)) != 0) {
        files.discard();
        file_error("error while writing bucket table to disk", data.c_str());
        return -1;
    }
    const std::vector<const char*> paths(t->spectrumPaths.begin(), t->spectrumPaths.end());
    // Column 2 holds the initial ids, as bucket_set_spectra stores them; without attributes both
    // pointers stay null.
    const std::int32_t* ids = t->attributes ? t->attributes->values[2].data() : nullptr;
    const std::int32_t* user = t->attributes ? t->attributes->values[3].data() : nullptr;
    // The information file is written beside the new data first, and only when that succeeds are
    // the files put in place, so a failure here discards the new files.
    if (write_bucket_pars(t, files.temp.c_str(), paths.data(), ids, user, n, nb, 1) != 0 ||
        files.put_rows_in_place() != 0) {
        files.discard();
        file_error("unable to write bucket parameter to file", data.c_str());
        return -1;
    }
    return 0;
}
