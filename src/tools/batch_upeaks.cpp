/*
 * Chooses between the 3D and the 2D peak import by the file name at the end of the target path and
 * records a failure in the context.
 */
#include "tools/batch_upeaks.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "patterns/tlist_lib.h"
#include "tools/cmd_lib.h"

namespace {

// "/data/a/1/pdata/1/2rr" gives "2rr"; a path without a slash is returned whole. The result is a
// view into the caller's text, not a copy.
std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int batch_import_upeaks(BatchContext* context) {
    if (!context) return -1;
    const char* target = context->target_spectrum;
    // The length is bounded by the field's size, and the comparison below is exact, so "2RR" is
    // unsupported.
    const std::string_view name = last_component({target, strnlen(target, sizeof context->target_spectrum)});
    int result = -1;
    if (name == "3rrr") {
        result = import_user_peaks_3d(target, context->user_peak_file);
    } else if (name == "2rr") {
        result = import_user_peaks_2d(target, context->user_peak_file);
    } else {
        context->error_code = -1;
        std::snprintf(context->reason, sizeof context->reason, "unsupported data set %s (2rr or 3rrr expected)",
                      target);
        return -1;
    }
    // Zero and positive results count as success and leave the error code and reason untouched.
    if (result < 0) {
        context->error_code = -1;
        std::snprintf(context->reason, sizeof context->reason, "Retrun value from transfer function was %d", result);
    }
    return result;
}
