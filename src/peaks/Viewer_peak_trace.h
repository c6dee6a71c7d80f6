#pragma once
// Peak traces over an overlaid series of 2D spectra: the peaks of the first
// spectrum are followed from spectrum to spectrum, the links are kept in a
// record of the object, written to two session files, drawn over the
// spectra and edited by hand.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct GrRect;
struct Region;
struct ShellRecord;
struct ViewerObject;

inline constexpr int kTraceMaxDataSets = 16;
inline constexpr std::size_t kTraceNameSize = 192;
// Limit of the counts and the stride a links file may give.
inline constexpr int kTraceMaxCount = 65536;
// A link made by hand carries this bit on top of the index; readers mask it.
inline constexpr int32_t kTraceManualBit = 0x40000000;
inline constexpr int32_t kTraceIndexMask = static_cast<int32_t>(0xbfffffffu);
// Above this many peaks the direction form is not shown.
inline constexpr int kTraceFormPeaks = 1024;

inline constexpr const char kTraceReportFile[] = "mtrans_peaks.txt";
inline constexpr const char kTraceLinksFile[] = "mtrans_peaks.links";
inline constexpr const char kTraceShiftKey[] = "pshift_calculation";
inline constexpr const char kTraceDirectionKey[] = "shift_direction";

inline constexpr const char kTraceNeedsPeaks[] = "Load at least 2 peak picked & integrated 2D spectra in overlay";
inline constexpr const char kTraceNeedsTwo[] =
    "At least 2 peak picked and integrated 2D spectra\nmust be loaded in overlay.";
inline constexpr const char kTraceTooMany[] = "At most 16 spectra can be traced";
inline constexpr const char kTraceNotPicked[] = "At least one spectrum is not peak picked";
inline constexpr const char kTraceCannotStore[] = "Cannot open file to store results";
inline constexpr const char kTraceReloadObject[] =
    "A set of HSQC spectra for which the 'HSQC peak trace' command\nhas been applied must be loaded first\n"
    "(e.g. File / Open MERIDAL 2D)";
inline constexpr const char kTraceNoLinks[] =
    "No previous HSQC trace peaks result found\nHint: Execute the HSQC trace peaks command first";
inline constexpr const char kTraceNamesDiffer[] =
    "Names of loaded spectra and latest\npeak trace do not fit.\nCannot display latest peak trace graphically.";
inline constexpr const char kTraceCountsDiffer[] =
    "Number of peaks of loaded spectra and latest\npeak trace does not fit.\nCannot display latest peak trace "
    "graphically.";
inline constexpr const char kTraceNoReport[] = "No previous results of a multiple peak transfer\nfound.";
inline constexpr const char kTraceEditObject[] =
    "First load 2 HSQC spectra and perform the 'HSQC Trace peaks'\nor 'HSQC peak trace results' command";
inline constexpr const char kTraceEditFirst[] = "Please execute the HSQC trace peaks command first";
inline constexpr const char kTraceAccept[] = "Accept changes ?";
inline constexpr const char kTraceSameSpectrum[] =
    "You must click to a picked peak in one spectrum\nthen to a peak in the other spectrum";

// The links of one trace over the data sets of an object.
struct PeakTraceRecord {
    // Row 0: entry j is j while the trace of peak j of the first data set
    // goes on, else -1. Row k >= 1: entry m is the peak of data set k - 1
    // linked to peak m of data set k, -1 when none.
    std::vector<int32_t> links;
    int data_sets = 0;
    int stride = 0;  // the largest peak count
    char names[kTraceMaxDataSets][kTraceNameSize] = {};
    int counts[kTraceMaxDataSets] = {};
    int shift_mode = 0;  // 0 Hz, else weighted ppm
    double f2_weight = 0.23;
    double f1_weight = 1.44;

    int32_t& at(int k, int m) { return links[static_cast<std::size_t>(k) * static_cast<std::size_t>(stride) + m]; }
    int32_t at(int k, int m) const {
        return links[static_cast<std::size_t>(k) * static_cast<std::size_t>(stride) + m];
    }
};

// The index an entry names (manual bit off); negative for none.
inline int32_t trace_index(int32_t entry) { return entry < 0 ? -1 : (entry & kTraceIndexMask); }

// --- the record of an object ----------------------------------------------------------

PeakTraceRecord* trace_record(ViewerObject* object);
// Replaces (record null: frees) the object's record.
void set_trace_record(ViewerObject* object, std::unique_ptr<PeakTraceRecord> record);

// --- tracing ----------------------------------------------------------------------------

// "Trace peaks (2D NMR)" and "HSQC trace peaks".
void trace_peaks_cb(plat::Window widget, void* window, void* call_data);
// "Show latest peak trace" and "HSQC trace peaks results".
void show_latest_trace_cb(plat::Window widget, void* window, void* call_data);
// Builds and installs a new record over the object's data sets (directions
// indexed by the peaks of the first data set, radii in ppm). 0, or -1 with
// the old record kept.
int trace_peak_links(ViewerObject* object, int shift_mode, double f2_weight, double f1_weight,
                     const std::vector<int>& directions, double f1_radius, double f2_radius);
// Writes "mtrans_peaks.txt" and "mtrans_peaks.links"; with show the report
// opens in the text editor. 0, or -1 when the report could not be written
// (then neither file is).
int write_trace_results(ViewerObject* object, int show);
// The partner of peak in the list (sorted by w1) inside the radii (points):
// rows within r1 (bounds included), columns closer than r2; the smallest
// squared distance wins, the first on ties. -1 when none.
int find_trace_partner(const PeakRecord* peaks, int count, const PeakRecord& peak, double r1, double r2);
// The index in the first data set of peak p of data set k, -1 when a link
// is missing on the way.
int trace_root_index(const PeakTraceRecord& record, int k, int p);
// The radii of a direction code: 1 quarters the F2 radius, 2 the F1 radius,
// others keep both.
void trace_direction_radii(int code, double* r1, double* r2);
// Reads a links file onto the object's data sets. 0 with the new record
// installed; else -1 after the names or numbers message, nothing changed.
int read_trace_links(ViewerObject* object, const char* path);

// --- drawing and editing ------------------------------------------------------------------

// "HSQC edit trace peaks".
void edit_trace_links_cb(plat::Window widget, void* window, void* call_data);
// 0 when the record fits the object's data sets; else -1 after freeing it
// and clearing the overlay hook (messages with verbose).
int check_trace_record(ViewerObject* object, int verbose);
// All links of the record into the object's overlay layer.
void draw_trace_links(ViewerObject* object, int highlight);
// The overlay hooks: plain links, checked silently; highlighted links,
// checked with messages.
void trace_overlay_plain(ShellRecord* shell, ViewerObject* object);
void trace_overlay_marked(ShellRecord* shell, ViewerObject* object);
// One link between peak_a of data set k and peak_b of data set k + 1 (each
// with its displayed region and rectangle; colour the line colour).
void draw_trace_link(const Region* region_a, const GrRect* rect_a, const PeakRecord* peak_a, const Region* region_b,
                     const GrRect* rect_b, const PeakRecord* peak_b, int colour, int plot_flag, int highlight,
                     int colour_a, int colour_b);
