#pragma once
// Registered spectra bases for the forms tests: slots 1, 2, ... of the
// test's installation settings.
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/registry.h"

namespace forms_test {

inline void register_sbases(const vexa_test::TempDir& dir, const std::vector<std::string>& bases) {
    std::string ini;
    for (std::size_t i = 0; i < bases.size(); ++i)
        ini += "[VUVOD" + std::to_string(i + 1) + "]\nProgPath=" + bases[i] + "\n";
    dir.write("korvel.ini", ini);
    registry_reset_cache();
}

}  // namespace forms_test
