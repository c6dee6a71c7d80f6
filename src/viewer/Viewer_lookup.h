#pragma once
// Web look-ups of a compound in the public compound database and the public
// metabolome database, and the getting-started texts of the tools.
//
// The database hosts are settings of the installation's ini file (section
// "Morvena-Vexa", keys "CompoundDatabaseHost" and "MetaboliteDatabaseHost");
// the browser is html_browser_path(), started detached with the argument
// vector [browser, URL] and never through a shell. Every value taken from a
// name or an id is percent-encoded into the URL.
//
// GUI thread only.
#include <string>

#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;

inline constexpr const char kCompoundHostDefault[] = "https://pubchem.ncbi.nlm.nih.gov";
inline constexpr const char kMetaboliteHostDefault[] = "https://hmdb.ca";
inline constexpr const char kNoPatternText[] =
    "This command reads the compound name from a pattern box\nPlease load or select a pattern";
inline constexpr const char kNoPatternHitText[] = "please move the cursor into a pattern box";

// Look-up flags.
inline constexpr int kLookupCompound = 1;
inline constexpr int kLookupMetabolite = 4;

// Every byte other than A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// The name with a blank put before every "acid" (lower case).
void split_acid_suffix(const char* name, std::string* out);
// The database id of key ("PUBCHEM", "HMDB") of a compound: from the compound
// name itself, else from its alternative names in the spectra base of
// info_path (the folder up to "/ref/", or the base itself). The first word
// after the ':' that follows key, upper-cased. 0, or -1 when there is none.
int find_database_id(const char* info_path, const char* compound, const char* key, std::string* id);

// The URL of a compound look-up (by id, by name, or without a name by
// molecular weight, as a range when the two weights differ) and of a
// metabolite look-up (card by id, else the search with blanks as '+').
std::string compound_lookup_url(const char* info_path, const char* compound, double low, double high);
std::string metabolite_lookup_url(const char* info_path, const char* compound);
// Start the browser on these URLs: 0, or -1 when it cannot be started.
int compound_web_lookup(const char* info_path, const char* compound, double low, double high);
int metabolite_web_lookup(const char* info_path, const char* compound);

// The look-up (flags 1 compound, 4 metabolite) of the compound of data set i
// of a spectra-base spectrum. 0, or -1 when nothing was looked up.
int compound_lookup(ViewerObject* object, int i, int flags);
// The look-up of every pattern item whose box holds the pointer (x, y):
// the item name up to the first ':'. 0, or -1 after its message.
int pattern_compound_lookup(ViewerObject* object, int x, int y, int flags);

// Popup commands (handler(widget, window, call data)) on the popup data set
// and on the pattern box under the last pointer position.
void search_pubchem_cmd(plat::Window widget, void* window, void* call_data);
void search_hmdb_cmd(plat::Window widget, void* window, void* call_data);
void pubchem_pattern_lookup_cmd(plat::Window widget, void* window, void* call_data);
void hmdb_pattern_lookup_cmd(plat::Window widget, void* window, void* call_data);

// --- getting started ----------------------------------------------------------------

// The getting-started text of a tool, null when it has none.
const char* getting_started_text(int tool);
// Restores the message line and opens "<installation>/docu/<text>" of the
// running tool.
void show_getting_started();
void how_to_start_cmd(plat::Window widget, void* window, void* call_data);
