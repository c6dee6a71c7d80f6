// Data panels of the viewer on the headless window system: the panel
// builder's geometry and limits, ids and slots, item operations, the
// settings, the refresh of the marks and the default click that loads the
// marked items into a started viewer.
#include "viewer/Viewer_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/menu_system.h"
#include "data/profiling_records.h"
#include "platform/script_queue.h"
#include "platform/ctl_button.h"
#include "platform/win_inject.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "forms/forms_fixture.h"
#include "viewer_test_fixture.h"

namespace {

using viewer_test::write_1d;

// The slot table and the settings are global, so SetUp puts both back. TearDown closes the panels
// and runs the queue dry first, so that events of the closed windows are handled while the base
// fixture still stands.
class PanelTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        init_panels();
        panel_settings = PanelSettings{};
    }
    void TearDown() override {
        close_panels_of_kind(-1);
        plat::run_until_idle();
        LoaderTest::TearDown();
    }
    // A plain kind-1 panel of the names.
    static int names_panel(const std::vector<std::string>& names, int kind = kPanelData, ShellRecord* w = nullptr) {
        // The list holds pointers into the caller's strings and ends with a null pointer besides
        // the count. It is gone when this function returns, so the panel has to keep copies of the
        // names; the tests read them from the rack afterwards.
        std::vector<const char*> list;
        for (const std::string& n : names) list.push_back(n.c_str());
        list.push_back(nullptr);
        PanelBuild q;
        q.kind = kind;
        q.window = w;
        q.count = static_cast<int>(names.size());
        q.names = list.data();
        return build_panel(q);
    }
    // Nothing is checked here: the id must belong to an open panel, or the null pointer from
    // panel_by_id is followed.
    static SampleRack& rack_of(int id) { return panel_by_id(id)->racks[0]; }
};

TEST_F(PanelTest, ManyNamesAreCutToTheCellsOfTheGrid) {
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) names.push_back("/d/" + std::to_string(i) + "/1r");
    int id = -1;
    with_viewer([&](ShellRecord* w) {
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        id = names_panel(names, kPanelData, w);
    });
    ASSERT_TRUE(box_with("Sorry, can only show the first 512 files\nin standard geometry"));
    init_panels();  // the viewer closed its panels on exit
    // This build has no window. The 600 names are cut to the 16 * 32 = 512 cells again, so cell
    // 511 holds name 511 and names 512 to 599 are dropped.
    id = names_panel(names);
    ASSERT_GT(id, 0);
    const SampleRack& r = rack_of(id);
    EXPECT_EQ(r.across, 16);
    EXPECT_EQ(r.down, 32);
    EXPECT_STREQ(r.positions[511].name, "/d/511/1r");
    EXPECT_EQ(r.positions[511].filled, 1);
    EXPECT_EQ(r.select_callback, &panel_default_click);
    EXPECT_EQ(r.maximum_selection, 256);
    EXPECT_STREQ(r.title, "Data panel");
    EXPECT_EQ(panel_by_id(id)->close_callback, &free_panel);
    // Few names: the default columns cut to the count, one grid row.
    const int small = names_panel({"/x/1r", "/y/1r", "/z/1r"}, kPanelDovResult);
    EXPECT_EQ(rack_of(small).across, 3);
    EXPECT_EQ(rack_of(small).down, 1);
    EXPECT_STREQ(rack_of(small).title, "DOV result panel");
    PanelBuild none;
    EXPECT_EQ(build_panel(none), -1);
}

TEST_F(PanelTest, IdsWrapAndSlotsRunOut) {
    // This is the largest int, where a plain increment would overflow; the numbering starts again
    // at 1 instead.
    next_panel_id = 2147483647;
    const int first = names_panel({"/a/1r"});
    EXPECT_EQ(first, 1);
    // Fifteen more panels take the ids 2 to 16 and fill the table. The refused build after them
    // uses up no id, which is why the panel built after the close gets 17.
    for (int i = 1; i < kPanelSlots; ++i) ASSERT_GT(names_panel({"/a/1r"}), 0);
    EXPECT_EQ(names_panel({"/a/1r"}), -1);
    EXPECT_TRUE(shown().empty());
    // Operations on an id of no open panel.
    const int gone = 9999;
    EXPECT_EQ(panel_item_value(gone, 0, 0), -1);
    EXPECT_EQ(set_panel_item_color(gone, 20, 0, 0), -1);
    EXPECT_EQ(set_panel_item_info(gone, 0, "x"), -1);
    EXPECT_EQ(panel_item_index(gone, "/a/1r"), -1);
    EXPECT_EQ(panel_slot_by_id(gone), -1);
    close_panel(gone);
    EXPECT_EQ(panel_of_kind_open(kPanelData), 1);
    // Closing frees the slot for the next panel, which gets the next id.
    RackContainer* c = panel_by_id(first);
    close_panel(first);
    plat::run_until_idle();
    EXPECT_FALSE(data_panel_alive(c));
    EXPECT_EQ(panel_by_id(first), nullptr);
    EXPECT_EQ(names_panel({"/b/1r"}), 17);
    EXPECT_EQ(find_free_panel_slot(), -1);
    // The window's close box frees the slot as well.
    RackContainer* last = panel_by_id(17);
    ASSERT_TRUE(plat::inject_close(last->window->window));
    plat::run_until_idle();
    EXPECT_FALSE(data_panel_alive(last));
    EXPECT_EQ(panel_slot_by_id(17), -1);
    // Panel 17 had taken over the slot of the first panel, so closing its window makes slot 0 free
    // once more.
    EXPECT_EQ(find_free_panel_slot(), 0);
    close_panels_of_kind(-1);
    plat::run_until_idle();
    EXPECT_EQ(panel_of_kind_open(-1), 0);
}

TEST_F(PanelTest, ItemColoursValuesTextsAndLookUps) {
    // The codes 0, 1, 3, 4 and 5 have colours of their own, while 2 and 9 both fall to 25, the
    // colour an untouched item shows below.
    const struct {
        int code, colour;
    } colours[] = {{0, 20}, {1, 22}, {3, 24}, {4, 26}, {5, 27}, {2, 25}, {9, 25}};
    for (const auto& c : colours) EXPECT_EQ(result_code_color(c.code), c.colour) << c.code;

    const int id = names_panel({"/s/a/1r", "/s/b/1r", "/s/c/1r", "/s/d/1r"});
    ASSERT_GT(id, 0);
    EXPECT_EQ(panel_item_index(id, "/s/c/1r"), 2);
    EXPECT_EQ(panel_item_index(id, "/s/c"), -1);
    // Three slots per item placed by their codes: item 0 at row 1 column 2
    // (cell 1 of a 4 x 1 grid), item 1 at row 1 column 4.
    const int a[] = {20, 22, 24}, b[] = {25, 26, 27};
    const int* values[] = {a, b};
    const int columns[] = {2, 4}, rows[] = {1, 1};
    // -1 writes all three slots of an item; a slot number writes that slot alone, as further down.
    // Columns count from 1, so b with column 4 lands in cell 3, where slot 1 reads back b[1] = 26.
    ASSERT_EQ(set_panel_item_values(id, values, 2, 3, -1, columns, rows), 0);
    const SampleRack& r = rack_of(id);
    EXPECT_EQ(r.colour_count, 3);
    EXPECT_EQ(r.drawing_mode, kRackModePie);
    EXPECT_EQ(panel_item_value(id, 1, 0), 20);
    EXPECT_EQ(panel_item_value(id, 1, 2), 24);
    EXPECT_EQ(panel_item_value(id, 3, 1), 26);
    EXPECT_EQ(panel_item_value(id, 0, 0), 25);  // untouched: yellow
    // Only one slot, running index without codes.
    const int c0[] = {33, 33, 33};
    const int* only[] = {c0};
    // Without codes the place in the array is the cell, so c0 goes to item 0. Slot 1 alone is
    // written, and slot 0 keeps its 25.
    ASSERT_EQ(set_panel_item_values(id, only, 1, 3, 1, nullptr, nullptr), 0);
    EXPECT_EQ(panel_item_value(id, 0, 1), 33);
    EXPECT_EQ(panel_item_value(id, 0, 0), 25);
    const char* texts[] = {"12.5", "x"};
    ASSERT_EQ(set_panel_item_texts(id, texts, 2, 2, -1), 0);
    EXPECT_STREQ(r.positions[1].colour_labels[0], "12.5");
    EXPECT_STREQ(r.positions[1].colour_labels[1], "x");
    ASSERT_EQ(set_panel_item_info(id, 2, "info text"), 0);
    EXPECT_EQ(r.positions[2].owned_text, "info text");
    // Items outside the 4 x 1 grid: nothing written.
    EXPECT_EQ(set_panel_item_color(id, 24, 4, 0), -1);
    // The limit is the grid in use and not the rack's array: the array holds well over four
    // positions, yet index 4 is refused for writing and for reading.
    EXPECT_EQ(set_panel_item_info(id, 600, "x"), -1);
    EXPECT_EQ(panel_item_value(id, 4, 0), -1);
}

TEST_F(PanelTest, CompoundResultPanel) {
    EXPECT_EQ(show_compound_result_panel(nullptr, {}, 4), -1);
    // Opening a compound result panel closes the earlier one of that kind. The queue is run dry
    // before the earlier id is looked up, so that the close is complete.
    const int earlier = show_compound_result_panel(nullptr, {"alanine", "glycine"}, 2);
    ASSERT_GT(earlier, 0);
    const int id = show_compound_result_panel(nullptr, {"alanine", "glycine", "serine"}, 4);
    ASSERT_GT(id, 0);
    plat::run_until_idle();
    EXPECT_EQ(panel_by_id(earlier), nullptr);
    const SampleRack& r = rack_of(id);
    EXPECT_EQ(r.select_callback, nullptr);
    EXPECT_EQ(r.colour_count, 4);
    EXPECT_EQ(r.drawing_mode, kRackModeBars);
    int items = 0;
    for (const RackPosition& p : r.positions) items += p.filled ? 1 : 0;
    EXPECT_EQ(items, 3);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r.positions[2].colours[j], 33);
    EXPECT_STREQ(r.positions[2].name, "serine");
    EXPECT_EQ(panel_of_kind_open(kPanelCompoundResult), 1);
    // The compounds of the current object mark their items.
    std::unique_ptr<ViewerState> state = new_viewer_state();
    ViewerObject* o = append_object(state.get(), kKind1D);
    ASSERT_NE(o, nullptr);
    state->current = o;
    // The test owns this compound and the object gets a bare pointer to it. The object's list is
    // emptied before free_all_objects, so that freeing the objects cannot meet a compound that is
    // not theirs.
    auto glycine = std::make_unique<KbCompound>();
    str_copy_n(glycine->name, "glycine", sizeof glycine->name);
    o->compounds.push_back(glycine.get());
    // Items are marked by compound name: glycine marks item 1 and leaves alanine's item at 0.
    // After the objects are freed no compound is left, and the same call takes the mark away
    // again.
    mark_compound_panel_items(state.get());
    EXPECT_EQ(r.positions[0].mark, 0);
    EXPECT_EQ(r.positions[1].mark, 1);
    o->compounds.clear();
    free_all_objects(state.get());
    mark_compound_panel_items(state.get());
    EXPECT_EQ(r.positions[1].mark, 0);
    close_panels_of_kind(-1);
    plat::run_until_idle();
    EXPECT_EQ(panel_of_kind_open(-1), 0);
}

TEST_F(PanelTest, SettingsLoadEditAndApply) {
    // The stored values are rows, columns, size, info display and labels. Loading turns the 0 rows
    // and 0 columns into 8 and 12. The 0 in the store serves again below, as the sign that Cancel
    // wrote nothing.
    ASSERT_EQ(settings_save(kPanelSettingsKey, "%d %d %d %d %d", 0, 0, 1, 1, 0), 0);
    load_panel_settings();
    EXPECT_EQ(panel_settings.rows, 8);
    EXPECT_EQ(panel_settings.columns, 12);
    const int data = names_panel({"/a/1r"});
    const int pattern = names_panel({"/p/1r"}, kPanelPattern);
    // Nothing is typed into the form: it starts from panel_settings, so the values set here are
    // what OK confirms. Cancel leaves them in memory but brings them neither to the rack nor to
    // the store, so the second call can still confirm them.
    panel_settings.info_display = 2;
    panel_settings.rows = 5;
    // Cancelled: nothing is applied or stored.
    plat::script_push(plat::step_click("Cancel"));
    edit_panel_settings();
    EXPECT_EQ(rack_of(data).name_kind, 1);
    int rows = 0, columns = 0, size = 0, info = 0, labels = 0;
    ASSERT_EQ(settings_load(kPanelSettingsKey, "%d %d %d %d %d", &rows, &columns, &size, &info, &labels), 0);
    EXPECT_EQ(rows, 0);
    // Confirmed: the info display reaches the data panel, not the pattern
    // panel, and the five values are stored.
    plat::script_push(plat::step_click("OK"));
    edit_panel_settings();
    EXPECT_EQ(rack_of(data).name_kind, 2);
    EXPECT_EQ(rack_of(pattern).name_kind, 1);
    ASSERT_EQ(settings_load(kPanelSettingsKey, "%d %d %d %d %d", &rows, &columns, &size, &info, &labels), 0);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(columns, 12);
    EXPECT_EQ(info, 2);
}

// Three generated 1D data sets under the test folder.
std::vector<std::string> three_spectra(const std::string& root) {
    std::vector<std::string> out;
    for (const char* sub : {"a", "b", "c"}) out.push_back(write_1d(root + "/" + sub, 1024, 400.0, 10.0, 10.0, {}));
    return out;
}

TEST_F(PanelTest, DefaultClickLoadsMarkedItemsInTheirOrder) {
    const std::vector<std::string> paths = three_spectra(dir_.path());
    for (const std::string& p : paths) ASSERT_FALSE(p.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s, nullptr);
        s->input_mode = kInputNew;
        std::vector<std::string> names(10);
        for (int i = 0; i < 10; ++i) names[static_cast<std::size_t>(i)] = "/none/" + std::to_string(i) + "/1r";
        names[5] = paths[0];
        names[2] = paths[1];
        names[9] = paths[2];
        const int id = names_panel(names, kPanelData, w);
        ASSERT_GT(id, 0);
        for (int i : {5, 2, 9}) set_panel_item_info(id, i, ("info " + std::to_string(i)).c_str());
        SampleRack& r = rack_of(id);
        // The mark values give the order of loading, so the objects come out as 5, 2, 9 and not in
        // cell order. The refresh after loading then replaces 1, 2, 3 by a plain 1 for each loaded
        // item.
        r.positions[5].mark = 1;
        r.positions[2].mark = 2;
        r.positions[9].mark = 3;
        panel_default_click(&r, nullptr);
        ASSERT_EQ(s->object_count, 3);
        const int order[] = {5, 2, 9};
        for (int k = 0; k < 3; ++k) {
            ViewerObject* o = s->objects[k].get();
            EXPECT_STREQ(data_set_name(o, 0), names[static_cast<std::size_t>(order[k])].c_str());
            // Origin 2 is what a data set gets from a panel click, with the item's info as its
            // origin text. One loaded directly has origin 1, as the replace test shows.
            EXPECT_EQ(data_set_origin(o, 0), 2);
            EXPECT_EQ(*data_set_origin_text_ref(o, 0), "info " + std::to_string(order[k]));
        }
        EXPECT_EQ(w->input_off, 0);
        // The refresh after loading: loaded items marked 1, the current
        // object's item current.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(r.positions[static_cast<std::size_t>(i)].mark, (i == 5 || i == 2 || i == 9) ? 1 : 0) << i;
        ASSERT_NE(s->current, nullptr);
        EXPECT_EQ(r.current, panel_item_index(id, data_set_name(s->current, s->current->data_set_count - 1)));
        EXPECT_EQ(data_set_loaded(s, ""), 1);
        // A null pointer gives 0. For other names a part is enough, as "/b/demo" shows.
        EXPECT_EQ(data_set_loaded(s, nullptr), 0);
        EXPECT_EQ(data_set_loaded(s, "/b/demo"), 1);
        EXPECT_EQ(data_set_loaded(s, "/nothing/"), 0);
    });
}

TEST_F(PanelTest, ReplaceModeKeepsTheClickedLoadedSpectrumOnly) {
    const std::vector<std::string> paths = three_spectra(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, paths);
        ASSERT_EQ(s->object_count, 3);
        const int id = names_panel(paths, kPanelData, w);
        SampleRack& r = rack_of(id);
        refresh_panels(s, -1);
        EXPECT_EQ(r.positions[0].mark + r.positions[1].mark + r.positions[2].mark, 3);
        s->input_mode = kInputReplaceCurrent;
        // The refresh has marked the three items as loaded, and the click reads the same marks as
        // its selection. They are cleared so that item 1 is the sole choice; otherwise the three
        // spectra would all count as chosen.
        for (RackPosition& p : r.positions) p.mark = 0;
        r.positions[1].mark = 1;
        panel_default_click(&r, nullptr);
        ASSERT_EQ(s->object_count, 1);
        EXPECT_STREQ(data_set_name(s->objects[0].get(), 0), paths[1].c_str());
        EXPECT_EQ(data_set_origin(s->objects[0].get(), 0), 1);  // kept, not loaded again
        EXPECT_EQ(s->current, s->objects[0].get());
        EXPECT_EQ(w->input_off, 0);
        // With no data set left every mark is cleared.
        free_all_objects(s);
        refresh_panels(s, -1);
        for (const RackPosition& p : r.positions) EXPECT_EQ(p.mark, 0);
        EXPECT_EQ(r.current, -1);
    });
}

TEST_F(PanelTest, RefreshUsesTheFilterTextOfMatchResultPanels) {
    const std::vector<std::string> paths = three_spectra(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, {paths[0]});
        load(w, {paths[1]});
        // Item 0 is a loaded name with "/x" behind it, item 1 is exactly a loaded name, and the
        // data set of item 2 is not loaded. Item 0 can thus be marked only if containing a loaded
        // name is enough.
        const int id = names_panel({paths[0] + "/x", paths[1], paths[2]}, kPanelMatchResult, w);
        SampleRack& r = rack_of(id);
        str_copy_n(r.filter_text, "/b/", sizeof r.filter_text);
        refresh_panels(s, kPanelMatchResult);
        // Only the object whose first data set holds "/b/" counts.
        EXPECT_EQ(r.positions[0].mark, 0);
        EXPECT_EQ(r.positions[1].mark, 1);
        EXPECT_EQ(r.positions[2].mark, 0);
        // While the filter was set, the object from folder a was left out, so item 0 had no mark
        // although its data set was loaded. With the filter cleared that object counts again.
        r.filter_text[0] = '\0';
        refresh_panels(s, -1);
        EXPECT_EQ(r.positions[0].mark, 1);  // the item's name contains a loaded name
        EXPECT_EQ(r.current, 1);
    });
}

TEST_F(PanelTest, MenusReachThePanelCommands) {
    with_viewer([&](ShellRecord* w) {
        // Config > Data panel opens the settings form.
        std::string title;
        // The steps are queued before the command because the dialog opens and closes within it.
        // The first step copies the title while the dialog is open, and the second ends the
        // dialog.
        plat::script_push({plat::step_run([&title](const plat::ScriptContext& c) { title = c.title; }),
                           plat::step_click("Cancel")});
        bool found = false;
        // The entry is found by its label and sent by its id, so the test does not depend on the
        // id's value. Without the check of found, a menu that lost the entry would show just as an
        // empty title.
        for (const plat::MenuItemInfo& bar : plat::menu_items(w->menu_bar)) {
            if (plat::menu_label_text(bar.label) != "Config") continue;
            for (const plat::MenuItemInfo& i : plat::menu_items(bar.submenu))
                if (plat::menu_label_text(i.label) == "Data panel") {
                    found = true;
                    MenuCommandDispatch(w->window, i.id);
                }
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(title, "Set panel properties");
        // File > Data panel asks for the source.
        title.clear();
        plat::script_push({plat::step_run([&title](const plat::ScriptContext& c) { title = c.title; }),
                           plat::step_click("Cancel")});
        data_panel_command_cb(nullptr, w, nullptr);
        EXPECT_EQ(title, "Fill panel with data");
    });
}

}  // namespace

namespace {

// Sets the text of field k of the open dialog.
plat::ScriptStep field_text(int k, std::string text) {
    // k and text are captured by value because the step runs later, when the arguments of this
    // function are gone.
    return plat::step_run([k, text](const plat::ScriptContext& c) {
        auto* d = static_cast<DialogRecord*>(c.record);
        ASSERT_NE(d, nullptr);
        ButtonTextSet(d->controls[static_cast<std::size_t>(k)], text.c_str());
    });
}

plat::ScriptStep choose(int field, int choice) {
    return plat::step_run([field, choice](const plat::ScriptContext& c) {
        auto* d = static_cast<DialogRecord*>(c.record);
        ASSERT_NE(d, nullptr);
        plat::button_click(d->radio_buttons[static_cast<std::size_t>(field)][static_cast<std::size_t>(choice)]);
    });
}

// The id of an open panel that holds the name, 0 when none does.
int panel_holding(const std::string& name) {
    // Ids are tried in rising order, so of two panels with the name the one with the lower id is
    // returned. Ids from 4096 on are not looked at, and 0 is free to mean none because the search
    // starts at 1.
    for (int id = 1; id < 4096; ++id)
        if (panel_by_id(id) && panel_item_index(id, name.c_str()) >= 0) return id;
    return 0;
}

std::vector<std::string> panel_names(int id) {
    std::vector<std::string> out;
    const SampleRack& r = panel_by_id(id)->racks[0];
    for (const RackPosition& p : r.positions)
        if (p.filled) out.emplace_back(p.name);
    return out;
}

TEST_F(PanelTest, DataPanelFromTheDataTreeAndFromAFileList) {
    const std::string root = dir_.file("t");
    // A longer root would not fit the field and the search would look in the wrong place; stopping
    // here gives the real reason.
    ASSERT_LT(root.size(), 31u) << "the partition field holds 31 characters";
    std::vector<std::string> made;
    for (const char* name : {"a", "b", "c"})
        made.push_back(dir_.write(std::string("t/data/guest/nmr/") + name + "/1/pdata/1/1r", "x"));
    with_viewer([&](ShellRecord* w) {
        plat::script_push({choose(0, 1), plat::step_click("OK"),  // "MERIDAL data tree   "
                           field_text(0, root), field_text(4, "*"), field_text(5, "1"), field_text(7, "1"),
                           plat::step_click("OK"), plat::step_click_line(0),
                           plat::step_click_line(2, plat::kStateControl), plat::step_click("OK")});
        data_panel_command(w);
        const int id = panel_holding(made[0]);
        ASSERT_GT(id, 0);
        EXPECT_EQ(panel_names(id), (std::vector<std::string>{made[0], made[2]}));
        close_panels_of_kind(-1);

        // The same panel filled from a text file list.
        const std::string list = dir_.write("three.txt", "FILELIST\n" + made[0] + "\n" + made[1] + "\n" + made[2] +
                                                             "\nEND\n");
        plat::script_push({plat::step_run([&list](const plat::ScriptContext& c) {
                               auto* d = static_cast<DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               for (std::size_t i = 0; i < d->field_table.size(); ++i)
                                   if (d->field_table[i].type == kDialogFileSave)
                                       ButtonTextSet(d->controls[i], list.c_str());
                           }),
                           plat::step_click("OK")});
        EXPECT_GT(data_selection_panel(w, 64, 3, 0x2000), 0);
        // The first panel did not hold b, so finding this name shows that the panel came from the
        // list file.
        const int id3 = panel_holding(made[1]);
        ASSERT_GT(id3, 0);
        EXPECT_EQ(panel_names(id3), made);
    });
    EXPECT_FALSE(box_with("not available in this build"));
}

// File > "Data panel" from the data tree with the title evaluated: only the
// data set whose title matches is offered.
TEST_F(PanelTest, DataPanelFromTheDataTreeFiltersByTitle) {
    const std::string root = dir_.file("t");
    ASSERT_LT(root.size(), 31u) << "the partition field holds 31 characters";
    const std::string lig = dir_.write("t/data/guest/nmr/lig/1/pdata/1/1r", "x");
    dir_.write("t/data/guest/nmr/caf/1/pdata/1/1r", "x");
    dir_.write("t/data/guest/nmr/none/1/pdata/1/1r", "x");
    dir_.write("t/data/guest/nmr/lig/1/pdata/1/title", "Ligand test\nsecond line\n");
    dir_.write("t/data/guest/nmr/caf/1/pdata/1/title", "Caffeine\n");
    // The pattern comes from the settings store, so it is saved before the command runs. "Ligand
    // test" matches *LIG* whatever the case of the letters, "Caffeine" does not, and the data set
    // without a title file is dropped as well.
    settings_save("search_spectra_title", "%d %s", 1, "*LIG*");
    std::vector<std::string> offered;
    with_viewer([&](ShellRecord* w) {
        plat::script_push({choose(0, 1), plat::step_click("OK"),  // "MERIDAL data tree   "
                           field_text(0, root), field_text(4, "*"), field_text(5, "1"), field_text(7, "1"),
                           plat::step_click("OK"),
                           plat::step_run([&offered](const plat::ScriptContext& c) {
                               // The lines are copied while the list is open, before the click
                               // below takes one; the checks after the command work on this copy.
                               offered = forms_test::list_lines(c);
                           }),
                           plat::step_click_line(0), plat::step_click("OK")});
        bool found = false;
        for (const plat::MenuItemInfo& bar : plat::menu_items(w->menu_bar)) {
            if (plat::menu_label_text(bar.label) != "File") continue;
            for (const plat::MenuItemInfo& i : plat::menu_items(bar.submenu))
                if (plat::menu_label_text(i.label) == "Data panel") {
                    found = true;
                    MenuCommandDispatch(w->window, i.id);
                }
        }
        ASSERT_TRUE(found);
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_NE(offered[0].find(" lig "), std::string::npos) << offered[0];
        const int id = panel_holding(lig);
        ASSERT_GT(id, 0);
        EXPECT_EQ(panel_names(id), std::vector<std::string>{lig});
    });
}

}  // namespace
