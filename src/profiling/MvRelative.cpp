/*
 * Compares test spectra with one reference by running the 1D quantification over all of them in a
 * temporary state and turning pairs of result cells into a change and a status word. The settings
 * and the spectrum list come first, then the caller's compounds are lent to the state, the cells
 * allocated and the quantification run; only after that are the cells read into the caller's
 * arrays. Cells and headers are freed on success and on failure, while the compounds are still
 * lent.
 */
#include "profiling/MvRelative.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "data/profiling_records.h"
#include "profiling/MvIntegrate.h"
#include "profiling/MvState.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Lends the caller's compounds to the temporary state and gives them back
// when it goes.
class LentCompounds {
public:
    // The entries are moved, so the owner's list must not be used until the destructor has moved
    // them back.
    LentCompounds(KbCompoundList* owner, KbCompoundList* borrower) : owner_(owner), borrower_(borrower) {
        borrower_->count = owner_->count;
        for (std::size_t k = 0; k < owner_->compounds.size(); ++k)
            borrower_->compounds[k] = std::move(owner_->compounds[k]);
    }
    ~LentCompounds() {
        for (std::size_t k = 0; k < owner_->compounds.size(); ++k)
            owner_->compounds[k] = std::move(borrower_->compounds[k]);
        borrower_->count = 0;
    }
    // A copy would move the same entries back a second time and overwrite the owner's list with
    // emptied ones.
    LentCompounds(const LentCompounds&) = delete;
    LentCompounds& operator=(const LentCompounds&) = delete;

private:
    KbCompoundList* owner_;
    KbCompoundList* borrower_;
};

// The settings of the temporary state: relative 1D quantification to the
// reference compound with individual noise levels.
void relative_settings(ProfilingState* s, int algorithm, double noise_factor) {
    s->quantify_1d = 1;
    s->quantification_type = 0;
    s->scaling = 0;
    s->t1_correction = 1;
    s->algorithm_1d = algorithm;
    s->underground_removal = 0;
    s->noise_handling = 2;
    s->noise_area_1h[0] = static_cast<float>(noise_factor);
    s->noise_area_1h[1] = -0.5f;
    s->noise_area_1h[2] = -1.5f;
}

// The spectrum list: the reference, then the tests. 0, or -1 for a list
// that does not fit.
int relative_spectra(ProfilingState* s, const char* reference, const char* const* tests, int n) {
    // With n = 0 a null test list is accepted and only the reference is quantified.
    if (!reference || n < 0 || n + 1 > kMvMaxSpectra || (n > 0 && !tests)) return -1;
    s->names_buffer = std::make_unique<char[]>(static_cast<std::size_t>(n + 1) * kMvNameSize);
    for (int i = 0; i <= n; ++i) {
        // All names share one buffer in slots of kMvNameSize bytes, so spectrum 3 starts at 3 *
        // kMvNameSize; a longer name is cut to fit its slot.
        s->spectrum_names[i] = s->names_buffer.get() + static_cast<std::size_t>(i) * kMvNameSize;
        // A null test name becomes an empty one but keeps its slot, so the later tests still match
        // their output rows.
        std::snprintf(s->spectrum_names[i], kMvNameSize, "%s", i == 0 ? reference : (tests[i - 1] ? tests[i - 1] : ""));
    }
    s->spectrum_names[n + 1] = nullptr;
    s->spectrum_count = n + 1;
    s->compounds.spectrum_count = n + 1;
    return 0;
}

}  // namespace

std::uint32_t mv_relative_status(double r, double t, double threshold, double* change) {
    std::uint32_t status = 0;
    double c = 0.0;
    if (t == 0.0) status = kMvRelTestZero;
    if (r == 0.0) {
        status |= kMvRelReferenceZero;
        if (t != 0.0) {
            status |= kMvRelIncrease;
            c = 1.0;
        }
    } else {
        c = t / r - 1.0;
    }
    if (r < 0.0) status |= kMvRelReferenceNegative;
    if (t < 0.0) status |= kMvRelTestNegative;
    // The bound is strict: with threshold 0.2, r = 2 and t = 2.1 give 0.05 and count as unchanged,
    // while t = 3 gives 0.5 and sets the increase bit.
    if (std::fabs(c) < threshold) status |= kMvRelUnchanged;
    else status |= t > r ? kMvRelIncrease : kMvRelDecrease;
    if (change) *change = c;
    return status;
}

double mv_relative_value(const ProfilingState* s, ProfilingResultCell* cell, int value_kind, int sub_kind) {
    const QuantBlock* b = mv_quant_block(s, cell);
    // A cell without a block counts as 0.0 and so leads to the zero bits in the status.
    if (!b) return 0.0;
    if (value_kind == 0) return b->raw_integral_sum;
    return sub_kind != 0 ? b->relative : b->integral;
}

void mv_relative_changes(ProfilingState* s, int n, double* changes, std::uint32_t* status, int value_kind,
                         double threshold, int sub_kind) {
    const int compounds = s->compounds.count;
    for (int t = 0; t < n; ++t) {
        for (int j = 0; j < compounds; ++j) {
            const double r = mv_relative_value(s, mv_cell(s, 0, j), value_kind, sub_kind);
            const double v = mv_relative_value(s, mv_cell(s, t + 1, j), value_kind, sub_kind);
            // With 5 compounds, t = 1 and j = 3 give k = 8, filled from spectrum 2 because
            // spectrum 0 is the reference.
            const std::size_t k = static_cast<std::size_t>(t) * static_cast<std::size_t>(compounds) + j;
            status[k] = mv_relative_status(r, v, threshold, &changes[k]);
        }
    }
}

int mv_quantify_relative_to_reference(const char* reference, const char* const* tests, int n, double noise_factor,
                                      KbCompoundList* compounds, double* changes, std::uint32_t* status,
                                      int algorithm, int value_kind, double threshold, int sub_kind) {
    if (!compounds || !changes || !status) return -1;
    std::unique_ptr<ProfilingState> s;
    try {
        s = std::make_unique<ProfilingState>();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    relative_settings(s.get(), algorithm, noise_factor);
    if (relative_spectra(s.get(), reference, tests, n) != 0) return -1;
    // Declared after s, so it is destroyed first and the compounds go back while the state still
    // exists.
    LentCompounds lent(compounds, &s->compounds);
    int result = -1;
    if (mv_cells_alloc(s.get()) == 0 && mv_quantify_1d(get_viewer_root()->shell, s.get()) == 0) {
        mv_relative_changes(s.get(), n, changes, status, value_kind, threshold, sub_kind);
        result = 0;
    }
    mv_cells_free(s.get());
    mv_headers_free(s.get());
    return result;
}
