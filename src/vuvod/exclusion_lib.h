#pragma once
// Exclusion regions, the solvent table and the file-list question of the
// data panels.
#include <cstdint>
#include <span>
#include <string>

#include "data/shared_records.h"  // ExclusionRegion

struct SpectrumHeader;

// Asks for the file-list file, starting from the name remembered under
// "load_file_list_to_rack" ("file_list.txt" when none is); the answer lands
// in name and is remembered there again. 0 when cancelled, else the answer
// of the file question (1).
int ask_file_list_file(std::span<char> name);

// --- the solvent table -------------------------------------------------------------

struct SolventRecord {
    char name[32];
    char formula[32];
    std::int32_t count;    // signal entries used (at most 8)
    double h_shift[8];     // residual 1H shifts, ppm; 0.0 empty
    std::int32_t h_mult[8];
    double h_j[8];         // J(HD), Hz
    double c_shift[8];     // 13C shifts, ppm; 0.0 empty
    std::int32_t c_mult[8];
    double c_j[8];         // J(CD), Hz
    double water_shift;    // ppm, 0.0 none
    double water_width;    // half-width of the water search window, ppm
};
inline constexpr int kSolventRows = 9;
// The nine rows, by solvent index.
const SolventRecord& solvent_row(int index);

// 0 .. 8, or -1 for a solvent without a row (names compared ignoring case).
int solvent_index(const char* name);
// The residual signals of the solvent for the data set (text emptied
// first). 0; -1 for an unknown solvent or a 1D data set observing another
// nucleus than 1H and 13C.
int solvent_info_text(const SpectrumHeader* header, const char* solvent, std::string* text);
// The observed and the second nucleus of a data set ("1H" for one that
// cannot be read).
void solvent_nuclei(const SpectrumHeader* header, std::string* nucleus1, std::string* nucleus2);
// Appends "%.2f ppm, " and the multiplicity text of one signal.
void solvent_signal_text(std::string* text, double shift, int mult, double j);
// Appends "%.2f, %.2f ppm " and, with j not 0, "J(CD)=%.1f Hz".
void hsqc_signal_text(std::string* text, double h_shift, double c_shift, double j);

// --- exclusion regions ---------------------------------------------------------------

// The automatic exclusion regions of a data set (solvent, reference and
// water signals), appended after the count regions already held (32 slots).
// 0 or -1; error_text (may be null, 128 bytes) receives the reason.
int get_auto_exclusions(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                        int water, ExclusionRegion* regions, int* count, char* error_text);

// The dialog flow: clears table (32 slots), fills it from source (0 none,
// 1 the last regions, 2 the exclusion file file_name), lets the user edit it
// when edit is set and may write it to a file. count receives the number of
// non-empty slots, result (may be null) the editor's answer (2 when not
// opened). 0, or -1.
int exclusions_load_save(ExclusionRegion* table, int* count, char* file_name, int dimension, int source, int edit,
                         int* result);

// --- exclusion files -----------------------------------------------------------------

// Up to 32 regions of a plain exclusion file or of a pattern file (first
// line "$##980301" anywhere). 0 or -1.
int exclusions_read_file(const char* file_name, int* count, ExclusionRegion* regions);
// One line "%f %f %f %f" per region. 0 or -1.
int exclusions_write_file(const char* file_name, int count, const ExclusionRegion* regions);
// The non-empty slots of a 32-slot table, in slot order, written as an
// exclusion file; count receives their number. The writer's result.
int pattern_regions_to_exclusions(const char* file_name, const ExclusionRegion* table, int* count);
// The 128 values of a 32-slot table in the settings file "exclusions_last",
// and back (table cleared first; an unreadable file leaves it cleared).
int exclusions_save_last(const ExclusionRegion* table);
int exclusions_load_last(ExclusionRegion* table);
// Writes the compact list into the exclusion file titled "Exclusion File":
// asking for the name (pre-filled with file_name) when ask is set, else
// file_name as it is. 0, or -1 ("can not create exclusion file").
int exclusions_savefile(char* file_name, int ask, int count, const ExclusionRegion* regions);

// --- automatic exclusions ------------------------------------------------------------

// The 1D search for n targets (centres and half-widths in ppm, J in Hz).
int auto_exclusions_1d(const SpectrumHeader* header, int n, const double* centres, const std::int32_t* mults,
                       const double* js, const double* half_widths, ExclusionRegion* regions, int* count,
                       char* error_text);
// The 2D search for n targets.
int auto_exclusions_2d(const SpectrumHeader* header, int n, const double* w1_centres, const double* w2_centres,
                       const std::int32_t* w1_mults, const std::int32_t* w2_mults, const double* w1_js,
                       const double* w2_js, double w1_half_width, double w2_half_width, ExclusionRegion* regions,
                       int* count, char* error_text);
// Entries 1 .. n - 2 of a peak list of three columns stride values apart
// (w1 point, w2 point, intensity; a ColumnPeakList has the stride
// 65,536): the strongest inside the closed box, the first on ties. 1 found,
// else 0 (index -1, intensity 0).
int strongest_peak_in_box(const std::int32_t* peaks, int stride, int n, int w1_from, int w1_to, int w2_from,
                          int w2_to, int* index, std::int32_t* intensity);

// The targets get_auto_exclusions hands to the searches (test view).
struct AutoTargets {
    int n = 0;
    double w1[10] = {}, w2[10] = {};
    std::int32_t m1[10] = {}, m2[10] = {};
    double j1[10] = {}, j2[10] = {};
    double hw[10] = {};           // 1D half-widths
    double hw1 = 0.0, hw2 = 0.0;  // 2D half-widths
};
// Builds the targets of get_auto_exclusions; 0, or -1 with the reason.
int auto_exclusion_targets(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                           int water, AutoTargets* targets, std::string* error);
