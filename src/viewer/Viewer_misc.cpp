/*
 * Moves display settings between the per-user settings store and a ViewerState. Loading runs one
 * helper per group of keys: each reads into locals filled with an "unread" mark and copies them to
 * the state once the values it needs have arrived, so a damaged key cannot leave a half-updated
 * group. Otherwise the group takes defaults, or keeps the zeros that load_viewer_settings wrote
 * beforehand. Saving mirrors this with the same format strings, so a format, its load arguments
 * and its save arguments must change together.
 */
#include "viewer/Viewer_misc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "data/peak_records.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_config.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_utility.h"

namespace {

// Marks an integer that settings_load did not fill. A stored value equal to INT_MIN would
// therefore count as missing.
constexpr int kUnreadInt = INT_MIN;
constexpr int kAnalysisMenuId = 0x8;
constexpr int kDataViewerTool = 14;

// Twenty integers in the order of viewer_key_fields. Both load and save index by that order, so
// moving a slot changes the meaning of keys already stored.
constexpr const char kViewerKeyFormat[] =
    "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d";
// Eleven integers, two floats and two integers, matching pattern_ints, pattern_floats and
// pattern_ints_2 in that order.
constexpr const char kPatternFormat[] = "%d %d %d %d %d %d %d %d %d %d %d %f %f %d %d";
constexpr const char kScaleFormat[] = "%d %d %f %f %f %f %f %f %f %f %d %d";
constexpr const char kScaleKey[] = "viewer_scale_opt";
constexpr const char kDefaultMolKey[] = "default_molname";
constexpr const char kMolLabelKey[] = "molecule_label";
constexpr const char kSensitivityKey[] = "smooth_sensitivity";
constexpr const char kRackKey[] = "viewer_geo_rack_info";
constexpr const char kDovPatternKey[] = "dov_viewer_pattern_display";

// A result of 0 from settings_load is not taken as proof that every conversion was filled: one
// slot still holding the mark rejects the whole key.
bool all_read(const int* v, int n) { return std::none_of(v, v + n, [](int x) { return x == kUnreadInt; }); }
// The float form uses NaN as its mark. NaN is unequal even to itself, so the test has to be isnan
// and not a comparison.
bool all_read(const float* v, int n) { return std::none_of(v, v + n, [](float x) { return std::isnan(x); }); }

std::string key_with(const std::string& key, const char* suffix) { return key + suffix; }

// The twenty values of the viewer-setting key, in their stored order.
struct ViewerKeyFields {
    int* slots[20];
};
// Returns pointers into the state and into the caller's two integers, so the result must not
// outlive either. The suffixes 6 and 16 count from one: they are slots 5 and 15 of the array,
// which have no field in the state.
ViewerKeyFields viewer_key_fields(ViewerState* s, int* unused_6, int* unused_16) {
    ViewerDisplayOptions& d = s->display;
    return {{&s->input_mode, &s->object_display_mode, &s->geometry_mode, &d.extend_1, &s->peak_flags[0], unused_6,
             &d.file_names, &d.axes_mode, &d.info, &s->peak_flags[1], &s->peak_flags[2], &d.frame, &d.extend_2,
             &d.title, &d.cursor_text, unused_16, &d.line_width, &s->peak_flags[3], &d.zero_line, &d.dots}};
}

// Defaults of the viewer-setting key when it cannot be read.
void viewer_key_defaults(ViewerState* s) {
    // Fields not assigned below keep what the state already held. For a key that is neither of the
    // two named ones, this includes object_display_mode, geometry_mode and extend_2.
    ViewerDisplayOptions& d = s->display;
    d.line_width = 0;
    d.file_names = 2;
    d.frame = 1;
    d.axes_mode = 1;
    d.extend_1 = 1;
    s->peak_flags[0] = 1;
    s->peak_flags[1] = 1;
    if (s->viewer_key == "statistics_viewer_config") {
        s->input_mode = kInputReplaceCurrent;
        s->object_display_mode = 0;
        s->geometry_mode = 5;
        d.extend_2 = 0;
        d.title = 1;
        d.cursor_text = 1;
        return;
    }
    s->input_mode = kInputAddSameKind;
    d.info = 1;
    d.title = 0;
    d.cursor_text = 0;
    if (s->viewer_key == "dov_viewer_config") {
        s->geometry_mode = 3;
        d.extend_1 = 1;
        d.extend_2 = 1;
        s->object_display_mode = 0;
    }
}

// Reads all twenty values into a local array first, so the state is still untouched when the key
// turns out to be missing or short and the defaults are applied instead.
void load_viewer_key(ViewerState* s) {
    int v[20];
    std::fill(v, v + 20, kUnreadInt);
    const int r = settings_load(s->viewer_key.c_str(), kViewerKeyFormat, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16],
                                &v[17], &v[18], &v[19]);
    if (r != 0 || !all_read(v, 20)) {
        viewer_key_defaults(s);
        return;
    }
    int unused_6 = 0, unused_16 = 0;
    const ViewerKeyFields f = viewer_key_fields(s, &unused_6, &unused_16);
    // Slots 5 and 15 land in the two locals and are dropped with them.
    for (int i = 0; i < 20; ++i) *f.slots[i] = v[i];
    // Interactive layout does not survive a session; unknown input modes fall back.
    if (s->geometry_mode == 6) s->geometry_mode = 0;
    // Modes 0 to 4 pass unchanged; a stored 5 or -1 becomes kInputReplaceCurrent.
    if (s->input_mode < 0 || s->input_mode > 4) s->input_mode = kInputReplaceCurrent;
}

void load_molecule_keys(ViewerState* s) {
    int m[2] = {kUnreadInt, kUnreadInt};
    double corner_x = 0.0, corner_y = 0.0;  // stored, never used
    // The "%F" conversions are paired with doubles, while the other keys pair "%f" with floats.
    // The two corner values are read only to match the stored format and are not part of the
    // all_read test.
    if (settings_load(key_with(s->viewer_key, "_mol").c_str(), "%d %d %F %F", &m[0], &m[1], &corner_x, &corner_y) ==
            0 &&
        all_read(m, 2)) {
        s->show_molecule = m[0];
        s->molecule_corner = m[1];
    }
    char name[kSettingsTextSize] = {};
    // An empty stored name counts as missing, so default_molecule always ends up with a name.
    if (settings_load(kDefaultMolKey, "%s", name) == 0 && name[0])
        str_copy_n(s->default_molecule, name, sizeof s->default_molecule);
    else
        str_copy_n(s->default_molecule, "molecule.mol", sizeof s->default_molecule);
    str_copy_n(s->display.molecule_file, s->default_molecule, sizeof s->display.molecule_file);
    int label[2] = {kUnreadInt, kUnreadInt};
    if (settings_load(kMolLabelKey, "%d %d", &label[0], &label[1]) == 0 && all_read(label, 2)) {
        s->display.mol_label_mode = label[0];
        s->display.mol_label_value = label[1];
    } else {
        s->display.mol_label_mode = 0;
        s->display.mol_label_value = 0;
    }
}

void load_integral_multiplet_keys(ViewerState* s) {
    int in[2] = {kUnreadInt, kUnreadInt};
    // There is no else branch: after a failed read integral_flags keeps the zeros that
    // load_viewer_settings set before calling this helper.
    if (settings_load(key_with(s->viewer_key, "_int").c_str(), "%d %d", &in[0], &in[1]) == 0 && all_read(in, 2))
        std::copy(in, in + 2, s->integral_flags);
    int mu[3] = {kUnreadInt, kUnreadInt, kUnreadInt};
    if (settings_load(key_with(s->viewer_key, "_multiplet").c_str(), "%d %d %d", &mu[0], &mu[1], &mu[2]) == 0 &&
        all_read(mu, 3)) {
        std::copy(mu, mu + 3, s->multiplet_flags);
    } else {
        // These defaults last only in tools with the analysis menu; load_viewer_settings clears
        // them again in the others.
        s->multiplet_flags[0] = 0;
        s->multiplet_flags[1] = 1;
        s->multiplet_flags[2] = 0;
    }
}

void load_pattern_key(ViewerState* s) {
    PeakDisplaySettings& p = s->peak_display;
    int a[11];
    std::fill(a, a + 11, kUnreadInt);
    float f[2] = {NAN, NAN};
    int b[2] = {kUnreadInt, kUnreadInt};
    const int r = settings_load(s->pattern_key.c_str(), kPatternFormat, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5],
                                &a[6], &a[7], &a[8], &a[9], &a[10], &f[0], &f[1], &b[0], &b[1]);
    if (r == 0 && all_read(a, 11) && all_read(f, 2) && all_read(b, 2)) {
        std::copy(a, a + 11, p.pattern_ints);
        std::copy(f, f + 2, p.pattern_floats);
        std::copy(b, b + 2, p.pattern_ints_2);
    } else {
        // The whole structure is reset first, so only the values that differ from its initial
        // state, or from the general defaults for the dov key, need setting below.
        p = PeakDisplaySettings{};
        p.pattern_ints[2] = 1;
        p.pattern_ints[3] = 1;
        p.pattern_ints[9] = 8;
        p.pattern_ints[10] = 8;
        p.pattern_floats[0] = 0.1f;
        p.pattern_floats[1] = 0.1f;
        p.pattern_ints[6] = 0;
        if (s->pattern_key == kDovPatternKey) {
            p.pattern_ints[0] = 1;
            p.pattern_ints_2[0] = 1;
            p.pattern_floats[1] = 2.0f;
        }
    }
    // The two counts are always above 0.
    if (p.pattern_ints[9] <= 0) p.pattern_ints[9] = 8;
    // The check covers stored values as well as defaults: a stored 0 or -3 becomes 8, a stored 5
    // stays.
    if (p.pattern_ints[10] <= 0) p.pattern_ints[10] = 8;
}

void load_scale_key(ViewerState* s) {
    ViewerDisplayOptions& d = s->display;
    int a[2] = {kUnreadInt, kUnreadInt};
    float r[8];
    std::fill(r, r + 8, NAN);
    int b[2] = {kUnreadInt, kUnreadInt};
    const int res = settings_load(kScaleKey, kScaleFormat, &a[0], &a[1], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5],
                                  &r[6], &r[7], &b[0], &b[1]);
    // The eight floats are one run in the key: the first four are the 1D region, the last four the
    // 2D region.
    if (res == 0 && all_read(a, 2) && all_read(r, 8) && all_read(b, 2)) {
        d.scaling_switch = a[0];
        d.scaling_mode = a[1];
        std::copy(r, r + 4, d.scaling.region_1d);
        std::copy(r + 4, r + 8, d.scaling.region_2d);
        std::copy(b, b + 2, d.scaling_ints);
    } else {
        d.scaling_switch = 0;
        d.scaling_mode = 0;
        d.scaling = ScalingParams{};
        d.scaling_ints[0] = d.scaling_ints[1] = 0;
    }
}

void load_rack_key(ViewerState* s) {
    int v[2] = {kUnreadInt, kUnreadInt};
    if (settings_load(kRackKey, "%d %d", &v[0], &v[1]) == 0 && all_read(v, 2)) {
        s->geometry_rows = v[0];
        s->geometry_columns = v[1];
    } else {
        s->geometry_rows = 12;
        s->geometry_columns = 8;
    }
}

// The id list ends at the first 0 or after kMaxMenuIds entries. With ids 3, 8, 0 the menu is
// found; with 3, 0, 8 the search stops before reaching it.
bool has_analysis_menu(const ViewerState* s) {
    for (int i = 0; i < kMaxMenuIds && s->menu_ids[i]; ++i)
        if (s->menu_ids[i] == kAnalysisMenuId) return true;
    return false;
}

void clear_analysis_flags(ViewerState* s) {
    std::fill(std::begin(s->peak_flags), std::end(s->peak_flags), 0);
    std::fill(std::begin(s->multiplet_flags), std::end(s->multiplet_flags), 0);
    std::fill(std::begin(s->integral_flags), std::end(s->integral_flags), 0);
}

// The recent-file line: the count and always four names.
void save_recent_files(const ViewerState* s) {
    // The clamp keeps the stored count in step with the names written below, whatever the state
    // holds. A count of 2 with names a and b gives "2|a|b||" and a newline, so the number of
    // separators is the same for any count.
    const int n = std::clamp(s->recent_count, 0, kRecentFiles);
    std::string line = std::to_string(n);
    for (int i = 0; i < kRecentFiles; ++i) {
        line += '|';
        if (i < n) line += std::string(s->recent_files[i], strnlen(s->recent_files[i], kRecentFileSize));
    }
    line += '\n';
    session_file_write_text(kRecentFilesName, line.c_str());
}

}  // namespace

// The resets at the top come before the helpers because some of them write nothing on a failed
// read and rely on the values set here.
int load_viewer_settings(ViewerState* state) {
    if (!state) return -1;
    ViewerState* s = state;
    s->show_molecule = 0;
    s->molecule_corner = 0;
    clear_analysis_flags(s);
    s->peak_display = PeakDisplaySettings{};
    load_molecule_keys(s);
    load_integral_multiplet_keys(s);
    load_viewer_key(s);
    load_pattern_key(s);
    // Must follow the helpers that read the viewer, integral and multiplet keys, since these fill
    // the flags from the store or from defaults. Run earlier, it would let a tool without the menu
    // end up with flags set.
    if (!has_analysis_menu(s)) clear_analysis_flags(s);
    s->mouse_sensitivity = settings_load_int(kSensitivityKey, 1);
    load_scale_key(s);
    load_rack_key(s);
    load_viewer_preferences(s);
    // The zoom margins of "auto resize spectrum" are not stored.
    s->pattern_margin_w2 = 0.1f;
    s->pattern_margin_w1 = 2.0f;
    return 0;
}

int save_viewer_settings(ViewerState* state) {
    if (!state) return -1;
    ViewerState* s = state;
    int unused_6 = 0, unused_16 = 0;
    const ViewerKeyFields f = viewer_key_fields(s, &unused_6, &unused_16);
    int v[20];
    for (int i = 0; i < 20; ++i) v[i] = *f.slots[i];
    // The two fieldless positions are still written, as 0, because the loader rejects a key with
    // fewer than twenty values.
    v[5] = 0;
    v[15] = 0;
    settings_save(s->viewer_key.c_str(), kViewerKeyFormat, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                  v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]);
    // The two 0.25 values are constants that fill the corner positions of the format; the loader
    // discards them.
    settings_save(key_with(s->viewer_key, "_mol").c_str(), "%d %d %F %F", s->show_molecule, s->molecule_corner, 0.25,
                  0.25);
    settings_save(key_with(s->viewer_key, "_int").c_str(), "%d %d", s->integral_flags[0], s->integral_flags[1]);
    settings_save(key_with(s->viewer_key, "_multiplet").c_str(), "%d %d %d", s->multiplet_flags[0],
                  s->multiplet_flags[1], s->multiplet_flags[2]);
    // The length is bounded by the buffer size, so a name that fills the buffer without a
    // terminator is not read past its end.
    const std::string mol(s->default_molecule, strnlen(s->default_molecule, sizeof s->default_molecule));
    settings_save(kDefaultMolKey, "%s", mol);
    settings_save(kMolLabelKey, "%d %d", s->display.mol_label_mode, s->display.mol_label_value);
    const PeakDisplaySettings& p = s->peak_display;
    const int* a = p.pattern_ints;
    settings_save(s->pattern_key.c_str(), kPatternFormat, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                  a[10], p.pattern_floats[0], p.pattern_floats[1], p.pattern_ints_2[0], p.pattern_ints_2[1]);
    settings_save_int(kSensitivityKey, s->mouse_sensitivity);
    const ViewerDisplayOptions& d = s->display;
    const float* r1 = d.scaling.region_1d;
    const float* r2 = d.scaling.region_2d;
    settings_save(kScaleKey, kScaleFormat, d.scaling_switch, d.scaling_mode, r1[0], r1[1], r1[2], r1[3], r2[0], r2[1],
                  r2[2], r2[3], d.scaling_ints[0], d.scaling_ints[1]);
    if (tool_id() != kDataViewerTool) save_recent_files(s);
    return 0;
}


