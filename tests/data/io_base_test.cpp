#include "data/io_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "data/data_log.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

mode_t file_mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

// Sets the creation mask for one test and puts the old one back.
struct ScopedUmask {
    explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

TEST(IoBase, ModesAndByteOrder) {
    EXPECT_EQ(io_default_mode(), 0775);
    EXPECT_EQ(io_host_byte_order(), std::endian::native == std::endian::big ? 1 : 0);
}

TEST(IoBase, CreateFile0600CreatesOwnerOnlyAndTruncates) {
    LoggedDir t;
    ScopedUmask mask(0);  // a new file is 0600 whatever the mask
    const std::string name = t.file("data");
    int fd = io_create_file_0600(name.c_str(), 0777);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcd", 4), 4);
    ::close(fd);
    EXPECT_EQ(file_mode(name), 0600u);

    fd = io_create_file_0600(name.c_str(), 0777);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(read_file(name), "");
}

TEST(IoBase, OpenCreateMakesMissingFilesAndKeepsExistingOnes) {
    LoggedDir t;
    // Missing file, read-write: created 0600 and reopened with the flags.
    const std::string a = t.file("a");
    int fd = io_open_create(a.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "xy", 2), 2);
    char c;
    EXPECT_EQ(::pread(fd, &c, 1, 0), 1);  // readable too
    ::close(fd);
    EXPECT_EQ(file_mode(a), 0600u);

    // Missing file, write-only: the creation's descriptor is returned.
    const std::string b = t.file("b");
    fd = io_open_create(b.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "1", 1), 1);
    ::close(fd);
    EXPECT_EQ(read_file(b), "1");

    // Existing file: opened as asked, contents kept.
    fd = io_open_create(a.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(read_file(a), "xy");
    EXPECT_EQ(t.log(), "");
}

TEST(IoBase, OpenCreateReportsWhatCannotBeCreated) {
    LoggedDir t;
    const std::string bad = t.file("no_such_dir/fb");
    EXPECT_EQ(io_open_create(bad.c_str(), O_RDWR), -1);
    const std::string log = t.log();
    EXPECT_NE(log.find("I/O ERROR"), std::string::npos);
    EXPECT_NE(log.find(bad), std::string::npos);
}

TEST(IoBase, OpenCreateNeverTruncatesAFileItCannotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens every file; needs a non-root user";
    LoggedDir t;
    const std::string name = t.dir.write("locked", "keep me");
    ASSERT_EQ(::chmod(name.c_str(), 0200), 0);  // write-only for the owner
    EXPECT_EQ(io_open_create(name.c_str(), O_RDONLY), -1);
    ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
    EXPECT_EQ(read_file(name), "keep me");
}

}  // namespace
