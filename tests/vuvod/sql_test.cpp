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
