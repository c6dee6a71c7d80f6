// The interactive quantification in the headless tool window: picking the
// pure compounds and the mixture, the factor legend, scaling a compound
// with the pointer, the result options, the result file and the stored
// sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "demo_data.h"
#include "forms/form_layout_check.h"
#include "platform/script_queue.h"
#include "toolkit/settings_store.h"
#include "tools/Viewer_algebra.h"
#include "tools/algebra_engine.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Runs the interactive quantification from the picks to its end in two windows, one holding two
// overlaid 1D spectra and the other the mixture. The command does not return until the interaction
// is over, so each test first prepares the stored settings, the clicks and the scripted dialog
// answers, and calls it last. Anything that must be seen halfway, such as the legend, is read by a
// queued step. Afterwards the tests check the return value, the legend, the data sets of the
// mixture window, the written files and the messages shown.
class QuantifyTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // Saved before the registration below replaces the services, so that TearDown can put them
        // back for tests that follow.
        old_tools_ = tool_window_services();
        tool_window_register();
        ASSERT_EQ(vexa_demo::write_examples(dir_.file("ex")), 0);
        namespace fs = std::filesystem;
        // All three copies hold the same spectrum, so the expected sum is a plain multiple of one
        // data set, while their different paths let the result file tell the compounds apart.
        for (const char* copy : {"a", "b", "mix"}) {
            fs::create_directories(dir_.file(copy));
            fs::copy(dir_.file("ex/nmr_1d"), dir_.file(std::string(copy) + "/nmr_1d"), fs::copy_options::recursive);
        }
        // The windows do not overlap (y 60 to 260 and 320 to 520), so a click at the centre of one
        // cannot land in the other.
        pure_ = add(kKind1D, 2, GrRect{100, 60, 700, 200});
        mix_ = add(kKind1D, 1, GrRect{100, 320, 700, 200});
        read_into(pure_, 0, dir_.file("a/") + vexa_demo::kExample1d);
        read_into(pure_, 1, dir_.file("b/") + vexa_demo::kExample1d);
        read_into(mix_, 0, dir_.file("mix/") + vexa_demo::kExample1d);
        select_object_ptr(&s(), pure_);
        // The places the command's redraws keep: compounds below, mixture
        // above.
        const float below[4] = {0.1f, 0.05f, 0.8f, 0.4f}, above[4] = {0.1f, 0.55f, 0.8f, 0.4f};
        std::copy(below, below + 4, pure_->relative_rect);
        std::copy(above, above + 4, mix_->relative_rect);
    }
    void TearDown() override {
        install_tool_window_services(old_tools_);
        MouseWindowTest::TearDown();
    }
    // The header is read first because its SI[0] gives the number of points to allocate. A failed
    // ASSERT leaves only this helper; SetUp goes on after it.
    static void read_into(ViewerObject* o, int i, const std::string& path) {
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(fb_read(&d->header, path.c_str()), 0);
        d->points.assign(static_cast<std::size_t>(d->header.SI[0]), 0);
        ASSERT_EQ(io_read_1d(&d->header, d->points), 0);
    }
    void click(const GrRect& r) {
        press(r.x + r.w / 2, r.y + r.h / 2);
        release(r.x + r.w / 2, r.y + r.h / 2);
    }
    // Reads the text of the last data set in the mixture window. That is the sum once the command
    // has appended it; a missing text gives an empty string.
    std::string legend() {
        const std::string* t = data_set_origin_text_ref(mix_, mix_->data_set_count - 1);
        return t != nullptr ? *t : "";
    }
    static std::string session_folder() {
        char dir[kSessionPathSize];
        return session_dir_path(dir, sizeof dir) == 0 ? dir : "";
    }

    ToolWindowServices old_tools_{};
    ViewerObject* pure_ = nullptr;
    ViewerObject* mix_ = nullptr;
};

TEST_F(QuantifyTest, ScaledCompoundFactorsTheResultFileAndTheStoredSum) {
    const std::string factors_file = dir_.file("out/quantify_result.txt");
    const std::string spectrum = dir_.file("sum");
    std::filesystem::create_directories(dir_.file("out"));
    // Keep, normalise, save the factors and the spectrum.
    settings_save("valgebra_quant_par", "%d %d %d %d %f", 1, 1, 1, 1, 100.0f);
    settings_save("valgebra_result", "%s", factors_file.c_str());
    settings_save("valgebra_quant_result", "%s", spectrum.c_str());

    click(pure_->rect);
    click(mix_->rect);
    plat::script_push(form_layout::ok());  // the options of the compounds
    std::string first_legend, scaled_legend;
    queue([&](const plat::ScriptContext&) { first_legend = legend(); });
    // Compound 1's icon (where the redraw put it), then three steps up
    // in the compounds' window.
    auto at = [&](auto where, int dy, bool down) {
        queue([this, where, dy, down](const plat::ScriptContext&) {
            const GrRect r = where();
            plat::inject_button_at(area_, r.x + r.w / 2, height_ - (r.y + r.h / 2 + dy), plat::kButtonLeft, down);
        });
    };
    auto icon = [this] { return pure_->data_sets[0].selector_box; };
    auto window = [this] { return pure_->rect; };
    // Press and release on the icon choose the compound; the next press, in the window, starts the
    // drag that the moves below continue until the release at 30.
    at(icon, 0, true);
    at(icon, 0, false);
    at(window, 0, true);
    for (int dy : {10, 20, 30})
        queue([this, dy](const plat::ScriptContext&) {
            const GrRect r = pure_->rect;
            plat::inject_mouse_move_at(area_, r.x + r.w / 2, height_ - (r.y + r.h / 2 + dy));
        });
    at(window, 30, false);
    // The legend has to be read before Escape ends the scaling, since normalising then rewrites
    // it.
    queue([&](const plat::ScriptContext&) {
        scaled_legend = legend();
        plat::inject_key(plat::kKeyEscape, 0, true);
    });
    plat::script_push({form_layout::ok(), plat::step_close()});  // result options, the file shown
    ASSERT_EQ(algebra_interactive_quantify(rec_), 0);

    EXPECT_EQ(first_legend, "0.50 0.50 ");
    // Each of the three moves multiplies the factor by 1.1: 0.5, 0.55, 0.605, 0.6655. Compound 2
    // stays at 0.5.
    EXPECT_EQ(scaled_legend, "0.67 0.50 ");  // 0.5 x 1.1^3 = 0.6655
    // The largest factor, 0.6655, becomes 100, and the other 0.5 / 0.6655 x 100 = 75.13. The
    // result file has the same value with three decimals.
    EXPECT_EQ(legend(), "100.00 75.13 ");     // normalised to the largest
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(mix_->data_set_count, 2);  // kept in memory
    EXPECT_EQ(vexa_test::read_file(factors_file),
              "VEXA quantify result\n\nmixture: " + dir_.file("mix/") + vexa_demo::kExample1d +
                  "\n\nfactor     individual compound\n 100.000   " + dir_.file("a/") + vexa_demo::kExample1d +
                  "\n  75.131   " + dir_.file("b/") + vexa_demo::kExample1d + "\n");

    // The sum, the same spectrum 0.6655 + 0.5 times, read back with its
    // exponent.
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, (spectrum + "/1r").c_str()), 0);
    std::vector<int32_t> stored(static_cast<std::size_t>(h.SI[0]));
    ASSERT_EQ(io_read_1d(&h, stored), 0);
    // Index 1 is the sum, appended after the mixture itself at index 0.
    const int32_t* sum = object_data_points(mix_, 1);
    const auto* a = dynamic_cast<DataSet1D*>(pure_->data_sets[0].record.get());
    for (std::size_t j = 0; j < stored.size(); j += 97) {
        // Normalising changes the reported factors only: the points keep the weights 0.6655 + 0.5
        // = 1.1655. The tolerance leaves room for rounding to integers.
        EXPECT_NEAR(sum[j], a->points[j] * (0.5 * 1.1 * 1.1 * 1.1 + 0.5), 2.0) << j;
        // Stored integers are scaled by a power of two, so the real value is stored x 2^NC_proc.
        EXPECT_NEAR(std::ldexp(static_cast<double>(stored[j]), h.NC_proc), sum[j], 1.0) << j;
    }
}

// Each case turns on just one of the two outputs and makes that one fail. The command still
// returns 0, because a failed write is reported in a message box and does not undo the
// quantification.
TEST_F(QuantifyTest, WriteErrorsAreShownAndTheCommandEndsNormally) {
    struct Case {
        const char* what;
        int save_factors, save_spectrum;
        const char* factor_file;
        bool fail_copy;
        const char* message;
    };
    const Case cases[] = {
        {"scaled copy", 0, 1, "unused.txt", true, "out of memory error\ncan not write spectrum to disk"},
        {"full disk", 1, 0, "/dev/full", false, "/dev/full"},
    };
    for (const Case& c : cases) {
        settings_save("valgebra_quant_par", "%d %d %d %d %f", 1, 0, c.save_factors, c.save_spectrum, 100.0f);
        settings_save("valgebra_result", "%s", c.factor_file);
        settings_save("valgebra_quant_result", "%s", dir_.file(c.what).c_str());
        select_object_ptr(&s(), pure_);
        click(pure_->rect);
        click(mix_->rect);
        plat::script_push(form_layout::ok());
        // Escape with no drag before it ends the scaling at the starting factors; the Ok answer
        // pushed next closes the error message.
        queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
        plat::script_push({form_layout::ok(), plat::step_answer(plat::BoxResult::Ok)});
        if (c.fail_copy) algebra_fail_next_allocation(3);
        EXPECT_EQ(algebra_interactive_quantify(rec_), 0) << c.what;
        ASSERT_FALSE(shown().empty());
        EXPECT_NE(shown().back().text.find(c.message), std::string::npos) << shown().back().text;
        // No spectrum may exist in either case: in the first its write failed, in the second it
        // was not asked for.
        EXPECT_FALSE(std::filesystem::exists(dir_.file(c.what) + "/1r")) << c.what;
        EXPECT_EQ(s().command_state, 0);
        // The sum is kept in memory even after a failed write, so it is removed to let the next
        // case start with the mixture alone.
        remove_data_set(&s(), mix_, mix_->data_set_count - 1);
    }
    // Clears the forced failure so it cannot reach a later test.
    algebra_fail_next_allocation(0);
}

// Unlike a failed write, a refused pick returns -1 and adds no data set. The first part picks the
// same window for both roles.
TEST_F(QuantifyTest, RefusalsEndTheCommand) {
    click(pure_->rect);
    click(pure_->rect);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(algebra_interactive_quantify(rec_), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text,
              "Spectrum of mixture and spectra of overlaid pure\ncompounds must be in different windows");
    EXPECT_EQ(mix_->data_set_count, 1);
    EXPECT_EQ(s().command_state, 0);

    // The mixture picked as compounds: one data set only.
    click(mix_->rect);
    // One click is enough here, as the number of compounds is checked before the mixture is
    // picked.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(algebra_interactive_quantify(rec_), -1);
    EXPECT_EQ(shown().back().text, "at least two pure compounds are needed");
}

}  // namespace
