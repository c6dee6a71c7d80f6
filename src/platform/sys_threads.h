#pragma once
// Threads of the platform: the processor count and thread starts, each
// through a replaceable function so that tests can pretend to be another
// machine or make a start fail.
#include <functional>
#include <thread>

namespace plat {

// Processors the process may run on (its affinity mask); 1 when the mask
// cannot be read. A replacement set by processor_count_set is asked instead.
int processor_count();
using ProcessorCountFn = int (*)();
// Null restores the real count.
void processor_count_set(ProcessorCountFn fn);

// Starts a thread running body and stores it in thread. 0, or the error
// code of the failed start (EAGAIN when resources are temporarily short).
int thread_start(std::thread& thread, std::function<void()> body);
// Called before every start; a non-zero return fails that start with the
// returned error code. Null removes the hook.
using ThreadStartHook = int (*)();
void thread_start_hook_set(ThreadStartHook hook);

// Set while the GUI thread waits for a job thread (the job runner of the
// toolkit). A scripted wait that finds nothing to do keeps blocking for
// posted messages then, since the job's wake-up key is on its way.
bool job_wait_active();
void job_wait_begin();
void job_wait_end();

}  // namespace plat
