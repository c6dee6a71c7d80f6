#pragma once
// The pattern explorer: every box of one pattern on a spectrum labelled with
// its integral as a percentage of a reference box; the user moves, scales,
// renames and hides boxes with the mouse and keys while the percentages
// follow.
//
// GUI thread only.
#include <cstdint>
#include <span>
#include <string>

#include "data/io_seg_int.h"
#include "platform/win_types.h"

struct Pattern;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

inline constexpr const char kExplorePrompt[] = "if cursor in area, click: left -> move, right -> popup.  ESC -> exit";
inline constexpr const char kExploreChanged[] =
    "Spectrum/pattern changed while interactive pattern exploring\nCommand is stopped";
// Session file of the explorer's integration protocol (2D data sets).
inline constexpr const char kExploreProtocolFile[] = "pattern_explore";

// What the integration of one box needs: the data set (its path, header and
// points; 1D data sets are integrated in memory) and the parameter block.
struct ExploreIntegration {
    std::string path;
    const SpectrumHeader* header = nullptr;
    const std::int32_t* points = nullptr;
    IntegrationParams pint{};
};

// Explores the pattern on data set i of the object with box reference as
// reference. factor 0: the percentages are 100 / the reference integral
// (100 when that is 0), else 100 / factor; normalisation (empty: none)
// divides integral k by value k. Runs until ESC or "e" (0); -1 when the
// integration fails or the data set or the pattern changes from outside.
int pattern_explore(ShellRecord* window, Pattern* pattern, ViewerObject* object, int i, int reference, double factor,
                    std::span<const double> normalisation);
// Integrates box k alone into integrals[k] (divided by normalisation[k]);
// the reference box sets *factor anew and rewrites every label, another box
// only its own. 0, or -1 when the integration failed.
int explore_integrate_area(Pattern* pattern, int k, int reference, const ExploreIntegration& args,
                           std::span<double> integrals, double* factor, std::span<const double> normalisation);
// Writes the label of every box: "%5.3f%%" of integral x factor.
void explore_write_labels(Pattern* pattern, std::span<const double> integrals, double factor);
// The popup of box k at (x, y, y up) of the running explorer.
void explore_popup(ShellRecord* window, ViewerObject* object, Pattern* pattern, int x, int y, int k);
// "save modified pattern": the explored pattern alone into a pattern file.
void save_explored_pattern_cb(plat::Window widget, void* window, void* call_data);
// Menu handler "Explore pattern" (client data: the tool window).
void explore_pattern_cb(plat::Window widget, void* window, void* call_data);
