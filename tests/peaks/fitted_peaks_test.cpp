// Fitted curves shown as derived traces of the current viewer object.
#include "peaks/fitted_peaks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "numerics/services.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Checks that a summed fit and its single curves join the current 1D object as derived data sets,
// and that a call with null arrays takes them away again. The fixture makes a bare shell the
// current window, hangs a viewer state on it and builds one object of 1024 points, through which
// the test reads the results back.
class FittedPeaks : public ::testing::Test {
protected:
    FittedPeaks() : cwd_(dir_.path()), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        state_->current_index = -1;
        CurrentWindowSet(&shell_);
        SpectrumHeader h{};
        h.SI[0] = h.SI[1] = 1024;
        std::strcpy(h.path, "/data/a/1r");
        const std::vector<std::int32_t> points(1024, 5);
        object_ = new_derived_1d_object(&shell_, &h, kInputNew, points, "data");
        state_->current_index = 0;
    }
    ~FittedPeaks() override {
        // The shell still points at the state, so it stops being the current window before the
        // state is freed.
        CurrentWindowSet(nullptr);
        free_viewer_state(&state_);
    }
    vexa_test::TempDir dir_;
    vexa_test::ScopedCwd cwd_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
    ViewerObject* object_ = nullptr;
};

TEST_F(FittedPeaks, SumAndCurvesBecomeDerivedTracesAndGoAgain) {
    ASSERT_NE(object_, nullptr);
    std::vector<std::int32_t> sum(1024, 9), curves(3 * 1024, 0);
    // Curves lie end to end, 1024 points each: this is point 7 of the second curve, which lands in
    // data set 3, behind the data and the sum.
    curves[1024 + 7] = 42;
    // Through the registered service, as the fits call it.
    peaks_register();
    numerics_show_fitted_peaks(sum.data(), 1024, curves.data(), 3);
    ASSERT_EQ(object_->data_set_count, 5);
    EXPECT_STREQ(data_set_name(object_, 1), "all peaks fitted");
    for (int k = 2; k < 5; ++k) {
        EXPECT_STREQ(data_set_name(object_, k), " ");
        EXPECT_EQ(data_set_origin(object_, k), kOriginDerived);
    }
    EXPECT_EQ(object_data_points(object_, 1)[100], 9);
    EXPECT_EQ(object_data_points(object_, 3)[7], 42);
    EXPECT_EQ(object_data_header(object_, 2)->SI[0], 1024);

    show_fitted_peaks(nullptr, 1024, nullptr, 3);
    EXPECT_EQ(object_->data_set_count, 1);
    EXPECT_STREQ(data_set_name(object_, 0), "data");
}

}  // namespace
