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
#include <string>
#include <string_view>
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

// Accepted connections whose request has not arrived whole yet, watched
// together in one poll with the listening socket, so that idle and partial
// peers hold neither a thread nor the accept loop. Without a completeness
// test a connection leaves the set when its first bytes (or its end)
// arrive; with one, the set reads what arrives and hands the connection
// over, with the bytes read, once the test says the request is whole, the
// peer ended its side, or the bytes reach the buffer limit. A connection
// that sent nothing is closed at its idle limit, one that sent part of a
// request at its request limit (both counted from its arrival), and the
// oldest when the set is full and a newer one comes. The set owns the
// descriptors it holds and closes them when it ends.
class WaitingConnections {
public:
    // True when received holds a whole request.
    using RequestComplete = std::function<bool(std::string_view received)>;
    struct Ready {
        int fd;
        std::string received;  // the bytes the set read (empty without a test)
        bool operator==(const Ready&) const = default;
    };

    WaitingConnections(int max_waiting, int idle_limit_ms);
    WaitingConnections(int max_waiting, int idle_limit_ms, int request_limit_ms, RequestComplete complete,
                       std::size_t buffer_limit);
    ~WaitingConnections();
    WaitingConnections(const WaitingConnections&) = delete;
    WaitingConnections& operator=(const WaitingConnections&) = delete;

    // Takes an accepted connection; the oldest one is closed when the set
    // is full.
    void add(int fd);
    // Waits at most timeout_ms for the listener or a waiting connection.
    // Returns the connections whose request is ready, oldest first (the
    // caller owns them now); *incoming tells whether the listener has a
    // connection to accept. Connections past their limits are closed.
    std::vector<Ready> wait(int listener, int timeout_ms, bool* incoming);
    // Connections waiting now.
    int size() const { return static_cast<int>(waiting_.size()); }

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        int fd;
        Clock::time_point arrival;
        std::string received;
    };
    Clock::time_point deadline(const Waiting& w) const;
    // Reads what arrived; true when the connection is ready to be handed over.
    bool take_bytes(Waiting& w);
    void close_expired(Clock::time_point now);
    const int max_waiting_;
    const int idle_limit_ms_;
    const int request_limit_ms_;
    const RequestComplete complete_;
    const std::size_t buffer_limit_;
    std::deque<Waiting> waiting_;  // oldest first
};

}  // namespace plat
