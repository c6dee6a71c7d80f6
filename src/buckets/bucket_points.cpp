/*
 * Fills a table's binary data file with one row of doubles per spectrum, either from single data
 * points or from the volumes an integrator returns for a pattern's regions. Both entry points fix
 * the storage parameters, get the table's folder and settle the bucket count before a
 * BucketRunFiles object opens a staged data file. Rows are scaled and appended in the order of the
 * paths. A failure on the way discards the staged file, while finish_run puts a complete one in
 * place together with its information file.
 */
#include "buckets/bucket_points.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_read_check.h"
#include "data/io_seg_int.h"
#include "data/pattern_records.h"
#include "display/window_lib.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "buckets/MultiIntegrationCommon.h"

namespace bucket_points_impl {

constexpr const char kPointsProgress[] = "bucketing spectra";
constexpr const char kCreateFailed[] = "unable to create bucket table file";
constexpr const char kParsFailed[] = "unable to write bucket parameter to file";

// Null selects multi_int_integrate_spectra. The pointer is shared by the whole process and read
// without a lock, so change it only between runs.
BucketVolumeIntegrator g_integrator = nullptr;

// The fixed parameters of both methods.
void set_fixed_params(BucketParams& b) {
    b.dataType = 64;
    b.dataSource = 1;
    b.delimiter = ' ';
    // Rows are written straight from memory, so the recorded order has to be that of the running
    // machine.
    b.byteOrder = io_host_byte_order();
    b.nBuckets1 = b.nBuckets2 = 0;
}

// The table's folder is made by its run files (and goes again when the run fails).
int make_table_folder(const BucketTable* t) { return bucket_table_folder(t).empty() ? -1 : 0; }

// Reports n of n even after an early stop, so that the progress display ends before the message
// line comes back.
void close_progress(int n) {
    show_progress(kPointsProgress, n, n);
    restore_message_line();
}

// A run that stopped after its data file was opened: its rows go and an
// older table stays as it was.
int stop_run(BucketRunFiles& files) {
    files.discard();
    return -1;
}

// The rows are complete: they take the data file's place and the
// information file follows.
int finish_run(BucketTable* t, BucketRunFiles& files, const char* const* paths, const std::int32_t* initial_ids,
               const std::int32_t* user_ids, int n) {
    ::close(files.fd);
    // Marks the descriptor as closed. Otherwise put_rows_in_place, discard or the destructor would
    // close the same number again, which may by then belong to another file.
    files.fd = -1;
    const int descriptors = t->descriptors.empty() ? 0 : 1;
    // The information file is written beside the staged rows first. If that fails, the || keeps
    // the rows from being put in place.
    if (write_bucket_pars(t, files.temp.c_str(), paths, initial_ids, user_ids, n, t->nBuckets, descriptors) != 0 ||
        files.put_rows_in_place() != 0) {
        files.discard();
        file_error(kParsFailed, files.data.c_str());
        return -1;
    }
    // The SQL store runs only once the files are in place, and its result becomes the result of
    // the run.
    if (t->location.kind == 1) return bucket_table_store_sql(t, &t->location, paths, n);
    return 0;
}

int point_of(const SpectrumHeader* h, float value) {
    std::int32_t p = 0;
    unit_value_to_point_int(h, 1, value, &p);
    return p;
}

// The row of one spectrum: the points of the region when it spans as many
// points as the table has buckets, else the positive value of the point
// nearest to each bucket's centre.
void point_row(const BucketTable* t, const SpectrumHeader* h, std::span<const std::int32_t> points,
               std::span<double> row) {
    const BucketParams& b = *t->b;
    const int p1 = point_of(h, b.from[0]);
    const int p2 = point_of(h, b.to[0]);
    const int size = static_cast<int>(points.size());
    const int n = static_cast<int>(row.size());
    std::fill(row.begin(), row.end(), 0.0);
    // Each spectrum has its own axis, so the region is converted again for each one. If the
    // borders fall on points 1000 and 1256 and there are 256 buckets, bucket k is point 1000 + k,
    // copied with its sign. Points outside the spectrum leave 0.
    if (p2 - p1 == n) {
        for (int k = 0; k < n; ++k) {
            const int i = p1 + k;
            if (i >= 0 && i < size) row[static_cast<std::size_t>(k)] = points[static_cast<std::size_t>(i)];
        }
        return;
    }
    // Here the region covers more or fewer points than there are buckets, so each bucket looks up
    // its own point by its centre. Neighbouring buckets may then share a point or pass over one.
    for (int k = 0; k < n; ++k) {
        const int i = point_of(h, static_cast<float>(t->descriptors[static_cast<std::size_t>(k)].values[0]));
        if (i >= 0 && i < size && points[static_cast<std::size_t>(i)] > 0)
            row[static_cast<std::size_t>(k)] = points[static_cast<std::size_t>(i)];
    }
}

// nBuckets descriptors from from[0] down in steps of height.
void point_descriptors(BucketTable* t) {
    const BucketParams& b = *t->b;
    t->descriptors.assign(static_cast<std::size_t>(t->nBuckets), BucketDescriptor{});
    for (int k = 0; k < t->nBuckets; ++k) {
        double* v = t->descriptors[static_cast<std::size_t>(k)].values;
        // values holds centre, upper border and lower border. With from 10 and height 0.5, bucket
        // 0 has its centre at 10 and reaches from 10.25 to 9.75, and bucket 1 has its centre at
        // 9.5.
        v[0] = static_cast<double>(b.from[0]) - k * static_cast<double>(b.height);
        v[1] = v[0] + b.height / 2.0;
        v[2] = v[0] - b.height / 2.0;
    }
}

int write_row(BucketRunFiles& files, std::span<const double> row) {
    if (fd_write_all(files.fd, row.data(), row.size_bytes()) == 0) return 0;
    file_error("error writing bucket table", files.data.c_str());
    return -1;
}

}  // namespace bucket_points_impl

using namespace bucket_points_impl;

int bucket_points(BucketTable* t, const char* const* paths, const std::int32_t* initial_ids,
                  const std::int32_t* user_ids, int n) {
    if (!t || !t->b || !paths || n < 1 || !t->location.current_file || !t->location.current_file[0]) return -1;
    BucketParams& b = *t->b;
    // Every exclusion slot counts whose first two values are not both 0.
    std::vector<ExclusionRegion> exclusions(kBucketMaxExclusions);
    for (int k = 0; k < kBucketMaxExclusions; ++k)
        std::copy(std::begin(b.exclusions[k]), std::end(b.exclusions[k]), exclusions[static_cast<std::size_t>(k)].v);
    set_fixed_params(b);
    if (make_table_folder(t) != 0) return -1;
    SpectrumHeader first{};
    // The first spectrum fixes the point count and the bucket count for the whole table.
    if (fb_read(&first, paths[0]) != 0 || io_check_1d_size(&first) != 0) return -1;
    // The end point is not counted: points 1000 and 1256 give 256 buckets. Borders on the same
    // point, or in reverse point order, give less than 1 and end the run.
    t->nBuckets = point_of(&first, b.to[0]) - point_of(&first, b.from[0]);
    if (t->nBuckets < 1) return -1;
    const int size = first.SI[0];
    // One bucket spans the whole region.
    const double range = static_cast<double>(b.from[0]) - b.to[0];
    // The first centre lies on from and the last on to, so n buckets have n - 1 steps between
    // them: 11 buckets from 10 to 0 get a height of 1.
    b.height = static_cast<float>(t->nBuckets > 1 ? range / (t->nBuckets - 1) : range);
    point_descriptors(t);
    std::vector<double> row;
    std::vector<std::int32_t> points;
    if (size < 1 || !bucket_vector_alloc(row, static_cast<std::uint64_t>(t->nBuckets)) ||
        !bucket_vector_alloc(points, static_cast<std::uint64_t>(size))) {
        msg_info("out of memory");
        return -1;
    }
    BucketRunFiles files;
    // Opened after the checks and allocations, so the returns above have no staged file to
    // discard.
    if (files.open(t->location.current_file) != 0) return files.open_failed(kCreateFailed, t->location.current_file);
    for (int i = 0; i < n; ++i) {
        show_progress(kPointsProgress, i, n);
        SpectrumHeader h{};
        if (!paths[i] || fb_read(&h, paths[i]) != 0) {
            close_progress(n);
            return stop_run(files);
        }
        // The points buffer was sized by the first spectrum and is reused for each one, so another
        // size cannot be read into it.
        if (h.SI[0] != size) {
            close_progress(n);
            char text[kBucketNameSize + 80];
            std::snprintf(text, sizeof text, "spectrum %s:\nNumber of points different from first spectrum", paths[i]);
            msg_info(text);
            return stop_run(files);
        }
        if (io_read_1d(&h, points) != 0) {
            close_progress(n);
            return stop_run(files);
        }
        // Zeroed before the row is taken and scaled, so excluded points count neither in the
        // buckets nor in the reference sum of scale mode 1.
        bucket_zero_exclusions(&h, points, exclusions.data(), kBucketMaxExclusions);
        point_row(t, &h, points, row);
        bucket_scale_row(&h, t, row, points.data());
        if (write_row(files, row) != 0) {
            close_progress(n);
            return stop_run(files);
        }
    }
    close_progress(n);
    b.byteOrder = io_host_byte_order();
    b.format = 0x9002;
    return finish_run(t, files, paths, initial_ids, user_ids, n);
}

BucketVolumeIntegrator bucket_set_volume_integrator(BucketVolumeIntegrator integrator) {
    const BucketVolumeIntegrator old = g_integrator;
    g_integrator = integrator;
    return old;
}

// An item from 1.0 to 1.5 in w2 and 20 to 24 in w1 has an area of 2 in a 2D table, giving 0.5; in
// 1D only the 0.5 span counts, giving 2. The item index is not checked here.
double bucket_volume_factor(const Pattern* pattern, int item, int dimension) {
    const PatternItem& p = pattern->items[static_cast<std::size_t>(item)];
    double area = static_cast<double>(p.w2_high) - p.w2_low;
    if (dimension == 2) area *= static_cast<double>(p.w1_high) - p.w1_low;
    return area == 0.0 ? 1.0 : 1.0 / area;
}

int bucket_volumes(BucketTable* t, const char* const* paths, const std::int32_t* initial_ids,
                   const std::int32_t* user_ids, int n, const Pattern* pattern) {
    if (!t || !t->b || !paths || !pattern || n < 1 || !t->location.current_file || !t->location.current_file[0])
        return -1;
    BucketParams& b = *t->b;
    // The region integration: results in the session folder's
    // "multi_vol.txt", normalised by the integration in scale mode 1.
    IntegrationParams pint{};
    if (session_file_path(pint.protocol_name, sizeof pint.protocol_name, "multi_vol.txt") != 0)
        pint.protocol_name[0] = '\0';
    std::snprintf(pint.protocol_mode, sizeof pint.protocol_mode, "w");
    pint.ref_w2_first = b.normRegion[0];
    pint.ref_w2_second = b.normRegion[1];
    pint.ref_w1_first = b.normRegion[2];
    pint.ref_w1_second = b.normRegion[3];
    pint.use_reference = b.scaleMode == 1 ? 1 : 0;
    pint.level = 0.0f;
    pint.multiplicator = 1.0f;
    pint.noise_left = 2.0f;
    pint.noise_right = 0.0f;
    pint.noise_bottom = 120.0f;
    pint.noise_top = 100.0f;
    pint.noise_factor = 0.0f;
    pint.use_positive = 0;

    set_fixed_params(b);
    b.integrationMode = 0;
    if (make_table_folder(t) != 0) return -1;
    // count is used to index items when the factors are made, so it must not exceed the vector's
    // size.
    if (pattern->count < 0 || static_cast<std::size_t>(pattern->count) > pattern->items.size()) return -1;
    t->nBuckets = pattern->count;
    const std::size_t nb = static_cast<std::size_t>(t->nBuckets);
    std::vector<double> volumes, row, factors;
    if (!bucket_vector_alloc(volumes, static_cast<std::uint64_t>(nb) * static_cast<std::uint64_t>(n)) ||
        !bucket_vector_alloc(row, nb) || !bucket_vector_alloc(factors, nb)) {
        msg_info("out of memory");
        return -1;
    }
    const BucketVolumeIntegrator integrate = g_integrator ? g_integrator : multi_int_integrate_spectra;
    // All spectra are integrated before the output is opened, so a failing integration leaves no
    // staged file behind.
    if (integrate(paths, n, pattern, &pint, &volumes) != 0) return -1;
    BucketRunFiles files;
    if (files.open(t->location.current_file) != 0) return files.open_failed(kCreateFailed, t->location.current_file);
    for (std::size_t k = 0; k < nb; ++k)
        factors[k] = b.patScale ? bucket_volume_factor(pattern, static_cast<int>(k), b.dimension) : 1.0;
    for (int j = 0; j < n; ++j) {
        // Volumes lie item by item, while a row needs one spectrum across all items. With 3
        // spectra, item 2 of spectrum 1 is at 2 x 3 + 1 = 7.
        for (std::size_t k = 0; k < nb; ++k)
            row[k] = factors[k] * volumes[k * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)];
        // Modes 1 and 3 leave the row as the integration made it.
        bucket_scale_row(nullptr, t, row, nullptr);
        if (write_row(files, row) != 0) return stop_run(files);
    }
    b.format = 0x5002;
    return finish_run(t, files, paths, initial_ids, user_ids, n);
}
