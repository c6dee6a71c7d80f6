#include "forms/edit_lib_1.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMessage.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kMaxPromptLines = 8;
constexpr int kMaxFieldWidth = 60;

const char* const kExistsChoices[] = {"append", "overwrite", nullptr};

int field_width(int width) { return std::clamp(width, 0, kMaxFieldWidth); }

// Copies src into dst (capacity bytes) as a terminated text; src may be dst.
void copy_text(char* dst, std::size_t capacity, const char* src) {
    if (!dst || capacity == 0 || src == dst) return;
    const std::string text = src ? src : "";
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// The prompt split into at most kMaxPromptLines lines inside buffer.
std::vector<const char*> prompt_lines(const char* prompt, std::span<char> buffer) {
    char* lines[kMaxPromptLines] = {};
    const int n = text_split_lines(lines, prompt ? prompt : "", buffer.data(), static_cast<int>(buffer.size()),
                                   kMaxPromptLines);
    return std::vector<const char*>(lines, lines + std::max(n, 0));
}

}  // namespace

int ask_yes_no(const char* question) {
    if (ui_mode != 1) return 0;
    const bool no = MessageYesNo(ToplevelGet(), question ? question : "");
    EventsProcessPending();
    return no ? 0 : 1;
}

int ask_text_choices(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
                     int file_chooser, const char* filter, std::size_t out_size) {
    if (!text_out) return 0;
    const std::size_t capacity = out_size ? out_size : (file_chooser ? kFormPathSize : kFormTextSize);
    copy_text(text_out, capacity, default_text);

    char buffer[640];
    std::vector<DialogField> table;
    for (const char* line : prompt_lines(prompt, buffer)) table.push_back({line, nullptr, kDialogText});
    table.push_back({nullptr, nullptr, kDialogSeparator});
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
    if (!folder) return 0;
    const std::size_t capacity = folder_size ? folder_size : kFormPathSize;

    char buffer[2048];
    const std::vector<const char*> lines = prompt_lines(prompt, buffer);
    std::vector<DialogField> table;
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
    table.push_back({"file name ", nullptr, writing ? kDialogFileSave : kDialogFileOpen, field_width(length),
                     DialogValue(name, static_cast<std::size_t>(length))});
    if (exists_mode)
        table.push_back({"If file exists :", nullptr, kDialogRadio, 0, exists_mode, kExistsChoices});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), "", nullptr, table);
}
