// The user-key editor over the key definitions of spectra bases and
// projects, driven with scripted answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/vuvod_records.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_select.h"

namespace {

namespace fs = std::filesystem;
using namespace forms_test;
using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;
using form_layout::toggle;

plat::ScriptStep keyed_box_ok() { return plat::step_answer(plat::BoxResult::Ok); }

// Runs the editor against key definitions written to temporary folders. The result lists are
// members reused by successive calls within a test, which also shows whether a call clears what an
// earlier one left.
class KeyEditorTest : public FormsTest {
protected:
    std::string base(const std::string& name, const std::vector<UserKeyValues>& keys) const {
        const std::string root = dir_.file(name);
        fs::create_directories(root);
        // EXPECT is used because ASSERT can only stand in a function returning void. The last
        // argument selects the key file of a spectra base; the project test passes 2 instead.
        EXPECT_EQ(write_key_values(root.c_str(), keys, 1), 0);
        return root;
    }
    // Field index of the row labelled label.
    static int row_of(DialogRecord* d, const std::string& label) {
        const std::vector<Row> r = rows(d);
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i].label == label) return static_cast<int>(i);
        // The failure is recorded and index 0 returned, so the calling step carries on to its end
        // instead of indexing with a negative number.
        ADD_FAILURE() << "no row " << label;
        return 0;
    }
    std::vector<std::string> names_, values_;
};

TEST_F(KeyEditorTest, SearchOverTwoBasesShowsSharedKeysOnceWithTheDefaultValue) {
    const std::string a = base("A", {{"KEY_solvent", {"D2O"}}, {"KEY_temp", {"298"}}});
    const std::string b = base("B", {{"KEY_solvent", {"CDCl3"}}});
    const char* const bases[] = {a.c_str(), b.c_str(), nullptr};
    int any = 0;
    // Each key takes three fields, so KEY_solvent starts at 0 and KEY_temp at 3. pick(0, 1)
    // chooses "use existing value" and choose_item(1, 1) the second value, CDCl3. For KEY_temp the
    // list holds 298 and the default, so item 1 is "*". The second radio button of the filter row
    // is what later sets any to 1.
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "edit user keys (" + a + ", " + b + ")");
              const std::vector<Row> r = rows(d);
              int solvent = 0;
              // Adds one for each matching row. Both bases declare the key, so a total of 2 would
              // mean that the declarations were not merged.
              for (const Row& row : r) solvent += row.label == "KEY_solvent";
              EXPECT_EQ(solvent, 1);
              EXPECT_EQ(form_layout::recs(d)[0].choices,
                        (std::vector<std::string>{"do not use ", "use existing value ", "evaluate range "}));
              // The values of both bases are joined in base order, and the default passed to the
              // call is appended last.
              EXPECT_EQ(form_layout::recs(d)[1].choices, (std::vector<std::string>{"D2O", "CDCl3", "*"}));
          }),
          pick(0, 1), choose_item(1, 1), pick(3, 1), choose_item(4, 1), check([](DialogRecord* d) {
              plat::button_click(d->radio_buttons[static_cast<std::size_t>(row_of(d, "filter"))][1]);
          }),
          ok()});
    ASSERT_EQ(edit_spectrum_user_keys(bases, &names_, &values_, &any, 0, "*", 1), 1);
    EXPECT_EQ(names_, (std::vector<std::string>{"KEY_solvent", "KEY_temp"}));
    EXPECT_EQ(values_, (std::vector<std::string>{"CDCl3", "*"}));
    EXPECT_EQ(any, 1);

    // Cancelled: 0 and nothing chosen.
    push({cancel()});
    // The lists still hold the previous result when this call starts, so the check for empty names
    // proves that cancelling clears them.
    EXPECT_EQ(edit_spectrum_user_keys(bases, &names_, &values_, &any, 0, "*", 1), 0);
    EXPECT_TRUE(names_.empty());
}

TEST_F(KeyEditorTest, NoDeclarationsGiveAnEmptyListWithoutTheForm) {
    const std::string a = base("A", {});
    const char* const bases[] = {a.c_str(), nullptr};
    // No step is queued, as no form may open. The result is 1, the same as for a confirmed form,
    // so a caller must look at the lists to see that no key was chosen. A null pointer is accepted
    // for the any/all output.
    EXPECT_EQ(edit_spectrum_user_keys(bases, &names_, &values_, nullptr, 0, "*", 1), 1);
    EXPECT_TRUE(names_.empty());
    EXPECT_TRUE(values_.empty());
}

TEST_F(KeyEditorTest, NewKeyNamesGetThePrefixOrAreRefused) {
    const std::string a = base("A", {});
    const char* const bases[] = {a.c_str(), nullptr};
    struct Case {
        std::string typed, message, name;
    };
    // An empty message marks a name that is accepted; the third field is then the name expected in
    // the result. A name that already has the prefix does not get it twice.
    const std::vector<Case> cases = {
        {"color", "", "KEY_color"},
        {"KEY_color", "", "KEY_color"},
        {"", "A key name must contain at least one character!", ""},
        {"my key", "A key name must not contain non-printable character", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The steps rely on the order of the controls: the one before the name field is clicked to
        // use the row, and the one after it takes the value. The lambda refers to c, which is fine
        // as the steps run within the same pass of the loop.
        std::vector<plat::ScriptStep> steps = {check([&](DialogRecord* d) {
            const int name_row = row_of(d, "key name  ");
            plat::button_click(d->controls[static_cast<std::size_t>(name_row - 1)]);
            ButtonTextSet(d->controls[static_cast<std::size_t>(name_row)], c.typed.c_str());
            ButtonTextSet(d->controls[static_cast<std::size_t>(name_row + 1)], "red");
        }),
                                               ok()};
        // A refused name shows a message box that needs its own answer. For accepted names no such
        // step may be queued, as nothing would consume it.
        if (!c.message.empty()) steps.push_back(keyed_box_ok());
        push(steps);
        // The fifth argument is 1 here and 0 in the tests above. With it the form opens although
        // the base declares no keys, since a new one can be typed.
        const int result = edit_spectrum_user_keys(bases, &names_, &values_, nullptr, 1, nullptr, 1);
        if (c.message.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(names_, std::vector<std::string>{c.name});
            EXPECT_EQ(values_, std::vector<std::string>{"red"});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(shown().back().text, c.message);
        }
    }
}

TEST_F(KeyEditorTest, SpectraBaseSearchByUserKeys) {
    const std::string root = base("S", {{"KEY_solvent", {"D2O", "CDCl3"}}});
    // Only the Glucose line carries D2O. Alanine has another value and Valine has no keys, so both
    // must drop out of the search.
    dir_.write("S/vuvod.contents", "./ref/Alanine/1H/1r.cpr;KEY_solvent=CDCl3;\n./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O;\n"
                                   "./ref/Valine/1H/1r.cpr\n");
    auto s = std::make_unique<VuvodSelection>();
    vuvod_selection_load(s.get());
    s->vuvodCount = 1;
    s->selected[0] = 1;
    s->selectBy = 3;
    std::snprintf(s->slots[0].path, kVuvodNameSize, "%s", root.c_str());
    char* list[8] = {};
    char buffer[8 * 192] = {};
    // Starts at a wrong value so that the later check for 1 proves the call sets it.
    int count = 5;
    // Item 0 is D2O, the first declared value. The list that follows must then offer one line,
    // which is clicked and confirmed.
    push({pick(0, 1), choose_item(1, 0), ok(),
          check_list([](const plat::ScriptContext& c) { EXPECT_EQ(list_lines(c).size(), 1u); }),
          plat::step_click_line(0), ok()});
    ASSERT_EQ(vuvod_data_select(s.get(), list, buffer, &count, 64, 3, 0, 1, 0, 1, 0), 1);
    ASSERT_EQ(count, 1);
    // The result is a full path: the base replaces the leading dot of the contents line, and the
    // key part after the semicolon is gone.
    EXPECT_EQ(std::string(list[0]), root + "/ref/Glucose/1H/1r.cpr");
}

TEST_F(KeyEditorTest, ProjectKeysFeedTheLineMatch) {
    ProjectSelection selection{};
    // The folder is passed with its trailing slash, the form in which project folders are kept.
    const std::string p = dir_.file("P") + "/";
    fs::create_directories(p);
    ASSERT_EQ(write_key_values(p.c_str(), {{"KEY_solvent", {"D2O"}}}, 2), 0);
    selection.projectCount = 1;
    selection.selected[0] = 1;
    std::snprintf(selection.folders[0], sizeof selection.folders[0], "%s", p.c_str());
    push({pick(0, 1), choose_item(1, 0), ok()});
    ASSERT_EQ(project_key_editor(&selection), 1);
    ASSERT_EQ(selection.keyCount, 1);
    EXPECT_STREQ(selection.keyNames[0], "KEY_solvent");
    // The line must carry the chosen key with the chosen value. Another value fails, and so does a
    // line without any keys.
    EXPECT_EQ(project_user_keys_match("/d/1r;KEY_solvent=D2O;", &selection), 1);
    EXPECT_EQ(project_user_keys_match("/d/1r;KEY_solvent=H2O;", &selection), 0);
    EXPECT_EQ(project_user_keys_match("/d/1r", &selection), 0);
}

}  // namespace
