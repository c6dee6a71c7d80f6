// The program's command mode end to end: the built viewer run with -c in a
// temporary current folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "data/cpress_fixture.h"

namespace {

// Runs "viewer -c <args>" in dir from an argument vector; the exit code as
// the process's byte and the standard output in *out.
int run_viewer_batch(const std::string& dir, const std::vector<std::string>& args, std::string* out) {
    const std::string out_path = dir + "/batch_stdout.txt";
    const vexa_test::ChildEnd end = vexa_test::run_in_child({}, [&]() {
        if (::chdir(dir.c_str()) != 0) return 126;
        // Its own home, so that settings written by tests running beside it
        // cannot reach this run.
        if (::setenv("HOME", dir.c_str(), 1) != 0) return 126;
        const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (fd < 0 || null_fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(null_fd, 2) < 0) return 126;
        std::vector<std::string> words{VEXA_VIEWER_BIN, "-c"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(VEXA_VIEWER_BIN, argv.data());
        return 127;
    });
    *out = vexa_test::read_file(out_path);
    std::filesystem::remove(out_path);
    return end.exited ? end.code : -1000;
}

TEST(BatchCli, HelpAndUnknownCommands) {
    vexa_test::TempDir dir;
    std::string out;
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=help"}, &out), 0);
    EXPECT_NE(out.find("The following commands are currently available:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("Vexa.prot")));

    EXPECT_EQ(run_viewer_batch(dir.path(), {}, &out), 252);  // -4
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=Help"}, &out), 252);
    const std::string p = vexa_test::read_file(dir.file("Vexa.prot"));
    EXPECT_EQ(p.substr(0, 15), "MORVENA/VEXA : ");
    EXPECT_NE(p.find("command was not recognized !\n", p.find("MORVENA/VEXA", 1)), std::string::npos);
}

TEST(BatchCli, CompressesEveryEntryOfAFileList) {
    vexa_test::TempDir first, second, dir;
    std::vector<std::int32_t> points(256);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::int32_t>((i % 17) * 100);
    const std::string a = cpress_test::DiskDataSet(first).make_1d(points, 10.0, 0);
    const std::string b = cpress_test::DiskDataSet(second).make_1d(points, 10.0, 0);
    const std::string list = dir.write("list.txt", "FileList\n" + a + "\n\"" + b + "\" ID=4\nEND\n");
    std::string out;
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=compress_1d", "input_file=" + list, "low_cut=0"}, &out), 0)
        << out;
    EXPECT_TRUE(std::filesystem::exists(a + ".cpr"));
    EXPECT_TRUE(std::filesystem::exists(b + ".cpr"));
    const std::string p = vexa_test::read_file(dir.file("Vexa.prot"));
    EXPECT_NE(p.find("input_file                 = " + list + " (FileList)\n"), std::string::npos);
    EXPECT_NE(p.find("No error during command execution\n"), std::string::npos);

    // A missing required keyword: not started.
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=compress_1d", "input_file=" + list}, &out), 255);  // -1
    EXPECT_NE(out.find("Command was not started !"), std::string::npos);
}

}  // namespace
