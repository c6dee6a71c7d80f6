// Numbers of the result directory: the fields of result.txt as printf
// writes them, and the reload-info file, streamed a spectrum at a time,
// byte for byte its text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "toolkit/registry.h"
#include "tools/MultiIntegrateIO.h"
#include "tools/MultiIntegrationCommon.h"

namespace {

// What the field must be: printf of the format, padded on the left to width.
std::string printf_field(const char* format, double value, int width) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    std::string field(text);
    if (static_cast<int>(field.size()) < width) field.insert(0, static_cast<std::size_t>(width) - field.size(), ' ');
    return field;
}

std::string put_value(const char* format, double value, int width) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&buffer, &size);
    multi_int_put_value(f, format, value, width);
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

TEST(MultiIntNumbers, ReloadInfoFileIsItsText) {
    vexa_test::TempDir home, dir;
    vexa_test::ScopedEnv env("HOME", home.path().c_str());
    registry_reset_cache();  // settings from this test's home folder
    MultiIntState s;
    ASSERT_EQ(multi_int_state_init(&s), 0);
    constexpr int kRegions = 5, kSpectra = 7;
    for (int k = 0; k < kRegions; ++k) {
        PatternItem& it = s.region_pattern->items[static_cast<std::size_t>(k)];
        it.w2_high = 9.0f - static_cast<float>(k);
        it.w2_low = 8.5f - static_cast<float>(k);
    }
    s.region_count = s.region_pattern->count = kRegions;
    s.dimension = 1;
    for (int j = 0; j < kSpectra; ++j) s.spectrum_names.push_back("/data/s" + std::to_string(j) + "/10/pdata/1/1r");
    s.spectrum_count = kSpectra;
    ASSERT_EQ(multi_int_alloc_results(&s), 0);
    for (int j = 0; j < kSpectra; ++j) {
        s.status[static_cast<std::size_t>(j)] = j % 3 - 1;
        s.total[static_cast<std::size_t>(j)] = -12345.678901 * j;
        s.relative_total[static_cast<std::size_t>(j)] = 100.0 / (j + 1);
        for (int k = 0; k < kRegions; ++k)
            s.values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = std::ldexp(1.0 + j, 3 * k - 6) - k;
    }
    s.values[1][2] = std::numeric_limits<double>::quiet_NaN();
    std::snprintf(s.params.result_dir, sizeof s.params.result_dir, "%s", dir.path().c_str());
    ASSERT_EQ(multi_int_write_reload_info(&s), 0);
    const std::string text = multi_int_reload_info_text(&s);
    EXPECT_EQ(vexa_test::read_file(dir.path() + "/reloadinfo"), text);
    EXPECT_NE(text.find("\n-12345.678901\n"), std::string::npos);
    EXPECT_NE(text.find("\n33.333333\n"), std::string::npos);
    registry_reset_cache();
}

}  // namespace
