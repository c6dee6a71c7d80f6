// Where spectra bases come from, user keys with their remembered values,
// and the database-connection form.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_vexa.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WSelect.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// The position of an entry is the mode number of a key, so order matters: 0 is unused, and
// user_keys_settle reads 1 as "take the list entry" when the key has a list. The closing nullptr
// is what list_length counts up to.
const char* const kKeyNewValueList[] = {"do not use ", "use existing value ", "new value ", nullptr};
const char* const kKeyNewValue[] = {"do not use ", "new value ", nullptr};
const char* const kKeyEditValueList[] = {"do not use ", "use existing value ", "edit value ", nullptr};
const char* const kKeyEditValue[] = {"do not use ", "edit value ", nullptr};
const char* const kKeyRange[] = {"do not use ", "use existing value ", "evaluate range ", nullptr};
const char* const kKeyFilter[] = {"AND", "OR                               ", nullptr};
// select_vuvod_data_source reads the chosen position as 1 for SQL and 2 for disk; position 0
// yields no VUVOD name. The two-entry list below keeps the same numbers by dropping the last
// entry.
const char* const kDataSourceThree[] = {"QaVo Spectra stored in SQL database", "VUVOD stored in SQL database",
                                        "VUVOD stored on disk", nullptr};
const char* const kDataSourceTwo[] = {"QaVo Spectra stored in SQL database", "VUVOD stored in SQL database",
                                      nullptr};
// Here 0 is SQL and 1 is disk. kVuvodLocationEntry has the two the other way round, so the two
// lists cannot be swapped without also changing the enable_only calls of their forms.
const char* const kVuvodLocation[] = {"VUVOD stored in SQL database", "VUVOD stored on disk", nullptr};
const char* const kVuvodLocationEntry[] = {"VUVOD stored on disk", "VUVOD stored in SQL database", nullptr};
// Disk comes first in this list and in kRegistration because location_form enables the folder row
// under choice 0 and the name row under choice 1.
const char* const kStoreLocation[] = {"Store VUVOD on disk", "Store VUVOD in SQL database", nullptr};
const char* const kRegistration[] = {"Register VUVOD stored on disk", "Register VUVOD stored in SQL", nullptr};
const char* const kMolfileSource[] = {"no molfiles", "spectrum location", "individual selection", nullptr};
const char* const kNewKeySource[] = {"MERIDAL Spectra in SQL database", "VUVOD stored in SQL database", nullptr};
const char* const kConflictAction[] = {"cancel    all", "overwrite all (unique index will be created)",
                                       "skip      all", nullptr};

constexpr char kKeyFilePrefix[] = "KEY_SETTINGS_";
// The first line of a key file is read up to this many characters.
constexpr std::size_t kKeyLineChars = 256;
// Up to this many key names are shown as radio buttons: 10 names give a radio group, 11 give a
// list.
constexpr int kKeyNameRadioMax = 10;

int open_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// Tells whether there is a buffer to write to, not whether it holds characters: a 20-byte buffer
// containing an empty string counts as text. Forms use it to decide if an optional field was
// supplied.
bool has_text(std::span<char> text) { return text.data() && !text.empty(); }

// Counts entries before the closing nullptr; a null list counts as 0, which makes any index fall
// outside it in list_entry.
int list_length(const char* const* list) {
    int n = 0;
    while (list && list[n]) ++n;
    return n;
}

// The entry at index of a null-ended list, or "" for an index outside it.
const char* list_entry(const char* const* list, const int* index) {
    if (!list || !index || *index < 0 || *index >= list_length(list)) return "";
    return list[*index];
}

// A null source empties the target, and a target without storage is skipped, so callers can pass
// optional buffers unchecked.
void copy_text(std::span<char> to, const char* from) {
    if (has_text(to)) str_copy_n(to.data(), from ? from : "", to.size());
}

// The key file's session name; empty for a key that cannot have one.
std::string key_file_name(const char* key_name) {
    if (!key_name || !*key_name) return {};
    return std::string(kKeyFilePrefix) + key_name;
}

// --- edit_user_keys --------------------------------------------------------------------

struct UserKeys {
    // Parallel arrays borrowed from the caller, with index i meaning the same key in all of them.
    // lists may be null as a whole, or null for a single key that has no list of values to pick
    // from.
    const char* const* names;
    const char* const* const* lists;
    const std::span<char>* values;
    int* modes;
    int* value_index;
    int count;
};

// The new-value mode wins if both modes are set. With neither set, the range choices are returned
// whether or not the key has a list, so they keep three entries in either case.
const char* const* key_use_choices(bool with_list, int new_value_mode, int edit_value_mode) {
    if (new_value_mode) return with_list ? kKeyNewValueList : kKeyNewValue;
    if (edit_value_mode) return with_list ? kKeyEditValueList : kKeyEditValue;
    return kKeyRange;
}

const char* const* key_list(const UserKeys& keys, int i) { return keys.lists ? keys.lists[i] : nullptr; }

// Each key opens on its remembered mode and value; a key without a
// remembered value opens at "do not use ".
void user_keys_restore(const UserKeys& keys) {
    // As long as the line buffer in user_key_settings_load, so a remembered value fits whole. One
    // buffer serves all keys because loading empties it first.
    std::vector<char> value(kKeyLineChars + 1, '\0');
    for (int i = 0; i < keys.count; ++i) {
        int mode = 0;
        // The return code can be ignored: a failed load leaves mode 0 and an empty value, which
        // the test below treats as a key with nothing remembered.
        user_key_settings_load(keys.names[i], &mode, value);
        keys.value_index[i] = 0;
        // An empty value overrides the remembered mode, so a file line "2 " still opens at mode 0.
        // The caller's text for the key is left as it was.
        if (!value[0]) {
            keys.modes[i] = 0;
            continue;
        }
        keys.modes[i] = mode;
        copy_text(keys.values[i], value.data());
        const char* const* list = key_list(keys, i);
        // Preselects the first list entry equal to the remembered text. With the list "A", "B",
        // "C" and the value "B", the index becomes 1; without a match it stays 0.
        for (int k = 0; list && list[k]; ++k)
            if (std::strcmp(list[k], value.data()) == 0) {
                keys.value_index[i] = k;
                break;
            }
    }
}

// The radio group of key i with its list (under choice 1) and its text
// (under the last choice, and under choice 1 without a list).
void user_key_rows_add(FormTable& t, const UserKeys& keys, int i, int new_value_mode, int edit_value_mode) {
    const char* const* list = key_list(keys, i);
    const char* const* choices = key_use_choices(list != nullptr, new_value_mode, edit_value_mode);
    // The group gets as many states as there are choices, two or three, and bind ties the radio
    // row to it so that the rows below follow the chosen entry.
    const int group = t.add_group(list_length(choices));
    t.bind(t.add({keys.names[i], nullptr, kDialogRadio, 20, &keys.modes[i], choices}), group);
    if (list) {
        // The vector is indexed by choice, with -1 where the row is off: the list can be used
        // under choice 1 alone. The call has to come before the add of the row it governs.
        t.enable(group, std::vector<int>{-1, 1, -1});
        t.add({"", nullptr, kDialogList, 40, &keys.value_index[i], list});
    }
    // With a list, the text is reserved for choice 2, since choice 1 belongs to the list. Without
    // one, choice 1 is the text itself: it is the last choice in the two-entry groups, while a
    // range group enables the text under both 1 and 2.
    t.enable(group, std::vector<int>{-1, list ? -1 : 1, 1});
    t.add({"", nullptr, kDialogString, 40, DialogValue(keys.values[i])});
}

// After the dialog: no value for an unused key, the list entry for one that
// uses an existing value.
void user_keys_settle(const UserKeys& keys) {
    // Mode 2, and mode 1 for a key without a list, keep the typed text. For example, mode 1 with
    // the list "A", "B" and index 1 turns the value into "B", whatever the text field held.
    for (int i = 0; i < keys.count; ++i) {
        const char* const* list = key_list(keys, i);
        if (keys.modes[i] == 0)
            copy_text(keys.values[i], "");
        else if (keys.modes[i] == 1 && list)
            copy_text(keys.values[i], list_entry(list, &keys.value_index[i]));
    }
}

// Builds and runs the dialog on the caller's arrays. It expects user_keys_restore to have set
// modes and indexes beforehand, and leaves it to user_keys_settle to bring the values in line with
// the modes afterwards.
int user_keys_form(const UserKeys& keys, int* define_new_key, std::span<char> new_key_name,
                   std::span<char> new_key_value, int new_value_mode, int edit_value_mode, int* filter,
                   const char* title) {
    FormTable t;
    for (int i = 0; i < keys.count; ++i) {
        // More than four keys are split over two columns, the first taking the extra one: with 5
        // keys the break comes before i = 3, giving 3 and 2; with 6 it also comes at 3, giving 3
        // and 3.
        if (keys.count > 4 && i == (keys.count + 1) / 2) t.add({"", nullptr, kDialogColumn});
        user_key_rows_add(t, keys, i, new_value_mode, edit_value_mode);
    }
    if (define_new_key) {
        t.add({"", nullptr, kDialogSeparator});
        // The check box acts as a group of two states, 0 unticked and 1 ticked. enable_only is
        // repeated before each of the two text rows because it applies to the row added next.
        const int box = t.add_group(2);
        t.bind(t.add({"", "define new key", kDialogCheck, 0, define_new_key}), box);
        t.enable_only(box, 1);
        t.add({"key name  ", nullptr, kDialogString, 20, DialogValue(new_key_name)});
        t.enable_only(box, 1);
        t.add({"key value ", nullptr, kDialogString, 20, DialogValue(new_key_value)});
    }
    if (filter) {
        // Combining with AND or OR needs at least two keys, and a possible new key counts as one
        // even while its box is unticked. With a single key the question is dropped and the filter
        // is set to 1, the position of "OR".
        if (keys.count + (define_new_key ? 1 : 0) > 1)
            t.add({"filter", nullptr, kDialogRadio, 0, filter, kKeyFilter});
        else
            *filter = 1;
    }
    return open_form(title, t);
}

// --- database connections --------------------------------------------------------------

int connection_count(const DatabaseConnection* const* list) {
    // Counting ends at the limit, at a null entry or at an entry with an empty database name, so
    // connections behind such a gap are not offered. The tests must stay in this order: the limit
    // guards the array read, and the null test guards the dereference.
    int n = 0;
    while (list && n < kDbConnectionsMax && list[n] && list[n]->database[0]) ++n;
    return n;
}

// Reads at most size characters, so a fixed-size field that is filled to its last byte without a
// closing zero can still be turned into a string.
std::string bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::string connection_line(const DatabaseConnection& c) {
    const std::string database = bounded(c.database, sizeof c.database);
    const std::string user = bounded(c.user, sizeof c.user);
    const std::string server = bounded(c.server, sizeof c.server);
    // The first call measures and the second writes. The widths pad but do not cut, so the length
    // depends on the data: "db1", "joe" and "srv" give 15 + 2 + 15 + 1 + 3 + 1 = 37 characters,
    // and longer names make the line longer.
    const int n = std::snprintf(nullptr, 0, "%-15s (%-15s %s)", database.c_str(), user.c_str(), server.c_str());
    std::string line(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    // The size is one more than the string's length because snprintf counts the closing zero,
    // which lands on the string's own terminator.
    std::snprintf(line.data(), line.size() + 1, "%-15s (%-15s %s)", database.c_str(), user.c_str(), server.c_str());
    return line;
}

void control_text_set(DialogRecord* dialog, int field, const char* text, std::size_t size) {
    // The test for a negative field comes before the cast, which would otherwise turn -1 into a
    // huge index. A control without a window is skipped in the same way.
    if (!dialog || field < 0 || static_cast<std::size_t>(field) >= dialog->controls.size()) return;
    if (plat::Window w = dialog->controls[static_cast<std::size_t>(field)])
        ButtonTextSet(w, bounded(text, size).c_str());
}

// The location group with the folder (disk, choice 0) and the name
// (database, choice 1) it enables.
int location_form(int* location, const char* const* choices, const char* folder_label, std::span<char> folder,
                  const char* name_label, std::span<char> name, const char* title) {
    // Both buffers are required up front, since the user can switch between the two choices while
    // the dialog is open.
    if (!location || !has_text(name) || !has_text(folder)) return 0;
    FormTable t;
    const int group = t.add_group(2);
    t.bind(t.add({"VUVOD location", nullptr, kDialogRadio, 0, location, choices}), group);
    t.enable_only(group, 0);
    t.add({folder_label, nullptr, kDialogFolder, 20, DialogValue(folder)});
    t.enable_only(group, 1);
    t.add({name_label, nullptr, kDialogString, 20, DialogValue(name)});
    return open_form(title, t);
}

}  // namespace

// Fills list from a lister that writes into temporary storage. The names are copied into
// list.texts, and list.names points at those copies, so the pointers remain usable after the local
// buffer is gone. Without a lister the result is an empty list and 0.
int sbase_names_list(SbaseNameList& list, int (*lister)(char** names, char* buffer)) {
    int n = 0;
    if (lister) {
        char* names[kSbaseListMax + 1] = {};
        std::vector<char> buffer(static_cast<std::size_t>(kSbaseListMax) * kSbaseNameSize, '\0');
        // The lister's count is forced into 0..kSbaseListMax, so a negative error code becomes an
        // empty list and a count that is too large cannot run past the arrays.
        n = std::clamp(lister(names, buffer.data()), 0, kSbaseListMax);
        for (int i = 0; i < n; ++i) {
            // A null name ends the list early: if the lister reports 5 names but the third is
            // null, n becomes 2.
            if (!names[i]) {
                n = i;
                break;
            }
            str_copy_n(list.texts[i], names[i], kSbaseNameSize);
        }
    }
    // Runs one past the maximum on purpose: all slots from n on become null, which ends the list
    // for the dialog even when kSbaseListMax names are present, and clears entries from an earlier
    // fill.
    for (int i = 0; i <= kSbaseListMax; ++i) list.names[i] = i < n ? list.texts[i] : nullptr;
    list.count = n;
    return n;
}

// --- user keys ---------------------------------------------------------------------------

int user_key_settings_load(const char* key_name, int* mode, std::span<char> value) {
    if (mode) *mode = 0;
    copy_text(value, "");
    const std::string name = key_file_name(key_name);
    if (name.empty()) return -1;
    char line[kKeyLineChars + 1] = {};
    const int r = session_file_read_first_line(name.c_str(), line, sizeof line);
    if (r != 0) return r;
    // strcspn gives the full length when there is no line end, so this then just rewrites the
    // closing zero. It must precede the split, or the line end would become part of the value.
    line[std::strcspn(line, "\r\n")] = '\0';
    if (mode) *mode = std::atoi(line);
    // Splits at the first blank only, so values may contain blanks: "1 acetic acid" gives mode 1
    // and "acetic acid". A line without a blank leaves the value empty.
    if (const char* blank = std::strchr(line, ' ')) copy_text(value, blank + 1);
    return 0;
}

// Writes the mode, one blank and the value, the form user_key_settings_load splits again. The
// blank is written for an empty value too, so mode 0 without a value becomes "0 ".
int user_key_settings_save(const char* key_name, int mode, const char* value) {
    const std::string name = key_file_name(key_name);
    if (name.empty()) return -1;
    const std::string text = std::to_string(mode) + " " + (value ? value : "");
    return session_file_write_text(name.c_str(), text.c_str());
}

// Runs the whole cycle for the user keys: restore the remembered settings, show the form, settle
// the values, then save if confirmed. Returns 1 when confirmed or when there is nothing to ask,
// and 0 when cancelled, when an array is missing or when memory runs out.
int edit_user_keys(const char* const* key_names, const char* const* const* value_lists,
                   const std::span<char>* values, int* modes, int* value_index, int count, int* define_new_key,
                   std::span<char> new_key_name, std::span<char> new_key_value, int new_value_mode,
                   int edit_value_mode, int* filter, const char* title) {
    if (count <= 0 && !define_new_key) return 1;
    if (count > 0 && (!key_names || !values || !modes || !value_index)) return 0;
    // A negative count can get this far if a new key may be defined; it is taken as 0, so that the
    // form shows just the new-key part.
    const UserKeys keys{key_names, value_lists, values, modes, value_index, count < 0 ? 0 : count};
    int result = 0;
    try {
        user_keys_restore(keys);
        result = user_keys_form(keys, define_new_key, new_key_name, new_key_value, new_value_mode, edit_value_mode,
                                filter, title);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Settling comes before the test of the result, so the caller's values match the modes after a
    // cancelled dialog as well. Only the saving below depends on confirmation.
    user_keys_settle(keys);
    if (!result) return 0;
    // Saves the settled values: for a key that uses an existing value, the list entry is
    // remembered and can be found again by its text even if its position has changed. An unused
    // key is stored with mode 0 and no value.
    for (int i = 0; i < keys.count; ++i) {
        const std::span<char> v = values[i];
        const std::string text = has_text(v) ? bounded(v.data(), v.size()) : std::string();
        user_key_settings_save(key_names[i], modes[i], text.c_str());
    }
    return 1;
}

int ask_key_name(const char* const* key_names, int count, int* choice, const char* title) {
    if (!key_names || !choice || count <= 0) return 0;
    try {
        // The caller's array comes with a count instead of a closing nullptr, so the pointers are
        // copied to add one. The vector must live until the dialog has closed, because the form
        // row holds its data pointer.
        std::vector<const char*> choices(key_names, key_names + count);
        choices.push_back(nullptr);
        FormTable t;
        t.add({"key name ", nullptr, count <= kKeyNameRadioMax ? kDialogRadio : kDialogList, 20, choice,
               choices.data()});
        return open_form(title, t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int edit_key_rename(const char* old_name, std::span<char> new_name) {
    if (!has_text(new_name)) return 0;
    FormTable t;
    // This label is put together at run time. The pointer of a plain temporary string would dangle
    // before open_form runs, so the text is handed to the table through own_label.
    t.add({t.own_label(std::string("old key name: ") + (old_name ? old_name : "")), nullptr, kDialogText});
    t.add({"new key name ", nullptr, kDialogString, 20, DialogValue(new_name)});
    return open_form("Select data source", t);
}

// --- spectra-base source -------------------------------------------------------------------

int select_vuvod_data_source(int* source, int* sql_index, const char* const* sql_names, int* disk_index,
                             const char* const* disk_names, int with_sql_spectra, int no_disk,
                             std::span<char> chosen_name, const char* title, int connected) {
    FormTable t;
    // The choice the SQL list and the disk list are enabled under (-1: no group).
    int group = -1;
    int sql_choice = -1;
    int disk_choice = -1;
    if (with_sql_spectra && source) {
        // The two-entry list has no position 2, so a disk choice passed in moves to SQL.
        if (no_disk && *source > 1) *source = 1;
        const char* const* choices = no_disk ? kDataSourceTwo : kDataSourceThree;
        group = t.add_group(list_length(choices));
        t.bind(t.add({"Data source", nullptr, kDialogRadio, 0, source, choices}), group);
        sql_choice = 1;
        disk_choice = 2;
    } else if (!with_sql_spectra && source && sql_names) {
        // A 2 left over from the three-way numbering has no place in this two-way group and falls
        // back to 0.
        if (*source > 1) *source = 0;
        // Without a connection there is nothing to choose between: no radio group is shown, and
        // the source is set to disk so that the name lookup at the end uses the disk list.
        if (connected) {
            group = t.add_group(2);
            t.bind(t.add({"VUVOD location", nullptr, kDialogRadio, 0, source, kVuvodLocation}), group);
            sql_choice = 0;
            disk_choice = 1;
        } else {
            *source = 1;
        }
    }
    if (sql_names && connected && sql_index) {
        // With no group the list is added without a condition and can be used at once. The same
        // holds for the disk list below.
        if (group >= 0) t.enable_only(group, sql_choice);
        t.add({"registered SBASEs (SQL)   ", nullptr, kDialogList, 32, sql_index, sql_names});
    }
    if (source && !no_disk && disk_names && disk_index) {
        if (group >= 0) t.enable_only(group, disk_choice);
        t.add({"registered SBASEs         ", nullptr, kDialogList, 32, disk_index, disk_names});
    }
    // No row was added, so no dialog is opened; chosen_name is left untouched on this path.
    if (t.count() == 0) return 0;
    const int result = open_form(title ? title : "select VUVOD", t);
    // The chosen name, whether confirmed or not.
    const char* chosen = "";
    // Without a source the name can come only from the SQL list. With SQL spectra offered, *source
    // 0 gives an empty name, while 2 with a disk index of 0 gives disk_names[0]. list_entry turns
    // a missing list or an index out of range into "".
    if (!source)
        chosen = list_entry(sql_names, sql_index);
    else if (with_sql_spectra)
        chosen = *source == 1 ? list_entry(sql_names, sql_index) : *source == 2 ? list_entry(disk_names, disk_index) : "";
    else
        chosen = *source == 0 ? list_entry(sql_names, sql_index) : list_entry(disk_names, disk_index);
    copy_text(chosen_name, chosen);
    return result;
}

// --- database connection ---------------------------------------------------------------------

int edit_database_connection(DatabaseConnection* connection, const DatabaseConnection* const* connections,
                             const char* title) {
    if (!connection) return 0;
    // Shared with database_connection_pick through the button's data pointer. It lives in this
    // function's frame, so it is there while open_form runs and can be read afterwards. It starts
    // out with the connection's own number and database name.
    DatabasePickContext context;
    context.connections = connections;
    context.number = connection->number;
    str_copy_n(context.database, bounded(connection->database, kDbNameSize), kDbNameSize);
    FormTable t;
    // The row numbers returned by add are kept because the button's callback uses them as control
    // indexes when it fills in the fields.
    context.user_field = t.add({"user     ", nullptr, kDialogString, 30, DialogValue(connection->user)});
    context.password_field =
        t.add({"password ", nullptr, kDialogPassword, 30, DialogValue(connection->password)});
    context.database_field = t.add({"database ", nullptr, kDialogString, 30, DialogValue(connection->database)});
    context.server_field = t.add({"server   ", nullptr, kDialogString, 30, DialogValue(connection->server)});
    context.port_field = t.add({"port     ", nullptr, kDialogString, 30, DialogValue(connection->port)});
    t.add({nullptr, nullptr, kDialogButton, 20, DialogValue::shown("select from list"),
           DialogArg(&database_connection_pick), DialogArg(static_cast<const void*>(&context))});
    const int result = open_form(title, t);
    // The number belongs to the database name it was picked with. If the connection was 3 "A" and
    // the user picks 5 "B", closing with "B" stores 5; if the name is then typed over with "C",
    // the names differ and the number stays 3.
    if (strncmp(connection->database, context.database, kDbNameSize) == 0) connection->number = context.number;
    return result;
}

// Callback of the "select from list" button: lets the user pick a known connection, notes its
// number and name in the context, and shows its data in the open form. It does not write to the
// connection being edited itself.
void database_connection_pick(plat::Window button, DialogRecord* dialog, void* data) {
    (void)button;
    auto* context = static_cast<DatabasePickContext*>(data);
    if (!context || !dialog) return;
    const int n = connection_count(context->connections);
    if (n == 0) return;
    std::vector<std::string> lines;
    std::vector<const char*> items;
    // All lines are built before any c_str is taken. Adding to lines can move the strings and
    // would invalidate pointers already stored in items.
    for (int i = 0; i < n; ++i) lines.push_back(connection_line(*context->connections[i]));
    for (const std::string& line : lines) items.push_back(line.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(items.size(), 0);
    int chosen_count = 1;
    // Cancelling or choosing nothing leaves both the context and the form as they were.
    if (SelectList(dialog->shell, "select a data base connection", "data base name  user", items, flags,
                   &chosen_count, {}) != 0 ||
        chosen_count < 1)
        return;
    int chosen = -1;
    // The first marked line is taken. Lines were added in the order of the connections, so its
    // index also selects the connection.
    for (int i = 0; i < n && chosen < 0; ++i)
        if (flags[static_cast<std::size_t>(i)] > 0) chosen = i;
    if (chosen < 0) return;
    const DatabaseConnection& c = *context->connections[chosen];
    // Number and name must change together, since edit_database_connection compares the name to
    // decide whether the number applies.
    context->number = c.number;
    str_copy_n(context->database, bounded(c.database, kDbNameSize), kDbNameSize);
    control_text_set(dialog, context->database_field, c.database, sizeof c.database);
    control_text_set(dialog, context->user_field, c.user, sizeof c.user);
    control_text_set(dialog, context->password_field, c.password, sizeof c.password);
    control_text_set(dialog, context->server_field, c.server, sizeof c.server);
    control_text_set(dialog, context->port_field, c.port, sizeof c.port);
}

// --- forms no command opens -----------------------------------------------------------------

int ask_vuvod_store_location(int* location, std::span<char> sql_name, std::span<char> directory) {
    return location_form(location, kStoreLocation, "Spectra base directory    ", directory,
                         "VUVOD name (SQL database) ", sql_name, "Select VUVOD name");
}

// Needs both the folder and the name, as an import has a source and a target; there is no location
// choice to enable one or the other.
int ask_vuvod_sql_import(std::span<char> sql_name, std::span<char> directory) {
    if (!has_text(sql_name) || !has_text(directory)) return 0;
    FormTable t;
    t.add({"VUVOD directory on disk    ", nullptr, kDialogFolder, 20, DialogValue(directory)});
    t.add({"VUVOD name in SQL database ", nullptr, kDialogString, 20, DialogValue(sql_name)});
    return open_form("Import VUVOD into SQL database", t);
}

int ask_vuvod_registration(int* location, int unused, std::span<char> sql_name, std::span<char> directory) {
    (void)unused;
    return location_form(location, kRegistration, "VUVOD directory on disk ", directory, "VUVOD name in SQL       ",
                         sql_name, "Register VEXA VUVOD");
}

int edit_vuvod_entry_options(int* location, int* second_index, const char* const* second_names, int* first_index,
                             const char* const* first_names, std::span<char> compound_name,
                             std::span<char> experiment_type, int* attach_keys, int* edit_info_file,
                             int* add_molfile, const char* title) {
    // The second list is required in any case. The first is needed only when a location is asked
    // for, because it is shown only then.
    if (!second_index || !second_names || (location && (!first_index || !first_names))) return 0;
    FormTable t;
    int group = -1;
    if (location) {
        group = t.add_group(2);
        t.bind(t.add({"VUVOD location", nullptr, kDialogRadio, 0, location, kVuvodLocationEntry}), group);
        // The first list goes with choice 0, disk, and the second with choice 1, SQL, following
        // kVuvodLocationEntry. Without a location no group exists and the second list stands
        // alone, usable at once.
        t.enable_only(group, 0);
        t.add({"registered SBASEs         ", nullptr, kDialogList, 32, first_index, first_names});
        t.enable_only(group, 1);
    }
    t.add({"registered SBASEs         ", nullptr, kDialogList, 32, second_index, second_names});
    // The two text fields appear as a pair or not at all; a single missing buffer drops both.
    if (has_text(compound_name) && has_text(experiment_type)) {
        t.add({"", nullptr, kDialogSeparator});
        t.add({"compound name             ", nullptr, kDialogString, 30, DialogValue(compound_name)});
        t.add({"experiment type           ", nullptr, kDialogString, 30, DialogValue(experiment_type)});
    }
    // The separator is added only if at least one check box follows. A null pointer leaves out its
    // box.
    if (edit_info_file || attach_keys || add_molfile) {
        t.add({"", nullptr, kDialogSeparator});
        if (edit_info_file) t.add({"edit compound info file   ", nullptr, kDialogCheck, 0, edit_info_file});
        if (attach_keys) t.add({"attach keys               ", nullptr, kDialogCheck, 0, attach_keys});
        if (add_molfile) t.add({"add molfile (spectrum dir)", nullptr, kDialogCheck, 0, add_molfile});
    }
    return open_form(title, t);
}

// Shows names on the left and file fields on the right. Both columns start with a heading and run
// over the same indexes, so that row i of one belongs to row i of the other. No spectra means
// nothing to ask and counts as success.
int select_individual_molfiles(const char* const* spectrum_names, const std::span<char>* molfiles, int count) {
    if (count <= 0) return 1;
    if (!spectrum_names || !molfiles) return 0;
    try {
        FormTable t;
        t.add({"spectra", nullptr, kDialogText});
        for (int i = 0; i < count; ++i) t.add({spectrum_names[i] ? spectrum_names[i] : "", nullptr, kDialogText});
        t.add({"", nullptr, kDialogColumn});
        t.add({"molfiles", nullptr, kDialogText});
        for (int i = 0; i < count; ++i) t.add({"", nullptr, kDialogFileOpen, 20, DialogValue(molfiles[i])});
        return open_form("Select individual mol files", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ask_spectrum_properties(int* molfile_source, int* attach_keys) {
    if (!molfile_source || !attach_keys) return 0;
    FormTable t;
    t.add({"attach molfiles from", nullptr, kDialogRadio, 0, molfile_source, kMolfileSource});
    t.add({"attach keys", nullptr, kDialogCheck, 0, attach_keys});
    return open_form("Select spectrum properties", t);
}

int ask_new_key_source(int* source, const char* const* names, int* index, std::span<char> key_name,
                       const char* title) {
    // source and index matter only when names are offered; without names the form asks just for a
    // key name.
    if (names && (!source || !index)) return 0;
    FormTable t;
    if (names) {
        const int group = t.add_group(2);
        t.bind(t.add({"Source", nullptr, kDialogRadio, 20, source, kNewKeySource}), group);
        // The list belongs to choice 1, the VUVOD entry of kNewKeySource; choice 0 needs no
        // further input here.
        t.enable_only(group, 1);
        t.add({"VUVOD    ", nullptr, kDialogList, 20, index, names});
    }
    if (has_text(key_name)) {
        if (names) t.add({"Enter new key (e.g. KEY_TRIVIAL_NAME)", nullptr, kDialogText});
        t.add({"key name ", nullptr, kDialogString, 20, DialogValue(key_name)});
    }
    return open_form(title, t);
}

int ask_check_list(const char* const* texts, int* flags, int count, const char* title) {
    if (!texts || !flags || count < 0) return 0;
    try {
        FormTable t;
        // Each box is tied directly to its own element, so flags must hold count entries; their
        // incoming values are the boxes' starting state.
        for (int i = 0; i < count; ++i) t.add({"", texts[i], kDialogCheck, 0, &flags[i]});
        return open_form(title, t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ask_export_partition(std::span<char> partition) {
    if (!has_text(partition)) return 0;
    FormTable t;
    t.add({"partition   : ", nullptr, kDialogFolder, 20, DialogValue(partition)});
    return open_form("Select destination for export", t);
}

// The result in *action is the position in kConflictAction: 0 cancels, 1 overwrites, 2 skips. The
// return value tells separately how the dialog ended, so callers need to look at both.
int ask_conflict_action(int* action, const char* title, const char* first_line, const char* second_line) {
    if (!action) return 0;
    FormTable t;
    if (first_line) t.add({first_line, nullptr, kDialogText});
    if (second_line) t.add({second_line, nullptr, kDialogText});
    t.add({"", nullptr, kDialogRadio, 0, action, kConflictAction});
    return open_form(title, t);
}
