// The statement builders, query helpers, connection entries and the
// database entries that answer "nothing" in a build without a client.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "forms/edit_vexa.h"
#include "toolkit/PathUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"
#include <memory>

namespace {

// Database kind of the connection: 0 with a large-object column.
int g_database_kind = 0;

// A null error pointer means the caller wants no text, so callers can pass their own optional
// pointer straight through.
void set_error(std::string* error, const char* text) {
    if (error) *error = text;
}


}  // namespace

// Fails for any statement: old rows are cleared so that a caller cannot read the result of an
// earlier query, the error text is set and -1 comes back. The query helpers below therefore take
// their failure paths through this one function.
int sql_execute(const char*, SqlRows* rows, std::string* error) {
    if (rows) rows->rows.clear();
    set_error(error, kSqlNotConnected);
    return -1;
}

int sql_commit(int) { return -1; }

// Only empties the vector and leaves the SqlRows itself to its owner, so a second call, or a null
// pointer, does no harm and still returns 0.
int sql_free_result(SqlRows* rows) {
    if (rows) rows->rows.clear();
    return 0;
}

int sql_free_rows(SqlRows* rows) { return sql_free_result(rows); }

// Reduces a result to its first column. Returns -3 for no row, -2 for more than one row and 0
// otherwise. An empty row or empty cell also returns 0, but with the error text set and *out
// untouched, so a caller must preset *out to recognise it.
int sql_single_value(const SqlRows& rows, std::string* error, std::string* out) {
    if (rows.rows.empty()) {
        set_error(error, "nothing selected");
        return -3;
    }
    // A second row is refused rather than ignored: a query that was meant to be unique must not
    // silently yield whichever row came first.
    if (rows.rows.size() > 1) {
        set_error(error, "too many rows");
        return -2;
    }
    const std::vector<std::string>& row = rows.rows.front();
    if (row.empty() || row.front().empty()) {
        set_error(error, "empty row");
        return 0;
    }
    if (out) *out = row.front();
    return 0;
}

namespace {

// Runs a one-row query; the first column's text into *text.
int select_one(const char* statement, std::string* error, std::string* text, bool* empty) {
    SqlRows rows;
    // A failed query returns before *empty is written, which is why the callers start with it set
    // to true. For database kind 1 a commit follows the failed statement.
    if (sql_execute(statement, &rows, error) != 0) {
        if (g_database_kind == 1) sql_commit(0);
        return -1;
    }
    *empty = true;
    std::string value;
    const int r = sql_single_value(rows, error, &value);
    sql_free_result(&rows);
    // The result 0 covers an empty cell too, so *empty is what separates "no value" from a value.
    // In that case *text is left alone.
    if (r == 0 && !value.empty()) {
        *text = value;
        *empty = false;
    }
    return r;
}

}  // namespace

// *out changes only when a non-empty value was read. On failure and on an empty cell it keeps what
// the caller put there, so a preset default survives.
int sql_select_text(const char* statement, std::string* error, std::string* out) {
    std::string text;
    bool empty = true;
    const int r = select_one(statement, error, &text, &empty);
    if (r == 0 && !empty && out) *out = text;
    return r;
}

int sql_select_double(const char* statement, std::string* error, double* out) {
    std::string text;
    bool empty = true;
    const int r = select_one(statement, error, &text, &empty);
    // strtod reads the leading number and ignores what follows it; text without a number gives
    // 0.0, not an error.
    if (r == 0 && !empty && out) *out = std::strtod(text.c_str(), nullptr);
    return r;
}

int sql_select_int(const char* statement, std::string* error, int* out) {
    std::string text;
    bool empty = true;
    const int r = select_one(statement, error, &text, &empty);
    // Reads base 10 up to the first character that is not a digit, so "42.7" gives 42 and text
    // without digits gives 0.
    if (r == 0 && !empty && out) *out = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    return r;
}

// Collects a whole one-column result instead of a single value. No rows is a success with an empty
// list. Returns -1 when the query fails and -2 when a row has more than one column.
int sql_select_int_column(const char* statement, std::string* error, std::vector<int>* values) {
    if (values) values->clear();
    SqlRows rows;
    if (sql_execute(statement, &rows, error) != 0) return -1;
    // The widths are checked in a pass of their own before anything is stored, so on -2 the list
    // stays empty rather than half filled.
    for (const auto& row : rows.rows)
        if (row.size() > 1) {
            set_error(error, "too many columns");
            return -2;
        }
    // A row without columns still adds a 0, which keeps the list as long as the result and its
    // indexes in step with the rows.
    if (values)
        for (const auto& row : rows.rows)
            values->push_back(row.empty() ? 0 : static_cast<int>(std::strtol(row[0].c_str(), nullptr, 10)));
    return 0;
}

// Doubles each single quote, the SQL way of writing one inside a literal: O'Neil becomes O''Neil.
// The enclosing quotes are not added; the statement builders put them around the result.
std::string sql_quote(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// Looks the name up among entries whose DateInvalid is still null, so an invalidated entry of the
// same name is not matched. A null table name is treated as an empty one.
std::string sql_table_id_statement(const SqlConnectionInfo& connection, const char* table) {
    return "SELECT NMRTableID FROM " + connection.tables_table + " WHERE TableName='" + sql_quote(table ? table : "") +
           "' AND DateInvalid IS NULL";
}

int sql_table_id(const SqlConnectionInfo& connection, const char* table, std::string* error) {
    // Starts at -1 because sql_select_int returns 0 without writing when the cell is empty. Both a
    // failed query and an empty id therefore come back as -1.
    int id = -1;
    if (sql_select_int(sql_table_id_statement(connection, table).c_str(), error, &id) != 0) return -1;
    return id;
}

// Returns -1 both for a failed query and for an empty maximum. Only the failed query can show a
// message, and only when show is set.
int sql_select_max(const char* table, const char* column, int show) {
    const std::string statement = std::string("SELECT MAX(") + (column ? column : "") + ") FROM " + (table ? table : "");
    std::string error;
    int value = -1;
    if (sql_select_int(statement.c_str(), &error, &value) != 0) {
        if (show) msg_info(error.c_str());
        return -1;
    }
    return value;
}

// Translates file-style wildcards to those of LIKE: "ab*?" becomes "ab%_". A '%' already in the
// text is kept and also counts as a wildcard, so *pattern says whether the caller needs LIKE or a
// plain comparison.
std::string sql_wildcards(std::string_view value, bool* pattern) {
    std::string out(value);
    bool wild = false;
    for (char& c : out) {
        if (c == '*') c = '%';
        else if (c == '?') c = '_';
        else if (c != '%') continue;
        wild = true;
    }
    if (pattern) *pattern = wild;
    return out;
}

// Appends one condition and moves the joiner on to " AND". With joiner " WHERE", column Name,
// value "dir/Test*" and case_sensitive 0, it appends " WHERE lower(Name) LIKE 'test%'". The caller
// passes the same joiner to each call, starting with the word that opens the clause.
void sql_where_add(std::string* where, std::string* joiner, const char* column, const char* value,
                   int case_sensitive) {
    if (!where || !joiner || !column || !value) return;
    const std::string_view v(value);
    // An empty value or a lone wildcard restricts nothing. Returning here leaves the joiner
    // untouched, so the next real condition still gets the opening word.
    if (v.empty() || v == "*" || v == "%") return;
    *where += *joiner;
    *joiner = " AND";
    bool pattern = false;
    std::string text = sql_wildcards(v, &pattern);
    std::string column_text = column;
    // Without case sensitivity the value loses its folder part and is lowered here, while lower()
    // does the same to the column in the database. Both sides have to be lowered or mixed-case
    // names would not match.
    if (!case_sensitive) {
        const std::size_t sep = text.find_last_of("/\\");
        if (sep != std::string::npos) text.erase(0, sep + 1);
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        column_text = "lower(" + column_text + ")";
    }
    *where += " " + column_text + (pattern ? " LIKE " : "=") + "'" + sql_quote(text) + "'";
}

// Builds the INSERT for one file. The file name is the part of path after its last separator, the
// type is the number from data_file_kind as text, and the relative path falls back to the bare
// name when none is given.
std::string sql_insert_file_statement(int database_kind, const char* table, const char* id_column1,
                                      const char* id_column2, int id1, int id2, const char* path,
                                      const char* relative_path) {
    const std::string_view p(path ? path : "");
    std::size_t sep = p.size();
    while (sep > 0 && !path_is_separator(p[sep - 1])) --sep;
    const std::string name(p.substr(sep));
    const std::string type = std::to_string(data_file_kind(std::string_view(name)));
    const std::string relative = relative_path && *relative_path ? relative_path : name;
    // Kinds 1 and 2 get the statement without the FileData column; any other kind gets the column
    // with an empty_blob() in it.
    const bool lob = database_kind != 1 && database_kind != 2;
    // Both formats take the same eight arguments in the same order, so the two snprintf calls
    // below serve either. A change to one format has to be made to the other.
    const char* format =
        lob ? "INSERT INTO %s (%s,%s,FileType,FileName,FileDate,RelativePath,DateCreated,UserCreated,Version,FileData) "
              "VALUES (%d,%d,'%s','%s',CURRENT_TIMESTAMP,'%s',CURRENT_TIMESTAMP,USER,0,empty_blob())"
            : "INSERT INTO %s (%s,%s,FileType,FileName,FileDate,RelativePath,DateCreated,UserCreated,Version         ) "
              "VALUES (%d,%d,'%s','%s',CURRENT_TIMESTAMP,'%s',CURRENT_TIMESTAMP,USER,0)";
    // Quotes are doubled before the length is measured, because doubling can make the text longer.
    const std::string q_type = sql_quote(type), q_name = sql_quote(name), q_rel = sql_quote(relative);
    // The first pass only measures. The buffer gets one byte more for the terminating zero that
    // snprintf writes, and the resize afterwards takes it off again.
    const int n = std::snprintf(nullptr, 0, format, table ? table : "", id_column1 ? id_column1 : "",
                                id_column2 ? id_column2 : "", id1, id2, q_type.c_str(), q_name.c_str(), q_rel.c_str());
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, table ? table : "", id_column1 ? id_column1 : "",
                  id_column2 ? id_column2 : "", id1, id2, q_type.c_str(), q_name.c_str(), q_rel.c_str());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int sql_insert_file_row(const char* table, const char* id_column1, const char* id_column2, int id1, int id2,
                        const char* path, const char* relative_path, std::string* error) {
    const std::string statement =
        sql_insert_file_statement(g_database_kind, table, id_column1, id_column2, id1, id2, path, relative_path);
    if (sql_execute(statement.c_str(), nullptr, error) != 0) return -1;
    sql_commit(0);
    return -1;  // the file's bytes cannot be written without a client
}

// Returns 1 for an acceptable name and 0 otherwise. Null is refused, while an empty string passes
// because the loop finds nothing to object to.
int sql_check_name(const char* name, int extended, int show) {
    static constexpr std::string_view kExtra = " ,.{[()]}:;<>-+";
    bool ok = name != nullptr;
    for (const char* c = name; ok && *c; ++c) {
        // isalnum is undefined for negative values, hence the unsigned copy. The test against 128
        // keeps letters outside ASCII out, whatever the locale says about them.
        const unsigned char u = static_cast<unsigned char>(*c);
        ok = (u < 128 && std::isalnum(u)) || *c == '_' || (extended && kExtra.find(*c) != std::string_view::npos);
    }
    if (ok) return 1;
    if (show)
        msg_info(extended ? "only characters, numbers or '_ ,.{[()]}:;<>-+' are allowed"
                          : "only characters, numbers or '_' are allowed");
    return 0;
}

// Takes the text after "db:" in the last path component, so a "db:" in a folder name further up
// does not count. Without it, or for null, the result is empty.
std::string sql_database_from_path(const char* path) {
    if (!path) return {};
    const std::string_view p(path);
    std::size_t sep = p.size();
    while (sep > 0 && !path_is_separator(p[sep - 1])) --sep;
    const std::string_view last = p.substr(sep);
    const std::size_t db = last.find("db:");
    return db == std::string_view::npos ? std::string() : std::string(last.substr(db + 3));
}

int sql_login(const char*, const char*, const char*, const char*, const char*, int, int) {
    // No database client: the previous state is kept and nothing is stored.
    return -1;
}

int sql_connect_batch_profiling(const char*) { return 0; }

int sql_database_name(char* text, std::size_t size) {
    if (text && size > 0) text[0] = '\0';
    return -1;
}

int sql_not_connected_reply(std::string* error) {
    set_error(error, kSqlNotConnected);
    return -1;
}

// Lets the user pick a registered entry and reports its path and whether it lies on disk. Returns
// 0 when one was picked and -1 otherwise. base, if given, needs room for kVuvodPathSize
// characters.
int select_registered_vuvod(int* on_disk, char* base, int database_allowed, int database_mode, const char* title) {
    // The outputs are reset before the first exit, so they hold defined values on the failure
    // paths as well.
    if (on_disk) *on_disk = 0;
    if (base) base[0] = '\0';
    if (database_mode) {
        msg_info("no SBASES in SQL database registered / created");
        return -1;
    }
    if (database_allowed && !sql_is_connected()) {
        msg_info("no SBASES in SQL data base registerd / defined");
        return -1;
    }
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    char folder[kVuvodNameSize] = "";
    if (select_sbases(std::span<char>(folder), selection.get(), title, 1, 1, 0) != 1) return -1;
    // The first slot that is both selected and has a path wins; later selected slots are ignored.
    for (int i = 0; i < kVuvodSlots; ++i) {
        if (!selection->selected[i] || !selection->slots[i].path[0]) continue;
        if (base) str_copy_n(base, selection->slots[i].path, kVuvodPathSize);
        if (on_disk) *on_disk = is_db_path(selection->slots[i].path) ? 0 : 1;
        return 0;
    }
    return -1;
}

int sql_remove_vuvod(const char*) { return -1; }

// Restores the last choice from the settings. A stored index that no longer fits its list falls
// back to 0. That also happens for an empty list, so the caller must check the counts before it
// uses an index.
int sql_select_vuvod_sql_disk(int* disk_index, int* db_index, int disk_count, int db_count) {
    int disk = 0, db = 0;
    settings_load("sql_select_vuvod_sql_disk", "%d %d", &disk, &db);
    if (disk < 0 || disk >= disk_count) disk = 0;
    if (db < 0 || db >= db_count) db = 0;
    if (disk_index) *disk_index = disk;
    if (db_index) *db_index = db;
    return 0;
}

int sql_file_exists(const char* path) { return file_exists(path); }

int sql_write_compound_names(const char* base, const char* compound, int, int merge, CompoundNames* names) {
    return vuvod_write_compound_names(base, compound, merge, names);
}

int sql_spectrum_id(const char*) { return -1; }
int sql_write_spectrum_entry(const SpectrumHeader*, const char*) { return 0; }
int sql_mass_search_available() { return 0; }
// Clearing the list before the failure keeps names of an earlier search from being taken for
// results of this one.
int sql_mass_search_list(const char*, double, double, std::vector<std::string>* names) {
    if (names) names->clear();
    return -1;
}
int sql_mass_search_step(int, std::string* error) { return sql_not_connected_reply(error); }
int sql_store_result_files(const char*, const char*, int, std::string* error) { return sql_not_connected_reply(error); }
int sql_load_result_files(const char*, const char*, int, std::string* error) { return sql_not_connected_reply(error); }
int sql_store_result_spectra(const char*, int, const char* const*, std::string* error) {
    return sql_not_connected_reply(error);
}
// The id is set to -1 as well, so a caller that looks only at the id does not go on with an old
// one.
int sql_store_result_object(const char*, const char*, const char*, int* id, std::string* error) {
    if (id) *id = -1;
    return sql_not_connected_reply(error);
}
int sql_load_result_object(const char*, const char*, const char*, std::string* error) {
    return sql_not_connected_reply(error);
}
int sql_store_profiling_results(const char*, const char*) { return 0; }
int sql_free_string_list(std::vector<std::string>* list) {
    if (list) list->clear();
    return 0;
}
int sql_read_data_header(const char*, SpectrumHeader*) { return -1; }
int sql_vuvod_spectra_list(const char*, std::vector<std::string>* paths) {
    if (paths) paths->clear();
    return -1;
}
int sql_select_vuvod_by_name(const char*, std::string*) { return -1; }
int sql_vuvod_exists(const char*) { return -1; }
int sql_get_mol_of_compound(const char*, const char*, const char*) { return -1; }
int sql_select_molecule(const char*, const char*, std::string*) { return -1; }
void sql_select_compound(const char*, const char*) {}
