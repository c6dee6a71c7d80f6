#pragma once
// The spectra-algebra tool. Not part of this build: its start logs "not available in
// this build" once and fails.

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int algebra_start_tool(int argc, char** argv);
