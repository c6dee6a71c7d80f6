#pragma once
// The filters that a spectra-base scan and the compound selection run on
// every contents line or compound: compound name (with the alternative
// names), experiment name, molecule data (mass range, charge, sum formula),
// user keys, spectrum title and peaks counted in up to four areas; and the
// per-user settings that keep the property choices.
//
// Every filter returns 1 (pass) or 0 (reject) and never shows a message.
#include <span>
#include <string>
#include <vector>

#include "data/vuvod_records.h"

struct ElementRecord;
struct FormulaPattern;
struct SpectrumHeader;
struct Region;

// Compound name: a pattern of kind "any" passes; the same compound as the
// previous line returns *cached; else the name, and unless exact_names the
// compound's alternative names, are matched (case_sensitive 0: in lower
// case) and the result is cached.
int vuvod_compound_filter(const char* base, const char* compound, const char* previous, int* cached,
                          const char* pattern, int exact_names, int case_sensitive, int pattern_kind);
int vuvod_compound_name_matches(const char* base, const char* compound, const char* pattern, int exact_names,
                                int case_sensitive);

// Experiment name by the pattern's kind: "any" passes, 1D passes lines
// holding "1r." or "1R.", 2D lines holding "Arr." or "ARR."; other patterns
// are matched against the spectrum name.
int vuvod_experiment_filter(const char* line, const char* spectrum, const char* pattern, int case_sensitive,
                            int pattern_kind);

// The compound information records of a base (empty when it has none).
std::vector<CompoundInfoRecord> vuvod_compound_info_records(const char* base);

// The molecule data of one compound: with evaluate_molecule the compound
// needs a record (exact name), its mass within [mass_min, mass_max] (with
// mass_range), its charge equal to charge (with charge_filter) and its sum
// formula meeting condition (when given).
int compound_properties_match(std::span<const CompoundInfoRecord> info, const FormulaPattern* condition,
                              const ElementRecord* table, int table_count, const char* compound,
                              int evaluate_molecule, int mass_range, double mass_min, double mass_max,
                              int charge_filter, int charge);
// compound_properties_match with the selection's settings, cached per
// compound like the name filter; without information every compound passes.
int vuvod_molecule_filter(const VuvodSelection* selection, const char* compound, const char* previous, int* cached,
                          std::span<const CompoundInfoRecord> info, const FormulaPattern* condition,
                          const ElementRecord* table, int table_count);

// The sum-formula condition of a scan: parsed when evaluateFormula is set
// and sumFormula is a plain text; otherwise sumFormula is cleared and false
// is returned (no condition). A text that does not parse gives false too.
bool vuvod_formula_condition(VuvodSelection* selection, FormulaPattern* condition);

// User keys: without criteria every line passes; a line without keys is
// rejected; a criterion is met by a key of exactly its name whose value
// matches its value pattern. any_match 1: one criterion is enough; 0: all.
int vuvod_key_filter(char* const* names, char* const* values, int count, int any_match, const char* key_text,
                     int case_sensitive);

// Spectrum title (evaluateTitle): the title file of base + "/" + line must
// exist and match titleText.
int vuvod_title_filter(const VuvodSelection* selection, const char* base, const char* line);

// Peaks in the selection's areas (evaluatePeaks): molecule files are
// rejected; the spectrum must have the dimension of the areas and every
// used area must hold peaks, as many as its required count when that is
// not 0.
int vuvod_peak_filter(const VuvodSelection* selection, const char* base, const char* line);
// True when at least one coordinate of the four areas is not 0.
bool vuvod_peak_areas_used(const VuvodSelection* selection);

// Local maxima above threshold inside region (1-based points): 2D points
// off the region's border above all eight neighbours, 1D points of the
// column range but its last above both neighbours. The count, or -1 when
// the data cannot be read.
int count_peaks_in_region(SpectrumHeader* header, const Region* region, int threshold);

// The settings sql_use_which_prop, sql_comp_naem_use_molecule,
// sql_compound_sumformula_eval, sql_compound_sumformula, sql_compound_mass
// and sql_compound_charge.
void vuvod_property_settings_load(VuvodSelection* selection);
void vuvod_property_settings_save(const VuvodSelection* selection);
// vuvod_use_peaks and the session file "sql_peak_areas".
void vuvod_peak_settings_load(VuvodSelection* selection);
void vuvod_peak_settings_save(const VuvodSelection* selection);
