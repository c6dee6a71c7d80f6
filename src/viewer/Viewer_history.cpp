#include "viewer/Viewer_history.h"

// No history can be recorded in this build, so there is nothing to free.
void free_command_history(CommandHistory*) {}
