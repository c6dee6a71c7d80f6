#pragma once
// Forms of the profiling tool: the pages of the profiling run wizard, the
// display names of the classifier locations, and the knowledge-base and
// setup forms (compound wizard, reference spectra, rule base, weights).
//
// Wizard pages take a page mode (1 first page, 2 middle page, 3 last page)
// and return 0 Cancel, 1 OK or Finish, 2 Next, 3 Back, or 6 when the page
// does not apply (the caller goes on in the direction it came from).
#include <cstddef>
#include <cstdint>
#include <span>

struct DataLocation;
struct ProfilingState;

// --- profiling run wizard -------------------------------------------------------

// The 1D spectra of the run through the general data selection: the names
// into the state's name block and list, their count and the spectrometer
// frequency of the first. 2, or 0 when nothing is chosen or memory is short
// ("Not enough memory to continue").
int mv_page_spectra(ProfilingState* state, int page_mode);
// "Knowledge Base": the knowledge-base file (the location becomes a disk file).
int mv_page_description(ProfilingState* state, int page_mode);
// "Identification of pure compounds": identification on or off, the spectra
// bases, the kinds of data used, the LC-MS delta mass and ionisation. 6
// (with a message) when identification is wanted and no spectra base is
// selected.
int mv_page_identification(ProfilingState* state, int page_mode);
// "Details for spectra matching": the 1D match method; for peak lists also
// the peak-match options (remembered under "match.peaks"), whose result is
// the page's.
int mv_page_match_mode(ProfilingState* state, int page_mode);
// "Noise level estimation": noise handling, user levels and noise areas of
// the kinds of data used.
int mv_page_noise(ProfilingState* state, int page_mode);
// "Quantification of pure compounds".
int mv_page_quantification(ProfilingState* state, int page_mode);
// The underground filter (6 while 1D quantification is off); Next is refused
// while the noise region lies outside the filter region.
int mv_page_underground(ProfilingState* state, int page_mode);
// "T1 values: get acquistion time" (6 while 1D quantification is off).
int mv_page_t1(ProfilingState* state, int page_mode);
// "Generate Result Display and Report"; sets show-result-panel to 1.
int mv_page_report(ProfilingState* state, int page_mode);

// The display name of a classifier location: a disk location (kind 0) shows
// its folder name, a database location (kind 1) "<entry> (version: <second
// key>)"; *kind follows the location. Other kinds change nothing.
void location_display_label(std::span<char> name, int* kind, const DataLocation* location);
// location_display_label for the NMR and the MS classifier of the state.
void mv_classifier_labels_update(ProfilingState* state);
