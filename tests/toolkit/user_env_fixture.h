#pragma once
// A private home, ini file and working directory for tests of the user
// environment, the ini file and the settings store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

namespace vexa_test {

class UserEnvTest : public ::testing::Test {
protected:
    UserEnvTest()
        : home_(dir_.file("home")),
          env_home_("ANALYSIS_HOME_D", home_.c_str()),
          env_drive_("HOMEDRIVE", nullptr),
          env_path_("HOMEPATH", nullptr),
          env_ini_("KORVEL_REGISTRY_FILE", dir_.file("korvel.ini").c_str()),
          cwd_(dir_.path()) {
        log_close();
        registry_reset_cache();
    }
    ~UserEnvTest() override {
        log_close();
        registry_reset_cache();
    }

    std::string log_text() const { return read_file(dir_.file("vexalog.txt")); }

    TempDir dir_;
    std::string home_;

private:
    ScopedEnv env_home_, env_drive_, env_path_, env_ini_;
    ScopedCwd cwd_;
};

// A stub program that writes its arguments, one a line, to "<stub>.args".
inline std::string write_stub(const TempDir& dir, const std::string& name) {
    const std::string stub = dir.write(
        name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\"\n/bin/mv \"$0.tmp\" \"$0.args\"\n");
    chmod(stub.c_str(), 0755);
    return stub;
}

// Waits (bounded) until a started program has left its file; its content.
inline std::string wait_for_file(const std::string& path) {
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return read_file(path);
}

}  // namespace vexa_test
