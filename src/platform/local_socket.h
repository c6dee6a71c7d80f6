#pragma once
// Local stream sockets (Unix domain) between the programs of one user: a
// listening socket in a private folder (folder 0700 owned by the user, socket
// 0600), the peer's user id taken from the kernel (SO_PEERCRED), bounded
// reads and stale-socket clean-up. Any thread; each socket is used by one
// thread at a time.
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

// An owned descriptor, closed when it goes.
class LocalFd {
public:
    LocalFd() = default;
    explicit LocalFd(int fd) : fd_(fd) {}
    LocalFd(const LocalFd&) = delete;
    LocalFd& operator=(const LocalFd&) = delete;
    LocalFd(LocalFd&& other) noexcept : fd_(other.release()) {}
    LocalFd& operator=(LocalFd&& other) noexcept;
    ~LocalFd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// 0 when folder is a real directory owned by this process's user and not
// writable by group or others, else -1.
int local_folder_is_private(const std::string& folder);

// Listens on path (backlog 8, mode 0600). Refused (invalid result) when the
// folder of path is not private, the path does not fit a socket address, or
// binding fails; an existing socket at path is replaced only when no one
// listens on it.
LocalFd local_socket_listen(const std::string& path);
// Connects to path. Invalid when nothing listens there.
LocalFd local_socket_connect(const std::string& path);
// 1 when something listens on path, 0 when the connect is refused (a stale
// socket), -1 for other failures.
int local_socket_alive(const std::string& path);

// Waits at most timeout_ms for a connection. Invalid on timeout or error.
LocalFd local_socket_accept(int listener, int timeout_ms);
// The user id of the connected peer, or -1 when the kernel gives none.
long local_socket_peer_uid(int fd);

// Reads one line (up to LF, which is dropped) of at most max_bytes bytes
// within timeout_ms in all. 0, or -1 on timeout, error, end of stream
// before the LF, or a longer line.
int local_socket_read_line(int fd, std::string& line, std::size_t max_bytes, int timeout_ms);
// Reads to the end of the stream, at most max_bytes bytes, within
// timeout_ms in all. 0, or -1 on timeout, error or more bytes.
int local_socket_read_all(int fd, std::string& out, std::size_t max_bytes, int timeout_ms);
// Writes all of text. 0 or -1.
int local_socket_write_all(int fd, const std::string& text);
// Ends the writing side (the peer's read then sees the end).
void local_socket_shutdown_write(int fd);
// Wakes a thread waiting in local_socket_accept on listener: the listener
// accepts nothing more.
void local_socket_stop_listening(int listener);

// Sockets in folder whose name starts with prefix and that belong to this
// user, with their modification times; stale ones (connect refused) are
// removed when remove_stale is set and left out of the result.
struct LocalSocketEntry {
    std::string path;
    long long modified = 0;
};
std::vector<LocalSocketEntry> local_sockets_of_user(const std::string& folder, const std::string& prefix,
                                                     bool remove_stale);

}  // namespace plat
