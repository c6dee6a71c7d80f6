// The data operations of the preparation tool (regions, baseline, signs,
// symmetrisation, segments), their history records and descriptions, the
// history file of a command sequence, the batch check and the name rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "tools/Viewer_preparation.h"
#include "tools/prep_artifacts.h"
#include "tools/prep_auto.h"
#include "tools/prep_batch.h"
#include "tools/prep_history.h"
#include "tools/prep_noise.h"
#include "toolkit/settings_store.h"
#include "tools/prep_regions.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_objects.h"

namespace prep_ops_test {

using Grid = std::vector<int32_t>;

// The list is a function-local static because the sink's callback is a plain function pointer: its
// lambda can capture nothing, so it has to reach the list through this accessor. SetUp empties it,
// which keeps lines of one test out of the next.
std::vector<std::string>& infos() {
    static std::vector<std::string> lines;
    return lines;
}

// A 1D NMR data set of the points on 10 .. 0 ppm at 400 MHz.
void put_1d(ViewerObject* o, const Grid& points, const std::string& path = "") {
    // A fresh record replaces the one in slot 0, so a test may call this again on the same object.
    // The object's history is left alone and keeps its entries.
    o->data_sets[0].record = new_data_set(kKind1D);
    o->data_set_count = 1;
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
    d->header.dim_code = 1;
    d->header.DataTypeCode = kDataNmr;
    // Both axis slots get the same size, frequency and width, so the fixture does not depend on
    // which slot the 1D code reads.
    for (int a = 0; a < 2; ++a) {
        d->header.SI[a] = static_cast<int32_t>(points.size());
        d->header.SF[a] = 400.0f;
        d->header.width[a] = 10.0f;
    }
    // snprintf cuts a path that is longer than the header's buffer and still terminates it.
    std::snprintf(d->header.path, sizeof d->header.path, "%s", path.c_str());
    // Has to follow the size, frequency and width above, since the header is its sole input.
    fb_derive(&d->header);
    d->points = points;
}

// A 2D NMR data set whose whole matrix (with its backup half) is in memory.
void put_2d(ViewerObject* o, int rows, int cols, const Grid& m) {
    // The fixture's object starts as 1D, so its kind has to change together with its record.
    o->kind = kKind2D;
    o->data_sets[0].record = new_data_set(kKind2D);
    o->data_set_count = 1;
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    d->header.dim_code = 2;
    d->header.DataTypeCode = kDataNmr;
    d->header.SI[0] = rows;
    d->header.SI[1] = cols;
    for (int a = 0; a < 2; ++a) {
        d->header.SF[a] = 400.0f;
        d->header.width[a] = 10.0f;
    }
    // The tile is as large as the matrix, so the whole matrix is one submatrix of rows * cols
    // values of 4 bytes, stored row after row.
    d->header.XDIM[0] = d->header.reduced_size[0] = rows;
    d->header.XDIM[1] = d->header.reduced_size[1] = cols;
    d->header.submatrix_bytes = rows * cols * 4;
    fb_derive(&d->header);
    // Regions count from 1 and include both ends: first row, last row, first column, last column.
    d->region = Region{1, rows, 1, cols};
    d->matrix = m;
    // The data fills the first half and the added zeros are the room for the backup. A 2 x 3
    // matrix thus holds 12 values, of which values_of returns the first 6.
    d->matrix.resize(2 * m.size(), 0);
    d->source_index = -1;
}

// Reads through prep_working_data, so 1D rows and 2D matrices are checked by the same route. The
// result is a copy, which later operations on the object do not alter.
Grid values_of(ViewerObject* o) {
    PrepData d = prep_working_data(o, 0);
    return Grid(d.values.begin(), d.values.end());
}

// Gives each test a viewer state with one empty-history 1D object and a main shell registered as
// the toplevel. Tests fill the object with put_1d or put_2d, run operations on it and then compare
// values_of and the history. Boxes expected from a call need their answer scripted before that
// call.
class PrepOpsTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        infos().clear();
        // Static storage keeps the address handed to message_output_set valid until TearDown
        // replaces it with null.
        static const MessageOutput sink{nullptr, [](const char* t) { infos().push_back(t); }, nullptr};
        message_output_set(&sink);
        state_ = new_viewer_state();
        o_ = append_object(state_.get(), kKind1D);
        top_ = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
        ToplevelSet(top_ ? top_->window : nullptr);
    }
    // Undoes SetUp from the outside in: the toplevel is cleared before its shell closes, so no
    // pointer to a closed window stays registered. The base class comes last because the shell and
    // messages belong to the GUI it set up.
    void TearDown() override {
        ToplevelSet(nullptr);
        if (top_) ShellClose(top_);
        message_output_set(nullptr);
        state_.reset();
        GuiTest::TearDown();
    }
    // Returns the command names in the order of recording. Arguments are left out, so tests
    // compare them separately where they matter.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (int k = 0; k < o_->history.count; ++k) out.push_back(o_->history.entries[k].command);
        return out;
    }
    // Owns the object behind o_, so o_ must not be used after the reset in TearDown.
    std::unique_ptr<ViewerState> state_;
    ViewerObject* o_ = nullptr;
    // May be null if the shell did not open; both SetUp and TearDown check for that.
    ShellRecord* top_ = nullptr;
};

// The region counts from 1 with both ends included, and a row of 1 x 8 stands for 1D data. With
// noise threshold 4 the values -3, -1 and 2 are cleared while the last value 4 stays: a magnitude
// equal to the threshold is not noise.
TEST(PrepGrid, RegionModesOnRowsAndMatrices) {
    const Grid row = {5, -3, 7, -1, 2, 0, -8, 4};
    struct Case {
        const char* what;
        Region region;
        int mode;
        int32_t threshold;
        Grid want;
    } cases[] = {
        {"keep all", {1, 1, 1, 8}, kPrepKeep, 0, row},
        {"delete all", {1, 1, 1, 8}, kPrepDelete, 0, Grid(8, 0)},
        {"keep 2..4", {9, 9, 2, 4}, kPrepKeep, 0, {0, -3, 7, -1, 0, 0, 0, 0}},  // rows ignored in 1D
        {"delete positive 1..5", {1, 1, 1, 5}, kPrepDeletePositive, 0, {0, -3, 0, -1, 0, 0, -8, 4}},
        {"delete negative 3..8", {1, 1, 3, 8}, kPrepDeleteNegative, 0, {5, -3, 7, 0, 2, 0, 0, 4}},
        {"noise threshold 0", {1, 1, 1, 8}, kPrepDeleteNoise, 0, row},
        {"noise threshold 4", {1, 1, 1, 8}, kPrepDeleteNoise, 4, {5, 0, 7, 0, 0, 0, -8, 4}},
        {"clipped past the end", {1, 1, 7, 40}, kPrepDelete, 0, {5, -3, 7, -1, 2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The operation works in place, so each case starts from its own copy of the row.
        Grid g = row;
        prep_grid_region(g, 1, 8, c.region, c.mode, c.threshold);
        EXPECT_EQ(g, c.want) << c.what;
    }
    // 2D: rows 2..3, columns 1..2 of a 3 x 3 matrix.
    Grid m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Keeping clears whatever lies outside the rectangle in either direction: row 1 entirely, and
    // column 3 of rows 2 and 3.
    prep_grid_region(m, 3, 3, Region{2, 3, 1, 2}, kPrepKeep, 0);
    EXPECT_EQ(m, (Grid{0, 0, 0, 4, 5, 0, 7, 8, 0}));

    int32_t offset = 0;
    EXPECT_TRUE(prep_grid_mean(Grid{-2, -3}, 1, 2, Region{1, 1, 1, 2}, &offset));
    EXPECT_EQ(offset, -2);  // -2.5 truncated toward zero
    // Columns 5..9 have no overlap with a row of two points, so there is no mean to take and the
    // result is false.
    EXPECT_FALSE(prep_grid_mean(Grid{1, 2}, 1, 2, Region{1, 1, 5, 9}, &offset));
}

// COSY pairs a cell with its mirror across the diagonal: 100 and -20 both become -20, sign
// included. JRES pairs row r with row 127 - r within the same column.
TEST(PrepGrid, CosyAndJresSymmetrisation) {
    Grid sym = {1, 2, 3, 2, 5, 6, 3, 6, 9};
    const Grid before = sym;
    prep_symmetrize_cosy_grid(sym, 3);
    EXPECT_EQ(sym, before);
    Grid pair = {0, 100, -20, 0};
    prep_symmetrize_cosy_grid(pair, 2);
    EXPECT_EQ(pair, (Grid{0, -20, -20, 0}));

    // 128 rows of 2 columns: row r holds r + 1 and -(r + 1).
    const int rows = 128;
    Grid j(static_cast<std::size_t>(rows) * 2);
    // The second column carries the negated values to test the sign. Rows 0 and 127 hold -1 and
    // -128 there, and -1 remains, so the rule is not a signed minimum.
    for (int r = 0; r < rows; ++r) j[r * 2] = r + 1, j[r * 2 + 1] = -(r + 1);
    prep_symmetrize_jres_grid(j, rows, 2);
    EXPECT_EQ(j[0], 1);
    EXPECT_EQ(j[127 * 2], 1);  // row 0 against row 127
    EXPECT_EQ(j[62 * 2], 63);
    EXPECT_EQ(j[65 * 2], 63);  // row 62 against row 65
    EXPECT_EQ(j[63 * 2], 64);  // rows 63 and 64 stay
    EXPECT_EQ(j[64 * 2], 65);
    EXPECT_EQ(j[127 * 2 + 1], -1);
}

// Points here are indexes from 0, unlike the regions, which count from 1. Both functions change
// the row in place and report by their result whether they did.
TEST(PrepSegments, LineSmoothingAndBezier) {
    // |dy| < dx: flat at y[p1]; a half width of 0 leaves the corners.
    Grid y = {0, 10, 50, 60, 70, 13, 0};
    // From 10 at index 1 to 13 at index 5, dy is 3 and dx is 4, so the points between take the
    // value 10. The end point keeps its 13.
    ASSERT_TRUE(prep_line_segment_row(y, 1, 5, 0));
    EXPECT_EQ(y, (Grid{0, 10, 10, 10, 10, 13, 0}));
    // A steep line and a 3-point mean over p1..p2, each point from already
    // smoothed left neighbours.
    y = {0, 0, 0, 30, 0, 0};
    // The line puts 0, 15, 30 at indexes 1..3. Smoothing then gives (0 + 0 + 15) / 3 = 5, (5 + 15
    // + 30) / 3 = 16 and (16 + 30 + 0) / 3 = 15, with integer division. The neighbours at indexes
    // 0 and 4 are read but not changed.
    ASSERT_TRUE(prep_line_segment_row(y, 1, 3, 1));
    EXPECT_EQ(y, (Grid{0, 5, 16, 15, 0, 0}));
    // Coinciding or reversed points and points outside the row change nothing.
    const Grid still = y;
    EXPECT_FALSE(prep_line_segment_row(y, 2, 2, 2));
    EXPECT_FALSE(prep_line_segment_row(y, 3, 1, 2));
    // The row has six points, so index 6 is one past its end.
    EXPECT_FALSE(prep_line_segment_row(y, 1, 6, 2));
    EXPECT_EQ(y, still);
    // Savitzky-Golay windows near the row's ends stay inside the row.
    Grid edge(40, 1000);
    // A half width of 12 around index 0 would reach to -12, and around 39 to 51. A constant row
    // has to come back exactly, so a foreign value in a window or weights that do not add up would
    // show.
    ASSERT_TRUE(prep_line_segment_row(edge, 0, 39, 12));
    for (int32_t v : edge) EXPECT_EQ(v, 1000);

    // The Bezier curve is pulled toward the lowest end.
    Grid b = {100, 100, 100, 100, 100, 100, 100, 100, 100, 0};
    ASSERT_TRUE(prep_bezier_segment_row(b, 0, 9));
    // The limit is 110 - 10 * k, from 100 at k = 1 down to 40 at k = 7. It lies a little above the
    // straight line between the ends, so the points have to fall along with the curve without
    // being fixed exactly.
    for (int k = 1; k < 8; ++k) EXPECT_LT(b[k], 100 - 10 * k + 10) << k;
    int x = 0, yy = 0;
    // The two end points come first, then the two control points. At 0.5 the weights are 0.125,
    // 0.375, 0.375 and 0.125; for y only the first end counts, 0.125 * 100 = 12.5, cut to 12.
    bezier_point(0, 100, 10, 0, 3, 0, 3, 0, 0.5, &x, &yy);
    EXPECT_EQ(x, 3);  // 0.375 * 3 + 0.375 * 3 + 0.125 * 10 = 3.5
    EXPECT_EQ(yy, 12);
}

// Runs several operations on one object, so each expected row builds on the one before and the
// history grows in step.
TEST_F(PrepOpsTest, RegionOperationsRecordTheirEntries) {
    put_1d(o_, {5, -3, 7, -1, 2, 0, -8, 4});
    ASSERT_EQ(prep_ensure_full_data(o_), 0);
    // With 1 the current data is copied to the backup, with 0 the backup is copied back. Saving
    // has to come before the command, and prep_ensure_full_data before both, since it provides the
    // room.
    prep_backup_data(o_, 1);
    const Region r{1, 1, 2, 4};
    prep_region_operation(o_, 0, &r, kPrepDelete, 1);
    EXPECT_EQ(values_of(o_), (Grid{5, 0, 0, 0, 2, 0, -8, 4}));
    ASSERT_EQ(o_->history.count, 1);
    EXPECT_EQ(o_->history.entries[0].command, "PREP_DEL_REGION");
    // The text names columns before rows, whereas Region lists rows first: {1, 1, 2, 4} is row 1,
    // columns 2..4.
    EXPECT_EQ(o_->history.entries[0].arguments, "FW_FCOL=2 FW_LCOL=4 FW_FROW=1 FW_LROW=1");
    // The backup holds the data as before the command.
    prep_backup_data(o_, 0);
    EXPECT_EQ(values_of(o_), (Grid{5, -3, 7, -1, 2, 0, -8, 4}));

    // A baseline region one column wide does nothing and records nothing.
    const Region line{1, 1, 3, 3};
    prep_baseline_offset(o_, 0, &line);
    // Still 1, which also shows that restoring the backup changes the data and leaves the history
    // as it was.
    EXPECT_EQ(o_->history.count, 1);
    const Region two{1, 1, 1, 2};  // mean of 5 and -3: 1
    // The mean comes from the region, (5 - 3) / 2 = 1, but it is subtracted from the whole row:
    // the last point goes from 4 to 3.
    prep_baseline_offset(o_, 0, &two);
    EXPECT_EQ(values_of(o_), (Grid{4, -4, 6, -2, 1, -1, -9, 3}));
    ASSERT_EQ(prep_remove_all_sign(nullptr, o_, 0, 0, 1), 0);
    EXPECT_EQ(values_of(o_), (Grid{4, 0, 6, 0, 1, 0, 0, 3}));
    EXPECT_EQ(commands(), (std::vector<std::string>{"PREP_DEL_REGION", "PREP_BASELINE_SHIFT", "PREP_REMOVE_ALL_NEG"}));
    // The command covers the whole data set, so it has no region or other arguments to record.
    EXPECT_EQ(o_->history.entries[2].arguments, "");

}

TEST_F(PrepOpsTest, SymmetrisationChecksAndRecords) {
    put_2d(o_, 2, 3, Grid(6, 1));
    // The answer has to be queued before the call, because the box opens and waits inside it.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(prep_symmetrize_object(nullptr, o_, 1, 0), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Attention !\nspectrum must have the same number of points in w1 and w2");
    EXPECT_EQ(values_of(o_), Grid(6, 1));
    EXPECT_EQ(o_->history.count, 0);
    put_2d(o_, 2, 2, Grid{0, 100, -20, 0});
    ASSERT_EQ(prep_symmetrize_object(nullptr, o_, 1, 0), 0);
    EXPECT_EQ(values_of(o_), (Grid{0, -20, -20, 0}));
    EXPECT_EQ(commands(), (std::vector<std::string>{"PREP_SYMMETRIZE_COSY"}));
    // A 3D object has no working copy: nothing changes.
    o_->kind = kKind3D;
    // Only the kind was changed and the 2D record is still there, so the kind decides. The call
    // succeeds with nothing to do, and dim 0 tells callers that there is no working copy.
    EXPECT_EQ(prep_ensure_full_data(o_), 0);
    EXPECT_EQ(prep_working_data(o_, 0).dim, 0);
}

TEST_F(PrepOpsTest, EntryDescriptions) {
    put_1d(o_, Grid(1000, 0));
    const SpectrumHeader* h = object_data_header(o_, 0);
    const char* const window = "FW_FCOL=1 FW_LCOL=501 FW_FROW=1 FW_LROW=1";
    const std::string r = prep_region_text(h, Region{1, 1, 1, 501});
    // Arguments can hold more than the text shows. THRES_MODE picks whether the ratio or the
    // region limits appear, FUNCTION=0 leaves out the gauss factor that FUNCTION=2 prints, and an
    // unknown command gives an empty text.
    struct Case {
        const char* command;
        std::string arguments;
        std::string want;
    } cases[] = {
        {"PREP_KEEP_REGION", window, "keep region (" + r + ")"},
        {"PREP_DEL_REGION", window, "delete region (" + r + ")"},
        {"PREP_DEL_TR", window, "delete noise in region (" + r + ")"},
        {"PREP_DEL_POS", window, "delete positive in region (" + r + ")"},
        {"PREP_DEL_NEG", window, "delete negative in region (" + r + ")"},
        {"PREP_BASELINE_SHIFT", window, "baseline offset (reference region " + r + ")"},
        {"PREP_SYMMETRIZE_COSY", "", "symmetrize COSY"},
        {"PREP_SYMMETRIZE_JRES", "", "symmetrize JRES"},
        {"PREP_REMOVE_ALL_POS", "", "remove all positive"},
        {"PREP_REMOVE_ALL_NEG", "", "remove all negative"},
        {"PREP_REMOVE_T1", std::string(window) + " REMOVE_MODE=1", "Skyline mean row subtraction (reference region " + r + ")"},
        {"PREP_LINESHAPE", "CUTOFF=4711", "lineshape compression (noise level: 4711)"},
        {"PREP_LINEAR_SEGMENT", std::string("HWIDTH=2 ") + window, "linear segmentiation (region " + r + ")"},
        {"PREP_SYMMETRIZE_PEAK", "REPLACE=1 TYPE= 1 NPsymNP=2 Psym1NP=40 Psym2NP=77",
         "peak symmetrization (keep right half of peak ) of peaks (40,77)"},
        {"PREP_NONLINEAR_SEGMENT", std::string("FUNCTION=0 FGAUSS=0.6 HWB=3.0 HWIDTH=1 START=3 END=9 ") + window,
         "linear segmentation (region " + r + "), fit algorithm: , smoothed width 1 points, remove fitted lines "
                                              "(lorentzian, HLW: 3.00)"},
        {"PREP_FIT", "FUNCTION=2 FGAUSS=0.600000 HWB=3.000000 NPfitNP=1 PfitNP1NP=4 NPfitremoveNP=1 Pfitremove1NP=4",
         "remove fitted lines (fixed gauss/lorenz, HLW: 3.00, gauss factor: 0.60)"},
        {"PREP_BEZIER", window, "BEZIER segmentiation (region " + r + ")"},
        {"PREP_AUTOPREP", "THRESMODE=0 CUTOFF=5000", "auto preparation"},
        {"PREP_NOISE", "THRESHOLD=700 FACTOR=3.500000 THRES_MODE=3 RATIO=5.000000",
         "threshold definition by intensity ratio (ratio: 5.00, threshold: 700)"},
        {"PREP_NOISE", "THRESHOLD=700 FACTOR=3.500000 THRES_MODE=1 RATIO=5.000000 REGION_1=2.0 REGION_2=1.0",
         "threshold definition by region (left: 2.00, right: 1.00, threshold: 700)"},
        {"PREP_UNKNOWN", "", ""},
    };
    for (const Case& c : cases) {
        // A new history per case keeps the entry at index 0.
        CommandHistory one;
        ASSERT_EQ(append_command_history(&one, c.command, c.arguments.c_str()), 0);
        EXPECT_EQ(prep_history_entry_text(h, &one, 0), c.want) << c.command;
    }
    // 1000 points over 10 ppm make 0.01 ppm a point, counted down from 10: column 1 lies at 9.990,
    // column 501 at 4.990 and column 0 at 10.000.
    EXPECT_EQ(r, "left: 9.990 ppm right: 4.990 ppm");
    // No window items: the region text of zeros is built but not shown.
    EXPECT_EQ(prep_region_text(h, Region{}), "left: 10.000 ppm right: 10.000 ppm");
}

TEST_F(PrepOpsTest, OneDimensionalSequenceWritesAndReadsItsHistory) {
    const std::string data = dir_.file("1r");
    put_1d(o_, Grid(64, 10), data);
    ASSERT_EQ(prep_ensure_full_data(o_), 0);
    // The entry is appended directly, without a noise calculation, so its values are fixed and the
    // later texts can be compared exactly.
    ASSERT_EQ(append_command_history(&o_->history, "PREP_NOISE",
                                     "THRESHOLD=50 FACTOR=3.500000 THRES_MODE=1 RATIO=5.000000 REGION_1=2.000000 "
                                     "REGION_2=1.000000 REGION_3=120.000000 REGION_4=100.000000"),
              0);
    const Region keep{1, 1, 2, 60};
    prep_region_operation(o_, 0, &keep, kPrepKeep, 1);
    prep_region_operation(o_, 0, &keep, kPrepDeleteNegative, 1);
    ASSERT_EQ(prep_linear_segment(o_, 0, 5, 20, 2, 1), 0);
    ASSERT_EQ(prep_write_history_file(o_, 0), 0);
    std::ifstream in(data + ".hist");
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    // The count follows the last header line and includes the noise entry: noise, keep, delete
    // negative and segment make 4.
    const std::size_t body = file.find("#!\nN COMMANDS=4\n\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_NE(file.find("#! TITLE   = VEXA_PREPARATION\n#! VERSION = Sun Oct 11 08:55:05 2009\n"), std::string::npos);
    EXPECT_NE(file.find("COMMAND=\"PREP_KEEP_REGION\"\nARGUMENT LIST=\"FW_FCOL=2 FW_LCOL=60 FW_FROW=1 FW_LROW=1\"\n\n"
                        "COMMAND=\"PREP_DEL_NEG\"\nARGUMENT LIST=\"FW_FCOL=2 FW_LCOL=60 FW_FROW=1 FW_LROW=1\"\n\n"
                        "COMMAND=\"PREP_LINEAR_SEGMENT\"\nARGUMENT LIST=\"HWIDTH=2 FW_FCOL=5 FW_LCOL=20 FW_FROW=0 "
                        "FW_LROW=0\"\n\n"),
              std::string::npos);
    CommandHistory back;
    // Reading takes the path of the data, not that of the .hist file, just as writing derived the
    // name from the header's path.
    ASSERT_EQ(read_command_history(data.c_str(), &back), 0);
    ASSERT_EQ(back.count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(back.entries[k].command, o_->history.entries[k].command);
        EXPECT_EQ(back.entries[k].arguments, o_->history.entries[k].arguments);
    }
    // The batch check finds the segment and warns of its fixed coordinates.
    int flag = 0;
    std::string message;
    // Result 0 says that the history could be read, not that it suits a batch: the warning comes
    // through flag and message. A missing history gives -1.
    ASSERT_EQ(prep_history_batch_check(data.c_str(), &flag, &message), 0);
    EXPECT_EQ(flag, 1);
    // rfind with position 0 can match at the start alone, so this tests the beginning of the
    // message and leaves its remainder open.
    EXPECT_EQ(message.rfind("Attention: \"Remove artifiact\" command in history.", 0), 0u);
    EXPECT_EQ(prep_history_batch_check(dir_.file("none/1r").c_str(), &flag, &message), -1);

    // The history text lists every entry after the header lines.
    const std::string listing = dir_.file("listing.txt");
    // Lists the entries read back from the file, so the text also depends on the arguments having
    // survived the round trip.
    ASSERT_EQ(prep_write_history_text(object_data_header(o_, 0), listing.c_str(), 0, &back), 0);
    std::ifstream li(listing);
    std::string first;
    std::getline(li, first);
    EXPECT_EQ(first, "1. : threshold definition by region (left: 2.00, right: 1.00, threshold: 50)");
}

TEST_F(PrepOpsTest, InteractiveNoiseWarningEmptyHistoryAndNameFile) {
    const std::string data = dir_.file("a/1r");
    // The history file is written beside the data path, so the directory has to exist although no
    // data file is made.
    std::filesystem::create_directories(dir_.file("a"));
    put_1d(o_, Grid(8, 0), data);
    ASSERT_EQ(append_command_history(&o_->history, "PREP_NOISE", "THRESHOLD=9 FACTOR=1.0 THRES_MODE=2 RATIO=1.0"), 0);
    ASSERT_EQ(prep_write_history_file(o_, 0), 0);
    int flag = 0;
    std::string message;
    ASSERT_EQ(prep_history_batch_check(data.c_str(), &flag, &message), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(message.rfind("Attention: Noise mode is 'interactive noise level definition'", 0), 0u);

    // An empty history with verbose says so; without verbose nothing.
    CommandHistory empty;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(prep_show_command_history(object_data_header(o_, 0), &empty, 1), 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Command history is empty");
    EXPECT_EQ(prep_show_command_history(object_data_header(o_, 0), &empty, 0), 0);
    // Still one box, the one from the verbose call.
    EXPECT_EQ(shown().size(), 1u);

    // Leading blanks, the part from # on and the blank before it are dropped, and the second line
    // is not used.
    const std::string names = dir_.write("a/compound_name_file.txt", "   Alanine # from the shelf\nsecond\n");
    std::string name;
    ASSERT_EQ(prep_read_name_file(names.c_str(), &name), 0);
    EXPECT_EQ(name, "Alanine");
    EXPECT_EQ(prep_read_name_file(dir_.file("a/none.txt").c_str(), &name), -1);
}

TEST_F(PrepOpsTest, NoiseSettingsAndAutoPreparationLimits) {
    // The values are stored by position. The eighth, 150.0, is the ratio and lies out of range, so
    // loading gives 5.0 instead; the ninth is the solvent flag.
    settings_save(kPrepNoiseKey, "%d %f %f %f %f %f %d %f %d %d", 1, 2.0, 1.0, 120.0, 100.0, 3.5, 4711, 150.0, 0, 1);
    const PrepNoiseSettings s = prep_load_noise_settings();
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.level, 4711);
    EXPECT_FLOAT_EQ(s.ratio, 5.0f);  // outside 0 .. 100
    EXPECT_EQ(s.neglect_solvent, 0);

    // Exclusion items that do not fit: -1 before any data change.
    put_1d(o_, Grid(64, -5));
    ASSERT_EQ(prep_ensure_full_data(o_), 0);
    // Filling all the slots makes the argument text too long for one history entry.
    std::vector<ExclusionRegion> areas(kExclusionSlots, ExclusionRegion{{9.5f, 9.0f, 0.0f, 0.0f}});
    const float area[4] = {2.0f, 1.0f, 0.0f, 0.0f};
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(prep_auto_prepare(nullptr, o_, 0, 0, area, 3.5f, 5000, 5.0f, 1, kExclusionSlots, areas.data(), 0, 0),
              -1);
    EXPECT_EQ(values_of(o_), Grid(64, -5));
    EXPECT_EQ(o_->history.count, 0);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "can not put all arguments to history\nHistory will be incomplete");

    // The solvent areas of a data set without acquisition parameters cannot
    // be found: -1 with the reason shown, nothing recorded.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // Now no exclusion areas are counted, so the argument text fits, and the flag before the last
    // argument asks for the solvent areas instead.
    EXPECT_EQ(prep_auto_prepare(nullptr, o_, 0, 0, area, 3.5f, 5000, 5.0f, 1, 0, areas.data(), 1, 0), -1);
    EXPECT_EQ(shown().back().text, "Unknown solvent");
    EXPECT_EQ(o_->history.count, 0);
}

// Naming mode 0 of the batch: the data-set name of a data-tree path; a
// database-held data set gets the database layer's refusal.
TEST_F(PrepOpsTest, BatchDataSetNames) {
    struct Case {
        const char* path;
        int result;
        const char* name;
    };
    // The name is the directory above the experiment number, here Glucose above 10. The same tree
    // behind db: is refused.
    for (const Case& c : {Case{"/data/Glucose/10/pdata/1/1r", 0, "Glucose"},
                          Case{"db:Reference/Glucose/10/pdata/1/1r", -1, ""}}) {
        SCOPED_TRACE(c.path);
        put_1d(o_, Grid(8, 0), c.path);
        // A preset value shows that the name is written in both cases: replaced on success,
        // emptied on failure.
        std::string name = "old";
        if (c.result != 0) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(prep_batch_dataset_name(object_data_header(o_, 0), &name), c.result);
        EXPECT_EQ(name, c.name);
    }
    // One box for two passes, so the plain path was resolved without a message.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Not connected to SQL database\nLogin first");
}

// Letters, digits, underscore, hyphen and dot pass. The refused names cover the empty name,
// wildcards, plus, brackets, braces, a backtick, a control character and bytes outside ASCII.
TEST(PrepNames, StoreNameRules) {
    for (const char* ok : {"Alanine", "exp_1", "a-b.c"}) EXPECT_EQ(prep_store_name_valid(ok), 1) << ok;
    for (const char* bad : {"", "Ala*", "a+b", "a?", "[x]", "a`b", "a\tb", "caf\xc3\xa9", "{x}"})
        EXPECT_EQ(prep_store_name_valid(bad), 0) << bad;
}

}  // namespace prep_ops_test
