#pragma once
// The viewer's DDE service "MO_VIEWER" (topics LOAD_CMD, LOAD_C_CMD and
// CLOSE_CMD). Not part of this build: starting it fails (logged once with
// "not available in this build"), stopping does nothing.
struct ShellRecord;

// 0 when the service runs, -1 when it could not be registered
// (kNotAvailableInBuild here).
int start_dde_server(ShellRecord* window);
void stop_dde_server(void);
