// The "Spectra bases" cascade of the tools menu: its table, its command
// guards, and creating, registering, reporting and removing a base from a
// running viewer with scripted answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "platform/script_queue.h"
#include "platform/ctl_tree.h"
#include "toolkit/WMenu.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_tools_menu.h"
#include "viewer/Viewer_tree.h"
#include "viewer/Viewer_vuvod_browser.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/viewer_test_fixture.h"
#include "vuvod/vuvod_import.h"
#include "vuvod/vuvod_menu.h"
#include "vuvod/vuvod_reg.h"

namespace {

namespace fs = std::filesystem;
using forms_test::check;
using forms_test::push;
using forms_test::set_text;
using forms_test::title;
using form_layout::ok;

// The cascade as the user reads it: label, mnemonic and help, "-" rows for
// separators.
std::string dump(const MenuEntry* e) {
    std::string out;
    // A null label ends the table, and a null e gives an empty string. A separator row therefore
    // needs a label that is not null, or it and the rows after it would be cut off.
    for (; e && e->label; ++e) {
        if (e->kind == kMenuSeparator) {
            out += "-\n";
            continue;
        }
        // A null help leaves the last column empty, because a string must not be built from a null
        // pointer. A finished row reads "Info|f| show the contents of a spectra base".
        out += std::string(e->label) + "|" + static_cast<char>(e->mnemonic) + "|" + (e->help ? e->help : "") + "\n";
    }
    return out;
}

// Blanks count in the comparison: every labelled row except "Edit compound names" starts its help
// with a space, and both HMDB labels end in blanks. The HMDB rows have to stay last, since the
// test cuts the text there and compares the rest with the HMDB table.
constexpr char kGolden[] =
    "Create new|n| create a new (empty) spectra base which is later filled with data\n"
    "Register|I| register an existing spectra base (e.g. delivered on CD)\n"
    "Remove|R| unregister and remove a spectra base from disk\n"
    "-\n"
    "Clean|C| clean a spectra base from (internal) temporary files\n"
    "Info|f| show the contents of a spectra base\n"
    "-\n"
    "Remove spectra|m| remove individual spectra from a spectra base\n"
    "Copy spectra|y| copy spectra between different spectra bases\n"
    "Rename spectra|n| rename individual spectra in a spectra base\n"
    "Copy compound|y| copy compound (spectra, info file, molecule) between different spectra bases\n"
    "Rename compound|n| rename compound in a spectra base\n"
    "Export to MERIDAL|E| convert spectra base data back into MERIDAL format\n"
    "-\n"
    "Import coordinate file|.| import a molecular structure and assign to a compound\n"
    "Remove coordinate file|.| remove a molecular structure from spectra base\n"
    "Import info file|.| import a text file with any information and assign to a compound\n"
    "View info file|.| view user defined info files of a compound in a spectra base\n"
    "Edit compound names|n|edit alternative compound names\n"
    "View command history|S| read and display history file\n"
    "-\n"
    "Add user defined key|A| add user defined key to spectra in spectra bases\n"
    "Rename user defined key|R| rename user defined keys in database\n"
    "Remove user defined key|R| remove user defined keys from spectra in spectra bases\n"
    "Import user defined key from attribute table|t| imports user defined keys from an atribute table\n"
    "Import MS/MS library|M| imports ms library files to a selected vuvod\n"
    "-\n"
    "Import information from HMDB |I| Import several information like concentrations from HMDB into an existing "
    "VUVOD\n"
    "Import keys from HMDB   |k| Import user defined keys from HMDB info file\n";

TEST(SpectraBasesMenu, CascadeMatchesItsTableAndFollowsTheProfilingTool) {
    EXPECT_EQ(dump(vuvod_spectra_bases_menu()), kGolden);
    // The search text is longer than the start it shares with "Import info file", so it first
    // matches at the HMDB rows, and substr without a length takes everything from there to the
    // end.
    EXPECT_EQ(dump(vuvod_hmdb_menu()), std::string(kGolden).substr(std::string(kGolden).find("Import information")));
    EXPECT_EQ(vuvod_hmdb_menu()[0].handler, &hmdb_import_info);
    std::vector<std::string> labels;
    // Each row is collected, separators included, so a position in labels is also the index into
    // tools_menu() that the submenu check below relies on.
    for (const MenuEntry* e = tools_menu(); e->label; ++e) labels.emplace_back(e->label);
    const auto at = std::find(labels.begin(), labels.end(), "Spectra bases");
    ASSERT_NE(at, labels.end());
    EXPECT_EQ(*(at - 1), "Analytical Vantor");
    EXPECT_EQ(*(at + 1), "Match");  // the match commands' cascade
    EXPECT_EQ(*(at + 2), "Prepare data");
    EXPECT_EQ(tools_menu()[at - labels.begin()].submenu, vuvod_spectra_bases_menu());
}

// Calls menu handlers through the function pointers stored in the cascade, looked up by label, and
// observes the results in the ini file and the browser tree.
class SpectraBasesMenuTest : public viewer_test::LoaderTest {
protected:
    std::string ini() const { return vexa_test::read_file(dir_.file("korvel.ini")); }
    static const MenuEntry& entry(const char* label) {
        for (const MenuEntry* e = vuvod_spectra_bases_menu(); e->label; ++e)
            if (std::string(e->label) == label) return *e;
        // An unknown label is recorded as a failure, but the test goes on: a reference must be
        // returned, so the first row stands in.
        ADD_FAILURE() << label;
        return *vuvod_spectra_bases_menu();
    }
    static void run(ShellRecord* w, const char* label) { entry(label).handler(nullptr, w, nullptr); }
    static std::size_t browser_items() {
        TreeWindow* t = vuvod_browser_window();
        if (!t || !t->tree) return 0;
        std::size_t n = 0;
        // A null parent asks for the top level, so the loop counts the bases themselves and not
        // what hangs below them. A browser that is not open counts as 0.
        for (plat::TreeItem c = plat::tree_child(t->tree, nullptr); c; c = plat::tree_next(t->tree, c)) ++n;
        return n;
    }
};

TEST_F(SpectraBasesMenuTest, EveryEntryButFiveWaitsForTheRunningCommand) {
    const std::set<std::string> free = {"Create new", "Info", "Remove spectra", "Export to MERIDAL",
                                        "Edit compound names"};
    with_viewer([&](ShellRecord* w) {
        // The busy mark set here stays for the whole loop and for "Info" after it, until
        // end_command releases it.
        ASSERT_EQ(begin_command(w, kCommandBusy, 0), 1);
        for (const MenuEntry* e = vuvod_spectra_bases_menu(); e->label; ++e) {
            if (e->kind == kMenuSeparator || free.count(e->label)) continue;
            const std::size_t before = shown().size();
            // The answer is queued before the handler runs, because the box opened inside that
            // call takes it.
            push({plat::step_answer(plat::BoxResult::Ok)});
            e->handler(nullptr, w, nullptr);
            // One box more means the guard spoke and nothing else asked a question. A failed
            // ASSERT leaves only the lambda, so the loop ends there.
            ASSERT_EQ(shown().size(), before + 1) << e->label;
            // The first box on record is the yardstick for icon and text, so the busy wording
            // itself is not spelled out here.
            EXPECT_EQ(shown().back().icon, shown().front().icon) << e->label;
            EXPECT_EQ(shown().back().text, shown()[0].text) << e->label;  // the busy text each time
        }
        // "Info" is not guarded: without bases it goes on to its own question.
        push({plat::step_answer(plat::BoxResult::Ok)});
        run(w, "Info");
        EXPECT_EQ(shown().back().text, "There does not exist any spectra base");
        end_command(w);
    });
}

TEST_F(SpectraBasesMenuTest, CreateRegisterInfoAndRemoveFromTheViewer) {
    const std::string folder = dir_.file("home/bases/Lib1");
    with_viewer([&](ShellRecord* w) {
        // The steps are used in order: the title is checked, the folder goes into field 1, and the
        // dialog is confirmed.
        push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "create new VUVOD"); }), set_text(1, folder), ok()});
        // The captured output is dropped; the test judges the command by the folders and the ini
        // entry instead.
        testing::internal::CaptureStdout();
        run(w, "Create new");
        testing::internal::GetCapturedStdout();
        for (const char* sub : {"ref", "pat", "docu", "info"}) EXPECT_TRUE(fs::is_directory(folder + "/" + sub)) << sub;
        // The folder was typed without a final slash, but the registry stores it with one. The
        // labels in "Info" and the report carry that slash too.
        EXPECT_NE(ini().find("[VUVOD1]\nProgPath=" + folder + "/\n"), std::string::npos);
        open_vuvod_browser_window(nullptr, w, nullptr);
        EXPECT_EQ(browser_items(), 1u);

        // A second base: the open browser is reopened with both.
        const std::string second = dir_.file("home/bases/Lib2");
        push({set_text(1, second), ok()});
        testing::internal::CaptureStdout();
        run(w, "Create new");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(browser_items(), 2u);

        // Here the folder belongs in field 0, not 1 as in "Create new". The last answer closes the
        // message about the duplicate.
        push({set_text(0, folder), ok(), plat::step_answer(plat::BoxResult::Ok)});
        run(w, "Register");
        EXPECT_EQ(shown().back().text, folder + " is already registered");

        // Check boxes of the bases, the newest first.
        push({check([&](DialogRecord* d) { EXPECT_STREQ(d->field_table[1].label, (folder + "/").c_str()); }),
              form_layout::toggle(1), ok(), plat::step_close()});
        run(w, "Info");
        char report[kSessionPathSize] = "";
        // The report is read back from the session's file, whose full path is built into the
        // buffer here.
        session_file_path(report, sizeof report, "morvena.sbdir");
        const std::string text = vexa_test::read_file(report);
        EXPECT_NE(text.find("spectra base : " + folder + "/"), std::string::npos) << text;
        // The base was created empty, so its count of spectra has to be 0.
        EXPECT_NE(text.find("compressed 1D spectra  :   0"), std::string::npos) << text;

        // The selection still marks Lib1; "Do not remove VUVOD from disk" is preset.
        push({ok(), ok()});
        run(w, "Remove");
        // 0 means not registered and a positive number means registered. Only Lib1 may lose its
        // entry, while its folders stay on disk and the open browser drops to one item.
        EXPECT_EQ(vuvod_reg_find_vuvod(folder.c_str()), 0);
        EXPECT_GT(vuvod_reg_find_vuvod(second.c_str()), 0);
        EXPECT_TRUE(fs::is_directory(folder + "/ref"));
        EXPECT_EQ(browser_items(), 1u);
    });
}

}  // namespace
