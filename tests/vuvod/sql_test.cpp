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
    EXPECT_EQ(0, sql_read_fb(&header));
    EXPECT_EQ(-1, sql_write_fb(&header, 0));
    EXPECT_EQ(0, sql_read_dataset(nullptr, "VIZOZUR.VEXA_BucketTable", "ResultID"));
    EXPECT_EQ(-1, sql_dataset_exists("VIZOZUR.VEXA_BucketTable", "entry", "ResultID"));
}

TEST(SqlInterface, PeakListsAreNeitherReadNorWritten) {
    SpectrumHeader h{};
    std::vector<PeakRecord> list(2);
    std::string message = "old";
    EXPECT_EQ(sql_read_peak_list(&h, &list, &message), 0);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(message.empty());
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
    EXPECT_EQ(sql_clear_origin(&origin, "/tmp/x.mol"), -1);
    EXPECT_STREQ(origin.database_name, "");
    EXPECT_STREQ(origin.vuvod_name, "");
    EXPECT_EQ(origin.index, -1);
    EXPECT_EQ(sql_clear_origin(nullptr, nullptr), -1);

    std::string message;
    EXPECT_EQ(sql_get_molfile("/tmp/tmp_mol.mol", "ref", 3, &message), -1);
    EXPECT_EQ(message, "Not connected to SQL database\nLogin first");
    message.clear();
    const double starts[] = {100.0}, ends[] = {101.0};
    int index[4] = {7, 7, 7, 7};
    double masses[4] = {};
    int found = 9;
    EXPECT_EQ(sql_search_mass("db:lab", starts, ends, index, 1, 0, nullptr, nullptr, nullptr, nullptr, masses,
                              &found, 4, &message),
              -1);
    EXPECT_EQ(message, "Not connected to SQL database\nLogin first");
    EXPECT_EQ(found, 9);
    EXPECT_EQ(index[0], 7);
    sql_molecule_hook("/b/ref/x/1");

    std::vector<char> bytes = {'a'};
    EXPECT_EQ(sql_read_compressed(nullptr, "/b/1/pdata/1/2rr.hl", &bytes), -1);
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_EQ(sql_write_file(nullptr, "/b/1/pdata/1/2rr.hl", "ab", 2), -1);
}

}  // namespace
