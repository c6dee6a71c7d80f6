#pragma once
// The structure-verification and ligand-screening tools. Not part of this
// build: their start logs "not available in this build" once and fails.

inline constexpr int kDovModeDov = 0;
inline constexpr int kDovModeZanthe = 1;
inline constexpr int kDovModeQuessa = 2;

// Starts the tool window of mode (kDovMode*); returns what the window start
// returns (kNotAvailableInBuild here).
int dov_start_tool(int argc, char** argv, int mode);
