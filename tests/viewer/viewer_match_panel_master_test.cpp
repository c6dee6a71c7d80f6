// Match panels in a started headless viewer: the master panel and its
// result panels, closing the master (answered no and yes), the clicks that
// load matched spectra, the sub-spectra pattern check and the update entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "tools/HyphenationRun.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/Viewer_match.h"

namespace {

using match_panel_test::make_match_run;
using match_panel_test::MatchPanelTest;
using match_panel_test::run_names;
using viewer_test::write_1d;

// A popup table stand-in: only its address is handed on.
const int kMatchTestPopup = 7;

// Writes one 1D spectrum below root for each sub-path and returns the full paths in the same
// order, so a test can use an index for both the item and its file.
std::vector<std::string> match_test_spectra(const std::string& root, std::initializer_list<const char*> subs) {
    std::vector<std::string> out;
    for (const char* sub : subs) out.push_back(write_1d(root + "/" + sub, 512, 400.0, 10.0, 10.0, {}));
    return out;
}

// Counts the slots whose panel is still alive and of the given kind. The conditional binds
// weakest, so the whole && chain is its condition.
int open_panels_of_kind(int kind) {
    int n = 0;
    for (const PanelSlot& s : panel_slots) n += s.panel && data_panel_alive(s.panel) && s.kind == kind ? 1 : 0;
    return n;
}

// Returns the id of the first live master panel, or -1. Needed after a close answered with no,
// because the panel that comes back has to be looked up afresh.
int master_panel_id() {
    for (const PanelSlot& s : panel_slots)
        if (s.panel && data_panel_alive(s.panel) && s.kind == kPanelMatchSpectra) return s.id;
    return -1;
}

// Positions with an empty name hold no item and are skipped, so the result can be shorter than the
// rack.
std::vector<std::string> item_names(const SampleRack& r) {
    std::vector<std::string> out;
    for (const RackPosition& p : r.positions)
        if (p.name[0]) out.emplace_back(p.name);
    return out;
}

// Lists the data sets in the order in which the object holds them, so index 0 is the spectrum
// loaded first.
std::vector<std::string> object_names(ViewerObject* o) {
    std::vector<std::string> out;
    for (int i = 0; i < o->data_set_count; ++i) out.emplace_back(data_set_name(o, i));
    return out;
}

// Three masters, each with a run of three references.
int open_master_panel(ShellRecord* w, const std::vector<std::string>& masters) {
    // The master's index goes into the reference names: the run of the third master holds
    // /ref/2/a/1r, /ref/2/b/1r and /ref/2/c/1r, scored so that they come out green, yellow and
    // red.
    std::vector<MatchRunPtr> runs;
    for (std::size_t m = 0; m < masters.size(); ++m)
        runs.push_back(make_match_run({"/ref/" + std::to_string(m) + "/a/1r", "/ref/" + std::to_string(m) + "/b/1r",
                                       "/ref/" + std::to_string(m) + "/c/1r"},
                                      {0.9f, 0.6f, 0.3f}));
    std::vector<const char*> names;
    for (const std::string& m : masters) names.push_back(m.c_str());
    names.push_back(nullptr);
    // The runs are moved into the panel, so the caller must reach them through the panel's record
    // afterwards. The names go in both null-terminated and with their count.
    return show_match_master_panel(w, nullptr, names.data(), static_cast<int>(masters.size()), std::move(runs),
                                   &kMatchTestPopup);
}

// Takes a master panel through its life: opened, clicked, closed with no, when it comes back, and
// closed with yes, when its result panels go too. Each stage relies on the panels left by the one
// before.
TEST_F(MatchPanelTest, MasterPanelResultPanelsAndClosing) {
    const std::vector<std::string> masters = match_test_spectra(dir_.path(), {"m1", "m2", "m3"});
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        const int master = open_master_panel(w, masters);
        ASSERT_GT(master, 0);
        EXPECT_EQ(title_of(master), "Match master panel");
        EXPECT_EQ(panel_slots[panel_slot_by_id(master)].kind, kPanelMatchSpectra);
        MatchPanelRecord& rec = record_of_id(master);
        ASSERT_EQ(rec.count, 3);
        // The default thresholds reach both the single runs and the record of the panel.
        EXPECT_FLOAT_EQ(rec.runs[0]->threshold_high, 0.75f);
        EXPECT_FLOAT_EQ(rec.threshold_red, 0.5f);
        EXPECT_EQ(rec.extras[2], &kMatchTestPopup);
        // A "13." panel is no result panel of item 3.
        MatchRunPtr other = make_match_run({"/x/1r"}, {0.9f});
        // Result panels are found by the number at the start of their title. This one would be
        // mistaken for item 3 if the search accepted "3." anywhere in the title.
        const int thirteen = show_match_result_panel(w, nullptr, "/x", "13. Result panel", other.get(), 0, 0, 0, 0, 0,
                                                     0.0f, 0, nullptr);
        ASSERT_GT(thirteen, 0);
        EXPECT_EQ(find_result_panel(3), -1);
        EXPECT_EQ(find_result_panel(13), thirteen);
        // Clicking master item 3 twice opens its result panel once.
        SampleRack& r = rack_of(master);
        // Item numbers count from 1, so position 2 is item 3 and its panel is titled "3. Result
        // panel".
        r.positions[2].mark = 1;
        match_master_click(&r, nullptr);
        match_master_click(&r, nullptr);
        // The two are the "13." panel and the one for item 3. A third would mean that the second
        // click had opened a duplicate.
        EXPECT_EQ(open_panels_of_kind(kPanelMatchResult), 2);
        const int result = find_result_panel(3);
        ASSERT_GT(result, 0);
        EXPECT_EQ(title_of(result), "3. Result panel");
        EXPECT_STREQ(rack_of(result).filter_text, masters[2].c_str());
        EXPECT_EQ(item_names(rack_of(result)), run_names(*rec.runs[2]));
        // The master's object holds a copy of the run and the popup table.
        ViewerObject* o = find_object_by_data_path(s, masters[2].c_str());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(s->current, o);
        ASSERT_NE(o->match_run, nullptr);
        EXPECT_EQ(run_names(*o->match_run), run_names(*rec.runs[2]));
        // The object owns a separate copy, so the run in the record and the run in the object can
        // be changed or freed independently.
        EXPECT_NE(o->match_run.get(), rec.runs[2].get());
        EXPECT_EQ(o->match_defined, 1);
        EXPECT_EQ(o->extra_popup, &kMatchTestPopup);
        // Works the marks out again: the item whose spectrum the click loaded stays marked, the
        // untouched first one does not.
        mark_match_master_items();
        EXPECT_EQ(r.positions[2].mark, 1);
        EXPECT_EQ(r.positions[0].mark, 0);

        // No: a new master panel with the same items takes over the runs.
        const std::vector<std::string> before = item_names(r);
        // The answer has to be scripted before close_panel, and the events have to run until idle
        // before the outcome is checked.
        plat::script_push(plat::step_answer(plat::BoxResult::No));
        close_panel(master);
        plat::run_until_idle();
        const int again = master_panel_id();
        ASSERT_GT(again, 0);
        EXPECT_EQ(item_names(rack_of(again)), before);
        // The record is fetched anew through the id found after the close. The old reference
        // belonged to the closed panel.
        MatchPanelRecord& now = record_of_id(again);
        ASSERT_EQ(now.runs.size(), 3u);
        EXPECT_EQ(run_names(*now.runs[1]),
                  (std::vector<std::string>{"/ref/1/a/1r", "/ref/1/b/1r", "/ref/1/c/1r"}));
        EXPECT_EQ(now.extras[1], &kMatchTestPopup);
        // The result panel outlives the no with its id unchanged, and the new master panel shows
        // its item as marked again.
        EXPECT_EQ(find_result_panel(3), result);
        EXPECT_EQ(rack_of(again).positions[2].mark, 1);
        // Yes: the result panels of its items close with it.
        plat::script_push(plat::step_answer(plat::BoxResult::Yes));
        close_panel(again);
        plat::run_until_idle();
        EXPECT_EQ(master_panel_id(), -1);
        EXPECT_EQ(find_result_panel(3), -1);
        // The "13." panel stays open, since a master panel with three items has no item 13.
        EXPECT_EQ(find_result_panel(13), thirteen);
        // No record with three items may remain, so the master's record has been given up as well.
        for (const MatchPanelRecord& m : match_panel_records) EXPECT_EQ(m.count == 3, false);
        EXPECT_TRUE(box_with("This command will close match master panel and all result panels.\nContinue?"));
    });
}

// One click on a result panel does three things to the loaded objects: it keeps a, which is in the
// run, removes b, which is not, and loads what the marks ask for.
TEST_F(MatchPanelTest, ResultClickKeepsLoadsAndRemoves) {
    const std::vector<std::string> p = match_test_spectra(dir_.path(), {"a", "b", "c", "e"});
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // In this mode each load makes an object of its own, which gives the two objects checked
        // below.
        s->input_mode = kInputNew;
        load(w, {p[0]});
        load(w, {p[1]});
        ASSERT_EQ(s->object_count, 2);
        MatchRunPtr run = make_match_run({p[0], p[2]}, {0.9f, 0.8f});
        ASSERT_EQ(match_run_alloc_lists(run.get()), 1);
        // Gives item 1 a second name, the spectrum e, which the panel shows as the item's second
        // text.
        match_run_set_slot_text(run->ms_names, run->ms_pool, 1, p[3].c_str());
        const int id = show_match_result_panel(w, nullptr, nullptr, nullptr, run.get(), 0, 0, 0, 0, 0, 0.0f, 0,
                                               &kMatchTestPopup);
        ASSERT_GT(id, 0);
        SampleRack& r = rack_of(id);
        EXPECT_STREQ(r.positions[1].second_text, p[3].c_str());
        r.positions[0].mark = 1;
        // Mark 1 asks for the item's own spectrum only. Mark 2 also brings in the second name, so
        // this item loads both c and e.
        r.positions[1].mark = 2;
        match_result_click(&r, nullptr);
        // b is removed, c joins a's object, e (the second name) gets its own.
        ASSERT_EQ(s->object_count, 2);
        EXPECT_EQ(object_names(s->objects[0].get()), (std::vector<std::string>{p[0], p[2]}));
        EXPECT_EQ(object_names(s->objects[1].get()), std::vector<std::string>{p[3]});
        // c came in through the click, so it carries origin 2 and its result text, the score 0.8
        // printed with two decimals.
        EXPECT_EQ(data_set_origin(s->objects[0].get(), 1), 2);
        EXPECT_EQ(*data_set_origin_text_ref(s->objects[0].get(), 1), "match:  0.80");
        // The click adds c to an existing object, yet the input mode has to be the same
        // afterwards, or the next ordinary load would behave differently.
        EXPECT_EQ(s->input_mode, kInputNew);
        ViewerObject* holder = s->objects[0].get();
        ASSERT_NE(holder->match_run, nullptr);
        EXPECT_EQ(run_names(*holder->match_run), (std::vector<std::string>{p[0], p[2]}));
        EXPECT_EQ(holder->extra_popup, &kMatchTestPopup);
        // The refresh marks the items of loaded spectra, and so does the
        // update of the items by name.
        EXPECT_EQ(r.positions[0].mark, 1);
        // The mark was 2 before the click. The refresh sets it to 1, which is the value for a
        // loaded spectrum.
        EXPECT_EQ(r.positions[1].mark, 1);
        // Cleared by hand, so that the next call has to set it again.
        r.positions[0].mark = 0;
        // With no names, colours or tags the call changes nothing but the marks and the current
        // item, both taken from the loaded spectra.
        update_panel_items(s, nullptr, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(r.positions[0].mark, 1);
        EXPECT_EQ(r.current, 0);
    });
}

// With a method run the clicked results go into the object of the master spectrum instead of
// objects of their own.
TEST_F(MatchPanelTest, MethodClickLoadsIntoTheMaster) {
    const std::vector<std::string> p = match_test_spectra(dir_.path(), {"m", "a", "b"});
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, {p[0]});
        MatchRunPtr run = make_match_run({p[1], p[2]}, {0.9f, 0.8f});
        // A method other than 0 is what gives the panel the method click handler. The default run
        // in the test before used match_result_click.
        run->method = 1;
        const int id = show_match_result_panel(w, nullptr, p[0].c_str(), nullptr, run.get(), 0, 0, 0, 0, 0, 0.0f, 0,
                                               &kMatchTestPopup);
        ASSERT_GT(id, 0);
        SampleRack& r = rack_of(id);
        EXPECT_EQ(r.select_callback, &match_result_click_for_method);
        r.positions[0].mark = 1;
        match_result_click_for_method(&r, nullptr);
        // Still one object although the input mode is kInputNew, so the handler does not follow
        // that mode for its own loads.
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* master = s->objects[0].get();
        EXPECT_EQ(object_names(master), (std::vector<std::string>{p[0], p[1]}));
        EXPECT_EQ(data_set_origin(master, 1), 2);
        ASSERT_NE(master->match_run, nullptr);
        EXPECT_EQ(master->match_run->method, 1);
        // The unmarked item loaded before leaves the master.
        r.positions[0].mark = 0;
        r.positions[1].mark = 1;
        match_result_click_for_method(&r, nullptr);
        // The master spectrum stays at index 0. Behind it the click has exchanged the first
        // reference for the second.
        EXPECT_EQ(object_names(master), (std::vector<std::string>{p[0], p[2]}));
        EXPECT_EQ(s->input_mode, kInputNew);
    });
}

// Works on a bare viewer state without a window and calls check_subspectra_pattern directly,
// changing the run's method between the calls.
TEST_F(MatchPanelTest, SubspectraPatternMessageOncePerProcess) {
    std::unique_ptr<ViewerState> state = new_viewer_state();
    ViewerObject* o = append_object(state.get(), kKind1D);
    // Gives the object its match run. The lines below write straight into it, so they depend on
    // this having succeeded.
    ASSERT_EQ(match_run_alloc_of_panel(o), 1);
    // Constant-result runs take the popup table.
    o->match_run->method = 16384;
    check_subspectra_pattern(o, &kMatchTestPopup);
    EXPECT_EQ(o->extra_popup, &kMatchTestPopup);
    // A sub-spectra run whose pattern is not shown: cleared, told once.
    o->match_run->method = 256;
    o->match_run->pattern_mode = 3;
    str_copy_n(o->match_run->pattern_file, "citrate pattern", sizeof o->match_run->pattern_file);
    const unsigned long before = messages_put_out();
    check_subspectra_pattern(o, &kMatchTestPopup);
    // The call before had set the popup table, so a null pointer here shows that it was taken away
    // and not merely left unset.
    EXPECT_EQ(o->extra_popup, nullptr);
    const unsigned long once = messages_put_out();
    EXPECT_GT(once, before);
    check_subspectra_pattern(o, &kMatchTestPopup);
    // The same check again adds no message, though the pattern is still not shown.
    EXPECT_EQ(messages_put_out(), once);
    // Frees the run and also resets match_defined, so the object no longer claims to have a match.
    match_run_free_of_panel(o);
    EXPECT_EQ(o->match_run, nullptr);
    EXPECT_EQ(o->match_defined, 0);
    free_all_objects(state.get());
}

// What the settings form double answers and saw.
struct MatchSettingsAnswer {
    int mode = 0;
    float keep_threshold = 0.0f;
    int calls = 0;
} g_match_settings_answer;

// Stands in for the settings form: it hands back the mode and keep threshold prepared by the test
// and a keep count of 0. The two colour thresholds are left as the caller passed them.
int match_settings_double(float*, float*, int* mode, float* keep_threshold, int* keep_count, int, int*, int*,
                          std::span<char>, int, int, int*) {
    // Counted so that the test can tell that one update asks the form exactly once.
    ++g_match_settings_answer.calls;
    *mode = g_match_settings_answer.mode;
    *keep_threshold = g_match_settings_answer.keep_threshold;
    *keep_count = 0;
    // The update goes ahead on this result, as the filtered panels below show.
    return 0;
}

// Runs two updates on the same result panel, first dropping the marked item and then keeping only
// the marked one. The panel has to be rebuilt in place both times.
TEST_F(MatchPanelTest, UpdateFiltersByMarksAndRebuildsInPlace) {
    const std::vector<std::string> masters = match_test_spectra(dir_.path(), {"m1"});
    match_settings_set_run(match_settings_double);
    // The answers are global and would otherwise carry over from an earlier run of the test.
    g_match_settings_answer = {};
    with_viewer([&](ShellRecord* w) {
        std::vector<MatchRunPtr> runs;
        runs.push_back(make_match_run({"/r/0/1r", "/r/1/1r", "/r/2/1r", "/r/3/1r", "/r/4/1r"},
                                      {0.9f, 0.8f, 0.7f, 0.6f, 0.5f}));
        const char* names[] = {masters[0].c_str(), nullptr};
        const int master = show_match_master_panel(w, nullptr, names, 1, std::move(runs), nullptr);
        ASSERT_GT(master, 0);
        MatchPanelRecord& rec = record_of_id(master);
        // Set before the click, because the result panel is built with the limits in this record:
        // four of the five results are shown.
        rec.keep_count = 4;
        rack_of(master).positions[0].mark = 1;
        match_master_click(&rack_of(master), nullptr);
        const int result = find_result_panel(1);
        ASSERT_GT(result, 0);
        EXPECT_EQ(item_names(rack_of(result)).size(), 4u);
        // Mode 4 with keep threshold 0.55: the marked item goes, and the
        // panel keeps its id and filter text.
        rack_of(result).positions[1].mark = 1;
        g_match_settings_answer.mode = 4;
        g_match_settings_answer.keep_threshold = 0.55f;
        // The update starts from the window of the result panel, not from that of the master
        // panel.
        match_update_from_master(nullptr, panel_by_id(result)->window, nullptr);
        EXPECT_EQ(g_match_settings_answer.calls, 1);
        ASSERT_EQ(find_result_panel(1), result);
        // The mark removes /r/1/1r and the threshold 0.55 removes /r/4/1r with its score of 0.5.
        // The other three keep their order.
        EXPECT_EQ(item_names(rack_of(result)), (std::vector<std::string>{"/r/0/1r", "/r/2/1r", "/r/3/1r"}));
        EXPECT_STREQ(rack_of(result).filter_text, masters[0].c_str());
        // The master's own run is filtered too, so the next update starts from the three results
        // that are left.
        EXPECT_EQ(run_names(*rec.runs[0]), (std::vector<std::string>{"/r/0/1r", "/r/2/1r", "/r/3/1r"}));
        // The form gave back a keep count of 0 and a threshold of 0.55. Both hold for this update
        // only, and the record keeps its 4 and 0.
        EXPECT_EQ(rec.keep_count, 4);
        EXPECT_FLOAT_EQ(rec.keep_threshold, 0.0f);
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
        // Mode 5 keeps only the marked item.
        rack_of(result).positions[2].mark = 1;
        g_match_settings_answer.mode = 5;
        g_match_settings_answer.keep_threshold = 0.0f;
        match_update_from_master(nullptr, panel_by_id(result)->window, nullptr);
        ASSERT_EQ(find_result_panel(1), result);
        EXPECT_EQ(item_names(rack_of(result)), std::vector<std::string>{"/r/3/1r"});
        // Two updates have left a single result panel, so neither opened another one beside it.
        EXPECT_EQ(open_panels_of_kind(kPanelMatchResult), 1);
        plat::script_push(plat::step_answer(plat::BoxResult::Yes));
        close_panel(master);
        plat::run_until_idle();
        EXPECT_EQ(find_result_panel(1), -1);
    });
}

// With an LC-NMR-MS run the master panel is the run's table of NMR spectra
// (one row per fraction), clicked and closed as a master panel.
TEST_F(MatchPanelTest, MasterPanelOfAHyphenationRun) {
    HyphenationRun run;
    const std::vector<std::vector<std::string>> spectra = {{"/lc/f1/a/1r"}, {"/lc/f2/a/1r", "/lc/f2/b/1r"}};
    // Fraction numbers count from 1, and nmr_count has to agree with the spectra filled in: one
    // for the first fraction, two for the second.
    for (std::size_t f = 0; f < spectra.size(); ++f) {
        run.fractions[f] = std::make_unique<HyphenationFraction>();
        run.fractions[f]->number = static_cast<int32_t>(f) + 1;
        run.fractions[f]->nmr_count = static_cast<int32_t>(spectra[f].size());
        for (std::size_t k = 0; k < spectra[f].size(); ++k) run.fractions[f]->nmr_spectra[k] = spectra[f][k];
    }
    run.fraction_count = 2;
    // This run has a fraction with an MS spectrum but no NMR spectrum, so there is nothing to put
    // in the table.
    HyphenationRun empty;
    empty.fractions[0] = std::make_unique<HyphenationFraction>();
    empty.fractions[0]->number = 1;
    empty.fractions[0]->ms_count = 1;
    empty.fractions[0]->ms_spectra[0] = "/lc/f1/ms.ascii";
    empty.fraction_count = 1;
    const char* names[] = {"/lc/f1/a/1r", "/lc/f2/a/1r", "/lc/f2/b/1r", nullptr};
    // Made afresh for each call, because the panel call takes the runs over. There is one run for
    // each of the three names.
    auto runs = [] {
        std::vector<MatchRunPtr> out;
        for (int m = 0; m < 3; ++m) out.push_back(make_match_run({"/ref/" + std::to_string(m) + "/1r"}, {0.9f}));
        return out;
    };
    with_viewer([&](ShellRecord* w) {
        EXPECT_EQ(show_match_master_panel(w, &empty, names, 3, runs(), &kMatchTestPopup), -1);
        // The refused call must not leave a record in use, although it had already been given
        // names and runs.
        for (const MatchPanelRecord& m : match_panel_records) EXPECT_EQ(m.count, 0);

        const int id = show_match_master_panel(w, &run, names, 3, runs(), &kMatchTestPopup);
        ASSERT_GT(id, 0);
        // The slot has kind 0 and the title differs, so this panel is recognised as a master by
        // its callbacks and its record.
        EXPECT_EQ(panel_slots[panel_slot_by_id(id)].kind, 0);
        EXPECT_EQ(title_of(id), "Hyphenation");
        SampleRack& r = rack_of(id);
        // Two fractions make two rows, and the fraction with the most NMR spectra, two, sets the
        // number of columns.
        EXPECT_EQ(r.across, 2);
        EXPECT_EQ(r.down, 2);
        EXPECT_EQ(r.across_labels, (std::vector<std::string>{"NMR", "NMR"}));
        EXPECT_EQ(r.select_callback, &match_master_click);
        EXPECT_EQ(panel_by_id(id)->close_callback, &match_panel_close);
        MatchPanelRecord& rec = record_of_id(id);
        // The rack points to its record, which is how a click on the table can reach the runs.
        EXPECT_EQ(r.match_record, &rec);
        ASSERT_EQ(rec.count, 3);
        // The names in the record keep the order in which they were passed, and so match the runs
        // index by index.
        EXPECT_EQ(rec.names, (std::vector<std::string>{names[0], names[1], names[2]}));
        EXPECT_EQ(rec.extras[1], &kMatchTestPopup);
        EXPECT_FLOAT_EQ(rec.threshold_green, 0.75f);
        close_panel(id);
        plat::run_until_idle();
        EXPECT_EQ(panel_by_id(id), nullptr);
        // The record can still be read after the panel is gone. It is emptied, and a count of 0
        // marks it as unused.
        EXPECT_EQ(rec.count, 0);
    });
}

}  // namespace
