#pragma once
// Number scanning of the peak-list text readers in the C locale, the way
// scanf's "%f" and "%d" read: leading white space skipped, an optional sign,
// then the longest number; nothing is consumed when no number follows.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace peak_text {

inline bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline void skip_white(std::string_view& s) {
    while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
}

// A number at the start of s (after white space); s moves past it.
inline bool scan_double(std::string_view& s, double& out) {
    std::string_view t = s;
    skip_white(t);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return false;
    double v = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (r.ec != std::errc()) return false;
    out = v;
    s = t.substr(static_cast<std::size_t>(r.ptr - t.data()));
    return true;
}

inline bool scan_int(std::string_view& s, int& out) {
    std::string_view t = s;
    skip_white(t);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return false;
    int v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc()) return false;
    out = v;
    s = t.substr(static_cast<std::size_t>(r.ptr - t.data()));
    return true;
}

// The next blank-separated word of s ("%s"); empty when none.
inline std::string_view scan_word(std::string_view& s) {
    skip_white(s);
    std::size_t n = 0;
    while (n < s.size() && !is_white(s[n])) ++n;
    const std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

// The lines of a text: whole lines, the line feed dropped and a trailing CR
// with it.
inline std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    return lines;
}

// At most max characters of s.
inline std::string cut(std::string_view s, std::size_t max) { return std::string(s.substr(0, std::min(s.size(), max))); }

}  // namespace peak_text
