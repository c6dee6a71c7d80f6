/*
 * Prepares a spectrum for storage in one pass and then enters it in the base. The interactive
 * command loads the saved settings, shows the form, checks the names and gathers the exclusion
 * regions; the preparation itself works on plain parameters. It deletes the excluded regions,
 * fixes the threshold, removes the sign if asked, and runs the lineshape analysis with that
 * threshold. Storing follows only when the preparation has succeeded.
 */
#include "tools/prep_auto.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "data/vuvod_records.h"
#include "forms/edit_vexa.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "tools/Viewer_preparation.h"
#include "tools/prep_noise.h"
#include "tools/prep_regions.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/match_lib.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_store.h"

namespace {

constexpr char kPaSave1Key[] = "auto_prep_save_1";
// The order and types must match the argument lists in both auto_load and auto_save: four
// integers, six floats (the area, factor and ratio), then three integers.
constexpr char kPaSave1Format[] = "%d %d %d %d %f %f %f %f %f %f %d %d %d";
constexpr char kPaSave2Key[] = "auto_prep_save_2";
constexpr char kPaExclusionFileKey[] = "bucket.exclusion.fname";

// The initial values apply when nothing usable is stored. The command does not pass
// exclusions_in_use to the form, so it goes from load to save unchanged.
struct AutoSettings {
    int remove_negative = 1;
    int exclusions_in_use = 1;
    int exclusion_mode = 1;
    int threshold_mode = 0;
    float area[4] = {-0.1f, -1.0f, 120.0f, 100.0f};
    float factor = 3.5f;
    float ratio = 5.0f;
    int edit_compound = 0;
    int attach_keys = 0;
    int attach_molecule = 0;
    int neglect_solvent = 0;
    int neglect_reference = 0;
    char exclusion_file[kSettingsTextSize] = "exclusions.txt";
};

AutoSettings auto_load() {
    // The stored line is read into r and taken over only as a whole, so a line that fails to load
    // cannot leave s with a mix of stored and default values.
    AutoSettings s, r;
    if (settings_load(kPaSave1Key, kPaSave1Format, &r.remove_negative, &r.exclusions_in_use, &r.exclusion_mode,
                      &r.threshold_mode, &r.area[0], &r.area[1], &r.area[2], &r.area[3], &r.factor, &r.ratio,
                      &r.edit_compound, &r.attach_keys, &r.attach_molecule) == 0)
        s = r;
    int solvent = 0, reference = 0;
    if (settings_load(kPaSave2Key, "%d %d", &solvent, &reference) == 0) {
        s.neglect_solvent = solvent;
        s.neglect_reference = reference;
    }
    char file[kSettingsTextSize] = {};
    // An empty stored name is ignored, which keeps the default file name.
    if (settings_load(kPaExclusionFileKey, "%s", file) == 0 && file[0] != '\0')
        std::snprintf(s.exclusion_file, sizeof s.exclusion_file, "%s", file);
    return s;
}

void auto_save(const AutoSettings& s) {
    settings_save(kPaSave1Key, kPaSave1Format, s.remove_negative, s.exclusions_in_use, s.exclusion_mode,
                  s.threshold_mode, s.area[0], s.area[1], s.area[2], s.area[3], s.factor, s.ratio, s.edit_compound,
                  s.attach_keys, s.attach_molecule);
    settings_save(kPaExclusionFileKey, "%s", s.exclusion_file);
    settings_save(kPaSave2Key, "%d %d", s.neglect_solvent, s.neglect_reference);
}

}  // namespace

int prep_store_name_valid(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    // Reading bytes as unsigned makes those above 127 compare as large, so they fail the upper
    // limit. That limit also refuses the characters after 'z', such as '{', and the list refuses
    // wildcards: "run*1" is not valid, "run 1" passes on to vuvod_name_check.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p)
        if (*p < 32 || *p > 'z' || std::strchr("+?[]*`", *p) != nullptr) return 0;
    return vuvod_name_check(name) == 0 ? 1 : 0;
}

int prep_auto_prepare(ShellRecord* shell, ViewerObject* object, int i, int threshold_mode, const float area[4],
                      float factor, int32_t cutoff, float ratio, int remove_negative, int exclusion_count,
                      const ExclusionRegion* exclusions, int neglect_solvent, int neglect_reference) {
    SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr || area == nullptr) return -1;
    char head[256];
    // The history text is finished before the data are touched, so a failure here leaves them
    // unchanged. It holds the cutoff as passed in, not the level worked out later.
    std::snprintf(head, sizeof head, "THRESMODE=%d CUTOFF=%d RMNEGATIVE=%d FACTOR=%f RATIO=%f RMSOLVENT=%d RMREFERENCE=%d",
                  threshold_mode, cutoff, remove_negative, factor, ratio, neglect_solvent, neglect_reference);
    std::string arguments = head;
    if (history_put_region(area, &arguments) != 0) return -1;
    if (history_put_exclusions(exclusions, exclusion_count, &arguments) != 0) return -1;

    for (int k = 0; k < exclusion_count; ++k) {
        const float* v = exclusions[k].v;
        Region r{};
        region_ppm_to_points(h, &r, v[2], v[3], v[0], v[1]);
        prep_region_operation(object, i, &r, kPrepDelete, 0);
    }
    ExclusionRegion automatic[kExclusionSlots]{};
    int count = 0;
    char why[128] = {};
    // The automatic regions are not deleted like the given ones; here they serve only the
    // threshold calculation.
    if (get_auto_exclusions(h, neglect_solvent, neglect_reference, nullptr, 1, automatic, &count, why) < 0) {
        if (why[0] != '\0') msg_info(why);
        return -1;
    }
    // Mode 0 takes the cutoff as it is. In the other modes a failed calculation resets the level
    // to the cutoff, because the call may have written to it.
    int32_t level = cutoff;
    if (threshold_mode != 0 &&
        prep_cutoff_by_mode(shell, object, i, threshold_mode, area, factor, ratio, count, automatic, &level) != 0)
        level = cutoff;
    set_data_set_threshold(object, i, level);
    // The sign removal works on the data as they stand: the backup of the
    // calling command must stay the state before the whole preparation.
    if (remove_negative) {
        PrepData d = prep_working_data(object, i);
        prep_grid_remove_sign(d.values, false);
    }
    prep_lineshape_analysis(object, i, level, nullptr, 0, 0);
    prep_refresh_display(object);
    prep_draw_object(shell, object);
    append_command_history(&object->history, "PREP_AUTOPREP", arguments.c_str());
    return 0;
}

void prep_auto_prepare_save(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr) return;
    const int i = prep_current_index(o);
    SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr || prep_ensure_full_data(o) != 0) return;
    // The backup is made before the form opens, so it precedes every change that this command
    // makes to the data.
    prep_backup_data(o, 1);
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    int32_t level = data_set_threshold(o, i);
    AutoSettings s = auto_load();
    char chosen[256] = {};
    if (edit_vuvod_noise(nullptr, selection.get(), nullptr, nullptr, chosen, &s.threshold_mode, s.area, &s.factor,
                         &level, &s.ratio, &s.neglect_solvent, &s.neglect_reference, &s.remove_negative,
                         &s.edit_compound, &s.attach_keys, &s.attach_molecule, &s.exclusion_mode, s.exclusion_file,
                         h->dim_code) != 1)
        return;
    // Saving before the name check means that a refused name does not cost the user the other
    // entries of the form. A cancelled form saves nothing.
    auto_save(s);
    if (!prep_store_name_valid(selection->compoundFilter) || !prep_store_name_valid(selection->experimentFilter)) {
        msg_info(kPrepWildCharMessage);
        return;
    }
    ExclusionRegion table[kExclusionSlots]{};
    int count = 0;
    if (s.exclusions_in_use && s.exclusion_mode != 0) {
        char file[192] = {};
        if (std::strlen(s.exclusion_file) >= sizeof file) {
            file_error("exclusion file name too long", s.exclusion_file);  // a cut name would name another file
            return;
        }
        str_copy_n(file, s.exclusion_file, sizeof file);
        // Mode 1 reads source 1 and allows editing, mode 2 reads source 2 without editing, and any
        // other non-zero mode reads source 1 without editing. Mode 0 skips the block and leaves
        // the count at 0.
        const int edit = s.exclusion_mode == 1 ? 1 : 0;
        const int source = s.exclusion_mode == 2 ? 2 : 1;
        if (exclusions_load_save(table, &count, file, h->dim_code, source, edit, nullptr) != 0) return;
    }
    if (prep_auto_prepare(shell, o, i, s.threshold_mode, s.area, s.factor, level, s.ratio, s.remove_negative, count,
                          table, s.neglect_solvent, s.neglect_reference) != 0)
        return;
    // The compressed data and the history file are brought up to date before the directory entry
    // is made.
    prep_update_compressed(o, i, 0);
    prep_write_history_file(o, i);
    // Into the base the form marked, with what the form asked to attach.
    const VuvodStoreOptions attach{s.edit_compound, s.attach_keys, s.attach_molecule};
    vuvod_update_directory(selection.get(), h, 0, &attach);
}
