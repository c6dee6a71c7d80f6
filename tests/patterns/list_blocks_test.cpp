// Layout checks, the area filter, counted blocks and their joining, and the
// recorder of drawn coordinate runs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "display/contour_trace.h"
#include "patterns/list_lib.h"
#include "patterns/plist_test_lists.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// A list of count entries between the guards whose peaks are (tag + i, i, tag - i).
std::unique_ptr<ColumnPeakList> blocks_counted_list(int count, int tag) {
    // The count includes both guards, so 85 entries hold 83 peaks. The three columns differ for a
    // given i, which lets a test recognise both entry and column from a single value.
    std::vector<std::array<std::int32_t, 3>> peaks;
    for (int i = 1; i <= count - 2; ++i) peaks.push_back({tag + i, i, tag - i});
    int n = 0;
    return plist_test::make_list(peaks, &n);
}

SpectrumHeader blocks_header(const LoggedDir& t, std::uint32_t byte_order) {
    SpectrumHeader h{};
    // The path names a data file in the test's directory; the blocks land beside it as Arr. plus
    // the block name.
    std::snprintf(h.path, sizeof h.path, "%s", t.file("2rr").c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = 2;
    h.BYTORDP = byte_order;
    return h;
}

std::string blocks_stdout_of(const std::function<int()>& run, int* result) {
    // Capturing has to start before the call, and run must not capture stdout itself, since
    // googletest allows one capture at a time. The return value leaves through result because the
    // text is what this function returns.
    testing::internal::CaptureStdout();
    *result = run();
    return testing::internal::GetCapturedStdout();
}

TEST(PlistChecks, GuardsOnlyListPassesBothChecks) {
    int n = 0;
    auto list = plist_test::make_list({}, &n);
    ASSERT_EQ(n, 2);
    int r = 0;
    EXPECT_EQ(blocks_stdout_of([&] { return plist_check_layout(list.get(), n); }, &r), "");
    EXPECT_EQ(r, 0);
    // Two entries are below the three from which the order is looked at, so column 2 passes as
    // well as the two position columns.
    for (int column = 0; column < 3; ++column) EXPECT_EQ(plist_check_sorted(list.get(), n, column), 0);
}

TEST(PlistChecks, LayoutFailurePrintsTheEntriesThatExist) {
    int n = 0;
    auto list = plist_test::make_list({{3, 4, 100}, {5, 6, 200}, {7, 8, 300}}, &n);
    ASSERT_EQ(n, 5);
    // Clearing one column of the end guard is enough to fail the check, although the count and the
    // start guard are right.
    list->at(1, 4) = 0;  // end guard (65,536, 0, 0)
    // Entry 5 lies just past the counted list. Its distinct values prove that the last line of the
    // report is read from index n.
    list->at(0, 5) = 11;
    list->at(1, 5) = 12;
    list->at(2, 5) = 13;
    int r = 0;
    const std::string out = blocks_stdout_of([&] { return plist_check_layout(list.get(), n); }, &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out,
              "Error, list layout wrong !\n"
              "npeaks   =5\n"
              "item/0   =-65536 -65536          0\n"
              "item/n-2 =    7     8        300\n"
              "item/n-1 =65536     0          0\n"
              "item/n   =   11    12         13\n");

    // Counts outside 2 .. 65,536 fail at once with entry 0 only; a full
    // list has no entry n to show.
    struct {
        int n;
        const char* tail;
    } const cases[] = {
        {1, ""},
        {0, ""},
        {-4, ""},
        {kPlistLength + 1, ""},
        {kPlistLength, "item/n-2 =    0     0          0\nitem/n-1 =    0     0          0\n"},
    };
    // The list is zeroed apart from its start guard. The full count of 65,536 is therefore in
    // range but fails on its missing end guard, which is why zeros are printed for entries n-2 and
    // n-1.
    auto empty = std::make_unique<ColumnPeakList>();
    empty->at(0, 0) = empty->at(1, 0) = -kPlistGuard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string text = blocks_stdout_of([&] { return plist_check_layout(empty.get(), c.n); }, &r);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(text, "Error, list layout wrong !\nnpeaks   =" + std::to_string(c.n) +
                            "\nitem/0   =-65536 -65536          0\n" + c.tail);
    }
}

TEST(PlistChecks, SortedCheckIncludesTheEndGuard) {
    int n = 0;
    // Column 0 runs -65536, 5, 5, 70000, 65536, so the fall lies between the last peak and the end
    // guard.
    auto list = plist_test::make_list({{5, 1, 1}, {5, 2, 2}, {70000, 3, 3}}, &n);
    int r = 0;
    // The number in the message is the entry count with both guards, 5 for these three peaks.
    EXPECT_EQ(blocks_stdout_of([&] { return plist_check_sorted(list.get(), n, 0); }, &r),
              "Error, plist (5 peaks) not sorted to increasing values !\n");
    EXPECT_EQ(r, -1);
    // Columns 1 and 2 the same way: column 2 ends with the guard's 0.
    EXPECT_EQ(plist_check_sorted(list.get(), n, 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(plist_check_sorted(list.get(), n, 2), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(5 peaks)"), std::string::npos);
    // Column 1 now falls from 1 to -3 between two peaks, so the failure no longer involves a
    // guard.
    list->at(1, 2) = -3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(plist_check_sorted(list.get(), n, 1), -1);
    testing::internal::GetCapturedStdout();
    // Fewer than 3 entries pass whatever they hold.
    EXPECT_EQ(plist_check_sorted(list.get(), 2, 0), 0);
    list->at(0, 1) = 99;
    EXPECT_EQ(plist_check_sorted(list.get(), 2, 0), 0);
    // Columns are numbered 0 to 2, and a column outside that range counts as a failure.
    EXPECT_EQ(plist_check_sorted(list.get(), n, 3), -1);
}

TEST(ListFilter, KeepsPeaksInsideAnyAreaInOrder) {
    int n = 0;
    auto list = plist_test::make_list({{10, 10, 1}, {20, 5, 2}, {30, 30, 3}, {15, 12, 4}, {40, 40, 5}, {21, 6, 6}}, &n);
    // The first area's bounds are hit exactly by peaks 1 and 4.
    const float areas[] = {10.0f, 15.0f, 10.0f, 12.0f, 19.5f, 21.0f, 4.0f, 5.0f};
    // An area is four floats: lowest and highest column 0, then lowest and highest column 1,
    // bounds included. The second area takes (20, 5) but not (21, 6), as 6 is above 5. Three of
    // six peaks stay, so the count drops from 8 to 5 with the guards.
    plist_filter(areas, 2, list.get(), &n);
    ASSERT_EQ(n, 5);
    const std::int32_t expected[][3] = {
        {-kPlistGuard, -kPlistGuard, 0}, {10, 10, 1}, {20, 5, 2}, {15, 12, 4}, {kPlistGuard, kPlistGuard, 0}};
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(list->at(c, i), expected[i][c]) << i << "/" << c;

    // No area keeps nothing.
    plist_filter(nullptr, 0, list.get(), &n);
    // The two guards remain, and the end guard has moved up to entry 1.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(list->at(0, 1), kPlistGuard);

    // Another column stride (a 3D-style list of 8 entries per column).
    std::vector<std::int32_t> small(24, 0);
    const std::int32_t rows[] = {-kPlistGuard, 3, 9, 4, kPlistGuard};
    for (int i = 0; i < 5; ++i) {
        // Columns start at 0, 8 and 16, and the third holds ten times the entry number to show
        // where an entry came from.
        small[static_cast<std::size_t>(i)] = rows[i];
        small[8 + static_cast<std::size_t>(i)] = rows[i];
        small[16 + static_cast<std::size_t>(i)] = i * 10;
    }
    int m = 5;
    const float box[] = {2.0f, 4.0f, 0.0f, 100.0f};
    // The peak at 9 is outside the box, so entry 3 moves into place 2 and brings its third value
    // 30 along. The end guard closes up to entry 3 in both position columns.
    plist_filter(box, 1, small.data(), 8, &m);
    ASSERT_EQ(m, 4);
    EXPECT_EQ(small[1], 3);
    EXPECT_EQ(small[2], 4);
    EXPECT_EQ(small[16 + 2], 30);
    EXPECT_EQ(small[3], kPlistGuard);
    EXPECT_EQ(small[8 + 3], kPlistGuard);
    // A count past the stride is refused.
    int too_many = 9;
    plist_filter(box, 1, small.data(), 8, &too_many);
    EXPECT_EQ(too_many, 9);
}

TEST(ListBlocks, CountedBlockRoundTripInBothByteOrders) {
    for (std::uint32_t order : {0u, 1u}) {
        SCOPED_TRACE(order);
        LoggedDir t;
        SpectrumHeader h = blocks_header(t, order);
        auto list = blocks_counted_list(85, 500);
        // The content is 1 + 3 * 85 = 256 words, exactly 1024 bytes. The block still gets padding
        // after it and comes to 2048 bytes, so a full last kilobyte does not end the file.
        ASSERT_EQ(write_plist_block(&h, "p1l", list.get(), 85), 2048);
        const std::string bytes = read_file(t.file("Arr.p1l"));
        ASSERT_EQ(bytes.size(), 2048u);
        // Reads word i of the file and swaps its bytes for order 1, so the expectations below are
        // the same for both orders.
        auto word = [&](std::size_t i) {
            std::uint32_t w = 0;
            std::memcpy(&w, bytes.data() + 4 * i, 4);
            return order == 0 ? w : __builtin_bswap32(w);
        };
        // After the count word the columns follow one another, each 85 words long: entry i of
        // column c is word 1 + 85 * c + i.
        EXPECT_EQ(word(0), 85u);
        EXPECT_EQ(static_cast<std::int32_t>(word(1)), -kPlistGuard);
        EXPECT_EQ(word(1 + 3), 503u);               // col0 of entry 3
        EXPECT_EQ(word(1 + 85 + 3), 3u);            // col1 of entry 3
        EXPECT_EQ(word(1 + 170 + 84), 0u);          // col2 of the end guard
        EXPECT_EQ(word(1 + 255), 0u);               // padding
        // Column 2 of entry 1 is tag - i = 500 - 1.
        EXPECT_EQ(static_cast<std::int32_t>(word(1 + 170 + 1)), 499);

        auto back = std::make_unique<ColumnPeakList>();
        int n = 0;
        ASSERT_EQ(read_plist_block(&h, "p1l", back.get(), &n), 0);
        ASSERT_EQ(n, 85);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(back->at(c, i), list->at(c, i)) << i << "/" << c;
    }
}

// Writes a block file by hand: count word, then the words given.
void blocks_write_raw(const std::string& path, std::int32_t count, std::size_t bytes) {
    std::vector<char> content(bytes, 0);
    // A file shorter than the count word gets no count at all, just its zero bytes.
    if (bytes >= 4) std::memcpy(content.data(), &count, 4);
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

TEST(ListBlocks, BadBlocksLeaveTheListAlone) {
    LoggedDir t;
    SpectrumHeader h = blocks_header(t, 0);
    auto list = std::make_unique<ColumnPeakList>();
    // Marker values: a failed read must change neither the list nor the count.
    list->at(0, 0) = 4242;
    int n = 77;
    // A missing file.
    EXPECT_EQ(read_plist_block(&h, "c1l", list.get(), &n), -1);
    EXPECT_EQ(n, 77);

    // A count below 2 cannot hold both guards. The count past the columns comes with a file long
    // enough for it, so the count itself is what gets refused. For the cut content, 85 entries
    // need 1024 bytes and the file is one word short.
    struct {
        const char* what;
        std::int32_t count;
        std::size_t bytes;
    } const cases[] = {
        {"count 1", 1, 1024},
        {"count 0", 0, 1024},
        {"negative count", -5, 1024},
        {"count past the columns", kPlistLength + 1, 787456 + 1024},
        {"cut content", 85, 1020},
        {"cut inside the count", 85, 3},
        {"empty", 85, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        blocks_write_raw(t.file("Arr.c1l"), c.count, c.bytes);
        EXPECT_EQ(read_plist_block(&h, "c1l", list.get(), &n), -1);
        EXPECT_EQ(n, 77);
        EXPECT_EQ(list->at(0, 0), 4242);
    }
    EXPECT_NE(t.log().find("I/O ERROR"), std::string::npos);

    // The largest count, with padding past the content, reads.
    auto full = blocks_counted_list(kPlistLength, 0);
    ASSERT_GT(write_plist_block(&h, "c2l", full.get(), kPlistLength), 0);
    ASSERT_EQ(read_plist_block(&h, "c2l", list.get(), &n), 0);
    EXPECT_EQ(n, kPlistLength);
    // With tag 0 the last peak, entry 65,534, has -65,534 in column 2.
    EXPECT_EQ(list->at(2, kPlistLength - 2), -(kPlistLength - 2));
    EXPECT_EQ(list->at(1, kPlistLength - 1), kPlistGuard);
}

// The interactive mode with the warning boxes caught.
class ListBlocksBoxes : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("ListBlocksTestTop"));
        // The caught texts live in a static list shared by the tests of this class, so texts from
        // an earlier test are dropped here.
        caught().clear();
        const MessageOutput out{&ListBlocksBoxes::catch_box, nullptr, nullptr};
        message_output_set(&out);
    }
    void TearDown() override {
        // The catcher comes off before the windows are closed. The toplevel stays set until the
        // events left over from closing have been handled.
        message_output_set(nullptr);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
    }
    static std::vector<std::string>& caught() {
        // catch_box is handed over as a plain function pointer and has no object to store into,
        // hence the static list.
        static std::vector<std::string> boxes;
        return boxes;
    }
    static void catch_box(const char* text) { caught().push_back(text ? text : ""); }
};

TEST_F(ListBlocksBoxes, BadCountsAndCutFilesAreReadErrors) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", dir_.file("2rr").c_str());
    h.dim_code = 2;
    auto list = std::make_unique<ColumnPeakList>();
    int n = 9;
    blocks_write_raw(dir_.file("Arr.p1l"), 1, 1024);
    EXPECT_EQ(read_plist_block(&h, "p1l", list.get(), &n), -1);
    // A count of 100 needs 4 * (1 + 300) = 1204 bytes, more than the 1024 in the file.
    blocks_write_raw(dir_.file("Arr.p1l"), 100, 1024);
    EXPECT_EQ(read_plist_block(&h, "p1l", list.get(), &n), -1);
    EXPECT_EQ(read_plist_block(&h, "p2l", list.get(), &n), -1);  // missing
    EXPECT_EQ(n, 9);
    // One box per failed call, in call order: two read errors, then the missing file, which has
    // its own error number.
    ASSERT_EQ(caught().size(), 3u);
    for (int i = 0; i < 2; ++i) {
        // rfind with position 0 finds the text at the very start or not at all, so this is a
        // prefix test.
        EXPECT_EQ(caught()[static_cast<std::size_t>(i)].rfind("I/O ERROR 4:", 0), 0u) << caught()[0];
        EXPECT_NE(caught()[static_cast<std::size_t>(i)].find("Reading from this file failed."), std::string::npos);
    }
    EXPECT_EQ(caught()[2].rfind("I/O ERROR 2:", 0), 0u) << caught()[2];
}

// Writes the blocks c1l (count_a entries, tag 100) and c2l (count_b, tag
// 200) and joins them.
int blocks_join(const SpectrumHeader& h, int count_a, int count_b, ColumnPeakList* list, int* na, int* nb) {
    // The value -99 marks a failed write and cannot be mistaken for the join's own -1 and -2.
    if (write_plist_block(&h, "c1l", blocks_counted_list(count_a, 100).get(), count_a) <= 0) return -99;
    if (write_plist_block(&h, "c2l", blocks_counted_list(count_b, 200).get(), count_b) <= 0) return -99;
    return read_and_join_plist_blocks(&h, list, na, nb, "c1l", "c2l");
}

TEST(ListBlocks, JoinAppendsTheSecondListAtTheEndGuard) {
    LoggedDir t;
    SpectrumHeader h = blocks_header(t, 1);
    auto list = std::make_unique<ColumnPeakList>();
    int na = 0, nb = 0;
    ASSERT_EQ(blocks_join(h, 5, 4, list.get(), &na, &nb), 0);
    // The first list's end guard and the second's start guard drop out: 5 + 4 - 2 = 7. The second
    // count is still that of its own block.
    EXPECT_EQ(na, 7);
    EXPECT_EQ(nb, 4);
    const std::int32_t expected[][3] = {{-kPlistGuard, -kPlistGuard, 0}, {101, 1, 99},  {102, 2, 98}, {103, 3, 97},
                                        {201, 1, 199},                   {202, 2, 198}, {kPlistGuard, kPlistGuard, 0}};
    for (int i = 0; i < na; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(list->at(c, i), expected[i][c]) << i << "/" << c;
    EXPECT_EQ(plist_check_layout(list.get(), na), 0);

    // Missing files: a gives -1, b -2.
    EXPECT_EQ(read_and_join_plist_blocks(&h, list.get(), &na, &nb, "p1l", "c2l"), -1);
    EXPECT_EQ(read_and_join_plist_blocks(&h, list.get(), &na, &nb, "c1l", "p2l"), -2);
}

TEST(ListBlocks, JoinPastTheColumnLengthIsCut) {
    LoggedDir t;
    SpectrumHeader h = blocks_header(t, 0);
    auto list = std::make_unique<ColumnPeakList>();
    int na = 0, nb = 0;
    // Uncut, the result would have 40000 + 30000 - 2 = 69,998 entries, more than a column holds.
    ASSERT_EQ(blocks_join(h, 40000, 30000, list.get(), &na, &nb), 0);
    auto b = blocks_counted_list(30000, 200);
    EXPECT_EQ(na, 65534);
    EXPECT_EQ(list->at(0, 39998), 100 + 39998);  // a's last peak
    EXPECT_EQ(list->at(0, 39999), 201);          // b's first
    // Entry j of the second list lands at 39,998 + j, so its last surviving peak is 65,532 -
    // 39,998 = 25,534. The end guard is then written behind it at 65,533.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list->at(c, 65532), b->at(c, 25534)) << c;
    EXPECT_EQ(list->at(0, 65533), kPlistGuard);
    EXPECT_EQ(list->at(1, 65533), kPlistGuard);
    EXPECT_EQ(list->at(2, 65533), 0);
    EXPECT_EQ(plist_check_layout(list.get(), na), 0);

    // A first list that already fills the columns stays as it is.
    auto full = blocks_counted_list(kPlistLength, 0);
    ASSERT_GT(write_plist_block(&h, "c1l", full.get(), kPlistLength), 0);
    // There is no room for even one more peak, so the join still succeeds but takes nothing from
    // the second list.
    ASSERT_EQ(read_and_join_plist_blocks(&h, list.get(), &na, &nb, "c1l", "c2l"), 0);
    EXPECT_EQ(na, kPlistLength);
    EXPECT_EQ(list->at(0, kPlistLength - 1), kPlistGuard);
    EXPECT_EQ(list->at(0, kPlistLength - 2), kPlistLength - 2);
}

// The recorder over a buffer of the test's own; restored afterwards.
class CoordPairs : public testing::Test {
protected:
    // The recorder is global and the tests point it at a local vector. Putting the saved copy back
    // keeps later tests from reaching a buffer that is gone.
    void SetUp() override { saved_ = contour_polyline_capture(); }
    void TearDown() override { contour_polyline_capture() = saved_; }
    ContourPolylineCapture saved_;
};

TEST_F(CoordPairs, ShiftWalksTheRunsUpToTheWritePosition) {
    // A run is a pair count followed by that many x, y pairs. From index 1 there is a run of 2
    // pairs and then a run of 1; the 99 lies before the first run.
    std::vector<std::int16_t> buffer = {99, 2, 1, 2, 3, 4, 1, 5, 6, 7, 7};
    ContourPolylineCapture& c = contour_polyline_capture();
    c.on = 1;
    c.buffer = buffer;
    c.start = 0;
    c.write = 9;  // past the second run; the two 7s are not recorded
    c.end = buffer.size();
    // The arguments are the index of the first run, the x shift and the y shift. The counts 2 and
    // 1 stay as they are, and (1, 2) becomes (11, 1).
    coord_pairs_shift(1, 10, -1);
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{99, 2, 11, 1, 13, 3, 1, 15, 5, 7, 7}));

    // 16-bit wrap-around.
    buffer = {1, 32767, -32768, 0, 0, 0, 0, 0, 0, 0, 0};
    // The view is set again after each new content, since assigning to the vector may move its
    // storage.
    c.buffer = buffer;
    c.write = 3;
    coord_pairs_shift(0, 1, -1);
    EXPECT_EQ(buffer[1], -32768);
    EXPECT_EQ(buffer[2], 32767);

    // A run that would pass the write position, or a negative count, ends
    // the walk.
    buffer = {1, 0, 0, 3, 1, 1, 1, 1, 1, 1, 1};
    c.buffer = buffer;
    // The second run starts at 3 and its 3 pairs would end at index 10, past 8. It is left whole
    // rather than shifted in part.
    c.write = 8;
    coord_pairs_shift(0, 5, 5);
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{1, 5, 5, 3, 1, 1, 1, 1, 1, 1, 1}));
    buffer = {-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    c.buffer = buffer;
    coord_pairs_shift(0, 5, 5);
    EXPECT_EQ(buffer[1], 0);
    // A write position past the buffer is bounded by it.
    buffer = {5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    c.buffer = buffer;
    c.write = 1000;
    // The run of 5 pairs ends exactly at the buffer's 11 elements, so its last pair is still
    // shifted.
    coord_pairs_shift(0, 1, 2);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(buffer[10], 3);

    coord_pairs_reset();
    EXPECT_EQ(c.on, 0);
    EXPECT_EQ(c.start, 0u);
    EXPECT_EQ(c.write, 0u);
    EXPECT_EQ(c.end, 0u);
    EXPECT_TRUE(c.buffer.empty());
    coord_pairs_shift(0, 1, 1);  // nothing recorded: nothing to do
}

TEST_F(CoordPairs, AddShiftsThePairsOfAnArray) {
    std::int16_t pairs[] = {1, 2, 3, 4, 32767, -32768, 9, 9};
    // The count is in pairs, not values, and there is no count word in front: 3 changes six values
    // and leaves the two 9s. Sums wrap at 16 bits here too.
    coord_pairs_add(pairs, 1, -1, 3);
    const std::int16_t expected[] = {2, 1, 4, 3, -32768, 32767, 9, 9};
    EXPECT_EQ(std::memcmp(pairs, expected, sizeof pairs), 0);
    // A count of zero and a null array are both accepted and change nothing.
    coord_pairs_add(pairs, 5, 5, 0);
    coord_pairs_add(nullptr, 5, 5, 3);
    EXPECT_EQ(pairs[0], 2);
}

}  // namespace
