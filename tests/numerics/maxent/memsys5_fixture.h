/*
 * Provides a self-contained kernel run for the MemSys5 tests, plus a Lorentz blur matrix to use as
 * its response. The constructor lays the areas end to end in one vector, fills in default
 * settings, connects the callbacks and then calls MemInit. The kernel calls back through static
 * functions, which recover the run from the context's user pointer and read or write its areas.
 * Tests load areas, change settings or callbacks, call the kernel and then inspect areas, results,
 * call counts and the message log.
 */
#pragma once
// A kernel run for the MemSys5 tests: storage laid out as the deconvolution
// lays it out (areas 1, 2, 4, 11 hidden; 21..28 data; 30 work), identity or
// dense-matrix transforms, and a message routine that records every text
// with its level.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "numerics/maxent/memsys5.h"

// Owns everything the context points to, so it must outlive any kernel call made with ctx.
struct M5kRun {
    MemStorage storage;
    MemSettings settings;
    MemResults results;
    MemCallbacks callbacks;
    MemMessageSettings messages;
    MemDimensions dims;
    MemContext ctx;
    // Dense response (rows = data, columns = hidden) or empty for identity.
    std::vector<double> matrix;
    // Scale of the transposed transform (2.0 makes it twice the truth).
    double transposed_factor = 1.0;
    std::vector<std::pair<int, std::string>> log;
    // Returned by the message routine for each text, so a test can choose what the kernel sees as
    // the outcome of a message.
    int message_result = 0;
    // Raised on entry to the transform, so a call that then fails is counted too.
    int forward_calls = 0;
    int transposed_calls = 0;
    int nh = 0, nd = 0;

    M5kRun(int n_hidden, int n_data, int work = 8) : nh(n_hidden), nd(n_data) {
        std::int64_t off = 0;
        auto put = [&](int area, std::int64_t len) {
            storage.offset[area] = off;
            storage.length[area] = len;
            off += len;
        };
        // Areas follow one another without gaps. With 4 hidden and 4 data points and the default
        // work size, areas 1, 2, 4, 11 start at 0, 4, 8, 12, areas 21 to 28 at 16 to 44, area 30
        // at 48, and the total is 56.
        for (int a : {1, 2, 4, 11}) put(a, n_hidden);
        for (int a = 21; a <= 28; ++a) put(a, n_data);
        put(30, work);
        // Areas that got no length point to the end of the storage, so their offset stays in range
        // while they hold nothing.
        for (int a = 1; a <= kMemAreaCount; ++a)
            if (storage.length[a] == 0) storage.offset[a] = off;
        storage.total = off;
        storage.data.assign(static_cast<std::size_t>(off), 0.0);
        callbacks.forward = &M5kRun::forward_fn;
        callbacks.transposed = &M5kRun::transposed_fn;
        callbacks.icf = &M5kRun::identity_fn;
        callbacks.icf_transposed = &M5kRun::identity_fn;
        callbacks.message = &M5kRun::message_fn;
        settings.Bayes = 1;
        settings.Entropy = 1;
        settings.Gauss = 1;
        settings.Linear = 1;
        settings.Nrand = 1;
        settings.Seed = 4321;
        settings.Aim = 1.0;
        settings.Rate = 1.0;
        settings.Def = 1.0;
        settings.Acc = 1.0;
        settings.Utol = 0.1;
        dims.count = 1;
        dims.hidden[0] = n_hidden;
        dims.data[0] = n_data;
        ctx.storage = &storage;
        ctx.settings = &settings;
        ctx.results = &results;
        ctx.callbacks = &callbacks;
        ctx.messages = &messages;
        ctx.dims = &dims;
        // The static callbacks find their run through this pointer.
        ctx.user = this;
        // Comes last, when the storage, settings and callbacks it can reach through ctx are in
        // place.
        MemInit(ctx);
    }
    // A copy would carry a ctx that still points into the source object, so copying is ruled out.
    M5kRun(const M5kRun&) = delete;
    M5kRun& operator=(const M5kRun&) = delete;

    double* area(int a) { return storage.data.data() + storage.offset[a]; }
    std::vector<double> get(int a) {
        return std::vector<double>(area(a), area(a) + storage.length[a]);
    }
    void set(int a, const std::vector<double>& v) {
        // Copies as many values as v holds; v must not be longer than the area, and a shorter v
        // leaves the tail as it was.
        std::memcpy(area(a), v.data(), sizeof(double) * v.size());
    }
    void fill(int a, double v) {
        for (std::int64_t i = 0; i < storage.length[a]; ++i) area(a)[i] = v;
    }
    // All recorded texts of one level, joined.
    std::string texts(int level) const {
        std::string out;
        for (const auto& [l, t] : log)
            if (l == level) out += t;
        return out;
    }
    std::string all_texts() const {
        std::string out;
        for (const auto& e : log) out += e.second;
        return out;
    }

    static M5kRun& of(MemContext& ctx) { return *static_cast<M5kRun*>(ctx.user); }

    static int message_fn(MemContext& ctx, const char* text, int level) {
        M5kRun& run = of(ctx);
        run.log.emplace_back(level, text);
        return run.message_result;
    }
    static int identity_fn(MemContext& ctx, int in, int out) {
        M5kRun& run = of(ctx);
        std::int64_t n = run.storage.length[in];
        // Identity needs equal lengths, so a run without a matrix must have as many data points as
        // hidden ones.
        if (run.storage.length[out] != n) return -45;
        std::memmove(run.area(out), run.area(in), sizeof(double) * static_cast<std::size_t>(n));
        return 0;
    }
    // out (data) := R in (hidden).
    static int forward_fn(MemContext& ctx, int in, int out) {
        M5kRun& run = of(ctx);
        run.forward_calls += 1;
        if (run.matrix.empty()) return identity_fn(ctx, in, out);
        // The input is copied first so that the result stays right even when in and out are the
        // same area.
        std::vector<double> x(run.area(in), run.area(in) + run.nh);
        for (int i = 0; i < run.nd; ++i) {
            double s = 0.0;
            for (int j = 0; j < run.nh; ++j) s += run.matrix[i * run.nh + j] * x[j];
            run.area(out)[i] = s;
        }
        return 0;
    }
    // out (hidden) := factor R^T in (data).
    static int transposed_fn(MemContext& ctx, int in, int out) {
        M5kRun& run = of(ctx);
        run.transposed_calls += 1;
        if (run.matrix.empty()) {
            int r = identity_fn(ctx, in, out);
            // Scaled after a successful copy alone; on a length mismatch the output is left
            // untouched and the error is passed on.
            if (r == 0 && run.transposed_factor != 1.0)
                for (int j = 0; j < run.nh; ++j) run.area(out)[j] *= run.transposed_factor;
            return r;
        }
        std::vector<double> y(run.area(in), run.area(in) + run.nd);
        for (int j = 0; j < run.nh; ++j) {
            double s = 0.0;
            for (int i = 0; i < run.nd; ++i) s += run.matrix[i * run.nh + j] * y[i];
            run.area(out)[j] = run.transposed_factor * s;
        }
        return 0;
    }
};

// A convolution matrix of n x n points with a Lorentz line of the half width
// (in points), normalised to unit total, the line clipped at the edges.
inline std::vector<double> m5k_lorentz_matrix(int n, double half_width) {
    // Holds the line at offsets -(n - 1) to n - 1, with offset k at index k + n - 1. For n = 2 and
    // half width 1 it is {0.5, 1, 0.5}, with total 2.
    std::vector<double> p(static_cast<std::size_t>(2 * n - 1));
    double total = 0.0;
    for (int k = -(n - 1); k <= n - 1; ++k) {
        double x = k / half_width;
        p[k + n - 1] = 1.0 / (1.0 + x * x);
        total += p[k + n - 1];
    }
    std::vector<double> m(static_cast<std::size_t>(n) * n);
    // Dividing by the total over the full offset range, not by the row sum, is what clips the
    // line. In the n = 2 example the rows are {0.5, 0.25} and {0.25, 0.5}, each summing to 0.75.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i * n + j] = p[i - j + n - 1] / total;
    return m;
}
