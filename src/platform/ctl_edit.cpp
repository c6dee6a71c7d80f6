// Edit control and the drawing and key handling of edit fields.
#include "platform/ctl_edit.h"

#include <algorithm>

#include "platform/ctl_edit_model.h"
#include "platform/ctl_internal.h"

namespace plat {
namespace ctl {

// Lines are walked once: line_pos() finds the first visible one, and each later start is the
// previous line end plus one. The background is not painted here, so the caller must fill it
// first. A null font draws nothing, not even the caret.
void edit_model_draw(Painter& p, const EditModel& m, const Font* f, const EditLayout& l, const EditLook& look) {
    if (!f) return;
    const int cw = l.cell.cell_width, ch = l.cell.cell_height;
    const int left = l.text_left(), top = l.text_top(m.multi_line);
    const int cols = l.cols(), lines = l.lines(m.multi_line);
    const size_t s0 = m.sel_start(), s1 = m.sel_end();
    const bool show_sel = look.focused && s0 != s1;
    const int first = m.multi_line ? m.first_line : 0;
    const int count = m.line_count();
    size_t next = m.line_pos(first);
    // One line more than the fully visible count is visited, so that a line cut off at the bottom
    // edge still shows.
    for (int n = first; n < count && n < first + lines + 1; ++n) {
        const size_t ls = next;
        const size_t le = m.line_end(ls);
        const std::string_view line = std::string_view(m.text).substr(ls, le - ls);
        next = le + 1;
        const int y = top + (n - first) * ch;
        if (y >= l.area.bottom) break;
        // Limiting the offset gives an empty piece for a line shorter than first_col, where
        // substr() would otherwise throw.
        const size_t from = std::min<size_t>(static_cast<size_t>(m.first_col), line.size());
        const size_t len = std::min<size_t>(line.size() - from, static_cast<size_t>(cols + 1));
        std::string shown(line.substr(from, len));
        // Masking happens before any drawing, so the highlighted piece cut from shown further down
        // is masked as well.
        if (look.mask)
            std::fill(shown.begin(), shown.end(), look.mask);
        draw_text_at(p, f, left, y, shown, look.text_rgb);
        if (show_sel) {
            // Selected characters of this line, inverted.
            const size_t a = std::max(s0, ls + from), b = std::min(s1, ls + from + len);
            // a and b are the overlap of the selection and the shown piece, as text offsets. With
            // ls = 10, from = 2, len = 5 and a selection from 8 to 14 they become 12 and 14: two
            // cells, starting at the left edge.
            if (a < b) {
                const int x0 = left + static_cast<int>(a - ls - from) * cw;
                fill(p, x0, y, static_cast<int>(b - a) * cw, ch, kCtlColourHighlight);
                draw_text_at(p, f, x0, y, std::string_view(shown).substr(a - ls - from, b - a), kCtlColourHighlightText);
            }
            // A selected line end shows as one highlighted cell.
            if (m.multi_line && s0 <= ls + line.size() && s1 > ls + line.size() && line.size() >= from &&
                line.size() - from <= static_cast<size_t>(cols))
                fill(p, left + static_cast<int>(line.size() - from) * cw, y, cw / 2 + 1, ch, kCtlColourHighlight);
        }
    }
    if (look.focused) {
        const int line = m.multi_line ? m.line_of(m.caret) - first : 0;
        const int col = m.col_of(m.caret) - m.first_col;
        // A caret scrolled out of view is not drawn. col may equal cols, because the caret can
        // stand just after the last full column.
        if (line >= 0 && line < lines && col >= 0 && col <= cols) {
            const int x = left + col * cw;
            fill(p, x, top + line * ch, 1, ch, look.text_rgb);
        }
    }
}

// Half a cell is added so that a click goes to the nearer gap between characters. With 8-pixel
// cells, text_left() 2 and no scrolling, x = 5 gives (3 + 4) / 8 = column 0 and x = 7 gives (5 +
// 4) / 8 = column 1. pos_of() limits points past the end of a line or of the text.
size_t edit_model_hit(const EditModel& m, const EditLayout& l, int x, int y) {
    const int cw = std::max(1, l.cell.cell_width), ch = std::max(1, l.cell.cell_height);
    const int col = m.first_col + std::max(0, (x - l.text_left() + cw / 2) / cw);
    int line = 0;
    if (m.multi_line) line = m.first_line + std::max(0, (y - l.text_top(true)) / ch);
    return m.pos_of(line, col);
}

EditResult edit_model_key(EditModel& m, const Message& msg, bool read_only, int page_lines) {
    const bool shift = (msg.keys & kStateShift) != 0;
    const bool ctrl = (msg.keys & kStateControl) != 0;
    const size_t old_caret = m.caret, old_anchor = m.anchor;
    switch (msg.p1) {
        case kKeyLeft:
            // Without Shift, a selection collapses to its edge on the side of the arrow. The test
            // for caret > 0 below matters because caret is unsigned: 0 - 1 would wrap, and
            // move_to() would then clamp it to the end of the text.
            if (!shift && m.has_selection()) m.move_to(m.sel_start(), false);
            else if (m.caret > 0) m.move_to(m.caret - 1, shift);
            break;
        case kKeyRight:
            if (!shift && m.has_selection()) m.move_to(m.sel_end(), false);
            else m.move_to(m.caret + 1, shift);
            break;
        case kKeyHome:
            m.move_to(ctrl || !m.multi_line ? 0 : m.line_start(m.caret), shift);
            break;
        case kKeyEnd:
            m.move_to(ctrl || !m.multi_line ? m.text.size() : m.line_end(m.caret), shift);
            break;
        case kKeyUp:
        case kKeyDown:
        case kKeyPageUp:
        case kKeyPageDown: {
            if (!m.multi_line) return EditResult::None;
            const int step = (msg.p1 == kKeyUp || msg.p1 == kKeyDown) ? 1 : std::max(1, page_lines);
            const int dir = (msg.p1 == kKeyUp || msg.p1 == kKeyPageUp) ? -1 : 1;
            const int line = std::clamp(m.line_of(m.caret) + dir * step, 0, m.line_count() - 1);
            m.move_to(m.pos_of(line, m.col_of(m.caret)), shift);
            break;
        }
        case kKeyDelete:
            if (read_only) return EditResult::None;
            return m.del() ? EditResult::Changed : EditResult::None;
        default:
            return EditResult::None;
    }
    // Comparing the anchor too reports a selection that was dropped while the caret stayed put,
    // which still needs a repaint.
    return (m.caret != old_caret || m.anchor != old_anchor) ? EditResult::Moved : EditResult::None;
}

EditResult edit_model_char(EditModel& m, const Message& msg, bool read_only) {
    const int64_t ch = msg.p1;
    // This comes before the read-only test, so selecting all works in read-only fields. It is
    // accepted as character code 1 or as the letter with Control held.
    if (ch == 1 || ((msg.keys & kStateControl) && (ch == 'a' || ch == 'A'))) {
        m.select_all();
        return EditResult::Moved;
    }
    if (msg.keys & kStateControl) return EditResult::None;
    if (read_only) return EditResult::None;
    if (ch == 8) return m.backspace() ? EditResult::Changed : EditResult::None;
    if (ch == 13) {
        if (!m.multi_line) return EditResult::None;
        return m.insert("\n") ? EditResult::Changed : EditResult::None;
    }
    // Only codes that fit in one byte get in, since the model counts one byte as one character.
    if (ch < 32 || ch == 127 || ch > 255) return EditResult::None;
    const char c = static_cast<char>(static_cast<unsigned char>(ch));
    return m.insert(std::string_view(&c, 1)) ? EditResult::Changed : EditResult::None;
}

namespace {

// The text is held both in model and as the window text, and last is the version they agreed on.
// Code that changes model.text must update last and the window text together; if only one is
// updated, the next sync() sees a difference, reloads the model from the window and loses the
// caret, selection, scroll position and modify flag.
class Edit final : public Ctl {
public:
    EditModel model;
    std::string last;  // the window text as this control last saw it
    bool modified = false;
    bool dragging = false;
    char mask = kEditDefaultMask;

    bool create(const CtlParams*) override {
        model.multi_line = (style & kEditMultiLine) != 0;
        model.set(window_text(w));
        last = model.text;
        return true;
    }

    bool read_only() const { return (style & kEditReadOnly) != 0; }

    // Text set through the window system behaves like a text set here.
    void sync() {
        std::string cur = window_text(w);
        if (cur != last) {
            model.set(cur);
            last = std::move(cur);
            modified = false;
        }
    }

    EditLayout layout() const {
        const WinRect c = client();
        return EditLayout{Box{0, 0, c.width, c.height}, cell_of(w)};
    }

    void update_view() {
        const EditLayout l = layout();
        // Scrolling comes first so that the bars and the repaint use the new first line and
        // column.
        model.scroll_to_caret(l.cols(), l.lines(model.multi_line));
        update_bars();
        redraw();
    }

    void update_bars() {
        const uint32_t ws = window_style(w);
        const EditLayout l = layout();
        if (ws & kStyleVScroll) {
            ScrollInfo si{0, std::max(0, model.line_count() - 1), l.lines(model.multi_line), model.first_line};
            scroll_info_set(w, kBarVertical, si, kScrollSetRange | kScrollSetPage | kScrollSetPosition, true);
        }
        if (ws & kStyleHScroll) {
            ScrollInfo si{0, model.longest_line(), l.cols(), model.first_col};
            scroll_info_set(w, kBarHorizontal, si, kScrollSetRange | kScrollSetPage | kScrollSetPosition, true);
        }
    }

    void changed() {
        modified = true;
        last = model.text;
        window_text_set(w, model.text);
        update_view();
        // The parent is told last, when model, window text and view already agree, so its handler
        // can read the new text.
        command(kCtlEditChange);
    }

    void set_text(std::string_view t) {
        model.set(t);
        last = model.text;
        modified = false;
        window_text_set(w, model.text);
        update_view();
    }

    void on_focus(bool gained) override {
        if (!gained) dragging = false;
        command(gained ? kCtlSetFocus : kCtlKillFocus);
    }

    void on_tab_in() override {
        // Without this, the selection could be made on text that has since been replaced through
        // the window.
        sync();
        model.select_all();
        update_view();
    }

    // Moves the view but not the caret. It must not end in update_view(), whose scroll_to_caret()
    // would pull the view straight back.
    void scroll(bool vertical, const Message& m) {
        const EditLayout l = layout();
        const int page = vertical ? l.lines(true) : l.cols();
        int& pos = vertical ? model.first_line : model.first_col;
        const int maxv = vertical ? std::max(0, model.line_count() - 1) : model.longest_line();
        switch (m.p1) {
            case kScrollLineUp: pos -= 1; break;
            case kScrollLineDown: pos += 1; break;
            case kScrollPageUp: pos -= page; break;
            case kScrollPageDown: pos += page; break;
            case kScrollThumbPosition:
            case kScrollThumbTrack: pos = static_cast<int>(m.p2); break;
            case kScrollTop: pos = 0; break;
            case kScrollBottom: pos = maxv; break;
            default: return;
        }
        pos = std::clamp(pos, 0, maxv);
        update_bars();
        redraw();
    }

    int64_t on(Message& m) override {
        sync();
        switch (m.code) {
            case Msg::ButtonDown:
            case Msg::ButtonDouble: {
                if (m.p1 != kButtonLeft) return 0;
                if (focus_get() != w) {
                    focus_set(w);
                    // Taking the focus can run the parent's handler through on_focus(), and the
                    // control may be gone afterwards, so this is tested before the model is
                    // touched.
                    if (!alive()) return 0;
                }
                const EditLayout l = layout();
                const size_t pos = edit_model_hit(model, l, m.x, m.y);
                if (m.code == Msg::ButtonDouble) {
                    // The dragging flag is not set here, so moving the mouse after a double click
                    // leaves the word selected.
                    select_word(pos);
                } else {
                    model.move_to(pos, (m.keys & kStateShift) != 0);
                    dragging = true;
                }
                update_view();
                return 0;
            }
            case Msg::MouseMove:
                if (dragging && (m.keys & kStateLeft)) {
                    model.move_to(edit_model_hit(model, layout(), m.x, m.y), true);
                    update_view();
                } else {
                    dragging = false;
                }
                return 0;
            case Msg::ButtonUp:
                dragging = false;
                return 0;
            case Msg::KeyDown: {
                if (m.p1 == kKeyTab) return Ctl::on(m);
                const EditResult r = edit_model_key(model, m, read_only(), layout().lines(model.multi_line));
                if (r == EditResult::Changed) changed();
                else if (r == EditResult::Moved) update_view();
                return 0;
            }
            case Msg::Char: {
                const EditResult r = edit_model_char(model, m, read_only());
                if (r == EditResult::Changed) changed();
                else if (r == EditResult::Moved) update_view();
                return 0;
            }
            case Msg::HScroll:
            case Msg::VScroll:
                scroll(m.code == Msg::VScroll, m);
                return 0;
            case Msg::Wheel:
                if (!model.multi_line) return 0;
                {
                    Message s;
                    s.p1 = m.p1 > 0 ? kScrollLineUp : kScrollLineDown;
                    // A p1 of 240 gives 240 / 120 * 3 = 6 one-line steps; 60 gives 0, raised to 1,
                    // so small turns still scroll.
                    const int steps = std::max<int>(1, static_cast<int>(std::abs(m.p1) / 120) * 3);
                    for (int i = 0; i < steps; ++i) scroll(true, s);
                }
                return 0;
            case Msg::Size:
                update_view();
                return 0;
            default:
                return Ctl::on(m);
        }
    }

    // A word is a run of bytes above the space character, punctuation included; the unsigned cast
    // keeps bytes from 128 up in it. In "ab cd", position 4 selects "cd" and position 2, at the
    // space, selects "ab". Between two spaces the selection is empty.
    void select_word(size_t pos) {
        auto word = [&](size_t i) {
            const unsigned char c = static_cast<unsigned char>(model.text[i]);
            return c > ' ' && c != '\n';
        };
        size_t a = pos, b = pos;
        while (a > 0 && word(a - 1)) --a;
        while (b < model.text.size() && word(b)) ++b;
        model.select(a, b);
    }

    void paint(Painter& p, int width, int height) override {
        const bool enabled = enabled_tree(w);
        EditLook look;
        look.focused = focused && enabled;
        look.mask = (style & kEditPassword) ? mask : 0;
        look.back_rgb = (enabled && !read_only()) ? kCtlColourWindow : kCtlColourFace;
        look.text_rgb = enabled ? kCtlColourText : kCtlColourGreyText;
        fill(p, 0, 0, width, height, look.back_rgb);
        edit_model_draw(p, model, font_of(w), layout(), look);
    }
};

// The public functions below reach the control through this. Null means that the window is not an
// edit control, so callers test for it; the sync makes them work on the current window text.
Edit* edit_of(Window w) {
    Edit* e = as<Edit>(w, kCtlEdit);
    if (e) e->sync();
    return e;
}

}  // namespace

std::shared_ptr<Ctl> make_edit() { return std::make_shared<Edit>(); }

}  // namespace ctl

using ctl::edit_of;

Window edit_create(const CtlParams& params) { return ctl_create(kCtlEdit, params); }

void edit_text_set(Window edit, std::string_view text) {
    if (auto* e = edit_of(edit)) e->set_text(text);
}

std::string edit_text(Window edit) {
    auto* e = edit_of(edit);
    return e ? e->model.text : std::string();
}

// The sync in edit_of() can clear the flag just before it is read, if the window text was replaced
// in the meantime.
bool edit_modified(Window edit) {
    auto* e = edit_of(edit);
    return e && e->modified;
}

void edit_modified_set(Window edit, bool modified) {
    if (auto* e = edit_of(edit)) e->modified = modified;
}

void edit_select(Window edit, int start, int end) {
    auto* e = edit_of(edit);
    if (!e) return;
    const size_t n = e->model.text.size();
    // start may lie after end: 5 and 2 put the anchor at 5 and the caret at 2, selecting the three
    // characters from offset 2.
    const size_t a = start < 0 ? 0 : std::min<size_t>(static_cast<size_t>(start), n);
    const size_t b = end < 0 ? n : std::min<size_t>(static_cast<size_t>(end), n);
    e->model.select(a, b);
    e->update_view();
}

void edit_select_all(Window edit) { edit_select(edit, 0, -1); }

// The ends come back in ascending order whichever of them holds the caret; edit_caret() tells
// which one it is.
void edit_selection(Window edit, int& start, int& end) {
    start = end = 0;
    if (auto* e = edit_of(edit)) {
        start = static_cast<int>(e->model.sel_start());
        end = static_cast<int>(e->model.sel_end());
    }
}

void edit_replace_selection(Window edit, std::string_view text) {
    auto* e = edit_of(edit);
    if (!e) return;
    // Follows changed() except for the modify flag and the kCtlEditChange notification. The
    // read-only style does not stop this call.
    e->model.insert(text);
    e->last = e->model.text;
    window_text_set(edit, e->model.text);
    e->update_view();
}

void edit_read_only_set(Window edit, bool read_only) {
    if (auto* e = edit_of(edit)) {
        e->style = read_only ? (e->style | kEditReadOnly) : (e->style & ~kEditReadOnly);
        e->redraw();
    }
}

bool edit_read_only(Window edit) {
    auto* e = edit_of(edit);
    return e && e->read_only();
}

void edit_mask_set(Window edit, char mask) {
    if (auto* e = edit_of(edit)) {
        // Zero is never stored, because a zero mask in EditLook means plain text.
        e->mask = mask ? mask : kEditDefaultMask;
        e->redraw();
    }
}

int edit_caret(Window edit) {
    auto* e = edit_of(edit);
    return e ? static_cast<int>(e->model.caret) : 0;
}

int edit_line_count(Window edit) {
    auto* e = edit_of(edit);
    // 0 marks a window that is not an edit control, since even an empty text counts as one line.
    return e ? e->model.line_count() : 0;
}

int edit_line_from_char(Window edit, int position) {
    auto* e = edit_of(edit);
    if (!e) return 0;
    return e->model.line_of(position < 0 ? e->model.caret : static_cast<size_t>(position));
}

int edit_first_visible_line(Window edit) {
    auto* e = edit_of(edit);
    return e ? e->model.first_line : 0;
}

int edit_first_visible_column(Window edit) {
    auto* e = edit_of(edit);
    return e ? e->model.first_col : 0;
}

}  // namespace plat
