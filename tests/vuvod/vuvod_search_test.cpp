// Searches of reference spectra by bucket regions and by the regions of a
// row, the signal list of a compound, and the source and spectra form.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/registry.h"
#include "vuvod/vuvod_search.h"

namespace {

using namespace forms_test;
using form_layout::ok;
using form_layout::pick;

// Builds small synthetic 1D spectra on disk and searches them by ppm regions, then drives the
// source form and the search setup with scripted answers. The fixture collects the paths of the
// spectra a test adds, hands them to the search as a null-ended pointer list and copies the hits
// back into strings. Spectra have to be added before a search is run, and scripted answers have to
// be queued before the call that opens the form or box.
constexpr int kPoints = 1024;  // 10 .. 0 ppm

// Lines at ppm positions with heights.
std::vector<std::int32_t> spectrum_with(const std::vector<std::array<double, 2>>& lines) {
    std::vector<std::int32_t> p(kPoints, 0);
    for (const auto& l : lines) {
        // For 8.0 ppm this is 2.0 / 10 * 1024 = 204.8, rounded to point 205, which lies at 7.998
        // ppm.
        const int centre = static_cast<int>(std::lround((10.0 - l[0]) / 10.0 * kPoints));
        // A line covers five points with heights h, h/2 and h/5 outwards from the centre, so the
        // centre must lie at least two points inside the axis. Points are assigned, not summed: of
        // two overlapping lines the later one wins.
        for (int d = -2; d <= 2; ++d) p[static_cast<std::size_t>(centre + d)] = static_cast<std::int32_t>(l[1] / (1 + d * d));
    }
    return p;
}

class SearchTest : public FormsTest {
protected:
    // Returns a copy of the path, so the caller's string stays good when paths_ grows with further
    // calls.
    std::string add(const std::string& name, const std::vector<std::array<double, 2>>& lines) {
        paths_.push_back(bucket_test::write_1d_set(dir_.path(), name, spectrum_with(lines)));
        return paths_.back();
    }
    // The pointers are rebuilt for each search because adding a path can move the strings they
    // point into. The result holds until the next add or list call.
    char** list() {
        ptrs_.clear();
        for (std::string& p : paths_) ptrs_.push_back(p.data());
        ptrs_.push_back(nullptr);
        return ptrs_.data();
    }
    int count() const { return static_cast<int>(paths_.size()); }
    std::vector<std::string> run_buckets(const std::vector<VuvodSearchRegion>& regions, int most) {
        // One pointer more than most, for the null that ends the list of hits.
        std::vector<char*> found(static_cast<std::size_t>(most) + 1, nullptr);
        std::vector<char> names(static_cast<std::size_t>(most) * kSearchSlot);
        // The bucket search reports its candidates on the console. The output is captured around
        // the call and kept in printed_, so a test can tell a spectrum that was scored from one
        // that was dropped earlier.
        testing::internal::CaptureStdout();
        const int n = vuvod_search_buckets(list(), count(), regions.data(), static_cast<int>(regions.size()),
                                           found.data(), names.data(), most, nullptr, 0.0);
        printed_ = testing::internal::GetCapturedStdout();
        std::vector<std::string> out;
        // Copied into strings because found and names end with this function.
        for (int i = 0; i < n; ++i) out.emplace_back(found[static_cast<std::size_t>(i)]);
        EXPECT_EQ(found[static_cast<std::size_t>(n)], nullptr);
        return out;
    }
    // Same shape as run_buckets but without the console capture. The hits are counted by the
    // return value alone.
    std::vector<std::string> run_row(const std::vector<VuvodSearchRegion>& regions, int most = 16) {
        std::vector<char*> found(static_cast<std::size_t>(most) + 1, nullptr);
        std::vector<char> names(static_cast<std::size_t>(most) * kSearchSlot);
        const int n = vuvod_search_row(list(), count(), regions.data(), static_cast<int>(regions.size()), found.data(),
                                       names.data(), most);
        return std::vector<std::string>(found.begin(), found.begin() + n);
    }
    std::vector<std::string> paths_;
    std::vector<char*> ptrs_;
    std::string printed_;  // the console lines of the last bucket search
};

TEST_F(SearchTest, BucketSearchTakesSpectraWithEveryRegionAboveFivePercent) {
    const std::string both = add("both", {{8.0, 1e6}, {3.0, 5e5}});
    add("first_only", {{8.0, 1e6}});
    // The second line has 1e4 against 1e6, which is 1 percent and below the limit. In the first
    // spectrum it is 5e5, or 50 percent.
    const std::string weak = add("weak_second", {{8.0, 1e6}, {3.0, 1e4}});
    // Regions are given with the high ppm end first. At 102.4 points per ppm, 0.1 ppm to either
    // side takes in the whole five-point line.
    const std::vector<VuvodSearchRegion> regions = {{8.1f, 7.9f, {0, 0}}, {3.1f, 2.9f, {0, 0}}};
    EXPECT_EQ(run_buckets(regions, 10), std::vector<std::string>{both});
    // The scored candidate is taken and, like every scored one, also gets
    // the "fail:" line.
    EXPECT_NE(printed_.find("\nok:  " + both + ": subm=1.000000, posm=1.000000\n"), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("\nfail: " + both + ": subm=1.000000, posm=1.000000\n"), std::string::npos) << printed_;
    // The weak spectrum is dropped before scoring, so it does not get the "fail:" line that a
    // scored one gets.
    EXPECT_EQ(printed_.find("fail: " + weak), std::string::npos) << printed_;
    // A region outside the axis makes no candidate.
    EXPECT_TRUE(run_buckets({{8.1f, 7.9f, {0, 0}}, {12.0f, 11.5f, {0, 0}}}, 10).empty());
}

TEST_F(SearchTest, BucketSearchStopsOneBelowMost) {
    for (int i = 0; i < 12; ++i) add("s" + std::to_string(i), {{5.0, 1e6}});
    // All twelve spectra match, yet a maximum of 10 yields nine hits.
    EXPECT_EQ(run_buckets({{5.1f, 4.9f, {0, 0}}}, 10).size(), 9u);
}

TEST_F(SearchTest, RowSearchNeedsARegionEndInsideEverySegment) {
    const std::string path = add("row", {{8.0, 1e6}});
    // The low end, 7.0, is far from the line at 8.0, so the match rests on the high end at 8.02.
    // In the next call the roles are swapped and 8.01 is the low end.
    EXPECT_EQ(run_row({{8.02f, 7.0f, {0, 0}}}), std::vector<std::string>{path});
    EXPECT_EQ(run_row({{9.0f, 8.01f, {0, 0}}}), std::vector<std::string>{path});
    // Enclosing the segment without an end inside leaves it unexplained.
    EXPECT_TRUE(run_row({{9.0f, 7.0f, {0, 0}}}).empty());
    // Without regions nothing explains the segment, so the spectrum is not a hit.
    EXPECT_TRUE(run_row({}).empty());

    std::FILE* f = std::tmpfile();
    ASSERT_EQ(compound_ppm_list(f, "Glucose", path.c_str()), 0);
    // The list was written through the same stream, so it has to be rewound before it can be read
    // back.
    std::rewind(f);
    char line[128] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    // The position is that of the data point, not the 8.0 asked for: point 205 gives 10 - 205 * 10
    // / 1024 = 7.998.
    EXPECT_STREQ(line, "COMPOUND= \"Glucose\"  PPM= 7.998\n");
    EXPECT_EQ(compound_ppm_list(std::tmpfile(), "x", dir_.file("missing/1r").c_str()), -1);
}

TEST_F(SearchTest, SourceFormShowsTheFieldsOfItsMode) {
    // cleared starts at 1 so that the 0 expected after OK must come from the form.
    int source = 0, disk = 0, db = 0, title_flag = 0, molecule = 0, peaks = 0, keys = 0, cleared = 1, filter = 0;
    char a[] = "/b/one/", b[] = "/b/two/", n[] = "not connected";
    char* disk_list[] = {a, b, nullptr};
    char* db_list[] = {n, nullptr};
    char compound[kVuvodNameSize] = "*", experiment[kVuvodNameSize] = "*", title_text[132] = "*";
    // The steps run in order inside the form call: check the opening state, switch the data
    // source, check again, confirm. Field 0 is the data source, and its value decides which of the
    // two base fields can be used.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select source and spectra");
              std::vector<std::string> labels;
              for (const DialogField& f : d->field_table) labels.push_back(f.label ? f.label : "");
              EXPECT_EQ(labels, (std::vector<std::string>{"data source ", "VUVOD               ", "VUVOD from SQL      ",
                                                          "compound name       ", "experiment type     ",
                                                          "evaluate spectrum title ", "evaluate molfile        ",
                                                          "evaluate peaks          ", "evaluate keys           ",
                                                          "filter", "search string in spectrum title",
                                                          "title               "}));
              // With source 0 the registered bases in field 1 are open and the database list in
              // field 2 is locked. Picking entry 1 of field 0 reverses the two.
              EXPECT_TRUE(enabled(d, 1));
              EXPECT_FALSE(enabled(d, 2));
          }),
          pick(0, 1), check([](DialogRecord* d) {
              EXPECT_FALSE(enabled(d, 1));
              EXPECT_TRUE(enabled(d, 2));
          }),
          ok()});
    EXPECT_EQ(select_source_and_spectra_form(&source, db_list, &db, disk_list, &disk, nullptr, nullptr, nullptr, nullptr,
                                             compound, experiment, title_text, &title_flag, &molecule, &peaks, &keys,
                                             &cleared, &filter, 24, nullptr, nullptr),
              1);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(cleared, 0);

    // Data-tree mode with a 1D / 2D choice: 2D writes "2rr " and dims 2.
    DataPathRecord record{};
    // The two low bits of 0x403 are 1 and 2, so both dimensions are on offer. After the choice
    // dims holds 2 alone.
    int dims = 0x403;
    char data_type[64] = "";
    push({check([](DialogRecord* d) {
              std::vector<std::string> labels;
              for (const DialogField& f : d->field_table) labels.push_back(f.label ? f.label : "");
              EXPECT_EQ(labels.front(), "Partition          ");
              // The call below passes null for the compound text, and the form then has no field
              // for it.
              EXPECT_EQ(std::count(labels.begin(), labels.end(), "compound name       "), 0);
              // The position is checked because the pick that follows addresses the field by index
              // 8.
              EXPECT_EQ(labels[8], "Data type");
          }),
          pick(8, 1), ok()});
    EXPECT_EQ(select_source_and_spectra_form(nullptr, nullptr, nullptr, nullptr, nullptr, disk_list, &record, &dims,
                                             data_type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, 2, nullptr, nullptr),
              1);
    // The trailing blank is part of the stored value, in the record as well as in the separate
    // text.
    EXPECT_STREQ(record.dataType, "2rr ");
    EXPECT_STREQ(data_type, "2rr ");
    EXPECT_EQ(dims, 2);
}

TEST_F(SearchTest, SearchSetupWithoutRegisteredBasesIsRefused) {
    auto record = std::make_unique<VuvodSearch>();
    // Answers the message box that the refused call opens; the call returns after the box is
    // closed.
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(select_sbases_for_search(record.get(), nullptr, 1, 24), -1);
    EXPECT_EQ(shown().back().text, "no SBASES registered / created");

    // A registered base and a cancelled form.
    dir_.write("korvel.ini", "[VUVOD1]\nProgPath=" + dir_.file("A") + "/\n");
    // The refused call above has already looked at the registry, so the cache must be dropped
    // before the new base can be found.
    registry_reset_cache();
    push({form_layout::cancel()});
    EXPECT_LT(select_sbases_for_search(record.get(), nullptr, 1, 24), 0);
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Select source and spectra"); }), ok()});
    EXPECT_EQ(select_sbases_for_search(record.get(), nullptr, 1, 24), 0);
    // The registered path is kept with its trailing separator, and the single base is already
    // marked as selected.
    EXPECT_STREQ(record->selection.slots[0].path, (dir_.file("A") + "/").c_str());
    EXPECT_EQ(record->selection.selected[0], 1);
}

}  // namespace
