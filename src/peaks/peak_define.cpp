/*
 * Gives the peak commands their common steps: choosing the object to work on, asking and
 * reporting, editing one peak, and copying peaks between a cube and a plane taken from it. A
 * command first gets its object from current_spectrum_object, which may turn to an attached object
 * or a parent. Adding a peak sets the position, then reads the intensity from memory or from the
 * data file, then appends to the list. The scoped classes at the end undo a command claim, a
 * prompt or an input block when they go out of scope.
 */
#include "peaks/peak_define.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "data/io_3d_1.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_propagation.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/model_cube.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Strips the flag bit so that kinds compare equal with or without it. A null object gives 0, which
// the callers treat as no accepted kind.
ObjectKind kind_of(const ViewerObject* o) { return o != nullptr ? (o->kind & ~kKindFlag) : 0; }

bool is_1d_trace_kind(ObjectKind k) {
    return k == kKind1D || k == kKindUv1D || k == kKindChromatogram || k == kKindMs1D;
}

// Nearest whole point of a fractional position.
int rounded(float position) { return static_cast<int>(position + 0.5f); }

// Bounds lo..hi of the block of `half` points each side of centre, inside
// 1..size.
struct BlockAxis {
    // The defaults describe an empty block: last - first + 1 is 0 until block_axis fills both
    // ends.
    int first = 1;
    int last = 0;
    int count() const { return last - first + 1; }
};
BlockAxis block_axis(int centre, int size, int half = 1) {
    BlockAxis a;
    // At an edge the block shrinks and does not shift: centre 1 of 100 gives 1..2 with count 2,
    // centre 50 gives 49..51 with count 3. Readers must therefore find the centre through first,
    // not assume it is the middle point.
    a.first = std::max(1, centre - half);
    a.last = std::min(size, centre + half);
    return a;
}

// A data file opened for one read.
class OpenedDataFile {
public:
    explicit OpenedDataFile(SpectrumHeader* header) : fd_(io_open_2d_data(header)) {}
    ~OpenedDataFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is forbidden because two copies would close the same descriptor, and the second
    // close could hit a file opened in between.
    OpenedDataFile(const OpenedDataFile&) = delete;
    OpenedDataFile& operator=(const OpenedDataFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Intensity of a 1D trace at the rounded column (0 outside its points); an
// MS 1D peak is named by the axis value.
void fill_1d_intensity(ViewerObject* object, int i, float col, PeakRecord* record) {
    const int32_t* points = object_data_points(object, i);
    const int n = object_data_point_count(object, i);
    const int k = rounded(col);
    // Points are numbered from 1 while the array starts at 0, hence k - 1. A position outside 1..n
    // leaves the intensity that add_peak_at set to 0.
    if (points != nullptr && k >= 1 && k <= n) record->intensity = points[k - 1];
    if (kind_of(object) != kKindMs1D) return;
    float value = 0.0f;
    if (const SpectrumHeader* h = object_data_header(object, i); h != nullptr && unit_point_to_value(h, 1, col, &value) == 0)
        std::snprintf(record->name, sizeof record->name, "%5.3f", static_cast<double>(value));
}

// Intensity of a 2D data set: the value at the rounded position of the
// 3 x 3 block around it, from the matrix in memory when the data set keeps
// one, else from the data file.
void fill_2d_intensity(ViewerObject* object, int i, float row, float col, PeakRecord* record) {
    SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr) return;
    const int r = rounded(row), c = rounded(col);
    // Each early return leaves the intensity at the 0 set by add_peak_at, so the peak is still
    // added, only without a measured height.
    if (r < 1 || r > h->SI[0] || c < 1 || c > h->SI[1]) return;
    const BlockAxis rows = block_axis(r, h->SI[0]), cols = block_axis(c, h->SI[1]);
    const Region block{rows.first, rows.last, cols.first, cols.last};
    // The header is copied so that the block's reduced size does not reach the data set's own
    // header. With the reduced size equal to the block's extent, each output value stands for one
    // point and no points are merged.
    SpectrumHeader target = *h;
    target.reduced_size[0] = rows.count();
    target.reduced_size[1] = cols.count();
    std::array<int32_t, 9> values{};
    const std::span<int32_t> out(values.data(), static_cast<std::size_t>(rows.count() * cols.count()));
    int result = -1;
    const auto* d = dynamic_cast<const DataSet2D*>(object->data_sets[i].record.get());
    const std::size_t full = static_cast<std::size_t>(h->SI[0]) * static_cast<std::size_t>(h->SI[1]);
    // The matrix is used only when it holds at least SI[0] * SI[1] values, because the source
    // header below describes it at full size. A smaller one sends the read to the data file.
    if (d != nullptr && !d->matrix.empty() && d->matrix.size() >= full) {
        SpectrumHeader source = *h;
        source.reduced_size[0] = h->SI[0];
        source.reduced_size[1] = h->SI[1];
        result = reduce_2d_region_maxabs(&source, &target, &block, d->matrix, out);
    } else {
        const int32_t* field = object_data_field(object, i);
        // A field of 1 or more is passed on as the file to read from, which saves opening it
        // again. Otherwise the file is opened for this one read and closed at the end of the
        // branch.
        if (field != nullptr && *field >= 1) {
            result = io_read_2d_submatrices(&target, &block, *field, out, nullptr);
        } else {
            OpenedDataFile file(&target);
            result = io_read_2d_submatrices(&target, &block, file.fd(), out, nullptr);
        }
    }
    // Values are packed by the real block width, not by 3. For r = 1 and c = 5 the block is rows
    // 1..2 and columns 4..6, so the index is 0 * 3 + 1 = 1.
    if (result == 0) record->intensity = out[static_cast<std::size_t>((r - rows.first) * cols.count() + c - cols.first)];
}

// Intensity of a cube: the value at the rounded position of the 3 x 3 x 3
// block around the peak.
void fill_3d_intensity(ViewerObject* object, int i, PeakRecord* record) {
    DataSet3D* cube = object_cube(object, i);
    if (cube == nullptr) return;
    // Works on a copy, since the loop below writes the block's size into reduced_size and the
    // cube's own header must keep its values.
    SpectrumHeader h = cube->cube_header;
    const int centre[3] = {rounded(record->w1), rounded(record->w2), rounded(record->w3)};
    CubeRegion region{};
    BlockAxis axes[3];
    for (int k = 0; k < 3; ++k) {
        // One axis out of range is enough to give up before anything is read, and the intensity
        // stays 0.
        if (centre[k] < 1 || centre[k] > h.SI[k]) return;
        axes[k] = block_axis(centre[k], h.SI[k]);
        region.first[k] = axes[k].first;
        region.last[k] = axes[k].last;
        region.limit[k] = axes[k].count();
        h.reduced_size[k] = axes[k].count();
    }
    std::array<int32_t, 27> values{};
    if (cube3d_read(&h, &region, cube_data_file(object, i), values, nullptr) != 0) return;
    // Offsets of the peak inside the block, with the third axis running fastest. Away from the
    // edges a, b and c are all 1, giving (1 * 3 + 1) * 3 + 1 = 13, the middle of the 27 values.
    const int a = centre[0] - axes[0].first, b = centre[1] - axes[1].first, c = centre[2] - axes[2].first;
    record->intensity = values[static_cast<std::size_t>((a * axes[1].count() + b) * axes[2].count() + c)];
}

}  // namespace

// --- shown data sets --------------------------------------------------------------------

int data_set_shown(const ViewerObject* object, int i) {
    if (object == nullptr || i < 0 || i >= object->data_set_count || i >= kMaxDataSets) return 0;
    const DataSetSlot& slot = object->data_sets[i];
    // A data set counts as shown only when it is both visible and aligned; either one at 0 hides
    // it from the peak commands that ask here.
    return slot.visible != 0 && slot.aligned != 0 ? 1 : 0;
}

int first_shown_data_set(const ViewerObject* object) {
    if (object == nullptr) return 0;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i)
        if (data_set_shown(object, i)) return i;
    // 0 is also the answer when no data set is shown or the object has none, so a caller that must
    // tell these apart has to test data_set_shown itself.
    return 0;
}

// --- the object of a peak command -------------------------------------------------------

int object_accepts_peak_command(const ViewerObject* object, int allow_cube) {
    switch (kind_of(object)) {
        case kKind1D:
        case kKind2D:
        case kKindUv2D:
        case kKindMs1D:
        case kKindMs2D:
            return 1;
        case kKind3D: {
            if (allow_cube) return 1;
            // Without allow_cube a 3D object is accepted only while it shows one of the planes 0
            // to 2. This test can put a message on the screen in cube view, so it is more than a
            // plain query.
            const int plane = current_plane(object, 0);
            if (plane >= 0 && plane <= 2) return 1;
            if (plane == kPlaneCube) msg_info(kNotInCubeView);
            return 0;
        }
        default:
            return 0;
    }
}

ViewerObject* current_spectrum_object(ViewerState* state, int allow_cube, const char* message) {
    ViewerObject* o = (state != nullptr && state->object_count > 0) ? state->current : nullptr;
    if (o == nullptr) {
        msg_info(message != nullptr ? message : kLoadSpectrumFirst);
        return nullptr;
    }
    if (object_accepts_peak_command(o, allow_cube)) return o;
    // The object itself comes first. One that is marked as attached may hand over to its parent;
    // only an unmarked one is tried through its own attachment, where a molecule is passed over.
    if (o->attached_marker != 0) {
        ViewerObject* parent = parent_of_attached(state, o);
        if (parent != nullptr && object_accepts_peak_command(parent, allow_cube)) return parent;
    } else if (o->attached != nullptr && kind_of(o->attached) != kKindMolecule &&
               object_accepts_peak_command(o->attached, allow_cube)) {
        return o->attached;
    }
    if (kind_of(o) == kKindMolecule) msg_info(kOnlySpectra);
    return nullptr;
}

// --- shared questions and messages ---------------------------------------------------

int ask_apply_all(const ViewerObject* object, int even_for_3d) {
    // With fewer than two data sets there is nothing to choose, so the answer is yes without a
    // question. A 3D object gets no without a question unless even_for_3d is set.
    if (object == nullptr || object->data_set_count < 2) return 1;
    if (kind_of(object) == kKind3D && !even_for_3d) return 0;
    return ask_yes_no(kApplyToAllQuestion) ? 1 : 0;
}

void report_empty_lists(const ViewerObject* object, int empty) {
    if (object == nullptr || empty <= 0) return;
    if (object->data_set_count == 1) {
        msg_info(kNoPickedPeaks);
        return;
    }
    if (empty == 1) {
        msg_info("Peak list was empty in 1 case");
        return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "Peak list was empty in %d (of %d) cases", empty, object->data_set_count);
    msg_info(text);
}

void msg_no_peaks() { msg_info(kCreatePeaksFirst); }

int other_object_without_peaks(const ViewerState* state) {
    if (state == nullptr) return 0;
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
        const ViewerObject* o = state->objects[k].get();
        if (o == nullptr || o == state->current) continue;
        const ObjectKind kind = kind_of(o);
        // Molecules and objects without a kind hold no spectrum, so a missing peak list there must
        // not count.
        if (kind == 0 || kind == kKindMolecule) continue;
        if (object_has_peak_list(o) == 0) return 1;
    }
    return 0;
}

int other_object_same_name(ViewerState* state) {
    if (state == nullptr) return 0;
    ViewerObject* current = state->current;
    if (current == nullptr || kind_of(current) == kKindMolecule) return 0;
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr || o == current) continue;
        for (int j = 0; j < o->data_set_count && j < kMaxDataSets; ++j) {
            const char* other = data_set_name(o, j);
            // Empty names are skipped, as two unnamed data sets would otherwise pass for the same
            // one.
            if (other == nullptr || other[0] == '\0') continue;
            for (int i = 0; i < current->data_set_count && i < kMaxDataSets; ++i) {
                const char* mine = data_set_name(current, i);
                if (mine != nullptr && std::strcmp(mine, other) == 0) return 1;
            }
        }
    }
    return 0;
}

int ask_peaklist_update(ViewerState* state) {
    int value = settings_load_int(kPeakListUpdateKey, kPeakListUpdateDefault);
    // The question comes only when another object could be affected; otherwise the stored setting
    // is returned as it is. A cancelled question gives -1 and leaves the stored setting unchanged.
    if (other_object_has_peaks(state, 1) == 0 && other_object_without_peaks(state) == 0) return value;
    if (ask_update_other_spectra(&value) == 0) return -1;
    settings_save_int(kPeakListUpdateKey, value);
    return value;
}

int peak_edit_targets(int update, int same_name, int path_too) {
    int flags = 0;
    // The two sources of the path flag are independent: update 1 with path_too 0 and same_name 1
    // still gives both flags, while update 0 with same_name 0 gives 0, no targets.
    if (update == 1) flags |= kPeakTargetByPosition | (path_too ? kPeakTargetByPath : 0);
    if (same_name) flags |= kPeakTargetByPath;
    return flags;
}

// --- single-peak edits ----------------------------------------------------------------

PeakRecord* add_peak_at(ViewerObject* object, int i, float row, float col, PeakRecord* record, int type) {
    if (object == nullptr || record == nullptr) return nullptr;
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    if (list == nullptr) return nullptr;
    // The position must be set before the intensity is read, because fill_3d_intensity takes w1,
    // w2 and w3 from the record. Name, volume and intensity are cleared first since the fill
    // functions may return without writing them.
    set_peak_plane_position(object, record, row, col);
    std::memset(record->name, 0, sizeof record->name);
    record->volume = 0.0;
    record->intensity = 0.0;
    record->type = type;
    const ObjectKind kind = kind_of(object);
    if (is_1d_trace_kind(kind)) fill_1d_intensity(object, i, col, record);
    else if (kind == kKind2D || kind == kKindUv2D) fill_2d_intensity(object, i, row, col, record);
    else if (kind == kKind3D) fill_3d_intensity(object, i, record);
    const std::size_t before = list->size();
    PeakRecord* result = peak_list_append(*list, std::span<const PeakRecord>(record, 1));
    // Whether the list grew decides the result, so an append that added nothing is reported as
    // null. The caller's record has been overwritten in either case.
    return list->size() > before ? result : nullptr;
}

int remove_nearest_peak(ViewerObject* object, int i, int x, int y, PeakRecord* removed) {
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    if (list == nullptr || list->empty()) return 0;
    const int k = nearest_peak_in_data_set(object, i, x, y, nullptr);
    if (k < 0 || k >= static_cast<int>(list->size())) return 0;
    // The copy is taken before the removal, after which index k no longer refers to this peak.
    if (removed != nullptr) *removed = (*list)[static_cast<std::size_t>(k)];
    peak_list_remove(*list, k);
    return 1;
}

int name_nearest_peak(ViewerObject* object, int x, int y, PeakRecord* named) {
    int j = -1, k = -1;
    if (find_nearest_peak(object, x, y, &j, &k, 1) != 0) return -1;
    std::vector<PeakRecord>* list = peak_list_ref(object, j);
    if (list == nullptr || k < 0 || k >= static_cast<int>(list->size())) return -1;
    PeakRecord& peak = (*list)[static_cast<std::size_t>(k)];
    char old_name[sizeof peak.name + 1] = {};
    std::memcpy(old_name, peak.name, sizeof peak.name);
    char name[sizeof peak.name + 1] = {};
    crosshair_erase();
    const int confirmed = ask_text("enter peak name :  ", "Give peak name", old_name, name, 40, sizeof name);
    // The crosshair is erased before the dialog and drawn again before the answer is tested, so a
    // cancelled dialog also brings it back.
    crosshair_redraw();
    if (!confirmed) return -1;
    set_peak_name(&peak, name);
    if (named != nullptr) *named = peak;
    object->data_sets[j].peaks_changed = 1;
    object->data_sets[j].peak_flags[1] = 1;
    return j;
}

// --- planes of 3D spectra -------------------------------------------------------------

namespace {

// Orientation (0 w1w2, 1 w1w3, 2 w2w3) and number of the plane a derived
// 2D data set's information text names ("<orientation> plane <n> ...");
// orientation -1 when the first word names none. false when the text does
// not parse.
bool plane_of_info(const char* info, int* orientation, int* number) {
    if (info == nullptr) return false;
    char first[64] = {}, second[64] = {};
    // All three fields must be read. "w1w3 plane 12" gives orientation 1 and number 12; the second
    // word is read but not compared. The width 63 leaves room for the terminator in the 64-byte
    // buffers.
    if (std::sscanf(info, "%63s %63s %d", first, second, number) != 3) return false;
    *orientation = std::strstr(first, "w1w2") ? 0 : std::strstr(first, "w1w3") ? 1 : std::strstr(first, "w2w3") ? 2 : -1;
    return true;
}

}  // namespace

void transfer_plane_peaks_to_3d(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* plane = state != nullptr ? state->current : nullptr;
    if (plane == nullptr || plane->data_set_count < 1 || data_set_origin(plane, 0) != kOriginDerived) return;
    if (kind_of(plane) != kKind2D) return;
    const char* source = derived_source_name(plane, 0);
    if (source == nullptr || source[0] == '\0') return;
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
        ViewerObject* cube = state->objects[k].get();
        if (cube == nullptr || cube == plane || cube->data_set_count < 1) continue;
        const char* name = data_set_name(cube, 0);
        // The link between plane and cube is the name: the source name kept by the derived plane
        // must equal the name of the other object's first data set. The first match ends the
        // search, even when it is not a 3D object.
        if (name == nullptr || std::strcmp(name, source) != 0) continue;
        if (kind_of(cube) != kKind3D) return;
        int orientation = -1, number = 0;
        if (!plane_of_info(data_set_info(plane, 0), &orientation, &number)) return;
        transfer_peaks_2d_3d(cube, 0, plane, 0, orientation, number, 1);
        draw_object(shell, k);
        return;
    }
}

void transfer_3d_peaks_to_plane(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* cube = state != nullptr ? state->current : nullptr;
    if (cube == nullptr || kind_of(cube) != kKind3D || cube->data_set_count < 1) return;
    const char* name = data_set_name(cube, 0);
    if (name == nullptr || name[0] == '\0') return;
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
        ViewerObject* plane = state->objects[k].get();
        if (plane == nullptr || kind_of(plane) != kKind2D || plane->data_set_count < 1) continue;
        const char* source = derived_source_name(plane, 0);
        if (source == nullptr || std::strcmp(source, name) != 0) continue;
        // The orientation and number come from what the cube shows now, whereas the opposite
        // direction reads them from the plane's information text. The last argument, 0 here and 1
        // there, tells the two directions apart.
        transfer_peaks_2d_3d(cube, 0, plane, 0, current_plane(cube, 0), plane_index(cube, 0), 0);
        draw_object(shell, k);
        return;
    }
}

// --- scoped claims of the interactive commands -----------------------------------------

CommandClaim::CommandClaim(ShellRecord* shell, int mask, int allowed, bool reset)
    : shell_(shell), claimed_(begin_command(shell, mask, allowed) != 0), reset_(reset) {}

CommandClaim::~CommandClaim() { release(); }

void CommandClaim::release() {
    if (!claimed_) return;
    // Cleared before the command is ended, so an early release followed by the destructor ends it
    // only once. A claim that was refused ends nothing.
    claimed_ = false;
    if (reset_) reset_command(shell_);
    else end_command(shell_);
}

MessageLinePrompt::MessageLinePrompt(const char* text) { show_attention(text); }
MessageLinePrompt::~MessageLinePrompt() { restore_message_line(); }

// The earlier state is read in the initialiser list, before the body disables input. In nested
// blocks the inner one finds input already off and leaves it off, so only the outermost turns it
// on again.
ShellInputBlock::ShellInputBlock(ShellRecord* shell)
    : shell_(shell), was_blocked_(shell != nullptr && shell->input_off != 0) {
    if (shell_ != nullptr) ShellInputDisable(shell_);
}
ShellInputBlock::~ShellInputBlock() {
    if (shell_ != nullptr && !was_blocked_) ShellInputEnable(shell_);
}
