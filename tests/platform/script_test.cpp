// Scripted answers: steps turned into input, the modal stack, the give-up
// of an unanswered modal window, and the waits.
#include "platform/script_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/sys_threads.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"

namespace {

using namespace plat;

// One message as control_proc saw it. The control's id stands in for its window, so a test can
// compare events by id alone.
struct Event {
    int id;  // control id of the child, 0 for the dialog
    Msg code;
    int64_t p1;
    uint32_t keys;
    int x, y;
};
// Written by control_proc for both control classes in order of arrival. SetUp empties it, and the
// loop test empties it again before each round.
std::vector<Event> g_events;

// The dialog under test: Close ends it with 0, a command from a child with
// the child's id.
struct DialogState {
    // The modal loops poll done, while result tells how the end came about. The initial -1 matches
    // neither Close (0) nor a child's id.
    bool done = false;
    int result = -1;
};

// Extra word 0 holds the DialogState, taken from the creation parameter on Msg::Create. The state
// must therefore live as long as the window. Until the word is set the handlers find null and
// change nothing. Msg::User ends the dialog with 42, a value neither Close nor a child's id
// produces, so a test can tell a posted message from a click.
int64_t dialog_proc(Window w, Message& m) {
    auto* st = static_cast<DialogState*>(window_word(w, 0));
    switch (m.code) {
        case Msg::Create: window_word_set(w, 0, m.ptr); return 0;
        case Msg::Close:
            if (st) st->done = true, st->result = 0;
            return 0;
        case Msg::Command:
            if (st) st->done = true, st->result = static_cast<int>(m.p1);
            return 0;
        case Msg::User:
            if (st) st->done = true, st->result = 42;
            return 0;
        default: return default_proc(w, m);
    }
}

// Records presses, keys and focus and swallows them. Messages not listed here, such as key
// releases, go to default_proc unrecorded, so indexes into the event list count only the listed
// kinds.
int64_t control_proc(Window w, Message& m) {
    switch (m.code) {
        case Msg::Char:
        case Msg::KeyDown:
        case Msg::SetFocus:
        case Msg::ButtonDown:
            g_events.push_back({window_control_id(w), m.code, m.p1, m.keys, m.x, m.y});
            return 0;
        case Msg::ButtonUp: {
            g_events.push_back({window_control_id(w), m.code, m.p1, m.keys, m.x, m.y});
            // Only ScriptTestControl acts as a button. If the list also sent a command, a click on
            // one of its lines would end the dialog with 1030 before a later step could click OK.
            if (window_class_name(w) != "ScriptTestControl") return 0;
            Message c;
            c.code = Msg::Command;
            c.p1 = window_control_id(w);
            c.control = w;
            // Posted rather than handled on the spot, so the dialog ends only when the modal loop
            // takes the command from the queue.
            post(window_parent(w), c);
            return 0;
        }
        default: return default_proc(w, m);
    }
}

// A list whose line n lies at client (5, 10 n + 5).
bool locate_line(Window, int line, int& x, int& y) {
    if (line < 0 || line > 9) return false;
    x = 5;
    y = 10 * line + 5;
    return true;
}

void register_classes() {
    struct ClassDef {
        const char* name;
        WindowProc proc;
        // The dialog needs one extra word for its state pointer; the controls keep nothing of
        // their own.
        int words;
    };
    for (const ClassDef& c : {ClassDef{"ScriptTestDialog", dialog_proc, 1},
                              ClassDef{"ScriptTestControl", control_proc, 0},
                              ClassDef{"ScriptTestList", control_proc, 0}}) {
        const char* name = c.name;
        WindowProc proc = c.proc;
        const int words = c.words;
        // Runs before every test of the fixture, but a class stays registered between tests and a
        // second registration under its name would fail.
        if (class_registered(name)) continue;
        WindowClass wc;
        wc.name = name;
        wc.proc = proc;
        wc.extra_words = words;
        ASSERT_TRUE(class_register(wc));
    }
    script_line_locator_set("ScriptTestList", locate_line);
}

class ScriptTest : public vexa_test::GuiTest {
protected:
    // The order matters: the classes must exist before the windows, and the dialog before its
    // children, since child() takes dialog_ as the parent.
    void SetUp() override {
        GuiTest::SetUp();
        g_events.clear();
        register_classes();
        CreateParams p;
        p.class_name = "ScriptTestDialog";
        p.title = "Peak options";
        p.style = kStyleVisible;
        p.x = 100;
        p.y = 100;
        p.width = 400;
        p.height = 300;
        // Reaches dialog_proc as m.ptr. The state is a member of the fixture, so it outlives the
        // window, which TearDown destroys.
        p.param = &state_;
        dialog_ = window_create(p);
        ASSERT_TRUE(dialog_);
        // The ids of OK and Cancel are what run_modal returns after a click on them. The text has
        // an ampersand, yet steps name the button plain "OK".
        child("ScriptTestControl", "&OK", 1, 10, 250);
        child("ScriptTestControl", "Cancel", 2, 100, 250);
        child("ScriptTestControl", "", 1024, 10, 10);
        child("ScriptTestControl", "", 1025, 10, 40);
        child("ScriptTestList", "", 1030, 200, 10, 100);
        foreground_set(dialog_);
    }
    void TearDown() override {
        if (window_valid(dialog_)) window_destroy(dialog_);
        GuiTest::TearDown();
    }
    Window child(const char* cls, const char* text, int id, int x, int y, int h = 20) {
        CreateParams p;
        p.class_name = cls;
        p.title = text;
        p.style = kStyleChild | kStyleVisible;
        p.x = x;
        p.y = y;
        p.width = 80;
        p.height = h;
        p.parent = dialog_;
        p.id = id;
        return window_create(p);
    }
    // The scope puts the dialog on the modal stack for just as long as the loop runs. state_ is
    // not reset here, so a test that runs the dialog twice has to do it in between.
    int run_modal(ModalHooks hooks = {}) {
        ModalScope scope(dialog_, ModalKind::Dialog, "Peak options", std::move(hooks));
        modal_loop([this] { return state_.done; });
        return state_.result;
    }
    // Keeps the order of arrival within one control, which lets tests check events by index.
    std::vector<Event> events_of(int id) const {
        std::vector<Event> out;
        for (const Event& e : g_events)
            if (e.id == id) out.push_back(e);
        return out;
    }

    DialogState state_;
    Window dialog_ = nullptr;
};

TEST_F(ScriptTest, DialogWithoutStepsEndsAsCancelWithOneLineNamingIt) {
    // 0 is the result of Msg::Close. A click on the Cancel child would have given 2, so the window
    // was closed and no button pressed.
    EXPECT_EQ(run_modal(), 0);
    const std::vector<std::string> lines = take_problems();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("dialog \"Peak options\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Cancel"), std::string::npos) << lines[0];
}

TEST_F(ScriptTest, StepsBecomeInputOfTheModalWindow) {
    // The steps depend on each other: the focus step picks control 1025, which then gets the typed
    // text, and the final click on OK ends the loop with its id 1.
    script_push({step_focus_field(1), step_type("a1"), step_tab(kStateShift), step_enter(),
                 step_click_line(3, kStateControl), step_click("OK")});
    EXPECT_EQ(run_modal(), 1);

    const std::vector<Event> field = events_of(1025);
    ASSERT_GE(field.size(), 6u);
    // Each typed character arrives as KeyDown and then Char, so "a1" takes up indexes 1 to 4 after
    // the focus event, and the shifted Tab follows at 5.
    EXPECT_EQ(field[0].code, Msg::SetFocus);
    EXPECT_EQ(field[1].code, Msg::KeyDown);
    EXPECT_EQ(field[1].p1, kKeyCharacter);
    EXPECT_EQ(field[2].code, Msg::Char);
    EXPECT_EQ(field[2].p1, 'a');
    EXPECT_EQ(field[4].p1, '1');
    EXPECT_EQ(field[5].code, Msg::KeyDown);
    EXPECT_EQ(field[5].p1, kKeyTab);
    EXPECT_EQ(field[5].keys & kStateShift, kStateShift);

    // Enter went to the focused field as well.
    int enters = 0;
    // Counts over all controls, so an Enter delivered twice or to two windows would show as 2.
    for (const Event& e : g_events) enters += e.code == Msg::KeyDown && e.p1 == kKeyReturn;
    EXPECT_EQ(enters, 1);

    const std::vector<Event> list = events_of(1030);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].code, Msg::ButtonDown);
    EXPECT_EQ(list[0].x, 5);
    EXPECT_EQ(list[0].y, 35);
    // Masked, because the state of a press may carry the pressed button's own bit as well.
    EXPECT_EQ(list[0].keys & kStateControl, kStateControl);
}

TEST_F(ScriptTest, ClickByIdAndCloseStep) {
    script_push(step_click(2));
    EXPECT_EQ(run_modal(), 2);
    // With done still true from the first run, the second loop's condition would hold before the
    // close step had any effect.
    state_ = DialogState{};
    script_push(step_close());
    EXPECT_EQ(run_modal(), 0);
}

TEST_F(ScriptTest, StepThatFindsNothingIsAProblemAndDropped) {
    // No child is called "Apply", and this run has no answer hook. Each of the two steps costs one
    // problem line and is dropped, so the click on Cancel still gets its turn and ends the dialog
    // with 2.
    script_push({step_click("Apply"), step_answer(BoxResult::Yes), step_click("Cancel")});
    EXPECT_EQ(run_modal(), 2);
    const std::vector<std::string> lines = take_problems();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("click \"Apply\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("answer Yes"), std::string::npos) << lines[1];
}

TEST_F(ScriptTest, AnswerStepsGoToTheModalWindowsHook) {
    BoxResult seen = BoxResult::None;
    ModalHooks hooks;
    // The return value tells whether the hook took the step. This one ends the dialog by setting
    // the state directly, without a message, and the loop's condition picks that up.
    hooks.answer = [&](const ScriptStep& s) {
        if (s.kind != ScriptStep::Kind::Answer) return false;
        seen = s.answer;
        state_.done = true;
        state_.result = 7;
        return true;
    };
    script_push(step_answer(BoxResult::No));
    EXPECT_EQ(run_modal(std::move(hooks)), 7);
    EXPECT_EQ(seen, BoxResult::No);
}

TEST_F(ScriptTest, RunStepSeesWindowRecordAndTitle) {
    int record = 5;
    ScriptContext seen;
    ModalHooks hooks;
    hooks.record = &record;
    script_push(step_run([&](const ScriptContext& c) {
        seen = c;
        // The step has to end the dialog itself, as no other step follows. The close goes through
        // dialog_proc and gives result 0.
        inject_close(c.window);
    }));
    EXPECT_EQ(run_modal(std::move(hooks)), 0);
    EXPECT_EQ(seen.window, dialog_);
    EXPECT_EQ(seen.record, &record);
    EXPECT_EQ(seen.title, "Peak options");
}

// The first step opens a second modal window and loops inside the step itself. While that inner
// scope is on the stack the next step goes to it, and its posted Msg::User ends the inner loop
// with 42. Only then does the first step return, and the close step reaches the outer dialog.
TEST_F(ScriptTest, NestedModalWindowsAreAnsweredInnermostFirst) {
    DialogState inner_state;
    CreateParams p;
    p.class_name = "ScriptTestDialog";
    p.title = "inner";
    p.style = kStyleVisible;
    p.width = 100;
    p.height = 100;
    p.param = &inner_state;
    // Declared outside the step because it is compared after the run. By then the window is
    // destroyed and only the handle's value is used.
    Window inner = nullptr;
    std::vector<Window> order;
    script_push({step_run([&](const ScriptContext& c) {
                     order.push_back(c.window);
                     inner = window_create(p);
                     ModalScope scope(inner, ModalKind::Dialog, "inner");
                     modal_loop([&] { return inner_state.done; });
                     window_destroy(inner);
                 }),
                 step_run([&](const ScriptContext& c) {
                     order.push_back(c.window);
                     post(c.window, [] {
                         Message m;
                         m.code = Msg::User;
                         return m;
                     }());
                 }),
                 step_close()});
    EXPECT_EQ(run_modal(), 0);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], dialog_);
    EXPECT_EQ(order[1], inner);
    EXPECT_EQ(inner_state.result, 42);
}

TEST_F(ScriptTest, WaitBlocksForThePostWhileAJobRuns) {
    // Marks a job as running, so the empty script does not count as an unanswered dialog. Without
    // it the dialog would be closed with result 0 and a problem line, as in the test without
    // steps, instead of waiting for the worker's 42.
    job_wait_begin();
    std::thread worker([w = dialog_] {
        Message m;
        m.code = Msg::User;
        post(w, m);
    });
    EXPECT_EQ(run_modal(), 42);
    worker.join();
    job_wait_end();
    EXPECT_TRUE(take_problems().empty());
}

TEST_F(ScriptTest, WaitOutsideModalWindowsReturnsAnEmptyMessage) {
    Message m;
    // Set to something other than None, so the check below proves that wait_message overwrote it.
    m.code = Msg::Paint;
    run_until_idle();
    EXPECT_TRUE(wait_message(m));
    EXPECT_EQ(m.code, Msg::None);
    EXPECT_EQ(take_problems().size(), 1u);
}

// An interactive loop outside any modal window that ends only on ESC or
// the right button: once the steps ran out it is given ESC, then a right
// click at the pointer, and ends.
TEST_F(ScriptTest, LoopOutsideModalWindowsIsGivenItsWaysOut) {
    // Control 1024 covers client x 10 to 89 and y 10 to 29, so the right click given at the
    // pointer is recorded under its id.
    int x = 30, y = 15;  // over control 1024
    client_to_screen(dialog_, x, y);
    pointer_warp(x, y);
    run_until_idle();
    // kKeyNone stands for the round that ends on the right button. That round lets the ESC go by
    // and waits on for the click.
    for (Key ends_on : {kKeyEscape, kKeyNone}) {
        SCOPED_TRACE(ends_on == kKeyEscape ? "ESC" : "right button");
        g_events.clear();
        int waits = 0;
        // The limit turns a loop that is never given its way out into a failed check instead of a
        // hang. Empty messages count towards it too.
        for (bool done = false; !done && waits < 100; ++waits) {
            Message m;
            ASSERT_TRUE(wait_message(m));
            if (m.code == Msg::None) continue;
            done = ends_on == kKeyEscape ? m.code == Msg::KeyDown && m.p1 == kKeyEscape
                                         : m.code == Msg::ButtonDown && (m.keys & kStateRight) != 0;
            // The message that ends the loop is still dispatched. That is how the right press gets
            // into g_events as the last event of control 1024.
            message_translate(m);
            message_dispatch(m);
        }
        EXPECT_LT(waits, 100);
        const std::vector<std::string> problems = take_problems();
        ASSERT_GE(problems.size(), 2u);
        EXPECT_EQ(problems[0], "script: no step left while waiting outside any modal window");
        if (ends_on == kKeyNone) {
            const std::vector<Event> presses = events_of(1024);
            ASSERT_FALSE(presses.empty());
            EXPECT_EQ(presses.back().code, Msg::ButtonDown);
        }
        // A pushed step starts the count again.
        run_until_idle();
        // The step does nothing; taking it is enough to clear the ran-out state. The queue is
        // drained first so the wait below has to turn to the script.
        script_push(step_run([](const ScriptContext&) {}));
        Message m;
        EXPECT_TRUE(wait_message(m));
        EXPECT_FALSE(script_ran_out_outside_modal());
    }
}

TEST(ScriptDeathTest, LoopThatIgnoresEveryWayOutEndsTheProcessWithThree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The loop never looks at its message, so only wait_message itself can end the process. The
    // exit code and the text on standard error are both checked.
    EXPECT_EXIT(
        {
            for (;;) {
                Message m;
                wait_message(m);
            }
        },
        ::testing::ExitedWithCode(3), "ending the process");
}

TEST_F(ScriptTest, PumpUntilDispatchesQueuedMessages) {
    Message m;
    m.code = Msg::User;
    post(dialog_, m);
    // Neither a modal scope nor a step is involved: the message already in the queue reaches
    // dialog_proc, which sets done.
    EXPECT_TRUE(script_pump_until([this] { return state_.done; }));
    EXPECT_EQ(state_.result, 42);
}

TEST(ScriptDeathTest, QuitInsideAModalLoopEndsTheProcessWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            post_quit(5);
            modal_loop([] { return false; });
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
