#include "viewer/Viewer_generic.h"

#include <cmath>

#include "toolkit/err_lib.h"
#include "toolkit/unbuilt.h"

namespace {
constexpr const char kCannotDisplayText[] = "can not display loaded data";
}

int generic_data_values_usable(const TransferData& t) {
    if (t.values.empty()) return 0;
    for (double v : t.values)
        if (!std::isfinite(v)) return 0;
    for (const TransferBoxWhisker& b : t.box_whiskers)
        for (double v : {b.l_quartile, b.median, b.u_quartile, b.l_whisker, b.u_whisker, b.min, b.max})
            if (!std::isfinite(v)) return 0;
    return 1;
}

int StatDspColumn(ShellRecord*, const TransferData& t) {
    if (!generic_data_values_usable(t)) {
        msg_info(kCannotDisplayText);
        return 0;
    }
    // The statistics-plot object comes with the tool objects.
    not_available_in_build("StatDspColumn");
    return 0;
}
