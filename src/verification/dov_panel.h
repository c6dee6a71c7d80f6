#pragma once
// The result panel of the structure-verification tool: one coloured cell
// per result entry, the current entry that next and previous step through,
// the verdict buttons, the text that labels a loaded entry, the two option
// forms of the panel and the buttons, and what a click in one of the
// tool's entry lists shows.
//
// GUI thread only.
#include <array>
#include <string>
#include <vector>

struct DovState;
struct RackPosition;
struct SampleRack;
struct ShellRecord;
struct ViewerObject;

// One colour pair per entry by the calculation modes: external verdict
// first when external results are loaded, then the overall (DOV mode) or
// own verdict.
std::vector<std::array<int, 2>> dov_panel_colours(const DovState* state);
// Index of the entry whose spectrum is name; -1 for an empty name or none.
int dov_entry_index(const char* name, const DovState* state);

// A panel of entries: cells named by their spectra, with a text each and
// one or two colours, laid out in the state's panel geometry.
struct DovEntryPanel {
    int kind = 0;
    const char* title = nullptr;
    std::vector<std::string> names, labels;
    std::vector<std::array<int, 2>> colours;
    int colour_count = 1;
    bool labels_as_info = false;  // the labels are the cells' info texts
    void (*click)(SampleRack* rack, RackPosition* position) = nullptr;
    const char* source_path = nullptr;
};
// Its id, or -1.
int dov_build_entry_panel(ShellRecord* window, const DovState* state, const DovEntryPanel& panel);

// Builds the result panel (kind 2) of the window's entries. Its id, or -1.
int dov_build_result_panel(ShellRecord* window);
// Refreshes the open result panel: colours and the marked item.
void dov_update_result_panel(ShellRecord* window);
// Id of the open result panel, -1 when none.
int dov_result_panel_id(void);

// Loads the entries of names (their molecules, second data sets,
// exclusions and patterns with them).
void dov_show_entries(ShellRecord* window, const std::vector<std::string>& names);
// The object's displayed patterns: the pool patterns of the blank-separated
// names, in the names' order.
void dov_select_entry_patterns(ViewerObject* object, const char* names);
// Shows the current entry (input mode 1 taken as 8 for the load).
void dov_show_current_entry(ShellRecord* window);

// One step of next (direction 1) or previous (-1) by the navigation mode
// and the kept fragments; shows the entry reached. 0, or -1 when no step
// was possible.
int dov_step_entry(ShellRecord* window, int direction);
// Sets the current entry's verdicts to verdict and refreshes the panel.
void dov_set_current_verdict(ShellRecord* window, int verdict);

// The label text of entry number n (1-based); empty below 1.
std::string dov_entry_result_text(const DovState* state, int n);

// The file field split: directory part and file part at the later of the
// last "\" or "/" (the file part keeps the separator); no separator, or
// the only one first: all directory.
void dov_split_dir_file(const std::string& value, std::string* directory, std::string* file);

// --- option forms (1 confirmed, 0 cancelled) ------------------------------------------

int dov_edit_button_configuration(int* navigation_mode, char* kept_text, std::size_t kept_size);
int dov_edit_result_display(int* display_flags, int* horizontal, int* vertical);

// --- entry lists ------------------------------------------------------------------------

// The click callbacks of the result panel / fragment list, and of the
// correction list (the chosen chemistry record becomes the chosen pattern).
void dov_entry_list_select_cb(SampleRack* rack, RackPosition* position);
void dov_correction_list_select_cb(SampleRack* rack, RackPosition* position);
// Shows exactly the marked items' entries.
void dov_show_selected_entries(ShellRecord* window, const std::vector<std::string>& marked, const char* clicked);
// The correction list of the pattern names: its panel (kind 64) with the
// entries concerned into out. The number listed, or -1 after "out of
// memory".
int dov_select_spectra_for_correction(ShellRecord* window, const char* text, std::vector<std::string>* out);
// 1 when the code holds, per position with chosen names, one of them.
int dov_entry_matches_fragments(const std::string& code, const std::vector<std::vector<std::string>>& chosen);
// The words of text split onto the positions whose names hold them.
std::vector<std::vector<std::string>> dov_split_fragments_by_position(const DovState* state, const char* text);
// Makes the colour table of the correction list fail (tests).
void dov_force_colour_failure(int on);
