// The spectra-algebra tool: its menu and toolbar, the factor legend, the sum
// of pure compounds onto a mixture, and one operation run with scripted
// answers over the spectra of the window into the session folder.
#include "tools/Viewer_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "demo_data.h"
#include "forms/form_layout_check.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "tools/algebra_engine.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The spectra-algebra tool is checked from its fixed tables up to a whole operation. The linear
// combination works on data sets that put_data_set builds in memory, while the mean runs on
// example files, with the dialogs answered from a script, and its stored result is read back from
// the session folder. The last test swaps one service of the tool window for a callback that
// records the hint and cancels, then puts the saved services back.
TEST(AlgebraTool, MenuToolbarAndFactorText) {
    std::vector<std::string> labels;
    // The table ends at a null label; an empty label is an entry of its own and stays in the list.
    for (MenuEntry* e = algebra_menu(); e->label != nullptr; ++e) labels.push_back(e->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Linear combination", "Sum", "Mean", "Upper envelope", "Lower envelope",
                                                "", "Statistics", "Similarity", "", "Interactive quantification"}));
    std::vector<int> icons;
    // Buttons with a negative image number have no icon to compare and are passed over.
    for (const ToolButton* b = algebra_tool_buttons(); b->label != nullptr; ++b)
        if (b->image >= 0) icons.push_back(b->image);
    EXPECT_EQ(icons, (std::vector<int>{49, 50, 51, 52, 53, 83, 84, 124}));

    std::string text = "old text";
    const float two[] = {0.5f, 0.5f};
    algebra_format_values(&text, two, 2);
    EXPECT_EQ(text, "0.50 0.50 ");  // replaced, not appended
    // 0.5 x 1.1 x 1.1 x 1.1 is 0.6655, shown as 0.67: two decimals, and a blank after each value,
    // the last one included.
    const float three[] = {0.5f * 1.1f * 1.1f * 1.1f, 12.25f, -1.0f};
    algebra_format_values(&text, three, 3);
    EXPECT_EQ(text, "0.67 12.25 -1.00 ");
}

// A 1D data set of the object with its header on 10 .. 0 ppm and points.
void put_data_set(ViewerObject* o, int i, const std::vector<int32_t>& points, double offset = 10.0) {
    // A new slot sets the count to i + 1, so an object has to be filled from index 0 upwards
    // without gaps. An existing slot keeps its record and gets a new header and points.
    if (i >= o->data_set_count) {
        o->data_sets[i].record = new_data_set(kKind1D);
        o->data_set_count = i + 1;
    }
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
    ASSERT_NE(d, nullptr);
    d->header = SpectrumHeader{};
    d->header.dim_code = 1;
    d->header.DataTypeCode = kDataNmr;
    d->header.SI[0] = d->header.SI[1] = static_cast<int32_t>(points.size());
    d->header.SF[0] = d->header.SF[1] = 400.0f;
    d->header.width[0] = d->header.width[1] = 10.0f;
    d->header.low_edge[0] = d->header.low_edge[1] = static_cast<float>(offset - 10.0);
    // Has to follow the assignments above, since the header is its one source for what it derives.
    fb_derive(&d->header);
    d->points = points;
}

TEST(AlgebraTool, LinearCombinationOfPureCompounds) {
    auto state = new_viewer_state();
    ViewerObject* pure = append_object(state.get(), kKind1D);
    ViewerObject* mix = append_object(state.get(), kKind1D);
    const int n = 64;
    std::vector<int32_t> a(n), b(n), zero(n, 0);
    for (int j = 0; j < n; ++j) a[j] = 100 * j, b[j] = 1000 - 7 * j;
    put_data_set(pure, 0, a);
    put_data_set(pure, 1, b);
    put_data_set(mix, 0, a);
    put_data_set(mix, 1, zero);  // the sum
    const float factors[] = {0.5f, 2.0f};
    std::vector<float> work(n);
    ASSERT_EQ(algebra_linear_combination(pure, mix, factors, work.data()), 0);
    // Fetched once and read again after the later calls, which holds because the test never
    // refills the data sets of mix after this.
    const int32_t* sum = object_data_points(mix, 1);
    // Only the pure compounds enter the sum, not the mixture's own points: for j = 1 it is 0.5 x
    // 100 + 2 x 993 = 2036.
    for (int j = 0; j < n; ++j) EXPECT_EQ(sum[j], static_cast<int32_t>(0.5 * a[j] + 2.0 * b[j])) << j;

    // A sum beyond the stored range is scaled so that its largest value fits.
    std::vector<int32_t> big(n, 2000000000);
    // Doubling gives 4.0e9 for most points and 2.0e9 here. Scaling the first down to 2147483647
    // takes this one to half of that, with 2 allowed for rounding.
    big[3] = 1000000000;
    put_data_set(pure, 0, big);
    put_data_set(pure, 1, zero);
    const float double_it[] = {2.0f, 1.0f};
    ASSERT_EQ(algebra_linear_combination(pure, mix, double_it, work.data()), 0);
    EXPECT_EQ(sum[0], 2147483647);
    EXPECT_NEAR(sum[3], 2147483647 / 2, 2);

    // A compound on another axis adds only where it covers the mixture.
    put_data_set(pure, 0, std::vector<int32_t>(n, 50), 5.0);
    put_data_set(pure, 1, std::vector<int32_t>(n, 10));
    const float ones[] = {1.0f, 1.0f};
    ASSERT_EQ(algebra_linear_combination(pure, mix, ones, work.data()), 0);
    // The first compound covers 5 to -5 ppm and the mixture 10 to 0, so the start gets 10 alone
    // and a point near the end 50 + 10. The old sum is replaced, not added to.
    EXPECT_EQ(sum[0], 10);
    EXPECT_EQ(sum[n - 3], 60);
}

// Adds nothing to GuiTest but a name for the tests; dir_ comes from that base.
class AlgebraRunTest : public vexa_test::GuiTest {};

TEST_F(AlgebraRunTest, MeanOfTheWindowsSpectraIntoTheSessionFolder) {
    ASSERT_EQ(vexa_demo::write_examples(dir_.file("examples")), 0);
    const std::string first = dir_.file("examples/") + vexa_demo::kExample1d;
    std::filesystem::create_directories(dir_.file("copy"));
    // The second spectrum is a copy of the first, so their mean equals either one and the expected
    // values can come from the first file alone.
    std::filesystem::copy(dir_.file("examples/nmr_1d"), dir_.file("copy/nmr_1d"), std::filesystem::copy_options::recursive);
    const std::string second = dir_.file("copy/") + vexa_demo::kExample1d;

    auto state = new_viewer_state();
    ViewerObject* o = append_object(state.get(), kKind1D);
    for (int i = 0; i < 2; ++i) {
        if (i >= o->data_set_count) {
            o->data_sets[i].record = new_data_set(kKind1D);
            o->data_set_count = i + 1;
        }
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
        ASSERT_EQ(fb_read(&d->header, (i == 0 ? first : second).c_str()), 0);
    }
    state->current = o;
    // The window's spectra; the options with "save spectrum" (stored as on)
    // switched off.
    plat::script_push({form_layout::ok(), form_layout::toggle(7), form_layout::ok()});
    ::testing::internal::CaptureStdout();
    const int rc = algebra_run(state.get(), nullptr, kAlgebraMean);
    const std::string said = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << said;

    char session[kSessionPathSize];
    ASSERT_EQ(session_dir_path(session, sizeof session), 0);
    // Despite its name this is the path of the 1r data file. The session path is joined without a
    // separator, so it must end in one.
    const std::string folder = std::string(session) + "algebra/data/1r";
    SpectrumHeader result{}, example{};
    ASSERT_EQ(fb_read(&result, folder.c_str()), 0);
    ASSERT_EQ(fb_read(&example, first.c_str()), 0);
    std::vector<int32_t> stored(static_cast<std::size_t>(result.SI[0])), points(stored.size());
    ASSERT_EQ(io_read_1d(&result, stored), 0);
    ASSERT_EQ(io_read_1d(&example, points), 0);
    const int e = -result.NC_proc;
    EXPECT_GT(e, 0);
    for (std::size_t j = 0; j < points.size(); ++j) {
        const double real = std::ldexp(static_cast<double>(points[j]), example.NC_proc);
        // The example's integer is turned into a real intensity with its own exponent, then scaled
        // by the result's and cut off towards zero. ASSERT stops at the first wrong point.
        ASSERT_EQ(stored[j], static_cast<int32_t>(std::trunc(std::ldexp(real, e)))) << j;
    }
}

}  // namespace

#include "viewer/model/model_tool_window.h"

namespace {

// Static because the replacement callback captures nothing and needs a place to record what it was
// shown.
std::vector<std::string>& hints_seen() {
    static std::vector<std::string> seen;
    return seen;
}

// Quantifying from a window of one data set shows the hint of the two pure
// compounds; cancelling it ends the operation, and the hint's switch is
// stored.
TEST_F(AlgebraRunTest, QuantifyFromAWindowOfOneSpectrumShowsTheHint) {
    auto state = new_viewer_state();
    ViewerObject* o = append_object(state.get(), kKind1D);
    put_data_set(o, 0, std::vector<int32_t>(16, 1));
    state->current = o;
    // Starts from the services in use and changes one callback, so the others go on working as
    // before.
    ToolWindowServices services = tool_window_services();
    services.show_hint_text = [](const char* text, int* show) {
        hints_seen().emplace_back(text ? text : "");
        *show = 0;  // the user switches the hint off
        return 0;   // and cancels
    };
    const ToolWindowServices saved = install_tool_window_services(services);
    hints_seen().clear();
    AlgebraJob job;
    EXPECT_EQ(algebra_select_spectra(state.get(), &job, kAlgebraQuantify), -1);
    ASSERT_EQ(hints_seen().size(), 1u);
    EXPECT_EQ(hints_seen()[0], "Can not use spectra from current window\nbecause at least two pure compounds are needed");
    // The default asked for is 1, so a 0 can only be the stored switch.
    EXPECT_EQ(settings_load_int("valgebra_hints", 1), 0);
    install_tool_window_services(saved);
}

}  // namespace
