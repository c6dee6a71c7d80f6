/*
 * Finds files by the text in their first line and replaces text in strings. The search hands out
 * pointers into one caller-supplied buffer, and the buffer form of the replacement works through
 * the string form.
 */
#include "vuvod/fselect.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/WReport.h"
#include "toolkit/l_proc_lib.h"

// The buffer must hold maximum slots of kSearchPathSize, and the pointers in list stay valid only
// as long as it does. Unreadable files are skipped.
int find_files_with_first_line(const char* pattern, const char* text, char** list, char* buffer, int maximum) {
    if (!list) return -1;
    list[0] = nullptr;
    if (!pattern || !text || !buffer || maximum < 0) return -1;
    std::vector<std::string> files;
    if (scan_matching_files(pattern, "*", files) < 0) return -1;
    const int total = static_cast<int>(files.size());
    int count = 0;
    for (int i = 0; i < total && count < maximum; ++i) {
        // The total is one higher than the file count, so the display reaches its end only with
        // the closing call.
        show_progress("searching ...", i == 0 ? 1 : i, total + 1);
        std::FILE* in = std::fopen(files[static_cast<std::size_t>(i)].c_str(), "rb");
        if (!in) continue;
        char first[127] = "";
        if (!std::fgets(first, sizeof first, in)) first[0] = '\0';
        std::fclose(in);
        if (!std::strstr(first, text)) continue;
        char* slot = buffer + static_cast<std::size_t>(count) * kSearchPathSize;
        str_copy_n(slot, files[static_cast<std::size_t>(i)], kSearchPathSize);
        list[count++] = slot;
    }
    if (total > 0) show_progress("", total + 1, total + 1);
    list[count] = nullptr;
    return count;
}

int string_replace_all(char* text, std::size_t size, const char* old_text, const char* new_text) {
    if (!text || size == 0 || !old_text || !*old_text || !new_text) return 0;
    std::string work(text, ::strnlen(text, size - 1));
    const int count = string_replace_all(work, old_text, new_text);
    // The terminator needs a place too: "a-b-c" with "-" replaced by "::" has 7 characters and
    // needs a size of 8.
    if (work.size() >= size) return -1;
    std::memcpy(text, work.c_str(), work.size() + 1);
    return count;
}

int string_replace_all(std::string& text, std::string_view old_text, std::string_view new_text) {
    if (old_text.empty()) return 0;
    int count = 0;
    // The search resumes behind the inserted text, so replacing "a" by "aa" ends.
    for (std::size_t at = text.find(old_text); at != std::string::npos;
         at = text.find(old_text, at + new_text.size())) {
        text.replace(at, old_text.size(), new_text);
        ++count;
    }
    return count;
}
