/*
 * Keeps the process-wide option word, writes 1D peak records as text lines and sorts peak records
 * in place. Writing and sorting both take the number of peaks from record 0, so the peaks
 * themselves start at index 1. The writer builds the whole text in memory before handing it to the
 * data file layer, so running out of memory there leaves the file untouched. The sorter passes
 * small key, compare and swap functions to a shared Hoare sort.
 */
#include "patterns/tlist_lib.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/qsort_core.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"

namespace {
std::atomic<int> g_plist_option{0};
}  // namespace

void plist_set_option(int word) { g_plist_option.store(word); }

int plist_option() { return g_plist_option.load(); }

int check_list_ages(const SpectrumHeader* /*header*/) { return 1; }

std::int64_t write_user_peaks_file(const SpectrumHeader* header, std::span<const UserPeak> records,
                                   const char* name) {
    if (!header || !name || records.empty()) return -1;
    const int count = records[0].number;
    // Record 0 takes a slot, so count may be at most size - 1. A count of 0 passes and hands on an
    // empty text.
    if (count < 0 || static_cast<std::size_t>(count) >= records.size()) return -1;
    // The direct axis of a 1D data set.
    const double width = header->width[1];
    const double low = header->low_edge[1];
    const double step = header->step[1];
    const bool rising = header->DataTypeCode == kDataMs || header->DataTypeCode == kDataMsNew;
    std::string text;
    try {
        text.reserve(static_cast<std::size_t>(count) * 64);
        for (int k = 1; k <= count; ++k) {
            const UserPeak& r = records[static_cast<std::size_t>(k)];
            const double point = r.w2;
            // Falling example: width 10, low edge 0, step 0.5 and point 3 give 10 + 0 - 1.5 = 8.5.
            const double shift = rising ? point * step + low - width : width + low - point * step;
            char line[96];
            std::snprintf(line, sizeof line, "# %9.5f ", shift);
            text += line;
            // The length is bounded by the field, so a name that fills it without a terminating
            // zero is still read correctly.
            text.append(r.name, strnlen(r.name, sizeof r.name));
            text += '\n';
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const auto bytes = std::as_bytes(std::span<const char>(text.data(), text.size()));
    return io_write_data_file(header, name, bytes, static_cast<std::int64_t>(text.size()), 1);
}

int sort_peak_entries(std::span<UserPeak> records, int mode, int order, std::span<int> index) {
    if (records.empty()) return -1;
    const int count = records[0].number;
    if (count > kSortPeakEntriesMax) {
        error_list("  ", 9);
        return -1;
    }
    if (count < 1 || static_cast<std::size_t>(count) >= records.size() || index.size() <= static_cast<std::size_t>(count))
        return count < 1 ? 0 : -1;
    // Filled before the mode is checked, so an unknown mode still returns the identity order.
    for (int k = 0; k <= count; ++k) index[static_cast<std::size_t>(k)] = k;
    // Keys in 64 bits: value * 100 of a large intensity does not fit 32.
    auto key = [&](const UserPeak& p) -> std::int64_t {
        switch (mode) {
            case 1: return static_cast<std::int64_t>(p.w1);
            case 2: return static_cast<std::int64_t>(p.w2);
            default: return static_cast<std::int64_t>(static_cast<double>(p.value) * 100.0);
        }
    };
    if (mode < 1 || mode > 3) return 0;
    // The meaning of order flips for mode 3: 1 is descending there, while 0 is descending for
    // modes 1 and 2.
    const bool descending = mode == 3 ? order == 1 : order == 0;
    UserPeak* r = records.data();
    int* ix = index.data();
    patterns_detail::hoare_sort(
        1, count, [&](long i) { return key(r[i]); },
        [&](long i, std::int64_t p) { return descending ? key(r[i]) > p : key(r[i]) < p; },
        [&](long i, std::int64_t p) { return descending ? key(r[i]) < p : key(r[i]) > p; },
        [&](long i, long j) {
            // Record and index move together, which keeps index[k] naming the old place of the
            // record now at k.
            std::swap(r[i], r[j]);
            std::swap(ix[i], ix[j]);
        });
    return 0;
}

