// The socket side of the local command service: the listener thread, the
// hand-off of commands to the GUI thread, start and stop, and the client.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/connection_workers.h"
#include "platform/local_socket.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_dde.h"
#include "viewer/Viewer_requests.h"

namespace {

constexpr int kAcceptPollMs = 200;
constexpr int kMaxConversations = 32;  // read at once; more wait until one ends
constexpr int kMaxWaitingConversations = 256;  // accepted, nothing sent yet
constexpr const char kSocketPrefix[] = "MO_VIEWER.";

// --- hand-off to the GUI thread ---------------------------------------------------------

enum class JobState { Waiting, Running, Done, Dropped };

struct PendingJob {
    std::function<int()> job;
    JobState state = JobState::Waiting;
    int result = -1;
};

std::mutex g_job_mutex;
std::condition_variable g_job_changed;
bool g_jobs_closed = true;

// Held by the queued request: when the request is destroyed unrun, the
// waiting listener is woken.
struct JobTicket {
    std::shared_ptr<PendingJob> pending;
    explicit JobTicket(std::shared_ptr<PendingJob> p) : pending(std::move(p)) {}
    JobTicket(const JobTicket&) = delete;
    JobTicket& operator=(const JobTicket&) = delete;
    ~JobTicket() {
        std::lock_guard lock(g_job_mutex);
        if (pending->state == JobState::Waiting) pending->state = JobState::Dropped;
        g_job_changed.notify_all();
    }
};

void run_job(JobTicket& ticket) {
    {
        std::lock_guard lock(g_job_mutex);
        if (ticket.pending->state != JobState::Waiting) return;
        ticket.pending->state = JobState::Running;
    }
    const int r = ticket.pending->job();
    std::lock_guard lock(g_job_mutex);
    ticket.pending->result = r;
    ticket.pending->state = JobState::Done;
    g_job_changed.notify_all();
}

// --- the service --------------------------------------------------------------------------

std::atomic<bool> g_stop{false};

struct Service {
    std::thread thread;
    std::string path;
    plat::LocalFd listener;
    DdeServiceLimits limits;
    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    // A service still running when the process ends stops with it.
    ~Service() {
        if (!thread.joinable()) return;
        g_stop = true;
        {
            std::lock_guard jobs(g_job_mutex);
            g_jobs_closed = true;
            g_job_changed.notify_all();
        }
        plat::local_socket_stop_listening(listener.get());
        thread.join();
        if (!path.empty()) ::unlink(path.c_str());
    }
};

std::mutex g_service_mutex;
std::unique_ptr<Service> g_service;

const int kTextFormats[] = {kDdeTextFormat, 0};

void build_registry() {
    dde_add_topic("System", nullptr, nullptr, nullptr);
    for (const char* item : {"Topics", "SysItems", "TopicItemList", "Formats"})
        dde_add_item("System", item, kTextFormats, nullptr, nullptr);
}

void add_command_topics() {
    for (const char* topic : {"LOAD_CMD", "CLOSE_CMD", "LOAD_C_CMD"}) {
        dde_add_topic(topic, dde_execute_command, nullptr, nullptr);
        for (const char* item : {"TopicItemList", "Formats"}) dde_add_item(topic, item, kTextFormats, nullptr, nullptr);
    }
}

bool verb_has_data(const std::string& header) {
    return header.rfind("EXECUTE", 0) == 0 || header.rfind("POKE", 0) == 0;
}

// One conversation: the peer check, the request, the answer. received: what
// the waiting set read (the request line, perhaps the start of its data).
void serve_connection(int fd, const DdeServiceLimits& limits, const std::string& received) {
    if (!dde_peer_allowed(plat::local_socket_peer_uid(fd))) {
        std::fprintf(stderr, "%s: connection of another user closed unanswered\n", kDdeServiceName);
        return;
    }
    const std::size_t line_end = received.find('\n');
    if (line_end == std::string::npos || line_end > limits.max_header_bytes) return;  // cut or too long
    const std::string header = received.substr(0, line_end);
    std::string data;
    if (verb_has_data(header)) {
        data = received.substr(line_end + 1);
        std::string rest;
        if (data.size() > limits.max_data_bytes ||
            plat::local_socket_read_all(fd, rest, limits.max_data_bytes - data.size(), limits.arrival_timeout_ms) != 0)
            return;
        data += rest;
    }
    std::string answer = dde_serve_request(header, data);
    if (answer.empty() || answer.back() != '\n') answer += '\n';
    plat::local_socket_write_all(fd, answer);
}

// Waits until a worker is free for the next conversation; false after a stop.
bool dde_wait_for_worker(plat::ConnectionWorkers& workers) {
    while (!g_stop)
        if (workers.wait_for_room(kAcceptPollMs)) return true;
    return false;
}

// Accepted connections wait together in one poll until their request line
// has arrived whole (silent and partial ones are closed after the arrival
// timeout); only then does a conversation get a thread of its own, so a
// slow peer holds no worker, and complete requests go on to the GUI thread
// in the order they end.
void listener_main(Service* s) {
    const DdeServiceLimits limits = s->limits;
    plat::ConnectionWorkers workers(kMaxConversations);
    plat::WaitingConnections waiting(
        kMaxWaitingConversations, limits.arrival_timeout_ms, limits.arrival_timeout_ms,
        [](std::string_view received) { return received.find('\n') != std::string_view::npos; },
        limits.max_header_bytes + 1);
    while (!g_stop) {
        bool incoming = false;
        for (plat::WaitingConnections::Ready& r : waiting.wait(s->listener.get(), kAcceptPollMs, &incoming)) {
            if (dde_wait_for_worker(workers))
                workers.start(r.fd, [limits, received = std::move(r.received)](int c) {
                    serve_connection(c, limits, received);
                });
            else ::close(r.fd);
        }
        if (!incoming || g_stop) continue;
        plat::LocalFd c = plat::local_socket_accept(s->listener.get(), 0);
        if (c.valid()) waiting.add(c.release());
    }
    workers.stop();
}

std::string session_folder() {
    char folder[1024];
    if (session_dir_path(folder, sizeof folder) != 0) return "";
    return folder;
}

// The newest live service socket of this user, or "".
std::string newest_service_socket() {
    const std::string folder = session_folder();
    if (folder.empty()) return "";
    std::string best;
    long long newest = -1;
    for (const plat::LocalSocketEntry& e : plat::local_sockets_of_user(folder, kSocketPrefix, false))
        if (e.modified >= newest) {
            newest = e.modified;
            best = e.path;
        }
    return best;
}

}  // namespace

int dde_run_on_gui_thread(std::function<int()> job) {
    auto pending = std::make_shared<PendingJob>();
    pending->job = std::move(job);
    {
        std::lock_guard lock(g_job_mutex);
        if (g_jobs_closed) return -1;
    }
    auto ticket = std::make_shared<JobTicket>(pending);
    service_request_post_viewer([ticket](ShellRecord*) { run_job(*ticket); });
    ticket.reset();  // the queue holds the only ticket now
    std::unique_lock lock(g_job_mutex);
    g_job_changed.wait(lock, [&] {
        return pending->state == JobState::Done || pending->state == JobState::Dropped ||
               (g_jobs_closed && pending->state == JobState::Waiting);
    });
    if (pending->state != JobState::Done) {
        pending->state = JobState::Dropped;  // a later run does nothing
        return -1;
    }
    return pending->result;
}

std::string dde_socket_path(long pid) {
    const std::string folder = session_folder();
    return folder.empty() ? "" : folder + kSocketPrefix + std::to_string(pid);
}

int start_dde_server_with(ShellRecord*, const DdeServiceLimits& limits) {
    std::lock_guard lock(g_service_mutex);
    if (g_service) return 0;
    auto s = std::make_unique<Service>();
    s->limits = limits;
    s->path = dde_socket_path(static_cast<long>(::getpid()));
    if (s->path.empty()) return -1;
    build_registry();
    // Sockets of earlier runs that no one serves any more go first.
    plat::local_sockets_of_user(session_folder(), kSocketPrefix, true);
    s->listener = plat::local_socket_listen(s->path);
    if (!s->listener.valid()) {
        dde_clear_registry();
        return -1;
    }
    add_command_topics();
    dde_set_handles(true);
    {
        std::lock_guard jobs(g_job_mutex);
        g_jobs_closed = false;
    }
    g_stop = false;
    try {
        s->thread = std::thread(listener_main, s.get());
    } catch (const std::system_error&) {
        ::unlink(s->path.c_str());
        dde_clear_registry();
        return -1;
    }
    g_service = std::move(s);
    return 0;
}

int start_dde_server(ShellRecord* window) { return start_dde_server_with(window, DdeServiceLimits{}); }

int stop_dde_server(void) {
    std::unique_ptr<Service> s;
    {
        std::lock_guard lock(g_service_mutex);
        s = std::move(g_service);
    }
    if (!s) return 0;
    g_stop = true;
    {
        std::lock_guard jobs(g_job_mutex);
        g_jobs_closed = true;
        g_job_changed.notify_all();
    }
    plat::local_socket_stop_listening(s->listener.get());  // the waiting accept returns at once
    s->thread.join();
    ::unlink(s->path.c_str());
    s->path.clear();
    s->listener.reset();
    dde_set_handles(false);
    return 1;
}

int dde_client_request(long pid, const std::string& header, const std::string& data, std::string& answer,
                       int timeout_ms) {
    answer.clear();
    const std::string path = pid > 0 ? dde_socket_path(pid) : newest_service_socket();
    plat::LocalFd fd = path.empty() ? plat::LocalFd{} : plat::local_socket_connect(path);
    if (!fd.valid()) return 2;
    if (plat::local_socket_write_all(fd.get(), header + "\n" + data) != 0) return 3;
    plat::local_socket_shutdown_write(fd.get());
    if (plat::local_socket_read_all(fd.get(), answer, 1 << 20, timeout_ms) != 0 || answer.empty()) return 3;
    const std::string first = answer.substr(0, answer.find('\n'));
    if (first == "ACK" || first == "NODATA") return 0;
    if (first == "NOTPROCESSED" || first == "NONE") return 1;
    return 0;  // a topic listing
}

int dde_client_main(int argc, char** argv) {
    int at = 2;
    long pid = 0;
    if (argc > at + 1 && std::strcmp(argv[at], "--pid") == 0) {
        pid = std::strtol(argv[at + 1], nullptr, 10);
        at += 2;
    }
    if (at >= argc) {
        std::fprintf(stderr, "usage: viewer --dde [--pid N] connect|execute|request|advise|poke|topics ...\n");
        return 1;
    }
    std::string verb = argv[at++];
    std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
    // EXECUTE and POKE send their last word as the data.
    const bool with_data = verb == "EXECUTE" || verb == "POKE";
    const int last = with_data && argc - at >= 2 ? argc - 1 : argc;
    std::string header = verb;
    for (int i = at; i < last; ++i) header += std::string(" ") + argv[i];
    std::replace(header.begin(), header.end(), '\n', ' ');  // one request line
    const std::string data = last < argc ? argv[last] : "";
    std::string answer;
    const int code = dde_client_request(pid, header, data, answer);
    if (code == 2) std::fprintf(stderr, "no running viewer found\n");
    else if (code == 3) std::fprintf(stderr, "no answer from the viewer\n");
    else std::fputs(answer.c_str(), stdout);
    std::fflush(stdout);
    return code;
}
