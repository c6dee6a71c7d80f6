// The "Vexa-Tools" menu: its table, the tool processes it starts (a stub
// "viewer" that writes its arguments), and the " paste " command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/registry.h"
#include "toolkit/l_proc_lib.h"
#include "patterns/hsqc_verify.h"
#include "peaks/Viewer_measure_carbon.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_menu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_tools_menu.h"
#include "chemistry/ms_lcms_mw.h"
#include "vuvod/perch_prediction.h"
#include "viewer/viewer_test_fixture.h"

namespace {

namespace fs = std::filesystem;

// Checks the tools menu in two ways. The table test flattens the menu entries into plain rows and
// compares them with the expected ones, while the process tests call the entries' handlers and
// watch a folder in which the stub leaves one "argv." file per start and one "ended." file per
// finish. The stub processes wait for a "release" file, so a test can look at the viewer while
// they are still running. Tear-down writes that file too and waits for the processes a test has
// announced in ended_.
struct ToolRow {
    std::string label;
    int key;
    std::string help;
    std::string option;
};

// The order counts, since rows are compared index by index, and the size of this list is also the
// index of the first cascade entry behind the tool entries.
const std::vector<ToolRow> kVerificationRows = {
    {"Combichem (Zanthe)", 'C', " start a new viewer with the Zanthe tool-kit for structure verification", "-ZANTHE"},
    {"Parallel Synthesis", 'P', " start a new viewer with the Parallel Synthesis tool-kit for structure verification",
     "-DOV"},
};
const std::vector<ToolRow> kTopRows = {
    {"Drug Discovery", 'D', " start a new viewer with the Protein-Ligand tool-kit", "-QUESSA"},
    {"Buckets, Statistics", 'B', " start a new viewer with the statistics tool-kit", "-STATISTICS"},
    {"Multi Integrate", 'I', " start a new viewer with a general multiple integration tool-kit", "-MULTI_INTEGRATE"},
    {"Algebra", 'l', " start a new viewer with the algebra tool-kit", "-ALGEBRA"},
    {"Analytical Vantor", 'A', " start a new viewer with the Metabolic Vantor", "-MV"},
    {"Prepare data", 'P', " start a new viewer with the data preparation tool-kit", "-PREPARATION"},
};

// Walks a table up to the entry without a label; a null table gives no rows.
std::vector<ToolRow> rows_of(const MenuEntry* e) {
    std::vector<ToolRow> out;
    for (; e && e->label; ++e) {
        // Cascades and entries with other handlers are left out. Only for start_tool_cmd is the
        // argument known to point to a ToolMenuItem, so this test has to come before the cast
        // below.
        if (e->submenu || e->handler != &start_tool_cmd) continue;
        const auto* item = reinterpret_cast<const ToolMenuItem*>(e->argument);
        out.push_back({e->label, e->mnemonic, e->help ? e->help : "", item ? item->option : ""});
        EXPECT_EQ(e->handler, &start_tool_cmd) << e->label;
    }
    return out;
}

bool same_rows(const std::vector<ToolRow>& a, const std::vector<ToolRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].key != b[i].key || a[i].help != b[i].help || a[i].option != b[i].option)
            return false;
    return true;
}

TEST(ToolsMenu, TableHoldsTheToolsWithTheVerificationCascade) {
    const MenuEntry* menu = tools_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_table_of_owner(0x20000), menu);
    ASSERT_STREQ(menu[0].label, "Verification");
    ASSERT_NE(menu[0].submenu, nullptr);
    EXPECT_TRUE(same_rows(rows_of(menu[0].submenu), kVerificationRows));
    // With two verification rows this is index 2; the other three special entries follow at 3, 4
    // and 5.
    const MenuEntry& batch = menu[0].submenu[kVerificationRows.size()];
    ASSERT_STREQ(batch.label, "LC-MS batch mode");
    EXPECT_EQ(batch.handler, &ms_batch_verification);
    EXPECT_STREQ(batch.help, " a set of LC-MS spectra will be compared to a set of molecules");
    const MenuEntry& prediction = menu[0].submenu[kVerificationRows.size() + 1];
    ASSERT_STREQ(prediction.label, "1D Prediction");
    EXPECT_EQ(prediction.handler, &prediction_1d_cb);
    const MenuEntry& hsqc = menu[0].submenu[kVerificationRows.size() + 2];
    ASSERT_STREQ(hsqc.label, "2D HSQC prediction");
    EXPECT_EQ(hsqc.handler, &hsqc_prediction_cb);
    EXPECT_STREQ(hsqc.help, "Verify structure using 2D 1H 13C HSQC spectrum");
    const MenuEntry& carbon = menu[0].submenu[kVerificationRows.size() + 3];
    ASSERT_STREQ(carbon.label, "13C count");
    EXPECT_EQ(carbon.handler, &carbon_count_cb);
    EXPECT_STREQ(carbon.help, "determines number of carbons using HSQC and HMBC spectra");
    // Index 6 must be the end mark, so an extra entry with a handler that rows_of skips would
    // still be noticed here.
    EXPECT_EQ(menu[0].submenu[kVerificationRows.size() + 4].label, nullptr);
    // Starts behind the cascade at index 0, which has been checked above.
    EXPECT_TRUE(same_rows(rows_of(menu + 1), kTopRows));
}

// Starts tool processes of the stub "viewer" in a folder of their own.
class ToolProcessTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        // Without the stub the start would fall back to this executable.
        ASSERT_TRUE(fs::exists(std::string(VEXA_TOOL_STUB_DIR) + "/viewer"));
        // The install folder is process-wide, so its text is kept for the tear-down before the
        // stub folder replaces it.
        str_copy_n(saved_install_, g_install_paths.install_dir, sizeof saved_install_);
        str_copy_n(g_install_paths.install_dir, VEXA_TOOL_STUB_DIR "/", sizeof g_install_paths.install_dir);
        // The variable tells the stub where to leave its files; it has to be set before a tool
        // starts, as a child process gets its environment at the start.
        out_ = std::make_unique<vexa_test::ScopedEnv>("VEXA_TOOL_STUB_OUT", stub_dir_.path().c_str());
    }
    // The order matters: the release lets waiting stubs finish, the wait keeps the folder and
    // settings in place until they have, and only then are the install folder and the environment
    // restored.
    void TearDown() override {
        release();
        wait_for(ended_, "ended.");
        str_copy_n(g_install_paths.install_dir, saved_install_, sizeof g_install_paths.install_dir);
        out_.reset();
        LoaderTest::TearDown();
    }
    // Calls the handler with the entry's own argument but without a widget or shell, so it suits
    // only handlers that do without both.
    static void run(const MenuEntry& e) { e.handler(nullptr, nullptr, reinterpret_cast<void*>(e.argument)); }
    static const MenuEntry& top(const char* label) {
        for (const MenuEntry* e = tools_menu(); e->label; ++e)
            if (std::string(e->label) == label) return *e;
        // A reference has to be returned even after the failure, so the first entry stands in for
        // the missing one.
        ADD_FAILURE() << label;
        return *tools_menu();
    }
    // Files of the stub folder whose names start with prefix, waited for
    // until there are n of them (at most 20 s).
    std::vector<fs::path> wait_for(int n, const char* prefix) const {
        std::vector<fs::path> found;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The folder is scanned at least once, so n = 0 gives the present state without waiting.
        // On a timeout the files found so far are returned, and callers have to check the number
        // themselves.
        do {
            found.clear();
            // Files ending in ".part" do not count, even when the prefix fits.
            for (const auto& f : fs::directory_iterator(stub_dir_.path()))
                if (f.path().filename().string().rfind(prefix, 0) == 0 && f.path().extension() != ".part")
                    found.push_back(f.path());
            if (static_cast<int>(found.size()) >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return found;
    }
    static std::vector<std::string> lines_of(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    int count_of(const char* prefix) const { return static_cast<int>(wait_for(0, prefix).size()); }
    void release() const { std::ofstream(stub_dir_.file("release")).put('\n'); }

    vexa_test::TempDir stub_dir_;
    // Stays 0 in a test that starts nothing, and the tear-down then goes on after a single scan.
    int ended_ = 0;  // processes the tear-down waits for

private:
    char saved_install_[sizeof g_install_paths.install_dir] = {};
    std::unique_ptr<vexa_test::ScopedEnv> out_;
};

TEST_F(ToolProcessTest, EachEntryStartsTheViewerWithItsOptionAndReturnsAtOnce) {
    // A multiset, because the files turn up in no fixed order and an option started twice must
    // also be found twice.
    std::multiset<std::string> expected;
    std::vector<const MenuEntry*> entries;
    // The entries that start another tool (the LC-MS batch runs in this viewer).
    for (const MenuEntry* e = tools_menu()[0].submenu; e->label; ++e)
        if (e->handler == &start_tool_cmd) entries.push_back(e);
    for (const MenuEntry* e = tools_menu() + 1; e->label; ++e)
        if (e->handler == &start_tool_cmd) entries.push_back(e);
    for (const MenuEntry* e : entries) {
        run(*e);
        expected.insert(reinterpret_cast<const ToolMenuItem*>(e->argument)->option);
    }
    // Set before the first assertion that can leave the test, so the tear-down waits for these
    // processes in that case too.
    ended_ = static_cast<int>(entries.size());
    const std::vector<fs::path> started = wait_for(ended_, "argv.");
    ASSERT_EQ(started.size(), entries.size());
    // Every handler returned while its process still waits for the release.
    EXPECT_EQ(count_of("ended."), 0);
    std::multiset<std::string> options;
    for (const fs::path& p : started) {
        const std::vector<std::string> argv = lines_of(p);
        // One line per argument: the program path and the option, nothing else.
        ASSERT_EQ(argv.size(), 2u) << p;
        // Normalised because the install folder ends in a slash, and a joined path such as
        // "dir//viewer" should equal "dir/viewer".
        EXPECT_EQ(fs::path(argv[0]).lexically_normal(), fs::path(VEXA_TOOL_STUB_DIR "/viewer").lexically_normal());
        options.insert(argv[1]);
    }
    EXPECT_EQ(options, expected);
    release();
    EXPECT_EQ(static_cast<int>(wait_for(ended_, "ended.").size()), ended_);
}

// The test never releases the stubs itself; both keep running until the tear-down, which is what
// lets the request below run beside them.
TEST_F(ToolProcessTest, AlgebraTwiceRunsTwoProcessesWhileTheViewerGoesOn) {
    bool handled = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        const int mask = s->command_state;
        run(top("Algebra"));
        run(top("Algebra"));
        ended_ = 2;
        EXPECT_EQ(s->command_state, mask);
        // The main loop serves a request while both tools still run.
        service_request_post(w->window, [&](ShellRecord*) {
            // The left side is evaluated first, so the ended files are counted only after both
            // tools have started.
            handled = wait_for(2, "argv.").size() == 2 && count_of("ended.") == 0;
        });
        // Serves the posted request here, inside the body, before the fixture posts its Close
        // message.
        EventsProcessPending();
    });
    EXPECT_TRUE(handled);
    const std::vector<fs::path> started = wait_for(2, "argv.");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[0].filename(), started[1].filename());  // two process ids
    for (const fs::path& p : started) EXPECT_EQ(lines_of(p).back(), "-ALGEBRA");
}

TEST_F(ToolProcessTest, PasteShowsSoonAndStartsNothing) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        const int objects = s->object_count;
        // Queued before the command, so the answer is ready when the message box opens.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        paste_file_name_cmd(nullptr, w, nullptr);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, "soon");
        EXPECT_EQ(s->object_count, objects);
        EXPECT_EQ(s->command_state, 0);
    });
    // The stub folder belongs to the fixture object and is new for this test, so any "argv." file
    // would come from the paste command.
    EXPECT_EQ(count_of("argv."), 0);
}

}  // namespace
