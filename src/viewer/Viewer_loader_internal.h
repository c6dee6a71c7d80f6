#pragma once
// Shared pieces of the loader's kind branches (Viewer_loader.cpp and the
// branch files beside it). Not for other callers.
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/model/Viewer_objects.h"

struct ShellRecord;
struct SpectrumHeader;
struct ViewerState;
struct MsScanRef;
struct LoadOptions;

namespace loader_detail {

// One call of load_objects as the branches see it.
struct LoadCall {
    ViewerState* state = nullptr;
    ShellRecord* window = nullptr;
    char** origin_texts = nullptr;
    int origin = 0;
    int place = 1;     // call place_new_object after choosing the object
    int new_flag = 0;  // its second argument
    const LoadOptions* options = nullptr;
    const MsScanRef* scan_ref = nullptr;
    int n = 0;  // number of names of the call
    bool progress = false;  // the progress window is open
    // Why the current name loads nothing, when a branch knows; the first
    // reason given stays.
    std::string* why = nullptr;
};

// Outcome of one branch for one name: kNext goes on with the next branch,
// kLoaded marks the name as loaded (and goes on), kMade made a data set that
// does not count as loaded (and goes on), kSkip drops the name without its
// end step, kStop ends the loop (the end steps of the call run), kEndCall
// ends the call at once.
enum class Turn { kNext, kLoaded, kMade, kSkip, kStop, kEndCall };

// Gives the reason why the current name loads nothing (kept when one was
// given before) and answers t.
Turn refuse(const LoadCall& c, Turn t, const std::string& reason);

bool ends_with(const std::string& s, const char* tail);
bool contains(const std::string& s, const char* part);
// Last path component ("/" or "\\").
std::string file_part(const std::string& s);
// Trailing ".cpr" in any spelling removed, a final "Arr" back to "2rr".
void strip_cpr(std::string& name);
void set_path(SpectrumHeader* h, const std::string& name);

// Colour of name i from the options, null when none given.
const int* colour_of(const LoadCall& c, int i);
// Region of the options, null when none or not finite.
const float* region_of(const LoadCall& c);
// Common set-up: chooses the object (object_for_input_mode), places it,
// copies header into its new (last) data set with the source index and
// gives the object the viewer's display options. Null when no object
// takes the data set.
ViewerObject* common_setup(const LoadCall& c, ObjectKind kind, const SpectrumHeader& header, int source);
// Origin text i and origin code into the last data set.
void finish_data_set(const LoadCall& c, ViewerObject* o, int i);
// Looks up the molecule file of the last data set and attaches it.
void attach_spectrum_molecule(const LoadCall& c, ViewerObject* o);
// Description text of the last data set.
void set_info_text(ViewerObject* o, const char* text);
// Points of a 1D data set made in memory (last data set).
void take_points(ViewerObject* o, std::vector<int32_t> points);

// Kind branches. lower is the lower-cased copy of the name (file part
// lower-cased); name may be rewritten (converted paths).
// Mass spectra (Viewer_loader_ms.cpp).
Turn load_1rm(const LoadCall& c, int i, std::string& name, SpectrumHeader& header);
Turn load_ms_batch(const LoadCall& c, int i, std::string& name, SpectrumHeader& header);
Turn load_ms_instrument(const LoadCall& c, int i, std::string& name, std::string& lower, SpectrumHeader& header);
Turn convert_ms_xml(const LoadCall& c, int i, std::string& name, std::string& lower, SpectrumHeader& header);
// UV, chromatograms and histograms (Viewer_loader_uv.cpp).
Turn load_histogram(const LoadCall& c, int i, std::string& name, SpectrumHeader& header);
Turn load_dad_column(const LoadCall& c, int i, std::string& name, SpectrumHeader& header);
Turn load_u2(const LoadCall& c, int i, std::string& name, SpectrumHeader& header);
Turn load_unt(const LoadCall& c, int i, std::string& name, SpectrumHeader& header);
// 3D cubes (Viewer_3d.cpp).
Turn load_3rrr(const LoadCall& c, int i, std::string& name, SpectrumHeader& header);
// Molecules (Viewer_loader_mol.cpp): q for an SD-file entry.
Turn load_molecule(const LoadCall& c, int i, std::string& name, const std::string& lower, bool q);

}  // namespace loader_detail
