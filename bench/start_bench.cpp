// Start of the viewer on the 1D example beside xlogo, both under the X
// server of DISPLAY (an Xvfb), in alternating rounds: the time from the
// start to the first top-level window mapped, and to the settled picture
// (its windows unchanged for 400 ms after their last change, read every
// 2 ms as scripts/start-poll reads them from outside), with the peak
// memory and the processor time of the process. The counters give the
// medians and the ratios (viewer / xlogo). Skipped without DISPLAY, xlogo,
// the viewer or the example data set.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using StartClock = std::chrono::steady_clock;

struct StartTimes {
    double mapped_ms = -1.0;
    double settled_ms = -1.0;
    double peak_kib = -1.0;
    double cpu_ms = -1.0;
};

double startb_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The peak resident size of a running process in KiB (-1 when unknown).
double startb_peak_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
    return -1.0;
}

// The processor time of all threads of a running process in ms (-1 when
// unknown): on a loaded machine it varies far less than the wall times.
double startb_cpu_ms(pid_t pid) {
    std::error_code ec;
    double ns = 0.0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double on_cpu = 0.0;
        if (in >> on_cpu) {
            ns += on_cpu;
            any = true;
        }
    }
    return any ? ns / 1e6 : -1.0;
}

// Errors of a window that went away while it was read are no failure.
int startb_ignore_error(Display*, XErrorEvent*) { return 0; }

// Window images read through shared memory (MIT-SHM), one per size, as
// scripts/start-poll reads them: a reading costs the X server no copy
// through the socket. Without the extension every reading goes through
// XGetImage.
class ShmReader {
public:
    explicit ShmReader(Display* d) : d_(d) {
        ok_ = XShmQueryExtension(d) != 0;
        visual_ = DefaultVisual(d, DefaultScreen(d));
        depth_ = static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d)));
    }
    ~ShmReader() {
        for (auto& [size, seg] : segments_) {
            XShmDetach(d_, &seg.info);
            XDestroyImage(seg.image);  // frees the XImage, not the segment
            shmdt(seg.info.shmaddr);
        }
        XSync(d_, False);
    }
    ShmReader(const ShmReader&) = delete;
    ShmReader& operator=(const ShmReader&) = delete;

    // The image of w (attributes a), or null; a shared one stays ours.
    XImage* read(Window w, const XWindowAttributes& a, bool* shared) {
        *shared = false;
        if (ok_ && static_cast<unsigned>(a.depth) == depth_) {
            if (XImage* image = segment(a.width, a.height)) {
                if (XShmGetImage(d_, w, image, 0, 0, AllPlanes)) {
                    *shared = true;
                    return image;
                }
            }
        }
        return XGetImage(d_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                         ZPixmap);
    }

private:
    struct Segment {
        XShmSegmentInfo info{};
        XImage* image = nullptr;
    };

    XImage* segment(int width, int height) {
        const auto key = std::make_pair(width, height);
        if (auto it = segments_.find(key); it != segments_.end()) return it->second.image;
        Segment seg;
        seg.image = XShmCreateImage(d_, visual_, depth_, ZPixmap, nullptr, &seg.info, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
        if (!seg.image) return nullptr;
        const std::size_t bytes =
            static_cast<std::size_t>(seg.image->bytes_per_line) * static_cast<std::size_t>(seg.image->height);
        seg.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* at = seg.info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(seg.info.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            if (seg.info.shmid >= 0) shmctl(seg.info.shmid, IPC_RMID, nullptr);
            XDestroyImage(seg.image);
            return nullptr;
        }
        seg.info.shmaddr = seg.image->data = static_cast<char*>(at);
        seg.info.readOnly = False;
        XShmAttach(d_, &seg.info);
        XSync(d_, False);
        shmctl(seg.info.shmid, IPC_RMID, nullptr);  // gone once both sides let go
        return segments_.emplace(key, seg).first->second.image;
    }

    Display* d_;
    bool ok_ = false;
    Visual* visual_ = nullptr;
    unsigned depth_ = 24;
    std::map<std::pair<int, int>, Segment> segments_;
};

// A checksum of the pictures of the windows (a window that cannot be read
// adds nothing).
unsigned long long startb_windows_sum(Display* d, ShmReader& reader, const std::vector<Window>& windows) {
    unsigned long long sum = 1469598103934665603ull;
    for (const Window w : windows) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        bool shared = false;
        XImage* image = reader.read(w, a, &shared);
        if (!image) continue;
        const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
        for (std::size_t i = 0; i < bytes; i += 8) {
            unsigned long long v = 0;
            std::memcpy(&v, image->data + i, std::min<std::size_t>(8, bytes - i));
            sum = (sum ^ v) * 1099511628211ull;
        }
        if (!shared) XDestroyImage(image);
    }
    return sum;
}

// The top-level windows mapped since the last call, added to windows.
void startb_take_mapped(Display* d, std::vector<Window>* windows) {
    const Window root = DefaultRootWindow(d);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && e.xmap.event == root &&
            std::find(windows->begin(), windows->end(), e.xmap.window) == windows->end())
            windows->push_back(e.xmap.window);
    }
}

// Starts argv, waits for its first mapped top-level window and for the
// settled picture of its windows, then ends it. Both programs are polled
// the same way, as an outside poll of the window images sees them: the
// pictures of their own top-level windows (not the whole screen) read every
// kPollPeriod; a change counts from half a period before the reading that
// first showed it.
constexpr auto kPollPeriod = std::chrono::milliseconds(2);
constexpr auto kSettledQuiet = std::chrono::milliseconds(400);

StartTimes startb_run(Display* d, ShmReader& reader, const std::vector<std::string>& args) {
    StartTimes t;
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, True);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto t0 = StartClock::now();
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return t;
    auto since = [&](StartClock::time_point p) { return std::chrono::duration<double, std::milli>(p - t0).count(); };
    const auto limit = t0 + std::chrono::seconds(20);
    std::vector<Window> windows;
    while (windows.empty() && StartClock::now() < limit) {
        startb_take_mapped(d, &windows);
        if (windows.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!windows.empty()) {
        const auto mapped = StartClock::now();
        t.mapped_ms = since(mapped);
        auto changed = mapped;
        auto tick = mapped;
        unsigned long long last = 0;
        bool read_once = false;
        while (StartClock::now() - changed < kSettledQuiet && StartClock::now() < limit) {
            startb_take_mapped(d, &windows);
            const auto read_at = StartClock::now();
            const unsigned long long now = startb_windows_sum(d, reader, windows);
            if (!read_once || now != last) {
                last = now;
                changed = read_at;
                read_once = true;
            }
            tick += kPollPeriod;
            if (tick > StartClock::now())
                std::this_thread::sleep_until(tick);
            else
                tick = StartClock::now();
        }
        t.settled_ms = std::max(t.mapped_ms, since(changed - kPollPeriod / 2));
    }
    t.peak_kib = startb_peak_kib(pid);
    t.cpu_ms = startb_cpu_ms(pid);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    XSelectInput(d, root, NoEventMask);
    XSync(d, True);
    return t;
}

void BM_ViewerStartBesideXlogo(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    const std::string viewer = (build / "viewer").string();
    const std::string example = (build / "share/example/nmr_1d/10/pdata/1/1r").string();
    const char* xlogo = "/usr/bin/xlogo";
    if (!std::getenv("DISPLAY") || access(xlogo, X_OK) != 0 || access(viewer.c_str(), X_OK) != 0 ||
        access(example.c_str(), R_OK) != 0) {
        state.SkipWithError("needs DISPLAY (an Xvfb), /usr/bin/xlogo, the viewer and the 1D example");
        return;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X server at DISPLAY");
        return;
    }
    XSetErrorHandler(&startb_ignore_error);
    // The viewer writes its settings and log into a folder of its own.
    const std::string home = std::filesystem::temp_directory_path().string() + "/vexa_start_bench_" +
                             std::to_string(getpid());
    std::filesystem::create_directories(home);
    setenv("ANALYSIS_HOME_D", home.c_str(), 1);
    setenv("KORVEL_REGISTRY_FILE", (home + "/korvel.ini").c_str(), 1);
    constexpr int kRounds = 15;
    auto reader = std::make_unique<ShmReader>(d);
    std::vector<double> vm, vs, vp, vc, xm, xs, xp, xc;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const StartTimes v = startb_run(d, *reader, {viewer, example});
            const StartTimes x = startb_run(d, *reader, {xlogo});
            if (v.mapped_ms < 0 || x.mapped_ms < 0) continue;
            vm.push_back(v.mapped_ms);
            vs.push_back(v.settled_ms);
            vp.push_back(v.peak_kib);
            vc.push_back(v.cpu_ms);
            xm.push_back(x.mapped_ms);
            xs.push_back(x.settled_ms);
            xp.push_back(x.peak_kib);
            xc.push_back(x.cpu_ms);
        }
    }
    reader.reset();
    XCloseDisplay(d);
    std::filesystem::remove_all(home, ec);
    if (vm.empty()) {
        state.SkipWithError("no window was mapped");
        return;
    }
    state.counters["viewer_mapped_ms"] = startb_median(vm);
    state.counters["xlogo_mapped_ms"] = startb_median(xm);
    state.counters["mapped_ratio"] = startb_median(vm) / startb_median(xm);
    // The settled time is that of the last change of the screen.
    state.counters["viewer_settled_ms"] = startb_median(vs);
    state.counters["xlogo_settled_ms"] = startb_median(xs);
    state.counters["settled_ratio"] = startb_median(vs) / startb_median(xs);
    state.counters["viewer_peak_MiB"] = startb_median(vp) / 1024.0;
    state.counters["xlogo_peak_MiB"] = startb_median(xp) / 1024.0;
    // Processor time up to the settled picture.
    state.counters["viewer_cpu_ms"] = startb_median(vc);
    state.counters["xlogo_cpu_ms"] = startb_median(xc);
}
BENCHMARK(BM_ViewerStartBesideXlogo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
