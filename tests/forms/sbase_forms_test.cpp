// The spectra-base selection forms: the spectra-base and property rows, the
// selection forms over the registered bases, the folder of new bases, and
// the preparation details.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forms/edit_vexa.h"
#include "forms/form_table.h"
#include "forms_fixture.h"
#include "sbase_fixture.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "data/vuvod_records.h"

namespace {

using namespace forms_test;

// Reads the choice labels of field i up to the closing null pointer, in the order the form shows
// them; a field without choices gives an empty list. With second set they come from extra2, not
// extra1.
std::vector<std::string> sbase_choices(const DialogRecord* d, int i, bool second = false) {
    std::vector<std::string> out;
    const DialogArg& arg = second ? field(d, i).extra2 : field(d, i).extra1;
    for (const char* const* c = arg.as_choices(); c && *c; ++c) out.push_back(*c);
    return out;
}

// Gives each test a session folder and a fresh selection. The usual order in a test is to register
// the bases, queue the dialog steps and then call the form, which works through the steps; after
// that the test looks at the result, the selection and the files in the session folder.
class SbaseFormsTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        std::filesystem::create_directories(dir_.file("home/MO_SESSION"));
        selection_ = std::make_unique<VuvodSelection>();
    }
    void register_bases(const std::vector<std::string>& bases) { register_sbases(dir_, bases); }
    std::string session_path(const std::string& name) const { return dir_.file("home/MO_SESSION/" + name); }
    // Binary mode keeps the bytes as written, so two reads can be compared exactly. A file that
    // does not exist reads as an empty string, so existence has to be checked separately.
    std::string read_session(const std::string& name) const {
        std::ifstream in(session_path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::unique_ptr<VuvodSelection> selection_;
};

// --- the spectra-base rows ---------------------------------------------------------

TEST_F(SbaseFormsTest, RowsOfOneFewAndManyBases) {
    struct Case {
        int bases;
        std::vector<Row> rows;
    };
    // The number of bases decides the shape. One base needs no choice and becomes plain text, with
    // a second line of blanks. Three bases get check boxes labelled with the name, the last
    // registered first. With six the names move from the label to the trailer, so the labels are
    // empty, and there is no closing separator. Names are padded to the longest plus two blanks:
    // /b/s1/ has 6 characters and fills 8.
    const std::vector<Case> cases = {
        {1, {{kDialogSeparator, "", 0}, {kDialogText, "/b/s1/  ", 32}, {kDialogText, std::string(16, ' '), 32},
             {kDialogSeparator, "", 0}}},
        {3, {{kDialogSeparator, "", 0}, {kDialogCheck, "/b/s3/  ", 0}, {kDialogCheck, "/b/s2/  ", 0},
             {kDialogCheck, "/b/s1/  ", 0}, {kDialogSeparator, "", 0}}},
        {6, {{kDialogSeparator, "", 0}, {kDialogCheck, "", 0}, {kDialogCheck, "", 0}, {kDialogCheck, "", 0},
             {kDialogCheck, "", 0}, {kDialogCheck, "", 0}, {kDialogCheck, "", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bases);
        std::vector<std::string> bases;
        for (int i = 1; i <= c.bases; ++i) bases.push_back("/b/s" + std::to_string(i) + "/");
        register_bases(bases);
        VuvodSelection& s = *selection_;
        // One selection serves all cases, so it is reset before each. Flags start at 1 except in
        // slot 0: that shows which flags the call clears, which it keeps and whether it sets the
        // one of a single base.
        s = VuvodSelection{};
        for (int& flag : s.selected) flag = 1;
        s.selected[0] = 0;
        FormTable t;
        // A row already in the table shows that the new rows are appended. It shifts the indexes
        // below: the separator is row 1 and the bases begin at row 2.
        t.add({"first", nullptr, kDialogText});
        SbaseNameList list;
        EXPECT_EQ(vuvod_rows_add(&s, t, list, 1, 0), static_cast<int>(c.rows.size()));
        std::vector<Row> got;
        for (int i = 1; i < t.count(); ++i) got.push_back({t[i].type, t[i].label ? t[i].label : "", t[i].width});
        EXPECT_EQ(got, c.rows);
        EXPECT_EQ(s.vuvodCount, c.bases);
        EXPECT_STREQ(s.slots[c.bases - 1].path, bases.back().c_str());
        // The flags of the listed slots stay as loaded (one base: marked).
        EXPECT_EQ(s.selected[0], c.bases == 1 ? 1 : 0);
        if (c.bases > 1) EXPECT_EQ(s.selected[1], 1);
        // Flags beyond the registered bases are cleared, so a mark left over from a longer list
        // does not select a slot without a base.
        for (int i = c.bases; i < kVuvodSlots; ++i) EXPECT_EQ(s.selected[i], 0) << i;
        if (c.bases == 6) {
            EXPECT_STREQ(t[2].trailer, "/b/s6/  ");
            EXPECT_STREQ(t[7].trailer, "/b/s1/  ");
            // A box writes straight to the flag of its slot, so the reversed order needs no
            // mapping afterwards. With six bases row 2 is slot 5 and row 7 is slot 0.
            EXPECT_EQ(t[7].value.ptr, &s.selected[0]);
        }
        if (c.bases == 3) EXPECT_EQ(t[2].value.ptr, &s.selected[2]);
    }

    // No base: nothing written, all flags cleared.
    register_bases({});
    FormTable t;
    SbaseNameList list;
    selection_->selected[0] = 1;
    EXPECT_EQ(vuvod_rows_add(selection_.get(), t, list, 1, 0), 0);
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(selection_->selected[0], 0);
}

TEST_F(SbaseFormsTest, RowsPadLongNamesWithoutOverflow) {
    // The name has 191 characters, and with two blanks its label takes 193. The short name of 9
    // characters gets 191 - 9 + 2 = 184 blanks to reach the same width.
    const std::string long_name = "/" + std::string(190, 'n');
    register_bases({long_name, "/b/short/"});
    FormTable t;
    SbaseNameList list;
    EXPECT_EQ(vuvod_rows_add(selection_.get(), t, list, 1, 0), 4);
    EXPECT_EQ(std::string(t[2].label), long_name + "  ");
    EXPECT_EQ(std::string(t[1].label), "/b/short/" + std::string(long_name.size() - 9 + 2, ' '));
    EXPECT_STREQ(selection_->slots[0].path, long_name.c_str());

    // The database lists, taken from the registry, keep the whole names too.
    FormTable t2;
    SbaseNameList list2;
    EXPECT_EQ(vuvod_rows_add(selection_.get(), t2, list2, 1, 1), 4);
    EXPECT_EQ(std::string(selection_->slots[0].path), long_name);
}

TEST_F(SbaseFormsTest, PropertyRowsAndTheirEnables) {
    FormTable t;
    int case_sensitive = 1, molecule = 0, peaks = 0, keys = 0, title_box = 0;
    char text[132] = "abc";
    // The group holds one array per choice of the mode radio. It is bound to the radio in row 0
    // and handed to the call, which enters its own rows in the three arrays.
    const int mode = t.add_group(3);
    int index = 0;
    t.bind(t.add({"mode", nullptr, kDialogRadio, 0, &index}), mode);
    // The result 8 is the length of the table with the mode row in it: seven property rows follow
    // row 0. vuvod_rows_add, by contrast, reports just the rows it added.
    EXPECT_EQ(vuvod_property_rows_add(t, mode, 1, &case_sensitive, 1, &molecule, 1, &peaks, 1, 1, &keys,
                                      &title_box, text),
              8);
    EXPECT_EQ(case_sensitive, 0);
    std::vector<Row> got;
    for (int i = 1; i < t.count(); ++i) got.push_back({t[i].type, t[i].label ? t[i].label : "", t[i].width});
    EXPECT_EQ(got, (std::vector<Row>{{kDialogSeparator, "", 0},
                                     {kDialogCheck, "evaluate keys       ", 32},
                                     {kDialogCheck, "evaluate peaks      ", 32},
                                     {kDialogCheck, "evaluate molecule", 32},
                                     {kDialogCheck, "evaluate spectrum title ", 32},
                                     {kDialogText, "search string in spectrum title", 0},
                                     {kDialogString, "string :", 40}}));
    EXPECT_STREQ(t[6].trailer, "");
    const auto table = t.finish();
    // The mode arrays: -1 under "name", 1 under the two others, for every row.
    const int32_t* const* modes = table[0].extra2.as_dependents();
    ASSERT_NE(modes, nullptr);
    // The outer array is indexed by choice and the inner ones by row number: -1 disables a row, 1
    // enables it and 0 leaves it alone.
    for (int i = 2; i <= 7; ++i) {
        EXPECT_EQ(modes[0][i], -1) << i;
        EXPECT_EQ(modes[1][i], 1) << i;
        EXPECT_EQ(modes[2][i], 1) << i;
    }
    EXPECT_EQ(modes[0][1], 0);  // not the separator
    // The string field only while the title box is checked.
    const int32_t* const* title_arrays = table[5].extra1.as_dependents();
    ASSERT_NE(title_arrays, nullptr);
    // Row 5 is the title box, with array 0 for unchecked and array 1 for checked. The string in
    // row 7 follows the box, while the text above it in row 6 has 0 and stays as it is.
    EXPECT_EQ(title_arrays[0][7], -1);
    EXPECT_EQ(title_arrays[1][7], 1);
    EXPECT_EQ(title_arrays[1][6], 0);

    // Without the peaks flag and without mode arrays.
    FormTable t2;
    EXPECT_EQ(vuvod_property_rows_add(t2, -1, 0, &case_sensitive, 0, &molecule, 1, nullptr, 1, 0, &keys, &title_box,
                                      text),
              2);
}

// --- select_from_sbases --------------------------------------------------------------

TEST_F(SbaseFormsTest, SelectFromSbasesModesColumnBreakAndEnables) {
    register_bases({"/b/a/", "/b/b/", "/b/c/"});
    struct Case {
        int mode, index, back;
    };
    // The radio position is the mode minus 1. The value 5 is out of range and opens on the third
    // choice; the selection then holds 3, so the correction reaches selectBy even though the form
    // is cancelled.
    for (const Case& c : {Case{1, 0, 1}, Case{2, 1, 2}, Case{5, 2, 3}}) {
        SCOPED_TRACE(c.mode);
        selection_->selectBy = c.mode;
        push({check([&](DialogRecord* d) {
                  EXPECT_EQ(title(d), "Select from spectra bases");
                  EXPECT_EQ(d->header, nullptr);
                  ASSERT_GE(rows(d).size(), 6u);
                  EXPECT_EQ(rows(d)[4], (Row{kDialogSeparator, "", 0}));
                  EXPECT_EQ(rows(d)[5], (Row{kDialogColumn, "", 0}));
                  EXPECT_EQ(rows(d)[6], (Row{kDialogRadio, "select spectra by", 0}));
                  EXPECT_EQ(sbase_choices(d, 6), (std::vector<std::string>{"name", "properties (keys, peaks, etc.)",
                                                                           "name and properties"}));
                  EXPECT_EQ(checked_choice(d, 6), c.index);
              }),
              plat::step_click("Cancel")});
        EXPECT_EQ(select_from_sbases(selection_.get(), 1, 1, 1, 0, 0, 1, 1, 0), 0);
        EXPECT_EQ(selection_->selectBy, c.back);
    }
    EXPECT_FALSE(std::filesystem::exists(session_path("morvena.sbfdef")));

    // "properties" disables the patterns, "name" every property row.
    selection_->selectBy = 3;
    selection_->fileName[0] = '\0';
    std::snprintf(selection_->fileName, sizeof selection_->fileName, "%s",
                  session_path("morvena.sbfdef").c_str());
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogSeparator, "", 0},
                                                   {kDialogCheck, "/b/c/  ", 0},
                                                   {kDialogCheck, "/b/b/  ", 0},
                                                   {kDialogCheck, "/b/a/  ", 0},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogColumn, "", 0},
                                                   {kDialogRadio, "select spectra by", 0},
                                                   {kDialogText, "compound name   : * allowed", 0},
                                                   {kDialogText, "experiment type : *, 1D, 2D allowed", 0},
                                                   {kDialogString, "compound name     ", 32},
                                                   {kDialogString, "experiment type   ", 32},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogCheck, "evaluate keys       ", 32},
                                                   {kDialogCheck, "evaluate molecule", 32},
                                                   {kDialogCheck, "evaluate spectrum title ", 32},
                                                   {kDialogText, "search string in spectrum title", 0},
                                                   {kDialogString, "string :", 40}}));
              // Mode 3 searches by name and properties, so the two patterns in rows 9 and 10 and
              // the property boxes in rows 12 to 14 are open together. Row 16 also depends on the
              // title box in row 14.
              for (int i : {9, 10, 12, 13, 14}) EXPECT_TRUE(enabled(d, i)) << i;
              EXPECT_FALSE(enabled(d, 16));  // title box unchecked
          }),
          plat::step_click("properties (keys, peaks, etc.)"), check([](DialogRecord* d) {
              EXPECT_FALSE(enabled(d, 9));
              EXPECT_FALSE(enabled(d, 10));
              for (int i : {12, 13, 14}) EXPECT_TRUE(enabled(d, i)) << i;
              // A mouse press and release on the control itself, so the box goes through its own
              // handling and the enabling of row 16 is tested along with it.
              press_control(d->controls[14]);
              EXPECT_TRUE(enabled(d, 16));
          }),
          plat::step_click("name"), check([](DialogRecord* d) {
              EXPECT_TRUE(enabled(d, 9));
              // Row 16 is disabled as well, although the title box is still checked: the mode
              // arrays cover the string row too.
              for (int i : {12, 13, 14, 16}) EXPECT_FALSE(enabled(d, i)) << i;
          }),
          plat::step_click("OK")});
    EXPECT_EQ(select_from_sbases(selection_.get(), 1, 1, 1, 0, 0, 1, 1, 0), 1);
    EXPECT_EQ(selection_->selectBy, 1);
    // Disabling the title box does not reset its value; the check made under the other mode is
    // still delivered.
    EXPECT_EQ(selection_->evaluateTitle, 1);
    EXPECT_TRUE(std::filesystem::exists(session_path("morvena.sbfdef")));
}

TEST_F(SbaseFormsTest, SelectFromSbasesWithoutBasesOrRows) {
    register_bases({});
    push({plat::step_answer(plat::BoxResult::Ok)});
    // Asking for base rows with none registered ends with a message and -1. Cancel gives 0, so a
    // caller can tell the two apart.
    EXPECT_EQ(select_from_sbases(selection_.get(), 1, 0, 0, 0, 0, 1, 1, 0), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "There are no registered spectra bases !");

    // Without the rows and without property requests: the two patterns only.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogString, "compound name     ", 32},
                                                   {kDialogString, "experiment type   ", 32},
                                                   {kDialogSeparator, "", 0}}));
          }),
          plat::step_click("Cancel")});
    // The registry is still empty, but here no base rows are wanted, so the form opens as usual
    // and Cancel returns 0.
    EXPECT_EQ(select_from_sbases(selection_.get(), 0, 0, 0, 0, 1, 0, 1, 0), 0);
}

// --- select_sbases and its form --------------------------------------------------------

TEST_F(SbaseFormsTest, SingleBaseChoiceFromTheTopSlotDown) {
    VuvodSelection& s = *selection_;
    // The slots are filled by hand and with gaps, because select_sbases_form takes the bases from
    // the selection it is given. Empty slots get no choice.
    for (int i : {3, 7, 9}) std::snprintf(s.slots[i].path, kVuvodNameSize, "/b/slot%d/", i);
    // Two flags are set, but a radio can show one. The scan runs from the top slot down and meets
    // slot 7 first, which is position 1 in the list 9, 7, 3.
    s.selected[3] = s.selected[7] = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select spectra base");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "", 32}}));
              EXPECT_EQ(sbase_choices(d, 0),
                        (std::vector<std::string>{"/b/slot9/", "/b/slot7/", "/b/slot3/"}));
              EXPECT_EQ(checked_choice(d, 0), 1);
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(select_sbases_form({}, &s, nullptr, 1), 0);
    // The surplus flag is gone even though the form was cancelled: the flags are reduced to the
    // one shown.
    EXPECT_EQ(s.selected[3], 0);
    EXPECT_EQ(s.selected[7], 1);
    EXPECT_FALSE(std::filesystem::exists(session_path("morvena.sbfdef")));

    push({plat::step_click("/b/slot3/"), plat::step_click("OK")});
    EXPECT_EQ(select_sbases_form({}, &s, nullptr, 1), 1);
    EXPECT_EQ(s.selected[3], 1);
    EXPECT_EQ(s.selected[7], 0);
    EXPECT_STREQ(s.currentVuvod, "/b/slot3/");
    const std::string saved = read_session("morvena.sbfdef");
    // The chosen path is the first line of the file: nine characters and the line end make the ten
    // compared.
    EXPECT_EQ(saved.substr(0, 10), "/b/slot3/\n");

    // Cancel leaves the file as it was.
    push({plat::step_click("/b/slot9/"), plat::step_click("Cancel")});
    EXPECT_EQ(select_sbases_form({}, &s, nullptr, 1), 0);
    EXPECT_EQ(read_session("morvena.sbfdef"), saved);

    // Several: check boxes on the flags, the other title.
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select spectra base(s)");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogCheck, "/b/slot9/", 32},
                                                   {kDialogCheck, "/b/slot7/", 32},
                                                   {kDialogCheck, "/b/slot3/", 32}}));
              // In this mode the boxes act on the flags directly, so row 0 is bound to slot 9, the
              // highest one filled.
              EXPECT_EQ(field(d, 0).value.ptr, &s.selected[9]);
          }),
          plat::step_click("OK")});
    EXPECT_EQ(select_sbases_form({}, &s, nullptr, 0), 1);
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Mine"); }), plat::step_click("Cancel")});
    EXPECT_EQ(select_sbases_form({}, &s, "Mine", 0), 0);
}

TEST_F(SbaseFormsTest, SelectSbasesListsTheRegistry) {
    register_bases({"/b/one/", "/b/two/"});
    VuvodSelection& s = *selection_;
    // A leftover far above the two registered bases. The call has to empty it, or it would turn up
    // as a further choice at the head of the list.
    std::snprintf(s.slots[20].path, kVuvodNameSize, "stale");
    push({check([](DialogRecord* d) {
              EXPECT_EQ(sbase_choices(d, 0), (std::vector<std::string>{"/b/two/", "/b/one/"}));
          }),
          plat::step_click("/b/two/"), plat::step_click("OK")});
    EXPECT_EQ(select_sbases({}, &s, nullptr, 1, 1, 0), 1);
    EXPECT_EQ(s.vuvodCount, 2);
    EXPECT_STREQ(s.slots[20].path, "");
    EXPECT_EQ(s.selected[1], 1);
    EXPECT_STREQ(s.currentVuvod, "/b/two/");

    register_bases({});
    push({plat::step_answer(plat::BoxResult::Ok)});
    // Here an empty registry gives 0, the same as Cancel, and not the -1 of select_from_sbases;
    // the message is the difference.
    EXPECT_EQ(select_sbases({}, &s, nullptr, 1, 1, 0), 0);
    EXPECT_EQ(shown().back().text, "There does not exist any spectra base");
}

TEST_F(SbaseFormsTest, SelectSbasesFolderOfNewBases) {
    // A buffer as first argument asks for the folder of new bases in place of a choice, so the
    // selection may be null. The empty buffer makes the form propose My_vuvod in the home folder.
    char folder[192] = "";
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select spectra base(s)");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFolder, "Spectra base directory", 32}}));
              EXPECT_EQ(text_of(d, 0), std::string(home_dir()) + "/My_vuvod");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(select_sbases(folder, nullptr, nullptr, 0, 1, 0), 0);
    char stored[256] = "";
    // settings_load returns 0 on success. The proposed folder is stored even though the form was
    // cancelled, and the next form opens with it.
    ASSERT_EQ(settings_load("vuvod_create_path", "%s", stored), 0);
    EXPECT_EQ(std::string(stored), std::string(home_dir()) + "/My_vuvod");

    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), std::string(home_dir()) + "/My_vuvod"); }),
          set_text(0, "/d/vv//"), plat::step_click("OK")});
    EXPECT_EQ(select_sbases(folder, nullptr, nullptr, 0, 1, 0), 1);
    // Both trailing slashes are cut, from /d/vv// to /d/vv, before the path goes to the buffer and
    // to the settings.
    EXPECT_STREQ(folder, "/d/vv");
    ASSERT_EQ(settings_load("vuvod_create_path", "%s", stored), 0);
    EXPECT_STREQ(stored, "/d/vv");
}

// --- compounds, rename, add spectrum, alternative names -----------------------------------

TEST_F(SbaseFormsTest, CompoundSearchInOneBase) {
    EXPECT_EQ(select_vuvod_compounds(selection_.get(), 0, 0), 0);
    register_bases({"/b/one/", "/b/two/", "/b/three/"});
    VuvodSelection& s = *selection_;
    for (int& flag : s.selected) flag = 1;
    s.caseSensitive = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select compounds from spectra base");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "", 32},
                                                   {kDialogString, "compound  ", 20},
                                                   {kDialogCheck, "", 0}}));
              EXPECT_STREQ(field(d, 2).trailer, " evaluate molecule");
              EXPECT_EQ(checked_choice(d, 0), 0);  // slot 2, the first flagged from the top
          }),
          plat::step_click("/b/one/"), plat::step_click("OK")});
    EXPECT_EQ(select_vuvod_compounds(&s, 1, 0), 1);
    EXPECT_EQ(s.caseSensitive, 0);
    // The click on the last choice moves the mark from slot 2 to slot 0; the remaining flags are
    // cleared, those of unused slots included.
    for (int i = 0; i < kVuvodSlots; ++i) EXPECT_EQ(s.selected[i], i == 0 ? 1 : 0) << i;
    EXPECT_STREQ(s.currentVuvod, "/b/one/");
    EXPECT_TRUE(std::filesystem::exists(session_path("morvena.sbfdef")));

    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "rename in /b/one/");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogString, "compound          ", 32},
                                                   {kDialogString, "experiment type   ", 32}}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(ask_rename_compound(&s, "/b/one/"), 0);
}

TEST_F(SbaseFormsTest, AddSpectrumAndAlternativeNamesLayout) {
    int info = 0, keys = 1, mol = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "add spectrum to VUVOD");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogCheck, "", 0}, {kDialogCheck, "", 0}}));
              EXPECT_STREQ(field(d, 0).trailer, "edit compound info file ");
              EXPECT_STREQ(field(d, 1).trailer, "attach keys to spectrum ");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_vuvod_add_spectrum(&info, &keys, nullptr), 0);
    push({check([](DialogRecord* d) {
              ASSERT_EQ(rows(d).size(), 3u);
              EXPECT_STREQ(field(d, 2).trailer, "add molfile (spectrum / data set directory)");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_vuvod_add_spectrum(&info, &keys, &mol), 0);

    auto names = std::make_unique<AlternativeNames>();
    std::snprintf(names->name, sizeof names->name, "glucose");
    push({check([&](DialogRecord* d) {
        EXPECT_EQ(title(d), "alternative names");
        // One heading and 32 input fields. Row i edits alternatives[i - 1], so row 32 ends at
        // alternatives[31] and the text typed in row 1 arrives in alternatives[0].
        ASSERT_EQ(rows(d).size(), 33u);
        EXPECT_EQ(rows(d)[0], (Row{kDialogText, "alternative names for ", 0}));
        EXPECT_STREQ(field(d, 0).trailer, "glucose");
        for (int i = 1; i <= 32; ++i) EXPECT_EQ(rows(d)[i], (Row{kDialogString, "", 40}));
        EXPECT_EQ(field(d, 32).value.ptr, names->alternatives[31]);
    })});
    push(retype(1, "dextrose"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_alternative_names(names.get()), 1);
    EXPECT_STREQ(names->alternatives[0], "dextrose");
}

// --- preparation details ----------------------------------------------------------------

struct SbaseNoiseValues {
    int storage = 0, db_index = 0, definition = 0;
    char chosen[64] = "keep";
    // Four limits: a 1D form shows left and right, a 2D form adds bottom and top.
    float region[4] = {10, 9, 8, 7};
    float factor = 3.5f;
    std::int32_t level = 100;
    float ratio = 5;
    int solvent = 0, reference = 0, negative = 0, compound_file = 0, keys = 0, molecule = 0, exclusion = 0;
    char file[259] = "";
    // Passes the members by address, so what one form changes is the starting value of the next. A
    // null storage pointer selects the other variant of the form, with check boxes for the bases
    // in place of the storage column. The result is 1 for OK, 0 for Cancel and -1 when that
    // variant finds no base.
    int open(VuvodSelection* s, bool with_storage, const char* const* db_names, int dimension) {
        return edit_vuvod_noise(with_storage ? &storage : nullptr, s, db_names, &db_index, chosen, &definition,
                                region, &factor, &level, &ratio, &solvent, &reference, &negative, &compound_file,
                                &keys, &molecule, &exclusion, file, dimension);
    }
};

TEST_F(SbaseFormsTest, PreparationDetailsNoiseChoicesAndStorage) {
    register_bases({"/b/one/", "/b/two/"});
    VuvodSelection& s = *selection_;
    s.selected[1] = 1;
    std::snprintf(s.fileName, sizeof s.fileName, "%s", session_path("morvena.sbfdef").c_str());
    const char* const db_names[] = {"db_a", "db_b", nullptr};
    SbaseNoiseValues v;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Details for automated spectrum preparation");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "noise level definition", 0},
                                                   {kDialogText, "noise area", 0},
                                                   {kDialogFloat, "left        ", 10},
                                                   {kDialogFloat, "right       ", 10},
                                                   {kDialogFloat, "noise factor", 10},
                                                   {kDialogInt, "user defined noise level", 15},
                                                   {kDialogFloat, "intensity ratio         ", 15},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogRadio, "delete exclusion regions", 0},
                                                   {kDialogFileOpen, "exclusion file", 30},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogColumn, "", 0},
                                                   {kDialogRadio, "VUVOD stored on disk ", 32},
                                                   {kDialogList, "VUVOD stored on disk ", 32},
                                                   {kDialogList, "VUVOD stored in SQL  ", 32},
                                                   {kDialogString, "compound             ", 32},
                                                   {kDialogString, "experiment type      ", 32}}));
              EXPECT_STREQ(field(d, 6).extra1.as_text(), "0");
              EXPECT_STREQ(field(d, 6).extra2.as_text(), "100");
              EXPECT_STREQ(field(d, 8).trailer, " neglect solvent from ratio calculation");
              // "define noise level by number": only the user level.
              EXPECT_TRUE(enabled(d, 5));
              // The definition starts at 0, which leaves row 5 open and shuts the noise area, the
              // factor and the ratio with its solvent box. Storage 0 means disk, so the list in
              // row 19 is open and the SQL list in row 20 is not.
              for (int i : {2, 3, 4, 6, 8}) EXPECT_FALSE(enabled(d, i)) << i;
              EXPECT_TRUE(enabled(d, 9));
              EXPECT_TRUE(enabled(d, 19));
              EXPECT_FALSE(enabled(d, 20));
              EXPECT_EQ(text_of(d, 19), "/b/two/");  // the first flagged slot
          }),
          plat::step_click("intensity ratio (relative to biggest point in original spectrum)"),
          check([](DialogRecord* d) {
              // The new choice swaps the open rows: the ratio and its solvent box for the user
              // level. It is position 3, which the form leaves in definition after OK.
              EXPECT_TRUE(enabled(d, 6));
              EXPECT_TRUE(enabled(d, 8));
              EXPECT_FALSE(enabled(d, 5));
              EXPECT_FALSE(enabled(d, 2));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(v.open(&s, true, db_names, 1), 1);
    EXPECT_EQ(v.definition, 3);
    EXPECT_STREQ(v.chosen, "/b/two/");
    EXPECT_EQ(s.selected[0], 0);
    EXPECT_EQ(s.selected[1], 1);
    EXPECT_TRUE(std::filesystem::exists(session_path("morvena.sbfdef")));

    // The database name at its index; 2D shows bottom and top.
    v.storage = 1;
    v.db_index = 1;
    push({check([](DialogRecord* d) {
              // Bottom and top take rows 4 and 5, where the 1D form has the noise factor and the
              // user level.
              EXPECT_EQ(rows(d)[4], (Row{kDialogFloat, "bottom      ", 10}));
              EXPECT_EQ(rows(d)[5], (Row{kDialogFloat, "top         ", 10}));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(v.open(&s, true, db_names, 2), 1);
    EXPECT_STREQ(v.chosen, "db_b");
    // A stale database index copies nothing.
    v.db_index = 5;
    // Index 5 lies beyond the two names; the form still returns 1, and db_b is the value of the
    // previous call.
    push({plat::step_click("OK")});
    EXPECT_EQ(v.open(&s, true, db_names, 1), 1);
    EXPECT_STREQ(v.chosen, "db_b");

    // Rows variant: the spectra-base check boxes; none registered: -1.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[18], (Row{kDialogSeparator, "", 0}));
              // The separator ahead of the bases is row 18, where the other variant has the
              // storage radio, and the boxes run from the last registered base down.
              EXPECT_EQ(rows(d)[19], (Row{kDialogCheck, "/b/two/  ", 0}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(v.open(&s, false, nullptr, 1), 0);
    register_bases({});
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(v.open(&s, false, nullptr, 1), -1);
    EXPECT_EQ(shown().back().text, "There are no registered spectra bases !");
}

TEST_F(SbaseFormsTest, UnregisteredServiceIsNotAvailable) {
    // An empty set of services takes the place of the registered one. The form then answers with
    // its own message and 0, unlike the -1 it gives for an empty registry.
    form_data_services_register(FormDataServices{});
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(select_from_sbases(selection_.get(), 1, 0, 0, 0, 0, 1, 1, 0), 0);
    EXPECT_EQ(shown().back().text, "not available in this build");
}

}  // namespace
