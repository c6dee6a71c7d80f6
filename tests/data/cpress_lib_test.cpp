// Compressed spectra: the run-length coding, the 1D and tiled companions,
// the expander and the batch compression backends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cpress_fixture.h"
#include "data/cpress_lib.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/services.h"
#include "toolkit/l_proc_lib.h"

namespace {

using namespace cpress_test;
using vexa_test::LoggedDir;
using vexa_test::read_file;
using Words = std::vector<std::int32_t>;

// Short names for the three special words, so that the expected streams below stay readable. A run
// is the marker followed by the number of points, the end word closes a stream, and the reserved
// word takes the place of an input value that would collide with them.
constexpr std::int32_t M = kCprRunMarker;
constexpr std::int32_t E = kCprEndWord;
constexpr std::int32_t R = kCprReserved;

// Gives the coded words without an end word, which callers append before decoding. The buffer
// starts with a filler pattern and is cut to the returned count, so a wrong count shows up in the
// comparison. A failed call reports through EXPECT and yields an empty vector, since a negative
// count must not reach resize.
Words encode(const Words& in, std::int32_t t) {
    Words out(in.size() + 4, 0x5a5a5a5a);
    const std::int64_t n = cpr_encode(in, out, t);
    EXPECT_GE(n, 0);
    out.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    return out;
}

// The coded words must include the end word. The capacity is the room offered to the decoder and
// may exceed the expansion; the result is cut to the number of points it reports.
Words decode(Words coded, std::size_t capacity) {
    Words out(capacity, 0x5a5a5a5a);
    const std::int64_t n = cpr_decode(coded, out);
    EXPECT_GE(n, 0);
    out.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    return out;
}

// --- coding -----------------------------------------------------------------

TEST(CprCoding, EncodesAndDecodesByThreshold) {
    // The coding is lossy for t above 0, so each case states both the coded words and the points
    // that come back. These differ from the input where small values became 0 or a high value was
    // replaced.
    struct Case {
        Words in;
        std::int32_t t;
        Words coded;
        Words back;
    };
    // In the first case with t = 1, the three zeros give marker and 3. Then 1 and -1 both have
    // magnitude exactly t, so each starts a run of its own; runs of length one are stored as a
    // plain 0, hence the two zeros before 7. A run of two is already written as a pair, as {0, 2,
    // 1} with t = 2 shows.
    const Case cases[] = {
        // Values up to 1 become runs, the two highest values 0x7ffffffd.
        {{5, 0, 0, 0, 1, -1, 7, 0x7fffffff}, 1, {5, M, 3, 0, 0, 7, R}, {5, 0, 0, 0, 0, 0, 7, R}},
        // A single zero between large values stays a literal 0.
        {{9, 0, 9}, 1, {9, 0, 9}, {9, 0, 9}},
        // Threshold 0: runs of zeros still shrink to pairs.
        {{0, 0, 0, 5}, 0, {M, 3, 5}, {0, 0, 0, 5}},
        {{1, -1, 0, INT32_MIN, 0x7ffffffc}, 0, {1, -1, 0, INT32_MIN, 0x7ffffffc},
         {1, -1, 0, INT32_MIN, 0x7ffffffc}},
        // A value of magnitude exactly t ends a run and starts the next one.
        {{0, 2, 1}, 2, {0, M, 2}, {0, 0, 0}},
        {{3, -2, 0x7ffffffe}, 2, {3, 0, R}, {3, 0, R}},
    };
    for (const Case& c : cases) {
        const Words coded = encode(c.in, c.t);
        EXPECT_EQ(coded, c.coded) << "t=" << c.t;
        Words with_end = coded;
        with_end.push_back(E);
        EXPECT_EQ(decode(with_end, c.in.size()), c.back) << "t=" << c.t;
    }
}

// The multiples of 5 supply isolated zeros. The other values lie within -32768 to 32767 and are
// not 0 for i below 2000, so they stay far from the special words and the input must come back
// unchanged.
TEST(CprCoding, ThresholdZeroKeepsEveryNonZeroValue) {
    Words in;
    for (int i = 0; i < 2000; ++i) in.push_back(i % 5 == 0 ? 0 : (i * 7919) % 65536 - 32768);
    Words coded = encode(in, 0);
    coded.push_back(E);
    EXPECT_EQ(decode(coded, in.size()), in);
}

TEST(CprCoding, DecodeNeverPassesItsCapacity) {
    struct Case {
        const char* what;
        Words coded;
        std::size_t capacity;
        std::int64_t result;
    };
    // The result is the number of points written, or -1. An expansion shorter than the capacity is
    // no error for the decoder, so a caller that needs an exact size has to compare the count
    // itself. In the run case, one literal plus a run of 4 makes 5 points for 4 places.
    const Case cases[] = {
        {"exact fit", {1, M, 3, E}, 4, 4},
        {"shorter expansion", {1, E}, 4, 1},
        {"run past the end", {1, M, 4, E}, 4, -1},
        {"literals past the end", {1, 2, 3, 4, 5, E}, 4, -1},
        {"no end word", {1, 2}, 4, -1},
        {"marker without count", {1, M}, 4, -1},
        {"negative count", {M, -2, E}, 4, -1},
    };
    // Eight filler words lie behind the span handed to the decoder. They must survive in the
    // refused cases too, because a late check could return -1 after having written past the end.
    for (const Case& c : cases) {
        Words area(c.capacity + 8, 0x5a5a5a5a);
        std::span<std::int32_t> out(area.data(), c.capacity);
        EXPECT_EQ(cpr_decode(c.coded, out), c.result) << c.what;
        for (std::size_t i = c.capacity; i < area.size(); ++i)
            ASSERT_EQ(area[i], 0x5a5a5a5a) << c.what;
    }
    // Three literals do not fit into two words, so the encoder has to refuse instead of cutting
    // the stream.
    Words small(2);
    EXPECT_EQ(cpr_encode(Words{1, 2, 3}, small, 1), -1);
}

// --- 1D companion -----------------------------------------------------------

TEST(Cpr1d, CompanionLayoutInEitherByteOrder) {
    for (const int order : {0, 1}) {
        LoggedDir t;
        const std::string data = t.file("1r");
        SpectrumHeader h = header_1d(data, 8, order);
        // 5 0 0 0 1 -1 7 0x7fffffff codes to 7 words + end word: even, no pad.
        const Words even{5, 0, 0, 0, 1, -1, 7, 0x7fffffff};
        // The returned count covers coded words, end words and padding but not the 16 header
        // words, so the file holds 24 words for a result of 8.
        EXPECT_EQ(cpr_compress_file(&h, even), 8);
        const std::string cpr = t.file("1r.cpr");
        // The words are turned into host order here, which lets the same expected values serve
        // both settings of BYTORDP.
        Words w = file_words(cpr, order);
        ASSERT_EQ(w.size(), 16u + 8u);
        const Words head{kCprTag, 1024, 1024, 1024, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Words(w.begin(), w.begin() + 16), head);
        EXPECT_EQ(Words(w.begin() + 16, w.end()), (Words{5, M, 3, 0, 0, 7, R, E}));
        // With a common umask of 022, a plain create would give 0644, so group write access has to
        // survive the way the file is made.
        EXPECT_EQ(file_mode(cpr), 0664);
        EXPECT_EQ(::access(data.c_str(), F_OK), -1) << "the 1r is not written";

        // 8 literals (all above the threshold) + end word: odd, a second end word.
        const Words odd{2, 3, 4, 5, 6, 7, 8, 9};
        // Writes over the companion of the first half. Eight literals and one end word make 9,
        // padded to 10, so the file has 26 words or 104 bytes, a multiple of 8.
        EXPECT_EQ(cpr_compress_file(&h, odd), 10);
        w = file_words(cpr, order);
        EXPECT_EQ(read_file(cpr).size() % 8, 0u);
        EXPECT_EQ(w[w.size() - 1], E);
        EXPECT_EQ(w[w.size() - 2], E);

        // The reader expands it back.
        h.file_flags |= kFbFileCompressedOnly;
        // There is no 1r on disk, so with the compressed-only flag set these points must come from
        // the companion. They equal the input because each of them lies above the threshold of 1.
        Words back(8);
        ASSERT_EQ(io_read_1d(&h, back), 0);
        EXPECT_EQ(back, odd);
    }
}

TEST(Cpr1d, RefusedInputs) {
    LoggedDir t;
    SpectrumHeader h = header_1d(t.file("1r"), 8, 0);
    // Three points against an SI of 8: the call must refuse before any companion appears under the
    // final name.
    EXPECT_EQ(cpr_compress_file(&h, Words{1, 2, 3}), -1) << "fewer points than SI[0]";
    EXPECT_EQ(::access(t.file("1r.cpr").c_str(), F_OK), -1);
    // A companion the readers could not take (over 1,048,576 bytes).
    const int si = 262144;
    SpectrumHeader big = header_1d(t.file("1r"), si, 0);
    // The value 1000 is stored literally, so nothing shrinks: 262,144 words already take 1,048,576
    // bytes, and the header and end word push the file over the limit.
    EXPECT_EQ(cpr_compress_file(&big, Words(si, 1000)), -1);
    EXPECT_EQ(::access(t.file("1r.cpr").c_str(), F_OK), -1);
}

// --- 2D companion -----------------------------------------------------------

TEST(Cpr2d, TableBlocksAndRoundTrip) {
    for (const int order : {0, 1}) {
        LoggedDir t;
        const int si0 = 64, si1 = 96, x0 = 16, x1 = 32;
        // Row 0 holds a -1 in column 1, so the exact round trips below also show that this
        // compression drops no small values.
        const Words m = test_matrix(si0, si1);
        const std::string data = t.file("2rr");
        SpectrumHeader h = header_2d(data, si0, si1, x0, x1, order);
        ASSERT_EQ(cpr_compress_2d(&h, m, 0, 0), 0);

        // The companion of 2rr is named Arr.cpr and lies in the same folder. Two data sets in one
        // folder would therefore share it.
        const std::string cpr = t.file("Arr.cpr");
        const Words w = file_words(cpr, order);
        const int n = (si0 / x0) * (si1 / x1);
        ASSERT_GT(w.size(), 16u + 2u * n);
        EXPECT_EQ(w[0], kCprTag);
        // After the 16 header words comes one pair per tile, byte offset and byte length. With 4 x
        // 3 = 12 tiles the first block starts at 64 + 96 = 160. Each block must begin where the
        // one before it ended, so the loop adds up the lengths.
        std::int64_t expected_offset = 64 + 8 * n;
        for (int s = 0; s < n; ++s) {
            const std::int32_t off = w[16 + 2 * s];
            const std::int32_t len = w[17 + 2 * s];
            EXPECT_EQ(off, expected_offset) << "tile " << s;
            ASSERT_GT(len, 0);
            EXPECT_EQ(w[static_cast<std::size_t>((off + len) / 4 - 1)], E) << "length counts the end word";
            expected_offset += len;
        }
        // The file ends with the last block, with no gap or padding after it.
        EXPECT_EQ(static_cast<std::int64_t>(w.size()) * 4, expected_offset);
        const std::string log = t.log();
        EXPECT_NE(log.find("Compressing : " + data), std::string::npos);
        EXPECT_NE(log.find("file compressed from"), std::string::npos);

        // Expanded into a matrix, through the reader, and back into 2rr.
        Words back(m.size(), 77);
        // With a matrix given, the expander fills it and leaves the disk alone. The preset 77 does
        // not occur in the test matrix, where column 77 of row 0 is -77, so a point that was
        // skipped would be noticed.
        ASSERT_EQ(cpr_expand_file(&h, back), 0);
        EXPECT_EQ(back, m);
        // The flag is set on a copy, because the calls further down go on using h for the plain
        // 2rr.
        SpectrumHeader c = h;
        c.file_flags |= kFbFileCompressedOnly;
        Words read(m.size());
        // Region bounds count from 1 and include both ends, so this covers all 64 x 96 points.
        const Region whole{1, si0, 1, si1};
        ASSERT_EQ(get_data_2d(&c, &whole, -1, read, nullptr), 0);
        EXPECT_EQ(read, m);

        // An empty matrix argument makes the expander write the 2rr itself. This step also creates
        // the input of the later compression from disk, so it has to come first.
        ASSERT_EQ(cpr_expand_file(&h, {}), 0);
        EXPECT_NE(t.log().find("decompression, input size  = "), std::string::npos);
        const std::string expanded = read_file(data);
        // The reference file keeps the same header apart from the path, so that size, tile layout
        // and byte order match and the files can be compared byte for byte.
        SpectrumHeader p = h;
        p.path[0] = '\0';
        std::snprintf(p.path, sizeof p.path, "%s", t.file("ref").c_str());
        const int fd = io_create_file_0600(p.path, 0);
        ASSERT_EQ(smx_write_matrix(&p, fd, m), 0);
        ::close(fd);
        EXPECT_EQ(expanded, read_file(p.path)) << "byte-identical to the tile-order write";

        // From the plain data file the companion is the same.
        const std::string from_matrix = read_file(cpr);
        // Without a matrix the compressor reads its points from the 2rr written by the expansion
        // above. An equal companion shows that both sources lead to the same tile order and
        // coding.
        ASSERT_EQ(cpr_compress_2d(&h, {}, 0, 1), 0);
        EXPECT_EQ(read_file(cpr), from_matrix);
    }
}

TEST(Cpr2d, TileCountLimit) {
    LoggedDir t;
    // 256 x 128 tiles of one point: 32,768 tiles.
    SpectrumHeader ok = header_2d(t.file("2rr"), 256, 128, 1, 1, 0);
    const Words m = test_matrix(256, 128);
    // Exactly 32,768 tiles must still work; the refusal below begins with one more.
    EXPECT_EQ(cpr_compress_2d(&ok, m, 0, 1), 0);
    Words back(m.size());
    EXPECT_EQ(cpr_expand_file(&ok, back), 0);
    EXPECT_EQ(back, m);

    // 99 x 331 = 32,769 tiles.
    ::mkdir(t.file("b").c_str(), 0755);
    // The larger set gets a folder of its own, since both companions are called Arr.cpr and the
    // check for a missing file would otherwise find the first one.
    SpectrumHeader big = header_2d(t.file("b/2rr"), 99, 331, 1, 1, 0);
    EXPECT_EQ(cpr_compress_2d(&big, test_matrix(99, 331), 0, 1), -1);
    EXPECT_NE(t.log().find("Too many sub-matrices, can't continue"), std::string::npos);
    EXPECT_EQ(::access(t.file("b/Arr.cpr").c_str(), F_OK), -1);
    // The refused compression left no companion, so there is nothing to expand and the call has to
    // fail.
    EXPECT_EQ(cpr_expand_file(&big, {}), -1);
}

TEST(Cpr2d, DamagedCompanionsAreRefused) {
    const int si0 = 32, si1 = 32, x = 16;  // 4 tiles, blocks of 1,024 bytes
    // The field word is an index into the companion counted in 32-bit words, and value replaces
    // what is stored there.
    struct Case {
        const char* what;
        int word;  // -1: empty file
        std::int32_t value;
        const char* log;
    };
    // Word 0 is the tag, words 16 and 17 are offset and length of tile 0, and word 18 is the
    // offset of tile 1. The table for 4 tiles covers bytes 64 to 95, so an offset of 64 points
    // into the table; the first valid one is 96. A tile takes 16 x 16 x 4 = 1,024 bytes.
    const Case cases[] = {
        {"empty companion", -1, 0, "I/O ERROR"},  // code 9
        {"no tag", 0, 12345, kCprIllegal2dFormat},
        {"block inside the table", 16, 64, kCprIllegal2dFormat},
        {"block past the file end", 18, 1 << 20, kCprIllegal2dFormat},
        {"block longer than a tile", 17, 1024 + 20, kCprIllegal2dFormat},
    };
    for (const Case& c : cases) {
        LoggedDir t;
        SpectrumHeader h = header_2d(t.file("2rr"), si0, si1, x, x, 0);
        // Values of one run per tile keep the blocks short.
        Words m(si0 * si1, 0);
        m[5] = 9;
        ASSERT_EQ(cpr_compress_2d(&h, m, 0, 1), 0);
        const std::string cpr = t.file("Arr.cpr");
        Words w = file_words(cpr, 0);
        if (c.word < 0)
            w.clear();
        else
            w[static_cast<std::size_t>(c.word)] = c.value;
        // Each case starts from a good companion and changes a single word or empties the file, so
        // the logged message can be tied to that one change.
        write_words(cpr, w, 0);
        Words out(m.size());
        EXPECT_EQ(cpr_expand_file(&h, out), -1) << c.what;
        EXPECT_NE(t.log().find(c.log), std::string::npos) << c.what;
        EXPECT_EQ(::access(t.file("2rr").c_str(), F_OK), -1) << c.what;
    }
}

// Here the table entry stays valid and the fault lies inside the block, so it can be found only
// while the run is expanded.
TEST(Cpr2d, RunPastTheTileIsRefusedOnExpansion) {
    LoggedDir t;
    SpectrumHeader h = header_2d(t.file("2rr"), 16, 16, 16, 16, 0);
    ASSERT_EQ(cpr_compress_2d(&h, Words(256, 0), 0, 1), 0);
    Words w = file_words(t.file("Arr.cpr"), 0);
    // The one block: marker, count 256, end word.
    ASSERT_EQ(w[18 + 1], 256);
    // Word 19 follows 16 header words, the two table words of the single tile and the marker. A
    // count of 257 is one point more than the tile holds.
    w[19] = 257;
    write_words(t.file("Arr.cpr"), w, 0);
    Words out(256);
    EXPECT_EQ(cpr_expand_file(&h, out), -1);
    // Expansion to disk must fail in the same way and must not leave a partly written 2rr, which a
    // reader could take for real data.
    EXPECT_EQ(cpr_expand_file(&h, {}), -1);
    EXPECT_EQ(::access(t.file("2rr").c_str(), F_OK), -1);
}

// --- batch backends ---------------------------------------------------------

struct FilterCall {
    int n = -1;
    int threshold = -1;
    int window = -1;
    float cutoff = -1;
    Words row;
};
// The filter hook is a plain function without a context argument, so the recorded call has to live
// in a global that SetUp clears.
FilterCall g_filter;

// Keeps its own copy of the row, as the pointer belongs to the caller. The row is left unchanged,
// so the companion written afterwards holds the points exactly as they were passed in.
int record_filter(std::int32_t* row, int n, int threshold, int window, float cutoff) {
    g_filter = {n, threshold, window, cutoff, Words(row, row + n)};
    return 0;
}

struct PeakRemovalCall {
    int calls = 0;
    std::string input, output;
    void* window = reinterpret_cast<void*>(1);
    int level = 0, scale = -1, spike = -1, broad = -1;
    float cutoff = 0;
    bool write_output = true;
    int noise = 0;
};
PeakRemovalCall g_removal;

// Copies the input data file into the output's data file and gives a noise.
int record_removal(const SpectrumHeader* in, const SpectrumHeader* out, void* window, int level,
                   int scale, int spike, int broad, float cutoff, int* weakest) {
    PeakRemovalCall& c = g_removal;
    ++c.calls;
    c.input = in->path;
    c.output = out->path;
    c.window = window;
    c.level = level;
    c.scale = scale;
    c.spike = spike;
    c.broad = broad;
    c.cutoff = cutoff;
    // Stands in for the filtered spectrum: the temporary receives the unfiltered bytes of the
    // input, so changes seen later in the companion come from the compression threshold alone.
    if (c.write_output) DiskDataSet::put(out->path, read_file(in->path));
    *weakest = c.noise;
    return 0;
}

// Returns the indexes of the zero points. This reveals deleted ranges only if the input row has no
// zeros of its own, which is why the callers fill their points with non-zero values.
Words zeroed_points(const Words& row) {
    Words z;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (row[i] == 0) z.push_back(static_cast<std::int32_t>(i));
    return z;
}

// Replaces the peak removal service and the row filter with recorders for the length of one test.
// A test sets up a job, runs the backend and then inspects g_filter or g_removal along with the
// files on disk.
class BatchCompress : public ::testing::Test {
protected:
    // Starts from the services already registered and swaps a single entry, so the others keep
    // working. Both register calls hand back the previous state, which TearDown needs.
    void SetUp() override {
        DataServices s = data_services_registered();
        s.peak_removal_statistics = record_removal;
        saved_ = data_services_register(s);
        saved_filter_ = batch_compress_set_row_filter(record_filter);
        g_filter = {};
        g_removal = {};
    }
    void TearDown() override {
        batch_compress_set_row_filter(saved_filter_);
        data_services_register(saved_);
    }

    std::string session_file(const std::string& name) const { return home_.file("MO_SESSION/" + name); }

    LoggedDir t_;
    vexa_test::TempDir home_;
    // Has to stay below home_: members are initialised in order of declaration, and this one uses
    // the path of home_.
    vexa_test::ScopedEnv env_{"ANALYSIS_HOME_D", home_.path().c_str()};
    DataServices saved_{};
    CompressRowFilter saved_filter_ = nullptr;
};

TEST_F(BatchCompress, OneDimensionalFilterChoice) {
    struct Case {
        double sw_ppm;
        int low_cut_status;
        int threshold;
        int window;
    };
    // 1,000 points; SW_p = sw_ppm x 100 Hz, so Hz per point = sw_ppm / 10.
    const Case cases[] = {
        {20.0, 4, 321, 0},   // low_cut given
        {20.0, 0, 0, 15},    // width below 30 ppm: trunc(30 / 2.0)
        {40.0, 0, 0, 25},    // else trunc(100 / 4.0)
    };
    for (const Case& c : cases) {
        LoggedDir t;
        DiskDataSet ds(t.dir);
        Words pts(1000);
        // The values run from -300 to 600 in steps of 100, with single zeros at i % 10 == 3. None
        // has magnitude 1, so coding with threshold 1 loses nothing.
        for (int i = 0; i < 1000; ++i) pts[i] = (i % 10) * 100 - 300;
        const std::string path = ds.make_1d(pts, c.sw_ppm, 1);
        const std::string before = read_file(path);
        BatchCompressJob job;
        job.input_path = path;
        job.low_cut = 321;
        // The low_cut of 321 is set in all three cases, but it becomes the threshold only with
        // status 4. With status 0 the filter gets threshold 0 and a window derived from the Hz per
        // point.
        job.low_cut_status = c.low_cut_status;
        EXPECT_EQ(batch_compress_1d(&job), 0) << job.reason;
        EXPECT_EQ(job.error_code, 0);
        EXPECT_EQ(g_filter.n, 1000);
        EXPECT_EQ(g_filter.threshold, c.threshold);
        EXPECT_EQ(g_filter.window, c.window);
        EXPECT_FLOAT_EQ(g_filter.cutoff, 0.0001f);
        EXPECT_EQ(g_filter.row, pts);
        EXPECT_EQ(read_file(path), before) << "the 1r stays";

        // One end word, points coded with threshold 1, BYTORDP order.
        const Words w = file_words(ds.file("1r.cpr"), 1);
        ASSERT_GT(w.size(), 17u);
        EXPECT_EQ(w[0], kCprTag);
        EXPECT_EQ(w.back(), E);
        // The 1,000 literals and one end word make 1,001 words, and this path adds no second end
        // word, unlike cpr_compress_file, which pads to an even count.
        EXPECT_NE(w[w.size() - 2], E);
        Words back(1000);
        // The coded stream begins after the 16 header words.
        ASSERT_GE(cpr_decode(std::span<const std::int32_t>(w).subspan(16), back), 0);
        EXPECT_EQ(back, pts);
    }
}

TEST_F(BatchCompress, NoiseRegionDeletesAndThreshold) {
    DiskDataSet ds(t_.dir);
    // 100 points over 10 ppm: point = trunc((10 - ppm) / 0.1).
    Words pts(100);
    // No point is 0, so zeros in the recorded row mark deletions.
    for (int i = 0; i < 100; ++i) pts[i] = 1000 + i;
    pts[99] = 50000;  // the last point belongs to the noise range
    const std::string path = ds.make_1d(pts, 10.0, 0);
    BatchCompressJob job;
    job.input_path = path;
    // The limits lie half a point between grid positions, so float rounding cannot shift the
    // result: (10 - 8.05) / 0.1 = 19.5 gives 19, and 6.95 gives 30, which is excluded. The second
    // delete range is left unset and must remove nothing.
    job.delete1_left_ppm = 8.05f;   // points 19 .. 29 (lower one up to not including 30)
    job.delete1_right_ppm = 6.95f;
    job.delete3_left_ppm = 4.95f;   // given in the other order: points 45 .. 49
    job.delete3_right_ppm = 5.45f;
    job.noise_left_ppm = 0.35f;     // point 96
    job.noise_right_ppm = -5.0f;    // clamped: ends at point 99
    job.n_standard_deviation = 2.0f;
    ASSERT_EQ(batch_compress_1d(&job), 0) << job.reason;

    Words expected;
    for (int i = 19; i < 30; ++i) expected.push_back(i);
    for (int i = 45; i < 50; ++i) expected.push_back(i);
    EXPECT_EQ(zeroed_points(g_filter.row), expected);
    // The noise range includes its last point, unlike the delete ranges, giving points 96 to 99.
    // The 50000 at point 99 changes mean and deviation strongly, so leaving it out would give a
    // clearly different threshold.
    const Words noise(pts.begin() + 96, pts.end());
    const double mean = int_array_sum(noise.data(), 4) / 4;
    const double sd = int_array_stddev(noise.data(), 4);
    EXPECT_EQ(g_filter.threshold, static_cast<int>(std::trunc(mean + 2.0 * sd)));
    EXPECT_EQ(g_filter.window, 0);
}

TEST_F(BatchCompress, SolventsFile) {
    DiskDataSet ds(t_.dir);
    Words pts(100, 500);
    const std::string path = ds.make_1d(pts, 10.0, 0);
    // SF 100 - BF1 99.9995 = 0.0005 MHz is subtracted from each position.
    std::string text = "head 1\nhead 2\nhead 3\nhead 4\n";
    // The position stands in the fourth column after four head lines. Nine rows are two more than
    // the list can take.
    for (int i = 1; i <= 9; ++i)
        text += std::to_string(i) + " 0 0 " + std::to_string(i) + ".0005 0\n";
    DiskDataSet::put(ds.file("solvents"), text);
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    // The reader reports its file and positions on standard output, so the text is captured and
    // checked as well.
    testing::internal::CaptureStdout();
    const std::vector<float> got = batch_read_solvents(&h);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(got.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], i + 1.0f, 1e-3);
    EXPECT_NE(out.find("using :  " + ds.file("solvents") + "\n"), std::string::npos);
    EXPECT_NE(out.find("1.000000\n"), std::string::npos);
    EXPECT_NE(out.find("7.000000\n"), std::string::npos);
    EXPECT_EQ(out.find("8.000000\n"), std::string::npos) << "later positions are ignored";
    EXPECT_NE(out.find("only the first 7 positions are used\n"), std::string::npos);

    // A 0.0 entry ends the list; the widths of the slots.
    DiskDataSet::put(ds.file("solvents"),
                     "a\nb\nc\nd\n1 0 0 8.0005 0\n2 0 0 2.0005 0\n3 0 0 0.0 0\n4 0 0 5.0005 0\n");
    BatchCompressJob job;
    job.input_path = path;
    // The noise range covers points near the left edge and supplies the threshold. It lies apart
    // from both solvents, so it does not affect the zeroed points.
    job.noise_left_ppm = 9.95f;
    job.noise_right_ppm = 9.55f;
    job.exclude_solvents = 1;
    job.solvent_widths[0] = 0.25f;  // 8.25 .. 7.75: points 17 .. 21
    job.solvent_default_width = 0.15f;  // slot 2 has width 0: 2.15 .. 1.85: points 78 .. 80
    testing::internal::CaptureStdout();
    ASSERT_EQ(batch_compress_1d(&job), 0) << job.reason;
    testing::internal::GetCapturedStdout();
    // A width applies to each side of the position. At 8 ppm the limits 8.25 and 7.75 give points
    // 17 and 22, the latter excluded. Nothing near point 50 is zeroed, because the 0.0 row ends
    // the list before the entry at 5 ppm.
    EXPECT_EQ(zeroed_points(g_filter.row), (Words{17, 18, 19, 20, 21, 78, 79, 80}));

    ::unlink(ds.file("solvents").c_str());
    // A missing solvents file gives an empty list, not an error.
    EXPECT_TRUE(batch_read_solvents(&h).empty());
}

TEST_F(BatchCompress, OneDimensionalFailures) {
    DiskDataSet ds(t_.dir);
    const std::string path = ds.make_1d(Words(100, 7), 10.0, 0);
    BatchCompressJob job;
    job.input_path = path;
    job.low_cut_status = 4;
    // The companion cannot replace a folder of its name.
    ::mkdir(ds.file("1r.cpr").c_str(), 0755);
    ::mkdir(ds.file("1r.cpr/x").c_str(), 0755);
    // The folder has an entry inside, so a rename cannot replace it as it could an empty one.
    EXPECT_EQ(batch_compress_1d(&job), 5);
    EXPECT_EQ(job.reason, "writing to " + ds.file("1r.cpr") + " failed");

    ::unlink(path.c_str());
    // The parameter files are still present, so the failure comes from the missing 1r. It is
    // reported before the blocked companion matters, and the reused job gets a new reason.
    EXPECT_EQ(batch_compress_1d(&job), 4);
    EXPECT_EQ(job.reason, "reading from " + path + " failed");
}

TEST_F(BatchCompress, TwoDimensionalThroughPeakRemoval) {
    DiskDataSet ds(t_.dir);
    const int si0 = 32, si1 = 64;
    const Words m = test_matrix(si0, si1);
    const std::string path = ds.make_2d(m, si0, si1, 16, 16, 10.0, 1);
    // The temporary carries the process id, so the expected name has to be built in the same
    // process that runs the backend.
    const std::string temp = session_file("AutoCpr" + std::to_string(::getpid()));

    BatchCompressJob job;
    job.input_path = path;
    // Without a given low_cut the job ends before peak removal is called, and no temporary is
    // left.
    EXPECT_EQ(batch_compress_2d(&job), -1);
    EXPECT_EQ(job.reason, "automated noise level determination not yet implemented");
    EXPECT_EQ(g_removal.calls, 0);
    EXPECT_EQ(::access(temp.c_str(), F_OK), -1);

    job.low_cut = 800;
    job.low_cut_status = 4;
    // The weakest noise is passed in thousandths: 12999 stands for 12.999, cut to 12 and
    // multiplied by 5.
    g_removal.noise = 12999;  // threshold 5 x trunc(12.999) = 60
    testing::internal::CaptureStdout();
    ASSERT_EQ(batch_compress_2d(&job), 0) << job.reason;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_removal.input, path);
    EXPECT_EQ(g_removal.output, temp);
    EXPECT_EQ(g_removal.window, nullptr);
    EXPECT_EQ(g_removal.level, 800);
    EXPECT_EQ(g_removal.scale, 0);
    EXPECT_EQ(g_removal.spike, 0);
    EXPECT_EQ(g_removal.broad, 0);
    EXPECT_FLOAT_EQ(g_removal.cutoff, 0.001f);
    EXPECT_EQ(::access(temp.c_str(), F_OK), -1) << "temporary removed";
    EXPECT_NE(t_.log().find("file compressed from"), std::string::npos);

    // The companion belongs to the original data set, although its points came from the temporary,
    // so it is expanded with the header of the input path.
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    Words back(m.size());
    ASSERT_EQ(cpr_expand_file(&h, back), 0);
    // The threshold is inclusive. Row 0 alone has values this small: its 60 becomes 0 while -61 in
    // the next column stays, and the other rows keep all their values.
    Words expected = m;
    for (auto& v : expected)
        if (v >= -60 && v <= 60) v = 0;
    EXPECT_EQ(back, expected);

    // A small noise still gives threshold 1; a filter that leaves no
    // temporary data set fails with code 2.
    g_removal.write_output = false;
    EXPECT_EQ(batch_compress_2d(&job), 2);
    EXPECT_EQ(job.reason, "temporary " + temp + " could not be opened");
    EXPECT_EQ(::access(temp.c_str(), F_OK), -1);
}

}  // namespace
