// Record compaction, shift keys, 3D entries from point lists and their plane
// selections, the list checks, and the round trips of the 3D, volume and pl
// list files.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "patterns/tlist_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// Everything except path, type and dimension stays zero, so no status bit is set and the lists
// count as absent until a test sets their bit.
SpectrumHeader tlm_header(const std::string& data_file, int dim) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", data_file.c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = dim;
    return h;
}

// The value repeats the number, so a record can be recognised by either. Tests that need other
// values overwrite them afterwards.
UserPeak tlm_peak(int number, float w1, float w2, const char* name) {
    UserPeak p{};
    p.number = static_cast<std::int16_t>(number);
    p.value = static_cast<float>(number);
    p.w1 = w1;
    p.w2 = w2;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// The value is ten times the number, which keeps it distinct from the number when both are checked
// after a copy.
HypothesisEntry tlm_entry(int number, float w1, float w2, float w3, const char* name) {
    HypothesisEntry e{};
    e.number = number;
    e.value = 10.0f * static_cast<float>(number);
    e.w1 = w1;
    e.w2 = w2;
    e.w3 = w3;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return e;
}

TEST(RecordCompaction, KeepsMarkedEntriesInOrderAndUpdatesTheCounts) {
    std::vector<UserPeak> peaks(8);
    std::vector<VolumeRecord> volumes(8);
    peaks[0].number = 5;
    // The first field is the mark and the second the count. Compaction has to change the count
    // from 5 to 3 and leave the mark at 2.
    volumes[0] = VolumeRecord{2, 5, 0, 0, 0, 0};
    for (int k = 1; k <= 5; ++k) {
        peaks[k] = tlm_peak(k, 1.0f * k, 2.0f * k, ("p" + std::to_string(k)).c_str());
        volumes[k] = VolumeRecord{0, 0, 100.0f * k, 10.0f * k, 0, 0};
    }
    // keep[0] belongs to the header record and is never looked at.
    const std::vector<std::uint8_t> keep = {0, 1, 0, 7, 0, 1};
    ASSERT_EQ(compact_user_peaks(peaks, keep), 3);
    ASSERT_EQ(compact_volume_records(volumes, keep), 3);
    EXPECT_EQ(peaks[0].number, 3);
    EXPECT_EQ(volumes[0].count, 3);
    EXPECT_EQ(volumes[0].mark, 2);
    const int kept[] = {1, 3, 5};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(peaks[i + 1].number, kept[i]);
        EXPECT_EQ(std::string(peaks[i + 1].name), "p" + std::to_string(kept[i]));
        EXPECT_EQ(volumes[i + 1].intensity, 100.0f * kept[i]);
    }

    // All removed; and a mask shorter than the count changes nothing.
    EXPECT_EQ(compact_user_peaks(peaks, std::vector<std::uint8_t>(4, 0)), 0);
    EXPECT_EQ(peaks[0].number, 0);
    EXPECT_EQ(compact_volume_records(volumes, std::vector<std::uint8_t>(3, 1)), -1);
    EXPECT_EQ(volumes[0].count, 3);
    EXPECT_EQ(volumes[3].intensity, 500.0f);
}

TEST(PpmKeys, ShiftsOfBothAxesGuardAndLimits) {
    // A key is (low edge + width - position x step) x 1,000,000. The upper edges are 0 + 10 = 10
    // and -1 + 8 = 7, and the steps are powers of two, so the expected keys are exact.
    SpectrumHeader h = tlm_header("/x/2rr", 2);
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;
    h.step[0] = 0.0625f;
    h.width[1] = 8.0f;
    h.low_edge[1] = -1.0f;
    h.step[1] = 0.125f;
    std::vector<UserPeak> peaks(4);
    peaks[0].number = 2;
    // Both peaks carry number 9, which shows that the third column holds the place in the list (1,
    // 2) and not the peak's own number.
    peaks[1] = tlm_peak(9, 80.0f, 16.0f, "a");
    peaks[2] = tlm_peak(9, 0.0f, 100.0f, "b");

    // Two peaks need four places in a column: the header, the peaks and the guard. The stride of 6
    // leaves two spare, and the fill value -7 reveals a write into them.
    const int stride = 6;
    std::vector<std::int32_t> list(3 * stride, -7);
    ASSERT_EQ(user_peaks_to_ppm_keys(&h, peaks, list, stride), 2);
    auto at = [&](int c, int k) { return list[static_cast<std::size_t>(c * stride + k)]; };
    EXPECT_EQ(at(0, 0), 2);
    EXPECT_EQ(at(1, 0), 0);
    EXPECT_EQ(at(2, 0), 0);
    EXPECT_EQ(at(0, 1), 5000000);   // 10 - 80 x 0.0625
    EXPECT_EQ(at(1, 1), 5000000);   // 7 - 16 x 0.125
    EXPECT_EQ(at(2, 1), 1);
    EXPECT_EQ(at(0, 2), 10000000);
    EXPECT_EQ(at(1, 2), -5500000);  // 7 - 12.5, truncated towards zero
    EXPECT_EQ(at(2, 2), 2);
    // The guard, 1,073,741,824, is larger than the keys in the list and follows the last peak in
    // both shift columns.
    EXPECT_EQ(at(0, 3), 0x40000000);
    EXPECT_EQ(at(1, 3), 0x40000000);
    EXPECT_EQ(at(0, 4), -7);        // nothing past the guard

    // A stride without room for the guard, or a list shorter than three
    // columns, is refused untouched.
    std::vector<std::int32_t> small(9, -7);
    // Three places hold the header and two peaks but not the guard.
    EXPECT_EQ(user_peaks_to_ppm_keys(&h, peaks, small, 3), -1);
    EXPECT_EQ(user_peaks_to_ppm_keys(&h, peaks, std::span<std::int32_t>(list).first(3 * stride - 1), stride), -1);
    EXPECT_EQ(small, std::vector<std::int32_t>(9, -7));
}

TEST(Hlist3dFromPoints, EntriesFromColumnsAndTheEntryLimit) {
    LoggedDir t;
    const int stride = 8;
    std::vector<std::int32_t> list(3 * stride, 0);
    // The first word is the number of points plus one, so 4 stands for the three points filled in
    // below.
    list[0] = 4;
    for (int k = 1; k <= 3; ++k) {
        list[k] = 10 + k;
        list[stride + k] = 20 + k;
        list[2 * stride + k] = 30 + k;
    }
    std::vector<HypothesisEntry> entries(8);
    ASSERT_EQ(hlist3d_from_points(entries, list, stride), 0);
    EXPECT_EQ(entries[0].number, 3);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // The entries are numbered from 1, get the value 1 and take their number as the name; only
        // the three positions come from the list.
        EXPECT_EQ(entries[k].number, k);
        EXPECT_EQ(entries[k].value, 1.0f);
        EXPECT_EQ(entries[k].w1, 10.0f + k);
        EXPECT_EQ(entries[k].w2, 20.0f + k);
        EXPECT_EQ(entries[k].w3, 30.0f + k);
        EXPECT_EQ(std::string(entries[k].name), std::to_string(k));
    }

    // 16,382 peaks fit; 16,383 are refused with the 3D error, entries kept.
    std::vector<std::int32_t> big(3 * kHlistCapacity, 5);
    // Both arrays have 16,384 places, enough for the header and 16,383 peaks, so the refusal
    // further down comes from the peak limit and not from lack of room.
    std::vector<HypothesisEntry> many(kHlistCapacity);
    big[0] = kHlistCapacity - 1;
    ASSERT_EQ(hlist3d_from_points(many, big, kHlistCapacity), 0);
    EXPECT_EQ(many[0].number, 16382);
    EXPECT_STREQ(many[16382].name, "16382");
    EXPECT_EQ(t.log().find("3D ERROR"), std::string::npos);
    big[0] = kHlistCapacity;
    EXPECT_EQ(hlist3d_from_points(many, big, kHlistCapacity), -1);
    // The count from the successful call survives the refused one.
    EXPECT_EQ(many[0].number, 16382);
    const std::string log = t.log();
    EXPECT_NE(log.find("3D ERROR"), std::string::npos);
    EXPECT_NE(log.find("Clean 3D(4D) hypothesis list down to 16382 peaks"), std::string::npos);

    // An entry array or list that cannot hold n.
    std::vector<HypothesisEntry> three(3);
    // Three peaks and the header need four entries. The list in the next check is one word short:
    // its third column must reach index 2 x 8 + 3 = 19, but only 19 words are passed.
    EXPECT_EQ(hlist3d_from_points(three, list, stride), -1);
    EXPECT_EQ(hlist3d_from_points(entries, std::span<const std::int32_t>(list).first(2 * stride + 3), stride), -1);
}

// Seven entries around the region w1 5..10, w2 20..30, w3 40..50.
std::vector<HypothesisEntry> tlm_cube_entries() {
    // Entries 1, 3, 6 and 7 lie inside the region, and each of the others misses it on one axis
    // only. Positions are cut to whole numbers before the comparison, so 4.99 becomes 4 and falls
    // below 5.
    std::vector<HypothesisEntry> e(10);
    e[0].number = 7;
    e[1] = tlm_entry(1, 5.0f, 20.0f, 40.0f, "low corner");
    e[2] = tlm_entry(2, 4.99f, 25.0f, 45.0f, "below w1");
    e[3] = tlm_entry(3, 10.9f, 30.5f, 50.9f, "high corner");  // truncates to 10, 30, 50
    e[4] = tlm_entry(4, 7.0f, 31.0f, 45.0f, "past w2");
    e[5] = tlm_entry(5, 7.0f, 25.0f, 51.0f, "past w3");
    e[6] = tlm_entry(6, 8.0f, 22.0f, 44.0f, "middle");
    // A name of 47 characters shows that a long name passes through the plane records in full.
    e[7] = tlm_entry(7, 9.0f, 23.0f, 46.0f, std::string(47, 'n').c_str());
    return e;
}

// Both bounds belong to the region: entry 1 sits on the lower ones, and entry 3 reaches the upper
// ones after truncation.
CubeRegion tlm_region() {
    CubeRegion r{};
    r.first[0] = 5, r.last[0] = 10;
    r.first[1] = 20, r.last[1] = 30;
    r.first[2] = 40, r.last[2] = 50;
    return r;
}

TEST(Hlist3dPlanes, PlanePeaksTakeTheAxesOfTheirOrientation) {
    const std::vector<HypothesisEntry> entries = tlm_cube_entries();
    const CubeRegion region = tlm_region();
    // Indices of the entries inside the region, in list order. The records must come out in this
    // order, because the way back pairs them by position.
    const int selected[] = {1, 3, 6, 7};
    struct Case {
        int plane;
        int a, b;  // entry axes that become the record's w1 and w2
    } cases[] = {{0, 1, 2}, {1, 1, 3}, {2, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        // Filled with old records, so that record 5 can show that nothing is written after the
        // four selected ones.
        std::vector<UserPeak> records(16, tlm_peak(-5, -1, -1, "old"));
        ASSERT_EQ(hlist3d_plane_peaks(&region, entries, records, c.plane, 512), 4);
        EXPECT_EQ(records[0].number, 4);
        for (int i = 0; i < 4; ++i) {
            const HypothesisEntry& e = entries[static_cast<std::size_t>(selected[i])];
            // The unused element 0 lets the axis numbers 1 to 3 of the cases index directly.
            const float w[4] = {0, e.w1, e.w2, e.w3};
            const UserPeak& r = records[static_cast<std::size_t>(i + 1)];
            // A plane record gets the number 1 instead of the entry's own number.
            EXPECT_EQ(r.number, 1);
            EXPECT_EQ(r.value, e.value);
            EXPECT_EQ(r.w1, w[c.a]);
            EXPECT_EQ(r.w2, w[c.b]);
            EXPECT_STREQ(r.name, e.name);
        }
        EXPECT_EQ(records[5].number, -5);
    }

    // Capacity 3 fills two records.
    std::vector<UserPeak> records(16);
    // The capacity includes the header record, so 3 leaves room for entries 1 and 3 only.
    EXPECT_EQ(hlist3d_plane_peaks(&region, entries, records, 0, 3), 2);
    EXPECT_EQ(records[0].number, 2);
    EXPECT_STREQ(records[2].name, "high corner");
    EXPECT_EQ(records[3].number, 0);
    // Planes 0 to 2 exist; 3 is refused.
    EXPECT_EQ(hlist3d_plane_peaks(&region, entries, records, 3, 16), -1);
}

TEST(Hlist3dPlanes, NamesAndDeletionsGoBackToTheSelectedEntries) {
    std::vector<HypothesisEntry> entries = tlm_cube_entries();
    const CubeRegion region = tlm_region();
    std::vector<UserPeak> records(16);
    // Record i belongs to the i-th entry inside the region: 1 to entry 1, 2 to entry 3, 3 to entry
    // 6, 4 to entry 7. The way back makes the same selection again, so positions and region must
    // not change in between.
    ASSERT_EQ(hlist3d_plane_peaks(&region, entries, records, 1, 16), 4);
    std::snprintf(records[1].name, sizeof records[1].name, "HN 12");
    records[2].number = -1;  // deleted in the plane view
    std::snprintf(records[4].name, sizeof records[4].name, "CA 7");

    // The deleted record counts too. Its -1 reaches entry 3, whose name stays because the record
    // still carries it.
    EXPECT_EQ(hlist3d_plane_names_back(&region, entries, records), 4);
    EXPECT_STREQ(entries[1].name, "HN 12");
    EXPECT_EQ(entries[1].number, 1);
    EXPECT_EQ(entries[3].number, -1);
    EXPECT_STREQ(entries[3].name, "high corner");
    EXPECT_STREQ(entries[6].name, "middle");
    EXPECT_STREQ(entries[7].name, "CA 7");
    // Entries outside the region are left alone.
    const std::vector<HypothesisEntry> before = tlm_cube_entries();
    for (int k : {2, 4, 5}) {
        EXPECT_EQ(entries[k].number, k);
        EXPECT_STREQ(entries[k].name, before[static_cast<std::size_t>(k)].name);
    }

    // Fewer records than selected entries: only those are handed back.
    records[0].number = 1;
    std::snprintf(records[1].name, sizeof records[1].name, "only");
    EXPECT_EQ(hlist3d_plane_names_back(&region, entries, records), 1);
    EXPECT_STREQ(entries[1].name, "only");
    EXPECT_STREQ(entries[7].name, "CA 7");
}

// Global, because the message output takes plain function pointers, which cannot carry a capture.
std::vector<std::string> g_tlm_boxes;
void tlm_to_box(const char* text) { g_tlm_boxes.emplace_back(text); }

TEST(ListChecks, RequireAndTouch) {
    LoggedDir t;
    SpectrumHeader h = tlm_header(t.file("2rr"), 2);
    {
        // The refusal's box, as the interactive program shows it.
        g_tlm_boxes.clear();
        const MessageOutput out{tlm_to_box, nullptr, nullptr};
        message_output_set(&out);
        ui_mode = 1;
        ToplevelSet(reinterpret_cast<plat::Window>(static_cast<std::uintptr_t>(0x10)));
        const int refused = list_require(&h, 15, "c1l");
        h.status_bits |= kFbStatusC1l;
        const int passed = list_require(&h, 15, "c1l");
        // The window, mode and output are reset before the checks and while `out` is still alive,
        // so the rest of the program never runs with this test's output.
        ToplevelSet(nullptr);
        ui_mode = 8;
        message_output_set(nullptr);
        EXPECT_EQ(refused, -1);
        EXPECT_EQ(passed, 0);
        EXPECT_EQ(g_tlm_boxes, std::vector<std::string>{"Can't continue :\nCreate c1l first"});
    }

    // Twenty bytes are the size of one volume record; only the file's time matters here.
    t.dir.write("Arr.vl", std::string(20, '\0'));
    const std::string vl = t.file("Arr.vl");
    const timespec old_times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, vl.c_str(), old_times, 0), 0);
    auto mtime = [&] {
        struct stat st{};
        ::stat(vl.c_str(), &st);
        return st.st_mtim;
    };
    EXPECT_EQ(touch_vlist(&h), 0);  // bit 19 clear: not touched
    EXPECT_EQ(mtime().tv_sec, 978307200);

    h.status_bits |= kFbStatusVl;
    // The coarse clock is read on purpose: Linux file times come from it, and it can lag behind
    // the precise clock. A precise reading could therefore be later than the time of a touch that
    // follows it.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    EXPECT_EQ(touch_vlist(&h), 0);
    const timespec touched = mtime();
    // Compares seconds first and nanoseconds only when the seconds are equal.
    EXPECT_TRUE(touched.tv_sec > now.tv_sec || (touched.tv_sec == now.tv_sec && touched.tv_nsec >= now.tv_nsec));
    std::filesystem::remove(vl);
    // The bit still announces a volume list, so a missing file is an error here and not a reason
    // to skip.
    EXPECT_EQ(touch_vlist(&h), -1);
}

// A 3D hypothesis list in the older tagged form: 24 name bytes a record.
std::string tlm_old_3d_list() {
    // The lengths are given because both strings contain a zero byte, where a plain literal would
    // end. Together they make the 27 bytes before the first record.
    std::string s = std::string("$##980301\n\0", 11) + std::string("00000000000000\n\0", 16);
    // Writes a text line, the name padded with zeros to 24 bytes, and a line feed. A name longer
    // than 24 would make the padding length wrap around.
    auto record = [&](const char* line, const std::string& name) {
        s += line;
        s += name + std::string(24 - name.size(), '\0');
        s += '\n';
    };
    record("2 0.000000 0.000000 0.000000 0.000000\n", "$##336");
    // The file numbers the entries 7 and 9, but the reader returns 1 and 2, so numbers follow the
    // position in the list. This name fills all 24 bytes, so the file holds no terminator for it.
    record("7 2.000000 1.000000 2.000000 3.000000\n", std::string(24, 'a'));
    record("9 4.000000 5.000000 6.000000 7.000000\n", "b");
    return s;
}

TEST(ListFileRoundTrips, WhatTheWriterTestsLeaveOpen) {
    LoggedDir t;
    SpectrumHeader h = tlm_header(t.file("3rrr"), 3);
    h.status_bits = kFbStatusHl;
    t.dir.write("3rrr.hl", tlm_old_3d_list());
    std::vector<HypothesisEntry> back(8);
    ASSERT_EQ(read_hlist_records(&h, back), 0);
    EXPECT_EQ(back[0].number, 2);
    EXPECT_EQ(back[1].number, 1);
    EXPECT_EQ(back[2].number, 2);
    EXPECT_EQ(std::string(back[1].name), std::string(24, 'a'));
    EXPECT_STREQ(back[2].name, "b");
    EXPECT_EQ(back[2].w3, 7.0f);

    // The volume list reads back what was written, in both byte orders.
    for (std::uint32_t order : {0u, 1u}) {
        // Whatever the byte order of the machine, one of the two rounds has to swap the words on
        // writing and on reading.
        SCOPED_TRACE(order);
        SpectrumHeader v = tlm_header(t.file("2rr"), 2);
        v.BYTORDP = order;
        std::vector<VolumeRecord> records(4);
        records[0] = VolumeRecord{2, 3, 0, 0, 0, 0};
        for (int k = 1; k <= 3; ++k)
            records[k] = VolumeRecord{0, 0, 1.5f * k, -2.0f * k, 0.25f, 3e7f};
        // 80 bytes are the header and three records of 20 bytes each.
        ASSERT_EQ(write_vlist(&v, records), 80);
        std::vector<VolumeRecord> got(kHlistCapacity);
        ASSERT_EQ(read_vlist(&v, got), 80);
        EXPECT_EQ(std::memcmp(got.data(), records.data(), 80), 0);
    }

    // The pl list: nothing written under bit 26; a stride-16,384 list reads
    // back with capacity 16,384.
    const int stride = 16384;
    std::vector<std::int32_t> pl(4 * stride, 0);
    // The count includes the header, so 3 means the two entries filled in below. Values such as
    // 2001 for column 2, entry 1 expose a mix-up of columns.
    pl[0] = 3;
    for (int c = 0; c < 4; ++c)
        for (int k = 1; k <= 2; ++k) pl[static_cast<std::size_t>(c * stride + k)] = 1000 * c + k;
    h.status_bits |= kFbStatusUnwritable;
    EXPECT_EQ(write_pl_file(&h, pl.data(), 4, stride), 0);
    EXPECT_FALSE(std::filesystem::exists(t.file("3rrr.pl")));
    h.status_bits &= ~kFbStatusUnwritable;
    ASSERT_EQ(write_pl_file(&h, pl.data(), 4, stride), 64);
    // Filled with -1, a value the written list does not contain, so a place that was not read
    // cannot pass.
    std::vector<std::int32_t> pl_back(4 * stride, -1);
    ASSERT_EQ(read_pl_file(&h, pl_back.data(), 4, stride), 0);
    for (int c = 0; c < 4; ++c)
        for (int k = 1; k <= 2; ++k)
            EXPECT_EQ(pl_back[static_cast<std::size_t>(c * stride + k)], 1000 * c + k);
}

TEST(ListFileRoundTrips, SortsBeyondThirtyTwoBitKeys) {
    std::vector<UserPeak> r(4);
    r[0].number = 3;
    const float w1[] = {5.0f, 40.0f, 12.0f};
    const float value[] = {3e7f, 1.0f, 5e7f};  // value x 100 passes 2^31
    for (int k = 1; k <= 3; ++k) r[k] = tlm_peak(k, w1[k - 1], 1.0f, "");
    // `tlm_peak` has set each value to the peak number, so the test values go in afterwards.
    for (int k = 1; k <= 3; ++k) r[k].value = value[k - 1];
    std::vector<int> index(4);
    // Mode 1 sorts by w1, here with the largest first.
    ASSERT_EQ(sort_peak_entries(r, 1, 0, index), 0);
    EXPECT_EQ(r[1].w1, 40.0f);
    EXPECT_EQ(r[2].w1, 12.0f);
    EXPECT_EQ(r[3].w1, 5.0f);
    // Mode 3 sorts by value x 100. In a signed 32-bit key, 5,000,000,000 would wrap to 705,032,704
    // and 3,000,000,000 to -1,294,967,296, which would put the value 1 (key 100) before 3e7.
    ASSERT_EQ(sort_peak_entries(r, 3, 1, index), 0);
    EXPECT_EQ(r[1].value, 5e7f);
    EXPECT_EQ(r[2].value, 3e7f);
    EXPECT_EQ(r[3].value, 1.0f);
}

}  // namespace
