#pragma once
// Registered spectra bases for the forms tests (slots 1, 2, ... of the
// test's installation settings) and a mouse click on a dialog control.
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/registry.h"

namespace forms_test {

inline void press_control(plat::Window control) {
    plat::inject_button_at(control, 2, 2, plat::kButtonLeft, true);
    plat::inject_button_at(control, 2, 2, plat::kButtonLeft, false);
    plat::run_until_idle();
}

inline void register_sbases(const vexa_test::TempDir& dir, const std::vector<std::string>& bases) {
    std::string ini;
    for (std::size_t i = 0; i < bases.size(); ++i)
        ini += "[VUVOD" + std::to_string(i + 1) + "]\nProgPath=" + bases[i] + "\n";
    dir.write("korvel.ini", ini);
    registry_reset_cache();
}

}  // namespace forms_test
