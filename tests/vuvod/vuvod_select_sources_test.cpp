// The spectra-base and compound sources of the general data selection,
// driven with scripted answers: the forms, the selection lists, ESC during a
// scan, the compound list and the data sets of one compound.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "forms/sbase_fixture.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/w_gr_events.h"
#include "vuvod/vuvod_select.h"

namespace {

namespace fs = std::filesystem;
using namespace forms_test;
using form_layout::cancel;
using form_layout::ok;

// Runs the selection of files and compounds from a spectra base through its forms and lists, with
// the user's answers queued beforehand. The fixture writes a contents file of five spectra under a
// temporary base; the calls under test filter and sort its lines, show them and return the chosen
// paths as pointers into a caller's buffer. Tests either register the base and enter through
// general_data_select, or fill a VuvodSelection themselves and call the inner steps. Counts passed
// by address carry the maximum in and the number found out, so they are set again before reuse.
plat::ScriptStep box_ok() { return plat::step_answer(plat::BoxResult::Ok); }

// Holds the base folder and the output areas shared by the tests. The pointers in list_ refer to
// text in buffer_, so a result must be read before the next call overwrites it.
class SourcesTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        vuvod_register_services();
        root_ = dir_.file("base");
        fs::create_directories(dir_.file("home/MO_SESSION"));
        contents({"./ref/Alanine/1H/1r.cpr", "./ref/Beta-Alanine/1H/1r.cpr",
                  "./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O", "./ref/Glucose/13C/1r.cpr",
                  "./ref/Glucose/HSQC/Arr.cpr"});
        for (char*& p : list_) p = nullptr;
    }
    void TearDown() override {
        FormsTest::TearDown();
    }
    // Replaces the whole contents file, one entry per line. A test that calls it again starts from
    // the new lines alone.
    void contents(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        fs::create_directories(root_);
        dir_.write("base/vuvod.contents", text);
    }
    // Walks up to the null entry, so it relies on the selection having ended the list.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (int i = 0; list_[i]; ++i) out.emplace_back(list_[i]);
        return out;
    }
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
    // Loads the stored selection first and then sets the current base, since loading afterwards
    // could replace it. The base slots are left as loaded; a test that needs a slot fills and
    // marks it itself.
    std::unique_ptr<VuvodSelection> current_base() const {
        auto s = std::make_unique<VuvodSelection>();
        vuvod_selection_load(s.get());
        std::snprintf(s->currentVuvod, kVuvodNameSize, "%s", root_.c_str());
        return s;
    }

    std::string root_;
    char* list_[8] = {};
    char buffer_[8 * 192] = {};
};

TEST_F(SourcesTest, SpectraBaseSourceShowsTheFormAndTheListWithKeys) {
    register_sbases(dir_, {root_ + "/"});
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Select from spectra bases"); }), ok(),
          check_list([this](const plat::ScriptContext& c) {
              // The first number is the maximum passed in, the second the number of matching
              // files. They happen to be equal here.
              EXPECT_EQ(c.title, "Select up to 5 files from list (5 files)");
              const std::vector<std::string> lines = list_lines(c);
              ASSERT_EQ(lines.size(), 5u);
              EXPECT_EQ(lines[3], root_ + "/ref/Glucose/1H/1r.cpr;KEY_solvent=D2O");
          }),
          plat::step_click_line(3), ctrl_click(0), ok()});
    EXPECT_EQ(general_data_select(list_, buffer_, 5, 64, 3, kDataFromVuvod, nullptr, nullptr), 2);
    // In list order, without their keys.
    EXPECT_EQ(paths(), (std::vector<std::string>{root_ + "/ref/Alanine/1H/1r.cpr", root_ + "/ref/Glucose/1H/1r.cpr"}));

    // A cancelled form: nothing.
    push({cancel()});
    EXPECT_EQ(general_data_select(list_, buffer_, 5, 64, 3, kDataFromVuvod, nullptr, nullptr), -1);
    // The earlier call left two paths here, so the null shows that a cancelled form empties the
    // list.
    EXPECT_EQ(list_[0], nullptr);
    // ONE file, and 2D only.
    push({ok(), check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "Select ONE file from list (1 files)");
          }),
          plat::step_click_line(0), ok()});
    // A maximum of 1 changes the title to the ONE form, and dims 2 leaves Arr.cpr as the sole
    // candidate.
    EXPECT_EQ(general_data_select(list_, buffer_, 1, 64, 2, kDataFromVuvod, nullptr, nullptr), 1);
    EXPECT_EQ(paths(), std::vector<std::string>{root_ + "/ref/Glucose/HSQC/Arr.cpr"});
}

TEST_F(SourcesTest, NoBaseSelectedGivesNothing) {
    auto s = current_base();
    s->vuvodCount = 1;
    std::snprintf(s->slots[0].path, kVuvodNameSize, "%s", root_.c_str());
    int count = 5;
    // The slot has a path but is not marked, so no base is scanned. That is an empty result, 0,
    // and not the -1 of a failure, and count is set to 0.
    EXPECT_EQ(vuvod_data_select(s.get(), list_, buffer_, &count, 64, 3, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(count, 0);
    s->selected[0] = 1;
    count = 5;
    push({plat::step_click_line(2), ok()});
    EXPECT_EQ(vuvod_data_select(s.get(), list_, buffer_, &count, 64, 3, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(paths(), std::vector<std::string>{root_ + "/ref/Glucose/13C/1r.cpr"});
}

TEST_F(SourcesTest, EscapeEndsTheScanAndLongLinesAreReported) {
    auto s = current_base();
    std::vector<char*> list(64, nullptr);
    std::vector<char> area(64 * 400);
    std::span<char> cursor(area);
    int count = 0;
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back("./ref/C" + std::to_string(i) + "/1H/1r.cpr");
    contents(many);
    // ESC typed when the progress reaches line 10, left queued for the
    // scan's own poll.
    PendingEventsHookSet([] {});
    // The text is compared as well as the line number, so that a different progress display
    // reaching 10 does not send the key. With 30 lines the scan is still running at that point.
    show_progress_observer_set([](const char* text, int i, int) {
        if (i == 10 && std::strcmp(text, "searching ...") == 0) gr_post_key(ToplevelGet(), "\x1b");
    });
    push({box_ok()});
    EXPECT_EQ(vuvod_select_from_contents(s.get(), root_.c_str(), list.data(), &cursor, &count, 64, 3, 0), -1);
    // The observer and the hook outlive the call, so both are removed before the next scan.
    show_progress_observer_set(nullptr);
    PendingEventsHookSet(nullptr);
    // Lines read before the ESC matched the filter, but a cancelled scan counts none of them.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(last_box(), "vuvod file selection cancelled");

    contents({"./ref/" + std::string(200, 'a') + "/1H/1r.cpr", "./ref/B/1H/1r.cpr"});
    push({box_ok()});
    // The scan takes the span by address and can move it forward, so it is set back to the whole
    // area before it is used again.
    cursor = area;
    // An overlong line is skipped and reported; the scan still succeeds with the remaining entry.
    EXPECT_EQ(vuvod_select_from_contents(s.get(), root_.c_str(), list.data(), &cursor, &count, 64, 3, 0), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(last_box(), "Warning !\n1 files ignored (file names too long)");
}

TEST_F(SourcesTest, CompoundListIsMadeOnDemandSortedAndFiltered) {
    auto s = current_base();
    char* names[8] = {};
    std::vector<char> storage(8 * 192);
    int extra[8] = {};
    int count = 8;
    ASSERT_FALSE(fs::exists(root_ + "/vuvod.compounds"));
    // The list file does not exist yet and is made from the contents file. The five lines name
    // three different compounds, as the three Glucose lines count once.
    EXPECT_EQ(vuvod_compound_select(s.get(), 0, names, storage, extra, &count, 1, 0), 3);
    EXPECT_TRUE(fs::exists(root_ + "/vuvod.compounds"));
    EXPECT_STREQ(names[0], "Alanine");
    EXPECT_STREQ(names[1], "Beta-Alanine");
    EXPECT_STREQ(names[2], "Glucose");
    EXPECT_EQ(names[3], nullptr);

    // A pattern, and failures: none found, no list, SQL bases.
    std::snprintf(s->compoundFilter, kVuvodNameSize, "*alanine");
    count = 8;
    // The pattern ignores case and the star may stand for nothing, so it finds both Alanine and
    // Beta-Alanine. The extra array may be null.
    EXPECT_EQ(vuvod_compound_select(s.get(), 0, names, storage, nullptr, &count, 1, 0), 2);
    std::snprintf(s->compoundFilter, kVuvodNameSize, "zzz");
    count = 8;
    push({box_ok()});
    EXPECT_EQ(vuvod_compound_select(s.get(), 0, names, storage, nullptr, &count, 1, 0), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(last_box(), "no compounds found");
    // An existing folder without a contents file has nothing to build the compound list from,
    // which gives a different message from a pattern that finds nothing.
    std::snprintf(s->currentVuvod, kVuvodNameSize, "%s", dir_.file("empty").c_str());
    fs::create_directories(dir_.file("empty"));
    count = 8;
    push({box_ok()});
    EXPECT_EQ(vuvod_compound_select(s.get(), 0, names, storage, nullptr, &count, 1, 0), -1);
    EXPECT_EQ(last_box(), "Cannot create list of compounds");
}

TEST_F(SourcesTest, DataSetsAndFoldersOfOneCompound) {
    auto s = current_base();
    std::snprintf(s->compoundFilter, kVuvodNameSize, "Glucose");
    int count = 4;
    push({check_list([](const plat::ScriptContext& c) {
              // The caller allows four, but the title offers no more than the three data sets
              // there are.
              EXPECT_EQ(c.title, "Select up to 3 datasets");
              EXPECT_EQ(list_lines(c).size(), 3u);
          }),
          plat::step_click_line(0), ctrl_click(1), ok()});
    EXPECT_EQ(vuvod_compound_data_select(s.get(), 0, list_, buffer_, &count, 64, 3, 1), 2);
    // With the last argument 1 the results are the experiment folders, without the file name.
    EXPECT_EQ(paths(), (std::vector<std::string>{root_ + "/ref/Glucose/13C", root_ + "/ref/Glucose/1H"}));

    // Alanine is not Beta-Alanine; a cancelled list chooses nothing.
    std::snprintf(s->compoundFilter, kVuvodNameSize, "Alanine");
    count = 1;
    push({check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "Select ONE dataset");
              EXPECT_EQ(list_lines(c).size(), 1u);
          }),
          cancel()});
    // Cancelling this list returns 0, unlike general_data_select, which returns -1 for a cancelled
    // form.
    EXPECT_EQ(vuvod_compound_data_select(s.get(), 0, list_, buffer_, &count, 64, 3, 0), 0);
    EXPECT_EQ(list_[0], nullptr);

    // Without the NMR contents file (the compound list still there).
    fs::remove(root_ + "/vuvod.contents");
    count = 4;
    push({box_ok()});
    EXPECT_EQ(vuvod_compound_data_select(s.get(), 0, list_, buffer_, &count, 64, 3, 0), -1);
    EXPECT_EQ(last_box(), "Error ! cannot open contents file for " + root_ + ":\n " + root_ + "/vuvod.contents");
}

TEST_F(SourcesTest, CompoundSourceThroughTheForms) {
    register_sbases(dir_, {root_ + "/"});
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Select compounds from spectra base"); }), ok(),
          check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "Select ONE compound");
              EXPECT_EQ(list_lines(c).size(), 3u);
          }),
          plat::step_click_line(2), ok(), plat::step_click_line(1), ok()});
    EXPECT_EQ(general_data_select(list_, buffer_, 5, 0x800c0, 3, kDataFromCompound, nullptr, nullptr), 1);
    EXPECT_EQ(paths(), std::vector<std::string>{root_ + "/ref/Glucose/1H/1r.cpr"});
    push({cancel()});
    EXPECT_EQ(general_data_select(list_, buffer_, 5, 0x800c0, 3, kDataFromCompound, nullptr, nullptr), -1);
}

}  // namespace
