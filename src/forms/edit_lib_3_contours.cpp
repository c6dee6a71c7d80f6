// The contour-level editor of a 2D display: the level fields, the smooth
// box and four factor buttons that rewrite the levels while it is open.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "display/display_types.h"
#include "forms/edit_lib_3.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/checked_number.h"

namespace {

constexpr char kFactorsKey[] = "contour_factors";
constexpr std::size_t kFactorSize = 32;      // 31 characters and the terminator
constexpr std::size_t kButtonTextChars = 63;  // read from the edit beside a button
constexpr double kLevelLimit = 1073741824.0;  // larger magnitudes become 0
constexpr int kDefaultCount = 17;
constexpr char kLevelsProperty[] = "Levels";

// The factors of the four buttons, shared by every opening while the
// program runs (GUI thread only).
struct ContourFactors {
    char add[kFactorSize] = "0";
    char multiply[kFactorSize] = "2.0";
    char positive_ramp[kFactorSize] = "1.5";
    char ramp[kFactorSize] = "1.5";
};
ContourFactors g_factors;

void factors_load() {
    char add[kSettingsTextSize] = {};
    char multiply[kSettingsTextSize] = {};
    char positive_ramp[kSettingsTextSize] = {};
    char ramp[kSettingsTextSize] = {};
    if (settings_load(kFactorsKey, "%s %s %s %s", add, multiply, positive_ramp, ramp) != 0) {
        g_factors = ContourFactors{};
        return;
    }
    str_copy_n(g_factors.add, add, kFactorSize);
    str_copy_n(g_factors.multiply, multiply, kFactorSize);
    str_copy_n(g_factors.positive_ramp, positive_ramp, kFactorSize);
    str_copy_n(g_factors.ramp, ramp, kFactorSize);
}

void factors_save() {
    settings_save(kFactorsKey, "%s %s %s %s", g_factors.add, g_factors.multiply, g_factors.positive_ramp,
                  g_factors.ramp);
}

// The number in a text, 0 when it holds none.
double number_of(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Reads the edit beside a factor button into its remembered factor and
// returns the number it holds.
double factor_take(plat::Window button, char* remembered) {
    auto* edit = static_cast<plat::Window>(plat::prop_get(button, "ButtonEditField"));
    std::string text = edit ? plat::window_text(edit) : std::string();
    if (text.size() > kButtonTextChars) text.resize(kButtonTextChars);
    str_copy_n(remembered, text, kFactorSize);
    return number_of(text);
}

// The edits of the level fields in dialog order (first column, then second).
std::vector<plat::Window> level_edits(const DialogRecord* d) {
    std::vector<plat::Window> out;
    for (std::size_t f = 0; f < d->field_ptrs.size() && f < d->controls.size(); ++f)
        if (d->field_ptrs[f] && d->field_ptrs[f]->type == kDialogInt && d->controls[f]) out.push_back(d->controls[f]);
    return out;
}

double clamp_level(double v) { return std::fabs(v) <= kLevelLimit ? v : 0.0; }

double level_read(plat::Window edit) { return number_of(plat::window_text(edit)); }

void level_show(plat::Window edit, double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", truncate_held<int>(v));
    ButtonTextSet(edit, text);
}

// Levels 2, 3, ... from the first: each the previous one times f; from
// field negate_at on (when inside the list) the series starts again at
// minus the first level.
void ramp_levels(const std::vector<plat::Window>& edits, double f, std::size_t negate_at) {
    if (edits.empty()) return;
    const double first = level_read(edits[0]);
    double running = first;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (i == negate_at) {
            running = clamp_level(-first);
        } else if (i == 0) {
            continue;  // the first level stays as it is
        } else {
            running = clamp_level(running * f);
        }
        level_show(edits[i], running);
    }
}

// Title: the data-set name, its tail when it is long.
std::string contour_title(const char* name) {
    if (!name || !*name) return "Edit contour levels :";
    const std::string n(name);
    if (n.size() < 30) return "Contour levels : " + n;
    return "Contour levels : .." + n.substr(static_cast<std::size_t>(path_tail_start(name, 28)));
}

// The fields of one column of levels, from level number first.
void level_fields_add(std::vector<DialogField>& table, std::vector<std::string>& labels, ContourLevels* levels,
                      int first, int rows) {
    for (int k = first; k < first + rows; ++k) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d :", k);
        labels.emplace_back(label);
        table.push_back({nullptr, nullptr, kDialogInt, 12, &levels->words[k]});
    }
}

// Labels are set once the table has its final size (their store must not move).
void level_labels_set(std::vector<DialogField>& table, const std::vector<std::string>& labels) {
    std::size_t next = 0;
    for (DialogField& f : table)
        if (f.type == kDialogInt && next < labels.size()) f.label = labels[next++].c_str();
}

}  // namespace

void contour_multiply_cb(plat::Window button, DialogRecord* dialog, void*) {
    if (!dialog) return;
    const double f = factor_take(button, g_factors.multiply);
    for (plat::Window edit : level_edits(dialog)) {
        const double v = level_read(edit);
        if (v != 0.0) level_show(edit, clamp_level(v * f));
    }
}

void contour_add_cb(plat::Window button, DialogRecord* dialog, void*) {
    if (!dialog) return;
    const double f = factor_take(button, g_factors.add);
    if (f == 0.0) return;
    for (plat::Window edit : level_edits(dialog)) level_show(edit, clamp_level(level_read(edit) + f));
}

void contour_positive_ramp_cb(plat::Window button, DialogRecord* dialog, void*) {
    if (!dialog) return;
    const double f = factor_take(button, g_factors.positive_ramp);
    if (f == 0.0) return;
    const std::vector<plat::Window> edits = level_edits(dialog);
    ramp_levels(edits, f, edits.size());
}

void contour_ramp_cb(plat::Window button, DialogRecord* dialog, void*) {
    if (!dialog) return;
    const double f = factor_take(button, g_factors.ramp);
    if (f == 0.0) return;
    const auto count = reinterpret_cast<std::intptr_t>(plat::prop_get(button, kLevelsProperty));
    ramp_levels(level_edits(dialog), f, static_cast<std::size_t>(count > 0 ? count / 2 : 0));
}

int contour_levels_dialog(const char* name, ContourLevels* levels, ContourColours*, char* smooth_flag) {
    if (!levels || !smooth_flag) return 0;
    factors_load();
    const std::string title = contour_title(name);
    // Counts 17..31 take two columns; smaller ones one column of count rows.
    int count = levels->words[0];
    if (count < 1 || count > 31) count = kDefaultCount;
    const int columns = count > 16 ? 2 : 1;
    const int rows = count / columns;
    std::int32_t smooth = *smooth_flag == 'y' ? 1 : 0;

    std::vector<DialogField> table;
    std::vector<std::string> labels;
    std::size_t buttons[4] = {};
    try {
        level_fields_add(table, labels, levels, 1, rows);
        table.push_back({nullptr, nullptr, kDialogSeparator});
        char* factors[4] = {g_factors.multiply, g_factors.add, g_factors.positive_ramp, g_factors.ramp};
        const char* names[4] = {"Multiply by  ", "Add          ", "Positive ramp", "Ramp         "};
        for (int b = 0; b < 4; ++b) {
            buttons[b] = table.size();
            table.push_back({names[b], nullptr, kDialogButtonEdit, 10, DialogValue(factors[b], kFactorSize)});
        }
        table.push_back({nullptr, nullptr, kDialogSeparator});
        table.push_back({"Smooth contours", nullptr, kDialogCheck, 15, &smooth});
        if (columns > 1) {
            table.push_back({nullptr, nullptr, kDialogColumn});
            level_fields_add(table, labels, levels, rows + 1, rows);
            table.push_back({nullptr, nullptr, kDialogSeparator});
        }
        table.push_back(DialogField{});
        level_labels_set(table, labels);
    } catch (const std::bad_alloc&) {
        return -1;
    }

    plat::Window top = ToplevelGet();
    DialogRecord* d = DialogShellCreateArgs(top, title.c_str(), nullptr, 0, table);
    if (!d) return -1;
    if (DialogCreateFields(d) < 0) {
        DialogDestroy(d);
        return 0;
    }
    const DialogClickCallback actions[4] = {contour_multiply_cb, contour_add_cb, contour_positive_ramp_cb,
                                            contour_ramp_cb};
    for (int b = 0; b < 4; ++b) {
        plat::Window button = table[buttons[b]].window;
        if (!button) continue;
        plat::prop_set(button, "Callback", reinterpret_cast<void*>(actions[b]));
        if (b == 3) plat::prop_set(button, kLevelsProperty, reinterpret_cast<void*>(static_cast<std::intptr_t>(count)));
    }
    if (top) plat::window_enable(top, false);
    const int result = DialogRun(d);
    if (top) plat::window_enable(top, true);
    if (result != 1) {
        DialogDestroy(d);
        return 0;
    }
    DialogValuesCopyBack(d);
    *smooth_flag = smooth ? 'y' : 'n';
    DialogDestroy(d);
    factors_save();
    return 1;
}

int edit_contour_levels(const char* name, ContourLevels* levels, ContourColours* colours, char* smooth_flag) {
    return contour_levels_dialog(name, levels, colours, smooth_flag);
}
