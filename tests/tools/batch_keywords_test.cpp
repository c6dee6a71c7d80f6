// The batch keyword lookup, number parsers, readers and command file.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "tools/batch_commands.h"
#include "forms/batch_keywords.h"

namespace {

// A record over owned argument texts ("prog" and "-c" first).
struct KwRun {
    // The argument pointers refer to these strings, so they must outlive the record and must not
    // change after the constructor.
    std::vector<std::string> texts;
    std::vector<char*> argv;
    std::unique_ptr<BatchContext> c = std::make_unique<BatchContext>();

    explicit KwRun(std::vector<std::string> args) {
        texts = {"prog", "-c"};
        texts.insert(texts.end(), args.begin(), args.end());
        // Done only when texts has its final size; adding a string later could move the others and
        // leave these pointers dangling.
        for (auto& t : texts) argv.push_back(t.data());
        batch_context_init(static_cast<int>(argv.size()), argv.data(), c.get());
    }
    // A command file adds arguments to the record beyond those in texts, so they are released
    // through the record and not by the vectors.
    ~KwRun() { batch_release_arguments(c.get()); }
};

TEST(BatchKeywords, LookupCases) {
    {
        // A lone "?" is a valid answer of its own kind: it is stored as text, reported as
        // kBatchAuto and not counted as an error.
        KwRun r({"output_file = ?"});
        EXPECT_EQ(batch_kw_output_file(r.c.get()), kBatchAuto);
        EXPECT_STREQ(r.c->output_file_read, "?");
        EXPECT_STREQ(r.c->output_file, "?");
        EXPECT_EQ(r.c->output_file_status, kBatchAuto);
        EXPECT_EQ(r.c->status[3], 9);
        EXPECT_EQ(r.c->error_count, 0);
    }
    {
        // A keyword with nothing after "=" counts as missing, yet its argument is marked used. The
        // index is 2 because "prog" and "-c" come first.
        KwRun r({"overwrite="});
        EXPECT_EQ(batch_read_row(r.c.get(), 18), kBatchMissing);
        EXPECT_EQ(r.c->status[18], 3);
        EXPECT_EQ(r.c->error_count, 1);
        EXPECT_EQ(r.c->argument_used[2], 1);
    }
    {
        // Trailing blanks are cut from the value. The level 5 and the status 5 are unrelated: the
        // status is the one an accepted value gets.
        KwRun r({"noise_level = 5   "});
        EXPECT_EQ(batch_kw_noise_level(r.c.get()), kBatchFound);
        EXPECT_EQ(r.c->noise_level, 5);
        EXPECT_EQ(r.c->status[13], 5);
        EXPECT_EQ(r.c->noise_level_status, kBatchFound);
        char text[32];
        // One entry per argument is needed here, since the lookup marks the arguments it uses.
        int used[8] = {};
        const char* args[] = {"p", "noise_level = 5   "};
        EXPECT_EQ(find_keyword_value(2, args, "noise_level", text, sizeof text, nullptr, nullptr, used), 4);
        EXPECT_STREQ(text, "5");
    }
    {
        // The first argument with the right name decides. Lacking its "=", it ends the search with
        // an error, and the well-formed one at index 3 is neither read nor marked used.
        KwRun r({"command", "command = x"});
        EXPECT_EQ(batch_kw_command(r.c.get()), kBatchNoEquals);
        EXPECT_EQ(r.c->error_count, 1);
        EXPECT_STREQ(r.c->command, "");
        EXPECT_EQ(r.c->argument_used[3], 0);
    }
    {
        // When a keyword is given twice, one lookup takes the first.
        KwRun r({"left_ppm=1", "left_ppm=2"});
        batch_read_row(r.c.get(), 19);
        EXPECT_EQ(r.c->left_ppm, 1.0f);
    }
    {
        // These rows are optional: absent, they get status 17 and a default (an empty text, -1 or
        // -1.0) without an error.
        KwRun r({});
        batch_read_row(r.c.get(), 98);
        EXPECT_STREQ(r.c->mol_file, "");
        EXPECT_EQ(r.c->status[98], 17);
        batch_kw_expnos(r.c.get());
        EXPECT_EQ(r.c->expno_1d, -1);
        EXPECT_EQ(r.c->expno_jres, -1);
        EXPECT_EQ(r.c->status[115], 17);
        batch_read_row(r.c.get(), 114);
        EXPECT_EQ(r.c->ref_peak_pos, -1.0f);
        EXPECT_EQ(r.c->status[114], 17);
        EXPECT_EQ(r.c->error_count, 0);
    }
    {
        // Being optional does not excuse a malformed argument: the name without "=" still counts
        // as an error.
        KwRun r({"expno_1d"});
        batch_read_row(r.c.get(), 115);
        EXPECT_EQ(r.c->error_count, 1);
    }
    {
        // "command_file" begins with "command", so the lookup has to compare the whole name, not
        // just its beginning.
        KwRun r({"command_file = x", "command = y"});
        batch_kw_command(r.c.get());
        EXPECT_STREQ(r.c->command, "y");
    }
}

TEST(BatchKeywords, NameMustStandAtTheStartOfTheArgument) {
    // "exclude1_left_ppm" ends in "left_ppm" and stands first, so a search anywhere in the
    // argument would give 3.5 for left_ppm instead of 9. Blanks before the name are allowed.
    KwRun r({"exclude1_left_ppm=3.5", "left_ppm=9", "  noise_level = 4"});
    batch_read_row(r.c.get(), 19);
    batch_kw_exclude_left(r.c.get());
    batch_kw_noise_level(r.c.get());
    EXPECT_EQ(r.c->left_ppm, 9.0f);
    EXPECT_EQ(r.c->exclude1_left_ppm, 3.5f);
    EXPECT_EQ(r.c->noise_level, 4);
    EXPECT_EQ(r.c->error_count, 0);
}

TEST(BatchKeywords, BadNumbersAndLongValuesCountErrors) {
    // Errors add up over the reads, and an earlier one does not block a later keyword:
    // bucket_width is still read after two failures.
    KwRun r({"low_cut = abc", "output_file = " + std::string(200, 'o'), "bucket_width = 1.5"});
    batch_kw_low_cut(r.c.get());
    EXPECT_EQ(r.c->error_count, 1);
    EXPECT_NE(r.c->status[11], 5);
    batch_kw_output_file(r.c.get());
    EXPECT_EQ(r.c->error_count, 2);
    // A value that is too long is not stored in part; the field stays empty.
    EXPECT_STREQ(r.c->output_file, "");
    batch_read_row(r.c.get(), 7);
    EXPECT_EQ(r.c->bucket_width, 1.5f);
    EXPECT_EQ(r.c->error_count, 2);
}

// A number keyword takes its whole value as a finite number in the range of
// its field, or counts an input error whose reason names keyword and value.
TEST(BatchKeywords, NumbersAreWholeFiniteAndInRange) {
    struct Case {
        std::string arg;
        int id;
        bool ok;
    } cases[] = {
        {"bucket_width = 0.04", 7, true},   {"bucket_width = -1e-3", 7, true}, {"bucket_width = nan", 7, false},
        {"bucket_width = inf", 7, false},   {"bucket_width = 1e40", 7, false}, {"bucket_width = 4e-2x", 7, false},
        {"bucket_width = 0x10", 7, false},  {"bucket_width = 1e", 7, false},   {"low_cut = 12", 11, true},
        {"low_cut = 0x10", 11, false},      {"low_cut = 4x", 11, false},       {"low_cut = 99999999999", 11, false},
    };
    for (const Case& c : cases) {
        KwRun r({c.arg});
        batch_read_row(r.c.get(), c.id);
        // Skips "= " to get the value and cuts the name at the first blank: "low_cut = 4x" gives
        // "4x" and "low_cut", from which the expected reason is built.
        const std::string value = c.arg.substr(c.arg.find('=') + 2);
        const std::string name = c.arg.substr(0, c.arg.find(' '));
        EXPECT_EQ(r.c->error_count, c.ok ? 0 : 1) << c.arg;
        EXPECT_EQ(r.c->status[c.id], c.ok ? 5 : 3) << c.arg;
        if (c.ok) continue;
        EXPECT_EQ(r.c->error_code, -1) << c.arg;
        EXPECT_EQ(std::string(r.c->reason), name + " = " + value + " is not a number in range") << c.arg;
    }
}

// The bucket sizes of the table commands: positive and not giving more
// buckets than a row holds, else an input error naming keyword and value.
TEST(BatchKeywords, BucketSizesOfTheTableCommands) {
    struct Case {
        std::string width;
        std::string reason;  // empty: accepted
    } cases[] = {
        {"0.04", ""},
        {"-0.04", "bucket_width = -0.04 is not positive"},
        {"0", "bucket_width = 0 is not positive"},
        {"1e-9", "bucket_width = 1e-09 gives more than 2147483647 buckets between left_ppm and right_ppm"},
    };
    const BatchCommand* command = batch_find_command("nmr_1d_bucket_table");
    // The command is dereferenced in the loop, so an unknown name must end the test here.
    ASSERT_NE(command, nullptr);
    for (const Case& c : cases) {
        KwRun r({"command=nmr_1d_bucket_table", "input_file=x", "output_dir=y", "left_ppm=9.5", "right_ppm=0.5",
                 "bucket_width=" + c.width, "bucket_mode=0", "bucket_scale_mode=0", "normalization_region_left=0",
                 "normalization_region_right=0"});
        // Runs the command's own keyword block without starting the command, so x and y need not
        // be real files.
        command->block(r.c.get());
        const std::string reason = r.c->reason;
        // An accepted width only has to stay out of the reason; what the block says about other
        // keywords is left open.
        if (c.reason.empty()) EXPECT_EQ(reason.find("bucket_width"), std::string::npos) << reason;
        else EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(BatchKeywords, BucketStatisticsAndUndergroundRemoval) {
    struct Case {
        const char* arg;
        int count;
    } cases[] = {{"bucket_statistics = 1 2 3 4 5", 4}, {"bucket_statistics = 1 x 3", 1}};
    // Four values at most are kept, so the 5 is ignored. Reading stops at the first text that is
    // no number: in "1 x 3" the 3 is not reached and the count stays 1.
    for (const Case& k : cases) {
        KwRun r({k.arg});
        batch_kw_bucket_statistics(r.c.get());
        EXPECT_EQ(r.c->bucket_statistics_count, k.count) << k.arg;
        for (int i = 0; i < k.count; ++i) EXPECT_EQ(r.c->bucket_statistics_values[i], i + 1.0f);
    }
    {
        // Without the underground_removal switch the keywords belonging to it are not looked at:
        // the width given here is ignored, its status stays 0 and nothing is required.
        KwRun r({"underground_filter_width = 7"});
        batch_kw_underground_removal(r.c.get());
        EXPECT_EQ(r.c->underground_removal, 0);
        EXPECT_EQ(r.c->status[134], 17);
        EXPECT_EQ(r.c->underground_filter_width, 0.0f);
        EXPECT_EQ(r.c->status[135], 0);
        EXPECT_EQ(r.c->error_count, 0);
    }
    {
        // Once the switch is on, every border becomes required, and each missing one counts as an
        // error of its own.
        KwRun r({"underground_removal = 1", "underground_filter_width = 7", "underground_left = 9"});
        batch_kw_underground_removal(r.c.get());
        EXPECT_EQ(r.c->underground_removal, 1);
        EXPECT_EQ(r.c->underground_filter_width, 7.0f);
        EXPECT_EQ(r.c->underground_left, 9.0f);
        EXPECT_EQ(r.c->error_count, 3);  // right and the two noise borders
    }
}

TEST(BatchKeywords, TableIdsAndCheck) {
    EXPECT_EQ(batch_keyword_id("input_file"), 2);
    // 0 means an unknown name, so no keyword may have the id 0.
    EXPECT_EQ(batch_keyword_id("no_such_keyword"), 0);
    EXPECT_EQ(batch_keyword_id("underground_noise_right"), 139);
    EXPECT_NE(batch_keyword_id("input_dir"), 0);
    testing::internal::CaptureStdout();
    // A table in order prints nothing and gives 0.
    EXPECT_EQ(batch_check_keyword_table(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // One row more than the number of keywords is copied, because the check expects a row's id to
    // equal its index and the ids begin at 1.
    std::vector<BatchKeyword> wrong(batch_keyword_table(), batch_keyword_table() + kBatchKeywordRows + 1);
    // Row 5 now claims the id of row 7. Only the row whose id differs from its index is reported,
    // by name, id and index; row 7 itself is still right.
    wrong[5].id = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(batch_check_keyword_table(wrong.data()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error : compound          7 at 5\n");
}

TEST(BatchKeywords, CommandFileAppendsKeptLines) {
    vexa_test::TempDir dir;
    // Comment lines, the empty line and the "x" are dropped silently, while the line of 300
    // characters is dropped with an error and reading goes on behind it. The carriage return must
    // be removed, or the command name below would not match.
    const std::string file = dir.write("cmd.vexa",
                                       "! comment\n# other\n\nx\ncommand = compress_1d\r\nlow_cut = 7\n" +
                                           std::string(300, 'y') + "\nleft_ppm = 2\n");
    KwRun r({"command_file = " + file});
    batch_kw_command_file(r.c.get());
    EXPECT_EQ(r.c->argument_count, 6);  // prog, -c, the file argument, three lines
    EXPECT_EQ(r.c->error_count, 1);     // the long line
    batch_kw_command(r.c.get());
    EXPECT_STREQ(r.c->command, "compress_1d");
    batch_kw_low_cut(r.c.get());
    EXPECT_EQ(r.c->low_cut, 7);

    // A file that does not exist adds no argument and prints nothing.
    KwRun none({"command_file = " + dir.file("absent")});
    testing::internal::CaptureStdout();
    batch_kw_command_file(none.c.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(none.c->argument_count, 3);
}

TEST(BatchKeywords, CommandFileStopsAtTheArgumentTable) {
    vexa_test::TempDir dir;
    std::string text;
    // With the three arguments already there, 600 more exceed the table. Reading stops when it is
    // full and counts one error, not one for each line left over.
    for (int i = 0; i < 600; ++i) text += "left_ppm = " + std::to_string(i) + "\n";
    KwRun r({"command_file = " + dir.write("big.vexa", text)});
    batch_kw_command_file(r.c.get());
    EXPECT_EQ(r.c->argument_count, kBatchMaxArguments);
    EXPECT_EQ(r.c->error_count, 1);
}

// Files that are no command file are refused with a reason and not read
// without limit: a device, a pipe without a writer, a folder, a line that
// never ends.
TEST(BatchKeywords, CommandFilesThatAreRefused) {
    vexa_test::TempDir dir;
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
    // the file type has to be checked without waiting on such an open.
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
        {dir.path(), "is not a regular file"},
        {dir.write("endless.vexa", "command = compress_1d\n" + std::string(70000, 'x')), "has a line without end"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        KwRun r({"command_file = " + k.path});
        batch_kw_command_file(r.c.get());
        EXPECT_GE(r.c->error_count, 1);
        EXPECT_EQ(r.c->error_code, -1);
        EXPECT_EQ(std::string(r.c->reason), "command file " + k.path + " " + k.reason);
    }
}

}  // namespace
