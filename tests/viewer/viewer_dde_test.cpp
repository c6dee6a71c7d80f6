// The local command service: its registry and word splitting, the answers
// of a running service, commands carried out by a headless viewer between
// its commands, the limits, and the client's exit codes.
#include "viewer/Viewer_dde.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "platform/win_inject.h"
#include "viewer/Viewer_config.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// The folder is what is left of this process's socket path when the part from the last slash on is
// cut off.
std::string dde_test_folder() {
    const std::string path = dde_socket_path(static_cast<long>(::getpid()));
    return path.substr(0, path.find_last_of('/'));
}

// lstat looks at the directory entry itself and does not connect, so a socket file that nobody
// serves would still count as existing.
bool dde_test_socket_exists() {
    struct stat st {};
    return ::lstat(dde_socket_path(static_cast<long>(::getpid())).c_str(), &st) == 0;
}

// A request to this process's service: its exit code and answer.
struct DdeAnswer {
    // In these tests 0 goes with a positive answer, 1 with NONE or NOTPROCESSED, 2 with no service
    // found and 3 with a dropped request. The initial -1 is none of them.
    int code = -1;
    std::string text;
};
DdeAnswer dde_test_ask(const std::string& header, const std::string& data = "") {
    DdeAnswer a;
    a.code = dde_client_request(static_cast<long>(::getpid()), header, data, a.text, 20000);
    return a;
}

// "viewer --dde <words>": the client's exit code.
int dde_test_client(std::vector<std::string> words) {
    // The words are a copy owned by this function. The program name and the switch go in first,
    // because inserting may move the strings and would spoil pointers taken earlier.
    words.insert(words.begin(), {"viewer", "--dde"});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // argv ends with a null pointer as main expects, and the count passed below leaves it out.
    argv.push_back(nullptr);
    return dde_client_main(static_cast<int>(words.size()), argv.data());
}

// The fixture joins two threads: the viewer's loop runs on the test's own thread, while the client
// part sends requests from a second one. Client code must go through on_gui to touch viewer state,
// and the window is closed by a posted message once the client is done.
class DdeServiceTest : public viewer_test::ViewerGuiTest {
protected:
    // Stops the service before the base class cleans up, which matters when a failed assertion
    // left a test early. Calling it with nothing started is harmless and returns 0.
    void TearDown() override {
        stop_dde_server();
        ViewerGuiTest::TearDown();
    }
    // Starts a headless tool viewer on this thread; client runs on another
    // thread once the service answers, then the window is closed.
    void with_tool_viewer(const std::function<void()>& client) {
        // viewer_start only returns after the window has closed, so the client cannot run behind
        // it on the same thread.
        std::thread t([&] {
            bool up = false;
            // Waits for two things: a viewer that requests can be sent to, and an acknowledged
            // CONNECT. The number of rounds is limited so that a service which never starts gives
            // a failure instead of an endless wait.
            for (long i = 0; i < 20000000L && !up; ++i) {
                up = service_target() != nullptr && dde_test_ask("CONNECT LOAD_CMD").code == 0;
                if (!up) std::this_thread::yield();
            }
            EXPECT_TRUE(up);
            if (up) client();
            // Posted whether or not the service came up, and also when an assertion inside client
            // returned early. Without it viewer_start would go on running and the test would hang.
            service_request_post_viewer([](ShellRecord* w) {
                plat::Message m;
                m.code = plat::Msg::Close;
                m.window = w->window;
                plat::post(w->window, m);
            });
        });
        char prog[] = "viewer";
        char* argv[] = {prog, nullptr};
        EXPECT_EQ(viewer_start(1, argv, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                               kViewerTitleStem, nullptr, nullptr),
                  0);
        // The thread uses client and other variables of this scope by reference, so it must have
        // ended before the function returns.
        t.join();
    }
    // Runs fn on the GUI thread and waits for it.
    static void on_gui(const std::function<void(ShellRecord*)>& fn) {
        // Capturing fn by reference works because the call waits until the GUI thread has run it.
        // Called from the GUI thread's own script steps this wait would make no sense, so those
        // steps read the state directly.
        dde_run_on_gui_thread([&fn] {
            fn(CurrentWindowGet());
            return 1;
        });
    }
    // Writes a small 1D data set with a single peak and gives its path. The callers check for an
    // empty path before using it.
    std::string data_set(const std::string& name) {
        return viewer_test::write_1d(dir_.file(name), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    }
};

// Follows the registry from before the start until after the stop, and in between compares the
// answers of the running service row by row. Topics are kept in the order the assertions list
// them, with System last.
TEST_F(DdeServiceTest, RegistryAnswersAndStop) {
    EXPECT_EQ(stop_dde_server(), 0);  // nothing started
    ASSERT_EQ(start_dde_server(nullptr), 0);
    std::vector<std::string> topics;
    for (const DdeTopic& t : dde_topics()) {
        topics.push_back(t.name);
        std::vector<std::string> items;
        for (const DdeItem& i : t.items) {
            items.push_back(i.name);
            EXPECT_EQ(i.formats, (std::vector<int>{1}));
            EXPECT_NE(i.handle, 0);
        }
        // System offers two items more than the other topics, so the expected list depends on the
        // name.
        if (std::string(t.name) == "System")
            EXPECT_EQ(items, (std::vector<std::string>{"Formats", "TopicItemList", "SysItems", "Topics"}));
        else
            EXPECT_EQ(items, (std::vector<std::string>{"Formats", "TopicItemList"}));
    }
    EXPECT_EQ(topics, (std::vector<std::string>{"LOAD_C_CMD", "CLOSE_CMD", "LOAD_CMD", "System"}));
    // Adding a topic again replaces its handlers only.
    dde_add_topic("load_cmd", dde_execute_command, nullptr, nullptr);
    // The name was given in small letters and still matches LOAD_CMD, so the number of topics
    // stays at 4.
    EXPECT_EQ(dde_topics().size(), 4u);

    struct Case {
        std::string header;
        int code;
        std::string answer;
    };
    // Each row holds a request, its exit code and the full answer. TOPICS lists one application
    // and topic per line and closes with an empty line, so an unknown application gives just "\n"
    // and still code 0. ADVISE with format 2 is refused because the items list format 1 only.
    const Case cases[] = {
        {"CONNECT System", 0, "ACK\n"},
        {"CONNECT NOTOPIC", 1, "NONE\n"},
        {"EXECUTE System", 1, "NOTPROCESSED\n"},
        {"EXECUTE NOTOPIC", 1, "NONE\n"},
        {"TOPICS", 0, "MO_VIEWER LOAD_C_CMD\nMO_VIEWER CLOSE_CMD\nMO_VIEWER LOAD_CMD\nMO_VIEWER System\n\n"},
        {"TOPICS OTHER", 0, "\n"},
        {"TOPICS MO_VIEWER load_cmd", 0, "MO_VIEWER LOAD_CMD\n\n"},
        {"ADVISE LOAD_CMD Formats TEXT", 0, "ACK\n"},
        {"ADVISE LOAD_CMD Formats 2", 1, "NONE\n"},
        {"ADVISE LOAD_CMD Nothing TEXT", 1, "NONE\n"},
        {"POKE System Topics 1", 0, "ACK\n"},
        {"FETCH LOAD_CMD", 1, "NONE\n"},
    };
    // Every row uses a connection of its own, so a refused request has no effect on the next one.
    for (const Case& c : cases) {
        const DdeAnswer a = dde_test_ask(c.header);
        EXPECT_EQ(a.code, c.code) << c.header;
        EXPECT_EQ(a.text, c.answer) << c.header;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(dde_socket_path(static_cast<long>(::getpid())).c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Returns 1 because a service was running, unlike the 0 at the start of the test.
    EXPECT_EQ(stop_dde_server(), 1);
    EXPECT_FALSE(dde_test_socket_exists());
    EXPECT_EQ(dde_test_ask("CONNECT System").code, 2);
    // The topics stay registered after the stop, but their handles are back to 0.
    for (const DdeTopic& t : dde_topics()) EXPECT_EQ(t.handle, 0);
}

TEST(DdeWords, SplitAtSeparatorsIntoAtMost128) {
    std::string many;
    // Gives "name0""name1" and so on, with two quotes between neighbours. They yield no empty
    // word, as word 127 is name127.
    for (int i = 0; i < 200; ++i) many += "\"name" + std::to_string(i) + "\"";
    std::vector<std::string> words;
    EXPECT_EQ(split_quoted_words(many, "\"", words), 128);
    // The vector has one place more than the count: 128 words and an empty one that ends the list.
    ASSERT_EQ(words.size(), 129u);
    EXPECT_EQ(words[127], "name127");
    EXPECT_EQ(words[128], "");
    std::string quoted = "OBJECTS \"a\" \"b\" END";
    // The blanks around the quoted names are words too: "OBJECTS ", "a", " ", "b" and " END" make
    // 5, followed by the empty end word.
    EXPECT_EQ(split_quoted_words(quoted, "\"", words), 5);
    EXPECT_EQ(words, (std::vector<std::string>{"OBJECTS ", "a", " ", "b", " END", ""}));
    std::string blanks = "  OBJECTS   /d/1r END ";
    // With the blank as separator a run of blanks counts as one, and leading or trailing blanks
    // add nothing, which leaves OBJECTS, /d/1r and END.
    EXPECT_EQ(split_quoted_words(blanks, " ", words), 3);
    EXPECT_EQ(words[1], "/d/1r");
    free_words(words, 3);
    EXPECT_TRUE(words.empty());
}

TEST(DdeWords, OnlyPeersOfThisUser) {
    // Only the effective user id of this process is accepted. A neighbouring id and the impossible
    // -1 are both turned down.
    EXPECT_EQ(dde_peer_allowed(static_cast<long>(::geteuid())), 1);
    EXPECT_EQ(dde_peer_allowed(static_cast<long>(::geteuid()) + 1), 0);  // a forged credential
    EXPECT_EQ(dde_peer_allowed(-1), 0);
}

// Sends five commands to one viewer and records after each the number of objects and whether the
// window came to the front. The results are compared after the viewer has ended, as whole lists,
// so one wrong step shows its position.
TEST_F(DdeServiceTest, CommandsLoadAndReplaceDataOnTheGuiThread) {
    const std::string a = data_set("a"), b = data_set("b");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // The vectors are filled through on_gui while the client thread waits, so no two threads write
    // to them at the same time.
    std::vector<int> counts;
    std::vector<bool> raised;
    std::vector<std::string> answers;
    std::thread::id gui_thread, command_thread;
    with_tool_viewer([&] {
        on_gui([&](ShellRecord* w) {
            gui_thread = std::this_thread::get_id();
            // With this mode each loaded data set becomes an object of its own, which is what
            // makes the counts below add up.
            shell_viewer_state(w)->input_mode = kInputNew;
        });
        // Each command starts with the window iconified and raises it.
        auto lower = [&] { on_gui([](ShellRecord*) { plat::window_minimize(ToplevelGet()); }); };
        auto count = [&] {
            on_gui([&](ShellRecord* w) {
                counts.push_back(shell_viewer_state(w)->object_count);
                raised.push_back(!plat::window_iconic(ToplevelGet()) && plat::foreground_get() == ToplevelGet());
            });
        };
        lower();
        // The client prints the answer to standard output, so it has to be captured to be compared
        // with the others.
        testing::internal::CaptureStdout();
        EXPECT_EQ(dde_test_client({"execute", "LOAD_CMD", "OBJECTS\"" + a + "\"END"}), 0);
        answers.push_back(testing::internal::GetCapturedStdout());
        count();
        // The blank word between the quoted names loads nothing.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // Lower-case load_cmd reaches the same topic. Both quoted names are loaded, which takes
        // the count from 1 to 3.
        answers.push_back(dde_test_ask("EXECUTE load_cmd", "OBJECTS \"" + a + "\" \"" + b + "\" END").text);
        count();
        lower();
        answers.push_back(dde_test_ask("EXECUTE LOAD_C_CMD", "").text);
        count();
        lower();
        answers.push_back(dde_test_ask("EXECUTE CLOSE_CMD", "OBJECTS\"" + b + "\"END").text);
        count();
        lower();
        // A request carries its words in the header itself, without quotes. It is answered with
        // NODATA because it returns no value, but the load is still carried out.
        answers.push_back(dde_test_ask("REQUEST LOAD_CMD OBJECTS " + a + " END").text);
        count();
        on_gui([&](ShellRecord*) { command_thread = std::this_thread::get_id(); });
    });
    EXPECT_EQ(answers, (std::vector<std::string>{"ACK\n", "ACK\n", "ACK\n", "ACK\n", "NODATA\n"}));
    // One object after loading a; 1 + 2 = 3 after a and b; 0 after LOAD_C_CMD with no names; 1
    // after CLOSE_CMD, which clears and then loads b; 2 after the request adds a.
    EXPECT_EQ(counts, (std::vector<int>{1, 3, 0, 1, 2}));
    EXPECT_EQ(raised, (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(command_thread, gui_thread);
    EXPECT_FALSE(dde_test_socket_exists());  // the exit stopped the service
}

// A command arrives while the viewer sits in a form. It must wait in the queue until the form is
// closed, and only then load its data set.
TEST_F(DdeServiceTest, CommandWaitsForTheRunningCommandToEnd) {
    const std::string a = data_set("a");
    ASSERT_FALSE(a.empty());
    // The start value -1 tells a step that never ran from a real count of 0.
    int during_form = -1, after = -1;
    std::string answer;
    std::thread sender;
    plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
        // The GUI thread sits in the form: the command is queued, not run.
        const int before = service_requests_pending();
        // Sent from a thread of its own, because the request blocks until the command is done.
        // Sending it here directly would block the very thread that has to carry it out.
        sender = std::thread([&] { answer = dde_test_ask("EXECUTE LOAD_CMD", "OBJECTS\"" + a + "\"END").text; });
        // Waits until the number of queued requests changes, so the object count read next is
        // taken with the command already waiting.
        for (long i = 0; i < 20000000L && service_requests_pending() == before; ++i) std::this_thread::yield();
        during_form = shell_viewer_state(CurrentWindowGet())->object_count;
    }));
    // Queued after the run step, so the form stays open until that step has finished and is then
    // closed.
    plat::script_push(plat::step_click("Cancel"));
    with_tool_viewer([&] {
        service_request_post_viewer([](ShellRecord* w) { input_options(w); });
        on_gui([](ShellRecord*) {});  // after the form: the sender exists
        // The join makes sure that answer is completely written before it is read below.
        if (sender.joinable()) sender.join();
        on_gui([&](ShellRecord* w) { after = shell_viewer_state(w)->object_count; });
    });
    EXPECT_EQ(during_form, 0);
    EXPECT_EQ(answer, "ACK\n");
    EXPECT_EQ(after, 1);
}

// Redraws that show both data sets: how many, how many ran on another
// thread than the viewer's, and the command state they saw.
std::thread::id g_dde_gui_thread;
// Counted on whichever thread redraws and read by the test, hence atomic.
std::atomic<int> g_dde_loaded_redraws{0};
std::atomic<int> g_dde_foreign_redraws{0};
std::atomic<int> g_dde_redraw_mask{-1};
// The draw hook is a plain function and so reports through the globals. Redraws with fewer than
// two objects are skipped, which leaves just those caused by the queued load. The command state of
// the latest one is kept.
void dde_test_count_redraw(ShellRecord* w) {
    const ViewerState* s = shell_viewer_state(w);
    if (s == nullptr || s->object_count != 2) return;
    ++g_dde_loaded_redraws;
    if (std::this_thread::get_id() != g_dde_gui_thread) ++g_dde_foreign_redraws;
    g_dde_redraw_mask = s->command_state;
}

// The same waiting rule as for a form, now with a mouse drag. The command is sent between the
// press and the release of the button, and the draw hook shows when and on which thread it finally
// ran.
TEST_F(DdeServiceTest, CommandWaitsForTheRubberBandToEnd) {
    const std::string a = data_set("a"), b = data_set("b");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    g_dde_gui_thread = std::this_thread::get_id();  // viewer_start runs its loop here
    g_dde_loaded_redraws = 0;
    g_dde_foreign_redraws = 0;
    g_dde_redraw_mask = -1;
    int band_mask = -1, during = -1, after_band = -1, after = -1;
    bool answered_during = true;
    // Set by the sender thread and read on the GUI thread during the drag, so it must be atomic.
    std::atomic<bool> answered{false};
    std::string answer;
    std::thread sender;
    with_tool_viewer([&] {
        on_gui([](ShellRecord* w) { shell_viewer_state(w)->input_mode = kInputNew; });
        // One data set must be loaded beforehand, since the drag takes place inside the rectangle
        // of the first object.
        ASSERT_EQ(dde_test_ask("EXECUTE LOAD_CMD", "OBJECTS\"" + a + "\"END").text, "ACK\n");
        service_request_post_viewer([&](ShellRecord* w) {
            ViewerState* s = shell_viewer_state(w);
            set_viewer_draw_hooks(w, nullptr, dde_test_count_redraw);
            const GrRect r = s->objects[0]->rect;
            const plat::Window area = w->drawing_child;
            const int height = plat::client_rect(area).height;
            // The rectangle counts y upwards and the injected pointer counts downwards. With a
            // height of 500, r.y = 100 and r.h = 200, the middle is at 200 from below and y
            // becomes 300.
            const int y = height - (r.y + r.h / 2);
            // Builds a script step for a move, a press or a release at the given x. The step runs
            // later, so it keeps copies of its values. For a move the value of down is not used.
            auto pointer = [area, y](int x, bool move_only, bool down) {
                return plat::step_run([=](const plat::ScriptContext&) {
                    if (move_only) plat::inject_mouse_move_at(area, x, y);
                    else plat::inject_button_at(area, x, y, plat::kButtonLeft, down);
                });
            };
            // The zoom box is pressed; while it follows the pointer the
            // command arrives and stays queued.
            plat::script_push(pointer(r.x + r.w / 4, false, true));
            plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
                const int before = service_requests_pending();
                // A separate thread is needed here too, as the request is answered only after the
                // GUI thread has left the drag.
                sender = std::thread([&] {
                    answer = dde_test_ask("EXECUTE LOAD_CMD", "OBJECTS\"" + b + "\"END").text;
                    answered = true;
                });
                for (long i = 0; i < 20000000L && service_requests_pending() == before; ++i)
                    std::this_thread::yield();
                // These three are read while the button is still held and the command is known to
                // be queued.
                band_mask = s->command_state;
                during = s->object_count;
                answered_during = answered;
            }));
            // Moves from a quarter to half of the width and releases there, which ends the drag
            // and lets define_region_with_mouse return.
            plat::script_push(pointer(r.x + r.w / 2, true, true));
            plat::script_push(pointer(r.x + r.w / 2, false, false));
            define_region_with_mouse(w);
            // Still inside the posted request, so the queued command has had no chance to run and
            // the count must be 1.
            after_band = s->object_count;
        });
        on_gui([](ShellRecord*) {});  // after the band: the sender exists
        if (sender.joinable()) sender.join();
        on_gui([&](ShellRecord* w) {
            after = shell_viewer_state(w)->object_count;
            // The hook is removed before the window closes, so the redraws of the closing viewer
            // are not counted.
            set_viewer_draw_hooks(w, nullptr, nullptr);
        });
    });
    EXPECT_EQ(band_mask, kCommandInteractive);
    EXPECT_EQ(during, 1);
    // The client gets its answer when the command has been carried out, not when it has been
    // queued.
    EXPECT_FALSE(answered_during);
    EXPECT_EQ(after_band, 1);
    EXPECT_EQ(answer, "ACK\n");
    EXPECT_EQ(after, 2);
    // The command ran after the band had ended, on the GUI thread.
    EXPECT_GE(g_dde_loaded_redraws, 1);
    EXPECT_EQ(g_dde_foreign_redraws, 0);
    // A state of 0 during the redraw means that no other command was active when the load ran.
    EXPECT_EQ(g_dde_redraw_mask, 0);
}

// Starts the service with small limits and goes beyond each of them in turn. After every dropped
// request the service must still answer the next one.
TEST_F(DdeServiceTest, LimitsDropSilentAndOversizedRequests) {
    DdeServiceLimits limits;
    limits.max_header_bytes = 64;
    limits.max_data_bytes = 128;
    limits.arrival_timeout_ms = 300;
    ASSERT_EQ(start_dde_server_with(nullptr, limits), 0);
    // The header has 8 + 80 = 88 characters and the limit is 64.
    EXPECT_EQ(dde_test_ask("CONNECT " + std::string(80, 'x')).code, 3);
    // This header fits into 64 bytes, but the 200 bytes of data exceed the limit of 128.
    EXPECT_EQ(dde_test_ask("POKE System Topics 1", std::string(200, 'd')).code, 3);
    // A client that connects and sends nothing is closed after the limit.
    plat::LocalFd silent = plat::local_socket_connect(dde_socket_path(static_cast<long>(::getpid())));
    ASSERT_TRUE(silent.valid());
    std::string nothing;
    // A result of 0 with an empty text means that the service closed the connection without
    // sending anything.
    EXPECT_EQ(plat::local_socket_read_all(silent.get(), nothing, 16, 10000), 0);
    EXPECT_EQ(nothing, "");
    EXPECT_EQ(dde_test_ask("CONNECT System").text, "ACK\n");
}

// Seven connections are held open, six silent and one with half a line. Requests made meanwhile
// must not have to wait for them.
TEST_F(DdeServiceTest, IdleAndPartialConnectionsDoNotDelayRequests) {
    ASSERT_EQ(start_dde_server(nullptr), 0);  // 5 s arrival timeout
    const std::string path = dde_socket_path(static_cast<long>(::getpid()));
    std::vector<plat::LocalFd> held;
    for (int i = 0; i < 6; ++i) held.push_back(plat::local_socket_connect(path));
    held.push_back(plat::local_socket_connect(path));
    ASSERT_EQ(plat::local_socket_write_all(held.back().get(), "CONNECT Sys"), 0);  // no line end yet
    for (const plat::LocalFd& fd : held) ASSERT_TRUE(fd.valid());
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dde_test_ask("CONNECT System").text, "ACK\n");
        // The limit of 2 seconds is below the arrival timeout of 5, so a request that had waited
        // behind a held connection would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << i;
    }
    held.clear();
    EXPECT_EQ(stop_dde_server(), 1);  // at once, whatever is still open
}

// The same with 50 silent connections and the real client entry, which also has to print its
// answers.
TEST_F(DdeServiceTest, FiftyIdleConnectionsDoNotHoldBackTheClient) {
    ASSERT_EQ(start_dde_server(nullptr), 0);  // idle peers are closed after 5 s
    const std::string path = dde_socket_path(static_cast<long>(::getpid()));
    std::vector<plat::LocalFd> held;
    for (int i = 0; i < 50; ++i) held.push_back(plat::local_socket_connect(path));
    for (const plat::LocalFd& fd : held) ASSERT_TRUE(fd.valid());
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The process number is given, so the client goes straight to this service.
        EXPECT_EQ(dde_test_client({"--pid", std::to_string(::getpid()), "connect", "LOAD_CMD"}), 0) << i;
        // Again below 5 seconds: the client must be served while the idle connections are still
        // open, not after they have timed out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << i;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ACK\nACK\nACK\n");
    // The idle ones are still open: each sees its answer to a late request.
    ASSERT_EQ(plat::local_socket_write_all(held[0].get(), "CONNECT System\n"), 0);
    // Ends the sending direction only. The service sees the end of the request, while the answer
    // can still be read from the same connection.
    plat::local_socket_shutdown_write(held[0].get());
    std::string answer;
    EXPECT_EQ(plat::local_socket_read_all(held[0].get(), answer, 64, 3000), 0);
    EXPECT_EQ(answer, "ACK\n");
    held.clear();
    EXPECT_EQ(stop_dde_server(), 1);
}

// Unlike the silent connections, these have already delivered some bytes, so the service holds an
// unfinished line for each of them.
TEST_F(DdeServiceTest, FortyPartialRequestLinesDoNotHoldBackTheClient) {
    ASSERT_EQ(start_dde_server(nullptr), 0);  // partial peers are closed after 5 s
    const std::string path = dde_socket_path(static_cast<long>(::getpid()));
    std::vector<plat::LocalFd> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(plat::local_socket_connect(path));
        ASSERT_TRUE(held.back().valid());
        ASSERT_EQ(plat::local_socket_write_all(held.back().get(), "CONN"), 0);  // no line end
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the bytes arrive
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dde_test_client({"--pid", std::to_string(::getpid()), "connect", "LOAD_CMD"}), 0) << i;
        // Tighter than in the idle test: the unfinished lines may not cost the client even a
        // second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << i;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ACK\nACK\nACK\n");
    // A partial line that is completed later is answered.
    ASSERT_EQ(plat::local_socket_write_all(held[0].get(), "ECT System\n"), 0);
    plat::local_socket_shutdown_write(held[0].get());
    std::string answer;
    EXPECT_EQ(plat::local_socket_read_all(held[0].get(), answer, 64, 3000), 0);
    EXPECT_EQ(answer, "ACK\n");
    held.clear();
    EXPECT_EQ(stop_dde_server(), 1);
}

// Connects 50 times without a pause and without sending anything, so the queue of waiting
// connections has to hold the burst.
TEST_F(DdeServiceTest, FiftyConnectsAtOnceAreAllAccepted) {
    ASSERT_EQ(start_dde_server(nullptr), 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = dde_socket_path(static_cast<long>(::getpid()));
    // Strictly less, because the terminating zero must fit into sun_path as well.
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    std::vector<plat::LocalFd> burst;
    int accepted = 0;
    for (int i = 0; i < 50; ++i) {
        // A non-blocking socket does not wait when the listening queue is full. The connect fails
        // at once, so a queue that is too short shows up in the count.
        plat::LocalFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(fd.valid());
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ++accepted;
        // Kept open until all have been tried, so that no early close frees a place for a later
        // connection.
        burst.push_back(std::move(fd));
    }
    EXPECT_EQ(accepted, 50);
    burst.clear();
    EXPECT_EQ(stop_dde_server(), 1);
}

// Covers the client without any service, the clearing of a left-over socket at the start, and the
// exit codes with a service running.
TEST_F(DdeServiceTest, ClientExitCodesAndStaleSockets) {
    const auto run_client = dde_test_client;
    testing::internal::CaptureStderr();
    // Nothing has been started yet, so the client finds no socket to connect to and returns 2.
    EXPECT_EQ(run_client({"connect", "LOAD_CMD"}), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no running viewer found"), std::string::npos);
    // A socket nobody serves any more is removed by the next start.
    const std::string stale = dde_test_folder() + "/MO_VIEWER.999999999";
    {
        // The descriptor closes at the end of this block but the socket file stays, which is just
        // what a viewer that ended abruptly leaves behind.
        plat::LocalFd fd = plat::local_socket_listen(stale);
        ASSERT_TRUE(fd.valid());
    }
    // Confirms that nobody answers on the file before the start is expected to remove it.
    ASSERT_EQ(plat::local_socket_alive(stale), 0);
    ASSERT_EQ(start_dde_server(nullptr), 0);
    struct stat st {};
    EXPECT_NE(::lstat(stale.c_str(), &st), 0);
    testing::internal::CaptureStdout();
    // No process number is given, so the client has to find the running viewer by itself.
    EXPECT_EQ(run_client({"connect", "System"}), 0);
    // System takes no commands, so the client passes the refusal on as exit code 1 and prints
    // NOTPROCESSED.
    EXPECT_EQ(run_client({"--pid", std::to_string(::getpid()), "execute", "System", "x"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ACK\nNOTPROCESSED\n");
}

// Opens the session folder to the group and expects the service to refuse to start. The viewer
// itself must start all the same, after showing an error box.
TEST_F(DdeServiceTest, SharedSessionFolderRefusesTheService) {
    const std::string folder = dde_test_folder();
    // Group access is enough for the refusal. The mode is set back to 0700 after the viewer has
    // ended, since the folder is used by other tests as well.
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    EXPECT_EQ(start_dde_server(nullptr), -1);
    EXPECT_FALSE(dde_test_socket_exists());
    // The refusal comes before any topic is registered.
    EXPECT_TRUE(dde_topics().empty());
    // The viewer shows the message and runs on.
    bool ran = false;
    // The error box would wait for an answer, so it is queued before the viewer starts.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    viewer_test::g_body = [&](ShellRecord*) { ran = true; };
    char prog[] = "viewer";
    char* argv[] = {prog, nullptr};
    EXPECT_EQ(viewer_start(1, argv, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, viewer_test::start_cb,
                           kViewerTitleStem, nullptr, nullptr),
              0);
    // The body refers to the local variable ran, so it must not stay set beyond this test.
    viewer_test::g_body = nullptr;
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(ran);
    // Any of the boxes shown may be the expected one. Searching from position 0 only asks whether
    // its text begins with this message.
    bool refused_box = false;
    for (const plat::ShownRecord& r : shown())
        refused_box |= r.text.rfind("Error:\nDDE communication between other programs\nand the viewer is not possible\n"
                                    "Check the manual (chapter 17) for details",
                                    0) == 0;
    EXPECT_TRUE(refused_box);
}

// A child process takes on another user id and sends a valid request. It must get nothing back,
// whether the folder stops it or the service closes the connection.
TEST_F(DdeServiceTest, PeerOfAnotherUserGetsNoAnswer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch the child's user id";
    ASSERT_EQ(start_dde_server(nullptr), 0);
    const std::string path = dde_socket_path(static_cast<long>(::getpid()));
    // Path, request and address are prepared before the fork, so the child needs no memory
    // allocation, which could block on a lock held by another thread of the parent.
    const std::string request = "CONNECT System\n";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    // No terminating zero is copied. The address was cleared to zeros and the path is shorter than
    // the field, so one follows anyway.
    std::copy(path.begin(), path.end(), a.sun_path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because after giving up root the process could no
    // longer change its group. Exit code 0 means kept out or closed without an answer, 1 that
    // bytes came back, 3 that the ids could not be changed, and 6 that nothing happened in 15
    // seconds.
    if (child == 0) {
        // Only system calls here: the parent has other threads.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(0);  // the folder keeps it out
        if (write(fd, request.data(), request.size()) < 0) _exit(0);
        char buffer[64];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 15000) != 1) _exit(6);
        _exit(read(fd, buffer, sizeof buffer) <= 0 ? 0 : 1);  // closed without an answer
    }
    int status = -1;
    // The child must be collected before its status is read. WEXITSTATUS means something only if
    // it ended by itself, which is checked first.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dde_test_ask("CONNECT System").text, "ACK\n");  // our own client is served
}

}  // namespace
