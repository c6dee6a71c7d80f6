/*
 * Exercises the fit of T2 decays through a series of 2D spectra, from the parameter file and the
 * model up to whole runs against scripted dialogs. The fixture writes peak and volume lists with
 * known decays to a temporary directory, queues the answers for the forms, runs the fit and reads
 * the report back, so fitted times can be held against the ones put in. Answers are used up in
 * order, so a test has to push them before the run, in the order in which the forms and boxes
 * appear.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "forms/form_layout_check.h"
#include "patterns/buildup_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"

namespace {

using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;
using forms_test::check;
using forms_test::push;
using vexa_test::read_file;

TEST(BuildupFitParams, ThirtySpectraAreStoredAndTheRestKeepDefaults) {
    vexa_test::TempDir dir;
    BuildupFitParams p;
    buildup_fitpar_defaults(&p);
    // The count of 40 survives the round trip although only 30 pairs are stored; entries 30 to 39
    // fall back to defaults. Entry 30 goes in as 0.8 and comes back as 30 * 0.05 = 1.5.
    p.spectra = 40;
    p.fit_type = 4;
    for (int k = 0; k < 40; ++k) {
        p.mixing_time[static_cast<std::size_t>(k)] = 0.01 * k + 0.5;
        p.second_value[static_cast<std::size_t>(k)] = 2.0 + k;
    }
    const std::string file = dir.file("build_fitpar");
    ASSERT_EQ(buildup_fitpar_save(&p, file.c_str()), 0);
    std::istringstream lines(read_file(file));
    std::string line;
    int pairs = 0;
    int total = 0;
    while (std::getline(lines, line)) {
        ++total;
        double a = 0, b = 0, c = 0;
        char rest = 0;
        // Counts a line only if it holds exactly two numbers and nothing behind them. The
        // suppressed fields of the second call are not counted, so its result reaches 1 only when
        // a character follows the second number.
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &a, &b, &c) == 2 && std::sscanf(line.c_str(), "%*f %*f%c", &rest) < 1)
            ++pairs;
    }
    EXPECT_EQ(pairs, 30);
    EXPECT_EQ(total, 8 + 30 + 1);

    BuildupFitParams back;
    ASSERT_EQ(buildup_fitpar_read(&back, file.c_str()), 0);
    EXPECT_EQ(back.fit_type, 4);
    EXPECT_EQ(back.spectra, 40);
    for (int k = 0; k < 30; ++k) {
        EXPECT_NEAR(back.mixing_time[static_cast<std::size_t>(k)], 0.01 * k + 0.5, 1e-6) << k;
        EXPECT_EQ(back.second_value[static_cast<std::size_t>(k)], 2.0 + k);
    }
    for (int k = 30; k < 40; ++k) {
        EXPECT_DOUBLE_EQ(back.mixing_time[static_cast<std::size_t>(k)], k * 0.05) << k;
        EXPECT_EQ(back.second_value[static_cast<std::size_t>(k)], 1.0);
    }
    EXPECT_EQ(buildup_fitpar_read(&back, dir.file("none/build_fitpar").c_str()), -1);

    // With HOME in the temporary directory no stored set is taken up and the defaults come in; the
    // 9 put in fit_type must be overwritten.
    vexa_test::ScopedEnv home("HOME", dir.path().c_str());
    BuildupFitParams d;
    d.fit_type = 9;
    buildup_fitpar_load_or_default(&d);
    EXPECT_EQ(d.fit_type, 3);
    EXPECT_EQ(d.second, 1);
    EXPECT_EQ(d.spectra, 3);
    EXPECT_EQ(d.w2_variation, 0.05f);
    EXPECT_EQ(d.w1_variation, 0.05f);
    EXPECT_EQ(d.stored[0], 1650.0);
    EXPECT_EQ(d.stored[1], 5.03);
    EXPECT_EQ(d.stored[2], 3e-10);
    EXPECT_EQ(d.initial[0], 1.0);
    EXPECT_EQ(d.initial[1], 0.5);
    EXPECT_EQ(d.initial[2], 1.5);
    EXPECT_DOUBLE_EQ(d.mixing_time[3], 0.15);
}

TEST(BuildupFitParams, ModelAndCurveSamples) {
    const double params[2] = {2.0, 5.0};
    // The second parameter is a rate, 1 / T2, not a time: 2 * exp(-5 * 0.2).
    EXPECT_DOUBLE_EQ(t2_decay_model(0.2, params), 2.0 * std::exp(-1.0));
    double x[3], y[3];
    sample_model_curve(t2_decay_model, x, y, params, 0.1, 0.05, 3);
    EXPECT_DOUBLE_EQ(x[2], 0.2);
    EXPECT_DOUBLE_EQ(y[0], 2.0 * std::exp(-0.5));
}

TEST(BuildupFitDrawing, PlotAreaRangesAndTextBlock) {
    const GrRect rect{10, 20, 401, 301};
    const double x[3] = {0.0, 0.1, 0.2};
    const double positive[3] = {1.0, 0.5, 0.0};
    const double negative[3] = {1.0, -0.2, 0.0};
    // The area starts 5 pixels inside the rectangle and takes half of its size, truncated: 401
    // gives 200, 301 gives 150.
    const T2Plot up = t2_plot_for(&rect, x, positive, 3);
    EXPECT_EQ(up.area.x, 15);
    EXPECT_EQ(up.area.y, 25);
    EXPECT_EQ(up.area.w, 200);
    EXPECT_EQ(up.area.h, 150);
    EXPECT_DOUBLE_EQ(up.xmax, 0.3);  // extended by half the span
    EXPECT_EQ(up.ymin, 0.0);
    EXPECT_EQ(up.ymax, 1.5);
    EXPECT_EQ(t2_plot_point(up, 0.0, 0.0).y, up.area.y);  // y 0 on the bottom row
    // One negative value changes the range: instead of 0 to 1.5 times the maximum it spans 1.25
    // times the largest magnitude on both sides, which puts y = 0 in the middle.
    const T2Plot both = t2_plot_for(&rect, x, negative, 3);
    EXPECT_EQ(both.ymin, -1.25);
    EXPECT_EQ(both.ymax, 1.25);
    EXPECT_EQ(t2_plot_point(both, 0.0, 0.0).y, both.area.y + both.area.h / 2);  // the middle row
    EXPECT_EQ(t2_plot_point(both, 0.0, 0.0).x, both.area.x);
    EXPECT_NEAR(t2_plot_point(both, both.xmax, 0.0).x, both.area.x + both.area.w, 1);

    const auto lines = t2_text_lines(7, "HN", 8.1234, 120.5, 0.2);
    EXPECT_EQ(lines[0], "peak      =        7");
    EXPECT_EQ(lines[1], "name      =       HN");
    EXPECT_EQ(lines[2], "w1 (ppm)  =     8.12");
    EXPECT_EQ(lines[3], "w2 (ppm)  =   120.50");
    EXPECT_EQ(lines[4], "T2        =  0.20000 s");
}

// 64 x 64 points over 10 .. 0 ppm on both axes.
constexpr int kT2Points = 64;
constexpr double kT2Step = 10.0 / kT2Points;

struct T2Peak {
    float w1, w2;  // points
    double t2;     // seconds; 0: the peak is missing in the spectrum
    const char* name;
};

// Owns the data sets of a series and stands in for the user: forms are answered from the script,
// the question for the report file by a replaced prompt function. That function is called through
// a plain pointer without an object, which is why its answer lives in a static member.
class T2Series : public forms_test::FormsTest {
protected:
    void SetUp() override {
        forms_test::FormsTest::SetUp();
        saved_ = prompts_registered();
        PromptTable t = saved_;
        t.ask_output_file = &T2Series::answer_output_file;
        prompts_register(t);
        g_report_answer = dir_.file("results.dat");
    }
    void TearDown() override {
        prompts_register(saved_);
        forms_test::FormsTest::TearDown();
    }
    // An empty answer plays the user cancelling and returns 0; otherwise the name is cut to length
    // and 1 returned.
    static int answer_output_file(const char*, char* name, int length, int* exists_mode, int) {
        if (g_report_answer.empty()) return 0;
        std::snprintf(name, static_cast<std::size_t>(length), "%s", g_report_answer.c_str());
        if (exists_mode) *exists_mode = 1;  // overwrite
        return 1;
    }

    // Data set k of the series: hl and vl with V0 exp(-t / T2) as volume
    // and intensity at t = k x 0.05 s.
    void add_data_set(int k, const std::vector<T2Peak>& peaks, const std::string& prefix = "s") {
        constexpr double v0 = 1000.0;
        auto h = std::make_unique<SpectrumHeader>();
        const std::string folder = dir_.file(prefix + std::to_string(k));
        // k names the folder and sets the time, so several series in one test need different
        // prefixes to keep their lists apart.
        std::filesystem::create_directories(folder);
        std::snprintf(h->path, sizeof h->path, "%s/2rr", folder.c_str());
        h->dim_code = 2;
        h->DataTypeCode = kDataNmr;
        for (int a = 0; a < 2; ++a) {
            h->SI[a] = points_;
            h->width[a] = width_;
            // With the low edge at 0, point p lies at width - p * step ppm: point 10 of 64 over 10
            // ppm is at 8.4375.
            h->low_edge[a] = 0.0f;
            h->step[a] = width_ / static_cast<float>(points_);
        }
        std::vector<UserPeak> hl(peaks.size() + 1);
        std::vector<VolumeRecord> vl(peaks.size() + 1);
        hl[0].number = static_cast<std::int16_t>(peaks.size());
        vl[0].mark = 2;
        vl[0].count = static_cast<std::int16_t>(peaks.size());
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            UserPeak& u = hl[i + 1];
            u.number = static_cast<std::int16_t>(i + 1);
            u.w1 = peaks[i].w1;
            u.w2 = peaks[i].w2;
            std::snprintf(u.name, sizeof u.name, "%s", peaks[i].name);
            // For T2 = 0.1 s spectrum 2 gets 1000 * exp(-0.1 / 0.1) = 367.9. A missing peak keeps
            // its list entry and gets volume 0.
            const double v = peaks[i].t2 > 0 ? v0 * std::exp(-k * 0.05 / peaks[i].t2) : 0.0;
            vl[i + 1].volume = static_cast<float>(v);
            vl[i + 1].intensity = static_cast<float>(v);
        }
        // The two writers report success differently, 0 here and a positive value below. A failed
        // ASSERT leaves only this function, before the set joins the series.
        ASSERT_EQ(append_hlist(h.get(), hl, 0), 0);
        ASSERT_GT(write_vlist(h.get(), vl), 0);
        sets_.push_back(std::move(h));
    }
    std::vector<SpectrumHeader*> sets() {
        std::vector<SpectrumHeader*> out;
        for (auto& s : sets_) out.push_back(s.get());
        return out;
    }
    // The tolerance and mixing-time forms confirmed as proposed.
    void push_forms(double tolerance = 3 * kT2Step) {
        // Each form takes two steps, a look at its contents and then OK. The tolerance is read
        // back from text, hence the margin of 1e-5.
        push({check([tolerance](DialogRecord* d) {
                  EXPECT_EQ(forms_test::title(d), "Searching for common peaks in different data sets :");
                  EXPECT_NEAR(std::atof(forms_test::text_of(d, 0).c_str()), tolerance, 1e-5);
              }),
              ok(),
              check([](DialogRecord* d) {
                  EXPECT_EQ(forms_test::title(d), "set indiviual values");
                  EXPECT_STREQ(forms_test::field(d, 0).label, "mixing times [s]    spectrum");
              }),
              ok()});
    }
    // choice goes in and out: 1 asks about the peaks one by one, 2 accepts them without asking,
    // and a change made by the user on the way is handed back.
    int run(int* choice) {
        std::vector<SpectrumHeader*> s = sets();
        const Region region{1, points_, 1, points_};
        const GrRect rect{0, 0, 400, 300};
        BuildupFitParams params;
        char result[kFileNameSize] = "";
        const int r = buildup_fit(s.data(), &region, &rect, static_cast<int>(s.size()), &params, -1, choice, result,
                                  sizeof result);
        last_result_ = result;
        return r;
    }
    // The report's peak lines (after the header and the empty line).
    std::vector<std::string> report_lines() const {
        std::istringstream in(read_file(g_report_answer));
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines.size() >= 2 ? std::vector<std::string>(lines.begin() + 2, lines.end()) : lines;
    }

    static inline std::string g_report_answer;
    int points_ = kT2Points;
    float width_ = 10.0f;
    std::vector<std::unique_ptr<SpectrumHeader>> sets_;
    std::string last_result_;

private:
    PromptTable saved_{};
};

const std::vector<T2Peak> kT2Peaks = {{10.0f, 20.0f, 0.1, "HN"}, {30.0f, 40.0f, 0.2, "HA"}, {50.0f, 12.0f, 0.5, "HB"}};

TEST_F(T2Series, FitsEveryCommonPeakAndReportsInW1Order) {
    for (int k = 0; k < 5; ++k) {
        std::vector<T2Peak> shifted = kT2Peaks;
        // Shifted by 0.1 point (0.016 ppm) on both axes in every other spectrum.
        for (T2Peak& p : shifted) p.w1 += 0.1f * static_cast<float>(k % 2), p.w2 -= 0.1f * static_cast<float>(k % 2);
        add_data_set(k, shifted);
    }
    push_forms();
    int choice = 2;
    ASSERT_EQ(run(&choice), 0);
    EXPECT_EQ(last_result_, g_report_answer);
    const std::string report = read_file(g_report_answer);
    EXPECT_EQ(report.rfind("Peak  w1(ppm) w2(ppm) a       T2 (s)   Name\n\n", 0), 0u) << report;
    const std::vector<std::string> lines = report_lines();
    ASSERT_EQ(lines.size(), 3u) << report;
    const int order[3] = {3, 2, 1};  // falling points are rising ppm
    for (int i = 0; i < 3; ++i) {
        const T2Peak& p = kT2Peaks[static_cast<std::size_t>(order[i] - 1)];
        int number = 0;
        double w1 = 0, w2 = 0, a = 0, t2 = 0;
        char name[16] = "";
        ASSERT_EQ(std::sscanf(lines[static_cast<std::size_t>(i)].c_str(), "%d %lf %lf %lf %lf %15s", &number, &w1,
                              &w2, &a, &t2, name),
                  6)
            << lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(number, order[i]);
        // The report gives the positions of the unshifted spectrum 0: a mean over the five would
        // be off by 0.04 points or 0.006 ppm, more than the margin.
        EXPECT_NEAR(w1, 10.0 - p.w1 * kT2Step, 1e-3);
        EXPECT_NEAR(w2, 10.0 - p.w2 * kT2Step, 1e-3);
        EXPECT_NEAR(a, 1.0, 1e-3);
        EXPECT_NEAR(t2, p.t2, 1e-3 * p.t2 + 1e-3);
        EXPECT_STREQ(name, p.name);
    }
    char line[64];
    std::snprintf(line, sizeof line, "%-6d%-8.3f%-8.3f%-8.3f%-8.3f %s", 1, 10.0 - 10 * kT2Step, 10.0 - 20 * kT2Step,
                  1.0, 0.1, "HN");
    EXPECT_EQ(lines[2], line);

    float w2 = 0, w1 = 0;
    // The confirmed tolerances are stored w2 first; a later run proposes them again, which the
    // half-open window test relies on.
    ASSERT_EQ(settings_load("common_peaks2", "%f %f", &w2, &w1), 0);
    EXPECT_NEAR(w2, 3 * kT2Step, 1e-5);
    BuildupFitParams stored;
    char path[512];
    ASSERT_EQ(session_file_path(path, sizeof path, "build_fitpar"), 0);
    ASSERT_EQ(buildup_fitpar_read(&stored, path), 0);
    EXPECT_EQ(stored.fit_type, 4);
    EXPECT_EQ(stored.spectra, 5);
}

TEST_F(T2Series, ConfirmationChoicesAndAMissingPeak) {
    for (int k = 0; k < 4; ++k) {
        std::vector<T2Peak> peaks = kT2Peaks;
        if (k == 2) peaks[1].t2 = 0.0;  // HA has no volume in spectrum 2: fitted with 0 there
        add_data_set(k, peaks);
    }
    push_forms();
    // First peak (HB) discarded, the second (HA) accepted for all further.
    push({pick(0, 0), ok(), pick(0, 2), ok()});
    // Peaks are asked about in report order, HB, HA, HN. After HA is accepted for all further
    // peaks, no answer is needed for HN, and choice comes back as 2.
    int choice = 1;
    ASSERT_EQ(run(&choice), 0);
    EXPECT_EQ(choice, 2);
    const std::vector<std::string> lines = report_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("2     ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("1     ", 0), 0u);
}

// The partner window along w1 is half open: a peak at the reference w1 plus
// the tolerance is no partner, one at the reference w1 less the tolerance
// is. 1,024 points over 1 ppm: 16 points are exactly the tolerance 0.015625.
TEST_F(T2Series, PartnerWindowAlongW1IsHalfOpen) {
    // Both have to be set before add_data_set builds the headers from them. Step and tolerance are
    // powers of two, so the comparison at the edge suffers no rounding.
    points_ = 1024;
    width_ = 1.0f;
    // The tolerance form proposes what is stored here, and push_forms checks that proposal.
    ASSERT_EQ(settings_save("common_peaks2", "%f %f", 0.015625, 0.015625), 0);
    auto series = [&](const std::string& prefix, float w1_in_1, double t2_in_1) {
        sets_.clear();
        add_data_set(0, {{512.0f, 512.0f, 0.2, "A"}}, prefix);
        add_data_set(1, {{w1_in_1, 512.0f, t2_in_1, "A"}}, prefix);
        add_data_set(2, {{528.0f, 512.0f, 0.2, "A"}}, prefix);  // reference w1 - tolerance
        push_forms(0.015625);
        int choice = 2;
        EXPECT_EQ(run(&choice), 0);
        const std::vector<std::string> lines = report_lines();
        return lines.empty() ? std::string() : lines[0];
    };
    const std::string at_upper_edge = series("edge", 496.0f, 0.2);  // reference w1 + tolerance
    const std::string missing = series("miss", 512.0f, 0.0);        // no volume in spectrum 1
    const std::string matched = series("all", 512.0f, 0.2);
    ASSERT_FALSE(at_upper_edge.empty());
    // A peak without a partner is fitted with volume 0, so the edge case must give the same line
    // as the missing one. A T2 of 0.200 in the full match shows that spectrum 2, at the lower
    // edge, was taken.
    EXPECT_EQ(at_upper_edge, missing);
    EXPECT_NE(at_upper_edge, matched);
    EXPECT_NE(matched.find("0.200"), std::string::npos) << matched;
}

TEST_F(T2Series, RefusalsAndCancels) {
    for (int k = 0; k < 3; ++k) add_data_set(k, kT2Peaks);
    int choice = 2;
    // Fewer than 3 data sets: no form.
    {
        std::vector<SpectrumHeader*> two = {sets_[0].get(), sets_[1].get()};
        const Region region{1, kT2Points, 1, kT2Points};
        const GrRect rect{0, 0, 400, 300};
        BuildupFitParams params;
        // Two data sets are refused before any form, so no answer is queued.
        EXPECT_EQ(buildup_fit(two.data(), &region, &rect, 2, &params, -1, &choice, nullptr, 0), -1);
    }
    // Cancel of the tolerance form.
    push({cancel()});
    EXPECT_EQ(run(&choice), -1);
    // Cancel of the report question: nothing is fitted or written.
    g_report_answer.clear();
    // The report question is cancelled after both forms are confirmed. That counts as a normal end
    // and returns 0, unlike a cancel of the tolerance form.
    push_forms();
    EXPECT_EQ(run(&choice), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("results.dat")));
    g_report_answer = dir_.file("results.dat");

    // A data set without hypothesis list.
    sets_[1]->status_bits &= ~kFbStatusHl;
    // The lists are still on disk; the cleared flag in the header alone makes the run stop.
    push_forms();
    push({plat::step_answer(plat::BoxResult::Ok)});  // "Can't continue :"
    EXPECT_EQ(run(&choice), -1);
    sets_[1]->status_bits |= kFbStatusHl;
    ASSERT_EQ(shown().empty(), false);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("results.dat")));
}

TEST_F(T2Series, AllZeroVolumesStopTheSeries) {
    for (int k = 0; k < 3; ++k) {
        std::vector<T2Peak> peaks = kT2Peaks;
        // A peak missing in one spectrum is still fitted, but zeros throughout stop the whole run:
        // HA and HB have volumes in each set, and still no report file is left.
        peaks[0].t2 = 0.0;  // HN has no volume anywhere
        add_data_set(k, peaks);
    }
    push_forms();
    push({plat::step_answer(plat::BoxResult::Ok)});  // the process-file error 18
    int choice = 2;
    EXPECT_EQ(run(&choice), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("results.dat")));
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find("List of volumes is corrupt (or empty), can't"), std::string::npos);
}

}  // namespace
