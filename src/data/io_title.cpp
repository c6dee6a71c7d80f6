/*
 * Finds and reads the title text stored beside a data file, and loads attribute tables that give
 * each named row one text per attribute. A table is filled by attr_table_from_xls, which first
 * converts a spreadsheet to text where needed, then splits each line with row_name and
 * line_fields. The display, value list and filter functions work on that filled AttributeTable,
 * finding a column by attribute name and a row by path comparison. Cells lie in one flat array
 * whose stride is attribute_count, so names, cells and the two counts must change together.
 */
#include "data/io_title.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <span>
#include <string>

#include "data/io_base.h"
#include "toolkit/PathUtils.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

constexpr char kXlsOutput[] = "attribute_from_xls";
constexpr char kGridFile[] = "mo_text_browse";

// --- titles -----------------------------------------------------------------------

std::string title_path(const char* data_path) {
    // An empty result stands for "no title" and covers a null or empty path as well as a directory
    // without a title file.
    if (!data_path || !*data_path) return {};
    std::string copy(data_path);
    path_split(copy.data(), nullptr, 0, nullptr, 0);
    // path_split works in the copy's own buffer, so the directory is taken up to the terminator
    // and not by the copy's old length.
    const std::string dir(copy.c_str());
    for (const char* name : {"/title", "/TITLE", "/Title"}) {
        const std::string p = dir + name;
        if (file_exists(p.c_str()) == 0 && path_is_directory(p.c_str()) == 0) return p;
    }
    return {};
}

// --- attribute tables ---------------------------------------------------------------

std::string cut(std::string s, std::size_t size) {
    // size counts a terminator as well, so a size of 8 keeps 7 characters. It must be at least 1,
    // since size - 1 is unsigned and would wrap at 0.
    if (s.size() > size - 1) s.resize(size - 1);
    return s;
}

void trim_trailing_blanks(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Reads the fields of a line after its first field, as the names are read.
// Tab style: a field follows each tab, blanks before it skipped, trailing
// blanks removed. Quoted style: the first quoted field is skipped and every
// further quoted field is one field; text outside quotes is ignored.
std::vector<std::string> line_fields(const std::string& line, bool tab_style, std::size_t limit) {
    std::vector<std::string> out;
    const char sep = tab_style ? '\t' : '"';
    std::size_t pos = 0;
    if (!tab_style) {
        // Skip the first quoted field.
        pos = line.find('"');
        if (pos == std::string::npos) return out;
        pos = line.find('"', pos + 1);
        if (pos == std::string::npos) return out;
        ++pos;
    }
    while (out.size() < limit) {
        pos = line.find(sep, pos);
        // No further separator ends the line; whatever was collected so far is the result.
        if (pos == std::string::npos) break;
        ++pos;
        if (tab_style) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            const std::size_t end = std::min(line.find('\t', pos), line.size());
            std::string f = line.substr(pos, end - pos);
            trim_trailing_blanks(f);
            out.push_back(cut(f, kAttrTextSize));
            // pos stays on the tab that ended the field, so the next search finds it as the start
            // of the following field. Two adjacent tabs therefore give an empty field, and
            // "r\tA\t\tB" yields "A", "" and "B", which keeps later values under their own
            // attribute.
            pos = end;
        } else {
            const std::size_t end = line.find('"', pos);
            out.push_back(cut(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos), kAttrTextSize));
            // A field without a closing quote takes the rest of the line and is the last one.
            if (end == std::string::npos) break;
            // Steps past the closing quote, which the next search would otherwise take for an
            // opening one.
            pos = end + 1;
        }
    }
    return out;
}

std::string row_name(const std::string& line, bool tab_style) {
    if (tab_style) {
        std::size_t a = 0;
        while (a < line.size() && line[a] == ' ') ++a;
        // find gives npos when the line has no tab; min turns that into the line length, so the
        // whole line becomes the name.
        std::string f = line.substr(a, std::min(line.find('\t', a), line.size()) - a);
        trim_trailing_blanks(f);
        return cut(f, kAttrRowNameSize);
    }
    const std::size_t q = line.find('"');
    if (q == std::string::npos) return {};
    const std::size_t end = line.find('"', q + 1);
    return cut(line.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1), kAttrRowNameSize);
}

bool read_line(std::ifstream& f, std::string* line) {
    if (!std::getline(f, *line)) return false;
    // The table is opened in binary mode, so a CR LF line end leaves its CR here; it would
    // otherwise stick to the last field.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// Exact comparison, and the first of several equal names wins. A null table gives -1, which lets
// callers pass one through unchecked.
int attribute_index(const AttributeTable* t, const char* attribute) {
    if (!t || !attribute) return -1;
    for (int i = 0; i < t->attribute_count && i < static_cast<int>(t->names.size()); ++i)
        if (t->names[static_cast<std::size_t>(i)] == attribute) return i;
    return -1;
}

// Row-major lookup without a range check: with 3 attributes, row 2 and attribute 1 is entry 7.
// Callers must keep row below row_count and attribute below attribute_count.
const std::string& cell(const AttributeTable* t, int row, int attribute) {
    return t->cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(t->attribute_count) +
                    static_cast<std::size_t>(attribute)];
}

template <class Test>
int row_test(const AttributeTable* t, const char* path, const char* attribute, Test&& test) {
    // Several rows may compare equal to the path; one whose cell passes the test is enough. An
    // unknown attribute or a null path counts as not passed.
    const int a = attribute_index(t, attribute);
    if (a < 0 || !path) return 0;
    for (int r = 0; r < t->row_count; ++r)
        if (path_compare(t->row_names[static_cast<std::size_t>(r)].c_str(), path) == 0 && test(cell(t, r, a)))
            return 1;
    return 0;
}

// Runs the converter [program, spreadsheet, output] and waits for it.
void run_converter(const std::string& spreadsheet, const std::string& output) {
    std::string program = install_dir() ? install_dir() : "";
    while (!program.empty() && path_is_separator(program.back())) program.pop_back();
    program += "/ProgTools/exceltotext";
    AppProcessRunArgs({program, spreadsheet, output});
}

}  // namespace

std::unique_ptr<char[]> read_title_file(const char* data_path) {
    const std::string path = title_path(data_path);
    if (path.empty()) return nullptr;
    const std::int64_t size = file_size(path.c_str());
    if (size < 0) return nullptr;
    // The extra byte and the zero fill supply the terminator, so an empty title file gives an
    // empty string and not null.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]());
    if (!text) return nullptr;
    if (size > 0) {
        const std::span<std::byte> bytes(reinterpret_cast<std::byte*>(text.get()), static_cast<std::size_t>(size));
        // A short read drops the whole text, so callers never get a partly filled title.
        if (io_read_data_file(nullptr, path.c_str(), bytes, size, 1) != size) return nullptr;
    }
    return text;
}

int read_title_lines(const char* data_path, char* const* lines, int max_lines, int width) {
    if (!lines || max_lines < 1 || width < 1) return 0;
    const std::unique_ptr<char[]> text = read_title_file(data_path);
    if (!text) return 0;
    int n = 0;
    const char* p = text.get();
    while (*p && n < max_lines) {
        const char* e = p;
        while (*e && *e != '\n' && *e != '\r') ++e;
        // Empty stretches are skipped and do not count towards max_lines. This also handles CR LF,
        // where the gap between the two characters is empty: "A\r\n\r\nB" gives two lines.
        if (e > p) {
            // Longer lines are cut to width - 1 characters, so each buffer in lines must hold
            // width characters.
            const std::size_t len = std::min(static_cast<std::size_t>(e - p), static_cast<std::size_t>(width - 1));
            std::memcpy(lines[n], p, len);
            lines[n][len] = '\0';
            ++n;
        }
        p = *e ? e + 1 : e;
    }
    return n;
}

int attr_table_from_xls(AttributeTable* t) {
    if (!t) return -1;
    std::string name = t->file_name;
    if (path_ends_with(t->file_name, ".xls", 0)) {
        char out[kSessionPathSize];
        // The output of an earlier conversion is removed first, because the only sign of success
        // checked below is that the file exists.
        if (session_file_path(out, sizeof out, kXlsOutput) != 0) return -1;
        ::unlink(out);
        // The converted text is read as tab separated, whatever style the caller had set; the
        // setting stays in the table.
        t->tab_style = 1;
        run_converter(t->file_name, out);
        if (file_exists(out) != 0) return -1;
        name = out;
    }
    std::ifstream f(name, std::ios::binary);
    // Up to here the old contents are untouched, so a failed conversion or open leaves the
    // previous rows and counts in place.
    if (!f) return -1;
    const bool tab = t->tab_style != 0;
    const int extra = std::clamp(t->header_lines, 0, 2);

    t->names.clear();
    t->extra[0].clear();
    t->extra[1].clear();
    t->row_names.clear();
    t->cells.clear();
    t->attribute_count = t->row_count = 0;

    std::string line;
    // The first line's own first field sits above the row names and is skipped by line_fields.
    if (read_line(f, &line)) t->names = line_fields(line, tab, kAttrMaxAttributes);
    t->attribute_count = static_cast<int>(t->names.size());
    for (int k = 0; k < extra; ++k) {
        std::vector<std::string> texts;
        if (read_line(f, &line)) texts = line_fields(line, tab, kAttrMaxAttributes);
        // Missing header lines or short ones are padded with empty texts, so each extra line has
        // one entry per attribute.
        texts.resize(t->names.size());
        t->extra[k] = std::move(texts);
    }
    // The header lines are followed by one row per line holding a letter or a digit.
    std::vector<std::string> rows;
    while (read_line(f, &line))
        if (str_has_alnum(line.c_str())) rows.push_back(line);

    const std::size_t na = t->names.size();
    t->row_count = static_cast<int>(rows.size());
    // Rows are collected before this so that the full grid can be allocated at once; cells a short
    // row does not supply stay empty.
    t->cells.assign(rows.size() * na, std::string());
    std::printf("n attributes= %d\n", t->attribute_count);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        t->row_names.push_back(row_name(rows[r], tab));
        std::printf("line length = %d, fname = %s\n", static_cast<int>(rows[r].size()), t->row_names.back().c_str());
        // The limit of na fields keeps a row with surplus fields from writing into the next row's
        // cells.
        std::vector<std::string> values = line_fields(rows[r], tab, na);
        for (std::size_t a = 0; a < values.size(); ++a) t->cells[r * na + a] = std::move(values[a]);
    }
    std::fflush(stdout);
    return 0;
}

void attr_table_show(const AttributeTable* t) {
    if (!t) return;
    const std::size_t na = static_cast<std::size_t>(t->attribute_count);
    std::size_t first = 0;
    for (const std::string& r : t->row_names) first = std::max(first, r.size());
    // One blank more than the longest row name separates the columns; attribute widths below work
    // the same way, so "id" above "a" and "abc" gives width 4.
    ++first;
    std::vector<std::size_t> widths(na);
    for (std::size_t a = 0; a < na; ++a) {
        std::size_t w = t->names[a].size();
        for (int r = 0; r < t->row_count; ++r) w = std::max(w, cell(t, r, static_cast<int>(a)).size());
        widths[a] = w + 1;
    }
    // Pads to the width but never cuts, so a longer text is written in full.
    auto field = [](std::string& out, const std::string& text, std::size_t width) {
        out += text;
        if (text.size() < width) out.append(width - text.size(), ' ');
    };
    std::string grid;
    auto header = [&](const std::vector<std::string>& texts) {
        field(grid, "", first);
        for (std::size_t a = 0; a < na; ++a) field(grid, a < texts.size() ? texts[a] : std::string(), widths[a]);
        grid += '\n';
    };
    header(t->names);
    for (int k = 0; k < std::clamp(t->header_lines, 0, 2); ++k) header(t->extra[k]);
    for (int r = 0; r < t->row_count; ++r) {
        field(grid, t->row_names[static_cast<std::size_t>(r)], first);
        for (std::size_t a = 0; a < na; ++a) field(grid, cell(t, r, static_cast<int>(a)), widths[a]);
        grid += '\n';
    }
    // Zero filled so that the message below has a valid string even if no path could be made.
    char path[kSessionPathSize] = {};
    if (session_file_path(path, sizeof path, kGridFile) != 0 || session_file_write_text(kGridFile, grid.c_str()) != 0) {
        const std::string text = std::string(path) + "\nCan't open/create this temporary file";
        msg_info(text.c_str());
        return;
    }
    show_text_window(path, 0, -1);
}

// Only the loaded contents go; file name, style and header line count remain, so the table can be
// loaded again. Pointers from attr_table_values become invalid.
void attr_table_free(AttributeTable* t) {
    if (!t) return;
    t->names.clear();
    t->extra[0].clear();
    t->extra[1].clear();
    t->row_names.clear();
    t->cells.clear();
    t->attribute_count = t->row_count = 0;
}

// Collects the distinct cell texts of one attribute in order of first appearance. The pointers
// refer to the table's own strings, so the list may be used only while the table is unchanged.
int attr_table_values(const AttributeTable* t, const char* attribute, std::vector<const char*>* values) {
    if (!values) return 0;
    values->clear();
    const int a = attribute_index(t, attribute);
    if (a >= 0)
        for (int r = 0; r < t->row_count; ++r) {
            const char* v = cell(t, r, a).c_str();
            // The list has no null end yet, so the search is given its current length.
            if (str_array_find(values->data(), v, static_cast<int>(values->size())) < 0) values->push_back(v);
        }
    const int n = static_cast<int>(values->size());
    // The closing null is added after counting and is not part of the returned number.
    values->push_back(nullptr);
    return n;
}

int attr_table_row_has_value(const AttributeTable* t, const char* path, const char* attribute, const char* value) {
    if (!value) return 0;
    return row_test(t, path, attribute, [value](const std::string& c) { return c == value; });
}

int attr_table_row_matches(const AttributeTable* t, const char* path, const char* attribute, const char* pattern) {
    if (!pattern) return 0;
    return row_test(t, path, attribute,
                    [pattern](const std::string& c) { return search_value_matches(c.c_str(), pattern, 1) == 1; });
}

int attr_table_filter_match(const AttributeTable* t, const char* path, const char* const* names,
                            const char* const* values, const int* modes, int use_or) {
    // Missing input gives the same answer as a filter without active tests: AND passes, OR does
    // not.
    if (!t || !names || !values || !modes) return use_or ? 0 : 1;
    int tests = 0, passed = 0;
    for (int i = 0; i < t->attribute_count; ++i) {
        int r;
        // Mode 1 asks for the exact text and mode 2 for a pattern match; other modes leave the
        // entry out of the count. The three arrays need attribute_count entries each.
        if (modes[i] == 1)
            r = attr_table_row_has_value(t, path, names[i], values[i]);
        else if (modes[i] == 2)
            r = attr_table_row_matches(t, path, names[i], values[i]);
        else
            continue;
        ++tests;
        passed += r;
    }
    // Each test adds 0 or 1 to passed. With two active tests and one passed, OR accepts the path
    // and AND rejects it.
    const bool pass = use_or ? passed > 0 : passed == tests;
    if (pass) {
        std::printf(use_or ? "filter was OR, %s found\n" : "filter was AND, %s found\n", path ? path : "");
        std::fflush(stdout);
    }
    return pass ? 1 : 0;
}
