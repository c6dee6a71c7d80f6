#pragma once
// Counts the opens of the files of one folder by anyone (inotify), for
// tests that pin how often a file is read.
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>

namespace vexa_test {

class OpenCounter {
public:
    explicit OpenCounter(const std::string& folder) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Reads and closes keep two opens apart: inotify merges an event
        // with the unread one before it when both are the same.
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool ok() const { return fd_ >= 0; }

    // The opens of each file name of the folder since the last call.
    std::map<std::string, int> take() {
        std::map<std::string, int> opens;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                if ((e->mask & IN_OPEN) && e->len > 0) ++opens[e->name];
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return opens;
    }

private:
    int fd_ = -1;
};

}  // namespace vexa_test
