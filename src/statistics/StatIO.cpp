#include "statistics/StatIO.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "buckets/bucket_wizard.h"
#include "data/checksum.h"
#include "data/io_base_2.h"
#include "data/io_title.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "platform/file_replace.h"
#include "statistics/StatModel.h"
#include "statistics/StatPca.h"
#include "statistics/StatPls.h"
#include "statistics/StatPrep.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr int kTitleLines = 10;

// The name a table is reported by.
const char* stat_table_name(const DataLocation& location) {
    return location.current_file != nullptr ? location.current_file : "";
}

// The single file of the older layout that the location names (a file
// where the folder should be), or "".
std::string stat_old_table_name(const DataLocation& location) {
    if (location.kind != 0) return "";
    const char* name = location.current_folder;
    if (name == nullptr || name[0] == '\0') return "";
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec) && is_bucket_pars_file(name) ? name : "";
}

// After the table was read: titles and prepared-spectrum names of an NMR
// table, the decomposition marked stale, the bucket scale applied.
void stat_finish_load(statObject* s, BucketTable* t) {
    const StatDisplayOptions& o = s->displayOptions;
    if (t->b->dataType == kBucketNmrType) {
        if (o.additionalInfo == 3 || o.cursorLabel == 2) stat_read_table_titles(t, o);
        if (o.showPreparedSpectrum) bucket_fix_file_names(t, 1);
    }
    s->svdDoneFlag = 0;
}

// Converts the old single-file table old_name after the user agreed and
// chose a folder, then loads the new table. 0 or -1.
int stat_upgrade_old_table(statObject* s, const std::string& old_name) {
    if (!ask_yes_no(kStatOldTableQuestion)) return -1;
    DataLocation target;
    if (select_bucket_table_location(&target, nullptr, nullptr, nullptr) == 0) return -1;
    std::string folder = target.current_file;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string data = folder + kStatTableFileName;
    str_copy_n(target.folder_name, folder, sizeof target.folder_name);
    str_copy_n(target.file_name, data, sizeof target.file_name);
    target.current_file = target.file_name;
    target.current_folder = target.folder_name;
    if (bucket_import_history(&target, old_name.c_str(), 0) != 0) {
        file_error("unable to upgrade bucket table", old_name.c_str());
        return -1;
    }
    return load_bucket_table(s, &target, 0);
}

}  // namespace

int load_bucket_table(statObject* s, DataLocation* location, int ask) {
    if (s == nullptr || location == nullptr) return -1;
    std::unique_ptr<BucketTable> t = bucket_table_new();
    if (!t) {
        msg_info("out of memory error");
        return -1;
    }
    if (ask && select_bucket_table_source(location, kStatTableFileName, nullptr) == 0) return -1;
    io_location_copy(&t->location, location);
    const std::string old_name = stat_old_table_name(t->location);
    std::error_code ec;
    const bool has_pars =
        std::filesystem::exists(std::string(stat_table_name(t->location)) + ".pars", ec) && old_name.empty();
    if (has_pars) {
        if (read_bucket_table(t.get()) != 0) {
            file_error("error reading bucket table", stat_table_name(t->location));
            return -1;
        }
        if (t->b && t->nBuckets >= 1) {
            stat_finish_load(s, t.get());
            if (s->bt) bucket_table_free(s->bt.get());
            s->bt = std::move(t);
            if (s->displayOptions.useBucketScale) {
                ViewerRoot* root = get_viewer_root();
                if (root != nullptr) stat_apply_bucket_scale(root->shell, root->state.get(), s);
            }
            return 0;
        }
    }
    t.reset();
    if (!old_name.empty()) return stat_upgrade_old_table(s, old_name);
    msg_info("Error loading bucket table");
    return -1;
}

// --- titles ---

void stat_title_label(const char* path, const StatDisplayOptions& options, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (path == nullptr || path[0] == '\0') return;
    std::vector<std::vector<char>> rows(kTitleLines, std::vector<char>(kBucketTitleSize, '\0'));
    std::vector<char*> lines;
    for (auto& r : rows) lines.push_back(r.data());
    const int n = read_title_lines(path, lines.data(), kTitleLines, static_cast<int>(kBucketTitleSize));
    if (n < 1) return;
    const int row = options.titleRow >= 1 && options.titleRow <= kTitleLines ? options.titleRow : 1;
    if (row > n) return;
    char* line = lines[static_cast<std::size_t>(row - 1)];
    str_clean_line(line);
    const char* p = line;
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; };
    for (int w = 0; w < options.wordsToSkip && *p; ++w) {
        while (*p && separator(*p)) ++p;
        while (*p && !separator(*p)) ++p;
    }
    if (options.wordsToSkip > 0)
        while (*p && separator(*p)) ++p;
    str_copy_n(out, p, size);
}

int stat_read_table_titles(BucketTable* t, const StatDisplayOptions& options) {
    if (t == nullptr) return -1;
    const auto n = static_cast<std::size_t>(std::max(t->nSpectra, 0));
    const int total = static_cast<int>(n);
    // The progress window is closed on every way out.
    struct TitleProgress {
        int n;
        ~TitleProgress() {
            if (n > 0) show_progress("reading titles", n, n);
        }
    } progress{total};
    try {
        if (t->titles.size() < n) t->titles.resize(n);
        if (t->usedTitles.size() < n) t->usedTitles.resize(n, nullptr);
        for (std::size_t k = 0; k < n; ++k) {
            show_progress("reading titles", static_cast<int>(k), total);
            if (t->titles[k]) continue;
            auto title = std::make_unique<char[]>(kBucketTitleSize);
            title[0] = '\0';
            const char* path = k < t->spectrumPaths.size() ? t->spectrumPaths[k] : nullptr;
            stat_title_label(path, options, title.get(), kBucketTitleSize);
            t->titles[k] = std::move(title);
        }
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return -1;
    }
    bucket_rebuild_used_names(t);
    return 0;
}

int stat_read_titles(statObject* s) {
    if (s == nullptr || !s->bt) return -1;
    return stat_read_table_titles(s->bt.get(), s->displayOptions);
}

// --- merging ---

namespace {

// The merged arrays of two tables, built before either table changes.
struct MergedArrays {
    std::vector<double> data, usedData;
    std::vector<char> pathBlock, shortNameBlock;
    std::vector<char*> spectrumPaths, shortNames, usedSpectrumPaths, usedShortNames, usedTitles;
    std::vector<std::unique_ptr<char[]>> titles;
    std::vector<int32_t> usedSpectrumIndex;
    std::vector<int32_t> ids[4], usedIds[4];
};

// Concatenates the first na entries of x and nb of y.
template <class T>
void stat_join(std::vector<T>& out, const std::vector<T>& x, std::size_t na, const std::vector<T>& y,
               std::size_t nb) {
    out.assign(na + nb, T{});
    std::copy_n(x.begin(), std::min(na, x.size()), out.begin());
    std::copy_n(y.begin(), std::min(nb, y.size()), out.begin() + static_cast<std::ptrdiff_t>(na));
}

// Fills m from a and b (may throw std::bad_alloc; a and b are not changed).
void stat_build_merge(MergedArrays& m, const BucketTable& a, const BucketTable& b, bool names_only) {
    const auto na = static_cast<std::size_t>(a.nSpectra), nb = static_cast<std::size_t>(b.nSpectra);
    const auto ua = static_cast<std::size_t>(a.nUsedSpectra), ub = static_cast<std::size_t>(b.nUsedSpectra);
    const std::size_t n = na + nb, used = ua + ub;
    const auto buckets = static_cast<std::size_t>(a.nBuckets);
    if (!names_only) {
        m.data.assign(buckets * (n + 1), 0.0);
        for (std::size_t c = 0; c < buckets; ++c) {
            for (std::size_t i = 1; i <= na; ++i) {
                const std::size_t at = c * (na + 1) + i;
                if (at < a.data.size()) m.data[c * (n + 1) + i] = a.data[at];
            }
            for (std::size_t i = 1; i <= nb; ++i) {
                const std::size_t at = c * (nb + 1) + i;
                if (at < b.data.size()) m.data[c * (n + 1) + na + i] = b.data[at];
            }
        }
    }
    stat_join(m.pathBlock, a.pathBlock, na * kBucketNameSize, b.pathBlock, nb * kBucketNameSize);
    stat_join(m.shortNameBlock, a.shortNameBlock, na * kBucketNameSize, b.shortNameBlock, nb * kBucketNameSize);
    m.titles.resize(n);
    m.usedSpectrumIndex.assign(used + 1, 0);
    for (std::size_t u = 1; u <= ua && u < a.usedSpectrumIndex.size(); ++u) m.usedSpectrumIndex[u] = a.usedSpectrumIndex[u];
    for (std::size_t u = 1; u <= ub && u < b.usedSpectrumIndex.size(); ++u)
        m.usedSpectrumIndex[ua + u] = b.usedSpectrumIndex[u] + a.nSpectra;
    for (int k = 0; k < 4; ++k) {
        static const std::vector<int32_t> kNone;
        const auto& x = a.attributes ? a.attributes->values[k] : kNone;
        const auto& y = b.attributes ? b.attributes->values[k] : kNone;
        stat_join(m.ids[k], x, na, y, nb);
        int32_t largest = 0;
        for (std::size_t i = 0; i < na; ++i) largest = std::max(largest, m.ids[k][i]);
        for (std::size_t i = na; i < n; ++i) m.ids[k][i] += largest;
        m.usedIds[k].assign(n, 0);
    }
    m.spectrumPaths.assign(n, nullptr);
    m.shortNames.assign(n, nullptr);
    m.usedSpectrumPaths.assign(n, nullptr);
    m.usedShortNames.assign(n, nullptr);
    m.usedTitles.assign(n, nullptr);
    if (!names_only) m.usedData.assign(buckets * (n + 1), 0.0);
}

// Moves the merged arrays into a, with the titles of both tables, and
// rebuilds the pointer lists and the working matrix.
void stat_take_merge(MergedArrays& m, BucketTable& a, BucketTable& b, bool names_only) {
    const auto na = static_cast<std::size_t>(a.nSpectra), nb = static_cast<std::size_t>(b.nSpectra);
    for (std::size_t i = 0; i < na && i < a.titles.size(); ++i) m.titles[i] = std::move(a.titles[i]);
    for (std::size_t i = 0; i < nb && i < b.titles.size(); ++i) m.titles[na + i] = std::move(b.titles[i]);
    const std::size_t n = na + nb;
    if (!names_only) a.data.swap(m.data);
    a.pathBlock.swap(m.pathBlock);
    a.shortNameBlock.swap(m.shortNameBlock);
    a.titles.swap(m.titles);
    a.usedSpectrumIndex.swap(m.usedSpectrumIndex);
    a.spectrumPaths.swap(m.spectrumPaths);
    a.shortNames.swap(m.shortNames);
    a.usedSpectrumPaths.swap(m.usedSpectrumPaths);
    a.usedShortNames.swap(m.usedShortNames);
    a.usedTitles.swap(m.usedTitles);
    if (a.attributes) {
        for (int k = 0; k < 4; ++k) {
            a.attributes->values[k].swap(m.ids[k]);
            a.attributes->usedValues[k].swap(m.usedIds[k]);
        }
    }
    a.nUsedSpectra += b.nUsedSpectra;
    a.nSpectra = static_cast<int32_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        a.spectrumPaths[k] = a.pathBlock.data() + k * kBucketNameSize;
        a.shortNames[k] = a.shortNameBlock.data() + k * kBucketNameSize;
    }
    if (!names_only) {
        a.usedData.swap(m.usedData);
        const auto buckets = static_cast<std::size_t>(a.nBuckets);
        const auto used = static_cast<std::size_t>(a.nUsedSpectra);
        for (std::size_t c = 0; c < buckets; ++c)
            for (std::size_t u = 1; u <= used; ++u) {
                const auto s = static_cast<std::size_t>(a.usedSpectrumIndex[u]);
                a.usedData[c * (used + 1) + u] = a.data[c * (n + 1) + s];
            }
    }
    bucket_rebuild_used_names(&a);
}

}  // namespace

int merge_bucket_tables(std::unique_ptr<BucketTable>* a, std::unique_ptr<BucketTable>* b, int names_only) {
    if (a == nullptr || b == nullptr || !*a || !*b) return -1;
    const auto n = static_cast<std::uint64_t>((*a)->nSpectra) + static_cast<std::uint64_t>((*b)->nSpectra);
    const auto cells = (n + 1) * static_cast<std::uint64_t>(std::max((*a)->nBuckets, 0));
    if (!bucket_alloc_fits(n * 2 * kBucketNameSize) || (!names_only && !bucket_alloc_fits(cells * sizeof(double)))) {
        msg_info("out of memory error");
        return -1;
    }
    MergedArrays m;
    try {
        stat_build_merge(m, **a, **b, names_only != 0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return -1;
    } catch (const std::length_error&) {
        msg_info("out of memory error");
        return -1;
    }
    stat_take_merge(m, **a, **b, names_only != 0);
    bucket_table_delete(b);
    return 0;
}

// --- SIMCA class-model folders ---------------------------------------------

namespace {

constexpr const char kModelImportedText[] =
    "Current bucket table was imported\nIt does not contain enough information,\n(e.g. about bucketing) to allow a "
    "later classification\nNo SIMCA model saved.";
constexpr const char kModelChecksumWarning[] =
    "Warning: the class model files do not match their checksum\n(changed after the model was stored)";
constexpr const char kModelSqlTable[] = "VIZOZUR.VEXA_PCAModels";
constexpr const char kModelSqlFileTable[] = "VIZOZUR.VEXA_PCAModelFiles";
constexpr const char kModelProgress[] = "Storing model";

// printf into the end of a string.
[[gnu::format(printf, 2, 3)]] void model_text_add(std::string* out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    char small[64];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out->append(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        out->append(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

// values[start + k * stride], k = 0 .. count - 1, each "%24.16e   ", then LF.
void model_values_line(std::string* out, const double* values, int count, std::size_t start = 1,
                       std::size_t stride = 1) {
    for (int k = 0; k < count; ++k) model_text_add(out, "%24.16e   ", values[start + static_cast<std::size_t>(k) * stride]);
    out->push_back('\n');
}

std::string model_path(const std::string& folder, const char* name) { return folder + "/" + name; }

// class_model.txt up to its checksum line.
std::string model_main_text(const statObject& s) {
    const BucketTable& t = *s.bt;
    const int p = t.nUsedBuckets, mp = s.maxPc;
    std::string out = std::string(kClassModelFirstLine) + "\n# --> do not edit this file <--\n\n";
    model_text_add(&out, "%d  %d\n", t.nBuckets, p);
    for (int j = 1; j <= p; ++j) model_text_add(&out, "%d  ", t.usedBucketIndex[static_cast<std::size_t>(j)]);
    out.push_back('\n');
    model_text_add(&out, "%24.16e\n", t.computedScale);
    model_text_add(&out, "%d  %d\n", s.nPc, mp);
    model_values_line(&out, s.criticalT2.data(), mp);
    model_values_line(&out, s.criticalDist.data(), mp);
    model_values_line(&out, s.columnMeans.data(), p);
    model_values_line(&out, s.eigenvalues.data(), mp);
    model_values_line(&out, s.explainedVariance.data(), mp);
    model_values_line(&out, s.cumExplainedVariance.data(), mp);
    return out;
}

// One line per bucket in use: its loadings, then the last line.
std::string model_loadings_text(const statObject& s) {
    const BucketTable& t = *s.bt;
    const std::size_t ld_l = static_cast<std::size_t>(t.nBuckets) + 1;
    std::string out;
    for (int j = 1; j <= t.nUsedBuckets; ++j) model_values_line(&out, s.loadings.data(), s.maxPc, static_cast<std::size_t>(j), ld_l);
    model_text_add(&out, "%f %f\n", t.minVariance, t.fixedScale);
    return out;
}

// One line per spectrum in use of a spectra x PC result matrix.
std::string model_rows_text(const statObject& s, const std::vector<double>& matrix) {
    const std::size_t ld_s = static_cast<std::size_t>(s.bt->nSpectra) + 1;
    std::string out;
    for (int i = 1; i <= s.bt->nUsedSpectra; ++i) model_values_line(&out, matrix.data(), s.maxPc, static_cast<std::size_t>(i), ld_s);
    return out;
}

std::string model_colvar_text(const statObject& s) {
    std::string out;
    model_text_add(&out, "%d\n", s.varianceScalingMode);
    for (int j = 1; j <= s.bt->nUsedBuckets; ++j) model_text_add(&out, "%24.16e\n", s.columnStdDevs[static_cast<std::size_t>(j)]);
    return out;
}

// The new files of a model folder, written into a staging folder inside it
// and put in place of the old model's files on commit(): the old model
// stays whole until then (also when the writer is killed or the disk is
// full). The folder's other files stay; the dropped names (files of an
// older model that this one does not write) go with the commit.
class ModelFolderWriter {
public:
    explicit ModelFolderWriter(std::string folder, std::vector<std::string> dropped = {})
        : folder_(std::move(folder)) {
        options_.dropped = std::move(dropped);
    }
    ModelFolderWriter(const ModelFolderWriter&) = delete;
    ModelFolderWriter& operator=(const ModelFolderWriter&) = delete;

    // Takes the folder's lock and makes the staging folder. 0, or -1 after
    // "could not open file" with the folder.
    int open() {
        if (replacement_.open(folder_, options_) == 0) return 0;
        if (replacement_.busy()) msg_info(replacement_.busy_message().c_str());
        else file_error("could not open file", folder_.c_str());
        return -1;
    }
    // Writes text as the folder's file name. 0, or -1 after "could not open
    // file" with the name (quiet: no message).
    int add(const char* name, const std::string& text, bool quiet = false) {
        // A folder in the way of the file would stop the commit: said now.
        std::error_code ec;
        if (!std::filesystem::is_directory(model_path(folder_, name), ec) &&
            replace_file_atomically(staged(name), text) == 0)
            return 0;
        if (!quiet) file_error("could not open file", model_path(folder_, name).c_str());
        return -1;
    }
    // Where a name added before is until the commit.
    std::string temp_of(const char* name) const { return staged(name); }
    // Writes a copy of the table as the folder's file name (bucket_table.txt),
    // with the history line. 0 or -1 (after a message).
    int add_table(const BucketTable& table, const char* name = kClassModelTableFile,
                  const char* history = "SIMCA model bucket table created") {
        std::unique_ptr<BucketTable> copy = bucket_table_new();
        if (!copy || bucket_table_copy(copy.get(), &table) != 0) return out_of_memory();
        DataLocation target;
        str_copy_n(target.folder_name, replacement_.staging(), sizeof target.folder_name);
        str_copy_n(target.file_name, staged(name), sizeof target.file_name);
        copy->location = target;
        const int rc = write_bucket_table_files(copy.get(), &target, 1, 1);
        bucket_table_free(copy.get());
        if (rc != 0) return -1;
        bucket_history_add(&table.location, &target, history);
        return 0;
    }
    std::string staged(const char* name) const { return model_path(replacement_.staging(), name); }
    // The staged folder takes the model folder's place. 0, or -1 after a
    // message (the old folder as it was).
    int commit() {
        if (replacement_.commit() == 0) return 0;
        file_error("could not open file", folder_.c_str());
        return -1;
    }

private:
    std::string folder_;
    FolderReplaceOptions options_;
    FolderReplacement replacement_;
};

// The SQL layer's failure text; -1.
int model_sql_failed(const std::string& error) {
    msg_info(error.c_str());
    return -1;
}

// Writes every file of the folder. 0, or -1 after a message.
int model_write_files(const statObject& s, const std::string& folder) {
    // The extras this model may not write do not stay from an older one.
    ModelFolderWriter w(folder, {kClassModelColvarFile, kClassModelConfidenceFile});
    if (w.open() != 0) return -1;
    show_progress(kModelProgress, 0, 3);
    std::string main_text = model_main_text(s);
    show_progress(kModelProgress, 1, 3);
    main_text += model_loadings_text(s);
    if (w.add(kClassModelFile, main_text) != 0) return -1;
    if (w.add(kClassModelScoresFile, model_rows_text(s, s.scores)) != 0) return -1;
    show_progress(kModelProgress, 2, 3);
    if (w.add(kClassModelT2File, model_rows_text(s, s.t2)) != 0) return -1;
    if (w.add(kClassModelDistFile, model_rows_text(s, s.distToModel)) != 0) return -1;
    show_progress(kModelProgress, 3, 3);
    std::string confidence;
    model_text_add(&confidence, "%f\n", s.confidence);
    w.add(kClassModelColvarFile, model_colvar_text(s), true);
    w.add(kClassModelConfidenceFile, confidence, true);
    if (w.add_table(*s.bt) != 0) return -1;
    // The checksum over class_model.txt and five files, as they will be named.
    const std::string table = w.staged(kClassModelTableFile);
    const std::string extras_text[] = {table, make_companion_name(table, "pars"), w.temp_of(kClassModelScoresFile),
                                       w.temp_of(kClassModelT2File), w.temp_of(kClassModelDistFile)};
    const char* extras[5];
    for (int k = 0; k < 5; ++k) extras[k] = extras_text[k].c_str();
    const std::string main = w.temp_of(kClassModelFile);
    if (checksum_line_create(main.c_str(), nullptr, nullptr, extras) != 0) {
        file_error("could not open file", model_path(folder, kClassModelFile).c_str());
        return -1;
    }
    return w.commit();
}

}  // namespace

std::string class_model_folder(const DataLocation& location) {
    std::string f = location.current_folder != nullptr ? location.current_folder : "";
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

std::vector<std::string> class_model_file_list(const DataLocation& location) {
    const std::string f = class_model_folder(location);
    const std::string table = model_path(f, kClassModelTableFile);
    return {model_path(f, kClassModelFile),    table, make_companion_name(table, "pars"),
            model_path(f, kClassModelScoresFile), model_path(f, kClassModelT2File), model_path(f, kClassModelDistFile),
            model_path(f, kBucketDescriptionFile)};
}

namespace {

// A disk location on the folder name.
void model_location_named(DataLocation* location, const char* name) {
    DataLocation given;
    str_copy_n(given.folder_name, name, sizeof given.folder_name);
    str_copy_n(given.file_name, name, sizeof given.file_name);
    given.target = 2;
    io_location_copy(location, &given);
}

}  // namespace

int class_model_choose_output(DataLocation* location, const char* name) {
    if (name != nullptr)
        model_location_named(location, name);
    else if (select_pca_model_output(location) == 0)
        return -1;
    const std::string folder = class_model_folder(*location);
    // The folder is made with the model's files (and goes again when they fail).
    return !folder.empty() && folder_can_be_made(folder) ? 0 : -1;
}

int write_simca_model(statObject* s, const char* name) {
    BucketTable* t = s ? s->bt.get() : nullptr;
    if (t != nullptr && bucket_table_is_imported(t)) {
        msg_info(kModelImportedText);
        return -1;
    }
    if (t == nullptr || s->svdDoneFlag == 0 || s->maxPc < 1) {
        msg_info("calculate model first");
        return -1;
    }
    DataLocation location;
    if (class_model_choose_output(&location, name) != 0) {
        msg_info("nothing saved");
        return -1;
    }
    const std::string folder = class_model_folder(location);
    file_history_add(folder.c_str(), "SIMCA model");
    if (model_write_files(*s, folder) != 0) return -1;
    if (location.kind == 1) {
        // The folder was the SQL entry's temporary one.
        std::string error;
        int id = 0;
        const int rc = sql_store_result_object(kModelSqlTable, location.entry_name, folder.c_str(), &id, &error);
        if (rc != 0 || sql_store_result_files(kModelSqlFileTable, folder.c_str(), id, &error) != 0) {
            io_remove_tree(folder.c_str());
            return model_sql_failed(error);
        }
        io_remove_tree(folder.c_str());
    }
    return 0;
}

int class_model_locate(DataLocation* location, const char* name) {
    if (name != nullptr)
        model_location_named(location, name);
    else if (select_pca_model_source(location, nullptr) == 0)
        return -1;
    const std::string folder = class_model_folder(*location);
    const std::string table = model_path(folder, kClassModelTableFile);
    if (location->kind == 0) {
        std::error_code ec;
        const char* missing = !std::filesystem::is_directory(folder, ec) ? "Class model folder does not exist"
                              : !std::filesystem::exists(model_path(folder, kClassModelFile), ec)
                                  ? "Error: No class model data in folder"
                              : !std::filesystem::exists(table, ec) ? "Error: No bucket table in model folder"
                                                                    : nullptr;
        if (missing != nullptr) {
            file_error(missing, folder.c_str());
            return -1;
        }
        str_copy_n(location->file_name, table, sizeof location->file_name);
    } else {
        str_copy_n(location->cache_path, table, sizeof location->cache_path);
    }
    io_location_point_refs(location);
    return 0;
}

namespace {

// Reads a line (without its LF and a trailing CR); false at the end.
bool model_read_line(std::FILE* f, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    if (c == EOF && line->empty()) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// The items of a line separated by blanks (a tab belongs to its item).
std::vector<std::string> model_items(const std::string& line) {
    std::vector<std::string> items;
    std::size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && line[k] == ' ') ++k;
        const std::size_t b = k;
        while (k < line.size() && line[k] != ' ') ++k;
        if (k > b) items.push_back(line.substr(b, k - b));
    }
    return items;
}

// Exactly count numbers on the line, each a whole item, stored at
// out[start + k * stride] (out already sized). false otherwise.
bool parse_double_list(const std::string& line, std::vector<double>* out, std::size_t start, std::size_t stride,
                       std::size_t count) {
    const std::vector<std::string> items = model_items(line);
    if (items.size() != count) return false;
    for (std::size_t k = 0; k < count; ++k) {
        char* end = nullptr;
        const double v = std::strtod(items[k].c_str(), &end);
        if (end == items[k].c_str() || *end != '\0') return false;
        (*out)[start + k * stride] = v;
    }
    return true;
}

bool parse_int_list(const std::string& line, std::vector<std::int32_t>* out, std::size_t start, std::size_t count) {
    const std::vector<std::string> items = model_items(line);
    if (items.size() != count) return false;
    for (std::size_t k = 0; k < count; ++k) {
        char* end = nullptr;
        const long v = std::strtol(items[k].c_str(), &end, 10);
        if (end == items[k].c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
        (*out)[start + k] = static_cast<std::int32_t>(v);
    }
    return true;
}

// Two whole numbers of a line into a and b.
bool parse_int_pair(const std::string& line, std::int32_t* a, std::int32_t* b) {
    std::vector<std::int32_t> v(2, 0);
    if (!parse_int_list(line, &v, 0, 2)) return false;
    *a = v[0];
    *b = v[1];
    return true;
}

// Lines 4 .. 13, the loadings and the last line of class_model.txt into
// the model; false when a line does not hold what the counts ask.
bool model_parse(std::FILE* f, ClassModel* m) {
    std::string line;
    for (int k = 0; k < 2; ++k)
        if (!model_read_line(f, &line)) return false;
    if (!model_read_line(f, &line) || !parse_int_pair(line, &m->modelBucketCount, &m->modelUsedBucketCount)) return false;
    const int p = m->modelUsedBucketCount;
    if (p < 1 || m->modelBucketCount < p) return false;
    const auto cols = static_cast<std::size_t>(p) + 1;
    m->modelBucketList.assign(cols, 0);
    if (!model_read_line(f, &line) || !parse_int_list(line, &m->modelBucketList, 1, static_cast<std::size_t>(p))) return false;
    for (int j = 1; j <= p; ++j)
        if (m->modelBucketList[static_cast<std::size_t>(j)] < 1 || m->modelBucketList[static_cast<std::size_t>(j)] > m->modelBucketCount)
            return false;
    std::vector<double> scale(1, 0.0);
    if (!model_read_line(f, &line) || !parse_double_list(line, &scale, 0, 1, 1)) return false;
    m->modelScaleFactor = scale[0];
    if (!model_read_line(f, &line) || !parse_int_pair(line, &m->modelNPc, &m->modelMaxPc)) return false;
    if (m->modelMaxPc < 1 || m->modelNPc < 1 || m->modelNPc > m->modelMaxPc) return false;
    const auto pcs = static_cast<std::size_t>(m->modelMaxPc);
    // A line of maxPc numbers must be there before anything that size is made.
    if (!model_read_line(f, &line) || model_items(line).size() != pcs) return false;
    m->modelCriticalT2.assign(pcs + 1, 0.0);
    if (!parse_double_list(line, &m->modelCriticalT2, 1, 1, pcs)) return false;
    const std::pair<std::vector<double>*, std::size_t> lines[] = {{&m->modelCriticalDist, pcs},     {&m->modelMeans, cols - 1},
                                                                  {&m->modelEigenvalues, pcs},      {&m->modelExplained, pcs},
                                                                  {&m->modelCumExplained, pcs}};
    for (const auto& [v, n] : lines) {
        v->assign(n + 1, 0.0);
        if (!model_read_line(f, &line) || !parse_double_list(line, v, 1, 1, n)) return false;
    }
    m->modelLoadings.assign(pcs * cols, 0.0);
    for (int j = 1; j <= p; ++j)
        if (!model_read_line(f, &line) || !parse_double_list(line, &m->modelLoadings, static_cast<std::size_t>(j), cols, pcs))
            return false;
    if (model_read_line(f, &line)) std::sscanf(line.c_str(), "%lf %lf", &m->modelMinVariance, &m->modelTableValue);
    return true;
}

// The column scaling of class_model_colvar.txt (mode 0, zeros without it).
void model_read_colvar(const std::string& folder, ClassModel* m) {
    m->modelScalingMode = 0;
    m->modelStdDevs.assign(static_cast<std::size_t>(m->modelUsedBucketCount) + 1, 0.0);
    std::FILE* f = std::fopen(model_path(folder, kClassModelColvarFile).c_str(), "r");
    if (f == nullptr) return;
    if (std::fscanf(f, "%d", &m->modelScalingMode) == 1)
        for (int j = 1; j <= m->modelUsedBucketCount; ++j)
            if (std::fscanf(f, "%lf", &m->modelStdDevs[static_cast<std::size_t>(j)]) != 1) break;
    std::fclose(f);
}

// The confidence of class_model_confidence_level (0.95 without it).
double model_read_confidence(const std::string& folder) {
    double c = 0.95;
    if (std::FILE* f = std::fopen(model_path(folder, kClassModelConfidenceFile).c_str(), "r")) {
        if (std::fscanf(f, "%lf", &c) != 1) c = 0.95;
        std::fclose(f);
    }
    return c;
}

// A warning when the seal of class_model.txt does not match (a file
// without a checksum line is an older one and is taken as it is).
void model_verify_checksum(const DataLocation& location) {
    const std::vector<std::string> files = class_model_file_list(location);
    const char* extras[5];
    for (int k = 0; k < 5; ++k) extras[k] = files[static_cast<std::size_t>(k) + 1].c_str();
    if (checksum_line_verify(files[0].c_str(), nullptr, nullptr, extras) == 0)
        file_error(kModelChecksumWarning, files[0].c_str());
}

}  // namespace

int read_simca_model(statObject* s, const char* name) {
    if (s == nullptr) return -1;
    s->classModel.reset();
    ClassModelPtr model(new (std::nothrow) ClassModel, class_model_delete);
    if (!model) return out_of_memory();
    DataLocation& location = model->classModelLocation;
    if (class_model_locate(&location, name) != 0) return -1;
    const std::string folder = class_model_folder(location);
    if (location.kind == 1) {
        std::string error;
        if (sql_load_result_files(kModelSqlFileTable, folder.c_str(), location.entry_key, &error) != 0)
            return model_sql_failed(error);
    }
    const std::string path = model_path(folder, kClassModelFile);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        file_error("classification model not found", path.c_str());
        return -1;
    }
    std::string first;
    bool ok = false;
    try {
        ok = model_read_line(f, &first) && first.compare(0, std::strlen(kClassModelFirstLine), kClassModelFirstLine) == 0 &&
             model_parse(f, model.get());
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return out_of_memory();
    }
    std::fclose(f);
    if (!ok) {
        msg_info(kClassModelNotAModel);
        return -1;
    }
    model_verify_checksum(location);
    model_read_colvar(folder, model.get());
    s->confidence = s->confidenceUsed = model_read_confidence(folder);
    model->joinedFlag = 0;
    s->classModel = std::move(model);
    if (name == nullptr) msg_info("class model read");
    return 0;
}

int class_model_read_spectrum_stats(const DataLocation& location, std::vector<double>* dist, std::vector<double>* t2,
                                    int count, int columns) {
    const std::string folder = class_model_folder(location);
    const std::pair<const char*, std::vector<double>*> files[] = {{kClassModelDistFile, dist}, {kClassModelT2File, t2}};
    for (const auto& [name, matrix] : files) {
        std::FILE* f = std::fopen(model_path(folder, name).c_str(), "r");
        if (f == nullptr) {
            msg_info(matrix == dist ? "can not open model distance-to-model file" : "can not open model hotelling's-T2 file");
            return -1;
        }
        const auto ld = static_cast<std::size_t>(count) + 1;
        matrix->assign(static_cast<std::size_t>(std::max(columns, 0)) * ld, 0.0);
        std::string line;
        for (int i = 1; i <= count && model_read_line(f, &line); ++i) {
            const std::vector<std::string> items = model_items(line);
            for (std::size_t k = 0; k < items.size() && k < static_cast<std::size_t>(columns); ++k)
                (*matrix)[k * ld + static_cast<std::size_t>(i)] = std::strtod(items[k].c_str(), nullptr);
        }
        std::fclose(f);
    }
    return 0;
}

// --- classification report ----------------------------------------------------

namespace {

constexpr const char kClassifySqlTable[] = "VIZOZUR.VEXA_ClassifyResults";

// The name a result location is reported by: its current name on disk,
// its entry name in SQL.
const char* report_name_of(const DataLocation& location) {
    return location.kind == 1 ? location.entry_name : location.current_file;
}

}  // namespace

std::string classification_report_text(const statObject& s, int count, const char* report_name) {
    MemoryStream m;
    std::FILE* f = m.get();
    if (f == nullptr) return "";
    write_file_header(f, "VEXA SIMCA classification", kBuildDate, report_name);
    const char* classifier = s.classModel ? s.classModel->classModelLocation.current_file : "";
    std::fprintf(f, "classification results \n");
    std::fprintf(f, "classifier name: %s \n", classifier);
    std::fprintf(f, "group 0 : in model \n");
    std::fprintf(f, "group 1 : not in confidence ellipsoid \n");
    std::fprintf(f, "group 2 : significant off model space components  \n");
    std::fprintf(f, "group 3 : not in model at all \n");
    std::fprintf(f, "\n\n");
    const BucketTable* t = s.bt.get();
    for (int i = 0; t != nullptr && i < count && i < t->nUsedSpectra; ++i) {
        int group = 0;
        double d = 0.0, t2 = 0.0;
        stat_class_group(&s, i, &group, &d, &t2);
        const char* name = static_cast<std::size_t>(i) < t->usedShortNames.size() && t->usedShortNames[static_cast<std::size_t>(i)]
                               ? t->usedShortNames[static_cast<std::size_t>(i)]
                               : "";
        std::fprintf(f, "%s\t:\t d = %6.2f \t t2  = %6.2f \t group = %d\n", name, d, t2, group);
    }
    std::fprintf(f, "\n\n");
    std::string text;
    return m.take(&text) ? text : std::string();
}

namespace {

// Writes a result report to its location's current file (the form chooses
// the location first), seals it, stores it in SQL for an SQL location and
// shows it. 0, or -1 (cancelled, not written).
int result_report_write(DataLocation* location, int (*select)(DataLocation*, int), const char* sql_table,
                        const std::function<std::string(const char*)>& text_of) {
    location->entry_key = 0;
    if (select(location, 0) == 0) return -1;
    const std::string path = location->current_file;
    const std::string text = text_of(report_name_of(*location));
    FileReplacement report;
    if (io_make_parent_dir(path.c_str()) != 0 || report.open(path) != 0 || report.write(text.data(), text.size()) != 0 ||
        checksum_line_create(report.temp_path().c_str(), nullptr, nullptr) != 0 || report.commit() != 0) {
        file_error("could not open file", path.c_str());
        return -1;
    }
    if (location->kind == 1) {
        std::string error;
        int id = 0;
        if (sql_store_result_object(sql_table, location->entry_name, path.c_str(), &id, &error) != 0)
            msg_info(error.c_str());
    }
    display_text_file(path.c_str(), -1);
    return 0;
}

// Shows a result report again: the last location when there is one with a
// current name, else the one the form chooses; missing: the message.
void result_report_show(const DataLocation* last, int (*select)(DataLocation*, int), const char* sql_table,
                        const char* missing) {
    DataLocation location;
    if (last != nullptr && last->current_file[0] != '\0')
        location = *last;
    else if (select(&location, 1) == 0)
        return;
    if (location.kind == 1) {
        std::string error;
        if (sql_load_result_object(sql_table, location.entry_name, location.current_folder, &error) != 0) {
            msg_info(error.c_str());
            return;
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(location.current_file, ec)) {
        msg_info(missing);
        return;
    }
    display_text_file(location.current_file, -1);
}

}  // namespace

int write_classification_report(statObject* s, int count) {
    if (s == nullptr || !s->classModel || !s->bt) return -1;
    return result_report_write(&s->classModel->classResultLocation, select_classify_result_location, kClassifySqlTable,
                               [&](const char* name) { return classification_report_text(*s, count, name); });
}

void show_last_classification_result(plat::Window, void* window, void*) {
    statObject* s = stat_current(static_cast<ShellRecord*>(window));
    result_report_show(s != nullptr && s->classModel ? &s->classModel->classResultLocation : nullptr,
                       select_classify_result_location, kClassifySqlTable,
                       "Results of latest classification not available");
}

// --- joining the training spectra for display ----------------------------------

namespace {

// Rows 1 .. count of a spectra x PC matrix (stride from + 1) into rows
// first + 1 .. first + count of out (stride to_ld), PCs 1 .. pcs.
void join_rows(std::vector<double>* out, int to_ld, int first, const std::vector<double>& in, int from_ld, int count,
               int pcs) {
    for (int k = 1; k <= pcs; ++k)
        for (int i = 1; i <= count; ++i) {
            const auto from = static_cast<std::size_t>((k - 1) * from_ld + i);
            if (from < in.size()) (*out)[static_cast<std::size_t>((k - 1) * to_ld + first + i)] = in[from];
        }
}

// The four id columns of a table's spectra (all spectra).
std::array<std::vector<std::int32_t>, 4> join_ids(const BucketTable& t) {
    std::array<std::vector<std::int32_t>, 4> ids;
    for (int k = 0; k < 4; ++k) {
        ids[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(t.nSpectra), 0);
        if (t.attributes)
            std::copy_n(t.attributes->values[k].begin(),
                        std::min(t.attributes->values[k].size(), ids[static_cast<std::size_t>(k)].size()),
                        ids[static_cast<std::size_t>(k)].begin());
    }
    return ids;
}

// The id columns of a joined table: a's spectra classify id 1, the other
// columns as they were; b's behind them, its ids of columns 2 and 3 raised
// past the largest of a's.
void join_set_ids(BucketTable* t, const std::array<std::vector<std::int32_t>, 4>& ids_a,
                  const std::array<std::vector<std::int32_t>, 4>& ids_b) {
    if (!t->attributes) return;
    const std::size_t na = ids_a[0].size(), n = na + ids_b[0].size();
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& x = ids_a[k];
        const auto& y = ids_b[k];
        const std::int32_t raise = k >= 2 && !x.empty() ? *std::max_element(x.begin(), x.end()) + 1 : 0;
        auto& v = t->attributes->values[k];
        v.assign(n, 0);
        for (std::size_t i = 0; i < na; ++i) v[i] = k == 0 ? 1 : x[i];
        for (std::size_t i = 0; i < y.size(); ++i) v[na + i] = y[i] + raise;
        t->attributes->usedValues[k].assign(n, 0);
    }
}

}  // namespace

int stat_join_spectra(statObject* a, statObject* b) {
    if (a == nullptr || b == nullptr || !a->bt || !b->bt) return -1;
    BucketTable& ta = *a->bt;
    const int na = ta.nSpectra, nb = b->bt->nSpectra, n = na + nb, mp = a->maxPc, p = ta.nUsedBuckets;
    const int lda = na + 1, ldb = nb + 1, ld = n + 1;
    std::vector<double> scores, t2, dist, t2_at, work;
    try {
        const auto cells = static_cast<std::size_t>(std::max(mp, 0)) * static_cast<std::size_t>(ld);
        scores.assign(cells, 0.0);
        t2.assign(cells, 0.0);
        dist.assign(cells, 0.0);
        t2_at.assign(static_cast<std::size_t>(ld), 0.0);
        work.assign(static_cast<std::size_t>(std::max(p, 0)) * static_cast<std::size_t>(ld), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    join_rows(&scores, ld, 0, a->scores, lda, na, mp);
    join_rows(&scores, ld, na, b->scores, ldb, nb, mp);
    join_rows(&t2, ld, 0, a->t2, lda, na, mp);
    join_rows(&t2, ld, na, b->t2, ldb, nb, mp);
    join_rows(&dist, ld, 0, a->distToModel, lda, na, mp);
    join_rows(&dist, ld, na, b->distToModel, ldb, nb, mp);
    join_rows(&work, ld, 0, ta.usedData, ta.nUsedSpectra + 1, ta.nUsedSpectra, p);
    // b's working rows from its raw matrix at a's buckets in use.
    for (int j = 1; j <= p; ++j) {
        const int bucket = ta.usedBucketIndex[static_cast<std::size_t>(j)];
        for (int i = 1; i <= nb && bucket >= 1 && bucket <= b->bt->nBuckets; ++i)
            work[static_cast<std::size_t>((j - 1) * ld + na + i)] = b->bt->data[static_cast<std::size_t>((bucket - 1) * ldb + i)];
    }
    const auto ids_a = join_ids(ta), ids_b = join_ids(*b->bt);
    std::unique_ptr<BucketTable> tb = std::move(b->bt);
    if (merge_bucket_tables(&a->bt, &tb, 0) != 0) {
        b->bt = std::move(tb);
        return -1;
    }
    BucketTable& t = *a->bt;
    join_set_ids(&t, ids_a, ids_b);
    t.nUsedSpectra = n;
    t.usedSpectrumIndex.assign(static_cast<std::size_t>(ld), 0);
    for (int i = 1; i <= n; ++i) t.usedSpectrumIndex[static_cast<std::size_t>(i)] = i;
    bucket_rebuild_used_names(&t);
    t.usedData.swap(work);
    for (int i = 1; i <= n && a->nPc >= 1 && a->nPc <= mp && nb > 0; ++i)
        t2_at[static_cast<std::size_t>(i)] = t2[static_cast<std::size_t>((a->nPc - 1) * ld + i)] / nb;
    a->scores.swap(scores);
    a->t2.swap(t2);
    a->distToModel.swap(dist);
    a->t2AtNpc.swap(t2_at);
    stat_read_titles(a);
    if (a->classModel) a->classModel->joinedFlag = 1;
    return 0;
}

void class_model_join_spectra(statObject* s) {
    if (s == nullptr || !s->bt || !s->classModel) return;
    std::unique_ptr<statObject> model = stat_object_new();
    if (!model) {
        out_of_memory();
        return;
    }
    model->displayOptions = s->displayOptions;
    DataLocation location = s->classModel->classModelLocation;
    if (load_bucket_table(model.get(), &location, 0) != 0) return;
    BucketTable& t = *model->bt;
    const int mode = s->varianceScalingMode;
    if (mode == 1 || mode == 2) {
        columns_scale_std(t.data.data(), nullptr, t.nSpectra, t.nBuckets, mode);
        if (t.b) t.b->columnScaling = mode;
    }
    const int m = t.nSpectra;
    model->maxPc = s->maxPc;
    model->nPc = s->nPc;
    try {
        model->scores.assign(static_cast<std::size_t>(std::max(s->maxPc, 0)) * static_cast<std::size_t>(m + 1), 0.0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return;
    }
    const std::string scores = model_path(class_model_folder(location), kClassModelScoresFile);
    std::FILE* f = std::fopen(scores.c_str(), "r");
    if (f == nullptr) {
        file_error("can not open class model scores file", scores.c_str());
        return;
    }
    std::string line;
    for (int i = 1; i <= m && model_read_line(f, &line); ++i) {
        const std::vector<std::string> items = model_items(line);
        for (std::size_t k = 0; k < items.size() && k < static_cast<std::size_t>(s->maxPc); ++k)
            model->scores[k * static_cast<std::size_t>(m + 1) + static_cast<std::size_t>(i)] = std::strtod(items[k].c_str(), nullptr);
    }
    std::fclose(f);
    if (class_model_read_spectrum_stats(location, &model->distToModel, &model->t2, m, s->maxPc) != 0) return;
    if (stat_join_spectra(s, model.get()) != 0) msg_info("cannot merge data: out of memory error");
}

// --- PLS model folders -------------------------------------------------------

namespace {

constexpr const char kPlsTableFile[] = "bucket_table.txt";
constexpr const char kPlsYTableFile[] = "ytable.model";
constexpr const char kPlsRmsecFile[] = "rmsec";
constexpr const char kPlsRmsepFile[] = "rmsep";
constexpr const char kPlsFlistFile[] = "rmsep_flist";
constexpr const char kPlsRmsepYFile[] = "rmsep_y";
constexpr const char kPlsImportedText[] =
    "Current bucket table was imported\nIt does not contain enough information,\n(e.g. about bucketing) to allow a "
    "later PLS prediction\nNo PLS model saved.";
constexpr const char kPlsRmsepQuestion[] =
    "Do you want to calculate RMSEP (Root Mean Square Error of Prediction)?\n(This is needed to calculate prediction "
    "errors)";

// Text of a matrix file; value(i, j) gives element (i, j) as a string.
template <class F>
std::string pls_io_matrix_text(int rows, int cols, F value) {
    std::string out;
    model_text_add(&out, "%d", rows);
    model_text_add(&out, "    %d\n", cols);
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) value(&out, i, j);
        out.push_back('\n');
    }
    return out;
}

std::size_t pls_io_at(int i, int j, int rows) {
    return static_cast<std::size_t>(j - 1) * (static_cast<std::size_t>(rows) + 1) + static_cast<std::size_t>(i);
}

std::string pls_io_double_matrix(const double* data, int rows, int cols) {
    return pls_io_matrix_text(rows, cols, [&](std::string* out, int i, int j) {
        model_text_add(out, "%24.16e   ", data[pls_io_at(i, j, rows)]);
    });
}

std::string pls_io_int_matrix(const std::int32_t* data, int rows, int cols) {
    return pls_io_matrix_text(rows, cols, [&](std::string* out, int i, int j) {
        model_text_add(out, "%24d   ", data[pls_io_at(i, j, rows)]);
    });
}

std::string pls_io_vector(const double* data, int first, int count) {
    std::string out;
    model_text_add(&out, "%d", first);
    model_text_add(&out, "    %d\n", count);
    for (int k = 0; k < count; ++k) model_text_add(&out, "%24.16e   ", data[first + k]);
    out.push_back('\n');
    return out;
}

std::string pls_io_params(const PlsModel& m) {
    std::string out;
    for (int v : {m.spectrumCount, m.xColumnCount, m.yColumnCount, m.componentCount, m.selectedComponents})
        model_text_add(&out, "%24d   \n", v);
    model_text_add(&out, "%24.16e\n", m.ssX);
    model_text_add(&out, "%24.16e\n", m.ssY);
    model_text_add(&out, "%24d   \n", m.centre);
    model_text_add(&out, "%24d   \n", m.unitVariance);
    model_text_add(&out, "%24.16e\n", m.xScale);
    model_text_add(&out, "%24.16e\n", m.yScale);
    return out;
}

// Writes text through a temp file and rename. 1, or 0.
int pls_io_write_file(const char* name, const std::string& text) {
    FileReplacement r;
    if (r.open(name) != 0 || r.write(text.data(), text.size()) != 0 || r.commit() != 0) return 0;
    return 1;
}

// The whole text of a file; false when it cannot be opened.
bool pls_io_read_text(const char* name, std::string* text) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    char chunk[8192];
    text->clear();
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text->append(chunk, got);
    std::fclose(f);
    return true;
}

// A number file's header "a    b" and its values, in the C locale.
struct PlsNumberFile {
    long a = 0, b = 0;
    std::vector<double> values;
};
bool pls_io_parse(const char* name, PlsNumberFile* out) {
    std::string text;
    if (!pls_io_read_text(name, &text)) return false;
    const char* p = text.c_str();
    char* end = nullptr;
    out->a = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    out->b = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (*p == '\0') break;
        const double v = std::strtod(p, &end);
        if (end == p) return false;
        out->values.push_back(v);
        p = end;
    }
    return true;
}

// Little-endian doubles, written and read explicitly.
std::string pls_io_le_doubles(const double* data, std::size_t count) {
    std::string out(count * 8, '\0');
    for (std::size_t k = 0; k < count; ++k) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, data + k, sizeof bits);
        for (int b = 0; b < 8; ++b) out[k * 8 + static_cast<std::size_t>(b)] = static_cast<char>((bits >> (8 * b)) & 0xff);
    }
    return out;
}
void pls_io_from_le(const std::string& bytes, std::vector<double>* out) {
    out->assign(bytes.size() / 8, 0.0);
    for (std::size_t k = 0; k < out->size(); ++k) {
        std::uint64_t bits = 0;
        for (int b = 7; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(bytes[k * 8 + static_cast<std::size_t>(b)]);
        std::memcpy(out->data() + k, &bits, sizeof bits);
    }
}

}  // namespace

int matrix_file_write(const char* name, const double* data, int rows, int cols) {
    return pls_io_write_file(name, pls_io_double_matrix(data, rows, cols));
}

int int_matrix_file_write(const char* name, const std::int32_t* data, int rows, int cols) {
    return pls_io_write_file(name, pls_io_int_matrix(data, rows, cols));
}

int vector_file_write(const char* name, const double* data, int first, int count) {
    return pls_io_write_file(name, pls_io_vector(data, first, count));
}

int matrix_file_read(const char* name, std::vector<double>* out, int rows, int cols) {
    PlsNumberFile f;
    if (!pls_io_parse(name, &f) || f.a != rows || f.b != cols ||
        f.values.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols))
        return 0;
    try {
        out->assign((static_cast<std::size_t>(rows) + 1) * static_cast<std::size_t>(cols), 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            (*out)[pls_io_at(i, j, rows)] = f.values[static_cast<std::size_t>(i - 1) * cols + static_cast<std::size_t>(j - 1)];
    return 1;
}

int int_matrix_file_read(const char* name, std::vector<std::int32_t>* out, int rows, int cols) {
    std::vector<double> values;
    if (matrix_file_read(name, &values, rows, cols) != 1) return 0;
    out->assign(values.size(), 0);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double v = values[k];
        if (v != std::floor(v) || v < INT32_MIN || v > INT32_MAX) return 0;
        (*out)[k] = static_cast<std::int32_t>(v);
    }
    return 1;
}

int vector_file_read(const char* name, std::vector<double>* out, int first, int count) {
    PlsNumberFile f;
    if (!pls_io_parse(name, &f) || f.a != first || f.b != count || f.values.size() != static_cast<std::size_t>(count))
        return 0;
    out->assign(static_cast<std::size_t>(first + count), 0.0);
    std::copy(f.values.begin(), f.values.end(), out->begin() + first);
    return 1;
}

int pls_params_write(const char* name, const PlsModel& model) { return pls_io_write_file(name, pls_io_params(model)); }

int pls_params_read(const char* name, PlsModel* m) {
    std::FILE* f = std::fopen(name, "r");
    if (!f) return 0;
    int ints[5] = {};
    double ss[2] = {};
    int flags[2] = {};
    double scales[2] = {};
    const bool ok = std::fscanf(f, "%d %d %d %d %d ", &ints[0], &ints[1], &ints[2], &ints[3], &ints[4]) == 5 &&
                    std::fscanf(f, "%lf %lf", &ss[0], &ss[1]) == 2 && std::fscanf(f, "%d %d ", &flags[0], &flags[1]) == 2 &&
                    std::fscanf(f, "%lf %lf", &scales[0], &scales[1]) == 2;
    std::fclose(f);
    // Counts must be sane before they size any array.
    if (!ok || ints[0] < 1 || ints[1] < 1 || ints[2] < 1 || ints[3] < 1 || ints[4] < 1 || ints[4] > ints[3] ||
        ints[0] > (1 << 20) || ints[1] > (1 << 24) || ints[2] > (1 << 16) || ints[3] > std::min(ints[0], ints[1]))
        return 0;
    m->spectrumCount = ints[0];
    m->xColumnCount = ints[1];
    m->yColumnCount = ints[2];
    m->componentCount = ints[3];
    m->selectedComponents = ints[4];
    m->ssX = ss[0];
    m->ssY = ss[1];
    m->centre = flags[0];
    m->unitVariance = flags[1];
    m->xScale = scales[0];
    m->yScale = scales[1];
    return 1;
}

std::vector<std::string> pls_model_file_names(DataLocation* location) {
    const std::string folder = class_model_folder(*location);
    std::vector<std::string> names;
    for (int k = 0; k < kPlsModelFileCount; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "pls%02d", k);
        names.push_back(model_path(folder, name));
    }
    str_copy_n(location->file_name, model_path(folder, kPlsTableFile), sizeof location->file_name);
    io_location_point_refs(location);
    return names;
}

namespace {

// The files pls00 .. pls24 of a model as texts, in order.
std::vector<std::string> pls_io_model_texts(const PlsModel& m, const BucketTable& x, const BucketTable& y) {
    const int n = m.spectrumCount, p = m.xColumnCount, q = m.yColumnCount, a = m.componentCount;
    std::vector<std::string> t;
    t.push_back(pls_io_params(m));
    t.push_back(pls_io_int_matrix(x.usedBucketIndex.data(), p, 1));
    t.push_back(pls_io_int_matrix(y.usedBucketIndex.data(), q, 1));
    t.push_back(pls_io_double_matrix(m.yFitted.data(), n, q));
    for (const auto* v : {&m.xMean, &m.yMean, &m.xStdDev, &m.yStdDev})
        t.push_back(pls_io_double_matrix(v->data(), v == &m.xMean || v == &m.xStdDev ? p : q, 1));
    for (const auto* v : {&m.xResidualFraction, &m.yResidualFraction, &m.tStdDev, &m.uStdDev})
        t.push_back(pls_io_double_matrix(v->data(), a, 1));
    for (const auto* v : {&m.xResidualNorm, &m.yResidualNorm, &m.tDistance, &m.uDistance})
        t.push_back(pls_io_double_matrix(v->data(), n, a));
    t.push_back(pls_io_double_matrix(m.xResidual.data(), n, p));
    t.push_back(pls_io_double_matrix(m.yResidual.data(), n, q));
    t.push_back(pls_io_double_matrix(m.xScores.data(), n, a));
    t.push_back(pls_io_double_matrix(m.yScores.data(), n, a));
    t.push_back(pls_io_double_matrix(m.yWeights.data(), q, a));
    t.push_back(pls_io_double_matrix(m.xWeights.data(), p, a));
    t.push_back(pls_io_double_matrix(m.xLoadings.data(), p, a));
    t.push_back(pls_io_double_matrix(m.yLoadings.data(), q, a));
    t.push_back(pls_io_double_matrix(m.coefficients.data(), p, q));
    return t;
}

// The arrays pls03 .. pls24 are read into, with their sizes.
struct PlsIoArray {
    std::vector<double>* data;
    int rows, cols;
};
std::vector<PlsIoArray> pls_io_arrays(PlsModel* m) {
    const int n = m->spectrumCount, p = m->xColumnCount, q = m->yColumnCount, a = m->componentCount;
    return {{&m->yFitted, n, q},           {&m->xMean, p, 1},          {&m->yMean, q, 1},
            {&m->xStdDev, p, 1},           {&m->yStdDev, q, 1},        {&m->xResidualFraction, a, 1},
            {&m->yResidualFraction, a, 1}, {&m->tStdDev, a, 1},        {&m->uStdDev, a, 1},
            {&m->xResidualNorm, n, a},     {&m->yResidualNorm, n, a},  {&m->tDistance, n, a},
            {&m->uDistance, n, a},         {&m->xResidual, n, p},      {&m->yResidual, n, q},
            {&m->xScores, n, a},           {&m->yScores, n, a},        {&m->yWeights, q, a},
            {&m->xWeights, p, a},          {&m->xLoadings, p, a},      {&m->yLoadings, q, a},
            {&m->coefficients, p, q}};
}

// Frees the object's model after a failed load; 0.
int pls_io_load_failed(statObject* s, const char* text, const std::string& name) {
    if (text != nullptr) file_error(text, name.c_str());
    s->plsModel.reset();
    return 0;
}

}  // namespace

int write_pls_model(statObject* s, const char* name) {
    if (!s || !s->plsModel || !s->bt || !s->yTable) return -1;
    if (bucket_table_is_imported(s->bt.get())) {
        msg_info(kPlsImportedText);
        return -1;
    }
    PlsModel& m = *s->plsModel;
    DataLocation location;
    if (name != nullptr)
        model_location_named(&location, name);
    else if (select_pls_model_output(&location) == 0) {
        msg_info("nothing saved");
        return -1;
    }
    const std::string folder = class_model_folder(location);
    // The folder is made with the model's files (and goes again when they fail).
    if (folder.empty() || !folder_can_be_made(folder)) {
        msg_info("nothing saved");
        return -1;
    }
    const std::vector<std::string> names = pls_model_file_names(&location);
    {
        // The new model replaces the model's files; the folder's other files
        // stay, the test set of an older model goes.
        ModelFolderWriter w(folder, {"rmsep", "rmsep_flist", "rmsep_y"});
        if (w.open() != 0) return -1;
        // Both tables write the folder's bucket description: the bucket
        // table's goes last so that it is the one kept.
        if (w.add_table(*s->yTable, kPlsYTableFile, "PLS model Y table created") != 0 ||
            w.add_table(*s->bt, kPlsTableFile, "PLS model bucket table created") != 0)
            return -1;
        const std::vector<std::string> texts = pls_io_model_texts(m, *s->bt, *s->yTable);
        for (int k = 0; k < kPlsModelFileCount; ++k) {
            const std::string file = names[static_cast<std::size_t>(k)].substr(folder.size() + 1);
            if (w.add(file.c_str(), texts[static_cast<std::size_t>(k)]) != 0) return -1;
        }
        if (w.commit() != 0) return -1;
    }
    m.rmsepPresent = 0;
    if (stat_batch_mode() == 0 && ask_yes_no(kPlsRmsepQuestion) == 1) pls_compute_rmsep(s, location);
    const std::string rmsec = model_path(folder, kPlsRmsecFile);
    if (vector_file_write(rmsec.c_str(), m.rmsec.data(), 1, m.yColumnCount) != 1) {
        file_error("could not open file", rmsec.c_str());
        return -1;
    }
    if (m.rmsepPresent == 1) {
        const std::string rmsep = model_path(folder, kPlsRmsepFile);
        std::vector<double> row(static_cast<std::size_t>(m.yColumnCount) * 2, 0.0);
        for (int c = 1; c <= m.yColumnCount; ++c) row[pls_io_at(1, c, 1)] = m.rmsep[static_cast<std::size_t>(c)];
        if (matrix_file_write(rmsep.c_str(), row.data(), 1, m.yColumnCount) != 1) {
            file_error("could not open file", rmsep.c_str());
            return -1;
        }
    }
    m.modelLocation = location;
    return 0;
}

int read_pls_model(statObject* s, const char* name) {
    if (!s) return 0;
    s->plsModel.reset();
    if (!pls_model_new(s)) {
        msg_info("out of memory error");
        return 0;
    }
    PlsModel& m = *s->plsModel;
    DataLocation location;
    if (name != nullptr)
        model_location_named(&location, name);
    else if (select_pls_model_source(&location, nullptr) == 0)
        return pls_io_load_failed(s, nullptr, "");
    const std::string folder = class_model_folder(location);
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return pls_io_load_failed(s, "class model folder does not exists", folder);
    const std::vector<std::string> names = pls_model_file_names(&location);
    m.modelLocation = location;
    const char* damaged = "PLS model file missing or damaged";
    if (pls_params_read(names[0].c_str(), &m) != 1) return pls_io_load_failed(s, damaged, names[0]);
    if (int_matrix_file_read(names[1].c_str(), &m.usedBucketList, m.xColumnCount, 1) != 1)
        return pls_io_load_failed(s, damaged, names[1]);
    if (int_matrix_file_read(names[2].c_str(), &m.yUsedColumnList, m.yColumnCount, 1) != 1)
        return pls_io_load_failed(s, damaged, names[2]);
    const std::vector<PlsIoArray> arrays = pls_io_arrays(&m);
    for (std::size_t k = 0; k < arrays.size(); ++k)
        if (matrix_file_read(names[k + 3].c_str(), arrays[k].data, arrays[k].rows, arrays[k].cols) != 1)
            return pls_io_load_failed(s, damaged, names[k + 3]);
    // The engine's work arrays of the stored sizes.
    try {
        m.rmsec.assign(static_cast<std::size_t>(m.yColumnCount) + 1, 0.0);
        m.rmsep.assign(static_cast<std::size_t>(m.yColumnCount) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return pls_io_load_failed(s, "out of memory error", "");
    }
    std::vector<double> values;
    if (matrix_file_read(model_path(folder, kPlsRmsepFile).c_str(), &values, 1, m.yColumnCount) == 1) {
        for (int c = 1; c <= m.yColumnCount; ++c) m.rmsep[static_cast<std::size_t>(c)] = values[pls_io_at(1, c, 1)];
        m.rmsepPresent = 1;
    }
    if (vector_file_read(model_path(folder, kPlsRmsecFile).c_str(), &values, 1, m.yColumnCount) == 1) m.rmsec = values;
    const std::string table = model_path(folder, kPlsTableFile);
    if (!std::filesystem::exists(table, ec)) return pls_io_load_failed(s, "no PLS model bucket table in folder", folder);
    DataLocation table_location = location;
    if (load_bucket_table(s, &table_location, 0) != 0) return pls_io_load_failed(s, nullptr, "");
    // The stored list of buckets in use (pls01) stays: the table's own list
    // may still hold the columns the preparation dropped.
    return 1;
}

std::size_t pls_rmsep_buffer_size(int tests, int q) {
    return static_cast<std::size_t>(std::max(q, 0)) * (static_cast<std::size_t>(std::max(tests, 0)) + 1) + 1;
}

bool pls_rmsep_prefill_matches(int stored_tests, int stored_q, std::int64_t file_bytes, int tests, int q) {
    return stored_tests == tests && stored_q == q &&
           file_bytes == static_cast<std::int64_t>(pls_rmsep_buffer_size(tests, q) * sizeof(double));
}

namespace {

// The test spectra of the RMSEP step (full names), chosen by the user.
std::vector<std::string> pls_io_select_tests(int dimension) {
    constexpr int kMaxTests = 6144;
    std::vector<char> buffer(static_cast<std::size_t>(kMaxTests + 1) * 192, '\0');
    std::vector<char*> list(static_cast<std::size_t>(kMaxTests + 1), nullptr);
    const int n = general_data_select(list.data(), buffer.data(), kMaxTests, kDataTypeNmr, dimension == 2 ? 2 : 1,
                                      kDataAskSource | kDataFromTree | kDataFromVuvod | kDataFromProject,
                                      "select test set", nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < n && list[static_cast<std::size_t>(i)] != nullptr; ++i) names.emplace_back(list[static_cast<std::size_t>(i)]);
    return names;
}

// The last entered values when they fit the buffer (else it stays zeroed).
void pls_io_prefill(std::vector<double>* buffer, int tests, int q) {
    char path[1024] = {}, line[64] = {};
    int st = 0, sq = 0;
    if (session_file_path(path, sizeof path, kRmsepValuesFile) != 0) return;
    if (settings_load(kRmsepDimensionKey, "%s", std::span<char>(line)) != 0 || std::sscanf(line, "%d %d", &st, &sq) != 2)
        return;
    if (!pls_rmsep_prefill_matches(st, sq, file_size(path), tests, q)) return;
    std::string bytes;
    if (!pls_io_read_text(path, &bytes) || bytes.size() != buffer->size() * sizeof(double)) return;
    pls_io_from_le(bytes, buffer);
}

}  // namespace

int pls_compute_rmsep(statObject* s, const DataLocation& location) {
    if (!s || !s->plsModel || !s->yTable) return -1;
    std::int32_t data_type = 0, dimension = 0, format = 0, source = 0;
    DataLocation table = location;
    if (bucket_pars_read_kind(&table, &data_type, &dimension, &format, &source) != 0) return -1;
    const std::vector<std::string> tests = pls_io_select_tests(dimension);
    const int nt = static_cast<int>(tests.size());
    if (nt < 1) return -1;
    std::vector<std::string> shorts(tests.size());
    std::vector<const char*> labels;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        char name[256] = {};
        if (spectrum_short_name(tests[i].c_str(), name) != 0) str_copy_n(name, tests[i], sizeof name);
        shorts[i] = name;
        labels.push_back(shorts[i].c_str());
    }
    const int q = s->yTable->nBuckets;
    std::vector<double> y;
    try {
        y.assign(pls_rmsep_buffer_size(nt, q), 0.0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return -1;
    }
    pls_io_prefill(&y, nt, q);
    if (edit_y_table(labels.data(), y.data(), nt, q) == 0) return -1;
    char path[1024] = {};
    if (session_file_path(path, sizeof path, kRmsepValuesFile) == 0) pls_io_write_file(path, pls_io_le_doubles(y.data(), y.size()));
    settings_save(kRmsepDimensionKey, "%d %d", nt, q);
    // The test spectra predicted with the stored model.
    std::unique_ptr<statObject> temp = stat_object_new();
    if (!temp) {
        msg_info("out of memory error");
        return -1;
    }
    std::vector<const char*> list;
    for (const std::string& t : tests) list.push_back(t.c_str());
    const std::string folder = class_model_folder(location);
    if (pls_predict_stored_model(temp.get(), folder.c_str(), list.data(), nt) != 0) return -1;
    const PlsModel& g = *temp->plsModel;
    PlsModel& m = *s->plsModel;
    const int n = g.spectrumCount, predicted = std::min(g.testCount, nt);
    for (int c = 1; c <= m.yColumnCount; ++c) {
        const int column = c < static_cast<int>(m.yUsedColumnList.size()) && m.yUsedColumnList[static_cast<std::size_t>(c)] > 0
                               ? m.yUsedColumnList[static_cast<std::size_t>(c)]
                               : c;
        double sum = 0.0;
        for (int i = 1; i <= predicted; ++i) {
            const double d = y[pls_io_at(i, column, nt)] - g.yScale * g.yFitted[pls_io_at(g.trainingCount + i, c, n)];
            sum += d * d;
        }
        m.rmsep[static_cast<std::size_t>(c)] = predicted > 0 ? std::sqrt(sum / predicted) : 0.0;
    }
    m.rmsepPresent = 1;
    std::string flist;
    for (const std::string& t : tests) flist += t + "\n";
    const std::string f1 = model_path(folder, kPlsFlistFile), f2 = model_path(folder, kPlsRmsepYFile);
    if (pls_io_write_file(f1.c_str(), flist) != 1 || pls_io_write_file(f2.c_str(), pls_io_le_doubles(y.data(), y.size())) != 1)
        return -1;
    return 0;
}

int pls_read_rmsep_inputs(const DataLocation& location, std::vector<std::string>* names, int* count,
                          std::vector<double>* values) {
    const std::string folder = class_model_folder(location);
    std::FILE* f = std::fopen(model_path(folder, kPlsFlistFile).c_str(), "r");
    if (!f) return -1;
    names->clear();
    std::string line;
    while (model_read_line(f, &line))
        if (!line.empty()) names->push_back(line.substr(0, 192));
    std::fclose(f);
    *count = static_cast<int>(names->size());
    std::string bytes;
    if (!pls_io_read_text(model_path(folder, kPlsRmsepYFile).c_str(), &bytes)) {
        values->clear();
        return -1;
    }
    pls_io_from_le(bytes, values);
    return 0;
}

// --- prediction report ------------------------------------------------------

namespace {

constexpr const char kPredictionSqlTable[] = "VIZOZUR.VEXA_PredictionResults";

// "<title>: " and "\t%10.6f" for y columns 1 .. q of a 1-based vector.
void prediction_report_values(std::FILE* f, const char* title, const std::vector<double>& v, int q) {
    std::fprintf(f, "%s", title);
    for (int c = 1; c <= q; ++c)
        std::fprintf(f, "\t%10.6f", static_cast<std::size_t>(c) < v.size() ? v[static_cast<std::size_t>(c)] : 0.0);
    std::fprintf(f, "\n");
}

// The RMSEP test set of the model folder: names padded to the longest
// name + 2, then the entered y values.
void prediction_report_test_set(std::FILE* f, const PlsModel& m) {
    std::vector<std::string> names;
    std::vector<double> values;
    int count = 0;
    if (pls_read_rmsep_inputs(m.modelLocation, &names, &count, &values) != 0) return;
    std::size_t width = 0;
    for (const std::string& name : names) width = std::max(width, name.size());
    const int field = static_cast<int>(width) + 2;
    std::fprintf(f, "\n\nFiles and parameter used for RMSEP calculation\n");
    for (int j = 1; j <= count; ++j) {
        std::fprintf(f, "%-*s\t", field, names[static_cast<std::size_t>(j - 1)].c_str());
        for (int c = 1; c <= m.yColumnCount; ++c) {
            const std::size_t at = pls_io_at(j, c, count);
            std::fprintf(f, "\t%10.6f", at < values.size() ? values[at] : 0.0);
        }
        std::fprintf(f, "\n");
    }
}

}  // namespace

std::string prediction_report_text(const statObject& s, const char* report_name) {
    MemoryStream stream;
    std::FILE* f = stream.get();
    if (f == nullptr || !s.plsModel) return "";
    const PlsModel& m = *s.plsModel;
    const int q = m.yColumnCount, n = m.spectrumCount;
    write_file_header(f, "VEXA PLS prediction", kBuildDate, report_name);
    std::fprintf(f, "prediction results\n");
    std::fprintf(f, "predictor name:  %s\n", m.modelLocation.current_file);
    if (!m.rmsec.empty()) prediction_report_values(f, "predictor RMSEC: ", m.rmsec, q);
    if (m.rmsepPresent == 1 && !m.rmsep.empty()) prediction_report_values(f, "predictor RMSEP: ", m.rmsep, q);
    std::fprintf(f, "\n");
    const BucketTable* t = s.bt.get();
    for (int i = 1; i <= m.testCount; ++i) {
        const std::size_t row = static_cast<std::size_t>(m.trainingCount + i - 1);
        const char* name = t != nullptr && row < t->usedShortNames.size() && t->usedShortNames[row] ? t->usedShortNames[row] : "";
        std::fprintf(f, "%-32s\t:", name);
        for (int c = 1; c <= q; ++c) {
            const std::size_t at = pls_io_at(m.trainingCount + i, c, n);
            std::fprintf(f, " \t%10.6f ", (at < m.yFitted.size() ? m.yFitted[at] : 0.0) * m.yScale);
        }
        std::fprintf(f, "\n");
    }
    if (m.rmsepPresent == 1) prediction_report_test_set(f, m);
    std::string text;
    return stream.take(&text) ? text : std::string();
}

int write_prediction_report(statObject* s) {
    if (s == nullptr || !s->plsModel) return -1;
    return result_report_write(&s->plsModel->resultLocation, select_prediction_result_location, kPredictionSqlTable,
                               [&](const char* name) { return prediction_report_text(*s, name); });
}

void show_last_prediction_result(plat::Window, void* window, void*) {
    statObject* s = stat_current(static_cast<ShellRecord*>(window));
    result_report_show(s != nullptr && s->plsModel ? &s->plsModel->resultLocation : nullptr,
                       select_prediction_result_location, kPredictionSqlTable,
                       "Results of latest prediction not available");
}

// --- Y tables ----------------------------------------------------------------

bool y_table_version_valid(const char* version) {
    if (version == nullptr) return false;
    const std::size_t n = std::strlen(version);
    if (n < 1 || n > 64 || std::strcmp(version, ".") == 0 || std::strcmp(version, "..") == 0) return false;
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(version[k]);
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
    }
    return true;
}

int y_table_consistent(const BucketTable* table, const BucketTable* y) {
    return table && y && table->nSpectra == y->nSpectra ? 0 : -1;
}

int select_y_table_suffix(const DataLocation* location, char* suffix, std::size_t size) {
    if (size > 0) suffix[0] = '\0';
    constexpr int kMaxYTables = 100;
    std::vector<char> buffer(static_cast<std::size_t>(kMaxYTables + 1) * 192, '\0');
    std::vector<char*> list(static_cast<std::size_t>(kMaxYTables + 1), nullptr);
    const int n = list_y_tables(location, list.data(), buffer.data(), kMaxYTables);
    std::vector<std::string> versions;
    for (int i = 0; i < n && list[static_cast<std::size_t>(i)] != nullptr; ++i) {
        const std::string name = std::filesystem::path(list[static_cast<std::size_t>(i)]).filename().string();
        const std::size_t at = name.find("ytable.");
        if (at != std::string::npos) versions.push_back(name.substr(at + 7));
    }
    if (versions.empty()) {
        msg_info("no Y tables in current bucket table directory");
        return -1;
    }
    std::size_t chosen = 0;
    if (versions.size() > 1) {
        std::vector<const char*> items;
        for (const std::string& v : versions) items.push_back(v.c_str());
        std::vector<int> flags(items.size(), 0), order(1, 0);
        int count = 1;
        if (SelectList(ToplevelGet(), "select active y table", nullptr, items, flags, &count, order) != 0 || count < 1)
            return -1;
        const auto it = std::find(flags.begin(), flags.end(), 1);
        if (it == flags.end()) return -1;
        chosen = static_cast<std::size_t>(it - flags.begin());
    }
    str_copy_n(suffix, versions[chosen], size);
    return 0;
}

void y_table_location(const BucketTable& table, const char* version, DataLocation* out) {
    io_location_copy(out, &table.location);
    const std::string folder = class_model_folder(table.location);
    str_copy_n(out->file_name, folder + "/ytable." + version, sizeof out->file_name);
    io_location_point_refs(out);
}

int y_table_largest_initial_id(const BucketTable& table) {
    int largest = 0;
    if (!table.attributes) return largest;
    const std::vector<int32_t>& ids = table.attributes->values[2];
    for (int i = 0; i < table.nSpectra && static_cast<std::size_t>(i) < ids.size(); ++i)
        largest = std::max(largest, static_cast<int>(ids[static_cast<std::size_t>(i)]));
    return largest;
}

std::unique_ptr<BucketTable> y_table_build(const BucketTable& table, int columns, bool copy_ids) {
    std::unique_ptr<BucketTable> y = bucket_table_new();
    if (!y || columns < 1) return nullptr;
    y->nSpectra = table.nSpectra;
    y->nBuckets = columns;
    if (bucket_table_alloc_arrays(y.get()) != 0) return nullptr;
    try {
        y->b = std::make_unique<BucketParams>();
    } catch (const std::bad_alloc&) {
        bucket_table_free(y.get());
        return nullptr;
    }
    y->b->dimension = 1;
    const auto ns = static_cast<std::size_t>(table.nSpectra);
    for (std::size_t i = 0; i < ns; ++i) {
        if (i < table.spectrumPaths.size() && table.spectrumPaths[i]) str_copy_n(y->spectrumPaths[i], table.spectrumPaths[i], 192);
        if (i < table.shortNames.size() && table.shortNames[i]) str_copy_n(y->shortNames[i], table.shortNames[i], 192);
    }
    // The spectra in use are those of the table; every column is in use.
    y->nUsedSpectra = table.nUsedSpectra;
    for (std::size_t k = 0; k < y->usedSpectrumIndex.size() && k < table.usedSpectrumIndex.size(); ++k)
        y->usedSpectrumIndex[k] = table.usedSpectrumIndex[k];
    if (table.attributes && y->attributes) *y->attributes = *table.attributes;
    bucket_rebuild_used_names(y.get());
    if (copy_ids && table.attributes) {
        const std::vector<int32_t>& ids = table.attributes->values[2];
        const bool one_hot = columns == y_table_largest_initial_id(table) + 1;
        for (std::size_t i = 0; i < ns && i < ids.size(); ++i) {
            const int id = ids[i];
            if (one_hot && id >= 0 && id < columns)
                y->data[static_cast<std::size_t>(id) * (ns + 1) + i + 1] = 1.0;
            else if (!one_hot)
                y->data[i + 1] = id;
        }
    }
    y->usedData = y->data;
    return y;
}

int y_table_load(statObject* s, char* suffix, std::size_t size) {
    if (!s || !s->bt) {
        msg_info("load or create bucket table first");
        return -1;
    }
    if (s->yTable) {
        if (suffix[0] != '\0' && ask_yes_no("y table already in memory. \nDo you want to overwrite?") != 1) return -1;
        bucket_table_free(s->yTable.get());
        s->yTable.reset();
    }
    if (suffix[0] == '\0') {
        if (select_y_table_suffix(&s->bt->location, suffix, size) != 0) return -1;
        if (suffix[0] == '\0') return 0;
    }
    if (!y_table_version_valid(suffix)) {
        msg_info("invalid Y table name");
        return -1;
    }
    std::unique_ptr<BucketTable> y = bucket_table_new();
    if (!y) {
        msg_info("out of memory error");
        return -1;
    }
    y_table_location(*s->bt, suffix, &y->location);
    if (read_bucket_table(y.get()) != 0) {
        bucket_table_free(y.get());
        msg_info("reading Y table from disk failed");
        return -1;
    }
    if (y_table_consistent(s->bt.get(), y.get()) != 0) {
        bucket_table_free(y.get());
        msg_info("Bucket and Y table are inconsistent!\nUnable to load Y table");
        return -1;
    }
    s->yTable = std::move(y);
    return 0;
}
