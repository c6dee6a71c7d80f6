// Peak lists as text tables and XEASY files, and the biggest peak of a
// region over a series of overlaid 1D spectra.
#include "peaks/Viewer_peak_export.h"

#include <cstring>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_4.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_integration.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Tested against a header's status_bits in write_peak_list_text. One flag switches both the title
// line and the rows, so the di and dv columns appear in both or in neither.
constexpr std::uint32_t kFitDistancesBit = 1u << 21;

ShellRecord* shell_of(void* window) { return static_cast<ShellRecord*>(window); }

// The axis value of a point, 0 when the axis has no unit.
double axis_value(const SpectrumHeader* header, int axis, float point) {
    float v = 0.0f;
    // A nonzero return means the conversion failed. The 0.0 then prints as 0.000, which keeps the
    // columns in place, so a 0.000 in a table can stand for a missing unit as well as a real
    // position.
    if (unit_point_to_value(header, axis, point, &v) != 0) return 0.0;
    return v;
}

void write_report_title(std::FILE* file) {
    char title[96];
    std::snprintf(title, sizeof title, "Peak list output (VEXA %s)", kPeakReportVersion);
    write_text_header(file, title, nullptr);
}

// The widths 12, 12, 6 and 6 repeat those of write_peak_values, so a change to one needs the same
// change in the other or the titles drift away from the numbers.
void write_column_titles(std::FILE* file, int dimension, bool distances) {
    if (distances)
        std::fprintf(file, dimension == 1 ? "%12s %12s %6s %6s %s\n" : "%12s %12s %6s %6s  %s\n", "intensity",
                     "volumes", "di", "dv", "annotation");
    else
        std::fprintf(file, "%12s %12s  %s\n", "intensity", "volumes", "annotation");
}

}  // namespace

// --- text peak list ------------------------------------------------------------------

void write_peak_values(const PeakRecord* peak, double factor, int with_distances, std::FILE* file) {
    if (peak == nullptr || file == nullptr) return;
    if (with_distances)
        std::fprintf(file, "%12.0f %12.0f %6.2f %6.2f  %s\n", peak->intensity * factor, peak->volume, peak->idistance,
                     peak->vdistance, peak->name);
    else
        std::fprintf(file, "%12.0f %12.0f  %s\n", peak->intensity * factor, peak->volume, peak->name);
}

// Appends at the file's current position, which lets a caller put the blocks of several data sets
// one after another in the same file. The comment lines go out before the dimension code is looked
// at, so an unsupported code still leaves them behind and returns 0.
int write_peak_list_text(std::FILE* file, SpectrumHeader* header, const PeakRecord* peaks, int count) {
    if (file == nullptr || header == nullptr) return -1;
    write_report_title(file);
    std::fprintf(file, "! Peak list\n! spectrum: %s\n!\n", header->path);
    const double factor = fb_intensity_scale(header);
    if (header->DataTypeCode & kDataNmr)
        std::fprintf(file, "! Intensities and volumes are corrected for NC_Proc\n! i.e. they have been multiplied by %f\n\n",
                     factor);
    const int dimension = header->dim_code;
    const bool distances = (header->status_bits & kFitDistancesBit) != 0;
    if (dimension != 1 && dimension != 2 && dimension != 4) return 0;
    switch (dimension) {
        case 1:
            // The title width is the width of one position field of the rows below. In 1D that is
            // 11 for the value, 2 for " (", 6 for the point and 1 for ")", together 20. The same
            // sum gives 19 per axis in 2D and 18 per axis in 3D.
            std::fprintf(file, "%20s", "w");
            break;
        case 2:
            std::fprintf(file, "%19s%19s", "w1", "w2");
            break;
        default:
            std::fprintf(file, "%18s%18s%18s", "w1", "w2", "w3");
            break;
    }
    write_column_titles(file, dimension, distances);
    for (int k = 0; peaks != nullptr && k < count; ++k) {
        const PeakRecord& p = peaks[k];
        switch (dimension) {
            case 1:
                // A 1D peak keeps its position in w2, on axis 2. The axis value comes from the
                // fractional position while the bracketed point is cut to an integer, so w2 =
                // 1023.8 is listed as 1023.
                std::fprintf(file, "%11.3f (%6d)", axis_value(header, 2, p.w2), static_cast<int>(p.w2));
                break;
            case 2:
                std::fprintf(file, "%11.3f (%5d)%11.3f (%5d)", axis_value(header, 1, p.w1), static_cast<int>(p.w1),
                             axis_value(header, 2, p.w2), static_cast<int>(p.w2));
                break;
            default:
                std::fprintf(file, "%11.3f (%4d)%11.3f (%4d)%11.3f (%4d)", axis_value(header, 1, p.w1),
                             static_cast<int>(p.w1), axis_value(header, 2, p.w2), static_cast<int>(p.w2),
                             axis_value(header, 3, p.w3), static_cast<int>(p.w3));
                break;
        }
        write_peak_values(&p, factor, distances ? 1 : 0, file);
    }
    std::fputs("\n\n", file);
    if (dimension == 1) {
        double sum = 0.0;
        // The sum goes to standard output and not into the file; it adds the volumes as stored,
        // without the intensity factor.
        for (int k = 0; peaks != nullptr && k < count; ++k) sum += peaks[k].volume;
        std::printf("sum of all peak integrals = %f\n", sum);
    }
    return 0;
}

// --- XEASY --------------------------------------------------------------------------

const char* xeasy_axis_name(const SpectrumHeader* header, int axis) {
    if (header == nullptr || axis < 1 || axis > 3) return "?";
    const float f = header->SF[axis - 1];
    // The two remaining axes are found by wrapping round: axis 1 compares with SF[1] and SF[2],
    // axis 3 with SF[0] and SF[1]. With frequencies 600, 150 and 60 the axes become "HN", "C" and
    // "N".
    const float a = header->SF[axis % 3];
    const float b = header->SF[(axis + 1) % 3];
    if (f > a && f > b) return "HN";
    // Ties count as not greater, so three equal frequencies all give "N", and two axes sharing the
    // highest frequency above a lower third both give "C".
    if (!(f > a) && !(f > b)) return "N";
    return "C";
}

int write_xeasy_peaks(std::FILE* file, const SpectrumHeader* header, const PeakRecord* peaks, int count) {
    if (file == nullptr || header == nullptr || header->dim_code != 4) return -1;
    std::fprintf(file, "# Number of dimensions 3\n#INAME 1 %s\n#INAME 2 %s\n#INAME 3 %s\n\n",
                 xeasy_axis_name(header, 1), xeasy_axis_name(header, 2), xeasy_axis_name(header, 3));
    for (int k = 0; peaks != nullptr && k < count; ++k) {
        const PeakRecord& p = peaks[k];
        // Peaks are numbered from 1 in list order, and the three positions follow the axis order
        // of the #INAME lines above.
        std::fprintf(file, "%6d%8.3f%8.3f%8.3f 1 U%12.3E%11.3E e 0%6d%6d%6d\n", k + 1, axis_value(header, 1, p.w1),
                     axis_value(header, 2, p.w2), axis_value(header, 3, p.w3), p.volume, 0.0, 0, 0, 0);
    }
    return 0;
}

// --- "Save peaks to text file" --------------------------------------------------------

void save_peaks_to_text_cb(plat::Window, void* window, void*) {
    ViewerState* state = shell_viewer_state(shell_of(window));
    ViewerObject* o = current_spectrum_object(state, 1, nullptr);
    if (o == nullptr) return;
    int first = 0, end = 0;
    // Gives a half-open range: end is one past the last data set to write.
    data_set_range_for_command(o, &first, &end);
    char name[kFileNameSize] = "peaklist.txt";
    // The flag bit is masked out first, because a kind that carries it would not compare equal to
    // kKind3D.
    const bool cube = (o->kind & ~kKindFlag) == kKind3D;
    // The list replaces an older file whole, or it stays as it was.
    const int rc = io_ask_replace_file("store peak list as ", name, 1, kStorePeakListKey, [&](std::FILE* f) {
        for (int i = first; i < end; ++i) {
            const int n = peak_count(o, i);
            if (n < 1) continue;
            SpectrumHeader* h = object_data_header(o, i);
            if (cube) {
                // The table layout follows the header's dim_code, so a cube has to pass its own
                // cube header. Without a cube record the data set's header is used.
                DataSet3D* c = object_cube(o, i);
                if (c != nullptr) h = &c->cube_header;
            }
            write_peak_list_text(f, h, peak_list(o, i), n);
        }
        return true;
    });
    if (rc != 1) return;
    file_history_add(name, "Peak list in text format");
    show_text_window(name, 0, -1);
}

// --- biggest peaks of a series ----------------------------------------------------------

int biggest_peak_in_range(PeakRecord* peaks, int count, int first, int last, const int32_t* data, int points) {
    int best = -1;
    double biggest = 0.0;
    for (int k = 0; peaks != nullptr && k < count; ++k) {
        PeakRecord& p = peaks[k];
        // The position is compared unrounded and both borders belong to the region. The caller
        // must pass first <= last, otherwise no peak can match.
        if (p.w2 < static_cast<float>(first) || p.w2 > static_cast<float>(last)) continue;
        if (p.intensity == 0.0) {
            // Rounds to the nearest point, then checks the range: w2 = 1023.6 becomes 1024, which
            // lies outside 1024 points, so that peak keeps intensity 0 and cannot win.
            const int at = static_cast<int>(p.w2 + 0.5f);
            if (data != nullptr && at >= 0 && at < points) p.intensity = data[at];
        }
        // Starting from 0 with a strict comparison leaves out negative peaks and keeps the earlier
        // of two equal ones.
        if (p.intensity > biggest) {
            biggest = p.intensity;
            best = k;
        }
    }
    return best;
}

namespace {

// Rows of the biggest-peak table; the number of data sets without a hit.
int write_biggest_rows(std::FILE* f, ViewerObject* o, double left, double right) {
    int missing = 0;
    for (int i = 0; i < o->data_set_count; ++i) {
        const int n = peak_count(o, i);
        if (n < 1) continue;
        SpectrumHeader* h = object_data_header(o, i);
        int32_t a = 0, b = 0;
        // The borders are converted for each data set, because the same ppm value can fall on
        // different points in spectra with other axis parameters.
        unit_value_to_point_int(h, 2, static_cast<float>(left), &a);
        unit_value_to_point_int(h, 2, static_cast<float>(right), &b);
        PeakRecord* peaks = peak_list(o, i);
        const int k = biggest_peak_in_range(peaks, n, a, b, object_data_points(o, i), object_data_point_count(o, i));
        // Counted for the message shown after the table; the data set gets no row, so the table
        // can have fewer rows than there are spectra.
        if (k < 0) {
            ++missing;
            continue;
        }
        const double shift = axis_value(h, 2, peaks[k].w2);
        // The search compares stored intensities within one data set. The factor is applied here
        // from that data set's own header, so that rows of differently scaled spectra can be
        // compared.
        const double intensity = peaks[k].intensity * fb_intensity_scale(h);
        const char* second = data_set_info_2(o, i);
        if (second != nullptr && second[0] != '\0')
            std::fprintf(f, "%-8.3f\t%-12.1f\t%-20s\t%s\n", shift, intensity, data_set_label(o, i), second);
        else
            std::fprintf(f, "%-8.3f\t%-12.1f\t%-20s\n", shift, intensity, data_set_label(o, i));
    }
    return missing;
}

}  // namespace

void find_biggest_peaks_cb(plat::Window, void* window, void*) {
    ViewerState* state = shell_viewer_state(shell_of(window));
    if (state == nullptr) return;
    ViewerObject* o =
        check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, "load at least 2 1D spectra in overlay first");
    if (o == nullptr) return;
    if (o->data_set_count < 2) {
        msg_info(kBiggestNeedsTwo);
        return;
    }
    int unpicked = 0;
    // All data sets are checked before anything is asked or written. After this, a spectrum
    // missing from the table has peaks, but none with a positive intensity in the region.
    for (int i = 0; i < o->data_set_count; ++i)
        if (peak_count(o, i) < 1) ++unpicked;
    char text[256];
    if (unpicked > 0) {
        std::snprintf(text, sizeof text, "%d out of %d spectra are not peak picked\nPlease used tools in Analysis first",
                      unpicked, o->data_set_count);
        msg_info(text);
        return;
    }
    double left = 10.5, right = 10.0;
    // Both borders are reset together, so a failed load cannot leave one stored border next to one
    // default.
    if (settings_load(kBiggestRegionKey, "%F %F", &left, &right) != 0) left = 10.5, right = 10.0;
    if (ask_region_borders(&left, &right, "Define region used to search biggest peak") != 1) return;
    settings_save(kBiggestRegionKey, "%F %F", left, right);
    char name[kFileNameSize] = "peaklist.txt";
    int missing = 0;
    const int rc = io_ask_replace_file("store biggest peaks to ", name, 1, kStorePeakListKey, [&](std::FILE* f) {
        write_report_title(f);
        std::fprintf(f, "! Intensities are corrected for NC_Proc\n! search area %.3f - %.3f ppm\n", left, right);
        std::fprintf(f, "! \n%-8s\t%-12s\t%-20s\t%s\n! \n", "ppm", "intensity", "name", "title");
        missing = write_biggest_rows(f, o, left, right);
        std::fputs("\n", f);
        return true;
    });
    if (rc != 1) return;
    file_history_add(name, "List of biggest peaks in text format");
    show_text_window(name, 0, -1);
    // Reported after the file is stored and shown, since spectra without a hit do not make the
    // command fail.
    if (missing > 0) {
        std::snprintf(text, sizeof text, "%d out of %d spectra did not contains picked peaks\nin the specified region",
                      missing, o->data_set_count);
        msg_info(text);
    }
}
