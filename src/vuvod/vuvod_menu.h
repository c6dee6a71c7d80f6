#pragma once
// The "Spectra bases" cascade: every spectra-base command, hung below the
// preparation tool's menu and in the viewer's tools menu.
#include "platform/win_types.h"

struct MenuEntry;

// The cascade's entries, ended by a null-label record: the spectra-base
// commands, then after a separator the two HMDB imports. Built once.
MenuEntry* vuvod_spectra_bases_menu(void);
// The HMDB imports alone, ended by a null-label record.
MenuEntry* vuvod_hmdb_menu(void);

// Handlers (widget, the viewer's ShellRecord, call data). Every handler but
// create, info, remove spectra, export and the compound names claims the
// viewer's command state first; create, register and remove reopen the
// spectra-base browser after success.
void vuvod_menu_create(plat::Window widget, void* window, void* call_data);
void vuvod_menu_register(plat::Window widget, void* window, void* call_data);
void vuvod_menu_remove(plat::Window widget, void* window, void* call_data);
void vuvod_menu_clean(plat::Window widget, void* window, void* call_data);
void vuvod_menu_info(plat::Window widget, void* window, void* call_data);
void vuvod_menu_remove_spectra(plat::Window widget, void* window, void* call_data);
void vuvod_menu_copy_spectra(plat::Window widget, void* window, void* call_data);
void vuvod_menu_rename_spectra(plat::Window widget, void* window, void* call_data);
void vuvod_menu_copy_compound(plat::Window widget, void* window, void* call_data);
void vuvod_menu_rename_compound(plat::Window widget, void* window, void* call_data);
void vuvod_menu_export(plat::Window widget, void* window, void* call_data);
void vuvod_menu_import_coordinates(plat::Window widget, void* window, void* call_data);
void vuvod_menu_remove_coordinates(plat::Window widget, void* window, void* call_data);
void vuvod_menu_import_info(plat::Window widget, void* window, void* call_data);
void vuvod_menu_view_info(plat::Window widget, void* window, void* call_data);
void vuvod_menu_compound_names(plat::Window widget, void* window, void* call_data);
void vuvod_menu_history(plat::Window widget, void* window, void* call_data);
void vuvod_menu_add_key(plat::Window widget, void* window, void* call_data);
void vuvod_menu_rename_key(plat::Window widget, void* window, void* call_data);
void vuvod_menu_remove_key(plat::Window widget, void* window, void* call_data);
void vuvod_menu_keys_from_table(plat::Window widget, void* window, void* call_data);
void vuvod_menu_ms_library(plat::Window widget, void* window, void* call_data);
