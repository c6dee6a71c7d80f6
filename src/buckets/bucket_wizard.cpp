/*
 * Runs the dialog sequence that creates or recalculates a bucket table, and lists table folders
 * for the fields that search them. calc_bucket_table keeps the state in one Wizard object, which
 * the pages fill in turn; wz_run_pages moves between them by their return codes, and wz_calculate
 * then hands the collected choices to the calculation of the chosen kind. For kinds 0 and 1 the
 * spectra travel in the Wizard's own arrays until wz_take_spectra copies them into the table; the
 * other kinds put them straight into the table. The folder listers share wz_list, which writes
 * into buffers the caller owns.
 */
#include "buckets/bucket_wizard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "buckets/bucket_driver.h"
#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_hplc.h"
#include "buckets/bucket_lcms_select.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pages.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "data/file_search.h"
#include "data/io_base.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "patterns/pattern.h"
#include "toolkit/WDialog.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr int kWizardMaxSpectra = 6144;
constexpr int kPagePass = 100;  // a page without a form: go on in the direction of travel

bool wz_next(int r) { return r == 1 || r == 2; }

bool wz_file_exists(const char* path) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (f) std::fclose(f);
    return f != nullptr;
}

// A folder in the location wins over the file's path. Otherwise "data/run1/table" gives
// "data/run1", and a name without a slash gives ".".
std::string wz_folder_of(const DataLocation& l) {
    if (l.current_folder && l.current_folder[0]) return l.current_folder;
    const std::string f = l.current_file ? l.current_file : "";
    const std::size_t slash = f.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : f.substr(0, slash);
}

// The wizard's working state.
struct Wizard {
    int recalculate = 0;
    // kind is 0 or 1 for NMR spectra of one or two dimensions, 2 for LC-MS and 3 for HPLC; it
    // decides which of the method fields applies.
    std::int32_t choice = 0, kind = 0, nmr_method = 0, lcms_method = 0, keep_spectra = 0, edit_parameters = 0;
    std::int32_t hplc_method = 0;
    int table_method = -1;  // the method the source table was made with
    DataLocation source;
    std::unique_ptr<BucketTable> table;
    // Rows of kBucketNameSize bytes for the paths; the entries of list point into it, so it must
    // not be resized while list is in use.
    std::vector<char> buffer = std::vector<char>(static_cast<std::size_t>(kWizardMaxSpectra) * kBucketNameSize);
    std::vector<char*> list = std::vector<char*>(kWizardMaxSpectra + 1, nullptr);
    std::vector<std::int32_t> initial_ids = std::vector<std::int32_t>(kWizardMaxSpectra, 0);
    std::vector<std::int32_t> user_ids = std::vector<std::int32_t>(kWizardMaxSpectra, 0);
    int count = 0;
    std::int32_t lcms_type = 0, lcms_source = 1;
    char search_folder[kBucketNameSize] = {};
    char file_list[kBucketNameSize] = {};
    PatternPtr pattern;
    std::int32_t edit_info = 0;

    ~Wizard() {
        if (table) bucket_table_delete(&table);
    }
};

// The first set bit in the order 0x2000, 0x8000, 0x4000 decides: 0xA000 gives 3, not 2. Without
// any of them the method is 0.
int wz_nmr_method_of(int format) {
    if (format & 0x2000) return 3;
    if (format & 0x8000) return 2;
    if (format & 0x4000) return 1;
    return 0;
}

// Page 0 of a recalculation: the source table and what to keep. A page
// result; -1 when the source cannot be read.
int wz_recalculation_page(Wizard& w) {
    const int r = edit_bucket_recalculation(&w.choice, &w.source, bucket_table_search);
    if (!wz_next(r)) return r;
    // Choice 0 keeps the spectra and opens the parameters for editing; another choice asks for new
    // spectra and leaves the parameters as read.
    w.keep_spectra = w.edit_parameters = w.choice == 0 ? 1 : 0;
    lcms_bucket_dialog(nullptr, &w.lcms_type, &w.lcms_source, w.file_list, w.search_folder);
    // The user may come back to this page and pick another source, so the table of an earlier pass
    // is dropped and read afresh.
    bucket_table_delete(&w.table);
    w.table = bucket_table_new();
    if (!w.table) return -1;
    BucketTable& t = *w.table;
    io_location_copy(&t.location, &w.source);
    if (t.location.kind == 0) bucket_location_set_folder(&t.location, wz_folder_of(w.source).c_str());
    if (read_bucket_pars(&t) != 0) return -1;
    // The first path stands for the whole table in this test; a path containing "db:" is not
    // looked up on disk.
    if (t.nSpectra > 0 && t.spectrumPaths[0] && !std::strstr(t.spectrumPaths[0], "db:") &&
        !wz_file_exists(t.spectrumPaths[0]) && ask_yes_no("Files of bucket table do not exist, rename ?") == 1)
        bucket_rename_files(t.spectrumPaths.data(), t.nSpectra);
    const BucketParams& b = *t.b;
    // 0xE000 covers the three bits that wz_nmr_method_of tests, so a pattern is built when one of
    // them is set; otherwise the pattern of an earlier pass is dropped.
    w.pattern.reset(b.format & 0xE000 ? buckets_to_pattern(&t, 0, nullptr) : nullptr);
    if (b.dataType == 4) {
        std::snprintf(w.search_folder, sizeof w.search_folder, "%s", bucket_default_search_folder().c_str());
        settings_load("csv_searchdir", "%s", w.search_folder);
        w.lcms_type = settings_load_int("bucket_csv_spectra_type", 0);
    }
    // The format bits are read differently by data type: 0x2000 means method 1 here and 0x8000
    // means method 1 for HPLC, while wz_nmr_method_of maps the same bits to 3 and 2. table_method
    // keeps what was found, because the next page may change the method.
    if (b.dataType == kBucketLcmsType) {
        w.kind = 2;
        w.lcms_method = (b.format & 0x2000) ? 1 : 0;
        w.table_method = w.lcms_method;
    } else if (b.dataType == kBucketHplcType) {
        w.kind = 3;
        w.hplc_method = (b.format & 0x8000) ? 1 : 0;
        w.table_method = w.hplc_method;
    } else {
        w.kind = b.dimension == 1 ? 0 : 1;
        w.nmr_method = wz_nmr_method_of(b.format);
        w.table_method = w.nmr_method;
    }
    return r;
}

// Page 1: the kind of spectra and the method.
int wz_method_page(Wizard& w) {
    // Recalculation of a kind 1 table leaves r at kPagePass: there is no method to choose, but the
    // defaults below are still set.
    int r = kPagePass;
    if (!w.recalculate) {
        if (w.kind > 3) w.kind = 3;
        r = edit_bucket_method(&w.kind, &w.nmr_method, &w.lcms_method, &w.hplc_method);
    } else if (w.edit_parameters) {
        switch (w.kind) {
            case 0: r = edit_bucket_method(nullptr, &w.nmr_method, nullptr, nullptr); break;
            case 1: w.nmr_method = 0; break;
            case 2: r = edit_bucket_method(nullptr, nullptr, &w.lcms_method, nullptr); break;
            default: r = edit_bucket_method(nullptr, nullptr, nullptr, &w.hplc_method); break;
        }
    } else {
        // Leaving here skips the kind defaults, so the parameters read from the source stay in the
        // table.
        return kPagePass;
    }
    if (r == kPagePass || wz_next(r)) {
        // The parameter page dereferences both the table and its parameters without a test, so
        // both must exist before this page goes on.
        if (!w.table) w.table = bucket_table_new();
        if (!w.table) return 0;
        if (!w.table->b) w.table->b = std::make_unique<BucketParams>();
        bucket_set_kind_defaults(w.table.get(), w.kind);
    }
    return r;
}

// Page 2: the parameters, or only the output folder.
int wz_parameter_page(Wizard& w) {
    BucketTable& t = *w.table;
    BucketParams& b = *t.b;
    if (!w.edit_parameters)
        return bucket_output_page(&t.location, w.kind == 1 ? &b.triangle : nullptr, w.kind == 1 ? &b.gap : nullptr,
                                  &w.edit_info, 1);
    switch (w.kind) {
        case 0:
        case 1: {
            // load is 0 when a recalculation keeps the source's method: method 1 on a method 1
            // table gives 0, while switching to method 2 gives 1, as does a new table.
            const int load = !(w.recalculate && w.nmr_method == w.table_method);
            // bucket_nmr_pages gets the address of the pointer and can exchange the pattern, so
            // ownership is given up for the call and taken back from whatever p holds afterwards.
            Pattern* p = w.pattern.release();
            const int r = bucket_nmr_pages(&t, &p, w.nmr_method, &w.edit_info, load);
            w.pattern.reset(p);
            return r;
        }
        case 2: {
            b.generation = w.lcms_method;
            const int load = !(w.recalculate && w.lcms_method == w.table_method);
            return bucket_lcms_pages(&t, &w.lcms_type, &w.lcms_source, w.file_list, w.search_folder, load, nullptr,
                                     w.lcms_method);
        }
        default: {
            const int r = bucket_hplc_pages(&t, w.search_folder, !w.recalculate, w.hplc_method);
            b.generation = w.hplc_method;
            return r;
        }
    }
}

// The pages in order with Back and Next; true when the last went on.
bool wz_run_pages(Wizard& w) {
    const int first = w.recalculate ? 0 : 1;
    // direction remembers the last move, so that a page that passes is skipped both ways. In a
    // recalculation without editing, Back on page 2 leads to page 1, which passes, and on to page
    // 0.
    int page = first, direction = 1;
    while (page >= first && page <= 3) {
        if (page == first) AppWizardFirstOn();
        if (page == 3) AppWizardPageLast();
        int r = 0;
        switch (page) {
            case 0: r = wz_recalculation_page(w); break;
            case 1: r = wz_method_page(w); break;
            case 2: r = wz_parameter_page(w); break;
            default:
                r = bucket_spectra_page(w.table.get(), w.keep_spectra, w.list.data(), w.buffer.data(),
                                        w.initial_ids.data(), w.user_ids.data(), &w.count, w.kind, &w.lcms_type,
                                        &w.lcms_source, w.search_folder, w.file_list);
                break;
        }
        form_wizard_page_end();
        if (r == kPagePass) {
            page += direction;
            // A pass that would leave the first page backwards turns round; otherwise the loop
            // would end as if the wizard had been cancelled.
            if (page < first) page = first, direction = 1;
        } else if (wz_next(r)) {
            ++page;
            direction = 1;
        } else if (r == kPageBack) {
            page = std::max(first, page - 1);
            direction = -1;
        } else if (r != kPageStay) {
            return false;
        }
    }
    return page > 3;
}

// The order has to match the settings_load call in calc_bucket_table. The choices are stored after
// a cancelled wizard too.
void wz_save_choices(const Wizard& w) {
    settings_save(kBucketWizardKey, "%d %d %d %d %d %d", w.choice, w.kind, w.nmr_method, w.lcms_method,
                  w.keep_spectra, w.edit_parameters);
    io_location_write(&w.source, kBucketSourceKey);
}

// Gives the table count spectra from the working arrays.
int wz_take_spectra(Wizard& w) {
    BucketTable& t = *w.table;
    const int buckets = t.nBuckets;
    t.nSpectra = w.count;
    if (bucket_table_alloc_arrays(&t) != 0) return -1;
    t.nBuckets = t.nUsedBuckets = buckets;
    for (int s = 0; s < w.count; ++s) {
        std::snprintf(t.spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "%s", w.list[static_cast<std::size_t>(s)]);
        // Slots 2 and 3 hold the initial and the user ids; bucket_spectra_page reads them back
        // from the same places.
        t.attributes->values[2][static_cast<std::size_t>(s)] = w.initial_ids[static_cast<std::size_t>(s)];
        t.attributes->values[3][static_cast<std::size_t>(s)] = w.user_ids[static_cast<std::size_t>(s)];
    }
    return 0;
}

// Runs the calculation of the chosen kind. The calculation's result.
int wz_calculate(Wizard& w) {
    BucketTable& t = *w.table;
    // For a recalculation edit_info does not go to the calculation but to bucket_copy_info below,
    // once the calculation has succeeded.
    const int edit = w.recalculate ? 0 : w.edit_info;
    int rc = -1;
    if (w.kind <= 1) {
        if (wz_take_spectra(w) != 0) return -1;
        std::vector<const char*> paths(w.list.begin(), w.list.begin() + w.count);
        rc = bucket_spectra(&t, paths.data(), w.initial_ids.data(), w.user_ids.data(), w.count,
                            w.kind == 1 ? 0 : w.nmr_method, w.kind == 1 ? 2 : 1, w.pattern.get(), 0, edit);
        w.pattern.reset();
    } else if (w.kind == 2) {
        rc = bucket_lcms_table(&t, 0, edit);
    } else if (t.nSpectra > 0 && t.spectrumPaths[0] && std::strstr(t.spectrumPaths[0], ".ctx")) {
        // rc stays -1 for a kind 3 table that is empty or whose first path does not contain
        // ".ctx".
        rc = bucket_hplc_table(&t);
    }
    if (rc == 0 && w.recalculate) bucket_copy_info(&w.source, &t.location, w.edit_info);
    return rc;
}

}  // namespace

// ------------------------------------------------------------ the wizard

int calc_bucket_table(DataLocation* location, int recalculate) {
    auto w = std::unique_ptr<Wizard>(new (std::nothrow) Wizard());
    if (!w || !location) return -1;
    w->recalculate = recalculate ? 1 : 0;
    w->table = bucket_table_new();
    if (!w->table) return -1;
    settings_load(kBucketWizardKey, "%d %d %d %d %d %d", &w->choice, &w->kind, &w->nmr_method, &w->lcms_method,
                  &w->keep_spectra, &w->edit_parameters);
    bucket_location_defaults(&w->source);
    io_location_read(&w->source, kBucketSourceKey);
    w->source.target = 2;
    // The stored switches may come from a recalculation; a new table has no spectra to keep and
    // needs its parameters asked.
    if (!w->recalculate) {
        w->keep_spectra = 0;
        w->edit_parameters = 1;
    }
    std::snprintf(w->file_list, sizeof w->file_list, "filelist.txt");
    AppWizardOn();
    const bool done = wz_run_pages(*w);
    AppWizardOff();
    wz_save_choices(*w);
    BucketTable& t = *w->table;
    // Kinds 0 and 1 count the working list, because their table gets its spectra in wz_calculate;
    // the others already hold them.
    const int spectra = w->kind <= 1 ? w->count : t.nSpectra;
    if (!done || spectra < 1) return -1;

    // location is written once the wizard is through, so a cancelled run leaves the caller's value
    // alone. A failed calculation does not take it back.
    io_location_copy(location, &t.location);
    const std::string folder = wz_folder_of(t.location);
    file_history_add(folder.c_str(), w->recalculate ? "Bucket table (recalculated)" : "Bucket table (new)");
    int rc = wz_calculate(*w);
    if (rc == 0) {
        const DataLocation& from = w->recalculate ? w->source : t.location;
        bucket_history_add(&from, &t.location, w->recalculate ? "Bucket table recalcuated" : "New bucket table created");
        if (t.location.kind == 1) {
            rc += bucket_table_store_sql(&t, &t.location, t.spectrumPaths.data(), t.nSpectra);
            // location was copied before the store, so the entry key is passed on once more
            // afterwards.
            location->entry_key = t.location.entry_key;
        }
    }
    return rc;
}

// ------------------------------------------------------------ the spectra page

int bucket_spectra_page(BucketTable* t, int keep_spectra, char** list, char* buffer, std::int32_t* initial_ids,
                        std::int32_t* user_ids, int* count, int kind, std::int32_t* lcms_type, std::int32_t* lcms_source,
                        char* search_folder, char* file_list) {
    (void)lcms_source;
    (void)file_list;
    if (!t || !t->b || !list || !buffer || !initial_ids || !user_ids || !count) return 0;
    if (keep_spectra == 0) {
        if (kind <= 1) {
            AppWizardOff();
            const int dims = t->b->dimension == 2 ? 2 : 1;
            const int n = select_spectra_for_table(list, buffer, kWizardMaxSpectra - 1, kDataTypeNmr, dims,
                                                   kDataAskSource | kDataFromTree | kDataFromVuvod |
                                                       kDataFromFlowProtocol | kDataFromInputFile | kDataFromProject,
                                                   "select spectra for bucket table", nullptr, "select next", nullptr,
                                                   0, 0);
            AppWizardOn();
            if (n == -2) return 0;
            // An empty or failed selection goes back a page with a count of 0; -2 returns 0
            // instead.
            if (n <= 0) {
                *count = 0;
                return kPageBack;
            }
            *count = n;
            // Fresh spectra are numbered from 1 in the order of the list, and their user id starts
            // at 0: three spectra get initial ids 1, 2, 3.
            for (int s = 0; s < n; ++s) {
                initial_ids[s] = s + 1;
                user_ids[s] = 0;
            }
            return 1;
        }
        if (kind == 2 || kind == 3) {
            // The table's spectra become the ones picked from the folders.
            const int type = kind == 3 ? kLcmsHplcCtx : (lcms_type ? *lcms_type : kLcmsCdf);
            // The old spectra are cleared first; the selection then works on the table itself, so
            // list, buffer and count are left alone.
            bucket_set_spectra(t, nullptr, nullptr, 0);
            return select_lcms_spectra(t, type, search_folder, kBucketNameSize, 0, 0) == 0 ? 1 : 0;
        }
        return 2;
    }
    if (kind >= 2) return 1;
    const int n = std::min(t->nSpectra, kWizardMaxSpectra);
    // The rows are copies because wz_take_spectra allocates the table's arrays before it reads the
    // list.
    for (int s = 0; s < n; ++s) {
        char* row = buffer + static_cast<std::size_t>(s) * kBucketNameSize;
        std::snprintf(row, kBucketNameSize, "%s", t->spectrumPaths[static_cast<std::size_t>(s)]);
        list[s] = row;
        initial_ids[s] = t->attributes ? t->attributes->values[2][static_cast<std::size_t>(s)] : s + 1;
        user_ids[s] = t->attributes ? t->attributes->values[3][static_cast<std::size_t>(s)] : 0;
    }
    list[n] = nullptr;
    *count = n;
    return 2;
}

// ------------------------------------------------------------ listers

namespace {

int wz_list(const char* folder, const char* pattern, char** list, char* buffer, int maximum, bool annotate) {
    if (!folder || !list || !buffer) return 0;
    const int limit = maximum > 0 ? std::min(maximum, kWizardMaxSpectra) : kWizardMaxSpectra;
    std::vector<std::string> found;
    scan_folders_holding_file(folder, pattern && *pattern ? pattern : "bucket_table", found);
    // A folder whose path does not fit a row is left out, not cut.
    const auto too_long = [](const std::string& path) { return path.size() >= kBucketNameSize; };
    if (const auto first = std::find_if(found.begin(), found.end(), too_long); first != found.end()) {
        file_error("folder name too long for the list", first->c_str());
        found.erase(std::remove_if(found.begin(), found.end(), too_long), found.end());
    }
    const int n = std::min<int>(limit, static_cast<int>(found.size()));
    for (int i = 0; i < n; ++i) {
        std::string label = found[static_cast<std::size_t>(i)];
        if (annotate) {
            show_progress("searching....", i + 1, n);
            label += ";";
            // Padding to 50 puts the kind labels in one column for names of up to 49 characters.
            if (label.size() < 50) label.append(50 - label.size(), ' ');
            DataLocation l;
            bucket_location_set_folder(&l, found[static_cast<std::size_t>(i)].c_str());
            std::int32_t type = 0, dimension = 0, format = 0;
            if (bucket_pars_read_kind(&l, &type, &dimension, &format, nullptr) == 0) {
                char kinds[64];
                bucket_kind_labels(kinds, type, dimension, format);
                // Kind labels and Y table count are added whole or not at all, so a long name
                // loses its notes and not its end.
                if (label.size() + std::strlen(kinds) < kBucketNameSize) {
                    label += kinds;
                    const int y = list_y_tables(&l, nullptr, nullptr, 100);
                    char text[32];
                    std::snprintf(text, sizeof text, "  %d Y tables", y);
                    if (y > 0 && label.size() + std::strlen(text) < kBucketNameSize) label += text;
                }
            }
        }
        char* row = buffer + static_cast<std::size_t>(i) * kBucketNameSize;
        std::snprintf(row, kBucketNameSize, "%s", label.c_str());
        list[i] = row;
    }
    if (annotate && n > 0) restore_message_line();
    list[n] = nullptr;
    return n;
}

}  // namespace

int bucket_table_lister(const char* folder, const char* pattern, char** list, char* buffer, int maximum) {
    return wz_list(folder, pattern, list, buffer, maximum, true);
}

int bucket_folder_lister(const char* folder, const char* pattern, char** list, char* buffer, int maximum) {
    return wz_list(folder, pattern, list, buffer, maximum, false);
}

// The candidates are appended to what is there, as labels with the ';' part, not as bare paths. An
// empty name searches for "bucket_table" through wz_list.
int bucket_table_search(const char* search_start, const char* file_name, std::vector<std::string>& candidates) {
    std::string name = file_name ? file_name : "";
    while (!name.empty() && name.front() == '/') name.erase(name.begin());
    std::vector<char> buffer;
    std::vector<char*> list;
    try {
        buffer.resize(static_cast<std::size_t>(kWizardMaxSpectra) * kBucketNameSize);
        list.resize(kWizardMaxSpectra + 1);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    const int n = bucket_table_lister(search_start ? search_start : ".", name.c_str(), list.data(), buffer.data(),
                                      kWizardMaxSpectra);
    for (int i = 0; i < n; ++i) candidates.emplace_back(list[static_cast<std::size_t>(i)]);
    return n;
}

int list_y_tables(const DataLocation* location, char** list, char* buffer, int maximum) {
    if (!location) return 0;
    if (maximum <= 0) maximum = 100;
    const std::string pattern = wz_folder_of(*location) + "/ytable.*";
    std::vector<char> names;
    std::vector<char*> found;
    try {
        // Room for twice the maximum, because a table can have a ".pars" file beside it: 100
        // tables may bring 200 names.
        names.resize(static_cast<std::size_t>(2 * maximum) * kSearchPathSize);
        found.resize(static_cast<std::size_t>(2 * maximum) + 1);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return -1;
    }
    const int n = std::max(0, search_files_to_list(pattern.c_str(), found.data(), names.data(), 2 * maximum));
    // Half, on the reckoning that a table brings a ".pars" file with it: six names count as three
    // tables.
    if (!list) return n / 2;
    int out = 0;
    for (int i = 0; i < n && out < maximum; ++i) {
        if (!found[static_cast<std::size_t>(i)] || std::strstr(found[static_cast<std::size_t>(i)], ".pars")) continue;
        if (buffer) {
            char* row = buffer + static_cast<std::size_t>(out) * kBucketNameSize;
            std::snprintf(row, kBucketNameSize, "%s", found[static_cast<std::size_t>(i)]);
            list[out] = row;
        } else {
            // Without buffer the names have no place that outlives this call, so the entries are
            // null and the number alone is of use.
            list[out] = nullptr;
        }
        ++out;
    }
    list[out] = nullptr;
    return out;
}
