#pragma once
// Whole-file replacement and complete writes.
//
// A replacement writes the new content into a temp file beside the target
// (created with mkstemp, so the umask applies), syncs it, gives it the old
// file's mode (a new file gets 0644 less the umask, or the mode asked for),
// renames it over the target and syncs the folder. On any failure the temp
// file is removed, the target is untouched and the caller gets -1.
//
// Temp files are named ".<target name>.vxtmp-XXXXXX" in the target's folder
// and locked (flock) by their writer while it lives; a successful
// replacement removes the temp files of any target in its folder that are
// older than a minute and that no writer holds (left by a killed process).
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Writes all bytes, retrying after EINTR and short writes. 0, or -1 (errno set).
int fd_write_all(int fd, const void* data, std::size_t size);
// The same at a file offset.
int fd_pwrite_all(int fd, const void* data, std::size_t size, off_t offset);

// Makes an empty temp file (mode 0600) beside target, named as above and
// locked while the descriptor is open, for writers that put it in place
// themselves (keep it open until the rename). The descriptor, or -1.
int create_temp_beside(std::string_view target, std::string* temp_path);

struct ReplaceOptions {
    // Mode of a file that does not exist yet (the umask applies).
    unsigned new_file_mode = 0644;
    // When set, the new file gets new_file_mode even when the target exists.
    bool force_mode = false;
};

// A replacement in progress: open() makes the temp file, the caller writes
// through fd() (or write()), commit() puts it in place. Destroyed without
// commit(), the temp file is removed and the target stays as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // 0, or -1 when the target is not a regular file (device, pipe, socket,
    // folder) or the temp file cannot be made.
    int open(std::string_view target, const ReplaceOptions& options = {});
    int fd() const { return fd_; }
    const std::string& temp_path() const { return temp_; }
    // fd_write_all on the temp file; a failure is remembered for commit().
    int write(const void* data, std::size_t size);
    // Sync, close, mode, rename and folder sync. 0, or -1 (temp removed).
    int commit();
    // Removes the temp file now.
    void abandon();

private:
    std::string target_;
    std::string temp_;
    ReplaceOptions options_;
    int fd_ = -1;
    bool failed_ = false;
};

// Replaces path with bytes. 0 or -1.
int replace_file_atomically(std::string_view path, std::span<const char> bytes,
                            const ReplaceOptions& options = {});
int replace_file_atomically(std::string_view path, std::string_view bytes,
                            const ReplaceOptions& options = {});
// A text up to its NUL (without this, a character array would be taken
// as a span with its NUL).
inline int replace_file_atomically(std::string_view path, const char* text,
                                   const ReplaceOptions& options = {}) {
    return replace_file_atomically(path, std::string_view(text ? text : ""), options);
}
inline int replace_file_atomically(std::string_view path, const std::string& bytes,
                                   const ReplaceOptions& options = {}) {
    return replace_file_atomically(path, std::string_view(bytes), options);
}
// Replaces path with what writer writes to the descriptor it gets; writer
// answers 0, or non-zero to abandon the replacement. 0 or -1.
int replace_file_with(std::string_view path, const std::function<int(int fd)>& writer,
                      const ReplaceOptions& options = {});
// A stream into memory (open_memstream) whose bytes are taken when it is
// closed, for writers that print a file before it replaces the old one.
class MemoryStream {
public:
    MemoryStream();
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    // Null when no stream could be made.
    std::FILE* get() const { return stream_; }
    // Closes the stream; false when it failed.
    bool take(std::string* out);

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_ = nullptr;
};

// Replaces path with what writer prints to the memory stream it gets; writer
// answers true, or false to abandon the replacement. 0 or -1 (the old file
// as it was).
int replace_file_with_stream(std::string_view path, const std::function<bool(std::FILE*)>& writer,
                             const ReplaceOptions& options = {});

// Removes the temp files in the folder of target that are older than
// max_age_seconds and not held by a live writer.
void remove_stale_temp_files(std::string_view target, int max_age_seconds = 60);

// The process umask, read without changing it (other threads may create
// files meanwhile); 022 when the system does not report it.
unsigned process_umask();

// Appends bytes to the file at path (made when missing, the umask applies)
// with one write: on a full disk or over the file size limit the file keeps
// its old length and bytes (a new file goes). 0 or -1 (errno set).
int append_file_whole(std::string_view path, std::string_view bytes);

// Whole-folder replacement, for folders whose files belong together (a
// table's data and information files, a model's files). The new files are
// written into a staging folder beside the target, ".<name>.vxstage-XXXXXX";
// commit() puts the files of the old folder that the new one does not hold
// into it (hard links: the same files) and exchanges the two folders in one
// step, so that a reader of the folder sees the old files or the new ones,
// never a mix. A writer holds the folder's lock file ".vxlock" from open()
// to its end: writers of one folder run one after the other. Staging folders
// left by a killed writer go with the next open() of the folder.
struct FolderReplaceOptions {
    // Plain files of the old folder that the new one does not hold stay in
    // it; when not set only its sub-folders stay.
    bool keep_old_files = true;
    // Give up (errno EWOULDBLOCK) instead of waiting for another writer.
    bool no_wait = false;
    // Names of the old folder that never stay (files the new folder
    // replaces even when it does not hold them).
    std::vector<std::string> dropped;
};

class FolderReplacement {
public:
    FolderReplacement() = default;
    ~FolderReplacement();
    FolderReplacement(const FolderReplacement&) = delete;
    FolderReplacement& operator=(const FolderReplacement&) = delete;

    // Creates the folder when it is missing, takes its lock and makes the
    // staging folder. 0, or -1 (errno set).
    int open(std::string_view folder, const FolderReplaceOptions& options = {});
    const std::string& folder() const { return folder_; }
    const std::string& staging() const { return staging_; }
    // The path of name inside the staging folder.
    std::string staged(std::string_view name) const;
    // Syncs the staged files and puts the new folder in place. 0, or -1
    // (errno set; the old folder as it was, the staging folder removed),
    // also when a sub-folder of the old folder has the name of a new file.
    int commit();
    // Removes the staging folder and gives up the lock.
    void abandon();

private:
    std::string folder_;
    std::string staging_;
    FolderReplaceOptions options_;
    int lock_fd_ = -1;
};

// Identity of a folder (device and inode); a replaced folder gets a new
// one. False when path is no folder.
struct FolderStamp {
    unsigned long long device = 0, inode = 0;
    bool operator==(const FolderStamp&) const = default;
};
bool folder_stamp(std::string_view path, FolderStamp* stamp);

// In-place rewrites, for files that keep their inode because other programs
// lock them. The write call can be replaced (tests); null means ::pwrite.
using PwriteCall = ssize_t (*)(int fd, const void* data, std::size_t size, off_t offset);

enum : int {
    kRewriteDone = 0,
    kRewriteFailed = -1,     // nothing changed, or the old bytes were put back (errno set)
    kRewriteCutFailed = -2,  // new bytes written, but the old rest could not be cut (errno set)
};

// Replaces the whole content of the open file fd by bytes: reads the old
// bytes, reserves the new length first (so a full disk fails before anything
// is overwritten), writes, then cuts to the new length. When a write fails
// after the first byte, the old bytes are written back and the file is cut
// to its old length.
int rewrite_file_in_place(int fd, std::string_view bytes, PwriteCall write_call = nullptr);
// Writes bytes at offset with one write call; a short or failed write puts
// back what was there before (and the old length). kRewriteDone or
// kRewriteFailed.
int rewrite_range_in_place(int fd, std::span<const char> bytes, off_t offset,
                           PwriteCall write_call = nullptr);
