#pragma once
// The global pattern pool (up to 1024 patterns shown on the viewer's
// objects). Not part of this build yet: the pool stays empty, and
// pattern_free logs "not available in this build" once.
struct Pattern;

inline constexpr int kPatternPoolSize = 1024;

// Number of patterns in the pool (0 here).
int pattern_pool_count(void);
// The pool's entries 0 .. count - 1 (null while the pool is empty).
Pattern** pattern_pool_list(void);
// Frees one pattern of the pool with its items.
void pattern_free(Pattern* pattern);

// --- menu-bar entries ---

struct MenuEntry;
// The "Patterns" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* pattern_menu(void);
