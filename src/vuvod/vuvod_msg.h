#pragma once
// Formatted texts of the spectra-base commands: a printf-style message box
// and the same text as a string.
#include <cstdio>
#include <string>

#include "toolkit/err_lib.h"

template <typename... A>
std::string vuvod_format(const char* format, A... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// msg_info of the formatted text; returns -1 so that callers can end with it.
template <typename... A>
int vuvod_say(const char* format, A... args) {
    msg_info(vuvod_format(format, args...).c_str());
    return -1;
}
