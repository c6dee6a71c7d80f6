// Peak list operations: arrays, undo copy, tests, conversions, the peak
// under the pointer and merging.
#include "peaks/peak_lists.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "data/multiplet_records.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::LoggedDir;

// A name that is too long is cut to the field with its terminator kept.
PeakRecord pl_peak(float w1, float w2, float w3 = 0.0f, const char* name = "") {
    PeakRecord p;
    p.w1 = w1;
    p.w2 = w2;
    p.w3 = w3;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// The list tests give each peak its own w2, so the w2 values in order show which peaks are left
// and where they stand.
std::vector<float> pl_w2(const std::vector<PeakRecord>& list) {
    std::vector<float> out;
    for (const PeakRecord& p : list) out.push_back(p.w2);
    return out;
}

// Captures the peaks' report stream.
struct PlReportCapture {
    // The file is declared before the previous stream because members are initialised in this
    // order, and the setter below needs the open file.
    std::FILE* file = std::tmpfile();
    std::FILE* previous = peak_report_stream_set(file);
    // The earlier stream goes back before the file is closed, so that no report can be written to
    // a closed stream.
    ~PlReportCapture() {
        peak_report_stream_set(previous);
        std::fclose(file);
    }
    std::string text() {
        // A stream that was written to has to be flushed or repositioned before it is read.
        // Reading from the start returns everything reported since the capture began.
        std::fflush(file);
        std::rewind(file);
        std::string s;
        for (int c; (c = std::fgetc(file)) != EOF;) s += static_cast<char>(c);
        return s;
    }
};

// An object of the kind whose data sets (count of them) show peaks in the
// region and rectangle given.
struct PlObject {
    std::unique_ptr<ViewerObject> object;
    PlObject(ObjectKind kind, int data_sets, Region region, GrRect rect) {
        object = new_object(kind);
        // The new object already has its first data set, so the loop adds one fewer than the
        // count.
        for (int i = 1; i < data_sets; ++i) add_data_set(object.get(), kind);
        for (int i = 0; i < data_sets; ++i) {
            if (Region* r = object_data_region(object.get(), i)) *r = region;  // 3D: the shown plane's
            *object_data_rect(object.get(), i) = rect;
            // Without this flag the search for the nearest peak treats the data set as having no
            // peaks to show.
            object->data_sets[i].peak_flags[0] = 1;
        }
    }
    // The object is released through free_object, which is given the owning pointer itself.
    ~PlObject() { free_object(&object); }
    ViewerObject* get() { return object.get(); }
};

// The list functions return null whenever the result is empty, and the list itself is then empty
// too. A null return here is therefore a normal outcome and not a sign that the list was left as
// it was.
TEST(PeakListArrays, AllocRemoveCompactAppendSort) {
    std::vector<PeakRecord> slot(3);
    EXPECT_EQ(peak_list_alloc(slot, 0), nullptr);
    EXPECT_TRUE(slot.empty());
    ASSERT_NE(peak_list_alloc(slot, 2), nullptr);
    EXPECT_EQ(slot.size(), 2u);

    std::vector<PeakRecord> one = {pl_peak(1, 1)};
    EXPECT_EQ(peak_list_remove(one, 0), nullptr);
    EXPECT_TRUE(one.empty());
    std::vector<PeakRecord> three = {pl_peak(0, 1), pl_peak(0, 2), pl_peak(0, 3)};
    peak_list_remove(three, 1);
    EXPECT_EQ(pl_w2(three), (std::vector<float>{1, 3}));

    const unsigned char flags[3] = {1, 0, 1};
    std::vector<PeakRecord> list = {pl_peak(0, 1), pl_peak(0, 2), pl_peak(0, 3)};
    // The last argument is the number of peaks to keep. With 0 the list is emptied, whatever the
    // flags say.
    EXPECT_EQ(peak_list_compact(list, flags, 0), nullptr);
    EXPECT_TRUE(list.empty());
    list = {pl_peak(0, 1), pl_peak(0, 2), pl_peak(0, 3)};
    // Flags 1, 0, 1 keep the first and third peak, matching the count of 2, and their order stays.
    peak_list_compact(list, flags, 2);
    EXPECT_EQ(pl_w2(list), (std::vector<float>{1, 3}));

    std::vector<PeakRecord> base = {pl_peak(0, 1), pl_peak(0, 2), pl_peak(0, 3)};
    const std::vector<PeakRecord> added = {pl_peak(0, 4), pl_peak(0, 5)};
    ASSERT_NE(peak_list_append(base, added), nullptr);
    EXPECT_EQ(pl_w2(base), (std::vector<float>{1, 2, 3, 4, 5}));

    std::vector<PeakRecord> sorted = {pl_peak(9, 0), pl_peak(8, 1), pl_peak(5, 2), pl_peak(3, 3),
                                      pl_peak(4, 4), pl_peak(1, 5), pl_peak(0, 6)};
    // Both ends belong to the range: entries 2 to 5 hold 5, 3, 4, 1 and become 1, 3, 4, 5, while
    // 9, 8 in front and 0 behind stay in place.
    peak_list_sort_w1(sorted, 2, 5);
    std::vector<float> w1;
    for (const PeakRecord& p : sorted) w1.push_back(p.w1);
    EXPECT_EQ(w1, (std::vector<float>{9, 8, 1, 3, 4, 5, 0}));
    // Keys that do not compare stay inside the range.
    std::vector<PeakRecord> odd(9, pl_peak(NAN, 0));
    odd[4].w1 = 1.0f;
    // Comparisons with NaN are false, so a sort cannot count on a key to stop it. The upper end of
    // 100 is also far past the last entry, 8, and has to be held to the list.
    peak_list_sort_w1(odd, 0, 100);
    EXPECT_EQ(odd.size(), 9u);
}

// The last argument of undo_swap_peak_list picks the direction: 1 saves the list into the undo
// copy, 0 restores it.
TEST(PeakListUndo, SaveRestoreAndEmptyCases) {
    auto object = new_object(kKind1D);
    ViewerObject* o = object.get();
    set_peak_list(o, 0, {pl_peak(0, 1), pl_peak(0, 2), pl_peak(0, 3)});
    const PeakRecord* copy = undo_swap_peak_list(o, 0, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(undo_peak_count(o, 0), 3);
    // The undo copy has storage of its own, so later changes to the list do not reach it.
    EXPECT_NE(copy, peak_list(o, 0));

    set_peak_list(o, 0, {});
    EXPECT_EQ(undo_swap_peak_list(o, 0, 1), nullptr);  // an empty list keeps the older copy
    EXPECT_EQ(undo_peak_count(o, 0), 3);

    // Restoring copies the saved peaks and does not use them up, so a second round must give the
    // same list and leave the undo count at 3.
    for (int round = 0; round < 2; ++round) {
        const PeakRecord* restored = undo_swap_peak_list(o, 0, 0);
        ASSERT_NE(restored, nullptr);
        EXPECT_NE(restored, undo_peak_list(o, 0));
        EXPECT_EQ(pl_w2(*peak_list_ref(o, 0)), (std::vector<float>{1, 2, 3})) << round;
        EXPECT_EQ(undo_peak_count(o, 0), 3);
    }

    auto fresh = new_object(kKind1D);
    set_peak_list(fresh.get(), 0, {pl_peak(0, 7)});
    // Restoring where nothing was ever saved returns null and also empties the current list: the
    // peak at 7 is gone afterwards.
    EXPECT_EQ(undo_swap_peak_list(fresh.get(), 0, 0), nullptr);
    EXPECT_EQ(peak_count(fresh.get(), 0), 0);
    EXPECT_TRUE(peak_list_ref(fresh.get(), 0)->empty());
    free_object(&fresh);
    free_object(&object);
}

TEST(PeakListTests, EqualityRangesAndPlanes) {
    const PeakRecord a = pl_peak(10, 20, 30);
    const float tolerance[3] = {0.1f, 0.1f, 0.1f};
    // Without a tolerance argument, peaks 0.005 apart in each direction are equal and peaks 0.01
    // apart are not. The explicit tolerance of 0.1 then accepts a distance of 0.05.
    EXPECT_EQ(peaks_equal(a, pl_peak(10.005f, 20.005f, 30.005f)), 1);
    EXPECT_EQ(peaks_equal(a, pl_peak(10.01f, 20.01f, 30.01f)), 0);
    EXPECT_EQ(peaks_equal(a, pl_peak(10.05f, 20.05f, 30.05f)), 0);
    EXPECT_EQ(peaks_equal(a, pl_peak(10.05f, 20.05f, 30.05f), tolerance), 1);

    const Region region{10, 20, 10, 20};
    struct Case {
        float pos;
        int inside;
    };
    // Inside means from one point above the lower edge up to just below the upper edge: with edges
    // 10 and 20, 11.0 is in and 10.9 is out, 19.99 is in and 20.0 is out.
    for (const Case& c : {Case{10.9f, 0}, Case{20.0f, 0}, Case{11.0f, 1}, Case{19.99f, 1}}) {
        // The first record has w1 = 0, outside the region, so the range test must look at w2
        // alone. The other two move one coordinate at a time and keep the other at 15, so each
        // axis of the 2D test is checked by itself.
        const PeakRecord column = pl_peak(0, c.pos), row = pl_peak(c.pos, 15), both = pl_peak(15, c.pos);
        EXPECT_EQ(peak_inside_range(&region, &column), c.inside) << c.pos;
        EXPECT_EQ(peak_inside_region_2d(&region, &row), c.inside) << c.pos;
        EXPECT_EQ(peak_inside_region_2d(&region, &both), c.inside) << c.pos;
    }

    float x = 0, y = 0;
    const PeakRecord cube_peak = pl_peak(12.5f, 7.8f, 15.5f);
    // Without a region the peak is accepted whatever the plane, and the two coordinates within the
    // plane are handed out. Axis 1 is w2, so x is w1 and y is w3.
    EXPECT_EQ(peak_in_plane_region(nullptr, &cube_peak, &x, &y, 0, 1), 1);
    EXPECT_EQ(x, 12.5f);
    EXPECT_EQ(y, 15.5f);
    // The plane number is compared with the position cut to a whole number: 7.8 belongs to plane 7
    // and not to plane 8.
    EXPECT_EQ(peak_in_plane_region(&region, &cube_peak, &x, &y, 7, 1), 1);
    EXPECT_EQ(peak_in_plane_region(&region, &cube_peak, &x, &y, 8, 1), 0);

    Multiplet m;
    // The multiplet test is wider than the peak tests above: 10.7 and 20.9 still count as inside
    // the region 10 to 20, and 21.0 is the first value refused here.
    m.s = std::make_shared<std::vector<float>>(std::vector<float>{10.7f, 15.0f, 20.9f});
    EXPECT_EQ(peak_region_inside(&region, &m), 1);
    m.s->back() = 21.0f;
    EXPECT_EQ(peak_region_inside(&region, &m), 0);
}

// Each column is a block of kStride entries with its data starting at entry 1. The first two
// columns begin with -65536, and 65536 follows the last peak in each of the three.
TEST(PeakConversions, ColumnFormGuardsRoundingAndCut) {
    constexpr int kStride = 65536;
    std::vector<int32_t> clist(3 * kStride, 99);
    const std::vector<PeakRecord> peaks = {pl_peak(10.5f, 10.49f), pl_peak(1, 2), pl_peak(3, 4)};
    std::vector<PeakRecord> in = peaks;
    in[0].intensity = -7.9;
    ASSERT_EQ(peaks_to_clist(in, clist, kStride), 3);
    auto at = [&](int c, int e) { return clist[static_cast<std::size_t>(c * kStride + e)]; };
    EXPECT_EQ((std::vector<int32_t>{at(0, 0), at(1, 0), at(2, 0)}), (std::vector<int32_t>{-65536, -65536, 5}));
    EXPECT_EQ((std::vector<int32_t>{at(0, 4), at(1, 4), at(2, 4)}), (std::vector<int32_t>{65536, 65536, 65536}));
    // Positions are rounded, so 10.5 gives 11 and 10.49 gives 10, but the intensity is cut towards
    // zero, so -7.9 gives -7.
    EXPECT_EQ((std::vector<int32_t>{at(0, 1), at(1, 1), at(2, 1)}), (std::vector<int32_t>{11, 10, -7}));

    LoggedDir dir;
    std::vector<int32_t> small(15, 0);
    const std::vector<PeakRecord> four = {pl_peak(1, 1), pl_peak(2, 2), pl_peak(3, 3), pl_peak(4, 4)};
    // A stride of 5 leaves room for 3 peaks between the two guard entries. The fourth peak is
    // dropped with a message, and the end guard still stands at entry 4, inside its own column.
    EXPECT_EQ(peaks_to_clist(four, small, 5), 3);
    EXPECT_NE(dir.log().find(kPeakListTooLargeForColumns), std::string::npos);
    EXPECT_EQ(small[4], 65536);
    EXPECT_EQ(small[10], 5);

    std::vector<PeakRecord> back(3);
    // Every field is filled beforehand, so the checks below can tell fields that the conversion
    // clears from those it leaves alone: type and w4 survive, the others go to zero.
    for (PeakRecord& p : back) {
        p.type = 2;
        p.w3 = 9;
        p.w4 = 6;
        p.volume = p.idistance = p.vdistance = 1;
        p.quality = 1;
        p.reserved = 1;
        p.name[0] = 'x';
    }
    // With a last argument of 1 the two position columns change places. The third peak went in as
    // w1 3 and w2 4 and comes back with w1 4.
    ASSERT_EQ(clist_to_peaks(clist, 3, kStride, back, 1), 3);
    EXPECT_EQ(back[0].w1, 10.0f);
    EXPECT_EQ(back[0].w2, 11.0f);
    EXPECT_EQ(back[0].intensity, -7.0);
    EXPECT_EQ(back[2].w1, 4.0f);
    EXPECT_EQ(back[1].w3, 0.0f);
    EXPECT_EQ(back[1].volume + back[1].idistance + back[1].vdistance + back[1].quality, 0.0);
    EXPECT_EQ(back[1].reserved, 0);
    EXPECT_EQ(back[1].name[0], '\0');
    EXPECT_EQ(back[1].type, 2);
    EXPECT_EQ(back[1].w4, 6.0f);
}

// Entry 0 of the hypothesis list carries the count and the peaks start at entry 1, so 16384
// entries hold 16383 peaks and the last record finds no place.
TEST(PeakConversions, HypothesisAndUserPeakForms) {
    std::vector<PeakRecord> records(16384, pl_peak(1, 2, 3));
    // The copy has to stop at the field's 40 bytes by itself, since there is no terminator to stop
    // it; the target name has room for all 40 and its own terminator.
    std::memset(records[0].name, 'n', sizeof records[0].name);  // 40 bytes, no terminator
    std::vector<HypothesisEntry> hlist(16384);
    ASSERT_EQ(peaks_to_hlist(records.data(), hlist.data(), 16384), 16383);
    EXPECT_EQ(hlist[0].number, 16383);
    EXPECT_EQ(hlist[16383].number, 16383);
    EXPECT_EQ(hlist[1].value, 1.0f);
    EXPECT_EQ(std::string(hlist[1].name), std::string(40, 'n'));

    std::snprintf(hlist[1].name, sizeof hlist[1].name, "%s", std::string(47, 'h').c_str());
    hlist[1].w3 = 5.5f;
    std::vector<PeakRecord> back(16383);
    ASSERT_EQ(hlist_to_peaks(back.data(), hlist.data()), 16383);
    // The way back is narrower: 47 letters go into a field of 40 bytes, which leaves 39 and the
    // terminator.
    EXPECT_EQ(std::string(back[0].name), std::string(39, 'h'));
    EXPECT_EQ(back[0].w3, 5.5f);

    // The kind in entry 0 applies to the whole list. With 4, value2 becomes the volume, 100 * 2 =
    // 200 for the second peak; with 0 the volume stays 0.
    for (int mode : {4, 0}) {
        std::vector<UserPeak> user(3);
        std::memset(user.data(), 0, user.size() * sizeof(UserPeak));
        user[0].number = 2;
        user[0].kind = static_cast<std::int16_t>(mode);
        for (int k = 1; k <= 2; ++k) {
            user[k].w1 = 1.5f * k;
            user[k].w2 = 2.5f * k;
            user[k].value2 = 100.0f * k;
            std::snprintf(user[k].name, sizeof user[k].name, "u%d", k);
        }
        std::vector<PeakRecord> peaks(2);
        ASSERT_EQ(user_peaks_to_peaks(peaks.data(), user.data()), 2);
        EXPECT_EQ(peaks[1].w2, 5.0f);
        EXPECT_STREQ(peaks[1].name, "u2");
        EXPECT_EQ(peaks[1].volume, mode == 4 ? 200.0 : 0.0) << mode;
    }
}

TEST(PeakConversions, VolumeListByDimensionAndKind) {
    LoggedDir dir;
    // The volumes of kind 1 are multiplied by 2 to the power of this value, here 8, so the stored
    // 3.0 becomes 24.0. The file lies beside the spectrum named in the header, where it can be
    // found from the path.
    dir.dir.write("procs", "##TITLE= parameters\n##$NC_proc= 3\n##END=\n");
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", dir.file("2rr").c_str());
    h.dim_code = 2;
    std::vector<VolumeRecord> vlist(3);
    vlist[0] = VolumeRecord{1, 2, 0, 0, 0, 0};
    vlist[1] = VolumeRecord{0, 0, 10.0f, 2.0f, 0.5f, 0.25f};
    vlist[2] = VolumeRecord{0, 0, 20.0f, 3.0f, 1.5f, 1.25f};
    struct Case {
        int dim;
        std::int16_t kind;
        double volume;
        double intensity;
        const char* report;
    };
    // Kind 2 volumes are taken as they are and nothing is reported. In the 3D case the peak also
    // keeps its own intensity of 7 instead of taking the 20 from the list.
    for (const Case& c : {Case{2, 1, 24.0, 20.0, "volumes re-scaled\n"}, Case{2, 2, 3.0, 20.0, ""},
                          Case{3, 2, 3.0, 7.0, ""}}) {
        // A fresh capture in each round keeps one case's report out of the next comparison.
        PlReportCapture report;
        h.dim_code = c.dim;
        vlist[0].mark = c.kind;
        std::vector<PeakRecord> peaks(2);
        for (PeakRecord& p : peaks) p.intensity = 7.0;
        EXPECT_EQ(apply_vlist(&h, peaks, vlist), 2);
        EXPECT_EQ(peaks[1].volume, c.volume) << c.kind;
        EXPECT_EQ(peaks[1].intensity, c.intensity) << c.dim;
        EXPECT_EQ(peaks[1].idistance, 1.5);
        EXPECT_EQ(peaks[1].vdistance, 1.25);
        EXPECT_EQ(report.text(), c.report);
    }
}

TEST(PeakConversions, PlanePositionOfHistogramAndMsRelativeIntensities) {
    auto histogram = new_object(kKindHistogram);
    PeakRecord p = pl_peak(1, 2, 3);
    // A histogram has no plane to place the peak in, so the record must come back unchanged.
    set_peak_plane_position(histogram.get(), &p, 8.0f, 9.0f);
    EXPECT_EQ((std::vector<float>{p.w1, p.w2, p.w3}), (std::vector<float>{1, 2, 3}));
    free_object(&histogram);

    auto ms = new_object(kKindMs1D);
    std::vector<PeakRecord> peaks(3);
    peaks[0].intensity = 50;
    peaks[1].intensity = 200;
    peaks[2].intensity = 100;
    set_peak_list(ms.get(), 0, peaks);
    // The strongest peak becomes 100 and the others follow in proportion, 50 / 200 giving 25. The
    // result goes into the volume field.
    ms_relative_intensities(ms.get(), 0);
    const PeakRecord* out = peak_list(ms.get(), 0);
    EXPECT_EQ((std::vector<double>{out[0].volume, out[1].volume, out[2].volume}),
              (std::vector<double>{25, 100, 50}));
    free_object(&ms);
}

TEST(NearestPeak, OneDimensionalReachAndMessages) {
    LoggedDir dir;
    const Region region{1, 1, 1, 1001};
    const GrRect rect{10, 0, 500, 200};
    PlObject o(kKind1D, 1, region, rect);
    float fx = 0, fy = 0;
    window_scale_factors(&region, &rect, &fx, &fy);
    const int x = 110;
    // The pointer is 100 pixels into a rectangle 500 pixels wide that shows about 1000 points, so
    // it stands 200 points past the first column.
    const float point = region.first_col + (x - rect.x) / fx;  // 201
    // The nearer peak comes second, so the index of 1 shows that the distances were compared and
    // not just the first entry taken.
    set_peak_list(o.get(), 0, {pl_peak(1, point + 30.0f), pl_peak(1, point + 19.9f)});
    int set = -1, index = -1;
    EXPECT_EQ(find_nearest_peak(o.get(), x, 0, &set, &index, 1), 0);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(index, 1);

    // At this scale the reach ends just short of 20 points: 19.9 was found above, 20.0 is not.
    set_peak_list(o.get(), 0, {pl_peak(1, point + 20.0f)});
    EXPECT_EQ(find_nearest_peak(o.get(), x, 0, &set, &index, 1), -1);
    EXPECT_NE(dir.log().find("You must move cursor closer to an existing (visible) peak"), std::string::npos);
    float distance = 0;
    EXPECT_EQ(nearest_peak_1d(&region, &rect, *peak_list_ref(o.get(), 0), x, &distance), -1);
    // When no peak is in reach the distance comes back as 2 to the power of 30, a value larger
    // than any real distance in this window.
    EXPECT_EQ(distance, 1073741824.0f);

    o.get()->data_sets[0].peak_flags[0] = 0;
    EXPECT_EQ(find_nearest_peak(o.get(), x, 0, &set, &index, 1), -1);
    EXPECT_NE(dir.log().find("You must first create peaks (e.g. Manual pick, Auto pick)"), std::string::npos);
    // The last argument switches the messages. With 0 both failures, no shown peaks and none near
    // enough, return -1 without raising the count.
    const unsigned long before = messages_put_out();
    EXPECT_EQ(find_nearest_peak(o.get(), x, 0, &set, &index, 0), -1);
    o.get()->data_sets[0].peak_flags[0] = 1;
    EXPECT_EQ(find_nearest_peak(o.get(), x, 0, &set, &index, 0), -1);
    EXPECT_EQ(messages_put_out(), before);

    // A region of one column skips the data set.
    *object_data_region(o.get(), 0) = Region{1, 1, 5, 5};
    EXPECT_EQ(find_nearest_peak(o.get(), x, 0, &set, &index, 0), -1);
}

TEST(NearestPeak, TwoDimensionalAcceptanceAndDataSets) {
    const Region region{1, 101, 1, 201};
    const GrRect rect{0, 0, 400, 300};
    PlObject o(kKind2D, 2, region, rect);
    float fx = 0, fy = 0;
    window_scale_factors(&region, &rect, &fx, &fy);
    const int x = 200, y = 150;
    const float col = region.first_col + x / fx, row = region.first_row + y / fy;
    // A peak at squared distance d along the columns.
    auto at = [&](float d2) { return pl_peak(row, col + std::sqrt(d2)); };
    int set = -1, index = -1;
    set_peak_list(o.get(), 0, {at(150)});
    EXPECT_EQ(find_nearest_peak(o.get(), x, y, &set, &index, 0), 0);
    // The peak at 150 was accepted while alone and is still the nearest, yet a second one at 180
    // makes the search fail. Acceptance therefore depends on the other peaks in the list and not
    // just on the smallest distance.
    set_peak_list(o.get(), 0, {at(150), at(180)});
    EXPECT_EQ(find_nearest_peak(o.get(), x, y, &set, &index, 0), -1);

    set_peak_list(o.get(), 0, {at(90)});
    // The best peak is sought across data sets: 50 in the second beats 90 in the first.
    set_peak_list(o.get(), 1, {at(300), at(50)});
    ASSERT_EQ(find_nearest_peak(o.get(), x, y, &set, &index, 0), 0);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(index, 1);
    // Both data sets now have a peak at 50, and on a tie the earlier data set wins.
    set_peak_list(o.get(), 0, {at(50)});
    ASSERT_EQ(find_nearest_peak(o.get(), x, y, &set, &index, 0), 0);
    EXPECT_EQ(set, 0);
}

TEST(NearestPeak, PlaneOfACube) {
    const Region region{1, 101, 1, 101};
    const GrRect rect{0, 0, 100, 100};
    PlObject o(kKind3D, 1, region, rect);
    DataSet3D* cube = object_cube(o.get(), 0);
    ASSERT_NE(cube, nullptr);
    cube->current_plane = 0;
    cube->plane_index[0] = 12;
    cube->plane_regions[0] = region;
    // Pointer (50, 50): row 51, column 51.
    set_peak_list(o.get(), 0, {pl_peak(51, 51, 13.0f), pl_peak(52, 52, 12.7f)});
    int set = -1, index = -1;
    ASSERT_EQ(find_nearest_peak(o.get(), 50, 50, &set, &index, 0), 0);
    EXPECT_EQ(index, 1);
    // When the whole cube is shown there is no single plane to search, so no peak is found.
    cube->current_plane = kPlaneCube;
    EXPECT_EQ(find_nearest_peak(o.get(), 50, 50, &set, &index, 0), -1);
}

TEST(PeakListMerge, UnionAndIntersection) {
    std::vector<PeakRecord> a, b;
    for (int k = 1; k <= 12; ++k) a.push_back(pl_peak(0, static_cast<float>(k)));
    for (float w2 : {100.0f, 9.0f, 101.0f, 7.0f, 102.0f, 5.0f, 103.0f, 3.0f, 104.0f, 105.0f})
        b.push_back(pl_peak(0, w2));
    std::vector<PeakRecord> a4 = a, b4 = b;
    // Of the ten peaks in b, four (9, 7, 5, 3) are also in a, so the union has 12 + 6 = 18. The
    // list a comes first, followed by the unmatched peaks of b in their own order.
    ASSERT_EQ(merge_peak_lists(a4, b4, kMergeUnion), 18);
    std::vector<float> expected;
    for (int k = 1; k <= 12; ++k) expected.push_back(static_cast<float>(k));
    for (float w2 : {100.0f, 101.0f, 102.0f, 103.0f, 104.0f, 105.0f}) expected.push_back(w2);
    EXPECT_EQ(pl_w2(a4), expected);
    EXPECT_EQ(pl_w2(b4), expected);
    // Both lists receive the result, each in its own storage, so a later change to one does not
    // show in the other.
    EXPECT_NE(a4.data(), b4.data());

    std::vector<PeakRecord> a3 = a, b3 = b;
    ASSERT_EQ(merge_peak_lists(a3, b3, kMergeIntersection), 4);
    // The common peaks follow the order of a, not that of b, where they stood as 9, 7, 5, 3.
    EXPECT_EQ(pl_w2(a3), (std::vector<float>{3, 5, 7, 9}));
    EXPECT_EQ(pl_w2(b3), (std::vector<float>{3, 5, 7, 9}));

    // 1 and 1.001 count as the same position. Matching is one to one, so two close peaks need two
    // partners.
    std::vector<PeakRecord> twins = {pl_peak(0, 1), pl_peak(0, 1.001f)}, single = {pl_peak(0, 1), pl_peak(0, 1)};
    EXPECT_EQ(merge_peak_lists(twins, single, kMergeUnion), 2);  // each twin cancels one
    std::vector<PeakRecord> twins2 = {pl_peak(0, 1), pl_peak(0, 1.001f)}, one = {pl_peak(0, 1)};
    EXPECT_EQ(merge_peak_lists(twins2, one, kMergeUnion), 2);  // the one is cancelled once
    std::vector<PeakRecord> x, y;
    // An unknown mode is refused with -1.
    EXPECT_EQ(merge_peak_lists(x, y, 5), -1);
}

}  // namespace
