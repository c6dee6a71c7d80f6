// Every quicksort of the column peak lists over one table of inputs: keys
// in the sort's order, the entries that move along still beside their keys,
// the entries outside the sorted range untouched.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "patterns/list_lib.h"

namespace {

// What a run of one sort left: for each sorted position the input index
// that its moved entries name (empty for sorts that move nothing), and the
// findings of the run.
struct SortTableOutcome {
    std::vector<int> origin;
    // The flags start as true and a run reports what it checked, so one that a run does not look
    // at, such as same_keys for the record and list sorts, reads as passed.
    bool keys_match = true;    // each key is the one made from its origin
    bool ordered = true;       // neighbours in the sort's order
    bool outside_kept = true;  // the entries before and after the range
    bool same_keys = true;     // sorts without companions: the same multiset
};

using SortTableRunner = std::function<SortTableOutcome(const std::vector<int>&)>;

// Sorts keys[1 .. m] of an array with sentinels at both ends; companion[i]
// starts as the input index i - 1. precedes(a, b): a belongs before b.
template <class Key, class Sort, class Precedes>
SortTableOutcome sort_table_keys(std::vector<Key> keys, bool with_companion, Sort sort, Precedes precedes) {
    // The two sentinels do not count. Empty input leaves m = 0, and the sort is then called with
    // the range 1 .. 0.
    const int m = static_cast<int>(keys.size()) - 2;
    const std::vector<Key> input = keys;
    std::vector<std::int32_t> companion(keys.size());
    // Position 0 gets -1, which is no input index. The last position would get m and is set to -2
    // below, so the two ends can be told apart from each other and from the entries.
    for (int i = 0; i < m + 2; ++i) companion[static_cast<std::size_t>(i)] = i - 1;
    companion.back() = -2;
    // Sorts without companions get a null pointer here; the adapters in the case table drop it
    // before the real call.
    sort(keys.data(), with_companion ? companion.data() : nullptr, 1, m);

    SortTableOutcome out;
    out.outside_kept = keys.front() == input.front() && keys.back() == input.back() && companion.front() == -1 &&
                       companion.back() == -2;
    for (int i = 1; i <= m; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Only a key that strictly belongs before its left neighbour breaks the order, so equal
        // keys pass in whatever order the sort leaves them.
        if (i > 1 && precedes(keys[at], keys[at - 1])) out.ordered = false;
        if (!with_companion) continue;
        const int from = companion[at];
        out.origin.push_back(from);
        // The input still has its front sentinel, so origin 4 is input[5]. The bounds are tested
        // first so that a damaged companion is never used as an index.
        if (from < 0 || from >= m || !(keys[at] == input[static_cast<std::size_t>(from) + 1])) out.keys_match = false;
    }
    // Without companions nothing names an entry's origin, and an array filled with copies of one
    // key would still be ordered. Sorting copies of both ranges and comparing them shows that no
    // key was lost or repeated. Two keys count as the same when neither precedes the other.
    if (!with_companion) {
        std::vector<Key> a(keys.begin() + 1, keys.end() - 1), b(input.begin() + 1, input.end() - 1);
        std::sort(a.begin(), a.end(), precedes);
        std::sort(b.begin(), b.end(), precedes);
        out.same_keys = std::equal(a.begin(), a.end(), b.begin(), b.end(),
                                   [&](const Key& x, const Key& y) { return !precedes(x, y) && !precedes(y, x); });
    }
    return out;
}

// Keys made from the input values, with a sentinel at each end.
template <class Key, class Make>
std::vector<Key> sort_table_array(const std::vector<int>& base, Key sentinel, Make make) {
    // The braces make a vector of one element; with parentheses an integer sentinel would be taken
    // as a size.
    std::vector<Key> keys{sentinel};
    for (int v : base) keys.push_back(make(v));
    keys.push_back(sentinel);
    return keys;
}

// MS records between two sentinels: the key field from the value, the
// other two fields from the input index, so a torn record shows up.
SortTableOutcome sort_table_ms(const std::vector<int>& base, void (*sort)(MsPeakEntry*, int, int),
                               double MsPeakEntry::*key, bool descending) {
    const int m = static_cast<int>(base.size());
    std::vector<MsPeakEntry> r(static_cast<std::size_t>(m) + 2, MsPeakEntry{-9.0, -9.0, -9.0});
    // The order matters: fields[0] is the mass, which carries the index plus 0.25, while the other
    // two carry it plus 0.5 when they are not the key.
    double MsPeakEntry::*fields[] = {&MsPeakEntry::mass, &MsPeakEntry::retention_time, &MsPeakEntry::intensity};
    for (int i = 0; i < m; ++i) {
        MsPeakEntry& e = r[static_cast<std::size_t>(i) + 1];
        // Sorting by intensity, the value 9 at index 4 becomes mass 4.25, time 4.5 and intensity
        // 4.5.
        for (auto f : fields) e.*f = f == key ? base[static_cast<std::size_t>(i)] * 0.5 : i + (f == fields[0] ? 0.25 : 0.5);
    }
    sort(r.data(), 1, m);
    SortTableOutcome out;
    out.outside_kept = r.front().mass == -9.0 && r.back().intensity == -9.0;
    for (int i = 1; i <= m; ++i) {
        const MsPeakEntry& e = r[static_cast<std::size_t>(i)];
        // Reads the input index back from the two fields that are not the key. For the mass sort
        // these are time and intensity; for the time sort, mass and intensity; for the intensity
        // sort, mass and time. The offsets are exact in binary, so the two results of a whole
        // record are equal.
        const double o1 = key == fields[0] ? e.retention_time - 0.5 : e.mass - 0.25;
        const double o2 = key == fields[2] ? e.retention_time - 0.5 : e.intensity - 0.5;
        const int from = static_cast<int>(o1);
        out.origin.push_back(from);
        // The index is checked against both ends before it selects the input value that the key
        // must match.
        if (o1 != o2 || from < 0 || from >= m || e.*key != base[static_cast<std::size_t>(from)] * 0.5)
            out.keys_match = false;
        if (i > 1) {
            const double prev = r[static_cast<std::size_t>(i) - 1].*key;
            if (descending ? e.*key > prev : e.*key < prev) out.ordered = false;
        }
    }
    return out;
}

// A peak-form list of the values between its guards; the other columns name
// the input index (column c holds index * 3 + c where it is not the key).
std::unique_ptr<ColumnPeakList> sort_table_list(const std::vector<int>& base, int key_column,
                                                const std::function<std::int32_t(int, int)>& make) {
    // The list holds three columns of 65536 values and is therefore kept on the heap, not on the
    // stack.
    auto list = std::make_unique<ColumnPeakList>();
    const int m = static_cast<int>(base.size());
    for (int c = 0; c < 3; ++c) {
        list->at(c, 0) = c == 2 ? 0 : -kPlistGuard;
        // The end guard directly follows the last entry. With the largest input, 65534 values, it
        // lands at index 65535 and the column is exactly full.
        list->at(c, m + 1) = c == 2 ? 0 : kPlistGuard;
    }
    for (int i = 0; i < m; ++i)
        for (int c = 0; c < 3; ++c)
            list->at(c, i + 1) = c == key_column ? make(base[static_cast<std::size_t>(i)], i) : i * 3 + c;
    return list;
}

// Checks a sorted list against the input it was made from. make and key_column must be those given
// to sort_table_list, because the expected key is made again from the origin. companion, when
// given, is indexed by list position like the columns.
SortTableOutcome sort_table_check_list(const ColumnPeakList& list, const std::vector<int>& base, int key_column,
                                       const std::function<std::int32_t(int, int)>& make,
                                       const std::function<bool(std::int32_t, std::int32_t)>& precedes,
                                       const std::vector<std::int32_t>* companion = nullptr) {
    const int m = static_cast<int>(base.size());
    SortTableOutcome out;
    for (int c = 0; c < 3; ++c) {
        out.outside_kept = out.outside_kept && list.at(c, 0) == (c == 2 ? 0 : -kPlistGuard) &&
                           list.at(c, m + 1) == (c == 2 ? 0 : kPlistGuard);
    }
    // The origin is read from a column that is not the key: column 0, or column 1 when column 0 is
    // sorted.
    const int other = key_column == 0 ? 1 : 0;
    for (int i = 1; i <= m; ++i) {
        // Undoes index * 3 + c: input index 4 is stored as 13 in column 1, and (13 - 1) / 3 is 4.
        // A value not of this form is rounded to some index and then fails the exact comparison
        // with from * 3 + c.
        const int from = (list.at(other, i) - other) / 3;
        out.origin.push_back(from);
        // The origin is passed to make as well as the value, because the signed keys take their
        // sign from the input index. The bounds come first and stop the evaluation before a bad
        // index is used.
        bool ok = from >= 0 && from < m && list.at(key_column, i) == make(base[static_cast<std::size_t>(from)], from);
        for (int c = 0; c < 3; ++c)
            if (c != key_column) ok = ok && list.at(c, i) == from * 3 + c;
        if (companion) ok = ok && (*companion)[static_cast<std::size_t>(i)] == from + 1000;
        if (!ok) out.keys_match = false;
        if (i > 1 && precedes(list.at(key_column, i), list.at(key_column, i - 1))) out.ordered = false;
    }
    return out;
}

// Ignores the index; the parameter is there so that plain and signed keys fit the same make
// argument.
std::int32_t sort_table_plain(int v, int) { return v; }
// Signed values: odd input indexes negative, so magnitudes are what counts.
std::int32_t sort_table_signed(int v, int i) { return i % 2 ? -v : v; }

// Strings of different lengths, some with a byte above 127, so that the
// byte-wise order differs from the numeric one.
std::string sort_table_text(int v) { return (v % 3 == 0 ? std::string("\xc3") : std::string()) + std::to_string(v); }

SortTableOutcome sort_table_strings(const std::vector<int>& base, bool as_const) {
    std::vector<std::string> texts{"~sentinel"};
    for (int v : base) texts.push_back(sort_table_text(v));
    texts.push_back("~sentinel");
    std::vector<char*> keys;
    // The pointers are taken only after the last push_back, since a growing vector moves its
    // strings and would leave them dangling. texts lives until the sort and its checks are done.
    for (std::string& t : texts) keys.push_back(t.data());
    // string_view compares chars as unsigned bytes, so a byte above 127 counts as greater than any
    // digit. This comparison sets the order only; the origin check compares the pointers
    // themselves, so a companion must name the very string and not just an equal text.
    auto precedes = [](const char* a, const char* b) { return std::string_view(a) > std::string_view(b); };
    if (as_const)
        return sort_table_keys(std::vector<const char*>(keys.begin(), keys.end()), true,
                               [](const char** k, std::int32_t* c, int f, int l) { qsort_strings(k, c, f, l); },
                               precedes);
    // char** does not convert to const char**, so both pointer types are run. The lambda lets the
    // argument type choose the qsort_strings to call.
    return sort_table_keys(keys, true, [](char** k, std::int32_t* c, int f, int l) { qsort_strings(k, c, f, l); },
                           precedes);
}

struct SortTableCase {
    const char* name;
    SortTableRunner run;
};

std::vector<SortTableCase> sort_table_cases() {
    // The runners are called after this function has returned, so they capture these helpers by
    // value. The generic parameters let one comparison serve integer, float and double keys.
    auto up = [](auto a, auto b) { return a < b; };
    auto down = [](auto a, auto b) { return a > b; };
    auto as_int = [](int v) { return static_cast<std::int32_t>(v); };
    // Halves and quarters of this size are exact in a float, so different input values stay
    // different keys. The largest, 65534, becomes 32767.25.
    auto as_float = [](int v) { return v * 0.5f + 0.25f; };
    auto as_double = [](int v) { return v * 0.5 - 0.125; };
    return {
        {"qsort_int_desc_pair",
         [=](const std::vector<int>& b) {
             // The sentinel -7 is smaller than every key, as the input values start at 1.
             return sort_table_keys(sort_table_array<std::int32_t>(b, -7, as_int), true, qsort_int_desc_pair, down);
         }},
        {"qsort_int_asc_pair",
         [=](const std::vector<int>& b) {
             return sort_table_keys(sort_table_array<std::int32_t>(b, -7, as_int), true, qsort_int_asc_pair, up);
         }},
        {"qsort_ints",
         [=](const std::vector<int>& b) {
             // qsort_ints takes no companions, so the adapter leaves out that argument.
             return sort_table_keys(sort_table_array<std::int32_t>(b, -7, as_int), false,
                                    [](std::int32_t* k, std::int32_t*, int f, int l) { qsort_ints(k, f, l); }, up);
         }},
        {"qsort_float_asc_pair",
         [=](const std::vector<int>& b) {
             return sort_table_keys(sort_table_array<float>(b, -7.0f, as_float), true, qsort_float_asc_pair, up);
         }},
        {"qsort_float_desc_pair",
         [=](const std::vector<int>& b) {
             return sort_table_keys(sort_table_array<float>(b, -7.0f, as_float), true, qsort_float_desc_pair, down);
         }},
        {"qsort_double_pair",
         [=](const std::vector<int>& b) {
             return sort_table_keys(sort_table_array<double>(b, -7.0, as_double), true, qsort_double_pair, down);
         }},
        {"qsort_doubles",
         [=](const std::vector<int>& b) {
             return sort_table_keys(sort_table_array<double>(b, -7.0, as_double), false,
                                    [](double* k, std::int32_t*, int f, int l) { qsort_doubles(k, f, l); }, up);
         }},
        {"qsort_strings", [](const std::vector<int>& b) { return sort_table_strings(b, true); }},
        {"qsort_strings_char_pointers", [](const std::vector<int>& b) { return sort_table_strings(b, false); }},
        {"qsort_ms_peaks_by_intensity",
         [](const std::vector<int>& b) {
             return sort_table_ms(b, qsort_ms_peaks_by_intensity, &MsPeakEntry::intensity, true);
         }},
        {"qsort_ms_entries_by_first",
         [](const std::vector<int>& b) { return sort_table_ms(b, qsort_ms_entries_by_first, &MsPeakEntry::mass, false); }},
        {"qsort_ms_peaks_by_time",
         [](const std::vector<int>& b) {
             return sort_table_ms(b, qsort_ms_peaks_by_time, &MsPeakEntry::retention_time, false);
         }},
        {"qsort_int_columns",
         [](const std::vector<int>& b) {
             // Key in column 1: column 0 moves before it, column 2 after it.
             auto list = sort_table_list(b, 1, sort_table_plain);
             const int m = static_cast<int>(b.size());
             // Only the entries 1 .. m are sorted here and the guards stay outside. For empty
             // input the last pointer is one entry before the first.
             qsort_int_columns(&list->at(1, 1), &list->at(1, m), 1, 1, kPlistLength);
             return sort_table_check_list(*list, b, 1, sort_table_plain, std::less<>());
         }},
        {"plist_sort",
         [](const std::vector<int>& b) {
             auto list = sort_table_list(b, 0, sort_table_plain);
             const int m = static_cast<int>(b.size());
             plist_sort(&list->at(0, 1), &list->at(0, m), kPlistLength);
             return sort_table_check_list(*list, b, 0, sort_table_plain, std::less<>());
         }},
        {"plist_sort_by_column",
         [](const std::vector<int>& b) {
             // Sorted by intensity, with a companion array naming the entries.
             auto list = sort_table_list(b, 2, sort_table_plain);
             const int m = static_cast<int>(b.size());
             std::vector<std::int32_t> companion(static_cast<std::size_t>(m) + 2, -1);
             // The names start at 1000, well apart from the -1 at both ends of the companion
             // array.
             for (int i = 1; i <= m; ++i) companion[static_cast<std::size_t>(i)] = i - 1 + 1000;
             // This sort takes the list itself with two indexes instead of pointers to the keys;
             // the last argument selects the key column.
             plist_sort_by_column(list.get(), companion.data(), 1, m, 2);
             SortTableOutcome out = sort_table_check_list(*list, b, 2, sort_table_plain, std::less<>(), &companion);
             out.outside_kept = out.outside_kept && companion.front() == -1 && companion.back() == -1;
             return out;
         }},
        {"clist_sort_members",
         [](const std::vector<int>& b) {
             // Every second key is negative, so an order by signed value would fail the check by
             // magnitude below.
             auto list = sort_table_list(b, 2, sort_table_signed);
             const int m = static_cast<int>(b.size());
             clist_sort_members(&list->at(2, 1), &list->at(2, m));
             return sort_table_check_list(*list, b, 2, sort_table_signed,
                                          [](std::int32_t x, std::int32_t y) { return std::abs(x) > std::abs(y); });
         }},
    };
}

// The inputs: n values with many repeats, ascending, descending and rising
// then falling (organ pipe).
std::vector<std::pair<std::string, std::vector<int>>> sort_table_inputs() {
    std::vector<std::pair<std::string, std::vector<int>>> inputs;
    std::mt19937 rng(36);
    // 65534 entries and two guards fill a column of 65536. The sizes 0, 1 and 2 cover the empty
    // range, a single entry and one comparison.
    for (int n : {0, 1, 2, 65534}) {
        std::vector<int> repeats(static_cast<std::size_t>(n)), up(static_cast<std::size_t>(n)),
            down(static_cast<std::size_t>(n)), pipe(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // With 997 possible values each one occurs about 66 times in the largest input.
            repeats[at] = 1 + static_cast<int>(rng() % 997);
            up[at] = 1 + i;
            down[at] = n - i;
            // The values climb to 32767 in the middle of the largest input and fall again, so
            // every value occurs twice. For n = 2 both are 1.
            pipe[at] = 1 + std::min(i, n - 1 - i);
        }
        const std::string size = " n=" + std::to_string(n);
        inputs.emplace_back("repeats" + size, repeats);
        inputs.emplace_back("sorted" + size, up);
        inputs.emplace_back("reverse" + size, down);
        inputs.emplace_back("organ pipe" + size, pipe);
    }
    // Two equal keys and a pair in the wrong order.
    inputs.emplace_back("equal pair", std::vector<int>{5, 5});
    inputs.emplace_back("swapped pair", std::vector<int>{9, 4});
    return inputs;
}

// One test per sort, so that the large inputs of the slow orders spread
// over parallel runs.
class ListSortTable : public testing::TestWithParam<int> {};

TEST_P(ListSortTable, OrdersItsKeysAndMovesItsEntries) {
    // Static, so that the cases and the large inputs are built once per process and not for each
    // parameter.
    static const std::vector<SortTableCase> cases = sort_table_cases();
    static const auto inputs = sort_table_inputs();
    const SortTableCase& c = cases[static_cast<std::size_t>(GetParam())];
    for (const auto& [what, base] : inputs) {
        SCOPED_TRACE(std::string(c.name) + ", " + what);
        const SortTableOutcome out = c.run(base);
        EXPECT_TRUE(out.ordered);
        EXPECT_TRUE(out.keys_match);
        EXPECT_TRUE(out.outside_kept);
        EXPECT_TRUE(out.same_keys);
        // Empty both for sorts without companions, which same_keys covers, and for empty input.
        if (!out.origin.empty()) {
            // The moved entries are a permutation of the input.
            std::vector<int> seen = out.origin;
            // Matching keys alone would not show one entry written twice in place of another;
            // sorted origins have to be exactly 0 .. size - 1.
            std::sort(seen.begin(), seen.end());
            std::vector<int> all(base.size());
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(seen, all);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSorts, ListSortTable,
                         testing::Range(0, static_cast<int>(sort_table_cases().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             // The parameter is the index into the case table, so the name shows
                             // which sort failed. The range above comes from the table's size, and
                             // a new row gets its own test without further changes.
                             std::string name = sort_table_cases()[static_cast<std::size_t>(info.param)].name;
                             // Parameter names may hold only letters, digits and underscores.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Fixed results written out by hand, as a check on the direction of each sort that does not depend
// on the comparisons used in the table. The ranges start at 0 and cover the whole arrays.
TEST(ListSortDirections, LargestOrGreatestFirstOnASmallInput) {
    // The largest first for the descending sorts, the byte-wise greatest
    // text first for the strings.
    std::vector<double> d = {1.0, 8.0, -3.0, 8.0};
    std::vector<std::int32_t> comp = {0, 1, 2, 3};
    qsort_double_pair(d.data(), comp.data(), 0, 3);
    EXPECT_EQ(d, (std::vector<double>{8.0, 8.0, 1.0, -3.0}));

    std::vector<MsPeakEntry> ms = {{1, 1, 5.0}, {2, 2, 50.0}, {3, 3, 0.5}};
    qsort_ms_peaks_by_intensity(ms.data(), 0, 2);
    EXPECT_EQ(ms[0].intensity, 50.0);
    // The mass names the record: the second one came first as a whole, not just its intensity.
    EXPECT_EQ(ms[0].mass, 2.0);
    EXPECT_EQ(ms[2].intensity, 0.5);

    const char* texts[] = {"abc", "\xe9t\xe9", "abd", "", "ab"};
    std::int32_t idx[] = {0, 1, 2, 3, 4};
    qsort_strings(texts, idx, 0, 4);
    EXPECT_STREQ(texts[0], "\xe9t\xe9");  // a byte above 127 compares greater
    EXPECT_STREQ(texts[1], "abd");
    EXPECT_STREQ(texts[2], "abc");
    EXPECT_STREQ(texts[3], "ab");
    EXPECT_STREQ(texts[4], "");
    // The companions hold the original positions: the accented text was at 1 and the empty one at
    // 3. A text that is the beginning of another is the smaller, which puts "ab" after "abc" and
    // the empty text last.
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[4], 3);

    std::vector<float> f = {2.5f, -1.0f, 7.0f};
    std::vector<std::int32_t> fc = {10, 11, 12};
    qsort_float_desc_pair(f.data(), fc.data(), 0, 2);
    EXPECT_EQ(f, (std::vector<float>{7.0f, 2.5f, -1.0f}));
    // 7.0 was third and brings 12 to the front; 2.5 and -1.0 follow with 10 and 11.
    EXPECT_EQ(fc, (std::vector<std::int32_t>{12, 10, 11}));
}

}  // namespace
