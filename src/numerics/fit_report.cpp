/*
 * Routes the reports and the clock of the fits through two atomic pointers, where null selects the
 * default. The setters exchange them in one step, so a caller can put back what it replaced while
 * other threads read them. ESC polling depends on the thread id recorded at start-up.
 */
#include "numerics/fit_report.h"

#include <atomic>
#include <ctime>
#include <thread>

#include "toolkit/w_gr_events.h"

namespace {

std::atomic<std::FILE*> g_report_stream{nullptr};
std::atomic<FitClockFn> g_clock{nullptr};
// Static initialisation runs on the main thread, which owns the windows.
const std::thread::id g_gui_thread = std::this_thread::get_id();

int thread_cpu_ms() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<int>(ts.tv_sec * 1000LL + ts.tv_nsec / 1000000);
}

}  // namespace

std::FILE* fit_report_stream() {
    std::FILE* s = g_report_stream.load();
    return s ? s : stdout;
}

std::FILE* fit_report_stream_set(std::FILE* stream) {
    std::FILE* old = g_report_stream.exchange(stream);
    return old ? old : stdout;
}

void fit_report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(fit_report_stream(), format, args);
    va_end(args);
}

void fit_report_and_log(std::FILE* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (log) {
        // vfprintf uses up its argument list, so the log gets a copy and the report stream the
        // original.
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(log, format, copy);
        va_end(copy);
    }
    std::vfprintf(fit_report_stream(), format, args);
    va_end(args);
}

int fit_clock_ms() {
    if (FitClockFn f = g_clock.load()) return f();
    return thread_cpu_ms();
}

FitClockFn fit_clock_set(FitClockFn clock) { return g_clock.exchange(clock); }

bool fit_on_gui_thread() { return std::this_thread::get_id() == g_gui_thread; }

int fit_escape_pressed() {
    // This test comes first so that other threads never touch the event queue.
    if (!fit_on_gui_thread()) return 0;
    return gr_wait_event(2) == kEventEscape ? 1 : 0;
}
