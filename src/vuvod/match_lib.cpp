#include "vuvod/match_lib.h"

#include <cmath>
#include <cstring>

#include "toolkit/err_lib.h"
#include "toolkit/unbuilt.h"

namespace {

constexpr char kNotAvailable[] = "not available in this build";

}  // namespace

int get_auto_exclusions(const SpectrumHeader*, int, int, const char*, int, ExclusionRegion*, int*,
                        char* error_text) {
    if (error_text) std::strcpy(error_text, kNotAvailable);
    // Logged and shown once; the callers go on without the automatic regions.
    return not_available_in_build("get_auto_exclusions");
}

void regions_to_points_clamped(const SpectrumHeader*, std::int32_t*, const ExclusionRegion*, int) {
    log_message("regions_to_points_clamped : ", kNotAvailable);
}

int exclusions_load_save(ExclusionRegion*, int*, char*, int, int, int, int*) {
    return not_available_in_build("exclusions_load_save");
}
