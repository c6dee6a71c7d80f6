/*
 * Lets the user choose values for the keys declared in a set of bases, and applies such a choice
 * as a filter to contents lines. edit_spectrum_user_keys merges the declarations, runs the form
 * and returns the choice as two parallel vectors. project_key_editor moves these into static
 * storage and points the selection's arrays at the texts, which project_user_keys_match later
 * reads. Those pointers hold until the next confirmed project_key_editor call, whichever selection
 * it is for.
 */
#include "vuvod/vuvod_key_editor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

#include "data/vuvod_records.h"
#include "forms/edit_vexa.h"
#include "toolkit/err_lib.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_select_filters.h"

namespace {

// A key name typed by the user: 0 when usable (missing "KEY_" put in front),
// else the message is shown and -1 returned.
int new_key_name_accept(std::string* name) {
    if (name->empty()) {
        msg_info("A key name must contain at least one character!");
        return -1;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters. The test refuses a space as well.
    for (const char ch : *name)
        if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f) {
            msg_info("A key name must not contain non-printable character");
            return -1;
        }
    // "COLOR" becomes "KEY_COLOR". The prefix test is case-sensitive, so "key_a" becomes
    // "KEY_key_a". The name can grow by four characters here, which the caller has to allow for.
    if (name->rfind("KEY_", 0) != 0) name->insert(0, "KEY_");
    // '=', ';' and path characters would break the user_keys and contents lines.
    if (vuvod_key_name_check(name->c_str()) != 0) {
        msg_info("A key name must not contain '=', ';', '/', '\\' or ':'");
        return -1;
    }
    return 0;
}

// The project key texts handed out through ProjectSelection.
std::vector<std::string>& project_key_names() {
    // Static, because a ProjectSelection holds bare pointers into these strings after the editor
    // has returned.
    static std::vector<std::string> names;
    return names;
}
std::vector<std::string>& project_key_values() {
    static std::vector<std::string> values;
    return values;
}

std::atomic<UserKeyEditRun> g_edit_spectrum_user_keys_run{nullptr};

}  // namespace

// Returns the previous hook so that the caller can put it back; null restores the built-in form.
UserKeyEditRun edit_spectrum_user_keys_set_run(UserKeyEditRun run) {
    return g_edit_spectrum_user_keys_run.exchange(run);
}

int edit_spectrum_user_keys(const char* const* bases, std::vector<std::string>* names,
                            std::vector<std::string>* values, int* any_match, int allow_new,
                            const char* default_value, int list_kind) {
    // The hook is loaded once into a local, so an exchange from another thread cannot turn it null
    // between test and call. It replaces the whole function, including the clearing of the
    // outputs.
    if (const UserKeyEditRun hook = g_edit_spectrum_user_keys_run.load())
        return hook(bases, names, values, any_match, allow_new, default_value, list_kind);
    // Cleared before anything can fail, so a cancelled form or a refused key name leaves both
    // vectors empty.
    if (names) names->clear();
    if (values) values->clear();
    if (!names || !values) return 0;
    // The key declarations of every base, one record per name.
    std::string title = "edit user keys (";
    std::vector<UserKeyValues> keys;
    for (int b = 0; bases && bases[b]; ++b) {
        if (b > 0) title += ", ";
        title += bases[b];
        std::vector<UserKeyValues> found;
        read_key_values(bases[b], &found, list_kind);
        for (const UserKeyValues& record : found) {
            if (record.values.empty()) {
                // A declaration without values still counts once.
                const bool known = std::any_of(keys.begin(), keys.end(),
                                               [&](const UserKeyValues& k) { return k.name == record.name; });
                if (!known && static_cast<int>(keys.size()) < kUserKeyMaxKeys) keys.push_back({record.name, {}});
            }
            for (const std::string& value : record.values) user_key_values_add(&keys, record.name, value);
        }
    }
    title += ")";
    // With nothing to choose from and no new key allowed, the form is skipped and the empty choice
    // counts as confirmed.
    if (!allow_new && keys.empty()) return 1;
    const bool room_for_new = allow_new && static_cast<int>(keys.size()) < kUserKeyMaxKeys;
    // Offers the default value, such as the "*" from project_key_editor, under each key that lacks
    // it and still has room.
    if (default_value && *default_value)
        for (UserKeyValues& k : keys)
            if (std::find(k.values.begin(), k.values.end(), default_value) == k.values.end() &&
                static_cast<int>(k.values.size()) < kUserKeyMaxValues)
                k.values.emplace_back(default_value);

    const std::size_t n = keys.size();
    // From here on the form's arrays point into keys, so keys must not be changed until the form
    // has returned. The extra element keeps the name list null-terminated.
    std::vector<const char*> key_names(n + 1, nullptr);
    std::vector<std::vector<const char*>> lists(n);
    std::vector<const char* const*> value_lists(n + 1, nullptr);
    std::vector<std::vector<char>> value_text(n, std::vector<char>(kUserKeyValueSize, '\0'));
    std::vector<std::span<char>> value_spans(n);
    std::vector<int> modes(n + 1, 0), value_index(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        key_names[i] = keys[i].name.c_str();
        for (const std::string& v : keys[i].values) lists[i].push_back(v.c_str());
        if (!lists[i].empty()) {
            // The terminator goes in before data() is taken, since a push_back can move the array.
            // A key without values keeps a null list.
            lists[i].push_back(nullptr);
            value_lists[i] = lists[i].data();
        }
        value_spans[i] = std::span<char>(value_text[i]);
    }
    int define_new = 0;
    char new_name[kUserKeyNameSize] = "KEY_";
    char new_value[kUserKeyValueSize] = {};
    // The form works on a copy, so cancelling leaves *any_match as it was.
    int filter = any_match ? *any_match : 0;
    const int confirmed =
        edit_user_keys(key_names.data(), value_lists.data(), value_spans.data(), modes.data(), value_index.data(),
                       static_cast<int>(n), room_for_new ? &define_new : nullptr, std::span<char>(new_name),
                       std::span<char>(new_value), allow_new ? 1 : 0, 0, any_match ? &filter : nullptr,
                       title.c_str());
    if (confirmed != 1) return 0;
    if (any_match) *any_match = filter;
    std::string defined;
    if (define_new) {
        // strnlen keeps the read inside the buffer even if no terminator is found.
        defined.assign(new_name, strnlen(new_name, sizeof new_name));
        if (new_key_name_accept(&defined) != 0) return 0;
        // Cuts a name that the added prefix made too long, leaving room for a terminator in a
        // buffer of kUserKeyNameSize.
        if (defined.size() >= kUserKeyNameSize) defined.resize(kUserKeyNameSize - 1);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::string value(value_text[i].data(), strnlen(value_text[i].data(), value_text[i].size()));
        // A key takes part when its mode is nonzero and its text is not empty. Name and value are
        // pushed together, so equal indices belong together.
        if (modes[i] == 0 || value.empty()) continue;
        names->push_back(keys[i].name);
        values->push_back(value);
    }
    if (define_new) {
        names->push_back(defined);
        values->emplace_back(new_value, strnlen(new_value, sizeof new_value));
    }
    // A ';' ends a key in the contents lines and user_keys files; line ends
    // would split them.
    for (std::string& v : *values)
        for (char& ch : v)
            if (ch == ';') ch = '|';
            else if (ch == '\n' || ch == '\r') ch = ' ';
    return 1;
}

// Returns 0 on cancel with the selection's keys unchanged. When no selected folder declares a key,
// it returns 1 with keyCount 0, which drops an earlier choice.
int project_key_editor(ProjectSelection* selection) {
    if (!selection) return 0;
    std::vector<const char*> folders;
    for (int i = 0; i < std::min(selection->projectCount, kVuvodSlots); ++i)
        if (selection->selected[i] && selection->folders[i][0]) folders.push_back(selection->folders[i]);
    folders.push_back(nullptr);
    std::vector<std::string> names, values;
    if (edit_spectrum_user_keys(folders.data(), &names, &values, &selection->keysAnyMatch, 0, "*", 2) != 1) return 0;
    // The vectors are moved before any pointer is taken, since pointers into the locals would
    // dangle after the return.
    project_key_names() = std::move(names);
    project_key_values() = std::move(values);
    const int count = static_cast<int>(std::min<std::size_t>(project_key_names().size(), kVuvodMaxKeys));
    // Runs over all slots, not just the filled ones: after five keys and then two, slots 2 to 4
    // are set to null instead of keeping stale pointers.
    for (int k = 0; k < kVuvodMaxKeys; ++k) {
        selection->keyNames[k] = k < count ? project_key_names()[static_cast<std::size_t>(k)].data() : nullptr;
        selection->keyValues[k] = k < count ? project_key_values()[static_cast<std::size_t>(k)].data() : nullptr;
    }
    selection->keyCount = count;
    return 1;
}

int project_user_keys_match(const char* line, const ProjectSelection* selection) {
    if (!line || !selection) return 0;
    // The keys begin at the first ";KEY_": "a/b;KEY_x=1" passes on ";KEY_x=1". A line without keys
    // is still given to the filter, as an empty text.
    const char* keys = std::strstr(line, ";KEY_");
    return vuvod_key_filter(selection->keyNames, selection->keyValues, selection->keyCount, selection->keysAnyMatch,
                            keys ? keys : "", selection->caseSensitive) != 0
               ? 1
               : 0;
}
