#include "patterns/pattern_define.h"

Pattern* define_pattern(ShellRecord*, int, int, const char*, int, int) { return nullptr; }
Pattern* define_new_pattern_mode(ShellRecord*, int, int, int, int, int*) { return nullptr; }
void define_new_pattern_cb(plat::Window, void*, void*) {}
Pattern* define_pattern_graphically(ShellRecord*, ViewerObject*, int, int, const char*, int, void*) { return nullptr; }
ViewerObject* choose_spectrum_for_pattern(ShellRecord*, int, const char*) { return nullptr; }
Pattern* pattern_from_peaklist_check(ViewerObject*) { return nullptr; }
Pattern* pattern_from_peaklist(SpectrumHeader*, const PeakRecord*, int) { return nullptr; }
Pattern* pattern_from_peaks_lineshape(ViewerObject*, const char*, int) { return nullptr; }
Pattern* pattern_from_vuvod(void) { return nullptr; }
Pattern* pattern_from_lineshapes(const Pattern*, char* const*, int, double, float, int) { return nullptr; }
Pattern* edit_pattern_interactive(ShellRecord*, Pattern*, int) { return nullptr; }
void edit_pattern_cb(plat::Window, void*, void*) {}
