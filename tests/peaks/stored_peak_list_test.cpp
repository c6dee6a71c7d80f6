/*
 * Writes generated peak lists to a scratch directory, reads them back, and compares both the
 * returned records and the raw bytes on disk. The peaks are computed from their index, so a wrong,
 * missing or misplaced record shows up at once. In a round trip the write and the read share one
 * header: its path leads to the files, and its status bits are updated by the writer. User
 * messages are checked in the directory's log, while counts and differences go to the report
 * stream, which has to be captured before the call. The last tests work on viewer objects, where a
 * changed flag and a question box decide whether a list reaches the disk.
 */
#include "peaks/stored_peak_list.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_report.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// The index counts 4-byte words, not bytes, and is not checked against the size, so the caller
// must know the file is long enough. Copying with memcpy avoids an unaligned read and takes the
// word in the host's byte order.
std::int32_t spl_word(const std::string& bytes, std::size_t i) {
    std::int32_t w = 0;
    std::memcpy(&w, bytes.data() + 4 * i, 4);
    return w;
}

SpectrumHeader spl_header_1d(const std::string& path) {
    SpectrumHeader h;
    fb_init_1d(&h, path.c_str(), kDataNmr, 16384, 0.0f, 10.0f);
    return h;
}

// dim is a code rather than a number of axes: the tests pass 2 for 2D, 4 for 3D and 8 for 4D.
// Fields not set here stay zero, so the status bits start clear. The path goes through "%s"
// because one test uses a directory name with a percent sign in it.
SpectrumHeader spl_header(const std::string& path, int dim) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = dim;
    return h;
}

// Peaks with distinct positions, values and names.
std::vector<PeakRecord> spl_peaks(int n, bool three_d = false) {
    std::vector<PeakRecord> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        PeakRecord& p = v[static_cast<std::size_t>(k)];
        // 7919 shares no factor with 60000, so w1 does not repeat for k below 60000 and the peaks
        // come unsorted. For k = 1 it is 1 + 7919 * 0.25 = 1980.75. The other axes do repeat, w2
        // after 1000 peaks and w3 after 50, so w1 is what keeps positions distinct.
        p.w1 = 1.0f + static_cast<float>((k * 7919) % 60000) * 0.25f;
        p.w2 = 2.0f + static_cast<float>(k % 1000) + 0.3f;
        if (three_d) p.w3 = 3.0f + static_cast<float>(k % 50);
        p.intensity = 1000.0 + k;
        p.volume = 0.5 * k;
        // Both distances are exact binary fractions, so they survive storage as float and can be
        // compared for equality.
        p.idistance = 0.125;
        p.vdistance = 0.75;
        std::snprintf(p.name, sizeof p.name, "P%d", k);
    }
    return v;
}

// Captures the peak report stream while alive.
struct SplReport {
    // file must stay declared before old: members are initialised in declaration order, and old's
    // initialiser installs file as the report stream.
    std::FILE* file = std::tmpfile();
    std::FILE* old = peak_report_stream_set(file);
    ~SplReport() {
        // The former stream goes back before the file is closed, so the reports never point at a
        // closed file.
        peak_report_stream_set(old);
        std::fclose(file);
    }
    std::string text() {
        // The flush pushes buffered reports into the file before it is read from the start.
        std::fflush(file);
        std::rewind(file);
        std::string out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
        return out;
    }
};

TEST(StoredPeakList1d, ReadsBackFromInfAndVolumes) {
    LoggedDir t;
    std::filesystem::create_directories(t.file("demo/1/pdata/1"));
    SpectrumHeader h = spl_header_1d(t.file("demo/1/pdata/1/1r"));
    std::vector<PeakRecord> peaks = spl_peaks(5000);
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind1dNmr, peaks.data(), 5000), 0);
    std::vector<PeakRecord> back;
    ASSERT_EQ(read_stored_peak_list(&h, &back), 0);
    ASSERT_EQ(back.size(), 5000u);  // all of them, not the first 4,093
    for (std::size_t k : {std::size_t{0}, std::size_t{1234}, std::size_t{4999}}) {
        SCOPED_TRACE(k);
        // The position is compared with a tolerance, while intensity and volume must equal the
        // float nearest to the original double.
        EXPECT_NEAR(back[k].w2, peaks[k].w2, 0.01);
        EXPECT_STREQ(back[k].name, peaks[k].name);
        EXPECT_EQ(back[k].intensity, static_cast<float>(peaks[k].intensity));
        EXPECT_EQ(back[k].volume, static_cast<float>(peaks[k].volume));
        EXPECT_EQ(back[k].idistance, 0.125);
        EXPECT_EQ(back[k].vdistance, 0.75);
    }

    // A volume list of another count: positions and names only, no message.
    std::vector<PeakRecord> three(peaks.begin(), peaks.begin() + 3);
    std::vector<VolumeRecord> vl(3);
    // A volume list takes one record more than it has peaks: two peaks fill the three records, and
    // at 20 bytes a record the write returns 60. That count of two no longer matches the 5000
    // peaks in "inf", so the read leaves the values at zero.
    peaks_to_vlist(std::span<const PeakRecord>(three.data(), 2), vl);
    ASSERT_EQ(write_vlist(&h, vl), 60);
    const std::string log_before = t.log();
    ASSERT_EQ(read_stored_peak_list(&h, &back), 0);
    EXPECT_EQ(back.size(), 5000u);
    EXPECT_EQ(back[1].intensity, 0.0);
    EXPECT_EQ(back[1].volume, 0.0);
    EXPECT_STREQ(back[1].name, "P1");
    EXPECT_EQ(t.log(), log_before);

    // Without "inf" the older shift list gives positions only; without both: -1.
    std::filesystem::remove(t.file("demo/1/pdata/1/1r.inf"));
    // The line starting with "!" yields no peak, so the two numbers give a list of two.
    t.dir.write("demo/1/pdata/1/1r.pl", "! shifts\n7.5\n2.0\n");
    ASSERT_EQ(read_stored_peak_list(&h, &back), 0);
    ASSERT_EQ(back.size(), 2u);
    const double step = h.step[1];
    // The shift is subtracted from width plus low edge and divided by the step, so with a positive
    // step a larger shift gives a smaller position.
    EXPECT_NEAR(back[0].w2, (h.width[1] + h.low_edge[1] - 7.5) / step, 0.01);
    EXPECT_STREQ(back[0].name, "");
    std::filesystem::remove(t.file("demo/1/pdata/1/1r.pl"));
    EXPECT_EQ(read_stored_peak_list(&h, &back), -1);
    // A failed read also clears the caller's vector, which still held the two peaks of the
    // previous read.
    EXPECT_TRUE(back.empty());
}

// A 1D list one peak longer than the files hold: the user is told, the
// count kept is reported, and that many come back.
TEST(StoredPeakList1d, ATooLargeListIsCutWithAMessage) {
    LoggedDir t;
    std::filesystem::create_directories(t.file("big"));
    SpectrumHeader h = spl_header_1d(t.file("big/1r"));
    std::vector<PeakRecord> peaks = spl_peaks(16384);
    SplReport report;
    // Cutting the list still counts as success: the result is 0, and only the log and the report
    // tell that a peak was dropped.
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind1dNmr, peaks.data(), 16384), 0);
    EXPECT_NE(t.log().find("Peak list too large, will be truncated!"), std::string::npos) << t.log();
    EXPECT_EQ(report.text(), "16383 of 16384 peaks stored\n");
    std::vector<PeakRecord> back;
    ASSERT_EQ(read_stored_peak_list(&h, &back), 0);
    ASSERT_EQ(back.size(), 16383u);
    // Index 16382 is the last of the 16383 kept, so the cut takes the peak at the end and not one
    // at the front.
    EXPECT_STREQ(back[16382].name, "P16382");
    // A list that fits: no message.
    const std::string before = t.log();
    // 16383 is the exact limit, one less than the list that was cut above.
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind1dNmr, peaks.data(), 16383), 0);
    EXPECT_EQ(t.log(), before);
}

// A write that fails must leave the existing "pl" file alone and must not set the status bit for a
// list that was never stored. The second header points into a directory that does not exist, so
// there neither the list nor its volumes can be created.
TEST(StoredPeakList1d, FailedWriteKeepsTheOlderShiftList) {
    LoggedDir t;
    std::filesystem::create_directories(t.file("d"));
    SpectrumHeader h = spl_header_1d(t.file("d/1r"));
    t.dir.write("d/1r.pl", "5.0\n");
    std::filesystem::create_directories(t.file("d/1r.inf"));  // "inf" cannot be written
    std::vector<PeakRecord> one = spl_peaks(1);
    EXPECT_EQ(write_peak_list_file(&h, kPeakKind1dNmr, one.data(), 1), -1);
    EXPECT_EQ(read_file(t.file("d/1r.pl")), "5.0\n");
    EXPECT_FALSE(h.status_bits & kFbStatusHl);

    SpectrumHeader gone = spl_header_1d(t.file("missing/1r"));
    EXPECT_EQ(write_peak_list_file(&gone, kPeakKind1dNmr, one.data(), 1), -1);
    EXPECT_FALSE(gone.status_bits & (kFbStatusHl | kFbStatusVl));
}

TEST(StoredPeakList2d, LargeListFilesAndReadBack) {
    LoggedDir t;
    SpectrumHeader h = spl_header(t.file("2rr"), 2);
    std::vector<PeakRecord> peaks = spl_peaks(20000);
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind2dNmr, peaks.data(), 20000), 0);
    EXPECT_NE(t.log().find("Peak list too large, will be truncated!"), std::string::npos);
    const std::uint32_t bits = kFbStatusP1l | kFbStatusC1l | kFbStatusHl | kFbStatusVl;
    EXPECT_EQ(h.status_bits & bits, bits);

    const std::string p1l = read_file(t.file("Arr.p1l"));
    ASSERT_EQ(p1l.size(), 196608u);
    // Word 0 holds the number of rows, here 16380 stored peaks plus one boundary row at either
    // end, 16382 in all.
    const int n = spl_word(p1l, 0);
    ASSERT_EQ(n, 16382);
    // The file is stored column by column: after the count come n words of w1, n of w2 and n of
    // intensity. Row 0 of column 1 is therefore word 1 + 16382 = 16383.
    auto col = [&](int c, int i) { return spl_word(p1l, 1 + static_cast<std::size_t>(c) * n + i); };
    // The boundary rows lie at -65536 and 65536, outside the positions of the peaks, and have
    // intensity 0.
    EXPECT_EQ(col(0, 0), -65536);
    EXPECT_EQ(col(1, 0), -65536);
    EXPECT_EQ(col(2, 0), 0);
    EXPECT_EQ(col(0, n - 1), 65536);
    EXPECT_EQ(col(1, n - 1), 65536);
    EXPECT_EQ(col(2, n - 1), 0);
    std::vector<std::int64_t> expected, found;
    for (int k = 0; k < 16380; ++k) {
        const PeakRecord& p = peaks[static_cast<std::size_t>(k)];
        // Packs a peak into one sortable key: rounded w1 from bit 32 up, rounded w2 from bit 16,
        // and the low 16 bits of the intensity. Peak 1 at (1980.75, 3.3) with intensity 1001 gives
        // 1981, 3 and 1001. w2 stays below 1002 here, so the fields do not overlap.
        expected.push_back(static_cast<std::int64_t>(std::trunc(p.w1 + 0.5)) << 32 |
                           static_cast<std::int64_t>(std::trunc(p.w2 + 0.5)) << 16 | (static_cast<int>(p.intensity) & 0xffff));
    }
    for (int i = 1; i <= 16380; ++i) {
        // Rows must rise in w1, starting from the lower boundary row. Equal rounded values are
        // allowed.
        ASSERT_LE(col(0, i - 1), col(0, i));
        found.push_back(static_cast<std::int64_t>(col(0, i)) << 32 | static_cast<std::int64_t>(col(1, i)) << 16 |
                        (col(2, i) & 0xffff));
    }
    // The file is ordered by w1 and the peaks by index, so both key lists are sorted before
    // comparing. This checks the content without fixing the order of rows that tie in w1.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);

    // These second lists hold no peaks, just the two boundary rows. The count and two rows of
    // three words need 28 bytes, yet the file is 1024 bytes long.
    for (const char* ext : {"Arr.p2l", "Arr.c2l"}) {
        const std::string b = read_file(t.file(ext));
        EXPECT_EQ(b.size(), 1024u) << ext;
        EXPECT_EQ(spl_word(b, 0), 2) << ext;
    }
    const std::string c1l = read_file(t.file("Arr.c1l"));
    // Here a peak takes two rows, a header and the peak itself: 2 * 16380 + 2 boundary rows =
    // 32762. Row 0 is the boundary, so the first header is row 1 and its peak row 2.
    const int cn = spl_word(c1l, 0);
    ASSERT_EQ(cn, 32762);
    EXPECT_EQ(spl_word(c1l, 1 + 1), -1);                  // first header: (-1, 1, I)
    EXPECT_EQ(spl_word(c1l, 1 + cn + 1), 1);
    EXPECT_EQ(spl_word(c1l, 1 + 2 * cn + 1), col(2, 1));
    EXPECT_EQ(spl_word(c1l, 1 + 2), col(0, 1));           // then its peak
    EXPECT_EQ(read_file(t.file("Arr.vl")).size(), 16381u * 20u);

    std::vector<PeakRecord> back;
    ASSERT_EQ(read_stored_peak_list(&h, &back), 0);
    // The records come back in their original order and with fractional positions, unlike the
    // sorted and rounded rows of "p1l".
    ASSERT_EQ(back.size(), 16380u);
    for (std::size_t k : {std::size_t{0}, std::size_t{16379}}) {
        EXPECT_NEAR(back[k].w1, peaks[k].w1, 1e-4);
        EXPECT_NEAR(back[k].w2, peaks[k].w2, 1e-4);
        EXPECT_STREQ(back[k].name, peaks[k].name);
        EXPECT_EQ(back[k].intensity, peaks[k].intensity);
        EXPECT_EQ(back[k].volume, static_cast<float>(peaks[k].volume));
    }
}

TEST(StoredPeakList2d, EmptyListFailuresAndReadOnly) {
    LoggedDir t;
    SpectrumHeader h = spl_header(t.file("2rr"), 2);
    std::vector<PeakRecord> peaks = spl_peaks(4);
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind2dNmr, peaks.data(), 4), 0);
    // The order matters further down, where before[4] is taken as the "hl" file and before[5] as
    // the "vl" file.
    const char* six[] = {"Arr.p1l", "Arr.p2l", "Arr.c1l", "Arr.c2l", "Arr.hl", "Arr.vl"};

    // Read-only: every file keeps its bytes.
    std::vector<std::string> before;
    for (const char* f : six) before.push_back(read_file(t.file(f)));
    // The copy shares the path with h, so a write through it would hit the same files. The calls
    // return 0 even though nothing is written, and the empty list, which otherwise removes the
    // files, leaves them alone too.
    SpectrumHeader ro = h;
    ro.status_bits |= kFbStatusUnwritable;
    std::vector<PeakRecord> other = spl_peaks(9);
    EXPECT_EQ(write_peak_list_file(&ro, kPeakKind2dNmr, other.data(), 9), 0);
    EXPECT_EQ(write_peak_list_file(&ro, kPeakKind2dNmr, nullptr, 0), 0);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(read_file(t.file(six[i])), before[i]) << six[i];

    // A directory where "c2l" goes: -4, the p-lists written, hl and vl old.
    std::filesystem::remove(t.file("Arr.c2l"));
    // The nested "x" keeps the directory from being empty, so it can be neither opened for writing
    // nor removed by a plain delete.
    std::filesystem::create_directories(t.file("Arr.c2l/x"));
    SpectrumHeader f = h;
    // Cleared first, so that finding the bit set afterwards proves that this call set it.
    f.status_bits &= ~kFbStatusP1l;
    EXPECT_EQ(write_2d_peak_lists(&f, other.data(), 9), -4);
    EXPECT_TRUE(f.status_bits & kFbStatusP1l);
    // Nine peaks and the two boundary rows make 11.
    EXPECT_EQ(spl_word(read_file(t.file("Arr.p1l")), 0), 11);
    EXPECT_EQ(spl_word(read_file(t.file("Arr.p2l")), 0), 2);
    EXPECT_EQ(read_file(t.file("Arr.hl")), before[4]);
    EXPECT_EQ(read_file(t.file("Arr.vl")), before[5]);
    // The outer function reports the same failure as -1 and does not pass on the -4.
    EXPECT_EQ(write_peak_list_file(&f, kPeakKind2dNmr, other.data(), 9), -1);
    // The directory has to go before the next step, which expects nothing to be left under this
    // name.
    std::filesystem::remove_all(t.file("Arr.c2l"));

    ASSERT_EQ(write_peak_list_file(&h, kPeakKind2dNmr, nullptr, 0), 0);
    // file_exists returns 0 for a file that is there, so a nonzero result here means the file has
    // been removed.
    for (const char* name : six) EXPECT_NE(file_exists(t.file(name).c_str()), 0) << name;
    EXPECT_EQ(h.status_bits & (kFbStatusP1l | kFbStatusC1l | kFbStatusHl | kFbStatusVl), 0u);
    std::vector<PeakRecord> back = spl_peaks(1);
    EXPECT_EQ(read_stored_peak_list(&h, &back), -1);  // no "hl"
    EXPECT_TRUE(back.empty());
}

TEST(StoredPeakList3d, LargeListPlAndHlistAgree) {
    LoggedDir t;
    SpectrumHeader h = spl_header(t.file("3rrr"), 4);
    std::vector<PeakRecord> peaks = spl_peaks(16384, true);
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind3d, peaks.data(), 16384), 0);
    EXPECT_NE(t.log().find("Peak list too large, will be truncated!"), std::string::npos);
    const std::string pl = read_file(t.file("3rrr.pl"));
    // In the 3D file word 0 is the number of peaks plus one, 16383 + 1, while the columns are
    // 16383 words long. The column step is thus n1 and not the stored count, unlike in the 2D
    // lists.
    ASSERT_EQ(spl_word(pl, 0), 16384);
    const std::size_t n1 = 16383;
    EXPECT_EQ(spl_word(pl, 1), static_cast<int>(std::trunc(peaks[0].w1 + 0.5)));
    EXPECT_EQ(spl_word(pl, 1 + n1 + 5), static_cast<int>(std::trunc(peaks[5].w2 + 0.5)));
    EXPECT_EQ(spl_word(pl, 1 + 2 * n1 + 7), static_cast<int>(std::trunc(peaks[7].w3 + 0.5)));
    // The fourth column holds the intensity: peak 9 has 1000 + 9.
    EXPECT_EQ(spl_word(pl, 1 + 3 * n1 + 9), 1009);
    std::vector<HypothesisEntry> hl(kHlistCapacity);
    ASSERT_EQ(read_hlist_records(&h, hl), 0);
    EXPECT_EQ(hl[0].number, 16383);

    // Capturing starts after the write, so the text holds only what the read prints. It must stay
    // empty, since "pl" and "hl" come from the same list.
    SplReport report;
    std::vector<PeakRecord> back;
    ASSERT_EQ(read_stored_peak_list(&h, &back), 0);
    ASSERT_EQ(back.size(), 16383u);
    EXPECT_EQ(back[9].intensity, 1009.0);
    EXPECT_EQ(back[16382].intensity, 1000.0 + 16382);
    EXPECT_STREQ(back[16382].name, "P16382");
    EXPECT_EQ(report.text(), "");
}

TEST(StoredPeakList3d, InconsistentVolumesAndPlChecks) {
    LoggedDir t;
    // The percent sign checks that the path appears unchanged in the message and is not taken as a
    // format.
    const std::string path = t.file("3%d/3rrr");
    std::filesystem::create_directories(t.file("3%d"));
    SpectrumHeader h = spl_header(path, 4);
    std::vector<PeakRecord> peaks = spl_peaks(11, true);
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind3d, peaks.data(), 11), 0);
    std::vector<VolumeRecord> ten(11);
    // Ten peaks fill the eleven records, one of them extra, so the volumes disagree with the
    // eleven stored peaks. The read still succeeds with all the peaks and only logs a warning.
    peaks_to_vlist(std::span<const PeakRecord>(peaks.data(), 10), ten);
    ASSERT_GT(write_vlist(&h, ten), 0);
    std::vector<PeakRecord> back;
    ASSERT_EQ(read_stored_peak_list(&h, &back), 0);
    EXPECT_EQ(back.size(), 11u);
    EXPECT_NE(t.log().find("Attention:\nList of peaks and peak volumes inconsistent\n" + path), std::string::npos);

    // pl of another count and a moved peak.
    std::vector<PeakRecord> moved(peaks.begin(), peaks.begin() + 10);
    moved[3].w1 += 2.0f;
    SplReport report;
    // Differences are reported but do not make the check fail. The message shows the raw count
    // word, so eleven stored peaks appear as pl=12 beside hl=10.
    ASSERT_EQ(check_3d_plist(&h, moved.data(), 10), 0);
    EXPECT_NE(t.log().find("3D pl and hlist differ in number or peaks\npl=12, hl=10"), std::string::npos);
    char line[160];
    // The line sets the rounded position from the file against the peak in memory. For peak 3 the
    // file has (5940 5 6), while w1 in memory has moved from 5940.25 to 5942.25.
    std::snprintf(line, sizeof line, "pl and peaklist differ at 3, (%d %d %d) --> (%f %f %f)\n",
                  static_cast<int>(std::trunc(peaks[3].w1 + 0.5)), static_cast<int>(std::trunc(peaks[3].w2 + 0.5)),
                  static_cast<int>(std::trunc(peaks[3].w3 + 0.5)), static_cast<double>(moved[3].w1),
                  static_cast<double>(moved[3].w2), static_cast<double>(moved[3].w3));
    EXPECT_EQ(report.text(), line);
    EXPECT_EQ(moved[3].intensity, 1003.0);  // from column 3 either way

    // More peaks than the pl file holds: the extra one keeps its value.
    std::vector<PeakRecord> more = spl_peaks(12, true);
    // Index 11 has no row in the eleven-peak file. Starting from 0 shows that no value is made up
    // for it.
    more[11].intensity = 0.0;
    ASSERT_EQ(check_3d_plist(&h, more.data(), 12), 0);
    EXPECT_EQ(more[11].intensity, 0.0);
}

TEST(StoredPeakList3d, ReadOnlyFourDAndIgnoredKinds) {
    LoggedDir t;
    SpectrumHeader h = spl_header(t.file("3rrr"), 4);
    std::vector<PeakRecord> peaks = spl_peaks(3, true);
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind3d, peaks.data(), 3), 0);
    h.status_bits |= kFbStatusUnwritable;
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind3d, nullptr, 0), 0);
    EXPECT_NE(file_exists(t.file("3rrr.hl").c_str()), 0);  // removed even read-only
    EXPECT_FALSE(h.status_bits & kFbStatusHl);
    // The "pl" file stays although "hl" is gone. In 2D a read-only header keeps both lists.
    EXPECT_EQ(file_exists(t.file("3rrr.pl").c_str()), 0);

    SpectrumHeader four = spl_header(t.file("4rrrr"), 8);
    ASSERT_EQ(write_peak_list_file(&four, kPeakKind4d, peaks.data(), 3), 0);
    // Three peaks and the extra record at 20 bytes make 80. For 4D only the volumes are written,
    // with neither "hl" nor "pl".
    EXPECT_EQ(read_file(t.file("4rrrr.vl")).size(), 80u);
    EXPECT_NE(file_exists(t.file("4rrrr.hl").c_str()), 0);
    EXPECT_NE(file_exists(t.file("4rrrr.pl").c_str()), 0);

    SpectrumHeader uv = spl_header_1d(t.file("uv"));
    // A kind the writer does not handle returns 0 and creates no file, so success alone does not
    // mean that a list was stored.
    ASSERT_EQ(write_peak_list_file(&uv, 0x20, peaks.data(), 3), 0);
    EXPECT_NE(file_exists(t.file("uv.inf").c_str()), 0);
    EXPECT_NE(file_exists(t.file("uv.vl").c_str()), 0);
}

// A 1D object whose data set 0 has the given path.
struct SplObject {
    std::unique_ptr<ViewerObject> object = new_object(kKind1D);
    explicit SplObject(const std::string& path) {
        SpectrumHeader* h = object_data_header(object.get(), 0);
        *h = spl_header_1d(path);
    }
    ~SplObject() { free_object(&object); }
};

TEST(StorePeakList, OnlyChangedListsAndSpectraBaseRefusal) {
    LoggedDir t;
    SplObject o(t.file("1r"));
    set_peak_list(o.object.get(), 0, spl_peaks(2));
    // Setting a list does not mark it as changed, so there is nothing to store yet and the call
    // returns 0 without a file.
    EXPECT_EQ(store_peak_list(o.object.get(), 0), 0);
    EXPECT_NE(file_exists(t.file("1r.inf").c_str()), 0);

    o.object->data_sets[0].peaks_changed = 1;
    object_data_header(o.object.get(), 0)->status_bits |= 0x1000;  // spectra-base spectrum: No
    // Refusal also returns 0. The caller cannot tell it from a finished write by the result.
    EXPECT_EQ(store_peak_list(o.object.get(), 0), 0);
    EXPECT_NE(file_exists(t.file("1r.inf").c_str()), 0);

    object_data_header(o.object.get(), 0)->status_bits &= ~0x1000u;
    EXPECT_EQ(store_peak_list(o.object.get(), 0), 0);
    EXPECT_EQ(file_exists(t.file("1r.inf").c_str()), 0);
    // Storing leaves the changed flag set, so clearing it is up to the caller.
    EXPECT_EQ(o.object->data_sets[0].peaks_changed, 1);
}

class StorePeakListGui : public vexa_test::GuiTest {};

TEST_F(StorePeakListGui, SpectraBaseListIsWrittenAfterYes) {
    vexa_test::TempDir dir;
    SplObject o(dir.file("1r"));
    set_peak_list(o.object.get(), 0, spl_peaks(2));
    o.object->data_sets[0].peaks_changed = 1;
    object_data_header(o.object.get(), 0)->status_bits |= 0x1000;
    // The answer has to be queued before the call that opens the box.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    EXPECT_EQ(store_peak_list(o.object.get(), 0), 0);
    EXPECT_EQ(file_exists(dir.file("1r.inf").c_str()), 0);
    EXPECT_EQ(o.object->data_sets[0].peaks_changed, 1);
    // Exactly one question is asked, and its text starts with the path of the spectrum.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, dir.file("1r") +
                                   "\n\nPeak list changed and would now be updated to disk !\nReally change peak list "
                                   "in spectra base ?");
}

TEST(ReloadPeakList, EmptiesFirstKeepsUndoAndReturnsTheReadResult) {
    LoggedDir t;
    SplObject o(t.file("1r"));
    set_undo_peak_list(o.object.get(), 0, spl_peaks(4));
    set_peak_list(o.object.get(), 0, spl_peaks(3));
    // The three current peaks are dropped before the read is tried, so they are gone even though
    // it fails. The undo list of four is not touched.
    EXPECT_EQ(reload_peak_list(o.object.get(), 0), -1);  // no "inf", no "pl"
    EXPECT_EQ(peak_count(o.object.get(), 0), 0);
    EXPECT_EQ(undo_peak_count(o.object.get(), 0), 4);

    std::vector<PeakRecord> two = spl_peaks(2);
    ASSERT_EQ(write_peak_list_file(object_data_header(o.object.get(), 0), kPeakKind1dNmr, two.data(), 2), 0);
    EXPECT_EQ(reload_peak_list(o.object.get(), 0), 0);
    ASSERT_EQ(peak_count(o.object.get(), 0), 2);
    EXPECT_STREQ(peak_list(o.object.get(), 0)[1].name, "P1");

    // A 3D object reads through its cube's header.
    std::unique_ptr<ViewerObject> cube = new_object(kKind3D);
    DataSet3D* d = object_cube(cube.get(), 0);
    ASSERT_NE(d, nullptr);
    // The header is set on the cube, not through object_data_header. The write and the reload must
    // use this same header to meet at the same files.
    d->cube_header = spl_header(t.file("3rrr"), 4);
    std::vector<PeakRecord> p3 = spl_peaks(5, true);
    ASSERT_EQ(write_peak_list_file(&d->cube_header, kPeakKind3d, p3.data(), 5), 0);
    EXPECT_EQ(reload_peak_list(cube.get(), 0), 0);
    EXPECT_EQ(peak_count(cube.get(), 0), 5);
    free_object(&cube);
}

}  // namespace
