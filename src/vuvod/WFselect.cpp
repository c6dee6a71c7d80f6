/*
 * Lets the user describe data sets by path components, searches for them and returns the picked
 * paths. The path dialog edits a record, a path pattern is built from it, and every wanted kind is
 * searched into its own history file in the session folder. Those files are then read back into
 * one vector of entries with aligned display lines, from which a list dialog or the take-first
 * flag chooses. The record's dataType carries the kind from step to step, so it is rewritten along
 * the way. Results are packed into the caller's buffer, with the pointer list aimed into it.
 */
#include "vuvod/WFselect.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include <fnmatch.h>
#include <sys/stat.h>

#include "data/io_title.h"
#include "data/korv_par_lib.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/fselect.h"

namespace {

// The flags lie above the four kind bits 1, 2, 4 and 8, so one dims value can carry both.
constexpr int kKindAny = 0x200;
constexpr int kDimChoice = 0x400;
constexpr int kDimChoiceBoth = 0x800;
constexpr int kTakeFirst = 0x8000;
constexpr int kExactCount = 0x10000;
// With its ending null such a line takes 192 bytes, the figure file_select_from_history divides by
// to estimate the number of entries.
constexpr std::size_t kHistoryLineMax = 191;
// Added to the size of each history file in the memory estimate. The sum is then raised to at
// least kWorkMinimum, which stands for 1179648 / 192 = 6144 lines.
constexpr std::int64_t kWorkPerKind = 98304;
constexpr std::int64_t kWorkMinimum = 1179648;

// Ties one kind bit of dims to its data file name, its history file name and its label in the
// radio group.
struct KindInfo {
    int bit;
    const char* file;  // data file name
    const char* history;
    const char* choice;
};
// No file name here is contained in another, so strstr on a data type such as "1r 2rr " finds
// exactly the kinds it names. A new row must keep this true.
constexpr KindInfo kKinds[] = {
    {1, "1r", "FileSelect", "1D      "},
    {2, "2rr", "FileSelect2d", "2D      "},
    {4, "3rrr", "FileSelect3d", "3D      "},
    {8, "4rrrr", "FileSelect4d", "4D      "},
};

template <std::size_t N>
void set_field(char (&field)[N], const std::string& text) {
    // Text longer than the field is cut and still ended by null. The size comes from the array
    // type, so a plain pointer does not compile here.
    std::snprintf(field, N, "%s", text.c_str());
}

std::string pad(const std::string& text, std::size_t width) {
    std::string s = text;
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// Reads one line of at most kHistoryLineMax characters (CR dropped) into
// line; *too_long tells that the line was longer (its rest is skipped).
bool read_line(std::FILE* in, std::string& line, bool* too_long) {
    // Characters beyond the limit are read and dropped up to the newline, so the next call starts
    // at the beginning of a line.
    line.clear();
    *too_long = false;
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (line.size() >= kHistoryLineMax)
            *too_long = true;
        else
            line.push_back(static_cast<char>(c));
    }
    // An empty line still gives true. Only an end of file before any character gives false, so a
    // last line without a newline is not lost.
    return any;
}

// The text of the data set's title file; empty when there is none.
std::string dataset_title(const std::string& path) {
    const std::unique_ptr<char[]> text = read_title_file(path.c_str());
    return text ? std::string(text.get()) : std::string();
}

// The title's first line (a CR before its end dropped), at most 30
// characters: the title column of a list line.
std::string title_column_text(const std::string& title) {
    // Without a newline find gives npos, and substr then takes the whole title.
    std::string first = title.substr(0, title.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return first.substr(0, 30);
}

// "%-4s " per acquisition channel 1..3, stopping before the first channel
// whose nucleus begins with 'o' (off).
std::string nucleus_text(const std::string& path) {
    std::string n[3];
    par_read_acqu_info(path.c_str(), 0, &n[0], &n[1], &n[2], nullptr);
    std::string text;
    if (n[0].empty()) return text;
    for (const std::string& nucleus : n) {
        if (nucleus.empty() || nucleus[0] == 'o') break;
        char column[64];
        std::snprintf(column, sizeof column, "%-4s ", nucleus.c_str());
        text += column;
    }
    return text;
}

// One path split into its components, with the form that decides the columns and the sort key of
// its list line. The form stays 3 unless the pdata component is literally "pdata".
struct Parts {
    char partition[kVuvodPathSize], dataDir[kVuvodPathSize], user[kVuvodPathSize], spectroscopy[kVuvodPathSize],
        name[kVuvodPathSize], pdata[kVuvodPathSize], file[kVuvodPathSize], expno[kVuvodPathSize],
        procno[kVuvodPathSize];
    int form = 3;  // 1 data tree, 2 other path with a pdata folder, 3 any other path

    explicit Parts(const std::string& path) {
        split_data_path(path.c_str(), partition, dataDir, user, spectroscopy, name, pdata, file, expno, procno);
        if (std::strcmp(pdata, "pdata") == 0)
            form = std::strcmp(dataDir, "data") == 0 && std::strcmp(spectroscopy, "nmr") == 0 ? 1 : 2;
    }
    // Counts only the four components. The three backslashes put between them are added where the
    // column is padded.
    std::size_t joined_length() const {
        return std::strlen(partition) + std::strlen(dataDir) + std::strlen(user) + std::strlen(spectroscopy);
    }
};

// Largest component lengths of one history file, gathered in the first pass and used for padding
// in the second. Paths of form 3 are shown whole and need no widths.
struct Widths {
    std::size_t partition = 0, user = 0, name = 0, expno = 0, procno = 0;  // data-tree paths
    std::size_t joined = 0, name2 = 0, expno2 = 0;                          // other pdata paths
    bool any_tree = false;
};

// Gives 1 and sets value only when a digit stands at the position; otherwise value is left
// untouched. The number ends at the first other character, so "12  1" gives 12.
int leading_number(const std::string& s, std::size_t at, long* value) {
    if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return 0;
    *value = std::strtol(s.c_str() + at, nullptr, 10);
    return 1;
}

}  // namespace

// A kind that matches no table row gets the "FileSelectAny" name, which is how 0x200 is served.
// Both paths stay empty when the session path cannot be made, and callers must test for that.
HistoryFilePaths file_select_history_paths(int kind) {
    const char* name = "FileSelectAny";
    for (const KindInfo& k : kKinds)
        if (k.bit == kind) name = k.history;
    HistoryFilePaths paths;
    char buffer[kSessionPathSize];
    if (session_file_path(buffer, sizeof buffer, name) == 0) {
        paths.file = buffer;
        paths.error = paths.file + ".Error";
    }
    return paths;
}

bool compare_history_entries(const HistoryEntry& a, const HistoryEntry& b) {
    // Takes the text between the six-character list number and the key, so the numbering never
    // affects the order.
    const auto columns = [](const HistoryEntry& e) {
        const std::size_t from = std::min<std::size_t>(6, e.line.size());
        return std::string_view(e.line).substr(from, e.key > from ? e.key - from : 0);
    };
    const int c = columns(a).compare(columns(b));
    if (c != 0) return c < 0;
    long na = 0, nb = 0;
    // Numeric comparison puts experiment 9 before 10, where text order would put "10" first. Only
    // the leading number counts, so entries that differ just in the processing number are equal
    // here.
    if (leading_number(a.line, a.key, &na) && leading_number(b.line, b.key, &nb)) return na < nb;
    return std::string_view(a.line).substr(std::min(a.key, a.line.size())) <
           std::string_view(b.line).substr(std::min(b.key, b.line.size()));
}

void sort_history_entries(std::vector<HistoryEntry>& entries, std::size_t first) {
    if (first >= entries.size()) return;
    // The sort is stable, so entries that compare equal keep the order of the history file.
    std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(), compare_history_entries);
}

// Works in two passes: the first measures the column widths, the second filters the paths and
// builds the lines. With any set the first pass is skipped and the widths stay 0, so the columns
// are not aligned across lines.
int read_history_file(const std::string& history, std::vector<HistoryEntry>& entries, int evaluate_title,
                      const char* title_pattern, int show_title, int show_nucleus, int any, int maximum) {
    std::FILE* in = std::fopen(history.c_str(), "rb");
    if (!in) return 0;
    std::string line;
    bool too_long = false;

    Widths w;
    if (!any) {
        while (read_line(in, line, &too_long)) {
            // The same lines are skipped in both passes, so overlong lines and '#' lines do not
            // widen the columns.
            if (too_long || line.empty() || line[0] == '#') continue;
            const Parts p(line);
            if (p.form == 1) {
                w.any_tree = true;
                w.partition = std::max(w.partition, std::strlen(p.partition));
                w.user = std::max(w.user, std::strlen(p.user));
                w.name = std::max(w.name, std::strlen(p.name));
                w.expno = std::max(w.expno, std::strlen(p.expno));
                w.procno = std::max(w.procno, std::strlen(p.procno));
            } else if (p.form == 2) {
                w.joined = std::max(w.joined, p.joined_length());
                w.name2 = std::max(w.name2, std::strlen(p.name));
                w.expno2 = std::max(w.expno2, std::strlen(p.expno));
            }
        }
        std::rewind(in);
    }

    std::string pattern;
    // The pattern "any" switches the filter off, just like a cleared evaluate_title.
    const bool filter = evaluate_title && title_pattern && std::strcmp(title_pattern, "any") != 0;
    if (filter) {
        pattern = title_pattern;
        // A backslash would act as an escape in fnmatch. The title gets the same replacement
        // below, so a slash or backslash in one still meets a blank in the other.
        std::replace(pattern.begin(), pattern.end(), '\\', ' ');
        std::replace(pattern.begin(), pattern.end(), '/', ' ');
    }

    const std::size_t first = entries.size();
    // The limit counts entries already present from earlier kinds. A maximum of 6144 stops at 6143
    // entries, and the size is tested first so that no further line is read then.
    while (static_cast<int>(entries.size()) < maximum - 1 && read_line(in, line, &too_long)) {
        // A path longer than any of this system's paths is left out, never split.
        if (too_long || line.empty() || line[0] == '#') continue;
        if (any && data_file_kind(std::string_view(line)) == 0) continue;
        std::string title_column;
        if (filter || show_title) {
            const std::string title = dataset_title(line);
            if (filter) {
                std::string flat = title;
                for (char& c : flat)
                    if (c == '\n' || c == '\r' || c == '\\' || c == '/') c = ' ';
                // The pattern has to cover the whole flattened title, ignoring case, so a word
                // inside it needs "*" on both sides. A data set without a title is dropped even by
                // the pattern "*".
                if (flat.empty() || fnmatch(pattern.c_str(), flat.c_str(), FNM_CASEFOLD) != 0) continue;
            }
            if (show_title) title_column = title_column_text(title);
        }
        const std::string nucleus = show_nucleus ? nucleus_text(line) : std::string();

        const Parts p(line);
        HistoryEntry e;
        e.path = line;
        std::string& d = e.line;
        // Six characters hold the place of the list number. The first five are overwritten after
        // sorting, when the position is known.
        d = "   0: ";
        if (p.form == 1) {
            d += pad(p.partition, w.partition) + "  ";
            d += pad(p.user, w.user) + " ";
            d += pad(p.name, w.name) + " ";
            // The key starts at the experiment number: the columns before it are compared as text,
            // the rest from here by number where possible.
            e.key = d.size();
            d += pad(p.expno, w.expno) + " ";
            d += pad(p.procno, w.procno) + " ";
        } else if (p.form == 2) {
            if (std::strcmp(p.procno, "view-data") == 0) continue;
            std::string joined = std::string(p.partition) + '\\' + p.dataDir + '\\' + p.user + '\\' + p.spectroscopy;
            // The 3 makes room for the backslashes that joined_length leaves out. With a joined
            // width of 20 and a partition width of 5 the column is 23 wide.
            d += pad(joined, std::max(w.joined, w.partition) + 3) + " ";
            d += pad(p.name, w.name2) + " ";
            e.key = d.size();
            d += pad(p.expno, w.expno2) + " ";
            // The processing number is padded only when the file also holds data-tree paths, whose
            // lines pad it to the same width.
            d += (w.any_tree ? pad(p.procno, w.procno) : std::string(p.procno)) + " ";
        } else {
            // The key sits right after the list number, so the columns before it are empty and
            // such paths are ordered by their full text.
            e.key = d.size();
            d += line;
        }
        if (p.form != 3) {
            d += p.file;
            d += "  ";
            d += nucleus;
            d += title_column;
        }
        entries.push_back(std::move(e));
    }
    std::fclose(in);

    const int added = static_cast<int>(entries.size() - first);
    if (added == 0) {
        std::remove(history.c_str());
        return 0;
    }
    // Sorting comes before numbering, so the numbers follow the displayed order. Only the entries
    // of this file are sorted, which keeps the kinds as separate blocks in search order.
    sort_history_entries(entries, first);
    for (std::size_t i = first; i < entries.size(); ++i) {
        char number[16];
        // Entry 0 is shown as "   1:". The modulo keeps the number within four digits, so the text
        // always fills exactly the five characters replaced.
        std::snprintf(number, sizeof number, "%4d:", static_cast<int>(i + 1) % 10000);
        entries[i].line.replace(0, 5, number);
    }
    return added;
}

int data_path_dialog(DataPathRecord* r, const char* title, const char* header, int dims, int* evaluate_title,
                     char* title_pattern, std::size_t title_pattern_size, int* show_title, int* show_nucleus) {
    if (!r) return -1;
    FormTable t;
    const struct {
        const char* label;
        char* field;
    } paths[] = {
        {"Partition      :  ", r->partition}, {"Data directory :  ", r->dataDir},
        {"User Name      :  ", r->user},      {"Spectroscopy   :  ", r->spectroscopy},
        {"Dataset name   :  ", r->name},      {"Experiment #   :  ", r->expno},
        {"Pdata          :  ", r->pdata},     {"Processing #   :  ", r->procno},
    };
    // The form gets the record's own fields with their size, so no copy back is needed for the
    // path components.
    for (const auto& p : paths) t.add({p.label, nullptr, kDialogString, 25, DialogValue(p.field, kDataPathFieldSize)});

    // Data type.
    std::string type_line;
    std::vector<const char*> choices;
    std::vector<int> choice_bits;
    int choice = 0;
    // A radio group needs a choice flag and both bits 1 and 2. Otherwise the kinds are shown as
    // fixed text, unless 0x200 asks for a free text field.
    const bool radio = (dims & (kDimChoice | kDimChoiceBoth)) && (dims & 3) == 3;
    if (dims & kKindAny) {
        t.add({"Data type      :  ", nullptr, kDialogString, 25, DialogValue(r->dataType, kDataPathFieldSize)});
    } else if (!radio) {
        type_line = "Data type      :     ";
        for (const KindInfo& k : kKinds)
            if (dims & k.bit) type_line += std::string(k.file) + " ";
        t.add({type_line.c_str(), nullptr, kDialogText});
    } else {
        for (const KindInfo& k : kKinds)
            if (dims & k.bit) {
                choices.push_back(k.choice);
                choice_bits.push_back(k.bit);
            }
        if (dims & kDimChoiceBoth) {
            choices.push_back("1D + 2D ");
            choice_bits.push_back(1 | 2);
        }
        // The label array is handed over without a count, so a null ends it.
        choices.push_back(nullptr);
        // Preselects the last choice whose files all occur in dataType. For "1r 2rr " the entries
        // 1D, 2D and 1D + 2D all qualify, and the combined one wins; without a match the first
        // stays selected.
        for (std::size_t i = 0; i < choice_bits.size(); ++i) {
            bool all = true;
            for (const KindInfo& k : kKinds)
                if ((choice_bits[i] & k.bit) && !std::strstr(r->dataType, k.file)) all = false;
            if (all) choice = static_cast<int>(i);
        }
        t.add({"Data type", nullptr, kDialogRadio, 0, &choice, choices.data()});
    }

    if (show_title || show_nucleus || (evaluate_title && title_pattern)) t.add({nullptr, nullptr, kDialogSeparator});
    if (show_title) t.add({"show title        ", nullptr, kDialogCheck, 0, show_title});
    if (show_nucleus) t.add({"show nucleus      ", nullptr, kDialogCheck, 0, show_nucleus});
    if (evaluate_title && title_pattern) {
        const int group = t.add_group(2);
        t.bind(t.add({"evaluate title    ", nullptr, kDialogCheck, 0, evaluate_title}), group);
        t.enable_only(group, 1);
        t.add({"Title          :  ", nullptr, kDialogString, 25, DialogValue(title_pattern, title_pattern_size)});
    }

    const int result = AppDialogOpen(ToplevelGet(), title, header, t.finish());
    if (result == 0) return -1;
    // The choice goes back into dataType as file names, for example "1r 2rr ".
    // file_select_from_history recovers the kinds from that text.
    if (radio && choice >= 0 && static_cast<std::size_t>(choice) < choice_bits.size()) {
        std::string names;
        for (const KindInfo& k : kKinds)
            if (choice_bits[static_cast<std::size_t>(choice)] & k.bit) names += std::string(k.file) + " ";
        set_field(r->dataType, names);
    }
    return result;
}

int file_select_from_history(DataPathRecord* r, const char* header, char** list, char* out,
                             std::size_t out_size, int maximum, int dims, const int* evaluate_title,
                             const char* title_pattern, const int* show_title, const int* show_nucleus) {
    if (!list) return -2;
    // Ended before the other checks, so the caller finds an empty list after an early error.
    list[0] = nullptr;
    if (!r || !out || out_size == 0) return -2;
    if (maximum <= 0) maximum = 1;
    if (dims & kKindAny) dims &= ~(1 | 2 | 4 | 8);
    // The radio choice is known only through the names in dataType, so the kinds are read back
    // from there.
    if (dims & (kDimChoice | kDimChoiceBoth)) {
        int named = 0;
        for (const KindInfo& k : kKinds)
            if (std::strstr(r->dataType, k.file)) named |= k.bit;
        dims = named;
    }

    out[out_size - 1] = '\0';
    // out is only tested for wildcards; the search patterns below are built from the record.
    // Without a wildcard out itself is the one result and the list points straight at it.
    if (!std::strpbrk(out, "*?")) {
        if (file_exists(out) != 0) return 0;
        list[0] = out;
        list[1] = nullptr;
        return 1;
    }

    // Search every kind into its history file.
    std::vector<int> searched;
    // Kept aside because the loop overwrites dataType with the file name of each kind before
    // build_data_path reads it.
    const std::string typed = r->dataType;
    for (int kind : {kKindAny, 1, 2, 4, 8}) {
        if (!(dims & kind)) continue;
        if (kind == kKindAny) {
            set_field(r->dataType, typed);
        } else {
            for (const KindInfo& k : kKinds)
                if (k.bit == kind) set_field(r->dataType, k.file);
        }
        char pattern[kVuvodPathSize];
        if (build_data_path(r, pattern) != 0) return -1;
        const HistoryFilePaths h = file_select_history_paths(kind);
        if (h.file.empty() || wildcard_file_search(pattern, h.file.c_str(), h.error.c_str(), kind) < 0) return -1;
        searched.push_back(kind);
    }

    std::int64_t total = 0;
    for (int kind : searched) {
        const std::string path = file_select_history_paths(kind).file;
        struct stat st;
        // read_history_file returns 0 for a file it cannot open, the same as for no entries. This
        // check reports the missing file before that difference is lost.
        if (::stat(path.c_str(), &st) != 0) {
            const std::string text = "Cannot open history file:\n" + path + "\n\n" + std::strerror(errno);
            msg_info(text.c_str());
            return -2;
        }
        total += st.st_size + kWorkPerKind;
    }
    if (total <= 0) {
        msg_info("File select internal error : \n Zero size history file");
        return -2;
    }
    total = std::max(total, kWorkMinimum);

    std::vector<HistoryEntry> entries;
    try {
        // The total is at least 1179648 here, so the quotient is 6144 or more and the cap decides:
        // room for 6143 entries is reserved before reading.
        entries.reserve(static_cast<std::size_t>(std::min<std::int64_t>(total / 192, kHistoryMaxEntries)));
        for (int kind : searched)
            read_history_file(file_select_history_paths(kind).file, entries, evaluate_title ? *evaluate_title : 0,
                              title_pattern, show_title ? *show_title : 0, show_nucleus ? *show_nucleus : 0,
                              kind == kKindAny, kHistoryMaxEntries + 1);
    } catch (const std::bad_alloc&) {
        char text[96];
        std::snprintf(text, sizeof text, "File Search Error : Unable to allocate %d  kB memory",
                      static_cast<int>(total / 1024));
        msg_info(text);
        return -2;
    }
    if (entries.empty()) {
        msg_info("no files found");
        return -1;
    }

    const int found = static_cast<int>(entries.size());
    // The limit shrinks to what was found: with a maximum of 10 and three entries the title says
    // "Select up to 3 files".
    const int number = std::min({maximum, found, kHistoryMaxEntries});
    std::vector<int> chosen;
    if (dims & kTakeFirst) {
        for (int i = 0; i < number; ++i) chosen.push_back(i);
    } else {
        char list_title[64];
        if (number == 1)
            std::snprintf(list_title, sizeof list_title, "Select ONE file");
        else if (dims & kExactCount)
            std::snprintf(list_title, sizeof list_title, "Select %d file(s)", number);
        else
            std::snprintf(list_title, sizeof list_title, "Select up to %d files", number);
        std::vector<const char*> items;
        // The items point into the strings of entries, so that vector must not change until
        // SelectList has returned.
        for (const HistoryEntry& e : entries) items.push_back(e.line.c_str());
        std::vector<int> flags(entries.size(), 0);
        int count = number;
        if (SelectList(ToplevelGet(), list_title, header, items, flags, &count, {}) != 0) return 0;
        // Marked entries are taken in list order, and marks beyond the limit are ignored.
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i] > 0 && static_cast<int>(chosen.size()) < number) chosen.push_back(static_cast<int>(i));
        if (chosen.empty()) return 0;
    }

    std::size_t used = 0;
    int n = 0;
    for (int index : chosen) {
        const std::string& path = entries[static_cast<std::size_t>(index)].path;
        // The first path that does not fit ends the copying, even if a later one is shorter. With
        // 20 bytes, paths of 9 and 10 characters need 10 + 11 = 21, so only the first is returned.
        if (used + path.size() + 1 > out_size) break;
        std::memcpy(out + used, path.c_str(), path.size() + 1);
        list[n++] = out + used;
        used += path.size() + 1;
    }
    list[n] = nullptr;
    // The result only tells that something was chosen; the caller counts by walking the list to
    // its null.
    return n > 0 ? 1 : 0;
}

int spectra_title_search(const char* title, const char* header, DataPathRecord* record, char** list, char* out,
                         std::size_t out_size, int maximum, int dims) {
    if (list) list[0] = nullptr;
    if (!record || !list || !out || out_size == 0) return -2;

    int evaluate = 0;
    char pattern[kSettingsTextSize] = "*";
    // A failed load may have set only some of the values, so all of them go back to their
    // defaults.
    if (settings_load("search_spectra_title", "%d %s", &evaluate, pattern) != 0) {
        evaluate = 0;
        std::snprintf(pattern, sizeof pattern, "*");
    }
    int show_title = 0, show_nucleus = 0;
    if (settings_load("show_spectra_title", "%d %d", &show_title, &show_nucleus) != 0) {
        show_title = 0;
        show_nucleus = 0;
    }

    // The mask keeps the four kind bits and 0x200, so this holds only when exactly one kind is
    // asked for. With dims 3 no row matches and dataType keeps its text.
    for (const KindInfo& k : kKinds)
        if ((dims & 0x20F) == k.bit) set_field(record->dataType, k.file);
    if (dims & kKindAny) dims &= ~(1 | 2 | 4 | 8);

    if (data_path_dialog(record, title ? title : "Enter the file name", header, dims, &evaluate, pattern,
                         sizeof pattern, &show_title, &show_nucleus) < 0)
        return 0;
    // Saved once the dialog is confirmed and before the search, so the settings are remembered
    // even when nothing is found.
    settings_save("search_spectra_title", "%d %s", evaluate, pattern);
    settings_save("show_spectra_title", "%d %d", show_title, show_nucleus);

    char path[kVuvodPathSize];
    if (build_data_path(record, path) != 0) return -1;
    // Tested before the copy, so a path is refused rather than cut to a different name.
    if (std::strlen(path) >= out_size) return -2;
    std::snprintf(out, out_size, "%s", path);
    return file_select_from_history(record, header, list, out, out_size, maximum, dims, &evaluate, pattern,
                                    &show_title, &show_nucleus);
}
