/*
 * Checks three things about parameter files: the texts that belong to error codes, the locking
 * between processes that read and write one file, and the reading of the binary format. The lock
 * tests fork children that share a file with the parent, and pipes put the steps of both sides in
 * order. The binary tests build a file image in memory from index entries and records, then give
 * it to par_read_binary directly or write it out and read it with getpar. Some error texts depend
 * on state left by an earlier call, so each such text is checked right after the call that sets
 * it.
 */
#include "data/par/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "data/par/getpar.h"
#include "data/par/parjc_rd.h"
#include "data/par/parutil.h"
#include "data/par/putpar.h"
#include "par_test_util.h"

namespace {

using vexa_test::TempDir;

TEST(ParErrors, Texts) {
    struct Case {
        int code;
        std::string text;
    } cases[] = {
        {1, "Invalid error code"},
        {-21, "Invalid error code"},
        {0, "No parameters of requested class found in file"},
        {-3, "No memory available"},
        {-12, "Parameter structure is not initialized or invalid"},
        {-15, "Parameter file has unknown format"},
        {-19, "Cannot fopen file"},
        {-20, "Parameter file has too many entries"},
    };
    for (const Case& c : cases) EXPECT_EQ(par_err_text(c.code), c.text) << c.code;

    // The texts of -16 and -1 carry the system's message for a remembered errno, which is set by
    // hand here instead of through a failing call.
    par_err_set_errno(EACCES);
    const std::string sys = std::strerror(EACCES);
    EXPECT_EQ(par_err_text(-16), "No permisssion to open parameter file: " + sys + "\n");
    EXPECT_EQ(par_err_text(-1), sys);

    TempDir dir;
    const std::string acqus = dir.write("acqus", par_test::file_with("##$SOLVENT= <x>\n"));
    ParameterTable t = ptable_program_defaults();
    // The file holds SOLVENT alone, so -6 also leaves the names TD and SW behind, in the order of
    // the request, for the text checked next.
    ASSERT_EQ(getpar(acqus.c_str(), "TD/SOLVENT/SW", t), -6);
    EXPECT_EQ(par_err_text(-6), "Parameter(s) not found in file: TD SW");
    // A directory opens once and gives -9 with the system's text.
    int opens = 0;
    // EISDIR is not retried, so the count stays at 1, unlike the sixteen attempts on a file
    // without write permission in the next test.
    EXPECT_EQ(par_open_write(dir.path().c_str(), &opens), -9);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(putpar(dir.path().c_str(), "SI", t), -9);
    EXPECT_EQ(par_err_text(-9), "Cannot open file: " + std::string(std::strerror(EISDIR)) + "\n");
}

TEST(ParLocks, BusyFileIsOpenedSixteenTimes) {
    TempDir dir;
    const std::string path = dir.write("procs", "x");
    // Mode 0400 denies writing even to the owner, so opening for writing fails with EACCES whether
    // the child keeps its user or takes another one.
    ASSERT_EQ(chmod(path.c_str(), 0400), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the unprivileged child may look in
    // In a child that, under root, takes an unprivileged user's identity, so
    // that the access rights hold for it. Exit code: 0, or the failed step.
    const vexa_test::ChildEnd end = vexa_test::run_in_child({.unprivileged = true}, [&] {
        // The steps report through return codes because a failed expectation in a child process
        // would not reach the parent's test result.
        int opens = 0;
        if (par_open_write(path.c_str(), &opens) != -9) return 1;
        if (opens != 16) return 2;
        // The errno of the failed opens must still be the remembered one after the last attempt.
        if (par_err_text(-9) != "Cannot open file: " + std::string(std::strerror(EACCES)) + "\n") return 3;
        return 0;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    // The refused opens must leave the content alone, neither truncated nor rewritten.
    EXPECT_EQ(vexa_test::read_file(path), "x");
}

// Waits (bounded, as a guard against a hang) until /proc/locks shows a
// process blocked on a lock of the file with this inode.
void wait_for_blocked_lock(ino_t inode) {
    // A line of /proc/locks gives the file as major:minor:inode followed by a blank. With the
    // colon and the blank in the needle, inode 123 matches neither 1234 nor 5123. The "->" looked
    // for below marks a waiting request.
    const std::string needle = ":" + std::to_string(inode) + " ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Opened anew in each round to get a current list. If it cannot be opened, the function
        // returns at once and the caller goes on without the wait.
        std::ifstream locks("/proc/locks");
        if (!locks) return;
        for (std::string line; std::getline(locks, line);)
            if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos)
                return;
        sched_yield();
    }
}

// The bytes putpar writes for the defaults with this SI. Two results can stand for the old and the
// new content of one file.
std::string procs_with_si(int si) {
    TempDir dir;
    ParameterTable t = ptable_program_defaults();
    ptable_set_number(t, "SI", si);
    const std::string path = dir.file("procs");
    EXPECT_EQ(putpar(path.c_str(), "$PROC", t), 1);
    return vexa_test::read_file(path);
}

// The child takes the lock, reports it through one pipe and waits on the other until the parent is
// about to read. It rewrites the file only once the parent shows up as blocked, so a getpar that
// ignored the lock would find SI 1 instead of 2.
TEST(ParLocks, ReaderWaitsForTheWriter) {
    TempDir dir;
    const std::string path = dir.write("procs", procs_with_si(1));
    const std::string second = procs_with_si(2);
    // Taken before the fork so that the child knows the inode to look for. The file is later
    // rewritten in place, which keeps the inode and the lock on it valid for the reader.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);

    int locked[2], go[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        // The lock must be held before the byte goes out, or the parent could read the old content
        // first.
        par_lock_exclusive(fd);
        char c = 'L';
        if (write(locked[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
        wait_for_blocked_lock(st.st_ino);
        // The new content goes over the old from offset 0, and ftruncate removes any rest if the
        // old one was longer. Both happen before the unlock, so the reader gets one whole version.
        const bool ok = pwrite(fd, second.data(), second.size(), 0) ==
                            static_cast<ssize_t>(second.size()) &&
                        ftruncate(fd, static_cast<off_t>(second.size())) == 0;
        par_unlock(fd);
        close(fd);
        // _exit ends the child here, without running on into the parent's half of the test or the
        // exit handlers inherited from it.
        _exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(locked[0], &c, 1), 1);
    // Sent before getpar, because getpar blocks until the child unlocks and the child waits for
    // this byte.
    ASSERT_EQ(write(go[1], &c, 1), 1);
    ParameterTable t = ptable_program_defaults();
    EXPECT_EQ(getpar(path.c_str(), "$PROC", t), 92);
    double si = 0;
    ptable_get_number(t, "SI", &si);
    EXPECT_EQ(si, 2) << "getpar read the file before the writer released its lock";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {locked[0], locked[1], go[0], go[1]}) close(fd);
}

// Two children write the same file 100 times each while the parent keeps reading it. Each writer
// has its own pair of SI and TI, so a file mixed from both shows up as a pair that does not match.
TEST(ParLocks, ConcurrentWritersLeaveCompleteFiles) {
    TempDir dir;
    const std::string path = dir.file("procs");
    // The file exists in full before the writers start, so even the first read must find all 92
    // parameters.
    ASSERT_EQ(putpar(path.c_str(), "$PROC", ptable_program_defaults()), 1);
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            ParameterTable t = ptable_program_defaults();
            ptable_set_number(t, "SI", 1000 + w);
            // Writer 0 stores ten times "a" and writer 1 sixty times "b". The different lengths
            // make a leftover tail of the longer file possible if a writer did not cut it off.
            ptable_set_text(t, "TI", std::string(10 + 50 * w, 'a' + w));
            char c = 'S';
            if (write(started[1], &c, 1) != 1) _exit(2);
            bool ok = true;
            // putpar stands left of the &&, so it still runs after an earlier failure, and ok
            // stays false once it has become false.
            for (int i = 0; i < 100; ++i) ok = putpar(path.c_str(), "$PROC", t) == 1 && ok;
            _exit(ok ? 0 : 1);
        }
    }
    char c;
    // One byte comes from each writer, so the reading begins when both have started.
    ASSERT_EQ(read(started[0], &c, 1), 1);
    ASSERT_EQ(read(started[0], &c, 1), 1);
    int reads = 0, running = 2, status[2] = {0, 0};
    bool done[2] = {false, false};
    while (running > 0 || reads == 0) {
        ParameterTable t = ptable_program_defaults();
        ASSERT_EQ(getpar(path.c_str(), "$PROC", t), 92) << "read " << reads;
        double si = 0;
        std::string ti;
        ptable_get_number(t, "SI", &si);
        ptable_get_text(t, "TI", &ti);
        // Any other SI is the starting content from before the first write, for which TI is not
        // checked.
        if (si == 1000) {
            EXPECT_EQ(ti, std::string(10, 'a'));
        } else if (si == 1001) {
            EXPECT_EQ(ti, std::string(60, 'b'));
        }
        ++reads;
        // Polls without blocking so that reading goes on while a writer runs. The done flag keeps
        // a child that was already collected from being waited for again.
        for (int w = 0; w < 2; ++w)
            if (!done[w] && waitpid(writers[w], &status[w], WNOHANG) == writers[w]) {
                done[w] = true;
                --running;
            }
    }
    for (int w = 0; w < 2; ++w) EXPECT_TRUE(WIFEXITED(status[w]) && WEXITSTATUS(status[w]) == 0);
    close(started[0]);
    close(started[1]);
}

// --- binary parameter files -----------------------------------------------------------

void put_u32(std::string& s, uint32_t v) {
    // Lowest byte first: 16384, which is 0x4000, becomes 00 40 00 00.
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string name16(const char* name) {
    std::string s(name);
    s.resize(16, '\0');
    return s;
}

// One index entry. For LB and SI the word is the value itself; for entries with a separate record
// it is 0 here, and the data stands in that record.
struct BinEntry {
    const char* name;
    uint32_t size, type, word;
};

// Lays out the index, 28 bytes per entry (16 for the name and three words), then the records with
// name, size, type and data, and last a closing record of 28 bytes.
std::string binary_file(const std::vector<BinEntry>& entries,
                        const std::vector<std::pair<BinEntry, std::string>>& records) {
    std::string s;
    for (const BinEntry& e : entries) {
        s += name16(e.name);
        put_u32(s, e.size);
        put_u32(s, e.type);
        put_u32(s, e.word);
    }
    for (const auto& [e, data] : records) {
        s += name16(e.name);
        put_u32(s, e.size);
        put_u32(s, e.type);
        std::string d = data;
        // Data is filled with zeros to the entry's size rounded up to a multiple of 4, so "hello"
        // in the 36-byte AXNAME takes 36 bytes and a size of 5 would take 8.
        d.resize((e.size + 3) & ~3u, '\0');
        s += d;
    }
    s += name16("ENDE");
    put_u32(s, 4);
    put_u32(s, 0x10000);
    put_u32(s, 0);
    return s;
}

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(ParBinary, ReadsIntoAFileTable) {
    const uint32_t ool = kParOutOfLine;
    const BinEntry axname{"AXNAME", 36, par_type_word(kParClassProc, kParBaseText, true), 0};
    const BinEntry p{"P", 40, par_type_word(kParClassAcqu, kParBaseFloat, true), 0};
    const BinEntry sf{"SF", 8, par_type_word(kParClassProc, kParBaseDouble, true), 0};
    const BinEntry ti{"TI", 8, par_type_word(kParClassProc, kParBaseText, true), 0};
    const BinEntry ghost{"TOPLEV", 8, par_type_word(kParClassProc, kParBaseDouble, true) | ool, 0};
    std::string pdata;
    for (int i = 0; i < 10; ++i) put_u32(pdata, float_bits(static_cast<float>(i + 1)));
    double sfv = 400.25;  // a float64 scalar stands out of line
    // TOPLEV is in the index but has no record. The literal for TI is split after \x01 because the
    // letters abc would otherwise be read as further hex digits.
    const std::string file = binary_file(
        {{"A000", 9, 0, 0},
         axname,
         {"LB", 4, par_type_word(kParClassProc, kParBaseFloat, false), float_bits(2.5f)},
         p,
         sf,
         {"SI", 4, par_type_word(kParClassProc, kParBaseInt, false), 16384},
         ti,
         ghost,
         {"UNKNOWN1", 4, par_type_word(kParClassProc, kParBaseInt, false), 7},
         {"ZZ00", 0, 0, 0}},
        {{axname, "hello"},
         {p, pdata},
         {sf, std::string(reinterpret_cast<const char*>(&sfv), 8)},
         {ti, "\x01" "abc"}});

    const ParameterTable program = ptable_program_defaults();
    ParameterTable ft;
    ASSERT_EQ(par_read_binary(file, ft, program), 0);
    EXPECT_EQ(ptable_check(ft), 0);
    const ParameterDescriptor sfd = ptable_entry(ft, ptable_find(ft, "SF"));
    // The position of SF's value, counted with these 32 bytes, must be a multiple of 8 to suit a
    // double.
    EXPECT_EQ((ptable_index_end(ft) + par_value_int(sfd) + 32) % 8, 0u);
    // The link holds the index of the same name in the program's table, as SI shows next, and 0
    // for a name the program does not have.
    EXPECT_EQ(ptable_entry(ft, ptable_find(ft, "UNKNOWN1")).link, 0u);
    EXPECT_EQ(ptable_entry(ft, ptable_find(ft, "SI")).link,
              static_cast<uint32_t>(ptable_find(program, "SI")));
    // Without a record there is no data to refer to, so the reader has to clear the flag that the
    // file set.
    EXPECT_FALSE(ptable_entry(ft, ptable_find(ft, "TOPLEV")).type & kParOutOfLine);

    TempDir dir;
    const std::string path = dir.write("procs", file);
    ParameterTable t = ptable_program_defaults();
    ptable_set_text(t, "TI", "old");
    // Of the eight named parameters UNKNOWN1 has no place in the program's table, which leaves
    // seven.
    EXPECT_EQ(getpar(path.c_str(), "$ALL", t), 7);
    double v = 0;
    ptable_get_number(t, "SI", &v);
    EXPECT_EQ(v, 16384);
    ptable_get_number(t, "LB", &v);
    EXPECT_EQ(v, 2.5);
    ptable_get_number(t, "SF", &v);
    EXPECT_EQ(v, 400.25);
    std::string text;
    ptable_get_text(t, "AXNAME", &text);
    EXPECT_EQ(text, "hello");
    ptable_get_text(t, "TI", &text);
    // The data of TI starts with the byte 1, which reads as an empty text and still replaces
    // "old".
    EXPECT_EQ(text, "");
    double pv[64];
    ptable_get_array(t, "P", pv);
    // The file gives ten floats; the elements after them read as 0.
    EXPECT_EQ(pv[9], 10);
    EXPECT_EQ(pv[10], 0);
    char origin[256];
    // The binary file has no ORIGIN record, so the built-in text is returned and the result is
    // still 1.
    EXPECT_EQ(getpar(path.c_str(), "ORIGIN", origin), 1);
    EXPECT_STREQ(origin, "Korvel Tiravon GmbH");
}

TEST(ParBinary, RefusesOversizedAndTruncatedFiles) {
    const ParameterTable program = ptable_program_defaults();
    ParameterTable ft;
    const std::string ok = binary_file({{"A000", 2, 0, 0}, {"ZZ00", 0, 0, 0}}, {});
    EXPECT_EQ(par_read_binary(ok, ft, program), 0);
    EXPECT_EQ(ptable_count(ft), 2);

    std::string big = ok;
    // 32,772 bytes are refused for their size alone, while the same image cut to 32,767 is
    // accepted: zeros after the closing record do no harm.
    big.resize(4 + 32768, '\0');
    TempDir dir;
    ParameterTable t = ptable_program_defaults();
    EXPECT_EQ(getpar(dir.write("big", big).c_str(), "$PROC", t), -20);
    big.resize(32767);
    EXPECT_EQ(par_read_binary(big, ft, program), 0);

    // Index entries beyond the data, a record beyond the data, no ENDE.
    EXPECT_EQ(par_read_binary(ok.substr(0, 40), ft, program), -15);
    const BinEntry ti{"TI", 72, par_type_word(kParClassProc, kParBaseText, true), 0};
    std::string cut = binary_file({{"A000", 3, 0, 0}, ti, {"ZZ00", 0, 0, 0}}, {{ti, "x"}});
    // 34 bytes less take away the closing record of 28 and the last 6 of the 72 data bytes of TI.
    EXPECT_EQ(par_read_binary(cut.substr(0, cut.size() - 24 - 10), ft, program), -15);
    // 24 bytes less leave all of TI's data but just the first four bytes of the closing record.
    EXPECT_EQ(par_read_binary(cut.substr(0, cut.size() - 24), ft, program), -15);
}

}  // namespace
