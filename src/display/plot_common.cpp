/*
 * Owns the one plot device record, created on first use, and turns centimetres into its units,
 * asking an open printer for its resolution at each conversion.
 */
#include "display/plot_common.h"

namespace {

int resolution(plat::DeviceCap cap) {
    const PlotDevice& d = plot_device();
    if (!d.dc || d.is_metafile) return kPlotDefaultDpi;
    const int r = plat::print_device_cap(d.dc.get(), cap);
    return r > 0 ? r : kPlotDefaultDpi;
}

int cm_to_dev(float cm, plat::DeviceCap cap) {
    // In single precision, as the plot code always did: 2.54 cm is exactly
    // one inch's worth of units.
    const double v = static_cast<float>(resolution(cap)) * cm / 2.54;
    // The negated test also catches NaN, which ends as 0. Values beyond the int range saturate,
    // since casting them would be undefined.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? 2147483647 : (v < 0 ? -2147483647 - 1 : 0);
    return static_cast<int>(v);
}

}  // namespace

PlotDevice& plot_device() {
    static PlotDevice device;
    return device;
}

int plot_cm_to_dev_x(float cm) { return cm_to_dev(cm, plat::DeviceCap::ResolutionX); }
int plot_cm_to_dev_y(float cm) { return cm_to_dev(cm, plat::DeviceCap::ResolutionY); }

double plot_char_height() { return plot_device().char_height; }

int plot_font_upright() { return 0; }
