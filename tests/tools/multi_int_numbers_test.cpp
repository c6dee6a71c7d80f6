// Numbers of the result directory: the fields of result.txt as printf
// writes them, and the reload-info file, streamed a spectrum at a time,
// byte for byte its text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "toolkit/registry.h"
#include "tools/MultiIntegrateIO.h"
#include "buckets/MultiIntegrationCommon.h"

namespace {

// What the field must be: printf of the format, padded on the left to width.
std::string printf_field(const char* format, double value, int width) {
    // With 1e300, %f needs over 300 characters, and snprintf cuts the text at 127. The comparison
    // then holds only if multi_int_put_value cuts at the same length, so this size is part of what
    // is tested.
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    std::string field(text);
    // The width counts the whole text, tab and blank included: 1.0 with "%3.3f\t " gives 7
    // characters, and width 9 puts two blanks in front. Longer texts are kept whole, and width 0
    // pads nothing.
    if (static_cast<int>(field.size()) < width) field.insert(0, static_cast<std::size_t>(width) - field.size(), ' ');
    return field;
}

std::string put_value(const char* format, double value, int width) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&buffer, &size);
    multi_int_put_value(f, format, value, width);
    // The stream must be closed before buffer and size are read, since open_memstream sets them
    // only on a flush or close. The buffer then belongs to the caller and is freed after the copy.
    std::fclose(f);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

TEST(MultiIntNumbers, FieldsAreWhatPrintfWrites) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,    -0.0,     1.0,         -1.0,     2.5e-6,  0.0000049999, 0.000005, 123456.789012,
                             -9.87654321, 1.0 / 3.0, 2.0 / 3.0, 0.125, 1e15, -1e15, 1e300, -1e300,
                             5e-324, nan,      -nan,        inf,      -inf,    1717986917.0, 0.5,     1.5};
    const struct {
        const char* format;
        int width;
    } fields[] = {{" %10.5f\t ", 20}, {"%3.5f\t ", 11}, {"%3.3f\t ", 9}, {"%f", 0}, {"%f\n", 0},
                  {"%10.5f", 10},     {"%.2f", 0},      {"%08.3f", 0},  {"%-9.3f|", 0}, {"%+f", 0}};
    for (const auto& field : fields)
        for (const double v : values) {
            SCOPED_TRACE(std::string(field.format) + " " + std::to_string(v));
            EXPECT_EQ(put_value(field.format, v, field.width), printf_field(field.format, v, field.width));
        }
}

// Rounding as printf rounds: exact halves (multiples of 2^-k) go to the
// even digit, values next to them and random values of every size to the
// nearest; negative values that round to 0 keep their sign.
TEST(MultiIntNumbers, FieldsRoundAsPrintfRounds) {
    std::vector<double> values;
    for (int k = 1; k <= 30; ++k)
        for (int j = -70; j <= 70; j += 3) {
            // Each half is tried with its two neighbouring doubles. For k = 1 and j = 5 the value
            // is 2.5, which %.0f writes as 2, while the next double above must give 3.
            const double tie = std::ldexp(static_cast<double>(j), -k);
            values.insert(values.end(), {tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300)});
        }
    // The seed is fixed, so a failing value turns up again in the next run.
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The exponents run from -60 to 59, which covers values that print as zero as well as values
    // whose integer part alone uses up the double's precision.
    for (int i = 0; i < 20000; ++i) values.push_back(std::ldexp(unit(random), static_cast<int>(random() % 120) - 60));
    // These sit at edges: around 1e15, the last double below 2^52 that has a fraction, negative
    // values that print as -0.00000, and the smallest normal double.
    for (const double v : {999999999999999.9, 999999999999999.0, 1e15, 123456789012.3456785, 4503599627370495.5,
                           -0.0000049, -4e-320, 2.2250738585072014e-308, 0.0000050000000000000004})
        values.push_back(v);
    const struct {
        const char* format;
        int width;
    } fields[] = {{" %10.5f\t ", 20}, {"%3.3f\t ", 9}, {"%f\n", 0}, {"%.0f", 0}, {"%.9f", 0}, {"%12.1f", 0}};
    // ASSERT stops at the first mismatch, as thousands of values would otherwise flood the report.
    // The hexadecimal form shows the exact double, which a decimal print could hide.
    for (const auto& field : fields)
        for (const double v : values)
            ASSERT_EQ(put_value(field.format, v, field.width), printf_field(field.format, v, field.width))
                << field.format << " " << std::hexfloat << v;
}

TEST(MultiIntNumbers, ReloadInfoFileIsItsText) {
    vexa_test::TempDir home, dir;
    vexa_test::ScopedEnv env("HOME", home.path().c_str());
    // This comes after HOME is changed and before multi_int_state_init, which loads settings. The
    // reset at the end keeps this home's settings from the next test.
    registry_reset_cache();  // settings from this test's home folder
    MultiIntState s;
    ASSERT_EQ(multi_int_state_init(&s), 0);
    constexpr int kRegions = 5, kSpectra = 7;
    for (int k = 0; k < kRegions; ++k) {
        PatternItem& it = s.region_pattern->items[static_cast<std::size_t>(k)];
        it.w2_high = 9.0f - static_cast<float>(k);
        it.w2_low = 8.5f - static_cast<float>(k);
    }
    // The state and its pattern each hold a region count, and both must agree. They are set, like
    // the spectrum count, before the result arrays are allocated.
    s.region_count = s.region_pattern->count = kRegions;
    s.dimension = 1;
    for (int j = 0; j < kSpectra; ++j) s.spectrum_names.push_back("/data/s" + std::to_string(j) + "/10/pdata/1/1r");
    s.spectrum_count = kSpectra;
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    for (int j = 0; j < kSpectra; ++j) {
        s.status[static_cast<std::size_t>(j)] = j % 3 - 1;
        // The total of spectrum 1 and the relative total of spectrum 2 (100 / 3) are the two
        // numbers looked for in the text below, with six decimals each.
        s.total[static_cast<std::size_t>(j)] = -12345.678901 * j;
        s.relative_total[static_cast<std::size_t>(j)] = 100.0 / (j + 1);
        for (int k = 0; k < kRegions; ++k)
            s.values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = std::ldexp(1.0 + j, 3 * k - 6) - k;
    }
    // A value that is not a number must come out the same in the streamed file and in the text
    // built in memory.
    s.values[1][2] = std::numeric_limits<double>::quiet_NaN();
    std::snprintf(s.params.result_dir, sizeof s.params.result_dir, "%s", dir.path().c_str());
    ASSERT_EQ(multi_int_write_reload_info(&s), 0);
    const std::string text = multi_int_reload_info_text(&s);
    EXPECT_EQ(vexa_test::read_file(dir.path() + "/reloadinfo"), text);
    EXPECT_NE(text.find("\n-12345.678901\n"), std::string::npos);
    EXPECT_NE(text.find("\n33.333333\n"), std::string::npos);
    registry_reset_cache();
}


// The reload's number reader answers what atof answers, bit for bit, on
// ordinary and odd texts alike.
TEST(MultiIntNumbers, RealsReadAsAtofReadsThem) {
    // The list mixes plain numbers with texts that atof reads only in part ("1e+" is 1, "1,5" is
    // 1) or not at all ("+-1" is 0), hexadecimal and special forms, and overflow and underflow.
    // 9007199254740993 is 2^53 + 1, which no double holds, so it tests rounding.
    const char* texts[] = {"0.000000", "-12345.678901", "33.333333", "  \t 1.5", "+2.25", "-0.0", "1e5", "1E-5",
                           "-3.5e+2", "1e", "1e+", ".5", "5.", ".", "-", "+", "+-1", "-+1", "- 1", "", "abc",
                           "12abc", "1.2.3", "0x1p3", "-0X1.8p-1", "0x", "0xg", "inf", "-INF", "Infinity",
                           "nan", "-nan", "NaN(123)", "1e400", "-1e400", "1e-400", "4.9e-324", "2.2250738585072011e-308",
                           "00012.5000", "1,5", "9007199254740993", "0.1000000000000000055511151231257827",
                           "123456789012345678901234567890"};
    for (const char* t : texts) {
        const double want = std::atof(t);
        const double got = multi_int_parse_real(t);
        // NaN is unequal to itself, so only its kind and sign are compared, not its remaining
        // bits.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << t;
            EXPECT_EQ(std::signbit(got), std::signbit(want)) << t;
        } else {
            // Comparing bytes tells -0.0 from 0.0, which == would accept as equal.
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << ": " << got << " != " << want;
        }
    }
}

// Reload-info lines with carriage returns, trailing blanks and controls read
// as the clean lines do.
TEST(MultiIntNumbers, ReloadReadsUntidyLines) {
    vexa_test::TempDir home, dir;
    vexa_test::ScopedEnv env("HOME", home.path().c_str());
    registry_reset_cache();
    MultiIntState s;
    ASSERT_EQ(multi_int_state_init(&s), 0);
    for (int k = 0; k < 2; ++k) {
        PatternItem& it = s.region_pattern->items[static_cast<std::size_t>(k)];
        it.w2_high = 9.0f - static_cast<float>(k);
        it.w2_low = 8.5f - static_cast<float>(k);
    }
    s.region_count = s.region_pattern->count = 2;
    s.dimension = 1;
    for (int j = 0; j < 3; ++j) s.spectrum_names.push_back("spectrum " + std::to_string(j));
    s.spectrum_count = 3;
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    for (int j = 0; j < 3; ++j) {
        // Halves and quarters are exact both in binary and in six decimals, so the reloaded
        // numbers can be compared for equality.
        s.total[static_cast<std::size_t>(j)] = 10.5 * j;
        for (int k = 0; k < 2; ++k) s.values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = j - 0.25 * k;
    }
    std::snprintf(s.params.result_dir, sizeof s.params.result_dir, "%s", dir.path().c_str());
    // The whole result directory is written, not just the reload info, because a reload also needs
    // result.txt and regions.txt.
    ASSERT_EQ(multi_int_write_results(&s, true), 0);
    std::string text = vexa_test::read_file(dir.path() + "/reloadinfo"), untidy;
    // Each line end gains a blank, a tab and a carriage return. The names have a blank inside,
    // which must survive while the trailing ones are dropped.
    for (const char c : text) untidy += c == '\n' ? std::string(" \t\r\n") : std::string(1, c);
    untidy.pop_back();  // no line feed after the last line
    // A name line of megabytes is cut like any long line.
    const std::string name0 = "spectrum 0 \t\r\n";
    const std::size_t at = untidy.find(name0);
    ASSERT_NE(at, std::string::npos);
    untidy.replace(at, name0.size(), "spectrum 0" + std::string(std::size_t{3} << 20, 'x') + "\n");
    {
        std::FILE* f = std::fopen((dir.path() + "/reloadinfo").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(untidy.data(), 1, untidy.size(), f);
        std::fclose(f);
    }
    MultiIntState back;
    multi_int_state_init(&back);
    ASSERT_EQ(multi_int_reload_directory(&back, dir.path().c_str()), 0);
    std::vector<std::string> names = s.spectrum_names;
    // The long name is expected cut to kMultiIntNameSize - 1 characters, leaving room for the
    // terminator. The rest of that line must be skipped, or the following names and numbers would
    // shift.
    names[0] = (names[0] + std::string(1000, 'x')).substr(0, std::min(1000, kMultiIntNameSize - 1));
    EXPECT_EQ(back.spectrum_names, names);
    EXPECT_EQ(back.total, s.total);
    EXPECT_EQ(back.values, s.values);
    EXPECT_EQ(back.norm_count, s.norm_count);
    registry_reset_cache();
}

}  // namespace
