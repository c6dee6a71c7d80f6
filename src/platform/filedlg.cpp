/*
 * Shows a modal chooser for opening a file, saving a file or picking a folder, and returns the
 * chosen absolute path or nothing. One DialogState, living on the stack of file_dialog_run(), is
 * shared by the window procedure, the key handler and the script hooks. Typed names, opened file
 * lines and scripted answers all go through submit(), which narrows the list, enters a folder or
 * hands the path to finish_with() for the checks of the mode. accept() and give_up() both set
 * done; only accept() leaves a result. The controls must exist before the list is first filled, so
 * refresh() follows dialog_open().
 */
#include "platform/filedlg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/ctl_base.h"
#include "platform/ctl_button.h"
#include "platform/ctl_combo.h"
#include "platform/ctl_edit.h"
#include "platform/ctl_label.h"
#include "platform/ctl_listview.h"
#include "platform/dialog_frame.h"
#include "platform/msgbox_system.h"
#include "platform/win_system.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr const char kDialogClass[] = "PlatFileDialog";
// Bounds the walk through a filter list, whose end is otherwise marked only by an empty string.
constexpr std::size_t kMaxFilterPairs = 256;

// Opens a list line after the click notification that asked for it.
constexpr Msg kMsgOpenLine = static_cast<Msg>(static_cast<uint32_t>(Msg::User) + 0x71);

// Layout (client pixels).
constexpr int kWidth = 560;
constexpr int kListHeight = 220;
constexpr int kLabelWidth = 128;
constexpr int kTypeColumnWidth = 70;

// Folds ASCII letters only, without the locale, so the bytes of UTF-8 names stay as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares folded characters, then length, then the raw bytes. The last step keeps names that
// differ only in case in a fixed order: "README" sorts before "Readme" because 'E' is 69 and 'e'
// is 101.
bool less_nocase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = lower(a[i]), y = lower(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// '*' any run, '?' one character; case-insensitive.
bool glob_match(std::string_view pat, std::string_view name) {
    // Walks both strings once and goes back only to the latest star, so no recursion is needed.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || lower(pat[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            // The star first stands for an empty run; resume remembers where in the name that run
            // ends.
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching restarts behind
            // it. With "*.txt" and "a.b.txt" the first dot matches, 'b' fails against 't', and the
            // star grows until it covers "a.b".
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // The name is used up here, so pattern text left after the trailing stars means no match.
    return p == pat.size();
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Absolute, lexically normal, without trailing separators (except "/").
std::string normal_path(std::string p) {
    // Must come before the normalising, which on POSIX would take a backslash as part of a name.
    std::replace(p.begin(), p.end(), '\\', '/');
    // Works on the text alone: "/a/link/../b" becomes "/a/b" even when link is a symbolic link to
    // somewhere else.
    std::string out = fs::path(p).lexically_normal().generic_string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out.empty() ? std::string("/") : out;
}

// The error_code overload turns a failed lookup, such as a folder without access, into false
// instead of an exception.
bool is_dir(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}
bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// One line of the list. Lines are inserted in the order of entries, so a line number from the
// control is used as an index into it.
struct Entry {
    std::string name;
    bool folder = false;
};

struct DialogState : DialogFrame {
    FileDialogRequest request;
    std::vector<FileFilter> filters;
    std::string folder;          // listed now
    // While set, it wins over the chosen filter; selecting a filter clears it, changing the folder
    // does not.
    std::string custom_pattern;  // typed into the name field
    std::vector<Entry> entries;
    // Line of the previous click, or -1. refresh() resets it, so a click before a new listing
    // never pairs with one after it.
    int last_click = -1;

    Window folder_line = nullptr;
    Window list = nullptr;
    Window name = nullptr;
    Window filter = nullptr;

    // Still empty when done is set means the dialog was cancelled.
    std::optional<std::string> result;

    bool file_mode() const { return request.mode != FileDialogMode::Folder; }

    std::string pattern() const {
        if (!custom_pattern.empty()) return custom_pattern;
        if (!file_mode() || filters.empty()) return "*";
        int sel = filter ? combo_selection(filter) : 0;
        // No selection, or one out of range, falls back to the first filter.
        if (sel < 0 || static_cast<std::size_t>(sel) >= filters.size()) sel = 0;
        return filters[static_cast<std::size_t>(sel)].pattern;
    }

    // Rebuilds entries from the disk and then the list control from entries; call it after folder
    // or the pattern changes.
    void refresh() {
        entries.clear();
        last_click = -1;
        // The root has no parent, so it gets no such line.
        if (folder != "/") entries.push_back({"..", true});
        std::vector<Entry> dirs, files;
        const std::string pat = pattern();
        // A folder that cannot be read ends the loop at once and shows as empty apart from the
        // parent line.
        std::error_code ec;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            // Names starting with a dot are left out in every mode, whatever the pattern.
            if (n.empty() || n[0] == '.') continue;
            std::error_code e2;
            // Folders skip the pattern test, so the user can still move around under a narrow
            // filter. Links to folders count as folders.
            if (it->is_directory(e2)) dirs.push_back({n, true});
            else if (file_pattern_match(pat, n)) files.push_back({n, false});
        }
        auto by_name = [](const Entry& a, const Entry& b) { return less_nocase(a.name, b.name); };
        std::sort(dirs.begin(), dirs.end(), by_name);
        std::sort(files.begin(), files.end(), by_name);
        entries.insert(entries.end(), dirs.begin(), dirs.end());
        entries.insert(entries.end(), files.begin(), files.end());

        if (folder_line) window_text_set(folder_line, "Look in: " + folder);
        if (!list) return;
        list_clear(list);
        for (const Entry& e : entries) {
            const int row = list_item_insert(list, -1, e.name);
            if (row >= 0) list_item_text_set(list, row, 1, e.folder ? "Folder" : "File");
        }
    }

    // Clears the status line too, since an earlier message was about another path.
    void go_to(std::string path) {
        folder = normal_path(std::move(path));
        refresh();
        say("");
    }

    // Relative text is taken from the listed folder, not from the current folder of the process:
    // "..\x.txt" typed in "/home/u" gives "/home/x.txt".
    std::string resolve(std::string_view text) const {
        std::string t(text);
        std::replace(t.begin(), t.end(), '\\', '/');
        if (!t.empty() && t[0] == '/') return normal_path(t);
        return normal_path(folder + "/" + t);
    }

    void accept(std::string path) {
        result = std::move(path);
        done = true;
    }

    void give_up() {
        result.reset();
        done = true;
    }

    // The name field's text (or a scripted answer) confirmed.
    void submit(std::string_view raw) {
        const std::string_view text = trim(raw);
        if (text.empty()) {
            // Confirming an empty name in a file dialog does nothing and leaves it open.
            if (file_mode()) return;
            // Folder browser: the selected line, else the folder shown.
            const int sel = list ? list_next_selected(list, -1) : -1;
            std::string path = folder;
            if (sel >= 0 && static_cast<std::size_t>(sel) < entries.size() &&
                entries[static_cast<std::size_t>(sel)].name != "..")
                path = resolve(entries[static_cast<std::size_t>(sel)].name);
            finish_with(path);
            return;
        }
        // Tested before the path is resolved, so "*.c;*.h" typed as a name filters the list
        // instead of being looked up as a file.
        if (file_mode() && has_wildcard(text)) {
            custom_pattern = std::string(text);
            refresh();
            say("");
            return;
        }
        const std::string path = resolve(text);
        // In a file dialog a folder is entered, not returned. In a folder dialog it goes on to
        // finish_with() as the answer.
        if (file_mode() && is_dir(path)) {
            if (name) edit_text_set(name, "");
            go_to(path);
            return;
        }
        finish_with(path);
    }

    // Last check before the dialog ends. A refused path only puts up a message, so the user can
    // correct the name.
    void finish_with(const std::string& path) {
        // Measures the resolved path, so a short name in a deep folder can still be too long.
        if (path.size() > kFileDialogPathMax) {
            say(kFileDialogTooLong);
            return;
        }
        switch (request.mode) {
            case FileDialogMode::Open:
                if (!exists(path) || is_dir(path)) {
                    say(std::string(kFileDialogFileMissing) + " " + path);
                    return;
                }
                break;
            case FileDialogMode::Save: {
                // Only the parent folder must exist. A file already at the path is accepted here
                // without a question.
                const std::string parent = fs::path(path).parent_path().generic_string();
                if (!is_dir(parent.empty() ? std::string("/") : parent)) {
                    say(std::string(kFileDialogFolderMissing) + " " + parent);
                    return;
                }
                break;
            }
            case FileDialogMode::Folder:
                // Any existing item will do, a plain file as well as a folder.
                if (!exists(path)) {
                    say(std::string(kFileDialogItemMissing) + " " + path);
                    return;
                }
                break;
        }
        accept(path);
    }

    void confirm() { submit(name ? edit_text(name) : std::string()); }

    void open_line(int line) {
        if (line < 0 || static_cast<std::size_t>(line) >= entries.size()) return;
        // A copy, because go_to() and confirm() can lead to refresh(), which clears entries.
        const Entry e = entries[static_cast<std::size_t>(line)];
        if (e.folder) {
            if (name && file_mode()) edit_text_set(name, "");
            go_to(e.name == ".." ? fs::path(folder).parent_path().generic_string() : folder + "/" + e.name);
            return;
        }
        if (name) edit_text_set(name, e.name);
        confirm();
    }

    // A click on a line puts its name into the name field; a second click
    // on the same line opens it.
    void clicked(int line) {
        if (line < 0 || static_cast<std::size_t>(line) >= entries.size()) {
            last_click = -1;
            return;
        }
        if (line == last_click) {
            // Posted rather than called: opening a folder clears and refills the list, which must
            // not happen while the list is still sending its click. No time limit applies between
            // the two clicks.
            Message m;
            m.code = kMsgOpenLine;
            m.p1 = line;
            post(window, m);
            return;
        }
        last_click = line;
        const Entry& e = entries[static_cast<std::size_t>(line)];
        // A folder's name is filled in only when folders are what is being chosen; the parent line
        // never is.
        if (name && e.name != ".." && (!e.folder || !file_mode())) edit_text_set(name, e.name);
    }
};

DialogState* state_of(Window w) { return static_cast<DialogState*>(window_word(w, 0)); }

int64_t dialog_proc(Window w, Message& m) {
    if (const auto frame = dialog_frame_message<DialogState>(w, m)) return *frame;
    DialogState* s = state_of(w);
    if (m.code == kMsgNotify) {
        if (s && m.ptr && m.p1 == kFileDialogIdList) {
            const auto* n = static_cast<const CtlNotify*>(m.ptr);
            // The code is checked first, as only then is the notification read as a ListNotify.
            if (n->code == kCtlListClick) s->clicked(static_cast<const ListNotify*>(n)->item);
        }
        return 0;
    }
    if (m.code == kMsgOpenLine) {
        if (s) s->open_line(static_cast<int>(m.p1));
        return 0;
    }
    if (m.code != Msg::Command) return default_proc(w, m);
    if (!s || !m.control) return 0;
    if (m.p1 == kFileDialogIdOk && m.p2 == kCtlClicked) s->confirm();
    else if (m.p1 == kFileDialogIdCancel && m.p2 == kCtlClicked) s->give_up();
    else if (m.p1 == kFileDialogIdFilter && m.p2 == kCtlSelChange) {
        // Without this, pattern() would go on returning the typed pattern and the new selection
        // would have no effect.
        s->custom_pattern.clear();
        s->refresh();
    }
    return 0;
}

// Builds the children; false when one could not be made.
bool build(DialogState& s) {
    // Places the rows from top to bottom, with y as the top of the next one.
    Window d = s.window;
    const int inner = kWidth - 2 * kDialogMargin;
    int y = kDialogMargin;
    if (!s.file_mode()) {
        if (!dialog_label(d, y, kWidth, 0, s.request.title)) return false;
        y += kDialogLineHeight + 4;
    }
    s.folder_line = dialog_label(d, y, kWidth, kFileDialogIdFolder, "");
    y += kDialogLineHeight + 4;
    s.list = dialog_control(list_create, d, kDialogMargin, y, inner, kListHeight, kFileDialogIdList, "",
                            kCtlTabStop | kListSingleSel);
    if (!s.folder_line || !s.list) return false;
    // The name column takes the width left beside the type column, the scroll bar and a gap of 4
    // pixels.
    list_column_add(s.list, "Name", inner - kTypeColumnWidth - kScrollBarSize - 4);
    list_column_add(s.list, "Type", kTypeColumnWidth);
    y += kListHeight + kDialogMargin;

    s.name = dialog_field_row(d, y, kLabelWidth, kWidth, s.file_mode() ? "File name:" : "Name:", edit_create,
                              kFileDialogIdName);
    if (!s.name) return false;
    y += kDialogFieldHeight + 6;

    // A folder dialog has no filter row, so s.filter stays null there and the other methods test
    // for it.
    if (s.file_mode()) {
        s.filter = dialog_field_row(d, y, kLabelWidth, kWidth, "Files of type:", combo_create, kFileDialogIdFilter);
        if (!s.filter) return false;
        for (const FileFilter& f : s.filters) combo_add(s.filter, f.name);
        combo_select(s.filter, 0);
        y += kDialogFieldHeight + 6;
    }
    return dialog_status_and_buttons(s, kWidth, y, kFileDialogIdStatus, kFileDialogIdOk, kFileDialogIdCancel);
}

ShownKind shown_kind(FileDialogMode mode) {
    switch (mode) {
        case FileDialogMode::Open: return ShownKind::FileOpen;
        case FileDialogMode::Save: return ShownKind::FileSave;
        case FileDialogMode::Folder: return ShownKind::Folder;
    }
    return ShownKind::FileOpen;
}

// The request as the dialog uses it: the proposed name cut to the longest
// path, one "all" filter when a file dialog has none, the owner's top-level
// window as owner.
void take_request(DialogState& s, const FileDialogRequest& request) {
    s.request = request;
    if (s.request.proposed.size() > kFileDialogPathMax) s.request.proposed.resize(kFileDialogPathMax);
    s.filters = s.request.filters;
    if (s.file_mode() && s.filters.empty()) s.filters.push_back({"all", "*.*"});
    // Copied back so that the script record and scripted file answers see the filters really in
    // use.
    s.request.filters = s.filters;
    s.request.owner = dialog_owner(s.request.owner);
}

// Tells the script queue which dialog is shown.
void record_shown(const FileDialogRequest& request) {
    // Runs before the window is made, so a dialog that then fails to open is recorded as well.
    ShownRecord rec;
    rec.kind = shown_kind(request.mode);
    rec.caption = request.title;
    rec.owner = request.owner;
    rec.file = request;
    script_record(std::move(rec));
}

// The folder listed first: the one given (a file's folder), else the
// current folder.
std::string first_folder(const std::string& given) {
    std::string start = given;
    std::error_code ec;
    // With an empty or missing start, the current folder is used on the next line.
    if (!start.empty() && start[0] != '/' && start[0] != '\\') start = (fs::current_path(ec) / start).string();
    if (start.empty() || !exists(start)) start = fs::current_path(ec).string();
    // A file was given, so its folder is listed: "/a/b.txt" gives "/a".
    if (!is_dir(start)) start = fs::path(normal_path(start)).parent_path().string();
    // Last resort, for instance when the current folder cannot be read.
    if (start.empty() || !is_dir(start)) start = "/";
    return normal_path(start);
}

// Scripted answers: a file step types its path (or cancels), OK and Cancel
// press the buttons; fields 0 name, 1 filter (the list in a folder
// browser), 2 list.
ModalHooks scripted_hooks(DialogState& s) {
    // Build the hooks after dialog_open(): the control handles are copied into the field list now,
    // while s is held by reference and must outlive the loop.
    ModalHooks hooks;
    hooks.answer = [&s](const ScriptStep& step) {
        if (step.kind == ScriptStep::Kind::File) {
            if (!step.file) return false;
            const std::optional<std::string> answer = step.file(s.request);
            if (!answer) {
                s.give_up();
            } else {
                if (s.name && window_valid(s.name)) edit_text_set(s.name, *answer);
                // Takes the same path as typed text, so an answer naming a folder or a missing
                // file in an open dialog leaves it open.
                s.submit(*answer);
            }
            return true;
        }
        return step.kind == ScriptStep::Kind::Answer && dialog_answer(s, step.answer);
    };
    hooks.field = dialog_fields({s.name, s.filter ? s.filter : s.list, s.list});
    hooks.give_up = [&s] { s.give_up(); };
    return hooks;
}

// Return cancels on the Cancel button, opens the selected line in the list
// and confirms elsewhere; keys go to the filter list while it is dropped.
DialogLoop dialog_keys(DialogState& s) {
    return dialog_loop_for(
        s,
        [&s] {
            const Window f = focus_get();
            // The focus decides, so Return on the list opens the line directly and ignores the
            // name field.
            if (f == s.cancel) s.give_up();
            else if (f == s.list && list_next_selected(s.list, -1) >= 0) s.open_line(list_next_selected(s.list, -1));
            else s.confirm();
        },
        [&s] { return s.filter && combo_dropped(s.filter); });
}

}  // namespace

// Reads name and pattern strings in turn, each ended by a NUL, up to an empty string:
// "Text\0*.txt\0\0" gives one pair. A null list gives none.
std::vector<FileFilter> file_filters_parse(const char* list) {
    std::vector<FileFilter> out;
    if (!list) return out;
    const char* s = list;
    while (*s && out.size() < kMaxFilterPairs) {
        FileFilter f;
        f.name = s;
        s += f.name.size() + 1;
        // A name with no pattern after it is dropped.
        if (!*s) break;
        f.pattern = s;
        s += f.pattern.size() + 1;
        out.push_back(std::move(f));
    }
    return out;
}

bool file_pattern_match(std::string_view patterns, std::string_view name) {
    bool any = false;
    std::size_t start = 0;
    // The test is <= so that an empty list still gets one pass; after the last part start is size
    // + 1, which ends the loop.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string_view::npos) end = patterns.size();
        const std::string_view p = trim(patterns.substr(start, end - start));
        if (!p.empty()) {
            any = true;
            // "*.*" is taken as everything, so "Makefile" matches although glob_match() would ask
            // for a dot.
            if (p == "*.*" || p == "*" || glob_match(p, name)) return true;
        }
        start = end + 1;
    }
    // A list with only blanks and semicolons sets no limit and matches every name.
    return !any;
}

std::optional<std::string> file_dialog_run(const FileDialogRequest& request) {
    // Cleared first, so after an empty result 0 means a cancel and kFileDialogErrorInit a window
    // that could not be made.
    common_dialog_error_set(0);
    DialogState s;
    take_request(s, request);
    record_shown(s.request);
    s.folder = first_folder(s.request.folder);

    if (!dialog_open(s, kDialogClass, dialog_proc, s.request.title, s.request.owner, kWidth + 2, 400, build)) {
        common_dialog_error_set(kFileDialogErrorInit);
        return std::nullopt;
    }
    s.refresh();
    edit_text_set(s.name, s.request.proposed);

    const DialogModal modal = dialog_modal_begin(s.request.owner, s.window, s.name);
    dialog_modal_loop(s.window, ModalKind::FileDialog, s.request.title, scripted_hooks(s), dialog_keys(s));
    dialog_modal_end(modal, s.window);
    return s.result;
}

}  // namespace plat
