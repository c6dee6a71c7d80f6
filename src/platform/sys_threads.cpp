/*
 * Reports how many processors the process may run on and starts threads, asking an installed
 * replacement first in both cases. The replacements and the count of job waits are process-wide
 * atomics, so different threads can set and read them without a lock. A thread that cannot be
 * started is reported as an error number, not as an exception.
 */
#include "platform/sys_threads.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace plat {
namespace {

std::atomic<ProcessorCountFn> g_count_fn{nullptr};
std::atomic<ThreadStartHook> g_start_hook{nullptr};
std::atomic<int> g_job_waits{0};

int affinity_count() {
    // The set grows until the kernel's mask fits into it.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) return 1;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int rc = sched_getaffinity(0, size, set);
        // Saved before CPU_FREE can change errno. EINVAL is the one error that leads to another
        // round, with a set twice as large.
        const int err = errno;
        const int n = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return n > 0 ? n : 1;
        if (err != EINVAL) return 1;
    }
    return 1;
}

}  // namespace

int processor_count() {
    if (const ProcessorCountFn fn = g_count_fn.load()) return fn();
    return affinity_count();
}

void processor_count_set(ProcessorCountFn fn) { g_count_fn.store(fn); }

int thread_start(std::thread& thread, std::function<void()> body) {
    if (const ThreadStartHook hook = g_start_hook.load()) {
        if (const int err = hook()) return err;
    }
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        // 0 would read as success, so a code of 0 becomes EAGAIN.
        return err ? err : EAGAIN;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

void thread_start_hook_set(ThreadStartHook hook) { g_start_hook.store(hook); }

bool job_wait_active() { return g_job_waits.load() > 0; }
// A count rather than a flag, so overlapping waits stay active until the last one ends.
void job_wait_begin() { g_job_waits.fetch_add(1); }
void job_wait_end() { g_job_waits.fetch_sub(1); }

}  // namespace plat
