#pragma once
// Quantification of the components of a 1D NMR mixture from the spectra of
// the pure reference compounds: the user picks the mixture, a normalisation
// region present in every spectrum, the references and (for the pattern
// quantification) the regions to fit; sample weights come from the weight
// files beside the spectra. The input files of the pattern profile analysis
// are written into an output folder, the analysis runs, its result file is
// shown and the calculated mixture is overlaid on the measured one.
//
// GUI thread only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct Pattern;
struct ShellRecord;
struct SpectrumHeader;

inline constexpr char kMixtureListFile[] = "mixture_spectra.txt";
inline constexpr char kReferenceListFile[] = "reference_spectra.txt";
inline constexpr char kProfileInputFile[] = "profile_input.txt";
inline constexpr char kProfileResultsKey[] = "profile_results";
inline constexpr char kPatternUseExistingKey[] = "pattern_use_existing";
// The most reference spectra the data selection offers.
inline constexpr int kMixtureMaxReferences = 6144;

// --- weights ------------------------------------------------------------------------------

// The weights of one spectrum from "<data file>.weight": 1.0 and 1.0 when
// the file is missing, and 1.0 for each value that cannot be read.
void read_spectrum_weight(const char* data_file, double* weight, double* standard_weight);
// Reads the weights of n spectra; with edit (interactive mode only) lets the
// user edit them and, when a value changed and the user agrees, writes
// every spectrum's weight file. 0, or -1 when the form is cancelled.
int store_spectrum_weights(const char* const* paths, double* weights, double* standard_weights, int n, int edit);

// --- input files of the analysis --------------------------------------------------------

struct MixtureSpectrum {
    std::string path;
    double weight = 1.0;
    double standard_weight = 1.0;
};

// "mixture_spectra.txt" (one mixture) and "reference_spectra.txt" in
// folder. 0, or -1 after "Cannot create file in given output folder".
int write_profile_lists(const std::string& folder, const MixtureSpectrum& mixture,
                        const std::vector<MixtureSpectrum>& references);
// "profile_input.txt" in folder: the lists, the normalisation box and the
// boxes of regions (null: the automated form with bucket width 4). 0, or -1
// after file_error.
int write_profile_input(const std::string& folder, const Pattern& normalisation, const Pattern* regions);

// The calculated mixture on the mixture's grid: each reference brought onto
// it and summed with its factor, then scaled so that its largest value is
// the mixture's largest point (all 0 when its own largest value is 0).
// false when memory runs out.
bool calculated_mixture(const SpectrumHeader& mixture, std::span<const std::int32_t> mixture_points,
                        const std::vector<const SpectrumHeader*>& references,
                        const std::vector<std::span<const std::int32_t>>& reference_points,
                        std::span<const double> factors, std::vector<std::int32_t>* out);

// --- commands -------------------------------------------------------------------------------

// The whole command; with_regions 1 for the pattern quantification, 0 for
// the automated one.
void mixture_profiling(ShellRecord* window, int with_regions);
// Shows "profile_analysis.res" of the last output folder, or "no results found".
void show_profile_results();

// Menu handlers (client data: the tool window).
void mixture_profiling_start(plat::Window widget, void* window, void* call_data);
void automated_quantification_cb(plat::Window widget, void* window, void* call_data);
void show_profile_results_cb(plat::Window widget, void* window, void* call_data);
