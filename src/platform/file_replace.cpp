#include "platform/file_replace.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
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

// --- whole folders ---------------------------------------------------------------

namespace {

constexpr std::string_view kStageMark = ".vxstage-";
constexpr const char kFolderLock[] = ".vxlock";

std::string stage_prefix(const SplitPath& p) { return "." + p.name + std::string(kStageMark); }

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

bool has_entry(const std::vector<DirEntry>& entries, const std::string& name) {
    for (const DirEntry& e : entries)
        if (e.name == name) return true;
    return false;
}

// Moves the sub-folders of from that to lacks into to.
void move_sub_folders(const std::string& from, const std::string& to) {
    const std::vector<DirEntry> there = folder_entries(to);
    for (const DirEntry& e : folder_entries(from))
        if (e.type == DT_DIR && !has_entry(there, e.name))
            (void)std::rename((from + "/" + e.name).c_str(), (to + "/" + e.name).c_str());
}

// Removes the plain files of folder and the folder itself; a sub-folder left
// in it keeps the folder.
void remove_files_and_folder(const std::string& folder) {
    for (const DirEntry& e : folder_entries(folder))
        if (e.type != DT_DIR) ::unlink((folder + "/" + e.name).c_str());
    (void)::rmdir(folder.c_str());
}

// Staging folders of target left by killed writers (the caller holds the
// folder's lock, so no live writer owns one): sub-folders that the target
// lost on the way go back, the rest is removed.
void remove_stale_staging(const std::string& target) {
    const SplitPath parts = split_path(target);
    const std::string prefix = stage_prefix(parts);
    for (const DirEntry& e : folder_entries(parts.folder)) {
        if (e.type != DT_DIR || e.name.rfind(prefix, 0) != 0) continue;
        const std::string stale = parts.folder + "/" + e.name;
        move_sub_folders(stale, target);
        remove_files_and_folder(stale);
    }
}

// A new empty folder beside target named by the staging pattern (the umask
// applies). 0 or -1.
int make_staging_folder(const std::string& target, std::string* path) {
    const SplitPath parts = split_path(target);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = parts.folder + "/" + stage_prefix(parts);
        for (int k = 0; k < 6; ++k) name += kLetters[random() % (sizeof kLetters - 1)];
        if (::mkdir(name.c_str(), 0777) == 0) {
            *path = name;
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Opens and locks the lock file of folder; the lock file that is in the
// folder when the lock is had (a replacement carries it over). The
// descriptor, or -1.
int lock_folder(const std::string& folder, bool no_wait) {
    const std::string path = folder + "/" + kFolderLock;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return -1;
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | (no_wait ? LOCK_NB : 0));
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev)
            return fd;
        ::close(fd);  // the folder was replaced meanwhile: lock the new one
    }
    errno = EAGAIN;
    return -1;
}

// Syncs the plain files of folder and the folder. false on a failed sync.
bool sync_folder_files(const std::string& folder) {
    bool ok = true;
    for (const DirEntry& e : folder_entries(folder)) {
        if (e.type != DT_REG) continue;
        const int fd = ::open((folder + "/" + e.name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::fsync(fd) != 0 && errno != EINVAL) ok = false;
        ::close(fd);
    }
    sync_folder(folder);
    return ok;
}

// Puts into staging the entries of old that it does not hold: the lock file
// always, plain files and links when keep_files is set (sub-folders move
// after the exchange). false when one could not be carried over.
bool carry_over(const std::string& old, const std::string& staging, const FolderReplaceOptions& options) {
    const std::vector<DirEntry> staged = folder_entries(staging);
    for (const DirEntry& e : folder_entries(old)) {
        if (e.type == DT_DIR || has_entry(staged, e.name)) continue;
        const bool dropped = std::find(options.dropped.begin(), options.dropped.end(), e.name) != options.dropped.end();
        if (e.name != kFolderLock && (!options.keep_old_files || dropped)) continue;
        const std::string from = old + "/" + e.name, to = staging + "/" + e.name;
        if (e.type == DT_LNK) {
            char link[PATH_MAX];
            const ssize_t n = ::readlink(from.c_str(), link, sizeof link - 1);
            if (n < 0) return false;
            link[n] = '\0';
            if (::symlink(link, to.c_str()) != 0) return false;
        } else if (::link(from.c_str(), to.c_str()) != 0) {
            // A file system without hard links: a copy (the lock file
            // must be the same file, so it cannot be copied).
            std::error_code ec;
            if (e.name == kFolderLock || !std::filesystem::copy_file(from, to, ec)) return false;
        }
    }
    return true;
}

// A sub-folder of old with the name of a staged file would be lost with
// the old folder: false then (errno EISDIR).
bool no_folder_in_the_way(const std::string& old, const std::string& staging) {
    const std::vector<DirEntry> staged = folder_entries(staging);
    for (const DirEntry& e : folder_entries(old))
        if (e.type == DT_DIR && has_entry(staged, e.name)) {
            errno = EISDIR;
            return false;
        }
    return true;
}

// Exchanges the two folders in one step; where the file system cannot, the
// old folder steps aside first (a short time without the folder).
int exchange_folders(const std::string& staging, const std::string& folder) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    const std::string aside = staging + ".old";
    if (std::rename(folder.c_str(), aside.c_str()) != 0) return -1;
    if (std::rename(staging.c_str(), folder.c_str()) != 0) {
        const int saved = errno;
        (void)std::rename(aside.c_str(), folder.c_str());
        errno = saved;
        return -1;
    }
    return std::rename(aside.c_str(), staging.c_str()) == 0 ? 0 : -1;
}

}  // namespace

FolderReplacement::~FolderReplacement() { abandon(); }

int FolderReplacement::open(std::string_view folder, const FolderReplaceOptions& options) {
    abandon();
    std::string target(folder);
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty()) {
        errno = EINVAL;
        return -1;
    }
    // A link to a folder stays: the folder it names is replaced.
    struct stat link {};
    char real[PATH_MAX];
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(target.c_str(), real)) target = real;
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    lock_fd_ = lock_folder(target, options.no_wait);
    if (lock_fd_ < 0) return -1;
    folder_ = target;
    options_ = options;
    remove_stale_staging(folder_);
    if (make_staging_folder(folder_, &staging_) != 0) {
        const int saved = errno;
        abandon();
        errno = saved;
        return -1;
    }
    (void)::chmod(staging_.c_str(), st.st_mode & 07777);
    return 0;
}

std::string FolderReplacement::staged(std::string_view name) const { return staging_ + "/" + std::string(name); }

int FolderReplacement::commit() {
    if (lock_fd_ < 0 || staging_.empty()) {
        errno = EINVAL;
        return -1;
    }
    if (!no_folder_in_the_way(folder_, staging_) || !sync_folder_files(staging_) ||
        !carry_over(folder_, staging_, options_) ||
        exchange_folders(staging_, folder_) != 0) {
        const int saved = errno;
        abandon();
        errno = saved;
        return -1;
    }
    sync_folder(split_path(folder_).folder);
    // The old folder now has the staging name: its sub-folders go over, the
    // rest goes.
    move_sub_folders(staging_, folder_);
    remove_files_and_folder(staging_);
    staging_.clear();
    abandon();
    return 0;
}

void FolderReplacement::abandon() {
    if (!staging_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(staging_, ec);
        staging_.clear();
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

bool folder_stamp(std::string_view path, FolderStamp* stamp) {
    struct stat st {};
    if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (stamp) *stamp = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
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
