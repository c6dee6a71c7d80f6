// Match panels without a viewer: the result texts and colours, the result
// panel's thresholds and its refusals, MS-result colours, the filters of a
// run, and the item updates by name.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/match_result_text.h"

namespace {

using match_panel_test::make_match_run;
using match_panel_test::MatchPanelTest;
using match_panel_test::run_names;

// Builds the result text piece by piece on a one-item run: each check that is switched on appends
// its own part after the scores, so the expected strings depend on the order of the assignments.
TEST_F(MatchPanelTest, ResultTextsOfTheOwnBuilder) {
    MatchRunPtr run = make_match_run({"/r/a/1r"}, {0.6f}, {0.8f});
    run->check_ratios = 1;
    run->max_ratio_diff = 0.1f;
    run->ratio_diffs[0] = 0.125f;
    // The ratio difference is stored as a fraction and printed as a percentage: 0.125 gives
    // 12.50%, and (-) because it exceeds the limit 0.1. The later 0.05 stays within it and gives
    // (+).
    EXPECT_EQ(match_result_text(*run, 0), "match: 0.600000 / 0.800000 ratio diff:12.50% (-)");
    run->ratio_diffs[0] = 0.05f;
    run->check_disappearing = 1;
    run->check_min_conc = 1;
    run->min_conc = 2.0f;
    run->concentrations[0] = 1.0;
    // The parts follow each other without a separator. The whole literal has 98 characters, so the
    // limit of 95 cuts it after "concentratio".
    EXPECT_EQ(match_result_text(*run, 0),
              std::string("match: 0.600000 / 0.800000 ratio diff:5.00% (+)signal not disappearedbelow minimum "
                          "concentration  ")
                  .substr(0, 95));
    run->disappeared[0] = 1;
    run->concentrations[0] = 3.0;
    run->check_min_conc = 0;
    // The scores and "ratio diff:5.00% (+)" take the first 47 characters, so substr(47) starts at
    // the disappearing part. With the concentration check off nothing follows, and the four
    // trailing spaces bring this part to 22 characters, as long as "signal not disappeared".
    EXPECT_EQ(match_result_text(*run, 0).substr(47), "signal disappeared    ");
    // Long texts are cut to 95 characters.
    run->ratio_diffs[0] = 1.0e30f;
    // 1.0e30 as a percentage has 33 digits before the point, which would make a text of 101
    // characters.
    EXPECT_EQ(match_result_text(*run, 0).size(), 95u);
    // Without a second list the text shows one score and no slash, and with no check switched on
    // nothing follows it.
    MatchRunPtr one = make_match_run({"/r/a/1r"}, {0.76f});
    EXPECT_EQ(match_result_text(*one, 0), "match: 0.760000");
    // A chosen value function writes the text.
    MatchRunPtr two = make_match_run({"/r/a/1r"}, {0.6f}, {0.8f});
    // After this call the scores are printed with two decimals, padded to five characters, hence
    // the two spaces after the colon.
    match_set_value_function(two.get());
    EXPECT_EQ(match_result_text(*two, 0), "match:  0.60 /  0.80");
}

// Covers the order in which a colour is decided: the scores against the two thresholds, then the
// checks, and above both the status a user has set.
TEST_F(MatchPanelTest, ResultColoursTable) {
    MatchRunPtr two = make_match_run({"/a", "/b"}, {0.6f, 0.5f}, {0.8f, 0.5f});
    // The second score alone, 0.8, would reach the green threshold, so yellow shows that the mean
    // of both scores is judged.
    EXPECT_EQ(match_result_colours(*two, 0, 0.75f, 0.5f), kMatchColourYellow);  // mean 0.7
    EXPECT_EQ(match_result_colours(*two, 1, 0.75f, 0.5f), kMatchColourRed);     // 0.5 exactly
    // Status 0 leaves the colour to the score. Status 1, 2 and 3 force green, yellow and red
    // whatever the score is: 0.1 with status 1 is green, 0.9 with status 3 is red.
    const struct {
        float value;
        int status;
        int colour;
    } cases[] = {
        {0.5f, 0, kMatchColourRed},   {0.76f, 0, kMatchColourGreen}, {0.6f, 0, kMatchColourYellow},
        {0.1f, 1, kMatchColourGreen}, {0.9f, 3, kMatchColourRed},    {0.9f, 2, kMatchColourYellow},
    };
    for (const auto& c : cases) {
        MatchRunPtr run = make_match_run({"/a"}, {c.value});
        run->user_results[0] = c.status;
        EXPECT_EQ(match_result_colours(*run, 0, 0.75f, 0.5f), c.colour) << c.value << " " << c.status;
    }
    // Each check turns a green result red; a status keeps its colour.
    MatchRunPtr checks = make_match_run({"/a", "/b", "/c", "/d"}, {0.9f, 0.9f, 0.9f, 0.9f});
    // All items start with a vanished signal and a concentration of 5.0, so that below each of the
    // first three fails just one check.
    for (int i = 0; i < 4; ++i) {
        checks->disappeared[static_cast<std::size_t>(i)] = 1;
        checks->concentrations[static_cast<std::size_t>(i)] = 5.0;
    }
    checks->check_ratios = 1;
    checks->max_ratio_diff = 0.1f;
    checks->ratio_diffs[0] = 0.2f;
    checks->check_disappearing = 1;
    checks->disappeared[1] = 0;
    checks->check_min_conc = 1;
    checks->min_conc = 4.0f;
    checks->concentrations[2] = 3.0;
    // Item 0 fails by its ratio difference (0.2 over 0.1), item 1 because its signal has not
    // disappeared, item 2 by its concentration (3.0 under 4.0).
    for (int i = 0; i < 3; ++i) EXPECT_EQ(match_result_colours(*checks, i, 0.75f, 0.5f), kMatchColourRed) << i;
    // Item 3 meets all three conditions, so switching the checks on does not by itself make a
    // result red.
    EXPECT_EQ(match_result_colours(*checks, 3, 0.75f, 0.5f), kMatchColourGreen);
    checks->user_results[0] = 1;
    EXPECT_EQ(match_result_colours(*checks, 0, 0.75f, 0.5f), kMatchColourGreen);
}

// Follows one result panel from opening to the replacement of its run, with the cases in between
// where no panel may open.
TEST_F(MatchPanelTest, ResultPanelThresholdsAndRefusals) {
    MatchRunPtr run = make_match_run({"/r/a/1r", "/r/b/1r", "/r/c/1r"}, {0.9f, 0.6f, 0.2f});
    // Thresholds of 0 ask for the defaults. They are written back into the caller's run as 0.75
    // and 0.5, which the next checks read.
    const int id = show_match_result_panel(nullptr, nullptr, "/m/1r", nullptr, run.get(), 0.0f, 0.0f, 0, 0, 0, 0.0f,
                                           0, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_FLOAT_EQ(run->threshold_high, 0.75f);
    EXPECT_FLOAT_EQ(run->threshold_low, 0.5f);
    float green = 0, red = 0;
    // Opening the panel also stores the thresholds in the settings, green first and then red. A
    // load result of 0 means that they were read.
    ASSERT_EQ(settings_load(kMatchThresholdsKey, "%f %f", &green, &red), 0);
    EXPECT_FLOAT_EQ(green, 0.75f);
    EXPECT_FLOAT_EQ(red, 0.5f);
    const SampleRack& r = rack_of(id);
    EXPECT_EQ(title_of(id), "Match result panel");
    EXPECT_STREQ(r.filter_text, "/m/1r");
    EXPECT_EQ(r.select_callback, &match_result_click);
    EXPECT_EQ(panel_by_id(id)->close_callback, &match_panel_close);
    // With the defaults, 0.9 is above 0.75 and green, 0.6 lies between the two and is yellow, 0.2
    // is below 0.5 and red.
    EXPECT_EQ(r.positions[0].colours[0], kMatchColourGreen);
    EXPECT_EQ(r.positions[1].colours[0], kMatchColourYellow);
    EXPECT_EQ(r.positions[2].colours[0], kMatchColourRed);
    EXPECT_EQ(r.positions[1].owned_text, "match:  0.60");
    // The record holds its own clone of the run.
    MatchPanelRecord& rec = record_of_id(id);
    ASSERT_EQ(rec.runs.size(), 1u);
    // Because the panel owns a copy, the caller can go on changing its run, as this test does with
    // the method below.
    EXPECT_NE(rec.runs[0].get(), run.get());
    EXPECT_EQ(run_names(*rec.runs[0]), run_names(*run));
    EXPECT_EQ(rec.names, std::vector<std::string>{"/m/1r"});
    // A method run clicks with the method handler.
    run->method = 256;
    // Thresholds other than 0 are taken as given, so the record holds 0.8 and not the default
    // 0.75.
    const int method_id = show_match_result_panel(nullptr, nullptr, nullptr, "x", run.get(), 0.8f, 0.4f, 0, 0, 0,
                                                  0.0f, 0, nullptr);
    ASSERT_GT(method_id, 0);
    EXPECT_EQ(rack_of(method_id).select_callback, &match_result_click_for_method);
    EXPECT_FLOAT_EQ(record_of_id(method_id).threshold_green, 0.8f);
    // No results, or none passing the keep threshold: the message each time.
    const unsigned long before = messages_put_out();
    MatchRunPtr empty = make_match_run({}, {});
    EXPECT_EQ(show_match_result_panel(nullptr, nullptr, nullptr, nullptr, empty.get(), 0, 0, 0, 0, 0, 0.0f, 0,
                                      nullptr),
              -1);
    const unsigned long one = messages_put_out() - before;
    EXPECT_GT(one, 0u);
    // Both scores, 0.5 and 0.3, are below the keep threshold 0.9 passed in the call, so the filter
    // leaves nothing to show.
    MatchRunPtr low = make_match_run({"/a/1r", "/b/1r"}, {0.5f, 0.3f});
    EXPECT_EQ(show_match_result_panel(nullptr, nullptr, nullptr, nullptr, low.get(), 0, 0, 0, 0, 0, 0.9f, 0,
                                      nullptr),
              -1);
    EXPECT_EQ(messages_put_out(), before + 2 * one);
    // An unknown panel id is refused with -1. For an open panel the stored run is replaced, here
    // three names by two.
    EXPECT_EQ(copy_panel_match_result(9999, *run), -1);
    EXPECT_EQ(copy_panel_match_result(id, *low), 0);
    EXPECT_EQ(run_names(*record_of_id(id).runs[0]), run_names(*low));
}

// Checks first how MS results and match scores share the colour slots of an item, then how marks
// and names remove results from a run.
TEST_F(MatchPanelTest, MsResultColoursAndFilters) {
    MatchRunPtr run = make_match_run({"/r/a/1r", "/r/b/1r", "/r/c/1r", "/r/d/1r"}, {0.9f, 0.9f, 0.9f, 0.2f});
    const int id = show_match_result_panel(nullptr, nullptr, nullptr, nullptr, run.get(), 0, 0, 0, 0, 0, 0.0f, 0,
                                           nullptr);
    ASSERT_GT(id, 0);
    // The MS results are filled in only after this call has returned 1.
    ASSERT_EQ(match_run_alloc_lists(run.get()), 1);
    const int results[] = {0, 1, 2, -1};
    // The MS values map to slot 0 as follows: 0 is red, 1 green, 2 yellow and -1 black.
    for (int i = 0; i < 4; ++i) run->ms_results[static_cast<std::size_t>(i)] = results[i];
    color_match_panel_items(*run, id);
    const SampleRack& r = rack_of(id);
    const int slot0[] = {kMatchColourRed, kMatchColourGreen, kMatchColourYellow, kMatchColourBlack};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.positions[static_cast<std::size_t>(i)].colours[0], slot0[i]) << i;
        // Slot 1 still shows the colour of the match score: the last item, with score 0.2, is
        // black in slot 0 and red in slot 1.
        EXPECT_EQ(r.positions[static_cast<std::size_t>(i)].colours[1], match_result_colour(*run, i)) << i;
    }
    EXPECT_EQ(r.colour_count, 2);
    // Mode 4 drops the marked results, mode 5 keeps only them.
    SampleRack& marks = rack_of(id);
    // The marks are 1 and 2 on purpose: the filter treats both values as marked.
    marks.positions[1].mark = 1;
    marks.positions[3].mark = 2;
    MatchRunPtr a = make_match_run({"/r/a/1r", "/r/b/1r", "/r/c/1r", "/r/d/1r"}, {0.1f, 0.2f, 0.3f, 0.4f});
    std::vector<std::string> dropped;
    // The third argument picks the direction: 0 drops the marked results, 1 keeps only them. The
    // call returns 1 when it removed something.
    EXPECT_EQ(filter_run_by_marks(marks, a.get(), 0, &dropped), 1);
    EXPECT_EQ(run_names(*a), (std::vector<std::string>{"/r/a/1r", "/r/c/1r"}));
    // The scores must move up together with the names: 0.3 belonged to index 2 and is now at index
    // 1.
    EXPECT_FLOAT_EQ(a->intensity[1], 0.3f);
    EXPECT_EQ(dropped, (std::vector<std::string>{"/r/b/1r", "/r/d/1r"}));
    MatchRunPtr b = make_match_run({"/r/a/1r", "/r/b/1r", "/r/c/1r", "/r/d/1r"}, {0.1f, 0.2f, 0.3f, 0.4f});
    dropped.clear();
    EXPECT_EQ(filter_run_by_marks(marks, b.get(), 1, &dropped), 1);
    EXPECT_EQ(run_names(*b), (std::vector<std::string>{"/r/b/1r", "/r/d/1r"}));
    // Only marked results are left, so a second pass has nothing to remove and returns 0.
    EXPECT_EQ(filter_run_by_marks(marks, b.get(), 1, &dropped), 0);
    EXPECT_EQ(remove_names_from_run(b.get(), {"/r/x"}), 0);
    EXPECT_EQ(remove_names_from_run(b.get(), {"/r/d/1r"}), 1);
    EXPECT_EQ(run_names(*b), std::vector<std::string>{"/r/b/1r"});
    // The name list ends with a null pointer, which has to move up when an entry is removed.
    EXPECT_EQ(b->names[1], nullptr);
}

// Each answer is scripted before the panel is opened, because the question comes up inside that
// call.
TEST_F(MatchPanelTest, CodedResultPanelAsksBeforeShrinkingTheSettings) {
    // Rows A and B, columns 1 to 3: smaller than the 8 x 12 settings.
    auto coded = [] {
        MatchRunPtr run = make_match_run({"/a", "/b", "/c", "/d", "/e", "/f"}, {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f});
        for (int i = 0; i < 6; ++i) {
            // Rows are stored as character codes, 65 being A, and columns count from 1: i = 4
            // gives row 66 (B) and column 2.
            run->panel_rows[static_cast<std::size_t>(i)] = 65 + i / 3;
            run->panel_cols[static_cast<std::size_t>(i)] = 1 + i % 3;
        }
        return run;
    };
    MatchRunPtr first = coded();
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    ASSERT_GT(show_match_result_panel(nullptr, nullptr, nullptr, nullptr, first.get(), 0, 0, 0, 0, 0, 0.0f, 0,
                                      nullptr),
              0);
    // Answering no leaves the settings at 8 x 12, and the panel opens all the same.
    EXPECT_EQ(panel_settings.rows, 8);
    EXPECT_EQ(panel_settings.columns, 12);
    MatchRunPtr second = coded();
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    const int id = show_match_result_panel(nullptr, nullptr, nullptr, nullptr, second.get(), 0, 0, 0, 0, 0, 0.0f, 0,
                                           nullptr);
    ASSERT_GT(id, 0);
    // Six results need 2 x 3 places. Only the product is checked, not which side has which length.
    EXPECT_EQ(panel_settings.rows * panel_settings.columns, 6);
    EXPECT_TRUE(box_with("Shrink now ?"));
}

// Updates two open panels over the same names with one call, to show how the number of colour
// slots changes the outcome.
TEST_F(MatchPanelTest, UpdatePanelItemsByName) {
    const std::vector<std::string> names = {"/d/alpha/1r", "/d/beta/1r", "/d/gamma/1r"};
    std::vector<const char*> list;
    // The list only borrows the strings, so names must stay unchanged while the list is in use. A
    // null pointer ends it.
    for (const std::string& n : names) list.push_back(n.c_str());
    list.push_back(nullptr);
    PanelBuild q;
    q.count = 3;
    q.names = list.data();
    q.colour_count = 3;  // display mode 2: all slots
    const int pie = build_panel(q);
    q.colour_count = 0;
    const int plain = build_panel(q);
    ASSERT_GT(pie, 0);
    ASSERT_GT(plain, 0);
    const int a[] = {20, 22, 24}, b[] = {26, 27, 33};
    const int* colours[] = {a, b};
    const char* tags[] = {"A", "B"};
    const char* parts[] = {"beta", "gamma"};
    // The arrays run in parallel: "beta" finds /d/beta/1r and gives it the colours of a and the
    // tag "A", "gamma" those of b and "B". A part of the name is enough for a match.
    update_panel_items(nullptr, parts, 2, "alpha", colours, tags);
    const SampleRack& rp = rack_of(pie);
    EXPECT_EQ(rp.positions[1].colours[0], 20);
    EXPECT_EQ(rp.positions[1].colours[2], 24);
    EXPECT_EQ(rp.positions[2].colours[1], 27);
    EXPECT_STREQ(rp.positions[2].fourth_text, "B");
    EXPECT_EQ(rp.current, 0);  // holds the current name
    const SampleRack& rq = rack_of(plain);
    // This panel was built with a colour count of 0 and takes only the first colour of each set.
    EXPECT_EQ(rq.positions[1].colours[0], 20);
    EXPECT_EQ(rq.positions[1].colours[1], 25);  // slot 1 untouched: yellow
    // No current name: item 0 becomes current.
    rack_of(plain).current = 2;
    update_panel_items(nullptr, parts, 2, nullptr, colours, tags);
    EXPECT_EQ(rq.current, 0);
}

}  // namespace
