#pragma once
// The spectra-algebra tool: its window (menu "Algebra", toolbar), the
// operations of the engine (src/tools/algebra_engine.h) run on the spectra
// of the window or on spectra chosen from disk, and the sum of a mixture's
// pure compounds that the viewer's mouse scaling recomputes.
#include <span>
#include <string>
#include <vector>

struct AlgebraJob;
struct MenuEntry;
struct ShellRecord;
struct SpectrumHeader;
struct ToolButton;
struct ViewerObject;
struct ViewerState;

// Starts the tool window; returns what the window start returns.
int algebra_start_tool(int argc, char** argv);

// --- menu-bar entries ---

// The "Algebra" menu of the menu bar: its entries, ended by a null-label
// record.
MenuEntry* algebra_menu(void);
// The toolbar handed to the window start, ended by a null-label record.
const ToolButton* algebra_tool_buttons(void);

// --- operations ---

// Chooses the spectra and options of an operation (from the window's
// current object or from disk, the statistics and options forms). The data
// kind (1 or 2), or -1 when cancelled or refused (the message shown).
int algebra_select_spectra(ViewerState* state, AlgebraJob* job, int op);
// Stores the result under the job's result path (save spectrum) or in the
// session folder "algebra/data"; the path of the data file goes to stored.
// 0, or -1.
int algebra_store_result(ViewerState* state, const AlgebraJob& job, const SpectrumHeader& header,
                         std::span<const double> values, int op, std::string* stored);
// One operation from the choice of the spectra to the loaded result. 0, or
// -1.
int algebra_engine(ShellRecord* shell, int op);
// The same on a state; without a shell the result is stored but not
// loaded.
int algebra_run(ViewerState* state, ShellRecord* shell, int op);

// --- sums of spectra ---

// Writes into the target's last data set the sum of every data set i of the
// source times factors[i] on the axis of the target's first data set (work:
// one value per point of it). 0, or -1.
int algebra_linear_combination(ViewerObject* source, ViewerObject* target, const float* factors, float* work);
// Replaces the text by the count factors, each "%2.2f ".
void algebra_format_values(std::string* text, const float* factors, int count);

// --- interactive quantification ---

// The mixture of one window as the sum of the pure compounds overlaid in
// another, each scaled with the mouse: the factors are reported, written
// to the result file and the sum may be stored as a spectrum. Runs nested
// in one command. 0, or -1 when refused or cancelled before the scaling.
int algebra_interactive_quantify(ShellRecord* shell);
// With use normalisation and normalise mixture, the weight of the
// mixture's first visible data set alone (1 / its normalisation-region
// sum); otherwise 1.0.
double algebra_mixture_weight(ViewerObject* mixture, const AlgebraJob& job);
// The text of the result file: "VEXA quantify result", the mixture, then
// one line per compound, the factor "%-4.3f" right-aligned in 8 and the
// compound's path.
std::string algebra_quantify_result_text(const char* mixture, const std::vector<std::string>& compounds,
                                         const std::vector<float>& factors);
