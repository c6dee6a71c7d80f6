// The import of user peak files into the current spectrum.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_import.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

ObjectKind external_kind(const ViewerObject* object) { return object ? (object->kind & ~kKindFlag) : 0; }

// The shell's own viewer state comes first, then the root viewer's; null when neither exists.
ViewerState* external_state(ShellRecord* shell) {
    ViewerState* s = shell ? shell_viewer_state(shell) : nullptr;
    if (s == nullptr && get_viewer_root()->state) s = get_viewer_root()->state.get();
    return s;
}

// Records the user peak readers fill: the capacity of a stored 1D list, and
// those of the 2D and 3D readers.
constexpr int kImport1dCapacity = kStoredPeakListMax + 1;
constexpr int kImport2dCapacity = 16380;
constexpr int kImport3dCapacity = 16383;

// The records of a user peak file for the object's kind (data set 0), or
// -1 when the file does not read.
int read_user_peak_records(ViewerObject* object, const char* name, const ImportChoice& choice,
                           std::vector<PeakRecord>* out) {
    // The three kinds use different readers, but all end the same way: out is sized to the entries
    // read, then a converter fills it and its count is returned.
    const ObjectKind kind = external_kind(object);
    SpectrumHeader* shown = import_header(object);
    if (shown == nullptr) return -1;
    if (kind == kKind3D) {
        // The reader gets a writable header, so it works on a local copy and leaves the fields of
        // the object's own header alone.
        SpectrumHeader copy = *shown;
        std::vector<HypothesisEntry> entries(kImport3dCapacity);
        const int n = get_up(&copy, name, entries, 1, choice.format);
        if (n < 0) return -1;
        // The converter receives a bare pointer without a size, so the records must exist before
        // the call; with n at 0 it is not called at all.
        out->assign(static_cast<std::size_t>(n), PeakRecord{});
        return n == 0 ? 0 : hlist_to_peaks(out->data(), entries.data());
    }
    const int capacity = kind == kKind1D ? kImport1dCapacity : kImport2dCapacity;
    std::vector<UserPeak> user(static_cast<std::size_t>(capacity));
    int n = -1;
    if (kind == kKind1D) {
        n = read_user_peaks_file(shown, user, capacity, name, choice.format);
    } else {
        SpectrumHeader copy = *shown;
        n = get_user_peaks(&copy, name, user, 1, 1, choice.format);
        peak_report("Viewer_peak: name1 = %s\n", name);
        peak_report("Viewer_peak: name2 = %s\n", copy.path);
        // Verification applies to the non-1D branch and needs at least one peak. A nonzero result
        // turns the whole read into a failure instead of dropping single peaks; the column list is
        // scratch space and goes with this block.
        if (n > 0 && choice.verify) {
            auto list = std::make_unique<ColumnPeakList>();
            int entries = 0;
            if (verify_user_peaks(&copy, user, choice.verify, list.get(), &entries) != 0) n = -1;
        }
    }
    if (n < 0) return -1;
    out->assign(static_cast<std::size_t>(n), PeakRecord{});
    return n == 0 ? 0 : user_peaks_to_peaks(out->data(), user.data());
}

}  // namespace

// The form is confirmed and the file read completely before the current list is touched, so
// cancelling or a reading error leaves it unchanged.
int read_external_peaks(ShellRecord* shell) {
    ViewerState* state = external_state(shell);
    ViewerObject* object = current_spectrum_object(state, 1, nullptr);
    if (object == nullptr) return -1;
    std::array<char, kSettingsTextSize> name{};
    ImportChoice choice;
    if (ask_import_peaks(object, name, &choice) != 1) return -1;
    std::vector<PeakRecord> records;
    // A file that does not open is a reading failure, never an empty import.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> probe(std::fopen(name.data(), "r"), &std::fclose);
    // A null probe skips the reader, and both kinds of failure then share the message below. The
    // probe handle is not passed on: the readers open the file by name.
    const int n = probe ? read_user_peak_records(object, name.data(), choice, &records) : -1;
    if (n < 0) {
        file_error(kImportReadError, name.data());
        return -1;
    }
    // The converter may report fewer peaks than the reader did: with 10 read and 8 converted, the
    // last two blank records are cut here so that they are not merged as peaks.
    records.resize(static_cast<std::size_t>(n));
    merge_imported_peaks(object, records, choice.mode, choice.shifts, 0);
    redraw_overlay(shell, object);
    return 0;
}

void read_external_peaks_cb(plat::Window, void* shell, void*) {
    read_external_peaks(static_cast<ShellRecord*>(shell));
}
