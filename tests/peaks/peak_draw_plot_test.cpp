// Peak marks and multiplet trees drawn through the plot device into a
// metafile: ticks, circles and texts at device coordinates, origin 0, 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/emf_test_reader.h"
#include "common/gui_fixture.h"
#include "data/region.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "data/multiplet_records.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_draw.h"
#include "platform/metafile_writer.h"

namespace {

using Point = std::pair<int, int>;
using Segment = std::pair<Point, Point>;

struct PlotText {
    std::string text;
    int x, y;  // y up
    bool operator==(const PlotText&) const = default;
};

struct PlotMarks {
    std::vector<Segment> lines;  // each LINETO with the point before it, y up
    std::vector<PlotText> texts;
    std::vector<std::vector<int>> ellipses;  // left, top, right, bottom as written
};

class PeakDrawPlotTest : public vexa_test::GuiTest {
protected:
    void TearDown() override {
        plot_end_document();
        plot_device() = PlotDevice{};
        GuiTest::TearDown();
    }
    // Opens the metafile; the plot unit u and the page height.
    void open() {
        path_ = dir_.file("marks.emf");
        GrRect page{};
        ASSERT_EQ(plot_open_metafile(&page, path_.c_str()), 0);
        h_ = plot_device().page_height;
        u_ = peak_draw_ops(1).unit;
        ASSERT_GT(u_, 0);
    }
    PlotMarks close() {
        plot_close_metafile();
        const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(path_));
        EXPECT_EQ(f.error, "");
        PlotMarks m;
        Point at{};
        for (const vexa_test::EmfRecord& r : f.records) {
            if (r.type == plat::kEmrMoveToEx) at = {r.i32(8), h_ - r.i32(12)};
            if (r.type == plat::kEmrLineTo) {
                const Point to{r.i32(8), h_ - r.i32(12)};
                m.lines.push_back({at, to});
                at = to;
            }
            if (r.type == plat::kEmrExtTextOutW)
                m.texts.push_back({r.utf16(r.u32(48), r.u32(44)), r.i32(36), h_ - r.i32(40)});
            if (r.type == plat::kEmrEllipse) m.ellipses.push_back({r.i32(8), r.i32(12), r.i32(16), r.i32(20)});
        }
        return m;
    }
    std::string path_;
    int h_ = 0;
    int u_ = 0;
};

PeakRecord plot_peak(float w1, float w2, const char* name, double volume, float w3 = 0.0f) {
    PeakRecord p;
    p.w1 = w1;
    p.w2 = w2;
    p.w3 = w3;
    p.volume = volume;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

TEST_F(PeakDrawPlotTest, OneDimensionalTicksWithTheirNamesAndValues) {
    open();
    // 2,000 units over points 1..101: 20 units a point; the envelope scale
    // is 1 column a point, columns 49..51 at 15, 20 and 30.
    const Region region{1, 1, 1, 101};
    const GrRect rect{100, 0, 2000, 1600};
    TraceView trace;
    trace.columns = 101;
    trace.points.assign(4u * 101u, 0);
    for (auto [c, v] : std::vector<Point>{{49, 15}, {50, 20}, {51, 30}})
        trace.points[static_cast<std::size_t>(4 * c + 1)] = static_cast<int16_t>(v);
    const std::vector<PeakRecord> peaks = {plot_peak(0, 51.0f, "A", 12.5), plot_peak(0, 101.0f, "edge", 1.0)};
    const int32_t options[4] = {1, 1, 1, 0};
    plot_set_origin(500, 500);  // the drawing puts it back at 0, 0
    draw_peak_marks_1d(&region, &rect, &trace, peaks.data(), 2, nullptr, 3, options, 0, 1);
    const PlotMarks m = close();
    // x = 50 x 20 + 100; the tick from 30 + u over the plot's step 3u.
    const int y1 = 30 + u_, y2 = y1 + 3 * u_;
    EXPECT_EQ(m.lines, (std::vector<Segment>{{{1100, y1}, {1100, y2}}}));
    EXPECT_EQ(m.texts, (std::vector<PlotText>{{"A", 1100, y2 + u_}, {"12.500", 1100, y2}}));
}

TEST_F(PeakDrawPlotTest, TwoDimensionalAndPlaneMarksAreCirclesOfRadius16) {
    open();
    // 2,000 units over points 1..101 on both axes: 20 units a point.
    const Region region{1, 101, 1, 101};
    const GrRect rect{0, 0, 2000, 2000};
    const int32_t options[4] = {1, 1, 1, 0};
    const std::vector<PeakRecord> peaks = {plot_peak(21.0f, 41.0f, "P", 2.5), plot_peak(61.0f, 81.0f, "Q", 1.0)};
    draw_peak_marks_2d(&region, &rect, peaks.data(), 2, nullptr, 3, options, 1);
    // The plane: one peak in plane 5, one in the next plane (word 0 = 2).
    const int32_t neighbours[4] = {2, 1, 0, 0};
    const std::vector<PeakRecord> cube = {plot_peak(21.0f, 41.0f, "in", 0, 5.0f),
                                          plot_peak(61.0f, 81.0f, "next", 0, 6.0f)};
    draw_peak_marks_plane(&region, &rect, cube.data(), 2, 0, 5, 10, nullptr, 3, neighbours, 1);
    const PlotMarks m = close();
    const int d = u_ / 3;
    const auto circle = [this](int x, int y) { return std::vector<int>{x - 16, h_ - (y + 16), x + 16, h_ - (y - 16)}; };
    // (800, 400) and (1600, 1200) for the 2D peaks; the plane's own peak
    // at (800, 400), the next plane's only signed and named.
    EXPECT_EQ(m.ellipses, (std::vector<std::vector<int>>{circle(800, 400), circle(1600, 1200), circle(800, 400)}));
    EXPECT_EQ(m.texts, (std::vector<PlotText>{{"P", 800 + d, 400 + d},
                                              {"2.5", 800 + d, 400 - d},
                                              {"Q", 1600 + d, 1200 + d},
                                              {"1.0", 1600 + d, 1200 - d},
                                              {"in", 800 + d, 400 + d},
                                              {"+", 1600 - 16, 1200 - 16},
                                              {"next", 1600 + d, 1200 + d}}));
    EXPECT_TRUE(m.lines.empty());
}

TEST_F(PeakDrawPlotTest, MultipletTreeOnThePlot) {
    open();
    // Points 1..101 over 200 units: 2 units a point; a doublet at 41 and
    // 51 (x 80 and 100, centre 90) over an empty envelope with zero line 10.
    const Region region{1, 1, 1, 101};
    const GrRect rect{0, 0, 200, 40 * u_};
    TraceView trace;
    trace.columns = 101;
    trace.points.assign(4u * 101u, 0);
    trace.baseline = 10;
    Multiplet m;
    m.n_peaks = 2;
    m.s = std::make_shared<std::vector<float>>(std::vector<float>{41.0f, 51.0f});
    m.center = 46.0f;
    std::snprintf(m.name, sizeof m.name, "d");
    std::snprintf(m.j_info, sizeof m.j_info, "7.00");
    const int32_t options[3] = {1, 1, 1};
    draw_multiplet(&region, &rect, &trace, &m, 1, 3, options, 0, 1);
    PlotMarks got = close();
    // The tree starts u above the zero line, level step 2u.
    const int b = 10 + u_, h = 2 * u_;
    std::sort(got.lines.begin(), got.lines.end());
    EXPECT_EQ(got.lines, (std::vector<Segment>{{{80, b}, {80, b + h}},
                                               {{80, b + h}, {90, b + 2 * h}},
                                               {{90, b + 2 * h}, {90, b + 3 * h}},
                                               {{100, b}, {100, b + h}},
                                               {{100, b + h}, {90, b + 2 * h}}}));
    EXPECT_EQ(got.texts, (std::vector<PlotText>{{"d", 90, b + 3 * h + u_}, {"J = 7.00 Hz", 90, b + 3 * h}}));
}

}  // namespace
