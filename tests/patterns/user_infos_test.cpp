// User infos: the info file, look-ups, the transfer into peak names and the
// interactive mode driven by scripted events.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "forms/form_services.h"
#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "patterns/mlist_lib.h"
#include "toolkit/prompts.h"
#include "patterns/trace_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Checks user infos from the parsed text through to the peak names they end up in. The plain tests
// call the parser and the look-ups directly; the fixture tests queue pointer, key and form steps
// and then make one blocking call that consumes them. Anything that exists only while the mode
// runs has to be captured by a queued step between the keys. Forms read their starting values from
// the settings store, so a test saves the key before it opens the form.
TEST(UserInfoFile, RecordsAndLimits) {
    std::vector<UserInfo> infos(kUserInfoSlots);
    // A record starts at '#' with its shift, and the rest of the line is its text. The leading
    // line without '#' is skipped, the blank before the line end is dropped, and the last record
    // needs no newline.
    ASSERT_EQ(parse_user_infos("text\n#8.01 H-1 of ring \n#7.25 NH", infos), 2);
    EXPECT_FLOAT_EQ(infos[0].shift, 8.01f);
    EXPECT_STREQ(infos[0].text, "H-1 of ring");
    EXPECT_FLOAT_EQ(infos[1].shift, 7.25f);
    EXPECT_STREQ(infos[1].text, "NH");

    std::string many;
    for (int k = 0; k < 1500; ++k) many += "#" + std::to_string(k) + " t\n";
    // The result is the number of records stored, not the 1500 found in the text.
    EXPECT_EQ(parse_user_infos(many, infos), kUserInfoMax);
    // Texts over 127 characters are cut.
    ASSERT_EQ(parse_user_infos("#1.0 " + std::string(200, 'x'), infos), 1);
    EXPECT_EQ(std::string(infos[0].text), std::string(127, 'x'));
}

TEST(UserInfoLookups, RadiusNearestAndNames) {
    SpectrumHeader h{};
    // This step is 1/256, which a float holds exactly, so the expected radius does not hang on
    // rounding. The finer step gives the wider radius in points, 12 against 5.
    h.step[0] = 0.00390625f;
    EXPECT_EQ(user_info_search_radius(&h), 12);
    h.step[0] = 0.02f;
    EXPECT_EQ(user_info_search_radius(&h), 5);

    const std::vector<InfoPixel> list{{100, 3}, {104, 1}, {120, 0}, {kInfoListEnd, -1}};
    EXPECT_EQ(nearest_pixel_entry(list, 104, 5), 1);  // exactly at the pointer
    // The result is the entry's info index, not its place in the list. From 101 the pixels 100 and
    // 104 both lie within 5, and 100 wins with distance 1 against 3, giving index 3.
    EXPECT_EQ(nearest_pixel_entry(list, 101, 5), 3);
    // Pixels 104 and 120 are both 8 away, outside the radius of 5, so nothing is found.
    EXPECT_EQ(nearest_pixel_entry(list, 112, 5), -1);

    struct Case {
        const char* old_name;
        const char* first;
        const char* second;
        int overwrite;
        int written;
        const char* result;
    };
    // With overwrite 0 an old name that holds a letter is kept and 0 is returned, while "12" and
    // the empty name are replaced. A missing half leaves its side of the slash empty, as in "a/"
    // and "/b".
    for (const Case& c : {Case{"HN", "a", "b", 0, 0, "HN"}, Case{"12", "a", "b", 0, 1, "a/b"},
                          Case{"", "a", "", 0, 1, "a/"}, Case{"HN", "", "b", 1, 1, "/b"}}) {
        char name[48] = {};
        std::snprintf(name, sizeof name, "%s", c.old_name);
        EXPECT_EQ(compose_peak_name(name, c.first, c.second, c.overwrite), c.written) << c.old_name;
        EXPECT_STREQ(name, c.result);
    }
    char name[48] = {};
    const std::string long_text(60, 'y');
    // The 60 characters alone overfill the 48-byte name, so slash and second part are lost and 47
    // characters plus the terminator remain. The cut name still counts as written.
    EXPECT_EQ(compose_peak_name(name, long_text.c_str(), "z", 1), 1);
    EXPECT_EQ(std::string(name), std::string(47, 'y'));
}

using mouse_test::MouseWindowTest;

class UserInfoModeTest : public MouseWindowTest {
protected:
    // A 2D header of 100 x 100 points over 10 ppm (0.1 ppm per point).
    static SpectrumHeader header_2d() {
        SpectrumHeader h{};
        h.DataTypeCode = 64;
        h.dim_code = 2;
        for (int a = 0; a < 2; ++a) {
            h.SI[a] = 100;
            h.width[a] = 10.0f;
            h.low_edge[a] = 0.0f;
            h.step[a] = 0.1f;
        }
        return h;
    }
    static std::vector<UserPeak> peaks_at(const std::vector<std::pair<float, float>>& w1_w2) {
        // Entry 0 is reserved for the peak count, hence the extra element: three pairs give four
        // entries, numbered 1 to 3 from index 1. Value initialisation leaves every name empty.
        std::vector<UserPeak> list(w1_w2.size() + 1, UserPeak{});
        list[0].number = static_cast<std::int16_t>(w1_w2.size());
        for (std::size_t k = 0; k < w1_w2.size(); ++k) {
            list[k + 1].number = static_cast<std::int16_t>(k + 1);
            list[k + 1].w1 = w1_w2[k].first;
            list[k + 1].w2 = w1_w2[k].second;
        }
        return list;
    }
    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
};

TEST_F(UserInfoModeTest, TransferFollowsTheFlags) {
    const SpectrumHeader h = header_2d();
    // Shift of point p: 10 - 0.1 p.
    std::vector<UserInfo> infos(4);
    infos[0] = {5.0f, "N1"};
    infos[1] = {5.02f, "N2"};  // two infos within the w1 window of point 50
    infos[2] = {3.0f, "H3"};
    infos[3] = {8.0f, "H8"};
    // In shifts (w1, w2) the peaks lie at (5.0, 3.0), (8.0, 3.0) and (8.0, 8.0). Peak 1 thus meets
    // both N1 and N2 along w1, and peak 3 meets H8 on both axes.
    std::vector<UserPeak> peaks = peaks_at({{50.0f, 70.0f}, {20.0f, 70.0f}, {20.0f, 20.0f}});
    std::snprintf(peaks[2].name, sizeof peaks[2].name, "HN");
    std::snprintf(peaks[3].name, sizeof peaks[3].name, "12");
    // Match flag clear: the w1 window of peak 1 holds two infos.
    settings_save(kTransferKey, "%f %f %d %d %d", 0.05, 0.05, 0, 1, 0);
    plat::script_push(plat::step_click("OK"));
    // Peaks 1 and 3 are written. Peak 1 has only its w2 half, which the partial flag, the fourth
    // value, lets through.
    EXPECT_EQ(transfer_i(&h, nullptr, infos, peaks), 2);
    EXPECT_STREQ(peaks[1].name, "/H3");  // no w1 partner
    EXPECT_STREQ(peaks[2].name, "HN");   // holds a letter: kept
    EXPECT_STREQ(peaks[3].name, "H8/H8");

    // Cancel changes nothing and keeps the key.
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(transfer_i(&h, nullptr, infos, peaks), 0);
    float t1 = 0, t2 = 0;
    // The -1 starting values differ from any flag saved here, so a value that was not loaded would
    // show.
    int match = -1, partial = -1, overwrite = -1;
    ASSERT_EQ(settings_load(kTransferKey, "%f %f %d %d %d", &t1, &t2, &match, &partial, &overwrite), 0);
    EXPECT_EQ(match, 0);

    // With a region only the peaks strictly inside change.
    settings_save(kTransferKey, "%f %f %d %d %d", 0.05, 0.05, 1, 1, 1);
    plat::script_push(plat::step_click("OK"));
    const Region region{10, 30, 10, 30};
    // Only peak 3 at (20, 20) lies inside 10 to 30 on both axes; the other two have w2 at 70. It
    // counts as changed although its new name equals the old one. Overwrite is set, so peak 1
    // keeps "/H3" because of the region and not because of its letter.
    EXPECT_EQ(transfer_i(&h, &region, infos, peaks), 1);
    EXPECT_STREQ(peaks[1].name, "/H3");
    EXPECT_STREQ(peaks[3].name, "H8/H8");
}

TEST_F(UserInfoModeTest, ClickListsTheInfosOfTheArea) {
    SpectrumHeader h = header_2d();
    const Region region{1, 100, 1, 100};
    const GrRect rect{100, 100, 600, 400};
    std::vector<UserInfo> infos(3);
    infos[0] = {5.0f, "alpha"};
    infos[1] = {5.2f, "beta"};
    infos[2] = {9.0f, "far"};
    std::vector<InfoPixel> xs, ys;
    info_pixel_lists(&h, region, rect, infos, &xs, &ys);
    // Sorted by pixel: far, beta, alpha along x.
    ASSERT_EQ(xs[1].index, 1);
    ASSERT_EQ(xs[2].index, 0);
    const int x = xs[2].pixel;
    int y = 0;
    // The list is sorted by pixel, so the info is looked up by its index; the closing entry has
    // index -1 and cannot match.
    for (const InfoPixel& e : ys)
        if (e.index == 0) y = e.pixel;
    std::vector<std::string> w1, w2;
    move(x, y);
    press(x, y);
    release(x, y);
    // The lines are copied while the mode still runs, because both windows are gone once the call
    // returns.
    queue([&](const plat::ScriptContext&) {
        w1 = info_window_lines(1);
        w2 = info_window_lines(2);
    });
    key_at(x, y, 'e');
    user_infos_interactive(&h, region, rect, infos, {}, -1, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(w2.size(), 3u);
    EXPECT_EQ(w2[0], "infos found along w2 :");
    EXPECT_EQ(w2[1], "  5.200  beta");
    EXPECT_EQ(w2[2], "  5.000  alpha ***");
    ASSERT_EQ(w1.size(), 3u);
    EXPECT_EQ(w1[0], "infos found along w1 :");
    // Both windows are closed and forgotten at the end.
    EXPECT_TRUE(info_window_lines(1).empty());
    EXPECT_TRUE(info_window_lines(2).empty());
}

TEST_F(UserInfoModeTest, PeaksNamedByKeys) {
    SpectrumHeader h = header_2d();
    const Region region{1, 100, 1, 100};
    const GrRect rect{100, 100, 600, 400};
    std::vector<UserInfo> infos(2);
    infos[0] = {5.0f, "N5"};
    infos[1] = {3.0f, "H3"};
    // The peak at point (50, 70): shifts 5.0 (w1) and 3.0 (w2).
    std::vector<UserPeak> peaks = peaks_at({{50.0f, 70.0f}});
    PeakPixelList pixels;
    // The same region and rect go to the mode below, so these pixels are where it places the peak.
    // The second coordinate is the pointer's x and the first its y, as w2 runs across and w1
    // upright.
    user_peaks_to_pixels(region, rect, peaks, &pixels);
    const int x = pixels.second(1), y = pixels.first(1);
    key_at(x, y, 'b');
    std::string after_b;
    // Each key changes the same name in the caller's list, so the intermediate results must be
    // read between the keys; after the call only the cleared name is left.
    queue([&](const plat::ScriptContext&) { after_b = peaks[1].name; });
    key_at(x + 1, y, '1');
    std::string after_1;
    queue([&](const plat::ScriptContext&) { after_1 = peaks[1].name; });
    key_at(x, y + 1, 'C');
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    key_at(x, y, 'e');
    user_infos_interactive(&h, region, rect, infos, peaks, 0, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(after_b, "N5/H3");
    // '1' replaces the whole name with the w1 text alone, even though "N5/H3" already held
    // letters.
    EXPECT_EQ(after_1, "N5");
    EXPECT_STREQ(peaks[1].name, "");
}

TEST_F(UserInfoModeTest, PeaksWithoutPixmapWarnAndGoOn) {
    SpectrumHeader h = header_2d();
    std::vector<UserInfo> infos(1);
    infos[0] = {5.0f, "N5"};
    std::vector<UserPeak> peaks = peaks_at({{50.0f, 50.0f}});
    // The sixth argument is -1 although there are peaks, which brings up a message box before any
    // key is read. Its answer must therefore be queued ahead of the 'e'.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    key_at(300, 300, 'e');
    user_infos_interactive(&h, Region{1, 100, 1, 100}, GrRect{100, 100, 600, 400}, infos, peaks, -1, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown()[0].text, "TV: developer error");
}

// The file is asked for under its key; no file opened gives -1.
TEST_F(UserInfoModeTest, InfoFileAskedForAndCancelled) {
    const std::string path = dir_.path() + "/infos.txt";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("text\n#8.01 H-1 of ring \n#7.25 NH\n", f);
        // Closing flushes the buffered text, so the file is complete before the prompt opens it.
        std::fclose(f);
    }
    // The program's own forms answer the file prompt.
    const PromptTable old_prompts = prompts_registered();
    // Both registrations are copied before forms_register replaces them, so that they can be put
    // back at the end.
    const FormDataServices old_services = form_data_services();
    forms_register();
    std::vector<UserInfo> infos(kUserInfoSlots);
    // A count no file could give: it shows that success writes the count and, further down, that
    // Cancel leaves it alone.
    int count = -5;
    plat::script_push({forms_test::set_text(1, path), plat::step_click("OK")});
    ASSERT_EQ(read_user_info_file(infos.data(), &count, "none.txt"), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(infos[1].text, "NH");
    char saved[kSettingsTextSize] = "";
    ASSERT_EQ(settings_load("user_info_file", "%s", saved), 0);
    EXPECT_EQ(std::string(saved), path);

    count = -5;
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(read_user_info_file(infos.data(), &count, "none.txt"), -1);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    prompts_register(old_prompts);
    form_data_services_register(old_services);
}

}  // namespace
