#pragma once
// The "VUVOD browser": a tree window beside the viewer with the registered
// spectra bases, their compounds and, under each compound, its spectra and
// the files of its folder. A left click on a base or compound fills its
// children the first time; a left click on a leaf loads the spectrum or the
// molecule into the viewer, or shows any other file as text. A right click
// on a base asks for filters and lists the spectra that pass them.
//
// One browser per process; a base whose name holds "db:" lives in the
// database storage, which this build does not have: such items stay empty.
//
// GUI thread only; the viewer window's input is blocked while a level is
// filled.
#include "platform/win_types.h"

struct ShellRecord;
struct TreeSelection;
struct TreeWindow;
struct VuvodSelection;
namespace plat {
struct TreeItemTag;
using TreeItem = TreeItemTag*;
}  // namespace plat

// Tree icons of the browser's items.
inline constexpr int kBrowserIconBase = 206;      // bases and compounds
inline constexpr int kBrowserIconMolecule = 207;  // ".mol" files
inline constexpr int kBrowserIconFile = 208;      // other files of a compound folder
inline constexpr int kBrowserIconSpectrum = 209;  // experiments
// Most files of a compound folder that are listed.
inline constexpr int kBrowserFolderFiles = 32;
// Most spectra of a selection.
inline constexpr int kBrowserSpectraMax = 6144;

// The menu command "VUVOD Browser" (window: the viewer's ShellRecord). When
// the browser is not open: lists the registered spectra bases and, when
// there is one at least, opens the tree window "VUVOD browser" with one item
// per base.
void open_vuvod_browser_window(plat::Window widget, void* window, void* call_data);
// Closes an open browser and opens it again (after a spectra base changed);
// nothing when it is closed.
void open_vuvod_browser(ShellRecord* viewer);

// The tree window's left-click handler: fills a base or compound item the
// first time (an item with children is filled already), acts on a leaf on
// every click.
void vuvod_browser_expand(TreeWindow* window, TreeSelection* selection, int double_click);
// The tree window's right-click handler: for a base item, asks for the
// base's filters and, when confirmed, lists its spectra anew.
void vuvod_browser_filter(TreeWindow* window, TreeSelection* selection, int double_click);

// The forms of a base's filters ("Select from spectra bases", then "edit
// sum formula" or the user-key form as the selection asks): 0 confirmed;
// -1 when the base is not listed or a form is cancelled (the selection is
// then marked uninitialised, except after the user-key form).
int prepare_vuvod_selection(const char* name);
// Puts the spectra that the selection of the base item's base selects under
// the item, each under its compound item (found or made). With limit, 6,143
// spectra or more give -1. 0, or -1.
int fill_filtered_vuvod(TreeWindow* window, plat::TreeItem item, int limit);

// The selection of the listed base with that name, null when none.
VuvodSelection* vuvod_selection_for(const char* name);
// The browser's tree window record (its tree is null while it is closed).
TreeWindow* vuvod_browser_window();
// Whether the selection of the listed base is marked initialised (0 also
// for a name that is not listed).
int vuvod_browser_selection_active(const char* name);
