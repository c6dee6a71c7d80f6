#pragma once
// Serves the accepted connections of a listening service side by side: each
// connection gets a thread of its own, at most a fixed number at once, so a
// slow or idle peer holds only its own thread. The workers own the accepted
// descriptors: a connection is closed after its serve function returns, and
// a stop ends the reads of every connection still open (shutdown) and waits
// for their threads.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

namespace plat {

class ConnectionWorkers {
public:
    explicit ConnectionWorkers(int max_active);
    ~ConnectionWorkers();
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

    // Waits at most timeout_ms until fewer than the most connections are
    // served. false on timeout or after stop().
    bool wait_for_room(int timeout_ms);
    // Serves the connected fd with serve(fd) on a thread of its own; fd is
    // closed afterwards (serve must not close it). false (fd closed) when the
    // thread cannot be made or the workers stop.
    bool start(int fd, std::function<void(int fd)> serve);
    // Connections being served now.
    int active() const;
    // Ends every open connection (its reads see the end at once) and waits
    // for all threads; later starts are refused.
    void stop();

private:
    const int max_active_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> open_;
    int running_ = 0;
    bool stopping_ = false;
};

}  // namespace plat
