// SOAP round trips against a headless data viewer over loopback: 1,000
// transferDataTest calls, and 100 transferData calls of 10,000 values and
// labels each (decoded, handed to the GUI thread, carried out, answered).
// Settings, ini file and log of the run land in a temporary folder; the
// transfers' trace on the standard output is sent to /dev/null.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "statistics/StatViewer.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/vexaSoapClient.h"

namespace {

// Times round trips between a client thread and a data viewer that runs in the same process. The
// calling thread prepares the environment and then stays inside start_data_viewer, while the
// client thread waits for the server, runs the measuring loop and finally posts the close message
// that ends the viewer. Each benchmark only supplies the body for that client thread, so the start
// and the shutdown of the viewer lie outside the timed loop.
constexpr int kSoapBenchPort = 38083;

// Runs body on a client thread against a started data viewer, then closes it.
void soap_bench_with_data_viewer(benchmark::State& state, const std::function<void()>& body) {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char folder[] = "/tmp/vexa_soap_bench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = folder;
    std::filesystem::create_directories(root + "/home");
    setenv("ANALYSIS_HOME_D", (root + "/home").c_str(), 1);
    setenv("KORVEL_REGISTRY_FILE", (root + "/korvel.ini").c_str(), 1);
    // The log and the cached registry are dropped only after both variables are set, so that later
    // use starts from the temporary folder.
    log_close();
    registry_reset_cache();
    plat::script_reset();
    if (plat::backend_is_x11()) plat::backend_use_headless();
    ui_mode = 1;
    viewer_register_services();
    service_requests_clear();
    clear_viewer_root();
    set_tool_id(0);
    settings_save_int("soap_server_port", kSoapBenchPort);

    // Text still buffered here belongs to the real output; without the flush it would follow
    // descriptor 1 to /dev/null.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    std::thread client([&] {
        // The wait is bounded by a count of yields, so a viewer that never comes up cannot hang
        // the client here.
        for (long i = 0; i < 100000000L && !service_target(); ++i) std::this_thread::yield();
        bool up = false;
        for (int i = 0; i < 2000 && !up; ++i) up = soap_test_server() == 1;
        if (up)
            body();
        else
            state.SkipWithError("the data viewer's server did not answer");
        // The close is posted whether or not body ran, because the main thread is still held in
        // start_data_viewer.
        service_request_post_viewer([](ShellRecord* w) {
            plat::Message m;
            m.code = plat::Msg::Close;
            m.window = w->window;
            plat::post(w->window, m);
        });
    });
    char program[] = "viewer";
    char option[] = "-DATA";
    char* argv[] = {program, option, nullptr};
    start_data_viewer(2, argv);
    // The client is joined before descriptor 1 is restored, and before the locals that its lambda
    // holds by reference go away.
    client.join();
    // The trace still in the buffer is flushed while descriptor 1 points to /dev/null.
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    close(null_fd);
    service_requests_clear();
    clear_viewer_root();
    for (plat::Window w : plat::toplevel_windows())
        if (plat::window_valid(w)) plat::window_destroy(w);
    plat::script_reset();
    log_close();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void BM_SoapTransferDataTest(benchmark::State& state) {
    soap_bench_with_data_viewer(state, [&] {
        for (auto _ : state) {
            for (int i = 0; i < 1000; ++i)
                if (soap_test_server() != 1) {
                    state.SkipWithError("a test call failed");
                    // This leaves only body; the client thread still goes on to close the viewer.
                    return;
                }
        }
        state.counters["round trips/s"] =
            benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
    });
}

void BM_SoapTransferData(benchmark::State& state) {
    TransferData t;
    t.command_type = SERVE_CMD_TYPE_LOAD;
    t.command = SERVE_LOAD_DATA;
    for (int i = 0; i < 10000; ++i) {
        t.values.push_back(0.001 * i);
        t.info_texts.push_back("spectrum/" + std::to_string(i) + "/1r");
    }
    t.title = "bucket 3 (1.250)";
    soap_bench_with_data_viewer(state, [&] {
        for (auto _ : state) {
            for (int i = 0; i < 100; ++i)
                if (vexaSoapClient(&t) != 0) {
                    state.SkipWithError("a transfer failed");
                    return;
                }
        }
        state.counters["round trips/s"] = benchmark::Counter(100.0, benchmark::Counter::kIsIterationInvariantRate);
        // One iteration carries 100 calls x 10,000 values = 1.0e6 values.
        state.counters["values/s"] = benchmark::Counter(1.0e6, benchmark::Counter::kIsIterationInvariantRate);
    });
}

// Wall time is used because the client mostly waits while other threads answer.
BENCHMARK(BM_SoapTransferDataTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SoapTransferData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
