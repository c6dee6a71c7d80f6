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
#include "toolkit/registry.h"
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
