// Integration and quantification of a profiling run: reference integrals
// of whole spectra, the area algorithms, normalisation and concentrations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "profiling/MvIntegrate.h"
#include "profiling/MvRun.h"
#include "profiling/MvState.h"
#include "profiling/MvWeights.h"
#include "profiling/mv_run_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using mv_run_test::kMixtures;
using mv_run_test::MvRunTest;

class MvIntegrateTest : public MvRunTest {
protected:
    ProfilingState* run_state(int algorithm = 0) {
        ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
        prepare(s, write_mixtures(), write_kb());
        s->algorithm_1d = algorithm;
        return s;
    }
    static QuantBlock& area(ProfilingState* s, int i, int j) { return mv_cell(s, i, j)->blocks[kQuantArea]; }
};

TEST_F(MvIntegrateTest, ReferenceIntegralsSumInSixtyFourBitsAndReportTheirFailures) {
    ProfilingState s{};
    // 1024 points of 2e9: far beyond 32 bits.
    const std::string big = dir_.file("big/1/pdata/1/1r");
    profile_test::write_spectrum(big, std::vector<std::int32_t>(1024, 2000000000));
    double v = 0.0;
    ASSERT_EQ(mv_reference_integral(&s, big.c_str(), &v), 0);
    EXPECT_EQ(v, 1024.0 * 2e9);

    const std::string missing = dir_.file("none/1/pdata/1/1r");
    const std::string empty = dir_.file("empty/1/pdata/1/1r");
    profile_test::write_spectrum(empty, std::vector<std::int32_t>(16, 1));
    std::filesystem::resize_file(empty, 0);
    const std::string unreadable = dir_.file("odd/1/pdata/1/1r");
    profile_test::write_spectrum(unreadable, std::vector<std::int32_t>(16, 1));
    std::filesystem::resize_file(unreadable, 6);  // not a whole number of points
    struct Case {
        std::string path, message;
        int boxes;  // the reader's own I/O message comes first
    };
    for (const Case& c : {Case{missing, "could not find spectrum", 1}, Case{empty, "file is empty", 1},
                          Case{unreadable, "error reading spectrum", 2}}) {
        for (int k = 0; k < c.boxes; ++k) push({ok()});
        EXPECT_EQ(mv_reference_integral(&s, c.path.c_str(), &v), -1) << c.path;
        EXPECT_EQ(shown().back().text, c.message + "\n" + c.path);
    }
}

TEST_F(MvIntegrateTest, AlgorithmOneIgnoresPointsAtTheNoiseThreshold) {
    ProfilingState* s = run_state(1);
    s->noise_handling = 1;
    s->user_noise_levels[kNoise1d] = 2000;  // A's block: 1000, 2000 and 4000 in the three mixtures
    ASSERT_EQ(mv_run(&shell_, s), 0);
    EXPECT_EQ(area(s, 0, 1).region_raw_integral[0], 0.0);
    EXPECT_EQ(area(s, 1, 1).region_raw_integral[0], 0.0);
    EXPECT_EQ(area(s, 2, 1).region_raw_integral[0], 11.0 * 4000.0);
    EXPECT_EQ(area(s, 2, 1).region_integral[0], 11.0 * 4000.0 / 2.0);
}

TEST_F(MvIntegrateTest, AZeroReferenceClearsTheSpectrumsBlocksAndNormalisingAgainChangesNothing) {
    ProfilingState* s = run_state();
    ASSERT_EQ(mv_run(&shell_, s), 0);
    // Relative quantification: no weights, no concentrations.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->sample_weights[i], 0.0);
        EXPECT_EQ(s->reference_weights[i], 0.0);
        EXPECT_EQ(area(s, i, 1).concentration, 0.0);
    }
    const std::vector<ProfilingResultCell> before(s->cells.get(), s->cells.get() + s->cell_count);
    mv_normalise(s);
    mv_concentrations(s);
    EXPECT_EQ(std::memcmp(before.data(), s->cells.get(), s->cell_count * sizeof(ProfilingResultCell)), 0);

    s->scaling = 0;
    for (int slot = 0; slot < kQuantBlocks; ++slot) mv_cell(s, 1, 0)->blocks[slot].integral = 0.0;
    mv_normalise(s);
    for (int j = 0; j < 3; ++j)
        for (int slot = 0; slot < kQuantBlocks; ++slot) {
            const QuantBlock& b = mv_cell(s, 1, j)->blocks[slot];
            EXPECT_EQ(b.integral_error, -1.0);
            EXPECT_EQ(b.relative, 0.0);
            EXPECT_EQ(b.relative_error, -1.0);
            EXPECT_EQ(b.region_raw_integral[0], 0.0);
        }
    EXPECT_NEAR(area(s, 2, 1).relative, kMixtures[2].a, 0.02 * kMixtures[2].a);
}

TEST_F(MvIntegrateTest, GlobalWeightsGiveConcentrations) {
    ProfilingState* s = run_state();
    s->quantification_type = 4;
    ASSERT_EQ(settings_save(kMvGlobalWeightsKey, "%F %F", 2.0, 0.5), 0);
    ASSERT_EQ(mv_run(&shell_, s), 0);
    for (std::size_t k = 0; k < kMixtures.size(); ++k) {
        // f = 0.5 x 100 / 100, concentration = relative x f / 2
        const QuantBlock& b = area(s, static_cast<int>(k), 1);
        EXPECT_NEAR(b.concentration, kMixtures[k].a * 0.5 / 2.0, 0.02 * kMixtures[k].a);
        EXPECT_NEAR(b.relative, kMixtures[k].a * 0.5, 0.01 * kMixtures[k].a);
    }
}

TEST_F(MvIntegrateTest, AMissingMassMakesTheQuantificationRelativeAndSaysSoOnce) {
    ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
    prepare(s, write_mixtures(), write_kb(1, 100.0, 0.0));
    s->run_state = 1;
    s->quantification_type = 1;
    push({forms_test::ctrl_click(0), forms_test::ctrl_click(1), plat::step_click("OK"), ok()});
    ASSERT_EQ(mv_run(&shell_, s), 0);
    EXPECT_EQ(s->quantification_type, 0);
    int said = 0;
    for (const auto& r : shown())
        if (r.text.rfind("Mass of B is missing in knowledge base.\n", 0) == 0) ++said;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(area(s, 0, 1).concentration, 0.0);
}

}  // namespace
