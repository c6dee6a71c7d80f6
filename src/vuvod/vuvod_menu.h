#pragma once
// The "Spectra bases" cascade: every spectra-base command, hung below the
// preparation tool's menu and in the viewer's tools menu.

struct MenuEntry;

// The cascade's entries, ended by a null-label record; null while its
// commands are not part of this build.
MenuEntry* vuvod_spectra_bases_menu(void);
