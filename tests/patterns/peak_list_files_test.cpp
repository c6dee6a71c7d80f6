/*
 * Checks the list files kept beside a spectrum, from the bytes on disk to the values read back:
 * hypothesis lists, peak columns, volume records, clustered peaks and user peak texts. The tests
 * build a header naming a data file in a temporary folder, write lists through the library or as
 * raw bytes, and compare layout, contents and return codes. The header's status bits are shared
 * state: write_hlist and write_pl_file set theirs, while read_vlist needs its bit and clears it on
 * failure. Entry 0 of the hypothesis, volume and user peak arrays is a head with the count, so
 * their data starts at entry 1.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// The list functions derive their file names from h.path, so the path must lie in the test's
// folder. The default code 4 serves the 3D lists; the 2D tests pass 2.
SpectrumHeader plf_header(const std::string& data_file, int dim = 4) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", data_file.c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = dim;
    return h;
}

// Copies the word out with memcpy because the string's bytes need not be aligned for an int32.
// There is no bounds check, so callers assert the file size first.
std::int32_t plf_word(const std::string& bytes, std::size_t i) {
    std::int32_t w = 0;
    std::memcpy(&w, bytes.data() + 4 * i, 4);
    return w;
}

// The three positions differ by one, so swapped axes show up in a comparison, and 2.5 is exact in
// binary and prints as 2.500000.
HypothesisEntry plf_entry(int number, float w, const std::string& name) {
    HypothesisEntry e{};
    e.number = number;
    e.value = 2.5f;
    e.w1 = w;
    e.w2 = w + 1;
    e.w3 = w + 2;
    std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
    return e;
}

TEST(HypothesisList3d, WritesTheTaggedFileAndReadsItBack) {
    LoggedDir t;
    SpectrumHeader h = plf_header(t.file("3rrr"));
    const std::string long_name(47, 'n');
    std::vector<HypothesisEntry> list(8);
    // The count is 3, although the array has room for seven entries after the head; only entries 1
    // to 3 are written.
    list[0].number = 3;
    // The numbers 7, 9 and -1 are deliberately out of sequence: the file and the list read back
    // carry the positions 1, 2 and 3 instead.
    list[1] = plf_entry(7, 10.5f, "a");
    list[2] = plf_entry(9, 20.25f, long_name);
    list[3] = plf_entry(-1, 30.0f, "c");
    ASSERT_EQ(write_hlist(&h, list), 0);
    EXPECT_TRUE(h.status_bits & kFbStatusHl);
    const std::string file = read_file(t.file("3rrr.hl"));
    // The lengths are given explicitly because each part ends in a NUL that belongs to the file: 9
    // characters, line feed and NUL make 11, and 14 zeros, line feed and NUL make 16, 27 bytes in
    // all.
    const std::string header27 = std::string("$##010306\n\0", 11) + std::string("00000000000000\n\0", 16);
    ASSERT_EQ(file.substr(0, 27), header27);
    const std::string head_line = "3 0.000000 0.000000 0.000000 0.000000\n";
    ASSERT_EQ(file.substr(27, head_line.size()), head_line);
    EXPECT_EQ(file.substr(27 + head_line.size(), 7), std::string("$##336\0", 7));
    // The head's text line is followed by 49 bytes that begin with the marker; the line of entry 1
    // starts right after them.
    const std::size_t first = 27 + head_line.size() + 49;
    EXPECT_EQ(file.substr(first, 41), "1 2.500000 10.500000 11.500000 12.500000\n");
    EXPECT_NE(file.find("\n3 2.500000 30.000000"), std::string::npos);

    std::vector<HypothesisEntry> back(16);
    ASSERT_EQ(read_hlist_records(&h, back), 0);
    ASSERT_EQ(back[0].number, 3);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(back[k].number, k);
    EXPECT_EQ(back[2].w1, 20.25f);
    EXPECT_EQ(back[2].w3, 22.25f);
    EXPECT_EQ(std::string(back[2].name), long_name);
    EXPECT_STREQ(back[1].name, "a");

    // A capacity below the count and a file cut inside a record are refused.
    std::vector<HypothesisEntry> small(3);
    // Three peaks need four entries with the head, so an array of three is one short.
    EXPECT_EQ(read_hlist_records(&h, small), -1);
    { std::filesystem::resize_file(t.file("3rrr.hl"), file.size() - 10); }
    EXPECT_EQ(read_hlist_records(&h, back), -1);
    // The failed read also resets the count, so a caller that ignores the return value finds an
    // empty list and not the three peaks of the earlier read.
    EXPECT_EQ(back[0].number, 0);
}

// Both calls return 0, so success does not prove that a file exists. The single check at the end
// covers the count of zero and the unwritable header together; file_exists answers nonzero for a
// file that is not there.
TEST(HypothesisList3d, ReadOnlyAndEmptyWriteNothing) {
    LoggedDir t;
    SpectrumHeader h = plf_header(t.file("3rrr"));
    std::vector<HypothesisEntry> list(4);
    list[0].number = 0;
    EXPECT_EQ(write_hlist(&h, list), 0);
    list[0].number = 1;
    list[1] = plf_entry(1, 5, "x");
    h.status_bits = kFbStatusUnwritable;
    EXPECT_EQ(write_hlist(&h, list), 0);
    EXPECT_NE(file_exists(t.file("3rrr.hl").c_str()), 0);
}

TEST(PlFile, ColumnsOnDiskAndLimits) {
    LoggedDir t;
    SpectrumHeader h = plf_header(t.file("3rrr"));
    const int stride = 16;
    std::vector<std::int32_t> list(5 * stride, 0);
    // The first word is the number of peaks plus one: 4 stands for three peaks, in rows 1 to 3 of
    // each column.
    list[0] = 4;
    for (int c = 0; c < 4; ++c)
        for (int k = 1; k <= 3; ++k) list[c * stride + k] = 100 * c + k;
    // A longer file is already there; the size of 80 checked below shows that the writer replaces
    // it and leaves no old tail.
    t.dir.write("3rrr.pl", std::string(4000, 'x'));
    // The size is (n + 1) x columns x 4 bytes, here 5 x 4 x 4 = 80.
    ASSERT_EQ(write_pl_file(&h, list.data(), 4, stride), 80);
    EXPECT_TRUE(h.status_bits & kFbStatusP1l);
    const std::string bytes = read_file(t.file("3rrr.pl"));
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(plf_word(bytes, 0), 4);
    // On disk the columns are packed without the stride: column c starts at word 1 + 3c, so column
    // 2 begins at word 7 with the value 201.
    for (int c = 0; c < 4; ++c)
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(plf_word(bytes, 1 + 3 * c + (k - 1)), 100 * c + k);
    // The count and 4 x 3 values fill words 0 to 12; the other seven of the 20 words are zero
    // padding.
    for (std::size_t i = 13; i < 20; ++i) EXPECT_EQ(plf_word(bytes, i), 0);

    // The fill of -9 makes untouched words visible: back[stride] must become 0, so the reader also
    // clears row 0 of the second column.
    std::vector<std::int32_t> back(4 * stride, -9);
    ASSERT_EQ(read_pl_file(&h, back.data(), 4, stride), 0);
    EXPECT_EQ(back[0], 4);
    EXPECT_EQ(back[stride], 0);
    EXPECT_EQ(back[3 * stride + 3], 303);
    EXPECT_EQ(read_pl_file(&h, back.data(), 4, 3), -1);  // n above the capacity
    EXPECT_EQ(read_pl_file(&h, back.data(), 6, stride), -1);

    EXPECT_EQ(write_pl_file(&h, list.data(), 6, stride), -1);
    std::vector<std::int32_t> big(5 * 70000, 0);
    // 65,537 x 5 x 4 is 1,310,740 bytes, 20 over the limit. The stride of 70000 is large enough,
    // so the buffer limit is what refuses the call.
    big[0] = 65536;  // (n + 1) x 5 x 4 bytes above 1,310,720
    EXPECT_EQ(write_pl_file(&h, big.data(), 5, 70000), -1);
    EXPECT_NE(t.log().find("Sorry, internal buffer is too small."), std::string::npos);

    // A file shorter than its n says.
    t.dir.write("3rrr.pl", std::string("\x09\0\0\0\1\0\0\0", 8));
    // The count 9 fits the stride of 16, but the file holds only one word after it.
    EXPECT_EQ(read_pl_file(&h, back.data(), 4, stride), -1);
}

TEST(VolumeListRead, RefusesFilesThatDoNotFit) {
    LoggedDir t;
    SpectrumHeader h = plf_header(t.file("2rr"), 2);
    std::vector<VolumeRecord> v(4);
    v[0] = VolumeRecord{2, 3, 0, 0, 0, 0};
    for (int i = 1; i <= 3; ++i) v[static_cast<std::size_t>(i)] = VolumeRecord{0, 0, 10.0f * i, 2.0f * i, 0.5f, 0.25f};
    // Four records of 20 bytes, the head included, give 80.
    ASSERT_EQ(write_vlist(&h, v), 80);

    std::vector<VolumeRecord> back(kHlistCapacity);
    h.status_bits &= ~kFbStatusVl;
    // The file is on disk at this point, so the clear status bit alone causes the refusal.
    EXPECT_EQ(read_vlist(&h, back), -1);  // bit 19 clear
    h.status_bits |= kFbStatusVl;
    ASSERT_EQ(read_vlist(&h, back), 80);
    EXPECT_EQ(back[0].count, 3);
    EXPECT_EQ(back[3].volume, 6.0f);

    // For the data file 2rr the list is named Arr.vl, while the 3D lists take the name of their
    // data file.
    const std::string good = read_file(t.file("Arr.vl"));
    std::string announces_more = good;
    announces_more[2] = 9;  // count 9 in a file of 4 records
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {{"not whole records", good + "abc"},
                 {"longer than the array", std::string(20 * (kHlistCapacity + 1), '\0')},
                 {"count past the records", announces_more}};
    // A failed read clears the status bit, so it is set again for each case; otherwise the later
    // cases would fail for the missing bit and not for their bytes. The array of sevens shows that
    // nothing is copied before the checks have passed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.dir.write("Arr.vl", c.bytes);
        std::vector<VolumeRecord> untouched(kHlistCapacity, VolumeRecord{7, 7, 7, 7, 7, 7});
        h.status_bits |= kFbStatusVl;
        EXPECT_EQ(read_vlist(&h, untouched), -1);
        EXPECT_EQ(h.status_bits & kFbStatusVl, 0u);
        EXPECT_EQ(untouched[0].mark, 7);
        EXPECT_EQ(untouched[1].volume, 7.0f);
    }
    std::filesystem::remove(t.file("Arr.vl"));
    h.status_bits |= kFbStatusVl;
    EXPECT_EQ(read_vlist(&h, back), -1);
    EXPECT_EQ(h.status_bits & kFbStatusVl, 0u);
}

TEST(PlistBlocks, BlockSizesAndSingleClusters) {
    LoggedDir t;
    SpectrumHeader h = plf_header(t.file("2rr"), 2);
    auto list = std::make_unique<ColumnPeakList>();
    // 85 entries are a boundary case: one count word and 3 x 85 values make 256 words, exactly
    // 1024 bytes, yet the file takes 2048. A full block is thus followed by another one, while 2
    // entries (28 bytes) take 1024.
    for (int i = 0; i < 85; ++i)
        for (int c = 0; c < 3; ++c) list->at(c, i) = 1000 * c + i;
    EXPECT_EQ(write_plist_block(&h, "p1l", list.get(), 85), 2048);
    const std::string bytes = read_file(t.file("Arr.p1l"));
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(plf_word(bytes, 0), 85);
    EXPECT_EQ(plf_word(bytes, 1 + 85 + 4), 1004);     // column 1, entry 4
    EXPECT_EQ(plf_word(bytes, 1 + 170 + 84), 2084);   // column 2, last entry
    EXPECT_EQ(write_plist_block(&h, "p2l", list.get(), 2), 1024);
    EXPECT_EQ(read_file(t.file("Arr.p2l")).size(), 1024u);

    // Three peaks between the guards.
    auto plist = std::make_unique<ColumnPeakList>();
    const std::int32_t rows[5][3] = {{-65536, -65536, 0}, {5, 6, 70}, {8, 2, -30}, {9, 9, 10}, {65536, 65536, 0}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) plist->at(c, i) = rows[i][c];
    auto clist = std::make_unique<ColumnPeakList>();
    int cn = 0;
    ASSERT_EQ(clist_single_clusters(plist.get(), 5, clist.get(), &cn), 0);
    // Each peak becomes two rows, a header and the peak itself, and the two guards are kept: 2 x 3
    // + 2 = 8. Peak 2 has its header in row 3 and its values in row 4.
    ASSERT_EQ(cn, 8);
    EXPECT_EQ(clist->at(0, 0), -65536);
    for (int k = 1; k <= 3; ++k) {
        const int hdr = 2 * k - 1;
        EXPECT_EQ(clist->at(0, hdr), -1);
        EXPECT_EQ(clist->at(1, hdr), 1);
        // The header repeats the peak's third column with its sign, -30 for peak 2.
        EXPECT_EQ(clist->at(2, hdr), rows[k][2]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(clist->at(c, hdr + 1), rows[k][c]);
    }
    EXPECT_EQ(clist->at(0, 7), 65536);
    EXPECT_EQ(clist->at(1, 7), 65536);

    // Above 16,382 entries: the error and 16,380 clusters.
    for (int i = 1; i < 20000; ++i) plist->at(0, i) = plist->at(1, i) = i;
    // The call still returns 0 when it cuts the list, so only the logged error and the smaller
    // count tell the caller.
    ASSERT_EQ(clist_single_clusters(plist.get(), 20000, clist.get(), &cn), 0);
    EXPECT_EQ(cn, 2 * 16380 + 2);
    EXPECT_NE(t.log().find("LIST ERROR"), std::string::npos);
}

SpectrumHeader plf_header_1d(const std::string& data_file) {
    SpectrumHeader h;
    fb_init_1d(&h, data_file.c_str(), kDataNmr, 1000, 0.0f, 10.0f);
    h.low_edge[0] = h.low_edge[1] = 0.0f;  // 10 ppm down to 0, 0.01 ppm a point
    return h;
}

TEST(UserPeaksRead, KeywordAndLineForms) {
    LoggedDir t;
    SpectrumHeader h = plf_header_1d(t.file("1r"));
    t.dir.write("k.inf",
                "USER_PEAKS\nignored\n# SHIFT= 7.5 NAME=\"H-3 a\" INTENSITY= 12.5\n# SHIFT=2.0\n"
                "# SHIFT= 1.0 NAME=\"x\xe9y\"\n");
    std::vector<UserPeak> records(10);
    ASSERT_EQ(read_user_peaks_file(&h, records, 10, t.file("k.inf").c_str(), 0), 3);
    // Kind 4 marks a list read in the keyword form; the line form further down gives 0.
    EXPECT_EQ(records[0].kind, 4);
    EXPECT_EQ(records[0].number, 3);
    // 7.5 ppm lies 2.5 ppm below the left edge at 10, which is 250 points of 0.01 ppm.
    EXPECT_NEAR(records[1].w2, 250.0f, 1e-3);
    EXPECT_STREQ(records[1].name, "H-3 a");
    EXPECT_EQ(records[1].value2, 12.5f);
    EXPECT_EQ(records[2].value2, 0.0f);  // no INTENSITY
    EXPECT_STREQ(records[2].name, "");
    EXPECT_STREQ(records[3].name, "x");  // a byte above 127 ends the name
    // The numbers count from 0 while the records start at 1, so record 3 has number 2.
    EXPECT_EQ(records[3].number, 2);
    EXPECT_EQ(records[1].attributes[0], 1);

    // The line form as this program writes it.
    std::vector<UserPeak> out(3);
    out[0].number = 2;
    out[1].w2 = 123.456f;
    std::snprintf(out[1].name, sizeof out[1].name, "CH3 group");
    out[2].w2 = 900.0f;
    const std::string inf = t.file("1r.inf");
    ASSERT_GT(write_user_peaks_file(&h, out, inf.c_str()), 0);
    ASSERT_EQ(read_user_peaks_file(&h, records, 10, inf.c_str(), 0), 2);
    EXPECT_EQ(records[0].kind, 0);
    // Point 123.456 is 8.76544 ppm, so the shift needs five decimals in the file to come back
    // within 0.001 point.
    EXPECT_NEAR(records[1].w2, 123.456f, 1e-3);
    EXPECT_STREQ(records[1].name, "CH3 group");
    // The line form gives an intensity of 1, unlike the 0 of a keyword line without INTENSITY.
    EXPECT_EQ(records[2].value2, 1.0f);
    EXPECT_EQ(read_user_peaks_file(&h, records, 10, inf.c_str(), 1), 0);  // mode 1: no line form

    // A missing file counts as no peaks and returns 0, whereas a last line without a line feed is
    // an error and returns -1.
    EXPECT_EQ(read_user_peaks_file(&h, records, 10, t.file("none.inf").c_str(), 0), 0);
    t.dir.write("nolf.inf", "# 1.0 a");
    EXPECT_EQ(read_user_peaks_file(&h, records, 10, t.file("nolf.inf").c_str(), 0), -1);
}

TEST(UserPeaksRead, CapacityKeepsOneLessAndShiftLists) {
    LoggedDir t;
    SpectrumHeader h = plf_header_1d(t.file("1r"));
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "# 5.00000 p" + std::to_string(i) + "\n";
    t.dir.write("1r.inf", text);
    std::vector<UserPeak> records(4094);
    // Record 0 is the head, so 4094 records hold 4093 peaks; the rest is dropped without an error.
    // Line i lands in record i + 1, which puts p4091 in record 4092.
    ASSERT_EQ(read_user_peaks_file(&h, records, 4094, t.file("1r.inf").c_str(), 0), 4093);
    EXPECT_STREQ(records[4092].name, "p4091");
    std::vector<UserPeak> large(16384);
    EXPECT_EQ(read_user_peaks_file(&h, large, 16384, t.file("1r.inf").c_str(), 0), 5000);

    t.dir.write("1r.pl", "! comment\n\n7.5\n2.25\n\n");
    // This reader returns 0 for success and leaves the count in the head, unlike
    // read_user_peaks_file, which returns the count. Blank lines and the line starting with an
    // exclamation mark are skipped.
    ASSERT_EQ(read_peak_text_file(&h, records, 4094, t.file("1r.pl").c_str()), 0);
    ASSERT_EQ(records[0].number, 2);
    EXPECT_NEAR(records[1].w2, 250.0f, 1e-3);
    EXPECT_NEAR(records[2].w2, 775.0f, 1e-3);
    // Record 2 still held the name p1 from the list read before, so the empty name shows that old
    // names are cleared.
    EXPECT_STREQ(records[2].name, "");
    EXPECT_EQ(read_peak_text_file(&h, records, 4094, t.file("missing.pl").c_str()), -1);
    EXPECT_EQ(records[0].number, 0);
}

}  // namespace
