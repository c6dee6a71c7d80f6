// HPLC tables from text chromatograms, and the recalculation of an advanced
// table for new spectra with the user's taken-out buckets carried over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_driver.h"
#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_hplc.h"
#include "buckets/bucket_table.h"
#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_uv.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/w_gr_events.h"

namespace {

using bucket_test::BucketTest;
namespace fs = std::filesystem;

// A text chromatogram of 101 points over 0 .. 10 min; value(k) at point k.
std::string write_ctx(const vexa_test::TempDir& dir, const std::string& name, double (*value)(int)) {
    // The header states 101 points over 0 to 10 minutes, which makes the spacing 0.1 minutes. The
    // loop below has to run up to and including 100 to deliver that many lines.
    std::string text = "[Sample Name]\n\"" + name + "\"\n[Points per Chromatogram]\n101\n[Time Range]\n0.0\n10.0\n"
                       "[Chromatogram Data]\n";
    for (int k = 0; k <= 100; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%.3f;%.3f\n", k * 0.1, value(k));
        text += line;
    }
    return dir.write(name + ".ctx", text);
}

// Rises from 100 to 200, so sums over later buckets of equal width are larger.
double ramp(int k) { return 100.0 + k; }
// Stays between 10 and 90. Being positive throughout, its sum can serve as a divisor when the row
// is scaled.
double wave(int k) { return 50.0 + 40.0 * std::sin(k * 0.2); }

class BucketHplcTest : public BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        bucket_set_batch_mode();
    }
    void TearDown() override {
        // The cancelling test installs a hook. It is removed here and not in that test, because a
        // failed ASSERT would leave the test early and keep the hook for the next one.
        PendingEventsHookSet(nullptr);
        bucket_clear_batch_mode();
        BucketTest::TearDown();
    }
    std::unique_ptr<BucketTable> table(const std::string& folder, float from, float to, float width, int generation,
                                       int scale_mode) {
        // Both chromatograms are written anew on each call. A test that wants a damaged file must
        // therefore damage it after calling this.
        paths_ = {write_ctx(dir_, "run1", ramp), write_ctx(dir_, "run2", wave)};
        auto t = bucket_table_new();
        t->nSpectra = 2;
        // The count is set first because the arrays are sized from it; paths and attributes are
        // filled in further down.
        EXPECT_EQ(bucket_table_alloc_arrays(t.get()), 0);
        // The defaults come before the test's own settings, which would otherwise be overwritten.
        bucket_set_kind_defaults(t.get(), 3);
        for (int s = 0; s < 2; ++s) {
            std::snprintf(t->spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "%s",
                          paths_[static_cast<std::size_t>(s)].c_str());
            t->attributes->values[2][static_cast<std::size_t>(s)] = s + 1;
        }
        BucketParams& b = *t->b;
        b.from[0] = from;
        b.to[0] = to;
        // For these one-dimensional tables the height field carries the bucket width in minutes; 0
        // leaves the width to the calculation.
        b.height = width;
        b.generation = generation;
        b.scaleMode = scale_mode;
        bucket_location_set_folder(&t->location, folder.c_str());
        return t;
    }
    // Reads the data file directly, without the table reader. It relies on a binary file in the
    // host's byte order, with all buckets of the first spectrum followed by those of the second.
    static std::vector<double> rows(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<double> v;
        double x;
        while (in.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
        return v;
    }
    std::vector<std::string> paths_;
};

TEST_F(BucketHplcTest, OnePointPerBucketAndUnscaledRowsWithoutDivisor) {
    const std::string folder = dir_.file("hplc_points");
    // Scale mode 7 has no divisor: the rows stay as bucketed.
    auto t = table(folder, 1.0f, 9.0f, 0.0f, 1, 7);
    ASSERT_EQ(bucket_hplc_table(t.get()), 0);
    // The width was given as 0 and is replaced by the point spacing, 10 minutes over 100 steps.
    // The range of 8 minutes then holds 8 / 0.1 = 80 buckets.
    EXPECT_NEAR(t->b->height, 0.1f, 1e-6);
    ASSERT_EQ(t->nBuckets, 80);
    const std::vector<double> v = rows(folder + "/bucket_table");
    ASSERT_EQ(v.size(), 160u);
    for (int s = 0; s < 2; ++s) {
        SpectrumHeader h{};
        char name[192];
        // The expected values come from importing the same file again, not from the ramp and wave
        // functions, so rounding on import affects both sides alike.
        const std::vector<std::int32_t> points =
            uv_import_text_chromatogram(&h, name, sizeof name, paths_[static_cast<std::size_t>(s)].c_str());
        std::int32_t first = 0;
        // Finds the point at the start of the range, 1.0 minute. Bucket k must then equal point
        // first + k exactly, as nothing is summed or divided.
        ASSERT_EQ(unit_value_to_point_int(&h, 1, 1.0f, &first), 0);
        for (int k = 0; k < 80; ++k)
            EXPECT_EQ(v[static_cast<std::size_t>(s * 80 + k)], points[static_cast<std::size_t>(first + k)]) << s << " " << k;
    }
    EXPECT_TRUE(fs::exists(folder + "/bucket_table.pars"));
}

TEST_F(BucketHplcTest, WholeMultipleRangeAndSumScaling) {
    const std::string folder = dir_.file("hplc_rect");
    auto t = table(folder, 1.0f, 9.0f, 0.5f, 0, 2);
    ASSERT_EQ(bucket_hplc_table(t.get()), 0);
    // The range is a whole multiple of the width: (9 - 1) / 0.5 = 16 buckets, with nothing left
    // over at the end.
    ASSERT_EQ(t->nBuckets, 16);
    // Checks the binary bit of the format, on which the direct reading of the file in the next
    // step depends.
    EXPECT_EQ(t->b->format & 0x1000, 0x1000);
    const std::vector<double> v = rows(folder + "/bucket_table");
    ASSERT_EQ(v.size(), 32u);
    for (int s = 0; s < 2; ++s) {
        double sum = 0.0;
        for (int k = 0; k < 16; ++k) sum += v[static_cast<std::size_t>(s * 16 + k)];
        // Scale mode 2 divides each row by its own sum, so either chromatogram adds up to 1
        // although their raw levels differ.
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    // The ramp rises: every later bucket holds more.
    EXPECT_LT(v[0], v[15]);
    auto back = bucket_table_new();
    io_location_copy(&back->location, &t->location);
    // The same files also have to load through the normal reader, which takes counts and data type
    // from the information file.
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    EXPECT_EQ(back->nSpectra, 2);
    EXPECT_EQ(back->nBuckets, 16);
    EXPECT_EQ(back->b->dataType, 1024);
}

TEST_F(BucketHplcTest, EscapeLeavesNoDataFileAndAnOlderTableStays) {
    const std::string folder = dir_.file("hplc_esc");
    PendingEventsHookSet([] {});
    // ESC typed once the first chromatogram is under way.
    show_progress_observer_set([](const char* text, int i, int) {
        // The text and i == 1 choose the moment: the key is posted when the run has already begun,
        // so this covers a cancel in the middle and not one before the start.
        if (i == 1 && std::strcmp(text, "Bucket calculation") == 0) gr_post_key(ToplevelGet(), "\x1b");
    });
    auto t = table(folder, 1.0f, 9.0f, 0.5f, 0, 2);
    EXPECT_EQ(bucket_hplc_table(t.get()), -1);
    show_progress_observer_set(nullptr);
    EXPECT_TRUE(shown_with("bucket calculation cancelled"));
    // A cancelled first run must not leave a partly filled data file behind, which a later read
    // could mistake for a table.
    EXPECT_FALSE(fs::exists(folder + "/bucket_table"));

    // A run that fails on a chromatogram keeps the table written before.
    auto good = table(folder, 1.0f, 9.0f, 0.5f, 0, 2);
    ASSERT_EQ(bucket_hplc_table(good.get()), 0);
    const std::string before = vexa_test::read_file(folder + "/bucket_table");
    auto bad = table(folder, 1.0f, 9.0f, 0.5f, 0, 2);
    // Spoils the second chromatogram after the helper has written a good one. The first is still
    // valid, so the failure can come after part of the work is done.
    dir_.write("run2.ctx", "not a chromatogram\n");
    EXPECT_EQ(bucket_hplc_table(bad.get()), -1);
    // The old data file has to be identical byte for byte, so a new run may not open or empty it
    // before all chromatograms have succeeded.
    EXPECT_EQ(vexa_test::read_file(folder + "/bucket_table"), before);
    EXPECT_TRUE(fs::exists(folder + "/bucket_table.pars"));
}

// ------------------------------------------------------------ recalculation

class BucketRecalcTest : public BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        bucket_set_batch_mode();
    }
    void TearDown() override {
        bucket_clear_batch_mode();
        BucketTest::TearDown();
    }
    std::string nmr_spectrum(const std::string& name, const std::vector<double>& shifts) {
        return bucket_test::write_lines_1d_set(dir_.path(), name, shifts);
    }
};

TEST_F(BucketRecalcTest, AdvancedTableKeepsItsSpectraAndTakenOutBuckets) {
    // The line positions decide the buckets: a and b together have lines at 3 and 7 ppm, giving
    // two buckets, and c adds 5 ppm, giving three.
    const std::string a = nmr_spectrum("a", {3.0, 7.0}), b = nmr_spectrum("b", {3.0}), c = nmr_spectrum("c", {3.0, 5.0});
    const std::string folder = dir_.file("adv");
    {
        auto t = bucket_table_new();
        BucketParams& p = *t->b;
        p.dataType = 64;
        p.dimension = 1;
        // A ppm range runs from the high value to the low one, the other way round from the
        // minutes used for chromatograms.
        p.from[0] = 9.5f;
        p.to[0] = 0.5f;
        p.height = 0.005f;
        p.scaleMode = 3;
        bucket_location_set_folder(&t->location, folder.c_str());
        const char* paths[2] = {a.c_str(), b.c_str()};
        std::int32_t ids[2] = {1, 2}, user[2] = {0, 0};
        ASSERT_EQ(bucket_spectra(t.get(), paths, ids, user, 2, kBucketMethodAdvanced, 1, nullptr, 0, 0), 0);
    }
    // The user takes the 7 ppm bucket out (all its values 0) and stores the table.
    auto old_table = bucket_table_new();
    bucket_location_set_folder(&old_table->location, folder.c_str());
    ASSERT_EQ(read_bucket_table(old_table.get()), 0);
    ASSERT_EQ(old_table->nBuckets, 2);
    // Looks the bucket up by its centre, as the test does not rely on the order in which the
    // driver stores the two.
    const int seven = std::fabs(old_table->descriptors[0].values[0] - 7.0) < 0.01 ? 0 : 1;
    // Each bucket takes number of spectra + 1 = 3 places, and the spectra start at the second one.
    // For bucket 1 and spectrum 0 the index is 1 * 3 + 0 + 1 = 4.
    for (int s = 0; s < 2; ++s) old_table->data[static_cast<std::size_t>(seven) * 3 + static_cast<std::size_t>(s) + 1] = 0.0;
    // The zeros have to reach the disk, because the recalculation is given the source folder and
    // not this table.
    ASSERT_EQ(write_bucket_table_data(old_table.get(), nullptr, 0, 1, 0, nullptr), 0);

    const std::string target_folder = dir_.file("adv2");
    DataLocation source, target;
    bucket_location_set_folder(&source, folder.c_str());
    bucket_location_set_folder(&target, target_folder.c_str());
    const char* paths[1] = {c.c_str()};
    const std::int32_t ids[1] = {1};
    ASSERT_EQ(recalculate_bucket_table(&source, paths, ids, 1, 1, &target, 0), 0);

    auto t = bucket_table_new();
    bucket_location_set_folder(&t->location, target_folder.c_str());
    ASSERT_EQ(read_bucket_table(t.get()), 0);
    // The two spectra of the source stay in front and the new one is added behind them.
    ASSERT_EQ(t->nSpectra, 3);
    EXPECT_STREQ(t->spectrumPaths[2], c.c_str());
    // The id passed for c was 1, but the result is 4. It is moved beyond the ids 1 and 2 of the
    // older spectra, so the new one does not fall into their groups.
    EXPECT_EQ(t->attributes->values[2][2], 1 + 2 + 1);
    ASSERT_EQ(t->nBuckets, 3);
    for (int k = 0; k < 3; ++k) {
        const double centre = t->descriptors[static_cast<std::size_t>(k)].values[0];
        double sum = 0.0;
        // Sums absolute values, so that positive and negative values cannot cancel and make a
        // filled bucket look empty.
        for (int s = 0; s < 3; ++s) sum += std::fabs(bucket_value(t.get(), s, k));
        // Spectrum a still has its line at 7 ppm, so a fresh calculation alone would fill this
        // bucket. It is kept in the table but must be zero, while 3 and 5 ppm must hold something.
        if (std::fabs(centre - 7.0) < 0.01) EXPECT_EQ(sum, 0.0) << "taken out";
        else EXPECT_GT(sum, 0.0) << centre;
    }
    EXPECT_NE(vexa_test::read_file(target_folder + "/history")
                  .find("Bucket table recalculated: new spectra list, parameter taken from " + folder),
              std::string::npos);
}

TEST_F(BucketRecalcTest, UnreadableSourceFails) {
    DataLocation source, target;
    bucket_location_set_folder(&source, dir_.file("nothing").c_str());
    bucket_location_set_folder(&target, dir_.file("t").c_str());
    const char* paths[1] = {"/x/1r"};
    // No table was written to the source folder, so there are no parameters to take over and the
    // call has to fail.
    EXPECT_EQ(recalculate_bucket_table(&source, paths, nullptr, 0, 1, &target, 0), -1);
}

}  // namespace
