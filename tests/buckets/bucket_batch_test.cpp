// The batch bucket-table commands, called directly with a run's record and
// through the batch interpreter, on synthetic data sets and on copies of the
// example data sets every build writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_batch.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "common/child_process.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_ms_fixture.h"
#include "platform/file_replace.h"
#include "forms/batch_keywords.h"
#include "tools/cmd_lib.h"

namespace {

using bucket_test::read_text_file;
using bucket_test::write_1d_set;
using bucket_test::write_2d_set;
using bucket_test::write_text_file;
namespace fs = std::filesystem;

// Fixture for the bucket commands called directly with a record. The tests share one BatchContext
// through c_, so a setting a test changes stays in force for its later calls until something sets
// it again. The helpers build that record, copy example data into the test's own folder, run the
// batch interpreter and take the written text tables apart.
class BucketBatchTest : public bucket_test::BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        // A new context for each test, so that a border, a status or a reason left by one test
        // cannot reach the next.
        c_ = std::make_unique<BatchContext>();
    }
    void TearDown() override {
        BucketTest::TearDown();
    }

    // A 1D record: borders 9.5 .. 0.5, width 0.5, the rows into out.
    BatchContext& record_1d(const std::string& input, const std::string& out) {
        // This is the shared record, not a new one: a second call overwrites the fields below and
        // leaves others, such as bucket_mode or status, as the test set them. The borders and
        // width give (9.5 - 0.5) / 0.5 = 18 buckets.
        BatchContext& c = *c_;
        std::snprintf(c.current_input, sizeof c.current_input, "%s", input.c_str());
        std::snprintf(c.output_file, sizeof c.output_file, "%s", out.c_str());
        // Input 1 makes the command start the output file over with a header row; a higher number
        // appends a row to it.
        c.input_next = 1;
        c.left_ppm = 9.5f;
        c.right_ppm = 0.5f;
        c.bucket_width = 0.5f;
        c.bucket_multiplier = 1.0f;
        c.bucket_output_format = 2;
        c.bucket_output_delimiter = ' ';
        return c;
    }
    // Copies the example data set of the given kind into a sub-folder of the test's folder and
    // returns the path of its data file. The copy belongs to the test, which may cut or damage it,
    // and different values of "as" give several equal data sets side by side.
    std::string example(const char* kind, const std::string& as) {
        const fs::path to = fs::path(dir_.path()) / as;
        fs::create_directories(to);
        fs::copy(fs::path(VEXA_SHARE_DIR) / "example" / kind, to / kind, fs::copy_options::recursive);
        return (to / kind / "10/pdata/1" / (std::string(kind) == "nmr_2d" ? "2rr" : "1r")).string();
    }
    // Points 0..n-1 of a smooth line spectrum.
    static std::vector<std::int32_t> lines(int n) {
        // The line is 1e6 high over a base of 1000, centred at n / 3, and falls to half its height
        // 4 points from the centre. With n = 1001 the top lies near point 334. No point is 0 or
        // negative, so the data passes the check for an empty spectrum.
        std::vector<std::int32_t> p(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            p[static_cast<std::size_t>(i)] = 1000 + static_cast<std::int32_t>(1e6 / (1.0 + std::pow((i - n / 3.0) / 4.0, 2)));
        return p;
    }
    // Runs the arguments as a "-c" command line and returns the interpreter's code. What it prints
    // is captured and dropped; tests look for reasons in Vexa.prot instead.
    int run_interpreter(const std::vector<std::string>& args) {
        // The working folder is the test's folder during the call, which is where the tests then
        // find Vexa.prot.
        vexa_test::ScopedCwd cwd(dir_.path());
        std::vector<std::string> texts = {"prog", "-c"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of texts, so texts must not grow or change once this
        // loop has run.
        for (auto& t : texts) argv.push_back(t.data());
        // As with main, argv ends with a null pointer that the argument count leaves out.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
        testing::internal::GetCapturedStdout();
        return code;
    }
    // Writes the paths between the FILELIST and END lines and returns the list's path. The name is
    // fixed, so a second call in one test replaces the first list.
    std::string file_list(const std::vector<std::string>& paths) {
        std::string text = "FILELIST\n";
        for (const auto& p : paths) text += p + "\n";
        write_text_file(dir_.file("list.txt"), text + "END\n");
        return dir_.file("list.txt");
    }
    static std::vector<std::string> split_lines(const std::string& text) {
        std::vector<std::string> out;
        std::stringstream s(text);
        // A newline at the end gives no extra empty line: "a\nb\n" yields two lines, so a table of
        // n spectra yields n + 1 with its header.
        for (std::string line; std::getline(s, line);) out.push_back(line);
        return out;
    }
    static int cells(const std::string& line, char delimiter) {
        // One more than the delimiters: a line with 18 tabs has 19 cells. An empty line still
        // counts as one cell.
        return static_cast<int>(std::count(line.begin(), line.end(), delimiter)) + 1;
    }
    // The values of a row after its name cell.
    static int values_of(const std::string& row) {
        // The name cell is 22 characters wide, two quotes around 20. The min keeps substr from
        // throwing on a shorter line, which then counts 0 values. Counting splits at white space,
        // so it suits tables with a blank as delimiter.
        std::istringstream s(row.substr(std::min<std::size_t>(row.size(), 22)));
        int n = 0;
        for (std::string v; s >> v;) ++n;
        return n;
    }

    // Made in SetUp and replaced by table_run of the derived fixture, so a reference taken before
    // such a call must not be used after it.
    std::unique_ptr<BatchContext> c_;

private:
};

// Two buckets that meet at a border between two points must split that point, so that nothing is
// lost or counted twice when a range is divided.
TEST_F(BucketBatchTest, NeighbouringBucketsShareTheirBorderPoint) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.DataTypeCode = 64;
    h.SI[0] = 101;
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;
    // With each point 1, the integral is the covered length in points. 8.93 ppm lies at 10.7 and
    // 5.47 ppm at 45.3: points 11 to 44 give 34, and the two border points give 0.3 each, together
    // 34.6.
    std::vector<std::int32_t> ones(101, 1);
    // Coordinates (10 - ppm) / 0.1: a bucket counts exactly the points it covers.
    EXPECT_NEAR(bucket_1d_integral(&h, ones, 8.93, 5.47, 0), 34.6, 1e-4);
    const std::vector<std::int32_t> p = lines(101);
    // The shared border 5.47 ppm lies at 45.3, so point 45 goes with weight 0.3 to the first
    // bucket and 0.7 to the second. Their sum must match the undivided range, with a tolerance
    // relative to its size because the parts are rounded separately.
    const double a = bucket_1d_integral(&h, p, 8.93, 5.47, 0), b = bucket_1d_integral(&h, p, 5.47, 2.11, 0);
    EXPECT_NEAR(a + b, bucket_1d_integral(&h, p, 8.93, 2.11, 0), 1e-6 * (a + b));
    // Modes: absolute, positive and negative parts; others give 0.
    std::vector<std::int32_t> mixed(101, 0);
    // Odd points are 3 and even points -2, so the positive and negative parts both have something
    // to sum.
    for (int i = 0; i < 101; ++i) mixed[static_cast<std::size_t>(i)] = i % 2 ? 3 : -2;
    const double pos = bucket_1d_integral(&h, mixed, 8.0, 2.0, 2), neg = bucket_1d_integral(&h, mixed, 8.0, 2.0, 3);
    EXPECT_GT(pos, 0.0);
    EXPECT_LT(neg, 0.0);
    EXPECT_NEAR(bucket_1d_integral(&h, mixed, 8.0, 2.0, 0), pos + neg, 1e-9);
    // The negative part is itself below 0, so taking it away adds its size: absolute equals
    // positive minus negative.
    EXPECT_NEAR(bucket_1d_integral(&h, mixed, 8.0, 2.0, 1), pos - neg, 1e-9);
    EXPECT_EQ(bucket_1d_integral(&h, mixed, 8.0, 2.0, 5), 0.0);
}

// The sums of a bucket are the same doubles as the point-by-point sum, for
// values of the whole 32-bit range and every mode.
TEST_F(BucketBatchTest, BucketSumsEqualThePointByPointSum) {
    // Large enough that a sum works through many points at once, with n - 1 = 65535 steps over the
    // 10 ppm.
    constexpr int n = 65536;
    SpectrumHeader h{};
    h.dim_code = 1;
    h.DataTypeCode = 64;
    h.SI[0] = n;
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;
    std::vector<std::int32_t> p(n);
    std::uint32_t seed = 7;
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. Turned
    // into signed values it covers negative and positive numbers of the whole range.
    for (auto& v : p) v = static_cast<std::int32_t>(seed = seed * 1664525u + 1013904223u);
    // The size of INT32_MIN does not fit in 32 bits, so the absolute mode has to widen before it
    // drops the sign. Points 100 and 101 lie near 9.985 ppm, inside the narrow bucket 9.99 .. 9.98
    // as well as the wide ones.
    p[100] = INT32_MIN;
    p[101] = INT32_MAX;
    const double step = 10.0 / (n - 1);
    // One point's share for a weight w: mode 0 signed, 1 absolute, 2 positive values only, 3
    // negative values only.
    const auto part = [](double v, double w, int mode) {
        return mode == 0 ? v * w : mode == 1 ? std::fabs(v * w) : mode == 2 ? (v > 0 ? v * w : 0.0) : (v < 0 ? v * w : 0.0);
    };
    // A narrow bucket, one over nearly the whole spectrum, one from edge to edge, and one of
    // 0.00002 ppm. The last is shorter than a point step of about 0.00015 ppm, so its inner loop
    // adds nothing and only the two border terms remain.
    for (const auto& [upper, lower] : {std::pair{9.99, 9.98}, {9.9987, 0.0013}, {10.0, 0.0}, {5.00001, 4.99999}})
        for (int mode = 0; mode < 4; ++mode) {
            const double x1 = (10.0 - upper) / step, x2 = (10.0 - lower) / step;
            const double f1 = std::floor(x1), f2 = std::floor(x2);
            // The limits keep i1 - 1 and i2 within the points. From 10.0 to 0.0 ppm, x1 is 0, so
            // i1 would be 1 and is raised to 2, and i2 is held at 65534 at most.
            const int i1 = std::clamp(static_cast<int>(f1) + 1, 2, n - 1), i2 = std::clamp(static_cast<int>(f2), 1, n - 2);
            double want = 0.0;
            // Whole 32-bit values, 65536 of them at most, stay below 2^47 in sum, which a double
            // holds exactly. The order of the inner points therefore cannot change the result.
            for (int i = i1; i < i2; ++i) want += part(p[static_cast<std::size_t>(i)], 1.0, mode);
            // The border products are fractions and do round, so the upper border is added before
            // the lower one. Another order could change the last bits and break the exact
            // comparison below.
            want += part(p[static_cast<std::size_t>(i1 - 1)], 1.0 - (x1 - f1), mode);
            want += part(p[static_cast<std::size_t>(i2)], x2 - f2, mode);
            EXPECT_EQ(bucket_1d_integral(&h, p, upper, lower, mode), want) << upper << " " << lower << " mode " << mode;
        }
}

// Tests the zeroing by itself, on a flat spectrum of 7 where each changed point shows.
TEST_F(BucketBatchTest, ExclusionRegionZeroesOnlyItsPoints) {
    // Point i lies at 10 - 0.1 i ppm; the region 7.45 .. 7.25 holds points 25 .. 27.
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 101;
    h.width[0] = 10.0f;
    std::vector<std::int32_t> p(101, 7);
    // Only the first slot has a range in its first two values. The second is all zero, and the
    // third has numbers in its last two only; neither may touch a 1D spectrum. Taken as a range,
    // 0.0 .. 0.0 would hit point 100, which lies at 0.0 ppm.
    ExclusionRegion regions[3] = {{{7.45f, 7.25f, 0, 0}}, {{0, 0, 0, 0}}, {{0.0f, 0.0f, 1.0f, 1.0f}}};
    EXPECT_EQ(bucket_zero_exclusions(&h, p, regions, 3), 1);
    // The borders lie at coordinates 25.5 and 27.5, and both are taken down to the whole point, so
    // 25 is cleared and 28 keeps its value.
    for (int i = 0; i < 101; ++i) EXPECT_EQ(p[static_cast<std::size_t>(i)], i >= 25 && i <= 27 ? 0 : 7) << i;
}

// Follows one output file through several calls: the first input writes header and row, the second
// adds its row, and a later call with input 1 begins the file again.
TEST_F(BucketBatchTest, RowsFileGetsItsHeaderFromTheFirstInputOnly) {
    const std::string s1 = write_1d_set(dir_.path(), "a", lines(1001));
    const std::string s2 = write_1d_set(dir_.path(), "b", lines(1001));
    const std::string out = dir_.file("rows.txt");
    BatchContext& c = record_1d(s1, out);
    ASSERT_EQ(batch_bucket_1d_table(&c), 0) << c.reason;
    std::snprintf(c.current_input, sizeof c.current_input, "%s", s2.c_str());
    // The output must now be extended. With 1 here the second call would drop the row of the first
    // spectrum.
    c.input_next = 2;
    ASSERT_EQ(batch_bucket_1d_table(&c), 0) << c.reason;
    const auto rows = split_lines(read_text_file(out));
    ASSERT_EQ(rows.size(), 3u);
    // The header's first cell is 20 characters wide, so the bucket cells start at 21. The first
    // bucket runs from 9.5 to 9.0 ppm and is labelled with its centre, 9.25.
    EXPECT_EQ(rows[0].substr(0, 42), "\"                  \" \"        9.25000000\" ");
    EXPECT_EQ(rows[1].substr(0, 23), "\"a_10_1              \" ");
    EXPECT_EQ(rows[2].substr(0, 23), "\"b_10_1              \" ");
    // A name cell and its delimiter take 23 characters, then come 18 values of 20 characters with
    // 17 delimiters between them: 400 in all, with none at the end.
    EXPECT_EQ(rows[1].size(), 23u + 18u * 20u + 17u);
    EXPECT_EQ(rows[1].substr(22), rows[2].substr(22));  // same spectrum, same values

    // Reversed borders are exchanged; "<auto>" borders take the spectrum's.
    const std::string expected = read_text_file(out);
    std::swap(c.left_ppm, c.right_ppm);
    c.input_next = 1;
    ASSERT_EQ(batch_bucket_1d_table(&c), 0) << c.reason;
    EXPECT_EQ(split_lines(read_text_file(out))[0], split_lines(expected)[0]);
    // The automatic status overrides the numbers still in the record. The spectrum spans 10 to 0
    // ppm, so width 0.5 gives 20 buckets and the first centre is 10 - 0.25 = 9.75.
    c.status[batch_keyword_id("left_ppm")] = kBatchStatusAuto;
    c.status[batch_keyword_id("right_ppm")] = kBatchStatusAuto;
    ASSERT_EQ(batch_bucket_1d_table(&c), 0) << c.reason;
    const auto whole = split_lines(read_text_file(out));
    EXPECT_EQ(values_of(whole[1]), 20);
    EXPECT_EQ(whole[0].substr(21, 20), "\"        9.75000000\"");
}

// Mode 4 writes a file of its own, with ".s" after the data path, that holds for each point the
// size of the step from the point before, taken over the real and imaginary parts.
TEST_F(BucketBatchTest, SpecialIntegrationWritesTheDerivativeMagnitude) {
    std::vector<std::int32_t> re(101), im(101);
    for (int i = 0; i < 101; ++i) {
        // Steps of 3 and 4 times (2i - 1) have the size 5 times (2i - 1), so the expected values
        // are whole: the step from point 1 to 2 is 9 and 12, which gives 15.
        re[static_cast<std::size_t>(i)] = 3 * i * i;
        im[static_cast<std::size_t>(i)] = 4 * i * i;
    }
    const std::string path = write_1d_set(dir_.path(), "c", re);
    {
        // The imaginary part belongs in a file 1i beside the real data; the path returned for the
        // set names only the real one.
        std::ofstream f(fs::path(path).parent_path() / "1i", std::ios::binary);
        f.write(reinterpret_cast<const char*>(im.data()), static_cast<std::streamsize>(im.size() * 4));
    }
    BatchContext& c = record_1d(path, dir_.file("rows.txt"));
    c.bucket_mode = 4;
    ASSERT_EQ(batch_bucket_1d_table(&c), 0) << c.reason;
    const std::string s = read_text_file(path + ".s");
    // This must stop the test on a wrong size, because the copy below takes its length from the
    // file and would run past v.
    ASSERT_EQ(s.size(), 101u * 4u);
    std::vector<std::int32_t> v(101);
    std::memcpy(v.data(), s.data(), s.size());
    for (int i = 1; i < 101; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], 5 * (2 * i - 1)) << i;
    // Point 0 has no point before it and repeats the value of point 1.
    EXPECT_EQ(v[0], v[1]);
}

// Each case must give its exact reason and leave the output of an earlier run as it was.
TEST_F(BucketBatchTest, OneDimensionalReasons) {
    const std::string good = write_1d_set(dir_.path(), "g", lines(1001));
    const std::string zero = write_1d_set(dir_.path(), "z", std::vector<std::int32_t>(1001, 0));
    const std::string broken = write_1d_set(dir_.path(), "u", lines(1001));
    fs::remove(broken);
    // The parameters stay in place, so the header can still be read and the failure comes only
    // when the points are loaded.
    fs::create_directories(broken);  // a data file that cannot be read
    const std::string flat = example("nmr_2d", "two");
    fs::create_directories(dir_.file("out_is_folder"));
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, good.c_str()), 0);
    // The range is formatted from the header as read back, so the expected text holds the borders
    // the command itself sees.
    char good_range[64];
    std::snprintf(good_range, sizeof good_range, "%.3f .. %.3f ppm", static_cast<double>(h.low_edge[0]) + h.width[0],
                  static_cast<double>(h.low_edge[0]));
    struct Case {
        std::string input, out;
        float left, right, width;
        std::string reason;
    };
    // Each case departs from a working record in one respect. The good spectrum has 1001 points
    // over 10 ppm, so points are 0.01 ppm apart: width 0.001 is too fine, and the border 11.0 lies
    // beyond the 10 ppm edge.
    const std::vector<Case> cases = {
        {flat, dir_.file("r.txt"), 9.5f, 0.5f, 0.5f, flat + " is not 1D spectrum"},
        {good, dir_.file("r.txt"), 11.0f, 0.5f, 0.5f, "bucket borders outside spectrum " + good + "\n(borders 11.000 .. 0.500 ppm, spectrum " + good_range + ")"},
        {good, dir_.file("r.txt"), 9.5f, 0.5f, 0.001f, "bucket width < spectral resolution"},
        {zero, dir_.file("r.txt"), 9.5f, 0.5f, 0.5f, zero + "\nSpectrum is completely 0\n"},
        {good, "", 9.5f, 0.5f, 0.5f, "an output file must be defined explicitly"},
        {broken, dir_.file("r.txt"), 9.5f, 0.5f, 0.5f, "loading " + broken + " failed"},
        {dir_.file("none/1r"), dir_.file("r.txt"), 9.5f, 0.5f, 0.5f, "cannot read the parameters of " + dir_.file("none/1r")},
        {good, dir_.file("out_is_folder"), 9.5f, 0.5f, 0.5f, "error writing bucket table " + dir_.file("out_is_folder")},
    };
    // The record asks for input 1, which would start this file over. It keeps its text only if the
    // checks come before the output is opened.
    write_text_file(dir_.file("r.txt"), "older rows\n");
    for (const Case& k : cases) {
        BatchContext& c = record_1d(k.input, k.out);
        c.left_ppm = k.left;
        c.right_ppm = k.right;
        c.bucket_width = k.width;
        // Cleared so that the -1 below must come from this call and not from the case before.
        c.error_code = 0;
        EXPECT_EQ(batch_bucket_1d_table(&c), -1) << k.reason;
        EXPECT_EQ(c.error_code, -1);
        EXPECT_EQ(std::string(c.reason), k.reason);
        EXPECT_EQ(read_text_file(dir_.file("r.txt")), "older rows\n") << k.reason;
    }
}

// The limit on the number of buckets is checked apart from the width check and also comes before
// the output file is made.
TEST_F(BucketBatchTest, TooManyBucketsAreRefusedBeforeAnythingIsWritten) {
    const std::string path = write_1d_set(dir_.path(), "big", std::vector<std::int32_t>(70001, 5));
    BatchContext& c = record_1d(path, dir_.file("r.txt"));
    c.left_ppm = 10.0f;
    c.right_ppm = 0.0f;
    // The points are 10 / 70000 ppm apart and the width is 10 / 69000, just wider, so the
    // resolution check lets it pass. The 69000 buckets then exceed the limit of 65536.
    c.bucket_width = 10.0f / 69000.0f;
    EXPECT_EQ(batch_bucket_1d_table(&c), -1);
    EXPECT_STREQ(c.reason, "too many buckets (69000 > 65536)");
    EXPECT_FALSE(fs::exists(dir_.file("r.txt")));
}

// Runs two equal data sets into one table, then a series of failures on the same record, and ends
// with a run that must succeed again.
TEST_F(BucketBatchTest, TwoDimensionalRowsAndReasons) {
    const std::string a = example("nmr_2d", "a"), b = example("nmr_2d", "b");
    BatchContext& c = *c_;
    std::snprintf(c.output_file, sizeof c.output_file, "%s", dir_.file("rows2.txt").c_str());
    c.left_ppm = c.bottom_ppm = 9.5f;
    c.right_ppm = c.top_ppm = 0.5f;
    // Both axes run from 9.5 to 0.5 with size 1, which makes 9 x 9 = 81 buckets, and the first
    // centre is 9.00 on each axis.
    c.bucket_width = c.bucket_height = 1.0f;
    c.bucket_multiplier = 1.0f;
    c.bucket_output_format = 2;
    c.bucket_output_delimiter = ' ';
    for (int i = 0; i < 2; ++i) {
        std::snprintf(c.current_input, sizeof c.current_input, "%s", (i ? b : a).c_str());
        c.input_next = i + 1;
        ASSERT_EQ(batch_bucket_2d_table(&c), 0) << c.reason;
    }
    const auto rows = split_lines(read_text_file(dir_.file("rows2.txt")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 40), "\"                  \" \"    9.00,   9.00\" ");
    // Both inputs are copies of one example, so their rows may differ only in the name cell.
    EXPECT_EQ(rows[2].substr(22), rows[1].substr(22));
    EXPECT_EQ(values_of(rows[1]), 81);

    // Failures: the reason, and the next input still runs.
    const std::string no_header = dir_.file("nohead/10/pdata/1/2rr");
    write_text_file(no_header, "");
    const std::string truncated = example("nmr_2d", "t");
    // Only the data file is cut; its parameters still describe the full matrix, so setup succeeds
    // and the failure comes in the bucket step.
    fs::resize_file(truncated, 1000);
    fs::create_directories(dir_.file("folder_out"));
    struct Case {
        std::string input, out, reason;
        // Handed to bucket_set_alloc_limit for this case. The value 64 makes the setup fail, while
        // the cases with 0 get far enough to fail elsewhere.
        std::uint64_t limit;
    };
    const std::vector<Case> cases = {
        {no_header, dir_.file("x.txt"), "Error in reading file block of " + no_header, 0},
        {a, dir_.file("x.txt"), "Error in function setup_bucket", 64},
        {truncated, dir_.file("x.txt"), "Error in function bucket_nd", 0},
        {a, dir_.file("folder_out"), "error writing protocol file " + dir_.file("folder_out"), 0},
    };
    for (const Case& k : cases) {
        std::snprintf(c.current_input, sizeof c.current_input, "%s", k.input.c_str());
        std::snprintf(c.output_file, sizeof c.output_file, "%s", k.out.c_str());
        c.input_next = 1;
        const std::uint64_t old = bucket_set_alloc_limit(k.limit);
        EXPECT_EQ(batch_bucket_2d_table(&c), -1);
        // Restored before the results are compared, so the limit cannot leak into the next case or
        // the last run.
        bucket_set_alloc_limit(old);
        EXPECT_EQ(std::string(c.reason), k.reason);
        take_problems();
    }
    std::snprintf(c.current_input, sizeof c.current_input, "%s", a.c_str());
    std::snprintf(c.output_file, sizeof c.output_file, "%s", dir_.file("x.txt").c_str());
    // The same record must work after four failures, which shows that they left nothing behind
    // that blocks a later input.
    EXPECT_EQ(batch_bucket_2d_table(&c), 0) << c.reason;
}

// Borders may come in either order on each axis separately.
TEST_F(BucketBatchTest, TwoDimensionalBordersInEitherOrder) {
    // The shipped example's borders (top above bottom, right of left) give
    // the table of the ordered borders; equal borders give no bucket.
    const std::string a = example("nmr_2d", "a");
    BatchContext& c = *c_;
    c.bucket_width = c.bucket_height = 0.5f;
    c.bucket_multiplier = 1.0f;
    c.bucket_output_format = 2;
    c.bucket_output_delimiter = ' ';
    std::snprintf(c.current_input, sizeof c.current_input, "%s", a.c_str());
    struct Case {
        float left, right, bottom, top;
        const char* out;
    };
    std::vector<std::string> tables;
    // In the ordered case left and bottom hold the larger ppm value. The second case turns round
    // the vertical pair only, the third both pairs.
    for (const Case& k : {Case{9.5f, 0.5f, 9.5f, 0.5f, "ordered.txt"}, Case{9.5f, 0.5f, 0.5f, 9.5f, "swapped.txt"},
                          Case{0.5f, 9.5f, 0.5f, 9.5f, "both.txt"}}) {
        c.left_ppm = k.left;
        c.right_ppm = k.right;
        c.bottom_ppm = k.bottom;
        c.top_ppm = k.top;
        // Each case writes a new file with a header, so whole files can be compared, bucket labels
        // included.
        c.input_next = 1;
        std::snprintf(c.output_file, sizeof c.output_file, "%s", dir_.file(k.out).c_str());
        ASSERT_EQ(batch_bucket_2d_table(&c), 0) << c.reason;
        tables.push_back(read_text_file(dir_.file(k.out)));
    }
    EXPECT_EQ(tables[1], tables[0]);
    EXPECT_EQ(tables[2], tables[0]);
    const auto rows = split_lines(tables[0]);
    ASSERT_EQ(rows.size(), 2u);
    // Each axis has (9.5 - 0.5) / 0.5 = 18 buckets, so a row holds 324 values.
    EXPECT_EQ(values_of(rows[1]), 18 * 18);
    std::istringstream values(rows[1].substr(22));
    // Three tables of nothing but zeros would also be equal. At least one value other than 0 shows
    // that the comparison means something.
    int zeros = 0;
    for (double v; values >> v;) zeros += v == 0.0;
    EXPECT_LT(zeros, 18 * 18);

    // Top and bottom are equal, so the range is empty. The command must refuse it and make no
    // file, not even one with a bare header.
    c.bottom_ppm = c.top_ppm = 4.0f;
    c.input_next = 1;
    std::snprintf(c.output_file, sizeof c.output_file, "%s", dir_.file("equal.txt").c_str());
    EXPECT_EQ(batch_bucket_2d_table(&c), -1);
    EXPECT_EQ(std::string(c.reason), "no bucket between the bucket borders");
    EXPECT_FALSE(fs::exists(dir_.file("equal.txt")));
    take_problems();
}

// The folder command writes the table, its parameters, its description and a tab-separated export.
// The test checks the files, reads the folder back, and then puts obstacles in the way.
TEST_F(BucketBatchTest, NmrTableFolderWithItsExport) {
    std::vector<std::string> inputs;
    for (const char* name : {"s1", "s2", "s3"}) inputs.push_back(write_1d_set(dir_.path(), name, lines(2001)));
    BatchContext& c = *c_;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The record holds pointers into the strings of inputs, which must stay unchanged as long
        // as c is used.
        c.input_list[i] = inputs[i].data();
        // The ids are 7, 8 and 9. The 9 of the third spectrum is looked for again after the table
        // is read back.
        c.file_list_ids[i] = static_cast<int>(i) + 7;
    }
    c.input_count = 3;
    std::snprintf(c.output_dir, sizeof c.output_dir, "%s", dir_.file("tab").c_str());
    c.left_ppm = 9.5f;
    c.right_ppm = 0.5f;
    c.bucket_width = 0.5f;
    // Set to 5 on purpose: the command puts its own multiplier of 1 in the record, as it does with
    // the output format and the delimiter.
    c.bucket_multiplier = 5.0f;
    c.bucket_scale_mode = 2;
    c.exclude1_left_ppm = 7.5f;
    c.exclude1_right_ppm = 7.3f;
    ASSERT_EQ(batch_nmr_1d_bucket_table(&c), 0) << c.reason;
    EXPECT_EQ(std::string(c.output_file), dir_.file("tab/bucket_table"));
    EXPECT_EQ(c.bucket_multiplier, 1.0f);
    EXPECT_EQ(c.bucket_output_format, 2);
    EXPECT_EQ(c.bucket_output_delimiter, ' ');
    const auto txt = split_lines(read_text_file(dir_.file("tab/bucket_table.txt")));
    ASSERT_EQ(txt.size(), 4u);
    // The name and 18 buckets make 19 cells, in the header line as well as in the three rows.
    for (const auto& line : txt) EXPECT_EQ(cells(line, '\t'), 19);
    // The description has a fixed size of 152 bytes for each bucket.
    EXPECT_EQ(fs::file_size(dir_.file("tab/bucket_description")), 18u * 152u);
    auto t = bucket_table_new();
    // The reader takes its place from the table itself, so folder and file name are set before the
    // call.
    std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", dir_.file("tab").c_str());
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s", dir_.file("tab/bucket_table").c_str());
    ASSERT_EQ(read_bucket_table(t.get()), 0);
    ASSERT_EQ(t->nSpectra, 3);
    ASSERT_EQ(t->nBuckets, 18);
    EXPECT_EQ(t->attributes->values[2][2], 9);
    // Scale mode 2 with multiplier 1: each row sums to 1.
    double sum = 0.0;
    // The values stand bucket by bucket, four places to a bucket for three spectra. Place 1 of
    // each bucket is the one summed here: indices 1, 5, 9 and so on.
    for (int k = 0; k < 18; ++k) sum += t->data[static_cast<std::size_t>(k) * 4 + 1];
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_EQ(t->b->nExclusions, 1);

    // Failures of the folder command.
    std::snprintf(c.output_dir, sizeof c.output_dir, "%s", dir_.file("list_is_a_file/tab").c_str());
    // A plain file now stands where the parent folder would have to be, so the output folder
    // cannot be made.
    write_text_file(dir_.file("list_is_a_file"), "x");
    EXPECT_EQ(batch_nmr_1d_bucket_table(&c), -1);
    EXPECT_EQ(std::string(c.reason), "Failed to create folder " + dir_.file("list_is_a_file/tab"));
    // A folder in the way of one of the table's files: the folder is not
    // replaced, and the folder in the way stays.
    const std::pair<const char*, std::string> blocked_cases[] = {
        {"p/bucket_table.pars", "Failed to write parameter file " + dir_.file("p/bucket_table")},
        {"q/bucket_table.txt", "bucket table could bot be saved as text"},
    };
    for (const auto& [blocked, reason] : blocked_cases) {
        // This also makes the parent, p or q, which then serves as the output folder of the run.
        fs::create_directories(dir_.file(blocked));
        const std::string folder = fs::path(dir_.file(blocked)).parent_path().string();
        std::snprintf(c.output_dir, sizeof c.output_dir, "%s", folder.c_str());
        EXPECT_EQ(batch_nmr_1d_bucket_table(&c), -1);
        EXPECT_EQ(std::string(c.reason), reason);
        EXPECT_TRUE(fs::is_directory(dir_.file(blocked)));
    }
}

// The same commands from text arguments. A failure gives -2 here, not the -1 of a direct call, and
// the reason is found in Vexa.prot.
TEST_F(BucketBatchTest, TheThreeCommandsThroughTheInterpreter) {
    std::vector<std::string> inputs;
    for (const char* name : {"e1", "e2", "e3"}) inputs.push_back(example("nmr_1d", name));
    const std::string list = file_list(inputs);
    const std::vector<std::string> borders = {"left_ppm=9.5", "right_ppm=0.5", "bucket_width=0.5", "bucket_mode=0",
                                              "bucket_scale_mode=0", "normalization_region_left=0",
                                              "normalization_region_right=0"};
    // Takes its list by value, so rows stays as it is and can be reused for the failing variants.
    // The borders go at the end, which keeps the positions of the first arguments.
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), borders.begin(), borders.end());
        return a;
    };
    EXPECT_EQ(run_interpreter(with({"command=nmr_1d_bucket_table", "input_file=" + list, "output_dir=" + dir_.file("tab")})), 0);
    const auto table = split_lines(read_text_file(dir_.file("tab/bucket_table")));
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(values_of(table[1]), 18);
    // rfind with position 0 can match only at the start of the text, so this tests that the file
    // begins with the mark.
    EXPECT_EQ(read_text_file(dir_.file("tab/bucket_table.pars")).rfind("$##021009", 0), 0u);

    const std::vector<std::string> rows = {"command=bucket_1d_table", "input_file=" + list,
                                           "output_file=" + dir_.file("rows.txt"), "bucket_multiplier=1",
                                           "bucket_output_format=2", "bucket_output_delimiter=0"};
    EXPECT_EQ(run_interpreter(with(rows)), 0);
    const std::string written = read_text_file(dir_.file("rows.txt"));
    EXPECT_EQ(split_lines(written).size(), 4u);
    auto fine = with(rows);
    // Exchanges one argument and leaves the rest, so the width alone makes this run fail. The
    // table of the run before must then still be there unchanged.
    std::replace(fine.begin(), fine.end(), std::string("bucket_width=0.5"), std::string("bucket_width=0.0001"));
    EXPECT_EQ(run_interpreter(fine), -2);
    EXPECT_EQ(read_text_file(dir_.file("rows.txt")), written);
    EXPECT_NE(read_text_file(dir_.file("Vexa.prot")).find("bucket width < spectral resolution"), std::string::npos);

    const std::string two = example("nmr_2d", "two");
    auto flat = with(rows);
    // Position 1 is the input file in rows. Here it names a data file directly, not a list.
    flat[1] = "input_file=" + two;
    EXPECT_EQ(run_interpreter(flat), -2);
    EXPECT_NE(read_text_file(dir_.file("Vexa.prot")).find(two + " is not 1D spectrum"), std::string::npos);

    EXPECT_EQ(run_interpreter({"command=bucket_2d_table", "input_file=" + two, "output_file=" + dir_.file("rows2.txt"),
                               "left_ppm=9.5", "right_ppm=0.5", "bottom_ppm=9.5", "top_ppm=0.5", "bucket_width=1",
                               "bucket_height=1", "bucket_mode=0", "bucket_scale_mode=0", "bucket_multiplier=1",
                               "bucket_output_format=2", "bucket_output_delimiter=0"}),
              0);
    EXPECT_EQ(split_lines(read_text_file(dir_.file("rows2.txt"))).size(), 2u);
}

// The LC-MS table of three generated runs through the interpreter, and an
// output folder that cannot be made.
TEST_F(BucketBatchTest, LcmsTableOfThreeRunsAndAFolderThatCannotBeMade) {
    std::vector<std::string> runs;
    for (int r = 0; r < 3; ++r) {
        // Six scans at times 1 to 6 with three masses each. The runs differ slightly in the second
        // number of mass 150 and in the position of mass 250.
        std::vector<ms_fixture::CdfScan> scans;
        for (int s = 0; s < 6; ++s)
            scans.push_back({1.0 + s, {{150.0, 2.0 + 0.1 * r}, {250.0 + 0.001 * r, 2.5}, {260.0, 0.5}}});
        const std::string run = dir_.file("run" + std::to_string(r) + ".cdf");
        ASSERT_EQ(ms_fixture::write_cdf(run, scans), 0);
        runs.push_back(run);
    }
    const std::string list = file_list(runs);
    const std::vector<std::string> args = {"command=lcms_bucket_table", "input_file=" + list, "start_mass=100",
                                           "end_mass=500", "delta_mass=0.5", "start_time=0", "end_time=10",
                                           "delta_time=1", "min_count=1", "max_count=3", "bucket_scale_mode=0"};
    std::vector<std::string> ok = args;
    ok.push_back("output_dir=" + dir_.file("lc"));
    ASSERT_EQ(run_interpreter(ok), 0);
    EXPECT_TRUE(fs::exists(dir_.file("lc/bucket_table")));
    EXPECT_EQ(read_text_file(dir_.file("lc/bucket_table.pars")).rfind("$##021009", 0), 0u);
    EXPECT_TRUE(fs::exists(dir_.file("lc/bucket_table.txt")));
    auto back = bucket_table_new();
    std::snprintf(back->location.file_name, sizeof back->location.file_name, "%s", dir_.file("lc/bucket_table").c_str());
    std::snprintf(back->location.folder_name, sizeof back->location.folder_name, "%s", dir_.file("lc").c_str());
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    EXPECT_EQ(back->nSpectra, 3);
    // Masses 150 and 250 (within 0.002 across the runs) in each scan time.
    EXPECT_EQ(back->nBuckets, 12);

    // Permissions do not hold root back, so the rest could not fail as expected.
    if (::geteuid() == 0) return;  // root writes anywhere
    fs::create_directories(dir_.file("ro"));
    fs::permissions(dir_.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<std::string> bad = args;
    bad.push_back("output_dir=" + dir_.file("ro/lc"));
    EXPECT_EQ(run_interpreter(bad), -2);
    EXPECT_FALSE(fs::exists(dir_.file("ro/lc")));
    // Write permission comes back so that the temporary folder can be removed afterwards.
    fs::permissions(dir_.file("ro"), fs::perms::owner_all);
    BatchContext& c = *c_;
    std::snprintf(c.output_dir, sizeof c.output_dir, "%s", dir_.file("ro2/x").c_str());
    fs::create_directories(dir_.file("ro2"));
    fs::permissions(dir_.file("ro2"), fs::perms::owner_read | fs::perms::owner_exec);
    // With no input at all the reason is still the folder, so the folder is made before the inputs
    // are looked at.
    c.input_count = 0;
    EXPECT_EQ(batch_lcms_bucket_table(&c), -1);
    EXPECT_STREQ(c.reason, ("Failed to create folder " + dir_.file("ro2/x")).c_str());
    fs::permissions(dir_.file("ro2"), fs::perms::owner_all);
}

}  // namespace

namespace {

// Generated spectra of varied shape and size of value, n points each.
std::vector<std::string> generated_sets(const std::string& root, const std::string& prefix, int count, int n) {
    std::vector<std::string> paths;
    // The seed depends only on count and n. Equal calls give equal spectra, and so do calls that
    // differ only in prefix, so a test that needs different data varies the count or the size.
    std::mt19937 random(static_cast<unsigned>(count * 7 + n));
    for (int s = 0; s < count; ++s) {
        std::vector<std::int32_t> p(static_cast<std::size_t>(n));
        // The centre falls between 0.2 n and just under 0.8 n, away from the edges. The height is
        // at most about 2e8, which with the base of 50 to 249 stays well inside 32 bits.
        const double centre = n * (0.2 + 0.6 * (random() % 1000) / 1000.0), height = 1e3 + (random() % 100000) * 2e3;
        for (int i = 0; i < n; ++i)
            p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
                50 + random() % 200 + height / (1.0 + std::pow((i - centre) / 7.0, 2)));
        paths.push_back(write_1d_set(root, prefix + std::to_string(s), p));
    }
    return paths;
}

// Adds what the folder command needs: table_run prepares a record for a list of spectra, and
// read_folder loads the result. The tests below mostly ask what happens to the output folder when
// runs fail, meet or are killed.
class BucketBatchTableTest : public BucketBatchTest {
protected:
    // The context of "nmr_1d_bucket_table" over paths into folder.
    BatchContext& table_run(const std::vector<std::string>& paths, const std::string& folder, float width) {
        // The old context is destroyed here, so references from an earlier call are dead. In
        // return no setting or reason of an earlier run remains.
        c_ = std::make_unique<BatchContext>();
        BatchContext& c = *c_;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // The record keeps bare pointers into paths, so the caller's vector must outlive the
            // run and must not change before it.
            c.input_list[i] = const_cast<char*>(paths[i].c_str());
            c.file_list_ids[i] = static_cast<int>(i) + 1;
        }
        c.input_count = static_cast<int>(paths.size());
        std::snprintf(c.output_dir, sizeof c.output_dir, "%s", folder.c_str());
        // The range is 9.6 ppm: width 0.01 gives 960 buckets, 0.1 gives 96 and 0.2 gives 48.
        c.left_ppm = 9.8f;
        c.right_ppm = 0.2f;
        c.bucket_width = width;
        c.bucket_multiplier = 1.0f;
        c.bucket_scale_mode = 3;
        return c;
    }
    // Returns a table even when reading fails, so the caller must look at rc before using its
    // contents.
    std::unique_ptr<BucketTable> read_folder(const std::string& folder, int* rc) {
        auto t = bucket_table_new();
        std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
        std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
        *rc = read_bucket_table(t.get());
        return t;
    }
};

// The table command on the worker threads with its streamed export gives
// the bytes of the old form: one row command per input, the table read
// back and exported from memory.
TEST_F(BucketBatchTableTest, TheTableCommandGivesTheBytesOfTheRowByRowForm) {
    // Seventy spectra of 960 buckets each, so that the work is really shared out and the export is
    // more than a few lines.
    const std::vector<std::string> paths = generated_sets(dir_.path(), "g", 70, 8192);
    const std::string now = dir_.file("now"), old = dir_.file("old");
    BatchContext& c = table_run(paths, now, 0.01f);
    ASSERT_EQ(batch_nmr_1d_bucket_table(&c), 0) << c.reason;
    fs::create_directories(old);
    // The row command is given only the path of bucket_table. The parameters and the description,
    // needed to read the folder back, therefore come from the new run.
    for (const char* name : {"bucket_table.pars", "bucket_description"})
        fs::copy_file(now + "/" + name, old + "/" + name);
    std::snprintf(c.output_file, sizeof c.output_file, "%s/bucket_table", old.c_str());
    for (int i = 0; i < c.input_count; ++i) {
        std::snprintf(c.current_input, sizeof c.current_input, "%s", c.input_list[i]);
        // The first pass starts the file with its header and the others append, so the rows stand
        // in the order of the list.
        c.input_next = i + 1;
        ASSERT_EQ(batch_bucket_1d_table(&c), 0) << c.reason;
    }
    int rc = -1;
    auto back = read_folder(old, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(bucket_table_export_tab(back.get()), 0);
    // Compared inside EXPECT_TRUE so that a difference prints the file's name and not two large
    // tables.
    for (const char* name : {"bucket_table", "bucket_table.txt"})
        EXPECT_TRUE(read_text_file(now + "/" + name) == read_text_file(old + "/" + name)) << name;
    EXPECT_EQ(back->nSpectra, 70);
    EXPECT_EQ(back->nBuckets, 960);
}

// Four runs into one folder at once, one of them killed: after each round
// the folder reads back as one run's table or is refused.
TEST_F(BucketBatchTableTest, RunsIntoOneFolderAtOnceLeaveOneRunsTable) {
    // The counts differ, so the number of spectra in the shared folder tells which run wrote it.
    const int counts[4] = {10, 20, 30, 40};
    const float widths[4] = {0.2f, 0.1f, 0.25f, 0.05f};
    std::vector<std::string> lists[4];
    std::vector<std::unique_ptr<BucketTable>> alone;
    for (int r = 0; r < 4; ++r) {
        lists[r] = generated_sets(dir_.path(), "r" + std::to_string(r) + "_", counts[r], 2048);
        BatchContext& c = table_run(lists[r], dir_.file("alone" + std::to_string(r)), widths[r]);
        ASSERT_EQ(batch_nmr_1d_bucket_table(&c), 0) << c.reason;
        int rc = -1;
        // Each run's table is first made undisturbed in a folder of its own, as the reference for
        // the rounds below.
        alone.push_back(read_folder(dir_.file("alone" + std::to_string(r)), &rc));
        ASSERT_EQ(rc, 0);
    }
    const std::string shared = dir_.file("shared");
    // Victim and delay repeat from run to run, but how the four processes meet depends on the
    // system.
    std::mt19937 random(42);
    for (int round = 0; round < 4; ++round) {
        pid_t children[4];
        for (int r = 0; r < 4; ++r) {
            // Each child has its own copy of the fixture. It leaves through _exit, so it does not
            // go on into the test code or clean up the temporary folder it shares with the parent.
            children[r] = ::fork();
            if (children[r] == 0) {
                BatchContext& c = table_run(lists[r], shared, widths[r]);
                ::_exit(batch_nmr_1d_bucket_table(&c) == 0 ? 0 : 1);
            }
        }
        const int victim = static_cast<int>(random() % 4);
        ::usleep(static_cast<useconds_t>(random() % 30000));
        ::kill(children[victim], SIGKILL);
        // Waits for the four children before reading, so nobody writes any more. Their end is not
        // judged, since one of them was probably killed.
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        int rc = -1;
        auto t = read_folder(shared, &rc);
        if (rc != 0) continue;  // refused: allowed, never a mix
        int run = -1;
        for (int r = 0; r < 4; ++r)
            if (t->nSpectra == counts[r]) run = r;
        // A count that belongs to no run would mean rows of several runs or a half-written table.
        ASSERT_GE(run, 0) << "round " << round << ": " << t->nSpectra << " spectra";
        ASSERT_EQ(t->nBuckets, alone[static_cast<std::size_t>(run)]->nBuckets) << round;
        // The count alone could hide mixed rows, so the full data is compared with the same run's
        // undisturbed table.
        EXPECT_TRUE(t->data == alone[static_cast<std::size_t>(run)]->data) << round;
    }
}


// Every file of folder (sub-folders too) with its inode, owner and bytes.
std::map<std::string, std::string> folder_state(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // lstat looks at a link itself and not at its target.
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        // The inode shows a file that was replaced by an equal one, which the bytes alone would
        // not. The mode is recorded too, but not the times, so merely reading a file changes
        // nothing here.
        std::string text = std::to_string(st.st_ino) + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode);
        if (e.is_regular_file()) text += " " + read_text_file(e.path().string());
        // Keys are relative and the map is sorted, so two states compare equal whatever order the
        // folder is listed in.
        state[fs::relative(e.path(), folder).string()] = text;
    }
    return state;
}

// A run into a folder that holds other files: the folder and those files
// stay the same files; only the table's own files are new.
TEST_F(BucketBatchTableTest, ATableRunKeepsTheFolderAndItsOtherFiles) {
    const std::string folder = dir_.file("home");
    fs::create_directories(folder + "/project/deep");
    write_text_file(folder + "/notes.txt", "my notes");
    write_text_file(folder + "/project/deep/data.csv", "1,2,3");
    write_text_file(folder + "/other_owner", "not mine");
    // Only root can give a file away; for other users it remains an ordinary file of their own.
    if (::geteuid() == 0) ASSERT_EQ(::chown((folder + "/other_owner").c_str(), 65534, 65534), 0);
    ::chmod(folder.c_str(), 0751);
    const std::vector<std::string> first = generated_sets(dir_.path(), "a", 5, 2048);
    ASSERT_EQ(batch_nmr_1d_bucket_table(&table_run(first, folder, 0.2f)), 0) << c_->reason;
    auto before = folder_state(folder);
    // The table's four files may be replaced by the second run, so they are left out of the state
    // that must not change.
    for (const char* table_file : {"bucket_table", "bucket_table.pars", "bucket_table.txt", "bucket_description"})
        before.erase(table_file);
    struct stat folder_before {};
    ::stat(folder.c_str(), &folder_before);

    const std::vector<std::string> second = generated_sets(dir_.path(), "b", 7, 2048);
    ASSERT_EQ(batch_nmr_1d_bucket_table(&table_run(second, folder, 0.1f)), 0) << c_->reason;
    struct stat folder_after {};
    ::stat(folder.c_str(), &folder_after);
    // The same inode means the run worked inside the folder and did not put a new one in its
    // place.
    EXPECT_EQ(folder_after.st_ino, folder_before.st_ino);
    EXPECT_EQ(folder_after.st_uid, folder_before.st_uid);
    EXPECT_EQ(folder_after.st_mode, folder_before.st_mode);
    auto after = folder_state(folder);
    for (const char* table_file : {"bucket_table", "bucket_table.pars", "bucket_table.txt", "bucket_description"})
        EXPECT_EQ(after.erase(table_file), 1u) << table_file;
    // Works both ways: a lost or changed file shows, and so does a temporary file left behind.
    EXPECT_EQ(after, before);
    int rc = -1;
    auto t = read_folder(folder, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(t->nSpectra, 7);
}

// Another program makes files in the output folder while eight runs write
// their tables into it: every one of its files stays.
TEST_F(BucketBatchTableTest, FilesOtherProgramsMakeMeanwhileStay) {
    const std::string folder = dir_.file("busy");
    fs::create_directories(folder);
    for (int k = 0; k < 300; ++k) write_text_file(folder + "/old" + std::to_string(k), "o");
    const std::vector<std::string> paths = generated_sets(dir_.path(), "c", 6, 2048);
    // Read by the maker and set by the test's thread, hence atomic.
    std::atomic<bool> stop{false};
    std::vector<std::string> made;
    std::thread maker([&] {
        for (int k = 0; !stop; ++k) {
            const std::string path = folder + "/made" + std::to_string(k);
            FILE* f = std::fopen(path.c_str(), "w");
            if (!f) continue;
            const bool ok = std::fputs("made\n", f) >= 0;
            // Only files written and closed without an error are recorded, so a file that could
            // not be made does not count as lost.
            if (std::fclose(f) == 0 && ok) made.push_back(path);
            ::usleep(2000);
        }
    });
    for (int run = 0; run < 8; ++run) {
        BatchContext& c = table_run(paths, folder, run % 2 ? 0.2f : 0.1f);
        EXPECT_EQ(batch_nmr_1d_bucket_table(&c), 0) << c.reason;
    }
    stop = true;
    // The maker adds to made without a lock, so the list may be read only after this join.
    maker.join();
    // Without enough files made during the runs, finding none lost would prove little.
    ASSERT_GT(made.size(), 8u);
    int lost = 0;
    for (const std::string& path : made) lost += fs::exists(path) ? 0 : 1;
    for (int k = 0; k < 300; ++k) lost += fs::exists(folder + "/old" + std::to_string(k)) ? 0 : 1;
    EXPECT_EQ(lost, 0);
}

// An output folder the user owns inside a folder the user cannot write.
TEST_F(BucketBatchTableTest, AFolderInAParentTheUserCannotWriteTakesTheTable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
    // Under /tmp, which every user may pass, wherever TMPDIR points.
    const auto base = vexa_test::short_temp_dir();
    ::chmod(base->path().c_str(), 0755);
    // The parent stays with root and has mode 0755: the other user can pass through it but cannot
    // make or rename anything in it. The run must therefore do its work inside the folder itself.
    const std::string parent = base->file("home_root");
    const std::string folder = parent + "/user";
    fs::create_directories(folder);
    ::chmod(parent.c_str(), 0755);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    const std::vector<std::string> paths = generated_sets(base->path(), "d", 4, 2048);
    vexa_test::ChildLimits limits;
    limits.unprivileged = true;
    // The child gives up root for the run, and its verdict comes back as the exit code.
    const vexa_test::ChildEnd end = vexa_test::run_in_child(limits, [&] {
        BatchContext& c = table_run(paths, folder, 0.2f);
        return batch_nmr_1d_bucket_table(&c) == 0 ? 0 : 1;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(fs::is_regular_file(folder + "/bucket_table.pars"));
    // The same folder made read-only: the run fails naming the table, the
    // folder as it was.
    ::chmod(folder.c_str(), 0555);
    const auto before = folder_state(folder);
    const vexa_test::ChildEnd refused = vexa_test::run_in_child(limits, [&] {
        BatchContext& c = table_run(paths, folder, 0.1f);
        // The child returns 0 for the expected refusal, so the check below reads the same as for
        // the run that succeeds.
        return batch_nmr_1d_bucket_table(&c) == -1 && std::string(c.reason).find(folder) != std::string::npos ? 0 : 1;
    });
    EXPECT_TRUE(refused.exited);
    EXPECT_EQ(refused.code, 0);
    EXPECT_EQ(folder_state(folder), before);
}

// A run with one spectrum cut to half its points fails naming it and
// leaves an older table byte for byte; into a new folder it leaves nothing.
TEST_F(BucketBatchTableTest, AFailedRunKeepsTheOlderTable) {
    const std::string folder = dir_.file("kept");
    std::vector<std::string> paths = generated_sets(dir_.path(), "e", 6, 2048);
    ASSERT_EQ(batch_nmr_1d_bucket_table(&table_run(paths, folder, 0.2f)), 0) << c_->reason;
    // Not one of the files a table run writes, so it must outlast the failed run like any other
    // file in the folder.
    write_text_file(folder + "/ytable.groups", "y table");
    const auto before = folder_state(folder);
    std::vector<std::string> cut = generated_sets(dir_.path(), "f", 8, 2048);
    // The spectrum cut is the fifth of eight, so good ones come before and after it, and the
    // failure comes with part of the work possibly done.
    fs::resize_file(cut[4], fs::file_size(cut[4]) / 2);
    BatchContext& c = table_run(cut, folder, 0.1f);
    EXPECT_EQ(batch_nmr_1d_bucket_table(&c), -1);
    EXPECT_NE(std::string(c.reason).find(cut[4]), std::string::npos) << c.reason;
    // The inodes are compared too, so writing the older table again with equal bytes would not
    // pass.
    EXPECT_EQ(folder_state(folder), before);
    BatchContext& fresh = table_run(cut, dir_.file("new/table"), 0.1f);
    // Two folder levels are missing at the start, and both must be gone after the failure; the
    // check looks at the upper one.
    EXPECT_EQ(batch_nmr_1d_bucket_table(&fresh), -1);
    EXPECT_FALSE(fs::exists(dir_.file("new")));
}

// A writer stopped in mid-run: the next run gives up after the bounded
// wait naming the folder and the holder; the first then finishes whole.
TEST_F(BucketBatchTableTest, AStoppedWriterHoldsTheFolderOnlyForTheBoundedWait) {
    const std::string folder = dir_.file("stopped");
    // Many spectra and fine buckets make the run long enough to be caught while it holds the
    // folder.
    const std::vector<std::string> paths = generated_sets(dir_.path(), "g", 40, 8192);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        BatchContext& c = table_run(paths, folder, 0.01f);
        ::_exit(batch_nmr_1d_bucket_table(&c) == 0 ? 0 : 1);
    }
    // Stopped once it holds the folder.
    for (int k = 0; k < 2000 && read_text_file(folder + "/.vxlock").empty(); ++k) ::usleep(1000);
    ::kill(writer, SIGSTOP);
    // Read again after the stop. An empty text means there was no lock to hold, and the test is
    // skipped further down, once the writer has been waited for.
    const std::string pid = read_text_file(folder + "/.vxlock");
    const int wait = folder_lock_wait_seconds();
    // Shortened from the normal wait to keep the test quick. The old value is put back below,
    // since it applies to the whole process and so to later tests.
    set_folder_lock_wait_seconds(1);
    BatchContext& c = table_run(paths, folder, 0.2f);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(batch_nmr_1d_bucket_table(&c), -1);
    // Ten seconds leaves room for a slow machine, yet still fails a run that waits for the stopped
    // writer without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    set_folder_lock_wait_seconds(wait);
    ::kill(writer, SIGCONT);
    // The writer is woken and waited for before the skip and the fatal checks, which leave the
    // test early and would otherwise strand a stopped process.
    int status = 0;
    ::waitpid(writer, &status, 0);
    if (pid.empty()) GTEST_SKIP() << "the writer ended before it was stopped";
    EXPECT_EQ(std::string(c.reason), "another run holds the folder " + folder + " (process " + std::to_string(writer) + ")");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    int rc = -1;
    auto t = read_folder(folder, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(t->nSpectra, 40);
    // 960 buckets belong to the writer's width of 0.01. The refused run with width 0.2 would have
    // given 48.
    EXPECT_EQ(t->nBuckets, 960);
    // The lock and other working files begin with ".vx"; after a finished run none of them may
    // remain.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().rfind(".vx", 0), 0u) << e.path();
}

}  // namespace
