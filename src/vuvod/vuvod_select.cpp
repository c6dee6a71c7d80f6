/*
 * Keeps the choice of spectra bases between sessions as a text file of seven lines: three names,
 * the slot marks, four flags, the title and selectBy. Loading sets the file name and reads line by
 * line into the caller's record, with defaults if the file cannot be opened; saving builds the
 * whole text in memory and then replaces the file. Reader and writer must agree on the line order,
 * as the lines carry no labels. All state is in the record.
 */
#include "vuvod/vuvod_select.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

constexpr int kShortLine = 127;  // title and the rest of line 4: at most 126 characters

// The size is deduced from the array, so a pointer cannot be passed by mistake; longer text is cut
// and still terminated.
template <std::size_t N>
void set_text(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

// Reads one line (LF ended, CR dropped) into line; false at the end of the
// file with nothing read.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    // An int, so that a 0xFF byte is not taken for EOF.
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c != '\r') line.push_back(static_cast<char>(c));
    }
    return any;
}

}  // namespace

// The defaults apply only when the read returns -1. A short or empty file counts as read, so the
// caller should pass an initialised record. keysAnyMatch gets no default.
void vuvod_selection_load(VuvodSelection* s) {
    if (!s) return;
    if (session_file_path(s->fileName, sizeof s->fileName, "morvena.sbfdef") == 0 && vuvod_selection_read(s) == 0)
        return;
    set_text(s->currentVuvod, "????????");
    set_text(s->compoundFilter, "*");
    set_text(s->experimentFilter, "*");
    s->selectBy = 3;
    s->evaluateTitle = 0;
    s->evaluateKeys = 0;
    s->evaluateMolecule = 0;
    s->massRange = 0;
    s->evaluateFormula = 0;
    s->evaluatePeaks = 0;
    s->caseSensitive = 0;
    s->titleText[0] = '\0';
}

int vuvod_selection_read(VuvodSelection* s) {
    if (!s || !s->fileName[0]) return -1;
    std::FILE* in = std::fopen(s->fileName, "rb");
    if (!in) return -1;
    std::string line;
    char* names[] = {s->currentVuvod, s->compoundFilter, s->experimentFilter};
    for (char* name : names) {
        if (!read_line(in, line)) break;
        const std::size_t n = std::min(line.size(), kVuvodNameSize - 1);
        std::memcpy(name, line.data(), n);
        name[n] = '\0';
    }
    // Line 4: one byte, then the 32 slot marks.
    int c = std::fgetc(in);
    bool line_open = c != EOF && c != '\n';
    for (int i = 0; line_open && i < kVuvodSlots; ++i) {
        c = std::fgetc(in);
        if (c == EOF || c == '\n') {
            line_open = false;
            break;
        }
        s->selected[i] = c == '1' ? 1 : 0;
    }
    if (line_open) read_line(in, line);  // the rest of line 4
    if (read_line(in, line)) {
        int v[4];
        int* fields[] = {&s->evaluateKeys, &s->evaluateTitle, &s->keysAnyMatch, &s->caseSensitive};
        const int got = std::sscanf(line.c_str(), "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
        // Only the numbers that were read are stored: "1 0 x" sets two fields, and an empty line
        // gives a negative count and sets none.
        for (int i = 0; i < got; ++i) *fields[i] = v[i];
        if (s->caseSensitive != 1) s->caseSensitive = 0;
        if (read_line(in, line)) {
            str_copy_n(s->titleText, std::string_view(line).substr(0, kShortLine - 1), sizeof s->titleText);
            if (read_line(in, line)) {
                char* end = nullptr;
                const long v7 = std::strtol(line.c_str(), &end, 10);
                // A line without a number leaves selectBy as it was.
                if (end != line.c_str()) s->selectBy = static_cast<int>(v7);
            }
        }
    }
    std::fclose(in);
    return 0;
}

int vuvod_selection_save(const VuvodSelection* s) {
    if (!s) return 0;
    if (!s->fileName[0]) return -1;
    std::string text;
    for (const char* name : {s->currentVuvod, s->compoundFilter, s->experimentFilter}) {
        text.append(name, strnlen(name, kVuvodNameSize));
        text += '\n';
    }
    // Appends a real zero byte, the one byte the reader skips before the marks.
    text += '\0';
    for (int i = 0; i < kVuvodSlots; ++i) text += s->selected[i] ? '1' : '0';
    char numbers[80];
    // The leading line feed ends the line of marks. Four ints of at most 11 characters with blanks
    // and line feeds need 50 bytes including the final zero.
    std::snprintf(numbers, sizeof numbers, "\n%d %d %d %d\n", s->evaluateKeys, s->evaluateTitle, s->keysAnyMatch,
                  s->caseSensitive);
    text += numbers;
    text.append(s->titleText, strnlen(s->titleText, sizeof s->titleText));
    std::snprintf(numbers, sizeof numbers, "\n%d\n", s->selectBy);
    text += numbers;

    ReplaceOptions options;
    options.new_file_mode = 0666;
    return replace_file_atomically(s->fileName, text, options) == 0 ? 0 : -1;
}


