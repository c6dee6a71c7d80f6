/*
 * Carries a bucket calculation from the checks of the spectra to the finished table files.
 * bucket_spectra runs the calibration and baseline checks, which may change user ids, and then
 * hands the spectra to the routine for the method and dimension. The table routines here write
 * into the staging folder of a BucketRunFiles and call put_rows_in_place last, so that an older
 * table stays whole while the new one is made. They also share the parameters in t->b, which must
 * hold the new values before write_bucket_pars is called with the table. Worker threads compute 1D
 * rows and pick LC-MS peaks, while rows reach the 1D data file from the calling thread alone.
 */
#include "buckets/bucket_driver.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "buckets/bucket_advanced.h"
#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_points.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_ms.h"
#include "data/io_ms_2.h"
#include "data/io_read.h"
#include "forms/edit_lib_3.h"
#include "peaks/Viewer_measure.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "vuvod/match_cache.h"

namespace bucket_driver_impl {

constexpr const char kRunning[] = "Bucket calculation running. Enter ESC to abort";
constexpr const char kProgress[] = "Bucket calculation";
constexpr const char kCanceled[] = "bucket calculation canceled";

// The result carries no trailing slash, so callers append "/" and a name: "/t/data" gives "/t", a
// bare "data" gives ".", and "/data" gives an empty string, which then leads to the root folder.
std::string folder_of_path(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Polled only on the thread that runs the calculation; the workers never get here, because
// write_made_rows runs on the writer thread alone.
bool escape_typed() { return gr_wait_event(2) == kEventEscape; }

using RunFiles = BucketRunFiles;

// --- the 1D run ---------------------------------------------------------------

struct Row1dItem {
    // Result of bucket_1d_compute. When it is not 0, bytes stays empty and reason holds the text
    // for the message.
    int status = 0;
    std::string bytes;   // the row as the data file gets it
    std::string reason;
};

// State of one 1D run, shared with the workers through the void pointer. A worker reads the
// settings and changes only its own items and their made flags; next, stop and text are touched by
// the writer thread alone and so need no lock.
struct Run1d {
    const char* const* paths = nullptr;
    Bucket1dJob job;
    bool binary = false;
    char delimiter = ' ';
    double multiplier = 1.0;
    int first = 0;                  // index of items[0]
    std::vector<Row1dItem>* items = nullptr;
    // Rows made and not yet taken by the writer, one flag per item.
    std::unique_ptr<std::atomic<bool>[]> made;
    // The writer: the calling thread writes the rows in order, also between
    // its own items while the workers go on.
    std::thread::id writer;
    // Spectra of the whole run, not of the batch; the progress display counts against it.
    int n = 0;
    // Counts through the whole run and is not reset between batches, which is what keeps a row
    // from being written twice.
    int next = 0;                   // the next row to write
    int fd = -1;
    int stop = 0;                   // a RowStop once the writing stopped
    std::string text;               // its message
};

// kRowsGoOn has to stay 0, the value Run1d::stop starts with.
enum RowStop { kRowsGoOn = 0, kRowsCanceled, kRowsFailed };

// Writes the made rows from run.next on in order, polling ESC between rows;
// stops at the first row not made yet, at ESC or at a failed row.
void write_made_rows(Run1d& run, int end) {
    for (; run.stop == kRowsGoOn && run.next < end; ++run.next) {
        const int i = run.next;
        // Flags and items are indexed within the batch: with first = 128, spectrum 130 is found at
        // k = 2.
        const std::size_t k = static_cast<std::size_t>(i - run.first);
        // The acquire pairs with the release store in bucket_1d_item, so a set flag guarantees
        // that status, bytes and reason are complete. A row that is not ready ends the call
        // instead of waiting; next keeps its place and a later call resumes there.
        if (!run.made[k].load(std::memory_order_acquire)) return;
        if (escape_typed()) {
            run.stop = kRowsCanceled;
            run.text = kCanceled;
            return;
        }
        if (i > 0 && i % 4 == 0) show_progress(kProgress, i, run.n);
        Row1dItem& item = (*run.items)[k];
        // Failures are looked at in spectrum order, so the message names the first failing
        // spectrum even when a later one failed sooner on another thread. The rows before it are
        // already in the staged file, which end_1d_run discards.
        if (item.status != 0) {
            run.stop = kRowsFailed;
            run.text = item.reason + "\n" + run.paths[i];
            return;
        }
        if (fd_write_all(run.fd, item.bytes.data(), item.bytes.size()) != 0) {
            run.stop = kRowsFailed;
            run.text = "error writing bucket table file";
            return;
        }
        item.bytes.clear();
    }
}

// Makes the rows from..to-1, counted over the whole run. It returns 0 even when a spectrum fails:
// the failure travels in the item's status, so that the writer can report it when that row's turn
// comes.
int bucket_1d_item(void* argument, int from, int to) {
    Run1d& run = *static_cast<Run1d*>(argument);
    for (int i = from; i < to; ++i) {
        Row1dItem& item = (*run.items)[static_cast<std::size_t>(i - run.first)];
        // The job in run is shared by all threads, so the path goes into a private copy.
        Bucket1dJob job = run.job;
        job.path = run.paths[i] ? run.paths[i] : "";
        Bucket1dRow row;
        item.status = bucket_1d_compute(job, &row);
        item.reason = row.reason;
        item.bytes.clear();
        if (item.status != 0) continue;
        if (run.binary) {
            // Binary rows are scaled here and stored as raw doubles in host byte order, matching
            // the byteOrder set by bucket_1d_nmr. Text rows leave the scaling to bucket_row_text.
            for (double& v : row.values) v *= run.multiplier;
            item.bytes.assign(reinterpret_cast<const char*>(row.values.data()), row.values.size() * sizeof(double));
        } else {
            // Only spectrum 0 carries the header line. Since rows are written in order, it lands
            // at the top of the file whichever thread made it.
            if (i == 0)
                item.bytes = bucket_1d_header_text(row.left, job.width, static_cast<int>(row.values.size()),
                                                   run.delimiter);
            item.bytes += bucket_row_text(run.paths[i], i, row.values, run.delimiter, run.multiplier);
        }
    }
    // Set only after the items are complete, because from then on the writer may read an item and
    // clear its bytes. The release makes the item's contents visible to the writer's acquire load.
    for (int i = from; i < to; ++i) run.made[static_cast<std::size_t>(i - run.first)].store(true, std::memory_order_release);
    // The end passed is that of the whole batch, not of this range, so the writer also takes rows
    // that other threads have finished in the meantime.
    if (std::this_thread::get_id() == run.writer) write_made_rows(run, static_cast<int>(run.first + run.items->size()));
    return 0;
}

// The single axis of a 1D table uses index 0 of from and to, and its bucket width is held in
// height, not in width. The path is left out because it differs for each spectrum.
Bucket1dJob job_from_params(const BucketParams& b) {
    Bucket1dJob job;
    job.left = b.from[0];
    job.right = b.to[0];
    job.width = b.height;
    job.mode = b.integrationMode;
    job.scale_mode = b.scaleMode;
    job.norm_left = b.normRegion[0];
    job.norm_right = b.normRegion[1];
    // All kBucketMaxExclusions entries are handed over, the unused ones included; nExclusions is
    // not consulted.
    job.exclusions.resize(kBucketMaxExclusions);
    for (int k = 0; k < kBucketMaxExclusions; ++k)
        std::copy(std::begin(b.exclusions[k]), std::end(b.exclusions[k]), job.exclusions[static_cast<std::size_t>(k)].v);
    return job;
}

void end_progress(int n) {
    show_progress(kProgress, n, n);
    restore_message_line();
}

// Cancel or failure of a 1D run: the run's files go, an older table stays
// as it was.
int end_1d_run(RunFiles& files, int n, const char* text) {
    end_progress(n);
    files.discard();
    msg_info(text);
    return -1;
}

// --- checks ------------------------------------------------------------------------

int calibration_step(BucketTable* t, const char* const* paths, std::int32_t* user_ids, int n) {
    const BucketParams& b = *t->b;
    std::vector<int> flags;
    if (!bucket_vector_alloc(flags, static_cast<std::uint64_t>(n))) {
        msg_info("out of memory");
        return -1;
    }
    int tested = 0, accepted = 0;
    if (calibration_check(paths, n, b.calib[1], b.calibDelta[1], 0, flags.data(), &tested, &accepted) == 0) return 0;
    char text[128];
    std::snprintf(text, sizeof text, "Info: spectra = %d, tested = %d,\nok = %d", n, tested, accepted);
    msg_info(text);
    // Reached only when the check did not return 0. Action 1 ends the calculation, action 0
    // regroups the flagged spectra, and other values go on with the ids unchanged.
    if (b.calibrationAction == 1) return -1;
    if (b.calibrationAction == 0 && user_ids) {
        // Flagged spectra all get one new id above those in use: ids 0, 1, 1 with the last one
        // flagged become 0, 1, 2. The maximum is taken before the loop, so the new id does not
        // grow with each change. bucket_spectra ensures n is at least 1, which max_element needs
        // to have an element to point to.
        const std::int32_t largest = *std::max_element(user_ids, user_ids + n);
        for (int i = 0; i < n; ++i)
            if (flags[static_cast<std::size_t>(i)]) user_ids[i] = largest + 1;
    }
    return 0;
}

// Marks and reports, but never stops the calculation. A spectrum for which the read returns
// exactly 1 gets user id 2, replacing an id given by the calibration step, which runs earlier;
// other results leave the id alone.
void baseline_step(const BucketTable* t, const char* const* paths, std::int32_t* user_ids, int n) {
    const BucketParams& b = *t->b;
    int below = 0;
    for (int i = 0; i < n; ++i)
        if (read_spectrum_and_params(paths[i], b.baselineStart[1], b.baselineStop[1]) == 1) {
            if (user_ids) user_ids[i] = 2;
            ++below;
        }
    if (below > 0) {
        char text[128];
        std::snprintf(text, sizeof text, "base line is below zero in %d (of %d) cases", below, n);
        msg_info(text);
    }
}

// Method 3 in one dimension: the table's spectra are the ones passed in for
// the call.
int advanced_1d(BucketTable* t, const char* const* paths, const std::int32_t* initial_ids,
                const std::int32_t* user_ids, int n, int n_leading) {
    if (n < 1) return -1;
    // One zeroed block holds the n names at fixed distances, and own[i] points into it. The block
    // ends with this function, so the table must have its own paths back before the return.
    std::vector<char> block(static_cast<std::size_t>(n) * kBucketNameSize, '\0');
    std::vector<char*> own(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        own[static_cast<std::size_t>(i)] = block.data() + static_cast<std::size_t>(i) * kBucketNameSize;
        str_copy_n(own[static_cast<std::size_t>(i)], paths[i] ? paths[i] : "", kBucketNameSize);
    }
    auto columns = std::make_unique<SpectrumAttributeColumns>();
    // Without ids the range is empty, and the resize below fills the column with n zeros. Columns
    // 2 and 3 hold the initial and the user ids, as call_pars reads them.
    columns->values[2].assign(initial_ids ? initial_ids : nullptr, initial_ids ? initial_ids + n : nullptr);
    columns->values[3].assign(user_ids ? user_ids : nullptr, user_ids ? user_ids + n : nullptr);
    columns->values[2].resize(static_cast<std::size_t>(n), 0);
    columns->values[3].resize(static_cast<std::size_t>(n), 0);
    // After the swaps, own and columns keep the table's real lists while bucket_lcms works on the
    // ones passed in. The second pair of swaps restores them whether or not the bucketing
    // succeeded; changes to the parameters and nBuckets remain.
    std::swap(t->spectrumPaths, own);
    std::swap(t->attributes, columns);
    const int count = t->nSpectra;
    t->nSpectra = n;
    // The edit flag is 0 because bucket_spectra handles the information text itself after the
    // method returns.
    const int rc = bucket_lcms(t, n_leading, 0);
    t->nSpectra = count;
    std::swap(t->spectrumPaths, own);
    std::swap(t->attributes, columns);
    return rc;
}

// Writes the parameters for the table's own spectra. Without attributes the ids are passed as null
// pointers, and a null failure text means that no message is shown here.
int call_pars(BucketTable* t, const char* path, const char* failure) {
    const std::int32_t* a = t->attributes ? t->attributes->values[2].data() : nullptr;
    const std::int32_t* u = t->attributes ? t->attributes->values[3].data() : nullptr;
    if (write_bucket_pars(t, path, t->spectrumPaths.data(), a, u, t->nSpectra, t->nBuckets, 1) == 0) return 0;
    if (failure) file_error(failure, path);
    return -1;
}

// --- LC-MS peak picking on the worker threads ------------------------------------

struct PickRun {
    BucketTable* table = nullptr;
};

int pick_item(void* argument, int from, int to) {
    PickRun& run = *static_cast<PickRun*>(argument);
    BucketTable* t = run.table;
    for (int i = from; i < to; ++i) {
        BucketParams copy = *t->b;  // a private copy: its own closed reader
        copy.output.clear();
        const int rc = ms_pick_peaks(t->spectrumPaths[static_cast<std::size_t>(i)], &copy, 0);
        // With action 0 the user id column records the outcome, 0 for a picked spectrum and 1 for
        // a failed one, replacing earlier ids. Each index belongs to one item, so the threads need
        // no lock. A failure does not stop the remaining spectra.
        if (t->b->calibrationAction == 0 && t->attributes)
            t->attributes->values[3][static_cast<std::size_t>(i)] = rc == 0 ? 0 : 1;
    }
    return 0;
}

}  // namespace bucket_driver_impl

using namespace bucket_driver_impl;


int bucket_dialogs_enabled() { return bucket_batch_mode() ? 0 : 1; }

int bucket_1d_nmr(BucketTable* t, const char* const* paths, const std::int32_t* initial_ids,
                  const std::int32_t* user_ids, int n, const char* data_path) {
    if (!t || !t->b || !paths || !data_path || !data_path[0] || n < 1) return -1;
    BucketParams& b = *t->b;
    // The axis runs downwards from from[0] to to[0]: 9.5 to 0.5 passes a span of 9. The count must
    // be known here because the parameter file is written before any spectrum is read.
    t->nBuckets = bucket_count_for_width(static_cast<double>(b.from[0]) - b.to[0], b.height);
    b.nBuckets1 = t->nBuckets;
    b.nBuckets2 = 0;
    b.byteOrder = io_host_byte_order();
    if (!b.delimiter) b.delimiter = ' ';
    // The new table is made in the folder's staging folder; an older one
    // stays whole until the run ends.
    RunFiles files;
    if (files.open(data_path) != 0) return files.open_failed("unable to write bucket parameter to file", data_path);
    if (write_bucket_pars(t, files.temp.c_str(), paths, initial_ids, user_ids, n, t->nBuckets, 0) != 0) {
        files.discard();
        file_error("unable to write bucket parameter to file", data_path);
        return -1;
    }
    show_attention(kRunning);
    show_progress(kProgress, 0, n);
    Run1d run;
    run.paths = paths;
    run.job = job_from_params(b);
    run.binary = (b.format & 0x1000) != 0;
    run.delimiter = b.delimiter;
    // A multiplier of 0 counts as 1; taken literally it would turn every value into 0.
    run.multiplier = b.multiplier != 0.0f ? b.multiplier : 1.0;
    // Rows are made ahead in batches; each worker holds one spectrum at a
    // time, the batch only its rows not yet written. The calling thread
    // writes them in spectrum order as they are made.
    const int batch = std::max(1, AppThreadCount()) * 32;
    std::vector<Row1dItem> items;
    run.items = &items;
    // One set of flags serves every batch, so it is sized for the largest: a full batch, or n when
    // there are fewer spectra.
    run.made = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(std::min(batch, n)));
    run.writer = std::this_thread::get_id();
    run.n = n;
    run.fd = files.fd;
    // With 4 threads a batch is 128 rows, so 300 spectra run as 0 to 127, 128 to 255 and 256 to
    // 299.
    for (int start = 0; start < n; start += batch) {
        const int end = std::min(n, start + batch);
        run.first = start;
        items.assign(static_cast<std::size_t>(end - start), Row1dItem{});
        // The flags are still set from the batch before. Left standing, they would let the writer
        // take rows that have not been computed yet.
        for (int k = 0; k < end - start; ++k) run.made[static_cast<std::size_t>(k)].store(false);
        int sum = 0;
        // A single row is made directly, and a nonzero result from AppParallelItems makes this
        // thread compute the whole batch. Rows already written by then are computed again but not
        // written again, since run.next has passed them.
        if (end - start == 1 || AppParallelItems(bucket_1d_item, &run, start, end, nullptr, &sum) != 0)
            bucket_1d_item(&run, start, end);
        // Takes the rows that other threads finished after the writer's last own item. All flags
        // of the batch are set now, so this reaches end unless the run stops.
        write_made_rows(run, end);
        // The workers do not look at stop: after ESC or a failed row the current batch is still
        // computed, and the run ends here.
        if (run.stop != kRowsGoOn) return end_1d_run(files, n, run.text.c_str());
    }
    end_progress(n);
    // The descriptors go into the staging folder first, so that they are there when
    // put_rows_in_place brings in the new table.
    if (bucket_descriptors_save(t, files.staging().c_str()) != 0 || files.put_rows_in_place() != 0) {
        files.discard();
        file_error("unable to write bucket parameter to file", data_path);
        return -1;
    }
    if (bucket_dialogs_enabled()) show_text_window(data_path, 0, -1);
    return 0;
}

int bucket_2d_nmr(BucketTable* t, const char* data_path, const char* const* paths, const std::int32_t* initial_ids,
                  const std::int32_t* user_ids, int n, int integration_mode, const float (*exclusions)[4], float from1,
                  float to1, float from0, float to0, float width, float height, int triangle, int gap, int scale_mode,
                  float multiplier, int format, char delimiter) {
    if (!t || !t->b || !data_path || !paths || n < 0) return -1;
    // Setup and bucketing change only this copy. The table's parameters are set after the loop, so
    // a stopped run leaves them as they were.
    BucketParams b = *t->b;  // the working copy
    RunFiles files;
    if (files.open(data_path) != 0) return files.open_failed("error writing bucket table file", data_path);
    show_attention(kRunning);
    show_progress(kProgress, 0, n);
    // These lists run parallel to the rows written, not to paths: with 5 spectra of which the
    // third cannot be read, they hold 4 entries.
    std::vector<const char*> kept_paths;
    std::vector<std::int32_t> kept_initial, kept_user;
    int nb = 0;
    bool stopped = false, canceled = false;
    for (int i = 0; i < n; ++i) {
        if (escape_typed()) {
            msg_info(kCanceled);
            stopped = canceled = true;
            break;
        }
        if (i > 0 && i % 4 == 0) show_progress(kProgress, i, n);
        SpectrumHeader h{};
        if (fb_read(&h, paths[i]) != 0 || h.dim_code != 2) {
            const std::string text = std::string(paths[i]) + "\nheader cannot be read: spectrum left out of the table";
            msg_info(text.c_str());
            continue;
        }
        SpectrumHeader result{};
        if (setup_bucket(&h, &result, from1, to1, from0, to0, height, width, integration_mode, 0, 0, scale_mode,
                         multiplier, format, delimiter, gap, 0, &b, nullptr) != 0) {
            // A failed setup ends the whole run, whereas an unreadable header or a failed
            // bucketing drops just that spectrum.
            stopped = true;
            break;
        }
        // setup_bucket has no argument for triangle, so it is put into the working copy before the
        // bucketing uses it.
        b.triangle = triangle;
        // Built anew for each spectrum, because the conversion from ppm to points below depends on
        // that spectrum's header.
        std::vector<ExclusionRegion> regions(kBucketMaxExclusions);
        for (int k = 0; k < kBucketMaxExclusions; ++k) {
            if (exclusions) std::copy(exclusions[k], exclusions[k] + 4, regions[static_cast<std::size_t>(k)].v);
            std::copy(std::begin(regions[static_cast<std::size_t>(k)].v), std::end(regions[static_cast<std::size_t>(k)].v),
                      b.exclusions[k]);
        }
        // A region counts as used when either of its first two values is nonzero; one starting
        // with 0, 0 is an empty slot.
        b.nExclusions = 0;
        for (const ExclusionRegion& r : regions)
            if (r.v[0] != 0.0f || r.v[1] != 0.0f) ++b.nExclusions;
        regions_ppm_to_points(&h, regions.data(), b.exclusionPoints, kBucketMaxExclusions);
        SpectrumCache cache;
        MatchCacheBuffer buffer;
        // The cache is optional: when it cannot be set up, bucket_nd gets a null pointer and the
        // spectrum is still bucketed.
        const bool cached = match_cache_spectra(&h, &cache, &buffer, 0) == 0;
        int rc = prepare_bucketing(&h, &b);
        if (rc == 0) rc = bucket_nd(&h, {}, &b, cached ? &cache : nullptr);
        // Released before rc is examined, so that a failed spectrum gives up its resources too.
        bucket_release_spectrum(&h, &b);
        if (rc != 0) {
            const std::string text = std::string("bucket 2d failed\n") + paths[i];
            msg_info(text.c_str());
            continue;
        }
        const std::vector<double> kept = bucket_2d_kept_values(b);
        // Numbers the rows written rather than the spectra. If spectrum 0 is left out, the next
        // good one becomes row 0 and brings the header line.
        const int row = static_cast<int>(kept_paths.size());
        std::string bytes = row == 0 ? bucket_2d_header_text(b, delimiter) : std::string();
        // The multiplier has already been passed to setup_bucket, so the row text is made with a
        // factor of 1.0.
        bytes += bucket_row_text(paths[i], row, kept, delimiter, 1.0);
        if (fd_write_all(files.fd, bytes.data(), bytes.size()) != 0) {
            stopped = true;
            break;
        }
        nb = static_cast<int>(kept.size());
        // Added only once the row is written, so the lists never name a spectrum without a row.
        kept_paths.push_back(paths[i]);
        kept_initial.push_back(initial_ids ? initial_ids[i] : 0);
        kept_user.push_back(user_ids ? user_ids[i] : 0);
    }
    end_progress(n);
    // A canceled run: the rows written so far take the data file's place,
    // without an information file. A failed one leaves an older table as
    // it was.
    if (stopped) {
        if (!canceled || files.put_rows_in_place() != 0) files.discard();
        return -1;
    }
    BucketParams& s = *t->b;
    s.format = format;
    s.delimiter = delimiter;
    s.scaleMode = scale_mode;
    s.multiplier = multiplier;
    s.triangle = triangle;
    s.gap = gap;
    s.from[0] = from0;
    s.to[0] = to0;
    s.from[1] = from1;
    s.to[1] = to1;
    s.height = height;
    s.width = width;
    s.dimension = 2;
    s.integrationMode = integration_mode;
    s.dataType = 64;
    s.dataSource = 1;
    s.byteOrder = io_host_byte_order();
    s.nBuckets1 = b.nBuckets1;
    s.nBuckets2 = b.nBuckets2;
    std::memcpy(s.exclusions, b.exclusions, sizeof s.exclusions);
    s.nExclusions = b.nExclusions;
    // The number of values in a written row, while nBuckets1 and nBuckets2 are the axis counts
    // from the working copy. It is 0 when no spectrum was kept.
    t->nBuckets = nb;
    if (write_bucket_pars(t, files.temp.c_str(), kept_paths.data(), kept_initial.data(), kept_user.data(),
                          static_cast<int>(kept_paths.size()), nb, 1) != 0 ||
        files.put_rows_in_place() != 0) {
        files.discard();
        file_error("error writing parameter file", data_path);
        return -1;
    }
    return 0;
}

int bucket_lcms(BucketTable* t, int n_leading, int edit_info) {
    if (!t || !t->b) return -1;
    BucketParams& b = *t->b;
    b.dataType = 64;
    b.dataSource = 2;
    b.byteOrder = io_host_byte_order();
    b.delimiter = ' ';
    b.dimension = 1;
    b.integrationMode = 0;
    // The data, information and descriptor files replace the folder's in one step.
    RunFiles files;
    if (files.open(t->location.current_file) != 0)
        return files.open_failed("unable to write bucket parameter to file", t->location.current_file);
    // An n_leading of 0 or less selects all spectra: 0 with 12 spectra passes 12. A negative
    // result is a failure, any other is the bucket count.
    const int count = advanced_lcms_bucketing(t, n_leading > 0 ? n_leading : t->nSpectra, &files);
    if (count < 0) return -1;
    t->nBuckets = count;
    b.nBuckets1 = b.nBuckets2 = 0;
    // Set before call_pars, which is given the table with these parameters. The value includes
    // 0x1000, the bit that marks binary rows.
    b.format = 0x3002;
    if (call_pars(t, files.temp.c_str(), "unable to write bucket parameter to file") != 0) return -1;
    if (files.put_rows_in_place() != 0) {
        file_error("unable to write bucket parameter to file", t->location.current_file);
        return -1;
    }
    if (edit_info) bucket_edit_info(&t->location);
    // For location kind 1 the table is also stored through SQL, after the files are in place. The
    // new files therefore remain when that store fails, and its result becomes the return value.
    if (t->location.kind == 1) return bucket_table_store_sql(t, &t->location, t->spectrumPaths.data(), t->nSpectra);
    return 0;
}

namespace bucket_driver_impl {

// The rows of ms_bucket_table into the run's data file in the staging folder.
int ms_rows_into(BucketTable* t, RunFiles& files) {
    ::close(files.fd);
    // Records that the descriptor is closed. ms_bucket_table receives no descriptor, only the path
    // in the table's location.
    files.fd = -1;
    // A local copy provides the writable characters that current_file points to during the call.
    // The real path is put back before this string goes out of scope, also when ms_bucket_table
    // fails.
    std::string staged = files.temp;
    char* const final_path = t->location.current_file;
    t->location.current_file = staged.data();
    const int rc = ms_bucket_table(t);
    t->location.current_file = final_path;
    return rc;
}

}  // namespace bucket_driver_impl

int bucket_lcms_table(BucketTable* t, int skip_peak_picking, int edit_info) {
    if (!t || !t->b) return -1;
    // The folder is made with the table's files (and goes again when the run fails).
    const std::string folder = bucket_table_folder(t);
    if (folder.empty() || !folder_can_be_made(folder)) {
        file_error("could not create bucket table folder", folder.c_str());
        return -1;
    }
    BucketParams& b = *t->b;
    b.multiplier = 1.0f;
    b.delimiter = ' ';
    b.triangle = 0;
    b.gap = 0;
    b.dimension = 2;
    b.integrationMode = 0;
    b.dataType = kBucketLcmsType;
    b.dataSource = 16;
    b.byteOrder = io_host_byte_order();
    // Only generation 1 works from the special peak lists, so they are made before its bucketing
    // starts. skip_peak_picking leaves this step out.
    if (b.generation == 1 && !skip_peak_picking && t->nSpectra > 0) {
        PickRun run{t};
        int sum = 0;
        const char* text = b.calibration ? "Generating special peak lists / check calibration"
                                         : "Generating special peak lists (done once)";
        // If the parallel run returns nonzero, all spectra are picked again on this thread.
        if (AppParallelItems(pick_item, &run, 0, t->nSpectra, text, &sum) != 0) pick_item(&run, 0, t->nSpectra);
        show_progress(text, t->nSpectra, t->nSpectra);
        clear_info_line();
    }
    RunFiles files;
    if (files.open(t->location.current_file) != 0)
        return files.open_failed("error writing bucket table file", t->location.current_file);
    if (b.generation != 1) {
        if (ms_rows_into(t, files) < 0) return -1;
        b.format = 0x1002;
    } else {
        const int count = advanced_lcms_bucketing(t, t->nSpectra, &files);
        if (count < 0) return -1;
        t->nBuckets = count;
        b.format = 0x3002;
    }
    if (call_pars(t, files.temp.c_str(), nullptr) != 0 || files.put_rows_in_place() != 0) return -1;
    if (edit_info) bucket_edit_info(&t->location);
    return 0;
}

int bucket_spectra(BucketTable* t, const char* const* paths, const std::int32_t* initial_ids, std::int32_t* user_ids,
                   int n, int method, int dimension, const Pattern* pattern, int n_leading, int edit_info) {
    if (!t || !t->b || !paths || n < 1) return -1;
    // The checks come before the dispatch because the methods receive the user ids they change.
    // Calibration goes first, so a baseline mark overrides its group.
    if (t->b->calibration && calibration_step(t, paths, user_ids, n) != 0) return -1;
    if (t->b->baseline) baseline_step(t, paths, user_ids, n);
    int rc = -1;
    switch (method) {
        case kBucketMethodRectangular:
            if (dimension == 2) {
                const BucketParams& b = *t->b;
                rc = bucket_2d_nmr(t, t->location.current_file, paths, initial_ids, user_ids, n, b.integrationMode,
                                   b.exclusions, b.from[1], b.to[1], b.from[0], b.to[0], b.width, b.height, b.triangle,
                                   b.gap, b.scaleMode, b.multiplier, b.format, b.delimiter ? b.delimiter : ' ');
            } else {
                rc = bucket_1d_nmr(t, paths, initial_ids, user_ids, n, t->location.current_file);
            }
            break;
        case kBucketMethodVolumes:
            rc = bucket_volumes(t, paths, initial_ids, user_ids, n, pattern);
            break;
        case kBucketMethodPoints:
            rc = bucket_points(t, paths, initial_ids, user_ids, n);
            break;
        case kBucketMethodAdvanced:
            if (dimension == 2) {
                msg_info("Advanced bucketing of 2D NMR data not implemented yet");
                return -1;
            }
            rc = advanced_1d(t, paths, initial_ids, user_ids, n, n_leading);
            break;
        default: return -1;
    }
    // Only negative results are failures; 0 and positive ones go on to the information text.
    if (rc < 0) return rc;
    const std::string info = bucket_table_folder(t) + "/" + kBucketInfoFile;
    // Removes the text of an earlier calculation, which would otherwise stand beside the new
    // table. When there is no such file, the failed removal is ignored.
    std::remove(info.c_str());
    if (edit_info && bucket_dialogs_enabled()) edit_text_file(info.c_str(), kBucketEditInfoTitle);
    return 0;
}

int bucket_copy_info(const DataLocation* source, const DataLocation* target, int edit) {
    if (!source || !target) return -1;
    // The current folder takes precedence; when it is null or empty, the folder of the data file
    // is used, and a location with neither gives ".".
    auto folder = [](const DataLocation* l) {
        if (l->current_folder && l->current_folder[0]) return std::string(l->current_folder);
        return folder_of_path(l->current_file ? l->current_file : "");
    };
    const std::string from = folder(source) + "/" + kBucketInfoFile;
    const std::string to = folder(target) + "/" + kBucketInfoFile;
    // With equal paths there is nothing to copy, and the editor stays closed even when edit is
    // set.
    if (from == to) return 0;
    const int rc = io_copy_file(from.c_str(), to.c_str());
    // The editor opens whatever the copy returned; the caller still gets the copy's result.
    if (edit && bucket_dialogs_enabled()) edit_text_file(to.c_str(), kBucketEditInfoTitle);
    return rc;
}
