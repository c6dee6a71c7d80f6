// Look-ups of stored peaks by name and by nearest position, and the
// peak-name prompt.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "patterns/mlist_lib.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Record 0 is a header that carries the count, so n names give n + 1 records and the peak numbers
// start at 1.
std::vector<UserPeak> named_peaks(const std::vector<std::string>& names) {
    std::vector<UserPeak> list(names.size() + 1);
    list[0].number = static_cast<std::int16_t>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        list[i + 1].number = static_cast<std::int16_t>(i + 1);
        str_copy_n(list[i + 1].name, names[i].c_str(), sizeof list[i + 1].name);
    }
    return list;
}

TEST(PeakLookup, IndexByNameIsTheFirstExactMatch) {
    // "ab" stands in records 2 and 4 and the answer is 2. Result 0 can stand for "no match"
    // because record 0 is the header.
    const std::string long_name(47, 'q');
    const std::vector<UserPeak> list = named_peaks({"abc", "ab", "x", "ab", long_name});
    struct Case {
        std::string name;
        int index;
    } cases[] = {
        {"ab", 2}, {"abc", 1}, {"x", 3}, {"a", 0}, {"abcd", 0}, {"", 0},
        {long_name + "rest", 5},  // cut to 47 like the stored names
    };
    for (const Case& c : cases) EXPECT_EQ(user_peak_index_by_name(list, c.name.c_str()), c.index) << c.name;
    EXPECT_EQ(user_peak_index_by_name({}, "ab"), 0);
    EXPECT_EQ(user_peak_index_by_name(list, nullptr), 0);
    // A count beyond the records held stops at the last one held.
    std::vector<UserPeak> short_list = named_peaks({"m", "n"});
    // The list holds the header and two peaks only. Looking for "z" forces a full scan, which
    // would run past the vector if the count alone ended it.
    short_list[0].number = 50;
    EXPECT_EQ(user_peak_index_by_name(short_list, "n"), 2);
    EXPECT_EQ(user_peak_index_by_name(short_list, "z"), 0);
    short_list[0].number = 0;
    EXPECT_EQ(user_peak_index_by_name(short_list, "m"), 0);
}

// A peak column list: the head guard, the entries (first, second, value)
// and the end guard.
std::vector<std::int32_t> peak_columns(const std::vector<std::array<int, 3>>& entries, bool guards = true) {
    // Three columns of kPeakColumnLength values follow each other in one vector, so entry i lies
    // at i, kPeakColumnLength + i and 2 * kPeakColumnLength + i. Entries and guards together must
    // fit in one column, or put would run into the next one.
    std::vector<std::int32_t> c(3 * static_cast<std::size_t>(kPeakColumnLength), 0);
    std::size_t i = 0;
    auto put = [&](int a, int b, int v) {
        c[i] = a;
        c[kPeakColumnLength + i] = b;
        c[2 * kPeakColumnLength + i] = v;
        ++i;
    };
    if (guards) put(-65536, -65536, 0);
    for (const auto& e : entries) put(e[0], e[1], e[2]);
    if (guards) put(65536, 65536, 0);
    return c;
}

TEST(PeakLookup, Nearest2dWithinTheRadius) {
    // The call takes v before u, while an entry holds its u position first. Radius 0 still
    // searches: a distance of 5 is found and one of 8 is not. Entries must ascend in the first
    // column, since the scan ends at the first one at u + radius; with 108 stored before 101, the
    // closer 101 is not reached.
    const int u = 100, v = 200;
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> entries;
        int radius, value;
    } cases[] = {
        {"(u + 8, v) is not examined", {{108, 200, 7}}, 0, 0},
        {"(u - 8, v) is too far", {{92, 200, 7}}, 0, 0},
        {"(u, v + 8) is too far", {{100, 208, 7}}, 0, 0},
        {"(u + 3, v + 4) is near", {{103, 204, 7}}, 0, 7},
        {"ties keep the earlier", {{97, 196, 1}, {103, 204, 2}}, 0, 1},
        {"the nearest wins", {{95, 200, 1}, {101, 201, 2}, {102, 202, 3}}, 0, 2},
        {"the scan stops at the first entry at u + radius", {{108, 200, 1}, {101, 200, 2}}, 0, 0},
        {"radius 3", {{97, 200, 4}, {102, 200, 5}}, 3, 5},
        {"radius 3, (u + 3, v) not examined", {{103, 200, 5}}, 3, 0},
        {"nothing near", {{50, 200, 1}, {150, 200, 2}}, 0, 0},
        {"empty list", {}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plist_nearest_2d(peak_columns(c.entries), v, u, c.radius), c.value) << c.what;
    // A list without an end entry is scanned to the end of its columns.
    std::vector<std::int32_t> open = peak_columns({}, false);
    // All entries have 95 in the first column, below u + 12 = 112, so none of them ends the scan.
    // Only the last one also has a close second value, 199, at distance sqrt(26), about 5.1;
    // finding its 9 shows that the scan covers the full column.
    for (int i = 0; i < kPeakColumnLength; ++i) open[static_cast<std::size_t>(i)] = 95;
    open[2 * kPeakColumnLength - 1] = 199;
    open[3 * kPeakColumnLength - 1] = 9;
    EXPECT_EQ(plist_nearest_2d(open, v, u, 12), 9);
    EXPECT_EQ(plist_nearest_2d(std::vector<std::int32_t>(100, 0), v, u, 0), 0);
    // A pixel list holds its count in entry 0, here inside the searched band.
    std::vector<std::int32_t> counted = peak_columns({{100, 200, 0}, {103, 204, 7}}, false);
    // Entry 0 becomes (97, 200) with value 0, only 3 away, while the real peak (103, 204) is 5
    // away. The answer 7 requires that entry 0 is skipped.
    counted[0] = 97;
    EXPECT_EQ(plist_nearest_2d(counted, v, u, 0), 7);
}

TEST(PeakLookup, Nearest1dAlongTheSecondColumn) {
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> entries;
        int n, value;
    } cases[] = {
        {"4 away", {{0, 54, 3}}, 1, 3},
        {"5 away", {{0, 55, 3}}, 1, 0},
        {"ties keep the earlier", {{0, 46, 1}, {0, 54, 2}}, 2, 1},
        {"the nearest wins", {{0, 47, 1}, {0, 51, 2}}, 2, 2},
        {"only the first n", {{0, 80, 1}, {0, 50, 2}}, 1, 0},
        {"no entries", {{0, 50, 2}}, 0, 0},
    };
    // The columns are built without guards because n counts from entry 0. With n = 1 and entries
    // at 80 and 50, the exact match in the second one is not looked at.
    for (const Case& c : cases)
        EXPECT_EQ(plist_nearest_1d(peak_columns(c.entries, false), 50, c.n), c.value) << c.what;
    // Every value equals the position asked for, so 0 can only come from the vector being too
    // short for three columns.
    EXPECT_EQ(plist_nearest_1d(std::vector<std::int32_t>(10, 50), 50, 3), 0);
}

class PeakNamePromptTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        plat::WindowClass wc;
        wc.name = "PeakNamePromptTop";
        wc.proc = plat::default_proc;
        plat::class_register(wc);
        plat::CreateParams p;
        p.class_name = "PeakNamePromptTop";
        p.style = plat::kStyleVisible;
        p.width = 600;
        p.height = 400;
        top_ = plat::window_create(p);
        plat::run_until_idle();
        ToplevelSet(top_);
    }
    void TearDown() override {
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
    }
    // Types text over the dialog's text field (field 2: prompt, separator,
    // field) and answers with the button.
    void answer(const std::string& text, const char* button) {
        // The steps are queued before the prompt is called, because the prompt returns only after
        // the dialog has been answered. The first step reads title and default text before typing
        // changes them.
        plat::script_push({plat::step_run([this](const plat::ScriptContext& c) {
                               auto* d = static_cast<DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               title_ = plat::window_text(d->shell);
                               shown_default_ = plat::window_text(d->controls[2]);
                           }),
                           plat::step_focus_field(2), plat::step_run([](const plat::ScriptContext&) {
                               // With all text selected, typing replaces the default instead of
                               // adding to it.
                               if (plat::Window f = plat::focus_get()) plat::edit_select_all(f);
                           }),
                           plat::step_type(text), plat::step_click(button)});
    }
    plat::Window top_ = nullptr;
    std::string title_, shown_default_;
};

TEST_F(PeakNamePromptTest, AsksWithTheOldNameAndKeeps47Characters) {
    UserPeak peak{};
    str_copy_n(peak.name, "H3'", sizeof peak.name);
    answer(std::string(60, 'n'), "OK");
    EXPECT_EQ(peak_name_prompt(&peak), 1);
    EXPECT_EQ(title_, "Peak name");
    EXPECT_EQ(shown_default_, "H3'");
    EXPECT_EQ(std::string(peak.name), std::string(47, 'n'));

    // Cancel returns 0 and drops the typed "other". The call with nullptr has no script queued, so
    // it must return 0 without asking.
    answer("other", "Cancel");
    EXPECT_EQ(peak_name_prompt(&peak), 0);
    EXPECT_EQ(std::string(peak.name), std::string(47, 'n'));  // the default stays
    EXPECT_EQ(peak_name_prompt(nullptr), 0);
}

}  // namespace
