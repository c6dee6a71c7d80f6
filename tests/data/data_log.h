#pragma once
// Runs a test inside a fresh folder with the log file "vexalog.txt" there,
// in the windowless mode, and reads back what was logged.
#include <string>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"

namespace vexa_test {

class LoggedDir {
public:
    LoggedDir() : cwd_(dir.path()), old_mode_(ui_mode) {
        log_close();
        ui_mode = 8;
    }
    ~LoggedDir() {
        log_close();
        ui_mode = old_mode_;
    }
    LoggedDir(const LoggedDir&) = delete;
    LoggedDir& operator=(const LoggedDir&) = delete;

    std::string log() const { return read_file(dir.file("vexalog.txt")); }
    std::string file(const std::string& name) const { return dir.file(name); }

    // Where the logged paths are not shortened.
    TempDir dir{fitting_temp_base()};

private:
    ScopedCwd cwd_;
    int old_mode_;
};

}  // namespace vexa_test
