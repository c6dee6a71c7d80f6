/*
 * Runs a modal text editor and a read-only browser on one base: a zeroed ShellRecord whose
 * callbacks build the menu and clean up, and a nested message loop that lasts until the window is
 * gone. The opening call owns the window's data and registers it in a list before creating the
 * shell, so that callbacks and menu handlers can find it from the record. Text goes from disk
 * through text_with_crlf into the edit control, and back through text_for_file and a replacing
 * write. The control's modified flag decides whether closing or loading first asks to save.
 */
#include "toolkit/WEdit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/ctl_edit.h"
#include "platform/filedlg.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/PathUtils.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WFileSelect.h"
#include "toolkit/WMessage.h"
#include "toolkit/WShell.h"
#include "platform/file_replace.h"

namespace {

constexpr char kEditorClass[] = "TextEditor";
constexpr char kBrowserClass[] = "FileBrowser";
constexpr int kWindowWidth = 740;
constexpr int kWindowHeight = 340;
constexpr uint32_t kShellDialogFont = 0x20000;
constexpr uint32_t kTextWindowStyle =
    kShellInfoLine | kShellMenuBar | kShellTextEdit | kShellMessageLine | kShellHiddenCentred;

constexpr char kAskSave[] = "Current text was modified\nSave it ??";
constexpr char kSaveAsTitle[] = "Save the current file as ...";
constexpr char kOpenTitle[] = "File open dialog";

// What the toolkit keeps for one open editor or browser.
struct TextWindow {
    std::unique_ptr<ShellRecord> shell;
    bool editor = false;
    bool menu_built = false;
    // record->client_data points into this buffer, so a new name written here is at once the
    // target of Save. A browser leaves it null.
    std::unique_ptr<std::array<char, kTextEditorPathSize>> file_name;  // the editor's client data
    MenuHandler print_handler = nullptr;
    bool save_command = false;
    // bar_list points into cascade or bar, and the File cascade points into file_entries, so a
    // TextWindow must stay at one address once its menu is built.
    std::array<MenuEntry, 6> file_entries{};
    std::array<MenuEntry, 2> cascade{};
    std::array<MenuEntry, 4> bar{};
    std::array<MenuEntry*, 4> bar_list{};
};

std::vector<TextWindow*>& open_windows() {
    static std::vector<TextWindow*> windows;
    return windows;
}

// Compares addresses without reading through record, so a record no longer registered, or null,
// simply gives null. The menu handlers call it before they touch the record.
TextWindow* window_of(const ShellRecord* record) {
    for (TextWindow* w : open_windows())
        if (w->shell.get() == record) return w;
    return nullptr;
}

plat::Window edit_of(const ShellRecord* record) {
    // Null once editor_close has cleared the child or the control is gone, which makes load, save
    // and Save As return early.
    if (!record || !plat::window_valid(record->drawing_child)) return nullptr;
    return record->drawing_child;
}

void message_line(ShellRecord* record, const std::string& text) { ShellMessageLineSet(record, text.c_str()); }

std::string format_text(const char* format, const char* a) {
    // The first pass measures and the second writes. "Can't save to %s." with "/a" measures 17,
    // and the passed size of 18 lets the terminator land on the string's own closing null. A
    // formatting error gives an empty text.
    const int n = std::snprintf(nullptr, 0, format, a ? a : "");
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::snprintf(s.data(), s.size() + 1, format, a ? a : "");
    return s;
}

std::string format_count(const char* format, long long count, const char* path) {
    // The formats use %d, so the count is capped: a file of 3000000000 bytes is reported as
    // 2147483647.
    const int n = std::snprintf(nullptr, 0, format, static_cast<int>(std::min<long long>(count, INT_MAX)),
                                path ? path : "");
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::snprintf(s.data(), s.size() + 1, format, static_cast<int>(std::min<long long>(count, INT_MAX)),
                  path ? path : "");
    return s;
}

// The file's own path of a window: the editor's buffer or the browser's path.
const char* file_name_of(const ShellRecord* record) {
    return record ? static_cast<const char*>(record->client_data) : nullptr;
}

// Character position where line n (from 0) starts in a text whose lines end
// with "\r\n" or "\n"; npos when the text has fewer lines ending in a break.
std::size_t line_start(const std::string& text, int n) {
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) return std::string::npos;
        pos = lf + 1;
    }
    return pos;
}

void select_line(plat::Window edit, const std::string& text, int line) {
    if (line < 0) return;
    std::size_t start = line_start(text, line);
    if (start == std::string::npos || start >= text.size()) {
        // Beyond the text: the last line that ends with a line break.
        const std::size_t last_lf = text.rfind('\n');
        if (last_lf == std::string::npos) return;
        const std::size_t prev = last_lf == 0 ? std::string::npos : text.rfind('\n', last_lf - 1);
        start = prev == std::string::npos ? 0 : prev + 1;
    }
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    plat::edit_select(edit, static_cast<int>(std::min<std::size_t>(start, INT_MAX)),
                      static_cast<int>(std::min<std::size_t>(end, INT_MAX)));
}

// Lines end at LF, at CR LF and at a lone CR; each gets CR LF.
bool text_with_crlf(const std::string& raw, std::string& out) {
    try {
        out.clear();
        // The worst case is a file of nothing but single breaks, where each byte becomes two; the
        // spare bytes cover the break added to an unfinished last line. The output thus fits
        // without growing.
        out.reserve(raw.size() * 2 + 32);
        std::size_t i = 0;
        const std::size_t n = raw.size();
        while (i < n) {
            const std::size_t end = raw.find_first_of("\r\n", i);
            if (end == std::string::npos) {
                out.append(raw, i, n - i);
                // An unfinished last line gets a break too, so "a" is shown as "a\r\n"; an empty
                // file stays empty.
                out.append("\r\n");
                break;
            }
            out.append(raw, i, end - i);
            out.append("\r\n");
            i = end + 1;
            // CR LF counts as one break: in "a\r\nb" end is 1 and i moves from 2 to 3. In "\r\r\n"
            // the first CR stands alone, which makes two breaks.
            if (raw[end] == '\r' && i < n && raw[i] == '\n') ++i;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The control's text as the file gets it: line breaks typed into the
// control (a bare LF) become CR LF like the loaded ones.
std::string text_for_file(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A break that already has its CR is left alone, so "a\nb\r\n" becomes "a\r\nb\r\n".
        // Testing i == 0 first keeps text[i - 1] inside the text.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// Writes bytes to path through a temporary file beside it that is renamed
// into place. A symbolic link is followed; an existing file's permissions
// are kept. False (path untouched) on any failure.
bool write_file_replacing(const char* path, const std::string& bytes, std::size_t* written) {
    *written = 0;
    if (!path || !*path) return false;
    ReplaceOptions options;
    options.new_file_mode = 0666;  // a new text file: 0666 less the umask
    FileReplacement replacement;
    if (replacement.open(path, options) != 0) return false;
    // Count what went out, so that a partial write can be told apart.
    while (*written < bytes.size()) {
        const ssize_t n = ::write(replacement.fd(), bytes.data() + *written, bytes.size() - *written);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure as well, since retrying it could loop forever. Leaving without
        // commit() keeps the target as it was.
        if (n <= 0) return false;
        *written += static_cast<std::size_t>(n);
    }
    return replacement.commit() == 0;
}

// --- menu handlers -------------------------------------------------------------

void on_open(plat::Window, void* client_data, void*) {
    auto* record = static_cast<ShellRecord*>(client_data);
    TextWindow* w = window_of(record);
    if (!w) return;
    const char* chosen = FileSelect(record->window, kOpenTitle, nullptr, "*.*", nullptr, 0);
    if (!chosen) return;
    // FileSelect's result lives in its own reused buffer, and the load below may run a dialog
    // first, so the path is copied.
    const std::string path = chosen;
    // The name changes after the load, not before: loading may first offer to save the old text,
    // and that must go to the old file.
    if (TextEditorLoadFile(record, path.c_str(), -1) == 1 && w->file_name && path.size() < kTextEditorPathSize)
        std::snprintf(w->file_name->data(), w->file_name->size(), "%s", path.c_str());
}

void on_save(plat::Window, void* client_data, void*) {
    auto* record = static_cast<ShellRecord*>(client_data);
    if (!window_of(record)) return;
    TextEditorSaveModified(record, file_name_of(record));
}

void on_save_as(plat::Window, void* client_data, void*) {
    auto* record = static_cast<ShellRecord*>(client_data);
    if (!window_of(record)) return;
    TextEditorSaveAs(record);
}

void on_close(plat::Window, void* client_data, void*) {
    auto* record = static_cast<ShellRecord*>(client_data);
    if (!window_of(record)) return;
    ShellDestroy(record);
}

MenuEntry entry(const char* label, int mnemonic, const char* accelerator, MenuHandler handler) {
    MenuEntry e{};
    e.label = label;
    // A null handler makes a separator, so a cascade title has to get its kind set afterwards, as
    // editor_create does.
    e.kind = handler ? kMenuCommand : kMenuSeparator;
    e.mnemonic = mnemonic;
    e.accelerator = accelerator;
    e.handler = handler;
    return e;
}

// --- shell callbacks ---------------------------------------------------------------

void editor_create(ShellRecord* record) {
    TextWindow* w = window_of(record);
    if (!w || w->menu_built) return;
    w->file_entries = {entry("Open ...", 'O', nullptr, on_open),
                       entry("Save ...", 'S', nullptr, on_save),
                       entry("Save As ...", 'A', "<Key>F2", on_save_as),
                       entry("", 0, nullptr, nullptr),
                       entry("Close", 'C', "Ctrl<Key>x", on_close),
                       MenuEntry{}};
    w->cascade[0] = entry("File", 'F', nullptr, nullptr);
    w->cascade[0].kind = kMenuCascade;
    w->cascade[0].submenu = w->file_entries.data();
    w->bar_list = {&w->cascade[0], nullptr, nullptr, nullptr};
    ShellMenuBarBuild(record, w->bar_list.data(), 1);
    try {
        w->file_name = std::make_unique<std::array<char, kTextEditorPathSize>>();
        w->file_name->fill('\0');
        record->client_data = w->file_name->data();
    } catch (const std::bad_alloc&) {
        // Without the buffer the editor still opens; Save then fails with a message, while Save As
        // works because it asks for a name.
        record->client_data = nullptr;
    }
    w->menu_built = true;
}

void editor_close(ShellRecord* record) {
    TextWindow* w = window_of(record);
    // Ask before the fields below are cleared: saving needs both the control and the file name.
    if (edit_of(record) && plat::edit_modified(record->drawing_child)) TextEditorSaveIfModified(record);
    WindowRaise(ToplevelGet());
    record->drawing_child = nullptr;
    record->message_line = nullptr;
    if (w) {
        w->menu_built = false;
        // Drop the pointer before freeing what it points to, so that file_name_of cannot hand out
        // freed memory.
        record->client_data = nullptr;
        w->file_name.reset();
    }
}

void editor_command(plat::Window shell, int, plat::Window control, int code) {
    ShellRecord* record = ShellRecordOf(shell);
    // Change notes from another control do not touch the flag. If filling the control during a
    // load sends one, TextEditorLoadFile undoes it by clearing the flag last.
    if (!record || control != record->drawing_child || code != plat::kCtlEditChange) return;
    if (edit_of(record)) plat::edit_modified_set(record->drawing_child, true);
}

void browser_create(ShellRecord* record) {
    TextWindow* w = window_of(record);
    if (!w || w->menu_built) return;
    std::size_t n = 0;
    w->bar[n++] = entry("Close", 'C', "Ctrl<Key>x", on_close);
    if (w->print_handler) w->bar[n++] = entry("Print", 'P', "Ctrl<Key>p", w->print_handler);
    // Save in the browser is Save As: it asks for a name and works on the read-only text, whatever
    // the modified flag says.
    if (w->save_command) w->bar[n++] = entry("Save", 'S', "Ctrl<Key>s", on_save_as);
    for (std::size_t i = 0; i < n; ++i) w->bar_list[i] = &w->bar[i];
    w->bar_list[n] = nullptr;
    ShellMenuBarBuild(record, w->bar_list.data(), 1);
    w->menu_built = true;
}

void browser_close(ShellRecord* record) {
    if (TextWindow* w = window_of(record)) w->menu_built = false;
}

// Runs the window's nested loop until it is closed; menu steps of a script
// go to its menu bar.
void run_until_closed(plat::Window window, const char* title) {
    plat::ModalHooks hooks;
    hooks.answer = [](const plat::ScriptStep& step) {
        if (step.kind != plat::ScriptStep::Kind::MenuChoose && step.kind != plat::ScriptStep::Kind::MenuHighlight)
            return false;
        return plat::menu_script_bar_step(step);
    };
    hooks.give_up_as = "Close";
    plat::ModalScope scope(window, plat::ModalKind::Window, title ? title : "", std::move(hooks));
    while (plat::window_valid(window)) {
        plat::Message m;
        plat::modal_wait(m);
        if (m.code == plat::Msg::None && !m.window) continue;
        plat::message_translate(m);
        plat::message_dispatch(m);
    }
}

// Registers the window record for the lifetime of the opening call.
class Registered {
public:
    explicit Registered(TextWindow* w) : w_(w) { open_windows().push_back(w); }
    ~Registered() { std::erase(open_windows(), w_); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

private:
    TextWindow* w_;
};

std::unique_ptr<TextWindow> new_window() {
    try {
        auto w = std::make_unique<TextWindow>();
        w->shell = std::make_unique<ShellRecord>();
        // The opening calls set a handful of fields; the rest must read as null or zero, such as
        // drawing_child for edit_of.
        std::memset(static_cast<void*>(w->shell.get()), 0, sizeof(ShellRecord));
        return w;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// --- opening ---------------------------------------------------------------------------

int TextEditorOpen(plat::Window parent, const char* path, const char* title, int line) {
    std::unique_ptr<TextWindow> w = new_window();
    if (!w) return -2;
    w->editor = true;
    // Needed before ShellCreate: editor_create gives up when window_of does not find the record.
    // Being declared after w, reg is destroyed first, so the list holds no pointer to a freed
    // window.
    Registered reg(w.get());
    ShellRecord* record = w->shell.get();
    record->style = kTextWindowStyle;
    record->create_callback = editor_create;
    record->close_callback = editor_close;
    record->command_callback = editor_command;
    ShellCreate(parent, record, -1, -1, kWindowWidth, kWindowHeight, title, kEditorClass);
    const plat::Window window = record->window;
    if (!window || !plat::window_valid(window)) return -2;
    plat::foreground_set(window);

    if (w->file_name && path && std::strlen(path) < kTextEditorPathSize)
        std::snprintf(w->file_name->data(), w->file_name->size(), "%s", path);
    // The result is not needed: when the file cannot be opened, the editor stays up with the
    // reason in its message line. The name is already stored, so a later Save can create the file.
    TextEditorLoadFile(record, path, line);
    // Also needed after a failed load, which returns before it clears the flag.
    if (edit_of(record)) plat::edit_modified_set(record->drawing_child, false);
    run_until_closed(window, title);
    return 1;
}

int TextEditorOpenPlain(plat::Window parent, const char* path, const char* title, int line) {
    return TextEditorOpen(parent, path, title, line);
}

int FileBrowserOpenFile(plat::Window parent, const char* path, const char* title, int owner, int save,
                        MenuHandler print_handler, int line) {
    std::unique_ptr<TextWindow> w = new_window();
    if (!w) return -2;
    // Both settings must be in place before ShellCreate, because browser_create reads them to
    // choose the commands.
    w->print_handler = print_handler;
    w->save_command = save != 0;
    Registered reg(w.get());
    ShellRecord* record = w->shell.get();
    record->style = kTextWindowStyle | kShellDialogFont | (owner ? kShellOwned : 0u);
    record->create_callback = browser_create;
    record->close_callback = browser_close;
    // Borrowed, not copied: path has to stay valid until the window closes. The cast fits the
    // field's type; file_name_of hands it out as const again.
    record->client_data = const_cast<char*>(path);
    ShellCreate(parent, record, 1, 1, kWindowWidth, kWindowHeight, title, kBrowserClass);
    const plat::Window window = record->window;
    if (!window || !plat::window_valid(window)) return -2;
    plat::foreground_set(window);
    if (plat::Window edit = edit_of(record)) plat::ctl_font_set(edit, DialogFontGet());

    TextEditorLoadFile(record, path, line);
    if (plat::Window edit = edit_of(record)) plat::edit_read_only_set(edit, true);
    run_until_closed(window, title);
    return 1;
}

int FileBrowserOpenText(plat::Window parent, const char* path, const char* title, int owner, int save, int line) {
    return FileBrowserOpenFile(parent, path, title, owner, save, nullptr, line);
}

// --- loading and saving --------------------------------------------------------------------

int TextEditorLoadFile(ShellRecord* record, const char* path, int line) {
    const plat::Window edit = edit_of(record);
    if (!path || !edit) return 0;
    // The question comes first, because the text is about to be replaced; it is asked even if the
    // new file then cannot be opened.
    if (plat::edit_modified(edit)) TextEditorSaveIfModified(record);

    struct stat st{};
    std::FILE* f = nullptr;
    // Folders, pipes and devices are refused before fopen, since opening a pipe could block and a
    // folder has no text to read.
    if (std::strlen(path) < kTextEditorPathSize && ::stat(path, &st) == 0 && S_ISREG(st.st_mode))
        f = std::fopen(path, "rb");
    if (!f) {
        message_line(record, format_text("Cannot open %s for reading", path));
        return 0;
    }
    std::string raw;
    std::string text;
    bool memory = true;
    try {
        // The size is just a hint for the allocation; reading goes on until fread returns 0, so a
        // file that has grown since stat is read to its end.
        raw.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[8192];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) raw.append(buffer, n);
    } catch (const std::bad_alloc&) {
        memory = false;
    }
    std::fclose(f);
    if (!memory || !text_with_crlf(raw, text)) {
        const long long size = static_cast<long long>(st.st_size) * 2 + 32;
        message_line(record, std::string(path) + ": malloc(" + std::to_string(size) + ") failed");
        return 1;
    }
    plat::edit_text_set(edit, text);
    select_line(edit, text, line);

    const TextWindow* w = window_of(record);
    // The count is the size on disk, before line ends were converted, so it can be smaller than
    // the text shown.
    if (!w || w->editor) message_line(record, format_count("%d loaded bytes from %s.", st.st_size, path));
    plat::edit_modified_set(edit, false);
    return 1;
}

int TextEditorSave(ShellRecord* record, const char* path) {
    const plat::Window edit = edit_of(record);
    if (!edit) return -1;
    std::string bytes;
    try {
        bytes = text_for_file(plat::edit_text(edit));
    } catch (const std::bad_alloc&) {
        message_line(record, format_text("Cannot allocate memory for the operation %s", path));
        return -1;
    }
    // Taken before the closing LF is added: "abc" is reported as 3 bytes while 4 are written.
    const std::size_t length = bytes.size();
    if (!bytes.empty() && bytes.back() != '\n') bytes.push_back('\n');
    std::size_t written = 0;
    if (!write_file_replacing(path, bytes, &written)) {
        // written separates the cases: 0 means nothing went out, the full size means the final
        // replacement failed, and in between the write stopped midway.
        if (written > 0 && written < bytes.size())
            message_line(record, "Warning: did not write entire file!");
        else
            message_line(record, format_text("Can't save to %s.", path));
        return -1;
    }
    message_line(record, format_count("%d bytes saved to %s", static_cast<long long>(length), path));
    // Cleared on success alone, so after a failed save the question still comes up.
    plat::edit_modified_set(edit, false);
    return 1;
}

int TextEditorSaveModified(ShellRecord* record, const char* path) {
    const plat::Window edit = edit_of(record);
    if (!edit || !plat::edit_modified(edit)) return 0;
    return TextEditorSave(record, path);
}

void TextEditorSaveIfModified(ShellRecord* record) {
    const plat::Window edit = edit_of(record);
    if (!edit || !plat::edit_modified(edit)) return;
    // MessageYesNo returns nonzero for No, here and in TextEditorSaveAs, so a true result means do
    // not write.
    const bool no = MessageYesNo(record->window, kAskSave);
    if (!no) TextEditorSave(record, file_name_of(record));
}

void TextEditorSaveAs(ShellRecord* record) {
    if (!edit_of(record)) return;
    plat::FileDialogRequest request;
    request.mode = plat::FileDialogMode::Save;
    request.title = kSaveAsTitle;
    request.owner = record->window;
    request.filters.push_back({"all", "*.*"});
    if (const char* current = file_name_of(record); current && *current) {
        char folder[kTextEditorPathSize] = "";
        char copy[kTextEditorPathSize] = "";
        // Split a copy, since client_data may be the caller's own path. Cutting a long name here
        // affects just the proposed folder.
        std::snprintf(copy, sizeof copy, "%s", current);
        char name[kTextEditorPathSize] = "";
        path_split(copy, folder, sizeof folder, name, sizeof name);
        request.folder = folder;
    }
    const std::optional<std::string> chosen = plat::file_dialog_run(request);
    if (!chosen || chosen->empty()) return;
    struct stat st{};
    if (::stat(chosen->c_str(), &st) == 0) {
        const std::string question = *chosen + " already exists.\nDo you want to replace it?";
        if (MessageYesNo(record->window, question.c_str())) return;
    }
    TextEditorSave(record, chosen->c_str());
}
