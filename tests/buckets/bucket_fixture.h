#pragma once
// Shared pieces of the bucketing tests: a headless fixture that catches the
// texts shown, and synthetic spectra written straight to disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/win_inject.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace bucket_test {

inline std::vector<std::string>& shown_texts() {
    static std::vector<std::string> texts;
    return texts;
}

// Headless fixture; every text shown through msg_info lands in texts().
class BucketTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("BucketTestTop"));
        shown_texts().clear();
        const MessageOutput out{[](const char* t) { shown_texts().push_back(t ? t : ""); }, nullptr, nullptr};
        message_output_set(&out);
    }
    void TearDown() override {
        message_output_set(nullptr);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
    }
    static std::vector<std::string>& texts() { return shown_texts(); }
    // True when some text shown holds part.
    static bool shown_with(const std::string& part) {
        for (const std::string& t : shown_texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

inline void write_words(const std::string& path, const std::vector<std::int32_t>& words) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!words.empty()) std::fwrite(words.data(), sizeof(std::int32_t), words.size(), f);
    std::fclose(f);
}

// A 1D spectrum of the given points covering low .. low + width.
inline SpectrumHeader make_1d(const std::string& path, const std::vector<std::int32_t>& points, float width,
                              float low) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 1;
    h.DataTypeCode = 64;
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h.SI[0] = h.XDIM[0] = static_cast<int>(points.size());
    h.width[0] = width;
    h.low_edge[0] = low;
    h.step[0] = width / static_cast<float>(points.size());
    write_words(path, points);
    return h;
}

// A 2D spectrum of rows x cols points in tiles of xr x xc, value(r, c) at
// row r and column c (0-based); both axes cover low .. low + width.
inline SpectrumHeader make_2d(const std::string& path, int rows, int cols, int xr, int xc, float width,
                              float low, const std::function<std::int32_t(int, int)>& value,
                              bool write = true) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 2;
    h.DataTypeCode = 64;
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h.SI[0] = rows;
    h.SI[1] = cols;
    h.XDIM[0] = xr;
    h.XDIM[1] = xc;
    h.submatrix_bytes = xr * xc * 4;
    for (int k = 0; k < 2; ++k) {
        h.width[k] = width;
        h.low_edge[k] = low;
        h.step[k] = width / static_cast<float>(k == 0 ? rows : cols);
    }
    if (!write) return h;
    std::vector<std::int32_t> words;
    words.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int br = 0; br < rows / xr; ++br)
        for (int bc = 0; bc < cols / xc; ++bc)
            for (int i = 0; i < xr; ++i)
                for (int j = 0; j < xc; ++j) words.push_back(value(br * xr + i, bc * xc + j));
    write_words(path, words);
    return h;
}

}  // namespace bucket_test
