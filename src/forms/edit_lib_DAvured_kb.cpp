// Knowledge-base and profiling setup forms: the knowledge-base location, the
// compound wizard, the reference spectra, the rule base and the weights.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_DAvured.h"
#include "forms/edit_vexa.h"
#include "forms/form_services.h"
#include "forms/form_table.h"
#include "data/profiling_records.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "data/vuvod_records.h"

namespace {

// The null entry closes each of these text blocks, so a line added to a block goes before it.
const char* const kToleranceText[] = {"The multiplet description is used to", "identify peaks of the compound (1D and",
                                      "JRES). Please specify the maximum",
                                      "tolerances for intensity and couplings.", nullptr};
const char* const kRuleBaseText1[] = {"All spectra from one compound must be located in one directory.",
                                      "e.g. C:\\data\\guest\\nmr\\sample",
                                      "Different spectra types must be located in different ",
                                      "sub-directories (same nomenclature for all samples).",
                                      "Optional LCMS data must be stored in netCDF format.", nullptr};
const char* const kRuleBaseText2[] = {"The spectra of the pure compounds are loaded from VUVOD.",
                                      "Spectra are defined by compound name and experiment type.",
                                      "Compound names must match those of the Knowledge base.",
                                      "Experiment types will be used for analysis of spectra selected above.", nullptr};
const char* const kWeightsText[] = {"Please enter the weight of the sample",
                                    "and the weight of the reference in each sampe.",
                                    "It is assumed that the weights are identical for all samples", nullptr};
// edit_reference_compound walks this block itself and adds one text field per entry until it
// reaches the null entry.
const char* const kReferenceText[] = {"Reference spectra stored in spectra base (VUVOD)",
                                      "are needed to compare spectra visually. The",
                                      "compound name is already defined in the ", "Knowledge Base.", nullptr};

// The position of a code in this list is the number the shape lists work with. shape_index,
// kMultipletShapes, kShapeCount and kShapeArtificial all depend on the order, so a code added or
// moved here means changing them together.
const char* const kShapeCodes[] = {"S",  "D",  "T",       "Q", "QIN",        "DD",        "DT",
                                   "DQ", "AB", "ABX(AB)", "M", "ARTIFICIAL", "LINESHAPE", nullptr};
// Counts the codes without the closing null. It sizes the enabling groups and kMultipletShapes,
// and bounds the index when a choice is turned back into text.
constexpr int kShapeCount = 13;
// Must equal the position of "ARTIFICIAL" in kShapeCodes: counting from "S" as 0, "M" is 10 and
// "ARTIFICIAL" is 11.
constexpr int kShapeArtificial = 11;
const char* const kCompoundTypes[] = {"reference compound", "normal compound", nullptr};
// The position is the value held in integration_mode: 0 simple integration, 1 segmentation.
const char* const kIntegrationModes[] = {"simple integration ", "segmentation       ", nullptr};
// The position is the value of vuvod_source: 0 enables and reads the disk list, 1 the SQL list.
const char* const kVuvodSources[] = {"from disk ", "from SQL  ", nullptr};

// Table, key column and object name are passed to io_confirm_overwrite both by
// select_knowledge_base_location and by the compound page, so both check the same place.
constexpr char kKbTable[] = "VIZOZUR.VEXA_AVKnowledgeBase";
constexpr char kKbKeyColumn[] = "KnowledgeBaseID";
constexpr char kKbObject[] = "KnowledgeBaseObject";
// Looked for with exact case, at any position in the first line of a file.
constexpr char kKbMarker[] = "Knowledge base";
constexpr int kKbSearchMost = 1024;
// Upper bound for the bytes read per file during the search, so a large file without line breaks
// costs no more than a small one.
constexpr std::size_t kKbFirstLineMost = 1024;

// For the forms that stand alone; the wizard pages go through form_run_wizard_page instead. A
// result of 0 means the form was not confirmed.
int open_kb_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }


// OK or Finish (1) and Next (2) both move on. Cancel (0) and Back (3) both give false, so a caller
// that has to tell them apart tests for 0 first.
bool forward(int result) { return result == 1 || result == 2; }

}  // namespace

// The w1 pointer may be null as long as two_d is 0, because its field is then not added. The
// fields are bound to the caller's floats directly, with no conversion in between.
int edit_compound_regions(float* w2_expansion, float* w1_expansion, int two_d) {
    if (!w2_expansion || (two_d && !w1_expansion)) return 0;
    FormTable t;
    t.add({"The compound regions are automatically", nullptr, kDialogText});
    t.add({"calculated from VUVOD spectra.", nullptr, kDialogText});
    t.add({"expand regions in w2 by ", "ppm", kDialogFloat, 10, w2_expansion});
    if (two_d) t.add({"expand regions in w1 by ", "ppm", kDialogFloat, 10, w1_expansion});
    form_check_capacity(5, t.count(), "edit_auto_create_kb");
    return open_kb_form("Create knowledge base", t);
}

// --- knowledge-base location ----------------------------------------------------------

namespace {

// The files below the search start whose first line names a knowledge base.
int knowledge_base_search(const char* search_start, const char*, std::vector<std::string>& candidates) {
    // Matches are appended to candidates, whose earlier entries stay; the value returned counts
    // only the files added by this call.
    std::vector<std::string> files;
    io_location_list_files(search_start, "*", files, kKbSearchMost);
    int found = 0;
    for (const std::string& file : files) {
        // The first line, read within a bounded head of the file.
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened or is empty gives a byte count of 0. The head then shrinks
        // to an empty string, in which the marker is not found, so the file is passed over without
        // an error.
        std::string head(kKbFirstLineMost, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        // Without a line break in the head, find gives npos and substr keeps the whole head, so up
        // to 1024 bytes count as the first line.
        const std::string line = head.substr(0, head.find('\n'));
        if (line.find(kKbMarker) != std::string::npos) {
            candidates.push_back(file);
            ++found;
        }
    }
    return found;
}

// Fills the names for a disk file and for a database entry alike, so the location has usable names
// whichever kind the user picks in the form.
void knowledge_base_defaults(DataLocation* location) {
    str_copy_n(location->file_name, "knowledge_base.txt", kFileNameSize);
    str_copy_n(location->entry_name, "knowledge_base", kFileNameSize);
    str_copy_n(location->folder_name, "knowledgebase", kFileNameSize);
    io_location_set_name(location, "knowledgebase");
}

}  // namespace

// The steps are: read the remembered location or take the defaults, let the user edit it, have it
// confirmed, then remember it. The caller's location is changed from the first step on, so after a
// result of 0 it may differ from what was passed in.
int select_knowledge_base_location(DataLocation* location, int load, int show_form, int screening) {
    if (!location) return 0;
    // Only the value 1 selects the screening key; any other value uses the common one. The same
    // key serves reading here and writing at the end, so the two tools keep separate memories.
    const char* key = screening == 1 ? "quessa_knowledge_base_io" : "knowledge_base_io";
    const char* title = load ? "Load knowledge base" : "Save knowledge base";
    // A nonzero result means nothing usable was remembered, and the default names take its place.
    if (io_location_read(location, key) != 0) knowledge_base_defaults(location);
    // Set after the read, so that the remembered record does not decide this value.
    location->target = 1;
    io_location_point_refs(location);
    if (show_form) {
        FormTable t;
        form_add_location_fields(t, location, load, "knowlegdge base");
        form_check_capacity(7, t.count(), "edit_knowledge_base_fname");
        if (!open_kb_form(title, t)) return 0;
    }
    // A nonzero answer is a refusal. The write comes after this check, so a refused or cancelled
    // location does not replace the remembered one.
    if (io_confirm_overwrite(location, load, nullptr, kKbTable, kKbKeyColumn, title, kKbObject,
                             &knowledge_base_search) != 0)
        return 0;
    io_location_write(location, key);
    return 1;
}

// --- compound wizard ----------------------------------------------------------------

namespace {

// The index of a shape text in the shape codes: by the first letter, then
// refined by the whole text.
int shape_index(const char* shape) {
    // A null shape counts as empty and ends as "M" (10), like any unknown first letter; lower case
    // is unknown too. Within a known letter, text that matches no longer code falls back to a
    // basic one: "DDD" gives 1 ("D"), "QUART" gives 3 ("Q") and "ABX" gives 8 ("AB").
    const std::string s = shape ? shape : "";
    switch (s.empty() ? '\0' : s[0]) {
        case 'S': return 0;
        case 'T': return 2;
        case 'Q': return s == "QIN" ? 4 : 3;
        case 'D': return s == "DD" ? 5 : s == "DT" ? 6 : s == "DQ" ? 7 : 1;
        case 'A': return s == "ABX(AB)" ? 9 : s == "ARTIFICIAL" ? kShapeArtificial : 8;
        case 'L': return 12;
        default: return 10;
    }
}

// Couplings and the keep-ratios box apply to the shapes "D" through "ABX(AB)".
constexpr int kMultipletShapes[kShapeCount] = {-1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1};

// One column of the resonance grid: its two header labels and a separator.
void grid_column_begin(FormTable& t, const char* first, const char* second) {
    // Each column opens with these three fields and goes on with one field per region, so the rows
    // of neighbouring columns line up. A column with a different number of header fields would
    // shift its regions against the others.
    t.add({first, nullptr, kDialogText});
    t.add({second, nullptr, kDialogText});
    t.add({"", nullptr, kDialogSeparator});
}

void grid_column_end(FormTable& t) { t.add({"", nullptr, kDialogColumn}); }

void grid_double_column(FormTable& t, const char* first, const char* second, double* values, int width) {
    grid_column_begin(t, first, second);
    // The fields point straight into the caller's array, which must hold kKbFormRegions values and
    // outlive the dialog.
    for (int r = 0; r < kKbFormRegions; ++r) t.add({"", nullptr, kDialogDouble, width, &values[r]});
    grid_column_end(t);
}

void grid_long_column(FormTable& t, const char* first, const char* second, std::int32_t* values) {
    grid_column_begin(t, first, second);
    for (int r = 0; r < kKbFormRegions; ++r) t.add({"", nullptr, kDialogInt, 6, &values[r]});
    grid_column_end(t);
}

void grid_check_column(FormTable& t, const char* first, const char* second, std::int32_t* values,
                       const int* shape_groups) {
    grid_column_begin(t, first, second);
    for (int r = 0; r < kKbFormRegions; ++r) {
        // The enabling rule is set just before the field it belongs to and therefore repeated for
        // each row, each with the group of its own region's shape. A null shape_groups leaves the
        // boxes independent of the shape.
        if (shape_groups) t.enable(shape_groups[r], kMultipletShapes);
        t.add({"", "  ", kDialogCheck, 0, &values[r]});
    }
    grid_column_end(t);
}

}  // namespace

// Returns 0 for a missing location or mass, for Cancel and for a refused location; the wizard ends
// on each of them alike. A null type only drops the type row.
int kb_page_compound(const KbCompoundForm& c, DataLocation* location, const char* title, int page_mode) {
    if (!location || !c.mass) return 0;
    FormTable t;
    t.add({"name of compound           ", nullptr, kDialogString, 40, DialogValue(c.name)});
    if (c.type) t.add({"type of compound           ", nullptr, kDialogRadio, 4, c.type, kCompoundTypes});
    t.add({"compound name in Vuvod     ", nullptr, kDialogString, 40, DialogValue(c.sbase_name)});
    t.add({"comment (optional)         ", nullptr, kDialogString, 40, DialogValue(c.comment)});
    t.add({"html page (optional)       ", nullptr, kDialogString, 40, DialogValue(c.html_page)});
    t.add({"average mass               ", "g/mol", kDialogDouble, 15, c.mass});
    t.add({"", nullptr, kDialogSeparator});
    // Cleared before the location fields are added, since those are built from the location.
    location->search = 0;  // the page offers no search
    form_add_location_fields(t, location, 0, "knowlegdge base");
    const int result = form_run_wizard_page(title ? title : "Define new compound", t, 16, "edit_metabolite", page_mode);
    // Cancel leaves before the location is checked, so the user is not asked about a place that
    // will not be used. Back, like OK and Next, does go through the check.
    if (result == 0) return 0;
    // A disk location (kind 0) is checked as for loading, every other kind as for saving.
    if (io_confirm_overwrite(location, location->kind == 0 ? 1 : 0, nullptr, kKbTable, kKbKeyColumn,
                             "knowledge base", kKbObject, &knowledge_base_search) != 0)
        return 0;
    return result;
}

int kb_page_resonances(const KbCompoundForm& c, int page_mode) {
    // All of these arrays are needed to build the grid. The couplings are missing from the test on
    // purpose of the layout below, which leaves that column out when they are null.
    if (!c.x1 || !c.x2 || !c.y1 || !c.y2 || !c.t1 || !c.protons || !c.carbons || !c.shapes || !c.region_names ||
        !c.identify || !c.quantify || !c.keep_ratios)
        return 0;
    // The dialog works on list positions while the compound holds texts, so the positions live
    // here during the dialog and are turned back into texts after it.
    int shapes[kKbFormRegions];
    int groups[kKbFormRegions];
    FormTable t;
    grid_double_column(t, "1H, left", "[ppm]", c.x1, 8);
    grid_double_column(t, "1H, right", "[ppm]", c.x2, 8);
    grid_double_column(t, "13C,bottom ", "[ppm]       ", c.y1, 8);
    grid_double_column(t, "13C, top", "[ppm]", c.y2, 8);
    grid_long_column(t, "protons ", "[number]  ", c.protons);
    grid_long_column(t, "carbons ", "[number]  ", c.carbons);
    grid_column_begin(t, "shape", "S,D,..");
    for (int r = 0; r < kKbFormRegions; ++r) {
        // One group per region ties the shape list to the fields that depend on it. The shape
        // column has to be built before the couplings and keep-ratios columns, because they use
        // the group numbers stored here.
        shapes[r] = shape_index(c.shapes[r]);
        groups[r] = t.add_group(kShapeCount);
        t.bind(t.add({"", nullptr, kDialogList, 6, &shapes[r], kShapeCodes}), groups[r]);
    }
    grid_column_end(t);
    if (c.couplings) {
        grid_column_begin(t, "  couplings  ", "  7.0, 12.1  ");
        for (int r = 0; r < kKbFormRegions; ++r) {
            // Row r follows the shape of region r alone: "D" in one row opens its couplings field
            // even if the row above has "S".
            t.enable(groups[r], kMultipletShapes);
            t.add({"", nullptr, kDialogString, 12, DialogValue(c.couplings[r], kKbCouplingTextSize)});
        }
        grid_column_end(t);
    }
    grid_check_column(t, "", "ident.", c.identify, nullptr);
    grid_check_column(t, "", "quant.", c.quantify, nullptr);
    grid_check_column(t, " keep", "ratios", c.keep_ratios, groups);
    grid_double_column(t, " T1  ", " [s] ", c.t1, 6);
    grid_column_begin(t, "name", "          ");
    for (int r = 0; r < kKbFormRegions; ++r)
        t.add({"", nullptr, kDialogString, 10, DialogValue(c.region_names[r], kKbRegionLabelSize)});
    grid_column_end(t);
    const int result =
        form_run_wizard_page("Resonance positions and names of compound items", t, 226, "edit_metabolite_items", page_mode);
    // Done whatever the result, so Back and Cancel also leave normalised codes: an empty text
    // comes back as "M", "DDD" as "D". The later steps compare these texts exactly and rely on
    // that. The clamp keeps the position inside the code list.
    for (int r = 0; r < kKbFormRegions; ++r)
        str_copy_n(c.shapes[r], kShapeCodes[std::clamp(shapes[r], 0, kShapeCount - 1)], kKbShapeSize);
    return result;
}

namespace {

// The lines as ratios to the strongest one (a zero intensity shows 0).
void lines_to_ratios(int count, const double* intensities, const double* distances, double* ratios,
                     double* gaps) {
    double strongest = 0.0;
    for (int i = 0; i < count; ++i) strongest = std::max(strongest, intensities[i]);
    // The test avoids a division by zero; the 0 it yields also marks the row as unused when the
    // ratios are read back.
    for (int i = 0; i < count; ++i) ratios[i] = intensities[i] != 0.0 ? strongest / intensities[i] : 0.0;
    // There is one distance fewer than lines, so a count of 0 or 1 copies none.
    for (int i = 0; i + 1 < count; ++i) gaps[i] = distances[i];
}

// The rows with a ratio back into lines; all ratios 0 leave them unchanged.
void ratios_to_lines(const double* ratios, const double* gaps, std::int32_t* count, double* intensities,
                     double* distances) {
    // The row with the largest ratio is the weakest line and becomes intensity 1. Ratios 3, 1, 1,
    // 3 give 1, 3, 3, 1 again, while intensities 3, 6, 3 become 1, 2, 1: the proportions stay, the
    // absolute scale does not.
    const double largest = *std::max_element(ratios, ratios + kKbArtificialLines);
    if (largest == 0.0) return;
    int n = 0;
    for (int i = 0; i < kKbArtificialLines; ++i) {
        // Rows with ratio 0 are dropped and the later ones move up. Since n never exceeds i, the
        // result fits the same arrays, and entries beyond the new count keep their old values.
        if (ratios[i] == 0.0) continue;
        intensities[n] = largest / ratios[i];
        // The first line kept has no neighbour before it, so distances start with the second; n
        // above 0 also ensures that i is at least 1 here.
        if (n > 0) distances[n - 1] = gaps[i - 1];
        ++n;
    }
    *count = n;
}

}  // namespace

int kb_page_artificial_signal(std::int32_t* line_count, double* intensities, double* distances, const char* title,
                              int page_mode) {
    if (!line_count || !intensities || !distances) return 0;
    // Starting from zeros makes the rows beyond the current line count show as unused.
    double ratios[kKbArtificialLines] = {};
    double gaps[kKbArtificialLines - 1] = {};
    // The count is clamped to 0 to 16 because it comes from the caller and is used as an index
    // limit for the fixed arrays.
    lines_to_ratios(std::clamp(*line_count, 0, kKbArtificialLines), intensities, distances, ratios, gaps);
    FormTable t;
    t.add({"Intensity ratio", nullptr, kDialogText});
    // The blank text after each ratio, and before each distance in the second column, staggers the
    // two columns: ratio 0 is on row 1, distance 0 on row 2, ratio 1 on row 3. Each distance thus
    // stands between the two lines it separates.
    for (double& ratio : ratios) {
        t.add({"", nullptr, kDialogDouble, 8, &ratio, "0"});
        t.add({"", nullptr, kDialogText});
    }
    t.add({"", nullptr, kDialogColumn});
    t.add({"distance (Hz)", nullptr, kDialogText});
    for (double& gap : gaps) {
        t.add({"", nullptr, kDialogText});
        t.add({"", nullptr, kDialogDouble, 8, &gap});
    }
    const int result = form_run_wizard_page(title ? title : "", t, 66, "edit_mv_kb_artificial_signal", page_mode);
    // Runs for every result, so the lines are stored, rescaled to a weakest line of 1, even when
    // the page is left with Back.
    ratios_to_lines(ratios, gaps, line_count, intensities, distances);
    return result;
}

// The intensity tolerance is a fraction outside and per cent in the form: 0.2 is shown as 20. It
// is scaled up before the form and down after it whatever the result, so an early return between
// the two would leave the caller with a value 100 times too large.
int kb_page_tolerances(double* intensity_tolerance, std::int32_t* use_intensity_tolerance,
                       double* coupling_tolerance, int page_mode) {
    if (!intensity_tolerance || !use_intensity_tolerance || !coupling_tolerance) return 0;
    // Written as a negated comparison so that NaN, too, is replaced by 0.4 Hz, along with zero and
    // negative values. The replacement stays even if the page is not confirmed.
    if (!(*coupling_tolerance > 0.0)) *coupling_tolerance = 0.4;
    *intensity_tolerance *= 100.0;
    FormTable t;
    form_add_text_lines(t, kToleranceText, 1);
    t.add({"", " use intensity tolerance on 1D", kDialogCheck, 0, use_intensity_tolerance});
    t.add({"Intensity tolerance ", "%", kDialogDouble, 8, intensity_tolerance, "0"});
    t.add({"Coupling tolerance  ", "Hz", kDialogDouble, 8, coupling_tolerance, "0"});
    const int result = form_run_wizard_page("Multiplet tolerances", t, 10, "edit_mv_signal_tolerance", page_mode);
    *intensity_tolerance /= 100.0;
    return result;
}

namespace {

bool is_artificial_region(const KbCompoundForm& c, int r) {
    // A region with 0 protons counts as unused and gets no signal page, whatever its shape says.
    return c.protons[r] != 0 && std::strcmp(c.shapes[r], "ARTIFICIAL") == 0;
}

// Every shape other than "M", "S" and "LINESHAPE" asks for the tolerance page, "ARTIFICIAL"
// included. The proton count plays no part here.
bool has_multiplet_region(const KbCompoundForm& c) {
    for (int r = 0; r < kKbFormRegions; ++r) {
        const char* s = c.shapes[r];
        if (std::strcmp(s, "M") != 0 && std::strcmp(s, "S") != 0 && std::strcmp(s, "LINESHAPE") != 0) return true;
    }
    return false;
}

// The artificial-signal pages from region start on, in the direction given:
// 1 when the last one was left forward (or none qualified going forward),
// 3 when left past the first region.
int artificial_pages(const KbCompoundForm& c, int start, int direction) {
    // Example: with regions 2 and 5 artificial, going forward opens 2, then 5, and running past
    // the last region gives 1. Back on 5 opens 2 again, and Back on 2 runs below region 0 and
    // gives 3.
    int r = start;
    while (r >= 0 && r < kKbFormRegions) {
        if (is_artificial_region(c, r)) {
            // Built from the region's borders, for instance "describe region 3.30-3.20 ppm";
            // snprintf cuts a longer text to the buffer.
            char title[80];
            std::snprintf(title, sizeof title, "describe region %.2f-%.2f ppm", c.x1[r], c.x2[r]);
            const int result = kb_page_artificial_signal(&c.line_counts[r], c.intensities[r], c.distances[r],
                                                         title, 2);
            // The direction persists over regions without a page, so these are skipped towards the
            // side the user is heading for.
            direction = forward(result) ? 1 : -1;
        }
        r += direction;
    }
    // The loop ends only beyond one of the two ends, so the sign of r tells which way the pages
    // were left. With no artificial region, the starting direction alone decides.
    return r < 0 ? 3 : 1;
}

// The wizard's pages: compound, resonances, artificial signals, tolerances.
int compound_wizard(const KbCompoundForm& c, DataLocation* location, std::span<char> kb_file, const char* title) {
    // The signal pages have two steps, since entering them from the resonance page starts at the
    // first region and entering them from the tolerances starts at the last.
    enum Step { kCompound, kResonances, kArtificialForward, kArtificialBack, kTolerances };
    Step step = kCompound;
    for (;;) {
        switch (step) {
            case kCompound: {
                const int result = kb_page_compound(c, location, title, 1);
                // Copied before the result is looked at, so kb_file follows the location even when
                // the page ends the wizard.
                if (!kb_file.empty()) str_copy_n(kb_file.data(), location->file_name, kb_file.size());
                if (result == 0) return 0;
                // On the first page there is nothing to go back to, so the same page is shown
                // again.
                if (!forward(result)) break;
                // With an empty name the step stays as it is, and the loop shows the compound page
                // again after the message.
                if (c.name.empty() || !c.name[0])
                    msg_info("\"Compound name\" is required!");
                else
                    step = kResonances;
                break;
            }
            case kResonances: {
                const int result = kb_page_resonances(c, 2);
                if (result == 0) return 0;
                step = forward(result) ? kArtificialForward : kCompound;
                break;
            }
            case kArtificialForward:
            case kArtificialBack: {
                const bool ahead = step == kArtificialForward;
                // Forward runs from region 0 up, backward from region 9 down.
                const int left = artificial_pages(c, ahead ? 0 : kKbFormRegions - 1, ahead ? 1 : -1);
                // If no region is artificial, no page opens: forward goes straight to the
                // tolerances, backward straight to the resonances.
                step = left == 3 ? kResonances : kTolerances;
                break;
            }
            case kTolerances: {
                // Decided on arrival, because the shapes may have been changed on the resonance
                // page. Without a region that needs tolerances the wizard finishes here.
                if (!has_multiplet_region(c)) return 1;
                const int result =
                    kb_page_tolerances(c.intensity_tolerance, c.use_intensity_tolerance, c.coupling_tolerance, 3);
                if (forward(result)) return 1;
                step = kArtificialBack;
                break;
            }
        }
    }
}

}  // namespace

int edit_metabolite_items(const KbCompoundForm& c, DataLocation* location, std::span<char> kb_file,
                          const char* title) {
    // Checks what the wizard uses outside the resonance page. That page tests its own arrays and
    // returns 0 when one is missing, which ends the wizard as cancelled.
    if (!location || !c.mass || !c.shapes || !c.protons || !c.x1 || !c.x2 || !c.line_counts || !c.intensities ||
        !c.distances || !c.intensity_tolerance || !c.use_intensity_tolerance || !c.coupling_tolerance)
        return 0;
    location->target = 1;
    // The wizard mode is switched on and off around a separate function, so each of its several
    // returns passes through the switch-off.
    AppWizardOn();
    const int result = compound_wizard(c, location, kb_file, title);
    AppWizardOff();
    return result;
}

// --- reference spectra --------------------------------------------------------------

int edit_reference_compound(std::span<char> vuvod_text, int* vuvod_source, std::span<char> experiment_type) {
    if (!vuvod_source || vuvod_text.empty()) return 0;
    const FormDataServices services = form_data_services();
    // The services are optional function pointers and are tested before any is called. The
    // registered list is required even when a database session is open.
    if (!services.vuvod_selection_load || !services.vuvod_selection_save || !services.sql_is_connected ||
        !services.vuvod_reg_list_sbases) {
        msg_info("not available in this build");
        return 0;
    }
    const bool session = services.sql_is_connected() != 0;
    // This dialog is needed only with a session, so its absence does not stop the registered list
    // from being used.
    if (session && !services.sql_select_spectra_dialog) {
        msg_info("not available in this build");
        return 0;
    }
    auto selection = std::make_unique<VuvodSelection>();
    services.vuvod_selection_load(selection.get());
    auto source = std::make_unique<SqlSpectraSource>();
    SbaseNameList list;
    int choice = 0;
    FormTable t;
    for (const char* const* line = kReferenceText; *line; ++line) t.add({*line, nullptr, kDialogText});
    if (session) {
        // Has to run before the list fields below, which take their lists and positions from
        // source.
        services.sql_select_spectra_dialog(source.get(), 0, 1);
        t.add({"", nullptr, kDialogSeparator});
        const int group = t.add_group(2);
        t.bind(t.add({"VUVOD", nullptr, kDialogRadio, 0, vuvod_source, kVuvodSources}), group);
        // The source radio drives the group, so only the list that belongs to the chosen source
        // can be used.
        t.enable_only(group, 0);
        t.add({"VUVOD from disk ", nullptr, kDialogList, 20, &source->disk_index, source->disk_list});
        t.enable_only(group, 1);
        t.add({"VUVOD from SQL  ", nullptr, kDialogList, 20, &source->db_index, source->db_list});
        t.add({"", nullptr, kDialogSeparator});
    } else {
        *vuvod_source = 0;
        // strstr below needs a terminated string. The length is bounded by the span, so a text
        // that fills it without a terminator is not read past its end.
        const std::string text(vuvod_text.data(), strnlen(vuvod_text.data(), vuvod_text.size()));
        std::vector<char> buffer(static_cast<std::size_t>(kSbaseListMax) * kSbaseNameSize, '\0');
        char* names[kSbaseListMax + 1] = {};
        // The returned count is limited to the room in the arrays, and a negative one becomes 0.
        // The loop also stops at the first null name.
        const int n = std::clamp(services.vuvod_reg_list_sbases(names, buffer.data()), 0, kSbaseListMax);
        for (int i = 0; i < n && names[i]; ++i) {
            // The names are copied into list because buffer ends with this block, while the form
            // shows them later.
            str_copy_n(list.texts[i], names[i], kSbaseNameSize);
            list.names[i] = list.texts[i];
            list.count = i + 1;
            str_copy_n(selection->slots[i].path, names[i], kVuvodNameSize);
            if (choice == 0 && !text.empty() && std::strstr(names[i], text.c_str())) choice = i;
            if (choice == 0 && selection->selected[i])
                choice = i;
            else
                selection->selected[i] = 0;
        }
        t.add({"spectra bases", nullptr, kDialogRadio, 32, &choice, list.names});
    }
    t.add({"experiment type ", nullptr, kDialogString, 20, DialogValue(experiment_type)});
    const int result = open_kb_form("Select VUVOD with reference spectra", t);
    if (!result) return 0;
    // Stays null when the position lies outside its list, for instance when the list is empty;
    // vuvod_text then keeps its old content, but the selection is still saved.
    const char* chosen = nullptr;
    if (!session) {
        if (choice >= 0 && choice < list.count) chosen = list.texts[choice];
    } else if (*vuvod_source == 0) {
        if (source->disk_index >= 0 && source->disk_index < source->disk_count)
            chosen = source->disk_list[source->disk_index];
    } else if (source->db_index >= 0 && source->db_index < source->db_count) {
        chosen = source->db_list[source->db_index];
    }
    if (chosen) str_copy_n(vuvod_text.data(), chosen, vuvod_text.size());
    services.vuvod_selection_save(selection.get());
    return result;
}

// --- rule base, weights, test forms -------------------------------------------------------

int edit_profiling_expnos(ProfilingState* s) {
    // The fields edit the state directly, so there is no copying back after the dialog.
    if (!s) return 0;
    FormTable t;
    form_add_text_lines(t, kRuleBaseText1, 1);
    // Each label carries its slot, so the order on screen is free of the order in the expnos
    // array.
    const struct {
        const char* label;
        int slot;
    } expnos[] = {{"expno 1D           ", kExpno1d},   {"expno Carbon       ", kExpnoCarbon},
                  {"expno COSY         ", kExpnoCosy}, {"expno HSQC         ", kExpnoHsqc},
                  {"expno TOCSY        ", kExpnoTocsy}, {"expno LCMS         ", kExpnoLcms}};
    for (const auto& e : expnos) t.add({e.label, nullptr, kDialogInt, 5, &s->expnos[e.slot]});
    // Outside the table because it has a text behind the field, which the others lack.
    t.add({"expno JRES         ", " used for advanced quantification", kDialogInt, 5, &s->expnos[kExpnoJres]});
    form_add_text_lines(t, kRuleBaseText2, 1);
    t.add({"VUVOD experiment type settings", nullptr, kDialogText});
    // Same scheme for the experiment types: the slot, not the row, decides where a text is stored.
    const struct {
        const char* label;
        int slot;
    } types[] = {{"1D    ", kExpType1d},
                 {"Carbon", kExpTypeCarbon},
                 {"COSY  ", kExpTypeCosy},
                 {"TOCSY ", kExpTypeTocsy},
                 {"HSQC  ", kExpTypeHsqc}};
    for (const auto& e : types) t.add({e.label, nullptr, kDialogString, 15, DialogValue(s->exp_types[e.slot])});
    t.add({"", nullptr, kDialogSeparator});
    t.add({"", " show quantified spectrum", kDialogCheck, 0, &s->quantify_debug});
    t.add({"DEBUG Flags", nullptr, kDialogText});
    t.add({"", " match DEBUG", kDialogCheck, 0, &s->match_debug});
    t.add({"", " metabolite statistics on DEBUG", kDialogCheck, 0, &s->statistics_debug});
    t.add({"", nullptr, kDialogSeparator});
    t.add({"Peak fiting needs to know the average lineshape", nullptr, kDialogText});
    t.add({"The following single peak is used to determine the lineshape.", nullptr, kDialogText});
    t.add({"peak position     ", "ppm", kDialogDouble, 10, &s->lineshape_ref_signal});
    form_check_capacity(43, t.count(), "edit_mv_rulebase");
    return open_kb_form("Analytical Vantor Rulebase", t);
}

int edit_global_weights(double* sample_weight, double* reference_weight) {
    if (!sample_weight || !reference_weight) return 0;
    FormTable t;
    form_add_text_lines(t, kWeightsText, 1);
    t.add({"sample weight    ", nullptr, kDialogDouble, 10, sample_weight});
    t.add({"reference weight ", nullptr, kDialogDouble, 10, reference_weight});
    form_check_capacity(7, t.count(), "edit_global_weights");
    return open_kb_form("Weights", t);
}

int edit_compare_files(double* significance, std::span<char> result_file, int* use_reference, int* integration_mode,
                       double* noise_factor) {
    // The significance is scaled to per cent for the form and back after it for every result: 0.05
    // shows as 5 and returns as 0.05.
    if (!significance || !use_reference || !integration_mode || !noise_factor) return 0;
    *significance *= 100.0;
    FormTable t;
    t.add({"use reference", nullptr, kDialogCheck, 1, use_reference});
    t.add({"integration mode", nullptr, kDialogRadio, 0, integration_mode, kIntegrationModes});
    t.add({"Compound concentration sign.", nullptr, kDialogText});
    t.add({"significance ", "%", kDialogDouble, 10, significance, "0"});
    t.add({"noise factor ", nullptr, kDialogDouble, 10, noise_factor, "0"});
    t.add({"result file  ", nullptr, kDialogFileSave, 30, DialogValue(result_file)});
    const int result = open_kb_form("compare files", t);
    *significance /= 100.0;
    return result;
}

int edit_peak_file_use(int* use_peaks, std::span<char> peak_file) {
    if (!use_peaks) return 0;
    FormTable t;
    const int group = t.add_group(2);
    // The value of the box selects the state of the group: the file field is enabled at 1 and
    // disabled at 0.
    t.bind(t.add({"use peaks", nullptr, kDialogCheck, 1, use_peaks}), group);
    t.enable_only(group, 1);
    t.add({"file containing peak list", nullptr, kDialogFileOpen, 40, DialogValue(peak_file)});
    return open_kb_form("use peaks", t);
}

int edit_test_fit_spectrum(std::span<char> spectrum_file, std::span<char> input_file, int* read_lines,
                           std::int32_t* peak_count, double* shift_from, double* shift_to, double* intensity_min,
                           double* intensity_max, double* fwhh_min, double* fwhh_max, double* lorentz_gauss_min,
                           double* lorentz_gauss_max) {
    if (!read_lines || !peak_count || !shift_from || !shift_to || !intensity_min || !intensity_max || !fwhh_min ||
        !fwhh_max || !lorentz_gauss_min || !lorentz_gauss_max)
        return 0;
    FormTable t;
    // One box splits the form in two: at 1 the input file is enabled, at 0 the fields for random
    // lines. The spectrum file belongs to neither and stays available.
    const int group = t.add_group(2);
    t.bind(t.add({"read lines from file", nullptr, kDialogCheck, 1, read_lines}), group);
    t.enable_only(group, 1);
    t.add({"Input file      ", nullptr, kDialogFileOpen, 30, DialogValue(input_file)});
    // The random lines only while no file is read.
    const auto random = [&](const DialogField& f) {
        t.enable_only(group, 0);
        t.add(f);
    };
    random({"Number of peaks ", nullptr, kDialogInt, 10, peak_count, "1"});
    random({"shift from      ", "ppm", kDialogDouble, 10, shift_from});
    random({"shift to        ", "ppm", kDialogDouble, 10, shift_to});
    random({"intensity min   ", nullptr, kDialogDouble, 10, intensity_min, "0", "1"});
    random({"intensity max   ", nullptr, kDialogDouble, 10, intensity_max, "0", "1"});
    random({"FWHH min        ", nullptr, kDialogDouble, 10, fwhh_min});
    random({"FWHH max        ", nullptr, kDialogDouble, 10, fwhh_max});
    random({"lor / gauss min ", nullptr, kDialogDouble, 10, lorentz_gauss_min, "0", "1"});
    random({"lor / gauss max ", nullptr, kDialogDouble, 10, lorentz_gauss_max, "0", "1"});
    t.add({"spectrum  ", nullptr, kDialogFileSave, 30, DialogValue(spectrum_file)});
    return open_kb_form("create test fit spectrum", t);
}
