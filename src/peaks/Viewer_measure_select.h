#pragma once
// Choice of the one or two spectra that the two-spectrum tools work on:
// the objects on screen when their kinds fit (after a question), a click on
// the objects when several are shown, else data sets chosen and loaded.
//
// Both functions hold the command state (interactive mask) while they work
// and release it on every path; the caller claims it again for its own work.
// GUI thread only.

struct ShellRecord;
struct ViewerObject;

// Texts of the selection steps.
inline constexpr const char kSelectWithMouseQuestion[] = "multiple spectra on screen\nselect with the mouse ?";
inline constexpr const char kSpectraNotSelected[] = "Spectra not correctly selected";
inline constexpr const char kSpectrumNotSelected[] = "Spectrum not correctly selected";
inline constexpr const char kSelectOne2dTitle[] = "Select one 2D spectrum";
inline constexpr const char kSelectOne1dTitle[] = "Select one 1D spectrum";

// first and second receive the chosen objects; the kinds are ObjectKind
// masks (2 = 1D NMR, 4 = 2D NMR). 0 when both are chosen; -1 when the
// command state is refused, a data selection does not give exactly one
// entry, or fewer objects were loaded than asked for (first and second are
// then left null).
int select_spectrum_pair(ShellRecord* window, ViewerObject** first, ViewerObject** second, int first_kind,
                         int second_kind, const char* question, const char* first_click_prompt,
                         const char* second_click_prompt, const char* first_load_message,
                         const char* second_load_message);

// The same for one object of the kind.
int select_one_spectrum(ShellRecord* window, ViewerObject** object, int kind, const char* question,
                        const char* click_prompt, const char* load_message);
