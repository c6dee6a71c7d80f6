// Config menu handlers on a started headless viewer, with scripted forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "forms/forms_fixture.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_config.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_ref_scale.h"
#include "viewer/Viewer_window.h"
#include "viewer_test_fixture.h"

namespace {

using viewer_test::LoaderTest;
using ConfigTest = LoaderTest;

// The control of the dots check box of the display-options form.
constexpr int kConfigDotsField = kDialogFieldIdBase + 7;

// An object of kind with n data sets whose traces show points 1..100 of a
// 1000-point spectrum over 10..0 ppm at scale 10.
ViewerObject* config_object(ViewerState* s, ObjectKind kind, int n) {
    // Set before the object is made. Tests that call this several times depend on a separate
    // object each time, with the last one current.
    s->input_mode = kInputNew;
    ViewerObject* o = object_for_input_mode(s, kind);
    // The object already comes with its first data set, so the loop starts at 1. With n = 3 two
    // more are added.
    for (int i = 1; i < n; ++i) add_data_set(o, kind);
    for (int i = 0; i < n; ++i) {
        SpectrumHeader* h = object_data_header(o, i);
        if (h == nullptr) continue;
        h->DataTypeCode = kDataNmr;
        h->dim_code = kind == kKind1D ? 1 : 2;
        for (int a = 0; a < 2; ++a) {
            // 1000 points over a width of 10 make 0.01 ppm per point, the step used in the
            // expected regions of the scaling test.
            h->SI[a] = 1000;
            h->width[a] = 10.0f;
            h->low_edge[a] = 0.0f;
        }
        // The scaling test finds 101 and 300 of this region again as the ends of the displayed
        // range.
        if (Region* r = object_data_region(o, i)) *r = Region{1, 1, 101, 300};
        // Objects without a 1D trace give null here and keep their own display values.
        if (TraceView* t = object_1d_data(o, i)) {
            t->scale = 10.0f;
            t->mode = 1;
        }
    }
    select_object_ptr(s, o);
    return o;
}

// Starts without a stored rack size, changes only the rows in the form, and checks the state and
// the stored settings separately.
TEST_F(ConfigTest, GeometryShowsDefaultRackAndStoresIt) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // With both sizes 0 the form offers 12 and 8. Column field 3 is never edited, so its 8 is
        // taken over on OK.
        s->geometry_rows = 0;
        s->geometry_columns = 0;
        forms_test::push({forms_test::check([](DialogRecord* d) {
                              EXPECT_EQ(forms_test::text_of(d, 2), "12");
                              EXPECT_EQ(forms_test::text_of(d, 3), "8");
                          }),
                          plat::step_click("windows as n1 x n2 rack                        "),
                          forms_test::set_text(2, "3"), plat::step_click("OK")});
        geometry_options(w);
        EXPECT_EQ(s->geometry_rows, 3);
        EXPECT_EQ(s->geometry_columns, 8);
        int rows = 0, columns = 0;
        // A return of 0 is required before rows and columns are compared, since otherwise they
        // would still hold their initial 0.
        ASSERT_EQ(settings_load("viewer_geo_rack_info", "%d %d", &rows, &columns), 0);
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(columns, 8);
        EXPECT_EQ(special_layout(s), nullptr);
        EXPECT_EQ(s->command_state, 0);
    });
}

// First a 3D object must be refused with a message and no change. Then, of two 1D objects, only
// the current one may take the new scaling.
TEST_F(ConfigTest, ScalingRefusesOtherKindsAndScalesCurrentObjectOnly) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        config_object(s, kKind3D, 1);
        // The refusal opens a message box, so its answer must be waiting before the command is
        // called.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        scaling_options(w);
        EXPECT_TRUE(box_with("This command can only be applied to 1D or 2D NMR data"));
        EXPECT_EQ(s->ref_scale.reference_set, 0);
        EXPECT_EQ(s->command_state, 0);

        // Made before o, so it is not the current object and serves as the one that must stay
        // unscaled.
        ViewerObject* other = config_object(s, kKind1D, 1);
        ViewerObject* o = config_object(s, kKind1D, 2);
        // "scale to current region (integral)": the block from the displayed range.
        forms_test::push({plat::step_click("scale to current region (integral)"), plat::step_click("OK")});
        scaling_options(w);
        EXPECT_EQ(s->ref_scale.mode_1d, kScaleDisplayed);
        // Points count down from 10 ppm: 10 - 0.01 * 101 = 8.99 for the first end and 10 - 0.01 *
        // 300 = 7.00 for the second.
        EXPECT_NEAR(s->ref_scale.regions_1d[0], 10.0f - 0.01f * 101, 1e-4);
        EXPECT_NEAR(s->ref_scale.regions_1d[1], 10.0f - 0.01f * 300, 1e-4);
        EXPECT_EQ(s->ref_scale.reference_set, 1);
        // The viewer remembers the object the scale was taken from by its index, not by a pointer.
        EXPECT_EQ(s->ref_scale.class_1d.object_index, object_index(s, o));
        EXPECT_EQ(o->scaling_mode, kScaleDisplayed);
        // The whole block is compared byte for byte, so every region of the object must equal the
        // viewer's, not just the first two values.
        EXPECT_EQ(std::memcmp(o->scale_regions, s->ref_scale.regions_1d, sizeof o->scale_regions), 0);
        EXPECT_EQ(other->scaling_mode, 0);
        EXPECT_EQ(s->command_state, 0);
    });
}

// Trace mode 1 is drawn without dots and mode 6 with dots. The test follows the mode of two
// objects through an unchanged form, a change for the current object, and a change for all.
TEST_F(ConfigTest, DisplayOptionsSpreadOnlyWhenChanged) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* first = config_object(s, kKind1D, 1);
        ViewerObject* o = config_object(s, kKind1D, 2);
        s->display.dots = 0;
        // Confirmed unchanged: no question.
        forms_test::push({plat::step_click("OK")});
        display_options(w);
        EXPECT_EQ(object_1d_data(o, 0)->mode, 1);

        // Dots on, "apply to all objects ?" answered no: the current object only.
        forms_test::push({plat::step_click(kConfigDotsField), plat::step_click("OK"),
                          plat::step_answer(plat::BoxResult::No)});
        display_options(w);
        EXPECT_EQ(s->display.dots, 1);
        // Both data sets of the current object change from 1 to 6, although the form was confirmed
        // once.
        EXPECT_EQ(object_1d_data(o, 0)->mode, 6);
        EXPECT_EQ(object_1d_data(o, 1)->mode, 6);
        // The answer No keeps this object at 1 even though the viewer-wide setting is now on.
        EXPECT_EQ(object_1d_data(first, 0)->mode, 1);

        // Dots off again for all objects: 6 becomes 1 everywhere it was 6.
        forms_test::push({plat::step_click(kConfigDotsField), plat::step_click("OK"),
                          plat::step_answer(plat::BoxResult::Yes)});
        display_options(w);
        EXPECT_EQ(object_1d_data(o, 0)->mode, 1);
        // This one was never 6, so switching the dots off for all objects leaves it at 1.
        EXPECT_EQ(object_1d_data(first, 0)->mode, 1);
        EXPECT_EQ(s->command_state, 0);
    });
}

// Goes through four small commands in one viewer. Each part sets what it needs itself, so the
// order matters only within a part.
TEST_F(ConfigTest, PreferencesSensitivityCorrelationAndReset) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        settings_save("viewer_preferences", "%s %d %d", "/data/out", 0, 0);
        load_viewer_preferences(s);
        EXPECT_STREQ(s->preference_folder, "/data/out");
        EXPECT_EQ(s->preference_expand, 0);
        // Both stored numbers are 0, yet this is 1 after a load that found the record and 0 after
        // one that did not.
        EXPECT_EQ(s->preference_use, 1);
        char path[kSessionPathSize];
        ASSERT_EQ(session_file_path(path, sizeof path, "viewer_preferences"), 0);
        // Without the file the load must replace the values read before: the folder becomes empty,
        // expand 1 and use 0.
        std::remove(path);
        load_viewer_preferences(s);
        EXPECT_STREQ(s->preference_folder, "");
        EXPECT_EQ(s->preference_expand, 1);
        EXPECT_EQ(s->preference_use, 0);

        forms_test::push({plat::step_click("high"), plat::step_click("OK")});
        mouse_sensitivity(w);
        // The choice "high" is kept as 3, in the state and under smooth_sensitivity in the
        // settings.
        EXPECT_EQ(s->mouse_sensitivity, 3);
        EXPECT_EQ(settings_load_int("smooth_sensitivity", 0), 3);

        // scale_correlation gives a reference, so the switch is set directly. Confirming the form
        // untouched then puts it back to 0.
        scale_correlation(s) = 1;
        forms_test::push({plat::step_click("OK")});
        correlation_options(w);
        EXPECT_EQ(scale_correlation(s), 0);

        // Reset Interface ends commands that never released the state.
        ASSERT_EQ(begin_command(w, 2, 0), 1);
        // A second command is begun while the first is still open, so a single release would not
        // be the same as the reset tested here.
        ASSERT_EQ(begin_command(w, 1, 2), 1);
        reset_interface(w);
        EXPECT_EQ(s->command_state, 0);
        // A normal begin and end after the reset shows that the state can be taken and released
        // again.
        EXPECT_EQ(begin_command(w, 1, 0), 1);
        end_command(w);
        EXPECT_EQ(s->command_state, 0);
    });
}

int g_config_background_answer = 1;
// Stands in for the colour dialog: it leaves both values it is handed untouched and returns the
// preset answer.
int config_background_dialog(int*, int*) { return g_config_background_answer; }

TEST_F(ConfigTest, BackgroundGivesEveryDataSetItsEntry) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // Objects of 3 and 2 data sets show that the colour goes by the position within the
        // object. The first data set of each one gets entry 0 of the table.
        ViewerObject* a = config_object(s, kKind1D, 3);
        ViewerObject* b = config_object(s, kKind1D, 2);
        gr_background_dialog_set(config_background_dialog);
        background_colour(w);
        // The replacement is global, so it is taken out right after the command and cannot answer
        // for another test.
        gr_background_dialog_set(nullptr);
        for (ViewerObject* o : {a, b})
            for (int i = 0; i < o->data_set_count; ++i) {
                EXPECT_EQ(o->data_sets[i].colour, s->colour_table[i]);
                // The colour is kept twice, in the data set and in its trace, and the two must
                // agree.
                EXPECT_EQ(object_1d_data(o, i)->colour, s->colour_table[i]);
            }
        EXPECT_EQ(s->command_state, 0);
    });
}

}  // namespace
