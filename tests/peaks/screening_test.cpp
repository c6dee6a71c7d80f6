// Screening of a series over a selected spectrum: paging by the button
// window, automatic paging with the time slice, the scaling form, the
// restore after the run, and pattern paging.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/dataset_maker.h"
#include "data/io_3d_fixture.h"
#include "demo_data.h"
#include "forms/form_services.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "peaks/Viewer_peak.h"
#include "platform/ctl_toolbar.h"
#include "toolkit/WButtons.h"
#include "toolkit/WDialog.h"
#include "display/window_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_ref_scale.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_mouse_fixture.h"
#include "vuvod/vuvod_select.h"

namespace {

using mouse_test::MouseWindowTest;

// Runs the screening loop on scripted input. Most tests queue their clicks, keys and probes first,
// then call screening_display or a sibling, which works through the queue while it waits for
// input, and compare what the probes collected once it has returned. The order of queueing is
// therefore the order of events, and a dialog's answer must stand in the queue where the dialog
// opens. Pauses go to a recording function instead of the clock, and the data selection is
// answered from a list of names. The screening state is shared by all runs and can still be read
// after one has ended.
std::vector<int> g_slept;
std::function<void()> g_on_sleep;  // runs in the pause of an automatic step
void record_sleep(int seconds) {
    // Recorded before the hook runs, so the hook can tell from the size of g_slept which pause it
    // is in.
    g_slept.push_back(seconds);
    if (g_on_sleep) g_on_sleep();
}

// The data selection double: hands out the names it holds.
std::vector<std::string> g_selection;
// The numeric arguments of the last selection call, in the order maximum, kind, dims, source.
std::vector<int> g_select_args;
// Copies the names back to back into buffer, each with its terminator, and points list at them: a
// name of 20 characters moves buffer on by 21. The list ends with a null pointer, so it needs room
// for one entry more than the names. An empty selection answers -1, not 0.
int select_double(char** list, char* buffer, int maximum, int kind, int dims, int source, const char*, const char*) {
    g_select_args = {maximum, kind, dims, source};
    int n = 0;
    for (const std::string& name : g_selection) {
        if (n >= maximum) break;
        std::strcpy(buffer, name.c_str());
        list[n++] = buffer;
        buffer += name.size() + 1;
    }
    list[n] = nullptr;
    return n > 0 ? n : -1;
}

// Fixture for runs over one selected reference object. It sets the input mode and display extents
// to known values, which expect_restored looks for again after a run, and takes back the
// process-wide hooks so that none reaches the next test.
class ScreeningTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        g_slept.clear();
        // Without this the automatic steps would pause for real, ten times two seconds in the
        // first test alone.
        screening_sleep_set(record_sleep);
        saved_services_ = form_data_services();
        s().input_mode = kInputReplaceCurrent;
        s().display.extend_1 = 0;
        s().display.extend_2 = 0;
    }
    void TearDown() override {
        screening_sleep_set(nullptr);
        // A hook left in place would click into the button window of a later test and use captures
        // that are gone.
        g_on_sleep = nullptr;
        form_data_services_register(saved_services_);
        general_data_select_set_answer(nullptr);
        g_selection.clear();
        pattern_pool_clear();
        MouseWindowTest::TearDown();
    }

    // n 1D data sets of 1024 points below the test folder.
    std::vector<std::string> series(int n) {
        std::vector<std::string> names;
        for (int k = 0; k < n; ++k) {
            // Each data set has a folder of its own, so the path in the header is enough to tell
            // which one is shown.
            const std::string path = dir_.path() + "/s" + std::to_string(k) + "/10/pdata/1/1r";
            EXPECT_EQ(vexa_demo::write_1d(path, 1024, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}}, 3 + k), 0);
            names.push_back(path);
        }
        return names;
    }
    // The reference: a 1D object of our own over {100, 100, 600, 400}.
    ViewerObject* reference() {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, 1024, 1, 1024);
        // Colour 7 on the data set and its trace and draw colour 5 are the marks that
        // expect_restored compares; change them in both places.
        o->data_sets[0].colour = 7;
        trace(o).colour = 7;
        o->colour_link = &s().colours;
        set_object_draw_color(o, 5);
        return o;
    }
    // The pointers lead into the strings of names, which must outlive the run and stay unmodified
    // until it has returned.
    static std::vector<char*> pointers(std::vector<std::string>& names) {
        std::vector<char*> p;
        for (std::string& n : names) p.push_back(n.data());
        return p;
    }

    // The toolbar is the first child of the button window's panel; null while no button window is
    // open. It exists only during a run, so queued steps look it up when they execute, not when
    // they are queued.
    static plat::Window toolbar() {
        ShellRecord* b = ButtonShellGet();
        if (b == nullptr || b->toolbar_panel == nullptr) return nullptr;
        const std::vector<plat::Window> c = plat::window_children(b->toolbar_panel);
        return c.empty() ? nullptr : c.front();
    }
    // A click on button k of the "Screening" window, then a pointer move
    // that lets the loop look at the result.
    void button(int k) {
        queue([k](const plat::ScriptContext&) {
            plat::Window t = toolbar();
            ASSERT_NE(t, nullptr);
            const plat::WinRect r = plat::toolbar_button_rect(t, k);
            // Press and release both go to the middle of the button: one at x = 40 with width 20
            // is clicked at 50.
            plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
            plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
        });
        move(300, 300);
    }
    // Records the name of the overlaid data set ("" when none) as the loop
    // waits next.
    void shown_name(ViewerObject* o, std::vector<std::string>* out) {
        // The overlay is read when the step executes. The object and the output list are held as
        // pointers, so both must live until the run has returned.
        queue([o, out](const plat::ScriptContext&) {
            const SpectrumHeader* h = o->attached ? object_data_header(o->attached, 0) : nullptr;
            out->push_back(h ? h->path : "");
        });
        move(301, 300);
    }
    // Ends the run, so it is queued last.
    void key_e() {
        queue([](const plat::ScriptContext&) { plat::inject_char('e'); });
    }
    // Confirms the next dialog. The scaling form opens before the first spectrum is shown, so this
    // comes ahead of the paging steps.
    void ok_form() { plat::script_push(plat::step_click("OK")); }

    // The state that a run must leave behind: the viewer's own mouse callback, the values from
    // SetUp and reference(), no overlay and no button window. It fits the 1D reference only; the
    // tests with a 2D object or a cube make their own checks.
    void expect_restored(ViewerObject* o) {
        EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
        EXPECT_EQ(s().input_mode, kInputReplaceCurrent);
        EXPECT_EQ(s().display.extend_1, 0);
        EXPECT_EQ(s().display.extend_2, 0);
        EXPECT_EQ(o->data_sets[0].colour, 7);
        EXPECT_EQ(trace(o).colour, 7);
        EXPECT_EQ(object_draw_color(o), 5);
        EXPECT_EQ(o->attached, nullptr);
        EXPECT_EQ(ButtonShellGet(), nullptr);
    }

    FormDataServices saved_services_{};
};

// The position goes 0, back to 9, on to 0, 1 and 2, then 3, 4, 5, and once round to 5 again. Six
// probes on the way note which spectrum is overlaid.
TEST_F(ScreeningTest, ButtonsPageWithWrapAutomaticallyAndWithTheTimeSlice) {
    std::vector<std::string> names = series(10);
    names[2] = dir_.path() + "/missing/1r";  // does not load: the picture stays
    // Time slice on, two seconds; this is where the pauses of 2 in g_slept come from.
    ASSERT_EQ(settings_save("screening_time_slice", "%d %d", 1, 2), 0);
    ViewerObject* o = reference();
    std::vector<std::string> shown;
    std::vector<std::string> tips;
    ok_form();                                  // scaling: "do not scale"
    queue([&](const plat::ScriptContext&) {
        // Read inside the run, the only time the toolbar exists. The eighth tip, "exit", has no
        // row in the table that screening_buttons returns.
        for (int i = 0; i < plat::toolbar_button_count(toolbar()); ++i) {
            plat::ToolbarButton b;
            plat::toolbar_button(toolbar(), i, b);
            tips.push_back(b.text);
        }
    });
    shown_name(o, &shown);                      // the first
    button(0);                                  // back from the first: the last
    shown_name(o, &shown);
    button(4);                                  // forward from the last: the first
    shown_name(o, &shown);
    button(4);
    button(4);                                  // onto the one that does not load
    // Still shows names[1], but the position has moved to 2, which is why three more clicks reach
    // 5.
    shown_name(o, &shown);
    button(4);
    button(4);
    button(4);                                  // 5
    shown_name(o, &shown);
    button(3);                                  // auto forward: ten steps back to 5
    shown_name(o, &shown);
    key_e();
    std::vector<char*> list = pointers(names);
    screening_display(nullptr, rec_, nullptr, 3, list.data(), 10);

    EXPECT_EQ(shown, (std::vector<std::string>{names[0], names[9], names[0], names[1], names[5], names[5]}));
    // One pause per automatic step, the one onto the missing data set included.
    EXPECT_EQ(g_slept, std::vector<int>(10, 2));
    EXPECT_EQ(tips, (std::vector<std::string>{"reverse (one spectrum back)", "auto reverse", "stop", "auto forward",
                                              "forward (next spectrum)", "time slice", "move", "exit"}));
    // The state outlives the run: the position stays at 5, while direction 0 and wait_mode 1 show
    // that the automatic run was over before the end.
    EXPECT_EQ(screening_state().current, 5);
    EXPECT_EQ(screening_state().direction, 0);
    EXPECT_EQ(screening_state().wait_mode, 1);
    expect_restored(o);
    int on = 0, seconds = 0;
    ASSERT_EQ(settings_load("screening_time_slice", "%d %d", &on, &seconds), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(seconds, 2);
}

// Covers a full automatic round backwards, a forward round broken off by "stop", and the end of
// the run through the viewer window instead of the key.
TEST_F(ScreeningTest, AutoReverseStopAndAViewerCloseRequest) {
    std::vector<std::string> names = series(10);
    ASSERT_EQ(settings_save("screening_time_slice", "%d %d", 1, 3), 0);
    ViewerObject* o = reference();
    std::vector<std::string> shown;
    ok_form();
    button(1);                                  // auto reverse from the first: all ten, back at it
    shown_name(o, &shown);
    // Auto forward; "stop" is clicked in the pause of its third step (the
    // automatic steps do not wait for scripted input).
    button(3);
    g_on_sleep = [] {
        // The reverse round takes pauses 1 to 10, so the 13th is the third of the forward round.
        // The exact comparison also keeps the click from being repeated in later pauses.
        if (g_slept.size() != 13) return;
        plat::Window t = toolbar();
        const plat::WinRect r = plat::toolbar_button_rect(t, 2);
        plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
        plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
    };
    // These moves wake the loop after the stop; a run that had not really stopped would step on
    // before the probe.
    move(302, 300);
    move(303, 300);
    shown_name(o, &shown);
    // A close request of the viewer window ends the run.
    queue([this](const plat::ScriptContext&) { plat::inject_close(rec_->window); });
    move(300, 300);
    std::vector<char*> list = pointers(names);
    screening_display(nullptr, rec_, nullptr, 3, list.data(), 10);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], names[0]);
    // The forward run was stopped before it was round: after the stop
    // nothing moves and the stopped spectrum stays shown.
    const std::size_t steps = g_slept.size();
    // How many steps pass before the click takes effect is left open: at least the three made,
    // fewer than a full round of ten.
    ASSERT_GE(steps, 13u);
    ASSERT_LT(steps, 20u);
    EXPECT_EQ(g_slept, std::vector<int>(steps, 3));
    // The reverse round ended at 0, so the forward steps alone give the position: 13 pauses mean
    // position 3 and names[3] on show.
    EXPECT_EQ(screening_state().current, static_cast<int>(steps - 10));
    EXPECT_EQ(shown[1], names[steps - 10]);
    EXPECT_EQ(screening_state().stop_index, -1);
    EXPECT_EQ(screening_state().direction, 0);
    EXPECT_EQ(screening_state().wait_mode, 1);
    EXPECT_EQ(screening_state().close_request, 1);
    // The request ends only the run; the viewer window itself must survive it.
    EXPECT_TRUE(plat::window_valid(rec_->window));
    expect_restored(o);
}

// With a 2D reference the contour colours are what the run changes, so the test takes them before,
// during and after it.
TEST_F(ScreeningTest, ContourColoursOfA2DReferenceAreBack) {
    std::vector<std::string> names;
    for (int k = 0; k < 2; ++k) {
        names.push_back(dir_.path() + "/t" + std::to_string(k) + "/10/pdata/1/2rr");
        ASSERT_EQ(vexa_demo::write_2d(names.back(), 32, 32, 400.0, 4000.0, 10.0, {{5.0, 5.0, 1.0e6}}, 3 + k), 0);
    }
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 32, 32, 1000);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    ASSERT_NE(d, nullptr);
    // Fills the words with 1 to 5 in turn (word 6 gets 2), a pattern that the run's own colours
    // will not match by chance.
    for (int k = 0; k < 32; ++k) d->colours.words[k] = 1 + k % 5;
    // A copy by value, because the run writes to d->colours itself.
    const ContourColours before = d->colours;
    std::vector<int32_t> during;
    ok_form();
    // Noted after the scaling form and before the first step, while the overlay is up.
    queue([&](const plat::ScriptContext&) { during.assign(d->colours.words, d->colours.words + 32); });
    button(4);
    key_e();
    std::vector<char*> list = pointers(names);
    screening_display(nullptr, rec_, nullptr, 3, list.data(), 2);

    // Recoloured while the series is shown, as before afterwards.
    ASSERT_EQ(during.size(), 32u);
    EXPECT_NE(during, std::vector<int32_t>(before.words, before.words + 32));
    EXPECT_EQ(std::vector<int32_t>(d->colours.words, d->colours.words + 32),
              std::vector<int32_t>(before.words, before.words + 32));
    EXPECT_EQ(o->attached, nullptr);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
    EXPECT_EQ(ButtonShellGet(), nullptr);
}

// First the fixed button table, then a run in which the time slice is changed from its button and
// the button window is closed.
TEST_F(ScreeningTest, ButtonTableAndTheTimeSliceForm) {
    const ToolButton* b = screening_buttons();
    const int icons[] = {100, 101, 102, 103, 104, 96, 105};
    for (int k = 0; k < 7; ++k) {
        EXPECT_STREQ(b[k].label, "cb");
        EXPECT_EQ(b[k].flags, 0x401);
        EXPECT_EQ(b[k].image, icons[k]);
        EXPECT_NE(b[k].handler, nullptr);
    }
    // A null label ends the table after its seven entries.
    EXPECT_EQ(b[7].label, nullptr);

    // "time slice" keeps the direction and stores 90 s as 60; closing the
    // window ends the run.
    std::vector<std::string> names = series(2);
    ViewerObject* o = reference();
    ok_form();
    // Clicked here and not through button(), which would queue a pointer move behind the click;
    // the steps that follow have to be those of the form.
    queue([](const plat::ScriptContext&) {
        plat::Window t = toolbar();
        const plat::WinRect r = plat::toolbar_button_rect(t, 5);
        plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
        plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
    });
    // Field 0 is the switch and field 1 holds the seconds, as time_slice_on and time_slice show
    // after the run.
    plat::script_push(plat::step_click(kDialogFieldIdBase + 0));
    plat::script_push(forms_test::retype(1, "90"));
    ok_form();
    move(300, 300);
    // Closes the button window, where the test with "stop" closes the viewer's window; this way
    // sets stop in the state.
    queue([](const plat::ScriptContext&) { plat::inject_close(ButtonShellGet()->window); });
    move(300, 300);
    std::vector<char*> list = pointers(names);
    screening_display(nullptr, rec_, nullptr, 3, list.data(), 2);

    EXPECT_EQ(screening_state().stop, 1);
    EXPECT_EQ(screening_state().time_slice_on, 1);
    EXPECT_EQ(screening_state().time_slice, 60);
    expect_restored(o);
}

// What the viewer's redraw saw of the run, one entry per drawing of the
// reference.
std::vector<ScreeningState>& drawn_states() {
    // The draw handler is a lambda without captures, so the list it fills must have static
    // storage. It keeps its entries between tests, hence the clearing around each use.
    static std::vector<ScreeningState> v;
    return v;
}

// Calls the handlers directly, without a loop or a toolbar, so a redraw can come only from the
// handler itself.
TEST_F(ScreeningTest, EveryButtonEndsWithARedrawOfTheViewer) {
    ViewerObject* o = reference();
    o->draw_handler = [](ShellRecord*, ViewerObject*, int) { drawn_states().push_back(screening_state()); };
    const ToolButton* b = screening_buttons();
    ScreeningState& st = screening_state();
    st = ScreeningState{};
    // With three spectra and the position at 1, a step either way lands on 0 or 2 without
    // wrapping.
    st.count = 3;
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(b[k].help);
        // This handler opens a form, so its answer must be queued before the call.
        if (k == 5) plat::script_push(plat::step_click("Cancel"));  // the "Time slice" form
        st.current = 1;
        // Cleared for each button, so that what is compared below was set by this button alone.
        st.redraw = st.load = 0;
        drawn_states().clear();
        invalidate_layout(&s());  // the redraw then draws every object
        b[k].handler(nullptr, rec_, nullptr);
        // Exactly one drawing: none would leave the old picture, and two would mean needless work.
        ASSERT_EQ(drawn_states().size(), 1u);
        // Drawn after the button's change.
        const ScreeningState& d = drawn_states().back();
        // The entry is a copy taken while drawing, st is the state after the handler returned.
        // They differ if a handler draws first and changes the state afterwards.
        EXPECT_EQ(d.current, st.current);
        EXPECT_EQ(d.direction, st.direction);
        EXPECT_EQ(d.wait_mode, st.wait_mode);
        EXPECT_EQ(d.load, st.load);
    }
    drawn_states().clear();
    // Leaves a fresh state, since the next run in this process uses the same object.
    st = ScreeningState{};
}

TEST_F(ScreeningTest, EmptySeriesAndCancelledScalingReplaceNothing) {
    ViewerObject* o = reference();
    // A cancelled scaling form: nothing loaded, the mode back at 0.
    std::vector<std::string> names = series(1);
    std::vector<char*> list = pointers(names);
    plat::script_push(plat::step_click("Cancel"));
    screening_display(nullptr, rec_, nullptr, 3, list.data(), 1);
    // screening_scale_options leaves -1 here when it is cancelled; screening_display has to turn
    // that into 0.
    EXPECT_EQ(s().display.scaling_mode, 0);
    expect_restored(o);

    // No names, an empty selection, no planes on a 1D object.
    general_data_select_set_answer(select_double);
    // Source 3 takes the names passed in, here a count of 0; 0 and 1 ask the data selection, which
    // is empty; 2 pages through planes, of which a 1D object has none.
    for (int source : {3, 0, 1, 2}) {
        // Source 2 opens no scaling form; an OK queued for it would be left over for a later step.
        if (source != 2) ok_form();
        screening_display(nullptr, rec_, nullptr, source, list.data(), 0);
        expect_restored(o);
    }
    // Only the reference is left: no attempt may add an object of its own.
    EXPECT_EQ(s().object_count, 1);
}

// With source 0 no list is passed and the names come from the double. The right mouse button ends
// this run in place of the key.
TEST_F(ScreeningTest, SelectedSpectraComeFromTheDataSelection) {
    g_selection = series(3);
    general_data_select_set_answer(select_double);
    ViewerObject* o = reference();
    std::vector<std::string> shown;
    ok_form();
    shown_name(o, &shown);
    button(4);
    shown_name(o, &shown);
    press(300, 300, plat::kButtonRight);         // ends after the release
    release(300, 300, plat::kButtonRight);
    screening_display(nullptr, rec_, nullptr, 0, nullptr, 0);
    EXPECT_EQ(shown, (std::vector<std::string>{g_selection[0], g_selection[1]}));
    // Pins the limit, kind, dimensions and source that the run hands to the selection.
    EXPECT_EQ(g_select_args, (std::vector<int>{6142, 64, 2051, 16385}));
    expect_restored(o);
}

// Calls the scaling form on its own three times: without stored options, with stored mode 2, and
// cancelled. OK returns 1 and Cancel 0.
TEST_F(ScreeningTest, ScalingOptionsByMode) {
    ViewerObject* o = reference();
    *object_data_region(o, 0) = Region{1, 1, 101, 301};
    // Unreadable key: zeros, "do not scale" clears the reference.
    s().ref_scale.reference_set = 1;
    ok_form();
    // The flag was raised beforehand, so the 0 below can only come from this call.
    ASSERT_EQ(screening_scale_options(rec_, o), 1);
    EXPECT_EQ(s().ref_scale.reference_set, 0);
    EXPECT_EQ(s().display.scaling_mode, 0);

    // Mode 2: stored as 1 with the displayed region in ppm in both pairs.
    ASSERT_EQ(settings_save("viewer_scale_opt", "%d %d %f %f %f %f %f %f %f %f %d %d", 0, 2, 0.0, 0.0, 0.0, 0.0, 0.0,
                            0.0, 0.0, 0.0, 0, 0),
              0);
    ok_form();
    ASSERT_EQ(screening_scale_options(rec_, o), 1);
    float left = 0, right = 0;
    // The expected edges go through the same point-to-unit conversion as the header's own axis,
    // points 101 and 301 of axis 2, so no ppm value is written into the test.
    ASSERT_EQ(unit_point_to_value(object_data_header(o, 0), 2, 101.0f, &left), 0);
    ASSERT_EQ(unit_point_to_value(object_data_header(o, 0), 2, 301.0f, &right), 0);
    int on = 0, mode = 0, kind_1d = 0, kind_2d = 0;
    float r[8] = {};
    ASSERT_EQ(settings_load("viewer_scale_opt", "%d %d %f %f %f %f %f %f %f %f %d %d", &on, &mode, &r[0], &r[1], &r[2],
                            &r[3], &r[4], &r[5], &r[6], &r[7], &kind_1d, &kind_2d),
              0);
    // Stored as 0, 2 and 0 for on, mode and 1D kind; read back as 1, 1 and 2. The form writes the
    // key even though nothing in it was edited.
    EXPECT_EQ(on, 1);
    EXPECT_EQ(mode, 1);
    EXPECT_FLOAT_EQ(r[0], left);
    EXPECT_FLOAT_EQ(r[1], right);
    EXPECT_FLOAT_EQ(r[2], left);
    EXPECT_FLOAT_EQ(r[3], right);
    EXPECT_EQ(kind_1d, 2);
    EXPECT_EQ(kind_2d, 0);
    // The options in memory must follow the stored key, or the run would scale by the old ones.
    EXPECT_EQ(s().ref_scale.mode_1d, kScaleIntegral);
    EXPECT_EQ(s().ref_scale.reference_set, 1);
    EXPECT_FLOAT_EQ(s().ref_scale.regions_1d[0], left);

    // Cancel: the normalisation mode becomes -1.
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(screening_scale_options(rec_, o), 0);
    EXPECT_EQ(s().display.scaling_mode, -1);
}

TEST_F(ScreeningTest, CommandRefusesOtherKindsAndKeepsTheType) {
    add(kKindMs1D, 1);
    // Answers the message box that refuses the object; queued first because the command does not
    // return before it is closed.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    screening_command(nullptr, rec_, nullptr);
    ASSERT_EQ(shown().size(), 1u);
    // A refused command must not leave the viewer marked as busy.
    EXPECT_EQ(s().command_state, 0);

    reference();
    // The stored type is the choice that the form should offer checked.
    settings_save_int("screening_type", 1);
    int offered = -1;
    // Runs while the form is open, ahead of the Cancel queued after it.
    plat::script_push(forms_test::check([&](DialogRecord* d) {
        EXPECT_EQ(forms_test::title(d), "Select the objects for screening");
        offered = forms_test::checked_choice(d, 0);
    }));
    plat::script_push(plat::step_click("Cancel"));
    // Any value but 0 would do: it makes the reset by the command visible.
    s().display.scaling_mode = 3;
    screening_command(nullptr, rec_, nullptr);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(settings_load_int("screening_type", -1), 1);
    EXPECT_EQ(s().display.scaling_mode, 0);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(s().input_mode, kInputReplaceCurrent);
}

// Three runs: an empty pool that gives only a message, one pattern shown at once, and three
// patterns paged with the mouse buttons.
TEST_F(ScreeningTest, PatternPagingStepsTogglesAndEnds) {
    reference();
    // An empty pool.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    screening_patterns(rec_);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "no patterns defined");

    auto pattern = [](const char* name) {
        Pattern t{};
        // Copies one character less than the array holds; the zeroed struct supplies the
        // terminator.
        std::strncpy(t.name, name, sizeof t.name - 1);
        t.dim = 1;
        Pattern* p = pattern_new(&t);
        const float box[4] = {2.0f, 1.0f, 0.0f, 0.0f};
        pattern_add_item(p, box, "");
        return p;
    };
    ASSERT_EQ(pattern_pool_add(pattern("A")), 1);
    ViewerObject* o = s().current;
    // One pattern: shown without a list; "r" toggles the resize option.
    std::vector<std::string> seen;
    // Queues a probe for the name of the first pattern on the object, "" for none. It writes to
    // seen when it executes, so seen must outlive the run.
    auto note = [&] {
        queue([&, o](const plat::ScriptContext&) { seen.push_back(o->patterns.empty() ? "" : o->patterns[0]->name); });
    };
    note();
    queue([](const plat::ScriptContext&) { plat::inject_char('r'); });
    key_e();
    // Read before the run, so the check for the opposite holds whichever way the option started.
    const int resize = s().peak_display.pattern_ints_2[0];
    screening_patterns(rec_);
    EXPECT_EQ(seen, (std::vector<std::string>{"A"}));
    EXPECT_EQ(s().peak_display.pattern_ints_2[0], resize ? 0 : 1);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);

    // Three patterns chosen from the list: left steps on, middle back,
    // both wrap.
    ASSERT_EQ(pattern_pool_add(pattern("B")), 1);
    ASSERT_EQ(pattern_pool_add(pattern("C")), 1);
    seen.clear();
    plat::script_push(plat::step_run([](const plat::ScriptContext& c) {
        EXPECT_EQ(c.title, "Select a pattern");
    }));
    // Ctrl adds each row to the choice, so all three patterns are selected before OK.
    plat::script_push({forms_test::ctrl_click(0), forms_test::ctrl_click(1), forms_test::ctrl_click(2),
                       plat::step_click("OK")});
    // Starts at A: middle wraps back to C, left wraps on to A, and left again gives B. Each probe
    // is queued after its click, so the starting A is not noted.
    for (plat::MouseButton b : {plat::kButtonMiddle, plat::kButtonLeft, plat::kButtonLeft}) {
        press(300, 300, b);
        release(300, 300, b);
        note();
    }
    key_e();
    screening_patterns(rec_);
    EXPECT_EQ(seen, (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
}

// Pages through a cube's planes with source 2. The planes must appear as an overlay of the cube's
// object and wrap from the last to the first.
TEST_F(ScreeningTest, PlanesOfACubePageOverTheCube) {
    // A cube of our own: 5 planes along the first axis.
    const io3d_test::Dims d{{5, 8, 16}, {5, 8, 16}};
    vexa_test::DataSetDir dir(dir_.path());
    // The parameter files go from the last axis to the first: procs describes the 16 points,
    // proc3s the 5.
    dir.params("procs", vexa_test::axis_params(d.s[2], d.x[2]));
    dir.params("proc2s", vexa_test::axis_params(d.s[1], d.x[1], 0, "2000.0", "125.76", "120.0"));
    dir.params("proc3s", vexa_test::axis_params(d.s[0], d.x[0], 0, "3000.0", "50.68", "130.0"));
    const std::string path = dir.file("3rrr");
    SpectrumHeader h = io3d_test::header_3d(path, d, 0);
    io3d_test::write_data_set(&h, d, io3d_test::random_cube(d, 1000, 7), false);
    std::vector<std::string> names{path};
    // The cube needs an object of its own; the mode goes back before the run, which has to leave
    // it so.
    s().input_mode = kInputNew;
    load_objects(names, nullptr, 0, 0, 0, 0, 1, rec_, nullptr, nullptr);
    ASSERT_EQ(s().object_count, 1);
    ViewerObject* o = s().objects[0].get();
    select_object_ptr(&s(), o);
    int orientation = -1;
    // The axis lengths 5, 8 and 16 all differ, so just one orientation has five planes, whatever
    // its index is.
    for (int p = 0; p < 3 && orientation < 0; ++p)
        if (planes_per_orientation(o, 0, p) == 5) orientation = p;
    ASSERT_GE(orientation, 0);
    ASSERT_EQ(set_current_plane(o, 0, orientation), 0);
    s().input_mode = kInputReplaceCurrent;

    std::vector<std::string> titles;
    auto title = [&] {
        queue([&, o](const plat::ScriptContext&) {
            // The overlay must be a 2D data set; anything else is noted as "" and fails the
            // comparison.
            auto* plane = o->attached ? dynamic_cast<DataSet2D*>(o->attached->data_sets[0].record.get()) : nullptr;
            titles.push_back(plane ? plane->info : "");
        });
        move(301, 300);
    };
    title();
    // One probe before and five after a click give planes 1, 2, 3, 4, 5 and 1 again.
    for (int k = 0; k < 5; ++k) {
        button(4);
        title();
    }
    key_e();
    screening_display(nullptr, rec_, nullptr, 2, nullptr, 0);  // no scaling form

    const char* kind[] = {"w1w2", "w1w3", "w2w3"};
    std::vector<std::string> expected;
    for (int k : {1, 2, 3, 4, 5, 1}) expected.push_back(std::string(kind[orientation]) + " plane " + std::to_string(k));
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(s().object_count, 1);  // the planes were the cube's overlay
    EXPECT_EQ(o->attached, nullptr);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
    EXPECT_EQ(s().input_mode, kInputReplaceCurrent);
}

// Drags the overlaid trace with the "move" button and compares its baseline before and after,
// inside one run.
TEST_F(ScreeningTest, MoveShiftsTheOverlaidTraceInsideTheBand) {
    std::vector<std::string> names = series(1);
    ViewerObject* o = reference();
    float before = 0.0f, after = 0.0f;
    int warped_to = -1;
    ok_form();
    // Clicks without button(), whose pointer move to (300, 300) would count as part of the drag.
    queue([&, o](const plat::ScriptContext&) {
        before = object_1d_data(o->attached, 0)->baseline;
        plat::Window t = toolbar();
        const plat::WinRect r = plat::toolbar_button_rect(t, 6);
        plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
        plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
    });
    // The drag starts at the middle: up by 30, then below the band (back to
    // the middle), then down by 10. Positions follow the object's rectangle
    // of the run.
    const float fractions[4] = {0.1f, 0.1f, 0.6f, 0.6f};
    std::copy(fractions, fractions + 4, o->relative_rect);
    // Filled by the queued steps from the object's rectangle in the run; still -1 at the end if
    // none of them executed.
    int mid = -1;
    auto move_by = [&, o](int dy_from_middle, bool below_band) {
        // The arguments are captured by value because they are gone when the step executes. y
        // counts from the bottom while injected positions count from the top, hence height - y:
        // with a height of 600, 330 becomes 270.
        queue([&, o, dy_from_middle, below_band](const plat::ScriptContext&) {
            const GrRect& r = o->rect;
            mid = r.y + r.h / 2;
            const int y = below_band ? r.y + 4 : mid + dy_from_middle;
            plat::inject_mouse_move_at(area_, r.x + r.w / 2, plat::client_rect(area_).height - y);
        });
    };
    move_by(30, false);
    // The jump back to the middle must not count as a movement, otherwise the drags of +30 and -10
    // would not add up to 20.
    move_by(0, true);
    queue([&](const plat::ScriptContext&) { warped_to = gr_pointer_y(); });
    move_by(-10, false);
    queue([&, o](const plat::ScriptContext&) {
        // Read while the overlay still exists; after the run o->attached is null.
        after = object_1d_data(o->attached, 0)->baseline;
        const GrRect& r = o->rect;
        plat::inject_button_at(area_, r.x + r.w / 2, plat::client_rect(area_).height - mid, plat::kButtonRight, true);
    });
    queue([&, o](const plat::ScriptContext&) {
        const GrRect& r = o->rect;
        plat::inject_button_at(area_, r.x + r.w / 2, plat::client_rect(area_).height - mid, plat::kButtonRight, false);
    });
    key_e();
    std::vector<char*> list = pointers(names);
    screening_display(nullptr, rec_, nullptr, 3, list.data(), 1);
    EXPECT_GT(mid, 0);
    EXPECT_EQ(warped_to, mid);
    // +30 to 330, then back at the middle, -10 to 290.
    EXPECT_FLOAT_EQ(after - before, 20.0f);
    expect_restored(o);
}

}  // namespace
