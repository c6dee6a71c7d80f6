// Message box: answers by script, buttons and keys, owner disabling, the
// record of what was shown.
#include "platform/msgbox_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"

namespace {

using namespace plat;

// The owner needs no behaviour of its own, so each message goes straight to default_proc.
int64_t msgbox_owner_proc(Window w, Message& m) { return default_proc(w, m); }

// Gives each test a fresh visible owner window on top of what GuiTest sets up. The base is set up
// first and torn down last, so the window lives only inside the time GuiTest covers.
class MessageBoxTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // SetUp runs before each test, and the class may still be registered from an earlier one,
        // so it is registered only when absent.
        if (!class_registered("BoxTestOwner")) {
            WindowClass wc;
            wc.name = "BoxTestOwner";
            wc.proc = msgbox_owner_proc;
            ASSERT_TRUE(class_register(wc));
        }
        CreateParams p;
        p.class_name = "BoxTestOwner";
        p.style = kStyleVisible;
        p.x = 50;
        p.y = 50;
        p.width = 600;
        p.height = 400;
        owner_ = window_create(p);
        ASSERT_TRUE(owner_);
    }
    void TearDown() override {
        // The handle is checked first because a test may have destroyed the owner, or SetUp may
        // have stopped before creating it.
        if (window_valid(owner_)) window_destroy(owner_);
        GuiTest::TearDown();
    }
    Window owner_ = nullptr;
};

TEST_F(MessageBoxTest, YesNoBoxAnsweredYesDisablesItsOwnerWhileOpen) {
    bool owner_enabled_while_open = true;
    Window box_seen = nullptr;
    // The steps are queued before the call, because message_box returns only once the box has a
    // result. The first step looks at the open box, the second closes it.
    script_push({step_run([&](const ScriptContext& c) {
                     owner_enabled_while_open = window_enabled(owner_);
                     box_seen = c.window;
                 }),
                 step_answer(BoxResult::Yes)});
    EXPECT_EQ(message_box(owner_, "Remove all peaks?", "", BoxIcon::Question, BoxButtons::YesNo), BoxResult::Yes);
    EXPECT_FALSE(owner_enabled_while_open);
    EXPECT_TRUE(window_enabled(owner_));
    // The handle kept from the script step must be dead by now: the box is destroyed before
    // message_box returns.
    EXPECT_FALSE(window_valid(box_seen));
    EXPECT_EQ(window_owner(owner_), nullptr);

    ASSERT_EQ(shown().size(), 1u);
    // The record keeps the arguments as they were passed, so the empty caption is recorded as
    // empty.
    const ShownRecord& r = shown()[0];
    EXPECT_EQ(r.kind, ShownKind::Box);
    EXPECT_EQ(r.caption, "");
    EXPECT_EQ(r.icon, BoxIcon::Question);
    EXPECT_EQ(r.text, "Remove all peaks?");
    EXPECT_EQ(r.buttons, BoxButtons::YesNo);
    EXPECT_EQ(r.owner, owner_);
}

TEST_F(MessageBoxTest, ButtonsKeysAndCloseGiveTheirResults) {
    struct Case {
        const char* name;
        BoxButtons buttons;
        std::vector<ScriptStep> steps;
        BoxResult expected;
    };
    // A yes/no box has no Cancel, so ESC, the close box and a Cancel answer all come out as No. A
    // box with only OK gives Ok even on ESC. The focus starts on Yes, which is why Enter alone
    // gives Yes and one Tab before it gives No.
    const Case cases[] = {
        {"click No", BoxButtons::YesNo, {step_click("No")}, BoxResult::No},
        {"click Yes by id", BoxButtons::YesNo, {step_click(static_cast<int>(BoxResult::Yes))}, BoxResult::Yes},
        {"Enter takes the first button", BoxButtons::YesNo, {step_enter()}, BoxResult::Yes},
        {"Tab then Enter", BoxButtons::YesNo, {step_tab(), step_enter()}, BoxResult::No},
        {"ESC on yes/no", BoxButtons::YesNo, {step_escape()}, BoxResult::No},
        {"close box on yes/no", BoxButtons::YesNo, {step_close()}, BoxResult::No},
        {"answer Cancel on yes/no", BoxButtons::YesNo, {step_answer(BoxResult::Cancel)}, BoxResult::No},
        {"click OK", BoxButtons::Ok, {step_click("OK")}, BoxResult::Ok},
        {"ESC on OK", BoxButtons::Ok, {step_escape()}, BoxResult::Ok},
        {"answer OK", BoxButtons::Ok, {step_answer(BoxResult::Ok)}, BoxResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_push(c.steps);
        EXPECT_EQ(message_box(owner_, "text", "", BoxIcon::Exclamation, c.buttons), c.expected);
        // A step left over here would be played into the next case's box and spoil its result.
        EXPECT_EQ(script_steps_left(), 0u);
        EXPECT_TRUE(window_enabled(owner_));
        EXPECT_EQ(message_box_window(), nullptr);
    }
}

TEST_F(MessageBoxTest, UnansweredBoxEndsAsNoAndNamesItsText) {
    // No steps are queued, so the box does not wait: it ends as No and one problem is noted. The
    // search text below has the closing quote right after "Save changes?", so only the first line
    // of the message is quoted.
    EXPECT_EQ(message_box(owner_, "Save changes?\nThe file was edited.", "", BoxIcon::Question, BoxButtons::YesNo),
              BoxResult::No);
    const std::vector<std::string> lines = take_problems();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("message box \"Save changes?\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("closed as No"), std::string::npos) << lines[0];
}

TEST_F(MessageBoxTest, WrongAnswerIsAProblemAndTheBoxStaysOpen) {
    // The box has only an OK button, so the answer Yes fits nothing: it is reported and the second
    // step then closes the box.
    script_push({step_answer(BoxResult::Yes), step_answer(BoxResult::Ok)});
    EXPECT_EQ(message_box(owner_, "Done", kCaptionDialogError, BoxIcon::Stop, BoxButtons::Ok), BoxResult::Ok);
    const std::vector<std::string> lines = take_problems();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("answer Yes"), std::string::npos) << lines[0];
    // One record for two answers shows that the same box took both and was not opened again.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].caption, "Dialog Error");
    EXPECT_EQ(shown()[0].icon, BoxIcon::Stop);
}

TEST_F(MessageBoxTest, DisabledOwnerStaysDisabledAndNullOwnerWorks) {
    // With the owner disabled beforehand, the box has to put back the earlier state and not simply
    // enable the owner when it closes.
    window_enable(owner_, false);
    script_push(step_answer(BoxResult::Ok));
    message_box(owner_, "a", "", BoxIcon::Exclamation, BoxButtons::Ok);
    EXPECT_FALSE(window_enabled(owner_));

    script_push(step_answer(BoxResult::No));
    // Without an owner there is no window to disable, and the record holds a null owner. It is the
    // second record because the box above counts too.
    EXPECT_EQ(message_box(nullptr, "b", "", BoxIcon::Question, BoxButtons::YesNo), BoxResult::No);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].owner, nullptr);
}

TEST_F(MessageBoxTest, BoxIsDrawnOverItsOwnerWithItsButtons) {
    Window box = nullptr;
    std::vector<std::string> texts;
    // Position, owner and focus are read inside the step, since the box no longer exists once
    // message_box returns.
    script_push({step_run([&](const ScriptContext& c) {
                     box = c.window;
                     for (Window b : window_children(box)) texts.push_back(window_text(b));
                     const WinRect br = window_rect(box), orect = window_rect(owner_);
                     EXPECT_GE(br.x, orect.x);
                     EXPECT_LE(br.right(), orect.right());
                     EXPECT_EQ(window_owner(box), owner_);
                     // The focus must be on a child of the box and not on the box itself, so that
                     // keys reach a button at once.
                     EXPECT_EQ(window_parent(focus_get()), box);
                 }),
                 step_answer(BoxResult::Yes)});
    message_box(owner_, "Question text", "", BoxIcon::Question, BoxButtons::YesNo);
    // The children are exactly the two buttons, in this order, so the message text is not a child
    // window.
    EXPECT_EQ(texts, (std::vector<std::string>{"Yes", "No"}));
}

}  // namespace
