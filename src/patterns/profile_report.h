#pragma once
// The report stream of the pattern profile analysis: console, log file and
// result file of the run in progress. The log and the result file are
// written into temp files beside their targets and renamed into place when
// the run closes them; a file that cannot be made stays silent.
#include <string>
#include <string_view>

#include "platform/file_replace.h"

class ProfileReport {
public:
    // Opens both files (an empty path leaves that file closed).
    void open(const std::string& log_path, const std::string& result_path);
    // Puts both files in place.
    void close();
    bool log_open() const { return log_.fd() >= 0; }
    bool result_open() const { return result_.fd() >= 0; }

    void console(std::string_view text) const;
    void log(std::string_view text);
    void result(std::string_view text);
    // Console, log and result.
    void all(std::string_view text);

private:
    FileReplacement log_;
    FileReplacement result_;
};

// The report of the run in progress (no files outside a run).
ProfileReport& profile_report();

// printf-style formatting into a string (C locale numbers).
std::string profile_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
