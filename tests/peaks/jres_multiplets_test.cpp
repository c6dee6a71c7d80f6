// Multiplets of a 1D spectrum from a written J-resolved partner.
#include "peaks/jres_multiplets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "data/shared_records.h"
#include "numerics/services.h"

namespace {

constexpr int kJmRows = 64;
constexpr int kJmCols = 256;

// Reports zero regions and success, so no part of the test spectra is left out of the peak search.
int jm_no_exclusions(const SpectrumHeader*, int, int, const char*, int, ExclusionRegion*, int* count, char*) {
    *count = 0;
    return 0;
}

// Positions count from 0. The row may be fractional, so a line can sit between two rows; the
// column is whole because write_jres indexes the matrix with it.
struct JmBlob {
    double row;
    int col;
    double height;
};

class JresMultipletsTest : public ::testing::Test {
protected:
    // Changes one entry in a copy of the registered service table and registers the copy. The
    // table that registration returns is kept so that TearDown can put it back; otherwise the stub
    // would leak into later tests of the same program.
    void SetUp() override {
        NumericsServices t = numerics_services_registered();
        t.get_auto_exclusions = jm_no_exclusions;
        previous_ = numerics_services_register(t);
        // The 1D spectrum shares the J-resolved spectrum's shift axis.
        target_.dim_code = 1;
        // Both axes get the same values, so the result does not depend on which index is read for
        // a 1D header. They match axis 1 of write_jres: 2.56 ppm over 256 columns is 0.01 ppm, or
        // 5 Hz at 500 MHz.
        for (int a = 0; a < 2; ++a) {
            target_.SF[a] = 500.0f;
            target_.SI[a] = kJmCols;
            target_.width[a] = 2.56f;
            target_.low_edge[a] = 1.0f;
            target_.step[a] = 0.01f;
            target_.hz_per_point[a] = 5.0f;
        }
    }
    void TearDown() override { numerics_services_register(previous_); }

    // A tilted J-resolved 2rr (rows 0.5 Hz apart, columns 5 Hz) with its
    // reduced parameter files, blobs over seeded noise below 300.
    std::string write_jres(const std::vector<JmBlob>& blobs) {
        const std::string path = dir_.path() + "/jres/1/pdata/1/2rr";
        std::filesystem::create_directories(dir_.path() + "/jres/1/pdata/1");
        SpectrumHeader h{};
        // 0.5 Hz at 500 MHz is 0.001 ppm per row, so 64 rows span 0.064 ppm, placed evenly around
        // zero coupling.
        const float j_width = 0.5f / 500.0f * kJmRows;
        fb_init_2d_plain(&h, nullptr, 0, kJmRows, kJmCols, -j_width / 2, j_width / 2, 1.0f, 3.56f);
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.SF[0] = h.SF[1] = 500.0f;
        h.width[0] = j_width;
        h.low_edge[0] = -j_width / 2;
        h.width[1] = 2.56f;
        h.low_edge[1] = 1.0f;
        // The matrix is written from memory as it stands, so the header has to name the byte order
        // of the host.
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        // The parameter files of a transformed 2D data set (FT_mod set on both axes).
        EXPECT_GE(par_write_procs_2d(&h), 0);
        std::vector<std::int32_t> m(static_cast<std::size_t>(kJmRows) * kJmCols);
        // A fixed seed gives the same noise on each run.
        std::mt19937 rng(29);
        std::uniform_int_distribution<int> noise(0, 300);
        for (auto& v : m) v = noise(rng);
        // Blobs add up where they overlap. The column is not range checked, so it must lie between
        // 4 and 251 to keep the nine columns inside the row.
        for (const JmBlob& b : blobs)
            for (int r = 0; r < kJmRows; ++r)
                for (int c = b.col - 4; c <= b.col + 4; ++c) {
                    const double dr = r - b.row, dc = c - b.col;
                    // The height halves about 0.84 points from the centre. A blob at row 31.5
                    // peaks on rows 31 and 32 with 1 / (1 + 0.25 / 0.7), about 0.74 of its height.
                    m[static_cast<std::size_t>(r) * kJmCols + c] +=
                        static_cast<std::int32_t>(b.height / (1.0 + dr * dr / 0.7) / (1.0 + dc * dc / 0.7));
                }
        const auto bytes = static_cast<std::int64_t>(m.size()) * 4;
        EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(m), bytes, 1), bytes);
        return path;
    }

    NumericsServices previous_{};
    vexa_test::TempDir dir_;
    SpectrumHeader target_{};
};

// Rows 27 and 36 lie evenly around 31.5, the middle of the coupling axis, so the doublet is
// centred on its own shift and the singlet has no coupling.
TEST_F(JresMultipletsTest, OneMultipletPerGroupInGroupOrder) {
    // A singlet at column 50 and a doublet at column 120.
    const std::string path = write_jres({{31.5, 50, 8e5}, {27, 120, 6e5}, {36, 120, 6e5}});
    std::vector<Multiplet> list(2);  // cleared first
    int count = 2;
    testing::internal::CaptureStdout();
    const int rc = jres_multiplets_from_spectra(&target_, path.c_str(), &list, &count, 20.0, 1000);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name, "s");
    EXPECT_EQ(list[0].n_peaks, 1);
    // Centers count from 1, so column 50 is expected near 51.
    EXPECT_NEAR(list[0].center, 51.0f, 1.0f);
    EXPECT_STREQ(list[1].name, "d");
    ASSERT_EQ(list[1].n_peaks, 2);
    EXPECT_NEAR(list[1].center, 121.0f, 2.0f);
    // The lines of the doublet lie 9 rows (4.5 Hz) apart along the shift.
    ASSERT_EQ(list[1].coupling.size(), 1u);
    EXPECT_NEAR(list[1].coupling[0], 4.5, 0.6);
    // Peak indices run on through the list: the singlet has taken 0, which leaves 1 and 2.
    EXPECT_EQ(list[1].peak_index, (std::vector<int32_t>{1, 2}));
}

// The first path is a readable spectrum holding nothing but noise, the second has no files at all.
// Both must fail in the same way.
TEST_F(JresMultipletsTest, NoLinesOrNoHeaderGiveMinusOneAndAnEmptyList) {
    const std::string path = write_jres({});
    for (const std::string& p : {path, dir_.path() + "/missing/1/pdata/1/2rr"}) {
        SCOPED_TRACE(p);
        // The list and count start out filled, so the checks below show that a failing call clears
        // them too.
        std::vector<Multiplet> list(1);
        int count = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(jres_multiplets_from_spectra(&target_, p.c_str(), &list, &count, 20.0, 1000), -1);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(count, 0);
    }
}

}  // namespace
