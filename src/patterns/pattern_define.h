#pragma once
// Definition of new patterns (typed, drawn with the box editor, from the
// picked peaks of a spectrum, from the line shapes of its peaks, from a set
// of 1D spectra of spectra bases) and the editing of pool patterns.
//
// New patterns belong to the caller unless the add flag put them into the
// pattern pool. GUI thread only.
#include <cstdint>
#include <span>

#include "platform/win_types.h"

struct Pattern;
struct PeakRecord;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

// Methods of define_pattern (the "define_pattern_mode" setting).
inline constexpr int kDefineByText = 0;
inline constexpr int kDefineGraphically = 1;
inline constexpr int kDefineFromPeaks = 2;
inline constexpr int kDefineFromLineshapes = 3;
inline constexpr int kDefineFromSpectraBase = 4;

// Modes of edit_pattern_interactive.
inline constexpr int kEditByText = 0;
inline constexpr int kEditInteractively = 1;
inline constexpr int kEditChooseOnly = 2;

// The most boxes the definition from peaks and line shapes of 2D data sets
// makes, and the most the line-shape scans of 1D spectra make.
inline constexpr int kDefineMaxPeakBoxes = 2047;
inline constexpr int kDefineMaxRunBoxes = 2048;

// A new pattern by method (kDefine*); dimension 1 asks for a 1D spectrum, 2
// for a 2D one, 3 for either (typed patterns: any other value than 1 and 2
// lets the user choose). title: the description form's title (null: the
// default); skip_description: no description form. With add the pattern
// joins the pool and the chosen object's displayed list. Null when nothing
// was made (full pool, cancelled, failed).
Pattern* define_pattern(ShellRecord* window, int method, int add, const char* title, int skip_description,
                        int dimension);
// Asks for the method ("define new pattern", with regions_wording "define
// new regions"), saves it and runs define_pattern. form_result (may be null)
// receives the form's result in wizard mode.
Pattern* define_new_pattern_mode(ShellRecord* window, int dimension, int add, int skip_description,
                                 int regions_wording, int* form_result);
// Menu handler "Define new pattern" (client data: the tool window).
void define_new_pattern_cb(plat::Window widget, void* client_data, void* call_data);

// The boxes drawn by the user with the box editor on data set i of the
// object; the new pattern takes the object's displayed-list entry slot.
Pattern* define_pattern_graphically(ShellRecord* window, ViewerObject* object, int i, int slot, const char* title,
                                    int skip_description, void* unused);
// An object of the dimension mask (1 1D, 2 2D, 3 either): the current one,
// else the last fitting one (made current), else one the user loads after
// the message. Null when there is none.
ViewerObject* choose_spectrum_for_pattern(ShellRecord* window, int dimension_mask, const char* message);

// One box of the "pattern_from_peaklist" sizes around every peak of the
// object's first visible data set.
Pattern* pattern_from_peaklist_check(ViewerObject* object);
// The same for n peaks of a data set (n < 1: the automatic pattern of the
// spectrum).
Pattern* pattern_from_peaklist(SpectrumHeader* header, const PeakRecord* peaks, int n);
// Boxes from the line shapes of the picked peaks of the current data set.
Pattern* pattern_from_peaks_lineshape(ViewerObject* object, const char* name, int ask_description);
// Boxes where chosen 1D spectra-base spectra rise above a threshold.
Pattern* pattern_from_vuvod(void);
// Boxes of the runs of points at or above threshold x largest point of
// each spectrum, widened by margin (ppm); with merge, boxes merged at 0.1
// ppm. Null when a spectrum cannot be read.
Pattern* pattern_from_lineshapes(const Pattern* templ, char* const* paths, int n, double threshold, float margin,
                                 int merge);
// The run scan of one spectrum: a box (column pair from the run's first and
// last point, row pair 0, the name) for every run of points at or above the
// threshold; a run ends at two points in a row below it. false when the
// pattern holds kDefineMaxRunBoxes boxes before a run (that run and the
// rest are not stored).
bool pattern_add_lineshape_runs(Pattern* p, const SpectrumHeader* h, std::span<const std::int32_t> points,
                                std::int64_t threshold, float margin, const char* name);

// Edits the pattern (null: one the user chooses from the pool) by mode
// (kEdit*). The pattern, or null when none was edited or chosen.
Pattern* edit_pattern_interactive(ShellRecord* window, Pattern* pattern, int mode);
// Menu handler "Edit pattern" (client data: the tool window).
void edit_pattern_cb(plat::Window widget, void* client_data, void* call_data);
