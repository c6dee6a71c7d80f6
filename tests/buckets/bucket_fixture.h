#pragma once
// Shared pieces of the bucketing tests: a headless fixture that catches the
// texts shown, and synthetic spectra written straight to disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/win_inject.h"
#include "buckets/bucket_table.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace bucket_test {

inline std::vector<std::string>& shown_texts() {
    static std::vector<std::string> texts;
    return texts;
}

// Bucketing workers may show texts (a header cache that cannot be written)
// from several threads at once.
inline std::mutex& shown_texts_mutex() {
    static std::mutex m;
    return m;
}

// Headless fixture; every text shown through msg_info lands in texts().
class BucketTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("BucketTestTop"));
        shown_texts().clear();
        const MessageOutput out{[](const char* t) {
                                    const std::lock_guard<std::mutex> lock(shown_texts_mutex());
                                    shown_texts().push_back(t ? t : "");
                                },
                                nullptr, nullptr};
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

// A 1D table of ns spectra and nb buckets over 10 .. 0 ppm stored in folder
// (text or binary by format), its paths and values left to the caller.
inline std::unique_ptr<BucketTable> plain_1d_table(const std::string& folder, int ns, int nb, int format) {
    auto t = bucket_table_new();
    t->nSpectra = ns;
    t->nBuckets = nb;
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    BucketParams& b = *t->b;
    b.dataType = 64;
    b.dataSource = 1;
    b.dimension = 1;
    b.from[0] = 10.0f;
    b.to[0] = 0.0f;
    b.height = 10.0f / static_cast<float>(nb);
    b.nBuckets1 = nb;
    b.format = format;
    b.multiplier = 1.0f;
    b.delimiter = ' ';
    b.byteOrder = io_host_byte_order();
    std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
    return t;
}

// Index of the value of spectrum s in bucket k of a table's data.
inline std::size_t table_value_at(const BucketTable& t, int s, int k) {
    return static_cast<std::size_t>(k) * (static_cast<std::size_t>(t.nSpectra) + 1) + static_cast<std::size_t>(s) + 1;
}

}  // namespace bucket_test
