// Defaults, set-ups and derived values of the header; reduced parameter
// files and data-set paths.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_base.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;
using vexa_test::TempDir;

// The tile sizes follow from XDIM: the extents multiplied, times 4 bytes per point. Kind 2 gives
// 64 * 64 * 1 * 4 = 16384, kind 4 gives 16 * 32 * 32 * 4 = 65536, and kind 8 takes the fourth
// extent too, 65536 * 32 = 2097152. Kind 1 has extents of 0 and a size of 0.
TEST(FbDefaults, ByKind) {
    const struct {
        int kind;
        int si[4];
        int xdim[4];
        int tile;
    } cases[] = {
        {1, {16384, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {2, {1024, 1024, 1, 0}, {64, 64, 1, 0}, 16384},
        {4, {128, 256, 512, 0}, {16, 32, 32, 0}, 65536},
        {8, {32, 64, 64, 256}, {16, 32, 32, 32}, 2097152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        SpectrumHeader h{};
        std::memset(&h, 0x5a, sizeof h);  // whatever was there before
        // A record with version 4719 and the same kind keeps part of its content, as the next test
        // shows, so another version is set here to get the full defaults.
        h.version = 0;
        fb_set_defaults(&h, c.kind);
        EXPECT_EQ(h.version, 4719);
        EXPECT_EQ(h.dim_code, c.kind);
        EXPECT_EQ(h.path[0], '\0');
        EXPECT_EQ(h.file_flags, 1u);
        EXPECT_EQ(h.FT_mod, 0x40000000u);
        EXPECT_EQ(h.DataTypeCode, 64);
        EXPECT_EQ(h.submatrix_bytes, c.tile);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(h.SI[k], c.si[k]);
            EXPECT_EQ(h.XDIM[k], c.xdim[k]);
            EXPECT_FLOAT_EQ(h.width[k], 10.0f);
            EXPECT_FLOAT_EQ(h.low_edge[k], -0.5f);
            // An axis without points gets step 0 instead of a division by zero, though its width
            // and low_edge are still filled.
            EXPECT_FLOAT_EQ(h.step[k], c.si[k] ? 10.0f / c.si[k] : 0.0f);
        }
        EXPECT_FLOAT_EQ(h.SF[0], 500.13f);
        EXPECT_FLOAT_EQ(h.SF[1], 500.13f);
        EXPECT_FLOAT_EQ(h.hz_per_point[0], h.step[0] * 500.13f);
        EXPECT_FLOAT_EQ(h.hz_per_point[1], h.step[1] * 500.13f);
        EXPECT_FLOAT_EQ(h.D1, 20.0f);
        EXPECT_EQ(h.D10, 32);
        EXPECT_FLOAT_EQ(h.D11, 0.2f);
        EXPECT_FLOAT_EQ(h.D12, 30.0f);
        EXPECT_FLOAT_EQ(h.D15, 30.0f);
        EXPECT_FLOAT_EQ(h.D19, 0.5f);
        EXPECT_EQ(h.D20, 30);
        EXPECT_EQ(h.reduced_size[0], 256);
        EXPECT_EQ(h.reduced_size[3], 128);
        EXPECT_EQ(h.view_region.last_row, c.si[0]);
        EXPECT_EQ(h.view_region.last_col, c.si[1]);
        for (int k = 0; k < 6; ++k) {
            // Regions count points from 1 and include their last point, so an axis with SI 0 gets
            // first 1 and last 0, an empty range.
            EXPECT_EQ(h.region_first[k], 1);
            EXPECT_EQ(h.region_last[k], h.SI[k]);
            EXPECT_EQ(h.region_limit[k], h.SI[k]);
        }
        EXPECT_EQ(h.runtime.sql_origin.database_name[0], '\0');
    }
}

TEST(FbDefaults, SameKindAt4719OnlyResetsTheDisplayState) {
    SpectrumHeader h{};
    fb_set_defaults(&h, 2);
    // SI, width and NC_proc have to survive the second call. The fields set from status_bits on
    // must return to their defaults: D1, for instance, goes from 1 back to 20.
    h.SI[0] = 4096;
    h.width[1] = 3.5f;
    h.NC_proc = -2;
    h.status_bits = 0xffff;
    h.D1 = 1.0f;
    h.D19 = 0.9f;
    h.display_ints[5] = 5;
    h.view_words_a[1] = 11;
    h.view_words_b[1] = 12;
    fb_set_defaults(&h, 2);
    EXPECT_EQ(h.SI[0], 4096);
    EXPECT_FLOAT_EQ(h.width[1], 3.5f);
    EXPECT_EQ(h.NC_proc, -2);
    EXPECT_EQ(h.status_bits, 0u);
    EXPECT_FLOAT_EQ(h.D1, 20.0f);
    EXPECT_FLOAT_EQ(h.D19, 0.5f);
    EXPECT_EQ(h.display_ints[5], 0);
    EXPECT_EQ(h.view_words_a[1], 0);
    EXPECT_EQ(h.view_words_b[1], 0);

    // The version is still 4719, so the changed kind alone brings the full defaults.
    fb_set_defaults(&h, 1);  // another kind: a full default record
    EXPECT_EQ(h.SI[0], 16384);
    EXPECT_EQ(h.NC_proc, 0);
}

TEST(FbSetup, Init2d) {
    SpectrumHeader h{};
    // After the path and type code come the two point counts, then two limits for each axis. The
    // width is their difference and low_edge holds the second limit: 50 and 60 over 200 points
    // give width 10, low_edge 60 and step 10 / 200 = 0.05.
    fb_init_2d(&h, "/x/pdata/1/2rr", 4096, 100, 200, 0, 10, 50, 60, 0);
    EXPECT_STREQ(h.path, "/x/pdata/1/2rr");
    EXPECT_EQ(h.version, 4719);
    EXPECT_EQ(h.dim_code, 2);
    EXPECT_EQ(h.SI[0], 100);
    EXPECT_EQ(h.SI[1], 200);
    EXPECT_EQ(h.XDIM[0], 1);  // LC-MS: one row per tile
    EXPECT_EQ(h.XDIM[1], 200);
    EXPECT_FLOAT_EQ(h.width[0], 10.0f);
    EXPECT_FLOAT_EQ(h.width[1], 10.0f);
    EXPECT_FLOAT_EQ(h.low_edge[0], 10.0f);
    EXPECT_FLOAT_EQ(h.low_edge[1], 60.0f);
    EXPECT_FLOAT_EQ(h.step[0], 0.1f);
    EXPECT_FLOAT_EQ(h.step[1], 0.05f);
    EXPECT_FLOAT_EQ(h.SF[0], 1.0f);
    EXPECT_FLOAT_EQ(h.SF[1], 1.0f);
    EXPECT_EQ(h.BYTORDP, static_cast<uint32_t>(io_host_byte_order()));
    EXPECT_EQ(h.DataTypeCode, 4096);
    EXPECT_EQ(h.submatrix_bytes, 800);
    EXPECT_FLOAT_EQ(h.D1, 20.0f);  // from the defaults

    // The record still holds the first call's path, so the empty path below shows that a null
    // argument does not leave the old one standing. In this call low_edge lies one step under the
    // second limit: 10 - 0.1 = 9.9 and 60 - 0.05 = 59.95.
    fb_init_2d(&h, nullptr, 64, 100, 200, 0, 10, 50, 60, 1);
    EXPECT_STREQ(h.path, "");  // the defaults empty it
    EXPECT_EQ(h.XDIM[0], 100);
    EXPECT_FLOAT_EQ(h.low_edge[0], 9.9f);
    EXPECT_FLOAT_EQ(h.low_edge[1], 59.95f);

    // One size and one pair of limits serve both axes. The step is (5 - 1) / 64 = 0.0625, so
    // low_edge is 4.9375.
    fb_init_2d_square(&h, "/sq", 2048, 64, 1.0f, 5.0f);
    EXPECT_EQ(h.SI[0], 64);
    EXPECT_EQ(h.SI[1], 64);
    EXPECT_FLOAT_EQ(h.width[1], 4.0f);
    EXPECT_FLOAT_EQ(h.low_edge[1], 5.0f - 4.0f / 64);

    fb_init_2d_ppm(&h, "/ppm", 64, 10, 20, 0.0, 1.0, 2.0, 4.0);
    EXPECT_FLOAT_EQ(h.low_edge[0], 1.0f - 0.1f);
    EXPECT_FLOAT_EQ(h.low_edge[1], 4.0f - 0.1f);
}

TEST(FbSetup, PlainAnd1dSetUpsHaveNoDefaults) {
    SpectrumHeader h{};
    // The defaults give D1 and reduced_size nonzero values first, so the zeros checked below show
    // that the plain set-up clears them.
    fb_set_defaults(&h, 2);
    fb_init_2d_plain(&h, "/p/2rr", 512, 30, 40, 0, 3, 1, 5);
    EXPECT_EQ(h.XDIM[0], 30);
    EXPECT_EQ(h.XDIM[1], 40);
    EXPECT_EQ(h.submatrix_bytes, 30 * 40 * 4);
    EXPECT_FLOAT_EQ(h.low_edge[0], 3.0f);  // no shift
    EXPECT_FLOAT_EQ(h.step[1], 0.1f);
    EXPECT_FLOAT_EQ(h.D1, 0.0f);
    EXPECT_EQ(h.reduced_size[0], 0);

    // The values are checked on axis 1, because a 1D record carries its point count and scaling
    // there too. The step is (400 - 200) / 100 = 2.
    fb_init_1d(&h, "/p/1r", 2, 100, 200.0f, 400.0f);
    EXPECT_EQ(h.dim_code, 1);
    EXPECT_EQ(h.SI[1], 100);
    EXPECT_EQ(h.XDIM[0], 1);
    EXPECT_EQ(h.XDIM[1], 1);
    EXPECT_FLOAT_EQ(h.width[1], 200.0f);
    EXPECT_FLOAT_EQ(h.low_edge[1], 400.0f);
    EXPECT_FLOAT_EQ(h.step[1], 2.0f);
    EXPECT_EQ(h.DataTypeCode, 2);
    EXPECT_EQ(h.version, 4719);

    fb_init_1d(&h, "/p/1r", 2, 0, 0.0f, 1.0f);  // no points: no division
    EXPECT_FLOAT_EQ(h.step[0], 0.0f);
}

TEST(FbSetup, DeriveRecomputesUsedAxesOnly) {
    SpectrumHeader h{};
    h.dim_code = 4;
    h.SI[0] = 10; h.SI[1] = 0; h.SI[2] = 20; h.SI[3] = 40;
    h.XDIM[0] = 2; h.XDIM[1] = 3; h.XDIM[2] = 4; h.XDIM[3] = 5;
    for (int k = 0; k < 4; ++k) {
        h.width[k] = 5.0f;
        h.SF[k] = 2.0f;
        // The 9s are markers: one that is still there after fb_derive shows a value that was left
        // alone.
        h.step[k] = 9.0f;
        h.hz_per_point[k] = 9.0f;
    }
    std::strcpy(h.path, "/abc/3rrr");
    fb_derive(&h);
    EXPECT_FLOAT_EQ(h.step[0], 0.5f);
    EXPECT_FLOAT_EQ(h.hz_per_point[0], 1.0f);
    EXPECT_FLOAT_EQ(h.step[1], 9.0f);  // SI 0: step kept
    // Having no points spares only the step. The product is still formed from the kept value, 9 *
    // 2 = 18.
    EXPECT_FLOAT_EQ(h.hz_per_point[1], 18.0f);
    EXPECT_FLOAT_EQ(h.step[2], 0.25f);
    EXPECT_FLOAT_EQ(h.step[3], 9.0f);  // not an axis of a 3D data set
    // Kind 4 has three axes, so XDIM[3] = 5 stays out of the product and the size is 96. With kind
    // 8 below it counts, giving 480.
    EXPECT_EQ(h.submatrix_bytes, 2 * 3 * 4 * 4);
    EXPECT_EQ(h.path_length, 9);

    h.dim_code = 8;
    fb_derive(&h);
    EXPECT_FLOAT_EQ(h.step[3], 0.125f);
    EXPECT_EQ(h.submatrix_bytes, 2 * 3 * 4 * 5 * 4);
    h.dim_code = 1;
    h.submatrix_bytes = 7;
    fb_derive(&h);
    EXPECT_EQ(h.submatrix_bytes, 7);
}

TEST(FbSetup, DeriveClearsTheUnwritableBitOnlyForAWritableFile) {
    TempDir dir;
    SpectrumHeader h{};
    h.dim_code = 1;
    h.status_bits = kFbStatusUnwritable;
    ASSERT_EQ(::mkdir(dir.file("1r").c_str(), 0755), 0);  // a directory never opens read-write
    std::strcpy(h.path, dir.file("1r").c_str());
    fb_derive(&h);
    EXPECT_TRUE(h.status_bits & kFbStatusUnwritable);

    // The bit is still set from the first half, so fb_derive itself must have cleared it here. An
    // empty file is enough, since being able to open it is what counts.
    std::strcpy(h.path, dir.write("file_1r", "").c_str());
    fb_derive(&h);
    EXPECT_FALSE(h.status_bits & kFbStatusUnwritable);
}

TEST(FbSetup, PlainTypes) {
    for (int code : {4, 512, 1024, 2048, 4096, 0x80000, 0x100000})
        EXPECT_TRUE(fb_is_plain_type(code)) << code;
    // Membership is not a range check: 8192 lies between two accepted codes and is still refused.
    for (int code : {0, 1, 2, 32, 64, 16384, 0x200000, 8192})
        EXPECT_FALSE(fb_is_plain_type(code)) << code;
}

TEST(FbSetup, SubtypeAndDatabaseAnswers) {
    SpectrumHeader h{};
    dataset_set_subtype(&h, 0x1234);
    EXPECT_EQ(dataset_subtype(&h), 0x1234);
    EXPECT_EQ(io_data_in_sql(&h), 0);
    char db[8] = "keep", base[8] = "keep";
    int index = 5;
    // Even a name beginning with db: gets the answer 0, and the output arguments keep their old
    // content, so they say nothing about the path after a 0.
    EXPECT_EQ(io_path_in_sql("db:lab/x", db, base, &index), 0);
    EXPECT_STREQ(db, "keep");
    EXPECT_EQ(index, 5);
}

TEST(ReducedFiles, OneDimensional) {
    LoggedDir t;
    ASSERT_EQ(::mkdir(t.file("999").c_str(), 0755), 0);
    SpectrumHeader h{};
    std::strcpy(h.path, t.file("999/1r").c_str());
    h.BYTORDP = 0;
    h.SF[0] = 500.13f;
    h.SI[0] = 16384;
    h.width[0] = 12.0f;
    h.low_edge[0] = -1.0f;
    ASSERT_EQ(par_write_reduced(&h), 0);
    // OFFSET is low_edge plus width, -1 + 12 = 11, and SW_p is width times SF, 12 * 500.13 =
    // 6001.56. The extra digits come from the single-precision SF.
    EXPECT_EQ(read_file(t.file("999/procs")),
              "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= 0\n"
              "##$OFFSET= 11.000000\n##$SF= 500.130005\n##$SI= 16384\n"
              "##$SW_p= 6001.560058594\n##END= \n");
}

TEST(ReducedFiles, TwoDimensionalAndOtherEndings) {
    LoggedDir t;
    SpectrumHeader h{};
    fb_init_2d_plain(&h, t.file("2rr").c_str(), 64, 8, 16, 0, 4, 0, 8);
    h.SF[0] = 100.0f;
    h.SF[1] = 400.0f;
    ASSERT_EQ(par_write_reduced(&h), 0);
    const std::string p2 = read_file(t.file("proc2s"));
    const std::string p1 = read_file(t.file("procs"));
    // Axis 0 goes to proc2s and axis 1 to procs. The numbers tell them apart: SW_p is 4 * 100 =
    // 400 for axis 0, and OFFSET is 8 + 8 = 16 for axis 1.
    EXPECT_NE(p2.find("##$SI= 8\n##$XDIM= 8\n##$SW_p= 400.000000000\n"), std::string::npos) << p2;
    EXPECT_NE(p1.find("##$OFFSET= 16.000000\n##$SF= 400.000000\n##$SI= 16\n##$XDIM= 16\n"),
              std::string::npos)
        << p1;

    // Only lower-case endings count.
    TempDir other;
    std::strcpy(h.path, other.file("2RR").c_str());
    EXPECT_EQ(par_write_reduced(&h), 0);
    std::strcpy(h.path, other.file("data.tsv").c_str());
    EXPECT_EQ(par_write_reduced(&h), 0);
    EXPECT_EQ(read_file(other.file("procs")), "");
    EXPECT_EQ(read_file(other.file("proc2s")), "");
}

TEST(ReducedFiles, FileThatCannotBeCreated) {
    LoggedDir t;
    ASSERT_EQ(::mkdir(t.file("procs").c_str(), 0755), 0);  // procs cannot be a file here
    SpectrumHeader h{};
    fb_init_2d_plain(&h, t.file("2rr").c_str(), 64, 8, 16, 0, 4, 0, 8);
    EXPECT_EQ(par_write_reduced(&h), -1);
    // The failure on procs does not undo proc2s, so after a -1 one of the two files may already
    // hold new text.
    EXPECT_NE(read_file(t.file("proc2s")).find("##$SI= 8\n"), std::string::npos);
    EXPECT_NE(t.log().find(t.file("procs")), std::string::npos);

    // A rewrite replaces the whole old text.
    TempDir d;
    d.write("procs", std::string(500, 'z'));
    fb_init_1d(&h, d.file("1r").c_str(), 64, 4, 0, 1);
    ASSERT_EQ(par_write_reduced(&h), 0);
    EXPECT_EQ(read_file(d.file("procs")).find('z'), std::string::npos);
}

TEST(DataSetPaths, SetProcno) {
    // The directory just above the file name is replaced, with either slash or backslash as
    // separator. A path with fewer than two separators has no such directory: it gives -1 and
    // stays as it was.
    const struct {
        const char* in;
        int number;
        const char* out;
        int result;
    } cases[] = {
        {"/data/x/1/pdata/1/2rr", 999, "/data/x/1/pdata/999/2rr", 0},
        {"C:\\data\\x\\1\\pdata\\1\\2rr", 999, "C:\\data\\x\\1\\pdata\\999\\2rr", 0},
        {"/pdata/12/1r", 3, "/pdata/3/1r", 0},
        {"x", 5, "x", -1},
        {"/x", 5, "/x", -1},
        {"", 5, "", -1},
    };
    for (const auto& c : cases) {
        char path[64];
        std::strcpy(path, c.in);
        EXPECT_EQ(path_set_procno(path, sizeof path, c.number), c.result) << c.in;
        EXPECT_STREQ(path, c.out);
    }
    char small[12] = "/a/1/2rr";
    // The new path /a/123456/2rr needs 14 bytes with its terminator, and the buffer has 12. A
    // refusal must leave the old path whole, not cut short.
    EXPECT_EQ(path_set_procno(small, sizeof small, 123456), -1);  // would not fit
    EXPECT_STREQ(small, "/a/1/2rr");
}

TEST(DataSetPaths, Dirname) {
    char out[32] = "unchanged";
    EXPECT_EQ(path_dirname("x", out, sizeof out), -1);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(path_dirname("/data/x", out, sizeof out), 0);
    EXPECT_STREQ(out, "/data");
    EXPECT_EQ(path_dirname("a\\b\\c", out, sizeof out), 0);
    EXPECT_STREQ(out, "a\\b");
    char tiny[4];
    EXPECT_EQ(path_dirname("/data/x", tiny, sizeof tiny), -1);
}

}  // namespace
