#pragma once
// The spectra of LC-MS and HPLC bucket tables: searched for in folders by the
// kind of data file, picked by the user in rounds with a group id each, and
// put into the table as its spectra.
#include <cstddef>
#include <cstdint>

#include "data/shared_records.h"

// Types of LC-MS spectra (settings key "bucket_lcms_spectra_type").
inline constexpr int kLcmsCdf = 0;
inline constexpr int kLcmsAscii = 1;
inline constexpr int kLcmsFacXml = 2;
inline constexpr int kLcmsCsv = 3;
inline constexpr int kLcmsHplcCtx = 4;

inline constexpr int kLcmsFoundMax = 4094;      // names kept of one search
inline constexpr int kLcmsPickMax = 4096;       // names taken by one pick
inline constexpr int kLcmsCollectedMax = 4096;  // spectra collected in all
inline constexpr std::size_t kLcmsNameMax = 180;
inline constexpr int kLcmsFolderWidth = 60;

// The end of the file names searched for with a spectra type; null outside 0..4.
const char* lcms_spectra_pattern(int type);

// Lets the user search folders (folder: the first one, changed by the user;
// folder_size bytes) for spectra of the type and pick from them in rounds;
// each round's picks get one initial group id (asked with ask_group,
// starting at first_group; else 0, 1, 2, ...). All picks become the table's
// spectra. 0; -1 for a type outside 0..4, a found name over 180 characters
// (nothing stored) or a table that cannot take the spectra.
int select_lcms_spectra(BucketTable* table, int type, char* folder, std::size_t folder_size, int ask_group,
                        int first_group);

// Makes the count paths the table's spectra (all in use), each with its
// initial group id (column 2 of the id columns; ids may be null for 0). 0, or
// -1 when memory runs short (the table is then left without spectra).
int bucket_set_spectra(BucketTable* table, const char* const* paths, const std::int32_t* initial_ids, int count);
