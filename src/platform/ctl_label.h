#pragma once
// Static text: the window text drawn in the control's font, one line per
// '\n', from the top-left corner (or centred / right-aligned); optionally
// with a sunken edge, or an etched horizontal line instead of text.
#include "platform/ctl_base.h"

namespace plat {

inline constexpr uint32_t kLabelCentre = 0x100;
inline constexpr uint32_t kLabelRight = 0x200;
inline constexpr uint32_t kLabelSunken = 0x400;      // sunken edge, text inside it
inline constexpr uint32_t kLabelEtchedLine = 0x800;  // dark line with a light one below, no text

// The text is the window text (window_text_set changes it).
Window label_create(const CtlParams& params);

}  // namespace plat
