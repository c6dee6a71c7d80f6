#pragma once
// The preparation tool. Not part of this build: its start logs "not available in
// this build" once and fails.

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int prep_start_tool(int argc, char** argv);
