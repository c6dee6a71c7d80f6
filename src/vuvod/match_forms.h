#pragma once
// The forms that set up a match run before it starts: the two-page match
// wizard, the sub-spectra details, the scaffold verification details and a
// check list over the entries of a match result. Each keeps the user's last
// choices in keyed settings.
//
// GUI thread only.
struct MatchRun;
struct SpectrumHeader;
struct TraceView;
struct GrRect;
struct Region;

// Page results of the wizard's forms.
inline constexpr int kWizardForward = 1;
inline constexpr int kWizardNext = 2;
inline constexpr int kWizardBack = 3;
inline constexpr int kWizardRepeat = 6;

// The match wizard: 1 when finished, 0 when cancelled, or the result of the
// sub-spectra details for that method. master may be null; variant below 2
// is the general wizard, 2 and more the second one; source (may be null)
// is the spectra-source choice of the first page (0 active spectra, 1
// other spectra from disk).
int match_parameter_dialog(const SpectrumHeader* master, const TraceView* trace, const GrRect* drawing,
                           const Region* region, MatchRun* run, int variant, int* source);

// The sub-spectra match details (verification set: the verification
// variant). The dialog result, 0 when cancelled (nothing saved then).
int subspectra_details_form(MatchRun* run, int verification);
// Reads and writes the stored sub-spectra details of the run.
void subspectra_details_load(MatchRun* run);
void subspectra_details_save(const MatchRun* run);

// The scaffold verification details: the dialog result, 0 when cancelled
// or out of memory.
int scaffold_verification_form(MatchRun* run);

// A check list of n entries (up to the first null name): an entry whose
// mark is 0 is shown ticked with suffix appended. After a confirmed choice
// marks[i] is 0 for every ticked and 1 for every cleared entry and 1 is
// returned; 0 when cancelled, -1 when out of memory. extra: the list mode.
int match_select_entries(const char* title, const char* suffix, const char* const* names, const float* scores_a,
                         const float* scores_b, int* marks, int n, int extra);
