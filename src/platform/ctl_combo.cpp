// Drop-down lists and editable combo boxes.
#include "platform/ctl_combo.h"

#include <algorithm>
#include <vector>

#include "platform/ctl_edit_model.h"
#include "platform/ctl_internal.h"

namespace plat {
namespace ctl {
namespace {

// Implements a closed field and the list window that drops from it, as two cooperating controls.
// Combo owns the items, the selection, and the highlight and scroll position of the open list;
// ComboList keeps just its owner's window and a press flag, and reads the rest through the owner.
// A choice from either side ends in Combo::choose(), which selects, closes and notifies in that
// order. Editable boxes open no list and send input to an EditModel, whose text is copied to the
// window text after each change. Notifications can destroy the control, so code that continues
// after one checks alive() first.
constexpr int kArrowWidth = 16;

class ComboList;

class Combo final : public Ctl {
public:
    std::vector<std::string> items;
    // Either -1 or a valid index: items are only appended, or cleared together with sel. paint()
    // relies on this and indexes items without a range test.
    int sel = -1;
    int lines = 0;
    // Null means closed. close() and on_destroy() clear it before destroying the window, so a
    // nested call finds nothing left to close.
    Window list = nullptr;
    // The highlighted item of the open list. Moving it leaves sel alone until choose() commits it,
    // which is why Escape can close without changing the selection.
    int hot = -1;
    // Index of the first item visible in the open list.
    int top = 0;
    bool arrow_down = false;
    bool dragging = false;
    EditModel model;
    // The window text as this control last saw or wrote it; sync() compares against it to detect
    // changes made from outside.
    std::string last;

    bool editable() const { return (style & kComboEditable) != 0; }

    bool create(const CtlParams*) override {
        model.set(window_text(w));
        last = model.text;
        return true;
    }

    // The window text can be set without going through this class, so on() and combo_of() call
    // this before using the model. When the text is unchanged the model is left alone, which keeps
    // the caret and selection of an edit in progress.
    void sync() {
        std::string cur = window_text(w);
        if (cur != last) {
            model.set(cur);
            last = std::move(cur);
        }
    }

    // Between 2 and 10 whatever the input: one item gives 2 rows, 25 items give 10, and lines = 5
    // gives 5 even with three items.
    int shown_lines() const {
        const int n = lines > 0 ? lines : static_cast<int>(items.size());
        return std::clamp(n, 2, 10);
    }
    // One spare pixel above and one below the text; the list draws each text at y + 1.
    int row_height() const { return cell_of(w).cell_height + 2; }

    void text_to(std::string_view t) {
        // The window receives model.text rather than t, so model, last and window agree and the
        // next sync() has nothing to reload.
        model.set(t);
        last = model.text;
        window_text_set(w, model.text);
    }

    bool select(int index) {
        // -1 is accepted and clears both the selection and the text; other indexes outside the
        // items change nothing.
        if (index < -1 || index >= static_cast<int>(items.size())) return false;
        sel = index;
        text_to(index >= 0 ? items[static_cast<size_t>(index)] : std::string());
        redraw();
        return true;
    }

    EditLayout layout() const {
        const WinRect c = client();
        // Leaves the two-pixel border and the arrow free. At width 100 the text area ends at x =
        // 82, where paint() starts the arrow and on() starts the arrow's click zone; change the
        // three together. The lower bound of 2 prevents a negative size in a tiny window.
        return EditLayout{Box{2, 2, std::max(2, c.width - 2 - kArrowWidth), std::max(2, c.height - 2)}, cell_of(w)};
    }

    void open();
    void close(bool notify);
    void list_changed();

    // Selects before closing, so a kCtlCloseUp handler already sees the new item. An index out of
    // range, such as hot = -1, closes the list and keeps the selection. kCtlSelChange follows only
    // if the item differs and the control survived the first notification.
    void choose(int index) {
        const int old = sel;
        if (index >= 0 && index < static_cast<int>(items.size())) select(index);
        close(true);
        if (!alive()) return;
        if (sel != old) command(kCtlSelChange);
    }

    void step(int delta) {
        if (items.empty()) return;
        const int n = static_cast<int>(items.size());
        // The clamp lets on() pass the whole item count for Home and End: with 5 items and sel 3,
        // Home computes -2 and lands on 0. At either end the target equals sel, so no notification
        // goes out.
        const int target = std::clamp(sel < 0 ? 0 : sel + delta, 0, n - 1);
        if (target == sel) return;
        select(target);
        command(kCtlSelChange);
    }

    void on_focus(bool gained) override {
        if (!gained) {
            dragging = false;
            // The list must not stay open without the focus, as its keys arrive through this
            // field. Closing notifies the parent, hence the alive() test before the next command.
            if (list) close(true);
            if (!alive()) return;
        }
        command(gained ? kCtlSetFocus : kCtlKillFocus);
    }

    void on_destroy() override {
        // The list is a child of the top-level window, so it would otherwise outlive the combo
        // box. It may already be gone when the whole top-level window is being destroyed, hence
        // the validity test.
        if (list && window_valid(list)) {
            Window l = list;
            list = nullptr;
            window_destroy(l);
        }
    }

    void on_tab_in() override {
        if (editable()) {
            model.select_all();
            redraw();
        }
    }

    void edited() {
        // Recorded along with the window text, so that sync() does not mistake the user's own
        // typing for an outside change and reload the model.
        last = model.text;
        window_text_set(w, model.text);
        const EditLayout l = layout();
        model.scroll_to_caret(l.cols(), 1);
        redraw();
        command(kCtlEditChange);
    }

    int64_t on(Message& m) override {
        sync();
        switch (m.code) {
            case Msg::ButtonDown:
            case Msg::ButtonDouble: {
                if (m.p1 != kButtonLeft) return 0;
                if (focus_get() != w) {
                    focus_set(w);
                    if (!alive()) return 0;
                }
                const WinRect c = client();
                const bool on_arrow = m.x >= c.width - kArrowWidth - 2;
                if (editable()) {
                    if (on_arrow) {
                        // Only a visual state: the parent decides what to show in answer to
                        // kCtlDropDown, and ButtonUp releases the arrow.
                        arrow_down = true;
                        redraw();
                        command(kCtlDropDown);
                        return 0;
                    }
                    const EditLayout l = layout();
                    model.move_to(edit_model_hit(model, l, m.x, m.y), (m.keys & kStateShift) != 0);
                    dragging = true;
                    redraw();
                    return 0;
                }
                if (list) close(true);
                else open();
                return 0;
            }
            case Msg::ButtonUp:
                dragging = false;
                if (arrow_down) {
                    arrow_down = false;
                    redraw();
                }
                return 0;
            case Msg::MouseMove:
                if (dragging && (m.keys & kStateLeft) && editable()) {
                    model.move_to(edit_model_hit(model, layout(), m.x, m.y), true);
                    model.scroll_to_caret(layout().cols(), 1);
                    redraw();
                } else {
                    // Also ends a drag whose button release went unseen, since the move then
                    // reports the left button as up.
                    dragging = false;
                }
                return 0;
            case Msg::KeyDown: {
                if (m.p1 == kKeyTab) return Ctl::on(m);
                // F4, counted from F1, or Alt+Down.
                const bool drop_key = m.p1 == kKeyF1 + 3 || ((m.keys & kStateAlt) && m.p1 == kKeyDown);
                if (editable()) {
                    if (drop_key) {
                        command(kCtlDropDown);
                        return 0;
                    }
                    const EditResult r = edit_model_key(model, m, false, 1);
                    if (r == EditResult::Changed) edited();
                    else if (r == EditResult::Moved) {
                        model.scroll_to_caret(layout().cols(), 1);
                        redraw();
                    }
                    return 0;
                }
                if (drop_key) {
                    // With the list open the drop key accepts the highlighted item, just as Enter
                    // does.
                    if (list) choose(hot);
                    else open();
                    return 0;
                }
                if (list) {
                    const int n = static_cast<int>(items.size());
                    switch (m.p1) {
                        case kKeyUp: hot = std::max(0, hot - 1); break;
                        case kKeyDown: hot = std::min(n - 1, hot + 1); break;
                        case kKeyHome: hot = n > 0 ? 0 : -1; break;
                        case kKeyEnd: hot = n - 1; break;
                        case kKeyReturn: choose(hot); return 0;
                        case kKeyEscape: close(true); return 0;
                        default: return 0;
                    }
                    // Brings the new highlight into view and repaints the list.
                    list_changed();
                    return 0;
                }
                switch (m.p1) {
                    case kKeyUp: step(-1); break;
                    case kKeyDown: step(1); break;
                    case kKeyHome: step(-static_cast<int>(items.size())); break;
                    case kKeyEnd: step(static_cast<int>(items.size())); break;
                    default: break;
                }
                return 0;
            }
            case Msg::Char: {
                if (!editable()) return 0;
                const EditResult r = edit_model_char(model, m, false);
                if (r == EditResult::Changed) edited();
                else if (r == EditResult::Moved) redraw();
                return 0;
            }
            default:
                return Ctl::on(m);
        }
    }

    void paint(Painter& p, int width, int height) override {
        const bool enabled = enabled_tree(w);
        const uint32_t back = enabled ? kCtlColourWindow : kCtlColourFace;
        fill(p, 0, 0, width, height, back);
        ctl_draw_frame(p, Box{0, 0, width, height}, CtlFrame::Sunken);
        // Arrow button.
        const Box arrow{width - 2 - kArrowWidth, 2, width - 2, height - 2};
        fill(p, arrow.left, arrow.top, arrow.width(), arrow.height(), kCtlColourFace);
        // The arrow looks pressed as long as the list is open, not just while the mouse button is
        // down.
        ctl_draw_frame(p, arrow, (arrow_down || list) ? CtlFrame::Pressed : CtlFrame::Raised);
        const int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2 - 1;
        const uint32_t ink = enabled ? kCtlColourText : kCtlColourGreyText;
        // Draws a downward triangle from four centred rows of 7, 5, 3 and 1 pixels.
        for (int i = 0; i < 4; ++i) fill(p, cx - 3 + i, cy + i, 7 - 2 * i, 1, ink);
        const EditLayout l = layout();
        const Font* f = font_of(w);
        if (editable()) {
            EditLook look;
            look.focused = focused && enabled;
            look.text_rgb = ink;
            edit_model_draw(p, model, f, l, look);
            return;
        }
        const std::string text = sel >= 0 ? items[static_cast<size_t>(sel)] : std::string();
        const int ty = l.text_top(false);
        if (focused && enabled) {
            fill(p, l.area.left, l.area.top, l.area.width(), l.area.height(), kCtlColourHighlight);
            draw_text_at(p, f, l.text_left(), ty, text, kCtlColourHighlightText);
            ctl_draw_focus_rect(p, l.area);
        } else {
            draw_text_at(p, f, l.text_left(), ty, text, ink);
        }
    }
};

// Exported functions get the control through here, so they work with text that already includes
// outside changes. They test for null.
Combo* combo_of(Window w) {
    Combo* c = as<Combo>(w, kCtlCombo);
    if (c) c->sync();
    return c;
}

// The open list of a drop-down list: a child of the combo box's top-level
// window, so that it lies above the other controls.
class ComboList final : public Ctl {
public:
    // Kept as a window handle and looked up at each use through combo(), so no pointer to the
    // combo box is stored.
    Window owner = nullptr;
    // A release chooses an item only if the press also began in the list; the press that opened it
    // went to the field.
    bool pressed = false;

    // Taking the focus from the field would run Combo::on_focus(false), which closes the list
    // before the click could choose anything.
    bool can_take_focus() const override { return false; }

    Combo* combo() const { return as<Combo>(owner, kCtlCombo); }

    // Turns a client y into an item index, or -1 over the border or an empty row. With rows of 18
    // pixels and top = 3, y = 40 gives row 39 / 18 = 2, item 5. The y < 1 test is needed because
    // division truncates towards zero and would count y = 0 as row 0.
    int row_at(int y) const {
        Combo* c = combo();
        if (!c) return -1;
        const int r = (y - 1) / std::max(1, c->row_height());
        if (y < 1 || r >= c->shown_lines()) return -1;
        const int i = c->top + r;
        return i < static_cast<int>(c->items.size()) ? i : -1;
    }

    int64_t on(Message& m) override {
        switch (m.code) {
            case Msg::MouseMove:
                if (Combo* c = combo()) {
                    const int r = row_at(m.y);
                    // Off the items the last highlight stays, and moves within one row cause no
                    // repaint.
                    if (r >= 0 && r != c->hot) {
                        c->hot = r;
                        redraw();
                    }
                }
                return 0;
            case Msg::ButtonDown:
                pressed = m.p1 == kButtonLeft;
                return 0;
            case Msg::ButtonUp:
                if (m.p1 == kButtonLeft && pressed) {
                    pressed = false;
                    const int r = row_at(m.y);
                    if (r >= 0) {
                        // choose() notifies the parent, which may destroy the combo box; this
                        // reference keeps the object in memory so that its alive() test stays
                        // valid. choose() also destroys this list's window, so nothing here uses
                        // the list afterwards.
                        std::shared_ptr<Ctl> keep = find(owner);
                        if (Combo* c = combo()) c->choose(r);
                    }
                }
                return 0;
            case Msg::Wheel:
                if (Combo* c = combo()) {
                    const int n = static_cast<int>(c->items.size());
                    // One row per message, up for a positive p1. With 12 items and 10 rows top
                    // stays within 0 to 2. The highlight does not follow and can scroll out of
                    // view.
                    c->top = std::clamp(c->top + (m.p1 > 0 ? -1 : 1), 0, std::max(0, n - c->shown_lines()));
                    redraw();
                }
                return 0;
            case Msg::KeyDown:
                return 0;
            default:
                return Ctl::on(m);
        }
    }

    void paint(Painter& p, int width, int height) override {
        fill(p, 0, 0, width, height, kCtlColourWindow);
        frame_rect(p, 0, 0, width, height, kCtlColourText);
        Combo* c = combo();
        if (!c) return;
        const Font* f = font_of(owner);
        const int rh = c->row_height();
        for (int r = 0; r < c->shown_lines(); ++r) {
            const int i = c->top + r;
            if (i >= static_cast<int>(c->items.size())) break;
            // The one-pixel border offset and row height must match row_at() and
            // combo_list_item_rect(), or clicks would hit a different item from the one drawn.
            const int y = 1 + r * rh;
            uint32_t ink = kCtlColourText;
            if (i == c->hot) {
                fill(p, 1, y, width - 2, rh, kCtlColourHighlight);
                ink = kCtlColourHighlightText;
            }
            draw_text_at(p, f, 3, y + 1, c->items[static_cast<size_t>(i)], ink);
        }
    }
};

void Combo::open() {
    if (list || editable()) return;
    const Window top_window = window_toplevel(w);
    if (!top_window) return;
    hot = sel;
    const int n = static_cast<int>(items.size());
    const int shown = shown_lines();
    // Puts the selected item on the last visible row where possible: with 20 items, 10 rows and
    // sel 14, top becomes 5. Near the start, or with no selection, it stays 0.
    top = std::clamp(sel - shown + 1, 0, std::max(0, n - shown));
    if (top > sel && sel >= 0) top = sel;
    const WinRect c = client();
    const int height = shown * row_height() + 2;
    int x = 0, y = c.height;
    // The field's lower left corner is converted through screen coordinates because the list is
    // positioned in the top-level window.
    client_to_screen(w, x, y);
    screen_to_client(top_window, x, y);
    const WinRect tc = client_rect(top_window);
    // Moves the list above the field only if it does not fit below and does fit above. With a
    // window 300 high, a field 24 high ending at y = 280 and a list of 92, y becomes 280 - 24 - 92
    // = 164. If neither side fits it stays below.
    if (y + height > tc.height && y - c.height - height >= 0) y -= c.height + height;
    CtlParams lp;
    lp.parent = top_window;
    lp.x = x;
    lp.y = y;
    lp.width = c.width;
    lp.height = height;
    lp.window_style = 0;
    command(kCtlDropDown);
    // The handler may have destroyed the combo box. No list window exists yet, so returning here
    // leaves nothing behind.
    if (!alive()) return;
    Window l = ctl_create(kCtlComboList, lp);
    if (!l) return;
    if (auto* cl = as<ComboList>(l, kCtlComboList)) cl->owner = w;
    window_font_metrics_set(l, window_font_metrics(w));
    list = l;
    window_raise(l);
    window_show(l, true);
    redraw();
}

void Combo::close(bool notify_parent) {
    if (!list) return;
    Window l = list;
    list = nullptr;
    hot = -1;
    if (window_valid(l)) {
        // The windows the list lay over are repainted by the layer.
        window_destroy(l);
    }
    redraw();
    // Must stay last, because the handler may destroy the control; callers that go on afterwards
    // test alive().
    if (notify_parent) command(kCtlCloseUp);
}

// Scrolls just far enough to show the highlight: with 5 rows, top 0 and hot 7, top becomes 3 and
// rows 3 to 7 are visible. The final clamp avoids blank rows below the last item when there are
// enough items to fill the list.
void Combo::list_changed() {
    const int n = static_cast<int>(items.size());
    const int shown = shown_lines();
    if (hot >= 0) {
        if (hot < top) top = hot;
        if (hot >= top + shown) top = hot - shown + 1;
    }
    top = std::clamp(top, 0, std::max(0, n - shown));
    if (list) invalidate(list, false);
}

}  // namespace

std::shared_ptr<Ctl> make_combo() { return std::make_shared<Combo>(); }
std::shared_ptr<Ctl> make_combo_list() { return std::make_shared<ComboList>(); }

}  // namespace ctl

using ctl::combo_of;

Window combo_create(const CtlParams& params) { return ctl_create(kCtlCombo, params); }

int combo_add(Window combo, std::string_view text) {
    auto* c = combo_of(combo);
    if (!c) return -1;
    c->items.emplace_back(text);
    // Refreshes the scroll range and repaints the list if it is open when the item arrives.
    c->list_changed();
    return static_cast<int>(c->items.size()) - 1;
}

void combo_clear(Window combo) {
    if (auto* c = combo_of(combo)) {
        // The list closes before the items go, and without kCtlCloseUp. An editable box keeps its
        // typed text; a drop-down list loses its text with the selection.
        c->close(false);
        c->items.clear();
        c->sel = -1;
        if (!c->editable()) c->text_to("");
        c->redraw();
    }
}

int combo_count(Window combo) {
    auto* c = combo_of(combo);
    return c ? static_cast<int>(c->items.size()) : 0;
}

std::string combo_item_text(Window combo, int index) {
    auto* c = combo_of(combo);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
    return c->items[static_cast<size_t>(index)];
}

bool combo_select(Window combo, int index) {
    auto* c = combo_of(combo);
    return c && c->select(index);
}

int combo_selection(Window combo) {
    auto* c = combo_of(combo);
    // In an editable box typing does not touch sel, so this can name an item whose text differs
    // from the field.
    return c ? c->sel : -1;
}

void combo_visible_lines_set(Window combo, int lines) {
    // Zero or less restores sizing by item count; 1 becomes 2 and 15 becomes 10.
    if (auto* c = combo_of(combo)) c->lines = lines <= 0 ? 0 : std::clamp(lines, 2, 10);
}

int combo_visible_lines(Window combo) {
    auto* c = combo_of(combo);
    return c ? c->shown_lines() : 0;
}

void combo_show_list(Window combo, bool show) {
    // Opening and closing notify the parent, which may destroy the combo box; the reference keeps
    // the object valid until the call returns.
    auto keep = ctl::find(combo);
    auto* c = combo_of(combo);
    if (!c) return;
    if (show) c->open();
    else c->close(true);
}

bool combo_dropped(Window combo) {
    auto* c = combo_of(combo);
    return c && c->list;
}

Window combo_list_window(Window combo) {
    auto* c = combo_of(combo);
    return c ? c->list : nullptr;
}

WinRect combo_list_item_rect(Window combo, int index) {
    auto* c = combo_of(combo);
    if (!c || !c->list || index < c->top || index >= c->top + c->shown_lines() ||
        index >= static_cast<int>(c->items.size()))
        return {};
    const int rh = c->row_height();
    // Relative to the list's client area, inside its border. With top 3 and rows of 18 pixels,
    // item 5 starts at y = 37, which row_at() maps back to item 5.
    return WinRect{1, 1 + (index - c->top) * rh, client_rect(c->list).width - 2, rh};
}

}  // namespace plat
