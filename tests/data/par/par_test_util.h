#pragma once
// Small helpers shared by the parameter-file tests.
#include <string>
#include <string_view>
#include <vector>

namespace par_test {

// A parameter file with a title record, the given records and "##END=".
inline std::string file_with(std::string_view records) {
    std::string s = "##TITLE= test file\n##JCAMPDX= 5.0\n";
    s += records;
    s += "##END=\n";
    return s;
}

// Lines of a CR LF text; ok is false when a line feed stands without its CR.
inline std::vector<std::string> crlf_lines(const std::string& text, bool* ok) {
    std::vector<std::string> lines;
    *ok = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (i == 0 || text[i - 1] != '\r') *ok = false;
        lines.push_back(text.substr(start, i - start - (i > start && text[i - 1] == '\r')));
        start = i + 1;
    }
    if (start < text.size()) {
        *ok = false;
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Index of the first line equal to text, or -1.
inline int find_line(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) return static_cast<int>(i);
    return -1;
}

}  // namespace par_test
