// Progress bar.
#include "platform/ctl_progress.h"

#include <algorithm>

#include "platform/ctl_internal.h"

namespace plat {
namespace ctl {
namespace {

// Draws a bar whose fill follows a position between two bounds. The setters keep lo <= pos <= hi,
// and both painting and progress_filled_width use filled(), so the reported width matches the
// drawn one.
constexpr uint32_t kBarColour = 0x000080;

class Progress final : public Ctl {
public:
    int lo = 0;
    int hi = 100;
    int pos = 0;

    bool can_take_focus() const override { return false; }

    int filled(int width) const {
        // Leaves out the 2 pixels at each side that paint() keeps for the frame.
        const int inner = std::max(0, width - 4);
        // An empty range draws no fill and would otherwise divide by zero.
        if (hi <= lo) return 0;
        // The product is taken in 64 bits, so large ranges do not overflow it. Width 204, range 0
        // to 100 and position 25 give 200 * 25 / 100 = 50.
        return static_cast<int>(static_cast<long long>(inner) * (pos - lo) / (static_cast<long long>(hi) - lo));
    }

    int64_t on(Message& m) override {
        if (m.code == Msg::KeyDown) return 0;
        return Ctl::on(m);
    }

    void paint(Painter& p, int width, int height) override {
        fill(p, 0, 0, width, height, kCtlColourFace);
        ctl_draw_frame(p, Box{0, 0, width, height}, CtlFrame::SunkenThin);
        fill(p, 2, 2, filled(width), height - 4, kBarColour);
    }
};

Progress* bar_of(Window w) { return as<Progress>(w, kCtlProgress); }

}  // namespace

std::shared_ptr<Ctl> make_progress() { return std::make_shared<Progress>(); }

}  // namespace ctl

Window progress_create(const CtlParams& params) { return ctl_create(kCtlProgress, params); }

void progress_range_set(Window bar, int minimum, int maximum) {
    if (auto* b = ctl::bar_of(bar)) {
        b->lo = minimum;
        // A maximum below the minimum collapses the range to one value, and the position is then
        // pulled into it.
        b->hi = std::max(minimum, maximum);
        b->pos = std::clamp(b->pos, b->lo, b->hi);
        b->redraw();
    }
}

void progress_range(Window bar, int& minimum, int& maximum) {
    minimum = maximum = 0;
    if (auto* b = ctl::bar_of(bar)) {
        minimum = b->lo;
        maximum = b->hi;
    }
}

int progress_pos_set(Window bar, int position) {
    auto* b = ctl::bar_of(bar);
    if (!b) return 0;
    const int old = b->pos;
    b->pos = std::clamp(position, b->lo, b->hi);
    if (b->pos != old) b->redraw();
    return old;
}

int progress_pos(Window bar) {
    auto* b = ctl::bar_of(bar);
    return b ? b->pos : 0;
}

int progress_filled_width(Window bar) {
    auto* b = ctl::bar_of(bar);
    return b ? b->filled(client_rect(bar).width) : 0;
}

}  // namespace plat
