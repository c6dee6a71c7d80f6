#pragma once
// Helpers of the loader (load_objects, Viewer.h): name checks, the choice
// whether a selection needs a new object, titles, the object limit and the
// recent-file list.
//
// GUI thread only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ShellRecord;
struct SpectrumHeader;
struct ViewerState;
struct ViewerObject;
struct MsScanRef;
struct LoadOptions;

inline constexpr int kMaxNameLength = 180;
inline constexpr int kMaxLoadNames = 256;
inline constexpr int kLoadProgressNames = 20;  // more names open the progress window

inline constexpr const char kLoadProgressText[] = "Loading data in progress";
inline constexpr const char kObjectLimitText[] = "Upper limit of objects already reached\nChange InputOptions";

// 0 when the name is short enough, -1 after the "file name is too long"
// message. A long name is first cut at its user-key part (";KEY_").
int check_file_name_length(const char* name);
// 0 when some entry of the null-ended list is found in name (exact: also at
// its very end), -1 when none is.
int name_matches_list(const char* name, const char* const* list, int exact);
// 1 when the window has no object, or (data kind 64) the current object
// cannot take the selection's dimension; 0 otherwise.
int selection_needs_new_object(const ViewerState* state, int data_kind, int dim_mask);
// The first title line (up to 1,024 characters) of the data set; -1 when
// there is none (field unchanged).
int read_title_into_field(std::string* field, const SpectrumHeader* header);
// 0, or -1 after the message when input mode 0 meets 256 or more objects.
int check_object_limit(ViewerState* state);
// Records path as the newest recent file (each path once, at most 4). A
// path holding "|" cannot be stored in the list's settings text and is not
// recorded.
void add_recent_file(ViewerState* state, const char* path);

// Tells the user that name loads nothing: "<name>: cannot be loaded (<reason>)".
void report_not_loaded(const std::string& name, const std::string& reason);
// Why a name of a kind the viewer reads gave nothing: "no such file or
// folder", "a folder, not a data file" or "its data could not be read".
std::string not_loaded_reason(const std::string& name);

// The loader on caller-owned names: rewrites of a name (companion suffix
// removed, converted paths) are made in the vector's strings.
void load_objects(std::vector<std::string>& names, char** origin_texts, int select_flags, int data_kind,
                  int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                  const LoadOptions* options);

// The 1D NMR data set of a JCAMP-DX spectrum (npoints values, width and low
// edge in ppm): chooses and (with place) places the object, sets the header
// up, installs the 1D draw and plot operations and the NMR summary. The
// receiving object, or null when none takes the data set.
ViewerObject* load_jcamp_spectrum(ShellRecord* window, int place, int new_flag, int origin, char** origin_texts, int i,
                                  const char* name, double width, double low_edge, double frequency, int npoints,
                                  std::span<const int32_t> values, const int* colour, const float* region);
