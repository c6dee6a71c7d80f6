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
#include "peaks/peak_define.h"
#include "peaks/peak_import.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// A null object gives 0 and kKindFlag is masked off, so a flagged 1D object still compares equal
// to kKind1D.
ObjectKind command_kind(const ViewerObject* object) { return object ? (object->kind & ~kKindFlag) : 0; }

// Falls back to the root viewer's state when the shell is null or has none; the result is null
// when the root has no state either.
ViewerState* command_state(ShellRecord* shell) {
    ViewerState* s = shell ? shell_viewer_state(shell) : nullptr;
    if (s == nullptr && get_viewer_root()->state) s = get_viewer_root()->state.get();
    return s;
}

// With nothing visible the answer is 0, so the caller must still check that data set 0 has a
// header.
int first_visible_data_set(const ViewerObject* object) {
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i)
        if (object->data_sets[i].visible) return i;
    return 0;
}

}  // namespace

// Every step that can fail or be cancelled comes before set_peak_list, so a refused overwrite, an
// unopened file or an empty result leaves the old list in place.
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

    // The proposed name is copied into a fixed buffer because the file dialog edits it in place;
    // the name opened below is the one the user left there.
    std::string name = qavo_peaks_default_name(header->path);
    std::array<char, kFileNameSize> buffer{};
    str_copy_n(buffer.data(), name, buffer.size());
    if (io_ask_file_name("Read QAVO-NMR peaks", buffer.data(), 1, nullptr) != 1) return -1;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(buffer.data(), "rb"), &std::fclose);
    if (!file) {
        file_error(kQavoCannotOpen, buffer.data());
        return -1;
    }
    // The first two whole records are headers, so a file of five whole records yields three peaks
    // and one of two records ends in the empty-list message.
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

void read_qavo_peaks_cb(plat::Window, void* shell, void*) { read_qavo_peaks(static_cast<ShellRecord*>(shell)); }
