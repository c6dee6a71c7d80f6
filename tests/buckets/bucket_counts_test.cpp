// Counts of a table's information file and of a spectrum's header against
// what the files beside them hold: damaged or foreign files are refused with
// a message naming the file, quickly and without allocating what the counts
// claim.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "common/peak_memory.h"
#include "common/temp_dir.h"

namespace {

using bucket_test::BucketTest;
using bucket_test::read_text_file;
using bucket_test::write_text_file;

constexpr long long kMostBytes = 100ll << 20;
constexpr auto kMostTime = std::chrono::milliseconds(100);

// Replaces the first from in text by to (the case needs it there).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class BucketCountsTest : public BucketTest {
protected:
    // No questions about the tables' spectra, which are not on disk.
    void SetUp() override {
        BucketTest::SetUp();
        bucket_set_batch_mode();
    }
    void TearDown() override {
        bucket_clear_batch_mode();
        BucketTest::TearDown();
    }
    // A table of 2 spectra x 3 buckets written in folder name: its data file path.
    std::string write_table(const std::string& name, int format) {
        const std::string folder = dir_.file(name);
        std::filesystem::create_directories(folder);
        auto t = bucket_test::plain_1d_table(folder, 2, 3, format);
        for (int s = 0; s < 2; ++s) {
            std::snprintf(t->spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "/data/s%d/1r", s);
            for (int k = 0; k < 3; ++k) t->data[bucket_test::table_value_at(*t, s, k)] = s * 10 + k;
        }
        EXPECT_EQ(write_bucket_table_files(t.get(), &t->location, 0, 0), 0);
        return t->location.file_name;
    }
    // Reads the table of data_file: its result, the time and the peak memory it took.
    int read_table(const std::string& data_file, std::chrono::nanoseconds* took, long long* bytes) {
        auto t = bucket_table_new();
        std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s", data_file.c_str());
        const std::string folder = std::filesystem::path(data_file).parent_path().string();
        std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
        int rc = 0;
        const auto start = std::chrono::steady_clock::now();
        *bytes = vexa_test::peak_rss_during([&] { rc = read_bucket_table(t.get()); });
        *took = std::chrono::steady_clock::now() - start;
        return rc;
    }
};

TEST_F(BucketCountsTest, CountsBeyondTheFilesAreRefusedBeforeAnythingIsAllocated) {
    struct Case {
        const char* name;
        int format;
        // Damages the table's files (data file path given); the text the message must hold.
        std::function<std::string(const std::string&)> damage;
    };
    const auto edit_pars = [](const std::string& from, const std::string& to) {
        return [from, to](const std::string& data) {
            write_text_file(data + ".pars", replaced(read_text_file(data + ".pars"), from, to));
            return data + ".pars";
        };
    };
    const std::vector<Case> cases = {
        // An LC-MS table of 12 buckets whose mass range gives 500 million.
        {"lcms_range", 0x1002,
         [](const std::string& data) {
             std::string pars = read_text_file(data + ".pars");
             pars = replaced(pars, "dimension=1", "dimension=2");
             pars = replaced(pars, "data type=64", "data type=1048576");
             pars = replaced(pars, "number of buckets    =3", "number of buckets    =12");
             pars = replaced(pars, "NORMALIZATION\nleft   =0.000000\nright  =0.000000\n",
                             "NORMALIZATION\nleft   =0.000000\nright  =0.000000\nbottom =0.000000\ntop    =0.000000\n");
             pars = replaced(pars, "left   =10.000000\nright  =0.000000\nwidth  =3.333333",
                             "left   =100.000000\nright  =250000100.000000\nbottom =0.000000\ntop    =3.000000\n"
                             "width  =0.500000\nheight =1.000000\ngap       =0\ntriangle  =0");
             write_text_file(data + ".pars", pars);
             write_text_file(data, std::string(2 * 12 * 8, '\0'));
             std::filesystem::remove(std::filesystem::path(data).parent_path() / "bucket_description");
             return data + ".pars";
         }},
        // 5000 x 5000 values claimed beside a sparse 25 MB binary file.
        {"sparse", 0x1002,
         [edit_pars](const std::string& data) {
             edit_pars("number of spectra =2", "number of spectra =5000")(data);
             edit_pars("number of buckets    =3", "number of buckets    =5000")(data);
             EXPECT_EQ(::truncate(data.c_str(), 25000000), 0);
             return data + "\nsize=25000000, should be=200000000";
         }},
        // A text table with one line more than its spectra.
        {"extra_line", 2,
         [](const std::string& data) {
             write_text_file(data, read_text_file(data) + "\"other\" 1 2 3\n");
             return data + "\nholds more than 2 lines of spectra";
         }},
        // A text table with one value more in every line.
        {"extra_value", 2,
         [](const std::string& data) {
             std::string text = read_text_file(data), out;
             for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                 out += text.substr(at, end - at) + (at == 0 ? "\n" : " 9\n");
             write_text_file(data, out);
             return data + "\nrow 1 holds more than 3 values";
         }},
        {"spectra_1e10", 0x1002, edit_pars("number of spectra =2", "number of spectra =1e10")},
        {"spectra_hex", 0x1002, edit_pars("number of spectra =2", "number of spectra =0x7fffffff")},
        {"spectra_negative", 0x1002, edit_pars("number of spectra =2", "number of spectra =-1")},
        {"buckets_1e10", 0x1002, edit_pars("number of buckets    =3", "number of buckets    =1e10")},
        {"buckets_zero", 0x1002, edit_pars("number of buckets    =3", "number of buckets    =0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = write_table(c.name, c.format);
        std::chrono::nanoseconds took{};
        long long bytes = 0;
        ASSERT_EQ(read_table(data, &took, &bytes), 0);  // the table is sound before the damage
        texts().clear();
        const std::string expected = c.damage(data);
        EXPECT_EQ(read_table(data, &took, &bytes), -1);
        EXPECT_TRUE(shown_with(expected)) << (texts().empty() ? "(nothing shown)" : texts().back());
        EXPECT_LT(took, kMostTime);
        EXPECT_LT(bytes, kMostBytes);
    }
}

TEST_F(BucketCountsTest, HeaderPointCountBeyondTheDataFileIsRefusedBeforeBucketing) {
    // 8,192 points (32 kB) under a header of 500 million.
    const std::string path = bucket_test::write_1d_set(dir_.path(), "big_si", std::vector<std::int32_t>(8192, 7));
    write_text_file(std::filesystem::path(path).parent_path().string() + "/procs",
                    bucket_test::procs_text(500000000, 10.0, 10.0));
    Bucket1dJob job;
    job.path = path;
    job.left_auto = job.right_auto = true;
    job.width = 0.04f;
    Bucket1dRow row;
    int rc = 0;
    const auto start = std::chrono::steady_clock::now();
    const long long bytes = vexa_test::peak_rss_during([&] { rc = bucket_1d_compute(job, &row); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, kMostTime);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(row.reason, "loading " + path + " failed");
    EXPECT_TRUE(shown_with(path + " holds 8192 of 500000000 points"));
    EXPECT_LT(bytes, kMostBytes);
}

}  // namespace
