// The import menu commands on the current spectrum of a viewer.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_import.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_manager.h"
#include "viewer/Viewer_objects.h"
#include "viewer/Viewer_window.h"

// Shared guards of the peak commands (peaks/peak_define.cpp).
ViewerObject* current_spectrum_object(ViewerState* state, int allow_cube, const char* message);
// User peak files of 2D and 3D data sets (patterns/peak_list_files.cpp).
int get_user_peaks(const SpectrumHeader* header, const char* file, std::span<UserPeak> records, int kind, int report,
                   int mode);
int get_up(const SpectrumHeader* header, const char* file, std::span<HypothesisEntry> entries, int report, int mode);
int verify_user_peaks(SpectrumHeader* header, std::span<UserPeak> records, int verify, ColumnPeakList* list, int* n);

namespace {

ObjectKind command_kind(const ViewerObject* object) { return object ? (object->kind & ~kKindFlag) : 0; }

ViewerState* command_state(ShellRecord* shell) {
    ViewerState* s = shell ? shell_viewer_state(shell) : nullptr;
    if (s == nullptr && get_viewer_root()->state) s = get_viewer_root()->state.get();
    return s;
}

int first_visible_data_set(const ViewerObject* object) {
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i)
        if (object->data_sets[i].visible) return i;
    return 0;
}

// Records the user peak readers fill: the capacity of a stored 1D list, and
// those of the 2D and 3D readers.
constexpr int kImport1dCapacity = kStoredPeakListMax + 1;
constexpr int kImport2dCapacity = 16380;
constexpr int kImport3dCapacity = 16383;

}  // namespace

int read_qavo_peaks(ShellRecord* shell) {
    ViewerState* state = command_state(shell);
    ViewerObject* object = current_spectrum_object(state, 0, nullptr);
    if (object == nullptr) return -1;
    if (command_kind(object) != kKind1D) {
        msg_info(kQavoOnly1dNmr);
        return -1;
    }
    const int i = first_visible_data_set(object);
    SpectrumHeader* header = object_data_header(object, i);
    if (header == nullptr) return -1;
    // The old list goes only when the new one replaces it.
    if (peak_count(object, i) > 0 && ask_yes_no(kQavoOverwrite) != 1) return -1;

    std::string name = qavo_peaks_default_name(header->path);
    std::array<char, kFileNameSize> buffer{};
    str_copy_n(buffer.data(), name, buffer.size());
    if (io_ask_file_name("Read QAVO-NMR peaks", buffer.data(), 1, nullptr) != 1) return -1;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(buffer.data(), "rb"), &std::fclose);
    if (!file) {
        file_error(kQavoCannotOpen, buffer.data());
        return -1;
    }
    std::vector<PeakRecord> peaks = read_qavo_peak_records(file.get(), header->BYTORDP);
    if (peaks.empty()) {
        msg_info(kQavoEmpty);
        return -1;
    }
    set_peak_list(object, i, std::move(peaks));
    object->data_sets[i].peaks_changed = 1;
    redraw_overlay(shell, object);
    return 0;
}

// --- master lists and user peak files ------------------------------------------------

namespace {

// The records of a user peak file for the object's kind (data set 0), or
// -1 when the file does not read.
int read_user_peak_records(ViewerObject* object, const char* name, const ImportChoice& choice,
                           std::vector<PeakRecord>* out) {
    const ObjectKind kind = command_kind(object);
    SpectrumHeader* shown = import_header(object);
    if (shown == nullptr) return -1;
    if (kind == kKind3D) {
        SpectrumHeader copy = *shown;
        std::vector<HypothesisEntry> entries(kImport3dCapacity);
        const int n = get_up(&copy, name, entries, 1, choice.format);
        if (n < 0) return -1;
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

int read_external_peaks(ShellRecord* shell) {
    ViewerState* state = command_state(shell);
    ViewerObject* object = current_spectrum_object(state, 1, nullptr);
    if (object == nullptr) return -1;
    std::array<char, kSettingsTextSize> name{};
    ImportChoice choice;
    if (ask_import_peaks(object, name, &choice) != 1) return -1;
    std::vector<PeakRecord> records;
    const int n = read_user_peak_records(object, name.data(), choice, &records);
    if (n < 0) {
        file_error(kImportReadError, name.data());
        return -1;
    }
    records.resize(static_cast<std::size_t>(n));
    merge_imported_peaks(object, records, choice.mode, choice.shifts, 0);
    redraw_overlay(shell, object);
    return 0;
}

void read_qavo_peaks_cb(plat::Window, void* shell, void*) { read_qavo_peaks(static_cast<ShellRecord*>(shell)); }
void read_external_peaks_cb(plat::Window, void* shell, void*) {
    read_external_peaks(static_cast<ShellRecord*>(shell));
}
