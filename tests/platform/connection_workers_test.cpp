// Accepted connections waiting for their first bytes: what arrives is
// handed over, the silent and (when full) the oldest are closed.
#include "platform/connection_workers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

namespace {

// One end for the set, the other for the test as the peer.
struct WaitingPair {
    std::array<int, 2> fd{-1, -1};
    WaitingPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd.data()), 0); }
    ~WaitingPair() { ::close(fd[1]); }
    // True when the set's end was closed: the peer reads the end.
    bool closed() const {
        char byte = 0;
        return ::recv(fd[1], &byte, 1, MSG_DONTWAIT) == 0;
    }
};

TEST(WaitingConnections, HandsOverWhatArrivesAndClosesTheOldestAndTheSilent) {
    std::array<int, 2> listener{};  // a pipe stands in for the listening socket
    ASSERT_EQ(::pipe(listener.data()), 0);
    plat::WaitingConnections waiting(2, 300);
    WaitingPair a, b, c, d;
    waiting.add(a.fd[0]);
    waiting.add(b.fd[0]);
    ASSERT_EQ(::write(b.fd[1], "x", 1), 1);
    bool incoming = true;
    const std::vector<plat::WaitingConnections::Ready> first = waiting.wait(listener[0], 1000, &incoming);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].fd, b.fd[0]);
    EXPECT_EQ(first[0].received, "");
    EXPECT_FALSE(incoming);
    ::close(b.fd[0]);  // handed over: the caller's now

    // Full: the oldest goes for the newest.
    waiting.add(c.fd[0]);
    EXPECT_FALSE(a.closed());
    waiting.add(d.fd[0]);
    EXPECT_TRUE(a.closed());
    EXPECT_EQ(waiting.size(), 2);

    // A connection to accept is told, the waiting ones stay.
    ASSERT_EQ(::write(listener[1], "x", 1), 1);
    EXPECT_TRUE(waiting.wait(listener[0], 1000, &incoming).empty());
    EXPECT_TRUE(incoming);
    char byte = 0;
    ASSERT_EQ(::read(listener[0], &byte, 1), 1);

    // Silent past the idle limit: closed (the wait ends at the limit).
    for (int i = 0; i < 20 && waiting.size() > 0; ++i) waiting.wait(listener[0], 1000, &incoming);
    EXPECT_EQ(waiting.size(), 0);
    EXPECT_TRUE(c.closed());
    EXPECT_TRUE(d.closed());
    ::close(listener[0]);
    ::close(listener[1]);
}

// With a completeness test: a partial request stays in the set (closed at
// the request limit), a whole one is handed over with its bytes, and so is
// one whose peer ended its side or that filled the buffer.
TEST(WaitingConnections, PartialRequestsWaitUntilTheyAreWhole) {
    std::array<int, 2> listener{};
    ASSERT_EQ(::pipe(listener.data()), 0);
    plat::WaitingConnections waiting(
        8, 200, 400, [](std::string_view r) { return r.find('\n') != std::string_view::npos; }, 16);
    WaitingPair partial, whole, ended, full, cut;
    for (const WaitingPair* p : {&partial, &whole, &ended, &full, &cut}) waiting.add(p->fd[0]);
    ASSERT_EQ(::write(partial.fd[1], "CONN", 4), 4);
    ASSERT_EQ(::write(cut.fd[1], "CO", 2), 2);
    ASSERT_EQ(::write(ended.fd[1], "END", 3), 3);
    ::shutdown(ended.fd[1], SHUT_WR);
    ASSERT_EQ(::write(full.fd[1], "0123456789abcdefghij", 20), 20);
    bool incoming = false;
    std::vector<plat::WaitingConnections::Ready> ready;
    for (int i = 0; i < 5 && ready.size() < 2; ++i)
        for (auto& r : waiting.wait(listener[0], 100, &incoming)) ready.push_back(std::move(r));
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].fd, ended.fd[0]);
    EXPECT_EQ(ready[0].received, "END");
    EXPECT_EQ(ready[1].fd, full.fd[0]);
    EXPECT_EQ(ready[1].received, "0123456789abcdef");
    EXPECT_EQ(waiting.size(), 3);
    ASSERT_EQ(::write(partial.fd[1], "ECT x\nrest", 10), 10);
    ready = waiting.wait(listener[0], 100, &incoming);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].fd, partial.fd[0]);
    EXPECT_EQ(ready[0].received, "CONNECT x\nrest");
    // The silent one goes at the idle limit, the partial one at the request limit.
    for (int i = 0; i < 20 && waiting.size() > 0; ++i) waiting.wait(listener[0], 100, &incoming);
    EXPECT_EQ(waiting.size(), 0);
    EXPECT_TRUE(whole.closed());
    EXPECT_TRUE(cut.closed());
    for (const auto& r : {ended.fd[0], full.fd[0], partial.fd[0]}) ::close(r);
    ::close(listener[0]);
    ::close(listener[1]);
}

}  // namespace
