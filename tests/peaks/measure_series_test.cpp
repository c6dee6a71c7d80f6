// The T2 fit check, the baseline offset and the text export of the
// visible spectra of an object.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/buildup_lib.h"
#include "peaks/Viewer_measure.h"
#include "peaks/measure_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_services.h"

namespace {

// Runs the baseline offset, text export and T2 fit entries by their menu labels. The 1D tests
// write flat spectra to disk, build an object from them, queue the answers and compare the points
// in memory, the files and the last text shown. The T2 tests put fit_double in place of the real
// fit; it records what it was given in one shared FitCall, which the tests also use to set its
// result and report path. Answers must be queued before the entry runs.
class SeriesTest : public measure_test::MeasureTest {
protected:
    // 1,000 points over 10 .. 0 ppm: point p at 10 - p / 100 ppm.
    std::vector<std::int32_t> flat_ = std::vector<std::int32_t>(1000, 1000);
};

TEST_F(SeriesTest, BaselineOffsetOfAFlatRegion) {
    // By the scale above, 5.5 and 5 ppm are points 450 and 500. The region's level of 1000 is
    // taken off, which leaves 0, in either order of the limits. 9.995 falls on point 0 and -0.5 on
    // point 1050, past the last point 999, so these two leave the data at 1000.
    struct Case {
        const char* left;
        const char* right;
        std::int32_t after;
    } cases[] = {
        {"5.5", "5", 0},
        {"5", "5.5", 0},
        {"9.995", "9.5", 1000},  // lower point 0: below 2
        {"1", "-0.5", 1000},     // upper point beyond the data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        ViewerObject* o = object_of({write_1d("a", flat_)}, {flat_});
        answer_numbers({c.left, c.right});
        // No declines the write back to disk; only the points in memory change.
        plat::script_push(plat::step_answer(plat::BoxResult::No));
        run_measure_entry("Check baseline offset (1D NMR)");
        // Points 0 and 999 lie outside the region 450 to 500, so the offset has to reach the whole
        // spectrum.
        for (int p : {0, 500, 999}) EXPECT_EQ(points(o, 0)[static_cast<std::size_t>(p)], c.after) << p;
        double left = 0, right = 0;
        // The limits are stored for refused regions too, and as typed: the second case keeps 5 as
        // left.
        ASSERT_EQ(settings_load(kBaselineKey, "%F %F", &left, &right), 0);
        EXPECT_DOUBLE_EQ(left, std::atof(c.left));
        free_all_objects(&s());
    }
}

TEST_F(SeriesTest, BaselineWriteBackCountsCompressedAndFailed) {
    // One minus the host's order picks the opposite one, so this file is not in native byte order.
    const SpectrumHeader a = write_1d("a", flat_, {}, 1 - io_host_byte_order());
    SpectrumHeader compressed = write_1d("b", flat_);
    // Set after writing, so the file itself still holds plain points that can be read back below.
    compressed.file_flags |= kFbFileCompressedOnly;
    SpectrumHeader lost = write_1d("c", flat_);
    // The directory does not exist, so opening this file for the write back fails.
    std::snprintf(lost.path, sizeof lost.path, "%s", (dir_.file("missing") + "/no/1r").c_str());
    object_of({a, compressed, lost}, {flat_, flat_, flat_});
    answer_numbers({"5.5", "5"});
    // Yes, then the open failure of the lost one and the summary.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok),
                       plat::step_answer(plat::BoxResult::Ok)});
    run_measure_entry("Check baseline offset (1D NMR)");
    EXPECT_EQ(read_points(a)[500], 0);
    EXPECT_EQ(read_points(compressed)[500], 1000);
    char expected[160];
    // One compressed and one failed spectrum; the one that was written is in neither count.
    std::snprintf(expected, sizeof expected, kBaselineWriteFailed, 1, 1);
    EXPECT_EQ(texts().back(), expected);
}

TEST_F(SeriesTest, TextExportSkipsSpectraBaseData) {
    SpectrumHeader a = write_1d("a", flat_), b = write_1d("b", flat_), c = write_1d("c", flat_);
    c.file_flags |= kFileFromSpectraBase;
    ViewerObject* o = object_of({a, b, c}, {flat_, flat_, flat_});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Save spectrum as text (1D NMR)");
    auto tsv = [](const SpectrumHeader& h) {
        // The export goes to a tsv directory beside the data file: x/1r gives x/tsv/1r.tsv.
        return std::filesystem::exists(std::filesystem::path(h.path).parent_path() / "tsv" / "1r.tsv");
    };
    EXPECT_TRUE(tsv(a));
    EXPECT_TRUE(tsv(b));
    EXPECT_FALSE(tsv(c));
    EXPECT_EQ(texts().back(), kTsvOneFromBase);

    object_data_header(o, 1)->file_flags |= kFbFileCompressedOnly;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Save spectrum as text (1D NMR)");
    // The compressed spectrum b now counts along with c, which makes two and selects the plural
    // text.
    EXPECT_EQ(texts().back(), "2 spectra are from a spectra base, not saved");
}

// --- T2 ----------------------------------------------------------------------------------

struct FitCall {
    int calls = 0;
    std::vector<const SpectrumHeader*> headers;
    const Region* region = nullptr;
    const GrRect* rect = nullptr;
    int result = 0;
    std::string report;
};
// A single static record, because fit_double is a plain function and has no other way to reach the
// test.
FitCall& fit_call() {
    static FitCall call;
    return call;
}

int fit_double(SpectrumHeader* const* data_sets, const Region* region, const GrRect* rect, int count,
               BuildupFitParams*, int, int*, char* result_path, int result_size) {
    FitCall& c = fit_call();
    ++c.calls;
    // Copies the pointers, not the headers, so a test can check that the object's own headers were
    // passed.
    c.headers.assign(data_sets, data_sets + count);
    c.region = region;
    c.rect = rect;
    // The fit reports back through a path; a longer one is cut to result_size, terminator
    // included.
    std::snprintf(result_path, static_cast<std::size_t>(result_size), "%s", c.report.c_str());
    return c.result;
}

class T2Test : public SeriesTest {
protected:
    void SetUp() override {
        SeriesTest::SetUp();
        buildup_fit_set_run(fit_double);
        // A fresh record per test, since the static one outlives them.
        fit_call() = FitCall{};
    }
    void TearDown() override {
        buildup_fit_set_run(nullptr);
        SeriesTest::TearDown();
    }
    // A 2D object of n data sets with integrated peaks.
    ViewerObject* series(int n) {
        ViewerObject* o = add(kKind2D, n);
        for (int i = 0; i < n; ++i) {
            levels_2d(o, i, 64, 64, 100);
            SpectrumHeader* h = object_data_header(o, i);
            // Gives each data set a path of its own, which the refusal text can then name. No file
            // is written here.
            std::snprintf(h->path, sizeof h->path, "%s/s%d/2rr", dir_.path().c_str(), i);
            h->status_bits |= kStatusPeaksIntegrated;
        }
        return o;
    }
};

TEST_F(T2Test, NeedsThreeVisibleIntegratedSpectra) {
    ViewerObject* o = series(3);
    // Leaves two of three visible, one short of what the fit needs.
    o->data_sets[1].visible = 0;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("T2-fit (2D NMR)");
    EXPECT_EQ(texts().back(), kT2TooFewSpectra);

    o->data_sets[1].visible = 1;
    object_data_header(o, 2)->status_bits &= ~kStatusPeaksIntegrated;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("T2-fit (2D NMR)");
    EXPECT_EQ(texts().back(), std::string(kT2NotIntegrated) + "\n" + object_data_header(o, 2)->path);
    // Both refusals come before the fit is called.
    EXPECT_EQ(fit_call().calls, 0);
}

TEST_F(T2Test, HandsTheVisibleSeriesToTheFit) {
    ViewerObject* o = series(4);
    // Hiding the first leaves data sets 1 to 3, just enough, and shows that hidden ones are
    // skipped.
    o->data_sets[0].visible = 0;
    const std::string report = dir_.file("t2_report.txt");
    { std::FILE* f = std::fopen(report.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs("T2\n", f); std::fclose(f); }
    fit_call().report = report;
    plat::script_push(plat::step_close());  // the report window
    run_measure_entry("T2-fit (2D NMR)");
    ASSERT_EQ(fit_call().calls, 1);
    EXPECT_EQ(fit_call().headers, (std::vector<const SpectrumHeader*>{object_data_header(o, 1), object_data_header(o, 2),
                                                                      object_data_header(o, 3)}));
    // Region and rectangle come from the first visible data set, index 1, not from index 0.
    EXPECT_EQ(fit_call().region, object_data_region(o, 1));
    EXPECT_EQ(fit_call().rect, object_data_rect(o, 1));
    EXPECT_EQ(s().command_state, 0);

    // No step is queued for this run: a failed fit opens no report window, yet the command state
    // must still be released.
    fit_call().result = -1;
    run_measure_entry("T2-fit (2D NMR)");
    EXPECT_EQ(fit_call().calls, 2);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
