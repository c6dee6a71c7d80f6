/*
 * Opens parameter files and guards their use with a lock on byte 0 that waits until it is granted.
 * ParLockedFile ties the steps together in a fixed order: open, lock, then make the stream, and
 * each failing step undoes the earlier ones and leaves a code in rc_. The free functions return
 * failures as negative codes and pass errno to par_err_set_errno.
 */
#include "data/par/filelock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "data/par/parutil.h"

namespace {

int system_lock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // Open-file-description locks require l_pid to be 0; otherwise fcntl fails with EINVAL.
    fl.l_pid = 0;
    return fcntl(fd, F_OFD_SETLKW, &fl) == -1 ? -1 : 0;
}

int set_lock(int fd, short type, const ParFileSeams* seams) {
    int (*lock)(int, short) = seams && seams->lock ? seams->lock : system_lock;
    while (lock(fd, type) != 0) {
        if (errno != EINTR) {
            par_err_set_errno(errno);
            return -1;
        }
    }
    return 0;
}

void wait_50ms() {
    struct timespec ts {0, 50 * 1000 * 1000};
    // nanosleep stores the unslept rest in ts, so a signal only splits the wait and does not
    // restart the 50 ms.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

}  // namespace

int par_open_write(const char* path, int* opens_out) {
    constexpr int kOpens = 16;
    int opens = 0;
    int fd = -1;
    while (true) {
        ++opens;
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) break;
        const int err = errno;
        par_err_set_errno(err);
        const bool busy = err == EACCES || err == EBUSY || err == ETXTBSY;
        // The last open is not followed by a wait: 16 busy opens sleep 15 times, about 750 ms in
        // all.
        if (!busy || opens >= kOpens) break;
        wait_50ms();
    }
    if (opens_out) *opens_out = opens;
    return fd >= 0 ? fd : kParErrOpen;
}

int par_open_read(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        par_err_set_errno(errno);
        return kParErrSystem;
    }
    return fd;
}

int par_lock_shared(int fd, const ParFileSeams* seams) { return set_lock(fd, F_RDLCK, seams); }
int par_lock_exclusive(int fd, const ParFileSeams* seams) { return set_lock(fd, F_WRLCK, seams); }
int par_unlock(int fd, const ParFileSeams* seams) { return set_lock(fd, F_UNLCK, seams); }

int par_fit_file(int fd, long long length, std::FILE* stream) {
    if (ftruncate(fd, static_cast<off_t>(length)) == 0) return 0;
    // Recorded before fstat and the stream calls can change errno. The result stays -1 even when
    // the blanks are written, because the file is still too long.
    par_err_set_errno(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= length || !stream) return -1;
    long long rest = st.st_size - length;
    if (rest > 65536) rest = 65536;
    std::vector<char> blanks(static_cast<std::size_t>(rest), ' ');
    if (std::fseek(stream, static_cast<long>(length), SEEK_SET) != 0) return -1;
    std::fwrite(blanks.data(), 1, blanks.size(), stream);
    std::fflush(stream);
    return -1;
}

ParLockedFile::ParLockedFile(const char* path, bool write, const ParFileSeams* seams) : seams_(seams) {
    const int open_failed = write ? kParErrOpen : kParErrSystem;
    if (!path || !*path) {
        par_err_set_errno(ENOENT);
        rc_ = open_failed;
        return;
    }
    fd_ = write ? par_open_write(path) : par_open_read(path);
    if (fd_ < 0) {
        rc_ = open_failed;
        return;
    }
    // Without the lock nothing is read or written.
    if ((write ? par_lock_exclusive(fd_, seams) : par_lock_shared(fd_, seams)) != 0) {
        close(fd_);
        fd_ = -1;
        rc_ = kParErrLock;
        return;
    }
    // From here on the stream owns the descriptor: fclose closes both, so fd_ is closed directly
    // only when fdopen fails.
    stream_ = fdopen(fd_, write ? "rb+" : "rb");
    if (!stream_) {
        par_err_set_errno(errno);
        par_unlock(fd_, seams);
        close(fd_);
        fd_ = -1;
        rc_ = kParErrFopen;
    }
}

ParLockedFile::~ParLockedFile() {
    if (stream_) {
        par_unlock(fd_, seams_);
        std::fclose(stream_);
    }
}
