/*
 * Runs the dialog pages that collect the settings of NMR, LC-MS and HPLC bucket tables, and turns
 * a chosen pattern into variable-size buckets. The longer sequences loop over a step number: a
 * page edits the table's BucketParams in place, and its result moves the step on, back or out,
 * mostly through pg_step. Stored settings are read before the first page and written back at
 * points that differ by sequence, so the load and save formats of a key must agree field by field.
 * NMR sequences finish with bucket_output_page, while LC-MS and HPLC take the location on their
 * first page.
 */
#include "buckets/bucket_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "buckets/bucket_export.h"
#include "buckets/bucket_table.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_lib.h"

namespace {

constexpr const char kVariableTitle[] = "NMR variable size bucketing (based on spectral pattern)";
constexpr int kMaxPatternsInFile = 1024;

// A page result that goes on.
bool pg_next(int r) { return r == 1 || r == 2; }

// Moves *step on after a step that went on or was not shown (kPageStay), or
// back to the last step before it that shown() holds. False when the result
// ends the pages.
bool pg_step(int r, int* step, const std::function<bool(int)>& shown) {
    // A page that is switched off reports kPageStay, so here that value means "nothing to ask,
    // move on". Callers that want to treat it otherwise must do so before calling.
    if (r == kPageStay || pg_next(r)) {
        ++*step;
        return true;
    }
    if (r != kPageBack) return false;
    // Step 0 is accepted without asking shown(), so the walk back ends there at the latest. With
    // calibration on and baseline off, Back from step 3 passes 2 and stops at 1. Callers handle
    // Back on step 0 themselves, since *step would otherwise become -1.
    do {
        --*step;
    } while (*step > 0 && !shown(*step));
    return true;
}

// The exclusion regions of b as the exclusion dialogs hold them.
void pg_regions_from(const BucketParams* b, ExclusionRegion* out) {
    for (int k = 0; k < kBucketMaxExclusions; ++k) std::copy_n(b->exclusions[k], 4, out[k].v);
}
void pg_regions_to(BucketParams* b, const ExclusionRegion* in) {
    for (int k = 0; k < kBucketMaxExclusions; ++k) std::copy_n(in[k].v, 4, b->exclusions[k]);
}

// A region counts as set as soon as one of its four values is not 0. The page functions use this
// to preset the exclusion source when the settings are not loaded.
bool pg_any_exclusion(const BucketParams* b) {
    for (const auto& r : b->exclusions)
        for (float v : r)
            if (v != 0.0f) return true;
    return false;
}


// The calibration and baseline keys of NMR tables.
void pg_calib_load(BucketParams* b) {
    // The defaults are assigned first so that they stand for whatever settings_load does not fill
    // in. The field order here must match pg_calib_save.
    b->calibration = b->calibrationAction = 0;
    b->calib[0] = b->calib[1] = 0.0f;
    b->calibDelta[0] = b->calibDelta[1] = 0.01f;
    settings_load("bucket_nmr_calib_pars", "%d %d %f %f %f %f", &b->calibration, &b->calibrationAction, &b->calib[0],
                  &b->calib[1], &b->calibDelta[0], &b->calibDelta[1]);
}
void pg_calib_save(const BucketParams* b) {
    settings_save("bucket_nmr_calib_pars", "%d %d %f %f %f %f", b->calibration, b->calibrationAction, b->calib[0],
                  b->calib[1], b->calibDelta[0], b->calibDelta[1]);
}
void pg_baseline_save(const BucketParams* b) {
    settings_save("bucket_nmr_basel_pars", "%d %d %f %f %f %f", b->baseline, b->baselineAction, b->baselineStart[0],
                  b->baselineStart[1], b->baselineStop[0], b->baselineStop[1]);
}

// Shared by all tables: lcms_bucket_dialog sets it and lcms_bucket_settings writes it back. A save
// before the first load writes 0.01.
float pg_lcms_reserved = 0.01f;  // carried through "lcms_bucket_par" only

}  // namespace

// A home folder that is null or empty is replaced by ".", which gives "./data".
std::string bucket_default_search_folder() {
    const char* home = home_dir();
    return std::string(home && *home ? home : ".") + "/data";
}

// ------------------------------------------------------------ NMR settings

void bucket_nmr_settings_load(BucketParams* b, std::int32_t* exclusion_source, char* exclusion_file,
                              std::size_t file_size, float* vertical) {
    if (!b) return;
    std::int32_t source = 0;
    settings_load("bucket.exclusion_pars", "%d", &source);
    if (exclusion_source) *exclusion_source = source;
    // The index in v is the position in the key. v[6] and v[7] stay unused because those two
    // positions are integers and go to integration and scale.
    float v[9] = {10.0f, 0.0f, 120.0f, 100.0f, 1.0f, 1.0f, 0, 0, 1.0f};
    std::int32_t integration = 0, scale = 0;
    settings_load("bucket2D_pars", "%f %f %f %f %f %f %d %d %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &integration, &scale, &v[8]);
    b->integrationMode = integration;
    b->scaleMode = scale;
    b->multiplier = v[8] == 0.0f ? 1.0f : v[8];
    // One key serves both dimensions, but its first pair changes places. With the defaults, 2D
    // gets from[1]=10, to[1]=0, width=1 and from[0]=120, to[0]=100, height=1. 1D gets from[0]=10,
    // to[0]=0 and height=1.
    if (b->dimension == 2) {
        b->from[1] = v[0];
        b->to[1] = v[1];
        b->width = v[4];
        b->from[0] = v[2];
        b->to[0] = v[3];
        b->height = v[5];
    } else {
        b->from[0] = v[0];
        b->to[0] = v[1];
        b->height = v[4];
        // 1D tables have no second axis, so its 120, 100 and 1 are handed to the caller. Passing
        // them to the save again keeps a 1D session from overwriting the 2D values. vertical needs
        // room for three floats.
        if (vertical) {
            vertical[0] = v[2];
            vertical[1] = v[3];
            vertical[2] = v[5];
        }
    }
    pg_calib_load(b);
    b->baseline = b->baselineAction = 0;
    b->baselineStart[0] = b->baselineStart[1] = 10.0f;
    b->baselineStop[0] = b->baselineStop[1] = 9.5f;
    settings_load("bucket_nmr_basel_pars", "%d %d %f %f %f %f", &b->baseline, &b->baselineAction, &b->baselineStart[0],
                  &b->baselineStart[1], &b->baselineStop[0], &b->baselineStop[1]);
    const float region[4] = {10.0f, 1.0f, 120.0f, 100.0f};
    std::copy_n(region, 4, b->normRegion);
    settings_load("norm_region_2d", "%f %f %f %f", &b->normRegion[0], &b->normRegion[1], &b->normRegion[2],
                  &b->normRegion[3]);
    if (exclusion_file && file_size) {
        // The default name goes in before the load, and the span tells settings_load how large the
        // caller's buffer is.
        std::snprintf(exclusion_file, file_size, "exclusions.txt");
        settings_load("bucket.exclusion.fname", "%s", std::span<char>(exclusion_file, file_size));
    }
}

void bucket_nmr_settings_save(const BucketParams* b, std::int32_t exclusion_source, const char* exclusion_file,
                              const float* vertical) {
    if (!b) return;
    settings_save("bucket.exclusion_pars", "%d", exclusion_source);
    // The reverse of the mapping in bucket_nmr_settings_load: the pair at index 1 comes first for
    // 2D, the pair at index 0 for 1D. Changing one side alone would swap the axes on the next
    // load.
    if (b->dimension == 2) {
        settings_save("bucket2D_pars", "%f %f %f %f %f %f %d %d %f", b->from[1], b->to[1], b->from[0], b->to[0],
                      b->width, b->height, b->integrationMode, b->scaleMode, b->multiplier);
    } else {
        // Without vertical, the load defaults are written as the second axis and replace what the
        // key held before.
        const float kept[3] = {120.0f, 100.0f, 1.0f};
        const float* v = vertical ? vertical : kept;
        settings_save("bucket2D_pars", "%f %f %f %f %f %f %d %d %f", b->from[0], b->to[0], v[0], v[1], b->height, v[2],
                      b->integrationMode, b->scaleMode, b->multiplier);
    }
    pg_calib_save(b);
    pg_baseline_save(b);
    settings_save("norm_region_2d", "%f %f %f %f", b->normRegion[0], b->normRegion[1], b->normRegion[2],
                  b->normRegion[3]);
    if (exclusion_file) settings_save("bucket.exclusion.fname", "%s", exclusion_file);
}

// ------------------------------------------------------------ NMR pages

int bucket_nmr_1d_pages(int dimension, BucketParams* b, const char* title, int load, int point, int advanced,
                        int* page_result) {
    if (!b || !page_result) return -1;
    std::int32_t source = 0;
    char file[kBucketNameSize] = "exclusions.txt";
    // Only the first three values travel through load and save. The page edits the first two, and
    // the third is just carried along.
    float vertical[4] = {120.0f, 100.0f, 1.0f, 0.0f};
    ExclusionRegion regions[kBucketMaxExclusions] = {};
    // With load set, the stored settings and the last exclusions replace what b holds. Otherwise b
    // is edited as it came: only the file name is read, and the source is 1 if b already has an
    // exclusion region, else 0.
    if (load) {
        bucket_nmr_settings_load(b, &source, file, sizeof file, vertical);
        exclusions_load_last(regions);
        pg_regions_to(b, regions);
    } else {
        settings_load("bucket.exclusion.fname", "%s", file);
        source = pg_any_exclusion(b) ? 1 : 0;
    }
    int step = 0;
    while (true) {
        int r = 0;
        switch (step) {
            case 0: {
                // A 1D table has no use for the second bucket size, so the page gets a copy and
                // b->width keeps its value.
                float dummy = b->width;
                r = edit_bucket_parameters(dimension, &b->from[0], &b->to[0], &vertical[0], &vertical[1], &b->height,
                                           &dummy, &b->integrationMode, &source, file, &b->scaleMode, b->normRegion,
                                           &b->calibration, &b->baseline, point, advanced, title);
                // Saved before the result is looked at, so the entries are kept even when the user
                // goes back or ends the pages. This happens whether or not load is set.
                bucket_nmr_settings_save(b, source, file, vertical);
                // Back on the first page has no earlier step here, so it goes to the caller
                // through *page_result. The return value 0 only says that *page_result is set.
                if (r == kPageBack || !pg_next(r)) {
                    *page_result = r;
                    return 0;
                }
                break;
            }
            case 1:
                // With calibration off, kPageStay makes pg_step move on without a dialog. The
                // baseline step below works the same way.
                r = b->calibration ? edit_calibration_check(&b->calib[1], &b->calibDelta[1], &b->calibrationAction)
                                   : kPageStay;
                break;
            case 2:
                r = b->baseline ? edit_baseline_check(&b->baselineStart[1], &b->baselineStop[1], &b->baselineAction)
                                : kPageStay;
                break;
            default: {
                pg_regions_from(b, regions);
                // The preset 2 is a result that goes on, so it holds if exclusions_load_save
                // leaves the answer alone. On failure the function returns before the regions are
                // copied back, and b->exclusions stays as it was.
                int answer = 2;
                if (exclusions_load_save(regions, &b->nExclusions, file, dimension, source, 1, &answer) != 0)
                    return -1;
                pg_regions_to(b, regions);
                settings_save("bucket.exclusion.fname", "%s", file);
                // The break leaves only the switch. pg_step then returns to the last page that was
                // shown: baseline, else calibration, else the first page.
                if (answer == kPageBack) {
                    r = kPageBack;
                    break;
                }
                *page_result = answer;
                return 0;
            }
        }
        // Calibration and baseline are asked about because they can be switched off on the first
        // page. Their flags are read at the moment of going back, so a change made there counts at
        // once.
        if (!pg_step(r, &step, [b](int k) { return (k != 1 || b->calibration) && (k != 2 || b->baseline); })) {
            *page_result = r;
            return 0;
        }
    }
}

int bucket_nmr_2d_pages(BucketParams* b, int load, int* page_result) {
    if (!b || !page_result) return -1;
    std::int32_t source = 0;
    char file[kBucketNameSize] = "exclusions.txt";
    if (load) {
        // No vertical buffer is needed, because with dimension 2 both axes have their own places
        // in b.
        bucket_nmr_settings_load(b, &source, file, sizeof file, nullptr);
    } else {
        settings_load("bucket.exclusion.fname", "%s", file);
        source = pg_any_exclusion(b) ? 1 : 0;
    }
    // The axis at index 1 is passed first with width, then the axis at index 0 with height, the
    // same order as in the "bucket2D_pars" key. The null pointers stand where the 1D call passes
    // its calibration and baseline flags.
    const int r = edit_bucket_parameters(2, &b->from[1], &b->to[1], &b->from[0], &b->to[0], &b->width, &b->height,
                                         &b->integrationMode, &source, file, &b->scaleMode, b->normRegion, nullptr,
                                         nullptr, 0, 0, "Bucket table 2D");
    bucket_nmr_settings_save(b, source, file, nullptr);
    *page_result = r;
    return 0;
}

int bucket_nmr_pages(BucketTable* t, Pattern** pattern, int method, std::int32_t* edit_info, int load) {
    // Returns 0 when there is nothing to edit or the pages ended, kPageBack when the user left
    // backwards from the first page, and otherwise the result of the output page. pattern is used
    // by method 1 alone.
    if (!t || !t->b) return 0;
    BucketParams& b = *t->b;
    const int dimension = b.dimension == 2 ? 2 : 1;
    if (method == 1) return bucket_variable_pages(t, pattern, edit_info);
    if (method == 2 && dimension == 2) {
        msg_info("pointwise bucketing of 2D NMR data not implemented yet");
        // kPageBack rather than 0, so the caller sees a step back and not the end of the pages.
        return kPageBack;
    }
    if (method == 3 && dimension == 2) {
        msg_info("Advanced bucketing of 2D NMR data not implemented yet");
        return kPageBack;
    }
    int step = 0;
    while (true) {
        if (step == 0) {
            int r = 0;
            const int rc = dimension == 1 ? bucket_nmr_1d_pages(1, &b, "Bucket 1D", load, method == 2, method == 3, &r)
                                          : bucket_nmr_2d_pages(&b, load, &r);
            if (rc != 0) return 0;
            if (r == kPageBack) return kPageBack;
            // The parameter pages start over. With load set they read back the settings that their
            // first page has just saved, so its entries are not lost.
            if (r == kPageStay) continue;
            if (!pg_next(r)) return 0;
            // A bucket size of 0 cannot divide a range; bucket_count_for_width returns 0 buckets
            // for it. The sequence ends here with 0 instead of showing the page again.
            if (dimension == 2 && (b.width == 0.0f || b.height == 0.0f)) {
                msg_info("bucket width must be greater than '0'");
                return 0;
            }
            step = 1;
            continue;
        }
        // triangle and gap are offered for 2D tables alone; the null pointers make
        // bucket_output_page leave their key untouched for 1D.
        const int r = bucket_output_page(&t->location, dimension == 2 ? &b.triangle : nullptr,
                                         dimension == 2 ? &b.gap : nullptr, edit_info, 1);
        if (r == kPageBack) {
            step = 0;
            continue;
        }
        if (r == kPageStay) continue;
        return r;
    }
}

// ------------------------------------------------------------ LC-MS pages and settings

void lcms_bucket_dialog(BucketTable* t, std::int32_t* spectra_type, std::int32_t* source, char* file_list,
                        char* search_folder) {
    // Despite the name no dialog is shown: the function only fills the LC-MS fields from the
    // settings store. Pointers that are null are skipped. Both text buffers must hold
    // kBucketNameSize bytes.
    if (file_list) {
        std::snprintf(file_list, kBucketNameSize, "filelist.txt");
        settings_load("lsms_filelist", "%s", std::span<char>(file_list, kBucketNameSize));
    }
    if (search_folder) {
        std::snprintf(search_folder, kBucketNameSize, "%s", bucket_default_search_folder().c_str());
        settings_load("lsms_searchdir", "%s", std::span<char>(search_folder, kBucketNameSize));
    }
    if (spectra_type) *spectra_type = settings_load_int("bucket_lcms_spectra_type", 0);
    if (t && t->b) {
        BucketParams& b = *t->b;
        // The key names and the field names cross over: cleanUp is stored as
        // "statistics_deisotope", and deisotoping as "lcms_cleanup_mass_list".
        // lcms_bucket_settings uses the same pairing, and both must change together.
        b.cleanUp = settings_load_int("statistics_deisotope", 0);
        b.spikeRemoval = 0;
        b.dmass = 0.01;
        settings_load("lcms_spike_removal", "%d %F", &b.spikeRemoval, &b.dmass);
        // As in the NMR load, the index is the position in the key, so slots 6 to 8 and 15 to 18
        // are idle and their integers have variables of their own. The defaults give masses 50 to
        // 500 in steps of 1, and times 0 to 30 with a bucket size of 30.
        float v[20] = {50.0f, 500.0f, 1.0f, 0.0f, 30.0f, 30.0f, 0, 0, 0, 200.0f, 2000.0f, 120.0f, 100.0f, 10.0f, 0.01f,
                       0, 0, 0, 0, 0.01f};
        // switch_value only takes up its position in the key, so that the fields after it are read
        // correctly. The save writes the source there. The default scale of 1 means that the
        // normalization page of bucket_lcms_pages is shown.
        std::int32_t scale = 1, switch_value = 0, generation = 0, calibration = 0, action = 0, reduction = 0, mode = 0;
        settings_load("lcms_bucket_par", "%f %f %f %f %f %f %d %d %d %f %f %f %f %f %f %d %d %d %d %f", &v[0], &v[1],
                      &v[2], &v[3], &v[4], &v[5], &scale, &switch_value, &generation, &v[9], &v[10], &v[11], &v[12],
                      &v[13], &v[14], &calibration, &action, &reduction, &mode, &v[19]);
        b.from[1] = v[0];
        b.to[1] = v[1];
        b.width = v[2];
        b.from[0] = v[3];
        b.to[0] = v[4];
        b.height = v[5];
        b.scaleMode = scale;
        b.generation = generation;
        b.trMin = v[9];
        b.trMax = v[10];
        b.calib[0] = v[11];
        b.calib[1] = v[12];
        b.calibDelta[0] = v[13];
        b.calibDelta[1] = v[14];
        b.calibration = calibration;
        b.calibrationAction = action;
        b.reduction = reduction;
        b.trMode = mode;
        pg_lcms_reserved = v[19];
        b.normPeak[0] = b.normPeak[1] = 0.0f;
        b.normPeakDelta[0] = b.normPeakDelta[1] = 0.01f;
        settings_load("bucket_norm_peak_pars", "%f %f %f %f", &b.normPeak[0], &b.normPeak[1], &b.normPeakDelta[0],
                      &b.normPeakDelta[1]);
        // No defaults are set for this key, so the values already in b.normRegion stand where
        // nothing is loaded.
        settings_load("lcms_norm_region", "%f %f %f %f", &b.normRegion[0], &b.normRegion[1], &b.normRegion[2],
                      &b.normRegion[3]);
        b.deisotoping = settings_load_int("lcms_cleanup_mass_list", 0);
    }
    // The spectra are always searched in the folder.
    if (source) *source = 1;
}

void lcms_bucket_settings(const BucketTable* t, const std::int32_t* spectra_type, const std::int32_t* source,
                          const char* file_list, const char* search_folder) {
    // The file list, search folder and spectra type are saved even without a table. The remaining
    // keys need its BucketParams.
    if (file_list) settings_save("lsms_filelist", "%s", file_list);
    if (search_folder) settings_save("lsms_searchdir", "%s", search_folder);
    if (spectra_type) settings_save_int("bucket_lcms_spectra_type", *spectra_type);
    if (!t || !t->b) return;
    const BucketParams& b = *t->b;
    settings_save_int("statistics_deisotope", b.cleanUp);
    settings_save("lcms_spike_removal", "%d %F", b.spikeRemoval, b.dmass);
    // Mass comes before time, so index 1 is written before index 0. The order has to follow the
    // load in lcms_bucket_dialog, with the source, or 1 if there is none, in the eighth place.
    settings_save("lcms_bucket_par", "%f %f %f %f %f %f %d %d %d %f %f %f %f %f %f %d %d %d %d %f", b.from[1], b.to[1],
                  b.width, b.from[0], b.to[0], b.height, b.scaleMode, source ? *source : 1, b.generation, b.trMin,
                  b.trMax, b.calib[0], b.calib[1], b.calibDelta[0], b.calibDelta[1], b.calibration,
                  b.calibrationAction, b.reduction, b.trMode, pg_lcms_reserved);
    settings_save("bucket_norm_peak_pars", "%f %f %f %f", b.normPeak[0], b.normPeak[1], b.normPeakDelta[0],
                  b.normPeakDelta[1]);
    settings_save("lcms_norm_region", "%f %f %f %f", b.normRegion[0], b.normRegion[1], b.normRegion[2],
                  b.normRegion[3]);
    settings_save_int("lcms_cleanup_mass_list", b.deisotoping);
}

int bucket_lcms_pages(BucketTable* t, std::int32_t* spectra_type, std::int32_t* source, char* file_list,
                      char* search_folder, int load, DataLocation* location, int advanced) {
    if (!t || !t->b) return 0;
    BucketParams& b = *t->b;
    if (load) {
        // The load would overwrite the generation with the stored one. The value that came in with
        // the table wins, so it is set aside and put back.
        const std::int32_t generation = b.generation;
        lcms_bucket_dialog(t, spectra_type, source, file_list, search_folder);
        b.generation = generation;
    }
    DataLocation* where = location ? location : &t->location;
    // Captures by reference, so each call writes the values as they are at that moment, not as
    // they were at the start.
    const auto save = [&] { lcms_bucket_settings(t, spectra_type, source, file_list, search_folder); };
    int step = 0;
    while (true) {
        int r = kPageStay;
        if (step == 0) {
            // The fields point straight into b and the caller's buffers, so edits take effect
            // without copying back. They are set up again each time the page is shown.
            MsBucketingFields f;
            f.data_file_type = spectra_type;
            f.file_source = source;
            if (file_list) f.file_list = std::span<char>(file_list, kBucketNameSize);
            if (search_folder) f.start_folder = std::span<char>(search_folder, kBucketNameSize);
            f.start_mass = &b.from[1];
            f.end_mass = &b.to[1];
            f.delta_mass = &b.width;
            f.start_time = &b.from[0];
            f.end_time = &b.to[0];
            f.delta_time = &b.height;
            f.noise_mode = &b.trMode;
            f.min_threshold = &b.trMin;
            f.max_threshold = &b.trMax;
            f.scaling = &b.scaleMode;
            f.table_generation_offered = 1;
            f.table_generation = &b.generation;
            f.lcms_flag = &b.reduction;
            f.calibration = &b.calibration;
            f.spike_removal = &b.spikeRemoval;
            f.spike_delta_mass = &b.dmass;
            f.isotope_cleanup = &b.cleanUp;
            f.location = where;
            r = edit_ms_bucketing(f);
            // Going back saves even when load is not set, unlike the normal end below. The other
            // ways out of this page save nothing, and kPageStay is handed to the caller instead of
            // showing the page again.
            if (r == kPageBack) {
                save();
                return kPageBack;
            }
            if (!pg_next(r)) return r == kPageStay ? kPageStay : 0;
            // The location edited may be the caller's own, so its folder is carried over to the
            // table. current_file takes its place when current_folder is null or empty.
            bucket_location_set_folder(&t->location, where->current_folder && where->current_folder[0]
                                                         ? where->current_folder
                                                         : where->current_file);
            // Drops any value that was loaded, so a save after this point stores 0 under
            // "lcms_cleanup_mass_list".
            b.deisotoping = 0;
            // The two limits are compared only when both are set, that is, not 0. A maximum equal
            // to the minimum is dropped as well: 200 and 200 leaves a minimum of 200 and a maximum
            // of 0, while 200 and 2000 stays as it is.
            if (b.trMin != 0.0f && b.trMax != 0.0f && !(b.trMax > b.trMin)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "Warning: max threshold (%.2f) is lower than min threshold (%.2f) !\nIt will be discarded.",
                              static_cast<double>(b.trMax), static_cast<double>(b.trMin));
                msg_info(text);
                b.trMax = 0.0f;
            }
        } else if (step == 1) {
            if (b.calibration)
                r = edit_lcms_calibration_check(&b.calib[1], &b.calibDelta[1], &b.calib[0], &b.calibDelta[0],
                                                &b.calibrationAction, 0, 0.5, "Check MS Spectra calibration");
        } else if (step == 2) {
            // Normalization is asked for with scale mode 1 alone: a peak with advanced set, else a
            // region. The result is used only after form_wizard_page_end, so the begin and end
            // calls stay paired on Back too.
            if (b.scaleMode == 1) {
                form_wizard_page_begin(3);
                r = advanced ? edit_lcms_calibration_check(&b.normPeak[1], &b.normPeakDelta[1], &b.normPeak[0],
                                                           &b.normPeakDelta[0], nullptr, 0, 0.5, "Normalize to peak")
                             : edit_lcms_normalization(&b.normRegion[0], &b.normRegion[1], &b.normRegion[2],
                                                       &b.normRegion[3], 0);
                form_wizard_page_end();
            }
        } else {
            // The normal end stores the settings only if they were loaded from the store, so
            // editing an existing table leaves the user's defaults alone. Going back from the
            // first page differs in this.
            if (load) save();
            return 2;
        }
        // Only step 1 needs a test, because step 3 has no page that could lead back to step 2. Any
        // other ending result gives 0, without saving.
        if (!pg_step(r, &step, [&b](int k) { return k != 1 || b.calibration; })) return 0;
    }
}

// ------------------------------------------------------------ HPLC pages

int bucket_hplc_pages(BucketTable* t, char* search_folder, int load, int point) {
    if (!t || !t->b) return 0;
    BucketParams& b = *t->b;
    std::int32_t source = 0;
    char file[kBucketNameSize] = "hplc_exclusions.txt";
    char search[kBucketNameSize] = "???";
    if (search_folder) std::snprintf(search, sizeof search, "%s", search_folder);
    // The stored values replace both b's fields and the search text copied from search_folder just
    // above. Without load, the caller's folder and b's values are what the page shows.
    if (load) {
        b.from[0] = 0.5f;
        b.to[0] = 10.0f;
        b.height = 0.1f;
        b.scaleMode = 0;
        b.normRegion[0] = 0.5f;
        b.normRegion[1] = 10.0f;
        std::snprintf(search, sizeof search, "???");
        settings_load("hlpc_bucket_par", "%f %f %f %d %f %f %s %d %s", &b.from[0], &b.to[0], &b.height, &b.scaleMode,
                      &b.normRegion[0], &b.normRegion[1], search, &source, file);
    } else {
        source = pg_any_exclusion(&b) ? 1 : 0;
    }
    // The key is written only with load set, but the search text is always copied back to the
    // caller, whose buffer must hold kBucketNameSize bytes. It runs on Back from the first page
    // and at the normal end, not when the pages are broken off.
    const auto save = [&] {
        if (load)
            settings_save("hlpc_bucket_par", "%f %f %f %d %f %f %s %d %s", b.from[0], b.to[0], b.height, b.scaleMode,
                          b.normRegion[0], b.normRegion[1], search, source, file);
        if (search_folder) std::snprintf(search_folder, kBucketNameSize, "%s", search);
    };
    int step = 0;
    while (true) {
        int r = kPageStay;
        if (step == 0) {
            // An empty span is passed when the caller has no search folder.
            r = edit_chromatogram_search(search_folder ? std::span<char>(search, sizeof search) : std::span<char>(),
                                         &b.from[0], &b.to[0], &b.height, &b.scaleMode, b.normRegion, &source, file,
                                         &t->location, point);
            if (r == kPageBack) {
                save();
                return kPageBack;
            }
            if (!pg_next(r)) return 0;
            bucket_location_set_folder(&t->location, t->location.current_folder && t->location.current_folder[0]
                                                         ? t->location.current_folder
                                                         : t->location.current_file);
        } else if (step == 1) {
            // Source 0 means no exclusions, so r stays kPageStay and pg_step moves on. Otherwise
            // the answer decides, and Back leads to the first page. A failure returns -1 before
            // the regions are copied back or anything is saved.
            if (source != 0) {
                ExclusionRegion regions[kBucketMaxExclusions];
                pg_regions_from(&b, regions);
                int answer = 2;
                if (exclusions_load_save(regions, &b.nExclusions, file, 1, source, 1, &answer) != 0) return -1;
                pg_regions_to(&b, regions);
                r = answer;
            }
        } else {
            save();
            return 2;
        }
        if (!pg_step(r, &step, [](int) { return true; })) return 0;
    }
}

// ------------------------------------------------------------ variable-size buckets

int bucket_buckets_from_pattern(BucketTable* t, const Pattern* p) {
    if (!t || !t->b || !p) return -1;
    // A negative count is treated as an empty pattern. p->items must hold at least count entries.
    const int n = std::max(p->count, 0);
    // The descriptors are built aside and moved into the table at the end, so running out of
    // memory leaves the table unchanged.
    std::vector<BucketDescriptor> d;
    if (!bucket_vector_alloc(d, static_cast<std::uint64_t>(n))) return out_of_memory();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The infinities let the first item replace every start value. max15 and min16 end up as the
    // outer limits of w1, max17 and min18 as those of w2, and the extents as the smallest box size
    // on each axis.
    double max15 = -kInf, min16 = kInf, max17 = -kInf, min18 = kInf, extent1 = kInf, extent2 = kInf;
    for (int k = 0; k < n; ++k) {
        const PatternItem& item = p->items[static_cast<std::size_t>(k)];
        BucketDescriptor& o = d[static_cast<std::size_t>(k)];
        // Values 0 to 2 hold centre, high and low of w2, and values 3 to 5 the same for w1. A w2
        // box from 4.2 down to 4.0 gives 4.1, 4.2 and 4.0 in values 0 to 2.
        o.values[4] = item.w1_high;
        o.values[5] = item.w1_low;
        o.values[3] = (o.values[4] + o.values[5]) / 2.0;
        o.values[1] = item.w2_high;
        o.values[2] = item.w2_low;
        o.values[0] = (o.values[1] + o.values[2]) / 2.0;
        std::snprintf(o.label, sizeof o.label, "%s", item.name);
        max15 = std::max(max15, static_cast<double>(item.w1_high));
        min16 = std::min(min16, static_cast<double>(item.w1_low));
        max17 = std::max(max17, static_cast<double>(item.w2_high));
        min18 = std::min(min18, static_cast<double>(item.w2_low));
        extent1 = std::min(extent1, static_cast<double>(item.w1_high) - item.w1_low);
        extent2 = std::min(extent2, static_cast<double>(item.w2_high) - item.w2_low);
    }
    BucketParams& b = *t->b;
    // Without items the limits are still infinite and must not reach b, so its ranges then keep
    // their old values.
    if (n > 0) {
        if (b.dimension == 2) {
            b.from[0] = static_cast<float>(max15);
            b.to[0] = static_cast<float>(min16);
            b.from[1] = static_cast<float>(max17);
            b.to[1] = static_cast<float>(min18);
            b.height = static_cast<float>(extent1);
            b.width = static_cast<float>(extent2);
        } else {
            // 1D tables use w2 alone and repeat its range at both indexes. Boxes 4.2 to 4.0 and
            // 1.5 to 1.0 give from 4.2, to 1.0 and a height of about 0.2, the narrower box.
            b.from[0] = b.from[1] = static_cast<float>(max17);
            b.to[0] = b.to[1] = static_cast<float>(min18);
            b.height = static_cast<float>(extent2);
        }
    }
    t->descriptors = std::move(d);
    // Must stay equal to the number of descriptors moved in on the line before.
    t->nBuckets = n;
    return 0;
}

namespace {

// Reads the patterns of the file and lets the user take one. kPageStay when
// the user has to stay on the page, else 0 with *chosen set.
int pg_pick_pattern(const char* file, PatternPtr* chosen) {
    // The file dialog works on a copy, so the caller's name stays unchanged and can be used in the
    // message below.
    char name[kFileNameSize];
    std::snprintf(name, sizeof name, "%s", file);
    std::FILE* in = io_ask_open_file(kVariableTitle, name, 0, "r", nullptr);
    if (!in) return kPageStay;
    std::vector<Pattern*> read(kMaxPatternsInFile + 1, nullptr);
    const int n = pattern_read_all(read.data(), kMaxPatternsInFile, in);
    std::fclose(in);
    std::vector<PatternPtr> owned;
    // Ownership is taken before the first check, so the patterns are released on every return from
    // here on.
    for (int k = 0; k < n; ++k) owned.emplace_back(read[static_cast<std::size_t>(k)]);
    if (n < 1) {
        const std::string text = std::string("unable to read regions from file\n") + file;
        msg_info(text.c_str());
        return kPageStay;
    }
    Pattern* pick = owned[0].get();
    if (n > 1) {
        Pattern* out[2] = {nullptr, nullptr};
        // The selection gets plain pointers; owned keeps the patterns alive meanwhile. No choice
        // made means staying on the page.
        std::vector<Pattern*> list(read.begin(), read.begin() + n);
        if (select_patterns(list.data(), n, out, 1) < 1 || !out[0]) return kPageStay;
        pick = out[0];
    }
    // An empty pattern is refused here because it would give a table without buckets.
    if (pick->count < 1) {
        msg_info("Selected Pattern is empty!\n(no pattern box defined)\nPlease select another pattern");
        return kPageStay;
    }
    // The pick is found again by its address and moved out. The patterns not chosen are freed when
    // owned goes out of scope.
    for (PatternPtr& p : owned)
        if (p.get() == pick) *chosen = std::move(p);
    return 0;
}

}  // namespace

int bucket_variable_pages(BucketTable* t, Pattern** pattern, std::int32_t* edit_info) {
    // *pattern belongs to the caller, may be null on entry and can be replaced here. Returns
    // kPageBack, 0 when the pages ended or no buckets could be made, or the output page's 1 or 2.
    if (!t || !t->b || !pattern) return 0;
    BucketParams& b = *t->b;
    const int dimension = b.dimension == 2 ? 2 : 1;
    std::int32_t integration = 0;
    float region[4] = {10.0f, 1.0f, 120.0f, 100.0f};
    std::int32_t scale = 0;
    settings_load("indiv_region_bucket", "%d %d %f %f %f %f", &integration, &scale, &region[0], &region[1], &region[2],
                  &region[3]);
    b.integrationMode = integration;
    b.scaleMode = scale;
    std::copy_n(region, 4, b.normRegion);
    b.patScale = settings_load_int("indiv_region_bucket2", 1);
    char file[kBucketNameSize] = "regions.txt";
    settings_load("bucket_pat_file", "%s", file);
    // Only the calibration is read from the store here. The baseline step and the save work with
    // the baseline values that b came in with.
    pg_calib_load(&b);
    const auto save = [&] {
        settings_save("indiv_region_bucket", "%d %d %f %f %f %f", b.integrationMode, b.scaleMode, b.normRegion[0],
                      b.normRegion[1], b.normRegion[2], b.normRegion[3]);
        settings_save_int("indiv_region_bucket2", b.patScale);
        settings_save("bucket_pat_file", "%s", file);
        pg_calib_save(&b);
        pg_baseline_save(&b);
    };
    int step = 0;
    while (true) {
        int r = kPageStay;
        if (step == 0) {
            r = edit_pattern_scaling(dimension, file, &b.scaleMode, &b.patScale, b.normRegion, &b.calibration,
                                     kVariableTitle);
            // Overrides the mode loaded above, whatever the page returned, so the saves store 1 as
            // well.
            b.integrationMode = 1;
            if (r == kPageBack) {
                save();
                return kPageBack;
            }
            if (!pg_next(r)) return 0;
            // Result 2 takes a pattern from the file, while 1 goes on with the one the caller
            // passed in. If no pattern was picked, the page is shown again with the entries still
            // in b.
            if (r == 2) {
                PatternPtr chosen;
                if (pg_pick_pattern(file, &chosen) == kPageStay) continue;
                // The old pattern is freed only once a new one is chosen, so a cancelled choice
                // leaves the caller's pattern in place. release() then hands the new one to the
                // caller.
                if (*pattern) pattern_free(*pattern);
                *pattern = chosen.release();
            }
        } else if (step == 1) {
            if (b.calibration) r = edit_calibration_check(&b.calib[1], &b.calibDelta[1], &b.calibrationAction);
        } else if (step == 2) {
            if (b.baseline) r = edit_baseline_check(&b.baselineStart[1], &b.baselineStop[1], &b.baselineAction);
        } else {
            r = bucket_output_page(&t->location, nullptr, nullptr, edit_info, 1);
            // The buckets are made only after the output page is accepted, so going back and
            // picking another pattern never leaves a half-changed table. The settings are saved
            // first and stay saved even if making the buckets fails.
            if (pg_next(r)) {
                save();
                if (!*pattern || bucket_buckets_from_pattern(t, *pattern) != 0) return 0;
                return r;
            }
        }
        if (!pg_step(r, &step, [&b](int k) { return (k != 1 || b.calibration) && (k != 2 || b.baseline); })) return 0;
    }
}

// ------------------------------------------------------------ output page

int bucket_output_page(DataLocation* location, std::int32_t* triangle, std::int32_t* gap, std::int32_t* edit_info,
                       int load) {
    if (!location) return -1;
    if (load) {
        if (gap || triangle) {
            // The key holds both values, so locals stand in for a pointer that is null. They start
            // from the caller's values, which therefore serve as defaults.
            std::int32_t g = gap ? *gap : 0, tr = triangle ? *triangle : 0;
            settings_load("bucket2D_outpar", "%d %d", &g, &tr);
            if (gap) *gap = g;
            if (triangle) *triangle = tr;
        }
        if (edit_info) *edit_info = settings_load_int("bucket_edit_info_file", 0);
    }
    const int r = select_bucket_table_location(location, triangle, gap, edit_info);
    // Outside a wizard a result of 0 becomes -1 and nothing is saved. Inside one, 0 is passed on
    // after the options are stored.
    if (r == 0 && !AppWizardIsOn()) return -1;
    if (pg_next(r)) {
        // The text belongs to the location that is about to be changed, so it is copied first.
        const std::string folder = location->current_folder && location->current_folder[0] ? location->current_folder
                                                                                            : location->current_file;
        bucket_location_set_folder(location, folder.c_str());
    }
    // Stored on Back too. The next showing with load set reads these values again, so the choices
    // survive a step back.
    if (gap) settings_save("bucket2D_outpar", "%d %d", *gap, triangle ? *triangle : 0);
    if (edit_info) settings_save_int("bucket_edit_info_file", *edit_info);
    return r;
}
