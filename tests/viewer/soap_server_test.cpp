#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_test_fixture.h"
#include "viewer/vexaSoapClient.h"
#include "viewer/vexaSoapServer.h"
#include "viewer/vexaSoapServerFuncs.h"
#include "viewer/Viewer_config.h"
#include "viewer/Viewer_dde.h"
#include "viewer/Viewer_generic.h"
#include "viewer/Viewer_window.h"
#include "display/graph_lib.h"
#include <limits>

namespace {

// A loopback port that was free a moment ago.
int soap_srv_free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// Sends raw bytes to the server and reads its whole answer (bounded waits).
std::string soap_srv_raw(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        (void)!write(fd, request.data(), request.size());
        char buffer[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 15000) != 1) break;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer;
}

std::string soap_srv_post(const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nSOAPAction: \"\"\r\nConnection: close\r\n\r\n" + body;
}

std::string soap_srv_envelope(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:nsvexa=\"urn:\"><SOAP-ENV:Body>" +
           inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

class SoapServerTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        port_ = soap_srv_free_port();
        settings_save_int("soap_server_port", port_);
    }
    // Runs the data viewer on this thread; client runs on another thread once
    // the server answers, then the window is closed.
    void with_data_viewer(std::function<void(ShellRecord* shell)> client) {
        std::thread t([&] {
            // The window first, then the server's answer (bounded waits).
            for (long i = 0; i < 100000000L && !service_target(); ++i) std::this_thread::yield();
            bool up = false;
            for (int i = 0; i < 2000 && !up; ++i) up = soap_test_server() == 1;
            EXPECT_TRUE(up);
            if (up) client(nullptr);
            service_request_post_viewer([](ShellRecord* w) {
                plat::Message m;
                m.code = plat::Msg::Close;
                m.window = w->window;
                plat::post(w->window, m);
            });
        });
        char prog[] = "viewer";
        char opt[] = "-DATA";
        char* argv[] = {prog, opt, nullptr};
        EXPECT_EQ(start_data_viewer(2, argv), 0);
        t.join();
        EXPECT_EQ(soap_server_thread_running(), 0);
    }
    int port_ = 0;
};

TEST_F(SoapServerTest, OperationsAnswers) {
    int object_count_after = -1;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the loader's message for the missing path
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // "can not display loaded data"
    with_data_viewer([&](ShellRecord*) {
        EXPECT_EQ(soap_test_server(), 1);
        // transferPeakData: r = 0.
        const std::string peak = soap_srv_raw(
            port_, soap_srv_post(soap_srv_envelope(
                       "<nsvexa:transferPeakData><p SOAP-ENC:arrayType=\"nsvexa:general-peak[2]\">"
                       "<item><type>1</type><intensity>2.5</intensity></item><item><type>2</type></item></p>"
                       "</nsvexa:transferPeakData>")));
        EXPECT_NE(peak.find("<r>0</r>"), std::string::npos) << peak;
        // Command bits that ask nothing change nothing, r = 1.
        const int32_t idle[][2] = {{SERVE_CMD_TYPE_SOAP, 0},
                                   {SERVE_CMD_TYPE_SETTINGS, SERVE_LOAD_CMD},
                                   {SERVE_CMD_TYPE_LOAD, SERVE_USR_SET_INPUTMODE}};
        int r = -1;
        for (const auto& c : idle) {
            TransferData t;
            t.command_type = c[0];
            t.command = c[1];
            r = -1;
            EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
            EXPECT_EQ(r, 1) << c[0] << " " << c[1];
        }
        // A path that does not exist loads nothing: r = 0.
        TransferData load;
        load.command_type = SERVE_CMD_TYPE_LOAD;
        load.command = SERVE_LOAD_CMD;
        load.argument_count = 3;
        load.arguments[0] = "OBJECTS";
        load.arguments[1] = "/no/such/data/1r";
        load.arguments[2] = "END";
        r = -1;
        EXPECT_EQ(soap_send_transfer(&load, &r), 0) << load.error_text;
        EXPECT_EQ(r, 0);
        // A value that is not finite: no object, r = 0.
        TransferData data;
        data.command_type = SERVE_CMD_TYPE_LOAD;
        data.command = SERVE_LOAD_DATA;
        data.values = {1.0, std::numeric_limits<double>::infinity()};
        r = -1;
        EXPECT_EQ(soap_send_transfer(&data, &r), 0) << data.error_text;
        EXPECT_EQ(r, 0);
        service_request_post_viewer(
            [&](ShellRecord* w) { object_count_after = shell_viewer_state(w)->object_count; });
    });
    EXPECT_EQ(object_count_after, 0);
}

// Redraws that showed the loaded object, and those of them that ran on
// another thread than the data viewer's.
std::thread::id g_soap_gui_thread;
std::atomic<int> g_soap_loaded_redraws{0};
std::atomic<int> g_soap_foreign_redraws{0};
void soap_srv_count_redraw(ShellRecord* w) {
    if (shell_viewer_state(w) == nullptr || shell_viewer_state(w)->object_count != 1) return;
    ++g_soap_loaded_redraws;
    if (std::this_thread::get_id() != g_soap_gui_thread) ++g_soap_foreign_redraws;
}

TEST_F(SoapServerTest, LoadsWordsOnTheGuiThread) {
    const std::string path = viewer_test::write_1d(dir_.file("soapdata"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    int objects = -1;
    int redrawn_when_answered = -1;
    g_soap_gui_thread = std::this_thread::get_id();  // start_data_viewer runs its loop here
    g_soap_loaded_redraws = 0;
    g_soap_foreign_redraws = 0;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        service_request_post_viewer([](ShellRecord* w) { set_viewer_draw_hooks(w, nullptr, soap_srv_count_redraw); });
        TransferData load;
        load.version = 1;
        load.command_type = SERVE_CMD_TYPE_LOAD;
        load.command = SERVE_LOAD_CMD;
        load.argument_count = 3;
        load.arguments[0] = "OBJECTS";
        load.arguments[1] = path;
        load.arguments[2] = "END";
        int r = -1;
        EXPECT_EQ(soap_send_transfer(&load, &r), 0) << load.error_text;
        EXPECT_EQ(r, 1);
        redrawn_when_answered = g_soap_loaded_redraws;
        service_request_post_viewer([&](ShellRecord* w) {
            objects = shell_viewer_state(w)->object_count;
            set_viewer_draw_hooks(w, nullptr, nullptr);
        });
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(objects, 1);
    // Loaded and redrawn before the answer, on the GUI thread.
    EXPECT_GE(redrawn_when_answered, 1);
    EXPECT_EQ(g_soap_foreign_redraws, 0);
    EXPECT_NE(out.find("\nnsvexa_transferData sends\ncurrent d->id = VEXA_SOAP_SERVER\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cmd type = 2 (SERVE_CMD_TYPE_LOAD)\ncommand  = 2 (SERVE_LOAD_CMD)\nargv[0]  = OBJECTS\n"),
              std::string::npos);
}

TEST_F(SoapServerTest, ValuesBecomeAGenericDataObject) {
    int objects = -1, origin = -1, kind = -1, sub_kind = -1, mean_on = -1;
    std::vector<int32_t> colours;
    double origin_x = 0;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        TransferData t;
        t.version = 1;
        t.command_type = SERVE_CMD_TYPE_LOAD;
        t.command = SERVE_LOAD_DATA;
        t.title = "bucket 3 (1.250)";
        t.sub_type = 2;
        t.x_origin = 1.5;
        for (int i = 0; i < 7; ++i) {
            t.values.push_back(0.5 * (i + 1));
            t.integers.push_back(i + 1);
            t.info_texts.push_back("s" + std::to_string(i));
        }
        int r = -1;
        EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
        EXPECT_EQ(r, 1);
        service_request_post_viewer([&](ShellRecord* w) {
            ViewerState* s = shell_viewer_state(w);
            objects = s->object_count;
            if (objects != 1) return;
            ViewerObject* o = s->objects[0].get();
            kind = o->kind;
            sub_kind = o->sub_kind;
            origin = data_set_origin(o, 0);
            if (PointDisplay* p = stat_plot_record(o, 0)) {
                colours = p->colours;
                origin_x = p->origin_x;
                mean_on = p->mean_on;
            }
        });
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(objects, 1);
    EXPECT_EQ(kind, 0x4000);
    EXPECT_EQ(sub_kind, 2);
    EXPECT_EQ(origin, 4096);
    EXPECT_EQ(colours, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(origin_x, 1.5);
    EXPECT_EQ(mean_on, 1);
    EXPECT_NE(out.find("\nnsvexa_transferData sends\ncurrent d->id = VEXA_SOAP_SERVER\ntitle : bucket 3 (1.250)\n"
                       "0 0.500000  1   info = s0\n5 3.000000  6   info = s5\ncmd type = 2 (SERVE_CMD_TYPE_LOAD)\n"
                       "command  = 4 (SERVE_LOAD_DATA)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nStatDspColumn: ndata = 7, title = bucket 3 (1.250), last = (6.000000,3.500000)\n"),
              std::string::npos);
}

// A message of another client with multi-references (an item and the title
// sharing one text through id and href) is decoded with its references.
TEST_F(SoapServerTest, MultiReferencesOfAMessageAreResolved) {
    std::string answer;
    std::vector<std::string> labels;
    int objects = -1;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        const std::string body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:nsvexa=\"urn:\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
            "<nsvexa:transferData><genericdata><version>1</version><command-type>2</command-type>"
            "<command>4</command><argc>0</argc>"
            "<ddata SOAP-ENC:arrayType=\"xsd:double[2]\"><item>1.5</item><item>2.5</item></ddata>"
            "<infodata SOAP-ENC:arrayType=\"xsd:string[2]\"><item href=\"#t1\"/><item>own</item></infodata>"
            "<title id=\"t1\">shared label</title></genericdata></nsvexa:transferData>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
        answer = soap_srv_raw(port_, soap_srv_post(body));
        service_request_post_viewer([&](ShellRecord* w) {
            ViewerState* st = shell_viewer_state(w);
            objects = st->object_count;
            if (objects != 1) return;
            if (PointDisplay* p = stat_plot_record(st->objects[0].get(), 0)) labels = p->labels;
        });
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(answer.find("<r>1</r>"), std::string::npos) << answer;
    EXPECT_EQ(objects, 1) << out;
    EXPECT_EQ(labels, (std::vector<std::string>{"shared label", "own"}));
    EXPECT_NE(out.find("title : shared label\n0 1.500000  info = shared label\n"), std::string::npos) << out;
}

// Transfer k of a series: 40 values with labels and colours.
TransferData soap_srv_series_transfer(int k) {
    TransferData t;
    t.version = 1;
    t.command_type = SERVE_CMD_TYPE_LOAD;
    t.command = SERVE_LOAD_DATA;
    t.title = "bucket " + std::to_string(k);
    for (int i = 0; i < 40; ++i) {
        t.values.push_back(std::sin(0.3 * i + k) * (k + 1));
        t.integers.push_back((i + k) % 5);
        t.info_texts.push_back("s" + std::to_string(i));
    }
    return t;
}

// A series of transfers is drawn once, after its last one: the window then
// holds what it holds when every transfer's object is drawn at once.
TEST_F(SoapServerTest, SeriesOfTransfersEndsInThePictureOfImmediateRedraws) {
    constexpr int kSeries = 5;
    plat::Surface coalesced, immediate;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        for (int k = 0; k < kSeries; ++k) {
            TransferData t = soap_srv_series_transfer(k);
            int r = -1;
            EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
            EXPECT_EQ(r, 1);
        }
        service_request_post_viewer([&](ShellRecord* w) { coalesced = plat::window_snapshot(w->window); });
    });
    with_data_viewer([&](ShellRecord*) {
        service_request_post_viewer([&](ShellRecord* w) {
            for (int k = 0; k < kSeries; ++k) EXPECT_EQ(StatDspColumn(w, soap_srv_series_transfer(k)), 1);
            immediate = plat::window_snapshot(w->window);
        });
    });
    (void)testing::internal::GetCapturedStdout();
    ASSERT_GT(coalesced.width, 0);
    EXPECT_EQ(coalesced.width, immediate.width);
    EXPECT_EQ(coalesced.height, immediate.height);
    EXPECT_TRUE(coalesced.pixels == immediate.pixels);
    // The picture holds the plots: many pixels off the background.
    const uint32_t background = coalesced.pixels.empty() ? 0 : coalesced.pixels[0];
    const auto drawn = std::count_if(coalesced.pixels.begin(), coalesced.pixels.end(),
                                     [&](uint32_t p) { return p != background; });
    EXPECT_GT(drawn, 1000);
}

// The LISTEN entries of /proc/net/tcp for port: their local addresses.
std::vector<std::string> soap_srv_listen_addresses(int port) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ":%04X", static_cast<unsigned>(port));
    std::vector<std::string> out;
    std::FILE* f = std::fopen("/proc/net/tcp", "r");
    if (f == nullptr) return out;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char slot[16], local[64], remote[64], st[8];
        if (std::sscanf(line, "%15s %63s %63s %7s", slot, local, remote, st) != 4) continue;
        const std::string l = local;
        if (std::string(st) == "0A" && l.size() > 5 && l.substr(l.size() - 5) == suffix) out.push_back(l);
    }
    std::fclose(f);
    return out;
}

TEST_F(SoapServerTest, ListensOnLoopbackOnlyAndAnswersTestsDuringADialog) {
    std::vector<std::string> listening;
    int during_dialog = -1;
    std::string dialog;
    plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
        dialog = c.title;
        during_dialog = soap_test_server();  // the GUI thread sits in the form
    }));
    plat::script_push(plat::step_click("Cancel"));
    bool command_socket = true;
    with_data_viewer([&](ShellRecord*) {
        listening = soap_srv_listen_addresses(port_);
        // The data viewer offers no local command service.
        struct stat st {};
        command_socket = ::lstat(dde_socket_path(static_cast<long>(::getpid())).c_str(), &st) == 0;
        service_request_post_viewer([](ShellRecord* w) { input_options(w); });
    });
    EXPECT_FALSE(command_socket);
    char loopback[32];
    std::snprintf(loopback, sizeof loopback, "0100007F:%04X", static_cast<unsigned>(port_));
    EXPECT_EQ(listening, (std::vector<std::string>{loopback}));
    EXPECT_EQ(dialog, "Definition of input handling");
    EXPECT_EQ(during_dialog, 1);
}

TEST_F(SoapServerTest, OtherVersionIsRefusedAtOnceAndShownAndLoadWithValuesMakesBothObjects) {
    const std::string path = viewer_test::write_1d(dir_.file("soapdata"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    // Our client always sends version 1: senders of versions 0 and 2 by hand.
    auto other_version = [&](const char* version) {
        return soap_srv_raw(port_, soap_srv_post(soap_srv_envelope(
                                       std::string("<nsvexa:transferData><genericdata><version>") + version +
                                       "</version><command-type>2</command-type>"
                                       "<command>4</command><argc>0</argc><ddata SOAP-ENC:arrayType=\"xsd:double[3]\">"
                                       "<item>1</item><item>2</item><item>3</item></ddata><sub-typeData>0</sub-typeData>"
                                       "<xOrigin>0</xOrigin><yOrigin>0</yOrigin></genericdata></nsvexa:transferData>")));
    };
    // While the first version message is open (nobody answers it yet), a
    // version-2 sender gets its fault.
    std::vector<std::string> answers(2);
    plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
        std::thread during_box([&] { answers[1] = other_version("2"); });
        during_box.join();
    }));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the second message
    std::vector<int> kinds;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        service_request_post_viewer([](ShellRecord* w) { shell_viewer_state(w)->input_mode = kInputNew; });
        answers[0] = other_version("0");
        TransferData t;
        t.command_type = SERVE_CMD_TYPE_LOAD;
        t.command = SERVE_LOAD_CMD | SERVE_LOAD_DATA;
        t.argument_count = 3;
        t.arguments[0] = "OBJECTS";
        t.arguments[1] = path;
        t.arguments[2] = "END";
        t.values = {1, 2, 3};
        int r = -1;
        EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
        EXPECT_EQ(r, 1);
        service_request_post_viewer([&](ShellRecord* w) {
            ViewerState* s = shell_viewer_state(w);
            for (int i = 0; i < s->object_count; ++i) kinds.push_back(s->objects[i]->kind);
        });
    });
    const std::string out = testing::internal::GetCapturedStdout();
    for (const std::string& answer : answers) {
        EXPECT_EQ(answer.find("<r>"), std::string::npos) << answer;
        EXPECT_NE(answer.find("VEXA and data viewer do not have the same SOAP version"), std::string::npos) << answer;
    }
    int version_shown = 0;
    for (const plat::ShownRecord& box : shown())
        version_shown += box.text.find("VEXA and data viewer do not have the same SOAP version") != std::string::npos;
    EXPECT_EQ(version_shown, 2);
    // Only the loaded words and their values: the other versions made nothing.
    EXPECT_EQ(kinds, (std::vector<int>{kKind1D, kKindStatPlot}));
    EXPECT_NE(out.find("cmd type = 2 (SERVE_CMD_TYPE_LOAD)\ncommand  = 6 \nargv[0]  = OBJECTS\n"), std::string::npos)
        << out;
}

TEST_F(SoapServerTest, SettingsDialogsThenLoadingInOrder) {
    const std::string path = viewer_test::write_1d(dir_.file("soapdata"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    std::vector<std::string> titles;
    for (int i = 0; i < 2; ++i) {
        plat::script_push(plat::step_run([&titles](const plat::ScriptContext& c) { titles.push_back(c.title); }));
        plat::script_push(plat::step_click("Cancel"));
    }
    int objects = -1;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        TransferData t;
        t.version = 1;
        t.command_type = SERVE_CMD_TYPE_LOAD | SERVE_CMD_TYPE_SETTINGS;
        t.command = SERVE_LOAD_CMD | SERVE_USR_SET_INPUTMODE | SERVE_USR_SET_GEOMETRY;
        t.argument_count = 3;
        t.arguments[0] = "OBJECTS";
        t.arguments[1] = path;
        t.arguments[2] = "END";
        int r = -1;
        EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
        EXPECT_EQ(r, 1);
        service_request_post_viewer([&](ShellRecord* w) { objects = shell_viewer_state(w)->object_count; });
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(titles, (std::vector<std::string>{"Definition of input handling", "Viewer layout"}));
    EXPECT_EQ(objects, 1);
    EXPECT_NE(out.find("command  = 26 \n"), std::string::npos) << out;
}

TEST_F(SoapServerTest, TwoClientsAreServedOneAfterTheOther) {
    const std::string path = viewer_test::write_1d(dir_.file("soapdata"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    std::vector<int> counts;
    std::mutex counts_mutex;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        // Each load its own object (the queue runs requests in order).
        service_request_post_viewer([](ShellRecord* w) { shell_viewer_state(w)->input_mode = kInputNew; });
        auto send = [&] {
            TransferData t;
            t.version = 1;
            t.command_type = SERVE_CMD_TYPE_LOAD;
            t.command = SERVE_LOAD_CMD;
            t.argument_count = 3;
            t.arguments[0] = "OBJECTS";
            t.arguments[1] = path;
            t.arguments[2] = "END";
            int r = -1;
            EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
            EXPECT_EQ(r, 1);
        };
        std::thread a(send), b(send);
        a.join();
        b.join();
        service_request_post_viewer([&](ShellRecord* w) {
            std::lock_guard lock(counts_mutex);
            counts.push_back(shell_viewer_state(w)->object_count);
        });
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(counts, (std::vector<int>{2}));
}

TEST_F(SoapServerTest, TransferWaitsForTheRunningCommandToEnd) {
    const std::string path = viewer_test::write_1d(dir_.file("soapdata"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    int during_form = -1, after = -1, r = -1;
    std::thread sender;
    plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
        // The GUI thread holds the command state in the form: the transfer waits.
        const int before = service_requests_pending();
        sender = std::thread([&, path] {
            TransferData t;
            t.command_type = SERVE_CMD_TYPE_LOAD;
            t.command = SERVE_LOAD_CMD;
            t.argument_count = 3;
            t.arguments[0] = "OBJECTS";
            t.arguments[1] = path;
            t.arguments[2] = "END";
            EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
        });
        for (long i = 0; i < 20000000L && service_requests_pending() == before; ++i) std::this_thread::yield();
        during_form = shell_viewer_state(CurrentWindowGet())->object_count;
    }));
    plat::script_push(plat::step_click("Cancel"));
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        std::atomic<bool> form_done{false};
        service_request_post_viewer([](ShellRecord* w) { input_options(w); });
        service_request_post_viewer([&](ShellRecord*) { form_done = true; });
        for (long i = 0; i < 200000000L && !form_done; ++i) std::this_thread::yield();
        if (sender.joinable()) sender.join();
        std::atomic<bool> counted{false};
        service_request_post_viewer([&](ShellRecord* w) {
            after = shell_viewer_state(w)->object_count;
            counted = true;
        });
        for (long i = 0; i < 200000000L && !counted; ++i) std::this_thread::yield();
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(during_form, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(after, 1);
}

TEST_F(SoapServerTest, TransferHeldTooLongByTheGuiThreadGetsAFaultAndIsNotCarriedOut) {
    const std::string path = viewer_test::write_1d(dir_.file("soapdata"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    const int old_limit = soap_transfer_wait_limit_set(500);
    int rc = 0, after = -1;
    std::chrono::steady_clock::duration took{};
    plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
        // The GUI thread stays in the form until the sender has its answer.
        std::thread sender([&, path] {
            TransferData t;
            t.command_type = SERVE_CMD_TYPE_LOAD;
            t.command = SERVE_LOAD_CMD;
            t.argument_count = 3;
            t.arguments[0] = "OBJECTS";
            t.arguments[1] = path;
            t.arguments[2] = "END";
            int r = -1;
            const auto start = std::chrono::steady_clock::now();
            rc = soap_send_transfer(&t, &r);
            took = std::chrono::steady_clock::now() - start;
        });
        sender.join();
    }));
    plat::script_push(plat::step_click("Cancel"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    with_data_viewer([&](ShellRecord*) {
        std::atomic<bool> counted{false};
        service_request_post_viewer([](ShellRecord* w) { input_options(w); });
        service_request_post_viewer([&](ShellRecord* w) {
            after = shell_viewer_state(w)->object_count;
            counted = true;
        });
        for (int i = 0; i < 3000 && !counted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    soap_transfer_wait_limit_set(old_limit);
    EXPECT_EQ(rc, -1);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(err.find(kSoapBusyText), std::string::npos) << err;
    EXPECT_EQ(after, 0);  // dropped: not loaded once the form had closed
}

TEST_F(SoapServerTest, BoxWhiskerInformationText) {
    std::string text;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        TransferData t;
        t.version = 1;
        t.command_type = SERVE_CMD_TYPE_LOAD;
        t.command = SERVE_LOAD_DATA;
        t.values = {3, 4};
        t.info_texts = {"a", "bb"};
        t.box_whiskers = {{2, 3, 4, 1, 5, 0, 6}, {3, 4, 5, 2, 7, 2, 7}};
        int r = -1;
        EXPECT_EQ(soap_send_transfer(&t, &r), 0) << t.error_text;
        EXPECT_EQ(r, 1);
        service_request_post_viewer([&](ShellRecord* w) {
            ViewerState* s = shell_viewer_state(w);
            if (s->object_count != 1) return;
            std::FILE* f = std::tmpfile();
            box_whisker_info_text(f, s->objects[0].get(), 0);
            std::rewind(f);
            char buffer[4096];
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
            text.assign(buffer, n);
            std::fclose(f);
        });
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.rfind("\nnumber of buckets   : 2\nmeaning of box whisker plot items\n\n", 0), 0u) << text;
    EXPECT_NE(text.find(" -------  <-- 75% quartile + 1.5*interquatile range\n"), std::string::npos);
    EXPECT_NE(text.find("   ---    <-- smallest outlier\n\n\n"
                        "  " "   l.quart.   median   u.quart.  l.whisker u.whisker   min.      max.   \n"
                        "a " "   2.00000   3.00000   4.00000   1.00000   5.00000   0.00000   6.00000\n"),
              std::string::npos)
        << text;
}

TEST_F(SoapServerTest, OnlyTheThreeOperationsAreServed) {
    int objects = -1;
    with_data_viewer([&](ShellRecord*) {
        const std::string unknown =
            soap_srv_raw(port_, soap_srv_post(soap_srv_envelope("<nsvexa:loadFile><path>/etc/passwd</path></nsvexa:loadFile>")));
        EXPECT_NE(unknown.find("Fault"), std::string::npos) << unknown;
        const std::string get = soap_srv_raw(port_, "GET /etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(get.find("root:"), std::string::npos);
        EXPECT_EQ(get.find("200 OK"), std::string::npos) << get;
        const std::string dtd = soap_srv_raw(
            port_, soap_srv_post("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                                 soap_srv_envelope("<nsvexa:transferDataTest><test>&e;</test></nsvexa:transferDataTest>")));
        EXPECT_EQ(dtd.find("root:"), std::string::npos);
        EXPECT_EQ(dtd.find("<r>"), std::string::npos) << dtd;
        const std::string malformed = soap_srv_raw(port_, soap_srv_post("<SOAP-ENV:Envelope><unclosed>"));
        EXPECT_EQ(malformed.find("<r>"), std::string::npos) << malformed;
        // The next good request is served; nothing was loaded.
        EXPECT_EQ(soap_test_server(), 1);
        service_request_post_viewer([&](ShellRecord* w) { objects = shell_viewer_state(w)->object_count; });
    });
    EXPECT_EQ(objects, 0);
}

TEST_F(SoapServerTest, PortTakenLeavesTheViewerWithoutServer) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    bool ran = false;
    std::thread client([&] {
        while (!service_target()) std::this_thread::yield();
        service_request_post_viewer([&](ShellRecord* w) {
            ran = true;
            plat::Message m;
            m.code = plat::Msg::Close;
            m.window = w->window;
            plat::post(w->window, m);
        });
    });
    testing::internal::CaptureStdout();
    char prog[] = "viewer";
    char opt[] = "-DATA";
    char* argv[] = {prog, opt, nullptr};
    EXPECT_EQ(start_data_viewer(2, argv), 0);
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();
    close(fd);
    EXPECT_TRUE(ran);
    EXPECT_NE(out.find("\nServer: soap_bind failed\n"), std::string::npos) << out;
    EXPECT_EQ(soap_server_thread_running(), 0);
}

TEST_F(SoapServerTest, LoopbackPeerOfThisUserIsAccepted) {
    // The check itself on a connected pair of this process.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(listener, 1);
    socklen_t size = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int s = accept(listener, nullptr, nullptr);
    ASSERT_GE(s, 0);
    EXPECT_EQ(soap_peer_is_same_user(s), 1);
    EXPECT_EQ(soap_peer_is_same_user(-1), 0);
    close(s);
    close(c);
    close(listener);
}

// The server alone (no data viewer window), with small limits.
class SoapServerLimitsTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        port_ = soap_srv_free_port();
        settings_save_int("soap_server_port", port_);
        SoapServerLimits limits;
        limits.max_message_bytes = 4096;
        limits.max_array_items = 4;
        limits.max_xml_depth = 12;
        limits.max_string_chars = 16;
        limits.receive_timeout_s = 1;
        limits.send_timeout_s = 1;
        limits.request_deadline_s = 2;
        ASSERT_EQ(start_soap_server_thread_with("127.0.0.1", port_, limits), 0);
        bool up = false;
        for (int i = 0; i < 2000 && !up; ++i) up = soap_test_server() == 1;
        ASSERT_TRUE(up);
    }
    void TearDown() override {
        stop_soap_server_thread();
        EXPECT_EQ(soap_server_thread_running(), 0);
        ViewerGuiTest::TearDown();
    }
    std::string test_call(const std::string& text) {
        return soap_srv_raw(port_, soap_srv_post(soap_srv_envelope("<nsvexa:transferDataTest><test>" + text +
                                                                   "</test></nsvexa:transferDataTest>")));
    }
    int port_ = 0;
};

TEST_F(SoapServerLimitsTest, OversizedRequestsAreRefused) {
    EXPECT_NE(test_call("short").find("<r>1</r>"), std::string::npos);
    // A string above the length limit.
    EXPECT_EQ(test_call(std::string(17, 'x')).find("<r>"), std::string::npos);
    // A message above the size limit.
    EXPECT_EQ(test_call("a<b>" + std::string(5000, 'y') + "</b>").find("<r>"), std::string::npos);
    // Nesting above the depth limit.
    std::string deep;
    for (int i = 0; i < 20; ++i) deep += "<d>";
    for (int i = 0; i < 20; ++i) deep += "</d>";
    EXPECT_EQ(test_call(deep).find("<r>"), std::string::npos);
    // An array above the item limit.
    std::string peaks = "<nsvexa:transferPeakData><p SOAP-ENC:arrayType=\"nsvexa:general-peak[5]\">";
    for (int i = 0; i < 5; ++i) peaks += "<item><type>1</type></item>";
    peaks += "</p></nsvexa:transferPeakData>";
    EXPECT_EQ(soap_srv_raw(port_, soap_srv_post(soap_srv_envelope(peaks))).find("<r>"), std::string::npos);
    // A client that sends nothing is dropped after the receive timeout.
    EXPECT_EQ(soap_srv_raw(port_, ""), "");
    EXPECT_EQ(soap_test_server(), 1);
}

// A connected loopback socket to the server, or -1.
int soap_srv_connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(SoapServerLimitsTest, SlowAndIdleClientsDoNotDelayCompleteRequests) {
    // 30 connections that send nothing and one that sends a byte every
    // 300 ms, beside a client of complete requests.
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i) idle.push_back(soap_srv_connect(port_));
    for (int fd : idle) ASSERT_GE(fd, 0);
    const std::string request = soap_srv_post(
        soap_srv_envelope("<nsvexa:transferDataTest><test>x</test></nsvexa:transferDataTest>"));
    std::atomic<bool> done{false};
    std::atomic<bool> slow_cut_off{false};
    std::thread slow([&] {
        const int fd = soap_srv_connect(port_);
        for (std::size_t i = 0; fd >= 0 && i < request.size() && !done; ++i) {
            if (send(fd, request.data() + i, 1, MSG_NOSIGNAL) != 1) {
                slow_cut_off = true;
                break;
            }
            for (int k = 0; k < 30 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd >= 0) close(fd);
    });
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(soap_srv_raw(port_, request).find("<r>1</r>"), std::string::npos);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << i;
    }
    // The trickling sender is cut off once its request takes longer than the
    // deadline (the fixture's 2 s), the idle ones after the receive timeout.
    for (int i = 0; i < 400 && !slow_cut_off; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
    slow.join();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(slow_cut_off);
    for (int fd : idle) {
        char byte = 0;
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 3000), 1);
        EXPECT_EQ(read(fd, &byte, 1), 0);  // closed unanswered
        close(fd);
    }
}

TEST_F(SoapServerLimitsTest, SeventyIdleConnectionsOfOneClientDoNotHoldBackARequest) {
    // Idle peers are closed only after the receive timeout: the default 10 s.
    stop_soap_server_thread();
    ASSERT_EQ(start_soap_server_thread_with("127.0.0.1", port_, SoapServerLimits{}), 0);
    bool up = false;
    for (int i = 0; i < 2000 && !up; ++i) up = soap_test_server() == 1;
    ASSERT_TRUE(up);
    std::vector<int> idle;
    for (int i = 0; i < 70; ++i) idle.push_back(soap_srv_connect(port_));
    for (int fd : idle) ASSERT_GE(fd, 0);
    const std::string request = soap_srv_post(
        soap_srv_envelope("<nsvexa:transferDataTest><test>x</test></nsvexa:transferDataTest>"));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(soap_srv_raw(port_, request).find("<r>1</r>"), std::string::npos) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << i;
    }
    testing::internal::GetCapturedStderr();
    for (int fd : idle) close(fd);
}

TEST_F(SoapServerLimitsTest, SeventyClientsThatSentOneByteDoNotHoldBackARequest) {
    // Partial requests are closed only at the request deadline: the default 10 s.
    stop_soap_server_thread();
    ASSERT_EQ(start_soap_server_thread_with("127.0.0.1", port_, SoapServerLimits{}), 0);
    bool up = false;
    for (int i = 0; i < 2000 && !up; ++i) up = soap_test_server() == 1;
    ASSERT_TRUE(up);
    std::vector<int> partial;
    for (int i = 0; i < 70; ++i) partial.push_back(soap_srv_connect(port_));
    for (int fd : partial) {
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, "P", 1, MSG_NOSIGNAL), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the bytes arrive
    const std::string request = soap_srv_post(
        soap_srv_envelope("<nsvexa:transferDataTest><test>x</test></nsvexa:transferDataTest>"));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(soap_srv_raw(port_, request).find("<r>1</r>"), std::string::npos) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << i;
    }
    // A partial request that is completed later is answered (its first byte was the "P" of "POST").
    ASSERT_EQ(request[0], 'P');
    ASSERT_EQ(send(partial[0], request.data() + 1, request.size() - 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size() - 1));
    std::string answer;
    char buffer[4096];
    for (pollfd p{partial[0], POLLIN, 0}; poll(&p, 1, 3000) == 1;) {
        const ssize_t n = read(partial[0], buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.find("</SOAP-ENV:Envelope>") != std::string::npos) break;
    }
    EXPECT_NE(answer.find("<r>1</r>"), std::string::npos) << answer;
    EXPECT_TRUE(soap_request_arrived(request));
    EXPECT_FALSE(soap_request_arrived(request.substr(0, request.size() - 1)));
    EXPECT_FALSE(soap_request_arrived("P"));
    testing::internal::GetCapturedStderr();
    for (int fd : partial) close(fd);
}

TEST_F(SoapServerLimitsTest, TenThousandRoundTripsKeepMemoryFlat) {
    const std::string request = soap_srv_post(
        soap_srv_envelope("<nsvexa:transferDataTest><test>x</test></nsvexa:transferDataTest>"));
    auto resident = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
        return -1LL;
    };
    testing::internal::CaptureStderr();
    auto trips = [&](int n) {
        int answered = 0;
        for (int i = 0; i < n; ++i) answered += soap_srv_raw(port_, request).find("<r>1</r>") != std::string::npos;
        return answered;
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine: fewer trips, and its
    // leak check in place of the resident size.
    constexpr int kTrips = 1000;
#else
    constexpr int kTrips = 10000;
#endif
    ASSERT_EQ(trips(300), 300);  // warm-up: pools and thread stacks
    const long long before = resident();
    EXPECT_EQ(trips(kTrips), kTrips);
    const long long after = resident();
    testing::internal::GetCapturedStderr();
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(after - before, 1 << 20);
#else
    (void)before;
    (void)after;
#endif
}

TEST_F(SoapServerLimitsTest, PeerOfAnotherUserIsClosedUnanswered) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch the child's user id";
    const std::string request = soap_srv_post(
        soap_srv_envelope("<nsvexa:transferDataTest><test>x</test></nsvexa:transferDataTest>"));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    testing::internal::CaptureStderr();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the parent has other threads.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
        if (write(fd, request.data(), request.size()) < 0) _exit(5);
        char buffer[256];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 15000) != 1) _exit(6);
        _exit(read(fd, buffer, sizeof buffer) == 0 ? 0 : 1);  // closed without an answer
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(soap_test_server(), 1);  // our own client is served
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("connection of another user closed unanswered"), std::string::npos) << err;
}

TEST_F(SoapServerLimitsTest, TransferWithoutViewerGetsTheClosingFault) {
    TransferData t;
    t.command_type = SERVE_CMD_TYPE_SOAP;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexaSoapClient(&t), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("data viewer is closing"), std::string::npos) << err;
    EXPECT_NE(err.find("\nServer: accept socket "), std::string::npos);
    EXPECT_NE(err.find(" connection from IP 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(soap_transfers_waiting(), 0);
}

TEST(GenericDataValues, FiniteValuesOnly) {
    TransferData t;
    EXPECT_EQ(generic_data_values_usable(t), 0);  // no values
    t.values = {0.5, 1.0, 1.5};
    EXPECT_EQ(generic_data_values_usable(t), 1);
    t.box_whiskers = {{1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(generic_data_values_usable(t), 1);
    t.box_whiskers[0].max = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(generic_data_values_usable(t), 0);
    t.box_whiskers.clear();
    t.values[1] = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(generic_data_values_usable(t), 0);
}

}  // namespace

namespace {

// A transfer message by hand: argc as given, argv items as given.
std::string soap_srv_load_words(const std::string& items, int argc) {
    return soap_srv_post(soap_srv_envelope(
        "<nsvexa:transferData><genericdata><version>1</version><command-type>2</command-type><command>2</command>"
        "<argv xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" SOAP-ENC:arrayType=\"xsd:string[32]\">" +
        items + "</argv><argc>" + std::to_string(argc) +
        "</argc><sub-typeData>0</sub-typeData><xOrigin>0</xOrigin><yOrigin>0</yOrigin></genericdata>"
        "</nsvexa:transferData>"));
}

TEST_F(SoapServerTest, ArgumentCountsAndNullWordsFromAClient) {
    const std::string path = viewer_test::write_1d(dir_.file("soapdata"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    const std::string items = "<item>OBJECTS</item><item xsi:nil=\"true\"/><item>" + path + "</item><item>END</item>";
    std::string above, negative;
    int objects = -1;
    testing::internal::CaptureStdout();
    with_data_viewer([&](ShellRecord*) {
        // argc 40: the 32 slots are read, the null word skipped, the path loaded.
        above = soap_srv_raw(port_, soap_srv_load_words(items, 40));
        // A negative count: no word at all, so nothing loaded.
        negative = soap_srv_raw(port_, soap_srv_load_words(items, -3));
        service_request_post_viewer([&](ShellRecord* w) { objects = shell_viewer_state(w)->object_count; });
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(above.find("<r>1</r>"), std::string::npos) << above;
    EXPECT_NE(negative.find("<r>0</r>"), std::string::npos) << negative;
    EXPECT_EQ(objects, 1);
    EXPECT_NE(out.find("argv[1]  = (null)\nargv[2]  = " + path + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("argv[31]  = (null)\n"), std::string::npos);
    EXPECT_EQ(out.find("argv[32]"), std::string::npos);
}

}  // namespace
