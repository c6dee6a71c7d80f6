// Report list.
#include "platform/ctl_listview.h"

#include <algorithm>
#include <vector>

#include "platform/ctl_internal.h"

namespace plat {
namespace ctl {
namespace {

// Keeps a table of rows and columns, paints it and turns mouse, keys and calls into selection,
// focus and scrolling. Input handlers and list_item_state_set first build the wanted state of all
// the rows, then apply() moves rows there through change(), which asks the parent before and tells
// it after. Parent code can therefore run in the middle of an operation, so the window and row
// indexes are checked again after notifications. Scrolling is counted in whole rows from top, and
// update_bar() keeps top and the scroll bar in step with the row count and window size.
struct Column {
    std::string header;
    int width = 0;
};

struct Row {
    std::vector<std::string> texts;
    uint32_t state = 0;
};

class ReportList final : public Ctl {
public:
    std::vector<Column> columns;
    std::vector<Row> rows;
    int top = 0;
    // Fixed end of a Shift range, as a row index, or -1 for none. Inserting and deleting rows
    // adjust it so that it stays with its row.
    int anchor = -1;
    // Set while update_bar() changes the window style. A Size message arriving during that change
    // calls update_bar() again, which then returns at once.
    bool in_size = false;

    bool single() const { return (style & kListSingleSel) != 0; }
    int header_height() const { return (style & kListNoHeader) ? 0 : cell_of(w).cell_height + 6; }
    int row_height() const { return cell_of(w).cell_height + 4; }
    // Whole rows that fit under the header, at least 1 so that paging still moves in a tiny
    // window. Height 200 with a header of 22 and rows of 20 gives 178 / 20 = 8.
    int page() const { return std::max(1, (client().height - header_height()) / std::max(1, row_height())); }
    int count() const { return static_cast<int>(rows.size()); }

    int text_width(std::string_view t) const {
        const Font* f = font_of(w);
        return f ? font_text_width(*f, t) : static_cast<int>(t.size()) * cell_of(w).cell_width;
    }

    int focused_row() const {
        for (int i = 0; i < count(); ++i)
            if (rows[static_cast<size_t>(i)].state & kListStateFocused) return i;
        return -1;
    }

    // One line's change through the notifications.
    bool change(int i, uint32_t new_state) {
        if (i < 0 || i >= count()) return false;
        const uint32_t old = rows[static_cast<size_t>(i)].state;
        // A row already in the wanted state counts as success and sends nothing.
        if (old == new_state) return true;
        ListNotify n;
        n.item = i;
        n.old_state = old;
        n.new_state = new_state;
        if (notify(n, kCtlListChanging) != 0) return false;
        // The parent's handler may have destroyed the window, removed rows or changed this row.
        // The answer was given for the old state, so the change is dropped if that state no longer
        // holds.
        if (!alive() || i >= count() || rows[static_cast<size_t>(i)].state != old) return false;
        // Stored before kCtlListChanged goes out, so a parent that reads the state in its handler
        // gets the new one.
        rows[static_cast<size_t>(i)].state = new_state;
        redraw();
        ListNotify d;
        d.item = i;
        d.old_state = old;
        d.new_state = new_state;
        notify(d, kCtlListChanged);
        return true;
    }

    // Moves every line to its wanted state: first the lines that only lose
    // state, then the others, each in line order.
    bool apply(const std::vector<uint32_t>& want) {
        bool all = true;
        // Pass 0 handles rows that only lose bits, pass 1 the rest. This way the old selection is
        // gone before the new one is reported.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t j = 0; j < want.size(); ++j) {
                // Each change() can run parent code, so the window and the row count are tested
                // again on every round.
                if (!alive()) return false;
                if (j >= rows.size()) break;
                const uint32_t cur = rows[j].state;
                if (cur == want[j]) continue;
                // No wanted bit is missing from the current state. Going from 3 to 0 only loses;
                // going from 2 to 1 gains the selected bit and waits for pass 1.
                const bool only_loses = (want[j] & ~cur) == 0;
                if ((pass == 0) != only_loses) continue;
                // A refusal does not stop the remaining rows; it only makes the final result
                // false.
                if (!change(static_cast<int>(j), want[j])) all = false;
            }
        }
        return all;
    }

    // A copy to edit: callers work out the complete target first, and the rows themselves change
    // only in apply().
    std::vector<uint32_t> states() const {
        std::vector<uint32_t> s;
        s.reserve(rows.size());
        for (const Row& r : rows) s.push_back(r.state);
        return s;
    }

    // A click or key on line i (-1: below the lines).
    void pick(int i, uint32_t keys) {
        const bool ctrl = (keys & kStateControl) != 0;
        // With single selection Shift is ignored, so a Shift+click acts as a plain click and also
        // moves the anchor.
        const bool shift = (keys & kStateShift) != 0 && !single();
        std::vector<uint32_t> want = states();
        if (i < 0) {
            // With Ctrl or Shift held, a click below the rows leaves the selection as it is.
            // Without them only the selected bits are cleared and the focus bit stays.
            if (ctrl || shift) return;
            for (uint32_t& s : want) s &= ~kListStateSelected;
            apply(want);
            return;
        }
        for (uint32_t& s : want) s &= ~kListStateFocused;
        if (shift) {
            // Without a usable anchor the range is just row i. With anchor 2 and i 5 it covers
            // rows 2 to 5; the anchor is not moved, so a following Shift+click on 3 gives 2 to 3.
            const int a = anchor >= 0 && anchor < count() ? anchor : i;
            const int lo = std::min(a, i), hi = std::max(a, i);
            for (int j = 0; j < count(); ++j) {
                uint32_t& s = want[static_cast<size_t>(j)];
                if (j >= lo && j <= hi) s |= kListStateSelected;
                else if (!ctrl) s &= ~kListStateSelected;
            }
        } else if (ctrl) {
            // With several selections allowed, only row i flips. In a single-selection list,
            // selecting i must clear the others first, while a Ctrl+click on the selected row
            // leaves none selected.
            if (!single()) want[static_cast<size_t>(i)] ^= kListStateSelected;
            else if (want[static_cast<size_t>(i)] & kListStateSelected) want[static_cast<size_t>(i)] &= ~kListStateSelected;
            else {
                for (uint32_t& s : want) s &= ~kListStateSelected;
                want[static_cast<size_t>(i)] |= kListStateSelected;
            }
            anchor = i;
        } else {
            for (uint32_t& s : want) s &= ~kListStateSelected;
            want[static_cast<size_t>(i)] |= kListStateSelected;
            anchor = i;
        }
        want[static_cast<size_t>(i)] |= kListStateFocused;
        apply(want);
        // apply() may have ended with the window destroyed by the parent, and scrolling needs a
        // live one.
        if (alive()) ensure_visible(i);
    }

    // Keys that move the focus only (Ctrl): the focus changes alone.
    void focus_only(int i) {
        // Needs a valid i; the key handler has already returned for an empty list. The anchor
        // stays put, so a later Shift range still starts from the old row.
        std::vector<uint32_t> want = states();
        for (uint32_t& s : want) s &= ~kListStateFocused;
        want[static_cast<size_t>(i)] |= kListStateFocused;
        apply(want);
        if (alive()) ensure_visible(i);
    }

    bool set_state(int item, uint32_t state, uint32_t mask) {
        // Item -1 stands for all the rows; other indexes must exist.
        if (item < -1 || item >= count()) return false;
        std::vector<uint32_t> want = states();
        for (int j = 0; j < count(); ++j) {
            if (item != -1 && j != item) continue;
            uint32_t& s = want[static_cast<size_t>(j)];
            // Bits outside mask survive: state 3 with mask 1 and state 0 becomes 2, so the row is
            // deselected but keeps the focus.
            s = (s & ~mask) | (state & mask);
        }
        // One focused line: the focus leaves the others.
        if (item >= 0 && (mask & kListStateFocused) && (state & kListStateFocused))
            for (int j = 0; j < count(); ++j)
                if (j != item) want[static_cast<size_t>(j)] &= ~kListStateFocused;
        if (single() && item >= 0 && (mask & kListStateSelected) && (state & kListStateSelected))
            for (int j = 0; j < count(); ++j)
                if (j != item) want[static_cast<size_t>(j)] &= ~kListStateSelected;
        return apply(want);
    }

    void ensure_visible(int i) {
        if (i < 0 || i >= count()) return;
        const int pg = page();
        if (i < top) top = i;
        // Scrolls just far enough to make i the last whole row: i 12 with a page of 8 gives top 5,
        // showing rows 5 to 12.
        if (i >= top + pg) top = i - pg + 1;
        clamp_top();
        update_bar();
        redraw();
    }

    // The last page stays full: 20 rows with a page of 8 allow top 0 to 12. When the rows all fit,
    // top is 0.
    void clamp_top() { top = std::clamp(top, 0, std::max(0, count() - page())); }

    void update_bar() {
        if (in_size) return;
        const bool need = count() > page();
        const uint32_t ws = window_style(w);
        // The style is touched only when the need for a bar changes, not at each update.
        if (need != ((ws & kStyleVScroll) != 0)) {
            in_size = true;
            window_style_set(w, need ? (ws | kStyleVScroll) : (ws & ~kStyleVScroll));
            in_size = false;
            if (!alive()) return;
        }
        // Callers may have moved top freely or removed rows, so it is brought into range before
        // the bar shows it.
        clamp_top();
        if (window_style(w) & kStyleVScroll) {
            // The range is in row indexes, 0 to 19 for 20 rows, so a thumb position can be used
            // directly as top.
            ScrollInfo si{0, std::max(0, count() - 1), page(), top};
            scroll_info_set(w, kBarVertical, si, kScrollSetRange | kScrollSetPage | kScrollSetPosition, true);
        }
    }

    int item_at(int x, int y) const {
        (void)x;
        // x plays no part, so a point right of the last column still hits a row. With a header of
        // 22, rows of 20 and top 5, y 70 gives 5 + 48 / 20 = 7.
        const int hh = header_height();
        if (y < hh) return -1;
        const int i = top + (y - hh) / std::max(1, row_height());
        return i < count() ? i : -1;
    }

    int64_t on(Message& m) override {
        switch (m.code) {
            case Msg::ButtonDown:
            case Msg::ButtonDouble: {
                if (m.p1 != kButtonLeft && m.p1 != kButtonRight) return 0;
                // Focus comes before selection, so the rows are painted as active. Moving it can
                // run other handlers, hence the test that the window still exists.
                if (focus_get() != w) {
                    focus_set(w);
                    if (!alive()) return 0;
                }
                // A press on the header takes the focus but selects nothing and sends no click.
                if (m.y < header_height()) return 0;
                const int i = item_at(m.x, m.y);
                // A right click leaves the selection alone, yet the parent still gets
                // kCtlListClick with the row under the pointer.
                if (m.p1 == kButtonLeft) pick(i, m.keys);
                if (!alive()) return 0;
                ListNotify n;
                n.item = i;
                n.keys = m.keys;
                notify(n, kCtlListClick);
                return 0;
            }
            case Msg::KeyDown: {
                if (m.p1 == kKeyTab) return Ctl::on(m);
                if (rows.empty()) return 0;
                const int f = focused_row();
                int target = -1;
                switch (m.p1) {
                    // With no focused row the arrows go to row 0; otherwise they stop at the first
                    // and last row instead of wrapping round.
                    case kKeyUp: target = f < 0 ? 0 : std::max(0, f - 1); break;
                    case kKeyDown: target = f < 0 ? 0 : std::min(count() - 1, f + 1); break;
                    case kKeyHome: target = 0; break;
                    case kKeyEnd: target = count() - 1; break;
                    case kKeyPageUp: target = std::max(0, (f < 0 ? 0 : f) - page()); break;
                    case kKeyPageDown: target = std::min(count() - 1, (f < 0 ? 0 : f) + page()); break;
                    case kKeyCharacter:
                        if (m.p2 == ' ') {
                            const int i = f < 0 ? 0 : f;
                            // Space acts on the focused row, or row 0 if there is none. Only Ctrl
                            // is passed on, so Shift+Space selects like plain Space.
                            pick(i, (m.keys & kStateControl) ? kStateControl : 0);
                        }
                        return 0;
                    default: return 0;
                }
                // Ctrl wins over Shift: with both held, only the focus moves.
                if (m.keys & kStateControl) focus_only(target);
                else pick(target, m.keys & kStateShift);
                return 0;
            }
            case Msg::VScroll: {
                switch (m.p1) {
                    // These steps may push top out of range; update_bar() clamps it. For
                    // kScrollBottom, count() ends up as the start of the last full page.
                    case kScrollLineUp: top -= 1; break;
                    case kScrollLineDown: top += 1; break;
                    case kScrollPageUp: top -= page(); break;
                    case kScrollPageDown: top += page(); break;
                    case kScrollThumbPosition:
                    case kScrollThumbTrack: top = static_cast<int>(m.p2); break;
                    case kScrollTop: top = 0; break;
                    case kScrollBottom: top = count(); break;
                    default: return 0;
                }
                update_bar();
                redraw();
                return 0;
            }
            case Msg::Wheel:
                // Three rows per message; only the sign of p1 counts, not its size.
                top += m.p1 > 0 ? -3 : 3;
                update_bar();
                redraw();
                return 0;
            case Msg::Size:
                update_bar();
                redraw();
                return 0;
            default:
                return Ctl::on(m);
        }
    }

    void paint(Painter& p, int width, int height) override {
        fill(p, 0, 0, width, height, kCtlColourWindow);
        const Font* f = font_of(w);
        const CellMetrics cm = cell_of(w);
        const int hh = header_height();
        int x = 0;
        if (hh > 0) {
            fill(p, 0, 0, width, hh, kCtlColourFace);
            for (const Column& c : columns) {
                ctl_draw_frame(p, Box{x, 0, x + c.width, hh}, CtlFrame::Raised);
                // Clips the header text to its own cell, so that a long one does not run into the
                // next; the clip is lifted again before the next frame is drawn.
                p.set_clip(Region::from_box(Box{x + 2, 0, x + c.width - 2, hh}));
                draw_text_at(p, f, x + 4, (hh - cm.cell_height) / 2, c.header, kCtlColourText);
                p.set_clip(std::nullopt);
                x += c.width;
            }
        }
        const int rh = row_height();
        int total = 0;
        for (const Column& c : columns) total += c.width;
        // The highlight and focus rectangle end at the last column or the window edge, whichever
        // comes first.
        const int row_w = std::min(width, std::max(total, 1));
        for (int i = top; i < count(); ++i) {
            const int y = hh + (i - top) * rh;
            if (y >= height) break;
            const Row& r = rows[static_cast<size_t>(i)];
            uint32_t ink = kCtlColourText;
            if (r.state & kListStateSelected) {
                const bool active = focused;
                fill(p, 0, y, row_w, rh, active ? kCtlColourHighlight : kCtlColourInactiveHighlight);
                ink = active ? kCtlColourHighlightText : kCtlColourText;
            }
            int cx = 0;
            for (size_t c = 0; c < columns.size(); ++c) {
                const int cwid = columns[c].width;
                // A row may hold fewer texts than there are columns; the missing cells stay blank.
                if (c < r.texts.size() && !r.texts[c].empty()) {
                    p.set_clip(Region::from_box(Box{cx, y, cx + cwid - 2, y + rh}));
                    draw_text_at(p, f, cx + 4, y + 2, r.texts[c], ink);
                    p.set_clip(std::nullopt);
                }
                cx += cwid;
            }
            if (focused && (r.state & kListStateFocused)) ctl_draw_focus_rect(p, Box{0, y, row_w, y + rh});
        }
    }
};

// Null for a window of another class. The pointer does not keep the state alive, so a caller that
// triggers notifications must also hold the shared_ptr from find().
ReportList* list_of(Window w) { return as<ReportList>(w, kCtlReportList); }

}  // namespace

std::shared_ptr<Ctl> make_report_list() { return std::make_shared<ReportList>(); }

}  // namespace ctl

using ctl::list_of;

Window list_create(const CtlParams& params) { return ctl_create(kCtlReportList, params); }

int list_column_add(Window list, std::string_view header, int width) {
    auto* l = list_of(list);
    if (!l) return -1;
    // Starts at width 0, then goes through list_column_width_set so that the two content-based
    // widths work here too. Existing rows are left as they are.
    l->columns.push_back(ctl::Column{std::string(header), 0});
    const int c = static_cast<int>(l->columns.size()) - 1;
    list_column_width_set(list, c, width);
    return c;
}

int list_column_count(Window list) {
    auto* l = list_of(list);
    return l ? static_cast<int>(l->columns.size()) : 0;
}

void list_column_width_set(Window list, int column, int width) {
    auto* l = list_of(list);
    if (!l || column < 0 || column >= static_cast<int>(l->columns.size())) return;
    ctl::Column& c = l->columns[static_cast<size_t>(column)];
    if (width == kListWidthOfHeader) {
        width = l->text_width(c.header) + 12;
    } else if (width == kListWidthOfTexts) {
        // Widest text among the rows present now; rows added later do not widen the column. An
        // empty list gives just the margin of 12.
        width = 0;
        for (const ctl::Row& r : l->rows)
            if (static_cast<size_t>(column) < r.texts.size())
                width = std::max(width, l->text_width(r.texts[static_cast<size_t>(column)]));
        width += 12;
    }
    // Negative widths other than the two special values become 0.
    c.width = std::max(0, width);
    l->redraw();
}

int list_column_width(Window list, int column) {
    auto* l = list_of(list);
    if (!l || column < 0 || column >= static_cast<int>(l->columns.size())) return 0;
    return l->columns[static_cast<size_t>(column)].width;
}

int list_item_insert(Window list, int index, std::string_view text) {
    auto* l = list_of(list);
    if (!l) return -1;
    if (index < 0 || index > l->count()) index = l->count();
    ctl::Row r;
    r.texts.emplace_back(text);
    l->rows.insert(l->rows.begin() + index, std::move(r));
    // Keeps the anchor on its row: anchor 3 becomes 4 after an insert at 2. An anchor of -1 is
    // below any index here and stays.
    if (l->anchor >= index) ++l->anchor;
    l->update_bar();
    l->redraw();
    return index;
}

bool list_item_delete(Window list, int index) {
    auto* l = list_of(list);
    if (!l || index < 0 || index >= l->count()) return false;
    l->rows.erase(l->rows.begin() + index);
    // Deleting the anchor row drops the anchor; deleting an earlier one moves it up, from 3 to 2.
    // No ListNotify is sent, even if the row was selected.
    if (l->anchor == index) l->anchor = -1;
    else if (l->anchor > index) --l->anchor;
    l->update_bar();
    l->redraw();
    return true;
}

void list_clear(Window list) {
    if (auto* l = list_of(list)) {
        l->rows.clear();
        l->anchor = -1;
        l->top = 0;
        l->update_bar();
        l->redraw();
    }
}

int list_count(Window list) {
    auto* l = list_of(list);
    return l ? l->count() : 0;
}

bool list_item_text_set(Window list, int item, int column, std::string_view text) {
    auto* l = list_of(list);
    if (!l || item < 0 || item >= l->count() || column < 0 || column >= 64) return false;
    auto& texts = l->rows[static_cast<size_t>(item)].texts;
    // Grows the row on demand, with empty texts in between. Writing column 3 of a row with one
    // text makes four; the column need not have a header yet.
    if (texts.size() <= static_cast<size_t>(column)) texts.resize(static_cast<size_t>(column) + 1);
    texts[static_cast<size_t>(column)] = std::string(text);
    l->redraw();
    return true;
}

std::string list_item_text(Window list, int item, int column) {
    auto* l = list_of(list);
    if (!l || item < 0 || item >= l->count() || column < 0) return {};
    const auto& texts = l->rows[static_cast<size_t>(item)].texts;
    // A text never set and an empty one both come back as an empty string.
    return static_cast<size_t>(column) < texts.size() ? texts[static_cast<size_t>(column)] : std::string();
}

uint32_t list_item_state(Window list, int item) {
    auto* l = list_of(list);
    if (!l || item < 0 || item >= l->count()) return 0;
    return l->rows[static_cast<size_t>(item)].state;
}

bool list_item_state_set(Window list, int item, uint32_t state, uint32_t mask) {
    // Holds the control's state while set_state() notifies the parent, which may destroy the list
    // in its handler; without it l could dangle in the middle of the loop.
    auto keep = ctl::find(list);
    auto* l = list_of(list);
    return l && l->set_state(item, state, mask);
}

int list_selected_count(Window list) {
    auto* l = list_of(list);
    if (!l) return 0;
    int n = 0;
    for (const ctl::Row& r : l->rows)
        if (r.state & kListStateSelected) ++n;
    return n;
}

int list_next_selected(Window list, int after) {
    auto* l = list_of(list);
    if (!l) return -1;
    // Passing the previous result back in walks through the selection; -1 starts at row 0.
    for (int i = std::max(0, after + 1); i < l->count(); ++i)
        if (l->rows[static_cast<size_t>(i)].state & kListStateSelected) return i;
    return -1;
}

int list_focused(Window list) {
    auto* l = list_of(list);
    return l ? l->focused_row() : -1;
}

int list_item_at(Window list, int x, int y) {
    auto* l = list_of(list);
    return l ? l->item_at(x, y) : -1;
}

WinRect list_item_rect(Window list, int item) {
    auto* l = list_of(list);
    if (!l || item < l->top || item >= l->count()) return {};
    const int y = l->header_height() + (item - l->top) * l->row_height();
    const WinRect c = l->client();
    // A row cut off by the bottom edge still gets its full height; only one starting at or below
    // the edge counts as not shown.
    if (y >= c.height) return {};
    return WinRect{0, y, c.width, l->row_height()};
}

bool list_line_locate(Window list, int line, int& client_x, int& client_y) {
    const WinRect r = list_item_rect(list, line);
    if (r.width <= 0 || r.height <= 0) return false;
    // x is where the text of column 0 starts. A row at y 62 with height 20 gives client_y 72. Both
    // outputs are left untouched on failure.
    client_x = r.x + 4;
    client_y = r.y + r.height / 2;
    return true;
}

void list_ensure_visible(Window list, int item) {
    if (auto* l = list_of(list)) l->ensure_visible(item);
}

int list_top_index(Window list) {
    auto* l = list_of(list);
    return l ? l->top : 0;
}

}  // namespace plat
