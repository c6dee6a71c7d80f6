#pragma once
// Headless fixture of the profiling tool's tests: the forms registered, a
// private home with its session folder, an installation folder of the
// test's own, and a tool window record (viewer state on a shell record)
// for the commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "profiling/MvState.h"
#include "forms/forms_fixture.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "viewer/model/Viewer_objects.h"

namespace mv_test {

class MvTest : public forms_test::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        std::filesystem::create_directories(dir_.file("home/MO_SESSION"));
        std::filesystem::create_directories(dir_.file("inst"));
        std::memcpy(old_install_, g_install_paths.install_dir, sizeof old_install_);
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/",
                      dir_.file("inst").c_str());
        viewer_ = new_viewer_state();
        shell_.client_data = viewer_.get();
    }
    void TearDown() override {
        // The window's state goes with the window (a later window may get its address).
        mv_window_state_set(viewer_.get(), nullptr);
        std::memcpy(g_install_paths.install_dir, old_install_, sizeof old_install_);
        FormsTest::TearDown();
    }
    std::string session_file(const std::string& name) const { return dir_.file("home/MO_SESSION/" + name); }
    // The installation's rule base.
    std::string installed_rules() const { return dir_.file("inst/vantor_rulebase.txt"); }
    // A message box is expected: answered with OK.
    static plat::ScriptStep ok() { return plat::step_answer(plat::BoxResult::Ok); }

    std::unique_ptr<ViewerState> viewer_;
    ShellRecord shell_{};

private:
    char old_install_[sizeof g_install_paths.install_dir] = {};
};

}  // namespace mv_test
