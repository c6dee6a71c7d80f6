#pragma once
// Shared set-up of the io_ms_2 tests: a logged temporary folder that is also
// the installation folder, with the chemistry, display, peak and bucket
// services registered.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "chemistry/chemistry_register.h"
#include "data/data_log.h"
#include "data/services.h"
#include "display/display_register.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/registry.h"

namespace vexa_test {

class MsServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_services_ = data_services_register(DataServices{});
        chemistry_register();
        display_register();
        peaks_register();
        std::memcpy(old_install_, g_install_paths.install_dir, sizeof old_install_);
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/",
                      dir.dir.path().c_str());
    }
    void TearDown() override {
        std::memcpy(g_install_paths.install_dir, old_install_, sizeof old_install_);
        data_services_register(old_services_);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string write(const std::string& name, const std::string& text) const { return dir.dir.write(name, text); }

    LoggedDir dir;

private:
    DataServices old_services_{};
    char old_install_[sizeof g_install_paths.install_dir] = {};
};

}  // namespace vexa_test
