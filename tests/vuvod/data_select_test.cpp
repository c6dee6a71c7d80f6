// The general data selection: the source form and the remembered source,
// the data-tree, file-list, flow-protocol and project sources, the failures,
// the multi-item list and the passes of a bucket-table selection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/settings_store.h"
#include "data/vuvod_records.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"

namespace {

using namespace forms_test;
using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;

// An array and not a literal, because the list entries are writable char pointers. Being non-null,
// it shows whether a call really ended the list itself.
char g_stale[] = "stale";

// Returns the index of the first open or save field, or -1 if the dialog has none. The same index
// addresses the matching entry in controls.
int file_field(const DialogRecord* d) {
    for (std::size_t i = 0; i < d->field_table.size(); ++i)
        if (d->field_table[i].type == kDialogFileSave || d->field_table[i].type == kDialogFileOpen)
            return static_cast<int>(i);
    return -1;
}

// Answers the file question with path.
plat::ScriptStep answer_file(const std::string& path) {
    // The path is captured by value because the step runs later, when the dialog is open and the
    // caller's string may be gone.
    return check([path](DialogRecord* d) {
        // Leaves the step when there is no file field; otherwise -1 would be turned into a huge
        // index on the next line.
        ASSERT_GE(file_field(d), 0);
        ButtonTextSet(d->controls[static_cast<std::size_t>(file_field(d))], path.c_str());
    });
}

// Compares all choices of field 0 in their order, so an extra or missing source fails as well, and
// then the choice that is preselected.
plat::ScriptStep expect_choices(std::vector<std::string> wanted, int checked) {
    return check([wanted, checked](DialogRecord* d) {
        EXPECT_EQ(form_layout::recs(d)[0].choices, wanted);
        EXPECT_EQ(checked_choice(d, 0), checked);
    });
}

// Gives each test a list and a text buffer of its own, with the list filled with stale entries
// beforehand. A test queues its dialog answers, calls select and reads the outcome through paths
// and last_box.
class DataSelectTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        for (char*& p : list_) p = g_stale;  // a failed call must leave no stale entry
    }
    void TearDown() override {
        // The answer function is installed outside the fixture object and would otherwise stay in
        // force for the tests that follow.
        vuvod_spectra_source_set_answer(nullptr);
        FormsTest::TearDown();
    }
    int select(int source, int kind = kDataTypeNmr, int dims = 1, int maximum = 5) {
        return general_data_select(list_, buffer_, maximum, kind, dims, source, nullptr, nullptr);
    }
    // Walks to the null entry, so it may only be called after a selection has ended the list; the
    // stale entries offer no stop.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (int i = 0; list_[i]; ++i) out.emplace_back(list_[i]);
        return out;
    }
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }

    char* list_[8] = {};
    // Room for eight paths of 192 characters. The largest maximum used here is 6, which leaves
    // space in the list for the closing null.
    char buffer_[8 * 192] = {};
};

TEST_F(DataSelectTest, SourceFormOffersTheMaskAndRemembersTheDispatchedCode) {
    // 0x809 is 0x800 + 0x8 + 0x1, yet the form shows two entries: 0x1 and 0x8 are the sources and
    // 0x800 adds no choice of its own.
    push({expect_choices({"MERIDAL data tree ", "Flow NMR (TEVO NMR protocol file)"}, 0), pick(0, 1), ok(),
          cancel()});  // the protocol question
    EXPECT_EQ(select(0x809), -2);
    EXPECT_EQ(list_[0], nullptr);
    // The code is remembered although the protocol question was cancelled afterwards. The next
    // form therefore opens with the second choice marked.
    EXPECT_EQ(settings_load_int("data_source_select", 0), 8);
    push({expect_choices({"MERIDAL data tree ", "Flow NMR (TEVO NMR protocol file)"}, 1), cancel()});
    // Cancelling the source form itself gives -1, whereas cancelling the file question behind it
    // gave -2 above.
    EXPECT_EQ(select(0x809), -1);
    EXPECT_EQ(list_[0], nullptr);
}

TEST_F(DataSelectTest, FailuresLeaveAnEmptyList) {
    const std::string missing = dir_.file("no_such_list.txt");
    // Each row holds the source, the data kind, the scripted answers, the result, the box text and
    // the exact console output. An empty box text means that no new box may appear. Only the
    // cancelled file question gives -2, and only 0x4000 ends with 0.
    struct Case {
        int source, kind;
        std::vector<plat::ScriptStep> steps;
        int result;
        std::string box, out;
    } cases[] = {
        {0x20, kDataTypeNmr, {}, -1, "", "Developer: unknown data origin 32\n"},
        {0x81, kDataTypeNmr, {cancel()}, -1, "", "Developer : general_data_select used got DATA_FROM_PATTERN\n"},
        {0x8, kDataTypeMolecule, {plat::step_answer(plat::BoxResult::Ok)}, -1, "Only NMR data implemented", ""},
        {0x2000, kDataTypeNmr, {answer_file(missing), ok(), plat::step_answer(plat::BoxResult::Ok)}, -1,
         "can not open file list", ""},
        {0x2000, kDataTypeNmr, {cancel()}, -2, "", ""},
        {0x200, kDataTypeNmr, {}, -1, "", ""},
        {0x4000, kDataTypeNmr, {}, 0, "", ""},
    };
    for (Case& c : cases) {
        // Refilled for each row, because the row before has already set the first entry to null
        // and would hide a call that leaves the list alone.
        for (char*& p : list_) p = g_stale;
        // Boxes add up over the rows, so a silent failure is proved by an unchanged number and not
        // by an empty record.
        const std::size_t boxes = shown().size();
        push(std::move(c.steps));
        testing::internal::CaptureStdout();
        EXPECT_EQ(select(c.source, c.kind), c.result) << c.source;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.source;
        EXPECT_EQ(list_[0], nullptr) << c.source;
        if (c.box.empty())
            EXPECT_EQ(shown().size(), boxes) << c.source;
        else
            EXPECT_EQ(last_box(), c.box) << c.source;
    }
    push({plat::step_answer(plat::BoxResult::Ok)});
    // A null list is refused with a box even though 0x2000 is a valid source.
    EXPECT_EQ(general_data_select(nullptr, buffer_, 5, kDataTypeNmr, 1, 0x2000, nullptr, nullptr), -1);
    EXPECT_EQ(last_box(), "Developer: This branch not active anymore");
}

TEST_F(DataSelectTest, DataTreeSourceGivesTheChosenPaths) {
    const std::string root = dir_.file("d");
    // The root is typed into field 0 of the form below; the test goes no further unless it has at
    // most 30 characters.
    ASSERT_LT(root.size(), 31u);
    std::vector<std::string> made;
    for (const char* name : {"a", "b", "c"})
        made.push_back(dir_.write(std::string("d/data/guest/nmr/") + name + "/1/pdata/1/1r", "x"));
    push({set_text(0, root), set_text(4, "*"), set_text(5, "1"), set_text(7, "1"), ok(), plat::step_click_line(0),
          ctrl_click(2), ok()});
    EXPECT_EQ(select(0x1), 2);
    EXPECT_EQ(paths(), (std::vector<std::string>{made[0], made[2]}));
    push({cancel()});
    EXPECT_EQ(select(0x1), -1);
    // The selection before left two paths in the list, so this shows that a cancel clears them.
    EXPECT_EQ(list_[0], nullptr);
}

TEST_F(DataSelectTest, FileListEntries) {
    // The word FILELIST inside a comment does not start the list. Quotes and outer blanks are
    // removed, "abc" is dropped, and so is the path with a '#' in its middle. Nothing is taken
    // from the WEEKEND line onwards, which leaves three paths.
    const std::string file = dir_.write("list.txt",
                                        "# comment with FILELIST\n"
                                        "header\n"
                                        "FILELIST\n"
                                        "  \"/d/one/1r\"  \n"
                                        "/d/two/1r   \n"
                                        "abc\n"
                                        "/d/#skipped/1r\n"
                                        "/d/three/1r\n"
                                        "/d/WEEKEND/1r\n"
                                        "/d/after/1r\n");
    char path[192];
    std::snprintf(path, sizeof path, "%s", file.c_str());
    EXPECT_EQ(read_file_list(list_, buffer_, 5, 0, "t", path, nullptr), 3);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/d/one/1r", "/d/two/1r", "/d/three/1r"}));
    // A maximum below the number of entries is no error: reading ends with the first two paths.
    EXPECT_EQ(read_file_list(list_, buffer_, 2, 0, "t", path, nullptr), 2);

    const std::size_t boxes = shown().size();
    std::snprintf(path, sizeof path, "%s", dir_.write("plain.txt", "/d/one/1r\n").c_str());
    // A file without the FILELIST line fails with -1 even though its only line is a usable path.
    EXPECT_EQ(read_file_list(list_, buffer_, 5, 0, "t", path, nullptr), -1);
    EXPECT_EQ(shown().size(), boxes);  // no message
    EXPECT_EQ(list_[0], nullptr);

    // Through the source with the question: the chosen name is remembered.
    push({answer_file(file), ok()});
    EXPECT_EQ(select(0x2000), 3);
    char remembered[192] = "";
    settings_load("file_list_vexa", "%s", remembered);
    EXPECT_EQ(std::string(remembered), file);
}

TEST_F(DataSelectTest, InputFileSourceKeepsOnlyTheSpectrumPaths) {
    // A verification input file: "NMR=", the path, the structure code; the
    // mass-spectrometry lines of the same block are no spectra of the list.
    const std::string file = dir_.write("zanthe.txt",
                                        "#Zanthe input file\nFRAGMENTS\nA1\nB1\nEND\n"
                                        "FILELIST\n"
                                        "NMR= /d/one/1r A1 B1 \n"
                                        "/d/two/1r  A2 B1 extra fields\n"
                                        "MS= /d/two/ms.txt\n"
                                        "MOL= /d/two/c.mol\n"
                                        "END\n");
    push({answer_file(file), ok()});
    EXPECT_EQ(select(0x400), 2);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/d/one/1r", "/d/two/1r"}));
}

TEST_F(DataSelectTest, FlowProtocolTakesTheFirst1dAnd2dOfEachPosition) {
    const std::string unit = dir_.path();
    std::string protocol = "#TEVO-NMR (SampleRun)\n";
    std::vector<std::string> want;
    for (int pos = 1; pos <= 3; ++pos) {
        const std::string name = "s" + std::to_string(pos);
        want.push_back(dir_.write("data/guest/nmr/" + name + "/1/pdata/1/1r", "x"));
        want.push_back(dir_.write("data/guest/nmr/" + name + "/2/pdata/1/2rr", "x"));
        // Two protocol lines for each position, experiment 1 with the 1D file and experiment 2
        // with the 2D file, make six spectra in all.
        for (const char* expno : {"1", "2"})
            protocol += "a,b,guest,1 " + std::to_string(pos) + ",8x12,R," + unit + "," + name + "," + expno + "\n";
    }
    const std::string file = dir_.write("run.txt", protocol);
    push({answer_file(file), ok()});
    EXPECT_EQ(select(0x8, kDataTypeNmr, 3, 5), 5);
    // The maximum of 5 cuts the sixth path, the 2D spectrum of position 3.
    want.pop_back();
    EXPECT_EQ(paths(), want);

    // The chosen-spectra source lists every path and keeps the marked ones.
    push({answer_file(file), ok(), check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "Select up to 2 items");
              // All six spectra are offered although the maximum is 2; here the limit applies to
              // the marked lines and not to the list.
              EXPECT_EQ(list_lines(c).size(), 6u);
          }),
          plat::step_click_line(1), ctrl_click(4), ok()});
    EXPECT_EQ(select(0x10, kDataTypeNmr, 3, 2), 2);
    EXPECT_EQ(paths(), (std::vector<std::string>{want[1], want[4]}));
}

TEST_F(DataSelectTest, OneItemListTitle) {
    std::string a = "/x/1r", b = "/y/1r";
    char* items[3] = {a.data(), b.data(), nullptr};
    int chosen = -1;
    push({check_list([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "Select ONE item"); }),
          plat::step_click_line(1), ok()});
    EXPECT_EQ(select_items_from_list(items, 2, 1, &chosen), 1);
    // The index refers to the list as it was offered. The list itself is rewritten, with the
    // chosen item moved to the front and a null behind it.
    EXPECT_EQ(chosen, 1);
    EXPECT_STREQ(items[0], "/y/1r");
    EXPECT_EQ(items[1], nullptr);
}

// --- projects ---------------------------------------------------------------------

TEST_F(DataSelectTest, ProjectSourceThroughTheSourceForm) {
    const std::string project = dir_.file("proj") + "/";
    dir_.write("korvel.ini", "[PROJECT1]\nProgPath=" + project + "\n");
    // The per-user choice marks the first project; its contents hold two
    // data sets, the first with a key.
    char defaults[512];
    // The choice file and the contents file must both be in place before the selection starts,
    // since the project form is only confirmed and nothing is entered in it.
    ASSERT_EQ(session_file_path(defaults, sizeof defaults, "project_defaults"), 0);
    std::filesystem::create_directories(std::filesystem::path(defaults).parent_path());
    std::FILE* f = std::fopen(defaults, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("1\n0 0 0 0\n", f);
    std::fclose(f);
    std::filesystem::create_directories(project);
    f = std::fopen(vuvod_contents_path(project.c_str(), kContentsKindProject).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("/d/a/pdata/1/1r;KEY_x=1;\n/d/b/pdata/1/1r\n", f);
    std::fclose(f);

    // The steps follow the order of the windows: source form, project form, then the list of the
    // project's data sets.
    push({expect_choices({"MERIDAL data tree ", "Data from project "}, 0), pick(0, 1), ok(),
          ok(),  // the project form
          check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "..");
              EXPECT_EQ(list_lines(c).size(), 2u);
          }),
          plat::step_click_line(0), ok()});
    EXPECT_EQ(select(0xC801), 1);
    // The key part from ";KEY_x=1;" on is cut off, so the caller gets a plain path.
    EXPECT_EQ(paths(), std::vector<std::string>{"/d/a/pdata/1/1r"});
    EXPECT_EQ(settings_load_int("data_source_select", 0), 0x8000);

    push({ok(), cancel(), plat::step_answer(plat::BoxResult::Ok)});
    // Without 0x800 the source form is skipped and the project form comes first. Cancelling the
    // data list then ends like an empty project, with a box and -1.
    EXPECT_EQ(select(0x8000), -1);
    EXPECT_EQ(last_box(), "No suitable data found in project");
    EXPECT_EQ(list_[0], nullptr);
}

// --- passes of a bucket-table selection -------------------------------------------

std::vector<int> g_dims;

// Stands in for the selection from the spectra base. It records the dimensions asked for and
// returns one path, a 2D one on the first call and a 1D one afterwards. It is installed as a plain
// function pointer and so keeps its record in a global.
int base_spectra(char** list, char* buffer, int, int, int dims, const char*, const char*) {
    g_dims.push_back(dims);
    const char* path = g_dims.size() == 1 ? "/b/ref/C/HSQC/2rr" : "/b/ref/C/1H/1r";
    std::snprintf(buffer, 192, "%s", path);
    list[0] = buffer;
    list[1] = nullptr;
    return 1;
}

TEST_F(DataSelectTest, TablePassesGetGroupIdsAndKeepTheFirstDimension) {
    vuvod_spectra_source_set_answer(&base_spectra);
    // The number of recorded calls decides which path is returned, so it must start at zero.
    g_dims.clear();
    int groups[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // One answer follows each pass: two times Yes and then No make three passes.
    push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes),
          plat::step_answer(plat::BoxResult::No)});
    EXPECT_EQ(select_spectra_for_table(list_, buffer_, 6, kDataTypeNmr, kDimsUserChoice | 3, kDataFromVuvod, "t",
                                       nullptr, "more ?", groups, 0, 0),
              3);
    EXPECT_EQ((std::vector<int>{groups[0], groups[1], groups[2], groups[3]}), (std::vector<int>{0, 1, 2, -1}));
    // The 2D path of the first pass fixes the dimension to 2. The third pass still asks for 2
    // although the second returned a 1D path, so later results do not change it.
    EXPECT_EQ(g_dims, (std::vector<int>{kDimsUserChoice | 3, 2, 2}));
    // Each pass writes its path at the start of the buffer it is given, so three paths in the list
    // mean that each pass was given its own list position.
    EXPECT_EQ(paths().size(), 3u);
    EXPECT_EQ(shown().back().text, "more ?");
}

}  // namespace
