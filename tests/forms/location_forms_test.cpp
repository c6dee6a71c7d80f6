// Data-location fields and the model, bucket-table, result and plot
// location forms: records, enable arrays, remembered locations and the
// overwrite questions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_3.h"
#include "forms/form_table.h"
#include "forms_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

// The enable entry of the dependents table of field `control` under state
// for the record at field position `at` (0 when the array is shorter).
int loc_enable_entry(const DialogField& control, int state, int at) {
    // A check box keeps its dependents table in the first extra argument, other field types in the
    // second.
    const DialogArg& arg = control.type == kDialogCheck ? control.extra1 : control.extra2;
    const int32_t* const* table = arg.as_dependents();
    // A field without a table, or a state outside the table's rows, reads as 0, the same value a
    // row holds for a record it does not touch.
    if (!table || state < 0 || static_cast<std::size_t>(state) >= arg.rows) return 0;
    return table[state][at];
}

std::string loc_session_text(const char* key) {
    char path[1024] = {};
    if (session_file_path(path, sizeof path, key) != 0) return "";
    if (!std::filesystem::exists(path)) return "<none>";
    return vexa_test::read_file(path);
}

// Splits text at newlines so that tests can address saved values by line number. Empty lines
// inside are kept and a final newline adds no extra entry: a saved text with nine newline-ended
// lines gives nine entries.
std::vector<std::string> loc_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// ------------------------------------------------------------ location fields

TEST(LocationFields, KindsLabelsAndCounterFollowModeAndSearch) {
    // A label shorter than 16 characters is padded to 16, and the start label is padded to the
    // width of the name label. The 20 characters of "classify result file" therefore give "start
    // search in" five trailing blanks, while the default labels leave it with one.
    const struct {
        int target;
        int search;
        const char* label;
        int kind;
        std::string name;
        std::string start;
        const char* first_choice;
    } cases[] = {
        {2, 1, nullptr, kDialogFolder, "named folder    ", "start search in ", "open named folder "},
        {1, 1, nullptr, kDialogFileOpen, "named file      ", "start search in ", "open named file "},
        {1, 0, nullptr, kDialogFileSave, "named file      ", "", nullptr},
        {2, 1, "name of folder", kDialogFolder, "name of folder  ", "start search in ", "open named folder "},
        {1, 1, "classify result file", kDialogFileOpen, "classify result file", "start search in     ",
         "open named file "},
        {2, 0, "bucket table folder", kDialogFolder, "bucket table folder", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataLocation l;
        // Set to a nonzero value so that the reset to 0 checked below is visible.
        l.kind = 1;
        l.target = c.target;
        FormTable t;
        // A record already in the table shifts the added ones by one, which shows that positions
        // are counted from the table's start and not from the first added field.
        t.add({"first", nullptr, kDialogText});
        const int added = form_add_location_fields(t, &l, c.search, c.label);
        EXPECT_EQ(added, c.search ? 3 : 1);
        EXPECT_EQ(t.count(), 1 + added);
        EXPECT_EQ(l.kind, 0);
        // Compares addresses: the current file refers to the location's own name buffer, also when
        // the target is a folder.
        EXPECT_EQ(l.current_file, l.file_name);
        t.finish();
        // With a search, the radio group comes first and pushes the name field from position 1 to
        // 2.
        const int name_at = c.search ? 2 : 1;
        const DialogField& name = t[name_at];
        EXPECT_EQ(name.label, c.name);
        EXPECT_EQ(name.type, c.kind);
        EXPECT_EQ(name.width, 60);
        // The field edits the location's buffer directly; the target decides between the folder
        // name and the file name.
        EXPECT_EQ(name.value.as_text(), c.target == 2 ? l.folder_name : l.file_name);
        EXPECT_EQ(name.value.capacity, kFileNameSize);
        if (!c.search) continue;
        const DialogField& group = t[1];
        EXPECT_STREQ(group.label, "search");
        EXPECT_EQ(group.type, kDialogRadio);
        EXPECT_EQ(group.width, 0);
        EXPECT_EQ(group.value.as_int(), &l.search);
        EXPECT_STREQ(group.extra1.as_choices()[0], c.first_choice);
        const DialogField& start = t[3];
        EXPECT_EQ(start.label, c.start);
        EXPECT_EQ(start.type, c.kind);
        EXPECT_EQ(start.width, 60);
        EXPECT_EQ(start.value.as_text(), l.search_start);
        // Choice 0 names, choice 1 searches.
        EXPECT_EQ(loc_enable_entry(group, 0, 2), 1);
        EXPECT_EQ(loc_enable_entry(group, 0, 3), -1);
        EXPECT_EQ(loc_enable_entry(group, 1, 2), -1);
        EXPECT_EQ(loc_enable_entry(group, 1, 3), 1);
        // The record added before the group is left alone in its enable table.
        EXPECT_EQ(loc_enable_entry(group, 0, 0), 0);
    }
}

// Puts two location groups behind many other records, so that labels longer than the usual width
// and enable arrays reaching high positions are both covered.
TEST(LocationFields, LongLabelsLateRecordsAndTwoSetsInOneTable) {
    DataLocation first, second;
    first.target = 2;
    second.target = 1;
    const std::string long_label(80, 'x');
    FormTable t;
    // After 55 rows the first group sits at 55 with its fields at 56 and 57, and the second at 58
    // with its fields at 59 and 60.
    for (int i = 0; i < 55; ++i) t.add({"row", nullptr, kDialogText});
    EXPECT_EQ(form_add_location_fields(t, &first, 1, long_label.c_str()), 3);
    EXPECT_EQ(form_add_location_fields(t, &second, 1, "second"), 3);
    t.finish();
    EXPECT_EQ(t[56].label, long_label);
    // The name label has 80 characters, so the 16 characters of the start label are followed by 64
    // blanks.
    EXPECT_EQ(std::string(t[57].label), "start search in " + std::string(64, ' '));
    EXPECT_EQ(std::string(t[59].label), "second          ");
    EXPECT_EQ(t[59].value.as_text(), second.file_name);
    // Each group enables only its own records.
    for (int state : {0, 1}) {
        for (int at : {59, 60}) EXPECT_EQ(loc_enable_entry(t[55], state, at), 0);
        for (int at : {56, 57}) EXPECT_EQ(loc_enable_entry(t[58], state, at), 0);
    }
    EXPECT_EQ(loc_enable_entry(t[55], 1, 57), 1);
    EXPECT_EQ(loc_enable_entry(t[58], 0, 59), 1);
    EXPECT_EQ(loc_enable_entry(t[58], 0, 60), -1);
}

// Records hold plain pointers to their labels, so a label handed out early must keep its address
// while others are added.
TEST(LocationFields, OwnedLabelsStayPutWhileTheTableGrows) {
    FormTable t;
    // A text this short may be stored inside the string object itself, so it would move along if
    // the table relocated its strings.
    const char* first = t.own_label("short");
    std::vector<const char*> more;
    for (int i = 0; i < 200; ++i) more.push_back(t.own_label(std::string(static_cast<std::size_t>(i % 70), 'a')));
    EXPECT_STREQ(first, "short");
    // The lengths run from 0 to 69 and then repeat, so entry 69 is the first with 69 characters.
    EXPECT_EQ(std::string(more[69]), std::string(69, 'a'));
    EXPECT_EQ(t.owned_labels(), 201);
}

TEST(LocationFields, BucketLocationDefaults) {
    DataLocation l;
    // Both flags are set beforehand so that the zeros below can only come from the call.
    l.kind = 1;
    l.confirmed = 1;
    bucket_location_defaults(&l);
    EXPECT_EQ(l.kind, 0);
    EXPECT_STREQ(l.file_name, "bucket.txt");
    EXPECT_STREQ(l.entry_name, "buckets");
    EXPECT_STREQ(l.folder_name, "bucket_output");
    EXPECT_EQ(l.entry_key, 1);
    EXPECT_EQ(l.confirmed, 0);
    EXPECT_EQ(l.current_folder, l.folder_name);
}

// ------------------------------------------------------------ location forms

class LocationFormsTest : public FormsTest {
protected:
    // Wizard mode is global and one test switches it on. It is switched off here and not in that
    // test, because a fatal assertion leaves the test body early while TearDown still runs.
    void TearDown() override {
        AppWizardOff();
        FormsTest::TearDown();
    }
    // Creates the folder on disk, for tests that need an existing target. The tests that need a
    // new one take only the path from dir_.file.
    std::string make_folder(const char* name) {
        const std::string path = dir_.file(name);
        std::filesystem::create_directories(path);
        return path;
    }
    // The last box shown.
    std::string last_box() const { return shown().empty() ? "" : shown().back().text; }
};

// A search callback that reports no hits and leaves the result list as it is, used to drive the
// forms into their nothing-found branch.
int loc_find_nothing(const char*, const char*, std::vector<std::string>&) { return 0; }

TEST_F(LocationFormsTest, ClassifyResultRemembersTheConfirmedFile) {
    DataLocation l;
    // The script accepts the default name without editing, so the saved lines checked below come
    // from the form's defaults.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Load classification result");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "search", 0},
                                                   {kDialogFileOpen, "classify result file", 60},
                                                   {kDialogFileOpen, "start search in     ", 60}}));
              EXPECT_EQ(text_of(d, 1), "classify_result.txt");
          }),
          plat::step_click("OK")});
    EXPECT_EQ(select_classify_result_location(&l, 1), 1);
    const std::vector<std::string> lines = loc_lines(loc_session_text("classify_res_io"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "classify_result.txt");
    EXPECT_EQ(lines[4], "classify");

    const std::string mine = dir_.file("mine.txt");
    push({set_text(1, mine), plat::step_click("OK")});
    EXPECT_EQ(select_classify_result_location(&l, 1), 1);
    // Capturing by reference works because the steps run inside the call on the next line, while
    // the path is still in scope.
    push({check([&](DialogRecord* d) { EXPECT_EQ(text_of(d, 1), mine); }), plat::step_click("Cancel")});
    EXPECT_EQ(select_classify_result_location(&l, 1), 0);
}

TEST_F(LocationFormsTest, SavingAResultOntoAnExistingFileAsksFirst) {
    // The file has to exist on disk, otherwise the question about overwriting would not come up
    // and the queued answer would be left over.
    const std::string existing = dir_.write("r.txt", "old");
    {
        // No, then Cancel of the name form.
        DataLocation l;
        // Answering No leads back to the name form instead of ending the call, so the script needs
        // a further Cancel to leave it.
        push({check([](DialogRecord* d) {
                  EXPECT_EQ(title(d), "Save PLS prediction result");
                  EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFileSave, "prediction result file", 60}}));
                  EXPECT_EQ(text_of(d, 0), "pls_prediction_results.txt");
              }),
              set_text(0, existing), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
              plat::step_click("Cancel")});
        EXPECT_EQ(select_prediction_result_location(&l, 0), 0);
        EXPECT_EQ(last_box(), existing + " already exists\ndo you want to overwrite ?");
        // A refused location is not remembered.
        EXPECT_EQ(loc_session_text("prediction_res_io"), "<none>");
    }
    // Yes overwrites and keeps the location.
    DataLocation l;
    push({set_text(0, existing), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes)});
    EXPECT_EQ(select_prediction_result_location(&l, 0), 1);
    EXPECT_EQ(loc_lines(loc_session_text("prediction_res_io"))[1], existing);
}

TEST_F(LocationFormsTest, ModelSelectorsReportALocationThatWasNotFound) {
    DataLocation l;
    // Choosing the search with a callback that finds nothing brings up a message box, which takes
    // the last queued answer.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "load PCA model from ");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "search", 0},
                                                   {kDialogFolder, "name of folder  ", 60},
                                                   {kDialogFolder, "start search in ", 60}}));
          }),
          plat::step_click("search for folder "), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(select_pca_model_source(&l, loc_find_nothing), 0);
    // The box names the requested action by the form's title, including its trailing blank, and
    // ends with the file that was looked for.
    EXPECT_EQ(last_box(), "Requested action:\nload PCA model from \nFile was not found\nclass_model.txt");
    EXPECT_EQ(loc_session_text("model_IO"), "<none>");

    // Storing into an existing folder, refused (No, then Cancel of the folder form).
    const std::string models = make_folder("models");
    // After No and Cancel one more box reports the failure, hence the final Ok step. Its text has
    // no file name line, unlike the one for loading.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "store PCA model into ");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFolder, "name of folder  ", 60}}));
          }),
          set_text(0, models), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
          plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(select_pca_model_output(&l), 0);
    EXPECT_EQ(last_box(), "Requested action:\nstore PCA model into \nFile was not found");
    EXPECT_EQ(loc_session_text("model_IO"), "<none>");

    // A new folder is stored with the entry key cleared.
    const std::string fresh = dir_.file("pls");
    push({set_text(0, fresh), plat::step_click("OK")});
    EXPECT_EQ(select_pls_model_output(&l), 1);
    const std::vector<std::string> lines = loc_lines(loc_session_text("pls_model_IO"));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[4], fresh);
    EXPECT_EQ(lines[5], "0");
}

TEST_F(LocationFormsTest, BucketTableOutputAndSourceJoinTheName) {
    DataLocation l;
    const std::string out = dir_.file("out");
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "store new bucket table as"); }), set_text(0, out),
          plat::step_click("OK")});
    EXPECT_EQ(select_bucket_table_output(&l, "/bucket_table"), 1);
    // The given name is appended to the chosen folder for the caller, while the session file keeps
    // the folder alone. The next form can therefore start from the folder and append the name
    // again.
    EXPECT_EQ(std::string(l.current_file), out + "/bucket_table");
    EXPECT_EQ(loc_lines(loc_session_text("bucket_IO"))[4], out);

    // The source starts from the saved folder; a folder near the field's size
    // is cut, never overrun.
    DataLocation src;
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "get bucket table");
              EXPECT_EQ(text_of(d, 1), out);
          }),
          plat::step_click("OK")});
    EXPECT_EQ(select_bucket_table_source(&src, "/bucket_table", nullptr), 1);
    EXPECT_EQ(std::string(src.current_file), out + "/bucket_table");

    // The folder has 1 + 119 = 120 characters and the name 1 + 99 = 100, so joined they need 220.
    // The result is compared with the first kFileNameSize - 1 of them, which leaves room for the
    // terminating zero.
    const std::string deep = "/" + std::string(119, 'd');
    const std::string long_name = "/" + std::string(99, 'n');
    push({set_text(1, deep), plat::step_click("OK")});
    EXPECT_EQ(select_bucket_table_source(&src, long_name.c_str(), nullptr), 1);
    EXPECT_EQ(std::string(src.current_file), (deep + long_name).substr(0, kFileNameSize - 1));
}

// With no session file for the key, the folder field shows the default name. Cancel must not
// create the file either.
TEST_F(LocationFormsTest, BucketTableSourceStartsFromTheDefaults) {
    DataLocation l;
    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 1), "bucket_output"); }), plat::step_click("Cancel")});
    EXPECT_EQ(select_bucket_table_source(&l, nullptr, nullptr), 0);
    EXPECT_EQ(loc_session_text("bucket_IO"), "<none>");
}

TEST_F(LocationFormsTest, BucketTableLocationSelectionAndWizard) {
    DataLocation l;
    // A mode of 5 matches neither button; the form falls back to choice 0, and the variable holds
    // 0 after the call.
    std::int32_t mode = 5, gap = 2, info = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "select output directory for bucket table");
              EXPECT_EQ(rows(d),
                        (std::vector<Row>{{kDialogFolder, "bucket table folder", 60},
                                          {kDialogRadio, "Select buckets  ", 0},
                                          {kDialogInt, "half gap width", 8},
                                          {kDialogText,
                                           "Additional information can be provided in a separate text file (info "
                                           "file).",
                                           0},
                                          {kDialogCheck, "", 0}}));
              EXPECT_STREQ(field(d, 2).trailer, "(as number of buckets)");
              EXPECT_STREQ(field(d, 4).trailer, "edit info file");
              EXPECT_EQ(checked_choice(d, 1), 0);
              EXPECT_FALSE(enabled(d, 2));
          }),
          plat::step_click("use upper triangle only     "), check([](DialogRecord* d) { EXPECT_TRUE(enabled(d, 2)); }),
          plat::step_click("Cancel")});
    EXPECT_EQ(select_bucket_table_location(&l, &mode, &gap, &info), 0);
    // The other button was selected before Cancel, so the 0 shows that the click was not stored.
    EXPECT_EQ(mode, 0);

    // Only the folder without the optional pointers.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 1u); }), plat::step_click("Cancel")});
    // Each null pointer drops the records that belong to it, which leaves just the folder field.
    EXPECT_EQ(select_bucket_table_location(&l, nullptr, nullptr, nullptr), 0);

    // In wizard mode the form is left through Back and Next, which return 3 and 2 instead of the 1
    // of OK.
    AppWizardOn();
    const std::string existing = make_folder("tables");
    push({set_text(0, existing), plat::step_click("< Back")});
    EXPECT_EQ(select_bucket_table_location(&l, &mode, nullptr, nullptr), 3);
    // Going back neither asks about the existing folder nor saves it; both happen on Next only.
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(loc_session_text("bucket_IO"), "<none>");

    push({set_text(0, existing), plat::step_click("Next >"), plat::step_answer(plat::BoxResult::Yes)});
    EXPECT_EQ(select_bucket_table_location(&l, &mode, nullptr, nullptr), 2);
    EXPECT_EQ(last_box(), existing + " already exists\ndo you want to overwrite ?");
    EXPECT_EQ(std::string(l.current_file), existing);
    const std::vector<std::string> lines = loc_lines(loc_session_text("bucket_IO"));
    EXPECT_EQ(lines[1], existing);
    EXPECT_EQ(lines[4], existing);
}

TEST_F(LocationFormsTest, ModifiedTableOutputOffersYTables) {
    DataLocation l;
    // A value of 3 fits neither button. Here the fallback is choice 1, not 0 as for the bucket
    // selection, and it remains in the variable after Cancel.
    std::int32_t y_mode = 3;
    const std::string out = dir_.file("modified");
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Save modified table");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFolder, "bucket table folder", 60}, {kDialogRadio, "", 0}}));
              EXPECT_EQ(checked_choice(d, 1), 1);
              EXPECT_STREQ(field(d, 1).extra1.as_choices()[1], "all Y tables (highly recommanded)");
          }),
          set_text(0, out), plat::step_click("Cancel")});
    EXPECT_EQ(select_modified_table_output(&l, &y_mode, 1, nullptr, "/table.txt"), 0);
    EXPECT_EQ(y_mode, 1);
    // The joined path is set even when the form is cancelled. It is compared with the location's
    // own folder name, so the check holds whichever folder that is.
    EXPECT_EQ(std::string(l.current_file), std::string(l.folder_name) + "/table.txt");

    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "keep it");
              EXPECT_EQ(rows(d).size(), 1u);
          }),
          set_text(0, out), plat::step_click("OK")});
    // The third argument of 0 removes the Y table choice although a pointer for it is passed, and
    // a given title replaces the default one.
    EXPECT_EQ(select_modified_table_output(&l, &y_mode, 0, "keep it", nullptr), 1);
    EXPECT_STREQ(l.folder_name, out.c_str());
}

TEST_F(LocationFormsTest, StatisticPlotFolderIsSavedEvenWhenRefused) {
    DataLocation l;
    const std::string existing = make_folder("plots");
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "store scores");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFolder, "plot folder     ", 60}}));
              EXPECT_EQ(text_of(d, 0), "statistics_save");
          }),
          set_text(0, existing), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
          plat::step_click("Cancel")});
    // The script refuses the overwrite and cancels, so the call returns 0.
    EXPECT_EQ(select_statistic_plot_location(&l, 0, "store scores", nullptr), 0);
    // Unlike the result and model forms, this one remembers the folder although the user did not
    // go through with it.
    EXPECT_EQ(loc_lines(loc_session_text("pointvo_folder"))[4], existing);

    // Loading adds the search group, so the folder moves from record 0 to record 1. No answer is
    // queued, because an existing folder raises no question when it is read.
    push({check([&](DialogRecord* d) { EXPECT_EQ(text_of(d, 1), existing); }), plat::step_click("OK")});
    EXPECT_EQ(select_statistic_plot_location(&l, 1, "load scores", nullptr), 1);
}

TEST_F(LocationFormsTest, BucketRecalculationLeavesTheSavedLocationAlone) {
    // A complete saved location under the key the bucket table forms use. Comparing the whole text
    // afterwards reveals any rewrite, not just a changed folder.
    const std::string saved = "0\nsaved.txt\nbuckets\n0\n/saved\n1\n0\n0\n*\n";
    ASSERT_EQ(session_file_write_text("bucket_IO", saved.c_str()), 0);
    DataLocation l;
    std::int32_t choice = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Recalculate");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "search", 0},
                                                   {kDialogFolder, "bucket table folder", 60},
                                                   {kDialogFolder, "start search in    ", 60},
                                                   {kDialogRadio, "available calculations", 0}}));
              EXPECT_EQ(checked_choice(d, 3), 1);
              // The folder field is empty instead of showing /saved, so this form does not read
              // the saved location.
              EXPECT_EQ(text_of(d, 1), "");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_bucket_recalculation(&choice, &l, loc_find_nothing), 0);

    push({plat::step_click("search for folder "), plat::step_click("OK")});
    // A search without hits returns -1, apart from the 0 of Cancel. No box has to be answered
    // here, unlike in the model selectors.
    EXPECT_EQ(edit_bucket_recalculation(&choice, &l, loc_find_nothing), -1);
    EXPECT_EQ(loc_session_text("bucket_IO"), saved);

    const std::string folder = dir_.file("buckets");
    // The location still carries the search choice of the previous call, and in that state the
    // name field is disabled, so the named folder is chosen before its text is set.
    push({plat::step_click("open named folder "), set_text(1, folder), plat::step_click("keep spectra, edit bucket method and parameters "),
          plat::step_click("OK")});
    EXPECT_EQ(edit_bucket_recalculation(&choice, &l, loc_find_nothing), 1);
    // The choice was 1 until now, so the 0 comes from the clicked button.
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(loc_session_text("bucket_IO"), saved);
}

}  // namespace
