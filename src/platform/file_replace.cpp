#include "platform/file_replace.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kTempMark = ".vxtmp-";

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

unsigned process_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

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
    else options_.new_file_mode = options.new_file_mode & ~process_umask();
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

// --- the files of a folder ------------------------------------------------------

namespace {

constexpr std::string_view kStageMark = ".vxstage-";
constexpr const char kFolderLock[] = ".vxlock";
constexpr const char kCommitMark[] = ".vxcommit";

std::atomic<int> lock_wait_seconds{kFolderLockWaitSeconds};

struct DirEntry {
    std::string name;
    unsigned char type;  // DT_DIR, DT_REG, DT_LNK, ...
};

// The entries of folder (no "." and ".."); the type from lstat where the
// folder does not give it.
std::vector<DirEntry> folder_entries(const std::string& folder) {
    std::vector<DirEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat((folder + "/" + name).c_str(), &st) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        entries.push_back({name, type});
    }
    ::closedir(dir);
    return entries;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates folder and its missing parents (the umask applies); made gets the
// folders this call made, outermost first. 0 or -1.
int make_folders(const std::string& folder, std::vector<std::string>* made) {
    std::vector<std::string> missing;
    std::string path = folder;
    struct stat st {};
    while (!path.empty() && path != "/" && path != "." && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        missing.push_back(path);
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos) break;
        path = path.substr(0, slash == 0 ? 1 : slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) made->push_back(*it);
        else if (errno != EEXIST) return -1;
    }
    return 0;
}

// The process id written in the lock file of fd; 0 when none.
long lock_holder(int fd) {
    char text[24] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 ? pid : 0;
}

bool same_file(int fd, const std::string& path) {
    struct stat held {}, now {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
           held.st_dev == now.st_dev;
}

// Takes fd's lock before deadline (polling, so that a stopped holder
// cannot keep us for ever). 0, or -1 (EWOULDBLOCK when the wait ran out).
int lock_before(int fd, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

// Opens and locks the lock file of folder (made when missing) and writes
// our process id into it; the lock file that is in the folder when the lock
// is had (its last holder removes it). The descriptor, or -1 with *holder
// the process id of the holder when the wait ran out.
int lock_folder(const std::string& folder, int wait_seconds, long* holder) {
    const std::string path = folder + "/" + kFolderLock;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(wait_seconds, 0));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        if (lock_before(fd, deadline) != 0) {
            const int saved = errno;
            *holder = lock_holder(fd);
            ::close(fd);
            errno = saved;
            return -1;
        }
        if (same_file(fd, path)) {
            const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
            if (::ftruncate(fd, 0) == 0) (void)fd_pwrite_all(fd, pid.data(), pid.size(), 0);
            return fd;
        }
        ::close(fd);  // its holder removed it meanwhile: lock the new one
    }
    errno = EAGAIN;
    return -1;
}

// Removes the lock file while it is held, then gives up the lock.
void unlock_folder(int fd, const std::string& folder) {
    const std::string path = folder + "/" + kFolderLock;
    if (same_file(fd, path)) ::unlink(path.c_str());
    ::close(fd);
}

// A new empty private folder inside folder named ".vxstage-XXXXXX". 0 or -1.
int make_staging_folder(const std::string& folder, std::string* path) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + std::string(kStageMark);
        for (int k = 0; k < 6; ++k) name += kLetters[random() % (sizeof kLetters - 1)];
        if (::mkdir(name.c_str(), 0700) == 0) {
            *path = name;
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The staged plain files (links too), without the commit mark.
std::vector<std::string> staged_names(const std::string& staging) {
    std::vector<std::string> names;
    for (const DirEntry& e : folder_entries(staging))
        if (e.type != DT_DIR && e.name != kCommitMark) names.push_back(e.name);
    return names;
}

// Puts the staged files onto their names in folder, then removes the names
// of the commit mark. Also finishes the commit of a killed writer. false
// when a file could not be put in place (errno set).
bool finish_commit(const std::string& staging, const std::string& folder) {
    bool ok = true;
    int saved = 0;
    for (const std::string& name : staged_names(staging)) {
        const std::string to = folder + "/" + name;
        if (!is_folder(to) && std::rename((staging + "/" + name).c_str(), to.c_str()) == 0) continue;
        saved = is_folder(to) ? EISDIR : errno;
        ok = false;
    }
    std::ifstream mark(staging + "/" + kCommitMark);
    std::string name;
    while (std::getline(mark, name))
        if (!name.empty() && name.find('/') == std::string::npos && !is_folder(folder + "/" + name))
            ::unlink((folder + "/" + name).c_str());
    if (!ok) errno = saved;
    return ok;
}

// Whether name is one that make_staging_folder gives and stale holds only
// files (as a writer leaves it): other folders are never taken for one.
bool is_staging_folder(const std::string& name, const std::string& stale) {
    if (name.size() != kStageMark.size() + 6 || name.rfind(kStageMark, 0) != 0) return false;
    for (const DirEntry& e : folder_entries(stale))
        if (e.type == DT_DIR) return false;
    return true;
}

// Staging folders in folder left by killed writers (the caller holds the
// lock, so no live writer owns one): a commit under way is finished, the
// rest goes.
void recover_stale_staging(const std::string& folder) {
    for (const DirEntry& e : folder_entries(folder)) {
        if (e.type != DT_DIR || !is_staging_folder(e.name, folder + "/" + e.name)) continue;
        const std::string stale = folder + "/" + e.name;
        struct stat st {};
        if (::stat((stale + "/" + kCommitMark).c_str(), &st) == 0) (void)finish_commit(stale, folder);
        std::error_code ec;
        std::filesystem::remove_all(stale, ec);
    }
}

// A sub-folder of folder with the name of a staged file: false then (errno
// EISDIR).
bool no_folder_in_the_way(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (is_folder(folder + "/" + name)) {
            errno = EISDIR;
            return false;
        }
    return true;
}

// Syncs the staged files and gives each the mode (and where we may, the
// owner) of the file it replaces. false on a failed sync.
bool prepare_staged(const std::string& staging, const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string path = staging + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;  // a link
        const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
        struct stat old {};
        if (::stat((folder + "/" + name).c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            (void)::fchown(fd, old.st_uid, old.st_gid);
            (void)::fchmod(fd, old.st_mode & 07777);
        }
        ::close(fd);
        if (!synced) return false;
    }
    return true;
}

// Writes the commit mark: the names that go once the staged files are in
// place (dropped names not staged). false on a failed write.
bool write_commit_mark(const std::string& staging, const std::vector<std::string>& names,
                       const std::vector<std::string>& dropped) {
    std::string text;
    for (const std::string& name : dropped)
        if (std::find(names.begin(), names.end(), name) == names.end()) text += name + "\n";
    if (replace_file_atomically(staging + "/" + kCommitMark, text) != 0) return false;
    sync_folder(staging);
    return true;
}

}  // namespace

bool folder_can_be_made(std::string_view path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    for (;;) {
        const auto slash = p.find_last_of('/');
        p = slash == std::string::npos ? std::string(".") : p.substr(0, slash == 0 ? 1 : slash);
        if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && ::access(p.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT || p == "/" || p == ".") return false;
    }
}

void set_folder_lock_wait_seconds(int seconds) { lock_wait_seconds = std::max(seconds, 0); }
int folder_lock_wait_seconds() { return lock_wait_seconds; }

std::string folder_busy_message(std::string_view folder, long holder_pid) {
    std::string text = "another run holds the folder " + std::string(folder);
    if (holder_pid > 0) text += " (process " + std::to_string(holder_pid) + ")";
    return text;
}

FolderReplacement::~FolderReplacement() { abandon(); }

int FolderReplacement::open(std::string_view folder, const FolderReplaceOptions& options) {
    abandon();
    holder_ = 0;
    busy_ = false;
    std::string target(folder);
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty()) {
        errno = EINVAL;
        return -1;
    }
    // A link to a folder stays: the folder it names gets the files.
    struct stat link {};
    char real[PATH_MAX];
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(target.c_str(), real)) target = real;
    folder_ = target;
    if (make_folders(target, &made_) != 0) return fail_open();
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return fail_open();
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return fail_open();
    }
    lock_fd_ = lock_folder(target, options.no_wait ? 0 : options.wait_seconds.value_or(folder_lock_wait_seconds()),
                           &holder_);
    if (lock_fd_ < 0) {
        busy_ = errno == EWOULDBLOCK;
        return fail_open();
    }
    options_ = options;
    recover_stale_staging(folder_);
    if (make_staging_folder(folder_, &staging_) != 0) return fail_open();
    return 0;
}

int FolderReplacement::fail_open() {
    const int saved = errno;
    abandon();
    errno = saved;
    return -1;
}

std::string FolderReplacement::staged(std::string_view name) const { return staging_ + "/" + std::string(name); }

std::string FolderReplacement::busy_message() const { return folder_busy_message(folder_, holder_); }

int FolderReplacement::commit() {
    if (lock_fd_ < 0 || staging_.empty()) {
        errno = EINVAL;
        return -1;
    }
    const std::vector<std::string> names = staged_names(staging_);
    if (!no_folder_in_the_way(folder_, names) || !prepare_staged(staging_, folder_, names) ||
        !write_commit_mark(staging_, names, options_.dropped))
        return fail_open();
    const bool placed = finish_commit(staging_, folder_);
    const int saved = errno;
    sync_folder(folder_);
    std::error_code ec;
    std::filesystem::remove_all(staging_, ec);
    staging_.clear();
    made_.clear();  // the folder stays with its files
    abandon();
    if (placed) return 0;
    errno = saved;
    return -1;
}

void FolderReplacement::abandon() {
    if (!staging_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(staging_, ec);
        staging_.clear();
    }
    if (lock_fd_ >= 0) unlock_folder(lock_fd_, folder_);
    lock_fd_ = -1;
    // Folders made for a table that did not come go again (when empty).
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)::rmdir(it->c_str());
    made_.clear();
}

bool files_stamp(std::string_view folder, std::span<const std::string> names, FilesStamp* stamp) {
    FilesStamp out;
    const std::string base(folder);
    for (const std::string& name : names) {
        struct stat st {};
        if (::stat((base + "/" + name).c_str(), &st) != 0) {
            out.files.push_back({0, 0});
            continue;
        }
        out.files.push_back({static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
    }
    if (stamp) *stamp = std::move(out);
    struct stat st {};
    return ::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int append_file_whole(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    bool made = false;
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        made = fd >= 0;
    }
    if (fd < 0) return -1;
    struct stat st {};
    int rc = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? 0 : -1;
    if (rc == 0 && !bytes.empty())
        rc = rewrite_range_in_place(fd, std::span<const char>(bytes.data(), bytes.size()), st.st_size) == kRewriteDone
                 ? 0
                 : -1;
    const int saved = errno;
    if (::close(fd) != 0 && rc == 0) rc = -1;
    if (rc != 0 && made) ::unlink(name.c_str());
    errno = saved;
    return rc;
}
