// Project, data-source, attribute-table and import forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_vexa.h"
#include "forms_fixture.h"
#include "toolkit/registry.h"
#include "data/vuvod_records.h"

namespace {

using namespace forms_test;
using form_layout::cancel;
using form_layout::expect_layout;
using form_layout::ok;
using form_layout::pick;
using form_layout::Rec;
using form_layout::toggle;
using Strings = std::vector<std::string>;

// The description / pattern pairs of a file filter.
Strings pj_filter_pairs(const DialogField& f) {
    // The filter text is a run of strings, one after another, each closed by its own NUL, with an
    // empty string as the end mark. The step of strlen plus one lands on the next string, and the
    // loop stops at the empty one. A null text gives an empty list.
    Strings out;
    for (const char* p = f.extra2.as_text(); p && *p; p += std::strlen(p) + 1) out.push_back(p);
    return out;
}

class ProjectFormsTest : public FormsTest {
protected:
    // Builds the complete korvel.ini from the list, so a later call in the same test replaces the
    // earlier set instead of adding to it. Sections count from 1: folder 0 goes to PROJECT1. An
    // empty list writes an empty file, which is how a test gets the state with no project.
    void register_projects(const Strings& folders) {
        std::string ini;
        for (std::size_t i = 0; i < folders.size(); ++i)
            ini += "[PROJECT" + std::to_string(i + 1) + "]\nProgPath=" + folders[i] + "\n";
        dir_.write("korvel.ini", ini);
        // The file changes in the middle of a test, so the cached registry has to go after the
        // write; otherwise the next form could still list the former folders.
        registry_reset_cache();
    }
};

TEST_F(ProjectFormsTest, DataSourceChoicesFollowTheMaskAndMapBackToTheirBits) {
    const Strings offered = {"MERIDAL data tree ", "VUVOD ", "Data from project "};
    // Three bits make three choices, and the radio reports a position in that short list, not a
    // bit. Position 2 therefore has to come back as kDataSourceProject.
    const int mask = kDataSourceTree | kDataSourceVuvod | kDataSourceProject;
    // Steps are queued before the call, because the form runs from opening to closing inside it
    // and takes them one by one.
    push({expect_layout("Select data source", {{kDialogRadio, "Data sources", "", 24, "", "", offered}, {}}),
          check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 0); }), pick(0, 2), ok()});
    // The preset kDataSourceProcessFile is not among the offered sources, so the form opens on
    // choice 0, as the step above checks.
    EXPECT_EQ(select_data_source(mask, nullptr, nullptr, kDataSourceProcessFile), kDataSourceProject);
    push({check([](DialogRecord* d) {
              EXPECT_EQ(checked_choice(d, 0), 1);
              EXPECT_EQ(form_layout::header_text(d), "choose");
          }),
          ok()});
    EXPECT_EQ(select_data_source(mask, "Sources", "choose", kDataSourceVuvod), kDataSourceVuvod);
    push({cancel()});
    EXPECT_EQ(select_data_source(mask, nullptr, nullptr, 0), 0);
    // All twelve in table order.
    push({check([](DialogRecord* d) {
              // The mask sets sixteen bits, yet twelve choices appear: bits without a source add
              // none. Position 5 of the full list is the Zanthe entry, which the pick below turns
              // into kDataSourceZanthe.
              const Strings choices = form_layout::recs(d)[0].choices;
              ASSERT_EQ(choices.size(), 12u);
              EXPECT_EQ(choices[5], "Zanthe input file ");
              EXPECT_EQ(choices[6], "Process file ");
              EXPECT_EQ(choices[11], "Data from project ");
          }),
          pick(0, 5), ok()});
    EXPECT_EQ(select_data_source(0xffff, nullptr, nullptr, 0), kDataSourceZanthe);
}

TEST_F(ProjectFormsTest, AttributeTableExplanationFollowsThePurpose) {
    char file[64] = "attribute_table.txt";
    int entry = 0, title = 0, reset = 0, view = 0;
    const Rec stored{kDialogText, "The table must be stored as text or EXCEL file."};
    const Rec file_row{kDialogFileOpen, "file with attribute table", "", 40, "", "Text file"};
    const Rec entry_row{kDialogRadio, "format of all entries", "", 4, "", "",
                        {"all items quoted    ", "items tab separated "}};
    const Rec title_row{kDialogRadio, "format of title section", "", 4, "", "",
                        {"one line containing names             ", "2 lines (first=names, second=numbers) ",
                         "3 lines (first=names, others=numbers) "}};
    const Rec first{kDialogText, "A table containg a title section of up to 3 lines and a body,"};
    // Purpose 2 gives three lines of explanation, so the storage note is row 3 and the file row is
    // row 4. Both check boxes appear because reset and view are passed as pointers.
    push({expect_layout("Load and select attributes of spectra",
                        {first,
                         {kDialogText, "with compound names in first column and further entries in the"},
                         {kDialogText, "other columns are used to define groups."},
                         stored, file_row, entry_row, title_row,
                         {kDialogCheck, "", "reset colors", 0},
                         {kDialogCheck, "", "view table", 0},
                         {}}),
          check([](DialogRecord* d) {
              EXPECT_EQ(pj_filter_pairs(field(d, 4)), (Strings{"Text file", "*.txt", "all", "*.*"}));
          }),
          cancel()});
    EXPECT_EQ(select_attribute_table(file, &entry, &title, &reset, &view, 2), 0);
    // Purpose 0 has one explanation line more, which moves the later rows down by one: file 5,
    // entries 6, title 7. The null reset pointer removes its check box, so the view box is row 8.
    // Choice 2 of row 7 ends up in title, the toggle of row 8 in view.
    push({expect_layout("Load and select attributes of spectra",
                        {first,
                         {kDialogText, "with spectra names in first column and further entries in the"},
                         {kDialogText, "other columns can be loaded and used for color coding of spectra"},
                         {kDialogText, "of overlaid 1D spectra."},
                         stored, file_row, entry_row, title_row,
                         {kDialogCheck, "", "view table", 0},
                         {}}),
          pick(7, 2), toggle(8), ok()});
    EXPECT_EQ(select_attribute_table(file, &entry, &title, nullptr, &view, 0), 1);
    EXPECT_EQ(title, 2);
    EXPECT_EQ(view, 1);
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[2].label, "other columns can be imported into a VUVOD as user defined keys.");
              // Three explanation lines, the storage note, the file row and two radios make seven;
              // with reset and view both null no check box follows.
              EXPECT_EQ(rows(d).size(), 7u);
          }),
          cancel()});
    EXPECT_EQ(select_attribute_table(file, &entry, &title, nullptr, nullptr, 1), 0);
}

TEST_F(ProjectFormsTest, ImportFormsOfKeysAndHmdbInformation) {
    const char* const columns[] = {"conc", "", "123", "pH7"};
    // The values 5 and 6 mark the columns that get no row, the empty name and the all-digit one.
    // They must survive the call untouched.
    int flags[4] = {0, 5, 6, 0};
    push({expect_layout("Select keys to import", {{kDialogText, "Column entries of table can be imported as keys"},
                                                  {kDialogCheck, "", "conc", 0},
                                                  {kDialogCheck, "", "pH7", 0},
                                                  {}}),
          toggle(1), toggle(2), ok()});
    EXPECT_EQ(edit_import_keys_table(columns, flags, 4, "Select keys to import"), 1);
    // Form rows and columns differ in number: row 2 is pH7, which is column 3, so its toggle must
    // reach flags[3] and not flags[2].
    EXPECT_EQ(std::vector<int>(flags, flags + 4), (std::vector<int>{1, 5, 6, 1}));

    int options[kHmdbImportOptions] = {};
    // Entry 35 holds the radio position: 1 opens the form on replacing the existing file.
    options[35] = 1;
    char hmdb[64] = "hmdb.xml";
    const Rec first{kDialogText, "The spectra base must be filled with compound data including mol files."};
    const Rec file_row{kDialogFileSave, "HMDB info file ", "", 40};
    push({expect_layout("Import HMDB information into spectra base",
                        {first, file_row,
                         {kDialogCheck, "", "import alternative compound names", 0},
                         {kDialogRadio, "compound info file", "", 0, "", "",
                          {"add to existing compound info file", "replace existing compound info file"}},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 3), 1); }), cancel()});
    EXPECT_EQ(edit_hmdb_import_names(options, hmdb), 0);
    // These 34 entries have no row of their own, and the call sets them to 1 even though the form
    // is cancelled.
    for (int i = 0; i < 34; ++i) EXPECT_EQ(options[i], 1) << i;
    EXPECT_EQ(options[34], 0);

    // Keys start at row 3, after two texts and the file row, so toggling row 7 changes keys[4],
    // while the preset keys[1] stays on.
    int keys[kHmdbImportKeys] = {0, 1, 0, 0, 0};
    push({expect_layout("Import user keys from HMDB information",
                        {first, file_row,
                         {kDialogText, "Define keys to update / create"},
                         {kDialogCheck, "", "KEY_PATHWAY", 0},
                         {kDialogCheck, "", "KEY_CELLULAR_LOCATION", 0},
                         {kDialogCheck, "", "KEY_TISSUE", 0},
                         {kDialogCheck, "", "KEY_BIOFLUID", 0},
                         {kDialogCheck, "", "KEY_DISORDERS", 0},
                         {}}),
          toggle(7), ok()});
    EXPECT_EQ(edit_hmdb_import_keys(keys, hmdb), 1);
    EXPECT_EQ(std::vector<int>(keys, keys + 5), (std::vector<int>{0, 1, 0, 0, 1}));

    int first_column = 0;
    push({expect_layout("Match file names",
                        {{kDialogText, "Keys will be attached to VUVOD spectra of compounds."},
                         {kDialogText, "The contents of the first columns of the table is used"},
                         {kDialogText, "to find the corresponding compounds."},
                         {kDialogRadio, "First column contains", "", 4, "", "",
                          {"compound name", "full path to spectrum", "dataset name as part of compound name ",
                           "expno as part of compound name "}},
                         {}}),
          pick(3, 3), ok()});
    EXPECT_EQ(edit_key_table_matching(&first_column), 1);
    EXPECT_EQ(first_column, 3);

    char folder[64] = "e:\\My_project";
    push({expect_layout("Select a project folder name",
                        {{kDialogText, "Details of a project are stored in a project folder"},
                         {kDialogText, "Absolute folder names (like e:\\My_project) recommended"},
                         {kDialogFolder, "Name of project folder", "", 32},
                         {}}),
          cancel()});
    EXPECT_EQ(ask_project_folder(folder), 0);
}

TEST_F(ProjectFormsTest, ProjectSelectionListsTheRegisteredProjects) {
    auto selection = std::make_unique<ProjectSelection>();
    register_projects({});
    push({plat::step_answer(plat::BoxResult::Ok)});
    // With no project the selection form does not open: a message box takes the queued answer and
    // the result is -1, distinct from the 0 of Cancel.
    EXPECT_EQ(select_project_data(selection.get(), 1, 0, 0), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "There are no registered projects!");

    register_projects({"/p/alpha", "/p/b"});
    // Set so that the clearing of this field by the call can be seen below.
    selection->caseSensitive = 1;
    // Names are padded to the longest one plus two blanks: /p/alpha has 8 characters, so both
    // labels are 10 wide. Projects stand in registered order, so toggling row 1 sets selected[1].
    push({expect_layout("Select data from projects", {{kDialogCheck, "/p/alpha  ", "", 32},
                                                      {kDialogCheck, "/p/b      ", "", 32},
                                                      {kDialogSeparator},
                                                      {kDialogCheck, "evaluate keys       ", "", 32},
                                                      {}}),
          toggle(1), ok()});
    EXPECT_EQ(select_project_data(selection.get(), 1, 0, 1), 1);
    EXPECT_EQ(selection->projectCount, 2);
    EXPECT_STREQ(selection->folders[0], "/p/alpha");
    EXPECT_STREQ(selection->folders[1], "/p/b");
    EXPECT_EQ(selection->selected[1], 1);
    EXPECT_EQ(selection->caseSensitive, 0);

    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select project");
              const std::vector<Row> r = rows(d);
              ASSERT_EQ(r.size(), 6u);
              EXPECT_EQ(r[3].label, "evaluate spectrum title ");
          }),
          cancel()});
    EXPECT_EQ(select_project_data(selection.get(), 0, 1, 0), 0);
}

}  // namespace
