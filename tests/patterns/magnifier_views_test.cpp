// What the magnifier shows beside its contours: the window put back from
// the backing store, the mark of a deleted peak near the window's edges, the
// read-out of data set 0 in the status box, patterns over a 1D strip, and the
// magnifier of a 3D plane with its peaks going back to the 3D list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "forms/forms_fixture.h"
#include "patterns/mlist_lib.h"
#include "patterns/pattern.h"
#include "patterns/trace_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

class MagnifierViewTest : public mouse_test::MouseWindowTest {
protected:
    static constexpr GrRect kObjectRect{100, 100, 640, 400};

    void SetUp() override {
        MouseWindowTest::SetUp();
        rec_->button_callback = nullptr;
    }
    void TearDown() override {
        (void)gr_text_log_take();
        MouseWindowTest::TearDown();
    }
    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    // A flat 2D data set i of 64 x 64 points over 8 ppm in memory (1000
    // everywhere: no contour lines), in the foreground colour.
    void flat_plane(ViewerObject* o, int i, float ppm = 8.0f) {
        levels_2d(o, i, 64, 64, 500);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        for (int a = 0; a < 2; ++a) {
            d->header.SF[a] = 400.0f;
            d->header.width[a] = ppm;
            d->header.step[a] = ppm / 64.0f;
            d->header.low_edge[a] = 0.0f;
        }
        d->matrix.assign(64 * 64, 1000);
        for (std::int32_t& c : d->colours.words) c = gr_foreground_colour();
    }
    static std::vector<UserPeak> one_peak(float w1, float w2) {
        std::vector<UserPeak> list(2, UserPeak{});
        list[0].number = 1;
        list[1].number = 1;
        list[1].w1 = w1;
        list[1].w2 = w2;
        return list;
    }
    // The window pixel (y up) of a peak at (w1, w2) points.
    static std::pair<int, int> peak_pixel(const Region& region, const GrRect& rect, float w1, float w2) {
        PeakPixelList pixels;
        user_peaks_to_pixels(region, rect, one_peak(w1, w2), &pixels);
        return {pixels.second(1), pixels.first(1)};
    }
    // The pixel at (x, y) as the drawing layer counts y.
    std::uint32_t pixel(int x, int y) { return shot().get(x, height_ - y); }
    // Pixels of colour index c in a rectangle (y up, as a fill covers it).
    int pixels_of(const GrRect& r, int c) {
        const plat::Surface s = shot();
        const std::uint32_t rgb = gr_palette_rgb(c);
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += s.get(x, height_ - 1 - y) == rgb ? 1 : 0;
        return n;
    }
    // Pixels of a rectangle (y up) that are not the background.
    int marked(const GrRect& r) {
        const plat::Surface s = shot();
        const std::uint32_t blank = s.get(1, 1);
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += s.get(x, height_ - 1 - y) != blank ? 1 : 0;
        return n;
    }
};

// Ctrl+K puts the whole window back from its backing store.
TEST_F(MagnifierViewTest, ControlKRestoresTheBackingStore) {
    const GrRect spot{20, 20, 30, 30};  // outside the object
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        ViewerObject* o = add(kKind2D, 1, kObjectRect);
        flat_plane(o, 0);
        // The backing store holds the spot in green; the window shows it in red.
        const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
        gr_draw_to_pixmap(0);
        gr_pixmap_clear(nullptr, 0);
        gr_set_colour(g_named_colours.green);
        gr_fill_rect(spot.x, spot.y, spot.x + spot.w, spot.y + spot.h);
        gr_draw_to_window();
        gr_set_colour(g_named_colours.red);
        gr_fill_rect(spot.x, spot.y, spot.x + spot.w, spot.y + spot.h);
        gr_flush();
        move(420, 300);
        if (restore) key_at(421, 300, 11);
        std::uint32_t seen = 0;
        queue([&](const plat::ScriptContext&) { seen = pixel(spot.x + 10, spot.y + 10); });
        key_at(422, 300, 'e');
        const GrRect box{500, 150, 200, 200};
        magnify_object_2d(o, &box, nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_EQ(seen, gr_palette_rgb(restore ? g_named_colours.green : g_named_colours.red));
        gr_backing_store_free();
        gr_skip_next_paint_set(0);
    }
}

// A deleted peak in the middle of the box is a filled 16 x 16 square, drawn
// only when it lies at least 9 pixels from the window's left and bottom
// edges and more than 8 from its right edge; restored, a circle again.
TEST_F(MagnifierViewTest, DeletedPeakSquareAwayFromTheEdges) {
    struct Case {
        const char* where;
        int box_x, box_y;  // the box centre (the peak) lies 100 pixels on
        bool square;
    };
    const std::vector<Case> cases = {
        {"inside", 500, 150, true},      {"8 from the left", 8, 150, false},
        {"9 from the left", 9, 150, true}, {"8 from the bottom", 500, 8, false},
        {"9 from the bottom", 500, 9, true}, {"8 from the right", 632, 150, false},
        {"9 from the right", 631, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ViewerObject* o = add(kKind2D, 1, kObjectRect);
        flat_plane(o, 0);
        std::vector<UserPeak> peaks = one_peak(33.0f, 33.0f);
        const auto [px, py] = peak_pixel(*object_data_region(o, 0), kObjectRect, 33.0f, 33.0f);
        const GrRect box{c.box_x, c.box_y, 200, 200};
        const GrRect mark{box.x + 100 - 8, box.y + 100 - 8, 16, 16};
        int before = -1, after = -1, restored = -1;
        move(px, py);
        queue([&](const plat::ScriptContext&) { before = pixels_of(mark, gr_highlight_colour()); });
        key_at(px, py, 'd');
        queue([&](const plat::ScriptContext&) { after = pixels_of(mark, gr_highlight_colour()); });
        key_at(px, py, 'd');
        queue([&](const plat::ScriptContext&) { restored = pixels_of(mark, gr_highlight_colour()); });
        key_at(px, py, 'd');
        key_at(px, py, 'e');
        magnify_object_2d(o, &box, peaks.data());
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_EQ(peaks[1].number, -1);
        EXPECT_GT(before, 0);  // the circle
        EXPECT_LT(before, 100);
        if (c.square) EXPECT_EQ(after, 256);
        else EXPECT_EQ(after, 0);
        EXPECT_EQ(restored, before);  // "d" again: the circle is back
    }
}

// The status box shows the read-out of data set 0 (not that of an overlaid
// data set of other ppm), cut to the box's 40 characters; the status line
// is put back at the end.
TEST_F(MagnifierViewTest, StatusBoxShowsDataSetZero) {
    ViewerObject* o = add(kKind2D, 2, kObjectRect);
    flat_plane(o, 0, 8.0f);
    flat_plane(o, 1, 4.0f);
    // Axes far from 0 give a read-out longer than the box.
    for (int a = 0; a < 2; ++a) object_data_header(o, 0)->low_edge[a] = -1.0e9f;
    GrRect status{};
    window_status_line_rect(&kObjectRect, &status, 40 * g_draw_geometry.char_width);
    gr_set_colour(g_named_colours.green);
    gr_fill_rect(status.x, status.y, status.x + status.w + 1, status.y + status.h + 1);
    gr_flush();
    key_at(420, 300, 'e');
    gr_text_log_start();
    const GrRect box{500, 150, 200, 200};
    magnify_object_2d(o, &box, nullptr);
    const std::vector<GrTextRecord> log = gr_text_log_take();
    EXPECT_EQ(plat::script_steps_left(), 0u);
    // Its background is back afterwards.
    const GrRect inside{status.x + 1, status.y + 1, status.w - 1, status.h - 1};
    EXPECT_EQ(pixels_of(inside, g_named_colours.green), inside.w * inside.h);
    const auto readout = [&](int i) {
        float yo = 0, xo = 0, ys = 0, xs = 0;
        display_axis_transform(object_data_header(o, i), object_data_region(o, i), &kObjectRect, &yo, &xo, &ys, &xs);
        char text[160];
        cursor_text_full(object_data_header(o, i), text, sizeof text, xo - 320 * xs, yo - 200 * ys, nullptr);
        return std::string(text);
    };
    const std::string zero = readout(0);
    ASSERT_NE(zero, readout(1));
    ASSERT_GT(zero.size(), 40u);
    std::vector<std::string> in_box;
    for (const GrTextRecord& r : log)
        if (r.x == status.x + g_draw_geometry.text_x_inset && r.y == status.y + g_draw_geometry.text_baseline_inset)
            in_box.push_back(r.text);
    ASSERT_EQ(in_box.size(), 1u);
    EXPECT_EQ(in_box[0], zero.substr(0, 40));
}

// The patterns of a 1D object are drawn over the strip.
TEST_F(MagnifierViewTest, PatternsOverTheStrip) {
    const GrRect box{400, 150, 200, 150};
    std::vector<int> counts;
    PatternPtr pattern(pattern_new(nullptr));
    ASSERT_NE(pattern, nullptr);
    for (const bool with_pattern : {false, true}) {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, 1000, 1, 1000);
        std::fill(object_data_points(o, 0), object_data_points(o, 0) + 1000, 0);
        if (with_pattern) {
            // A bar of 0.04 ppm around the value under x 400.
            float yo = 0, xo = 0, ys = 0, xs = 0;
            display_axis_transform(object_data_header(o, 0), object_data_region(o, 0), &o->rect, &yo, &xo, &ys, &xs);
            const float v = xo - 300 * xs;
            pattern->dim = 1;
            const float item[2] = {v + 0.02f, v - 0.02f};
            ASSERT_NE(pattern_add_item(pattern.get(), item, "p"), nullptr);
            o->patterns.push_back(pattern.get());
        }
        key_at(400, 300, 'e');
        magnify_object_1d(o, &box, nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        // The bar band: two to three text rows above the box's bottom.
        const int h = g_draw_geometry.char_height;
        counts.push_back(marked(GrRect{box.x + 40, box.y + 2 * h, box.w - 80, h / 3 + 1}));
        o->patterns.clear();
    }
    EXPECT_GT(counts[1], counts[0] + 50);
}

// Data sets past the 30th are not magnified: the 31st, whose data file is
// missing, is never opened.
TEST_F(MagnifierViewTest, DataSetsPastThirtyAreNotRead) {
    ViewerObject* o = add(kKind2D, 31, kObjectRect);
    for (int i = 0; i < 31; ++i) flat_plane(o, i);
    auto* last = dynamic_cast<DataSet2D*>(o->data_sets[30].record.get());
    last->matrix.clear();
    std::snprintf(last->header.path, sizeof last->header.path, "%s", dir_.file("missing/2rr").c_str());
    key_at(420, 300, 'e');
    const GrRect box{500, 150, 200, 200};
    magnify_object_2d(o, &box, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(shown().empty());
}

// "g" in 2D asks with its own prompt and title.
TEST_F(MagnifierViewTest, PeakNamePromptOf2D) {
    ViewerObject* o = add(kKind2D, 1, kObjectRect);
    flat_plane(o, 0);
    std::vector<UserPeak> peaks = one_peak(33.0f, 33.0f);
    const auto [px, py] = peak_pixel(*object_data_region(o, 0), kObjectRect, 33.0f, 33.0f);
    std::string title, label;
    key_at(px, py, 'g');
    plat::script_push({forms_test::check([&](DialogRecord* d) {
                           title = forms_test::title(d);
                           label = d->field_table[0].label ? d->field_table[0].label : "";
                       }),
                       plat::step_click("Cancel")});
    key_at(px, py, 'e');
    const GrRect box{500, 150, 200, 200};
    magnify_object_2d(o, &box, peaks.data());
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(title, "Give peak name");
    EXPECT_EQ(label, "Enter peak name :  ");
}

// The symmetric-box keys are offered for one data set read from its file
// only.
TEST_F(MagnifierViewTest, SymmetryHelpForOneDataSetFromFile) {
    const std::string root = dir_.file("mv2d");
    ::mkdir(root.c_str(), 0755);
    vexa_test::DataSetDir d(root);
    d.params_2d(64, 64, 64, 64);
    vexa_test::write_bytes(d.file("2rr"),
                           vexa_test::tiled_bytes(std::vector<std::int32_t>(64 * 64, 1000), 64, 64, 64, 64, 0));
    SpectrumHeader header{};
    ASSERT_EQ(fb_read(&header, d.file("2rr").c_str()), 0);
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        std::vector<MagnifyDataSet> sets(static_cast<std::size_t>(n));
        for (MagnifyDataSet& s : sets) {
            s.header = &header;
            s.region = Region{1, 64, 1, 64};
            s.rect = kObjectRect;
            s.levels.words[0] = 17;
            s.levels.words[1] = 500;
        }
        std::string help;
        move(420, 300);
        queue([&help](const plat::ScriptContext&) {
            for (plat::Window w : plat::toplevel_windows())
                if (plat::window_class_name(w) == "ShortHelpWindow")
                    help = plat::window_text(plat::window_children(w).at(0));
        });
        key_at(421, 300, 'e');
        MagnifyOptions options;
        options.height = options.width = 1.0f;
        magnify_contours_2d(kObjectRect, GrRect{500, 150, 200, 200}, sets, options);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_EQ(help.find("s : sym. area") != std::string::npos, n == 1) << help;
        EXPECT_EQ(help.find("o : overlay") != std::string::npos, n == 1) << help;
    }
}

// --- the plane of a 3D object -------------------------------------------------------------

class MagnifierPlaneTest : public MagnifierViewTest {
protected:
    // A 3D object whose current w1w2 plane 10 is 64 x 64 points over 8 ppm
    // of flat values, shown in kObjectRect.
    DataSet3D* plane_object() {
        ViewerObject* o = add(kKind3D, 1, kObjectRect);
        object_ = o;
        auto* c = dynamic_cast<DataSet3D*>(o->data_sets[0].record.get());
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return nullptr;
        SpectrumHeader& h = c->plane_headers[0];
        h.DataTypeCode = 64;
        h.dim_code = 2;
        for (int a = 0; a < 2; ++a) {
            h.SI[a] = 64;
            h.SF[a] = 400.0f;
            h.width[a] = 8.0f;
            h.step[a] = 8.0f / 64.0f;
        }
        c->plane_regions[0] = Region{1, 64, 1, 64};
        c->current_plane = 0;
        c->plane_index[0] = 10;
        c->planes[0].assign(64 * 64, 1000);
        c->levels.words[0] = 17;
        c->levels.words[1] = 500;
        for (std::int32_t& w : c->colours.words) w = gr_foreground_colour();
        return c;
    }
    static PeakRecord cube_peak(float w1, float w2, float w3, const char* name) {
        PeakRecord p{};
        p.w1 = w1;
        p.w2 = w2;
        p.w3 = w3;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        return p;
    }
    std::pair<int, int> at(float w1, float w2) { return peak_pixel(Region{1, 64, 1, 64}, kObjectRect, w1, w2); }
    ViewerObject* object_ = nullptr;
};

// Peaks whose truncated positions lie in the shown plane region (the first
// 511 in list order) are renamed and deleted in the magnifier, and the 3D
// list takes the changes.
TEST_F(MagnifierPlaneTest, PeaksGoBackToTheCubeList) {
    DataSet3D* c = plane_object();
    ASSERT_NE(c, nullptr);
    std::vector<PeakRecord>& list = c->peaks.peaks;
    list.push_back(cube_peak(20, 20, 10, "a"));       // renamed
    list.push_back(cube_peak(40, 40, 10.7f, "b"));    // on the plane once truncated: deleted
    list.push_back(cube_peak(30, 50, 9.7f, "below"));  // truncates to plane 9
    list.push_back(cube_peak(70, 20, 10, "outside"));  // past the shown rows
    for (int k = 0; k < 508; ++k) list.push_back(cube_peak(5, 5, 10, "filler"));
    list.push_back(cube_peak(50, 20, 10, "511th"));  // deleted
    list.push_back(cube_peak(20, 50, 10, "512th"));  // not taken
    ASSERT_EQ(list.size(), 514u);

    const auto [ax, ay] = at(20, 20);
    key_at(ax, ay, 'g');
    std::vector<plat::ScriptStep> steps = forms_test::retype(2, "NEW");
    steps.push_back(plat::step_click("OK"));
    plat::script_push(std::move(steps));
    for (const auto& [w1, w2] : {std::pair{40.0f, 40.0f}, {30.0f, 50.0f}, {50.0f, 20.0f}, {20.0f, 50.0f}}) {
        const auto [x, y] = at(w1, w2);
        key_at(x, y, 'd');
    }
    key_at(ax + 1, ay, 'e');
    const GrRect box{500, 150, 200, 200};
    magnify_plane_3d(object_, &box);
    EXPECT_EQ(plat::script_steps_left(), 0u);

    std::vector<std::string> names;
    for (const PeakRecord& p : list)
        if (std::strcmp(p.name, "filler") != 0) names.emplace_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"NEW", "below", "outside", "512th"}));
    EXPECT_EQ(list.size(), 512u);
    EXPECT_EQ(object_->data_sets[0].peaks_changed, 1);
}

// The plane is magnified in the box shrunk by 2 pixels on every side.
TEST_F(MagnifierPlaneTest, BoxShrunkByTwoPixels) {
    ASSERT_NE(plane_object(), nullptr);
    const GrRect box{500, 150, 200, 200};
    gr_set_colour(g_named_colours.green);
    gr_fill_rect(box.x, box.y, box.x + box.w + 1, box.y + box.h + 1);
    gr_flush();
    key_at(420, 300, 'e');
    magnify_plane_3d(object_, &box);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    const std::uint32_t green = gr_palette_rgb(g_named_colours.green);
    const std::uint32_t frame = gr_palette_rgb(gr_foreground_colour());
    const int mid = box.y + 60;  // away from the crosses and texts
    for (const int x : {box.x, box.x + 1, box.x + box.w - 1, box.x + box.w})
        EXPECT_EQ(pixel(x, mid), green) << x;
    EXPECT_EQ(pixel(box.x + 2, mid), frame);
    EXPECT_EQ(pixel(box.x + box.w - 2, mid), frame);
    const int centre = box.x + box.w / 2;
    EXPECT_EQ(pixel(centre, box.y + 1), green);
    EXPECT_EQ(pixel(centre, box.y + 2), frame);
    EXPECT_EQ(pixel(centre, box.y + box.h - 2), frame);
    EXPECT_EQ(pixel(centre, box.y + box.h - 1), green);
    EXPECT_EQ(pixel(centre, box.y + box.h), green);
}

}  // namespace
