#pragma once
// User-defined keys of spectra, spectra bases and data projects: the
// spectrum's own "user_keys" file, the key part of contents lines, the key
// definitions of a base or project ("*.user_keys_values"), the key pass over
// a contents file and the per-user project choice.
#include <string>
#include <vector>

struct SpectrumHeader;
struct ProjectSelection;

inline constexpr std::size_t kUserKeyNameSize = 128;   // name buffer (127 characters)
inline constexpr std::size_t kUserKeyValueSize = 512;  // value buffer (511 characters)
inline constexpr int kUserKeyMaxKeys = 1024;           // keys of one definitions set
inline constexpr int kUserKeyMaxValues = 512;          // values of one key
inline constexpr std::size_t kKeyPassPathLimit = 180;  // full data paths reach no further

// One key of a base or project and every value its spectra use.
struct UserKeyValues {
    std::string name;
    std::vector<std::string> values;
};

// Path of the spectrum's "user_keys" file, derived from its data file
// (1r.cpr, Arr.cpr, 1r/1R, 2?r/2?R): 0, or -1 when none can be formed.
int user_keys_path(const char* data_path, std::string* out);
// The keys of a user_keys file whose names contain prefix (null: "KEY_"):
// the number read (0 when the file is missing).
int read_user_keys_file(const char* path, const char* prefix, std::vector<std::string>* names,
                        std::vector<std::string>* values);
// mode "w" writes the pairs whose name and value are non-empty; mode "a"
// merges them into the keys already in the file. 0, or -1.
int write_user_keys_file(const char* path, const char* mode, const std::vector<std::string>& names,
                         const std::vector<std::string>& values);
// Merges the keys into the spectrum's user_keys file.
int vuvod_spectrum_set_keys(const char* data_path, const std::vector<std::string>& names,
                            const std::vector<std::string>& values);
// Keys of a contents line (its part from ";KEY_" on): the number of pairs.
int parse_contents_keys(const char* line, std::vector<std::string>* names, std::vector<std::string>* values);

// Key definitions of a base (kind 1) or project (kind 2).
std::string key_values_path(const char* folder, int kind);
// Adds a value to its key's record (a new record for a new name); values
// already present, a 513th value or a 1,025th key are not recorded.
void user_key_values_add(std::vector<UserKeyValues>* records, const std::string& name, const std::string& value);
int read_key_values(const char* folder, std::vector<UserKeyValues>* records, int kind);
// Replaces the definitions file (removed when records is empty): 0 or -1.
int write_key_values(const char* folder, const std::vector<UserKeyValues>& records, int kind);
// The key pass over a contents file: every line gets its spectrum's keys,
// the key definitions are rewritten. 0 or -1.
int contents_apply_keys(const char* folder, int strip_first, int kind);
// The keys of one stored spectrum (compound / experiment of the base) into
// its contents line and the base's key definitions. 0, or -1 when the
// contents cannot be read or rewritten.
int contents_set_entry_keys(const char* base, const char* compound, const char* experiment,
                            const std::vector<std::string>& names, const std::vector<std::string>& values);
// Removes (mode 0) or renames (mode 1) a key in every spectrum listed in the
// folder's contents, then runs the key pass. A new name must pass
// vuvod_key_name_check. 0 or -1.
int key_change_all(const char* folder, const char* key, const char* new_name, int mode, int kind);
// 0 when a key name ("KEY_..." included) can stand in user_keys and contents
// files: a valid name (vuvod_name_check) without '=' or ';'.
int vuvod_key_name_check(const char* name);

// The per-user project choice (session file "project_defaults").
int project_defaults_load(ProjectSelection* selection);
int project_defaults_save(const ProjectSelection* selection);
// Lines of a project's "project.contents" (line ends removed): their number,
// or -1 when the file cannot be opened.
int project_contents_read(const char* project, std::vector<std::string>* lines);
int project_contents_write(const char* project, const std::vector<std::string>& paths);
// The report of the registered projects: their entry counts, then every
// readable project's entries.
std::string project_info_text(const std::vector<std::string>& projects);
// The report of the registered projects in the text window: 0, or -1 when
// none is registered or it cannot be written.
int project_info();
