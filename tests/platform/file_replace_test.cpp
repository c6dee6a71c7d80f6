#include "platform/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;
using vexa_test::run_in_child;
using vexa_test::TempDir;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

void set_age(const std::string& path, int seconds) {
    const timeval now{::time(nullptr) - seconds, 0};
    const timeval times[2] = {now, now};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(FileReplace, FailedWriteLeavesTheOldFileAndNoTempFile) {
    TempDir dir;
    const std::string target = dir.write("t.dat", std::string(100, 'o'));
    // More than the file size limit of the child: the write fails half-way.
    const vexa_test::ChildEnd end = run_in_child({.file_size = 4096}, [&] {
        const int whole = replace_file_atomically(target, std::string(10000, 'n'));
        const int by_writer = replace_file_with(target, [](int fd) {
            const std::string big(10000, 'w');
            return fd_write_all(fd, big.data(), big.size());
        });
        return (whole == -1 && by_writer == -1) ? 0 : 1;
    });
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(read_file(target), std::string(100, 'o'));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.dat"});
}

TEST(FileReplace, KeepsTheOldModeAndGivesNewFilesTheUmaskedMode) {
    TempDir dir;
    const std::string old = dir.write("old.txt", "a");
    ::chmod(old.c_str(), 0640);
    ASSERT_EQ(replace_file_atomically(old, "b"), 0);
    EXPECT_EQ(read_file(old), "b");
    EXPECT_EQ(mode_of(old), 0640u);

    const mode_t mask = ::umask(022);  // the test process only
    ASSERT_EQ(replace_file_atomically(dir.file("new.txt"), "c"), 0);
    EXPECT_EQ(mode_of(dir.file("new.txt")), 0644u);
    ReplaceOptions forced;
    forced.new_file_mode = 0666;
    forced.force_mode = true;
    ASSERT_EQ(replace_file_atomically(old, "d", forced), 0);
    EXPECT_EQ(mode_of(old), 0644u);
    ::umask(mask);
}

TEST(FileReplace, RefusesDevicesPipesAndFolders) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.file("folder"));
    for (const std::string& target : {std::string("/dev/null"), fifo, dir.file("folder")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(replace_file_atomically(target, "x"), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(names_in(dir.path()).size(), 2u);  // no temp files
}

TEST(FileReplace, TempFileShowsTheTargetAndStaleOnesGoWithTheNextReplacement) {
    TempDir dir;
    const std::string target = dir.write("procs", "old");
    std::string seen;
    ASSERT_EQ(replace_file_with(target, [&](int fd) {
                  for (const std::string& n : names_in(dir.path()))
                      if (n != "procs") seen = n;
                  return fd_write_all(fd, "new", 3);
              }),
              0);
    ASSERT_EQ(seen.size(), std::string(".procs.vxtmp-XXXXXX").size());
    EXPECT_EQ(seen.rfind(".procs.vxtmp-", 0), 0u);

    // Left by killed writers: one old, one recent, one old of another
    // target in the folder; a file that only looks alike stays.
    const std::string stale = dir.write(".procs.vxtmp-aaaaaa", "s");
    const std::string recent = dir.write(".procs.vxtmp-bbbbbb", "r");
    const std::string other = dir.write(".proc2s.vxtmp-cccccc", "o");
    const std::string alike = dir.write("procs.vxtmp-dddddd", "a");
    for (const std::string& p : {stale, other, alike}) set_age(p, 120);
    ASSERT_EQ(replace_file_atomically(target, "newer"), 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(fs::exists(alike));
    EXPECT_EQ(read_file(target), "newer");
}

TEST(FileReplace, OldTempFileOfALiveWriterStaysAndOneOfAGoneProcessGoes) {
    TempDir dir;
    const std::string target = dir.write("level", "old");
    // A writer that is still at work (for more than a minute) beside a
    // process that died in mid-write.
    std::string held;
    const int held_fd = create_temp_beside(dir.file("other"), &held);
    ASSERT_GE(held_fd, 0);
    const std::string gone_list = dir.file("gone_name");
    const auto child = run_in_child({}, [&] {
        std::string temp;
        if (create_temp_beside(target, &temp) < 0) return 1;
        FILE* f = std::fopen(gone_list.c_str(), "w");
        std::fputs(temp.c_str(), f);
        std::fclose(f);
        ::_exit(0);  // as if killed: nothing cleans up
    });
    ASSERT_TRUE(child.exited);
    const std::string gone = read_file(gone_list);
    ASSERT_TRUE(fs::exists(gone));
    set_age(held, 120);
    set_age(gone, 120);
    ASSERT_EQ(replace_file_atomically(target, "new"), 0);
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(gone));
    // Given up by its writer, the held one goes with the next write too.
    ::close(held_fd);
    ASSERT_EQ(replace_file_atomically(target, "newer"), 0);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_EQ(read_file(target), "newer");
}

// Writes at most 5 bytes per call, then fails: a write that breaks off
// after its first bytes.
ssize_t write_then_fail(int fd, const void* data, std::size_t size, off_t offset) {
    static thread_local int calls = 0;
    if (offset == 0) calls = 0;
    if (++calls > 1) {
        errno = EIO;
        return -1;
    }
    return ::pwrite(fd, data, size < 5 ? size : 5, offset);
}

TEST(FileReplace, InPlaceRewriteKeepsTheInodeAndPutsTheOldBytesBackOnFailure) {
    TempDir dir;
    const std::string path = dir.write("p", "old content of the file");
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ::fstat(fd, &before);

    ASSERT_EQ(rewrite_file_in_place(fd, "shorter"), kRewriteDone);
    EXPECT_EQ(read_file(path), "shorter");
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);

    for (const std::string& next : {std::string("a much longer content than before"), std::string("second")}) {
        SCOPED_TRACE(next);
        EXPECT_EQ(rewrite_file_in_place(fd, next, write_then_fail), kRewriteFailed);
        EXPECT_EQ(read_file(path), "shorter");
    }

    // One record at an offset: a short write restores the old bytes and length.
    const std::string record = "0123456789";
    EXPECT_EQ(rewrite_range_in_place(fd, record, 3, write_then_fail), kRewriteFailed);
    EXPECT_EQ(read_file(path), "shorter");
    EXPECT_EQ(rewrite_range_in_place(fd, record, 3), kRewriteDone);
    EXPECT_EQ(read_file(path), "sho0123456789");
    ::close(fd);
}

TEST(FileReplace, InPlaceRewriteOnAFullDiskOverwritesNothing) {
    TempDir dir;
    const std::string path = dir.write("p", std::string(1000, 'o'));
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed);
        const vexa_test::ChildEnd end =
            run_in_child({.file_size = 3000, .ignore_file_size_signal = !killed}, [&] {
                const int fd = ::open(path.c_str(), O_RDWR);
                const int rc = rewrite_file_in_place(fd, std::string(8000, 'n'));
                return rc == kRewriteFailed && errno == EFBIG ? 0 : 1;
            });
        if (killed) EXPECT_EQ(end.signal, SIGXFSZ);
        else EXPECT_EQ(end.code, 0);
        EXPECT_EQ(read_file(path), std::string(1000, 'o'));
    }
}

}  // namespace

namespace {

struct FileId {
    ino_t inode = 0;
    uid_t owner = 0;
    unsigned mode = 0;
    bool operator==(const FileId&) const = default;
};

FileId id_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_ino, st.st_uid, static_cast<unsigned>(st.st_mode & 07777)};
}

std::vector<std::string> sorted_names(const std::string& folder) {
    std::vector<std::string> names = names_in(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// The writer's own files are replaced one by one: the folder, its other
// files and sub-folders stay the same files, a link to the folder stays, a
// folder in the way of a new file refuses, dropped names go, and nothing of
// the writer is left.
TEST(FolderReplace, ReplacesTheWritersFilesAndNothingElse) {
    TempDir dir;
    const std::string folder = dir.file("table");
    fs::create_directories(folder + "/sub");
    dir.write("table/data", "old data");
    dir.write("table/data.txt", "old export");
    dir.write("table/notes", "keep");
    dir.write("table/sub/inner", "inner");
    ::chmod((folder + "/data").c_str(), 0640);
    fs::create_directory_symlink(folder, dir.file("link"));
    const FileId folder_before = id_of(folder), notes_before = id_of(folder + "/notes");
    {
        FolderReplacement r;
        FolderReplaceOptions options;
        options.dropped = {"data.txt", "data"};
        ASSERT_EQ(r.open(dir.file("link"), options), 0);
        EXPECT_EQ(fs::path(r.staging()).parent_path(), fs::path(folder));
        ASSERT_EQ(replace_file_atomically(r.staged("data"), "new data"), 0);
        ASSERT_EQ(replace_file_atomically(r.staged("extra"), "extra"), 0);
        EXPECT_EQ(read_file(folder + "/data"), "old data");  // nothing changed before the commit
        ASSERT_EQ(r.commit(), 0);
    }
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(id_of(folder), folder_before);
    EXPECT_EQ(id_of(folder + "/notes"), notes_before);
    EXPECT_EQ(read_file(folder + "/data"), "new data");
    EXPECT_EQ(mode_of(folder + "/data"), 0640u);  // the old file's mode
    EXPECT_EQ(read_file(folder + "/extra"), "extra");
    EXPECT_FALSE(fs::exists(folder + "/data.txt"));  // dropped, not written
    EXPECT_EQ(read_file(folder + "/sub/inner"), "inner");
    EXPECT_EQ(sorted_names(folder), (std::vector<std::string>{"data", "extra", "notes", "sub"}));
    {
        // A folder in the way of a new file: nothing changes.
        FolderReplacement r;
        ASSERT_EQ(r.open(folder), 0);
        ASSERT_EQ(replace_file_atomically(r.staged("sub"), "x"), 0);
        ASSERT_EQ(replace_file_atomically(r.staged("data"), "third"), 0);
        EXPECT_EQ(r.commit(), -1);
        EXPECT_EQ(errno, EISDIR);
    }
    EXPECT_EQ(read_file(folder + "/data"), "new data");
    EXPECT_EQ(sorted_names(folder), (std::vector<std::string>{"data", "extra", "notes", "sub"}));
}

// A writer killed before or in the middle of its commit: the old files
// stay (or the commit is finished) and the next writer leaves neither the
// staging folder nor the lock file.
TEST(FolderReplace, AKilledWriterLeavesTheOldFilesAndTheNextRunCleansUp) {
    TempDir dir;
    const std::string folder = dir.file("table");
    fs::create_directories(folder);
    dir.write("table/data", "old");
    dir.write("table/data.pars", "old pars");
    const vexa_test::ChildEnd end = run_in_child({}, [&] {
        FolderReplacement r;
        if (r.open(folder) != 0 || replace_file_atomically(r.staged("data"), "killed") != 0) return 1;
        ::kill(::getpid(), SIGKILL);
        return 0;
    });
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(read_file(folder + "/data"), "old");
    // A commit cut short: one file in place, the mark says what goes.
    const std::string stale = folder + "/.vxstage-abcdef";
    fs::create_directories(stale);
    dir.write("table/.vxstage-abcdef/data.pars", "new pars");
    dir.write("table/.vxstage-abcdef/.vxcommit", "data.txt\n");
    dir.write("table/data", "new");
    dir.write("table/data.txt", "old export");
    {
        FolderReplacement next;
        ASSERT_EQ(next.open(folder), 0);
    }
    EXPECT_EQ(read_file(folder + "/data.pars"), "new pars");
    EXPECT_EQ(sorted_names(folder), (std::vector<std::string>{"data", "data.pars"}));
}

// A folder made for files that never came goes again; one that was there
// stays as it was.
TEST(FolderReplace, AFailedRunIntoANewFolderLeavesNoFolder) {
    TempDir dir;
    const std::string folder = dir.file("new/table");
    {
        FolderReplacement r;
        ASSERT_EQ(r.open(folder), 0);
        ASSERT_EQ(replace_file_atomically(r.staged("data"), "half"), 0);
    }
    EXPECT_FALSE(fs::exists(dir.file("new")));
    {
        FolderReplacement r;
        ASSERT_EQ(r.open(folder), 0);
        ASSERT_EQ(replace_file_atomically(r.staged("data"), "whole"), 0);
        ASSERT_EQ(r.commit(), 0);
    }
    EXPECT_EQ(sorted_names(folder), std::vector<std::string>{"data"});
    EXPECT_TRUE(folder_can_be_made(dir.file("x/y/z")));
    EXPECT_FALSE(folder_can_be_made(folder + "/data/sub"));
}

// A lock file that is a link or a folder is refused; a stopped holder
// keeps the next writer only for the bounded wait, which names it.
TEST(FolderReplace, TheLockWaitIsBoundedAndNamesTheHolder) {
    TempDir dir;
    const std::string folder = dir.file("table");
    fs::create_directories(folder);
    fs::create_directory(folder + "/.vxlock");
    FolderReplacement r;
    EXPECT_EQ(r.open(folder), -1);
    fs::remove(folder + "/.vxlock");
    fs::create_symlink(dir.file("elsewhere"), folder + "/.vxlock");
    EXPECT_EQ(r.open(folder), -1);
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
    fs::remove(folder + "/.vxlock");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        FolderReplacement h;
        const char c = h.open(folder) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ::kill(holder, SIGSTOP);
    FolderReplaceOptions options;
    options.wait_seconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(r.open(folder, options), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(r.busy());
    EXPECT_EQ(r.busy_message(), "another run holds the folder " + folder + " (process " + std::to_string(holder) + ")");
    // A killed holder never blocks.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    options.wait_seconds = 0;
    ASSERT_EQ(r.open(folder, options), 0);
    r.abandon();
    EXPECT_TRUE(names_in(folder).empty());
}

TEST(FolderReplace, AppendsAreWholeOrNothing) {
    TempDir dir;
    const std::string path = dir.write("log", "line 1\n");
    EXPECT_EQ(append_file_whole(path, "line 2\n"), 0);
    EXPECT_EQ(read_file(path), "line 1\nline 2\n");
    vexa_test::ChildLimits limits;
    limits.file_size = 20;
    const vexa_test::ChildEnd end =
        run_in_child(limits, [&] { return append_file_whole(path, std::string(100, 'x')) == -1 ? 0 : 1; });
    EXPECT_TRUE(end.exited && end.code == 0);
    EXPECT_EQ(read_file(path), "line 1\nline 2\n");
    EXPECT_EQ(append_file_whole(dir.file("new"), "first\n"), 0);
    EXPECT_EQ(read_file(dir.file("new")), "first\n");
}

}  // namespace
