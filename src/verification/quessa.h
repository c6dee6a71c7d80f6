#pragma once
// Ligand screening: one screening run (its spectra pairs per experiment,
// the compounds and their knowledge-base records), the stored settings and
// the rules file naming the reference spectra base, the input file, the
// evaluation per experiment, the result file, the result panel and the
// knowledge-base commands.
//
// GUI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/profiling_records.h"
#include "platform/win_types.h"

struct RackPosition;
struct SampleRack;
struct ShellRecord;

inline constexpr int kQuessaExperiments = 4;  // 1D, STD, LOGSY, CPMG
inline constexpr int kQuessaMaxCompounds = 32;
inline constexpr std::size_t kQuessaTextChars = 191;
inline constexpr std::size_t kQuessaCompoundChars = 79;

// The status word of one compound in one experiment holds the bits of the
// relative quantification (kMvRel*, profiling/MvRelative.h).
struct QuessaExperiment {
    std::array<double, kQuessaMaxCompounds> change{};
    std::array<int, kQuessaMaxCompounds> status{};
    double noise_factor = 3.5;
    double significance = 0.2;  // fraction
};

struct QuessaState {
    std::string input_file;
    std::string result_file;
    std::string rules_file;
    std::string kb_text_file;
    DataLocation kb_location;
    std::array<std::string, 2 * kQuessaExperiments> spectra;  // per experiment: without, with competitor
    std::array<int, kQuessaExperiments> pair_given{};
    std::array<int, kQuessaExperiments> use{};
    std::array<QuessaExperiment, kQuessaExperiments> experiments{};
    int quantification_mode = 0;
    std::vector<std::string> compounds;  // at most 32 of 79 characters
    int panel = -1;
    int show_qualitative = 1;
    int show_quantitative = 1;
    int list_binders = 1;
    std::string reference_type;
    std::string reference_vuvod;
    int vuvod_in_sql = 0;
    KbCompoundList kb_compounds;
};
using QuessaPtr = std::unique_ptr<QuessaState>;

// A new record with the stored settings and the rules file (the old one
// in *state freed first). 0, or -1 after "out of memory".
int quessa_new(QuessaPtr* state);
// The current run of the process (null before the first verification).
QuessaState* quessa_current(void);
void quessa_set_current(QuessaPtr state);

void quessa_load_settings(QuessaState* state);
void quessa_save_settings(const QuessaState* state);
void quessa_load_experiment_par(QuessaState* state);
void quessa_save_experiment_par(const QuessaState* state);
// The rules file: "EXPERIMENT_TYPE = ", "VUVOD = ", "SQL_VUVOD = ".
void quessa_read_rules(QuessaState* state);
int quessa_write_rules(const QuessaState* state);
// 1 when the reference spectra base is usable (trailing separators of its
// name dropped), else 0.
int quessa_check_vuvod(QuessaState* state);
// The reference spectrum of a compound into path: 0 when it exists, else -1
// ("SQL not supported yet" for a base in the database).
int quessa_reference_path(const QuessaState* state, const char* compound, std::string* path);
// The input file: spectra pairs and compounds. 0, or -1 when it cannot be
// opened.
int quessa_read_input(QuessaState* state);
// The knowledge base and the records of the named compounds. 0, or -1
// after its message.
int quessa_load_kb_compounds(ShellRecord* window, QuessaState* state);

// --- evaluation ----------------------------------------------------------------------------

// The quantification of the test spectra against the reference spectrum
// (the profiling tool's mv_quantify_relative_to_reference, whose arguments
// it takes): per compound the change and its status word. 0, or negative
// when the quantification cannot run.
using QuessaQuantifier = int (*)(const char* reference, const char* const* tests, int n, double noise_factor,
                                 KbCompoundList* compounds, double* changes, std::uint32_t* status, int algorithm,
                                 int value_kind, double threshold, int sub_kind);
// Installs the quantifier (null: the profiling tool's); the one before.
QuessaQuantifier quessa_set_quantifier(QuessaQuantifier quantifier);
// The changes and status words of the experiment's compounds from its two
// spectra. 0, or -1 when the quantification fails.
int quessa_evaluate_experiment(QuessaState* state, const char* reference, const char* test, QuessaExperiment* block);
int quessa_calculate(QuessaState* state);
// 1 when the compound's verdict is positive in experiment e.
int quessa_positive(int experiment, int status);
int quessa_binds_and_displaced(const QuessaState* state, int compound);
int quessa_write_result_file(QuessaState* state);
// The four pages. 0 confirmed, -1 cancelled.
int quessa_wizard(QuessaState* state);

// --- panel ------------------------------------------------------------------------------------

// The colour of each used experiment's cell of a compound.
std::vector<int> quessa_compound_colours(const QuessaState* state, int compound);
int quessa_build_panel(ShellRecord* window, QuessaState* state);
void quessa_panel_select_cb(SampleRack* rack, RackPosition* position);
void quessa_show_pair(ShellRecord* window, const std::string& spectrum, const std::string& competitor,
                      const char* experiment);
void quessa_add_reference_spectra(ShellRecord* window, const QuessaState* state,
                                  const std::vector<std::string>& references);
int quessa_kb_add(ShellRecord* window, int mode);
