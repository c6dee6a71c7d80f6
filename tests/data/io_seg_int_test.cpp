/*
 * Checks the integration of spectra over regions, in one and two dimensions, and of single peaks,
 * against sums that can be worked out by hand. Small data sets are written below a temporary
 * folder, so that header reading, intensity scaling, summing and protocol text all run on real
 * files; some cases pass headers and points in memory instead. Tests on files create the folder,
 * then the session, then the service table, and C++ tears these down in reverse. Results come back
 * as one flat array, region by region with one value per spectrum. Tests that look for messages
 * call log_close() before they read vexalog.txt.
 */
#include "data/io_seg_int.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/peak_memory.h"
#include "common/temp_dir.h"
#include "data/axis_units.h"
#include "data/cpress_fixture.h"
#include "data/fb_lib.h"
#include "data/io_3d_fixture.h"
#include "data/io_base.h"
#include "data/region.h"
#include "data/services.h"
#include "display/display_register.h"
#include "patterns/pattern.h"
#include "patterns/segment_services.h"
#include "toolkit/err_lib.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_proc_lib.h"

namespace {

using cpress_test::DiskDataSet;
using vexa_test::TempDir;

// Data sets below root: <root>/<name>/pdata/1 with procs (and proc2s).
struct SpectrumMaker {
    explicit SpectrumMaker(const TempDir& t) : root(t.path()) {}
    // Creates the folder tree of one data set, writes its acqus file and returns the innermost
    // folder, where the processed files go. The results of mkdir are ignored, so a level that
    // exists already is no error.
    std::string folder(const std::string& name) const {
        std::string p = root + "/" + name;
        // Outer folder first: mkdir makes one level at a time and fails when the parent is absent.
        for (const char* part : {"", "/pdata", "/pdata/1"}) ::mkdir((p + part).c_str(), 0755);
        DiskDataSet::put(p + "/acqus", DiskDataSet::params({{"BF1", "99.9995"}}));
        return p + "/pdata/1";
    }
    // Writes m, row by row with si0 rows of si1 points, as a 2D data set and returns the path of
    // its 2rr file. The header used for writing is built in memory from the same sizes as the two
    // parameter files, so the three have to stay in step. nc_proc goes into procs and leaves the
    // stored points unscaled.
    std::string make_2d(const std::string& name, const std::vector<std::int32_t>& m, int si0, int si1,
                        int nc_proc = 0) const {
        const std::string dir = folder(name);
        // procs describes the column axis (si1) and proc2s the row axis (si0); exchanging them
        // would go unnoticed with the square spectra used here.
        std::string procs = DiskDataSet::axis(si1, 10.0, 0, 16);
        std::string proc2s = DiskDataSet::axis(si0, 10.0, 0, 16);
        set_nc(&procs, nc_proc);
        DiskDataSet::put(dir + "/procs", procs);
        DiskDataSet::put(dir + "/proc2s", proc2s);
        SpectrumHeader h = cpress_test::header_2d(dir + "/2rr", si0, si1, 16, 16, 0);
        const int fd = io_create_file_0600((dir + "/2rr").c_str(), 0);
        // EXPECT rather than ASSERT, because the fatal googletest macros can be used only in
        // functions that return void.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(smx_write_matrix(&h, fd, m), 0);
        ::close(fd);
        return dir + "/2rr";
    }
    // Writes points as a 1D data set and returns the path of its 1r file. The size in procs is
    // taken from the vector, so header and data agree until a test rewrites one of them.
    std::string make_1d(const std::string& name, const std::vector<std::int32_t>& points, int nc_proc = 0) const {
        const std::string dir = folder(name);
        std::string procs = DiskDataSet::axis(static_cast<int>(points.size()), 10.0, 0, 0);
        set_nc(&procs, nc_proc);
        DiskDataSet::put(dir + "/procs", procs);
        cpress_test::write_words(dir + "/1r", points, 0);
        return dir + "/1r";
    }
    // Replaces the zero NC_proc entry in a parameter text. The 13 characters replaced are exactly
    // "##$NC_proc= 0", so a longer value such as -1 simply lengthens the text. A text without that
    // entry is left as it is.
    static void set_nc(std::string* text, int nc) {
        const std::size_t at = text->find("##$NC_proc= 0");
        if (at != std::string::npos) text->replace(at, 13, "##$NC_proc= " + std::to_string(nc));
    }
    std::string root;
};

// Services of the upper layers, as the program registers them.
class Services {
public:
    // Starts from a copy of the table in force, so entries that segment_services_fill does not set
    // keep their earlier value. The copy in old_ is what the destructor puts back, which keeps one
    // test's table from reaching the next.
    Services() : old_(data_services_registered()) {
        DataServices t = old_;
        segment_services_fill(&t);
        data_services_register(t);
        display_register();
    }
    ~Services() { data_services_register(old_); }

private:
    DataServices old_;
};

// Parameters with everything switched off: the braces zero the level, the noise settings and the
// reference, and a test then sets just what it is about. The multiplicator has to be 1, since zero
// would wipe out each sum. snprintf cuts a protocol path that is longer than its field.
IntegrationParams params(const std::string& protocol = "") {
    IntegrationParams p{};
    std::snprintf(p.protocol_name, sizeof p.protocol_name, "%s", protocol.c_str());
    std::snprintf(p.protocol_mode, sizeof p.protocol_mode, "w");
    p.multiplicator = 1.0f;
    return p;
}

// A 64 x 64 spectrum over 10..0 ppm: ppm 5.0 is point 32 on both axes.
std::vector<std::int32_t> zeros64() { return std::vector<std::int32_t>(64 * 64, 0); }
// Sets one point by its 1-based row and column, the way the spectra count them. Row 30, column 44
// becomes index 29 x 64 + 43 = 1899. Both have to lie in 1..64, as nothing is checked.
void put(std::vector<std::int32_t>* m, int row1, int col1, std::int32_t v) {
    (*m)[static_cast<std::size_t>(row1 - 1) * 64 + static_cast<std::size_t>(col1 - 1)] = v;
}

// One region w1 5.5..4.5 (rows 28..35), w2 3.5..2.5 (columns 41..48), centre (5, 3).
const std::vector<float> kCoords = {5.5f, 4.5f, 3.5f, 2.5f};
const std::vector<float> kCentres = {5.0f, 3.0f};

TEST(SegIntRegions2d, ProtocolAndResultOfPlainSums) {
    TempDir t{vexa_test::fitting_temp_base()};  // the expected line holds the path whole
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> m = zeros64();
    // Both points lie in rows 28..35 and columns 41..48, so the region sums to 600 + 400 = 1000.
    put(&m, 30, 44, 600);
    put(&m, 33, 42, 400);
    put(&m, 10, 10, 5000);  // outside the region
    const std::string a = mk.make_2d("a", m, 64, 64);
    const char* files[] = {a.c_str(), nullptr};
    IntegrationParams p = params(t.file("protocol.txt"));
    // Preset to -1, a value no sum here can give, so an entry that was not written would show.
    std::vector<double> result(1, -1.0);
    // The return value is the number of spectra integrated, not the number of regions.
    ASSERT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, "p1", result), 1);
    EXPECT_EQ(result[0], 1000.0);
    char name[64];
    // The protocol pads the path to 50 characters. The buffer holds 63 and the terminator, so a
    // longer path would be cut here and the comparison below would fail; hence the short temporary
    // folder.
    std::snprintf(name, sizeof name, "%-50s", a.c_str());
    const std::string want = std::string("\n\npattern               : p1\n") +
                             "segmentation level    :  0.0000\n"
                             "multiplicator         :  1.0000\n"
                             "noise-factor          :  0.0000\n"
                             "left of noise area    :  0.0000\n"
                             "right of noise area   :  0.0000\n"
                             "bottom of noise area  :  0.0000\n"
                             "top of noise area     :  0.0000\n"
                             "\nfiles\n" +
                             name + " noise = 0        \n" +
                             "\nposition : w1 =   5.000, w2 =   3.000)\n"
                             " 1.        1000 /          0 (       1000)   S :          0 /          0 (          0)\n";
    // The whole text is compared, so any change of a label, a column width or a blank line shows
    // up here. The S columns are zero because the level is zero.
    EXPECT_EQ(vexa_test::read_file(t.file("protocol.txt")), want);
}

TEST(SegIntRegions2d, NumberFormatUnreadableSpectraAndProgress) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> m = zeros64();
    put(&m, 30, 44, 100000);
    const std::string a = mk.make_2d("a", m, 64, 64);
    const std::string b = mk.make_2d("b", m, 64, 64);
    SpectrumHeader hb{};
    // This read has to come before the data file goes away, because it leaves the header cache
    // from which the header is found afterwards.
    ASSERT_EQ(fb_read(&hb, b.c_str()), 0);
    ::unlink(b.c_str());  // header still readable from its fb and parameter files
    // A folder under the name of the data file: the path still exists, but no points can be read
    // from it.
    ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
    const char* files[] = {a.c_str(), b.c_str(), nullptr};

    // The point of 100000 gives 1000 with the first factor and 1100 with the second. The protocol
    // switches from columns of 9 characters to columns of 11 between the two.
    for (const float mult : {0.01f, 0.011f}) {
        IntegrationParams p = params(t.file("protocol.txt"));
        p.multiplicator = mult;
        std::vector<double> result(2, -1.0);
        // The unreadable spectrum counts in the return value: two files, result 2.
        ASSERT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, nullptr, result), 2);
        const std::string text = vexa_test::read_file(t.file("protocol.txt"));
        const std::string nine = " 1.      1000 /        0 (     1000)   S :        0 /        0 (        0)\n";
        const std::string eleven = " 1.        1100 /          0 (       1100)   S :          0 /          0 (          0)\n";
        // Comparing floats with == is exact here, since mult is a copy of the same literal.
        EXPECT_NE(text.find(mult == 0.01f ? nine : eleven), std::string::npos) << text;
        // The second spectrum keeps its line in the protocol, with a question mark in place of the
        // numbers.
        EXPECT_NE(text.find(" 2.      ?\n"), std::string::npos) << text;
        // A null pattern name leaves out the heading that the previous test expects.
        EXPECT_EQ(text.find("pattern"), std::string::npos);
        // The failed spectrum gets 0 rather than keeping the preset -1.
        EXPECT_EQ(result[1], 0.0);
    }

    // More than 30 regions: progress per region.
    std::vector<float> coords, centres;
    // 31 is the smallest count above the limit of 30. All the regions are alike, so each has the
    // same sum.
    for (int r = 0; r < 31; ++r) {
        coords.insert(coords.end(), kCoords.begin(), kCoords.end());
        centres.insert(centres.end(), kCentres.begin(), kCentres.end());
    }
    IntegrationParams p = params();
    // 31 regions x 2 spectra = 62 values.
    std::vector<double> result(62);
    // The titles are kept in a static list, so those from earlier calls are dropped before the
    // call under test.
    io3d_test::Session::titles().clear();
    ASSERT_EQ(integrate_regions_2d(&p, files, coords, centres, 31, nullptr, result), 2);
    EXPECT_EQ(io3d_test::Session::titles(), std::vector<std::string>{"Integrating ..."});
    // Index 60 = 30 x 2 + 0: the last region in the first, readable spectrum. With the values
    // stored spectrum by spectrum, this index would fall on the unreadable one and hold 0.
    EXPECT_EQ(result[60], 100000.0);
}

TEST(SegIntRegions2d, NoiseClippingReferenceAndIntensityScale) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> m = zeros64();
    put(&m, 30, 44, 10);
    // One positive and one negative point in the region, so that clearing the negatives changes
    // the sum from 6 to 10.
    put(&m, 31, 44, -4);
    // Reference area w1 8.5..7.5 (rows 12..19), w2 8.5..7.5: magnitudes 99.
    put(&m, 15, 15, -60);
    // Opposite signs tell magnitudes from a plain sum: |-60| + 39 = 99, whereas the signed sum
    // would be -21.
    put(&m, 16, 16, 39);
    // The same points under three values of NC_proc, which stands for a power of two: 0 gives a
    // factor of 1, 2 gives 4 and -1 gives 0.5.
    const std::string plain = mk.make_2d("nc0", m, 64, 64, 0);
    const std::string nc2 = mk.make_2d("nc2", m, 64, 64, 2);
    const std::string ncm1 = mk.make_2d("ncm1", m, 64, 64, -1);
    const char* files[] = {plain.c_str(), nc2.c_str(), ncm1.c_str(), nullptr};

    IntegrationParams p = params();
    std::vector<double> result(3);
    ASSERT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, nullptr, result), 3);
    // The sum 10 - 4 = 6 times 1, 4 and 0.5.
    EXPECT_EQ(result, (std::vector<double>{6.0, 24.0, 3.0}));

    p.use_positive = 1;  // noise factor 0: negatives cleared
    ASSERT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, nullptr, result), 3);
    // With -4 cleared the sum is 10, scaled again by 1, 4 and 0.5.
    EXPECT_EQ(result, (std::vector<double>{10.0, 40.0, 5.0}));

    // Clipping is switched off again, so the sum below is back at 6.
    p.use_positive = 0;
    p.use_reference = 1;
    p.ref_w1_first = 8.5f;
    p.ref_w1_second = 7.5f;
    p.ref_w2_first = 8.5f;
    p.ref_w2_second = 7.5f;
    p.multiplicator = 2.0f;
    ASSERT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, nullptr, result), 3);
    // With the reference in use the three spectra agree although their NC_proc differs: 6 x 0.01 x
    // 2 = 0.12 for each. The factor 0.01 is 1 / (99 + 1), not 1 / 99.
    for (double r : result) EXPECT_NEAR(r, 6.0 * 0.01 * 2.0, 1e-9);

    SegIntScales scales;
    // The same parameters go through the preparation step alone, which shows the separate factors
    // behind the results above.
    ASSERT_EQ(segment_integrate_prepare(&p, files, &scales), 3);
    EXPECT_EQ(scales.exponent, (std::vector<double>{1.0, 4.0, 0.5}));
    EXPECT_EQ(scales.multiplier, (std::vector<double>{2.0, 2.0, 2.0}));
    EXPECT_NEAR(scales.reference[0], 0.01, 1e-12);
}

TEST(SegIntRegions2d, SegmentedSumsAtALevel) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> m = zeros64();
    // A peak 1000 at (31, 44) with four neighbours 600, and a far point of 50.
    put(&m, 31, 44, 1000);
    // The four neighbours touch the peak by their sides, which makes one connected group. The
    // point of 50 at (34, 47) stands apart from it but still inside the region.
    put(&m, 30, 44, 600);
    put(&m, 32, 44, 600);
    put(&m, 31, 43, 600);
    put(&m, 31, 45, 600);
    put(&m, 34, 47, 50);
    const std::string a = mk.make_2d("a", m, 64, 64);
    const char* files[] = {a.c_str(), nullptr};
    IntegrationParams p = params(t.file("protocol.txt"));
    p.level = 0.3f;
    std::vector<double> result(1);
    ASSERT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, nullptr, result), 1);
    // 1000 + 4 x 600 = 3400. With a level set, the result holds the segmented sum and not the
    // plain one.
    EXPECT_EQ(result[0], 3400.0);  // the far point lies below the level
    // The protocol gives both: 3450 over all points of the region, and after the S the 3400 that
    // belong to the segment.
    EXPECT_NE(vexa_test::read_file(t.file("protocol.txt"))
                  .find(" 1.        3450 /          0 (       3450)   S :       3400 /          0 (       3400)\n"),
              std::string::npos)
        << vexa_test::read_file(t.file("protocol.txt"));
}

TEST(SegIntRegions2d, FailuresReportedBeforeAnyWork) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    const std::string a = mk.make_2d("a", zeros64(), 64, 64);
    const char* files[] = {a.c_str(), nullptr};
    std::vector<double> result(1);

    IntegrationParams p = params(t.file("refused.txt"));
    // With refuse set, both the 2D and the 1D entry have to return -1, even though the spectrum
    // itself is readable.
    p.refuse = 1;
    EXPECT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, nullptr, result), -1);
    EXPECT_EQ(integrate_regions_1d(&p, files, kCoords, kCentres, 1, nullptr, result), -1);
    EXPECT_NE(file_exists(t.file("refused.txt").c_str()), 0);

    // The folder does not exist, so the protocol file cannot be created. The spectrum is a good
    // one, which leaves the protocol as the sole cause of the failure.
    p = params(t.file("no/such/folder/protocol.txt"));
    EXPECT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, nullptr, result), -1);
    const char* missing[] = {"/no/such/data/2rr", nullptr};
    // Fresh parameters without a protocol path, so this failure comes from the missing spectrum
    // and not from the protocol.
    p = params();
    EXPECT_EQ(integrate_regions_2d(&p, missing, kCoords, kCentres, 1, nullptr, result), -1);
    log_close();
    const std::string log = vexa_test::read_file(t.file("vexalog.txt"));
    EXPECT_NE(log.find("Can't open protocol file " + t.file("no/such/folder/protocol.txt")), std::string::npos) << log;
    EXPECT_NE(log.find("Can't read fb from /no/such/data/2rr"), std::string::npos) << log;
}

TEST(SegIntRegions2d, CheckRegionSize) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = 64;
    h.SI[1] = 32;
    // Limits going in, the point limit, the return value and the limits coming out. Rows 10..20 by
    // columns 5..6 are 22 points and pass unchanged with 0. Rows 20..10 are put in order and
    // columns 40..0 are cut to 1..32, which returns 1 for "adjusted". The full 64 x 32 = 2048
    // points exceed 2047 by one and return -1.
    struct Case {
        int fr, lr, fc, lc;
        std::int64_t limit;
        int result;
        int want[4];
    } cases[] = {
        {10, 20, 5, 6, 1000, 0, {10, 20, 5, 6}},
        {20, 10, 40, 0, 1000, 1, {10, 20, 1, 32}},
        {1, 64, 1, 32, 2047, -1, {1, 64, 1, 32}},
    };
    TempDir t;
    io3d_test::Session session(t);
    for (const Case& c : cases) {
        // A copy, because the four limits are corrected in place through the pointers.
        int v[4] = {c.fr, c.lr, c.fc, c.lc};
        EXPECT_EQ(segment_check_region_size(&h, &v[0], &v[1], &v[2], &v[3], c.limit, "pat"), c.result);
        EXPECT_EQ(std::vector<int>(v, v + 4), std::vector<int>(c.want, c.want + 4));
    }
    log_close();
    // The message names the columns first and the rows second, followed by the text passed in as
    // the last argument.
    EXPECT_NE(vexa_test::read_file(t.file("vexalog.txt")).find("integration region too large  (1-32 1-64)\npat"),
              std::string::npos);
}

TEST(SegIntHelpers, ClipBelowThreshold) {
    // With positive_only set, everything below the threshold is cleared, negatives included: at 5
    // just the 7 stays. Without it the magnitude decides: at 5 the -9 stays and -4 and 3 go.
    // Threshold 0 clears the negatives in the first mode and nothing in the second.
    struct Case {
        int threshold, positive_only;
        std::vector<std::int32_t> want;
    } cases[] = {
        {0, 1, {0, 0, 0, 3, 7}}, {5, 1, {0, 0, 0, 0, 7}}, {5, 0, {-9, 0, 0, 0, 7}}, {0, 0, {-9, -4, 0, 3, 7}}};
    for (const Case& c : cases) {
        // Built anew for each case, as the clipping works in place.
        std::vector<std::int32_t> v = {-9, -4, 0, 3, 7};
        clip_below_threshold(v, c.threshold, c.positive_only);
        EXPECT_EQ(v, c.want) << c.threshold << " " << c.positive_only;
    }
}

// The vector-friendly clipping against the plain loop it replaced, on
// generated values with both extremes.
TEST(SegIntHelpers, ClipBelowThresholdAsThePlainLoop) {
    std::vector<std::int32_t> base(4096);
    // A fixed seed gives the same values on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps around by definition.
    std::uint32_t seed = 3;
    for (std::int32_t& v : base) {
        seed = seed * 1664525u + 1013904223u;
        // Shifting right by 0 to 23 bits spreads the magnitudes from the full range down to a few
        // hundred, so that small as well as large thresholds have points on both sides.
        v = static_cast<std::int32_t>(seed) >> (seed % 24);
    }
    // The smallest value has no positive counterpart in 32 bits, so a magnitude formed in that
    // width would overflow. Its neighbour -max is the most negative value that has one.
    base[0] = std::numeric_limits<std::int32_t>::min();
    base[1] = std::numeric_limits<std::int32_t>::max();
    base[2] = -std::numeric_limits<std::int32_t>::max();
    // The thresholds reach both ends of int as well. By magnitude, a threshold of zero or less
    // clears nothing; in the positive mode, -7 clears what lies below -7 and leaves -7..-1 in
    // place.
    for (const int threshold : {std::numeric_limits<int>::min(), -7, 0, 1, 1000, 1 << 20, std::numeric_limits<int>::max()})
        for (const int positive_only : {0, 1}) {
            std::vector<std::int32_t> want = base, got = base;
            // The reference loop widens each value to 64 bits before taking its magnitude, which
            // keeps it right for the smallest value too.
            for (std::int32_t& v : want) {
                if (positive_only) {
                    if (threshold == 0 ? v < 0 : v < threshold) v = 0;
                } else if (std::llabs(static_cast<long long>(v)) < threshold) {
                    v = 0;
                }
            }
            clip_below_threshold(got, threshold, positive_only);
            EXPECT_EQ(got, want) << threshold << " " << positive_only;
        }
}

TEST(SegIntHelpers, FindAreaExtremaListsAndOverflows) {
    // 4 x 5 area: a maximum inside, a minimum inside, a larger value on the border.
    const std::vector<std::int32_t> area = {
        0, 0,   0, 0,    900,  //
        0, 500, 0, 0,    0,    //
        0, 0,   0, -300, 0,    //
        0, 0,   0, 0,    0,
    };
    // Three columns of 65536 entries each, one after the other: row, column and value. Entry k is
    // thus found at k, 65536 + k and 131072 + k.
    std::vector<std::int32_t> list(3 * 65536);
    std::vector<std::int32_t> extrema;
    int count = 0, ne = 0;
    double pos = 0, neg = 0;
    // The fraction 0.2 applies to the largest magnitude: 0.2 x 900 = 180, which 900, 500 and -300
    // exceed.
    ASSERT_EQ(find_area_extrema(area, 4, 5, list, &count, &extrema, &ne, 0.2f, &pos, &neg), 0);
    EXPECT_EQ(count, 5);  // guards and three points beyond 180
    // The guards enclose the entries with rows far outside any area, at index 0 and behind the
    // last point. The points are therefore numbered from 1.
    EXPECT_EQ(list[0], -65536);
    EXPECT_EQ(list[4], 65536);
    // Entry 1 is the first point found going row by row: row 1, column 5, value 900.
    EXPECT_EQ((std::vector<std::int32_t>{list[1], list[65536 + 1], list[131072 + 1]}), (std::vector<std::int32_t>{1, 5, 900}));
    EXPECT_EQ(ne, 2);  // the border point is no extremum
    // Extrema are given as entry numbers in the list, not as positions: 2 is the 500 and 3 is the
    // -300.
    EXPECT_EQ(extrema, (std::vector<std::int32_t>{2, 3}));
    // The border point is no extremum but still counts in the sum: 900 + 500 = 1400.
    EXPECT_EQ(pos, 1400.0);
    EXPECT_EQ(neg, -300.0);

    TempDir t;
    io3d_test::Session session(t);
    // All 65536 points lie above half the maximum. They would fill a column by themselves and
    // leave no room for the two guards.
    const std::vector<std::int32_t> big(256 * 256, 5);
    EXPECT_EQ(find_area_extrema(big, 256, 256, list, &count, &extrema, &ne, 0.5f, &pos, &neg), -1);
    log_close();
    const std::string log = vexa_test::read_file(t.file("vexalog.txt"));
    EXPECT_NE(log.find("LIST ERROR"), std::string::npos) << log;
    // 65533 points and two guards make 65535 entries, which fit.
    const std::vector<std::int32_t> fits(65533, 5);
    EXPECT_EQ(find_area_extrema(fits, 1, 65533, list, &count, &extrema, &ne, 0.5f, &pos, &neg), 0);
    EXPECT_EQ(count, 65535);
}

// --- 1D ----------------------------------------------------------------------

// 100 points over 10..0 ppm; ppm x is the nearest point (10 - x) x 10.
TEST(SegIntRegions1d, SumsMaximumModeAndFailures) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    // The value of a point equals its index between 20 and 29, so the result tells which points
    // were used.
    std::vector<std::int32_t> pts(100, 0);
    for (int i = 20; i < 30; ++i) pts[static_cast<std::size_t>(i)] = i;  // 20 .. 29
    const std::string a = mk.make_1d("a", pts);
    const char* files[] = {a.c_str(), nullptr};
    SpectrumHeader h{};
    // The expected limits come from the header's own conversion from ppm to points, rounded to the
    // nearest point, so the test does not depend on where exactly the axis puts 8 and 7 ppm.
    ASSERT_EQ(fb_read(&h, a.c_str()), 0);
    float p20 = 0;
    ASSERT_EQ(unit_value_to_point(&h, 1, 8.0f, &p20), 0);
    const int i20 = static_cast<int>(std::trunc(p20 + 0.5f));
    float p30 = 0;
    ASSERT_EQ(unit_value_to_point(&h, 1, 7.0f, &p30), 0);
    const int i30 = static_cast<int>(std::trunc(p30 + 0.5f));
    double want = 0;
    // The first point counts and the last one does not, so adjoining regions do not share a point.
    for (int i = i20; i < i30; ++i) want += pts[static_cast<std::size_t>(i)];

    IntegrationParams p = params();
    std::vector<double> result(2);
    // Four numbers per region, the w1 pair and then the w2 pair. A 1D spectrum uses the second
    // pair, and the w1 pair is left at 0.
    const std::vector<float> coords = {0, 0, 8.0f, 7.0f, 0, 0, 7.0f, 8.0f};  // second: low to high ppm
    const std::vector<float> centres(4, 0.0f);
    ASSERT_EQ(integrate_regions_1d(&p, files, coords, centres, 2, nullptr, result), 1);
    EXPECT_EQ(result[0], want);
    EXPECT_GT(want, 0.0);
    // A region given from low to high ppm has its start behind its end; it sums to 0 and is not
    // turned round.
    EXPECT_EQ(result[1], 0.0);

    // Mode 3 returns a largest point instead of a sum.
    p.use_positive = 3;
    ASSERT_EQ(integrate_regions_1d(&p, files, coords, centres, 1, nullptr, result), 1);
    // Points within two of a point equal to the previous result (0) are passed over.
    ASSERT_GE(i30, 28);
    // Points 28 and 29 lie within two of point 30, which is 0, so 27 is the largest one left.
    EXPECT_EQ(result[0], 27.0);
    log_close();
    EXPECT_NE(vexa_test::read_file(t.file("vexalog.txt")).find("Developper: pint->use_positive =3!"), std::string::npos);

    // A spectrum that cannot be read.
    const std::string b = mk.make_1d("b", pts);
    SpectrumHeader hb{};
    // The read leaves a header cache behind, so the header can still be found when the data file
    // is gone.
    ASSERT_EQ(fb_read(&hb, b.c_str()), 0);
    ASSERT_EQ(::truncate(b.c_str(), 0), 0);
    ASSERT_EQ(::unlink(b.c_str()), 0);
    const char* bad[] = {a.c_str(), b.c_str(), nullptr};
    p = params(t.file("p1d.txt"));
    // One missing data file fails the whole call, although the first spectrum in the list is good.
    EXPECT_EQ(integrate_regions_1d(&p, bad, coords, centres, 1, nullptr, result), -1);
}

// The intensity scale is NC_proc of procs, whether the header comes from
// procs or from its cache, and follows a changed procs.
TEST(SegIntRegions1d, IntensityScaleFollowsProcsWithAndWithoutTheCache) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    const std::vector<std::int32_t> pts(64, 5);
    const std::string a = mk.make_1d("a", pts, 3);
    const std::string b = mk.make_1d("b", pts, 0);
    const char* files[] = {a.c_str(), b.c_str(), nullptr};
    IntegrationParams p = params();
    // The first round starts without header caches; the second finds those the first one left, and
    // has to give the same factors.
    for (int round = 0; round < 2; ++round) {  // without, then with the cache
        SegIntScales scales;
        ASSERT_EQ(segment_integrate_prepare(&p, files, &scales), 2);
        // 2 to the power of 3 is 8, and 2 to the power of 0 is 1.
        EXPECT_EQ(scales.exponent, (std::vector<double>{8.0, 1.0}));
        EXPECT_EQ(scales.headers[0].NC_proc, 3);
    }
    // Taking off the two characters of "1r" leaves the folder with its trailing slash.
    std::string procs = vexa_test::read_file(a.substr(0, a.size() - 2) + "procs");
    const std::size_t at = procs.find("##$NC_proc= 3");
    ASSERT_NE(at, std::string::npos);
    procs.replace(at, 13, "##$NC_proc= -1");
    // The cache still holds 3 at this point, so the value read next shows whether the newer procs
    // wins.
    DiskDataSet::put(a.substr(0, a.size() - 2) + "procs", procs);
    SegIntScales scales;
    ASSERT_EQ(segment_integrate_prepare(&p, files, &scales), 2);
    // 2 to the power of -1 is 0.5; the second spectrum, whose procs was not touched, stays at 1.
    EXPECT_EQ(scales.exponent, (std::vector<double>{0.5, 1.0}));
}

// Header caches in folders that cannot be written: the series integrates
// to the same sums and nothing there is written or created. A peak list
// that appears later is not looked for (the integration does not use it),
// and the next plain read of the header still finds it.
TEST(SegIntRegions1d, ReadOnlyHeaderCachesIntegrateAndStayUntouched) {
    namespace fs = std::filesystem;
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> pts(100, 0);
    // The values rise from -300 to 393 and change sign between points 42 and 43. The first region
    // covers negative values and the second positive ones, so neither sum is 0.
    for (int i = 0; i < 100; ++i) pts[static_cast<std::size_t>(i)] = 7 * i - 300;
    const std::string a = mk.make_1d("a", pts, 1), b = mk.make_1d("b", pts, 0);
    const char* files[] = {a.c_str(), b.c_str(), nullptr};
    const std::vector<float> coords = {0, 0, 8.0f, 7.0f, 0, 0, 4.0f, 2.0f};
    const std::vector<float> centres(8, 0.0f);
    IntegrationParams p = params();
    std::vector<double> before(4), after(4);
    // This run happens while the folders can still be written, and it provides both the caches and
    // the sums to compare with.
    ASSERT_EQ(integrate_regions_1d(&p, files, coords, centres, 2, nullptr, before), 2);  // creates the fbs

    // The time is compared along with the bytes, so rewriting a file with identical content would
    // be noticed as well.
    struct Entry {
        std::string bytes;
        fs::file_time_type time;
        bool operator==(const Entry&) const = default;
    };
    // Keyed by file name, so a file that was added or removed makes two listings differ.
    auto listing = [](const std::string& dir) {
        std::map<std::string, Entry> out;
        for (const auto& e : fs::directory_iterator(dir))
            out[e.path().filename().string()] = {vexa_test::read_file(e.path().string()), e.last_write_time()};
        return out;
    };
    const std::string dir_a = fs::path(a).parent_path().string(), dir_b = fs::path(b).parent_path().string();
    DiskDataSet::put(dir_a + "/1r.hl", "x");  // a peak list written after the fb
    // Taken after the peak list is written and before the permissions change. Changing permissions
    // does not alter the time of last modification, so the listings stay comparable.
    const auto old_a = listing(dir_a), old_b = listing(dir_b);
    // Without the caches in place the comparison below would prove nothing about them.
    ASSERT_TRUE(old_a.count("1r.fb") && old_b.count("1r.fb"));
    for (const std::string& d : {dir_a, dir_b}) {
        fs::permissions(d + "/1r.fb", fs::perms::owner_read | fs::perms::group_read);
        // The execute bit stays, because without it the files inside the folder could not be
        // opened at all.
        fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The result is kept and checked further down. A failed ASSERT here would leave the test
    // before the permissions are restored, and the temporary folder could not be emptied.
    const int rc = integrate_regions_1d(&p, files, coords, centres, 2, nullptr, after);
    const auto new_a = listing(dir_a), new_b = listing(dir_b);
    for (const std::string& d : {dir_a, dir_b}) {
        fs::permissions(d, fs::perms::owner_all);
        fs::permissions(d + "/1r.fb", fs::perms::owner_read | fs::perms::owner_write);
    }
    ASSERT_EQ(rc, 2);
    EXPECT_EQ(after, before);
    // Rules out that the two runs agree merely because both are zero.
    EXPECT_NE(before[0], 0.0);
    EXPECT_TRUE(new_a == old_a);
    EXPECT_TRUE(new_b == old_b);
    log_close();
    // An empty log: leaving the caches unwritten is not reported as an error.
    EXPECT_EQ(vexa_test::read_file(t.file("vexalog.txt")), "");

    SpectrumHeader h{};
    // The folder can be written again, and an ordinary read now notices the peak list that
    // appeared after the cache was made.
    ASSERT_EQ(fb_read(&h, a.c_str()), 0);
    EXPECT_TRUE(h.status_bits & kFbStatusHl);
}

// Region sums of points near both 32-bit extremes equal the double loop
// over the same points, bit for bit.
TEST(SegIntRegions1d, SumsOfExtremeValuesAsTheDoubleLoop) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> pts(100);
    std::uint32_t seed = 9;
    for (std::int32_t& v : pts) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>(seed);
    }
    // Both extremes side by side in the middle of the spectrum, where the second region and the
    // full-width one include them.
    pts[40] = std::numeric_limits<std::int32_t>::min();
    pts[41] = std::numeric_limits<std::int32_t>::max();
    const std::string a = mk.make_1d("extremes", pts);
    const char* files[] = {a.c_str(), nullptr};
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, a.c_str()), 0);
    // Converts ppm to the nearest point. The conversion is checked with EXPECT, since a lambda
    // that returns a value cannot use ASSERT.
    auto point = [&](float ppm) {
        float p = 0;
        EXPECT_EQ(unit_value_to_point(&h, 1, ppm, &p), 0);
        return static_cast<int>(std::trunc(p + 0.5f));
    };
    // Four regions: a narrow one, a wide one, the full width, and one just half a point wide that
    // may hold a single point or none.
    const std::vector<float> coords = {0, 0, 9.5f, 9.0f, 0, 0, 6.2f, 3.1f, 0, 0, 10.0f, 0.0f, 0, 0, 6.0f, 5.95f};
    IntegrationParams p = params();
    std::vector<double> result(4);
    ASSERT_EQ(integrate_regions_1d(&p, files, coords, std::vector<float>(8, 0.0f), 4, nullptr, result), 1);
    for (int r = 0; r < 4; ++r) {
        // Limits beyond the spectrum are moved to its ends. As the upper limit is excluded, point
        // 99 is not part of the full-width sum.
        const int lower = std::clamp(point(coords[static_cast<std::size_t>(4 * r + 2)]), 0, 99);
        const int upper = std::clamp(point(coords[static_cast<std::size_t>(4 * r + 3)]), 0, 99);
        double want = 0.0;
        for (int i = lower; i < upper; ++i) want += pts[static_cast<std::size_t>(i)];
        // Exact equality is fair: 100 values of 32 bits add up to less than 2 to the power of 38,
        // and a double holds integers exactly up to 2 to the power of 53.
        EXPECT_EQ(result[static_cast<std::size_t>(r)], want) << r;
    }
}

// A noise threshold beyond the range of the points (full-range points at
// factor 3.5, any set at 1e30) and a header promising more points than the
// data file holds: the series integration is refused with a message.
TEST(SegIntRegions1d, NoiseOutOfRangeAndPointCountBeyondTheFileAreRefused) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> pts(4096);
    std::uint32_t seed = 5;
    for (std::int32_t& v : pts) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>(seed);
    }
    const std::string full = mk.make_1d("full", pts);
    std::vector<std::int32_t> low(4096, 100);
    // Alternating 140 and 100 lie 20 on either side of their mean, so the noise is tiny and just
    // the factor of 1e30 drives the threshold out of range.
    for (std::size_t i = 0; i < low.size(); i += 2) low[i] = 140;
    const std::string small = mk.make_1d("small", low);
    const std::vector<float> coords = {0, 0, 9.0f, 1.0f};
    std::vector<double> result(1);
    struct Case {
        const std::string* file;
        float factor;
    } cases[] = {{&full, 3.5f}, {&small, 1e30f}};
    // Values spread evenly over the 32-bit range deviate from their mean by about 1.2e9, and 3.5
    // times that is well above the largest value of about 2.1e9.
    for (const Case& c : cases) {
        IntegrationParams p = params();
        // The noise area is the full width from 10 to 0 ppm, so all points set the noise.
        p.noise_left = 10.0f;
        p.noise_right = 0.0f;
        p.noise_factor = c.factor;
        const char* files[] = {c.file->c_str(), nullptr};
        EXPECT_EQ(integrate_regions_1d(&p, files, coords, std::vector<float>(2), 1, nullptr, result), -1) << c.factor;
        log_close();
        EXPECT_NE(vexa_test::read_file(t.file("vexalog.txt")).find("noise threshold"), std::string::npos) << c.factor;
    }
    // 8,192 points (32 kB) under a header of 500 million.
    const std::string big = mk.make_1d("big_si", std::vector<std::int32_t>(8192, 1));
    // Replaces procs after the data was written, so the file keeps its 8192 points while the
    // header promises 500 million.
    DiskDataSet::put(std::filesystem::path(big).parent_path().string() + "/procs",
                     DiskDataSet::axis(500000000, 10.0, 0, 0));
    const char* files[] = {big.c_str(), nullptr};
    IntegrationParams p = params();
    int rc = 0;
    const auto start = std::chrono::steady_clock::now();
    // Measures the peak memory of the call; the result is handed out through rc because the
    // callable itself returns nothing.
    const long long bytes = vexa_test::peak_rss_during(
        [&] { rc = integrate_regions_1d(&p, files, coords, std::vector<float>(2), 1, nullptr, result); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(rc, -1);
    // 500 million points of 4 bytes would take 2 GB. Staying below 100 MiB, and below 100 ms
    // above, shows that the size is compared with the file before room for the points is made.
    EXPECT_LT(bytes, 100ll << 20);
    log_close();
    EXPECT_NE(vexa_test::read_file(t.file("vexalog.txt")).find(big + " holds 8192 of 500000000 points"),
              std::string::npos);
}

TEST(SegIntRegions1d, LargeSpectrumIsIntegratedWhole) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    // Each point is 1, so the sum is simply the number of points used.
    const std::vector<std::int32_t> pts(300000, 1);
    const std::string a = mk.make_1d("big", pts);
    const char* files[] = {a.c_str(), nullptr};
    IntegrationParams p = params();
    std::vector<double> result(1);
    const std::vector<float> coords = {0, 0, 10.0f, 0.0f};
    ASSERT_EQ(integrate_regions_1d(&p, files, coords, std::vector<float>(2), 1, nullptr, result), 1);
    // The last point is excluded and rounding at the ends may cost another, hence the margin of
    // two below 300000.
    EXPECT_GE(result[0], 299998.0);
}

TEST(SegIntRegions1d, InMemorySumsMapAndClamp) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 11;
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;  // point = (10 - ppm) x 10 / 10
    std::vector<std::int32_t> pts(11);
    // Distinct powers of two: each sum can come from just one set of points, so a wrong limit
    // cannot go unnoticed.
    for (int i = 0; i < 11; ++i) pts[static_cast<std::size_t>(i)] = 1 << i;
    const SpectrumHeader* headers[] = {&h};
    const std::int32_t* data[] = {pts.data()};
    const std::vector<float> coords = {0, 0, 8.0f, 5.0f,   // points 2 .. 4
                                       0, 0, 12.0f, -3.0f,  // clamped: 0 .. 9
                                       0, 0, 5.0f, 8.0f};   // low to high: 0
    std::vector<double> result(3);
    ASSERT_EQ(sum_regions_1d_in_memory(headers, data, 1, coords, 3, result), 1);
    // 8 to 5 ppm are points 2 and 5 with the last excluded, hence 4 + 8 + 16 = 28. From 12 to -3
    // ppm the limits -2 and 13 become 0 and 10, so points 0 to 9 give 1023.
    EXPECT_EQ(result, (std::vector<double>{4 + 8 + 16, 1023, 0}));
}

TEST(SegIntRegions, PatternEntriesDispatchAndAgree) {
    TempDir t;
    io3d_test::Session session(t);
    Services services;
    SpectrumMaker mk(t);
    std::vector<std::int32_t> m = zeros64();
    put(&m, 30, 44, 700);
    const std::string a = mk.make_2d("run1r", m, 64, 64);  // "1r" inside the path: still 2D
    const char* files[] = {a.c_str(), nullptr};
    Pattern pat{};
    std::snprintf(pat.name, sizeof pat.name, "p1");
    pat.dim = 2;
    // The pattern has one region in use, which is items[0]; its limits are those of kCoords.
    pat.count = 1;
    pat.items.resize(2);
    pat.items[0].w1_high = 5.5f;
    pat.items[0].w1_low = 4.5f;
    pat.items[0].w2_high = 3.5f;
    pat.items[0].w2_low = 2.5f;
    IntegrationParams p = params();
    std::vector<double> r1(1), r2(1), r3(1);
    // The same region by three ways: from the pattern, from plain coordinates, and through the
    // general entry, which gets no headers or data and therefore has to go to the file. All three
    // have to give the single point of 700.
    ASSERT_EQ(segment_integrate_pattern_regions(&pat, files, &p, r1), 1);
    ASSERT_EQ(integrate_regions_2d(&p, files, kCoords, kCentres, 1, "p1", r2), 1);
    ASSERT_EQ(segment_integrate_regions(&pat, files, {}, {}, 0, &p, r3), 1);
    EXPECT_EQ(r1[0], 700.0);
    EXPECT_EQ(r2, r1);
    EXPECT_EQ(r3, r1);

    // 1D in memory.
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 11;
    h.width[0] = 10.0f;
    std::vector<std::int32_t> pts(11, 3);
    const SpectrumHeader* headers[] = {&h};
    const std::int32_t* data[] = {pts.data()};
    // Just the w2 limits change; the w1 limits stay from the 2D case and have no effect on a 1D
    // sum.
    pat.items[0].w2_high = 8.0f;
    pat.items[0].w2_low = 5.0f;
    // No data set exists under this path. Its name marks the spectrum as 1D, and the points come
    // from the arrays passed along.
    const char* one_d[] = {"/x/pdata/1/1r", nullptr};
    std::vector<double> r4(1);
    ASSERT_EQ(segment_integrate_regions(&pat, one_d, headers, data, 1, &p, r4), 1);
    std::vector<double> r5(1);
    ASSERT_EQ(sum_regions_1d_in_memory(headers, data, 1, std::vector<float>{5.5f, 4.5f, 8.0f, 5.0f}, 1, r5), 1);
    EXPECT_EQ(r4, r5);
    // Points 2, 3 and 4 at a value of 3 each.
    EXPECT_EQ(r4[0], 9.0);
}

// --- peak volumes --------------------------------------------------------------

struct PeakSet {
    // The peak tables in the raw layout the integration works on. The list has three columns of
    // 65536 entries, as in the extrema test; clusters take 10 numbers each, peaks 132 bytes and
    // volumes 20 bytes.
    std::vector<std::int32_t> list = std::vector<std::int32_t>(3 * 65536, 0);
    std::vector<std::int32_t> clusters;
    // Record 0 is a header whose first two bytes hold the number of peaks, so peak i starts at
    // byte 132 x i. The volumes leave their record 0 free in the same way, and peaks are numbered
    // from 1.
    std::vector<std::byte> peaks = std::vector<std::byte>(132);
    std::vector<std::byte> volumes = std::vector<std::byte>(20);
    // The next free list entry; entry 0 is not used.
    int next_entry = 1;

    // One single-member cluster and its peak at (row, col), 1-based points.
    void add(int row, int col, std::int32_t intensity) {
        // Taken before the cluster is appended, so it is the zero-based number of the new one.
        const int cluster = static_cast<int>(clusters.size() / 10);
        // The first number points to the cluster's head entry in the list, the second is its
        // member count.
        clusters.insert(clusters.end(), {next_entry, 1, 0, 0, 0, 0, 0, 0, 0, 0});
        // Each peak takes two entries: the head with the count and the intensity, then the member
        // with row, column and intensity. The first peak uses entries 1 and 2, the second 3 and 4.
        list[static_cast<std::size_t>(65536 + next_entry)] = 1;
        list[static_cast<std::size_t>(131072 + next_entry)] = intensity;
        list[static_cast<std::size_t>(next_entry + 1)] = row;
        list[static_cast<std::size_t>(65536 + next_entry + 1)] = col;
        list[static_cast<std::size_t>(131072 + next_entry + 1)] = intensity;
        next_entry += 2;
        // A zeroed record with the cluster number at byte 0, the two positions as floats at bytes
        // 12 and 16, and a 1 at byte 20. The fields are copied bytewise, since the buffer gives no
        // guarantee of alignment for them.
        std::vector<std::byte> rec(132);
        const auto c16 = static_cast<std::int16_t>(cluster);
        std::memcpy(rec.data(), &c16, 2);
        const float w1 = static_cast<float>(row), w2 = static_cast<float>(col);
        std::memcpy(rec.data() + 12, &w1, 4);
        std::memcpy(rec.data() + 16, &w2, 4);
        rec[20] = std::byte{1};
        peaks.insert(peaks.end(), rec.begin(), rec.end());
        // The header record is taken off: after the first peak, 264 / 132 - 1 = 1. The count is a
        // 16-bit number, which limits a set to 32767 peaks.
        const auto n = static_cast<std::int16_t>(peaks.size() / 132 - 1);
        std::memcpy(peaks.data(), &n, 2);
        // Adds one zeroed record, so sum and volume start at 0 unless set_old fills them.
        volumes.resize(volumes.size() + 20);
    }
    float sum(int i) const { return f32(i, 4); }
    float volume(int i) const { return f32(i, 8); }
    // Puts earlier results into a record, so a test can tell a peak that was passed over from one
    // that was set to zero.
    void set_old(int i, float sum, float volume) {
        std::memcpy(volumes.data() + 20 * i + 4, &sum, 4);
        std::memcpy(volumes.data() + 20 * i + 8, &volume, 4);
    }
    float f32(int i, int at) const {
        float v;
        std::memcpy(&v, volumes.data() + 20 * i + at, 4);
        return v;
    }
};

// A round peak of the given height on an si x si grid, centred on 1-based coordinates like those
// of PeakSet; this is why 1 is added to the loop indices. Values are rounded to integers, so the
// far tails are exactly 0.
std::vector<std::int32_t> gaussian(int si, double row0, double col0, double sigma, double height) {
    std::vector<std::int32_t> m(static_cast<std::size_t>(si) * si, 0);
    for (int r = 0; r < si; ++r)
        for (int c = 0; c < si; ++c) {
            const double d2 = (r + 1 - row0) * (r + 1 - row0) + (c + 1 - col0) * (c + 1 - col0);
            m[static_cast<std::size_t>(r) * si + c] = static_cast<std::int32_t>(std::lround(height * std::exp(-d2 / (2 * sigma * sigma))));
        }
    return m;
}

// A spectrum on disk, its header and an open data file, as the peak integration needs them. The
// session is the first member, so it is set up before the data set is written and goes last. The
// folder is passed by reference and has to outlive this object.
struct VolumeSet {
    explicit VolumeSet(const TempDir& t, const std::vector<std::int32_t>& m) : session(t) {
        SpectrumMaker mk(t);
        path = mk.make_2d("v", m, 64, 64);
        EXPECT_EQ(fb_read(&h, path.c_str()), 0);
        // The widths and the resolution are set by hand after reading the header: 40 / (2 x 2) =
        // 10 points to each side, an integration area of 21 x 21.
        h.hz_per_point[0] = h.hz_per_point[1] = 2.0f;
        h.D12 = h.D13 = 40.0f;
        h.D19 = 0.01f;
        h.D20 = 30;
        fd = io_open_2d_data(&h);
    }
    ~VolumeSet() {
        if (fd >= 0) ::close(fd);
    }
    io3d_test::Session session;
    Services services;
    std::string path;
    SpectrumHeader h{};
    int fd = -1;
    // The shown region is the whole spectrum, in 1-based limits.
    Region shown{1, 64, 1, 64};
};

TEST(SegIntVolumes, HalfWidthsAndText) {
    SpectrumHeader h{};
    // The half width is half of D12 or D13 in points: 20 / 2 / 2 = 5, which makes an area of 2 x 5
    // + 1 = 11 points. A width of 1 gives 0.25 and is raised to 1, so the area does not shrink
    // below 3 x 3.
    struct Case {
        float d, hz;
        int half;
        const char* text;
    } cases[] = {{20.0f, 2.0f, 5, "integration area 11 x 11"}, {1.0f, 2.0f, 1, "integration area 3 x 3"}};
    for (const Case& c : cases) {
        h.D12 = h.D13 = c.d;
        h.hz_per_point[0] = h.hz_per_point[1] = c.hz;
        int h1 = 0, h2 = 0;
        char text[64];
        segment_area_half_widths(&h, &h1, &h2, text, sizeof text);
        EXPECT_EQ(h1, c.half);
        EXPECT_EQ(h2, c.half);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(SegIntVolumes, IsolatedGaussianGivesItsVolume) {
    TempDir t;
    const double sigma = 2.0, height = 100000.0;
    VolumeSet v(t, gaussian(64, 32, 32, sigma, height));
    PeakSet s;
    s.add(32, 32, 100000);
    EXPECT_EQ(segment_integrate_2d(&v.h, &v.shown, nullptr, v.fd, s.list, s.clusters, s.peaks, s.volumes, 2, 1), 0);
    // The analytic volume of the peak is 2 pi x 4 x 100000, about 2.51 million. The 2 percent
    // margin covers the finite area and the rounding; the area reaches 10 points, or 5 sigma, to
    // each side.
    const double ideal = 2.0 * M_PI * sigma * sigma * height;
    EXPECT_NEAR(s.volume(1), ideal, 0.02 * ideal);
    // For a cluster with one member the sum is the listed intensity of that member, not a sum over
    // the spectrum.
    EXPECT_EQ(s.sum(1), 100000.0f);
    // The title appears because the last argument is 1; the calls that pass 0 show none.
    EXPECT_EQ(io3d_test::Session::titles(), std::vector<std::string>{"Peak integration by segmentation"});
}

TEST(SegIntVolumes, NegativePeakMisfitsEdgesAndUntouchedPeaks) {
    TempDir t;
    std::vector<std::int32_t> m = gaussian(64, 20, 20, 1.5, -50000.0);
    const std::vector<std::int32_t> g = gaussian(64, 45, 45, 1.5, 40000.0);
    // The two peaks lie 25 points apart on each axis, so neither reaches into the integration area
    // of the other.
    for (std::size_t i = 0; i < m.size(); ++i) m[i] += g[i];
    VolumeSet v(t, m);
    io3d_test::Answers::install();  // "Display error messages ..." answered no
    PeakSet s;
    s.add(20, 20, -50000);  // 1: negative peak
    // The real maximum is at (45, 45), one row away. A peak that misses its extremum gets sum and
    // volume 0, even though there is intensity all around it.
    s.add(46, 45, 30000);   // 2: no extremum at its own point
    s.add(3, 60, 0);        // 3: flat edge area: volume 0
    s.add(64, 10, 5);       // 4: on the edge of the shown region: outside
    // Earlier values for peak 4, which has to keep them because it is not integrated.
    s.set_old(4, 7.0f, 8.0f);
    const int failures = segment_integrate_2d(&v.h, &v.shown, nullptr, v.fd, s.list, s.clusters, s.peaks, s.volumes, 2, 0);
    EXPECT_LT(s.volume(1), 0.0f);
    // The sign is kept: the expected volume is about -707000, with a margin of 5 percent.
    EXPECT_NEAR(s.volume(1), -2.0 * M_PI * 1.5 * 1.5 * 50000.0, 0.05 * 2.0 * M_PI * 1.5 * 1.5 * 50000.0);
    EXPECT_EQ(s.sum(1), -50000.0f);
    EXPECT_EQ(s.volume(2), 0.0f);
    EXPECT_EQ(s.sum(2), 0.0f);
    EXPECT_EQ(s.volume(3), 0.0f);
    EXPECT_EQ(s.volume(4), 8.0f);
    EXPECT_EQ(s.sum(4), 7.0f);
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(io3d_test::Session::titles().empty());
}

TEST(SegIntVolumes, LargeAreasKeepTheirNumbersAndCancelChangesNothing) {
    TempDir t;
    VolumeSet v(t, gaussian(64, 32, 32, 2.0, 1000.0));
    PeakSet s;
    s.add(32, 32, 1000);
    // Values that no integration of this peak would produce, so any write to the record shows.
    s.set_old(1, 3.0f, 4.0f);
    v.h.D12 = 1200.0f;  // h1 = 300
    v.h.SI[0] = 1024;   // rows 1 .. 332 stay after clipping: more than 256
    // An area too large to handle is passed over without counting as a failure: the return value
    // is 0 and the old numbers stay.
    EXPECT_EQ(segment_integrate_2d(&v.h, &v.shown, nullptr, v.fd, s.list, s.clusters, s.peaks, s.volumes, 2, 0), 0);
    EXPECT_EQ(s.volume(1), 4.0f);
    EXPECT_EQ(s.sum(1), 3.0f);
    // Back to the normal area, so in the next call nothing but the cancelled dialog can keep the
    // volume from changing.
    v.h.SI[0] = 64;
    v.h.D12 = 40.0f;

    io3d_test::Answers::install();
    // The prompt table is copied and one entry exchanged, which leaves the other prompts installed
    // above in force.
    PromptTable pt = prompts_registered();
    // Stands in for the user leaving the parameter dialog with cancel, which is reported as 0.
    pt.edit_segment_integration = [](SpectrumHeader*) { return 0; };
    prompts_register(pt);
    // With 0 instead of 2 as the last argument but one, the parameters are asked for first. A
    // cancel returns 0 and leaves the volumes alone.
    EXPECT_EQ(segment_integrate_2d(&v.h, &v.shown, nullptr, v.fd, s.list, s.clusters, s.peaks, s.volumes, 0, 0), 0);
    EXPECT_EQ(s.volume(1), 4.0f);
}

}  // namespace

namespace {

class SegIntWindow : public vexa_test::GrWindowTest {};

TEST_F(SegIntWindow, MarksLeaveTheWindowAsItWas) {
    TempDir t;
    VolumeSet v(t, gaussian(64, 32, 32, 2.0, 100000.0));
    PeakSet s;
    s.add(32, 32, 100000);
    gr_set_colour(20);
    // Something has to be in the window beforehand, so that marks drawn across it must restore
    // varied content and not just an empty background.
    gr_fill_rect(10, 10, 30, 30);
    const plat::Surface before = shot();
    const GrRect rect{0, 0, 80, 80};
    // Passing a rectangle turns on the marks in the window; the other tests pass null and need no
    // window.
    EXPECT_EQ(segment_integrate_2d(&v.h, &v.shown, &rect, v.fd, s.list, s.clusters, s.peaks, s.volumes, 2, 0), 0);
    // Makes sure the peak really was integrated, since an early return would leave the window
    // unchanged as well.
    EXPECT_GT(s.volume(1), 0.0f);
    const plat::Surface after = shot();
    // The sizes are compared first, so the loop below reads inside both pictures.
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) ASSERT_EQ(after.get(x, y), before.get(x, y)) << x << "," << y;
}

}  // namespace
