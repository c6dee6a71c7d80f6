// Multiplet matching on its worst cases: a reference of 3 and of 4 peaks
// against one cluster of 32 members whose every subset passes the sign and
// span checks, in clusters per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/dbase_lib.h"
#include "patterns/hypo_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"

namespace {

void BM_MultipletMatch32(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SpectrumHeader header{};
    for (int d = 0; d < 2; ++d) {
        header.width[d] = 10;
        header.step[d] = 0.01f;
        header.hz_per_point[d] = 1;
    }
    ReferenceRecord record{};
    ReferenceProfile profile{};
    record.multiplet_size = n;
    record.positive_count = n;
    record.geometry = 3;
    record.outline_count = n;
    record.spread = 1;
    record.area_w1_from = record.area_w2_from = 10;
    record.d1_max = record.d2_max = 1000;
    // The corners go round the square in order, so the index also serves as the outline order.
    // With n = 3 the last corner is left out, which makes a triangle.
    const float corners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < n; ++i) {
        profile.w1[i] = corners[i][0];
        profile.w2[i] = corners[i][1];
        profile.intensity[i] = 100;
        profile.outline_order[i] = static_cast<float>(i);
    }
    // 32 members scattered over a 60 x 60 point box.
    auto list = std::make_unique<ColumnPeakList>();
    // Columns 0 and 34 carry the guard values at both ends of the list. Column 1 is the header of
    // the cluster with its size, 32, in row 1, and the members follow in columns 2 to 33.
    list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
    list->at(0, 1) = -1;
    list->at(1, 1) = 32;
    list->at(2, 1) = 1000;
    // 61 and 59 are primes above 31, so no coordinate repeats among the members on either axis.
    // Member 1 lands at (507, 523) and member 2 at (483, 517), while the intensities fall from
    // 1000 to 969.
    for (int i = 0; i < 32; ++i) {
        list->at(0, 2 + i) = 470 + (i * 37) % 61;
        list->at(1, 2 + i) = 470 + (i * 53) % 59;
        list->at(2, 2 + i) = 1000 - i;
    }
    list->at(0, 34) = list->at(1, 34) = kPlistGuard;
    std::vector<ClusterInfo> infos(2);
    infos[0].members = 1;
    infos[1].header_index = 1;
    infos[1].members = 32;
    infos[1].centre_w1 = infos[1].centre_w2 = 500;
    std::vector<UserPeak> out(kHlistCapacity);
    for (auto _ : state) {
        // The call gets the counter by address, so it is set to 1 again to give each run the same
        // starting state.
        int counter = 1;
        benchmark::DoNotOptimize(
            multiplet_match(&header, &record, profile, list.get(), infos, out, 0, &counter));
        benchmark::DoNotOptimize(counter);
    }
    state.counters["clusters/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultipletMatch32)->Arg(3)->Arg(4);

}  // namespace
