// Taking spectra and buckets out of a statistics analysis and back in, the
// take-out list file and the PCA test set validation.
#include "statistics/StatEdit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "buckets/bucket_dynamic.h"
#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/dump_lib.h"
#include "data/shared_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "platform/file_replace.h"
#include "statistics/StatObject.h"
#include "statistics/StatPca.h"
#include "statistics/StatPlots.h"
#include "statistics/StatPls.h"
#include "statistics/StatSelect.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_services.h"
#include "viewer/model/model_window.h"

namespace {

constexpr const char kOutOfMemory[] = "out of memory error";
constexpr const char kSpectraTitle[] = "spectra ignored";
constexpr const char kSpectraHeader[] = "Columns: initial groups, user defined groups, spectra names";
constexpr const char kNotChanged[] = "Number of spectra has not changed";
constexpr const char kNoBucketsOut[] = "no buckets have been taken out so far";
constexpr int kSpectraKept = 6;  // spectra that stay in use at least

// The callbacks get their window as an untyped pointer, so a command must be registered with a
// ShellRecord as its client data.
ShellRecord* edit_window(void* window) { return static_cast<ShellRecord*>(window); }

// Invalidates the layout before the redraw, so that the redraw does not work with positions of
// objects that are gone. A window without viewer state skips the first step and is still redrawn.
void edit_relayout(ShellRecord* window) {
    if (ViewerState* state = shell_viewer_state(window)) invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
}

// The advanced property is one bit of the format, so it is masked out and other bits may be set
// beside it. A table without parameters counts as not advanced.
bool is_advanced(const BucketTable* t) { return t->b && (t->b->format & kBucketAdvancedFormat) != 0; }
bool is_ms(const BucketTable* t) { return t->b && (t->b->dataType == kBucketMsType || t->b->dataType == kBucketLcmsType); }

// The group id of column c of position u (0-based) or of spectrum o
// (0-based); 0 where the table has none.
int used_group(const BucketTable* t, int c, int u) {
    // Column 0 holds the classification id, 2 the initial and 3 the user-defined group id. This
    // function looks up by position among the spectra in use, spectrum_group by place in the whole
    // table, which also works for spectra that are out of use.
    if (!t->attributes) return 0;
    const auto& v = t->attributes->usedValues[c];
    return u >= 0 && static_cast<std::size_t>(u) < v.size() ? v[static_cast<std::size_t>(u)] : 0;
}
int spectrum_group(const BucketTable* t, int c, int o) {
    if (!t->attributes) return 0;
    const auto& v = t->attributes->values[c];
    return o >= 0 && static_cast<std::size_t>(o) < v.size() ? v[static_cast<std::size_t>(o)] : 0;
}
// The result is never null, so callers can pass it directly to a %s or build a string from it.
template <class V>
const char* text_at(const V& v, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < v.size() && v[static_cast<std::size_t>(i)] != nullptr
               ? v[static_cast<std::size_t>(i)]
               : "";
}
const char* spectrum_short_name(const BucketTable* t, int o) { return text_at(t->shortNames, o); }

// Moves the per-position entries of position from to position to (both
// 0-based).
template <class V>
void move_entry(V& v, int from, int to) {
    // Arrays that do not reach both positions are left alone, because optional ones such as the
    // titles may be empty while the index array is full.
    if (static_cast<std::size_t>(std::max(from, to)) < v.size())
        v[static_cast<std::size_t>(to)] = v[static_cast<std::size_t>(from)];
}
// The index array is 1-based and the others are 0-based: moving position 4 to 2 copies index entry
// 5 to 3, but name 4 to 2. The source entries keep their content, so the caller has to overwrite
// them later or cut them off by the count.
void move_position(BucketTable* t, int from, int to) {
    t->usedSpectrumIndex[static_cast<std::size_t>(to) + 1] = t->usedSpectrumIndex[static_cast<std::size_t>(from) + 1];
    move_entry(t->usedSpectrumPaths, from, to);
    move_entry(t->usedShortNames, from, to);
    move_entry(t->usedTitles, from, to);
    if (t->attributes)
        for (auto& column : t->attributes->usedValues) move_entry(column, from, to);
}
// Exchanges two 0-based entries. As in move_entry, an array that is too short stays unchanged.
template <class V>
void swap_entry(V& v, int a, int b) {
    if (static_cast<std::size_t>(std::max(a, b)) < v.size())
        std::swap(v[static_cast<std::size_t>(a)], v[static_cast<std::size_t>(b)]);
}

// The line labels of the spectra in use (short names, long line form).
std::vector<std::string> used_spectrum_lines(const BucketTable* t) {
    // Line k describes position k of the spectra in use. mark_spectra relies on this when it
    // returns one flag per line.
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(t->nUsedSpectra));
    for (int u = 0; u < t->nUsedSpectra; ++u)
        lines.push_back(stat_spectrum_line(used_group(t, 2, u), used_group(t, 3, u), text_at(t->usedShortNames, u)));
    return lines;
}

// The pointers refer to the text inside the given strings, so the vector of strings must outlive
// the result and must not change meanwhile. A null pointer closes the array, which therefore has
// one element more than there are lines.
std::vector<const char*> line_pointers(const std::vector<std::string>& lines) {
    std::vector<const char*> p;
    p.reserve(lines.size() + 1);
    for (const std::string& l : lines) p.push_back(l.c_str());
    p.push_back(nullptr);
    return p;
}

// Multiple choice in a list; flags[k] 1 for every chosen line. False after
// Cancel.
bool choose_lines(const char* title, const char* header, const std::vector<std::string>& lines,
                  std::vector<int32_t>* flags) {
    const std::vector<const char*> items = line_pointers(lines);
    std::vector<int> chosen(lines.size(), 0);
    int count = static_cast<int>(lines.size());
    // The flags are written after a confirmed dialog only; after Cancel the caller's vector is
    // unchanged.
    if (SelectList(ToplevelGet(), title, header, items, chosen, &count, {}) != 0) return false;
    flags->assign(lines.size(), 0);
    for (std::size_t k = 0; k < lines.size(); ++k) (*flags)[k] = chosen[k] > 0 ? 1 : 0;
    return true;
}

// Marks spectra in use with the given line labels: in the plots when a
// spectra plot is shown, else in the list. The number marked, -1 after
// Cancel.
int mark_spectra(ShellRecord* window, const BucketTable* t, const std::vector<std::string>& lines,
                 std::vector<int32_t>* flags) {
    ViewerState* state = shell_viewer_state(window);
    // The two ways differ at the end: marking in the plots has no Cancel result and gives 0 when
    // nothing was picked, whereas a cancelled list gives -1. In both cases there is one flag per
    // spectrum in use, provided the caller passes one line for each.
    if (state != nullptr && stat_has_spectra_plot(state)) {
        flags->assign(static_cast<std::size_t>(t->nUsedSpectra), 0);
        const std::vector<const char*> labels = line_pointers(lines);
        stat_select_points(window, t, flags->data(), labels.data(), 1);
    } else if (!choose_lines(kSpectraTitle, kSpectraHeader, lines, flags)) {
        return -1;
    }
    return static_cast<int>(std::count(flags->begin(), flags->end(), 1));
}

// mark_spectra with the lines of the spectra in use; -2 after "out of
// memory error".
int mark_used_spectra(ShellRecord* window, const BucketTable* t, std::vector<int32_t>* flags) {
    // Both negative results mean that the command must stop, so callers test for less than 0 and
    // need not tell Cancel from a lack of memory.
    std::vector<std::string> lines;
    try {
        lines = used_spectrum_lines(t);
    } catch (const std::bad_alloc&) {
        msg_info(kOutOfMemory);
        return -2;
    }
    return mark_spectra(window, t, lines, flags);
}

// The spectra command's guard: the current object and its table in a PCA
// context outside classification, else null.
BucketTable* pca_edit_guard(void* window, statObject** s) {
    *s = stat_current(edit_window(window));
    // The object is handed back even when the table is refused, so callers have to test the
    // returned table before they use either.
    return stat_check_context(*s, kStatContextPca, 0, kStatActionClassification);
}

void rebuild_plots(ShellRecord* window, statObject* s) {
    s->displayOptions.askPlots = 0;
    stat_pca_model_plots(window);
}

// The PCA after a change of the spectra or buckets in use, then the
// critical group ids and the plot set; a failed PCA keeps the change and
// only redraws.
void recompute_pca(ShellRecord* window, statObject* s) {
    // Cleared before the run, so the old decomposition does not pass for one of the changed
    // selection. The table can be missing here, because a recalculated dynamic table may have
    // failed to load.
    s->svdDoneFlag = 0;
    if (!s->bt || pca_run(s, 0, 0) != 0) {
        edit_relayout(window);
        return;
    }
    // This has to sit between the PCA and the plots: the critical groups depend on the new result,
    // and the plots are drawn with them.
    if (s->displayOptions.zoneGrouping == 2) stat_set_critical_groups(window);
    rebuild_plots(window, s);
}

// Whether spectra of a table that is not advanced are out of use; the
// refusal (advanced_text for an advanced table) otherwise.
bool spectra_out(const BucketTable* t, const char* advanced_text) {
    // The advanced test comes first, so such a table gets its own explanation even when no
    // spectrum is out of use.
    if (is_advanced(t)) {
        msg_info(advanced_text);
        return false;
    }
    if (t->nUsedSpectra >= t->nSpectra) {
        msg_info(kNotChanged);
        return false;
    }
    return true;
}

// Takes the marked spectra out of use; redraw_at_once: the layout is
// invalidated right after the objects are removed.
void take_out_marked(ShellRecord* window, statObject* s, std::span<const int32_t> marks, bool redraw_at_once) {
    BucketTable* t = s->bt.get();
    const int marked = static_cast<int>(std::count(marks.begin(), marks.end(), 1));
    // With 20 spectra in use up to 14 may be marked; 15 would leave 5 and are refused. The refusal
    // comes before the table is touched, and the plots are built again from the unchanged model.
    if (marked > t->nUsedSpectra - kSpectraKept) {
        msg_info("Too few spectra left for calculation");
        rebuild_plots(window, s);
        return;
    }
    const int before = t->nUsedSpectra;
    // An unchanged count means that no spectrum was marked, so the window and the model stay as
    // they are.
    if (stat_compact_used_spectra(t, marks) == before) return;
    stat_clear_window(shell_viewer_state(window));
    if (redraw_at_once) edit_relayout(window);
    if (is_advanced(t)) stat_recalc_dynamic_table(window, 0);
    // Recalculating a dynamic table loads a new table into the current object, so the pointer t
    // taken at the top may be stale from here on. The rest goes through s->bt, which is null if
    // there is no table any more.
    if (!s->bt) {
        edit_relayout(window);
        return;
    }
    s->statContext = kStatContextPca;
    recompute_pca(window, s);
}

}  // namespace

// --- the take-out list ------------------------------------------------------------

int takeout_list_read(const char* file, TakeOutList* list) {
    // Returns -1 without touching the list when the file cannot be opened, and 0 for a file
    // without usable entries. The editor starts a blank list on the first;
    // stat_take_out_buckets_from_list treats both as an empty list.
    if (file == nullptr || list == nullptr) return -1;
    std::ifstream in(file, std::ios::binary);
    if (!in) return -1;
    *list = TakeOutList{};
    int count = 0;
    std::string line;
    while (count < kTakeOutEntries && std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) break;
        // A line is "first,second name": "1.250000,7.300000 12" gives 1.25, 7.3 and the name "12".
        // A line without a comma ends the reading, as an empty line does, and the entries read so
        // far are kept.
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) break;
        // The first blank after the comma ends the second number, so the name behind it may
        // contain blanks itself.
        const std::size_t blank = line.find(' ', comma + 1);
        const std::string second_text = line.substr(comma + 1, blank == std::string::npos ? std::string::npos
                                                                                           : blank - comma - 1);
        double first = 0.0, second = 0.0;
        const char* f = line.data();
        // An empty or unreadable first number stays 0.0, as from_chars leaves its target alone on
        // failure. The second number is required, and reading stops at a line where it does not
        // parse.
        std::from_chars(f, f + comma, first);
        if (second_text.empty() ||
            std::from_chars(second_text.data(), second_text.data() + second_text.size(), second).ec != std::errc())
            break;
        // The pair 0, 0 stands for a free slot. takeout_list_write writes the free slots too, so
        // they are skipped here and the used entries move together at the front.
        if (first == 0.0 && second == 0.0) continue;
        list->first[count] = first;
        list->second[count] = second;
        const std::string name = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        str_copy_n(list->names[count], name, kTakeOutNameSize);
        ++count;
    }
    return count;
}

// Writes one line per slot, free ones included, with six decimals per number. The text is put
// together in memory first and handed over in one call, and any result of that call other than 0
// becomes -1.
int takeout_list_write(const char* file, const TakeOutList& list) {
    if (file == nullptr) return -1;
    std::string text;
    char line[128];
    for (int k = 0; k < kTakeOutEntries; ++k) {
        std::snprintf(line, sizeof line, "%f,%f %s\n", list.first[k], list.second[k], list.names[k]);
        text += line;
    }
    return replace_file_atomically(file, text) == 0 ? 0 : -1;
}

// A slot counts as used when either number differs from 0, so an entry with a single zero
// coordinate is still counted.
int takeout_list_count(const TakeOutList& list) {
    int n = 0;
    for (int k = 0; k < kTakeOutEntries; ++k)
        if (list.first[k] != 0.0 || list.second[k] != 0.0) ++n;
    return n;
}

int takeout_list_merge_flagged(TakeOutList* list, const BucketTable* t) {
    if (list == nullptr || t == nullptr) return 0;
    // The entries read from the file come first; new ones go behind them.
    int used = 0;
    // This finds the slot behind the last used one, not the number of used ones: with slots 0 and
    // 4 taken, used becomes 5. Gaps in between are not filled.
    for (int k = 0; k < kTakeOutEntries; ++k)
        if (list->first[k] != 0.0 || list->second[k] != 0.0) used = k + 1;
    const int read = used;
    int added = 0;
    const int n = std::min<int>(t->nBuckets, static_cast<int>(t->descriptors.size()));
    for (int b = 0; b < n && used < kTakeOutEntries; ++b) {
        // The flags are 1-based, so descriptor b belongs to flag b + 1. A bucket beyond the flag
        // array counts as not taken out.
        if (static_cast<std::size_t>(b) + 1 >= t->bucketExcluded.size() || !t->bucketExcluded[static_cast<std::size_t>(b) + 1])
            continue;
        const double* v = t->descriptors[static_cast<std::size_t>(b)].values;
        // Value 3 goes into the first column and value 0 into the second, the same order in which
        // stat_take_out_buckets_from_list passes a pair to find_nearest_bucket.
        const double first = v[3], second = v[0];
        bool known = false;
        // Compares with the entries that were there before the merge, and both numbers must be
        // exactly equal to count as known.
        for (int k = 0; k < read && !known; ++k) known = list->first[k] == first && list->second[k] == second;
        if (known) continue;
        list->first[used] = first;
        list->second[used] = second;
        // The name is the 1-based slot number, so an entry in slot 5 is called "6". Once the slots
        // run out the loop ends, and flagged buckets without a slot are not part of the returned
        // count.
        std::snprintf(list->names[used], kTakeOutNameSize, "%d", used + 1);
        ++used;
        ++added;
    }
    return added;
}

// --- spectra in use ----------------------------------------------------------------

std::string stat_spectrum_line(int initial_id, int user_id, const char* label) {
    // The result holds at most 319 characters and a longer label is cut. A null label leaves the
    // last column empty.
    char line[320];
    std::snprintf(line, sizeof line, "       %-d                 %-d            %s", initial_id, user_id,
                  label != nullptr ? label : "");
    return line;
}

// Like mark_used_spectra, but the label follows the cursor-label option: 0 gives the path, 2 the
// title if the table has titles, anything else the short name. Without options the short name is
// used. The result is the number of marked spectra, -1 after Cancel or for missing arguments, and
// -2 without memory.
int stat_choose_spectra(ShellRecord* window, const BucketTable* t, const StatDisplayOptions* options,
                        std::vector<int32_t>* flags) {
    if (t == nullptr || flags == nullptr) return -1;
    std::vector<std::string> lines;
    try {
        lines.reserve(static_cast<std::size_t>(t->nUsedSpectra));
        const int mode = options != nullptr ? options->cursorLabel : 1;
        const bool titles = !t->titles.empty();
        for (int u = 0; u < t->nUsedSpectra; ++u) {
            const char* label = mode == 0                ? text_at(t->usedSpectrumPaths, u)
                                : mode == 2 && titles ? text_at(t->usedTitles, u)
                                                        : text_at(t->usedShortNames, u);
            char line[320];
            std::snprintf(line, sizeof line, "       %-d  %-d  %s", used_group(t, 2, u), used_group(t, 3, u), label);
            lines.push_back(line);
        }
    } catch (const std::bad_alloc&) {
        msg_info(kOutOfMemory);
        return -2;
    }
    return mark_spectra(window, t, lines, flags);
}

// Sorts the 1-based spectrum numbers, so entries 3, 1, 2 become 1, 2, 3, which is table order.
// Entry 0 is no spectrum and stays out of the sort. The names have to be rebuilt afterwards,
// because they are stored by position and would belong to other spectra.
void bucket_sort_used_spectra(BucketTable* t) {
    if (t == nullptr || t->usedSpectrumIndex.empty()) return;
    const int n = std::min<int>(t->nUsedSpectra, static_cast<int>(t->usedSpectrumIndex.size()) - 1);
    std::stable_sort(t->usedSpectrumIndex.begin() + 1, t->usedSpectrumIndex.begin() + 1 + n);
    bucket_rebuild_used_names(t);
}

// Closes the gaps in place and keeps the order: with five spectra and marks 0 1 0 0 1, positions
// 0, 2 and 3 become 0, 1 and 2 and the result is 3. Writing in place works because the target
// never lies behind the source. Positions beyond the end of the marks are kept, and entries behind
// the new count stay in the arrays but are no longer in use.
int stat_compact_used_spectra(BucketTable* t, std::span<const int32_t> marks) {
    if (t == nullptr) return 0;
    const int n = std::min<int>(t->nUsedSpectra, static_cast<int>(t->usedSpectrumIndex.size()) - 1);
    int kept = 0;
    for (int u = 0; u < n; ++u) {
        if (static_cast<std::size_t>(u) < marks.size() && marks[static_cast<std::size_t>(u)] == 1) continue;
        if (kept != u) move_position(t, u, kept);
        ++kept;
    }
    t->nUsedSpectra = kept;
    return kept;
}

// Puts the identity into the index: with three spectra it holds 0, 1, 2, 3, where entry 0 is a
// placeholder. An array that is too short is enlarged first, and the names follow from the index
// at the end.
void stat_reset_used_spectra(BucketTable* t) {
    if (t == nullptr) return;
    if (t->usedSpectrumIndex.size() < static_cast<std::size_t>(t->nSpectra) + 1)
        t->usedSpectrumIndex.resize(static_cast<std::size_t>(t->nSpectra) + 1, 0);
    for (int i = 0; i <= t->nSpectra; ++i) t->usedSpectrumIndex[static_cast<std::size_t>(i)] = i;
    t->nUsedSpectra = t->nSpectra;
    bucket_rebuild_used_names(t);
}

// Brings the marked spectra to the first s positions by swapping. With marks 0 1 0 1 and s = 2,
// position 0 is unmarked and is exchanged with position 3, giving the order 3, 1, 2, 0. The marks
// themselves are not moved, so they no longer fit the positions afterwards, and the unmarked
// spectra may change their order.
void stat_move_selected_first(BucketTable* t, std::span<const int32_t> marks, int s) {
    if (t == nullptr) return;
    const int n = std::min<int>({t->nUsedSpectra, static_cast<int>(marks.size()),
                                 static_cast<int>(t->usedSpectrumIndex.size()) - 1});
    const auto marked = [&](int u) { return marks[static_cast<std::size_t>(u)] == 1; };
    int behind = s;  // the next position behind the first s to look at
    for (int i = 0; i < s && i < n; ++i) {
        if (marked(i)) continue;
        while (behind < n && !marked(behind)) ++behind;
        // With fewer than s marks there is no partner left, and the remaining leading positions
        // stay as they are.
        if (behind >= n) break;
        std::swap(t->usedSpectrumIndex[static_cast<std::size_t>(i) + 1],
                  t->usedSpectrumIndex[static_cast<std::size_t>(behind) + 1]);
        swap_entry(t->usedSpectrumPaths, i, behind);
        swap_entry(t->usedShortNames, i, behind);
        swap_entry(t->usedTitles, i, behind);
        // Column 0 is left out of the swap; the test set validation fills it anew by position
        // after the move.
        if (t->attributes)
            for (int c = 1; c < 4; ++c) swap_entry(t->attributes->usedValues[c], i, behind);
        ++behind;
    }
}

// --- spectra commands ----------------------------------------------------------------

void stat_take_out_spectra(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int32_t> marks;
    if (mark_used_spectra(edit_window(w), t, &marks) < 0) return;
    // With true the emptied window is redrawn before the PCA starts. stat_take_out_user_spectra
    // passes false and leaves the redraw to the recomputation.
    take_out_marked(edit_window(w), s, marks, true);
}

void stat_take_out_user_spectra(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int32_t> marks;
    try {
        marks.assign(static_cast<std::size_t>(t->nUsedSpectra), 0);
    } catch (const std::bad_alloc&) {
        msg_info(kOutOfMemory);
        return;
    }
    // A user-defined id other than 0 marks the spectrum. If the table has no ids at all nothing is
    // marked, and take_out_marked returns without a change.
    for (int u = 0; u < t->nUsedSpectra; ++u) marks[static_cast<std::size_t>(u)] = used_group(t, 3, u) != 0 ? 1 : 0;
    take_out_marked(edit_window(w), s, marks, false);
}

namespace {

constexpr const char kNoReintroduceAdvanced[] =
    "Advanced bucket tables are always re-calculated\nand saved if spectra change. Re-introducing spectra\ncan "
    "only be done by re-loading corresponding earlier\nversions of the table";
constexpr const char kNoResetAdvanced[] =
    "Advanced bucket tables are always re-calculated\nand saved if spectra change. Reset to an earlier\ntable  can "
    "only be done via Open bucket table to\nan earlier version of the table";

// Lists the spectra out of use and puts the chosen ones back in use,
// sorted into table order. True when the count changed.
bool reintroduce_chosen(BucketTable* t) {
    std::vector<int> out;  // 1-based spectra not in use, in table order
    std::vector<std::string> lines;
    std::vector<int32_t> chosen;
    try {
        for (int o = 1; o <= t->nSpectra; ++o) {
            if (bucket_spectrum_in_use(t, o)) continue;
            out.push_back(o);
            lines.push_back(stat_spectrum_line(spectrum_group(t, 2, o - 1), spectrum_group(t, 3, o - 1),
                                               spectrum_short_name(t, o - 1)));
        }
    } catch (const std::bad_alloc&) {
        msg_info(kOutOfMemory);
        return false;
    }
    if (!choose_lines(kSpectraTitle, kSpectraHeader, lines, &chosen)) return false;
    const int before = t->nUsedSpectra;
    // Entry k of out, lines and chosen belongs to the same spectrum, because the first two were
    // filled together and the dialog returns one flag per line.
    for (std::size_t k = 0; k < out.size(); ++k) {
        // The index array is never enlarged here: with 11 entries and 8 spectra in use, two more
        // fit into entries 9 and 10 and further choices are passed over.
        if (!chosen[k] || static_cast<std::size_t>(t->nUsedSpectra) + 1 >= t->usedSpectrumIndex.size()) continue;
        t->usedSpectrumIndex[static_cast<std::size_t>(++t->nUsedSpectra)] = out[k];
    }
    if (t->nUsedSpectra == before) return false;
    // New spectra were appended behind the others, for instance 1, 2, 4, 3. Sorting restores table
    // order and rebuilds the names, which the loop above did not touch.
    bucket_sort_used_spectra(t);
    return true;
}

// The PLS spectra command's guard: the current object and its table in the
// PLS context with a Y table in use, else null.
BucketTable* pls_edit_guard(void* window, statObject** s) {
    *s = stat_current(edit_window(window));
    BucketTable* t = stat_check_context(*s, kStatContextPls, 0, 0);
    return t != nullptr && pls_has_y_table(*s) ? t : nullptr;
}

// The model again after a change of the spectra in use, the Y table
// following the bucket table position by position.
void recompute_pls(plat::Window widget, void* w, statObject* s) {
    // The alignment has to come before the model, as PLS pairs row by row and both tables must
    // list the same spectra in the same order.
    pls_align_y_table(*s->bt, s->yTable.get());
    stat_basic_pls(widget, w, nullptr);
}

}  // namespace

void stat_reintroduce_spectra(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    // The tests run from left to right, so the selection list opens only when the table allows a
    // change and some spectra are out of use. The window is cleared after a real change only.
    if (t == nullptr || !spectra_out(t, kNoReintroduceAdvanced) || !reintroduce_chosen(t)) return;
    stat_clear_window(shell_viewer_state(edit_window(w)));
    recompute_pca(edit_window(w), s);
}

void stat_reset_spectra(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr || !spectra_out(t, kNoResetAdvanced)) return;
    // No selection is needed here, and the count is known to change, because spectra_out has just
    // found fewer spectra in use than the table holds.
    stat_reset_used_spectra(t);
    stat_clear_window(shell_viewer_state(edit_window(w)));
    recompute_pca(edit_window(w), s);
}

// --- spectra commands of PLS ----------------------------------------------------------

void stat_pls_take_out_spectra(plat::Window widget, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pls_edit_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int32_t> marks;
    if (mark_used_spectra(edit_window(w), t, &marks) < 0) return;
    // Tested before either table is compacted, since a refusal must leave the X and Y tables in
    // step. With 10 spectra in use at most 4 may go.
    if (std::count(marks.begin(), marks.end(), 1) > t->nUsedSpectra - kSpectraKept) {
        msg_info("Too few spectra left for calculation");
        return;
    }
    const int before = t->nUsedSpectra;
    // The Y table's positions move in step with those of the bucket table.
    stat_compact_used_spectra(s->yTable.get(), marks);
    // Both tables got the same marks. If nothing was marked the Y table is unchanged too, so
    // leaving here keeps the two consistent.
    if (stat_compact_used_spectra(t, marks) == before) return;
    if (is_advanced(t)) stat_recalc_dynamic_table(edit_window(w), 0);
    // The recalculation may have left the object without a table. Then there is nothing to model,
    // and the window is just redrawn.
    if (!s->bt) {
        edit_relayout(edit_window(w));
        return;
    }
    // Basic PLS outside the PLS context aligns the Y table with the spectra in use.
    s->statContext = kStatContextPca;
    stat_basic_pls(widget, w, nullptr);
}

void stat_pls_reintroduce_spectra(plat::Window widget, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pls_edit_guard(w, &s);
    if (t == nullptr || !spectra_out(t, kNoReintroduceAdvanced) || !reintroduce_chosen(t)) return;
    recompute_pls(widget, w, s);
}

void stat_pls_reset_spectra(plat::Window widget, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pls_edit_guard(w, &s);
    if (t == nullptr || !spectra_out(t, kNoResetAdvanced)) return;
    stat_reset_used_spectra(t);
    recompute_pls(widget, w, s);
}

// --- bucket commands ----------------------------------------------------------------

namespace {

// The list of buckets in use keeps, in order, the buckets without the
// taken-out flag.
void drop_flagged_buckets(BucketTable* t) {
    // Works in place: with buckets 1, 2, 3, 4 in use and 2 flagged, the list becomes 1, 3, 4 and
    // the count 3. A bucket number outside the flag array counts as not flagged and stays in use.
    const int n = std::min<int>(t->nUsedBuckets, static_cast<int>(t->usedBucketIndex.size()) - 1);
    int kept = 0;
    for (int u = 1; u <= n; ++u) {
        const int b = t->usedBucketIndex[static_cast<std::size_t>(u)];
        const bool flagged = b >= 1 && static_cast<std::size_t>(b) < t->bucketExcluded.size() &&
                             t->bucketExcluded[static_cast<std::size_t>(b)] != 0;
        if (!flagged) t->usedBucketIndex[static_cast<std::size_t>(++kept)] = b;
    }
    t->nUsedBuckets = kept;
}

}  // namespace

void stat_apply_bucket_takeout(ShellRecord* window) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr) return;
    // Expects the flags to be set already and derives the shorter list from them. Positions in the
    // list shift here, so a caller has to finish its work with positions before this call.
    drop_flagged_buckets(t);
    stat_clear_window(shell_viewer_state(window));
    recompute_pca(window, s);
}

void stat_pls_apply_bucket_takeout(ShellRecord* window) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr) return;
    drop_flagged_buckets(t);
    stat_clear_window(shell_viewer_state(window));
    // There is no callback widget at this point, so null is passed on to the PLS command in its
    // place.
    recompute_pls(nullptr, window, s);
}

namespace {

// The taken-out flag of the bucket at 0-based position u of the list in
// use; false when the position holds none.
bool flag_used_bucket(BucketTable* t, int u) {
    // Two steps lead to the flag: position u reads index entry u + 1, and the bucket number found
    // there selects the flag. With position 2 holding bucket 7, flag 7 is set. True also comes
    // back for a bucket that was flagged before.
    if (u < 0 || static_cast<std::size_t>(u) + 1 >= t->usedBucketIndex.size()) return false;
    const int b = t->usedBucketIndex[static_cast<std::size_t>(u) + 1];
    if (b < 1 || static_cast<std::size_t>(b) >= t->bucketExcluded.size()) return false;
    t->bucketExcluded[static_cast<std::size_t>(b)] = 1;
    return true;
}

// One flag per bucket plus the unused entry 0. The array only grows, so flags set earlier survive,
// and new entries start as not taken out. It must run before flag_used_bucket, which refuses
// buckets beyond the array.
void make_flag_array(BucketTable* t) {
    if (t->bucketExcluded.size() < static_cast<std::size_t>(t->nBuckets) + 1)
        t->bucketExcluded.resize(static_cast<std::size_t>(t->nBuckets) + 1, 0);
}

// Asks for the list file under title; the remembered name, or the session
// folder's default, is proposed. False after Cancel.
bool ask_list_file(const char* title, std::string* file) {
    char name[1024] = {};
    char remembered[kSettingsTextSize] = {};
    int ok = 0;
    // With a remembered name the settings key goes to the dialog. Without one the dialog gets the
    // default name and no key, so this function stores the confirmed name itself.
    if (settings_load(kTakeOutListKey, "%s", remembered) == 0 && remembered[0] != '\0') {
        ok = ask_file_remembered(title, kTakeOutListKey, name, sizeof name, nullptr);
    } else {
        if (session_file_path(name, sizeof name, kTakeOutListDefault) != 0) name[0] = '\0';
        ok = ask_file_remembered(title, nullptr, name, sizeof name, nullptr);
        if (ok == 1) settings_save(kTakeOutListKey, "%s", name);
    }
    if (ok != 1 || name[0] == '\0') return false;
    *file = name;
    return true;
}

// The second number is printed before the first, the reverse of the list file. A one-dimensional
// table shows the second number alone, and mass spectrometry tables get five decimals instead of
// three.
std::string bucket_list_line(const BucketTable* t, double first, double second, const char* name) {
    char line[256];
    if (t->b && t->b->dimension == 1)
        std::snprintf(line, sizeof line, "%.3f %s", second, name);
    else if (is_ms(t))
        std::snprintf(line, sizeof line, "%.5f %.5f %s", second, first, name);
    else
        std::snprintf(line, sizeof line, "%.3f %.3f %s", second, first, name);
    return line;
}

// The line of a flagged bucket in "reintroduce buckets".
std::string flagged_bucket_line(const BucketTable* t, const BucketDescriptor& d) {
    char line[320];
    // The limits pass through single precision before they are printed, so the last digit follows
    // the rounded float and not the stored double.
    const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    const BucketParams* b = t->b.get();
    const char* unit1 = b != nullptr ? b->unitName1 : "";
    const char* unit2 = b != nullptr ? b->unitName2 : "";
    // The layouts take different descriptor values: one dimension prints values 2 and 1, two
    // dimensions print 1 and 2 with the second unit, then 4 and 5 with the first unit.
    if (b == nullptr || b->dimension != 2)
        std::snprintf(line, sizeof line, "%3.2f - %3.2f %s ", f(d.values[2]), f(d.values[1]), unit1);
    else
        std::snprintf(line, sizeof line, "%3.2f - %3.2f %s, %3.2f - %3.2f %s ", f(d.values[1]), f(d.values[2]),
                      unit2, f(d.values[4]), f(d.values[5]), unit1);
    std::string out = line;
    // The label is a fixed array that may be filled to its end, so its length is limited by the
    // array size instead of relying on a terminator.
    if (d.label[0] != '\0') out += std::string(d.label, strnlen(d.label, sizeof d.label));
    return out;
}

}  // namespace

void stat_take_out_buckets(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int32_t> flags;
    std::vector<std::string> labels;
    try {
        // The flag array must have its full size before points are picked, otherwise
        // flag_used_bucket would turn down buckets beyond its end.
        make_flag_array(t);
        flags.assign(static_cast<std::size_t>(t->nUsedBuckets), 0);
        for (int u = 1; u <= t->nUsedBuckets; ++u) labels.push_back(std::to_string(u));
    } catch (const std::bad_alloc&) {
        msg_info("no memory available");
        return;
    }
    const std::vector<const char*> label_ptrs = line_pointers(labels);
    // The labels are the 1-based positions as text. The last argument is 0 for buckets here, while
    // mark_spectra passes 1 for spectra.
    stat_select_points(edit_window(w), t, flags.data(), label_ptrs.data(), 0);
    int flagged = 0;
    for (int u = 0; u < t->nUsedBuckets; ++u)
        if (flags[static_cast<std::size_t>(u)] == 1 && flag_used_bucket(t, u)) ++flagged;
    // The PCA is repeated only if at least one bucket was really flagged; leaving the selection
    // without a pick costs nothing.
    if (flagged > 0) stat_apply_bucket_takeout(edit_window(w));
}

void stat_take_out_buckets_from_list(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    std::string file;
    if (!ask_list_file("save bucket take out list", &file)) return;
    auto list = std::make_unique<TakeOutList>();
    if (takeout_list_read(file.c_str(), list.get()) < 1) {
        msg_info("list is empty");
        return;
    }
    std::vector<int> found;  // 0-based positions in use
    std::vector<std::string> lines;
    for (int k = 0; k < kTakeOutEntries; ++k) {
        if (list->first[k] == 0.0 && list->second[k] == 0.0) continue;
        // A stored pair need not match a bucket exactly, as the nearest one in use is taken; a
        // pair without any is dropped. Two pairs may lead to the same bucket, which then is simply
        // flagged twice.
        const int u = find_nearest_bucket(t, list->first[k], list->second[k], 0, nullptr, nullptr);
        if (u < 0) continue;
        // found and lines grow together, so a chosen line k refers to found[k].
        found.push_back(u);
        lines.push_back(bucket_list_line(t, list->first[k], list->second[k], list->names[k]));
    }
    std::vector<int32_t> chosen;
    if (!choose_lines("Select buckets to exclude", "", lines, &chosen)) return;
    make_flag_array(t);
    int flagged = 0;
    for (std::size_t k = 0; k < found.size(); ++k)
        if (chosen[k] && flag_used_bucket(t, found[k])) ++flagged;
    if (flagged > 0) stat_apply_bucket_takeout(edit_window(w));
}

void stat_edit_takeout_list(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    std::string file;
    if (!ask_list_file("bucket take out list", &file)) return;
    auto list = std::make_unique<TakeOutList>();
    // A file that cannot be opened gives an empty list instead of an error, so the command can
    // also be used to start a new list.
    if (takeout_list_read(file.c_str(), list.get()) < 0) *list = TakeOutList{};
    // The question comes only when there is something to add. The merge changes the list in
    // memory, and the file is written at the end after a second file dialog, which may name
    // another file.
    if (bucket_any_taken_out(t) &&
        ask_yes_no("There are already buckets taken out.\nDo you want to add them to the list?") == 1)
        takeout_list_merge_flagged(list.get(), t);
    const int type = t->b ? t->b->dataType : 0;
    const bool ms = is_ms(t);
    // The axis names depend on the data type: time and mass for mass spectrometry, time twice for
    // HPLC, w1 and w2 otherwise. The form below takes the second column and its name before the
    // first.
    const char* first_axis = ms || type == kBucketHplcType ? "time" : "w1";
    const char* second_axis = ms ? "mass" : type == kBucketHplcType ? "time" : "w2";
    const int dimension = t->b ? t->b->dimension : 1;
    if (!edit_exclude_buckets(std::span<char[kTakeOutNameSize]>(list->names), list->second, list->first, dimension,
                              second_axis, first_axis))
        return;
    if (!ask_list_file("save bucket take out list", &file)) return;
    if (takeout_list_write(file.c_str(), *list) != 0) {
        file_error("Can't open file for writing", file.c_str());
        return;
    }
    settings_save(kTakeOutListKey, "%s", file.c_str());
}

void stat_reintroduce_buckets(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    if (!bucket_any_taken_out(t)) {
        msg_info(kNoBucketsOut);
        return;
    }
    std::vector<int> flagged;  // 1-based buckets
    std::vector<std::string> lines;
    for (int b = 1; b <= t->nBuckets && static_cast<std::size_t>(b) < t->bucketExcluded.size(); ++b) {
        if (!t->bucketExcluded[static_cast<std::size_t>(b)]) continue;
        flagged.push_back(b);
        // A flagged bucket without a descriptor gets a blank one, so it still has a line and the
        // choices stay in step with flagged.
        const BucketDescriptor d = static_cast<std::size_t>(b) <= t->descriptors.size()
                                       ? t->descriptors[static_cast<std::size_t>(b) - 1]
                                       : BucketDescriptor{};
        lines.push_back(flagged_bucket_line(t, d));
    }
    std::vector<int32_t> chosen;
    if (!choose_lines("reintroduce buckets", "bucket region", lines, &chosen)) return;
    for (std::size_t k = 0; k < flagged.size(); ++k)
        if (chosen[k]) t->bucketExcluded[static_cast<std::size_t>(flagged[k])] = 0;
    // The PCA rebuilds the list of buckets in use and leaves out the
    // buckets still flagged.
    stat_clear_window(shell_viewer_state(edit_window(w)));
    recompute_pca(edit_window(w), s);
}

void stat_reset_buckets(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    if (!bucket_any_taken_out(t)) {
        msg_info(kNoBucketsOut);
        return;
    }
    // Clearing the flags is enough; the list of buckets in use is not touched here, because the
    // PCA that follows rebuilds it.
    std::fill(t->bucketExcluded.begin(), t->bucketExcluded.end(), 0);
    stat_clear_window(shell_viewer_state(edit_window(w)));
    recompute_pca(edit_window(w), s);
}

// Starts at 1 because entry 0 belongs to no bucket, and stops at the bucket count even if the
// array is longer. A table whose flag array was never made has nothing taken out.
int bucket_any_taken_out(const BucketTable* t) {
    if (t == nullptr) return 0;
    for (std::size_t b = 1; b < t->bucketExcluded.size() && b <= static_cast<std::size_t>(t->nBuckets); ++b)
        if (t->bucketExcluded[b]) return 1;
    return 0;
}

// --- PCA test set validation -----------------------------------------------------------

void stat_test_set_validation(plat::Window, void* w, void*) {
    ShellRecord* window = edit_window(w);
    statObject* s = nullptr;
    BucketTable* t = pca_edit_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int32_t> marks;
    const int chosen = mark_used_spectra(window, t, &marks);
    if (chosen < 0) return;
    // The chosen spectra build the model and the others are projected into it. Fewer than 4 are
    // refused before anything is reordered.
    if (chosen < 4) {
        msg_info("number of selected spectra too low!");
        return;
    }
    const int total = t->nUsedSpectra;
    // The PCA works on the leading spectra in use, so the chosen ones have to be at the front
    // before the count is lowered further down.
    stat_move_selected_first(t, marks, chosen);
    if (is_advanced(t)) stat_recalc_dynamic_table(window, chosen);
    if (!s->bt) return;
    // The recalculation may have put another table into the object, so the pointer is fetched
    // again before it is used.
    t = s->bt.get();
    s->statContext = kStatContextPca;
    if (!t->attributes) t->attributes = std::make_unique<SpectrumAttributeColumns>();
    std::vector<int32_t>& classify = t->attributes->usedValues[0];
    if (classify.size() < static_cast<std::size_t>(t->nUsedSpectra))
        classify.resize(static_cast<std::size_t>(t->nUsedSpectra), 0);
    // 0 stands for a model spectrum and 1 for a test spectrum: with 4 chosen out of 6 the column
    // reads 0 0 0 0 1 1.
    for (std::size_t u = 0; u < classify.size(); ++u) classify[u] = static_cast<int>(u) >= chosen ? 1 : 0;
    stat_clear_window(shell_viewer_state(window));
    edit_relayout(window);
    const int n_all = t->nUsedSpectra;
    // Lowers the count for the PCA alone, so that only the chosen spectra shape the model. It is
    // put back before the result is looked at, because the projection needs the full count and a
    // failed run must not lose spectra.
    t->nUsedSpectra = std::min(chosen, total);
    const int rc = pca_run(s, 0, 0);
    t->nUsedSpectra = n_all;
    if (rc == 0) {
        s->groupIdSettings[0] = 1;
        if (pca_project_table(s) == 0) {
            s->currentStatAction = kStatActionPcaTestSet;
            stat_set_critical_groups(window);
            rebuild_plots(window, s);
        }
    }
    // The decomposition belongs to the chosen subset only, so it is marked as not done and a later
    // step does not take it for a PCA of the full selection.
    s->svdDoneFlag = 0;
    s->lastStatAction = s->currentStatAction;
}

// --- saving modified tables ------------------------------------------------------------

namespace {

// The function that recalculates a dynamic table. It is never null, because
// stat_set_dynamic_recalc replaces null with the standard function, so the call needs no test.
DynamicRecalcFn g_dynamic_recalc = recalc_dynamic_table;

// One limit for buckets and spectra together in the history text.
constexpr int kHistoryItems = 256;

// The table folder of a location without a trailing "/".
std::string location_folder(const DataLocation& l) {
    // The folder is used if it is set, otherwise the part of the file path before its last slash:
    // "/data/t1/bucket_table" gives "/data/t1". A file name without a slash gives an empty string,
    // and a lone "/" is kept.
    std::string f = l.current_folder != nullptr && l.current_folder[0] ? l.current_folder : "";
    if (f.empty() && l.current_file != nullptr) {
        f = l.current_file;
        const std::size_t slash = f.find_last_of('/');
        f = slash == std::string::npos ? std::string() : f.substr(0, slash);
    }
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

// The Y tables ("ytable.<number>") of a folder, by file name.
std::vector<std::string> y_table_names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that does not exist or cannot be opened yields an empty list
    // instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        // Length 7 is the bare prefix without a number. "ytable.12" passes, while "ytable.12.pars"
        // fails the digit test, so parameter files do not count as tables.
        if (n.rfind("ytable.", 0) != 0 || n.size() == 7) continue;
        if (n.find_first_not_of("0123456789", 7) != std::string::npos) continue;
        names.push_back(n);
    }
    // Sorted as text, so "ytable.10" comes before "ytable.2".
    std::sort(names.begin(), names.end());
    return names;
}

DataLocation file_in_folder(const std::string& folder, const std::string& name) {
    DataLocation l;
    bucket_location_set_folder(&l, folder.c_str());
    str_copy_n(l.file_name, folder + "/" + name, sizeof l.file_name);
    io_location_point_refs(&l);
    return l;
}

// Copies the Y tables of the table's folder into folder, each reduced to
// the X table's spectra in use.
void save_y_tables(const BucketTable* x, const std::string& source, const std::string& folder) {
    for (const std::string& name : y_table_names(source)) {
        auto y = bucket_table_new();
        if (!y) return;
        y->location = file_in_folder(source, name);
        if (read_bucket_table(y.get()) != 0) {
            file_error("unable to read Y table from", (source + "/" + name).c_str());
            continue;
        }
        // The selection is carried over by spectrum number, which makes sense only if both tables
        // hold the same number of spectra. Otherwise the Y table is written with the selection it
        // was read with. The names are rebuilt last, since they follow the index.
        if (y->nSpectra == x->nSpectra) {
            y->usedSpectrumIndex = x->usedSpectrumIndex;
            y->nUsedSpectra = x->nUsedSpectra;
            if (x->attributes && y->attributes)
                for (int c = 0; c < 4; ++c) y->attributes->values[c] = x->attributes->values[c];
            bucket_rebuild_used_names(y.get());
        }
        const DataLocation target = file_in_folder(folder, name);
        if (write_bucket_table_data(y.get(), &target, 1, 0, 0, "Spectra / Buckets taken out") != 0)
            file_error("unable to save Y table", target.file_name);
    }
}

// Removes each Y table with its ".pars" file and nothing else in the folder. Errors go into the
// error code and are passed over, so a missing parameter file does not stop the loop.
void remove_y_tables(const std::string& folder) {
    std::error_code ec;
    for (const std::string& name : y_table_names(folder)) {
        std::filesystem::remove(folder + "/" + name, ec);
        std::filesystem::remove(folder + "/" + name + ".pars", ec);
    }
}

// Writes the table's spectra and buckets in use to target; the table's
// parameters and names are as they were afterwards.
int write_reduced(BucketTable* t, const DataLocation& target, int prepared) {
    const BucketParams saved = *t->b;
    if (prepared) bucket_fix_file_names(t, 0);
    // The result is kept until the names and parameters have been put back, so a failed write
    // leaves the table in memory in the same state as a successful one.
    const int rc = write_bucket_table_data(t, &target, 1, 1, 0, nullptr);
    if (prepared) bucket_fix_file_names(t, 1);
    *t->b = saved;
    return rc;
}

}  // namespace

// Returns the function used before, so that a caller can install another one for a while and put
// the old one back.
DynamicRecalcFn stat_set_dynamic_recalc(DynamicRecalcFn fn) {
    const DynamicRecalcFn old = g_dynamic_recalc;
    g_dynamic_recalc = fn != nullptr ? fn : recalc_dynamic_table;
    return old;
}

std::string stat_modified_history_text(const BucketTable* t, int recalculated) {
    if (recalculated) return "Dynamic table recalculated";
    if (t == nullptr || (t->nUsedSpectra >= t->nSpectra && !bucket_any_taken_out(t)))
        return "bucket table written from memory, no spectra or buckets taken out";
    std::string text;
    int items = 0;
    bool cut = false;
    char item[96];
    if (bucket_any_taken_out(t)) {
        text = "Buckets taken out: ";
        int counter = 0;
        const bool two_d = t->b && t->b->dimension == 2;
        for (int b = 1; b <= t->nBuckets && static_cast<std::size_t>(b) < t->bucketExcluded.size(); ++b) {
            if (!t->bucketExcluded[static_cast<std::size_t>(b)]) continue;
            // Reached only when a further item would follow, so exactly 256 items are listed in
            // full. With 200 buckets and 100 spectra out, 56 spectra are still named and the text
            // ends with dots.
            if (items == kHistoryItems) {
                cut = true;
                break;
            }
            const char* separator = ",";
            // The counter also runs for the first item, which prints no separator. The breaks
            // therefore fall before items 5, 10 and 15: four buckets on the first line and five on
            // each following one.
            if (counter >= 4) {
                counter = 0;
                separator = ",    \n";
            } else {
                ++counter;
            }
            if (items > 0) text += separator;
            const BucketDescriptor d = static_cast<std::size_t>(b) <= t->descriptors.size()
                                           ? t->descriptors[static_cast<std::size_t>(b) - 1]
                                           : BucketDescriptor{};
            if (two_d)
                std::snprintf(item, sizeof item, "%.4f-%.4f", d.values[3], d.values[0]);
            else
                std::snprintf(item, sizeof item, "%.4f", d.values[0]);
            text += item;
            ++items;
        }
        if (!cut) text += "\n";
    }
    bool first = true;
    // Goes on with the item count of the buckets and is skipped when that list was already cut.
    for (int o = 1; o <= t->nSpectra && !cut; ++o) {
        if (bucket_spectrum_in_use(t, o)) continue;
        if (items == kHistoryItems) {
            cut = true;
            break;
        }
        text += first ? "Spectra taken out:" : "\n    ";
        text += spectrum_short_name(t, o - 1);
        first = false;
        ++items;
    }
    if (cut) text += ",...... \n";
    return text;
}

int save_modified_table(statObject* s, DataLocation* out, const char* title, int recalculated) {
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr || !t->b) return -1;
    std::int32_t mode = settings_load_int(kYTableSaveModeKey, 1);
    DataLocation target;
    // Proposes the target of the last save, or the table's own location if none is remembered.
    if (io_location_read(&target, kBucketModifiedKey) != 0) target = t->location;
    const std::string own = location_folder(t->location);
    const bool own_y_tables = !y_table_names(own).empty();
    if (!select_modified_table_output(&target, &mode, own_y_tables ? 1 : 0,
                                      title != nullptr ? title : "Save modified table", "/bucket_table"))
        return -1;
    // The choices are remembered as soon as the dialog is confirmed, even if the save is refused
    // or fails later. The same holds for out, so callers should use it only after a result of 0.
    settings_save_int(kYTableSaveModeKey, mode);
    io_location_write(&target, kBucketModifiedKey);
    if (out != nullptr) *out = target;
    const std::string folder = location_folder(target);
    const bool nmr = t->b->dataType == kBucketNmrType;
    // Y tables that mode 0 would delete are never deleted unasked.
    if (nmr && mode == 0 && !y_table_names(folder).empty() &&
        ask_yes_no("You want to overwrite existing directory\nbut not save the Y tables. Really continue ?") != 1)
        return -1;
    if (write_reduced(t, target, s->displayOptions.showPreparedSpectrum) != 0) {
        msg_info("error writing modified bucket table");
        return -1;
    }
    file_history_add(folder.c_str(), "Modified Bucket table");
    bucket_history_add(&t->location, &target, stat_modified_history_text(t, recalculated).c_str());
    // The Y tables follow only after the bucket table was written, so a failed write neither
    // deletes nor replaces any. Mode 0 removes those in the target folder; other modes copy them
    // from the table's own folder, reduced to the same spectra.
    if (nmr) {
        if (mode == 0)
            remove_y_tables(folder);
        else
            save_y_tables(t, own, folder);
    }
    return 0;
}

void stat_save_modified_table_cmd(plat::Window, void* w, void*) {
    statObject* s = stat_current(edit_window(w));
    BucketTable* t = stat_check_context(s, 0, 0, kStatActionClassification);
    if (t == nullptr) return;
    if (s->statContext != kStatContextPca && s->statContext != kStatContextPls) {
        msg_info("do PCA or PLS first");
        return;
    }
    // A table without anything taken out would be saved as a plain copy, so the user has to agree
    // first.
    if (t->nUsedSpectra >= t->nSpectra && !bucket_any_taken_out(t) &&
        ask_yes_no("bucket table has not changed: save anyway?") != 1)
        return;
    if (save_modified_table(s, nullptr, nullptr, 0) == 0)
        msg_info("Bucket table reduced by taken out spectra or buckets\nis saved to disk.\nThe table ressident in "
                 "memory is the original table.\nTaken out spectra or buckets do not take part in PCA.");
}

// --- dynamic tables ----------------------------------------------------------------------

int stat_recalc_dynamic_table(ShellRecord* window, int n_leading) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    // For a table that is not advanced there is nothing to do, and that counts as success.
    if (t == nullptr || !is_advanced(t)) return 0;
    msg_info("Advanced bucket tables must be re-calculated and\nsaved to disk if spectra change !\nPlease choose a "
             "new bucket table directory if\nyou want to keep the old table.");
    // Copied by value, as the table it comes from is replaced further down.
    const DataLocation remembered = t->location;
    // The buckets taken out before, to mark them in the new table.
    BucketTable before;
    before.nBuckets = t->nBuckets;
    before.descriptors = t->descriptors;
    before.bucketExcluded = t->bucketExcluded;
    DataLocation work;
    // A failure here leaves before the new table is loaded, so the object keeps its present table.
    if (g_dynamic_recalc(t, n_leading, &work) < 0) {
        // The work folder may hold part of a table: nothing of it is used.
        msg_info("Error while re-calculating dynamic table");
        return -1;
    }
    const double min_variance = t->minVariance;
    stat_object_dump(s);
    if (stat_load_new_table(window, &work) != 0) return -1;
    // Loading replaces the object's content, so both pointers are fetched again and the old ones
    // must not be used any more.
    s = stat_current(window);
    t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr) return -1;
    // The flags are carried over from the saved descriptors, as the new table may number its
    // buckets differently. Marking has to come before the flagged buckets are set to zero.
    bucket_mark_taken_out(t, &before);
    bucket_zero_flagged_buckets(t);
    s->statContext = kStatContextPca;
    t->minVariance = min_variance;
    stat_object_dump(s);
    // The table was loaded from the work location. Its former location is put back before the
    // save, which proposes it and reads the Y tables from its folder; the chosen one takes its
    // place only after a successful save.
    t->location = remembered;
    DataLocation chosen;
    if (save_modified_table(s, &chosen, "Save re-calculated dynamic table to disk", 1) == 0) t->location = chosen;
    // A cancelled or failed save still counts as success, because the recalculated table is in
    // memory and ready for use.
    return 0;
}

// Prints the state to standard output for tracing and changes nothing. Without a table or its
// parameters it prints nothing at all.
void stat_object_dump(const statObject* s) {
    if (s == nullptr || !s->bt || !s->bt->b) return;
    const BucketTable& t = *s->bt;
    const BucketParams& b = *t.b;
    std::printf("\n");
    std::printf("s->statObjectName        = %s\n", s->statObjectName.data());
    std::printf("s->objectType            = %d\n", s->objectType);
    std::printf("s->statContext           = %d\n", s->statContext);
    std::printf("s->lastStatAction        = %d\n", s->lastStatAction);
    std::printf("s->currentStatAction     = %d\n", s->currentStatAction);
    std::printf("s->svdDoneFlag           = %d\n", s->svdDoneFlag);
    std::printf("s->changeNumberOfPcFlag  = %d\n", s->changeNumberOfPcFlag);
    std::printf("s->varianceScalingMode   = %d\n", s->varianceScalingMode);
    std::printf("s->bt                    = %d\n", static_cast<int>(reinterpret_cast<std::uintptr_t>(&t)));
    std::printf("s->bt->minVariance       = %f\n", t.minVariance);
    std::printf("s->bt->b:from,to,height  = %f, %f, %f\n", b.from[0], b.to[0], b.height);
    std::printf("s->bt->b:from,to,width   = %f, %f, %f\n", b.from[1], b.to[1], b.width);
    std::printf("s->bt->b:tr-min,max,mode = %f, %f, %d\n", b.trMin, b.trMax, b.trMode);
}

// --- export and import ----------------------------------------------------------------------

void stat_export_table(plat::Window, void* w, void*) {
    statObject* s = stat_current(edit_window(w));
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr) {
        msg_info("open or create (new) bucket table first");
        return;
    }
    // Read once, so that the two name changes around the export come as a pair: 0 before it and 1
    // after it.
    const int prepared = s->displayOptions.showPreparedSpectrum;
    if (prepared) bucket_fix_file_names(t, 0);
    export_bucket_table(t);
    if (prepared) bucket_fix_file_names(t, 1);
}

void stat_import_table(plat::Window, void* w, void*) {
    ShellRecord* window = edit_window(w);
    model_clear_start_hint_once();
    // The present object is released before a new one is made, so the import starts without any
    // state of an earlier analysis. Nothing of the old table can be recovered if the import is
    // abandoned.
    if (statObject* old = stat_current(window)) stat_object_free(old);
    if (stat_object_create(window) != 0) return;
    statObject* s = stat_current(window);
    s->bt = bucket_table_new();
    if (!s->bt) {
        msg_info(kOutOfMemory);
        return;
    }
    import_bucket_table(s->bt.get());
    s->svdDoneFlag = 0;
}

// --- group ids ---------------------------------------------------------------------------

int stat_group_ids_save(const std::array<int32_t, 4>& g) {
    return settings_save(kStatGroupIdsKey, "%d %d %d %d", g[0], g[1], g[2], g[3]);
}

namespace {

// Sets the user-defined id of position u (0-based) and of its spectrum.
void set_user_id(BucketTable* t, int u, int id) {
    // Writes the id twice: by position for the plots and by spectrum for the table. With position
    // 2 holding spectrum 5, entry 2 of the first array and entry 4 of the second are set. The
    // second copy keeps the id when the arrays by position are rebuilt. Missing arrays are made on
    // demand, and u must lie below the number of spectra in use.
    if (!t->attributes) t->attributes = std::make_unique<SpectrumAttributeColumns>();
    std::vector<int32_t>& used = t->attributes->usedValues[3];
    std::vector<int32_t>& all = t->attributes->values[3];
    if (used.size() < static_cast<std::size_t>(t->nUsedSpectra)) used.resize(static_cast<std::size_t>(t->nUsedSpectra), 0);
    if (all.size() < static_cast<std::size_t>(t->nSpectra)) all.resize(static_cast<std::size_t>(t->nSpectra), 0);
    used[static_cast<std::size_t>(u)] = id;
    const int o = static_cast<std::size_t>(u) + 1 < t->usedSpectrumIndex.size()
                      ? t->usedSpectrumIndex[static_cast<std::size_t>(u) + 1]
                      : 0;
    if (o >= 1 && o <= t->nSpectra) all[static_cast<std::size_t>(o) - 1] = id;
}

// The guard of the group commands: a table, not after a classification.
BucketTable* group_guard(void* window, statObject** s) {
    *s = stat_current(edit_window(window));
    return stat_check_context(*s, 0, 0, kStatActionClassification);
}

}  // namespace

void stat_set_group_id_display(plat::Window, void* w, void*) {
    ShellRecord* window = edit_window(w);
    statObject* s = stat_current(window);
    if (s == nullptr) return;
    std::array<int32_t, 4>& g = s->groupIdSettings;
    // The form works on a copy, so Cancel leaves the settings alone.
    GroupIdDisplay d{g[0], g[1], g[2], g[3]};
    const int classify = s->currentStatAction == kStatActionPcaTestSet ||
                         s->currentStatAction == kStatActionClassification;
    if (!edit_group_id_display(&d, 0, classify)) return;
    g = {d.classify_ids, d.critical_ids, d.initial_ids, d.user_ids};
    if (!s->bt) return;
    // The critical groups are set before the colours are applied, since the colours can depend on
    // them. Without a table the function has returned above, and the new settings stay in the
    // object without being saved.
    stat_set_critical_groups(window);
    stat_group_ids_save(g);
    stat_apply_group_colours(window, 0);
    edit_relayout(window);
}

void stat_new_user_group(plat::Window, void* w, void*) {
    ShellRecord* window = edit_window(w);
    statObject* s = nullptr;
    BucketTable* t = group_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int32_t> marks;
    if (mark_used_spectra(window, t, &marks) < 0) return;
    s->displayOptions.zoneGrouping = 3;
    int largest = 0;
    // Looks at the whole table and not just at the spectra in use, so the proposed id does not
    // clash with that of a spectrum taken out earlier. With ids 0, 2 and 2 the proposal is 3;
    // without any id the group gets 1 and no question is asked.
    for (int o = 0; o < t->nSpectra; ++o) largest = std::max(largest, spectrum_group(t, 3, o));
    int id = 1;
    if (largest > 0) {
        id = largest + 1;
        if (!select_initial_group_id(&id, largest)) return;
    }
    for (int u = 0; u < t->nUsedSpectra && static_cast<std::size_t>(u) < marks.size(); ++u)
        if (marks[static_cast<std::size_t>(u)] == 1) set_user_id(t, u, id);
    // Switches the display of user-defined ids on if it was off; any other setting stays as the
    // user chose it.
    if (s->groupIdSettings[3] == 0) s->groupIdSettings[3] = 1;
    stat_apply_group_colours(window, 1);
}

void stat_delete_user_groups(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = group_guard(w, &s);
    if (t == nullptr) return;
    s->displayOptions.zoneGrouping = 0;
    if (t->attributes) {
        // Both copies have to be cleared, otherwise the ids would come back when the arrays by
        // position are rebuilt from the table.
        std::fill(t->attributes->values[3].begin(), t->attributes->values[3].end(), 0);
        std::fill(t->attributes->usedValues[3].begin(), t->attributes->usedValues[3].end(), 0);
    }
    stat_apply_group_colours(edit_window(w), 1);
}

void stat_group_ids_from_table(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = group_guard(w, &s);
    if (t == nullptr) return;
    const int n = t->nUsedSpectra;
    std::vector<const char*> names;
    std::vector<int> matched;
    try {
        for (int u = 0; u < n; ++u) names.push_back(text_at(t->usedSpectrumPaths, u));
        matched.assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        msg_info(kOutOfMemory);
        return;
    }
    const int count = svc_attribute_table_matches(names.data(), n, matched.data());
    // A negative count ends the command without a message, while 0 is reported as nothing found.
    // In both cases the ids are unchanged.
    if (count < 0) return;
    if (count == 0) {
        msg_info("Requested combination of keys and values not found\nor none of the spectra names in table found "
                 "on display");
        return;
    }
    // This replaces the earlier user-defined ids of the spectra in use: matches get 1 and the
    // others 0. Spectra out of use keep theirs.
    for (int u = 0; u < n; ++u) set_user_id(t, u, matched[static_cast<std::size_t>(u)] ? 1 : 0);
    if (s->groupIdSettings[3] == 0) s->groupIdSettings[3] = 1;
    stat_apply_group_colours(edit_window(w), 1);
}

// PLS > Number of Spectra > "Save modified table": the PCA command's save
// in a PLS context with a Y table.
void stat_pls_save_modified_table(plat::Window widget, void* w, void* call_data) {
    statObject* s = stat_current(edit_window(w));
    if (stat_check_context(s, kStatContextPls, 0, 0) == nullptr) return;
    const BucketTable* y = s->yTable.get();
    // A Y table in which no spectrum or no bucket is in use counts as missing, so the save does
    // not start with it.
    if (y == nullptr || y->nUsedSpectra < 1 || y->nUsedBuckets < 1) {
        msg_info("open or create (new) Y table first");
        return;
    }
    stat_save_modified_table_cmd(widget, w, call_data);
}
