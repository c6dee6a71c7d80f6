// Peak removal by fit and peak symmetrisation: the points, the peak list,
// the temporary traces and the command-history entries.
#include "peaks/peak_removal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "data/region.h"
#include "numerics/lib_1d_lineshape.h"
#include "peaks/Viewer_peak.h"
#include "peaks/fit_adapter_1d.h"
#include "data/peak_records.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Height at distance d from the centre of a line of height a, half width w and Lorentz share f.
// The constant is ln 2, so both parts fall to half at d = w: with a = 10000 and w = 3 the value at
// d = 3 is 5000 whatever f is.
double mixed(double d, double a, double w, double f) {
    const double q = d * d / (w * w);
    return f * a / (1.0 + q) + (1.0 - f) * a * std::exp(-0.6931472 * q);
}

// The message callback captures nothing, so the text it receives has to be kept in a global.
std::string g_info_line;
int g_fit_calls = 0;
int failing_fit(const SpectrumHeader&, const std::int32_t*, const PeakFit1dRequest&, const PeakFit1dOutputs&) {
    // Returns failure without writing any output, so a caller that used the results regardless
    // would be working with unset values.
    ++g_fit_calls;
    return -1;
}
// Every peak fitted at its centre with a half width of 3 points.
int placing_fit(const SpectrumHeader&, const std::int32_t* d, const PeakFit1dRequest& r, const PeakFit1dOutputs& o) {
    ++g_fit_calls;
    // Each peak takes three consecutive parameters: centre, height and half width. The centres are
    // 0-based, as they index the data directly, so the height is simply the data value at the
    // centre.
    for (int k = 0; k < r.n; ++k) {
        o.params[3 * k] = r.centres[k];
        o.params[3 * k + 1] = d[r.centres[k]];
        o.params[3 * k + 2] = 3.0;
    }
    // The caller may leave the extent out. When it is wanted, it covers the whole requested range
    // in the single row of a 1D trace.
    if (o.extent != nullptr) *o.extent = Region{1, 1, r.first, r.last};
    return 0;
}

// w2 is 1-based, so index 100 in the data is written as 101. The volume of 7 is a marker: finding
// it again later shows that the record was not rewritten with fitted values.
PeakRecord peak_at(float w2) {
    PeakRecord p{};
    p.w2 = w2;
    p.w1 = 1.0f;
    p.volume = 7.0;
    return p;
}

class PeakRemovalTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // The globals outlive a single test, so they are reset here before any handler can write
        // to them.
        g_info_line.clear();
        g_fit_calls = 0;
        const MessageOutput out{nullptr, [](const char* text) { g_info_line = text; },
                                [](const char* text) { message_line_text() = text; }};
        message_output_set(&out);
        peaks_register();
    }
    void TearDown() override {
        // The replaced fit function is a global setting as well. Without this reset the next test
        // would run with the fit of this one.
        peak_fit_1d_set(nullptr);
        MouseWindowTest::TearDown();
    }
    // A 1D NMR data set of si points at 1 Hz per point holding points,
    // showing first..last; its peak list.
    ViewerObject* spectrum(const std::vector<std::int32_t>& points, int first, int last,
                           const std::vector<PeakRecord>& peaks) {
        ViewerObject* o = add(kKind1D, 1);
        const int si = static_cast<int>(points.size());
        trace_1d(o, 0, si, first, last);
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
        // At 1 Hz per point a width in Hz is the same number as a width in points, which lets the
        // tests compare the two directly.
        d->header.hz_per_point[0] = d->header.hz_per_point[1] = 1.0f;
        d->points = points;
        // Assigning the vector can move its storage, so the trace's pointer has to be set again
        // afterwards.
        d->trace.data = d->points.data();
        set_peak_list(o, 0, peaks);
        const float placed[4] = {0.1f, 0.1f, 0.6f, 0.6f};
        std::copy(placed, placed + 4, o->relative_rect);
        return o;
    }
    // Returns a copy, so a result taken before a command can be compared with the points after it.
    std::vector<std::int32_t> points(ViewerObject* o) {
        const std::int32_t* p = object_data_points(o, 0);
        return std::vector<std::int32_t>(p, p + object_data_point_count(o, 0));
    }
    // A left click at data point p of the shown region, then the right
    // button; positions are taken once the layout has placed the object.
    void click_point_then_end(ViewerObject* o, double p) {
        auto where = [this, o, p](const plat::ScriptContext&) {
            const GrRect& r = *object_data_rect(o, 0);
            const Region& rg = *object_data_region(o, 0);
            // Maps the data point linearly from the shown columns to the rectangle and rounds to
            // the nearest pixel. With columns 50 to 200 shown, point 121 lies 71/150 of the way
            // across. The rectangle is read when the step runs, because the layout may still move
            // the object after the steps are queued.
            const int x = r.x + static_cast<int>((p - rg.first_col) * r.w / (rg.last_col - rg.first_col) + 0.5);
            // Injected positions count from the opposite vertical edge to the rectangles, hence
            // the subtraction from the window height.
            plat::inject_mouse_move_at(area_, x, height_ - (r.y + r.h / 2));
        };
        queue([o](const plat::ScriptContext&) {
            const GrRect& r = o->rect;
            gr_warp_pointer(r.x + r.w / 2, r.y + r.h / 2);
        });
        queue(where);
        // Press and release are separate queued steps, and each works out the position again from
        // the layout at that moment.
        for (bool down : {true, false})
            queue([this, o, p, down](const plat::ScriptContext&) {
                const GrRect& r = *object_data_rect(o, 0);
                const Region& rg = *object_data_region(o, 0);
                const int x = r.x + static_cast<int>((p - rg.first_col) * r.w / (rg.last_col - rg.first_col) + 0.5);
                plat::inject_button_at(area_, x, height_ - (r.y + r.h / 2), plat::kButtonLeft, down);
            });
        // Only the press is queued here, without a release, as the press by itself ends the
        // selection.
        right_button(o, false);
    }
    // The right button pressed (and released when release is set).
    void right_button(ViewerObject* o, bool release = true) {
        // The press comes first, and the release is queued only when it was asked for.
        for (bool down : {true, false}) {
            if (!down && !release) break;
            queue([this, o, down](const plat::ScriptContext&) {
                const GrRect& r = *object_data_rect(o, 0);
                plat::inject_mouse_move_at(area_, r.x + 5, height_ - (r.y + r.h / 2));
                plat::inject_button_at(area_, r.x + 5, height_ - (r.y + r.h / 2), plat::kButtonRight, down);
            });
        }
    }
};

// Lines of fraction 0.6 and half width 3 points at indices 100 and 120.
std::vector<std::int32_t> two_lines() {
    // The lines overlap slightly through their Lorentz tails. Index 120 holds its own 6000 plus
    // about 132 from the line at 100, and index 100 holds 10000 plus about 79 from the line at
    // 120.
    std::vector<std::int32_t> v(400);
    for (int k = 0; k < 400; ++k)
        v[static_cast<std::size_t>(k)] =
            static_cast<std::int32_t>(std::lround(mixed(k - 100.0, 10000.0, 3.0, 0.6) + mixed(k - 120.0, 6000.0, 3.0, 0.6)));
    return v;
}

TEST_F(PeakRemovalTest, ClickedPeakLosesItsFittedLineAndTheHistoryRecordsIt) {
    const std::vector<std::int32_t> before = two_lines();
    ViewerObject* o = spectrum(before, 50, 200, {peak_at(101.0f), peak_at(121.0f)});
    std::string trace_name;
    // The run step sits between the two answers because the temporary trace exists only at that
    // stage; its name is noted there for the check further down.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_run([&, o](const plat::ScriptContext&) {
                           if (o->data_set_count > 1) trace_name = data_set_name(o, 1);
                       }),
                       plat::step_answer(plat::BoxResult::Yes)});
    // The input must be queued before the command is called, since the command uses it up before
    // it returns.
    click_point_then_end(o, 121.0);
    ASSERT_EQ(interactive_deconvolution(&s(), o, 2, 0.6, 3.0), 0);

    const std::vector<std::int32_t> after = points(o);
    // Outside the fit's points nothing changed.
    for (int k : {0, 49, 200, 399}) EXPECT_EQ(after[static_cast<std::size_t>(k)], before[static_cast<std::size_t>(k)]) << k;
    // The line at 120 is gone (what stays is the other line's tail and its
    // own height share at 120), the line at 100 stays.
    for (int k = 112; k <= 128; ++k)
        EXPECT_LT(std::abs(after[static_cast<std::size_t>(k)] - std::lround(mixed(k - 100.0, 10000.0, 3.0, 0.6))), 300)
            << k;
    // Removing the line at 120 also takes away its tail of about 79 under the other peak, so this
    // point should come down from about 10079 to about 10000.
    EXPECT_NEAR(after[100], before[100] - mixed(20.0, 6000.0, 3.0, 0.6), 200.0);
    EXPECT_GT(after[100], 9000);
    EXPECT_EQ(trace_name, "all peaks fitted");
    EXPECT_EQ(o->data_set_count, 1);  // and gone afterwards
    // The command takes the line out of the points but leaves the list alone: both peaks stay,
    // with their positions and volumes.
    ASSERT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(peak_list(o, 0)[1].w2, 121.0f);
    EXPECT_EQ(peak_list(o, 0)[1].volume, 7.0);
    ASSERT_EQ(o->history.count, 1);
    EXPECT_EQ(o->history.entries[0].command, "PREP_FIT");
    // Peak positions are recorded 0-based, so w2 = 121 appears as 120, while the shown columns 50
    // to 200 stay 1-based. All fitted peaks are listed first, then the ones removed.
    EXPECT_EQ(o->history.entries[0].arguments,
              "FUNCTION=2 FGAUSS=0.600000 HWB=3.000000 NPfitNP=2 Pfit1NP=100 Pfit2NP=120 FW_FCOL=50 FW_LCOL=200 "
              "FW_FROW=1 FW_LROW=1 NPfitremoveNP=1 Pfitremove1NP=120");
    EXPECT_EQ(g_info_line, "fixed gauss/lorentz, f = 0.60");
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PeakRemovalTest, NoAnswerNoClickOrAFailedFitChangeNothing) {
    const std::vector<std::int32_t> before = two_lines();
    ViewerObject* o = spectrum(before, 50, 200, {peak_at(101.0f), peak_at(121.0f)});
    // "Ok ?" answered no.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::No)});
    interactive_deconvolution(&s(), o, 2, 0.6, 3.0);
    EXPECT_EQ(points(o), before);
    EXPECT_EQ(o->data_set_count, 1);
    // Yes, then the right button at once.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes)});
    // The right button comes without a click on a peak before it, so the selection ends empty and
    // nothing is subtracted.
    right_button(o);
    interactive_deconvolution(&s(), o, 2, 0.6, 3.0);
    EXPECT_EQ(points(o), before);
    EXPECT_EQ(o->data_set_count, 1);
    // The fit fails.
    peak_fit_1d_set(&failing_fit);
    // The second answer closes the message box about the failed fit; the question about the result
    // is not reached.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok)});
    interactive_deconvolution(&s(), o, 2, 0.6, 3.0);
    // The counting fit was installed only for this last run, so one call is the full number
    // expected.
    EXPECT_EQ(g_fit_calls, 1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Deconvolution failed");
    EXPECT_EQ(points(o), before);
    EXPECT_EQ(o->data_set_count, 1);
    ASSERT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
    EXPECT_EQ(o->history.count, 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PeakRemovalTest, AWidthBelowOnePointIsGivenAsOnePoint) {
    ViewerObject* o = spectrum(two_lines(), 50, 200, {peak_at(101.0f)});
    PeakFit1dRequest seen;
    // The replacement fit is a lambda without captures, so it can reach the local request only
    // through a static pointer.
    static PeakFit1dRequest* out = nullptr;
    out = &seen;
    peak_fit_1d_set([](const SpectrumHeader&, const std::int32_t*, const PeakFit1dRequest& r,
                       const PeakFit1dOutputs&) {
        *out = r;
        return -1;
    });
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok)});
    interactive_deconvolution(&s(), o, 2, 0.6, 0.4);
    // The width of 0.4 Hz is 0.4 points at 1 Hz per point and is raised to one full point before
    // the fit sees it.
    EXPECT_EQ(seen.width, 1.0);
    EXPECT_EQ(seen.extent, 0.0);
    EXPECT_EQ(seen.interactive, 0);
    EXPECT_EQ(seen.algorithm, 0);
    EXPECT_EQ(seen.constraints, 0);
}

TEST_F(PeakRemovalTest, AFitListTooLongForTheHistoryRecordsNoEntry) {
    // 40 lines every 20 points: the "fit" list does not fit into 511
    // characters.
    std::vector<std::int32_t> data(1000, 0);
    std::vector<PeakRecord> peaks;
    // The centres run from 100 to 880, which makes 40 peaks. Their entries alone, such as "
    // Pfit10NP=280", come to 511 characters, so with the leading arguments the text is too long.
    for (int c = 100; c < 900; c += 20) {
        // Each peak is a triangle of 1000 at the centre falling to 400 six points away. Neighbours
        // are 20 points apart, so they do not overlap.
        for (int k = c - 6; k <= c + 6; ++k) data[static_cast<std::size_t>(k)] += 1000 - 100 * std::abs(k - c);
        peaks.push_back(peak_at(static_cast<float>(c) + 1.0f));
    }
    ViewerObject* o = spectrum(data, 1, 1000, peaks);
    peak_fit_1d_set(&placing_fit);
    // The middle answer is for the additional message that the history will be incomplete.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok),
                       plat::step_answer(plat::BoxResult::Yes)});
    click_point_then_end(o, 501.0);
    interactive_deconvolution(&s(), o, 2, 0.6, 3.0);
    bool told = false;
    // All boxes are searched, because the question about the result can follow the message.
    for (const plat::ShownRecord& r : shown())
        told |= r.text == "can not put all arguments to history\nHistory will be incomplete";
    EXPECT_TRUE(told);
    EXPECT_LT(points(o)[500], 500);  // the clicked peak was removed
    // The removal itself goes through, but no shortened entry is stored: an entry with missing
    // arguments could not repeat the command.
    EXPECT_EQ(o->history.count, 0);
}

// --- symmetrisation ------------------------------------------------------------------------

TEST_F(PeakRemovalTest, SymmetrisationByMode) {
    // The peak at position 5 is index 4, with 7, 3, 1, 0 going left and 6, 2, 1, 0 going right.
    // Mode 0 carries the left side over to the right, so index 5 turns from 6 into 7. Mode 1
    // carries the right side to the left, so index 3 turns from 7 into 6. Mode 2 keeps the points
    // but is still recorded.
    const std::vector<std::int32_t> data = {0, 1, 3, 7, 9, 6, 2, 1, 0};
    struct Case {
        int mode;
        plat::BoxResult answer;
        std::vector<std::int32_t> result;
        const char* history;  // null: no entry
    } cases[] = {
        {0, plat::BoxResult::Yes, {0, 1, 3, 7, 9, 7, 3, 1, 0}, "REPLACE=1 TYPE= 0 NPsymNP=1 Psym1NP=4"},
        {1, plat::BoxResult::Yes, {0, 1, 2, 6, 9, 6, 2, 1, 0}, "REPLACE=1 TYPE= 1 NPsymNP=1 Psym1NP=4"},
        {2, plat::BoxResult::Yes, data, "REPLACE=1 TYPE= 2 NPsymNP=1 Psym1NP=4"},
        {0, plat::BoxResult::No, data, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Every case gets a new object, so points and history start clean and a count of 1 belongs
        // to this case alone.
        ViewerObject* o = spectrum(data, 1, 9, {peak_at(5.0f)});
        std::vector<std::int32_t> shown_trace;
        plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_run([&, o](const plat::ScriptContext&) {
                               // Without a second data set there is no trace to read. Returning
                               // early leaves shown_trace empty, and the comparison after a Yes
                               // then fails instead of reading a missing trace.
                               if (o->data_set_count < 2) return;
                               EXPECT_STREQ(data_set_name(o, 1), "symmetrised");
                               const std::int32_t* p = object_data_points(o, 1);
                               shown_trace.assign(p, p + 9);
                           }),
                           plat::step_answer(c.answer)});
        ASSERT_EQ(symmetrize_peaks(&s(), o, c.mode), 0);
        EXPECT_EQ(points(o), c.result);
        // What was shown for approval must be exactly what is written to the data.
        if (c.answer == plat::BoxResult::Yes) EXPECT_EQ(shown_trace, c.result);
        EXPECT_EQ(o->data_set_count, 1);  // "symmetrised" is gone
        if (c.history == nullptr) {
            EXPECT_EQ(o->history.count, 0);
        } else {
            ASSERT_EQ(o->history.count, 1);
            EXPECT_EQ(o->history.entries[0].command, "PREP_SYMMETRIZE_PEAK");
            EXPECT_EQ(o->history.entries[0].arguments, c.history);
        }
        EXPECT_EQ(s().command_state, 0);
    }
}

TEST_F(PeakRemovalTest, PeaksAtTheEndsMirrorOnlyInsideTheData) {
    const std::vector<std::int32_t> data = {5, 9, 3, 1, 0, 1, 3, 9, 5};
    for (int mode : {0, 1}) {
        // Positions 1.5 and 7.5 resolve to indices 1 and 7, the two points of height 9, each with
        // a single point between it and the end of the data.
        ViewerObject* o = spectrum(data, 1, 9, {peak_at(1.5f), peak_at(7.5f)});
        plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes)});
        symmetrize_peaks(&s(), o, mode);
        // In mode 0 only index 8 changes, taking the 3 from index 6; index 2 does not take the 5
        // from the first point. Mode 1 is the mirror image: index 0 takes 3 from index 2, and
        // index 6 keeps its 3.
        const std::vector<std::int32_t> want = mode == 0 ? std::vector<std::int32_t>{5, 9, 3, 1, 0, 1, 3, 9, 3}
                                                         : std::vector<std::int32_t>{3, 9, 3, 1, 0, 1, 3, 9, 5};
        EXPECT_EQ(points(o), want) << mode;
    }
}

TEST_F(PeakRemovalTest, AHeaderLongerThanThePointsIsLeftAlone) {
    const std::vector<std::int32_t> before = two_lines();
    ViewerObject* o = spectrum(before, 50, 200, {peak_at(101.0f), peak_at(121.0f)});
    // The header now claims 500 points while only 400 are held, so trusting it would read past the
    // end of the data.
    object_data_header(o, 0)->SI[0] = static_cast<int>(before.size()) + 100;
    peak_fit_1d_set(&placing_fit);
    // Both commands still return 0. The refusal shows in what did not happen: no fit call, no
    // message box, no extra data set and no history entry.
    EXPECT_EQ(interactive_deconvolution(&s(), o, 2, 0.6, 3.0), 0);
    EXPECT_EQ(symmetrize_peaks(&s(), o, 0), 0);
    EXPECT_EQ(g_fit_calls, 0);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(points(o), before);
    EXPECT_EQ(o->data_set_count, 1);
    EXPECT_EQ(o->history.count, 0);
}

TEST_F(PeakRemovalTest, OtherObjectKindsAreLeftAlone) {
    // Both commands work on 1D data only. On a 2D object they return 0 and must leave neither a
    // temporary data set nor a history entry.
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 16, 16, 100);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(symmetrize_peaks(&s(), o, 0), 0);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(interactive_deconvolution(&s(), o, 2, 0.6, 3.0), 0);
    take_problems();
    EXPECT_EQ(o->data_set_count, 1);
    EXPECT_EQ(o->history.count, 0);
}

}  // namespace
