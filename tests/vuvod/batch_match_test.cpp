/*
 * Runs the batch match commands inside the test process and checks their return codes, their
 * printed text and the protocol files they write. Spectra and list files are created below root(),
 * run() passes a command line to run_batch_command and keeps the output in out_, and protocols()
 * reads the result file back as match runs. A master compared with itself or its copy should score
 * close to 1, and noise or a shifted axis less. Each run() replaces out_, so its text has to be
 * checked before the next run. The last test skips the command line and calls batch_match on a
 * context of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "common/temp_dir.h"
#include "match_fixture.h"
#include "tools/cmd_lib.h"
#include "vuvod/batch_match.h"
#include "vuvod/match_files.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_lineshape.h"
#include "vuvod/match_run.h"
#include "vuvod/match_topo.h"

namespace {

namespace fs = std::filesystem;
using bucket_test::read_text_file;
using bucket_test::write_text_file;
using match_test::MatchTest;

// The helpers return the paths of what they write, ready to be put into a list file or an
// input_file argument. Names share one root, so a data set name should be used once per test.
class BatchMatchTest : public MatchTest {
protected:
    // A copy of the example 1D data set; offset moves its axis.
    std::string example(const std::string& as, double offset = 10.0) {
        const fs::path to = fs::path(root()) / as / "10/pdata/1";
        fs::create_directories(to);
        const fs::path from = fs::path(VEXA_SHARE_DIR) / "example/nmr_1d/10/pdata/1";
        // copy_file without options throws when the target exists, so a second example() with the
        // same name ends the test.
        fs::copy_file(from / "1r", to / "1r");
        std::string procs = read_text_file((from / "procs").string());
        // The parameter file must contain this entry. If it is not found, at is npos and the
        // replace below throws.
        const std::size_t at = procs.find("##$OFFSET=");
        const std::size_t end = procs.find('\n', at);
        // The range ends before the line feed, so the next parameter keeps its own line. An offset
        // of 10.3 is written as "##$OFFSET= 10.300000".
        procs.replace(at, end - at, "##$OFFSET= " + std::to_string(offset));
        write_text_file((to / "procs").string(), procs);
        return (to / "1r").string();
    }
    // The generator starts from the same seed in each call, so the values between -100 and 100 are
    // repeatable and two noise sets differ in name alone.
    std::string noise(const std::string& as) {
        std::mt19937 gen(7);
        std::uniform_int_distribution<int> d(-100, 100);
        std::vector<std::int32_t> p(16384);
        for (auto& v : p) v = d(gen);
        return bucket_test::write_1d_set(root(), as, p);
    }
    // Writes the list format the commands read: FILELIST first, one path per line, END last.
    std::string list(const std::string& name, const std::vector<std::string>& paths) {
        std::string text = "FILELIST\n";
        for (const auto& p : paths) text += p + "\n";
        const std::string path = root() + "/" + name;
        write_text_file(path, text + "END\n");
        return path;
    }
    // Puts peaks on the diagonal r == c and on the line r + c == 40 + shift, leaving indices up to
    // 4 empty. With shift 2 the point r=30, c=10 moves to r=32, c=10 while the diagonal stays, so
    // two planes agree in part.
    std::string plane(const std::string& name, int shift = 0) {
        return bucket_test::write_2d_set(root(), name, 64, 16, [shift](int r, int c) {
            return (r == c || r == 40 - c + shift) && r > 4 && c > 4 ? 100000 : 0;
        });
    }
    // Builds the arguments as main would get them, with "viewer" and "-c" in front, and returns
    // the command's code.
    int run(const std::vector<std::string>& args) {
        std::vector<std::string> texts = {"viewer", "-c"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer to the strings in texts, so texts must not grow or change from here
        // until the command has returned.
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        // The count comes from texts, so it leaves out the closing null pointer in argv.
        const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
        out_ = testing::internal::GetCapturedStdout();
        return code;
    }
    // The protocols of file: the runs read back.
    std::vector<std::unique_ptr<MatchRun>> protocols(const std::string& file, std::vector<std::string>* paths) {
        std::vector<std::unique_ptr<MatchRun>> runs;
        // The result is not looked at here. Callers check the number of runs before they index,
        // and paths[i] belongs to runs[i].
        read_match_results(paths, &runs, 16, file.c_str(), nullptr);
        return runs;
    }
    std::string out_;
};

const std::vector<std::string> kPlainModes = {"projection_mode=0", "lineshape_mode=0", "noise_mode=0",
                                              "ref_noise_mode=0"};

// a is taken by value, so the caller's list is not changed when b is appended.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One master meets an identical copy, a copy with its axis moved by 0.3 and pure noise, in that
// order, so intensity[0] to [2] can be judged one by one. The second half checks that a failed
// match does not touch an existing protocol.
TEST_F(BatchMatchTest, PositionalMatchIntoAProtocol) {
    const std::string master = example("master");
    const std::string refs = list("refs.txt", {example("same"), example("shifted", 10.3), noise("noise")});
    const std::string out = root() + "/match.txt";
    ASSERT_EQ(run(with({"command=pos_match_1d", "input_file=" + master, "input2_file=" + refs, "output_file=" + out},
                       kPlainModes)),
              0)
        << out_;
    std::vector<std::string> paths;
    auto runs = protocols(out, &paths);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(paths[0], master);
    ASSERT_EQ(runs[0]->count, 3);
    EXPECT_NEAR(runs[0]->intensity[0], 1.0f, 5e-4f);
    EXPECT_LT(runs[0]->intensity[1], 1.0f);
    EXPECT_LT(runs[0]->intensity[2], 0.5f);
    EXPECT_NE(out_.find("master spectrum : " + master), std::string::npos);
    // A list without a usable spectrum leaves the protocol as it is.
    const std::string before = read_text_file(out);
    // The list itself is readable, but the spectrum it names was never created.
    const std::string bad = list("bad.txt", {root() + "/gone/10/pdata/1/1r"});
    EXPECT_EQ(run(with({"command=pos_match_1d", "input_file=" + master, "input2_file=" + bad, "output_file=" + out},
                       kPlainModes)),
              -2)
        << out_;
    EXPECT_NE(out_.find("Error while matching spectra"), std::string::npos) << out_;
    EXPECT_EQ(read_text_file(out), before);
}

// Three masters against two references must give three runs in the order of the master list,
// including the one for noise.
TEST_F(BatchMatchTest, EveryMasterAddsItsProtocol) {
    const std::string a = example("a"), b = example("b", 10.1), c = noise("c");
    const std::string masters = list("masters.txt", {a, b, c});
    const std::string refs = list("refs.txt", {a, b});
    const std::string out = root() + "/match.txt";
    // The old text must be gone and all three runs present afterwards: the command starts the file
    // anew, and later masters add to it without replacing earlier ones.
    write_text_file(out, "old contents\n");
    ASSERT_EQ(run({"command=SAR_match", "input_file=" + masters, "input2_file=" + refs, "output_file=" + out,
                   "noise_level=0", "projection_mode=1"}),
              0)
        << out_;
    std::vector<std::string> paths;
    auto runs = protocols(out, &paths);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(paths, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(runs[0]->projection_mode, 0);  // fixed by the command
    EXPECT_EQ(read_text_file(out).find("old contents"), std::string::npos);
}

TEST_F(BatchMatchTest, TwoDimensionalCommandsAndFailures) {
    const std::string master = plane("m"), other = plane("o", 2);
    const std::string refs = list("refs2.txt", {master, other});
    const std::string out = root() + "/m2.txt";
    // The command has to be the first entry, as the loop reads m[0] for its messages. In the call
    // it ends up behind the file arguments, so the order of the arguments does not matter.
    const std::vector<std::string> modes[] = {
        {"command=pos_match_2d", "projection_mode=0", "lineshape_mode=0", "noise_mode=0", "ref_noise_mode=0"},
        {"command=jres_match_2d", "noise_level=0"}};
    for (const std::vector<std::string>& m : modes) {
        const std::string& command = m[0];
        // Without this the second command could pass on the protocol left by the first.
        fs::remove(out);
        ASSERT_EQ(run(with({"input_file=" + master, "input2_file=" + refs, "output_file=" + out}, m)), 0)
            << command << out_;
        std::vector<std::string> paths;
        auto runs = protocols(out, &paths);
        ASSERT_EQ(runs.size(), 1u) << command;
        // Index 0 is the master itself in the reference list. The shifted plane has no expected
        // value here.
        EXPECT_NEAR(runs[0]->intensity[0], 1.0f, 1e-3f) << command;
    }
    // The prediction match reads its files and ends without a match; an
    // unreadable prediction file stops before.
    const std::string prediction = root() + "/pred.txt";
    write_text_file(prediction, "1 7.26 0.01\n");
    const std::string exclusions = root() + "/excl.txt";
    write_text_file(exclusions, "5.0 4.6 0 0\n");
    const std::string refs1 = list("refs1.txt", {example("one")});
    // No input_file is given. The code is -2 here and also for the unreadable file below, so the
    // printed text is what tells the two cases apart.
    EXPECT_EQ(run({"command=match_1d_prediction", "input2_file=" + refs1, "output_file=" + out,
                   "prediction_file=" + prediction, "exclusion_file=" + exclusions}),
              -2);
    EXPECT_NE(out_.find("Error while matching spectra"), std::string::npos) << out_;
    EXPECT_EQ(run({"command=match_1d_prediction", "input2_file=" + refs1, "output_file=" + out,
                   "prediction_file=" + root() + "/none.txt", "exclusion_file=" + exclusions}),
              -2);
    EXPECT_NE(out_.find("Error in reading shift prediction file " + root() + "/none.txt"), std::string::npos) << out_;
    // A missing exclusion file is reported, the protocol still written.
    fs::remove(out);
    const std::string m1 = example("m1");
    // A code of -2 does not mean that nothing was written: the missing exclusion file is reported,
    // yet the match goes on.
    EXPECT_EQ(run(with({"command=pos_match_1d", "input_file=" + m1, "input2_file=" + refs1, "output_file=" + out,
                        "exclusion_file=" + root() + "/noexcl.txt"},
                       kPlainModes)),
              -2);
    EXPECT_NE(out_.find("Error in reading exclusion file " + root() + "/noexcl.txt"), std::string::npos) << out_;
    EXPECT_TRUE(fs::exists(out));
}

// The commands whose methods are the lineshape and the topological match.
TEST_F(BatchMatchTest, LineshapeAndTopologicalCommands) {
    const std::string master = example("ls_master");
    const std::string refs = list("ls_refs.txt", {example("ls_same"), noise("ls_noise")});
    const std::string out = root() + "/std.txt";
    // The left limit is the larger number, as a ppm axis falls from left to right.
    ASSERT_EQ(run({"command=std_match", "input_file=" + master, "input2_file=" + refs, "output_file=" + out,
                   "left_ppm=8.0", "right_ppm=7.0"}),
              0)
        << out_;
    std::vector<std::string> paths;
    auto runs = protocols(out, &paths);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0]->count, 2);
    EXPECT_NEAR(runs[0]->intensity[0], 1.0f, 1e-3f);
    // Compared with the first score and not with a fixed limit, so noise just has to rank below
    // the copy.
    EXPECT_LT(runs[0]->intensity[1], runs[0]->intensity[0]);

    const std::string plane_master = plane("tm"), other = plane("to", 2);
    const std::string refs2 = list("topo_refs.txt", {plane_master, other});
    const std::string topo_out = root() + "/topo.txt";
    ASSERT_EQ(run({"command=topol_match_2d", "input_file=" + plane_master, "input2_file=" + refs2,
                   "output_file=" + topo_out, "max_shift=0.05", "noise_level=0"}),
              0)
        << out_;
    runs = protocols(topo_out, &paths);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0]->intensity[0], 0.8f);
    // A 1D master: the method answers nothing.
    EXPECT_EQ(run({"command=topol_match_2d", "input_file=" + master, "input2_file=" + refs2,
                   "output_file=" + root() + "/topo1d.txt", "max_shift=0.05", "noise_level=0"}),
              -2);
    EXPECT_NE(out_.find("Error while matching spectra"), std::string::npos) << out_;
}

// Sets up the context by hand to see error_code and reason directly, without the command line
// around them.
TEST_F(BatchMatchTest, ReasonsOfTheBackend) {
    // An unknown mode index runs no method; an unreadable master stops first.
    auto c = std::make_unique<BatchContext>();
    const std::string master = example("m");
    std::snprintf(c->current_input, sizeof c->current_input, "%s", master.c_str());
    std::snprintf(c->output_file, sizeof c->output_file, "%s/x.txt", root().c_str());
    c->match_mode = 9;
    // Takes the printed text out of the test log; the captured string is dropped on purpose, since
    // the reason field is checked instead.
    testing::internal::CaptureStdout();
    batch_match(c.get());
    testing::internal::GetCapturedStdout();
    // The context holds -1, whereas the commands above returned -2 for the same message.
    EXPECT_EQ(c->error_code, -1);
    EXPECT_STREQ(c->reason, "Error while matching spectra");
    std::snprintf(c->current_input, sizeof c->current_input, "%s/none/1r", root().c_str());
    // Replaces the unknown index, so this failure comes from the unreadable master. The context is
    // used again, so the new reason must overwrite the one from the first call.
    c->match_mode = 0;
    batch_match(c.get());
    EXPECT_EQ(std::string(c->reason), "Error in reading file block of " + root() + "/none/1r");
}

}  // namespace
