#pragma once
// Imports into a spectra base: user keys from an attribute table, the text
// export of a mass-spectrometry library, and the metabolite cards of the
// HMDB metabocards file (information files, alternative names and user
// keys, assigned to compounds by their InChI strings).
//
// GUI thread only.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct MsLibraryEntry;
struct VuvodSelection;

// "Import user defined key from attribute table": 0, or -1.
int vuvod_keys_from_attribute_table();
// The import of the chosen columns (column indices) of the loaded table
// into the spectra of base whose compound is a row's first column.
struct AttributeTable;
int vuvod_keys_from_table(const AttributeTable* table, const std::vector<int>& columns, const char* base);

// --- mass-spectrometry library ------------------------------------------------------

// Clears the entry; MS level 1, polarity '-'.
void ms_entry_reset(MsLibraryEntry* entry);
// Reads the library text at path into base (a spectrum per "Num Peaks"
// block) and rebuilds the base's contents. The number of spectra stored,
// or -1.
int vuvod_lib_import(const char* path, const char* base);
// The menu command "Import MS/MS library".
void ms_library_import(plat::Window widget, void* window, void* call_data);

// --- HMDB ------------------------------------------------------------------------------

inline constexpr int kHmdbInfoFlags = 36;
inline constexpr int kHmdbKeyFlags = 5;
inline constexpr int kHmdbFlagNames = 34;    // store the names as alternative names
inline constexpr int kHmdbFlagReplace = 35;  // replace the whole information file

struct HmdbInfoSettings {
    int flags[kHmdbInfoFlags];
};
// pathway, cellular location, tissue, biofluid, disorders
struct HmdbKeySettings {
    int flags[kHmdbKeyFlags];
};

// The first 35 flags under "sql_import_hmdb_settings" (save 0 loads, flag 35
// starts at 0), the key flags under "sql_import_hmdb_keys", the input and
// error file names under "sql_import_hmdb_info". 0 or -1.
int sql_import_hmdb_settings(HmdbInfoSettings* settings, int save);
int sql_import_hmdb_key_settings(HmdbKeySettings* settings, int save);
int sql_import_hmdb_info(std::string* input, std::string* error_file, int save);

// A compound of the base with its molecule's InChI (empty when none could
// be computed) and the InChI's reduced form.
struct HmdbCompound {
    std::string name;
    std::string inchi;
    std::string reduced;
};
// The compounds of the molecule files of base. 0, or -1.
int hmdb_compound_inchis(const char* base, std::vector<HmdbCompound>* compounds);
// The compounds whose InChI equals the card's (line: the text after
// "# InChI:"), else those whose reduced InChI equals the card's reduced
// one. 0, or -1 after "%s: out of memory" in errors.
int hmdb_match_inchi(const std::vector<HmdbCompound>& compounds, std::FILE* errors, const char* card,
                     const char* line, std::vector<int>* matches);

// The runs: the number of errors (warnings and errors for the keys), or -1
// (no compounds, or a file ending inside a card's section).
int hmdb_import_info_run(std::FILE* errors, const char* input, const char* base, const HmdbInfoSettings& settings);
int hmdb_import_keys_run(std::FILE* errors, const char* input, const char* base, const HmdbKeySettings& settings);

// The menu commands (window: the viewer).
void hmdb_import_info(plat::Window widget, void* window, void* call_data);
void hmdb_import_keys(plat::Window widget, void* window, void* call_data);
