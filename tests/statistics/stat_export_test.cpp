// Text exports of loadings and scores plots, through their popup commands
// with the export form answered.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/graph_lib.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "statistics/StatColumns.h"
#include "statistics/StatExport.h"
#include "statistics/StatPls.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::StatPlotTest;

// Reads the whole file back as one string. A file that cannot be opened gives an empty string, so
// a failed export shows up as a text mismatch in the calling test.
std::string export_text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Formats one number with the printf conversion the export is expected to use. The format must
// hold exactly one floating-point conversion; literal text around it is allowed, as in
// "(%.5fppm)". The result is cut at 127 characters.
std::string export_fmt(const char* format, double a) {
    char b[128];
    std::snprintf(b, sizeof b, format, a);
    return b;
}

// Fixture for the export commands: plot() makes the current object a command works on, the test
// stores the options the form opens with, and run() answers the form. The written file is then
// compared as text.
class StatExportTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // A plot of PCs 1 / 2 with the given points as the current object.
    PointDisplay* plot(int sub_kind, std::vector<double> x, std::vector<double> y) {
        ViewerObject* o = append_object(state_.get(), kKindStatPlot);
        o->sub_kind = sub_kind;
        *stat_plot_pc_x(o, 0) = 1;
        *stat_plot_pc_y(o, 0) = 2;
        // The point count is taken from x here, before x is moved into the record.
        PointDisplay* p = createPointDisplay(static_cast<int>(x.size()), 0);
        p->x = std::move(x);
        p->y = std::move(y);
        // The object takes ownership of the record here. Tests keep p only as a borrowed pointer
        // to fill in labels and positions afterwards.
        set_stat_plot_record(o, 0, PointDisplayPtr(p));
        select_object_ptr(state_.get(), o);
        return p;
    }
    // Runs an export with the form confirmed as the stored settings fill it.
    int run(int (*command)(ShellRecord*)) {
        // The answers are queued before the command starts, since the command itself waits on the
        // form. The first step confirms the form, the second closes the browser that shows the
        // written file. A step left over afterwards means that one of these windows did not
        // appear.
        plat::script_push({plat::step_click("OK"), stat_test::close_file_display()});
        const int rc = command(window());
        EXPECT_EQ(plat::script_steps_left(), 0u);
        return rc;
    }
};

// Checks the two helpers directly, without a workspace or a form.
TEST(StatExportUnits, UnitTextsAndOrder) {
    // Codes 2 and 0 stand for units without a text, so nothing is appended to a value.
    const std::vector<std::pair<int, std::string>> units = {{4, "ppm"}, {64, "m/z"}, {128, "min"}, {2, ""}, {0, ""}};
    for (const auto& [code, text] : units) EXPECT_EQ(stat_export_unit_text(code), text) << code;
    const std::vector<double> v = {0.1, -0.9, 0.5, -0.2};
    // Sorting goes by falling magnitude and ignores the sign: 0.9, 0.5, 0.2, 0.1 gives the
    // zero-based indices 1, 2, 3, 0. Without sorting, the indices keep the table order.
    EXPECT_EQ(stat_export_order(v, true), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(stat_export_order(v, false), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(StatExportTest, LoadingsSortedByTheXPcWithPositionUnitAndLiteralAnnotation) {
    statObject* s = pca_workspace(10, 4, 3);
    // Code 4 is the one that gives the "ppm" after each position.
    s->bt->b->unitCode1 = 4;
    s->bt->b->dimension = 1;
    PointDisplay* p = plot(kStatPlotLoadings, {0.1, -0.9, 0.5, -0.2}, {1, 2, 3, 4});
    p->parent_x = {9.25, 8.75, 8.25, 7.75};
    // The second label holds printf conversions on purpose. It has to reach the file unchanged, so
    // the export must not use a label as a format string.
    p->labels = {"", "50%d%s", "", ""};
    const std::string out = dir_.file("new/loadings.txt");
    // The three values are the choice of columns, the sort switch and the position switch. Choice
    // 0 writes the x PC alone.
    settings_save("statistics_export_xy_mode", "%d %d %d", 0, 1, 1);
    settings_save("statistics_export_xy_file", "%s", out.c_str());
    EXPECT_EQ(run(stat_export_loadings), 1);
    // Rows follow the magnitude of x, and each position and label moves with its value: -0.9 is
    // point 2, hence 8.75 and the label "50%d%s" in the first row.
    EXPECT_EQ(export_text_of(out), "             PC1\n" + export_fmt("%16.5f", -0.9) +
                                  "  (8.75000ppm)50%d%s\n" + export_fmt("%16.5f", 0.5) + "  (8.25000ppm)\n" +
                                  export_fmt("%16.5f", -0.2) + "  (7.75000ppm)\n" + export_fmt("%16.5f", 0.1) + "  (9.25000ppm)\n");

    // Both PCs with sort set keep the table order; a 2D table writes both
    // positions, an unknown unit nothing after its value.
    s->bt->b->dimension = 2;
    s->bt->b->unitCode2 = 128;
    // Code 2 has no unit text, so the first position is expected as a bare 9.25000 while the
    // second ends in "min".
    s->bt->b->unitCode1 = 2;
    p->parent_y = {1, 2, 3, 4};
    settings_save("statistics_export_xy_mode", "%d %d %d", 2, 1, 1);
    EXPECT_EQ(run(stat_export_loadings), 1);
    std::istringstream lines(export_text_of(out));
    std::string header, first;
    std::getline(lines, header);
    std::getline(lines, first);
    EXPECT_EQ(header, "             PC1              PC2");
    // Point 1 has the smallest magnitude, 0.1, and would come last if the rows were sorted.
    // Finding it in the first row shows that the sort switch has no effect here.
    EXPECT_EQ(first, export_fmt("%16.5f", 0.1) + " " + export_fmt("%16.5f", 1.0) + " (9.25000, 1.00000min)");
}

// Runs the choices that write whole matrices, for loadings and scores, with and without the
// trailing texts. The expected file is rebuilt from the matrices in the statistics object.
TEST_F(StatExportTest, MatrixExportsCarryTheTickedPositionsAndNames) {
    // 6 spectra, 5 buckets.
    statObject* s = pca_workspace(6, 5, 3);
    s->bt->b->unitCode1 = 4;
    s->bt->b->dimension = 1;
    const std::string out = dir_.file("matrix.txt");
    // Choice 3 writes nPc columns and choice 4 writes maxPc columns. The ticked value switches the
    // text after the numbers: position and label for loadings, name for scores.
    struct Case {
        bool loadings;
        int choice, ticked;
    };
    const std::vector<Case> cases = {{true, 3, 1}, {true, 4, 1}, {true, 3, 0}, {true, 4, 0},
                                     {false, 3, 1}, {false, 4, 1}, {false, 3, 0}, {false, 4, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.loadings << " " << k.choice << " " << k.ticked);
        // Loadings have a row per bucket, scores a row per spectrum.
        const int rows = k.loadings ? 5 : 6;
        // The plotted points are all zero, so the expected numbers can only come from the loadings
        // or scores matrix and not from the plot.
        PointDisplay* p = plot(k.loadings ? kStatPlotLoadings : kStatPlotScores, std::vector<double>(rows, 0.0),
                               std::vector<double>(rows, 0.0));
        p->parent_x.assign(static_cast<std::size_t>(rows), 0.0);
        p->labels.assign(static_cast<std::size_t>(rows), "");
        for (int i = 0; i < rows; ++i) {
            p->parent_x[static_cast<std::size_t>(i)] = 9.25 - 0.5 * i;
            p->labels[static_cast<std::size_t>(i)] = "sample_" + std::to_string(i + 1);
        }
        if (k.loadings) {
            settings_save("statistics_export_xy_mode", "%d %d %d", k.choice, 0, k.ticked);
            settings_save("statistics_export_xy_file", "%s", out.c_str());
        } else {
            // The scores export keeps its options and file name together under one key, while the
            // loadings export splits them over two.
            settings_save("statistics_export_xy_mode2", "%d %d %d %d %s", k.choice, 0, 1, k.ticked, out.c_str());
        }
        EXPECT_EQ(run(k.loadings ? stat_export_loadings : stat_export_scores), 1);
        const int count = k.choice == 3 ? s->nPc : s->maxPc;
        const std::vector<double>& m = k.loadings ? s->loadings : s->scores;
        std::string expected;
        // Each column title ends in a space here, as do the numbers below it. The exports of one
        // or two PCs have no such trailing space.
        for (int c = 1; c <= count; ++c) expected += "             PC" + std::to_string(c) + " ";
        expected += "\n";
        // Rows and columns count from 1, and a column takes rows + 1 places with place 0 unused.
        // With 5 rows, row 1 of column 2 is at (2 - 1) * 6 + 1 = 7.
        for (int i = 1; i <= rows; ++i) {
            for (int c = 1; c <= count; ++c)
                expected += export_fmt("%16.5f ", m[static_cast<std::size_t>((c - 1) * (rows + 1) + i)]);
            const auto at = static_cast<std::size_t>(i - 1);
            if (k.ticked && k.loadings) expected += export_fmt("(%.5fppm)", p->parent_x[at]) + p->labels[at];
            // Names are padded to 20 characters: "sample_1" has 8, followed by 12 spaces.
            if (k.ticked && !k.loadings) expected += "\t " + p->labels[at] + "            ";
            expected += "\n";
        }
        // All cases write to the same path, so this also fails if an export appends to the
        // previous text instead of replacing it.
        EXPECT_EQ(export_text_of(out), expected);
    }
}

TEST_F(StatExportTest, ScoresSortBothByXAndWriteNames) {
    pca_workspace(6, 4, 3);
    PointDisplay* p = plot(kStatPlotScores, {0.5, -2.0, 1.0}, {7, 8, 9});
    // One name holds a conversion that must stay literal, and the last is empty. The row of the
    // empty name ends right after its numbers, without tab or padding.
    p->labels = {"a%s", "b", ""};
    const std::string out = dir_.file("scores.txt");
    settings_save("statistics_export_xy_mode2", "%d %d %d %d %s", 2, 1, 1, 1, out.c_str());
    EXPECT_EQ(run(stat_export_scores), 1);
    // Unlike the loadings export, the scores export does sort when both PCs are written. The
    // magnitudes 2.0, 1.0 and 0.5 put the points in the order 2, 3, 1, and the y values 8, 9, 7
    // move along.
    EXPECT_EQ(export_text_of(out), "             PC1              PC2\n" + export_fmt("%16.5f", -2.0) + export_fmt(" %16.5f", 8.0) +
                                  "\t b                   \n" + export_fmt("%16.5f", 1.0) + export_fmt(" %16.5f", 9.0) + "\n" +
                                  export_fmt("%16.5f", 0.5) + export_fmt(" %16.5f", 7.0) + "\t a%s                 \n");
}

TEST_F(StatExportTest, PlsScoresOfferFourChoicesAndWriteEveryComponent) {
    statObject* s = pca_workspace(6, 4, 3);
    auto* model = new PlsModel();
    // The workspace's pointer takes over the model and frees it through the given deleter.
    s->plsModel = PlsModelPtr(model, [](PlsModel* m) { delete m; });
    model->componentCount = 2;
    model->spectrumCount = 3;
    // Two columns of 3 + 1 places each, with the first place of each unused. The zeros at indices
    // 0 and 4 are therefore skipped, leaving 1, 2, 3 and 4, 5, 6.
    model->xScores = {0, 1, 2, 3, 0, 4, 5, 6};
    plot(0x400000, {1, 2, 3}, {4, 5, 6});
    const std::string out = dir_.file("pls.txt");
    // A stored choice 4 opens as the first; "all possible PCs" is the fourth.
    settings_save("statistics_export_xy_mode2", "%d %d %d %d %s", 4, 0, 1, 0, out.c_str());
    plat::script_push({plat::step_click("all possible PCs"),
                       plat::step_click("OK"), stat_test::close_file_display()});
    // Through the popup entry the viewer offers on PLS scores plots.
    const MenuEntry& entry = stat_scores_export_menu()[1];
    // Guards the fixed index 1: if the menu order changes, the test stops here instead of running
    // another command.
    ASSERT_STREQ(entry.label, "Export scores values as text ");
    entry.handler(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(export_text_of(out), "             PC1              PC2 \n" + export_fmt("%16.5f ", 1) + export_fmt("%16.5f ", 4) + "\n" +
                                  export_fmt("%16.5f ", 2) + export_fmt("%16.5f ", 5) + "\n" + export_fmt("%16.5f ", 3) +
                                  export_fmt("%16.5f ", 6) + "\n");
    int choice = -1, sort = -1, position = -1, names = -1;
    char name[300] = {};
    ASSERT_EQ(settings_load("statistics_export_xy_mode2", "%d %d %d %d %s", &choice, &sort, &position, &names, name), 0);
    // Stored choices count from 0, so the fourth button is saved as 3, replacing the 4 set above.
    EXPECT_EQ(choice, 3);
}

TEST_F(StatExportTest, CancelAndUnopenableFileWriteNothingButKeepOptions) {
    pca_workspace(6, 4, 3);
    plot(kStatPlotLoadings, {1, 2, 3, 4}, {1, 2, 3, 4});
    settings_save("statistics_export_xy_mode", "%d %d %d", 1, 0, 0);
    settings_save("statistics_export_xy_file", "%s", dir_.file("blocked").c_str());
    plat::script_push({plat::step_click("Cancel")});
    EXPECT_EQ(stat_export_loadings(window()), 0);
    // A folder in place of the file: the opener's message, the options kept.
    std::filesystem::create_directories(dir_.file("blocked"));
    // Clicking "both" moves the choice from the stored 1 to 2, so the final check can tell that
    // the new options were saved even though the file could not be opened.
    plat::script_push({plat::step_click("both"), plat::step_click("OK")});
    boxes().clear();
    EXPECT_EQ(stat_export_loadings(window()), 0);
    EXPECT_FALSE(boxes().empty());
    int choice = -1, sort = -1, position = -1;
    ASSERT_EQ(settings_load("statistics_export_xy_mode", "%d %d %d", &choice, &sort, &position), 0);
    EXPECT_EQ(choice, 2);
}

TEST_F(StatExportTest, BucketIntensitiesOfThePointNearestThePointer) {
    statObject* s = pca_workspace(6, 4, 3);
    s->confidence = 0.95;
    // The names are cut after their first 9 characters, the same cut the expected lines below use.
    for (std::string& name : names_) s->bt->shortNames.push_back(name.data() + 9);
    PointDisplay* p = plot(kStatPlotLoadings, {0.1, -0.9, 0.5, -0.2}, {1, 2, 3, 4});
    p->parent_x = {9.25, 8.75, 8.25, 7.75};
    p->inside = {1, 1, 1, 1};
    p->px = {10, 50, 90, 130};
    p->py = {20, 20, 20, 20};
    // This is the window's own pointer record, so the coordinates set through it are what the next
    // command sees.
    PopupContext* at = last_pointer_position(window());
    ASSERT_NE(at, nullptr);
    at->x = 50;  // on point 2 (the plot has no marker size, so no reach beyond it)
    at->y = 20;
    const std::string out = dir_.file("intensities.txt");
    settings_save("stat_export_bt_column", "%s", out.c_str());
    plat::script_push({plat::step_click("OK"), stat_test::close_file_display()});
    stat_export_bucket_intensities(window());
    EXPECT_EQ(plat::script_steps_left(), 0u) << (boxes().empty() ? "" : boxes().back());
    const std::string text = export_text_of(out);
    const BucketTable& t = *s->bt;
    std::string expected = "bucket 2 (8.750)\n";
    for (int i = 1; i <= 6; ++i) {
        char line[64];
        // placeholder
        std::snprintf(line, sizeof line, "%-20s %f\n", names_[static_cast<std::size_t>(i - 1)].c_str() + 9,
                      t.data[static_cast<std::size_t>(1) * 7 + i]);
        expected += line;
    }
    // Only the list of intensities is compared exactly. The statistics that follow it are checked
    // by their headings.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find("\n Statistics of bucket 2 (8.750)\n mean:"), std::string::npos) << text;
    // The level is the complement of the confidence: 1 - 0.95 gives 5.00%.
    EXPECT_NE(text.find(" level:     5.00%)\n"), std::string::npos) << text;

    // Off every point: nothing written.
    at->x = 70;
    boxes().clear();
    stat_export_bucket_intensities(window());
    EXPECT_EQ(boxes(), std::vector<std::string>{"please move closer to bucket"});

    // Spectra taken out: refused with the export's own text.
    s->bt->nUsedSpectra = 5;
    boxes().clear();
    // The pointer is still off the points, yet only the refusal is expected, so the check for
    // removed spectra comes before the search for the nearest point.
    stat_export_bucket_intensities(window());
    EXPECT_EQ(boxes(), std::vector<std::string>{"Attention: this command works only if no spectra are taken out.\n"
                                                "Please save the modified table, reload and execute PCA"});
}

}  // namespace
