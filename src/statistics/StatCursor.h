#pragma once
// The cursor of the statistics plots: a crosshair over the current object,
// linked crosshairs and bucket boxes in every other plot and spectrum of the
// window that shows the same quantity, and a read-out of the point, bucket
// or value under the pointer. A click on a point runs the plot's point
// callback, the right button opens the plot's popup, a drag zooms and the
// cursor goes on; it ends when the pointer leaves the current object.
//
// GUI thread only; the context is one record for the process.
#include <string>

struct BucketTable;
struct PointDisplay;
struct PointPick;
struct ShellRecord;
struct ViewerObject;
struct statObject;

// The object and the table the last cursor or popup ran on, and the last
// pointer position (the bucket or spectrum "closest to the cursor").
struct StatPlotContext {
    ViewerObject* object = nullptr;
    BucketTable* table = nullptr;
    int x = 0, y = 0;
};
const StatPlotContext& stat_plot_context();

// The read-out line of the last cursor event (empty at start).
const std::string& stat_cursor_readout();

// The read-out of one axis of a statistics plot by its quantity code (v the
// value, index the point, text the axis text); empty for other codes.
std::string stat_axis_readout(int code, double v, int index, const char* text);
// The read-out of a picked point of a plot whose points are not spectra.
std::string stat_bucket_readout(const BucketTable* table, const PointDisplay* display, const PointPick& pick);
// The used bucket nearest to the values (find_nearest_bucket), negative
// when none.
int stat_cursor_nearest_bucket(const statObject* object, double x, double y);
