#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "viewer/Viewer.h"

namespace {

using vexa_test::read_file;
using vexa_test::ScopedCwd;
using vexa_test::ScopedEnv;
using vexa_test::TempDir;

constexpr const char kUsage[] =
    "\nstart this program like:\n\n"
    "vexa-viewer [-option]\n\n"
    "possible options are:\n\n"
    " -h         this start-up\n"
    " -v         only get version number\n"
    " -c         go into special command mode\n\n"
    "typical example:  viewer\n";

// Private working folder and ini file; the log goes to the working folder.
class ViewerMainTest : public ::testing::Test {
protected:
    ViewerMainTest() : ini_("KORVEL_REGISTRY_FILE", dir_.file("korvel.ini").c_str()), cwd_(dir_.path()) {
        log_close();
        registry_reset_cache();
    }
    ~ViewerMainTest() override {
        log_close();
        registry_reset_cache();
    }

    struct Run {
        int result;
        std::string out, err;
    };
    Run run(std::vector<std::string> args) {
        args.insert(args.begin(), "viewer");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Run r;
        r.result = viewer_main(static_cast<int>(args.size()), argv.data());
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }

    TempDir dir_;
    ScopedEnv ini_;
    ScopedCwd cwd_;
};

TEST_F(ViewerMainTest, ExecutableWithHelpPrintsUsageAndExitsZero) {
    const std::string out_file = dir_.file("out.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(99);
        char bin[] = VEXA_VIEWER_BIN;
        char opt[] = "-h";
        char* argv[] = {bin, opt, nullptr};
        execv(bin, argv);
        _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(out_file), kUsage);
    // The start read the installation settings, which the log records.
    EXPECT_NE(read_file(dir_.file("vexalog.txt")).find("read registry :    RegOpenKeyEx failed"),
              std::string::npos);
}

TEST_F(ViewerMainTest, StartOptions) {
    Run r = run({});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(std::string(install_dir()), std::string(VEXA_SHARE_DIR) + "/");

    r = run({"--help", "-DATA"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, kUsage);

    set_tool_id(-1);
    r = run({"-DATA", "-c"});  // batch mode wins over a tool
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("not available in this build"), std::string::npos);
    EXPECT_EQ(tool_id(), -1);
}

TEST_F(ViewerMainTest, ToolChoiceByArgumentOne) {
    dir_.write("my-DATA-h.dx", "x");
    struct Case {
        std::vector<std::string> args;
        int tool;
        const char* app;
    } cases[] = {
        {{"-ZANTHE"}, 2, "Zanthe"},
        {{"x-DOVy"}, 1, "DOV"},
        {{"-QUESSA"}, 15, "QUESSA"},
        {{"-MULTI_INTEGRATE"}, 4, "Multi_Integrate"},
        {{"-ALGEBRA"}, 9, "Algebra"},
        {{"-PREPARATION"}, 10, "Preparation"},
        {{"-STATISTICS"}, 11, "Statistics"},
        {{"-MV"}, 12, "Metabolic Vantor (3.5)"},
        {{"-DATA"}, 14, "Data_Viewer"},
        {{"file.dx", "-DATA"}, 0, "Viewer"},   // a tool option only counts first
        {{"my-DATA-h.dx"}, 0, "Viewer"},      // an existing file is a name to load
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        set_tool_id(-1);
        const Run r = run(c.args);
        EXPECT_EQ(r.result, -1);  // no tool is part of this build yet
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("not available in this build"), std::string::npos);
        EXPECT_EQ(tool_id(), c.tool);
        EXPECT_STREQ(program_name_get(), c.app);
    }
}

}  // namespace
