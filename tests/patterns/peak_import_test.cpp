/*
 * Checks user peaks against stored spectra and imports them from text files into binary peak lists
 * and hypothesis lists. The verification tests write small matrices as one host-order tile, pass a
 * list and read moved positions and intensities back from the same list. The import tests build a
 * data set whose point values reveal their coordinates, run the import and compare the files and
 * records it leaves with worked-out numbers. The batch command comes last, as a layer that picks
 * one of these imports and reports through its context.
 */
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "demo_data.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "tools/batch_upeaks.h"
#include "tools/cmd_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// Host-order words of a matrix as the whole data file (one tile).
void upk_write_words(const std::string& path, const std::vector<std::int32_t>& m) {
    // A failed ASSERT leaves this helper only, not the calling test, which then goes on without a
    // data file.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(m.data(), sizeof(std::int32_t), m.size(), f);
    std::fclose(f);
}

// Reads the bytes as host-order words, the counterpart of upk_write_words. Bytes after the last
// whole word are dropped. Copying avoids alignment trouble, and the copy is skipped for an empty
// file.
std::vector<std::int32_t> upk_words_of(const std::string& bytes) {
    std::vector<std::int32_t> w(bytes.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// A 2D header of rows x cols points in one tile, in host order.
SpectrumHeader upk_verify_header(const std::string& path, int rows, int cols) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 2;
    h.DataTypeCode = kDataNmr;
    // Equal SI and XDIM make the matrix a single tile, so the file is simply row after row. The
    // tile size follows from 4-byte words: 16 x 16 points give 1024 bytes.
    h.SI[0] = h.XDIM[0] = rows;
    h.SI[1] = h.XDIM[1] = cols;
    h.submatrix_bytes = rows * cols * 4;
    h.reduced_size[0] = h.reduced_size[1] = 256;
    return h;
}

// Peak-form list of the given 1-based points, intensities 0.
std::unique_ptr<ColumnPeakList> upk_peak_list(const std::vector<std::pair<int, int>>& points) {
    auto list = std::make_unique<ColumnPeakList>();
    // The points lie between two guard entries, at index 0 and directly after the last point, so n
    // points take n + 2 entries and peak k has index k. Row 0 of the list is w1, row 1 is w2 and
    // row 2 the intensity.
    list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
    int k = 1;
    for (const auto& [w1, w2] : points) {
        list->at(0, k) = w1;
        list->at(1, k) = w2;
        list->at(2, k++) = 0;
    }
    list->at(0, k) = list->at(1, k) = kPlistGuard;
    return list;
}

TEST(PeakVerification, VerifyMovesOntoMaximaGrabKeepsPlaces) {
    LoggedDir t;
    constexpr int kSide = 16;
    std::vector<std::int32_t> m(kSide * kSide, 5);
    auto at = [&](int w1, int w2) -> std::int32_t& { return m[static_cast<std::size_t>((w1 - 1) * kSide + w2 - 1)]; };
    at(8, 9) = 900;  // the maximum right of the first peak at (8, 8)
    at(8, 8) = 400;
    upk_write_words(t.file("2rr"), m);
    SpectrumHeader h = upk_verify_header(t.file("2rr"), kSide, kSide);

    // (8, 8): next to the maximum; (12, 12): plateau; (3, 8): too near the edge.
    auto list = upk_peak_list({{8, 8}, {12, 12}, {3, 8}});
    // A marker value: it must survive, which shows that a peak near the edge is skipped and not
    // given an intensity.
    list->at(2, 3) = 77;
    // The last argument selects the mode: 1 moves peaks onto a maximum, 0 takes the value where
    // the peak stands. Here (8, 8) holds 400 and its neighbour (8, 9) holds 900, so w2 goes from 8
    // to 9. Only this peak counts as verified in the log.
    ASSERT_EQ(verify_peaks_2d(&h, list->data, kPlistLength, 5, 1), 0);
    EXPECT_EQ(list->at(0, 1), 8);
    EXPECT_EQ(list->at(1, 1), 9);
    EXPECT_EQ(list->at(2, 1), 900);
    EXPECT_EQ(list->at(2, 2), 1);  // plateau: no extremum
    EXPECT_EQ(list->at(0, 3), 3);
    EXPECT_EQ(list->at(2, 3), 77);  // near the edge: untouched
    EXPECT_NE(t.log().find("1 out of 3 peaks verified"), std::string::npos);

    auto grab = upk_peak_list({{8, 8}, {1, 16}, {40, 2}});
    const std::string before = t.log();
    // With mode 0 the first peak stays at (8, 8) and gets 400, although 900 is next to it. Row 40
    // does not exist in a 16 x 16 matrix; such a peak gets intensity 1, the same value as a peak
    // without an extremum, and the call still returns 0.
    ASSERT_EQ(verify_peaks_2d(&h, grab->data, kPlistLength, 5, 0), 0);
    EXPECT_EQ(grab->at(1, 1), 8);
    EXPECT_EQ(grab->at(2, 1), 400);
    EXPECT_EQ(grab->at(2, 2), 5);  // a corner point, read inside the matrix
    EXPECT_EQ(grab->at(2, 3), 1);  // outside the data set
    EXPECT_EQ(t.log(), before);    // grabbing reports nothing

    EXPECT_EQ(verify_peaks_2d(&h, grab->data, kPlistLength, 2, 1), 0);
    SpectrumHeader missing = upk_verify_header(t.file("none/2rr"), kSide, kSide);
    EXPECT_EQ(verify_peaks_2d(&missing, grab->data, kPlistLength, 5, 1), -1);

    // verify_user_peaks rounds, keeps guards and writes the positions back.
    std::vector<UserPeak> records(3);
    // Record 0 carries the number of peaks, and the peaks follow from index 1.
    records[0].number = 2;
    records[1].w1 = 7.6f;
    records[1].w2 = 8.4f;
    records[2].w1 = 12.49f;
    records[2].w2 = 12.5f;
    auto built = std::make_unique<ColumnPeakList>();
    int n = 0;
    // 7.6 and 8.4 round to (8, 8), which then moves to the maximum at (8, 9). 12.49 and 12.5 round
    // to (12, 13), so a half goes up; that point is on the plateau and stays. The count n is 4
    // because both guards are included, which puts the closing guard at index 3.
    ASSERT_EQ(verify_user_peaks(&h, records, 1, built.get(), &n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(built->at(0, 0), -kPlistGuard);
    EXPECT_EQ(built->at(0, 3), kPlistGuard);
    EXPECT_EQ(records[1].w1, 8.0f);
    EXPECT_EQ(records[1].w2, 9.0f);
    EXPECT_EQ(built->at(2, 1), 900);
    EXPECT_EQ(records[2].w1, 12.0f);
    EXPECT_EQ(records[2].w2, 13.0f);
}

TEST(PeakVerification, ThreeDimensionalNeighbourhoods) {
    LoggedDir t;
    constexpr int kSide = 10;
    std::vector<std::int32_t> cube(kSide * kSide * kSide, 5);
    auto at = [&](int a, int b, int c) -> std::int32_t& {
        // 1-based coordinates with the third one running fastest: (5, 5, 6) is word ((4 x 10) + 4)
        // x 10 + 5 = 445.
        return cube[static_cast<std::size_t>(((a - 1) * kSide + b - 1) * kSide + c - 1)];
    };
    at(5, 5, 6) = 800;
    at(5, 5, 5) = 100;
    upk_write_words(t.file("3rrr"), cube);
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", t.file("3rrr").c_str());
    h.dim_code = 4;
    h.DataTypeCode = kDataNmr;
    for (int a = 0; a < 3; ++a) {
        h.SI[a] = h.XDIM[a] = kSide;
        h.reduced_size[a] = 128;
    }
    h.submatrix_bytes = kSide * kSide * kSide * 4;

    constexpr int kStride = 16384;
    // The 3D list has no guards. It consists of four columns of kStride words: w1, w2, w3 and
    // intensity. Word 0 holds the number of peaks plus one, and peak k stands at offset k of each
    // column.
    auto list3 = [&](std::vector<std::array<int, 3>> points) {
        std::vector<std::int32_t> l(4 * kStride, 0);
        l[0] = static_cast<std::int32_t>(points.size()) + 1;
        for (std::size_t k = 0; k < points.size(); ++k)
            for (int a = 0; a < 3; ++a) l[static_cast<std::size_t>(a) * kStride + k + 1] = points[k][a];
        return l;
    };
    std::vector<std::int32_t> l = list3({{5, 5, 5}, {5, 5, 2}});
    ASSERT_EQ(verify_peaks_3d(&h, l.data(), kStride, 3, 1), 0);
    // The maximum 800 lies one point further along w3, so only that coordinate changes, from 5 to
    // 6.
    EXPECT_EQ(l[2 * kStride + 1], 6);
    EXPECT_EQ(l[3 * kStride + 1], 800);
    EXPECT_EQ(l[2 * kStride + 2], 2);  // too near the edge
    EXPECT_NE(t.log().find("1 (out of 2) 3D peaks verified"), std::string::npos);

    l = list3({{5, 5, 5}, {1, 1, 1}, {0, 5, 5}});
    // Mode 0 reads the values in place: 100 at the centre and the background 5 in the corner (1,
    // 1, 1). Coordinate 0 lies outside the 1-based range, so that peak gets intensity 1.
    ASSERT_EQ(verify_peaks_3d(&h, l.data(), kStride, 4, 0), 0);
    EXPECT_EQ(l[3 * kStride + 1], 100);
    EXPECT_EQ(l[3 * kStride + 2], 5);
    EXPECT_EQ(l[3 * kStride + 3], 1);  // cannot be read
}

// A 32 x 32 data set over 10 .. 0 ppm on both axes (0.3125 ppm a point)
// whose points hold (w1 - 1) x 100 + (w2 - 1).
class PeakImport : public testing::Test {
protected:
    void SetUp() override {
        data = t.file("exp/1/pdata/1/2rr");
        // write_2d creates the folder with its parameter files; the data file is then overwritten
        // with the numbered matrix. As a column adds at most 31, each value identifies its point:
        // (10, 20) holds 9 x 100 + 19 = 919.
        ASSERT_EQ(vexa_demo::write_2d(data, 32, 32, 100.0, 1000.0, 10.0, {}), 0);
        std::vector<std::int32_t> m(32 * 32);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) m[static_cast<std::size_t>(r * 32 + c)] = r * 100 + c;
        upk_write_words(data, m);
        folder = data.substr(0, data.size() - 3);
        // A transformed w1 axis: ppm rather than points.
        std::string proc2s = read_file(folder + "proc2s");
        // Parameters have to stand before the closing ##END= line, so the new one is inserted in
        // front of it.
        proc2s.insert(proc2s.find("##END="), "##$FT_mod= 6\n");
        t.dir.write("exp/1/pdata/1/proc2s", proc2s);
    }
    // Point 10 lies at 10.0 - 3.125 = 6.875 ppm. Multiples of 0.3125 have at most four decimals,
    // so the %.4f in peak_file writes them without loss.
    static double ppm(int point) { return 10.0 - 0.3125 * point; }
    std::string peak_file(const std::string& name, const std::vector<std::pair<int, int>>& points) {
        std::string text;
        for (const auto& [w1, w2] : points) {
            char line[96];
            std::snprintf(line, sizeof line, "# %.4f %.4f P%d_%d\n", ppm(w1), ppm(w2), w1, w2);
            text += line;
        }
        return t.dir.write(name, text);
    }
    // Takes a snapshot of the folder, names with contents. Comparing two snapshots reveals added,
    // removed and changed files alike; a directory appears as a fixed text, and its contents are
    // not looked at.
    std::map<std::string, std::string> folder_files() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            files[e.path().filename().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<dir>";
        return files;
    }

    LoggedDir t;
    std::string data;
    std::string folder;
};

TEST_F(PeakImport, TwoDimensionalListFamily) {
    const std::string peaks = peak_file("peaks.txt", {{10, 20}, {5, 12}, {20, 8}});
    testing::internal::CaptureStdout();
    ASSERT_EQ(import_user_peaks_2d(data.c_str(), peaks.c_str()), 0);
    testing::internal::GetCapturedStdout();

    const std::vector<std::int32_t> p1l = upk_words_of(read_file(folder + "Arr.p1l"));
    ASSERT_GE(p1l.size(), 16u);
    // Word 0 is the row length: three peaks plus two guards. The rows w1, w2 and intensity follow,
    // so 1 + 3 x 5 = 16 words are needed, and index 1 + 2 x 5 + 1 is the first peak's intensity.
    EXPECT_EQ(p1l[0], 5);
    EXPECT_EQ(p1l[2], 5);  // sorted by w1: 5, 10, 20
    EXPECT_EQ(p1l[3], 10);
    EXPECT_EQ(p1l[4], 20);
    EXPECT_EQ(p1l[1 + 2 * 5 + 1], 4 * 100 + 11);  // grabbed value of (5, 12)
    EXPECT_EQ(upk_words_of(read_file(folder + "Arr.p2l")).at(0), 2);
    EXPECT_EQ(upk_words_of(read_file(folder + "Arr.c2l")).at(0), 2);
    EXPECT_EQ(upk_words_of(read_file(folder + "Arr.c1l")).at(0), 8);

    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, data.c_str()), 0);
    EXPECT_EQ(h.status_bits & (kFbStatusP1l | kFbStatusC1l | kFbStatusHl),
              kFbStatusP1l | kFbStatusC1l | kFbStatusHl);
    EXPECT_EQ(h.D10, 1);  // single clusters: size 1, mode 1, no distances
    EXPECT_EQ(h.D4, 1);
    EXPECT_EQ(h.D2, 0);
    EXPECT_EQ(h.D3, 0);
    std::vector<UserPeak> records(kHlistCapacity);
    ASSERT_EQ(read_hlist(&h, records), 0);
    ASSERT_EQ(records[0].number, 3);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(records[static_cast<std::size_t>(k)].number, k);
    // The hypothesis list keeps the order of the text file, unlike the list sorted by w1 above:
    // (10, 20) is still record 1 here, while (5, 12) comes first there.
    EXPECT_STREQ(records[1].name, "P10_20");
    EXPECT_EQ(records[1].value, 9 * 100 + 19.0f);
    EXPECT_EQ(records[3].value, 19 * 100 + 7.0f);
    for (const auto& [name, bytes] : folder_files()) EXPECT_EQ(name.find(".vximport"), std::string::npos) << name;
}

TEST_F(PeakImport, FailuresLeaveEveryFileAsItWas) {
    testing::internal::CaptureStdout();
    // A successful import provides lists that a later failure could damage. The second peak file
    // has three peaks instead of two, so any list replaced by mistake would differ.
    ASSERT_EQ(import_user_peaks_2d(data.c_str(), peak_file("first.txt", {{10, 20}, {5, 12}}).c_str()), 0);
    const auto before = folder_files();

    EXPECT_EQ(import_user_peaks_2d(data.c_str(), t.file("missing.txt").c_str()), -1);
    EXPECT_EQ(folder_files(), before);

    // c1l cannot be replaced: nothing is changed, no temporary file stays.
    std::filesystem::remove(folder + "Arr.c1l");
    // A directory under the name of the list makes replacing it fail even though the other lists
    // could be written. The import must then leave all of them as they were and return -4.
    std::filesystem::create_directory(folder + "Arr.c1l");
    auto blocked = folder_files();
    EXPECT_EQ(import_user_peaks_2d(data.c_str(), peak_file("second.txt", {{7, 7}, {9, 9}, {11, 11}}).c_str()), -4);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(folder_files(), blocked);
    EXPECT_EQ(folder_files().at("Arr.hl"), before.at("Arr.hl"));
    EXPECT_EQ(folder_files().at("Arr.p1l"), before.at("Arr.p1l"));
    EXPECT_EQ(folder_files().at("Arr.fb"), before.at("Arr.fb"));
}

// Reduced parameter files of a 10 x 10 x 10 cube over 10 .. 0 ppm (1 ppm a
// point) on every axis, one tile, host order.
void upk_write_cube(const vexa_test::TempDir& dir, const std::string& folder) {
    std::filesystem::create_directories(dir.file(folder));
    // The three axes share the same text: 1000 Hz at 100 MHz is 10 ppm over 10 points, starting at
    // 10 ppm, so point p lies at 10 - p ppm. The byte order is taken from the running machine
    // because the cube is written in host order.
    for (const char* name : {"procs", "proc2s", "proc3s"})
        dir.write(folder + "/" + name,
                  "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= " +
                      std::to_string(io_host_byte_order()) +
                      "\n##$NC_proc= 0\n##$OFFSET= 10.0\n##$SF= 100.0\n##$SI= 10\n##$XDIM= 10\n"
                      "##$SW_p= 1000.0\n##END= \n");
    std::vector<std::int32_t> cube(1000);
    for (int i = 0; i < 1000; ++i) cube[static_cast<std::size_t>(i)] = i;
    upk_write_words(dir.file(folder + "/3rrr"), cube);
}

TEST(PeakImport3d, PlListAndHypothesisEntries) {
    LoggedDir t;
    upk_write_cube(t.dir, "exp/pdata/1");
    const std::string data = t.file("exp/pdata/1/3rrr");
    // Points (2, 3, 4) and (5, 6, 7); the third lies outside.
    const std::string peaks = t.dir.write("p3.txt", "# 8.0 7.0 6.0 A # 5.0 4.0 3.0 B # 12.0 5.0 5.0 C\n");
    // 8.0, 7.0 and 6.0 ppm become the points 2, 3 and 4. C would need point 10 - 12 = -2 on the
    // first axis; it is left out, and the import still succeeds.
    ASSERT_EQ(import_user_peaks_3d(data.c_str(), peaks.c_str()), 0);
    const std::vector<std::int32_t> pl = upk_words_of(read_file(data + ".pl"));
    ASSERT_GE(pl.size(), 9u);
    // Word 0 is the number of peaks plus one. The columns have just two words each: w1 at 1 and 2,
    // w2 at 3 and 4, w3 at 5 and 6, intensity at 7 and 8.
    EXPECT_EQ(pl[0], 3);
    EXPECT_EQ(pl[1], 2);              // w1 of A
    EXPECT_EQ(pl[3], 3);              // w2 of A
    EXPECT_EQ(pl[6], 7);              // w3 of B
    EXPECT_EQ(pl[7], 123);            // intensity of A: (1 x 10 + 2) x 10 + 3
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, data.c_str()), 0);
    EXPECT_NE(h.status_bits & kFbStatusHl, 0u);
    std::vector<HypothesisEntry> entries(kHlistCapacity);
    ASSERT_EQ(read_hlist_records(&h, entries), 0);
    ASSERT_EQ(entries[0].number, 2);
    EXPECT_EQ(entries[2].number, 2);
    EXPECT_STREQ(entries[2].name, "B");
    EXPECT_EQ(entries[2].w3, 7.0f);
}

TEST_F(PeakImport, BatchCommandChoosesTheImportByTheDataFileName) {
    const std::string peaks = peak_file("p.txt", {{10, 20}, {5, 12}});
    auto context = std::make_unique<BatchContext>();
    // Each run starts from a fresh context, so an error code or reason left by the previous run
    // cannot pass for the result of this one.
    auto run = [&](const std::string& target, const std::string& file) {
        *context = BatchContext{};
        std::snprintf(context->target_spectrum, sizeof context->target_spectrum, "%s", target.c_str());
        std::snprintf(context->user_peak_file, sizeof context->user_peak_file, "%s", file.c_str());
        testing::internal::CaptureStdout();
        const int r = batch_import_upeaks(context.get());
        testing::internal::GetCapturedStdout();
        return r;
    };
    EXPECT_EQ(run(data, peaks), 0);
    EXPECT_EQ(context->error_code, 0);
    EXPECT_STREQ(context->reason, "");
    EXPECT_FALSE(read_file(folder + "Arr.hl").empty());

    EXPECT_EQ(run(data, t.file("none.txt")), -1);
    EXPECT_EQ(context->error_code, -1);
    EXPECT_STREQ(context->reason, "Retrun value from transfer function was -1");

    // The file name must match as a whole: "2rr_old" starts like a 2D data file but is rejected
    // before any import, with a reason of its own.
    const std::string odd = folder + "2rr_old";
    EXPECT_EQ(run(odd, peaks), -1);
    EXPECT_EQ(context->error_code, -1);
    EXPECT_EQ(std::string(context->reason), "unsupported data set " + odd + " (2rr or 3rrr expected)");
    // The name alone selects the 3D import, which then fails on the data set that does not exist.
    // The reason is therefore the general one for a failed import, as with the peak file that was
    // not there.
    EXPECT_EQ(run(folder + "3rrr", peaks), -1);  // no such 3D data set
    EXPECT_STREQ(context->reason, "Retrun value from transfer function was -1");
}

}  // namespace
