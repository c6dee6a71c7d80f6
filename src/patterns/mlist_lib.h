#pragma once
// Look-ups on lists of UserPeak records.
#include <cstdint>
#include <span>

#include "data/region.h"
#include "patterns/tlist_lib.h"

// 1 when trunc(w1) lies strictly between the region's first and last row and
// trunc(w2) strictly between its first and last column; else 0.
int user_peak_in_region(const Region& region, const UserPeak& peak);

// --- peak look-ups, the peak-name prompt and marks over spectra ---------------------
//
// A UserPeak list: record 0 is the header whose number holds the count,
// records 1 .. count follow (a count beyond the span is cut to it).

struct GrRect;
struct TraceView;

// Entries per column of a peak column list for the look-ups: three int32
// columns (first column, second column, value) one after the other.
inline constexpr int kPeakColumnLength = 16384;
// Characters kept of a peak name.
inline constexpr int kPeakNameMax = 47;

// The records 1 .. count that the list holds: the header's count, cut to
// the records after it, 0 for an empty list or a count below 1.
int user_peak_count(std::span<const UserPeak> list);

// The number (1 .. count) of the first record whose name equals name
// exactly (a name longer than 47 characters compares by its first 47); 0
// when none matches or the list is empty.
int user_peak_index_by_name(std::span<const UserPeak> list, const char* name);

// Asks for the peak's name ("enter peak name :  ", title "Peak name", the
// record's name as default, 47 characters) and stores the answer in it. The
// dialog's result: 1 confirmed, 0 cancelled.
int peak_name_prompt(UserPeak* peak);

// The value of the entry nearest to (u, v) among the entries whose first
// column lies in [u - radius, u + radius) (first column sorted ascending;
// radius 0 means 8), when its squared distance is below radius squared;
// else 0. Ties keep the earlier entry.
int plist_nearest_2d(std::span<const std::int32_t> columns, int v, int u, int radius);

// Over the first n entries, the value of the entry whose second column is
// nearest to v when the squared distance is below 20; else 0. Ties keep the
// earlier entry.
int plist_nearest_1d(std::span<const std::int32_t> columns, int v, int n);

// Mark flags of draw_user_peaks_2d.
inline constexpr int kMarkCircles = 0x400;
inline constexpr int kMarkNames = 0x800;
inline constexpr int kMarkNumbers = 0x1000;
inline constexpr int kMarkAvoidOverlap = 0x2000;
inline constexpr int kMarkRestoreOnly = 0x8000;
inline constexpr int kMarkOneLine = 0x10000;
inline constexpr int kMarkTicks = 0x20000;

// Marks the records of a list over rect (y up), which shows region. mask
// holds one byte per record number (mask[r] for record r; 0: not drawn,
// records past its end are not drawn; an empty mask draws all). With a
// background pixmap slot (0 or more) it is first copied into the drawing
// buffer (pixmap 0) and the marks are drawn there, then shown at once.
void draw_user_peaks_2d(const Region* region, const GrRect* rect, int background, std::span<const UserPeak> list,
                        std::span<const std::uint8_t> mask, int flags, int colour);

// Writes the names of the records of a list above a 1D trace: a line from
// the label's top down to just above the trace and the name above it, on
// screen (labels 40 high) or, with plot set, through the plot device (100
// high). Records on the region's first or last point are skipped.
void draw_peak_labels_1d(const Region* region, const GrRect* rect, const TraceView* trace,
                         std::span<const UserPeak> list, std::span<const std::uint8_t> mask, int colour, int plot);
// --- master peak lists ----------------------------------------------------------------
//
// The master list "ml" beside a 2D or 3D data file describes its assigned
// peaks: up to ten labels with comments, feature and compound counts, the
// values of a description line, sub-peak names and a volume error.
#include <array>
#include <list>
#include <string>
#include <vector>

inline constexpr int kMasterLabels = 10;
inline constexpr std::size_t kMasterTextMax = 127;    // labels and comments
inline constexpr std::size_t kMasterSubpeakMax = 64;  // sub-peak texts

struct MasterListEntry {
    std::array<std::string, kMasterLabels> label;    // "???" in the file reads as ""
    std::array<std::string, kMasterLabels> comment;
    std::array<float, 5> value_a{};  // first description value per axis
    std::array<float, 5> value_b{};  // second description value per axis
    std::int32_t number = 0;         // the integer of the description line
    float value_c = 0.0f;
    float unused = 0.0f;
    float volume_error = -1.0f;  // -1 when the record has no VOLERR line
    float value_d = -1.0f;
    std::array<std::int32_t, 5> compounds{1, 1, 1, 1, 1};
    // Per label: the two AMBIGUITY numbers in the first two places.
    std::array<std::array<std::int32_t, 5>, kMasterLabels> features = [] {
        std::array<std::array<std::int32_t, 5>, kMasterLabels> f{};
        for (auto& row : f) row.fill(1);
        return f;
    }();
    std::int32_t subpeak_count = 0;
    std::vector<std::string> subpeaks;  // as read, at most 64 characters each
};

using MasterList = std::list<MasterListEntry>;

// Reads the master list beside data_file (its "ml" companion). kind 8 reads
// the 3D line formats, any other kind the 2D ones. *count gets the complete
// records. An empty list when the file cannot be opened (no message) or is
// corrupt ("WARNING: Masterlist corrupt!"); a file without a complete record
// gives one empty record and count 0.
MasterList read_master_list(const char* data_file, int kind, int* count);
// A record with the initial values.
MasterListEntry new_master_entry();
// Removes one record from its list.
void free_master_entry(MasterList& list, MasterList::iterator record);
// Frees every record.
void free_master_list(MasterList& list);
