/*
 * Tests how the viewer program starts: which word of the command line leads to the usage text,
 * batch mode, a tool or the general viewer, and what result comes back. The start is exercised in
 * three ways: as a child process running the real executable, as a direct call of viewer_main, and
 * through viewer_main_with, where recording functions take the place of the display, batch, tool
 * and viewer starts. The recording functions share globals that enter() sets before each call and
 * the tests read afterwards. Tool number, program name and ui_mode are process-wide, so tests set
 * a tool number such as -1 first to see whether the start changed it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/script_queue.h"
#include "common/temp_dir.h"
#include "display/plane_cache.h"
#include "display/plot_colours.h"
#include "platform/win_system.h"
#include "profiling/DAvuredViewer.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/unbuilt.h"
#include "toolkit/registry.h"
#include "tools/MultiIntegrateViewer.h"
#include "tools/Viewer_algebra.h"
#include "tools/Viewer_preparation.h"
#include "verification/dov_common.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::read_file;
using vexa_test::TempDir;

// Compared character by character with the whole standard output, both from the executable and
// from the direct call. A change of the program's usage text has to be made here as well.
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
    // The viewer root outlives a single test, so it is cleared and the windows are closed before
    // the base fixture's own teardown.
    void TearDown() override {
        clear_viewer_root();
        close_new_windows();
        GuiTest::TearDown();
    }

    struct Run {
        int result;
        std::string out;
    };
    // Calls the real entry in this process. The pointers in argv lead into the strings of args, so
    // the program name is inserted first; an insertion afterwards would move the strings. The
    // vector ends with a null that is not counted in argc.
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

    // The viewer executable as a child in the test's folders and environment.
    struct Exec {
        // The raw status from waitpid, to be read with WIFEXITED and WEXITSTATUS. It stays -1 when
        // the fork fails, which WIFEXITED does not take for a normal exit.
        int status = -1;
        std::string out, err;
    };
    // Output goes to files instead of pipes, so the child cannot block on a full pipe while the
    // parent waits for it. Both files are truncated at each run and hold only the latest output.
    Exec exec_viewer(std::vector<std::string> args) {
        const std::string out_file = dir_.file("out.txt"), err_file = dir_.file("err.txt");
        args.insert(args.begin(), VEXA_VIEWER_BIN);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Exec e;
        const pid_t pid = fork();
        if (pid < 0) return e;
        if (pid == 0) {
            const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The codes 99 and 98 tell a failed redirection and a failed exec from the viewer's
            // own results. _exit is used because the child is a copy of the test process and must
            // not flush its buffers or run its exit handlers.
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(99);
            execv(argv[0], argv.data());
            _exit(98);
        }
        // The files are read only after the child has ended, when its output is complete.
        if (waitpid(pid, &e.status, 0) != pid) return e;
        e.out = read_file(out_file);
        e.err = read_file(err_file);
        return e;
    }
};

// Calls of the entry recorded with what the entry had decided by then.
struct EntryCall {
    std::string which;  // "display", "batch", "tool" or "viewer"
    int argc = 0;
    // True only if the start got the very pointer that was given to the entry, not a copy of the
    // words.
    bool same_argv = false;  // the entry's own argument vector
    const ToolOption* tool = nullptr;
    int tool_id = -1;
    std::string program;
    int ui_mode = -1;
};
// The recording functions have no parameter for test data, so their log and the results they
// return are kept in globals.
std::vector<EntryCall> g_calls;
char** g_argv = nullptr;
int g_display_result = 0;
int g_start_result = 0;

// Takes the tool number, program name and ui_mode at the moment of the call. This shows what the
// entry had already set before it handed over control, which a check after its return could not. A
// null program name is stored as an empty string.
EntryCall record(const char* which, int argc, char** argv) {
    EntryCall c;
    c.which = which;
    c.argc = argc;
    c.same_argv = argv != nullptr && argv == g_argv;
    c.tool_id = tool_id();
    c.program = program_name_get() ? program_name_get() : "";
    c.ui_mode = ui_mode;
    return c;
}
int fake_display() {
    g_calls.push_back(record("display", 0, nullptr));
    return g_display_result;
}
int fake_batch(int argc, char** argv) {
    g_calls.push_back(record("batch", argc, argv));
    return g_start_result;
}
int fake_tool(const ToolOption& tool, int argc, char** argv) {
    EntryCall c = record("tool", argc, argv);
    // Keeps the address of the option, which the tests compare with the result of
    // tool_option_find. The entry must therefore pass on the table's own element and not a copy.
    c.tool = &tool;
    g_calls.push_back(c);
    return g_start_result;
}
int fake_viewer(int argc, char** argv) {
    g_calls.push_back(record("viewer", argc, argv));
    return g_start_result;
}

// The entry with recording starts: what it returns and wrote on standard
// error.
struct Entered {
    int result;
    std::string out, err;
};
// Clears the log first, so the recorded calls belong to the latest run only. The display result is
// separate from the start result: with -1 the display counts as not available.
Entered enter(std::vector<std::string> args, int start_result = 0, int display_result = 0) {
    args.insert(args.begin(), "viewer");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    g_calls.clear();
    g_argv = argv.data();
    g_start_result = start_result;
    g_display_result = display_result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Entered e;
    e.result = viewer_main_with(static_cast<int>(args.size()), argv.data(),
                                EntryCalls{fake_display, fake_batch, fake_tool, fake_viewer});
    e.err = testing::internal::GetCapturedStderr();
    e.out = testing::internal::GetCapturedStdout();
    // argv is about to go out of scope, so the global must not keep pointing at it.
    g_argv = nullptr;
    return e;
}
// Reduces the log to the names in call order, so one comparison checks which starts ran, their
// order and that nothing else ran.
std::vector<std::string> calls_made() {
    std::vector<std::string> w;
    for (const EntryCall& c : g_calls) w.push_back(c.which);
    return w;
}

TEST_F(ViewerMainTest, ExecutableWithHelpPrintsUsageAndExitsZero) {
    const Exec e = exec_viewer({"-h"});
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(e.status));
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    EXPECT_EQ(e.out, kUsage);
    // The start read the installation settings, which the log records.
    EXPECT_NE(read_file(dir_.file("vexalog.txt")).find("read registry :    RegOpenKeyEx failed"),
              std::string::npos);
}

// Headless mode counts as asked for with "1" or "yes", but not with "0" or when the variable is
// unset. The error text names the DISPLAY value, which is empty when that variable is unset.
TEST_F(ViewerMainTest, ExecutableNeedsADisplayUnlessHeadlessIsAsked) {
    struct Case {
        const char* display;  // null: unset
        const char* headless;
        int status;
        const char* err;
    } cases[] = {
        {nullptr, nullptr, 1, "cannot open the X display (DISPLAY=)\n"},
        {":5917", nullptr, 1, "cannot open the X display (DISPLAY=:5917)\n"},
        {":5917", "0", 1, "cannot open the X display (DISPLAY=:5917)\n"},
        // "-v" opens the general viewer and ends it at once.
        {nullptr, "1", 0, ""},
        {":5917", "yes", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.headless ? c.headless : "-"));
        // The child inherits these variables through execv, so they have to be set before it is
        // started.
        vexa_test::ScopedEnv display("DISPLAY", c.display);
        vexa_test::ScopedEnv headless(kHeadlessVariable, c.headless);
        const Exec e = exec_viewer({"-v"});
        ASSERT_TRUE(WIFEXITED(e.status));
        EXPECT_EQ(WEXITSTATUS(e.status), c.status);
        // Only the beginning of the message is compared, because the version that follows it
        // changes.
        if (c.status == 0)  // the About box, answered by the headless layer
            EXPECT_EQ(e.err.rfind("script: no step left for message box \"Vexa-Viewer, version: ", 0), 0u) << e.err;
        else
            EXPECT_EQ(e.err, c.err);
    }
}

// The option is searched for inside the word, not compared with all of it: "x-DOVy" and
// "/tmp/none/x-MV/2rr" also choose a tool. The long and short spellings, such as "-PREP" and
// "-PREPARATION", lead to the same tool number, name and start.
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
        // An option has one of two kinds of start and leaves the other null. The three
        // verification tools share dov_start_tool and differ in the mode passed to it; the others
        // have a function of their own.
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
    // This name contains "-DOV" and would choose a tool if the file did not exist.
    dir_.write("t/x-DOV/1r", "x");
    EXPECT_EQ(tool_option_find(dir_.file("t/run-MV").c_str()), nullptr);
    EXPECT_EQ(tool_option_find(dir_.file("t/x-DOV/1r").c_str()), nullptr);
    EXPECT_EQ(tool_option_find("viewer_file.dx"), nullptr);
    EXPECT_EQ(tool_option_find(nullptr), nullptr);

    set_tool_id(7);
    EXPECT_EQ(tool_id(), 7);
}

TEST_F(ViewerMainTest, ToolStartsGetTheirNumberNameAndArguments) {
    for (const char* arg : {"-ZANTHE", "-MULTI", "-PREP", "-STAT", "-MV", "-DATA"}) {
        SCOPED_TRACE(arg);
        set_tool_id(-1);
        const Entered e = enter({arg, "more"}, 7);
        EXPECT_EQ(e.result, 7);  // the start's result, unchanged
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.err, "");
        ASSERT_EQ(calls_made(), (std::vector<std::string>{"display", "tool"}));
        // Entry 0 of the log is the display, so the tool's call is entry 1. Its number and name
        // must already be set when the tool starts.
        const EntryCall& c = g_calls[1];
        EXPECT_EQ(c.tool, tool_option_find(arg));
        ASSERT_NE(c.tool, nullptr);
        EXPECT_EQ(c.tool_id, c.tool->tool);
        EXPECT_EQ(c.program, c.tool->app_name);
        // The option word stays in the argument list: program name, option and "more" make three.
        EXPECT_EQ(c.argc, 3);
        EXPECT_TRUE(c.same_argv);
    }
    // "OBJECTS" with "END" hides "-h": the tool choice goes on.
    const Entered e = enter({"-MV", "OBJECTS", "-h", "END"});
    EXPECT_EQ(e.out, "");
    ASSERT_EQ(calls_made(), (std::vector<std::string>{"display", "tool"}));
    // The hidden words are skipped only in the search for options. The tool still gets all five,
    // counting the program name.
    EXPECT_EQ(g_calls[1].tool_id, 12);
    EXPECT_EQ(g_calls[1].argc, 5);
}

// kNotAvailableInBuild is a special result that the entry turns into exit code 1 and one line on
// standard error. The line begins with the tool's name, or with "command mode" or "Viewer" for the
// starts that have no tool option.
TEST_F(ViewerMainTest, StartThatIsNotBuiltSaysSoAndFails) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"-STATISTICS"}, "Statistics: not available in this build\n"},
        {{"-QUESSA"}, "QUESSA: not available in this build\n"},
        {{"-c", "command=x"}, "command mode: not available in this build\n"},
        {{}, "Viewer: not available in this build\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const Entered e = enter(c.args, kNotAvailableInBuild);
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(e.out, "");
    }
    // A real failure of a start is its own result, with nothing added.
    const Entered e = enter({"-DOV"}, -1);
    // Here -1 comes back as it is. Only the special result is translated, so other failures keep
    // their value.
    EXPECT_EQ(e.result, -1);
    EXPECT_EQ(e.err, "");
}

TEST_F(ViewerMainTest, NoDisplayEndsBeforeAnyWindowStart) {
    for (const char* arg : {"-DOV", "-DATA", "-v", "file.dx"}) {
        SCOPED_TRACE(arg);
        set_tool_id(-1);
        const Entered e = enter({arg}, 0, -1);
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(calls_made(), (std::vector<std::string>{"display"}));
        // The tool number is still -1, so it must not be set before the display has been opened.
        EXPECT_EQ(tool_id(), -1);
    }
    // Usage text and batch mode need no display.
    EXPECT_EQ(enter({"-h"}, 0, -1).result, 0);
    // With "-h" not even the display is tried.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(enter({"-c"}, 4, -1).result, 4);
    EXPECT_EQ(calls_made(), (std::vector<std::string>{"batch"}));
}

// The option for a tool comes second here, but help would end the run before any tool number is
// set.
TEST_F(ViewerMainTest, HelpEndsBeforeAnyToolChoice) {
    set_tool_id(-1);
    const Run r = run({"--help", "-DATA"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(tool_id(), -1);
}

// Only argument 1 chooses a tool, so "-DATA" after "-v" has no effect. As with the tool options,
// "-v" may stand inside a word, as in "x-v".
TEST_F(ViewerMainTest, GeneralViewerForNoToolOption) {
    // "-v" in argument 1 lets the general viewer open and end at once.
    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"-v"}}, {{"x-v"}}, {{"-v", "-DATA"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        set_tool_id(-1);
        // The answer is queued before the run, because the box is shown and closed inside
        // viewer_main.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the About box
        const Run r = run(c.args);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(tool_id(), 0);
        EXPECT_STREQ(program_name_get(), "Viewer");
        // When the viewer has ended, the root must no longer refer to its shell or state.
        EXPECT_EQ(get_viewer_root()->shell, nullptr);
        EXPECT_EQ(get_viewer_root()->state, nullptr);
    }
}

TEST_F(ViewerMainTest, BatchModeWithoutWindow) {
    // The list of windows is taken before the call and compared afterwards, so windows that
    // already exist do not matter.
    const std::vector<plat::Window> before = plat::toplevel_windows();
    set_tool_id(-1);
    ui_mode = 1;
    const Entered r = enter({"-DATA", "-c", "command=x"}, 5);  // batch mode wins over a tool
    EXPECT_EQ(r.result, 5);                                     // the interpreter's result
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(calls_made(), (std::vector<std::string>{"batch"}));
    EXPECT_EQ(g_calls[0].argc, 4);
    EXPECT_TRUE(g_calls[0].same_argv);
    // ui_mode was 1 before the call, so the entry itself must have switched it to 8 before batch
    // mode started.
    EXPECT_EQ(g_calls[0].ui_mode, 8);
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
    // The block must start at a multiple of 1024 bytes.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_plane_cache.startup) % 1024, 0u);
    EXPECT_EQ(g_plane_cache.current, g_plane_cache.startup);
    EXPECT_EQ(g_plane_cache.capacity, 262144);
    // The entry leaves ui_mode at 8, so it is put back for the tests that follow in this process.
    ui_mode = 1;
}

// argc is 3, so the null at index 2 counts as a word and the entry has to pass over it. The last
// null is the usual end of the list. The words are char arrays because argv needs writable
// strings.
TEST_F(ViewerMainTest, NullWordsAreNoOptions) {
    // Null words: the general viewer; "-v" then ends it.
    char prog[] = "viewer";
    char v[] = "-v";
    char* argv[] = {prog, v, nullptr, nullptr};
    set_tool_id(-1);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the About box
    EXPECT_EQ(viewer_main(3, argv), 0);
    EXPECT_EQ(tool_id(), 0);
}

}  // namespace
