#include "vuvod/vuvod_menu.h"

MenuEntry* vuvod_spectra_bases_menu(void) { return nullptr; }
