/*
 * Brings outside peaks into the peak list of a viewer object's first data set. One part reads
 * positions out of a binary record file, another restores the last import choices, shows the form
 * and stores what was accepted, and the last puts records into the list by overwriting, appending
 * or merging. These parts do not call each other; the caller carries the choice and the records
 * between them. The object's number of axes decides which tolerances and options count.
 */
#include "peaks/peak_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <memory>
#include <new>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

ObjectKind import_kind(const ViewerObject* object) { return object ? (object->kind & ~kKindFlag) : 0; }

}  // namespace

SpectrumHeader* import_header(ViewerObject* object) {
    if (import_kind(object) == kKind3D) {
        DataSet3D* cube = object_cube(object, 0);
        return cube ? &cube->cube_header : nullptr;
    }
    return object_data_header(object, 0);
}

namespace {

// 0 stands for a kind without an import, which makes ask_import_peaks refuse; a null object also
// ends here through import_kind.
int axes_of(const ViewerObject* object) {
    switch (import_kind(object)) {
        case kKind1D: return 1;
        case kKind2D: return 2;
        case kKind3D: return 3;
        case kKind4D: return 4;
        default: return 0;
    }
}

// Assembled by shifts, so the host's own byte order plays no part. With byte_order 1 the first
// byte is the highest: 3F 80 00 00 gives 0x3F800000, which is 1.0.
float f32_at(const unsigned char* bytes, std::uint32_t byte_order) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = byte_order == 1 ? 24 - 8 * i : 8 * i;
        u |= static_cast<std::uint32_t>(bytes[i]) << shift;
    }
    return std::bit_cast<float>(u);
}

}  // namespace

// --- the acquisition peak list -----------------------------------------------------

std::string qavo_peaks_default_name(const char* data_path) {
    if (data_path == nullptr) return "peaks";
    std::string name(data_path);
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    strip_companion_suffix(buffer.data(), "cpr");
    name = buffer.data();
    // Cuts the last two characters, so a path ending in 5/1r yields 5/peaks; a name shorter than
    // two characters becomes just peaks.
    name.resize(name.size() >= 2 ? name.size() - 2 : 0);
    return name + "peaks";
}

std::vector<PeakRecord> read_qavo_peak_records(std::FILE* file, std::uint32_t byte_order) {
    std::vector<PeakRecord> peaks;
    if (file == nullptr) return peaks;
    std::array<unsigned char, kQavoRecordBytes> record{};
    // The limit counts records read, including the two skipped ones and those with a position that
    // is not finite, so at most kQavoMaxRecords - 2 peaks result.
    for (int k = 0; k < kQavoMaxRecords; ++k) {
        if (std::fread(record.data(), 1, record.size(), file) != record.size()) break;  // a partial record ends it
        if (k < 2) continue;
        const float position = f32_at(record.data() + 4, byte_order);
        if (!std::isfinite(position)) continue;
        PeakRecord p;
        p.w2 = position;
        p.w1 = position;
        peaks.push_back(p);
    }
    return peaks;
}

// --- the import form and the merge -------------------------------------------------

void load_import_settings(ImportChoice* choice) {
    if (choice == nullptr) return;
    // The format starts from the caller's value, and a failed load leaves it so, while mode,
    // shifts and verify fall back to fixed defaults.
    int format = choice->format, mode = 0, verify = 1;
    float s[4] = {kImportShiftDefault, kImportShiftDefault, kImportShiftDefault, kImportShiftDefault};
    // Blank-separated tokens: a comma after the first number is taken with it.
    if (settings_load(kUserPeakSetKey, "%d %d %f %f %f %f %d", &format, &mode, &s[0], &s[1], &s[2], &s[3], &verify) <
        0) {
        choice->mode = 0;
        std::fill(std::begin(choice->shifts), std::end(choice->shifts), kImportShiftDefault);
        choice->verify = 1;
        return;
    }
    choice->format = format;
    choice->mode = mode;
    std::copy(std::begin(s), std::end(s), std::begin(choice->shifts));
    choice->verify = verify;
}

int ask_import_peaks(ViewerObject* object, std::span<char> file_name, ImportChoice* choice) {
    const int axes = axes_of(object);
    if (axes == 0 || choice == nullptr) {
        attention_nmr_only();
        return 0;
    }
    if (!file_name.empty() && settings_load(kUserPeakFileKey, "%s", file_name) < 0)
        str_copy_n(file_name.data(), kUserPeakFileDefault, file_name.size());
    load_import_settings(choice);
    // Verify applies to 2D only; for other objects the form gets a 0 and the loaded choice is
    // kept, to be saved back unchanged below.
    int verify = axes == 2 ? choice->verify : 0;
    if (edit_import_peaks(file_name, &choice->format, &choice->mode, choice->shifts, axes, &verify) != 1) return 0;
    if (axes == 2) choice->verify = verify;
    if (!file_name.empty()) settings_save(kUserPeakFileKey, "%s", static_cast<const char*>(file_name.data()));
    // The field order must match the format in load_import_settings, which reads this line back.
    settings_save(kUserPeakSetKey, "%d %d %f %f %f %f %d", choice->format, choice->mode, choice->shifts[0],
                  choice->shifts[1], choice->shifts[2], choice->shifts[3], choice->verify);
    return 1;
}

int merge_imported_peaks(ViewerObject* object, std::span<const PeakRecord> records, int mode, const float* shifts,
                         int quiet) {
    std::vector<PeakRecord>* list = object ? peak_list_ref(object, 0) : nullptr;
    if (list == nullptr || mode < kImportOverwrite || mode > kImportMerge) return -1;
    const int old_count = static_cast<int>(list->size());
    char text[128];
    if (mode == kImportOverwrite) {
        *list = std::vector<PeakRecord>(records.begin(), records.end());
    } else if (mode == kImportAppend) {
        peak_list_append(*list, records);
        if (!quiet) {
            std::snprintf(text, sizeof text, "Spectrum now contains %d peaks", static_cast<int>(list->size()));
            msg_info(text);
        }
    } else {
        // Tolerances in points along w1, w2, w3; axes the object does not
        // have match whatever they hold, and a 1D list keeps its positions
        // in w2 (its one axis).
        const SpectrumHeader* h = import_header(object);
        const int axes = axes_of(object);
        float tolerance[4];
        for (int k = 0; k < 4; ++k) {
            const float given = shifts ? shifts[k] : kImportShiftDefault;
            const float step = h ? std::fabs(h->step[k]) : 0.0f;
            // A shift of 0.02 at a step of -0.005 gives 4 points, the sign having been removed by
            // fabs. A step of 0, or no header, leaves the shift undivided.
            tolerance[k] = k < axes ? (step != 0.0f ? given / step : given) : std::numeric_limits<float>::max();
        }
        // For 1D this moves the real tolerance to the w2 slot and the unlimited one to w1: 10, max
        // becomes max, 10.
        if (axes == 1) std::swap(tolerance[0], tolerance[1]);
        std::vector<PeakRecord> imported(records.begin(), records.end());
        merge_peak_lists(*list, imported, kMergeUnion, tolerance);
        if (!quiet) {
            std::snprintf(text, sizeof text, "%d and %d peaks merged into %d peaks", old_count,
                          static_cast<int>(records.size()), static_cast<int>(list->size()));
            msg_info(text);
        }
    }
    // Reached in all three modes. draw_object_peaks skips a data set whose first peak flag is 0,
    // so without this the imported peaks could stay hidden; nothing is drawn here.
    object->data_sets[0].peak_flags[0] = 1;
    object->data_sets[0].peaks_changed = 1;
    return static_cast<int>(list->size());
}
