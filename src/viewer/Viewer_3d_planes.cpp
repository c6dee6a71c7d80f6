// Planes of 3D objects: titles, reading and stepping, the plane commands,
// the 3D popup and the commands that make 2D objects of planes,
// projections and plane sums.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "data/io_3d_1.h"
#include "data/io_3d_2.h"
#include "data/plot_params.h"
#include "display/multi_window.h"
#include "forms/edit_lib_2.h"
#include "patterns/lib_3d_3.h"
#include "patterns/lib_3d_object.h"
#include "patterns/plot_3d.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_3d_internal.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

using cube_detail::CubeState;
using cube_detail::cube_state;

namespace {

// The index is the orientation number used throughout: 0 is w1w2, 1 is w1w3, 2 is w2w3. Titles are
// built from this order and plane_from_info_text turns a name back into its index, so the order
// must match the readers chosen in read_cube_plane.
constexpr const char* kPlaneNames[3] = {"w1w2", "w1w3", "w2w3"};
constexpr char kOutsideSpectrum[] = "Requested plane is outside spectrum";
constexpr char kNo3DObject[] = "First open (or select) a 3D spectrum";

// Null for a bad index and also for a record that is not a cube, so a loop over mixed data sets
// can skip on null. An object without data sets gives callers the index -1 from data_set_count -
// 1, which is caught here too.
DataSet3D* cube_at(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    return dynamic_cast<DataSet3D*>(o->data_sets[i].record.get());
}

ViewerState* state_for(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr && get_viewer_root()->state) s = get_viewer_root()->state.get();
    return s;
}

// An object that is not in the state's list has no index and is not drawn.
void redraw(ShellRecord* shell, ViewerState* s, ViewerObject* o) {
    const int k = (s && o) ? object_index(s, o) : -1;
    if (k >= 0) draw_object(shell, k);
}

// The current object when it is 3D, else null after the message.
ViewerObject* current_3d(ViewerState* s) {
    ViewerObject* o = s ? s->current : nullptr;
    if (o == nullptr || (o->kind & kKind3D) == 0) {
        msg_info(kNo3DObject);
        return nullptr;
    }
    return o;
}

// The cube view or a cube never cut goes to a plane orientation.
void normalise_plane(ViewerObject* o, int i) {
    DataSet3D* d = cube_at(o, i);
    if (d == nullptr) return;
    // Only the orientation is settled here; no plane is read. A cube view with remembered
    // orientation 1 goes to w1w3, and one with nothing usable remembered goes to w2w3, which is
    // then remembered.
    if (d->current_plane == kPlaneCube) {
        const int r = remembered_orientation(o, i);
        if (r >= 0 && r <= 2) {
            d->current_plane = r;
        } else {
            d->current_plane = 2;
            set_remembered_orientation(o, i, 2);
        }
    } else if (d->current_plane == kPlaneNone) {
        d->current_plane = 2;
        set_remembered_orientation(o, i, 2);
    }
}

// Adds the 2D object to the layout and shows everything.
void show_new_object(ShellRecord* shell, ViewerState* s) {
    // Callers copy contour levels and peaks into the new object before this call, so that the
    // redraw at the end already shows them.
    place_new_object(shell, 1);
    invalidate_layout(s);
    redraw_viewer(nullptr, shell, nullptr);
}

// The levels of the first data set of the source go to each data set of the target that has levels
// of its own. Values are copied, so later changes to one object do not reach the other.
void copy_levels(ViewerObject* from, ViewerObject* to) {
    ContourLevels* a = object_contour_levels(from, 0);
    if (a == nullptr || to == nullptr) return;
    for (int i = 0; i < to->data_set_count; ++i)
        if (ContourLevels* b = object_contour_levels(to, i)) *b = *a;
}

// The new 2D object under input mode 0 (a new object) for this call only.
// The current 3D object with its last data set and that data set's cube
// state; object null when there is none (or the data set is not a cube).
struct CurrentCube {
    ViewerObject* object = nullptr;
    int last = -1;
    DataSet3D* data = nullptr;
    CubeState* state = nullptr;
};

// All or nothing: when object is set, data and state are set as well, so callers need to test
// object only.
CurrentCube current_cube(ViewerState* s) {
    ViewerObject* cube = check_current_object(s, s ? s->current : nullptr, kKind3D, kPlaneRuleAny, nullptr);
    if (cube == nullptr) return {};
    const int last = cube->data_set_count - 1;
    DataSet3D* d = cube_at(cube, last);
    CubeState* c = cube_state(cube, last);
    if (d == nullptr || c == nullptr) return {};
    return CurrentCube{cube, last, d, c};
}

// plane_to_2d_object hands the state's input mode on to the object creation, and mode 0 there
// means a separate object. The user's mode is put back before returning, also when no object was
// made.
ViewerObject* new_plane_object(ShellRecord* shell, ViewerState* s, const SpectrumHeader* header,
                               const Region* region, std::span<const int32_t> plane, const char* title) {
    const int mode = s->input_mode;
    s->input_mode = 0;
    ViewerObject* o = plane_to_2d_object(shell, header, region, plane, title);
    s->input_mode = mode;
    return o;
}

}  // namespace

// --- titles and plane reading ---------------------------------------------------------

int plane_title(ViewerObject* o, int i) {
    DataSet3D* d = cube_at(o, i);
    // Outside orientations 0 to 2 the info text is left as it was.
    if (d == nullptr || d->current_plane < 0 || d->current_plane > 2) return -1;
    char text[96];
    plane_title_text(d, text, sizeof text);
    d->info = text;
    return 0;
}

int read_cube_plane(ViewerObject* o, int i, int orientation, int k) {
    DataSet3D* d = cube_at(o, i);
    CubeState* c = cube_state(o, i);
    if (d == nullptr || c == nullptr || orientation < 0 || orientation > 2) return -1;
    // Plane numbers are 1-based: with 64 planes, 1 to 64 pass, while 0 and 65 are refused. The
    // test comes before any change, so a refused number leaves the shown plane and its buffer
    // alone.
    if (k < 1 || k > c->planes[orientation]) return -1;
    int r = -1;
    std::span<int32_t> plane(d->planes[orientation]);
    // The plane is read along the axis it does not contain: w1w2 along axis 3, w1w3 along axis 2,
    // w2w3 along axis 1. The readers count planes from 0, hence k - 1.
    switch (orientation) {
    case 0: r = read_3d_plane_axis3(&d->cube_header, k - 1, c->fd, plane, {}, &c->cache); break;
    case 1: r = read_3d_plane_axis2(&d->cube_header, k - 1, c->fd, plane, {}, &c->cache); break;
    default: r = read_3d_plane_axis1(&d->cube_header, k - 1, c->fd, plane, {}, &c->cache); break;
    }
    d->plane_index[orientation] = k;
    d->current_plane = orientation;
    c->orientation = orientation;
    // Must follow the assignment of current_plane, because the refresh picks the header, region
    // and buffer by it. The return value is that of the read, not of the refresh.
    refresh_plane_display(o, i);
    return r;
}

int refresh_plane_display(ViewerObject* o, int i) {
    DataSet3D* d = cube_at(o, i);
    CubeState* c = cube_state(o, i);
    if (d == nullptr || c == nullptr || !cube_plane_shown(d)) return -1;
    const int p = d->current_plane;
    const SpectrumHeader& h = d->plane_headers[p];
    // Negative sizes are raised to 0 before the conversion, since a negative int would become a
    // huge unsigned count.
    const auto cells = static_cast<std::size_t>(std::max(h.SI[0], 0)) * static_cast<std::size_t>(std::max(h.SI[1], 0));
    // The buffer only grows. After a plane of 64 x 128 points it has 8192 cells, and a later plane
    // of 32 x 128 uses the first 4096 of them, so the buffer's size does not tell the size of the
    // shown plane.
    if (c->plane_display.size() < cells) {
        try {
            c->plane_display.assign(cells, 0);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    add_plane_region(h.SI[1], &d->plane_regions[p], d->planes[p], c->plane_display, 0.0);
    int rows = 0, columns = 0;
    region_display_size(&h, &d->plane_regions[p], &rows, &columns);
    return 0;
}

// The span looks into the vector of the cube state. It becomes invalid when refresh_plane_display
// has to enlarge that vector, so fetch it again after reading a plane.
std::span<const int32_t> plane_display_buffer(const ViewerObject* o, int i) {
    const CubeState* c = cube_state(o, i);
    if (c == nullptr) return {};
    return c->plane_display;
}

// The number kept for the shown orientation is used again. If no plane of it was read yet and the
// number is still 0, read_cube_plane refuses it.
int reread_shown_plane(ViewerObject* o, int i) {
    DataSet3D* d = cube_at(o, i);
    if (d == nullptr || !cube_plane_shown(d)) return -1;
    const int p = d->current_plane;
    return read_cube_plane(o, i, p, d->plane_index[p]);
}

// --- plane commands -------------------------------------------------------------------

int read_plane(ShellRecord* shell, int orientation) {
    ViewerState* s = state_for(shell);
    ViewerObject* o = current_3d(s);
    if (o == nullptr || orientation < 0 || orientation > 2) return -1;
    // Refusals come before this point, so that each started command reaches the single end_command
    // after the loop.
    if (!begin_command(shell, kCommandBusy, 0)) return -1;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        DataSet3D* d = cube_at(o, i);
        if (d == nullptr) continue;
        normalise_plane(o, i);
        // The dialog starts from the plane last read in the requested orientation, which need not
        // be the orientation now shown.
        int32_t k = d->plane_index[orientation];
        const int32_t before = k;
        const int r = select_plane_dialog(&d->cube_header, orientation, &k, nullptr);
        // Each data set is checked against its own plane count, and a number outside it skips this
        // data set only; the remaining ones are still asked for.
        if (k < 1 || k > planes_per_orientation(o, i, orientation)) {
            msg_info(kOutsideSpectrum);
            continue;
        }
        // Both conditions are needed. A confirmed but unchanged number must still be read, for
        // example plane 12 of w2w3 accepted as offered while a w1w2 plane is shown.
        if (r == 0 && k == before) continue;  // cancelled
        read_cube_plane(o, i, orientation, k);
    }
    end_command(shell);
    redraw(shell, s, o);
    return 0;
}

// Each data set steps from its own plane number, in its own orientation and within its own count,
// so overlaid cubes of different depth wrap at different times.
int step_plane(ViewerObject* o, int forward) {
    if (o == nullptr) return -1;
    int stepped = 0;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        DataSet3D* d = cube_at(o, i);
        if (d == nullptr) continue;
        normalise_plane(o, i);
        const int p = d->current_plane;
        if (p < 0 || p > 2) continue;
        const int n = planes_per_orientation(o, i, p);
        if (n < 1) continue;
        int k = d->plane_index[p] + (forward ? 1 : -1);
        // Wraps at both ends: with 64 planes, 64 forward gives 65 and becomes 1, and 1 backward
        // gives 0 and becomes 64. A data set whose number is still 0 starts at 1 going forward and
        // at the last plane going backward.
        if (k > n) k = 1;
        if (k < 1) k = n;
        read_cube_plane(o, i, p, k);
        ++stepped;
    }
    return stepped > 0 ? 0 : -1;
}

namespace {

int step_command(ShellRecord* shell, int forward) {
    ViewerState* s = state_for(shell);
    ViewerObject* o = current_3d(s);
    if (o == nullptr) return -1;
    DataSet3D* first = cube_at(o, 0);
    step_plane(o, forward);
    redraw(shell, s, o);
    if (s->display.extend_1 == 0 || first == nullptr) return 0;
    // Taken after the step, because step_plane may just have turned a cube view into a plane
    // orientation, and the other objects are compared with that one.
    const int code = first->current_plane;
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* other = s->objects[k].get();
        // The current object has already moved; without this test it would advance two planes for
        // one command.
        if (other == nullptr || other == o || (other->kind & kKind3D) == 0) continue;
        DataSet3D* d = cube_at(other, 0);
        // Only the first data set decides whether another object follows; step_plane then moves
        // all cubes in it.
        if (d == nullptr || d->current_plane != code) continue;
        step_plane(other, forward);
        draw_object(shell, k);
    }
    return 0;
}

}  // namespace

int next_plane_cmd(ShellRecord* shell) { return step_command(shell, 1); }
int previous_plane_cmd(ShellRecord* shell) { return step_command(shell, 0); }

// Returns 1 when a plane was found and read, 0 when the search ended without one, and -1 without a
// current 3D object.
int plane_with_peak_cmd(ShellRecord* shell) {
    ViewerState* s = state_for(shell);
    ViewerObject* o = current_3d(s);
    if (o == nullptr) return -1;
    if (find_plane_with_named_peak(shell, o) != 1) return 0;
    if (begin_command(shell, kCommandBusy, 0)) end_command(shell);
    redraw(shell, s, o);
    return 1;
}

// Works on the first data set only: its peak list is searched and its plane is read.
int find_plane_with_named_peak(ShellRecord* shell, ViewerObject* o) {
    (void)shell;
    DataSet3D* d = cube_at(o, 0);
    if (d == nullptr) return 0;
    char name[41] = {};
    int orientation = 2;
    // The last search is offered again. If the setting is missing, has no name or holds an
    // orientation outside 0 to 2, both values are replaced together, so a remembered name is never
    // paired with a bad orientation.
    if (settings_load("named_peak_plane", "%s %d", std::span<char>(name), &orientation) != 0 || name[0] == '\0' ||
        orientation < 0 || orientation > 2) {
        str_copy_n(name, "ALA-1", sizeof name);
        orientation = 2;
    }
    if (ask_find_plane_by_peak(std::span<char>(name), &orientation) != 1) return 0;
    settings_save("named_peak_plane", "%s %d", name, orientation);
    if (orientation < 0 || orientation > 2) return 0;
    const PeakRecord* found = nullptr;
    // The first peak with the name wins when several share it. The length limit covers a stored
    // name that fills its field without a terminator.
    for (const PeakRecord& r : d->peaks.peaks)
        if (std::strncmp(r.name, name, sizeof r.name) == 0) {
            found = &r;
            break;
        }
    if (found == nullptr) return 0;
    // The peak's coordinate along the axis perpendicular to the plane gives the plane number: w3
    // for w1w2, w2 for w1w3, w1 for w2w3.
    const float pos = orientation == 0 ? found->w3 : orientation == 1 ? found->w2 : found->w1;
    // Adding 0.5 and cutting off the fraction below rounds to the nearest plane: position 12.4
    // gives 12.9 and plane 12, position 12.5 gives 13.0 and plane 13.
    const double v = static_cast<double>(pos) + 0.5;
    const int n = planes_per_orientation(o, 0, orientation);
    // Checked as a floating point value because converting one that does not fit an int is
    // undefined. The negated comparison also catches NaN. With 64 planes, position 64.4 gives 64.9
    // and passes as plane 64, while 64.5 gives 65.0 and is refused.
    if (!(v >= 1.0) || v >= n + 1.0) {
        msg_info(kOutsideSpectrum);
        return 0;
    }
    const int k = static_cast<int>(v);
    if (read_cube_plane(o, 0, orientation, k) != 0) return 0;
    return 1;
}

// --- 2D objects of planes -------------------------------------------------------------

ViewerObject* plane_to_2d_object(ShellRecord* shell, const SpectrumHeader* header, const Region* region,
                                 std::span<const int32_t> plane, const char* title) {
    ViewerState* s = state_for(shell);
    if (s == nullptr || header == nullptr) return nullptr;
    std::vector<int32_t> matrix;
    const auto cells = static_cast<std::size_t>(std::max(header->SI[0], 0)) *
                       static_cast<std::size_t>(std::max(header->SI[1], 0));
    try {
        matrix.assign(cells, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The full plane is copied, with 1-based inclusive limits, whatever part of it is displayed.
    // The caller's region is only set on the new data set further down, so the points outside it
    // are still present in the 2D object.
    const Region whole{1, header->SI[0], 1, header->SI[1]};
    add_plane_region(header->SI[1], &whole, plane, matrix, 0.0);
    // The 16 extra bytes hold the 10 characters of the suffix and the terminator even when the
    // header's path fills its field.
    char path[sizeof header->path + 16];
    std::snprintf(path, sizeof path, "%s (derived)", header->path);
    ViewerObject* o = new_derived_object(shell, header, kKind2D, 0, s->input_mode, matrix, path);
    if (o == nullptr) return nullptr;
    // Depending on the input mode the returned object may hold other data sets already, so the new
    // one is looked up at the end of the list.
    const int last = o->data_set_count - 1;
    if (auto* d2 = dynamic_cast<DataSet2D*>(o->data_sets[last].record.get())) {
        if (region != nullptr) d2->region = *region;
        // The auxiliary words serve as a character buffer here. They keep the path of the source
        // spectrum without the suffix, cut to the size of the field.
        auto* bytes = reinterpret_cast<char*>(d2->aux.words);
        str_copy_n(bytes, header->path, sizeof d2->aux.words);
        if (title != nullptr) d2->info = title;
    }
    return o;
}

ViewerObject* read_plane_into_object(ShellRecord* shell, ViewerObject* cube, int k) {
    ViewerState* s = state_for(shell);
    // Fixed before the 2D data set is created, so it keeps naming the cube when the new data set
    // is laid over the same object. A null cube gives -1, which cube_at refuses.
    const int last = cube ? cube->data_set_count - 1 : -1;
    DataSet3D* d = cube_at(cube, last);
    if (s == nullptr || d == nullptr) return nullptr;
    normalise_plane(cube, last);
    const int p = d->current_plane;
    // Reading makes k the cube's shown plane and fills the buffer that is copied below, so the
    // cube's own display state moves along with each call.
    if (p < 0 || p > 2 || read_cube_plane(cube, last, p, k) != 0) return nullptr;
    char title[64];
    // plane_from_info_text can take this text apart again: "w1w2 plane 12" gives orientation 0 and
    // plane 12.
    std::snprintf(title, sizeof title, "%s plane %d", kPlaneNames[p], k);
    // The input mode places it: a new object, or over the cube while a
    // screening pages through the planes.
    ViewerObject* o = plane_to_2d_object(shell, &d->plane_headers[p], &d->plane_regions[p], d->planes[p], title);
    if (o != nullptr) copy_peaks_in_plane(cube, o, last, 0, k, p, 0);
    return o;
}

int use_plane_as_2d(ShellRecord* shell) {
    ViewerState* s = state_for(shell);
    ViewerObject* cube = check_current_object(s, s ? s->current : nullptr, kKind3D, kPlaneRulePlanes, nullptr);
    if (cube == nullptr) return -1;
    const int last = cube->data_set_count - 1;
    DataSet3D* d = cube_at(cube, last);
    if (d == nullptr || !cube_plane_shown(d)) return -1;
    const int p = d->current_plane;
    char title[96];
    plane_title_text(d, title, sizeof title);
    // Uses the plane already in the cube's buffer; nothing is read from the data file again.
    ViewerObject* o = new_plane_object(shell, s, &d->plane_headers[p], &d->plane_regions[p], d->planes[p], title);
    if (o == nullptr) return -1;
    copy_levels(cube, o);
    copy_peaks_in_plane(cube, o, last, 0, d->plane_index[p], p, 0);
    show_new_object(shell, s);
    return 0;
}

int use_projection_as_2d(ShellRecord* shell) {
    ViewerState* s = state_for(shell);
    const CurrentCube cur = current_cube(s);
    if (cur.object == nullptr) return -1;
    ViewerObject* cube = cur.object;
    const int last = cur.last;
    DataSet3D* d = cur.data;
    CubeState* c = cur.state;
    int choice = settings_load_int("2d_projection", 0);
    if (ask_projection_from_3d(&choice) != 1 || choice < 0 || choice > 2) return -1;
    settings_save_int("2d_projection", choice);
    // These three tables run in parallel with the dialog's choice. Choice 0 projects along F1,
    // which leaves a w2w3 plane and therefore takes orientation 2; choice 2 projects along F3 and
    // takes orientation 0. The orientation selects the header and region that describe the result.
    static constexpr int kCodes[3] = {kProj3dP23, kProj3dP13, kProj3dP12};
    static constexpr int kOrientations[3] = {2, 1, 0};
    static constexpr const char* kTitles[3] = {"F1 projection (w2w3) of 3D spectrum",
                                               "F2 projection (w1w3) of 3D spectrum",
                                               "F3 projection (w1w2) of 3D spectrum"};
    const int p = kOrientations[choice];
    // A separate buffer, so that the plane the cube is showing is not overwritten by the
    // projection.
    std::vector<int32_t> buffers[1];
    if (alloc_plane_buffers(&d->cube_header, buffers) < 0) return -1;
    int result = -1;
    if (proj3d_calculate(&d->cube_header, c->fd, kCodes[choice], buffers[0], {}) == 0) {
        ViewerObject* o =
            new_plane_object(shell, s, &d->plane_headers[p], &d->plane_regions[p], buffers[0], kTitles[choice]);
        if (o != nullptr) {
            // A projection belongs to no single plane, so plane number 0 is passed with a final 1,
            // where the plane commands pass their plane number with a final 0.
            copy_peaks_in_plane(cube, o, last, 0, 0, p, 1);
            copy_levels(cube, o);
            show_new_object(shell, s);
            result = 0;
        }
    }
    free_plane_buffers(buffers, 0);
    return result;
}

namespace {

constexpr int kAlgebraEntries = 8;

// Orientation and eight (plane, factor) pairs of the "plane_algebra" line;
// what cannot be read keeps its default (plane 0, factor 1.0, orientation 0).
void read_algebra_line(int* orientation, int32_t* planes, double* factors) {
    *orientation = 0;
    // The defaults are filled in first, because reading may stop at any field and whatever follows
    // must already be valid.
    for (int k = 0; k < kAlgebraEntries; ++k) {
        planes[k] = 0;
        factors[k] = 1.0;
    }
    char line[256] = {};
    if (session_file_read_first_line("plane_algebra", line, sizeof line) != 0) return;
    const char* p = line;
    // Reads one field and moves behind the next comma, or to the end of the line when there is
    // none. An empty or unreadable field returns false and ends the reading. The format must fit
    // the type behind out, as the pointer is untyped.
    auto next_value = [&p](const char* format, void* out) {
        if (*p == '\0' || *p == '\n') return false;
        if (std::sscanf(p, format, out) != 1) return false;
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : p + std::strlen(p);
        return true;
    };
    int o = 0;
    if (!next_value("%d", &o)) return;
    // An orientation outside 0 to 2 is dropped in favour of 0, but the pairs after it are still
    // read.
    if (o >= 0 && o <= 2) *orientation = o;
    // For the line "2,5,1.0,7,-1.0," the orientation is 2, the first two pairs are plane 5 with
    // 1.0 and plane 7 with -1.0, and the other six keep plane 0 and factor 1.0.
    for (int k = 0; k < kAlgebraEntries; ++k) {
        int plane = 0;
        double factor = 1.0;
        if (!next_value("%d", &plane)) return;
        planes[k] = plane;
        if (!next_value("%lf", &factor)) return;
        factors[k] = factor;
    }
}

void write_algebra_line(int orientation, const int32_t* planes, const double* factors) {
    std::string text = std::to_string(orientation) + ",";
    char item[64];
    for (int k = 0; k < kAlgebraEntries; ++k) {
        // The order and the commas must match read_algebra_line. Factors are stored with six
        // decimals, so a smaller one such as 0.0000001 comes back as 0; the current calculation
        // still uses the value as entered.
        std::snprintf(item, sizeof item, "%d,%f,", planes[k], factors[k]);
        text += item;
    }
    session_file_write_text("plane_algebra", text.c_str());
}

}  // namespace

int plane_algebra_cmd(ShellRecord* shell) {
    ViewerState* s = state_for(shell);
    const CurrentCube cur = current_cube(s);
    if (cur.object == nullptr) return -1;
    ViewerObject* cube = cur.object;
    const int last = cur.last;
    DataSet3D* d = cur.data;
    CubeState* c = cur.state;
    int orientation = 0;
    int32_t planes[kAlgebraEntries];
    double factors[kAlgebraEntries];
    read_algebra_line(&orientation, planes, factors);
    if (edit_plane_algebra(&orientation, planes, factors, kAlgebraEntries) != 1) return -1;
    write_algebra_line(orientation, planes, factors);
    if (orientation < 0 || orientation > 2) return -1;
    // All three planes of a cube have their own header, so the size of the sum follows the chosen
    // orientation.
    const SpectrumHeader& h = d->plane_headers[orientation];
    std::vector<int32_t> buffers[1];
    std::vector<int32_t> sum;
    if (alloc_plane_buffers(&d->cube_header, buffers) < 0) return -1;
    try {
        sum.assign(static_cast<std::size_t>(std::max(h.SI[0], 0)) * static_cast<std::size_t>(std::max(h.SI[1], 0)), 0);
    } catch (const std::bad_alloc&) {
        free_plane_buffers(buffers, 0);
        return -1;
    }
    const Region whole{1, h.SI[0], 1, h.SI[1]};
    const int count = planes_per_orientation(cube, last, orientation);
    std::vector<int32_t> added;
    for (int k = 0; k < kAlgebraEntries; ++k) {
        const int p = planes[k];
        // Plane 0 is the default and marks an unused entry; numbers beyond the last plane are
        // passed over in the same way.
        if (p < 1 || p > count) continue;
        std::printf("plane %d, factor %f\n", p, factors[k]);
        // This must stay ahead of add_plane_region: elsewhere in these functions a factor of 0.0
        // is what is passed for a plain copy, which is not wanted on a sum in progress.
        if (factors[k] == 0.0) continue;  // a factor of 0 adds nothing
        added.push_back(p);
        int r = -1;
        // The planes go through the work buffer and not through read_cube_plane, which would
        // change the plane the cube is showing.
        switch (orientation) {
        case 0: r = read_3d_plane_axis3(&d->cube_header, p - 1, c->fd, buffers[0], {}, &c->cache); break;
        case 1: r = read_3d_plane_axis2(&d->cube_header, p - 1, c->fd, buffers[0], {}, &c->cache); break;
        default: r = read_3d_plane_axis1(&d->cube_header, p - 1, c->fd, buffers[0], {}, &c->cache); break;
        }
        // The whole plane is summed, not just the displayed region. Plane 5 with factor 1.0 and
        // plane 7 with -1.0 give the difference of the two.
        if (r == 0) add_plane_region(h.SI[1], &whole, buffers[0], sum, factors[k]);
    }
    std::fflush(stdout);
    char numbers[256] = {};
    int_array_to_string(added.data(), static_cast<int>(added.size()), numbers, sizeof numbers);
    std::string title = std::string("algebra of ") + kPlaneNames[orientation] + " planes : " + numbers;
    // With no usable entry the sum stays all zeros, and the object is still made, with an empty
    // list of numbers in its title.
    ViewerObject* o = new_plane_object(shell, s, &h, &d->plane_regions[orientation], sum, title.c_str());
    free_plane_buffers(buffers, 0);
    if (o == nullptr) return -1;
    copy_levels(cube, o);
    show_new_object(shell, s);
    return 0;
}

int plot_planes_cmd(ShellRecord* shell) {
    ViewerState* s = state_for(shell);
    const CurrentCube cur = current_cube(s);
    if (cur.object == nullptr) return -1;
    DataSet3D* d = cur.data;
    CubeState* c = cur.state;
    std::vector<int32_t> buffers[2];
    if (alloc_plane_buffers(&d->cube_header, buffers) < 0) return -1;
    CubeRegion region{};
    // The region is stored as a plain array in the data set and copied bytewise into the struct.
    // The assertion stops the build if the sizes differ; the order of the fields has to be kept in
    // step by hand.
    static_assert(sizeof region == sizeof d->cube_region);
    std::memcpy(&region, d->cube_region, sizeof region);
    PlotParams params{};
    plot_params_defaults(&params);
    int32_t options[5] = {};
    const int r = plot_planes_auto({}, &d->cube_header, &region, c->fd, &c->cache, buffers[0], buffers[1],
                                       &params, &d->levels, &d->colours, options);
    free_plane_buffers(buffers, 0);
    return r;
}

int toggle_peak_display_cmd(ShellRecord* shell) {
    ViewerState* s = state_for(shell);
    ViewerObject* o = check_current_object(s, s ? s->current : nullptr, 28, kPlaneRulePlanes, nullptr);
    if (o == nullptr || o->data_set_count < 1) return -1;
    int32_t& flag = o->data_sets[0].peak_flags[0];
    // Swaps 1 and 2 only; another value is left unchanged. Just the first flag of the first data
    // set is involved.
    if (flag == 1) flag = 2;
    else if (flag == 2) flag = 1;
    redraw(shell, s, o);
    return 0;
}

int plane_from_info_text(const char* info, int* orientation, int* plane) {
    if (orientation) *orientation = -1;
    if (info == nullptr) return -1;
    char first[64] = {}, second[64] = {};
    int k = 0;
    // Needs two words and then a number. "w2w3 plane 12 (5.123)" is accepted, while "algebra of
    // w1w2 planes : 5" and "F1 projection (w2w3) of 3D spectrum" fail because their third word is
    // no number. In that case the caller's plane is not written.
    if (std::sscanf(info, "%63s %63s %d", first, second, &k) != 3) return -1;
    int o = -1;
    for (int p = 0; p < 3; ++p)
        if (std::strstr(first, kPlaneNames[p]) != nullptr) o = p;
    if (orientation) *orientation = o;
    // Written even when the first word names no orientation, so callers should use it only after a
    // return of 0.
    if (plane) *plane = k;
    return o >= 0 ? 0 : -1;
}

int screen_planes_cmd(ShellRecord* shell) {
    ViewerState* s = state_for(shell);
    if (check_current_object(s, s ? s->current : nullptr, kKind2D | kKind3D, kPlaneRulePlanes, nullptr) == nullptr)
        return -1;
    if (!begin_command(shell, kCommandInteractive2, 0)) return -1;
    // The input mode decides where planes are placed during screening, so it is kept here and
    // restored whatever the screening leaves in it.
    const int mode = s->input_mode;
    screening_display(nullptr, shell, nullptr, 2, nullptr, 0);
    s->input_mode = mode;
    reset_command(shell);
    return 0;
}

// --- the 3D popup ---------------------------------------------------------------------

namespace {

// These entries adapt the commands to the menu's handler type. The client data must be the
// viewer's ShellRecord, and the commands' results are dropped.
void plot_planes_entry(plat::Window, void* shell, void*) { plot_planes_cmd(static_cast<ShellRecord*>(shell)); }
void plane_as_2d_entry(plat::Window, void* shell, void*) { use_plane_as_2d(static_cast<ShellRecord*>(shell)); }
void projection_entry(plat::Window, void* shell, void*) { use_projection_as_2d(static_cast<ShellRecord*>(shell)); }
void algebra_entry(plat::Window, void* shell, void*) { plane_algebra_cmd(static_cast<ShellRecord*>(shell)); }
void screen_planes_entry(plat::Window, void* shell, void*) { screen_planes_cmd(static_cast<ShellRecord*>(shell)); }
void toggle_entry(plat::Window, void* shell, void*) { toggle_peak_display_cmd(static_cast<ShellRecord*>(shell)); }
void named_peak_entry(plat::Window, void* shell, void*) { plane_with_peak_cmd(static_cast<ShellRecord*>(shell)); }


// The empty entry at the end marks the end of the table and must stay last. The objects keep a
// pointer to this array, which is why it has static lifetime.
const MenuEntry kPopup3D[] = {
    menu_command("plot planes", 'p', plot_planes_entry, " plot 2D planes"),
    menu_command("use plane as 2D", 'a', plane_as_2d_entry, " make copy of current plane and use as 2D"),
    menu_command("use projection as 2D", 'a', projection_entry, " calculate 2D projection and use as 2D"),
    menu_command("algebra with 2D planes", 'a', algebra_entry,
                " calculate linear combinations of planes and use as 2D"),
    menu_command("screen planes", 'a', screen_planes_entry, " interactively show other planes of same type se as 2D"),
    menu_command("advanced peak display toggle", 'a', toggle_entry,
                " toggle between simple and enhanced peak display 2D"),
    menu_command("find plane with named peak", 'a', named_peak_entry,
                " select a plane from the 3D which contains a nemd peak"),
    MenuEntry{},
};

}  // namespace

const MenuEntry* popup_3d_table() { return kPopup3D; }

// --- menu and toolbar handlers ---------------------------------------------------------

void show_3d_display_cb(plat::Window, void* shell, void*) { show_3d_display(static_cast<ShellRecord*>(shell)); }
// The numbers passed by these three handlers are orientations in the order of kPlaneNames, not the
// order of the handlers.
void read_plane_w2w3_cb(plat::Window, void* shell, void*) { read_plane(static_cast<ShellRecord*>(shell), 2); }
void read_plane_w1w2_cb(plat::Window, void* shell, void*) { read_plane(static_cast<ShellRecord*>(shell), 0); }
void read_plane_w1w3_cb(plat::Window, void* shell, void*) { read_plane(static_cast<ShellRecord*>(shell), 1); }
void next_plane_cb(plat::Window, void* shell, void*) { next_plane_cmd(static_cast<ShellRecord*>(shell)); }
void previous_plane_cb(plat::Window, void* shell, void*) { previous_plane_cmd(static_cast<ShellRecord*>(shell)); }

// The one constant table is shared by all objects and not copied or owned by them. A null object
// is ignored and still gives 0.
int set_3d_popup(ViewerObject* o) {
    if (o != nullptr) o->extra_popup = kPopup3D;
    return 0;
}
