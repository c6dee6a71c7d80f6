#pragma once
// A private home folder (fresh session folder and settings) and a private
// installation ini file for the tests of the data-selection layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

namespace vuvod_test {

class HomeTest : public ::testing::Test {
protected:
    HomeTest()
        : env_home_("ANALYSIS_HOME_D", dir_.file("home").c_str()),
          env_drive_("HOMEDRIVE", nullptr),
          env_path_("HOMEPATH", nullptr),
          env_ini_("KORVEL_REGISTRY_FILE", dir_.file("korvel.ini").c_str()),
          cwd_(dir_.path()) {
        std::filesystem::create_directories(dir_.file("home/MO_SESSION"));
        registry_reset_cache();
        old_mode_ = ui_mode;
        ui_mode = 8;
    }
    ~HomeTest() override {
        ui_mode = old_mode_;
        log_close();
        registry_reset_cache();
    }
    std::string session_file(const std::string& name) const { return dir_.file("home/MO_SESSION/" + name); }
    void write_ini(const std::string& text) const { dir_.write("korvel.ini", text); }

    vexa_test::TempDir dir_;

private:
    vexa_test::ScopedEnv env_home_, env_drive_, env_path_, env_ini_;
    vexa_test::ScopedCwd cwd_;
    int old_mode_ = 8;
};

}  // namespace vuvod_test
