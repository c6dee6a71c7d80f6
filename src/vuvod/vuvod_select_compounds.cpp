// Compounds of the current spectra base, chosen by name pattern and molecule
// data, and the data sets or spectrum folders of one chosen compound.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_vexa.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_select_filters.h"

namespace {

// Upper bound for the compound lines of a base and also for the entries gathered for one compound.
constexpr int kCompoundChoiceMax = 6144;
// Bytes per text, terminator included, so a text has at most 191 characters. Callers of
// vuvod_compound_data_select size their buffer in multiples of this.
constexpr std::size_t kCompoundSlot = 192;
constexpr std::size_t kCompoundContentsLine = 20671;

// The base root without trailing separators.
std::string compound_base_root(const char* root) {
    // A null root becomes an empty text, and a root of one character stays as it is, so "/"
    // survives while "/data/base//" gives "/data/base".
    std::string r(root ? root : "");
    while (r.size() > 1 && (r.back() == '/' || r.back() == '\\')) r.pop_back();
    return r;
}

// The compound name of a list line: the text before two consecutive blanks.
std::string compound_line_name(const char* line) {
    // Without two blanks in a row the whole line is the name; "benzene  12" gives "benzene".
    std::string_view l(line ? line : "");
    l = l.substr(0, l.find("  "));
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    return std::string(l);
}

// The mark may stand anywhere in the root. Both public functions stop with a message on such a
// base, because everything after that test works on contents files.
bool sql_base(const char* root) { return root && std::strstr(root, "db:"); }

// Whether the compound list must be filtered.
bool needs_filter(VuvodSelection* s, bool has_info) {
    char kind_text[kVuvodNameSize];
    // The kind is taken from a copy, so the stored pattern stays as it is whatever
    // search_pattern_kind does with its argument.
    str_copy_n(kind_text, s->compoundFilter, sizeof kind_text);
    if (search_pattern_kind(kind_text) != kSearchAny) return true;
    if (!has_info || !s->evaluateMolecule) return false;
    if (s->massRange) return true;
    if (!s->evaluateFormula) return false;
    str_copy_n(kind_text, s->sumFormula, sizeof kind_text);
    // Same test as in vuvod_formula_condition: a formula of another kind yields no condition, so
    // it is no reason to filter.
    return search_pattern_kind(kind_text) == kSearchText;
}

// Both kind and dims are bit masks. Molecule and MS entries are judged by kind alone; the others
// must share a bit with each mask.
bool entry_kind_passes(const std::string& entry, int kind, int dims) {
    int k = 0, d = 0;
    vuvod_entry_kind(entry.c_str(), &k, &d);
    if (k == kDataTypeMolecule || k == kDataTypeMs) return (kind & k) != 0;
    return (k & kind) != 0 && (d & dims) != 0;
}

// The entries of the compound in one contents file; false when it cannot
// be opened.
bool compound_entries(const std::string& root, const std::string& path, const std::string& compound, int kind,
                      int dims, int folders, std::vector<std::string>* out) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    // The slashes on both sides keep "benzene" from also matching a folder such as "benzene-d6".
    const std::string needle = "/" + compound + "/";
    std::vector<char> line(kCompoundContentsLine + 1);
    // The limit counts what out already holds, so a second call for another contents file shares
    // the same total of 6144.
    while (static_cast<int>(out->size()) < kCompoundChoiceMax && std::fgets(line.data(), static_cast<int>(line.size()), in)) {
        strip_user_keys(line.data());
        std::string_view l(line.data());
        if (l.find(needle) == std::string_view::npos) continue;
        l = l.substr(0, l.find_first_of(" \r\n"));
        if (l.empty()) continue;
        // The first character of the path is dropped before joining: root "/base" and
        // "./benzene/1/1r.fb" give "/base/benzene/1/1r.fb".
        std::string entry = root + std::string(l.substr(1));
        if (!entry_kind_passes(entry, kind, dims)) continue;
        // Cutting to the folder has to follow entry_kind_passes, which is given the full file
        // path.
        if (folders) {
            const std::size_t sep = entry.find_last_of("/\\");
            if (sep != std::string::npos) entry.resize(sep);
        }
        // Tested after the cut, so a path that is too long can still count as a folder. Longer
        // texts are left out, not shortened, since a shortened path would name something else.
        if (entry.size() >= kCompoundSlot) continue;
        out->push_back(std::move(entry));
    }
    std::fclose(in);
    return true;
}

}  // namespace

// Returns the number of compounds put into list, 0 when none was marked, or -1 on failure or
// cancel. The names are not copied: list gets the pointers that vuvod_compound_list filled in, so
// storage must stay alive as long as list is used.
int vuvod_compound_select(VuvodSelection* s, int ask, char** list, std::span<char> storage, int* extra, int* count,
                          int disk_list, int database_list) {
    // On entry count holds the capacity, on return the number chosen. It is read before being
    // cleared, so every early return leaves a count of 0 and an empty list.
    const int most = count ? *count : 0;
    if (count) *count = 0;
    if (list) list[0] = nullptr;
    if (!s || !list || !count || most < 1) return -1;
    // Without ask the caller's values in s are used as they stand. With ask the stored settings
    // replace them first, and they are saved only after the dialogs have been confirmed, so a
    // cancel leaves the stored ones alone.
    if (ask) {
        vuvod_selection_load(s);
        vuvod_property_settings_load(s);
        if (select_vuvod_compounds(s, disk_list, database_list) != 1) return -1;
        if (s->evaluateMolecule &&
            edit_molecule_search_options(&s->massRange, &s->massMin, &s->massMax, &s->evaluateFormula,
                                         std::span<char>(s->sumFormula)) != 1)
            return -1;
        vuvod_property_settings_save(s);
    }
    if (sql_base(s->currentVuvod)) {
        msg_info(kSqlNotConnected);
        return -1;
    }
    const std::string root = compound_base_root(s->currentVuvod);
    std::vector<char*> lines(kCompoundChoiceMax + 1, nullptr);
    const int n = vuvod_compound_list(root.c_str(), lines, storage, kCompoundChoiceMax);
    if (n < 1) return -1;
    // Sorting and choosing move only these indices; lines keeps its order, which extra reports to
    // the caller.
    std::vector<int> kept;  // indices into lines
    const std::vector<CompoundInfoRecord> info = vuvod_compound_info_records(root.c_str());
    if (needs_filter(s, !info.empty())) {
        FormulaPattern condition;
        // Without a condition a null pointer goes to the filter, which then skips the formula
        // comparison.
        const bool has_condition = s->evaluateMolecule && vuvod_formula_condition(s, &condition);
        int table_count = 0;
        const ElementRecord* table = periodic_table_builtin(&table_count);
        show_progress("searching ...", 0, n);
        for (int i = 0; i < n; ++i) {
            show_progress("searching ...", i + 1, n + 1);
            const std::string name = compound_line_name(lines[static_cast<std::size_t>(i)]);
            if (!vuvod_compound_name_matches(root.c_str(), name.c_str(), s->compoundFilter, s->exactNames,
                                             s->caseSensitive))
                continue;
            // The two null pointers switch off the per-compound cache.
            if (!vuvod_molecule_filter(s, name.c_str(), nullptr, nullptr, info, has_condition ? &condition : nullptr,
                                       table, table_count))
                continue;
            kept.push_back(i);
        }
        show_progress("searching ...", n + 1, n + 1);
        // Released only after the loop, because each vuvod_molecule_filter call may read it.
        molecule_free(&condition);
        if (kept.empty()) {
            msg_info("no compounds found");
            return -1;
        }
    } else {
        for (int i = 0; i < n; ++i) kept.push_back(i);
    }
    // Plain byte order, so "Zinc" comes before "acetone".
    std::stable_sort(kept.begin(), kept.end(), [&lines](int a, int b) {
        return std::strcmp(lines[static_cast<std::size_t>(a)], lines[static_cast<std::size_t>(b)]) < 0;
    });
    std::vector<int> chosen;
    // No dialog here: the first compounds in sorted order are taken, up to the capacity.
    if (!ask) {
        for (std::size_t i = 0; i < kept.size() && static_cast<int>(chosen.size()) < most; ++i) chosen.push_back(kept[i]);
    } else {
        std::vector<const char*> items;
        for (int i : kept) items.push_back(lines[static_cast<std::size_t>(i)]);
        // items, marks and kept run in parallel: marks[i] belongs to kept[i]. Reordering one of
        // them alone would pick wrong compounds.
        std::vector<int> marks(items.size(), 0);
        int limit = most;
        if (SelectList(ToplevelGet(), most == 1 ? "Select ONE compound" : "Select compound(s)", s->currentVuvod, items,
                       marks, &limit, {}) != 0)
            return -1;
        for (std::size_t i = 0; i < items.size() && static_cast<int>(chosen.size()) < most; ++i)
            if (marks[i] > 0) chosen.push_back(kept[i]);
    }
    int c = 0;
    for (int index : chosen) {
        char* line = lines[static_cast<std::size_t>(index)];
        strip_user_keys(line);
        // The line is cut in place, and only now, since the sort and the dialog used its full
        // text.
        if (char* blank = std::strchr(line, ' ')) *blank = '\0';
        if (extra) extra[c] = index;
        list[c++] = line;
    }
    // The closing null pointer needs a place of its own, so list must have room for one pointer
    // more than the capacity.
    list[c] = nullptr;
    *count = c;
    return c;
}

// Lets one compound be chosen, then its entries. Returns how many were stored, 0 when there are
// none, or -1 on failure.
int vuvod_compound_data_select(VuvodSelection* s, int ask, char** list, std::span<char> buffer, int* count, int kind,
                               int dims, int folders) {
    const int most = count ? *count : 0;
    if (count) *count = 0;
    if (list) list[0] = nullptr;
    if (!s || !list || !count || most < 1) return -1;
    // Lives only during this call; the results are therefore copied into the caller's buffer.
    std::vector<char> storage(static_cast<std::size_t>(kCompoundChoiceMax) * kCompoundSlot);
    // One name and the closing null pointer.
    char* compounds[2] = {};
    int one = 1;
    const int chosen = vuvod_compound_select(s, ask, compounds, storage, nullptr, &one, 1, 0);
    if (chosen <= 0) return chosen;
    if (sql_base(s->currentVuvod)) {
        msg_info(kSqlNotConnected);
        return -1;
    }
    const std::string root = compound_base_root(s->currentVuvod);
    const std::string compound = compounds[0];
    std::vector<std::string> entries;
    const std::string nmr = vuvod_contents_path(root.c_str(), kContentsKindBase);
    // This contents file is required. The result for the MS file below is ignored, so a base
    // without one still works.
    if (!compound_entries(root, nmr, compound, kind, dims, folders, &entries)) {
        char text[kVuvodNameSize * 3];
        std::snprintf(text, sizeof text, "Error ! cannot open contents file for %s:\n %s", root.c_str(), nmr.c_str());
        msg_info(text);
        return -1;
    }
    compound_entries(root, vuvod_contents_path(root.c_str(), kContentsKindMs), compound, kind, dims, folders, &entries);
    std::sort(entries.begin(), entries.end());
    if (entries.empty()) return 0;
    const int found = static_cast<int>(entries.size());
    char title[64];
    // The title never offers more than exists: a capacity of 5 with 3 entries reads "Select up to
    // 3 datasets".
    if (most == 1)
        std::snprintf(title, sizeof title, "%s", folders ? "Select ONE directory" : "Select ONE dataset");
    else if (found > 1)
        std::snprintf(title, sizeof title, "Select up to %d datasets", std::min(most, found));
    else
        std::snprintf(title, sizeof title, "Select one dataset");
    std::vector<const char*> items;
    for (const std::string& e : entries) items.push_back(e.c_str());
    std::vector<int> marks(items.size(), 0);
    int limit = most;
    if (SelectList(ToplevelGet(), title, nullptr, items, marks, &limit, {}) < 0) return -1;
    int n = 0;
    for (std::size_t i = 0; i < entries.size() && n < most; ++i) {
        if (marks[i] <= 0) continue;
        // Stops at the last whole slot: a buffer of 1000 bytes takes 5 texts of 192 bytes,
        // whatever the capacity says.
        if (static_cast<std::size_t>(n + 1) * kCompoundSlot > buffer.size()) break;
        char* slot = buffer.data() + static_cast<std::size_t>(n) * kCompoundSlot;
        str_copy_n(slot, entries[i], kCompoundSlot);
        list[n++] = slot;
    }
    list[n] = nullptr;
    *count = n;
    return n;
}
