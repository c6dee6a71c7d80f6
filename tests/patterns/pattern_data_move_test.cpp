// Data movement of the box editor and the special preparation tool: boxes
// moved with their points, the bars of 1D boxes, the saved copy and the
// store under a new processing number.
#include "patterns/pattern_data_move.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/pattern.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using form_layout::ok;
using form_layout::toggle;
using mouse_test::MouseWindowTest;

class DataMoveTest : public MouseWindowTest {
protected:
    // A 1D object of 1000 points (10 - 0.01 x point ppm); point k holds
    // k + 1.
    ViewerObject* object_1d(int n = 1) {
        ViewerObject* o = add(kKind1D, n, GrRect{100, 100, 400, 200});
        for (int i = 0; i < n; ++i) {
            trace_1d(o, i, 1000, 1, 401);
            auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
            for (int k = 0; k < 1000; ++k) d->points[static_cast<std::size_t>(k)] = k + 1;
        }
        return o;
    }
    static std::vector<int32_t>& points(ViewerObject* o, int i = 0) {
        return dynamic_cast<DataSet1D*>(o->data_sets[i].record.get())->points;
    }
    // A pattern whose box 1 covers points 100..119 (box 0 lies elsewhere).
    static PatternPtr two_boxes() {
        PatternPtr p(pattern_new(nullptr));
        const float far[4] = {2.0f, 1.5f, 2.0f, 1.5f};
        const float box[4] = {9.0f, 8.8f, 9.0f, 8.8f};
        pattern_add_item(p.get(), far, "");
        pattern_add_item(p.get(), box, "");
        return p;
    }
};

TEST_F(DataMoveTest, BoxMovesWithItsPointsAndBack) {
    ViewerObject* o = object_1d();
    const std::vector<int32_t> original = points(o);
    std::vector<int32_t> buffer(2000, 0);
    std::copy(original.begin(), original.end(), buffer.begin());
    PatternPtr p = two_boxes();
    std::vector<MovePointRect> drawn(2);
    drawn[1].first_col = 100;
    drawn[1].last_col = 120;

    // Ten points to the right.
    EXPECT_EQ(editor_shift_with_data(o, p.get(), 8.9f, 0.0f, -0.1f, buffer, 0, drawn, -1), 1);
    const std::vector<int32_t>& now = points(o);
    for (int k = 110; k < 130; ++k) EXPECT_EQ(now[k], original[k - 10]) << k;
    for (int k = 100; k < 110; ++k) EXPECT_EQ(now[k], 0) << k;
    for (int k = 0; k < 1000; ++k) EXPECT_EQ(buffer[1000 + k], k >= 120 && k < 130 ? 1 : 0) << k;
    EXPECT_NEAR(p->items[1].w2_high, 8.9f, 1e-5f);

    // Back again, drawn at the new place: every point is as before.
    drawn[1].first_col = 110;
    drawn[1].last_col = 130;
    EXPECT_EQ(editor_shift_with_data(o, p.get(), 8.8f, 0.0f, 0.1f, buffer, 0, drawn, 1), 1);
    EXPECT_EQ(points(o), original);

    // Past the end, a box not under the cursor, the wrong required box.
    const std::vector<int32_t> before = points(o);
    EXPECT_EQ(editor_shift_with_data(o, p.get(), 8.9f, 0.0f, -8.85f, buffer, 0, drawn, -1), 0);
    EXPECT_EQ(editor_shift_with_data(o, p.get(), 8.9f, 0.0f, 9.5f, buffer, 0, drawn, -1), 0);
    EXPECT_EQ(editor_shift_with_data(o, p.get(), 5.0f, 0.0f, 0.1f, buffer, 0, drawn, -1), -1);
    EXPECT_EQ(editor_shift_with_data(o, p.get(), 8.9f, 0.0f, 0.1f, buffer, 0, drawn, 0), -1);
    EXPECT_EQ(points(o), before);
    EXPECT_NEAR(p->items[1].w2_high, 9.0f, 1e-5f);
    EXPECT_NEAR(p->items[1].w2_low, 8.8f, 1e-5f);
}

TEST_F(DataMoveTest, OneDimensionalBarsAreStaggered) {
    ViewerObject* o = object_1d();
    PatternPtr p(pattern_new(nullptr));
    for (int k = 0; k < 6; ++k) {
        const float box[4] = {9.0f, 8.0f, 9.0f, 8.0f};
        pattern_add_item(p.get(), box, "");
    }
    p->items[5].hidden = 1;
    const GrRect rect{100, 100, 400, 200};
    const Region region{1, 1, 1, 401};
    const int h = g_draw_geometry.char_height;
    for (int k = 0; k < 5; ++k) {
        GrRect r{};
        ASSERT_TRUE(pattern_item_screen_rect(object_data_header(o, 0), &region, &rect, p.get(), k, &r));
        EXPECT_EQ(r.y, rect.y + 2 * h + (k % 4) * std::max(2, h / 12) - 10) << k;
        EXPECT_EQ(r.h, 10);
        EXPECT_NEAR(r.x, 199, 1);  // 9.0 ppm is point 100, 99 points right of the first
        EXPECT_NEAR(r.w, 100, 1);
    }
    GrRect r{};
    EXPECT_FALSE(pattern_item_screen_rect(object_data_header(o, 0), &region, &rect, p.get(), 5, &r));
}

// The saved copy is taken once; the marks are cleared every run.
TEST_F(DataMoveTest, EditingRunsKeepTheFirstCopy) {
    ViewerObject* o = object_1d();
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
    for (int run = 0; run < 2; ++run) {
        press(200, 200, plat::kButtonRight);
        release(200, 200, plat::kButtonRight);
        PatternPtr p(preparation_edit_data_set(rec_, o, 0));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(o->patterns.size(), 1u);
        EXPECT_EQ(o->patterns[0], p.get());
        std::erase(o->patterns, p.get());
        ASSERT_EQ(d->moved_points.size(), 2000u);
        EXPECT_EQ(d->moved_points[5], 6);  // the points of the first run
        for (std::size_t k = 1000; k < 2000; ++k) ASSERT_EQ(d->moved_points[k], 0) << k;
        d->points[5] = 77;
        d->moved_points[1500] = 1;
    }
}

// In the editor a box is drawn, then dragged sideways by its bar: its
// points go along and the place it left is empty.
TEST_F(DataMoveTest, EditorDragsABoxWithItsData) {
    ViewerObject* o = object_1d();
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
    const std::vector<int32_t> original = points(o);
    // Pixel x of point p is p + 99; the band's corner lies two pixels below
    // and left of the press.
    press(199 + 2, 202);
    move(219, 250);
    release(219, 250);
    const int bar_y = 100 + 2 * g_draw_geometry.char_height - 5;
    move(209, bar_y);
    press(209, bar_y);
    move(218, bar_y);
    release(218, bar_y);
    press(300, 250, plat::kButtonRight);
    release(300, 250, plat::kButtonRight);
    PatternPtr p(preparation_edit_data_set(rec_, o, 0));
    EXPECT_EQ(plat::script_steps_left(), 0u);
    std::erase(o->patterns, p.get());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count, 1);
    const int first = static_cast<int>((10.0f - p->items[0].w2_high) / 0.01f + 0.5f);
    ASSERT_GT(first, 100);
    ASSERT_LT(first, 120);
    const std::vector<int32_t>& now = points(o);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(now[first + k], original[100 + k]) << k;
    for (int k = 100; k < first; ++k) EXPECT_EQ(now[k], 0) << k;
    EXPECT_EQ(now[99], original[99]);
    EXPECT_EQ(now[first + 20], original[first + 20]);
}

class PreparationToolTest : public DataMoveTest {
protected:
    // The data folder <name>/exp/1/pdata/1 of data set i with its "procs"
    // and an all-zero data file "1r"; the pdata folder.
    std::string make_data_set(ViewerObject* o, int i, const std::string& name, int byte_order = 0) {
        const std::string root = dir_.path() + "/" + name;
        std::filesystem::create_directories(root);
        const vexa_test::DataSetDir set(root);
        set.params("procs", vexa_test::axis_params(1000, 0, byte_order));
        const std::string data = set.file("1r");
        vexa_test::write_bytes(data, std::string(4000, '\0'));
        SpectrumHeader* h = object_data_header(o, i);
        str_copy_n(h->path, data.c_str(), sizeof h->path);
        h->path_length = static_cast<int32_t>(data.size());
        h->BYTORDP = static_cast<uint32_t>(byte_order);
        return set.exp + "/pdata";
    }
};

TEST_F(PreparationToolTest, StoresEveryDataSetUnderTheNewProcno) {
    ViewerObject* o = object_1d(2);
    // Data set 1 is stored in the other byte order than this host's.
    const int host = std::endian::native == std::endian::little ? 0 : 1;
    const std::string pdata_a = make_data_set(o, 0, "a", host);
    const std::string pdata_b = make_data_set(o, 1, "b", 1 - host);
    points(o, 1)[3] = 0x01020304;
    plat::script_push({ok(), plat::step_answer(plat::BoxResult::Yes)});
    pattern_preparation_tool(rec_);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Store all spectra into selected procno ?");
    for (const std::string& pdata : {pdata_a, pdata_b}) {
        EXPECT_TRUE(std::filesystem::exists(pdata + "/5/procs")) << pdata;
        EXPECT_EQ(std::filesystem::file_size(pdata + "/5/1r"), 4000u) << pdata;
        EXPECT_EQ(vexa_test::read_file(pdata + "/1/1r"), std::string(4000, '\0')) << "source unchanged";
    }
    for (int i = 0; i < 2; ++i) {
        SpectrumHeader h = *object_data_header(o, i);
        const std::string stored = (i == 0 ? pdata_a : pdata_b) + "/5/1r";
        std::vector<int32_t> back(1000, 0);
        ASSERT_EQ(io_read_data_file(&h, stored.c_str(), std::span<int32_t>(back), 4000, 0), 4000);
        EXPECT_EQ(back, points(o, i)) << i;
    }
    // Data set 1's file holds big- or little-endian words as its BYTORDP says.
    const std::string raw = vexa_test::read_file(pdata_b + "/5/1r");
    const bool big = object_data_header(o, 1)->BYTORDP == 1;
    EXPECT_EQ(static_cast<unsigned char>(raw[12]), big ? 0x01 : 0x04);
}

// A failing step names its path; storing that data set stops and the next
// one is stored.
TEST_F(PreparationToolTest, AFailedStoreGoesOnWithTheNextDataSet) {
    ViewerObject* o = object_1d(2);
    const std::string pdata_a = make_data_set(o, 0, "a");
    const std::string pdata_b = make_data_set(o, 1, "b");
    vexa_test::write_bytes(pdata_a + "/5", "not a folder");
    plat::script_push({ok(), plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok)});
    pattern_preparation_tool(rec_);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, "can not create folder\n" + pdata_a + "/5");
    EXPECT_EQ(std::filesystem::file_size(pdata_b + "/5/1r"), 4000u);
}

TEST_F(PreparationToolTest, TwoChosenDataSetsAreAnnouncedAndCompressedOnesNotStored) {
    ViewerObject* o = object_1d(2);
    make_data_set(o, 0, "a");
    make_data_set(o, 1, "b");
    object_data_header(o, 1)->file_flags |= kFbFileCompressedOnly;
    std::vector<std::size_t> shown_patterns;
    const auto end_editor = [&] {
        queue([&](const plat::ScriptContext&) { shown_patterns.push_back(o->patterns.size()); });
        press(200, 200, plat::kButtonRight);
        release(200, 200, plat::kButtonRight);
    };
    plat::script_push({toggle(1), toggle(2), ok(), plat::step_answer(plat::BoxResult::Ok)});
    end_editor();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    end_editor();
    pattern_preparation_tool(rec_);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, std::string("Special preparation tool will act on\n \n") + object_data_header(o, 0)->path);
    EXPECT_EQ(shown_patterns, (std::vector<std::size_t>{1u, 1u}));
    EXPECT_TRUE(o->patterns.empty());
}

}  // namespace
