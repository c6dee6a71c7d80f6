// The molecule and prediction files of a spectrum and the interactive
// "2D HSQC prediction" command.
#include "patterns/hsqc_verify.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "data/fb_lib.h"
#include "data/io_seg_int.h"
#include "display/multi_window.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_verify.h"
#include "peaks/peak_define.h"
#include "toolkit/PathUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/fselect.h"
#include "vuvod/perch_prediction.h"
#include "vuvod/shift_prediction.h"

namespace {

constexpr std::size_t kPathSize = 192;

void copy_text(std::span<char> dst, const char* src) {
    if (!dst.empty()) str_copy_n(dst.data(), src != nullptr ? src : "", dst.size());
}

// The first "*.mol" file of the folder into out. 0 or -1.
int first_mol_file(const char* folder, std::span<char> out) {
    char pattern[kPathSize + 8];
    if (std::snprintf(pattern, sizeof pattern, "%s/*.mol", folder) >= static_cast<int>(sizeof pattern)) return -1;
    char* list[2] = {nullptr, nullptr};
    std::vector<char> buffer(kSearchPathSize);
    if (search_files_to_list(pattern, list, buffer.data(), 1) < 1 || list[0] == nullptr) return -1;
    copy_text(out, list[0]);
    return 0;
}

// The folder `levels` levels above folder, or -1 when it has fewer.
int folder_up(const char* folder, int levels, std::span<char> out) {
    // Trailing separators are stripped before each cut so that they do not count as a level. With
    // 3 levels "/a/b/c/d/" gives "/a", while "/a/b/c" fails because its third cut would fall on
    // the leading separator.
    std::string path = folder;
    for (int k = 0; k < levels; ++k) {
        while (path.size() > 1 && path_is_separator(path.back())) path.pop_back();
        const std::size_t cut = path.find_last_of("/\\");
        if (cut == std::string::npos || cut == 0) return -1;
        path.resize(cut);
    }
    if (path.size() >= out.size()) return -1;
    copy_text(out, path.c_str());
    return 0;
}

// A molecule picked from an SD file, copied into a session file. 0 or -1.
int molecule_from_sd_file(const char* name, std::span<char> molecule_file) {
    char sd_file[kPathSize];
    int record = 0;
    if (sdf_record_ref(name, sd_file, sizeof sd_file, &record) != 0) {
        msg_info("Developper: sdf:# not yet implemented\nin get_mol_and_pred_file");
    } else {
        str_copy_n(sd_file, name, sizeof sd_file);
    }
    // Owned by the pointer, so each return below closes the file.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(sd_file, "r"), &std::fclose);
    if (!file) return -1;
    std::string title;
    if (sd_select_molecule(file.get(), &record, &title) == nullptr || record < 1) return -1;
    char file_name[kPathSize];
    sd_title_file_name(title.c_str(), file_name);
    char path[kSessionPathSize];
    // The length is tested before extracting, so no session file is created whose path would not
    // fit the caller's buffer.
    if (session_file_path(path, sizeof path, file_name) != 0 || std::strlen(path) >= molecule_file.size())
        return -1;
    // molecule_file is filled only after the extraction succeeded; a failure leaves it as the
    // caller set it.
    if (mol_extract(file.get(), record, path, 0) != 0) return -1;
    copy_text(molecule_file, path);
    return 0;
}

}  // namespace

void sd_title_file_name(const char* title, std::span<char> out) {
    std::string name;
    for (const char* c = title != nullptr ? title : ""; *c != '\0'; ++c) {
        // isalnum is undefined for negative values, which plain char can yield for bytes above
        // 127. Such bytes normally end up as "_".
        const unsigned char u = static_cast<unsigned char>(*c);
        const bool kept = std::isalnum(u) != 0 || u == '.' || u == '_' || u == '-';
        // No leading dot and no run of dots, so that the name stays a plain
        // file name of the session folder.
        const bool dot_allowed = u != '.' || (!name.empty() && name.back() != '.');
        name.push_back(kept && dot_allowed ? static_cast<char>(u) : '_');
    }
    if (name.empty()) name = "molecule";
    // The extension always fits.
    if (out.size() > 4 && name.size() > out.size() - 5) name.resize(out.size() - 5);
    // This has to follow the shortening, which may itself leave a dot at the end. A title "a..b."
    // becomes "a._b_" and then "a._b_.mol".
    if (name.back() == '.') name.back() = '_';
    name += ".mol";
    copy_text(out, name.c_str());
}

int get_mol_and_pred_file(const char* data_path, std::span<char> folder, std::span<char> molecule_file,
                          std::span<char> prediction_file, int location, const char* molecule_name,
                          int* temporary) {
    // Cleared before any return, so the caller may test the flag after a failure too.
    if (temporary != nullptr) *temporary = 0;
    if (data_path == nullptr || folder.empty() || molecule_file.empty() || prediction_file.empty()) return -1;
    copy_text(molecule_file, "");
    char path[kPathSize];
    str_copy_n(path, data_path, sizeof path);
    char dir[kPathSize] = "";
    path_split(path, dir, sizeof dir, nullptr, 0);
    copy_text(folder, dir);
    switch (location) {
        // The two folder cases look for a molecule file themselves and ignore molecule_name; only
        // kMolfileAnywhere uses it.
        case kMolfileInSpectrumFolder:
            if (first_mol_file(dir, molecule_file) != 0) return -1;
            break;
        case kMolfileInDataSetFolder: {
            char up[kPathSize];
            if (folder_up(dir, 3, up) != 0 || first_mol_file(up, molecule_file) != 0) return -1;
            break;
        }
        case kMolfileAnywhere: {
            const char* name = molecule_name != nullptr ? molecule_name : "";
            const bool reference = sdf_record_ref(name, nullptr, 0, nullptr) != 0;
            // Both existence tests return 0 when the file is there. A reference to a record within
            // an SD file needs its own test, as the whole name is not a plain path.
            if ((reference ? file_exists_sdf(name) : file_exists(name)) != 0) {
                file_error("molfile does not exist", name);
                return -1;
            }
            // Only a plain name ending in "mol" is used in place. Everything else goes through the
            // SD selection, which makes a session copy and sets the temporary flag.
            if (!reference && path_ends_with(name, "mol", 0) != 0) {
                copy_text(molecule_file, name);
            } else {
                if (molecule_from_sd_file(name, molecule_file) != 0) return -1;
                if (temporary != nullptr) *temporary = 1;
            }
            break;
        }
        default:
            return -1;
    }
    if (molecule_file[0] == '\0') return -1;
    // The molecule's name, lower-cased, without ".mol".
    char lower[kPathSize];
    // A molecule file "/data/Abc.mol" leads to the stem "abc" and so to "verify_abc.pred". The
    // prediction file is placed in the spectrum's folder even when the molecule lies elsewhere.
    copy_line_lower_filename(lower, sizeof lower, molecule_file.data());
    const char* base = path_last_separator(lower);
    std::string stem = base != nullptr ? base + 1 : lower;
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".mol") == 0) stem.resize(stem.size() - 4);
    const int n = std::snprintf(prediction_file.data(), prediction_file.size(), "%s/verify_%s.pred", dir,
                                stem.c_str());
    if (n < 0 || static_cast<std::size_t>(n) >= prediction_file.size()) {
        // The caller gets -1 here, so the session copy is removed at once and the flag cleared,
        // leaving nothing for the caller to delete.
        if (temporary != nullptr && *temporary) std::remove(molecule_file.data());
        if (temporary != nullptr) *temporary = 0;
        return -1;
    }
    return 0;
}

Pattern* read_hsqc_prediction(const char* folder, const char* molecule_file, const char* prediction_file) {
    // file_exists returns 0 for an existing file, so the equality picks the program's own file
    // name first.
    const std::string written = perch_prediction_file(folder, molecule_file, 1);
    return read_perch_prediction(file_exists(written.c_str()) == 0 ? written.c_str() : prediction_file);
}

namespace {

// The settings of one run of the command.
struct HsqcRun {
    // Filled by the settings first, then by the step that obtains the pattern: it sets the folder,
    // and for a prediction also the molecule and prediction paths. An empty molecule later means
    // that there is no molecule to verify or attach.
    int mode = 0;
    char exclusion_file[kPathSize] = "";
    IntegrationParams block{};
    int exclusion_mode = 0;
    double threshold_1 = 0.0, threshold_2 = 0.0;
    double coupling_w1 = 50.0, coupling_w2 = 20.0;
    int location = 1;
    char molfile_setting[kPathSize] = "";
    char pattern_file[kPathSize] = "";
    char folder[kPathSize] = "";
    char molecule[kPathSize] = "";
    char prediction[kPathSize] = "";
};

// Predicts the pattern of the spectrum's molecule and puts it into the
// pool in place of those of its name. The pattern, or null after a message.
Pattern* predicted_pattern(ViewerState* state, const SpectrumHeader* header, HsqcRun& run) {
    int temporary = 0;
    if (get_mol_and_pred_file(header->path, run.folder, run.molecule, run.prediction, run.location,
                              run.molfile_setting, &temporary) != 0) {
        msg_info("No mol file found");
        return nullptr;
    }
    char error_text[1024] = "";
    const int predicted =
        run_perch_prediction(header, run.molecule, 1, nullptr, nullptr, nullptr, run.folder, error_text);
    // Stands before the test of the result so that the session copy goes away after a failed
    // prediction as well. run.molecule keeps the path, because later steps still take the file
    // name from it.
    if (temporary) std::remove(run.molecule);
    if (predicted < 0) {
        if (error_text[0] != '\0') msg_info(error_text);
        return nullptr;
    }
    Pattern* p = read_hsqc_prediction(run.folder, run.molecule, run.prediction);
    if (p == nullptr) return nullptr;
    // Any return other than 1 means the pool did not take the pattern, so it is freed here. After
    // a 1 it belongs to the pool and must not be freed by this command.
    if (pattern_pool_replace(p, state) != 1) {
        pattern_free(p);
        return nullptr;
    }
    return p;
}

// The external pattern file read into the pool and one pattern chosen.
Pattern* external_pattern(ViewerState* state, const SpectrumHeader* header, HsqcRun& run) {
    char path[kPathSize];
    str_copy_n(path, header->path, sizeof path);
    // get_mol_and_pred_file does not run on this path, so the folder that receives the result file
    // is set here. run.molecule stays empty.
    path_split(path, run.folder, sizeof run.folder, nullptr, 0);
    const int count = pattern_pool_read_file(run.pattern_file, 0, 0);
    // Reading may have replaced the pool's patterns.
    drop_stale_displayed_patterns(state);
    if (count < 1) return nullptr;
    Pattern* chosen[2] = {nullptr, nullptr};
    if (select_patterns(nullptr, count, chosen, 1) != 1) return nullptr;
    return chosen[0];
}

// Appends a made pattern to the object's displayed list (up to 255).
void append_displayed(ViewerObject* o, Pattern* p) {
    if (p == nullptr || static_cast<int>(o->patterns.size()) >= kMaxDisplayedPatterns) return;
    // The colour's index is the list size before the push, which is the place the new pattern
    // takes; pushing first would shift the colour by one. A null pattern or a full list is passed
    // over silently.
    o->pattern_options.colours[o->patterns.size()] = pattern_colour(p);
    o->patterns.push_back(p);
}

// Verifies the spectrum against the shown pattern and shows the results.
void verify_and_show(ShellRecord* shell, ViewerObject* o, int i, Pattern* p, HsqcRun& run) {
    // The file name adds 25 characters to a folder of at most 191, so the 224 bytes hold it with
    // its NUL.
    char result[kPathSize + 32];
    std::snprintf(result, sizeof result, "%s/pattern_verification.txt", run.folder);
    Pattern* peaks = nullptr;
    Pattern* exclusions = nullptr;
    const char* molecule = run.molecule[0] != '\0' ? run.molecule : nullptr;
    // The exclusion file is passed only when its mode is on. If the verification fails, the
    // function returns before touching the display, and the pattern shown by the caller stays as
    // it is.
    if (verify_pattern_2d(object_data_header(o, i)->path, p, &peaks, &exclusions, result, &run.block,
                          run.coupling_w1, run.coupling_w2, run.exclusion_mode != 0 ? run.exclusion_file : nullptr,
                          molecule) != 0)
        return;
    o->pattern_options.result_display = 1;
    // The exclusions go in first, so with a single free place left in the list they are shown and
    // the peaks are not.
    append_displayed(o, exclusions);
    append_displayed(o, peaks);
    model_show_pattern_panel(shell, kPanelPattern, nullptr);
    if (molecule != nullptr) {
        const char* name = path_last_separator(run.molecule);
        // Names the molecule file in the spectrum's folder by its last path part: "/s/Abc.mol"
        // gives "<folder>/verify_Abc.mol". Unlike the prediction file, the name keeps its case.
        const std::string attached =
            std::string(run.folder) + "/verify_" + (name != nullptr ? name + 1 : molecule);
        // A cut path would name another molecule file: such a one is not attached.
        if (attached.size() >= kMoleculeNameSize)
            file_error("molecule file name too long", attached.c_str());
        else if (char* slot = attached_molecule_name(o, i))
            str_copy_n(slot, attached, kMoleculeNameSize);
    }
    show_text_window(result, 0, -1);
}

}  // namespace

// Runs the command in a fixed order: claim, checks of object and spectrum, settings, pattern,
// display, verification. Each step returns early on failure, so nothing is drawn until a pattern
// exists.
void hsqc_prediction_cb(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    // The claim is held by this local object for the rest of the function. When it is not granted,
    // the command ends without doing anything.
    CommandClaim claim(shell, 1, 0);
    if (!claim.claimed()) return;
    ViewerObject* o = check_current_object(state, state->current, kKind2D, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    // The index is kept because the verification later uses the same data set, both for its
    // spectrum path and for the attached molecule name.
    const int i = first_shown_data_set(o);
    const SpectrumHeader* header = object_data_header(o, i);
    if (header == nullptr || dataset_is_heteronuclear_2d(header) == 0) {
        msg_info("This command can be applied to 1H, 13C HSQC spectra only");
        return;
    }
    HsqcRun run;
    // No setting is read into coupling_w1, so it keeps the 50.0 given in HsqcRun, while
    // coupling_w2 can be replaced. A nonzero return ends the command before any file is touched.
    if (verification_settings(&run.mode, run.exclusion_file, &run.block, &run.exclusion_mode, &run.threshold_1,
                              &run.threshold_2, nullptr, &run.coupling_w2, &run.location, run.molfile_setting,
                              run.pattern_file) != 0)
        return;
    // Every mode but the external one predicts. Either way the pattern lies in the pool
    // afterwards, so this function does not free it.
    Pattern* p = run.mode == kVerifyExternalPattern ? external_pattern(state, header, run)
                                                    : predicted_pattern(state, header, run);
    if (p == nullptr) return;
    Pattern* shown[2] = {p, nullptr};
    // The current margins of the object are passed back in, w2 before w1, so that showing the
    // pattern does not reset them.
    set_displayed_patterns(o, shown, 0, o->pattern_options.margin_w2, o->pattern_options.margin_w1);
    model_show_pattern_panel(shell, kPanelPattern, nullptr);
    // Must follow the display of p, because the verification appends its exclusions and peaks
    // behind the patterns already listed.
    if (run.mode != kVerifyPredictOnly) verify_and_show(shell, o, i, p, run);
    // The auxiliary patterns replaced pool patterns that others may show.
    drop_stale_displayed_patterns(state);
    // One redraw at the end covers the pattern and whatever the verification added, and comes
    // after stale entries have left the list.
    redraw_overlay(shell, o);
}
