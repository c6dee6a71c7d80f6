#pragma once
// The structure-verification and ligand-screening tool: its start in the
// three modes, the tool state every command of the tool reads and writes,
// and the settings the start loads and stores.
//
// The state is one record per tool process, made by dov_start_tool and kept
// as the viewer state's tool record; commands find it through the window
// (dov_state_of). Tables keep fixed capacities (the kDov* bounds), checked
// at every write; texts keep the lengths that the files store.
//
// GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MenuEntry;
struct Pattern;
struct ShellRecord;
struct ViewerState;

inline constexpr int kDovModeDov = 0;
inline constexpr int kDovModeZanthe = 1;
inline constexpr int kDovModeQuessa = 2;

// --- capacities and text lengths ----------------------------------------------------

inline constexpr int kDovMaxEntries = 256;
inline constexpr int kDovMaxPatternChecks = 1024;
inline constexpr int kDovMaxPositions = 10;
inline constexpr int kDovMaxFragmentNames = 256;
inline constexpr int kDovMaxKeptFragments = 10;
inline constexpr int kDovMaxExclusions = 32;
inline constexpr int kDovMaxChemistry = 128;
inline constexpr int kDovMaxPresence = 2048;
inline constexpr std::size_t kDovPathChars = 191;
inline constexpr std::size_t kDovCodeChars = 127;
inline constexpr std::size_t kDovCheckNameChars = 47;
inline constexpr std::size_t kDovCheckTextChars = 39;
inline constexpr std::size_t kDovChemistryTextChars = 31;
inline constexpr std::size_t kDovNameChars = 15;
inline constexpr std::size_t kDovFoundListChars = 2175;

// --- verdicts, calculation modes, display flags --------------------------------------

inline constexpr int kVerdictPositive = 1;
inline constexpr int kVerdictNegative = 0;
inline constexpr int kVerdictUnclear = 2;
inline constexpr int kVerdictNone = -1;
inline constexpr int kVerdictNotVerified = 3;
inline constexpr int kVerdictReference = 4;
inline constexpr int kVerdictNoMs = 5;

inline constexpr int kCalcZanthe = 0x8;
inline constexpr int kCalcAutoDefine = 0x40;
inline constexpr int kCalcVerify = 0x80;
inline constexpr int kCalcRepeatRef = 0x100;
inline constexpr int kCalcPlot = 0x200;
inline constexpr int kCalcExternal = 0x400;
inline constexpr int kCalcChemistry = 0x800;
inline constexpr int kCalcDov = 0x1000;

inline constexpr int kDisplayExclusions = 16;
inline constexpr int kDisplayMolecules = 32;

// Verdict-weight groups (the state's order) and kinds within a group.
enum DovWeightGroup { kWeightSimpleMatch = 0, kWeightCrossCheck, kWeightIteration, kWeightZanthe, kWeightExternal };
enum DovWeightKind { kWeightPositive = 0, kWeightNegative, kWeightUnclear, kWeightError };
inline constexpr int kDovWeights = 20;

// Cuts text to at most n characters.
std::string dov_cut(std::string text, std::size_t n);
// The code of a verdict character: '+' 1, '-' 0, '?' 2, anything else -1.
int dov_verdict_code(char c);

// One spectrum of a verification.
struct DovResultEntry {
    int number = 0;                // 1-based; 0 ends the list
    std::string spectrum;          // data-set path
    std::string molecule;          // molecule file found for it, "" none
    std::string second_data_set;   // shown with the spectrum when not empty
    std::string structure_code;    // fragment names, one per position
    int verdict = 0;               // own (Zanthe) verdict
    int external_verdict = 0;      // imported verdict
    int overall_verdict = 0;       // combined verdict
};

// Which quality checks ran on one pool pattern and what they found.
inline constexpr int kCheckChemistry = 1;
inline constexpr int kCheckIntegrals = 2;
inline constexpr int kCheckOverlap = 4;
struct PatternCheckStatus {
    std::string name;         // at most 47 characters
    std::string status_text;  // at most 39 characters
    int item_count = 0;
    int integral_result = 0;
    int chemistry_result = 0;
    int overlap_result = 0;
    int checks = 0;           // kCheck* bits
};

// One area of a chemistry description: its number of signals and its
// borders in ppm (left >= right, bottom >= top once read).
struct ChemistryArea {
    int signals = 0;
    float left = 0, right = 0, bottom = 0, top = 0;
};

// One chemistry description of a pattern.
struct DovChemistryRecord {
    std::string description;  // at most 31 characters
    const Pattern* pattern = nullptr;
    std::vector<ChemistryArea> areas;  // 1D: bottom 20, top -20
};

struct DovState {
    // Zanthe result read area.
    std::vector<std::string> result_pattern_names;           // up to 256 names of 15 characters
    std::array<int, kDovMaxEntries> result_numbers{};
    std::array<int, kDovMaxEntries> result_verdicts{};
    std::vector<std::vector<std::uint8_t>> presence;         // per spectrum up to 2,048 flags
    std::array<std::string, kDovMaxEntries> result_codes;    // 127 characters each
    std::array<std::string, kDovMaxEntries> found_patterns;  // 2,175 characters each
    // Result entries and their table.
    std::array<DovResultEntry, kDovMaxEntries> entries;
    std::array<DovResultEntry*, kDovMaxEntries> entry_table{};
    // Result weights: weights[group * 4 + kind].
    std::array<int, kDovWeights> weights{};
    // Pattern check status, one record per pool pattern.
    std::vector<PatternCheckStatus> checks;
    // Scalars.
    int checks_run = 0;
    int overwrite_results = 0;
    int current_number = 0;
    int entry_count = 0;
    int last_run_modes = 0;
    int calculation_modes = 0;
    int display_flags = 0;
    int busy = 0;
    int results_present = 0;
    // Fragment positions.
    int position_count = 0;
    std::vector<std::string> position_names;  // 10 texts, allocated by dov_state_init
    std::array<int, kDovMaxPositions> fragments_per_position{};
    std::array<int, kDovMaxPositions> chosen_fragment{};
    std::array<std::vector<std::string>, kDovMaxPositions> fragment_names;  // up to 256 each
    // Navigation.
    std::vector<std::string> kept_fragments;  // up to 10
    int navigation_mode = 0;
    // File names and paths (191 characters each).
    std::string exclusion_file;
    std::string pattern_file;
    std::string molecule_extension;
    std::string result_file;
    std::string reload_result_file;
    std::string input_file;
    std::string run_pattern_file;
    std::string library_list;
    std::string library_table;
    std::string method_file;
    std::string result_directory;
    std::string external_results_file;
    std::string parameter_file;
    // Run parameters.
    int result_pattern_count = 0;
    int pattern_file_mode = 0;
    int create_plot = 0;
    int use_core_fragment = 0;
    int verification_mode = 0;
    int plot_generation = 0;
    int use_exclusions = 0;
    float peak_epsilon_w1 = 0, peak_epsilon_w2 = 0;
    float aromatic_box_w1 = 0, aromatic_box_w2 = 0;
    float aliphatic_box_w1 = 0, aliphatic_box_w2 = 0;
    float noise_factor = 0;
    float noise_left = 0, noise_right = 0, noise_bottom = 0, noise_top = 0;
    float multiplication_factor = 0;
    float threshold = 0;
    // Exclusion regions of the input file (left, right, bottom, top).
    int exclusion_count = 0;
    std::array<std::array<float, 4>, kDovMaxExclusions> exclusions{};
    // Result panel grid.
    int panel_horizontal = 0;
    int panel_vertical = 0;
    // Chemistry table and choices.
    std::vector<DovChemistryRecord> chemistry;  // one per fragment with a description
    int chosen_chemistry_pattern = -1;
    int chosen_chemistry_record = -1;
};

// --- start and state ---------------------------------------------------------------

// Starts the tool window of mode (kDovMode*): makes the state, loads the
// settings, hands the generic window start the mode's tables and stores the
// settings when it returns. Its result, or -1 when the state cannot be made.
int dov_start_tool(int argc, char** argv, int mode);
// Sets the state's initial values; with allocate also makes its buffers.
// 0, or -1 for a null state or a failed allocation.
int dov_state_init(DovState* state, int allocate);
// Window-ready call-back of the start: the redraw hook, object-panel word
// 1, pattern-panel switch 0.
void dov_window_ready(int argc, char** argv, ShellRecord* shell);
// After every redraw: the current number follows the spectra shown.
void dov_redraw_hook(ShellRecord* window);

// The tool state of a window (its viewer state's tool record), or null.
DovState* dov_state_of(ShellRecord* window);
// The state of the running tool, null before a start.
DovState* dov_tool_state(void);
// Makes the next state allocations fail (tests).
void dov_force_allocation_failure(int on);

// --- settings ------------------------------------------------------------------------

// `dov_display`, `datapanel_geometry` and `result.weights` into the state
// (defaults 0/1, 12 x 8, all weights 0).
void dov_load_settings(DovState* state);
// Stores the same keys and `dov_file_options`.
void dov_save_settings(const DovState* state);
// `result.weights` alone.
void dov_save_result_weights(const DovState* state);

// --- menu-bar entries ------------------------------------------------------------------
// Each returns the entries of its menu, ended by a null-label record; the
// menu-bar builder makes the cascade ("Options" O, "Drug Discovery" Q,
// "Zanthe" A, "Verify" V).

MenuEntry* dov_menu_options(void);
MenuEntry* dov_menu_drug_discovery(void);
MenuEntry* dov_menu_zanthe(void);
MenuEntry* dov_menu_verify(void);
