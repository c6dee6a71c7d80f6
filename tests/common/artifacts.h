#pragma once
// Where a test keeps a picture for a look afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/temp_dir.h"

namespace vexa_test {

// The folder named by VEXA_TEST_ARTIFACTS (made when it does not exist
// yet), else the test's own folder; the file name appended.
inline std::string artifact_path(const TempDir& dir, const std::string& name) {
    const char* kept = std::getenv("VEXA_TEST_ARTIFACTS");
    if (kept == nullptr || *kept == '\0') return dir.file(name);
    std::error_code ec;
    std::filesystem::create_directories(kept, ec);
    return std::string(kept) + "/" + name;
}

}  // namespace vexa_test
