// The matching steps of the combined 1D/J-resolved analysis: alignment of
// projected lines with the 1D data, merging of close multiplets, the
// intensity order search, the rule-based score and the pick of a match.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "numerics/math_lib.h"
#include "peaks/Viewer_measure_jres.h"
#include "peaks/peak_report.h"

namespace {

// The value at 1-based point p, 0 outside the array.
double value_at(std::span<const int> values, long p) {
    // Points count from 1, so p = 1 reads element 0. Answering 0 outside the array lets callers
    // probe neighbours of a line near either edge without a range check of their own.
    if (p < 1 || p > static_cast<long>(values.size())) return 0.0;
    return values[static_cast<std::size_t>(p - 1)];
}

// One factor of the score: 0 outside the window, else 1 - |difference| /
// |window - predicted|.
double window_factor(bool inside, double difference, double window, double predicted) {
    if (!inside) return 0.0;
    // With 2 predicted lines, a window of 10 and 4 lines found, the factor is 1 - 2 / |10 - 2| =
    // 0.75; equal values give 1.
    return 1.0 - std::abs(difference) / std::abs(window - predicted);
}

// Element k of order names the observed entry paired with predicted entry k. An index outside the
// observed vector leaves that slot at 0, so it adds nothing to the sum of products.
double order_score(const std::vector<int>& order, const JresOrderSearch& s, int n) {
    std::vector<double> observed(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
        const int o = order[static_cast<std::size_t>(k)];
        if (o >= 0 && o < static_cast<int>(s.observed.size())) observed[static_cast<std::size_t>(k)] = s.observed[static_cast<std::size_t>(o)];
    }
    return match_cosine_score(s.predicted.data(), observed.data(), n, 0);
}

// Pairs the largest predicted entry with the largest observed one, and so
// on down: the sum of products is largest for equally ranked vectors, and
// the cosine's denominator does not depend on the order.
void rank_pairing(int n, JresOrderSearch* s) {
    std::vector<int> p(static_cast<std::size_t>(n)), o(static_cast<std::size_t>(n));
    std::iota(p.begin(), p.end(), 0);
    std::iota(o.begin(), o.end(), 0);
    auto by = [](const std::vector<double>& v) {
        return [&v](int a, int b) { return v[static_cast<std::size_t>(a)] > v[static_cast<std::size_t>(b)]; };
    };
    // Both sorts order indices, not values, so the vectors in s stay as they are. Stable sorting
    // keeps equal entries in index order, which makes the pairing of ties repeatable.
    std::stable_sort(p.begin(), p.end(), by(s->predicted));
    std::stable_sort(o.begin(), o.end(), by(s->observed));
    std::vector<int> order(static_cast<std::size_t>(n));
    // Entries of equal rank are joined here. For predicted {3, 1, 2} and observed {10, 30, 20}, p
    // is {0, 2, 1} and o is {1, 2, 0}, so order becomes {1, 0, 2}.
    for (int r = 0; r < n; ++r) order[static_cast<std::size_t>(p[static_cast<std::size_t>(r)])] = o[static_cast<std::size_t>(r)];
    const double score = order_score(order, *s, n);
    if (score > s->top) {
        s->top = score;
        s->best = order;
    }
}

}  // namespace

// Compares a five-point window around each centre in the projection with the same windows in the
// 1D data, for one common displacement of the whole group. Centres are 1-based points and are
// changed in place; the return value is the displacement applied. An empty or too long list is
// left alone and gives 0.
int align_multiplet_peaks(std::span<int> centres, std::span<const int> projection, std::span<const int> data) {
    const std::size_t n = centres.size();
    if (n == 0 || n >= static_cast<std::size_t>(kJresAlignMaxPeaks)) return 0;
    std::vector<double> model(5 * n), candidate(5 * n);
    for (std::size_t k = 0; k < n; ++k)
        for (int d = -2; d <= 2; ++d) model[5 * k + static_cast<std::size_t>(d + 2)] = value_at(projection, centres[k] + d);
    double top = -1.0;
    int best = 0;
    // At s = 3 a centre of 100 is compared with data points 101 to 105. The lines move together,
    // so their spacing is kept.
    for (int s = -15; s <= 15; ++s) {
        for (std::size_t k = 0; k < n; ++k)
            for (int d = -2; d <= 2; ++d)
                candidate[5 * k + static_cast<std::size_t>(d + 2)] = value_at(data, static_cast<long>(centres[k]) + s + d);
        const double score = match_cosine_score(model.data(), candidate.data(), static_cast<int>(5 * n), 0);
        if (score > top) {
            top = score;
            best = s;
        }
    }
    for (int& c : centres) c += best;
    peak_report("m= %4.2f, peaks shifted by %d points \n", top, best);
    return best;
}

// Makes at most one merge per call, so the caller repeats it until the count fits. Rows must be in
// order of shift, because the search for the closest pair looks at neighbours alone. The return
// value is the new count, or -1 when the closest pair is too far apart to merge.
int merge_closest_multiplets(std::span<JresMultipletRow> rows, int count, int target) {
    count = std::min(count, static_cast<int>(rows.size()));
    if (count <= target || count < 2) return count;
    int k = 0;
    double smallest = std::abs(rows[1].shift - rows[0].shift);
    for (int i = 1; i + 1 < count; ++i) {
        const double d = std::abs(rows[static_cast<std::size_t>(i) + 1].shift - rows[static_cast<std::size_t>(i)].shift);
        if (d < smallest) {
            smallest = d;
            k = i;
        }
    }
    // Nothing has been changed at this point, so after -1 the caller can go on with the rows and
    // count it had.
    if (smallest > 0.05) return -1;
    JresMultipletRow& a = rows[static_cast<std::size_t>(k)];
    const JresMultipletRow& b = rows[static_cast<std::size_t>(k) + 1];
    // The merged row replaces the first of the pair: volumes and line counts add up, the shift is
    // the plain mean and J is the larger one. Shifts 3.10, 3.12 and 3.50 become 3.11 and 3.50.
    a.shift = (a.shift + b.shift) / 2.0;
    a.vjres += b.vjres;
    a.vfit += b.vfit;
    a.vsum += b.vsum;
    a.M += b.M;
    a.J = std::max(a.J, b.J);
    // Closes the gap left by the second row. The span keeps its length, so the entry after the new
    // last row is stale and the caller has to cut it off.
    std::copy(rows.begin() + k + 2, rows.begin() + count, rows.begin() + k + 1);
    return count - 1;
}

// Builds permutations of the first n elements by fixing position depth and recursing on the rest;
// the first call passes depth 0. The best order and its score collect in state, which the
// recursion shares.
void intensity_order_search(std::span<int> order, int depth, int n, JresOrderSearch* state) {
    if (state == nullptr || n <= 0 || static_cast<int>(order.size()) < n ||
        static_cast<int>(state->predicted.size()) < n || static_cast<int>(state->observed.size()) < n)
        return;
    // The number of orders grows as n factorial, so longer vectors are paired by rank instead, in
    // a single step.
    if (n > kJresExhaustiveOrders) {
        if (depth == 0) rank_pairing(n, state);
        return;
    }
    if (depth >= n) {
        const std::vector<int> current(order.begin(), order.begin() + n);
        const double score = order_score(current, *state, n);
        // The strict comparison keeps the order found first when several score the same.
        if (score > state->top) {
            state->top = score;
            state->best = current;
        }
        return;
    }
    for (int k = depth; k < n; ++k) {
        std::swap(order[static_cast<std::size_t>(depth)], order[static_cast<std::size_t>(k)]);
        intensity_order_search(order, depth + 1, n, state);
        // Undoing the swap restores order for the next k; without it some permutations would be
        // repeated and others missed.
        std::swap(order[static_cast<std::size_t>(depth)], order[static_cast<std::size_t>(k)]);
    }
}

double match_score(double predicted_shift, double shift_window, double multiplet_shift, double relative_h,
                   double intensity_window, double relative_intensity, double predicted_lines, double lines_window,
                   double multiplet_lines, double predicted_j, double j_window, double multiplet_j) {
    const double shift = window_factor(std::abs(multiplet_shift) < shift_window, multiplet_shift - predicted_shift,
                                       shift_window, predicted_shift);
    const double intensity =
        window_factor(std::abs(relative_h - relative_intensity) < intensity_window, relative_intensity - relative_h,
                      intensity_window, relative_h);
    const double lines = window_factor(std::abs(predicted_lines - multiplet_lines) < lines_window,
                                       multiplet_lines - predicted_lines, lines_window, predicted_lines);
    const double coupling =
        window_factor(std::abs(multiplet_j) < j_window, multiplet_j - predicted_j, j_window, predicted_j);
    // As a product, the score is 0 as soon as one factor is 0, however well the others agree.
    return shift * intensity * lines * coupling;
}

// Tries the signal's columns from the highest score down. With exclusive set, a column is accepted
// when this signal beats the other signals still free there; otherwise the best free column is
// taken. Returns the multiplet stored in the cell, or -1.
int pick_match(JresScoreMatrix* matrix, int signal, int exclusive) {
    if (matrix == nullptr || signal < 0 || signal >= matrix->rows) return -1;
    const int columns = matrix->columns;
    std::vector<char> excluded(static_cast<std::size_t>(columns), 0);
    for (int attempt = 0; attempt < columns; ++attempt) {
        int best = -1;
        for (int j = 0; j < columns; ++j) {
            const JresScoreCell& c = matrix->at(signal, j);
            // Written as a negated test so that a score that is not a number is passed over along
            // with zero and negative ones.
            if (c.used || excluded[static_cast<std::size_t>(j)] || !(c.score > 0.0)) continue;
            if (best < 0 || c.score > matrix->at(signal, best).score) best = j;
        }
        if (best < 0) return -1;
        double rival = 0.0;
        if (exclusive)
            for (int i = 0; i < matrix->rows; ++i)
                if (i != signal && !matrix->at(i, best).used) rival = std::max(rival, matrix->at(i, best).score);
        // For rows {0.6, 0.4} and {0.9, 0.1}, signal 0 loses column 0 to the rival 0.9 and then
        // gets column 1, as 0.4 > 0.1. A tie with the rival is a loss.
        if (matrix->at(signal, best).score > rival) {
            // Marking the whole row and column keeps both the signal and the multiplet out of
            // later picks, and out of later rival checks.
            for (int j = 0; j < columns; ++j) matrix->at(signal, j).used = 1;
            for (int i = 0; i < matrix->rows; ++i) matrix->at(i, best).used = 1;
            return matrix->at(signal, best).multiplet;
        }
        excluded[static_cast<std::size_t>(best)] = 1;
    }
    return -1;
}

void print_score_matrix(std::FILE* report, const JresScoreMatrix& matrix, std::span<const double> shifts,
                        std::span<const std::string> names) {
    // Twelve blanks match the width of the name column below, so the shifts stand over their
    // scores.
    std::string text = "            ";
    char cell[64];
    for (int j = 0; j < matrix.columns && j < static_cast<int>(shifts.size()); ++j) {
        std::snprintf(cell, sizeof cell, "%6.2f", shifts[static_cast<std::size_t>(j)]);
        text += cell;
    }
    text += "\n\n";
    for (int i = 0; i < matrix.rows; ++i) {
        std::snprintf(cell, sizeof cell, "%-12s",
                      i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)].c_str() : "");
        text += cell;
        for (int j = 0; j < matrix.columns; ++j) {
            std::snprintf(cell, sizeof cell, "%6.2f", matrix.at(i, j).score);
            text += cell;
        }
        text += "\n";
    }
    // In the report the table stands between blank lines.
    if (report != nullptr) std::fprintf(report, "\n%s\n", text.c_str());
    // The text holds signal names, so it is passed as an argument and not as the format, where a
    // percent sign would be interpreted.
    peak_report("%s", text.c_str());
}
