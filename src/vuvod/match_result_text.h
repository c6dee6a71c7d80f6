#pragma once
// The two small rules every match result display shares: the colour of one
// result and its one-line value text.
#include <span>

struct MatchRun;

// Named screen colours of a result.
inline constexpr int kMatchColourRed = 20;
inline constexpr int kMatchColourGreen = 22;
inline constexpr int kMatchColourYellow = 25;
inline constexpr int kMatchColourBlack = 27;

// Green, yellow or red of entry index: a user result decides alone (1
// green, 2 yellow, 3 red); else the score against threshold_high and
// threshold_low (a score equal to a threshold takes the lower colour), then
// each active check (disappearance, ratio difference outside 0 ..
// max_ratio_diff, minimum concentration) can turn it red.
int match_result_colour(const MatchRun& run, int index);

// Chooses the run's value-text function: method 256 the mixture text,
// else lineshape_mode the two-score text, else the one-score text.
void match_set_value_function(MatchRun* run);

// "match: %5.2f" of the intensity score.
int match_value_text_score(const MatchRun& run, int index, std::span<char> text);
// "match: %5.2f / %5.2f" of the intensity and the lineshape score.
int match_value_text_scores(const MatchRun& run, int index, std::span<char> text);
// The two scores (with ", conc. = %5.1f mM" when concentrations are on),
// then the ratio, disappearance and concentration checks of the run.
int match_value_text_mixture(const MatchRun& run, int index, std::span<char> text);
