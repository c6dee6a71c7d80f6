#pragma once
// Headless fixture of the match tests: texts shown through msg_info are
// caught, and synthetic 1D and 2D data sets are written to the test folder.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "vuvod/match_run.h"

namespace match_test {

inline std::vector<std::string>& caught_texts() {
    static std::vector<std::string> texts;
    return texts;
}

class MatchTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("MatchTestTop"));
        caught_texts().clear();
        const MessageOutput out{[](const char* t) { caught_texts().push_back(t ? t : ""); }, nullptr, nullptr};
        message_output_set(&out);
    }
    void TearDown() override {
        message_output_set(nullptr);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        ToplevelSet(nullptr);
    }
    static bool shown_with(const std::string& part) {
        for (const std::string& t : caught_texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    std::string root() const { return dir_.path(); }
};

// Gaussian lines (centre point, height, width in points) on n points; far
// from its lines a row is exactly 0.
inline std::vector<std::int32_t> lines_1d(int n, const std::vector<std::array<double, 3>>& lines) {
    std::vector<std::int32_t> p(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (const auto& l : lines) {
            const double x = (i - l[0]) / l[2];
            v += l[1] * std::exp(-0.5 * x * x);
        }
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return p;
}

// The header of a data set on disk.
inline std::unique_ptr<SpectrumHeader> read_header(const std::string& path) {
    auto h = std::make_unique<SpectrumHeader>();
    if (fb_read(h.get(), path.c_str()) != 0) return nullptr;
    return h;
}

// A run with its buffers and the given list.
inline std::unique_ptr<MatchRun> make_run(const std::vector<std::string>& paths) {
    auto run = std::make_unique<MatchRun>();
    if (match_run_alloc(run.get()) != 1) return nullptr;
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    match_run_set_names(run.get(), list);
    return run;
}

}  // namespace match_test
