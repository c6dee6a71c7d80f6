#pragma once
// Services whose own module is not part of this build yet answer through
// this: the first call of each name writes "not available in this build"
// with the name to the log, later calls are silent. Any thread.

// Logs (once per name) and returns -1.
int not_available_in_build(const char* name);
