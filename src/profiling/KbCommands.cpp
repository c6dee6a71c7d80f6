/*
 * Carries out the Knowledge Base menu commands. run_kb_command claims the window, lets the user
 * choose a location and passes it with the file path to one operation. Adding, removing and
 * editing read the whole file into a list in memory, change that list through dialogs and write it
 * back with finish_write, so a cancelled dialog leaves the file as it was. A compound of kind 0 is
 * the reference, and the code that adds or edits one settles what happens to an earlier reference.
 * The coupling helpers convert between the text shown in the dialog and the spacings between
 * lines.
 */
#include "profiling/KbCommands.h"
#include "profiling/kb_auto.h"
#include "patterns/Viewer_multiplet.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/profiling_records.h"
#include "toolkit/l_proc_lib.h"
#include "display/multi_window.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_lib_DAvured.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "peaks/peak_define.h"
#include "profiling/KbList.h"
#include "profiling/MvState.h"
#include "profiling/kb_compound.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/vuvod_lib.h"

namespace {

// True for regular files only: an empty path, a directory or a failing stat give false. stat
// follows links, so a link to a file counts as the file.
bool kb_file_exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns -1 after the message, so that an operation can report and leave in one statement.
int kb_fail(const char* text) {
    msg_info(text);
    return -1;
}

// Reads the whole file into a temporary list (600 MHz, no merging); a
// missing file gives an empty list. 0, or -1 for a file that cannot be read.
int read_whole_list(const std::string& path, KbCompoundList* list) {
    // No file is no error here: kb_add_compound can start a knowledge base with its first
    // compound.
    if (!kb_file_exists(path)) return 0;
    KbCompounds read;
    // A file that exists but yields nothing is an error. Going on with an empty list would let the
    // later write replace its contents.
    if (kb_read_file(path.c_str(), read, list, 0, 600.0, 0.0) < 1) return -1;
    for (auto& c : read)
        if (kb_append_compound(list, std::move(c)) != 0) return -1;
    return 0;
}

// The texts a new compound starts with ("metabolite_new"; "-" for empty).
struct NewCompoundTexts {
    std::string name, comment, html, sbase, prediction;
};

// Fills the texts of a new compound with those save_new_texts stored last, five words in the same
// order. When the setting cannot be loaded the compound keeps the texts it was made with.
void load_new_texts(KbCompound* c) {
    NewCompoundTexts t;
    if (settings_load(kKbNewCompoundKey, "%s %s %s %s %s", &t.name, &t.comment, &t.html, &t.sbase, &t.prediction) != 0)
        return;
    // A remembered text that does not fit its field is not proposed (never cut).
    const auto put = [](char* field, std::size_t size, const std::string& text) {
        const std::string value = text == "-" ? std::string() : text;
        // Strictly less leaves room for the terminating zero: a field of 32 characters would take
        // a text of 31 at most.
        if (value.size() < size) str_copy_n(field, value, size);
    };
    put(c->name, kKbNameSize, t.name);
    put(c->comment, kKbCommentSize, t.comment);
    put(c->html_page, kKbTextSize, t.html);
    put(c->vuvod_compound_name, kKbTextSize, t.sbase);
    put(c->prediction_file, kKbTextSize, t.prediction);
}

// One word of a compound text for the setting.
std::string setting_word(const char* text) {
    // The setting is five words parted by blanks, so a blank inside a text would shift all words
    // after it. It is stored as an underscore and comes back as one. An empty text would vanish in
    // the same way, hence the "-".
    std::string w = text;
    std::replace(w.begin(), w.end(), ' ', '_');
    return w.empty() ? "-" : w;
}

void save_new_texts(const KbCompound& c) {
    settings_save(kKbNewCompoundKey, "%s %s %s %s %s", setting_word(c.name).c_str(), setting_word(c.comment).c_str(),
                  setting_word(c.html_page).c_str(), setting_word(c.vuvod_compound_name).c_str(),
                  setting_word(c.prediction_file).c_str());
}

// Written back, recorded in the file history and stored in the database
// when the location is one.
int finish_write(const KbCompoundList& list, DataLocation* location, const std::string& path, const char* failure,
                 bool fail_on_write) {
    // A failed write is always reported. With fail_on_write it also ends here with -1, before the
    // history and the database are touched; without it the remaining steps still run and the
    // result is 0.
    if (kb_write(&list, path.c_str()) != 0) {
        msg_info(failure);
        if (fail_on_write) return -1;
    }
    file_history_add(path.c_str(), kKbHistoryNote);
    // Gets the path and not the list, so the file has to be written before.
    kb_sql_store(location, path.c_str());
    return 0;
}

// Tells whether at least one region has a positive proton count; kb_add_compound refuses a
// compound without one. The count is limited to the size of the arrays.
bool has_regions_with_protons(const KbCompound& c) {
    for (int r = 0; r < std::min(c.region_count, kKbMaxRegions); ++r)
        if (c.protons[r] > 0) return true;
    return false;
}

}  // namespace

// --- coupling texts -------------------------------------------------------------------

std::string kb_coupling_text(const KbCompound& c, int r) {
    // Gives the text kb_spacings_from_text can read back: empty for an artificial pattern or a
    // region without couplings, one number when all spacings are equal, otherwise several numbers
    // separated by commas. Numbers are rounded to two decimals.
    if (!std::strcmp(c.multip[r], "ARTIFICIAL") || c.n_coup[r] <= 0) return "";
    char text[64];
    const int n = std::min(c.n_coup[r], kKbMaxLines - 1);
    const double* sp = c.spacing[r];
    std::snprintf(text, sizeof text, "%3.2f", sp[0]);
    std::string out = text;
    bool equal = true;
    // Spacings within 0.001 of the first count as equal: three lines at distances 7.0 and 7.0 give
    // just "7.00".
    for (int i = 1; i < n; ++i)
        if (std::fabs(sp[i] - sp[0]) > 0.001) equal = false;
    if (equal) return out;
    const auto add = [&out, &text](double v) {
        std::snprintf(text, sizeof text, ",%3.2f", v);
        out += text;
    };
    // Patterns of 4, 6 and 8 lines are taken as two equal groups of lines, described by the
    // spacing inside a group and the shift between the groups. Four lines with spacings 2, 5, 2
    // give "2.00,7.00", since 2 + 5 = 7; six lines with 2, 2, 3, 2, 2 give the same text, since 2
    // * 2 + 3 = 7. With other line counts the spacings themselves are listed.
    switch (c.npeaks[r]) {
        case 4: add(sp[0] + sp[1]); break;
        case 6: add(2 * sp[0] + sp[2]); break;
        case 8: add(3 * sp[0] + sp[3]); break;
        default:
            for (int i = 1; i < n; ++i) add(sp[i]);
    }
    return out;
}

// The way back from kb_coupling_text: sets the number of couplings and the spacings of region r
// from the text. Only the number before the first comma counts at first; null, empty or
// non-numeric text gives 0 and so a region without couplings.
void kb_spacings_from_text(KbCompound* c, int r, const char* text) {
    const double j = std::strtod(text ? text : "", nullptr);
    kb_region_pattern(c, r, 0.0);
    // One spacing fewer than lines: 3 peaks and "7.0" give two spacings of 7. The peak count is
    // read after kb_region_pattern has run for the region.
    const int n = j == 0.0 ? 0 : std::clamp(c->npeaks[r] - 1, 0, kKbMaxLines - 1);
    c->n_coup[r] = n;
    // Runs over the whole array, so that spacings of an earlier, longer pattern do not stay
    // behind.
    for (int i = 0; i < kKbMaxLines - 1; ++i) c->spacing[r][i] = i < n ? j : 0.0;
    // A null text never reaches strchr: it has given j == 0, which returns first.
    if (j == 0.0 || !std::strchr(text, ',')) return;
    std::vector<double> numbers;
    std::stringstream words(text);
    std::string w;
    while (std::getline(words, w, ',') && numbers.size() < static_cast<std::size_t>(kKbMaxLines - 1))
        numbers.push_back(std::strtod(w.c_str(), nullptr));
    // The listed numbers replace the spacings from the start; places beyond the list keep the
    // first number set above.
    for (std::size_t i = 0; i < numbers.size(); ++i) c->spacing[r][i] = numbers[i];
    // Just two numbers may be the two couplings of a split group rather than spacings; any other
    // amount is already in place as spacings.
    if (numbers.size() != 2) return;
    // Sorted, so "7,2" means the same as "2,7". For 4 lines both become 2, 5, 2; for 8 lines
    // "2,12" becomes 2, 2, 2, 6, 2, 2, 2, because 12 - 3 * 2 = 6. Line counts without a case keep
    // the two numbers as they were typed.
    const double a = std::min(numbers[0], numbers[1]), b = std::max(numbers[0], numbers[1]);
    std::vector<double> spacings;
    switch (c->npeaks[r]) {
        case 4: spacings = {a, b - a, a}; break;
        case 6: spacings = {a, a, b - 2 * a, a, a}; break;
        case 8: spacings = {a, a, a, b - 3 * a, a, a, a}; break;
        default: return;
    }
    for (std::size_t i = 0; i < spacings.size(); ++i) c->spacing[r][i] = spacings[i];
}

// Closes the gaps left by emptied regions and brings the values derived from the dialog up to
// date; returns the number of regions kept. With regions 0 and 2 in use, region 2 moves to place 1
// and the result is 2. The arrays passed in are indexed by the old place r, the compound after the
// copy by the new place kept. When line_counts is given, intensities and distances must be given
// too.
int kb_compact_regions(KbCompound* c, const char (*couplings)[kKbCouplingTextSize], const std::int32_t* line_counts,
                       const double (*intensities)[kKbArtificialLines],
                       const double (*distances)[kKbArtificialLines - 1]) {
    int kept = 0;
    for (int r = 0; r < kKbMaxRegions; ++r) {
        // A region counts as empty only when all four limits are exactly 0; the loop visits every
        // place, whatever region_count says.
        if (c->region_x1[r] == 0.0 && c->region_x2[r] == 0.0 && c->region_y1[r] == 0.0 && c->region_y2[r] == 0.0)
            continue;
        const char* text = couplings ? couplings[r] : "";
        // Written at the old place before the copy, so that kb_copy_region takes the lines along.
        // The count is limited to what the dialog arrays hold.
        if (!std::strcmp(c->multip[r], "ARTIFICIAL") && line_counts) {
            const int lines = std::clamp<int>(line_counts[r], 0, kKbArtificialLines);
            c->npeaks[r] = lines;
            for (int i = 0; i < lines; ++i) c->ratio[r][i] = intensities[r][i];
            for (int i = 0; i + 1 < lines; ++i) c->spacing[r][i] = distances[r][i];
        }
        // kept is never above r, so the copy cannot overwrite a region still to be visited.
        kb_copy_region(c, r, kept);
        if (!std::strcmp(c->multip[kept], "ARTIFICIAL")) {
            kb_region_pattern(c, kept, 0.0);
            c->n_coup[kept] = std::max(0, c->npeaks[kept] - 1);
        } else {
            kb_spacings_from_text(c, kept, text);
        }
        // The centre is the middle of the limits: 3.0 and 3.4 give 3.2.
        c->centre_x[kept] = (c->region_x1[kept] + c->region_x2[kept]) / 2.0;
        c->centre_y[kept] = (c->region_y1[kept] + c->region_y2[kept]) / 2.0;
        ++kept;
    }
    // Clears the places behind the last region. Moved regions would otherwise still stand at their
    // old place and be taken for used ones by the next call.
    for (int r = kept; r < kKbMaxRegions; ++r) {
        c->region_x1[r] = c->region_x2[r] = c->region_y1[r] = c->region_y2[r] = 0.0;
        c->n_coup[r] = 0;
    }
    c->region_count = kept;
    return kept;
}

// --- dialogs --------------------------------------------------------------------------

int kb_ask_change_reference(int* answer) {
    // Answer 0 keeps the old reference, 1 makes it an ordinary compound. Returns -1 on cancel,
    // with answer and the remembered choice unchanged.
    static const char* const kChoices[] = {"No, keep old reference", "Yes, change old reference into compound",
                                           nullptr};
    // The last choice is proposed again; the clamp keeps a stored value outside 0 and 1 from
    // selecting a choice that does not exist.
    int choice = std::clamp(settings_load_int(kKbChangeReferenceKey, 0), 0, 1);
    if (!ask_add_or_replace(&choice, kChoices, "A reference is already defined. Accept new reference?",
                            "Knowledge base"))
        return -1;
    settings_save_int(kKbChangeReferenceKey, choice);
    if (answer) *answer = choice;
    return 0;
}

// Lets the user edit c in place and then settles its role in the list. Returns 0 when accepted, -1
// without a compound or when the form or the question about the reference is cancelled. By the
// time of that question c already holds the edits; the callers here then return without writing
// the list.
int kb_edit_compound_dialog(DataLocation* location, std::string* path, KbCompoundList* list, KbCompound* c) {
    if (!c) return -1;
    // Has to be noted before the form opens, because the form works on c->kind itself.
    const bool was_ordinary = c->kind != 0;
    // Working copies for the values the form shows differently from how the compound stores them.
    // They start at zero since kb_compact_regions reads all places, also those the compound does
    // not use yet.
    char couplings[kKbMaxRegions][kKbCouplingTextSize] = {};
    std::int32_t line_counts[kKbMaxRegions] = {};
    double intensities[kKbMaxRegions][kKbArtificialLines] = {};
    double distances[kKbMaxRegions][kKbArtificialLines - 1] = {};
    for (int r = 0; r < std::min(c->region_count, kKbMaxRegions); ++r) {
        std::snprintf(couplings[r], kKbCouplingTextSize, "%s", kb_coupling_text(*c, r).c_str());
        if (!std::strcmp(c->multip[r], "ARTIFICIAL")) {
            // Limited to the size of the working arrays; n lines have n intensities and n - 1
            // distances.
            line_counts[r] = std::clamp(c->npeaks[r], 0, kKbArtificialLines);
            for (int i = 0; i < line_counts[r]; ++i) intensities[r][i] = c->ratio[r][i];
            for (int i = 0; i + 1 < line_counts[r]; ++i) distances[r][i] = c->spacing[r][i];
        }
    }
    KbCompoundForm f;
    f.name = c->name;
    f.sbase_name = c->vuvod_compound_name;
    f.comment = c->comment;
    f.html_page = c->html_page;
    f.type = &c->kind;
    f.mass = &c->mass;
    f.x1 = c->region_x1;
    f.x2 = c->region_x2;
    f.y1 = c->region_y1;
    f.y2 = c->region_y2;
    f.t1 = c->t1;
    f.protons = c->protons;
    f.carbons = c->protons_c;
    f.shapes = c->multip;
    f.couplings = couplings;
    f.region_names = c->region_name;
    f.identify = c->identify;
    f.quantify = c->quantify;
    f.keep_ratios = c->keep_ratios;
    f.line_counts = line_counts;
    f.intensities = intensities;
    f.distances = distances;
    f.intensity_tolerance = &c->multiplet_intensity_tol;
    f.use_intensity_tolerance = &c->use_multiplet_intensity_tol;
    f.coupling_tolerance = &c->coupling_tolerance;
    char kb_file[kFileNameSize] = "";
    if (path) std::snprintf(kb_file, sizeof kb_file, "%s", path->c_str());
    // Gives the form a location to work with when the caller has none.
    DataLocation scratch;
    if (!edit_metabolite_items(f, location ? location : &scratch, kb_file, "Edit compound")) return -1;
    // The form may have changed the file name; an empty name leaves the caller's path alone.
    if (path && kb_file[0]) *path = kb_file;
    kb_compact_regions(c, couplings, line_counts, intensities, distances);
    // Without a list there are no other compounds whose role could conflict.
    if (!list) return 0;
    // The reference was made an ordinary compound. That is accepted, but the user is told that the
    // knowledge base needs another one, and any nonzero kind becomes 1.
    if (!was_ordinary && c->kind != 0) {
        msg_info("Attention: Knowledge base needs reference.\n"
                 "Do not forget to add a reference compound or change another compound");
        c->kind = 1;
    } else if (was_ordinary && c->kind == 0) {
        int slot = -1;
        bool other = false;
        // c itself already has kind 0 here and must be left out, or it would be found as its own
        // rival.
        for (int i = 0; i < list->count; ++i)
            if (list->compounds[i].get() != c && list->compounds[i]->kind == 0) other = true, slot = i;
        (void)slot;
        // The first reference is taken without a question. With another one present the user
        // decides: 1 makes c the reference, 0 turns c back into an ordinary compound.
        if (!other) {
            kb_make_reference(list, c);
        } else {
            int answer = 0;
            if (kb_ask_change_reference(&answer) != 0) return -1;
            if (answer == 1) kb_make_reference(list, c);
            else c->kind = 1;
        }
    }
    return 0;
}

// --- spectra on screen ------------------------------------------------------------------

int kb_spectra_on_screen(ShellRecord* viewer, ViewerObject** one_d, int* one_d_index, ViewerObject** hsqc,
                         int* hsqc_index, ViewerObject** cosy, int* cosy_index, ViewerObject** molecule) {
    // Finds the spectra and the molecule shown in the window. Returns 0 without a usable spectrum,
    // 1 when they can be used, 2 when there are several of one sort, and 3 when they belong to
    // different compounds. A molecule alone gives 0. Each result pointer may be null.
    ViewerState* s = shell_viewer_state(viewer);
    ViewerObject* found[3] = {};
    int index[3] = {-1, -1, -1};
    ViewerObject* mol = nullptr;
    bool ambiguous = false;
    std::vector<std::string> names;
    const auto take = [&](int slot, ViewerObject* o, int i, const SpectrumHeader& h) {
        // A second spectrum for the same slot replaces the first in the result but makes it
        // ambiguous. Slot 0 is the 1D spectrum, 1 the HSQC, 2 the COSY.
        if (found[slot]) ambiguous = true;
        found[slot] = o;
        index[slot] = i;
        names.push_back(vuvod_compound_of_path(h.path));
    };
    for (int k = 0; s && k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (!o) continue;
        // The first molecule wins; further ones are passed over and do not make the result
        // ambiguous.
        if (o->kind == kKindMolecule && !mol) mol = o;
        for (int i = 0; i < o->data_set_count; ++i) {
            DataSet* d = o->data_sets[i].record.get();
            if (o->kind == kKind1D) {
                auto* one = dynamic_cast<DataSet1D*>(d);
                if (one && dataset_flag_4096(&one->header)) take(0, o, i, one->header);
            } else if (o->kind == kKind2D) {
                auto* two = dynamic_cast<DataSet2D*>(d);
                if (!two || !dataset_flag_4096(&two->header)) continue;
                // The widths tell the two sorts of 2D spectra apart: 12 and 12 go to the COSY
                // slot, 12 and 160 to the HSQC slot unless dataset_narrow_2d rules the spectrum
                // out.
                if (std::fabs(two->header.width[0] - two->header.width[1]) < 1e-6f) take(2, o, i, two->header);
                else if (!dataset_narrow_2d(&two->header)) take(1, o, i, two->header);
            }
        }
    }
    if (one_d) *one_d = found[0];
    if (one_d_index) *one_d_index = index[0];
    if (hsqc) *hsqc = found[1];
    if (hsqc_index) *hsqc_index = index[1];
    if (cosy) *cosy = found[2];
    if (cosy_index) *cosy_index = index[2];
    if (molecule) *molecule = mol;
    // Tested before ambiguity, so different compounds give 3 even when a slot was also filled
    // twice. With no names the loop body, and with it front(), is not reached.
    for (const std::string& n : names)
        if (n != names.front()) return 3;
    if (names.empty()) return 0;
    return ambiguous ? 2 : 1;
}

// --- operations -------------------------------------------------------------------------

int mv_open_knowledge_base(DataLocation* location, std::string* path, int ask, int load, int screening) {
    // Returns 1 when a knowledge base was chosen and read, else 0. The choice goes into a local
    // location first, so the caller's location changes only after the read succeeded.
    if (!location || !path) return 0;
    DataLocation chosen;
    if (!select_knowledge_base_location(&chosen, load, ask, screening)) return 0;
    if (kb_read(&chosen, path) != 0) {
        file_error("error reading knowledge base from SQL data base", path->c_str());
        return 0;
    }
    io_location_copy(location, &chosen);
    return 1;
}

namespace {

// The spectra on screen that can prefill a new compound.
struct ScreenSpectra {
    // Null and -1 stand for a spectrum that is not there. Each index names the data set within its
    // object.
    ViewerObject* one_d = nullptr;
    ViewerObject* hsqc = nullptr;
    ViewerObject* cosy = nullptr;
    ViewerObject* molecule = nullptr;
    int one_d_index = -1, hsqc_index = -1, cosy_index = -1;
};

// The compound prefilled from the spectra on screen (the 1D spectrum's
// multiplets stored first when they were changed), no expansion.
void prefill_from_screen(KbCompound* c, const ScreenSpectra& s) {
    SpectrumHeader* one_d = s.one_d ? object_data_header(s.one_d, s.one_d_index) : nullptr;
    // kb_prefill_compound gets the header and not the list on screen, so changed multiplets have
    // to be written out before it runs.
    if (one_d && multiplets_changed(s.one_d, s.one_d_index)) {
        if (std::vector<Multiplet>* list = multiplet_list_ref(s.one_d, s.one_d_index))
            write_multiplets(one_d, multiplet_count(s.one_d, s.one_d_index), list->data());
    }
    SpectrumHeader* hsqc = s.hsqc ? object_data_header(s.hsqc, s.hsqc_index) : nullptr;
    SpectrumHeader* cosy = s.cosy ? object_data_header(s.cosy, s.cosy_index) : nullptr;
    const char* mol = s.molecule ? data_set_name(s.molecule, 0) : nullptr;
    kb_prefill_compound(c, one_d, hsqc, cosy, mol, 0.0, 0.0, 1);
}

}  // namespace

// Adds a compound, as an ordinary one with mode 1 and as the reference with mode 0. The new
// compound joins the list in memory at once, so that the dialog can compare it with the others;
// the file is written only after the dialog was accepted and a region with protons exists.
int kb_add_compound(ShellRecord* viewer, int mode, DataLocation* location, const char* path_in) {
    std::string path;
    if (kb_read(location, &path) != 0) return kb_fail("reading knowledge base from SQL failed");
    // A path from the caller takes precedence over the one read from the location.
    if (path_in && path_in[0]) path = path_in;
    KbCompoundList list;
    if (read_whole_list(path, &list) != 0) return kb_fail("reading compounds failed");
    std::unique_ptr<KbCompound> fresh = kb_compound_new();
    if (!fresh) return -1;
    load_new_texts(fresh.get());
    fresh->kind = mode == 1 ? 1 : 0;
    // Taken before the owner is moved into the list. The list then owns the compound, which stays
    // where it is in memory, so c remains usable below.
    KbCompound* c = fresh.get();
    // Noted before the append, which makes the count at least 1.
    const bool others = list.count > 0;
    if (kb_append_compound(&list, std::move(fresh)) != 0) return -1;
    if (mode == 0 && others) {
        int ref = -1;
        // Asks only when the reference found is another compound. After a "no" the new compound is
        // still added, but as an ordinary one.
        if (kb_find_reference(&list, &ref) && list.compounds[ref].get() != c &&
            !prompt_yes_no("Reference already defined in Knowledge Base.\nDo you want to overwrite?"))
            c->kind = 1;
        else
            kb_make_reference(&list, c);
    }
    ScreenSpectra screen;
    switch (kb_spectra_on_screen(viewer, &screen.one_d, &screen.one_d_index, &screen.hsqc, &screen.hsqc_index,
                                 &screen.cosy, &screen.cosy_index, &screen.molecule)) {
        case 1:
            if (prompt_yes_no("do you want to use spectra on screen to prefill dialogs\n"
                              "with automatic determined values"))
                prefill_from_screen(c, screen);
            break;
        case 2:
            msg_info("Spectra on screen could not be used to prefill\ndialogs because they are ambigous");
            break;
        case 3:
            msg_info("Spectra on screen could not be used to prefill\n"
                     "dialogs because the spectra belong to different compounds");
            break;
        default: break;
    }
    if (kb_edit_compound_dialog(location, &path, &list, c) != 0) return -1;
    // Stored before the check below, so the texts are proposed again even when the compound is
    // refused for lack of protons.
    save_new_texts(*c);
    if (!has_regions_with_protons(*c)) {
        return kb_fail(mode == 1 ? "Error\nCompound must have at least one signal region\nwith a defined number of "
                                   "protons\nCompound not added to knowledge base"
                                 : "Error\nReference must have at least one signal region\nwith a defined number of "
                                   "protons\nReference not added to knowledge base");
    }
    return finish_write(list, location, path, "writing compounds to file failed", false);
}

int kb_remove_compounds(DataLocation* location, const char* path_in) {
    std::string path;
    if (kb_read(location, &path) != 0) return kb_fail("reading metabolite file from SQL failed");
    if (path_in && path_in[0]) path = path_in;
    KbCompoundList list;
    KbCompounds read;
    // Unlike for adding, a missing or empty knowledge base is an error: there would be nothing to
    // remove.
    if (kb_read_file(path.c_str(), read, &list, 0, 600.0, 0.0) < 1) return kb_fail("reading knowledege base failed");
    for (auto& c : read) kb_append_compound(&list, std::move(c));
    std::vector<KbCompound*> pointers;
    // Same order as the list, so a flag of the dialog has the index of its compound.
    for (int i = 0; i < list.count; ++i) pointers.push_back(list.compounds[i].get());
    std::vector<int> flags;
    int chosen = 0;
    if (kb_select_compounds_dialog(pointers, &flags, &chosen, 0, "remove metabolites") < 0) return -1;
    if (chosen == 0) return 0;
    // Goes from the end, because a removal shifts the entries behind it: with 2 and 4 flagged,
    // removing 2 first would turn 4 into 3. The loop stops at 1, so entry 0 stays even when
    // flagged.
    for (int i = list.count - 1; i >= 1; --i)
        if (flags[static_cast<std::size_t>(i)]) kb_remove_compound(&list, i);
    return finish_write(list, location, path, "writing metabolites to file failed", true);
}

int kb_edit_compounds(DataLocation* location, const char* path_in) {
    std::string path;
    if (kb_read(location, &path) != 0) return kb_fail("reading knowledge base from SQL failed");
    if (path_in && path_in[0]) path = path_in;
    KbCompoundList list;
    KbCompounds read;
    if (kb_read_file(path.c_str(), read, &list, 0, 600.0, 0.0) < 1) return kb_fail("reading compounds failed");
    for (auto& c : read) kb_append_compound(&list, std::move(c));
    if (kb_select_compounds(&list, 1, "edit compound", 1) != 0) return -1;
    KbCompound* chosen = nullptr;
    // The selection is kept in the compounds themselves; the first selected one is edited.
    for (int i = 0; i < list.count && !chosen; ++i)
        if (list.compounds[i]->selected) chosen = list.compounds[i].get();
    if (!chosen) return -1;
    // The dialog can put another file name into path; the old one is needed to notice that.
    const std::string old_path = path;
    if (kb_edit_compound_dialog(location, &path, &list, chosen) != 0) return -1;
    if (path != old_path && kb_copy(path.c_str(), old_path.c_str()) != 0)
        return kb_fail("writing metabolites to file failed");
    return finish_write(list, location, path, "writing metabolites to file failed", true);
}

// Number of the first line containing text, counted from 0: a match in the third line gives 2.
// Returns -1 for a null text, a file that does not open or no match.
int kb_find_line(const char* path, const char* text) {
    std::ifstream in(path ? path : "");
    if (!in || !text) return -1;
    std::string line;
    for (int n = 0; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return -1;
}

// Makes a 2D pattern with one item per region that passes the two filters. Returns null without a
// list, when the description dialog is cancelled or when an item cannot be added; the unfinished
// pattern is then freed by its PatternPtr. On success the caller owns the result.
Pattern* kb_pattern_from_compounds(const KbCompoundList* list, int ask_name, const char* name, int quantified_only,
                                   int selected_only) {
    if (!list) return nullptr;
    PatternPtr p(pattern_new(nullptr));
    if (!p) return nullptr;
    p->dim = 2;
    std::snprintf(p->author, kPatternTextSize, "%s", text_header_user());
    if (name) std::snprintf(p->name, kPatternTextSize, "%s", name);
    if (ask_name && !edit_pattern_description(p.get(), 0, "New pattern", 2)) return nullptr;
    for (int i = 0; i < list->count; ++i) {
        const KbCompound& c = *list->compounds[i];
        if (selected_only && !c.selected) continue;
        for (int r = 0; r < std::min(c.region_count, kKbMaxRegions); ++r) {
            if (quantified_only && !c.quantify[r]) continue;
            // The pattern box takes the y limits first, then the x limits.
            const float box[4] = {static_cast<float>(c.region_y1[r]), static_cast<float>(c.region_y2[r]),
                                  static_cast<float>(c.region_x1[r]), static_cast<float>(c.region_x2[r])};
            char label[2 * kKbNameSize];
            // Gives labels such as "Citrate: ARTIFICIAL"; a longer text is cut to the buffer.
            std::snprintf(label, sizeof label, "%s: %s", c.name, c.multip[r]);
            if (!pattern_add_item(p.get(), box, label)) return nullptr;
        }
    }
    return p.release();
}

int kb_store_as_pattern(DataLocation* location, const char* path_in) {
    std::string path;
    if (kb_read(location, &path) != 0) return kb_fail("reading metabolites from SQL failed");
    if (path_in && path_in[0]) path = path_in;
    KbCompoundList list;
    if (kb_load_compounds(nullptr, &list, 1, nullptr, nullptr, 0, path.c_str(), 600.0, 0.0) != 0)
        return kb_fail("reading metabolites failed");
    const int quantified = prompt_yes_no("Create pattern from regions which are\nused for quantification only?");
    PatternPtr p(kb_pattern_from_compounds(&list, 1, nullptr, quantified, 0));
    if (!p) return -1;
    // The plain pointer is still needed for writing once p has let go. When the pool accepts the
    // pattern it becomes the owner, otherwise p keeps it alive until the function ends.
    Pattern* pattern = p.get();
    if (pattern_pool_add(pattern)) p.release();
    if (!prompt_yes_no("Pattern created from Knowledge Base.\nDo you want to store it on disk ?")) return 0;
    char file[kFileNameSize] = "pattern.txt";
    // Declining to store or to name a file is no failure: the pattern has been made and offered to
    // the pool already.
    if (!io_ask_file_name("Write Pattern to file", file, 1, "viewer_pat_write")) return 0;
    if (!pattern_file_update(&pattern, 1, file)) return kb_fail("error updating pattern file");
    return 0;
}

// --- menu commands ----------------------------------------------------------------------

namespace {

using KbOperation = int (*)(ShellRecord* window, DataLocation* location, const std::string& path);

// Claims the command state, asks for the location, runs the operation and
// saves the location when save_location is set; the claim ends with the
// scope on every path.
void run_kb_command(void* window, KbOperation operation, bool save_location) {
    auto* shell = static_cast<ShellRecord*>(window);
    // Claimed before the location dialog opens, so the claim covers the dialog as well as the
    // operation.
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    DataLocation location;
    std::string path;
    if (!mv_open_knowledge_base(&location, &path, 1, 1, 0)) return;
    // The result is not used: with save_location set, the chosen location is remembered whether
    // the operation succeeded, was cancelled or failed.
    operation(shell, &location, path);
    if (save_location) io_location_write(&location, kKbLocationKey);
}

int show_operation(ShellRecord* window, DataLocation*, const std::string& path) {
    if (!kb_file_exists(path)) return file_error("knowledge base could not be opened", path.c_str()) - 1;
    int line = 0;
    if (ProfilingState* s = mv_window_state(shell_viewer_state(window))) {
        const KbCompoundList& list = s->compounds;
        // The text opens at the current compound, provided a metabolite file is set and the index
        // is within the list. A name that is not found gives -1, which max turns into the first
        // line.
        if (s->metabolite_file[0] && s->current_compound >= 0 && s->current_compound < list.count &&
            list.compounds[s->current_compound])
            line = std::max(0, kb_find_line(path.c_str(), list.compounds[s->current_compound]->name));
    }
    display_text_file(path.c_str(), line);
    return 0;
}

}  // namespace

// Showing leaves the remembered location alone, hence false.
void kb_cmd_show(plat::Window, void* window, void*) { run_kb_command(window, show_operation, false); }

// Mode 0 adds a reference. The lambda captures nothing, as it must to convert to the plain
// function pointer KbOperation.
void kb_cmd_add_reference(plat::Window, void* window, void*) {
    run_kb_command(
        window, [](ShellRecord* w, DataLocation* l, const std::string& p) { return kb_add_compound(w, 0, l, p.c_str()); },
        true);
}

// Mode 1 adds an ordinary compound; the rest of the path is shared with adding a reference.
void kb_cmd_add_compound(plat::Window, void* window, void*) {
    run_kb_command(
        window, [](ShellRecord* w, DataLocation* l, const std::string& p) { return kb_add_compound(w, 1, l, p.c_str()); },
        true);
}

void kb_cmd_remove(plat::Window, void* window, void*) {
    run_kb_command(
        window, [](ShellRecord*, DataLocation* l, const std::string& p) { return kb_remove_compounds(l, p.c_str()); },
        true);
}

void kb_cmd_edit(plat::Window, void* window, void*) {
    run_kb_command(
        window, [](ShellRecord*, DataLocation* l, const std::string& p) { return kb_edit_compounds(l, p.c_str()); },
        true);
}

void kb_cmd_store_as_pattern(plat::Window, void* window, void*) {
    run_kb_command(
        window, [](ShellRecord*, DataLocation* l, const std::string& p) { return kb_store_as_pattern(l, p.c_str()); },
        true);
}

// Knowledge bases made from spectra-base spectra come with the automatic
// compound definition.
void kb_cmd_create_from_vuvod(plat::Window, void* window, void*) {
    run_kb_command(
        window, [](ShellRecord*, DataLocation*, const std::string& p) { return kb_create_from_vuvod(p.c_str(), 1); },
        false);
}
// Differs from kb_cmd_create_from_vuvod only in the last argument, 0 instead of 1; neither of them
// saves the location.
void kb_cmd_define_from_vuvod(plat::Window, void* window, void*) {
    run_kb_command(
        window, [](ShellRecord*, DataLocation*, const std::string& p) { return kb_create_from_vuvod(p.c_str(), 0); },
        false);
}
