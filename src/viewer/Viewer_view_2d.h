#pragma once
// Toolbar view commands of 2D data and of the planes of 3D data: rows and
// columns as traces, user infos, contour levels, the interactive stacked
// view of a small region and the magnifier.
//
// GUI thread only.
#include "platform/win_types.h"

struct ShellRecord;
struct ContourLevels;
struct ContourColours;

inline constexpr const char kLevelModeKey[] = "2dlevel_mode";
inline constexpr const char kRegionViewPseudo2D[] = "This command can currently not be \napplied to pseudo 2D spectra";
inline constexpr const char kRegionViewDerived[] =
    "This command is currently not implemented\nfor derived 2D data \n(example: covariance or fit data)";
inline constexpr const char kMagnifyLcms[] = "Magnify is not yet implemented for LC-MS spectra";
// Peak lists longer than this are not handed to the magnifier.
inline constexpr int kMagnifyMaxPeaks = 16383;

// Modes of show_rows_or_columns and region_view.
inline constexpr int kShowColumns = 1;
inline constexpr int kShowRows = 2;
inline constexpr int kRegionViewStack = 1;
inline constexpr int kRegionViewShift = 2;

// The level editor and the overlay-mode choice of " level " (the forms
// by default; replaceable by tests). Returns the set installed before.
struct ViewLevelForms {
    int (*edit)(const char* name, ContourLevels* levels, ContourColours* colours, char* contour_mode);
    int (*choose_mode)(int* mode);
};
ViewLevelForms set_view_level_forms(const ViewLevelForms& forms);

void show_rows_or_columns(ShellRecord* window, int what);
void show_user_infos(ShellRecord* window);
void edit_levels(ShellRecord* window);
void region_view(ShellRecord* window, int mode);
void magnify_region(ShellRecord* window);

// Toolbar callbacks (client data: the window).
void magnify_cmd(plat::Window, void* window, void*);
void shift_region_cmd(plat::Window, void* window, void*);
void stack_region_cmd(plat::Window, void* window, void*);
void edit_levels_cmd(plat::Window, void* window, void*);
void user_infos_cmd(plat::Window, void* window, void*);
void show_rows_cmd(plat::Window, void* window, void*);
void show_columns_cmd(plat::Window, void* window, void*);
