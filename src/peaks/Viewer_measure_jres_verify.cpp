// Verification of the combined 1D/J-resolved analysis: the multiplets are
// compared with the 1H signals predicted from the molecule file, by the
// best ordering of intensities and by the rule-based score, into the
// session report "jres_verif_res.txt".
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "data/dump_lib.h"
#include "data/shared_records.h"
#include "peaks/Viewer_measure_jres.h"
#include "peaks/Viewer_measure_jres_internal.h"
#include "peaks/Viewer_measure_topology.h"
#include "peaks/peak_report.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/model_services.h"

namespace {

// The report file (or none) and the console, line by line.
class JresReport {
public:
    // The report of path (none when path is empty), made in memory and
    // written whole by close().
    explicit JresReport(std::string path) : path_(std::move(path)) {
        // Without a path file_ stays null, which turns off the file half of put() and makes
        // close() answer false.
        if (!path_.empty()) file_ = stream_.get();
    }
    // Returning early without close() still writes the report, because the destructor does it.
    ~JresReport() { close(); }
    // A copy would carry a file_ pointing into the other object's stream, and both would write the
    // same path.
    JresReport(const JresReport&) = delete;
    JresReport& operator=(const JresReport&) = delete;
    std::FILE* file() const { return file_; }
    // Puts the report in place of an older one; true when it is there.
    bool close() {
        if (file_ == nullptr) return false;
        // Cleared before the write, so the later call from the destructor neither writes again nor
        // repeats the message.
        file_ = nullptr;
        std::string text;
        if (stream_.take(&text) && replace_file_atomically(path_, text) == 0) return true;
        const std::string message = path_ + " could not be opened for w access";
        msg_info(message.c_str());
        return false;
    }
    // Formats once and sends the same text to the file and the console. A text of more than 511
    // characters is cut. The format attribute counts the hidden object argument, hence 2 and 3.
    void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (file_ != nullptr) std::fputs(text, file_);
        peak_report("%s", text);
    }

private:
    std::string path_;
    MemoryStream stream_;
    std::FILE* file_ = nullptr;
};

// The predicted signals of the molecule.
struct JresSignals {
    // Parallel arrays: one index stands for the same signal in each of them, and the entries below
    // count are the ones in use.
    char names[kTopoMaxSignals][kTopoNameSize] = {};
    int M[kTopoMaxSignals] = {};
    int hCount[kTopoMaxSignals] = {};
    double shift[kTopoMaxSignals] = {};
    double jSum[kTopoMaxSignals] = {};
    HCoupling couplings[kTopoMaxSignals][kTopoMaxNear] = {};
    int count = 0;
};

// Lets a unique_ptr own the view, so it is freed on each return from predict_signals().
struct MolManagerFree {
    void operator()(MoMolManager* m) const { mol_manager_free(m); }
};

// Loads the molecule file into a view of its own and predicts its signals
// into the report. false when it cannot be loaded (the loader has said
// why).
bool predict_signals(const char* molfile, std::FILE* report, JresSignals* signals) {
    std::unique_ptr<MoMolManager, MolManagerFree> view(mol_manager_new());
    if (view == nullptr) return false;
    mol_manager_set_source(view.get(), kMolFileMol, molfile);
    // The number of messages before the load is compared with the number after it, to tell whether
    // the loader has already explained a failure.
    const unsigned long said = messages_put_out();
    if (mol_viewer_load(view.get(), 1, 0) < 0 || view->current == nullptr) {
        // A loader that gave no reason (a missing file) gets one here.
        if (messages_put_out() == said) file_error(kJresMoleculeNotLoaded, molfile);
        return false;
    }
    mol_shift_analysis_molecule(view->current, signals->names, signals->M, signals->hCount, signals->shift,
                                signals->jSum, signals->couplings, &signals->count, report);
    // The loops over signals use count as their limit on fixed arrays, so it is forced into their
    // range here.
    signals->count = std::clamp(signals->count, 0, kTopoMaxSignals);
    return true;
}

void put_rows(JresReport& out, std::span<const JresMultipletRow> rows, bool with_j) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const JresMultipletRow& r = rows[k];
        if (with_j)
            out.put("%-2d M: %2d  shift: %5.3f Vjres= %6.3f Vfit= %6.3f Vsum= %6.3f, J= %5.2f\n", static_cast<int>(k),
                    r.M, r.shift, r.vjres, r.vfit, r.vsum, r.J);
        else
            out.put("%-2d M: %2d  shift: %5.3f Vjres= %6.3f Vfit= %6.3f Vsum= %6.3f\n", static_cast<int>(k), r.M,
                    r.shift, r.vjres, r.vfit, r.vsum);
    }
}

// The pairing of signals and multiplets with the best cosine of H counts
// against fitted volumes (the shorter vector padded with 0).
void intensity_match(JresReport& out, const JresSignals& s, std::span<const JresMultipletRow> rows) {
    const int nm = static_cast<int>(rows.size());
    // Both vectors get the longer length. With 3 signals and 2 multiplets n is 3, and observed
    // index 2 is padding.
    const int n = std::max(s.count, nm);
    JresOrderSearch state;
    state.predicted.assign(static_cast<std::size_t>(n), 0.0);
    state.observed.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < s.count; ++k) state.predicted[static_cast<std::size_t>(k)] = s.hCount[k];
    for (int k = 0; k < nm; ++k) state.observed[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k)].vfit;
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Starting from the identity order keeps best a valid index list even if the search finds
    // nothing above the initial top.
    state.best = order;
    intensity_order_search(order, 0, n, &state);
    out.put("\nbest intensity match = %.3f\n", state.top);
    for (int k = 0; k < s.count; ++k) {
        const int j = state.best[static_cast<std::size_t>(k)];
        // An index from nm on is a padding entry: the signal has no multiplet in the best order
        // and gets no line.
        if (j < 0 || j >= nm) continue;
        const JresMultipletRow& r = rows[static_cast<std::size_t>(j)];
        out.put("%-2d M: %2d  shift: %5.3f Vjres= %6.3f Vfit= %6.3f Vsum= %6.3f", j, r.M, r.shift, r.vjres, r.vfit,
                r.vsum);
        out.put(" <--> %s (%d H)", s.names[k], s.hCount[k]);
        out.put("%s", "\n");
    }
}

void put_match(JresReport& out, const JresSignals& s, std::span<const JresMultipletRow> rows,
               const JresScoreMatrix& m, int i, int j) {
    const JresMultipletRow& r = rows[static_cast<std::size_t>(j)];
    out.put("%-12s m=%4.2f (%6.3f %2d peaks %d H --> %6.3f %2d peaks Ifit=%.2f\n", s.names[i], m.at(i, j).score,
            s.shift[i], s.M[i], s.hCount[i], r.shift, r.M, r.vfit);
}

// The score of every signal against every multiplet, the table and the two
// passes of picks.
void rule_based_match(JresReport& out, const JresSignals& s, std::span<const JresMultipletRow> rows,
                      JresScoreMatrix& m) {
    const int nm = static_cast<int>(rows.size());
    double h = 0.0, v = 0.0;
    for (int i = 0; i < s.count; ++i) h += s.hCount[i];
    for (const JresMultipletRow& r : rows) v += r.vjres;
    // A sum of 0 is replaced by 1 so that the fractions below can be formed; they are then all
    // taken from the raw values.
    if (h == 0.0) h = 1.0;
    if (v == 0.0) v = 1.0;
    for (int i = 0; i < s.count; ++i)
        for (int j = 0; j < nm; ++j) {
            const JresMultipletRow& r = rows[static_cast<std::size_t>(j)];
            // Intensities are compared as fractions of their totals: 3 of 12 H gives 0.25 with a
            // window of 1.25, against the multiplet's share of the summed vjres. The line and J
            // windows also scale with the prediction, while the shift window lies 2.0 above the
            // predicted shift. The column index is stored as the multiplet, so a pick can be used
            // directly as an index into rows.
            m.at(i, j) = {match_score(s.shift[i], s.shift[i] + 2.0, r.shift, s.hCount[i] / h, 5.0 * s.hCount[i] / h,
                                      r.vjres / v, s.M[i], 5.0 * s.M[i], r.M, s.jSum[i], 1.5 * s.jSum[i], r.J),
                          j, 0};
        }
    out.put("%s", "\nRule based match\n");
    std::vector<double> shifts;
    std::vector<std::string> names;
    for (const JresMultipletRow& r : rows) shifts.push_back(r.shift);
    for (int i = 0; i < s.count; ++i) names.emplace_back(s.names[i]);
    print_score_matrix(out.file(), m, shifts, names);
    // The picks mark cells used and leave the scores as printed.
    std::vector<char> assigned(static_cast<std::size_t>(s.count), 0);
    // The first pass accepts a pair when the signal beats its free rivals for that multiplet. Each
    // pick marks cells used, so the order of the signals affects what later ones compete with.
    for (int i = 0; i < s.count; ++i) {
        const int j = pick_match(&m, i, 1);
        if (j < 0) continue;
        assigned[static_cast<std::size_t>(i)] = 1;
        put_match(out, s, rows, m, i, j);
    }
    out.put("%s", "\n");
    // The second pass gives the signals left over their best free multiplet without regard to
    // rivals, so an earlier signal has first choice.
    for (int i = 0; i < s.count; ++i) {
        if (assigned[static_cast<std::size_t>(i)]) continue;
        const int j = pick_match(&m, i, 0);
        if (j >= 0) put_match(out, s, rows, m, i, j);
    }
}

}  // namespace

// Builds one row per range of fitted lines. Shift, line count and integral come from the run by
// multiplet number, 0 where the run has no such entry; vfit, vsum and J are worked out from the
// lines and the 1D data. Each range needs a first index that is valid in centres, and volumes must
// cover the range up to its end, which is excluded.
std::vector<JresMultipletRow> jres_multiplet_rows(const JresRun& run, std::span<const std::int32_t> data,
                                                  double hz_per_point) {
    // Line centres are 1-based points, and a sum that runs past an end of the data takes 0 there.
    auto point = [&data](int p) -> double {
        return p >= 1 && p <= static_cast<int>(data.size()) ? data[static_cast<std::size_t>(p) - 1] : 0.0;
    };
    std::vector<JresMultipletRow> rows;
    for (const JresRunRange& range : run.ranges) {
        JresMultipletRow r;
        // Raising a negative number to 0 comes before the cast, which would otherwise turn it into
        // a huge index.
        const auto m = static_cast<std::size_t>(std::max(range.multiplet, 0));
        r.shift = m < run.shifts.size() ? run.shifts[m] : 0.0;
        r.M = m < run.line_counts.size() ? run.line_counts[m] : 0;
        r.vjres = m < run.integrals.size() ? run.integrals[m] : 0.0;
        int lo = run.centres[static_cast<std::size_t>(range.first)], hi = lo;
        for (int k = range.first; k < range.end; ++k) {
            r.vfit += run.volumes[static_cast<std::size_t>(k)];
            lo = std::min(lo, run.centres[static_cast<std::size_t>(k)]);
            hi = std::max(hi, run.centres[static_cast<std::size_t>(k)]);
        }
        // Centres 100 and 108 with two lines sum points 95 to 112, and at 0.5 Hz per point J is 9
        // * 0.5 = 4.5. A single line at 100 sums 95 to 104 and has J 0.
        const int last = r.M < 2 ? lo + 4 : hi + 4;
        for (int p = lo - 5; p <= last; ++p) r.vsum += point(p);
        r.J = r.M < 2 ? 0.0 : (hi - lo + 1) * hz_per_point;
        rows.push_back(r);
    }
    if (rows.empty()) return rows;
    // Scales vfit and vsum to their smallest values: volumes 200 and 600 become 1 and 3. The
    // minimum is found in a loop of its own because dividing during the search would mix scaled
    // and raw values. vjres stays unscaled.
    double vfit = rows[0].vfit, vsum = rows[0].vsum;
    for (const JresMultipletRow& r : rows) {
        vfit = std::min(vfit, r.vfit);
        vsum = std::min(vsum, r.vsum);
    }
    // A smallest value of 0 cannot serve as divisor, so the column is then left as it is.
    if (vfit == 0.0) vfit = 1.0;
    if (vsum == 0.0) vsum = 1.0;
    for (JresMultipletRow& r : rows) {
        r.vfit /= vfit;
        r.vsum /= vsum;
    }
    return rows;
}

void jres_verify_multiplets(const JresRun& run, std::span<const std::int32_t> data,
                            double hz_per_point, const char* molfile) {
    std::vector<JresMultipletRow> rows = jres_multiplet_rows(run, data, hz_per_point);
    // Checked before the report is set up, so a run with too many multiplets leaves an older
    // report file alone.
    if (static_cast<int>(rows.size()) >= kJresMaxMultiplets) {
        char text[96];
        std::snprintf(text, sizeof text, kJresTooManyMultiplets, static_cast<int>(rows.size()), kJresMaxMultiplets);
        msg_info(text);
        return;
    }
    char path[kSessionPathSize] = {};
    std::string access;
    // If the path cannot be formed or access is not granted, the analysis still runs and its lines
    // go to the console.
    const bool named = session_file_path(path, sizeof path, kJresReportFile) == 0 &&
                       io_ask_file_access("J-resolved verification", path, 0, "w", nullptr, &access) == 1;
    JresReport out(named ? path : "");
    // Shows the report once it is complete (nothing when it could not be written).
    auto finish = [&out, &path]() {
        // The report stays in memory until close() has put it in place, so the window must not be
        // opened before that.
        if (out.close()) show_text_window(path, 0, -1);
    };
    JresSignals signals;
    // The prediction writes straight into the report stream, so its text comes ahead of the
    // multiplet table. The stream is null when there is no report file.
    const bool predicted = predict_signals(molfile, out.file(), &signals);
    out.put("%s", "\nMultiplets from JRES/Marquardt\n");
    put_rows(out, rows, true);
    // Without predicted signals there is nothing to match, but the multiplet table already written
    // is still delivered.
    if (!predicted) {
        finish();
        return;
    }
    int count = static_cast<int>(rows.size());
    if (count > signals.count) {
        while (count > signals.count) {
            const int next = merge_closest_multiplets(rows, count, signals.count);
            // A refusal ends the merging with more multiplets than signals; the matching below
            // accepts unequal numbers.
            if (next < 0) break;
            count = next;
        }
        // Drops the stale rows behind the merged ones. The matching takes its number of columns
        // from rows.size(), which has to equal count.
        rows.resize(static_cast<std::size_t>(count));
        out.put("\nMultiplets combined to %d items\n", count);
        put_rows(out, rows, false);
    }
    intensity_match(out, signals, rows);
    JresScoreMatrix matrix;
    try {
        matrix.rows = signals.count;
        matrix.columns = count;
        matrix.cells.assign(static_cast<std::size_t>(signals.count) * static_cast<std::size_t>(count), {});
    } catch (const std::bad_alloc&) {
        // If the score table cannot be allocated, the report ends with the intensity match.
        finish();
        return;
    }
    out.put("%s", "\n");
    rule_based_match(out, signals, rows, matrix);
    finish();
}
