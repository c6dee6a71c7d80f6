/*
 * Keeps one window rectangle per program across runs. Saving reads the live window and writes four
 * numbers under a key made from the program name; restoring reads them back and puts them into the
 * record. Both paths use the same key and the same exclusion test, so a shell left out of one is
 * left out of the other.
 */
#include "toolkit/CommonFunctions.h"

#include <cstdio>
#include <cstring>

#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

constexpr int kGeometryLimit = 8192;
constexpr std::size_t kKeySize = 160;

// The word search is case-sensitive and matches anywhere in the name: "FilePanel" is left out,
// "PANEL" is not.
bool left_out(const ShellRecord* record) {
    if (!record || record->name[0] == '\0') return true;
    if (record->style & kShellToolWindow) return true;
    for (const char* word : {"Panel", "panel", "Browse", "browse"})
        if (std::strstr(record->name, word)) return true;
    return false;
}

}  // namespace

int ShellGeometryKey(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return -1;
    buffer[0] = '\0';
    const char* name = program_name_get();
    if (!name || !*name) return -1;
    const int n = std::snprintf(buffer, size, "status_%s", name);
    // snprintf returns the length the full text needs, so a result equal to size already means a
    // cut. With the 160-byte key, the 7 characters of the prefix leave room for a name of 152.
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return 0;
}

int ShellGetRect(ShellRecord* record, int* x, int* y, int* width, int* height) {
    // Also while the window is being destroyed (the shell saves then).
    if (!record || !record->window) return -1;
    // An invalid window is still accepted while its class name can be read.
    if (!plat::window_valid(record->window) && plat::window_class_name(record->window).empty()) return -1;
    const plat::WinRect r = plat::window_rect(record->window);
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (width) *width = r.width;
    if (height) *height = r.height;
    return 0;
}

int ShellGeometrySave(ShellRecord* record) {
    if (left_out(record)) return 0;
    char key[kKeySize];
    if (ShellGeometryKey(key, sizeof key) != 0) return -1;
    int x = 0, y = 0, w = 0, h = 0;
    if (ShellGetRect(record, &x, &y, &w, &h) != 0) return -1;
    return settings_save(key, "%d %d %d %d", x, y, w, h) == 0 ? 0 : -1;
}

void ShellGeometryRestore(ShellRecord* record) {
    if (ToplevelGet() || left_out(record)) return;
    char key[kKeySize];
    if (ShellGeometryKey(key, sizeof key) != 0) return;
    // Values the file does not hold stay 0 and fail the range test.
    int x = 0, y = 0, w = 0, h = 0;
    if (settings_load(key, "%d %d %d %d", &x, &y, &w, &h) != 0) return;
    // Since 0 also stands for a missing value, a window saved at x 0 or y 0 is not restored; 1 to
    // 8191 passes.
    if (w <= 0 || h <= 0 || x <= 0 || x >= kGeometryLimit || y <= 0 || y >= kGeometryLimit) return;
    // A damaged value must not ask for a window of absurd size.
    if (w >= kGeometryLimit || h >= kGeometryLimit) return;
    record->x = x;
    record->y = y;
    record->width = w;
    record->height = h;
}
