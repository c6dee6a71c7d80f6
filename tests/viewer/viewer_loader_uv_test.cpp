// Loader roads of UV data: trace files (.unt), diode-array files (.u2), the
// "dad column" of a hyphenated run and histogram data sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/foreign_fixture.h"
#include "data/io_base.h"
#include "tools/HyphenationRun.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader_uv.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

using vexa_test::Bytes;

namespace {

// --- files in the readers' byte layouts ---------------------------------------------

struct UntTrace {
    int16_t type;
    std::vector<float> values;
};

// A trace file: 400-byte data header (trace count at 356, action count at
// 364), one action record, then each trace's floats and its 40-byte trailer
// (type at 0, first point at 16, point after the last at 20).
std::string unt_file(const std::vector<UntTrace>& traces) {
    Bytes b(Bytes::host_order());
    b.zeros(400);
    b.at(356, static_cast<int16_t>(traces.size())).at(364, int32_t{1});
    b.zeros(360);
    for (const UntTrace& t : traces) {
        for (float v : t.values) b.put(v);
        Bytes h(Bytes::host_order());
        h.zeros(40);
        h.at(0, t.type).at(16, int32_t{0}).at(20, static_cast<int32_t>(t.values.size()));
        b.raw(h.str());
    }
    return b.str();
}

std::vector<float> ramp(int n, float first, float step) {
    std::vector<float> v;
    for (int k = 0; k < n; ++k) v.push_back(first + step * static_cast<float>(k));
    return v;
}

// Diode-array file in its plain form: 1792-byte header block (form at 32,
// wavelengths at 36, first and last wavelength at 40 and 48, spectra per
// second at 56, spectrum count at 340), then the spectra as floats.
constexpr int kWavelengths = 4;
constexpr int kSpectra = 603;  // spectra 0 and 1 are dropped: 601 columns
float u2_value(int spectrum, int wavelength) { return static_cast<float>(spectrum * 10 + wavelength * 3 + 1); }
std::string u2_file() {
    Bytes b(Bytes::host_order());
    b.zeros(1792);
    b.at(32, int32_t{256}).at(36, int32_t{kWavelengths}).at(40, 200.0).at(48, 300.0).at(56, 2.0);
    b.at(340, int32_t{kSpectra});
    for (int s = 0; s < kSpectra; ++s)
        for (int j = 0; j < kWavelengths; ++j) b.put(u2_value(s, j));
    return b.str();
}

class LoaderUvTest : public viewer_test::LoaderTest {
protected:
    static std::vector<int32_t> points_of(ViewerObject* o, int i) {
        const SpectrumHeader* h = object_data_header(o, i);
        const int32_t* p = object_data_points(o, i);
        if (h == nullptr || p == nullptr) return {};
        return std::vector<int32_t>(p, p + h->SI[0]);
    }
};

}  // namespace

// Traces 1, 3 and 4 carry data (2 and 5 are time axes; trace 3 runs on the
// wider axis 2): three chromatogram objects, the widest first.
TEST_F(LoaderUvTest, TraceFileGivesChromatogramsWidestFirst) {
    const std::string unt = dir_.write(
        "run.unt", unt_file({{1, ramp(10, 100.0f, 1.0f)},
                             {16, ramp(10, 0.0f, 2.0f)},     // 0 .. 18 minutes
                             {1, ramp(10, 300.0f, 1.0f)},
                             {1, ramp(10, 400.0f, 1.0f)},
                             {32, ramp(10, 0.0f, 0.5f)}}));  // 0 .. 4.5 minutes
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ran = true;
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, {unt});
        ASSERT_EQ(s->object_count, 3);
        const char* order[] = {".3", ".1", ".4"};
        const float widths[] = {18.0f, 4.5f, 4.5f};
        const int32_t first_value[] = {300, 100, 400};
        for (int k = 0; k < 3; ++k) {
            ViewerObject* o = s->objects[k].get();
            SCOPED_TRACE(k);
            EXPECT_EQ(o->kind, kKindChromatogram);
            ASSERT_EQ(o->data_set_count, 1);
            EXPECT_EQ(std::string(data_set_name(o, 0)), unt + order[k]);
            EXPECT_FLOAT_EQ(object_data_header(o, 0)->width[0], widths[k]);
            EXPECT_EQ(object_1d_data(o, 0)->loaded, 1);
            const std::vector<int32_t> p = points_of(o, 0);
            ASSERT_EQ(p.size(), 10u);
            EXPECT_EQ(p[0], first_value[k]);
            EXPECT_EQ(p[9], first_value[k] + 9);
            EXPECT_EQ(o->draw_handler, &draw_traces);
            EXPECT_EQ(o->plot_handler, &plot_object_1d);
            EXPECT_EQ(o->summary_handler, &time_axis_info);
        }
        ASSERT_GE(s->recent_count, 1);
        EXPECT_STREQ(s->recent_files[s->recent_count - 1], unt.c_str());
    });
    EXPECT_TRUE(ran);
}

// A diode-array file becomes a 2D UV object; "dad column" then shows column
// 600 of it, but only while a hyphenated run names the UV data, and never
// as a recent file.
TEST_F(LoaderUvTest, DiodeArrayFileAndDadColumn) {
    const std::string u2 = dir_.write("lc.u2", u2_file());
    // Column 600 is spectrum 601 of the file, scaled as the reader scales
    // the whole matrix (largest value 1,000,000).
    const double divisor = static_cast<double>(u2_value(kSpectra - 1, kWavelengths - 1)) / 1000000.0;
    std::vector<int32_t> column;
    for (int j = 0; j < kWavelengths; ++j)
        column.push_back(static_cast<int32_t>(std::trunc(u2_value(601, j) / divisor)));
    auto expect_dad_column = [&](ViewerState* s, ViewerObject* o) {
        EXPECT_EQ(o->kind, kKindUv1D);
        EXPECT_EQ(o->display_switch, 1);
        const SpectrumHeader* h = object_data_header(o, 0);
        EXPECT_EQ(h->DataTypeCode, 2);
        EXPECT_EQ(h->dim_code, 1);
        EXPECT_EQ(h->SI[0], kWavelengths);
        EXPECT_EQ(h->SI[1], kWavelengths);
        EXPECT_EQ(h->SI[2], kSpectra - 2);
        EXPECT_FLOAT_EQ(h->width[1], h->width[0]);
        EXPECT_FLOAT_EQ(h->width[2], 601.0f / 2.0f / 60.0f);  // the time axis moved up
        EXPECT_EQ(points_of(o, 0), column);
        const TraceView* t = object_1d_data(o, 0);
        EXPECT_EQ(t->loaded, 1);
        EXPECT_EQ(t->mode, 1);
        EXPECT_EQ(t->first, 1);
        EXPECT_EQ(t->last, kWavelengths);
        EXPECT_EQ(t->colour, s->colour_table[0]);
        EXPECT_EQ(o->draw_handler, &draw_traces);
        EXPECT_EQ(o->summary_handler, &uv_info);
    };
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ran = true;
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        HyphenationRun run;
        str_copy_n(run.diode_array_file, u2.c_str(), sizeof run.diode_array_file);

        // No run: skipped.
        load(w, {"dad column"});
        EXPECT_EQ(s->object_count, 0);
        // A run but no 2D UV object: the run's UV file itself is read.
        s->hyphenation = &run;
        load(w, {"dad column"});
        s->hyphenation = nullptr;
        ASSERT_EQ(s->object_count, 1);
        expect_dad_column(s, s->objects[0].get());
        EXPECT_EQ(s->recent_count, 0);  // never recorded

        load(w, {u2});
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* uv = s->objects[1].get();
        EXPECT_EQ(uv->kind, kKindUv2D);
        EXPECT_EQ(uv->display_switch, 2);
        const SpectrumHeader* h2 = object_data_header(uv, 0);
        EXPECT_EQ(std::string(h2->path), u2 + ".conf");
        EXPECT_EQ(h2->dim_code, 2);
        EXPECT_EQ(h2->SI[0], kWavelengths);
        EXPECT_EQ(h2->SI[1], kSpectra - 2);
        EXPECT_EQ(*object_data_field(uv, 0), 0);  // its file is opened for each read
        EXPECT_EQ(uv->draw_handler, &draw_contours);
        EXPECT_EQ(uv->plot_handler, &plot_object_2d);
        EXPECT_EQ(uv->summary_handler, &uv_info);
        ASSERT_EQ(s->recent_count, 1);
        EXPECT_STREQ(s->recent_files[0], u2.c_str());

        // With the 2D UV object the column comes from its data file.
        s->hyphenation = &run;
        load(w, {"dad column"});
        s->hyphenation = nullptr;
        ASSERT_EQ(s->object_count, 3);
        ViewerObject* o = s->objects[2].get();
        expect_dad_column(s, o);
        EXPECT_EQ(*object_data_field(o, 0), *object_data_field(uv, 0));
        EXPECT_EQ(s->recent_count, 1);
    });
    EXPECT_TRUE(ran);
}

// A histogram data set is drawn as bar outlines of its own points, takes
// the viewer's threshold lines and is never recorded as loaded.
TEST_F(LoaderUvTest, HistogramLoadsAsBarOutlines) {
    const std::string path = dir_.file("totals.histogram");
    const std::vector<int32_t> counts = {0, 3, 7, 12, 9, 4, 1, 0};
    SpectrumHeader fb{};
    fb_init_1d(&fb, path.c_str(), kDataIndexAxis, static_cast<int>(counts.size()), 0.0f, 8.0f);
    const std::int64_t bytes = static_cast<std::int64_t>(counts.size() * 4);
    ASSERT_EQ(io_write_data_file(&fb, path.c_str(), std::span<const int32_t>(counts), bytes, 1), bytes);
    ASSERT_EQ(fb_write(&fb), 0);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ran = true;
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        set_histogram_display_settings(s, HistogramDisplaySettings{2, {3.0, 5.5}});
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        EXPECT_EQ(o->kind, kKindHistogram);
        EXPECT_EQ(o->display_switch, 1);
        const TraceView* t = object_1d_data(o, 0);
        EXPECT_EQ(t->mode, 2);
        EXPECT_EQ(t->loaded, 1);
        EXPECT_EQ(points_of(o, 0), counts);
        EXPECT_EQ(t->first, 1);
        EXPECT_EQ(t->last, 8);
        EXPECT_EQ(t->colour, s->colour_table[0]);
        EXPECT_EQ(o->histogram_marker_count, 2);
        EXPECT_FLOAT_EQ(o->histogram_markers[0], 3.0f);
        EXPECT_FLOAT_EQ(o->histogram_markers[1], 5.5f);
        EXPECT_EQ(o->draw_handler, &draw_traces);
        EXPECT_EQ(o->plot_handler, &plot_object_1d);
        EXPECT_EQ(o->summary_handler, &spectra_axis_info);
        EXPECT_EQ(s->recent_count, 0);
    });
    EXPECT_TRUE(ran);
}
