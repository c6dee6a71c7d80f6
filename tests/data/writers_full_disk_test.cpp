// The data layer's appenders and asked-for writers on a full disk and
// killed in mid-write: the old file stays byte for byte (an appender adds
// its whole line or nothing) and the failure is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/full_disk.h"
#include "common/temp_dir.h"
#include "data/checksum.h"
#include "data/dump_lib.h"

namespace {

TEST(DataWritersOnAFullDisk, OldFileSurvivesAndTheFailureIsReported) {
    vexa_test::TempDir t;
    const std::string big(400, 'x');
    auto ask_write = [&](const char* access, const std::string& file) {
        char name[4096];
        std::snprintf(name, sizeof name, "%s", file.c_str());
        return io_ask_write_file("", name, 0, access, nullptr, [&](std::FILE* f) {
                   return std::fputs(big.c_str(), f) >= 0;
               }) == -1;
    };
    const std::pair<std::string, std::function<bool()>> cases[] = {
        {t.file("sealed.txt"), [&] { return checksum_line_create(t.file("sealed.txt").c_str(), nullptr, nullptr) == -1; }},
        {t.file("appended.txt"), [&] { return ask_write("a", t.file("appended.txt")); }},
        {t.file("replaced.txt"), [&] { return ask_write("w", t.file("replaced.txt")); }},
    };
    for (const auto& [target, fails] : cases) {
        SCOPED_TRACE(target);
        const auto r = vexa_test::run_on_full_disk(target, "OLD\n", 8, fails);
        EXPECT_TRUE(r.reported_failure);
        EXPECT_TRUE(r.old_kept_full);
        EXPECT_FALSE(r.temp_left);
        EXPECT_TRUE(r.old_kept_killed);
        EXPECT_TRUE(r.killed_temp_removed);
        EXPECT_FALSE(fails());
        const std::string now = vexa_test::read_file(target);
        EXPECT_NE(now, "OLD\n");
        if (target != t.file("replaced.txt")) EXPECT_EQ(now.rfind("OLD\n", 0), 0u) << now;
    }
}

}  // namespace
