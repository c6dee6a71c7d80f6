// User keys with their remembered values, the spectra-base source, the
// database connection and the spectra-base forms no command opens.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "form_layout_check.h"
#include "forms/edit_vexa.h"
#include "forms_fixture.h"

namespace {

using namespace forms_test;
using form_layout::cancel;
using form_layout::expect_enabled;
using form_layout::expect_layout;
using form_layout::ok;
using form_layout::pick;
using form_layout::Rec;
using form_layout::toggle;
using Strings = std::vector<std::string>;

// The position in each table is the mode number that edit_user_keys hands back in modes and writes
// at the head of a KEY_SETTINGS file. With this table "2 7.5" means "evaluate range " with the
// text 7.5, so reordering the entries would change what a remembered file means.
const Strings kUkRange = {"do not use ", "use existing value ", "evaluate range "};
// For keys that have a value list when new values may be entered. A key without a list gets just
// "do not use " and "new value ", so mode 1 means a list entry for one key and typed text for
// another.
const Strings kUkNewList = {"do not use ", "use existing value ", "new value "};
const Strings kUkEdit = {"do not use ", "edit value "};
// The index is the filter result: 0 for AND, 1 for OR. The padding is part of the expected label
// and is compared as it stands.
const Strings kUkFilter = {"AND", "OR                               "};

// Value buffers of the keys and the spans the form takes.
struct UkValues {
    // The buffers start zeroed and strncpy fills at most 127 of their 128 bytes, so the last byte
    // stays a terminator however long start is. texts gets its full size before the loop, because
    // each span points into it and a later reallocation would leave the spans dangling.
    explicit UkValues(int n, const char* start = "") : texts(static_cast<std::size_t>(n)) {
        for (auto& t : texts) {
            std::strncpy(t.data(), start, t.size() - 1);
            spans.emplace_back(t);
        }
    }
    // Reads the buffer as a C string, so bytes left over after the first terminator don't count in
    // the comparisons.
    std::string at(int i) const { return texts[static_cast<std::size_t>(i)].data(); }
    std::vector<std::array<char, 128>> texts;
    // Points into texts of the same object. A copied UkValues would have spans that still refer to
    // the buffers of the original, so pass it by reference.
    std::vector<std::span<char>> spans;
};

// Each key is remembered in its own file, home/MO_SESSION/KEY_SETTINGS_<key>, holding the mode,
// one space and the value. The helpers plant such files before a form opens and read them back
// after it closes.
class UserKeyFormsTest : public FormsTest {
protected:
    std::string session(const std::string& name) const { return dir_.file("home/MO_SESSION/" + name); }
    // Takes the raw file text, mode included, such as "1 b". The directory is created first
    // because a test may call this before any form has made it; an existing directory is no error.
    void remember(const std::string& key, const std::string& text) const {
        std::filesystem::create_directories(dir_.file("home/MO_SESSION"));
        dir_.write("home/MO_SESSION/KEY_SETTINGS_" + key, text);
    }
    std::string key_file(const std::string& key) const {
        return vexa_test::read_file(session("KEY_SETTINGS_" + key));
    }
    // Gives an empty set when the directory doesn't exist, so "nothing was written" needs no
    // special case. A set also makes the comparison independent of the order in which the
    // directory is listed.
    std::set<std::string> session_files() const {
        std::set<std::string> out;
        if (std::filesystem::exists(dir_.file("home/MO_SESSION")))
            for (const auto& e : std::filesystem::directory_iterator(dir_.file("home/MO_SESSION")))
                out.insert(e.path().filename().string());
        return out;
    }
};

// --- edit_user_keys ------------------------------------------------------------------------

TEST_F(UserKeyFormsTest, KeysOpenOnTheirRememberedChoiceAndOkRemembersThem) {
    // Mode 2 with the value 7.5. ph gets no file on purpose, so one form shows both a remembered
    // key and one that was never stored.
    remember("conc", "2 7.5");
    const char* const keys[] = {"conc", "ph"};
    const char* const ph_values[] = {"7.0", "7.4", nullptr};
    const char* const* lists[] = {nullptr, ph_values};
    // The incoming text "old", mode 1 and index 3 are all meant to lose: conc is replaced by its
    // file and ph falls back to "do not use ". Index 3 also lies beyond the two entries of the ph
    // list.
    UkValues values(2, "old");
    int modes[2] = {1, 1};
    int index[2] = {3, 3};
    int define = 0;
    char new_name[32] = "KEY_";
    char new_value[32] = "";
    int filter = 0;
    // Rows count from 0 and the rule strings refer to them: "0:{1-} 1:{1+}" disables row 1 for
    // choice 0 and enables it for choice 1. A key without a list takes two rows, radio and text;
    // ph has a list and takes three, with choice 1 enabling the list and choice 2 the text.
    push({expect_layout("Select keys and values",
                        {{kDialogRadio, "conc", "", 20, "", "", kUkRange, "0:{1-} 1:{1+} 2:{1+}"},
                         {kDialogString, "", "", 40},
                         {kDialogRadio, "ph", "", 20, "", "", kUkRange, "0:{3- 4-} 1:{3+ 4-} 2:{3- 4+}"},
                         {kDialogList, "", "", 40, "", "", {"7.0", "7.4"}},
                         {kDialogString, "", "", 40},
                         {kDialogSeparator},
                         {kDialogCheck, "", "define new key", 0, "", "", {}, "0:{7- 8-} 1:{7+ 8+}"},
                         {kDialogString, "key name  ", "", 20},
                         {kDialogString, "key value ", "", 20},
                         {kDialogRadio, "filter", "", 0, "", "", kUkFilter},
                         {}}),
          check([](DialogRecord* d) {
              // conc opens on 2 although the caller passed mode 1, so the remembered file wins
              // over the argument.
              EXPECT_EQ(checked_choice(d, 0), 2);
              EXPECT_EQ(text_of(d, 1), "7.5");
              EXPECT_EQ(checked_choice(d, 2), 0);  // no file: "do not use "
          }),
          expect_enabled({1, 3, 4, 7, 8}, {1}), toggle(6), expect_enabled({1, 3, 4, 7, 8}, {1, 7, 8}), toggle(6),
          expect_enabled({7, 8}, {}), ok()});
    EXPECT_EQ(edit_user_keys(keys, lists, values.spans.data(), modes, index, 2, &define, new_name, new_value, 0, 0,
                             &filter, "Select keys and values"),
              1);
    EXPECT_EQ(modes[0], 2);
    EXPECT_EQ(values.at(0), "7.5");
    // OK with "do not use " also empties the value, so the "old" the caller passed in is gone. The
    // file still gets written, as "0 " with nothing after the space.
    EXPECT_EQ(modes[1], 0);
    EXPECT_EQ(values.at(1), "");
    EXPECT_EQ(key_file("conc"), "2 7.5");
    EXPECT_EQ(key_file("ph"), "0 ");
    EXPECT_EQ(filter, 0);
}

// The three keys of the first column take rows 0 to 6, because k1 has an extra row for its list.
// The column break is row 7, and k3 and k4 follow in rows 8 to 11, which makes 12. The null define
// and filter pointers add no rows.
TEST_F(UserKeyFormsTest, FiveKeysTakeTwoColumnsCancelOnlyEmptiesUnusedValues) {
    const char* const keys[] = {"k0", "k1", "k2", "k3", "k4"};
    const char* const k1_values[] = {"a", "b", "c", nullptr};
    const char* const* lists[] = {nullptr, k1_values, nullptr, nullptr, nullptr};
    remember("k1", "1 b");
    // k3 has no list, so its mode 1 is "new value " and the rest of the line is the typed text. In
    // k1 the same mode 1 names a list entry.
    remember("k3", "1 typed");
    UkValues values(5, "junk");
    int modes[5] = {};
    int index[5] = {};
    push({check([](DialogRecord* d) {
              const std::vector<Row> r = rows(d);
              ASSERT_EQ(r.size(), 12u);
              EXPECT_EQ(r[5].label, "k2");
              EXPECT_EQ(r[7].type, kDialogColumn);
              EXPECT_EQ(r[8].label, "k3");
              EXPECT_EQ(form_layout::recs(d)[2].choices, kUkNewList);
              EXPECT_EQ(form_layout::recs(d)[8].choices, (Strings{"do not use ", "new value "}));
              EXPECT_EQ(checked_choice(d, 2), 1);
              // The file holds the text b, not a position; the list shows it selected as entry 1
              // of a, b, c.
              EXPECT_EQ(plat::combo_selection(d->controls[3]), 1);
              EXPECT_EQ(checked_choice(d, 8), 1);
              EXPECT_TRUE(enabled(d, 9));
          }),
          cancel()});
    EXPECT_EQ(edit_user_keys(keys, lists, values.spans.data(), modes, index, 5, nullptr, {}, {}, 1, 0, nullptr,
                             "t"),
              0);
    // Cancel writes no file: k0, k2 and k4 still have none, and k1 keeps its old content.
    EXPECT_EQ(session_files(), (std::set<std::string>{"KEY_SETTINGS_k1", "KEY_SETTINGS_k3"}));
    EXPECT_EQ(key_file("k1"), "1 b");
    // The buffers do change on cancel. Unused keys lose their "junk", while k1 and k3 come back
    // with their remembered texts, so a caller can't count on its old values after a result of 0.
    EXPECT_EQ(values.at(0), "");
    EXPECT_EQ(values.at(1), "b");
    EXPECT_EQ(values.at(3), "typed");
    EXPECT_EQ(values.at(4), "");

    // The edit-value table; choosing another list entry stores and remembers it.
    push({check([](DialogRecord* d) { EXPECT_EQ(form_layout::recs(d)[8].choices, kUkEdit); }), choose_item(3, 2),
          ok()});
    EXPECT_EQ(edit_user_keys(keys, lists, values.spans.data(), modes, index, 5, nullptr, {}, {}, 0, 1, nullptr,
                             "t"),
              1);
    EXPECT_EQ(values.at(1), "c");
    EXPECT_EQ(key_file("k1"), "1 c");
    EXPECT_EQ(key_file("k3"), "1 typed");
    // OK writes the unused keys too, so k0 gets a file now that it didn't get on cancel.
    EXPECT_EQ(key_file("k0"), "0 ");
}

TEST_F(UserKeyFormsTest, SmallKeyFormsAndTheFilterGroup) {
    // One key, no list, the range table and a filter: no "filter" group, filter 1.
    const char* const keys[] = {"only"};
    UkValues values(1);
    int mode = 0, index = 0, filter = 0;
    // With a single key there is nothing to combine, so the group is left out. The filter still
    // comes back as 1 rather than keeping its 0, which callers have to expect.
    push({expect_layout("keys", {{kDialogRadio, "only", "", 20, "", "", kUkRange, "0:{1-} 1:{1+} 2:{1+}"},
                                 {kDialogString, "", "", 40},
                                 {}}),
          ok()});
    EXPECT_EQ(edit_user_keys(keys, nullptr, values.spans.data(), &mode, &index, 1, nullptr, {}, {}, 0, 0, &filter,
                             "keys"),
              1);
    EXPECT_EQ(filter, 1);

    // Nothing to ask.
    EXPECT_EQ(edit_user_keys(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, {}, {}, 0, 0, &filter, "x"), 1);

    // Only the new key: its box opens unchecked with both texts disabled.
    int define = 0;
    char name[16] = "KEY_";
    char value[16] = "";
    // Reset because the earlier call left 1 here; otherwise the check below would pass even if the
    // form never set it.
    filter = 0;
    // Without keys the check box is row 1 and its two texts are rows 2 and 3. The box has to be
    // toggled before retype, since the texts are disabled until then.
    std::vector<plat::ScriptStep> steps = {expect_enabled({2, 3}, {}), toggle(1), expect_enabled({2, 3}, {2, 3})};
    for (auto& s : retype(2, "KEY_NEW")) steps.push_back(s);
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_user_keys(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &define, name, value, 1, 0, &filter,
                             "new"),
              1);
    EXPECT_EQ(define, 1);
    EXPECT_STREQ(name, "KEY_NEW");
    EXPECT_EQ(filter, 1);
    // The newly defined key leaves no file of its own. The one file present comes from the first
    // form of this test.
    EXPECT_EQ(session_files(), (std::set<std::string>{"KEY_SETTINGS_only"}));

    // A remembered value longer than the key's buffer is cut to it.
    remember("only", "2 " + std::string(300, 'v'));
    // The buffer has 128 bytes, so 127 characters and the terminator remain of the 300. The form
    // already shows the cut text, and the caller gets the same text although the dialog is
    // cancelled.
    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 1), std::string(127, 'v')); }), cancel()});
    EXPECT_EQ(edit_user_keys(keys, nullptr, values.spans.data(), &mode, &index, 1, nullptr, {}, {}, 0, 0, nullptr,
                             "keys"),
              0);
    EXPECT_EQ(values.at(0), std::string(127, 'v'));
}

// The key becomes part of a file name, so one with a path separator could reach outside the
// session directory, and an empty one would name no key. Such keys still appear in the form and
// can be picked; they are just not remembered.
TEST_F(UserKeyFormsTest, KeysWithoutAPlainFileNameAreNeitherReadNorWritten) {
    const char* const keys[] = {"../x", "a/b", "", "good"};
    UkValues values(4, "v");
    int modes[4] = {2, 2, 2, 2};
    // The answers must stand in the order the boxes appear: two before the form opens, then the
    // form itself, then two after OK. The empty name raises no box, so there are two per pass and
    // not three.
    int index[4] = {};
    // The two names the toolkit refuses say so once when read and once when written.
    std::vector<plat::ScriptStep> steps = {plat::step_answer(plat::BoxResult::Ok),
                                           plat::step_answer(plat::BoxResult::Ok),
                                           check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 0); }),
                                           pick(0, 2), pick(6, 2)};
    // Four keys without lists take two rows each, so "good" has its radio in row 6 and its text in
    // row 7.
    for (auto& s : retype(7, "1")) steps.push_back(s);
    for (auto& s : {ok(), plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)})
        steps.push_back(s);
    push(steps);
    EXPECT_EQ(edit_user_keys(keys, nullptr, values.spans.data(), modes, index, 4, nullptr, {}, {}, 0, 0, nullptr,
                             "bad"),
              1);
    EXPECT_EQ(session_files(), (std::set<std::string>{"KEY_SETTINGS_good"}));
    EXPECT_EQ(key_file("good"), "2 1");
    // Looks where the rejected names could have ended up: one level above the session directory
    // for "../x", and a subdirectory KEY_SETTINGS_a for "a/b".
    EXPECT_FALSE(std::filesystem::exists(dir_.file("home/x")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("home/MO_SESSION/KEY_SETTINGS_a")));
}

TEST_F(UserKeyFormsTest, KeyNameChoiceAndRename) {
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) names.push_back("KEY_" + std::to_string(i));
    // Filled only after names is complete. Growing that vector moves its strings, and pointers
    // taken earlier could then be invalid.
    std::vector<const char*> pointers;
    for (const auto& n : names) pointers.push_back(n.c_str());
    int choice = 3;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "rename user defined key");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "key name ", 20}}));
              EXPECT_EQ(checked_choice(d, 0), 3);
          }),
          pick(0, 9), ok()});
    // Ten names still fit a radio group; the eleventh below turns the row into a list. Either way
    // choice is the starting selection on entry and the zero-based pick on return.
    EXPECT_EQ(ask_key_name(pointers.data(), 10, &choice, "rename user defined key"), 1);
    EXPECT_EQ(choice, 9);
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogList, "key name ", 20}}));
              EXPECT_EQ(form_layout::recs(d)[0].choices.size(), 11u);
          }),
          choose_item(0, 4), ok()});
    EXPECT_EQ(ask_key_name(pointers.data(), 11, &choice, "remove user defined key"), 1);
    EXPECT_EQ(choice, 4);

    char new_name[24] = "";
    std::vector<plat::ScriptStep> steps = {expect_layout(
        "Select data source", {{kDialogText, "old key name: KEY_A"}, {kDialogString, "new key name ", "", 20}, {}})};
    // Row 0 is plain text with the old name, so the new name is typed into row 1.
    for (auto& s : retype(1, "KEY_B")) steps.push_back(s);
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_key_rename("KEY_A", new_name), 1);
    EXPECT_STREQ(new_name, "KEY_B");
}

// --- select_vuvod_data_source --------------------------------------------------------------

TEST_F(UserKeyFormsTest, VuvodDataSourceRowsFollowFlagsAndTheNameIsCopiedEvenAfterCancel) {
    const char* const sql[] = {"s1", "s2", nullptr};
    const char* const disk[] = {"d1", "d2", "d3", nullptr};
    const std::vector<std::string> three = {"QaVo Spectra stored in SQL database", "VUVOD stored in SQL database",
                                            "VUVOD stored on disk"};
    const std::vector<std::string> location = {"VUVOD stored in SQL database", "VUVOD stored on disk"};
    const Rec sql_row{kDialogList, "registered SBASEs (SQL)   ", "", 32, "", "", {"s1", "s2"}};
    const Rec disk_row{kDialogList, "registered SBASEs         ", "", 32, "", "", {"d1", "d2", "d3"}};
    struct Case {
        const char* name;
        int with_sql, no_disk, connected, source_in;
        std::vector<Rec> layout;
        plat::ScriptStep answer;
        int result, source_out;
        std::string chosen;
    };
    // All cases start with index 1 in both lists, so chosen tells which list was used: "s2" or
    // "d2". A source beyond the last choice comes back as the last one: 2 becomes 1 in "disk only"
    // and in "two sources". QaVo Spectra has no name to copy, so chosen becomes empty.
    const std::vector<Case> cases = {
        {"disk only, not connected", 0, 0, 0, 2, {disk_row, {}}, cancel(), 0, 1, "d2"},
        {"three sources", 1, 0, 1, 2,
         {{kDialogRadio, "Data source", "", 0, "", "", three, "0:{1- 2-} 1:{1+ 2-} 2:{1- 2+}"}, sql_row, disk_row, {}},
         ok(), 1, 2, "d2"},
        {"two sources", 1, 1, 1, 2,
         {{kDialogRadio, "Data source", "", 0, "", "", {three[0], three[1]}, "0:{1-} 1:{1+}"}, sql_row, {}}, ok(), 1,
         1, "s2"},
        {"QaVo spectra", 1, 1, 1, 0,
         {{kDialogRadio, "Data source", "", 0, "", "", {three[0], three[1]}, "0:{1-} 1:{1+}"}, sql_row, {}}, ok(), 1,
         0, ""},
        {"location, connected", 0, 0, 1, 0,
         {{kDialogRadio, "VUVOD location", "", 0, "", "", location, "0:{1+ 2-} 1:{1- 2+}"}, sql_row, disk_row, {}},
         cancel(), 0, 0, "s2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int source = c.source_in, sql_index = 1, disk_index = 1;
        // A non-empty start value tells a buffer that was emptied from one that was never touched.
        char chosen[8] = "stale";
        push({expect_layout("select VUVOD", c.layout), c.answer});
        EXPECT_EQ(select_vuvod_data_source(&source, &sql_index, sql, &disk_index, disk, c.with_sql, c.no_disk, chosen,
                                           nullptr, c.connected),
                  c.result);
        EXPECT_EQ(source, c.source_out);
        EXPECT_EQ(std::string(chosen), c.chosen);
    }

    // Without a source the database list alone; an index beyond it copies no name.
    int sql_index = 5;
    char chosen[8] = "stale";
    push({expect_layout("Pick", {sql_row, {}}), ok()});
    // With no source pointer and no disk index the disk list isn't offered, although its names are
    // passed. Index 5 lies beyond s1 and s2, so chosen is emptied rather than left at "stale".
    EXPECT_EQ(select_vuvod_data_source(nullptr, &sql_index, sql, nullptr, disk, 0, 0, chosen, "Pick", 1), 1);
    EXPECT_STREQ(chosen, "");
    // Nothing to show: no dialog.
    std::strcpy(chosen, "keep");
    // Not connected, so even the database list drops out. The result is 0 as after cancel, but
    // here chosen stays untouched, whereas a cancelled form does write it.
    EXPECT_EQ(select_vuvod_data_source(nullptr, &sql_index, sql, nullptr, disk, 0, 0, chosen, "Pick", 0), 0);
    EXPECT_STREQ(chosen, "keep");
}

// --- edit_database_connection -------------------------------------------------------------

DatabaseConnection uk_connection(const char* database, const char* user, const char* server, int number,
                                 const char* password = "", const char* port = "") {
    DatabaseConnection c;
    std::strcpy(c.database, database);
    std::strcpy(c.user, user);
    std::strcpy(c.server, server);
    std::strcpy(c.password, password);
    std::strcpy(c.port, port);
    c.number = number;
    return c;
}

TEST_F(UserKeyFormsTest, DatabaseConnectionPickFillsTheControlsAndBringsTheNumber) {
    DatabaseConnection edited = uk_connection("orig", "u", "h", 7, "secret", "5432");
    const DatabaseConnection first = uk_connection("metab", "anna", "srv1", 11, "p1", "1");
    const DatabaseConnection second = uk_connection("lipid", "bob", "srv2", 12, "pw2", "1521");
    const DatabaseConnection end = uk_connection("", "", "", 0);
    // The list carries no count; the entry with the empty database name ends it and must stay
    // last.
    const DatabaseConnection* const list[] = {&first, &second, &end};
    // The row order matters for the steps below: user 0, password 1, database 2, server 3, port 4
    // and the list button 5.
    push({expect_layout("Data base", {{kDialogString, "user     ", "", 30},
                                      {kDialogPassword, "password ", "", 30},
                                      {kDialogString, "database ", "", 30},
                                      {kDialogString, "server   ", "", 30},
                                      {kDialogString, "port     ", "", 30},
                                      {kDialogButton, "", "", 20},
                                      {}}),
          plat::step_click("select from list"), check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "select a data base connection");
              EXPECT_EQ(list_lines(c), (Strings{"metab           (anna            srv1)",
                                                "lipid           (bob             srv2)"}));
              EXPECT_EQ(plat::window_text(plat::window_child_by_id(c.window, 101)), "data base name  user");
          }),
          plat::step_click_line(1), plat::step_click("OK"), check([](DialogRecord* d) {
              EXPECT_EQ(text_of(d, 0), "bob");
              EXPECT_EQ(text_of(d, 1), "pw2");
              EXPECT_EQ(text_of(d, 2), "lipid");
              EXPECT_EQ(text_of(d, 3), "srv2");
              EXPECT_EQ(text_of(d, 4), "1521");
          }),
          ok()});
    EXPECT_EQ(edit_database_connection(&edited, list, "Data base"), 1);
    EXPECT_STREQ(edited.database, "lipid");
    EXPECT_STREQ(edited.password, "pw2");
    // The number has no control of its own. It follows the picked connection, so the 7 of the
    // original gives way to the 12 of lipid.
    EXPECT_EQ(edited.number, 12);

    // A picked connection whose name is then changed brings no number.
    std::vector<plat::ScriptStep> steps = {plat::step_click("select from list"), plat::step_click_line(0),
                                           plat::step_click("OK")};
    // Row 2 is the database name, the field that ties the connection to its number.
    for (auto& s : retype(2, "other")) steps.push_back(s);
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_database_connection(&edited, list, "Data base"), 1);
    EXPECT_STREQ(edited.database, "other");
    EXPECT_EQ(edited.number, 12);

    // An empty list opens nothing.
    const DatabaseConnection* const empty[] = {&end};
    // The check runs directly after the click and still finds the main form, so no list dialog
    // came between them.
    push({plat::step_click("select from list"), check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 2), "other"); }),
          ok()});
    EXPECT_EQ(edit_database_connection(&edited, empty, "Data base"), 1);
    EXPECT_EQ(edited.number, 12);
}

// --- forms no command opens ---------------------------------------------------------------

TEST_F(UserKeyFormsTest, SpectraBaseFormsNoCommandOpensLayout) {
    char name[32] = "", folder[64] = "", compound[32] = "", experiment[32] = "";
    int location = 0, first = 0, second = 0, keys = 0, info = 0, molfile = 0;
    const char* const names[] = {"b1", "b2", nullptr};
    push({expect_layout("Select VUVOD name",
                        {{kDialogRadio, "VUVOD location", "", 0, "", "",
                          {"Store VUVOD on disk", "Store VUVOD in SQL database"}, "0:{1+ 2-} 1:{1- 2+}"},
                         {kDialogFolder, "Spectra base directory    ", "", 20},
                         {kDialogString, "VUVOD name (SQL database) ", "", 20},
                         {}}),
          cancel()});
    EXPECT_EQ(ask_vuvod_store_location(&location, name, folder), 0);
    push({expect_layout("Import VUVOD into SQL database", {{kDialogFolder, "VUVOD directory on disk    ", "", 20},
                                                           {kDialogString, "VUVOD name in SQL database ", "", 20},
                                                           {}}),
          cancel()});
    EXPECT_EQ(ask_vuvod_sql_import(name, folder), 0);
    push({expect_layout("Register VEXA VUVOD",
                        {{kDialogRadio, "VUVOD location", "", 0, "", "",
                          {"Register VUVOD stored on disk", "Register VUVOD stored in SQL"}, "0:{1+ 2-} 1:{1- 2+}"},
                         {kDialogFolder, "VUVOD directory on disk ", "", 20},
                         {kDialogString, "VUVOD name in SQL       ", "", 20},
                         {}}),
          cancel()});
    EXPECT_EQ(ask_vuvod_registration(&location, 99, name, folder), 0);
    push({expect_layout("Entry",
                        {{kDialogRadio, "VUVOD location", "", 0, "", "",
                          {"VUVOD stored on disk", "VUVOD stored in SQL database"}, "0:{1+ 2-} 1:{1- 2+}"},
                         {kDialogList, "registered SBASEs         ", "", 32, "", "", {"b1", "b2"}},
                         {kDialogList, "registered SBASEs         ", "", 32, "", "", {"b1", "b2"}},
                         {kDialogSeparator},
                         {kDialogString, "compound name             ", "", 30},
                         {kDialogString, "experiment type           ", "", 30},
                         {kDialogSeparator},
                         {kDialogCheck, "edit compound info file   ", "", 0},
                         {kDialogCheck, "attach keys               ", "", 0},
                         {kDialogCheck, "add molfile (spectrum dir)", "", 0},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_vuvod_entry_options(&location, &second, names, &first, names, compound, experiment, &keys, &info,
                                       &molfile, "Entry"),
              0);
    // Null pointers take their rows away: no location radio, one list instead of two, and just the
    // "attach keys" box. With the empty experiment there is no text row either, although compound
    // is still passed.
    push({expect_layout("Entry", {{kDialogList, "registered SBASEs         ", "", 32, "", "", {"b1", "b2"}},
                                  {kDialogSeparator},
                                  {kDialogCheck, "attach keys               ", "", 0},
                                  {}}),
          cancel()});
    EXPECT_EQ(edit_vuvod_entry_options(nullptr, &second, names, nullptr, nullptr, compound, {}, &keys, nullptr,
                                       nullptr, "Entry"),
              0);

    const char* const spectra[] = {"glu", "ala"};
    char mol_a[40] = "", mol_b[40] = "";
    const std::span<char> molfiles[] = {mol_a, mol_b};
    // The spectrum names fill the left column and the file rows the right one in the same order,
    // so file row i belongs to spectra[i] and writes into molfiles[i].
    push({expect_layout("Select individual mol files", {{kDialogText, "spectra"},
                                                        {kDialogText, "glu"},
                                                        {kDialogText, "ala"},
                                                        {kDialogColumn},
                                                        {kDialogText, "molfiles"},
                                                        {kDialogFileOpen, "", "", 20},
                                                        {kDialogFileOpen, "", "", 20},
                                                        {}}),
          cancel()});
    EXPECT_EQ(select_individual_molfiles(spectra, molfiles, 2), 0);
    // No spectra means nothing to ask: the result is 1 as after OK, and no script is queued
    // because no dialog opens. edit_user_keys answers the same way for zero keys.
    EXPECT_EQ(select_individual_molfiles(spectra, molfiles, 0), 1);

    int source = 0, attach = 0;
    push({expect_layout("Select spectrum properties",
                        {{kDialogRadio, "attach molfiles from", "", 0, "", "",
                          {"no molfiles", "spectrum location", "individual selection"}},
                         {kDialogCheck, "attach keys", "", 0},
                         {}}),
          cancel()});
    EXPECT_EQ(ask_spectrum_properties(&source, &attach), 0);
    char key[32] = "KEY_";
    // Source 0 disables the VUVOD list and source 1 enables it. Without names, as in the next
    // call, the radio, the list and the hint all disappear and just the key name is left.
    push({expect_layout("New key", {{kDialogRadio, "Source", "", 20, "", "",
                                     {"MERIDAL Spectra in SQL database", "VUVOD stored in SQL database"},
                                     "0:{1-} 1:{1+}"},
                                    {kDialogList, "VUVOD    ", "", 20, "", "", {"b1", "b2"}},
                                    {kDialogText, "Enter new key (e.g. KEY_TRIVIAL_NAME)"},
                                    {kDialogString, "key name ", "", 20},
                                    {}}),
          cancel()});
    EXPECT_EQ(ask_new_key_source(&source, names, &first, key, "New key"), 0);
    push({expect_layout("New key", {{kDialogString, "key name ", "", 20}, {}}), cancel()});
    EXPECT_EQ(ask_new_key_source(&source, nullptr, &first, key, "New key"), 0);

    const char* const texts[] = {"one", "two"};
    int flags[2] = {1, 0};
    // toggle flips the second box from its incoming 0, so the 1 in flags[1] shows that OK writes
    // the boxes back into the array.
    push({expect_layout("", {{kDialogCheck, "", "one", 0}, {kDialogCheck, "", "two", 0}, {}}), toggle(1), ok()});
    EXPECT_EQ(ask_check_list(texts, flags, 2, ""), 1);
    EXPECT_EQ(flags[1], 1);
    push({expect_layout("Select destination for export", {{kDialogFolder, "partition   : ", "", 20}, {}}), cancel()});
    EXPECT_EQ(ask_export_partition(folder), 0);
    // 5 is none of the three choices, 0 to 2. OK without a pick then returns 0, "cancel    all",
    // so an invalid start value ends on the choice that overwrites nothing. The null second line
    // adds no text row.
    int action = 5;
    push({expect_layout("Conflict", {{kDialogText, "line 1"},
                                     {kDialogRadio, "", "", 0, "", "",
                                      {"cancel    all", "overwrite all (unique index will be created)",
                                       "skip      all"}},
                                     {}}),
          ok()});
    EXPECT_EQ(ask_conflict_action(&action, "Conflict", "line 1", nullptr), 1);
    EXPECT_EQ(action, 0);
}

}  // namespace
