// Keys of the user-info mode: the radius and area prompts and the transfer
// message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "forms/forms_fixture.h"
#include "patterns/mlist_lib.h"
#include "patterns/trace_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Drives user_infos_interactive with a prepared script: pointer moves, typed characters and form
// answers are queued first, and the call then consumes them until 'e' ends the mode. The steps
// must be queued in the order the mode will ask for them, with a form's answers directly behind
// the key that opens it. A remaining step count of zero afterwards shows that the whole script was
// used.
class UserInfoKeyTest : public mouse_test::MouseWindowTest {
protected:
    // A 2D header of 100 x 100 points over 10 ppm (0.1 ppm per point).
    static SpectrumHeader uik_header() {
        SpectrumHeader h{};
        h.DataTypeCode = 64;
        h.dim_code = 2;
        for (int a = 0; a < 2; ++a) {
            h.SI[a] = 100;
            h.width[a] = 10.0f;
            h.low_edge[a] = 0.0f;
            h.step[a] = 0.1f;
        }
        return h;
    }
    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    const Region region_{1, 100, 1, 100};
    const GrRect rect_{100, 100, 600, 400};
};

// "r" and "a" ask for their numbers with their own prompts.
TEST_F(UserInfoKeyTest, RadiusAndAreaPrompts) {
    SpectrumHeader h = uik_header();
    std::vector<UserInfo> infos(1);
    infos[0] = {5.0f, "N5"};
    std::vector<std::string> labels;
    auto label = [&labels](DialogRecord* d) { labels.emplace_back(d->field_table[0].label); };
    key_at(300, 300, 'r');
    plat::script_push({forms_test::check(label), forms_test::set_text(0, "3"), plat::step_click("OK")});
    key_at(301, 300, 'a');
    plat::script_push({forms_test::check(label), plat::step_click("Cancel")});
    key_at(302, 300, 'e');
    user_infos_interactive(&h, region_, rect_, infos, {}, -1, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(labels, (std::vector<std::string>{"Search radius to find closest info (points) ? ",
                                                "area for all nearby infos (points) ? "}));
}

// "t" runs the transfer and tells how many names it wrote.
TEST_F(UserInfoKeyTest, TransferKeyReportsTheCount) {
    SpectrumHeader h = uik_header();
    std::vector<UserInfo> infos(2);
    infos[0] = {5.0f, "N5"};
    infos[1] = {3.0f, "H3"};
    std::vector<UserPeak> peaks(2, UserPeak{});
    // Entry 0 carries the number of peaks, so the peaks themselves start at index 1. Peak 1 lies
    // at points 50 and 70, that is at shifts 10 - 0.1 * 50 = 5.0 and 10 - 0.1 * 70 = 3.0, which
    // match the two infos.
    peaks[0].number = 1;
    peaks[1].number = 1;
    peaks[1].w1 = 50.0f;
    peaks[1].w2 = 70.0f;
    // The form starts from these saved values, so a bare OK confirms them: windows of 0.05 on both
    // axes, match 1, partial 1, overwrite 0.
    settings_save(kTransferKey, "%f %f %d %d %d", 0.05, 0.05, 1, 1, 0);
    key_at(300, 300, 't');
    plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    key_at(301, 300, 'e');
    user_infos_interactive(&h, region_, rect_, infos, peaks, 0, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "1 annotations changed");
    EXPECT_STREQ(peaks[1].name, "N5/H3");
}

}  // namespace
