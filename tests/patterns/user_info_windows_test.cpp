// The user-info mode's texts at the pointer and its two list windows: what
// is drawn where, and how the windows close and are forgotten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/mlist_lib.h"
#include "patterns/trace_lib.h"
#include "forms/form_services.h"
#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "platform/menu_system.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

class UserInfoWindowTest : public mouse_test::MouseWindowTest {
protected:
    void TearDown() override {
        (void)gr_text_log_take();
        close_w1_info_window();
        close_w2_info_window();
        MouseWindowTest::TearDown();
    }
    // A header of 100 points per axis over 10 ppm (0.1 ppm per point).
    static SpectrumHeader uiw_header(int dim_code) {
        SpectrumHeader h{};
        h.DataTypeCode = 64;
        h.dim_code = dim_code;
        for (int a = 0; a < 2; ++a) {
            h.SI[a] = 100;
            h.width[a] = 10.0f;
            h.low_edge[a] = 0.0f;
            h.step[a] = 0.1f;
        }
        return h;
    }
    static int pixel_of(const std::vector<InfoPixel>& list, int index) {
        for (const InfoPixel& e : list)
            if (e.index == index) return e.pixel;
        return -1;
    }
    // The drawn records of one text, in drawing order.
    static std::vector<GrTextRecord> records_of(const std::vector<GrTextRecord>& log, const std::string& text) {
        std::vector<GrTextRecord> out;
        for (const GrTextRecord& r : log)
            if (r.text == text) out.push_back(r);
        return out;
    }
    // The top-level window with this title, or none.
    static plat::Window window_titled(const std::string& title) {
        for (plat::Window w : plat::toplevel_windows())
            if (plat::window_valid(w) && plat::window_text(w) == title) return w;
        return nullptr;
    }
    const GrRect rect_{100, 100, 600, 400};
};

// A 1D spectrum: the info at the pointer's x is written downwards 5 pixels
// right of it from just below the top; a click lists it in the w2 window
// alone.
TEST_F(UserInfoWindowTest, OneDimensionalInfoAtThePointer) {
    SpectrumHeader h = uiw_header(1);
    const Region region{1, 1, 1, 100};
    std::vector<UserInfo> infos(2);
    infos[0] = {5.0f, "NH2"};
    infos[1] = {2.0f, "far"};
    std::vector<InfoPixel> xs;
    info_pixel_lists(&h, region, rect_, infos, &xs, nullptr);
    const int x = pixel_of(xs, 0);
    ASSERT_GT(x, rect_.x);
    move(x, 300);
    press(x, 300);
    release(x, 300);
    std::vector<std::string> w1, w2;
    bool w1_open = true;
    queue([&](const plat::ScriptContext&) {
        w1 = info_window_lines(1);
        w2 = info_window_lines(2);
        w1_open = window_titled("w1: user info") != nullptr;
    });
    move(x + 1, 300);
    queue([](const plat::ScriptContext&) { plat::inject_char('e'); });
    gr_text_log_start();
    user_infos_interactive(&h, region, rect_, infos, {}, -1, 0);
    const std::vector<GrTextRecord> log = gr_text_log_take();
    EXPECT_EQ(plat::script_steps_left(), 0u);

    const int top = rect_.y + rect_.h - g_draw_geometry.char_height;
    const char* letters[] = {"N", "H", "2"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(letters[k]);
        const std::vector<GrTextRecord> drawn = records_of(log, letters[k]);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn[0].x, x + 5);
        EXPECT_EQ(drawn[0].y, top - k * (g_draw_geometry.char_height - 1));
        EXPECT_EQ(drawn[0].colour, gr_highlight_colour());
    }
    EXPECT_TRUE(records_of(log, "f").empty());  // the far info is not current
    EXPECT_FALSE(w1_open);
    EXPECT_TRUE(w1.empty());
    ASSERT_EQ(w2.size(), 2u);
    EXPECT_EQ(w2[1], "  5.000  NH2 ***");
    // The list window draws its lines 10 pixels from its left edge.
    const std::vector<GrTextRecord> listed = records_of(log, "infos found along w2 :");
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0].x, 10);
}

// A 2D spectrum: the w1 info is written across just inside the left edge,
// 5 pixels above its y position.
TEST_F(UserInfoWindowTest, TwoDimensionalInfoAlongW1) {
    SpectrumHeader h = uiw_header(2);
    const Region region{1, 100, 1, 100};
    std::vector<UserInfo> infos(1);
    infos[0] = {5.0f, "C7"};
    std::vector<InfoPixel> xs, ys;
    info_pixel_lists(&h, region, rect_, infos, &xs, &ys);
    const int x = pixel_of(xs, 0), y = pixel_of(ys, 0);
    move(x, y);
    queue([](const plat::ScriptContext&) { plat::inject_char('e'); });
    gr_text_log_start();
    user_infos_interactive(&h, region, rect_, infos, {}, -1, 0);
    const std::vector<GrTextRecord> log = gr_text_log_take();
    EXPECT_EQ(plat::script_steps_left(), 0u);
    const std::vector<GrTextRecord> across = records_of(log, "C7");
    ASSERT_EQ(across.size(), 1u);
    EXPECT_GT(across[0].x, rect_.x);
    EXPECT_LT(across[0].x, rect_.x + g_draw_geometry.char_width);
    EXPECT_EQ(across[0].y, y + 5);
    ASSERT_FALSE(records_of(log, "C").empty());  // and down along w2
    EXPECT_EQ(records_of(log, "C")[0].x, x + 5);
}

// "Close" of its menu and the window's own close both close a list window
// and forget it: the next opening makes a new one.
TEST_F(UserInfoWindowTest, CloseMenuAndCloseBoxForgetTheWindows) {
    open_info_windows(2);
    info_window_show(1, {"infos found along w1 :", "one"});
    info_window_show(2, {"infos found along w2 :", "two"});
    const plat::Window w1 = window_titled("w1: user info"), w2 = window_titled("w2: user info");
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(info_window_lines(1).size(), 2u);

    int close_id = 0;
    for (const plat::MenuItemInfo& item : plat::menu_items(plat::window_menu(w1)))
        if (plat::menu_label_text(item.label) == "Close") close_id = item.id;
    ASSERT_NE(close_id, 0);
    plat::Message m;
    m.code = plat::Msg::Command;
    m.p1 = close_id;
    plat::post(w1, m);
    plat::run_until_idle();
    EXPECT_FALSE(plat::window_valid(w1));
    EXPECT_TRUE(info_window_lines(1).empty());
    EXPECT_EQ(info_window_lines(2).size(), 2u);

    ASSERT_TRUE(plat::inject_close(w2));
    plat::run_until_idle();
    EXPECT_FALSE(plat::window_valid(w2));
    EXPECT_TRUE(info_window_lines(2).empty());

    open_info_windows(2);
    info_window_show(1, {"again"});
    info_window_show(2, {"again"});
    EXPECT_EQ(info_window_lines(1), std::vector<std::string>{"again"});
    EXPECT_EQ(info_window_lines(2), std::vector<std::string>{"again"});
    EXPECT_NE(window_titled("w1: user info"), nullptr);
}

// Listed lines are cut to 39 characters before the nearest gets " ***";
// the windows show 300 x 400 pixels below their menu.
TEST_F(UserInfoWindowTest, ListedLinesAreCutAndTheWindowsSized) {
    SpectrumHeader h = uiw_header(1);
    const Region region{1, 1, 1, 100};
    std::vector<UserInfo> infos(1);
    const std::string text(50, 't');
    infos[0].shift = 5.0f;
    std::snprintf(infos[0].text, sizeof infos[0].text, "%s", text.c_str());
    std::vector<InfoPixel> xs;
    info_pixel_lists(&h, region, rect_, infos, &xs, nullptr);
    const int x = pixel_of(xs, 0);
    move(x, 300);
    press(x, 300);
    release(x, 300);
    std::vector<std::string> w2;
    plat::WinRect size{};
    queue([&](const plat::ScriptContext&) {
        w2 = info_window_lines(2);
        if (plat::Window w = window_titled("w2: user info")) size = plat::client_rect(w);
    });
    move(x + 1, 300);
    press(x + 1, 300, plat::kButtonRight);
    release(x + 1, 300, plat::kButtonRight);  // the right button ends the mode
    user_infos_interactive(&h, region, rect_, infos, {}, -1, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(w2.size(), 2u);
    EXPECT_EQ(w2[1], ("  5.000  " + text).substr(0, 39) + " ***");
    EXPECT_EQ(size.width, kInfoWindowWidth);
    EXPECT_EQ(size.height, kInfoWindowHeight);
    EXPECT_EQ(window_titled("w2: user info"), nullptr);
}

// With peaks "c" empties the nearest name and "C" asks before clearing all;
// without peaks the naming and transfer keys do nothing at all.
TEST_F(UserInfoWindowTest, NamingKeysNeedPeaks) {
    SpectrumHeader h = uiw_header(2);
    const Region region{1, 100, 1, 100};
    std::vector<UserInfo> infos(1);
    infos[0] = {5.0f, "N5"};
    std::vector<UserPeak> peaks(3, UserPeak{});
    peaks[0].number = 2;
    for (int k = 1; k <= 2; ++k) {
        peaks[static_cast<std::size_t>(k)].number = static_cast<std::int16_t>(k);
        peaks[static_cast<std::size_t>(k)].w1 = 20.0f * k;
        peaks[static_cast<std::size_t>(k)].w2 = 20.0f * k;
        std::snprintf(peaks[static_cast<std::size_t>(k)].name, sizeof peaks[0].name, "old%d", k);
    }
    PeakPixelList pixels;
    user_peaks_to_pixels(region, rect_, peaks, &pixels);
    const int x = pixels.second(1), y = pixels.first(1);
    std::string after_c;
    move(x, y);
    queue([](const plat::ScriptContext&) { plat::inject_char('c'); });
    queue([&](const plat::ScriptContext&) { after_c = peaks[1].name; });
    move(x + 1, y);
    queue([](const plat::ScriptContext&) { plat::inject_char('C'); });
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    move(x, y + 1);
    queue([](const plat::ScriptContext&) { plat::inject_char('e'); });
    user_infos_interactive(&h, region, rect_, infos, peaks, 0, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(after_c, "");
    EXPECT_STREQ(peaks[2].name, "old2");  // No keeps the other names
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Really clear all names in ROI ?");

    const std::size_t boxes = shown().size();
    for (const int key : {'1', '2', 'b', 'c', 'C', 't'}) {
        move(x, y);
        queue([key](const plat::ScriptContext&) { plat::inject_char(key); });
    }
    move(x + 1, y);
    queue([](const plat::ScriptContext&) { plat::inject_char('e'); });
    user_infos_interactive(&h, region, rect_, infos, {}, -1, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(shown().size(), boxes);
}

// Without a saved key the transfer form starts from 0.05, 0.05, 1, 1, 0,
// and saves what was confirmed.
TEST_F(UserInfoWindowTest, TransferStartsFromItsDefaults) {
    const SpectrumHeader h = uiw_header(2);
    std::vector<UserInfo> infos(1);
    infos[0] = {5.0f, "N5"};
    std::vector<UserPeak> peaks(2, UserPeak{});
    peaks[0].number = 1;
    peaks[1].number = 1;
    peaks[1].w1 = 50.0f;
    peaks[1].w2 = 50.0f;
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(transfer_i(&h, nullptr, infos, peaks), 1);
    EXPECT_STREQ(peaks[1].name, "N5/N5");
    float t1 = 0, t2 = 0;
    int match = -1, partial = -1, overwrite = -1;
    ASSERT_EQ(settings_load(kTransferKey, "%f %f %d %d %d", &t1, &t2, &match, &partial, &overwrite), 0);
    EXPECT_FLOAT_EQ(t1, 0.05f);
    EXPECT_FLOAT_EQ(t2, 0.05f);
    EXPECT_EQ(match, 1);
    EXPECT_EQ(partial, 1);
    EXPECT_EQ(overwrite, 0);
}

// The info file is asked for with its own prompt.
TEST_F(UserInfoWindowTest, InfoFilePrompt) {
    const PromptTable old_prompts = prompts_registered();
    const FormDataServices old_services = form_data_services();
    forms_register();
    std::vector<std::string> texts;
    plat::script_push({forms_test::check([&texts](DialogRecord* d) {
                           texts.push_back(forms_test::title(d));
                           for (const DialogField& f : d->field_table)
                               if (f.label) texts.emplace_back(f.label);
                       }),
                       plat::step_click("Cancel")});
    std::vector<UserInfo> infos(kUserInfoSlots);
    int count = 0;
    EXPECT_EQ(read_user_info_file(infos.data(), &count, "none.txt"), -1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    prompts_register(old_prompts);
    form_data_services_register(old_services);
    bool found = false;
    for (const std::string& t : texts) found = found || t.find(kUserInfoPrompt) != std::string::npos;
    EXPECT_TRUE(found) << testing::PrintToString(texts);
}

}  // namespace
