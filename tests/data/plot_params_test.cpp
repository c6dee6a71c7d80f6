/*
 * Writes and reads the plot parameter file of 2,048 bytes and checks it slot by slot. Numbers,
 * flags and pens take 16 bytes each as text with a line feed, padded with zeros, while the texts
 * and the title are plain blocks. plot_params_read fills in defaults when the file is missing or
 * unusable and picks its offsets by the version in the second slot. plot_params_write sets that
 * version itself, so its files have the present layout. plot_params_defaults is a separate reset
 * that touches only part of the fields.
 */
#include "data/plot_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/temp_dir.h"

using vexa_test::read_file;
using vexa_test::TempDir;

namespace {

// The 16-byte slot at offset: its text up to the first zero byte, and
// whether every byte after that text is zero.
std::string slot(const std::string& f, std::size_t offset, bool* rest_zero = nullptr) {
    const std::string s = f.substr(offset, 16);
    // Without a zero byte n is npos: all 16 bytes come back and rest_zero is true, as nothing
    // follows the text.
    const std::size_t n = s.find('\0');
    if (rest_zero) *rest_zero = n == std::string::npos || s.find_first_not_of('\0', n) == std::string::npos;
    return s.substr(0, n);
}

PlotParams defaults() {
    PlotParams p;
    int32_t pens[kPlotPenCount];
    // A path that cannot be opened makes the reader fill in its own defaults, which differ from
    // those of plot_params_defaults. The pens are dropped.
    plot_params_read(&p, pens, "/nonexistent/plot.par");
    return p;
}

}  // namespace

TEST(PlotParams, DefaultsWrittenAtFixedSlots) {
    TempDir dir;
    const std::string path = dir.file("morvena.pdef");
    PlotParams p;
    int32_t pens[kPlotPenCount];
    // -1 reports the missing file, yet p and pens are set and can be written straight away.
    EXPECT_EQ(plot_params_read(&p, pens, path.c_str()), -1);
    ASSERT_EQ(plot_params_write(&p, pens, path.c_str()), 0);
    const std::string f = read_file(path);
    ASSERT_EQ(f.size(), 2048u);

    bool zero = false;
    EXPECT_EQ(slot(f, 0, &zero), "$##920901\n");
    EXPECT_TRUE(zero);
    EXPECT_EQ(slot(f, 16), "941101\n");
    const char* ints[] = {"1200\n", "1000\n", "8800\n", "8800\n", "500\n", "100\n", "100\n", "50\n",
                          "1\n",    "2\n",    "3\n",    "3\n",    "1\n",   "1\n",   "4\n",   "4\n",
                          "4\n",    "4\n"};
    // The 18 slots from 32 end at 32 + 18 * 16 = 320, where the four floats start. Each block
    // below likewise begins where the one before it ends.
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(slot(f, 32 + 16 * i, &zero), ints[i]) << i;
        EXPECT_TRUE(zero) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slot(f, 320 + 16 * i), "0.000000\n");
    EXPECT_EQ(slot(f, 384), "l\n");
    const char opts[] = "nnnnyyyyyynnyy";
    for (int i = 0; i < 14; ++i) EXPECT_EQ(slot(f, 400 + 16 * i), std::string(1, opts[i]) + "\n") << i;
    EXPECT_EQ(f.substr(624, 128), std::string(128, ' '));
    EXPECT_EQ(f.substr(752, 80), std::string(71, ' ') + std::string(9, '\0'));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(slot(f, 832 + 16 * i), "1\n") << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slot(f, 1344 + 16 * i), "0\n");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(slot(f, 1408 + 16 * i), "0.000000\n");
    // The last slot in use ends at 1,440, and 608 zero bytes fill the file up to 2,048.
    EXPECT_EQ(f.substr(1440), std::string(608, '\0'));
}

TEST(PlotParams, RoundTripKeepsEveryStoredField) {
    TempDir dir;
    const std::string path = dir.file("plot.par");
    PlotParams p = defaults();
    p.x_offset = -7;
    p.plot_height = 123456;
    p.layout_a[3] = 9;
    p.layout_b[1] = 3;
    p.units[0] = 8;
    p.layout_d[1] = 0;
    p.values[2] = 1.25f;
    p.values[3] = -3.5f;
    p.font_type = 2;
    p.font_style[2] = 5;
    p.font_size = 0.75f;
    p.line_width = 12.5f;
    p.orientation = 'p';
    p.options[10] = 'y';
    std::memcpy(p.text[1], "axis text", 9);
    std::memset(p.title, 'T', sizeof p.title);  // only 79 are stored
    p.version = 1;
    int32_t pens[kPlotPenCount];
    // Each pen has a number of its own, so a table shifted by a slot is noticed.
    for (int i = 0; i < kPlotPenCount; ++i) pens[i] = i;
    ASSERT_EQ(plot_params_write(&p, pens, path.c_str()), 0);
    // The write replaces the 1 in the caller's struct too, not only in the file.
    EXPECT_EQ(p.version, 941101);

    PlotParams q;
    int32_t back[kPlotPenCount];
    EXPECT_GE(plot_params_read(&q, back, path.c_str()), 0);
    EXPECT_EQ(q.x_offset, -7);
    EXPECT_EQ(q.plot_height, 123456);
    EXPECT_EQ(q.layout_a[3], 9);
    EXPECT_EQ(q.layout_b[1], 3);
    EXPECT_EQ(q.units[0], 8);
    EXPECT_EQ(q.layout_d[1], 0);
    EXPECT_FLOAT_EQ(q.values[2], 1.25f);
    EXPECT_FLOAT_EQ(q.values[3], -3.5f);
    EXPECT_EQ(q.font_type, 2);
    EXPECT_EQ(q.font_style[2], 5);
    EXPECT_FLOAT_EQ(q.font_size, 0.75f);
    EXPECT_FLOAT_EQ(q.line_width, 12.5f);
    EXPECT_EQ(q.orientation, 'p');
    EXPECT_EQ(std::string(q.options, 14), "nnnnyyyyyyynyy");
    // Unused text is spaces, so 32 - 9 = 23 of them follow.
    EXPECT_EQ(std::string(q.text[1], 32), "axis text" + std::string(23, ' '));
    EXPECT_EQ(std::string(q.title, 79), std::string(79, 'T'));
    EXPECT_EQ(q.title[79], '\0');
    for (int i = 0; i < kPlotPenCount; ++i) EXPECT_EQ(back[i], i);
    EXPECT_FLOAT_EQ(q.factors[0], 0.0f);  // not stored
}

// Version 941100 has no slots for the four floats and the orientation, 5 * 16 = 80 bytes. What
// comes after them lies 80 bytes lower than in the present layout: options at 320 instead of 400,
// pens at 752 instead of 832. The absent fields get their defaults.
TEST(PlotParams, OlderLayoutIsReadFromItsOwnOffsets) {
    TempDir dir;
    std::string f(2048, '\0');
    // Replaces as many bytes as s has, so the size stays at 2,048.
    auto put = [&](std::size_t at, const std::string& s) { f.replace(at, s.size(), s); };
    put(0, "$##920901\n");
    put(16, "941100\n");
    put(32, "77\n");
    put(320, "y\n");          // first option
    put(544, "old text");     // first text
    put(672, "old title");    // title
    put(752, "6\n");          // first pen
    put(1264, "3\n");         // font type
    put(1264 + 64, "0.500000\n");  // font size
    const std::string path = dir.write("old.par", f);
    PlotParams p;
    int32_t pens[kPlotPenCount];
    EXPECT_GE(plot_params_read(&p, pens, path.c_str()), 0);
    EXPECT_EQ(p.version, 941100);
    EXPECT_EQ(p.x_offset, 77);
    EXPECT_EQ(p.orientation, 'l');
    EXPECT_FLOAT_EQ(p.values[0], 0.0f);
    EXPECT_EQ(p.options[0], 'y');
    EXPECT_EQ(std::string(p.text[0], 8), "old text");
    EXPECT_EQ(std::string(p.title, 9), "old title");
    EXPECT_EQ(pens[0], 6);
    EXPECT_EQ(pens[1], 0);  // an empty pen slot is pen 0
    EXPECT_EQ(p.font_type, 3);
    EXPECT_FLOAT_EQ(p.font_size, 0.5f);
}

TEST(PlotParams, UntaggedShortOrPenlessFiles) {
    TempDir dir;
    const PlotParams d = defaults();
    // The first content has the full size but no tag. The second has tag and version but only 20 +
    // 2,026 = 2,046 bytes, so the limit of 2,047 cuts nothing. For both the result is not
    // negative, unlike for a missing file.
    for (const std::string& content : {std::string(2048, 'x'), "$##920901\n941101\n99\n" + std::string(2026, '\0')}) {
        const std::string path = dir.write("bad.par", content.substr(0, content.size() == 2048 ? 2048 : 2047));
        PlotParams p;
        // The pens start at 0, so the 1 expected in pens[5] has to come from the reader's
        // defaults.
        int32_t pens[kPlotPenCount] = {};
        EXPECT_GE(plot_params_read(&p, pens, path.c_str()), 0);
        EXPECT_EQ(p.x_offset, d.x_offset);
        EXPECT_EQ(pens[5], 1);
    }
    // Written without a pen table: the pen slots are zero and read back as 0.
    const std::string path = dir.file("nopens.par");
    PlotParams p = d;
    ASSERT_EQ(plot_params_write(&p, nullptr, path.c_str()), 0);
    EXPECT_EQ(read_file(path).substr(832, 512), std::string(512, '\0'));
    int32_t pens[kPlotPenCount];
    plot_params_read(&p, pens, path.c_str());
    for (int i = 0; i < kPlotPenCount; ++i) EXPECT_EQ(pens[i], 0) << i;
    // A folder that does not exist cannot take the file.
    EXPECT_LT(plot_params_write(&p, nullptr, dir.file("no/such/dir.par").c_str()), 0);
}

TEST(PlotParams, DefaultsResetOnlyTheirFields) {
    PlotParams p = defaults();
    p.x_offset = 5;
    p.font_type = 3;
    p.options[2] = 'y';
    p.extra = 9;
    plot_params_defaults(&p);
    EXPECT_EQ(p.layout_b[0], 0);
    EXPECT_EQ(p.layout_b[1], 1);
    EXPECT_EQ(p.layout_c[0], 3);
    EXPECT_EQ(p.layout_c[1], 1);
    EXPECT_EQ(p.units[1], 4);
    // The reader's defaults have nnnnyyyyyynnyy here and spaces in the title, so the two sets
    // cannot stand in for each other. x_offset and font_type keep the caller's values.
    EXPECT_EQ(std::string(p.options, 14), "nnynnnyynyynny");
    EXPECT_FLOAT_EQ(p.factors[1], 1.0f);
    EXPECT_EQ(std::string(p.title, 80), std::string(80, '\0'));
    EXPECT_EQ(p.extra, 0);
    EXPECT_EQ(p.x_offset, 5);
    EXPECT_EQ(p.font_type, 3);
}
