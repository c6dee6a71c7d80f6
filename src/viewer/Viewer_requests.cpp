/*
 * Hands work to the GUI thread: posting appends a request to one mutex-guarded queue and then
 * posts a wake message to its window, so a woken loop finds the request already queued. Running
 * takes requests from the front, one at a time, and drops those whose window is gone. The default
 * target window is a separate atomic, read without the lock.
 */
#include "viewer/Viewer_requests.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr const char kLogPrefix[] = "service :       ";

struct Pending {
    plat::Window window;
    ServiceRequest run;
};

std::mutex g_mutex;
std::deque<Pending> g_queue;
std::atomic<plat::Window> g_target{nullptr};

void wake(plat::Window window) {
    plat::Message m;
    m.code = static_cast<plat::Msg>(kServiceWakeCode);
    m.window = window;
    plat::post(window, m);
}

void drop(Pending& p) {
    log_message(kLogPrefix, "request dropped: its window no longer exists");
    // Destroying the request outside the lock lets what it holds (a waiting
    // caller's promise) see that it will not run.
    ServiceRequest gone = std::move(p.run);
}

}  // namespace

void service_request_post(plat::Window window, ServiceRequest request) {
    if (!request) return;
    if (!window) {
        Pending p{nullptr, std::move(request)};
        drop(p);
        return;
    }
    {
        std::lock_guard lock(g_mutex);
        g_queue.push_back(Pending{window, std::move(request)});
    }
    wake(window);
}

void service_request_post_viewer(ServiceRequest request) { service_request_post(g_target.load(), std::move(request)); }

void service_target_set(plat::Window window) { g_target = window; }

plat::Window service_target(void) { return g_target.load(); }

int service_requests_run(void) {
    int run = 0;
    for (;;) {
        Pending p;
        {
            std::lock_guard lock(g_mutex);
            if (g_queue.empty()) break;
            const plat::Window w = g_queue.front().window;
            if (plat::window_valid(w)) {
                // Only the front request is tested, so one busy viewer also holds back requests
                // for other windows behind it.
                const ViewerState* state = shell_viewer_state(ShellRecordOf(w));
                // A command holds the viewer: everything waits, in order.
                if (state && state->command_state != 0) break;
            }
            p = std::move(g_queue.front());
            g_queue.pop_front();
        }
        ShellRecord* record = plat::window_valid(p.window) ? ShellRecordOf(p.window) : nullptr;
        if (!record) {
            drop(p);
            continue;
        }
        // The lock is released by now, so a request may itself post more. Dropped requests are not
        // counted: three queued with one dropped returns 2.
        p.run(record);
        ++run;
    }
    return run;
}

int service_requests_pending(void) {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_queue.size());
}

void service_requests_clear(void) {
    std::deque<Pending> gone;
    {
        std::lock_guard lock(g_mutex);
        // The swap empties the queue under the lock; the requests are destroyed after its release,
        // without a log line.
        gone.swap(g_queue);
    }
}
