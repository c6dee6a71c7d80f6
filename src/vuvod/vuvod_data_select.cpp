// The general data selection: the source form, the remembered source, the
// dispatch to the data tree, spectra bases, projects, file lists and flow
// protocols, the multi-item list and the passes of a bucket-table selection.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/SampleRun.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_select.h"

namespace {

// Every path takes one slot of this fixed size, so a buffer for n paths must hold n times this
// many bytes.
constexpr std::size_t kSlot = kVuvodPathSize;
constexpr int kTreeMaximum = 6144;
constexpr int kProjectMaximum = 6144;
// Limits how many paths the flow selection offers, not how many it returns. It is a byte total
// divided by the slot size; slots of 256 bytes would give 384 paths.
constexpr int kFlowWorkPaths = 98304 / static_cast<int>(kSlot);
// Label and mask are two strings in one literal. The terminator the compiler adds after the
// written NUL makes the double NUL that ends the list.
constexpr char kProtocolFilter[] = "TEVO-NMR protocol file\0*\0";

// The index is widened before multiplying so that a large buffer does not overflow int.
char* slot_of(char* buffer, int index) { return buffer + static_cast<std::size_t>(index) * kSlot; }

// Puts path into the next slot of buffer and list.
void add_path(char** list, char* buffer, int* count, std::string_view path) {
    // Slot and list entry share the same index. A null pointer is written behind the new entry, so
    // the list needs one place more than the number of paths; the caller must check the maximum
    // first.
    char* slot = slot_of(buffer, *count);
    str_copy_n(slot, path, kSlot);
    list[(*count)++] = slot;
    list[*count] = nullptr;
}

int count_list(char** list) {
    int n = 0;
    while (list[n]) ++n;
    return n;
}

bool kind_is_nmr(int kind) { return (kind & kDataTypeNmr) != 0; }

// The protocol file of a flow source; false when the question was cancelled.
bool ask_protocol(char* name) {
    // The buffer must hold a full slot, since that size is what the dialog is told.
    name[0] = '\0';
    return ask_file_remembered("Select a Flow NMR protocol file", "sample_run_filename", name, kSlot,
                               kProtocolFilter) == 1;
}

struct FlowProtocol {
    std::unique_ptr<SampleRunProtocol> protocol;
    std::vector<SampleRunRack> racks;
};

// Reads the protocol and lists its racks: -2 when it cannot be used.
int open_protocol(const char* name, FlowProtocol* flow) {
    flow->protocol = sample_run_read(name);
    if (!flow->protocol) return -2;
    // A protocol without racks is freed here, so callers free it only after a return of 0.
    if (sample_run_list_racks(*flow->protocol, &flow->racks) <= 0) {
        sample_run_free(flow->protocol);
        return -2;
    }
    return 0;
}

// Every 1D (dims bit 1) and 2D (bit 2) path of the protocol, position by
// position, at most maximum. first_only: one path of each dimension per
// position.
std::vector<std::string> protocol_paths(const FlowProtocol& flow, int dims, int maximum, bool first_only) {
    std::vector<std::string> out;
    for (const SampleRunRack& rack : flow.racks) {
        std::vector<std::int32_t> positions;
        sample_run_rack_positions(*flow.protocol, rack, &positions);
        for (const std::int32_t p : positions) {
            // The numbers 1 and 2 serve both as dimension and as bit of dims, so a dims of 3 takes
            // both, with the 1D paths of a position before its 2D paths.
            for (int dim : {1, 2}) {
                // With maximum 3, dims 3 and first_only, two positions that hold both kinds give
                // 1D and 2D of the first and only the 1D of the second.
                if (!(dims & dim) || static_cast<int>(out.size()) >= maximum) continue;
                std::vector<std::string> found;
                if (dim == 1)
                    sample_run_1d_paths(*flow.protocol, rack, p, &found);
                else
                    sample_run_2d_paths(*flow.protocol, rack, p, &found);
                for (const std::string& path : found) {
                    if (static_cast<int>(out.size()) >= maximum) break;
                    out.push_back(path);
                    // Leaves only the loop over the found paths, so the other dimension of this
                    // position still gets its turn.
                    if (first_only) break;
                }
            }
            if (static_cast<int>(out.size()) >= maximum) return out;
        }
    }
    return out;
}

int flow_protocol_all(char** list, char* buffer, int maximum, int kind, int dims) {
    // The kind is tested before the file question, so the user is not asked for a protocol that
    // could not be used.
    if (!kind_is_nmr(kind)) {
        msg_info("Only NMR data implemented");
        return -1;
    }
    char name[kSlot];
    if (!ask_protocol(name)) return -2;
    // A negative check ends this source before the protocol is opened.
    if (sample_run_check_spectra(name) < 0) return -1;
    FlowProtocol flow;
    if (open_protocol(name, &flow) != 0) return -2;
    int count = 0;
    // The paths are already limited to maximum, so no further test is needed before they are put
    // into the slots.
    for (const std::string& path : protocol_paths(flow, dims, maximum, true)) add_path(list, buffer, &count, path);
    sample_run_free(flow.protocol);
    return count;
}

int flow_protocol_select(char** list, char* buffer, int maximum, int kind, int dims) {
    if (!kind_is_nmr(kind)) {
        msg_info("Only NMR data implemented");
        return -1;
    }
    char name[kSlot];
    if (!ask_protocol(name)) return -2;
    FlowProtocol flow;
    if (open_protocol(name, &flow) != 0) return -2;
    // Every path found is offered, not just the first of each dimension, so the work list may be
    // longer than maximum; the limit is applied to the choice.
    std::vector<std::string> paths = protocol_paths(flow, dims, kFlowWorkPaths, false);
    // The paths are separate strings, so the protocol can go before the dialog opens.
    sample_run_free(flow.protocol);
    std::vector<char*> items;
    // The items point into the strings of paths, which must stay unchanged until the chosen ones
    // are copied.
    for (std::string& p : paths) items.push_back(p.data());
    // This extra place is needed because select_items_from_list writes a null behind the last
    // item.
    items.push_back(nullptr);
    int chosen = 0;
    select_items_from_list(items.data(), static_cast<int>(paths.size()), maximum, &chosen);
    int count = 0;
    // The chosen items now stand at the front of the array, in their original order.
    for (int i = 0; i < chosen && count < maximum; ++i) add_path(list, buffer, &count, items[static_cast<std::size_t>(i)]);
    return count;
}

int data_tree_source(char** list, char* buffer, int maximum, int dims, const char* title, const char* header) {
    // Passes the capacity in paths to the tree selection, which also reports through it.
    int count = std::min(maximum, kTreeMaximum);
    // A negative maximum counts as 0 here; cast directly it would become a huge size.
    const std::size_t size = static_cast<std::size_t>(std::max(count, 0)) * kSlot;
    if (data_tree_select_files(list, buffer, size, &count, dims, title, header) < 1 || count < 1) {
        list[0] = nullptr;
        return -1;
    }
    // The result is counted from the list itself, up to its null, rather than taken from count.
    return count_list(list);
}

int project_source(char** list, char* buffer, int maximum) {
    auto selection = std::make_unique<ProjectSelection>();
    // Without the project module there is nothing to choose from (it said so).
    if (project_defaults_load(selection.get()) < 0) {
        list[0] = nullptr;
        return -1;
    }
    int count = 0;
    // The project defaults are saved only after a selection that gave at least one path, so a
    // cancelled one leaves the stored defaults as they were.
    if (project_data_select(selection.get(), list, buffer, &count, maximum) == 1 && count > 0) {
        project_defaults_save(selection.get());
        return count;
    }
    list[0] = nullptr;
    if (count == 0) msg_info("No suitable data found in project");
    return -1;
}

// While null, the selection forms are used; a function set here answers in their place.
std::atomic<SpectraBaseAnswer> g_spectra_base_answer{nullptr};

// The spectra of the selected spectra bases, through their forms; the
// number chosen, below 1 when none.
int spectra_base_source(char** list, char* buffer, int maximum, int kind, int dims, const char* title,
                        const char* header) {
    // The pointer is loaded once into a local, so an exchange on another thread cannot change it
    // between the test and the call.
    if (const SpectraBaseAnswer answer = g_spectra_base_answer.load())
        return answer(list, buffer, maximum, kind, dims, title, header);
    int count = maximum;
    const std::span<char> area(buffer, static_cast<std::size_t>(std::max(maximum, 0)) * kSlot);
    // Every answer but 1 becomes 0, which dispatch turns into -1 with an empty list.
    if (vuvod_data_select(nullptr, list, area, &count, kind, dims, 1, 1, 1, 1, 0) != 1) return 0;
    return count;
}

// An input file's FILELIST line holds "NMR=" (optional), the spectrum path and
// the structure code; "MOL=" and "MS=" lines belong to the mass-spectrometry
// verification. The list keeps the spectrum paths only; the number kept.
int input_file_paths(char** list) {
    // Works in place: "NMR=C:/d/1r ABC" ends as "C:/d/1r". Afterwards a list pointer may stand
    // behind the start of its slot, so slots must not be worked out from the pointers.
    int kept = 0;
    for (int i = 0; list[i]; ++i) {
        char* entry = list[i];
        if (std::strstr(entry, "MOL=") || std::strstr(entry, "MS=")) continue;
        // Source and target overlap, hence memmove; the added 1 brings the terminator along.
        if (std::strncmp(entry, "NMR=", 4) == 0) std::memmove(entry, entry + 4, std::strlen(entry + 4) + 1);
        entry += std::strspn(entry, " \t");
        // The path ends at its first blank or tab, which cuts off the structure code.
        entry[std::strcspn(entry, " \t")] = '\0';
        if (std::strlen(entry) <= 3) continue;
        // The write index never passes the read index, so no unread entry is overwritten.
        list[kept++] = entry;
    }
    list[kept] = nullptr;
    return kept;
}

int dispatch(char** list, char* buffer, int maximum, int kind, int dims, int source, const char* title,
             const char* header) {
    // The extra flag alone selects nothing here and gives 0, not an error. Together with a real
    // source it is masked off below.
    if (source == kDataFromExtra) return 0;
    switch (source & ~kDataFromExtra) {
    case kDataFromTree: return data_tree_source(list, buffer, maximum, dims, title, header);
    case kDataFromVuvod: {
        const int r = spectra_base_source(list, buffer, maximum, kind, dims, title, header);
        if (r < 1) {
            list[0] = nullptr;
            return -1;
        }
        return count_list(list);
    }
    case kDataFromCompound: {
        auto selection = std::make_unique<VuvodSelection>();
        int count = maximum;
        const std::span<char> area(buffer, static_cast<std::size_t>(std::max(maximum, 0)) * kSlot);
        // The answer is handed on unchanged, so unlike the spectra bases this source can return 0.
        const int r = vuvod_compound_data_select(selection.get(), 1, list, area, &count, kind, dims, 0);
        if (r < 1) list[0] = nullptr;
        return r;
    }
    case kDataFromFlowProtocol: return flow_protocol_all(list, buffer, maximum, kind, dims);
    case kDataFromFlowSelect: return flow_protocol_select(list, buffer, maximum, kind, dims);
    case kDataFromInputFile: {
        // Only a first proposal: a name remembered under the key replaces it before the question.
        char path[kSlot] = "zanthe.txt";
        const int n = read_file_list(list, buffer, maximum, 1, "open Zanthe input file", path, "zanthe_input_file");
        // Errors and an empty list are handed on unchanged, so a cancelled question still shows as
        // -2.
        return n > 0 ? input_file_paths(list) : n;
    }
    case kDataFromFileList: {
        char path[kSlot] = "filelist.txt";
        return read_file_list(list, buffer, maximum, 1, "open file list", path, "file_list_vexa");
    }
    case kDataFromProject: return project_source(list, buffer, maximum);
    case kDataFromNothing: return -1;
    default:
        std::printf("Developer: unknown data origin %d\n", source);
        std::fflush(stdout);
        return -1;
    }
}

// A file-list entry: leading blanks and one opening quote dropped, up to
// the next quote or control character, trailing blanks dropped.
std::string file_list_entry(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    // Blanks inside the entry are kept, quoted or not: "C:/my data/1r" with text behind the
    // closing quote gives C:/my data/1r.
    if (*line == '"') ++line;
    std::string entry;
    // A tab or line end stops the entry as a control character. The cast keeps characters above
    // 127, which would count as negative where char is signed.
    for (; *line && *line != '"' && static_cast<unsigned char>(*line) >= ' '; ++line) entry.push_back(*line);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    return entry;
}

// The kept lines of the marked projects (key filter when asked), at most most.
std::vector<std::string> project_lines(const ProjectSelection& selection, int most, bool keys) {
    std::vector<std::string> kept;
    // The count is held to the size of the slot arrays before they are indexed.
    const int projects = std::min(selection.projectCount, kVuvodSlots);
    for (int i = 0; i < projects && static_cast<int>(kept.size()) < most; ++i) {
        if (!selection.selected[i] || !selection.folders[i][0]) continue;
        std::vector<std::string> lines;
        // A project that cannot be read is passed over and the others still count.
        if (project_contents_read(selection.folders[i], &lines) < 0) continue;
        for (std::string& line : lines) {
            if (static_cast<int>(kept.size()) >= most) break;
            if (line.empty()) continue;
            // With the key filter on, a line without any ";KEY_" is dropped before the match is
            // tried.
            if (keys && (line.find(";KEY_") == std::string::npos || !project_user_keys_match(line.c_str(), &selection)))
                continue;
            // Cut so that the line fits a slot together with its terminator.
            if (line.size() >= kSlot) line.resize(kSlot - 1);
            kept.push_back(std::move(line));
        }
    }
    return kept;
}

}  // namespace

int read_file_list(char** list, char* buffer, int maximum, int ask, const char* title, char* path, const char* key) {
    if (list) list[0] = nullptr;
    if (!list || !buffer || !path) return -1;
    if (ask) {
        if (key) {
            char loaded[kSlot] = "";
            // A remembered, non-empty name replaces the caller's proposal; if none is stored, the
            // text already in path is what the dialog gets.
            if (settings_load(key, "%s", loaded) == 0 && loaded[0]) str_copy_n(path, loaded, kSlot);
        }
        // A cancelled question gives -2, so callers can tell it from a file that cannot be read,
        // which gives -1.
        if (ask_file_remembered(title, nullptr, path, kSlot, nullptr) != 1) return -2;
        if (key) settings_save(key, "%s", path);
    }
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        msg_info("can not open file list");
        return -1;
    }
    char line[kSlot];
    bool started = false;
    // Everything before the first line with FILELIST is skipped, and a heading that also holds a #
    // does not count.
    while (!started && std::fgets(line, sizeof line, in))
        started = !std::strchr(line, '#') && std::strstr(line, "FILELIST") != nullptr;
    if (!started) {
        std::fclose(in);
        return -1;
    }
    int count = 0;
    while (count < maximum && std::fgets(line, sizeof line, in)) {
        // END counts anywhere in the line, in capitals, and is tested before the # rule, so a
        // commented END line also ends the list.
        if (std::strstr(line, "END")) break;
        if (std::strchr(line, '#')) continue;
        const std::string entry = file_list_entry(line);
        // Entries of three characters or fewer, empty lines among them, are dropped.
        if (entry.size() <= 3) continue;
        add_path(list, buffer, &count, entry);
    }
    std::fclose(in);
    list[count] = nullptr;
    return count;
}

int select_items_from_list(char** items, int count, int maximum, int* out_count) {
    if (out_count) *out_count = 0;
    if (!items || count <= 0) return 0;
    std::vector<int> marks(static_cast<std::size_t>(count), 0);
    char title[64];
    if (maximum > 1)
        std::snprintf(title, sizeof title, "Select up to %d items", maximum);
    else
        std::snprintf(title, sizeof title, "Select ONE item");
    // Writes one place behind the last item, so the array must hold count + 1 pointers.
    items[count] = nullptr;
    int most = maximum;
    std::vector<const char*> shown(items, items + count);
    // When the dialog is not confirmed, the items keep their order and 0 is returned.
    if (SelectList(ToplevelGet(), title, nullptr, shown, marks, &most, {}) != 0) return 0;
    int moved = 0;
    for (int i = 0; i < count; ++i)
        if (marks[static_cast<std::size_t>(i)] > 0) items[moved++] = items[i];
    items[moved] = nullptr;
    if (out_count) *out_count = moved;
    return moved;
}

int project_data_select(ProjectSelection* selection, char** list, char* buffer, int* count, int maximum) {
    if (count) *count = 0;
    if (list) list[0] = nullptr;
    if (!selection || !list || !buffer || !count) return 0;
    // Three dialogs can follow one another here: the project choice, the key editor if keys are
    // evaluated, and the list of lines. Leaving any of them gives 0 with an empty list.
    if (select_project_data(selection, 1, 1, 1) != 1) return 0;
    const bool keys = selection->evaluateKeys != 0;
    if (keys) {
        if (project_key_editor(selection) != 1) return 0;
    } else {
        // Clears the key count when keys are not evaluated, so keys from an earlier selection do
        // not stay active.
        selection->keyCount = 0;
    }
    // Limited to maximum here, so even with every line marked the paths fit into buffer.
    std::vector<std::string> lines = project_lines(*selection, std::min(maximum, kProjectMaximum), keys);
    if (lines.empty()) return 0;
    std::vector<const char*> items;
    for (const std::string& l : lines) items.push_back(l.c_str());
    std::vector<int> marks(lines.size(), 0);
    int most = static_cast<int>(lines.size());
    if (SelectList(ToplevelGet(), "..", nullptr, items, marks, &most, {}) != 0) return 0;
    int n = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (marks[i] <= 0) continue;
        // The keys are needed for the filter and are shown in the list, so they come off only now.
        // The line is shortened in place without changing the string's size, which is why it is
        // copied as a C string next.
        strip_user_keys(lines[i].data());
        add_path(list, buffer, &n, lines[i].c_str());
    }
    *count = n;
    return n > 0 ? 1 : 0;
}

namespace {

std::atomic<DataSelectAnswer> g_data_select_answer{nullptr};

}  // namespace

DataSelectAnswer general_data_select_set_answer(DataSelectAnswer answer) {
    // Returns the function set before, so a caller can put it back; null brings the dialogs back.
    return g_data_select_answer.exchange(answer);
}

SpectraBaseAnswer vuvod_spectra_source_set_answer(SpectraBaseAnswer answer) {
    // Replaces the spectra-base step only; the source question and the other sources still run as
    // usual.
    return g_spectra_base_answer.exchange(answer);
}

int general_data_select(char** list, char* buffer, int maximum, int kind, int dims, int source, const char* title,
                        const char* header) {
    if (list) list[0] = nullptr;
    // Comes before the settings and the source question, so a set function gets the arguments
    // unchanged and nothing is remembered.
    if (const DataSelectAnswer answer = g_data_select_answer.load())
        return answer(list, buffer, maximum, kind, dims, source, title, header);
    const int remembered = settings_load_int("data_source_select", 0);
    if (source & kDataFromPattern) {
        source &= ~kDataFromPattern;
        std::fputs("Developer : general_data_select used got DATA_FROM_PATTERN\n", stdout);
        std::fflush(stdout);
    }
    source &= ~kDataFromServer;
    bool extra = false;
    if (source & kDataAskSource) {
        // Noted before the question because its answer replaces source, and with it the flag.
        extra = (source & kDataFromExtra) != 0;
        source = select_data_source(source & ~kDataAskSource, title, header, remembered);
    }
    if (source <= 0) return -1;
    // Stored before the extra flag is put back, so after a question only the user's answer is
    // remembered as the next proposal.
    settings_save_int("data_source_select", source);
    if (extra) source |= kDataFromExtra;
    if (!list) {
        msg_info("Developer: This branch not active anymore");
        return -1;
    }
    if (!buffer || maximum < 1) return -1;
    const int result = dispatch(list, buffer, maximum, kind, dims, source, title, header);
    // A source may fail after it has filled some entries; the null makes such a list read as
    // empty.
    if (result < 0) list[0] = nullptr;
    return result;
}

int select_spectra_for_table(char** list, char* buffer, int maximum, int kind, int dims, int source,
                             const char* title, const char* header, const char* question, int* groups, int ask_group,
                             int first_group) {
    if (!list || !buffer) return 0;
    list[0] = nullptr;
    // Without ask_group the passes are numbered from 0: passes of 3 and 2 spectra give groups 0,
    // 0, 0, 1, 1. With it, the previous answer is the next proposal.
    int group = ask_group ? first_group : 0;
    int highest = 0;
    int total = 0;
    while (total < maximum) {
        // List and buffer are advanced by the same number of entries, so each pass appends behind
        // the earlier ones and may use only the places left.
        const int got = general_data_select(list + total, slot_of(buffer, total), maximum - total, kind, dims, source,
                                            title, header);
        if (got > 0) {
            // The file name of the first path settles the dimension for this and all later passes:
            // a name with 2rr gives 2, any other 1. The user's free choice therefore holds for one
            // pass only.
            if (dims & kDimsUserChoice) {
                // Works on a copy, because lower-casing must not change the path in the list.
                std::string last(list[total]);
                const std::size_t sep = last.find_last_of("/\\");
                if (sep != std::string::npos) last.erase(0, sep + 1);
                for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                dims = last.find("2rr") != std::string::npos ? 2 : 1;
            }
            if (groups) {
                if (ask_group) {
                    if (!select_initial_group_id(&group, highest)) {
                        // Leaving the group question drops the spectra of this pass, since total
                        // has not been raised yet; those of earlier passes stay.
                        list[total] = nullptr;
                        break;
                    }
                    highest = std::max(highest, group);
                }
                for (int i = 0; i < got; ++i) groups[total + i] = group;
                // Only a pass that gave spectra uses up a number, so empty passes leave no gap.
                if (!ask_group) ++group;
            }
            total += got;
        }
        // Ends the list again after a pass that gave nothing, whatever that pass wrote there.
        list[total] = nullptr;
        // A full list ends the loop without asking; after an empty or failed pass the user is
        // still asked whether to go on.
        if (total >= maximum || !ask_yes_no(question ? question : "")) break;
    }
    list[total] = nullptr;
    return total;
}
