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
#include "buckets/MultiIntegrationCommon.h"

namespace {

// Runs "viewer -c <args>" in dir (its own home); the exit code, and the
// standard output in *out.
int run_viewer_batch(const std::string& dir, const std::vector<std::string>& args, std::string* out) {
    // The capture file lies inside dir itself, so it must be gone again before a test looks at
    // what the run left there.
    const std::string out_path = dir + "/batch_stdout.txt";
    const int code = vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir, true, out_path}, args);
    *out = vexa_test::read_file(out_path);
    // Each call starts without an old capture file, so *out holds the output of this one run, even
    // where a test calls the viewer several times in the same folder.
    std::filesystem::remove(out_path);
    return code;
}

// An exit status keeps only the low eight bits of the program's return value, so a negative code
// shows up as 256 minus its size: -4 becomes 252, -2 becomes 254 and -1 becomes 255. The other
// tests here rely on the same arithmetic.
TEST(BatchCli, HelpAndUnknownCommands) {
    vexa_test::TempDir dir;
    std::string out;
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=help"}, &out), 0);
    EXPECT_NE(out.find("The following commands are currently available:"), std::string::npos);
    // This has to be checked before the two failing runs below, because they write Vexa.prot into
    // the same folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Vexa.prot")));

    EXPECT_EQ(run_viewer_batch(dir.path(), {}, &out), 252);  // -4
    // Command names are compared with case: "help" is known, while "Help" ends with the same code
    // as a run without any command.
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=Help"}, &out), 252);
    const std::string p = vexa_test::read_file(dir.file("Vexa.prot"));
    EXPECT_EQ(p.substr(0, 15), "MORVENA/VEXA : ");
    // The inner search starts at 1 to pass over the banner at position 0 and so finds a second
    // one, which shows that a later run appends to the protocol. Without a second banner the inner
    // find returns npos, the outer search then fails as well, and so does the check.
    EXPECT_NE(p.find("command was not recognized !\n", p.find("MORVENA/VEXA", 1)), std::string::npos);
}

TEST(BatchCli, CompressesEveryEntryOfAFileList) {
    // The two data sets live in folders of their own, apart from the working folder dir, which
    // holds only the list and the protocol.
    vexa_test::TempDir first, second, dir;
    std::vector<std::int32_t> points(256);
    // The points form a repeating ramp from 0 to 1600 in steps of 100; point 16 is 1600 and point
    // 17 starts again at 0.
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::int32_t>((i % 17) * 100);
    const std::string a = cpress_test::DiskDataSet(first).make_1d(points, 10.0, 0);
    const std::string b = cpress_test::DiskDataSet(second).make_1d(points, 10.0, 0);
    // The two entries use both forms of a list line: a bare path, and a quoted path followed by an
    // ID.
    const std::string list = dir.write("list.txt", "FileList\n" + a + "\n\"" + b + "\" ID=4\nEND\n");
    std::string out;
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=compress_1d", "input_file=" + list, "low_cut=0"}, &out), 0)
        << out;
    // The compressed file appears beside its source with .cpr added to the full name, not in the
    // working folder.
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
    // The device delivers zero bytes without end and never a line break, so a reader that waited
    // for the end of a line or of the file would hang here instead of returning 255.
    EXPECT_EQ(run_viewer_batch(dir.path(), {"command=compress_1d", "command_file=/dev/zero"}, &out), 255);  // -1
    EXPECT_NE(out.find("Command was not started !"), std::string::npos) << out;
    EXPECT_NE(out.find("reason     = command file /dev/zero is not a regular file\n"), std::string::npos) << out;
}

// Bucket widths that are no number, not finite, not positive or too small
// for the command's bucket limit: an input error naming the keyword and the
// value, the command not started and nothing written.
TEST(BatchCli, BucketWidthsThatAreRefusedAsInput) {
    vexa_test::TempDir dir;
    const std::string example = std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1/1r";
    // The widths fail at different stages. "nan", "inf", "1e40" and "4e-2x" do not pass as a
    // number in range; "-0.04" and "1e-9" do, and are refused by the later checks on sign and
    // bucket count. From 9.5 to 0.5 ppm a width of 1e-9 would need 9 / 1e-9 = 9,000,000,000
    // buckets.
    for (const std::string width : {"nan", "inf", "1e40", "-0.04", "1e-9", "4e-2x"}) {
        SCOPED_TRACE(width);
        // Runs append to the protocol, so without this the reason found below could belong to the
        // previous width.
        std::filesystem::remove(dir.file("Vexa.prot"));
        std::string out;
        const std::string output = dir.file("table_" + width);
        EXPECT_EQ(run_viewer_batch(dir.path(),
                                   {"command=nmr_1d_bucket_table", "input_file=" + example, "output_dir=" + output,
                                    "left_ppm=9.5", "right_ppm=0.5", "bucket_width=" + width, "bucket_mode=0",
                                    "bucket_scale_mode=0", "normalization_region_left=0",
                                    "normalization_region_right=0"},
                                   &out),
                  255);  // -1: an input error
        const std::string protocol = vexa_test::read_file(dir.file("Vexa.prot"));
        EXPECT_NE(protocol.find("Command was not started !"), std::string::npos) << protocol;
        const std::size_t reason = protocol.find("reason     = bucket_width = ");
        // This must stop the test: npos + 28 wraps round to 27, and the comparison below would
        // then look at an unrelated place in the text.
        ASSERT_NE(reason, std::string::npos) << protocol;
        // A width that was parsed before its refusal is printed back from the number, which gives
        // the exponent two digits; "-0.04" looks the same either way, and the others are quoted as
        // typed.
        const std::string shown = width == "1e-9" ? "1e-09" : width;
        // 28 is the length of the searched text "reason     = bucket_width = ", so the comparison
        // starts at the first character of the value.
        EXPECT_EQ(protocol.compare(reason + 28, shown.size(), shown), 0) << protocol;
        // The refusal has to come from the check of the width, not from an attempt to allocate a
        // huge table that then failed.
        EXPECT_EQ(protocol.find("Not enough memory"), std::string::npos) << protocol;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// The multiple integration of three copies of the example spectrum over a
// ppm region list, normalised by one region.
TEST(BatchCli, MultiIntegrationWritesAResultDirectory) {
    vexa_test::TempDir dir;
    const std::string example = std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1/1r";
    // The same path three times is accepted as three spectra; duplicates are not merged. Identical
    // inputs also let the checks below demand exactly equal results.
    const std::string list = dir.write("list.txt", "FileList\n" + example + "\n" + example + "\n" + example + "\nEND\n");
    // N counts border positions, not regions: the four values pair up as 4.0 to 3.6 and 2.5 to
    // 2.1, which is why result.txt must report two regions.
    const std::string regions =
        dir.write("regions", "# Vexa region file - positions are in PPM\nN= 4\n4.0\n3.6\n2.5\n2.1\n");
    const std::string out_dir = dir.file("out");
    std::string out;
    // A failed run ends the test here, since everything below reads files that only a finished run
    // leaves.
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
    // rfind with start position 0 can match only at the very beginning, so this tests for a
    // prefix; on a mismatch it gives npos, not 0.
    EXPECT_EQ(vexa_test::read_file(out_dir + "/regions.txt").rfind("$##980301", 0), 0u);
    EXPECT_EQ(vexa_test::read_file(out_dir + "/reloadinfo").rfind("#!MultiIntegrateReloadInfoV20080724\n", 0), 0u);
    const std::string histogram = vexa_test::read_file(out_dir + "/histogram");
    // Twelve bytes are three 32-bit integers, one for each spectrum. The size must hold before the
    // loop copies from offsets 0, 4 and 8.
    ASSERT_EQ(histogram.size(), 12u);
    for (int j = 0; j < 3; ++j) {
        std::int32_t v = 0;
        // The bytes are copied into an integer because the string's buffer holds plain characters,
        // and the value is read in the byte order of the machine running the test.
        std::memcpy(&v, histogram.data() + 4 * j, 4);
        EXPECT_EQ(v, 1717986917);
    }
    // Region files are numbered from 1, and each histogram comes with a second file ending in .fb;
    // the two regions of the pattern file therefore give histogram_region1 and histogram_region2.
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
    // The state is initialised before the reload fills it.
    ASSERT_EQ(multi_int_state_init(&state), 0);
    ASSERT_EQ(multi_int_reload_directory(&state, out_dir.c_str()), 0);
    // The count is asserted because the checks below index total[0] to total[2].
    ASSERT_EQ(state.spectrum_count, 3);
    EXPECT_EQ(state.region_count, 2);
    EXPECT_NE(state.total[0], 0.0);
    EXPECT_EQ(state.total[0], state.total[2]);
    // std::to_string gives six decimals, and only the first six characters are compared: a total
    // of 123.456789 is looked up as "123.45". The report may thus print fewer digits than the
    // state holds.
    EXPECT_NE(result.find(std::to_string(state.total[1]).substr(0, 6)), std::string::npos);
}

TEST(BatchCli, MultiIntegrationReasons) {
    vexa_test::TempDir dir;
    const std::string example = std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1/1r";
    const std::string list = dir.write("list.txt", "FileList\n" + example + "\nEND\n");
    const std::string regions = dir.write("regions", "# Vexa region file - positions are in PPM\nN= 2\n4.0\n3.6\n");
    // This file opens without trouble but has no N= line and no positions, which separates "can't
    // open" from "no valid regions".
    const std::string no_regions = dir.write("none", "nothing here\n");
    // A regular file used as a parent folder: nothing can be created below it, whatever rights the
    // test runs with.
    const std::string blocker = dir.write("file", "x");
    // A folder already has the name result.txt, so opening that name for writing fails although
    // the output directory itself exists and is usable.
    std::filesystem::create_directories(dir.file("taken/result.txt"));
    struct Case {
        std::string input, pattern, output, reason;
    };
    // Each row breaks one thing and leaves the rest valid, in the order pattern file missing,
    // pattern without regions, result not writable, output directory impossible. All four end with
    // -2, so only the reason text tells them apart.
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
        // The reason is looked up in the standard output, which is fresh for each run, so the
        // protocol need not be removed between the cases.
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
}

// A 2D data set anywhere in the input refuses the whole run before any
// integration: the older files of the result directory stay as they were.
TEST(BatchCli, MultiIntegrationRefuses2dInput) {
    vexa_test::TempDir dir;
    const std::string one = std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1/1r";
    const std::string two = std::string(VEXA_SHARE_DIR) + "/example/nmr_2d/10/pdata/1/2rr";
    const std::string regions = dir.write("regions", "# Vexa region file - positions are in PPM\nN= 2\n4.0\n3.6\n");
    const std::string out_dir = dir.file("out");
    // The folder must exist before the older file is written into it.
    std::filesystem::create_directories(out_dir);
    const std::string older = dir.write("out/older.txt", "kept\n");
    // The order {one, two} matters most: a run that checked each spectrum just before integrating
    // it would already have handled the 1D one when it met the 2D one.
    const std::vector<std::vector<std::string>> inputs = {{two}, {one, two}, {two, one}};
    for (const std::vector<std::string>& input : inputs) {
        std::string text = "FileList\n";
        for (const std::string& path : input) text += path + "\n";
        const std::string list = dir.write("list.txt", text + "END\n");
        // Every input gives the same reason text, so a protocol left from the previous round would
        // satisfy the check on its own.
        std::filesystem::remove(dir.file("Vexa.prot"));
        std::string out;
        EXPECT_EQ(run_viewer_batch(dir.path(),
                                   {"command=multi_integrate_1d", "input_file=" + list, "output_dir=" + out_dir,
                                    "pattern_file=" + regions, "normalization_region_left=0.1",
                                    "normalization_region_right=-0.1"},
                                   &out),
                  254)
            << text << out;
        EXPECT_NE(vexa_test::read_file(dir.file("Vexa.prot")).find("reason     = Not a 1D spectrum: " + two + "\n"),
                  std::string::npos)
            << out;
        EXPECT_FALSE(std::filesystem::exists(out_dir + "/result.txt")) << text;
        EXPECT_EQ(vexa_test::read_file(older), "kept\n");
    }
}

// A knowledge base of a reference and two metabolites for profiling runs.
std::string batch_cli_kb() {
    std::string text = "Knowledge base\n#!\n";
    // Each region is 0.4 ppm wide, centred on 1.0, 5.0 and 8.0 ppm, so the three compounds do not
    // overlap. The proton count ends up as the INTENSITY value of the compound's single resonance.
    const struct {
        const char *kind, *name, *region;
        int protons;
    } compounds[] = {{"REFERENCE", "REF", "1.200000,0.800000", 9},
                     {"METABOLITE", "A", "5.200000,4.800000", 2},
                     {"METABOLITE", "B", "8.200000,7.800000", 1}};
    for (const auto& c : compounds)
        text += std::string(c.kind) + " = \"" + c.name + "\"\nMASS=100.000000\nRESONANCES = 1\nREGION=" + c.region +
                "\nMULTIP=R INTENSITY=" + std::to_string(c.protons) +
                " INTENSITY_C=1 T1=0.000000 INT_FAC=1.000000 QUANTIFY=1 IDENTIFY=1 KEEPRATIOS=0 \n"
                "TOPOLOGY_MATRIX\n1 \nMAX_COUPLING=18.000000\nCOUPLING_TOLERANCE=0.400000\n"
                "MULTIPLET_INTENSITY_TOL=0.200000\nMULITPLET_USE_INTENSITY_TOL=1\nEND\n\n";
    return text;
}

// Three copies of the example spectrum, the second cut to half its points:
// every command that writes a result refuses that spectrum with the file
// and both counts, does not report success and writes no row for it; the
// same commands over the two sound copies succeed.
TEST(BatchCli, SpectrumCutToHalfItsPointsIsRefusedByTheResultCommands) {
    vexa_test::TempDir dir;
    const std::string example = std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1";
    std::vector<std::string> spectra;
    for (const char* name : {"a", "b", "c"}) {
        const std::string folder = dir.file(std::string("data/guest/nmr/") + name + "/10/pdata/1");
        std::filesystem::create_directories(folder);
        // Just the data file and procs are copied; the copies stand in a
        // data/guest/nmr/<name>/10/pdata/1 path, from which the short name checked at the end is
        // built.
        for (const char* file : {"1r", "procs"}) std::filesystem::copy_file(example + "/" + file, folder + "/" + file);
        spectra.push_back(folder + "/1r");
    }
    // A point takes four bytes. The full count is taken before the file is cut, because the
    // expected reason needs both numbers.
    const std::uintmax_t points = std::filesystem::file_size(spectra[1]) / 4;
    // Dividing first keeps the new length a whole number of points: 65536 points would leave 32768
    // * 4 = 131072 bytes. The procs copy beside it stays unchanged.
    std::filesystem::resize_file(spectra[1], points / 2 * 4);
    const std::string reason =
        spectra[1] + " holds " + std::to_string(points / 2) + " of " + std::to_string(points) + " points";
    // The cut spectrum stands between two sound ones, so a command meets it after it has already
    // accepted a spectrum and with another still to come.
    const std::string cut = dir.write("cut.txt", "FILELIST\n" + spectra[0] + "\n" + spectra[1] + "\n" + spectra[2] + "\nEND\n");
    const std::string sound = dir.write("sound.txt", "FILELIST\n" + spectra[0] + "\n" + spectra[2] + "\nEND\n");
    const std::string regions = dir.write("regions", "# Vexa region file - positions are in PPM\nN= 2\n4.0\n3.6\n");
    const std::string kb = dir.write("kb.txt", batch_cli_kb());
    std::filesystem::create_directories(dir.file("base"));
    const std::vector<std::string> buckets = {"left_ppm=9.5", "right_ppm=0.5", "bucket_width=0.5", "bucket_mode=0",
                                              "bucket_scale_mode=0", "normalization_region_left=0",
                                              "normalization_region_right=0"};
    struct Case {
        std::string command;
        std::vector<std::string> args;  // "@" stands for the list, "#" for the run's output name
        std::string result;             // the file the run writes ("#" as above)
    };
    // In the last row the list goes in as input2_file against a fixed sound reference, so there
    // the cut spectrum is met through the second input.
    const Case cases[] = {
        {"nmr_1d_bucket_table", {"input_file=@", "output_dir=#"}, "#/bucket_table"},
        {"bucket_1d_table",
         {"input_file=@", "output_file=#", "bucket_multiplier=1", "bucket_output_format=2", "bucket_output_delimiter=0"},
         "#"},
        {"multi_integrate_1d",
         {"input_file=@", "output_dir=#", "pattern_file=" + regions, "normalization_region_left=0.1",
          "normalization_region_right=-0.1"},
         "#/result.txt"},
        {"profiling",
         {"input_file=@", "vuvod_name=" + dir.file("base"), "knowledge_base=" + kb, "output_dir=#",
          "do_classification=0"},
         "#/short_result.txt"},
        {"pos_match_1d",
         {"input_file=" + spectra[0], "input2_file=@", "output_file=#", "projection_mode=0", "lineshape_mode=0",
          "noise_mode=0", "ref_noise_mode=0"},
         "#"},
    };
    // Only the first "@" and the first "#" of a text are replaced, which is enough because no
    // argument holds either mark twice. Every argument passes through here, so the paths put into
    // the table must not contain these characters themselves.
    const auto with = [](std::string text, const std::string& list, const std::string& output) {
        if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, list);
        if (const std::size_t at = text.find('#'); at != std::string::npos) text.replace(at, 1, output);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (const bool whole : {true, false}) {
            const std::string list = whole ? sound : cut;
            // The two runs of a command get different output names, so the result of the sound run
            // cannot be mistaken for one written by the cut run.
            const std::string output = dir.file(c.command + (whole ? "_sound" : "_cut"));
            std::vector<std::string> args = {"command=" + c.command};
            for (const std::string& a : c.args) args.push_back(with(a, list, output));
            // The shared bucket keywords go to the two commands with "bucket" in their name; the
            // others would not get them.
            if (c.command.find("bucket") != std::string::npos) args.insert(args.end(), buckets.begin(), buckets.end());
            // The sound run comes first and reports success, and that line would still be in the
            // protocol when the cut run is checked for its absence.
            std::filesystem::remove(dir.file("Vexa.prot"));
            std::string out;
            const int code = run_viewer_batch(dir.path(), args, &out);
            const std::string protocol = vexa_test::read_file(dir.file("Vexa.prot"));
            const std::string result = vexa_test::read_file(with(c.result, list, output));
            if (whole) {
                EXPECT_EQ(code, 0) << out;
                EXPECT_NE(protocol.find("No error during command execution"), std::string::npos) << protocol;
                EXPECT_FALSE(result.empty());
                continue;
            }
            EXPECT_NE(code, 0) << out;
            EXPECT_EQ(protocol.find("No error during command execution"), std::string::npos) << protocol;
            EXPECT_NE(protocol.find("reason     = "), std::string::npos) << protocol;
            // The search starts at the reason line, so a mention of the file and its counts
            // earlier in the protocol does not count.
            EXPECT_NE(protocol.find(reason, protocol.find("reason     = ")), std::string::npos) << protocol;
            // No row of the cut spectrum, neither under its short name nor its path.
            EXPECT_EQ(result.find("b_10_1"), std::string::npos) << result;
            EXPECT_EQ(result.find(spectra[1]), std::string::npos) << result;
        }
    }
}

}  // namespace
