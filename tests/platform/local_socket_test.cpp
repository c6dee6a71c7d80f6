// Local stream sockets of one user: private folders only, the owner-only
// socket mode, stale sockets replaced and live ones kept, the peer's user
// id, and bounded reads.
#include "platform/local_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "common/temp_dir.h"

namespace {

// A private folder inside the test folder.
std::string lsock_private_folder(const vexa_test::TempDir& dir, const char* name) {
    // The mode given to mkdir is reduced by the umask, so chmod sets it exactly afterwards.
    const std::string folder = dir.file(name);
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

TEST(LocalSocket, OnlyPrivateFoldersAndOwnerOnlySockets) {
    vexa_test::TempDir dir;
    const std::string folder = lsock_private_folder(dir, "s");
    EXPECT_EQ(plat::local_folder_is_private(folder), 0);
    // Group access alone is enough to make the folder count as not private, and listening in it
    // must then fail too.
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    EXPECT_EQ(plat::local_folder_is_private(folder), -1);
    EXPECT_FALSE(plat::local_socket_listen(folder + "/a").valid());
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    // A Unix socket address holds only about a hundred bytes of path, so a name of 120 cannot fit
    // and must be refused, not cut short.
    EXPECT_FALSE(plat::local_socket_listen(folder + "/" + std::string(120, 'n')).valid());  // too long

    plat::LocalFd live = plat::local_socket_listen(folder + "/a");
    ASSERT_TRUE(live.valid());
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A live socket is kept, a plain file is never replaced.
    EXPECT_FALSE(plat::local_socket_listen(folder + "/a").valid());
    std::ofstream(folder + "/plain") << "x";
    EXPECT_FALSE(plat::local_socket_listen(folder + "/plain").valid());
    // Closing the listener leaves its socket file behind. That is the stale state in which the
    // path reports 0 and the next listen may replace it.
    live.reset();
    EXPECT_EQ(plat::local_socket_alive(folder + "/a"), 0);  // stale now
    EXPECT_TRUE(plat::local_socket_listen(folder + "/a").valid());
}

TEST(LocalSocket, PeerUserAndBoundedReads) {
    vexa_test::TempDir dir;
    const std::string path = lsock_private_folder(dir, "s") + "/p";
    plat::LocalFd listener = plat::local_socket_listen(path);
    ASSERT_TRUE(listener.valid());
    EXPECT_FALSE(plat::local_socket_accept(listener.get(), 10).valid());  // nobody came
    // Connecting before accepting works in one thread because the kernel queues the connection on
    // the listener.
    plat::LocalFd client = plat::local_socket_connect(path);
    ASSERT_TRUE(client.valid());
    plat::LocalFd server = plat::local_socket_accept(listener.get(), 5000);
    ASSERT_TRUE(server.valid());
    EXPECT_EQ(plat::local_socket_peer_uid(server.get()), static_cast<long>(::geteuid()));
    ASSERT_EQ(plat::local_socket_write_all(client.get(), "HEAD line\nbody" + std::string(20, 'b')), 0);
    // Ends the client's stream, so the server can meet the end of the data instead of waiting for
    // more.
    plat::local_socket_shutdown_write(client.get());
    std::string line, rest;
    EXPECT_EQ(plat::local_socket_read_line(server.get(), line, 64, 5000), 0);
    EXPECT_EQ(line, "HEAD line");
    EXPECT_EQ(plat::local_socket_read_all(server.get(), rest, 8, 5000), -1);  // more than allowed
    // A line longer than allowed, and a silent peer, are refused.
    plat::LocalFd c2 = plat::local_socket_connect(path);
    plat::LocalFd s2 = plat::local_socket_accept(listener.get(), 5000);
    ASSERT_TRUE(s2.valid());
    // Nothing has been sent yet, so this read can only end through its 50 ms limit. The connection
    // stays usable for the next check.
    EXPECT_EQ(plat::local_socket_read_line(s2.get(), line, 64, 50), -1);
    ASSERT_EQ(plat::local_socket_write_all(c2.get(), std::string(100, 'x') + "\n"), 0);
    // The newline comes after 100 characters, past the limit of 64, so the data is there but the
    // line is still refused.
    EXPECT_EQ(plat::local_socket_read_line(s2.get(), line, 64, 5000), -1);
}

TEST(LocalSocket, StaleSocketsOfTheUserAreRemoved) {
    vexa_test::TempDir dir;
    const std::string folder = lsock_private_folder(dir, "s");
    plat::LocalFd live = plat::local_socket_listen(folder + "/MO_X.1");
    { plat::LocalFd gone = plat::local_socket_listen(folder + "/MO_X.2"); }
    std::ofstream(folder + "/MO_X.3") << "not a socket";
    // The listing returns the live socket only and deletes the dead one as it goes. The plain file
    // matches the prefix but is neither listed nor removed.
    const auto found = plat::local_sockets_of_user(folder, "MO_X.", true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, folder + "/MO_X.1");
    struct stat st {};
    EXPECT_NE(::lstat((folder + "/MO_X.2").c_str(), &st), 0);
    EXPECT_EQ(::lstat((folder + "/MO_X.3").c_str(), &st), 0);
}

}  // namespace
