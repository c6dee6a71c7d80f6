/*
 * Checks the hypothesis and volume list files of 2D spectra: their names, their exact bytes,
 * appending up to the limit, and what the reader accepts or refuses. Tests build records in memory
 * with a header in element 0 that holds the count, write them into a temporary directory through a
 * `SpectrumHeader`, and read them back or compare the bytes. The header's status bits link the
 * steps: writers set them and the presence check corrects them against the disk. Two tests at the
 * end cover the sorting of peak entries.
 */
#include "patterns/tlist_lib.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

SpectrumHeader header_for(const std::string& data_file, int type = kDataNmr) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", data_file.c_str());
    // The data type takes part in the choice of the list file's name, as the cases in
    // `ListFileNames` show.
    h.DataTypeCode = type;
    h.dim_code = 2;
    return h;
}

UserPeak peak(int number, float w1, float w2, const char* name) {
    UserPeak p{};
    p.number = static_cast<std::int16_t>(number);
    p.kind = 1;
    p.value = 1.0f;
    p.value2 = 1.0f;
    p.w1 = w1;
    p.w2 = w2;
    // The first and the last attribute byte are set, so a shift or a short copy of the 64 bytes
    // shows. The last keeps the low byte of the number: 20001 gives 33.
    p.attributes[0] = 1;
    p.attributes[63] = static_cast<std::uint8_t>(number);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Builds a header record and `count` peaks. The numbers and names start at `first_number`, but the
// positions depend on the place only: `peaks(2, 7)` gives p7 and p8 at w1 11 and 12.
std::vector<UserPeak> peaks(int count, int first_number = 1) {
    std::vector<UserPeak> v(static_cast<std::size_t>(count) + 1);
    v[0].number = static_cast<std::int16_t>(count);
    for (int i = 1; i <= count; ++i)
        v[static_cast<std::size_t>(i)] =
            peak(first_number + i - 1, 10.0f + i, 20.5f + i, ("p" + std::to_string(first_number + i - 1)).c_str());
    return v;
}

// The 112 bytes that follow each text line: 64 attributes and the whole 48-byte name with its
// zeros.
std::string raw(const UserPeak& p) {
    return std::string(reinterpret_cast<const char*>(p.attributes), 64) + std::string(p.name, 48);
}

// Lengths are explicit because of the embedded zero bytes: 11 + 16 = 27.
const std::string kHeader27 = std::string("$##010306\n\0", 11) + std::string("00000000000000\n\0", 16);

TEST(TlistLib, ListFileNames) {
    struct Case {
        const char* path;
        int type;
        const char* hl;
        const char* vl;
    } cases[] = {
        {"/d/pdata/1/2rr", kDataNmr, "/d/pdata/1/Arr.hl", "/d/pdata/1/Arr.vl"},
        {"/d/pdata/1/2RR", kDataNmr, "/d/pdata/1/ARR.hl", "/d/pdata/1/ARR.vl"},
        {"/m/run.ascii", kDataMs, "/m/run.ascii.Arr.hl", "/m/run.ascii.Arr.vl"},
        {"/m/run.cdf", kDataLcMsNew, "/m/run.cdf.Arr.hl", "/m/run.cdf.Arr.vl"},
        {"/m/run.2rr", kDataLcMs, "/m/run.Arr.hl", "/m/run.Arr.vl"},
        {"/m/run.ARR", kDataMs, "/m/run.ARR.hl", "/m/run.ARR.vl"},
    };
    // NMR names replace the leading 2 with A and keep the case of the rest. The other types add
    // .Arr unless the path already ends in .2rr, which is replaced, or in .ARR, which is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SpectrumHeader h = header_for(c.path, c.type);
        char name[256];
        ASSERT_EQ(hlist_file_name(&h, name, sizeof name), 0);
        EXPECT_STREQ(name, c.hl);
        ASSERT_EQ(vlist_file_name(&h, name, sizeof name), 0);
        EXPECT_STREQ(name, c.vl);
    }
    const SpectrumHeader h = header_for("/d/pdata/1/2rr");
    char small[8];
    EXPECT_EQ(hlist_file_name(&h, small, sizeof small), -1);
    // The name is cut to seven characters and a terminator, so the buffer holds a valid string
    // even after the failure.
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST(TlistLib, WritesTheHypothesisFileByteForByteAndReadsItBack) {
    LoggedDir t;
    SpectrumHeader h = header_for(t.file("2rr"));
    std::vector<UserPeak> v = peaks(3);
    v[0].kind = 7;  // the writer puts 335 there
    std::memcpy(v[0].name, "head", 5);
    v[2].value = -2.5f;
    // The last argument 0 writes a new file; 1 appends to the stored list.
    ASSERT_EQ(append_hlist(&h, v, 0), 0);
    EXPECT_TRUE(h.status_bits & kFbStatusHl);

    // The text line holds number, kind, value, value2, w1 and w2. The header goes out in the same
    // form as a peak, with its name and attribute bytes.
    std::string expected = kHeader27 + "3 335 0.000000 0.000000 0.000000 0.000000\n" + raw(v[0]) + "\n";
    expected += "1 1 1.000000 1.000000 11.000000 21.500000\n" + raw(v[1]) + "\n";
    expected += "2 1 -2.500000 1.000000 12.000000 22.500000\n" + raw(v[2]) + "\n";
    expected += "3 1 1.000000 1.000000 13.000000 23.500000\n" + raw(v[3]) + "\n";
    EXPECT_EQ(read_file(t.file("Arr.hl")), expected);

    std::vector<UserPeak> back(kHlistCapacity);
    ASSERT_EQ(read_hlist(&h, back), 0);
    EXPECT_EQ(back[0].number, 3);
    EXPECT_EQ(back[0].kind, 335);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // Compares whole records, so attributes and name bytes after the terminator have to
        // survive as well.
        EXPECT_EQ(std::memcmp(&back[static_cast<std::size_t>(i)], &v[static_cast<std::size_t>(i)], sizeof(UserPeak)), 0);
    }
}

TEST(TlistLib, AppendStopsAtTheListLimit) {
    LoggedDir t;
    SpectrumHeader h = header_for(t.file("2rr"));
    // Five entries below the limit of 16,380.
    ASSERT_EQ(append_hlist(&h, peaks(16375), 0), 0);

    ASSERT_EQ(append_hlist(&h, peaks(10, 20001), 1), 0);
    EXPECT_NE(t.log().find("Warning: overflow, can only append 5 hypos"), std::string::npos);
    std::vector<UserPeak> back(kHlistCapacity);
    ASSERT_EQ(read_hlist(&h, back), 0);
    // Ten peaks were offered and five fitted: 16375 + 5 = 16380. The new ones keep their numbers
    // 20001 to 20005.
    EXPECT_EQ(back[0].number, 16380);
    EXPECT_EQ(back[16375].number, 16375);
    EXPECT_EQ(back[16376].number, 20001);
    EXPECT_STREQ(back[16380].name, "p20005");

    // Full: nothing more is appended.
    const std::string before = read_file(t.file("Arr.hl"));
    // A full list is no error: the call returns 0 and leaves the file's bytes as they were.
    ASSERT_EQ(append_hlist(&h, peaks(1, 30000), 1), 0);
    EXPECT_EQ(read_file(t.file("Arr.hl")), before);
}

TEST(TlistLib, AppendAddsAfterTheStoredEntries) {
    LoggedDir t;
    SpectrumHeader h = header_for(t.file("2rr"));
    ASSERT_EQ(append_hlist(&h, peaks(2), 0), 0);
    ASSERT_EQ(append_hlist(&h, peaks(2, 7), 1), 0);
    std::vector<UserPeak> back(kHlistCapacity);
    ASSERT_EQ(read_hlist(&h, back), 0);
    ASSERT_EQ(back[0].number, 4);
    EXPECT_STREQ(back[2].name, "p2");
    // The appended entries follow the stored two and keep their own names instead of being
    // numbered on.
    EXPECT_STREQ(back[3].name, "p7");
    EXPECT_EQ(back[4].w2, 22.5f);
}

TEST(TlistLib, WritersThatDoNothing) {
    LoggedDir t;
    SpectrumHeader h = header_for(t.file("2rr"));
    // Appending needs a stored list: nothing is created.
    EXPECT_EQ(append_hlist(&h, peaks(3), 1), -1);
    // `file_exists` returns 0 for a file that is there, so non-zero means that none was created.
    EXPECT_NE(file_exists(t.file("Arr.hl").c_str()), 0);
    // A count of 0, or lists that are not written.
    EXPECT_EQ(append_hlist(&h, peaks(0), 0), 0);
    // With this bit set both writers report success but write nothing.
    h.status_bits |= kFbStatusUnwritable;
    EXPECT_EQ(append_hlist(&h, peaks(3), 0), 0);
    std::vector<VolumeRecord> vol(2);
    vol[0].count = 1;
    EXPECT_EQ(write_vlist(&h, vol), 0);
    EXPECT_NE(file_exists(t.file("Arr.hl").c_str()), 0);
    EXPECT_NE(file_exists(t.file("Arr.vl").c_str()), 0);
    // A count that the records do not hold.
    h.status_bits = 0;
    // Four records are the header and three peaks, while the count asks for four peaks.
    std::vector<UserPeak> v = peaks(3);
    v[0].number = 4;
    EXPECT_EQ(append_hlist(&h, v, 0), -1);
}

// A hand-made hypothesis file: the given tag, record 0 with count, then
// records with name_width-byte names.
std::string hand_made(const std::string& tag, int count, int records, std::size_t name_width) {
    // `count` is what the header record claims and `records` is what the file holds; a difference
    // between them makes a damaged file.
    std::string s = tag + std::string("\n\0", 2) + std::string("00000000000000\n\0", 16);
    for (int i = 0; i <= records; ++i) {
        s += std::to_string(i == 0 ? count : i) + " 1 2.5 3.5 " + std::to_string(7 + i) + " 9\n";
        std::string raw_part(64 + name_width, '\0');
        raw_part[0] = 1;
        // The name is longer than either field width, so the bytes in the file fill the field with
        // no terminator.
        const std::string name = "NAME" + std::to_string(i) + std::string(60, 'x');
        std::memcpy(raw_part.data() + 64, name.data(), name_width);
        s += raw_part + "\n";
    }
    return s;
}

TEST(TlistLib, ReaderFormsAndRefusals) {
    LoggedDir t;
    SpectrumHeader h = header_for(t.file("2rr"));
    h.status_bits |= kFbStatusHl;
    std::vector<UserPeak> back(kHlistCapacity);
    const std::string name = t.file("Arr.hl");

    // Older tagged form: 24-byte names.
    std::FILE* f = std::fopen(name.c_str(), "wb");
    // The same layout with 24 name bytes instead of 48; the reader has to tell the two forms apart
    // by the tag.
    const std::string old_form = hand_made("$##980301", 2, 2, 24);
    std::fwrite(old_form.data(), 1, old_form.size(), f);
    std::fclose(f);
    ASSERT_EQ(read_hlist(&h, back), 0);
    EXPECT_EQ(back[0].number, 2);
    EXPECT_EQ(std::string(back[1].name), "NAME1" + std::string(19, 'x'));
    EXPECT_EQ(back[2].w1, 9.0f);
    EXPECT_EQ(back[2].value2, 3.5f);

    // The cut falls inside the last record: 27 bytes of file header and two records of 129 bytes
    // end at 285, so 300 bytes stop 15 bytes into record 2, before the end of its text line.
    struct Bad {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"untagged", "#old list\n"},
        {"count above 16383", hand_made("$##010306", 16384, 1, 48)},
        {"count above the records", hand_made("$##010306", 3, 2, 48)},
        {"cut inside a record", hand_made("$##010306", 2, 2, 48).substr(0, 300)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        f = std::fopen(name.c_str(), "wb");
        std::fwrite(b.bytes.data(), 1, b.bytes.size(), f);
        std::fclose(f);
        EXPECT_EQ(read_hlist(&h, back), -1);
        // A refused file leaves a count of 0, so the two entries from the successful read above no
        // longer count as valid.
        EXPECT_EQ(back[0].number, 0);
    }
    EXPECT_NE(t.log().find("old MORVENA hlist (< 1995) not suported"), std::string::npos);
    // Records that hold fewer entries than the count.
    f = std::fopen(name.c_str(), "wb");
    const std::string ok = hand_made("$##010306", 2, 2, 48);
    std::fwrite(ok.data(), 1, ok.size(), f);
    std::fclose(f);
    // Two places hold the header and one entry, but the file has two entries.
    std::vector<UserPeak> two(2);
    EXPECT_EQ(read_hlist(&h, two), -1);
}

int g_tlist_answer = 0;
std::string g_tlist_question;
// Keeps the last question, so the test can check its full text after the calls.
int answer(const char* q) {
    g_tlist_question = q;
    return g_tlist_answer;
}

TEST(TlistLib, PresentAsksAboutAnUnflaggedFile) {
    LoggedDir t;
    PromptTable table{};
    table.ask_yes_no = answer;
    const PromptTable old = prompts_register(table);
    SpectrumHeader h = header_for(t.file("2rr"));
    h.status_bits = kFbStatusHl | kFbStatusVl;
    // The bits claim lists that are not on disk. The file decides, and the volume bit is cleared
    // along with the hypothesis bit.
    EXPECT_EQ(hlist_present(&h), 0);  // no file: both bits cleared
    EXPECT_EQ(h.status_bits, 0u);

    t.dir.write("Arr.hl", "x");
    // The bit starts at 0 in both rounds, so the question comes each time. The "no" round leaves
    // the file in place, since the "yes" round after it still finds one.
    for (int yes : {0, 1}) {
        g_tlist_answer = yes;
        h.status_bits = 0;
        EXPECT_EQ(hlist_present(&h), yes);
        EXPECT_EQ((h.status_bits & kFbStatusHl) != 0, yes == 1);
    }
    EXPECT_EQ(g_tlist_question, std::string(h.path) + "\nParameter inconsistency !\nOld peak list found on disk, keep it ?");
    prompts_register(old);
}

TEST(TlistLib, VolumeListInTheHeadersByteOrder) {
    LoggedDir t;
    SpectrumHeader h = header_for(t.file("2rr"));
    h.BYTORDP = 1;
    std::vector<VolumeRecord> v(16);
    v[0] = VolumeRecord{2, 3, 0, 0, 0, 0};
    for (int i = 1; i <= 3; ++i) v[static_cast<std::size_t>(i)] = VolumeRecord{0, 0, 100.0f * i, 7.5f * i, 0, 0};
    // The vector has 16 records, but the count of 3 limits the file to the header and three
    // records: 4 x 20 = 80 bytes.
    EXPECT_EQ(write_vlist(&h, v), 80);
    EXPECT_TRUE(h.status_bits & kFbStatusVl);
    const std::string bytes = read_file(t.file("Arr.vl"));
    ASSERT_EQ(bytes.size(), 80u);
    // Every 32-bit word reversed against the records in memory.
    const auto* mem = reinterpret_cast<const unsigned char*>(v.data());
    for (std::size_t w = 0; w < 20; ++w)
        for (std::size_t b = 0; b < 4; ++b)
            ASSERT_EQ(static_cast<unsigned char>(bytes[w * 4 + b]), mem[w * 4 + 3 - b]) << "word " << w;

    SpectrumHeader nowhere = header_for(t.file("missing/2rr"));
    nowhere.status_bits = kFbStatusVl;
    EXPECT_EQ(write_vlist(&nowhere, v), -1);
    // A failed write clears the bit, so the header does not announce a list that could not be
    // stored.
    EXPECT_EQ(nowhere.status_bits & kFbStatusVl, 0u);
}

}  // namespace

namespace {

TEST(SortPeakEntries, ModesOrdersAndTheOldPositions) {
    std::vector<UserPeak> r(5);
    r[0].number = 4;
    const float w2[] = {30.7f, 10.2f, 20.9f, 10.8f};
    const float value[] = {2.0f, 3.0f, 1.0f, 2.5e6f};
    for (int k = 1; k <= 4; ++k) {
        r[k].w1 = static_cast<float>(k);
        r[k].w2 = w2[k - 1];
        r[k].value = value[k - 1];
        // Each number is the record's place before sorting, so after the first sort it must equal
        // the old position reported in `index`.
        r[k].number = static_cast<std::int16_t>(k);
    }
    std::vector<int> index(5, -1);
    // Mode 2 sorts by w2, here ascending.
    ASSERT_EQ(sort_peak_entries(r, 2, 1, index), 0);
    std::vector<int> keys;
    // Compares whole numbers: 10.2 and 10.8 both give 10, so the check does not depend on the
    // order of these two.
    for (int k = 1; k <= 4; ++k) keys.push_back(static_cast<int>(r[k].w2));
    EXPECT_EQ(keys, (std::vector<int>{10, 10, 20, 30}));
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(r[k].number, index[k]);  // old positions
    EXPECT_EQ(index[0], 0);

    ASSERT_EQ(sort_peak_entries(r, 1, 0, index), 0);  // w1 descending
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(r[k].w1, 5 - k);
    ASSERT_EQ(sort_peak_entries(r, 3, 1, index), 0);  // value * 100 descending (above 32 bits)
    EXPECT_EQ(r[1].value, 2.5e6f);
    EXPECT_EQ(r[4].value, 1.0f);
}

TEST(SortPeakEntries, TooManyEntriesLeaveTheArray) {
    vexa_test::LoggedDir t;
    // One entry over the limit, plus the header record.
    std::vector<UserPeak> r(kSortPeakEntriesMax + 2);
    r[0].number = kSortPeakEntriesMax + 1;
    r[1].w2 = 9.0f;
    std::vector<int> index(r.size(), 0);
    EXPECT_EQ(sort_peak_entries(r, 2, 1, index), -1);
    // The other entries have w2 = 0, so an ascending sort would have moved this 9 to the end.
    EXPECT_EQ(r[1].w2, 9.0f);
    EXPECT_NE(t.log().find("LIST ERROR"), std::string::npos);
}

}  // namespace
