// Dynamic tables: an advanced table recalculated over its spectra in use in
// the session folder's work folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_driver.h"
#include "buckets/bucket_dynamic.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "toolkit/settings_store.h"

namespace {

using bucket_test::write_1d_set;
namespace fs = std::filesystem;

// Recalculates advanced one-dimensional tables over the spectra still in use and checks the table
// that recalc_dynamic_table leaves in the work folder. The path of that folder, work_, is shared
// by the tests, and the folder is deleted before and after each of them. Synthetic line spectra go
// through nmr_spectrum into advanced, which calculates a table, writes it and hands back the copy
// read from disk. The recalculation then reports its output place in a DataLocation, from which a
// fresh table is read and compared. Batch mode is on from SetUp to TearDown.
class BucketDynamicTest : public bucket_test::BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        bucket_set_batch_mode();
        char session[1024];
        ASSERT_EQ(session_dir_path(session, sizeof session), 0);
        work_ = std::string(session) + kDynamicTableFolder;
        // A folder left by an earlier run would make the check that a rectangular table creates
        // none fail.
        fs::remove_all(work_);
    }
    void TearDown() override {
        fs::remove_all(work_);
        bucket_clear_batch_mode();
        BucketTest::TearDown();
    }
    std::string nmr_spectrum(const std::string& name, const std::vector<double>& shifts) {
        return bucket_test::write_lines_1d_set(dir_.path(), name, shifts);
    }
    // The advanced table of the spectra, stored in folder and read back.
    std::unique_ptr<BucketTable> advanced(const std::vector<std::string>& paths, const std::string& folder) {
        auto t = bucket_table_new();
        BucketParams& b = *t->b;
        b.dataType = 64;
        b.dimension = 1;
        b.from[0] = 9.5f;
        b.to[0] = 0.5f;
        b.height = 0.005f;
        b.scaleMode = 3;
        std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
        std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
        std::vector<const char*> p;
        for (const auto& s : paths) p.push_back(s.c_str());
        std::vector<std::int32_t> ids(paths.size(), 1), user(paths.size(), 0);
        EXPECT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), static_cast<int>(p.size()),
                                 kBucketMethodAdvanced, 1, nullptr, 0, 0), 0);
        // Only the location is carried over, so the values the tests see come from the files and
        // not from t.
        auto back = bucket_table_new();
        back->location = t->location;
        EXPECT_EQ(read_bucket_table(back.get()), 0);
        return back;
    }
    std::string work_;
};

TEST_F(BucketDynamicTest, RectangularTableIsLeftAlone) {
    auto t = bucket_table_new();
    t->b->format = 0x1002;
    DataLocation out;
    EXPECT_EQ(recalc_dynamic_table(t.get(), 0, &out), 0);
    EXPECT_FALSE(fs::exists(work_));
}

TEST_F(BucketDynamicTest, SpectraTakenOutLoseTheirBuckets) {
    const std::vector<std::string> paths = {nmr_spectrum("a", {3.0, 7.0}), nmr_spectrum("b", {3.0}),
                                            nmr_spectrum("c", {3.0, 5.0})};
    auto t = advanced(paths, dir_.file("adv"));
    ASSERT_EQ(t->nBuckets, 3);
    // Every spectrum in use: the buckets of the first calculation.
    DataLocation out;
    ASSERT_EQ(recalc_dynamic_table(t.get(), 0, &out), 0);
    EXPECT_EQ(std::string(out.current_file), work_ + "/bucket_table");
    auto dyn = bucket_table_new();
    dyn->location = out;
    ASSERT_EQ(read_bucket_table(dyn.get()), 0);
    EXPECT_EQ(dyn->nSpectra, 3);
    ASSERT_EQ(dyn->nBuckets, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(dyn->descriptors[static_cast<std::size_t>(k)].values[0], t->descriptors[static_cast<std::size_t>(k)].values[0], 1e-9);

    // Spectrum a taken out: its 7 ppm bucket goes; the new table replaces
    // the first.
    t->nUsedSpectra = 2;
    // Entries start at slot 1 and count spectra from 1: 2 and 3 keep b and c, and a, number 1, is
    // absent.
    t->usedSpectrumIndex[1] = 2;
    t->usedSpectrumIndex[2] = 3;
    ASSERT_EQ(recalc_dynamic_table(t.get(), 0, &out), 0);
    auto again = bucket_table_new();
    again->location = out;
    ASSERT_EQ(read_bucket_table(again.get()), 0);
    EXPECT_EQ(again->nSpectra, 2);
    ASSERT_EQ(again->nBuckets, 2);
    // The 3 ppm bucket stays because b and c have that line too; buckets run from high to low ppm.
    EXPECT_NEAR(again->descriptors[0].values[0], 5.0, 0.002);
    EXPECT_NEAR(again->descriptors[1].values[0], 3.0, 0.002);
    // Two spectra by two buckets of 8-byte values make 32 bytes; the first result, three by three,
    // would be 72.
    EXPECT_EQ(fs::file_size(work_ + "/bucket_table"), 2u * 2u * 8u);
}

TEST_F(BucketDynamicTest, TwoDimensionalAndUnknownTablesFail) {
    auto t = bucket_table_new();
    // An advanced format, unlike the rectangular one above, must end in -1 when it cannot be
    // recalculated.
    t->b->format = 0x3002;
    t->b->dataType = 64;
    t->b->dimension = 2;
    DataLocation out;
    EXPECT_EQ(recalc_dynamic_table(t.get(), 0, &out), -1);
    t->b->dataType = 4;
    EXPECT_EQ(recalc_dynamic_table(t.get(), 0, &out), -1);
}

}  // namespace
