/*
 * Lets a test take over two global hooks of the fits, the report stream and the clock, for the
 * length of a scope. ReportCapture sends the report to a temporary file that can be read back
 * while the capture is still running, and TestClock makes the fits read one shared counter that
 * the test moves. Both remember what they replaced and restore it on destruction, so nested
 * objects must end in reverse order of creation, as local variables do.
 */
#pragma once
// Helpers of the fit tests: the report stream captured into a string, a
// settable test clock, and seeded noise.
#include <cstdio>
#include <random>
#include <string>

#include "numerics/fit_report.h"

namespace fit_test {

// Captures the fits' report stream for its lifetime.
class ReportCapture {
public:
    ReportCapture() : file_(std::tmpfile()) { previous_ = fit_report_stream_set(file_); }
    ~ReportCapture() {
        // The stream is switched back before the file is closed, so the fits are not left with a
        // closed file.
        fit_report_stream_set(previous_ == stdout ? nullptr : previous_);
        if (file_) std::fclose(file_);
    }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
    // Flushing first makes the end position cover all output so far, and the final seek lets the
    // fits go on appending. A short read gives an empty string.
    std::string text() const {
        std::string out;
        if (!file_) return out;
        std::fflush(file_);
        const long end = std::ftell(file_);
        std::rewind(file_);
        out.resize(static_cast<std::size_t>(end));
        if (end > 0 && std::fread(out.data(), 1, out.size(), file_) != out.size()) out.clear();
        std::fseek(file_, 0, SEEK_END);
        return out;
    }
    static std::string read_all(std::FILE* f) {
        std::fflush(f);
        const long end = std::ftell(f);
        std::rewind(f);
        std::string out(static_cast<std::size_t>(end), '\0');
        if (end > 0 && std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
        std::fseek(f, 0, SEEK_END);
        return out;
    }

private:
    std::FILE* file_ = nullptr;
    std::FILE* previous_ = nullptr;
};

// A clock the test moves by hand (milliseconds).
inline int& test_clock_value() {
    static int value = 0;
    return value;
}
inline int test_clock() { return test_clock_value(); }

class TestClock {
public:
    TestClock() {
        test_clock_value() = 1000;
        previous_ = fit_clock_set(test_clock);
    }
    ~TestClock() { fit_clock_set(previous_); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    void advance(int ms) { test_clock_value() += ms; }

private:
    FitClockFn previous_ = nullptr;
};

// Matches do not overlap: "aaa" holds "aa" once. The searched text must not be empty, as the
// search moves on by its length.
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

}  // namespace fit_test
