// The log of texts drawn on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Colour numbers set before drawing, which the log must give back unchanged.
constexpr int kTextLogBlack = 27;
constexpr int kTextLogRed = 20;

// Recording state and font class are global and outlast a test, so TearDown takes the log, which
// also stops recording, and puts the font class back before the base class detaches the window.
class GrTextLog : public vexa_test::GrWindowTest {
protected:
    void TearDown() override {
        (void)gr_text_log_take();
        gr_set_font_size(old_class_);
        vexa_test::GrWindowTest::TearDown();
    }
    // This initialiser runs at construction, before SetUp sets the class to 0, so it keeps the
    // value from before the test.
    int old_class_ = g_draw_geometry.font_size_class;
};

struct TextLogRow {
    std::string text;
    int x, y, colour, font_class;
};

void expect_text_log(const std::vector<GrTextRecord>& got, const std::vector<TextLogRow>& want) {
    // A size mismatch leaves this helper at once, which keeps the loop from indexing past the end
    // of the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
        EXPECT_EQ(got[i].colour, want[i].colour);
        EXPECT_EQ(got[i].font_class, want[i].font_class);
    }
}

TEST_F(GrTextLog, RecordsTextsWithPositionColourAndFontClassWhileStarted) {
    // Off by default: nothing drawn before the start is kept.
    gr_set_colour(kTextLogBlack);
    gr_text("before", 1, 1);
    EXPECT_TRUE(gr_text_log_take().empty());

    gr_text_log_start();
    gr_set_font_size(1);
    gr_text("left", 10, 20);
    gr_set_colour(kTextLogRed);
    gr_text_centred("mid", 50, 30);
    gr_set_font_size(0);
    // Vertical text is logged one character at a time, each a step lower: "a" at y 60, "b" at 60 -
    // step.
    gr_text_vertical("ab", 5, 60);
    gr_set_origin_xy(3, 4);
    // The log holds the final position: origin 3, 4 plus offset 1, 2 gives 4, 6.
    gr_text_offset("off", 1, 2);
    gr_set_origin_xy(0, 0);
    gr_set_xor_mode();
    gr_text("xor", 7, 8);
    gr_text("", 1, 1);       // empty texts draw nothing and are not kept
    gr_text(nullptr, 1, 1);
    // The character height depends on the font class, so it is read while class 0, used for the
    // vertical text, is still set.
    const int step = g_draw_geometry.char_height - 1;
    const std::vector<GrTextRecord> log = gr_text_log_take();
    expect_text_log(log, {{"left", 10, 20, kTextLogBlack, 1},
                          {"mid", 50, 30, kTextLogRed, 1},
                          {"a", 5, 60, kTextLogRed, 0},
                          {"b", 5, 60 - step, kTextLogRed, 0},
                          {"off", 4, 6, kTextLogRed, 0},
                          {"xor", 7, 8, kXorColour, 0}});

    // Taking stops the recording; a new start begins an empty log.
    gr_set_colour(kTextLogBlack);
    gr_text("after", 1, 1);
    EXPECT_TRUE(gr_text_log_take().empty());
    gr_text_log_start();
    gr_text("again", 2, 3);
    expect_text_log(gr_text_log_take(), {{"again", 2, 3, kTextLogBlack, 0}});
}

TEST_F(GrTextLog, TextsNotDrawnWithoutAWindowAreNotKept) {
    gr_detach_window(nullptr);
    gr_text_log_start();
    // Recording is on here, so the empty log is due to the detached window alone.
    gr_text("nowhere", 10, 10);
    EXPECT_TRUE(gr_text_log_take().empty());
}

}  // namespace
