// Automatic peak picking of mass spectra and the m/z names of their peaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemistry/ms_settings.h"
#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/ms_peak_pick.h"
#include "peaks/peak_lists.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// A mass spectrum of 1000 points over m/z 300 .. 400 (point p at 300 + 0.1 p).
constexpr int kMsPickPoints = 1000;

void ms_pick_axis(SpectrumHeader& h) {
    h.DataTypeCode = kDataMs;
    h.dim_code = 1;
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = kMsPickPoints;
        h.width[a] = 100.0f;
        h.low_edge[a] = 400.0f;
    }
}

// An MS 1D object whose data set 0 holds lines of the given heights at
// points 20, 50, 80, ... (three points apart from each neighbour's base).
DataSetMS* ms_pick_object(ViewerState* s, ViewerObject** out, const std::vector<int>& heights) {
    ViewerObject* o = append_object(s, kKindMs1D);
    auto* d = dynamic_cast<DataSetMS*>(o->data_sets[0].record.get());
    ms_pick_axis(d->shown_header);
    d->header = d->shown_header;
    d->points.assign(kMsPickPoints, 0);
    for (std::size_t k = 0; k < heights.size(); ++k) d->points[20 + 30 * k] = heights[k];
    *out = o;
    return d;
}

class MsPeakPickTest : public vexa_test::GuiTest {};

TEST_F(MsPeakPickTest, RatioZeroKeepsEveryMaximumAndReplacesOnlyWithOverwrite) {
    auto state = new_viewer_state();
    ViewerObject* o = nullptr;
    ms_pick_object(state.get(), &o, {5, 1000, 3});
    set_peak_list(o, 0, std::vector<PeakRecord>(7));
    ms_auto_peak_pick(o, 0, 0.0, 0, 0);
    EXPECT_EQ(peak_count(o, 0), 7);  // kept without overwrite
    o->data_sets[0].peaks_changed = 0;

    ms_auto_peak_pick(o, 0, 0.0, 1, 0);
    ASSERT_EQ(peak_count(o, 0), 3);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    const PeakRecord* p = peak_list(o, 0);
    EXPECT_EQ(p[0].w2, 21.0f);  // 1-based points
    EXPECT_EQ(p[1].intensity, 1000.0);
    EXPECT_EQ(p[0].type, kPeakTypeAutoPicked);
    EXPECT_STREQ(p[1].name, "305.100");  // 300 + 0.1 x 51
    EXPECT_DOUBLE_EQ(p[1].volume, 100.0);
    EXPECT_DOUBLE_EQ(p[2].volume, 0.3);

    // Other kinds are left alone; with the MS-only flag even their lists stay.
    ViewerObject* flagged = nullptr;
    ms_pick_object(state.get(), &flagged, {100});
    flagged->kind = kKindMs1D | kKindFlag;
    ms_auto_peak_pick(flagged, 0, 0.0, 1, 0);
    EXPECT_EQ(peak_count(flagged, 0), 0);
    ViewerObject* nmr = append_object(state.get(), kKind1D);
    set_peak_list(nmr, 0, std::vector<PeakRecord>(2));
    ms_auto_peak_pick(nmr, 0, 0.0, 1, 1);
    EXPECT_EQ(peak_count(nmr, 0), 2);
}

TEST_F(MsPeakPickTest, SettingsKeepTheBiggestInAscendingOrder) {
    // 25 lines of 100 .. 2500 (every one above 1 % of the biggest) and one of
    // 20, below it.
    std::vector<int> heights;
    for (int k = 1; k <= 25; ++k) heights.push_back(((k * 7) % 25 + 1) * 100);
    heights.push_back(20);
    auto state = new_viewer_state();
    ViewerObject* o = nullptr;
    ms_pick_object(state.get(), &o, heights);
    ms_auto_peak_pick(o, 0, -1.0, 0, 1);
    ASSERT_EQ(peak_count(o, 0), 10);
    const PeakRecord* p = peak_list(o, 0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(p[k].intensity, 1600.0 + 100.0 * k) << k;

    // Mode 1: every peak above the stored threshold.
    ms_settings_save(nullptr, nullptr, 1, 0, 0.5);
    ms_auto_peak_pick(o, 0, -1.0, 1, 1);
    EXPECT_EQ(peak_count(o, 0), 13);  // 1300 .. 2500 lie above 1250
}

TEST_F(MsPeakPickTest, NamesAreTheMzInTheAxisUnit) {
    auto state = new_viewer_state();
    ViewerObject* o = nullptr;
    DataSetMS* d = ms_pick_object(state.get(), &o, {});
    std::vector<PeakRecord> peaks(1);
    peaks[0].w2 = 11.4159f;  // m/z 301.14159
    set_peak_list(o, 0, peaks);
    ms_peak_names(o, 0);
    EXPECT_STREQ(peak_list(o, 0)[0].name, "301.142");
    d->shown_header.DataTypeCode = 12345;  // no unit
    ms_peak_names(o, 0);
    EXPECT_STREQ(peak_list(o, 0)[0].name, "0.000");
}

TEST_F(MsPeakPickTest, RatioKeepsStrictPositiveMaximaAboveItsShareOfTheBiggest) {
    auto state = new_viewer_state();
    ViewerObject* o = nullptr;
    DataSetMS* d = ms_pick_object(state.get(), &o, {1, 1000, 400, 600});
    // A negative maximum (-5 between -10s) and a flat top are no peaks.
    d->points[300] = -10;
    d->points[301] = -5;
    d->points[302] = -10;
    d->points[400] = d->points[401] = 700;
    ms_auto_peak_pick(o, 0, 0.0, 1, 1);
    std::vector<double> heights;
    for (int k = 0; k < peak_count(o, 0); ++k) heights.push_back(peak_list(o, 0)[k].intensity);
    EXPECT_EQ(heights, (std::vector<double>{1, 1000, 400, 600}));

    ms_auto_peak_pick(o, 0, 0.5, 1, 1);  // above 500
    heights.clear();
    for (int k = 0; k < peak_count(o, 0); ++k) heights.push_back(peak_list(o, 0)[k].intensity);
    EXPECT_EQ(heights, (std::vector<double>{1000, 600}));
}

TEST_F(MsPeakPickTest, VolumesAreRelativeToTheFirstBiggestAndOnlyForMs1D) {
    auto state = new_viewer_state();
    ViewerObject* o = nullptr;
    ms_pick_object(state.get(), &o, {500, 1000, 1000, 250});
    ms_auto_peak_pick(o, 0, 0.0, 1, 1);
    std::vector<double> volumes;
    for (int k = 0; k < peak_count(o, 0); ++k) volumes.push_back(peak_list(o, 0)[k].volume);
    EXPECT_EQ(volumes, (std::vector<double>{50, 100, 100, 25}));

    // LC-MS peaks keep their volumes.
    ViewerObject* run = append_object(state.get(), kKindMs2D);
    std::vector<PeakRecord> peaks(2);
    peaks[0].intensity = 10;
    peaks[0].volume = 3.5;
    peaks[1].intensity = 40;
    peaks[1].volume = 7.0;
    set_peak_list(run, 0, peaks);
    ms_relative_intensities(run, 0);
    EXPECT_EQ(peak_list(run, 0)[0].volume, 3.5);
    EXPECT_EQ(peak_list(run, 0)[1].volume, 7.0);
}

TEST_F(MsPeakPickTest, StoredMaximumBelowOneKeepsNoPeaks) {
    auto state = new_viewer_state();
    for (int maximum : {0, -3}) {
        settings_save_int(kMsPickMaximumKey, maximum);
        ViewerObject* o = nullptr;
        ms_pick_object(state.get(), &o, {300, 900, 600});
        ms_auto_peak_pick(o, 0, -1.0, 0, 1);
        EXPECT_EQ(peak_count(o, 0), 0) << maximum;
        // An existing list is replaced by nothing with overwrite.
        set_peak_list(o, 0, std::vector<PeakRecord>(2));
        ms_auto_peak_pick(o, 0, -1.0, 1, 1);
        EXPECT_EQ(peak_count(o, 0), 0) << maximum;
        EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    }
    // One keeps the biggest.
    settings_save_int(kMsPickMaximumKey, 1);
    ViewerObject* o = nullptr;
    ms_pick_object(state.get(), &o, {300, 900, 600});
    ms_auto_peak_pick(o, 0, -1.0, 0, 1);
    ASSERT_EQ(peak_count(o, 0), 1);
    EXPECT_EQ(peak_list(o, 0)[0].intensity, 900.0);
}

}  // namespace
