// Covariance and correlation matrices of bucket columns.
#include "statistics/StatCovariance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_export.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/axis_units.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "display/display_types.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "numerics/math_lib_cov.h"
#include "platform/file_replace.h"
#include "statistics/StatColumns.h"
#include "statistics/StatCovarianceSearch.h"
#include "statistics/StatIO.h"
#include "statistics/StatLoadingSearch.h"
#include "statistics/StatObject.h"
#include "statistics/StatViewer.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "toolkit/checked_number.h"

namespace {

// Settings keys, one per form. The handlers load the stored answers before a form opens and write
// them back only after the user confirms, so a cancelled form leaves the stored values unchanged.
// Renaming a key drops the user's saved answers.
constexpr const char kCovTypeKey[] = "covariance_type";
constexpr const char kCovTextKey[] = "covariance_txt";
constexpr const char kCov2dKey[] = "save_2d_covariance";
constexpr const char kCov1dKey[] = "save_1d_covariance";
constexpr const char kCovCombinedKey[] = "combined_covariance";
// Shared by two forms: the combined covariance form and the sample alignment form both read and
// write the key text here, so a change made in one appears in the other.
constexpr const char kCovNamesKey[] = "name_correspondence";
constexpr const char kCovNamesOnKey[] = "name_correspondence_on";
constexpr const char kCovOnly1d[] = "Currently this tool works only for 1D or LC_MS data";
constexpr const char kCovNoMemory[] = "Bucket table to large, could not get enough memory for calculation";
constexpr const char kCovFailed[] = "error calculating covariance / correlation matrix";
// Exclusive limit on the buckets of either table for the text export; a table with exactly 32768
// buckets is already refused.
constexpr int kCovTextBucketLimit = 32768;
// Upper bound for one side of an LC-MS grid; stat_matrix_grid_size halves the point count until it
// no longer exceeds this.
constexpr int kCovGridMost = 20000;
// Tested together with kBucketAdvancedFormat in the table's format word. Either bit sends the
// finished matrix through stat_advanced_matrix, which places values by bucket position instead of
// bucket index.
constexpr int kCovVariableBit = 0x4000;

// The axis range of a table: the stored borders of its first axis, the
// second axis for LC-MS tables; low first.
void cov_table_range(const BucketTable* t, float* low, float* high) {
    const int axis = t->b && t->b->dataType == kBucketLcmsType ? 1 : 0;
    // A table without its b record gives the range 0 to 0, so callers needn't test for it. The
    // stored borders may run in either direction, which is why they are sorted below.
    const float a = t->b ? t->b->from[axis] : 0.0f, b = t->b ? t->b->to[axis] : 0.0f;
    *low = std::min(a, b);
    *high = std::max(a, b);
}

// The sub-type codes of one first-table kind, by the second table's kind:
// NMR, LC-MS, POINT, HPLC.
struct CovSubtypeRow {
    int first;
    // Indexed by the result of cov_column_of, so the order here and the numbers returned there
    // must change together.
    int codes[4];
};
constexpr CovSubtypeRow kCovSubtypes[] = {
    {kBucketNmrType, {2, 4, 8, 16}},
    {kBucketLcmsType, {64, 32, 128, 256}},
    {kBucketHplcType, {1024, 2048, 4096, 512}},
};

// Returns the index into CovSubtypeRow::codes, or -1 for a kind that has no column. Callers must
// test for -1 before indexing.
int cov_column_of(int kind) {
    switch (kind) {
        case kBucketNmrType: return 0;
        case kBucketLcmsType: return 1;
        case kBucketPointType: return 2;
        case kBucketHplcType: return 3;
        default: return -1;
    }
}

// The current object's 2D data set when it is a matrix object.
DataSet2D* cov_matrix_of(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    // Only the first data set of the object is looked at below, and the cast gives null when that
    // one is not two-dimensional. The pointer returned is borrowed from the viewer object, so it
    // must not be deleted or kept beyond the object's life.
    if (o == nullptr || o->data_set_count < 1) return nullptr;
    return dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
}

// The bucket position labels ("%.2f") of a table's buckets.
std::vector<std::string> cov_bucket_labels(BucketTable* t) {
    // Descriptors are loaded on demand, when fewer are present than there are buckets. Should they
    // still be short afterwards, the loop labels the remaining buckets 0.00 rather than reading
    // past the end.
    if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    std::vector<std::string> labels;
    for (int b = 0; b < t->nBuckets; ++b) {
        char text[32];
        const double v = static_cast<std::size_t>(b) < t->descriptors.size() ? t->descriptors[b].values[0] : 0.0;
        std::snprintf(text, sizeof text, "%.2f", v);
        labels.emplace_back(text);
    }
    return labels;
}

// The axis of a table's buckets for the regridding: its start, end and the
// centre of every bucket.
CovAxis cov_axis_of(BucketTable* t) {
    CovAxis a;
    const int axis = t->b && t->b->dataType == kBucketLcmsType ? 1 : 0;
    // Start and end keep their stored direction, unlike in cov_table_range. stat_advanced_matrix
    // measures distances from the start, so a falling axis such as 10 to 0 must not be sorted
    // here.
    a.start = t->b ? t->b->from[axis] : 0.0;
    a.end = t->b ? t->b->to[axis] : 0.0;
    if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    for (int b = 0; b < t->nBuckets; ++b)
        a.positions.push_back(static_cast<std::size_t>(b) < t->descriptors.size()
                                  ? t->descriptors[static_cast<std::size_t>(b)].values[axis == 1 ? 3 : 0]
                                  : 0.0);
    return a;
}

// The chosen bucket indices; empty when none is chosen.
std::vector<int> cov_choose_buckets(const std::vector<std::string>& labels) {
    // The selection list counts from 1: slot 0 stays null, labels fill slots 1 to n and a null
    // closes the list. The items point into the strings of labels, which therefore have to stay
    // unchanged while the dialog is open.
    std::vector<const char*> items(labels.size() + 2, nullptr);
    for (std::size_t i = 0; i < labels.size(); ++i) items[i + 1] = labels[i].c_str();
    std::vector<int> flags(labels.size() + 1, 0);
    const int n = static_cast<int>(labels.size());
    std::vector<int> chosen;
    if (select_items("Select buckets for covariance text output", items.data(), flags.data(), n, kSelectSeveral) <= 0)
        return chosen;
    // Flag i belongs to label i - 1, so with flags set at 1 and 4 the result is 0 and 3. The
    // indices come out in ascending order whatever order the user clicked in.
    for (int i = 1; i <= n; ++i)
        if (flags[static_cast<std::size_t>(i)] != 0) chosen.push_back(i - 1);
    return chosen;
}

// The labels of a matrix's rows or columns and the chosen ones.
struct CovTextAxis {
    std::vector<std::string> labels;
    std::vector<int> chosen;
};

void cov_write_text(std::FILE* f, const char* name, const BucketTable* t, const DataSet2D& d, const CovTextAxis& rows,
                    const CovTextAxis& columns) {
    // SI[1] is the number of columns, hence the row stride of the matrix. Element (r, c) sits at r
    // * width + c: with 100 columns, row 2 and column 5 give index 205.
    const int width = d.header.SI[1];
    const auto [lo, hi] = std::minmax_element(d.matrix.begin(), d.matrix.end());
    double divisor = d.matrix.empty() ? 1.0 : (std::abs(static_cast<double>(*lo)) > std::abs(static_cast<double>(*hi))
                                                   ? *lo : *hi);
    // A matrix of zeros only would otherwise be divided by zero and print as nan; with 1 it prints
    // as 0.0000.
    if (divisor == 0.0) divisor = 1.0;
    write_text_header(f, "Covariance data", name);
    std::fprintf(f, "derived from bucket table : %s\n", t->location.folder_name);
    std::fprintf(f, "data below are divided by : %f\n", divisor);
    // The eight blanks take the place of the row label, which is printed as "%7s ", so the column
    // labels line up with the values beneath them.
    std::fputs("\n\n        ", f);
    for (int c : columns.chosen) std::fprintf(f, "%7s ", columns.labels[static_cast<std::size_t>(c)].c_str());
    std::fputc('\n', f);
    for (int r : rows.chosen) {
        std::fprintf(f, "%7s ", rows.labels[static_cast<std::size_t>(r)].c_str());
        for (int c : columns.chosen) {
            const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + c;
            // An index beyond the stored matrix prints as 0 instead of reading out of bounds. The
            // division is done in double, so the integer matrix values keep their fraction.
            std::fprintf(f, "%7.4f ", at < d.matrix.size() ? d.matrix[at] / divisor : 0.0);
        }
        std::fputc('\n', f);
    }
}

// "save matrix as text" of a matrix between the buckets of the rows' table
// and those of the columns' table (the same table for the Covariance Tool).
void cov_save_text(ShellRecord* window, BucketTable* rows_table, BucketTable* columns_table) {
    const DataSet2D* d = cov_matrix_of(window);
    if (d == nullptr || rows_table == nullptr || columns_table == nullptr) return;
    if (rows_table->nBuckets >= kCovTextBucketLimit || columns_table->nBuckets >= kCovTextBucketLimit) {
        msg_info("bucket table too large, cannot save as text");
        return;
    }
    CovTextAxis rows, columns;
    try {
        rows.labels = cov_bucket_labels(rows_table);
        rows.chosen = cov_choose_buckets(rows.labels);
        if (rows.chosen.empty()) return;
        // When both sides are the same table the user is asked once and the choice serves rows and
        // columns, giving a square extract. With two tables the dialog appears twice, rows first.
        if (columns_table == rows_table) {
            columns = rows;
        } else {
            columns.labels = cov_bucket_labels(columns_table);
            columns.chosen = cov_choose_buckets(columns.labels);
        }
    } catch (const std::bad_alloc&) {
        msg_info("not enough memory");
        return;
    }
    if (columns.chosen.empty()) return;
    char name[kFileNameSize] = "covariance.txt";
    // The callback runs with the opened file and reads name, which the dialog may have changed, so
    // it is captured by reference. Any result other than 1 ends here, before the history entry and
    // the text window.
    if (io_ask_replace_file("Corvariance data will be saved to text file", name, 1, kCovTextKey, [&](std::FILE* f) {
            cov_write_text(f, name, rows_table, *d, rows, columns);
            return true;
        }) != 1)
        return;
    file_history_add(name, "Covariance matrix (text format)");
    show_text_window(name, 0, 0);
}

// "save matrix as text" of a combined matrix: the columns are the buckets of
// the second table.
void cov_save_combined_text(plat::Window, void* w, void*) {
    statObject* s = stat_current(static_cast<ShellRecord*>(w));
    // Both tables are needed because the rows are labelled from bt and the columns from
    // combinedBt.
    if (s == nullptr || !s->bt || !s->combinedBt) return;
    cov_save_text(static_cast<ShellRecord*>(w), s->bt.get(), s->combinedBt.get());
}

// The piece of path from key to the first separator after the character
// that follows the key; nullopt when the key is not in the path.
std::optional<std::string> cov_name_piece(const std::string& path, const std::string& key) {
    const std::size_t at = path.find(key);
    if (at == std::string::npos) return std::nullopt;
    // Skips the character right after the key, so that a separator there does not end the piece at
    // once. For "/data/GWN1001_5/10" and key "GWN1001" the key is found at 6, the search starts at
    // 14 and stops at the slash at 15, giving "GWN1001_5". The minimum keeps the start inside the
    // path when the key is its very end.
    const std::size_t from = std::min(path.size(), at + key.size() + 1);
    const std::size_t end = path.find_first_of("\\/_.", from);
    // Without a further separator the piece runs to the end of the path.
    return path.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The path of spectrum i of a table ("" when missing).
std::string cov_spectrum_path(const BucketTable* t, int i) {
    const auto k = static_cast<std::size_t>(i);
    // Covers both an index beyond the list and a null entry, so the comparison can build a string
    // from the result in every case.
    return k < t->spectrumPaths.size() && t->spectrumPaths[k] != nullptr ? t->spectrumPaths[k] : "";
}

// "$HOME/data/guest/nmr/cov/1/pdata/1", the default folder of the 2D save.
std::string cov_default_2d_folder() {
    const char* home = home_dir();
    return std::string(home != nullptr ? home : "") + "/data/guest/nmr/cov/1/pdata/1";
}

// Writes values as the data file of h (in folder) with its header, title
// and parameter files (procs, and proc2s for a 2D set); false after the
// message.
bool cov_write_data_set(SpectrumHeader* h, std::span<const int32_t> values, const char* folder, const char* note,
                        const char* title) {
    const bool two_d = h->dim_code == 2;
    const std::string path = std::string(folder) + (two_d ? "/2rr" : "/1r");
    // The path has to be in the header before the writing starts: fb_write and the procs writers
    // below receive the header alone, without a folder. The buffer limits its length, and
    // path_length is taken from the stored text, not from the original string.
    std::snprintf(h->path, sizeof h->path, "%s", path.c_str());
    h->path_length = static_cast<int32_t>(std::strlen(h->path));
    h->version = 4719;
    h->SF[0] = h->SF[1] = 500.13f;
    h->BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    char text[kFbPathSize + 128];
    // Formats one message, shows it and returns false, so each failing step can leave with a
    // single return statement.
    const auto fail = [&](const char* format, const char* what) {
        std::snprintf(text, sizeof text, format, what);
        msg_info(text);
        return false;
    };
    // The steps run in order and the first failure ends the function. Files written by earlier
    // steps stay on disk, so a false result can leave a partly filled folder.
    if (io_make_dirs(folder, 0775) != 0) return fail(two_d ? "Error creating %s" : "Error creating file/folder %s", folder);
    file_history_add(path.c_str(), note);
    const auto bytes = static_cast<int64_t>(values.size()) * 4;
    // The byte count is four per value and the writer's return is compared with it exactly, so a
    // short write counts as an error just like a failed one.
    if (io_write_data_file(h, path.c_str(), values, bytes, 1) != bytes) {
        std::snprintf(text, sizeof text, "Error writing %d bytes to\n%s", static_cast<int>(bytes), path.c_str());
        msg_info(text);
        return false;
    }
    write_title_file(folder, title);
    if (fb_write(h) != 0) return fail("Error writing storing 1r.fb to\n%s", folder);
    if ((two_d ? par_write_procs_2d(h) : par_write_procs(h)) < 0)
        return fail(two_d ? "Error creating procs, proc2s in\n%s" : "Error creating procs in\n%s", folder);
    return true;
}

// Writes the matrix as the "2rr" of folder; false after the message.
bool cov_write_2d(const DataSet2D& d, const char* folder) {
    // Works on a copy, since cov_write_data_set overwrites path, version, frequencies and byte
    // order. The header of the matrix on display must keep its own values.
    SpectrumHeader h = d.header;
    return cov_write_data_set(&h, d.matrix, folder, "Covariance matrix (2D NMR format)", "covariance/correlation matrix");
}

// "$HOME/data/guest/nmr/row/1/pdata/1", the default folder of the row save.
std::string cov_default_row_folder() {
    const char* home = home_dir();
    return std::string(home != nullptr ? home : "") + "/data/guest/nmr/row/1/pdata/1";
}

// The answers of the row save's form.
struct CovRowChoice {
    char folder[kFileNameSize] = {};
    int sign_mode = 0;     // 0 all points, 1 negative ones set to 0, 2 positive ones set to 0
    int row_choice = 0;    // 0 cursor row, 1 row number, 2 row at a ppm value
    int32_t row_number = 1;
    int smoothing = 0;
    double ppm = 0.0;
};

// The 0-based matrix row of the choice; -1 outside the matrix.
int cov_row_index(const CovRowChoice& c, const ViewerObject& o, const SpectrumHeader& h) {
    // The point is 0-based in all three cases. The cursor position is taken as it is, the row
    // number typed by the user counts from 1 and loses one, and a ppm value is converted through
    // axis 1 of the matrix, with -1 standing for a failed conversion.
    double point = o.last_cursor.point_1;
    if (c.row_choice == 1) point = c.row_number - 1;
    float at = -1.0f;
    if (c.row_choice == 2) point = unit_value_to_point(&h, 1, static_cast<float>(c.ppm), &at) == 0 ? at : -1.0;
    int row = -1;
    // Adding 0.5 rounds to the nearest row: 6.6 becomes 7.1 and then 7.
    if (!truncate_to(point + 0.5, &row)) return -1;
    // The point itself is tested as well as the row, because truncation goes towards zero: -1 +
    // 0.5 is -0.5, which would turn into the valid row 0. The upper test uses SI[0], the number of
    // rows.
    return point > -0.5 && row < h.SI[0] ? row : -1;
}

// One row of the matrix with the form's smoothing and sign mode applied.
std::vector<int32_t> cov_row_values(const DataSet2D& d, int row, const CovRowChoice& c) {
    const int columns = d.header.SI[1];
    // The row must lie in 0 to SI[0] - 1, as cov_row_index guarantees for a non-negative result;
    // no check is made here.
    const auto first = d.matrix.begin() + static_cast<std::ptrdiff_t>(row) * columns;
    std::vector<int32_t> values(first, first + columns);
    if (c.smoothing == 1)
        for (int j = 1; j + 1 < columns; ++j) {
            // The three points are read from the matrix, not from values, so an already smoothed
            // neighbour never enters the next average. Points 10, 20, 60 give 90 / 3 = 30 for the
            // middle one. The sum is 64 bits wide because three large int32 values could overflow,
            // and the first and last points keep their original value.
            const int64_t sum = static_cast<int64_t>(first[j - 1]) + first[j] + first[j + 1];
            values[static_cast<std::size_t>(j)] = static_cast<int32_t>(sum / 3);
        }
    // Runs after the smoothing, so negative neighbours still pull an average down before negative
    // results are cleared; swapping the two steps would change the output.
    for (int32_t& v : values)
        if ((c.sign_mode == 1 && v < 0) || (c.sign_mode == 2 && v > 0)) v = 0;
    return values;
}

// Writes a row as the "1r" of folder with the matrix's column axis; false
// after the message.
bool cov_write_row(const SpectrumHeader& m, std::span<const int32_t> values, int row, const char* folder) {
    SpectrumHeader h{};
    fb_init_1d(&h, nullptr, kDataNmr, static_cast<int>(values.size()), m.low_edge[1] - m.width[1], m.low_edge[1]);
    char title[64];
    std::snprintf(title, sizeof title, "row %d from covariance matrix", row);
    return cov_write_data_set(&h, values, folder, "Covariance matrix row", title);
}

// The answers of the combined tool's form ("combined_covariance").
struct CombinedChoice {
    int source = 0;  // 0 a second bucket table, else a text table
    int type = 0;    // 0 covariance, 1 correlation, 2 gradient correlation, 3 rank correlation
    int32_t title_rows = 0, title_columns = 0, columns = 0;
    int compare_names = 0;
    char file[kFileNameSize] = "extern_table.txt";
    char key[128] = "GWN1001";
};

// Fills c from the settings, lets the user edit it and saves it. False means the form was
// cancelled and nothing was saved. A failed load resets the whole structure, since some fields may
// have been filled before the failure.
bool cov_ask_combined(CombinedChoice* c) {
    if (settings_load(kCovCombinedKey, "%d %d %d %d %d %d %s", &c->source, &c->type, &c->title_rows,
                      &c->title_columns, &c->columns, &c->compare_names, c->file) != 0)
        *c = CombinedChoice{};
    if (settings_load(kCovNamesKey, "%s", c->key) != 0) std::snprintf(c->key, sizeof c->key, "%s", "GWN1001");
    if (edit_second_table(&c->source, std::span<char>(c->file), &c->title_rows, &c->title_columns, &c->columns,
                          &c->type, &c->compare_names, std::span<char>(c->key)) != 1)
        return false;
    settings_save(kCovCombinedKey, "%d %d %d %d %d %d %s", c->source, c->type, c->title_rows, c->title_columns,
                  c->columns, c->compare_names, static_cast<const char*>(c->file));
    settings_save(kCovNamesKey, "%s", static_cast<const char*>(c->key));
    return true;
}

// The second table of the combined tool, kept in the object's combinedBt;
// null after the message. A failed bucket-table source keeps the previous
// combinedBt.
BucketTable* cov_second_table(statObject* s, const CombinedChoice& c) {
    if (c.source != 0) {
        // For a text table the new object replaces combinedBt before the file is read, so a read
        // failure leaves the object with no second table. The bucket table branch below assigns
        // only after everything has succeeded.
        s->combinedBt = bucket_table_new();
        if (!s->combinedBt) return msg_info(kCovNoMemory), nullptr;
        if (bucket_table_from_values(s->combinedBt.get(), s->bt.get(), c.file, c.columns, c.title_rows,
                                     c.title_columns) != 0) {
            s->combinedBt.reset();
            msg_info("Cannot read the text table");
            return nullptr;
        }
        return s->combinedBt.get();
    }
    // The table is loaded into a temporary object so that the user's current one stays untouched
    // until the checks have passed. That object is freed on return, which is why its table is
    // copied further down.
    std::unique_ptr<statObject> loaded = stat_object_new();
    if (!loaded) return msg_info(kCovNoMemory), nullptr;
    set_info_line("Reading second bucket table into memory");
    DataLocation location;
    if (load_bucket_table(loaded.get(), &location, 1) != 0 || !loaded->bt) {
        clear_info_line();
        return nullptr;
    }
    set_info_line("Second bucket table loaded");
    // Rows of the two tables are paired spectrum by spectrum, and later code reads the second
    // table's data with the first table's spectrum count. An unequal count would read the wrong
    // values.
    if (loaded->bt->nSpectra != s->bt->nSpectra) {
        msg_info("Number of spectra is different int the 2 tables");
        return nullptr;
    }
    auto copy = bucket_table_new();
    if (!copy || bucket_table_copy(copy.get(), loaded->bt.get()) != 0) return msg_info(kCovNoMemory), nullptr;
    s->combinedBt = std::move(copy);
    return s->combinedBt.get();
}

// The combined matrix of the two tables' columns as a new object.
void cov_combined_matrix(ShellRecord* window, BucketTable* t, BucketTable* second, int type) {
    // Both matrices have one row per spectrum and share n; p1 becomes the row count and p2 the
    // column count of the result. Equal nSpectra is a precondition that cov_second_table checks
    // for bucket tables.
    const int n = t->nSpectra, p1 = t->nBuckets, p2 = second->nBuckets;
    std::vector<double> x1, x2, m;
    try {
        x1.resize(static_cast<std::size_t>(n) * p1);
        x2.resize(static_cast<std::size_t>(n) * p2);
    } catch (const std::bad_alloc&) {
        return (void)msg_info(kCovNoMemory);
    }
    bucket_matrix_transpose(x1, t->data, n, p1);
    bucket_matrix_transpose(x2, second->data, n, p2);
    char text[160];
    std::snprintf(text, sizeof text, "Calculating combined covariance matrix (%d x %d), (%d x %d), please wait ..", p1,
                  p1, p2, p2);
    set_info_line(text);
    int rows = 0, columns = 0;
    // The form offers covariance, correlation and rank correlation (choices
    // 0-2); a stored 3 also means rank correlation.
    const bool rank = type >= 2;
    const double scale =
        combined_covariance(x1.data(), n, p1, x2.data(), p2, 1, m, &rows, &columns, 0, rank ? 2 : type);
    // Written as a negated comparison so that a NaN scale is refused together with zero and
    // negative ones; the scale is a divisor in stat_show_matrix. The size test protects the
    // indexing by rows and columns that follows.
    if (!(scale > 0.0) || m.size() < static_cast<std::size_t>(rows) * columns) return clear_info_line();
    // One table with either format bit is enough to have both axes placed by position.
    if (t->b && second->b && ((t->b->format | second->b->format) & (kBucketAdvancedFormat | kCovVariableBit)) != 0) {
        try {
            m = stat_advanced_matrix(m, rows, columns, cov_axis_of(t), cov_axis_of(second),
                                     stat_matrix_grid_size(t, rows), stat_matrix_grid_size(second, columns));
        } catch (const std::bad_alloc&) {
            clear_info_line();
            return (void)msg_info(kCovNoMemory);
        }
    }
    static const char* const kTitles[] = {"Combined covariance matrix", "Combined correlation matrix",
                                          "Combined rank correlation"};
    SpectrumHeader header{};
    stat_matrix_axes(&header, t, second, rows, columns);
    stat_show_matrix(window, kTitles[rank ? 2 : std::clamp(type, 0, 1)], header, m, scale, type != 0 ? 1 : 0);
    clear_info_line();
}

void cov_combined_statistic(plat::Window, void* w, void*) { stat_combined_bucket_statistic(static_cast<ShellRecord*>(w)); }

// The array is handed out as a bare pointer without a length, so the empty entry has to stay last.
MenuEntry g_combined_popup[] = {
    menu_command("statistic of combined buckets", 0, cov_combined_statistic),
    menu_separator(),
    menu_command("save row as 1D spectrum", 0, stat_save_matrix_row),
    menu_separator(),
    menu_command("save matrix as text", 0, cov_save_combined_text),
    menu_command("save matrix as 2D spectrum", 0, stat_save_matrix_2d),
    MenuEntry{},
};

MenuEntry g_covariance_popup[] = {
    menu_separator(),
    menu_command("save row as 1D spectrum", 0, stat_save_matrix_row),
    menu_separator(),
    menu_command("setup VUVOD search", 0, stat_setup_bucket_search),
    menu_command("search VUVOD at current row", 0, stat_search_vuvod_row),
    menu_command("search VUVOD using all rows", 0, stat_search_vuvod_all_rows),
    menu_command("load results into viewer", 0, stat_bucket_search_results),
    menu_separator(),
    menu_command("save matrix as text", 0, stat_save_matrix_text),
    menu_command("save matrix as 2D spectrum", 0, stat_save_matrix_2d),
    MenuEntry{},
};

}  // namespace

// Compares spectrum i of one table with spectrum i of the other, so the same names in a different
// order count as errors. Returns 0 when all agree and -1 otherwise. It does not stop at the first
// difference but collects them all into one report for the user.
int stat_compare_spectrum_names(const BucketTable* first, const BucketTable* second, const char* key) {
    if (first->nSpectra != second->nSpectra) return msg_info("number of spectra are different"), -1;
    std::string report = "file lists are not equal\n\n";
    int errors = 0;
    char line[64];
    for (int i = 0; i < first->nSpectra; ++i) {
        const std::string a = cov_spectrum_path(first, i), b = cov_spectrum_path(second, i);
        // Without a key the complete paths must be equal. With a key only the pieces cut out by
        // cov_name_piece are compared, so the same sample may lie in different folders.
        if (key == nullptr || key[0] == '\0') {
            if (a == b) continue;
            std::snprintf(line, sizeof line, "error %d:\n", ++errors);
            report += line + a + "\n" + b + "\n\n";
            continue;
        }
        const std::optional<std::string> pa = cov_name_piece(a, key), pb = cov_name_piece(b, key);
        // Each path lacking the key is an error of its own, so one spectrum can add two. The
        // pieces are compared afterwards only if both exist.
        for (const std::string* missing : {pa ? nullptr : &a, pb ? nullptr : &b}) {
            if (missing == nullptr) continue;
            std::snprintf(line, sizeof line, "error %d: key '", ++errors);
            report += line + std::string(key) + "' not " + *missing + "\n";
        }
        if (pa && pb && *pa != *pb) {
            std::snprintf(line, sizeof line, "error %d:\n", ++errors);
            report += line + a + "\n" + b + "\n\n";
        }
    }
    if (errors == 0) return 0;
    char path[kFileNameSize];
    // The report window opens only if the session file could be written; otherwise a plain message
    // tells the user. The result is -1 either way.
    if (session_file_path(path, sizeof path, "bt_fnames_error") != 0 || replace_file_atomically(path, report) != 0)
        msg_info("file list does not match");
    else
        show_text_window(path, 0, 0);
    return -1;
}

// The settings are saved even when the window has no statistics object; only the copy into that
// object's display options is skipped. The key text is saved also when the option is off, so it is
// offered again next time.
void stat_name_correspondence(plat::Window, void* w, void*) {
    statObject* s = stat_current(static_cast<ShellRecord*>(w));
    int on = settings_load_int(kCovNamesOnKey, 1);
    char key[128] = {};
    if (settings_load(kCovNamesKey, "%s", key) != 0) std::snprintf(key, sizeof key, "%s", "GWN1001");
    if (edit_sample_alignment(&on, std::span<char>(key)) != 1) return;
    settings_save_int(kCovNamesOnKey, on);
    settings_save(kCovNamesKey, "%s", static_cast<const char*>(key));
    if (s != nullptr)
        std::snprintf(s->displayOptions.nameCorrespondenceKey.data(), s->displayOptions.nameCorrespondenceKey.size(),
                      "%s", on ? key : "");
}

// Spreads a matrix by bucket over a regular grid by position. The positions must hold at least
// rows and columns entries, and m must hold rows * columns values. Cells that no bucket falls into
// remain 0, and the result always has grid_rows * grid_columns values.
std::vector<double> stat_advanced_matrix(std::span<const double> m, int rows, int columns, const CovAxis& first,
                                         const CovAxis& second, int grid_rows, int grid_columns) {
    std::vector<double> grid(static_cast<std::size_t>(grid_rows) * grid_columns, 0.0);
    // Grid rows per axis unit. An axis without width gives 0, which avoids a division by zero and
    // puts every bucket into row 0.
    const double per_row = first.width() > 0 ? grid_rows / first.width() : 0.0;
    const double per_column = second.width() > 0 ? grid_columns / second.width() : 0.0;
    for (int i = 0; i < rows; ++i) {
        // With a start of 10, a width of 10 and 100 grid rows the factor is 10, so position 7.25
        // is 2.75 away and lands in row 27. A bucket exactly at the far end computes to 100 and is
        // skipped by the next test.
        const int r = static_cast<int>(std::fabs(first.positions[static_cast<std::size_t>(i)] - first.start) * per_row);
        if (r >= grid_rows) continue;
        for (int j = 0; j < columns; ++j) {
            const double pos = second.positions[static_cast<std::size_t>(j)];
            const int c = static_cast<int>(std::fabs(pos - second.start) * per_column);
            if (c >= grid_columns) continue;
            const double v = m[static_cast<std::size_t>(i) * columns + j];
            double& cell = grid[static_cast<std::size_t>(r) * grid_columns + c];
            // When several buckets share a cell the value of largest magnitude wins and keeps its
            // sign: -0.8 replaces 0.5. Adding them up instead could cancel a strong negative
            // against a positive value.
            if (std::fabs(v) > std::fabs(cell)) cell = v;
        }
    }
    return grid;
}

// Points along the second axis of an LC-MS table, one per bucket width; other tables, and those
// without a positive width, keep the computed size. A range of 1200 with width 0.03125 gives 38400
// points, halved once to 19200. The result of this path is at least 1.
int stat_matrix_grid_size(const BucketTable* t, int computed) {
    if (t == nullptr || !t->b || t->b->dataType != kBucketLcmsType || !(t->b->width > 0.0f)) return computed;
    const double points = std::fabs(static_cast<double>(t->b->to[1]) - t->b->from[1]) / t->b->width;
    // Rejects NaN and infinity as well as huge counts, because converting those to int would be
    // undefined.
    if (!(points < 2e9)) return computed;
    int size = static_cast<int>(points);
    while (size > kCovGridMost) size /= 2;
    return std::max(1, size);
}

// The first kind chooses the row of the table and the second the column, so the order of the
// arguments matters: LC-MS with NMR gives 64, NMR with LC-MS gives 4. An MS first table is treated
// as LC-MS. A pair without an entry gives 0.
int stat_matrix_subtype(int first_kind, int second_kind) {
    const int first = first_kind == kBucketMsType ? kBucketLcmsType : first_kind;
    const int column = cov_column_of(second_kind);
    if (column < 0) return 0;
    for (const CovSubtypeRow& row : kCovSubtypes)
        if (row.first == first) return row.codes[column];
    return 0;
}

// Fills the header for a matrix whose rows belong to the first table and columns to the second.
// For a plain covariance matrix both arguments are the same table.
void stat_matrix_axes(SpectrumHeader* header, const BucketTable* first, const BucketTable* second, int rows,
                      int columns) {
    float a0 = 0, b0 = 0, a1 = 0, b1 = 0;
    cov_table_range(first, &a0, &b0);
    cov_table_range(second, &a1, &b1);
    fb_init_2d(header, nullptr, kDataNmr, rows, columns, a0, b0, a1, b1, 0);
    const int k1 = first->b ? first->b->dataType : 0, k2 = second->b ? second->b->dataType : 0;
    dataset_set_subtype(header, stat_matrix_subtype(k1, k2));
    // A ppm axis falls from its high to its low end: its edge is the low end.
    const float lows[2] = {a0, a1};
    for (int k = 0; k < 2; ++k)
        if (axis_unit_code(header, k + 1) == kUnitPpm) header->low_edge[k] = lows[k];
}

// Words 1 to 8 hold the positive levels and 9 to 16 the same levels negated. Covariance levels
// rise evenly from 100000 to 800000; correlation levels start at 500000 and grow by a tenth each,
// 550000, 605000 and so on up to 974358. They refer to values scaled by stat_show_matrix, where
// the scale itself becomes 1000000.
void stat_matrix_levels(ContourLevels* levels, int correlation) {
    *levels = ContourLevels{};
    levels->words[0] = 17;
    int32_t level = correlation ? 500000 : 100000;
    for (int k = 1; k <= 8; ++k) {
        levels->words[k] = correlation ? level : 100000 * k;
        levels->words[8 + k] = -levels->words[k];
        level = static_cast<int32_t>(level * 1.1);
    }
}

void stat_covariance_tool(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    if (stat_check_context(stat_current(window), 0, 0, 0) == nullptr) return;
    int type = settings_load_int(kCovTypeKey, 0);
    if (ask_correlation_type(&type) == 0) return;
    settings_save_int(kCovTypeKey, type);
    stat_covariance_matrix(window, type);
}

// Returns 0 once the matrix is on display and -1 otherwise. Type 0 means covariance and any other
// value correlation.
int stat_covariance_matrix(ShellRecord* window, int type) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr || !t->b) return -1;
    if (t->b->dimension != 1 && t->b->dataType != kBucketLcmsType) return msg_info(kCovOnly1d), -1;
    const int n = t->nSpectra, p = t->nBuckets;
    std::vector<double> x, m, sd;
    try {
        x.resize(static_cast<std::size_t>(n) * p);
        // The full square is stored, so memory grows with the square of the bucket count: 5000
        // buckets need 25 million doubles, about 200 MB. This is the allocation most likely to
        // fail, and it is made before any calculation.
        m.resize(static_cast<std::size_t>(p) * p);
        if (type != 0) sd.resize(static_cast<std::size_t>(p));
    } catch (const std::bad_alloc&) {
        return msg_info(kCovNoMemory), -1;
    }
    set_info_line("calculating covariance matrix, please wait ..");
    bucket_matrix_transpose(x, t->data, n, p);
    // Centring changes x in place and has to come before either matrix function. The standard
    // deviations are requested only for a correlation, which divides by them; for a covariance sd
    // is empty and null is passed.
    center_columns_sdev(x.data(), n, p, sd.empty() ? nullptr : sd.data());
    const double scale = type != 0 ? correlation_matrix(x.data(), n, p, sd.data(), m.data())
                                   : covariance_matrix(x.data(), n, p, m.data());
    if (!(scale > 0.0)) {
        clear_info_line();
        return msg_info(kCovFailed), -1;
    }
    if ((t->b->format & (kBucketAdvancedFormat | kCovVariableBit)) != 0) {
        try {
            const CovAxis axis = cov_axis_of(t);
            // Both axes come from the same table and the grid keeps p points each way, so the size
            // in the header below still fits.
            m = stat_advanced_matrix(m, p, p, axis, axis, p, p);
        } catch (const std::bad_alloc&) {
            clear_info_line();
            return msg_info(kCovNoMemory), -1;
        }
    }
    SpectrumHeader header{};
    stat_matrix_axes(&header, t, t, p, p);
    const int rc = stat_show_matrix(window, type != 0 ? "Correlation matrix" : "Covariance matrix", header, m, scale, 0);
    clear_info_line();
    return rc;
}

int stat_show_matrix(ShellRecord* window, const char* title, const SpectrumHeader& header, std::span<const double> m,
                     double scale, int correlation) {
    std::vector<int32_t> values(m.size());
    // Turns the doubles into the integers a data set stores: with scale 0.5 a value of -0.25
    // becomes -500000. The scale must be positive, which the callers check.
    for (std::size_t i = 0; i < m.size(); ++i) values[i] = static_cast<int32_t>(std::trunc(m[i] * 1000000.0 / scale));
    ViewerObject* o = new_derived_object(window, &header, kKindGeneric, 0, 0, values, title);
    if (o == nullptr) return msg_info(kCovNoMemory), -1;
    // Levels are set on the object's last data set, and only if it has a level record.
    if (ContourLevels* levels = object_contour_levels(o, o->data_set_count - 1))
        stat_matrix_levels(levels, correlation);
    place_new_object(window, 1);
    invalidate_layout(shell_viewer_state(window));
    redraw_viewer(nullptr, window, nullptr);
    return 0;
}

void stat_combined_covariance_tool(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    statObject* s = stat_current(window);
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    if (t == nullptr || !t->b) return;
    if (t->b->dimension != 1 && t->b->dataType != kBucketLcmsType) return (void)msg_info(kCovOnly1d);
    CombinedChoice c;
    if (!cov_ask_combined(&c)) return;
    // From here on combinedBt already holds the new table. If the names turn out to differ, the
    // tool stops without drawing, while the key in the display options keeps its earlier value.
    BucketTable* second = cov_second_table(s, c);
    if (second == nullptr) return;
    if (c.compare_names != 0 && stat_compare_spectrum_names(t, second, c.key) != 0) {
        msg_info("Spectra names are different int the 2 tables");
        return;
    }
    std::snprintf(s->displayOptions.nameCorrespondenceKey.data(), s->displayOptions.nameCorrespondenceKey.size(), "%s",
                  c.compare_names != 0 ? c.key : "");
    cov_combined_matrix(window, t, second, c.type);
}

void stat_save_matrix_text(plat::Window, void* w, void*) {
    statObject* s = stat_current(static_cast<ShellRecord*>(w));
    if (s != nullptr && s->bt) cov_save_text(static_cast<ShellRecord*>(w), s->bt.get(), s->bt.get());
}

void stat_save_matrix_row(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    const DataSet2D* d = cov_matrix_of(window);
    if (d == nullptr) return;
    CovRowChoice c;
    int stored_form_value = 0;
    // The second stored number is the sign mode, but it is read into a local that is not used
    // further, so the form opens with sign mode 0 each time. An unreadable or empty setting resets
    // all answers and uses the default folder.
    if (settings_load(kCov1dKey, "%s %d %d %d %d %F", c.folder, &stored_form_value, &c.row_choice, &c.row_number,
                      &c.smoothing, &c.ppm) != 0 || c.folder[0] == '\0') {
        c = CovRowChoice{};
        std::snprintf(c.folder, sizeof c.folder, "%s", cov_default_row_folder().c_str());
    }
    if (edit_row_export(std::span<char>(c.folder), &c.sign_mode, &c.row_choice, &c.row_number, &c.ppm,
                        &c.smoothing) != 1)
        return;
    settings_save(kCov1dKey, "%s %d %d %d %d %F", static_cast<const char*>(c.folder), c.sign_mode, c.row_choice,
                  c.row_number, c.smoothing, c.ppm);
    // The state and its current object need no null test here: cov_matrix_of has already gone
    // through both to find the matrix.
    const int row = cov_row_index(c, *shell_viewer_state(window)->current, d->header);
    if (row < 0) {
        msg_info("the chosen row lies outside the matrix");
        return;
    }
    const std::vector<int32_t> values = cov_row_values(*d, row, c);
    // The row is passed on counted from 1, because it ends up in the title of the saved spectrum.
    cov_write_row(d->header, values, row + 1, c.folder);
}

void stat_save_matrix_2d(plat::Window, void* w, void*) {
    const DataSet2D* d = cov_matrix_of(static_cast<ShellRecord*>(w));
    if (d == nullptr) return;
    char folder[kFileNameSize] = {};
    if (settings_load(kCov2dKey, "%s", folder) != 0 || folder[0] == '\0')
        std::snprintf(folder, sizeof folder, "%s", cov_default_2d_folder().c_str());
    if (ask_line(folder, 184, "output folder", "Save matrix as 2D spectrum to disk", sizeof folder) != 1) return;
    settings_save(kCov2dKey, "%s", static_cast<const char*>(folder));
    cov_write_2d(*d, folder);
}

const DataSet2D* stat_current_matrix(ShellRecord* window) { return cov_matrix_of(window); }

// A default choice has row_choice 0, so this yields the row under the last cursor position, or -1
// outside the matrix.
int stat_matrix_cursor_row(const ViewerObject& o, const SpectrumHeader& h) { return cov_row_index(CovRowChoice{}, o, h); }

// Asks for a second bucket table, keeps it in combinedBt and returns both tables as column-centred
// matrices with one row per spectrum. The default choice selects the bucket table source, whose
// loader ensures equal spectrum counts. Names are not compared. On -1 the output vectors must not
// be used, as one may already have been resized.
int stat_load_ms_table(statObject* s, std::vector<double>* nmr, std::vector<double>* ms) {
    if (s == nullptr || !s->bt) return -1;
    BucketTable* second = cov_second_table(s, CombinedChoice{});
    if (second == nullptr) return -1;
    const BucketTable& t = *s->bt;
    const int n = t.nSpectra;
    try {
        nmr->resize(static_cast<std::size_t>(n) * t.nBuckets);
        ms->resize(static_cast<std::size_t>(n) * second->nBuckets);
    } catch (const std::bad_alloc&) {
        return msg_info(kCovNoMemory), -1;
    }
    bucket_matrix_transpose(*nmr, t.data, n, t.nBuckets);
    bucket_matrix_transpose(*ms, second->data, n, second->nBuckets);
    center_columns_sdev(nmr->data(), n, t.nBuckets, nullptr);
    center_columns_sdev(ms->data(), n, second->nBuckets, nullptr);
    return 0;
}

// Points to a static array that the caller must not free.
const MenuEntry* covariance_popup_menu(void) { return g_covariance_popup; }
const MenuEntry* combined_covariance_popup_menu(void) { return g_combined_popup; }
