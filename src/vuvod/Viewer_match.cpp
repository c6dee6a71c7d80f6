#include "vuvod/Viewer_match.h"

// No panel run can be allocated in this build, so there is nothing to free.
void match_run_free_of_panel(MatchRun*) {}
