/*
 * Checks how check_start_options reads a command line and how start_tool_process hands words to a
 * started program. Each table row goes through scan, which builds an argv, captures stdout and
 * returns the result code, the three outputs and the printed text for comparison. The process test
 * puts a stub viewer in a temporary folder and reads back the arguments recorded in a file next to
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/WSystem.h"
#include "toolkit/user_env_fixture.h"

namespace {

using vexa_test::TempDir;

constexpr const char kUsage[] =
    "\nstart this program like:\n\n"
    "vexa-viewer [-option]\n\n"
    "possible options are:\n\n"
    " -h         this start-up\n"
    " -v         only get version number\n"
    " -c         go into special command mode\n\n"
    "typical example:  viewer\n";

struct OptionsResult {
    int result, v, p, mode;
    std::string printed;
};

OptionsResult scan(std::vector<std::string> args) {
    args.insert(args.begin(), "viewer");
    std::vector<char*> argv;
    // Pointers are taken only after the program name was inserted, because insert may move the
    // strings and leave earlier pointers dangling.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // -9 occurs in no expected row, so an output the call leaves unset fails the comparison.
    OptionsResult r{-9, -9, -9, -9, ""};
    testing::internal::CaptureStdout();
    r.result = check_start_options(static_cast<int>(args.size()), argv.data(), 1, &r.v, &r.p, &r.mode);
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

TEST(StartOptions, SubstringTestsAndNamesToLoad) {
    TempDir dir;
    vexa_test::ScopedCwd cwd(dir.path());
    dir.write("sample-h2o.dx", "x");
    std::filesystem::create_directory(dir.file("run-c3"));
    dir.write("run-c3/1r-v", "x");

    // v and p expect the argv index of the matching argument, counted from 1 after the program
    // name, and a later match replaces an earlier one: -v -p -v gives v 3 and p 2. A name that is
    // not on disk is still scanned, so missing-h2o.dx matches -h and prints the usage.
    struct Case {
        std::vector<std::string> args;
        int result, v, p, mode;
    } cases[] = {
        {{}, 1, 0, 0, 0},
        {{"OBJECTS", "a.fid", "-h", "END"}, 1, 0, 0, 0},
        {{"xOBJECTSx", "-c", "END-"}, 1, 0, 0, 0},
        {{"-h"}, 0, 0, 0, 0},
        {{"a", "--help"}, 0, 0, 0, 0},
        {{"-check"}, 1, 0, 0, 8},
        {{"-c", "-version"}, 1, 2, 0, 8},
        {{"x-p"}, 1, 0, 1, 0},
        {{"-v", "-p", "-v"}, 1, 3, 2, 0},
        {{"-hv"}, 0, 0, 0, 0},  // the first match of an argument counts
        {{"missing-h2o.dx"}, 0, 0, 0, 0},
        // Existing files and folders are names to load, whatever they hold.
        {{"sample-h2o.dx"}, 1, 0, 0, 0},
        {{"run-c3"}, 1, 0, 0, 0},
        {{"run-c3/1r-v", "-p"}, 1, 0, 2, 0},
        {{dir.file("run-c3")}, 1, 0, 0, 0},
        // Keywords of the command mode are not options, whatever their values hold.
        {{"-c", "command=compress_1d", "input_file=/tmp/vexa-test-hQ2/list.txt"}, 1, 0, 0, 8},
        {{"-c", "output_dir=/data/run-v1", "pattern_file=x-p"}, 1, 0, 0, 8},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        const OptionsResult r = scan(c.args);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.v, c.v);
        EXPECT_EQ(r.p, c.p);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.printed, c.result == 0 ? kUsage : "");
    }
}

TEST(StartOptions, UsageTextIsExact) { EXPECT_STREQ(kStartUsageText, kUsage); }

TEST(ToolProcess, StartsViewerOfTheFolderWithArgumentVector) {
    TempDir dir;
    const std::string stub = vexa_test::write_stub(dir, "viewer");
    ASSERT_EQ(start_tool_process("-DATA", dir.path().c_str()), 0);
    EXPECT_EQ(vexa_test::wait_for_file(stub + ".args"), "-DATA\n");

    // Words stay words: nothing in them reaches a shell.
    std::filesystem::remove(stub + ".args");
    ASSERT_EQ(start_tool_process("-STATISTICS a;touch  $(pwned) 'q'", (dir.path() + "/").c_str(), 8), 0);
    // The old record was removed first, so the wait can't be satisfied by the first start's file.
    // The double space yields no empty word.
    EXPECT_EQ(vexa_test::wait_for_file(stub + ".args"), "-STATISTICS\na;touch\n$(pwned)\n'q'\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

}  // namespace
