#include "vuvod/vuvod_reg.h"

#include <cstdio>

#include "toolkit/registry.h"

int vuvod_reg_slot_count(int kind) {
    return kind == kVuvodRegKindBase || kind == kVuvodRegKindProject ? kVuvodRegSlotCount : 0;
}

std::string vuvod_reg_value_name(int kind, int slot) {
    const char* stem = kind == kVuvodRegKindBase ? "VUVOD" : kind == kVuvodRegKindProject ? "PROJECT" : nullptr;
    return stem ? stem + std::to_string(slot) : std::string();
}

int vuvod_reg_list(char** names, char* buffer, int kind) {
    const int slots = vuvod_reg_slot_count(kind);
    const bool fill = names && buffer;
    int count = 0;
    for (int slot = 1; slot < slots; ++slot) {
        const std::string section = vuvod_reg_value_name(kind, slot);
        char path[kVuvodRegNameSize] = "";
        read_registry(section.c_str(), path, nullptr, nullptr, nullptr, kVuvodRegNameSize);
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
