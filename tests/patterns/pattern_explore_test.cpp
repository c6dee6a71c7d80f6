// The pattern explorer driven by scripted pointer and key events: the
// percentages, boxes moved and scaled with the labels following, the
// change test, the popup and the menu command with its result file.
#include "patterns/pattern_explore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_geometry.h"
#include "patterns/pattern_regions_fixture.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"

namespace {

using regions_test::kA;
using regions_test::kB;

plat::ScriptStep ex_ok() { return plat::step_click("OK"); }
plat::ScriptStep ex_box_ok() { return plat::step_answer(plat::BoxResult::Ok); }

class ExploreTest : public regions_test::RegionsTest {
protected:
    // A 1D spectrum in memory with 50 in box A and 30 in box B, and the
    // pool pattern "CH" of the two boxes.
    ViewerObject* o_ = nullptr;
    Pattern* p_ = nullptr;
    void make(std::int32_t in_a = 50, std::int32_t in_b = 30) {
        o_ = spectrum(spikes(in_a, in_b), false);
        p_ = pool_pattern("CH", {{kA[0], kA[1]}, {kB[0], kB[1]}}, {"CH3", "CH2OH"});
    }
    int y_mid() const { return o_->rect.y + o_->rect.h / 2; }
    int x_of(const float box[2]) const { return x_of_ppm(o_, (box[0] + box[1]) / 2.0f); }
    int run(int reference = 0, double factor = 0.0, std::span<const double> norm = {}) {
        return pattern_explore(rec_, p_, o_, 0, reference, factor, norm);
    }
    float w2_high(int k) const { return p_->items[static_cast<std::size_t>(k)].w2_high; }
};

TEST_F(ExploreTest, PercentagesOfTheReferenceBox) {
    struct Case {
        std::int32_t in_a, in_b;
        int reference;
        double factor;
        std::vector<double> norm;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {50, 30, 0, 0.0, {}, {"100.000%", "60.000%"}},
        {50, 30, 1, 0.0, {}, {"166.667%", "100.000%"}},
        {0, 30, 0, 0.0, {}, {"0.000%", "3000.000%"}},   // reference integral 0: factor 100
        {50, 30, 0, 200.0, {}, {"25.000%", "15.000%"}},  // a given factor: 100 / 200
        {50, 30, 0, 0.0, {5.0, 2.0}, {"100.000%", "150.000%"}},
    };
    for (const Case& c : cases) {
        make(c.in_a, c.in_b);
        std::string prompt;
        queue([&prompt](const plat::ScriptContext&) { prompt = message_line_text(); });
        key(27);
        EXPECT_EQ(run(c.reference, c.factor, c.norm), 0);
        EXPECT_EQ(labels(p_), c.want) << c.in_a << " " << c.reference << " " << c.factor;
        EXPECT_NE(prompt.find(kExplorePrompt), std::string::npos) << prompt;
        EXPECT_EQ(message_line_text().find(kExplorePrompt), std::string::npos);  // restored
        EXPECT_EQ(o_->pattern_options.result_display, 0);
        EXPECT_EQ(o_->pattern_options.show_as_peak, 1);
        EXPECT_EQ(o_->pattern_options.show_area_names, 1);
        ASSERT_EQ(o_->patterns.size(), 1u);
        EXPECT_EQ(o_->patterns[0], p_);
        EXPECT_NE(p_->items[0].colour, 0);
        pattern_pool_clear();
        o_->patterns.clear();
    }
}

// A drag moves the box by the ppm of the column change only (1D); moving
// another box rewrites its own label, moving the reference every label.
TEST_F(ExploreTest, DraggedBoxesAndTheirLabels) {
    make();
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(object_data_region(o_, 0), object_data_rect(o_, 0), &fx, &fy);
    const SpectrumHeader* h = object_data_header(o_, 0);
    const float shift = static_cast<float>(pattern_ppm_of_point(h, 1, 60.0 / fx) - pattern_ppm_of_point(h, 1, 0.0));
    const int xb = x_of(kB), xa = x_of(kA), y = y_mid();
    std::vector<std::string> after_b;
    queue([this](const plat::ScriptContext&) { p_->items[0].label = "untouched"; });
    drag(xb, y, {{xb + 30, y + 20}, {xb + 60, y + 40}});
    queue([this, &after_b](const plat::ScriptContext&) {
        after_b = labels(p_);
        p_->items[1].label = "untouched";
    });
    // Box A onto the spike of 30 that B left.
    drag(xa, y, {{xa + 60, y - 30}});
    key('e');
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(after_b, (std::vector<std::string>{"untouched", "0.000%"}));
    EXPECT_NEAR(w2_high(1), kB[0] + shift, 1e-4);
    EXPECT_NEAR(p_->items[1].w2_low, kB[1] + shift, 1e-4);
    EXPECT_EQ(p_->items[1].w1_high, 0.0f);
    EXPECT_NEAR(w2_high(0), kA[0] + shift, 1e-4);
    // The reference moved: both labels anew.
    EXPECT_EQ(labels(p_), (std::vector<std::string>{"100.000%", "0.000%"}));
    EXPECT_LT(shift, -0.9f);
}

// On a 2D data set (integrated from its file) the drag moves the box along
// rows too.
TEST_F(ExploreTest, TwoDimensionalDragMovesRowsAndColumns) {
    std::vector<std::int32_t> m(64 * 64, 0);
    m[31 * 64 + 31] = 700;
    const cpress_test::DiskDataSet disk(dir_);
    const std::string path = disk.make_2d(m, 64, 64, 16, 16, 10.0, io_host_byte_order());
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 64, 64, 100);
    SpectrumHeader* h = object_data_header(o, 0);
    *h = SpectrumHeader{};
    ASSERT_EQ(fb_read(h, path.c_str()), 0);
    Pattern t{};
    str_copy_n(t.name, "box", sizeof t.name);
    t.dim = 2;
    Pattern* p = pattern_new(&t);
    // The spike's ppm on both axes, inside a box of +-0.5 ppm.
    const float w1 = static_cast<float>(pattern_ppm_of_point(h, 1, 31.0));
    const float w2 = static_cast<float>(pattern_ppm_of_point(h, 2, 31.0));
    const float box[4] = {w1 + 0.5f, w1 - 0.5f, w2 + 0.5f, w2 - 0.5f};
    pattern_add_item(p, box, "");
    ASSERT_EQ(pattern_pool_add(p), 1);

    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(object_data_region(o, 0), object_data_rect(o, 0), &fx, &fy);
    const Region* r = object_data_region(o, 0);
    const int x = o->rect.x + static_cast<int>((pattern_point_of_ppm(h, 2, w2) - r->first_col) * fx);
    const int y = o->rect.y + static_cast<int>((pattern_point_of_ppm(h, 1, w1) - r->first_row) * fy);
    std::vector<std::string> before;
    queue([p, &before](const plat::ScriptContext&) { before = labels(p); });
    drag(x, y, {{x + 40, y + 30}, {x + 80, y + 60}});
    key(27);
    EXPECT_EQ(pattern_explore(rec_, p, o, 0, 0, 0.0, {}), 0);
    EXPECT_EQ(before, std::vector<std::string>{"100.000%"});
    const double dw2 = pattern_ppm_of_point(h, 2, 80.0 / fx) - pattern_ppm_of_point(h, 2, 0.0);
    const double dw1 = pattern_ppm_of_point(h, 1, 60.0 / fy) - pattern_ppm_of_point(h, 1, 0.0);
    EXPECT_NEAR(p->items[0].w2_high, box[2] + dw2, 1e-4);
    EXPECT_NEAR(p->items[0].w2_low, box[3] + dw2, 1e-4);
    EXPECT_NEAR(p->items[0].w1_high, box[0] + dw1, 1e-4);
    EXPECT_NEAR(p->items[0].w1_low, box[1] + dw1, 1e-4);
    EXPECT_LT(dw1, -1.0);
    EXPECT_EQ(labels(p), std::vector<std::string>{"0.000%"});  // off the spike
}

TEST_F(ExploreTest, PlusAndMinusScaleTheBoxUnderThePointer) {
    make();
    const float width = kB[0] - kB[1];
    move(x_of(kB), y_mid());
    key('+');
    key('+');
    key('-');
    move(10, 10);  // outside every box: nothing
    key('+');
    key(27);
    EXPECT_EQ(run(), 0);
    EXPECT_NEAR(w2_high(1) - p_->items[1].w2_low, width * 1.1f, 1e-4);
    EXPECT_NEAR((w2_high(1) + p_->items[1].w2_low) / 2, (kB[0] + kB[1]) / 2, 1e-4);
    EXPECT_EQ(w2_high(0), kA[0]);
    EXPECT_EQ(labels(p_), (std::vector<std::string>{"100.000%", "60.000%"}));
}

TEST_F(ExploreTest, ChangesFromOutsideAndIntegrationFailuresStopIt) {
    make();
    // Another item: the count and possibly the storage change.
    queue([this](const plat::ScriptContext&) {
        const float pair[2] = {3.0f, 2.0f};
        pattern_add_item(p_, pair, "");
    });
    move(20, 20);
    plat::script_push(ex_box_ok());
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(texts(), std::vector<std::string>{kExploreChanged});

    // A new data-set path.
    p_->count = 2;
    queue([this](const plat::ScriptContext&) {
        std::snprintf(object_data_header(o_, 0)->path, 8, "/other");
    });
    move(21, 20);
    plat::script_push(ex_box_ok());
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(texts().back(), kExploreChanged);

    // A 2D data set whose file cannot be read.
    ViewerObject* two_d = add(kKind2D, 1);
    levels_2d(two_d, 0, 64, 64, 100);
    std::snprintf(object_data_header(two_d, 0)->path, 64, "%s", dir_.file("gone/2rr").c_str());
    // The reader's own two messages come first.
    plat::script_push({ex_box_ok(), ex_box_ok(), ex_box_ok()});
    EXPECT_EQ(pattern_explore(rec_, p_, two_d, 0, 0, 0.0, {}), -1);
    EXPECT_EQ(texts().back(), "unable to integrate");
    EXPECT_EQ(two_d->pattern_options.result_display, 0);
}

TEST_F(ExploreTest, PopupOfTheBoxUnderThePointer) {
    make();
    const int xb = x_of(kB), y = y_mid();
    press(xb, y, plat::kButtonRight);
    release(xb, y, plat::kButtonRight);
    // The entries are read while the popup is tracked; a harmless one is
    // chosen (escaping it would reach the explorer as ESC).
    std::vector<std::string> entries;
    plat::script_push({plat::step_run([&entries](const plat::ScriptContext&) {
                           const std::vector<plat::Menu> menus = plat::menu_tracked_menus();
                           if (menus.empty()) return;
                           for (const plat::MenuItemInfo& it : plat::menu_items(menus.front()))
                               entries.push_back(plat::menu_label_text(it.label));
                       }),
                       plat::step_menu_choose("make all areas visible   ")});
    // Outside every box: no popup (an unanswered popup would fail the test).
    press(20, 20, plat::kButtonRight);
    release(20, 20, plat::kButtonRight);
    // Hide box B, then make it larger through the popup.
    press(xb, y, plat::kButtonRight);
    release(xb, y, plat::kButtonRight);
    plat::script_push(plat::step_menu_choose("make this area invisible "));
    press(xb, y, plat::kButtonRight);
    release(xb, y, plat::kButtonRight);
    plat::script_push(plat::step_menu_choose("make this area larger    "));
    press(xb, y, plat::kButtonRight);
    release(xb, y, plat::kButtonRight);
    plat::script_push(plat::step_menu_choose("change name of this area "));
    plat::script_push({forms_test::check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Pattern item name"); }),
                       forms_test::set_text(2, "OH"), ex_ok()});
    key(27);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(entries, (std::vector<std::string>{"staggered display toggle (1D) ", "make this area larger    ",
                                                  "make this area smaller   ", "change name of this area ",
                                                  "make this area invisible ", "make all areas visible   ",
                                                  "save modified pattern    ", "print                    ",
                                                  "copy to clipboard        "}));
    EXPECT_EQ(p_->items[1].hidden, 1);
    EXPECT_EQ(p_->items[0].hidden, 0);
    EXPECT_NEAR(w2_high(1) - p_->items[1].w2_low, (kB[0] - kB[1]) * 1.1f, 1e-4);
    EXPECT_STREQ(p_->items[1].name, "OH");
}

// "save modified pattern" writes the explored pattern alone (append clear)
// and notes it in the file history.
TEST_F(ExploreTest, SavingTheExploredPattern) {
    make();
    Pattern* other = pool_pattern("other", {{2.0f, 1.0f}});
    const std::string file = dir_.file("explored.patt");
    Pattern* both[] = {other, p_};
    ASSERT_EQ(pattern_file_update(both, 2, file.c_str()), 1);
    settings_save("viewer_pat_write", "%s", file.c_str());
    settings_save("patternfileappend", "%d", 0);
    const int xb = x_of(kB), y = y_mid();
    press(xb, y, plat::kButtonRight);
    release(xb, y, plat::kButtonRight);
    plat::script_push({plat::step_menu_choose("save modified pattern    "), ex_ok()});
    key(27);
    EXPECT_EQ(run(), 0);
    Pattern* list[] = {p_};
    std::string want;
    ASSERT_EQ(pattern_write_all_text(list, 1, &want), 1);
    EXPECT_EQ(vexa_test::read_file(file), want);
    EXPECT_NE(vexa_test::read_file(file_history_path()).find(file + "\t (Pattern file (pattern explore))"),
              std::string::npos);

    // A file that cannot be made (its folder is a file): the message and no
    // history line.
    const std::string bad = file + "/inside.patt";
    settings_save("viewer_pat_write", "%s", bad.c_str());
    press(xb, y, plat::kButtonRight);
    release(xb, y, plat::kButtonRight);
    plat::script_push({plat::step_menu_choose("save modified pattern    "), ex_ok(), ex_box_ok()});
    key(27);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(texts().back(), "error updating pattern file\n" + bad);
    EXPECT_EQ(vexa_test::read_file(file), want);
    EXPECT_EQ(vexa_test::read_file(file_history_path()).find(bad), std::string::npos);
}

// An empty pool offers the ways to get patterns; "do not continue" ends.
TEST_F(ExploreTest, EmptyPoolOffersTheOptions) {
    spectrum(spikes(50, 30), false);
    plat::script_push({forms_test::check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Selection of patterns"); }),
                       form_layout::pick(0, 2), ex_ok()});
    explore_pattern_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_TRUE(texts().empty());
}

// The menu command: the reference list, the first box without a choice,
// and the result file written, appended to and the labels cleaned.
TEST_F(ExploreTest, MenuCommandWritesTheResultFile) {
    make();
    const std::string file = dir_.file("results.txt");
    settings_save("pattern_explore_result_file", "%s", file.c_str());
    settings_save("pattern_explore_result", "%d %d %d", 0, 1, 1);
    std::vector<std::string> lines;
    plat::script_push({forms_test::check_list([&lines](const plat::ScriptContext& c) {
                           EXPECT_EQ(c.title, "select a region to normalize");
                           lines = forms_test::list_lines(c);
                       }),
                       ex_ok()});
    key(27);
    plat::script_push({ex_ok(), plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }),
                       plat::step_close()});
    explore_pattern_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"region: 7.50 7.00   name: CH3", "region: 6.50 6.00   name: CH2OH"}));
    const std::string text = vexa_test::read_file(file);
    EXPECT_EQ(text.rfind("! TITLE = Pattern explore results", 0), 0u) << text;
    const std::string body = "    7.50     7.00 CH3     100.000%\n    6.50     6.00 CH2OH   60.000%\n";
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
    EXPECT_EQ(labels(p_), (std::vector<std::string>{"", ""}));  // clean result display
    EXPECT_EQ(p_->modified, 1);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_NE(vexa_test::read_file(file_history_path()).find("Pattern Explorer result file"), std::string::npos);

    // Append, results left on display; box B chosen as reference.
    settings_save("pattern_explore_result", "%d %d %d", 1, 1, 0);
    plat::script_push({plat::step_click_line(1), ex_ok()});
    key('e');
    plat::script_push({ex_ok(), plat::step_close()});
    explore_pattern_cb(nullptr, rec_, nullptr);
    const std::string twice = vexa_test::read_file(file);
    EXPECT_EQ(twice.rfind(text, 0), 0u);
    EXPECT_NE(twice.find("    6.50     6.00 CH2OH   100.000%\n", text.size()), std::string::npos) << twice;
    EXPECT_EQ(labels(p_), (std::vector<std::string>{"166.667%", "100.000%"}));
}

}  // namespace
