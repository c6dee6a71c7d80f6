// The multi-integration tool's computation, region files, result directory
// and reload, on synthetic 1D spectra in a temporary data tree; expected
// integrals are summed here from the data files themselves.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/services.h"
#include "demo_data.h"
#include "display/display_register.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "numerics/chemometric.h"
#include "patterns/segment_services.h"
#include "platform/sys_threads.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "tools/MultiIntegrateBatch.h"
#include "tools/MultiIntegrateIO.h"
#include "tools/MultiIntegrateViewer.h"
#include "buckets/MultiIntegrationCommon.h"
#include "tools/cmd_lib.h"
#include "vuvod/vuvod_select.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::TempDir;

constexpr int kSi = 1024;
constexpr double kSf = 400.0, kSwP = 4000.0, kOffset = 10.0;  // 10 .. 0 ppm
// 4000 Hz at 400 MHz are 10 ppm, so a step is 10 / 1024 = 0.009765625 ppm. The grid is exact in
// binary, and ppm_of returns it exactly as a float: point 100 is 9.0234375. A region edge
// therefore cannot slip to a neighbouring point through rounding.
const double kStep = (kSwP / kSf) / kSi;

// The ppm of point k (0-based), where the integration's point is exactly k.
float ppm_of(int k) { return static_cast<float>(kOffset - k * kStep); }

// Points are 32-bit integers in the machine's byte order, starting at the first byte of the file.
// The vector starts as zeros, so a file that cannot be read gives zeros and not an error.
std::vector<std::int32_t> read_points(const std::string& path) {
    std::vector<std::int32_t> p(kSi);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(p.data()), kSi * 4);
    return p;
}

void write_points(const std::string& path, const std::vector<std::int32_t>& p) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size() * 4));
}

// Sum of points [first, last) as the region of first .. last ppm gives it.
double sum_of(const std::vector<std::int32_t>& p, int first, int last) {
    // The range is half open: 195 to 215 takes 20 points and leaves out point 215. Integer points
    // of this size add up exactly in a double, so the sums can be compared closely with the
    // tool's.
    double s = 0.0;
    for (int i = first; i < last; ++i) s += p[static_cast<std::size_t>(i)];
    return s;
}

// Data services as the program registers them, a private home folder for the
// settings, and a data tree.
class MultiInt : public testing::Test {
protected:
    // HOME already points to the private folder, because env_ is built with the fixture's members.
    // The settings cache is emptied first so that nothing read under another home is used. The
    // registered services are kept in old_, and the additions go to a copy, so that TearDown can
    // put the old table back.
    void SetUp() override {
        registry_reset_cache();  // the settings go to this test's home folder
        old_ = data_services_registered();
        DataServices t = old_;
        segment_services_fill(&t);
        data_services_register(t);
        display_register();
        // User, host and time appear in the header of result files. Fixed values make it possible
        // to compare a whole file with an expected text.
        text_header_identity_override("user", "host");
        time_string_override("Wed 2026-12-16 20:00:00");
        // The protocol of the runs goes to this test's folder.
        settings_save("pat_2d_multi_int_fname", "%s", protocol_.c_str());
    }
    void TearDown() override {
        data_services_register(old_);
        text_header_identity_override(nullptr, nullptr);
        time_string_override(nullptr);
        // The hook is global. Clearing it here keeps a test that ended early from refusing the
        // allocations of the next one.
        multi_int_alloc_hook_set(nullptr);
        // HOME is given back before the cache is emptied, so that whatever is read next no longer
        // comes from this test's folder.
        env_.reset();
        registry_reset_cache();
    }

    // Spectrum j: lines at 8, 5 and 2 ppm of heights growing with j.
    std::string spectrum(int j) {
        const std::string path = tree_.path() + "/s" + std::to_string(j) + "/10/pdata/1/1r";
        const double h = 1.0e6 * (1 + j);
        // EXPECT is used since ASSERT can't return from a function that gives back a string.
        // Spectrum 1, for example, has lines of 2, 4 and 1 million at 8, 5 and 2 ppm, so a mix-up
        // of spectra or regions shows in the sums.
        EXPECT_EQ(vexa_demo::write_1d(path, kSi, kSf, kSwP, kOffset, {{8.0, h}, {5.0, 2 * h}, {2.0, 0.5 * h}},
                                      static_cast<unsigned>(11 + j)),
                  0);
        return path;
    }

    // A state with regions of point ranges [a, b) and the spectra.
    void make_state(MultiIntState* s, const std::vector<std::pair<int, int>>& regions,
                    const std::vector<std::string>& spectra) {
        // Result arrays are not allocated here: a test calls multi_int_alloc_results, or
        // fill_results, after this. ASSERT leaves only this function on failure, not the calling
        // test.
        ASSERT_EQ(multi_int_state_init(s), 0);
        for (std::size_t k = 0; k < regions.size(); ++k) {
            PatternItem& it = s->region_pattern->items[k];
            it.w1_high = it.w1_low = 0.0f;
            // The ppm scale falls as the point number rises, so the first point gives the high
            // edge. Points 100 to 110 become 9.0234375 to 8.92578125 ppm.
            it.w2_high = ppm_of(regions[k].first);
            it.w2_low = ppm_of(regions[k].second);
        }
        s->region_count = s->region_pattern->count = static_cast<int>(regions.size());
        s->dimension = 1;
        s->spectrum_names = spectra;
        s->spectrum_count = static_cast<int>(spectra.size());
        // Level 0, noise factor 0 and multiplier 1 switch off whatever would change the plain sum,
        // so that sum_of can serve as the expected value.
        s->params.level = 0.0f;
        s->params.noise_factor = 0.0f;
        s->params.multiplier = 1.0f;
        s->params.ints[4] = 0;
        str_copy(s->params.result_dir, (out_.path() + "/result").c_str());
        str_copy(s->params.protocol_name, protocol_.c_str());
    }
    // The bound is kMultiIntNameSize whatever the target, so this is meant for fields that are at
    // least that long.
    static void str_copy(char* to, const char* from) { std::snprintf(to, kMultiIntNameSize, "%s", from); }

    TempDir home_;
    // The order of these members matters: home_ must exist before env_ takes its path, and out_
    // before protocol_ does. env_ is held by pointer so that TearDown can end it before the
    // fixture is destroyed.
    std::unique_ptr<vexa_test::ScopedEnv> env_ = std::make_unique<vexa_test::ScopedEnv>("HOME", home_.path().c_str());
    TempDir tree_, out_;
    std::string protocol_ = out_.file("multi_vol.txt");
    DataServices old_;
};

// The lines at 8, 5 and 2 ppm fall on points 204.8, 512 and 819.2, so each region holds one of
// them. The second of each pair is the first point no longer counted.
const std::vector<std::pair<int, int>> kThreeRegions = {{195, 215}, {500, 524}, {800, 820}};

TEST_F(MultiInt, ValuesEqualIndependentSumsAndNormalisation) {
    std::vector<std::string> names;
    for (int j = 0; j < 20; ++j) names.push_back(spectrum(j));
    // Spectrum 3 gets points whose normalisation region sums to 0.
    std::vector<std::int32_t> p3 = read_points(names[3]);
    // Odd points get 50 and even ones -50, five of each, so the region 900 to 910 of this spectrum
    // sums to exactly 0. The regions that are integrated lie elsewhere and keep their values.
    for (int i = 900; i < 910; ++i) p3[static_cast<std::size_t>(i)] = (i % 2) ? 50 : -50;
    write_points(names[3], p3);

    MultiIntState s;
    make_state(&s, kThreeRegions, names);
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    ASSERT_EQ(multi_int_compute(&s), 0);
    for (int j = 0; j < 20; ++j) {
        const auto p = read_points(names[static_cast<std::size_t>(j)]);
        double total = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double expected = sum_of(p, kThreeRegions[k].first, kThreeRegions[k].second);
            EXPECT_DOUBLE_EQ(s.values[j][k], expected) << j << " " << k;
            total += expected;
        }
        EXPECT_DOUBLE_EQ(s.total[j], total);
        EXPECT_EQ(s.status[j], 0);
    }
    // The single-threaded run gives the same matrix.
    AppProcessorsReserve(plat::processor_count() - 1);
    MultiIntState single;
    make_state(&single, kThreeRegions, names);
    ASSERT_EQ(multi_int_alloc_results(&single), 0);
    ASSERT_EQ(multi_int_compute(&single), 0);
    AppProcessorsReserve(0);
    // Equality is exact: how the spectra are shared out among threads may not change even the last
    // bit.
    EXPECT_EQ(single.values, s.values);

    // Normalised by the region 900 .. 910.
    s.apply_normalization = 1;
    s.norm_regions = {};
    s.norm_regions[0] = {ppm_of(900), ppm_of(910), 0.0f, 0.0f};
    s.norm_regions[1] = {3.0f, 3.0f, 0.0f, 0.0f};  // left = right: dropped
    // Unused entries have left = right = 0 and go the same way as the 3.0 to 3.0 entry, so one
    // region remains.
    multi_int_compact_norm_regions(&s);
    ASSERT_EQ(s.norm_count, 1);
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    ASSERT_EQ(multi_int_compute(&s), 0);
    for (int j = 0; j < 20; ++j) {
        const auto p = read_points(names[static_cast<std::size_t>(j)]);
        const double norm = sum_of(p, 900, 910);
        for (int k = 0; k < 3; ++k) {
            const double raw = sum_of(p, kThreeRegions[k].first, kThreeRegions[k].second);
            // A normalisation integral of 0 can't divide, so spectrum 3 keeps its raw values while
            // the other spectra are scaled.
            if (j == 3) {
                EXPECT_EQ(norm, 0.0);
                EXPECT_DOUBLE_EQ(s.values[j][k], raw);
            } else {
                // The tool may round differently from this product with the reciprocal, so a
                // relative error of 1e-12 is allowed instead of asking for equality.
                EXPECT_NEAR(s.values[j][k], raw * (1.0 / norm), 1e-12 * std::fabs(raw / norm));
            }
        }
    }

    // Only dropped regions: no normalisation although it is asked for.
    s.norm_regions = {};
    s.norm_regions[0] = {4.0f, 4.0f, 0.0f, 0.0f};
    multi_int_compact_norm_regions(&s);
    // apply_normalization is still 1 here. The count of usable regions decides, so the values must
    // equal the unnormalised ones of the single-threaded run.
    EXPECT_EQ(s.norm_count, 0);
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    ASSERT_EQ(multi_int_compute(&s), 0);
    EXPECT_EQ(s.values, single.values);
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // The search goes on one character after each hit, so matches sharing a character are counted
    // too: the line feed closing one "\nfiles\n" could open the next.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A series integrated on the workers writes the protocol that one call over
// the whole series writes, noise levels included; runs append to it unless
// the write flag asks for a new one.
TEST_F(MultiInt, ParallelRunsWriteTheProtocolOfOneCall) {
    std::vector<std::string> names;
    for (int j = 0; j < 6; ++j) names.push_back(spectrum(j));
    MultiIntState s;
    make_state(&s, kThreeRegions, names);
    s.params.noise_factor = 3.5f;
    s.params.noise_left = ppm_of(600);
    s.params.noise_right = ppm_of(700);
    // The flag and the mode belong together: 1 with "w" starts a new protocol, 0 with "a" adds to
    // it. This test sets both by hand each time.
    s.params.write_flag = 1;
    std::snprintf(s.params.open_mode, sizeof s.params.open_mode, "w");
    IntegrationParams pint = multi_int_integration_params(s.params);
    EXPECT_STREQ(pint.protocol_name, protocol_.c_str());
    std::vector<const char*> list;
    // The pointers refer to the strings in names, so names must not change while list is used.
    for (const auto& n : names) list.push_back(n.c_str());
    std::vector<double> parallel(3 * names.size()), one(3 * names.size());
    ASSERT_EQ(multi_int_integrate_spectra(list.data(), 6, s.region_pattern.get(), &pint, &parallel), 0);
    // The call for a whole series finds the end of its list by a null pointer, while the parallel
    // one above was given the count 6.
    list.push_back(nullptr);
    const std::string one_protocol = out_.file("one_call.txt");
    // The reference run gets its own protocol file, otherwise mode "w" would wipe the text it is
    // compared with.
    std::snprintf(pint.protocol_name, sizeof pint.protocol_name, "%s", one_protocol.c_str());
    ASSERT_EQ(segment_integrate_pattern_regions(s.region_pattern.get(), list.data(), &pint, one), 6);
    // Values and protocol must both match exactly, so the protocol has to be in the order of the
    // spectra even if the workers finish in another order.
    EXPECT_EQ(parallel, one);
    const std::string text = vexa_test::read_file(protocol_);
    EXPECT_EQ(text, vexa_test::read_file(one_protocol));
    EXPECT_EQ(count_of(text, " noise = "), 6) << text;
    EXPECT_EQ(text.find(" noise = 0 "), std::string::npos) << text;  // levels were computed
    EXPECT_NE(text.find(names[5]), std::string::npos);

    // A normalised run appends both integrations to the protocol; the next
    // run with the write flag set starts it again.
    s.params.noise_factor = 0.0f;
    s.params.write_flag = 0;
    std::snprintf(s.params.open_mode, sizeof s.params.open_mode, "a");
    s.apply_normalization = 1;
    s.norm_regions[0] = {ppm_of(900), ppm_of(910), 0.0f, 0.0f};
    s.norm_count = 1;
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    ASSERT_EQ(multi_int_compute(&s), 0);
    const std::string appended = vexa_test::read_file(protocol_);
    EXPECT_EQ(appended.rfind(text, 0), 0u);
    // Each integration writes one "files" heading: one from the first run and two from the
    // normalised run, which integrates the normalisation region and the regions themselves.
    EXPECT_EQ(count_of(appended, "\nfiles\n"), 3);
    // With noise factor 0 the level is written as 0: 2 integrations of 6 spectra give 12 such
    // entries. The first run had computed levels and adds none.
    EXPECT_EQ(count_of(appended, " noise = 0 "), 12);
    s.apply_normalization = 0;
    s.params.write_flag = 1;
    std::snprintf(s.params.open_mode, sizeof s.params.open_mode, "w");
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    ASSERT_EQ(multi_int_compute(&s), 0);
    EXPECT_EQ(count_of(vexa_test::read_file(protocol_), "\nfiles\n"), 1);
}

TEST_F(MultiInt, StatisticsFollowDescribeSampleWithTheConfidenceLevel) {
    const std::vector<double> v = {3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0};
    double d[kSampleStatCount];
    ASSERT_EQ(describe_sample(v.data(), 8, 0.05, d), 0);
    const MultiIntStats st = multi_int_describe(v.data(), 8);
    // The first four values keep their index. After them the record runs one ahead of d, so that
    // d[4] is found at st.v[5], since the confidence level is held in the record as well. The
    // level passed in as 0.05 is stored as 0.95.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(st.v[i], d[i]);
    EXPECT_EQ(st.v[kMiConfidence], 0.95);
    for (int i = 4; i < 14; ++i) EXPECT_EQ(st.v[i + 1], d[i]);
    // A sample describe_sample refuses leaves the record cleared.
    const MultiIntStats two = multi_int_describe(v.data(), 2);
    for (double x : two.v) EXPECT_EQ(x, 0.0);
}

// A hook that returns true makes the allocation asking it fail.
bool refuse_alloc() { return true; }

TEST_F(MultiInt, AllocationFailuresLeaveNothingAllocated) {
    MultiIntState s;
    make_state(&s, kThreeRegions, {spectrum(0)});
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    multi_int_alloc_hook_set(refuse_alloc);
    // The results of the successful call before are given up as well: after a failure the state
    // holds no arrays, instead of old ones that may not fit its counts.
    EXPECT_EQ(multi_int_alloc_results(&s), -1);
    EXPECT_FALSE(s.results);
    EXPECT_TRUE(s.values.empty());
    EXPECT_TRUE(s.total.empty());
    MultiIntState other;
    // Initialisation asks the same hook, and on failure leaves region_pattern null, so a caller
    // has to check the result before using the pattern.
    EXPECT_EQ(multi_int_state_init(&other), -1);
    EXPECT_FALSE(other.region_pattern);
}

TEST_F(MultiInt, CompareClassifiesAgainstReferences) {
    // References whose points are all 0: means and integral become 1.0.
    std::vector<std::string> refs;
    for (int q = 0; q < 3; ++q) {
        // Numbers from 50 on keep the reference files apart from the tested spectra 0 and 1, which
        // must not be overwritten with zeros.
        refs.push_back(spectrum(50 + q));
        write_points(refs.back(), std::vector<std::int32_t>(kSi, 0));
    }
    std::vector<std::string> names = {spectrum(0), spectrum(1)};
    MultiIntState s;
    make_state(&s, kThreeRegions, names);
    s.reference_names = refs;
    s.reference_count = 3;
    s.compare = 1;
    s.calculation_mode = 1;
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    ASSERT_EQ(multi_int_compute_compare(&s), 0);
    // A reference integral of 0 would be a divisor of 0, so it is replaced by 1. Relative values
    // then come out as 100 times the value.
    EXPECT_EQ(s.reference_integral, 1.0);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(s.relative_values[j][k], 100.0 * s.values[j][k]);

    // Totals on the calculated thresholds.
    s.reference_integral = 200.0;
    s.lower_threshold = 10.0;  // calculated 20
    s.upper_threshold = 50.0;  // calculated 100
    s.total = {100.0, 20.0};
    multi_int_classify(&s);
    EXPECT_EQ(s.status, (std::vector<std::int16_t>{1, 0}));
    s.total = {19.9, 99.9};
    multi_int_classify(&s);
    EXPECT_EQ(s.status, (std::vector<std::int16_t>{-1, 0}));
    // Upper below lower as entered: nothing is yellow.
    s.lower_threshold = 50.0;
    s.upper_threshold = 10.0;
    s.total = {30.0, 99.9};
    multi_int_classify(&s);
    EXPECT_EQ(s.status, (std::vector<std::int16_t>{-1, -1}));
    // Simple mode: equality is green.
    s.calculation_mode = 0;
    // One limit decides here: 5 % of 200 is 10. A total of 10 passes and 9.99 does not, and there
    // is no middle class.
    s.significance_level = 5.0;  // calculated 10
    s.total = {10.0, 9.99};
    multi_int_classify(&s);
    EXPECT_EQ(s.status, (std::vector<std::int16_t>{1, -1}));
}

// --- region files -----------------------------------------------------------------------

int read_regions_from(const std::string& text, MultiIntState* s, bool ask = false) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    // The stream stands at its end after writing, so it must be rewound. The pattern is reset as
    // well, or regions of the previous text could pass for those read now.
    std::rewind(f);
    multi_int_reset_region_pattern(s->region_pattern.get());
    const int rc = multi_int_read_region_file(f, s, ask);
    std::fclose(f);
    return rc;
}

TEST_F(MultiInt, RegionFileForms) {
    MultiIntState s;
    ASSERT_EQ(multi_int_state_init(&s), 0);
    const std::string head = std::string(kMultiIntPpmListMarker) + "\nN= 5\n";
    // Five values are announced and given. They pair up into 4.0 to 3.6 and 2.5 to 2.1, the fifth
    // has no partner and is dropped, and the blank line counts for nothing.
    ASSERT_EQ(read_regions_from(head + "4.0\n3.6\n\n2.5\n2.1\n1.0\n", &s), 0);
    EXPECT_EQ(s.region_count, 2);
    EXPECT_EQ(s.dimension, 1);
    EXPECT_FLOAT_EQ(s.region_pattern->items[1].w2_high, 2.5f);
    EXPECT_FLOAT_EQ(s.region_pattern->items[1].w2_low, 2.1f);
    EXPECT_STREQ(s.region_pattern->name, "");

    // Fewer values than announced.
    EXPECT_EQ(read_regions_from(std::string(kMultiIntPpmListMarker) + "\nN= 6\n4.0\n3.6\n2.5\n2.1\n", &s), -1);
    EXPECT_EQ(s.region_count, 0);
    EXPECT_EQ(s.dimension, 0);

    // Range records: 3,000 give 2,047 regions.
    std::string records;
    for (int i = 0; i < 3000; ++i) records += "a x 1 2 0.0 0.0 y 3 4 " + std::to_string(9.0 - i * 0.001) + " 1.5\n";
    // Too many records are no failure: the read returns 0 and stops taking regions at 2,047.
    // Record i starts at 9.0 - 0.001 i, hence 8.998 for the third.
    ASSERT_EQ(read_regions_from(records, &s), 0);
    EXPECT_EQ(s.region_count, 2047);
    EXPECT_FLOAT_EQ(s.region_pattern->items[2].w2_high, 8.998f);

    // A written file reads back equal.
    s.region_pattern->count = s.region_count = 3;
    str_copy(s.region_pattern->name, "mine");
    std::FILE* f = std::tmpfile();
    multi_int_write_region_file(f, &s);
    std::rewind(f);
    std::string written(4096, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written.rfind("$##980301\n", 0), 0u);
    MultiIntState back;
    ASSERT_EQ(multi_int_state_init(&back), 0);
    ASSERT_EQ(read_regions_from(written, &back), 0);
    ASSERT_EQ(back.region_count, 3);
    // The edges went through decimal text, so they are compared as nearly equal floats and not bit
    // for bit.
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(back.region_pattern->items[k].w2_high, s.region_pattern->items[k].w2_high);
        EXPECT_FLOAT_EQ(back.region_pattern->items[k].w2_low, s.region_pattern->items[k].w2_low);
    }
}

// --- result directory -----------------------------------------------------------------

// A state with results set by hand: n spectra, the given regions.
void fill_results(MultiIntState* s, int n, const std::vector<std::vector<double>>& values) {
    // The counts come first because the allocation sizes the arrays by them. The region count must
    // already have been set by make_state, and each row of values should have that many entries.
    // The spectrum paths name no real files, since nothing is integrated here.
    s->spectrum_count = n;
    s->spectrum_names.clear();
    for (int j = 0; j < n; ++j) s->spectrum_names.push_back("/data/sample" + std::to_string(j) + "/10/pdata/1/1r");
    ASSERT_EQ(multi_int_alloc_results(s), 0);
    for (int j = 0; j < n; ++j) {
        s->values[j] = values[static_cast<std::size_t>(j)];
        s->total[j] = 0.0;
        for (double v : s->values[j]) s->total[j] += v;
    }
    // Statistics come last, as they are taken from the totals and values just filled in.
    multi_int_statistics(s);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        // Text after the last line feed is not returned, so a complete file gives exactly its
        // lines with no empty one at the end.
        if (nl == std::string::npos) break;
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

TEST_F(MultiInt, ResultFileWithOneRegionAndNoReferences) {
    MultiIntState s;
    make_state(&s, {{100, 110}}, {});
    fill_results(&s, 3, {{1.0}, {2.0}, {3.0}});
    ASSERT_EQ(multi_int_write_results(&s, true), 0);
    const std::string text = vexa_test::read_file(s.result_file_path);
    // The values 1, 2 and 3 have mean, range and median all equal to 2, so the three lines share
    // this text. With a single region the sum column and the region column agree.
    const std::string stat = "\t           2.00000\t            2.00000\t \n";
    const std::string golden =
        "! TITLE = Multi integration tool\n! DATE  = Wed 2026-12-16 20:00:00\n! FILE  = " + s.result_file_path +
        "\n! USER  = user\n! HOST  = host\n!\n"
        "! dimension                 = 1D\n"
        "! use reference spectra     = no\n"
        "! number of spectra to test = 3\n"
        "! integration mode          = sum all points in region\n"
        "! segmentation level        = 0.000000\n"
        "! multiplier                = 1.000000\n"
        "! use positive              = no\n"
        "! apply normalization       = no\n"
        "\nregions\nnumber of regions: 1\n    left\t       right\n  9.02344\t   8.92578\t   1\n\n\n"
        "\n\nspectra\t                           sum\t                      title\n"
        "sample0_10_1        \t           1.00000\t \n"
        "sample1_10_1        \t           2.00000\t \n"
        "sample2_10_1        \t           3.00000\t \n\n"
        "mean                " + stat +
        "std. dev.           \t           1.00000\t            1.00000\t \n"
        "maximum             \t           3.00000\t            3.00000\t \n"
        "minimum             \t           1.00000\t            1.00000\t \n"
        "range (95%)         " + stat +
        "variance            \t           1.00000\t            1.00000\t \n"
        "relStdDev           \t           0.50000\t            0.50000\t \n"
        "standard error      \t           0.57735\t            0.57735\t \n"
        "skewness            \t           0.00000\t            0.00000\t \n"
        "kurtosis            \t           0.00000\t            0.00000\t \n"
        "lower quartile      \t           1.50000\t            1.50000\t \n"
        "median              " + stat +
        "upper quartile      \t           3.00000\t            3.00000\t \n"
        "quartile range      \t           1.50000\t            1.50000\t \n";
    // The whole file is compared, so any change of spacing, order or wording fails here. Some
    // values to check by hand: standard deviation 1, relative 1 / 2 = 0.5, standard error 1 /
    // sqrt(3) = 0.57735, and the left edge 9.0234375 printed as 9.02344.
    EXPECT_EQ(text, golden);
    EXPECT_TRUE(fs::exists(s.params.result_dir + std::string("/regions.txt")));
    EXPECT_EQ(vexa_test::read_file(s.params.result_dir + std::string("/reloadinfo")).rfind(kMultiIntReloadMagic, 0), 0u);
}

TEST_F(MultiInt, ResultFileWithReferencesAndLongNames) {
    MultiIntState s;
    make_state(&s, {{100, 110}, {200, 210}, {300, 310}}, {});
    std::snprintf(s.region_pattern->items[0].name, kPatternTextSize, "%s", "a_very_long_region_name_x");
    s.reference_names = {"/data/ref/10/pdata/1/1r"};
    s.reference_count = 1;
    s.compare = 1;
    s.calculation_mode = 1;
    fill_results(&s, 2, {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}});
    // The reference results are set by hand after fill_results, because its allocation creates the
    // arrays that they go into.
    s.reference_totals[0] = 6.0;
    s.reference_values[0] = {1.0, 2.0, 3.0};
    s.status = {1, -1};
    s.relative_total = {100.0, 250.0};
    ASSERT_EQ(multi_int_write_results(&s, true), 0);
    const std::string text = vexa_test::read_file(s.result_file_path);
    EXPECT_NE(text.find("quantify (two thresholds)"), std::string::npos);
    EXPECT_NE(text.find("  a_very_long_region_name_x\n"), std::string::npos);        // whole in the list
    // Column titles keep 18 characters of the name, while the region list prints it in full. The
    // check after this one makes sure that a 19th character does not slip in.
    EXPECT_NE(text.find(" a_very_long_region\t "), std::string::npos);               // cut in titles
    EXPECT_EQ(text.find(" a_very_long_region_\t"), std::string::npos);
    EXPECT_NE(text.find("reference spectra   \t            sum\t        a_very_long_region\t "), std::string::npos);
    EXPECT_NE(text.find("ref_10_1            \t           6.00000\t            1.00000\t "), std::string::npos);
    // Status 1 prints as a plus and -1 as a minus, followed by the relative total. The relative
    // values were never computed in this test and stay 0.
    EXPECT_NE(text.find("\nsample0_10_1        \t +\t 100.000\t            0.00000\t "), std::string::npos);
    EXPECT_NE(text.find("\nsample1_10_1        \t -\t 250.000\t "), std::string::npos);
    EXPECT_EQ(text.find("mean"), std::string::npos);  // no statistics with references
    if (::testing::Test::HasFailure()) std::fputs(text.c_str(), stdout);
}

TEST_F(MultiInt, RelativeSdevDashesOnlyBesideANonZeroSdev) {
    MultiIntState s;
    make_state(&s, {{100, 110}, {200, 210}}, {});
    // The totals and region 1 are -1, 0 and 1: their mean of 0 can't divide the deviation of 1, so
    // dashes are printed. Region 2 is constant 0, where a plain 0 is printed instead.
    fill_results(&s, 3, {{-1.0, 0.0}, {0.0, 0.0}, {1.0, 0.0}});
    ASSERT_EQ(multi_int_write_results(&s, true), 0);
    const std::string text = vexa_test::read_file(s.result_file_path);
    // Totals and region 1 have mean 0 and sd 1 (relStdDev 0), region 2 sd 0.
    EXPECT_NE(text.find("\nrelStdDev           \t   ----\t        ----\t                0.00000\t \n"), std::string::npos)
        << text;
}

TEST_F(MultiInt, HistogramFiles) {
    MultiIntState s;
    make_state(&s, {{100, 110}, {200, 210}}, {});
    fill_results(&s, 3, {{1.0, -7.0}, {2.0, 0.0}, {3.5, 1.0}});
    ASSERT_EQ(multi_int_write_results(&s, true), 0);
    auto words = [](const std::string& path) {
        const std::string b = vexa_test::read_file(path);
        std::vector<std::int32_t> w(b.size() / 4);
        std::memcpy(w.data(), b.data(), w.size() * 4);
        return w;
    };
    const std::string dir = s.params.result_dir;
    // The file is nothing but 32-bit integers, one per spectrum, so three spectra give three
    // words.
    const auto totals = words(dir + "/histogram");
    ASSERT_EQ(totals.size(), 3u);
    // Totals -6, 2, 4.5: -6 has the largest magnitude and sets the scale.
    EXPECT_EQ(totals[0], -1717986917);
    // The scale comes from the magnitude 6 and applies to all totals, so 4.5 gets three quarters
    // of the full height. The fraction is cut off, not rounded.
    EXPECT_EQ(totals[2], static_cast<std::int32_t>(std::trunc(1717986917.6 / 6.0 * 4.5)));
    // Region 1: the largest value 3.5 becomes 1717986917.
    EXPECT_EQ(words(dir + "/histogram_region1")[2], 1717986917);
    // Region 2: -7 lies below -1: scaled by the magnitude, inside int32.
    const auto r2 = words(dir + "/histogram_region2");
    // Scaling by the largest positive value, 1.0, would push -7 far outside a 32-bit integer.
    // Scaling by 7 keeps the bar at -1717986917 and gives 1.0 a seventh of the height.
    EXPECT_EQ(r2[0], -1717986917);
    EXPECT_EQ(r2[2], static_cast<std::int32_t>(std::trunc(1717986917.6 / 7.0)));
    SpectrumHeader h{};
    // The header lies beside the points, in a file with .fb added to the name. It describes a
    // one-dimensional spectrum of 3 points whose width and low edge both equal the number of
    // spectra.
    ASSERT_EQ(fb_read_plain(&h, (dir + "/histogram_region1").c_str()), 0);
    EXPECT_GE(h.version, 4719);  // the data layer stores its current version
    EXPECT_EQ(h.DataTypeCode, 512);
    EXPECT_EQ(h.SI[0], 3);
    EXPECT_FLOAT_EQ(h.width[0], 3.0f);
    EXPECT_FLOAT_EQ(h.low_edge[0], 3.0f);
    EXPECT_EQ(h.NC_proc, 1);

    // No value above 0: every point 0, scale 1.
    std::vector<int> points(3, 7);
    // The -1.0 is not below -1, so the magnitude rule used for -7 does not apply. With nothing
    // above 0 there is no scale to form, and 1.0 is returned. The points start as 7 to show that
    // each is overwritten.
    const std::vector<double> none = {0.0, -1.0, 0.0};
    EXPECT_EQ(multi_int_histogram_points(none.data(), 3, points.data()), 1.0);
    EXPECT_EQ(points, (std::vector<int>{0, 0, 0}));

    // A histogram that cannot be written: the message path, -1, earlier files stay.
    fs::remove(dir + "/histogram_region2");
    // A folder under the file's name makes writing fail. The header name is blocked in the same
    // way for region 1, so that neither part can be written there.
    fs::create_directory(dir + "/histogram_region2");
    fs::remove(dir + "/histogram_region1.fb");
    fs::create_directory(dir + "/histogram_region1.fb");
    EXPECT_EQ(multi_int_write_histograms(&s), -1);
    EXPECT_TRUE(fs::exists(dir + "/histogram.fb"));
}

// --- reload ---------------------------------------------------------------------------------

TEST_F(MultiInt, ReloadRestoresACompareResult) {
    MultiIntState s;
    make_state(&s, {{100, 110}, {200, 210}}, {});
    // The values set in this test are binary fractions with few decimals, such as 6.125 and 75.25.
    // They pass through the six-decimal text unchanged, which allows the comparisons for equality
    // after the reload.
    s.reference_names = {"/data/r1/10/pdata/1/1r", "/data/r2/10/pdata/1/1r"};
    s.reference_count = 2;
    s.compare = 1;
    s.calculation_mode = 2;
    s.green_code = 3;
    fill_results(&s, 2, {{1.25, 2.0}, {4.0, 5.5}});
    // The reference totals and the reserved values hold one entry more than there are references.
    // The reloaded arrays must have that same size to compare equal.
    s.reference_totals = {6.125, 7.5, 0.0};
    s.reserved = {0.5, 0.25, 0.0};
    s.reference_values = {{1.0, 5.125}, {2.0, 5.5}};
    s.status = {3, -1};
    s.relative_total = {12.5, 75.25};
    ASSERT_EQ(multi_int_write_results(&s, true), 0);

    MultiIntState r;
    ASSERT_EQ(multi_int_state_init(&r), 0);
    ASSERT_EQ(multi_int_reload_directory(&r, s.params.result_dir), 0);
    EXPECT_EQ(r.spectrum_count, 2);
    EXPECT_EQ(r.reference_count, 2);
    EXPECT_EQ(r.region_count, 2);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.total, s.total);
    EXPECT_EQ(r.relative_total, s.relative_total);
    EXPECT_EQ(r.values, s.values);
    EXPECT_EQ(r.reference_values, s.reference_values);
    EXPECT_EQ(r.reference_totals, s.reference_totals);
    EXPECT_EQ(r.reserved, s.reserved);
    EXPECT_EQ(r.spectrum_names, s.spectrum_names);
    EXPECT_EQ(r.green_code, 3);
    EXPECT_EQ(r.calculation_mode, 2);
    EXPECT_EQ(r.result_file_path, std::string(s.params.result_dir) + "/result.txt");
    for (double v : r.total_stats.v) EXPECT_EQ(v, 0.0);  // statistics are not restored
}

// The reload-info text of a state with the items from first on replaced.
std::string with_magic(const std::string& text, const char* magic) {
    // Only the first line is exchanged: the rest is taken from the first line feed on, so the text
    // needs at least one.
    return std::string(magic) + text.substr(text.find('\n'));
}

TEST_F(MultiInt, ReloadOfOlderVersionsAndBadFiles) {
    MultiIntState s;
    make_state(&s, {{100, 110}}, {});
    fill_results(&s, 2, {{1.0}, {2.0}});
    s.params.norm_left = 9.5f;
    s.params.norm_right = 9.0f;
    s.red_code = -5;
    ASSERT_EQ(multi_int_write_results(&s, true), 0);
    const std::string dir = s.params.result_dir;
    const std::string info = vexa_test::read_file(dir + "/reloadinfo");
    auto reload_text = [&](const std::string& text, MultiIntState* r) {
        // The temporary stream is closed at the end of this statement, so the text is completely
        // on disk before the reload opens it.
        std::ofstream(dir + "/reloadinfo", std::ios::trunc) << text;
        return multi_int_reload_directory(r, dir.c_str());
    };
    MultiIntState r;
    ASSERT_EQ(multi_int_state_init(&r), 0);

    // 2001: no closing part, one normalisation region from the parameters.
    std::vector<std::string> l2001 = lines_of(with_magic(info, kMultiIntReloadMagic2001));
    // The last nine lines are the closing part that the 2001 form lacks. With them go the
    // normalisation regions, so the reload builds one from norm_left and norm_right.
    l2001.resize(l2001.size() - 9);
    std::string v2001;
    for (const auto& x : l2001) v2001 += x + "\n";
    ASSERT_EQ(reload_text(v2001, &r), 0);
    EXPECT_EQ(r.norm_count, 1);
    EXPECT_FLOAT_EQ(r.norm_regions[0].left, 9.5f);
    EXPECT_FLOAT_EQ(r.norm_regions[0].right, 9.0f);
    EXPECT_EQ(r.red_code, -5);

    // 2000: the colour codes (items 44 to 46) are not in the file.
    std::string v2000 = with_magic(info, kMultiIntReloadMagic2000);
    {
        std::vector<std::string> l = lines_of(v2000);
        // Indices count from 0, so 43 to 45 are items 44 to 46. All later items move up by three,
        // and the totals checked below show that the reader follows the shift.
        l.erase(l.begin() + 43, l.begin() + 46);
        v2000.clear();
        for (const auto& x : l) v2000 += x + "\n";
    }
    settings_save("multi_int_colors", "%d %d %d", -2, 0, 1);
    ASSERT_EQ(reload_text(v2000, &r), 0);
    // The state still held -5 from the reload before, so -2 shows that the settings are read again
    // when the file has no colour codes.
    EXPECT_EQ(r.red_code, -2);  // from the settings
    EXPECT_EQ(r.total, s.total);

    // Refused files: each -1 and no results.
    std::vector<std::string> bad = {with_magic(info, "#!SomethingElse"), info.substr(0, info.find("/data/sample1"))};
    {
        std::vector<std::string> l = lines_of(info);
        l[31] = "6145";  // spectrum count
        std::string t;
        for (const auto& x : l) t += x + "\n";
        bad.push_back(t);
        // The spectrum count is put right again, so that this text is refused for its reference
        // count of 4 alone.
        l[31] = "2";
        l[34] = "4";  // reference count
        t.clear();
        for (const auto& x : l) t += x + "\n";
        bad.push_back(t);
    }
    for (const std::string& text : bad) {
        EXPECT_EQ(reload_text(text, &r), -1);
        // The state was filled by a good reload before. A refused file must clear it, so that old
        // results are not shown under the new directory.
        EXPECT_FALSE(r.results);
        EXPECT_EQ(r.spectrum_count, 0);
    }
    // Missing files.
    std::ofstream(dir + "/reloadinfo", std::ios::trunc) << info;
    for (const char* name : {"reloadinfo", "result.txt", "regions.txt"}) {
        fs::remove(dir + "/" + name);
        EXPECT_EQ(multi_int_reload_directory(&r, dir.c_str()), -1) << name;
    }
}

// --- batch backend --------------------------------------------------------------------

int g_alloc_calls = 0;
int g_refuse_call = 0;
// The counter goes up before the comparison, so calls count from 1. A g_refuse_call of 0 or -1
// therefore never matches and refuses nothing.
bool refuse_nth_alloc() { return ++g_alloc_calls == g_refuse_call; }

TEST_F(MultiInt, BatchBackendNormalisationAndRecordedFailures) {
    const std::vector<std::string> names = {spectrum(0), spectrum(1)};
    // The edges are written with six decimals, 8.095703 for point 195. The error is far below the
    // step of about 0.0098 ppm, so the region still covers points 195 to 214.
    const std::string regions = out_.write("regions", std::string(kMultiIntPpmListMarker) + "\nN= 2\n" +
                                                          std::to_string(ppm_of(195)) + "\n" +
                                                          std::to_string(ppm_of(215)) + "\n");
    auto context = std::make_unique<BatchContext>();
    std::vector<std::string> inputs = names;
    auto prepare = [&](const std::string& output) {
        *context = BatchContext{};
        // The context stores pointers into the strings of inputs. They must stay unchanged until
        // the batch call returns, and prepare has to run again after each change of inputs.
        for (std::size_t j = 0; j < inputs.size(); ++j) context->input_list[j] = inputs[j].data();
        context->input_count = static_cast<int>(inputs.size());
        std::snprintf(context->pattern_file, sizeof context->pattern_file, "%s", regions.c_str());
        std::snprintf(context->output_dir, sizeof context->output_dir, "%s", output.c_str());
    };
    // No normalisation keywords: the region 0 .. 0 ppm integrates to 0 and
    // the values stay as they are.
    prepare(out_.file("plain"));
    ASSERT_EQ(batch_multi_integrate_1d(context.get()), 0) << context->reason;
    MultiIntState r;
    ASSERT_EQ(multi_int_state_init(&r), 0);
    ASSERT_EQ(multi_int_reload_directory(&r, out_.file("plain").c_str()), 0);
    // The values were read back from a file with six decimals, hence the absolute tolerance of
    // 1e-6.
    for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(r.values[j][0], sum_of(read_points(names[static_cast<std::size_t>(j)]), 195, 215), 1e-6);
    // The batch run asks for normalisation even without keywords and keeps its empty region in the
    // count. The integral of 0 then leaves the values as they are.
    EXPECT_EQ(r.apply_normalization, 1);
    EXPECT_EQ(r.norm_count, 1);

    // Failures recorded through the allocation hook and an unreadable spectrum.
    struct Case {
        int refuse_call;
        bool missing_spectrum;
        const char* reason;
    };
    // Allocation 1 belongs to the state's initialisation, and 2 and 3 come later, which explains
    // their different reasons. The fourth case adds a spectrum that does not exist, and the last
    // has an empty input list.
    const Case cases[] = {
        {1, false, "Initialization failed"},
        {2, false, "Not enough memory available"},
        {3, false, "Not enough memory available"},
        {0, true, "Multiple integration failed during calculation"},
        {-1, false, "No valid spectra for integration found"},
    };
    int k = 0;
    for (const Case& c : cases) {
        inputs = names;
        if (c.missing_spectrum) inputs.push_back(tree_.path() + "/gone/10/pdata/1/1r");
        if (c.refuse_call < 0) inputs.clear();
        const std::string output = out_.file("failed" + std::to_string(k++));
        prepare(output);
        // The counter starts again for each case. The successful run and the earlier cases have
        // asked for allocations too, and the call to refuse is counted within one run.
        g_alloc_calls = 0;
        g_refuse_call = c.refuse_call;
        multi_int_alloc_hook_set(refuse_nth_alloc);
        EXPECT_NE(batch_multi_integrate_1d(context.get()), 0);
        multi_int_alloc_hook_set(nullptr);
        EXPECT_EQ(context->error_code, -1);
        EXPECT_STREQ(context->reason, c.reason);
        // A failed run must leave no result.txt, so its output folder can't be mistaken for a
        // finished one.
        EXPECT_FALSE(fs::exists(output + "/result.txt")) << c.reason;
    }
}

TEST_F(MultiInt, SettingsDefaultsRoundTripAndBallSizes) {
    MultiIntState s;
    // The home folder is new, so everything checked up to the save is a default and not a stored
    // setting.
    ASSERT_EQ(multi_int_state_init(&s), 0);
    const MultiIntParams& p = s.params;
    EXPECT_EQ(p.write_flag, 0);
    EXPECT_FLOAT_EQ(p.level, 0.001f);
    EXPECT_FLOAT_EQ(p.multiplier, 1.0f);
    EXPECT_EQ(p.ints[4], 0);
    EXPECT_EQ((std::vector<float>{p.noise_left, p.noise_right, p.noise_bottom, p.noise_top, p.noise_factor}),
              (std::vector<float>{2.0f, 0.0f, 120.0f, 100.0f, 3.5f}));
    EXPECT_EQ(s.apply_normalization, 0);
    EXPECT_EQ((std::vector<float>{p.norm_left, p.norm_right, p.norm_bottom, p.norm_top}),
              (std::vector<float>{2.0f, 0.0f, 120.0f, 100.0f}));
    EXPECT_EQ(p.ints[1], 1);
    EXPECT_STREQ(p.open_mode, "a");
    EXPECT_STREQ(p.result_dir, "result_path");
    EXPECT_EQ(s.display_option, 1);

    s.params.write_flag = 1;
    s.params.noise_factor = 4.25f;
    s.apply_normalization = 1;
    s.upper_threshold = 7.5;
    s.norm_regions[2] = {1.5f, 1.0f, 0.0f, 0.0f};
    multi_int_save_settings(&s);
    MultiIntState back;
    ASSERT_EQ(multi_int_state_init(&back), 0);
    EXPECT_EQ(back.params.write_flag, 1);
    // Only write_flag was changed before saving. The mode "w" is derived from it on loading, as
    // "a" was from flag 0 above.
    EXPECT_STREQ(back.params.open_mode, "w");
    EXPECT_FLOAT_EQ(back.params.noise_factor, 4.25f);
    EXPECT_EQ(back.apply_normalization, 1);
    EXPECT_EQ(back.upper_threshold, 7.5);
    // Loading keeps all eight normalisation regions in their places, empty ones included, so entry
    // 2 is still entry 2. They are compacted in a separate step before a computation.
    EXPECT_EQ(back.norm_count, 8);
    EXPECT_FLOAT_EQ(back.norm_regions[2].left, 1.5f);

    // Ball sizes: references 1.0, totals over the largest, negative 0.
    back.reference_count = 1;
    back.spectrum_count = 3;
    back.total = {-1.0, 2.0, 4.0};
    // The first entry is the reference. The totals are divided by the largest, 4: -1 becomes 0, 2
    // becomes 0.5 and 4 becomes 1.
    EXPECT_EQ(multi_int_ball_sizes(&back), (std::vector<float>{1.0f, 0.0f, 0.5f, 1.0f}));
    back.total = {-1.0, 0.0, -4.0};
    // No total is above 0, so there is nothing to divide by and every tested spectrum gets size 0.
    EXPECT_EQ(multi_int_ball_sizes(&back), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
}

// --- the spectrum selection -------------------------------------------------------

// The spectra-base source answers with g_base_paths and notes what it was
// asked for; the general data selection around it runs as the user sees it.
std::vector<std::string> g_base_paths;
int g_base_kind = 0, g_base_dims = 0;
// Each path goes into its own 192-byte piece of the caller's buffer, and list points to those
// pieces. A null pointer ends the list, so list needs room for one entry more than maximum. The
// return value is the number of paths.
int base_double(char** list, char* buffer, int maximum, int kind, int dims, const char*, const char*) {
    g_base_kind = kind;
    g_base_dims = dims;
    int n = 0;
    for (const std::string& p : g_base_paths) {
        if (n >= maximum) break;
        list[n] = buffer + static_cast<std::ptrdiff_t>(n) * 192;
        std::snprintf(list[n++], 192, "%s", p.c_str());
    }
    list[n] = nullptr;
    return n;
}

class MultiIntSelect : public forms_test::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The answer is installed after the base fixture is ready and taken out before that one is
        // torn down, so no other test meets it.
        vuvod_spectra_source_set_answer(&base_double);
    }
    void TearDown() override {
        vuvod_spectra_source_set_answer(nullptr);
        FormsTest::TearDown();
    }
};

// Test and reference spectra are NMR spectra of the known dimension (1D or
// 2D while none is known) from the sources of each role; the dimension then
// follows the first chosen spectrum.
TEST_F(MultiIntSelect, OffersNmrSpectraFromTheSourcesOfEachRole) {
    const std::string one = dir_.file("s/1/pdata/1/1r");
    // The offered spectrum has to exist as a real 1D file, since the dimension reported after the
    // selection follows from it.
    ASSERT_EQ(vexa_demo::write_1d(one, kSi, kSf, kSwP, kOffset, {{5.0, 1.0e6}}, 3), 0);
    g_base_paths = {one};
    // With no known dimension the source is asked for the combined kind kMultiIntKind2d, with
    // dimension 1 for 1D only. The two roles also differ in the name of their flow NMR source.
    const struct Case {
        bool references;
        int dimension, dims;
        const char* flow;
    } cases[] = {{false, 0, kMultiIntKind2d, "Flow NMR (TEVO NMR protocol file)"},
                 {true, 1, 1, "Select from Flow NMR "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flow);
        // Both notes are set to -1 before each case, so values left by the case before can't
        // satisfy the checks if the source is not asked.
        g_base_kind = g_base_dims = -1;
        const std::vector<std::string> offered = {"MERIDAL data tree ", "VUVOD ", c.flow, "Data from project "};
        // The steps run in order: the offered sources are checked first, then the second one is
        // picked, the source that base_double answers for, and the dialog is confirmed. The lambda
        // holds its own copy of the expected names.
        forms_test::push({forms_test::check([offered](DialogRecord* d) {
                              EXPECT_EQ(form_layout::recs(d)[0].choices, offered);
                          }),
                          form_layout::pick(0, 1), form_layout::ok()});
        std::vector<std::string> names;
        int dimension = c.dimension;
        EXPECT_EQ(multi_int_select_spectra(&names, 10, &dimension, "select spectra", c.references), 1);
        EXPECT_EQ(g_base_kind, kDataTypeNmr);
        EXPECT_EQ(g_base_dims, c.dims);
        EXPECT_EQ(names, std::vector<std::string>{one});
        // In the first case the dimension went in as 0 and comes back as 1, taken from the chosen
        // spectrum. In the second it was 1 already and stays so.
        EXPECT_EQ(dimension, 1);
    }
}

}  // namespace
