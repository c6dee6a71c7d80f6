// Forms of the 2D pattern commands: splitting boxes, building patterns,
// verifying them, naming a pattern and editing its items.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "data/pattern_records.h"
#include "forms/edit_lib_4.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"

namespace {

// The number a form hands back is the position in such a list, here 0 to load, 1 to define and 2
// to stop, and the null entry ends the list. Moving an entry changes what a returned number means.
const char* const kAvailableOptions[] = {"load previosly defined patterns from disk ",
                                         "define a new pattern interactivley        ",
                                         "Don't continue                            ", nullptr};
// Positions are used by edit_bucket_split: 0 opens the rows for the number of regions, 1 opens the
// rows for the size and the end treatment.
const char* const kSplitBy[] = {"number of smaller regions  ", "size                       ", nullptr};
const char* const kEndBucket[] = {"delete end bucket if too small ", "extend end bucket              ",
                                  "keep end bucket as is          ", nullptr};
// Kept in step with kVerifying, which holds one entry per method in this order. Position 2 also
// opens the pattern file row of edit_calculation_method.
const char* const kCalculationMethod[] = {"Predict only", "Verify prediction", "Verify external pattern", nullptr};
const char* const kStructureLocation[] = {"molfile in folder where spectrum (1r, 2rr) is              ",
                                          "molfile in dataset folder (like e:\\data\\guest\\nmr\\abc) ",
                                          "mol or sd file anywhere on disk                            ", nullptr};
const char* const kVerificationExclusions[] = {"no exclusions  ", "edit exclusions  ", "load exclusions from file  ",
                                               nullptr};
const char* const kMetabolites[] = {"add metabolites                       ",
                                    "replace already existing metabolites  ", nullptr};
const char* const kPatterns[] = {"add patterns to existing patterns ", "replace already existing patterns ", nullptr};
// Pairs of caption and pattern, each ended by a zero. The zero written last and the literal's own
// one together close the list. It must stay a char array: code that treats it as an ordinary C
// string would stop after "MOL file".
constexpr char kMoleculeFilter[] = "MOL file\0*.mol\0SD file\0*.sd;*.sdf\0";
const char* const kAutoPatternLines[] = {"VEXA automatically detects peaks and line shapes down",
                                         "to the given threshold and constructs corresponding", "pattern areas.",
                                         nullptr};

// Under the two verifying methods only.
constexpr int kVerifying[] = {-1, 1, 1};
// Upper bound for the rows of one item table. The count field in edit_pattern_name_count carries
// the same number as text, so the two change together.
constexpr int kPatternItemsMax = 2048;

// The run's default-name counter (GUI thread only).
int g_pattern_names = 0;

// Finishes the table and runs the dialog on it. The table holds pointers to the caller's
// variables, so these and the FormTable must live until this returns. The dialog's result is
// passed on unchanged.
int open_pattern_form(const char* title, FormTable& t, const char* header = nullptr) {
    return AppDialogOpen(ToplevelGet(), title, header, t.finish());
}

// Tests that there is a buffer with room, not that it holds characters: a buffer containing an
// empty string passes, so the user can fill in a blank field.
bool pattern_has_text(std::span<char> text) { return text.data() && !text.empty(); }

// A label row with an empty note.
void add_line(FormTable& t, const char* text) { t.add({text, "", kDialogText}); }

// The fields of the method form from the noise region on.
struct CalculationFields {
    // Order is left, right, bottom, top, matching kNoiseLabels. The struct is filled by position
    // in edit_calculation_method, so a moved member would bind a value to the wrong row.
    float* noise[4];
    float* factor;
    // Only one coupling gets a row: w1 when its pointer is set, otherwise w2. The w2 pointer may
    // therefore be null only while the w1 pointer is not.
    double* w1_coupling;
    double* w2_coupling;
    int* exclusion_mode;
    std::span<char> exclusion_file;
};

// The method argument is the group number from add_group, not the method the user picked. The
// input rows depend on that group through kVerifying, while the explaining text lines carry no
// condition.
void calculation_rows_add(FormTable& t, int method, const CalculationFields& f) {
    static const char* const kNoiseLabels[] = {"left   ", "right  ", "bottom ", "top    "};
    add_line(t, "define noise region");
    for (int i = 0; i < 4; ++i) {
        // A condition applies to the row added next, so it is repeated before each input row.
        // Setting it once before the loop would leave the later edges without it.
        t.enable(method, kVerifying);
        t.add({kNoiseLabels[i], "ppm", kDialogFloat, 10, f.noise[i]});
    }
    add_line(t, "noise level = factor * standard deviation");
    add_line(t, "(but not lower than highest point in noise region)");
    t.enable(method, kVerifying);
    t.add({"factor      ", "(e.g. 5.0)", kDialogFloat, 10, f.factor});
    if (f.w1_coupling) {
        add_line(t, "maximum J-couplings are used to cluster peaks");
        t.enable(method, kVerifying);
        t.add({"coupling w1 ", "Hz", kDialogDouble, 10, f.w1_coupling});
    } else {
        add_line(t, "maximum 1H J-coupling is used to cluster peaks");
        t.enable(method, kVerifying);
        t.add({"coupling w2 ", "Hz", kDialogDouble, 10, f.w2_coupling});
    }
    t.enable(method, kVerifying);
    // The exclusion radio has two roles: it depends on the method group through the condition set
    // just before, and it drives a group of its own, one state for each of its three choices.
    const int exclusions = t.add_group(3);
    t.bind(t.add({"Exclusions (e.g. solvent, artifacts)", nullptr, kDialogRadio, 1, f.exclusion_mode,
                  kVerificationExclusions}),
           exclusions);
    // Choice 2 is "load exclusions from file", so the file row depends on the radio and not
    // directly on the method.
    t.enable_only(exclusions, 2);
    t.add({"Exclusions", nullptr, kDialogFileOpen, 30, DialogValue(f.exclusion_file)});
}

// One column of the item table: its caption, a separator and one field per
// item; every column but the last ends with a column break.
template <class Field>
void item_column_add(FormTable& t, const char* caption, int count, bool last, Field field) {
    // A column adds its caption, a separator and count fields, plus a break unless it is the last.
    // With 4 items that is 7 entries, or 6 for the last column. Rows line up across columns only
    // if all columns of a table get the same count.
    t.add({caption, nullptr, kDialogText});
    t.add({"", nullptr, kDialogSeparator});
    for (int i = 0; i < count; ++i) t.add(field(i));
    if (!last) t.add({"", nullptr, kDialogColumn});
}

}  // namespace

int ask_available_options(int* choice) {
    if (!choice) return 0;
    FormTable t;
    t.add({"Available options", nullptr, kDialogRadio, 1, choice, kAvailableOptions});
    return open_pattern_form("Selection of patterns", t);
}

// Shows both ways of splitting at once and lets the split mode decide which rows are open. For one
// dimension the w1 rows are left out, the labels drop "w1" and "w2", and count and size describe
// the single axis.
int edit_bucket_split(int dimension, int* split_mode, std::int32_t* w1_count, std::int32_t* count, float* size,
                      float* w1_size, int* end_treatment) {
    // The w1 pointers are needed for any dimension other than 1. A one-dimensional caller may pass
    // null for both, as they are not used then.
    if (!split_mode || !count || !size || !end_treatment || (dimension != 1 && (!w1_count || !w1_size))) return 0;
    const bool one = dimension == 1;
    FormTable t;
    const int split = t.add_group(2);
    t.bind(t.add({"Split by", nullptr, kDialogRadio, 1, split_mode, kSplitBy}), split);
    if (!one) {
        t.enable_only(split, 0);
        t.add({"number of regions w1 ", nullptr, kDialogInt, 10, w1_count});
    }
    t.enable_only(split, 0);
    t.add({one ? "number of regions " : "number of regions w2 ", nullptr, kDialogInt, 10, count});
    if (!one) {
        t.enable_only(split, 1);
        t.add({"size of region w1    ", "ppm", kDialogFloat, 10, w1_size});
    }
    t.enable_only(split, 1);
    t.add({one ? "size of region    " : "size of region w2    ", "ppm", kDialogFloat, 10, size});
    t.enable_only(split, 1);
    t.add({one ? "Splitting of region may lead to smaller bucket at right end"
               : "Splitting region may lead to smaller buckets at right/top end",
           nullptr, kDialogText});
    t.enable_only(split, 1);
    t.add({one ? "treatment of right end bucket " : "treatment of right/top end buckets ", "", kDialogRadio, 1,
           end_treatment, kEndBucket});
    return open_pattern_form("Split Pattern Box", t);
}

// The w1 size is required and shown for dimension 2 only; with another dimension its pointer is
// ignored. Both sizes are in Hz, unlike the ppm sizes of edit_bucket_split.
int edit_pattern_from_peaklist(float* w2_box_size, float* w1_box_size, int dimension) {
    if (!w2_box_size || (dimension == 2 && !w1_box_size)) return 0;
    FormTable t;
    add_line(t, "A pattern box will be created for each peak.");
    add_line(t, "Please specify the size of the boxes");
    if (dimension == 2) t.add({"size of box w1 ", "Hz", kDialogFloat, 10, w1_box_size});
    t.add({"size of box w2 ", "Hz", kDialogFloat, 10, w2_box_size});
    return open_pattern_form("Pattern from peaklist", t);
}

// Several arguments are optional and drop their rows: a null method, a null structure_location or
// a pattern_file without a buffer. A given structure_location makes molecule_file mandatory, and
// at least one coupling pointer must be set. If the checks fail, nothing has been changed yet.
int edit_calculation_method(int* method, float* noise_left, float* noise_right, float* noise_bottom,
                            float* noise_top, float* noise_factor, double* hidden_1, double* hidden_2,
                            double* w1_coupling, double* w2_coupling, int* structure_location,
                            std::span<char> molecule_file, std::span<char> pattern_file, int* exclusion_mode,
                            std::span<char> exclusion_file) {
    if (!noise_left || !noise_right || !noise_bottom || !noise_top || !noise_factor || !hidden_1 || !hidden_2 ||
        (!w1_coupling && !w2_coupling) || !exclusion_mode || (structure_location && !pattern_has_text(molecule_file)))
        return 0;
    // The mode selects one of three radio choices, so a value outside 0..2, such as 7 from an
    // unset variable, starts as 0, "no exclusions".
    if (*exclusion_mode < 0 || *exclusion_mode > 2) *exclusion_mode = 0;
    *hidden_1 *= 100.0;
    *hidden_2 *= 100.0;
    int result = 0;
    try {
        FormTable t;
        // Without the method field its arrays are filled but bound to nothing.
        const int group = t.add_group(3);
        if (method)
            t.bind(t.add({"Choose calculation method", "", kDialogRadio, 0, method, kCalculationMethod}), group);
        if (structure_location) {
            const int structure = t.add_group(3);
            t.bind(t.add({"Structure is available in", "", kDialogRadio, 0, structure_location,
                          kStructureLocation}),
                   structure);
            // Choice 2 is the file anywhere on disk. The other two locations follow from the
            // dataset, so the file row is open for this choice alone.
            t.enable_only(structure, 2);
            t.add({"mol / SDF file ", nullptr, kDialogFileOpen, 30, DialogValue(molecule_file), nullptr,
                   DialogArg(kMoleculeFilter)});
        }
        if (pattern_has_text(pattern_file)) {
            t.enable_only(group, 2);
            t.add({"pattern file   ", nullptr, kDialogFileOpen, 30, DialogValue(pattern_file)});
        }
        calculation_rows_add(t, group,
                             {{noise_left, noise_right, noise_bottom, noise_top}, noise_factor, w1_coupling,
                              w2_coupling, exclusion_mode, exclusion_file});
        result = open_pattern_form("Pattern verification", t);
    } catch (const std::bad_alloc&) {
        // Falls through instead of returning, so that the steps after the form still run. Leaving
        // here would keep the hidden pair 100 times too large in the caller's variables.
        result = 0;
    }
    *hidden_1 /= 100.0;
    *hidden_2 /= 100.0;
    // The larger value belongs to bottom and to left, whichever way the user typed them. Left 0.5
    // and right 9.5 become left 9.5 and right 0.5. This also happens when the form returned 0, so
    // the caller's edges can change places without a confirmed form.
    if (*noise_bottom < *noise_top) std::swap(*noise_bottom, *noise_top);
    if (*noise_left < *noise_right) std::swap(*noise_left, *noise_right);
    return result;
}

// The box holds bottom, top, left, right at 0 to 3, but the form shows left and right first, hence
// the indices 2 and 3 before 0 and 1. For one dimension the entries 0 and 1 are neither shown nor
// changed here.
int edit_single_pattern_box(std::span<float, 4> box, std::span<char> name, int dimension) {
    if (!box.data() || !pattern_has_text(name)) return 0;
    FormTable t;
    const auto column = [&t](const char* caption, float* value) {
        t.add({caption, nullptr, kDialogText});
        t.add({"", nullptr, kDialogFloat, 10, value});
        t.add({"", nullptr, kDialogColumn});
    };
    column("left", &box[2]);
    column("right", &box[3]);
    if (dimension > 1) {
        column("bottom", &box[0]);
        column("top", &box[1]);
    }
    t.add({"name", nullptr, kDialogText});
    t.add({"", nullptr, kDialogString, 20, DialogValue(name)});
    return open_pattern_form("single pattern box", t);
}

void pattern_default_name(std::span<char> name) {
    // Counts up even when the name has no usable buffer, so numbers can be skipped. The first call
    // of a run yields "pattern_1". snprintf cuts a name that is too long and still ends it with a
    // zero.
    ++g_pattern_names;
    if (pattern_has_text(name)) std::snprintf(name.data(), name.size(), "pattern_%d", g_pattern_names);
}

int edit_pattern_name_count(Pattern* pattern, int show_count, const char* title, int dimension) {
    (void)dimension;
    if (!pattern) return 0;
    FormTable t;
    t.add({"Pattern name       ", "", kDialogString, 32, DialogValue(pattern->name)});
    if (show_count) {
        t.add({"", nullptr, kDialogSeparator});
        t.add({"Number of areas    ", "(1 .. any number)", kDialogInt, 8, &pattern->count, "0", "2048"});
    }
    return open_pattern_form(title, t);
}

// Makes sure the pattern has a name both before and after the form. An unnamed pattern is offered
// a default such as "pattern_5"; if the user clears the field, the second check gives it
// "pattern_6". Both checks work whatever the form returns.
int edit_pattern_description(Pattern* pattern, int show_count, const char* title, int dimension) {
    if (!pattern) return 0;
    if (!pattern->name[0]) pattern_default_name(pattern->name);
    const int result = edit_pattern_name_count(pattern, show_count, title ? title : "Pattern description", dimension);
    if (!pattern->name[0]) pattern_default_name(pattern->name);
    return result;
}

// The caller's threshold is a fraction while the form shows percent of the highest peak: 0.05 is
// shown as 5 and comes back as 0.05. Expansion and merge are optional, and a null pointer drops
// their rows.
int edit_auto_pattern(std::span<char> name, double* threshold, int* merge, float* expansion) {
    if (!pattern_has_text(name) || !threshold) return 0;
    if (!name[0]) pattern_default_name(name);
    *threshold *= 100.0;
    int result = 0;
    try {
        FormTable t;
        t.add({"Pattern name        :", "", kDialogString, 32, DialogValue(name)});
        for (const char* const* line = kAutoPatternLines; *line; ++line) t.add({*line, nullptr, kDialogText});
        t.add({"intensity threshold :", "% (of highest peak)", kDialogDouble, 10, threshold});
        if (expansion) {
            t.add({"The pattern region can be expanded by adding", nullptr, kDialogText});
            t.add({"a region to the left and to the right", nullptr, kDialogText});
            t.add({"expand by", "ppm", kDialogFloat, 10, expansion, "0"});
        }
        if (merge) t.add({"merge overlapping boxes ", "", kDialogCheck, 0, merge});
        result = open_pattern_form("Pattern from VUVOD spectra", t);
    } catch (const std::bad_alloc&) {
        // No return here, because the threshold must still be divided by 100 below. Otherwise a
        // failed allocation would leave the caller with percent instead of a fraction.
        result = 0;
    }
    *threshold /= 100.0;
    return result;
}

int edit_pattern_items(Pattern* pattern, int dimension) {
    if (!pattern) return 0;
    return edit_pattern_item_table(pattern->items, 0, pattern->count, " ", dimension);
}

int edit_pattern_item_table(std::span<PatternItem> items, int offset, int count, const char* header,
                            int dimension) {
    // Keeps the lambdas below inside the span. A count of 10 with 4 items gives 4 rows, 3000 with
    // 2500 items gives 2048, and a negative count gives 0.
    count = std::clamp(count, 0, std::min(static_cast<int>(items.size()), kPatternItemsMax));
    try {
        FormTable t;
        // The w1 columns come first and carry the row numbers in their labels, so a
        // one-dimensional table has neither.
        if (dimension != 1) {
            item_column_add(t, "    w1 bottom", count, false, [&](int i) {
                char number[16];
                // Numbers start at 1 and go on from offset, so a table showing a later part of a
                // list with offset 10 begins at "  11". The buffer ends with this call, so its
                // text goes through own_label instead of being used directly.
                std::snprintf(number, sizeof number, "%4d", offset + i + 1);
                // Bottom edits the high w1 value and top the low one, and likewise left is the
                // high w2 value. This is the order edit_calculation_method enforces for the noise
                // edges.
                return DialogField{t.own_label(number), nullptr, kDialogFloat, 8, &items[i].w1_high};
            });
            item_column_add(t, "w1 top", count, false,
                            [&](int i) { return DialogField{"", nullptr, kDialogFloat, 8, &items[i].w1_low}; });
        }
        item_column_add(t, "w2 left", count, false,
                        [&](int i) { return DialogField{"", nullptr, kDialogFloat, 8, &items[i].w2_high}; });
        item_column_add(t, "w2 right", count, false,
                        [&](int i) { return DialogField{"", nullptr, kDialogFloat, 8, &items[i].w2_low}; });
        item_column_add(t, "name", count, true, [&](int i) {
            return DialogField{"", nullptr, kDialogString, 16, DialogValue(items[i].name)};
        });
        return open_pattern_form("Resonance positions and names of pattern items", t, header);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The names end with a null entry, and flags needs at least as many elements, since each name's
// check box is bound to the flag at the same index. A null new_expno drops the question about
// storing.
int edit_modify_spectra(const char* const* names, int* flags, std::int32_t* new_expno) {
    if (!names || !flags) return 0;
    try {
        FormTable t;
        t.add({"Select spectra to be modified", nullptr, kDialogText});
        for (int i = 0; names[i]; ++i) t.add({"", names[i], kDialogCheck, 8, &flags[i]});
        if (new_expno) {
            t.add({"all spectra can be stored to a new expno", nullptr, kDialogText});
            t.add({"new expno    ", "", kDialogInt, 10, new_expno});
        }
        return open_pattern_form("modify spectra", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Shared by the two questions below. The label and title are passed on as given, and choices must
// end with a null entry. In both lists used here, 0 adds and 1 replaces.
int ask_add_or_replace(int* choice, const char* const* choices, const char* label, const char* title) {
    if (!choice || !choices) return 0;
    FormTable t;
    t.add({label, "", kDialogRadio, 0, choice, choices});
    return open_pattern_form(title, t);
}

int ask_metabolites_add_replace(int* choice) {
    return ask_add_or_replace(choice, kMetabolites, "add or replace", "Metabolites already exist");
}

int ask_patterns_add_replace(int* choice) {
    return ask_add_or_replace(choice, kPatterns, "add or replace", "Patterns already exist in memory");
}
