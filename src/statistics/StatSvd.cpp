#include "statistics/StatSvd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "toolkit/WUtils.h"

namespace {

constexpr double kSvdTol = 1e-200;  // a Householder vector below this counts as zero
constexpr double kSvdEps = 1e-15;   // relative precision of the diagonalisation
constexpr int kSvdMaxSweeps = 75;   // QR sweeps allowed per singular value

// Matrices from this many elements on are worked on the worker threads.
constexpr long long kSvdParallelCells = 256 * 256;
// Operations a block of a parallel phase should at least hold.
constexpr long long kSvdBlockWork = 1 << 15;
constexpr int kSvdRowsPerBlock = 64;  // rows a block of a phase over rows at least holds
constexpr int kSvdReplayRows = 64;    // rows of a slice of a rotation replay at most (kept in the cache)
constexpr std::size_t kSvdLogMax = 1u << 19;  // rotations kept before they are applied
constexpr int kSvdSpin = 4096;                // polls before a waiting thread yields
constexpr int kSvdYields = 16;                // yields before it sleeps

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
// b of the current phase; home(b) names the part of the matrix the block
// writes, so that the same part goes to the same thread in every phase and
// stays in its cache. Every block runs exactly once and the serial steps run
// in order on one thread at a time, so the results are the same for any
// number of threads: each element goes through the same operations in the
// same order.
class SvdPhases {
public:
    virtual int next() = 0;
    virtual void block(int b) = 0;
    virtual int home(int b) const { return b; }

protected:
    ~SvdPhases() = default;
};

// The threads working through the phases share the phase number and its
// block count in one word; a block is claimed by stamping it with the phase
// number + 1. Each thread first takes the blocks whose home falls to it,
// then any left. The thread that finishes the last block of a phase runs
// the serial step and publishes the next phase.
constexpr std::uint64_t kSvdFinished = ~std::uint64_t{0};
constexpr int kSvdMaxBlocks = 4096;

struct SvdTeam {
    SvdPhases* phases;
    int threads;
    std::atomic<std::uint64_t> state{0};
    std::atomic<int> done{0};
    std::atomic<int> claimed{0};  // blocks of the phase claimed so far
    std::atomic<int> ids{0};
    std::vector<std::atomic<std::uint32_t>> claims;
    SvdTeam(SvdPhases* p, int t) : phases(p), threads(t), claims(kSvdMaxBlocks) {
        for (auto& c : claims) c.store(0, std::memory_order_relaxed);
    }
};

std::uint64_t svd_team_word(std::uint64_t phase, int blocks) {
    return (phase << 32) | static_cast<std::uint64_t>(blocks);
}

void svd_team_advance(SvdTeam& team, std::uint64_t word) {
    const int blocks = std::min(team.phases->next(), kSvdMaxBlocks);
    team.done.store(0, std::memory_order_relaxed);
    team.claimed.store(0, std::memory_order_relaxed);
    team.state.store(blocks > 0 ? svd_team_word((word >> 32) + 1, blocks) : kSvdFinished, std::memory_order_release);
    team.state.notify_all();
}

inline void svd_cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Runs the unclaimed blocks of the phase in word (own ones first); false
// when there was none left.
bool svd_team_claim(SvdTeam& team, std::uint64_t word, int id) {
    const std::uint32_t stamp = static_cast<std::uint32_t>(word >> 32) + 1;
    const int blocks = static_cast<int>(word & 0xFFFFFFFFu);
    bool ran = false;
    for (int pass = 0; pass < 2 && team.claimed.load(std::memory_order_relaxed) < blocks; ++pass)
        for (int b = 0; b < blocks; ++b) {
            if ((team.phases->home(b) % team.threads == id) != (pass == 0)) continue;
            std::uint32_t seen = team.claims[static_cast<std::size_t>(b)].load(std::memory_order_relaxed);
            // Claimed in this phase or (by a thread that is ahead) a later one.
            if (seen >= stamp) continue;
            if (!team.claims[static_cast<std::size_t>(b)].compare_exchange_strong(seen, stamp, std::memory_order_acq_rel))
                continue;
            team.claimed.fetch_add(1, std::memory_order_relaxed);
            team.phases->block(b);
            ran = true;
            if (team.done.fetch_add(1, std::memory_order_acq_rel) + 1 == blocks) {
                svd_team_advance(team, word);
                return true;
            }
        }
    return ran;
}

// One thread of the team: works until the computation is finished. A single
// thread finishes it alone, so a thread that could not be started costs
// only speed.
int svd_team_work(void* argument, int, int) {
    SvdTeam& team = *static_cast<SvdTeam*>(argument);
    const int id = team.ids.fetch_add(1, std::memory_order_relaxed) % team.threads;
    int idle = 0;
    for (;;) {
        const std::uint64_t word = team.state.load(std::memory_order_acquire);
        if (word == kSvdFinished) return 0;
        if (svd_team_claim(team, word, id)) {
            idle = 0;
        } else if (++idle < kSvdSpin) {
            svd_cpu_relax();
        } else if (idle < kSvdSpin + kSvdYields) {
            std::this_thread::yield();
        } else {
            team.state.wait(word, std::memory_order_acquire);
        }
    }
}

// Runs the phases on up to `threads` threads (1: on this one).
void svd_run_phases(SvdPhases& phases, int threads) {
    int blocks = phases.next();
    if (blocks <= 0) return;
    if (threads >= 2) {
        std::unique_ptr<SvdTeam> team;
        try {
            team = std::make_unique<SvdTeam>(&phases, threads);
        } catch (const std::bad_alloc&) {
            team.reset();
        }
        if (team) {
            team->state.store(svd_team_word(0, std::min(blocks, kSvdMaxBlocks)), std::memory_order_relaxed);
            int result = 0;
            AppParallelItems(svd_team_work, team.get(), 0, threads, nullptr, &result);
            // No thread could be started: the calling thread does the rest.
            if (team->state.load(std::memory_order_acquire) != kSvdFinished) svd_team_work(team.get(), 0, 1);
            return;
        }
    }
    do {
        for (int b = 0; b < blocks; ++b) phases.block(b);
    } while ((blocks = phases.next()) > 0);
}

// Number of blocks for `items` items of `work` operations in all, at least
// `per_block` items each; up to four per thread, so that a thread that the
// system holds back delays only a small part of a phase.
int svd_blocks(long long work, int items, int per_block = 1) {
    if (items < 1) return 0;
    const long long by_work = std::max(1LL, work / kSvdBlockWork);
    const long long by_items = std::max(1LL, static_cast<long long>(items) / per_block);
    return static_cast<int>(std::min({by_work, by_items, 4LL * AppThreadCount()}));
}

// Item range [first, last) of block b of `blocks` over the items from..to.
inline void svd_block_range(int b, int blocks, int from, int to, int& first, int& last) {
    const long long count = static_cast<long long>(to) - from + 1;
    first = from + static_cast<int>(count * b / blocks);
    last = from + static_cast<int>(count * (b + 1) / blocks);
}

// Columns from .. to of a phase in blocks of a fixed grid (block a of the
// grid: columns a width + 1 .. (a + 1) width), so that a column belongs to
// the same block, and so to the same thread, at every step. A phase with
// little work is one block.
class SvdColumnGrid {
public:
    explicit SvdColumnGrid(int n) : width_(width(n)) {}

    // The most blocks a phase over columns of an n-column matrix has.
    static int max_blocks(int n) { return (n + width(n) - 1) / width(n) + 1; }

    int blocks(int from, int to, long long work) {
        from_ = from;
        to_ = to;
        if (to < from) return 0;
        if (work < 2 * kSvdBlockWork) {
            whole_ = true;
            return 1;
        }
        whole_ = false;
        first_ = (from - 1) / width_;
        return (to - 1) / width_ - first_ + 1;
    }

    // Columns [lo, hi) of block b.
    void range(int b, int& lo, int& hi) const {
        if (whole_) {
            lo = from_;
            hi = to_ + 1;
            return;
        }
        const int a = first_ + b;
        lo = std::max(from_, a * width_ + 1);
        hi = std::min(to_, (a + 1) * width_) + 1;
    }

    int home(int b) const { return whole_ ? 0 : first_ + b; }

private:
    static int width(int n) { return std::max(16, (n + 511) / 512); }

    int width_;
    int from_ = 1, to_ = 0, first_ = 0;
    bool whole_ = true;
};

// out[c] = sum over k = from .. to of x[k] y[c][k] for c < count (at most
// kSvdDotGroup): every sum runs over k in order, as on its own, and the
// independent sums keep the processor busy while each waits for its last
// addition.
constexpr int kSvdDotGroup = 8;

void svd_dots(const double* x, const double* const* y, int count, int from, int to, double* out) {
    int c = 0;
    if (count == kSvdDotGroup) {
        const double *y0 = y[0], *y1 = y[1], *y2 = y[2], *y3 = y[3], *y4 = y[4], *y5 = y[5], *y6 = y[6], *y7 = y[7];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;
        for (int k = from; k <= to; ++k) {
            const double xk = x[k];
            s0 += xk * y0[k];
            s1 += xk * y1[k];
            s2 += xk * y2[k];
            s3 += xk * y3[k];
            s4 += xk * y4[k];
            s5 += xk * y5[k];
            s6 += xk * y6[k];
            s7 += xk * y7[k];
        }
        out[0] = s0, out[1] = s1, out[2] = s2, out[3] = s3, out[4] = s4, out[5] = s5, out[6] = s6, out[7] = s7;
        return;
    }
    for (; c + 2 <= count; c += 2) {
        const double *y0 = y[c], *y1 = y[c + 1];
        double s0 = 0.0, s1 = 0.0;
        for (int k = from; k <= to; ++k) {
            s0 += x[k] * y0[k];
            s1 += x[k] * y1[k];
        }
        out[c] = s0, out[c + 1] = s1;
    }
    for (; c < count; ++c) {
        double s0 = 0.0;
        for (int k = from; k <= to; ++k) s0 += x[k] * y[c][k];
        out[c] = s0;
    }
}

// Householder steps on the columns first .. last - 1 of a matrix: column
// j += (dot(x, column j) / h) y, the dot product over rows dot_from ..
// dot_to and the update over rows from .. to; several dot products side by
// side (svd_dots), each column with the operations it has on its own.
void svd_reflect_columns(SvdMat mat, int first, int last, const double* x, int dot_from, int dot_to, const double* y,
                         int from, int to, double h) {
    double* cols[kSvdDotGroup];
    double t[kSvdDotGroup];
    for (int j0 = first; j0 < last; j0 += kSvdDotGroup) {
        const int count = std::min(kSvdDotGroup, last - j0);
        for (int c = 0; c < count; ++c) cols[c] = mat.col(j0 + c);
        svd_dots(x, cols, count, dot_from, dot_to, t);
        for (int c = 0; c < count; ++c) {
            const double f = t[c] / h;
            double* cj = cols[c];
            for (int k = from; k <= to; ++k) cj[k] += f * y[k];
        }
    }
}

// w[j] = sum over k = from .. to of u(j, k) rowv[k] for the rows first ..
// last - 1, k in order as in the plain reduction; four columns per pass
// over the rows, so that w[j] is loaded and stored once for four of its
// terms (an AVX2 version where the processor has it).
__attribute__((target_clones("avx2", "default")))
void svd_row_products(SvdMat u, const double* rowv, int from, int to, int first, int last, double* w) {
    for (int j = first; j < last; ++j) w[j] = 0.0;
    int k = from;
    for (; k + 3 <= to; k += 4) {
        const double *c0 = u.col(k), *c1 = u.col(k + 1), *c2 = u.col(k + 2), *c3 = u.col(k + 3);
        const double r0 = rowv[k], r1 = rowv[k + 1], r2 = rowv[k + 2], r3 = rowv[k + 3];
        for (int j = first; j < last; ++j) {
            double t = w[j];
            t += c0[j] * r0;
            t += c1[j] * r1;
            t += c2[j] * r2;
            t += c3[j] * r3;
            w[j] = t;
        }
    }
    for (; k <= to; ++k) {
        const double r = rowv[k];
        const double* ck = u.col(k);
        for (int j = first; j < last; ++j) w[j] += ck[j] * r;
    }
}

// --- Householder reduction to bidiagonal form -------------------------------
//
// Step i: the left transformation updates the columns i + 1 .. n, the right
// one the rows i + 1 .. m. The right one is done in two parts: the products
// w = U(rows, i + 1 .. n) rowv of the rows, summed per block of columns by
// the thread that holds those columns and then added up block by block in
// their order, and the update u(j, k) += w[j] e[k], which is applied column
// by column together with the left transformation of the next step. Both
// phases go over the same fixed blocks of columns, so each column stays
// with one thread. The blocks are fixed by the matrix size, so the result
// does not depend on the number of threads; a step with little work is one
// block and sums exactly as the plain reduction.
class SvdBidiagonal final : public SvdPhases {
public:
    // part: SvdColumnGrid::max_blocks(n) (m + 1) doubles for the sums per
    // block of columns.
    SvdBidiagonal(SvdMat u, double* q, double* e, double* rowv, double* w, double* part, int m, int n)
        : u_(u), q_(q), e_(e), rowv_(rowv), w_(w), part_(part), m_(m), n_(n), grid_(n) {}

    double largest() const { return x_; }
    double last_g() const { return g_; }

    int next() override {
        for (;;) {
            if (stage_ == Stage::kLeft) {
                if (i_ > n_) return 0;
                stage_ = Stage::kRight;
                // The pending right update of step i - 1 on column i first:
                // the left transformation of step i starts from it.
                if (pending_) update_column(i_);
                left_ = left_setup();
                if (i_ + 1 <= n_ && (left_ || pending_)) {
                    left_phase_ = true;
                    const long long per_column = (left_ ? 4LL : 0LL) + (pending_ ? 2LL : 0LL);
                    blocks_ = grid_.blocks(i_ + 1, n_, per_column * (m_ - i_ + 1) * (n_ - i_));
                    return blocks_;
                }
                // Row i goes to rowv for the right transformation: copied by
                // the blocks, else here.
                for (int j = i_ + 1; j <= n_; ++j) rowv_[j] = u_(i_, j);
            } else if (stage_ == Stage::kRight) {
                stage_ = Stage::kEnd;
                pending_ = right_setup();
                if (pending_) {
                    left_phase_ = false;
                    blocks_ = grid_.blocks(i_ + 1, n_, 2LL * (m_ - i_) * (n_ - i_));
                    return blocks_;
                }
            } else {
                if (pending_) add_parts();
                const double y = std::fabs(q_[i_]) + std::fabs(e_[i_]);
                if (y > x_) x_ = y;
                ++i_;
                stage_ = Stage::kLeft;
            }
        }
    }

    int home(int b) const override { return grid_.home(b); }

    void block(int b) override {
        int first = 0, last = 0;
        if (left_phase_) {
            // Per column j: the right update of step i - 1, then the left
            // transformation, column j += (dot(column i, column j) / h)
            // column i over rows i .. m; row i is copied to rowv.
            grid_.range(b, first, last);
            if (pending_)
                for (int j = first; j < last; ++j) update_column(j);
            if (left_) svd_reflect_columns(u_, first, last, u_.col(i_), i_, m_, u_.col(i_), i_, m_, h_);
            for (int j = first; j < last; ++j) rowv_[j] = u_(i_, j);
            return;
        }
        // The sums over this block's columns for the rows i + 1 .. m.
        grid_.range(b, first, last);
        svd_row_products(u_, rowv_, first, last - 1, i_ + 1, m_ + 1, part_ + static_cast<std::size_t>(b) * (m_ + 1));
    }

private:
    enum class Stage { kLeft, kRight, kEnd };

    // w of the rows i + 1 .. m from the sums per block, block by block.
    void add_parts() {
        const std::size_t ld = static_cast<std::size_t>(m_) + 1;
        std::copy(part_ + i_ + 1, part_ + m_ + 1, w_ + i_ + 1);
        for (int b = 1; b < blocks_; ++b) {
            const double* p = part_ + static_cast<std::size_t>(b) * ld;
            for (int j = i_ + 1; j <= m_; ++j) w_[j] += p[j];
        }
    }

    // The right update of the step before (rows i .. m, with its e) on
    // column k.
    void update_column(int k) {
        const double ek = e_[k];
        double* ck = u_.col(k);
        for (int j = i_; j <= m_; ++j) ck[j] += w_[j] * ek;
    }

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

    // The right Householder vector of step i; false when it is zero. Row i
    // is read from its copy in rowv (the same values, in one place).
    bool right_setup() {
        q_[i_] = g_;
        const int l = i_ + 1;
        double s = 0.0;
        for (int j = l; j <= n_; ++j) s += rowv_[j] * rowv_[j];
        if (s < kSvdTol) {
            g_ = 0.0;
            return false;
        }
        const double f = rowv_[i_ + 1];
        g_ = f < 0.0 ? std::sqrt(s) : -std::sqrt(s);
        const double h = f * g_ - s;
        rowv_[i_ + 1] = u_(i_, i_ + 1) = f - g_;
        for (int j = l; j <= n_; ++j) e_[j] = rowv_[j] / h;
        return l <= m_;
    }

    SvdMat u_;
    double *q_, *e_, *rowv_, *w_, *part_;
    int m_, n_;
    SvdColumnGrid grid_;
    int i_ = 1;
    Stage stage_ = Stage::kLeft;  // the serial step next() runs
    bool left_phase_ = true;       // which phase the blocks belong to
    bool left_ = false;            // step i has a left transformation
    bool pending_ = false;         // the right update of the step before is still to apply
    int blocks_ = 0;
    double g_ = 0.0, h_ = 0.0, x_ = 0.0;
};

// --- accumulation of the transformations ------------------------------------

// The right-hand transformations into v: step i (n down to 1) updates the
// columns i + 1 .. n of v (a phase over columns).
class SvdRightVectors final : public SvdPhases {
public:
    SvdRightVectors(SvdMat u, SvdMat v, const double* e, double* rowv, int n, double g)
        : u_(u), v_(v), e_(e), rowv_(rowv), n_(n), i_(n), g_(g), grid_(n) {}

    int next() override {
        for (;;) {
            if (!updated_) {
                if (i_ < 1) return 0;
                updated_ = true;
                phase_ran_ = i_ < n_ && g_ != 0.0;
                if (phase_ran_) {
                    const int l = i_ + 1;
                    const double h = u_(i_, i_ + 1) * g_;
                    for (int j = l; j <= n_; ++j) v_(j, i_) = u_(i_, j) / h;
                    for (int k = l; k <= n_; ++k) rowv_[k] = u_(i_, k);
                    return grid_.blocks(l, n_, 4LL * (n_ - i_) * (n_ - i_));
                }
            } else {
                const int l = i_ + 1;
                // Row i of the columns i + 1 .. n is cleared by the blocks
                // when they ran (they never read it).
                if (i_ < n_) {
                    for (int j = l; j <= n_; ++j) v_(j, i_) = 0.0;
                    if (!phase_ran_)
                        for (int j = l; j <= n_; ++j) v_(i_, j) = 0.0;
                }
                v_(i_, i_) = 1.0;
                g_ = e_[i_];
                --i_;
                updated_ = false;
            }
        }
    }

    int home(int b) const override { return grid_.home(b); }

    void block(int b) override {
        const int l = i_ + 1;
        int first = 0, last = 0;
        grid_.range(b, first, last);
        // (s = dot / 1 is the dot product itself.)
        svd_reflect_columns(v_, first, last, rowv_, l, n_, v_.col(i_), l, n_, 1.0);
        for (int j = first; j < last; ++j) v_(i_, j) = 0.0;
    }

private:
    SvdMat u_, v_;
    const double* e_;
    double* rowv_;
    int n_, i_;
    double g_;
    bool updated_ = false;
    bool phase_ran_ = false;
    SvdColumnGrid grid_;
};

// The left-hand transformations in u: step i (n down to 1) updates the
// columns i + 1 .. n (a phase over columns).
class SvdLeftVectors final : public SvdPhases {
public:
    SvdLeftVectors(SvdMat u, const double* q, int m, int n) : u_(u), q_(q), m_(m), n_(n), i_(n), grid_(n) {}

    int next() override {
        for (;;) {
            if (!updated_) {
                if (i_ < 1) return 0;
                updated_ = true;
                const int l = i_ + 1;
                g_ = q_[i_];
                // Row i of the columns i + 1 .. n is cleared by the blocks
                // (first thing for each column), else here.
                if (g_ != 0.0 && l <= n_) {
                    h_ = u_(i_, i_) * g_;
                    return grid_.blocks(l, n_, 4LL * (m_ - i_ + 1) * (n_ - i_));
                }
                for (int j = l; j <= n_; ++j) u_(i_, j) = 0.0;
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

    int home(int b) const override { return grid_.home(b); }

    void block(int b) override {
        int first = 0, last = 0;
        grid_.range(b, first, last);
        const int l = i_ + 1;
        for (int j = first; j < last; ++j) u_(i_, j) = 0.0;
        svd_reflect_columns(u_, first, last, u_.col(i_), l, m_, u_.col(i_), i_, m_, h_);
    }

private:
    SvdMat u_;
    const double* q_;
    int m_, n_, i_;
    double g_ = 0.0, h_ = 0.0;
    bool updated_ = false;
    SvdColumnGrid grid_;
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

// Applies the rotations to the rows first .. last of the matrix, in order
// (an AVX2 version where the processor has it: the same operations, four
// rows at a time).
__attribute__((target_clones("avx2", "default")))
void svd_replay(const SvdRotation* log, std::size_t count, SvdMat mat, int first, int last) {
    for (std::size_t i = 0; i < count; ++i) {
        const SvdRotation& r = log[i];
        double* x = mat.col(r.a);
        if (r.b < 0) {
            for (int j = first; j <= last; ++j) x[j] = -x[j];
            continue;
        }
        double* y = mat.col(r.b);
        const double c = r.c, s = r.s;
        for (int j = first; j <= last; ++j) {
            const double p = x[j], z = y[j];
            x[j] = p * c + z * s;
            y[j] = -p * s + z * c;
        }
    }
}

class SvdRotationLog final : public SvdPhases {
public:
    SvdRotationLog(SvdMat mat, int rows, int threads) : mat_(mat), rows_(rows), threads_(threads) {}

    // Room for the record; without any, every rotation is applied at once.
    void reserve(std::size_t wanted) {
        for (std::size_t size : {std::min(wanted, kSvdLogMax), std::size_t{4096}}) {
            try {
                log_.reserve(size);
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }

    // a' = a c + b s, b' = -a s + b c over rows 1 .. rows.
    void rotate(int a, int b, double c, double s) { push({a, b, c, s}); }
    void negate(int a) { push({a, -1, 0.0, 0.0}); }

    // Applies what is recorded.
    void flush() {
        if (log_.empty()) return;
        started_ = false;
        svd_run_phases(*this, static_cast<long long>(rows_) * static_cast<long long>(log_.size()) >= kSvdBlockWork ? threads_ : 1);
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
        const int rows = end - first, slices = (rows + kSvdReplayRows - 1) / kSvdReplayRows;
        for (int k = 0; k < slices; ++k)
            replay(first + rows * k / slices, first + rows * (k + 1) / slices - 1);
    }

private:
    void replay(int first, int last) const { svd_replay(log_.data(), log_.size(), mat_, first, last); }

    void push(const SvdRotation& r) {
        if (log_.capacity() == 0) {
            svd_replay(&r, 1, mat_, 1, rows_);
            return;
        }
        if (log_.size() == log_.capacity()) flush();
        log_.push_back(r);
    }

    SvdMat mat_;
    int rows_;
    int threads_;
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
    // Large matrices go to the worker threads, about one per 125 columns:
    // every phase waits for its slowest thread, and fewer threads are held
    // back less often on a busy machine.
    const int available = AppThreadCount();
    const int threads = static_cast<long long>(m) * n >= kSvdParallelCells && available >= 2
                            ? std::clamp(n / 125, 2, available)
                            : 1;
    const std::size_t rotations = 4 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n) + 16;
    std::vector<double> e, rowv, w, part;
    SvdRotationLog ulog(um, m, threads), vlog(vm, n, threads);
    try {
        e.assign(static_cast<std::size_t>(n) + 2, 0.0);
        rowv.assign(static_cast<std::size_t>(n) + 2, 0.0);
        w.assign(static_cast<std::size_t>(m) + 2, 0.0);
        part.assign(static_cast<std::size_t>(SvdColumnGrid::max_blocks(n)) * (static_cast<std::size_t>(m) + 1), 0.0);
    } catch (const std::bad_alloc&) {
        if (failure) *failure = SvdFailure::kOutOfMemory;
        return 0;
    }
    if (with_u == 1) ulog.reserve(rotations);
    if (with_v == 1) vlog.reserve(rotations);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) u[static_cast<std::size_t>(j - 1) * ld + i] = a[static_cast<std::size_t>(j - 1) * ld + i];
    SvdBidiagonal reduction(um, q, e.data(), rowv.data(), w.data(), part.data(), m, n);
    svd_run_phases(reduction, threads);
    if (with_v == 1) {
        SvdRightVectors right(um, vm, e.data(), rowv.data(), n, reduction.last_g());
        svd_run_phases(right, threads);
    }
    if (with_u == 1) {
        SvdLeftVectors left(um, q, m, n);
        svd_run_phases(left, threads);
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
