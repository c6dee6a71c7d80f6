/*
 * Checks how the SQL interface answers while no database session exists, and how its text helpers
 * build statements and judge names and results. Entries that need a session must return a fixed
 * value and either leave the caller's variables alone or reset them, depending on the entry. The
 * statement tests compare whole strings, so quoting, blanks and column order are all part of what
 * is fixed. The last test runs a table of entries against a small spectra base on disk and then
 * compares file times, contents and the number of entries. No fixture is shared: each test builds
 * its own records and, where it needs one, its own temporary folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "vuvod/SQLinterface.h"

namespace {

TEST(SqlInterface, NoDatabaseAnswers) {
    SpectrumHeader header{};
    // The two reads answer 0 although the header stays unread, so 0 is no proof that data arrived.
    EXPECT_EQ(0, sql_read_fb(&header));
    EXPECT_EQ(-1, sql_write_fb(&header, 0));
    EXPECT_EQ(0, sql_read_dataset(nullptr, "VIZOZUR.VEXA_BucketTable", "ResultID"));
    // The existence check answers -1, not 0. It is nonzero, so a caller that tests it for truth
    // would take a missing session for an existing dataset.
    EXPECT_EQ(-1, sql_dataset_exists("VIZOZUR.VEXA_BucketTable", "entry", "ResultID"));
}

TEST(SqlInterface, PeakListsAreNeitherReadNorWritten) {
    SpectrumHeader h{};
    std::vector<PeakRecord> list(2);
    std::string message = "old";
    EXPECT_EQ(sql_read_peak_list(&h, &list, &message), 0);
    EXPECT_EQ(list.size(), 2u);
    // The old text is cleared even though no peak is read, so a caller never shows a message left
    // from an earlier call.
    EXPECT_TRUE(message.empty());
    // Writing two peaks also answers 0, hence the return value does not tell whether peaks were
    // stored.
    EXPECT_EQ(sql_write_peak_list(&h, list.data(), 2), 0);
}

TEST(SqlInterface, CopyOrigin) {
    SpectrumHeader source{}, target{};
    std::strcpy(source.runtime.sql_origin.database_name, "lab");
    std::strcpy(source.runtime.sql_origin.vuvod_name, "amino");
    source.runtime.sql_origin.index = 7;
    EXPECT_EQ(0, sql_copy_origin(&target, &source, "db:lab"));
    EXPECT_STREQ("lab", target.runtime.sql_origin.database_name);
    EXPECT_STREQ("amino", target.runtime.sql_origin.vuvod_name);
    EXPECT_EQ(7, target.runtime.sql_origin.index);

    // Without a source the block is cleared and the call fails.
    EXPECT_EQ(-1, sql_copy_origin(&target, nullptr, "db:lab"));
    // The successful copy above filled all three fields, so empty names and index -1 here show a
    // real reset and not just untouched memory. The index of an absent origin is -1, since 0 could
    // be a valid one.
    EXPECT_STREQ("", target.runtime.sql_origin.database_name);
    EXPECT_STREQ("", target.runtime.sql_origin.vuvod_name);
    EXPECT_EQ(-1, target.runtime.sql_origin.index);
    EXPECT_EQ(-1, sql_copy_origin(nullptr, &source, nullptr));
}

TEST(SqlInterface, RemoveFileDeletesTheDiskFile) {
    vexa_test::TempDir dir;
    const std::string file = dir.write("peaks.p1l", "x");
    EXPECT_EQ(0, sql_remove_file(nullptr, file.c_str()));
    EXPECT_FALSE(std::filesystem::exists(file));
    // The file is gone after the first call, and removing a missing file counts as a failure
    // rather than as already done.
    EXPECT_EQ(-1, sql_remove_file(nullptr, file.c_str()));
    EXPECT_EQ(-1, sql_remove_file(nullptr, dir.path().c_str()));  // a folder is no file
    EXPECT_EQ(-1, sql_remove_file(nullptr, ""));
    EXPECT_EQ(-1, sql_remove_file(nullptr, nullptr));
}

}  // namespace

namespace {

TEST(SqlInterface, MoleculeFileAndMassRequestsFailWithoutASession) {
    SqlOrigin origin{};
    std::strcpy(origin.database_name, "lab");
    std::strcpy(origin.vuvod_name, "amino");
    origin.index = 4;
    // The answer is -1 even though the block is cleared, so callers must not read it as a sign
    // that the fields kept their old values.
    EXPECT_EQ(sql_clear_origin(&origin, "/tmp/x.mol"), -1);
    EXPECT_STREQ(origin.database_name, "");
    EXPECT_STREQ(origin.vuvod_name, "");
    EXPECT_EQ(origin.index, -1);
    EXPECT_EQ(sql_clear_origin(nullptr, nullptr), -1);

    std::string message;
    EXPECT_EQ(sql_get_molfile("/tmp/tmp_mol.mol", "ref", 3, &message), -1);
    EXPECT_EQ(message, "Not connected to SQL database\nLogin first");
    message.clear();
    // One mass window from 100 to 101. The outputs below start with marker values (7 and 9) so
    // that any write to them would show.
    const double starts[] = {100.0}, ends[] = {101.0};
    int index[4] = {7, 7, 7, 7};
    double masses[4] = {};
    int found = 9;
    EXPECT_EQ(sql_search_mass("db:lab", starts, ends, index, 1, 0, nullptr, nullptr, nullptr, nullptr, masses,
                              &found, 4, &message),
              -1);
    EXPECT_EQ(message, "Not connected to SQL database\nLogin first");
    // The outputs keep their markers on failure. A caller has to check the return value before it
    // reads the hit count or the indices.
    EXPECT_EQ(found, 9);
    EXPECT_EQ(index[0], 7);
    // Nothing is returned to compare; the call just has to come back without a session.
    sql_molecule_hook("/b/ref/x/1");

    std::vector<char> bytes = {'a'};
    EXPECT_EQ(sql_read_compressed(nullptr, "/b/1/pdata/1/2rr.hl", &bytes), -1);
    // The buffer still holds its one byte, so a failed read does not empty what the caller passed
    // in.
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_EQ(sql_write_file(nullptr, "/b/1/pdata/1/2rr.hl", "ab", 2), -1);
}

}  // namespace

namespace {

TEST(SqlStatements, WhereClauseConditions) {
    // Both strings are carried from call to call: the clause grows in one, the other holds what
    // must precede the next condition.
    std::string where = "WHERE", joiner;
    // A lone star matches everything and adds no condition. The joiner has to stay empty too, or
    // the next condition would read "WHERE AND".
    sql_where_add(&where, &joiner, "name", "*", 0);
    EXPECT_EQ(where, "WHERE");
    EXPECT_EQ(joiner, "");
    // With 0 as last argument column and pattern are both lowered, and the star becomes the SQL
    // wildcard: "Glu*" turns into 'glu%'. The joiner is now " AND" for the next call.
    sql_where_add(&where, &joiner, "name", "Glu*", 0);
    EXPECT_EQ(where, "WHERE lower(name) LIKE 'glu%'");
    EXPECT_EQ(joiner, " AND");
    // With 1 the case is kept. The question mark becomes "_" and the quote is doubled, so that
    // "O'Neil?" cannot end the SQL string early.
    sql_where_add(&where, &joiner, "Title", "O'Neil?", 1);
    EXPECT_EQ(where, "WHERE lower(name) LIKE 'glu%' AND Title LIKE 'O''Neil_'");
    std::string exact, j;
    // A pattern without wildcards is compared with "=" instead of LIKE.
    sql_where_add(&exact, &j, "path", "/a/B'x", 0);  // case-insensitive: the last component, lower case
    EXPECT_EQ(exact, " lower(path)='b''x'");
}

TEST(SqlStatements, InsertFileRowByDatabaseKind) {
    // Kind 0 adds a FileData column filled with empty_blob(). The file name is the last component
    // of the path, so "/t/bucket_table" is stored as 'bucket_table'.
    const std::string lob = sql_insert_file_statement(0, "VIZOZUR.VEXA_BucketTableFiles", "ResultID", "FileID", 7, 2,
                                                      "/t/bucket_table", "sub/o'clock");
    EXPECT_EQ(lob,
              "INSERT INTO VIZOZUR.VEXA_BucketTableFiles (ResultID,FileID,FileType,FileName,FileDate,RelativePath,"
              "DateCreated,UserCreated,Version,FileData) VALUES (7,2,'512','bucket_table',CURRENT_TIMESTAMP,"
              "'sub/o''clock',CURRENT_TIMESTAMP,USER,0,empty_blob())");
    // Kinds 1 and 2 leave out the FileData column and its value. Without a relative path the file
    // name is used in its place, which is why 'it''s' appears twice.
    for (int kind : {1, 2}) {
        const std::string plain = sql_insert_file_statement(kind, "T", "A", "B", 1, 2, "/t/it's", nullptr);
        EXPECT_EQ(plain, "INSERT INTO T (A,B,FileType,FileName,FileDate,RelativePath,DateCreated,UserCreated,Version"
                         "         ) VALUES (1,2,'512','it''s',CURRENT_TIMESTAMP,'it''s',CURRENT_TIMESTAMP,USER,0)");
    }
}

TEST(SqlStatements, NameCheck) {
    EXPECT_EQ(1, sql_check_name("Lib_1", 0, 0));
    EXPECT_EQ(0, sql_check_name("lib-1", 0, 0));
    // Setting the second argument admits hyphen, blank and parentheses. The quote and bytes
    // outside ASCII are still refused below.
    EXPECT_EQ(1, sql_check_name("lib-1 (a)", 1, 0));
    EXPECT_EQ(0, sql_check_name("lib'1", 1, 0));
    EXPECT_EQ(0, sql_check_name("l\xc3\xa9", 1, 0));
}

TEST(SqlStatements, OneRowResults) {
    std::string error, out = "old";
    // No row gives -3 and more than one gives -2, so callers can tell the two failures apart.
    EXPECT_EQ(-3, sql_single_value(SqlRows{}, &error, &out));
    EXPECT_EQ(error, "nothing selected");
    EXPECT_EQ(-2, sql_single_value(SqlRows{{{"1"}, {"2"}}}, &error, &out));
    EXPECT_EQ(error, "too many rows");
    // One row with an empty value counts as success, but the text says "empty row" and the output
    // keeps "old". Callers that need a value must look at more than the 0.
    EXPECT_EQ(0, sql_single_value(SqlRows{{{""}}}, &error, &out));
    EXPECT_EQ(error, "empty row");
    EXPECT_EQ(out, "old");
    // Further columns are ignored: of "42" and "x" the first is taken.
    EXPECT_EQ(0, sql_single_value(SqlRows{{{"42", "x"}}}, &error, &out));
    EXPECT_EQ(out, "42");
}

// Every entry without a database answers its value and leaves the files of
// a spectra base exactly as they were.
TEST(SqlEntries, AnswerWithoutADatabaseAndTouchNothing) {
    vexa_test::TempDir dir;
    const std::string base = dir.file("lib");
    const std::vector<std::string> files = {dir.write("lib/vuvod.contents", "./ref/C/1H/1r.cpr\n"),
                                            dir.write("lib/ref/C/1H/1r.cpr", "data"),
                                            dir.write("lib/ref/C/C.mol", "mol"),
                                            dir.write("lib/ref/C/compound_names", "Other\n")};
    // Taken before the calls below, so that even a rewrite with identical contents would show as a
    // changed time.
    std::vector<std::filesystem::file_time_type> times;
    for (const std::string& f : files) times.push_back(std::filesystem::last_write_time(f));
    const std::string db = base + "/db:lib";
    const char* spectrum = files[1].c_str();

    std::string error;
    int id = 7;
    double value = 3.0;
    int number = 3;
    std::string text = "t";
    std::vector<int> column{1};
    std::vector<std::string> names{"x"};
    char name_text[16] = "lab";
    SpectrumHeader header{};
    // The calls run in order while this table is being built, before the loop checks anything.
    // Later entries therefore see the shared variables as earlier ones left them.
    const struct {
        const char* entry;
        int got, want;
    } cases[] = {
        {"sql_execute", sql_execute("SELECT 1", nullptr, &error), -1},
        {"sql_commit", sql_commit(0), -1},
        {"sql_select_text", sql_select_text("SELECT 1", &error, &text), -1},
        {"sql_select_double", sql_select_double("SELECT 1", &error, &value), -1},
        {"sql_select_int", sql_select_int("SELECT 1", &error, &number), -1},
        {"sql_select_int_column", sql_select_int_column("SELECT 1", &error, &column), -1},
        {"sql_table_id", sql_table_id(SqlConnectionInfo{"VIZOZUR.NMRTables"}, "VEXA_BucketTable", &error), -1},
        {"sql_select_max", sql_select_max("VIZOZUR.VEXA_BucketTable", "ResultID", 0), -1},
        {"sql_insert_file_row", sql_insert_file_row("T", "A", "B", 1, 2, spectrum, nullptr, &error), -1},
        {"sql_login", sql_login("user", "secret", db.c_str(), "", "", 0, 0), -1},
        {"sql_is_connected", sql_is_connected(), 0},
        {"sql_remove_vuvod", sql_remove_vuvod(db.c_str()), -1},
        {"sql_spectrum_id", sql_spectrum_id(spectrum), -1},
        {"sql_write_spectrum_entry", sql_write_spectrum_entry(&header, spectrum), 0},
        {"sql_mass_search_available", sql_mass_search_available(), 0},
        {"sql_mass_search_list", sql_mass_search_list(base.c_str(), 180.0, 0.1, &names), -1},
        {"sql_mass_search_step", sql_mass_search_step(1, &error), -1},
        {"sql_store_result_files", sql_store_result_files("VIZOZUR.VEXA_BucketTableFiles", base.c_str(), 1, &error), -1},
        {"sql_load_result_files", sql_load_result_files("VIZOZUR.VEXA_BucketTableFiles", base.c_str(), 1, &error), -1},
        {"sql_store_result_spectra", sql_store_result_spectra("VIZOZUR.VEXA_BucketTableSpectra", 1, nullptr, &error), -1},
        {"sql_store_result_object", sql_store_result_object("VIZOZUR.VEXA_PCAModels", "m", base.c_str(), &id, &error), -1},
        {"sql_load_result_object", sql_load_result_object("VIZOZUR.VEXA_PCAModels", "m", base.c_str(), &error), -1},
        {"sql_store_profiling_results", sql_store_profiling_results(base.c_str(), "r"), 0},
        {"sql_free_string_list", sql_free_string_list(&names), 0},
        {"sql_read_data_header", sql_read_data_header(spectrum, &header), -1},
        {"sql_vuvod_spectra_list", sql_vuvod_spectra_list(db.c_str(), &names), -1},
        {"sql_select_vuvod_by_name", sql_select_vuvod_by_name("lib", &text), -1},
        {"sql_vuvod_exists", sql_vuvod_exists(db.c_str()), -1},
        {"sql_get_mol_of_compound", sql_get_mol_of_compound(base.c_str(), "C", files[2].c_str()), -1},
        {"sql_select_molecule", sql_select_molecule(base.c_str(), "C", &text), -1},
        {"sql_database_name", sql_database_name(name_text, sizeof name_text), -1},
        {"sql_not_connected_reply", sql_not_connected_reply(&error), -1},
        {"sql_connect_batch_profiling", sql_connect_batch_profiling("user,pw,db"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.entry;
    sql_select_compound(base.c_str(), "C");
    // Many entries share this string; sql_not_connected_reply is the last one that receives it.
    EXPECT_EQ(error, kSqlNotConnected);
    EXPECT_STREQ(name_text, "");
    // The id started at 7: a failed store of a result object overwrites it with -1, whereas the
    // text and the number below keep their values.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(text, "t");
    EXPECT_EQ(number, 3);
    // Three entries receive this list. The spectra list runs after sql_free_string_list and must
    // not put anything back.
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(sql_database_from_path("/x/y/db:lab"), "lab");

    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(std::filesystem::last_write_time(files[i]), times[i]) << files[i];
    }
    EXPECT_EQ(vexa_test::read_file(files[1]), "data");
    EXPECT_EQ(vexa_test::read_file(files[3]), "Other\n");
    std::size_t count = 0;
    // The iterator does not visit the temporary folder itself, so the count starts with "lib".
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        (void)e;
        ++count;
    }
    EXPECT_EQ(count, 8u) << "no file made";  // lib, ref, C, 1H and the four files
}

}  // namespace
