// The example data sets every build writes, bucketed as the table builders
// do it: each spectrum with bucket_nd, the table's information file and
// descriptor file written into a folder and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "bucket_fixture.h"
#include "buckets/bucket_descriptors.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "vuvod/match_cache.h"

namespace {

using bucket_test::BucketTest;
namespace fs = std::filesystem;

// The example data set copied into the test's folder (reading its header
// writes beside it).
std::string example_copy(const vexa_test::TempDir& dir, const char* name, const char* data) {
    const fs::path from = fs::path(VEXA_SHARE_DIR) / "example" / name;
    fs::copy(from, fs::path(dir.path()) / name, fs::copy_options::recursive);
    return dir.file(std::string(name) + "/10/pdata/1/" + data);
}

struct Built {
    std::unique_ptr<BucketTable> table;
    std::string data_file;
};

// Buckets the spectrum into a one-spectrum table and writes the table's files.
Built bucket_into_table(const std::string& spectrum, const std::string& folder, bool two_d) {
    Built out;
    SpectrumHeader h{};
    EXPECT_EQ(fb_read(&h, spectrum.c_str()), 0);
    EXPECT_EQ(h.dim_code, two_d ? 2 : 1);
    auto t = bucket_table_new();
    BucketParams& b = *t->b;
    b.dataType = 64;
    b.dataSource = 1;
    b.byteOrder = io_host_byte_order();
    SpectrumHeader result{};
    if (two_d) {
        // Columns 10 .. 0 ppm; rows over the first axis as the header gives it.
        const float top = h.low_edge[0], bottom = h.low_edge[0] + h.width[0];
        EXPECT_EQ(setup_bucket(&h, &result, 10.0f, 0.0f, bottom, top, (bottom - top) / 20.0f, 0.5f, 0, 0, 0, 0,
                               100.0f, 2, ' ', 0, 0, &b, nullptr),
                  0);
    }
    else
        EXPECT_EQ(setup_bucket(&h, &result, 10.0f, 0.5f, 0, 0, 0, 0.04f, 0, 0, 0, 2, 100.0f, 2, ' ', 0, 0, &b,
                               nullptr),
                  0);
    SpectrumCache cache;
    MatchCacheBuffer buffer;
    EXPECT_EQ(match_cache_spectra(&h, &cache, &buffer, 0), 0);
    EXPECT_EQ(prepare_bucketing(&h, &b), 0);
    EXPECT_EQ(bucket_nd(&h, {}, &b, &cache), 0);
    bucket_release_spectrum(&h, &b);

    t->nSpectra = 1;
    t->nBuckets = b.nBuckets1 * b.nBuckets2;
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    std::snprintf(t->spectrumPaths[0], kBucketNameSize, "%s", spectrum.c_str());
    t->attributes->values[2][0] = 1;
    for (int k = 0; k < t->nBuckets; ++k)
        t->data[static_cast<std::size_t>(k) * 2 + 1] = b.output[static_cast<std::size_t>(k)];
    fs::create_directories(folder);
    out.data_file = folder + "/bucket_table";
    std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s", out.data_file.c_str());
    const char* paths[1] = {t->spectrumPaths[0]};
    EXPECT_EQ(write_bucket_pars(t.get(), out.data_file.c_str(), paths, t->attributes->values[2].data(),
                                t->attributes->values[3].data(), 1, t->nBuckets, 1),
              0);
    out.table = std::move(t);
    return out;
}

void expect_reads_back(const Built& built, const vexa_test::TempDir& dir) {
    const BucketTable& t = *built.table;
    const std::string pars = vexa_test::read_file(built.data_file + ".pars");
    EXPECT_EQ(pars.substr(0, 10), "$##021009\n");
    EXPECT_EQ(fs::file_size(fs::path(built.data_file).parent_path() / "bucket_description"),
              static_cast<std::uintmax_t>(t.nBuckets) * 152u);

    auto back = bucket_table_new();
    std::snprintf(back->location.file_name, sizeof back->location.file_name, "%s", built.data_file.c_str());
    ASSERT_EQ(read_bucket_pars(back.get()), 0);
    EXPECT_EQ(back->nSpectra, 1);
    EXPECT_EQ(back->nBuckets, t.nBuckets);
    EXPECT_STREQ(back->spectrumPaths[0], t.spectrumPaths[0]);
    EXPECT_EQ(back->attributes->values[2][0], 1);
    const BucketParams &a = *t.b, &r = *back->b;
    EXPECT_EQ(r.dimension, a.dimension);
    EXPECT_EQ(r.nBuckets1, a.nBuckets1);
    EXPECT_EQ(r.nBuckets2 * (r.dimension == 2), a.nBuckets2 * (a.dimension == 2));
    // The file keeps six decimals of the region's edges.
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_NEAR(r.from[axis], a.from[axis], 1e-6) << axis;
        EXPECT_NEAR(r.to[axis], a.to[axis], 1e-6) << axis;
    }
    EXPECT_EQ(r.height, a.height);
    EXPECT_EQ(r.scaleMode, a.scaleMode);
    EXPECT_EQ(r.multiplier, a.multiplier);
    ASSERT_EQ(back->descriptors.size(), t.descriptors.size());
    EXPECT_EQ(std::memcmp(back->descriptors.data(), t.descriptors.data(), t.descriptors.size() * 152), 0);
    // The record read back writes the same information file.
    const std::string again = dir.file("again/bucket_table");
    fs::create_directories(dir.file("again"));
    DataLocation loc;
    std::snprintf(loc.file_name, sizeof loc.file_name, "%s", again.c_str());
    ASSERT_EQ(bucket_pars_save(back.get(), &loc, 0, 0), 0);
    EXPECT_EQ(vexa_test::read_file(again + ".pars"), pars);
}

TEST_F(BucketTest, ExampleSpectraToTableFolders) {
    const Built one = bucket_into_table(example_copy(dir_, "nmr_1d", "1r"), dir_.file("table_1d"), false);
    ASSERT_TRUE(one.table);
    ASSERT_EQ(one.table->nBuckets, 238);
    // Scaled to a bucket sum of 100; the 2.30 ppm line stands far above the baseline at 8 ppm.
    double sum = 0.0;
    for (int k = 0; k < 238; ++k) sum += one.table->b->output[static_cast<std::size_t>(k)];
    EXPECT_NEAR(sum, 100.0, 1e-3);
    EXPECT_GT(one.table->b->output[192], 50.0 * std::fabs(one.table->b->output[50]));
    expect_reads_back(one, dir_);

    fs::remove_all(dir_.file("again"));
    const Built two = bucket_into_table(example_copy(dir_, "nmr_2d", "2rr"), dir_.file("table_2d"), true);
    ASSERT_TRUE(two.table);
    ASSERT_EQ(two.table->nBuckets, 400);
    // The largest bucket (scaled to 100) is the one of the 3.80 ppm diagonal peak (row 12 of 20).
    const auto& out = two.table->b->output;
    const int k = static_cast<int>((10.0 - 3.8) / 0.5);
    EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(k * 20 + k)], 100.0f);
    expect_reads_back(two, dir_);
}

}  // namespace
