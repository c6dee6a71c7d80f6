// Re-tiling of 2D data sets with large tiles before they are read.
#include "data/io_c.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "toolkit/WReport.h"

namespace {

using vexa_test::DataSetDir;
using vexa_test::LoggedDir;
using vexa_test::read_file;
using vexa_test::test_matrix;
using vexa_test::tiled_bytes;
using vexa_test::untiled;

// The wanted sizes agree with halving a side, remainder dropped, while it is above 64: 130 goes to
// 65 and then 32, 200 to 100 and then 50. With a single row the column limit is 4096 instead, so 1
// x 6000 becomes 1 x 3000. A tile already within the limits, as 64 x 64, answers -1. The size of
// the matrix is no argument, so a result may still fail to divide it.
TEST(SubmatrixLayout, TargetTiles) {
    const struct {
        int R, C, r, c, rc;
    } cases[] = {
        {128, 128, 64, 64, 0}, {96, 96, 48, 48, 0},      {200, 1, 50, 1, 0},
        {1, 8192, 1, 4096, 0}, {1, 6000, 1, 3000, 0},    {64, 64, 0, 0, -1},
        {130, 130, 32, 32, 0}, {256, 32, 64, 32, 0},     {2, 200, 2, 50, 0},
    };
    for (const auto& k : cases) {
        int r = 0, c = 0;
        EXPECT_EQ(smx_target_size(k.R, k.C, &r, &c), k.rc) << k.R << " x " << k.C;
        // After -1 the outputs are not compared, so the zeros listed for 64 x 64 say nothing about
        // them.
        if (k.rc == 0) {
            EXPECT_EQ(r, k.r) << k.R << " x " << k.C;
            EXPECT_EQ(c, k.c) << k.R << " x " << k.C;
        }
    }
}

// A 2D data set of rows x cols points in xr x xc tiles, with its fb, in the
// interactive mode.
struct TiledSet {
    // Members are built in the order of their declaration, so t exists before ds takes its
    // directory. The parameter files and the data file must be on disk before fb_read, which fills
    // h from them.
    TiledSet(int rows_, int cols_, int xr_, int xc_, int order_ = 0)
        : ds(t.dir.path()), rows(rows_), cols(cols_), xr(xr_), xc(xc_), order(order_),
          matrix(test_matrix(rows_, cols_)) {
        ds.params_2d(rows, cols, xr, xc, order);
        path = ds.file("2rr");
        vexa_test::write_bytes(path, tiled_bytes(matrix, rows, cols, xr, xc, order));
        EXPECT_EQ(fb_read(&h, path.c_str()), 0);
        EXPECT_EQ(h.XDIM[0], xr);
        EXPECT_EQ(h.XDIM[1], xc);
        ui_mode = 1;  // LoggedDir puts the old mode back
    }
    // One string over the data file, both parameter files and the fb, so a single comparison
    // notices a change in any of them. Quadrant files are not included; Quadrants checks those
    // itself.
    std::string files() const {
        std::string all;
        for (const char* f : {"2rr", "procs", "proc2s", "Arr.fb"})
            all += std::string(f) + ":" + read_file(ds.file(f)) + "\n";
        return all;
    }
    // A directory is iterated in no fixed order, so the names are sorted before they are compared.
    // A temporary copy left behind shows up here.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(ds.dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // What a reader gets through its descriptor with the header's tiles.
    std::vector<int32_t> read_through(int fd) const {
        std::vector<int32_t> words(matrix.size());
        const auto bytes = static_cast<int64_t>(words.size() * 4);
        EXPECT_EQ(io_read_at(&h, h.path, fd, std::span<int32_t>(words), bytes, 0, order), bytes);
        const std::string raw(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        return untiled(raw, rows, cols, h.XDIM[0], h.XDIM[1], io_host_byte_order());
    }
    // The first read: open, check, read.
    int first_read(std::vector<int32_t>* got) {
        const int fd = io_open_2d_data(&h, 0);
        EXPECT_GE(fd, 0);
        const int rc = io_check_submatrix_layout(&h, fd, &fault);
        if (got) *got = read_through(fd);
        ::close(fd);
        return rc;
    }

    LoggedDir t;
    DataSetDir ds;
    int rows, cols, xr, xc, order;
    std::vector<int32_t> matrix;
    std::string path;
    SpectrumHeader h{};
    SmxLayoutFault fault{};  // none unless a test sets one
};

bool has_xdim(const std::string& text, int xdim) {
    // The line end is part of the search text, so 64 does not match a value such as 640.
    return text.find("##$XDIM= " + std::to_string(xdim) + "\r\n") != std::string::npos;
}

// 256 x 384 points in 128 x 128 tiles are 2 x 3 tiles and become 4 x 6 tiles of 64 x 64. A tile
// shrinks from 65536 to 64 * 64 * 4 = 16384 bytes. Both byte orders are run, since the points have
// to keep the order of the file while they move.
TEST(SubmatrixLayout, RetilesAtTheFirstInteractiveRead) {
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        TiledSet s(256, 384, 128, 128, order);
        std::vector<int32_t> got;
        EXPECT_EQ(s.first_read(&got), 0);
        EXPECT_TRUE(got == s.matrix);
        EXPECT_TRUE(read_file(s.path) == tiled_bytes(s.matrix, 256, 384, 64, 64, order));
        EXPECT_TRUE(has_xdim(read_file(s.ds.file("procs")), 64));
        EXPECT_TRUE(has_xdim(read_file(s.ds.file("proc2s")), 64));
        EXPECT_EQ(s.h.XDIM[0], 64);
        EXPECT_EQ(s.h.XDIM[1], 64);
        EXPECT_EQ(s.h.submatrix_bytes, 16384);

        // The stored fb record itself holds the new tiles.
        const int fb = ::open(s.ds.file("Arr.fb").c_str(), O_RDONLY);
        SpectrumHeader stored{};
        // Read past fb_read, which could rebuild a header from the parameter files and so hide a
        // stale record.
        ASSERT_EQ(fb_read_record(fb, &stored, 0), 0);
        ::close(fb);
        EXPECT_EQ(stored.XDIM[0], 64);
        EXPECT_EQ(stored.XDIM[1], 64);
        EXPECT_EQ(stored.submatrix_bytes, 16384);
        EXPECT_EQ(s.entries(), (std::vector<std::string>{"2rr", "Arr.fb", "proc2s", "procs"}));

        // The next read changes nothing.
        SpectrumHeader again{};
        ASSERT_EQ(fb_read(&again, s.path.c_str()), 0);
        EXPECT_EQ(again.XDIM[0], 64);
        // The second round starts from what is on disk and not from the header the first round
        // changed in memory.
        s.h = again;
        const std::string stable = s.files();
        EXPECT_EQ(s.first_read(&got), 0);
        EXPECT_TRUE(got == s.matrix);
        EXPECT_TRUE(s.files() == stable);
        EXPECT_TRUE(read_file(s.path) == tiled_bytes(s.matrix, 256, 384, 64, 64, order));
    }
}

// Result 0 means that the caller may go on with the large tiles, -1 that it may not. The same
// obstacle, a proc3s or an unwritable set, gives 0 with dim_code 2 and -1 with dim_code 64. Either
// way the files, the directory and the header must stay as they were.
TEST(SubmatrixLayout, LeavesDataSetsAloneWhereItMay) {
    const struct {
        const char* what;
        int dim_code;
        int expect;
    } cases[] = {
        {"batch mode", 2, 0},   {"compressed", 2, 0},       {"proc3s", 2, 0},
        {"proc3s", 64, -1},     {"unwritable", 2, 0},       {"unwritable", 64, -1},
        {"no fitting tile", 2, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.what) + " " + std::to_string(k.dim_code));
        // 130 halves to 65 and then 32, and 260 / 32 is no whole number, so 32 x 32 tiles cannot
        // cover the matrix.
        const bool odd = std::string(k.what) == "no fitting tile";
        TiledSet s(odd ? 260 : 256, odd ? 260 : 256, odd ? 130 : 128, odd ? 130 : 128);
        s.h.dim_code = k.dim_code;
        const std::string what = k.what;
        if (what == "batch mode") ui_mode = 8;
        if (what == "compressed") s.h.file_flags |= kFbFileCompressedOnly;
        if (what == "proc3s") s.ds.params("proc3s", vexa_test::axis_params(8, 8));
        if (what == "unwritable") s.h.status_bits |= kFbStatusUnwritable;
        // Taken after the case is set up, so that an added proc3s belongs to the state to be kept.
        const std::string before = s.files();
        const auto entries = s.entries();
        const SpectrumHeader old = s.h;
        // There is no open reader here, so -1 is passed for the descriptor.
        EXPECT_EQ(io_check_submatrix_layout(&s.h, -1), k.expect);
        EXPECT_TRUE(s.files() == before);
        EXPECT_EQ(s.entries(), entries);
        EXPECT_EQ(s.h.XDIM[0], old.XDIM[0]);
        EXPECT_EQ(s.h.submatrix_bytes, old.submatrix_bytes);
    }
}

TEST(SubmatrixLayout, AFailureBeforeTheRenameChangesNothing) {
    // Counting up covers the steps between these two as well; it relies on their values following
    // one another in the order of the work.
    for (int step = kSmxStepCopy; step <= kSmxStepRename; ++step) {
        for (int dim_code : {2, 64}) {
            SCOPED_TRACE("step " + std::to_string(step) + " dim_code " + std::to_string(dim_code));
            TiledSet s(256, 256, 128, 128, 1);
            s.h.dim_code = dim_code;
            const std::string before = s.files();
            const auto entries = s.entries();
            s.fault.step = step;
            std::vector<int32_t> got;
            // A failed re-tiling is no error for dim_code 2, which falls back on the large tiles.
            // With dim_code 64 the same failure has to reach the caller.
            EXPECT_EQ(s.first_read(&got), dim_code == 2 ? 0 : -1);
            EXPECT_TRUE(s.files() == before);
            EXPECT_EQ(s.entries(), entries);  // the copy is gone
            EXPECT_EQ(s.h.XDIM[0], 128);
            EXPECT_EQ(s.h.XDIM[1], 128);
            EXPECT_EQ(s.h.submatrix_bytes, 65536);
            EXPECT_TRUE(got == s.matrix);  // read with its large tiles
        }
    }
}

// The imaginary quadrant files beside a 2rr, each with points of its own.
struct Quadrants {
    // Only a reference to the set is kept, so the TiledSet must outlive this object; the tests
    // declare it first.
    explicit Quadrants(const TiledSet& s) : set(s) {
        for (std::size_t q = 0; q < kNames.size(); ++q) {
            matrix[q] = test_matrix(s.rows, s.cols);
            // The offsets 1000003, 2000006 and 3000009 set the three files apart, so a file
            // renamed to the name of another quadrant is noticed.
            for (auto& v : matrix[q]) v = v * 3 + static_cast<int32_t>(q + 1) * 1000003;
            vexa_test::write_bytes(s.ds.file(kNames[q]),
                                   tiled_bytes(matrix[q], s.rows, s.cols, s.xr, s.xc, s.order));
        }
    }
    // Every quadrant file holds its points in tiles of xr x xc.
    bool hold_their_points(int xr, int xc) const {
        bool all = true;
        for (std::size_t q = 0; q < kNames.size(); ++q) {
            const std::string bytes = read_file(set.ds.file(kNames[q]));
            const bool same = bytes.size() == matrix[q].size() * 4 &&
                              untiled(bytes, set.rows, set.cols, xr, xc, set.order) == matrix[q];
            EXPECT_TRUE(same) << kNames[q];
            all = all && same;
        }
        return all;
    }
    static constexpr std::array<const char*, 3> kNames{"2ii", "2ir", "2ri"};
    const TiledSet& set;
    std::array<std::vector<int32_t>, 3> matrix;
};

// The four data files share the tile size in procs and proc2s. If one of them kept its 128 x 128
// tiles, the next reader would cut it up wrongly, so they have to change together.
TEST(SubmatrixLayout, QuadrantFilesAreRetiledWithTheirDataFile) {
    TiledSet s(256, 384, 128, 128, 1);
    Quadrants q(s);
    std::vector<int32_t> got;
    EXPECT_EQ(s.first_read(&got), 0);
    EXPECT_TRUE(got == s.matrix);
    EXPECT_EQ(s.h.XDIM[0], 64);
    EXPECT_TRUE(has_xdim(read_file(s.ds.file("procs")), 64));
    EXPECT_TRUE(q.hold_their_points(64, 64));
    EXPECT_EQ(s.entries(), (std::vector<std::string>{"2ii", "2ir", "2ri", "2rr", "Arr.fb",
                                                     "proc2s", "procs"}));
    // Read as the next open reads them: through the parameter files' tiles.
    SpectrumHeader next{};
    ASSERT_EQ(fb_read(&next, s.path.c_str()), 0);
    EXPECT_EQ(next.XDIM[0], 64);
    EXPECT_EQ(next.XDIM[1], 64);
}

// With several files a rename can fail when others have already been replaced. The last case stops
// at 2ri, and the files moved before it must get their old contents back. The parameter files
// still say 128, so a half finished change would be unreadable.
TEST(SubmatrixLayout, AFailureOnAnyQuadrantFileRestoresAll) {
    const struct {
        int step;
        const char* file;
    } cases[] = {
        {kSmxStepCopy, "2ir"},   {kSmxStepRetile, "2ri"}, {kSmxStepSync, "2ii"},
        {kSmxStepRename, "2ii"}, {kSmxStepRename, "2ri"},  // after the 2rr and others moved
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.step) + " " + k.file);
        TiledSet s(256, 256, 128, 128);
        Quadrants q(s);
        const std::string before = s.files();
        const auto entries = s.entries();
        // Step and file name together choose the failure, so the same step succeeds for the other
        // files.
        s.fault = SmxLayoutFault{k.step, k.file};
        std::vector<int32_t> got;
        EXPECT_EQ(s.first_read(&got), 0);
        EXPECT_TRUE(got == s.matrix);  // read with its large tiles
        EXPECT_TRUE(s.files() == before);
        EXPECT_EQ(s.entries(), entries);  // no copy or second name left
        // files() does not look at the quadrants, so their restored contents are checked here.
        EXPECT_TRUE(q.hold_their_points(128, 128));
        EXPECT_EQ(s.h.XDIM[0], 128);
    }
    {
        // A quadrant file shorter than the layout cannot be re-tiled: nothing is.
        TiledSet s(256, 256, 128, 128);
        Quadrants q(s);
        // 256 x 256 points in 128 x 128 tiles are four tiles of 65536 bytes; three remain. The 2rr
        // itself is complete and still has to wait for its quadrant.
        ASSERT_EQ(::truncate(s.ds.file("2ir").c_str(), 3 * 65536), 0);
        const std::string before = s.files();
        EXPECT_EQ(s.first_read(nullptr), 0);
        EXPECT_TRUE(s.files() == before);
        EXPECT_EQ(s.h.XDIM[0], 128);
    }
}

// Once the new files have their names there is no way back to the large tiles. A later failure
// must leave data, parameter files and header agreeing on 64.
TEST(SubmatrixLayout, FailuresAfterTheRenameKeepFilesConsistent) {
    {
        // The reader's descriptor cannot be moved: the read must fail, the
        // header already describes the new file.
        TiledSet s(256, 256, 128, 128);
        s.fault.step = kSmxStepReader;
        // No matrix is asked for: the descriptor still belongs to the old file, while h describes
        // the new one.
        EXPECT_EQ(s.first_read(nullptr), -1);
        EXPECT_EQ(s.h.XDIM[0], 64);
        EXPECT_TRUE(read_file(s.path) == tiled_bytes(s.matrix, 256, 256, 64, 64, 0));
        EXPECT_TRUE(has_xdim(read_file(s.ds.file("procs")), 64));
    }
    {
        // The fb is not written: the read still gets the right matrix and the
        // next fb_read rebuilds the header from the parameter files.
        TiledSet s(256, 256, 128, 128);
        const std::string fb = read_file(s.ds.file("Arr.fb"));
        s.fault.step = kSmxStepFb;
        std::vector<int32_t> got;
        EXPECT_EQ(s.first_read(&got), 0);
        EXPECT_TRUE(got == s.matrix);
        // The record on disk keeps its old bytes and thus still says 128. The fb_read below must
        // therefore prefer the parameter files.
        EXPECT_TRUE(read_file(s.ds.file("Arr.fb")) == fb);
        SpectrumHeader next{};
        ASSERT_EQ(fb_read(&next, s.path.c_str()), 0);
        EXPECT_EQ(next.XDIM[0], 64);
        EXPECT_EQ(next.XDIM[1], 64);
    }
}

TEST(SubmatrixLayout, AShortDataFileIsLeftAsItIs) {
    TiledSet s(256, 256, 128, 128);
    ASSERT_EQ(::truncate(s.path.c_str(), 3 * 65536), 0);  // the last tile is missing
    const std::string before = s.files();
    const auto entries = s.entries();
    // The result is 0 and not -1: a short file is no error of the check, which leaves it to be
    // read with the tiles it has.
    EXPECT_EQ(io_check_submatrix_layout(&s.h, -1), 0);
    EXPECT_TRUE(s.files() == before);
    EXPECT_EQ(s.entries(), entries);
    EXPECT_EQ(s.h.XDIM[0], 128);
}

TEST(SubmatrixLayout, TheReaderUsesTheNewTilesAtOnce) {
    TiledSet s(256, 256, 128, 256, 1);  // row-ordered bands of 128 rows
    s.h.reduced_size[0] = 256;
    s.h.reduced_size[1] = 256;
    // Bounds count from 1 and include both ends: rows 2 to 200 are 199, columns 3 to 250 are 248.
    // In the matrix, which counts from 0, the first wanted point is 1 * 256 + 2 = 258.
    const Region region{2, 200, 3, 250};  // smaller than the grid: full resolution
    const int fd = io_open_2d_data(&s.h, 0);
    ASSERT_GE(fd, 0);
    std::vector<int32_t> out(199 * 248);
    // The check is not called by the test itself; the reader has to run it before it works out
    // which tiles the region needs.
    EXPECT_EQ(io_read_2d_submatrices(&s.h, &region, fd, out, nullptr), 0);
    ::close(fd);
    std::vector<int32_t> want;
    for (int r = 1; r < 200; ++r)
        for (int c = 2; c < 250; ++c) want.push_back(s.matrix[static_cast<size_t>(r) * 256 + c]);
    EXPECT_TRUE(out == want);
    EXPECT_EQ(s.h.XDIM[0], 64);
    EXPECT_EQ(s.h.XDIM[1], 64);
    EXPECT_TRUE(read_file(s.path) == tiled_bytes(s.matrix, 256, 256, 64, 64, 1));
}

TEST(SubmatrixLayout, ARetilingElsewhereIsNeverRepeated) {
    {
        // Another process holds the data file for its own re-tiling.
        TiledSet s(256, 256, 128, 128);
        const std::string before = s.files();
        const int other = ::open(s.path.c_str(), O_RDONLY);
        // A flock lock belongs to the open file, not to the process, so this second open conflicts
        // with a lock the check tries to take just as another process would.
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        // The check must not wait for the lock, which is released only after it returns; waiting
        // would hang the test.
        EXPECT_EQ(io_check_submatrix_layout(&s.h, -1), 0);
        ::close(other);
        EXPECT_TRUE(s.files() == before);
        EXPECT_EQ(s.h.XDIM[0], 128);
    }
    {
        // A header read before another process finished: its parameter files
        // already hold the new tiles, so the file is not cut up again.
        TiledSet s(256, 256, 128, 128);
        // Copied before the re-tiling, so it goes on naming 128 x 128 tiles for a file that then
        // has 64 x 64.
        SpectrumHeader stale = s.h;
        EXPECT_EQ(s.first_read(nullptr), 0);
        const std::string after = s.files();
        // Here 0 would be wrong: it would let the caller read 64 x 64 tiles with a header that
        // says 128.
        EXPECT_EQ(io_check_submatrix_layout(&stale, -1), -1);
        EXPECT_TRUE(s.files() == after);
        EXPECT_TRUE(read_file(s.path) == tiled_bytes(s.matrix, 256, 256, 64, 64, 0));
    }
}

}  // namespace
