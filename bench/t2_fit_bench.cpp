// T2 fits of a spectrum series: 1,000 common peaks over 20 spectra (mixing
// times 0 .. 0.95 s), volumes V0 exp(-t / T2) normalised as the command does,
// without and with 1 % noise (fits/s). Once per series, when installed, a
// general least-squares curve fit of A exp(-R t) from the same start values
// is timed and printed beside it, with how many fits agree in A and R to
// 1e-6 (relative).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patterns/buildup_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kT2Peaks = 1000;
constexpr int kT2Spectra = 20;

struct T2Series {
    BuildupFitParams params;
    std::vector<PeakSeries> table;
};

// T2 of peak i from 0.05 to 1.0 s, V0 from 100,000 to 1,000,000; noise in
// percent of V0 from a fixed generator.
T2Series t2_series(int noise_percent) {
    // The mixing times read below come from the defaults, so these must be set before the volumes
    // are computed.
    T2Series s;
    buildup_fitpar_defaults(&s.params);
    s.params.fit_type = kBuildupFitT2;
    s.params.spectra = kT2Spectra;
    s.table.resize(kT2Peaks);
    std::uint64_t g = 0xD1B54A32D192ED03ULL;
    // The state advances modulo 2^64 by unsigned wrap-around. Its top 53 bits divided by 2^53 give
    // a double from 0 up to but not including 1.
    const auto uniform = [&g] {
        g = g * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(g >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < kT2Peaks; ++i) {
        // Evenly spaced with both ends included: peak 0 gets 0.05 s, peak 999 gets 1.0 s.
        const double t2 = 0.05 + 0.95 * i / (kT2Peaks - 1);
        const double v0 = 1e5 + 9e5 * uniform();
        for (int k = 0; k < kT2Spectra; ++k) {
            const double t = s.params.mixing_time[static_cast<std::size_t>(k)];
            // uniform() is drawn even at 0 percent, so both series use the generator alike and
            // peak i has the same V0 in each. At 1 percent a V0 of 500,000 gets noise within 5,000
            // either way.
            const double noise = v0 * noise_percent / 100.0 * (2.0 * uniform() - 1.0);
            const double v = v0 * std::exp(-t / t2) + noise;
            s.table[static_cast<std::size_t>(i)].volume[static_cast<std::size_t>(k)] = static_cast<float>(v);
            s.table[static_cast<std::size_t>(i)].intensity[static_cast<std::size_t>(k)] = static_cast<float>(v / 10);
        }
    }
    normalise_peak_series(kT2Peaks, kT2Spectra, s.table);
    return s;
}

// Widens the stored floats to doubles. Our fit and the peer both take their values from here, so
// they fit identical numbers.
std::vector<double> t2_volumes(const PeakSeries& p) {
    std::vector<double> y(kT2Spectra);
    for (int k = 0; k < kT2Spectra; ++k) y[static_cast<std::size_t>(k)] = p.volume[static_cast<std::size_t>(k)];
    return y;
}

// The peer fits the same series; the file holds the times, every peak's
// volumes and our (A, R, fitted) as doubles.
void print_t2_peer_once(const T2Series& s, const std::vector<double>& x, const std::vector<double>& ours,
                        int noise_percent) {
    // One flag for the noise-free and one for the noisy series. The library may call the benchmark
    // function several times while it settles the iteration count, and the peer should run only in
    // the first of these calls.
    static bool done[2] = {};
    bool& once = done[noise_percent != 0 ? 1 : 0];
    if (once) return;
    once = true;
    if (file_exists("/usr/bin/python3") != 0) return;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("t2_fit_bench_" + std::to_string(getpid()))).string();
    {
        // Layout in doubles: 20 times, 1000 * 20 volumes, 1000 * 3 results, 23,020 in all. The
        // script cuts the array at the same offsets, so a change here needs the same change there.
        std::vector<double> bytes = x;
        for (const PeakSeries& p : s.table) {
            const std::vector<double> y = t2_volumes(p);
            bytes.insert(bytes.end(), y.begin(), y.end());
        }
        bytes.insert(bytes.end(), ours.begin(), ours.end());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the peer starts.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() * 8));
    }
    // A fit that raises RuntimeError leaves its row at NaN. The mask ok keeps only peaks fitted by
    // both sides, and the differences are relative to the peer's values, with 1e-300 as the least
    // divisor.
    const std::string script =
        "import sys,time,warnings\n"
        "import numpy as np\n"
        "from scipy import optimize\n"
        "warnings.simplefilter('ignore')\n"
        "n,k=int(sys.argv[2]),int(sys.argv[3])\n"
        "d=np.fromfile(sys.argv[1],dtype=np.float64)\n"
        "x=d[:k]; y=d[k:k+n*k].reshape(n,k); ours=d[k+n*k:].reshape(n,3)\n"
        "f=lambda t,a,r: a*np.exp(-r*t)\n"
        "res=np.full((n,2),np.nan); t=time.perf_counter()\n"
        "for i in range(n):\n"
        "    try: res[i]=optimize.curve_fit(f,x,y[i],p0=(1.0,0.5))[0]\n"
        "    except RuntimeError: pass\n"
        "dt=time.perf_counter()-t\n"
        "ok=(ours[:,2]>0)&np.isfinite(res[:,0])\n"
        "da=np.abs(ours[ok,0]-res[ok,0])/np.maximum(np.abs(res[ok,0]),1e-300)\n"
        "dr=np.abs(ours[ok,1]-res[ok,1])/np.maximum(np.abs(res[ok,1]),1e-300)\n"
        "print('peer: curve_fit %d fits, %.1f %% noise: %.3f s, %.0f fits/s; both fitted %d, A and R within 1e-6 "
        "for %d, largest relative difference A %.3g, R %.3g' % (n,float(sys.argv[4]),dt,n/dt,ok.sum(),"
        "((da<=1e-6)&(dr<=1e-6)).sum(),da.max(),dr.max()))\n";
    int status = -1;
    ProgramRunMinimized({"/usr/bin/python3", "-c", script, file, std::to_string(kT2Peaks),
                         std::to_string(kT2Spectra), std::to_string(noise_percent)},
                        300000, &status);
    std::fflush(stdout);
    std::remove(file.c_str());
}

void BM_T2Fits(benchmark::State& state) {
    const int noise_percent = static_cast<int>(state.range(0));
    const T2Series s = t2_series(noise_percent);
    const std::vector<double> x(s.params.mixing_time.begin(), s.params.mixing_time.begin() + kT2Spectra);
    std::vector<std::vector<double>> y;
    // Converted ahead of the loop, so the timing covers the fits and not the copying.
    for (const PeakSeries& p : s.table) y.push_back(t2_volumes(p));
    // Three values per peak: A, R and the fitted flag. Peak 2 starts at index 6.
    std::vector<double> ours(3 * kT2Peaks, 0.0);
    int fitted = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter shows the fits of one pass and not their sum over the
        // iterations.
        fitted = 0;
        for (int i = 0; i < kT2Peaks; ++i) {
            double* r = &ours[3 * static_cast<std::size_t>(i)];
            const bool ok = fit_t2_decay(s.params, x.data(), y[static_cast<std::size_t>(i)].data(), kT2Spectra, r);
            // Set after the call, so the flag stands whatever the fit left in r. The peer's script
            // drops peaks where it is 0.
            r[2] = ok ? 1.0 : 0.0;
            fitted += ok ? 1 : 0;
        }
        benchmark::ClobberMemory();
    }
    // The count covers the whole run, so it is multiplied by the iterations here; kIsRate then
    // divides by the elapsed time.
    state.counters["fits/s"] =
        benchmark::Counter(static_cast<double>(kT2Peaks) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["fitted"] = fitted;
    print_t2_peer_once(s, x, ours, noise_percent);
}
BENCHMARK(BM_T2Fits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
