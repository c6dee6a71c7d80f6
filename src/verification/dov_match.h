#pragma once
// The STD and HSQC match commands of the screening menu: the calls into
// the spectrum-matching engine they make, replaceable for tests, and the
// remembered result files.
//
// GUI thread only.
struct MatchRun;
struct ShellRecord;
struct SpectrumHeader;

struct DovMatchCalls {
    // Matches the window's current spectrum against the run's names with
    // mode and the two switches; the number of matched spectra whose
    // resolution differs from the current one's into *different. 0, or
    // negative.
    int (*match_current_spectrum)(ShellRecord* window, void* call_data, int mode, int first, int second,
                                  MatchRun* run, int match_type, int parameter, int* different) = nullptr;
    // The 2D match parameter form (mode 2) on the header: the parameter
    // word, 0 when cancelled.
    int (*match_parameter_dialog)(const SpectrumHeader* header, MatchRun* run, int mode) = nullptr;
    // The spectra to compare into the run's names: their number.
    int (*select_files)(MatchRun* run, int dimension) = nullptr;
};

// Installs the calls (null slots: the viewer's match engine,
// match_current_spectrum, match_parameter_dialog and select_files_to_match);
// the ones before.
DovMatchCalls dov_match_install(const DovMatchCalls& calls);
// The result files remembered by this process ("" none); clears both.
const char* dov_std_match_result(void);
const char* dov_hsqc_match_result(void);
void dov_match_forget_results(void);
