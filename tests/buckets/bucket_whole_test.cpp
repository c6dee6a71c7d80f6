// Bucket-table folders refuse what their files do not hold and are
// replaced whole: cut and hostile files, two writers with a kill between
// their steps, and the row writers on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "common/child_process.h"
#include "common/full_disk.h"
#include "data/io_base.h"
#include "platform/file_replace.h"
#include "toolkit/l_msg_lib.h"

namespace {

using bucket_test::BucketTest;
using bucket_test::read_text_file;
using bucket_test::write_text_file;
namespace fs = std::filesystem;

class BucketWholeTest : public BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        bucket_set_batch_mode();
    }
    void TearDown() override {
        bucket_clear_batch_mode();
        BucketTest::TearDown();
    }
    // A 1D text (or binary) table of ns spectra and nb buckets; value(s, b)
    // = base + 10 s + b.
    std::unique_ptr<BucketTable> table(const std::string& folder, int ns, int nb, int format, double base) {
        auto t = bucket_test::plain_1d_table(folder, ns, nb, format);
        for (int s = 0; s < ns; ++s) {
            const std::string path = dir_.file("spectra/s" + std::to_string(s) + "/10/pdata/1/1r");
            write_text_file(path, "x");
            std::snprintf(t->spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "%s", path.c_str());
            for (int k = 0; k < nb; ++k) t->data[at(*t, s, k)] = base + 10.0 * s + k;
        }
        return t;
    }
    static std::size_t at(const BucketTable& t, int s, int k) { return bucket_test::table_value_at(t, s, k); }
    int read_back(const std::string& folder, std::unique_ptr<BucketTable>* out) {
        *out = bucket_table_new();
        std::snprintf((*out)->location.folder_name, sizeof (*out)->location.folder_name, "%s", folder.c_str());
        std::snprintf((*out)->location.file_name, sizeof (*out)->location.file_name, "%s/bucket_table", folder.c_str());
        return read_bucket_table(out->get());
    }
    bool shown_with(const std::string& part) {
        for (const std::string& t : texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(BucketWholeTest, CountsBeyondTheFilesAreRefusedBeforeAnyAllocation) {
    const std::string folder = dir_.file("huge");
    fs::create_directories(folder);
    const std::string pars =
        "$##021009\nBUCKETS\nnumber of buckets    =30000\nleft   =10\nright  =0\nwidth  =1\nEND\nSPECTRA\n";
    write_text_file(folder + "/bucket_table.pars", pars + "number of spectra =30000\n");
    write_text_file(folder + "/bucket_table", "x");
    const std::uint64_t limit = bucket_set_alloc_limit(64u << 20);  // far below what the counts would ask
    std::unique_ptr<BucketTable> t;
    EXPECT_EQ(read_back(folder, &t), -1);
    bucket_set_alloc_limit(limit);
    EXPECT_TRUE(shown_with(folder + "/bucket_table.pars\n30000 spectra x 30000 buckets: the data file of 1 bytes"));
    EXPECT_TRUE(t->data.empty());

    // Numbers out of their field's range are refused with their line.
    for (const char* line : {"number of buckets    =99999999999", "left   =1e300", "left   =nan"}) {
        write_text_file(folder + "/bucket_table.pars",
                        std::string("$##021009\nBUCKETS\n") + "number of buckets    =2\n" + line +
                            "\nright  =0\nwidth  =1\nEND\nSPECTRA\nnumber of spectra =0\nEND\n");
        if (std::string(line).rfind("number", 0) == 0)
            write_text_file(folder + "/bucket_table.pars",
                            std::string("$##021009\nBUCKETS\n") + line + "\nEND\nSPECTRA\nnumber of spectra =0\nEND\n");
        EXPECT_EQ(read_back(folder, &t), -1) << line;
        EXPECT_TRUE(shown_with(std::string("refused value in line \"") + line + "\"")) << line;
    }
}

TEST_F(BucketWholeTest, CutFilesAndCellsThatAreNoNumbersAreRefused) {
    for (const int format : {2, 0x1002}) {
        const std::string folder = dir_.file("cut" + std::to_string(format));
        auto t = table(folder, 3, 4, format, 1.0);
        ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 0, 1, 0, nullptr), 0);
        const std::string data = folder + "/bucket_table";
        const std::string whole = read_text_file(data);
        std::unique_ptr<BucketTable> back;
        ASSERT_EQ(read_back(folder, &back), 0);
        // Cut at every byte: refused, never a table with zeros.
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            write_text_file(data, whole.substr(0, cut));
            EXPECT_EQ(read_back(folder, &back), -1) << format << " cut at " << cut;
        }
        if (format == 2) EXPECT_TRUE(shown_with(data + "\nholds 2 of 3 lines of spectra"));
        else EXPECT_TRUE(shown_with(data + "\nsize=95, should be=96\nnB=4 nS=3"));
        write_text_file(data, whole);
    }
    // Text cells that are no numbers within the float range, by row and column.
    const std::string data = dir_.file("cut2/bucket_table");
    const std::string whole = read_text_file(data);
    for (const char* cell : {"nan", "inf", "1e39", "x"}) {
        std::string text = whole;
        const std::size_t row2 = text.find('\n', text.find('\n') + 1) + 1;
        const std::size_t value = text.find("13.0", row2);
        ASSERT_NE(value, std::string::npos);
        text.replace(value, 4, cell);
        write_text_file(data, text);
        std::unique_ptr<BucketTable> back;
        EXPECT_EQ(read_back(dir_.file("cut2"), &back), -1) << cell;
        EXPECT_TRUE(shown_with(data + "\nrow 2, column 3: no number within the float range")) << cell;
    }
}

// Two writers of one folder: the second waits for the first; a writer
// killed between writing its files and putting them in place leaves the
// older table whole, and its staging folder goes with the next write.
TEST_F(BucketWholeTest, TwoWritersAndAKillBetweenTheSteps) {
    const std::string folder = dir_.file("shared");
    auto first = table(folder, 3, 4, 2, 1.0);
    ASSERT_EQ(write_bucket_table_data(first.get(), nullptr, 0, 1, 0, "first"), 0);

    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        // Holds the folder and stages a table of other counts, then waits.
        BucketRunFiles files;
        if (files.open(folder + "/bucket_table") != 0) ::_exit(2);
        auto other = table(folder, 5, 7, 2, 100.0);
        DataLocation staged = other->location;
        std::snprintf(staged.file_name, sizeof staged.file_name, "%s", files.temp.c_str());
        std::snprintf(staged.folder_name, sizeof staged.folder_name, "%s", files.staging().c_str());
        ::close(files.fd);
        files.fd = -1;
        if (write_bucket_table_files(other.get(), &staged, 0, 1) != 0) ::_exit(3);
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);  // killed here
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The folder is held: a writer that will not wait is refused.
    FolderReplacement busy;
    FolderReplaceOptions no_wait;
    no_wait.no_wait = true;
    EXPECT_EQ(busy.open(folder, no_wait), -1);
    std::unique_ptr<BucketTable> back;
    ASSERT_EQ(read_back(folder, &back), 0);
    EXPECT_EQ(back->nSpectra, 3);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(read_back(folder, &back), 0);
    EXPECT_EQ(back->nSpectra, 3);
    EXPECT_EQ(back->nBuckets, 4);
    EXPECT_EQ(back->data[at(*back, 2, 3)], 24.0);

    // The next writer replaces the table's files; the killed writer's
    // staging folder and lock file go, the history stays.
    auto next = table(folder, 2, 6, 0x1002, 50.0);
    ASSERT_EQ(write_bucket_table_data(next.get(), nullptr, 0, 1, 0, "next"), 0);
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().rfind(".vx", 0), 0u) << e.path();
    ASSERT_EQ(read_back(folder, &back), 0);
    EXPECT_EQ(back->nSpectra, 2);
    EXPECT_EQ(back->nBuckets, 6);
    EXPECT_EQ(back->data[at(*back, 1, 5)], 65.0);
    const std::string history = read_text_file(folder + "/history");
    EXPECT_NE(history.find("<first>"), std::string::npos);
    EXPECT_NE(history.find("2 <"), std::string::npos);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// The row writers on a full disk (a file size limit) and killed in mid-write:
// the old file intact, failure reported, no temp file after the next write.
TEST_F(BucketWholeTest, RowWritersKeepTheOldFileOnAFullDisk) {
    const std::string folder = dir_.file("rows");
    auto t = table(folder, 1, 400, 2, 1e6);
    fs::create_directories(folder);
    const std::string data = folder + "/bucket_table";
    const std::string history = folder + "/history";
    std::vector<double> row(400, 123456.789);
    const std::string old_bytes(3000, 'o');
    struct Case {
        const char* name;
        std::string target;
        std::function<bool()> write;
    } cases[] = {
        {"first row", data, [&] { return write_bucket_rows_formatted(t.get(), nullptr, row, 0, 1) != 0; }},
        {"appended row", data, [&] { return write_bucket_rows_formatted(t.get(), nullptr, row, 0, 0) != 0; }},
        {"history line", history, [&] {
             return bucket_history_append(history.c_str(), std::string(4000, 'h').c_str()) != 0;
         }},
    };
    for (const Case& c : cases) {
        const vexa_test::FullDiskResult r = vexa_test::run_on_full_disk(c.target, old_bytes, 4096, c.write);
        EXPECT_TRUE(r.reported_failure) << c.name;
        EXPECT_TRUE(r.old_kept_full) << c.name;
        EXPECT_TRUE(r.old_kept_killed) << c.name;
        EXPECT_FALSE(r.temp_left) << c.name;
        EXPECT_TRUE(r.killed_temp_removed) << c.name;
    }
    // With room, the appended row is there whole.
    write_text_file(data, old_bytes);
    ASSERT_EQ(write_bucket_rows_formatted(t.get(), nullptr, row, 0, 0), 0);
    const std::string now = read_text_file(data);
    EXPECT_EQ(now.substr(0, old_bytes.size()), old_bytes);
    EXPECT_EQ(now.back(), '\n');
}

}  // namespace

namespace {

// A bucket value does not depend on whether the header cache ("1r.fb")
// existed: the first read takes the axis values as the cache stores them.
TEST_F(BucketWholeTest, BucketsAreTheSameBeforeAndAfterTheHeaderCacheExists) {
    std::vector<std::int32_t> points(65536);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<std::int32_t>(1000 + (i * 7919) % 100000);
    const std::string path =
        bucket_test::write_1d_set(dir_.path(), "cache", points, 11.8765432109, 12.3456789012);
    Bucket1dJob job;
    job.path = path;
    job.left = 11.5f;
    job.right = -0.3f;
    job.width = 0.0498f;
    auto row_of = [&] {
        Bucket1dRow row;
        EXPECT_EQ(bucket_1d_compute(job, &row), 0) << row.reason;
        return row.values;
    };
    const std::string cache = path + ".fb";
    fs::remove(cache);
    const std::vector<double> first = row_of();
    ASSERT_TRUE(fs::exists(cache));
    const std::vector<double> second = row_of();
    ASSERT_EQ(first.size(), second.size());
    int differ = 0;
    for (std::size_t k = 0; k < first.size(); ++k) differ += std::memcmp(&first[k], &second[k], sizeof(double)) != 0;
    EXPECT_EQ(differ, 0) << "of " << first.size();
}

}  // namespace
