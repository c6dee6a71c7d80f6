#pragma once
// Adducts and MS peak identification, MS reference spectra in spectra bases,
// and LC-MS bucket rows computed from the points of MS runs.
//
// Adduct table: "<install dir>VuZezur/adducts", records from a line holding
// "ADDUCT" to a line holding "END", one "key=value" line per field.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "data/ms_records.h"

struct SpectrumHeader;
struct BucketParams;
struct BucketTable;

// ------------------------------------------------------------ adducts

// m/z of the adduct ion of a molecule of weight M: nMolecule x M / |charge|
// + ionMass (for positive charges nMolecule x M / charge + ionMass; the
// inverse of ms_mw_from_ion for negative ions too). An adduct with charge 0
// or nMolecule below 1 gives 0.0.
double ms_ion_from_mw(double mw, const MsAdduct& adduct);

// Molecular weight of which the ion is that adduct: |charge x (m/z -
// ionMass) / nMolecule|. An adduct with charge 0 or nMolecule below 1 gives 0.0.
double ms_mw_from_ion(double mz, const MsAdduct& adduct);

// "<install dir>VuZezur/adducts" into out (at most size - 1 bytes).
void ms_adducts_path(char* out, std::size_t size);

// "<install dir>VuZezur/periodic_tab" into buffer (at most size - 1 bytes).
void periodic_table_path(char* buffer, std::size_t size);

// Reads the adduct table file into table (emptied first). polarity_filter
// -1 keeps only '-' records, +1 only '+' records, anything else all. With
// selection set the user chooses (ms_select_adducts with smallest). count
// (optional) receives the number of records. 0, or -1 with an empty table:
// file not readable, "no adducts in file", a broken record, an ion formula
// without a mass, a failed selection.
int ms_read_adducts(const char* file_name, std::vector<MsAdduct>* table, int* count, int selection, int smallest,
                    int polarity_filter);

// Reads the record after an "ADDUCT" line up to its "END" line (defaults
// "unknown", "H", '+', nMolecule 1, charge 1, ranking 100). 0, or -1 for a
// line without key or value (only "ion" lines may have an empty value) or
// the end of the file before "END".
int ms_read_adduct_record(std::FILE* file, MsAdduct* out);

// Lets the user choose adducts in a selection list (all may be chosen). One
// record: 0 without asking. Fewer than smallest chosen (Cancel chooses
// none): table emptied, message, -1 (0 when smallest is 0). The chosen
// records stay in table order. count (optional) follows the table.
int ms_select_adducts(std::vector<MsAdduct>* table, int* count, int smallest);

// Keeps (in order) the peaks that have a weaker isotope partner in their scan
// at +1, +2, +3 or +4 (each +-0.01, bounds included); peaks must be sorted by
// time. count (optional) receives the number kept.
void ms_identify_peaks(std::vector<MsPeakEntry>* peaks, int* count, int progress);

// The trace polarity of a polarity character: '+', 'P', 'p' -> '+';
// '-', 'N', 'n' -> '-'; anything else -> '+'.
char ms_trace_polarity(char polarity);

// Joins the peaks (sorted by time) into ion traces at ppm tolerance and
// turns them into molecular-weight candidates through the adducts (the first
// 16 of each polarity). The rows of the traces come from axis 1 of the run's
// 2D header. candidates receives them (strongest first). 0 or -1.
int ms_assign_adducts(const SpectrumHeader* run_header, std::span<const MsPeakEntry> peaks, char polarity,
                      double ppm, double min_intensity, std::span<const MsAdduct> adducts,
                      std::vector<MsWeightCandidate>* candidates, int* candidate_count, int progress);

// The determination on ready traces (sorted by mass). 0 or -1.
int ms_determine_molecular_weights(std::span<const MsTrace> traces, std::span<const MsAdduct> adducts, double ppm,
                                   double min_intensity, std::vector<MsWeightCandidate>* candidates,
                                   int* candidate_count, int progress);

// Replaces the run's peaks (sorted by time) by its identified ions (ion mass,
// time, intensity of each candidate, strongest first). The adduct table is
// read with the run's polarity (ms_get_polarity of run_header->path) and no
// selection. Safe on worker threads (no shared state). count optional. 0 or -1.
int ms_deisotope_peaks(const SpectrumHeader* run_header, char polarity, double min_intensity, double ppm,
                       std::vector<MsPeakEntry>* peaks, int* count);

// ------------------------------------------------------------ reference spectra

// Stores one library spectrum under "<base>/ref/<compound>/MS<pol><ion>"
// (MS/MS: "...MS<pol><product>(<precursor>)"): its 1rm data file, scan table
// "pars", peak list and fb. The peaks are read from the text at *cursor
// (mass, intensity pairs over any number of lines); *cursor and
// *line_counter advance past the lines read. peak_count below 1: nothing,
// 0. A compound name that would leave the spectra base ("/", "\", "..",
// control characters, empty) or a polarity other than '+'/'-' is refused
// (message, -1). 0 or -1.
int ms_store_reference_spectrum(const char* base_folder, const MsLibraryEntry& entry, const char** cursor,
                                int* line_counter);

// The 1rm file as header->SI[0] int32 values (each pair at the point of its
// mass on axis 2, a later pair on the same point replacing an earlier one).
// nullopt when the file cannot be read whole or is cut inside a pair.
std::optional<std::vector<std::int32_t>> ms_read_1rm(const SpectrumHeader* header, const char* file_name);

// ------------------------------------------------------------ bucket rows

// Bucket counts from the parameters (stored into nBuckets1/nBuckets2 and
// table->nBuckets), then one row per run written to the table's data file
// (location.current_file) as f64 in host order. 0 or -1 (rows written so
// far stay).
int ms_bucket_table(BucketTable* table);

// One run's bucket row (time-major: index = time bucket x mass buckets +
// mass bucket) into row (at least time_buckets x mass_buckets values).
// Ranges of from == to are the run's own. 0 or -1.
int ms_bucket_row(BucketParams* params, const char* run_file, double mass_from, double mass_to, int mass_buckets,
                  double time_from, double time_to, int time_buckets, int scaling_mode, std::span<double> row);
