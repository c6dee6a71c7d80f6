// Hand-made multiplets: the definition mode with its button window, the
// tools by click, by region, automatic in a region, multiplet of
// multiplets, deleting one or all in a region, and the name form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/multiplet_define.h"
#include "patterns/multiplet_search.h"
#include "peaks/peak_lineshape_fit.h"
#include "platform/ctl_toolbar.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/WButtons.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using form_layout::cancel;
using form_layout::ok;
using form_layout::toggle;

PeakRecord md_peak(float w2, double intensity) {
    PeakRecord p{};
    p.w1 = 1.0f;
    p.w2 = w2;
    p.intensity = intensity;
    return p;
}

// A depth-0 multiplet of lines at the positions (centre their mean).
Multiplet md_lines(std::vector<float> lines, double intensity_sum, const char* name = "d") {
    // The caller must pass at least one position, as the mean and the share per line both divide
    // by the number of lines.
    Multiplet m;
    m.n_peaks = static_cast<int32_t>(lines.size());
    double sum = 0.0;
    for (float p : lines) sum += p;
    m.center = static_cast<float>(sum / static_cast<double>(lines.size()));
    // Moving the positions out empties the vector, so the count and the mean are taken first and
    // the next line reads the count from n_peaks.
    m.s = std::make_shared<std::vector<float>>(std::move(lines));
    m.intensity.assign(static_cast<std::size_t>(m.n_peaks), intensity_sum / m.n_peaks);
    m.intensity_sum = intensity_sum;
    std::strcpy(m.name, name);
    return m;
}

// Centres of data set 0 in list order, so that a comparison checks the order as well as the
// contents.
std::vector<float> centres(ViewerObject* o) {
    std::vector<float> out;
    for (int k = 0; k < multiplet_count(o, 0); ++k) out.push_back(multiplet_list(o, 0)[k].center);
    return out;
}

// Plays a user working with the definition tools. The helpers queue mouse input, key presses and
// form answers in the order they are called, and the tool called afterwards works through them in
// its own loop. A test therefore lists the whole session first and checks the result after the
// call.
class MultipletDefineTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        // The base class comes first, as the copy made below takes its size from the drawing area.
        MouseWindowTest::SetUp();
        // The region tools drag over the whole-window background copy.
        const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
    }
    void TearDown() override {
        // The definition state is shared by the whole program and points to an object of the test,
        // so it is cleared before the base class takes its window down.
        multiplet_definition_clear();
        MouseWindowTest::TearDown();
    }

    // A 1D NMR object of 16384 points showing points 1..601 over x 100..700
    // (point p at pixel p + 99), with Lorentz lines under the peaks.
    ViewerObject* spectrum(const std::vector<PeakRecord>& peaks) {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, 16384, 1, 601);
        SpectrumHeader* h = object_data_header(o, 0);
        // 4000 Hz over 16384 points is 0.244140625 Hz per point, or 4.096 points per Hz. Both
        // entries are set alike.
        h->hz_per_point[0] = h->hz_per_point[1] = 4000.0f / 16384.0f;
        int32_t* data = object_data_points(o, 0);
        for (int k = 0; k < 16384; ++k) {
            double v = 0.0;
            for (const PeakRecord& p : peaks) {
                // The half width is 2 points: two points from the centre d is 1 and the line has
                // half its height. Overlapping lines add up, so the fits see data that belongs to
                // the peaks in the list.
                const double d = (k - p.w2) / 2.0;
                v += p.intensity / (1.0 + d * d);
            }
            data[k] = static_cast<int32_t>(v);
        }
        // The peak list gets the same records the data was made from, so index k in a test is the
        // position in the vector passed in.
        set_peak_list(o, 0, peaks);
        return o;
    }
    ViewerObject* triplet() {
        // The peaks are out of order on purpose of the checks: by position they are entries 1, 2
        // and 0, which tells sorting by position from list order or click order.
        return spectrum({md_peak(260.0f, 100000.0), md_peak(200.0f, 100000.0), md_peak(230.0f, 200000.0)});
    }
    // The definition state for data set 0, multiplets shown.
    void define_on(ViewerObject* o) {
        o->data_sets[0].multiplet_flags[0] = 1;
        // Filling the state directly lets a test call one tool on its own, without the button
        // window and the loop around it.
        ASSERT_EQ(multiplet_definition_fill(rec_, o, 0), 0);
    }

    // Inverse of the scale above: point 230 lies at pixel 329. Fractions are cut off.
    static int pixel(double point) { return static_cast<int>(point + 99.0); }
    void click(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        move(x, y);
        press(x, y, b);
        release(x, y, b);
    }
    // A move for the tool's loop, then a click the peak cursor takes.
    void pick(double point) {
        move(pixel(point), 300);
        click(pixel(point), 300);
    }
    // The right button ends a selection, or leaves a tool with nothing chosen.
    void right_button() { click(400, 300, plat::kButtonRight); }
    void escape() {
        // Queued rather than sent at once, so that the key arrives while the loop that has to see
        // it is running.
        queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    }
    // A drag over the points first..last.
    void drag_points(int first, int last) {
        move(pixel(first), 200);
        // Starts and ends at different heights with one stop between, so the tool sees a real
        // rectangle being drawn.
        drag(pixel(first), 200, {{pixel((first + last) / 2), 300}, {pixel(last), 400}});
    }
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }

    // A click on button k of "Multiplet 1D".
    void button(int k) {
        // The window is looked up inside the step, because it exists only while the mode runs, not
        // when the test queues the click. Buttons 0 to 5 follow the table of tools, and 6 is the
        // exit button behind them.
        queue([k](const plat::ScriptContext&) {
            ShellRecord* b = ButtonShellGet();
            ASSERT_NE(b, nullptr);
            ASSERT_NE(b->toolbar_panel, nullptr);
            const std::vector<plat::Window> c = plat::window_children(b->toolbar_panel);
            ASSERT_FALSE(c.empty());
            const plat::WinRect r = plat::toolbar_button_rect(c.front(), k);
            // Press and release both go to the middle of the button's rectangle.
            plat::inject_button_at(c.front(), r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
            plat::inject_button_at(c.front(), r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
        });
    }
    // Closes "Multiplet 1D"; the move lets the waiting loop look.
    void close_buttons() {
        queue([](const plat::ScriptContext&) {
            ASSERT_NE(ButtonShellGet(), nullptr);
            plat::inject_close(ButtonShellGet()->window);
        });
        move(400, 300);
    }
    // The name form: records the toggle's label ("" without one), then
    // ticks it or not and answers.
    void name_form(std::string* label, bool tick, plat::ScriptStep answer_step) {
        // The label is written through the pointer when the form opens, so the caller's string has
        // to live until the tool has returned.
        std::vector<plat::ScriptStep> steps = {forms_test::check([label](DialogRecord* d) {
            EXPECT_EQ(forms_test::title(d), "Multiplet properties");
            const DialogField& f = forms_test::field(d, 0);
            *label = f.type == kDialogCheck && f.label != nullptr ? f.label : "";
        })};
        // Ticking has to come before the answer, which closes the form.
        if (tick) steps.push_back(toggle(0));
        steps.push_back(std::move(answer_step));
        forms_test::push(std::move(steps));
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    void run() { interactive_multiplet_define(nullptr, rec_, nullptr); }
};

// Three ways to be refused: no 1D object, no peaks, and a command already running. Each shows one
// message, which the running count of shown boxes confirms.
TEST_F(MultipletDefineTest, StartIsRefusedWithoutADataSetWithPeaksOrWhileACommandRuns) {
    add(kKind2D, 1);
    answer(plat::BoxResult::Ok);
    run();
    EXPECT_EQ(shown().size(), 1u);

    ViewerObject* o = spectrum({});
    answer(plat::BoxResult::Ok);
    run();
    EXPECT_EQ(texts().back(), kMultipletNoPeaks);

    // Another definition mode holds the state: nothing changes.
    set_peak_list(o, 0, {md_peak(200.0f, 1.0)});
    s().command_state = kCommandInteractive2;
    answer(plat::BoxResult::Ok);
    run();
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_EQ(o->data_sets[0].multiplet_flags[0], 0);
    EXPECT_EQ(multiplets_changed(o, 0), 0);
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(multiplet_definition().object, nullptr);
    // The state belongs to the command that set it, so a refused start must not release it on the
    // way out.
    EXPECT_EQ(s().command_state, kCommandInteractive2);
}

TEST_F(MultipletDefineTest, ClickedPeaksBecomeANamedTripletAndClosingEndsTheMode) {
    ViewerObject* o = triplet();
    std::vector<std::string> helps;
    for (const ToolButton& b : multiplet_define_buttons()) {
        // The table ends with an entry without a label.
        if (b.label == nullptr) break;
        EXPECT_STREQ(b.label, "cb");
        EXPECT_EQ(b.flags, 0x401);
        helps.push_back(std::to_string(b.image) + " " + b.help);
    }
    EXPECT_EQ(helps, (std::vector<std::string>{"129 automatic definition of multiplets in region",
                                               "128 define multiplet by click", "126 define multiplet by region",
                                               "131 define multiplet of multiplets", "127 delete multiplet",
                                               "130 delete multiplets in region"}));
    std::string title;
    bool mouse_swapped = false;
    // This step runs while the mode is open, so it can see the window's title and the replaced
    // mouse callback, both gone by the time the checks run.
    queue([&](const plat::ScriptContext&) {
        title = ButtonShellGet() != nullptr ? plat::window_text(ButtonShellGet()->window) : "";
        mouse_swapped = rec_->button_callback != viewer_mouse_cb;
    });
    button(1);
    for (double p : {230.0, 260.0}) pick(p);
    // The nearest peak is 240 points away. The click is answered with a message and adds nothing,
    // and the selection goes on with the next pick.
    pick(500.0);  // far from every peak
    answer(plat::BoxResult::Ok);
    pick(200.0);
    right_button();
    std::string label;
    name_form(&label, true, ok());
    close_buttons();
    // Up to here the session was only queued; it is played inside this call, from the button click
    // to the closing of the window.
    run();

    EXPECT_EQ(title, kMultipletDefineTitle);
    EXPECT_TRUE(mouse_swapped);
    EXPECT_EQ(texts(), (std::vector<std::string>{kMoveCloserToPeak}));
    EXPECT_EQ(label, "triplet");
    ASSERT_EQ(multiplet_count(o, 0), 1);
    const Multiplet& m = multiplet_list(o, 0)[0];
    EXPECT_EQ(m.depth, 0);
    // With the box for the kind ticked, the kind supplies both its short name and the description.
    EXPECT_STREQ(m.name, "t");
    EXPECT_EQ(m.description, multiplet_kind(MultipletKindId::triplet));
    // The peaks were clicked at 230, 260 and 200, yet the indices follow the positions: 200 is
    // entry 1, 230 entry 2 and 260 entry 0.
    EXPECT_EQ(m.peak_index, (std::vector<int32_t>{1, 2, 0}));
    ASSERT_NE(m.s, nullptr);
    EXPECT_EQ(*m.s, (std::vector<float>{200.0f, 230.0f, 260.0f}));
    EXPECT_FLOAT_EQ(m.center, 230.0f);
    const SpectrumHeader* h = object_data_header(o, 0);
    double sum = 0.0;
    ASSERT_EQ(m.intensity.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const PeakRecord& p = peak_list(o, 0)[m.peak_index[static_cast<std::size_t>(k)]];
        // Rounds the position to the nearest data point, where the fit starts; it covers 50 points
        // to either side.
        const int at = static_cast<int>(p.w2 + 0.5f);
        // Each line's intensity is expected to equal a separate fit of that one peak, with the
        // same start and range, rather than the intensity in the peak list.
        const double expect = peak_lineshape_fit_single(h, at, static_cast<int>(p.intensity), object_data_points(o, 0),
                                                        nullptr, at - 50, at + 50, kLineshapeModeFit);
        // Without this a fit that failed with 0 on both sides would pass the comparison.
        EXPECT_GT(expect, 0.0);
        EXPECT_DOUBLE_EQ(m.intensity[static_cast<std::size_t>(k)], expect) << k;
        sum += expect;
    }
    EXPECT_DOUBLE_EQ(m.intensity_sum, sum);
    EXPECT_EQ(m.n_coupling, 2);
    ASSERT_EQ(m.coupling.size(), 2u);
    // The gap of 30 points is about 7.32 Hz at this scale. Both gaps are equal, so both couplings
    // are.
    EXPECT_DOUBLE_EQ(m.coupling[0], points_to_hz(h, 30.0f));
    EXPECT_DOUBLE_EQ(m.coupling[1], points_to_hz(h, 30.0f));
    EXPECT_NE(m.j_info[0], '\0');
    char saved[64] = {};
    // The name given is stored and becomes the default of the next form.
    ASSERT_EQ(settings_load(kMultipletNameKey, kMultipletNameFormat, saved), 0);
    EXPECT_STREQ(saved, "t");

    // Switches on, marked for write-back; everything given back.
    for (int w = 0; w < 3; ++w) {
        // The three display switches are set in the data set and in the viewer's settings alike.
        EXPECT_EQ(o->data_sets[0].multiplet_flags[w], 1);
        EXPECT_EQ(s().multiplet_flags[w], 1);
    }
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(multiplets_changed(o, 0), 1);
    // Ending the mode has to undo what starting it took: the mouse callback, the command state,
    // the button window and the definition state.
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(multiplet_definition().object, nullptr);
}

TEST_F(MultipletDefineTest, EscapeTheExitButtonOrTheInterruptFlagEndTheModeAndASecondOneIsRefused) {
    ViewerObject* o = triplet();
    // ESC in the definition loop; a second start from inside is refused and
    // leaves the running mode alone.
    ViewerObject* seen = nullptr;
    // Calls the start again from inside the running mode. The inner call returns after its
    // message, and the object read then shows that the outer mode still has its state.
    queue([&](const plat::ScriptContext&) {
        run();
        seen = multiplet_definition().object;
    });
    answer(plat::BoxResult::Ok);
    escape();
    run();
    EXPECT_EQ(seen, o);
    // One message in total, from the refused inner start; leaving by ESC shows none.
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
    EXPECT_EQ(s().command_state, 0);

    // The exit button of "Multiplet 1D".
    button(6);
    run();
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
    EXPECT_EQ(s().command_state, 0);

    // The interrupt flag: the mode ends at once and the flag is cleared.
    s().interrupt = 1;
    run();
    EXPECT_EQ(s().interrupt, 0);
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(MultipletDefineTest, TheNameFormOffersTheKindOfTheLineCount) {
    struct Case {
        int lines;
        const char* label;
    } cases[] = {{1, "singulet"}, {2, "doublet"}, {3, "triplet"}, {4, "quartet"}, {5, "quintett"}, {6, ""}};
    for (const Case& c : cases) {
        // Only the number of lines is filled in; that alone decides which kind the form offers.
        Multiplet m;
        m.n_peaks = c.lines;
        std::string label;
        forms_test::push({forms_test::check([&](DialogRecord* d) {
                              const DialogField& f = forms_test::field(d, 0);
                              // Six lines have no kind to offer, so the first field is no check
                              // box and the label stays empty.
                              label = f.type == kDialogCheck ? f.label : "";
                          }),
                          ok()});
        EXPECT_EQ(ask_multiplet_name(&m), 0);
        EXPECT_EQ(label, c.label) << c.lines;
        // The stored default, "multiplet" before any was stored.
        EXPECT_STREQ(m.name, c.lines == 1 ? "multiplet" : "m1") << c.lines;
        // The box was not ticked, so the kind is offered but not taken over.
        EXPECT_EQ(m.description, nullptr);
        ASSERT_EQ(settings_save(kMultipletNameKey, kMultipletNameFormat, "m1"), 0);
    }
}

TEST_F(MultipletDefineTest, ACancelledNameFormStillAddsTheMultiplet) {
    ViewerObject* o = triplet();
    define_on(o);
    MultipletDefinition& d = multiplet_definition();
    // Entries 0 and 1 are the peaks at 260 and 200. Setting the flags and the request by hand
    // stands for what a selecting tool leaves behind; the apply step then builds the multiplet.
    d.selection[0] = d.selection[1] = 1;
    d.create_request = 1;
    std::string label;
    name_form(&label, true, cancel());
    // Cancelling is not a failure of the apply step: the multiplet is added with an empty name and
    // no kind, although the box was ticked before.
    ASSERT_EQ(multiplet_definition_apply(), 0);
    EXPECT_EQ(label, "doublet");
    ASSERT_EQ(multiplet_count(o, 0), 1);
    EXPECT_STREQ(multiplet_list(o, 0)[0].name, "");
    EXPECT_EQ(multiplet_list(o, 0)[0].description, nullptr);
    EXPECT_EQ(multiplet_list(o, 0)[0].peak_index, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(d.multiplet_count, 1);
    // Selection and request are used up, so a second apply would not build the same multiplet
    // again.
    EXPECT_EQ(d.selection, (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(d.create_request, 0);

    // A request without a selection builds nothing.
    d.create_request = 1;
    ASSERT_EQ(multiplet_definition_apply(), 0);
    EXPECT_EQ(multiplet_count(o, 0), 1);
}

TEST_F(MultipletDefineTest, MultipletOfMultipletsTakesOneDepthAndReplacesItsComponents) {
    ViewerObject* o = triplet();
    define_on(o);
    // One multiplet only: refused before any claim (a claim would be
    // refused with a message of its own).
    set_multiplet_list(o, 0, {md_lines({100.0f, 110.0f}, 5.0)});
    // The state is marked as taken, so that an early claim would show itself by a second message.
    s().command_state = kCommandInteractive;
    answer(plat::BoxResult::Ok);
    define_multiplet_of_multiplets(nullptr, nullptr, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{kTwoMultipletsNeeded}));
    s().command_state = 0;

    // Two doublets at 150 and 300 and a depth-1 multiplet at 450.
    Multiplet deep = md_lines({440.0f, 460.0f}, 9.0, "dd");
    deep.depth = 1;
    set_multiplet_list(o, 0, {md_lines({145.0f, 155.0f}, 3.0), deep, md_lines({295.0f, 305.0f}, 4.0)});
    // Kept to show later that the component still uses the same position array after it has left
    // the list.
    const std::shared_ptr<std::vector<float>> first_lines = multiplet_list(o, 0)[0].s;
    gr_warp_pointer(400, 300);
    // The first click sets the depth to 0. The multiplet at 450 has depth 1 and is turned down
    // with a message, after which the one at 150 can still be added.
    click(pixel(300), 300);
    click(pixel(450), 300);  // another depth
    answer(plat::BoxResult::Ok);
    click(pixel(150), 300);
    right_button();
    std::string label;
    name_form(&label, false, ok());
    // This tool finishes its work itself: it asks for the name and changes the list without an
    // apply step.
    define_multiplet_of_multiplets(nullptr, nullptr, nullptr);
    EXPECT_EQ(texts().back(), kMultipletDepthMismatch);
    EXPECT_EQ(label, "doublet");
    // Three entries become two: both components go, the one at 450 moves to the front and the new
    // multiplet follows it.
    ASSERT_EQ(multiplet_count(o, 0), 2);
    EXPECT_EQ(multiplet_list(o, 0)[0].depth, 1);
    EXPECT_FLOAT_EQ(multiplet_list(o, 0)[0].center, 450.0f);
    const Multiplet& m = multiplet_list(o, 0)[1];
    EXPECT_EQ(m.depth, 1);
    EXPECT_EQ(m.n_peaks, 2);
    EXPECT_EQ(m.n_multiplet, 2);
    ASSERT_EQ(m.sub.size(), 2u);
    // The component at 150 comes first although 300 was clicked first.
    EXPECT_EQ(m.sub[0].s, first_lines);  // list order, shallow copies
    EXPECT_FLOAT_EQ(m.sub[1].center, 300.0f);
    // One level up, the lines are the centres of the components, and the centre is their mean,
    // (150 + 300) / 2 = 225.
    EXPECT_EQ(*m.s, (std::vector<float>{150.0f, 300.0f}));
    EXPECT_FLOAT_EQ(m.center, 225.0f);
    // The components' intensity sums are taken over unscaled.
    EXPECT_EQ(m.intensity, (std::vector<double>{3.0, 4.0}));
    EXPECT_DOUBLE_EQ(m.intensity_sum, 7.0);
    EXPECT_TRUE(m.peak_index.empty());
    ASSERT_EQ(m.coupling.size(), 1u);
    // The distance of the two centres, 150 points, is about 36.62 Hz.
    EXPECT_DOUBLE_EQ(m.coupling[0], points_to_hz(object_data_header(o, 0), 150.0f));
    EXPECT_EQ(multiplet_definition().multiplet_count, 2);
    EXPECT_EQ(s().command_state, 0);

    // One selected: nothing built.
    click(pixel(225), 300);
    right_button();
    define_multiplet_of_multiplets(nullptr, nullptr, nullptr);
    EXPECT_EQ(multiplet_count(o, 0), 2);
}

TEST_F(MultipletDefineTest, DeletingOneKeepsTheOrderOfTheOthers) {
    ViewerObject* o = triplet();
    define_on(o);
    set_multiplet_list(o, 0, {md_lines({150.0f}, 1.0), md_lines({300.0f}, 1.0), md_lines({450.0f}, 1.0)});
    gr_warp_pointer(400, 300);
    // Two points beside the centre at 300, near enough to pick it among three.
    click(pixel(302), 300);
    // The tool only notes which entry is to go. The list keeps its three entries until the apply
    // step removes the one noted.
    delete_multiplet(nullptr, nullptr, nullptr);
    EXPECT_EQ(multiplet_definition().delete_index, 1);
    EXPECT_EQ(multiplet_count(o, 0), 3);
    ASSERT_EQ(multiplet_definition_apply(), 0);
    EXPECT_EQ(centres(o), (std::vector<float>{150.0f, 450.0f}));
    // Reset to -1, which means nothing to delete, so a further apply would leave the list alone.
    EXPECT_EQ(multiplet_definition().delete_index, -1);
    EXPECT_EQ(multiplet_definition().multiplet_count, 2);

    // The right button: nothing to delete.
    right_button();
    delete_multiplet(nullptr, nullptr, nullptr);
    EXPECT_EQ(multiplet_definition().delete_index, -1);
    EXPECT_EQ(s().command_state, 0);
}

// A centre on either bound is inside: with 100 to 200 the entries at 100, 150 and 200 go, while
// 99.5 and 200.5 stay half a point outside. The other cases hold none of the centres and all five.
TEST_F(MultipletDefineTest, RemovingInARegionCountsCentresOnTheBounds) {
    struct Case {
        Region region;
        std::vector<float> kept;
    } cases[] = {
        {{1, 1, 100, 200}, {99.5f, 200.5f}},
        {{1, 1, 300, 400}, {99.5f, 100.0f, 150.0f, 200.0f, 200.5f}},
        {{1, 1, 1, 601}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Multiplet> list;
        for (float p : {99.5f, 100.0f, 150.0f, 200.0f, 200.5f}) list.push_back(md_lines({p}, 1.0));
        // Starts at an impossible count, so the check shows that it is written even when nothing
        // is removed.
        int count = -1;
        ASSERT_EQ(remove_multiplets_in_region(&list, &count, c.region), 0);
        std::vector<float> kept;
        for (const Multiplet& m : list) kept.push_back(m.center);
        EXPECT_EQ(kept, c.kept) << c.region.first_col;
        EXPECT_EQ(count, static_cast<int>(c.kept.size()));
    }
}

TEST_F(MultipletDefineTest, DeletingInARegion) {
    ViewerObject* o = triplet();
    define_on(o);
    // None defined: the message, and no claim (a claim would be refused
    // with a message of its own).
    s().command_state = kCommandInteractive;
    answer(plat::BoxResult::Ok);
    delete_multiplets_in_region(nullptr, nullptr, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{kNoMultipletsDefined}));
    s().command_state = 0;

    set_multiplet_list(o, 0, {md_lines({150.0f}, 1.0), md_lines({300.0f}, 1.0), md_lines({450.0f}, 1.0)});
    // Covers the centres at 300 and 450 but not the one at 150.
    drag_points(250, 500);
    delete_multiplets_in_region(nullptr, nullptr, nullptr);
    // Unlike deleting by click, the region tool changes the list at once, with no apply step
    // between.
    EXPECT_EQ(centres(o), (std::vector<float>{150.0f}));
    EXPECT_EQ(multiplet_definition().multiplet_count, 1);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(MultipletDefineTest, TheRegionToolSelectsThePeaksBetweenTheBoundsAfterAsking) {
    // The drag over the points 100..200 gives the region 98..200.
    ViewerObject* o = spectrum({md_peak(97.0f, 1000.0), md_peak(98.0f, 1000.0), md_peak(150.0f, 1000.0),
                                md_peak(200.0f, 1000.0), md_peak(201.0f, 1000.0)});
    define_on(o);
    MultipletDefinition& d = multiplet_definition();
    // One multiplet inside the region, which makes the tool ask, and one outside, which has to
    // survive either answer.
    set_multiplet_list(o, 0, {md_lines({150.0f}, 1.0), md_lines({400.0f}, 1.0)});

    // A refused claim: the tool does nothing.
    s().command_state = kCommandInteractive;
    answer(plat::BoxResult::Ok);
    define_multiplet_by_region(nullptr, nullptr, nullptr);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(d.create_request, 0);
    s().command_state = 0;

    // No: the multiplets stay, no request, the next tool may start.
    drag_points(100, 200);
    answer(plat::BoxResult::No);
    // Refusing must also give the command state back, or the next tool could not start.
    define_multiplet_by_region(nullptr, nullptr, nullptr);
    EXPECT_EQ(texts().back(), kOverwriteInRegion);
    EXPECT_EQ(centres(o), (std::vector<float>{150.0f, 400.0f}));
    EXPECT_EQ(d.create_request, 0);
    EXPECT_EQ(s().command_state, 0);

    // Yes: the one inside goes, the peaks on and between the bounds are
    // selected.
    drag_points(100, 200);
    answer(plat::BoxResult::Yes);
    define_multiplet_by_region(nullptr, nullptr, nullptr);
    EXPECT_EQ(centres(o), (std::vector<float>{400.0f}));
    EXPECT_EQ(d.multiplet_count, 1);
    // One flag per peak: 98 and 200 lie on the bounds and count, 97 and 201 are one point outside.
    EXPECT_EQ(d.selection, (std::vector<unsigned char>{0, 1, 1, 1, 0}));
    // The tool stops at the request. The peaks are selected, but the multiplet itself is built by
    // a later apply step.
    EXPECT_EQ(d.create_request, 1);
}

TEST_F(MultipletDefineTest, TheAutomaticToolSearchesTheRegion) {
    // A 7 Hz doublet at 300 and a singlet at 500 (4.096 points per Hz).
    ViewerObject* o = spectrum({md_peak(300.0f, 100000.0), md_peak(300.0f + 7.0f * 4.096f, 90000.0),
                                md_peak(500.0f, 50000.0)});
    define_on(o);
    // No peak in the region.
    drag_points(100, 200);
    answer(plat::BoxResult::Ok);
    // With no peak in the region the tool stops at its message; the settings form is not reached,
    // so no step is queued for it.
    define_multiplets_in_region(nullptr, nullptr, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{kNoPeaksInRegion}));
    EXPECT_EQ(multiplet_count(o, 0), 0);

    // A cancelled settings form adds nothing.
    drag_points(250, 400);
    plat::script_push(cancel());
    define_multiplets_in_region(nullptr, nullptr, nullptr);
    EXPECT_EQ(multiplet_count(o, 0), 0);

    // This entry lies outside the region dragged next and shows that the search adds to the list
    // instead of replacing it.
    set_multiplet_list(o, 0, {md_lines({500.0f}, 1.0)});
    drag_points(250, 400);
    // Accepts the search settings as the form shows them.
    plat::script_push(ok());
    define_multiplets_in_region(nullptr, nullptr, nullptr);
    ASSERT_EQ(multiplet_count(o, 0), 2);
    EXPECT_FLOAT_EQ(multiplet_list(o, 0)[0].center, 500.0f);
    // The search names the result itself, so no name form has to be answered. It follows the entry
    // that was there before.
    EXPECT_STREQ(multiplet_list(o, 0)[1].name, "d");
    EXPECT_EQ(multiplet_definition().multiplet_count, 2);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
