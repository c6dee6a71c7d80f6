#pragma once
// The 1D multiplet search: the peaks of a 1D peak list are cut into clusters
// of neighbours, small sets of peaks of each cluster are tested against the
// first-order kinds by line spacing and intensity ratios, the preferred
// non-overlapping candidates stay, unclaimed peaks become singlets and every
// doublet of doublets is split into its two doublets; the second stage then
// combines multiplets into multiplets of multiplets.
//
// The shape tests and the overlap resolution, which the second stage uses
// again, are declared with the multiplet trees (patterns/Viewer_multiplet.h).
//
// GUI thread only: the search polls the keyboard and ESC cancels it.
#include <cstdint>
#include <span>
#include <vector>

#include "data/multiplet_records.h"
#include "platform/win_types.h"

struct PeakRecord;
struct Region;
struct SpectrumHeader;

// Candidates after a start peak at most; more skip the start.
inline constexpr int kMultipletSearchMaxCandidates = 15;
// Candidates reach up to this many windows from the start peak.
inline constexpr float kMultipletSearchReach = 4.0f;
// The keyboard is polled after this subset of a start, then after every
// further kMultipletSearchPollStep.
inline constexpr int kMultipletSearchFirstPoll = 21;
inline constexpr int kMultipletSearchPollStep = 201;
// Clusters larger than this show the progress window.
inline constexpr int kMultipletSearchProgressCluster = 10;

inline constexpr char kMultipletSearchCancelled[] = "multiplet calculation canceled by user";
inline constexpr char kMultipletSearchProgress[] = "searching multiplets";

// The derived window of a search: the coupling tolerance in whole points
// (rounded half up, at least 0) and the window w in points (J_max in points
// + 0.5 + tolerance), along the 1D axis of the header.
struct MultipletSearchWindow {
    int32_t tolerance_points = 0;
    float window = 0.0f;
};
MultipletSearchWindow multiplet_search_window(const SpectrumHeader* header, double j_max,
                                              double coupling_tolerance);

// Groups the peaks into multiplets. region (1D column range) and peak_flags
// (one word per peak; 0 leaves the peak out, and then the region is not
// used) narrow the peaks taking part. kinds: the search kind table handed to
// the second stage (empty: init_multiplet_kinds's). intensity_tolerance is
// a fraction (negative: no intensity test), coupling_tolerance and j_max are
// Hz. 0 with *result and *result_count replaced by the found multiplets,
// also after a cancel by ESC (then without the second stage); -1 when memory
// runs out ("out of memory"; *result and *result_count stay as they were).
int multiplet_search_1d(const SpectrumHeader* header, const PeakRecord* peaks, int peak_count, const Region* region,
                        const int32_t* peak_flags, double j_max, double intensity_tolerance,
                        double coupling_tolerance, std::span<const MultipletKind* const> kinds,
                        std::vector<Multiplet>* result, int* result_count);

// Replaces every doublet of doublets of the list, at its place, by the two
// doublets of its lines 0, 1 and 2, 3. Without memory the list stays as it
// was.
void split_doublets_of_doublets(const SpectrumHeader* header, std::vector<Multiplet>* list, int* count);

// --- the automated multiplet analysis command --------------------------------------------

struct MenuEntry;
struct ViewerObject;
struct ViewerState;

inline constexpr char kMultipletSearchKey[] = "multiplet_1d_search";
inline constexpr char kMultipletSearchFormat[] = "%F %F %F %d";
inline constexpr char kMultipletNoPeaks[] = "no peaks exist\npeak pick first (e.g. Auto peak pick)";
inline constexpr char kMultipletApplyToAll[] = "Apply to all overlaid spectra ?";
inline constexpr char kMultipletOverwrite[] =
    "This command will overwrite all existing multiplets.\nDo you want to continue?";

// The stored search settings ("multiplet_1d_search"); defaults where the
// setting cannot be loaded.
struct MultipletSearchSettings {
    double intensity_tolerance = 0.15;  // fraction
    double coupling_tolerance = 0.1;    // Hz
    double max_coupling = 18.0;         // Hz
    int32_t replace_peak_list = 0;      // stored and loaded, not used
};
MultipletSearchSettings load_multiplet_search_settings();
void save_multiplet_search_settings(const MultipletSearchSettings& settings);

// Loads the setting, shows it in the form "Multiplet search" (the intensity
// tolerance in per cent) and saves it when confirmed. 0 with the three
// values, or -1 when the form is cancelled (nothing saved or changed).
int multiplet_search_settings(double* intensity_tolerance, double* coupling_tolerance, double* max_coupling);

// The first data set of the object with peaks, or -1.
int first_data_set_with_peaks(const ViewerObject* object);
// Switches on the three multiplet display flags of data set i and, with a
// state, those of the viewer.
void show_multiplets(ViewerState* state, ViewerObject* object, int i);

// multiplet_search_1d on data set i's header and peak list.
int multiplet_search_data_set(ViewerObject* object, int i, const Region* region, const int32_t* peak_flags,
                              double max_coupling, double intensity_tolerance, double coupling_tolerance,
                              std::span<const MultipletKind* const> kinds, std::vector<Multiplet>* result,
                              int* result_count);

// Menu handler of " Automated multiplet analysis (1D NMR)" (client data:
// the viewer's shell).
void automated_multiplet_analysis(plat::Window widget, void* client_data, void* call_data);
// The "Multiplet" cascade of the Analysis menu, ended by a null-label record.
MenuEntry* multiplet_menu(void);
