// The match run record: its buffers, copies and clones, keeping the best
// entries, sorting by score, finding a spectrum; the result colour and the
// value texts of one entry.
#include "vuvod/match_run.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "vuvod/match_result_text.h"

namespace {

// Builds an allocated run with one entry per intensity. Each name holds its original index, so
// tests can tell after sorting or filtering where an entry came from. The allocation is checked
// with EXPECT because ASSERT cannot be used in a function that returns a value.
MatchRunOwner match_run_of_scores(const std::vector<float>& intensity, const std::vector<float>& lineshape = {}) {
    auto run = std::make_unique<MatchRun>();
    EXPECT_EQ(match_run_alloc(run.get()), 1);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < intensity.size(); ++i) names.push_back("/ref/" + std::to_string(i) + "/1r");
    // The pointers are collected only after all strings exist, since a growing vector may move its
    // strings and leave earlier pointers dangling.
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    match_run_set_names(run.get(), list);
    for (std::size_t i = 0; i < intensity.size(); ++i) {
        run->intensity[i] = intensity[i];
        // A shorter lineshape list is allowed; the remaining entries keep the value from the
        // allocation.
        if (i < lineshape.size()) run->lineshape[i] = lineshape[i];
    }
    return run;
}

std::vector<std::string> counted_run_names(const MatchRun& run) {
    std::vector<std::string> out;
    // Reads only as many names as the count says, so the count must be up to date before this is
    // called.
    for (int i = 0; i < run.count; ++i) out.emplace_back(run.names[static_cast<std::size_t>(i)]);
    return out;
}

TEST(MatchRunTest, BuffersAreAllocatedZeroedAndFreed) {
    MatchRun run;
    EXPECT_FALSE(run.names);
    ASSERT_EQ(match_run_alloc(&run), 1);
    EXPECT_EQ(run.intensity.size(), static_cast<std::size_t>(kMatchEntries));
    EXPECT_EQ(run.name_pool.size(), kMatchPoolSize);
    // The regions form one flat table with kMatchRegions places per entry, so entry i starts at i
    // * kMatchRegions.
    EXPECT_EQ(run.master_regions.size(), static_cast<std::size_t>(kMatchEntries) * kMatchRegions);
    EXPECT_EQ(run.names[0], nullptr);
    EXPECT_EQ(run.user_results[kMatchEntries - 1], 0);
    // The second names and extra columns are not part of the basic allocation;
    // match_run_alloc_lists adds them in a step of its own.
    EXPECT_FALSE(run.ms_names);
    ASSERT_EQ(match_run_alloc_lists(&run), 1);
    EXPECT_TRUE(run.ms_names && run.mol_pool && run.alt_names && run.ext_values_b);
    // An empty, uncounted list stays 0.
    match_count_spectra(&run);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(match_keep_top(&run, nullptr, nullptr, 0, 0.0f), 0);
    // One call releases both groups of buffers, and the record itself can be used again.
    match_run_free(&run);
    EXPECT_FALSE(run.names || run.name_pool || run.ms_names || run.entry_regions || run.ext_values_a);
    ASSERT_EQ(match_run_alloc(&run), 1);  // the record may be allocated again
    MatchRunOwner owned = std::make_unique<MatchRun>();
    // Takes the address of the owner, because it also has to leave the owner null.
    match_run_delete(&owned);
    EXPECT_EQ(owned, nullptr);
}

TEST(MatchRunTest, NamesAreCutToTheirSlots) {
    auto run = std::make_unique<MatchRun>();
    ASSERT_EQ(match_run_alloc(run.get()), 1);
    ASSERT_EQ(match_run_alloc_lists(run.get()), 1);
    const std::string long_name(200, 'x');
    const char* list[] = {long_name.c_str(), "/b/1r"};
    ASSERT_EQ(match_run_set_names(run.get(), list), 2);
    // A slot holds 193 bytes, so the name of 200 characters is cut to 192 and the terminating
    // null.
    EXPECT_EQ(std::string(run->names[0]).size(), 192u);
    EXPECT_STREQ(run->names[1], "/b/1r");
    EXPECT_EQ(run->names[2], nullptr);
    // Second names: 193-byte slots, 192 characters.
    ASSERT_EQ(match_run_set_slot_text(run->mol_names, run->mol_pool, 1, long_name.c_str()), 0);
    EXPECT_EQ(std::string(run->mol_names[1]).size(), 192u);
    // Valid slots run from 0 to kMatchSlots - 1; the first index beyond them is refused with -1
    // and not written.
    EXPECT_EQ(match_run_set_slot_text(run->mol_names, run->mol_pool, kMatchSlots, "x"), -1);
    // More names than a list holds: 6,142 and the terminator.
    std::vector<std::string> many(7000, "/s/1r");
    std::vector<const char*> ptrs;
    for (const std::string& s : many) ptrs.push_back(s.c_str());
    // Of the 7,000 names 6,142 are stored, and the place after the last one must still hold the
    // null that ends the list.
    EXPECT_EQ(match_run_set_names(run.get(), ptrs), kMatchMaxNames);
    EXPECT_EQ(run->names[kMatchMaxNames], nullptr);
}

TEST(MatchRunTest, KeepTopByThresholdAndRank) {
    // Rank only: the three best of {0.2, 0.9, 0.9, 0.0, 0.5} are 1, 2 and 4.
    auto run = match_run_of_scores({0.2f, 0.9f, 0.9f, 0.0f, 0.5f});
    // A wrong count on purpose: the function has to count the names itself, or it would find
    // nothing to keep.
    run->count = 0;
    // The limits work separately: a threshold of 0 leaves only the rank of 3, and further down a
    // rank of 0 leaves only the threshold.
    EXPECT_EQ(match_keep_top(run.get(), run->lineshape.get(), run->intensity.get(), 3, 0.0f), 3);
    EXPECT_EQ(counted_run_names(*run), (std::vector<std::string>{"/ref/1/1r", "/ref/2/1r", "/ref/4/1r"}));
    EXPECT_EQ(run->names[3], nullptr);
    EXPECT_FLOAT_EQ(run->intensity[2], 0.5f);
    // An entry of value 0 is never added by rank.
    auto zeros = match_run_of_scores({0.0f, 0.3f, 0.0f});
    // Three places are offered but only 0.3 is above 0, so a single entry remains.
    EXPECT_EQ(match_keep_top(zeros.get(), nullptr, nullptr, 3, 0.0f), 1);
    // Threshold only: in list order.
    auto t = match_run_of_scores({0.7f, 0.5f, 0.6f, 0.59f});
    // The threshold itself passes: 0.7 and 0.6 stay, while 0.59 and 0.5 go.
    EXPECT_EQ(match_keep_top(t.get(), nullptr, nullptr, 0, 0.6f), 2);
    EXPECT_EQ(counted_run_names(*t), (std::vector<std::string>{"/ref/0/1r", "/ref/2/1r"}));
    // Two scores: the mean is compared (0.9 and 0.3 give 0.6).
    auto two = match_run_of_scores({0.9f, 0.5f}, {0.3f, 0.5f});
    two->lineshape_mode = 1;
    // The intensity of the second entry is 0.5 and so is its mean, which is below 0.6.
    EXPECT_EQ(match_keep_top(two.get(), nullptr, nullptr, 0, 0.6f), 1);
    EXPECT_STREQ(two->names[0], "/ref/0/1r");
}

TEST(MatchRunTest, SortMovesEveryColumnWithItsEntry) {
    auto run = match_run_of_scores({0.3f, 0.8f, 0.5f});
    ASSERT_EQ(match_run_alloc_lists(run.get()), 1);
    // Every column gets a value worked out from the entry's index, so a column that the sort
    // forgets to move no longer agrees with the names.
    for (int i = 0; i < 3; ++i) {
        run->panel_rows[static_cast<std::size_t>(i)] = 65 + i;
        run->user_results[static_cast<std::size_t>(i)] = i + 1;
        run->concentrations[static_cast<std::size_t>(i)] = 10.0 * i;
        run->master_regions[static_cast<std::size_t>(i) * kMatchRegions].first_row = i;
        match_run_set_slot_text(run->mol_names, run->mol_pool, i, ("/mol/" + std::to_string(i)).c_str());
        match_run_set_slot_text(run->alt_names, run->alt_pool, i, ("/alt/" + std::to_string(i)).c_str());
        run->mixture_counts[static_cast<std::size_t>(i)] = 100 + i;
        run->panel_cols[static_cast<std::size_t>(i)] = i + 1;
        run->ext_values_a[static_cast<std::size_t>(i)] = 200 + i;
        run->ext_values_b[static_cast<std::size_t>(i)] = 300 + i;
    }
    // The sort puts the highest score first: 0.8, 0.5, 0.3, which are the original entries 1, 2
    // and 0. Row 0 must therefore show 301 in the last extra column, and row 2 the mixture count
    // 100.
    match_sort_results(run.get());
    EXPECT_STREQ(run->alt_names[0], "/alt/1");
    EXPECT_EQ(run->mixture_counts[2], 100);
    EXPECT_EQ(run->panel_cols[0], 2);
    EXPECT_EQ(run->ext_values_a[1], 202);
    EXPECT_EQ(run->ext_values_b[0], 301);
    EXPECT_FLOAT_EQ(run->intensity[0], 0.8f);
    EXPECT_FLOAT_EQ(run->intensity[1], 0.5f);
    EXPECT_FLOAT_EQ(run->intensity[2], 0.3f);
    EXPECT_EQ(counted_run_names(*run), (std::vector<std::string>{"/ref/1/1r", "/ref/2/1r", "/ref/0/1r"}));
    EXPECT_EQ(run->user_results[0], 2);
    EXPECT_DOUBLE_EQ(run->concentrations[1], 20.0);
    EXPECT_STREQ(run->mol_names[0], "/mol/1");
    // The whole block of regions moves with its entry, so the third block now starts with the
    // value of original entry 0.
    EXPECT_EQ(run->master_regions[2 * kMatchRegions].first_row, 0);
    // Panel codes, mixture counts, second names and extra columns move too.
    EXPECT_EQ(run->panel_rows[0], 66);
    EXPECT_EQ(run->panel_rows[2], 65);
    // Keeping the best two moves the same columns with their entries.
    EXPECT_EQ(match_keep_top(run.get(), nullptr, nullptr, 0, 0.45f), 2);
    run->intensity[0] = 0.0f;  // only the second stays, moved to the front
    EXPECT_EQ(match_keep_top(run.get(), nullptr, nullptr, 0, 0.45f), 1);
    // The survivor is original entry 2, so each column must show that entry's value in row 0, such
    // as 65 + 2 = 67 for the panel row.
    EXPECT_STREQ(run->names[0], "/ref/2/1r");
    EXPECT_STREQ(run->alt_names[0], "/alt/2");
    EXPECT_STREQ(run->mol_names[0], "/mol/2");
    EXPECT_EQ(run->mixture_counts[0], 102);
    EXPECT_EQ(run->panel_rows[0], 67);
    EXPECT_EQ(run->panel_cols[0], 3);
    EXPECT_EQ(run->ext_values_b[0], 302);
    EXPECT_EQ(run->user_results[0], 3);
    EXPECT_EQ(run->master_regions[0].first_row, 2);
    // With two scores the key is their sum.
    auto two = match_run_of_scores({0.9f, 0.5f}, {0.1f, 0.8f});
    two->lineshape_mode = 1;
    match_sort_results(two.get());
    // The sums are 0.9 + 0.1 = 1.0 and 0.5 + 0.8 = 1.3, so the second entry leads although its
    // intensity is lower.
    EXPECT_STREQ(two->names[0], "/ref/1/1r");
}

TEST(MatchRunTest, CloneRecountsAndCopies) {
    auto run = match_run_of_scores({0.4f, 0.6f, 0.9f});
    ASSERT_EQ(match_run_alloc_lists(run.get()), 1);
    run->count = 1;  // stale
    run->method = 256;
    run->threshold_high = 0.8f;
    // Only slot 2 is filled. Slots 0 and 1 stay null, so a copy that stopped at the first null
    // would lose this name.
    match_run_set_slot_text(run->ms_names, run->ms_pool, 2, "/ms/2");
    run->ms_results[2] = 1;
    run->panel_cols[1] = 7;
    MatchRunOwner clone;
    ASSERT_EQ(match_run_clone(run.get(), &clone), 0);
    // Cloning corrects the stale count in the source as well as in the copy.
    EXPECT_EQ(run->count, 3);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->count, 3);
    EXPECT_EQ(clone->method, 256);
    EXPECT_FLOAT_EQ(clone->threshold_high, 0.8f);
    EXPECT_EQ(counted_run_names(*clone), counted_run_names(*run));
    // The name pointers must lead into the clone's own pool; copied as they are, they would dangle
    // once the source is freed.
    EXPECT_NE(clone->names[0], run->names[0]);  // its own pool
    EXPECT_FLOAT_EQ(clone->intensity[2], 0.9f);
    ASSERT_TRUE(clone->ms_names);
    EXPECT_STREQ(clone->ms_names[2], "/ms/2");
    EXPECT_EQ(clone->ms_names[0], nullptr);
    EXPECT_EQ(clone->ms_names[3], nullptr);
    EXPECT_EQ(clone->ms_results[2], 1);
    EXPECT_EQ(clone->panel_cols[1], 7);
    // The copy keeps its buffers after the source goes.
    run.reset();
    EXPECT_STREQ(clone->names[1], "/ref/1/1r");
}

TEST(MatchRunTest, FindSpectrumAsPathsCompare) {
    auto run = match_run_of_scores({0.1f, 0.2f, 0.3f});
    const char* list[] = {"/Data/A/1r", "/data/b/1r", "/data/a/1r"};
    match_run_set_names(run.get(), list);
    // Upper and lower case count as equal and the first hit wins, so index 0 is found before the
    // exact spelling at index 2.
    EXPECT_EQ(match_find_spectrum(*run, "/data/a/1r"), 0);
    EXPECT_EQ(match_find_spectrum(*run, "/data/b/1r"), 1);
    EXPECT_EQ(match_find_spectrum(*run, "/data/c/1r"), -1);
    // A run without buffers is a valid argument and simply contains nothing.
    MatchRun empty;
    EXPECT_EQ(match_find_spectrum(empty, "/data/a/1r"), -1);
}

TEST(MatchRunTest, ResultColourTable) {
    auto run = match_run_of_scores({0.75f, 0.5f, 0.76f, 0.9f, 1.0f, 0.2f});
    // Both limits are exclusive: 0.75 is not above the high one and gives yellow, 0.5 is not above
    // the low one and gives red, and 0.76 gives green.
    run->threshold_high = 0.75f;
    run->threshold_low = 0.5f;
    // The user's own result goes before the score: 3 turns a perfect 1.0 red, and 1 turns 0.2
    // green.
    run->user_results[4] = 3;
    run->user_results[5] = 1;
    const int expected[] = {kMatchColourYellow, kMatchColourRed,   kMatchColourGreen,
                            kMatchColourGreen,  kMatchColourRed, kMatchColourGreen};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(match_result_colour(*run, i), expected[i]) << i;
    // Two scores: 0.9 and 0.5 give 0.7, yellow.
    auto two = match_run_of_scores({0.9f}, {0.5f});
    two->lineshape_mode = 1;
    two->threshold_high = 0.75f;
    two->threshold_low = 0.5f;
    EXPECT_EQ(match_result_colour(*two, 0), kMatchColourYellow);
    // The checks turn a good score red; a negative ratio difference too.
    auto checks = match_run_of_scores({0.9f, 0.9f, 0.9f, 0.9f});
    checks->threshold_high = 0.75f;
    checks->check_ratios = 1;
    checks->max_ratio_diff = 0.1f;
    // Set for all four entries, so that later only the entry whose value is cleared again can fail
    // the disappearing check.
    for (int i = 0; i < 4; ++i) checks->disappeared[static_cast<std::size_t>(i)] = 1;
    // A negative difference fails however small it is, while a positive one fails only above the
    // limit of 0.1. Entry 0 keeps a difference of 0 and stays green.
    checks->ratio_diffs[1] = -0.01f;
    checks->ratio_diffs[2] = 0.2f;
    EXPECT_EQ(match_result_colour(*checks, 0), kMatchColourGreen);
    EXPECT_EQ(match_result_colour(*checks, 1), kMatchColourRed);
    EXPECT_EQ(match_result_colour(*checks, 2), kMatchColourRed);
    checks->check_disappearing = 1;
    checks->disappeared[3] = 0;
    EXPECT_EQ(match_result_colour(*checks, 3), kMatchColourRed);
    checks->check_min_conc = 1;
    checks->min_conc = 2.0f;
    // Entry 0 passes the ratio and disappearing checks, so only its concentration of 1.0, below
    // the minimum of 2.0, can turn it red.
    checks->concentrations[0] = 1.0;
    EXPECT_EQ(match_result_colour(*checks, 0), kMatchColourRed);
}

TEST(MatchRunTest, ValueTexts) {
    auto run = match_run_of_scores({0.6f}, {0.8f});
    std::array<char, 128> text{};
    match_set_value_function(run.get());
    EXPECT_EQ(run->value_text, &match_value_text_score);
    // The result is the number of characters written: 8 for the word, colon and two blanks, and 4
    // for the number.
    EXPECT_EQ(run->value_text(*run, 0, text), 12);
    EXPECT_STREQ(text.data(), "match:  0.60");
    run->lineshape_mode = 1;
    // The function is chosen from the settings at the time of this call, so it has to be called
    // again after the mode or method changes.
    match_set_value_function(run.get());
    run->value_text(*run, 0, text);
    EXPECT_STREQ(text.data(), "match:  0.60 /  0.80");
    run->method = 256;
    run->concentration_mode = 1;
    // 3.25 is exact in binary and lies halfway between two one-decimal values; it is printed as
    // 3.2.
    run->concentrations[0] = 3.25;
    run->check_ratios = 1;
    run->max_ratio_diff = 0.1f;
    // Shown as 12.50%, and marked (-) because 0.125 is above the limit of 0.1.
    run->ratio_diffs[0] = 0.125f;
    run->check_disappearing = 1;
    run->check_min_conc = 1;
    // The concentration of 3.25 is below 5, which adds the minimum concentration text. The
    // disappeared flag was never set, hence the text about the signal.
    run->min_conc = 5.0f;
    match_set_value_function(run.get());
    EXPECT_EQ(run->value_text, &match_value_text_mixture);
    run->value_text(*run, 0, text);
    EXPECT_STREQ(text.data(),
                 "match:  0.60 /  0.80, conc. =   3.2 mM ratio diff:12.50% (-) signal not disappearedbelow minimum "
                 "concentration  ");
    // Cut to the room given.
    std::array<char, 8> small{};
    // Eight bytes hold seven characters and the null. The result is the length that was stored,
    // not the length of the full text.
    EXPECT_EQ(match_value_text_scores(*run, 0, small), 7);
    EXPECT_STREQ(small.data(), "match: ");
}

}  // namespace
