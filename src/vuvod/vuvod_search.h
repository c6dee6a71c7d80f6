#pragma once
// Searches of spectra bases for the statistics tool: the 1D reference
// spectra that have signals in exactly the given ppm regions (the chosen
// buckets, optionally confirmed by matching against a mixture, or the
// regions of one loadings row), the signal list of a compound's spectrum,
// and the choice of source and bases before a search.
//
// Found spectra go into a caller's buffer of kSearchSlot-character slots
// (path copied, last character zero) and a null-terminated pointer array.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/vuvod_records.h"
#include "vuvod/vuvod_lib.h"

struct SpectrumHeader;

inline constexpr int kSearchSlot = 193;
inline constexpr int kSearchMostRegions = 64;

// One region of a search (16 bytes); only the ppm values are read.
struct VuvodSearchRegion {
    float from_ppm;
    float to_ppm;
    std::int32_t extra[2];
};
static_assert(sizeof(VuvodSearchRegion) == 16);

// The statistics tool's search record: the selection, then the choices of
// the source and spectra search form.
struct VuvodSearch {
    VuvodSelection selection;
    int source;  // 0 bases on disk, 1 database
    DataPathRecord path;
    int kind;
    int dims;
    char compound[kVuvodNameSize];
    char experiment[kVuvodNameSize];
    char title[132];
    int disk_index;
    int db_index;
    int evaluate_title;
    int evaluate_molecule;
    int evaluate_peaks;
    int evaluate_keys;
    int filter_or;  // 0 AND, 1 OR
    int show_title;
    int show_nucleus;
    // The criteria of a key search, pointed at by the selection's keys.
    std::vector<std::string> key_names, key_values;
};

// The spectra with a non-zero sum in every region whose sums all reach 5 %
// of the largest; with mixture also both match scores above 0.5. At most
// most - 1 found. The number found.
int vuvod_search_buckets(char** paths, int count, const VuvodSearchRegion* regions, int region_count, char** found,
                         char* names, int most, const SpectrumHeader* mixture, double shift_variation);
// The spectra whose signal segments each hold a region's start or end
// point. At most most - 1 found. The number found.
int vuvod_search_row(char** paths, int count, const VuvodSearchRegion* regions, int region_count, char** found,
                     char* names, int most);
// The header and points of the 1D spectrum of a base entry (user keys and
// a ".cpr" suffix cut off); false when it cannot be read or is not 1D.
bool vuvod_read_1d_entry(const char* entry, SpectrumHeader* header, std::vector<std::int32_t>* points);
// Writes "COMPOUND= \"%s\"  PPM= %.3f\n" for the middle of every signal
// segment of the 1D spectrum at path. 0, or -1.
int compound_ppm_list(std::FILE* file, const char* compound, const char* path);
// The NMR spectra of the record's marked bases with its dimension bits
// (dims, 1 for 1D spectra, when the record has none) into names (most
// slots of kSearchSlot) and paths. Their number.
int vuvod_search_select(char** paths, char* names, int most, int dims, VuvodSearch* record);

// The form "Select source and spectra" over caller-owned values (null:
// field left out). 1 confirmed, 0 cancelled.
int select_source_and_spectra_form(int* source, char** db_list, int* db_index, char** disk_list, int* disk_index,
                                   char** partitions, DataPathRecord* record, int* dims, char* data_type,
                                   char* compound, char* experiment, char* title, int* evaluate_title,
                                   int* evaluate_molecule, int* evaluate_peaks, int* evaluate_keys, int* cleared,
                                   int* filter_or, int mode, int* show_title, int* show_nucleus);
// The source and base choice before a search (source "NMR" or another
// text, or null). 0, or -1.
int select_sbases_for_search(VuvodSearch* record, const char* source, int kind, int mode);
