// The pattern pool with scripted answers: adding with the name check,
// choosing and deleting, reading and writing pattern files, and patterns
// defined and edited by hand.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

using forms_test::check;
using forms_test::push;
using forms_test::retype;
using forms_test::set_text;
using forms_test::text_of;
using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;

// Builds a 2D pattern whose item i spans 2+i down to 1+i on both axes, so item 0 covers 2..1 and
// item 1 covers 3..2. The result belongs to the caller until a pool add returns 1.
Pattern* pp_new(const char* name, int items = 1) {
    Pattern t{};
    str_copy_n(t.name, name, sizeof t.name);
    t.dim = 2;
    Pattern* p = pattern_new(&t);
    for (int i = 0; i < items; ++i) {
        const float box[4] = {2.0f + i, 1.0f + i, 2.0f + i, 1.0f + i};
        pattern_add_item(p, box, "");
    }
    // Cleared so that reading a file does not first ask about unsaved patterns, which would use up
    // a scripted answer. Tests that want that question set the flag themselves.
    p->modified = 0;
    return p;
}

// Keeps the pool's own sequence, so comparing the result checks order as well as content.
std::vector<std::string> pp_pool_names() {
    std::vector<std::string> out;
    for (int i = 0; i < pattern_pool_count(); ++i) out.emplace_back(pattern_pool_list()[i]->name);
    return out;
}

std::string pp_file_text(const std::string& path) { return vexa_test::read_file(path); }

// A pattern file of count patterns named prefix0, prefix1, ...
std::string pp_file_of(const std::string& prefix, int count) {
    // Holds the patterns while list refers to them by raw pointer, and frees them on return. The
    // pool is not touched, so the helper also works beside a filled pool.
    std::vector<PatternPtr> owned;
    std::vector<Pattern*> list;
    for (int i = 0; i < count; ++i) {
        owned.emplace_back(pp_new((prefix + std::to_string(i)).c_str()));
        list.push_back(owned.back().get());
    }
    std::string text;
    pattern_write_all_text(list.data(), count, &text);
    return text;
}

class PatternPoolTest : public forms_test::FormsTest {
protected:
    // The pool is shared by the tests of the process, so it is emptied on both sides of a test and
    // leftovers cannot cause name clashes.
    void SetUp() override {
        forms_test::FormsTest::SetUp();
        pattern_pool_clear();
    }
    void TearDown() override {
        pattern_pool_clear();
        forms_test::FormsTest::TearDown();
    }
    // Fills the pool with n patterns p0, p1, ...
    void fill_pool(int n) {
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%d", i);
            // A failed ASSERT leaves this helper but not the calling test, which then goes on with
            // a partly filled pool.
            ASSERT_EQ(pattern_pool_add(pp_new(name)), 1);
        }
    }
    // The text of the last box shown.
    std::string last_box() const { return shown().empty() ? "" : shown().back().text; }
};

TEST_F(PatternPoolTest, AddChecksTheNameAndTheRoom) {
    ASSERT_EQ(pattern_pool_add(pp_new("A")), 1);
    // A refused pattern stays with its caller, so it is held here and offered again below.
    PatternPtr clash(pp_new("A"));
    push({plat::step_answer(plat::BoxResult::No)});
    EXPECT_EQ(pattern_pool_add(clash.get()), 0);
    EXPECT_EQ(pp_pool_names(), (std::vector<std::string>{"A"}));
    EXPECT_NE(last_box().find("A pattern with name A already exists\nin the global pattern pool."), std::string::npos);

    // Yes, then a name that is taken again, then a free one.
    push({plat::step_answer(plat::BoxResult::Yes)});
    push(retype(2, "A"));
    push({ok(), plat::step_answer(plat::BoxResult::Yes)});
    push(retype(2, "B"));
    push({ok()});
    EXPECT_EQ(pattern_pool_add(clash.get()), 1);
    // The pool owns the pattern after a successful add. Without the release it would be freed
    // twice, here and when the pool is cleared.
    static_cast<void>(clash.release());
    EXPECT_EQ(pp_pool_names(), (std::vector<std::string>{"A", "B"}));

    // An empty name is a clash; Cancel keeps the pattern outside.
    PatternPtr unnamed(pp_new(""));
    // Set after pattern_new has run, so the test does not depend on what that call makes of an
    // empty name.
    unnamed->name[0] = '\0';
    push({plat::step_answer(plat::BoxResult::Yes), cancel()});
    EXPECT_EQ(pattern_pool_add(unnamed.get()), 0);
    EXPECT_EQ(pattern_pool_count(), 2);

    // A full pool takes nothing.
    pattern_pool_clear();
    fill_pool(kPatternPoolSize);
    PatternPtr more(pp_new("more"));
    EXPECT_EQ(pattern_pool_add(more.get()), 0);
    EXPECT_EQ(pattern_pool_count(), kPatternPoolSize);
    // The list has one slot beyond the pool size, so it ends with a null pointer even when full.
    EXPECT_EQ(pattern_pool_list()[kPatternPoolSize], nullptr);
}

TEST_F(PatternPoolTest, RemoveKeepsTheOrder) {
    fill_pool(4);
    pattern_pool_remove(pattern_pool_list()[1]);
    EXPECT_EQ(pp_pool_names(), (std::vector<std::string>{"p0", "p2", "p3"}));
    PatternPtr stranger(pp_new("p2"));
    // Shares the name "p2" with a pool entry but not its address. The count stays 3 because
    // removal goes by pointer; only the call below goes by name.
    pattern_pool_remove(stranger.get());
    EXPECT_EQ(pattern_pool_count(), 3);
    pattern_pool_remove_by_name("p2");
    EXPECT_EQ(pp_pool_names(), (std::vector<std::string>{"p0", "p3"}));
}

TEST_F(PatternPoolTest, SelectAndDelete) {
    fill_pool(1);
    Pattern* out[4] = {};
    // A null list stands for the pool, and a single candidate is taken without asking.
    EXPECT_EQ(select_patterns(nullptr, 0, out, 3), 1);  // no dialog
    EXPECT_EQ(out[0], pattern_pool_list()[0]);
    EXPECT_EQ(out[1], nullptr);

    // The only pattern: asked first; No keeps it.
    push({plat::step_answer(plat::BoxResult::No)});
    EXPECT_EQ(pattern_pool_delete_selected(nullptr, nullptr), 0);
    EXPECT_EQ(last_box(), "Do you really want to delete patter p0");
    push({plat::step_answer(plat::BoxResult::Yes)});
    int count = 1;
    // The count is written back as the number of patterns left, here 1 down to 0.
    EXPECT_EQ(pattern_pool_delete_selected(nullptr, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pattern_pool_delete_selected(nullptr, &count), 0);  // empty: nothing

    // A list holding one name twice: choosing it gives both.
    Pattern* list[3] = {pp_new("x"), pp_new("y"), pp_new("x")};
    std::vector<std::string> lines;
    push({forms_test::check_list([&](const plat::ScriptContext& c) { lines = forms_test::list_lines(c); }),
          forms_test::ctrl_click(2), ok()});
    // Only row 2 is clicked, yet two patterns come back, because the choice is matched by name:
    // "x" stands at indexes 0 and 2.
    EXPECT_EQ(select_patterns(list, 3, out, 3), 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"x", "y", "x"}));
    EXPECT_EQ(out[0], list[0]);
    EXPECT_EQ(out[1], list[2]);
    EXPECT_EQ(out[2], nullptr);
    push({cancel()});
    EXPECT_EQ(select_patterns(list, 3, out, 3), 0);
    EXPECT_EQ(select_patterns(list, 0, out, 3), 0);

    // Deleting from a longer list asks through the list only.
    const std::size_t boxes = shown().size();
    push({forms_test::ctrl_click(1), ok()});
    count = 3;
    // Row 1 is "y". The array is closed up in place and the count goes from 3 to 2, so list[1]
    // then holds the second "x".
    EXPECT_EQ(pattern_pool_delete_selected(list, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(shown().size(), boxes);
    EXPECT_STREQ(list[0]->name, "x");
    EXPECT_STREQ(list[1]->name, "x");
    pattern_free(list[0]);
    pattern_free(list[1]);
}

TEST_F(PatternPoolTest, ReadingTakesWhatFitsAndFreesTheRest) {
    const std::string path = dir_.write("ten.pat", pp_file_of("f", 10));
    // Leaves four places in a pool of 1024: f0 to f3 land at indexes 1020 to 1023, and f4 to f9
    // find no room.
    fill_pool(1020);
    push({ok()});  // add to the patterns in memory
    EXPECT_EQ(pattern_pool_read_file(path.c_str(), 0, 0), kPatternPoolSize);
    EXPECT_EQ(std::string(pattern_pool_list()[1023]->name), "f3");
    EXPECT_STREQ(pattern_pool_current_path(), path.c_str());

    // Replace: the pool is cleared first, the choice saved.
    push({pick(0, 1), ok()});
    EXPECT_EQ(pattern_pool_read_file(path.c_str(), 0, 0), 10);
    EXPECT_EQ(settings_load_int("overwrite_or_add_metabol", -1), 1);
    EXPECT_EQ(pp_pool_names().front(), "f0");

    // No path: the current one.
    pattern_pool_clear();
    EXPECT_EQ(pattern_pool_read_file(nullptr, 0, 0), 10);
}

TEST_F(PatternPoolTest, ReadingAsksForTheFileAndChooses) {
    const std::string path = dir_.write("three.pat", pp_file_of("g", 3));
    std::string shown_file;
    int shown_choice = -1;
    // Runs while the form is open and before the later answers change it, so it records the
    // defaults offered to the user.
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Open file containing patterns");
              shown_file = text_of(d, 0);
              shown_choice = forms_test::checked_choice(d, 1);
          }),
          set_text(0, path), pick(1, 1), ok(), forms_test::ctrl_click(1), ok()});
    // The second argument asks for the file, so the given path is neither shown nor opened.
    EXPECT_EQ(pattern_pool_read_file("ignored", 1, 0), 1);
    EXPECT_EQ(shown_file, "pattern.txt");
    EXPECT_EQ(shown_choice, 0);
    EXPECT_EQ(pp_pool_names(), (std::vector<std::string>{"g1"}));
    char saved[kSettingsTextSize] = "";
    int choose = -1;
    ASSERT_EQ(settings_load("pattern_read", "%s %d", saved, &choose), 0);
    EXPECT_EQ(std::string(saved), path);
    EXPECT_EQ(choose, 1);

    // "replace", then Cancel in the list: the pool stays as it was.
    push({pick(0, 1), ok(), cancel()});
    // The third argument brings up the list. The pool may be cleared only after the list is
    // confirmed, or Cancel would lose g1.
    EXPECT_EQ(pattern_pool_read_file(path.c_str(), 0, 1), -1);
    EXPECT_EQ(pp_pool_names(), (std::vector<std::string>{"g1"}));
}

TEST_F(PatternPoolTest, AnUnopenableFileAndModifiedPatterns) {
    const std::string missing = dir_.file("missing.pat");
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(pattern_pool_read_file(missing.c_str(), 0, 0), -1);
    EXPECT_EQ(last_box(), "unable to open pattern file\n" + missing);
    EXPECT_EQ(pattern_pool_count(), 0);

    fill_pool(2);
    pattern_pool_list()[0]->modified = 1;
    pattern_pool_list()[1]->modified = 1;
    // No skips the saving and the read goes on; Ok closes the error box. Two modified patterns
    // raise one question, hence two boxes in total.
    push({plat::step_answer(plat::BoxResult::No), plat::step_answer(plat::BoxResult::Ok)});
    const std::size_t before = shown().size();
    EXPECT_EQ(pattern_pool_read_file(missing.c_str(), 0, 0), -1);
    ASSERT_EQ(shown().size(), before + 2);
    EXPECT_EQ(shown()[before].text, "Modified pattern(s) exist in memory. \nWrite these patterns to a file first ?");
    EXPECT_EQ(pattern_pool_count(), 2);
}

TEST_F(PatternPoolTest, WritingAppendsOrOverwritesThroughTheForm) {
    fill_pool(2);
    const std::string path = dir_.file("out.pat");
    int choose = -1, mode = -1;
    // Captures the preset choices before the next answers alter them.
    push({check([&](DialogRecord* d) {
              choose = forms_test::checked_choice(d, 2);
              mode = forms_test::checked_choice(d, 1);
          }),
          pick(2, 0), ok()});
    // The result is 1 for a completed write, whatever the number of patterns; 0 means cancelled
    // and -1 failed.
    EXPECT_EQ(pattern_pool_write_file(path.c_str(), pattern_pool_list(), 2), 1);
    EXPECT_EQ(choose, 1);  // defaults: choose, append
    EXPECT_EQ(mode, 1);
    const std::string once = pp_file_text(path);
    EXPECT_EQ(once, pp_file_of("p", 2));
    EXPECT_EQ(settings_load_int("pattern_write_options", -1), 0);

    // Append: a second version line, which reading skips.
    push({ok()});
    EXPECT_EQ(pattern_pool_write_file(path.c_str(), pattern_pool_list(), 2), 1);
    EXPECT_EQ(pp_file_text(path), once + once);
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<PatternPtr> back;
    bool complete = false;
    EXPECT_EQ(pattern_read_every(&back, f, &complete), 4);
    std::fclose(f);
    EXPECT_TRUE(complete);

    // Saving chosen patterns, then Cancel in the list: the file stays.
    push({pick(2, 1), pick(1, 0), ok(), cancel()});
    EXPECT_EQ(pattern_pool_write_file(path.c_str(), pattern_pool_list(), 2), 0);
    EXPECT_EQ(pp_file_text(path), once + once);

    // Overwrite with the chosen one.
    push({pick(2, 1), pick(1, 0), ok(), forms_test::ctrl_click(1), ok()});
    EXPECT_EQ(pattern_pool_write_file(path.c_str(), pattern_pool_list(), 2), 1);
    Pattern* second[] = {pattern_pool_list()[1]};
    std::string expected;
    // The expected text comes from the writer itself, so this checks which pattern was written and
    // not the file format.
    pattern_write_all_text(second, 1, &expected);
    EXPECT_EQ(pp_file_text(path), expected);

    // A file that cannot be made.
    const std::string bad = dir_.file("no/such/dir/out.pat");
    // The previous write left the form on choosing. Going back to writing all keeps the list from
    // asking for an answer that is not queued.
    push({pick(2, 0), ok(), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(pattern_pool_write_file(bad.c_str(), pattern_pool_list(), 2), -1);
    EXPECT_EQ(last_box(), "can not create pattern file\n" + bad);
}

TEST_F(PatternPoolTest, AFailedWriteKeepsTheOldFile) {
    fill_pool(2);
    const std::string path = dir_.write("old.pat", "old");
    // Files of this process may not grow past 64 bytes for a moment.
    struct FileSizeLimit {
        rlimit old{};
        // The default action of SIGXFSZ ends the process. Ignoring it makes the write fail with an
        // error that the code under test can report.
        void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        FileSizeLimit() {
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Lowers only the soft limit, because an unprivileged process could not raise a
            // lowered hard limit again.
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit() {
            // The limit goes back before the handler, so the signal cannot end the process in
            // between.
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, old_handler);
        }
    };
    push({pick(2, 0), pick(1, 0), ok(), plat::step_answer(plat::BoxResult::Ok)});
    {
        // Kept to the one call, so that other output of the test process is not cut off at 64
        // bytes.
        FileSizeLimit limit;
        EXPECT_EQ(pattern_pool_write_file(path.c_str(), pattern_pool_list(), 2), -1);
    }
    EXPECT_NE(last_box().find("Writing to this file failed."), std::string::npos) << last_box();
    // Direct writing would have left up to 64 bytes of new text here, so the old content must
    // survive until the new text is complete.
    EXPECT_EQ(pp_file_text(path), "old");
}

TEST_F(PatternPoolTest, DefinedByHand) {
    for (int dims : {1, 2}) {
        SCOPED_TRACE(dims);
        std::vector<std::string> labels;
        std::string count;
        push({check([&](DialogRecord* d) { count = text_of(d, 2); })});
        push(retype(0, "hand"));
        // Eight areas give 8 x 2 = 16 number fields in 1D and 8 x 4 = 32 in 2D. They run column by
        // column, so the first area's w2 pair is at 0 and 8, or at 16 and 24 after the w1 columns.
        push({ok(), check([&](DialogRecord* d) {
                  std::vector<int> floats;
                  // Records positions in the field table, since labels and other fields lie
                  // between the numbers and the controls share those positions.
                  for (std::size_t i = 0; i < d->field_table.size(); ++i) {
                      const DialogField& f = d->field_table[i];
                      if (f.type == kDialogText && f.label) labels.emplace_back(f.label);
                      if (f.type == kDialogFloat) floats.push_back(static_cast<int>(i));
                  }
                  ASSERT_EQ(floats.size(), dims == 1 ? 16u : 32u);
                  const int left = floats[dims == 1 ? 0 : 16];
                  const int right = floats[dims == 1 ? 8 : 24];
                  ButtonTextSet(d->controls[static_cast<std::size_t>(left)], "4");
                  ButtonTextSet(d->controls[static_cast<std::size_t>(right)], "5");
              }),
              ok()});
        PatternPtr p(pattern_define(dims));
        ASSERT_TRUE(p);
        EXPECT_EQ(count, "8");
        const bool has_w1 = std::find(labels.begin(), labels.end(), "    w1 bottom") != labels.end();
        EXPECT_EQ(has_w1, dims != 1);
        EXPECT_NE(std::find(labels.begin(), labels.end(), "w2 right"), labels.end());
        EXPECT_STREQ(p->name, "hand");
        EXPECT_EQ(p->dim, 2);
        EXPECT_EQ(p->origin, 1);
        EXPECT_STREQ(p->author, user_name());
        // Of the eight areas offered, the seven left empty are dropped.
        EXPECT_EQ(p->count, 1);
        EXPECT_FLOAT_EQ(p->items[0].w2_high, 4);
        EXPECT_FLOAT_EQ(p->items[0].w2_low, 5);
        EXPECT_EQ(p->modified, 1);
        // Defining hands the pattern to the caller and does not add it to the pool.
        EXPECT_EQ(pattern_pool_count(), 0);
    }
    push({cancel()});
    EXPECT_EQ(pattern_define(2), nullptr);
    // Cancel in the second form must discard the pattern just as Cancel in the first does.
    push({ok(), cancel()});
    EXPECT_EQ(pattern_define(2), nullptr);
}

TEST_F(PatternPoolTest, EditRefusesATakenName) {
    fill_pool(2);
    Pattern* p = pattern_pool_list()[1];
    push(retype(0, "p0"));
    // Ok closes the refusal and Cancel then leaves the form, which is still open for another name.
    push({ok(), plat::step_answer(plat::BoxResult::Ok), cancel()});
    EXPECT_EQ(pattern_edit(p), 0);
    EXPECT_STREQ(p->name, "p1");
    EXPECT_EQ(shown().back().text, "A pattern with name p0 already exists!\nPlease select another name");

    push(retype(0, "fresh"));
    // Raises the number of areas from 1 to 2, and the second is left without values.
    push(retype(2, "2"));
    push({ok(), ok()});
    EXPECT_EQ(pattern_edit(p), 1);
    EXPECT_STREQ(p->name, "fresh");
    EXPECT_EQ(p->count, 1);  // the new empty area is trimmed
}

TEST_F(PatternPoolTest, ItemsRenamedAndDeletedAtAPoint) {
    PatternPtr p(pp_new("A", 2));  // boxes 2..1 and 3..2
    // On both axes 2.5 lies within 3..2 but outside 2..1, so the point hits item 1 alone.
    const float at[2] = {2.5f, 2.5f};
    const float nowhere[2] = {9, 9};
    std::string title;
    push({check([&](DialogRecord* d) { title = forms_test::title(d); })});
    push(retype(2, "H7"));
    push({ok()});
    EXPECT_EQ(pattern_item_rename_at(p.get(), at, 0), 0);
    EXPECT_EQ(title, "Pattern item name");
    EXPECT_STREQ(p->items[1].name, "H7");
    push(retype(2, "other"));
    push({cancel()});
    EXPECT_EQ(pattern_item_rename_at(p.get(), at, 0), -1);
    EXPECT_STREQ(p->items[1].name, "H7");
    EXPECT_EQ(pattern_item_rename_at(p.get(), nowhere, 0), -1);  // nothing asked

    // Reset after the renaming, so that the flag seen below comes from the delete call, which sets
    // it even when no item is hit.
    p->modified = 0;
    EXPECT_EQ(pattern_item_delete_at(p.get(), nowhere, 0), -1);
    EXPECT_EQ(p->modified, 1);
    EXPECT_EQ(pattern_item_delete_at(p.get(), at, 0), 1);
    EXPECT_EQ(p->count, 1);
}

}  // namespace

namespace {

TEST(PatternPanelColour, SharedItemColourOrDimGrey) {
    PatternPtr p(pp_new("c", 2));
    p->items[0].colour = p->items[1].colour = 24;
    EXPECT_EQ(pattern_panel_colour(p.get()), 24);
    // One differing item is enough to lose the shared colour and fall back to grey.
    p->items[1].colour = 22;
    EXPECT_EQ(pattern_panel_colour(p.get()), g_named_colours.grey);
}

}  // namespace
