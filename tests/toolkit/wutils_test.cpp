/*
 * Tests running work on threads and as external programs, splitting command lines, and turning
 * doubles into integers. The Threads fixture replaces the processor count with a settable number
 * and can install a start hook that counts thread starts and makes a chosen one fail, so thread
 * numbers and failures are repeatable. Job adds a top-level window, without which a job would run
 * on the caller. Callbacks may run on several threads at once, so what they change is atomic or
 * under a mutex, and the tests read it after the parallel call has joined its workers.
 */
#include "toolkit/WUtils.h"
#include "toolkit/checked_number.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/temp_dir.h"
#include "platform/script_queue.h"
#include "platform/sys_threads.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"

namespace {

using namespace std::chrono_literals;
using vexa_test::read_file;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

std::atomic<int> g_processors{8};
int fake_processors() { return g_processors.load(); }

// Start hook: the n-th start (1-based) fails with g_fail_code (0 never, -1
// always); before failing it waits until g_busy_before_fail calls are busy.
std::atomic<int> g_starts{0};
std::atomic<int> g_fail_at{0};
std::atomic<int> g_fail_code{EPERM};
std::atomic<int> g_busy{0};
std::atomic<int> g_busy_before_fail{0};
int counting_start_hook() {
    const int n = ++g_starts;
    const int at = g_fail_at.load();
    // With g_fail_at 3, starts 1 and 2 return 0, the third returns the fail code and later ones
    // pass again. At 0 no start matches, as n begins at 1; a negative value skips this return, so
    // each start fails.
    if (at >= 0 && n != at) return 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_busy.load() < g_busy_before_fail.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    return g_fail_code.load();
}

// A machine of `processors` processors, no processor reserved, thread
// starts counted; everything restored afterwards.
class Threads : public testing::Test {
protected:
    void SetUp() override { use_processors(8); }
    void TearDown() override {
        // The real processor count must be back before the reserve is set, because setting the
        // reserve is what discards the cached thread count.
        plat::processor_count_set(nullptr);
        plat::thread_start_hook_set(nullptr);
        show_progress_observer_set(nullptr);
        AppProcessorsReserve(0);
        ui_mode = 8;
    }
    static void use_processors(int n) {
        g_processors = n;
        plat::processor_count_set(fake_processors);
        // Drops the thread count cached for an earlier processor number; without it the new number
        // would have no effect.
        AppProcessorsReserve(0);
    }
    static void fail_start(int at, int code, int busy_before = 0) {
        g_starts = 0;
        g_busy = 0;
        g_busy_before_fail = busy_before;
        g_fail_at = at;
        g_fail_code = code;
        plat::thread_start_hook_set(counting_start_hook);
    }
};

// --- thread count -------------------------------------------------------------------

TEST_F(Threads, ThreadCountIsFreeProcessorsClampedAndCached) {
    const struct {
        // The thread count is processors minus reserved, held between 1 and 32: 8 - 3 gives 5, 2 -
        // 5 gives 1 and 64 - 0 gives 32.
        int processors, reserved, threads;
    } cases[] = {{8, 3, 5}, {2, 5, 1}, {64, 0, 32}, {1, 0, 1}};
    for (const auto& c : cases) {
        g_processors = c.processors;
        AppProcessorsReserve(c.reserved);
        EXPECT_EQ(AppThreadCount(), c.threads) << c.processors << " - " << c.reserved;
    }
    // Cached until the reserve is set again.
    g_processors = 8;
    AppProcessorsReserve(3);
    EXPECT_EQ(AppThreadCount(), 5);
    g_processors = 16;
    EXPECT_EQ(AppThreadCount(), 5);
    AppProcessorsReserve(3);
    EXPECT_EQ(AppThreadCount(), 13);
}

// --- chunks ---------------------------------------------------------------------------------

struct CallLog {
    std::mutex m;
    std::vector<std::tuple<int, int, std::thread::id>> calls;
};
int log_call(void* arg, int from, int to) {
    auto* log = static_cast<CallLog*>(arg);
    std::lock_guard lk(log->m);
    log->calls.emplace_back(from, to, std::this_thread::get_id());
    // An inverted range counts as empty, so the results add up to the length of the whole range.
    return from < to ? to - from : 0;
}

TEST_F(Threads, ChunksSplitTheRangeWithChunkZeroOnTheCaller) {
    use_processors(4);
    CallLog log;
    int result = -99;
    ASSERT_EQ(AppParallelChunks(log_call, &log, 0, 5, &result), 0);
    EXPECT_EQ(result, 5);
    std::set<std::pair<int, int>> ranges;
    for (auto& [from, to, id] : log.calls) {
        ranges.emplace(from, to);
        if (from == 0) EXPECT_EQ(id, std::this_thread::get_id());
        else EXPECT_NE(id, std::this_thread::get_id());
    }
    // Five items on four threads give chunks of two, rounded up from 5 / 4. The fourth chunk
    // starts at 6 and its end is held at 5, so a chunk callback must cope with from greater than
    // to. The returned 2, 2, 1 and 0 add up to 5.
    EXPECT_EQ(ranges, (std::set<std::pair<int, int>>{{0, 2}, {2, 4}, {4, 5}, {6, 5}}));
    EXPECT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(AppWorkersActive(), 0);

    log.calls.clear();
    ASSERT_EQ(AppParallelChunks(log_call, &log, 0, 1, &result), 0);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_tuple(0, 1, std::this_thread::get_id()));
    EXPECT_EQ(result, 1);
}

// --- items ------------------------------------------------------------------------------------

struct Hits {
    std::vector<std::atomic<int>> count;
    explicit Hits(int n) : count(static_cast<std::size_t>(n)) {}
};
int hit(void* arg, int from, int to) {
    auto* h = static_cast<Hits*>(arg);
    for (int i = from; i < to; ++i) ++h->count[static_cast<std::size_t>(i)];
    return 0;
}

struct ProgressCall {
    std::string text;
    int i, n;
    std::thread::id thread;
};
std::mutex g_progress_m;
std::vector<ProgressCall> g_progress;
void observe_progress(const char* text, int i, int n) {
    std::lock_guard lk(g_progress_m);
    g_progress.push_back({text ? text : "(null)", i, n, std::this_thread::get_id()});
}

TEST_F(Threads, ItemsHandEveryIndexOutOnceAndOnlyTheCallerShowsProgress) {
    g_progress.clear();
    show_progress_observer_set(observe_progress);
    Hits hits(10000);
    int result = -99;
    ASSERT_EQ(AppParallelItems(hit, &hits, 0, 10000, "working", &result), 0);
    EXPECT_EQ(result, 0);
    for (std::size_t i = 0; i < hits.count.size(); ++i) ASSERT_EQ(hits.count[i].load(), 1) << i;
    EXPECT_EQ(AppWorkersActive(), 0);

    ASSERT_GE(g_progress.size(), 2u);
    EXPECT_EQ(g_progress.front().text, "working");
    EXPECT_EQ(g_progress.front().i, 0);
    EXPECT_EQ(g_progress.front().n, 10000);
    EXPECT_EQ(g_progress.back().text, "");
    EXPECT_EQ(g_progress.back().i, 10000);
    EXPECT_EQ(g_progress.back().n, 10000);
    // The loop must report its beginning and its end once each; the number of calls between them
    // may vary.
    int starts = 0, ends = 0;
    for (const ProgressCall& c : g_progress) {
        EXPECT_EQ(c.thread, std::this_thread::get_id());
        starts += c.i == 0;
        ends += c.i == c.n;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);

    // Without a text nothing is shown; an offset range is covered as well.
    g_progress.clear();
    Hits part(100);
    ASSERT_EQ(AppParallelItems(hit, &part, 40, 100, nullptr, &result), 0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(part.count[static_cast<std::size_t>(i)].load(), i >= 40 ? 1 : 0);
    EXPECT_TRUE(g_progress.empty());
}

// Fails on the listed indices, says something through msg_info on index 5.
struct Failing {
    std::vector<int> bad;
};
// Returns minus the number of bad indices in its range, so the sum does not depend on how the
// range was divided.
int fail_some(void* arg, int from, int to) {
    const auto* f = static_cast<Failing*>(arg);
    int r = 0;
    for (int i = from; i < to; ++i) {
        if (i == 5) msg_info("worker says hello");
        if (std::find(f->bad.begin(), f->bad.end(), i) != f->bad.end()) r -= 1;
    }
    return r;
}

TEST_F(Threads, ItemFailuresAddUpAndWorkersStaySilent) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // Closing the log makes the next message open it anew in the current folder, so one that
    // slipped through would create vexalog.txt here. cwd is destroyed before dir, which leaves the
    // folder before it is removed.
    log_close();
    use_processors(2);
    const struct {
        std::vector<int> bad;
        int total;
    } cases[] = {{{}, 0}, {{0}, -1}, {{0, 999}, -2}, {{3, 4, 5}, -3}};
    for (const auto& c : cases) {
        Failing f{c.bad};
        int result = -99;
        testing::internal::CaptureStdout();
        const int rc = AppParallelItems(fail_some, &f, 0, 1000, nullptr, &result);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(result, c.total) << c.bad.size();
        EXPECT_EQ(out, "");
    }
    log_close();
    EXPECT_FALSE(std::filesystem::exists(dir.file("vexalog.txt")));
    // The same message outside a loop is logged and printed.
    testing::internal::CaptureStdout();
    msg_info("worker says hello");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("worker says hello"), std::string::npos);
    log_close();
}

// Counts calls that began and calls that finished; each call takes a while
// so that a call still running at return would be seen.
struct Slow {
    std::atomic<int> begun{0};
    std::atomic<int> finished{0};
};
int slow_call(void* arg, int, int) {
    auto* s = static_cast<Slow*>(arg);
    ++s->begun;
    ++g_busy;
    std::this_thread::sleep_for(20ms);
    ++s->finished;
    return 0;
}

TEST_F(Threads, StartFailureJoinsStartedThreadsBeforeReturning) {
    for (const bool items : {false, true}) {
        SCOPED_TRACE(items ? "items" : "chunks");
        // The hook holds the third start back until g_busy reaches 2, so the failure comes while
        // two workers are inside slow_call.
        fail_start(3, EPERM, 2);  // the third start fails while two threads work
        Slow s;
        int result = 0;
        const int rc = items ? AppParallelItems(slow_call, &s, 0, 64, "x", &result)
                             : AppParallelChunks(slow_call, &s, 0, 64, &result);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(AppWorkersActive(), 0);
        EXPECT_EQ(g_starts.load(), 3);
        EXPECT_GE(s.begun.load(), 2);  // the two started threads ran
        // Equal counts mean no call was still running at return. That matters because s lives in
        // this stack frame, and a late worker would write to it after it is gone.
        EXPECT_EQ(s.finished.load(), s.begun.load());
    }
}

TEST_F(Threads, ItemsGoOnWithTheRunningThreadsWhenResourcesAreShort) {
    // EAGAIN is treated differently from the EPERM above: the threads already running finish all
    // 500 indices, and the call still returns 0.
    fail_start(4, EAGAIN);
    Hits hits(500);
    int result = -99;
    ASSERT_EQ(AppParallelItems(hit, &hits, 0, 500, nullptr, &result), 0);
    EXPECT_EQ(result, 0);
    for (std::size_t i = 0; i < hits.count.size(); ++i) ASSERT_EQ(hits.count[i].load(), 1) << i;
    EXPECT_EQ(g_starts.load(), 4);  // no start after the failed one
}

// --- job thread ---------------------------------------------------------------------------------

int64_t top_proc(plat::Window w, plat::Message& m) { return plat::default_proc(w, m); }

// A headless top-level window as the application's top-level window.
class Job : public Threads {
protected:
    void SetUp() override {
        Threads::SetUp();
        // A registered class outlives the test, so the next test to run must not register the name
        // again.
        if (!plat::class_registered("WUtilsTestTop")) {
            plat::WindowClass wc;
            wc.name = "WUtilsTestTop";
            wc.proc = top_proc;
            ASSERT_TRUE(plat::class_register(wc));
        }
        plat::CreateParams p;
        p.class_name = "WUtilsTestTop";
        p.title = "top";
        p.style = plat::kStyleCaption;
        p.width = 300;
        p.height = 200;
        top_ = plat::window_create(p);
        ASSERT_NE(top_, nullptr);
        ToplevelSet(top_);
        ui_mode = 1;
    }
    void TearDown() override {
        // The application must let go of the window before it is destroyed, or it would keep a
        // dangling handle.
        ToplevelSet(nullptr);
        plat::window_destroy(top_);
        Threads::TearDown();
    }
    static bool queue_empty() {
        plat::Message m;
        return !plat::message_peek(m, false);
    }
    plat::Window top_ = nullptr;
};

std::atomic<std::thread::id> g_job_thread;
int job_seven(void*) {
    g_job_thread = std::this_thread::get_id();
    // The pause gives the caller time to be waiting already when the job ends, so the wake-up path
    // is used.
    std::this_thread::sleep_for(10ms);
    return 7;
}

TEST_F(Job, JobRunsOnAWorkerAndItsWakeUpKeyIsTaken) {
    int result = 0;
    EXPECT_EQ(AppThreadRun(job_seven, nullptr, &result), 0);
    EXPECT_EQ(result, 7);
    EXPECT_NE(g_job_thread.load(), std::this_thread::get_id());
    EXPECT_TRUE(queue_empty());  // no stray "E" left for the window
    EXPECT_FALSE(plat::job_wait_active());
}

TEST_F(Job, JobRunsOnTheCallerWithoutThreadOrTopLevelWindow) {
    // Both causes lead to the same fallback but are tested apart: the second round removes the
    // failing hook, leaving the missing window as the only reason.
    for (const bool no_window : {false, true}) {
        SCOPED_TRACE(no_window ? "no top-level window" : "thread start fails");
        if (no_window) {
            plat::thread_start_hook_set(nullptr);
            ToplevelSet(nullptr);
        } else {
            fail_start(-1, EAGAIN);
        }
        int result = 0;
        EXPECT_EQ(AppThreadRun(job_seven, nullptr, &result), 0);
        EXPECT_EQ(result, 7);
        EXPECT_EQ(g_job_thread.load(), std::this_thread::get_id());
    }
}

struct CommandJob {
    const char* command;
    int result = -99;
};
int run_command(void* arg) {
    auto* job = static_cast<CommandJob*>(arg);
    // What AppProcessRun reported is kept in the struct, as the return value is the job's own
    // result and stays 0.
    job->result = AppProcessRun(job->command);
    return 0;
}

std::string process_name(int pid) {
    // comm holds the name of the running image, so it changes at exec. A process that is gone
    // gives an empty name.
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// ESC while the job waits for a program: the program is terminated (the
// second one ignores SIGTERM and is killed a second later) and the call
// returns -1 after the job has returned.
TEST_F(Job, EscapeEndsTheProgramTheJobWaitsFor) {
    // An ignored signal stays ignored across exec, and exec keeps the process id, so the resulting
    // sleep withstands SIGTERM under the id the test watches.
    for (const char* command : {"sleep 30", "sh -c \"trap '' TERM; exec sleep 30\""}) {
        SCOPED_TRACE(command);
        std::atomic<int> child{0};
        std::chrono::steady_clock::time_point escape_at{};
        std::thread presser([&] {
            // Once the child runs as "sleep", ESC arrives as the user's key.
            const auto give_up = std::chrono::steady_clock::now() + 20s;
            int pid = 0;
            while (std::chrono::steady_clock::now() < give_up) {
                pid = AppChildProcess();
                // Waiting for the name sleep makes sure the shell has already set its trap; an ESC
                // before that would let SIGTERM end it at once.
                if (pid > 0 && process_name(pid) == "sleep") break;
                std::this_thread::sleep_for(2ms);
            }
            child = pid;
            escape_at = std::chrono::steady_clock::now();
            plat::Message m;
            m.code = plat::Msg::KeyDown;
            m.p1 = plat::kKeyEscape;
            m.p2 = 27;
            plat::post(top_, m);
        });
        CommandJob job{command};
        int job_result = -99;
        const int rc = AppThreadRun(run_command, &job, &job_result);
        const auto returned_at = std::chrono::steady_clock::now();
        presser.join();
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(job_result, 0);  // the job returned
        EXPECT_EQ(job.result, 0);  // the program had started
        ASSERT_GT(child.load(), 0);
        // Signal 0 only asks whether the process exists. ESRCH means it has been reaped too, as a
        // zombie would still be found.
        EXPECT_EQ(::kill(child.load(), 0), -1);
        EXPECT_EQ(errno, ESRCH);
        EXPECT_EQ(AppChildProcess(), 0);
        EXPECT_LT(returned_at - escape_at, 2s);
        EXPECT_TRUE(queue_empty());
    }
}

TEST_F(Threads, CommandRunInQuietAndWindowlessModesStartsNoThread) {
    for (const int mode : {4, 8}) {
        ui_mode = mode;
        fail_start(0, 0);
        int result = -99;
        EXPECT_EQ(AppCommandRun("true", &result), 0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(AppCommandRun("/nonexistent/program", &result), 0);
        // A program that can't start shows in result, while the call itself still returns 0.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(g_starts.load(), 0) << mode;
    }
}

// --- external programs -----------------------------------------------------------------------

TEST(CommandLine, SplitsIntoWordsByOurRule) {
    // Quotes keep blanks inside a word and vanish, also in the middle of one: a"b c"d becomes ab
    // cd. An empty pair yields an empty word, a missing closing quote takes in the rest of the
    // line, and null gives no words. Shell characters are ordinary text.
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"\"/tmp/d x/args\" a \"b c\" ;rm", {"/tmp/d x/args", "a", "b c", ";rm"}},
        {"  prog\t a  ", {"prog", "a"}},
        {"a\"b c\"d", {"ab cd"}},
        {"p \"\" x", {"p", "", "x"}},
        {"\"/no close x", {"/no close x"}},
        {"p $(id) `x` | y > z", {"p", "$(id)", "`x`", "|", "y", ">", "z"}},
        {"", {}},
        {" \t ", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineSplit(c.line), c.words) << (c.line ? c.line : "null");
}

TEST(CommandLine, ProgramGetsTheWordsAndNoShell) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("d x"));
    // The script writes each argument on its own line into a file next to itself; the space in its
    // folder makes the quotes around the path necessary.
    const std::string script = dir.write("d x/args",
                                         "#!/bin/sh\n"
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/out\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const std::string line = "\"" + script + "\" a \"b c\" ;rm $HOME";
    EXPECT_EQ(ProgramRun(line.c_str(), 5), 1);
    EXPECT_EQ(read_file(dir.file("d x/out")), "a\nb c\n;rm\n$HOME\n");
    // Removed so that the second check can't pass on the first run's output. Both checks read the
    // file straight after the call and so rely on the program having ended by then.
    std::filesystem::remove(dir.file("d x/out"));
    EXPECT_EQ(AppProcessRun(line.c_str()), 0);
    EXPECT_EQ(read_file(dir.file("d x/out")), "a\nb c\n;rm\n$HOME\n");
}

TEST(CommandLine, ProgramRunResultsAndStartFailureBox) {
    const std::string failed = std::string("Failed to start program\n") + std::strerror(ENOENT);
    // A box is expected only when the line begins with a quote and the program can't be started;
    // the same failure without quotes, or a blank line, just returns -1.
    const struct {
        const char* line;
        int result;
        bool box;
    } cases[] = {
        {"/bin/true", 1, false},
        {"false", 1, false},  // ran, whatever its exit code
        {"\"/nonexistent/p\" x", -1, true},
        {"\"/nonexistent/p x", -1, true},
        {"/nonexistent/p x", -1, false},
        {"", -1, false},
        {"   ", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        plat::script_reset();
        // The answer is queued before the call, because the box needs one while the call is
        // running; a step left over afterwards reveals a box that never came.
        if (c.box) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(ProgramRun(c.line, 5), c.result);
        const auto& shown = plat::script_records();
        ASSERT_EQ(shown.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(shown[0].kind, plat::ShownKind::Box);
            EXPECT_EQ(shown[0].caption, "");
            EXPECT_EQ(shown[0].icon, plat::BoxIcon::Stop);
            EXPECT_EQ(shown[0].text, failed);
        }
        EXPECT_EQ(plat::script_steps_left(), 0u);
        for (const std::string& p : plat::script_take_problems()) ADD_FAILURE() << p;
    }
    plat::script_reset();
    EXPECT_EQ(ProgramRunMinimized("/bin/true"), 1);
}

}  // namespace

// Doubles made integers only when they fit: truncate_to refuses, truncate_held
// holds at the ends.
#include <climits>
#include <cmath>
#include <limits>

namespace {

TEST(CheckedNumberTest, TruncationFitsRefusesOrHolds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        bool fits;
        int truncated;  // truncate_to's result when fits
        int held;
    };
    // Truncation goes toward zero, so values strictly between INT_MIN - 1 and INT_MAX + 1 fit:
    // 2147483647.9 becomes INT_MAX, while 2147483648.0 is refused. NaN is refused as well and held
    // at 0, since it lies toward neither end.
    const Case cases[] = {
        {0.0, true, 0, 0},
        {2.9, true, 2, 2},
        {-2.9, true, -2, -2},
        {2147483647.9, true, INT_MAX, INT_MAX},
        {-2147483648.9, true, INT_MIN, INT_MIN},
        {2147483648.0, false, 0, INT_MAX},
        {-2147483649.0, false, 0, INT_MIN},
        {4.24e9, false, 0, INT_MAX},
        {1e30, false, 0, INT_MAX},
        {-1e30, false, 0, INT_MIN},
        {inf, false, 0, INT_MAX},
        {-inf, false, 0, INT_MIN},
        {nan, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at 7 shows that a refusal leaves the target as it was.
        int out = 7;
        EXPECT_EQ(truncate_to(c.value, &out), c.fits) << c.value;
        EXPECT_EQ(out, c.fits ? c.truncated : 7) << c.value;
        EXPECT_EQ(truncate_held<int>(c.value), c.held) << c.value;
    }
    // The limits follow the target type: 40000 exceeds 32767, and -40000 is held at -32768.
    std::int16_t small = 0;
    EXPECT_FALSE(truncate_to(40000.0, &small));
    EXPECT_EQ(truncate_held<std::int16_t>(-40000.0), INT16_MIN);
}

}  // namespace
