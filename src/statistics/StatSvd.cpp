#include "statistics/StatSvd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "toolkit/WUtils.h"

namespace {

constexpr double kSvdTol = 1e-200;  // a Householder vector below this counts as zero
constexpr double kSvdEps = 1e-15;   // relative precision of the diagonalisation
constexpr int kSvdMaxSweeps = 75;   // QR sweeps allowed per singular value

// Matrices from this many elements on are worked on the worker threads.
constexpr long long kSvdParallelCells = 96 * 96;
// Operations a block of a parallel phase should at least hold.
constexpr long long kSvdBlockWork = 1 << 15;
constexpr int kSvdRowsPerBlock = 64;  // rows a block of a phase over rows at least holds
constexpr int kSvdReplayRows = 48;    // rows of a slice of a rotation replay (kept in the cache)
constexpr std::size_t kSvdLogMax = 1u << 19;  // rotations kept before they are applied
constexpr int kSvdSpin = 256;                 // polls before a waiting thread sleeps

// 1-based column-major view: (i, j) at (j - 1)(rows + 1) + i.
struct SvdMat {
    double* d;
    std::size_t ld;
    double& operator()(int i, int j) const { return d[static_cast<std::size_t>(j - 1) * ld + static_cast<std::size_t>(i)]; }
    double* col(int j) const { return d + static_cast<std::size_t>(j - 1) * ld; }
};

// True when |x| is negligible against eps; a NaN counts as negligible so
// that the diagonalisation ends on values that are not numbers.
inline bool svd_negligible(double x, double eps) { return !(std::fabs(x) > eps); }

// z = sqrt(f f + h h) with c = f / z, s = h / z; a zero z gives the identity
// rotation (c = 1, s = 0) instead of a division by zero.
double svd_givens(double f, double h, double& c, double& s) {
    const double z = std::sqrt(f * f + h * h);
    if (z != 0.0) {
        c = f / z;
        s = h / z;
    } else {
        c = 1.0;
        s = 0.0;
    }
    return z;
}

// --- phases on the worker threads -------------------------------------------
//
// A computation made of phases of independent blocks with a serial step
// between two phases. next() runs the serial step after the previous phase
// (the first time: before the first phase) and returns the number of blocks
// of the next phase, 0 when the computation is finished; block(b) runs block
// b of the current phase. Every block runs exactly once and the serial steps
// run in order on one thread at a time, so the results are the same for any
// number of threads: each element goes through the same operations in the
// same order.
class SvdPhases {
public:
    virtual int next() = 0;
    virtual void block(int b) = 0;

protected:
    ~SvdPhases() = default;
};

// The threads working through the phases share one word: phase number (24
// bits), block count (20 bits) and next unclaimed block (20 bits), so that
// a claim never takes a block of another phase. The thread that finishes
// the last block of a phase runs the serial step and publishes the next.
constexpr std::uint64_t kSvdFinished = ~std::uint64_t{0};
constexpr int kSvdMaxBlocks = (1 << 20) - 1;

struct SvdTeam {
    SvdPhases* phases;
    std::atomic<std::uint64_t> state{0};
    std::atomic<int> done{0};
};

std::uint64_t svd_team_word(std::uint64_t phase, int blocks) {
    return ((phase & 0xFFFFFFu) << 40) | (static_cast<std::uint64_t>(blocks) << 20);
}

void svd_team_advance(SvdTeam& team, std::uint64_t word) {
    const int blocks = std::min(team.phases->next(), kSvdMaxBlocks);
    team.done.store(0, std::memory_order_relaxed);
    team.state.store(blocks > 0 ? svd_team_word((word >> 40) + 1, blocks) : kSvdFinished, std::memory_order_release);
    team.state.notify_all();
}

inline void svd_cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One thread of the team: claims blocks until the computation is finished.
// A single thread finishes it alone, so a thread that could not be started
// costs only speed.
int svd_team_work(void* argument, int, int) {
    SvdTeam& team = *static_cast<SvdTeam*>(argument);
    int idle = 0;
    for (;;) {
        std::uint64_t word = team.state.load(std::memory_order_acquire);
        if (word == kSvdFinished) return 0;
        const int blocks = static_cast<int>((word >> 20) & 0xFFFFFu);
        const int next = static_cast<int>(word & 0xFFFFFu);
        if (next < blocks) {
            if (!team.state.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) continue;
            team.phases->block(next);
            if (team.done.fetch_add(1, std::memory_order_acq_rel) + 1 == blocks) svd_team_advance(team, word);
            idle = 0;
        } else if (++idle < kSvdSpin) {
            svd_cpu_relax();
        } else {
            team.state.wait(word, std::memory_order_acquire);
        }
    }
}

// Runs the phases, on the worker threads when parallel is set.
void svd_run_phases(SvdPhases& phases, bool parallel) {
    int blocks = phases.next();
    if (blocks <= 0) return;
    const int threads = parallel ? AppThreadCount() : 1;
    if (threads < 2) {
        do {
            for (int b = 0; b < blocks; ++b) phases.block(b);
        } while ((blocks = phases.next()) > 0);
        return;
    }
    SvdTeam team{&phases};
    team.state.store(svd_team_word(0, std::min(blocks, kSvdMaxBlocks)), std::memory_order_relaxed);
    int result = 0;
    AppParallelItems(svd_team_work, &team, 0, threads, nullptr, &result);
    // No thread could be started: the calling thread does the rest.
    if (team.state.load(std::memory_order_acquire) != kSvdFinished) svd_team_work(&team, 0, 1);
}

// Number of blocks for `items` items of `work` operations in all, at least
// `per_block` items each. Blocks of rows (per_block > 1) are one per thread
// at most, so that two threads seldom write the same cache line.
int svd_blocks(long long work, int items, int per_block = 1) {
    if (items < 1) return 0;
    const long long threads = AppThreadCount();
    const long long by_work = std::max(1LL, work / kSvdBlockWork);
    const long long by_items = std::max(1LL, static_cast<long long>(items) / per_block);
    return static_cast<int>(std::min({by_work, by_items, per_block > 1 ? threads : 4 * threads}));
}

// Item range [first, last) of block b of `blocks` over the items from..to.
inline void svd_block_range(int b, int blocks, int from, int to, int& first, int& last) {
    const long long count = static_cast<long long>(to) - from + 1;
    first = from + static_cast<int>(count * b / blocks);
    last = from + static_cast<int>(count * (b + 1) / blocks);
}

// --- Householder reduction to bidiagonal form -------------------------------
//
// Step i: the left transformation updates the columns i + 1 .. n (a phase
// over columns), the right one the rows i + 1 .. m (a phase over rows).
class SvdBidiagonal final : public SvdPhases {
public:
    SvdBidiagonal(SvdMat u, double* q, double* e, double* rowv, double* w, int m, int n)
        : u_(u), q_(q), e_(e), rowv_(rowv), w_(w), m_(m), n_(n) {}

    double largest() const { return x_; }
    double last_g() const { return g_; }

    int next() override {
        for (;;) {
            if (stage_ == Stage::kLeft) {
                if (i_ > n_) return 0;
                stage_ = Stage::kRight;
                if (left_setup() && i_ + 1 <= n_) {
                    left_phase_ = true;
                    blocks_ = svd_blocks(2LL * (m_ - i_ + 1) * (n_ - i_), n_ - i_);
                    return blocks_;
                }
            } else if (stage_ == Stage::kRight) {
                stage_ = Stage::kEnd;
                if (right_setup()) {
                    left_phase_ = false;
                    blocks_ = svd_blocks(4LL * (m_ - i_) * (n_ - i_), m_ - i_, kSvdRowsPerBlock);
                    return blocks_;
                }
            } else {
                const double y = std::fabs(q_[i_]) + std::fabs(e_[i_]);
                if (y > x_) x_ = y;
                ++i_;
                stage_ = Stage::kLeft;
            }
        }
    }

    void block(int b) override {
        const int l = i_ + 1;
        int first = 0, last = 0;
        if (left_phase_) {
            // Left: column j += (dot(column i, column j) / h) column i over rows i .. m.
            svd_block_range(b, blocks_, l, n_, first, last);
            const double* ci = u_.col(i_);
            for (int j = first; j < last; ++j) {
                double* cj = u_.col(j);
                double t = 0.0;
                for (int k = i_; k <= m_; ++k) t += ci[k] * cj[k];
                const double f = t / h_;
                for (int k = i_; k <= m_; ++k) cj[k] += f * ci[k];
            }
            return;
        }
        // Right, for the rows first .. last - 1: s_j = sum over k of u(j, k)
        // u(i, k), then u(j, k) += s_j e[k]; run column by column (same sums,
        // same order).
        svd_block_range(b, blocks_, l, m_, first, last);
        for (int j = first; j < last; ++j) w_[j] = 0.0;
        for (int k = l; k <= n_; ++k) {
            const double r = rowv_[k];
            const double* ck = u_.col(k);
            for (int j = first; j < last; ++j) w_[j] += ck[j] * r;
        }
        for (int k = l; k <= n_; ++k) {
            const double ek = e_[k];
            double* ck = u_.col(k);
            for (int j = first; j < last; ++j) ck[j] += w_[j] * ek;
        }
    }

private:
    enum class Stage { kLeft, kRight, kEnd };

    // The left Householder vector of step i; false when it is zero.
    bool left_setup() {
        e_[i_] = g_;
        double* ci = u_.col(i_);
        double s = 0.0;
        for (int k = i_; k <= m_; ++k) s += ci[k] * ci[k];
        if (s < kSvdTol) {
            g_ = 0.0;
            return false;
        }
        const double f = ci[i_];
        g_ = f < 0.0 ? std::sqrt(s) : -std::sqrt(s);
        h_ = f * g_ - s;
        ci[i_] = f - g_;
        return true;
    }

    // The right Householder vector of step i; false when it is zero.
    bool right_setup() {
        q_[i_] = g_;
        const int l = i_ + 1;
        double s = 0.0;
        for (int j = l; j <= n_; ++j) s += u_(i_, j) * u_(i_, j);
        if (s < kSvdTol) {
            g_ = 0.0;
            return false;
        }
        const double f = u_(i_, i_ + 1);
        g_ = f < 0.0 ? std::sqrt(s) : -std::sqrt(s);
        const double h = f * g_ - s;
        u_(i_, i_ + 1) = f - g_;
        for (int j = l; j <= n_; ++j) e_[j] = u_(i_, j) / h;
        for (int k = l; k <= n_; ++k) rowv_[k] = u_(i_, k);
        return l <= m_;
    }

    SvdMat u_;
    double *q_, *e_, *rowv_, *w_;
    int m_, n_;
    int i_ = 1;
    Stage stage_ = Stage::kLeft;  // the serial step next() runs
    bool left_phase_ = true;       // which phase the blocks belong to
    int blocks_ = 0;
    double g_ = 0.0, h_ = 0.0, x_ = 0.0;
};

// --- accumulation of the transformations ------------------------------------

// The right-hand transformations into v: step i (n down to 1) updates the
// columns i + 1 .. n of v (a phase over columns).
class SvdRightVectors final : public SvdPhases {
public:
    SvdRightVectors(SvdMat u, SvdMat v, const double* e, double* rowv, int n, double g)
        : u_(u), v_(v), e_(e), rowv_(rowv), n_(n), i_(n), g_(g) {}

    int next() override {
        for (;;) {
            if (!updated_) {
                if (i_ < 1) return 0;
                updated_ = true;
                if (i_ < n_ && g_ != 0.0) {
                    const int l = i_ + 1;
                    const double h = u_(i_, i_ + 1) * g_;
                    for (int j = l; j <= n_; ++j) v_(j, i_) = u_(i_, j) / h;
                    for (int k = l; k <= n_; ++k) rowv_[k] = u_(i_, k);
                    blocks_ = svd_blocks(4LL * (n_ - i_) * (n_ - i_), n_ - i_);
                    return blocks_;
                }
            } else {
                const int l = i_ + 1;
                if (i_ < n_)
                    for (int j = l; j <= n_; ++j) v_(i_, j) = v_(j, i_) = 0.0;
                v_(i_, i_) = 1.0;
                g_ = e_[i_];
                --i_;
                updated_ = false;
            }
        }
    }

    void block(int b) override {
        const int l = i_ + 1;
        int first = 0, last = 0;
        svd_block_range(b, blocks_, l, n_, first, last);
        const double* vi = v_.col(i_);
        for (int j = first; j < last; ++j) {
            double* vj = v_.col(j);
            double s = 0.0;
            for (int k = l; k <= n_; ++k) s += rowv_[k] * vj[k];
            for (int k = l; k <= n_; ++k) vj[k] += s * vi[k];
        }
    }

private:
    SvdMat u_, v_;
    const double* e_;
    double* rowv_;
    int n_, i_;
    double g_;
    bool updated_ = false;
    int blocks_ = 0;
};

// The left-hand transformations in u: step i (n down to 1) updates the
// columns i + 1 .. n (a phase over columns).
class SvdLeftVectors final : public SvdPhases {
public:
    SvdLeftVectors(SvdMat u, const double* q, int m, int n) : u_(u), q_(q), m_(m), n_(n), i_(n) {}

    int next() override {
        for (;;) {
            if (!updated_) {
                if (i_ < 1) return 0;
                updated_ = true;
                const int l = i_ + 1;
                g_ = q_[i_];
                for (int j = l; j <= n_; ++j) u_(i_, j) = 0.0;
                if (g_ != 0.0 && l <= n_) {
                    h_ = u_(i_, i_) * g_;
                    blocks_ = svd_blocks(4LL * (m_ - i_ + 1) * (n_ - i_), n_ - i_);
                    return blocks_;
                }
            } else {
                double* ci = u_.col(i_);
                if (g_ != 0.0) {
                    for (int j = i_; j <= m_; ++j) ci[j] /= g_;
                } else {
                    for (int j = i_; j <= m_; ++j) ci[j] = 0.0;
                }
                ci[i_] += 1.0;
                --i_;
                updated_ = false;
            }
        }
    }

    void block(int b) override {
        const int l = i_ + 1;
        int first = 0, last = 0;
        svd_block_range(b, blocks_, l, n_, first, last);
        const double* ci = u_.col(i_);
        for (int j = first; j < last; ++j) {
            double* cj = u_.col(j);
            double s = 0.0;
            for (int k = l; k <= m_; ++k) s += ci[k] * cj[k];
            const double f = s / h_;
            for (int k = i_; k <= m_; ++k) cj[k] += f * ci[k];
        }
    }

private:
    SvdMat u_;
    const double* q_;
    int m_, n_, i_;
    double g_ = 0.0, h_ = 0.0;
    bool updated_ = false;
    int blocks_ = 0;
};

// --- the rotations of the diagonalisation -----------------------------------
//
// The diagonalisation decides every rotation from q and e alone; the
// rotations of the columns of u and v are therefore recorded and applied
// later, each block of rows replaying the whole record in order (the same
// operations on every element as when they are applied at once).
struct SvdRotation {
    int a, b;  // columns; b < 0: column a is negated
    double c, s;
};

class SvdRotationLog final : public SvdPhases {
public:
    SvdRotationLog(SvdMat mat, int rows, bool parallel) : mat_(mat), rows_(rows), parallel_(parallel) {}

    // Room for the record; false when not even a small one can be had.
    bool reserve(std::size_t wanted) {
        for (std::size_t size : {std::min(wanted, kSvdLogMax), std::size_t{4096}}) {
            try {
                log_.reserve(size);
                return true;
            } catch (const std::bad_alloc&) {
            }
        }
        return false;
    }

    // a' = a c + b s, b' = -a s + b c over rows 1 .. rows.
    void rotate(int a, int b, double c, double s) { push({a, b, c, s}); }
    void negate(int a) { push({a, -1, 0.0, 0.0}); }

    // Applies what is recorded.
    void flush() {
        if (log_.empty()) return;
        started_ = false;
        svd_run_phases(*this, parallel_ && static_cast<long long>(rows_) * static_cast<long long>(log_.size()) >= kSvdBlockWork);
        log_.clear();
    }

    int next() override {
        if (started_) return 0;
        started_ = true;
        blocks_ = svd_blocks(6LL * rows_ * static_cast<long long>(log_.size()), rows_, kSvdRowsPerBlock);
        return blocks_;
    }

    // Block b: its rows in slices that stay in the cache, each slice
    // going through the whole record.
    void block(int b) override {
        int first = 0, end = 0;
        svd_block_range(b, blocks_, 1, rows_, first, end);
        for (int from = first; from < end; from += kSvdReplayRows) replay(from, std::min(end, from + kSvdReplayRows) - 1);
    }

private:
    void replay(int first, int last) const {
        for (const SvdRotation& r : log_) {
            double* x = mat_.col(r.a);
            if (r.b < 0) {
                for (int j = first; j <= last; ++j) x[j] = -x[j];
                continue;
            }
            double* y = mat_.col(r.b);
            const double c = r.c, s = r.s;
            for (int j = first; j <= last; ++j) {
                const double p = x[j], z = y[j];
                x[j] = p * c + z * s;
                y[j] = -p * s + z * c;
            }
        }
    }

    void push(const SvdRotation& r) {
        if (log_.size() == log_.capacity()) flush();
        log_.push_back(r);
    }

    SvdMat mat_;
    int rows_;
    bool parallel_;
    bool started_ = false;
    int blocks_ = 0;
    std::vector<SvdRotation> log_;
};

// Diagonalisation of the bidiagonal form (q, e) by implicit-shift QR steps;
// the rotations of u and v go to their records (null: not computed).
// false when a singular value needs more than kSvdMaxSweeps sweeps.
bool svd_diagonalise(SvdRotationLog* ulog, SvdRotationLog* vlog, double* q, double* e, int n, double eps) {
    for (int k = n; k >= 1; --k) {
        int sweeps = 0;
        for (;;) {
            // Splitting: find l with e[l] negligible, or q[l - 1] negligible
            // (then cancel e[l] first). e[1] is always 0.
            int l = k;
            bool cancel = false;
            for (; l >= 1; --l) {
                if (svd_negligible(e[l], eps)) break;
                if (l > 1 && svd_negligible(q[l - 1], eps)) {
                    cancel = true;
                    break;
                }
            }
            if (l < 1) l = 1;
            if (cancel) {
                double c = 0.0, s = 1.0;
                const int l1 = l - 1;
                bool converged = false;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e[i];
                    e[i] = c * e[i];
                    if (svd_negligible(f, eps)) {
                        converged = true;
                        break;
                    }
                    const double g = q[i];
                    const double h = std::sqrt(f * f + g * g);
                    q[i] = h;
                    c = g / h;
                    s = -f / h;
                    if (ulog) ulog->rotate(l1, i, c, s);
                }
                if (!converged) continue;  // split again: e[l] is now 0
            }
            // Convergence test.
            double z = q[k];
            if (l == k) {
                if (z < 0.0) {
                    q[k] = -z;
                    if (vlog) vlog->negate(k);
                }
                break;
            }
            if (++sweeps > kSvdMaxSweeps) return false;
            // Shift from the bottom 2 x 2 minor.
            double x = q[l], y = q[k - 1], g = e[k - 1], h = e[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = std::sqrt(f * f + 1.0);
            f = ((x - z) * (x + z) + h * (y / (f < 0.0 ? f - g : f + g) - h)) / x;
            // One QR sweep.
            double c = 1.0, s = 1.0;
            for (int i = l + 1; i <= k; ++i) {
                g = e[i];
                y = q[i];
                h = s * g;
                g = c * g;
                e[i - 1] = z = svd_givens(f, h, c, s);
                f = x * c + g * s;
                g = -x * s + g * c;
                h = y * s;
                y = y * c;
                if (vlog) vlog->rotate(i - 1, i, c, s);
                q[i - 1] = z = svd_givens(f, h, c, s);
                f = c * g + s * y;
                x = -s * g + c * y;
                if (ulog) ulog->rotate(i - 1, i, c, s);
            }
            e[l] = 0.0;
            e[k] = f;
            q[k] = x;
        }
    }
    return true;
}

}  // namespace

const char* svd_failure_text(SvdFailure failure) {
    return failure == SvdFailure::kNoConvergence ? "SVD did not converge" : "out of memory error";
}

int svd_decompose(const double* a, double* q, double* u, double* v, int m, int n, int with_u, int with_v,
                  SvdFailure* failure) {
    if (failure) *failure = SvdFailure::kNone;
    const std::size_t ld = static_cast<std::size_t>(m) + 1;
    const SvdMat um{u, ld};
    const SvdMat vm{v, static_cast<std::size_t>(n) + 1};
    const bool parallel = static_cast<long long>(m) * n >= kSvdParallelCells;
    const std::size_t rotations = 4 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n) + 16;
    std::vector<double> e, rowv, w;
    SvdRotationLog ulog(um, m, parallel), vlog(vm, n, parallel);
    try {
        e.assign(static_cast<std::size_t>(n) + 2, 0.0);
        rowv.assign(static_cast<std::size_t>(n) + 2, 0.0);
        w.assign(static_cast<std::size_t>(m) + 2, 0.0);
    } catch (const std::bad_alloc&) {
        if (failure) *failure = SvdFailure::kOutOfMemory;
        return 0;
    }
    if ((with_u == 1 && !ulog.reserve(rotations)) || (with_v == 1 && !vlog.reserve(rotations))) {
        if (failure) *failure = SvdFailure::kOutOfMemory;
        return 0;
    }
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) u[static_cast<std::size_t>(j - 1) * ld + i] = a[static_cast<std::size_t>(j - 1) * ld + i];
    SvdBidiagonal reduction(um, q, e.data(), rowv.data(), w.data(), m, n);
    svd_run_phases(reduction, parallel);
    if (with_v == 1) {
        SvdRightVectors right(um, vm, e.data(), rowv.data(), n, reduction.last_g());
        svd_run_phases(right, parallel);
    }
    if (with_u == 1) {
        SvdLeftVectors left(um, q, m, n);
        svd_run_phases(left, parallel);
    }
    const bool converged = svd_diagonalise(with_u == 1 ? &ulog : nullptr, with_v == 1 ? &vlog : nullptr, q, e.data(), n,
                                           kSvdEps * reduction.largest());
    ulog.flush();
    vlog.flush();
    if (!converged) {
        if (failure) *failure = SvdFailure::kNoConvergence;
        return 0;
    }
    return 1;
}
