// Static text control.
#include "platform/ctl_label.h"

#include <algorithm>

#include "platform/ctl_internal.h"

namespace plat {
namespace ctl {
namespace {

// Draws static text line by line, or an etched rule in its place. Paint reads the window text and
// enabled state afresh each time, so the control stores no text of its own; input other than keys
// goes on to Ctl::on.
class Label final : public Ctl {
public:
    bool can_take_focus() const override { return false; }

    int64_t on(Message& m) override {
        // Keys stop here, so the Tab handling in Ctl::on is not reached from a label.
        if (m.code == Msg::KeyDown) return 0;
        return Ctl::on(m);
    }

    void paint(Painter& p, int width, int height) override {
        fill(p, 0, 0, width, height, back_rgb);
        if (style & kLabelEtchedLine) {
            fill(p, 0, 0, width, 1, kCtlColourShadow);
            fill(p, 0, 1, width, 1, kCtlColourLight);
            return;
        }
        int inset = 0;
        if (style & kLabelSunken) {
            ctl_draw_frame(p, Box{0, 0, width, height}, CtlFrame::SunkenThin);
            inset = 2;
        }
        const Font* f = font_of(w);
        if (!f) return;
        const CellMetrics cm = font_metrics(*f);
        const std::string text = window_text(w);
        const uint32_t rgb = enabled_tree(w) ? text_rgb : kCtlColourGreyText;
        int top = inset;
        size_t start = 0;
        // "<=" lets an empty text or one ending in a newline still pass through once more as an
        // empty line. For "a\nb" start takes 0, 2, then 4, which ends the loop.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const int tw = font_text_width(*f, line);
            int x = inset;
            // Text wider than the label starts at the inset instead of left of it: width 100 and
            // text 140 give -20, raised to inset.
            if (style & kLabelCentre) x = std::max(inset, (width - tw) / 2);
            else if (style & kLabelRight) x = std::max(inset, width - inset - tw);
            draw_text_at(p, f, x, top, line, rgb);
            top += cm.cell_height;
            if (top >= height) break;
            start = end + 1;
        }
    }
};

}  // namespace

std::shared_ptr<Ctl> make_label() { return std::make_shared<Label>(); }

}  // namespace ctl

Window label_create(const CtlParams& params) { return ctl_create(kCtlLabel, params); }

}  // namespace plat
