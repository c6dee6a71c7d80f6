// The import of a master peak list into the current spectrum.
#include <cstring>
#include <new>
#include <vector>

#include "patterns/mlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_import.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

// Stops at whichever ends first, the list or the span. With three entries and five records it
// returns 3 and leaves the last two records untouched.
int master_list_to_peaks(const MasterList& list, std::span<PeakRecord> records) {
    std::size_t k = 0;
    for (const MasterListEntry& e : list) {
        if (k >= records.size()) break;
        PeakRecord& p = records[k++];
        p.w1 = e.value_a[0];
        p.w2 = e.value_a[1];
        p.w3 = e.value_a[2];
        p.w4 = e.value_a[3];
        p.intensity = e.number;
        p.volume = e.value_c;
        p.quality = e.value_d;
        copy_clean_text(p.name, e.label[0].c_str(), sizeof p.name, e.label[0].size());
    }
    return static_cast<int>(k);
}

// Reads the list for the header path of data set 0, converts it to peak records and merges these
// by the mode and shifts chosen in the form.
int read_master_list_peaks(ShellRecord* shell) {
    ViewerState* state = shell ? shell_viewer_state(shell) : nullptr;
    if (state == nullptr && get_viewer_root()->state) state = get_viewer_root()->state.get();
    ViewerObject* object = current_spectrum_object(state, 1, nullptr);
    if (object == nullptr) return -1;
    ImportChoice choice;
    // The empty span selects the form without a file name, since the list is located from the
    // header path below.
    if (ask_import_peaks(object, {}, &choice) != 1) return -1;
    const SpectrumHeader* header = object_data_header(object, 0);
    if (header == nullptr) return -1;
    int count = 0;
    MasterList list = read_master_list(header->path, object->kind & ~kKindFlag, &count);
    if (count <= 0) {
        free_master_list(list);
        return -1;
    }
    std::vector<PeakRecord> records;
    try {
        // The allocation is guarded because its size comes from the list read; on failure the list
        // is released before the message.
        records.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        free_master_list(list);
        msg_info(kImportNoMemory);
        return -1;
    }
    master_list_to_peaks(list, records);
    // The records now hold their own numbers and name text, so the list can go before the merge.
    free_master_list(list);
    merge_imported_peaks(object, records, choice.mode, choice.shifts, 0);
    redraw_overlay(shell, object);
    return 0;
}

void read_master_list_cb(plat::Window, void* shell, void*) {
    read_master_list_peaks(static_cast<ShellRecord*>(shell));
}

