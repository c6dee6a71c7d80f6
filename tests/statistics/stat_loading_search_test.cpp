// The search of loadings near a position and the comparison of the loadings
// with a list of compounds, through their popup commands with the forms
// answered as the stored settings fill them.
#include <fstream>
#include <sstream>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "display/graph_lib.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "statistics/StatLoadingSearch.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::StatPlotTest;

std::string loading_file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StatCompoundList, LinesGiveNamePositionAndFormula) {
    struct Case {
        const char* line;
        bool masses;
        bool kept;
        const char* name;
        double position;
        const char* formula;
    };
    const Case cases[] = {
        {"COMPOUND = \"two words\" PPM=5.23 SUMFORMULA = C6H12O6", false, true, "two words", 5.23, "C6H12O6"},
        {"COMPOUND= Alanine PPM=1.33", false, true, "Alanine", 1.33, ""},
        {"PPM=2.5 SUMFORMULA=CH4", false, true, "", 2.5, "CH4"},
        // LC-MS lists need MASS= and ignore PPM=.
        {"COMPOUND= \"x y\" PPM=1.2 MASS=150.25", true, true, "x y", 150.25, ""},
        {"COMPOUND= Alanine PPM=1.33", true, false, "", 0, ""},
        {"COMPOUND= Alanine PPM=-1.33", false, false, "", 0, ""},
        {"COMPOUND= Alanine", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        ListCompound out;
        ASSERT_EQ(stat_parse_compound_line(c.line, c.masses, &out), c.kept) << c.line;
        if (!c.kept) continue;
        EXPECT_EQ(out.name, c.name) << c.line;
        EXPECT_DOUBLE_EQ(out.position, c.position) << c.line;
        EXPECT_EQ(out.formula, c.formula) << c.line;
    }
    ListCompound out;
    ASSERT_TRUE(stat_parse_compound_line("COMPOUND= " + std::string(80, 'n') + " PPM=1", false, &out));
    EXPECT_EQ(out.name, std::string(63, 'n'));
}

class StatLoadingSearchTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // A table of 0.5 ppm buckets over 9.5 .. 0.5 ppm whose used buckets
    // are buckets 2, 3 and 5 (centres 8.75, 8.25, 7.25), and its loadings
    // plot of three points as the current object.
    PointDisplay* loadings_of_table() {
        std::unique_ptr<statObject> s = stat_object_new();
        s->bt = bucket_table_new();
        s->bt->location = table_location(make_table("tab", 4));
        EXPECT_EQ(read_bucket_table(s->bt.get()), 0);
        s->bt->nUsedBuckets = 3;
        s->bt->usedBucketIndex = {0, 2, 3, 5};
        table_ = s->bt.get();
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        ViewerObject* o = append_object(state_.get(), kKindStatPlot);
        o->sub_kind = kStatPlotLoadings;
        PointDisplay* p = createPointDisplay(3, 0);
        p->x = {0.1, 0.2, 0.3};
        p->y = {0.1, 0.2, 0.3};
        set_stat_plot_record(o, 0, PointDisplayPtr(p));
        select_object_ptr(state_.get(), o);
        return p;
    }
    std::vector<int> marked(const PointDisplay* p) const {
        std::vector<int> out;
        for (std::size_t k = 0; k < p->selection_flags.size(); ++k)
            if (p->selection_flags[k] & 8192) out.push_back(static_cast<int>(k));
        return out;
    }
    // The handler of a loadings popup entry of the current plot.
    MenuHandler popup(const std::string& label) {
        for (const MenuEntry* e = stat_loadings_popup_menu(window()); e != nullptr && (e->label || e->kind); ++e)
            if (e->label != nullptr && label == e->label) return e->handler;
        ADD_FAILURE() << label;
        return [](plat::Window, void*, void*) {};
    }
    void search(double position, double tolerance) {
        settings_save("search_ppm_loading", "%F %F", position, tolerance);
        plat::script_push({plat::step_click("OK")});
        popup("search loading on display ")(nullptr, window(), nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
    }
    BucketTable* table_ = nullptr;
};

TEST_F(StatLoadingSearchTest, SearchMarksTheUsedBucketsStrictlyWithinTheTolerance) {
    PointDisplay* p = loadings_of_table();
    // 8.5 lies exactly 0.25 from the centres 8.75 and 8.25: the open interval
    // leaves both out, a slightly larger tolerance takes both.
    boxes().clear();
    search(8.5, 0.25);
    EXPECT_EQ(boxes(), std::vector<std::string>{"No loading found near 8.500 (+/- 0.250)"});
    EXPECT_TRUE(marked(p).empty());
    search(8.5, 0.2501);
    EXPECT_EQ(marked(p), (std::vector<int>{0, 1}));
    // The bucket centred at 7.25 is the third used one; earlier marks go.
    search(7.3, 0.1);
    EXPECT_EQ(marked(p), std::vector<int>{2});
    EXPECT_EQ(p->selection_flags[2], 8192);
    EXPECT_EQ(p->selection_colours[0], 0);
    double position = 0, tolerance = 0;
    ASSERT_EQ(settings_load("search_ppm_loading", "%F %F", &position, &tolerance), 0);
    EXPECT_DOUBLE_EQ(position, 7.3);
}

TEST_F(StatLoadingSearchTest, ComparisonMarksBucketsOfTheListAndWritesTheMatches) {
    PointDisplay* p = loadings_of_table();
    const std::string list = dir_.file("list.txt");
    // 8.5 is the common bound of the first two used buckets; two compounds
    // fall into the bucket 7.5 .. 7.0; a line without position is skipped and
    // a line longer than any piece keeps its key.
    dir_.write("list.txt", "COMPOUND= \"on bound\" PPM=8.5 SUMFORMULA = C3H7NO2\r\n"
                           "COMPOUND= first PPM=7.2\n"
                           "COMPOUND= nothing\n"
                           "COMPOUND= \"" + std::string(400, 'x') + "\" PPM=7.4 SUMFORMULA = CH4\n"
                           "COMPOUND= elsewhere PPM=1.0\n");
    const std::string result = dir_.file("out/result.txt");
    settings_save("compare_mass_loading", "%s", list.c_str());
    settings_save("compare_mass_loading_result", "%s %d", result.c_str(), 1);
    plat::script_push({plat::step_click("OK"), stat_test::close_file_display()});
    popup("compare loadings with list")(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(marked(p), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(current()->displayOptions.unitAnnotationBits & 3, 3);
    ASSERT_EQ(p->labels.size(), 3u);
    EXPECT_EQ(p->labels[0], "on bound");
    EXPECT_EQ(p->labels[2], std::string(63, 'x'));
    char expected[1024];
    const auto compound = [&](const std::string& name, double ppm, const char* formula) {
        std::snprintf(expected, sizeof expected, "%-60s (%f) (%s)\n", name.c_str(), ppm, formula);
        return std::string(expected);
    };
    const std::string text = "Bucket 8.750000 (9.000000 - 8.500000)\n" + compound("on bound", 8.5, "C3H7NO2") +
                             "Bucket 8.250000 (8.500000 - 8.000000)\n" + compound("on bound", 8.5, "C3H7NO2") +
                             "Bucket 7.250000 (7.500000 - 7.000000)\n" + compound("first", 7.2, "") +
                             compound(std::string(63, 'x'), 7.4, "CH4");
    EXPECT_EQ(loading_file_text(result), text);

    // An unreadable list ends with its message and marks nothing new.
    settings_save("compare_mass_loading", "%s", dir_.file("missing.txt").c_str());
    boxes().clear();
    plat::script_push({plat::step_click("OK")});
    stat_compare_loadings_with_list(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Cannot open ppm / mass list for reading\n" + dir_.file("missing.txt")});
    EXPECT_TRUE(marked(p).empty());
}

}  // namespace
