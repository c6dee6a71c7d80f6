// The status texts the picking loops draw while following the pointer, read
// from the drawn-text log.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "peaks/peak_auto_pick.h"
#include "peaks/peak_define.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

class PeakStatusTextsTest : public mouse_test::MouseWindowTest {
protected:
    void TearDown() override {
        (void)gr_text_log_take();
        MouseWindowTest::TearDown();
    }
    // The drawn texts starting with prefix, in order.
    static std::vector<std::string> drawn_starting(const std::vector<GrTextRecord>& log, const std::string& prefix) {
        std::vector<std::string> out;
        for (const GrTextRecord& r : log)
            if (r.text.starts_with(prefix)) out.push_back(r.text);
        return out;
    }
};

// The threshold line of a 1D data set shows (height - rect y) x scale.
TEST_F(PeakStatusTextsTest, ThresholdLineShowsTheHeightTimesTheScale) {
    ViewerObject* o = add(kKind1D, 2);  // two data sets: no confirmation form
    trace_1d(o, 0, 1000, 1, 1000);
    trace_1d(o, 1, 1000, 1, 1000);
    trace(o).scale = 0.125f;
    object_data_header(o, 0)->D8 = 25;  // the line starts at 25 / 0.125 + 100
    move(400, 180);
    move(400, 250);
    press(400, 250, plat::kButtonLeft);
    release(400, 250, plat::kButtonLeft);
    std::vector<std::int32_t> t(2, 0);
    gr_text_log_start();
    ASSERT_EQ(define_threshold_interactively(rec_, o, 0, t, 0), 0);
    const std::vector<GrTextRecord> log = gr_text_log_take();
    EXPECT_EQ(t[0], 150 / 8);
    EXPECT_EQ(drawn_starting(log, ""), (std::vector<std::string>{"10.000", "18.750"}));
}

// The definition loop shows the position under the pointer at every move.
TEST_F(PeakStatusTextsTest, DefinitionLoopShowsW1AndW2AtThePointer) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    move(100, 300);
    move(400, 200);
    move(700, 300);
    move(300, 300);
    press(300, 300, plat::kButtonRight);
    gr_text_log_start();
    define_peaks_interactively(rec_, o);
    const std::vector<GrTextRecord> log = gr_text_log_take();
    // The 10 ppm axis runs over the 600 pixels from 9.99 at the left edge; a
    // 1D data set has no w1 scale.
    EXPECT_EQ(drawn_starting(log, "w1="), (std::vector<std::string>{"w1= 0.000,w2= 9.990", "w1= 0.000,w2= 4.990",
                                                                      "w1= 0.000,w2=-0.010", "w1= 0.000,w2= 6.657"}));
    // All in the status box, in the foreground colour.
    for (const GrTextRecord& r : log) {
        EXPECT_EQ(r.x, log.front().x);
        EXPECT_EQ(r.y, log.front().y);
        EXPECT_EQ(r.colour, gr_foreground_colour());
    }
}

}  // namespace
