#pragma once
// Molecules attached to the objects of a tool window and the molecule
// commands of the File menu and the popups. The services find_spectrum_
// molecule_file, attach_molecule, place_attached_molecule and legend_height
// are declared in Viewer_manager.h.
//
// GUI thread only.
#include "platform/win_types.h"

inline constexpr const char kMolFileKey[] = "mol_fname";

// "Open molecule": asks the molecule type and file (setting "mol_fname",
// default 2 "test.mol") and loads an existing file into a new object.
void open_molecule_cmd(plat::Window widget, void* window, void* call_data);
