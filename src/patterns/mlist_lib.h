#pragma once
// Look-ups on lists of UserPeak records.
#include <cstdint>
#include <span>

#include "data/region.h"
#include "patterns/tlist_lib.h"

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
// else 0. Ties keep the earlier entry. Entry 0 (a start guard or a count)
// is never taken.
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

// --- user infos -----------------------------------------------------------------------
//
// A user's chemical shifts with free texts (typically assignments), shown
// near the pointer, listed for an area and copied into peak names.

struct SpectrumHeader;

inline constexpr int kUserInfoSlots = 1024;
inline constexpr int kUserInfoMax = 1023;       // records read at most
inline constexpr int kUserInfoTextMax = 127;    // characters of a text
inline constexpr int kUserInfoLineMax = 39;     // characters of a listed line
inline constexpr int kUserInfoLines = 1024;     // lines of a list window
inline constexpr int kInfoWindowWidth = 300;
inline constexpr int kInfoWindowHeight = 400;
inline constexpr const char kUserInfoKey[] = "user_info_file";
inline constexpr const char kUserInfoPrompt[] = "Requires a file containing 'user infos', ";
inline constexpr const char kTransferKey[] = "transfer_i";

struct UserInfo {
    float shift;     // in the axis unit of the spectrum (ppm for NMR)
    char text[128];  // at most 127 characters, NUL-terminated
};
static_assert(sizeof(UserInfo) == 132);

// Pixel position of an info with its index; lists end with kInfoListEnd.
struct InfoPixel {
    std::int32_t pixel;
    std::int32_t index;
};
inline constexpr std::int32_t kInfoListEnd = 1073741824;

// Shift of an info with its index, ascending; ended by a shift larger
// than every other.
struct InfoShift {
    float shift;
    std::int32_t index;
};

// The records of an info file's text: after each "#" a shift token, blanks,
// then the text up to the next "#" (trailing characters at or below blank
// cut, at most 127 kept). Text before the first "#" is ignored. At most
// 1,023 records (further ones ignored); the count.
int parse_user_infos(const std::string& text, std::span<UserInfo> infos);
// Sets the shift and the first text character of every slot to 0.
void clear_infos(std::span<UserInfo> infos);
// Asks for the info file (key user_info_file) and reads it into infos
// (1,024 slots, all cleared first); *count gets the records read. 0, or -1
// when no file was opened.
int read_user_info_file(UserInfo* infos, int* count, const char* default_name);

// Search radius in points: 0.05 / the header's step of its first axis,
// truncated, at least 5.
int user_info_search_radius(const SpectrumHeader* header);
// x pixels (from the shifts on the w2 axis, or the axis of a 1D trace) and,
// for 2D spectra, y pixels (the same shifts on w1) of the infos in a window
// showing region; each list sorted with the info index beside it and ended
// by kInfoListEnd.
void info_pixel_lists(const SpectrumHeader* header, const Region& region, const GrRect& rect,
                      std::span<const UserInfo> infos, std::vector<InfoPixel>* x_list,
                      std::vector<InfoPixel>* y_list);
// The info index of the entry nearest to position within [position -
// radius, position + radius], or -1.
int nearest_pixel_entry(std::span<const InfoPixel> list, int position, int radius);
std::vector<InfoShift> sort_info_shifts(std::span<const UserInfo> infos);
// The info index nearest to shift within [shift - tolerance, shift +
// tolerance] and, in *in_window, the number of infos there; -1 when none.
int nearest_shift_entry(std::span<const InfoShift> sorted, float shift, float tolerance, int* in_window);
// Unless overwrite is set, a name that is not empty and holds a letter
// stays (0). Otherwise name becomes first (up to 47 characters), "/" when
// room is left and second, 47 characters in all (1).
int compose_peak_name(char* name, const char* first, const char* second, int overwrite);
// Copies info texts into the names of the peaks (record 0 the count; only
// the peaks strictly inside region when one is given) after the form
// "Transferring assignments:" (setting transfer_i). The number of names
// written; 0 when cancelled.
int transfer_i(const SpectrumHeader* header, const Region* region, std::span<const UserInfo> infos,
               std::span<UserPeak> peaks);
// Runs the user-info mode until "e" or the right button. peaks (record 0
// the count) may be empty; pixmap: the slot holding the display, or -1.
void user_infos_interactive(SpectrumHeader* header, const Region& region, const GrRect& rect,
                            std::span<const UserInfo> infos, std::span<UserPeak> peaks, int pixmap,
                            int draw_options);
// The info windows "w1: user info" (dimension 2 only) and "w2: user info".
void open_info_windows(int dimension);
void close_w1_info_window();
void close_w2_info_window();
// Shows lines in an open window (axis 1: w1, 2: w2), raised and redrawn.
void info_window_show(int axis, std::vector<std::string> lines);
// The lines a window shows (empty when it is not open).
std::vector<std::string> info_window_lines(int axis);
// Reads a user-info file and runs the mode over a display without peaks
// (the viewer's command). 0, or -1 when no file was read.
int show_user_infos_on(SpectrumHeader* header, const Region* region, const GrRect* rect, int pixmap);
