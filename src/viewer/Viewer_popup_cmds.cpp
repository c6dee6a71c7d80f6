/*
 * Carries out the commands chosen from an object's or overlay's popup menu: colouring data sets by
 * group or attribute table, scaling and shifting overlays, showing or hiding data sets and their
 * peaks, and resetting or recalculating 3D views. Each handler starts with popup_target, which
 * reads the object, index and data set recorded in the window's viewer state, and most end by
 * redrawing that one object. Both colouring commands write colour groups into the data sets first,
 * then turn the groups into colours in one shared step. The attribute choice is filled by two
 * forms in turn, and its table must be freed after use.
 */
#include "viewer/Viewer_popup_cmds.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "data/io_title.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_vexa.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_config.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_ref_scale.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/Viewer_window.h"

namespace {

// Settings key under which the file name, both format numbers and the view switch are stored
// together; loading and saving must keep the same field order.
constexpr const char kAttributeKey[] = "attribute_table_fname";
constexpr const char kAttributeDefault[] = "attribute_table.txt";
constexpr const char kNoAttributeMatch[] =
    "Requested combination of keys and values not available\nor none of the spectra names in table found on display";

// The popup context of the window after the popup-active flag is cleared.
struct PopupTarget {
    // Stays usable for redrawing even when no object was found.
    ShellRecord* window = nullptr;
    ViewerState* state = nullptr;
    ViewerObject* object = nullptr;
    int index = -1;      // the object's index in the list
    int data_set = -1;   // the popup data set, -1 none
};

// Turns the client data of a menu handler into the popup's target. Without a viewer state
// everything but the window keeps its default, so a handler that tests the object for null is also
// covered for a null state.
PopupTarget popup_target(void* window) {
    PopupTarget t;
    t.window = static_cast<ShellRecord*>(window);
    t.state = shell_viewer_state(t.window);
    if (t.state == nullptr) return t;
    // Cleared before any other work, so the popup no longer counts as active even if the handler
    // returns early.
    t.state->popup.active = 0;
    // The recorded pointer wins; the recorded index is used for a look-up only when there is no
    // pointer.
    t.object = t.state->popup.object ? t.state->popup.object : object_at_index(t.state, t.state->popup.object_index, 1);
    t.index = t.state->popup.object_index;
    // A popup recorded with a pointer but a negative index gets its index from the object list,
    // because redrawing goes by index.
    if (t.object != nullptr && t.index < 0) t.index = object_index(t.state, t.object);
    // A recorded data set outside the object's present count is dropped, leaving -1, so handlers
    // can index data_sets with any value that is not negative.
    if (t.object != nullptr && t.state->popup.data_set >= 0 && t.state->popup.data_set < t.object->data_set_count)
        t.data_set = t.state->popup.data_set;
    return t;
}

// The popup data set, or the object's first current data set.
int popup_data_set(const PopupTarget& t) {
    // Reads the object when no popup data set is set, so callers check it for null first. With no
    // current data set the result is 0, not a negative index.
    return t.data_set >= 0 ? t.data_set : std::max(first_current_data_set(t.object), 0);
}

// Draws nothing when the object has no index in the list.
void redraw_target(const PopupTarget& t) {
    if (t.index >= 0) draw_object(t.window, t.index);
}

// Runs an interactive view command on the popup object, made current first.
template <class F>
void interactive_on_popup(void* window, F&& command) {
    // The view commands receive only the window and a data set number, not the object, which is
    // why the popup object is made current before the call.
    PopupTarget t = popup_target(window);
    if (t.object == nullptr) return;
    if (t.state->current != t.object) select_object_ptr(t.state, t.object);
    command(t.window, popup_data_set(t));
}

// Needs a data set recorded by the popup itself; unlike the interactive commands it does not fall
// back to the current one, so a popup without a data set changes nothing.
void set_visible(void* window, int visible) {
    PopupTarget t = popup_target(window);
    if (t.object == nullptr || t.data_set < 0) return;
    t.object->data_sets[t.data_set].visible = visible;
    redraw_target(t);
}

void set_peaks_visible(void* window, int visible) {
    PopupTarget t = popup_target(window);
    if (t.object == nullptr || t.data_set < 0) return;
    DataSetSlot& slot = t.object->data_sets[t.data_set];
    // Both peak flags are set together, so showing and hiding leave them equal.
    slot.peak_flags[0] = visible;
    slot.peak_flags[1] = visible;
    redraw_target(t);
}

// Setting "attribute_table_fname": file, two format numbers, view switch.
struct AttributeSetting {
    char file[kSettingsTextSize] = {};
    int entry_format = 0;
    int title_format = 0;
    int view = 0;
};

// Gives the stored setting, or the default file with zero formats and no view when loading fails
// or the stored name is empty.
AttributeSetting load_attribute_setting() {
    AttributeSetting a;
    if (settings_load(kAttributeKey, "%s %d %d %d", a.file, &a.entry_format, &a.title_format, &a.view) != 0 ||
        a.file[0] == '\0') {
        // Resets the numbers too, so values from a partly read setting are not combined with the
        // default file name.
        a = AttributeSetting{};
        str_copy_n(a.file, kAttributeDefault, sizeof a.file - 1);
    }
    return a;
}

}  // namespace

// --- colours -----------------------------------------------------------------------------

int colour_group_entry(int group) {
    // C++ keeps the sign of the dividend, so -300 % 256 is -44 and needs 256 added, giving 212;
    // 300 gives 44 directly. The result always lies in 0 to 255.
    const int r = group % 256;
    return r < 0 ? r + 256 : r;
}

void colour_data_sets_by_group(ViewerState* state, ViewerObject* object) {
    if (state == nullptr || object == nullptr) return;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        const int colour = state->colour_table[colour_group_entry(object->data_sets[i].colour_group)];
        object->data_sets[i].colour = colour;
        // The trace holds its own copy of the colour, so it is updated with the data set; data
        // sets without a 1D trace are skipped.
        if (TraceView* trace = object_1d_data(object, i)) trace->colour = colour;
    }
}

void color_by_group_cmd(plat::Window, void* window, void*) {
    PopupTarget t = popup_target(window);
    ViewerObject* o = t.object;
    if (o == nullptr || o->data_set_count <= 0) return;
    const int n = std::min(o->data_set_count, kMaxDataSets);
    // One element more than there are names, so the list ends with a null pointer.
    std::vector<const char*> names(static_cast<std::size_t>(n) + 1, nullptr);
    std::vector<std::int32_t> groups(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const char* name = data_set_name(o, i);
        names[static_cast<std::size_t>(i)] = name ? name : "";
        // The form edits this copy; cancelling it leaves the object's groups as they were.
        groups[static_cast<std::size_t>(i)] = o->data_sets[i].colour_group;
    }
    if (!edit_color_groups(names.data(), groups.data(), n)) return;
    for (int i = 0; i < n; ++i) o->data_sets[i].colour_group = groups[static_cast<std::size_t>(i)];
    colour_data_sets_by_group(t.state, o);
    redraw_target(t);
}

int load_attribute_table(const char* file, int title_format, AttributeTable* table) {
    if (file == nullptr || table == nullptr) return -1;
    *table = AttributeTable{};
    str_copy_n(table->file_name, file, sizeof table->file_name - 1);
    // Limits the number of header lines to 0 to 2, so a title format of 5 is read as 2.
    table->header_lines = std::clamp(title_format, 0, 2);
    if (attr_table_from_xls(table) == 0) return 0;
    msg_info((std::string("Requested table could not be loaded\n") + file).c_str());
    attr_table_free(table);
    return -1;
}

// Runs the file form, loads the table, then runs the key and value form. The filled choice holds
// pointers into its own table, lists and buffers, so those must not be resized or freed while the
// pointers are in use, and a copy would still point into the source.
int color_by_attribute_table(AttributeChoice* choice) {
    if (choice == nullptr) return -1;
    AttributeSetting a = load_attribute_setting();
    int reset_colours = 0;
    if (!select_attribute_table(std::span<char>(a.file), &a.entry_format, &a.title_format, &reset_colours, &a.view, 0))
        return -1;
    a.file[sizeof a.file - 1] = '\0';
    // Saved before the table is loaded, so the form offers the same file and formats next time
    // even if loading fails.
    settings_save(kAttributeKey, "%s %d %d %d", std::string(a.file), a.entry_format, a.title_format, a.view);
    if (load_attribute_table(a.file, a.title_format, &choice->table) != 0) return -1;
    if (a.view) attr_table_show(&choice->table);
    const int n = std::max(choice->table.attribute_count, 0);
    const auto count = static_cast<std::size_t>(n);
    // All vectors get their final size before any address is taken, since growing them later would
    // invalidate the stored pointers.
    choice->keys.assign(count, nullptr);
    choice->value_lists.assign(count, {});
    choice->value_pointers.assign(count, nullptr);
    choice->value_buffers.assign(count, std::array<char, kAttrTextSize>{});
    choice->values.assign(count, nullptr);
    choice->modes.assign(count, 0);
    std::vector<int> value_index(count, 0);
    for (std::size_t k = 0; k < count && k < choice->table.names.size(); ++k) {
        choice->keys[k] = choice->table.names[k].c_str();
        attr_table_values(&choice->table, choice->keys[k], &choice->value_lists[k]);
        // Ends the list with null unless it already is. This must come before data() is taken
        // below, because push_back may move the elements.
        if (choice->value_lists[k].empty() || choice->value_lists[k].back() != nullptr)
            choice->value_lists[k].push_back(nullptr);
        choice->value_pointers[k] = choice->value_lists[k].data();
        choice->values[k] = choice->value_buffers[k].data();
    }
    int define_new = 0;
    char new_name[kAttrTextSize] = {};
    char new_value[kAttrTextSize] = {};
    std::vector<std::span<char>> value_fields;
    // The form writes the chosen values through these spans into the same buffers that the values
    // pointers refer to.
    for (auto& buffer : choice->value_buffers) value_fields.emplace_back(buffer.data(), buffer.size());
    if (!edit_user_keys(choice->keys.data(), choice->value_pointers.data(), value_fields.data(), choice->modes.data(),
                        value_index.data(), n, &define_new, std::span<char>(new_name), std::span<char>(new_value), 0,
                        0, &choice->use_or, "Select keys and values"))
        return -1;
    return 0;
}

int attribute_table_matches(const char* const* names, int n, int* matched) {
    if (names == nullptr || matched == nullptr) return -1;
    AttributeChoice choice;
    if (color_by_attribute_table(&choice) != 0) return -1;
    std::vector<const char*> values(choice.values.begin(), choice.values.end());
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // Only a result of exactly 1 counts as a match; a null name gives 0.
        matched[i] = names[i] != nullptr && attr_table_filter_match(&choice.table, names[i], choice.keys.data(),
                                                                    values.data(), choice.modes.data(),
                                                                    choice.use_or) == 1;
        count += matched[i];
    }
    attr_table_free(&choice.table);
    return count;
}

int colour_by_attribute_matches(ViewerState* state, ViewerObject* object, const AttributeChoice& choice) {
    if (state == nullptr || object == nullptr) return 0;
    std::vector<const char*> values(choice.values.begin(), choice.values.end());
    // Collected apart from the object so that a search without any match leaves the existing
    // groups and colours untouched.
    std::vector<int> groups(static_cast<std::size_t>(std::max(object->data_set_count, 0)), 0);
    int matched = 0;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        const char* name = data_set_name(object, i);
        const int hit = name != nullptr && attr_table_filter_match(&choice.table, name, choice.keys.data(),
                                                                   values.data(), choice.modes.data(),
                                                                   choice.use_or) == 1;
        groups[static_cast<std::size_t>(i)] = hit ? 1 : 0;
        matched += hit ? 1 : 0;
    }
    if (matched == 0) {
        msg_info(kNoAttributeMatch);
        return 0;
    }
    // Sets unmatched data sets to group 0 as well, replacing any group they had before.
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i)
        object->data_sets[i].colour_group = groups[static_cast<std::size_t>(i)];
    colour_data_sets_by_group(state, object);
    return matched;
}

void color_by_attribute_cmd(plat::Window, void* window, void*) {
    PopupTarget t = popup_target(window);
    if (t.object == nullptr) return;
    AttributeChoice choice;
    if (color_by_attribute_table(&choice) != 0) return;
    // The flag bit is masked off so that flagged 1D objects are recognised too; objects of other
    // kinds are not recoloured.
    const int kind = t.object->kind & ~kKindFlag;
    if (kind == kKind1D || kind == kKindUv1D) colour_by_attribute_matches(t.state, t.object, choice);
    attr_table_free(&choice.table);
    redraw_target(t);
}

// --- overlays ---------------------------------------------------------------------------

void overlay_scale_vertically_cmd(plat::Window, void* window, void*) {
    interactive_on_popup(window, [](ShellRecord* w, int i) { interactive_vertical_scale(w, i); });
}

void overlay_shift_horizontally_cmd(plat::Window, void* window, void*) {
    interactive_on_popup(window, [](ShellRecord* w, int i) { interactive_axis_shift(w, i); });
}

void overlay_shift_vertically_cmd(plat::Window, void* window, void*) {
    interactive_on_popup(window, [](ShellRecord* w, int i) { interactive_vertical_shift(w, i, 0, 1); });
}

void data_set_visible_cmd(plat::Window, void* window, void*) { set_visible(window, 1); }
void data_set_invisible_cmd(plat::Window, void* window, void*) { set_visible(window, 0); }
void data_set_peaks_visible_cmd(plat::Window, void* window, void*) { set_peaks_visible(window, 1); }
void data_set_peaks_invisible_cmd(plat::Window, void* window, void*) { set_peaks_visible(window, 0); }

void overlay_scale_by_region_cmd(plat::Window, void* window, void*) {
    PopupTarget t = popup_target(window);
    if (t.object == nullptr) return;
    // Falls back to the first current data set when the popup recorded none, and the form and the
    // scaling then use the same one.
    const int i = popup_data_set(t);
    if (!edit_object_scaling(t.state, t.object, i)) return;
    scale_any_objects(t.window, t.object, i, kAllObjects, 1);
}

// --- object display -------------------------------------------------------------------------

void toggle_object_display(ViewerState* state) {
    // Toggling twice returns to the starting mode: 2 becomes 1 with 2 saved, then 1 goes back to
    // 2. Modes other than 0, 1 and 2 are left alone.
    if (state == nullptr) return;
    switch (state->object_display_mode) {
        case 0:
            state->saved_display_mode = 0;
            state->object_display_mode = 1;
            break;
        case 1:
            state->object_display_mode = state->saved_display_mode;
            break;
        case 2:
            state->saved_display_mode = 2;
            state->object_display_mode = 1;
            break;
        default:
            break;
    }
}

void toggle_object_cmd(plat::Window, void* window, void*) {
    PopupTarget t = popup_target(window);
    // Tests the state rather than the object, because the display mode belongs to the window and
    // can be toggled without a popup object.
    if (t.state == nullptr) return;
    toggle_object_display(t.state);
    if (t.object != nullptr) select_object_ptr(t.state, t.object);
    // The mode change affects the whole window, so the layout is marked stale before everything is
    // redrawn, not just one object.
    invalidate_layout(t.state);
    redraw_viewer(nullptr, t.window, nullptr);
}

void reset_3d_display_cmd(plat::Window, void* window, void*) {
    PopupTarget t = popup_target(window);
    if (t.object == nullptr) return;
    // Handles all data sets of the object, not only the popup's, and redraws once at the end.
    for (int i = 0; i < t.object->data_set_count; ++i) reset_3d_view(t.object, i);
    redraw_target(t);
}

void recalculate_3d_object_cmd(plat::Window, void* window, void*) {
    PopupTarget t = popup_target(window);
    if (t.object == nullptr) return;
    for (int i = 0; i < t.object->data_set_count; ++i) recalc_3d_view(t.object, i);
    redraw_target(t);
}

