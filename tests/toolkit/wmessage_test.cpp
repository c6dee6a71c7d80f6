// The toolkit's message boxes on the layer's box.
#include "toolkit/WMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/gui_fixture.h"
#include "platform/msgbox_system.h"
#include "platform/script_queue.h"

namespace {

using plat::BoxButtons;
using plat::BoxIcon;
using plat::BoxResult;

using WMessageTest = vexa_test::GuiTest;

// Each answer must be queued before its box opens, and the answers are used up in order, one per
// box. The fourth and fifth therefore drive the two questions.
TEST_F(WMessageTest, BoxesShowTheirIconButtonsAndText) {
    plat::script_push({plat::step_answer(BoxResult::Ok), plat::step_answer(BoxResult::Ok),
                       plat::step_answer(BoxResult::Ok), plat::step_answer(BoxResult::Yes),
                       plat::step_answer(BoxResult::No)});
    MessageWarningBox(nullptr, "w1");
    MessageWarningBox2(nullptr, "w2");
    MessageErrorBox(nullptr, "e");
    // MessageYesNo returns zero for Yes and nonzero for No, so a caller testing it as a boolean
    // sees true when the user declined.
    EXPECT_FALSE(MessageYesNo(nullptr, "q?"));
    EXPECT_TRUE(MessageYesNo(nullptr, "q?"));

    struct Want {
        BoxIcon icon;
        BoxButtons buttons;
        const char* text;
    };
    const Want want[] = {{BoxIcon::Exclamation, BoxButtons::Ok, "w1"},
                         {BoxIcon::Exclamation, BoxButtons::Ok, "w2"},
                         {BoxIcon::Stop, BoxButtons::Ok, "e"},
                         {BoxIcon::Question, BoxButtons::YesNo, "q?"},
                         {BoxIcon::Question, BoxButtons::YesNo, "q?"}};
    // A fatal check, because the loop below indexes five entries without testing the size again.
    ASSERT_EQ(shown().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(shown()[i].caption, "");
        EXPECT_EQ(shown()[i].icon, want[i].icon);
        EXPECT_EQ(shown()[i].buttons, want[i].buttons);
        EXPECT_EQ(shown()[i].text, want[i].text);
    }
}

TEST_F(WMessageTest, SystemErrorShowReportsTheSystemAndTheDialogError) {
    // With both error sources cleared the call must stay silent, so no answer is queued for it.
    errno = 0;
    plat::common_dialog_error_set(0);
    SystemErrorShow("nothing");
    EXPECT_TRUE(shown().empty());

    plat::script_push({plat::step_answer(BoxResult::Ok), plat::step_answer(BoxResult::Ok)});
    // The code is printed in hexadecimal without a prefix: 0x3002 becomes "3002" in the second
    // box. The system error comes first.
    plat::common_dialog_error_set(0x3002);
    errno = ENOENT;
    SystemErrorShow("Cannot open");
    // Cleared again so that the code does not carry over into later calls.
    plat::common_dialog_error_set(0);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, std::string("Cannot open\n") + std::strerror(ENOENT));
    EXPECT_EQ(shown()[0].icon, BoxIcon::Stop);
    EXPECT_EQ(shown()[1].text, "Common dialog error 3002");
}

}  // namespace
