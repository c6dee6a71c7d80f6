// Mixture quantification by reference spectra: weight files, the input
// files of the profile analysis, the calculated mixture, and the command
// with scripted clicks, boxes and forms on two objects on screen.
#include "patterns/mixture_quantification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "display/stack_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_regions_fixture.h"
#include "patterns/profile_analysis.h"
#include "profiling/profile_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/vuvod_select.h"

namespace {

using form_layout::cancel;
using form_layout::ok;

// These answers are queued before the call that opens the box, in the order in which the boxes
// appear.
plat::ScriptStep box_ok() { return plat::step_answer(plat::BoxResult::Ok); }
plat::ScriptStep yes() { return plat::step_answer(plat::BoxResult::Yes); }
plat::ScriptStep no() { return plat::step_answer(plat::BoxResult::No); }

// Adds to the region tests what a quantification needs: spectra written to disk and read back into
// screen objects, and the console text of the profile analysis.
class MixtureTest : public regions_test::RegionsTest {
protected:
    void SetUp() override {
        RegionsTest::SetUp();
        // Patterns left in the pool by an earlier test could otherwise be offered or chosen in
        // this one.
        pattern_pool_clear();
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        profile_set_console_sink([this](std::string_view t) { console_.append(t); });
        rec_->button_callback = nullptr;
        const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
    }
    void TearDown() override {
        // The pattern lists are emptied before the base class tears down. Object slots can be
        // null, hence the check.
        for (int k = 0; k < s().object_count; ++k)
            if (ViewerObject* o = s().objects[k].get()) o->patterns.clear();
        profile_set_console_sink(nullptr);
        RegionsTest::TearDown();
    }
    std::string data(const std::string& name) const { return dir_.file("nmr/" + name + "/1/pdata/1/1r"); }
    std::string weight_text(const std::string& path) const { return vexa_test::read_file(path + ".weight"); }
    // A 1D object over rect whose data sets are the files, read back.
    ViewerObject* object_of(const std::vector<std::string>& paths, GrRect rect) {
        // The files must already be written with kSi points each, because the buffer below is
        // sized to that before reading.
        ViewerObject* o = add(kKind1D, static_cast<int>(paths.size()), rect);
        // Redraws lay the objects out from their fractions of the drawing area.
        const GrRect area = drawing_area_rect();
        rects_to_relative(&area, &o->rect, o->relative_rect, 1);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            trace_1d(o, static_cast<int>(i), profile_test::kSi, 1, profile_test::kSi);
            auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
            // trace_1d has filled in a header of its own; it is reset so that only what fb_read
            // takes from the file remains.
            d->header = SpectrumHeader{};
            EXPECT_EQ(fb_read(&d->header, paths[i].c_str()), 0);
            d->points.assign(profile_test::kSi, 0);
            EXPECT_EQ(io_read_1d(&d->header, d->points), 0);
            // The trace refers to the header and the points by address. It is set after assign,
            // which may move the buffer; a later resize of points would need the same two lines
            // again.
            d->trace.data_set = &d->header;
            d->trace.data = d->points.data();
        }
        return o;
    }
    // The example spectra of the profile analysis tests.
    struct Example {
        std::string mixture, ref1, ref2;
        std::vector<std::int32_t> mix_points;
    };
    Example write_example() {
        using profile_test::add_line;
        // The line in s is common to all three spectra and serves as the standard. c1 and c2 each
        // occur in one reference and in the mixture.
        std::vector<std::int32_t> s(profile_test::kSi, 0), c1(profile_test::kSi, 0), c2(profile_test::kSi, 0);
        add_line(&s, 900, 1000);
        add_line(&c1, 200, 300);
        add_line(&c2, 500, 400);
        Example e{data("mix"), data("ref1"), data("ref2"), std::vector<std::int32_t>(profile_test::kSi)};
        // The mixture holds the first compound twice and the second by half, so an analysis
        // normalised on s should find 2 and 0.5, each divided by the same total.
        for (int k = 0; k < profile_test::kSi; ++k) e.mix_points[k] = s[k] + 2 * c1[k] + c2[k] / 2;
        profile_test::write_spectrum(e.mixture, e.mix_points);
        profile_test::write_spectrum(e.ref1, profile_test::scaled_sum(s, 1, c1, 1));
        profile_test::write_spectrum(e.ref2, profile_test::scaled_sum(s, 1, c2, 1));
        return e;
    }
    std::string console_;
};

// --- weights -----------------------------------------------------------------------

TEST_F(MixtureTest, WeightFilesAreReadWithDefaults) {
    // The two values fall back to 1 independently: the fifth case keeps weight 3 and defaults only
    // the standard. A missing equals sign or a word in place of the number also gives 1.
    struct Case {
        const char* text;
        double weight, standard;
    } cases[] = {{nullptr, 1.0, 1.0},
                 {"weight = 2.500000  weight_standard = 0.300000\n", 2.5, 0.3},
                 {"weight 2.5\n", 1.0, 1.0},
                 {"weight = abc\n", 1.0, 1.0},
                 {"weight = 3  weight_standard\n", 3.0, 1.0},
                 {"", 1.0, 1.0}};
    const std::string path = data("w");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        // Removes the file of the previous case; that no file exists yet is no error here.
        std::filesystem::remove(path + ".weight");
        if (c.text) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::FILE* f = std::fopen((path + ".weight").c_str(), "w");
            std::fputs(c.text, f);
            std::fclose(f);
        }
        // Zero is neither a default nor an expected value, so a result the call failed to set
        // would show.
        double w = 0, ws = 0;
        read_spectrum_weight(path.c_str(), &w, &ws);
        EXPECT_EQ(w, c.weight);
        EXPECT_EQ(ws, c.standard);
    }
}

// The call fills w and ws, returns 0 when the form is accepted and -1 when it is cancelled. The
// question about saving appears only after a value was changed.
TEST_F(MixtureTest, EditedWeightsAreSavedOnlyWhenChangedAndAgreed) {
    const std::string a = data("a");
    std::filesystem::create_directories(std::filesystem::path(a).parent_path());
    const char* one[] = {a.c_str()};
    double w = 0, ws = 0;
    // Unchanged: no question, no file.
    forms_test::push({ok()});
    EXPECT_EQ(store_spectrum_weights(one, &w, &ws, 1, 1), 0);
    EXPECT_EQ(w, 1.0);
    EXPECT_FALSE(std::filesystem::exists(a + ".weight"));
    // Changed, but not saved.
    std::vector<plat::ScriptStep> steps = forms_test::retype(1, "2.5");
    steps.push_back(ok());
    steps.push_back(no());
    forms_test::push(steps);
    // Answering no only skips the file: the call still succeeds and the typed 2.5 is used for this
    // run.
    EXPECT_EQ(store_spectrum_weights(one, &w, &ws, 1, 1), 0);
    EXPECT_EQ(w, 2.5);
    EXPECT_FALSE(std::filesystem::exists(a + ".weight"));
    // Changed and saved.
    steps.back() = yes();
    // The same steps run again with only the last answer replaced. No file was saved before, so
    // the form starts from 1 again and 2.5 still counts as a change.
    forms_test::push(steps);
    EXPECT_EQ(store_spectrum_weights(one, &w, &ws, 1, 1), 0);
    EXPECT_EQ(weight_text(a), "weight = 2.500000  weight_standard = 1.000000\n");
    EXPECT_EQ(texts().back(), "save/update given weights to spectra on disk ?");
    // Cancel.
    forms_test::push({cancel()});
    EXPECT_EQ(store_spectrum_weights(one, &w, &ws, 1, 1), -1);
    // Without the edit flag: read only.
    EXPECT_EQ(store_spectrum_weights(one, &w, &ws, 1, 0), 0);
    // No step is queued for this call, so it has to finish without opening a form. The file saved
    // above holds 2.500000.
    EXPECT_EQ(w, 2.5);
}

TEST_F(MixtureTest, UnwritableWeightFilesAreCounted) {
    const std::string good = data("good");
    std::filesystem::create_directories(std::filesystem::path(good).parent_path());
    // The folders of these two paths are never created, so their weight files cannot be opened for
    // writing.
    const std::string lost1 = dir_.file("missing/1/1r"), lost2 = dir_.file("missing/2/1r");
    const char* paths[] = {lost1.c_str(), good.c_str(), lost2.c_str()};
    double w[3], ws[3];
    // Fields: one per sample weight, a column, one per standard weight.
    std::vector<plat::ScriptStep> steps = forms_test::retype(0, "4");
    // The order follows the dialogs: accept the form, agree to save, then close the message about
    // the failures.
    steps.push_back(ok());
    steps.push_back(yes());
    steps.push_back(box_ok());
    forms_test::push(steps);
    // Failed saves are only reported; the weights stay usable and the call returns 0.
    EXPECT_EQ(store_spectrum_weights(paths, w, ws, 3, 1), 0);
    EXPECT_EQ(texts().back(), "Saving weight file failed in 2 (of 3) cases");
    // Only the first path's weight was edited, yet this file is written as well: one yes saves the
    // weights of all paths, which is why the message counts out of 3.
    EXPECT_EQ(weight_text(good), "weight = 1.000000  weight_standard = 1.000000\n");
}

// --- input files ----------------------------------------------------------------------

TEST_F(MixtureTest, InputFilesOfBothKinds) {
    const std::string folder = dir_.file("out");
    std::filesystem::create_directories(folder);
    // Pattern boxes are given in ppm with the left, larger value first, as they appear in the
    // input file.
    Pattern* norm = pool_pattern("normalization_region", {{1.4f, 0.8f}});
    Pattern* regions = pool_pattern("profile_pattern", {{8.3f, 7.8f}, {5.4f, 4.8f}});
    ASSERT_EQ(write_profile_lists(folder, {"/d/mix/1/pdata/1/1r", 1.0, 1.0},
                                  {{"/d/r1/1/pdata/1/1r", 1.0, 0.5}, {"/d/r2/1/pdata/1/1r", 2.25, 1.0}}),
              0);
    EXPECT_EQ(vexa_test::read_file(folder + "/mixture_spectra.txt"),
              "/d/mix/1/pdata/1/1r  weight=1.000  weight_standard=1.000\n");
    EXPECT_EQ(vexa_test::read_file(folder + "/reference_spectra.txt"),
              "/d/r1/1/pdata/1/1r   weight=1.000  weight_standard=0.500\n"
              "/d/r2/1/pdata/1/1r   weight=2.250  weight_standard=1.000\n");
    // The output folder is also entered in the file history, together with the purpose it was used
    // for.
    EXPECT_NE(vexa_test::read_file(file_history_path()).find(folder + "\t (Analytical Vantor: quantify mixture spectrum)"),
              std::string::npos);

    // The part common to both variants below. Normalisation limits are printed with six decimals,
    // keep regions with three.
    const std::string head = "profile_input.txt, generated by VEXA\n\nmixture_spectra   = " + folder +
                             "/mixture_spectra.txt\nreference_spectra = " + folder +
                             "/reference_spectra.txt\n\nNORMALISATION\nleft = 1.400000\nright = 0.800000\nEND\n"
                             "\nKEEPREGIONS\n";
    ASSERT_EQ(write_profile_input(folder, *norm, regions), 0);
    EXPECT_EQ(vexa_test::read_file(folder + "/profile_input.txt"),
              head + "number of keepregions = 2\nregion 1 = 8.300, 7.800\nregion 2 = 5.400, 4.800\nEND\n");
    // Without a region pattern the whole spectrum is divided into buckets: zero keep regions, then
    // a first and last width of 4 after END.
    ASSERT_EQ(write_profile_input(folder, *norm, nullptr), 0);
    EXPECT_EQ(vexa_test::read_file(folder + "/profile_input.txt"),
              head + "number of keepregions = 0\nEND\nfirst width = 4\nlast width  = 4\n");

    plat::script_push(box_ok());
    // The folder does not exist and is not created. The failure shows a box, so its answer is
    // queued first, and the call returns -1.
    EXPECT_EQ(write_profile_lists(dir_.file("none/at/all"), {"/d/mix/1r", 1, 1}, {}), -1);
    EXPECT_EQ(texts().back(), "Cannot create file in given output folder");
}

// --- calculated mixture ------------------------------------------------------------------

TEST(CalculatedMixture, SumsScaledToTheMixtureAndMends) {
    SpectrumHeader mix{};
    mix.SI[0] = 6;
    mix.width[0] = 6.0f;
    mix.low_edge[0] = 0.0f;
    const std::vector<std::int32_t> mix_points = {0, 10, 50, 10, 0, 0};
    const std::vector<std::int32_t> r1 = {0, 1, 2, 1, 0, 0}, r2 = {0, 0, 0, 1, 4, 1};
    // Both references share the mixture's header, so their points match the mixture's one to one.
    const std::vector<const SpectrumHeader*> headers = {&mix, &mix};
    const std::vector<std::span<const std::int32_t>> points = {r1, r2};
    std::vector<std::int32_t> out;
    const double factors[] = {2.0, 0.5};
    ASSERT_TRUE(calculated_mixture(mix, mix_points, headers, points, factors, &out));
    // Sum 0, 2, 4, 2.5, 2, 0.5 scaled by 50 / 4.
    EXPECT_EQ(out, (std::vector<std::int32_t>{0, 25, 50, 31, 25, 6}));
    const double zero[] = {0.0, 0.0};
    // All sums are 0, so there is no maximum to scale by; the result is still valid and consists
    // of six zeros.
    ASSERT_TRUE(calculated_mixture(mix, mix_points, headers, points, zero, &out));
    EXPECT_EQ(out, std::vector<std::int32_t>(6, 0));
    // A reference of 3 points over 6 .. 3 ppm: nothing beyond its points is read.
    SpectrumHeader half = mix;
    half.SI[0] = 3;
    half.width[0] = 3.0f;
    half.low_edge[0] = 3.0f;
    const std::vector<std::int32_t> short_ref = {0, 1, 2};
    const std::vector<const SpectrumHeader*> one = {&half};
    const std::vector<std::span<const std::int32_t>> short_points = {short_ref};
    // Only the first factor applies: 0, 2, 4 scaled by 12.5 gives 0, 25, 50, and the three points
    // below 3 ppm stay 0.
    ASSERT_TRUE(calculated_mixture(mix, mix_points, one, short_points, factors, &out));
    EXPECT_EQ(out, (std::vector<std::int32_t>{0, 25, 50, 0, 0, 0}));
}

// --- the command --------------------------------------------------------------------------

TEST_F(MixtureTest, ShowLastQuantification) {
    plat::script_push(box_ok());
    show_profile_results();
    EXPECT_EQ(texts().back(), "no results found");
    const std::string folder = dir_.file("res");
    std::filesystem::create_directories(folder);
    dir_.write("res/profile_analysis.res", "result\n");
    // The command finds the last results through this stored folder; before it was saved, the same
    // call reported that none were found.
    settings_save(kProfileResultsKey, "%s", folder.c_str());
    std::vector<std::string> titles;
    // The title is recorded before the window closes. Both steps are queued first because the
    // command shows the window during the call.
    plat::script_push({plat::step_run([&titles](const plat::ScriptContext& c) { titles.push_back(c.title); }),
                       plat::step_close()});
    show_profile_results_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(titles, std::vector<std::string>{"File Display"});
    EXPECT_EQ(s().command_state, 0);
}


// Two objects on screen: the mixture is picked, the other object is taken
// as the references, the normalisation box and two profile boxes are drawn,
// the weights stay, the folder is typed; the analysis finds 2 / T and 0.5 / T
// and the calculated mixture joins a new copy of the mixture.
TEST_F(MixtureTest, PatternQuantificationOfTwoObjectsOnScreen) {
    const Example e = write_example();
    ViewerObject* mix = object_of({e.mixture}, GrRect{100, 330, 800, 200});
    ViewerObject* refs = object_of({e.ref1, e.ref2}, GrRect{100, 60, 800, 200});
    const std::string folder = dir_.file("results");
    // A box drawn from left to right ppm at mid height of the object, with
    // the positions taken when the step runs (a redraw may lay the objects out anew).
    const auto box = [this](ViewerObject* o, float left, float right) {
        // One mouse event: down presses, up releases, neither moves. Object rects count y from the
        // opposite edge to the injected events, hence the subtraction from height_.
        const auto at = [this, o](float ppm, bool down, bool up, int dy) {
            // Everything is captured by value because the step runs after this call has returned
            // and its parameters are gone.
            queue([this, o, ppm, down, up, dy](const plat::ScriptContext&) {
                const int x = x_of_ppm(o, ppm);
                const int y = height_ - (o->rect.y + o->rect.h / 2 + dy);
                if (down || up)
                    plat::inject_button_at(area_, x, y, plat::kButtonLeft, down);
                else
                    plat::inject_mouse_move_at(area_, x, y);
            });
        };
        // The pointer also shifts by 10 pixels vertically on the way, so the dragged box has a
        // height as well as a width.
        at(left, true, false, 0);
        at((left + right) / 2, false, false, 5);
        at(right, false, false, 10);
        at(right, false, true, 10);
    };
    const auto end_editor = [this] {
        press(200, 200, plat::kButtonRight);
        release(200, 200, plat::kButtonRight);
    };
    plat::script_push(box_ok());  // "Select the 1D NMR spectrum of a mixture on screen"
    // This is the centre of the mixture's rect: 100 + 800 / 2 and 330 + 200 / 2.
    press(500, 430);
    release(500, 430);
    plat::script_push(box_ok());  // "... Define a region now."
    box(mix, 1.4f, 0.8f);
    end_editor();
    plat::script_push(yes());     // "Two objetcs are loaded ..."
    plat::script_push(box_ok());  // "Define regions to be used for profiling"
    box(refs, 8.3f, 7.8f);
    box(refs, 5.4f, 4.8f);
    end_editor();
    forms_test::push({ok(), ok()});  // the weights of the mixture, of the references
    forms_test::push({forms_test::set_text(0, folder), ok()});
    std::vector<std::string> windows;
    plat::script_push({plat::step_run([&windows](const plat::ScriptContext& c) { windows.push_back(c.title); }),
                       plat::step_close()});
    // Up to here the steps were only queued; this call consumes them in order, so a new dialog in
    // the command needs its answer at the matching place above.
    mixture_profiling_start(nullptr, rec_, nullptr);

    const std::vector<std::string> shown_texts = texts();
    ASSERT_GE(shown_texts.size(), 3u);
    EXPECT_EQ(shown_texts[0], "Select the 1D NMR spectrum of a mixture on screen");
    EXPECT_EQ(vexa_test::read_file(folder + "/mixture_spectra.txt"),
              e.mixture + "  weight=1.000  weight_standard=1.000\n");
    EXPECT_EQ(vexa_test::read_file(folder + "/reference_spectra.txt"),
              e.ref1 + "   weight=1.000  weight_standard=1.000\n" + e.ref2 + "   weight=1.000  weight_standard=1.000\n");
    const std::string input = vexa_test::read_file(folder + "/profile_input.txt");
    EXPECT_NE(input.find("\nKEEPREGIONS\nnumber of keepregions = 2\n"), std::string::npos) << input;
    EXPECT_EQ(windows, std::vector<std::string>{"File Display"});
    // The factors: concentration / T with T = 25000.
    char factor_lines[128];
    // Printed with six decimals, the factors are 0.000080 and 0.000020.
    std::snprintf(factor_lines, sizeof factor_lines, "ref factor = %f\nref factor = %f\n", 2.0 / 25000.0, 0.5 / 25000.0);
    EXPECT_NE(console_.find(factor_lines), std::string::npos) << console_;
    ASSERT_EQ(s().object_count, 3);
    ViewerObject* shown = s().objects[2].get();
    ASSERT_EQ(shown->data_set_count, 2);
    auto* calc = dynamic_cast<DataSet1D*>(shown->data_sets[1].record.get());
    ASSERT_NE(calc, nullptr);
    EXPECT_STREQ(calc->header.path, "calculated mixture");
    // The calculated sum is scaled to the mixture's highest point, so the maxima agree although
    // the factors are divided by T.
    EXPECT_EQ(*std::max_element(calc->points.begin(), calc->points.end()),
              *std::max_element(e.mix_points.begin(), e.mix_points.end()));
    char saved[kSettingsTextSize] = "";
    // The folder is kept under the key that show_profile_results reads, so the results can be
    // shown again later.
    ASSERT_EQ(settings_load(kProfileResultsKey, "%s", saved), 0);
    EXPECT_EQ(std::string(saved), folder);
    EXPECT_EQ(s().command_state, 0);
}

// The refusals: a normalisation pattern of two boxes, and no object picked.
TEST_F(MixtureTest, RefusedNormalisationAndPick) {
    const Example e = write_example();
    object_of({e.mixture}, GrRect{100, 330, 800, 200});
    ViewerObject* refs = object_of({e.ref1, e.ref2}, GrRect{100, 60, 800, 200});
    pool_pattern("two", {{1.4f, 0.8f}, {8.3f, 7.8f}});
    plat::script_push(box_ok());
    press(500, 430);
    release(500, 430);
    plat::script_push({yes(), box_ok()});  // use the pool pattern (chosen without asking), refused
    mixture_profiling(rec_, 1);
    EXPECT_EQ(texts().back(), "Pattern has more than 1 region\nand cannot be used for normalization");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("results")));

    plat::script_push(box_ok());
    // Both objects begin at x = 100, so a click at x = 50 hits neither.
    press(50, 20);  // outside every object
    release(50, 20);
    plat::script_push(box_ok());
    mixture_profiling(rec_, 0);
    EXPECT_EQ(texts().back(), "No suitable 1D NMR spectrum selected");
    EXPECT_TRUE(refs->patterns.empty());

    // A pool pattern of one box is used and shown first on the mixture;
    // answering no to the two-object question asks for a pick on screen.
    pattern_pool_clear();
    // Emptied so that the pattern found on the object at the end can only come from the run below.
    s().objects[0]->patterns.clear();
    Pattern* tsp = pool_pattern("tsp", {{1.4f, 0.8f}});
    plat::script_push(box_ok());
    press(500, 430);
    release(500, 430);
    plat::script_push({yes(), no(), box_ok()});
    press(50, 20);
    release(50, 20);
    plat::script_push(box_ok());
    mixture_profiling(rec_, 1);
    const std::vector<std::string> t = texts();
    ASSERT_GE(t.size(), 3u);
    // Indexed from the end because texts also holds the boxes of the two earlier runs. The rfind
    // at position 0 tests only the beginning of the message.
    EXPECT_EQ(t[t.size() - 3].rfind("Two objetcs are loaded", 0), 0u) << t[t.size() - 3];
    EXPECT_EQ(t[t.size() - 2], "Select the 1D NMR reference spectra on screen");
    EXPECT_EQ(t.back(), "No suitable 1D NMR spectrum selected");
    ASSERT_FALSE(s().objects[0]->patterns.empty());
    EXPECT_EQ(s().objects[0]->patterns[0], tsp);
}


// The references chosen through the data selection.
std::vector<std::string>& selected_paths() {
    // The selection source is a plain function that cannot capture test state, so the paths to
    // return and the record of the request live in statics. The test sets both before use.
    static std::vector<std::string> paths;
    return paths;
}

// What the spectra-base source was asked for.
struct SelectAsked {
    int calls = 0, kind = 0, dims = 0;
};
SelectAsked& select_asked() {
    static SelectAsked asked;
    return asked;
}

// Answers the spectra-base source of the general data selection, so the
// selection's own source handling runs.
int select_double(char** list, char* buffer, int maximum, int kind, int dims, const char*, const char*) {
    // The right side is built from the old call count before the assignment replaces the record.
    select_asked() = {select_asked().calls + 1, kind, dims};
    int n = 0;
    for (const std::string& p : selected_paths()) {
        if (n >= maximum) break;
        // Each path takes a slot of 256 bytes in the shared buffer, and a longer one would be cut.
        std::snprintf(buffer, 256, "%s", p.c_str());
        list[n++] = buffer;
        buffer += 256;
    }
    // The closing null comes after up to maximum entries, so the list needs room for maximum + 1
    // pointers.
    list[n] = nullptr;
    return n > 0 ? n : -1;
}

// One object on screen taken as the mixture, the references selected and
// loaded, no regions (bucket width 4); the result file cannot be made.
TEST_F(MixtureTest, AutomatedQuantificationWithSelectedReferences) {
    const Example e = write_example();
    ViewerObject* mix = object_of({e.mixture}, GrRect{100, 330, 800, 200});
    // The source is global, so the old one is put back after the command. An ASSERT placed in
    // between would leave the test early and skip that.
    const SpectraBaseAnswer old = vuvod_spectra_source_set_answer(select_double);
    select_asked() = {};
    selected_paths() = {e.ref1, e.ref2};
    const std::string folder = dir_.file("auto");
    // A directory occupies the name of the result file, so the file cannot be opened for writing
    // and the command takes its failure path.
    std::filesystem::create_directories(folder + "/profile_analysis.res");

    plat::script_push({yes(), box_ok()});  // take the object; "... Define a region now."
    const auto at = [this, mix](float ppm, bool down, bool up, int dy) {
        queue([this, mix, ppm, down, up, dy](const plat::ScriptContext&) {
            const int x = x_of_ppm(mix, ppm);
            const int y = height_ - (mix->rect.y + mix->rect.h / 2 + dy);
            if (down || up)
                plat::inject_button_at(area_, x, y, plat::kButtonLeft, down);
            else
                plat::inject_mouse_move_at(area_, x, y);
        });
    };
    at(1.4f, true, false, 0);
    at(0.8f, false, false, 10);
    at(0.8f, false, true, 10);
    press(200, 200, plat::kButtonRight);
    release(200, 200, plat::kButtonRight);
    plat::script_push(box_ok());  // "Select spectra of pure reference compounds"
    // Accepts the mixture's weights, then those of the references, then types the output folder
    // and confirms it.
    forms_test::push({ok(), ok(), forms_test::set_text(0, folder), ok()});
    plat::script_push(box_ok());  // no result file
    automated_quantification_cb(nullptr, rec_, nullptr);
    vuvod_spectra_source_set_answer(old);

    // 1D NMR spectra of the spectra bases were offered.
    EXPECT_EQ(select_asked().calls, 1);
    EXPECT_EQ(select_asked().kind, 64);
    EXPECT_EQ(select_asked().dims, 1);
    EXPECT_NE(texts().back().find("profiling calculation worked\nbut results could be written"), std::string::npos)
        << texts().back();
    const std::string input = vexa_test::read_file(folder + "/profile_input.txt");
    EXPECT_NE(input.find("\nKEEPREGIONS\nnumber of keepregions = 0\nEND\nfirst width = 4\nlast width  = 4\n"),
              std::string::npos)
        << input;
    EXPECT_EQ(vexa_test::read_file(folder + "/reference_spectra.txt"),
              e.ref1 + "   weight=1.000  weight_standard=1.000\n" + e.ref2 + "   weight=1.000  weight_standard=1.000\n");
    // The log is written even though the result file could not be, which shows that the
    // calculation itself ran.
    EXPECT_NE(vexa_test::read_file(folder + "/profile_analysis.log").find("Profile 1.95"), std::string::npos);
    EXPECT_NE(console_.find("WIDTH = 4\n"), std::string::npos);
    // The references in one new object, current; no calculated mixture.
    ASSERT_EQ(s().object_count, 2);
    ViewerObject* refs = s().objects[1].get();
    EXPECT_EQ(refs->data_set_count, 2);
    EXPECT_EQ(s().current, refs);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
