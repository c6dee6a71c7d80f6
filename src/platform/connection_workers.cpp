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

ConnectionWorkers::ConnectionWorkers(int max_active) : max_active_(max_active < 1 ? 1 : max_active) {}

ConnectionWorkers::~ConnectionWorkers() { stop(); }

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
        open_.insert(fd);
        ++running_;
    }
    auto body = [this, fd, serve = std::move(serve)]() mutable {
        serve(fd);
        serve = nullptr;  // what it holds goes before the workers may end
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        ::close(fd);
        --running_;
        changed_.notify_all();
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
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

void ConnectionWorkers::stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    changed_.wait(lock, [&] { return running_ == 0; });
}

WaitingConnections::WaitingConnections(int max_waiting, int idle_limit_ms)
    : max_waiting_(max_waiting < 1 ? 1 : max_waiting), idle_limit_ms_(std::max(idle_limit_ms, 0)) {}

WaitingConnections::~WaitingConnections() {
    for (const Waiting& w : waiting_) ::close(w.fd);
}

void WaitingConnections::add(int fd) {
    if (fd < 0) return;
    if (static_cast<int>(waiting_.size()) >= max_waiting_) {
        ::close(waiting_.front().fd);
        waiting_.pop_front();
    }
    waiting_.push_back({fd, Clock::now() + std::chrono::milliseconds(idle_limit_ms_)});
}

void WaitingConnections::close_expired(Clock::time_point now) {
    // Deadlines grow with the order of arrival: the expired ones lead.
    while (!waiting_.empty() && waiting_.front().deadline <= now) {
        ::close(waiting_.front().fd);
        waiting_.pop_front();
    }
}

std::vector<int> WaitingConnections::wait(int listener, int timeout_ms, bool* incoming) {
    if (incoming) *incoming = false;
    std::vector<int> ready;
    close_expired(Clock::now());
    // No longer than until the oldest connection's idle limit.
    int wait_ms = std::max(timeout_ms, 0);
    if (!waiting_.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().deadline - Clock::now());
        wait_ms = std::clamp(static_cast<int>(left.count()), 0, wait_ms);
    }
    std::vector<pollfd> fds;
    fds.reserve(waiting_.size() + 1);
    fds.push_back({listener, POLLIN, 0});
    for (const Waiting& w : waiting_) fds.push_back({w.fd, POLLIN, 0});
    const int n = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait_ms);
    if (n < 0) return ready;  // EINTR and the like: the caller comes again
    if (incoming) *incoming = (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    std::deque<Waiting> still;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        if (fds[i + 1].revents != 0) ready.push_back(waiting_[i].fd);
        else still.push_back(waiting_[i]);
    }
    waiting_.swap(still);
    close_expired(Clock::now());
    return ready;
}

}  // namespace plat
