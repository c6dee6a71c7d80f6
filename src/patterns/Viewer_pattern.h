#pragma once
// The global pattern pool (up to 1024 patterns shared by the commands of a
// tool), the pattern-file dialogs and the definition and editing of
// patterns by hand.
//
// The pool owns the patterns it holds and hands out plain pointers, in the
// order they were added. It lives on the GUI thread, without a lock. After
// removing patterns, callers that show patterns on viewer objects drop the
// displayed ones that left the pool; the pool functions do not.
struct Pattern;

inline constexpr int kPatternPoolSize = 1024;
// The pool's current pattern-file path holds at most 191 characters.
inline constexpr int kPatternPoolPathSize = 192;

// Number of patterns in the pool.
int pattern_pool_count(void);
// The pool's entries 0 .. count - 1 followed by a null entry (null while the
// pool is empty). Valid until the pool changes.
Pattern** pattern_pool_list(void);
// Frees one pattern with its items (pattern.h).
void pattern_free(Pattern* pattern);

// --- block of the pattern pool ---------------------------------------------------------

// -1 when p has no name or another pattern of the pool has the same name; 0.
int pattern_pool_name_taken(const Pattern* p);
// Adds p at the end, asking for another name while the name is taken. 1
// when added (the pool owns p); 0 when not (full pool, No or Cancel: the
// caller keeps p).
int pattern_pool_add(Pattern* p);
// Frees p when it is in the pool and closes the gap.
void pattern_pool_remove(Pattern* p);
// Frees every pool pattern of that name, keeping the order of the rest.
void pattern_pool_remove_by_name(const char* name);
// Frees all patterns of the pool, last first.
void pattern_pool_clear(void);
// The pool's current pattern-file path ("" at first).
const char* pattern_pool_current_path(void);

// Lets the user choose patterns of the list (null: the pool) through the
// list "Select a pattern", at most max; out (max + 1 entries) gets them in
// list order with every pattern of a chosen name, then a null entry. A pool
// of one gives that one without asking. The number stored, 0 on Cancel or
// for n below 1.
int select_patterns(Pattern* const* list, int n, Pattern** out, int max);
// Deletes chosen patterns of the list (null or the pool's list: the pool),
// asking first when it holds one pattern; count follows. The number freed.
int pattern_pool_delete_selected(Pattern** list, int* count);
// Offers once to save the pool when a pattern of it is modified.
void pattern_pool_save_modified(void);
// Reads a pattern file into the pool (path null: the current path; empty:
// the "morvena.patt" setting; ask: the "Open file containing patterns"
// form). The pool count, or -1 when cancelled or the file cannot be opened.
int pattern_pool_read_file(const char* path, int ask, int choose);
// Writes all or chosen patterns of the list to a file through the form
// "Save patterns to file". 1 written, 0 nothing written (Cancel), -1 when
// the file could not be made or written (the old file stays).
int pattern_pool_write_file(const char* path, Pattern* const* list, int n);

// The colour of a pattern in the pattern panel: the colour all its items
// share, dim grey when they differ (or have none).
int pattern_panel_colour(const Pattern* p);

// A new pattern by hand (dims 1: one coordinate pair in the table), not yet
// in the pool; null on Cancel.
Pattern* pattern_define(int dims);
// Edits name, number of areas and the areas of a pool pattern. 1 when
// changed, 0 cancelled.
int pattern_edit(Pattern* p);

// --- menu-bar entries ---

struct MenuEntry;
// The "Patterns" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* pattern_menu(void);

// --- multiplet commands ---------------------------------------------------------------
#include "platform/win_types.h"
// " Interactive multiplet define (1D NMR)" and " Report" of the "Multiplet"
// cascade (handler(widget, client data, call data)).
void interactive_multiplet_define_cb(plat::Window widget, void* client_data, void* call_data);
void multiplet_report_cb(plat::Window widget, void* client_data, void* call_data);
