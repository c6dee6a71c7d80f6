// Steps of the MS searches that need no run: mass windows, the isotope
// pattern score, the row scan with its blocks, the time-frame cut and the
// batch verification file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_lcms_mw.h"
#include "chemistry/ms_mass_search.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "toolkit/l_msg_lib.h"

namespace {

using vexa_test::TempDir;

// Sets the sign separately from the charge, so a test can build an adduct with sign '+' and charge
// 0. The molecule count is 1 unless the caller changes it afterwards.
MsAdduct mss_adduct(const char* name, double ion_mass, int charge, int ranking = 100, char sign = '+') {
    MsAdduct a{};
    std::snprintf(a.name, sizeof a.name, "%s", name);
    a.ion[0] = '\0';
    a.sign = sign;
    a.ionMass = ion_mass;
    a.nMolecule = 1;
    a.charge = charge;
    a.ranking = ranking;
    return a;
}

// The two lists run in parallel: intensity i belongs to mass i, so they must have the same length.
FormulaPattern mss_pattern(std::vector<double> masses, std::vector<double> intensities) {
    FormulaPattern p;
    p.peak_masses = std::move(masses);
    p.peak_intensities = std::move(intensities);
    return p;
}

}  // namespace

TEST(MsMassWindow, IonisationsAndRefusal) {
    struct Case {
        int ionisation;
        double mass;
        int rc;
    };
    // Ionisation 0 takes 1.00727645162 off the entered mass, 1 adds it and 2 leaves the mass
    // alone: 181.0707 - 1.00727645162 = 180.06342354838. The value 3 is refused, and the mass must
    // then stay as entered.
    const Case cases[] = {{0, 180.06342354838, 0}, {1, 182.07797645162, 0}, {2, 181.0707, 0}, {3, 181.0707, -1}};
    for (const Case& c : cases) {
        // The -5.0 cannot be a real limit here, so it shows that a refused call writes neither
        // start nor end.
        double mass = 181.0707, start = -5.0, end = -5.0;
        EXPECT_EQ(ms_mass_window(c.ionisation, 15.0, &mass, &start, &end), c.rc) << c.ionisation;
        EXPECT_NEAR(mass, c.mass, 1e-10) << c.ionisation;
        if (c.rc != 0) {
            EXPECT_EQ(start, -5.0);
            EXPECT_EQ(end, -5.0);
            continue;
        }
        // The tolerance is taken from the corrected mass, not the entered one, and reaches equally
        // far to both sides.
        EXPECT_NEAR((end - start) / 2.0, 15.0 * c.mass * 1e-6, 1e-12);
        EXPECT_NEAR(mass - start, end - mass, 1e-12);
    }
    // Worked number for the half width: 15 * 180.06342354838 * 1e-6 = 0.00270095135. Taken from
    // the entered 181.0707 it would be 0.00271606, which the tolerance of 1e-11 tells apart.
    double mass = 181.0707, start = 0, end = 0;
    ms_mass_window(0, 15.0, &mass, &start, &end);
    EXPECT_NEAR(mass - start, 0.00270095135, 1e-11);
}

TEST(MsMassSearch, CompoundNamesThatMayNotEnterAPath) {
    // Refused are the empty name, both path separators, two dots in a row even inside a name,
    // wildcard characters and control characters including 0x7f. A single dot, blanks and
    // parentheses remain allowed.
    for (const char* bad : {"", "a/b", "a\\b", "..", "x..y", "*", "gl?cose", "[ab]", "tab\tname", "del\x7f"})
        EXPECT_EQ(ms_compound_name_safe(bad), 0) << bad;
    for (const char* good : {"glucose", "D-glucose 6-phosphate", "a.b", "(+)-carvone"})
        EXPECT_EQ(ms_compound_name_safe(good), 1) << good;
    EXPECT_EQ(ms_compound_name_safe(nullptr), 0);
}

TEST(IsotopePatternScore, TakesNearestUntakenPeaksWithinTolerance) {
    const FormulaPattern pattern = mss_pattern({100.0, 101.0}, {1.0, 0.5});
    // An empty pattern gives -1, no score at all, while a pattern without peaks to match gives 0,
    // the lowest real score.
    EXPECT_EQ(isotope_pattern_score(mss_pattern({}, {}), std::vector<MsPeakEntry>{{100.0, 0, 1}}, 0.01), -1.0);
    EXPECT_EQ(isotope_pattern_score(pattern, {}, 0.01), 0.0);

    // The score is the cosine between pattern and found intensities, so a common factor cancels:
    // (1000 * 1 + 500 * 0.5) / (sqrt(1000² + 500²) * sqrt(1.25)) = 1250 / 1250 = 1. The second
    // number of an entry is the retention time, the third the intensity.
    const std::vector<MsPeakEntry> both = {{100.001, 0, 1000}, {101.002, 0, 500}};
    EXPECT_NEAR(isotope_pattern_score(pattern, both, 0.005), 1.0, 1e-12);
    // The peak at 101.5 is 0.5 away from 101.0 and the tolerance is 0.005, so the second pattern
    // peak counts as intensity 0. What remains is 1000 / (1000 * sqrt(1.25)) = 0.894.
    const std::vector<MsPeakEntry> first_only = {{100.0, 0, 1000}, {101.5, 0, 500}};
    EXPECT_NEAR(isotope_pattern_score(pattern, first_only, 0.005), 1.0 / std::sqrt(1.25), 1e-12);
    EXPECT_NEAR(isotope_pattern_score(pattern, first_only, 0.005), 0.894, 5e-4);

    // Of two peaks at equal distance the first is taken; the second pattern
    // peak may not take it again (it takes the other one).
    const FormulaPattern twice = mss_pattern({100.0, 100.0}, {1.0, 1.0});
    // With both peaks taken the score is 400 / (316.23 * 1.41421) = 0.894. Taking the 300 twice
    // would give 1.0, so the expected value proves that a peak is used once.
    const std::vector<MsPeakEntry> equal = {{99.999, 0, 300}, {100.001, 0, 100}};
    EXPECT_NEAR(isotope_pattern_score(twice, equal, 0.01), (300.0 + 100.0) / std::sqrt(300.0 * 300 + 100 * 100) /
                                                               std::sqrt(2.0),
                1e-12);
    // With a single pattern peak the found intensity cancels out and the score is 1. In the
    // two-peak pattern 200.0 finds nothing but still counts in the pattern's length, which gives 1
    // / sqrt(2) = 0.707.
    const FormulaPattern single = mss_pattern({100.0}, {1.0});
    const FormulaPattern weak_first = mss_pattern({100.0, 200.0}, {1.0, 1.0});
    EXPECT_NEAR(isotope_pattern_score(weak_first, equal, 0.01), 300.0 / 300.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(isotope_pattern_score(single, equal, 0.01), 1.0, 1e-12);

    // More than the fixed number of used marks.
    std::vector<MsPeakEntry> many(3000, MsPeakEntry{500.0, 0, 1});
    many.push_back({100.0, 0, 1000});
    many.push_back({101.0, 0, 500});
    EXPECT_NEAR(isotope_pattern_score(pattern, many, 0.005), 1.0, 1e-12);
}

TEST(CompoundSearchErrors, RefusedBeforeAnyFileIsRead) {
    SpectrumHeader header{};
    // One adduct more than the allowed 16; each case passes just the first count of them.
    std::vector<MsAdduct> adducts(17, mss_adduct("[M+H]+", 1.0, 1));
    struct Case {
        int source;
        const char* formula;
        const char* molfile;
        std::size_t count;
        std::string text;
    };
    // The adduct count is checked before the source, and each later case has one adduct so that it
    // gets past that check. Source 1 works from the sum formula and source 2 from the MOL file; 3
    // is refused.
    const Case cases[] = {
        {0, "", nullptr, 0, "No adducts selected"},
        {0, "", nullptr, 17, "Too many Adducts selected.\nA maximum of 16 is allowed"},
        {3, "", nullptr, 1, "invalid molecule source"},
        {2, "", "/no/such/file.mol", 1, "Could not read MOL file /no/such/file.mol"},
        {1, "Xx2", nullptr, 1, "Could not create sum formula"},
    };
    for (const Case& c : cases) {
        std::string message;
        // Starts with one block to show that a refused search empties the caller's list instead of
        // leaving old results in it.
        std::vector<CompoundSearchBlock> blocks(1);
        EXPECT_EQ(ms_compound_search(&header, c.source, 100.0, c.formula, c.molfile, 0, 10.0, 0, 0, 0, 0, 0, 200.0,
                                     std::span<const MsAdduct>(adducts.data(), c.count), nullptr, &blocks, 0,
                                     &message),
                  -1);
        EXPECT_EQ(message, c.text);
        EXPECT_TRUE(blocks.empty());
    }
}

TEST(CompoundSearchWindows, PolarityMzAndRanking) {
    // The third adduct has sign '+' but charge 0. Its window gets polarity 0, so the sign alone
    // does not give a window a polarity.
    MsAdduct adducts[] = {mss_adduct("[M+H]+", 1.0, 1), mss_adduct("[2M-2H]2-", -2.0, -2, 0, '-'),
                          mss_adduct("M", 0.0, 0)};
    adducts[1].nMolecule = 2;
    // The m/z is (molecules * mass + ion mass) / |charge|, and the limits are converted in the
    // same way. For the second adduct this is (2 * 100 - 2) / 2 = 99, with the upper limit at
    // (200.002 - 2) / 2 = 99.001.
    const std::vector<AdductWindow> w = compound_adduct_windows(adducts, 99.999, 100.001);
    // The adduct without charge keeps its window, so that window i still belongs to adduct i.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].polarity, '+');
    EXPECT_NEAR(w[0].mz, 101.0, 1e-9);
    EXPECT_NEAR(w[0].low, 100.999, 1e-9);
    EXPECT_EQ(w[1].polarity, '-');
    EXPECT_NEAR(w[1].mz, 99.0, 1e-9);
    EXPECT_NEAR(w[1].high, (2 * 100.001 - 2.0) / 2, 1e-9);
    // The rank sum of a block divides 100 by the ranking, so a 0 may not reach it.
    EXPECT_EQ(w[1].ranking, 1);  // a ranking of 0 counts as 1
    EXPECT_EQ(w[2].polarity, 0);
}

namespace {

// A run of rows with the peaks of each row.
struct MssRun {
    std::vector<MsPeakEntry> peaks;
    std::vector<int> rows;
    std::vector<char> polarity;
    std::vector<int> level;
    // Uses the row number as retention time and a fixed intensity of 1000; a test that needs
    // another intensity has to append to both lists itself.
    void row(int r, std::vector<double> masses) {
        for (double m : masses) {
            peaks.push_back({m, static_cast<double>(r), 1000.0});
            rows.push_back(r);
        }
    }
};

std::vector<CompoundSearchBlock> mss_scan(const MssRun& run, const std::vector<AdductWindow>& windows,
                                          const std::vector<FormulaPattern>& patterns = {}) {
    CompoundRowScan scan;
    scan.peaks = run.peaks;
    scan.peak_rows = run.rows;
    scan.row_polarity = run.polarity;
    scan.row_level = run.level;
    scan.first_row = 0;
    // The number of rows comes from the level list and not from the peaks, so rows without peaks
    // are scanned as well, and a test must fill level and polarity for them too.
    scan.end_row = static_cast<int>(run.level.size());
    scan.windows = windows;
    scan.patterns = patterns;
    scan.tolerance = 0.01;
    return compound_scan_rows(scan);
}

// The half width of 0.01 equals the pattern tolerance that mss_scan sets.
AdductWindow mss_window(double mz, char polarity = '+', int ranking = 100) {
    AdductWindow w;
    w.polarity = polarity;
    w.mz = mz;
    w.low = mz - 0.01;
    w.high = mz + 0.01;
    w.ranking = ranking;
    return w;
}

}  // namespace

TEST(CompoundSearchBlocks, RowsJoinWhenTheirFindingsAreEqual) {
    MssRun run;
    run.polarity.assign(6, '+');
    run.level.assign(6, 1);
    run.row(0, {101.0});
    run.row(1, {101.0});
    run.row(2, {101.0, 124.0});  // a second adduct found: a new block
    run.row(4, {101.0});         // not next to the last row with matches
    // Rows 0 and 1 find the first adduct alone and form one block. Row 2 finds both, and row 3 has
    // no peaks, so row 4 opens a third block although it finds the same as the first.
    const std::vector<AdductWindow> windows = {mss_window(101.0, '+', 100), mss_window(124.0, '+', 50)};
    std::vector<CompoundSearchBlock> blocks = mss_scan(run, windows);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].first_row, 0);
    EXPECT_EQ(blocks[0].last_row, 1);
    EXPECT_EQ(blocks[0].rank_sum, 1);
    EXPECT_EQ(blocks[1].first_row, 2);
    EXPECT_EQ(blocks[1].matches, 2);
    EXPECT_EQ(blocks[1].rank_sum, 3);  // 100 / 100 + 100 / 50
    EXPECT_EQ(blocks[1].found[1], 1);
    EXPECT_EQ(blocks[2].first_row, 4);
    // Without patterns there is nothing to compare, and a found adduct gets the full score of 1.0.
    EXPECT_EQ(blocks[0].score[0], 1.0);

    // A negative adduct in a positive row, an adduct without charge, and a
    // row of an MS/MS scan find nothing.
    MssRun other;
    other.polarity = {'+', '+', '-'};
    other.level = {1, 2, 1};
    other.row(0, {101.0});
    other.row(1, {124.0});
    other.row(2, {124.0});
    AdductWindow none = mss_window(101.0, 0);
    EXPECT_TRUE(mss_scan(other, {mss_window(101.0, '-'), none}).empty());
    // Row 1 has the same mass but is positive and of level 2, so the negative window matches row 2
    // alone.
    const std::vector<CompoundSearchBlock> neg = mss_scan(other, {mss_window(124.0, '-')});
    ASSERT_EQ(neg.size(), 1u);
    EXPECT_EQ(neg[0].first_row, 2);
}

TEST(CompoundSearchBlocks, JoinedBlocksKeepTheLargerScores) {
    MssRun run;
    run.polarity.assign(2, '+');
    run.level.assign(2, 1);
    run.row(0, {101.0});
    // Added by hand because row() would give it 1000 and the pattern needs half of that; the row
    // number must be appended with it to keep the lists parallel.
    run.peaks.push_back({102.0, 0, 500});
    run.rows.push_back(0);
    run.row(1, {101.0});
    const std::vector<FormulaPattern> patterns = {mss_pattern({101.0, 102.0}, {1.0, 0.5})};
    // Whether rows join depends on which adducts are found, not on the scores, so the two rows
    // become one block although row 1 lacks the peak at 102.0.
    const std::vector<CompoundSearchBlock> blocks = mss_scan(run, {mss_window(101.0)}, patterns);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].last_row, 1);
    EXPECT_NEAR(blocks[0].score[0], 1.0, 1e-12);  // row 0 scores 1.0, row 1 0.894
}

TEST(CompoundSearchBlocks, RatingMergingAndMinimumWidth) {
    auto block = [](int first, int last, double score) {
        CompoundSearchBlock b;
        b.first_row = first;
        b.last_row = last;
        b.found[0] = 1;
        b.score[0] = score;
        return b;
    };
    struct Quality {
        double score;
        int quality;
    };
    // Both limits belong to the better class: 0.8 already gives 1 and 0.5 already gives 0, while
    // 0.49 falls to -1. A block of the lowest quality is still kept in the list.
    for (const Quality q : {Quality{0.8, 1}, Quality{0.5, 0}, Quality{0.49, -1}, Quality{1.0, 1}}) {
        std::vector<CompoundSearchBlock> one = {block(0, 0, q.score)};
        compound_rate_blocks(&one, std::vector<int>{1}, 1, 0);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].quality, q.quality) << q.score;
    }
    // An MS/MS scan between two blocks keeps them apart, an MS3 scan not.
    std::vector<CompoundSearchBlock> apart = {block(0, 0, 1.0), block(2, 2, 1.0)};
    compound_rate_blocks(&apart, std::vector<int>{1, 2, 1}, 1, 0);
    EXPECT_EQ(apart.size(), 2u);
    // Scores 0.9 and 1.0 both give quality 1, which lets the blocks merge, and the larger score is
    // kept.
    std::vector<CompoundSearchBlock> merged = {block(0, 0, 0.9), block(2, 2, 1.0)};
    compound_rate_blocks(&merged, std::vector<int>{1, 3, 1}, 1, 0);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].last_row, 2);
    // The merged block runs from row 0 to row 2, but its width is 2 and not 3, because the MS3 row
    // between them does not count.
    EXPECT_EQ(merged[0].width, 2);
    EXPECT_EQ(merged[0].score[0], 1.0);
    // Same rows and levels as in the merge above, but 1.0 gives quality 1 and 0.6 gives quality 0,
    // and blocks of different quality stay apart.
    std::vector<CompoundSearchBlock> qualities = {block(0, 0, 1.0), block(2, 2, 0.6)};
    compound_rate_blocks(&qualities, std::vector<int>{1, 3, 1}, 1, 0);
    EXPECT_EQ(qualities.size(), 2u);
    // Neighbouring traces required: one row is too narrow.
    std::vector<CompoundSearchBlock> narrow = {block(0, 0, 1.0), block(3, 4, 1.0)};
    compound_rate_blocks(&narrow, std::vector<int>{1, 1, 1, 1, 1}, 1, 1);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].first_row, 3);
}

TEST(MsPeaksInTimeRange, CutsToTheFrame) {
    const std::vector<MsPeakEntry> peaks = {{100, 1.0, 1}, {100, 2.0, 1}, {100, 3.0, 1}, {100, 4.0, 1}};
    struct Case {
        double start, end;
        std::vector<double> times;
    };
    // The start of the frame belongs to it: from 2.0 to 3.5 the peak at 2.0 stays and the one at
    // 4.0 goes.
    const Case cases[] = {
        {5.0, 9.0, {}},                    // starts after the last peak
        {0.0, 0.5, {1.0}},                 // ends before the first peak: the first stays
        {0.0, 9.0, {1.0, 2.0, 3.0, 4.0}},  // covers all
        {2.0, 3.5, {2.0, 3.0}},
    };
    for (const Case& c : cases) {
        // The call cuts the list in place, so each case works on a fresh copy.
        std::vector<MsPeakEntry> p = peaks;
        int count = -1;
        ms_peaks_in_time_range(&p, &count, c.start, c.end);
        std::vector<double> times;
        for (const MsPeakEntry& e : p) times.push_back(e.retention_time);
        EXPECT_EQ(times, c.times) << c.start << " " << c.end;
        EXPECT_EQ(count, static_cast<int>(c.times.size()));
    }
}

TEST(MsBatchVerification, OutputFileWithItsValueLines) {
    TempDir dir;
    // User, host and time are printed in the file's header, so they are fixed here for an exact
    // comparison of the text. The overrides are global and are taken back at the end of the test.
    text_header_identity_override("anna", "lab1");
    time_string_override("Wed 2026-12-16 10:00:00");
    // The directory of the list file is dropped, so the name is relative whatever path came in.
    EXPECT_EQ(ms_batch_output_name("/data/runs/list.txt"), "output_list.txt");
    EXPECT_EQ(ms_batch_output_name("list.txt"), "output_list.txt");

    std::vector<MsAdduct> adducts = {mss_adduct("[M+H]+", 1.0, 1), mss_adduct("[M+Na]+", 23.0, 1)};
    const char* runs[] = {"a.ascii", "b.ascii", "c.ascii"};
    const char* mols[] = {"a.mol", "b.mol", "c.mol"};
    // Entry i of runs, molecule files and status belong together. A status of 1 is written as +, 0
    // as - and -1 as ?.
    const int status[] = {1, 0, -1};
    BatchVerification b;
    b.list_file = "/data/list.txt";
    b.ppm = 15.0;
    b.start = 0.0;
    b.end = 20.0;
    b.noise = 200.0;
    b.auto_noise = 1;
    b.adducts = adducts;
    b.runs = runs;
    b.molfiles = mols;
    b.status = status;
    const std::string out = dir.file("out.txt");
    ASSERT_EQ(ms_batch_verification_write(out.c_str(), b), 0);
    EXPECT_EQ(vexa_test::read_file(out),
              "! TITLE = LC-MS batch verification\n"
              "! DATE  = Wed 2026-12-16 10:00:00\n"
              "! FILE  = /data/list.txt\n"
              "! USER  = anna\n"
              "! HOST  = lab1\n"
              "!\n"
              "! number of spectra        = 3\n"
              "! mass accuracy            = 15.00 ppm\n"
              "! RT start                 = 0.00 min\n"
              "! RT stop                  = 20.00 min\n"
              "! used noise level         = 200.00 counts (automatically set)\n"
              "! Number of tested Adducts = 2\n"
              "!                          = [M+H]+\n"
              "!                          = [M+Na]+\n"
              "\nresults\n"
              "+ = verified, - = not verified, ? = unclear (e.g. missing data)\n\n"
              "MS = a.ascii +\nMOL= a.mol\n"
              "MS = b.ascii -\nMOL= b.mol\n"
              "MS = c.ascii ?\nMOL= c.mol\n");

    // 30 adducts: the value lines stop at 31.
    std::vector<MsAdduct> many;
    // Six value lines come before the names, from the number of spectra to the number of adducts,
    // so 31 lines leave room for 25 names: a0 to a24 are written and a25 is not.
    for (int i = 0; i < 30; ++i) many.push_back(mss_adduct(("a" + std::to_string(i)).c_str(), 1.0, 1));
    b.adducts = many;
    // Switches the remark behind the noise level from automatically set to user defined.
    b.auto_noise = 0;
    ASSERT_EQ(ms_batch_verification_write(out.c_str(), b), 0);
    const std::string text = vexa_test::read_file(out);
    EXPECT_NE(text.find("= 200.00 counts (user defined)\n"), std::string::npos);
    EXPECT_NE(text.find("= a24\n"), std::string::npos);
    EXPECT_EQ(text.find("= a25\n"), std::string::npos);
    // A file that cannot be opened is reported as -1, here because its directory does not exist.
    EXPECT_EQ(ms_batch_verification_write("/no/such/dir/out.txt", b), -1);
    time_string_override(nullptr);
    text_header_identity_override(nullptr, nullptr);
}
