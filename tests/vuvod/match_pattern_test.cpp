/*
 * Scores small synthetic 1D spectra against a master through a pattern of three areas. The spectra
 * are written below the fixture's root, the master's header is read back, and the run only borrows
 * header and pattern, so both must stay alive while it is matched. The fixture installs the area
 * services and an event poll for each test and restores the earlier ones afterwards. Refused runs
 * return 0 and keep their scores; accepted ones return the number of entries, even if matching is
 * stopped early.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "data/pattern_records.h"
#include "data/services.h"
#include "match_fixture.h"
#include "patterns/pattern.h"
#include "patterns/segment_services.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_pattern.h"
#include "vuvod/match_run.h"

namespace {

using bucket_test::read_text_file;
using bucket_test::write_1d_set;
using match_test::lines_1d;
using match_test::make_run;
using match_test::MatchTest;
using match_test::read_header;

constexpr std::uint32_t kListed = kMatchQuiet | kMatchCompleteTurn;

// Lines at 8, 5 and 2 ppm (1,000 points over 10 .. 0 ppm); heights given.
std::vector<std::int32_t> three_lines(double a, double b, double c) {
    std::vector<std::array<double, 3>> l;
    // One point is 0.01 ppm, so point 200 lies at 10 - 2 = 8 ppm. A height of 0 leaves the line
    // out altogether, which makes its area empty.
    if (a > 0) l.push_back({200.0, a, 3.0});
    if (b > 0) l.push_back({500.0, b, 3.0});
    if (c > 0) l.push_back({800.0, c, 3.0});
    return lines_1d(1000, l);
}

PatternPtr areas_1d() {
    Pattern templ{};
    templ.dim = 1;
    PatternPtr p(pattern_new(&templ));
    for (float centre : {8.0f, 5.0f, 2.0f}) {
        // The bounds run from high to low ppm, so the area around 8 ppm goes from 8.2 to 7.8.
        const float c[2] = {centre + 0.2f, centre - 0.2f};
        pattern_add_item(p.get(), c, "area");
    }
    return p;
}

class PatternMatch : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        // The setter hands back the previous poll, which TearDown needs. The lambda captures
        // nothing, so it can serve as a plain function pointer.
        saved_poll_ = match_set_event_poll([] { return poll_answer; });
        poll_answer = 0;
        saved_services_ = data_services_registered();
        // Filling a copy of the registered table leaves the saved one unchanged for TearDown.
        DataServices t = saved_services_;
        segment_services_fill(&t);  // the pattern areas, as the program registers them
        data_services_register(t);
    }
    void TearDown() override {
        data_services_register(saved_services_);
        match_set_event_poll(saved_poll_);
        MatchTest::TearDown();
    }
    // Static so that the captureless lambda can read it. Its value outlives a test, which is why
    // SetUp sets it back to 0.
    static inline int poll_answer = 0;
    MatchEventPoll saved_poll_ = nullptr;
    DataServices saved_services_{};
};

TEST_F(PatternMatch, MasterScoresOneEmptyAreaStrictAndLenient) {
    const std::string master = write_1d_set(root(), "m", three_lines(4e5, 2e5, 1e5));
    const std::string scaled = write_1d_set(root(), "s", three_lines(8e5, 4e5, 2e5));
    const std::string hole = write_1d_set(root(), "h", three_lines(4e5, 0, 1e5));
    auto h = read_header(master);
    PatternPtr pattern = areas_1d();
    auto run = make_run({master, scaled, hole});
    run->master = h.get();
    run->method = kMatchPattern;
    run->pattern = pattern.get();
    run->flags = kListed;
    testing::internal::CaptureStdout();
    EXPECT_EQ(match_pattern(run.get()), 3);
    EXPECT_EQ(run->count, 3);
    EXPECT_EQ(run->intensity[0], 1.0f);
    // The second spectrum is the master doubled, so equal proportions score 1 whatever the overall
    // height.
    EXPECT_NEAR(run->intensity[1], 1.0f, 1e-4f);
    // The third lacks the line at 5 ppm, and without flag 0x100 that one empty area brings the
    // whole score to 0.
    EXPECT_EQ(run->intensity[2], 0.0f);
    run->flags = kListed | 0x100;
    EXPECT_EQ(match_pattern(run.get()), 3);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(run->intensity[2], 0.5f);
    EXPECT_LT(run->intensity[2], 0.99f);
    // The protocol file holds the last integration only: the hole entry's.
    char prot[512];
    ASSERT_EQ(session_file_path(prot, sizeof prot, "match_prot.txt"), 0);
    const std::string text = read_text_file(prot);
    EXPECT_NE(text.find("/h/10/pdata/1/1r"), std::string::npos) << text;
    EXPECT_EQ(text.find("/s/10/pdata/1/1r"), std::string::npos) << text;
}

TEST_F(PatternMatch, RefusalsChangeNoScore) {
    const std::string master = write_1d_set(root(), "m", three_lines(4e5, 2e5, 1e5));
    auto h = read_header(master);
    PatternPtr pattern = areas_1d();
    auto run = make_run({master});
    run->flags = kListed;
    run->method = kMatchPattern;
    // A score that is neither 0 nor 1 would show up any write made by a refused run.
    run->intensity[0] = 0.4f;
    EXPECT_EQ(match_pattern(run.get()), 0);  // no master
    run->master = h.get();
    EXPECT_EQ(match_pattern(run.get()), 0);  // no pattern
    // The changes below go into copies, so the header read from disk stays valid for the next
    // step.
    SpectrumHeader two = *h;
    two.dim_code = 2;
    run->master = &two;
    run->pattern = pattern.get();
    EXPECT_EQ(match_pattern(run.get()), 0);  // a 1D pattern for a 2D master
    SpectrumHeader gone = *h;
    std::snprintf(gone.path, sizeof gone.path, "%s", (root() + "/none/10/pdata/1/1r").c_str());
    // Pattern and dimension now agree, which leaves the missing file as the only reason to refuse.
    run->master = &gone;
    EXPECT_EQ(match_pattern(run.get()), 0);  // master integration fails
    EXPECT_EQ(run->intensity[0], 0.4f);
}

TEST_F(PatternMatch, SelectedOutsideListAndEsc) {
    const std::string master = write_1d_set(root(), "m", three_lines(4e5, 2e5, 1e5));
    auto h = read_header(master);
    PatternPtr pattern = areas_1d();
    auto run = make_run({master, master});
    run->master = h.get();
    run->method = kMatchPattern;
    run->pattern = pattern.get();
    run->flags = kMatchSelectedOnly | kMatchCompleteTurn;
    // The list has two entries, so index 5 selects none of them, yet the call still returns 2.
    run->selected = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(match_pattern(run.get()), 2);
    EXPECT_EQ(run->intensity[0], 0.0f);
    EXPECT_EQ(run->intensity[1], 0.0f);
    // ESC before the first entry: nothing matched, n still reported.
    poll_answer = 27;
    run->flags = kListed | kMatchInteractive;
    EXPECT_EQ(match_pattern(run.get()), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run->intensity[0], 0.0f);
}

}  // namespace
