#pragma once
// Fixture for headless GUI tests.
//
// Each test gets the headless window system, a fresh script (no steps,
// records or problem lines), ui_mode 1, and a private home folder and
// working directory (settings and the log land there). After the test every
// problem line of the script (a modal window that found no step, a step
// that found nothing to act on) and every step left unused is a failure.
//
//   TEST_F(GuiTest, AsksBeforeDeleting) {
//       plat::script_push(plat::step_answer(plat::BoxResult::Yes));
//       EXPECT_FALSE(MessageYesNo(nullptr, "Delete?"));
//       ASSERT_EQ(shown().size(), 1u);
//       EXPECT_EQ(shown()[0].icon, plat::BoxIcon::Question);
//   }
//
// A test that expects a window to end unanswered takes the line itself with
// take_problems(), which then is no failure.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/script_queue.h"

namespace vexa_test {

class GuiTest : public ::testing::Test {
protected:
    GuiTest();
    ~GuiTest() override;
    void SetUp() override;
    void TearDown() override;

    // Problem lines recorded so far (taken: no longer failures).
    std::vector<std::string> take_problems() { return plat::script_take_problems(); }
    // Boxes and file dialogs shown so far.
    const std::vector<plat::ShownRecord>& shown() const { return plat::script_records(); }
    // Destroys the top-level windows made since the test began.
    void close_new_windows();

    // Where the session folder's local sockets fit (108 characters).
    TempDir dir_{fitting_temp_base()};

private:
    struct Env;
    std::unique_ptr<Env> env_;
    std::vector<plat::Window> windows_before_;
    int old_ui_mode_ = 8;
};

// Reports problem lines and unused steps as failures of the current test
// (the fixture calls it; tests without the fixture may call it too).
void ExpectScriptClean();

// A visible 400 x 300 top-level window of the window class class_name
// (registered on first use), for tests that need a toplevel to be set.
plat::Window make_test_toplevel(const char* class_name);

}  // namespace vexa_test
