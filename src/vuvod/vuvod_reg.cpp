#include "vuvod/vuvod_reg.h"

#include <cstdio>

#include "toolkit/registry.h"

int vuvod_reg_slot_count(int kind) {
    return kind == kVuvodRegKindBase || kind == kVuvodRegKindProject ? kVuvodRegSlotCount : 0;
}

int vuvod_reg_list(char** names, char* buffer, int kind) {
    const int slots = vuvod_reg_slot_count(kind);
    const bool fill = names && buffer;
    int count = 0;
    for (int slot = 1; slot < slots; ++slot) {
        char section[32];
        std::snprintf(section, sizeof section, kind == kVuvodRegKindBase ? "VUVOD%d" : "PROJECT%d", slot);
        char path[kVuvodRegNameSize] = "";
        read_registry(section, path, nullptr, nullptr, nullptr, kVuvodRegNameSize);
        if (!path[0]) continue;
        if (fill) {
            char* out = buffer + static_cast<std::size_t>(count) * kVuvodRegNameSize;
            std::snprintf(out, kVuvodRegNameSize, "%s", path);
            names[count] = out;
        }
        ++count;
    }
    if (fill) names[count] = nullptr;
    return count;
}

int vuvod_reg_list_sbases(char** names, char* buffer) { return vuvod_reg_list(names, buffer, kVuvodRegKindBase); }

int vuvod_reg_list_projects(char** names, char* buffer) {
    return vuvod_reg_list(names, buffer, kVuvodRegKindProject);
}
