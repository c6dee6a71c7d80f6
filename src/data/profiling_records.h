#pragma once
// Plain records of the profiling tool that the parameter forms edit: the
// tool's state (run settings, noise, quantification, identification and
// report choices, classifier locations) and one knowledge-base compound.
// Records only; the operations on them live beside the tool.
//
// The match record and the result panels are held as opaque pointers: they
// stay null until the profiling run allocates them, and whoever allocates
// them frees them. The compound list, the result cells and the header cache
// own what they hold.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/checksum.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/vuvod_records.h"

struct MatchRun;
struct ProfilingPanel;

// --- knowledge-base compound --------------------------------------------------------

inline constexpr int kKbMaxRegions = 10;
inline constexpr int kKbMaxLines = 32;
inline constexpr std::size_t kKbMultipSize = 16;
inline constexpr std::size_t kKbRegionNameSize = 80;
inline constexpr std::size_t kKbNameSize = 80;
inline constexpr std::size_t kKbTextSize = 192;
inline constexpr std::size_t kKbCommentSize = 260;

// One compound of the knowledge base; kind 1 an ordinary compound, 0 the
// reference compound. Per-region arrays are indexed by region 0..9.
struct KbCompound {
    std::int32_t kind;
    double region_x1[kKbMaxRegions];  // proton bounds, ppm: upper (left)
    double region_x2[kKbMaxRegions];  // and lower (right)
    double region_y1[kKbMaxRegions];  // carbon bounds, ppm; 0 for a 1D region
    double region_y2[kKbMaxRegions];
    double t1[kKbMaxRegions];
    double int_fac[kKbMaxRegions];
    std::int32_t region_points[kKbMaxRegions][4];  // point bounds in the current spectrum
    double centre_x[kKbMaxRegions];
    double centre_y[kKbMaxRegions];
    double spacing[kKbMaxRegions][kKbMaxLines - 1];  // Hz between successive lines
    double ratio[kKbMaxRegions][kKbMaxLines];        // reciprocal relative line intensities
    double work_value;
    double mass;
    std::int32_t quantify[kKbMaxRegions];
    std::int32_t identify[kKbMaxRegions];
    std::int32_t keep_ratios[kKbMaxRegions];
    std::int32_t multiplet_type[kKbMaxRegions];
    std::int32_t topology[kKbMaxRegions][kKbMaxRegions];
    double engine_values[kKbMaxRegions][10];  // working values of the profiling engine
    std::int32_t protons[kKbMaxRegions];
    std::int32_t protons_c[kKbMaxRegions];
    std::int32_t npeaks[kKbMaxRegions];  // -1 multiplet without fixed pattern, -2 plain region
    std::int32_t n_coup[kKbMaxRegions];
    double min_linewidth;
    double max_coupling;        // Hz
    double coupling_tolerance;  // Hz
    std::uint8_t ratios_fixed[kKbMaxRegions];
    std::int32_t selected;
    std::int32_t region_count;
    std::int32_t global_region[kKbMaxRegions];
    double multiplet_intensity_tol;
    std::int32_t use_multiplet_intensity_tol;
    char multip[kKbMaxRegions][kKbMultipSize];
    char region_name[kKbMaxRegions][kKbRegionNameSize];
    char name[kKbNameSize];
    char vuvod_compound_name[kKbTextSize];
    char html_page[kKbTextSize];
    char prediction_file[kKbTextSize];
    char comment[kKbCommentSize];
    // Kept by the tool during a run; not in the file.
    double ppm_range[2];          // upper (left) and lower (right) ppm of all its regions
    std::int32_t display_mark;    // 1 while it is the compound marked in the displayed spectra
    double confidence_bounds[2];  // lower and upper confidence value of its concentrations
};

// --- peak table of a mixture spectrum ------------------------------------------------

inline constexpr int kMvMaxTablePeaks = 8192;

// One peak of the peak table that the compounds of a run share.
struct ProfilingPeak {
    double intensity;         // height (data value, or a deconvolved amplitude)
    float position;           // 0-based data point
    char compound[kKbNameSize];  // the compound that took it; empty while free
};

// --- compound list -------------------------------------------------------------------

inline constexpr int kKbMaxCompounds = 512;

// An ordered list of at most 512 compounds, the reference (kind 0) in slot 0
// when the list has one; slot count is null. The list owns its compounds.
struct KbCompoundList {
    TextFileHeader header{};  // of the file last read; its version is written back
    std::int32_t count = 0;
    // per-run copies of the profiling run
    std::int32_t spectrum_count = 0;
    char concentrations_file[kKbTextSize] = {};
    char result_folder[kKbTextSize] = {};
    std::string result_file;  // "result.txt" of the result folder
    std::array<std::unique_ptr<KbCompound>, kKbMaxCompounds + 1> compounds{};
    std::int32_t overwrite_results = 0;
    std::int32_t name_width = 0;  // longest compound or region name, 0 until computed
    // quantification engine, per run
    std::int32_t current_spectrum = 0;
    std::int32_t region_count = 0;  // regions of all compounds (global numbering)
    std::vector<std::vector<ProfilingPeak>> peak_tables;  // per spectrum, ascending positions
    std::vector<std::vector<std::int32_t>> explained;     // per spectrum: SI points explained
    double reference_width = -1.0;     // Hz of the line fits; -1 free
    double reference_fraction = -1.0;  // Lorentz fraction of the line fits; -1 free
};

// --- result cells --------------------------------------------------------------------

// One way of quantifying a compound in one spectrum; an error of -1 means
// that no error is available.
struct QuantBlock {
    double integral;
    double integral_error;
    double relative;
    double relative_error;
    double concentration;
    double concentration_error;
    double region_integral[kKbMaxRegions];  // per proton
    double region_relative[kKbMaxRegions];
    double region_concentration[kKbMaxRegions];
    double region_raw_integral[kKbMaxRegions];
    std::int32_t hsqc_found[kKbMaxRegions];
    std::int32_t hsqc_expected[kKbMaxRegions];
    double hsqc_weights[kKbMaxRegions];
    double raw_integral_sum;
    std::int32_t corrected;
    std::int32_t region_method[kKbMaxRegions];  // 1 JRES check, 2 line-shape fit
    std::int32_t region_jres[kKbMaxRegions];    // 1 confirmed, 2 error
};

// Quantification blocks of a cell.
enum MvQuantBlockSlot : int { kQuantMatch, kQuantArea, kQuantShape, kQuantHsqc, kQuantBlocks };

// The results of one spectrum and one compound; all zero when allocated.
struct ProfilingResultCell {
    std::uint32_t flags;  // missing-data and not-requested bits
    float matches[7];     // 1D, 13C, COSY, TOCSY, HSQC, HMBC, JRES
    float mass_found;     // -1 none
    float search_mass;
    double retention_time;  // -1 none
    double mass_intensity;
    std::int32_t regions[kKbMaxRegions][4];
    std::int32_t second_regions[kKbMaxRegions][4];
    double region_integrals[kKbMaxRegions];
    double second_values[kKbMaxRegions];
    std::int32_t match_count;
    double p_value;
    QuantBlock blocks[kQuantBlocks];
};

// --- profiling state ----------------------------------------------------------------

inline constexpr int kMvMaxSpectra = 6144;
inline constexpr std::size_t kMvNameSize = 192;
inline constexpr int kMvExpnoCount = 8;
inline constexpr int kMvExpTypeCount = 7;
inline constexpr int kMvNoiseKinds = 7;

// Experiment-number slots (expnos, procnos).
enum MvExpno : int {
    kExpno1d, kExpnoCosy, kExpnoTocsy, kExpnoHsqc, kExpnoHmbc, kExpnoJres, kExpnoLcms, kExpnoCarbon
};
// Experiment-type slots (exp_types).
enum MvExpType : int {
    kExpType1d, kExpTypeCosy, kExpTypeTocsy, kExpTypeHsqc, kExpTypeHmbc, kExpTypeJres, kExpTypeCarbon
};
// User noise-level slots (user_noise_levels).
enum MvNoiseKind : int { kNoise1d, kNoiseCarbon, kNoiseCosy, kNoiseTocsy, kNoiseHsqc, kNoiseHmbc, kNoiseJres };

// Identification kinds (identification_kinds bits).
inline constexpr int kMvKind1d = 0x1;
inline constexpr int kMvKindCosy = 0x2;
inline constexpr int kMvKindHsqc = 0x4;
inline constexpr int kMvKindLcms = 0x20;
inline constexpr int kMvKindTocsy = 0x100;
inline constexpr int kMvKindHmbc = 0x200;
inline constexpr int kMvKindJres = 0x400;
inline constexpr int kMvKindCarbon = 0x800;

// Everything the profiling tool knows; value-initialised it is all zero
// (the defaults of a new state are set by its creator).
struct ProfilingState {
    std::int32_t run_state;  // 0 none yet, 1 interactive run, 2 stored settings / batch
    char rulebase_path[196];
    std::int32_t expnos[kMvExpnoCount];
    std::int32_t procnos[kMvExpnoCount];
    std::int32_t conc_check;
    std::int32_t quantify_debug;  // show quantified spectrum
    std::int32_t match_debug;
    std::int32_t statistics_debug;
    double confidence_level;
    double lineshape_ref_signal;  // ppm
    char exp_types[kMvExpTypeCount][kMvNameSize];
    char weight_unit[12];
    std::int32_t kb_storage_kind;  // 0 file, 1 SQL
    char metabolite_file[256];
    DataLocation kb_location;
    KbCompoundList compounds;
    std::int32_t current_compound;
    char weights_file[196];
    double reference_weights[kMvMaxSpectra];
    double sample_weights[kMvMaxSpectra];
    std::int32_t positions[kMvMaxSpectra];
    MatchRun* match;             // opaque, see above
    std::unique_ptr<ProfilingResultCell[]> cells;  // spectra x compounds, null before a run
    std::size_t cell_count;
    std::int32_t identification;
    std::int32_t identification_kinds;
    std::int32_t show_reference_spectra;
    std::int32_t match_method_1d;  // 1 positional, 256 sub-spectra, 512 peak lists
    std::int32_t reserved_flags[3];
    std::int32_t ionisation;  // 1 positive, 0 neutral, -1 negative
    double mass_tolerance;    // ppm
    std::int32_t report_noise_level;
    std::int32_t user_noise_levels[kMvNoiseKinds];
    std::int32_t noise_handling;  // 0 automated, 1 user level, 2 individual calculation
    float noise_area_1h[3];       // factor, left, right
    float noise_area_13c[3];
    float noise_area_hsqc[5];  // factor, left, right, bottom, top
    float noise_area_hmbc[5];
    float noise_area_jres[5];
    float noise_area_cosy[5];  // COSY / TOCSY
    std::int32_t reserved_noise;
    std::int32_t ms_peak_threshold;
    std::int32_t reserved_ms;
    char* spectrum_names[kMvMaxSpectra + 1];  // into names_buffer, ended by null
    std::unique_ptr<char[]> names_buffer;      // kMvNameSize bytes per spectrum
    std::int32_t spectrum_count;
    std::int32_t current_spectrum;
    std::unique_ptr<SpectrumHeader> headers[kMvMaxSpectra];  // read on first use
    double frequency;                        // MHz
    std::int32_t sbase_source;               // 0 disk, 1 SQL
    VuvodSelection sbase_list;
    char sbase[64];
    std::int32_t nmr_classification;
    std::int32_t classification_flags;
    std::int32_t reserved_classification;
    char nmr_classifier_name[kMvNameSize];
    DataLocation nmr_classifier_location;
    std::int32_t nmr_classifier_kind;  // 0 file, 1 SQL
    char ms_classifier_name[kMvNameSize];
    DataLocation ms_classifier_location;
    std::int32_t ms_classifier_kind;
    std::int32_t nmr_not_in_model[kMvMaxSpectra];
    std::int32_t ms_classification[kMvMaxSpectra];
    std::int32_t quantify_1d;
    std::int32_t quantification_type;
    std::int32_t scaling;
    std::int32_t t1_correction;
    std::int32_t algorithm_1d;
    std::int32_t algorithm_hsqc;
    std::int32_t use_identified_regions;
    std::int32_t show_result_panel;
    std::int32_t quantify_hsqc;
    std::int32_t report_style;  // 0 short, 1 detailed, 2 key=value lines
    std::int32_t discard_mode;
    std::int32_t max_results;
    float discard_threshold;  // percent
    char result_path[kMvNameSize];
    std::int32_t html_report;
    ProfilingPanel* compound_panel;  // opaque, see above
    ProfilingPanel* spectrum_panel;
    std::int32_t spectra_in_panel;
    std::int32_t* panel_colours;  // opaque, see above
    std::int32_t* panel_colour_rows[kMvMaxSpectra];
    std::int32_t panel_columns;
    std::int32_t display_region[4];
    SpectrumHeader display_header;
    double ref_integrals_1d[kMvMaxSpectra];
    double ref_integrals_hsqc[kMvMaxSpectra];
    std::int32_t underground_removal;
    double underground_filter[5];  // region left, right (ppm), width (Hz), noise left, right (ppm)
    // Concentration statistics of the result displays: per compound the 17
    // values of describe_sample (mean, standard deviation, ... upper
    // confidence value); statistics_available once they were computed.
    std::vector<std::array<double, 17>> conc_statistics;
    std::int32_t statistics_available;
    // Why the last run stopped, for callers without a window (batch); empty
    // when it ran or stopped for a reason its code tells.
    std::string run_failure;
    // Why the last run's quantification stopped, naming the spectrum
    // (empty when it did not stop on one).
    std::string quantification_failure;
};
