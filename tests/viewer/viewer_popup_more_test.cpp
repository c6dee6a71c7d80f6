// The overlay and object popup entries chosen from the popup the mouse
// callback opens: the interactive scale and shifts of one overlaid data
// set, scaling by a region, and the colours by group and by an attribute
// table answered in their forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "display/window_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_popup.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_ref_scale.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

constexpr int kPopupMoreRight = 0x402;

class PopupMoreTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        for (int k = 0; k < 256; ++k) s().colour_table[k] = 2000 + k;
    }

    // n overlaid traces of 1000 points showing 101..500, with their
    // selector boxes.
    ViewerObject* overlay(int n) {
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) {
            trace_1d(o, i, 1000, 101, 500);
            trace(o, i).baseline = 0.0f;
        }
        layout_object_selector_boxes(o);
        return o;
    }

    // Opens the popup of data set i's selector box and chooses entry.
    void choose_on_box(ViewerObject* o, int i, const std::string& entry) {
        plat::script_push(plat::step_menu_choose(entry));
        const GrRect b = o->data_sets[i].selector_box;
        mouse(b.x + 1, b.y + 1, kPopupMoreRight);
        ASSERT_EQ(s().popup.data_set, i);
    }
    // Opens the object popup at (x, y) and chooses entry.
    void choose_on_object(int x, int y, const std::string& entry) {
        plat::script_push(plat::step_menu_choose(entry));
        mouse(x, y, kPopupMoreRight);
    }
    // Runs the chosen entry: the popup posted it to the window.
    void run_chosen() { plat::run_until_idle(); }

    // A left drag from the centre of o by (dx, dy).
    void drag_from_centre(const ViewerObject* o, int dx, int dy) {
        const int cx = o->rect.x + o->rect.w / 2, cy = o->rect.y + o->rect.h / 2;
        drag(cx, cy, {{cx + dx, cy + dy}});
    }

    void expect_free(const char* what) {
        EXPECT_EQ(s().popup.active, 0) << what;
        EXPECT_EQ(s().command_state, 0) << what;
        EXPECT_EQ(rec_->input_off, 0) << what;
    }
};

// --- interactive entries ------------------------------------------------------------------

TEST_F(PopupMoreTest, ScaleVerticallyActsOnThePopupDataSetOnly) {
    ViewerObject* o = overlay(3);
    choose_on_box(o, 1, "scale vertically");
    drag_from_centre(o, 0, 10);
    run_chosen();
    EXPECT_FLOAT_EQ(trace(o, 0).scale, 8.0f);
    EXPECT_NEAR(trace(o, 1).scale, 8.0 / 1.21, 1e-4);
    EXPECT_FLOAT_EQ(trace(o, 2).scale, 8.0f);
    expect_free("scale vertically");

    // The popup object becomes current before the command takes it.
    ViewerObject* other = add(kKind1D, 1, GrRect{100, 520, 600, 60});
    trace_1d(other, 0, 1000, 101, 500);
    ASSERT_EQ(s().current, other);
    s().popup = PopupContext{};
    s().popup.object = o;
    s().popup.object_index = 0;
    s().popup.data_set = 2;
    s().popup.active = 1;
    drag_from_centre(o, 0, -10);
    overlay_scale_vertically_cmd(nullptr, rec_, nullptr);
    EXPECT_EQ(s().current, o);
    EXPECT_NEAR(trace(o, 2).scale, 8.0 * 1.21, 1e-4);
    EXPECT_NEAR(trace(o, 1).scale, 8.0 / 1.21, 1e-4);
    EXPECT_FLOAT_EQ(trace(other).scale, 8.0f);
    expect_free("scale vertically, not current");
}

TEST_F(PopupMoreTest, ShiftHorizontallyMovesThePopupDataSetAndItsAxis) {
    ViewerObject* o = overlay(2);
    choose_on_box(o, 1, "shift horizontally");
    drag_from_centre(o, 10, 0);
    run_chosen();
    const Region* moved = object_data_region(o, 1);
    const Region* kept = object_data_region(o, 0);
    EXPECT_EQ(moved->first_col, 111);
    EXPECT_EQ(moved->last_col, 510);
    EXPECT_EQ(kept->first_col, 101);
    EXPECT_EQ(kept->last_col, 500);
    // The axis moves with the spectrum by the 10 points it was dragged.
    EXPECT_NEAR(object_data_header(o, 1)->low_edge[0], 10 * object_data_header(o, 1)->step[0], 1e-5);
    EXPECT_EQ(object_data_header(o, 0)->low_edge[0], 0.0f);
    EXPECT_NE(o->data_sets[1].shift_1, 0.0f);
    EXPECT_EQ(o->data_sets[0].shift_1, 0.0f);
    EXPECT_EQ(o->shifted, 1);
    expect_free("shift horizontally");
    o->shifted = 0;  // no write-back question when the object goes
}

TEST_F(PopupMoreTest, ShiftVerticallyCalibratesTheRowsOfThePopupDataSet) {
    // Traces: only the popup data set's baseline moves.
    ViewerObject* t = overlay(2);
    trace(t, 0).baseline_fraction = 0.25f;
    choose_on_box(t, 1, "shift vertically");
    drag_from_centre(t, 0, 10);
    run_chosen();
    EXPECT_NEAR(trace(t, 1).baseline_fraction, 1.5 / t->rect.h * 10, 1e-6);
    EXPECT_FLOAT_EQ(trace(t, 0).baseline_fraction, 0.25f);
    expect_free("shift vertically, traces");

    // 2D data held in memory: the popup data set's rows move with their
    // axis (calibration), its contour levels stay.
    free_all_objects(&s());
    ViewerObject* o = add(kKind2D, 2);
    for (int i = 0; i < 2; ++i) {
        levels_2d(o, i, 64, 64, 1000);
        dynamic_cast<DataSet2D*>(o->data_sets[i].record.get())->matrix.assign(64 * 64, 0);
        SpectrumHeader* h = object_data_header(o, i);
        for (int a = 0; a < 2; ++a) {
            h->width[a] = 6.4f;
            h->step[a] = 0.1f;
            h->reduced_size[a] = 64;
        }
        *object_data_region(o, i) = Region{11, 40, 1, 64};
    }
    layout_object_selector_boxes(o);
    choose_on_box(o, 1, "shift vertically");
    drag_from_centre(o, 0, 10);
    run_chosen();
    EXPECT_EQ(object_data_region(o, 1)->first_row, 21);
    EXPECT_EQ(object_data_region(o, 1)->last_row, 50);
    EXPECT_EQ(object_data_region(o, 0)->first_row, 11);
    EXPECT_NEAR(object_data_header(o, 1)->low_edge[0], 10 * 0.1f, 1e-5);
    EXPECT_EQ(object_data_header(o, 0)->low_edge[0], 0.0f);
    EXPECT_EQ(object_contour_levels(o, 1)->words[1], 1000);
    EXPECT_NE(o->data_sets[1].shift_2, 0.0f);
    EXPECT_EQ(o->data_sets[0].shift_2, 0.0f);
    expect_free("shift vertically, 2D");
    o->shifted = 0;
}

// --- scaling by a region ---------------------------------------------------------------------

TEST_F(PopupMoreTest, ScaleAllSpectraUsingTheDisplayedRegion) {
    // Data set 0 holds twice, data set 2 half the points of data set 1.
    ViewerObject* o = overlay(3);
    for (int32_t& p : dynamic_cast<DataSet1D*>(o->data_sets[0].record.get())->points) p *= 2;
    for (int32_t& p : dynamic_cast<DataSet1D*>(o->data_sets[2].record.get())->points) p /= 2;

    // Cancel: nothing is scaled.
    choose_on_box(o, 1, "scale all spectra using region");
    plat::script_push(plat::step_click("Cancel"));
    testing::internal::CaptureStdout();
    run_chosen();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(o->scaling_mode, 0);
    EXPECT_FLOAT_EQ(trace(o, 0).scale, 8.0f);

    choose_on_box(o, 1, "scale all spectra using region");
    plat::script_push({plat::step_click("scale to current region (integral)"), plat::step_click("OK")});
    testing::internal::CaptureStdout();
    run_chosen();
    const std::string out = testing::internal::GetCapturedStdout();
    // The region is the displayed one in axis units.
    const SpectrumHeader* h = object_data_header(o, 1);
    float left = 0.0f, right = 0.0f;
    ASSERT_EQ(unit_point_to_value(h, 2, 101.0f, &left), 0);
    ASSERT_EQ(unit_point_to_value(h, 2, 500.0f, &right), 0);
    EXPECT_EQ(o->scaling_mode, kScaleDisplayed);
    EXPECT_FLOAT_EQ(o->scale_regions[0], left);
    EXPECT_FLOAT_EQ(o->scale_regions[1], right);
    EXPECT_EQ(s().ref_scale.mode_1d, kScaleDisplayed);
    // Every data set but the popup one is brought to its level.
    EXPECT_NEAR(trace(o, 0).scale, 16.0, 1e-3);
    EXPECT_FLOAT_EQ(trace(o, 1).scale, 8.0f);
    EXPECT_NEAR(trace(o, 2).scale, 4.0, 1e-3);
    EXPECT_NE(out.find("scale_any_objects: i = 0, integral = "), std::string::npos) << out;
    EXPECT_NE(out.find("scale_any_objects: i = 2, integral = "), std::string::npos) << out;
    EXPECT_EQ(out.find("scale_any_objects: i = 1,"), std::string::npos) << out;
    expect_free("scale by region");
}

TEST_F(PopupMoreTest, ScaleByRegionOf2DDataTakesColumnsThenRows) {
    ViewerObject* o = add(kKind2D, 2);
    for (int i = 0; i < 2; ++i) {
        levels_2d(o, i, 64, 128, 1000);
        SpectrumHeader* h = object_data_header(o, i);
        h->width[0] = 6.4f;
        h->width[1] = 12.8f;
        h->low_edge[0] = 1.0f;
        h->low_edge[1] = 2.0f;
        *object_data_region(o, i) = Region{11, 40, 21, 90};
    }
    layout_object_selector_boxes(o);
    choose_on_box(o, 0, "scale all spectra using region");
    plat::script_push({plat::step_click("scale to current region (integral)"), plat::step_click("OK")});
    testing::internal::CaptureStdout();
    run_chosen();
    testing::internal::GetCapturedStdout();
    const SpectrumHeader* h = object_data_header(o, 0);
    float v[4] = {};
    ASSERT_EQ(unit_point_to_value(h, 2, 21.0f, &v[0]), 0);
    ASSERT_EQ(unit_point_to_value(h, 2, 90.0f, &v[1]), 0);
    ASSERT_EQ(unit_point_to_value(h, 1, 11.0f, &v[2]), 0);
    ASSERT_EQ(unit_point_to_value(h, 1, 40.0f, &v[3]), 0);
    EXPECT_EQ(o->scaling_mode, kScaleDisplayed);
    EXPECT_EQ(s().ref_scale.mode_2d, kScaleDisplayed);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(o->scale_regions[k], v[k]) << k;
    expect_free("scale by region, 2D");
}

// --- colours ---------------------------------------------------------------------------------

// The number of the first field of the open form labelled label (-1 none).
int popup_more_field(const DialogRecord* d, const std::string& label) {
    for (std::size_t i = 0; i < d->field_table.size(); ++i)
        if (d->field_table[i].label != nullptr && label == d->field_table[i].label) return static_cast<int>(i);
    return -1;
}

class PopupColourTest : public PopupMoreTest {
protected:
    static constexpr int kSpectra = 6;  // more than five: the object popup offers the colours

    void SetUp() override {
        PopupMoreTest::SetUp();
        o_ = overlay(kSpectra);
        for (int i = 0; i < kSpectra; ++i) {
            std::snprintf(object_data_header(o_, i)->path, sizeof object_data_header(o_, i)->path, "/d/%d/1r", i);
            set_colour(i, 7);
        }
    }
    void set_colour(int i, int colour) {
        o_->data_sets[i].colour = colour;
        trace(o_, i).colour = colour;
    }
    // Data set i shows colour (its own and its trace's).
    void expect_colour(int i, int colour) {
        EXPECT_EQ(o_->data_sets[i].colour, colour) << i;
        EXPECT_EQ(trace(o_, i).colour, colour) << i;
    }
    // The object popup (away from the selector boxes) with entry chosen.
    void choose(const std::string& entry) { choose_on_object(400, 150, entry); }

    // The attribute form: checks the offered file, then answers file.
    static std::vector<plat::ScriptStep> table_form(const std::string& file, std::string* offered) {
        return {forms_test::check([file, offered](DialogRecord* d) {
                    EXPECT_EQ(forms_test::title(d), "Load and select attributes of spectra");
                    const int f = popup_more_field(d, "file with attribute table");
                    ASSERT_GE(f, 0);
                    *offered = forms_test::text_of(d, f);
                    ButtonTextSet(d->controls[static_cast<std::size_t>(f)], file.c_str());
                }),
                form_layout::ok()};
    }
    // The key form: key takes "use existing value " with list entry k
    // (k < 0: "do not use ").
    static plat::ScriptStep key_choice(const std::string& key, int k) {
        return forms_test::check([key, k](DialogRecord* d) {
            EXPECT_EQ(forms_test::title(d), "Select keys and values");
            const int f = popup_more_field(d, key);
            ASSERT_GE(f, 0);
            const auto& radio = d->radio_buttons[static_cast<std::size_t>(f)];
            ASSERT_GE(radio.size(), 2u);
            plat::button_click(radio[k < 0 ? 0 : 1]);
            if (k < 0) return;
            // The entry is chosen with the mouse from the opened list.
            plat::Window list = d->controls[static_cast<std::size_t>(f + 1)];
            ASSERT_GT(plat::combo_count(list), k);
            plat::combo_show_list(list, true);
            plat::Window open_list = plat::combo_list_window(list);
            ASSERT_NE(open_list, nullptr);
            const plat::WinRect r = plat::combo_list_item_rect(list, k);
            plat::inject_button_at(open_list, r.x + 2, r.y + 2, plat::kButtonLeft, true);
            plat::inject_button_at(open_list, r.x + 2, r.y + 2, plat::kButtonLeft, false);
        });
    }
    std::string write_table() {
        return dir_.write("classes.txt",
                          "\"name\" \"class\" \"site\"\n"
                          "\"/d/0/1r\" \"healthy\" \"north\"\n"
                          "\"/d/1/1r\" \"sick\" \"north\"\n"
                          "\"/d/2/1r\" \"sick\" \"south\"\n"
                          "\"/d/9/1r\" \"sick\" \"east\"\n");
    }
    std::string run_quietly() {
        testing::internal::CaptureStdout();
        run_chosen();
        return testing::internal::GetCapturedStdout();
    }

    ViewerObject* o_ = nullptr;
};

TEST_F(PopupColourTest, GroupsFromTheFormBecomeColours) {
    choose("color by group ");
    std::vector<plat::ScriptStep> steps = {forms_test::check([](DialogRecord* d) {
        EXPECT_EQ(forms_test::title(d), "Define groups by id for color setting");
    })};
    for (auto& st : forms_test::retype(3, "1")) steps.push_back(st);
    for (auto& st : forms_test::retype(4, "12")) steps.push_back(st);
    steps.push_back(form_layout::ok());
    plat::script_push(steps);
    run_chosen();
    const int groups[kSpectra] = {0, 1, 12, 0, 0, 0};
    for (int i = 0; i < kSpectra; ++i) {
        EXPECT_EQ(o_->data_sets[i].colour_group, groups[i]);
        expect_colour(i, 2000 + groups[i]);
    }
    EXPECT_EQ(s().popup.active, 0);

    // Cancel keeps the colours.
    set_colour(1, 7);
    choose("color by group ");
    plat::script_push(form_layout::cancel());
    run_chosen();
    expect_colour(1, 7);
}

TEST_F(PopupColourTest, AttributeTableColoursTheMatchedDataSets) {
    const std::string table = write_table();
    std::string offered;
    choose("color by attribute from table ");
    plat::script_push(table_form(table, &offered));
    plat::script_push({key_choice("class", 1), key_choice("site", -1), form_layout::ok()});
    run_quietly();
    EXPECT_EQ(offered, "attribute_table.txt");
    // "sick": data sets 1 and 2 are group 1, the others group 0.
    for (int i = 0; i < kSpectra; ++i) {
        const int group = i == 1 || i == 2 ? 1 : 0;
        EXPECT_EQ(o_->data_sets[i].colour_group, group) << i;
        expect_colour(i, 2000 + group);
    }
    char file[kSettingsTextSize] = {};
    int formats[3] = {-1, -1, -1};
    ASSERT_EQ(settings_load("attribute_table_fname", "%s %d %d %d", file, &formats[0], &formats[1], &formats[2]), 0);
    EXPECT_EQ(file, table);
    EXPECT_EQ(formats[0] + formats[1] + formats[2], 0);
    EXPECT_EQ(s().popup.active, 0);
    EXPECT_TRUE(shown().empty());

    // The next time the stored table is offered.
    choose("color by attribute from table ");
    plat::script_push(table_form(table, &offered));
    plat::script_push(form_layout::cancel());
    run_quietly();
    EXPECT_EQ(offered, table);
}

TEST_F(PopupColourTest, NoMatchOrNoTableChangesNoColour) {
    const std::string table = write_table();
    std::string offered;
    // "east" names only a spectrum that is not on display.
    choose("color by attribute from table ");
    plat::script_push(table_form(table, &offered));
    plat::script_push({key_choice("class", -1), key_choice("site", 2), form_layout::ok(),
                       plat::step_answer(plat::BoxResult::Ok)});
    run_quietly();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text,
              "Requested combination of keys and values not available\nor none of the spectra names in table found "
              "on display");
    for (int i = 0; i < kSpectra; ++i) expect_colour(i, 7);

    // A table that cannot be loaded: the message, and no key form.
    const std::string missing = dir_.file("missing.txt");
    choose("color by attribute from table ");
    plat::script_push(table_form(missing, &offered));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_quietly();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, "Requested table could not be loaded\n" + missing);
    for (int i = 0; i < kSpectra; ++i) expect_colour(i, 7);

    // Cancel of the first form: nothing more.
    choose("color by attribute from table ");
    plat::script_push(form_layout::cancel());
    run_quietly();
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(s().popup.active, 0);
}

}  // namespace
