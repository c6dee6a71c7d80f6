/*
 * Holds accepted connections until they have something to serve, and serves connections on
 * detached threads. The two classes do not call each other: WaitingConnections::wait gives up
 * ownership of a ready descriptor, and ConnectionWorkers::start takes ownership of the one it is
 * given. The workers share a count and a set of open descriptors under one mutex, with a condition
 * variable for changes. WaitingConnections has no lock, so its calls must not overlap.
 */
#include "platform/connection_workers.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace plat {

// At least one, since with zero wait_for_room could never succeed.
ConnectionWorkers::ConnectionWorkers(int max_active) : max_active_(max_active < 1 ? 1 : max_active) {}

ConnectionWorkers::~ConnectionWorkers() { stop(); }

// Reserves nothing: start() does not check the maximum itself, so the caller has to wait here
// before each start to keep to it.
bool ConnectionWorkers::wait_for_room(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return stopping_ || running_ < max_active_; }) &&
           !stopping_;
}

bool ConnectionWorkers::start(int fd, std::function<void(int fd)> serve) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return false;
        }
        // Counted before the thread exists, so a stop() that comes right afterwards already waits
        // for it.
        open_.insert(fd);
        ++running_;
    }
    auto body = [this, fd, serve = std::move(serve)]() mutable {
        serve(fd);
        serve = nullptr;  // what it holds goes before the workers may end
        // Erasing and closing happen under one lock, so stop() cannot shut down a descriptor
        // number the system has meanwhile given to something else. Notifying under it too keeps
        // stop() from returning, and the object from ending, before the last use of changed_.
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        ::close(fd);
        --running_;
        changed_.notify_all();
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
        // No thread will run the body, so its bookkeeping is undone here.
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        ::close(fd);
        --running_;
        changed_.notify_all();
        return false;
    }
    return true;
}

int ConnectionWorkers::active() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Must not be called from a serve function, which would wait for its own count to drop.
void ConnectionWorkers::stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    // Shutdown ends blocked reads but leaves the descriptor number taken until the worker closes
    // it.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    changed_.wait(lock, [&] { return running_ == 0; });
}

WaitingConnections::WaitingConnections(int max_waiting, int idle_limit_ms)
    : WaitingConnections(max_waiting, idle_limit_ms, idle_limit_ms, nullptr, 0) {}

WaitingConnections::WaitingConnections(int max_waiting, int idle_limit_ms, int request_limit_ms,
                                       RequestComplete complete, std::size_t buffer_limit)
    : max_waiting_(max_waiting < 1 ? 1 : max_waiting),
      idle_limit_ms_(std::max(idle_limit_ms, 0)),
      request_limit_ms_(std::max(request_limit_ms, 0)),
      complete_(std::move(complete)),
      buffer_limit_(std::max<std::size_t>(buffer_limit, 1)) {}

WaitingConnections::~WaitingConnections() {
    for (const Waiting& w : waiting_) ::close(w.fd);
}

void WaitingConnections::add(int fd) {
    if (fd < 0) return;
    if (static_cast<int>(waiting_.size()) >= max_waiting_) {
        ::close(waiting_.front().fd);
        waiting_.pop_front();
    }
    waiting_.push_back({fd, Clock::now(), {}});
}

// Both limits run from arrival, so a peer that sends byte by byte gains no time. With limits of
// 5000 and 30000 ms, the first byte moves the deadline from 5 s to 30 s after arrival.
WaitingConnections::Clock::time_point WaitingConnections::deadline(const Waiting& w) const {
    return w.arrival + std::chrono::milliseconds(w.received.empty() ? idle_limit_ms_ : request_limit_ms_);
}

void WaitingConnections::close_expired(Clock::time_point now) {
    std::erase_if(waiting_, [&](const Waiting& w) {
        if (deadline(w) > now) return false;
        ::close(w.fd);
        return true;
    });
}

bool WaitingConnections::take_bytes(Waiting& w) {
    // Without a test the bytes stay in the socket for the server to read.
    if (!complete_) return true;
    char buffer[4096];
    for (;;) {
        // Never zero, because a connection leaves the set once it reaches the limit; a zero-length
        // recv would return 0 and look like the peer's end.
        const std::size_t room = std::min(sizeof buffer, buffer_limit_ - w.received.size());
        const ssize_t n = ::recv(w.fd, buffer, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;  // an error: the server sees it
        if (n == 0) return true;  // the peer's end: what came is all
        w.received.append(buffer, static_cast<std::size_t>(n));
        if (w.received.size() >= buffer_limit_ || complete_(w.received)) return true;
    }
}

std::vector<WaitingConnections::Ready> WaitingConnections::wait(int listener, int timeout_ms, bool* incoming) {
    if (incoming) *incoming = false;
    std::vector<Ready> ready;
    close_expired(Clock::now());
    // No longer than until the nearest limit.
    int wait_ms = std::max(timeout_ms, 0);
    for (const Waiting& w : waiting_) {
        // Rounded up: 0.4 ms left becomes 1, where 0 would make poll return at once, again and
        // again, until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline(w) - Clock::now());
        wait_ms = std::clamp(static_cast<int>(left.count()), 0, wait_ms);
    }
    std::vector<pollfd> fds;
    fds.reserve(waiting_.size() + 1);
    fds.push_back({listener, POLLIN, 0});
    // fds[i + 1] belongs to waiting_[i], so the set must not change until the loop below is done.
    for (const Waiting& w : waiting_) fds.push_back({w.fd, POLLIN, 0});
    const int n = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait_ms);
    if (n < 0) return ready;  // EINTR and the like: the caller comes again
    if (incoming) *incoming = (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    std::deque<Waiting> still;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        Waiting& w = waiting_[i];
        if (fds[i + 1].revents != 0 && take_bytes(w)) ready.push_back({w.fd, std::move(w.received)});
        else still.push_back(std::move(w));
    }
    waiting_.swap(still);
    // Only after reading, so a request completed by the bytes just read is handed over even if its
    // time ran out during the poll.
    close_expired(Clock::now());
    return ready;
}

}  // namespace plat
