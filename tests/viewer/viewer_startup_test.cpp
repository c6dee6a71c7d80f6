/*
 * Runs the viewer's start in a scripted window system and checks it from inside and after its
 * return. A test stores a lambda in a global, starts the viewer, and the start callback runs the
 * lambda with the new window; checks that need the finished state are posted from there as
 * requests that the main loop runs. The start call returns only once the window is gone, so a
 * test's lambda has to arrange the close. Later tests need no window: they feed stored settings,
 * menu id lists and command-line words straight to the functions that read them during the start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/gui_fixture.h"
#include "viewer/viewer_test_fixture.h"
#include "display/plane_cache.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "statistics/StatViewer.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "toolkit/unbuilt.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_menu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"

namespace {

using vexa_test::read_file;

// The title stem composed with the build time stamp.
const std::string kTitle = std::string("Vexa-Viewer, version: ") + kBuildDate;
// Compared whole with the text of a shown box, so its line breaks and the space before the second
// one count.
constexpr const char kInProgress[] = "Attention\na command or calculation is in progress, \nit must first terminate";
// The trailing spaces are part of the comparison with the message line.
constexpr const char kHintLine[] = "Attention : <<   click right mouse button to get basic infos  >>   ";

// The start callback takes no user pointer, so the running test's lambda reaches it through this
// global. The lambda captures the test's locals by reference and must not be called after that
// test ends.
std::function<void(ShellRecord*)> g_on_start;
void start_cb(int, char**, ShellRecord* shell) {
    if (g_on_start) g_on_start(shell);
}

// Queues the close instead of performing it, so the callback or request that calls this can finish
// while its window still exists.
void post_close(ShellRecord* window) {
    plat::Message m;
    m.code = plat::Msg::Close;
    m.window = window->window;
    plat::post(window->window, m);
}

// Adds the start-callback slot and the argument storage to the window fixture. A test sets the
// slot first, then calls start_viewer(), which blocks until the window has closed.
class ViewerStartTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        // Without this a leftover lambda from an earlier test could run with references to locals
        // that no longer exist.
        g_on_start = nullptr;
    }
    void TearDown() override {
        g_on_start = nullptr;
        ViewerGuiTest::TearDown();
    }

    // The general viewer with every default.
    int start_viewer(std::vector<std::string> args = {}) {
        // The program name takes place 0, so callers pass only the real arguments.
        args.insert(args.begin(), "viewer");
        args_ = std::move(args);
        argv_.clear();
        // The pointers lead into the strings of args_, so that vector must not change from here
        // until the start returns; both are members so that they last long enough.
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        return viewer_start(static_cast<int>(args_.size()), argv_.data(), nullptr, nullptr, nullptr, 0, 0, nullptr,
                            nullptr, nullptr, start_cb, kViewerTitleStem, nullptr, nullptr);
    }
    // Has to be queued before the box opens, because the box waits for its answer inside the call
    // that shows it.
    static void answer_box() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
    // A box shows the text's lines (a last line break shows nothing).
    bool box_shown(std::string text) const {
        // Removes one closing line break from the expected text only; the recorded texts are
        // compared as they are.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        for (const plat::ShownRecord& r : shown())
            if (r.text == text) return true;
        return false;
    }

    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// Checks in two stages: the window inside the start callback, and the state from a request that
// the main loop runs once the start has gone through its last step.
TEST_F(ViewerStartTest, DefaultWindowStateAndClose) {
    bool window_checked = false, state_checked = false;
    // The flag is checked after the return, because expectations inside a lambda that never ran
    // would pass unnoticed.
    g_on_start = [&](ShellRecord* shell) {
        window_checked = true;
        EXPECT_EQ(plat::window_text(shell->window), kTitle);
        EXPECT_STREQ(build_date(), kBuildDate);
        // The stamp the build wrote: weekday, month, day, time and year.
        EXPECT_TRUE(std::regex_match(kBuildDate, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                                                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                             "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
            << kBuildDate;
        const plat::WinRect r = plat::window_rect(shell->window);
        EXPECT_EQ(r.width, 800);
        // The menu bar, message line and info line come on top of the 620 pixels.
        EXPECT_EQ(r.height, 620 + 28 + 24 + 24);
        EXPECT_EQ(shell->client_data, get_viewer_root()->state.get());
        EXPECT_EQ(get_viewer_root()->shell, shell);
        const plat::ScrollInfo h = plat::scroll_info(shell->drawing_child, plat::kBarHorizontal);
        const plat::ScrollInfo v = plat::scroll_info(shell->drawing_child, plat::kBarVertical);
        // The page equals the whole range, 800 of 800 across and 620 of 620 down, so there is
        // nothing to scroll and the arrows are off.
        EXPECT_EQ((std::vector<int>{h.position, h.page, h.minimum, h.maximum}), (std::vector<int>{0, 800, 0, 800}));
        EXPECT_EQ((std::vector<int>{v.position, v.page, v.minimum, v.maximum}), (std::vector<int>{0, 620, 0, 620}));
        EXPECT_FALSE(plat::scroll_arrows_enabled(shell->drawing_child, plat::kBarHorizontal));
        EXPECT_FALSE(plat::scroll_arrows_enabled(shell->drawing_child, plat::kBarVertical));
        EXPECT_TRUE(plat::window_accepts_files(shell->window));
        EXPECT_EQ(shell->expose_callback, &redraw_viewer);
        EXPECT_EQ(shell->close_callback, &viewer_close_cb);
        EXPECT_EQ(shell->button_callback, &viewer_mouse_cb);
        EXPECT_EQ(shell->hscroll_callback, &hscroll_cb);
        EXPECT_EQ(shell->vscroll_callback, &vscroll_cb);
        EXPECT_EQ(shell->drop_callback, &drop_files);
        EXPECT_EQ(shell->focus_callback, &focus_lost);
        EXPECT_EQ(shell->motion_callback, nullptr);
        // An unused recent-file slot still has a label, its number from 1 to 4 followed by 24
        // spaces.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(recent_file_label(i)), std::to_string(i + 1) + std::string(24, ' '));

        // After the start's last step, from the main loop.
        service_request_post(shell->window, [&](ShellRecord* w) {
            state_checked = true;
            ViewerState* s = shell_viewer_state(w);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->name, "VEXA_DEFAULT");
            EXPECT_EQ(s->command_state, 0);
            EXPECT_EQ(ui_mode, 1);
            EXPECT_EQ(g_draw_geometry.device_mode, 8);
            EXPECT_EQ(s->soap_server, 0);
            EXPECT_EQ(s->button_key, "viewer_button_config");
            EXPECT_EQ(s->viewer_key, "viewer_config");
            EXPECT_EQ(s->pattern_key, "viewer_pattern_display_options");
            // Compares addresses: the state must point to the shared table itself.
            EXPECT_EQ(s->accepted_files, static_cast<const void*>(kViewerAcceptedFiles));
            // Takes the closing 0 into the comparison, so an extra id behind 64 would fail too.
            EXPECT_EQ((std::vector<int>(s->menu_ids, s->menu_ids + 8)),
                      (std::vector<int>{1, 4, 8, 16, 0x2000, 0x20000, 64, 0}));
            EXPECT_EQ(s->file_menu[0], 0x2);
            EXPECT_EQ(s->mouse_sensitivity, 1);
            // White background: the light cycle repeated; the record in the foreground colour.
            EXPECT_EQ((std::vector<int>{s->colour_table[0], s->colour_table[1], s->colour_table[12],
                                        s->colour_table[255]}),
                      (std::vector<int>{176, 134, 176, 138}));
            const int fg = gr_foreground_colour();
            EXPECT_EQ((std::vector<int>{s->colours.frame, s->colours.draw, s->colours.data, s->colours.text}),
                      (std::vector<int>{fg, fg, fg, fg}));
            // Tool 0 gets no start hint, so the message line must not hold one even after the
            // start has finished.
            EXPECT_EQ(plat::window_text(w->message_line).find("Attention"), std::string::npos);
            // An object left in the window is freed by the exit.
            ASSERT_NE(append_object(s, kKind1D), nullptr);
            // Ends the main loop; without it start_viewer() would not return.
            post_close(w);
        });
    };
    EXPECT_EQ(start_viewer(), 0);
    EXPECT_TRUE(window_checked);
    EXPECT_TRUE(state_checked);
    // A local command service that is not built is only logged.
    EXPECT_FALSE(box_shown(kDdeFailedText));
    // The exit ran: root cleared, font class stored.
    EXPECT_EQ(get_viewer_root()->shell, nullptr);
    EXPECT_EQ(get_viewer_root()->state, nullptr);
    EXPECT_EQ(service_target(), nullptr);
    // The fallback of -1 tells a stored class of 1 from a key that was never written.
    EXPECT_EQ(settings_load_int("morvena_X11.fonts", -1), 1);
}

// The results 0 and kNotAvailableInBuild stay silent, while other values, negative or positive,
// bring up the box.
TEST_F(ViewerStartTest, ServiceStartFailureBoxOnlyForARealFailure) {
    struct Case {
        int result;
        bool box;
    } cases[] = {{0, false}, {kNotAvailableInBuild, false}, {-1, true}, {3, true}};
    // In a tool window, where boxes show.
    g_on_start = [&](ShellRecord* shell) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.result);
            // The list of shown boxes keeps growing over the loop, so each case is measured
            // against its own starting size.
            const std::size_t before = shown().size();
            // An answer is queued only where a box is due; one left over would be taken by the
            // next box and hide a mismatch.
            if (c.box) answer_box();
            report_service_start(c.result, kDdeFailedText);
            ASSERT_EQ(shown().size(), before + (c.box ? 1 : 0));
            if (c.box) {
                EXPECT_TRUE(box_shown(kDdeFailedText));
            }
        }
        post_close(shell);
    };
    EXPECT_EQ(start_viewer(), 0);
}

// While a command is open, a close must bring up the notice and leave both the window and the root
// entry in place.
TEST_F(ViewerStartTest, CloseIsRefusedWhileACommandRuns) {
    bool refused_checked = false;
    g_on_start = [&](ShellRecord* shell) {
        service_request_post(shell->window, [&](ShellRecord* w) {
            ASSERT_EQ(begin_command(w, 1, 0), 1);
            // Queued ahead of the send, because the close handler opens its box before
            // message_send() returns.
            answer_box();
            plat::Message m;
            m.code = plat::Msg::Close;
            // Sent, not posted, so the refusal has already happened when the next lines look at
            // the window.
            plat::message_send(w->window, m);
            EXPECT_TRUE(box_shown(kInProgress));
            EXPECT_TRUE(plat::window_valid(w->window));
            EXPECT_EQ(get_viewer_root()->shell, w);
            refused_checked = true;
            // The command has to end first, or the close posted next would be refused as well and
            // the viewer would keep running.
            end_command(w);
            post_close(w);
        });
    };
    EXPECT_EQ(start_viewer(), 0);
    EXPECT_TRUE(refused_checked);
    EXPECT_EQ(get_viewer_root()->state, nullptr);
}

// Destroying the window directly bypasses the close handler, yet the root must end up empty. The
// appended object gives the teardown something to release.
TEST_F(ViewerStartTest, WindowDestroyedOtherwiseStillTearsDown) {
    g_on_start = [&](ShellRecord* shell) {
        service_request_post(shell->window, [&](ShellRecord* w) {
            ASSERT_NE(append_object(shell_viewer_state(w), kKind2D), nullptr);
            plat::window_destroy(w->window);  // not through the exit
        });
    };
    EXPECT_EQ(start_viewer(), 0);
    EXPECT_EQ(get_viewer_root()->shell, nullptr);
    EXPECT_EQ(get_viewer_root()->state, nullptr);
}

TEST_F(ViewerStartTest, StartHintOnlyForTheTools) {
    // Walks ids 0 to 15, so the tools without a hint are checked as well as those with one.
    for (int tool = 0; tool <= 15; ++tool) {
        const bool expected = tool == 1 || tool == 2 || tool == 4 || tool == 9 || tool == 10 || tool == 11 ||
                              tool == 12 || tool == 15;
        EXPECT_EQ(tool_shows_start_hint(tool), expected ? 1 : 0) << tool;
    }
    // One tool without and one with the hint. The viewer starts twice in a single test, so the
    // first exit must leave the root fit for another start.
    for (int tool : {0, 1}) {
        SCOPED_TRACE(tool);
        set_tool_id(tool);
        std::string line;
        g_on_start = [&](ShellRecord* shell) {
            service_request_post(shell->window, [&](ShellRecord* w) {
                // The text is copied out while the window exists; after the start returns there is
                // no message line to ask.
                line = plat::window_text(w->message_line);
                post_close(w);
            });
        };
        EXPECT_EQ(start_viewer(), 0);
        // Comparing two truth values covers both directions: tool 1 must show the exact line and
        // tool 0 anything but it.
        EXPECT_EQ(line == kHintLine, tool == 1) << line;
    }
}

// The first part asks the argument test alone, the second runs a whole start with the option.
TEST_F(ViewerStartTest, VersionArgumentEndsTheViewer) {
    // The file must exist, since its path contains -v and the case expects that a real file name
    // is not taken for the option.
    dir_.write("data-v.txt", "x");
    struct Case {
        std::vector<std::string> args;
        // The option counts in either letter case and also at the end of a longer word, as in x-V,
        // but not when it follows another argument.
        int expected;
    } cases[] = {
        {{"-v"}, 1}, {{"x-V"}, 1}, {{"a", "-v"}, 0}, {{dir_.file("data-v.txt")}, 0}, {{}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "viewer");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        EXPECT_EQ(version_requested(static_cast<int>(argv.size()), argv.data()), c.expected) << args.back();
    }
    // The About path ends before the callback and the DDE start.
    bool called = false;
    g_on_start = [&](ShellRecord*) { called = true; };
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the About box
    EXPECT_EQ(start_viewer({"-v"}), 0);
    EXPECT_FALSE(called);
    EXPECT_FALSE(box_shown(kDdeFailedText));
    EXPECT_EQ(get_viewer_root()->state, nullptr);
}

// A request posted by a client thread must run on the thread that owns the window, which is why
// both thread ids are recorded.
TEST_F(ViewerStartTest, ServiceRequestFromAnotherThreadRunsOnTheGuiThread) {
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id ran_on;
    std::thread client;
    g_on_start = [&](ShellRecord* shell) {
        // The handle is copied, so the client thread does not read the shell record, which belongs
        // to the other thread.
        const plat::Window target = shell->window;
        client = std::thread([&ran_on, target] {
            service_request_post(target, [&ran_on](ShellRecord* w) {
                ran_on = std::this_thread::get_id();
                post_close(w);
            });
        });
    };
    EXPECT_EQ(start_viewer(), 0);
    // Joining after the start is enough: the start returns only after the request has closed the
    // window, so by then the client has posted.
    client.join();
    EXPECT_EQ(ran_on, gui);
}

// Records the order of events to show that a request stays queued while a command is open, even if
// messages are dispatched in the meantime.
TEST_F(ViewerStartTest, ServiceRequestWaitsForTheRunningCommand) {
    std::vector<std::string> order;
    g_on_start = [&](ShellRecord* shell) {
        // Opened inside the start callback, so the command is already running when the client
        // posts its request.
        ASSERT_EQ(begin_command(shell, 1, 0), 1);
        const plat::Window target = shell->window;
        std::thread client([&order, target] {
            service_request_post(target, [&order](ShellRecord* w) {
                order.push_back("request");
                post_close(w);
            });
        });
        // Waiting here guarantees that the request is in the queue before the box opens; otherwise
        // the test might pass just because the client was late.
        client.join();
        // A modal box inside the command dispatches the wake-up.
        msg_info("working");
        order.push_back("box closed");
        end_command(shell);
        order.push_back("command ended");
    };
    answer_box();  // "working"
    EXPECT_EQ(start_viewer(), 0);
    // If the loop of the box ran requests, "request" would come first; if closing the box released
    // them, it would come second.
    EXPECT_EQ(order, (std::vector<std::string>{"box closed", "command ended", "request"}));
}

TEST_F(ViewerStartTest, RequestForAGoneWindowIsDropped) {
    // Opens and closes a shell only to get a handle that was once valid and no longer is.
    ShellRecord* shell = ShellOpen(nullptr, "gone", "gone", 0, 100, 100, nullptr);
    ASSERT_NE(shell, nullptr);
    const plat::Window gone = shell->window;
    ShellClose(shell);
    ASSERT_FALSE(plat::window_valid(gone));
    // Each request holds a copy of this pointer, so the use count falls back to 1 only when both
    // closures are destroyed, not merely skipped.
    auto token = std::make_shared<int>(1);
    bool ran = false;
    service_request_post(gone, [token, &ran](ShellRecord*) { ran = true; });
    service_request_post_viewer([token, &ran](ShellRecord*) { ran = true; });  // no viewer window
    EXPECT_EQ(service_requests_run(), 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);  // both requests destroyed
    EXPECT_EQ(service_requests_pending(), 0);
    // Closes the log before its file is read, so that the message about the dropped request is on
    // disk.
    log_close();
    EXPECT_NE(read_file(dir_.file("vexalog.txt")).find("request dropped"), std::string::npos);
}

// This start takes no callback, so a client thread waits for the service target to appear and
// posts the checks as a request, which also closes the window.
TEST_F(ViewerStartTest, DataViewer) {
    // Plants a list with two names, so the count of 0 checked below means that it was not read and
    // not that it was missing.
    dir_.write("home/MO_SESSION/viewer_last_files", "2|a|b\n");
    // Stored as 2 while the check below expects class 1, which shows that the data viewer does not
    // take the stored font class.
    settings_save_int("morvena_X11.fonts", 2);
    bool checked = false;
    // Releases the client if no window ever appears; it is atomic because two threads use it.
    std::atomic<bool> stop{false};
    // A client that waits for the data viewer's window.
    std::thread client([&] {
        while (!service_target() && !stop) std::this_thread::yield();
        // Leaves without posting when the start has already returned, since no window would be
        // there to run the request.
        if (stop) return;
        service_request_post_viewer([&](ShellRecord* w) {
            checked = true;
            EXPECT_EQ(plat::window_text(w->window), std::string("data viewer ") + kBuildDate);
            const plat::WinRect r = plat::window_rect(w->window);
            EXPECT_EQ(r.width, 600);
            EXPECT_EQ(r.height, 400 + 28 + 24 + 24);
            EXPECT_EQ(plat::scroll_info(w->drawing_child, plat::kBarHorizontal).page, 600);
            EXPECT_EQ(plat::scroll_info(w->drawing_child, plat::kBarVertical).page, 400);
            ViewerState* s = shell_viewer_state(w);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->name, "VEXA_SOAP_SERVER");
            EXPECT_EQ(s->soap_server, 1);
            EXPECT_EQ((std::vector<int>(s->menu_ids, s->menu_ids + 3)), (std::vector<int>{1, 0x8000000, 0}));
            EXPECT_EQ((std::vector<int>(s->file_menu, s->file_menu + 4)),
                      (std::vector<int>{0x2000, 0x4000, 0x8000, 0}));
            // The Edit group is shown as icons and the tool buttons are off, the same values that
            // the button placement test names kIcons and kOff.
            EXPECT_EQ(s->button_place[kGroupEdit], 0x200000);
            EXPECT_EQ(s->button_place[kGroupToolButtons], 0x1000000);
            EXPECT_EQ(s->shown_groups, 64);
            EXPECT_EQ(s->display.axes_mode, 1);
            EXPECT_EQ(s->display.frame, 1);
            EXPECT_EQ(s->mouse_sensitivity, 1);
            EXPECT_EQ(s->viewer_key, "data_viewer_config");
            EXPECT_EQ(g_draw_geometry.font_size_class, 1);
            EXPECT_EQ(s->recent_count, 0);  // never read here
            EXPECT_EQ(s->command_state, 0);
            post_close(w);
        });
    });
    char prog[] = "viewer";
    char opt[] = "-DATA";
    char* argv[] = {prog, opt, nullptr};
    // No box: no DDE start, no sections.
    const int r = start_data_viewer(2, argv);
    // Set before the join: if the start failed without a window, the client would otherwise spin
    // forever and the join would hang.
    stop = true;
    client.join();
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(get_viewer_root()->state, nullptr);
}

// The port falls back to 8083 when nothing is stored and follows the stored key afterwards; the
// endpoint is composed anew on each call, so the change shows without a restart.
TEST_F(ViewerStartTest, SoapEndpointIsLocalWithTheStoredPort) {
    SoapEndpoint e = data_viewer_soap_endpoint();
    EXPECT_STREQ(e.host, "127.0.0.1");
    EXPECT_EQ(e.port, 8083);
    settings_save_int("soap_server_port", 39217);
    e = data_viewer_soap_endpoint();
    EXPECT_EQ(e.port, 39217);
}

TEST_F(ViewerStartTest, GraphicsInitProvidesThePlaneCache) {
    // Starts from a value other than 1, so the check after the call proves that the init itself
    // set it.
    ui_mode = 8;
    {
        // The block owns the cache memory, and the global descriptor only points into it. The
        // inner scope ends its life early, so that the pointers can be checked afterwards.
        PlaneCacheBlock block;
        EXPECT_EQ(viewer_graphics_init(nullptr, nullptr, &block), 0);
        EXPECT_EQ(ui_mode, 1);
        ASSERT_NE(g_plane_cache.startup, nullptr);
        // The usable start is aligned to 1024 bytes: the address divided by 1024 leaves no
        // remainder.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_plane_cache.startup) % 1024, 0u);
        EXPECT_EQ(g_plane_cache.current, g_plane_cache.startup);
        EXPECT_EQ(g_plane_cache.startup, block.start());
        EXPECT_EQ(g_plane_cache.capacity, 262144);
        bool all_ff = true;
        // Folds all bytes into one result, so a wrong fill gives a single failure instead of one
        // for each byte.
        for (std::size_t i = 0; i < kPlaneCacheBytes; ++i) all_ff = all_ff && g_plane_cache.startup[i] == 0xFF;
        EXPECT_TRUE(all_ff);
    }
    // The descriptor never outlives its block.
    EXPECT_EQ(g_plane_cache.startup, nullptr);
    EXPECT_EQ(g_plane_cache.current, nullptr);
}

}  // namespace

namespace {

// The settings the start reads, each on a fresh state.
class ViewerStartSettingsTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        state_ = new_viewer_state();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // state without checking it again.
        ASSERT_NE(state_, nullptr);
    }
    std::unique_ptr<ViewerState> state_;
};

// The stored count is only an upper limit: the names really present and the four slots limit it
// further. One state serves every case, so a result of 0 also shows that the names of the case
// before are no longer counted.
TEST_F(ViewerStartSettingsTest, RecentFiles) {
    const std::string long_name(300, 'n');
    const std::string long_line = "2|" + std::string(900, 'a') + "|b";
    struct Case {
        const char* label;
        const char* line;  // null: no file
        int count;
        std::vector<std::string> names;
    } cases[] = {
        {"five", "5|a|b|c|d|e", 4, {"a", "b", "c", "d"}},
        {"empty tail", "2|a|b||", 2, {"a", "b"}},
        {"missing", nullptr, 0, {}},
        {"count 7", "7|a|b", 2, {"a", "b"}},
        {"count -1", "-1|a", 0, {}},
        {"no bar", "3", 0, {}},
        {"long name", nullptr, 1, {std::string(191, 'n')}},
        {"long line", nullptr, 1, {std::string(191, 'a')}},  // "b" lies past 808 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string line = c.line ? c.line : "";
        // The two long lines are composed at run time, so their table rows carry no text and are
        // recognised by label.
        if (std::string(c.label) == "long name") line = "1|" + long_name;
        if (std::string(c.label) == "long line") line = long_line;
        // Removes the line of the case before; the missing case would otherwise read the names
        // stored by an earlier one.
        std::remove(dir_.file("home/MO_SESSION/viewer_last_files").c_str());
        // The line ends in a carriage return and a line feed, and neither may show up in the last
        // name.
        if (!line.empty()) ASSERT_EQ(session_file_write_text("viewer_last_files", (line + "\r\n").c_str()), 0);
        read_recent_files(state_.get());
        EXPECT_EQ(state_->recent_count, c.count);
        std::vector<std::string> names;
        for (int i = 0; i < state_->recent_count; ++i) names.emplace_back(state_->recent_files[i]);
        EXPECT_EQ(names, c.names);
    }
}

// Follows the placement from the stored key, through the fallback by mask, to the menu list that
// set_menu_lists() builds from it.
TEST_F(ViewerStartSettingsTest, ButtonPlacement) {
    // The file below holds the same values in decimal: 2097152 is 0x200000 and 1048576 is
    // 0x100000. 25165824 is 0x1800000, which is kPullDown and kOff together, and it is read as
    // kPullDown.
    constexpr int kIcons = 0x200000, kMenu = 0x100000, kPullDown = 0x800000, kOff = 0x1000000;
    // File order: Edit, Edit(Advanced), 3D Edit, Molecule, tool buttons, ignored.
    ASSERT_EQ(settings_save("viewer_button_config", "%d %d %d %d %d %d", 2097152, 4194304, 25165824, 1048576, 0, 7),
              0);
    read_button_placement(state_.get(), "viewer_button_config", 30, 0);
    EXPECT_EQ(state_->button_place[kGroupEdit], kIcons);
    EXPECT_EQ(state_->button_place[kGroupEditAdvanced], 0x400000);
    EXPECT_EQ(state_->button_place[kGroup3DEdit], kPullDown);
    EXPECT_EQ(state_->button_place[kGroupMolecule], kMenu);
    EXPECT_EQ(state_->button_place[kGroupToolButtons], kOff);  // no tool-button table
    // 6 is 2 | 4, the bits of Edit and Edit (Advanced); the pull-down and menu groups are left
    // out, and the 30 passed in does not apply once the key is read.
    EXPECT_EQ(state_->shown_groups, 6);
    set_menu_lists(state_.get(), nullptr, nullptr);
    // The one pull-down group, 3D Edit, adds its menu 32768 just before 64, which stays the last
    // id.
    EXPECT_EQ((std::vector<int>(state_->menu_ids, state_->menu_ids + 5)), (std::vector<int>{1, 4, 32768, 64, 0}));

    // Without the key (and for short or wrong lines) the shown groups decide.
    for (const char* line : {static_cast<const char*>(nullptr), "$##051206\nd:1\nd:2\n", "$##051206\ns:x\nd:1\nd:1\nd:1\nd:1\nd:1\n"}) {
        SCOPED_TRACE(line ? line : "missing");
        // Clears the good key first, and then the bad line of the previous round, so the first
        // round really runs without a file.
        std::remove(dir_.file("home/MO_SESSION/viewer_button_config").c_str());
        if (line) ASSERT_EQ(session_file_write_text("viewer_button_config", line), 0);
        read_button_placement(state_.get(), "viewer_button_config", 30, 1);
        for (ButtonGroup g : {kGroupEdit, kGroupEditAdvanced, kGroup3DEdit, kGroupMolecule})
            EXPECT_EQ(state_->button_place[g], kIcons) << g;
        // The last argument is 1 here and was 0 above; it alone turns the tool buttons from off to
        // icons.
        EXPECT_EQ(state_->button_place[kGroupToolButtons], kIcons);  // with a tool-button table
        EXPECT_EQ(state_->shown_groups, 30);
    }
    // The malformed file of the last round is still there, so the mask decides again: 18 holds bit
    // 2 for Edit but not bit 4, and Edit (Advanced) goes to the menu.
    read_button_placement(state_.get(), "viewer_button_config", 2 | 16, 0);
    EXPECT_EQ(state_->button_place[kGroupEdit], kIcons);
    EXPECT_EQ(state_->button_place[kGroupEditAdvanced], kMenu);

    // Groups outside the available mask; pull-down groups add their menus.
    mark_unavailable_groups(state_.get(), 2 | 8);
    EXPECT_EQ(state_->button_place[kGroupEdit], kIcons);
    EXPECT_EQ(state_->button_place[kGroupEditAdvanced], kOff);
    EXPECT_EQ(state_->button_place[kGroupMolecule], kOff);
    EXPECT_EQ(state_->button_place[kGroupToolButtons], kOff);
    // Setting the places by hand overrides the marks made just before, so that all four groups ask
    // for a pull-down menu at once.
    state_->button_place[kGroupEdit] = kPullDown;
    state_->button_place[kGroupEditAdvanced] = kPullDown;
    state_->button_place[kGroupMolecule] = kPullDown;
    state_->button_place[kGroup3DEdit] = kPullDown;
    const int ids[] = {1, 4, 64, 0};
    set_menu_lists(state_.get(), ids, nullptr);
    // The four added menus stand between the given ids and 64. Their order is fixed by the list
    // building, not by the order of the assignments above.
    EXPECT_EQ((std::vector<int>(state_->menu_ids, state_->menu_ids + 8)),
              (std::vector<int>{1, 4, 32, 16384, 65536, 32768, 64, 0}));
}

TEST_F(ViewerStartSettingsTest, MoleculeViewValues) {
    // Nothing is stored yet, so this gives the defaults 0 and 5.
    read_molecule_view_values(state_.get());
    EXPECT_EQ(state_->display.mol_view[0], 0);
    EXPECT_EQ(state_->display.mol_view[1], 5);
    ASSERT_EQ(settings_save("view_mol_opt", "%d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8), 0);
    read_molecule_view_values(state_.get());
    // Of the eight stored values, only the sixth and seventh end up in these two places.
    EXPECT_EQ(state_->display.mol_view[0], 6);
    EXPECT_EQ(state_->display.mol_view[1], 7);
    ASSERT_EQ(settings_save("view_mol_opt", "%d %d %d", 1, 2, 3), 0);  // fewer values
    read_molecule_view_values(state_.get());
    // A short key counts as missing and resets the pair; keeping the 6 and 7 of the load before
    // would be wrong.
    EXPECT_EQ(state_->display.mol_view[0], 0);
    EXPECT_EQ(state_->display.mol_view[1], 5);
}

// The lists end with a 0 that counts towards the size, so an array of six holds at most five ids.
TEST(MenuIdLists, AddAndRemove) {
    int list[6] = {1, 4, 64, 0, 0, 0};
    add_menu_id(list, 6, 8);  // takes Help's place, Help behind it
    EXPECT_EQ((std::vector<int>(list, list + 6)), (std::vector<int>{1, 4, 8, 64, 0, 0}));
    add_menu_id(list, 6, 4);  // present: unchanged
    add_menu_id(list, 6, 16);
    EXPECT_EQ((std::vector<int>(list, list + 6)), (std::vector<int>{1, 4, 8, 16, 64, 0}));
    // Five ids and the closing 0 fill the six places. Adding another must change nothing, as it
    // would push the end mark out of the array.
    add_menu_id(list, 6, 32);  // full
    EXPECT_EQ((std::vector<int>(list, list + 6)), (std::vector<int>{1, 4, 8, 16, 64, 0}));
    // The ids behind the removed one move up, so no gap is left that would read as an early end.
    remove_menu_id(list, 4);
    EXPECT_EQ((std::vector<int>(list, list + 5)), (std::vector<int>{1, 8, 16, 64, 0}));
    int empty[4] = {0, 0, 0, 0};
    add_menu_id(empty, 4, 8);
    // New ids go in ahead of the closing menu id 64; a list without any entry stays empty.
    EXPECT_EQ(empty[0], 0);
}

// --- command-line sections --------------------------------------------------------------

struct Words {
    explicit Words(std::vector<const char*> list) {
        for (const char* w : list) {
            if (!w) {
                ptrs.push_back(nullptr);
                continue;
            }
            // Each string has its own allocation, because a short text may lie inside the string
            // object itself; if the vector moved the objects while growing, pointers taken earlier
            // would dangle.
            store.push_back(std::make_unique<std::string>(w));
            ptrs.push_back(store.back()->data());
        }
    }
    // Includes the null entries, just as an argument count that covers them would.
    int count() const { return static_cast<int>(ptrs.size()); }
    std::vector<std::unique_ptr<std::string>> store;
    std::vector<char*> ptrs;
};

// Copies the words so that they compare by content. It cannot take a null pointer, so it depends
// on the parser leaving null words out.
std::vector<std::string> texts(const std::vector<char*>& v) { return std::vector<std::string>(v.begin(), v.end()); }

TEST(CommandLineSections, WordWalk) {
    using V = std::vector<std::string>;
    // Each row gives the words and what the four sections should collect. A keyword counts only as
    // a whole word, so WEEKEND inside a path ends nothing, and inside an open section other
    // keywords are plain names.
    struct Case {
        std::vector<const char*> words;
        V objects, panel_files, panel_names, protocols;
    } cases[] = {
        {{"OBJECTS", "a", "b", "END"}, {"a", "b"}, {}, {}, {}},
        {{"OBJECTS", "a", "b"}, {"a", "b"}, {}, {}, {}},
        {{"OBJECTS", "/d/WEEKEND/1r", "END"}, {"/d/WEEKEND/1r"}, {}, {}, {}},
        {{"FILELIST", "f", "g"}, {}, {"f", "g"}, {}, {}},
        {{"PANEL", "a", "b", "END", "KWEL", "p"}, {}, {}, {"a", "b"}, {"p"}},
        {{"PIPE", "x", "y", "END", "OBJECTS", "z"}, {"z"}, {}, {}, {}},
        {{"PIPE", "x", "OBJECTS", "z"}, {}, {}, {}, {}},  // PIPE runs to END
        {{"PIPE", "x", "y"}, {}, {}, {}, {}},
        {{"OBJECTS", "END"}, {}, {}, {}, {}},
        {{"OBJECTS", nullptr, "a", nullptr, "END", nullptr}, {"a"}, {}, {}, {}},
        {{"x", "OBJECTSX", "a"}, {}, {}, {}, {}},
        {{"OBJECTS", "a", "FILELIST", "f", "END"}, {"a", "FILELIST", "f"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        Words w(c.words);
        SCOPED_TRACE(w.count());
        // The sections hold pointers into the words, so w has to live as long as s.
        const CommandLineSections s = command_line_sections_parse(w.count(), w.ptrs.data());
        EXPECT_EQ(texts(s.objects), c.objects);
        EXPECT_EQ(texts(s.panel_files), c.panel_files);
        EXPECT_EQ(texts(s.panel_names), c.panel_names);
        EXPECT_EQ(texts(s.protocols), c.protocols);
    }
    // 300 names: the first 256 are taken.
    std::vector<std::string> names;
    std::vector<const char*> list{"OBJECTS"};
    // All names are made before their pointers are taken, since a growing vector would move the
    // strings.
    for (int i = 0; i < 300; ++i) names.push_back("n" + std::to_string(i));
    for (const std::string& n : names) list.push_back(n.c_str());
    Words w(list);
    const CommandLineSections s = command_line_sections_parse(w.count(), w.ptrs.data());
    ASSERT_EQ(s.objects.size(), 256u);
    // The names count from n0, so the 256th and last one taken is n255.
    EXPECT_STREQ(s.objects.back(), "n255");
    // With a count of 0 the word array is not touched, so a null pointer is allowed.
    EXPECT_TRUE(command_line_sections_parse(0, nullptr).objects.empty());
}

struct SectionLog {
    std::vector<std::string> calls;
};
SectionLog g_sections;

TEST(CommandLineSections, CallsMadeThenOneRedraw) {
    const SectionCalls calls{
        [](char** names, int count, ShellRecord*) {
            std::string c = "load";
            for (int i = 0; i < count; ++i) c += std::string(" ") + names[i];
            g_sections.calls.push_back(c);
        },
        [](const char* path, ShellRecord*) {
            g_sections.calls.push_back(std::string("panel file ") + path);
            return 0;
        },
        [](char** names, int count, ShellRecord*) {
            std::string c = "panels";
            for (int i = 0; i < count; ++i) c += std::string(" ") + names[i];
            g_sections.calls.push_back(c);
            return 0;
        },
        [](const char* protocol, ShellRecord*) {
            g_sections.calls.push_back(std::string("protocol ") + protocol);
            return 0;
        },
        [](ShellRecord*) { g_sections.calls.push_back("redraw"); },
    };
    Words w({"OBJECTS", "a", "b", "END", "FILELIST", "f", "g", "END", "PANEL", "p", "q", "END", "KWEL", "k"});
    g_sections.calls.clear();
    load_command_line_sections_with(w.count(), w.ptrs.data(), nullptr, calls);
    // Objects and panel names go out as one call with all their names, while panel files and
    // protocols are handed over one at a time. The redraw comes once, after everything is loaded.
    EXPECT_EQ(g_sections.calls, (std::vector<std::string>{"load a b", "panel file f", "panel file g", "panels p q",
                                                          "protocol k", "redraw"}));
    Words none({"OBJECTS", "END"});
    g_sections.calls.clear();
    load_command_line_sections_with(none.count(), none.ptrs.data(), nullptr, calls);
    EXPECT_EQ(g_sections.calls, (std::vector<std::string>{"redraw"}));  // no load, so no selection
}

}  // namespace
