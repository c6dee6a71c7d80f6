#include "forms/edit_pending.h"

#include "toolkit/err_lib.h"

namespace {

int not_available() {
    msg_info("not available in this build");
    return 0;
}

}  // namespace

int edit_contour_levels(const char*, ContourLevels*, ContourColours*, char*) { return not_available(); }
