/*
 * Holds the editing state of a text field and turns it into screen positions and back, without
 * owning a window. Key and character handling changes an EditModel and answers with an EditResult,
 * from which the caller decides whether to store the text or just repaint. Caret and anchor are
 * both offsets into the same text, and the selection is whatever lies between them. After a change
 * the caller runs scroll_to_caret() with the column and line counts of an EditLayout; drawing and
 * hit testing then use that same layout, so clicks match what is shown.
 */
#pragma once
// Inside the controls: the text, caret, selection and scroll position of an
// edit field, shared by the edit control and the editable combo box.
// Positions are byte offsets (one byte is one character); lines are
// separated by '\n'.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace plat::ctl {

// caret and anchor must stay within 0 to text.size(); the methods clamp them, so code that writes
// text directly has to adjust both. The anchor is the fixed end of a selection and the caret the
// moving one.
struct EditModel {
    std::string text;
    size_t caret = 0;
    size_t anchor = 0;
    bool multi_line = false;
    int first_line = 0;  // multi-line: first visible line
    int first_col = 0;   // first visible column

    void set(std::string_view t) {
        // The text is stored as given; insert() is where '\r', and '\n' in a single-line field,
        // are dropped.
        text.assign(t);
        caret = anchor = 0;
        first_line = first_col = 0;
    }
    size_t sel_start() const { return std::min(caret, anchor); }
    size_t sel_end() const { return std::max(caret, anchor); }
    bool has_selection() const { return caret != anchor; }
    void select(size_t a, size_t c) {
        anchor = std::min(a, text.size());
        caret = std::min(c, text.size());
    }
    void select_all() { select(0, text.size()); }

    // Replaces the selection; returns whether the text changed.
    bool insert(std::string_view s) {
        std::string clean;
        clean.reserve(s.size());
        for (char ch : s) {
            if (ch == '\r') continue;
            if (ch == '\n' && !multi_line) continue;
            clean.push_back(ch);
        }
        if (clean.empty() && !has_selection()) return false;
        // With "hello", anchor 1 and caret 4, inserting "X" replaces "ell" and gives "hXo" with
        // the caret at 2. An empty string with a selection deletes it, which backspace() and del()
        // rely on.
        const size_t a = sel_start(), b = sel_end();
        text.replace(a, b - a, clean);
        caret = anchor = a + clean.size();
        return true;
    }
    bool backspace() {
        if (has_selection()) return insert({});
        if (caret == 0) return false;
        text.erase(caret - 1, 1);
        anchor = --caret;
        return true;
    }
    bool del() {
        if (has_selection()) return insert({});
        if (caret >= text.size()) return false;
        text.erase(caret, 1);
        anchor = caret;
        return true;
    }

    size_t line_start(size_t pos) const {
        pos = std::min(pos, text.size());
        // The search starts at pos - 1 because a position on a '\n' belongs to the line it ends:
        // in "ab\ncd", position 2 gives 0 and position 3 gives 3. At 0 the subtraction would wrap
        // and search the whole text.
        const size_t p = pos == 0 ? std::string::npos : text.rfind('\n', pos - 1);
        return p == std::string::npos ? 0 : p + 1;
    }
    size_t line_end(size_t pos) const {
        const size_t p = text.find('\n', std::min(pos, text.size()));
        return p == std::string::npos ? text.size() : p;
    }
    int line_of(size_t pos) const {
        pos = std::min(pos, text.size());
        return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    }
    int col_of(size_t pos) const { return static_cast<int>(std::min(pos, text.size()) - line_start(pos)); }
    int line_count() const { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
    // Start of line n (clamped).
    size_t line_pos(int n) const {
        size_t p = 0;
        for (int i = 0; i < n; ++i) {
            const size_t q = text.find('\n', p);
            if (q == std::string::npos) return p;
            p = q + 1;
        }
        return p;
    }
    size_t pos_of(int line, int col) const {
        const size_t s = line_pos(std::max(0, line));
        const size_t e = line_end(s);
        return s + std::min<size_t>(static_cast<size_t>(std::max(0, col)), e - s);
    }
    // Length of the longest line, in one pass.
    int longest_line() const {
        size_t best = 0, start = 0;
        for (;;) {
            const size_t e = text.find('\n', start);
            const size_t end = e == std::string::npos ? text.size() : e;
            best = std::max(best, end - start);
            if (e == std::string::npos) break;
            start = e + 1;
        }
        return static_cast<int>(best);
    }
    std::string_view line_text(int n) const {
        const size_t s = line_pos(n);
        return std::string_view(text).substr(s, line_end(s) - s);
    }

    void move_to(size_t pos, bool extend) {
        caret = std::min(pos, text.size());
        if (!extend) anchor = caret;
    }

    // Keeps the caret inside a view of cols x lines characters.
    void scroll_to_caret(int cols, int lines) {
        cols = std::max(1, cols);
        lines = std::max(1, lines);
        const int col = col_of(caret);
        if (col < first_col) first_col = col;
        // The view moves just far enough: with 10 columns, first_col 0 and the caret at column 12,
        // first_col becomes 3 and the caret takes the last column.
        if (col > first_col + cols - 1) first_col = col - cols + 1;
        if (first_col < 0) first_col = 0;
        if (multi_line) {
            const int line = line_of(caret);
            if (line < first_line) first_line = line;
            if (line > first_line + lines - 1) first_line = line - lines + 1;
            first_line = std::clamp(first_line, 0, std::max(0, line_count() - 1));
        } else {
            first_line = 0;
        }
    }
};

}  // namespace plat::ctl

#include "platform/font.h"
#include "platform/raster.h"
#include "platform/win_system.h"

namespace plat::ctl {

// Where an edit model is shown: area in client pixels, one cell per
// character.
struct EditLayout {
    Box area;
    CellMetrics cell;
    int text_left() const { return area.left + 2; }
    int text_top(bool multi) const {
        return multi ? area.top + 1 : area.top + std::max(0, (area.height() - cell.cell_height) / 2);
    }
    // The 4 is a 2-pixel margin on both sides, so a width of 100 with 8-pixel cells gives 12
    // columns. The result is at least 1, even for an empty area or a zero cell width.
    int cols() const { return std::max(1, (area.width() - 4) / std::max(1, cell.cell_width)); }
    int lines(bool multi) const {
        return multi ? std::max(1, (area.height() - 2) / std::max(1, cell.cell_height)) : 1;
    }
};

struct EditLook {
    bool focused = false;
    char mask = 0;  // non-zero: masked
    uint32_t text_rgb = 0x000000;
    uint32_t back_rgb = 0xFFFFFF;
};

void edit_model_draw(Painter& p, const EditModel& m, const Font* f, const EditLayout& l, const EditLook& look);
size_t edit_model_hit(const EditModel& m, const EditLayout& l, int x, int y);

enum class EditResult { None, Moved, Changed };
// Key-down and character messages; Tab is not handled here.
EditResult edit_model_key(EditModel& m, const Message& msg, bool read_only, int page_lines);
EditResult edit_model_char(EditModel& m, const Message& msg, bool read_only);

}  // namespace plat::ctl
