/*
 * Checks the toolkit's colour table from its raw bytes up to the pixels of a cleared window. The
 * early tests build the 256 entries and read the same colours back by several routes. The
 * background mode is shared state: setting it picks the background, foreground and highlight
 * entries as well as the colour cycle and its names, so each test sets the mode it needs first.
 * The last test runs the background dialog through a fake whose answer sits in two globals, and
 * follows a confirmed mode into its file and the window.
 */
#include "toolkit/l_gr_common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/registry.h"
#include "toolkit/w_gr_lib.h"

namespace {

struct Rgb {
    int r, g, b;
};

// Three bytes per entry, so index 135 reads bytes 405 to 407. There is no range check: with a
// 768-byte table i must stay within 0..255.
Rgb entry(const uint8_t* rgb, int i) { return Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}; }

// A macro, so that a failure is reported at the line using it. The do/while makes it one statement
// that fits an unbraced for loop, and a braced argument with commas needs its own parentheses.
#define EXPECT_RGB(got, R, G, B)      \
    do {                              \
        const Rgb c_ = (got);         \
        EXPECT_EQ(c_.r, R);           \
        EXPECT_EQ(c_.g, G);           \
        EXPECT_EQ(c_.b, B);           \
    } while (0)

TEST(Palette, BuiltTable) {
    uint8_t rgb[768];
    // The fill makes an entry that the builder skips show up as 85, 85, 85 instead of passing for
    // black by chance.
    std::memset(rgb, 0x55, sizeof rgb);
    gr_palette_rgb_build(rgb);
    EXPECT_RGB(entry(rgb, 128), 0, 255, 255);
    EXPECT_RGB(entry(rgb, 135), 0, 59, 255);
    EXPECT_RGB(entry(rgb, 136), 255, 0, 0);
    EXPECT_RGB(entry(rgb, 151), 0, 80, 0);
    EXPECT_RGB(entry(rgb, 159), 150, 150, 0);
    EXPECT_RGB(entry(rgb, 167), 104, 104, 104);
    EXPECT_RGB(entry(rgb, 175), 110, 0, 110);
    EXPECT_RGB(entry(rgb, 176), 0, 0, 0);
    EXPECT_RGB(entry(rgb, 177), 255, 140, 0);
    EXPECT_RGB(entry(rgb, 191), 208, 32, 144);
    for (int i = 192; i < 256; ++i) EXPECT_RGB(entry(rgb, i), 255, 255, 255);
    for (int i = 0; i < 128; ++i) EXPECT_RGB(entry(rgb, i), 0, 0, 0);  // 20..34 come later
}

TEST(Palette, CreatedPaletteHoldsTheNamedColours) {
    gr_palette_create();
    const LogicalPalette* p = gr_palette_table();
    EXPECT_EQ(p->version, 0x300);
    EXPECT_EQ(p->count, 256);
    uint8_t rgb[768];
    gr_palette_rgb_copy(rgb);
    struct Named {
        int index, r, g, b;
    };
    for (Named n : {Named{26, 255, 255, 255}, Named{27, 0, 0, 0}, Named{29, 255, 100, 100}, Named{20, 255, 0, 0},
                    Named{22, 0, 255, 0}, Named{24, 0, 0, 255}, Named{31, 0, 250, 250}, Named{28, 255, 140, 0},
                    Named{25, 255, 255, 0}, Named{23, 150, 240, 30}, Named{21, 255, 210, 210},
                    Named{32, 230, 230, 230}, Named{33, 198, 195, 198}, Named{34, 100, 100, 100},
                    Named{30, 208, 32, 144}}) {
        EXPECT_RGB(entry(rgb, n.index), n.r, n.g, n.b);
        const PaletteEntry& e = p->entries[n.index];
        EXPECT_RGB((Rgb{e.red, e.green, e.blue}), n.r, n.g, n.b);
        EXPECT_EQ(e.flags, 0);
        // Red sits in the high byte of the packed value: entry 28 with 255, 140, 0 gives 0xFF8C00.
        EXPECT_EQ(gr_palette_rgb(n.index), static_cast<uint32_t>(n.r << 16 | n.g << 8 | n.b));
    }
    // A true-colour display: entries 0..19 stay black.
    for (int i = 0; i < 20; ++i) EXPECT_RGB(entry(rgb, i), 0, 0, 0);
    gr_named_colours_set();
    // These fields hold palette indices, not colours: red is 20, the entry checked above as 255,
    // 0, 0.
    EXPECT_EQ(g_named_colours.red, 20);
    EXPECT_EQ(g_named_colours.light_red, 29);
    EXPECT_EQ(g_named_colours.cyan, 31);
}

TEST(Palette, RampFlags) {
    EXPECT_EQ(gr_palette_ramp_flag(134), 0x4000);
    EXPECT_EQ(gr_palette_ramp_flag(138), 0x8000);
    EXPECT_EQ(gr_palette_ramp_flag(146), 0x100000);
    EXPECT_EQ(gr_palette_ramp_flag(154), 0x10000);
    EXPECT_EQ(gr_palette_ramp_flag(174), 0x20000);
    EXPECT_EQ(gr_palette_ramp_flag(135), 0);
}

TEST(Palette, BackgroundModesGiveTheirColours) {
    struct Case {
        int mode, bg, fg, hl, hl2, cycle_size;
    };
    // The colours are palette indices again. Mode 0 puts white (26) on black (27), mode 3 swaps
    // the two, and mode 2 puts black on the light grey of entry 33.
    for (Case c : {Case{0, 27, 26, 25, 33, 20}, Case{2, 33, 27, 20, 24, 12}, Case{3, 26, 27, 20, 24, 12}}) {
        gr_set_background_mode(c.mode);
        EXPECT_EQ(gr_background_mode(), c.mode);
        EXPECT_EQ(gr_background_colour(), c.bg) << c.mode;
        EXPECT_EQ(gr_foreground_colour(), c.fg) << c.mode;
        EXPECT_EQ(gr_highlight_colour(), c.hl) << c.mode;
        EXPECT_EQ(gr_highlight2_colour(), c.hl2) << c.mode;
        EXPECT_EQ(gr_colour_table_size(), c.cycle_size);
    }
    // The 26 expected next is left over from mode 3, the last case of the loop, so the order of
    // the cases matters here.
    gr_set_background_mode(7);  // unknown mode: keeps the background colour
    EXPECT_EQ(gr_background_colour(), 26);
    EXPECT_EQ(gr_background_mode(), 7);
}

TEST(Palette, ColourCyclesAndNames) {
    gr_set_background_mode(kBackgroundBlack);
    const int* table = gr_colour_table();
    EXPECT_EQ(table[0], 146);
    EXPECT_EQ(table[19], 255);
    EXPECT_EQ(table[20], 0);
    int cycle[25];
    gr_colour_cycle(cycle, 25);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cycle[i], table[i]);
    for (int i = 20; i < 25; ++i) EXPECT_EQ(cycle[i], table[i - 20]);
    const char* names[32];
    EXPECT_EQ(gr_colour_names(names), 20);
    EXPECT_STREQ(names[0], "green");
    EXPECT_STREQ(names[3], "turqois");
    EXPECT_STREQ(names[19], "white");
    EXPECT_EQ(names[20], nullptr);

    gr_set_background_mode(kBackgroundGrey);
    table = gr_colour_table();
    EXPECT_EQ(table[0], 176);
    EXPECT_EQ(table[11], 188);
    EXPECT_EQ(table[12], 0);
    gr_colour_cycle(cycle, 25);
    EXPECT_EQ(cycle[12], 176);
    // With 12 colours the cycle starts over at 12 and again at 24, so both places hold the first
    // colour, 176.
    EXPECT_EQ(cycle[24], 176);
    EXPECT_EQ(gr_colour_names(names), 12);
    EXPECT_STREQ(names[0], "black");
    EXPECT_STREQ(names[11], "blue purple");
    EXPECT_EQ(names[12], nullptr);
    // A short buffer is never overrun.
    const char* few[4] = {"a", "b", "c", "d"};
    // Of the three places in the span, two take names and one the closing null. The fourth element
    // lies outside it and must keep its "d".
    EXPECT_EQ(gr_colour_names(std::span<const char*>(few, 3)), 2);
    EXPECT_EQ(few[2], nullptr);
    EXPECT_STREQ(few[3], "d");
}

// The background dialog stands in for the form of the parameter forms.
int g_dialog_answer = 0;
int g_dialog_mode = 0;
// Writes the mode only when the answer is nonzero, as a cancelled form would leave it alone. The
// null check holds the caller to asking for no font class.
int fake_dialog(int* font_class, int* mode) {
    EXPECT_EQ(font_class, nullptr);
    if (g_dialog_answer) *mode = g_dialog_mode;
    return g_dialog_answer;
}

class BackgroundEdit : public vexa_test::GrWindowTest {
protected:
    BackgroundEdit()
        : home_(dir_.file("home")), env_home_("ANALYSIS_HOME_D", home_.c_str()), cwd_(dir_.path()) {
        std::filesystem::create_directories(home_);
        // Makes the next lookup read ANALYSIS_HOME_D afresh instead of using a home folder cached
        // by an earlier test.
        registry_reset_cache();
    }
    ~BackgroundEdit() override {
        gr_background_dialog_set(nullptr);
        registry_reset_cache();
    }
    // Must stay the first member: the others take their paths from it, and it is destroyed after
    // them.
    vexa_test::TempDir dir_;
    std::string home_;
    vexa_test::ScopedEnv env_home_;
    vexa_test::ScopedCwd cwd_;
};

TEST_F(BackgroundEdit, ConfirmedModeIsStoredAndApplied) {
    const std::string file = home_ + "/MO_SESSION/morvena_X11.bg";
    EXPECT_EQ(gr_background_edit(), 0);  // no dialog installed
    gr_background_dialog_set(fake_dialog);
    g_dialog_answer = 0;
    EXPECT_EQ(gr_background_edit(), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(gr_background_mode(), kBackgroundWhite);

    g_dialog_answer = 1;
    g_dialog_mode = kBackgroundGrey;
    EXPECT_EQ(gr_background_edit(), 1);
    EXPECT_EQ(vexa_test::read_file(file), "2");
    EXPECT_EQ(gr_background_mode(), kBackgroundGrey);
    EXPECT_EQ(gr_background_colour(), 33);
    EXPECT_EQ(gr_window(), area_);  // the drawing area was taken again

    // Clearing now paints grey.
    gr_clear_window();
    EXPECT_EQ(at_up(50, 50), gr_palette_rgb(33));
}

}  // namespace
