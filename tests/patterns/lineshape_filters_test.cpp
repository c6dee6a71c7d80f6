#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "patterns/list_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;
using LsMatrix = std::vector<std::int32_t>;

// A header of rows x cols points in bands of band_rows rows holding all
// columns, so that the file is the matrix row after row (host order).
SpectrumHeader lsf_banded_header(const std::string& path, int rows, int cols, int band_rows) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 2;
    h.DataTypeCode = kDataNmr;
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h.SI[0] = rows;
    h.SI[1] = cols;
    h.XDIM[0] = band_rows;
    h.XDIM[1] = cols;
    h.submatrix_bytes = band_rows * cols * 4;
    return h;
}

// A bump of height top (half height on its ring of 8, a fifth on the ring
// of 16) centred on (r, c).
void lsf_add_bump(LsMatrix& m, int cols, int r, int c, int top) {
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc) {
            const int ring = std::max(std::abs(dr), std::abs(dc));
            const int v = ring == 0 ? top : ring == 1 ? top / 2 : top / 5;
            m[static_cast<std::size_t>((r + dr) * cols + c + dc)] += v;
        }
}

TEST(LineshapeFilter2d, EqualsTheFileFilterWhenRegionsStayInsideTheirBlocks) {
    LoggedDir t;
    constexpr int kBand = 16;
    constexpr int kCols = 24;
    for (int blocks : {1, 2, 5}) {
        const int rows = blocks * kBand;
        LsMatrix m(static_cast<std::size_t>(rows) * kCols, 3);
        for (int b = 0; b < blocks; ++b) {
            lsf_add_bump(m, kCols, b * kBand + 6, 6, 1000 + 10 * b);
            lsf_add_bump(m, kCols, b * kBand + 9, 14, -700);
            lsf_add_bump(m, kCols, b * kBand + 5, 19, 400 - 20 * b);
        }
        const SpectrumHeader in = lsf_banded_header(t.file("in" + std::to_string(blocks)), rows, kCols, kBand);
        const SpectrumHeader out = lsf_banded_header(t.file("out" + std::to_string(blocks)), rows, kCols, kBand);
        {
            std::FILE* f = std::fopen(in.path, "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(m.data(), 4, m.size(), f);
            std::fclose(f);
        }
        int file_weakest = 0;
        ASSERT_EQ(peak_removal_statistics(&in, &out, nullptr, 50, 0, 0, 0, 0.3f, &file_weakest), 0);
        const std::string bytes = read_file(out.path);
        ASSERT_EQ(bytes.size(), m.size() * 4);
        LsMatrix expected(m.size());
        std::memcpy(expected.data(), bytes.data(), bytes.size());

        std::int32_t weakest = 0;
        ASSERT_EQ(lineshape_filter_2d(&in, m.data(), 50, 0.3f, &weakest, nullptr, 0), 0);
        EXPECT_EQ(m, expected) << blocks << " blocks";
        EXPECT_EQ(weakest, file_weakest);
        EXPECT_EQ(weakest, 403 - 20 * (blocks - 1)) << blocks;
        EXPECT_EQ(m[6 * kCols + 6], 1003);   // a top is kept
        EXPECT_EQ(m[0], 0);                  // the floor goes
    }
}

TEST(LineshapeFilter2d, GivenListIsUsedAsItIs) {
    constexpr int kSide = 16;
    LsMatrix m(kSide * kSide, 0);
    lsf_add_bump(m, kSide, 5, 5, 1000);
    lsf_add_bump(m, kSide, 10, 10, 800);
    const SpectrumHeader h = lsf_banded_header("", kSide, kSide, kSide);
    // Only the second bump is listed: the first is cleared.
    auto list = std::make_unique<ColumnPeakList>();
    list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
    list->at(0, 1) = 10;
    list->at(1, 1) = 10;
    list->at(2, 1) = 800;
    list->at(0, 2) = list->at(1, 2) = kPlistGuard;
    std::int32_t weakest = 12345;
    ASSERT_EQ(lineshape_filter_2d(&h, m.data(), 50, 0.1f, &weakest, list.get(), 3), 0);
    EXPECT_EQ(weakest, 12345);
    EXPECT_EQ(m[5 * kSide + 5], 0);
    EXPECT_EQ(m[10 * kSide + 10], 800);
    EXPECT_EQ(m[9 * kSide + 10], 400);  // no rescaling

    // Picking into the caller's list hands the picks back.
    LsMatrix again(kSide * kSide, 0);
    lsf_add_bump(again, kSide, 5, 5, 1000);
    ASSERT_EQ(lineshape_filter_2d(&h, again.data(), 50, 0.1f, &weakest, list.get(), 0), 0);
    EXPECT_EQ(weakest, 1000);
    EXPECT_EQ(list->at(0, 1), 5);
    EXPECT_EQ(list->at(0, 2), kPlistGuard);
}

// A row with two neighbouring peaks (the stronger at 30, the weaker at 38)
// on a floor of 2.
LsMatrix lsf_two_peak_row() {
    LsMatrix row(64, 2);
    const int strong[] = {100, 300, 600, 1000, 600, 300, 100};
    const int weak[] = {90, 250, 400, 250, 90};
    for (int k = 0; k < 7; ++k) row[static_cast<std::size_t>(27 + k)] = strong[k];
    for (int k = 0; k < 5; ++k) row[static_cast<std::size_t>(36 + k)] = weak[k];
    row[35] = 80;  // the dip between them
    return row;
}

std::unique_ptr<ColumnPeakList> lsf_row_peaks(const std::vector<std::pair<int, int>>& peaks) {
    auto list = std::make_unique<ColumnPeakList>();
    int k = 1;
    for (const auto& [pos, value] : peaks) {
        list->at(1, k) = pos;
        list->at(2, k++) = value;
    }
    return list;
}

TEST(LineshapeFilterRowPeaks, GivenPeaksGrowTheirRegions) {
    LsMatrix row = lsf_two_peak_row();
    const LsMatrix input = row;
    // The weaker first: the filter orders them in place.
    auto list = lsf_row_peaks({{38, 400}, {30, 1000}, {-1, 5000}, {64, 5000}});
    ASSERT_EQ(lineshape_filter_row_peaks(row.data(), 64, 1, list.get(), 4, 0, 0.0f), 0);
    EXPECT_EQ(std::abs(list->at(2, 1)), 5000);
    EXPECT_EQ(list->at(2, 3), 1000);
    EXPECT_EQ(list->at(1, 3), 30);
    EXPECT_EQ(list->at(1, 4), 38);
    // Both tops and the dip stay; far floor points go (cutoff 0.0 filters).
    EXPECT_EQ(row[30], 1000);
    EXPECT_EQ(row[38], 400);
    EXPECT_NE(row[35], 0);
    EXPECT_EQ(row[10], 0);
    EXPECT_EQ(row[55], 0);

    // Below the threshold the regions grow on the 13-point average: the
    // notch at 28 (1, its average 423) no longer stops the fill on the way
    // down the left flank, which now ends at 26.
    LsMatrix notched(64, 0);
    for (int i = 23; i <= 41; ++i) notched[static_cast<std::size_t>(i)] = 900 - 100 * std::abs(i - 32);
    notched[28] = 1;
    LsMatrix plain = notched;
    auto one = lsf_row_peaks({{32, 900}});
    ASSERT_EQ(lineshape_filter_row_peaks(notched.data(), 64, 50, one.get(), 1, 0, 0.25f), 0);
    EXPECT_EQ(notched[28], 1);    // inside the region, away from its smoothed end
    EXPECT_EQ(notched[27], 285);  // the left end 26 smoothed: (300 + 400 + 1 + 600 + 700) / 7
    // Threshold 1: the notch is not averaged and the region stops at 29.
    auto same = lsf_row_peaks({{32, 900}});
    ASSERT_EQ(lineshape_filter_row_peaks(plain.data(), 64, 1, same.get(), 1, 0, 0.25f), 0);
    EXPECT_NE(plain[28], 1);
    EXPECT_NE(plain, notched);

    // Without peaks inside the row everything goes.
    row = input;
    auto outside = lsf_row_peaks({{-5, 100}, {100, 100}});
    ASSERT_EQ(lineshape_filter_row_peaks(row.data(), 64, 1, outside.get(), 2, 0, 0.3f), 0);
    EXPECT_EQ(row, LsMatrix(64, 0));
}

TEST(SavitzkyGolay, PublishedQuadraticTablesAndTheKernel) {
    struct Table {
        int code;
        std::vector<std::int32_t> c;
        int norm;
    };
    const Table tables[] = {
        {2, {17, 12, -3}, 35},
        {3, {7, 6, 3, -2}, 21},
        {4, {59, 54, 39, 14, -21}, 231},
        {5, {89, 84, 69, 44, 9, -36}, 429},
        {6, {25, 24, 21, 16, 9, 0, -11}, 143},
        {7, {167, 162, 147, 122, 87, 42, -13, -78}, 1105},
        {8, {43, 42, 39, 34, 27, 18, 7, -6, -21}, 323},
        {9, {269, 264, 249, 224, 189, 144, 89, 24, -51, -136}, 2261},
        {10, {329, 324, 309, 284, 249, 204, 149, 84, 9, -76, -171}, 3059},
        {11, {79, 78, 75, 70, 63, 54, 43, 30, 15, -2, -21, -42}, 805},
        {12, {467, 462, 447, 422, 387, 342, 287, 222, 147, 62, -33, -138, -253}, 5175},
    };
    for (const Table& t : tables) {
        double factor = 0.0;
        const std::span<const std::int32_t> c = savgol_coefficients(t.code, &factor);
        EXPECT_EQ(std::vector<std::int32_t>(c.begin(), c.end()), t.c) << t.code;
        EXPECT_DOUBLE_EQ(factor, 1.0 / t.norm) << t.code;
    }
    for (int code : {0, 1}) {
        double factor = 0.0;
        EXPECT_TRUE(savgol_coefficients(code, &factor).empty());
        EXPECT_EQ(factor, 1.0);
    }
    double factor = 7.0;
    EXPECT_TRUE(savgol_coefficients(13, &factor).empty());
    EXPECT_EQ(factor, 7.0);

    const std::span<const std::int32_t> c2 = savgol_coefficients(2, &factor);
    const std::int32_t up[] = {0, 0, 10, 0, 0};
    const std::int32_t down[] = {0, 0, -10, 0, 0};
    EXPECT_EQ(savgol_at(up + 2, 2, factor, c2), 4);
    EXPECT_EQ(savgol_at(down + 2, 2, factor, c2), -4);
}

}  // namespace
