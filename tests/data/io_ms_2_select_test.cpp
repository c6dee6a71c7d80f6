// The adduct selection list driven by scripted answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/io_ms_2.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/err_lib.h"

namespace {

using plat::ScriptContext;

std::vector<std::string> g_boxes;
void capture_box(const char* text) { g_boxes.push_back(text ? text : ""); }

bool locate_line(plat::Window list, int line, int& x, int& y) {
    plat::list_ensure_visible(list, line);
    const plat::WinRect r = plat::list_item_rect(list, line);
    if (r.empty()) return false;
    x = r.x + 4;
    y = r.y + r.height / 2;
    return true;
}

class AdductSelectTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        plat::script_line_locator_set(plat::kCtlReportList, locate_line);
        g_boxes.clear();
        MessageOutput out{};
        out.warning_box = &capture_box;
        message_output_set(&out);
        for (const char* n : {"[M+H]+", "[M+Na]+", "[M+K]+"}) {
            MsAdduct a;
            std::snprintf(a.name, sizeof a.name, "%s", n);
            table.push_back(a);
        }
    }
    void TearDown() override {
        message_output_set(nullptr);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
    }
    static plat::ScriptStep title_is(std::string expected) {
        return plat::step_run([expected](const ScriptContext& c) { EXPECT_EQ(c.title, expected); });
    }
    static bool shown_text(const std::string& text) {
        for (const auto& b : g_boxes)
            if (b.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<MsAdduct> table;
};

TEST_F(AdductSelectTest, AtLeastTwoRefusesASingleChoice) {
    plat::script_push({title_is("Select at least two adducts"), plat::step_click_line(1, plat::kStateControl),
                       plat::step_click("OK")});
    int count = 3;
    EXPECT_EQ(ms_select_adducts(&table, &count, 2), -1);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(shown_text("you must select at least 2 adducts"));
}

TEST_F(AdductSelectTest, CancelChoosesNothing) {
    plat::script_push({title_is("Select up to 3 adducts"), plat::step_click("Cancel")});
    int count = 3;
    EXPECT_EQ(ms_select_adducts(&table, &count, 1), -1);
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(shown_text("you must select at least one adduct"));

    std::vector<MsAdduct> again(3);
    plat::script_push({plat::step_click("Cancel")});
    EXPECT_EQ(ms_select_adducts(&again, &count, 0), 0);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(count, 0);
}

TEST_F(AdductSelectTest, PartialChoiceKeepsTableOrder) {
    plat::script_push({plat::step_click_line(2, plat::kStateControl), plat::step_click_line(0, plat::kStateControl),
                       plat::step_click("OK")});
    int count = 3;
    ASSERT_EQ(ms_select_adducts(&table, &count, 1), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[0].name, "[M+H]+");
    EXPECT_STREQ(table[1].name, "[M+K]+");
}

}  // namespace
