#pragma once
// Serves the accepted connections of a listening service side by side: each
// connection gets a thread of its own, at most a fixed number at once, so a
// slow or idle peer holds only its own thread. The workers own the accepted
// descriptors: a connection is closed after its serve function returns, and
// a stop ends the reads of every connection still open (shutdown) and waits
// for their threads.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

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

// Accepted connections that have not sent anything yet, watched together in
// one poll with the listening socket, so that idle peers hold neither a
// thread nor the accept loop: a connection leaves the set when its first
// bytes (or its end) arrive, and is closed when it stays silent past the
// idle limit or when the set is full and a newer one comes. The set owns
// the descriptors it holds and closes them when it ends.
class WaitingConnections {
public:
    WaitingConnections(int max_waiting, int idle_limit_ms);
    ~WaitingConnections();
    WaitingConnections(const WaitingConnections&) = delete;
    WaitingConnections& operator=(const WaitingConnections&) = delete;

    // Takes an accepted connection; the oldest one is closed when the set
    // is full.
    void add(int fd);
    // Waits at most timeout_ms for the listener or a waiting connection.
    // Returns the connections that have something to read, oldest first
    // (the caller owns them now); *incoming tells whether the listener has
    // a connection to accept. Silent connections past the idle limit are
    // closed.
    std::vector<int> wait(int listener, int timeout_ms, bool* incoming);
    // Connections waiting now.
    int size() const { return static_cast<int>(waiting_.size()); }

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        int fd;
        Clock::time_point deadline;
    };
    void close_expired(Clock::time_point now);
    const int max_waiting_;
    const int idle_limit_ms_;
    std::deque<Waiting> waiting_;  // oldest first
};

}  // namespace plat
