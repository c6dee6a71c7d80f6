// The peak definition loop and "Annotate peaks", driven by scripted pointer,
// button, wheel and key events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Drives a peak loop that keeps control until the right button goes down, so each test lines up
// its pointer, key and dialog steps first and then calls the loop, which meets them in that order.
// An edit meant to follow another must therefore be scripted after it.
class PeakLoopTest : public MouseWindowTest {
protected:
    // A 1D NMR object over {100, 100, 600, 400} with a 1000-point trace
    // shown whole; point k holds ((k - 1) % 50) * 1000.
    ViewerObject* spectrum(const char* path) {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, 1000, 1, 1000);
        std::snprintf(object_data_header(o, 0)->path, sizeof object_data_header(o, 0)->path, "%s", path);
        return o;
    }
    // The column the loop gives to pixel x of such an object.
    static double column_at(int x) { return 1.0 + (x - 100) * 999.0 / 600.0; }

    void click(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        move(x, y);
        press(x, y, b);
        release(x, y, b);
    }
    void key(int x, int y, int character) {
        move(x, y);
        // The character is queued, not injected here, so it arrives after the pointer move before
        // it. The lambda takes it by value because it runs after this helper has returned.
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    void wheel(int x, int y, int notches) {
        move(x, y);
        queue([this, x, y, notches](const plat::ScriptContext&) {
            // The injected y counts from the opposite edge to the y used by the tests, hence
            // height_ - y. One notch is sent as 120 wheel units.
            plat::inject_wheel_at(area_, x, height_ - y, notches * 120);
        });
    }
    void ok_box() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
    // Only presses the button, since the press already ends the loop. The button stays down, so a
    // test that runs a second loop calls release_right() first.
    void right_click_ends(int x, int y) {
        move(x, y);
        press(x, y, plat::kButtonRight);
    }
    // Lets the right button up again after a loop ended on it.
    void release_right() {
        plat::inject_button_at(area_, 300, height_ - 300, plat::kButtonRight, false);
        // Drains what is still waiting, so that the release is not left over as input for the next
        // loop.
        while (gr_wait_event(2) != kEventNone) {
        }
    }
    // The answer to "Give peak name".
    void name_answer(const std::string& name) {
        std::vector<plat::ScriptStep> steps = forms_test::retype(2, name);
        steps.push_back(plat::step_click("OK"));
        plat::script_push(std::move(steps));
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
};

TEST_F(PeakLoopTest, DefineAddsNamesAndRemovesPeaks) {
    settings_save_int(kPeakListUpdateKey, 1);
    ViewerObject* o = spectrum("/d/1/pdata/1/1r");
    click(172, 300);                 // point 121
    click(400, 300);
    key(172, 300, kKeyNamePeak);
    // The "?" tells an empty old name from a step that never ran, since the check below expects
    // "".
    std::string name_title, name_prompt, old_name = "?";
    // Pushed before name_answer() so that it reads the name field before the new name is typed
    // over it. The captured locals outlive the step because it runs inside the loop call below.
    plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
        name_title = c.title;
        const auto* d = static_cast<const DialogRecord*>(c.record);
        for (std::size_t f = 0; d != nullptr && f < d->field_table.size(); ++f)
            if (d->field_table[f].label != nullptr && std::string(d->field_table[f].label).starts_with("enter")) {
                name_prompt = d->field_table[f].label;
                old_name = plat::window_text(d->controls[f]);
            }
    }));
    name_answer("H1");
    // Pixel 640 is 240 pixels from the nearer peak at 400, so the key brings up a message box
    // instead of the name dialog, and the next step answers that box.
    key(640, 300, kKeyNamePeak);     // far from both peaks
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    wheel(300, 300, 1);
    key(400, 300, kKeyRemovePeak);
    right_click_ends(300, 300);
    define_peaks_interactively(rec_, o);

    ASSERT_EQ(peak_count(o, 0), 1);
    // The key at 400 removed the second peak, so the one defined at 172 is left.
    const PeakRecord& p = peak_list(o, 0)[0];
    EXPECT_NEAR(p.w2, column_at(172), 1e-3);
    EXPECT_NEAR(p.w1, 201.0, 1e-3);
    EXPECT_EQ(p.type, kPeakTypeDefined);
    // The position stays at 120.88, but the height is that of the nearest point, 121: (120 % 50) *
    // 1000 = 20000.
    EXPECT_EQ(p.intensity, 20000.0);
    EXPECT_STREQ(p.name, "H1");
    EXPECT_EQ(name_title, "Give peak name");
    EXPECT_EQ(name_prompt, "enter peak name :  ");
    EXPECT_EQ(old_name, "");
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    // Still set although only one peak is left, so removing a peak does not clear this flag.
    EXPECT_EQ(o->data_sets[0].peak_flags[1], 1);
    EXPECT_FLOAT_EQ(trace(o).scale, 8.0f / 1.1f);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "You must move cursor closer to an existing (visible) peak\nperhaps first zoom into the spectrum"}));
    EXPECT_EQ(settings_load_int(kPeakListUpdateKey, -1), 1);  // alone: never asked
}

TEST_F(PeakLoopTest, MiddleButtonRemovesTheOnlyPeak) {
    ViewerObject* o = spectrum("/d/1/pdata/1/1r");
    set_peak_list(o, 0, {PeakRecord{}});
    // Places the peak under the pixel clicked below: 1 + 200 * 999 / 600 = 334.
    peak_list(o, 0)[0].w2 = static_cast<float>(column_at(300));
    o->data_sets[0].peak_flags[0] = 1;
    click(300, 300, plat::kButtonMiddle);
    right_click_ends(300, 300);
    define_peaks_interactively(rec_, o);
    EXPECT_EQ(peak_count(o, 0), 0);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
}

// Edits go to a same-name data set by its path whatever the setting says,
// and by position only with the automatic update.
TEST_F(PeakLoopTest, EditsReachOtherSpectraAsTheSettingSays) {
    ViewerObject* copy = spectrum("/d/1/pdata/1/1r");
    ViewerObject* other = spectrum("/d/2/pdata/1/1r");
    ViewerObject* o = spectrum("/d/1/pdata/1/1r");
    // Answers the question about updating other spectra, asked again in the second loop because
    // this choice is stored as 2. The trailing blanks belong to the button labels.
    plat::script_push({plat::step_click("confirm peak list update of other spectra   "), plat::step_click("OK")});
    click(172, 300);
    right_click_ends(300, 300);
    define_peaks_interactively(rec_, o);
    EXPECT_EQ(settings_load_int(kPeakListUpdateKey, -1), 2);
    ASSERT_EQ(peak_count(copy, 0), 1);
    EXPECT_EQ(peak_count(other, 0), 0);
    EXPECT_EQ(copy->data_sets[0].peaks_changed, 1);
    release_right();

    // Automatic update: by position too; the removal follows.
    plat::script_push({plat::step_click("automated peak list update of other spectra "), plat::step_click("OK")});
    click(400, 300);
    key(400, 300, kKeyRemovePeak);
    right_click_ends(300, 300);
    define_peaks_interactively(rec_, o);
    EXPECT_EQ(peak_count(o, 0), 1);
    EXPECT_EQ(peak_count(copy, 0), 1);
    EXPECT_EQ(peak_count(other, 0), 0);
    // A count of 0 would also result if no edit had arrived. The changed mark shows that the peak
    // was added here and then removed.
    EXPECT_EQ(other->data_sets[0].peaks_changed, 1);
}

TEST_F(PeakLoopTest, AnnotateNamesPeaksUntilTheRightButton) {
    ViewerObject* o = spectrum("/d/1/pdata/1/1r");
    ok_box();
    annotate_peaks(rec_);
    EXPECT_EQ(texts(), (std::vector<std::string>{"no peaks found.\npeak pick first"}));

    set_peak_list(o, 0, {PeakRecord{}, PeakRecord{}});
    peak_list(o, 0)[0].w2 = static_cast<float>(column_at(200));
    peak_list(o, 0)[1].w2 = static_cast<float>(column_at(500));
    std::string line_during;
    int state_during = 0;
    // Samples the message line and command state while the loop is running, as both are reset by
    // the time annotate_peaks() returns.
    plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
        line_during = message_line_text();
        state_during = s().command_state;
    }));
    click(200, 300);
    std::vector<plat::ScriptStep> steps = forms_test::retype(2, "CH3");
    steps.push_back(plat::step_click("OK"));
    plat::script_push(std::move(steps));
    // The key names the peak near the pointer just as the left click did for the first one, so
    // both ways in are covered.
    key(500, 300, kKeyNamePeak);
    name_answer("OH");
    right_click_ends(300, 300);
    annotate_peaks(rec_);
    EXPECT_STREQ(peak_list(o, 0)[0].name, "CH3");
    EXPECT_STREQ(peak_list(o, 0)[1].name, "OH");
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[1], 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_NE(line_during.find("click left button near picked peak, click right to exit"), std::string::npos);
    EXPECT_EQ(state_during, 4);
    // Leaving the loop gives back the command state, the input lock and the message line. The
    // begin_command() below depends on that to succeed.
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(rec_->input_off, 0);
    EXPECT_EQ(message_line_text(), "");

    // A held command state refuses at once: nothing is named.
    ASSERT_EQ(begin_command(rec_, kCommandInteractive, 0), 1);
    ok_box();
    annotate_peaks(rec_);
    EXPECT_STREQ(peak_list(o, 0)[0].name, "CH3");
    // The refused call must leave the state with its holder; resetting it would end a command that
    // it did not begin.
    EXPECT_EQ(s().command_state, kCommandInteractive);
    end_command(rec_);
}

}  // namespace
