/*
 * Checks the reading of single planes and the merging, storing and re-use of projections of tiled
 * 3D data sets. The expected values come from a random cube in memory, picked out by plain index
 * loops, while the routines under test work from the file the fixture wrote from that cube. The
 * projection tests share one set-up struct, whose constructor also resets the scripted answers, so
 * a test sets its own answers only after building it. File times are set by hand, because they
 * decide whether a stored projection is considered at all.
 */
#include "data/io_3d_2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "data/io_3d_fixture.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

using io3d_test::Answers;
using io3d_test::Dims;
using io3d_test::Session;
using vexa_test::TempDir;

// A compressed-only set has no plain file left to open, so the plane readers are then called with
// -1 as descriptor.
int open_data(const SpectrumHeader& h) {
    return (h.file_flags & kFbFileCompressedOnly) ? -1 : ::open(h.path, O_RDONLY);
}

TEST(Plane3d, PlanesAtBothEndsEqualTheSlicesPlainAndCompressed) {
    // Three different sizes make a mix-up of axes visible. Tiles of 4 x 4 x 2 cut the cube into 2
    // x 3 x 3 of them, so a plane is always put together from several tiles.
    const Dims d{{8, 12, 6}, {4, 4, 2}};
    const std::vector<std::int32_t> data = io3d_test::random_cube(d, 100000, 21);
    using Reader = int (*)(SpectrumHeader*, int, int, std::span<std::int32_t>, std::span<std::int32_t>, SubmatrixCache*);
    const Reader readers[3] = {read_3d_plane_axis1, read_3d_plane_axis2, read_3d_plane_axis3};
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "cpr" : "plain");
        TempDir t;
        Session session(t);
        SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 1);
        io3d_test::write_data_set(&h, d, data, compressed);
        const int fd = open_data(h);
        for (int axis = 0; axis < 3; ++axis) {
            // The two kept axes in ascending order, rows first: axis 0 gives 1 and 2, axis 1 gives
            // 0 and 2, axis 2 gives 0 and 1.
            const int ra = axis == 0 ? 1 : 0, ca = axis == 2 ? 1 : 2;
            // The two ends fall in the first and the last tile; along the axis of 12, index 11 is
            // layer 3 of tile 2.
            for (const int index : {0, d.s[axis] - 1}) {
                SCOPED_TRACE(testing::Message() << "axis " << axis << " index " << index);
                std::vector<std::int32_t> want;
                for (int r = 0; r < d.s[ra]; ++r)
                    for (int c = 0; c < d.s[ca]; ++c) {
                        int i[3];
                        i[axis] = index;
                        i[ra] = r;
                        i[ca] = c;
                        want.push_back(data[static_cast<std::size_t>(io3d_test::at(d, i[0], i[1], i[2]))]);
                    }
                // The extra last element keeps its 77 only if the reader stays within the plane.
                std::vector<std::int32_t> plane(want.size() + 1, 77);
                ASSERT_EQ(readers[axis](&h, index, fd, plane, {}, nullptr), 0);
                EXPECT_EQ(std::vector<std::int32_t>(plane.begin(), plane.end() - 1), want);
                EXPECT_EQ(plane.back(), 77);
            }
            // 200 elements exceed the largest plane (8 x 12 = 96), so -1 can only stem from the
            // index one past the end.
            std::vector<std::int32_t> plane(200);
            EXPECT_EQ(readers[axis](&h, d.s[axis], fd, plane, {}, nullptr), -1);
        }
        if (fd >= 0) ::close(fd);
    }
}

TEST(Projection3d, MergeRulesPerType) {
    SpectrumHeader h{};
    h.SI[0] = h.SI[1] = 1;
    h.SI[2] = 4;
    h.XDIM[0] = h.XDIM[1] = 1;
    h.XDIM[2] = 4;
    // The output starts at 0, so a column without a value of the wanted sign stays 0. For the
    // absolute type the first non-zero value fixes the sign, and only values further out on that
    // side replace it: {5, -10, 0, 0} stays 5. The unknown type 9 changes nothing.
    struct Case {
        int type;
        std::vector<std::int32_t> column;  // ascending along the projection axis
        std::int32_t want;
    } cases[] = {
        {kProj3dPositive, {-3, -1, -2, -5}, 0}, {kProj3dPositive, {1, 4, -9, 2}, 4},
        {kProj3dNegative, {3, 1, 2, 5}, 0},     {kProj3dNegative, {-1, -4, 9, -2}, -4},
        {kProj3dAbsolute, {5, -10, 0, 0}, 5},   {kProj3dAbsolute, {-10, 5, 0, 0}, -10},
        {kProj3dAbsolute, {0, 3, -7, 8}, 8},    {kProj3dAbsolute, {0, -3, 7, -8}, -8},
        {9, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> p(1, 0);
        proj3d_merge_block_w12(&h, p, 0, 0, 3, c.column, c.type);
        EXPECT_EQ(p[0], c.want) << "type " << c.type << " first " << c.column[0];
    }
    // Only the given layers take part.
    std::vector<std::int32_t> p(1, 0);
    // Both layer bounds are inclusive: layers 1 and 2 hold 1 and 2, and a result of 9 would mean
    // that an outer layer was merged.
    proj3d_merge_block_w12(&h, p, 0, 1, 2, std::vector<std::int32_t>{9, 1, 2, 9}, kProj3dPositive);
    EXPECT_EQ(p[0], 2);
}

// Reference projection of the given type by the rules, ascending along the axis.
std::vector<std::int32_t> reference_projection(const Dims& d, const std::vector<std::int32_t>& data, int code, int type) {
    // The axis that is folded away is the one not named in the code: P12 folds axis 2, P13 axis 1
    // and P23 axis 0.
    const int pa = code == kProj3dP12 ? 2 : (code == kProj3dP13 ? 1 : 0);
    const int ra = pa == 0 ? 1 : 0, ca = pa == 2 ? 1 : 2;
    std::vector<std::int32_t> out;
    for (int r = 0; r < d.s[ra]; ++r)
        for (int c = 0; c < d.s[ca]; ++c) {
            std::int32_t v = 0;
            for (int l = 0; l < d.s[pa]; ++l) {
                int i[3];
                i[pa] = l;
                i[ra] = r;
                i[ca] = c;
                const std::int32_t x = data[static_cast<std::size_t>(io3d_test::at(d, i[0], i[1], i[2]))];
                if (type == kProj3dPositive && x > v) v = x;
                if (type == kProj3dNegative && x < v) v = x;
                // As long as v is 0 any value is taken, so leading zeros do not fix the sign: 0,
                // -3, 7, -8 runs through 0, -3, -3, -8.
                if (type == kProj3dAbsolute && ((v == 0) || (v > 0 && x > v) || (v < 0 && x < v))) v = (v == 0) ? x : x;
            }
            out.push_back(v);
        }
    return out;
}

// Members are set up in declaration order, so d must stay ahead of data, which is made from it.
// The session must exist before the answers are installed, since it saves the prompt table that
// its destructor puts back.
struct ProjectionSet {
    explicit ProjectionSet(const TempDir& t) : session(t) {
        h = io3d_test::header_3d(t.file("3rrr"), d, 1);
        io3d_test::write_data_set(&h, d, data, false);
        // Second 1000 is the reference for the times the tests give to stored projections.
        io3d_test::set_time(h.path, 1000);
        fd = ::open(h.path, O_RDONLY);
        Answers::install();
    }
    ~ProjectionSet() {
        if (fd >= 0) ::close(fd);
    }
    Dims d{{8, 4, 6}, {4, 2, 2}};
    std::vector<std::int32_t> data = io3d_test::random_cube(d, 500, 31);
    Session session;
    SpectrumHeader h{};
    int fd = -1;
};

TEST(Projection3d, ComputedProjectionsAreWrittenBesideTheData) {
    TempDir t;
    ProjectionSet s(t);
    const struct {
        int code;
        const char* file;
        std::size_t size;
    } cases[] = {{kProj3dP12, "3rrr.P12", 8 * 4}, {kProj3dP13, "3rrr.P13", 8 * 6}, {kProj3dP23, "3rrr.P23", 4 * 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Session::titles().clear();
        // An entry that is not written would keep the 3.
        std::vector<std::int32_t> p(c.size, 3);
        ASSERT_EQ(proj3d_calculate(&s.h, s.fd, c.code, p, {}), 0);
        const std::vector<std::int32_t> want = reference_projection(s.d, s.data, c.code, kProj3dPositive);
        EXPECT_EQ(p, want);
        EXPECT_EQ(io3d_test::read_raw(t.file(c.file), 1), want);  // BYTORDP 1, no header
        EXPECT_EQ(Session::titles(), std::vector<std::string>{"Calculating projection"});
    }
    EXPECT_TRUE(Answers::get().questions.empty());
}

TEST(Projection3d, StoredFileIsReadOnlyWhenNewerAndNotRecalculated) {
    TempDir t;
    ProjectionSet s(t);
    const std::string p12 = t.file("3rrr.P12");
    // A positive projection never falls below 0, so -42 can only come from the stored file.
    const std::vector<std::int32_t> stored(32, -42);
    std::vector<std::int32_t> p(32);

    // Newer, answer No: read, no tile read (the data file is not even open).
    io3d_test::write_raw(p12, stored, 1);
    // One nanosecond newer than the data is enough.
    io3d_test::set_time(p12, 1000, 1);
    Answers::get().yes = 0;
    EXPECT_EQ(proj3d_calculate(&s.h, -1, kProj3dP12, p, {}), 0);
    EXPECT_EQ(p, stored);
    EXPECT_EQ(Answers::get().questions, std::vector<std::string>{"projection-12 exists, re-calculate ?"});

    // Exactly as old as the data: recomputed without a question.
    Answers::get().questions.clear();
    io3d_test::set_time(p12, 1000, 0);
    EXPECT_EQ(proj3d_calculate(&s.h, s.fd, kProj3dP12, p, {}), 0);
    EXPECT_EQ(p, reference_projection(s.d, s.data, kProj3dP12, kProj3dPositive));
    EXPECT_TRUE(Answers::get().questions.empty());

    // Newer but unreadable (too short): recomputed.
    io3d_test::write_raw(p12, std::vector<std::int32_t>(5, 1), 1);
    // The file has 5 of the 32 values. It is newer and the answer is still No, so only the failed
    // read leads to a calculation.
    io3d_test::set_time(p12, 2000);
    EXPECT_EQ(proj3d_calculate(&s.h, s.fd, kProj3dP12, p, {}), 0);
    EXPECT_EQ(p, reference_projection(s.d, s.data, kProj3dP12, kProj3dPositive));
    EXPECT_EQ(io3d_test::read_raw(p12, 1), p);
}

TEST(Projection3d, YesRecomputesWithTheChosenTypeAndRemembersIt) {
    TempDir t;
    ProjectionSet s(t);
    const std::string p13 = t.file("3rrr.P13");
    io3d_test::write_raw(p13, std::vector<std::int32_t>(48, 5), 1);
    io3d_test::set_time(p13, 3000);
    Answers::get().yes = 1;
    Answers::get().form_type_set = true;
    Answers::get().form_type = kProj3dAbsolute;
    std::vector<std::int32_t> p(48);
    ASSERT_EQ(proj3d_calculate(&s.h, s.fd, kProj3dP13, p, {}), 0);
    EXPECT_EQ(Answers::get().questions, std::vector<std::string>{"projection-13 exists, re-calculate ?"});
    // The field starts at -1, so 0 also proves that the form was shown.
    EXPECT_EQ(Answers::get().preset_seen, 0);  // default
    const std::vector<std::int32_t> want = reference_projection(s.d, s.data, kProj3dP13, kProj3dAbsolute);
    EXPECT_EQ(p, want);
    EXPECT_EQ(io3d_test::read_raw(p13, 1), want);
    EXPECT_EQ(settings_load_int("proj3d_type", -1), kProj3dAbsolute);

    // The next form is preset with the remembered type.
    Answers::get().form_type_set = false;
    std::vector<std::int32_t> q(24);
    ASSERT_EQ(proj3d_calculate(&s.h, s.fd, kProj3dP23, q, {}), 0);
    EXPECT_EQ(Answers::get().preset_seen, kProj3dAbsolute);
    EXPECT_EQ(q, reference_projection(s.d, s.data, kProj3dP23, kProj3dAbsolute));
}

TEST(Projection3d, CancelledFormAndUnwritableFile) {
    TempDir t;
    ProjectionSet s(t);
    std::vector<std::int32_t> p(32, 9);
    Answers::get().form_ok = 0;
    EXPECT_EQ(proj3d_calculate(&s.h, s.fd, kProj3dP12, p, {}), -1);
    // Cancelling clears the caller's buffer instead of leaving the old 9s.
    EXPECT_EQ(p, std::vector<std::int32_t>(32, 0));
    EXPECT_NE(file_exists(t.file("3rrr.P12").c_str()), 0);

    Answers::get().form_ok = 1;
    // A directory of the same name makes the write fail even for a user whom file permissions do
    // not stop.
    ASSERT_EQ(::mkdir(t.file("3rrr.P12").c_str(), 0755), 0);
    EXPECT_EQ(proj3d_calculate(&s.h, s.fd, kProj3dP12, p, {}), -1);
    // Despite the -1 the buffer holds the finished projection; only the storing failed.
    EXPECT_EQ(p, reference_projection(s.d, s.data, kProj3dP12, kProj3dPositive));
}

}  // namespace
