/*
 * Keeps the shared pool of spectral patterns and the user's actions on it, from pattern files and
 * forms to the menu. One static object holds the owning pointers, a plain null-terminated list
 * made from them, and the current file path. Patterns enter through pattern_pool_add, which takes
 * ownership when it returns 1. Reading a file first offers to save modified patterns, then settles
 * the path, parses, lets the user choose, and only then clears or extends the pool. Writing builds
 * the text in memory before the file is replaced.
 */
#include "patterns/Viewer_pattern.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "patterns/pattern_explore.h"
#include "patterns/pattern_integrate.h"
#include "patterns/pattern_menu_cmds.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_manager.h"

namespace {

// The pool: owned patterns in add order, their plain pointers with a null
// entry after them, and the current pattern-file path.
struct PatternPool {
    // Destroying an entry here destroys its pattern, so plain pointers kept elsewhere go stale.
    std::vector<PatternPtr> owned;
    std::vector<Pattern*> list{nullptr};
    char path[kPatternPoolPathSize] = "";

    // Has to follow every change of owned, otherwise list would show removed patterns.
    void relist() {
        list.clear();
        for (const PatternPtr& p : owned) list.push_back(p.get());
        list.push_back(nullptr);
    }
};

PatternPool& pool() {
    static PatternPool p;
    return p;
}

bool in_pool(const Pattern* p) {
    const auto& owned = pool().owned;
    return std::any_of(owned.begin(), owned.end(), [p](const PatternPtr& q) { return q.get() == p; });
}

// Asks for another name of a pattern whose name is taken. false when the
// user keeps the name (No) or cancels.
bool ask_other_name(Pattern* p) {
    char question[256];
    std::snprintf(question, sizeof question,
                  "A pattern with name %s already exists\nin the global pattern pool.\nDo you want to change the "
                  "pattern name?",
                  p->name);
    if (!ask_yes_no(question)) return false;
    char name[kPatternTextSize];
    if (!ask_text("Pattern name", "Edit Pattern name", p->name, name, kPatternTextSize - 1, sizeof name)) return false;
    str_copy_n(p->name, name, sizeof p->name);
    return true;
}

}  // namespace

int pattern_pool_count(void) { return static_cast<int>(pool().owned.size()); }

// Null for an empty pool, not a list holding just the null entry. The array belongs to the pool
// and may move when a pattern is added, so fetch it again after a change.
Pattern** pattern_pool_list(void) { return pool().owned.empty() ? nullptr : pool().list.data(); }

const char* pattern_pool_current_path(void) { return pool().path; }

// 0 when the name is free, -1 when it is taken. A null pattern or an empty name also gives -1, and
// p itself is left out so that a pooled pattern does not clash with itself.
int pattern_pool_name_taken(const Pattern* p) {
    if (!p || !p->name[0]) return -1;
    for (const PatternPtr& q : pool().owned)
        if (q.get() != p && std::strcmp(q->name, p->name) == 0) return -1;
    return 0;
}

// On 1 the pool owns p; on 0 the caller still does, though p may have been renamed on the way.
int pattern_pool_add(Pattern* p) {
    if (!p) return 0;
    // A second owner for the same pointer would destroy it twice.
    if (in_pool(p)) return 1;
    if (pattern_pool_count() >= kPatternPoolSize) return 0;
    while (pattern_pool_name_taken(p) != 0)
        if (!ask_other_name(p)) return 0;
    try {
        // Both vectors get their room before ownership changes, so the steps below need no
        // allocation. With 3 patterns the second reserve asks for 5: four pointers and the null.
        pool().owned.reserve(pool().owned.size() + 1);
        pool().list.reserve(pool().owned.size() + 2);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    pool().owned.emplace_back(p);
    pool().relist();
    return 1;
}

void pattern_pool_remove(Pattern* p) {
    auto& owned = pool().owned;
    const auto it = std::find_if(owned.begin(), owned.end(), [p](const PatternPtr& q) { return q.get() == p; });
    if (!p || it == owned.end()) return;
    owned.erase(it);
    pool().relist();
}

void pattern_pool_remove_by_name(const char* name) {
    if (!name) return;
    auto& owned = pool().owned;
    std::erase_if(owned, [name](const PatternPtr& q) { return std::strcmp(q->name, name) == 0; });
    pool().relist();
}

void pattern_pool_clear(void) {
    auto& owned = pool().owned;
    while (!owned.empty()) owned.pop_back();
    pool().relist();
}

// --- choosing and deleting -------------------------------------------------------------

int select_patterns(Pattern* const* list, int n, Pattern** out, int max) {
    // out needs room for max + 1 entries, as a null follows the last pattern. The pool is
    // recognised even when its list is passed explicitly.
    const bool is_pool = !list || list == pattern_pool_list();
    if (!list) {
        list = pattern_pool_list();
        n = pattern_pool_count();
    }
    if (out) out[0] = nullptr;
    if (!out || !list || n < 1 || max < 1) return 0;
    // With a single pattern in the pool there is nothing to choose, so no form appears.
    if (is_pool && n == 1) {
        out[0] = list[0];
        out[1] = nullptr;
        return 1;
    }
    max = std::min(max, n);
    std::vector<const char*> names;
    // Null entries get an empty name so that marks and list keep the same index.
    for (int i = 0; i < n; ++i) names.push_back(list[i] ? list[i]->name : "");
    names.push_back(nullptr);
    std::vector<int> marks(static_cast<std::size_t>(n), 0);
    if (select_list_va("Select a pattern", names.data(), marks.data(), max) == 0) return 0;
    // Every pattern of a chosen name, once, in list order.
    int stored = 0;
    std::vector<Pattern*> found(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n && stored < max; ++i) {
        if (!marks[static_cast<std::size_t>(i)] || !list[i]) continue;
        if (std::find(out, out + stored, list[i]) != out + stored) continue;
        // Names x, y, x with only the first marked give entries 0 and 2; with both marked, the
        // check above skips the third, which is already stored. max can cut this short.
        const int k = patterns_collect_by_name(list, n, list[i]->name, found.data(), n);
        for (int j = 0; j < k && stored < max; ++j)
            if (std::find(out, out + stored, found[static_cast<std::size_t>(j)]) == out + stored)
                out[stored++] = found[static_cast<std::size_t>(j)];
    }
    out[stored] = nullptr;
    return stored;
}

int pattern_pool_delete_selected(Pattern** list, int* count) {
    const bool is_pool = !list || list == pattern_pool_list();
    if (is_pool) list = pattern_pool_list();
    // A caller's list without a count is treated as empty.
    const int n = is_pool ? pattern_pool_count() : (count ? *count : 0);
    if (!list || n < 1) return 0;
    // select_patterns takes a lone pool pattern without asking, so the question has to come here.
    if (n == 1) {
        char question[128];
        std::snprintf(question, sizeof question, "Do you really want to delete patter %s", list[0] ? list[0]->name : "");
        if (!ask_yes_no(question)) return 0;
    }
    std::vector<Pattern*> chosen(kPatternPoolSize + 1);
    const int k = select_patterns(list, n, chosen.data(), kPatternPoolSize);
    if (k <= 0) return 0;
    const auto was_chosen = [&](const Pattern* p) { return std::find(chosen.begin(), chosen.begin() + k, p) != chosen.begin() + k; };
    if (is_pool) {
        // chosen holds its own copies of the pointers, since each removal rebuilds the pool's
        // list.
        for (int i = 0; i < k; ++i) pattern_pool_remove(chosen[static_cast<std::size_t>(i)]);
        if (count) *count = pattern_pool_count();
        return k;
    }
    // Survivors move forward in order and the tail is cleared: a, b, c, d without b and d becomes
    // a, c, null, null, with *count 2.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (was_chosen(list[i])) pattern_free(list[i]);
        else list[kept++] = list[i];
    }
    for (int i = kept; i < n; ++i) list[i] = nullptr;
    if (count) *count = kept;
    return k;
}

// --- pattern files ---------------------------------------------------------------------

namespace {

constexpr const char kReadKey[] = "pattern_read";
constexpr const char kAddReplaceKey[] = "overwrite_or_add_metabol";
constexpr const char kWriteOptionsKey[] = "pattern_write_options";
constexpr const char kAppendKey[] = "patternfileappend";

// The path and choose flag of a read, from the caller, the pool, the
// settings and the form. false when the form was cancelled.
bool settle_read_path(const char* path, int ask, int* choose, char (&file)[kFormPathSize]) {
    // The caller's path comes first, then the pool's, then the stored setting. With ask set, the
    // form starts instead from its own remembered path and flag, or from pattern.txt.
    str_copy_n(file, path ? path : pool().path, sizeof file);
    if (!file[0]) {
        char remembered[kSettingsTextSize] = "";
        if (settings_load("morvena.patt", "%s", remembered) == 0) str_copy_n(file, remembered, sizeof file);
    }
    if (!ask) return true;
    char remembered[kSettingsTextSize] = "";
    int flag = 0;
    if (settings_load(kReadKey, "%s %d", remembered, &flag) == 0) {
        str_copy_n(file, remembered, sizeof file);
        *choose = flag;
    } else {
        str_copy_n(file, "pattern.txt", sizeof file);
        *choose = 0;
    }
    if (ask_open_patterns_file(file, choose) <= 0) return false;
    settings_save(kReadKey, "%s %d", static_cast<const char*>(file), *choose);
    return true;
}

// Adds the taken patterns while the pool has room; frees the others.
void add_taken(std::vector<PatternPtr>& read, const std::vector<Pattern*>& taken) {
    const int room = kPatternPoolSize - pattern_pool_count();
    int added = 0;
    for (PatternPtr& p : read) {
        const bool wanted = std::find(taken.begin(), taken.end(), p.get()) != taken.end();
        if (!wanted || added >= room) continue;
        // The pool owns the pattern once this returns 1; without the release both would destroy
        // it. A refused one, for instance when the user keeps a taken name, stays in read and is
        // destroyed with it by the caller.
        if (pattern_pool_add(p.get()) == 1) {
            static_cast<void>(p.release());
            ++added;
        }
    }
}

std::string read_whole(const char* path, bool* ok) {
    std::string bytes;
    *ok = true;
    std::FILE* f = std::fopen(path, "rb");
    // A file that does not exist yet counts as empty, not as an error. For other failures ok turns
    // false and the writer stops, so old content it could not read is not replaced.
    if (!f) {
        *ok = errno == ENOENT;
        return bytes;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    if (std::ferror(f)) *ok = false;
    std::fclose(f);
    return bytes;
}

// Lets the user choose among the list ("select patterns"); false on Cancel.
bool choose_to_write(Pattern* const* list, int n, std::vector<Pattern*>* out) {
    std::vector<const char*> names;
    for (int i = 0; i < n; ++i) names.push_back(list[i] ? list[i]->name : "");
    names.push_back(nullptr);
    std::vector<int> marks(static_cast<std::size_t>(n), 0);
    if (select_list_va("select patterns", names.data(), marks.data(), n) == 0) return false;
    for (int i = 0; i < n; ++i)
        if (marks[static_cast<std::size_t>(i)] && list[i]) out->push_back(list[i]);
    return true;
}

}  // namespace

void pattern_pool_save_modified(void) {
    const auto& owned = pool().owned;
    if (std::none_of(owned.begin(), owned.end(), [](const PatternPtr& p) { return p->modified != 0; })) return;
    if (!ask_yes_no("Modified pattern(s) exist in memory. \nWrite these patterns to a file first ?")) return;
    pattern_pool_write_file("???", pattern_pool_list(), pattern_pool_count());
}

int pattern_pool_read_file(const char* path, int ask, int choose) {
    pattern_pool_save_modified();
    char file[kFormPathSize] = "";
    if (!settle_read_path(path, ask, &choose, file)) return -1;
    str_copy_n(pool().path, file, sizeof pool().path);
    std::FILE* stream = std::fopen(file, "r");
    if (!stream) {
        file_error("unable to open pattern file", file);
        return -1;
    }
    int replace = 0;
    // An empty pool has nothing to replace, so the question is skipped and replace stays 0.
    if (pattern_pool_count() > 0) {
        replace = settings_load_int(kAddReplaceKey, 0);
        if (ask_patterns_add_replace(&replace) <= 0) {
            std::fclose(stream);
            return -1;
        }
        settings_save_int(kAddReplaceKey, replace);
    }
    std::vector<Pattern*> raw(kPatternPoolSize + 1, nullptr);
    const int n = pattern_read_all(raw.data(), kPatternPoolSize, stream);
    std::fclose(stream);
    std::vector<PatternPtr> read;
    // read owns the parsed patterns from here on, so the returns below free them; raw and taken
    // only point at them.
    for (int i = 0; i < n; ++i) read.emplace_back(raw[static_cast<std::size_t>(i)]);
    std::vector<Pattern*> taken(raw.begin(), raw.begin() + n);
    if (choose && n > 0) {
        std::vector<Pattern*> chosen(static_cast<std::size_t>(n) + 1, nullptr);
        const int k = select_patterns(raw.data(), n, chosen.data(), n);
        // Cancel leaves the pool as it was.
        if (k <= 0) return -1;
        taken.assign(chosen.begin(), chosen.begin() + k);
    }
    // The pool is cleared only after the choice has been made, and before adding, so that old
    // names and the size limit do not get in the way of the new patterns.
    if (replace == 1) pattern_pool_clear();
    add_taken(read, taken);
    return pattern_pool_count();
}

// 1 when written, 0 when a form was cancelled, -1 when the file could not be produced.
int pattern_pool_write_file(const char* path, Pattern* const* list, int n) {
    if (!list) n = 0;
    char file[kFormPathSize] = "";
    str_copy_n(file, path ? path : "", sizeof file);
    int choose = settings_load_int(kWriteOptionsKey, 1);
    int append = settings_load_int(kAppendKey, 1);
    if (ask_save_patterns_file(file, &choose, &append) <= 0) return 0;
    settings_save_int(kWriteOptionsKey, choose);
    settings_save_int(kAppendKey, append);
    std::vector<Pattern*> chosen;
    if (choose == 1) {
        if (!choose_to_write(list, std::max(n, 0), &chosen)) return 0;
    } else {
        for (int i = 0; list && i < n; ++i) chosen.push_back(list[i]);
    }
    // The new content goes through a temp file renamed over the old one.
    bool readable = true;
    std::string bytes = append == 1 ? read_whole(file, &readable) : std::string();
    std::string text;
    FileReplacement replacement;
    if (!readable || replacement.open(file) != 0) {
        file_error("can not create pattern file", file);
        return -1;
    }
    // The first failing step skips the rest, so commit is reached only with all of the text
    // written. Old bytes go ahead of the new text.
    if (pattern_write_all_text(chosen.data(), static_cast<int>(chosen.size()), &text) != 1 ||
        replacement.write(bytes.data(), bytes.size()) != 0 || replacement.write(text.data(), text.size()) != 0 ||
        replacement.commit() != 0) {
        error_io(5, file, 1);
        return -1;
    }
    return 1;
}

int pattern_panel_colour(const Pattern* p) {
    // Colour 0 stands for none and falls back to grey.
    const int colour = pattern_colour(p);
    return colour ? colour : g_named_colours.grey;
}

// --- patterns by hand ---------------------------------------------------------------------

Pattern* pattern_define(int dims) {
    Pattern templ{};
    templ.dim = 2;
    templ.origin = 1;
    templ.count = 8;
    str_copy_n(templ.author, user_name() ? user_name() : "", sizeof templ.author);
    if (edit_pattern_description(&templ, 1, nullptr, dims) <= 0) return nullptr;
    // The count comes from the form, so it is brought into range before it sizes the items: -3
    // becomes 0.
    templ.count = std::clamp(templ.count, 0, kPatternMaxWorkingItems);
    // Held in a PatternPtr so that the early returns free it; the release at the end hands it to
    // the caller, and it is not added to the pool here.
    PatternPtr p(pattern_new(&templ));
    if (!p) return nullptr;
    pattern_normalise(p.get());
    const int table_dims = dims == 1 ? 1 : 2;
    if (edit_pattern_item_table(p->items, 0, p->count, " ", table_dims) != 1) return nullptr;
    pattern_trim(p.get());
    p->modified = 1;
    return p.release();
}

namespace {

// The description form over a copy of p's name and count until the name is
// free in the pool. false on Cancel (p as it was).
bool edit_description(Pattern* p, int* count) {
    Pattern head{};
    str_copy_n(head.name, p->name, sizeof head.name);
    head.count = p->count;
    for (;;) {
        if (edit_pattern_description(&head, 1, nullptr, p->dim) <= 0) return false;
        char old[kPatternTextSize];
        str_copy_n(old, p->name, sizeof old);
        // pattern_pool_name_taken looks at p's own name, so the candidate is put in for the check
        // and the old name restored straight after. An empty name counts as taken too and brings
        // the form back.
        str_copy_n(p->name, head.name, sizeof p->name);
        const bool taken = pattern_pool_name_taken(p) != 0;
        str_copy_n(p->name, old, sizeof p->name);
        if (!taken) break;
        char text[160];
        std::snprintf(text, sizeof text, "A pattern with name %s already exists!\nPlease select another name",
                      head.name);
        msg_info(text);
    }
    str_copy_n(p->name, head.name, sizeof p->name);
    *count = head.count;
    return true;
}

}  // namespace

int pattern_edit(Pattern* p) {
    if (!p) return 0;
    // Kept from before the loop: a name accepted in one round is undone when the next round is
    // cancelled.
    char old_name[kPatternTextSize];
    str_copy_n(old_name, p->name, sizeof old_name);
    for (;;) {
        int count = 0;
        if (!edit_description(p, &count)) {
            str_copy_n(p->name, old_name, sizeof p->name);
            return 0;
        }
        // Without items only the name is taken over and the table is not shown.
        if (count <= 0) return 1;
        if (!pattern_resize(p, std::min(count, kPatternMaxWorkingItems))) return 0;
        pattern_normalise(p);
        const int answer = edit_pattern_item_table(p->items, 0, p->count, " ", p->dim == 1 ? 1 : 2);
        // 0 and 1 end the edit, and only 1 marks the pattern modified; another answer returns to
        // the description form.
        if (answer == 0 || answer == 1) {
            pattern_trim(p);
            if (answer == 1) p->modified = 1;
            return 1;
        }
    }
}

// --- menu-bar entries ---

namespace {

constexpr int kProfilingToolId = 12;

const char* pattern_display_options_help() {
    return tool_id() == kProfilingToolId ? "configure pattern display" : "set various options used to display patterns";
}

}  // namespace

MenuEntry* pattern_menu(void) {
    // Built once, on the first call, so the help text picked for the tool at that moment stays.
    // The empty entry closes the list, and callers share this one array.
    static MenuEntry entries[] = {
        menu_command("Open pattern file", 0, open_pattern_file_cb,
                     "load spectral patterns which are stored in a text file"),
        menu_command("Save pattern file", 0, save_pattern_file_cb, "store spectral patterns to a selected text file"),
        menu_command("Define new pattern", 0, define_new_pattern_cb,
                     "define a new spectral pattern via text or with the cursor"),
        menu_command("Edit pattern", 0, edit_pattern_cb,
                     "edit (change) a selected spectral pattern (via text or interactively)"),
        menu_command("Set pattern display options", 0, pattern_display_options_cb,
                     pattern_display_options_help()),
        menu_command("Select patterns", 0, select_patterns_cb,
                     "select one or more loaded or defined spectral patterns for display"),
        menu_command("Unselect patterns", 0, unselect_patterns_cb,
                     "unselect all patterns from current object, clear display"),
        menu_command("Delete pattern", 0, delete_pattern_cb, "delete on or more loaded spectral patterns"),
        menu_command("Integrate regions (pattern) (1D, 2D)", 0, integrate_regions_cb,
                     "define one or more regions with the mouse, get region integrals"),
        menu_command("Explore pattern", 0, explore_pattern_cb, "explore spectral patterns"),
        MenuEntry{},
    };
    return entries;
}

