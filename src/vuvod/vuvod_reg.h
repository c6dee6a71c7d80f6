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
