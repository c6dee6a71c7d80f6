// Integration by iterative fit of a 2D spectrum: the 2D deconvolution in
// batch mode, its volumes and its failures.
#include "peaks/iterative_fit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/region.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_fixture.h"
#include "peaks/fit_adapter_2d.h"
#include "toolkit/WMenu.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Runs the iterative-fit menu command on a 2D object with two picked peaks, while a test double
// takes the place of the numerical fit. The globals steer the double and count its calls, so a
// test can force a failure before running the command and check afterwards how often the fit was
// reached. Results are read from the object's peak list and from the message boxes shown.
std::vector<std::int32_t> g_itfit_points;
int g_itfit_result = 0;
int g_itfit_calls = 0;

// Writes five parameters and five errors per peak, so the second peak fills slots 5 to 9 and gets
// volume 20. A negative preset result returns before any output is written, yet the call is still
// counted.
int itfit_double(const SpectrumHeader&, const std::int32_t*, const std::int32_t* positions, int npeaks,
                 const double*, Region*, int, double, double* params, std::int32_t*, std::int32_t*, double* volumes,
                 double* volume_errors, double* param_errors, double, int) {
    ++g_itfit_calls;
    if (g_itfit_result < 0) return g_itfit_result;
    for (int k = 0; k < npeaks; ++k) {
        params[5 * k] = positions[2 * k];
        params[5 * k + 1] = positions[2 * k + 1];
        params[5 * k + 2] = 1000.0;
        params[5 * k + 3] = params[5 * k + 4] = 2.0;
        for (int j = 0; j < 5; ++j) param_errors[5 * k + j] = 0.01;
        volumes[k] = 10.0 * (k + 1);
        volume_errors[k] = 0.5;
    }
    return 0;
}

// Searches up to the entry with a null label and runs the first match that has a handler. False
// means no such entry, which the tests assert on so that a changed label cannot pass unnoticed.
bool itfit_run_entry(const char* label, void* shell) {
    for (MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) {
        if (std::strcmp(e->label, label) != 0 || e->handler == nullptr) continue;
        e->handler(nullptr, shell, reinterpret_cast<void*>(e->argument));
        return true;
    }
    return false;
}

class IterativeFit2dTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        peak_fit_2d_set(&itfit_double);
        // Globals outlive a test, so a failure code or count left by one would reach the next.
        g_itfit_result = 0;
        g_itfit_calls = 0;
    }
    void TearDown() override {
        peak_fit_2d_set(nullptr);
        MouseWindowTest::TearDown();
    }
    ViewerObject* object_2d() {
        g_itfit_points = decon_test::gauss_matrix(256, 256, {{101, 121, 1.0e6, 2.0, 3.0}, {109, 131, 6.0e5, 2.5, 2.0}});
        SpectrumHeader h{};
        EXPECT_FALSE(decon_test::write_matrix(dir_.path(), 256, 256, g_itfit_points, 400.0, 1, &h).empty());
        ViewerObject* o = add(kKind2D, 1);
        levels_2d(o, 0, 256, 256, 1000);
        *object_data_header(o, 0) = h;
        *object_data_region(o, 0) = Region{90, 120, 110, 145};
        // The picks sit exactly on the two generated maxima, and both lie inside the region of
        // rows 90 to 120 and columns 110 to 145.
        PeakRecord a{}, b{};
        a.w1 = 101;
        a.w2 = 121;
        b.w1 = 109;
        b.w2 = 131;
        set_peak_list(o, 0, {a, b});
        return o;
    }
};

TEST_F(IterativeFit2dTest, TwoDimensionalSpectrumGoesToThe2dDeconvolution) {
    ViewerObject* o = object_2d();
    plat::script_push(plat::step_close());  // the 2D report window
    ASSERT_TRUE(itfit_run_entry("Integrate all picked peaks in active area by iterative fit", rec_));
    // One call is expected although two peaks are picked.
    EXPECT_EQ(g_itfit_calls, 1);
    EXPECT_GT(peak_list(o, 0)[0].volume, 0.0);
    EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
}

TEST_F(IterativeFit2dTest, AFailedFitIsCountedOnce) {
    ViewerObject* o = object_2d();
    g_itfit_result = -1;
    // The 2D deconvolution's own failure text, then the count.
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    ASSERT_TRUE(itfit_run_entry("Integrate all picked peaks in active area by iterative fit", rec_));
    ASSERT_FALSE(shown().empty());
    // The count is 1, not 2: it follows the failed fit call rather than the number of picked
    // peaks.
    EXPECT_EQ(shown().back().text,
              " Integration by iterative fit failed in 1 case(s)\n Tip:\n use 'Integrate peaks by area' for this spectrum ");
    EXPECT_EQ(peak_list(o, 0)[0].volume, 0.0);
}

}  // namespace
