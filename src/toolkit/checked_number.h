#pragma once
// Numbers read from text and checked before they are stored: a value that
// is not finite, or that lies outside the range of the integer it goes
// into, is refused, never cast.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

// True when value is finite and static_cast<T>(value) is defined (its
// integer part lies within the range of T).
template <typename T>
bool number_fits(double value) {
    if (!std::isfinite(value)) return false;
    return value > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
           value < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
}

// The leading integer of text (blanks and one '+' skipped, then an optional
// '-' and digits; what follows is not looked at) into *out when it fits T.
// *end (when given) is set behind the digits. False, *out unchanged, when
// there are no digits or the value does not fit.
template <typename T>
bool leading_integer(std::string_view text, T* out, std::size_t* end = nullptr) {
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p < text.size() && text[p] == '+') ++p;
    T value{};
    const auto r = std::from_chars(text.data() + p, text.data() + text.size(), value);
    if (r.ec != std::errc()) return false;
    *out = value;
    if (end) *end = static_cast<std::size_t>(r.ptr - text.data());
    return true;
}

// The message of a refused value: "<file>: <key> = <value> is not a number
// in range".
inline std::string number_refusal(std::string_view file, std::string_view key, std::string_view value) {
    std::string text(file);
    text.append(": ").append(key).append(" = ").append(value).append(" is not a number in range");
    return text;
}
