// Parameter files, reduced parameter files and the fb record are rewritten
// in place (other programs lock them); a full disk, a write killed half-way
// or a lock that cannot be taken must never leave a torn file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/par/getpar.h"
#include "data/par/par_test_util.h"
#include "data/par/ptable.h"
#include "data/par/putpar.h"

namespace {

using vexa_test::ChildEnd;
using vexa_test::LoggedDir;
using vexa_test::ChildLimits;
using vexa_test::read_file;
using vexa_test::run_in_child;

// A small procs; a class write of $PROC makes it about 1.5 kilobytes long.
const std::string kOldProcs = par_test::file_with("##$SI= 4096\n");

ChildLimits full_disk(rlim_t bytes) { return {.file_size = bytes, .ignore_file_size_signal = true}; }
ChildLimits killed_at(rlim_t bytes) { return {.file_size = bytes, .ignore_file_size_signal = false}; }

TEST(ParRewrite, FullDiskOrAKilledWriteLeavesTheOldFile) {
    LoggedDir t;
    const std::string path = t.dir.write("procs", kOldProcs);
    ParameterTable table = ptable_program_defaults();
    ptable_set_number(table, "SI", 8192);

    const ChildEnd full = run_in_child(full_disk(1024), [&] { return -putpar(path.c_str(), "$PROC", table); });
    ASSERT_TRUE(full.exited);
    EXPECT_EQ(full.code, 5);  // "Write error"
    EXPECT_EQ(read_file(path), kOldProcs);

    const ChildEnd killed = run_in_child(killed_at(1024), [&] { return -putpar(path.c_str(), "$PROC", table); });
    EXPECT_EQ(killed.signal, SIGXFSZ);
    EXPECT_EQ(read_file(path), kOldProcs);

    // With room the new content is written whole and cut to its length.
    ASSERT_EQ(putpar(path.c_str(), "$PROC", table), 1);
    const std::string written = read_file(path);
    EXPECT_GT(written.size(), 1024u);
    EXPECT_EQ(written.substr(written.size() - 8), "##END=\r\n");
}

int refuse_lock(int, short type) {
    if (type == F_UNLCK) return 0;
    errno = ENOLCK;
    return -1;
}

int interrupted_once(int fd, short type) {
    static int calls = 0;
    if (++calls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLKW, &fl);
}

TEST(ParRewrite, LockFailureIsReportedAndNothingIsWrittenUnlocked) {
    vexa_test::TempDir dir;
    const std::string path = dir.write("procs", kOldProcs);
    ParameterTable table = ptable_program_defaults();
    ptable_set_number(table, "SI", 8192);
    ParFileSeams no_lock;
    no_lock.lock = refuse_lock;
    EXPECT_EQ(putpar(path.c_str(), "$PROC", table, &no_lock), -14);
    EXPECT_EQ(putpar(path.c_str(), "ORIGIN", "lab", &no_lock), -14);
    EXPECT_EQ(read_file(path), kOldProcs);

    // EINTR is not a failure: the lock is asked for again.
    ParFileSeams interrupted;
    interrupted.lock = interrupted_once;
    EXPECT_EQ(putpar(path.c_str(), "$PROC", table, &interrupted), 1);
    EXPECT_NE(read_file(path).find("##$SI= 8192"), std::string::npos);
}

TEST(ReducedRewrite, KilledWriteLeavesTheOldFile) {
    LoggedDir t;
    const std::string old = "##TITLE=old\n";
    const std::string procs = t.dir.write("procs", old);
    SpectrumHeader h{};
    std::strcpy(h.path, t.dir.file("1r").c_str());
    h.SF[0] = 500.13f;
    h.SI[0] = 16384;
    h.width[0] = 12.0f;
    const ChildEnd killed = run_in_child(killed_at(64), [&] { return par_write_reduced(&h) == 0 ? 0 : 1; });
    EXPECT_EQ(killed.signal, SIGXFSZ);
    EXPECT_EQ(read_file(procs), old);

    const ChildEnd full = run_in_child(full_disk(64), [&] { return par_write_reduced(&h) == -1 ? 0 : 1; });
    EXPECT_TRUE(full.exited && full.code == 0);
    EXPECT_EQ(read_file(procs), old);
}

TEST(FbRewrite, ShortWriteRestoresTheOldRecord) {
    LoggedDir t;
    t.dir.write("1r", std::string(64, '\0'));
    const std::string old(1000, 'o');
    const std::string fb = t.dir.write("1r.fb", old);
    SpectrumHeader h{};
    fb_set_defaults(&h, 1);
    std::strcpy(h.path, t.dir.file("1r").c_str());
    // Room for only part of the 4096-byte record.
    const ChildEnd end = run_in_child(full_disk(2000), [&] { return fb_write(&h) == -1 ? 0 : 1; });
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(read_file(fb), old);

    ASSERT_EQ(fb_write(&h), 0);
    EXPECT_EQ(read_file(fb).size(), static_cast<std::size_t>(kFbRecordSize));
}

}  // namespace
