// The cross-checks of the triple-resonance pick, its result lists and the
// strip files written at the confirmed peaks.
#include "peaks/Viewer_peak_triple.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/full_disk.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_3d_fixture.h"
#include "peaks/peak_pick_fixture.h"
#include "peaks/peak_report.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// These tests follow the triple-resonance pick from its parts to the whole command. The
// cross-check compares four peak lists in ppm and gives each peak a flag: 0 drops it, 1 keeps it
// and 2 doubles it. The flags then turn the picked points into result lists, and strips of the
// cube are written around the peaks that remain. The last test runs the menu command over four
// cubes with a replaced picker, so the lists entering that chain are known.
PeakRecord at(float w1, float w2, float w3) {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.w3 = w3;
    return p;
}

std::string read_text(const std::string& path) { return vexa_test::read_file(path); }

// Redirects the peak report to a temporary file for as long as the object lives. It must be
// created before the code that reports, and the earlier stream comes back when it goes out of
// scope.
class ReportCapture {
public:
    ReportCapture() : file_(std::tmpfile()), old_(peak_report_stream_set(file_)) {}
    ~ReportCapture() {
        // The old stream is put back before the file is closed, so the report never points to a
        // closed file.
        peak_report_stream_set(old_);
        std::fclose(file_);
    }
    std::string text() {
        // Flushing makes the written text readable, and rewinding starts at the beginning, so each
        // call returns the whole report so far. Reading stops at the end of the file, where later
        // output continues.
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file_) != nullptr) out += buffer;
        return out;
    }

private:
    // Declared before old_ because members are initialised in this order, and the initialiser of
    // old_ passes file_ on.
    std::FILE* file_;
    std::FILE* old_;
};

TEST(TriplePick, CrossChecksConfirmDoubleAndDrop) {
    const float tolerance[3] = {1.0f, 1.0f, 1.0f};
    std::array<std::vector<PeakRecord>, 4> ppm;
    // HNCA: a alone at its w2/w3, b and c sharing one, d unconfirmed.
    ppm[0] = {at(50, 8, 120), at(60, 9, 110), at(65, 9, 110), at(70, 7, 100)};
    // The first entry confirms a within 0.3, 0.2 and 0.1 ppm, and the second confirms b. The third
    // has no HNCA peak near it and ends with flag 0.
    ppm[1] = {at(50.3f, 8.2f, 120.1f), at(60.2f, 9, 110), at(30, 5, 90)};  // HNCOCA
    // HNCACO: e over a's w2/w3, f without any HNCA peak there.
    ppm[2] = {at(175, 8, 120), at(176, 6, 95)};
    ppm[3] = {at(175.2f, 8, 120), at(176, 6, 95.3f)};  // HNCO
    std::array<std::vector<int>, 4> flags;
    triple_cross_check(ppm, tolerance, &flags);
    // a is confirmed and has no neighbour at its w2/w3, so it stands for two peaks and gets 2. c
    // at 65 is more than 1 ppm from 60.2, but it shares w2/w3 with the confirmed b and is kept
    // with 1.
    EXPECT_EQ(flags[0], (std::vector<int>{2, 1, 1, 0}));
    EXPECT_EQ(flags[1], (std::vector<int>{1, 1, 0}));
    // The second peaks of HNCACO and HNCO agree with each other within the tolerance, yet both get
    // 0, since agreement in that pair is not enough without an HNCA peak at the same w2/w3.
    EXPECT_EQ(flags[2], (std::vector<int>{1, 0}));
    EXPECT_EQ(flags[3], (std::vector<int>{1, 0}));
}

TEST(TriplePick, ResultListsHoldThePickedPointsAndReport) {
    ReportCapture report;
    const std::vector<PeakRecord> source = {at(10, 20, 30), at(11, 21, 31), at(12, 22, 32)};
    std::vector<PeakRecord> out = source;
    int count = 3;
    // Flag 2 turns the point at w1 10 into 11 and 9, one point to each side; flag 0 drops the
    // second and flag 1 keeps the third. Two plus one gives three results, the same number as
    // before.
    apply_pick_flags(&out, source, &count, std::vector<int>{2, 0, 1}, "hnca");
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0].w1, 11.0f);
    EXPECT_EQ(out[1].w1, 9.0f);
    EXPECT_EQ(out[2].w1, 12.0f);
    EXPECT_EQ(out[2].w3, 32.0f);
    // More results than slots: the rest is appended.
    std::vector<PeakRecord> small = {source[0]};
    int n = 1;
    // One source peak with flag 2 needs two places, so both the vector and the count grow to 2.
    // The report counts that one extra entry as extended, while the first list fitted its slots
    // and shows 0.
    apply_pick_flags(&small, std::span<const PeakRecord>(source.data(), 1), &n, std::vector<int>{2}, "hncoca");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(report.text(),
              "hnca\norig peaks:     3\nnew peaks:      3\ndoubled peaks:  1\nextended op  :  0\n"
              "hncoca\norig peaks:     1\nnew peaks:      2\ndoubled peaks:  1\nextended op  :  1\n");
}

class TripleStripTest : public ::testing::Test {
protected:
    // A 16 x 8 x 32 cube (point value 10000 a + 100 b + c, 0-based) in the
    // byte order other than the host's.
    void SetUp() override {
        state_ = new_viewer_state();
        object_ = append_object(state_.get(), kKind3D);
        const io3d_test::Dims d{{16, 8, 32}, {8, 4, 8}};
        // The opposite of the host's order, so reading the cube and writing the strip both need a
        // byte swap. A forgotten swap would give wrong values instead of passing unnoticed.
        const int order = io3d_test::host_big_endian() ? 0 : 1;
        SpectrumHeader h = io3d_test::header_3d(dir_.file("3rrr"), d, order);
        std::vector<std::int32_t> cube(16 * 8 * 32);
        // Each value encodes its own indices, so a strip taken from the wrong place or with
        // swapped axes is recognised by its numbers: point (1, 4, 5) holds 304.
        for (int a = 0; a < 16; ++a)
            for (int b = 0; b < 8; ++b)
                for (int c = 0; c < 32; ++c)
                    cube[static_cast<std::size_t>(io3d_test::at(d, a, b, c))] = 10000 * a + 100 * b + c;
        io3d_test::write_data_set(&h, d, cube, false);
        object_cube(object_, 0)->cube_header = h;
        path_ = h.path;
    }
    void TearDown() override { free_viewer_state(&state_); }
    vexa_test::TempDir dir_;
    std::unique_ptr<ViewerState> state_;
    ViewerObject* object_ = nullptr;
    std::string path_;
};

TEST_F(TripleStripTest, StripFilesAtThePeaks) {
    // Plane w2 = 4 (point 4), strip centre w3 = 15; a second peak too near
    // the edge of w3 is skipped.
    const std::vector<PeakRecord> peaks = {at(3.2f, 4.7f, 15.9f), at(3, 4, 3)};
    EXPECT_EQ(write_peak_strips(object_, 0, 1, peaks.data(), 2), 1);
    // The current plane does not end up on plane 4, from which the strip was taken.
    EXPECT_EQ(current_plane(object_, 0), 1);
    // The last three ranges describe the strip: w1 from 1 to 16 with 16 points, w2 from 4 to 4
    // with 1 point, and w3 from 5 to 25 with 21 points.
    EXPECT_EQ(read_text(path_ + ".h0"), "2 1 4 16 21 -1\n1 16\n5 25\n1 16 16\n4 4 1\n5 25 21\n\n");
    EXPECT_EQ(read_text(path_ + ".Isoh"), "1");
    // Read in the byte order of the cube, which the strip file shares.
    const std::vector<std::int32_t> words = io3d_test::read_raw(path_ + ".s0", io3d_test::host_big_endian() ? 0 : 1);
    ASSERT_EQ(words.size(), 16u * 21u);
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 21; ++col)
            ASSERT_EQ(words[static_cast<std::size_t>(row * 21 + col)], 10000 * row + 100 * 3 + (4 + col))
                << row << " " << col;
    // File numbers are given to written strips, so the skipped peak leaves no gap and no empty
    // file.
    EXPECT_FALSE(std::filesystem::exists(path_ + ".h1"));
}

TEST_F(TripleStripTest, FullDiskAndKillKeepTheOldStripFile) {
    // A strip that cannot be written is skipped and not counted.
    const PeakRecord peak = at(3.2f, 4.7f, 15.9f);
    const auto r = vexa_test::run_on_full_disk(path_ + ".h0", "OLD\n", 8,
                                               [&] { return write_peak_strips(object_, 0, 1, &peak, 1) == 0; });
    EXPECT_TRUE(r.reported_failure);
    EXPECT_TRUE(r.old_kept_full);
    EXPECT_FALSE(r.temp_left);
    EXPECT_TRUE(r.killed);
    EXPECT_TRUE(r.old_kept_killed);
    EXPECT_TRUE(r.killed_temp_removed);
    // The count file is written only when there is at least one strip, so a failed run does not
    // announce any.
    EXPECT_FALSE(std::filesystem::exists(path_ + ".Isoh"));
}

TEST_F(TripleStripTest, NoStripNoCountFile) {
    const PeakRecord edge = at(3, 4, 3);
    EXPECT_EQ(write_peak_strips(object_, 0, 1, &edge, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".Isoh"));
}

TEST_F(TripleStripTest, RefineMovesToTheWeightedCentre) {
    // Along w3 the values rise by 1 per point: the centre moves up a
    // little; the point itself stays when read fails (outside the cube).
    PeakRecord p = at(5, 4, 10);
    refine_peak_3d(object_, 0, &p, 0);
    EXPECT_GT(p.w1, 5.0f);
    EXPECT_GT(p.w3, 10.0f);
    // In points counted from 1 this is the last corner of the cube, so a neighbourhood around it
    // reaches past the end on all three axes.
    PeakRecord outside = at(16, 8, 32);
    refine_peak_3d(object_, 0, &outside, 0);
    EXPECT_EQ(outside.w3, 32.0f);
}

class TripleCommandTest : public mouse_test::MouseWindowTest {};

TEST_F(TripleCommandTest, RefusesWithoutFourCubes) {
    add(kKind3D, 1);
    add(kKind3D, 1);
    add(kKind2D, 1);
    add(kKind3D, 1);
    // Two ways to fall short: four objects of which one is 2D, then only two cubes. The larger
    // number comes first because the loop can only remove objects.
    for (int objects : {4, 2}) {
        while (s().object_count > objects) free_object(&s().objects[--s().object_count]);
        // Selected again in each round, since the objects just freed may include the current one.
        select_object(&s(), 0);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        ASSERT_TRUE(peak_pick_test::run_analysis_entry("Special triple res pick", rec_));
        EXPECT_EQ(shown().back().text, kTripleResRefusal);
        for (int k = 0; k < s().object_count; ++k) EXPECT_EQ(peak_count(s().objects[k].get(), 0), 0);
    }
}

}  // namespace

// --- the command over four cubes with a picker double -------------------------------------

namespace {

// The lists the double "picks", by object (points).
std::array<std::vector<PeakRecord>, 4>& picked() {
    static std::array<std::vector<PeakRecord>, 4> lists;
    return lists;
}
std::array<std::string, 4>& cube_paths() {
    static std::array<std::string, 4> paths;
    return paths;
}

// Takes the place of the picker in the command. It recognises the cube by the path in its header,
// marks one buffer value for each peak and writes the prepared list as a peak file. A header whose
// path is not registered gives -1.
int pick_double(SpectrumHeader* header, int, std::int32_t* buffer, int, int stride, int, int) {
    for (int k = 0; k < 4; ++k) {
        // The four cubes share the file name 3rrr and differ only in their folder, so the full
        // path has to be compared.
        if (cube_paths()[static_cast<std::size_t>(k)] != header->path) continue;
        std::vector<PeakRecord>& list = picked()[static_cast<std::size_t>(k)];
        for (std::size_t n = 0; n < list.size(); ++n) buffer[3 * stride + 1 + static_cast<int>(n)] = 1000;
        return write_peak_list_file(header, kPeakKind3d, list.data(), static_cast<int>(list.size()));
    }
    return -1;
}

class TripleRoadTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // The picker is a global setting. The old one is kept and restored in TearDown before the
        // window fixture goes, so other tests do not run with the double.
        old_ = triple_pick_function_set(pick_double);
    }
    void TearDown() override {
        triple_pick_function_set(old_);
        MouseWindowTest::TearDown();
    }
    Pick3dFunction old_ = nullptr;
};

TEST_F(TripleRoadTest, PicksChecksAndWritesStrips) {
    const io3d_test::Dims d{{16, 8, 32}, {8, 4, 8}};
    std::vector<std::int32_t> cube(16 * 8 * 32, 100);
    const char* names[4] = {"hnca", "hncoca", "hncaco", "hnco"};
    for (int k = 0; k < 4; ++k) {
        ViewerObject* o = add(kKind3D, 1);
        const std::string folder = dir_.file(names[k]);
        std::filesystem::create_directories(folder);
        SpectrumHeader h = io3d_test::header_3d(folder + "/3rrr", d, io3d_test::host_big_endian() ? 1 : 0);
        // With 1 ppm per point, distances in ppm equal distances in points, so equal points in two
        // lists also agree in the cross-check.
        for (int a = 0; a < 3; ++a) h.width[a] = static_cast<float>(h.SI[a]);  // 1 ppm per point
        io3d_test::write_data_set(&h, d, cube, false);
        object_cube(o, 0)->cube_header = h;
        // A plane other than the first, so the check at the end can tell a kept plane from one
        // that was reset to 1.
        set_current_plane(o, 0, 2);
        cube_paths()[static_cast<std::size_t>(k)] = h.path;
    }
    // HNCA and HNCOCA agree on one peak that has no partner: doubled. The
    // HNCACO/HNCO pair has no HNCA peak at its w2/w3: dropped.
    picked()[0] = {at(5, 3, 15)};
    picked()[1] = {at(5, 3, 15)};
    picked()[2] = {at(7, 5, 20)};
    picked()[3] = {at(7, 5, 20)};
    ReportCapture report;
    // The integration by shape of each object asks for its segmentation.
    for (int k = 0; k < 4; ++k) plat::script_push(plat::step_click("Cancel"));
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("Special triple res pick", rec_));
    ViewerObject* hnca = s().objects[0].get();
    // The shared peak has no neighbour at its w2/w3 in HNCA and is doubled: w1 5 becomes 6 and
    // then 4. HNCOCA keeps its single peak, since only the HNCA list is doubled here.
    ASSERT_EQ(peak_count(hnca, 0), 2);
    EXPECT_EQ(peak_list(hnca, 0)[0].w1, 6.0f);
    EXPECT_EQ(peak_list(hnca, 0)[1].w1, 4.0f);
    EXPECT_EQ(peak_count(s().objects[1].get(), 0), 1);
    EXPECT_EQ(peak_count(s().objects[2].get(), 0), 0);
    EXPECT_EQ(peak_count(s().objects[3].get(), 0), 0);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(current_plane(s().objects[k].get(), 0), 2);
        // Set for all four, including the two whose lists were emptied, since dropping the picked
        // peaks is a change as well.
        EXPECT_EQ(s().objects[k]->data_sets[0].peaks_changed, 1);
        // Only the first two cubes have peaks left, so only they get strips and a count file. The
        // peak files below are written for the emptied lists too.
        EXPECT_EQ(std::filesystem::exists(cube_paths()[static_cast<std::size_t>(k)] + ".Isoh"), k < 2);
        // Each kind's result list also goes out as an XEASY peak file.
        const std::string xeasy = dir_.file(names[k]) + "/" + names[k] + "_xeasy.peaks";
        EXPECT_TRUE(std::filesystem::exists(xeasy)) << xeasy;
    }
    EXPECT_NE(read_text(dir_.file("hnca") + "/hnca_xeasy.peaks").find("# Number of dimensions 3"), std::string::npos);
    // The same layout as in the strip test, now for plane w2 = 3 and again w3 from 5 to 25 around
    // 15. Doubling moves only w1, which the strip covers in full.
    EXPECT_EQ(read_text(cube_paths()[0] + ".h0"), "2 1 3 16 21 -1\n1 16\n5 25\n1 16 16\n3 3 1\n5 25 21\n\n");
    EXPECT_NE(report.text().find("doubled peaks:  1\n"), std::string::npos);
}

}  // namespace
