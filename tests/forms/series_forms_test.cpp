// Forms of the series tools.
#include "forms/edit_lib_series.h"

#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "forms_fixture.h"

namespace {

using namespace forms_test;

// Scripts the two-text form through queued dialog steps: first a check of title, rows and opening
// texts, then typing and a button, and only after that the call that runs them. OK returns 1 and
// fills the caller's arrays; Cancel returns 0 and leaves them as the first run set them.
class SeriesForms : public FormsTest {};

TEST_F(SeriesForms, KwelProtocolUserEditsBothTextsInPlace) {
    std::array<char, 16> user{};
    std::array<char, 112> unit{};
    std::strcpy(user.data(), "guest");
    std::strcpy(unit.data(), "/u");
    std::vector<plat::ScriptStep> steps{check([](DialogRecord* d) {
        EXPECT_EQ(title(d), "Update KWEL protocol file");
        EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogString, "new user      : ", 40},
                                             {kDialogString, "new disc unit : ", 40}}));
        EXPECT_EQ(text_of(d, 0), "guest");
        EXPECT_EQ(text_of(d, 1), "/u");
    })};
    // Thirty characters are typed for a 16-byte array, so 15 and the terminator come back.
    for (auto& s : retype(0, std::string(30, 'b'))) steps.push_back(std::move(s));
    for (auto& s : retype(1, "/data2")) steps.push_back(std::move(s));
    steps.push_back(plat::step_click("OK"));
    push(std::move(steps));
    EXPECT_EQ(edit_kwel_protocol_user(user, unit), 1);
    EXPECT_EQ(std::string(user.data()), std::string(15, 'b'));  // bounded by the caller's text
    EXPECT_EQ(std::string(unit.data()), "/data2");

    push(retype(0, "other"));
    push({plat::step_click("Cancel")});
    EXPECT_EQ(edit_kwel_protocol_user(user, unit), 0);
    EXPECT_EQ(std::string(user.data()), std::string(15, 'b'));
}

}  // namespace
