/*
 * Moves the profiling settings between a ProfilingState and a text file of KEY = value lines. One
 * key table drives both directions: a key's index selects its kind and its field, so reader and
 * writer agree on them. Reading overlays whatever the state already holds, so the defaults are set
 * before a file is read; writing builds the whole text from the state and replaces the file in one
 * step. The window functions at the end create the state for a viewer that has none, let the form
 * edit it and save it.
 */
#include "profiling/MvRules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "data/profiling_records.h"
#include "forms/edit_lib_DAvured.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "profiling/MvState.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The kind decides which of the three field look-ups may be called with a key's index, and how its
// value is parsed and printed.
enum class RuleKind { Int, Float, Text };

struct RuleKey {
    const char* key;
    RuleKind kind;
};

// Search order of the reader and line order of the writer.
constexpr RuleKey kRuleKeys[] = {
    {"EXPNO_1D", RuleKind::Int},
    {"EXPNO_CARBON", RuleKind::Int},
    {"EXPNO_COSY", RuleKind::Int},
    {"EXPNO_TOCSY", RuleKind::Int},
    {"EXPNO_HSQC", RuleKind::Int},
    {"EXPNO_HMBC", RuleKind::Int},
    {"EXPNO_JRES", RuleKind::Int},
    {"EXPNO_LCMS", RuleKind::Int},
    {"CONC_CONFIDENCE_LEVEL", RuleKind::Float},
    {"MAXENT_REF_SIGNAL", RuleKind::Float},
    {"CONC_CHECK_ON", RuleKind::Int},
    {"QUANTIFY_DEBUG_ON", RuleKind::Int},
    {"METABOL_MATCH_DEBUG_ON", RuleKind::Int},
    {"METABOLITE_STATISTICS_ON", RuleKind::Int},
    {"EXP_TYPE_1D", RuleKind::Text},
    {"EXP_TYPE_CARBON", RuleKind::Text},
    {"EXP_TYPE_COSY", RuleKind::Text},
    {"EXP_TYPE_TOCSY", RuleKind::Text},
    {"EXP_TYPE_HSQC", RuleKind::Text},
    {"EXP_TYPE_HMBC", RuleKind::Text},
    {"EXP_TYPE_JRES", RuleKind::Text},
    {"WEIGHT_UNIT", RuleKind::Text},
};
constexpr int kRuleKeyCount = static_cast<int>(std::size(kRuleKeys));

// The experiment-number slot of keys 0..7.
constexpr int kExpnoOfKey[8] = {kExpno1d,  kExpnoCarbon, kExpnoCosy, kExpnoTocsy,
                                kExpnoHsqc, kExpnoHmbc,  kExpnoJres, kExpnoLcms};
// The experiment-type slot of keys 14..20.
constexpr int kTypeOfKey[7] = {kExpType1d,   kExpTypeCarbon, kExpTypeCosy, kExpTypeTocsy,
                               kExpTypeHsqc, kExpTypeHmbc,   kExpTypeJres};

// k is the index in kRuleKeys, so inserting or moving a key shifts the numbers here, in
// float_field, in text_field and in both slot tables. Call it for Int keys only: the default
// branch is meant for 13 but would also catch an index of another kind.
std::int32_t* int_field(ProfilingState* s, int k) {
    if (k < 8) return &s->expnos[kExpnoOfKey[k]];
    switch (k) {
        case 10: return &s->conc_check;
        case 11: return &s->quantify_debug;
        case 12: return &s->match_debug;
        default: return &s->statistics_debug;
    }
}
double* float_field(ProfilingState* s, int k) { return k == 8 ? &s->confidence_level : &s->lineshape_ref_signal; }
// The span carries the field's size, which apply_rule_line needs for its length check. Index 16
// gives kTypeOfKey[2], the COSY slot; an index below 14 would reach before the table.
std::span<char> text_field(ProfilingState* s, int k) {
    if (k == 21) return s->weight_unit;
    return s->exp_types[kTypeOfKey[k - 14]];
}

// The first key of the search order anywhere in the line, or -1.
int rule_key_of_line(const std::string& line) {
    // Table order decides, not the position in the line. A new key whose name contains another
    // key's name must therefore stand before it in the table, or the shorter one would match
    // first.
    for (int k = 0; k < kRuleKeyCount; ++k)
        if (line.find(kRuleKeys[k].key) != std::string::npos) return k;
    return -1;
}

// A text value: behind the key, blanks, '=' and '"' skipped, up to the next
// '"' or the line end.
std::string rule_text_value(const std::string& line, int k) {
    // For EXP_TYPE_JRES = "jres-d2o-7" the start moves past the blank, '=', blank and quote to the
    // 'j', and the closing quote ends the value. With nothing behind the key the result is an
    // empty string, which then clears the field.
    std::size_t p = line.find(kRuleKeys[k].key) + std::strlen(kRuleKeys[k].key);
    while (p < line.size() && (line[p] == ' ' || line[p] == '=' || line[p] == '"')) ++p;
    const std::size_t end = line.find('"', p);
    return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

void apply_rule_line(ProfilingState* s, const std::string& line, const char* path) {
    const int k = rule_key_of_line(line);
    if (k < 0) return;
    if (kRuleKeys[k].kind == RuleKind::Text) {
        const std::string value = rule_text_value(line, k);
        std::span<char> field = text_field(s, k);
        // A value as long as the field is refused too, since the terminating zero needs a place;
        // the field keeps its earlier value.
        if (value.size() >= field.size()) {
            char text[512];
            std::snprintf(text, sizeof text, "rule base %s:\nvalue of %s is longer than %zu characters", path,
                          kRuleKeys[k].key, field.size() - 1);
            msg_info(text);
            return;
        }
        std::memcpy(field.data(), value.c_str(), value.size() + 1);
        return;
    }
    // Numbers need the '=', unlike texts; a line without it changes nothing. strtol and strtod
    // skip leading blanks and ignore what follows the number, and they give 0 when there is none.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const char* value = line.c_str() + eq + 1;
    if (kRuleKeys[k].kind == RuleKind::Int)
        *int_field(s, k) = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
    else
        *float_field(s, k) = std::strtod(value, nullptr);
}

void set_rulebase_defaults(ProfilingState* s) {
    // The position in this array is the slot number, not the key index; the file's keys reach the
    // slots through kExpnoOfKey.
    const int expnos[kMvExpnoCount] = {10, 21, 40, 22, 23, 400, 50, 11};
    for (int i = 0; i < kMvExpnoCount; ++i) s->expnos[i] = expnos[i];
    s->confidence_level = 0.95;
    s->lineshape_ref_signal = 0.0;
    s->conc_check = s->quantify_debug = s->match_debug = s->statistics_debug = 0;
    const char* const types[kMvExpTypeCount] = {"1dno-d2o-7-n", "cosygs-d2o-7", "tocsyph-d2o-7", "invch-d2o-7",
                                                "invchlr-d2o-7", "jres-d2o-7", "c13pg10-d2o-7-e"};
    for (int i = 0; i < kMvExpTypeCount; ++i) std::snprintf(s->exp_types[i], kMvNameSize, "%s", types[i]);
    std::snprintf(s->weight_unit, sizeof s->weight_unit, "mg");
}

}  // namespace

void mv_rulebase_path(std::span<char> buffer) {
    if (buffer.empty()) return;
    // Trailing slashes go, so "/opt/x/" and "/opt/x" give the same path.
    std::string dir = install_dir() ? install_dir() : "";
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::snprintf(buffer.data(), buffer.size(), "%s/%s", dir.c_str(), kMvRulebaseName);
}

int mv_rulebase_user_path(std::span<char> buffer) {
    if (buffer.empty()) return -1;
    buffer[0] = '\0';
    return session_file_path(buffer.data(), buffer.size(), kMvRulebaseName);
}

int mv_rulebase_read(ProfilingState* s, const char* path) {
    // A null path becomes an empty name, which cannot be opened, so the loop below has a real path
    // for its messages. Binary mode can leave the '\r' of CRLF lines, which is stripped there.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) {
        char text[512];
        std::snprintf(text, sizeof text, "Attention developer\nA rule base was expected in %s\nbut could not be opened",
                      path ? path : "");
        msg_info(text);
        return -1;
    }
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.size() > 255) line.resize(255);
        // Only a mark in the first column makes a comment; behind a leading blank the line is
        // still searched for keys.
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        apply_rule_line(s, line, path);
    }
    return 0;
}

int mv_rulebase_write(const ProfilingState* state, const char* path) {
    auto* s = const_cast<ProfilingState*>(state);  // the field look-ups only read them
    std::string out;
    char line[512];
    for (int k = 0; k < kRuleKeyCount; ++k) {
        switch (kRuleKeys[k].kind) {
            case RuleKind::Int: std::snprintf(line, sizeof line, "%s = %d\n", kRuleKeys[k].key, *int_field(s, k)); break;
            case RuleKind::Float: std::snprintf(line, sizeof line, "%s = %f\n", kRuleKeys[k].key, *float_field(s, k)); break;
            case RuleKind::Text:
                std::snprintf(line, sizeof line, "%s = \"%s\"\n", kRuleKeys[k].key, text_field(s, k).data());
                break;
        }
        out += line;
    }
    // The file is touched only after the text is complete. Lines the reader ignored, such as
    // comments, are not in the state and so do not reach the new file.
    if (!path || replace_file_atomically(path, out) != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%s could not be opened for %s access", path ? path : "", "w");
        msg_info(text);
        return -1;
    }
    return 0;
}

int mv_rulebase_save(const ProfilingState* s) {
    char path[512];
    if (mv_rulebase_user_path(path) != 0) return -1;
    return mv_rulebase_write(s, path);
}

ProfilingState* mv_window_state_ensure(ViewerState* viewer) {
    if (ProfilingState* s = mv_window_state(viewer)) return s;
    std::unique_ptr<ProfilingState> fresh = mv_state_new();
    if (!fresh) return nullptr;
    // The result is dropped on purpose of use: when no file can be read, the state still holds the
    // built-in defaults.
    mv_rulebase_defaults(fresh.get());
    return mv_window_state_set(viewer, std::move(fresh));
}

int mv_rulebase_defaults(ProfilingState* s) {
    set_rulebase_defaults(s);
    mv_rulebase_path(s->rulebase_path);
    char user[512];
    // The probe keeps a missing user copy from raising the reader's message. The two files are not
    // merged: keys missing in the user copy get the built-in defaults, not the installation's
    // values.
    if (mv_rulebase_user_path(user) == 0 && std::ifstream(user).good()) return mv_rulebase_read(s, user);
    return mv_rulebase_read(s, s->rulebase_path);
}

void mv_configure(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ProfilingState* s = mv_window_state_ensure(shell_viewer_state(shell));
    if (!s || edit_profiling_expnos(s) == 0) return;
    mv_rulebase_save(s);
}
