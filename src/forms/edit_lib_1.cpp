/*
 * Builds short tables of dialog records, opens them as modal forms over the top-level window and
 * hands the answer back through the caller's own buffers. The one-value prompts differ mainly in
 * the kind of field they add. File selection chains several of them: a remembered name starts the
 * pattern prompt, a pattern with wildcards is searched into session files, and the names read back
 * are offered in a list and packed into one buffer. The data-tree part loads a saved nine-field
 * definition, passes it through a search service and writes it back after a successful choice.
 */
#include "forms/edit_lib_1.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "data/file_search.h"
#include "forms/form_services.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSelect.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMessage.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kMaxPromptLines = 8;
constexpr int kMaxFieldWidth = 60;

const char* const kExistsChoices[] = {"append", "overwrite", nullptr};

// Limits only the visible width, not the text capacity: a request for 80 gives 60 columns, and a
// negative one gives 0.
int field_width(int width) { return std::clamp(width, 0, kMaxFieldWidth); }

// The prompt split into at most kMaxPromptLines lines inside buffer.
std::vector<const char*> prompt_lines(const char* prompt, std::span<char> buffer) {
    // The returned pointers lead into the caller's buffer, so that buffer has to stay alive until
    // the dialog using the labels has closed. A null prompt is split as an empty text, and a
    // negative line count is taken as no lines.
    char* lines[kMaxPromptLines] = {};
    const int n = text_split_lines(lines, prompt ? prompt : "", buffer.data(), static_cast<int>(buffer.size()),
                                   kMaxPromptLines);
    return std::vector<const char*>(lines, lines + std::max(n, 0));
}

}  // namespace

int ask_yes_no(const char* question) {
    if (ui_mode != 1) return 0;
    // The result is true when the answer is No, hence the inversion on return. Keep the two in
    // step, since callers take 1 as consent.
    const bool no = MessageYesNo(ToplevelGet(), question ? question : "");
    EventsProcessPending();
    return no ? 0 : 1;
}

int ask_text_choices(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
                     int file_chooser, const char* filter, std::size_t out_size) {
    if (!text_out || out_size == 0) return 0;
    const std::size_t capacity = out_size;
    str_copy_n(text_out, default_text, capacity);

    char buffer[640];
    std::vector<DialogField> table;
    for (const char* line : prompt_lines(prompt, buffer)) table.push_back({line, nullptr, kDialogText});
    table.push_back({nullptr, nullptr, kDialogSeparator});
    // The field edits text_out directly through DialogValue, so there is no copy back after the
    // dialog. The filter is passed on only for the file chooser; a plain text field gets null.
    table.push_back({"  ", "", file_chooser ? kDialogFileSave : kDialogString, field_width(width),
                     DialogValue(text_out, capacity), nullptr, file_chooser ? filter : nullptr});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

int ask_text(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
             std::size_t out_size) {
    return ask_text_choices(prompt, title, default_text, text_out, width, 0, nullptr, out_size);
}

int ask_text_choices_list(const char* prompt, const char* title, const char* default_text, char* text_out,
                          int width, const char* filter, std::size_t out_size) {
    return ask_text_choices(prompt, title, default_text, text_out, width, 1, filter, out_size);
}

int ask_line(char* folder, int width, const char* prompt, const char* title, std::size_t folder_size) {
    if (!folder || folder_size == 0) return 0;
    const std::size_t capacity = folder_size;

    char buffer[2048];
    const std::vector<const char*> lines = prompt_lines(prompt, buffer);
    std::vector<DialogField> table;
    // Every line but the last becomes a label: a prompt of three lines gives two labels, and the
    // third names the folder field. Writing i + 1 < size() instead of i < size() - 1 matters for
    // an empty list, where the unsigned subtraction would wrap to a huge count.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) table.push_back({lines[i], nullptr, kDialogText});
    table.push_back({lines.empty() ? "" : lines.back(), nullptr, kDialogFolder, field_width(width),
                     DialogValue(folder, capacity)});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

int ask_output_file(const char* prompt, char* name, int length, int* exists_mode, int writing) {
    if (!name || length < 1) return 0;
    std::vector<DialogField> table;
    table.push_back({prompt ? prompt : "", nullptr, kDialogText});
    // length serves twice: as the full capacity of name and, cut to 60, as the visible width. A
    // buffer of 100 bytes therefore shows 60 columns but still accepts text up to its own size.
    table.push_back({"file name ", nullptr, writing ? kDialogFileSave : kDialogFileOpen, field_width(length),
                     DialogValue(name, static_cast<std::size_t>(length))});
    if (exists_mode)
        table.push_back({"If file exists :", nullptr, kDialogRadio, 0, exists_mode, kExistsChoices});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), "", nullptr, table);
}

// --- table helpers ------------------------------------------------------------

namespace {

constexpr char kBlankLine[] = "         ";
constexpr char kNotAvailable[] = "not available in this build";

}  // namespace

int form_add_text_lines(std::span<DialogField> table, int start, const char* const* lines, int add_blank) {
    if (start < 0) return 0;
    int written = 0;
    // Bounds-checked writer shared by the text lines and the blank line. With a table of 5
    // records, start 3 and three lines, it fills records 3 and 4, refuses the third line, and the
    // function returns 2 without trying the blank. No closing record is written, so the caller has
    // to provide one.
    auto put = [&](const char* label) {
        const std::size_t at = static_cast<std::size_t>(start + written);
        if (at >= table.size()) return false;
        table[at] = DialogField{label, nullptr, kDialogText};
        ++written;
        return true;
    };
    for (const char* const* line = lines; line && *line; ++line)
        if (!put(*line)) return written;
    if (add_blank) put(kBlankLine);
    return written;
}

int form_add_text_lines(FormTable& table, const char* const* lines, int add_blank) {
    int written = 0;
    for (const char* const* line = lines; line && *line; ++line, ++written)
        table.add({*line, nullptr, kDialogText});
    if (add_blank) {
        table.add({kBlankLine, nullptr, kDialogText});
        ++written;
    }
    return written;
}

void form_check_capacity(int capacity, int needed, const char* form_name) {
    // Equality already counts as too many: a capacity of 20 accepts at most 19 items. The check
    // ends the whole process instead of returning an error, so callers need no failure path.
    if (needed < capacity) return;
    char text[256];
    std::snprintf(text, sizeof text, "DEVELOPPER, %s:\n%d items needed, but only %d items available",
                  form_name ? form_name : "", needed, capacity);
    msg_info(text);
    std::exit(-1);
}

// Modes other than 1 and 3 change nothing here, so such a page relies on the marks left by the
// previous form_wizard_page_end. Call the end function after each page's dialog, otherwise its
// marks carry over to the next page.
void form_wizard_page_begin(int page_mode) {
    if (page_mode == 1)
        AppWizardFirstOn();
    else if (page_mode == 3)
        AppWizardPageLast();
}

void form_wizard_page_end() {
    AppWizardPageMiddle();
    AppWizardFirstOff();
}

// --- one-value prompts ----------------------------------------------------------

int ask_two_choices(const char* title, const char* text, const char* first, const char* second, int* index) {
    if (!index) return 0;
    // The radio group edits *index in place, so a value outside the two choices is replaced before
    // the form opens. The correction stays with the caller even after Cancel.
    if (*index != 0 && *index != 1) *index = 0;
    const char* choices[] = {first ? first : "", second ? second : "", nullptr};
    FormTable t;
    if (text) t.add({text, "", kDialogText});
    t.add({"", nullptr, kDialogRadio, 0, index, choices});
    return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
}

int ask_float(const char* label, float* value, const char* title) {
    if (!value) return 0;
    DialogField table[] = {{label, nullptr, kDialogFloat, 9, value}, {}};
    return AppDialogOpen(ToplevelGet(), title ? title : "enter a floating point number", nullptr, table);
}

int ask_double(const char* header, double* value) {
    if (!value) return 0;
    // The empty second record closes the table; the other fixed tables here end the same way,
    // while those built with FormTable are closed by finish().
    DialogField table[] = {{"", "", kDialogDouble, 15, value}, {}};
    return AppDialogOpen(ToplevelGet(), "", header, table);
}

int ask_double_text(const char* prompt, const char* title, double* value) {
    if (!value) return 0;
    char buffer[640];
    FormTable t;
    for (const char* line : prompt_lines(prompt, buffer)) t.add({line, nullptr, kDialogText});
    t.add({"", nullptr, kDialogDouble, 15, value});
    return AppDialogOpen(ToplevelGet(), title, "", t.finish());
}

int ask_int_titled(const char* label, std::int32_t* value, const char* title) {
    if (!value) return 0;
    DialogField table[] = {{label, nullptr, kDialogInt, 9, value}, {}};
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

int ask_int(const char* label, std::int32_t* value) { return ask_int_titled(label, value, "enter an integer number"); }

// --- selection helpers ------------------------------------------------------------

int ask_file_remembered(const char* prompt, const char* key, char* name, std::size_t name_size,
                        const char* filter) {
    if (!name || name_size == 0) return 0;
    // Zero-filled, so the prompt starts empty when nothing can be loaded under the key. The text
    // is kept apart from name because name is also the output buffer of the selection.
    std::vector<char> pattern;
    try {
        pattern.assign(name_size + 8, '\0');
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (key) {
        // With a key, the caller's text is dropped at once: name is empty after Cancel, and only
        // the stored setting can provide the starting text. Without a key, name itself is the
        // starting text.
        name[0] = '\0';
        char loaded[kSettingsTextSize] = "";
        if (settings_load(key, "%s", loaded) == 0) str_copy_n(pattern.data(), loaded, pattern.size());
    } else {
        str_copy_n(pattern.data(), name, pattern.size());
    }
    const std::string question = std::string(prompt ? prompt : "") + "\n\n";
    char* names[2] = {};
    // One name is the limit, and names has a second slot for the closing null. If the user marks
    // three files in the list, only the first in list order comes back.
    int count = 1;
    const int result = select_files_from_list(names, name, name_size, &count, question.c_str(), prompt,
                                              pattern.data(), kSelectSeveral, filter);
    // What is remembered is the resulting name, not the pattern typed: entering a wildcard and
    // picking a file stores that file. Cancelling leaves the stored value as it was.
    if (result == 1 && key) settings_save(key, "%s", name);
    return result;
}

namespace {

// Reads the lines of a result file as names: "#" lines skipped, a line
// longer than any path of the system (191 characters) left out.
std::vector<std::string> read_found_names(std::FILE* in, int most) {
    std::vector<std::string> names;
    std::string line;
    bool too_long = false;
    int c;
    auto flush = [&] {
        if (!too_long && !line.empty() && line[0] != '#' && static_cast<int>(names.size()) < most)
            names.push_back(line);
        line.clear();
        too_long = false;
    };
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') {
            flush();
        } else if (c != '\r') {
            // A line of 191 characters is still accepted; the 192nd sets too_long, and flush then
            // drops the line as a whole, because a shortened path would name another file.
            // Carriage returns are not counted.
            if (line.size() >= 191)
                too_long = true;
            else
                line.push_back(static_cast<char>(c));
        }
    }
    // Takes in a last line that has no newline at its end. After a final newline the line is empty
    // and nothing is added.
    flush();
    return names;
}

void show_no_file(const char* pattern) {
    const std::string text = std::string("no file (") + pattern + ") found";
    msg_info(text.c_str());
}

}  // namespace

int select_files_from_list(char** names, char* buffer, std::size_t buffer_size, int* count, const char* prompt,
                           const char* title, const char* start_pattern, int mode, const char* filter) {
    if (!count) return 0;
    // *count is both input and output, so the limit is saved before the count is cleared. From
    // then on each early return already reports zero names.
    const int most = std::clamp(*count, 0, kSelectFilesMax);
    *count = 0;
    if (!names || !buffer || buffer_size == 0) return 0;
    names[0] = nullptr;
    if (most < 1) return 0;

    char pattern[kFormPathSize];
    str_copy_n(pattern, start_pattern ? start_pattern : "", sizeof pattern);
    char result_path[kSessionPathSize];
    char error_path[kSessionPathSize];
    if (session_file_path(result_path, sizeof result_path, "fselect.dfile") != 0 ||
        session_file_path(error_path, sizeof error_path, "fselect.errf") != 0)
        return 0;

    if (ask_text_choices_list(prompt, title, pattern, pattern, 50, filter, sizeof pattern) == 0) return 0;

    // Without "*" or "?" the answer is taken as one literal name. It is returned without a search
    // or a list, so mode has no effect and the file need not exist.
    if (!std::strpbrk(pattern, "*?")) {
        str_copy_n(buffer, pattern, buffer_size);
        names[0] = buffer;
        names[1] = nullptr;
        *count = 1;
        return 1;
    }

    char search_pattern[kFormPathSize];
    // The search works on its own copy, so pattern keeps the text as entered for the "no file"
    // message further down.
    str_copy_n(search_pattern, pattern, sizeof search_pattern);
    wildcard_file_search(search_pattern, result_path, error_path, kSearchKindAny);

    // Even one line in the error file ends the selection, and the first 79 characters of it are
    // shown. An error file that is absent or empty lets the selection go on.
    if (std::FILE* err = std::fopen(error_path, "rb")) {
        char line[80] = "";
        const bool got = std::fgets(line, sizeof line, err) != nullptr;
        std::fclose(err);
        line[std::strcspn(line, "\r\n")] = '\0';
        if (got) {
            msg_info(line);
            return 0;
        }
    }
    std::FILE* in = std::fopen(result_path, "rb");
    if (!in) {
        error_io(4, result_path, 0);
        return 0;
    }
    if (file_size(result_path) < 1) {
        std::fclose(in);
        show_no_file(pattern);
        return 0;
    }
    std::vector<std::string> found;
    try {
        // Names are gathered up to the general maximum, not up to most, so the user can choose
        // from the complete list even when only a few may be returned. Memory running out is
        // caught here so that the open file is closed before returning.
        found = read_found_names(in, kSelectFilesMax);
    } catch (const std::bad_alloc&) {
        std::fclose(in);
        error_process_file(16);
        return 0;
    }
    std::fclose(in);
    if (found.empty()) {
        show_no_file(pattern);
        return 0;
    }

    const int n = static_cast<int>(found.size());
    // Flags and items count from 1, as select_items expects, hence the extra element. File i of
    // the list is found[i - 1].
    std::vector<int> flags(static_cast<std::size_t>(n) + 1, 0);
    if (mode == kSelectAll) {
        std::fill(flags.begin() + 1, flags.end(), 1);
    } else {
        std::vector<const char*> items(static_cast<std::size_t>(n) + 1, nullptr);
        for (int i = 0; i < n; ++i) items[static_cast<std::size_t>(i) + 1] = found[static_cast<std::size_t>(i)].c_str();
        if (n == 1) flags[1] = 1;
        char list_title[96];
        std::snprintf(list_title, sizeof list_title, "Select up to %d files from list (%d files)", std::min(most, n), n);
        if (select_items(list_title, items.data(), flags.data(), n, mode) <= 0) return 0;
    }

    std::size_t used = 0;
    int taken = 0;
    for (int i = 1; i <= n && taken < most; ++i) {
        if (!flags[static_cast<std::size_t>(i)]) continue;
        const std::string& f = found[static_cast<std::size_t>(i) - 1];
        // Packing stops at the first name that does not fit, and later, shorter names are not
        // tried. In a 20-byte buffer a 9-character name uses 10 bytes; a 12-character one then
        // needs 13 more, 23 in all, so one name is returned.
        if (used + f.size() + 1 > buffer_size) break;
        std::memcpy(buffer + used, f.c_str(), f.size() + 1);
        names[taken++] = buffer + used;
        used += f.size() + 1;
    }
    names[taken] = nullptr;
    *count = taken;
    // Confirming is not enough for success: a form of check boxes confirmed with none ticked
    // arrives here with taken at 0 and is reported like a cancelled one.
    return taken > 0 ? 1 : 0;
}

int select_items(const char* title, const char* const* items, int* flags, int n, int mode) {
    if (mode != kSelectSeveral && mode != kSelectOne && mode != kSelectOrdered && mode != kSelectCheckBoxes)
        return 0;
    if (!items || !flags || n < 1) return 0;
    n = std::min(n, kSelectItemsMax);

    if (mode == kSelectCheckBoxes) {
        FormTable t;
        // Each check box is bound to the caller's flag itself, so the flags have to hold their
        // starting state on entry. The list modes below clear them instead.
        for (int i = 1; i <= n; ++i) t.add({items[i] ? items[i] : "", nullptr, kDialogCheck, 1, &flags[i]});
        return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
    }

    std::vector<const char*> list(items + 1, items + 1 + n);
    for (const char*& item : list)
        if (!item) item = "";
    // The closing null has to be added before shown is made, because push_back may move the
    // vector's storage. The span covers only the n real items.
    list.push_back(nullptr);
    std::fill(flags + 1, flags + 1 + n, 0);
    // count goes in as the most that may be selected and comes out as the number selected: 1 for
    // kSelectOne, otherwise all n items.
    int count = mode == kSelectOne ? 1 : n;
    const std::span<const char* const> shown(list.data(), static_cast<std::size_t>(n));
    int result;
    if (mode == kSelectOrdered) {
        // In ordered mode the selection marks go to a scratch array, while the caller's flags
        // receive the order of choice. In the other list modes the flags hold the marks directly.
        std::vector<int> marks(static_cast<std::size_t>(n), 0);
        result = SelectList(ToplevelGet(), title, nullptr, shown, marks, &count,
                            std::span<int>(flags + 1, static_cast<std::size_t>(n)));
    } else {
        result = SelectList(ToplevelGet(), title, nullptr, shown, std::span<int>(flags + 1, static_cast<std::size_t>(n)),
                            &count, {});
    }
    return result != 0 ? 0 : count;
}

int select_list_va(const char* title, const char* const* items, int* out, int maximum) {
    if (!items || !out) return 0;
    std::size_t n = 0;
    while (items[n]) ++n;
    if (n == 0) return 0;
    // maximum is passed in through count, which SelectList replaces with the number selected. out
    // needs room for as many entries as there are items, however small maximum is.
    int count = maximum;
    if (SelectList(ToplevelGet(), title, nullptr, std::span<const char* const>(items, n), std::span<int>(out, n),
                   &count, {}) != 0)
        return 0;
    return count;
}

// --- data-tree selection ------------------------------------------------------------

namespace {

template <std::size_t N>
void set_field(char (&field)[N], const char* text) {
    str_copy_n(field, text ? text : "", N);
}

// The nine fields in the order of the definition file.
std::array<char*, 9> file_order(FileSelectDefs* d) {
    // Reading and saving both go through this order, so it defines the file format. It differs
    // from the order of the struct members; changing it would load existing definition files into
    // the wrong fields.
    return {d->root, d->data_folder, d->user, d->type_folder, d->name,
            d->experiment, d->processed_folder, d->processing, d->file_name};
}

// The home folder as the default root; one longer than the field is
// refused with a message (the root stays empty), never cut.
void set_default_root(FileSelectDefs* d) {
    const char* home = home_dir();
    // The comparison is strict to leave room for the closing null: in the 32-byte field a home
    // path of 31 characters fits and one of 32 is refused.
    if (std::strlen(home) < sizeof d->root) {
        set_field(d->root, home);
        return;
    }
    d->root[0] = '\0';
    const std::string text = std::string("the home folder ") + home + "\nis longer than the " +
                             std::to_string(sizeof d->root - 1) +
                             " characters of the data-tree root: enter the root in the search form";
    msg_info(text.c_str());
}

}  // namespace

void file_select_defs_load(FileSelectDefs* d) {
    if (!d) return;
    // An empty file_name marks a record not yet filled. A filled one keeps its fields, and only
    // missing options and the two list paths are set again.
    if (!d->file_name[0]) {
        *d = FileSelectDefs{};
        // Has to come after the reset, which clears definition_path, and before the read, which
        // fails on an empty path. file_select_defs_save later writes to this same path.
        session_file_path(d->definition_path, sizeof d->definition_path, "morvena.fdef");
        if (file_select_defs_read(d) != 0) {
            set_default_root(d);
            set_field(d->experiment, "*");
            set_field(d->processing, "*");
            set_field(d->processed_folder, "pdata");
            set_field(d->data_folder, "data");
            set_field(d->user, "guest");
            set_field(d->type_folder, "nmr");
            set_field(d->name, "*");
            set_field(d->file_name, "2rr");
        }
    }
    if (!d->option1) d->option1 = 'n';
    if (!d->option2) d->option2 = 'n';
    session_file_path(d->result_list_path, sizeof d->result_list_path, "morvena.dfile");
    session_file_path(d->error_list_path, sizeof d->error_list_path, "morvena.errf");
}

int file_select_defs_read(FileSelectDefs* d) {
    if (!d || !d->definition_path[0]) return -1;
    std::FILE* in = std::fopen(d->definition_path, "rb");
    if (!in) return -1;
    for (char* field : file_order(d)) {
        char line[kFileSelectField];
        // End of file stops the loop only when no text came with it, so a last line without a
        // newline still counts. Fields not reached keep their contents and the result is still 0;
        // the defaults in file_select_defs_load apply only when the read returns -1.
        if (stream_read_line(line, sizeof line, in) == EOF && !line[0]) break;
        str_copy_n(field, line, kFileSelectField);
    }
    std::fclose(in);
    return 0;
}

int file_select_defs_save(const FileSelectDefs* defs) {
    if (!defs || !defs->definition_path[0]) return -1;
    // file_order needs a non-const record, so the fields are read from a copy. Only the nine text
    // fields are written; options and paths are not stored.
    FileSelectDefs copy = *defs;
    std::string text;
    for (const char* field : file_order(&copy)) {
        // strnlen stops at the field size, so a field filled to its last byte without a closing
        // null is not read past its end.
        text.append(field, strnlen(field, kFileSelectField));
        text += '\n';
    }
    ReplaceOptions options;
    options.new_file_mode = 0666;
    return replace_file_atomically(defs->definition_path, text, options) == 0 ? 0 : -1;
}

int data_tree_select_files(char** list, char* buffer, std::size_t buffer_size, int* count, int dims,
                           const char* title, const char* header) {
    if (!count) return 0;
    const int most = std::clamp(*count, 0, kSelectFilesMax + 1);
    *count = 0;
    if (!list || !buffer || buffer_size == 0) return 0;
    list[0] = nullptr;
    const FormDataServices services = form_data_services();
    // The search is an optional service. Without it the user gets a message, and the result is the
    // same as for no selection.
    if (!services.data_tree_search) {
        msg_info(kNotAvailable);
        return 0;
    }

    // The cleared record has an empty file_name, which makes the load below read the definition
    // file or fall back to the defaults.
    FileSelectDefs defs{};
    file_select_defs_load(&defs);
    DataTreeTemplate tpl{};
    // The template has its own order: processing and file_name come before processed_folder,
    // unlike in the definition file. The same pointers serve the copy into the template and the
    // copy back, so both directions agree.
    char* in_template_order[] = {defs.root, defs.data_folder, defs.user, defs.type_folder, defs.name,
                                 defs.experiment, defs.processing, defs.file_name, defs.processed_folder};
    for (int i = 0; i < kDataTreeFieldCount; ++i) str_copy_n(tpl.field[i], in_template_order[i], kDataTreeFieldSize);

    const int result = services.data_tree_search(title, header, &tpl, list, buffer, buffer_size, most, dims);
    // The list is ended again at its first slot, since the search had access to it. Leaving here
    // also keeps the saved definition unchanged after a cancelled search.
    if (result < 1) {
        list[0] = nullptr;
        return 0;
    }
    for (int i = 0; i < kDataTreeFieldCount; ++i) {
        // Closes each template field before it is copied back, so the copy cannot run on into the
        // next field.
        tpl.field[i][kDataTreeFieldSize - 1] = '\0';
        str_copy_n(in_template_order[i], tpl.field[i], kFileSelectField);
    }
    defs.option2 = 'n';
    file_select_defs_save(&defs);

    int n = 0;
    // The number of files comes from the list itself, not from result, so the search has to end
    // the list with null. Separators are collapsed in place, inside the caller's buffer.
    for (; list[n]; ++n) path_collapse_separators(list[n]);
    *count = n;
    return n > 0 ? 1 : 0;
}
