// Panel sources: panel text files, file lists and sample-run protocols shown
// as data panels.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/edit_lib_1.h"
#include "platform/win_system.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/SampleRack.h"
#include "vuvod/SampleRun.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_window.h"
#include "vuvod/exclusion_lib.h"

namespace {

// A read buffer needs one char more than this for the terminating zero, so fgets takes in at most
// 383 characters, the line end included.
constexpr int kPanelFileLineChars = 383;
// Longest label or short text kept whole. The shortened form in panel_value_text is also 31
// characters (28 and three dots), so the two belong together.
constexpr int kPanelFileValueChars = 31;
// Equals kPanelSlots x kPanelMaxItems (16 x 512), the most files the panel table can hold; it has
// to follow a change of either.
constexpr int kMaxListedFiles = 8192;
// Passed both when the spectra of a rack are counted and when its panel is filled, so that the two
// steps look at the same data.
constexpr int kNmrDataType = 64;

// Named colours of the toolkit.
constexpr int kRed = 20;
constexpr int kGreen = 22;
constexpr int kBlue = 24;
constexpr int kYellow = 25;
constexpr int kWhite = 26;

// unique_ptr calls the deleter for a non-null pointer only, so a failed fopen does not reach
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The next line of a panel file, at most 383 characters (the rest of a
// longer line is dropped), cleaned: everything from '#' cut, control
// characters turned into blanks, trailing blanks dropped. False at the end.
bool read_clean_line(std::FILE* f, std::string* line) {
    std::array<char, kPanelFileLineChars + 1> buffer{};
    if (!std::fgets(buffer.data(), static_cast<int>(buffer.size()), f)) return false;
    const std::size_t n = std::strlen(buffer.data());
    // No line end in the buffer means that the line was longer than the buffer, or is the last one
    // of the file. The rest is read away so that the next call starts on a new line and not in the
    // middle of this one.
    if (n > 0 && buffer[n - 1] != '\n') {
        int c = 0;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    std::string text(buffer.data(), n);
    // The cut takes no account of quotes: name="A#1" is reduced to name="A and gives the label A.
    const std::size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    // Turns tabs, the line end and a carriage return into blanks, so later steps need to test for
    // ' ' only. The cast keeps bytes above 127 from counting as negative and being blanked.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    *line = std::move(text);
    // A blank or comment line also returns true, with an empty text; callers must not take an
    // empty line for the end of the file.
    return true;
}

// The text after the first '=' of the first line that contains key; false
// when no line does. The file is left at its start.
bool find_key_value(std::FILE* f, const char* key, std::string* value) {
    // Each key is searched from the top, which is why the keys may stand in any order and on
    // either side of the file list.
    std::rewind(f);
    std::string line;
    bool found = false;
    while (read_clean_line(f, &line)) {
        // The key may stand anywhere in the line, but the value starts after the first '=' of the
        // line. The keys passed in contain the '=' themselves, so one is there whenever the key
        // matches.
        if (line.find(key) == std::string::npos) continue;
        *value = line.substr(line.find('=') + 1);
        found = true;
        break;
    }
    // Done on a miss too: read_panel_file goes on to look for the list line from the start of the
    // file.
    std::rewind(f);
    return found;
}

// The first blank-separated word of a line, empty when it has none.
std::string first_word(const std::string& line) {
    // Tabs are blanks already after read_clean_line. A path ends at its first blank, so a path
    // with blanks in it is not read whole.
    const std::size_t from = line.find_first_not_of(' ');
    if (from == std::string::npos) return {};
    const std::size_t to = line.find(' ', from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The value of a file-line item ("color=", "name=", "info="): the text after
// the key, leading double quotes skipped, up to the next double quote.
bool item_value(const std::string& line, const char* key, std::string* value) {
    std::size_t at = line.find(key);
    // *value keeps its old content when the key is missing, so callers use it only after a true
    // result.
    if (at == std::string::npos) return false;
    at += std::strlen(key);
    while (at < line.size() && line[at] == '"') ++at;
    // A value without quotes runs on to the next quote or the line end. In color=G name="A" the
    // color value is "G name=", which does no harm because only its first character is used.
    const std::size_t end = line.find('"', at);
    *value = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return true;
}

// A label or short text: 32 characters or more become the first 28 and "...".
std::string panel_value_text(const std::string& value) {
    if (value.size() <= static_cast<std::size_t>(kPanelFileValueChars)) return value;
    // 28 characters and three dots make 31, the same length as the longest value that is kept
    // whole.
    return value.substr(0, 28) + "...";
}

// Only the first character of a value decides, in either case: color=Green and color=g give the
// same result. An empty value arrives as '\0' and ends as yellow, the colour an item has without
// any color= entry.
int colour_of_code(char code) {
    switch (code) {
        case '+': case 'G': case 'g': return kGreen;
        case '-': case 'R': case 'r': return kRed;
        case '0': case 'W': case 'w': return kWhite;
        case 'B': case 'b': return kBlue;
        default: return kYellow;
    }
}

bool data_file_on_disk(const std::string& path) {
    // file_exists returns 0 when the file is there. A missing file still counts as present when
    // its companion with the "cpr" ending exists.
    if (file_exists(path.c_str()) == 0) return true;
    const std::string companion = make_companion_name(path, "cpr");
    return file_exists(companion.c_str()) == 0;
}

// Reads the title, rows and columns keys of an open panel file.
void read_panel_file_keys(std::FILE* f, PanelFileContents* out) {
    std::string value;
    if (find_key_value(f, "title=", &value)) out->title = value;
    // atoi gives 0 for text that is no number, and the next test then puts back 64, as it does for
    // negative values.
    if (find_key_value(f, "nrow=", &value)) out->rows = std::atoi(value.c_str());
    if (out->rows < 1) out->rows = 64;
    if (find_key_value(f, "ncol=", &value)) out->columns = std::atoi(value.c_str());
    // The column setting of the user comes in only when ncol= is present but below 1; without the
    // key the default of PanelFileContents stays.
    if (out->columns < 1) out->columns = panel_settings.columns;
}

// Adds the item of one file line of the list.
void add_panel_file_item(const std::string& line, const std::string& path, PanelFileContents* out) {
    PanelFileItem item;
    item.name = path.substr(0, kRackNameSize - 1);
    // Numbered by the items kept so far, so files that were left out as missing leave no gap in
    // the numbers.
    item.label = std::to_string(out->items.size() + 1);
    item.colours.fill(kYellow);
    std::string value;
    if (item_value(line, "color=", &value)) {
        item.colours.fill(colour_of_code(value.empty() ? '\0' : value[0]));
        // One line with a color= entry is enough to switch the colours on for the whole panel;
        // items without one then show yellow.
        out->colour_count = 1;
    }
    if (item_value(line, "name=", &value)) item.label = panel_value_text(value);
    if (item_value(line, "info=", &value)) item.short_text = panel_value_text(value);
    out->items.push_back(std::move(item));
}

}  // namespace

int read_panel_file(const char* path, PanelFileContents* out) {
    if (!out) return -1;
    *out = PanelFileContents{};
    // *out has been reset by now, so after a failure here the caller finds the defaults and no
    // items from an earlier read.
    if (!path || !*path || file_exists(path) != 0 || path_is_directory(path) == 1) return -1;
    FilePtr f(std::fopen(path, "r"));
    if (!f) return -1;
    // Must come before the list is searched, because each key lookup moves the read position and
    // leaves it at the start.
    read_panel_file_keys(f.get(), out);

    std::string line;
    bool list = false;
    // The flag is tested before the read, so the loop stops without consuming the first file line
    // after the list heading.
    while (!list && read_clean_line(f.get(), &line))
        list = line.find("FILELIST") != std::string::npos || line.find("FileList") != std::string::npos;
    if (!list) return -1;

    int missing = 0;
    // The item limit is tested first, so no line is read once 512 items are in. Missing files do
    // not count towards the limit.
    while (static_cast<int>(out->items.size()) < kPanelMaxItems && read_clean_line(f.get(), &line)) {
        const std::string word = first_word(line);
        // Compared with the whole first word, so a path that merely begins with END does not stop
        // the list.
        if (word == "END") break;
        if (word.empty()) continue;
        if (!data_file_on_disk(word)) {
            ++missing;
            continue;
        }
        add_panel_file_item(line, word, out);
    }
    if (out->items.empty()) {
        msg_info("files not found on disk");
    } else if (missing > 0) {
        msg_info("could not find all files on disk");
    }
    return 0;
}

// --- file panels ---------------------------------------------------------------------------

int choose_file_panel_columns(int count, int default_columns) {
    // Twice the square root makes a panel about four times as wide as high. 100 items give 20
    // columns, which divide 100 and are returned at once. A negative count is treated as 0 and
    // gives 0 columns.
    const int c0 = static_cast<int>(2.0 * std::sqrt(static_cast<double>(std::max(count, 0))));
    int best = c0;
    int best_remainder = -1;
    // With 50 items and a default of 12 the search starts at 14 (8 items in the last row), then
    // tries 13 (11 items) and stops before 12, so 13 wins. When the start value is not above the
    // default, as with 20 items (8), the loop does not run and 8 is returned. The test c > 0 keeps
    // the remainder from dividing by zero.
    for (int c = c0; c > default_columns && c > 0; --c) {
        const int remainder = count % c;
        if (remainder == 0) return c;
        if (remainder > best_remainder) {  // going down: a tie keeps the larger c
            best_remainder = remainder;
            best = c;
        }
    }
    return best;
}

int show_file_panel(char** names, int count, ShellRecord* window, const char* title, int columns) {
    if (!names || count < 1) return -1;
    if (count > kPanelMaxItems) {
        char text[96];
        std::snprintf(text, sizeof text, "Sorry, can only show the first %d files", kPanelMaxItems);
        msg_info(text);
        count = kPanelMaxItems;
    }
    if (columns <= 0) columns = choose_file_panel_columns(count, panel_settings.columns);
    // Every return below has to undo this with ShellExposeEnable, or the window stays with its
    // expose handling off.
    ShellExposeDisable(window);
    // A slot is looked for before the panel is opened, so that no panel window appears that the
    // table cannot hold.
    const int slot = find_free_panel_slot();
    if (slot < 0) {
        ShellExposeEnable(window);
        return -1;
    }
    // No more columns than items, so a short list leaves no empty columns. count is at least 1
    // here, which clamp needs for a valid range.
    columns = std::clamp(columns, 1, count);
    // Rounded up: 50 items in 13 columns fill 3 rows with 11 left over, so 4 rows.
    const int rows = count / columns + (count % columns ? 1 : 0);
    RackContainer* panel = data_panel_open(0, panel_settings.labels, 1, columns, rows, nullptr, nullptr, nullptr, 0,
                                           nullptr, nullptr, 0, panel_settings.item_size);
    if (!panel) {
        ShellExposeEnable(window);
        return -1;
    }
    // The slot is filled, and an id used up, only after the panel exists; a failed open leaves the
    // slot free.
    PanelSlot& s = panel_slots[slot];
    s.panel = panel;
    s.kind = kPanelData;
    s.id = take_panel_id();
    // The click callback gets only the rack and finds the window to load into through this owner.
    panel->racks[0].owner = window;
    for (int r = 0; r < panel->rack_count && r < kMaxRacks; ++r)
        panel->racks[static_cast<std::size_t>(r)].name_kind = panel_settings.info_display;
    std::vector<const char*> list(names, names + count);
    list.push_back(nullptr);
    SampleRack& rack = panel->racks[0];
    rack_mark_positions(&rack, 0, list.data(), nullptr, nullptr, nullptr, nullptr, count, 1);
    rack.select_callback = panel_default_click;
    panel->close_callback = free_panel;
    // A title that does not fit is left out altogether, not shortened.
    if (title && std::strlen(title) < static_cast<std::size_t>(kRackTitleSize))
        str_copy_n(rack.title, title, sizeof rack.title);
    data_panel_redraw(panel);
    ShellExposeEnable(window);
    return s.id;
}

int show_files_in_panels(char** names, int count, ShellRecord* window) {
    if (!names || count < 1) return -1;
    if (count > kMaxListedFiles) {
        char text[96];
        std::snprintf(text, sizeof text, "Sorry, can only show the first %d files", kMaxListedFiles);
        msg_info(text);
        count = kMaxListedFiles;
    }
    int last = -1;
    // 1200 files give the panels "1 - 512", "513 - 1024" and "1025 - 1200".
    for (int first = 0; first < count; first += kPanelMaxItems) {
        const int n = std::min(kPanelMaxItems, count - first);
        char title[32];
        std::snprintf(title, sizeof title, "%d - %d", first + 1, first + n);
        // A block that gets no panel does not end the loop, and the id of an earlier panel is
        // kept. The 0 lets each block choose its own columns, so a short last block may be
        // narrower than the others.
        const int id = show_file_panel(names + first, n, window, title, 0);
        if (id >= 0) last = id;
    }
    return last;
}

// --- panel text files ----------------------------------------------------------------------

int load_panel_file(const char* path, ShellRecord* window) {
    // Declared outside the branch because path points into it for the rest of the function.
    std::array<char, kRackNameSize> chosen{};
    if (!path) {
        if (!ask_file_list_file(chosen)) return -1;
        path = chosen.data();
    }
    PanelFileContents file;
    if (read_panel_file(path, &file) < 0) {
        msg_info("Error loading file list");
        return -1;
    }
    const int count = static_cast<int>(file.items.size());
    int columns = file.columns;
    int rows = file.rows;
    if (static_cast<long>(rows) * columns < count)
        columns = rows / kPanelMaxItems + (rows % kPanelMaxItems ? 1 : 0);

    // These lists hold pointers into file.items, so the items must not be changed or moved until
    // the panel has been built.
    std::vector<const char*> names, labels, short_texts;
    std::vector<const int*> colours;
    for (const PanelFileItem& item : file.items) {
        names.push_back(item.name.c_str());
        labels.push_back(item.label.c_str());
        short_texts.push_back(item.short_text.c_str());
        colours.push_back(item.colours.data());
    }
    names.push_back(nullptr);
    const int id = show_result_panel(names.data(), count, nullptr, nullptr, nullptr, colours.data(), labels.data(),
                                     short_texts.data(), nullptr, nullptr, nullptr, nullptr, window, columns, rows,
                                     kPanelData, file.colour_count, file.title.c_str(), nullptr, nullptr, nullptr);
    // The colour of a file line fills every colour slot of its item.
    if (RackContainer* panel = id >= 0 ? panel_by_id(id) : nullptr) {
        SampleRack& rack = panel->racks[0];
        // Bounded by the positions of a rack as well as by the item count, since the copy writes
        // straight into the position array.
        for (int i = 0; i < count && i < kRackPositions; ++i)
            std::copy(file.items[static_cast<std::size_t>(i)].colours.begin(),
                      file.items[static_cast<std::size_t>(i)].colours.end(),
                      rack.positions[static_cast<std::size_t>(i)].colours);
        // The colours were changed behind the finished panel, so it has to be drawn once more to
        // show them.
        data_panel_redraw(panel);
    }
    return id;
}

// --- sample-run protocols ------------------------------------------------------------------

int init_sample_run_panel(int slot, ShellRecord* window) {
    // The panel must already be stored in the slot; make_sample_run_panel does so just before its
    // call.
    if (slot < 0 || slot >= kPanelSlots || !panel_slots[slot].panel) return -1;
    RackContainer* panel = panel_slots[slot].panel;
    for (int r = 0; r < panel->rack_count && r < kMaxRacks; ++r) {
        SampleRack& rack = panel->racks[static_cast<std::size_t>(r)];
        rack.select_callback = panel_default_click;
        // The other mouse callbacks are cleared on every rack, so whatever the panel was opened
        // with, only the default click remains.
        rack.second_select_callback = nullptr;
        rack.right_callback = nullptr;
        rack.press_callback = nullptr;
        rack.motion_callback = nullptr;
    }
    SampleRack& first = panel->racks[0];
    // Owner, selection limit and numbering are set on the first rack only, unlike the callbacks
    // above.
    first.owner = window;
    first.maximum_selection = 256;
    first.names_flag = 0;
    first.numbering_flag = 1;
    panel->close_callback = free_panel;
    panel_slots[slot].kind = kPanelData;
    // Replaces the id the slot had before, so an id taken earlier for this panel no longer finds
    // it.
    panel_slots[slot].id = take_panel_id();
    return panel_slots[slot].id;
}

namespace {

// Name and pattern are separated by a zero. The written zero and the one that ends the literal
// together form the double zero that closes a Windows file filter list.
constexpr char kProtocolFilter[] = "TEVO-NMR protocol file\0*\0";

// The rows of an LC loop panel of 24 columns: enough for the larger of the
// entry count and the position of the last entry.
int loop_panel_rows(const SampleRunProtocol& protocol) {
    int most = protocol.entry_count;
    // Only the last entry is looked at for its position. With 30 entries and the last at position
    // 50, 50 counts and (50 + 23) / 24 gives 3 rows; without entries there is still 1.
    if (!protocol.entries.empty()) most = std::max(most, static_cast<int>(protocol.entries.back().position_index));
    return std::max(1, (most + 23) / 24);
}

// One panel of rack index of the protocol, filled with its 1D (kind_mask 1)
// or 2D (2) spectra. The panel id, or -1 (no free slot, no window).
int make_sample_run_panel(const SampleRunProtocol& protocol, const SampleRunRack& rack, int index, int kind_mask,
                          ShellRecord* window) {
    const int slot = find_free_panel_slot();
    if (slot < 0) return -1;
    const char* title = kind_mask == 2 ? "2D panel" : "1D panel";
    RackContainer* panel = nullptr;
    // Protocols of this kind describe their racks, so the panel takes its layout from the rack.
    // The others get a fixed grid of 24 columns, the number loop_panel_rows reckons with.
    if (sample_run_kind(protocol) == 1) {
        // The panel call takes lists, so the number, label and type are passed as lists of one
        // through the addresses of these locals.
        const int number = rack.number;
        const char* label = rack.label.c_str();
        const char* type = rack.type.c_str();
        panel = data_panel_from_rack_descriptions(&number, &label, &type, 1, title, nullptr, nullptr, 0, nullptr,
                                                  nullptr, 0, panel_settings.item_size);
    } else {
        // Only the 1D panel is renamed; a 2D panel of such a protocol keeps the title "2D panel".
        if (kind_mask == 1) title = "LC LOOP panel";
        panel = data_panel_open(0, 1, 1, 24, loop_panel_rows(protocol), title, nullptr, nullptr, 0, nullptr, nullptr,
                                0, panel_settings.item_size);
    }
    if (!panel) return -1;
    rack_fill_from_sample_run(panel, &protocol, kNmrDataType, kind_mask, index, 0);
    for (int r = 0; r < panel->rack_count && r < kMaxRacks; ++r)
        panel->racks[static_cast<std::size_t>(r)].name_kind = panel_settings.info_display;
    // Has to come before init_sample_run_panel, which refuses an empty slot.
    panel_slots[slot].panel = panel;
    return init_sample_run_panel(slot, window);
}

// One pass over the protocol: a panel per rack with spectra on disk. The
// number of panels made; *last gets the id of the last one.
int sample_run_panels_pass(const char* path, ShellRecord* window, std::string* user, std::string* unit, int* last) {
    std::unique_ptr<SampleRunProtocol> protocol = sample_run_read(path);
    // -1 keeps an unreadable protocol apart from one without spectra (0); the caller ends on the
    // first and offers a new user and unit on the second.
    if (!protocol) return -1;
    *user = sample_run_user(*protocol);
    *unit = sample_run_unit(*protocol);
    std::vector<SampleRunRack> racks;
    sample_run_list_racks(*protocol, &racks);
    int made = 0;
    for (std::size_t i = 0; i < racks.size(); ++i) {
        const SampleRunRack& r = racks[i];
        // A rack with both 1D and 2D spectra gives two panels, the 1D one first.
        for (const int mask : {1, 2}) {
            // Counted before anything is opened, so a rack without spectra uses up neither a slot
            // nor a window.
            if (rack_count_spectra(protocol.get(), r.number, r.label.c_str(), r.type.c_str(), kNmrDataType, mask) < 1)
                continue;
            const int id = make_sample_run_panel(*protocol, r, static_cast<int>(i), mask, window);
            if (id < 0) continue;
            *last = id;
            ++made;
        }
    }
    sample_run_free(protocol);
    return made;
}

}  // namespace

int show_sample_run_panels(const char* protocol, ShellRecord* window) {
    std::array<char, kFormPathSize> chosen{};
    if (!protocol) {
        if (!ask_file_remembered("Select a sample run protocol file", "sample_run_filename", chosen.data(),
                                 chosen.size(), kProtocolFilter))
            return -1;
        protocol = chosen.data();
    }
    if (file_exists(protocol) != 0) {
        file_error("File does not exist", protocol);
        return -1;
    }
    int last = -1;
    // The second pass runs only when the first made no panel and the offer was accepted. It reads
    // the protocol again from disk, and its result stands even if it makes none.
    for (int pass = 0; pass < 2; ++pass) {
        std::string user;
        std::string unit;
        const int made = sample_run_panels_pass(protocol, window, &user, &unit, &last);
        if (made < 0) return -1;
        if (made > 0 || pass == 1 || !sample_run_offer_new_user_unit(protocol, user, unit)) break;
    }
    return last;
}

// A ".hist" file is a sample-run protocol: its panels are the ones the
// protocol lists. A file that holds no rack of a protocol makes none, and
// the caller says so.
int load_histogram_panel(const char* path, ShellRecord* window) {
    if (path == nullptr) return -1;
    std::unique_ptr<SampleRunProtocol> protocol = sample_run_read(path);
    if (!protocol) return -1;
    // Read here just to see whether the protocol lists a rack. Without this test a file without
    // racks would go on to the offer of a new user and unit. show_sample_run_panels then reads the
    // file again by its path.
    std::vector<SampleRunRack> racks;
    sample_run_list_racks(*protocol, &racks);
    sample_run_free(protocol);
    return racks.empty() ? -1 : show_sample_run_panels(path, window);
}

// --- the verification result panel -----------------------------------------------------------

namespace {

// Which of the entries a data set of the viewer already shows (path_equal);
// in input mode 1 every data set that shows none of them is removed, with
// the objects left empty. The entries not shown yet.
std::vector<std::string> keep_shown_entries(ViewerState* state, const std::vector<std::string>& entries) {
    std::vector<bool> shown(entries.size(), false);
    const bool replace = state->input_mode == 1;
    // Both loops run downwards because data sets and objects are removed on the way; the indices
    // still to come are not shifted by that.
    for (int k = state->object_count - 1; k >= 0; --k) {
        ViewerObject* object = state->objects[k].get();
        if (!object) continue;
        for (int i = object->data_set_count - 1; i >= 0; --i) {
            const char* name = data_set_name(object, i);
            // A data set without a name is passed over, so it survives in input mode 1 too and
            // keeps its object alive.
            if (!name || !*name) continue;
            bool stays = false;
            // No break after a match: an entry that occurs twice in the list is marked as shown in
            // both places.
            for (std::size_t e = 0; e < entries.size(); ++e) {
                if (!path_equal(name, entries[e].c_str())) continue;
                shown[e] = true;
                stays = true;
            }
            if (!stays && replace) remove_data_set(state, object, i);
        }
        if (replace && object->data_set_count == 0) remove_object(state, object);
    }
    if (!replace) return entries;
    // The removals can leave the viewer without a current object; the last remaining one is then
    // selected.
    if (!state->current && state->object_count > 0) select_object(state, state->object_count - 1);
    std::vector<std::string> rest;
    for (std::size_t e = 0; e < entries.size(); ++e)
        if (!shown[e]) rest.push_back(entries[e]);
    return rest;
}

}  // namespace

void ms_verification_click(SampleRack* rack, RackPosition*) {
    if (!rack || !rack->owner) return;
    ShellRecord* window = rack->owner;
    ViewerState* state = shell_viewer_state(window);
    if (!state) return;
    std::vector<std::string> entries;
    for (const RackPosition& p : rack->positions) {
        if (p.mark <= 0) continue;
        // Each marked item adds two entries, the name first and then its owned text, so one click
        // can lead to several loads.
        entries.emplace_back(p.name);
        entries.push_back(p.owned_text);
    }
    if (entries.size() > 1)
        std::erase_if(entries, [state](const std::string& e) { return data_set_loaded(state, e.c_str()) == 1; });
    // Nothing is marked, or nothing is left to load: return before input is disabled or a data set
    // is removed.
    if (entries.empty()) return;
    // Input stays off while objects are removed and loaded; both ways out below switch it on
    // again.
    ShellInputDisable(window);
    std::vector<std::string> load = keep_shown_entries(state, entries);
    // Nothing has to be loaded, but data sets may have been removed, so the layout is made invalid
    // and the window drawn anew.
    if (load.empty()) {
        ShellInputEnable(window);
        if (window->window) plat::invalidate(window->window, false);
        place_new_object(window, -1);
        invalidate_layout(state);
        redraw_viewer(nullptr, window, nullptr);
        return;
    }
    const int input_mode = state->input_mode;
    // The replacing that input mode 1 asks for has been done by keep_shown_entries. Several
    // entries are therefore loaded in mode 0, and the mode saved above is put back after the load.
    if (input_mode == 1 && load.size() > 1) state->input_mode = 0;
    load_objects(load, nullptr, 0, 0, 0, 2, 1, window, nullptr, nullptr);
    state->input_mode = input_mode;
    ShellInputEnable(window);
    place_new_object(window, 1);
    redraw_viewer(nullptr, window, nullptr);
    // Comes last so that the marks in all open panels are set from the data sets loaded by now.
    refresh_panels(state, -1);
}
