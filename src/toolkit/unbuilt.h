#pragma once
// Services whose own module is not part of this build yet answer through
// this: the first call of each name logs "not available in this build" with
// the name and shows it in the interactive message line; later are silent.

// Logs and shows (once per name) and returns -1.
int not_available_in_build(const char* name);

// What the start of a tool, a mode or a service that is not built answers,
// so that its caller can tell it from a real failure (-1) of a built one.
inline constexpr int kNotAvailableInBuild = -1000;
// Logs like not_available_in_build and returns kNotAvailableInBuild.
int start_not_available_in_build(const char* name);
