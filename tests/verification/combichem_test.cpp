// The settings record of the fragment-based verification, box integrals of
// patterns in synthetic 1D and 2D spectra, and the run's parameter file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "demo_data.h"
#include "patterns/pattern.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"
#include "vuvod/match_cache.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

// Shared ground for the tests below: a GUI test with its own toplevel, plus access to the raw text
// of a stored settings key. Dialogs and message boxes are answered from a script queue, so a test
// pushes its click or answer before the call that opens the box.
class CombichemTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("CombichemParTop"));
    }
    void TearDown() override {
        // The toplevel and the fixed time, user and host outlive a single test, so they are
        // cleared here. Without this, the values set by the parameter file test would reach
        // whatever test runs next.
        ToplevelSet(nullptr);
        time_string_override(nullptr);
        text_header_identity_override(nullptr, nullptr);
        GuiTest::TearDown();
        close_new_windows();
    }
    // Reads the key's session file as text, so a test can check the exact stored form and not just
    // what a load makes of it. EXPECT is used because ASSERT needs a function returning void.
    std::string store_file(const char* key) {
        char path[kSessionPathSize];
        EXPECT_EQ(session_file_path(path, sizeof path, key), 0);
        return read_file(path);
    }
};

// With no stored key, the load fills in the defaults. Three fields are derived rather than stored:
// the plot path is the result path plus "/plots", overwrite 0 gives the open mode "a", and the
// intensity scale does not appear in the stored form checked in the next test.
TEST_F(CombichemTest, LoadWithAnEmptyStore) {
    combichem_parameter p;
    combichem_parameter_load(&p);
    EXPECT_STREQ(p.result_path, "result_path");
    EXPECT_STREQ(p.plot_path, "result_path/plots");
    EXPECT_STREQ(p.input_file, "combi.txt");
    EXPECT_FLOAT_EQ(p.noise_left, 2.0f);
    EXPECT_FLOAT_EQ(p.noise_right, 0.0f);
    EXPECT_FLOAT_EQ(p.noise_bottom, 120.0f);
    EXPECT_FLOAT_EQ(p.noise_top, 100.0f);
    EXPECT_FLOAT_EQ(p.noise_factor, 3.5f);
    EXPECT_FLOAT_EQ(p.verification_threshold, 1.0f);
    EXPECT_EQ(p.overwrite, 0);
    EXPECT_STREQ(p.result_open_mode, "a");
    EXPECT_FLOAT_EQ(p.intensity_scale, 0.000001f);
    EXPECT_STREQ(p.plot_open_mode, "");
    EXPECT_FLOAT_EQ(p.spare_number, 0.5f);
    EXPECT_EQ(p.spare_integer_1, 1);
    EXPECT_EQ(p.spare_integer_2, 1);
}

TEST_F(CombichemTest, StoredFormAndRoundTrip) {
    combichem_parameter p;
    combichem_parameter_load(&p);
    combichem_parameter_save(&p);
    // The order of the thirteen values is the file format: spare number, overwrite, the noise
    // borders left, right, bottom and top, the noise factor, then the two spare integers. The
    // threshold 1.0 comes eleventh. Moving an item would make existing stores load into the wrong
    // fields. The two paths have keys of their own.
    EXPECT_EQ(store_file("combichem_parameter"),
              "$##051206\nf: 0.500000\nd: 0\nf: 2.000000\nf: 0.000000\nf: 120.000000\nf: 100.000000\n"
              "f: 3.500000\nd: 1\nd: 1\nd: 0\nf: 1.000000\nd: 0\nd: 0\n");
    EXPECT_EQ(store_file("cc_par_result"), "$##051206\ns: result_path\n");
    EXPECT_EQ(store_file("cc_par_input"), "$##051206\ns: combi.txt\n");

    // Overwrite gives "w"; the plot path is rebuilt; spares survive.
    std::strcpy(p.result_path, "/data/run 1");
    // This value is meant to get lost: the load below yields "/data/run 1/plots", derived from the
    // result path.
    std::strcpy(p.plot_path, "/elsewhere");
    p.overwrite = 1;
    p.spare_number = 0.25f;
    p.spare_integer_1 = 7;
    p.spare_integer_2 = 9;
    combichem_parameter_save(&p);
    combichem_parameter q;
    combichem_parameter_load(&q);
    EXPECT_STREQ(q.result_open_mode, "w");
    EXPECT_STREQ(q.result_path, "/data/run 1");
    EXPECT_STREQ(q.plot_path, "/data/run 1/plots");
    EXPECT_FLOAT_EQ(q.spare_number, 0.25f);
    EXPECT_EQ(q.spare_integer_1, 7);
    EXPECT_EQ(q.spare_integer_2, 9);

    // A form that changes other fields keeps the spares.
    plat::script_push(plat::step_click("OK"));
    // The form returns 1 on OK and 0 on Cancel. It does not show the spare values, so it has to
    // carry them over from the store; starting from a fresh record would reset 0.25, 7 and 9.
    EXPECT_EQ(combichem_edit_parameters(0), 1);
    combichem_parameter r;
    combichem_parameter_load(&r);
    EXPECT_FLOAT_EQ(r.spare_number, 0.25f);
    EXPECT_EQ(r.spare_integer_1, 7);
    EXPECT_EQ(r.spare_integer_2, 9);

    // Cancel stores nothing.
    const std::string before = store_file("combichem_parameter");
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(combichem_edit_parameters(1), 0);
    EXPECT_EQ(store_file("combichem_parameter"), before);
}

// Defaults apply only when the key is missing as a whole. Here three items are present, so the
// noise factor becomes 0 and not 3.5, the threshold 0 and not 1, and the spare integers 0 and not
// 1.
TEST_F(CombichemTest, KeyWithFewerItemsLeavesTheRestZero) {
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "combichem_parameter"), 0);
    std::ofstream(path) << "$##051206\nf: 0.750000\nd: 1\nf: 4.000000\n";
    combichem_parameter p;
    combichem_parameter_load(&p);
    EXPECT_FLOAT_EQ(p.spare_number, 0.75f);
    EXPECT_EQ(p.overwrite, 1);
    EXPECT_FLOAT_EQ(p.noise_left, 4.0f);
    EXPECT_FLOAT_EQ(p.noise_right, 0.0f);
    EXPECT_FLOAT_EQ(p.noise_factor, 0.0f);
    EXPECT_EQ(p.spare_integer_1, 0);
    EXPECT_FLOAT_EQ(p.verification_threshold, 0.0f);
}

// --- box integrals --------------------------------------------------------------------------------

// Replaces the points of a written data set by values (host order).
void overwrite_points(const std::string& path, const std::vector<std::int32_t>& values) {
    // Opening for both reading and writing keeps the existing file and its length, where writing
    // alone would truncate it. The values go in from the first byte, so a shorter vector would
    // leave the old points behind it in place.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// Sets the intensity exponent in the procs file beside the data. An existing line is replaced up
// to its line break; otherwise the line goes in before "##END", or at the end of the text if that
// mark is missing too.
void set_nc(const std::string& data_path, int nc) {
    const std::string procs = fs::path(data_path).parent_path().string() + "/procs";
    std::string text = read_file(procs);
    const std::string line = "##$NC_proc= " + std::to_string(nc);
    const std::size_t at = text.find("##$NC_proc=");
    if (at != std::string::npos) {
        text.replace(at, text.find('\n', at) - at, line);
    } else {
        const std::size_t end = text.find("##END");
        text.insert(end == std::string::npos ? text.size() : end, line + "\n");
    }
    std::ofstream(procs, std::ios::binary | std::ios::trunc) << text;
}

// Builds a pattern from boxes given as w1 high, w1 low, w2 high, w2 low. Each item is added with
// placeholder limits and then gets its own written straight into it, so reversed, equal or
// out-of-range limits reach the integration exactly as the test states them. 1D patterns use only
// the w2 pair and leave w1 at 0.
PatternPtr make_pattern(int dim, const std::vector<std::array<float, 4>>& boxes) {
    PatternPtr p(pattern_new(nullptr));
    std::strcpy(p->name, "P");
    p->dim = dim;
    for (const auto& b : boxes) {
        const float c[4] = {1, 0, 1, 0};
        pattern_add_item(p.get(), c, "");
        PatternItem& it = p->items[static_cast<std::size_t>(p->count - 1)];
        it.w1_high = b[0];
        it.w1_low = b[1];
        it.w2_high = b[2];
        it.w2_low = b[3];
    }
    return p;
}

// 64 points over 64 .. 0 ppm, one ppm a point: point k lies at 64 - k ppm.
class BoxIntegral1dTest : public CombichemTest {
protected:
    void SetUp() override {
        CombichemTest::SetUp();
        path_ = dir_.path() + "/lib/s1/1/pdata/1/1r";
        ASSERT_EQ(vexa_demo::write_1d(path_, 64, 100.0, 6400.0, 64.0, {}), 0);
        std::vector<std::int32_t> v(64, 0);
        v[0] = 7777;  // clipped away: positions start at 1
        // The values sit on both sides of the threshold 100 and on it, with either sign, so that a
        // wrong comparison or a missing absolute value changes the sum. They fill points 1 to 10;
        // point 11 stays 0.
        const std::int32_t series[] = {-150, -100, -99, -1, 0, 1, 99, 100, 250, 5};
        std::copy(std::begin(series), std::end(series), v.begin() + 1);
        v[20] = 1000;
        overwrite_points(path_, v);
        ASSERT_EQ(fb_read(&h_, path_.c_str()), 0);
    }
    // Integrates all boxes of a 1D pattern. No data descriptor (-1) and no tile cache (null) are
    // passed, since the function reads the 1D points through the header. The results start at -1,
    // so an entry that was never written cannot pass for a sum of 0.
    std::vector<double> integrals(const Pattern& p, int positive_only, double noise, double scale = 1.0) {
        combichem_parameter par{};
        par.positive_only = positive_only;
        std::vector<double> out(static_cast<std::size_t>(p.count), -1.0);
        EXPECT_EQ(pattern_box_integrals(&h_, -1, &p, &par, scale, noise, out, nullptr), 1);
        return out;
    }
    std::string path_;
    SpectrumHeader h_{};
};

TEST_F(BoxIntegral1dTest, ThresholdsAndLimits) {
    // Points 1 .. 10 (63 .. 54 ppm), either order; equal limits; a box on point 20.
    const PatternPtr p = make_pattern(1, {{0, 0, 63.0f, 53.0f}, {0, 0, 53.0f, 63.0f}, {0, 0, 60.0f, 60.0f},
                                          {0, 0, 44.0f, 43.0f}});
    // The ten values add up to 105, and swapped limits give the same. The third box has equal
    // limits at 60 ppm, point 4 with value -1, and yields 0: in 1D such a box holds no points.
    EXPECT_EQ(integrals(*p, 0, 0.0), (std::vector<double>{105, 105, 0, 1000}));
    // The threshold is cut to the integer 100 and compared with the absolute value, inclusively:
    // -150 - 100 + 100 + 250 = 100. With 100.7 taken as it is, both values of size 100 would drop
    // out and the sum would still be 100, so the next line settles the inclusive limit.
    EXPECT_EQ(integrals(*p, 0, 100.7), (std::vector<double>{100, 100, 0, 1000}));
    // Positive signals only, with the limit itself counted: 100 + 250 = 350. An exclusive
    // comparison would give 250.
    EXPECT_EQ(integrals(*p, 1, 100.0), (std::vector<double>{350, 350, 0, 1000}));
    EXPECT_EQ(integrals(*p, 0, 0.0, 0.5), (std::vector<double>{52.5, 52.5, 0, 500}));
}

TEST_F(BoxIntegral1dTest, ScaleFromTheIntensityExponent) {
    combichem_parameter par{};
    par.intensity_scale = 1.0f;
    par.noise_factor = 0.0f;
    double scale = 0, noise = -1;
    set_nc(path_, -2);
    spectrum_scale_and_noise(&h_, -1, &par, &scale, &noise);
    // The scale is the intensity scale times two to the power of the exponent: 2^-2 = 0.25 here
    // and 2^3 = 8 below. The procs file is changed after the header was read, so the exponent must
    // come from the file at each call. A noise factor of 0 makes the noise 0.
    EXPECT_DOUBLE_EQ(scale, 0.25);
    EXPECT_DOUBLE_EQ(noise, 0.0);
    set_nc(path_, 3);
    spectrum_scale_and_noise(&h_, -1, &par, &scale, &noise);
    EXPECT_DOUBLE_EQ(scale, 8.0);
}

TEST_F(BoxIntegral1dTest, UnreadableSpectrumGivesZeros) {
    const PatternPtr p = make_pattern(1, {{0, 0, 63.0f, 53.0f}, {0, 0, 44.5f, 43.5f}});
    // The header was already read in the set-up, so the failure comes at reading the points. The
    // call then returns -1 and still sets every result to 0, so a caller that ignores the return
    // value finds no leftovers.
    fs::remove(path_);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the reader's own message
    combichem_parameter par{};
    std::vector<double> out(2, -1.0);
    EXPECT_EQ(pattern_box_integrals(&h_, -1, p.get(), &par, 1.0, 0.0, out, nullptr), -1);
    EXPECT_EQ(out, (std::vector<double>{0, 0}));
}

// 320 x 320 points over 320 .. 0 ppm on both axes; point (r, c), 1-based,
// holds r * 1000 + c in rows 1 .. 100, zeros elsewhere (so the noise area
// of the fixed settings is quiet).
class BoxIntegral2dTest : public CombichemTest {
protected:
    static constexpr int kSize = 320;
    void SetUp() override {
        CombichemTest::SetUp();
        path_ = dir_.path() + "/lib/s2/1/pdata/1/2rr";
        ASSERT_EQ(vexa_demo::write_2d(path_, kSize, kSize, 100.0, 32000.0, 320.0, {}), 0);
        std::vector<std::int32_t> v(static_cast<std::size_t>(kSize) * kSize);
        for (int r = 1; r <= kSize; ++r)
            for (int c = 1; c <= kSize; ++c) {
                // Each value encodes its own position, so a sum that is off by one row or column
                // cannot match by chance: row 19, column 300 holds 19300. The points are laid out
                // row by row, which fits a data set written without tile sizes.
                v[static_cast<std::size_t>(r - 1) * kSize + static_cast<std::size_t>(c - 1)] =
                    r <= 100 ? r * 1000 + c : 0;
            }
        overwrite_points(path_, v);
        ASSERT_EQ(fb_read(&h_, path_.c_str()), 0);
    }
    // Expected sum over an inclusive block of 1-based rows and columns. It applies the filled-row
    // formula throughout, so it holds only for rows up to 100.
    static double sum(int r0, int r1, int c0, int c1) {
        double s = 0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) s += r * 1000 + c;
        return s;
    }
    std::string path_;
    SpectrumHeader h_{};
};

TEST_F(BoxIntegral2dTest, RoundingClippingAndTooLargeBoxes) {
    // Rows from w1 (+0.5 rounding), columns from w2; both limits inclusive.
    const PatternPtr p = make_pattern(2, {{300.6f, 298.2f, 20.4f, 18.0f},
                                          {330.0f, 318.0f, 1.0f, -10.0f},
                                          {310.0f, 0.0f, 310.0f, 0.0f}});
    const int fd = io_open_2d_data(&h_);
    ASSERT_GE(fd, 0);
    combichem_parameter par{};
    std::vector<double> out(3, -1.0);
    const std::size_t before = shown().size();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // One oversized box does not fail the call: it still returns 1, and the other boxes keep their
    // sums.
    EXPECT_EQ(pattern_box_integrals(&h_, fd, p.get(), &par, 1.0, 0.0, out, nullptr), 1);
    ::close(fd);
    // Rows trunc(320 - 300.6 + 0.5) = 19 .. trunc(320 - 298.2 + 0.5) = 22.
    EXPECT_DOUBLE_EQ(out[0], sum(19, 22, 300, 302));
    // Limits outside the spectrum are clipped: rows -10 .. 2 become 1 .. 2, and columns 319 .. 330
    // become 319 .. 320.
    EXPECT_DOUBLE_EQ(out[1], sum(1, 2, 319, 320));
    // The third box covers rows and columns 10 to 320, 311 points each way. It is skipped with one
    // message and counts as 0.
    EXPECT_EQ(out[2], 0.0);
    ASSERT_EQ(shown().size(), before + 1);
    EXPECT_EQ(shown().back().text, "integration region too large  (10-320 10-320)");
}

TEST_F(BoxIntegral2dTest, TotalIntegralWithTheFixedSettings) {
    const PatternPtr p = make_pattern(2, {{300.6f, 298.2f, 20.4f, 18.0f}, {250.0f, 250.0f, 250.0f, 250.0f}});
    const PatternPtr q = make_pattern(2, {{300.6f, 298.2f, 20.4f, 18.0f}, {250.0f, 250.0f, 250.0f, 250.0f}});
    // The boxes are added up: 249612 for the first and 70070 for the second, whose equal limits
    // select the single point in row 70, column 70. Unlike in 1D, equal limits here still hold one
    // point.
    EXPECT_DOUBLE_EQ(pattern_total_integral(q.get(), path_.c_str()), sum(19, 22, 300, 302) + sum(70, 70, 70, 70));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the reader's own message
    // A data set that cannot be read gives a total of 0, after the reader's message has been
    // answered.
    EXPECT_EQ(pattern_total_integral(p.get(), dir_.file("none/1/pdata/1/2rr").c_str()), 0.0);
    pattern_set_item_names(p.get(), "ring");
    EXPECT_STREQ(p->items[1].name, "ring");
}

// Boxes summed from the tiles of a spectrum cache equal the boxes read one by
// one: tiled data (64 x 64 points), boxes across tile borders and the edge,
// every threshold mode, a cache of the whole spectrum and one of a single
// slot that keeps re-reading its tiles.
TEST_F(CombichemTest, CachedTilesGiveTheSameBoxIntegrals) {
    const std::string path = dir_.path() + "/lib/t2/1/pdata/1/2rr";
    ASSERT_EQ(vexa_demo::write_2d(path, 256, 256, 100.0, 1000.0, 10.0,
                                  {{5.0, 5.0, 4.0e4}, {2.4, 7.6, -3.0e4}, {8.1, 2.6, 2.0e4}}, 3, 64, 64),
              0);
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    // The comparison means something only if the data is really tiled; 256 points a side then make
    // 4 x 4 tiles.
    ASSERT_EQ(h.XDIM[0], 64);
    // At 25.6 points a ppm, the first box runs over several tiles both ways, the second sticks out
    // past the spectrum's edge, the third is a small one around a tile corner near row 192 and
    // column 64, and the last is a single point.
    const PatternPtr p = make_pattern(2, {{6.0f, 4.0f, 8.0f, 1.5f},
                                          {11.0f, 9.0f, 0.5f, -1.0f},
                                          {2.6f, 2.4f, 7.7f, 7.4f},
                                          {5.0f, 5.0f, 5.0f, 5.0f}});
    SpectrumCache whole;
    MatchCacheBuffer buffer;
    ASSERT_EQ(match_cache_spectra(&h, &whole, &buffer, 0), 0);
    // Room for exactly one tile, so a box that spans several has to give up the tile it holds to
    // get the next one.
    std::vector<std::int32_t> one_slot(64 * 64);
    SubmatrixCache small;
    ASSERT_EQ(smx_cache_init(&small, one_slot, 64 * 64), 1);
    const int fd = io_open_2d_data(&h);
    ASSERT_GE(fd, 0);
    for (const auto& [positive_only, noise] : {std::pair{0, 0.0}, {0, 25.0}, {1, 0.0}, {1, 25.0}}) {
        SCOPED_TRACE(::testing::Message() << positive_only << " " << noise);
        combichem_parameter par{};
        par.positive_only = positive_only;
        std::vector<double> plain(4), cached(4), reread(4);
        EXPECT_EQ(pattern_box_integrals(&h, fd, p.get(), &par, 0.5, noise, plain, nullptr), 1);
        EXPECT_EQ(pattern_box_integrals(&h, fd, p.get(), &par, 0.5, noise, cached, &whole.slots), 1);
        EXPECT_EQ(pattern_box_integrals(&h, fd, p.get(), &par, 0.5, noise, reread, &small), 1);
        // Exact equality of doubles is intended: the cached ways must pick the same points and
        // scale them the same way, not merely come close.
        EXPECT_EQ(cached, plain);
        EXPECT_EQ(reread, plain);
        // Keeps the comparison from passing on three results that are all zero.
        EXPECT_NE(plain[0], 0.0);
    }
    ::close(fd);
    match_cache_free(&buffer, 0);
}

// --- parameter file ---------------------------------------------------------------------------------

TEST_F(CombichemTest, ParameterFileOfARun) {
    time_string_override("Thu 2026-12-17 05:00:00");
    text_header_identity_override("tester", "lab");
    combichem_parameter p;
    combichem_parameter_load(&p);
    // The result path must fit the file's 49-character values, wherever the
    // temp folders are.
    const std::unique_ptr<vexa_test::TempDir> short_dir = vexa_test::short_temp_dir();
    const std::string results = short_dir->path() + "/run";
    ASSERT_LE(results.size(), 49u);
    std::strcpy(p.result_path, results.c_str());
    p.verification_mode = 2;
    p.plot_option = 6;
    combichem_parameter_save(&p);
    const std::string file = results + "/Zanthe.parameter";
    const std::string head = "! TITLE = Zanthe_Parameters\n! DATE  = Thu 2026-12-17 05:00:00\n! FILE  = " + file +
                             "\n! USER  = tester\n! HOST  = lab\n!\n";
    // Expected lines of the common block, with each key padded to the given width. The width must
    // be no less than the longest key, since the unsigned difference would otherwise wrap around.
    auto run_keys = [&](int width) {
        auto line = [width](const std::string& k, const std::string& v) {
            return "! " + k + std::string(static_cast<std::size_t>(width) - k.size(), ' ') + " = " + v + "\n";
        };
        return line("Result_path", results) + line("Overwrite_all_files", "NO") +
               line("Noise_area(left_border)", "2.000000") + line("Noise_area(right_border)", "0.000000") +
               line("Noise_area(bottom_border)", "120.000000") + line("Noise_area(top_border)", "100.000000") +
               line("Noise_factor", "3.500000") + line("Use_positive_signals_only", "NO") +
               line("Verification_mode", "simple thresholding") + line("Verification threshols", "1.000000 %");
    };
    // Plot option 6: no Plot_options line; 2D without stored settings: no autopat keys.
    ASSERT_EQ(zanthe_parameter_write(2), 0);
    // The key column is as wide as the longest key written: 25 here for
    // "Noise_area(bottom_border)", 26 below once "Minimum_aliphatic_box_size" joins, and 32 with
    // the "_in_w1" keys, which is why "Result_path" (11) is followed by 21 blanks further down.
    EXPECT_EQ(read_file(file), head + run_keys(25));

    p.plot_option = 1;
    combichem_parameter_save(&p);
    ASSERT_EQ(settings_save("autopat_1d.txt", "%f %f %f", 0.01, 0.05, 0.02), 0);
    ASSERT_EQ(zanthe_parameter_write(1), 0);
    EXPECT_EQ(read_file(file), head + run_keys(26) + "! Plot_options" + std::string(14, ' ') +
                                   " = plot all spectra\n! peak_epsilon" + std::string(14, ' ') +
                                   " = 0.010000 ppm\n! Minimum_aromatic_box_size  = 0.050000 ppm\n"
                                   "! Minimum_aliphatic_box_size = 0.020000 ppm\n");
    ASSERT_EQ(settings_save("autopat_2d.txt", "%f %f %f %f %f %f", 0.1, 0.01, 0.3, 0.04, 0.5, 0.06), 0);
    ASSERT_EQ(zanthe_parameter_write(2), 0);
    const std::string text = read_file(file);
    EXPECT_NE(text.find("\n! Minimum_aliphatic_box_size_in_w1 = 0.500000 ppm\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n! Result_path" + std::string(21, ' ') + " = "), std::string::npos) << text;
    // Dimension 3 gets no autopat keys, although settings for 1D and 2D are both stored by now.
    ASSERT_EQ(zanthe_parameter_write(3), 0);
    EXPECT_EQ(read_file(file).find("peak_epsilon"), std::string::npos);
}

// A result path longer than the file's value field is written whole, and
// the run's parameters read back from it.
TEST_F(CombichemTest, ParameterFileOfALongResultPathReloads) {
    const std::string results = dir_.path() + "/" + std::string(60, 'r');
    fs::create_directories(results);
    const std::string file = dir_.write(std::string(60, 'r') + "/Zanthe.parameter", "OLD\n");
    combichem_parameter p;
    combichem_parameter_load(&p);
    std::strcpy(p.result_path, results.c_str());
    p.noise_factor = 7.25f;
    p.verification_threshold = 12.5f;
    combichem_parameter_save(&p);
    ASSERT_EQ(zanthe_parameter_write(1), 0);
    EXPECT_NE(read_file(file).find(" = " + results + "\n"), std::string::npos);

    // The store is changed after the file was written, so 7.25 and 12.5 can come back only from
    // the file. Reading it puts the values into the settings store, from where the load below
    // takes them.
    p.noise_factor = 1.0f;
    p.verification_threshold = 1.0f;
    combichem_parameter_save(&p);
    DovState state;
    state.parameter_file = file;
    state.result_directory = results;
    ASSERT_EQ(dov_read_parameter_file(&state), 0);
    combichem_parameter back;
    combichem_parameter_load(&back);
    EXPECT_FLOAT_EQ(back.noise_factor, 7.25f);
    EXPECT_FLOAT_EQ(back.verification_threshold, 12.5f);
    // A path cut to 49 characters on writing or reading would show up here.
    EXPECT_EQ(std::string(back.result_path), results);
}

TEST_F(CombichemTest, ParameterFileWithoutAResultFolder) {
    const std::unique_ptr<vexa_test::TempDir> short_dir = vexa_test::short_temp_dir();
    // A regular file stands where a parent folder is needed, so the result folder cannot be
    // created. The write has to report this with a message and -1.
    const std::string blocker = short_dir->write("blocker", "a file");
    combichem_parameter p;
    combichem_parameter_load(&p);
    std::strcpy(p.result_path, (blocker + "/run").c_str());
    combichem_parameter_save(&p);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(zanthe_parameter_write(1), -1);
    EXPECT_FALSE(fs::exists(blocker + "/run/Zanthe.parameter"));
    // Must stop the test when no box was shown, because back() on an empty list is undefined.
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find("could not be opened"), std::string::npos) << shown().back().text;
}

}  // namespace
