#pragma once
// Shared pieces of the match panel tests: runs built by the tests and a
// fixture that resets the panel table and the service slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer_match_panel.h"
#include "viewer/Viewer_panel.h"
#include "viewer_test_fixture.h"
#include "vuvod/match_files.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"

namespace match_panel_test {

// A run with its buffers, the names and the intensity scores (and the
// lineshape scores when given, which switch lineshape_mode on).
inline MatchRunPtr make_match_run(const std::vector<std::string>& names, const std::vector<float>& intensity,
                                  const std::vector<float>& lineshape = {}) {
    MatchRunPtr run(std::make_unique<MatchRun>().release());
    EXPECT_EQ(match_run_alloc(run.get()), 1);
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    match_run_set_names(run.get(), list);
    for (std::size_t i = 0; i < intensity.size(); ++i) run->intensity[i] = intensity[i];
    for (std::size_t i = 0; i < lineshape.size(); ++i) run->lineshape[i] = lineshape[i];
    run->lineshape_mode = lineshape.empty() ? 0 : 1;
    return run;
}

// The spectra a test's spectra base holds, and the base's selection (the
// select_vuvod_spectra slot) handing them out.
inline std::vector<std::string>& base_spectra() {
    static std::vector<std::string> paths;
    return paths;
}
inline int select_base_spectra(char** list, char* buffer, int maximum, int, int, const char*, const char*) {
    int n = 0;
    for (const std::string& p : base_spectra()) {
        if (n >= maximum) break;
        char* slot = buffer + static_cast<std::size_t>(n) * 192;
        std::snprintf(slot, 192, "%s", p.c_str());
        list[n++] = slot;
    }
    list[n] = nullptr;
    return n;
}

inline std::vector<std::string> run_names(const MatchRun& run) {
    std::vector<std::string> out;
    for (int i = 0; i < run.count && run.names[static_cast<std::size_t>(i)]; ++i)
        out.emplace_back(run.names[static_cast<std::size_t>(i)]);
    return out;
}

class MatchPanelTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        init_panels();
        panel_settings = PanelSettings{};
    }
    void TearDown() override {
        if (panel_of_kind_open(kPanelMatchSpectra)) plat::script_push(plat::step_answer(plat::BoxResult::Yes));
        close_panels_of_kind(-1);
        plat::run_until_idle();
        init_panels();
        // The protocol files and the settings form are the real ones again.
        read_match_results_set_run(nullptr);
        write_match_results_set_run(nullptr);
        match_settings_set_run(nullptr);
        LoaderTest::TearDown();
    }
    static SampleRack& rack_of(int id) { return panel_by_id(id)->racks[0]; }
    static MatchPanelRecord& record_of_id(int id) { return match_panel_records[panel_slot_by_id(id)]; }
    static std::string title_of(int id) { return plat::window_text(panel_by_id(id)->window->window); }
};

}  // namespace match_panel_test
