/*
 * Shows text files in browser windows, prints text through a registered device, and opens manuals
 * with a PDF reader. The display functions do nothing when ui_mode has bit 8 set; otherwise they
 * open a file browser and hand it print_text_window_cb, which takes the text from the window and
 * passes it to print_text_string. Both printing functions work from g_device, so nothing is
 * printed until text_print_device_register has supplied a complete device. Paths of help texts,
 * documents and manuals start at install_folder.
 */
#include "toolkit/help_lib.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ctl_edit.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WEdit.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

constexpr char kHelpTitle[] = "MORVENA Help";
constexpr char kDisplayTitle[] = "File Display";
constexpr char kTextListFile[] = "mo_text_browse";
constexpr char kReaderSetting[] = "pdf_reader";
constexpr char kReaderPrompt[] = "No Acrobat Reader found!\nplease select a PDF reader";
constexpr char kReaderTitle[] = "Acrobat Reader";
// Description and pattern pairs; executables have no name suffix here.
constexpr char kReaderFilter[] = "Executables\0*\0";
constexpr int kReaderFieldWidth = 60;
constexpr std::size_t kReaderPathSize = 260;
// Both passes of print_text_file read with this size, so a longer line is counted and printed as
// the same number of pieces.
constexpr int kFileLineRead = 512;  // reads of at most 511 characters

TextPrintDevice g_device{};

bool no_window() { return (ui_mode & 8) != 0; }

const char* folder_or(const char* folder, const char* fallback) {
    // The chosen folder is put directly before a file name, so a configured one must bring its own
    // trailing separator, as the defaults do.
    return folder && *folder ? folder : fallback;
}

// The installation folder with its trailing separator.
std::string install_folder() {
    // With no installation folder the result stays empty, and the paths built from it are relative
    // to the current directory.
    std::string dir = install_dir() ? install_dir() : "";
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir.push_back('/');
    return dir;
}

std::string docu_path(const char* name) { return install_folder() + "docu/" + (name ? name : ""); }

bool device_complete(const TextPrintDevice& d) {
    // Names the functions the two printers call without a further test; one newly used there has
    // to be added here.
    return d.start_printer_document && d.font_upright && d.reset_pen && d.cm_to_dev_x && d.cm_to_dev_y &&
           d.char_height && d.new_page && d.text_at && d.end_document;
}

}  // namespace

TextPrintDevice text_print_device_register(const TextPrintDevice& device) {
    const TextPrintDevice old = g_device;
    g_device = device;
    return old;
}

TextPrintDevice text_print_device_registered() { return g_device; }

// --- display ------------------------------------------------------------------------

void show_text_window(const char* name, int help, int line) {
    if (no_window() || !name) return;
    if (help) {
        const std::string path =
            install_folder() + folder_or(g_install_paths.help_folder, "docu/help/") + name;
        FileBrowserOpenFile(ToplevelGet(), path.c_str(), kHelpTitle, 1, 0, print_text_window_cb, line);
    } else {
        FileBrowserOpenFile(ToplevelGet(), name, kDisplayTitle, 1, 0, print_text_window_cb, line);
    }
}

void display_text_file(const char* path, int line) {
    if (no_window() || !path) return;
    FileBrowserOpenFile(ToplevelGet(), path, kDisplayTitle, 0, 0, print_text_window_cb, line);
}

void browse_text_file(const char* path, int line) {
    if (no_window() || !path) return;
    FileBrowserOpenFile(ToplevelGet(), path, kDisplayTitle, 1, 1, print_text_window_cb, line);
}

int browse_text_list(const char* const* texts, int line) {
    std::string content;
    for (const char* const* p = texts; p && *p; ++p) {
        content += *p;
        content += '\n';
    }
    char path[kSessionPathSize];
    // The texts become a session file, which the browser then opens. Without a window the file is
    // still written and 0 returned.
    if (session_file_path(path, sizeof path, kTextListFile) != 0) return -1;
    if (session_file_write_text(kTextListFile, content.c_str()) != 0) return -1;
    show_text_window(path, 0, line);
    return 0;
}

// --- printing -------------------------------------------------------------------------

void print_text_window_cb(plat::Window, void* record, void*) {
    auto* shell = static_cast<ShellRecord*>(record);
    if (!shell || !plat::window_valid(shell->drawing_child)) return;
    // Prints what the window holds now, not the file it was opened from.
    const std::string text = plat::edit_text(shell->drawing_child);
    print_text_string(text.c_str());
}

int print_text_string(const char* text) {
    const TextPrintDevice d = g_device;
    if (!text || !device_complete(d)) return -1;
    if (d.start_printer_document(0) != 0) return -1;
    d.font_upright();
    d.reset_pen();
    const int left = d.cm_to_dev_x(1.5f);
    const int bottom = d.cm_to_dev_y(2.0f);
    const int top = bottom + d.cm_to_dev_y(25.0f);
    // Positions decrease down the page. With 100 units per cm and characters 0.5 cm high, bottom
    // is 200, top 2700 and pitch 50: 49 lines go from 2650 down to 250, and the 50th would reach
    // 200, so it opens a new page at 2700.
    const int pitch = d.cm_to_dev_y(static_cast<float>(d.char_height()));
    int y = top;
    std::string line;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        const bool breaks = c == '\r' || c == '\n';
        if (breaks || line.size() >= static_cast<std::size_t>(kPrintLineChars)) {
            y -= pitch;
            if (y <= bottom) {
                d.new_page();
                y = top;
            }
            d.text_at(line.c_str(), left, y);
            line.clear();
            // A newline is used up by the flush, but a character that found the line full falls
            // through and starts the next one.
            if (breaks) continue;
        }
        line.push_back(c);
    }
    y -= pitch;
    d.text_at(line.c_str(), left, y);
    d.end_document();
    return 0;
}

void print_text_file(const char* path, int x, int y, int width, int height) {
    (void)width;
    // Unlike print_text_string this neither starts nor ends a document; it draws from the position
    // it is given.
    const TextPrintDevice d = g_device;
    if (!path || !*path || !device_complete(d)) return;
    std::FILE* f = std::fopen(path, "r");
    if (!f) return;
    char buffer[kFileLineRead];
    long lines = 0;
    while (std::fgets(buffer, sizeof buffer, f)) ++lines;
    std::rewind(f);
    const int pitch = static_cast<int>(d.cm_to_dev_y(static_cast<float>(d.char_height())) * 1.05);
    // The whole height is tested before the first line. With y 300, pitch 42 and 10 lines, 300 -
    // 420 is below 0, so a new page starts and y moves up by height. The wide type keeps lines *
    // pitch from overflowing int.
    if (static_cast<long long>(y) - static_cast<long long>(lines) * pitch < 0) {
        d.new_page();
        y = y + height;
    }
    while (std::fgets(buffer, sizeof buffer, f)) {
        if (char* lf = std::strchr(buffer, '\n')) *lf = '\0';
        const std::size_t n = std::strlen(buffer);
        if (n > 0 && buffer[n - 1] == '\r') buffer[n - 1] = '\0';
        y -= pitch;
        d.text_at(buffer[0] ? buffer : " ", x, y);
    }
    std::fclose(f);
}

// --- documents and manuals ---------------------------------------------------------------

int open_docu_file(const char* name) {
    if (!name || !*name) return -1;
    const std::string path = docu_path(name);
    return prompt_edit_text_file(path.c_str(), name);
}

void show_release_letter(void) {
    const std::string path = docu_path("rel_letter.txt");
    // The path is already complete; help 0 keeps show_text_window from putting the installation
    // folder in front again.
    show_text_window(path.c_str(), 0, -1);
}

void show_licence_text(void) {
    const std::string path = docu_path("vexa_license.txt");
    show_text_window(path.c_str(), 0, -1);
}

int open_manual_pdf(const char* name) {
    const std::string path =
        install_folder() + folder_or(g_install_paths.manual_folder, "docu/manual/") + (name ? name : "");
    return start_pdf_reader(path.c_str());
}

int open_viewer_manual(void) { return open_manual_pdf("viewer.pdf"); }

int start_pdf_reader(const char* path) {
    if (file_exists(path) != 0) {
        const std::string text = std::string(path ? path : "") + "\n \nis not installed";
        msg_info(text.c_str());
        return -1;
    }
    if (pdf_reader_find()) {
        // A null result means the document was opened; otherwise the result is the error text to
        // show.
        if (const char* error = pdf_open(path)) {
            const std::string text = std::string("Adobe Acrobat error : ") + error + " \n";
            msg_info(text.c_str());
            return -1;
        }
        return 0;
    }
    char stored[kSettingsTextSize] = "";
    if (settings_load(kReaderSetting, "%s", stored) != 0) stored[0] = '\0';
    char chosen[kReaderPathSize] = "";
    const int answer = prompt_text_choices_list(kReaderPrompt, kReaderTitle, stored, chosen, kReaderFieldWidth,
                                                kReaderFilter, sizeof chosen);
    // Leaving the prompt without a choice keeps the stored setting and the current reader as they
    // were.
    if (answer <= 0) return -1;
    chosen[sizeof chosen - 1] = '\0';
    settings_save(kReaderSetting, "%s", chosen);
    pdf_reader_set(chosen);
    return 0;
}
