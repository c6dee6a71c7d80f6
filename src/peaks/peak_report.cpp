/*
 * Prints the peak commands' console lines through one process-wide atomic stream pointer, where
 * null stands for stdout, and flushes after each call so the text appears at once.
 */
#include "peaks/peak_report.h"

#include <atomic>
#include <cstdarg>

namespace {
std::atomic<std::FILE*> g_stream{nullptr};
}  // namespace

std::FILE* peak_report_stream() {
    std::FILE* s = g_stream.load();
    return s ? s : stdout;
}

std::FILE* peak_report_stream_set(std::FILE* stream) { return g_stream.exchange(stream); }

void peak_report(const char* format, ...) {
    std::FILE* s = peak_report_stream();
    va_list args;
    va_start(args, format);
    std::vfprintf(s, format, args);
    va_end(args);
    std::fflush(s);
}
