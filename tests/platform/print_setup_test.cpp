/*
 * Drives the print setup dialog by script and checks the file, resolution and paper it gives back.
 * Steps are queued first; print_setup_dialog_run then plays them and returns true with the setup
 * filled in, or false when cancelled.
 */
#include "platform/print_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/win_system.h"

namespace {

class PrintSetupTest : public vexa_test::GuiTest {};

TEST_F(PrintSetupTest, ScriptedChoiceIsTaken) {
    plat::PrintSetup choice;
    choice.file = dir_.file("out.pdf");
    choice.dpi = 600;
    choice.paper = plat::PaperKind::Letter;
    plat::script_push(plat::step_print_setup(choice));
    // Starts from the defaults, so the values checked below can only come from the scripted
    // choice.
    plat::PrintSetup s;
    ASSERT_TRUE(plat::print_setup_dialog_run(nullptr, s));
    EXPECT_EQ(s.file, choice.file);
    EXPECT_EQ(s.dpi, 600);
    EXPECT_EQ(s.paper, plat::PaperKind::Letter);
}

TEST_F(PrintSetupTest, CancelKeepsTheSetup) {
    plat::PrintSetup s;
    s.file = "/x/y.pdf";
    s.dpi = 150;
    plat::script_push(plat::step_answer(plat::BoxResult::Cancel));
    EXPECT_FALSE(plat::print_setup_dialog_run(nullptr, s));
    EXPECT_EQ(s.file, "/x/y.pdf");
    EXPECT_EQ(s.dpi, 150);
}

TEST_F(PrintSetupTest, TypedRelativeNameInTheCurrentFolder) {
    // The fixture's working directory is a fresh folder.
    plat::script_push({plat::step_focus_field(0), plat::step_type("sub.pdf"), plat::step_click("OK")});
    plat::PrintSetup s;
    ASSERT_TRUE(plat::print_setup_dialog_run(nullptr, s));
    // A relative name comes back as a full path with forward slashes. The fields left alone keep
    // 300 dpi and A4.
    EXPECT_EQ(s.file, (std::filesystem::current_path() / "sub.pdf").lexically_normal().generic_string());
    EXPECT_EQ(s.dpi, 300);
    EXPECT_EQ(s.paper, plat::PaperKind::A4);
}

TEST_F(PrintSetupTest, RefusedNamesKeepTheDialogOpen) {
    std::vector<std::string> said;
    const auto status = [&said](const plat::ScriptContext& ctx) {
        said.push_back(plat::window_text(plat::window_child_by_id(ctx.window, plat::kPrintSetupIdStatus)));
    };
    plat::PrintSetup s;
    s.file = dir_.file("no/such/folder.pdf");
    // OK is refused twice, first because the folder does not exist, then because the backspaces
    // have emptied the name. The status text is read after each refusal, and Cancel ends the
    // dialog.
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_run(status),
                       plat::step_focus_field(0), plat::step_type(std::string(40, '\b')),
                       plat::step_answer(plat::BoxResult::Ok), plat::step_run(status),
                       plat::step_answer(plat::BoxResult::Cancel)});
    EXPECT_FALSE(plat::print_setup_dialog_run(nullptr, s));
    ASSERT_EQ(said.size(), 2u);
    // The folder message need only start with the constant; the other must match in full.
    EXPECT_EQ(said[0].rfind(plat::kPrintSetupFolderMissing, 0), 0u);
    EXPECT_EQ(said[1], plat::kPrintSetupNoFile);
}

}  // namespace
