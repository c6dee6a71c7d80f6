#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "display/plane_cache.h"
#include "display/plot_colours.h"
#include "platform/win_system.h"
#include "profiling/DAvuredViewer.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "tools/MultiIntegrateViewer.h"
#include "tools/Viewer_algebra.h"
#include "tools/Viewer_preparation.h"
#include "verification/dov_common.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_objects.h"

namespace {

using vexa_test::read_file;
using vexa_test::TempDir;

constexpr const char kUsage[] =
    "\nstart this program like:\n\n"
    "vexa-viewer [-option]\n\n"
    "possible options are:\n\n"
    " -h         this start-up\n"
    " -v         only get version number\n"
    " -c         go into special command mode\n\n"
    "typical example:  viewer\n";

// Headless window system, private home, working folder and ini file.
class ViewerMainTest : public vexa_test::GuiTest {
protected:
    void TearDown() override {
        clear_viewer_root();
        close_new_windows();
        GuiTest::TearDown();
    }

    struct Run {
        int result;
        std::string out;
    };
    Run run(std::vector<std::string> args) {
        args.insert(args.begin(), "viewer");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        Run r;
        r.result = viewer_main(static_cast<int>(args.size()), argv.data());
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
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

TEST_F(ViewerMainTest, ToolTableByArgumentOne) {
    struct Case {
        const char* argument;
        int tool;
        const char* app;
        int (*start)(int, char**);
        int mode;  // dov_start_tool's mode, -1 for the other starts
    } cases[] = {
        {"-ZANTHE", 2, "Zanthe", nullptr, kDovModeZanthe},
        {"-DOV", 1, "DOV", nullptr, kDovModeDov},
        {"-QUESSA", 15, "QUESSA", nullptr, kDovModeQuessa},
        {"-MULTI", 4, "Multi_Integrate", multi_int_start_tool, -1},
        {"-MULTI_INTEGRATE", 4, "Multi_Integrate", multi_int_start_tool, -1},
        {"-ALGEBRA", 9, "Algebra", algebra_start_tool, -1},
        {"-PREP", 10, "Preparation", prep_start_tool, -1},
        {"-PREPARATION", 10, "Preparation", prep_start_tool, -1},
        {"-STAT", 11, "Statistics", start_statistics_tool, -1},
        {"-STATISTICS", 11, "Statistics", start_statistics_tool, -1},
        {"-MV", 12, "Metabolic Vantor (3.5)", mv_start_tool, -1},
        {"-DATA", 14, "Data_Viewer", start_data_viewer, -1},
        {"x-DOVy", 1, "DOV", nullptr, kDovModeDov},  // a name that does not exist
        {"/tmp/none/x-MV/2rr", 12, "Metabolic Vantor (3.5)", mv_start_tool, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ToolOption* t = tool_option_find(c.argument);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->tool, c.tool);
        EXPECT_STREQ(t->app_name, c.app);
        if (c.mode >= 0) {
            EXPECT_EQ(t->start, nullptr);
            EXPECT_EQ(t->start_mode, &dov_start_tool);
            EXPECT_EQ(t->mode, c.mode);
        } else {
            EXPECT_EQ(t->start, c.start);
            EXPECT_EQ(t->start_mode, nullptr);
        }
    }
    // Existing folders and files are names to load, whatever they contain.
    std::filesystem::create_directories(dir_.file("t/run-MV"));
    dir_.write("t/x-DOV/1r", "x");
    EXPECT_EQ(tool_option_find(dir_.file("t/run-MV").c_str()), nullptr);
    EXPECT_EQ(tool_option_find(dir_.file("t/x-DOV/1r").c_str()), nullptr);
    EXPECT_EQ(tool_option_find("viewer_file.dx"), nullptr);
    EXPECT_EQ(tool_option_find(nullptr), nullptr);

    set_tool_id(7);
    EXPECT_EQ(tool_id(), 7);
}

TEST_F(ViewerMainTest, ToolStartsGetTheirNumberAndName) {
    // The tools are not part of this build: their start fails with -1.
    for (const char* arg : {"-ZANTHE", "-MULTI", "-PREP", "-STAT", "-MV"}) {
        SCOPED_TRACE(arg);
        set_tool_id(-1);
        const Run r = run({arg});
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.out, "");
        const ToolOption* t = tool_option_find(arg);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(tool_id(), t->tool);
        EXPECT_STREQ(program_name_get(), t->app_name);
    }
    // "OBJECTS" with "END" hides "-h": the tool choice goes on.
    set_tool_id(-1);
    const Run r = run({"-MV", "OBJECTS", "-h", "END"});
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tool_id(), 12);
}

TEST_F(ViewerMainTest, HelpEndsBeforeAnyToolChoice) {
    set_tool_id(-1);
    const Run r = run({"--help", "-DATA"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(tool_id(), -1);
}

TEST_F(ViewerMainTest, GeneralViewerForNoToolOption) {
    // "-v" in argument 1 lets the general viewer open and end at once.
    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"-v"}}, {{"x-v"}}, {{"-v", "-DATA"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        set_tool_id(-1);
        const Run r = run(c.args);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(tool_id(), 0);
        EXPECT_STREQ(program_name_get(), "Viewer");
        EXPECT_EQ(get_viewer_root()->shell, nullptr);
        EXPECT_EQ(get_viewer_root()->state, nullptr);
    }
}

TEST_F(ViewerMainTest, BatchModeWithoutWindow) {
    const std::vector<plat::Window> before = plat::toplevel_windows();
    set_tool_id(-1);
    ui_mode = 1;
    const Run r = run({"-DATA", "-c", "command=x"});  // batch mode wins over a tool
    EXPECT_EQ(r.result, -1);                           // the interpreter is not part of this build
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ui_mode, 8);
    EXPECT_EQ(tool_id(), -1);
    EXPECT_EQ(plat::toplevel_windows(), before);

    // The default palette with the named colours on fixed entries.
    EXPECT_EQ(plot_colour_entry(5), 138);
    EXPECT_EQ(plot_colour_entry(1), 134);
    const PlotRgb red = plot_colour_get_rgb(138), blue = plot_colour_get_rgb(1);
    EXPECT_EQ((std::vector<int>{red.red, red.green, red.blue}), (std::vector<int>{215, 0, 0}));
    EXPECT_EQ((std::vector<int>{blue.red, blue.green, blue.blue}), (std::vector<int>{0, 87, 255}));

    // The plane cache stays for the whole process.
    ASSERT_NE(g_plane_cache.startup, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_plane_cache.startup) % 1024, 0u);
    EXPECT_EQ(g_plane_cache.current, g_plane_cache.startup);
    EXPECT_EQ(g_plane_cache.capacity, 262144);
    ui_mode = 1;
}

TEST_F(ViewerMainTest, NullWordsAreNoOptions) {
    // Null words: the general viewer; "-v" then ends it.
    char prog[] = "viewer";
    char v[] = "-v";
    char* argv[] = {prog, v, nullptr, nullptr};
    set_tool_id(-1);
    EXPECT_EQ(viewer_main(3, argv), 0);
    EXPECT_EQ(tool_id(), 0);
}

}  // namespace
