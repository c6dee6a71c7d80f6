/*
 * Runs the in-place sorts and the compaction of the peak lists on small hand-made and larger
 * random input, then checks the arrays they leave behind. The fields or columns that travel with a
 * key are mostly computed from that key, so an entry whose parts were separated no longer fits its
 * formula. Index ranges are inclusive at both ends, and values placed just outside them show
 * whether a routine stayed inside. In the column lists one index names the same entry in all three
 * columns.
 */
#include "patterns/list_lib.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "patterns/plist_test_lists.h"

namespace {

// Records whose three fields all derive from one id, so a record torn apart
// by a sort shows up.
MsPeakEntry record(int id, int key_mod) {
    // With key_mod 37, id 40 gives key 3 and the record {4.5, 97.0, 30.25}.
    const int key = id % key_mod;  // repeated keys
    return MsPeakEntry{key * 1.5, 100.0 - key, key * 10.0 + 0.25};
}

// Recovers the key from the mass and recomputes the other two fields from it. Exact comparison
// works because small whole keys times 1.5 are represented exactly, so the division gives the key
// back without rounding.
bool whole(const MsPeakEntry& e) {
    const double key = e.mass / 1.5;
    return e.retention_time == 100.0 - key && e.intensity == key * 10.0 + 0.25;
}

struct MsSortCase {
    const char* name;
    void (*sort)(MsPeakEntry*, int, int);
    double (*key)(const MsPeakEntry&);
    bool descending;
};

TEST(ListLib, MsSortsOrderKeysAndMoveWholeRecords) {
    const MsSortCase cases[] = {
        {"intensity", qsort_ms_peaks_by_intensity, [](const MsPeakEntry& e) { return e.intensity; }, true},
        {"mass", qsort_ms_entries_by_first, [](const MsPeakEntry& e) { return e.mass; }, false},
        {"time", qsort_ms_peaks_by_time, [](const MsPeakEntry& e) { return e.retention_time; }, false},
    };
    std::mt19937 rng(7);
    for (const MsSortCase& c : cases) {
        // n = 0 passes the range 1 .. 0, where the last index lies before the first, and nothing
        // may move.
        for (int n : {0, 1, 2, 1000}) {
            SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
            // One guard record on each side: the bounds are inclusive.
            std::vector<MsPeakEntry> v(static_cast<std::size_t>(n) + 2);
            // Every field of a guard is below that of any record, so an ascending sort that ran
            // one entry too far would pull the back guard to the front.
            v.front() = v.back() = MsPeakEntry{-1, -1, -1};
            for (int i = 1; i <= n; ++i) v[static_cast<std::size_t>(i)] = record(static_cast<int>(rng() % 5000), 37);
            c.sort(v.data(), 1, n);
            EXPECT_EQ(v.front().mass, -1);
            EXPECT_EQ(v.back().mass, -1);
            for (int i = 1; i <= n; ++i) {
                EXPECT_TRUE(whole(v[static_cast<std::size_t>(i)]));
                if (i > 1) {
                    // Neighbours may be equal, since 1000 records share only 37 possible keys.
                    const double a = c.key(v[static_cast<std::size_t>(i - 1)]), b = c.key(v[static_cast<std::size_t>(i)]);
                    EXPECT_TRUE(c.descending ? a >= b : a <= b) << "at " << i;
                }
            }
        }
    }
}

TEST(ListLib, ColumnLayoutAndMemberSortByMagnitude) {
    auto list = std::make_unique<ColumnPeakList>();
    // Columns lie one after another, so entry 5 of column 2 is data[131077].
    EXPECT_EQ(&list->at(2, 5), &list->data[2 * 65536 + 5]);
    EXPECT_EQ(list->column(1), list->data + 65536);

    // Entries 1..6 with signed intensities; the rows and columns carry the
    // intensity so that the moved entries can be checked.
    const int values[] = {5, -40, 12, 40, -3, 0};
    for (int i = 0; i < 6; ++i) {
        list->at(0, i + 1) = values[i] * 10;
        list->at(1, i + 1) = values[i] * 100;
        list->at(2, i + 1) = values[i];
    }
    // The value exceeds every magnitude in the range, so it would come first if the sort included
    // it.
    list->at(2, 0) = 99999;  // outside the sorted range
    list->at(2, 7) = 99999;
    // The pointers name the first and last key in column 2; the sort has to find columns 0 and 1
    // of the same entries from them.
    clist_sort_members(&list->at(2, 1), &list->at(2, 6));
    for (int i = 1; i <= 6; ++i) {
        const int v = list->at(2, i);
        EXPECT_EQ(list->at(0, i), v * 10);
        EXPECT_EQ(list->at(1, i), v * 100);
        if (i > 1) {
            EXPECT_GE(std::abs(list->at(2, i - 1)), std::abs(v));
        }
    }
    // -40 and 40 tie by magnitude and either may come first, hence the absolute value.
    EXPECT_EQ(std::abs(list->at(2, 1)), 40);
    EXPECT_EQ(list->at(2, 6), 0);
    EXPECT_EQ(list->at(2, 0), 99999);
    EXPECT_EQ(list->at(2, 7), 99999);
}

}  // namespace

namespace {

TEST(IntDescPair, SortsKeysDownAndCarriesTheCompanions) {
    std::vector<std::int32_t> keys = {5, -3, 9, 9, 0, 12, 7, -20, 5, 1};
    std::vector<std::int32_t> companion(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) companion[i] = keys[i] * 10 + 1;
    // Entries outside first .. last stay where they are.
    qsort_int_desc_pair(keys.data(), companion.data(), 1, 8);
    EXPECT_EQ(keys.front(), 5);
    EXPECT_EQ(keys.back(), 1);
    // Index 8 is the last one sorted, so the end iterator is begin + 9. The range becomes 12, 9,
    // 9, 7, 5, 0, -3, -20.
    EXPECT_TRUE(std::is_sorted(keys.begin() + 1, keys.begin() + 9, std::greater<>()));
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(companion[i], keys[i] * 10 + 1);
    std::vector<std::int32_t> big(5000), comp(5000);
    // 7919 and 4999 have no common factor, so i = 0 .. 4998 gives each value below 4999 once, and
    // i = 4999 repeats the 0.
    for (int i = 0; i < 5000; ++i) big[i] = comp[i] = (i * 7919) % 4999;
    qsort_int_desc_pair(big.data(), comp.data(), 0, 4999);
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end(), std::greater<>()));
    EXPECT_EQ(big, comp);
}

}  // namespace

namespace {

TEST(ListLibSorts, DoublePairSortsDescendingWithCompanions) {
    // Sentinels outside first .. last stay where they are.
    std::vector<double> keys = {99.0, 0.5, 3.0, -1.0, 3.0, 2.0, -99.0};
    std::vector<std::int32_t> comp = {-7, 0, 1, 2, 3, 4, -8};
    qsort_double_pair(keys.data(), comp.data(), 1, 5);
    EXPECT_EQ(keys, (std::vector<double>{99.0, 3.0, 3.0, 2.0, 0.5, -1.0, -99.0}));
    const double original[] = {0.5, 3.0, -1.0, 3.0, 2.0};
    // Each companion is an index into the unsorted keys. The two 3.0 keys came from indexes 1 and
    // 3, and either order passes.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(original[comp[static_cast<std::size_t>(i)]], keys[static_cast<std::size_t>(i)]);
    EXPECT_EQ(comp.front(), -7);
    EXPECT_EQ(comp.back(), -8);

    std::vector<double> asc = {5.0, -2.0, 7.5, 0.0, -2.0};
    qsort_doubles(asc.data(), 0, 4);
    EXPECT_TRUE(std::is_sorted(asc.begin(), asc.end()));
}

TEST(ListLibSorts, PlistSortKeepsGuardsAndMovesColumns) {
    auto list = std::make_unique<ColumnPeakList>();
    std::mt19937 rng(11);
    const int n = 502;  // 500 peaks and both guards
    // Unlike the sentinels of the other tests, these guards are inside the sorted range. They stay
    // at the ends because they bracket the keys 1 .. 300.
    list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
    list->at(2, 0) = 0;
    for (int i = 1; i < n - 1; ++i) {
        const int w1 = 1 + static_cast<int>(rng() % 300);
        list->at(0, i) = w1;
        list->at(1, i) = w1 * 3 + 1;  // columns 1 and 2 derived from column 0
        list->at(2, i) = -w1 * 7;
    }
    list->at(0, n - 1) = list->at(1, n - 1) = kPlistGuard;
    list->at(2, n - 1) = 0;
    plist_sort(list->column(0), &list->column(0)[n - 1], kPlistLength);
    EXPECT_EQ(list->at(0, 0), -kPlistGuard);
    EXPECT_EQ(list->at(0, n - 1), kPlistGuard);
    EXPECT_EQ(list->at(1, n - 1), kPlistGuard);
    for (int i = 1; i < n - 1; ++i) {
        EXPECT_LE(list->at(0, i - 1), list->at(0, i));
        EXPECT_EQ(list->at(1, i), list->at(0, i) * 3 + 1);
        EXPECT_EQ(list->at(2, i), -list->at(0, i) * 7);
    }
}

}  // namespace

namespace {

TEST(ListLibSorts, IntColumnsSortMovesColumnsOnBothSides) {
    // Column 1 is the key: column 0 (before) and column 2 (after) move along.
    int n = 0;
    auto list = plist_test::make_list({{1, 50, 501}, {2, 10, 101}, {3, 40, 401}, {4, 10, 102}, {5, 30, 301}}, &n);
    // One column before the key and one after it move along; the last argument is the distance
    // between columns. Both guards are part of the range.
    qsort_int_columns(list->column(1), list->column(1) + n - 1, 1, 1, kPlistLength);
    EXPECT_EQ(list->at(1, 0), -kPlistGuard);
    EXPECT_EQ(list->at(1, n - 1), kPlistGuard);
    std::vector<int> keys;
    for (int i = 1; i < n - 1; ++i) {
        keys.push_back(list->at(1, i));
        // Column 2 was made from column 1 and column 0 counts the entries.
        EXPECT_EQ(list->at(2, i) / 10, list->at(1, i)) << i;
        // Column 0 still holds the entry's number from the input, so a 3 there must stand beside
        // 401.
        const std::vector<int> index_of_w1 = {501, 101, 401, 102, 301};
        EXPECT_EQ(list->at(2, i), index_of_w1[static_cast<std::size_t>(list->at(0, i) - 1)]) << i;
    }
    EXPECT_EQ(keys, (std::vector<int>{10, 10, 30, 40, 50}));
}

TEST(ListLibSorts, CompactRemovesNonPositiveEntriesInOrder) {
    int n = 0;
    auto list = plist_test::make_list({{7, 1, 70}, {0, 2, 0}, {9, 3, 90}, {-3, 4, 0}, {8, 5, 80}}, &n);
    ASSERT_EQ(n, 7);
    // Column 0 decides: the entries with 0 and -3 go, the rest close up in order with the end
    // guard behind them, and n drops from 7 to 5.
    plist_compact(list.get(), &n, 1);
    ASSERT_EQ(n, 5);
    const int expected[][3] = {{7, 1, 70}, {9, 3, 90}, {8, 5, 80}, {kPlistGuard, kPlistGuard, 0}};
    for (int i = 1; i < n; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(list->at(c, i), expected[i - 1][c]) << i << "/" << c;

    // Every entry from start on deleted: n becomes start.
    auto gone = plist_test::make_list({{0, 1, 0}, {-1, 2, 0}}, &n);
    gone->at(0, n - 1) = 0;  // the end guard marked as well
    plist_compact(gone.get(), &n, 1);
    EXPECT_EQ(n, 1);
    // A count past the column length is refused.
    int too_many = kPlistLength + 1;
    plist_compact(gone.get(), &too_many, 1);
    EXPECT_EQ(too_many, kPlistLength + 1);
}

}  // namespace
