// The adduct selection list driven by scripted answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/list_line_locator.h"
#include "common/gui_fixture.h"
#include "data/io_ms_2.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/err_lib.h"

namespace {

using plat::ScriptContext;

// Holds a table of three adducts and answers the selection window from a script. Steps are queued
// before the call, because the call returns only when the window has been answered.
class AdductSelectTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
        // The list runs headless; its messages go to the console.
        ui_mode = 8;
        for (const char* n : {"[M+H]+", "[M+Na]+", "[M+K]+"}) {
            MsAdduct a;
            std::snprintf(a.name, sizeof a.name, "%s", n);
            table.push_back(a);
        }
    }
    void TearDown() override {
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
    }
    // The check runs later, when the script reaches this step, so the expected title is captured
    // by value.
    static plat::ScriptStep title_is(std::string expected) {
        return plat::step_run([expected](const ScriptContext& c) { EXPECT_EQ(c.title, expected); });
    }

    std::vector<MsAdduct> table;
};

TEST_F(AdductSelectTest, AtLeastTwoRefusesASingleChoice) {
    plat::script_push({title_is("Select at least two adducts"), plat::step_click_line(1, plat::kStateControl),
                       plat::step_click("OK")});
    // Goes in as the size of the table and comes back as the number chosen. The last argument of
    // the call is the least number accepted.
    int count = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ms_select_adducts(&table, &count, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "you must select at least 2 adducts\n");
    // A refused choice also empties the table, so callers can't go on with the old entries.
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(count, 0);
}

TEST_F(AdductSelectTest, CancelChoosesNothing) {
    plat::script_push({title_is("Select up to 3 adducts"), plat::step_click("Cancel")});
    int count = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ms_select_adducts(&table, &count, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "you must select at least one adduct\n");
    EXPECT_TRUE(table.empty());

    // With a minimum of 0, cancelling is a valid empty choice and returns 0. A fresh table is
    // needed because the refused call emptied the first one.
    std::vector<MsAdduct> again(3);
    plat::script_push({plat::step_click("Cancel")});
    EXPECT_EQ(ms_select_adducts(&again, &count, 0), 0);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(count, 0);
}

TEST_F(AdductSelectTest, PartialChoiceKeepsTableOrder) {
    // The lines are clicked in the order 2, 0, yet the result follows the table: [M+H]+ comes
    // before [M+K]+.
    plat::script_push({plat::step_click_line(2, plat::kStateControl), plat::step_click_line(0, plat::kStateControl),
                       plat::step_click("OK")});
    int count = 3;
    ASSERT_EQ(ms_select_adducts(&table, &count, 1), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[0].name, "[M+H]+");
    EXPECT_STREQ(table[1].name, "[M+K]+");
}

}  // namespace
