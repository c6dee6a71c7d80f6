// The bucket calculation driver: checks, dispatch, the 1D and 2D NMR tables
// with cancel and failure, the method registry; and the row scaling and
// output removal it shares with the table commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_driver.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "data/services.h"
#include "display/window_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/w_gr_events.h"

namespace {

using bucket_test::read_text_file;
using bucket_test::write_1d_set;
using bucket_test::write_text_file;
namespace fs = std::filesystem;

// The progress observer is a lambda without captures, so it shares its titles with the tests
// through this list; SetUp empties it.
std::vector<std::string>& progress_titles() {
    static std::vector<std::string> titles;
    return titles;
}

// The progress step at which the user types ESC (-1: never). Pending events
// then stay queued for the run's own poll.
int g_escape_at = -1;

// The empty hook stays installed until TearDown, so a test may later change g_escape_at alone.
// Steps must be above 0, as the observer ignores step 0.
void type_escape_at_step(int step) {
    g_escape_at = step;
    PendingEventsHookSet([] {});
}

class BucketDriverTest : public bucket_test::BucketTest {
protected:
    // Batch mode, the recorded titles and the ESC step outlive a single test, so each test starts
    // by resetting them. The observer posts ESC only under the title "Bucket calculation", so that
    // other progress displays with the same step number do not trigger it.
    void SetUp() override {
        BucketTest::SetUp();
        bucket_clear_batch_mode();
        progress_titles().clear();
        g_escape_at = -1;
        show_progress_observer_set([](const char* text, int i, int) {
            progress_titles().push_back(text ? text : "");
            if (i > 0 && i == g_escape_at && std::strcmp(text, "Bucket calculation") == 0)
                gr_post_key(ToplevelGet(), "\x1b");
        });
    }
    // Undoes the process-wide settings here and not in the tests, because a failed ASSERT leaves a
    // test early.
    void TearDown() override {
        show_progress_observer_set(nullptr);
        PendingEventsHookSet(nullptr);
        bucket_clear_batch_mode();
        AppProcessorsReserve(0);
        BucketTest::TearDown();
    }

    // A 1D NMR table over 9.5 .. 0.5 ppm in 0.5 ppm buckets, in folder.
    std::unique_ptr<BucketTable> rectangular_1d(const std::string& folder, int format = 2) {
        // 9.0 ppm in steps of 0.5 gives 18 buckets. Scale mode 2 divides a row by its sum and the
        // multiplier makes that a percentage. The 2D tests start from this table too and replace
        // the ranges and sizes.
        auto t = bucket_table_new();
        BucketParams& b = *t->b;
        b.dataType = 64;
        b.dataSource = 1;
        b.dimension = 1;
        b.from[0] = 9.5f;
        b.to[0] = 0.5f;
        b.height = 0.5f;
        b.scaleMode = 2;
        b.multiplier = 100.0f;
        b.format = format;
        b.delimiter = ' ';
        std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
        std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
        return t;
    }
    // n spectra with a line moving from spectrum to spectrum.
    std::vector<std::string> spectra(int n, int points = 4096) {
        // The line of spectrum s has its top at point points / 4 + 37 * s, so no two rows are
        // alike and exchanged rows would show. With 4096 points, spectrum 69 has its line at point
        // 3577, about 1.27 ppm, still inside the table's range.
        std::vector<std::string> paths;
        for (int s = 0; s < n; ++s) {
            std::vector<std::int32_t> p(static_cast<std::size_t>(points));
            for (int i = 0; i < points; ++i)
                p[static_cast<std::size_t>(i)] =
                    100 + static_cast<std::int32_t>(1e6 / (1.0 + std::pow((i - points / 4.0 - 37.0 * s) / 6.0, 2)));
            paths.push_back(write_1d_set(dir_.path(), "s" + std::to_string(s), p));
        }
        return paths;
    }
    // The pointers lead into the strings of the argument: it must outlive the result, and after an
    // insert or erase the list has to be made again.
    static std::vector<const char*> c_paths(const std::vector<std::string>& paths) {
        std::vector<const char*> out;
        for (const auto& p : paths) out.push_back(p.c_str());
        return out;
    }
    static bool titled(const char* title) {
        return std::find(progress_titles().begin(), progress_titles().end(), title) != progress_titles().end();
    }
};

TEST_F(BucketDriverTest, RowScaleModes) {
    struct Case {
        int mode;
        std::vector<double> row, expected;
    };
    // Mode 2 divides by the sum, here 4. Mode 0 divides by the largest value, here 8 for the
    // fourth case, which leaves a row with maximum 1 as it is; a row of zeros stays zero and does
    // not turn into NaN.
    const std::vector<Case> cases = {
        {2, {1, 3}, {0.25, 0.75}},
        {0, {0.5, 1.0, 0.25}, {0.5, 1.0, 0.25}},
        {0, {0, 0, 0}, {0, 0, 0}},
        {0, {2, 8, 4}, {0.25, 1.0, 0.5}},
        {1, {2, 8}, {2, 8}},  // no header: unscaled
        {3, {2, 8}, {2, 8}},
        {7, {2, 8}, {2, 8}},
    };
    for (const Case& c : cases) {
        std::vector<double> row = c.row;
        bucket_row_scale(nullptr, static_cast<int>(row.size()), c.mode, 9.0f, 1.0f, row, nullptr);
        EXPECT_EQ(row, c.expected) << "mode " << c.mode;
    }
    // Mode 1 with the spectrum: the raw points between the two borders.
    SpectrumHeader h{};
    // Ten points over 10 ppm put one point on each ppm. Between 9 and 5 ppm lie four points of 2,
    // a total of 8, so {4, 8} becomes {0.5, 1}.
    h.dim_code = 1;
    h.DataTypeCode = 64;
    h.SI[0] = 10;
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;
    std::vector<std::int32_t> raw(10, 2);
    std::vector<double> row = {4.0, 8.0};
    bucket_row_scale(&h, 2, 1, 9.0f, 5.0f, row, raw.data());
    EXPECT_EQ(row, (std::vector<double>{0.5, 1.0}));
}

TEST_F(BucketDriverTest, RemovingOutputUsesTheWholePath) {
    // The blank in the name matters: a path cut off at it would lead to "my.pars", which belongs
    // to another table and must survive.
    const std::string p = dir_.file("my table");
    write_text_file(p, "d");
    write_text_file(p + ".pars", "p");
    write_text_file(dir_.file("my.pars"), "other table");
    bucket_remove_output(p.c_str());
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(fs::exists(p + ".pars"));
    EXPECT_TRUE(fs::exists(dir_.file("my.pars")));
}

TEST_F(BucketDriverTest, RectangularOneDimensionalTableReadsBackAndDoesNotDependOnThreads) {
    bucket_set_batch_mode();
    const std::vector<std::string> paths = spectra(9);
    const std::vector<const char*> p = c_paths(paths);
    std::vector<std::int32_t> initial = {1, 2, 3, 4, 5, 6, 7, 8, 9}, user(9, 1);
    // The same run is made in both formats, 2 as text and 0x1002 as binary doubles.
    for (const int format : {2, 0x1002}) {
        // The previous pass ended with one thread, so the reservation is lifted before the run
        // with many.
        AppProcessorsReserve(0);
        auto t = rectangular_1d(dir_.file("many"), format);
        ASSERT_EQ(bucket_spectra(t.get(), p.data(), initial.data(), user.data(), 9, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
        EXPECT_TRUE(titled("Bucket calculation"));
        const std::string many = read_text_file(dir_.file("many/bucket_table"));
        AppProcessorsReserve(1000);  // one thread
        auto one = rectangular_1d(dir_.file("one"), format);
        ASSERT_EQ(bucket_spectra(one.get(), p.data(), initial.data(), user.data(), 9, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
        EXPECT_EQ(read_text_file(dir_.file("one/bucket_table")), many) << format;

        auto back = bucket_table_new();
        back->location = t->location;
        ASSERT_EQ(read_bucket_table(back.get()), 0);
        ASSERT_EQ(back->nSpectra, 9);
        ASSERT_EQ(back->nBuckets, 18);
        for (int s = 0; s < 9; ++s) {
            // Each row is computed again straight from its spectrum, with the table's borders,
            // width and scale mode, as a reference for what was read back.
            Bucket1dJob job;
            job.path = paths[static_cast<std::size_t>(s)];
            job.left = 9.5f;
            job.right = 0.5f;
            job.width = 0.5f;
            job.scale_mode = 2;
            Bucket1dRow row;
            ASSERT_EQ(bucket_1d_compute(job, &row), 0);
            // The data read back holds one line of nSpectra + 1 = 10 values for each bucket, with
            // the spectra from column 1 on: bucket 2 of spectrum 3 is at 2 * 10 + 3 + 1 = 24. The
            // factor 100 is the table's multiplier, which the single row does not contain.
            for (int k = 0; k < 18; ++k)
                EXPECT_NEAR(back->data[static_cast<std::size_t>(k) * 10 + static_cast<std::size_t>(s) + 1],
                            100.0 * row.values[static_cast<std::size_t>(k)], 1e-6);
        }
        // Column 2 of the attributes holds the initial ids, so the ninth spectrum has 9.
        EXPECT_EQ(back->attributes->values[2][8], 9);
    }
    // The file is that of the last pass, format 0x1002: 9 * 18 doubles, 1296 bytes, with no header
    // or separators.
    const bool binary_size = fs::file_size(dir_.file("many/bucket_table")) == 9u * 18u * 8u;
    EXPECT_TRUE(binary_size);
}

// Two threads make rows ahead in batches of 64 while the calling thread
// writes them: a series over two batches gives the one-thread table, and a
// failing spectrum in the second batch ends the run with nothing left.
TEST_F(BucketDriverTest, RowsWrittenWhileLaterRowsAreMadeKeepTheirOrder) {
    bucket_set_batch_mode();
    std::vector<std::string> paths = spectra(70);
    // One entry more than the 70 spectra, for the failing run with its additional path.
    std::vector<std::int32_t> ids(71, 1), user(71, 1);
    AppProcessorsReserve(0);
    // Leaves two threads: a count of 8 reserves 6. The max keeps the value from going below zero
    // on a machine with one thread.
    AppProcessorsReserve(std::max(0, AppThreadCount() - 2));
    auto two = rectangular_1d(dir_.file("two"));
    std::vector<const char*> p = c_paths(paths);
    ASSERT_EQ(bucket_spectra(two.get(), p.data(), ids.data(), user.data(), 70, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
    // Index 66 is the third spectrum of the second batch, so rows of the first batch can already
    // be written when it fails. The strings move with the insert, hence the new pointer list.
    paths.insert(paths.begin() + 66, dir_.file("missing/1r"));
    p = c_paths(paths);
    auto failed = rectangular_1d(dir_.file("failed"));
    EXPECT_EQ(bucket_spectra(failed.get(), p.data(), ids.data(), user.data(), 71, kBucketMethodRectangular, 1, nullptr, 0, 0), -1);
    AppProcessorsReserve(1000);  // one thread
    paths.erase(paths.begin() + 66);
    p = c_paths(paths);
    auto one = rectangular_1d(dir_.file("one"));
    ASSERT_EQ(bucket_spectra(one.get(), p.data(), ids.data(), user.data(), 70, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
    AppProcessorsReserve(0);
    // The table made with two threads must match the one-thread table byte for byte, which also
    // fixes the order of the rows.
    EXPECT_EQ(read_text_file(dir_.file("two/bucket_table")), read_text_file(dir_.file("one/bucket_table")));
    EXPECT_FALSE(fs::exists(dir_.file("failed/bucket_table")));
    EXPECT_FALSE(fs::exists(dir_.file("failed/bucket_table.pars")));
}

TEST_F(BucketDriverTest, EscapeEndsAOneDimensionalRunAndKeepsTheOlderTable) {
    bucket_set_batch_mode();
    const std::vector<std::string> paths = spectra(7);
    const std::vector<const char*> p = c_paths(paths);
    std::vector<std::int32_t> ids = {1, 2, 3, 4, 5, 6, 7}, user(7, 1);
    auto t = rectangular_1d(dir_.file("tab"));
    // ESC typed after the fifth row, before any older table: nothing is left.
    type_escape_at_step(4);
    EXPECT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 7, kBucketMethodRectangular, 1, nullptr, 0, 0), -1);
    EXPECT_TRUE(shown_with("bucket calculation canceled"));
    EXPECT_FALSE(fs::exists(dir_.file("tab")));  // the folder made for it goes too
    // With an older table in the folder, the older table stays whole.
    g_escape_at = -1;
    // Two spectra instead of seven, so that any part of the cancelled run in the older files would
    // change them.
    ASSERT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 2, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
    const std::string data = read_text_file(dir_.file("tab/bucket_table"));
    const std::string pars = read_text_file(dir_.file("tab/bucket_table.pars"));
    // Setting the step is enough, since the empty event hook is still installed from the first
    // part.
    g_escape_at = 4;
    EXPECT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 7, kBucketMethodRectangular, 1, nullptr, 0, 0), -1);
    EXPECT_EQ(read_text_file(dir_.file("tab/bucket_table")), data);
    EXPECT_EQ(read_text_file(dir_.file("tab/bucket_table.pars")), pars);
}

// The calculation over an older table (as after the wizard's "overwrite?
// Yes") with one spectrum cut to half its points: the run fails naming it
// and every file of the folder stays byte for byte; into a new folder it
// leaves no folder.
TEST_F(BucketDriverTest, AFailedOneDimensionalRunKeepsTheOlderTable) {
    bucket_set_batch_mode();
    std::vector<std::string> paths = spectra(4);
    std::vector<std::int32_t> ids = {1, 2, 3, 4}, user(4, 1);
    auto t = rectangular_1d(dir_.file("old"));
    std::vector<const char*> p = c_paths(paths);
    ASSERT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 4, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
    // A file the calculation knows nothing about; it must come through the failed run as well.
    write_text_file(dir_.file("old/notes.txt"), "mine");
    // Collects names and contents, so a leftover work file shows up as well as a changed one. The
    // sort is needed because directory_iterator gives no fixed order.
    auto files_of = [](const std::string& folder) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& e : fs::directory_iterator(folder))
            files.emplace_back(e.path().filename().string(), read_text_file(e.path().string()));
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto before = files_of(dir_.file("old"));
    // The parameter file still announces 4096 points while the data now hold 2048. The cut comes
    // after the first run, so the same paths first succeed and then fail.
    fs::resize_file(paths[2], fs::file_size(paths[2]) / 2);
    EXPECT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 4, kBucketMethodRectangular, 1, nullptr, 0, 0), -1);
    EXPECT_TRUE(shown_with(paths[2]));
    EXPECT_EQ(files_of(dir_.file("old")), before);
    // Two folder levels are missing here, and the failed run has to take back both, not just the
    // innermost.
    auto fresh = rectangular_1d(dir_.file("new/tab"));
    EXPECT_EQ(bucket_spectra(fresh.get(), p.data(), ids.data(), user.data(), 4, kBucketMethodRectangular, 1, nullptr, 0, 0), -1);
    EXPECT_FALSE(fs::exists(dir_.file("new")));
}

TEST_F(BucketDriverTest, FailureAndParameterMessagesOfTheOneDimensionalRun) {
    bucket_set_batch_mode();
    std::vector<std::string> paths = spectra(2);
    paths.push_back(dir_.file("missing/1r"));
    const std::vector<const char*> p = c_paths(paths);
    std::vector<std::int32_t> ids = {1, 2, 3}, user = {1, 1, 1};
    auto t = rectangular_1d(dir_.file("tab"));
    EXPECT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 3, kBucketMethodRectangular, 1, nullptr, 0, 0), -1);
    // The path appears twice: once within the message and once on the line below it.
    EXPECT_TRUE(shown_with("cannot read the parameters of " + dir_.file("missing/1r") + "\n" + dir_.file("missing/1r")));
    EXPECT_FALSE(fs::exists(dir_.file("tab/bucket_table")));
    EXPECT_FALSE(fs::exists(dir_.file("tab/bucket_table.pars")));

    // A regular file stands where a parent folder is needed, so the table folder cannot be made,
    // whatever rights the user has.
    write_text_file(dir_.file("file"), "x");
    auto blocked = rectangular_1d(dir_.file("file/tab"));
    // A count of 2 leaves out the missing third spectrum, so the folder is the only cause of
    // failure.
    EXPECT_EQ(bucket_spectra(blocked.get(), p.data(), ids.data(), user.data(), 2, kBucketMethodRectangular, 1, nullptr, 0, 0), -1);
    EXPECT_TRUE(shown_with("unable to write bucket parameter to file"));
}

TEST_F(BucketDriverTest, UnreadableTwoDimensionalSpectrumIsLeftOutOfRowsAndList) {
    bucket_set_batch_mode();
    std::vector<std::string> paths;
    for (int s = 0; s < 3; ++s)
        paths.push_back(bucket_test::write_2d_set(dir_.path(), "d" + std::to_string(s), 64, 16,
                                                  [s](int r, int c) { return 1000 + r * 7 + c * 3 + s; }));
    // The 2rr file stays; without both parameter files its size and axes cannot be known.
    fs::remove(fs::path(paths[1]).parent_path() / "procs");
    fs::remove(fs::path(paths[1]).parent_path() / "proc2s");
    const std::vector<const char*> p = c_paths(paths);
    std::vector<std::int32_t> ids = {1, 2, 3}, user = {1, 1, 1};
    auto t = rectangular_1d(dir_.file("tab2"));
    BucketParams& b = *t->b;
    b.dimension = 2;
    // 9 .. 1 ppm in steps of 2 gives four buckets on each axis, 16 in all.
    b.from[0] = b.from[1] = 9.0f;
    b.to[0] = b.to[1] = 1.0f;
    b.height = b.width = 2.0f;
    b.multiplier = 1.0f;
    // Unlike the 1D run, which fails as a whole, the 2D run reports the spectrum, goes on and
    // returns 0.
    ASSERT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 3, kBucketMethodRectangular, 2, nullptr, 0, 0), 0);
    EXPECT_TRUE(shown_with(paths[1]));
    const std::string rows = read_text_file(dir_.file("tab2/bucket_table"));
    // One header line and the rows of the two readable spectra.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3);
    auto back = bucket_table_new();
    back->location = t->location;
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    ASSERT_EQ(back->nSpectra, 2);
    EXPECT_EQ(back->nBuckets, 16);
    // The third input moves up to second place in the list and keeps its own id 3, so rows, paths
    // and ids must be shortened together.
    EXPECT_STREQ(back->spectrumPaths[1], paths[2].c_str());
    EXPECT_EQ(back->attributes->values[2][1], 3);
    // Last bucket of the second spectrum: three values for each bucket, so index 15 * 3 + 2. A
    // value other than zero shows that the row was read to its end.
    EXPECT_NE(back->data[static_cast<std::size_t>(15) * 3 + 2], 0.0) << rows;
}

TEST_F(BucketDriverTest, EscapeInATwoDimensionalRunKeepsRowsAndDropsTheOlderDescription) {
    bucket_set_batch_mode();
    const std::string path = bucket_test::write_2d_set(dir_.path(), "e", 64, 16, [](int r, int c) { return 500 + r + c; });
    // The same spectrum seven times, as only the number of steps matters here.
    const std::vector<const char*> p(7, path.c_str());
    std::vector<std::int32_t> ids = {1, 2, 3, 4, 5, 6, 7}, user(7, 1);
    auto t = rectangular_1d(dir_.file("tab2"));
    BucketParams& b = *t->b;
    b.from[0] = b.from[1] = 9.0f;
    b.to[0] = b.to[1] = 1.0f;
    b.height = b.width = 2.0f;
    ASSERT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 2, kBucketMethodRectangular, 2, nullptr, 0, 0), 0);
    // Both files must exist before the cancelled run; otherwise their absence afterwards would
    // prove nothing.
    ASSERT_TRUE(fs::exists(dir_.file("tab2/bucket_table.pars")));
    ASSERT_TRUE(fs::exists(dir_.file("tab2/bucket_description")));
    // ESC typed at the progress step of spectrum 4: that spectrum is still
    // bucketed, the next poll ends the run. The header and the five rows
    // are the data file; nothing describes it any more.
    type_escape_at_step(4);
    EXPECT_EQ(bucket_spectra(t.get(), p.data(), ids.data(), user.data(), 7, kBucketMethodRectangular, 2, nullptr, 0, 0), -1);
    EXPECT_TRUE(shown_with("bucket calculation canceled"));
    const std::string rows = read_text_file(dir_.file("tab2/bucket_table"));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 6);
    EXPECT_FALSE(fs::exists(dir_.file("tab2/bucket_table.pars")));
    EXPECT_FALSE(fs::exists(dir_.file("tab2/bucket_description")));
}

TEST_F(BucketDriverTest, TwoDimensionalAndLcmsFailureTexts) {
    bucket_set_batch_mode();
    const std::string good = bucket_test::write_2d_set(dir_.path(), "g", 64, 16, [](int r, int c) { return 9 + r + c; });
    const std::string cut = bucket_test::write_2d_set(dir_.path(), "c", 64, 16, [](int r, int c) { return 9 + r + c; });
    // The parameters stay readable and only 100 of the 64 * 64 * 4 = 16384 data bytes are left, so
    // the failure comes from the points.
    fs::resize_file(cut, 100);
    const char* p[] = {good.c_str(), cut.c_str()};
    std::int32_t ids[] = {1, 2}, user[] = {1, 1};
    auto t = rectangular_1d(dir_.file("t2"));
    BucketParams& b = *t->b;
    b.from[0] = b.from[1] = 9.0f;
    b.to[0] = b.to[1] = 1.0f;
    b.height = b.width = 2.0f;
    // A folder in the place of the parameter file cannot be opened for writing, so the same run
    // has to report a second failure as well.
    fs::create_directories(dir_.file("t2/bucket_table.pars"));
    EXPECT_EQ(bucket_spectra(t.get(), p, ids, user, 2, kBucketMethodRectangular, 2, nullptr, 0, 0), -1);
    EXPECT_TRUE(shown_with("bucket 2d failed\n" + cut));
    EXPECT_TRUE(shown_with("error writing parameter file\n" + dir_.file("t2/bucket_table")));
    take_problems();

    write_text_file(dir_.file("plain"), "x");
    // Again a regular file in the place of the parent folder, this time for the LC-MS table.
    auto lcms = rectangular_1d(dir_.file("plain/lcms"));
    EXPECT_EQ(bucket_lcms_table(lcms.get(), 1, 0), -1);
    EXPECT_TRUE(shown_with("could not create bucket table folder\n" + dir_.file("plain/lcms")));
}

TEST_F(BucketDriverTest, AdvancedTwoDimensionalIsRefusedBeforeAnyWrite) {
    auto t = rectangular_1d(dir_.file("adv"));
    // This spectrum does not exist, so the message about the method shows that the refusal comes
    // before the spectra are looked at.
    const char* p[] = {"/nowhere/1r"};
    std::int32_t ids[] = {1}, user[] = {1};
    EXPECT_EQ(bucket_spectra(t.get(), p, ids, user, 1, kBucketMethodAdvanced, 2, nullptr, 0, 0), -1);
    EXPECT_TRUE(shown_with("Advanced bucketing of 2D NMR data not implemented yet"));
    EXPECT_FALSE(fs::exists(dir_.file("adv")));
    // A method number that is not registered fails in the same way, with -1.
    EXPECT_EQ(bucket_spectra(t.get(), p, ids, user, 1, 9, 1, nullptr, 0, 0), -1);
}

TEST_F(BucketDriverTest, PointMethodGetsTheTableAndTheSpectraAndTheOldInfoGoes) {
    auto t = rectangular_1d(dir_.file("pts"));
    // The text describes the table being replaced, so it must not be left beside the new one.
    write_text_file(dir_.file("pts/info"), "older table\n");
    std::vector<std::string> paths;
    for (const char* name : {"pa", "pb"}) paths.push_back(write_1d_set(dir_.path(), name, std::vector<std::int32_t>(4096, 7)));
    const char* p[] = {paths[0].c_str(), paths[1].c_str()};
    std::int32_t ids[] = {4, 5}, user[] = {1, 1};
    ASSERT_EQ(bucket_spectra(t.get(), p, ids, user, 2, kBucketMethodPoints, 1, nullptr, 0, 0), 0);
    // The point table of the two spectra with their ids, in this table's folder.
    auto back = bucket_table_new();
    back->location = t->location;
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    ASSERT_EQ(back->nSpectra, 2);
    EXPECT_EQ((std::vector<std::string>{back->spectrumPaths[0], back->spectrumPaths[1]}), paths);
    ASSERT_NE(back->attributes, nullptr);
    EXPECT_EQ(back->attributes->values[2], (std::vector<std::int32_t>{4, 5}));
    // The run changes the format of the caller's table from 2 to 0x9002: 0x8000 marks point
    // bucketing and 0x1000 binary data.
    EXPECT_EQ(t->b->format, 0x9002);
    EXPECT_TRUE(fs::exists(dir_.file("pts/bucket_table")));
    EXPECT_FALSE(fs::exists(dir_.file("pts/info")));
}

TEST_F(BucketDriverTest, QualityChecksChangeTheUserIds) {
    bucket_set_batch_mode();
    // Lines at 0.0, 0.0 and 0.1 ppm over 2 .. -2 ppm; reference 0.0.
    std::vector<std::string> paths;
    // The third line lies 0.1 ppm from the reference, twice the tolerance of 0.05 set below, so
    // only that spectrum should miss the calibration.
    for (const double at : {0.0, 0.0, 0.1}) {
        std::vector<std::int32_t> pts(4096);
        for (int i = 0; i < 4096; ++i) {
            const double ppm = 2.0 - 4.0 * i / 4095.0;
            pts[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(1e7 / (1.0 + std::pow((ppm - at) / 0.002, 2)));
        }
        paths.push_back(write_1d_set(dir_.path(), "cal" + std::to_string(paths.size()), pts, 2.0, 4.0));
    }
    const std::vector<const char*> p = c_paths(paths);
    std::int32_t ids[] = {1, 2, 3}, user[] = {1, 1, 3};
    auto t = rectangular_1d(dir_.file("cal"));
    BucketParams& b = *t->b;
    // The usual 9.5 .. 0.5 ppm would lie largely outside these spectra, which cover 2 .. -2 ppm.
    b.from[0] = 1.5f;
    b.to[0] = -1.5f;
    b.calibration = 1;
    b.calib[1] = 0.0f;
    b.calibDelta[1] = 0.05f;
    b.calibrationAction = 0;
    ASSERT_EQ(bucket_spectra(t.get(), p.data(), ids, user, 3, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
    EXPECT_TRUE(shown_with("Info: spectra = 3, tested = "));
    // The check writes into the caller's array: the two calibrated spectra keep their user id 1,
    // and the third goes from 3 to 4.
    EXPECT_EQ(user[0], 1);
    EXPECT_EQ(user[1], 1);
    EXPECT_EQ(user[2], 4);

    // The baseline check: spectrum 0 below zero in 1.0 .. 0.5 ppm.
    std::vector<std::int32_t> low(4096, 100);
    for (int i = 0; i < 4096; ++i) {
        const double ppm = 2.0 - 4.0 * i / 4095.0;
        // The negative stretch is wider on both sides than the checked 1.0 .. 0.5 ppm, so rounding
        // at the borders cannot bring in a positive point.
        if (ppm <= 1.2 && ppm >= 0.3) low[static_cast<std::size_t>(i)] = -50;
    }
    const std::string below = write_1d_set(dir_.path(), "below", low, 2.0, 4.0);
    // The second spectrum is a line on a positive baseline, about 40 to 160 in the checked range,
    // and so has to keep its id.
    const char* q[] = {below.c_str(), paths[0].c_str()};
    std::int32_t user2[] = {1, 1};
    // Calibration is switched off so that a changed id can only come from the baseline check.
    b.calibration = 0;
    b.baseline = 1;
    b.baselineStart[1] = 1.0f;
    b.baselineStop[1] = 0.5f;
    ASSERT_EQ(bucket_spectra(t.get(), q, ids, user2, 2, kBucketMethodRectangular, 1, nullptr, 0, 0), 0);
    EXPECT_EQ(user2[0], 2);
    EXPECT_EQ(user2[1], 1);
    EXPECT_TRUE(shown_with("base line is below zero in 1 (of 2) cases"));
}

TEST_F(BucketDriverTest, InfoCopyAndBatchMode) {
    DataLocation a, b;
    std::snprintf(a.folder_name, sizeof a.folder_name, "%s", dir_.file("a").c_str());
    std::snprintf(b.folder_name, sizeof b.folder_name, "%s", dir_.file("b").c_str());
    write_text_file(dir_.file("a/info"), "about the table\n");
    fs::create_directories(dir_.file("b"));
    // With the same folder as source and target there is nothing to copy and the result is 0; a
    // real copy gives a positive number.
    EXPECT_EQ(bucket_copy_info(&a, &a, 0), 0);
    EXPECT_GT(bucket_copy_info(&a, &b, 0), 0);
    EXPECT_EQ(read_text_file(dir_.file("b/info")), "about the table\n");
    // SetUp has cleared batch mode, so dialogs are on at this point.
    EXPECT_EQ(bucket_dialogs_enabled(), 1);
    bucket_set_batch_mode();
    EXPECT_EQ(bucket_dialogs_enabled(), 0);
    // Batch mode: the editor does not open (an empty script would report it).
    EXPECT_GT(bucket_copy_info(&a, &b, 1), 0);
}

}  // namespace
