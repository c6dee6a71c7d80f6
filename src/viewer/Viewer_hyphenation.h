#pragma once
// Hyphenated LC-NMR-MS runs in the viewer: loading a run from its index
// file into the run's fixed layout, the run's fractions as chromatogram
// peaks, and the time cursor that moves the chromatogram, the UV data and
// the MS scan together (dragged on the chromatogram, or following the shown
// MS scan).
//
// The run is the state's `hyphenation` record; a data set belongs to it
// when its path contains the run's chromatogram, diode-array or LC-MS file.
//
// GUI thread only.
#include <cstdint>
#include <vector>

#include "data/fb_lib.h"
#include "platform/win_types.h"

struct DataSetMS;
struct HyphenationRun;
struct Region;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// --- loading and layout ---------------------------------------------------------

inline constexpr const char kHyphenationReloadQuestion[] = "Hyphenation data already loaded. Load new data?";

// Loads the run of the index file (".hdx") into the window (option: the
// check flag of the opening; the loader passes 1). A loaded run is replaced
// only after a yes; a failed opening leaves no run. 0, or -1 when no run
// was opened.
int load_hyphenation_run(ShellRecord* shell, const char* name, int option);
// Makes the run's fractions the peak list of data set i (a chromatogram):
// each a peak named by its title at its retention time. 0, or -1 (no
// fraction, no such data set).
int hyphenation_fraction_peaks(const HyphenationRun* run, ViewerObject* object, int i);

// The run's objects: the first of the kind whose data set 0 contains the
// run's file; null when there is none (or no run).
ViewerObject* run_chromatogram_object(ViewerState* state);
ViewerObject* run_lcms_object(ViewerState* state);
ViewerObject* run_ms1d_object(ViewerState* state);
ViewerObject* run_uv1d_object(ViewerState* state);
ViewerObject* run_uv2d_object(ViewerState* state);

// Moves the cursors of the run's objects to scan s of the LC-MS data set,
// when it is the run's: chromatogram, LC-MS and 2D UV at s / scans, and the
// 1D UV object to the UV row of the scan's time.
void sync_hyphenation_cursor(ShellRecord* shell, DataSetMS* lcms, int scan);

// --- UV rows ------------------------------------------------------------------------

// Values a column stack holds at most (rows x wavelengths).
inline constexpr int kColumnStackValues = 2097152;
// Rows of a column stack: max(4, kColumnStackValues / wavelengths), at
// most the number of rows.
int column_stack_height(int wavelengths, int rows);

// Time rows of the 2D UV data kept in memory while the time cursor runs. A
// time row is one column of the UV data file (wavelengths x times); the
// stack holds wavelengths x height values, a row's values at stride height.
struct UvColumnStack {
    SpectrumHeader reading{};   // the 2D UV data: SI[0] wavelengths, SI[1] rows
    int fd = -1;                // the open data file (owned)
    int height = 0;
    int first = -1;             // rows held (0-based), -1: none
    int last = -1;
    int reads = 0;              // file reads made
    std::vector<int32_t> values;
    UvColumnStack() = default;
    UvColumnStack(const UvColumnStack&) = delete;
    UvColumnStack& operator=(const UvColumnStack&) = delete;
    ~UvColumnStack();
};

// The 2D reading header of the UV data a 1D UV data set shows (its header's
// axes 2 and 3 are the wavelengths and the times).
SpectrumHeader uv_reading_header(const SpectrumHeader& uv1d);
// Sets the stack up for the UV data (no read yet). 0, or -1 (no rows or
// wavelengths, no memory).
int column_stack_open(UvColumnStack* stack, const SpectrumHeader& reading);
// Makes the stack hold row (0-based, in 0..rows-1): a row outside the block
// reads the block around it (first = row - height / 2, at least 0, kept
// inside the data). 0, or the read's negative code (the stack then holds
// nothing).
int column_stack_fill(UvColumnStack* stack, int row);

// The UV row of a time on the time axis (width, edge, step):
// trunc((time - edge + width) / step), clamped to 0..rows-1.
int uv_row_for_time(double time, double width, double edge, double step, int rows);

// Shows UV row (0-based, clamped to the data) in the first data set of a
// 1D UV object: from the stack when given, else read from the data file.
// region: where the data set's region is kept (null: its own). The label
// becomes the row's time ("%6.3f min"), the trace is autoscaled and the
// object redrawn. 0, or -1 (nothing changed).
int load_uv_row_into_trace(ShellRecord* shell, ViewerObject* object, Region* region, UvColumnStack* stack, int row);

// --- MS scans -------------------------------------------------------------------------

// The first scan whose retention time is greater than time, 0 when none is;
// with the scan map switched on, that scan's mapped number.
int scan_for_time(double time, const DataSetMS* ms);
// Shows scan (0-based) in data set j (kAllObjects: each) of an MS 1D
// object: visible, aligned data sets whose scan differs and whose run has
// more scans drop their peaks, read the scan, autoscale and pick peaks; a
// label without "Fraction" becomes the scan label. The object is redrawn.
void load_ms_scan_into_object(ShellRecord* shell, ViewerObject* object, int j, int scan);

// --- the time cursor ---------------------------------------------------------------------

// Puts the object's vertical (or horizontal) cursor line at an axis value
// of its first data set and redraws its overlay. A null object is ignored.
void set_cursor_fraction(ShellRecord* shell, ViewerObject* object, float value, int vertical);
// The time cursor on a chromatogram of the run: 0 after it ran, -1 when no
// run is loaded, the chromatogram (or the 2D UV object) is not the run's,
// or none of the UV and MS objects is present.
int run_cursor_on_chromatogram(ShellRecord* shell, ViewerObject* chromatogram);
// The interactive loop: follows the pointer while the left button is held
// inside the chromatogram's rectangle (ESC ends it too). Any object but the
// chromatogram may be null.
void run_time_cursor(ShellRecord* shell, ViewerObject* uv1d, ViewerObject* uv2d, ViewerObject* chromatogram,
                     ViewerObject* ms1d, ViewerObject* lcms, ViewerObject* current);

// The row (1-based) of an LC-MS display under pixel y, 0 outside 1..rows.
int lcms_row_at_pixel(ViewerObject* lcms, int y);

// Popup commands (widget, window, call data): "show UV row" on the run's 2D
// UV object, "show MS spectrum at cursor position " on an LC-MS object.
void show_uv_row_cmd(plat::Window widget, void* window, void* call_data);
void show_ms_spectrum_cmd(plat::Window widget, void* window, void* call_data);
