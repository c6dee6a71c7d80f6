#pragma once
// The lineshape match (method 4096): one region of a 1D master against the
// same region of every listed 1D spectrum, moved point by point within
// +-0.2 ppm, scored by the directed bucket score in five passes.
#include <cstdint>
#include <span>

struct MatchRun;
struct Region;
struct SpectrumHeader;

// The number of listed spectra (also stored in count); 0 without a 1D
// master, when its points cannot be read or when the user stops the run.
int match_lineshape(MatchRun* run);

// Shows the entry moved by shift points, with the points below noise set to
// 0, as a derived 1D object named name in the current tool window.
void show_shifted_entry(const SpectrumHeader* header, const Region* region, std::span<const std::int32_t> data,
                        int shift, int noise, const char* name);
