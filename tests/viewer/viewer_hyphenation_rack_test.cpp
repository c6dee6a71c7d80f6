// The hyphenation rack in the headless tool window: the table of a run,
// loading the items of marked cells with origin code 8 and removing the
// unmarked ones, the fraction information, and closing the setup.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "demo_data.h"
#include "platform/script_queue.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "tools/HyphenationRack.h"
#include "tools/HyphenationRun.h"
#include "vuvod/SampleRack.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

class HyphenationRackTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        old_tools_ = tool_window_services();
        tool_window_register();
        init_panels();
        for (int32_t& o : s().hyphenation_options) o = 1;
    }
    void TearDown() override {
        // The setup goes without its questions.
        if (s().hyphenation != nullptr) set_panel_owner(free_panel, s().hyphenation->panel);
        close_panels_of_kind(-1);
        plat::run_until_idle();
        install_tool_window_services(old_tools_);
        MouseWindowTest::TearDown();
    }

    // Two copies of the 1D example and one of the 2D example; the index
    // file of a run whose fraction 1 holds them and a molecule, and whose
    // fraction 3 holds nothing.
    std::string write_run() {
        EXPECT_EQ(vexa_demo::write_examples(dir_.file("ex")), 0);
        namespace fs = std::filesystem;
        fs::create_directories(dir_.file("copy"));
        fs::copy(dir_.file("ex/nmr_1d"), dir_.file("copy/nmr_1d"), fs::copy_options::recursive);
        first_ = dir_.file("ex/") + vexa_demo::kExample1d;
        second_ = dir_.file("copy/") + vexa_demo::kExample1d;
        const std::string text = "#1.RT = \"90 s\"\n#1.NMR1D.DATA.1 = \"" + first_ + "\"\n#1.NMR1D.DATA.2 = \"" +
                                 second_ + "\"\n#1.ACTION.1 = \"collected\"\n#3.RT = \"2 min\"\n";
        return dir_.write("run.hdx", text);
    }
    int open_run(const std::string& index) {
        ::testing::internal::CaptureStdout();
        const int rc = load_hyphenation_run(rec_, index.c_str(), 1);
        (void)::testing::internal::GetCapturedStdout();
        return rc;
    }
    RackContainer* rack_panel() { return s().hyphenation ? panel_by_id(s().hyphenation->panel) : nullptr; }
    // Marks only the cells of these names (in marking order) and releases.
    void select(const std::vector<std::string>& names) {
        RackContainer* c = rack_panel();
        ASSERT_NE(c, nullptr);
        SampleRack& r = c->racks[0];
        for (RackPosition& p : r.positions) p.mark = 0;
        int order = 0;
        for (const std::string& n : names)
            for (RackPosition& p : r.positions)
                if (n == p.name) p.mark = static_cast<int16_t>(++order);
        hyphenation_rack_select(&r, nullptr);
    }
    // The names of the hyphenation data sets of the NMR objects.
    std::vector<std::string> shown_nmr() {
        std::vector<std::string> names;
        for (int k = 0; k < s().object_count; ++k) {
            ViewerObject* o = s().objects[k].get();
            if ((o->kind & ~kKindFlag) != kKind1D && (o->kind & ~kKindFlag) != kKind2D) continue;
            for (int i = 0; i < o->data_set_count; ++i)
                if (o->data_sets[i].origin == kOriginHyphenation) names.emplace_back(data_set_name(o, i));
        }
        return names;
    }

    ToolWindowServices old_tools_{};
    std::string first_, second_;
};

TEST_F(HyphenationRackTest, TableOfTheRunColumnByColumn) {
    HyphenationRun run;
    str_copy_n(run.chromatogram_file, "/r/chrom.txt", sizeof run.chromatogram_file);
    str_copy_n(run.lcms_file, "/r/lcms.cdf", sizeof run.lcms_file);
    auto f1 = std::make_unique<HyphenationFraction>();
    f1->number = 1;
    str_copy_n(f1->title, "Fraction 1", sizeof f1->title);
    f1->ms_count = 1;
    f1->ms_spectra[0] = "/r/f1.ascii";
    f1->nmr_count = 2;
    f1->nmr_spectra[0] = "/r/a/1r";
    f1->nmr_spectra[1] = "/r/b/2rr";
    f1->molecule_count = 1;
    f1->molecules[0] = "/r/m.mol";
    auto f3 = std::make_unique<HyphenationFraction>();
    f3->number = 3;
    str_copy_n(f3->title, "Fraction 3", sizeof f3->title);
    run.fractions[1] = std::move(f1);
    run.fractions[3] = std::move(f3);
    run.fraction_count = 2;

    const int id = hyphenation_build_rack(rec_, &run);
    ASSERT_GT(id, 0);
    EXPECT_EQ(run.panel, id);
    RackContainer* c = panel_by_id(id);
    ASSERT_NE(c, nullptr);
    const SampleRack& r = c->racks[0];
    // 1 + M + N + L + 1 columns of fraction count + 1 rows.
    ASSERT_EQ(r.across, 6);
    ASSERT_EQ(r.down, 3);
    EXPECT_EQ(r.across_labels, (std::vector<std::string>{"Fraction", "MS", "NMR", "NMR", "mol", "Info"}));
    EXPECT_EQ(r.down_labels, (std::vector<std::string>{"all", "1", "3"}));
    struct Cell {
        int column, row;
        const char* name;
        const char* label;
        int colour, mode;
    };
    const Cell cells[] = {
        {0, 0, "/r/chrom.txt", "UNT", 25, 0}, {1, 0, "/r/lcms.cdf", "MS", 25, 0}, {2, 0, "", "", 0, 0},
        {0, 1, "Event 1", "1", 25, 3},        {1, 1, "/r/f1.ascii", "MS", 25, 0}, {2, 1, "/r/a/1r", "NMR", 25, 0},
        {3, 1, "/r/b/2rr", "NMR", 31, 0},     {4, 1, "/r/m.mol", "mol", 32, 0},   {5, 1, "Info 1", "1", 25, 1},
        {0, 2, "Event 3", "3", 25, 3},        {1, 2, "", "", 0, 0},               {4, 2, "", "", 0, 0},
        {5, 2, "Info 3", "3", 25, 1},
    };
    for (const Cell& e : cells) {
        const RackPosition& p = r.positions[static_cast<std::size_t>(e.column * 3 + e.row)];
        EXPECT_STREQ(p.name, e.name) << e.column << "," << e.row;
        EXPECT_STREQ(p.short_label, e.label) << e.name;
        EXPECT_EQ(p.colours[0], e.colour) << e.name;
        EXPECT_EQ(p.own_mode, e.mode) << e.name;
    }
    EXPECT_EQ(r.positions[1].owned_text, "Fraction 1");
    EXPECT_EQ(r.positions[0].owned_text, "UNT spectrum");
    set_panel_owner(free_panel, id);

    // The plain table of the NMR spectra: one row per fraction, the given
    // colours in order.
    const int colours[] = {40, 41};
    const int table = hyphenation_build_table(rec_, &run, -1, 0, 1, colours);
    ASSERT_GT(table, 0);
    const SampleRack& t = panel_by_id(table)->racks[0];
    EXPECT_EQ(t.across, 2);
    EXPECT_EQ(t.down, 2);
    EXPECT_STREQ(t.positions[2].name, "/r/b/2rr");
    EXPECT_EQ(t.positions[2].colours[0], 41);
    EXPECT_EQ(t.positions[2].own_mode, 1);
    EXPECT_EQ(hyphenation_build_table(rec_, nullptr, -1, 0, 0, nullptr), -1);
}

TEST_F(HyphenationRackTest, EventLoadsTheFractionAndAnNmrCellKeepsOnlyItself) {
    ASSERT_EQ(open_run(write_run()), 0);
    RackContainer* c = rack_panel();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(panel_of_kind_open(kPanelHyphenation), 1);

    select({"Event 1"});
    EXPECT_EQ(shown_nmr(), (std::vector<std::string>{first_, second_}));
    // The labels name the fraction and the place in its list.
    std::vector<std::string> labels;
    for (int k = 0; k < s().object_count; ++k)
        for (int i = 0; i < s().objects[k]->data_set_count; ++i)
            labels.push_back(*data_set_origin_text_ref(s().objects[k].get(), i));
    EXPECT_EQ(labels, (std::vector<std::string>{"Fraction 1 (1. NMR)", "Fraction 1 (2. NMR)"}));

    // Marking one NMR cell removes the other and does not load it twice.
    select({second_});
    EXPECT_EQ(shown_nmr(), std::vector<std::string>{second_});
    select({second_});
    EXPECT_EQ(shown_nmr(), std::vector<std::string>{second_});

    // With option 8 off an Event loads no NMR spectra (and removes them).
    s().hyphenation_options[7] = 0;
    select({"Event 1"});
    EXPECT_TRUE(shown_nmr().empty());
}

TEST_F(HyphenationRackTest, InfoFileAndClosingTheSetup) {
    ASSERT_EQ(open_run(write_run()), 0);
    HyphenationRun* run = s().hyphenation;
    plat::script_push(plat::step_close());  // the text window
    select({"Info 1", "Info 3"});
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "hyphenation_info"), 0);
    EXPECT_EQ(vexa_test::read_file(path),
              "Fraction:       1\n\nTitle:          Fraction 1\nRetention time: 1.500 min\n\n"
              "Number of MS spectra:  0\nNumber of NMR spectra: 2\n\nActions:\n  1 collected\n\n\n\n"
              "Fraction:       3\n\nTitle:          Fraction 3\nRetention time: 2.000 min\n\n"
              "Number of MS spectra:  0\nNumber of NMR spectra: 0\n\nActions:\nno actions\n\n\n\n");

    // No: the rack comes back with the same run.
    select({"Event 1"});
    const int old_id = run->panel;
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    data_panel_close(rack_panel());
    plat::run_until_idle();
    ASSERT_EQ(s().hyphenation, run);
    EXPECT_NE(run->panel, old_id);
    EXPECT_NE(rack_panel(), nullptr);
    EXPECT_EQ(shown_nmr().size(), 2u);

    // Yes: the run and its data sets go; the layout is reset on Yes.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes)});
    data_panel_close(rack_panel());
    plat::run_until_idle();
    EXPECT_EQ(s().hyphenation, nullptr);
    EXPECT_TRUE(shown_nmr().empty());
    EXPECT_EQ(s().hyphenation_layout, 0);
    EXPECT_EQ(panel_of_kind_open(kPanelHyphenation), 0);
}

}  // namespace
