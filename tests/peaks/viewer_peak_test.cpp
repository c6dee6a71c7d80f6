/*
 * Checks how peak records turn into user peaks and volume list records, and how a peak list is
 * written beside a spectrum's data file. The conversion tests compare slots in memory. The writing
 * tests mostly run the real writers in a test directory, then look at the files and at the header
 * they changed. One test passes in recorders instead, which share g_writer_calls, so that list is
 * cleared before each case.
 */
#include "peaks/Viewer_peak.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/services.h"
#include "patterns/tlist_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// The volume is twice the intensity and the two distances differ, so a conversion that swaps
// fields shows up: intensity 20 comes with volume 40.
PeakRecord peak(float w2, double intensity, const char* name) {
    PeakRecord p;
    p.w1 = 1.0f;
    p.w2 = w2;
    p.intensity = intensity;
    p.volume = intensity * 2;
    p.idistance = 0.25;
    p.vdistance = 0.5;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// At 1000 points over 10 ppm one point is 0.01 ppm, so point 500 lies at 10 - 5 = 5 ppm.
SpectrumHeader header_1d(const std::string& data_file, int type = kDataNmr) {
    SpectrumHeader h;
    fb_init_1d(&h, data_file.c_str(), type, 1000, 0.0f, 10.0f);
    h.low_edge[0] = h.low_edge[1] = 0.0f;  // a ppm axis from 10 down to 0
    return h;
}

// Pins the byte layout, so adding, resizing or reordering a field fails here. Six 4-byte fields
// put intensity at 24, and the name takes bytes 56 to 95, 40 in all.
TEST(PeakRecordLayout, FieldOffsets) {
    EXPECT_EQ(sizeof(PeakRecord), 104u);
    EXPECT_EQ(offsetof(PeakRecord, type), 0u);
    EXPECT_EQ(offsetof(PeakRecord, quality), 4u);
    EXPECT_EQ(offsetof(PeakRecord, w1), 8u);
    EXPECT_EQ(offsetof(PeakRecord, w2), 12u);
    EXPECT_EQ(offsetof(PeakRecord, w3), 16u);
    EXPECT_EQ(offsetof(PeakRecord, w4), 20u);
    EXPECT_EQ(offsetof(PeakRecord, intensity), 24u);
    EXPECT_EQ(offsetof(PeakRecord, volume), 32u);
    EXPECT_EQ(offsetof(PeakRecord, idistance), 40u);
    EXPECT_EQ(offsetof(PeakRecord, vdistance), 48u);
    EXPECT_EQ(offsetof(PeakRecord, name), 56u);
    EXPECT_EQ(offsetof(PeakRecord, reserved), 96u);
}

TEST(PeakConversions, UserPeaksCarryPositionsAndCleanNames) {
    std::vector<PeakRecord> records = {peak(10.5f, 100, "alpha"), peak(20.25f, 200, "beta\nrest"),
                                       peak(30.0f, 300, "")};
    records[0].w1 = 3.5f;
    // A name that fills the whole 40-byte field without a terminator.
    std::memset(records[2].name, 'x', sizeof records[2].name);
    std::vector<UserPeak> user(8);
    // Slot 0 is a header carrying the count and the peaks start at slot 1. Eight slots are
    // offered, so the 3 comes from the records, not from the room.
    ASSERT_EQ(peaks_to_user_peaks(records, user), 3);
    EXPECT_EQ(user[0].number, 3);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(user[k].number, k);
        EXPECT_EQ(user[k].attributes[0], 1);
        EXPECT_EQ(user[k].attributes[1], 0);
        EXPECT_EQ(user[k].value, 0.0f);  // intensities travel in the volume list
    }
    EXPECT_EQ(user[1].w1, 3.5f);
    EXPECT_EQ(user[1].w2, 10.5f);
    EXPECT_STREQ(user[1].name, "alpha");
    EXPECT_STREQ(user[2].name, "beta");
    EXPECT_EQ(std::string(user[3].name), std::string(40, 'x'));

    char text[40];
    // Copying ends at the first byte outside ASCII, here the 0xc3 that opens the accented letter,
    // so the plain text after it is dropped too.
    copy_clean_text(text, "caf\xc3\xa9 au lait", sizeof text);
    EXPECT_STREQ(text, "caf");
    // The size includes the terminator: 40 bytes take 39 of the 45 characters.
    copy_clean_text(text, std::string(45, 'n').c_str(), sizeof text);
    EXPECT_EQ(std::string(text), std::string(39, 'n'));
}

TEST(PeakConversions, VolumeListAndCapacities) {
    std::vector<PeakRecord> records = {peak(1, 10, "a"), peak(2, 20, "b")};
    std::vector<VolumeRecord> vl(3);
    ASSERT_EQ(peaks_to_vlist(records, vl), 2);
    EXPECT_EQ(vl[0].mark, 2);
    EXPECT_EQ(vl[0].count, 2);
    EXPECT_EQ(vl[0].intensity, 0.0f);
    EXPECT_EQ(vl[2].intensity, 20.0f);
    EXPECT_EQ(vl[2].volume, 40.0f);
    EXPECT_EQ(vl[2].fit1, 0.25f);
    EXPECT_EQ(vl[2].fit2, 0.5f);
    EXPECT_EQ(vl[2].mark, 0);

    // After its header slot the output could hold 16389 peaks, so 16383 is the conversions' own
    // limit; with the header that fills 16384 slots.
    std::vector<PeakRecord> many(16390, peak(5, 1, "p"));
    std::vector<UserPeak> user(16390);
    std::vector<VolumeRecord> vols(16390);
    EXPECT_EQ(peaks_to_user_peaks(many, user), 16383);
    EXPECT_EQ(peaks_to_vlist(many, vols), 16383);
    // Never more than the output holds.
    std::vector<UserPeak> small(3);
    EXPECT_EQ(peaks_to_user_peaks(many, small), 2);
}

TEST(WritePeakList, OneDimensionalFilesAndBits) {
    LoggedDir dir;
    const std::string data = dir.file("1r");
    SpectrumHeader h = header_1d(data);
    dir.dir.write("1r.pl", "5.0\n");
    std::vector<PeakRecord> one = {peak(500.0f, 123, "CH3")};
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind1dNmr, one.data(), 1), 0);
    // file_exists answers 0 for a file that is there, so nonzero means the write removed the old
    // 1r.pl.
    EXPECT_NE(file_exists(dir.file("1r.pl").c_str()), 0);
    EXPECT_EQ(read_file(dir.file("1r.inf")), "#   5.00000 CH3\n");
    EXPECT_EQ(read_file(dir.file("1r.vl")).size(), 40u);
    EXPECT_TRUE(h.status_bits & kFbStatusHl);
    EXPECT_TRUE(h.status_bits & kFbStatusVl);

    // The old list is put back to show that writing no peaks removes it as well, along with the
    // 1r.inf of the first write, and clears the Hl bit.
    dir.dir.write("1r.pl", "5.0\n");
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind1dNmr, nullptr, 0), 0);
    EXPECT_NE(file_exists(dir.file("1r.inf").c_str()), 0);
    EXPECT_NE(file_exists(dir.file("1r.pl").c_str()), 0);
    EXPECT_FALSE(h.status_bits & kFbStatusHl);
}

TEST(WritePeakList, CompressedNameReadOnlyAndOtherKinds) {
    LoggedDir dir;
    SpectrumHeader h = header_1d(dir.file("1r.cpr"));
    std::vector<PeakRecord> one = {peak(100.0f, 1, "x")};
    // The write drops the .cpr ending from the caller's own header, and the list files are named
    // after the shortened path.
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind1dNmr, one.data(), 1), 0);
    EXPECT_STREQ(h.path, dir.file("1r").c_str());
    EXPECT_EQ(file_exists(dir.file("1r.inf").c_str()), 0);

    SpectrumHeader ro = header_1d(dir.file("ro/1r"));
    ro.status_bits |= kFbStatusUnwritable;
    dir.dir.write("old.inf", "keep");
    SpectrumHeader ro2 = header_1d(dir.file("old"));
    ro2.status_bits |= kFbStatusUnwritable;
    // An empty list otherwise deletes the .inf, as the test above shows; the unwritable bit keeps
    // it, and the result is still 0.
    EXPECT_EQ(write_peak_list_file(&ro2, kPeakKind1dNmr, nullptr, 0), 0);
    EXPECT_EQ(read_file(dir.file("old.inf")), "keep");

    SpectrumHeader h2 = header_1d(dir.file("2rr"));
    EXPECT_EQ(write_peak_list_file(&h2, 0x100, one.data(), 1), 0);  // histograms have no list
}

// What each writer was handed.
struct WriterCall {
    const char* writer = "";
    SpectrumHeader* header = nullptr;
    // Stays 0 for the 1D writer, whose signature has no kind.
    int kind = 0;
    const PeakRecord* records = nullptr;
    int count = 0;
};
std::vector<WriterCall> g_writer_calls;
int record_1d(SpectrumHeader* h, const PeakRecord* r, int n) {
    g_writer_calls.push_back({"1d", h, 0, r, n});
    return 0;
}
// Returns 6 where record_1d returns 0, so the test can see that the writer's result is passed
// through.
int record_nd(SpectrumHeader* h, int kind, const PeakRecord* r, int n) {
    g_writer_calls.push_back({"nd", h, kind, r, n});
    return 6;
}

TEST(WritePeakList, KindChoosesTheWriter) {
    SpectrumHeader h;
    std::vector<PeakRecord> two = {peak(1.0f, 1, "a"), peak(2.0f, 2, "b")};
    // The 0x80 bit does not change the choice, yet the nd writer receives it unchanged. The 1D and
    // 2D kinds combined select no writer, and the result is then 0.
    struct Case {
        int kind;
        const char* writer;  // "" none
        int result;
    } cases[] = {
        {kPeakKind1dNmr, "1d", 0},        {kPeakKindMs1d, "1d", 0},   {kPeakKind1dNmr | 0x80, "1d", 0},
        {kPeakKind2dNmr, "nd", 6},        {kPeakKind2dUv, "nd", 6},   {kPeakKind3d, "nd", 6},
        {kPeakKind4d | 0x80, "nd", 6},    {0x100, "", 0},             {0x20, "", 0},
        {kPeakKind1dNmr | kPeakKind2dNmr, "", 0},
    };
    const PeakListWriters writers{record_1d, record_nd};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        g_writer_calls.clear();
        EXPECT_EQ(write_peak_list_file_with(&h, c.kind, two.data(), 2, writers), c.result);
        if (*c.writer == '\0') {
            EXPECT_TRUE(g_writer_calls.empty());
            continue;
        }
        ASSERT_EQ(g_writer_calls.size(), 1u);
        const WriterCall& w = g_writer_calls[0];
        EXPECT_STREQ(w.writer, c.writer);
        EXPECT_EQ(w.header, &h);
        EXPECT_EQ(w.records, two.data());
        EXPECT_EQ(w.count, 2);
        if (std::strcmp(c.writer, "nd") == 0) EXPECT_EQ(w.kind, c.kind);
    }
    g_writer_calls.clear();
    EXPECT_EQ(write_peak_list_file_with(nullptr, kPeakKind2dNmr, two.data(), 2, writers), 0);
    EXPECT_TRUE(g_writer_calls.empty());
}

TEST(WritePeakList, MsSpectrumUsesRisingMassesAndMsNaming) {
    LoggedDir dir;
    SpectrumHeader h;
    fb_init_1d(&h, dir.file("1rm").c_str(), kDataMsNew, 95000, 50.0f, 1000.0f);
    // Point 14508.765 of a 50..1000 axis at 100 points per unit is m/z 195.08765.
    std::vector<PeakRecord> one = {peak(14508.765f, 2147483647.0, "195.08765")};
    ASSERT_EQ(write_peak_list_file(&h, kPeakKindMs1d, one.data(), 1), 0);
    const std::string inf = read_file(dir.file("1rm.inf"));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // that substr(2) skips below.
    ASSERT_EQ(inf.rfind("# ", 0), 0u);
    EXPECT_NEAR(std::stod(inf.substr(2)), 195.08765, 1e-3);
    EXPECT_NE(inf.find(" 195.08765\n"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("1rm.Arr.vl")).size(), 40u);
}

TEST(PeaksRegister, FillsTheSlot) {
    LoggedDir dir;
    // Empties the service table first, so the write below depends on what peaks_register fills in.
    // The previous table is put back at the end, or later tests in this process would run with the
    // changed one.
    const DataServices old = data_services_register(DataServices{});
    peaks_register();
    SpectrumHeader h = header_1d(dir.file("1r"));
    std::vector<PeakRecord> one = {peak(10.0f, 1, "x")};
    EXPECT_EQ(data_write_peak_list_file(&h, kPeakKind1dNmr, one.data(), 1), 0);
    EXPECT_EQ(file_exists(dir.file("1r.inf").c_str()), 0);
    data_services_register(old);
}

}  // namespace
