#pragma once
// printf-style appending to a text that a file writer puts in place at once.
#include <string>

void mv_appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
