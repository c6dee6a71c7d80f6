// The multiplet nearest to the pointer and its renaming.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/region.h"
#include "display/multi_window.h"
#include "patterns/Viewer_multiplet.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WDialog.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// A multiplet with a single line on its centre, enough for a search by distance. The name must fit
// the fixed array it is copied into.
Multiplet mcu_at(float centre, const char* name = "d") {
    Multiplet m;
    m.n_peaks = 1;
    m.s = std::make_shared<std::vector<float>>(1, centre);
    m.center = centre;
    std::strcpy(m.name, name);
    return m;
}

TEST(MultipletCursor, NearestInOneDataSet) {
    // Rectangle x 100, width 600 over points 1..601: one point per pixel,
    // p = x - 99; the pointer at 399 is point 300.
    const Region region{1, 1, 1, 601};
    // The left edge at pixel 100 stands for point 1, and 600 pixels span 600 points.
    const GrRect rect{100, 100, 600, 400};
    struct Case {
        const char* what;
        std::vector<float> centres;
        int expected;
        float distance;
    } cases[] = {
        {"30 and 120 points", {330, 420}, 0, 30},
        {"120 points alone", {420}, 0, 120},
        {"60 and 120 points", {360, 420}, -1, 60},
        {"the later only when strictly nearer", {320, 280, 250}, 0, 20},
        {"none within 200", {500, 100}, -1, kNoMultipletDistance},
        {"exactly 50 of two", {350, 420}, 0, 50},
    };
    // The cases fix two limits. A lone multiplet is taken at 120 points, but with several the
    // nearest must be within 50, and exactly 50 still counts. A distance of 200 is already out of
    // reach: centres 500 and 100 both lie 200 from point 300, and neither is found.
    for (const Case& c : cases) {
        std::vector<Multiplet> list;
        for (float p : c.centres) list.push_back(mcu_at(p));
        // Starts at a value that is no distance, so the check below shows that the call wrote one.
        float d = -1;
        EXPECT_EQ(nearest_multiplet_in_data_set(&region, &rect, list.data(), static_cast<int>(list.size()), 399, &d),
                  c.expected)
            << c.what;
        // Checked for refusals as well: the pair at 60 and 120 points returns -1 but still reports
        // 60.
        EXPECT_FLOAT_EQ(d, c.distance) << c.what;
    }
    // The pointer scale: 300 pixels over points 1..601 is 2 points a pixel.
    const GrRect narrow{100, 100, 300, 400};
    // Pixel 200 is 100 pixels right of the edge, which at 2 points a pixel is point 1 + 200 = 201,
    // exactly on this centre.
    std::vector<Multiplet> one = {mcu_at(201)};
    float d = 0;
    EXPECT_EQ(nearest_multiplet_in_data_set(&region, &narrow, one.data(), 1, 200, &d), 0);
    EXPECT_FLOAT_EQ(d, 0.0f);
    const Region flat{1, 1, 300, 300};
    // First and last column are equal, so the region spans no points and gives no scale; the
    // result is -1 rather than a match.
    EXPECT_EQ(nearest_multiplet_in_data_set(&flat, &rect, one.data(), 1, 399, &d), -1);
    EXPECT_EQ(nearest_multiplet_in_data_set(&region, &rect, nullptr, 0, 399, &d), -1);
}

class MultipletCursorTest : public mouse_test::MouseWindowTest {
protected:
    // A 1D object of n data sets showing points 1..601 over x 100..700.
    ViewerObject* spectra(int n) {
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) {
            trace_1d(o, i, 16384, 1, 601);
            // The first flag decides whether the data set takes part in the search; the tests
            // clear it to hide one.
            o->data_sets[i].multiplet_flags[0] = 1;
        }
        return o;
    }
    void set_list(ViewerObject* o, int i, const std::vector<float>& centres) {
        std::vector<Multiplet> list;
        for (float p : centres) list.push_back(mcu_at(p));
        set_multiplet_list(o, i, list);
    }
    // Types text into the name form and answers with the button.
    void answer_name(const std::string& text, const char* button) {
        // The steps are queued before the naming call, because the form holds control until a
        // button is clicked. The first step records what the form shows before anything is typed.
        plat::script_push({plat::step_run([this](const plat::ScriptContext& c) {
                               auto* d = static_cast<DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               title_ = plat::window_text(d->shell);
                               prompt_ = d->field_table.empty() || d->field_table[0].label == nullptr
                                             ? std::string()
                                             : d->field_table[0].label;
                               // Control 2 is the text field, the same one that gets the focus
                               // below; here it still holds the name offered as default.
                               shown_default_ = plat::window_text(d->controls[2]);
                               during_ = shot();
                           }),
                           plat::step_focus_field(2), plat::step_run([](const plat::ScriptContext&) {
                               // With the old text selected, typing replaces it; otherwise the new
                               // name would be joined to the default.
                               if (plat::Window f = plat::focus_get()) plat::edit_select_all(f);
                           }),
                           plat::step_type(text), plat::step_click(button)});
    }
    std::string title_, prompt_, shown_default_;
    plat::Surface during_;  // the drawing area while the form is open
};

TEST_F(MultipletCursorTest, FindsAcrossDataSetsOrExplains) {
    ViewerObject* o = spectra(2);
    // Both indices are outputs, for the data set and for the multiplet in its list.
    int i = -1, k = -1;

    // Nothing to find: hidden or missing multiplets.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // No list exists yet. The second call has a list but a cleared flag, and both give the same
    // message.
    EXPECT_EQ(find_nearest_multiplet(o, 399, &i, &k), -1);
    set_list(o, 0, {330});
    o->data_sets[0].multiplet_flags[0] = 0;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(find_nearest_multiplet(o, 399, &i, &k), -1);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, kNoMultipletsShown);
    EXPECT_EQ(shown()[1].text, kNoMultipletsShown);

    // Shown but too far.
    o->data_sets[0].multiplet_flags[0] = 1;
    set_list(o, 0, {360, 420});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // The nearest is 60 points away with a second one in the list, so the limit of 50 applies and
    // the user is asked to move closer.
    EXPECT_EQ(find_nearest_multiplet(o, 399, &i, &k), -1);
    EXPECT_EQ(shown().back().text, kMoveCursorCloserMultiplet);

    // The later data set wins only when strictly nearer.
    set_list(o, 0, {100, 330});
    set_list(o, 1, {270});
    // 330 and 270 both lie 30 points from the pointer, and on a tie the earlier data set keeps the
    // hit. Moving the second to 280 makes it 20 and strictly nearer.
    EXPECT_EQ(find_nearest_multiplet(o, 399, &i, &k), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(k, 1);
    set_list(o, 1, {280});
    EXPECT_EQ(find_nearest_multiplet(o, 399, &i, &k), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(k, 0);
    // Hidden data sets take no part.
    o->data_sets[1].multiplet_flags[0] = 0;
    EXPECT_EQ(find_nearest_multiplet(o, 399, &i, &k), 0);
    EXPECT_EQ(i, 0);
    // The count stays at the three messages from before: a successful search shows none.
    EXPECT_EQ(shown().size(), 3u);

    // Not a 1D object: -1 without a message.
    ViewerObject* two = add(kKind2D, 1);
    EXPECT_EQ(find_nearest_multiplet(two, 399, &i, &k), -1);
    EXPECT_EQ(shown().size(), 3u);
}

TEST_F(MultipletCursorTest, NamingEditsTheListAndHandsOutACopy) {
    ViewerObject* o = spectra(2);
    set_list(o, 1, {300, 500});
    // The crosshair stands at the pointer: the form opens over the bare
    // picture and the lines come back when it closes.
    const GrRect window{100, 100, 600, 400};
    const plat::Surface bare = shot();
    crosshair_start(&window, 399, 300, -1);
    const plat::Surface with_lines = shot();
    // If the crosshair left the picture unchanged, the comparisons with the bare picture below
    // would prove nothing.
    ASSERT_NE(with_lines.pixels, bare.pixels);
    answer_name(std::string(70, 'x'), "OK");
    Multiplet copy;
    // The return value is the index of the data set, here 1, since data set 0 has no multiplets.
    EXPECT_EQ(name_multiplet_at_cursor(o, 399, &copy), 1);
    EXPECT_EQ(during_.pixels, bare.pixels);
    EXPECT_EQ(shot().pixels, with_lines.pixels);
    EXPECT_EQ(crosshair_state().active, 1);
    crosshair_stop();
    EXPECT_EQ(prompt_, "enter multiplet name :  ");
    EXPECT_EQ(title_, "Give multiplet name");
    EXPECT_EQ(shown_default_, "d");
    // Of the 70 characters typed, 63 are kept.
    EXPECT_EQ(std::string(multiplet_list(o, 1)[0].name), std::string(63, 'x'));
    // The copy is handed out after the edit, so it carries the new name.
    EXPECT_STREQ(copy.name, multiplet_list(o, 1)[0].name);
    EXPECT_EQ(copy.center, 300.0f);
    EXPECT_EQ(multiplets_changed(o, 1), 1);

    // Cancel keeps the name; nothing near: -1.
    answer_name("other", "Cancel");
    // Cancelling still counts as a hit: the data set's index is returned and only the name stays
    // as it was.
    EXPECT_EQ(name_multiplet_at_cursor(o, 399, &copy), 1);
    EXPECT_EQ(std::string(multiplet_list(o, 1)[0].name), std::string(63, 'x'));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // Pixel 150 is point 51, 249 points from the nearer centre and beyond the limit of 200. The
    // message box is the only window to answer; no name form opens.
    EXPECT_EQ(name_multiplet_at_cursor(o, 150, &copy), -1);
}

}  // namespace
