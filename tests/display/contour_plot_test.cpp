/*
 * Checks contour plots by two routes. The first set of tests records the drawing calls and
 * compares the polylines of a plot that reads its data again from disk with those of a reference
 * block passed in directly. The second writes a real metafile, closes it, parses its records and
 * checks text, positions, fonts and shapes. Both go through plot_contour or its helpers, which
 * share the plane cache and the global plot device, so the fixtures attach the first and reset the
 * second around the tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_lib.h"
#include "display/contour_plot.h"
#include "display/contour_test_support.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "patterns/tlist_lib.h"
#include "platform/metafile_writer.h"
#include "toolkit/err_lib.h"

namespace {

using contour_test::DrawRecorder;
using contour_test::Points;

// Fills the slots from 1 upwards whatever the sign, so a negative level may follow directly after
// the positive ones instead of starting at slot 9. With 32 words, at most 31 values fit.
ContourLevels plot_test_levels(std::initializer_list<int32_t> values) {
    ContourLevels l;
    l.words[0] = 17;
    int k = 1;
    for (int32_t v : values) l.words[k++] = v;
    return l;
}

// Colour and slot number are the same, so "colour 2" in a recorded call means slot 2.
ContourColours plot_test_colours() {
    ContourColours c;
    for (int k = 0; k < 32; ++k) c.words[k] = k;
    return c;
}

PlotParams plot_test_options(int w, int h) {
    PlotParams o{};
    o.x_offset = 10;
    o.y_offset = 10;
    o.plot_width = w;
    o.plot_height = h;
    o.options[4] = o.options[5] = 'n';
    o.output = kOutputPlot;
    return o;
}

// Keeps the points of contour plot lines only, so two plots compare equal when their geometry is
// equal, whatever else was recorded.
std::vector<Points> plot_lines() {
    std::vector<Points> out;
    for (const auto& l : DrawRecorder::lines)
        if (l.output == kContourPlot) out.push_back(l.points);
    return out;
}

class ContourPlotData : public ::testing::Test {
protected:
    void SetUp() override { contour_test::attach_plane_cache(); }
    // Opens the data set written at path: header and data file.
    int open_set(const std::string& path, SpectrumHeader& h) {
        std::memset(&h, 0, sizeof h);
        if (fb_read(&h, path.c_str()) != 0) return -1;
        return io_open_2d_data(&h);
    }
    vexa_test::TempDir dir_;
};

TEST_F(ContourPlotData, RegionLargerThanTheDisplayBlockIsReadAgain) {
    const std::string path = contour_test::write_contour_data_set(
        dir_.path(), "a", 512, 512, {{200, 220, 12, 900000}, {300, 280, 15, -700000}});
    ASSERT_FALSE(path.empty());
    SpectrumHeader h;
    const int fd = open_set(path, h);
    ASSERT_GE(fd, 0);
    // The region spans 101 to 400 with both ends included, which is 300 points a side and more
    // than the 256 the screen block has. That difference is what makes the plot read again.
    h.reduced_size[0] = h.reduced_size[1] = 256;  // the screen's thinned block
    const Region region{101, 400, 101, 400};
    std::vector<int32_t> full(300 * 300);
    {
        // The reference is read through a copy of the header, so h keeps its reduced size of 256
        // for the plot under test.
        SpectrumHeader at = h;
        at.reduced_size[0] = at.reduced_size[1] = 300;
        ASSERT_EQ(get_data_2d(&at, &region, fd, full, nullptr), 0);
    }
    const ContourLevels l = plot_test_levels({100000, 300000, -100000, -300000});
    const ContourColours c = plot_test_colours();
    PlotParams o = plot_test_options(1200, 1000);
    DrawRecorder rec;
    // All zeros: if the plot traced this block instead of reading the file, there would be no
    // contours at all.
    const std::vector<int32_t> thinned(256 * 256, 0);
    ASSERT_EQ(plot_contour(&h, &region, fd, thinned.data(), 256, 256, &l, &c, &o), 0);
    const auto reread = plot_lines();
    // Two levels around each of the two peaks, one closed line apiece.
    ASSERT_EQ(reread.size(), 4u);
    DrawRecorder::clear();
    // Without a descriptor the block passed in is traced as it is, which makes this the reference
    // for the plot above.
    ASSERT_EQ(plot_contour(&h, &region, -1, full.data(), 300, 300, &l, &c, &o), 0);
    EXPECT_EQ(plot_lines(), reread);
    EXPECT_TRUE(contour_test::all_unmarked(g_plane_cache.current, kPlaneCacheBytes));
    ::close(fd);
}

TEST_F(ContourPlotData, LargeRegionIsReadAtPlotResolution) {
    const std::string path =
        contour_test::write_contour_data_set(dir_.path(), "big", 2048, 2048, {{1000, 900, 60, 900000}});
    ASSERT_FALSE(path.empty());
    SpectrumHeader h;
    const int fd = open_set(path, h);
    ASSERT_GE(fd, 0);
    h.reduced_size[0] = h.reduced_size[1] = 256;
    const Region region{1, 2048, 1, 2048};
    // 1024 is the 2048 points of the region halved once: finer than the screen's 256, but below
    // the 1400 units of the plot. Equal lines show that the plot picks this resolution by itself.
    std::vector<int32_t> block(1024 * 1024);
    {
        SpectrumHeader at = h;
        at.reduced_size[0] = at.reduced_size[1] = 1024;
        ASSERT_EQ(get_data_2d(&at, &region, fd, block, nullptr), 0);
    }
    const ContourLevels l = plot_test_levels({200000, 600000});
    const ContourColours c = plot_test_colours();
    PlotParams o = plot_test_options(1400, 1400);
    DrawRecorder rec;
    // The block pointer may be null here, since the data come from the descriptor.
    ASSERT_EQ(plot_contour(&h, &region, fd, nullptr, 256, 256, &l, &c, &o), 0);
    const auto reread = plot_lines();
    ASSERT_EQ(reread.size(), 2u);
    DrawRecorder::clear();
    ASSERT_EQ(plot_contour(&h, &region, -1, block.data(), 1024, 1024, &l, &c, &o), 0);
    EXPECT_EQ(plot_lines(), reread);
    ::close(fd);
}

TEST_F(ContourPlotData, LargeBlockTracedOnItsOwnMarks) {
    // The centre 299.5 is the middle of indices 0 to 599.
    const auto v = contour_test::gaussian_block(600, 600, {{299.5, 299.5, 80, 1000000}});
    const ContourLevels l = plot_test_levels({100000, 400000, 800000});
    const ContourColours c = plot_test_colours();
    PlotParams o = plot_test_options(1500, 1500);
    DrawRecorder rec;
    // Header and region may be null when the block is passed in and no header text is asked for.
    ASSERT_EQ(plot_contour(nullptr, nullptr, -1, v.data(), 600, 600, &l, &c, &o), 0);
    const auto lines = plot_lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& dl : DrawRecorder::lines) EXPECT_EQ(dl.kind, 'g');
    // The shared cache is checked over its full length, so a large block must leave no marks
    // behind in it.
    EXPECT_TRUE(contour_test::all_unmarked(g_plane_cache.current, kPlaneCacheBytes));
    // One row or column: the frame only.
    DrawRecorder::clear();
    EXPECT_EQ(plot_contour(nullptr, nullptr, -1, v.data(), 1, 600, &l, &c, &o), -1);
    EXPECT_TRUE(DrawRecorder::lines.empty());
}

TEST_F(ContourPlotData, StatusTextsAndDottedNegatives) {
    // Declared outside the loop, so it gathers the texts of both plots, while the recorder is made
    // anew for each.
    contour_test::InfoLines info;
    const auto v = contour_test::gaussian_block(40, 40, {{15, 15, 4, 1000}, {26, 26, 4, -1000}});
    const ContourLevels l = plot_test_levels({500, -500});
    const ContourColours c = plot_test_colours();
    PlotParams o = plot_test_options(400, 400);
    std::vector<std::vector<std::string>> styles;
    for (char dotted : {'y', 'n'}) {
        DrawRecorder rec;
        // With 'y' negative levels get style 1; otherwise style 0 is still set explicitly before
        // them. The level -500 sits in slot 2, so it is the sign of the value that decides and not
        // the slot.
        o.options[10] = dotted;
        ASSERT_EQ(plot_contour(nullptr, nullptr, -1, v.data(), 40, 40, &l, &c, &o), 0);
        std::vector<std::string> s;
        for (const std::string& call : DrawRecorder::calls)
            if (call.rfind("style", 0) == 0 || call.rfind("colour", 0) == 0) s.push_back(call);
        styles.push_back(s);
    }
    EXPECT_EQ(styles[0], (std::vector<std::string>{"style 0", "colour 1", "style 1", "colour 2"}));
    EXPECT_EQ(styles[1], (std::vector<std::string>{"style 0", "colour 1", "style 0", "colour 2"}));
    EXPECT_EQ(info.texts, (std::vector<std::string>{"Calculating plot ..", "plot finished", "Calculating plot ..",
                                              "plot finished"}));
}

// --- through a metafile ------------------------------------------------------------------------

struct PlotText {
    int x, y;  // plot coordinates (y up)
    std::string text;
};

class ContourPlotMetafile : public vexa_test::GuiTest {
protected:
    // A fresh plot device: an earlier screen plot of the same process may
    // have left its origin.
    void SetUp() override {
        GuiTest::SetUp();
        plot_device() = PlotDevice{};
    }
    // The document is ended while its device state still exists; only then is the device reset, so
    // the next test does not inherit an origin or page size.
    void TearDown() override {
        plot_end_document();
        plot_device() = PlotDevice{};
        GuiTest::TearDown();
    }
    void open() {
        path_ = dir_.file("plot.emf");
        GrRect r{};
        ASSERT_EQ(plot_open_metafile(&r, path_.c_str()), 0);
        // The page height is known only once the metafile is open. It is kept because texts()
        // needs it after the device has been closed.
        page_h_ = plot_device().page_height;
    }
    // The metafile must be closed before it is read, as its records are complete only then.
    vexa_test::EmfFile close() {
        plot_close_metafile();
        vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(path_));
        EXPECT_EQ(f.error, "");
        return f;
    }
    // In a text record the reference point is at bytes 36 and 40, the character count at 44 and
    // the offset of the UTF-16 string at 48. Metafile y runs downwards, so it is taken from the
    // page height to get plot coordinates.
    std::vector<PlotText> texts(const vexa_test::EmfFile& f) const {
        std::vector<PlotText> out;
        for (const auto* r : f.of_type(plat::kEmrExtTextOutW))
            out.push_back({r->i32(36), page_h_ - r->i32(40), r->utf16(r->u32(48), r->u32(44))});
        return out;
    }
    // Heights come in the order the fonts were created, so the last entry is the font left in
    // force by the plot.
    std::vector<int> font_heights(const vexa_test::EmfFile& f) const {
        std::vector<int> out;
        for (const auto* r : f.of_type(plat::kEmrExtCreateFontIndirectW)) out.push_back(r->i32(12));
        return out;
    }
    std::string path_;
    int page_h_ = 0;
};

TEST_F(ContourPlotMetafile, RulerFontTitleAndProjectionRaise) {
    contour_test::attach_plane_cache();
    const auto v = contour_test::gaussian_block(20, 20, {{10, 10, 3, 1000}});
    const ContourLevels l = plot_test_levels({500});
    const ContourColours c = plot_test_colours();
    SpectrumHeader h{};
    const Region region{1, 20, 1, 20};
    // The ruler font changes at a width of exactly 4000: 28 from there on, 21 just below.
    for (const auto& [w, font] : {std::pair{4000, 28}, std::pair{3999, 21}}) {
        SCOPED_TRACE(w);
        open();
        PlotParams o = plot_test_options(w, 700);
        o.options[4] = 'y';
        ASSERT_EQ(plot_contour(&h, &region, -1, v.data(), 20, 20, &l, &c, &o), 0);
        const vexa_test::EmfFile f = close();
        const auto heights = font_heights(f);
        EXPECT_NE(std::find(heights.begin(), heights.end(), font), heights.end());
        EXPECT_EQ(heights.back(), 41);  // the default height again
    }
    for (char projection : {'n', 'y'}) {
        SCOPED_TRACE(projection);
        open();
        PlotParams o = plot_test_options(600, 700);
        o.options[0] = projection;  // only the row projection asked
        std::snprintf(o.title, sizeof o.title, "%s", "the title");
        ASSERT_EQ(plot_contour(&h, &region, -1, v.data(), 20, 20, &l, &c, &o), 0);
        const vexa_test::EmfFile f = close();
        const auto t = texts(f);
        // The rulers are off in these options, so the title is the only text.
        ASSERT_EQ(t.size(), 1u);
        // Projections stand above the plot, so the title moves up by a seventh of the plot height,
        // 700 / 7 = 100, to clear them.
        const int raise = projection == 'y' ? 700 / 7 : 0;
        EXPECT_EQ(t[0].text, "the title");
        EXPECT_EQ(t[0].x, 10);
        EXPECT_EQ(t[0].y, 10 + 700 + plot_cm_to_dev_y(0.25f) + raise);
        // Both projections whichever letter asked: two polylines beside the contour.
        EXPECT_EQ(f.of_type(plat::kEmrPolyline16).size(), projection == 'y' ? 3u : 1u);
    }
}

TEST_F(ContourPlotMetafile, HeaderBlockBesideThePlot) {
    contour_test::attach_plane_cache();
    const auto v = contour_test::gaussian_block(20, 20, {{10, 10, 3, 1000}});
    const ContourLevels l = plot_test_levels({500, 700});
    const ContourColours c = plot_test_colours();
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", "/x/2rr");
    const Region region{1, 20, 1, 20};
    open();
    PlotParams o = plot_test_options(800, 700);
    o.options[12] = 'y';
    ASSERT_EQ(plot_contour(&h, &region, -1, v.data(), 20, 20, &l, &c, &o), 0);
    const vexa_test::EmfFile f = close();
    const auto t = texts(f);
    // The title's record comes first, so the data set lines start at index 1, the region at 6 and
    // the levels at 11.
    ASSERT_EQ(t.size(), 1u + 5u + 5u + 2u);  // title, data set, region, two levels
    // The block starts 2 cm beyond a gap of 4.5 percent of the plot width. Its three parts hang
    // from the top edge of the plot at 0, 2.8 and 6 cm.
    const int x = 10 + static_cast<int>(800 * 1.045) + plot_cm_to_dev_x(2.0f);
    EXPECT_EQ(t[1].text.rfind("date : ", 0), 0u);
    EXPECT_EQ(t[1].x, x);
    EXPECT_EQ(t[1].y, 10 + 700);
    EXPECT_EQ(t[6].text, "current window :");
    EXPECT_EQ(t[6].y, 10 + 700 - plot_cm_to_dev_y(2.8f));
    EXPECT_EQ(t[11].text, " 1.      500");
    EXPECT_EQ(t[11].y, 10 + 700 - plot_cm_to_dev_y(6.0f));
    const auto heights = font_heights(f);
    EXPECT_NE(std::find(heights.begin(), heights.end(), plot_cm_to_dev_y(0.23f)), heights.end());
    EXPECT_EQ(heights.back(), 41);
}

TEST_F(ContourPlotMetafile, HeaderBlockTexts) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", "/data/nmr/proj01/sample42/10/pdata/1/2rr");
    h.SI[0] = 512;
    h.SI[1] = 1024;
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;
    h.width[1] = 8.0f;
    h.low_edge[1] = 1.0f;
    h.step[0] = 10.0f / 512;
    h.step[1] = 8.0f / 1024;
    // Each limit in ppm counts down from the low edge plus the width. For columns that is 9: the
    // start leaves out the 256 points before it, 9 - 256 * 8 / 1024 = 7.00, and the end includes
    // its own point, 9 - 768 * 8 / 1024 = 3.00.
    const Region region{1, 256, 257, 768};
    open();
    // The character height must be set before the calls below, because line steps and the second
    // level column are derived from 0.23 cm.
    plot_set_char_height(0.23f);
    plot_header_params(&h, 100, 900);
    plot_header_window(&h, &region, 100, 500);
    const ContourLevels l = plot_test_levels({120000, 240000, 360000, 480000, 600000, 720000, 840000});
    const int below = plot_header_levels(100, 300, &l);
    const vexa_test::EmfFile f = close();
    const auto t = texts(f);
    ASSERT_EQ(t.size(), 17u);
    EXPECT_EQ(t[0].text.rfind("date : ", 0), 0u);
    // The date changes from run to run, so only its 7-character label and the total length are
    // checked: 7 + 24 = 31.
    EXPECT_EQ(t[0].text.size(), 31u);
    // The long path is shortened from the left at a slash, which keeps the end that tells data
    // sets apart.
    const std::vector<std::string> want{".../sample42/10/pdata/1/2rr",     "dimensions     :    512,   1024",
                                        "sw1, top end   : 10.000,  0.000", "sw2, right end :  8.000,  1.000",
                                        "current window :",                "rows           :     1 -   256",
                                        " (ppm)          : 10.00 -  5.00", "columns        :   257 -   768",
                                        " (ppm)          :  7.00 -  3.00"};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(t[i + 1].text, want[i]) << i;
    // Data set lines are 2.5 character heights apart, whereas the region and level lines keep a
    // fixed 0.5 cm.
    const int step = plot_cm_to_dev_y(static_cast<float>(2.5 * 0.23));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i].y, 900 - i * step);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[5 + i].y, 500 - i * plot_cm_to_dev_y(0.5f));
    // The level table: 4 lines in the first column, 3 in the second.
    const int x2 = 100 + 22 * plot_cm_to_dev_x(static_cast<float>(0.23 * 0.15 / 0.35));
    const std::vector<std::string> rows{" 1.   120000", " 2.   240000", " 3.   360000", " 4.   480000",
                                        " 5.   600000", " 6.   720000", " 7.   840000"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(t[10 + i].text, rows[i]);
        EXPECT_EQ(t[10 + i].x, i < 4 ? 100 : x2);
        EXPECT_EQ(t[10 + i].y, 300 - (i < 4 ? i : i - 4) * plot_cm_to_dev_y(0.5f));
    }
    // The returned y lies below the longer first column, four lines down, so that following text
    // clears both columns.
    EXPECT_EQ(below, 300 - 4 * plot_cm_to_dev_y(0.5f));
    const char* a = nullptr;
    const char* b = nullptr;
    // Code 9 matches no known pair of axes; both names then become "?" instead of staying null.
    for (int code : {3, 5, 9}) {
        plot_header_axis_names(code, &a, &b);
        EXPECT_STREQ(a, code == 3 ? "sw1" : code == 5 ? "sw2" : "?");
        EXPECT_STREQ(b, code == 9 ? "?" : "sw3");
    }
}

TEST_F(ContourPlotMetafile, PeakMarksInsideTheRegion) {
    std::vector<UserPeak> peaks(3);
    std::memset(peaks.data(), 0, peaks.size() * sizeof(UserPeak));
    // Entry 0 is not a peak: it carries the number of peaks, which follow from index 1.
    peaks[0].number = 2;
    auto set = [&](int i, float w1, float w2, const char* name) {
        peaks[i].w1 = w1;
        peaks[i].w2 = w2;
        std::snprintf(peaks[i].name, sizeof peaks[i].name, "%s", name);
    };
    set(1, 30.0f, 40.0f, "A");
    set(2, 500.0f, 40.0f, "out");  // outside the region
    // Both sides span 100 points, so scale factors are easy to follow: at width 1200, column 40
    // lies (40 - 21) * 12 = 228 across and row 30 lies (30 - 11) * 10 = 190 up. Peak 2, at row
    // 500, must leave neither mark nor label.
    const Region region{11, 111, 21, 121};
    for (int w : {1200, 1100}) {
        SCOPED_TRACE(w);
        open();
        const GrRect rect{10, 10, w, 1000};
        plot_peak_marks(&region, &rect, peaks);
        const vexa_test::EmfFile f = close();
        // From 10 cm of width on, marks and labels use the larger sizes. The label's offset is
        // tied to the mark size s, two to the right and one up, so it moves with it.
        const bool wide = w >= plot_cm_to_dev_x(10.0f);
        const int s = plot_cm_to_dev_x(wide ? 0.14f : 0.1f);
        const float fx = static_cast<float>(w) / 100.0f, fy = 1000.0f / 100.0f;
        const int x = static_cast<int>((40.0 - 21) * fx), y = static_cast<int>((30.0 - 11) * fy);
        const auto ellipses = f.of_type(plat::kEmrEllipse);
        ASSERT_EQ(ellipses.size(), 1u);
        const auto t = texts(f);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].text, "A");
        EXPECT_EQ(t[0].x, 10 + x + 2 * s);
        EXPECT_EQ(t[0].y, 10 + y + s);
        const auto heights = font_heights(f);
        EXPECT_NE(std::find(heights.begin(), heights.end(), plot_cm_to_dev_y(wide ? 0.2f : 0.15f)), heights.end());
    }
}

}  // namespace
