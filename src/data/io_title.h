#pragma once
// The title file of a data set, and attribute tables (one row per spectrum,
// one column per attribute) read from text or from a spreadsheet, with their
// grid display, value lists and filters.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// --- titles -----------------------------------------------------------------------

// The title text of the data set whose data file is data_path ("title",
// "TITLE" or "Title" in its directory), zero-ended; null when there is none
// or it cannot be read.
std::unique_ptr<char[]> read_title_file(const char* data_path);

// The non-empty lines of the title, at most max_lines, each cut to width - 1
// characters into the caller's buffers (width bytes each). The number of
// lines.
int read_title_lines(const char* data_path, char* const* lines, int max_lines, int width);

// --- attribute tables ---------------------------------------------------------------

inline constexpr int kAttrMaxAttributes = 16384;
inline constexpr int kAttrTextSize = 128;     // attribute names, extra header texts, cells
inline constexpr int kAttrRowNameSize = 192;  // row names
inline constexpr int kAttrFileNameSize = 192;

struct AttributeTable {
    char file_name[kAttrFileNameSize] = {};  // set by the caller
    int tab_style = 0;                       // set for a table from a spreadsheet
    int header_lines = 0;                    // 0, 1 or 2 extra header lines (set by the caller)
    int attribute_count = 0;
    int row_count = 0;
    std::vector<std::string> names;          // attribute names
    std::vector<std::string> extra[2];       // texts of the extra header lines
    std::vector<std::string> row_names;      // the spectrum path of each row
    std::vector<std::string> cells;          // row_count x attribute_count, row-major
};

// Reads the table named in file_name (a name ending ".xls" is converted by
// the installation's converter first and read in tab style). 0, or -1
// without a message when the file cannot be read or converted.
int attr_table_from_xls(AttributeTable* table);

// Writes the table as an aligned grid into the session file
// "mo_text_browse" and shows it.
void attr_table_show(const AttributeTable* table);

void attr_table_free(AttributeTable* table);

// The distinct values of one attribute in row order, followed by a null
// (pointers into the table). The number of values; 0 for an unknown
// attribute.
int attr_table_values(const AttributeTable* table, const char* attribute, std::vector<const char*>* values);

// 1 when a row named like path (separators ignored) holds exactly value /
// a value matching pattern in the attribute's column, else 0.
int attr_table_row_has_value(const AttributeTable* table, const char* path, const char* attribute,
                             const char* value);
int attr_table_row_matches(const AttributeTable* table, const char* path, const char* attribute,
                           const char* pattern);

// Filters by attribute index i (names, values and modes hold attribute_count
// entries): mode 1 exact value, mode 2 pattern, other modes no test. 1 when
// the spectrum passes (any test with use_or, all tests without), else 0.
int attr_table_filter_match(const AttributeTable* table, const char* path, const char* const* names,
                            const char* const* values, const int* modes, int use_or);
