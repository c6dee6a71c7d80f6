#include "data/io_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "toolkit/err_lib.h"

namespace {

int open_retry(const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// error_io access line of open flags: 0 read, 1 write, 2 read-write.
int access_code(int flags) {
    switch (flags & O_ACCMODE) {
        case O_WRONLY: return 1;
        case O_RDWR: return 2;
        default: return 0;
    }
}

}  // namespace

int io_default_mode() { return 0775; }

int io_host_byte_order() {
    std::uint32_t word = 0;
    unsigned char one = 1;
    std::memcpy(&word, &one, 1);  // 1 into the lowest-addressed byte
    return word == 1 ? 0 : 1;
}

int io_create_file_0600(const char* name, int /*mode*/) {
    if (!name || !*name) return -1;
    // A new file gets exactly 0600 whatever the creation mask; the process
    // mask itself is left alone (other threads may be creating files).
    int fd = open_retry(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        return fd;
    }
    if (errno != EEXIST) return -1;
    return open_retry(name, O_RDWR | O_TRUNC, 0600);
}

int io_open_create(const char* name, int flags) {
    if (!name || !*name) {
        error_io(7, name, access_code(flags));
        return -1;
    }
    int fd = open_retry(name, flags, 0600);
    if (fd >= 0) return fd;

    // Create it; a file that exists but did not open is never truncated here
    // (it may have appeared meanwhile: then only the reopen below decides).
    fd = open_retry(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno != EEXIST) {
        error_io(7, name, access_code(flags));
        return -1;
    }
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        if ((flags & O_ACCMODE) == O_WRONLY) return fd;
        ::close(fd);
    }
    fd = open_retry(name, flags, 0600);
    if (fd < 0) {
        error_io(2, name, access_code(flags));
        return -1;
    }
    return fd;
}
