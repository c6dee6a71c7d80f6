/*
 * Manages the in-memory list of compounds: searching, adding, removing, reordering, choosing by
 * dialog, loading from and saving to files or the database. Compounds sit without gaps from slot 0
 * up to count, each owned by its slot, and loading and replacing treat slot 0 as the place of the
 * reference, the compound of kind 0. A database entry is first turned into a file path by kb_read;
 * kb_load_compounds then reads a file into a temporary vector, filters it and moves what was taken
 * into the list. In the other direction kb_write produces the file and kb_sql_store passes its
 * folder to the database.
 */
#include "profiling/KbList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/SQLinterface.h"

namespace {

// Returns -1 so that a caller can show the message and fail in one return statement.
int report_full() {
    char text[80];
    std::snprintf(text, sizeof text, "maximum of %d compounds reached", kKbMaxCompounds);
    msg_info(text);
    return -1;
}

}  // namespace

// --- list operations -------------------------------------------------------------------

int kb_find_compound(const KbCompoundList* list, const char* name) {
    // The comparison is exact, including case, and the first match wins. Empty slots are passed
    // over, and a null list or name counts as not found.
    if (!list || !name) return -1;
    for (int i = 0; i < list->count; ++i)
        if (list->compounds[i] && std::strcmp(list->compounds[i]->name, name) == 0) return i;
    return -1;
}

int kb_find_reference(const KbCompoundList* list, int* index) {
    // Set before the search, so index holds -1 whenever the result is 0, also for a null list.
    if (index) *index = -1;
    if (!list) return 0;
    for (int i = 0; i < list->count; ++i) {
        if (list->compounds[i] && list->compounds[i]->kind == 0) {
            if (index) *index = i;
            return 1;
        }
    }
    return 0;
}

void kb_free_compounds(KbCompoundList* list) {
    if (!list) return;
    // Goes over the whole array, not just the first count slots, so no compound stays owned beyond
    // the end.
    for (auto& c : list->compounds) c.reset();
    list->count = 0;
}

// Takes ownership. A full list is refused with a message, and the compound is then destroyed with
// the parameter.
int kb_append_compound(KbCompoundList* list, std::unique_ptr<KbCompound> compound) {
    if (list->count >= kKbMaxCompounds) return report_full();
    list->compounds[static_cast<std::size_t>(list->count++)] = std::move(compound);
    // Keeps the slot behind the last compound empty, which kb_remove_compound relies on. After the
    // append that fills the list this is slot kKbMaxCompounds, so the array needs one slot more
    // than the limit.
    list->compounds[static_cast<std::size_t>(list->count)].reset();
    return 0;
}

void kb_remove_compound(KbCompoundList* list, int i) {
    if (!list || i < 0 || i >= list->count) return;
    // Moves every later compound down by one. With three compounds and i = 1, slot 2 goes to slot
    // 1 and the empty slot 3 to slot 2, so the last used slot ends up empty without a separate
    // reset.
    for (int k = i; k < list->count; ++k) list->compounds[k] = std::move(list->compounds[k + 1]);
    --list->count;
}

// Moves the compound to slot 0 and keeps the order of the others: A B C with C chosen becomes C A
// B. The compound is found by address, not by name, and a pointer that is not in the list changes
// nothing.
void kb_make_reference(KbCompoundList* list, const KbCompound* compound) {
    if (!list || !compound) return;
    int p = -1;
    for (int i = 0; i < list->count; ++i)
        if (list->compounds[i].get() == compound) p = i;
    if (p < 0) return;
    // Taken out first, because the loop below fills slot p from its neighbour.
    std::unique_ptr<KbCompound> moved = std::move(list->compounds[p]);
    for (int k = p; k > 0; --k) {
        list->compounds[k] = std::move(list->compounds[k - 1]);
        // Those pushed back become ordinary compounds, which also demotes a former reference that
        // stood before p. Compounds behind p keep their kind.
        list->compounds[k]->kind = 1;
    }
    moved->kind = 0;
    list->compounds[0] = std::move(moved);
}

// Offers the compounds from index skip on and returns the number chosen, or -1 when the dialog
// does not end with 0; flags and chosen are then left alone.
int kb_select_compounds_dialog(std::span<KbCompound* const> compounds, std::vector<int>* flags, int* chosen,
                               int skip, const char* title) {
    std::vector<const char*> items;
    for (std::size_t i = static_cast<std::size_t>(std::max(skip, 0)); i < compounds.size(); ++i)
        items.push_back(compounds[i]->name);
    std::vector<int> marks(items.size() + 1, 0);
    int count = static_cast<int>(items.size());
    items.push_back(nullptr);
    if (SelectList(nullptr, title, nullptr, items, marks, &count, {}) != 0) return -1;
    if (flags) {
        // flags has one entry per compound, including the skipped ones, which stay 0. With skip =
        // 1, mark 0 of the dialog therefore lands in flags[1].
        flags->assign(compounds.size(), 0);
        for (std::size_t i = 0; i + 1 < items.size(); ++i)
            (*flags)[i + static_cast<std::size_t>(std::max(skip, 0))] = marks[i] > 0 ? 1 : 0;
    }
    if (chosen) *chosen = count;
    return count;
}

int kb_select_compounds(KbCompoundList* list, int include_reference, const char* title, int max_selections) {
    if (!list) return -1;
    const int skip = include_reference ? 0 : 1;
    std::vector<const char*> items;
    for (int i = skip; i < list->count; ++i) items.push_back(list->compounds[i]->name);
    std::vector<int> marks(items.size() + 1, 0);
    // Only a max_selections of exactly 1 restricts the count handed to the dialog; any other value
    // passes the number of items.
    int count = max_selections == 1 ? 1 : static_cast<int>(items.size());
    items.push_back(nullptr);
    if (SelectList(nullptr, title ? title : "load selected metabolites", nullptr, items, marks, &count, {}) != 0)
        return -1;
    // Written only after the dialog was accepted, so a cancelled one leaves the earlier selection
    // in place. The marks start at the first offered compound, hence i - skip.
    for (int i = skip; i < list->count; ++i) list->compounds[i]->selected = marks[i - skip] > 0 ? 1 : 0;
    // The reference was not offered, so a selected flag left from an earlier call is cleared here.
    if (!include_reference && list->count > 0) list->compounds[0]->selected = 0;
    return 0;
}

// Length of the longest compound or region name, kept in name_width after the first call. 0 stands
// for not measured yet, so code that changes names or compounds must set it back to 0, as
// kb_load_compounds does.
int kb_longest_name(KbCompoundList* list) {
    if (!list) return 0;
    if (list->name_width != 0) return list->name_width;
    std::size_t longest = 0;
    for (int i = 0; i < list->count; ++i) {
        const KbCompound& c = *list->compounds[i];
        longest = std::max(longest, std::strlen(c.name));
        for (int r = 0; r < std::min(c.region_count, kKbMaxRegions); ++r)
            longest = std::max(longest, std::strlen(c.region_name[r]));
    }
    list->name_width = static_cast<int>(longest);
    return list->name_width;
}

// Copies the data of one region over another within the same compound; region_count is not
// changed. A new per-region field has to be added here as well, or it would stay behind when a
// region is copied.
void kb_copy_region(KbCompound* c, int from, int to) {
    if (!c || from == to || from < 0 || to < 0 || from >= kKbMaxRegions || to >= kKbMaxRegions) return;
    c->region_x1[to] = c->region_x1[from];
    c->region_x2[to] = c->region_x2[from];
    c->region_y1[to] = c->region_y1[from];
    c->region_y2[to] = c->region_y2[from];
    c->t1[to] = c->t1[from];
    c->int_fac[to] = c->int_fac[from];
    std::memcpy(c->region_points[to], c->region_points[from], sizeof c->region_points[to]);
    c->centre_x[to] = c->centre_x[from];
    c->centre_y[to] = c->centre_y[from];
    c->protons[to] = c->protons[from];
    c->protons_c[to] = c->protons_c[from];
    c->npeaks[to] = c->npeaks[from];
    c->n_coup[to] = c->n_coup[from];
    c->ratios_fixed[to] = c->ratios_fixed[from];
    c->global_region[to] = c->global_region[from];
    c->quantify[to] = c->quantify[from];
    c->identify[to] = c->identify[from];
    // Copies the row of the region only; its column in the other rows stays as it was.
    std::memcpy(c->topology[to], c->topology[from], sizeof c->topology[to]);
    std::memcpy(c->engine_values[to], c->engine_values[from], sizeof c->engine_values[to]);
    std::memcpy(c->spacing[to], c->spacing[from], sizeof c->spacing[to]);
    std::memcpy(c->ratio[to], c->ratio[from], sizeof c->ratio[to]);
    std::memcpy(c->multip[to], c->multip[from], kKbMultipSize);
    std::memcpy(c->region_name[to], c->region_name[from], kKbRegionNameSize);
}

// A mass of exactly 0.0 means undefined. The first such compound gives its name and ends the
// search; a null or empty list counts as defined.
int kb_masses_defined(const KbCompoundList* list, std::string* name) {
    if (!list) return 1;
    for (int i = 0; i < list->count; ++i) {
        if (list->compounds[i]->mass == 0.0) {
            if (name) *name = list->compounds[i]->name;
            return 0;
        }
    }
    return 1;
}

void mv_set_reference_region(ViewerState* viewer, const ProfilingState* state) {
    if (!viewer || !state || !state->quantify_1d) return;
    // Switched off before the search, so the mode stays 0 when there is no reference or none of
    // its regions is marked for quantification. Outside 1D quantification the viewer is not
    // touched at all.
    viewer->reference_region_mode = 0;
    int index = -1;
    if (!kb_find_reference(&state->compounds, &index)) return;
    const KbCompound* c = state->compounds.compounds[index].get();
    for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r) {
        if (!c->quantify[r]) continue;
        // The first region marked for quantification is used and later ones are ignored.
        viewer->reference_region_mode = 2;
        viewer->reference_region[0] = c->region_x1[r];
        viewer->reference_region[1] = c->region_x2[r];
        return;
    }
}

void mv_clear_compounds(ShellRecord* window, KbCompoundList* list) {
    if (ViewerState* viewer = shell_viewer_state(window)) {
        for (int i = 0; i < viewer->object_count; ++i) {
            if (ViewerObject* o = viewer->objects[i].get()) {
                o->compounds.clear();
                o->profiling_overlay = 0;
            }
        }
    }
    // Result panels and pooled patterns go before the compounds are freed, and the redraw comes
    // last, when the overlays are already gone.
    model_close_panels_of_kind(kPanelCompoundResult);
    pattern_pool_clear();
    kb_free_compounds(list);
    if (window) redraw_viewer(nullptr, window, nullptr);
}

// --- loading -------------------------------------------------------------------------------

namespace {

const char* const kReplaceReference = "Replace the already defined reference";

// The filter of the read compounds (the reference, slot 0, not counted
// when it is kept apart): 1 taken.
int filter_compounds(KbCompounds& read, int first, int select, const std::vector<std::string>* names,
                     const char* title, std::vector<int>* taken) {
    taken->assign(read.size(), 1);
    if (names) {
        // Entries before first keep their 1 and are not filtered; the caller deals with the
        // reference separately.
        for (std::size_t i = static_cast<std::size_t>(first); i < read.size(); ++i)
            (*taken)[i] = std::find(names->begin(), names->end(), read[i]->name) != names->end() ? 1 : 0;
    }
    if (select) {
        std::vector<KbCompound*> pointers;
        for (auto& c : read) pointers.push_back(c.get());
        std::vector<int> flags;
        int chosen = 0;
        // Accepting the dialog with nothing chosen is treated like cancelling it, since both give
        // 0 or less.
        if (kb_select_compounds_dialog(pointers, &flags, &chosen, first, title) <= 0) return -1;
        // Both filters must agree: with names holding only B and the dialog marking A and B, only
        // B is taken.
        for (std::size_t i = static_cast<std::size_t>(first); i < read.size(); ++i)
            (*taken)[i] = (*taken)[i] && flags[i];
    }
    return 0;
}

// Puts the compounds named by names, in their order, into the first slots.
void order_by_names(KbCompoundList* list, const std::vector<std::string>& names) {
    // Works by swapping: A B C with the names C, A becomes C B A and then C A B. A name that is
    // not in the list leaves its slot as it is.
    for (int k = 0; k < list->count && static_cast<std::size_t>(k) < names.size(); ++k) {
        const int at = kb_find_compound(list, names[static_cast<std::size_t>(k)].c_str());
        if (at >= 0 && at != k) std::swap(list->compounds[k], list->compounds[at]);
    }
}

}  // namespace

int kb_load_compounds(ShellRecord* viewer, KbCompoundList* list, int select, const std::vector<std::string>* names,
                      const char* title, int need_reference, const char* path, double frequency,
                      double threshold) {
    if (!list) return -1;
    const char* dialog_title = title ? title : "load selected compounds";
    if (list->count > 0) {
        int choice = settings_load_int(kKbAddOrReplaceKey, 0);
        if (!ask_metabolites_add_replace(&choice)) return -1;
        settings_save_int(kKbAddOrReplaceKey, choice);
        // Once the list is emptied here, the tests for count == 0 below treat the load as a first
        // one.
        if (choice == 1 && viewer) mv_clear_compounds(viewer, list);
    }
    KbCompounds read;
    // The file must bring a reference only if the list is empty. A result below 1 covers both a
    // missing reference and a failed read, so read[0] exists from here on.
    if (kb_read_file(path, read, list, need_reference && list->count == 0, frequency, threshold) < 1) return -1;
    const int first = need_reference ? 1 : 0;
    std::vector<int> taken;
    if (filter_compounds(read, first, select, names, dialog_title, &taken) != 0) return -1;
    // Room for what is appended, before anything changes.
    int appended = 0;
    // Compounds whose name is already in the list replace the old one and need no room. Two places
    // below the limit, four taken compounds with one already present need three, and the load is
    // refused.
    for (std::size_t i = static_cast<std::size_t>(first); i < read.size(); ++i)
        if (taken[i] && kb_find_compound(list, read[i]->name) < 0) ++appended;
    if (list->count + appended + (need_reference && list->count == 0 ? 1 : 0) > kKbMaxCompounds) return report_full();
    if (need_reference) {
        if (list->count == 0) {
            read[0]->kind = 0;
            kb_append_compound(list, std::move(read[0]));
        } else if (prompt_yes_no(kReplaceReference)) {
            // Slot 0 is overwritten and the old reference freed. If the user declines, the one
            // from the file is dropped with read.
            read[0]->kind = 0;
            list->compounds[0] = std::move(read[0]);
        }
    }
    for (std::size_t i = static_cast<std::size_t>(first); i < read.size(); ++i) {
        if (!taken[i]) continue;
        // Looked up again for each compound because the list grows in this loop; a name that
        // occurs twice in the file thus ends up once, with the later block.
        const int at = kb_find_compound(list, read[i]->name);
        // The new compound keeps the slot of the old one, which is freed, so pointers to the old
        // one are no longer valid.
        if (at >= 0) list->compounds[at] = std::move(read[i]);
        else kb_append_compound(list, std::move(read[i]));
    }
    if (names) order_by_names(list, *names);
    list->name_width = 0;
    return 0;
}

// --- storage -------------------------------------------------------------------------------

namespace {

// Prediction-file names of the compounds of a file.
std::vector<std::string> prediction_files(const char* path) {
    std::vector<std::string> names;
    KbCompounds read;
    // The result is not checked: if reading stops at a bad block, the names from the blocks before
    // it are still returned.
    kb_read_file(path, read, nullptr, 0, 600.0, 0.0);
    for (const auto& c : read)
        if (c->prediction_file[0]) names.push_back(kb_bare_name(c->prediction_file));
    return names;
}

int show_database_error(const std::string& error) {
    msg_info(error.empty() ? "database not connected" : error.c_str());
    return -1;
}

}  // namespace

// Parses nothing; it only provides the path of a file to read. Kind 0 is a plain file named
// directly, while other kinds are first loaded from the database into folder_name. The path is set
// even when that loading fails, so the result must be checked.
int kb_read(const DataLocation* location, std::string* path) {
    if (!location || !path) return -1;
    if (location->kind == 0) {
        *path = location->file_name;
        return 0;
    }
    *path = std::string(location->folder_name) + "/" + kKbDatabaseFile;
    std::string error;
    if (sql_load_result_object(kKbTable, location->entry_name, location->folder_name, &error) != 0)
        return show_database_error(error);
    return 0;
}

int kb_write(const KbCompoundList* list, const char* path) {
    if (!list) return -1;
    const std::string folder = kb_folder_of(path);
    // Passing the file's own folder as target puts the prediction files next to it, and the file
    // then refers to them by bare name.
    return kb_write_all(*list, path, folder.c_str());
}

// Does nothing and reports success for a plain file. Only the folder part of path is handed on,
// and entry_key changes only when storing worked.
int kb_sql_store(DataLocation* location, const char* path) {
    if (!location || location->kind == 0) return 0;
    std::string error;
    int id = 0;
    const std::string folder = kb_folder_of(path);
    if (sql_store_result_object(kKbTable, location->entry_name, folder.c_str(), &id, &error) != 0)
        return show_database_error(error);
    location->entry_key = id;
    return 0;
}

int kb_copy(const char* new_path, const char* old_path) {
    if (!new_path || !old_path) return -1;
    // The folder is made first, since the copy needs it to exist.
    if (io_make_parent_dir(new_path) != 0 || io_copy_file(old_path, new_path) < 0)
        return file_error("knowledge base could not be copied to", new_path);
    const std::string from = kb_folder_of(old_path), to = kb_folder_of(new_path);
    // Within one folder the prediction files are already in place. Otherwise they follow the file,
    // because it names them without a folder; the result 0 speaks only for the knowledge-base file
    // itself.
    if (from == to) return 0;
    for (const std::string& name : prediction_files(old_path))
        io_copy_file_to_dir(from.c_str(), to.c_str(), name.c_str());
    return 0;
}

// Gives the bare file name for kind 0 and, for kind 1, a text such as "name (version 3)", cut at
// 255 characters. Other kinds and a null location give an empty title.
std::string kb_location_title(const DataLocation* location) {
    if (!location) return "";
    if (location->kind == 0) return kb_bare_name(location->file_name);
    if (location->kind == 1) {
        char text[256];
        std::snprintf(text, sizeof text, "%s (version %d)", location->entry_name, location->second_key);
        return text;
    }
    return "";
}
