// Rows of a covariance matrix object compared with the reference spectra of
// a spectra base on disk: the row helpers, the search at the cursor row and
// the search of all rows through the covariance popup.
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "chemistry/mol_record_support.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "forms/forms_register.h"
#include "stat_pca_fixture.h"
#include "stat_plot_fixture.h"
#include "statistics/StatCovariance.h"
#include "statistics/StatCovarianceSearch.h"
#include "statistics/StatLoadingSearch.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WReport.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/ref_spectrum_fixture.h"
#include "vuvod/vuvod_search.h"

namespace {

using stat_test::StatPlotTest;

TEST(StatCovarianceRows, IntFormAndStrongestHalf) {
    std::vector<int32_t> out(4);
    stat_row_to_int(std::vector<double>{0.5, -2.0, 1.0, 0.0}, out);
    EXPECT_EQ(out, (std::vector<int32_t>{250000, -1000000, 500000, 0}));
    stat_row_to_int(std::vector<double>(4, 0.0), out);
    EXPECT_EQ(out, std::vector<int32_t>(4, 0));

    struct Case {
        std::vector<int32_t> row;
        double threshold;
        int absolute;
        std::vector<int32_t> kept;
    };
    const Case cases[] = {
        // Half of six values: the three largest above the threshold.
        {{5, 40, -90, 30, 20, 10}, 6.0, 0, {0, 40, 0, 30, 20, 0}},
        {{5, 40, -90, 30, 20, 10}, 6.0, 1, {0, 40, 90, 30, 0, 0}},
        // Fewer candidates than half: every one of them.
        {{5, 40, -90, 3, 2, 1}, 6.0, 0, {0, 40, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0}, -1.0, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> half(c.row.size(), 7);
        stat_strongest_half(c.row, half, c.threshold, c.absolute);
        EXPECT_EQ(half, c.kept) << c.absolute << " " << c.row[5 % c.row.size()];
    }
}

// The header of an n x n matrix of a 1D NMR table over high .. low ppm.
SpectrumHeader matrix_header(int n, float low = 0.0f, float high = 10.0f) {
    std::unique_ptr<BucketTable> t = bucket_table_new();
    t->b->dataType = 64;
    t->b->from[0] = high;
    t->b->to[0] = low;
    SpectrumHeader h{};
    stat_matrix_axes(&h, t.get(), t.get(), n, n);
    return h;
}

TEST(StatCovarianceRows, AreasAreRunsAboveTenPercentOfTheLargest) {
    const SpectrumHeader h = matrix_header(200);
    // Largest value 9: threshold 0, every non-zero point is in an area.
    std::vector<int32_t> row(200, 0);
    row[10] = 9;
    row[11] = 1;
    row[50] = 1;
    const std::vector<VuvodSearchRegion> areas = stat_row_areas(h, row, 0, 199);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_GT(areas[0].from_ppm, areas[0].to_ppm);
    EXPECT_NEAR(areas[0].from_ppm - areas[0].to_ppm, 0.05, 1e-4);
    EXPECT_NEAR(areas[1].from_ppm, areas[1].to_ppm, 1e-6);
    EXPECT_GT(areas[0].to_ppm, areas[1].from_ppm);
    // 100 runs of one point: 64 areas.
    for (int j = 0; j < 200; ++j) row[static_cast<std::size_t>(j)] = j % 2 == 0 ? 1000 : 0;
    EXPECT_EQ(stat_row_areas(h, row, 0, 199).size(), 64u);
    // Points below the largest value's tenth make no area.
    std::fill(row.begin(), row.end(), 99);
    row[100] = 1000;
    EXPECT_EQ(stat_row_areas(h, row, 0, 199).size(), 1u);
}

constexpr int kRefPoints = 1024;  // 10 .. 0 ppm

// Lines at ppm positions, five points wide.
std::vector<std::int32_t> reference_with(const std::vector<double>& lines) {
    std::vector<std::int32_t> p(kRefPoints, 0);
    for (const double ppm : lines) {
        const int centre = static_cast<int>(std::lround((10.0 - ppm) / 10.0 * kRefPoints));
        for (int d = -2; d <= 2; ++d) p[static_cast<std::size_t>(centre + d)] = static_cast<std::int32_t>(1e6 / (1 + d * d));
    }
    return p;
}

class StatCovarianceSearchTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // The search results are the process's: later tests start without.
    void TearDown() override {
        stat_set_search_results({});
        StatPlotTest::TearDown();
    }
    // A spectra base of 1D references (compound name, line positions),
    // registered, as the search's selection.
    void make_base(const std::vector<std::pair<std::string, std::vector<double>>>& compounds) {
        const std::string base = dir_.file("base");
        std::string contents;
        for (const auto& [name, lines] : compounds) {
            vuvod_test::write_compressed_1d(base + "/ref/" + name + "/1H", reference_with(lines));
            contents += "./ref/" + name + "/1H/1r.cpr\n";
        }
        dir_.write("base/vuvod.contents", contents);
        dir_.write("korvel.ini", "[VUVOD1]\nProgPath=" + base + "/\n");
        registry_reset_cache();
        plat::script_push({plat::step_click("OK")});
        popup("setup VUVOD search")(nullptr, window(), nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
    }
    // The matrix object of a matrix of 0.1 ppm per point over high .. low
    // ppm: 1,000,000 wherever both the row and the column lie within 0.12 ppm
    // of one of the lines.
    void make_matrix(const std::vector<double>& lines, float low = 0.0f, float high = 10.0f) {
        const int n = static_cast<int>(std::lround((high - low) / 0.1));
        const SpectrumHeader h = matrix_header(n, low, high);
        const auto near_line = [&](int j) {
            const double ppm = high - (j + 0.5) * 0.1;
            for (const double l : lines)
                if (std::fabs(ppm - l) < 0.12) return true;
            return false;
        };
        std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (near_line(i) && near_line(j)) m[static_cast<std::size_t>(i) * n + j] = 1.0;
        std::unique_ptr<statObject> s = stat_object_new();
        s->bt = bucket_table_new();
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        ASSERT_EQ(stat_show_matrix(window(), "Covariance matrix", h, m, 1.0, 0), 0);
        ASSERT_EQ(state_->object_count, 1);
    }
    static MenuHandler popup(const std::string& label) {
        for (const MenuEntry* e = covariance_popup_menu(); e->label != nullptr || e->kind != 0; ++e)
            if (e->label != nullptr && label == e->label) return e->handler;
        ADD_FAILURE() << label;
        return [](plat::Window, void*, void*) {};
    }
    // The compounds of the found spectra.
    static std::vector<std::string> found_compounds() {
        std::vector<std::string> out;
        for (const std::string& f : stat_bucket_search_found()) {
            const std::size_t at = f.find("/ref/");
            out.push_back(at == std::string::npos ? f : f.substr(at + 5, f.find('/', at + 5) - at - 5));
        }
        return out;
    }
};

TEST_F(StatCovarianceSearchTest, AllRowsFindTheReferencesWhoseSignalsVaryTogether) {
    // A has both lines of the matrix' block, B one of them and one elsewhere,
    // D no signal segment at all.
    make_base({{"A", {8.0, 3.0}}, {"B", {8.0, 5.0}}, {"D", {}}});
    // A listed spectrum that cannot be read is passed over.
    dir_.write("base/vuvod.contents", "./ref/A/1H/1r.cpr\n./ref/B/1H/1r.cpr\n./ref/C/1H/1r.cpr\n./ref/D/1H/1r.cpr\n");
    make_matrix({8.0, 3.0});
    const std::string result = dir_.file("out/covariance_analysis_result.txt");
    settings_save("cov_analysis_settings", "%d %d %F %F %d", 0, 0, 10.0, 1.0, 0);
    settings_save("cov_analysis_result", "%s", result.c_str());
    // A cancelled form ends without results.
    plat::script_push({plat::step_click("Cancel")});
    popup("search VUVOD using all rows")(nullptr, window(), nullptr);
    EXPECT_TRUE(stat_bucket_search_found().empty());
    EXPECT_FALSE(std::filesystem::exists(result));
    boxes().clear();
    plat::script_push({plat::step_click("OK"), stat_test::close_file_display()});
    popup("search VUVOD using all rows")(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(found_compounds(), std::vector<std::string>{"A"});
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    EXPECT_EQ(file.rfind("NMR match results:\nCOMPOUND= \"A\"  PPM= ", 0), 0u) << file;
    EXPECT_EQ(file.find("\"B\""), std::string::npos) << file;
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

TEST_F(StatCovarianceSearchTest, EscapeStopsTheLoopAndTheHitsSoFarAreWritten) {
    make_base({{"A1", {8.0, 3.0}}, {"A2", {8.0, 3.0}}, {"A3", {8.0, 3.0}}});
    make_matrix({8.0, 3.0});
    const std::string result = dir_.file("esc.txt");
    settings_save("cov_analysis_settings", "%d %d %F %F %d", 0, 1, 10.0, 1.0, 0);
    settings_save("cov_analysis_result", "%s", result.c_str());
    // ESC typed while the second reference is compared; the MS table is
    // then not given.
    PendingEventsHookSet([] {});
    show_progress_observer_set([](const char* text, int i, int) {
        if (i == 1 && text != nullptr && text[0] == '\0') gr_post_key(ToplevelGet(), "\x1b");
    });
    plat::script_push({plat::step_click("OK"), plat::step_click("Cancel")});
    popup("search VUVOD using all rows")(nullptr, window(), nullptr);
    show_progress_observer_set(nullptr);
    PendingEventsHookSet(nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(found_compounds(), (std::vector<std::string>{"A1", "A2"}));
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "NMR match results:\nCOMPOUND= \"A1\"\nCOMPOUND= \"A2\"\n");
}

TEST_F(StatCovarianceSearchTest, AReferenceOutsideTheMatrixRangeIsNeverAHit) {
    make_base({{"C", {0.5}}, {"A", {8.0, 3.0}}});
    // The matrix over 9.5 .. 1.0 ppm.
    make_matrix({8.0, 3.0, 1.05}, 1.0f, 9.5f);
    settings_save("cov_analysis_settings", "%d %d %F %F %d", 0, 0, 10.0, 1.0, 0);
    settings_save("cov_analysis_result", "%s", dir_.file("r.txt").c_str());
    plat::script_push({plat::step_click("OK"), stat_test::close_file_display()});
    popup("search VUVOD using all rows")(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(found_compounds(), std::vector<std::string>{"A"});
}

TEST_F(StatCovarianceSearchTest, CursorRowIsSearchedAsAPatternOfAreas) {
    make_base({{"A", {8.0, 3.0}}, {"B", {8.0, 5.0}}});
    make_matrix({8.0, 3.0});
    // The row at 8.05 ppm: its areas hold the ends of both lines of A, not
    // the line of B at 5 ppm.
    state_->objects[0]->last_cursor.point_1 = 19.0f;
    plat::script_push({stat_test::close_file_display()});
    popup("search VUVOD at current row")(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(found_compounds(), std::vector<std::string>{"A"});
    // A row without signal finds nothing.
    state_->objects[0]->last_cursor.point_1 = 50.0f;
    plat::script_push({stat_test::close_file_display()});
    popup("search VUVOD at current row")(nullptr, window(), nullptr);
    EXPECT_TRUE(found_compounds().empty());
}

TEST_F(StatCovarianceSearchTest, MsContinuationFindsTheMassOfTheIdentifiedCompound) {
    // Methane with A's spectrum: its [M+H]+ mass lies in the second bucket of
    // the MS table, whose intensities follow A's amounts in the six samples.
    make_base({{"A", {8.0, 3.0}}});
    const std::string molecule = molrec_test::record("methane", {{0, 0, 0, "C"}}, {});
    dir_.write("base/ref/A/1H/methane.mol", molecule);
    make_matrix({8.0, 3.0});
    const auto amount = [](int i) { return 1.0 + i * i % 5; };
    // The NMR table of the matrix: A's buckets follow its amounts.
    current()->bt = stat_test::make_table(6, 100, [&](int i, int j) {
        const double ppm = 10.0 - (j - 0.5) * 0.1;
        return std::fabs(ppm - 8.0) < 0.12 || std::fabs(ppm - 3.0) < 0.12 ? 1000.0 * amount(i) : 50.0 + j % 3;
    });
    // The MS table on disk: a table of six spectra written again with buckets
    // at 10, 11, ... (a one-axis table, looked up like an MS table) whose
    // bucket at 17 follows A's amounts.
    DataLocation at = table_location(make_table("ms_table", 6));
    std::unique_ptr<BucketTable> ms = bucket_table_new();
    ms->location = at;
    ASSERT_EQ(read_bucket_table(ms.get()), 0);
    ms->b->format |= 0x4000;  // variable-size buckets keep their stored descriptors
    ASSERT_GE(static_cast<int>(ms->descriptors.size()), 10);
    for (int b = 0; b < ms->nBuckets; ++b) {
        double* v = ms->descriptors[static_cast<std::size_t>(b)].values;
        v[0] = 10.0 + b;
        v[1] = v[0] - 0.5;
        v[2] = v[0] + 0.5;
        for (int i = 1; i <= 6; ++i)
            ms->data[static_cast<std::size_t>(b) * 7 + i] = b == 7 ? 500.0 * amount(i) : 20.0 + (i * b) % 4;
    }
    ASSERT_EQ(write_bucket_table_data(ms.get(), &at, 0, 1, 0, nullptr), 0);
    io_location_write(&at, "bucket_IO");

    const std::string result = dir_.file("ms_result.txt");
    settings_save("cov_analysis_settings", "%d %d %F %F %d", 0, 1, 10.0, 1.0, 0);
    settings_save("cov_analysis_result", "%s", result.c_str());
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"),
                       stat_test::close_file_display()});
    popup("search VUVOD using all rows")(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u) << (boxes().empty() ? "" : boxes().back());
    EXPECT_EQ(found_compounds(), std::vector<std::string>{"A"});
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    EXPECT_EQ(file.rfind("NMR match results:\nCOMPOUND= \"A\"\n\n\ncombined MS / NMR results:\nCOMPOUND= \"A\" MASS= 17.03", 0),
              0u)
        << file;
    ASSERT_TRUE(current()->combinedBt);
    EXPECT_EQ(current()->combinedBt->nBuckets, 18);
}

}  // namespace
