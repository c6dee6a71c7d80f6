// Peaks and multiplet trees of every visible data set of a viewer object,
// drawn into the object's overlay pixmap.
#include <algorithm>

#include "peaks/Viewer_peak.h"
#include "data/peak_records.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Drawing goes into the object's overlay pixmap unless a caller already
// redirected it, with the object's line width.
void begin_object_drawing(const ViewerObject* o) {
    if (gr_drawing_slot() < 0 && o->bgr_ppl >= 0 && gr_pixmap_used(o->bgr_ppl)) gr_draw_to_pixmap(o->bgr_ppl);
    gr_set_line_width(o->line_width);
}

void end_object_drawing() {
    gr_set_line_width(0);
    gr_draw_to_window();
}

bool data_set_shown(const ViewerObject* o, int i) {
    const DataSetSlot& s = o->data_sets[i];
    return s.visible != 0 && s.aligned != 0 && s.record != nullptr;
}

// The data set's screen rectangle relative to the object's pixmap.
GrRect rect_in_object(const ViewerObject* o, int i) {
    GrRect r = o->data_sets[i].rect;
    r.x -= o->rect.x;
    r.y -= o->rect.y;
    return r;
}

// The fit count of the 1D marks: the fit record's count while the fit
// display switch is on.
int shown_fit_count(ViewerObject* o, int i) {
    if (!integral_display_flags(o, i).show) return 0;
    const FitRecord* fit = data_set_fit_record(o, i);
    return fit != nullptr ? fit->count : 0;
}

// Number of planes along the normal axis of the shown orientation.
int planes_of(ViewerObject* o, int i, int orientation) {
    const DataSet3D* cube = object_cube(o, i);
    if (cube == nullptr || orientation < 0 || orientation > 2) return 0;
    return cube->cube_header.SI[2 - orientation];
}

void draw_cube_peaks(ViewerObject* o, int i, const GrRect& r, int colour) {
    const int plane = current_plane(o, i);
    if (plane == kPlaneNone) return;
    if (plane == kPlaneCube) {
        model_draw_3d_peak_cloud(o, i);
        return;
    }
    draw_peak_marks_plane(object_data_region(o, i), &r, peak_list(o, i), peak_count(o, i), plane, plane_index(o, i),
                          planes_of(o, i, plane), nullptr, colour, o->data_sets[0].peak_flags, 0);
}

}  // namespace

void draw_object_peaks(ViewerObject* o) {
    if (o == nullptr) return;
    begin_object_drawing(o);
    const int n = std::clamp(o->data_set_count, 0, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        DataSetSlot& slot = o->data_sets[i];
        const int count = peak_count(o, i);
        if (!data_set_shown(o, i) || slot.peak_flags[0] == 0 || count <= 0) continue;
        const GrRect r = rect_in_object(o, i);
        const int colour = data_set_color(o, i);
        switch (o->kind & ~kKindFlag) {
            case kKind1D:
            case kKindUv1D:
            case kKindChromatogram:
            case kKindMs1D:
                draw_peak_marks_1d(object_data_region(o, i), &r, object_1d_data(o, i), peak_list(o, i), count,
                                   nullptr, colour, slot.peak_flags, shown_fit_count(o, i), 0);
                break;
            case kKind2D:
            case kKindMs2D:
                draw_peak_marks_2d(object_data_region(o, i), &r, peak_list(o, i), count, nullptr, colour,
                                   slot.peak_flags, 0);
                break;
            case kKind3D:
                draw_cube_peaks(o, i, r, colour);
                break;
            default:
                break;
        }
    }
    end_object_drawing();
}

void draw_multiplets(ViewerObject* o) {
    if (o == nullptr || (o->kind & ~kKindFlag) != kKind1D) return;
    begin_object_drawing(o);
    const int n = std::clamp(o->data_set_count, 0, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        const DataSetSlot& slot = o->data_sets[i];
        const int count = multiplet_count(o, i);
        if (!data_set_shown(o, i) || slot.multiplet_flags[0] == 0 || count <= 0) continue;
        const GrRect r = rect_in_object(o, i);
        draw_multiplet(object_data_region(o, i), &r, object_1d_data(o, i), multiplet_list(o, i), count,
                       data_set_color(o, i), slot.multiplet_flags, 0, 0);
    }
    end_object_drawing();
}
