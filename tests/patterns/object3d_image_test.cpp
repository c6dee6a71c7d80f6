// The stored image of 3D objects and the coordinate-array operations.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "patterns/lib_3d_object.h"
#include "platform/script_queue.h"

namespace {

// The offset counts bytes, as in the stored file, and must be a multiple of 4: any other offset is
// rounded down to the word that holds it. Flags and text go through img_byte or a char pointer
// instead.
int32_t img_word(const std::vector<int32_t>& w, std::size_t offset) { return w[offset / 4]; }
char img_byte(const std::vector<int32_t>& w, std::size_t offset) {
    return reinterpret_cast<const char*>(w.data())[offset];
}

// An object of 100 points with contour pairs, levels, scales and labels.
std::unique_ptr<Object3D> img_sample_object() {
    auto o = std::make_unique<Object3D>();
    o->point_count = 100;
    // The counts nest so that the image check accepts them: 6 scale and 3 label points fit within
    // the 100 points, and positive end 40 does not pass contour end 60. Several refusal cases
    // below go just past these limits.
    o->scale_points = 6;
    o->label_points = 3;
    o->contour_end = 60;
    o->positive_end = 40;
    o->segment_end = 70;
    // The factors are exact in binary, so the tests can compare for equality: x[2] is 3.0, y[4] is
    // -1.0 and z[1] is 299.0.
    for (int k = 0; k < 100; ++k) {
        o->x[k] = 1.5f * static_cast<float>(k);
        o->y[k] = -0.25f * static_cast<float>(k);
        o->z[k] = 300.0f - static_cast<float>(k);
    }
    // Pair k joins points k and k + 1. The highest index is 70, below the point count of 100, so
    // each pair is valid.
    for (int k = 0; k < 70; ++k) {
        o->segments[k][0] = k % 100;
        o->segments[k][1] = (k + 1) % 100;
    }
    o->plane_coordinate = 12.5f;
    o->level_values[1] = 1000;
    o->level_values[2] = -1000;
    o->level_pairs[1] = 16;
    o->level_pairs[2] = 20;
    o->origin = kObject3DComputed;
    o->smooth = 'y';
    std::strcpy(o->labels[0], "9.00");
    std::strcpy(o->labels[1], "6.75");
    std::strcpy(o->labels[2], "1H");
    std::strcpy(o->axis_names[0], "HN");
    for (int k = 0; k < 18; ++k) o->cube_region[k] = k + 1;
    return o;
}

std::vector<int32_t> img_words_of(const Object3D& o) {
    // Filled with -7 rather than 0, so a word that object3d_to_words leaves unwritten cannot pass
    // for a stored zero.
    std::vector<int32_t> w(static_cast<std::size_t>(kObject3DImageWords), -7);
    object3d_to_words(o, w);
    return w;
}

TEST(Object3DImage, FieldsLieAtTheirOffsets) {
    EXPECT_EQ(kObject3DImageWords * 4, 657876);
    const auto o = img_sample_object();
    const std::vector<int32_t> w = img_words_of(*o);
    EXPECT_EQ(img_word(w, 0), 0);
    EXPECT_EQ(img_word(w, 4), 100);
    EXPECT_EQ(img_word(w, 8), 6);
    EXPECT_EQ(img_word(w, 12), 3);
    EXPECT_EQ(img_word(w, 16), 60);
    EXPECT_EQ(img_word(w, 20), 40);
    EXPECT_EQ(img_word(w, 24), 70);
    // Coordinates are stored as float bit patterns in the integer words, hence the bit_cast. Each
    // coordinate array takes 131072 bytes, room for 32768 floats: x starts at 28, y at 131100 and
    // z at 262172.
    EXPECT_EQ(std::bit_cast<float>(img_word(w, 28 + 4 * 2)), 3.0f);
    EXPECT_EQ(std::bit_cast<float>(img_word(w, 131100 + 4 * 4)), -1.0f);
    EXPECT_EQ(std::bit_cast<float>(img_word(w, 262172 + 4 * 1)), 299.0f);
    EXPECT_EQ(std::bit_cast<float>(img_word(w, 393244)), 12.5f);
    EXPECT_EQ(img_word(w, 393248 + 8 * 5 + 4), 6);  // pair 5, second point
    EXPECT_EQ(img_word(w, 655392 + 4 * 2), -1000);
    EXPECT_EQ(img_word(w, 655520 + 4 * 1), 16);
    EXPECT_EQ(img_word(w, 655648), kObject3DComputed);
    EXPECT_EQ(img_byte(w, 655656), 'y');
    // Labels take 16 bytes each from 655658, so label 1 starts at 655674. These offsets are not
    // multiples of 4, so the text is read through a char pointer and not by word.
    EXPECT_STREQ(&reinterpret_cast<const char*>(w.data())[655658 + 16], "6.75");
    EXPECT_STREQ(&reinterpret_cast<const char*>(w.data())[657706], "HN");
    // This is the last word of the image: 657804 + 4 * 17 + 4 = 657876.
    EXPECT_EQ(img_word(w, 657804 + 4 * 17), 18);
}

TEST(Object3DImage, NewRecordHasItsDefaultSwitchesAndNames) {
    const auto o = std::make_unique<Object3D>();
    const std::vector<int32_t> w = img_words_of(*o);
    for (std::size_t off : {4u, 8u, 12u, 16u, 20u, 24u}) EXPECT_EQ(img_word(w, off), 0) << off;
    const std::pair<std::size_t, char> flags[] = {{655652, 'y'}, {655653, 'y'}, {655654, 'y'},
                                                  {655656, 'n'}, {655657, 'y'}};
    for (const auto& [off, c] : flags) EXPECT_EQ(img_byte(w, off), c) << off;
    // The three axis names lie 16 bytes apart and default to the axis numbers as text.
    EXPECT_STREQ(&reinterpret_cast<const char*>(w.data())[657706], "1");
    EXPECT_STREQ(&reinterpret_cast<const char*>(w.data())[657722], "2");
    EXPECT_STREQ(&reinterpret_cast<const char*>(w.data())[657738], "3");
}

// Images whose counts or pair indices do not fit are refused.
TEST(Object3DImage, ImagesThatDoNotFitAreRefused) {
    const auto o = img_sample_object();
    const std::vector<int32_t> good = img_words_of(*o);
    // The unchanged image has to pass first. Otherwise the refusals below could come from
    // something other than the one word each case changes.
    ASSERT_EQ(object3d_image_check(good), 0);
    // Each case overwrites one word of the good image. With 3 label points, 98 scale points make
    // 101, more than the 100 points; pair index 100 is one past the last point, 99. Pair 65 lies
    // after contour end 60 but before segment end 70, so it is still checked.
    struct Case {
        const char* what;
        std::size_t offset;
        int32_t value;
    } cases[] = {
        {"point count 32,768", 4, 32768},
        {"negative point count", 4, -1},
        {"scale and label points above the points", 8, 98},
        {"label points 128", 12, 128},
        {"contour end past the pairs", 16, 32769},
        {"negative end of all", 24, -1},
        {"positive end above the contour end", 20, 61},
        {"negative level pair count", 655520 + 4 * 5, -1},
        {"pair index at the point count", 393248 + 8 * 10, 100},
        {"negative pair index", 393248 + 8 * 3 + 4, -2},
        {"bad scale pair after the contour end", 393248 + 8 * 65, 5000},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> w = good;
        w[c.offset / 4] = c.value;
        EXPECT_EQ(object3d_image_check(w), -1) << c.what;
        auto back = std::make_unique<Object3D>();
        EXPECT_EQ(object3d_from_words(back.get(), w), -1) << c.what;
        // The image claims 100 points, so a count of 0 shows that a refused image does not get its
        // point count into the record.
        EXPECT_EQ(back->point_count, 0) << c.what;
    }
    // Pairs past the larger segment end are not looked at.
    std::vector<int32_t> w = good;
    // The sample ends at 60 and 70, so pairs 0 to 69 are checked. Pair 71 may hold an index far
    // beyond the points.
    w[(393248 + 8 * 71) / 4] = 9999;
    EXPECT_EQ(object3d_image_check(w), 0);
}

class Object3DStoreTest : public forms_test::FormsTest {
protected:
    // A data set "3rrr" of the given byte order with its data file present.
    SpectrumHeader data_set(int byte_order) {
        SpectrumHeader h{};
        const std::string path = dir_.file("3rrr");
        // The temporary stream closes at the end of this statement, so the data file is complete
        // before an object is stored beside it. Its time matters, because object3d_load refuses an
        // object older than its data.
        std::ofstream(path) << "data";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.path_length = static_cast<int32_t>(path.size());
        h.BYTORDP = static_cast<uint32_t>(byte_order);
        h.dim_code = 4;
        return h;
    }
    // The object file is named after the data file, with .3dobj appended.
    std::string object_file() const { return dir_.file("3rrr.3dobj"); }
};

// Written and read back, in host and in the other byte order, the object is
// the same; the file of the other order holds the point count big-endian.
TEST_F(Object3DStoreTest, ObjectRoundTripsInBothByteOrders) {
    const auto o = img_sample_object();
    for (int order : {0, 1}) {
        SpectrumHeader h = data_set(order);
        // object3d_store asks before it writes, so the answer must be queued before the call.
        plat::script_push(plat::step_answer(plat::BoxResult::Yes));
        ASSERT_EQ(object3d_store(&h, *o), 0) << order;
        ASSERT_EQ(std::filesystem::file_size(object_file()), 657876u);
        std::ifstream in(object_file(), std::ios::binary);
        unsigned char head[8] = {};
        in.read(reinterpret_cast<char*>(head), 8);
        // Bytes 4 to 7 hold the point count. They are put together by hand so that the check does
        // not depend on the byte order of the host.
        if (order == 1) {
            EXPECT_EQ((head[4] << 24) | (head[5] << 16) | (head[6] << 8) | head[7], 100);
        } else {
            EXPECT_EQ(head[4] | (head[5] << 8) | (head[6] << 16) | (head[7] << 24), 100);
        }
        auto back = std::make_unique<Object3D>();
        ASSERT_EQ(object3d_load(&h, back.get()), 0) << order;
        // Comparing the whole record also covers the fields that no single check names.
        EXPECT_EQ(std::memcmp(back.get(), o.get(), sizeof(Object3D)), 0) << order;
        EXPECT_STREQ(back->labels[2], "1H");
    }
}

// Declined, of another size, older than the data or with counts that do
// not fit: the stored object is not used and the record stays.
TEST_F(Object3DStoreTest, StoredObjectsThatDoNotFitAreNotUsed) {
    SpectrumHeader h = data_set(0);
    auto o = img_sample_object();
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(object3d_store(&h, *o), -1);
    EXPECT_FALSE(std::filesystem::exists(object_file()));

    // The store writes a negative pair count without complaint; it is the load that refuses it.
    o->level_pairs[4] = -3;
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    ASSERT_EQ(object3d_store(&h, *o), 0);
    auto back = std::make_unique<Object3D>();
    EXPECT_EQ(object3d_load(&h, back.get()), -1);
    EXPECT_EQ(back->point_count, 0);

    // The bad count is put back to 0, so that the next refusal can only come from the file length.
    o->level_pairs[4] = 0;
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    ASSERT_EQ(object3d_store(&h, *o), 0);
    // One word short of the full 657876 bytes.
    std::filesystem::resize_file(object_file(), 657872);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the short read is reported
    EXPECT_EQ(object3d_load(&h, back.get()), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_NE((shown().back().caption + shown().back().text).find("I/O ERROR"), std::string::npos);

    // Storing again restores the full length, which leaves the file time as the only reason to
    // refuse.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    ASSERT_EQ(object3d_store(&h, *o), 0);
    // Setting the data file's time 10 seconds ahead makes the object older without waiting and
    // without relying on the resolution of file times.
    const auto later = std::filesystem::last_write_time(object_file()) + std::chrono::seconds(10);
    std::filesystem::last_write_time(h.path, later);
    EXPECT_EQ(object3d_load(&h, back.get()), -1);
    EXPECT_EQ(back->point_count, 0);
}

// --- coordinate arrays ------------------------------------------------------------

TEST(XyzArrays, ScaleToViewWithTheFlatRuleAndItsMatrix) {
    std::vector<float> x = {0, 10, 0}, y = {0, 0, 5}, z = {0, 0, 0};
    // The 9s would show up in the comparison below if an element of the matrix were not written.
    std::vector<float> m(16, 9.0f);
    scale_xyz_to_view(x, y, z, 3, 400, 300, 300, 1.0f, m, 0);
    // sx 40, sy 60, flat: sz = sx = 40, times 0.8.
    EXPECT_FLOAT_EQ(x[1], 200.0f);
    EXPECT_FLOAT_EQ(y[1], -150.0f);
    EXPECT_FLOAT_EQ(z[1], 0.0f);
    EXPECT_FLOAT_EQ(y[2], 150.0f);
    // The factors are on the diagonal and the shift is in the last four elements, so x becomes 40
    // * x - 200. The depth factor is 40 * 0.8 = 32.
    const std::vector<float> want = {40, 0, 0, 0, 0, 60, 0, 0, 0, 0, 32, 0, -200, -150, 0, 1};
    EXPECT_EQ(m, want);
    // The matrix repeats the mapping on a second copy of the input.
    std::vector<float> x2 = {0, 10, 0}, y2 = {0, 0, 5}, z2 = {0, 0, 0};
    transform_xyz(x2, y2, z2, 3, std::span<const float, 16>(m.data(), 16));
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);
    EXPECT_EQ(z2, z);
}

TEST(XyzArrays, UniformFactorsAndEmptyRanges) {
    // sx = sy = 10, sz = 80 (x 0.8): all three become 10.
    std::vector<float> x = {0, 10}, y = {0, 10}, z = {0, 1};
    // The last argument of 1 asks for one common factor, and the smallest wins. The empty span
    // means that no matrix is wanted. The results are centred: z[1] = 1 * 10 - 10 / 2 = 5.
    scale_xyz_to_view(x, y, z, 2, 100, 100, 100, 1.0f, {}, 1);
    EXPECT_FLOAT_EQ(x[1], 50.0f);
    EXPECT_FLOAT_EQ(y[0], -50.0f);
    EXPECT_FLOAT_EQ(z[1], 5.0f);
    // A range of 0 keeps factor 1 (y), the depth factor 0.8 (z not flat).
    std::vector<float> a = {0, 4}, b = {3, 3}, c = {1, 2};
    std::vector<float> m(16);
    scale_xyz_to_view(a, b, c, 2, 8, 8, 10, 1.0f, m, 0);
    EXPECT_FLOAT_EQ(m[5], 1.0f);
    // A flat y is still centred: 3 * 1 - 3 = 0.
    EXPECT_FLOAT_EQ(b[0], 0.0f);
    // The z range is 1, so the factor is 10 / 1 * 0.8 = 8.
    EXPECT_FLOAT_EQ(m[10], 8.0f);
}

TEST(XyzArrays, RotationAboutEachAxisAndTranslation) {
    // Each axis can be given as a letter or a digit: Z or 2, X or 3, Y or 1. An unknown character
    // such as Q leaves the point as it is.
    struct Case {
        char axis;
        float in[3];
        float out[3];
    } cases[] = {
        {'Z', {1, 0, 0}, {0, -1, 0}}, {'2', {1, 0, 0}, {0, -1, 0}}, {'X', {0, 1, 0}, {0, 0, 1}},
        {'3', {0, 1, 0}, {0, 0, 1}},  {'Y', {1, 0, 0}, {0, 0, 1}},  {'1', {1, 0, 0}, {0, 0, 1}},
        {'Q', {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        float x[1] = {c.in[0]}, y[1] = {c.in[1]}, z[1] = {c.in[2]};
        rotate_xyz_axis(x, y, z, 1, c.axis, 90.0);
        // A tolerance is needed because the cosine of 90 degrees does not come out as exactly 0 in
        // floating point.
        EXPECT_NEAR(x[0], c.out[0], 1e-6) << c.axis;
        EXPECT_NEAR(y[0], c.out[1], 1e-6) << c.axis;
        EXPECT_NEAR(z[0], c.out[2], 1e-6) << c.axis;
    }
    std::vector<float> x = {1, 2}, y = {0, 0}, z = {5, 6};
    translate_xyz(x, y, z, 2, 1.0f, -2.0f, 0.5f);
    EXPECT_EQ(x, (std::vector<float>{2, 3}));
    EXPECT_EQ(y, (std::vector<float>{-2, -2}));
    EXPECT_EQ(z, (std::vector<float>{5.5f, 6.5f}));
}

TEST(XyzArrays, CubeBoxCornersAndPairs) {
    auto o = std::make_unique<Object3D>();
    // A leftover value, so that the check for 0 at the end proves the field is reset.
    o->segment_end = 99;
    point_cloud_from_cube_box(o.get(), 100.0f);
    // Corners 0 to 3 go round the face at z = 0, and corner k + 4 lies above corner k.
    const float corners[8][3] = {{0, 0, 0},     {100, 0, 0},     {100, 100, 0}, {0, 100, 0},
                                 {0, 0, 100},   {100, 0, 100},   {100, 100, 100}, {0, 100, 100}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(o->x[k], corners[k][0]) << k;
        EXPECT_EQ(o->y[k], corners[k][1]) << k;
        EXPECT_EQ(o->z[k], corners[k][2]) << k;
    }
    // The first 12 pairs are the cube's edges, once each. The other 12 draw three faces that meet
    // at corner 0 as closed loops: x = 0, z = 0 and y = 0.
    const int pairs[24][2] = {{0, 1}, {4, 5}, {1, 2}, {5, 6}, {0, 3}, {4, 7}, {2, 3}, {6, 7},
                              {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 4}, {4, 7}, {7, 3}, {3, 0},
                              {0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 1}, {1, 5}, {5, 4}, {4, 0}};
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(o->segments[k][0], pairs[k][0]) << k;
        EXPECT_EQ(o->segments[k][1], pairs[k][1]) << k;
    }
    EXPECT_EQ(o->point_count, 8);
    EXPECT_EQ(o->scale_points, 0);
    EXPECT_EQ(o->label_points, 0);
    // All 24 pairs count as positive contour pairs, so both ends are 24.
    EXPECT_EQ(o->contour_end, 24);
    EXPECT_EQ(o->positive_end, 24);
    EXPECT_EQ(o->segment_end, 0);
}

// Width 400: entries 0-823 the first colour, the ramp up to entry 1224.
TEST(XyzArrays, DepthTablesOfA400PixelView) {
    // This has to run first, as it sets up the tables for the given view width that depth_colour
    // then reads.
    init_3d_level_colours(400);
    // Entry e is looked up at z = e - 1023.
    auto at = [](DepthTable t, int entry) { return depth_colour(t, static_cast<float>(entry - 1023)); };
    EXPECT_EQ(at(DepthTable::P, 0), 128);
    EXPECT_EQ(at(DepthTable::P, 823), 128);
    // Entry 1024 is z = 1, about the middle of the ramp, and gives the fourth of the eight colours
    // 128 to 135.
    EXPECT_EQ(at(DepthTable::P, 1024), 131);
    EXPECT_EQ(at(DepthTable::P, 1224), 135);
    EXPECT_EQ(at(DepthTable::P, 1225), 135);
    EXPECT_EQ(at(DepthTable::P, 2047), 135);
    // Each table has its own run of eight colours, starting where the previous one ends: 136 to
    // 143, 144 to 151 and 152 to 159.
    const std::pair<DepthTable, int> ramps[] = {{DepthTable::N, 136}, {DepthTable::S, 144}, {DepthTable::Q, 152}};
    for (const auto& [t, first] : ramps) {
        EXPECT_EQ(at(t, 0), first);
        EXPECT_EQ(at(t, 2047), first + 7);
    }
    // Depths past the tables take their end entries.
    EXPECT_EQ(depth_colour(DepthTable::P, 5000.0f), 135);
    EXPECT_EQ(depth_colour(DepthTable::N, -5000.0f), 136);
}

}  // namespace
