// Viewer settings: defaults with nothing stored, corrections on load, the
// Analysis rule, the recent-file line and a full round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_startup.h"

namespace {

// The tool id outlives a single test, and the load and save paths depend on it, so the fixture
// puts it back to 0 on both sides of each test. No window is opened; the states are built by hand
// and the session files are the only output.
class ViewerSettingsTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        set_tool_id(0);
    }
    void TearDown() override {
        // Must undo a test that switched tools, as the recent-files test does with 14, or the next
        // suite would start under that id.
        set_tool_id(0);
        GuiTest::TearDown();
    }
    // Builds a state with just what the settings code looks at: the two keys naming its session
    // files and the menu list. The analysis flag decides whether id 0x8 is in that list, which is
    // the sole difference between the two variants.
    static std::unique_ptr<ViewerState> settings_state(const char* key, bool analysis,
                                                       const char* pattern = kDefaultPatternKey) {
        auto s = new_viewer_state();
        s->viewer_key = key;
        s->pattern_key = pattern;
        const int ids_with[] = {0x1, 0x4, 0x8, 0x40, 0};
        const int ids_without[] = {0x1, 0x4, 0x40, 0};
        const int* ids = analysis ? ids_with : ids_without;
        // Stops before copying the closing 0, so the end of the list relies on a new state's
        // remaining entries being zero.
        for (int i = 0; ids[i]; ++i) s->menu_ids[i] = ids[i];
        return s;
    }
    // Gives the raw text of a session file, or an empty string when no path can be composed. The
    // rack check below also counts on a file that was never written reading as empty.
    static std::string session_text(const char* name) {
        char path[kSessionPathSize];
        if (session_file_path(path, sizeof path, name) != 0) return "";
        return vexa_test::read_file(path);
    }
    static std::vector<int> ints_of(const char* key, int n) {
        // Slots with no matching line stay at -99, a value no test expects, so a short file fails
        // the comparison instead of passing by chance.
        std::vector<int> v(static_cast<std::size_t>(n), -99);
        // Read back line by line: every value is its own "d: " line.
        const std::string text = session_text(key);
        std::size_t at = 0;
        int k = 0;
        // Only integer lines match; string and float lines carry other letters and are passed
        // over. A file with two integers followed by two floats therefore yields its integers for
        // n = 2. Text that is no number after the label would make std::stoi throw.
        while (k < n && (at = text.find("d: ", at)) != std::string::npos) {
            v[static_cast<std::size_t>(k++)] = std::stoi(text.substr(at + 3));
            at += 3;
        }
        return v;
    }
};

TEST_F(ViewerSettingsTest, DefaultsWrittenPerTool) {
    struct Case {
        const char* key;
        std::vector<int> k;
    };
    // The three rows differ only at indexes 0, 2, 8, 12, 13 and 14; the other places share one
    // default for all three keys.
    const Case cases[] = {
        {"viewer_config", {2, 0, 0, 1, 1, 0, 2, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"statistics_viewer_config", {1, 0, 5, 1, 1, 0, 2, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"dov_viewer_config", {2, 0, 3, 1, 1, 0, 2, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto s = settings_state(c.key, true);
        // With nothing stored, the load fills in defaults and the save writes them out, so the
        // file read afterwards shows both halves at once.
        ASSERT_EQ(load_viewer_settings(s.get()), 0);
        ASSERT_EQ(save_viewer_settings(s.get()), 0);
        EXPECT_EQ(ints_of(c.key, 20), c.k);
        const std::string text = session_text(c.key);
        int lines = 0;
        // ints_of() stops after n values and would not notice a 21st, hence the separate count of
        // all integer lines.
        for (std::size_t at = 0; (at = text.find("d: ", at)) != std::string::npos; at += 3) ++lines;
        EXPECT_EQ(lines, 20);
    }
    EXPECT_NE(session_text("viewer_config_mol").find("F: 0.250000"), std::string::npos);
    EXPECT_EQ(ints_of("viewer_config_mol", 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(ints_of("viewer_config_int", 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(ints_of("viewer_config_multiplet", 3), (std::vector<int>{0, 1, 0}));
    EXPECT_NE(session_text("default_molname").find("s: molecule.mol"), std::string::npos);
    EXPECT_EQ(ints_of("molecule_label", 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(ints_of("smooth_sensitivity", 1), (std::vector<int>{1}));
    // Starting at -1 makes untouched variables visible: four of them would sum to -4, not 0. The
    // load must also return 0, which shows that the key was really written with all twelve values.
    int sc[2] = {-1, -1}, sc2[2] = {-1, -1};
    float r[8];
    ASSERT_EQ(settings_load("viewer_scale_opt", "%d %d %f %f %f %f %f %f %f %f %d %d", &sc[0], &sc[1], &r[0], &r[1],
                            &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &sc2[0], &sc2[1]),
              0);
    EXPECT_EQ(sc[0] + sc[1] + sc2[0] + sc2[1], 0);
    for (float f : r) EXPECT_EQ(f, 0.0f);
    // The rack key is read (12 x 8 by default) and never written.
    EXPECT_EQ(session_text("viewer_geo_rack_info"), "");
}

// Each pattern key has defaults of its own, chosen by the state's pattern_key and not by the tool
// id, which stays 0 here.
TEST_F(ViewerSettingsTest, PatternDefaultsAndRack) {
    auto s = settings_state("viewer_config", true);
    ASSERT_EQ(load_viewer_settings(s.get()), 0);
    EXPECT_EQ(s->geometry_rows, 12);
    EXPECT_EQ(s->geometry_columns, 8);
    const int want[11] = {0, 0, 1, 1, 0, 0, 0, 0, 0, 8, 8};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(s->peak_display.pattern_ints[i], want[i]) << i;
    EXPECT_FLOAT_EQ(s->peak_display.pattern_floats[0], 0.1f);
    EXPECT_FLOAT_EQ(s->peak_display.pattern_floats[1], 0.1f);
    // With this key the first integer starts at 1 instead of 0 and the second float at 2.0 instead
    // of 0.1.
    auto d = settings_state("dov_viewer_config", true, "dov_viewer_pattern_display");
    ASSERT_EQ(load_viewer_settings(d.get()), 0);
    EXPECT_EQ(d->peak_display.pattern_ints[0], 1);
    EXPECT_FLOAT_EQ(d->peak_display.pattern_floats[1], 2.0f);
    EXPECT_EQ(d->peak_display.pattern_ints_2[0], 1);
    EXPECT_EQ(d->peak_display.pattern_ints_2[1], 0);
    // The save goes to the file named by the state's pattern key, so the text is looked up under
    // that name and not under the default one.
    save_viewer_settings(d.get());
    const std::string text = session_text("dov_viewer_pattern_display");
    EXPECT_NE(text.find("f: 2.000000"), std::string::npos);
}

TEST_F(ViewerSettingsTest, CorrectionsOnLoad) {
    // Writes the file directly, so values that the viewer itself would not produce reach the
    // loader, such as the 9s at indexes 5 and 15.
    settings_save("viewer_config", "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", 7, 1, 6, 0, 1, 9, 1,
                  2, 0, 1, 1, 0, 1, 1, 1, 9, 2, 1, 1, 1);
    // The two integers are acceptable and must survive as 1 and 3; the two floats of 9.0 must not.
    settings_save("viewer_config_mol", "%d %d %F %F", 1, 3, 9.0, 9.0);
    // The integers at indexes 9 and 10 are 0 and -2 here; both have to come back as 8, which is
    // also their default.
    settings_save(kDefaultPatternKey, "%d %d %d %d %d %d %d %d %d %d %d %f %f %d %d", 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
                  -2, 0.5, 0.5, 1, 1);
    auto s = settings_state("viewer_config", true);
    ASSERT_EQ(load_viewer_settings(s.get()), 0);
    EXPECT_EQ(s->input_mode, 1);
    EXPECT_EQ(s->geometry_mode, 0);
    EXPECT_EQ(s->object_display_mode, 1);
    EXPECT_EQ(s->display.axes_mode, 2);
    EXPECT_EQ(s->display.line_width, 2);
    EXPECT_EQ(s->peak_flags[3], 1);
    EXPECT_EQ(s->show_molecule, 1);
    EXPECT_EQ(s->molecule_corner, 3);
    EXPECT_EQ(s->peak_display.pattern_ints[9], 8);
    EXPECT_EQ(s->peak_display.pattern_ints[10], 8);
    // Saving again shows that the corrected values replace the bad ones on disk and not merely in
    // memory.
    ASSERT_EQ(save_viewer_settings(s.get()), 0);
    const std::vector<int> k = ints_of("viewer_config", 20);
    EXPECT_EQ(k[5], 0);
    EXPECT_EQ(k[15], 0);
    // A file without any digit 9 proves that both stored floats were replaced before the save.
    EXPECT_EQ(session_text("viewer_config_mol").find('9'), std::string::npos);
}

TEST_F(ViewerSettingsTest, ShortOrGarbledKeysTakeDefaults) {
    // Three of twenty values, then a file of junk: both read as missing.
    settings_save("viewer_config", "%d %d %d", 4, 1, 2);
    auto s = settings_state("viewer_config", true);
    ASSERT_EQ(load_viewer_settings(s.get()), 0);
    // The stored 4 must not leak through: a key with too few values is dropped as a whole, so even
    // the places that were present take their defaults.
    EXPECT_EQ(s->input_mode, 2);
    EXPECT_EQ(s->display.file_names, 2);
    EXPECT_EQ(s->geometry_mode, 0);
    // A garbled value among the three: the whole key takes its defaults.
    settings_save("viewer_config_multiplet", "%d %d %d", 1, 1, 1);
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "viewer_config_multiplet"), 0);
    std::string text = vexa_test::read_file(path);
    // The last value is the one spoiled, so the two before it still parse. If the loader kept
    // them, the first flag would read 1 instead of its default 0.
    const std::size_t at = text.rfind("d: 1");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 4, "d: zz");
    FILE* f = std::fopen(path, "wb");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    // The same state is loaded a second time, so defaults must overwrite what is already in it.
    ASSERT_EQ(load_viewer_settings(s.get()), 0);
    EXPECT_EQ(s->multiplet_flags[0], 0);
    EXPECT_EQ(s->multiplet_flags[2], 0);
    EXPECT_EQ(s->multiplet_flags[1], 1);
}

// Both keys are stored with all flags set, so zeros after the load can only come from the missing
// menu id 0x8.
TEST_F(ViewerSettingsTest, NoAnalysisMenuClearsFlags) {
    settings_save("viewer_config_int", "%d %d", 1, 1);
    settings_save("viewer_config_multiplet", "%d %d %d", 1, 1, 1);
    auto s = settings_state("viewer_config", false);
    ASSERT_EQ(load_viewer_settings(s.get()), 0);
    for (int v : s->peak_flags) EXPECT_EQ(v, 0);
    for (int v : s->multiplet_flags) EXPECT_EQ(v, 0);
    for (int v : s->integral_flags) EXPECT_EQ(v, 0);
    // The same files loaded with the id present give the stored flags back, so the first load
    // cleared only its state and left the files as they were.
    auto a = settings_state("viewer_config", true);
    ASSERT_EQ(load_viewer_settings(a.get()), 0);
    EXPECT_EQ(a->integral_flags[0], 1);
    EXPECT_EQ(a->multiplet_flags[2], 1);
    EXPECT_EQ(a->peak_flags[0], 1);
}

TEST_F(ViewerSettingsTest, RecentFilesLineAndDataViewer) {
    auto s = settings_state("viewer_config", true);
    load_viewer_settings(s.get());
    std::strcpy(s->recent_files[0], "a");
    std::strcpy(s->recent_files[1], "b");
    s->recent_count = 2;
    save_viewer_settings(s.get());
    // The line is the count followed by four slots, each behind a bar; two names leave the last
    // two slots empty.
    EXPECT_EQ(session_text(kRecentFilesName), "2|a|b||\n");
    read_recent_files(s.get());
    EXPECT_EQ(s->recent_count, 2);
    EXPECT_STREQ(s->recent_files[1], "b");
    // The data viewer leaves the file alone.
    set_tool_id(14);
    // A save that did write would now begin with 1, so an unchanged text shows that tool 14 skips
    // the file.
    s->recent_count = 1;
    save_viewer_settings(s.get());
    EXPECT_EQ(session_text(kRecentFilesName), "2|a|b||\n");
}

TEST_F(ViewerSettingsTest, RoundTripKeepsEveryValue) {
    auto s = settings_state("viewer_config", true);
    load_viewer_settings(s.get());
    s->input_mode = 3;
    s->object_display_mode = 1;
    s->geometry_mode = 4;
    // Replaces the whole display record, including members not listed, so it has to come before
    // the label and scaling members are set below.
    s->display = ViewerDisplayOptions{1, 1, 2, 1, 0, 1, 0, 1, 1, 1, 2};
    for (int i = 0; i < 4; ++i) s->peak_flags[i] = i & 1;
    s->multiplet_flags[0] = 1;
    s->integral_flags[1] = 1;
    s->show_molecule = 1;
    s->molecule_corner = 2;
    std::strcpy(s->default_molecule, "other.mol");
    s->display.mol_label_mode = 3;
    s->display.mol_label_value = 4;
    s->mouse_sensitivity = 3;
    s->display.scaling_switch = 1;
    s->display.scaling_mode = 2;
    s->display.scaling.region_1d[2] = 1.5f;
    s->display.scaling.region_2d[3] = -2.25f;
    s->display.scaling_ints[1] = 5;
    // Distinct values from 1 to 11 reveal two swapped places, and the last two stay at 10 and 11,
    // clear of the 0 and -2 that the loader corrects.
    for (int i = 0; i < 11; ++i) s->peak_display.pattern_ints[i] = i + 1;
    s->peak_display.pattern_floats[0] = 0.75f;
    s->peak_display.pattern_ints_2[1] = 6;
    save_viewer_settings(s.get());
    // A fresh state ensures that the values compared below came from the files and not from
    // memory.
    auto t = settings_state("viewer_config", true);
    load_viewer_settings(t.get());
    EXPECT_EQ(t->input_mode, 3);
    EXPECT_EQ(t->object_display_mode, 1);
    EXPECT_EQ(t->geometry_mode, 4);
    const ViewerDisplayOptions& a = s->display;
    const ViewerDisplayOptions& b = t->display;
    EXPECT_EQ((std::vector<int>{b.extend_1, b.extend_2, b.axes_mode, b.file_names, b.info, b.title, b.frame,
                                b.zero_line, b.dots, b.cursor_text, b.line_width}),
              (std::vector<int>{a.extend_1, a.extend_2, a.axes_mode, a.file_names, a.info, a.title, a.frame,
                                a.zero_line, a.dots, a.cursor_text, a.line_width}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->peak_flags[i], s->peak_flags[i]);
    EXPECT_EQ(t->multiplet_flags[0], 1);
    EXPECT_EQ(t->integral_flags[1], 1);
    EXPECT_EQ(t->show_molecule, 1);
    EXPECT_EQ(t->molecule_corner, 2);
    EXPECT_STREQ(t->default_molecule, "other.mol");
    EXPECT_EQ(t->display.mol_label_mode, 3);
    EXPECT_EQ(t->display.mol_label_value, 4);
    EXPECT_EQ(t->mouse_sensitivity, 3);
    EXPECT_EQ(t->display.scaling_switch, 1);
    EXPECT_EQ(t->display.scaling_mode, 2);
    // 1.5, -2.25 and 0.75 are exact in binary and in six decimals, so the trip through text loses
    // nothing.
    EXPECT_FLOAT_EQ(t->display.scaling.region_1d[2], 1.5f);
    EXPECT_FLOAT_EQ(t->display.scaling.region_2d[3], -2.25f);
    EXPECT_EQ(t->display.scaling_ints[1], 5);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(t->peak_display.pattern_ints[i], i + 1);
    EXPECT_FLOAT_EQ(t->peak_display.pattern_floats[0], 0.75f);
    EXPECT_EQ(t->peak_display.pattern_ints_2[1], 6);
}

}  // namespace
