#include "buckets/bucket_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "buckets/bucket_advanced.h"
#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "data/bucket_values.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_ms.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/spectrum_name.h"
#include "forms/batch_keywords.h"
#include "forms/batch_context.h"
#include "vuvod/match_cache.h"
#include "vuvod/vuvod_lib.h"

namespace bucket_batch_impl {

// Sets the batch flag for one backend call and puts it back afterwards.
class BatchModeScope {
public:
    BatchModeScope() : was_(bucket_batch_mode()) { bucket_set_batch_mode(); }
    ~BatchModeScope() {
        if (!was_) bucket_clear_batch_mode();
    }
    BatchModeScope(const BatchModeScope&) = delete;
    BatchModeScope& operator=(const BatchModeScope&) = delete;

private:
    int was_;
};

int fail(BatchContext* c, const std::string& reason) {
    c->error_code = -1;
    str_copy_n(c->reason, reason, sizeof c->reason);
    return -1;
}

// Reads the table just written back from its folder and writes its
// tab-separated export. 0 or -1 (reason set).
int export_read_back(BatchContext* c, const BucketTable* t) {
    std::unique_ptr<BucketTable> back = bucket_table_new();
    if (!back) return fail(c, "b: Not enough memory");
    back->location = t->location;
    if (read_bucket_table(back.get()) != 0 || bucket_table_export_tab(back.get()) != 0)
        return fail(c, "bucket table could bot be saved as text");
    return 0;
}

bool is_auto(const BatchContext* c, const char* keyword) {
    const int id = batch_keyword_id(keyword);
    return id >= 0 && id < kBatchMaxKeywords && (c->status[id] & 8) != 0 && c->status[id] != kBatchStatusPredefined;
}

// The three exclusion regions of the run's record.
std::vector<ExclusionRegion> context_regions(const BatchContext* c) {
    const float v[3][4] = {
        {c->exclude1_left_ppm, c->exclude1_right_ppm, c->exclude1_bottom_ppm, c->exclude1_top_ppm},
        {c->exclude2_left_ppm, c->exclude2_right_ppm, c->exclude2_bottom_ppm, c->exclude2_top_ppm},
        {c->exclude3_left_ppm, c->exclude3_right_ppm, c->exclude3_bottom_ppm, c->exclude3_top_ppm},
    };
    std::vector<ExclusionRegion> regions;
    for (const auto& r : v) {
        ExclusionRegion e{};
        std::copy(std::begin(r), std::end(r), e.v);
        regions.push_back(e);
    }
    return regions;
}

// The 1-based position of the current input in the list.
int current_position(const BatchContext* c) { return std::max(c->input_next, 1); }

// Appends (position 1: replaces with the header) text to path, whole or
// not at all. 0 or -1.
int write_text_row(const char* path, int position, const std::string& header, const std::string& row,
                   bool layout_2) {
    std::string text;
    if (layout_2) text = (position <= 1 ? header : std::string()) + row;
    return position <= 1 ? replace_file_atomically(path, text) : append_file_whole(path, text);
}

bool layout_writes(int format) { return (format & ~0xC00) == 2; }

// "nmr_1d_bucket_table" after the setup: the table's parameters from the
// run's record.
void nmr_1d_parameters(BatchContext* c, BucketTable* t) {
    BucketParams& b = *t->b;
    b.from[0] = c->left_ppm;
    b.to[0] = c->right_ppm;
    b.height = c->bucket_width;
    b.format = 2;
    c->bucket_output_format = 2;
    b.normRegion[0] = c->normalization_region_left;
    b.normRegion[1] = c->normalization_region_right;
    b.nBuckets1 = t->nBuckets;
    b.dimension = 1;
    b.nExclusions = 0;
    for (const ExclusionRegion& e : context_regions(c)) {
        if (e.v[0] == 0.0f && e.v[1] == 0.0f) continue;
        std::copy(std::begin(e.v), std::end(e.v), b.exclusions[b.nExclusions]);
        ++b.nExclusions;
    }
}


// The export's header line: the empty name cell, then each bucket's centre.
std::string export_header(const BucketTable* t) {
    std::string text;
    char cell[256];
    std::snprintf(cell, sizeof cell, "%c%18s%c", '"', " ", '"');
    text += cell;
    for (int k = 0; k < t->nBuckets; ++k) {
        const double centre =
            static_cast<std::size_t>(k) < t->descriptors.size() ? t->descriptors[static_cast<std::size_t>(k)].values[0] : 0.0;
        std::snprintf(cell, sizeof cell, "%c\"%18.8f\"", '\t', centre);
        text += cell;
    }
    text += '\n';
    return text;
}

// One spectrum's line of the export: its short name, then the values.
std::string export_row(const char* path, std::span<const double> values) {
    std::string text;
    char name[kBucketNameSize] = {};
    if (!path || spectrum_short_name(path, name) != 0) name[0] = '\0';
    char cell[256];
    std::snprintf(cell, sizeof cell, "%c%18s%c", '"', name, '"');
    text += cell;
    for (const double v : values) {
        std::snprintf(cell, sizeof cell, "%c%20.8f", '\t', v);
        text += cell;
    }
    text += '\n';
    return text;
}

// One spectrum of "nmr_1d_bucket_table": its line of the data file and of
// the export, or the reason it failed.
struct Nmr1dRow {
    int status = 0;
    std::string line;     // the data file's bytes (the first with the header)
    std::string export_line;
    std::string reason;
};

struct Nmr1dRun {
    BatchContext* c = nullptr;
    Bucket1dJob job;
    int n_buckets = 0;
    char delimiter = ' ';
    double multiplier = 1.0;
    int first = 0;  // input index of rows[0]
    std::vector<Nmr1dRow>* rows = nullptr;
    // Rows made and not yet written, one flag per row of the batch.
    std::unique_ptr<std::atomic<bool>[]> made;
    // The writer: the calling thread writes the rows in input order, also
    // between its own rows while the workers go on.
    std::thread::id writer;
    int next = 0;  // the next input to write
    int fd = -1, text_fd = -1;
    const std::string* data = nullptr;
    bool text_ok = true;
    int rc = 0;
};

// Writes the made rows from run.next on in order; stops at the first row not
// made yet or at a failed one (rc -1 with its reason).
void write_made_rows(Nmr1dRun& run, int end) {
    BatchContext* c = run.c;
    for (; run.rc == 0 && run.next < end; ++run.next) {
        const int i = run.next;
        const std::size_t k = static_cast<std::size_t>(i - run.first);
        if (!run.made[k].load(std::memory_order_acquire)) return;
        Nmr1dRow& row = (*run.rows)[k];
        str_copy_n(c->current_input, c->input_list[i] ? c->input_list[i] : "", sizeof c->current_input);
        c->input_next = i + 1;
        if (row.status != 0) run.rc = fail(c, row.reason);
        else if (fd_write_all(run.fd, row.line.data(), row.line.size()) != 0)
            run.rc = fail(c, "error writing bucket table " + *run.data);
        else run.text_ok = run.text_ok && fd_write_all(run.text_fd, row.export_line.data(), row.export_line.size()) == 0;
        row = Nmr1dRow{};
    }
}

// The path as the information file gives it back: "\\" read as "/", cut to
// the table's name size.
std::string path_read_back(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= kBucketNameSize) p.resize(kBucketNameSize - 1);
    return p;
}

int nmr_1d_row_item(void* argument, int from, int to) {
    Nmr1dRun& run = *static_cast<Nmr1dRun*>(argument);
    std::vector<double> back(static_cast<std::size_t>(run.n_buckets));
    for (int i = from; i < to; ++i) {
        Nmr1dRow& row = (*run.rows)[static_cast<std::size_t>(i - run.first)];
        const char* input = run.c->input_list[i] ? run.c->input_list[i] : "";
        Bucket1dJob job = run.job;
        job.path = input;
        Bucket1dRow values;
        row.status = bucket_1d_compute(job, &values);
        if (row.status != 0) {
            row.reason = values.reason;
            continue;
        }
        const std::string text = bucket_row_text(input, i, values.values, run.delimiter, run.multiplier);
        row.line = i == 0 ? bucket_1d_header_text(values.left, job.width, static_cast<int>(values.values.size()),
                                                  run.delimiter)
                          : std::string();
        row.line += text;
        // The export holds the values as the data file gives them back.
        std::fill(back.begin(), back.end(), 0.0);
        bucket_parse_text_row(std::string_view(text).substr(0, text.size() - 1), run.delimiter, back, nullptr);
        row.export_line = export_row(path_read_back(input).c_str(), back);
    }
    for (int i = from; i < to; ++i) run.made[static_cast<std::size_t>(i - run.first)].store(true, std::memory_order_release);
    if (std::this_thread::get_id() == run.writer)
        write_made_rows(run, run.first + static_cast<int>(run.rows->size()));
    return 0;
}

// The rows of every input into the staged data file and export, in input
// order; the spectra are bucketed on the worker threads a batch at a time.
// 0, or -1 with the reason of the first failed input.
int nmr_1d_rows(BatchContext* c, const BucketTable* t, BucketRunFiles& files) {
    const std::string text_path = files.temp + ".txt";
    const int text_fd = ::open(text_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (text_fd < 0) return fail(c, "bucket table could bot be saved as text");
    const std::string header = export_header(t);
    bool text_ok = fd_write_all(text_fd, header.data(), header.size()) == 0;
    Nmr1dRun run;
    run.c = c;
    run.job.left = c->left_ppm;
    run.job.right = c->right_ppm;
    run.job.left_auto = is_auto(c, "left_ppm");
    run.job.right_auto = is_auto(c, "right_ppm");
    run.job.width = c->bucket_width;
    run.job.mode = c->bucket_mode;
    run.job.scale_mode = c->bucket_scale_mode;
    run.job.norm_left = c->normalization_region_left;
    run.job.norm_right = c->normalization_region_right;
    run.job.exclusions = context_regions(c);
    run.n_buckets = t->nBuckets;
    run.delimiter = static_cast<char>(c->bucket_output_delimiter ? c->bucket_output_delimiter : ' ');
    run.multiplier = c->bucket_multiplier;
    std::vector<Nmr1dRow> rows;
    run.rows = &rows;
    const int batch = std::max(1, AppThreadCount()) * 32;
    run.made = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(batch));
    run.writer = std::this_thread::get_id();
    run.fd = files.fd;
    run.text_fd = text_fd;
    run.data = &files.data;
    run.text_ok = text_ok;
    for (int start = 0; start < c->input_count && run.rc == 0; start += batch) {
        const int end = std::min(c->input_count, start + batch);
        run.first = start;
        rows.assign(static_cast<std::size_t>(end - start), Nmr1dRow{});
        for (int k = 0; k < end - start; ++k) run.made[static_cast<std::size_t>(k)].store(false);
        int sum = 0;
        if (end - start == 1 || AppParallelItems(nmr_1d_row_item, &run, start, end, nullptr, &sum) != 0)
            nmr_1d_row_item(&run, start, end);
        write_made_rows(run, end);
    }
    int rc = run.rc;
    text_ok = run.text_ok;
    if (::close(text_fd) != 0) text_ok = false;
    if (rc == 0 && !text_ok) rc = fail(c, "bucket table could bot be saved as text");
    return rc;
}

}  // namespace bucket_batch_impl

using namespace bucket_batch_impl;

int batch_bucket_1d_table(BatchContext* c) {
    if (!c) return -1;
    BatchModeScope batch;
    Bucket1dJob job;
    job.path = c->current_input;
    job.left = c->left_ppm;
    job.right = c->right_ppm;
    job.left_auto = is_auto(c, "left_ppm");
    job.right_auto = is_auto(c, "right_ppm");
    job.width = c->bucket_width;
    job.mode = c->bucket_mode;
    job.scale_mode = c->bucket_scale_mode;
    job.norm_left = c->normalization_region_left;
    job.norm_right = c->normalization_region_right;
    job.exclusions = context_regions(c);
    Bucket1dRow row;
    if (bucket_1d_compute(job, &row) != 0) return fail(c, row.reason);
    if (!c->output_file[0]) return fail(c, "an output file must be defined explicitly");
    const char delimiter = static_cast<char>(c->bucket_output_delimiter ? c->bucket_output_delimiter : ' ');
    const int position = current_position(c);
    const std::string header =
        position <= 1 ? bucket_1d_header_text(row.left, c->bucket_width, static_cast<int>(row.values.size()), delimiter)
                      : std::string();
    const std::string text = bucket_row_text(c->current_input, position - 1, row.values, delimiter, c->bucket_multiplier);
    if (write_text_row(c->output_file, position, header, text, layout_writes(c->bucket_output_format)) != 0)
        return fail(c, std::string("error writing bucket table ") + c->output_file);
    return 0;
}

int batch_bucket_2d_table(BatchContext* c) {
    if (!c) return -1;
    BatchModeScope batch;
    SpectrumHeader h{};
    if (fb_read(&h, c->current_input) != 0 || h.dim_code != 2)
        return fail(c, std::string("Error in reading file block of ") + c->current_input);
    if (is_auto(c, "left_ppm") || is_auto(c, "right_ppm") || is_auto(c, "bottom_ppm") || is_auto(c, "top_ppm")) {
        c->left_ppm = h.low_edge[1] + h.width[1];
        c->right_ppm = h.low_edge[1];
        c->bottom_ppm = h.low_edge[0] + h.width[0];
        c->top_ppm = h.low_edge[0];
    }
    // The buckets run from the high borders (left, bottom) to the low ones:
    // borders given the other way round are exchanged, as for 1D tables.
    if (c->left_ppm < c->right_ppm) std::swap(c->left_ppm, c->right_ppm);
    if (c->bottom_ppm < c->top_ppm) std::swap(c->bottom_ppm, c->top_ppm);
    if (bucket_count_for_width(static_cast<double>(c->left_ppm) - c->right_ppm, c->bucket_width) < 1 ||
        bucket_count_for_width(static_cast<double>(c->bottom_ppm) - c->top_ppm, c->bucket_height) < 1)
        return fail(c, "no bucket between the bucket borders");
    const char delimiter = static_cast<char>(c->bucket_output_delimiter ? c->bucket_output_delimiter : ' ');
    BucketParams b;
    SpectrumHeader result{};
    if (setup_bucket(&h, &result, c->left_ppm, c->right_ppm, c->bottom_ppm, c->top_ppm, c->bucket_height,
                     c->bucket_width, c->bucket_mode, 0, 0, c->bucket_scale_mode, c->bucket_multiplier,
                     c->bucket_output_format, delimiter, c->bucket_diag_gap, 0, &b, nullptr) != 0)
        return fail(c, "Error in function setup_bucket");
    std::vector<ExclusionRegion> regions;
    for (const ExclusionRegion& e : context_regions(c)) {
        if (e.v[0] == 0.0f && e.v[1] == 0.0f && e.v[2] == 0.0f && e.v[3] == 0.0f) break;
        regions.push_back(e);
    }
    b.nExclusions = static_cast<int>(regions.size());
    for (int k = 0; k < b.nExclusions; ++k) std::copy(std::begin(regions[k].v), std::end(regions[k].v), b.exclusions[k]);
    if (b.nExclusions > 0) regions_ppm_to_points(&h, regions.data(), b.exclusionPoints, b.nExclusions);
    SpectrumCache cache;
    MatchCacheBuffer buffer;
    const bool cached = match_cache_spectra(&h, &cache, &buffer, 0) == 0;
    int rc = prepare_bucketing(&h, &b);
    if (rc == 0) rc = bucket_nd(&h, {}, &b, cached ? &cache : nullptr);
    bucket_release_spectrum(&h, &b);
    if (rc != 0) return fail(c, "Error in function bucket_nd");
    if (!c->output_file[0]) return fail(c, "an output file must be defined explicitly");
    const int position = current_position(c);
    const std::vector<double> kept = bucket_2d_kept_values(b);
    const std::string header = position <= 1 ? bucket_2d_header_text(b, delimiter) : std::string();
    const std::string text = bucket_row_text(c->current_input, position - 1, kept, delimiter, 1.0);
    if (write_text_row(c->output_file, position, header, text, layout_writes(c->bucket_output_format)) != 0)
        return fail(c, std::string("error writing protocol file ") + c->output_file);
    return 0;
}

int batch_bucket_table_setup(BatchContext* c, BucketTable* t, int kind) {
    if (!c || !t) return -1;
    // The folder is made with the table's files (and goes again when the run fails).
    if (!c->output_dir[0] || !folder_can_be_made(c->output_dir))
        return fail(c, std::string("Failed to create folder ") + c->output_dir);
    bucket_table_free(t);
    try {
        t->b = std::make_unique<BucketParams>();
    } catch (const std::bad_alloc&) {
        return fail(c, "b: Not enough memory");
    }
    BucketParams& b = *t->b;
    t->nSpectra = c->input_count;
    // The first count sizes the arrays; an LC-MS table gets its columns
    // from the advanced bucketing later.
    t->nBuckets = kind == kBucketBatchLcms
                      ? bucket_count_for_width(static_cast<double>(c->end_mass) - c->start_mass, c->delta_mass)
                      : bucket_count_for_width(static_cast<double>(c->left_ppm) - c->right_ppm, c->bucket_width);
    // "nmr_1d_bucket_table" streams its rows to the table's files: its table
    // gets no value matrices.
    const int buckets = t->nBuckets;
    if (kind == kBucketBatchNmr1d) t->nBuckets = 0;
    if (t->nSpectra < 1 || buckets < 1 || bucket_table_alloc_arrays(t) != 0)
        return fail(c, "b: Not enough memory");
    t->nBuckets = t->nUsedBuckets = buckets;
    if (kind == kBucketBatchLcms) {
        b.dataType = kBucketLcmsType;
        b.dataSource = 16;
        b.dimension = 2;
        b.unitCode1 = 128;
        b.unitCode2 = 64;
        str_copy_n(b.unitName1, "min", sizeof b.unitName1);
        str_copy_n(b.unitName2, "m/z", sizeof b.unitName2);
        b.format = 0x1002;
    } else {
        b.dataType = 64;
        b.dataSource = 1;
        b.dimension = 1;
        b.unitCode1 = b.unitCode2 = 4;
        str_copy_n(b.unitName1, "ppm", sizeof b.unitName1);
    }
    const std::string folder = c->output_dir;
    const std::string data = folder + "/bucket_table";
    str_copy_n(t->location.folder_name, folder, sizeof t->location.folder_name);
    str_copy_n(t->location.file_name, data, sizeof t->location.file_name);
    str_copy_n(c->output_file, data, sizeof c->output_file);
    b.integrationMode = c->bucket_mode;
    b.scaleMode = c->bucket_scale_mode;
    b.multiplier = 1.0f;
    c->bucket_multiplier = 1.0f;
    b.byteOrder = io_host_byte_order();
    b.delimiter = ' ';
    c->bucket_output_delimiter = ' ';
    return 0;
}

int bucket_table_export_tab(const BucketTable* t) {
    if (!t || !t->b || !t->location.current_file) return -1;
    std::string text = export_header(t);
    std::vector<double> row(static_cast<std::size_t>(std::max(t->nBuckets, 0)));
    for (int s = 0; s < t->nSpectra; ++s) {
        for (int k = 0; k < t->nBuckets; ++k)
            row[static_cast<std::size_t>(k)] = t->data[static_cast<std::size_t>(k) * (static_cast<std::size_t>(t->nSpectra) + 1) +
                                                       static_cast<std::size_t>(s) + 1];
        text += export_row(t->spectrumPaths[static_cast<std::size_t>(s)], row);
    }
    return replace_file_atomically(std::string(t->location.current_file) + ".txt", text) == 0 ? 0 : -1;
}

namespace {

// The table folder a failed run made goes again when it holds nothing but
// the writers' lock file: a mistake leaves no empty table folder behind.
struct MadeTableFolder {
    std::string folder;
    bool made = false;
    bool kept = false;
    explicit MadeTableFolder(const char* path) : folder(path), made(path_is_directory(path) != 1) {}
    ~MadeTableFolder() {
        if (!made || kept || folder.empty()) return;
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) return;
        for (const auto& e : it)
            if (e.path().filename() != ".vxlock") return;
        std::filesystem::remove(folder + "/.vxlock", ec);
        std::filesystem::remove(folder, ec);
    }
};

}  // namespace

int batch_nmr_1d_bucket_table(BatchContext* c) {
    if (!c) return -1;
    BatchModeScope batch;
    std::unique_ptr<BucketTable> t = bucket_table_new();
    if (!t) return fail(c, "b: Not enough memory");
    MadeTableFolder made(c->output_dir);
    if (batch_bucket_table_setup(c, t.get(), kBucketBatchNmr1d) != 0) return -1;
    nmr_1d_parameters(c, t.get());
    const std::string data = t->location.current_file;
    // A folder in the way of the information file or the export fails as
    // writing that file fails, before anything is made.
    if (path_is_directory((data + ".pars").c_str()) == 1) return fail(c, "Failed to write parameter file " + data);
    if (path_is_directory((data + ".txt").c_str()) == 1) return fail(c, "bucket table could bot be saved as text");
    // The table's files are made in the folder's staging folder and take
    // the places of the older table's files once the table and its export
    // are whole.
    BucketRunFiles files;
    if (files.open(data) != 0) return fail(c, files.open_error("error writing bucket table " + data));
    std::vector<const char*> paths(c->input_list, c->input_list + c->input_count);
    if (write_bucket_pars(t.get(), files.temp.c_str(), paths.data(), c->file_list_ids, nullptr, c->input_count,
                          t->nBuckets, 1) != 0) {
        files.discard();
        return fail(c, "Failed to write parameter file " + data);
    }
    const int rc = nmr_1d_rows(c, t.get(), files);
    if (rc == 0 && files.put_rows_in_place() != 0) return fail(c, "error writing bucket table " + data);
    made.kept = rc == 0;
    if (rc != 0) {
        // A failed run leaves an older table as it was.
        files.discard();
        return -1;
    }
    return 0;
}

int batch_lcms_bucket_table(BatchContext* c) {
    if (!c) return -1;
    BatchModeScope batch;
    std::unique_ptr<BucketTable> t = bucket_table_new();
    if (!t) return fail(c, "b: Not enough memory");
    if (batch_bucket_table_setup(c, t.get(), kBucketBatchLcms) != 0) return -1;
    BucketParams& b = *t->b;
    b.from[0] = c->start_time;
    b.to[0] = c->end_time;
    b.height = c->delta_time;
    b.from[1] = c->start_mass;
    b.to[1] = c->end_mass;
    b.width = c->delta_mass;
    b.format = 0x3002;
    b.trMin = c->min_count;
    b.trMax = c->max_count;
    b.dimension = 2;
    b.nExclusions = 0;
    b.generation = 1;
    for (int i = 0; i < t->nSpectra; ++i) {
        str_copy_n(t->spectrumPaths[static_cast<std::size_t>(i)], c->input_list[i] ? c->input_list[i] : "",
                   kBucketNameSize);
        if (t->attributes) t->attributes->values[2][static_cast<std::size_t>(i)] = c->file_list_ids[i];
    }
    // The peak lists of every run, then the buckets over all of them.
    for (int i = 0; i < t->nSpectra; ++i) {
        BucketParams copy = b;
        copy.output.clear();
        ms_pick_peaks(t->spectrumPaths[static_cast<std::size_t>(i)], &copy, 0);
    }
    const std::string data = t->location.current_file;
    // The table's files replace the folder's in one step, its export after.
    BucketRunFiles files;
    if (files.open(data) != 0) return fail(c, files.open_error("Failed to write parameter file " + data));
    const int count = advanced_lcms_bucketing(t.get(), t->nSpectra, &files);
    if (count < 0) return fail(c, "Bucket table calculation failed");
    t->nBuckets = count;
    const std::int32_t* ids = t->attributes ? t->attributes->values[2].data() : nullptr;
    if (write_bucket_pars(t.get(), files.temp.c_str(), t->spectrumPaths.data(), ids, nullptr, t->nSpectra, count, 1) != 0 ||
        files.put_rows_in_place() != 0)
        return fail(c, "Failed to write parameter file " + data);
    return export_read_back(c, t.get());
}
