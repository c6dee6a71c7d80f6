#pragma once
// A compressed 1D reference spectrum on disk, as a spectra base holds it:
// "procs" and the "1r.cpr" companion (the plain data file removed).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "data/cpress_lib.h"
#include "data/fb_lib.h"

namespace vuvod_test {

// folder/1r.cpr of the points over 10 .. 0 ppm; returns its path.
inline std::string write_compressed_1d(const std::string& folder, const std::vector<std::int32_t>& points) {
    std::filesystem::create_directories(folder);
    bucket_test::write_text_file(folder + "/procs",
                                 bucket_test::procs_text(static_cast<int>(points.size()), 10.0, 10.0));
    std::ofstream(folder + "/1r", std::ios::binary)
        .write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * 4));
    SpectrumHeader h{};
    EXPECT_EQ(fb_read(&h, (folder + "/1r").c_str()), 0);
    EXPECT_GT(cpr_compress_file(&h, points), 0);
    std::filesystem::remove(folder + "/1r");
    return folder + "/1r.cpr";
}

}  // namespace vuvod_test
