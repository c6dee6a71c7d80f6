// The commands of the "Patterns" menu with scripted answers: opening and
// saving pattern files, the display options and the choice and deletion of
// patterns.
#include "patterns/pattern_menu_cmds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "patterns/pattern_explore.h"
#include "patterns/pattern_integrate.h"
#include "toolkit/WMenu.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using form_layout::ok;
using mouse_test::MouseWindowTest;

// Returns a bare pointer that the caller must hand on: pattern_pool_add or write_file_of takes it
// over. The w2 bound differs between patterns of one name, so a test can tell which version it
// reads back.
Pattern* named(const char* name, float w2) {
    Pattern t{};
    str_copy_n(t.name, name, sizeof t.name);
    t.dim = 2;
    Pattern* p = pattern_new(&t);
    const float box[4] = {2.0f, 1.0f, w2, w2 - 0.5f};
    pattern_add_item(p, box, "");
    // Start as unmodified, whatever adding the box has done to the flag.
    p->modified = 0;
    return p;
}

// Names and first w2 bound of the patterns of a file.
std::vector<std::pair<std::string, float>> file_patterns(const std::string& path) {
    std::vector<std::pair<std::string, float>> out;
    std::FILE* f = std::fopen(path.c_str(), "r");
    // A missing file gives an empty list, which then fails the comparison in the test rather than
    // the reading here.
    if (f == nullptr) return out;
    // The patterns read are freed when the function returns, so only copies of their names and
    // bounds leave it.
    std::vector<PatternPtr> read;
    bool complete = false;
    pattern_read_every(&read, f, &complete);
    std::fclose(f);
    // A pattern without items is reported with 0, since its first slot holds no box.
    for (const PatternPtr& p : read) out.emplace_back(p->name, p->count > 0 ? p->items[0].w2_high : 0.0f);
    return out;
}

// Writes the list as a fresh file and then frees the patterns, so callers pass newly made ones and
// never the pool's. It returns nothing because the ASSERT macros need a void function.
void write_file_of(const std::string& path, std::vector<Pattern*> list) {
    std::string text;
    ASSERT_EQ(pattern_write_all_text(list.data(), static_cast<int>(list.size()), &text), 1);
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    for (Pattern* p : list) pattern_free(p);
}

std::string history_text() { return vexa_test::read_file(file_history_path()); }

class PatternMenuTest : public MouseWindowTest {
protected:
    // The pool is shared by all tests of the program, so each test empties it first and does not
    // rely on what ran before.
    void SetUp() override {
        MouseWindowTest::SetUp();
        pattern_pool_clear();
    }
    void TearDown() override {
        // The objects hold bare pointers to pool patterns. Their lists have to go before the pool
        // is cleared, and both before the base class takes the window down.
        for (int k = 0; k < s().object_count; ++k) s().objects[k]->patterns.clear();
        pattern_pool_clear();
        MouseWindowTest::TearDown();
    }
    std::vector<std::string> pool_names() const {
        std::vector<std::string> out;
        for (int i = 0; i < pattern_pool_count(); ++i) out.emplace_back(pattern_pool_list()[i]->name);
        return out;
    }
    // back() is not allowed on an empty list, so no message at all reads as an empty text.
    std::string last_box() const { return shown().empty() ? "" : shown().back().text; }
};

TEST_F(PatternMenuTest, TableHoldsTheSixCommands) {
    const MenuEntry* menu = pattern_menu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> labels;
    // The table has no count; an entry with a null label ends it, and without that entry this loop
    // would run past the end.
    for (const MenuEntry* e = menu; e->label != nullptr; ++e) labels.emplace_back(e->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Open pattern file", "Save pattern file", "Define new pattern",
                                                "Edit pattern", "Set pattern display options", "Select patterns",
                                                "Unselect patterns", "Delete pattern",
                                                "Integrate regions (pattern) (1D, 2D)", "Explore pattern"}));
    EXPECT_STREQ(menu[0].help, "load spectral patterns which are stored in a text file");
    // The handlers are checked by position, so an entry put in or moved shifts the indices here as
    // well as the label list above.
    EXPECT_EQ(menu[2].handler, &define_new_pattern_cb);
    EXPECT_EQ(menu[3].handler, &edit_pattern_cb);
    EXPECT_EQ(menu[7].handler, &delete_pattern_cb);
    EXPECT_EQ(menu[8].handler, &integrate_regions_cb);
    EXPECT_EQ(menu[9].handler, &explore_pattern_cb);
}

// Without append the file holds the written patterns only; with append the
// same names are replaced and the others kept. Both go into the history.
TEST_F(PatternMenuTest, SaveReplacesOrUpdatesTheFile) {
    // With an empty pool the command stops at a message box. No form comes up, so the box's answer
    // is the only step.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    save_pattern_file_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(last_box(), "No patterns defined or loaded");

    ASSERT_EQ(pattern_pool_add(named("A", 9.0f)), 1);
    ASSERT_EQ(pattern_pool_add(named("B", 8.0f)), 1);
    const std::string path = dir_.file("pat.txt");
    for (int append : {0, 1}) {
        // The file is written anew in each pass, because the pass before has changed it. Its "A"
        // has the bound 5 and the pool's has 9, which shows whose version was kept.
        write_file_of(path, {named("A", 5.0f), named("C", 4.0f)});
        ASSERT_EQ(settings_save("viewer_pat_write", "%s", path.c_str()), 0);
        ASSERT_EQ(settings_save_int("patternfileappend", append), 0);
        plat::script_push(ok());
        save_pattern_file_cb(nullptr, rec_, nullptr);
        // With append, "A" is replaced where it stood, "C" stays and "B" goes to the end. Without
        // it, only the pool's two patterns remain, in pool order.
        const auto want = append ? std::vector<std::pair<std::string, float>>{{"A", 9.0f}, {"C", 4.0f}, {"B", 8.0f}}
                                 : std::vector<std::pair<std::string, float>>{{"A", 9.0f}, {"B", 8.0f}};
        EXPECT_EQ(file_patterns(path), want) << append;
    }
    EXPECT_NE(history_text().find(path + "\t (Pattern file)"), std::string::npos) << history_text();

    // A folder that cannot hold the file: the message, no history line.
    const std::string blocked = dir_.write("plain", "x") + "/pat.txt";
    ASSERT_EQ(settings_save("viewer_pat_write", "%s", blocked.c_str()), 0);
    ASSERT_EQ(settings_save_int("patternfileappend", 0), 0);
    plat::script_push({ok(), plat::step_answer(plat::BoxResult::Ok)});
    save_pattern_file_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(last_box(), "error updating pattern file\n" + blocked);
    EXPECT_EQ(history_text().find(blocked), std::string::npos);
}

TEST_F(PatternMenuTest, AskPatternOutputKeysAndCancel) {
    char file[260] = "";
    // Both start at -1, a value the form does not give back here, so the zeros below show that
    // they were really set.
    int select = -1, append = -1;
    plat::script_push(ok());
    // Nothing has been stored for this form yet, so OK returns the defaults and also writes them
    // to the settings checked below.
    ASSERT_EQ(ask_pattern_output(file, &select, &append), 0);
    EXPECT_STREQ(file, "pattern.txt");
    EXPECT_EQ(select, 0);
    EXPECT_EQ(append, 0);
    EXPECT_EQ(settings_load_int("patternfileappend", -1), 0);
    EXPECT_EQ(settings_load_int("write_selected", -1), 0);
    plat::script_push(form_layout::cancel());
    // Cancelling gives -1. The call also shows that the selection pointer may be null on this
    // path.
    EXPECT_EQ(ask_pattern_output(file, nullptr, &append), -1);
}

TEST_F(PatternMenuTest, OpenReplacesTheDisplayedListsAndChooses) {
    const std::string path = dir_.file("open.txt");
    write_file_of(path, {named("N1", 9.0f), named("N2", 8.0f)});
    ASSERT_EQ(settings_save("pattern_read", "%s %d", path.c_str(), 0), 0);

    // Without objects: the pool is filled, nothing is chosen.
    plat::script_push(ok());
    // One OK is enough here: the pool is empty, so there is nothing to replace, and without an
    // object there is no list to choose from.
    open_pattern_file_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(pool_names(), (std::vector<std::string>{"N1", "N2"}));
    EXPECT_EQ(s().command_state, 0);

    // Replacing the pool empties every object's list before the choice.
    ViewerObject* a = add(kKind1D, 1);
    ViewerObject* b = add(kKind2D, 1);
    // Both objects point at patterns that the next load removes. If their lists were not emptied,
    // they would hold dangling pointers.
    a->patterns = {pattern_pool_list()[0]};
    b->patterns = {pattern_pool_list()[1]};
    ASSERT_EQ(settings_save_int("overwrite_or_add_metabol", 1), 0);
    // The two OKs come before the choice of patterns; then the second line, "N2", is marked and
    // the list accepted.
    plat::script_push({ok(), ok(), forms_test::ctrl_click(1), ok()});
    open_pattern_file_cb(nullptr, rec_, nullptr);
    // No steps may be left over, which proves that each expected window really came up.
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(pool_names(), (std::vector<std::string>{"N1", "N2"}));
    EXPECT_TRUE(a->patterns.empty());
    ASSERT_EQ(b->patterns.size(), 1u);  // the current object shows the choice
    // The pool is asked again after the load, since the patterns it held before have been
    // replaced.
    EXPECT_EQ(b->patterns[0], pattern_pool_list()[1]);
    EXPECT_EQ(s().command_state, 0);

    // A file without patterns leaves the pool empty: the message, and the
    // command state is given back.
    b->patterns.clear();
    pattern_pool_clear();
    // The file can be opened and has a first line but no pattern, so this is the empty case and
    // not a read error.
    const std::string empty = dir_.write("empty.txt", "$##980301\n\n");
    ASSERT_EQ(settings_save("pattern_read", "%s %d", empty.c_str(), 0), 0);
    plat::script_push({ok(), plat::step_answer(plat::BoxResult::Ok)});
    open_pattern_file_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(last_box(), "No patterns defined or loaded");
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PatternMenuTest, SelectUnselectAndDelete) {
    // One answer for each of the next two calls. The object added between them changes the reason
    // for the refusal from the missing spectrum to the empty pool.
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    select_patterns_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(last_box(), "Patterns can only be displayed on 1D or 2D NMR spectra");
    ViewerObject* a = add(kKind1D, 1);
    select_patterns_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(last_box(), "No patterns defined or loaded");

    for (const char* n : {"P", "Q", "R"}) ASSERT_EQ(pattern_pool_add(named(n, 9.0f)), 1);
    plat::script_push({forms_test::ctrl_click(0), forms_test::ctrl_click(2), ok()});
    select_patterns_cb(nullptr, rec_, nullptr);
    Pattern* const* pool = pattern_pool_list();
    EXPECT_EQ(a->patterns, (std::vector<Pattern*>{pool[0], pool[2]}));
    unselect_patterns_cb(nullptr, rec_, nullptr);
    EXPECT_TRUE(a->patterns.empty());

    // Deleting Q leaves no object showing it; the others keep their order.
    ViewerObject* b = add(kKind2D, 1);
    a->patterns = {pool[0], pool[1], pool[2]};
    b->patterns = {pool[1]};
    plat::script_push({forms_test::ctrl_click(1), ok()});
    delete_pattern_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(pool_names(), (std::vector<std::string>{"P", "R"}));
    // The list is fetched again because the deletion has changed it. R has moved from place 2 to
    // place 1.
    pool = pattern_pool_list();
    EXPECT_EQ(a->patterns, (std::vector<Pattern*>{pool[0], pool[1]}));
    EXPECT_TRUE(b->patterns.empty());

    pattern_pool_clear();
    a->patterns.clear();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    delete_pattern_cb(nullptr, rec_, nullptr);
    // This command words its message differently from the select command ("are defined"), so the
    // two texts must not be merged.
    EXPECT_EQ(last_box(), "No patterns are defined or loaded");
}

// The options go to every 1D and 2D NMR object; each keeps its result flag.
TEST_F(PatternMenuTest, DisplayOptionsReachThe1DAnd2DObjects) {
    ViewerObject* one = add(kKind1D, 1);
    // The extra flag bit in the kind must not hide that this is a 2D object: it has to get the
    // options too.
    ViewerObject* two = add(kKind2D | kKindFlag, 1);
    ViewerObject* uv = add(kKindUv1D, 1);
    // Only this object has the result flag set. The checks at the end expect 1 here and 0 on the
    // second object, so the flag is not copied along with the options.
    one->pattern_options.result_display = 1;
    s().viewer_key = "pattern_menu_viewer";
    s().pattern_key = "pattern_menu_patterns";
    s().peak_display.pattern_ints[0] = 1;  // pattern name in the title area
    plat::script_push(ok());
    pattern_display_options_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(one->pattern_options.show_name_in_title, 1);
    EXPECT_EQ(two->pattern_options.show_name_in_title, 1);
    EXPECT_EQ(uv->pattern_options.show_name_in_title, 0);
    EXPECT_EQ(one->pattern_options.result_display, 1);
    EXPECT_EQ(two->pattern_options.result_display, 0);
}

}  // namespace
