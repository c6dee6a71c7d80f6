#pragma once
// Search of measured masses among the reference compounds of a spectra
// base: the shared settings of these searches, the mass window of an m/z and
// an ionisation, the two-step search of one mass through the spectra-base
// selection and the search of a list of masses through the base's
// compound-information file.
//
// GUI thread only (the settings form, progress windows).
#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Ionisations of a measured m/z.
inline constexpr int kMsIonProtonated = 0;    // [M+H]+
inline constexpr int kMsIonDeprotonated = 1;  // [M-H]-
inline constexpr int kMsIonNeutral = 2;
inline constexpr double kProtonMass = 1.0072764516178436;

// Text sizes of the search results.
inline constexpr std::size_t kMassSearchNameSize = 192;
inline constexpr std::size_t kMassSearchFormulaSize = 64;
inline constexpr std::size_t kMassSearchCompoundSize = 64;

// Settings of the mass searches. ionisation and ppm are in/out; elements
// (at least 256 bytes when given) and remove_unusual may be null. Loads
// "search_mass_pubchem", "search_mass_elements" and
// "search_mass_remove_unusual" (defaults 0, 15.0, "C H O N P S", 0), opens
// "Search compound by mass" and saves the keys whose arguments are given.
// 0, or -1 on Cancel (nothing saved).
int ms_mass_search_settings(int* ionisation, double* ppm, std::span<char> elements, int* remove_unusual);

// The neutral mass and window of an m/z: *mass becomes the neutral mass
// (m/z minus the proton for ionisation 0, plus it for 1, itself for 2) and
// the window is that mass +- ppm x mass x 1e-6. 0, or -1 for another
// ionisation (nothing changed).
int ms_mass_window(int ionisation, double ppm, double* mass, double* start, double* end);

// One result of the one-mass search.
struct MassSearchResult {
    std::string reference;                     // reference path of the spectrum
    char name[kMassSearchNameSize] = {};       // the selection's name text (the path, cut)
    double mass = 0.0;                         // monoisotopic mass of the molfile, -1.0 none
    char formula[kMassSearchFormulaSize] = {}; // empty when none
    char compound[kMassSearchCompoundSize] = {};
};

// The one-mass search through the spectra-base selection (two steps for
// ionisations 0 and 1: the neutral compounds of the neutral window, then the
// compounds stored as ions around the m/z itself). Results go into results
// (its size is the capacity), in decreasing distance from the searched mass;
// *count gets their number. The number of results, -1 on failure.
int ms_mass_search_sql(int ionisation, double mz, double ppm, const char* base, std::span<MassSearchResult> results,
                       int* count);

// One result of the list search.
struct MassListResult {
    const char* molfile = nullptr;             // points into the caller's store
    double mass = 0.0;
    char formula[kMassSearchFormulaSize] = {};
    char compound[kMassSearchCompoundSize] = {};  // at most 63 characters, zero-filled
    int query = 0;                             // index of the query mass hit
};

// The list search: each m/z becomes its window by the ionisation and the
// neutral compounds of the base's compound-information file that fall into
// a window are returned with their molfile. store holds one
// kMassSearchNameSize text per result slot (results.size() of them). 0 (the
// count tells the hits), -1 on failure (an unknown ionisation, a base
// without a readable compound-information file, a database base).
int ms_mass_search_list(int ionisation, std::span<const double> mz, double ppm, const char* base,
                        std::span<MassListResult> results, std::span<char> store, int* count);

// The disk search behind ms_mass_search_list: compounds of the required
// charge inside the bounds of all windows and inside a window (bounds
// included) whose "<base>/ref/<name>/*.mol" is found. Names that could
// leave the compound's folder or match other folders are skipped, and a
// molfile is taken only when it lies under "<base>/ref/". The count, or -1
// when the base has no readable compound-information file.
int ms_mass_search_reference_files(const char* base, std::span<const double> starts, std::span<const double> ends,
                                   int charge, std::span<MassListResult> results, std::span<char> store, int* count);

// 1 when a compound name may be spliced into a reference path: not empty,
// no separator, no "..", no glob character ('*', '?', '[') and no control
// character.
int ms_compound_name_safe(const char* name);

// The point-plot search of one mass in the spectra bases the user chooses
// ("Select VUVOD for mass search"), with the mass-search settings; the hits
// (at most 128) go into the session file "mass_search.txt", shown in a text
// window. GUI thread.
void ms_mass_search_in_bases(double mass);

// One molecule of a mass search.
struct MassSearchHit {
    std::string name;
    double mass = 0;
    std::string formula;
};
// The text of "mass_search.txt" (adduct mode 0 [M+H]+, 1 [M-H]-, 2 neutral).
std::string mass_search_text(double mass, int adduct_mode, double range_ppm, const std::vector<MassSearchHit>& hits);
// Writes the text into path. 0 or -1.
int write_mass_search_file(const char* path, double mass, int adduct_mode, double range_ppm,
                           const std::vector<MassSearchHit>& hits);
