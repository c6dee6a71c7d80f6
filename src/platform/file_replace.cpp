#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

namespace {

constexpr std::string_view kTempMark = ".vxtmp-";

// The process umask, read without changing it (other threads create files
// meanwhile); 022 when the kernel does not report it.
unsigned current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

struct SplitPath {
    std::string folder;
    std::string name;
};

SplitPath split_path(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string temp_prefix(const SplitPath& p) { return "." + p.name + std::string(kTempMark); }

// A symbolic link is followed, so that the link stays and its file is replaced.
std::string resolve_target(std::string_view target) {
    std::string path(target);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(path.c_str(), real)) return real;
    }
    return path;
}

void sync_folder(const std::string& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

}  // namespace

namespace {

// Writes all bytes through write (offset < 0) or pwrite, retrying after EINTR
// and short writes. 0, or -1 (errno set; ENOSPC when nothing more is taken).
int write_whole(int fd, const void* data, std::size_t size, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, p, size) : ::pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        p += n;
        if (offset >= 0) offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int fd_write_all(int fd, const void* data, std::size_t size) { return write_whole(fd, data, size, -1); }

int fd_pwrite_all(int fd, const void* data, std::size_t size, off_t offset) {
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return write_whole(fd, data, size, offset);
}

int create_temp_beside(std::string_view target, std::string* temp_path) {
    if (target.empty()) {
        errno = EINVAL;
        return -1;
    }
    const SplitPath parts = split_path(std::string(target));
    std::string pattern = parts.folder + "/" + temp_prefix(parts) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // The lock says that a writer is alive: it goes with the last close of
    // the file, also when the process is killed.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    if (temp_path) temp_path->assign(buffer.data());
    return fd;
}

FileReplacement::~FileReplacement() { abandon(); }

int FileReplacement::open(std::string_view target, const ReplaceOptions& options) {
    abandon();
    if (target.empty()) {
        errno = EINVAL;
        return -1;
    }
    target_ = resolve_target(target);
    options_ = options;
    failed_ = false;
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (exists && !options.force_mode) options_.new_file_mode = st.st_mode & 07777;
    else options_.new_file_mode = options.new_file_mode & ~current_umask();
    fd_ = create_temp_beside(target_, &temp_);
    if (fd_ < 0) return -1;
    // The old owner where we may give it (a group we are in); else ours.
    if (exists) (void)::fchown(fd_, st.st_uid, st.st_gid);
    return 0;
}

int FileReplacement::write(const void* data, std::size_t size) {
    if (fd_ < 0 || failed_) return -1;
    if (fd_write_all(fd_, data, size) != 0) {
        failed_ = true;
        return -1;
    }
    return 0;
}

int FileReplacement::commit() {
    if (fd_ < 0) return -1;
    bool ok = !failed_;
    if (ok && ::fsync(fd_) != 0) ok = false;
    if (ok && ::fchmod(fd_, options_.new_file_mode) != 0) ok = false;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
    if (!ok) {
        const int saved = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        errno = saved;
        return -1;
    }
    temp_.clear();
    sync_folder(split_path(target_).folder);
    remove_stale_temp_files(target_);
    return 0;
}

void FileReplacement::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

int replace_file_atomically(std::string_view path, std::span<const char> bytes, const ReplaceOptions& options) {
    FileReplacement r;
    if (r.open(path, options) != 0) return -1;
    if (r.write(bytes.data(), bytes.size()) != 0) return -1;
    return r.commit();
}

int replace_file_atomically(std::string_view path, std::string_view bytes, const ReplaceOptions& options) {
    return replace_file_atomically(path, std::span<const char>(bytes.data(), bytes.size()), options);
}

int replace_file_with(std::string_view path, const std::function<int(int fd)>& writer, const ReplaceOptions& options) {
    FileReplacement r;
    if (r.open(path, options) != 0) return -1;
    if (!writer || writer(r.fd()) != 0) return -1;
    return r.commit();
}

MemoryStream::MemoryStream() : stream_(::open_memstream(&buffer_, &size_)) {}

MemoryStream::~MemoryStream() {
    if (stream_) std::fclose(stream_);
    std::free(buffer_);
}

bool MemoryStream::take(std::string* out) {
    if (!stream_) return false;
    const bool failed = std::ferror(stream_) != 0;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (failed || closed != 0 || !buffer_) return false;
    out->assign(buffer_, size_);
    return true;
}

int replace_file_with_stream(std::string_view path, const std::function<bool(std::FILE*)>& writer,
                             const ReplaceOptions& options) {
    MemoryStream m;
    std::string bytes;
    if (!m.get() || !writer || !writer(m.get()) || !m.take(&bytes)) return -1;
    return replace_file_atomically(path, bytes, options);
}

namespace {

// True for names of the form ".<name>.vxtmp-XXXXXX".
bool is_temp_name(std::string_view name) {
    const std::size_t mark = name.rfind(kTempMark);
    return name.size() > 1 && name[0] == '.' && mark != std::string_view::npos && mark > 1 &&
           name.size() == mark + kTempMark.size() + 6;
}

// Removes the temp file at path when it is older than max_age_seconds and no
// writer holds its lock (its process is gone or has given it up). The file
// removed is the one that was locked: a name taken over meanwhile stays.
void remove_if_abandoned(const std::string& path, std::time_t now, int max_age_seconds) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime <= max_age_seconds) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &st) == 0 &&
        held.st_ino == st.st_ino && held.st_dev == st.st_dev && now - st.st_mtime > max_age_seconds)
        ::unlink(path.c_str());
    ::close(fd);
}

}  // namespace

void remove_stale_temp_files(std::string_view target, int max_age_seconds) {
    const SplitPath parts = split_path(std::string(target));
    DIR* dir = ::opendir(parts.folder.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (is_temp_name(name)) remove_if_abandoned(parts.folder + "/" + std::string(name), now, max_age_seconds);
    }
    ::closedir(dir);
}

namespace {

// The first size bytes of fd from offset (fewer at the end of the file). false on a read error.
bool read_range(int fd, off_t offset, std::size_t size, std::string* out) {
    out->assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out->data() + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out->resize(got);
    return true;
}

// Puts the old bytes back at offset and the old length; errno is kept.
void restore_range(int fd, const std::string& old_bytes, off_t offset, off_t old_size) {
    const int saved = errno;
    (void)fd_pwrite_all(fd, old_bytes.data(), old_bytes.size(), offset);
    (void)::ftruncate(fd, old_size);
    errno = saved;
}

// Writes all of bytes at offset through write_call; *any_written tells
// whether a byte may have reached the file.
bool pwrite_through(PwriteCall write_call, int fd, std::string_view bytes, off_t offset, bool* any_written) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write_call(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        *any_written = true;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int rewrite_file_in_place(int fd, std::string_view bytes, PwriteCall write_call) {
    if (!write_call) write_call = ::pwrite;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return kRewriteFailed;
    std::string old_bytes;
    if (!read_range(fd, 0, static_cast<std::size_t>(st.st_size), &old_bytes)) return kRewriteFailed;
    const off_t old_size = static_cast<off_t>(old_bytes.size());
    if (!bytes.empty()) {
        const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
        if (rc != 0) {
            restore_range(fd, {}, 0, old_size);  // undo any growth; nothing was overwritten
            errno = rc;
            return kRewriteFailed;
        }
    }
    bool any_written = false;
    if (!pwrite_through(write_call, fd, bytes, 0, &any_written)) {
        restore_range(fd, any_written ? old_bytes : std::string(), 0, old_size);
        return kRewriteFailed;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return kRewriteCutFailed;
    return kRewriteDone;
}

int rewrite_range_in_place(int fd, std::span<const char> bytes, off_t offset, PwriteCall write_call) {
    if (!write_call) write_call = ::pwrite;
    struct stat st {};
    if (fd < 0 || offset < 0 || ::fstat(fd, &st) != 0) return kRewriteFailed;
    std::string old_bytes;
    if (!read_range(fd, offset, bytes.size(), &old_bytes)) return kRewriteFailed;
    ssize_t n;
    do {
        n = write_call(fd, bytes.data(), bytes.size(), offset);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes.size())) return kRewriteDone;
    if (n >= 0) errno = ENOSPC;  // a short write: the disk or the file size limit
    restore_range(fd, n > 0 ? old_bytes : std::string(), offset, st.st_size);
    return kRewriteFailed;
}

int append_file_whole(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int saved = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = saved;
        return -1;
    }
    if (fd_write_all(fd, bytes.data(), bytes.size()) != 0 || ::fsync(fd) != 0) {
        const int saved = errno;
        if (::ftruncate(fd, st.st_size) != 0) {
            // The cut failed as well; the error of the write is the one reported.
        }
        ::close(fd);
        errno = saved;
        return -1;
    }
    return ::close(fd) == 0 ? 0 : -1;
}
