// The program's command mode end to end: the built viewer run with -c in a
// temporary current folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/viewer_run.h"
#include "common/temp_dir.h"
#include "data/cpress_fixture.h"
#include "tools/MultiIntegrateIO.h"
#include "tools/MultiIntegrationCommon.h"

namespace {

// Runs "viewer -c <args>" in dir (its own home); the exit code, and the
// standard output in *out.
int run_viewer_batch(const std::string& dir, const std::vector<std::string>& args, std::string* out) {
    const std::string out_path = dir + "/batch_stdout.txt";
    const int code = vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir, true, out_path}, args);
    *out = vexa_test::read_file(out_path);
    std::filesystem::remove(out_path);
    return code;
}

TEST(BatchCli, HelpAndUnknownCommands) {
    vexa_test::TempDir dir;
    std::string out;
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=help"}, &out), 0);
    EXPECT_NE(out.find("The following commands are currently available:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("Vexa.prot")));

    EXPECT_EQ(run_viewer_batch(dir.path(), {}, &out), 252);  // -4
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=Help"}, &out), 252);
    const std::string p = vexa_test::read_file(dir.file("Vexa.prot"));
    EXPECT_EQ(p.substr(0, 15), "MORVENA/VEXA : ");
    EXPECT_NE(p.find("command was not recognized !\n", p.find("MORVENA/VEXA", 1)), std::string::npos);
}

TEST(BatchCli, CompressesEveryEntryOfAFileList) {
    vexa_test::TempDir first, second, dir;
    std::vector<std::int32_t> points(256);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::int32_t>((i % 17) * 100);
    const std::string a = cpress_test::DiskDataSet(first).make_1d(points, 10.0, 0);
    const std::string b = cpress_test::DiskDataSet(second).make_1d(points, 10.0, 0);
    const std::string list = dir.write("list.txt", "FileList\n" + a + "\n\"" + b + "\" ID=4\nEND\n");
    std::string out;
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=compress_1d", "input_file=" + list, "low_cut=0"}, &out), 0)
        << out;
    EXPECT_TRUE(std::filesystem::exists(a + ".cpr"));
    EXPECT_TRUE(std::filesystem::exists(b + ".cpr"));
    const std::string p = vexa_test::read_file(dir.file("Vexa.prot"));
    EXPECT_NE(p.find("input_file                 = " + list + " (FileList)\n"), std::string::npos);
    EXPECT_NE(p.find("No error during command execution\n"), std::string::npos);

    // A missing required keyword: not started.
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=compress_1d", "input_file=" + list}, &out), 255);  // -1
    EXPECT_NE(out.find("Command was not started !"), std::string::npos);
}

// A command file that is a device is refused as an input error at once.
TEST(BatchCli, CommandFileThatIsADevice) {
    vexa_test::TempDir dir;
    std::string out;
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=compress_1d", "command_file=/dev/zero"}, &out), 255);  // -1
    EXPECT_NE(out.find("Command was not started !"), std::string::npos) << out;
    EXPECT_NE(out.find("reason     = command file /dev/zero is not a regular file\n"), std::string::npos) << out;
}

// The multiple integration of three copies of the example spectrum over a
// ppm region list, normalised by one region.
TEST(BatchCli, MultiIntegrationWritesAResultDirectory) {
    vexa_test::TempDir dir;
    const std::string example = std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1/1r";
    const std::string list = dir.write("list.txt", "FileList\n" + example + "\n" + example + "\n" + example + "\nEND\n");
    const std::string regions =
        dir.write("regions", "# Vexa region file - positions are in PPM\nN= 4\n4.0\n3.6\n2.5\n2.1\n");
    const std::string out_dir = dir.file("out");
    std::string out;
    ASSERT_EQ(run_viewer_batch(dir.path(),
                               {"command=multi_integrate_1d", "input_file=" + list, "output_dir=" + out_dir,
                                "pattern_file=" + regions, "normalization_region_left=0.1",
                                "normalization_region_right=-0.1"},
                               &out),
              0)
        << out;
    const std::string result = vexa_test::read_file(out_dir + "/result.txt");
    EXPECT_NE(result.find("! number of spectra to test = 3\n"), std::string::npos) << result;
    EXPECT_NE(result.find("number of regions: 2\n"), std::string::npos);
    EXPECT_NE(result.find("! apply normalization       = yes\n"), std::string::npos);
    EXPECT_EQ(vexa_test::read_file(out_dir + "/regions.txt").rfind("$##980301", 0), 0u);
    EXPECT_EQ(vexa_test::read_file(out_dir + "/reloadinfo").rfind("#!MultiIntegrateReloadInfoV20080724\n", 0), 0u);
    const std::string histogram = vexa_test::read_file(out_dir + "/histogram");
    ASSERT_EQ(histogram.size(), 12u);
    for (int j = 0; j < 3; ++j) {
        std::int32_t v = 0;
        std::memcpy(&v, histogram.data() + 4 * j, 4);
        EXPECT_EQ(v, 1717986917);
    }
    for (const char* name : {"histogram.fb", "histogram_region1", "histogram_region1.fb", "histogram_region2",
                             "histogram_region2.fb"})
        EXPECT_TRUE(std::filesystem::exists(out_dir + "/" + name)) << name;
    EXPECT_NE(vexa_test::read_file(dir.file("Vexa.prot")).find("No error during command execution"), std::string::npos);
    // The integration protocol lists the three spectra (and three more of the
    // normalisation region) in the working folder.
    const std::string protocol = vexa_test::read_file(dir.file("multi_vol.txt"));
    int listed = 0;
    for (std::size_t at = protocol.find(example); at != std::string::npos; at = protocol.find(example, at + 1)) ++listed;
    EXPECT_EQ(listed, 6) << protocol;

    // The tool's reload restores the totals.
    vexa_test::ScopedEnv home("HOME", dir.path().c_str());
    MultiIntState state;
    ASSERT_EQ(multi_int_state_init(&state), 0);
    ASSERT_EQ(multi_int_reload_directory(&state, out_dir.c_str()), 0);
    ASSERT_EQ(state.spectrum_count, 3);
    EXPECT_EQ(state.region_count, 2);
    EXPECT_NE(state.total[0], 0.0);
    EXPECT_EQ(state.total[0], state.total[2]);
    EXPECT_NE(result.find(std::to_string(state.total[1]).substr(0, 6)), std::string::npos);
}

TEST(BatchCli, MultiIntegrationReasons) {
    vexa_test::TempDir dir;
    const std::string example = std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1/1r";
    const std::string list = dir.write("list.txt", "FileList\n" + example + "\nEND\n");
    const std::string regions = dir.write("regions", "# Vexa region file - positions are in PPM\nN= 2\n4.0\n3.6\n");
    const std::string no_regions = dir.write("none", "nothing here\n");
    const std::string blocker = dir.write("file", "x");
    std::filesystem::create_directories(dir.file("taken/result.txt"));
    struct Case {
        std::string input, pattern, output, reason;
    };
    const Case cases[] = {
        {list, dir.file("missing"), dir.file("o1"), "Can't open pattern file"},
        {list, no_regions, dir.file("o2"), "Pattern loaded, but it does not contain valid regions"},
        {list, regions, dir.file("taken"), "Errors occured during writing results to disk"},
        {list, regions, blocker + "/below", "Multiple integration failed during calculation"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(run_viewer_batch(dir.path(),
                                   {"command=multi_integrate_1d", "input_file=" + c.input, "output_dir=" + c.output,
                                    "pattern_file=" + c.pattern, "normalization_region_left=0.1",
                                    "normalization_region_right=-0.1"},
                                   &out),
                  254)
            << c.reason << "\n" << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
}

}  // namespace
