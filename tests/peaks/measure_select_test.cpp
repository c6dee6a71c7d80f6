// The spectrum choice of the two-spectrum tools: objects on screen after a
// question, clicks on the visible objects, and the loading path with its
// checks of what was loaded.
#include "peaks/Viewer_measure_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peaks/Viewer_measure_carbon.h"
#include "peaks/two_spectra_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

using two_spectra_test::Axis2d;
using two_spectra_test::select_answers;
using two_spectra_test::select_calls;

// Runs select_spectrum_pair and select_one_spectrum on scripted screens. The tests place objects,
// queue the box answers, clicks and file selections, then call the function and compare its
// result, the texts shown, the objects handed back and the command state. Queued steps are used up
// in order, so an answer list has to follow the sequence of questions and messages exactly. The
// fixture also swaps in a redraw hook that counts calls.
constexpr GrRect kLeft{50, 100, 400, 400};
constexpr GrRect kRight{500, 100, 400, 400};

// Lives at namespace scope because the hook lambda captures nothing; SetUp must zero it, or counts
// from an earlier test would carry over.
int redraws_ = 0;

class SelectTest : public two_spectra_test::TwoSpectraTest {
protected:
    void SetUp() override {
        two_spectra_test::TwoSpectraTest::SetUp();
        redraws_ = 0;
        ModelRedraw ops;
        ops.redraw_viewer = [](plat::Window, ShellRecord*, void*) { ++redraws_; };
        // The returned operations are kept so that TearDown can put them back before the base
        // fixture is taken down.
        window_ops_ = install_model_redraw(ops);
    }
    void TearDown() override {
        install_model_redraw(window_ops_);
        two_spectra_test::TwoSpectraTest::TearDown();
    }
    ModelRedraw window_ops_;
    // A small 2D data set on disk, its data file path.
    std::string data_set(const std::string& name) {
        // The 64 values fill the 8 by 8 points of the two axes, so a change of either size needs a
        // matching count.
        return write_2d(name, Axis2d{8, 200.0, 0.0, 125.7}, Axis2d{8, 10.0, 0.0, 500.0},
                        std::vector<std::int32_t>(64, 1))
            .path;
    }
    // The texts shown since the first `from` ones.
    std::vector<std::string> texts_since(std::size_t from) const {
        const std::vector<std::string> all = texts();
        // The test on the size keeps the start iterator within the vector: with 5 texts, from 3
        // gives the last two, and from 5 or more gives none.
        return from < all.size() ? std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                                 : std::vector<std::string>{};
    }
    int pair(ViewerObject** a, ViewerObject** b, int first_kind = kKind2D, int second_kind = kKind2D) {
        return select_spectrum_pair(rec_, a, b, first_kind, second_kind, kCarbonCountQuestion, kCarbonCountHsqcClick,
                                    kCarbonCountHmbcClick, kCarbonCountHsqcLoad, kCarbonCountHmbcLoad);
    }
};

TEST_F(SelectTest, TwoObjectsAnsweredNoTwiceLoadTheSelectedSpectra) {
    plain(kKind2D, kLeft);
    plain(kKind2D, kRight);
    select_answers() = {{1, data_set("hsqc")}, {1, data_set("hmbc")}};
    // Both objects are 2D, so either order fits and the question comes twice. Each No rejects one
    // order, and the two Ok answers close the load messages.
    answer(plat::BoxResult::No);
    answer(plat::BoxResult::No);
    answer(plat::BoxResult::Ok);
    answer(plat::BoxResult::Ok);
    ViewerObject *a = nullptr, *b = nullptr;
    ASSERT_EQ(pair(&a, &b), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{kCarbonCountQuestion, kCarbonCountQuestion, kCarbonCountHsqcLoad,
                                                 kCarbonCountHmbcLoad}));
    ASSERT_EQ(select_calls().size(), 2u);
    for (const auto& c : select_calls()) {
        EXPECT_EQ(c.title, kSelectOne2dTitle);
        EXPECT_EQ(c.maximum, 1);
        EXPECT_EQ(c.dims, 2);
    }
    ASSERT_EQ(object_count(), 4);
    // The loaded spectra are laid out and drawn at once, also when the tool
    // stops on them afterwards.
    EXPECT_GE(redraws_, 1);
    EXPECT_EQ(s().layout_valid, 0);
    // The placed objects hold indexes 0 and 1, so the loaded ones follow at 2 and 3, in the order
    // of the selections.
    EXPECT_EQ(a, object(2));
    EXPECT_EQ(b, object(3));
    EXPECT_NE(std::string(object_data_header(a, 0)->path).find("hsqc"), std::string::npos);
    EXPECT_NE(std::string(object_data_header(b, 0)->path).find("hmbc"), std::string::npos);
    EXPECT_EQ(s().input_mode, 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(SelectTest, TwoObjectsInEitherOrderAreTakenOnYes) {
    ViewerObject* one_d = plain(kKind1D, kLeft);
    ViewerObject* two_d = plain(kKind2D, kRight);
    answer(plat::BoxResult::Yes);
    ViewerObject *a = nullptr, *b = nullptr;
    ASSERT_EQ(pair(&a, &b, kKind2D, kKind1D), 0);
    // Object 0 is not of the first kind: only the swapped test asks.
    EXPECT_EQ(texts().size(), 1u);
    // The results follow the kinds asked for, not the order on screen: the 2D object is second
    // there but comes back first.
    EXPECT_EQ(a, two_d);
    EXPECT_EQ(b, one_d);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(SelectTest, SelectionsOtherThanExactlyOneGiveMinusOneWithTheStateReleased) {
    for (const int result : {0, 2, -1}) {
        SCOPED_TRACE(result);
        // The fixture lives through all three passes, so texts pile up and each pass compares only
        // its own.
        const std::size_t shown_before = texts().size();
        // Three objects, none of the second kind: no mouse question.
        if (object_count() == 0)
            for (int k = 0; k < 3; ++k) plain(kKind2D, GrRect{10 + 300 * k, 100, 250, 300});
        // Adding 1 to the result gives the names first1, first3 and first0, a data set of its own
        // for each pass. Only the second selection fails.
        select_answers() = {{1, data_set("first" + std::to_string(result + 1))}, {result, "/nowhere/2rr"}};
        answer(plat::BoxResult::Ok);
        answer(plat::BoxResult::Ok);
        // Both start as a real object, so the null checks below prove that the call clears them on
        // failure.
        ViewerObject *a = object(0), *b = object(0);
        EXPECT_EQ(pair(&a, &b, kKind2D, kKind1D), -1);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(texts_since(shown_before), (std::vector<std::string>{kCarbonCountHsqcLoad, kCarbonCountHmbcLoad}));
        // Still the three placed objects: the valid first selection is not loaded when the second
        // one fails.
        EXPECT_EQ(object_count(), 3);
        EXPECT_EQ(s().command_state, 0);
    }
}

TEST_F(SelectTest, FewerLoadedObjectsThanSelectionsGiveMinusOne) {
    plain(kKind2D, kLeft);
    // The second name is not a data set the loader takes: one new object.
    select_answers() = {{1, data_set("good")}, {1, dir_.file("missing.xyz")}};
    answer(plat::BoxResult::Ok);
    answer(plat::BoxResult::Ok);
    answer(plat::BoxResult::Ok);  // the loader's message
    ViewerObject *a = nullptr, *b = nullptr;
    EXPECT_EQ(pair(&a, &b), -1);
    // Two load messages and the loader's own. With a single object on screen no question about a
    // pair comes first.
    EXPECT_EQ(texts().size(), 3u);
    // One placed and one loaded: the good data set stays on screen although the call returns -1.
    EXPECT_EQ(object_count(), 2);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(SelectTest, ClicksTakeOnlyVisibleObjectsAndRestoreTheMessageLine) {
    ViewerObject* hsqc = plain(kKind2D, kLeft);
    ViewerObject* one_d = plain(kKind1D, kRight);
    // A later, hidden object over the same place must not catch the click.
    plain(kKind1D, kRight, false);
    // With the hidden object there are three, so the mouse question comes instead of the direct
    // one.
    answer(plat::BoxResult::Yes);
    std::string first_prompt, second_prompt;
    // The first point lies in kLeft (x 50 to 450, y 100 to 500), the second in kRight (x 500 to
    // 900). The prompt strings are filled while pair runs, so they must outlive that call.
    click(200, 300, &first_prompt);
    click(700, 300, &second_prompt);
    ViewerObject *a = nullptr, *b = nullptr;
    ASSERT_EQ(pair(&a, &b, kKind2D, kKind1D), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{kSelectWithMouseQuestion});
    EXPECT_NE(first_prompt.find(kCarbonCountHsqcClick), std::string::npos) << first_prompt;
    EXPECT_NE(second_prompt.find(kCarbonCountHmbcClick), std::string::npos) << second_prompt;
    EXPECT_EQ(message_line_text(), message_line_buffer());
    EXPECT_EQ(message_line_text().find("Attention"), std::string::npos);
    EXPECT_EQ(a, hsqc);
    EXPECT_EQ(b, one_d);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(SelectTest, AClickOnTheWrongKindGoesOnToLoading) {
    plain(kKind2D, kLeft);
    plain(kKind1D, kRight);
    // Starts at y 520, below the lower edge of kLeft at 500. As third object it brings up the
    // mouse question.
    plain(kKind1D, GrRect{50, 520, 400, 60});
    answer(plat::BoxResult::Yes);
    click(700, 300);  // a 1D object for the 2D spectrum
    click(700, 300);
    answer(plat::BoxResult::Ok);  // "Spectra not correctly selected"
    answer(plat::BoxResult::Ok);  // first load message; the selection is cancelled
    ViewerObject *a = nullptr, *b = nullptr;
    // No selection is queued, so the first one counts as cancelled and the second load message
    // never appears.
    EXPECT_EQ(pair(&a, &b, kKind2D, kKind1D), -1);
    EXPECT_EQ(texts(), (std::vector<std::string>{kSelectWithMouseQuestion, kSpectraNotSelected,
                                                 kCarbonCountHsqcLoad}));
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(SelectTest, OneSpectrumOnScreenByQuestionByClickOrLoaded) {
    ViewerObject* only = plain(kKind2D, kLeft);
    answer(plat::BoxResult::Yes);
    ViewerObject* o = nullptr;
    // A lone object of the wanted kind needs one Yes and no click.
    ASSERT_EQ(select_one_spectrum(rec_, &o, kKind2D, "q ?", "click", "load"), 0);
    EXPECT_EQ(o, only);

    // Several objects and a miss: the message, then the loading path.
    plain(kKind1D, kRight);
    const std::size_t shown_before = texts().size();
    answer(plat::BoxResult::Yes);
    // Left of x 50 and above y 100, so the click hits neither object.
    click(20, 20);
    // The first Ok closes the message about the miss, the second the load message.
    answer(plat::BoxResult::Ok);
    answer(plat::BoxResult::Ok);
    select_answers() = {{1, data_set("one")}};
    ASSERT_EQ(select_one_spectrum(rec_, &o, kKind2D, "q ?", "click", "load"), 0);
    EXPECT_EQ(texts_since(shown_before),
              (std::vector<std::string>{kSelectWithMouseQuestion, kSpectrumNotSelected, "load"}));
    ASSERT_EQ(object_count(), 3);
    EXPECT_EQ(o, object(2));
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(SelectTest, ARefusedCommandStateGivesMinusOneAtOnce) {
    plain(kKind2D, kLeft);
    s().command_state = kCommandBusy;
    answer(plat::BoxResult::Ok);  // the refusal's own text
    ViewerObject *a = nullptr, *b = nullptr;
    EXPECT_EQ(pair(&a, &b), -1);
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(select_one_spectrum(rec_, &a, kKind2D, "q ?", "click", "load"), -1);
    // Neither call got as far as the file selection.
    EXPECT_TRUE(select_calls().empty());
    // A refused call must leave the busy state as it found it, since that state belongs to another
    // command.
    EXPECT_EQ(s().command_state, kCommandBusy);
    s().command_state = 0;
}

}  // namespace
