#pragma once
// Match runs embedded in viewer objects (the buffers of match result
// panels).
#include "platform/win_types.h"

struct MatchRun;
struct ViewerObject;

// Makes the object's run when it has none and allocates its buffers:
// nonzero on success, 0 when an allocation failed.
int match_run_alloc_of_panel(ViewerObject* object);
// Frees the run an object embeds with its buffers (null: nothing).
void match_run_free_of_panel(ViewerObject* object);
// The first visible data set of an object (0 when none is marked).
int match_first_visible(const ViewerObject* object);

// --- menu-bar entries ---

struct MenuEntry;
// The "Match" menu of the menu bar: its entries, ended by a null-label
// record.
MenuEntry* match_menu(void);

// "Verify compounds in parallel synthesis" of the structure-verification
// tool (client data: the tool window).
void verify_parallel_synthesis_cb(plat::Window widget, void* window, void* call_data);
