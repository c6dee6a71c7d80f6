/*
 * Pins down contour levels from their choice to the drawn result: picking them from noise, a data
 * file or the header, scaling and shifting them, then tracing them with projections beside the
 * plot. Levels live in a 32-word table whose word 0 is the count 17, positive levels from word 1
 * and negative ones from word 9, with 0 for an empty slot. The drawing tests either read back the
 * calls kept by DrawRecorder, whose lists are static and must be cleared between draws, or look at
 * pixels in a window. The plane cache has to be attached before display_contour runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_lib.h"
#include "display/contour_test_support.h"
#include "display/display_types.h"
#include "toolkit/err_lib.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"

namespace {

using contour_test::DrawRecorder;

// Zeroing the whole header leaves display_ints empty, which the level functions take as "no stored
// levels"; a test that wants stored levels sets them afterwards.
SpectrumHeader levels_header_2d() {
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 64;
    return h;
}

std::vector<int32_t> slots_of(const ContourLevels& l) { return std::vector<int32_t>(l.words, l.words + 32); }

TEST(ContourLevels, InitFromNoiseOrStoredLevels) {
    struct Case {
        int32_t value;
        int32_t level;
    };
    // The block is constant, so the level follows from its value alone: 123456 keeps two leading
    // digits and gives 120000, 0 is replaced by 100000, and 7 and -5 pass unchanged. Slots 1 to 3
    // hold one, two and three times the level, and slots 9 to 11 the same negated, so -5 puts
    // negative numbers in the positive slots.
    for (const Case& c : {Case{123456, 120000}, Case{0, 100000}, Case{7, 7}, Case{-5, -5}}) {
        SpectrumHeader h = levels_header_2d();
        const std::vector<int32_t> block(16, c.value);
        ContourLevels l;
        l.words[20] = 99;  // cleared
        ASSERT_EQ(contour_levels_init(&h, block.data(), &l, 4, 4), 0);
        std::vector<int32_t> want(32, 0);
        want[0] = 17;
        for (int k = 1; k <= 3; ++k) {
            want[k] = k * c.level;
            want[k + 8] = -k * c.level;
        }
        EXPECT_EQ(slots_of(l), want) << c.value;
        // The chosen levels are also stored in the header, one index lower because the count in
        // word 0 is not kept there.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(h.display_ints[k], want[k + 1]);
    }
    SpectrumHeader h = levels_header_2d();
    // One non-zero entry is enough for the stored set to win over the block: index 4 lands in word
    // 5, word 1 stays 0 although the block holds 1000000, and the wrong count 3 becomes 17.
    h.display_ints[4] = 555;
    ContourLevels l;
    l.words[0] = 3;
    const std::vector<int32_t> block(16, 1000000);
    ASSERT_EQ(contour_levels_init(&h, block.data(), &l, 4, 4), 0);
    EXPECT_EQ(l.words[0], 17);
    EXPECT_EQ(l.words[5], 555);
    EXPECT_EQ(l.words[1], 0);
}

class ContourLevelsFile : public ::testing::Test {
protected:
    // Writes the values in the requested byte order whatever the host's own order is, by taking
    // them apart with shifts. The result is cut or zero-padded to exactly the given number of
    // bytes.
    std::string write(const std::string& name, const std::vector<int32_t>& values, bool big_endian,
                      std::size_t bytes) {
        const std::string path = dir_.file(name);
        std::vector<unsigned char> raw;
        for (int32_t v : values) {
            const auto u = static_cast<uint32_t>(v);
            const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
            for (int k = 0; k < 4; ++k) raw.push_back(big_endian ? b[3 - k] : b[k]);
        }
        raw.resize(bytes, 0);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()),
                                                    static_cast<std::streamsize>(raw.size()));
        return path;
    }
    vexa_test::TempDir dir_;
};

TEST_F(ContourLevelsFile, ShortFileGivesTheFallbackLevels) {
    SpectrumHeader h = levels_header_2d();
    // 25000 values make 100000 bytes, less than the 32768 values (131072 bytes) that the noise
    // estimate in the next test covers. The levels then start at 1000000 and grow by 1.2 a step,
    // up to 1000000 * 1.2^6 = 2985984, which fills seven slots of each sign and leaves slots 8 and
    // 16 empty.
    const std::string path = write("short.2rr", std::vector<int32_t>(25000, 9), false, 100000);
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    ContourLevels l;
    ASSERT_EQ(contour_levels_from_file(&h, &l), 0);
    const int32_t want[] = {1000000, 1200000, 1440000, 1728000, 2073600, 2488320, 2985984};
    EXPECT_EQ(l.words[0], 17);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(l.words[k + 1], want[k]);
        EXPECT_EQ(l.words[k + 9], -want[k]);
    }
    EXPECT_EQ(l.words[8], 0);
    EXPECT_EQ(l.words[16], 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(h.display_ints[k], 0);  // nothing stored
}

TEST_F(ContourLevelsFile, LongFileInEitherByteOrder) {
    std::vector<int32_t> values(40000);
    uint32_t x = 99;
    for (int32_t& v : values) {
        x = x * 1664525u + 1013904223u;
        // The shift leaves 20 bits, so the values run from -400000 to 648575 and have both signs.
        // Unsigned arithmetic makes the sequence wrap in a defined way and repeat on every run.
        v = static_cast<int32_t>(x >> 12) - 400000;
    }
    // Only the first 32768 of the 40000 values count towards the noise, so the expected level is
    // computed on that part.
    const int32_t l1 = static_cast<int32_t>(int_array_noise_level(values.data(), 32768, 5.0));
    for (int order : {0, 1}) {
        SpectrumHeader h = levels_header_2d();
        // BYTORDP 1 goes with the big-endian file. Both orders must give the same levels, which
        // fails if the bytes are not swapped to match.
        h.BYTORDP = static_cast<uint32_t>(order);
        const std::string path = write("long" + std::to_string(order), values, order == 1, 160000);
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        ContourLevels l;
        ASSERT_EQ(contour_levels_from_file(&h, &l), 0);
        EXPECT_EQ(l.words[1], l1) << order;
        EXPECT_EQ(l.words[2], static_cast<int32_t>(l1 * 1.2));
        EXPECT_EQ(l.words[9], -l1);
    }
    SpectrumHeader stored = levels_header_2d();
    // Stored levels are used without any data file being written for this header; the same holds
    // for the dim_code 4 header below, which gets the single level 10000000 and has the rest of
    // the reused table cleared.
    stored.display_ints[0] = 42;
    ContourLevels l;
    ASSERT_EQ(contour_levels_from_file(&stored, &l), 0);
    EXPECT_EQ(l.words[1], 42);
    SpectrumHeader cube = levels_header_2d();
    cube.dim_code = 4;
    ASSERT_EQ(contour_levels_from_file(&cube, &l), 0);
    std::vector<int32_t> want(32, 0);
    want[0] = 17;
    want[1] = 10000000;
    EXPECT_EQ(slots_of(l), want);
}

TEST(ContourLevels, ScaleShiftAndMinimum) {
    ContourLevels l;
    l.words[0] = 17;
    l.words[1] = 1000000000;
    l.words[2] = 5;
    const ContourLevels before = l;
    // 1000000000 * 1.1 passes the limit of 2^30 = 1073741824. The call must refuse before changing
    // anything, so slot 2 keeps its value too.
    EXPECT_EQ(contour_levels_scale_up(&l, 1.1, 1 << 30), -1);
    EXPECT_EQ(slots_of(l), slots_of(before));
    l.words[1] = 1000;
    ASSERT_EQ(contour_levels_scale_up(&l, 1.1, 1 << 30), 0);
    EXPECT_EQ(l.words[1], 1100);
    EXPECT_EQ(l.words[2], 5);  // trunc(5.5)

    ContourLevels d;
    d.words[1] = 1000;
    d.words[3] = -2000;
    // Negative levels are scaled by magnitude and keep their sign, while an empty slot stays 0 and
    // does not trip the lower limit of 10.
    ASSERT_EQ(contour_levels_scale_down(&d, 0.5, 10), 0);
    EXPECT_EQ(d.words[1], 500);
    EXPECT_EQ(d.words[2], 0);
    EXPECT_EQ(d.words[3], -1000);
    EXPECT_EQ(contour_levels_scale_down(&d, 0.5, 250), -1);  // 250 would fall on the limit
    EXPECT_EQ(d.words[1], 500);

    ContourLevels a;
    for (int k = 1; k <= 3; ++k) {
        a.words[k] = 100000 * k;
        a.words[k + 8] = -100000 * k;
    }
    // Empty slots count as 0 here, so a partly filled table has the minimum 0. The shift still
    // goes ahead and adds 50000 to all 16 slots, empty and negative ones included: -100000 becomes
    // -50000 and 0 becomes 50000.
    EXPECT_EQ(contour_levels_min_abs(&a), 0);
    ASSERT_EQ(contour_levels_shift(&a, 0.1), 0);
    for (int k = 1; k <= 16; ++k) EXPECT_EQ(a.words[k], (k <= 3 ? 100000 * k : k >= 9 && k <= 11 ? -100000 * (k - 8) : 0) + 50000);
    ContourLevels full;
    for (int k = 1; k <= 16; ++k) full.words[k] = 1000 * k;
    EXPECT_EQ(contour_levels_min_abs(&full), 1000);
    // With all slots filled the step is the factor times the smallest magnitude: 0.5 * 1000 = 500,
    // so 1000 becomes 1500.
    ASSERT_EQ(contour_levels_shift(&full, 0.5), 0);
    EXPECT_EQ(full.words[1], 1500);
    // The smallest level is now 1500, so the step would be 750 and would carry slot 16 past 2^30.
    // The shift is refused as a whole and slot 1 keeps 1500.
    full.words[16] = (1 << 30) - 100;
    EXPECT_EQ(contour_levels_shift(&full, 0.5), -1);
    EXPECT_EQ(full.words[1], 1500);
}

TEST(ContourLevels, CubeDisplaySizesHalveTheLargestAxis) {
    struct Case {
        int64_t limit;
        int a, b, c;
    };
    // The start of 512 * 256 * 256 is 2^25 points. The largest axis is halved until the product is
    // no more than the limit, and the first one goes first on a tie: 2^24 gives 256, 256, 256, and
    // 2^23 then halves axis 0 to 128. A product equal to the limit is accepted.
    for (const Case& c : {Case{1 << 24, 256, 256, 256}, Case{1 << 23, 128, 256, 256}, Case{1 << 22, 128, 128, 256},
                          Case{1 << 21, 128, 128, 128}, Case{1 << 20, 64, 128, 128}}) {
        SpectrumHeader h = levels_header_2d();
        h.SI[0] = 512;
        h.SI[1] = 256;
        h.SI[2] = 256;
        ASSERT_EQ(dataset_display_reduce_3d(&h, c.limit), 0);
        EXPECT_EQ(h.reduced_size[0], c.a) << c.limit;
        EXPECT_EQ(h.reduced_size[1], c.b) << c.limit;
        EXPECT_EQ(h.reduced_size[2], c.c) << c.limit;
    }
}

TEST(ContourProjections, SumsAboveTheThreshold) {
    const std::vector<int32_t> v{0, 10, 0, 10, 50, 10, 0, 10, 0};
    std::vector<int32_t> rows(3), columns(3);
    // Each value adds only its excess over the threshold: in the middle row 50 adds 40 and the two
    // tens add nothing.
    compute_projections(v, rows, columns, 3, 3, 10);
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 40, 0}));
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 40, 0}));
    // The row sums 4000000000 and 1000000000 do not fit 32 bits, so they are scaled to put the
    // largest at 2^30, and the smaller becomes 2^28. Columns are scaled by their own maximum,
    // 3000000000, not by that of the rows.
    const std::vector<int32_t> big{2000000000, 2000000000, 1000000000, 0};
    std::vector<int32_t> r2(2), c2(2);
    compute_projections(big, r2, c2, 2, 2, 0);
    EXPECT_EQ(r2[0], 1 << 30);
    EXPECT_EQ(r2[1], 1 << 28);
    EXPECT_EQ(c2[0], 1 << 30);
    EXPECT_EQ(c2[1], static_cast<int32_t>(2000000000.0 * (1073741824.0 / 3000000000.0)));
}

TEST(ContourProjections, DrawnBesideTheRectangle) {
    DrawRecorder rec;
    PlotParams o{};
    o.x_offset = 500;  // the plot's origin is at the rectangle: not used
    o.plot_width = 160;
    o.plot_height = 80;
    const std::vector<int32_t> sums{0, 40, 0};
    // Three sums spread over the 160 by 80 rectangle lie 80 apart across and 40 apart upwards. The
    // base lines sit one unit outside it, at y 81 and x -1, and the peak stands 10 further out.
    draw_projections(sums, sums, 3, 3, &o, kContourPlot, 0);
    ASSERT_EQ(DrawRecorder::lines.size(), 2u);
    EXPECT_EQ(DrawRecorder::lines[0].points, (contour_test::Points{{0, 81}, {80, 91}, {160, 81}}));
    EXPECT_EQ(DrawRecorder::lines[1].points, (contour_test::Points{{-1, 0}, {-11, 40}, {-1, 80}}));
    DrawRecorder::clear();
    // With 1 as the last argument only the line at the left is drawn.
    draw_projections(sums, sums, 3, 3, &o, kContourPlot, 1);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    EXPECT_EQ(DrawRecorder::lines[0].points.front(), std::make_pair(-1, 0));
    DrawRecorder::clear();
    // A constant projection draws nothing, even when its value is not zero.
    const std::vector<int32_t> flat{7, 7, 7};
    draw_projections(flat, flat, 3, 3, &o, kContourPlot, 0);
    EXPECT_TRUE(DrawRecorder::lines.empty());
}

class ContourDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        contour_test::attach_plane_cache();
        opt_.plot_width = 200;
        opt_.plot_height = 150;
        // Colour 100 + slot lets the recorded calls tell which slot was drawn.
        for (int k = 0; k < 32; ++k) colours_.words[k] = 100 + k;
        block_ = contour_test::gaussian_block(32, 32, {{12, 12, 3, 1000}, {20, 20, 3, -1000}});
    }
    // The colour and style calls, polylines left out.
    static std::vector<std::string> settings() {
        std::vector<std::string> out;
        for (const std::string& c : DrawRecorder::calls)
            if (c.rfind("colour", 0) == 0 || c.rfind("style", 0) == 0 || c == "flush") out.push_back(c);
        return out;
    }
    // The region is 1-based with both ends included. Smaller row or column counts still pass the
    // full 32 by 32 block, so only the counts differ.
    int show(const ContourLevels& l, int rows = 32, int columns = 32) {
        SpectrumHeader h = levels_header_2d();
        Region r{1, rows, 1, columns};
        return display_contour(&h, &r, block_.data(), rows, columns, &l, &colours_, &opt_);
    }
    DrawRecorder rec_;
    PlotParams opt_{};
    ContourColours colours_;
    std::vector<int32_t> block_;
};

TEST_F(ContourDisplay, LevelOrderPositiveRisingThenNegativeFalling) {
    // The slots are deliberately out of order. Drawing follows the values: 100, 200, 300 from
    // slots 2, 3, 1, then style 2 for -100 and -300, and style 0 again at the end so that later
    // drawing is not left in the negative style.
    ContourLevels l;
    l.words[0] = 17;
    l.words[1] = 300;
    l.words[2] = 100;
    l.words[3] = 200;
    l.words[9] = -100;
    l.words[10] = -300;
    ASSERT_EQ(show(l), 0);
    const std::vector<std::string> want{"style 0",    "colour 102", "flush", "colour 103", "flush",
                                        "colour 101", "flush",      "style 2", "colour 109", "flush",
                                        "colour 110", "flush",      "style 0"};
    EXPECT_EQ(settings(), want);
    EXPECT_EQ(DrawRecorder::lines.size(), 5u);  // one closed contour per level
    // The tracer's marks must be cleared after the last level, or a later plot using the same
    // cache would find points already marked.
    EXPECT_TRUE(contour_test::all_unmarked(g_plane_cache.current, 2 * 32 * 32));
}

TEST_F(ContourDisplay, CountOutsideTheRangeAndSmallBlocks) {
    // Both counts are treated as 17. Taken literally, 0 would draw nothing and 40 would also draw
    // slot 20, whose 600 lies below the peak height of 1000.
    for (int count : {0, 40}) {
        ContourLevels l;
        l.words[0] = count;
        l.words[1] = 500;
        l.words[20] = 600;  // beyond count 17
        DrawRecorder::clear();
        ASSERT_EQ(show(l), 0);
        EXPECT_EQ(settings(), (std::vector<std::string>{"style 0", "colour 101", "flush"})) << count;
    }
    ContourLevels l;
    l.words[0] = 17;
    l.words[1] = 500;
    DrawRecorder::clear();
    // Three rows or three columns are too few to trace; the call fails before any colour or style
    // is set.
    EXPECT_EQ(show(l, 3, 32), -1);
    EXPECT_EQ(show(l, 32, 3), -1);
    EXPECT_TRUE(DrawRecorder::calls.empty());
}

TEST_F(ContourDisplay, StatusTextWhenAsked) {
    contour_test::InfoLines info;
    ContourLevels l;
    l.words[0] = 17;
    l.words[1] = 500;
    // This first call has status_text at 0 and must add no line, which is why exactly one text is
    // expected after both.
    show(l);
    opt_.status_text = 1;
    show(l);
    EXPECT_EQ(info.texts, (std::vector<std::string>{"calculating contour display .."}));
}

class ContourDisplayWindow : public vexa_test::GrWindowTest {};

TEST_F(ContourDisplayWindow, FrameAndProjectionsOnTheScreen) {
    contour_test::attach_plane_cache();
    const auto block = contour_test::gaussian_block(16, 16, {{8, 8, 2, 1000}});
    SpectrumHeader h = levels_header_2d();
    Region r{1, 16, 1, 16};
    ContourLevels l;
    l.words[0] = 17;
    l.words[1] = 500;
    ContourColours c;
    c.words[1] = 22;
    PlotParams o{};
    o.x_offset = 10;
    o.y_offset = 20;
    o.plot_width = 60;
    o.plot_height = 48;
    o.frame = 'y';
    o.options[1] = 'y';  // the column projection above the rectangle
    // The frame runs from x 10 to 70 and from y 20 to 68, both counted upwards. The first search
    // area stays two pixels inside it so that frame pixels are not taken for the contour; the
    // projection starts just above 68 and must be over before 77.
    ASSERT_EQ(display_contour(&h, &r, block.data(), 16, 16, &l, &c, &o), 0);
    EXPECT_EQ(at_up(10, 40), gr_palette_rgb(20));
    EXPECT_EQ(at_up(70, 30), gr_palette_rgb(20));
    // Something is drawn inside the frame (the contour) and above it (the projection).
    auto any_in = [this](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (at_up(x, y) != 0xFFFFFFu) return true;
        return false;
    };
    EXPECT_TRUE(any_in(12, 68, 22, 66));
    EXPECT_TRUE(any_in(30, 55, 70, 75));
    EXPECT_FALSE(any_in(30, 55, 77, 90));
    EXPECT_EQ(g_gr_origin_x, 0);  // the origin is given back
}

}  // namespace
