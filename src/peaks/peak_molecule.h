#pragma once
// Peaks and the atoms of a molecule shown in the viewer: the crosshair that
// follows the atom under the pointer into the annotated spectra, atom names
// clicked in the molecule given to peaks ("Annotate from molecule"), and
// the shifts of the named peaks written next to the atoms ("InfAtom").
//
// Peak names hold atom names as text; in a 2D peak name the part before
// "/" refers to axis 1, the part after it to axis 2. GUI thread only.
#include <cstddef>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct MoMolManager;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

inline constexpr const char kReadMoleculeFirst[] = "read molecule file first";
inline constexpr const char kNoMoleculeLoaded[] =
    "This command can only be applied to molecules.\nYou must first load a molecule.\n(e.g. File / Open molecule)";
inline constexpr const char kSeveralMolecules[] =
    "More than one molecule is loaded.\nFirst select one as active with\na left mouse button click.";
inline constexpr const char kSeveralMoleculesAnnotate[] =
    "More than one molecule is loaded.\nFirst select one as active with\na left mouse button click. Then\n"
    "execute 'Annotate from molecule' again";
inline constexpr const char kNeedAnnotatedSpectra[] = "First load 1D or 2D NMR spectra\nwith already picked peaks";
inline constexpr const char kOverlayMolecule[] =
    "Attention:\nCommand can not be applied to overlay molecule\nPlease load molecule with File / Open molecule.";
inline constexpr const char kNeedPickedSpectra[] = "This command needs 1D or 2D NMR spectra\nwith already picked peaks";
inline constexpr const char kOnly1D2D[] = "Command is only implemented for 1D or 2D NMR spectra";
inline constexpr const char kClickAtomsPrompt[] =
    "Click left button at atoms, then left button at peak, (right button=exit)";
inline constexpr const char kClickPeakPrompt[] = "Click at peak (left), then move cursor back to mol";
inline constexpr const char kCreatePeakQuestion[] = "create a new peak with this name ?";
inline constexpr const char kOverwriteQuestion[] = "overwrite annotation ?";
inline constexpr const char kMoveToSpectrumPrompt[] = "Move cursor to spectrum with peaks (exit with right click)";

// Spectrum windows that take part in the atom crosshair.
inline constexpr int kAtomCursorWindows = 256;
// Size of one atom label of "InfAtom" (79 characters and the end).
inline constexpr std::size_t kAtomLabelSize = 80;
// Atoms listed as highlighted at most (the list ends with 65535).
inline constexpr int kAtomHighlightMax = 63;

// The viewer's only molecule object (kind exactly 0x1), or null: without
// one kNoMoleculeLoaded, with several the message (kSeveralMolecules when
// null).
ViewerObject* current_molecule_object(ViewerState* state, const char* message);

// Index of the first peak one of whose name words (separated by " ,|")
// equals the atom name, or -1.
int find_peak_by_atom_name(const PeakRecord* peaks, int count, const char* atom_name);

// The popup and menu entry "cursor": claims the command state, blocks the
// window's own mouse handling and runs atom_peak_cursor.
void atom_peak_cursor_cb(plat::Window widget, void* window, void* call_data);
// The crosshair between the atoms of the molecule and the annotated peaks
// of every spectrum window, until the pointer leaves the molecule view or
// the right button.
void atom_peak_cursor(ShellRecord* shell);

// "Annotate from molecule".
void annotate_from_molecule_cb(plat::Window widget, void* window, void* call_data);
void annotate_from_molecule(ShellRecord* shell);
// Names peaks of the spectrum object from the atom-name text of the
// molecule view (its read-out text) until the pointer leaves the object
// (0) or the user ends it (-2).
int annotate_peaks_from_atoms(ShellRecord* shell, ViewerObject* object, MoMolManager* molecule);
// One selection of annotate_peaks_from_atoms on data set i: selected the
// peak clicked or -1 when the click at (x, y) (window pixels) found none.
// A peak gets the text (asking before it overwrites a name, else
// appending); a click on no peak offers a new peak of that name. 1 when a
// list changed, else 0.
int annotate_selected_peak(ShellRecord* shell, ViewerObject* object, int i, int selected, int x, int y,
                           const char* text);

// "InfAtom": the shifts of the peaks named after each atom next to it.
void show_ppm_on_molecule_cb(plat::Window widget, void* window, void* call_data);
void show_ppm_on_molecule(ShellRecord* shell);
// Labels the atoms of the molecule view from the first data set of the
// spectrum object; labels holds kAtomLabelSize bytes per atom.
void label_atoms_from_peaks(ShellRecord* shell, MoMolManager* molecule, ViewerObject* spectrum, char* labels,
                            int atoms);
// 1 when the peak's name contains the atom name (the label written, at
// most 79 characters), else 0.
int peak_atom_label(const SpectrumHeader* header, const PeakRecord* peak, const char* atom_name, char* label,
                    std::size_t size = kAtomLabelSize);
