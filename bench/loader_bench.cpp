// The loader (load_objects) on 256 generated 1D data sets of 65,536 points
// in one call, into a headless viewer window, in spectra per second. The
// data sets are written once into a temporary folder; settings, ini file
// and log of the run land there too.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "demo_data.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"

namespace {

// Measures load_objects inside a running viewer. The benchmark function prepares the data sets,
// the environment and clean global state, then starts the viewer with start_cb. That callback
// posts a request whose handler runs the timed loop and afterwards posts Close to the window. The
// callbacks have no parameter for the benchmark state, so it travels through g_state, which must
// be set before viewer_start.
constexpr int kSpectra = 256;
constexpr int kPoints = 65536;

struct BenchData {
    std::string root;
    std::vector<std::string> names;
    BenchData() {
        char folder[] = "/tmp/vexa_loader_bench.XXXXXX";
        // On failure root and names stay empty; the benchmark tests names, and the destructor then
        // removes nothing.
        if (!mkdtemp(folder)) return;
        root = folder;
        for (int i = 0; i < kSpectra; ++i) {
            const std::string path = root + "/s" + std::to_string(i) + "/10/pdata/1/1r";
            // Moves the peak from 1.0 ppm in the first data set to about 8.97 ppm in the last (1 +
            // 8 * 255 / 256).
            const double ppm = 1.0 + 8.0 * i / kSpectra;
            if (vexa_demo::write_1d(path, kPoints, 400.13, 4001.3, 10.0, {{ppm, 1.0e6}}, 7u + i) != 0) {
                // One failed write empties the whole list, so a partial collection is never timed.
                // The folder is still removed, because root is set.
                names.clear();
                return;
            }
            names.push_back(path);
        }
    }
    ~BenchData() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

BenchData& bench_data() {
    // Built on the first call and kept until exit, since the library may call the benchmark
    // function several times.
    static BenchData data;
    return data;
}

benchmark::State* g_state = nullptr;

void run_loads(ShellRecord* w) {
    benchmark::State& state = *g_state;
    ViewerState* s = shell_viewer_state(w);
    const std::vector<std::string>& all = bench_data().names;
    std::vector<std::string> names = all;
    for (auto _ : state) {
        if (s) s->input_mode = kInputNew;  // every data set a new object
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        state.PauseTiming();
        // The count has to be read before the objects are freed. Freeing and restoring the names
        // happen with the clock stopped, so only the loading is measured.
        const int loaded = s ? s->object_count : 0;
        if (s) free_all_objects(s);
        names = all;  // the loader may rewrite its names
        state.ResumeTiming();
        if (loaded != kSpectra) {
            std::fprintf(stderr, "%d of %d data sets loaded\n", loaded, kSpectra);
            state.SkipWithError("not every data set was loaded");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSpectra);
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(kSpectra),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void start_cb(int, char**, ShellRecord* shell) {
    service_request_post(shell->window, [](ShellRecord* w) {
        run_loads(w);
        plat::Message m;
        // Close is posted after run_loads has returned, so the window is not asked to close during
        // the measurement.
        m.code = plat::Msg::Close;
        m.window = w->window;
        plat::post(w->window, m);
    });
}

void BM_LoadObjects1D(benchmark::State& state) {
    BenchData& data = bench_data();
    if (data.names.empty()) {
        state.SkipWithError("the data sets could not be written");
        return;
    }
    const std::string home = data.root + "/home";
    std::filesystem::create_directories(home);
    // Both variables are set before the registry cache is reset and the viewer starts, so that the
    // run's settings go under the temporary root.
    setenv("ANALYSIS_HOME_D", home.c_str(), 1);
    setenv("KORVEL_REGISTRY_FILE", (data.root + "/korvel.ini").c_str(), 1);
    if (chdir(data.root.c_str()) != 0) {
        state.SkipWithError("no working folder");
        return;
    }
    log_close();
    registry_reset_cache();
    plat::script_reset();
    ui_mode = 1;
    viewer_register_services();
    service_requests_clear();
    clear_viewer_root();
    set_tool_id(0);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the DDE placeholder's box

    g_state = &state;
    std::string program = "viewer";
    char* argv[] = {program.data(), nullptr};
    if (viewer_start(1, argv, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, start_cb, kViewerTitleStem,
                     nullptr, nullptr) != 0)
        state.SkipWithError("the viewer did not start");
    // The state belongs to this call, so the pointer is cleared before it can dangle.
    g_state = nullptr;
    service_requests_clear();
    clear_viewer_root();
    for (plat::Window w : plat::toplevel_windows())
        if (plat::window_valid(w)) plat::window_destroy(w);
    plat::script_reset();
    log_close();
}

BENCHMARK(BM_LoadObjects1D)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
