// A data set's stored peak list in a started viewer: loaded with the data
// set, written back at Exit when changed, and loaded again unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/stored_peak_list.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_file.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "platform/win_system.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// Takes one data set through three viewer sessions. The first only captures the data set's header,
// which the test needs to store three sample peaks for it. The second loads those peaks, replaces
// them with an edited list and leaves through the exit command; the third must find the edited
// list. The body of the second session travels through a global, because the start callback is a
// plain function that cannot capture.
class StoredPeaksViewerTest : public viewer_test::LoaderTest {};

// The body of a viewer that ends itself (Exit closes the window).
std::function<void(ShellRecord*)> g_stored_peaks_exit_body;
// Unlike the fixture's start callback, this one posts no Close message after the body, so the body
// itself has to end the main loop.
void stored_peaks_exit_start_cb(int, char**, ShellRecord* shell) {
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_stored_peaks_exit_body) g_stored_peaks_exit_body(w);
    });
}

std::vector<PeakRecord> stored_peaks_sample() {
    std::vector<PeakRecord> v(3);
    const float points[3] = {100.25f, 400.5f, 900.75f};
    for (int k = 0; k < 3; ++k) {
        v[k].w1 = 1.0f;
        v[k].w2 = points[k];
        v[k].intensity = 1000.0 * (k + 1);
        v[k].volume = 50.0 * (k + 1);
        std::snprintf(v[k].name, sizeof v[k].name, "H-%d", k + 1);
    }
    return v;
}

// Positions may differ by up to 0.01; names, intensities and volumes must match exactly. A wrong
// count leaves only this helper, before any element is read.
void expect_same_peaks(const PeakRecord* a, int na, const std::vector<PeakRecord>& b) {
    ASSERT_EQ(na, static_cast<int>(b.size()));
    for (int k = 0; k < na; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(a[k].w2, b[k].w2, 0.01);
        EXPECT_STREQ(a[k].name, b[k].name);
        EXPECT_EQ(a[k].intensity, b[k].intensity);
        EXPECT_EQ(a[k].volume, b[k].volume);
    }
}

TEST_F(StoredPeaksViewerTest, LoadedWrittenBackAtExitAndLoadedAgain) {
    const std::string path = viewer_test::write_1d(dir_.file("sp"), 1024, 400.13, 4001.3, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    write_back_register_defaults();
    SpectrumHeader header{};
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        header = *object_data_header(s->objects[0].get(), 0);
    });
    // An assertion that fails inside the body ends only the body; the header then still holds
    // zeros and the test stops here.
    ASSERT_EQ(header.dim_code, 1);
    std::vector<PeakRecord> stored = stored_peaks_sample();
    SpectrumHeader writer = header;
    ASSERT_EQ(write_peak_list_file(&writer, kPeakKind1dNmr, stored.data(), 3), 0);

    std::vector<PeakRecord> edited = stored;
    // Peak 2 moves from 400.5 to 440.5, far beyond the 0.01 tolerance yet still between its
    // neighbours at 100.25 and 900.75, so the order stays the same.
    edited[1].w2 += 40.0f;
    std::snprintf(edited[1].name, sizeof edited[1].name, "changed");
    bool exited = false;
    g_stored_peaks_exit_body = [&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        expect_same_peaks(peak_list(o, 0), peak_count(o, 0), stored);
        set_peak_list(o, 0, edited);
        // Exit writes back only changed lists, so the edit is flagged here.
        o->data_sets[0].peaks_changed = 1;
        // The handle is copied first so that the check after the exit command need not read the
        // shell record.
        const plat::Window window = w->window;
        exit_viewer_cmd(nullptr, w, nullptr);
        exited = !plat::window_valid(window);
    };
    std::vector<std::string> args = {"viewer"};
    std::vector<char*> argv = {args[0].data(), nullptr};
    EXPECT_EQ(viewer_start(1, argv.data(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                           stored_peaks_exit_start_cb, kViewerTitleStem, nullptr, nullptr),
              0);
    // The body refers to locals of this test and must not outlive them.
    g_stored_peaks_exit_body = nullptr;
    // Also false when an assertion ended the body early.
    ASSERT_TRUE(exited);

    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        expect_same_peaks(peak_list(o, 0), peak_count(o, 0), edited);
    });
}

}  // namespace
