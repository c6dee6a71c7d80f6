#pragma once
// The registry of spectra bases and data projects: numbered slots 1..31 of
// the installation settings, sections "VUVOD%d" and "PROJECT%d", each with
// the folder in its value ProgPath (a slot is free when ProgPath is empty).
#include <string>

inline constexpr int kVuvodRegKindBase = 1;
inline constexpr int kVuvodRegKindProject = 2;
// Slots run from 1 while below this count.
inline constexpr int kVuvodRegSlotCount = 32;
// Registered folders are copied into slots of this many characters.
inline constexpr int kVuvodRegNameSize = 192;

// 32 for both kinds, 0 for any other kind.
int vuvod_reg_slot_count(int kind);

// Section name of a slot: "VUVOD%d" for kind 1, "PROJECT%d" for kind 2,
// with the slot number; empty for any other kind.
std::string vuvod_reg_value_name(int kind, int slot);

// Copies every non-empty ProgPath of slots 1..31, in slot order, into the
// kVuvodRegNameSize slots of buffer (from its start) and points names at
// them, ended by a null pointer. names holds kVuvodRegSlotCount pointers and
// buffer (kVuvodRegSlotCount - 1) * kVuvodRegNameSize characters. With a
// null names or buffer it only counts. Returns the number registered.
int vuvod_reg_list(char** names, char* buffer, int kind);
int vuvod_reg_list_sbases(char** names, char* buffer);
int vuvod_reg_list_projects(char** names, char* buffer);

struct VuvodSelection;

// The folder form in which folders are stored and compared: every '\'
// made '/', trailing '/' removed and exactly one '/' appended.
std::string vuvod_reg_normalise(const char* folder);

// The slot (1..31) whose folder equals folder (normalised, case ignored),
// or 0.
int vuvod_reg_find(const char* folder, int kind);
int vuvod_reg_find_vuvod(const char* folder);
int vuvod_reg_find_project(const char* folder);

// Registers folder with the user who registered it: the folder's slot when
// it is registered already, else the lowest free slot gets the section
// anew (ProgPath the normalised folder, User). -1 when every slot is taken
// or the ini file cannot be written (no slot taken).
int vuvod_reg_add(const char* folder, const char* user, int kind);
int vuvod_reg_add_vuvod(const char* folder, const char* user);
int vuvod_reg_add_project(const char* folder, const char* user);

// Frees the slot of folder: 0 when it is not registered, else its slot.
int vuvod_reg_remove(const char* folder, int kind);
int vuvod_reg_remove_vuvod(const char* folder);
int vuvod_reg_remove_project(const char* folder);

// 0 for a folder with a leading '/'; otherwise
// "The specified directory must be an absolute pathname\n%s" and -1.
int vuvod_check_absolute(const char* folder);
// The test of vuvod_check_absolute without its message: 1 for a folder
// with a leading '/', else 0.
int vuvod_is_absolute(const char* folder);

// "Create new": the folder (asked when null, remembered under
// "vuvod_create_path"; default "My_vuvod" in the home folder) must be
// absolute; an existing one is kept only after "yes" (unless no_ask). The
// folder and its "ref", "pat", "docu" and "info" are created, then with
// do_register the base is registered. 0, or -1.
int vuvod_create(const char* folder, int do_register, int no_ask);

// "Register": a folder (chosen when null) not registered yet, absolute and
// existing, is registered for the login user and its contents are built
// ("files in content file: %d\n" on standard output). 0, or -1.
int vuvod_register(const char* folder);

// "Remove": the marked bases (chosen with ask) are unregistered, each after
// the question whether it is also removed from disk. 0, or -1 when a base
// folder is refused or could not be removed.
int vuvod_remove(VuvodSelection* selection, int ask);

// Removes the overview and companion files ("cp256", "cpress", "cpr.fb")
// of every compressed spectrum of the base's contents. 0; -1 for a folder
// that is refused (no spectra base, "/" or the home folder).
int vuvod_clean(const char* base);
// "Clean": the bases the user marks.
int vuvod_clean_selected(VuvodSelection* selection);

// Rebuilds the contents of every marked base of the selection that is held
// on disk. 0.
int vuvod_update(const VuvodSelection* selection);
