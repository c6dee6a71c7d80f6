// Tree view.
#include "platform/ctl_tree.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/ctl_internal.h"

namespace plat {

// Implements the tree view control and the image list it draws from. Items live in a map from id
// to Node, while roots and the child lists of the nodes hold the order of siblings; a TreeItem
// handle is the id cast to a pointer. Painting, hit testing and scrolling work on shown(), a flat
// list of the visible rows rebuilt at each use, with top as the first row in view. Mouse and key
// messages go through on(), which changes the state and then notifies the parent. Handlers run
// inside notify() and may delete items or the window, so alive() and has() are tested again before
// more state is touched. The free functions at the end look up the Tree of a window and return a
// null, false, zero or empty result when there is none.
int image_list_add(ImageList& list, const Surface& strip) {
    if (list.width <= 0 || list.height <= 0 || strip.width < list.width || strip.height < list.height) return -1;
    // The result is the index of the first image added, so a caller can address its strip within a
    // list that already held others.
    const int first = static_cast<int>(list.images.size());
    // Cuts whole images only: a strip 50 wide with 16 wide images gives those at x = 0, 16 and 32,
    // and the last 2 columns are dropped. Strip rows below list.height are ignored too.
    for (int x0 = 0; x0 + list.width <= strip.width; x0 += list.width) {
        Surface img(list.width, list.height);
        for (int y = 0; y < list.height; ++y)
            for (int x = 0; x < list.width; ++x) img.set(x, y, strip.get(x0 + x, y));
        list.images.push_back(std::move(img));
    }
    return first;
}

namespace ctl {
namespace {

constexpr int kIndent = 16;
constexpr int kButtonSize = 9;
constexpr int kCheckSize = 11;

// One counter for the items of all trees. It is incremented before use, so the first id is 1 and 0
// stays free to mean "no item" or "top level". An id from one tree is therefore not found in
// another, and a deleted item's handle does not come to name a newer item.
std::atomic<uintptr_t> g_item_ids{0};

// One item. parent is 0 for a top level item, and children holds ids in display order. An item
// appears both in the map and in exactly one sibling list, so code that moves or erases it must
// update both.
struct Node {
    uintptr_t parent = 0;
    std::vector<uintptr_t> children;
    std::string text;
    // The caller's own value; the tree stores it and hands it back in notifications without
    // interpreting it.
    intptr_t param = 0;
    int image = 0;
    int selected_image = 0;
    bool expanded = false;
    bool checked = false;
};

// The pointer is just the id in another type and must not be dereferenced. Id 0 becomes a null
// handle and back.
TreeItem handle(uintptr_t id) { return reinterpret_cast<TreeItem>(id); }
uintptr_t id_of(TreeItem item) { return reinterpret_cast<uintptr_t>(item); }

// One visible row: an item and its nesting level, 0 for top level items.
struct Shown {
    uintptr_t id;
    int depth;
};

class Tree final : public Ctl {
public:
    std::unordered_map<uintptr_t, Node> nodes;
    std::vector<uintptr_t> roots;
    uintptr_t selected = 0;
    // Index into shown() of the first row drawn. Code may move it out of range for a moment, as
    // long as update_bar() follows and clamps it.
    int top = 0;
    // Set while update_bar() changes the window style, so that a Msg::Size arriving from that
    // change does not enter update_bar() again.
    bool in_size = false;
    ImageList images;

    bool has(uintptr_t id) const { return id != 0 && nodes.count(id) != 0; }
    // The sibling list under a parent, with 0 standing for the top level. Any other id must exist,
    // because nodes.at() throws for an unknown one.
    std::vector<uintptr_t>& kids(uintptr_t parent) { return parent ? nodes.at(parent).children : roots; }
    // Fits the tallest of text, image and check box plus 3 pixels. With a cell height of 13 and
    // images 16 high it is max(16, 19) = 19. The check box counts even when the style has none, so
    // a row is at least 14 high.
    int row_height() const { return std::max(cell_of(w).cell_height + 3, std::max(images.height, kCheckSize) + 3); }
    // Whole rows that fit: a client height of 100 with rows of 19 gives 5, and the partial sixth
    // row is not counted. The minimum of 1 keeps paging moving in a very small window.
    int page() const { return std::max(1, client().height / std::max(1, row_height())); }

    // Lists the visible rows from top to bottom, each parent directly before its children, and
    // descends only into expanded items. The result is a snapshot: it goes stale once an item is
    // added, removed, expanded or collapsed.
    std::vector<Shown> shown() const {
        std::vector<Shown> out;
        struct Walker {
            const Tree& t;
            std::vector<Shown>& out;
            void walk(const std::vector<uintptr_t>& ids, int depth) {
                for (uintptr_t id : ids) {
                    out.push_back(Shown{id, depth});
                    const Node& n = t.nodes.at(id);
                    if (n.expanded) walk(n.children, depth + 1);
                }
            }
        };
        Walker{*this, out}.walk(roots, 0);
        return out;
    }

    // Returns -1 for an item that is not in the rows, such as one under a collapsed ancestor, and
    // for id 0.
    int row_of(uintptr_t id, const std::vector<Shown>& s) const {
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i].id == id) return static_cast<int>(i);
        return -1;
    }

    // Left edges of the parts of a row at a depth.
    int button_x(int depth) const { return depth * kIndent; }
    // The column at depth * kIndent belongs to the expand button and lines, so the contents start
    // one indent further right. At depth 1 with check boxes and images 16 wide: check box at 32,
    // image at 32 + 14 = 46, text at 46 + 19 = 65.
    int check_x(int depth) const { return (depth + 1) * kIndent; }
    int image_x(int depth) const { return check_x(depth) + ((style & kTreeCheckBoxes) ? kCheckSize + 3 : 0); }
    int text_x(int depth) const {
        return image_x(depth) + (images.images.empty() ? 0 : images.width + 3);
    }

    // Adds an item and returns its id, or 0 when the parent is unknown. If after is neither
    // kTreeFirst nor a child of this parent, the item goes to the end of the list. The parent is
    // not expanded, so a new child may stay hidden.
    uintptr_t insert(uintptr_t parent, TreeItem after, std::string_view text, intptr_t param, int image, int sel_image) {
        if (parent && !has(parent)) return 0;
        const uintptr_t id = ++g_item_ids;
        Node n;
        n.parent = parent;
        n.text = std::string(text);
        n.param = param;
        n.image = image;
        n.selected_image = sel_image;
        nodes.emplace(id, std::move(n));
        std::vector<uintptr_t>& list = kids(parent);
        if (after == kTreeFirst) {
            list.insert(list.begin(), id);
        } else {
            auto it = std::find(list.begin(), list.end(), id_of(after));
            if (after != kTreeLast && it != list.end()) list.insert(it + 1, id);
            else list.push_back(id);
        }
        update_bar();
        redraw();
        return id;
    }

    // Deletes an item and everything below it, deepest first, sending kCtlTreeDeleteItem for each
    // while its node still exists. The scroll bar is not updated here; tree_delete() does that
    // once at the end.
    void remove(uintptr_t id) {
        if (!has(id)) return;
        // Children first, each announced before it goes.
        const std::vector<uintptr_t> children = nodes.at(id).children;
        // Walks a copy, because each recursive call erases its id from the real child list.
        for (uintptr_t c : children) {
            remove(c);
            if (!alive()) return;
        }
        if (!has(id)) return;
        TreeNotify n;
        n.item = handle(id);
        n.param = nodes.at(id).param;
        notify(n, kCtlTreeDeleteItem);
        // The handler may have destroyed the window or already deleted this same item, so both are
        // checked before the node is read again.
        if (!alive() || !has(id)) return;
        const uintptr_t parent = nodes.at(id).parent;
        if (parent == 0 || has(parent)) std::erase(kids(parent), id);
        nodes.erase(id);
        // Clears the selection without sending kCtlTreeSelChanged.
        if (selected == id) selected = 0;
    }

    void remove_all() {
        // A copy again, since remove() erases from roots during the loop. An id that a handler has
        // deleted meanwhile is skipped by the has() test in remove().
        const std::vector<uintptr_t> r = roots;
        for (uintptr_t id : r) {
            remove(id);
            if (!alive()) return;
        }
    }

    void after_change() {
        update_bar();
        redraw();
    }

    // Moves the selection, opens and scrolls to the new item, and tells the parent if tell is set.
    // Id 0 clears the selection. Selecting the current item again returns at once, so it neither
    // notifies nor scrolls. The notification comes last, when the state is complete; callers must
    // check alive() and has() before going on.
    void set_selected(uintptr_t id, bool tell) {
        if (id == selected) return;
        const uintptr_t old = selected;
        selected = id;
        ensure_visible(id);
        redraw();
        if (!tell) return;
        TreeNotify n;
        n.item = handle(id);
        n.old_item = handle(old);
        n.param = has(id) ? nodes.at(id).param : 0;
        notify(n, kCtlTreeSelChanged);
    }

    // Flips the expanded flag, with or without children present. tell is also passed to
    // set_selected(), so a silent collapse moves the selection silently too.
    void toggle(uintptr_t id, bool tell) {
        if (!has(id)) return;
        Node& n = nodes.at(id);
        n.expanded = !n.expanded;
        // Kept in a local because the handler called through set_selected() may delete the node
        // that n refers to.
        const bool now = n.expanded;
        // A collapsed item takes the selection from its hidden descendants.
        if (!now) {
            // Climbs from the selection until it meets a direct child of id; reaching the top
            // level means the selection lies elsewhere. Moving it up keeps the selected item among
            // the visible rows, which the keyboard code needs to find its position.
            // ensure_visible() opens ancestors but not the item itself, so id stays collapsed.
            for (uintptr_t p = selected; p; p = has(p) ? nodes.at(p).parent : 0)
                if (nodes.at(p).parent == id) {
                    set_selected(id, tell);
                    if (!alive()) return;
                    break;
                }
        }
        after_change();
        if (!tell || !has(id)) return;
        TreeNotify t;
        t.item = handle(id);
        t.param = nodes.at(id).param;
        t.expanded = now;
        notify(t, kCtlTreeExpanded);
    }

    // Flips the check mark and reports the new state. Without kTreeCheckBoxes it does nothing, so
    // the space key needs no style test of its own.
    void toggle_check(uintptr_t id) {
        if (!has(id) || !(style & kTreeCheckBoxes)) return;
        Node& n = nodes.at(id);
        n.checked = !n.checked;
        redraw();
        TreeNotify t;
        t.item = handle(id);
        t.param = n.param;
        t.checked = n.checked;
        notify(t, kCtlTreeChecked);
    }

    void ensure_visible(uintptr_t id) {
        if (!has(id)) return;
        // Open the ancestors.
        for (uintptr_t p = nodes.at(id).parent; p; p = nodes.at(p).parent) nodes.at(p).expanded = true;
        const auto s = shown();
        const int r = row_of(id, s);
        const int pg = page();
        // Scrolls by the least amount. With top 0 and a page of 5, row 7 gives top = 7 - 5 + 1 =
        // 3, so rows 3 to 7 are in view; a row already in view leaves top alone.
        if (r < top) top = r;
        if (r >= top + pg) top = r - pg + 1;
        update_bar();
    }

    // Shows or hides the vertical bar as needed, brings top into range and passes the range to the
    // bar. Call it after anything that changes the number of rows, the row height, the client size
    // or top.
    void update_bar() {
        if (in_size) return;
        const int count = static_cast<int>(shown().size());
        const bool need = count > page();
        const uint32_t ws = window_style(w);
        // The style is set only when the need for a bar has changed, so ordinary updates leave the
        // window frame alone.
        if (need != ((ws & kStyleVScroll) != 0)) {
            in_size = true;
            window_style_set(w, need ? (ws | kStyleVScroll) : (ws & ~kStyleVScroll));
            in_size = false;
            if (!alive()) return;
        }
        // With 12 rows and a page of 5, top may be 0 to 7, so the last page is full. With fewer
        // rows than a page it is 0. page() is asked again here because the style change may have
        // altered the client area.
        top = std::clamp(top, 0, std::max(0, count - page()));
        if (window_style(w) & kStyleVScroll) {
            // The range runs over row indexes, 0 to 11 for 12 rows, with the page size given
            // separately.
            ScrollInfo si{0, std::max(0, count - 1), page(), top};
            scroll_info_set(w, kBarVertical, si, kScrollSetRange | kScrollSetPage | kScrollSetPosition, true);
        }
    }

    // Row index at y, -1 below the items.
    int row_at(int y, const std::vector<Shown>& s) const {
        if (y < 0) return -1;
        // With top 3 and rows 19 high, y = 40 gives 3 + 2 = row 5.
        const int r = top + y / std::max(1, row_height());
        return r < static_cast<int>(s.size()) ? r : -1;
    }

    // Row index at a client point, -1 outside the rows.
    int row_at_point(int x, int y, const std::vector<Shown>& s) const {
        if (x < 0 || x >= client().width) return -1;
        return row_at(y, s);
    }

    // kCtlTreeClick for a button message of the control.
    void report_click(const Message& m, bool released) {
        // Takes the rows anew, because a selection handler that ran just before may have changed
        // the tree. A click outside the rows is still reported, with a null item and param 0.
        const auto s = shown();
        const int r = row_at_point(m.x, m.y, s);
        TreeNotify n;
        n.item = r >= 0 ? handle(s[static_cast<size_t>(r)].id) : nullptr;
        n.param = r >= 0 ? nodes.at(s[static_cast<size_t>(r)].id).param : 0;
        n.x = m.x;
        n.y = m.y;
        n.button = static_cast<MouseButton>(m.p1);
        n.keys = m.keys;
        n.released = released;
        n.double_click = m.code == Msg::ButtonDouble;
        notify(n, kCtlTreeClick);
    }

    // Client rectangle of a part of an item's row: 0 is the whole row, 1 the expand button,
    // anything else the check box. It is empty when the row is hidden or scrolled out of view, or
    // when the item has no such part. Painting and hit testing both use it, so what is drawn and
    // what reacts stay in step.
    WinRect part(uintptr_t id, int which) const {
        const auto s = shown();
        const int r = row_of(id, s);
        if (r < top || r < 0) return {};
        const int rh = row_height();
        const int y = (r - top) * rh;
        // Tests the top edge only, so a row cut off at the bottom still has its rectangle.
        if (y >= client().height) return {};
        const int d = s[static_cast<size_t>(r)].depth;
        switch (which) {
            case 0: return WinRect{0, y, client().width, rh};
            case 1: {
                // An item without children has no button, whatever its expanded flag says.
                if (!(style & kTreeButtons) || nodes.at(id).children.empty()) return {};
                // Centres the button in its column and row: at depth 1 with rows 19 high, x = 16 +
                // 3 = 19 and y is 5 below the top of the row.
                return WinRect{button_x(d) + (kIndent - kButtonSize) / 2, y + (rh - kButtonSize) / 2, kButtonSize,
                               kButtonSize};
            }
            default:
                if (!(style & kTreeCheckBoxes)) return {};
                return WinRect{check_x(d), y + (rh - kCheckSize) / 2, kCheckSize, kCheckSize};
        }
    }

    int64_t on(Message& m) override {
        switch (m.code) {
            case Msg::ButtonDown:
            // Shares the code for single presses, so the second press of a quick pair on an expand
            // button or check box toggles it again.
            case Msg::ButtonDouble: {
                if (focus_get() != w) {
                    // Changing focus can run other code, so alive() is checked and the rows are
                    // taken only afterwards.
                    focus_set(w);
                    if (!alive()) return 0;
                }
                const auto s = shown();
                const int r = row_at(m.y, s);
                const uintptr_t id = r >= 0 ? s[static_cast<size_t>(r)].id : 0;
                // In this mode a press selects the item and is reported to the parent; expand
                // buttons and check boxes do not react to the mouse.
                if (style & kTreeClicksToParent) {
                    const int hit = row_at_point(m.x, m.y, s);
                    if (hit >= 0) set_selected(s[static_cast<size_t>(hit)].id, true);
                    if (alive()) report_click(m, false);
                    return 0;
                }
                if (m.p1 == kButtonRight) {
                    if (id) set_selected(id, true);
                    if (!alive()) return 0;
                    TreeNotify n;
                    // The selection handler may have deleted the item. The click is then reported
                    // with a null item, as it is for a click below the rows.
                    n.item = has(id) ? handle(id) : nullptr;
                    n.param = has(id) ? nodes.at(id).param : 0;
                    notify(n, kCtlTreeRightClick);
                    return 0;
                }
                if (m.p1 != kButtonLeft || !id) return 0;
                // Button and check box are tested before the selection, so using them does not
                // select the item, though a collapse may still pull the selection up.
                if (part(id, 1).contains(m.x, m.y)) {
                    toggle(id, true);
                    return 0;
                }
                if (part(id, 2).contains(m.x, m.y)) {
                    toggle_check(id);
                    return 0;
                }
                set_selected(id, true);
                // The first press of the pair has normally selected the item already. The second
                // one also opens or closes an item with children, and then sends
                // kCtlTreeDoubleClick if the item still exists.
                if (!alive() || m.code != Msg::ButtonDouble || !has(id)) return 0;
                if (!nodes.at(id).children.empty()) toggle(id, true);
                if (!alive() || !has(id)) return 0;
                {
                    TreeNotify n;
                    n.item = handle(id);
                    n.param = nodes.at(id).param;
                    notify(n, kCtlTreeDoubleClick);
                }
                return 0;
            }
            case Msg::ButtonUp:
                if (style & kTreeClicksToParent) {
                    report_click(m, true);
                    return 0;
                }
                return Ctl::on(m);
            case Msg::KeyDown: {
                if (m.p1 == kKeyTab) return Ctl::on(m);
                const auto s = shown();
                if (s.empty()) return 0;
                // -1 when nothing is selected. The movement keys then start from row 0, while Left
                // and Right do nothing.
                int r = row_of(selected, s);
                const int last = static_cast<int>(s.size()) - 1;
                switch (m.p1) {
                    case kKeyUp: r = r < 0 ? 0 : std::max(0, r - 1); break;
                    case kKeyDown: r = r < 0 ? 0 : std::min(last, r + 1); break;
                    case kKeyHome: r = 0; break;
                    case kKeyEnd: r = last; break;
                    case kKeyPageUp: r = std::max(0, (r < 0 ? 0 : r) - page()); break;
                    case kKeyPageDown: r = std::min(last, (r < 0 ? 0 : r) + page()); break;
                    case kKeyLeft:
                        if (r < 0) return 0;
                        // Left closes an open item first; on a closed or childless one it moves to
                        // the parent. Right mirrors this: it opens a closed item, then moves to
                        // its first child.
                        if (nodes.at(selected).expanded && !nodes.at(selected).children.empty()) {
                            toggle(selected, true);
                            return 0;
                        }
                        if (nodes.at(selected).parent) set_selected(nodes.at(selected).parent, true);
                        return 0;
                    case kKeyRight:
                        if (r < 0) return 0;
                        if (!nodes.at(selected).children.empty()) {
                            if (!nodes.at(selected).expanded) toggle(selected, true);
                            else set_selected(nodes.at(selected).children.front(), true);
                        }
                        return 0;
                    case kKeyCharacter:
                        if (m.p2 == ' ' && selected) toggle_check(selected);
                        return 0;
                    default: return 0;
                }
                set_selected(s[static_cast<size_t>(r)].id, true);
                return 0;
            }
            case Msg::VScroll: {
                const int count = static_cast<int>(shown().size());
                // The new top is not limited here. Bottom simply sets it to the row count, and
                // update_bar(), reached through after_change(), clamps it to the last full page.
                switch (m.p1) {
                    case kScrollLineUp: top -= 1; break;
                    case kScrollLineDown: top += 1; break;
                    case kScrollPageUp: top -= page(); break;
                    case kScrollPageDown: top += page(); break;
                    case kScrollThumbPosition:
                    case kScrollThumbTrack: top = static_cast<int>(m.p2); break;
                    case kScrollTop: top = 0; break;
                    case kScrollBottom: top = count; break;
                    default: return 0;
                }
                after_change();
                return 0;
            }
            case Msg::Wheel:
                top += m.p1 > 0 ? -3 : 3;
                after_change();
                return 0;
            case Msg::Size:
                after_change();
                return 0;
            default:
                return Ctl::on(m);
        }
    }

    void dotted_h(Painter& p, int x0, int x1, int y) {
        // The pattern depends on x + y in client coordinates, not on where the segment starts, so
        // pieces drawn row by row join into an even dotted line.
        for (int x = x0; x < x1; ++x)
            if ((x + y) % 2 == 0) p.set_pixel(x, y, kCtlColourShadow);
    }
    void dotted_v(Painter& p, int x, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            if ((x + y) % 2 == 0) p.set_pixel(x, y, kCtlColourShadow);
    }

    // Draws the rows from top down to the first one that starts below the area. Within a row the
    // order matters: lines first, then the button and check box with their own background over
    // them, then image and text.
    void paint(Painter& p, int width, int height) override {
        fill(p, 0, 0, width, height, kCtlColourWindow);
        const Font* f = font_of(w);
        const CellMetrics cm = cell_of(w);
        const auto s = shown();
        const int rh = row_height();
        for (int r = top; r < static_cast<int>(s.size()); ++r) {
            const int y = (r - top) * rh;
            if (y >= height) break;
            const uintptr_t id = s[static_cast<size_t>(r)].id;
            const int d = s[static_cast<size_t>(r)].depth;
            const Node& n = nodes.at(id);
            const int mid = y + rh / 2;
            if (style & kTreeLines) {
                const int cx = button_x(d) + kIndent / 2;
                dotted_h(p, cx, button_x(d) + kIndent, mid);
                // Siblings decide how far the vertical line runs: on to the next row if another
                // sibling follows, else to the middle of this row. The very first top level item
                // starts at the middle, as nothing is above it.
                const std::vector<uintptr_t>& sib = n.parent ? nodes.at(n.parent).children : roots;
                const bool has_next = !sib.empty() && sib.back() != id;
                const bool first_root = n.parent == 0 && !roots.empty() && roots.front() == id;
                dotted_v(p, cx, first_root ? mid : y, has_next ? y + rh : mid + 1);
                // Lines of the ancestors that go on below this row.
                uintptr_t a = n.parent;
                // Goes up one parent per column. For an item at depth 2, column 1 gets a line if
                // the parent has a later sibling, and column 0 if the grandparent has one. It
                // follows parent ids rather than rows, so the lines are right even when the
                // ancestors are scrolled out above.
                for (int k = d - 1; k >= 0 && a; --k) {
                    const Node& an = nodes.at(a);
                    const std::vector<uintptr_t>& asib = an.parent ? nodes.at(an.parent).children : roots;
                    if (!asib.empty() && asib.back() != a) dotted_v(p, button_x(k) + kIndent / 2, y, y + rh);
                    a = an.parent;
                }
            }
            const WinRect b = part(id, 1);
            if (!b.empty()) {
                fill(p, b.x, b.y, b.width, b.height, kCtlColourWindow);
                frame_rect(p, b.x, b.y, b.width, b.height, kCtlColourShadow);
                fill(p, b.x + 2, b.y + b.height / 2, b.width - 4, 1, kCtlColourText);
                // The horizontal bar is drawn for both states; this vertical one turns the minus
                // into a plus while the item is collapsed.
                if (!n.expanded) fill(p, b.x + b.width / 2, b.y + 2, 1, b.height - 4, kCtlColourText);
            }
            const WinRect c = part(id, 2);
            if (!c.empty()) {
                fill(p, c.x, c.y, c.width, c.height, kCtlColourWindow);
                frame_rect(p, c.x, c.y, c.width, c.height, kCtlColourText);
                if (n.checked) {
                    // The check mark is made of strokes 2 pixels high: three columns going down
                    // from (2, 4) to (4, 6), then four going up from (5, 5) to (8, 2), relative to
                    // the box.
                    for (int i = 0; i < 3; ++i) fill(p, c.x + 2 + i, c.y + 4 + i, 1, 2, kCtlColourText);
                    for (int i = 0; i < 4; ++i) fill(p, c.x + 5 + i, c.y + 5 - i, 1, 2, kCtlColourText);
                }
            }
            if (!images.images.empty()) {
                const int idx = id == selected ? n.selected_image : n.image;
                // An index outside the list, such as -1, draws no image. The text keeps its place,
                // because text_x() depends on the list and not on the item.
                if (idx >= 0 && idx < static_cast<int>(images.images.size())) {
                    const Surface& img = images.images[static_cast<size_t>(idx)];
                    const int ix = image_x(d), iy = y + (rh - images.height) / 2;
                    for (int yy = 0; yy < img.height; ++yy)
                        for (int xx = 0; xx < img.width; ++xx) p.set_pixel(ix + xx, iy + yy, img.get(xx, yy));
                }
            }
            const int tx = text_x(d);
            const int tw = f ? font_text_width(*f, n.text) : 0;
            uint32_t ink = kCtlColourText;
            if (id == selected) {
                // The bar is 4 wider than the text, which starts 2 pixels in, leaving a margin of
                // 2 on each side. The focus rectangle below covers the same area, given as edges
                // instead of a size.
                fill(p, tx, y + 1, tw + 4, rh - 2, focused ? kCtlColourHighlight : kCtlColourInactiveHighlight);
                if (focused) ink = kCtlColourHighlightText;
            }
            draw_text_at(p, f, tx + 2, y + (rh - cm.cell_height) / 2, n.text, ink);
            if (id == selected && focused) ctl_draw_focus_rect(p, Box{tx, y + 1, tx + tw + 4, y + rh - 1});
        }
    }
};

Tree* tree_of(Window w) { return as<Tree>(w, kCtlTree); }

}  // namespace

std::shared_ptr<Ctl> make_tree() { return std::make_shared<Tree>(); }

}  // namespace ctl

using ctl::id_of;
using ctl::tree_of;

Window tree_create(const CtlParams& params) { return ctl_create(kCtlTree, params); }

// Stores a copy of the list, so later additions to the caller's list need another call. The rows
// and scroll bar are recalculated because the image height is part of the row height.
void tree_image_list_set(Window tree, const ImageList& images) {
    if (auto* t = tree_of(tree)) {
        t->images = images;
        t->after_change();
    }
}

int tree_image_count(Window tree) {
    auto* t = tree_of(tree);
    return t ? static_cast<int>(t->images.images.size()) : 0;
}

TreeItem tree_insert(Window tree, TreeItem parent, TreeItem after, std::string_view text, intptr_t param, int image,
                     int selected_image) {
    auto* t = tree_of(tree);
    if (!t) return nullptr;
    return ctl::handle(t->insert(id_of(parent), after, text, param, image, selected_image));
}

// Deletes one item with its descendants, or all items for a null handle. False means that the
// window is no tree or the item is unknown.
bool tree_delete(Window tree, TreeItem item) {
    // Held for the whole call, because t is still used after handlers that may have destroyed the
    // window.
    auto keep = ctl::find(tree);
    auto* t = tree_of(tree);
    if (!t) return false;
    if (!item) {
        t->remove_all();
    } else {
        if (!t->has(id_of(item))) return false;
        t->remove(id_of(item));
    }
    if (t->alive()) t->after_change();
    return true;
}

bool tree_item_valid(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    return t && t->has(id_of(item));
}

// Counts all items, including those hidden under collapsed ones.
int tree_count(Window tree) {
    auto* t = tree_of(tree);
    return t ? static_cast<int>(t->nodes.size()) : 0;
}

// Expands or collapses without notifying the parent, even if a collapse moves the selection. True
// means that the item exists, not that its state changed.
bool tree_expand(Window tree, TreeItem item, TreeExpand action) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return false;
    const bool now = t->nodes.at(id_of(item)).expanded;
    const bool want = action == TreeExpand::Toggle ? !now : action == TreeExpand::Expand;
    if (want != now) t->toggle(id_of(item), false);
    return true;
}

bool tree_expanded(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    return t && t->has(id_of(item)) && t->nodes.at(id_of(item)).expanded;
}

// A null parent asks for the first top level item. Together with tree_next() this walks the whole
// tree, whether or not items are expanded.
TreeItem tree_child(Window tree, TreeItem parent) {
    auto* t = tree_of(tree);
    if (!t || (parent && !t->has(id_of(parent)))) return nullptr;
    const auto& k = t->kids(id_of(parent));
    return k.empty() ? nullptr : ctl::handle(k.front());
}

TreeItem tree_next(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return nullptr;
    const auto& k = t->kids(t->nodes.at(id_of(item)).parent);
    auto it = std::find(k.begin(), k.end(), id_of(item));
    return (it == k.end() || it + 1 == k.end()) ? nullptr : ctl::handle(*(it + 1));
}

TreeItem tree_parent(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return nullptr;
    return ctl::handle(t->nodes.at(id_of(item)).parent);
}

bool tree_item_text(Window tree, TreeItem item, std::string& text) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return false;
    text = t->nodes.at(id_of(item)).text;
    return true;
}

bool tree_item_text_set(Window tree, TreeItem item, std::string_view text) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return false;
    t->nodes.at(id_of(item)).text = std::string(text);
    t->redraw();
    return true;
}

bool tree_item_param(Window tree, TreeItem item, intptr_t& param) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return false;
    param = t->nodes.at(id_of(item)).param;
    return true;
}

bool tree_item_images(Window tree, TreeItem item, int& image, int& selected_image) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return false;
    image = t->nodes.at(id_of(item)).image;
    selected_image = t->nodes.at(id_of(item)).selected_image;
    return true;
}

// The indexes are stored unchecked, so they may be set before the image list is; painting skips
// those out of range.
bool tree_item_images_set(Window tree, TreeItem item, int image, int selected_image) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return false;
    t->nodes.at(id_of(item)).image = image;
    t->nodes.at(id_of(item)).selected_image = selected_image;
    t->redraw();
    return true;
}

bool tree_checked(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    return t && t->has(id_of(item)) && t->nodes.at(id_of(item)).checked;
}

// Works without kTreeCheckBoxes too, where the state is kept but not drawn. Unlike a click on the
// box, it sends no kCtlTreeChecked.
bool tree_check_set(Window tree, TreeItem item, bool checked) {
    auto* t = tree_of(tree);
    if (!t || !t->has(id_of(item))) return false;
    t->nodes.at(id_of(item)).checked = checked;
    t->redraw();
    return true;
}

// A null item clears the selection. The parent is not notified, so code that reacts to
// kCtlTreeSelChanged does not see changes made here.
bool tree_select(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    if (!t || (item && !t->has(id_of(item)))) return false;
    t->set_selected(id_of(item), false);
    return true;
}

TreeItem tree_selection(Window tree) {
    auto* t = tree_of(tree);
    return t ? ctl::handle(t->selected) : nullptr;
}

// Matches the full width of a row, including the indent and the space right of the text.
TreeItem tree_item_at(Window tree, int x, int y) {
    auto* t = tree_of(tree);
    if (!t) return nullptr;
    const auto s = t->shown();
    const int r = t->row_at_point(x, y, s);
    return r >= 0 ? ctl::handle(s[static_cast<size_t>(r)].id) : nullptr;
}

// Empty for an item that is collapsed away or scrolled out of view, as well as for an unknown one.
WinRect tree_item_rect(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    return (t && t->has(id_of(item))) ? t->part(id_of(item), 0) : WinRect{};
}

WinRect tree_button_rect(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    return (t && t->has(id_of(item))) ? t->part(id_of(item), 1) : WinRect{};
}

WinRect tree_check_rect(Window tree, TreeItem item) {
    auto* t = tree_of(tree);
    return (t && t->has(id_of(item))) ? t->part(id_of(item), 2) : WinRect{};
}

}  // namespace plat
