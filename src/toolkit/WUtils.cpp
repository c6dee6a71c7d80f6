#include "toolkit/WUtils.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "platform/sys_threads.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMessage.h"
#include "toolkit/WReport.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"

extern char** environ;

namespace {

// --- thread count -------------------------------------------------------------

std::atomic<int> g_reserved{0};
std::atomic<int> g_thread_count{0};  // 0: compute again

// Set on the threads this module starts.
thread_local bool t_worker_thread = false;

int saturate(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Joins every thread it holds that was started, whatever way the scope ends.
class ThreadGroup {
public:
    explicit ThreadGroup(std::size_t n) : threads_(n) {}
    ~ThreadGroup() { join_all(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    std::thread& operator[](std::size_t i) { return threads_[i]; }
    void join(std::size_t i) {
        if (threads_[i].joinable()) threads_[i].join();
    }
    void join_all() {
        for (std::size_t i = 0; i < threads_.size(); ++i) join(i);
    }

private:
    std::vector<std::thread> threads_;
};

// The workers-active flag for the time of one loop. A loop started inside a
// running one (on one of its workers) leaves the flag to the outer loop.
class WorkersScope {
public:
    WorkersScope() : owner_(!AppWorkersActive()) {
        if (owner_) AppWorkersBegin();
    }
    ~WorkersScope() { end(); }
    WorkersScope(const WorkersScope&) = delete;
    WorkersScope& operator=(const WorkersScope&) = delete;
    void end() {
        if (owner_) AppWorkersEnd();
        owner_ = false;
    }

private:
    bool owner_;
};

// --- child process --------------------------------------------------------------

// The program AppProcessRun waits for. The waiting thread clears the record
// before it reaps the child, so whoever signals a recorded pid under the
// mutex signals that child (at worst a zombie), never a reused pid.
struct ChildRecord {
    std::mutex lock;
    std::condition_variable changed;
    pid_t pid = 0;
    std::uint64_t generation = 0;  // counts every record and clear
};
ChildRecord g_child;

class SpawnActions {
public:
    SpawnActions() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        attr_ok_ = posix_spawnattr_init(&attr_) == 0;
        if (ok_) posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        if (attr_ok_) {
            sigset_t all, none;
            sigfillset(&all);
            sigemptyset(&none);
            posix_spawnattr_setsigdefault(&attr_, &all);
            posix_spawnattr_setsigmask(&attr_, &none);
            posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
    }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
        if (attr_ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* actions() const { return ok_ ? &actions_ : nullptr; }
    const posix_spawnattr_t* attr() const { return attr_ok_ ? &attr_ : nullptr; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool ok_ = false;
    bool attr_ok_ = false;
};

// Starts words[0] (searched in PATH when it has no '/') with words as its
// argument vector. 0, or the error code.
int spawn(const std::vector<std::string>& words, pid_t& pid) {
    if (words.empty() || words[0].empty()) return ENOENT;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    SpawnActions sa;
    return posix_spawnp(&pid, argv[0], sa.actions(), sa.attr(), argv.data(), environ);
}

// Waits until the child has ended without reaping it.
void wait_exit_no_reap(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

void reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// ESC: SIGTERM to the recorded child; SIGKILL when it is still recorded a
// second later.
void child_terminate() {
    std::unique_lock lk(g_child.lock);
    const pid_t pid = g_child.pid;
    if (pid <= 0) return;
    const std::uint64_t generation = g_child.generation;
    ::kill(pid, SIGTERM);
    const bool gone = g_child.changed.wait_for(lk, std::chrono::seconds(1),
                                               [&] { return g_child.generation != generation; });
    if (!gone) ::kill(pid, SIGKILL);
}

bool starts_quoted(const char* command_line) {
    if (!command_line) return false;
    while (*command_line == ' ' || *command_line == '\t') ++command_line;
    return *command_line == '"';
}

// --- parallel items ------------------------------------------------------------------

// Shared by the workers of one item loop: one claim flag per index; every
// flag below next is set.
struct ClaimRecord {
    std::mutex lock;
    std::vector<unsigned char> claimed;
    std::size_t next = 0;
    bool stop = false;
};

struct ItemRecord {
    AppRangeFunction function = nullptr;
    void* argument = nullptr;
    int first = 0;
    int last = 0;
    long long result = 0;
    int worker = 0;
    const char* progress_text = nullptr;
    ClaimRecord* claim = nullptr;
};

// The lowest unclaimed index at or after from, now claimed; -1 when none is
// left (or the loop is being stopped).
int claim_index(ClaimRecord& c, int first, int from) {
    std::lock_guard lk(c.lock);
    if (c.stop) return -1;
    std::size_t k = std::max(static_cast<std::size_t>(static_cast<long long>(from) - first), c.next);
    while (k < c.claimed.size() && c.claimed[k]) ++k;
    if (k >= c.claimed.size()) return -1;
    c.claimed[k] = 1;
    while (c.next < c.claimed.size() && c.claimed[c.next]) ++c.next;
    return static_cast<int>(first + static_cast<long long>(k));
}

void item_worker(ItemRecord& r) {
    // Only the calling thread (worker 0) shows progress; a progress bar over
    // a range ending at 0 or below could never be closed again.
    const bool progress = r.worker == 0 && r.progress_text && r.last > 0;
    if (progress) show_progress(r.progress_text, 0, r.last);
    for (int i = r.first; i < r.last; ++i) {
        const int index = claim_index(*r.claim, r.first, i);
        if (index < 0) break;
        if (progress && index != 0) show_progress(r.progress_text, index, r.last);
        r.result += r.function(r.argument, index, index + 1);
    }
    if (progress) show_progress("", r.last, r.last);
}

}  // namespace

bool AppOnWorkerThread(void) { return t_worker_thread; }

// --- thread count ---------------------------------------------------------------------

int AppThreadCount(void) {
    int count = g_thread_count.load();
    if (count > 0) return count;
    const long long free = static_cast<long long>(plat::processor_count()) - g_reserved.load();
    count = static_cast<int>(std::clamp<long long>(free, 1, kAppMaxThreads));
    g_thread_count.store(count);
    return count;
}

void AppProcessorsReserve(int number) {
    g_reserved.store(number);
    g_thread_count.store(0);
}

// --- job thread ----------------------------------------------------------------------------

int AppThreadRun(AppJobFunction function, void* argument, int* result) {
    if (!function) return -1;
    const auto run_here = [&] {
        const int r = function(argument);
        if (result) *result = r;
        return 0;
    };
    // The wake-up key and ESC both come through the top-level window, and
    // only the GUI thread waits for window events.
    const plat::Window top = ToplevelGet();
    if (t_worker_thread || !plat::window_valid(top)) return run_here();

    // The job lock: held while the job runs, released by the worker.
    std::atomic_flag job_lock;
    job_lock.test_and_set(std::memory_order_acquire);
    std::thread worker;
    const int err = plat::thread_start(worker, [&] {
        t_worker_thread = true;
        const int r = function(argument);
        if (result) *result = r;
        job_lock.clear(std::memory_order_release);
        gr_post_key(nullptr, "E");
    });
    if (err != 0) return run_here();

    plat::job_wait_begin();
    int rc = 0;
    bool woken = false;
    for (;;) {
        const int key = gr_wait_event(1);
        if (key == 'E') woken = true;
        if (!job_lock.test_and_set(std::memory_order_acquire)) break;  // the job has ended
        if (key == kEventEscape) {
            child_terminate();
            rc = -1;
            break;
        }
    }
    worker.join();
    // The worker's wake-up key is queued by now; take it so that it does not
    // reach the window as a typed "E". Never waits.
    while (!woken && plat::window_valid(top)) {
        const int key = gr_wait_event(2);
        if (key == 'E') break;
        plat::Message m;
        if (key == kEventNone && !plat::message_peek(m, false)) break;
    }
    plat::job_wait_end();
    return rc;
}

// --- external programs ---------------------------------------------------------------------

std::vector<std::string> CommandLineSplit(const char* command_line) {
    std::vector<std::string> words;
    if (!command_line) return words;
    const char* p = command_line;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (;;) {
        while (blank(*p)) ++p;
        if (!*p) break;
        std::string word;
        bool quoted = false;
        for (; *p && (quoted || !blank(*p)); ++p) {
            if (*p == '"')
                quoted = !quoted;
            else
                word += *p;
        }
        words.push_back(std::move(word));
    }
    return words;
}

int AppProcessRun(const char* command_line) { return AppProcessRunArgs(CommandLineSplit(command_line)); }

int AppProcessRunArgs(const std::vector<std::string>& words) {
    if (words.empty()) return -1;
    pid_t pid = 0;
    {
        // Started and recorded in one step, so that ESC finds every child.
        std::lock_guard lk(g_child.lock);
        const int err = spawn(words, pid);
        if (err != 0) {
            errno = err;
            return -1;
        }
        g_child.pid = pid;
        ++g_child.generation;
    }
    wait_exit_no_reap(pid);
    {
        std::lock_guard lk(g_child.lock);
        if (g_child.pid == pid) {
            g_child.pid = 0;
            ++g_child.generation;
        }
    }
    g_child.changed.notify_all();
    reap(pid);
    return 0;
}

int AppChildProcess(void) {
    std::lock_guard lk(g_child.lock);
    return static_cast<int>(g_child.pid);
}

namespace {
struct CommandJob {
    std::string command_line;
};
int command_job(void* argument) {
    return AppProcessRun(static_cast<CommandJob*>(argument)->command_line.c_str());
}
}  // namespace

int AppCommandRun(const char* command_line, int* result) {
    if ((ui_mode & (4 | 8)) != 0) {
        const int r = AppProcessRun(command_line);
        if (result) *result = r;
        return 0;
    }
    CommandJob job{command_line ? command_line : ""};
    return AppThreadRun(command_job, &job, result);
}

int ProgramRun(const char* command_line, int show_mode) {
    (void)show_mode;  // no window state to choose for a started program
    const bool quoted = starts_quoted(command_line);
    const std::vector<std::string> words = CommandLineSplit(command_line);
    if (words.empty()) return -1;
    pid_t pid = 0;
    const int err = spawn(words, pid);
    if (err != 0) {
        if (quoted) {
            errno = err;
            SystemErrorShow("Failed to start program");
        }
        return -1;
    }
    wait_exit_no_reap(pid);
    reap(pid);
    return 1;
}

int ProgramRunMinimized(const char* command_line) { return ProgramRun(command_line, 6); }

namespace {

// Reaps pid when it has ended, polling until deadline; true with its status.
bool reap_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) {
            *status = -1;
            return true;  // not our child any more: nothing left to wait for
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int ProgramRunMinimized(const std::vector<std::string>& argv, int timeout_ms, int* exit_status) {
    if (exit_status) *exit_status = -1;
    pid_t pid = 0;
    if (argv.empty() || spawn(argv, pid) != 0) return -1;
    int status = 0;
    int rc = 1;
    if (timeout_ms > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!reap_until(pid, deadline, &status)) {
            rc = 0;
            ::kill(pid, SIGTERM);
            if (!reap_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(1), &status)) {
                ::kill(pid, SIGKILL);
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
    } else {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (exit_status && rc == 1 && status >= 0 && WIFEXITED(status)) *exit_status = WEXITSTATUS(status);
    return rc;
}

// --- parallel loops ----------------------------------------------------------------------

int AppParallelChunks(AppRangeFunction function, void* argument, int first, int last, int* result) {
    if (!function) {
        if (result) *result = -1;
        return -1;
    }
    const long long span = static_cast<long long>(last) - first;
    const int threads = static_cast<int>(std::min<long long>(AppThreadCount(), span));
    if (threads < 2) {
        const int r = function(argument, first, last);
        if (result) *result = r;
        return 0;
    }
    const long long chunk = span / threads + (span % threads ? 1 : 0);

    struct Chunk {
        int from;
        int to;
        int result;
    };
    std::vector<Chunk> chunks(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        const long long from = first + i * chunk;
        chunks[i].from = static_cast<int>(std::min<long long>(from, INT_MAX));
        chunks[i].to = static_cast<int>(std::min<long long>(from + chunk, last));
        chunks[i].result = 0;
    }

    WorkersScope workers;
    ThreadGroup group(static_cast<std::size_t>(threads));
    for (int i = 1; i < threads; ++i) {
        Chunk& c = chunks[i];
        const int err = plat::thread_start(group[i], [&c, function, argument] {
            t_worker_thread = true;
            c.result = function(argument, c.from, c.to);
        });
        if (err != 0) {
            group.join_all();
            workers.end();
            if (result) *result = -1;
            return -1;
        }
    }
    long long total = function(argument, chunks[0].from, chunks[0].to);
    for (int i = 1; i < threads; ++i) {
        group.join(i);
        total += chunks[i].result;
    }
    workers.end();
    if (result) *result = saturate(total);
    return 0;
}

int AppParallelItems(AppRangeFunction function, void* argument, int first, int last,
                     const char* progress_text, int* result) {
    if (!function) {
        if (result) *result = -1;
        return -1;
    }
    const long long span = static_cast<long long>(last) - first;
    const int threads = static_cast<int>(std::min<long long>(AppThreadCount(), span));
    if (threads < 2) {
        const int r = function(argument, first, last);
        if (result) *result = r;
        return 0;
    }
    ClaimRecord claim;
    try {
        claim.claimed.assign(static_cast<std::size_t>(span), 0);
    } catch (const std::bad_alloc&) {
        return AppParallelChunks(function, argument, first, last, result);
    }

    std::vector<ItemRecord> items(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        ItemRecord& r = items[i];
        r.function = function;
        r.argument = argument;
        r.first = first;
        r.last = last;
        r.worker = i;
        // Progress belongs to the GUI thread; a loop inside a worker shows none.
        r.progress_text = t_worker_thread ? nullptr : progress_text;
        r.claim = &claim;
    }

    WorkersScope workers;
    ThreadGroup group(static_cast<std::size_t>(threads));
    int running = 1;
    for (int i = 1; i < threads; ++i) {
        ItemRecord& r = items[i];
        const int err = plat::thread_start(group[i], [&r] {
            t_worker_thread = true;
            item_worker(r);
        });
        if (err == EAGAIN) break;  // go on with the threads that run
        if (err != 0) {
            {
                std::lock_guard lk(claim.lock);
                claim.stop = true;
            }
            group.join_all();
            workers.end();
            if (result) *result = -1;
            return -1;
        }
        running = i + 1;
    }
    item_worker(items[0]);
    long long total = items[0].result;
    for (int i = 1; i < running; ++i) {
        group.join(i);
        total += items[i].result;
    }
    workers.end();
    if (result) *result = saturate(total);
    return 0;
}
