// The interactive compound search and molecular-weight commands on an
// LC-MS object of a started headless viewer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_lcms_mw.h"
#include "data/fb_lib.h"
#include "data/io_ms_fixture.h"
#include "forms/forms_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "viewer/Viewer_panel.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_manager.h"
#include "viewer/Viewer_objects.h"
#include "viewer/viewer_test_fixture.h"

using ms_fixture::scan_line;

namespace {

class MsSearchCommandTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        std::memcpy(old_install_, g_install_paths.install_dir, sizeof old_install_);
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/", dir_.path().c_str());
        std::filesystem::create_directories(dir_.path() + "/VuZezur");
        dir_.write("VuZezur/adducts", "ADDUCT\nname=[M+H]+\nion=H\ncharge=1\nEND\n");
    }
    void TearDown() override {
        std::memcpy(g_install_paths.install_dir, old_install_, sizeof old_install_);
        LoaderTest::TearDown();
    }
    // Runs body on the loaded run's object.
    void on_run(const std::function<void(ShellRecord*, ViewerObject*)>& body) {
        std::string text;
        for (int s = 0; s < 5; ++s) text += scan_line(1.0 + s, 1, {{181.0707, 5000.0}, {250.0, 1000.0}});
        const std::string run = dir_.write("run.ascii", text);
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            load(w, {run});
            ViewerState* s = shell_viewer_state(w);
            ASSERT_EQ(s->object_count, 1);
            ran = true;
            body(w, s->objects[0].get());
            EXPECT_EQ(s->command_state, 0);
        });
        EXPECT_TRUE(ran);
    }

private:
    char old_install_[sizeof g_install_paths.install_dir] = {};
};

}  // namespace

TEST_F(MsSearchCommandTest, CompoundSearchFormDefaultsAndCancel) {
    // A stored source above 1 opens as 0.
    settings_save("compound_search_ms", "%d %d %F %F %s %s %s %s %d %F %F %d %d %F", 3, 1, 180.0, 15.0, "CH4O",
                  "molfile.mol", "mass_search_result.txt", "x", 1, 1.0, 5.0, 1, 0, 200.0);
    on_run([&](ShellRecord* w, ViewerObject* o) {
        plat::script_push({forms_test::check([](DialogRecord* d) {
                               EXPECT_EQ(forms_test::title(d), "Search for molecule in LC-MS");
                               EXPECT_EQ(forms_test::checked_choice(d, 0), 0);
                           }),
                           plat::step_click("Cancel")});
        ms_compound_search_command(w, o);
    });
}

TEST_F(MsSearchCommandTest, ExistingResultFileIsAskedForAndTheSearchRuns) {
    const std::string result = dir_.write("result.txt", "old");
    settings_save("compound_search_ms", "%d %d %F %F %s %s %s %s %d %F %F %d %d %F", 0, 1, 180.0, 15.0, "CH4O",
                  "molfile.mol", result.c_str(), "x", 1, 1.0, 5.0, 1, 0, 200.0);
    on_run([&](ShellRecord* w, ViewerObject* o) {
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                           plat::step_answer(plat::BoxResult::Ok)});
        ms_compound_search_command(w, o);
    });
    // CH4O is not in the run: the search ends with its message.
    EXPECT_TRUE(box_with("The resultfile already exists.\nDo you want to overwrite?"));
    EXPECT_TRUE(box_with("Compound not found in MS spectrum"));
}

namespace {

std::string g_msc_list_file;
int msc_list_answer(const char*, char* name, int length, int*, int) {
    std::snprintf(name, static_cast<std::size_t>(length), "%s", g_msc_list_file.c_str());
    return 1;
}

}  // namespace

TEST_F(MsSearchCommandTest, BatchVerificationOfThreePairs) {
    // Verified (methanol's [M+H]+ in every scan), not verified (missing
    // there), the run of the third pair missing.
    dir_.write("VuZezur/adducts", "ADDUCT\nname=[M+H]+\nion=H\nionMass=1.007276\ncharge=1\nEND\n");
    const char* mol_methanol =
        "methanol\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0  0  0  0\nM  END\n";
    const std::string mol = dir_.write("meoh.mol", mol_methanol);
    std::string found, other;
    for (int s = 0; s < 4; ++s) {
        found += scan_line(1.0 + s, 1, {{33.033491, 10000.0}, {34.0368, 120.0}, {60.0, 500.0}}, "full", "30-100");
        other += scan_line(1.0 + s, 1, {{47.049, 10000.0}, {60.0, 500.0}}, "full", "30-100");
    }
    const std::string run1 = dir_.write("a.ascii", found);
    const std::string run2 = dir_.write("b.ascii", other);
    const std::string run3 = dir_.file("c.ascii");
    g_msc_list_file = dir_.write("list.txt", "FILELIST\nfirst\nMS=" + run1 + "\nMOL=" + mol + "\nsecond\nMS=" + run2 +
                                                 "\nMOL=" + mol + "\nthird\nMS=" + run3 + "\nMOL=" + mol + "\nEND\n");
    text_header_identity_override("anna", "lab1");
    on_run([&](ShellRecord* w, ViewerObject*) {
        PromptTable prompts = prompts_registered();
        const PromptTable saved = prompts;
        prompts.ask_output_file = msc_list_answer;
        prompts_register(prompts);
        plat::script_push({plat::step_answer(plat::BoxResult::Ok),  // the missing run is named
                           plat::step_click("OK"),                  // the settings form
                           plat::step_answer(plat::BoxResult::Ok),  // the third run cannot be read
                           plat::step_click("OK"),                  // the proposed output name
                           plat::step_close()});                    // the text window of the file
        ms_batch_verification(nullptr, w, nullptr);
        prompts_register(saved);
        int slot = -1;
        for (int k = 0; k < kPanelSlots; ++k)
            if (panel_slots[k].panel && panel_slots[k].kind == kPanelDovResult) slot = k;
        ASSERT_GE(slot, 0);
        const SampleRack& rack = panel_slots[slot].panel->racks[0];
        std::vector<int> colours;
        for (int i = 0; i < 3; ++i) colours.push_back(rack.positions[static_cast<std::size_t>(i)].colours[0]);
        EXPECT_EQ(colours, (std::vector<int>{22, 20, 27}));
    });
    text_header_identity_override(nullptr, nullptr);
    const std::string out = vexa_test::read_file(std::filesystem::current_path().string() + "/output_list.txt");
    EXPECT_NE(out.find("! TITLE = LC-MS batch verification\n"), std::string::npos) << out;
    EXPECT_NE(out.find("! number of spectra        = 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MS = " + run1 + " +\nMOL= " + mol + "\nMS = " + run2 + " -\nMOL= " + mol + "\nMS = " + run3 +
                       " ?\n"),
              std::string::npos)
        << out;
}
