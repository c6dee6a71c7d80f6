#include "platform/connection_workers.h"

#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace plat
