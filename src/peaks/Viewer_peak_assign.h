#pragma once
// Peak names from another spectrum: assignment by a segment-wise match of
// the current 1D spectrum, and name transfers by position.
//
// GUI thread only.
#include <span>
#include <string>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct MatchRun;
struct MenuEntry;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

inline constexpr const char kMatchSelectTitle[] = "select files to match";
inline constexpr const char kMatchResultTitle[] = "match result";

// "Assign by Match": matches the current 1D spectrum against chosen
// spectra, shows the result panel and marks the matched segments.
void assign_by_match_cb(plat::Window widget, void* window, void* call_data);
// "assign " of the result panel's popup: the named peaks of the matched
// second data set, shifted segment by segment, join the first one's list.
void assign_from_match_cb(plat::Window widget, void* window, void* call_data);
// "undo assign ": the first data set's list before the last "assign ".
void undo_assign_cb(plat::Window widget, void* window, void* call_data);
// Overlay hook: the matched windows of the second data set's entry over the
// first data set, each labelled with its segment score.
void draw_match_segments(ShellRecord* shell, ViewerObject* object);
// The result panel's popup table ("assign ", "undo assign ").
MenuEntry* assign_popup_menu();
// The run parameters of the assignment match.
void set_assign_match_parameters(MatchRun* run);

// The peaks of entry k of the run moved from the matched spectrum onto the
// current one, segment by segment (each peak at most once), named "<short
// name> <old name>" (39 characters at most). The transferred peaks in
// order.
std::vector<PeakRecord> assign_peaks_by_segments(const MatchRun& run, int k, const SpectrumHeader& current,
                                                 const SpectrumHeader& matched, const char* short_name,
                                                 std::span<const PeakRecord> peaks);
// The third-last component of a path ("" when it has fewer).
std::string match_short_name(const char* path);

// Names of the source data set's peaks given to the nearest destination
// peaks by ppm: 2D to 2D within 10 points of the source axes on both, 2D
// to 1D by the sum of the two ppm values within 10 points of axis 2.
void transfer_names_by_ppm(ViewerObject* source, int source_index, ViewerObject* destination,
                           int destination_index);
// Names of the source peaks given to the nearest destination peaks within
// 10 points on w1 and on w2.
void transfer_names_by_points(std::span<const PeakRecord> source, std::span<PeakRecord> destination);
