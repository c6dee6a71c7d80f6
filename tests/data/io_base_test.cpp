/*
 * Exercises the data file layer against real files in temporary folders: creating and opening
 * files, byte order, tiled matrix storage, re-tiling, transposing, and the checks on headers and
 * regions. The expected bytes come from test helpers such as word_bytes and tiled_bytes, so the
 * routines are compared with a separate statement of the layout and not only with themselves. Most
 * tests build a SpectrumHeader with header_2d, write a matrix with write_matrix and then read the
 * file back. Failures are observed through the return value and through the text caught by
 * LoggedDir or BoxCapture. Progress reports go to one global list, which ProgressWatch clears and
 * connects for the length of a test.
 */
#include "data/io_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <linux/fs.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "data/box_capture.h"
#include "data/data_log.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/region.h"
#include "toolkit/WReport.h"
#include "toolkit/l_proc_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// If stat fails, the zeroed struct makes the result 0 and the failure is recorded without ending
// the test.
mode_t file_mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

// Sets the creation mask for one test and puts the old one back.
struct ScopedUmask {
    // umask returns the mask it replaces, so one call both sets the new mask and saves the old
    // one.
    explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

TEST(IoBase, ModesAndByteOrder) {
    EXPECT_EQ(io_default_mode(), 0775);
    // 1 stands for big-endian and 0 for little-endian. The order arguments and BYTORDP below use
    // the same coding, so 1 - host is the opposite order.
    EXPECT_EQ(io_host_byte_order(), std::endian::native == std::endian::big ? 1 : 0);
}

TEST(IoBase, CreateFile0600CreatesOwnerOnlyAndTruncates) {
    LoggedDir t;
    ScopedUmask mask(0);  // a new file is 0600 whatever the mask
    const std::string name = t.file("data");
    // With the mask at 0 a mode of 0777 would reach the file unchanged, so finding 0600 afterwards
    // shows that the function sets the mode itself.
    int fd = io_create_file_0600(name.c_str(), 0777);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcd", 4), 4);
    ::close(fd);
    EXPECT_EQ(file_mode(name), 0600u);

    // The second call meets a file holding "abcd"; the empty contents afterwards show that an
    // existing file is cut to zero length.
    fd = io_create_file_0600(name.c_str(), 0777);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(read_file(name), "");
}

TEST(IoBase, OpenCreateMakesMissingFilesAndKeepsExistingOnes) {
    LoggedDir t;
    // Missing file, read-write: created 0600 and reopened with the flags.
    const std::string a = t.file("a");
    // O_CREAT is not passed: io_open_create makes the missing file on its own account.
    int fd = io_open_create(a.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "xy", 2), 2);
    char c;
    // pread takes its own offset, so the byte is read from the start although the write left the
    // position at 2.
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
    // The parent folder is missing, so both opening and creating must fail, and the message has to
    // name the path.
    const std::string bad = t.file("no_such_dir/fb");
    EXPECT_EQ(io_open_create(bad.c_str(), O_RDWR), -1);
    const std::string log = t.log();
    EXPECT_NE(log.find("I/O ERROR"), std::string::npos);
    EXPECT_NE(log.find(bad), std::string::npos);
}

TEST(IoBase, OpenCreateNeverTruncatesAFileItCannotOpen) {
    LoggedDir t;
    const std::string name = t.dir.write("locked", "keep me");
    // The file exists but a read-only open is denied. Treating this failure like a missing file
    // and creating it would wipe the contents, which is what the test guards against.
    ASSERT_EQ(::chmod(name.c_str(), 0200), 0);  // write-only for the owner
    ASSERT_EQ(::chmod(t.dir.path().c_str(), 0755), 0);  // the unprivileged child may look in
    // In a child that, under root, takes an unprivileged user's identity, so
    // that the access rights hold for it.
    const vexa_test::ChildEnd end =
        vexa_test::run_in_child({.unprivileged = true}, [&] { return io_open_create(name.c_str(), O_RDONLY) == -1 ? 0 : 1; });
    // The lambda yields 0 when the open returned -1. Checking that the child exited as well keeps
    // a crash from passing for a result.
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    // Reading is allowed again so that the contents can be compared.
    ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
    EXPECT_EQ(read_file(name), "keep me");
}

// --- helpers ------------------------------------------------------------------------

using vexa_test::tiled_bytes;
using vexa_test::test_matrix;
using vexa_test::untiled;
using vexa_test::word_bytes;

// Global because the observer is a plain function pointer and cannot carry state of its own.
std::vector<std::string> g_progress;
// Stores a report as "text|i/n", for example "smx conversion 256 x 256 --> 64 x 64|0/4"; a null
// text becomes an empty one.
void record_progress(const char* text, int i, int n) {
    g_progress.push_back(std::string(text ? text : "") + "|" + std::to_string(i) + "/" +
                         std::to_string(n));
}
// Collects progress reports while it is in scope. The destructor sets the observer to null and
// does not restore an earlier one, so two of these must not be nested.
struct ProgressWatch {
    ProgressWatch() {
        g_progress.clear();
        show_progress_observer_set(record_progress);
    }
    ~ProgressWatch() { show_progress_observer_set(nullptr); }
};

// Describes a matrix of rows x cols cut into tiles of xr x xc words. The tile size in bytes
// follows from four bytes a word: 64 x 64 gives 16,384. An order of 1 makes the file big-endian, 0
// little-endian.
SpectrumHeader header_2d(const std::string& path, int rows, int cols, int xr, int xc,
                         int order = 0) {
    // Value initialization leaves the flags, status bits and axis values at zero, so a test sets
    // just the fields it needs.
    SpectrumHeader h{};
    str_copy_n(h.path, path.c_str(), sizeof h.path);
    h.dim_code = 2;
    h.SI[0] = rows;
    h.SI[1] = cols;
    h.XDIM[0] = xr;
    h.XDIM[1] = xc;
    h.submatrix_bytes = xr * xc * 4;
    h.BYTORDP = static_cast<uint32_t>(order);
    return h;
}

// Writes the matrix through smx_write_matrix into a new file; the file's bytes.
std::string write_matrix(const SpectrumHeader& h, const std::vector<int32_t>& m) {
    const int fd = ::open(h.path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(smx_write_matrix(&h, fd, m), 0);
    ::close(fd);
    return read_file(h.path);
}

std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no defined order; sorting makes the list
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// --- byte order -------------------------------------------------------------------

TEST(IoBase, SwapsWordsAndReadsLittleEndianFields) {
    // -2 is 0xfffffffe, so its swapped form is 0xfeffffff; 0 is its own swap.
    std::vector<int32_t> w = {0x01020304, -2, 0};
    io_swap_words(w);
    EXPECT_EQ(w, (std::vector<int32_t>{0x04030201, static_cast<int32_t>(0xfeffffff), 0}));
    std::vector<int32_t> out(3, 7);
    // Swapping twice gives the first value back, so copying the already swapped words must restore
    // the originals.
    io_swap_copy(w, out);
    EXPECT_EQ(out, (std::vector<int32_t>{0x01020304, -2, 0}));

    // The lowest byte comes first, so 01 02 reads as 0x0201. The last byte, 0x88, sets the sign
    // bit of the 64-bit value, which is why that one is compared as unsigned.
    const unsigned char field[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    int16_t a = 0;
    int32_t b = 0;
    int64_t c = 0;
    io_get_int16_host(field, &a);
    io_get_int32_host(field, &b);
    io_get_int64_host(field, &c);
    EXPECT_EQ(a, 0x0201);
    EXPECT_EQ(b, 0x04030201);
    EXPECT_EQ(static_cast<uint64_t>(c), 0x8807060504030201ull);
}

TEST(IoBase, ForeignOrderWriteSwapsThroughStagingAndKeepsTheCallersWords) {
    LoggedDir t;
    const int foreign = 1 - io_host_byte_order();
    std::vector<int32_t> words(150000);  // 600,000 bytes: two full chunks and a rest
    // For i = 0 the unsigned subtraction wraps and the cast brings it to -5. The largest product,
    // 149999 * 7919, is about 1.19 billion and still fits in 32 bits.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int32_t>(i * 7919 - 5);
    const std::vector<int32_t> before = words;
    const std::string name = t.file("w");
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(io_write_swapped(fd, std::span<const int32_t>(words), 600000, foreign), 600000);
    ::close(fd);
    EXPECT_EQ(words, before);
    const std::string bytes = read_file(name);
    ASSERT_EQ(bytes.size(), 600000u);
    // The samples sit at the chunk edges: word 65535 ends the first chunk, 65536 starts the
    // second, 131072 starts the rest and 149999 is the last word. An error in carrying the offset
    // from one chunk to the next would show here.
    for (std::size_t i : {std::size_t{0}, std::size_t{65535}, std::size_t{65536},
                          std::size_t{131072}, std::size_t{149999}})
        EXPECT_EQ(bytes.substr(i * 4, 4), word_bytes(before[i], foreign)) << i;

    // A write that cannot be made whole is a failure.
    fd = ::open(name.c_str(), O_RDONLY);
    EXPECT_EQ(io_write_swapped(fd, std::span<const int32_t>(words), 600000, foreign), -1);
    ::close(fd);
}

TEST(IoBase, ShortReadsAndSeeks) {
    LoggedDir t;
    const int host = io_host_byte_order();
    // Six bytes are one whole word and half of another. The length is given because the text
    // contains zero bytes.
    const std::string name = t.dir.write("s", std::string("\x01\x00\x00\x00\x02\x00", 6));
    std::vector<int32_t> buf(4, -9);

    int fd = ::open(name.c_str(), O_RDONLY);
    EXPECT_EQ(io_read_swapped(fd, std::span<int32_t>(buf), 8, 1 - host), -1);  // foreign: -1
    ::close(fd);
    fd = ::open(name.c_str(), O_RDONLY);
    EXPECT_EQ(io_read_swapped(fd, std::span<int32_t>(buf), 8, host), 6);  // host: the count
    // On a little-endian host the bytes 01 00 00 00 load as 1; the swapped read further down turns
    // the same bytes into 0x01000000.
    EXPECT_EQ(buf[0], 1);
    // More than the buffer holds is refused before reading.
    EXPECT_EQ(io_read_at(nullptr, nullptr, fd, std::span<int32_t>(buf).first(1), 8, 0, host), -1);
    // The earlier read left the position at the end of the file. Getting four bytes now shows that
    // reading with offset 0 goes back to the start, unlike writing with offset 0.
    EXPECT_EQ(io_read_at(nullptr, nullptr, fd, std::span<int32_t>(buf), 4, 0, 1 - host), 4);
    EXPECT_EQ(buf[0], 0x01000000);
    ::close(fd);

    // A descriptor that cannot seek.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "abcd", 4), 4);
    // The refused read must leave the pipe's "abcd" in place: the eight bytes read below are these
    // four and the four that io_write_at adds.
    EXPECT_EQ(io_read_at(nullptr, nullptr, p[0], std::span<int32_t>(buf), 4, 0, host), -1);
    // io_write_at with offset 0 writes at the current position (no seek).
    const std::vector<int32_t> one = {0x64636261};  // "abcd" little-endian
    EXPECT_EQ(io_write_at(nullptr, nullptr, p[1], std::span<const int32_t>(one), 4, 0, 0), 4);
    char got[8];
    EXPECT_EQ(::read(p[0], got, 8), 8);
    EXPECT_EQ(std::string(got, 8), "abcdabcd");
    ::close(p[0]);
    ::close(p[1]);

    const std::string at = t.dir.write("at", "0123456789");
    fd = ::open(at.c_str(), O_RDWR);
    // From position 6, the write with offset 0 gives "012345xxxx". The next one, two bytes at
    // offset 1, does seek and gives "0xx345xxxx". All four bytes of the word are 'x', so byte
    // order plays no part.
    ASSERT_EQ(::lseek(fd, 6, SEEK_SET), 6);
    const std::vector<int32_t> x = {0x78787878};
    EXPECT_EQ(io_write_at(nullptr, nullptr, fd, std::span<const int32_t>(x), 4, 0, host), 4);
    EXPECT_EQ(io_write_at(nullptr, nullptr, fd, std::span<const int32_t>(x), 2, 1, host), 2);
    ::close(fd);
    EXPECT_EQ(read_file(at), "0xx345xxxx");
}

// --- whole files ----------------------------------------------------------------

TEST(IoBase, ReadDataFile) {
    LoggedDir t;
    vexa_test::BoxCapture boxes;
    SpectrumHeader big = header_2d(t.file("x"), 1, 2, 1, 2, 1);
    const std::string name = t.dir.write("d", word_bytes(5, 1) + word_bytes(-6, 1));
    std::vector<int32_t> buf(4, 0);

    // A length of 0 asks for the whole file, here 8 bytes. The last argument, 0, converts from the
    // header's order to the host's; 1 leaves the words as they are stored.
    EXPECT_EQ(io_read_data_file(&big, name.c_str(), std::span<int32_t>(buf), 0, 0), 8);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(buf[1], -6);
    EXPECT_EQ(io_read_data_file(&big, name.c_str(), std::span<int32_t>(buf), 4, 1), 4);
    EXPECT_EQ(buf[0], std::bit_cast<int32_t>(0x05000000u));  // host order asked: not swapped
    EXPECT_EQ(boxes.all(), "");

    const std::string read_failed = "I/O ERROR 4:\n" + name + "\nReading from this file failed.";
    // More than the file holds.
    EXPECT_EQ(io_read_data_file(&big, name.c_str(), std::span<int32_t>(buf), 12, 0), -1);
    EXPECT_EQ(boxes.all(), read_failed);
    // A file larger than the buffer is refused, nothing written past it.
    boxes.boxes().clear();
    std::vector<int32_t> one(1, 77);
    EXPECT_EQ(io_read_data_file(&big, name.c_str(), std::span<int32_t>(one), 0, 0), -1);
    EXPECT_EQ(boxes.all(), read_failed);
    EXPECT_EQ(one[0], 77);

    boxes.boxes().clear();
    const std::string missing = t.file("missing");
    EXPECT_EQ(io_read_data_file(&big, missing.c_str(), std::span<int32_t>(buf), 0, 0), -1);
    EXPECT_EQ(boxes.all(), "");  // its size cannot be taken: no message
    // With a length given, no size has to be looked up first; the failure comes from opening the
    // file, and that one is reported.
    EXPECT_EQ(io_read_data_file(&big, missing.c_str(), std::span<int32_t>(buf), 8, 0), -1);
    EXPECT_EQ(boxes.all(), "I/O ERROR 2:\n" + missing +
                               "\ncould not be opened.\nFile must exist and access must be r");
}

TEST(IoBase, WriteDataFileReplacesTheWholeFile) {
    LoggedDir t;
    vexa_test::BoxCapture boxes;
    SpectrumHeader h = header_2d(t.file("x"), 1, 2, 1, 2, 1);
    const std::vector<int32_t> w = {1, -2};
    const std::string fresh = t.file("fresh");
    EXPECT_EQ(io_write_data_file(&h, fresh.c_str(), std::span<const int32_t>(w), 8, 0), 8);
    EXPECT_EQ(read_file(fresh), word_bytes(1, 1) + word_bytes(-2, 1));
    EXPECT_EQ(file_mode(fresh), 0600u);

    const std::string longer = t.dir.write("longer", std::string(100, 'z'));
    ASSERT_EQ(::chmod(longer.c_str(), 0640), 0);
    // Four bytes replace a hundred, and none of the old 'z' may remain behind them. The last
    // argument, 1, writes host order although the header says big-endian.
    EXPECT_EQ(io_write_data_file(&h, longer.c_str(), std::span<const int32_t>(w), 4, 1), 4);
    EXPECT_EQ(read_file(longer), word_bytes(1, io_host_byte_order()));
    EXPECT_EQ(file_mode(longer), 0640u);  // a replaced file keeps its mode
    EXPECT_EQ(boxes.all(), "");
    EXPECT_EQ(folder_entries(t.dir.path()),
              (std::vector<std::string>{"fresh", "longer"}));  // no temporary file left

    const std::string nowhere = t.file("no_dir/f");
    EXPECT_EQ(io_write_data_file(&h, nowhere.c_str(), std::span<const int32_t>(w), 8, 0), -1);
    EXPECT_EQ(boxes.all(), "I/O ERROR 7:\n" + nowhere + "\nCan't open or create this file.");
}

TEST(IoBase, Open2dDataChoosesItsAccess) {
    LoggedDir t;
    vexa_test::BoxCapture boxes;
    // F_GETFL also returns other status flags; the mask keeps just the access mode.
    auto access_of = [](int fd) { return ::fcntl(fd, F_GETFL) & O_ACCMODE; };
    const std::string path = t.dir.write("2rr", std::string(64, '\0'));
    t.dir.write("Arr.cpr", "c");
    struct Case {
        int xr, xc;
        uint32_t flags;
        int access;
    } cases[] = {
        {64, 64, 0, O_RDONLY},                      // 16,384 bytes
        {64, 128, 0, O_RDWR},                       // larger tiles may be re-tiled
        {64, 64, kFbFileCompressedOnly, O_RDWR},    // the .cpr first read-write
    };
    for (const Case& c : cases) {
        // The header is built anew for each case because opening may set status bits in it.
        SpectrumHeader h = header_2d(path, 128, 128, c.xr, c.xc);
        h.file_flags = c.flags;
        const int fd = io_open_2d_data(&h, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(access_of(fd), c.access) << c.xr << "x" << c.xc;
        struct stat a {}, b {};
        ::fstat(fd, &a);
        ::stat((c.flags ? t.file("Arr.cpr") : path).c_str(), &b);
        // Equal inode numbers show which of the two files was opened: Arr.cpr when the flag is
        // set, otherwise 2rr.
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(h.status_bits & kFbStatusUnwritable, 0u);
        ::close(fd);
    }
    EXPECT_EQ(boxes.all(), "");

    SpectrumHeader gone = header_2d(t.file("none/2rr"), 128, 128, 64, 128);
    EXPECT_EQ(io_open_2d_data(&gone, 0), -1);
    EXPECT_EQ(boxes.all(), "I/O ERROR 2:\n" + std::string(gone.path) +
                               "\ncould not be opened.\nFile must exist and access must be r");
    // A missing file is an error and not an unwritable one, so the status bit stays clear.
    EXPECT_EQ(gone.status_bits & kFbStatusUnwritable, 0u);
}

// Makes a file unwritable in a way root respects too (the immutable flag);
// false when this file system or process cannot.
struct Unwritable {
    explicit Unwritable(const std::string& p) : path(p) {
        // Mode bits are enough for an ordinary user. This path leaves immutable false, so the
        // destructor has nothing to undo.
        if (::geteuid() != 0) {
            ok = ::chmod(p.c_str(), 0444) == 0;
            return;
        }
        const int fd = ::open(p.c_str(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            // immutable is set only if the flag was really applied, so the destructor clears
            // nothing that was not set here.
            immutable = ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
    }
    ~Unwritable() {
        // An immutable file cannot be deleted, even by root, so the flag has to go before the
        // temporary folder is removed.
        if (!immutable) return;
        // Read-only, because an immutable file refuses to be opened for writing, and the ioctl
        // works on such a descriptor.
        const int fd = ::open(path.c_str(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    std::string path;
    bool ok = false;
    bool immutable = false;
};

TEST(IoBase, Open2dDataFallsBackToReadOnly) {
    LoggedDir t;
    const std::vector<int32_t> m = test_matrix(128, 128);
    const std::string path = t.dir.write("2rr", tiled_bytes(m, 128, 128, 128, 128, 0));
    // Declared after t and therefore destroyed before it, so the file is removable again when the
    // folder is cleaned up.
    Unwritable lock(path);
    if (!lock.ok) GTEST_SKIP() << "cannot make a file unwritable here (immutable flag refused)";
    SpectrumHeader h = header_2d(path, 128, 128, 128, 128);
    const int fd = io_open_2d_data(&h, 0);
    ASSERT_GE(fd, 0);
    // A tile of 128 x 128 x 4 = 65,536 bytes is above the 16,384 opened read-only by choice, so
    // read-write is tried first. The bit records that it was refused, while the call still
    // succeeds with a read-only descriptor.
    EXPECT_NE(h.status_bits & kFbStatusUnwritable, 0u);
    std::vector<int32_t> back(m.size());
    EXPECT_EQ(io_read_at(&h, h.path, fd, std::span<int32_t>(back), 65536, 0, 0), 65536);
    // The single tile covers the whole matrix, so the file's word order is plain row order and no
    // untiling is needed.
    EXPECT_TRUE(back == m);
    ::close(fd);
    EXPECT_EQ(t.log(), "");
}

// --- tiles ----------------------------------------------------------------------

TEST(IoBase, BigEndianDataFileReadsLikeLittleEndianAndWritesBackIdentically) {
    LoggedDir t;
    const std::vector<int32_t> m = test_matrix(256, 256);
    SpectrumHeader big = header_2d(t.file("big"), 256, 256, 64, 64, 1);
    SpectrumHeader little = header_2d(t.file("little"), 256, 256, 64, 64, 0);
    const std::string big_bytes = write_matrix(big, m);
    write_matrix(little, m);
    EXPECT_TRUE(big_bytes == tiled_bytes(m, 256, 256, 64, 64, 1));
    // Word 2 of tile 0 is row 0, column 2: 2 in big-endian bytes.
    EXPECT_EQ(big_bytes.substr(8, 4), std::string("\0\0\0\2", 4));

    std::vector<int32_t> a(m.size()), b(m.size());
    // 256 * 256 words of four bytes are 262,144 bytes. The words come back in host order but still
    // in tile order, which is why untiled is applied before comparing with m.
    EXPECT_EQ(io_read_data_file(&big, big.path, std::span<int32_t>(a), 0, 0), 262144);
    EXPECT_EQ(io_read_data_file(&little, little.path, std::span<int32_t>(b), 0, 0), 262144);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(untiled(std::string(reinterpret_cast<const char*>(a.data()), a.size() * 4), 256,
                        256, 64, 64, io_host_byte_order()) == m);
    EXPECT_EQ(io_write_data_file(&big, big.path, std::span<const int32_t>(a), 262144, 0), 262144);
    EXPECT_TRUE(read_file(big.path) == big_bytes);
}

TEST(IoBase, TileOrderOfWrittenMatrices) {
    LoggedDir t;
    const std::vector<int32_t> m = test_matrix(512, 256);
    const struct {
        int xr, xc;
    } layouts[] = {{64, 64}, {32, 256}, {512, 256}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(std::to_string(l.xr) + " x " + std::to_string(l.xc));
        SpectrumHeader h = header_2d(t.file("2rr"), 512, 256, l.xr, l.xc);
        const std::string bytes = write_matrix(h, m);
        EXPECT_TRUE(bytes == tiled_bytes(m, 512, 256, l.xr, l.xc, 0));

        // Tile s: row (s div tilesPerBand) * XDIM[0], column (s mod tilesPerBand) * XDIM[1].
        const TileGeometry g = smx_geometry(h);
        ASSERT_TRUE(g.valid);
        // 64 x 64 tiles give 8 * 4 = 32, 32 x 256 give 16 * 1 = 16, and 512 x 256 gives a single
        // tile.
        EXPECT_EQ(g.tile_count, (512 / l.xr) * (256 / l.xc));
        const int fd = ::open(h.path, O_RDONLY);
        std::vector<int32_t> tile(static_cast<std::size_t>(g.tile_words));
        std::vector<int32_t> back(m.size(), 0);
        for (int64_t s = 0; s < g.tile_count; ++s) {
            ASSERT_EQ(io_read_at(&h, h.path, fd, std::span<int32_t>(tile), g.tile_bytes,
                                 smx_tile_offset(g, s), 0),
                      g.tile_bytes);
            EXPECT_EQ(tile[0], vexa_test::test_value(smx_tile_row(g, s), smx_tile_col(g, s)));
            // Index of the tile's upper left word in the full matrix. With 64 x 64 tiles, tile 5
            // starts at row 64, column 64, which is 64 * 256 + 64 = 16,448; smx_insert then steps
            // from row to row by the matrix width.
            const auto first = static_cast<std::size_t>(smx_tile_row(g, s) * 256 + smx_tile_col(g, s));
            ASSERT_EQ(smx_insert(h, tile, std::span<int32_t>(back).subspan(first)), 0);
        }
        EXPECT_TRUE(back == m);
        std::vector<int32_t> complete(m.size(), 0);
        // The library's own whole-matrix read must agree with the tile by tile assembly above.
        EXPECT_EQ(io_read_2d_complete(&h, fd, complete), 0);
        EXPECT_TRUE(complete == m);
        ::close(fd);
        std::vector<int32_t> again(tile.size());
        ASSERT_EQ(smx_extract(h, m, again), 0);  // tile 0
        std::vector<int32_t> tile0(again.size());
        std::memcpy(tile0.data(), bytes.data(), tile0.size() * 4);
        EXPECT_EQ(again, tile0);
    }

    // Spans too short for a tile are refused, nothing copied.
    SpectrumHeader h = header_2d(t.file("2rr"), 4, 4, 2, 2);
    // A 2 x 2 tile in a matrix four columns wide touches words 0, 1, 4 and 5, so the matrix side
    // needs six words and has five. In the second call the tile side is short as well, three words
    // instead of four.
    std::vector<int32_t> tile(4, 1), dst(5, 0);
    EXPECT_EQ(smx_insert(h, tile, dst), -1);  // needs 4 + 2 words
    EXPECT_EQ(dst, std::vector<int32_t>(5, 0));
    EXPECT_EQ(smx_extract(h, dst, std::span<int32_t>(tile).first(3)), -1);
}

TEST(IoBase, ConvertLayoutRetilesInPlace) {
    LoggedDir t;
    ProgressWatch watch;
    const std::vector<int32_t> m = test_matrix(1024, 1024);
    SpectrumHeader h = header_2d(t.file("2rr"), 1024, 1024, 256, 256, 1);
    write_matrix(h, m);
    SpectrumHeader small = header_2d(t.file("small"), 1024, 1024, 64, 64, 1);
    // The same matrix written directly with 64 x 64 tiles is the expected result of converting in
    // place.
    const std::string want = write_matrix(small, m);

    int fd = ::open(h.path, O_RDWR);
    EXPECT_EQ(smx_convert_layout(&h, fd, 256, 256, 64, 64), 0);
    ::close(fd);
    EXPECT_TRUE(read_file(h.path) == want);
    // Tiles 256 rows high divide 1024 rows into four bands, so the reports run from 0/4 to 4/4.
    ASSERT_EQ(g_progress.size(), 5u);  // open, four bands (the last closes)
    EXPECT_EQ(g_progress.front(), "smx conversion 256 x 256 --> 64 x 64|0/4");
    EXPECT_EQ(g_progress.back(), "smx conversion 256 x 256 --> 64 x 64|4/4");

    // Row-ordered (C = SI[1]): r becomes the band height.
    g_progress.clear();
    const std::vector<int32_t> m2 = test_matrix(256, 128);
    SpectrumHeader rows = header_2d(t.file("rows"), 256, 128, 64, 128);
    write_matrix(rows, m2);
    fd = ::open(rows.path, O_RDWR);
    // The tiles span the full width, so the file is simply row after row and can be cut into bands
    // of any height. The target height of 16 is used, giving 256 / 16 = 16 bands.
    EXPECT_EQ(smx_convert_layout(&rows, fd, 64, 128, 16, 32), 0);
    ::close(fd);
    EXPECT_TRUE(read_file(rows.path) == tiled_bytes(m2, 256, 128, 16, 32, 0));
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.front(), "smx conversion 16 x 128 --> 16 x 32|0/16");
    EXPECT_EQ(t.log(), "");

    // A file shorter than its tiles: reported, the progress closed.
    g_progress.clear();
    // The full file has 131,072 bytes. A band of 8 x 128 words takes 4,096, so 24 bands fit in
    // 100,000 bytes and the 25th is cut short.
    ASSERT_EQ(::truncate(rows.path, 100000), 0);
    fd = ::open(rows.path, O_RDWR);
    EXPECT_EQ(smx_convert_layout(&rows, fd, 16, 128, 8, 16), -1);
    ::close(fd);
    const std::string log = t.log();
    EXPECT_NE(log.find("I/O ERROR"), std::string::npos);
    EXPECT_NE(log.find(rows.path), std::string::npos);
    ASSERT_FALSE(g_progress.empty());
    // The final report comes even after the failure; without it a progress display would stay
    // open.
    EXPECT_EQ(g_progress.back(), "smx conversion 8 x 128 --> 8 x 16|32/32");
}

TEST(IoBase, TransposeTwiceGivesBackFileAndAxes) {
    LoggedDir t;
    const std::vector<int32_t> m = test_matrix(3, 5);
    SpectrumHeader h = header_2d(t.file("2rr"), 3, 5, 3, 5, 1);
    h.width[0] = 1.5f, h.width[1] = 2.5f;
    h.low_edge[0] = -1.0f, h.low_edge[1] = 4.0f;
    h.SF[0] = 125.0f, h.SF[1] = 500.0f;
    const std::string first = write_matrix(h, m);
    // Differs from the 0600 the file was created with, so a rewrite that lost the mode would be
    // noticed.
    ASSERT_EQ(::chmod(h.path, 0644), 0);
    // Kept for comparison, because transposing changes the header in place.
    const SpectrumHeader orig = h;

    ASSERT_EQ(io_transpose_2d_file(&h, 0), 0);
    // The sizes, tile sizes and axis values have to change places together with the data;
    // otherwise the header would describe the wrong axes.
    EXPECT_EQ(h.SI[0], 5);
    EXPECT_EQ(h.SI[1], 3);
    EXPECT_EQ(h.XDIM[0], 5);
    EXPECT_FLOAT_EQ(h.width[0], 2.5f);
    EXPECT_FLOAT_EQ(h.low_edge[0], 4.0f);
    EXPECT_FLOAT_EQ(h.SF[0], 500.0f);
    const std::string once = read_file(h.path);
    ASSERT_EQ(once.size(), first.size());
    // Word 1 of the new file is row 0, column 1, which was row 1, column 0 before.
    EXPECT_EQ(once.substr(4, 4), word_bytes(vexa_test::test_value(1, 0), 1));  // row 0 = column 0
    EXPECT_EQ(file_mode(h.path), 0644u);

    ASSERT_EQ(io_transpose_2d_file(&h, 0), 0);
    EXPECT_TRUE(read_file(h.path) == first);
    EXPECT_EQ(std::memcmp(h.SI, orig.SI, sizeof h.SI), 0);
    EXPECT_EQ(std::memcmp(h.XDIM, orig.XDIM, sizeof h.XDIM), 0);
    // The values are only exchanged and never computed, so even the floats must match bit for bit.
    EXPECT_EQ(std::memcmp(h.width, orig.width, sizeof h.width), 0);
    EXPECT_EQ(std::memcmp(h.low_edge, orig.low_edge, sizeof h.low_edge), 0);
    EXPECT_EQ(std::memcmp(h.SF, orig.SF, sizeof h.SF), 0);

    // A short file: -1, file and header unchanged, nothing shown.
    ASSERT_EQ(::truncate(h.path, 20), 0);
    const std::string cut = read_file(h.path);
    EXPECT_EQ(io_transpose_2d_file(&h, 0), -1);
    EXPECT_EQ(read_file(h.path), cut);
    EXPECT_EQ(h.SI[0], 3);
    EXPECT_EQ(folder_entries(t.dir.path()), std::vector<std::string>{"2rr"});
}

TEST(IoBase, ReadColumnsOfEveryRow) {
    LoggedDir t;
    const std::vector<int32_t> m = test_matrix(4, 8);
    SpectrumHeader h = header_2d(t.file("2rr"), 4, 8, 4, 8, 1);
    write_matrix(h, m);
    const int fd = ::open(h.path, O_RDONLY);
    std::vector<int32_t> out(12, 0);
    // Regions count from 1 and include both ends, in the order first row, last row, first column,
    // last column. Columns 3 to 5 are therefore indexes 2 to 4, and four rows of three words fill
    // the 12 words of out.
    EXPECT_EQ(io_read_2d_columns(&h, Region{1, 4, 3, 5}, fd, out), 0);
    std::vector<int32_t> want;
    for (int r = 0; r < 4; ++r)
        for (int c = 2; c <= 4; ++c) want.push_back(vexa_test::test_value(r, c));
    EXPECT_EQ(out, want);

    EXPECT_EQ(io_read_2d_columns(&h, Region{1, 4, 3, 5}, fd, std::span<int32_t>(out).first(11)),
              -1);  // output too short
    EXPECT_EQ(io_read_2d_columns(&h, Region{1, 4, 6, 9}, fd, out), -1);  // past SI[1]
    EXPECT_NE(t.log().find(h.path), std::string::npos);
    // ftruncate needs a writable descriptor and fd is read-only. Row 3 starts at word 24 and the
    // columns wanted are words 26 to 28, beyond the 25 left. This gives -2, apart from the -1 for
    // a refused region or output.
    ASSERT_EQ(::ftruncate(::open(h.path, O_RDWR), 100), 0);  // 25 words: row 3 is short
    EXPECT_EQ(io_read_2d_columns(&h, Region{1, 4, 3, 5}, fd, out), -2);
    ::close(fd);
}

TEST(IoBase, DataFileKeysAndCompanionNames) {
    // The key is the lower-case last part of the name, after a slash, backslash or space, without
    // a .cpr ending. A name that is nothing but ".cpr" is kept, so the key does not become empty.
    const struct {
        const char* path;
        const char* key;
    } keys[] = {
        {"/x/PDATA/1/2RR.cpr", "2rr"}, {"a/b/1R", "1r"},   {"data 2RR", "2rr"},
        {"c:\\d\\1R", "1r"},           {".cpr", ".cpr"},   {"e/3rrr", "3rrr"},
    };
    for (const auto& k : keys) EXPECT_EQ(io_data_file_key(k.path), k.key) << k.path;

    // A leading 2 in the file name turns into 'A' before the suffix is added, while 1r just gains
    // the suffix.
    EXPECT_EQ(make_companion_name("/d/1/pdata/1/2rr", "cpr"), "/d/1/pdata/1/Arr.cpr");
    char name[64] = "/d/1/pdata/1/Arr.cpr";
    // Works in place on the caller's array and returns 1 here, where the suffix was found; the 'A'
    // turns back into 2.
    EXPECT_EQ(strip_companion_suffix(name, "cpr"), 1);
    EXPECT_STREQ(name, "/d/1/pdata/1/2rr");
    EXPECT_EQ(make_companion_name("/d/1r", "cpr"), "/d/1r.cpr");
}

TEST(IoBase, HeaderAndRegionChecks) {
    LoggedDir t;
    // 262,144 is the largest size accepted and one more is refused; tiles of 1 x 1 rule out the
    // tile size as the cause. Zero and negative sizes fail, and so does a tile height of 48, which
    // does not divide 256.
    const struct {
        int si0, si1, x0, x1;
        int want;
    } cases[] = {
        {256, 256, 64, 64, 0},   {262144, 1, 1, 1, 0}, {0, 256, 64, 64, -1},
        {256, 256, 0, 64, -1},   {256, 256, 48, 64, -1}, {262145, 1, 1, 1, -1},
        {-64, 256, 64, 64, -1},
    };
    for (const auto& c : cases) {
        SpectrumHeader h = header_2d("/d/2rr", c.si0, c.si1, c.x0, c.x1);
        EXPECT_EQ(io_check_2d_header(&h), c.want) << c.si0 << " " << c.x0;
    }
    EXPECT_NE(t.log().find("/d/2rr"), std::string::npos);

    SpectrumHeader h = header_2d("/d/2rr", 8, 16, 8, 16);
    // The limits are 1 to 8 and 1 to 16, both ends included, and a single point is a valid region.
    // A first row of 0, an end one past the size and a reversed range are refused.
    const struct {
        Region r;
        int want;
    } regions[] = {
        {{1, 8, 1, 16}, 0}, {{3, 3, 5, 5}, 0}, {{0, 8, 1, 16}, -1},
        {{1, 9, 1, 16}, -1}, {{4, 3, 1, 16}, -1}, {{1, 8, 2, 17}, -1},
    };
    for (const auto& r : regions)
        EXPECT_EQ(io_check_2d_region(&h, r.r), r.want)
            << r.r.first_row << ".." << r.r.last_row << " x " << r.r.first_col;
}

}  // namespace
