// View commands of mass spectra and molecules: isotopic distribution, scan
// stepping, precursor marks, the MS/MS scan at the pointer, the sum formula
// of a molecule and the common polarity of MS files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/msInterface.h"
#include "chemistry/ms_overlay.h"
#include "data/io_ms_fixture.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_manager.h"
#include "viewer/viewer_test_fixture.h"

namespace {

using ms_fixture::scan_line;

std::vector<std::string>& mvc_info_lines() {
    static std::vector<std::string> lines;
    return lines;
}

std::string mvc_read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

DataSetMS* mvc_ms(ViewerObject* o, int i = 0) { return dynamic_cast<DataSetMS*>(o->data_sets[i].record.get()); }

class MsViewerCommandsTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        mvc_info_lines().clear();
        static const MessageOutput sink{nullptr, [](const char* t) { mvc_info_lines().push_back(t); }, nullptr};
        message_output_set(&sink);
    }
    void TearDown() override {
        message_output_set(nullptr);
        LoaderTest::TearDown();
    }
    void in_viewer(const std::function<void(ShellRecord*)>& body) {
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            ran = true;
            body(w);
        });
        EXPECT_TRUE(ran);
    }
    // A run of n MS scans, one row each.
    std::string write_run(const std::string& name, int n, char polarity = '+') {
        std::string text;
        for (int s = 0; s < n; ++s)
            text += scan_line(s, 1, {{250.0, 1000.0 + s}, {400.0, 500.0}}, "full", "100-500", polarity);
        return dir_.write(name, text);
    }
};

// The isotopic-distribution form: its defaults, then "sum formula " with Br2.
std::vector<plat::ScriptStep> isotope_form_steps(const std::string& formula) {
    std::vector<plat::ScriptStep> steps;
    steps.push_back(forms_test::check([](DialogRecord* d) {
        EXPECT_EQ(forms_test::title(d), "Calculate isotopic distribution");
        EXPECT_EQ(forms_test::checked_choice(d, 1), 0);
        EXPECT_EQ(forms_test::text_of(d, 2), "test.mol");
        EXPECT_EQ(forms_test::text_of(d, 3), "Br2");
        EXPECT_EQ(forms_test::text_of(d, 4), "1");
        EXPECT_EQ(forms_test::text_of(d, 7), "isotopic.dist");
    }));
    steps.push_back(form_layout::pick(1, 1));
    for (plat::ScriptStep& s : forms_test::retype(3, formula)) steps.push_back(std::move(s));
    steps.push_back(plat::step_click("OK"));
    return steps;
}

TEST_F(MsViewerCommandsTest, IsotopicDistributionOfATypedFormula) {
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        plat::script_push(isotope_form_steps("Br2"));
        // The distribution file is shown in a text window.
        plat::script_push(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
        plat::script_push(plat::step_close());
        ms_isotopic_distribution(nullptr, w, nullptr);

        char text[kSettingsTextSize] = {};
        ASSERT_EQ(settings_load("sum_formula", "%s", text), 0);
        EXPECT_STREQ(text, "Br2");
        int charge = 0, source = 0;
        ASSERT_EQ(settings_load("isotopic_distrib_settings2", "%d %d", &charge, &source), 0);
        EXPECT_EQ(charge, 1);
        EXPECT_EQ(source, 1);
        ASSERT_GE(mvc_info_lines().size(), 2u);
        EXPECT_EQ(mvc_info_lines()[0], "calculating isotopic distribuion ...");
        EXPECT_EQ(mvc_info_lines()[1], "");

        char folder[kSessionPathSize];
        ASSERT_EQ(session_file_path(folder, sizeof folder, "isodist_spec"), 0);
        const std::string ascii = mvc_read(std::string(folder) + "/Br2.ascii");
        EXPECT_EQ(std::count(ascii.begin(), ascii.end(), '\n'), 1) << ascii;
        EXPECT_FALSE(mvc_read("isotopic.dist").empty());

        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        EXPECT_EQ(o->kind, kKindMs1D);
        ASSERT_NE(data_set_origin_text_ref(o, 0), nullptr);
        EXPECT_EQ(*data_set_origin_text_ref(o, 0), "sum formula: Br2");
        ASSERT_EQ(peak_count(o, 0), 3);
        const PeakRecord* p = peak_list(o, 0);
        EXPECT_GT(p[1].intensity, p[0].intensity);
        EXPECT_GT(p[1].intensity, p[2].intensity);
        EXPECT_EQ(s->command_state, 0);
        ASSERT_TRUE(begin_command(w, kCommandBusy, 0));
        end_command(w);
    });
}

TEST_F(MsViewerCommandsTest, IsotopicDistributionErrors) {
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // An unknown element: the code's text alone, no file.
        plat::script_push(isotope_form_steps("Xx2"));
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        ms_isotopic_distribution(nullptr, w, nullptr);
        EXPECT_TRUE(box_with(ms_error_text(28)));
        EXPECT_TRUE(mvc_read("isotopic.dist").empty());
        EXPECT_EQ(s->object_count, 0);

        // A molfile that cannot be read: the text with its name.
        plat::script_push({form_layout::pick(1, 0), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        ms_isotopic_distribution(nullptr, w, nullptr);
        EXPECT_TRUE(box_with(std::string(ms_error_text(5)) + "\ntest.mol"));

        // An SD file asks for its record first; Cancel there ends the command.
        dir_.write("x.sdf", "a\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n");
        settings_save("sim_mol_file", "%s", (dir_.path() + "/x.sdf").c_str());
        plat::script_push({plat::step_click("OK"), plat::step_click("Cancel")});
        ms_isotopic_distribution(nullptr, w, nullptr);
        EXPECT_TRUE(mvc_read("isotopic.dist").empty());
        EXPECT_EQ(s->command_state, 0);
    });
}

TEST_F(MsViewerCommandsTest, ScansWrapAroundTheRun) {
    const std::string run = write_run("run.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        const MsScanRef ref{nullptr, 4};
        std::vector<std::string> names{run};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, &ref, nullptr);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        s->current = o;
        ASSERT_EQ(mvc_ms(o)->scans.current_scan, 4);
        ms_next_scan(nullptr, w, nullptr);
        EXPECT_EQ(mvc_ms(o)->scans.current_scan, 0);
        ms_previous_scan(nullptr, w, nullptr);
        EXPECT_EQ(mvc_ms(o)->scans.current_scan, 4);
        o->kind = kKindMs1D | kKindFlag;  // not exactly an MS 1D object
        ms_next_scan(nullptr, w, nullptr);
        EXPECT_EQ(mvc_ms(o)->scans.current_scan, 4);
        o->kind = kKindMs1D;
    });
}

}  // namespace
