/*
 * Sets up Unix-domain stream sockets named by a file path and moves short texts over them. A
 * server listens, accepts with a timeout and can ask for the peer's user id; a client connects,
 * writes, and may shut down its write side so that a peer reading to end of stream gets its
 * answer. Listening and listing both probe an existing socket file by connecting to it, which
 * tells a live server from a leftover file. Reads measure against one deadline fixed at their
 * start.
 */
#include "platform/local_socket.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// False for an empty path or one that leaves no room for the closing '\0', which the memset
// supplies: with Linux's 108-byte sun_path the longest path is 107 bytes.
bool socket_address(const std::string& path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.data(), path.size());
    return true;
}

// "/run/a.sock" gives "/run", "/a.sock" gives "/", "a.sock" gives ".".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Milliseconds left until the deadline (0 when it has passed).
int left_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd can be read before the deadline. 1 ready, 0 timeout, -1 error.
int wait_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left_ms(deadline));
        // A signal restarts the poll with the time still left, so interruptions do not lengthen
        // the wait.
        if (r < 0 && errno == EINTR) continue;
        // A hang-up or socket error also counts as ready; the read or accept that follows reports
        // it.
        return r < 0 ? -1 : r;
    }
}

}  // namespace

LocalFd& LocalFd::operator=(LocalFd&& other) noexcept {
    // Releasing the source first leaves it at -1, so one object alone closes the descriptor.
    if (this != &other) reset(other.release());
    return *this;
}

int LocalFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void LocalFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// 0 when only the owner, who must be the effective user, has write permission by mode: 0755
// passes, 0775 gives -1. lstat does not follow a final symbolic link, so a link is refused.
int local_folder_is_private(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    if (st.st_uid != ::geteuid()) return -1;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? -1 : 0;
}

// 1 when a server takes the connection, 0 when the file is stale or gone, -1 when that cannot be
// told. A live server sees the probe as a real connection that carries no data.
int local_socket_alive(const std::string& path) {
    sockaddr_un a{};
    if (!socket_address(path, &a)) return -1;
    LocalFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return -1;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 1;
    return (errno == ECONNREFUSED || errno == ENOENT) ? 0 : -1;
}

LocalFd local_socket_listen(const std::string& path) {
    sockaddr_un a{};
    if (!socket_address(path, &a) || local_folder_is_private(folder_of(path)) != 0) return {};
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a stale socket of ours may be replaced.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid() || local_socket_alive(path) != 0) return {};
        ::unlink(path.c_str());
    }
    LocalFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    // The private folder keeps others out until the socket's own mode is set.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    // Connections are refused until listen, so the mode is in place before the first client gets
    // in.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        ::unlink(path.c_str());
        return {};
    }
    return fd;
}

LocalFd local_socket_connect(const std::string& path) {
    sockaddr_un a{};
    if (!socket_address(path, &a)) return {};
    LocalFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    return fd;
}

// A timeout of 0 or less still polls once and takes a connection already waiting.
LocalFd local_socket_accept(int listener, int timeout_ms) {
    if (wait_readable(listener, Clock::now() + std::chrono::milliseconds(timeout_ms)) != 1) return {};
    return LocalFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

long local_socket_peer_uid(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return -1;
    return static_cast<long>(cred.uid);
}

// Reads byte by byte so that whatever follows the newline stays in the socket for the next read.
// With max_bytes 3, "abc\n" succeeds and "abcd" fails at the 'd'; end of stream before a newline
// is also a failure, and line then keeps the partial text.
int local_socket_read_line(int fd, std::string& line, std::size_t max_bytes, int timeout_ms) {
    line.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (wait_readable(fd, deadline) != 1) return -1;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        if (c == '\n') return 0;
        if (line.size() >= max_bytes) return -1;
        line.push_back(c);
    }
}

// Succeeds only once the peer ends its stream; a peer that stays connected and silent runs into
// the timeout.
int local_socket_read_all(int fd, std::string& out, std::size_t max_bytes, int timeout_ms) {
    out.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[4096];
    for (;;) {
        if (wait_readable(fd, deadline) != 1) return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        // With max_bytes 5000, reads of 4096 and 904 bytes fit; one byte more fails, and that last
        // block is not appended.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return -1;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

int local_socket_write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void local_socket_shutdown_write(int fd) { ::shutdown(fd, SHUT_WR); }

// On Linux this wakes a thread waiting in local_socket_accept, whose accept then fails; the
// descriptor itself stays open for its owner to close.
void local_socket_stop_listening(int listener) { ::shutdown(listener, SHUT_RDWR); }

std::vector<LocalSocketEntry> local_sockets_of_user(const std::string& folder, const std::string& prefix,
                                                     bool remove_stale) {
    std::vector<LocalSocketEntry> out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int alive = local_socket_alive(path);
        if (alive == 0) {
            if (remove_stale) ::unlink(path.c_str());
            continue;
        }
        // A socket whose probe gave -1 is neither listed nor removed, since a server may still be
        // behind it.
        if (alive == 1) out.push_back({path, static_cast<long long>(st.st_mtime)});
    }
    ::closedir(dir);
    return out;
}

}  // namespace plat
