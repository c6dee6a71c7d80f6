// Match panels through the service slots of the result files and the
// settings form (recording doubles): result panels from a file of one or
// several masters, and the update entry of a panel of mode 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/l_proc_lib.h"
#include "viewer_match_panel_fixture.h"

namespace {

using match_panel_test::make_match_run;
using match_panel_test::MatchPanelTest;
using match_panel_test::run_names;

// What the result-file doubles read and saw.
struct MatchFilesDouble {
    // Number of masters the read double hands out, capped by the caller's maximum. A test sets it
    // before opening a panel; 0 plays a file without results.
    int masters = 1;
    std::string asked_file;
    int writes = 0;
    std::string written_file;
    // Names of the latest write only, since write_double clears the list first; writes keeps
    // counting across calls.
    std::vector<std::string> written_names;
} g_match_files;

// Appends one path and one run per master, each run with two spectra scored 0.9 and 0.4. The
// return value is the size of runs, which equals the number read as long as the caller passes an
// empty vector.
int read_results_double(std::vector<std::string>* paths, std::vector<MatchRunOwner>* runs, int maximum,
                        const char* file, const char*) {
    g_match_files.asked_file = file ? file : "";
    for (int m = 0; m < g_match_files.masters && m < maximum; ++m) {
        auto run = std::make_unique<MatchRun>();
        match_run_alloc(run.get());
        // The master's index is part of both names, so a test can tell which run landed where:
        // master 2 gives /ref/2/a/1r and /ref/2/b/1r.
        const std::string a = "/ref/" + std::to_string(m) + "/a/1r", b = "/ref/" + std::to_string(m) + "/b/1r";
        const char* names[] = {a.c_str(), b.c_str()};
        match_run_set_names(run.get(), names);
        run->intensity[0] = 0.9f;
        run->intensity[1] = 0.4f;
        str_copy_n(run->result_file, file ? file : "", sizeof run->result_file);
        // 201 characters, longer than the 191 a panel keeps, so the tests see the path being cut.
        paths->push_back(std::string(200, 'm') + std::to_string(m));
        runs->push_back(std::move(run));
    }
    return static_cast<int>(runs->size());
}

// Answers the settings form without showing it: mode 1, sorting and saving on, a keep threshold of
// 0.5 and a keep count of 0. UpdateAllRebuildsUnderTheOldIdAndWrites relies on these values.
int settings_double(float* green, float* red, int* mode, float* keep_threshold, int* keep_count, int, int* sort,
                    int* save, std::span<char> file, int, int, int*) {
    *green = 0.95f;
    *red = 0.35f;
    *mode = 1;
    *keep_threshold = 0.5f;
    *keep_count = 0;
    *sort = 1;
    *save = 1;
    str_copy_n(file.data(), "/tmp/out.prot", file.size());
    return 0;
}

int write_double(const char*, const char* const* names, const int*, MatchRun*, const char* file, const char*) {
    ++g_match_files.writes;
    g_match_files.written_file = file ? file : "";
    g_match_files.written_names.clear();
    // The name list ends at a null pointer, and a null list counts as empty.
    for (int i = 0; names && names[i]; ++i) g_match_files.written_names.emplace_back(names[i]);
    return 0;
}

// Installs the three doubles after the base set-up; the base class's TearDown takes them out again
// by setting each slot to null.
class MatchFilesTest : public MatchPanelTest {
protected:
    void SetUp() override {
        MatchPanelTest::SetUp();
        // The record is global and outlives a test, so counts and masters must go back to their
        // defaults here.
        g_match_files = {};
        read_match_results_set_run(read_results_double);
        match_settings_set_run(settings_double);
        write_match_results_set_run(write_double);
    }
};

TEST_F(MatchFilesTest, ResultFilesOfOneOrSeveralMasters) {
    // One master: its result panel, the master path from the file cut to
    // its slot, the run's result file as source path.
    const int one = show_match_result_panel(nullptr, "/tmp/m.prot", nullptr, nullptr, nullptr, 0, 0, 1, 1, 0, 0.0f,
                                            1, nullptr);
    ASSERT_GT(one, 0);
    EXPECT_EQ(g_match_files.asked_file, "/tmp/m.prot");
    EXPECT_EQ(panel_slots[panel_slot_by_id(one)].kind, kPanelMatchResult);
    // The cut at 191 characters also drops the closing digit, leaving only m's.
    EXPECT_EQ(std::string(rack_of(one).filter_text), (std::string(200, 'm') + "0").substr(0, 191));
    EXPECT_STREQ(panel_by_id(one)->result_file, "/tmp/m.prot");
    EXPECT_EQ(panel_by_id(one)->update_callback, &match_update_all);
    // Several masters: a master panel of them.
    g_match_files.masters = 3;
    const int master = show_match_result_panel(nullptr, "/tmp/m3.prot", nullptr, nullptr, nullptr, 0, 0, 1, 1, 0,
                                               0.0f, 1, nullptr);
    ASSERT_GT(master, 0);
    EXPECT_EQ(panel_slots[panel_slot_by_id(master)].kind, kPanelMatchSpectra);
    MatchPanelRecord& rec = record_of_id(master);
    ASSERT_EQ(rec.runs.size(), 3u);
    EXPECT_EQ(run_names(*rec.runs[2]), (std::vector<std::string>{"/ref/2/a/1r", "/ref/2/b/1r"}));
    EXPECT_EQ(rec.names[1].size(), 191u);
    // Nothing read: no panel.
    g_match_files.masters = 0;
    // With masters at 0 the double's loop never runs and it returns 0, which has to come back as
    // -1 rather than a panel id.
    EXPECT_EQ(show_match_result_panel(nullptr, "/tmp/none.prot", nullptr, nullptr, nullptr, 0, 0, 1, 1, 0, 0.0f, 1,
                                      nullptr),
              -1);
}

TEST_F(MatchFilesTest, UpdateAllRebuildsUnderTheOldIdAndWrites) {
    // Deliberately unsorted scores, with one below the form's 0.5: 0.3 drops out, and 0.8 and 0.6
    // remain in that order.
    MatchRunPtr run = make_match_run({"/r/a/1r", "/r/b/1r", "/r/c/1r"}, {0.3f, 0.8f, 0.6f});
    const int id = show_match_result_panel(nullptr, nullptr, "/m/1r", nullptr, run.get(), 0, 0, 0, 1, 0, 0.0f, 0,
                                           nullptr);
    ASSERT_GT(id, 0);
    match_update_all(nullptr, panel_by_id(id)->window, nullptr);
    // The old id must still resolve after the rebuild; the checks below look the panel up again
    // through it.
    ASSERT_NE(panel_by_id(id), nullptr);
    // Sorted, then kept from 0.5 up, thresholds from the form.
    EXPECT_EQ(match_panel_test::run_names(*record_of_id(id).runs[0]),
              (std::vector<std::string>{"/r/b/1r", "/r/c/1r"}));
    EXPECT_FLOAT_EQ(record_of_id(id).threshold_green, 0.95f);
    EXPECT_STREQ(rack_of(id).filter_text, "/m/1r");
    EXPECT_EQ(rack_of(id).positions[0].colours[0], 25);  // 0.8 is yellow below 0.95
    EXPECT_EQ(g_match_files.writes, 1);
    EXPECT_EQ(g_match_files.written_file, "/tmp/out.prot");
    // The file receives the sorted and reduced list, not the three names the panel was opened
    // with.
    EXPECT_EQ(g_match_files.written_names, (std::vector<std::string>{"/r/b/1r", "/r/c/1r"}));
}

}  // namespace
