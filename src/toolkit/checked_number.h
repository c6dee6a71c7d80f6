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

// The integer part of value (truncated toward zero) into *out when it fits
// T; false, *out unchanged, when value is not finite or lies outside T.
template <typename T>
bool truncate_to(double value, T* out) {
    const double t = std::trunc(value);
    if (!number_fits<T>(t)) return false;
    *out = static_cast<T>(t);
    return true;
}

// The integer part of value held to the range of T (NaN gives 0). Only for
// values bounded by what they address (pixels, directions, levels already
// limited): a held value lands off screen or at the limit, never in UB.
template <typename T>
T truncate_held(double value) {
    T out{};
    if (truncate_to(value, &out)) return out;
    if (std::isnan(value)) return T{};
    return value > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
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
