#pragma once
// Questions and forms that the lower layers ask through the forms layer.
//
// The forms layer registers its functions here at start-up; until then (and
// in tests that register nothing) every entry answers 0, "no". The lower
// layers call the prompt_* functions, never the forms layer directly.
struct SpectrumHeader;

struct PromptTable {
    // Yes/No question: 1 yes, 0 no.
    int (*ask_yes_no)(const char* question);
    // The calibration (axis limits) form of a header: 1 confirmed, 0 not.
    int (*edit_spectrum_calibration)(SpectrumHeader* header);
};

// Replaces the registered table (null entries answer 0) and returns the one
// registered before, so that a caller can put it back.
PromptTable prompts_register(const PromptTable& table);
PromptTable prompts_registered();

// Dispatch through the registered table; 0 when nothing is registered.
int prompt_yes_no(const char* question);
int prompt_edit_spectrum_calibration(SpectrumHeader* header);
