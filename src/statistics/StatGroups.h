#pragma once
// Group colours and symbols of the statistics plots whose points are
// spectra, the Hotelling T2 ellipse and the group confidence ellipses of a
// scores plot, and the small popup commands that switch plot decorations.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct BucketTable;
struct PointDisplay;
struct ShellRecord;
struct ViewerObject;
struct statObject;

inline constexpr const char kGroupConfidenceKey[] = "stat_confidence_group";
inline constexpr int kGroupEllipseSlots = 31;  // slots 1 .. 31; slot 0 is the overall ellipse

// The colour and symbol masks of the first n spectra in use, from the group
// columns as the object's group-id settings show them; has_colour and
// has_symbol tell whether some column is shown that way.
struct GroupMasks {
    std::vector<uint32_t> colour, symbol;
    bool has_colour = false, has_symbol = false;
};
GroupMasks stat_group_masks(const statObject* s, const BucketTable* table, int n);
// The colour-table index of a mask: the 1-based position of its lowest set
// bit, 0 for none.
int stat_mask_colour_index(uint32_t mask);

// One colour per spectrum in use from its groups (the colour-table entry of
// its colour mask; entry 0 for all when no spectrum carries a group).
std::vector<int> stat_spectrum_colours(ShellRecord* window, const statObject* s);

// Colours data set index of a statistics plot by the groups of s (null:
// the window's current workspace; without one the data set's own colour).
void stat_plot_group_colours_of(ShellRecord* window, statObject* s, ViewerObject* object, int index);
// The viewer's form: with a source the points are coloured by the groups
// of the window's current workspace, else they take the data set's colour.
void stat_plot_group_colours(ShellRecord* window, ViewerObject* source, ViewerObject* object, int index);

// 2 (n^2 - 1) / (n (n - 2)) f: the T2 limit of n points; 0 below 3 points.
double stat_t2_limit(int n, double f);
// The confidence ellipse of n points (x, y): centre, variances va >= vb
// along the axes and the angle (radians). False below 3 points or when the
// decomposition fails.
struct GroupEllipse {
    double cx = 0, cy = 0, va = 0, vb = 0, angle = 0;
};
bool stat_group_ellipse(const double* x, const double* y, int n, GroupEllipse* out);
// The overall Hotelling ellipse into slot 0 of the plot record (force: even
// with the switch off).
void stat_draw_hotelling_ellipse(statObject* s, PointDisplay* p, int force);
// One ellipse per group of initial ids into slots 1 .. 31; the semi-axes
// of the slots after the last group are 0. The number of groups.
int stat_draw_group_ellipses(statObject* s, PointDisplay* p, int force);
// A confidence clamped to 0.001 .. 0.999.
double stat_clamp_group_confidence(double value);
// Lays a scores plot out again: its ranges (the rules of the scores plots
// with the margin) over its points and the bounding boxes of the ellipses
// it shows, so that every ellipse lies inside the plot.
void stat_fit_scores_plot(PointDisplay* p, double margin);

// Popup commands of the scores plots, handler(widget, window, call data).
void stat_toggle_hotelling_ellipse(plat::Window widget, void* window, void* call_data);
void stat_toggle_group_ellipses(plat::Window widget, void* window, void* call_data);
void stat_flip_x(plat::Window widget, void* window, void* call_data);
void stat_flip_y(plat::Window widget, void* window, void* call_data);
void stat_scores_extend_3d(plat::Window widget, void* window, void* call_data);

// --- units and bucket annotations of loadings plots ---
// The unit text of point index of a loadings display: its bucket position
// with the unit of each position axis (the display's text callback).
void stat_bucket_unit_text(PointDisplay* display, int index, std::string& out);
// The annotation texts of the table's buckets in use (their descriptors'
// labels); empty without bucket descriptors.
std::vector<std::string> stat_bucket_annotations(const BucketTable* table);
// Gives a loadings display its unit texts, and the bucket annotations as
// labels when it has none.
void stat_loadings_texts(PointDisplay* display, const BucketTable* table);
// Popup commands of the loadings plots, handler(widget, window, call data).
void stat_toggle_units(plat::Window widget, void* window, void* call_data);
void stat_toggle_annotations(plat::Window widget, void* window, void* call_data);
void stat_edit_annotation(plat::Window widget, void* window, void* call_data);
// Popup commands of the 3D view of a plot.
void stat_3d_show_label(plat::Window widget, void* window, void* call_data);
void stat_3d_show_plane(plat::Window widget, void* window, void* call_data);
void stat_3d_reset(plat::Window widget, void* window, void* call_data);
