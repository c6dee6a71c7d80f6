#include "statistics/StatIO.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "data/io_base_2.h"
#include "data/io_title.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "statistics/StatViewer.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr int kNmrDataType = 64;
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
    if (t->b->dataType == kNmrDataType) {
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
    try {
        if (t->titles.size() < n) t->titles.resize(n);
        if (t->usedTitles.size() < n) t->usedTitles.resize(n, nullptr);
        for (std::size_t k = 0; k < n; ++k) {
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
