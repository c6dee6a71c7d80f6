/*
 * Writes plain-text descriptions of viewer objects and shows them in a text window or prints them.
 * show_object_properties creates a temporary session file, and write_object_summary fills it with
 * one block per chosen data set. Within a block the common lines come from the helpers here, and
 * the part that depends on the object's kind comes from its summary_handler, which is called with
 * the same arguments the information writers take. The popup commands at the end pick the object
 * and data set from the window's popup state. Values that are missing mostly drop their line
 * instead of stopping the summary.
 */
#include "viewer/Viewer_info.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/io_title.h"
#include "data/korv_par_lib.h"
#include "data/shared_records.h"
#include "display/graph_lib.h"
#include "display/multi_window.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/vuvod_pending.h"

namespace {

// As wide as the labels with their colon and blank, so that continuation lines start under the
// first value.
constexpr const char kContinuation[] = "                      ";  // 22 blanks
constexpr int kTitleLines = 4;
constexpr int kTitleWidth = 128;
// The buffer size for one fgets call. A longer line of the info file arrives in pieces of at most
// 1023 characters.
constexpr std::size_t kInfoLineSize = 1024;

// The information writers take the stream as void*, and this is where it gets its type back. A
// null pointer stays null, so the callers can test the result.
std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }

const char* text_or_empty(const char* s) { return s ? s : ""; }

// The spectra-base root and compound of a spectrum held in a spectra base;
// false for any other data set.
bool spectra_base_compound(const SpectrumHeader* h, std::string* base, std::string* compound) {
    // Only a header with this flag has a path that can be split into spectra-base parts. The
    // output strings are left untouched when the result is false.
    if (h == nullptr || (h->file_flags & kFbFileCompressedOnly) == 0) return false;
    char root[kVuvodPathSize] = {}, name[kVuvodPathSize] = {}, spectrum[kVuvodPathSize] = {},
         file[kVuvodPathSize] = {};
    vuvod_split_ref_path(h->path, root, name, spectrum, file);
    // Both parts are needed, since callers use the root to find the database and the name to find
    // the compound in it.
    if (root[0] == '\0' || name[0] == '\0') return false;
    *base = root;
    *compound = name;
    return true;
}

// Header and region of data set i, or false.
bool header_and_region(ViewerObject* o, int i, const SpectrumHeader** h, const Region** r) {
    *h = object_data_header(o, i);
    *r = object_data_region(o, i);
    // Only the header decides the result. The region may still be null, and the axis writers then
    // leave out the lines about the displayed range.
    return *h != nullptr;
}

// Looks up header and region for write_axis_info. A data set without a header produces no output.
void write_axis_info_of(void* file, ViewerObject* o, int i, const char* first_unit, const char* second_unit) {
    const SpectrumHeader* h = nullptr;
    const Region* r = nullptr;
    if (header_and_region(o, i, &h, &r)) write_axis_info(stream_of(file), h, r, first_unit, second_unit);
}

void write_axis_1d(std::FILE* f, const SpectrumHeader* h, const Region* r, const char* unit) {
    std::fprintf(f, "data points         : %d\n", h->SI[0]);
    std::fprintf(f, "sweep width         : %6.3f %s\n", h->width[0], unit);
    std::fprintf(f, "right end           : %6.3f %s\n", h->low_edge[0], unit);
    if (r == nullptr) return;
    float c1[2] = {}, c2[2] = {};
    // Converts the corners of the shown region into axis values: c1 holds the left end and c2 the
    // right end, each at index 0.
    region_to_value_pair(h, r, c1, c2);
    std::fprintf(f, "left end of display : %6.3f %s (point %d)\n", c1[0], unit, r->first_col);
    std::fprintf(f, "right end of display: %6.3f %s (point %d)\n", c2[0], unit, r->last_col);
}

// Axis 0 is w1, the vertical one with unit u1, and axis 1 is w2, the horizontal one with unit u2.
// The lines about the whole spectrum follow this order.
void write_axis_2d(std::FILE* f, const SpectrumHeader* h, const Region* r, const char* u1, const char* u2) {
    std::fprintf(f, "data points (w1, w2): %d, %d\n", h->SI[0], h->SI[1]);
    std::fprintf(f, "sweep width         : %6.3f %s, %6.3f %s\n", h->width[0], u1, h->width[1], u2);
    std::fprintf(f, "top, right end      : %6.3f %s, %6.3f %s\n", h->low_edge[0], u1, h->low_edge[1], u2);
    if (r == nullptr) return;
    float c1[2] = {}, c2[2] = {};
    region_to_value_pair(h, r, c1, c2);
    // The corner values are ordered the other way round from the header: index 0 runs along the
    // columns and index 1 along the rows. That is why index 0 is printed with u2 here and index 1
    // with u1 below.
    std::fprintf(f, "left - right display: %6.3f, %6.3f %s (%d - %d)\n", c1[0], c2[0], u2, r->first_col,
                 r->last_col);
    std::fprintf(f, "bottom - top display: %6.3f, %6.3f %s (%d - %d)\n", c1[1], c2[1], u1, r->first_row,
                 r->last_row);
}

// All three axes share one unit. No region is taken, because the caller for cubes prints the
// displayed range itself.
void write_axis_3d(std::FILE* f, const SpectrumHeader* h, const char* unit) {
    std::fprintf(f, "data points         : %d, %d, %d\n", h->SI[0], h->SI[1], h->SI[2]);
    std::fprintf(f, "sweep width         : %7.3f, %7.3f, %7.3f %s\n", h->width[0], h->width[1], h->width[2], unit);
    std::fprintf(f, "end along w1, w2, w3: %7.3f, %7.3f, %7.3f %s\n", h->low_edge[0], h->low_edge[1],
                 h->low_edge[2], unit);
    std::fprintf(f, "nucleus frequenies  : %7.3f, %7.3f, %7.3f MHz\n", h->SF[0], h->SF[1], h->SF[2]);
}

// --- summary steps -------------------------------------------------------------------

void write_type_line(std::FILE* f, ViewerObject* o, int i) {
    // With several data sets each block starts after blank lines and carries its index. A single
    // data set gets neither.
    if (o->data_set_count > 1) std::fprintf(f, "\n\nType of object %-2d   : ", i);
    else std::fputs("Type of this object : ", f);
    char kind[kKindNameSize] = {};
    object_kind_name(o, kind, sizeof kind);
    std::fprintf(f, "%s\n", kind);
}

void write_origin_line(std::FILE* f, int origin) {
    switch (origin) {
        case kOriginExternal: std::fputs("This object was loaded from disk\n", f); break;
        case kOriginSoapServer: std::fputs("This object was sent from a SOAP server\n", f); break;
        case kOriginSoapClient: std::fputs("This object was sent from a SOAP client\n", f); break;
        case kOriginDerived: std::fputs("This object is derived from another object\n", f); break;
        // An origin without a text of its own adds no line to the summary.
        default: break;
    }
}

void write_title_lines(std::FILE* f, const char* name) {
    char storage[kTitleLines][kTitleWidth] = {};
    // The title reader wants an array of line pointers. They point into the local storage, so they
    // are valid only inside this function.
    char* lines[kTitleLines] = {storage[0], storage[1], storage[2], storage[3]};
    const int n = read_title_lines(name, lines, kTitleLines, kTitleWidth);
    // Only the first line gets the label, and the rest are indented to match. A count of 0 or less
    // writes nothing.
    for (int k = 0; k < n; ++k) std::fprintf(f, "%s%s\n", k == 0 ? "Title               : " : kContinuation, lines[k]);
}

void write_peak_lines(std::FILE* f, ViewerObject* o, int i) {
    const ObjectKind kind = o->kind & ~kKindFlag;
    const int n = peak_count(o, i);
    // Molecules and statistics plots skip the line about analysis but still get the count below if
    // they have peaks. A spectrum with 5 peaks, 2 of them named, gets both lines, the second
    // ending in "5 (2 annotated)".
    if ((kind & (kKindMolecule | kKindStatPlot)) == 0) {
        if (n > 0) std::fprintf(f, "analysis            : peak list with %d peaks exist\n", n);
        else std::fputs("analysis            : no peak list\n", f);
    }
    if (n <= 0) return;
    // If the list is null despite a positive count, the loop does not run and the annotated count
    // stays 0.
    const PeakRecord* peaks = peak_list(o, i);
    int named = 0;
    for (int k = 0; peaks != nullptr && k < n; ++k)
        if (peaks[k].name[0] != '\0') ++named;
    std::fprintf(f, "number of peaks     : %d (%d annotated)\n", n, named);
}

void write_user_keys(std::FILE* f, ViewerObject* o, const SpectrumHeader* h) {
    const ObjectKind kind = o->kind & ~kKindFlag;
    // User keys are looked up for plain 1D and 2D spectra only.
    if (h == nullptr || (kind != kKind1D && kind != kKind2D)) return;
    std::vector<std::string> keys, values;
    const int n = get_spectrum_user_keys(h, nullptr, &keys, &values);
    // The loop is bounded by the returned count and by both vectors, so a key without a value is
    // never printed.
    for (int k = 0; k < n && k < static_cast<int>(keys.size()) && k < static_cast<int>(values.size()); ++k)
        std::fprintf(f, "%-19s : %s\n", keys[k].c_str(), values[k].c_str());
}

// Every line of one data set's summary.
void write_data_set_summary(std::FILE* f, ViewerObject* o, int i, int short_form) {
    // The short form, used for printing, leaves out the type line and the info line but keeps
    // everything else.
    if (!short_form) write_type_line(f, o, i);
    const char* description = data_set_description(o, i);
    if (description && *description) std::fprintf(f, "%s\n", description);
    const int origin = data_set_origin(o, i);
    write_origin_line(f, origin);
    const char* name = data_set_name(o, i);
    if (name && *name) std::fprintf(f, "Name of this object : %s\n", name);
    const char* info = data_set_info(o, i);
    if (!short_form && info && *info) std::fprintf(f, "Info                : %s\n", info);
    const SpectrumHeader* h = object_data_header(o, i);
    // The title is read through the path in the header. A derived data set is left out even if its
    // header has a path.
    if (h != nullptr && origin != kOriginDerived) write_title_lines(f, h->path);
    // The lines specific to the object's kind go between the title and the peaks. An object
    // without a handler just has none.
    if (o->summary_handler) o->summary_handler(f, o, i);
    write_peak_lines(f, o, i);
    write_user_keys(f, o, h);
    // Stored results are listed only for spectra of the database storage,
    // which this build never holds.
    write_compound_info_file(f, h, nullptr);
}

// First nucleus label by the header's dimension code.
void write_nuclei(std::FILE* f, const SpectrumHeader* h) {
    std::string n1, n2, n3;
    par_read_acqu_info(h->path, 0, &n1, &n2, &n3, nullptr);
    // Without a first nucleus there is nothing to print, so the line is dropped even if the others
    // were found.
    if (n1.empty()) return;
    // Two nuclei are printed for dimension code 2, three for codes 4 and 8, and one for any other
    // code.
    if (h->dim_code == 2) std::fprintf(f, "nucleus             : %s, %s\n", n1.c_str(), n2.c_str());
    else if (h->dim_code == 4 || h->dim_code == 8)
        std::fprintf(f, "nucleus             : %s, %s, %s\n", n1.c_str(), n2.c_str(), n3.c_str());
    else std::fprintf(f, "nucleus             : %s\n", n1.c_str());
}

// The units of the axes of a statistics data set by its sub-type.
void mixed_axis_units(int32_t subtype, const char** first, const char** second) {
    struct Units {
        int32_t subtype;
        const char* first;
        const char* second;
    };
    // Sub-type 4, for example, gives ppm for the first axis and m/z for the second. A sub-type
    // that is not in the table gets empty units.
    static constexpr Units kUnits[] = {{2, "ppm", "ppm"}, {4, "ppm", "m/z"}, {8, "ppm", ""},
                                       {32, "m/z", "m/z"}, {64, "m/z", "ppm"}, {128, "m/z", ""}};
    *first = "";
    *second = "";
    for (const Units& u : kUnits) {
        if (u.subtype != subtype) continue;
        *first = u.first;
        *second = u.second;
    }
}

}  // namespace

// --- information writers ------------------------------------------------------------

void nmr_info(void* file, ViewerObject* o, int i) {
    std::FILE* f = stream_of(file);
    if (f == nullptr || o == nullptr) return;
    const SpectrumHeader* h = object_data_header(o, i);
    // The header may be null here. The functions it is handed to test for that themselves and then
    // write nothing.
    write_compound_names(f, h);
    write_attached_molecule(f, o, i);
    write_axis_info_of(file, o, i, "ppm", "ppm");
    write_acquisition_info(f, h);
}

void nmr_3d_info(void* file, ViewerObject* o, int i) {
    std::FILE* f = stream_of(file);
    DataSet3D* d = object_cube(o, i);
    // A null cube also ends the function when the data set is not a 3D one.
    if (f == nullptr || d == nullptr) return;
    write_attached_molecule(f, o, i);
    // Indexed by current_plane, so the order must match the plane numbers 0 to 2.
    static constexpr const char* kPlaneTypes[] = {"w1w2", "w1w3", "w2w3"};
    const int p = d->current_plane;
    if (p >= 0 && p <= 2) {
        std::fprintf(f, "current display     : 2D plane of type %s (plane %d)\n", kPlaneTypes[p], d->plane_index[p]);
        // Each plane direction has its own 2D header and region, so the display is described like
        // an ordinary 2D spectrum.
        write_axis_info(f, &d->plane_headers[p], &d->plane_regions[p], "ppm", "ppm");
    } else if (p == kPlaneCube) {
        write_axis_info(f, &d->cube_header, nullptr, "ppm", "ppm");
        std::fputs("current display     : 3D cube\n", f);
        MultiRegion r{};
        // The cube region is stored as another type and is copied byte by byte into a MultiRegion.
        // The copy is valid only while both have the same size, which this checks at compile time.
        static_assert(sizeof r == sizeof d->cube_region);
        std::memcpy(&r, d->cube_region, sizeof r);
        float lower[4] = {}, upper[4] = {};
        // The range lines are written only when the conversion reports success with 0. Axis k is
        // printed as w(k + 1).
        if (region_corner_values(&d->cube_header, &r, lower, upper) == 0) {
            for (int k = 0; k < 3; ++k)
                std::fprintf(f, "current region / w%d : %7.3f, %7.3f ppm (%d - %d)\n", k + 1, lower[k], upper[k],
                             r.first[k], r.last[k]);
        }
    } else if (p == kPlaneNone) {
        write_axis_info(f, &d->cube_header, nullptr, "ppm", "ppm");
    }
    // The acquisition data come from the cube header whichever plane or view is shown.
    write_acquisition_info(f, &d->cube_header);
}

void uv_info(void* file, ViewerObject* o, int i) {
    if (file == nullptr || o == nullptr) return;
    // The first unit belongs to the vertical axis and the second to the horizontal one, so a 2D UV
    // display has wavelength upwards and time across.
    write_axis_info_of(file, o, i, "nm", "min");
}

void lcms_info(void* file, ViewerObject* o, int i) {
    std::FILE* f = stream_of(file);
    if (f == nullptr || o == nullptr) return;
    const char* name = data_set_name(o, i);
    if (name && *name) {
        char run[kFbPathSize] = {};
        // strip_companion_suffix edits its argument in place, so it works on a copy and the data
        // set keeps its name.
        str_copy_n(run, name, sizeof run);
        strip_companion_suffix(run, "2rr");
        std::string title, experiment, internal_id, external_id, mode, polarity, separation;
        // The run's information is optional. If it cannot be read, the molecule and axis lines
        // below are still written.
        if (ms_read_file_info(run, &title, &experiment, &internal_id, &external_id, &mode, &polarity, &separation) ==
            0) {
            // Every format takes exactly one string, as the single fprintf in the loop requires.
            // Empty values are skipped, so the output has no labels without text.
            const std::pair<const char*, const std::string*> lines[] = {
                {"title               : %s\n", &title},      {"internal sample ID  : %s\n", &internal_id},
                {"external sample ID  : %s\n", &external_id}, {"polarity            : %s\n", &polarity},
                {"ion source          : %s\n", &mode},       {"experiment          : %s\n", &experiment},
                {"separation          : %s\n", &separation}};
            for (const auto& [format, value] : lines)
                if (!value->empty()) std::fprintf(f, format, value->c_str());
        }
    }
    write_attached_molecule(f, o, i);
    write_axis_info_of(file, o, i, "min", "m/z");
}

void lcms_2d_info(void* file, ViewerObject* o, int i) {
    if (file == nullptr || o == nullptr) return;
    // Unlike lcms_info, this does not look up the run's file information.
    write_attached_molecule(stream_of(file), o, i);
    write_axis_info_of(file, o, i, "min", "m/z");
}

void ms_spectrum_info(void* file, ViewerObject* o, int i) {
    std::FILE* f = stream_of(file);
    // The index is checked here because data_sets is accessed directly below.
    if (f == nullptr || o == nullptr || i < 0 || i >= o->data_set_count) return;
    auto* d = dynamic_cast<DataSetMS*>(o->data_sets[i].record.get());
    if (d == nullptr) return;
    const MsScanTable& s = d->scans;
    const int c = s.current_scan;
    // Reads the entry of the current scan from one of the per-scan tables. The tables may differ
    // in length and the current scan may be negative, so each access is checked and gives the
    // fallback when there is no entry.
    const auto at = [c](const auto& v, auto fallback) {
        return c >= 0 && c < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(c)] : fallback;
    };
    // A scan of level 2 or higher is described by its precursors, and any other by its position.
    // Scans count from 0 inside and from 1 in the text, so scan 0 of 240 reads "1 of 240".
    if (at(s.scan_level, 0) >= 2) {
        std::fputs("MS/MS spectrum\n", f);
        std::fprintf(f, "precursors          : %s\n", at(s.scan_text, std::string()).c_str());
    } else {
        std::fprintf(f, "current spectrum    : %d of %d\n", c + 1, s.scan_count);
    }
    const SpectrumHeader* h = object_data_header(o, i);
    const Region* r = object_data_region(o, i);
    std::fprintf(f, "current time        : %3.2f\n", at(s.scan_time, 0.0));
    std::fprintf(f, "ionization          : %s\n", s.ionisation);
    std::fprintf(f, "polarity            : %c\n", at(s.scan_polarity, ' '));
    std::fprintf(f, "data points         : %d\n", h ? h->SI[0] : 0);
    std::fprintf(f, "mass range          : %6.3f\n", h ? h->width[0] : 0.0f);
    std::fprintf(f, "currently shown     : %d - %d\n", r ? r->first_col : 0, r ? r->last_col : 0);
    // A scan without an entry counts as having no MS/MS spectra, and the line is left out.
    const int msms = at(s.msms_count, 0);
    if (msms > 0) std::fprintf(f, "%d MS/MS spectra exist for current spectrum\n", msms);
}

void mixed_axis_info(void* file, ViewerObject* o, int i) {
    // The header is needed before the axis lines are written, because its sub-type selects the
    // units.
    const SpectrumHeader* h = o ? object_data_header(o, i) : nullptr;
    if (file == nullptr || h == nullptr) return;
    const char* first = "";
    const char* second = "";
    mixed_axis_units(h->subtype, &first, &second);
    write_axis_info_of(file, o, i, first, second);
}

void spectra_axis_info(void* file, ViewerObject* o, int i) {
    if (file == nullptr || o == nullptr) return;
    // Both axes count spectra, so the same word serves as the unit for each.
    write_axis_info_of(file, o, i, "spectra", "spectra");
}

void time_axis_info(void* file, ViewerObject* o, int i) {
    if (file == nullptr || o == nullptr) return;
    write_axis_info_of(file, o, i, "min", "min");
}

void stat_plot_info(void* file, ViewerObject* o, int i) {
    std::FILE* f = stream_of(file);
    if (f == nullptr || o == nullptr) return;
    const int flags = o->sub_kind;
    // The flags are bits and may be combined, so this line comes in addition to one of the counts
    // below.
    if (flags & 2) {
        const PointDisplay* p = stat_plot_record(o, i);
        std::fprintf(f, "Calculated PCs      : %s, %s\n", p ? p->x_title : "", p ? p->y_title : "");
    }
    const int n = stat_plot_point_count(o, i);
    // What the points stand for depends on the flags: spectra if any of 2, 16 or 32 is set,
    // otherwise loadings if 8 is set, otherwise plain points. Flags of 8 give the loadings line,
    // while 10 gives the PC titles and a count of spectra.
    if ((flags & (2 | 16 | 32)) == 0) {
        if (flags & 8) std::fprintf(f, "Number of loadings  : %d\n", n);
        else std::fprintf(f, "Number of points    : %d\n", n);
    } else {
        std::fprintf(f, "Number of spectra   : %d\n", n);
    }
}

// --- summary -----------------------------------------------------------------------

void write_axis_info(std::FILE* f, const SpectrumHeader* h, const Region* r, const char* first_unit,
                     const char* second_unit) {
    // A null region is allowed. Only the stream and the header are required.
    if (f == nullptr || h == nullptr) return;
    const char* u1 = text_or_empty(first_unit);
    const char* u2 = text_or_empty(second_unit);
    switch (h->dim_code) {
        // A 1D spectrum has just the horizontal axis, which is the second one in 2D, so it takes
        // the second unit. With "min" and "m/z" a 1D data set is therefore labelled in m/z.
        case 1: write_axis_1d(f, h, r, u2); break;
        case 2: write_axis_2d(f, h, r, u1, u2); break;
        case 4: write_axis_3d(f, h, u1); break;
        // Other dimension codes, such as the 8 that write_nuclei knows, get no axis lines.
        default: break;
    }
}

void write_attached_molecule(std::FILE* f, ViewerObject* o, int i) {
    if (f == nullptr) return;
    const char* name = attached_molecule_name(o, i);
    if (name && *name) std::fprintf(f, "attached molecule   : %s\n", name);
}

void write_acquisition_info(std::FILE* f, const SpectrumHeader* h) {
    // Everything below is looked up through the header's path, so an empty path ends it here.
    if (f == nullptr || h == nullptr || h->path[0] == '\0') return;
    write_nuclei(f, h);
    std::string solvent;
    if (par_read_solvent(h->path, 0, &solvent) == 0 && !solvent.empty()) {
        std::fprintf(f, "solvent             : %s ", solvent.c_str());
        std::string description;
        // The description in brackets is optional. The line is closed afterwards in either case.
        if (solvent_info_text(h, solvent.c_str(), &description) == 0) std::fprintf(f, "(%s)", description.c_str());
        std::fputc('\n', f);
    }
    std::string program;
    if (par_read_pulprog(h->path, 0, &program) == 0 && !program.empty())
        std::fprintf(f, "pulse program       : %s\n", program.c_str());
}

void write_compound_names(std::FILE* f, const SpectrumHeader* h) {
    std::string base, compound;
    // Does nothing for a data set outside a spectra base, so it can be called for any spectrum.
    if (f == nullptr || !spectra_base_compound(h, &base, &compound)) return;
    std::fprintf(f, "compound names      : %s", compound.c_str());
    auto names = std::make_unique<CompoundNames>();
    // The compound's own name is already on the line, and names found in the database are appended
    // after commas. If the query finds nothing or fails, the line simply ends after the first
    // name.
    if (sql_read_compound_names(base.c_str(), compound.c_str(), 0, names.get()) > 0)
        for (int i = 0; i < names->count; ++i) std::fprintf(f, ", %s", names->names[i]);
    std::fputc('\n', f);
}

void write_compound_info_file(std::FILE* f, const SpectrumHeader* h, const char* path) {
    if (f == nullptr) return;
    std::string info;
    // A given path is used as it is. Otherwise the file is found from the header: root
    // "/data/base" and compound "X1" give "/data/base/ref/X1/info".
    if (path != nullptr) {
        info = path;
    } else {
        std::string base, compound;
        if (!spectra_base_compound(h, &base, &compound)) return;
        info = base + "/ref/" + compound + "/info";
    }
    std::FILE* in = std::fopen(info.c_str(), "r");
    // An info file is optional, so one that cannot be opened adds nothing to the summary.
    if (in == nullptr) return;
    char line[kInfoLineSize];
    bool first = true;
    bool line_start = true;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::size_t n = std::strlen(line);
        // Must be noted before the newline is cut off, since it tells whether this piece completes
        // the line.
        const bool ends = n > 0 && line[n - 1] == '\n';
        if (ends) line[--n] = '\0';
        // Runs after the newline has been removed, so a line ending in "\r\n" loses both
        // characters.
        if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
        // A line longer than the buffer arrives in pieces: only its first
        // piece gets the label or the indent.
        if (line_start) std::fputs(first ? "info file           : " : kContinuation, f);
        std::fputs(line, f);
        // The newline is written only after the last piece of a line. A line of 1500 characters
        // arrives as 1023 and 477, and comes out as one line with one label or indent.
        if (ends) std::fputc('\n', f);
        first = false;
        line_start = ends;
    }
    // The last line of a file may lack its newline. It is added here so that the next text starts
    // on a new line.
    if (!line_start) std::fputc('\n', f);
    std::fclose(in);
}

void write_object_summary(std::FILE* f, ViewerObject* o, int index, int short_form) {
    if (f == nullptr || o == nullptr) return;
    const int n = o->data_set_count;
    // The count is that of the whole object, and it is written even when only one data set is
    // asked for.
    if (n > 1) std::fprintf(f, "%d spectra are overlaid\n", n);
    for (int i = 0; i < n && i < kMaxDataSets; ++i)
        if (index == kAllObjects || index == i) write_data_set_summary(f, o, i, short_form);
}

void show_object_properties(ViewerObject* o, int index, const GrRect* print_frame) {
    if (o == nullptr) return;
    // The session supplies the file name, and without one nothing is shown.
    char name[kFileNameSize] = {};
    if (session_process_file_path(name, sizeof name, "properties") != 0) return;
    ::unlink(name);
    // The file of that name was unlinked just before, so the text is written to a new file and
    // nothing of an earlier summary remains.
    const int rc = io_ask_replace_file("", name, 0, nullptr, [&](std::FILE* f) {
        // A print frame selects the short form and a null frame the full one.
        write_object_summary(f, o, index, print_frame != nullptr ? 1 : 0);
        return true;
    });
    // Only a result of 1 leads to the text being printed or shown.
    if (rc != 1) return;
    // The browser is modal and has read the file when it returns.
    if (print_frame != nullptr) print_text_file(name, print_frame->x, print_frame->y, print_frame->w, print_frame->h);
    else show_text_window(name, 0, -1);
    ::unlink(name);
}

// --- popup commands ------------------------------------------------------------------

namespace {
// The popup object of the window after clearing the popup-active flag.
ViewerObject* popup_object(void* window, int* data_set) {
    // Gives the object the popup was opened on, or null if the window has no viewer state. In that
    // case *data_set is not written, so callers must give it a starting value.
    ViewerState* s = shell_viewer_state(static_cast<ShellRecord*>(window));
    if (s == nullptr) return nullptr;
    s->popup.active = 0;
    if (data_set) *data_set = s->popup.data_set;
    // If no object pointer was stored, the object is looked up by the index kept with the popup.
    return s->popup.object ? s->popup.object : object_at_index(s, s->popup.object_index, 1);
}
}  // namespace

void object_properties_cmd(plat::Window, void* window, void*) {
    if (ViewerObject* o = popup_object(window, nullptr)) show_object_properties(o, kAllObjects, nullptr);
}

void data_set_properties_cmd(plat::Window, void* window, void*) {
    // Starts at -1 so that the range check below fails if popup_object never sets it. The check
    // also catches an index that the object no longer has.
    int i = -1;
    ViewerObject* o = popup_object(window, &i);
    if (o != nullptr && i >= 0 && i < o->data_set_count) show_object_properties(o, i, nullptr);
}
