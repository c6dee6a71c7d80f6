// The result, report and table writers of the tools on a full disk (a file
// size limit) and killed in mid-write: the old file stays byte for byte, no
// temp file outlives the next write, and the writer reports the failure.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/full_disk.h"
#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "platform/file_replace.h"
#include "platform/script_queue.h"
#include "toolkit/settings_store.h"
#include "tools/prep_history.h"
#include "verification/combichem.h"
#include "verification/quessa.h"
#include "viewer/model/Viewer_history.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_concentration.h"
#include "vuvod/match_files.h"
#include "vuvod/match_fixture.h"
#include "vuvod/match_panel_ops.h"

namespace {

struct WriterCase {
    const char* name;
    const char* file;                                       // the target's name in the case's folder
    std::function<bool(const std::string& target)> fails;  // true: the writer reported failure
};

class ReportWritersOnAFullDisk : public vexa_test::GuiTest {
protected:
    // The folders of the cases: short, so that every path fits its fields.
    std::unique_ptr<vexa_test::TempDir> short_ = vexa_test::short_temp_dir();
};

TEST_F(ReportWritersOnAFullDisk, OldFileSurvivesAndTheFailureIsReported) {
    std::unique_ptr<MatchRun> run = match_test::make_run({"/d/a/1r", "/d/b/1r"});
    ASSERT_TRUE(run);
    for (int i = 0; i < 2; ++i) run->intensity[i] = run->lineshape[i] = 0.9f;
    MatchRun* runs[] = {run.get()};
    const char* masters[] = {"/d/master/1r"};
    const ExclusionRegion regions[2] = {{{9.0f, 8.0f, 0.0f, 0.0f}}, {{5.0f, 4.5f, 0.0f, 0.0f}}};
    ExclusionRegion table[kExclusionSlots] = {};
    table[0] = regions[0];
    SpectrumHeader header{};
    CommandHistory history;

    // The session copy of the exclusion regions, first: the killed writers
    // of the cases below may leave temp files of the settings in the session
    // folder.
    char last[512] = {};
    ASSERT_EQ(session_file_path(last, sizeof last, "exclusions_last"), 0);
    const auto r = vexa_test::run_on_full_disk(last, "OLD\n", 8, [&] { return exclusions_save_last(table) == -1; });
    EXPECT_TRUE(r.reported_failure && r.old_kept_full && r.old_kept_killed && r.killed_temp_removed);
    EXPECT_FALSE(r.temp_left);

    const WriterCase cases[] = {
        {"quessa_write_result_file", "quessa.txt",
         [](const std::string& t) {
             QuessaState s;
             s.result_file = t;
             s.compounds = {"alpha", "beta"};
             return quessa_write_result_file(&s) == -1;
         }},
        {"write_compound_verification_table", "verification.txt",
         [&](const std::string& t) {
             MatchRun& r = *run;
             std::snprintf(r.result_file, sizeof r.result_file, "%s", t.c_str());
             return write_compound_verification_table(r) == -1;
         }},
        {"save_match_results", "saved.prot",
         [&](const std::string& t) {
             plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // overwrite the old file
             return save_match_results(masters, runs, 1, t.c_str(), 0.0f, 0) == -1;
         }},
        {"write_match_results", "match.prot",
         [&](const std::string& t) {
             plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // overwrite the old file
             return write_match_results("/d/master/1r", nullptr, nullptr, run.get(), t.c_str(), "w") == -1;
         }},
        {"match_results_csv", "table.prot.csv",
         [&](const std::string& t) {
             const std::string protocol = t.substr(0, t.size() - 4);
             return match_results_csv(*run, protocol.c_str(), nullptr, "w") == -1;
         }},
        {"exclusions_write_file", "exclusions.txt",
         [&](const std::string& t) { return exclusions_write_file(t.c_str(), 2, regions) == -1; }},
        {"prep_write_history_text", "history.txt",
         [&](const std::string& t) { return prep_write_history_text(&header, t.c_str(), 1, &history) == -1; }},
        {"zanthe_parameter_write", "Zanthe.parameter",
         [](const std::string& t) {
             combichem_parameter p;
             combichem_parameter_load(&p);
             std::snprintf(p.result_path, sizeof p.result_path, "%s", t.substr(0, t.rfind('/')).c_str());
             combichem_parameter_save(&p);
             return zanthe_parameter_write(1) == -1;
         }},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = short_->file(c.name);
        std::filesystem::create_directories(folder);
        const std::string target = folder + "/" + c.file;
        // The children report what they show; the boxes of the parent are
        // answered by the cases themselves.
        const auto r = vexa_test::run_on_full_disk(target, "OLD\n", 8, [&] { return c.fails(target); });
        EXPECT_TRUE(r.reported_failure);
        EXPECT_TRUE(r.old_kept_full);
        EXPECT_FALSE(r.temp_left);
        EXPECT_TRUE(r.killed);
        EXPECT_TRUE(r.old_kept_killed);
        EXPECT_TRUE(r.killed_temp_removed);
        // Without the limit each writes its file.
        EXPECT_FALSE(c.fails(target));
        EXPECT_NE(vexa_test::read_file(target), "OLD\n");
        (void)take_problems();
    }

}

// An appended report gains the whole text or nothing: on a full disk the
// old bytes stay and the failure is reported.
TEST_F(ReportWritersOnAFullDisk, AppendsAreWholeOrNothing) {
    const std::string target = short_->write("report.txt", "OLD\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(append_file_whole(target, "a line longer than the limit\n") == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(vexa_test::read_file(target), "OLD\n");
    EXPECT_EQ(append_file_whole(target, "NEW\n"), 0);
    EXPECT_EQ(vexa_test::read_file(target), "OLD\nNEW\n");
    EXPECT_EQ(append_file_whole(short_->path(), "x"), -1);  // a folder is no file to append to
}

}  // namespace
