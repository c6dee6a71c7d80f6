/*
 * Turns a list of names, given by the caller, taken from a scan's run or chosen by the user, into
 * data sets of a viewer window. Both load_objects overloads feed load_names, which works out how
 * many names the input mode allows and then takes them one at a time. Each name is stripped,
 * checked and sent through a chain of kind tests, whose loaders get their receiving object from
 * common_setup and answer with a Turn that steers the loop. The window's ViewerState is shared
 * throughout: its input mode, current object and input_n change during a call, and the starting
 * mode is put back at the end.
 */
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_loader_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_jcamp.h"
#include "data/io_pipe.h"
#include "data/io_title.h"
#include "data/io_uv.h"
#include "patterns/Viewer_multiplet.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_menu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_ref_scale.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_select.h"

// --- helpers ---------------------------------------------------------------------------------

int check_file_name_length(const char* name) {
    if (name == nullptr) return 0;
    // Works on a copy, so the caller's name keeps its ";KEY_" part even when the check leaves that
    // part out.
    std::string n = name;
    if (n.size() > static_cast<std::size_t>(kMaxNameLength)) {
        // The part from ";KEY_" on is cut only when the whole name is over the limit. A name 10
        // characters too long with a 30-character key part therefore passes, while one whose bare
        // part is already too long is reported and gives -1.
        const std::size_t key = n.find(";KEY_");
        if (key != std::string::npos) n.resize(key);
    }
    if (n.size() <= static_cast<std::size_t>(kMaxNameLength)) return 0;
    const int length = static_cast<int>(n.size());
    std::string text = "Error:\n...";
    text += n.substr(140);
    char tail[160];
    std::snprintf(tail, sizeof tail, "\n     \nfile name is too long (%d characters)\n%d characters are allowed at most",
                  length, kMaxNameLength);
    text += tail;
    msg_info(text.c_str());
    return -1;
}

// Returns 0 for a match and -1 for none, so callers must compare with 0. The list ends with a null
// pointer. With exact set an entry must equal the end of the name ("x/2rr" matches "2rr");
// otherwise it may stand anywhere in the name.
int name_matches_list(const char* name, const char* const* list, int exact) {
    if (name == nullptr || list == nullptr) return -1;
    const std::size_t n = std::strlen(name);
    for (const char* const* e = list; *e != nullptr; ++e) {
        const std::size_t m = std::strlen(*e);
        if (exact) {
            // The length test comes first, because name + (n - m) would point before the name when
            // the entry is the longer one.
            if (m <= n && std::strcmp(name + (n - m), *e) == 0) return 0;
        } else if (std::strstr(name, *e) != nullptr) {
            return 0;
        }
    }
    return -1;
}

// Tells whether data of the wanted dimension can join the current object. An empty window needs a
// new object in any case; for a data_kind other than 64 the current object is accepted without a
// look at its kind.
int selection_needs_new_object(const ViewerState* state, int data_kind, int dim_mask) {
    if (state == nullptr || state->object_count <= 0) return 1;
    if (data_kind != 64) return 0;
    const ViewerObject* o = state->current;
    const int kind = o ? (o->kind & ~kKindFlag) : 0;
    // The masks are compared as whole values, so a combined mask such as 3 (1D or 2D) matches none
    // of the three tests and gives 0.
    if ((dim_mask == 1 && kind != kKind1D) || (dim_mask == 2 && kind != kKind2D) ||
        (dim_mask == 4 && kind != kKind3D))
        return 1;
    return 0;
}

// Takes the first title line of the data set named by the header. When no line can be read the
// field keeps its former text and -1 comes back.
int read_title_into_field(std::string* field, const SpectrumHeader* header) {
    if (field == nullptr || header == nullptr) return -1;
    std::vector<char> line(1025, '\0');
    char* lines[1] = {line.data()};
    if (read_title_lines(header->path, lines, 1, static_cast<int>(line.size())) < 1) return -1;
    *field = line.data();
    return 0;
}

int check_object_limit(ViewerState* state) {
    if (state == nullptr) return 0;
    // Only the mode that makes a new object is limited here; replacing or adding modes pass even
    // when the window is full.
    if (state->input_mode == kInputNew && state->object_count >= kMaxObjects) {
        msg_info(kObjectLimitText);
        return -1;
    }
    return 0;
}

// Keeps the list ordered from oldest to newest. With A B C D stored, adding B first removes it and
// then appends it, giving A C D B; adding E drops A and gives B C D E.
void add_recent_file(ViewerState* state, const char* path) {
    if (state == nullptr || path == nullptr || *path == '\0') return;
    // The list is stored as "%d|%s|%s|%s|%s": a "|" would split the path.
    if (std::strchr(path, '|') != nullptr) return;
    // A path that does not fit with its terminating null is left out, since a cut path would name
    // some other file.
    if (std::strlen(path) >= kRecentFileSize) return;
    // Removes entry k by moving the later ones down one place, then empties the slot that became
    // free at the end.
    auto drop = [state](int k) {
        for (int j = k; j + 1 < state->recent_count; ++j)
            std::memcpy(state->recent_files[j], state->recent_files[j + 1], kRecentFileSize);
        state->recent_count -= 1;
        state->recent_files[state->recent_count][0] = '\0';
    };
    // Brings the stored count into the array's range before it serves as an index below.
    state->recent_count = std::clamp(state->recent_count, 0, kRecentFiles);
    for (int k = 0; k < state->recent_count; ++k)
        if (std::strcmp(state->recent_files[k], path) == 0) {
            drop(k);
            break;
        }
    // Runs after the duplicate has been removed, so reloading a file that is already in a list of
    // four does not push out the oldest entry as well.
    if (state->recent_count > 3) drop(0);
    std::snprintf(state->recent_files[state->recent_count], kRecentFileSize, "%s", path);
    state->recent_count += 1;
}

// --- the loader -------------------------------------------------------------------------------

namespace loader_detail {

constexpr const char kNoObjectTakesIt[] = "no object of the window can take it";

// The size test keeps s.size() - m from wrapping round when the tail is longer than the text.
bool ends_with(const std::string& s, const char* tail) {
    const std::size_t m = std::strlen(tail);
    return s.size() >= m && s.compare(s.size() - m, m, tail) == 0;
}
bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
std::string file_part(const std::string& s) {
    const std::size_t p = s.find_last_of("/\\");
    return p == std::string::npos ? s : s.substr(p + 1);
}

// Trailing ".cpr" in any of its spellings, a final "Arr" turned back into
// "2rr".
void strip_cpr(std::string& name) {
    // The suffix helper edits a C string in place, so it gets a writable copy with its own
    // terminating null; the result is read back up to the null it leaves.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    for (const char* ext : {"cpr", "CPR", "Cpr"})
        if (strip_companion_suffix(buf.data(), ext) == 1) break;
    name = buf.data();
}

void set_path(SpectrumHeader* h, const std::string& name) {
    std::snprintf(h->path, sizeof h->path, "%s", name.c_str());
    // The length is measured on the stored text and not on name, so the two fields agree even when
    // snprintf had to cut the path.
    h->path_length = static_cast<int32_t>(std::strlen(h->path));
}


// Records why a name was not loaded and hands t back, so that a branch can refuse in one return
// statement. The first reason stays: a later branch that refuses the same name does not overwrite
// it.
Turn refuse(const LoadCall& c, Turn t, const std::string& reason) {
    if (c.why != nullptr && c.why->empty()) *c.why = reason;
    return t;
}

// Gives a pointer to the colour of name i, or null when the call brought no colours. The colours
// array must therefore have an entry for each name loaded.
const int* colour_of(const LoadCall& c, int i) {
    return (c.options && c.options->colours) ? &c.options->colours[i] : nullptr;
}

// A region of non-finite values is no request.
const float* region_of(const LoadCall& c) {
    if (!c.options || !c.options->region) return nullptr;
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(c.options->region[k])) return nullptr;
    return c.options->region;
}

// Common set-up: the receiving object with the read header in its new
// (last) data set and the viewer's display options; null when no object
// takes it.
ViewerObject* common_setup(const LoadCall& c, ObjectKind kind, const SpectrumHeader& header, int source) {
    // The input mode, which load_names may have changed for this very name, decides whether this
    // is a new object or an existing one.
    ViewerObject* o = object_for_input_mode(c.state, kind);
    // Placement is done before the null test, so it also happens when no object took the data.
    if (c.place) place_new_object(c.window, c.new_flag);
    if (o == nullptr || o->data_set_count <= 0) return nullptr;
    const int last = o->data_set_count - 1;
    if (SpectrumHeader* h = object_data_header(o, last)) *h = header;
    // Loaders whose points are read from the data set's files pass source 0; those that hand over
    // points made in memory pass -1.
    if (int32_t* f = object_data_field(o, last)) *f = source;
    apply_display_options(c.state, o);
    return o;
}

// Closing step of a loader: stores the origin and, if the caller gave one, the origin text of name
// i. It indexes the last data set, so it may only run after common_setup has returned an object.
void finish_data_set(const LoadCall& c, ViewerObject* o, int i) {
    const int last = o->data_set_count - 1;
    if (c.origin_texts && c.origin_texts[i])
        if (std::string* t = data_set_origin_text_ref(o, last)) *t = c.origin_texts[i];
    o->data_sets[last].origin = c.origin;
}

void attach_spectrum_molecule(const LoadCall& c, ViewerObject* o) {
    if (o == nullptr || o->data_set_count <= 0) return;
    // Starts out empty, so that "no molecule found" can be recognised by the first character.
    char file[kMoleculeNameSize] = {};
    find_spectrum_molecule_file(&c.state->display, object_data_header(o, o->data_set_count - 1), file,
                                static_cast<int>(sizeof file));
    if (file[0] == '\0') return;
    // The data set remembers its molecule for the popup commands.
    if (char* name = attached_molecule_name(o, o->data_set_count - 1)) str_copy_n(name, file, kMoleculeNameSize);
    attach_molecule(c.window, o, file);
}

void set_info_text(ViewerObject* o, const char* text) {
    if (std::string* t = data_set_description_ref(o, o->data_set_count - 1)) *t = text;
}

// Points of a 1D data set made in memory.
void take_points(ViewerObject* o, std::vector<int32_t> points) {
    // The points are moved into the record only when it is a 1D one; with a record of another type
    // they are dropped.
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[o->data_set_count - 1].record.get());
    if (d) d->points = std::move(points);
}

// Loads a 1D data set from its files. The parameters are read first, so a name that fails there or
// turns out not to be 1D leaves the window's objects untouched. After common_setup the work goes
// on with the header held by the object, no longer with the local one.
Turn load_1r(const LoadCall& c, int i, const std::string& name, SpectrumHeader& header) {
    header.DataTypeCode = 64;
    if (fb_read(&header, name.c_str()) != 0)
        return refuse(c, Turn::kNext, "its processing parameters (procs) are missing or unreadable");
    if (header.dim_code != 1) return refuse(c, Turn::kNext, "not a 1D data set");
    ViewerObject* o = common_setup(c, kKind1D, header, 0);
    if (o == nullptr) return refuse(c, Turn::kNext, kNoObjectTakesIt);
    init_1d_trace(c.state, o, colour_of(c, i), region_of(c));
    const int last = o->data_set_count - 1;
    SpectrumHeader* h = object_data_header(o, last);
    attach_spectrum_molecule(c, o);
    apply_ref_scale(c.window, o, last);
    const TraceView* t = object_1d_data(o, last);
    // Stored peaks are taken up only when the trace itself could be loaded, and only for type bit
    // 64.
    if ((h->DataTypeCode & 64) && t != nullptr && t->loaded) reload_peak_list(o, last);
    read_int_areas(o, last);
    if (h->DataTypeCode & 64) {
        // The count stays as it was when nothing is stored.
        int count = multiplet_count(o, last);
        if (read_multiplets(h, multiplet_list_ref(o, last), &count) == 0) set_multiplet_count(o, last, count);
    }
    // Automatic picking is a fallback: it runs for types with a bit of 0x180000 set, and only when
    // the data set has no peaks by now. It must stay behind reload_peak_list, or stored peaks
    // would not be seen.
    if ((h->DataTypeCode & 0x180000) && peak_count(o, last) == 0) ms_auto_peak_pick(o, last, -1.0, 0, 0);
    read_title_into_field(data_set_info_2_ref(o, last), h);
    finish_data_set(c, o, i);
    return Turn::kLoaded;
}

// Reads the file here but leaves the building of the data set to load_jcamp_spectrum, which other
// code can call with points of its own. The header parameter is unused, because that function
// fills a header itself.
Turn load_jcamp(const LoadCall& c, int i, const std::string& name, SpectrumHeader&) {
    int npoints = 0;
    double frequency = 0.0, width = 0.0, low = 0.0;
    std::string failure;
    std::vector<int32_t> values = jcamp_read_spectrum(name.c_str(), &npoints, &frequency, &width, &low, &failure);
    if (values.empty() || npoints <= 0) return refuse(c, Turn::kNext, failure);
    // The count announced by the reader is limited to the values really delivered, so the trace is
    // not padded with zeros.
    npoints = std::min<int>(npoints, static_cast<int>(values.size()));
    ViewerObject* o = load_jcamp_spectrum(c.window, c.place, c.new_flag, c.origin, c.origin_texts, i, name.c_str(),
                                          width, low, frequency, npoints, values, colour_of(c, i), region_of(c));
    return o != nullptr ? Turn::kLoaded : refuse(c, Turn::kNext, kNoObjectTakesIt);
}

// Converts a table into points held in memory. An unreadable table gives kStop, which ends the
// loop over the names, so the names after it are not tried.
Turn load_tsv(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    std::vector<char> path(name.begin(), name.end());
    // The importer gets a writable path buffer of at least kFbPathSize bytes, together with its
    // size; the added bytes are nulls, so the path stays terminated.
    path.resize(std::max<std::size_t>(path.size() + 1, kFbPathSize), '\0');
    std::vector<int32_t> points;
    if (import_tsv(&header, path.data(), path.size(), 1, &points) != 0 || points.empty())
        return refuse(c, Turn::kStop, "no table of points could be read from it");
    ViewerObject* o = common_setup(c, kKind1D, header, -1);
    if (o == nullptr) return Turn::kNext;
    // The points go into the record before the trace is initialised, the same order as in the
    // other loaders that work from memory.
    take_points(o, std::move(points));
    init_1d_trace(c.state, o, colour_of(c, i), region_of(c));
    // The trace is marked as loaded by hand, as its points were handed over instead of being read
    // for display.
    if (TraceView* t = object_1d_data(o, o->data_set_count - 1)) t->loaded = 1;
    reload_peak_list(o, o->data_set_count - 1);
    set_info_text(o, "converted t ab separated data");
    finish_data_set(c, o, i);
    o->draw_handler = draw_traces;
    o->plot_handler = plot_object_1d;
    return Turn::kLoaded;
}

// Works like load_tsv, but makes a chromatogram object: the title found in the file becomes the
// description, and the summary handler shows a time axis.
Turn load_ctx(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    std::vector<char> title(128, '\0');
    std::vector<int32_t> points = uv_import_text_chromatogram(&header, title.data(), title.size(), name.c_str());
    if (points.empty()) return refuse(c, Turn::kStop, "no chromatogram could be read from it");
    ViewerObject* o = common_setup(c, kKindChromatogram, header, -1);
    if (o == nullptr) return Turn::kNext;
    take_points(o, std::move(points));
    init_1d_trace(c.state, o, colour_of(c, i), region_of(c));
    if (TraceView* t = object_1d_data(o, o->data_set_count - 1)) t->loaded = 1;
    reload_peak_list(o, o->data_set_count - 1);
    set_info_text(o, title.data());
    finish_data_set(c, o, i);
    o->draw_handler = draw_traces;
    o->plot_handler = plot_object_1d;
    o->summary_handler = time_axis_info;
    return Turn::kLoaded;
}

Turn load_2rr(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    // A data set converted by an earlier branch keeps its own (plain) type,
    // whose header lives in its fb alone.
    if (!fb_is_plain_type(header.DataTypeCode)) header.DataTypeCode = 64;
    if (contains(name, ".ft2")) {
        std::vector<char> path(name.begin(), name.end());
        path.resize(std::max<std::size_t>(path.size() + 1, kFbPathSize), '\0');
        if (import_ft2(path.data(), path.size()) != 0)
            return refuse(c, Turn::kStop, "the 2D spectrum could not be converted");
        // The conversion may rewrite the path in its buffer. The new path must replace name, since
        // fb_read below and the caller's list both go on with it.
        name = path.data();
    }
    if (fb_read(&header, name.c_str()) != 0)
        return refuse(c, Turn::kNext, "its processing parameters (procs, proc2s) are missing or unreadable");
    // The data file must open; the display reads open it again for each
    // read (source index 0), so no descriptor is kept here.
    {
        const int fd = io_open_2d_data(&header);
        if (fd < 0) return Turn::kNext;
        ::close(fd);
    }
    // Bit 64 of dim_code, known only after fb_read, selects the flagged variety of the 2D kind.
    // Kind comparisons elsewhere mask this flag out, so both varieties count as 2D there.
    const ObjectKind kind = (header.dim_code & 64) ? (kKind2D | kKindFlag) : kKind2D;
    ViewerObject* o = common_setup(c, kind, header, 0);
    if (o == nullptr) return refuse(c, Turn::kNext, kNoObjectTakesIt);
    init_2d_display(c.state, o, colour_of(c, i), region_of(c));
    const int last = o->data_set_count - 1;
    apply_ref_scale(c.window, o, last);
    reload_peak_list(o, last);
    attach_spectrum_molecule(c, o);
    read_title_into_field(data_set_info_2_ref(o, last), object_data_header(o, last));
    // The first data set of an object has its peak flag cleared when type bit 0x100000 is set;
    // data sets added later copy the flag of the first, so that one object shows its peaks in one
    // way.
    if (o->data_set_count == 1 && (header.DataTypeCode & 0x100000)) o->data_sets[last].peak_flags[0] = 0;
    else if (last > 0) o->data_sets[last].peak_flags[0] = o->data_sets[0].peak_flags[0];
    finish_data_set(c, o, i);
    return Turn::kLoaded;
}

}  // namespace loader_detail

// Builds a 1D data set from points in memory, without reading parameter files. It returns null
// when the window has no viewer state, the name is null, npoints is not positive or no object
// takes the data.
ViewerObject* load_jcamp_spectrum(ShellRecord* window, int place, int new_flag, int origin, char** origin_texts, int i,
                                  const char* name, double width, double low_edge, double frequency, int npoints,
                                  std::span<const int32_t> values, const int* colour, const float* region) {
    using namespace loader_detail;
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || name == nullptr || npoints <= 0) return nullptr;
    // A LoadCall of its own lets common_setup and finish_data_set be used here. It carries no
    // options, which is why colour and region come in as separate arguments.
    LoadCall c;
    c.state = state;
    c.window = window;
    c.place = place;
    c.new_flag = new_flag;
    c.origin = origin;
    c.origin_texts = origin_texts;
    SpectrumHeader header{};
    set_path(&header, name);
    header.dim_code = 1;
    header.DataTypeCode = 64;
    // Both axis entries get the same values. The step is the width shared out over the points: a
    // width of 10 over 1000 points gives 0.01.
    for (int a = 0; a < 2; ++a) {
        header.SI[a] = npoints;
        header.width[a] = static_cast<float>(width);
        header.low_edge[a] = static_cast<float>(low_edge);
        header.step[a] = static_cast<float>(width / npoints);
    }
    header.SF[0] = static_cast<float>(frequency);
    ViewerObject* o = common_setup(c, kKind1D, header, -1);
    if (o == nullptr) return nullptr;
    const int last = o->data_set_count - 1;
    // Makes the vector exactly npoints long, as the header promises. With npoints 8, five values
    // are followed by three zeros, and of ten values the last two are dropped.
    std::vector<int32_t> points(values.begin(), values.begin() + std::min<std::size_t>(values.size(), npoints));
    points.resize(static_cast<std::size_t>(npoints), 0);
    take_points(o, std::move(points));
    init_1d_trace(state, o, colour, region);
    if (TraceView* t = object_1d_data(o, last)) t->loaded = 1;
    apply_ref_scale(window, o, last);
    read_title_into_field(data_set_info_2_ref(o, last), object_data_header(o, last));
    finish_data_set(c, o, i);
    o->draw_handler = draw_traces;
    o->plot_handler = plot_object_1d;
    o->summary_handler = nmr_info;
    return o;
}

namespace {
using namespace loader_detail;

// Names per call the input mode allows, with the placement settings of c.
int most_names(const ViewerState* state, int data_kind, int dim_mask, LoadCall& c) {
    // Sets the upper limit of names for this call and, on the way, new_flag and place in c, which
    // common_setup uses later. It must therefore run before the first name is loaded.
    int most = 1;
    switch (state->input_mode) {
        case kInputNew:
            // Objects already in the window count against the limit: with 3 present, kMaxLoadNames
            // - 3 names may follow.
            most = kMaxLoadNames - state->object_count;
            c.new_flag = 1;
            break;
        case kInputReplaceCurrent:
        case kInputReplaceAll:
        case kInputReplaceLastOfKind:
            most = kMaxLoadNames;
            break;
        case kInputAddSameKind:
            if (selection_needs_new_object(state, data_kind, dim_mask)) {
                most = kMaxLoadNames;
                c.new_flag = 1;
            } else {
                // The names join the current object, so its existing data sets use up part of the
                // limit.
                most = kMaxLoadNames - (state->current ? state->current->data_set_count : 0);
            }
            break;
        case kInputAttach:
        case kInputReplaceAttached:
            most = 1;
            // Attached data goes without placement, so common_setup skips place_new_object.
            c.place = 0;
            break;
        default:
            most = 1;
            break;
    }
    // A window that is already over the limit gives 0 and not a negative count, which would break
    // the array sizes in gather_names.
    return std::max(most, 0);
}

// The names of the call: the caller's (at most `most`), the scan's run, or
// the user's choice. Nothing when the caller's names hold a null among those
// taken.
std::optional<std::vector<std::string>> gather_names(const std::vector<std::string>& names, bool given,
                                                     int null_at, int most, int select_flags, int data_kind,
                                                     int dim_mask, const MsScanRef* scan_ref) {
    std::vector<std::string> list;
    if (given) {
        // names ends just before the null, so the null is counted as one more entry. For "a", "b",
        // null with most 5, take is 3 and the call is refused; with most 2, take is 2, the null
        // lies beyond it and both names load.
        const int take = std::min<int>(static_cast<int>(names.size()) + (null_at >= 0 ? 1 : 0), most);
        if (null_at >= 0 && null_at < take) return std::nullopt;
        list.assign(names.begin(), names.begin() + take);
    } else if (scan_ref != nullptr && scan_ref->run != nullptr) {
        list.emplace_back(scan_ref->run->path);
    } else {
        // The selection writes its texts into storage, 256 bytes for each name, and out is read up
        // to its first null. The names are copied into strings because both buffers end with this
        // block.
        std::vector<char*> out(static_cast<std::size_t>(most) + 1, nullptr);
        std::vector<char> storage(static_cast<std::size_t>(most + 1) * 256, '\0');
        const int got = general_data_select(out.data(), storage.data(), most, data_kind, dim_mask, select_flags,
                                            nullptr, nullptr);
        for (int k = 0; k < got && out[k] != nullptr; ++k) list.emplace_back(out[k]);
    }
    return list;
}

// Several names in a replacing mode replace the 1D objects one after
// another (mode 16), counted in input_n; otherwise input_n is the count.
void choose_replacement_count(ViewerState* state, int n) {
    if ((state->input_mode == kInputReplaceCurrent || state->input_mode == kInputReplaceLastOfKind) && n > 1) {
        state->input_mode = kInputReplaceNthOfKind;
        int n1d = 0;
        for (int k = 0; k < state->object_count; ++k)
            if (state->objects[k] && (state->objects[k]->kind & ~kKindFlag) == kKind1D &&
                state->objects[k]->attached_marker == 0)
                ++n1d;
        // Counts the 1D objects that are not attached to another one. With three such objects
        // input_n starts at 3 and goes down by one as names complete their turn.
        state->display.input_n = n1d;
    } else {
        state->display.input_n = n;
    }
}

// In the replace-all mode name k goes to object table_object[k] with mode
// table_mode[k]: the window's data sets in order, replaced one for one.
struct ReplaceTable {
    bool active = false;
    std::array<int, kMaxLoadNames> object{};
    std::array<int, kMaxLoadNames> mode{};
};

// The table is made once before the first load, because the loads themselves change the objects it
// is drawn from. Outside the replace-all mode it stays inactive.
ReplaceTable replace_table(const ViewerState* state) {
    ReplaceTable t;
    t.active = state->input_mode == kInputReplaceAll;
    if (!t.active) return t;
    int k = 0;
    for (int j = 0; j < state->object_count && k < kMaxLoadNames; ++j) {
        const ViewerObject* o = state->objects[j].get();
        if (o == nullptr) continue;
        // The first data set of an object replaces it and the others are added to it. Two objects
        // with 2 and 1 data sets give object 0, 0, 1 and mode replace, add, replace.
        for (int d = 0; d < o->data_set_count && k < kMaxLoadNames; ++d, ++k) {
            t.object[k] = j;
            t.mode[k] = d == 0 ? kInputReplaceCurrent : kInputAddSameKind;
        }
    }
    return t;
}

void take_table_entry(ViewerState* state, const ReplaceTable& t, int i) {
    if (!t.active) return;
    state->input_mode = t.mode[i];
    // The stored index is compared with the present object count, since earlier names of the call
    // may have changed it. The index and the pointer to the current object are set together so
    // that they agree.
    if (t.mode[i] != kInputNew && t.object[i] < state->object_count) {
        state->current_index = t.object[i];
        state->current = state->objects[t.object[i]].get();
    }
}

// A spectra-base entry whose origin cannot be fetched from a connected
// database is reported.
void fetch_spectra_base_origin(SpectrumHeader& header, const std::string& name) {
    // Stays silent in two cases: the origin was fetched, or there is no connection at all. Only a
    // failed request on a live connection gives a message.
    if (sql_copy_origin(&header, nullptr, name.c_str()) >= 0 || !sql_is_connected()) return;
    const SqlOrigin& so = header.runtime.sql_origin;
    char text[512];
    std::snprintf(text, sizeof text,
                  "spectrum requested from SQL, but fails\nSQL data base = %s\nVUVOD         = %s\nindex         "
                  "= %d\n",
                  so.database_name, so.vuvod_name, so.index);
    msg_info(text);
}

// What one name's turn came to.
struct NameTurn {
    Turn turn = Turn::kNext;  // kNext, kSkip, kStop or kEndCall
    bool loaded = false;      // counts as loaded (recent files)
    bool made = false;        // some data set was made
    bool accepted = false;    // the name is of a kind the viewer reads
};

// The kind branches, in their order. They are separate tests: a name can
// pass through more than one (a converted peak list then loads as 2rr).
void run_kind_branches(const LoadCall& c, int i, std::string& name, std::string& lower, SpectrumHeader& header,
                       NameTurn& r) {
    // Folds a branch's answer into r. A loaded or made data set leaves the turn at kNext, so later
    // tests still run for the same name; only skip, stop and end of call shut them off through
    // next().
    auto apply = [&](Turn t) {
        if (t == Turn::kLoaded) r.loaded = r.made = true;
        else if (t == Turn::kMade) r.made = true;
        else if (t == Turn::kSkip || t == Turn::kStop || t == Turn::kEndCall) r.turn = t;
    };
    auto next = [&r]() { return r.turn == Turn::kNext; };
    // Taken once from the name as it came in. Branches below may rewrite lower, for instance the
    // XML conversion, so the 2D, 3D and histogram panel tests work out the file part afresh.
    const std::string file = file_part(lower);
    // JCAMP-DX spectra.
    if (contains(lower, ".dx") || contains(lower, ".jdx")) apply(load_jcamp(c, i, name, header));
    // Text tables and 1D mass spectra.
    if (next() && ends_with(lower, ".tsv")) apply(load_tsv(c, i, name, header));
    if (next() && ends_with(lower, "1rm")) apply(load_1rm(c, i, name, header));
    // A 1D histogram data file is never loaded as a spectrum.
    if (next() && file == "1r.hist") apply(refuse(c, Turn::kSkip, "a histogram's data file, not a spectrum"));
    // 1D NMR data sets; "1r.s" only for the statistics tool.
    if (next() && (file == "1r.qy" || file == "1r" || (file == "1r.s" && c.origin == 256)))
        apply(load_1r(c, i, name, header));
    else if (next() && file == "1r.s")
        refuse(c, Turn::kNext, "a statistics tool's data set, loaded by that tool only");
    // Histograms and the diode-array column.
    if (next() && contains(lower, "histogram")) apply(load_histogram(c, i, name, header));
    if (next() && lower == "dad column") apply(load_dad_column(c, i, name, header));
    // Instrument files of mass spectra: batch runs, interactive loads.
    if (next() && (ends_with(lower, ".ascii") || ends_with(lower, ".cdf"))) {
        // Origin 8 marks a batch run. The same value keeps its names out of the recent-file list
        // at the end of the turn.
        if (c.origin == 8) apply(load_ms_batch(c, i, name, header));
        else apply(load_ms_instrument(c, i, name, lower, header));
    }
    // Diode-array files, trace files and text chromatograms.
    if (next() && ends_with(lower, ".u2")) apply(load_u2(c, i, name, header));
    if (next() && ends_with(lower, ".unt")) apply(load_unt(c, i, name, header));
    if (next() && ends_with(lower, ".ctx")) apply(load_ctx(c, i, name, header));
    // An MS peak list in XML is converted; the converted data set then loads
    // as 2rr.
    if (next() && ends_with(lower, ".xml")) apply(convert_ms_xml(c, i, name, lower, header));
    // 2D and 3D data sets.
    if (next() && (file_part(lower) == "2rr" || ends_with(lower, "2rr") || ends_with(lower, "ft2")))
        apply(load_2rr(c, i, name, header));
    if (next() && file_part(lower) == "3rrr") apply(load_3rrr(c, i, name, header));
    // Molecules: an SD-file entry, molecule files.
    if (next()) {
        // The colon separates an entry inside an SD-file ("set.sdf:3") from the file itself
        // ("set.sdf"); q tells load_molecule which of the two it has.
        const bool q = contains(lower, ".sdf:");
        const bool m = ends_with(lower, ".mol") || ends_with(lower, ".sdf") ||
                       (contains(lower, "db:") && contains(lower, ".mol")) || ends_with(lower, ".pdb") ||
                       ends_with(lower, ".xplor");
        if (q || m) apply(load_molecule(c, i, name, lower, q));
    }
    // A hyphenated-run index ends the call.
    if (next() && ends_with(lower, ".hdx")) {
        // Input is released here, because a turn of kEndCall makes load_names finish without its
        // usual closing steps, and those include the release.
        ShellInputEnable(c.window);
        load_hyphenation_run(c.window, name.c_str(), 1);
        if (c.progress) show_progress(kLoadProgressText, c.n, c.n);
        r.turn = Turn::kEndCall;
        r.made = true;
        return;
    }
    // A histogram file shown as a data panel ends the call; a failed load
    // goes on with the name's end step.
    if (next() && ends_with(lower, ".hist") && file_part(lower) != "arr.hist" && !contains(lower, "1r.hist")) {
        ShellInputEnable(c.window);
        if (load_histogram_panel(name.c_str(), c.window) >= 0) {
            if (c.progress) show_progress(" ", c.n, c.n);
            r.turn = Turn::kEndCall;
            r.made = true;
        } else {
            // Only the reason is wanted here: the returned Turn is ignored and the name's turn
            // stays at kNext.
            refuse(c, Turn::kNext, "no histogram panel could be made from it");
        }
    }
}

// One name: companion suffix off, length and kind checks, then the kind
// branches.
NameTurn load_one_name(const LoadCall& c, int i, std::string& name, bool spectra_base, SpectrumHeader& header) {
    NameTurn r;
    // Comes first, because the kind tests look at the end of the name: "2rr.cpr" has to become
    // "2rr" to be recognised.
    strip_cpr(name);
    if (check_file_name_length(name.c_str()) != 0) {
        r.turn = Turn::kSkip;
        return r;
    }
    std::vector<char> lower_buf(name.size() + 1, '\0');
    copy_line_lower_filename(lower_buf.data(), lower_buf.size(), name.c_str());
    std::string lower = lower_buf.data();
    const char* const* accepted = static_cast<const char* const*>(c.state->accepted_files);
    // A window without a list of its own falls back on the viewer's general list. The match is by
    // substring, so an entry may stand anywhere in the lowered name.
    if (accepted == nullptr) accepted = kViewerAcceptedFiles;
    if (name_matches_list(lower.c_str(), accepted, 0) != 0) {
        r.turn = Turn::kSkip;
        return r;
    }
    // Set only after the list check, so that reason_for can tell an unknown kind of file from one
    // that is known but could not be read.
    r.accepted = true;
    // Runs before the kind branches, so that they receive the header with the origin already in
    // it. Molecule entries go without this request.
    if (spectra_base && !contains(lower, ".mol")) fetch_spectra_base_origin(header, name);
    run_kind_branches(c, i, name, lower, header, r);
    return r;
}

// Names that stand for no file of their own.
bool names_no_file(const std::string& name, bool spectra_base) {
    // For these names a test for a file on disk would fail even though they are valid, so
    // reason_for leaves it out.
    return spectra_base || name == "dad column" || contains(name, "db:") || contains(name, ".sdf:");
}

// Why a name loads nothing, for the user: the branch's reason when it gave
// one, else what the name itself shows.
std::string reason_for(const std::string& name, bool spectra_base, const NameTurn& r, const std::string& why) {
    // The missing file is tested before the branch's own reason. Otherwise a mistyped path ending
    // in "1r" would be blamed on missing processing parameters.
    if (!names_no_file(name, spectra_base)) {
        const std::string cpr = make_companion_name(name, "cpr");
        // Data stored only under its ".cpr" companion name counts as present; file_exists answers
        // 0 for a file that is there.
        if (file_exists(name.c_str()) != 0 && file_exists(cpr.c_str()) != 0) return "no such file or folder";
    }
    if (!why.empty()) return why;
    // Asked before the accepted kind, so that a folder is named as such and not as an unknown kind
    // of file.
    if (path_is_directory(name.c_str()) == 1) return "a folder, not a data file";
    if (!r.accepted) return "not a kind of file the viewer reads";
    return "its data could not be read";
}

// Loads opened by the user (menus, command line, recent files, dropped
// files, the file dialog) tell about every name that loads nothing.
bool reports_names(int origin) { return origin == 1 || origin == 16 || origin == 64 || origin == 128; }

// null_at: index of the first null entry of the caller's names, -1 when
// none.
void load_names(std::vector<std::string>& names, bool given, int null_at, char** origin_texts, int select_flags,
                int data_kind, int dim_mask, int origin, int relayout, ShellRecord* window,
                const MsScanRef* scan_ref, const LoadOptions* options) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    // Start: no hint any more, room for an object, input blocked.
    clear_start_hint_once();
    // Stands before input is disabled, so this early return has nothing to release.
    if (check_object_limit(state) != 0) return;
    ShellInputDisable(window);
    // Kept because choose_replacement_count and take_table_entry overwrite the mode while the
    // names are worked through.
    const int start_mode = state->input_mode;

    LoadCall c;
    c.state = state;
    c.window = window;
    c.origin_texts = origin_texts;
    c.origin = origin;
    c.options = options;
    c.scan_ref = scan_ref;
    const int most = most_names(state, data_kind, dim_mask, c);

    auto end_call = [&](bool full) {
        // The mode the call started with, also after mode 16 (which came
        // from 1 or 8): a mode-8 call must not leave the window in mode 1.
        state->input_mode = start_mode;
        // A partial end only restores the mode. It serves the branches that end the call
        // themselves and have already released input.
        if (!full) return;
        if (relayout) invalidate_layout(state);
        if (state->new_objects_hook) state->new_objects_hook(window);
        refresh_panels(state, -1);
        ShellInputEnable(window);
        if ((state->command_state & (kCommandInteractive | kCommandInteractive2)) == 0) build_viewer_menus(window);
    };

    std::optional<std::vector<std::string>> gathered =
        gather_names(names, given, null_at, most, select_flags, data_kind, dim_mask, scan_ref);
    // A null among the names taken refuses the whole call before anything is loaded. The input
    // mode has not been changed yet, so releasing input is enough.
    if (!gathered) {
        ShellInputEnable(window);
        return;
    }
    std::vector<std::string>& list = *gathered;
    c.n = static_cast<int>(list.size());
    // An empty list, for example when nothing was chosen or the window has no room left, still
    // goes through the full closing steps, which release input.
    if (c.n == 0) {
        end_call(true);
        return;
    }
    choose_replacement_count(state, c.n);
    // Spectra-base names hold no path separator but a blank.
    const std::string& first = list.front();
    // Decided by the first name alone and then applied to the whole list. "dad column" holds a
    // blank too and has to be excluded by name.
    const bool spectra_base = first.find_first_of("/\\") == std::string::npos &&
                              first.find(' ') != std::string::npos && first != "dad column";
    c.progress = c.n > kLoadProgressNames;
    if (c.progress) show_progress(kLoadProgressText, 0, c.n);
    const ReplaceTable table = replace_table(state);

    int progress_at = 0;
    SpectrumHeader header{};
    for (int i = 0; i < c.n; ++i) {
        take_table_entry(state, table, i);
        // Cleared for each name, since load_2rr looks at the type code before it reads any
        // parameters and would otherwise act on the one left by the name before.
        header = SpectrumHeader{};
        std::string& name = list[static_cast<std::size_t>(i)];
        std::string why;
        c.why = &why;
        // The count before the load is compared with the count after it, so a reader that already
        // told the user about the failure is not followed by a second message.
        const unsigned long messages_before = messages_put_out();
        const NameTurn r = load_one_name(c, i, name, spectra_base, header);
        // why lives only for this round of the loop, so the pointer to it is taken back before it
        // goes out of scope.
        c.why = nullptr;
        // The stripped or converted name goes back to the caller. Names from the scan or the
        // selection have no counterpart there, hence the test of the size.
        if (i < static_cast<int>(names.size())) names[static_cast<std::size_t>(i)] = name;
        // One message for a name that gave nothing and whose reader said
        // nothing itself.
        if (!r.made && reports_names(origin) && name != "dad column" && messages_put_out() == messages_before)
            report_not_loaded(name, reason_for(name, spectra_base, r, why));
        if (r.turn == Turn::kEndCall) {
            end_call(false);
            return;
        }
        // A skipped name leaves input_n as it is, so it uses up no replacement, and it moves no
        // progress.
        if (r.turn == Turn::kSkip) continue;
        // The remaining names are dropped, but the full closing steps below still run.
        if (r.turn == Turn::kStop) break;
        // End of the name's turn: one replacement used, the recent-file list,
        // the progress window.
        state->display.input_n -= 1;
        // Only data sets really loaded are listed; batch runs and windows in one of the
        // interactive command states leave the list alone.
        if (r.loaded && origin != 8 && (state->command_state & (kCommandInteractive | kCommandInteractive2)) == 0)
            add_recent_file(state, name.c_str());
        if (c.progress) show_progress(kLoadProgressText, progress_at = i + 1, c.n);
    }
    // After a stop, or when the last names were skipped, the display would stay below the total,
    // so it is brought to its end here.
    if (c.progress && progress_at < c.n) show_progress(kLoadProgressText, c.n, c.n);
    end_call(true);
}

}  // namespace

void report_not_loaded(const std::string& name, const std::string& reason) {
    const std::string text = name + ": cannot be loaded (" + reason + ")";
    msg_info(text.c_str());
}

std::string not_loaded_reason(const std::string& name) {
    // Stands for a name of an accepted kind whose branches gave no reason. The answer can thus be
    // a missing file, a folder or unreadable data, but not an unknown kind.
    NameTurn read_but_empty;
    read_but_empty.accepted = true;
    return reason_for(name, false, read_but_empty, "");
}

void load_objects(std::vector<std::string>& names, char** origin_texts, int select_flags, int data_kind,
                  int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                  const LoadOptions* options) {
    // An empty vector means that no names were given, so they come from the scan or the user's
    // choice. On return the entries handled hold their stripped or converted names.
    load_names(names, !names.empty(), -1, origin_texts, select_flags, data_kind, dim_mask, origin, relayout, window,
               scan_ref, options);
}

void load_objects(char** names, int count, char** origin_texts, int select_flags, int data_kind, int dim_mask,
                  int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                  const LoadOptions* options) {
    std::vector<std::string> list;
    int null_at = -1;
    const bool given = names != nullptr && count > 0;
    if (given) {
        // Copies at most kMaxLoadNames names and stops at the first null, whose index is passed
        // on. Whether that null matters is decided in gather_names, once the limit of the input
        // mode is known.
        for (int k = 0; k < count && k < kMaxLoadNames; ++k) {
            if (names[k] == nullptr) {
                null_at = k;
                break;
            }
            list.emplace_back(names[k]);
        }
    }
    load_names(list, given, null_at, origin_texts, select_flags, data_kind, dim_mask, origin, relayout, window,
               scan_ref, options);
    // Rewrites go back into the caller's texts where they fit (they only
    // shorten a name: the companion suffix removed).
    for (std::size_t k = 0; k < list.size(); ++k)
        if (list[k].size() <= std::strlen(names[k])) std::memcpy(names[k], list[k].c_str(), list[k].size() + 1);
}
