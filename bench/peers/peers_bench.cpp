// Side by side with independent references: the isotope patterns and
// monoisotopic masses of a few formulas against OpenMS (coarse and fine
// pattern generators, empirical-formula masses) and the npm package
// isotopic-distribution; the candidate sets of the fast formula enumeration
// against the npm package mf-finder. Isotope-table vintages differ, so the
// program prints the differences and always exits 0. Without node, npm or a
// network the npm parts print "skipped".
#include <OpenMS/CHEMISTRY/EmpiricalFormula.h>
#include <OpenMS/CHEMISTRY/ISOTOPEDISTRIBUTION/CoarseIsotopePatternGenerator.h>
#include <OpenMS/CHEMISTRY/ISOTOPEDISTRIBUTION/FineIsotopePatternGenerator.h>
#include <OpenMS/CHEMISTRY/ISOTOPEDISTRIBUTION/IsotopeDistribution.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msFormulaFromPeak.h"
#include "chemistry/msIsotopeDistribution.h"

// posix_spawnp takes the child's environment as an argument, and handing it environ gives node and
// npm the same PATH and HOME as this program. The declaration has to stay outside the unnamed
// namespace; inside it would name a different variable.
extern char** environ;

namespace {

const char* const kPeerFormulas[] = {"H2O", "C6H12O6", "Br2", "C254H377N65O75S6"};
constexpr double kGrid = 0.0002;          // grid of our patterns (the spectrum display's)
constexpr double kCut = 1e-5;             // smallest relative intensity kept
constexpr double kClusterFloor = 1e-3;    // clusters compared when this strong on either side
constexpr double kPeakFloor = 0.01;       // reference peaks matched one by one from this intensity on
constexpr double kNeutronShift = 1.00235; // mean mass step between isotope clusters

// Serves both as a single peak and, in peer_clusters, as a whole cluster with its centroid and
// summed intensity.
struct PeerPeak {
    double mz;
    double intensity;
};
struct PeerPattern {
    // Origin from which peer_clusters counts added neutrons, so a pattern without its mono mass
    // would put its peaks under the wrong shifts.
    double mono = 0.0;
    std::vector<PeerPeak> peaks;  // intensities relative to the strongest peak
    double seconds = 0.0;         // per pattern, 0 when not timed
};

// --- child processes -------------------------------------------------------------------

// Runs argv (no shell) and returns its standard output, or nothing when it
// cannot start or does not exit with 0.
std::optional<std::string> peer_run(const std::vector<std::string>& argv) {
    // fds[0] is the read end kept by the parent, fds[1] the write end that becomes the child's
    // standard output.
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they were added: standard output must be
    // connected to the pipe before the two original descriptors are closed. Standard error is not
    // redirected, so messages of node and npm still reach the terminal.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the spawn call. The cast only
    // satisfies the signature, as the strings are not modified. argv needs at least one entry,
    // because args[0] names the program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed right after this, whether or not the child started. While
    // it stayed open, the read loop would never see end of file and would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    // The pipe is drained before waitpid: a child with more output than the pipe holds blocks
    // until somebody reads, so waiting first could deadlock.
    if (started == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // Without a started child there is no pid to wait for.
    if (started != 0) return std::nullopt;
    int status = 0;
    // A child ended by a signal counts as failed too, and whatever it had written by then is
    // dropped.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// The npm prefix with isotopic-distribution and mf-finder, installed there on
// the first run; nothing when they cannot be had.
std::optional<std::string> peer_npm_prefix() {
    const std::filesystem::path prefix = VEXA_PEERS_PREFIX;
    // Both packages must be present; if either is missing, the install below asks for both. Only
    // presence is tested, so the pinned versions matter for a fresh install.
    const auto installed = [&] {
        return std::filesystem::exists(prefix / "node_modules/isotopic-distribution/package.json") &&
               std::filesystem::exists(prefix / "node_modules/mf-finder/package.json");
    };
    if (!installed()) {
        std::printf("installing isotopic-distribution and mf-finder into %s ...\n", prefix.c_str());
        // npm's own output is captured by peer_run and the install can take a while, so this line
        // has to be visible before it starts.
        std::fflush(stdout);
        // A failure to create the directory is not reported here; it shows when installed() is
        // asked again.
        std::error_code ec;
        std::filesystem::create_directories(prefix, ec);
        // The result is ignored because the second installed() call decides. One retry and a 30
        // second fetch timeout keep a machine without a network from waiting long.
        peer_run({"npm", "install", "--prefix", prefix.string(), "--no-audit", "--no-fund", "--no-save",
                  "--fetch-retries=1", "--fetch-timeout=30000",
                  "isotopic-distribution@3.8.3", "mf-finder@3.4.26"});
    }
    // Packages left by an earlier run are of no use if node cannot be started now, hence the trial
    // call.
    if (!installed() || !peer_run({"node", "--version"})) return std::nullopt;
    return prefix.string();
}

// Runs the reference script in mode with args.
std::optional<std::string> peer_node(const std::string& prefix, const std::string& mode,
                                     const std::vector<std::string>& args) {
    // The script receives the prefix first, then the mode ("iso" or "mf"), then the arguments of
    // that mode.
    std::vector<std::string> argv = {"node", VEXA_PEERS_SCRIPT, prefix, mode};
    argv.insert(argv.end(), args.begin(), args.end());
    return peer_run(argv);
}

// --- patterns ------------------------------------------------------------------------------

template <class F>
double peer_seconds_per_call(F&& f) {
    using Clock = std::chrono::steady_clock;
    // Mean wall time over repeated calls. f runs at least once, and the loop ends after 0.2 s or
    // 50 calls, whichever comes first: a 10 ms call runs about 20 times, a 1 us call 50 times, a
    // 0.5 s call once.
    const auto start = Clock::now();
    int calls = 0;
    double elapsed = 0.0;
    do {
        f();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.2 && calls < 50);
    return elapsed / calls;
}

// Parses the formula, takes its monoisotopic mass and times the pattern calculation. A text that
// does not parse gives an empty pattern with mono 0, which the callers print like any other.
PeerPattern ours_pattern(const char* text) {
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    FormulaPattern r;
    PeerPattern p;
    if (sum_formula_parse(&r, table, count, 0, 1, text) != 0) return p;
    formula_pattern_mono_mass(&r, table, &p.mono);
    // The timed calls all work on the same r, and its peak arrays are read after the last one.
    // Parsing and the mass are outside the measured time.
    p.seconds = peer_seconds_per_call([&] { isotope_pattern(&r, table, count, kCut, kGrid); });
    for (std::size_t i = 0; i < r.peak_masses.size(); ++i) p.peaks.push_back({r.peak_masses[i], r.peak_intensities[i]});
    // The peaks have been copied into p by now, so r's storage can go.
    molecule_free(&r);
    return p;
}

// Scales a distribution to its strongest peak in two passes, since the cut is relative to a
// maximum that is known only after the first. An empty or all-zero distribution gives no peaks and
// no division by zero.
PeerPattern peer_from_openms(const OpenMS::IsotopeDistribution& d, double seconds) {
    PeerPattern p;
    p.seconds = seconds;
    double top = 0.0;
    for (const auto& peak : d) top = std::max(top, static_cast<double>(peak.getIntensity()));
    for (const auto& peak : d) {
        if (top > 0.0 && peak.getIntensity() / top >= kCut) p.peaks.push_back({peak.getMZ(), peak.getIntensity() / top});
    }
    return p;
}

// OpenMS patterns: coarse (one peak per added neutron) and fine (every
// isotopologue above the cut).
std::pair<PeerPattern, PeerPattern> openms_patterns(const char* text) {
    const OpenMS::EmpiricalFormula formula(text);
    // The limit of 200 isotope peaks leaves room for the heavy tail of the largest formula.
    const OpenMS::CoarseIsotopePatternGenerator coarse(200);
    // With both flags false the first argument is an intensity threshold relative to the strongest
    // peak, not a total probability to cover, so it means the same as kCut elsewhere.
    const OpenMS::FineIsotopePatternGenerator fine(kCut, false, false);
    // Declared outside the timed lambdas so that the result of the last call survives the timing.
    OpenMS::IsotopeDistribution dc, df;
    const double tc = peer_seconds_per_call([&] { dc = coarse.run(formula); });
    const double tf = peer_seconds_per_call([&] { df = fine.run(formula); });
    auto result = std::make_pair(peer_from_openms(dc, tc), peer_from_openms(df, tf));
    // The distributions do not carry the monoisotopic mass; it comes from the formula and is the
    // same for both.
    result.first.mono = result.second.mono = formula.getMonoWeight();
    return result;
}

// isotopic-distribution's patterns by formula text, from the script's lines.
std::map<std::string, PeerPattern> npm_patterns(const std::string& text) {
    std::map<std::string, PeerPattern> out;
    std::istringstream in(text);
    std::string line, word;
    // Points at the entry of the latest "formula" line, to which the following "peak" lines
    // belong. Inserting into a std::map does not move existing entries, so the pointer stays
    // valid. Peaks before the first formula are ignored.
    PeerPattern* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        ls >> word;
        if (word == "formula") {
            std::string name;
            double mono = 0.0;
            ls >> name >> mono;
            current = &out[name];
            current->mono = mono;
        } else if (word == "peak" && current) {
            PeerPeak p{};
            ls >> p.mz >> p.intensity;
            if (p.intensity >= kCut) current->peaks.push_back(p);
        }
    }
    return out;
}

// Peaks summed per number of added neutrons: intensity-weighted m/z and
// summed intensity, relative to the strongest cluster.
std::map<int, PeerPeak> peer_clusters(const PeerPattern& p) {
    std::map<int, PeerPeak> sums;
    for (const PeerPeak& peak : p.peaks) {
        // The distance from the mono mass is rounded to whole neutron steps. For Br2, replacing
        // one 79Br by 81Br adds about 1.998, and 1.998 / 1.00235 = 1.993 rounds to shift 2.
        PeerPeak& c = sums[static_cast<int>(std::lround((peak.mz - p.mono) / kNeutronShift))];
        // Until the division below, mz holds a weighted sum. Peaks at 10.0 with intensity 1 and
        // 10.2 with intensity 3 sum to 40.6, which over 4 gives the centroid 10.15.
        c.mz += peak.mz * peak.intensity;
        c.intensity += peak.intensity;
    }
    // The scale is the strongest cluster, not the strongest peak. A fine pattern spreads one
    // cluster over many peaks, and only the sums can be compared with a coarse pattern.
    double top = 0.0;
    for (auto& [shift, c] : sums) {
        c.mz /= c.intensity;
        top = std::max(top, c.intensity);
    }
    for (auto& [shift, c] : sums) c.intensity /= top;
    return sums;
}

// Starts at zero and only grows, so a zero can also mean that nothing qualified for the
// comparison.
struct PeerDiff {
    double cluster_mz = 0.0;         // largest |m/z| difference of cluster centroids
    double cluster_intensity = 0.0;  // largest |intensity| difference of clusters
    int one_side_clusters = 0;       // clusters above the floor on one side only
    double peak_mz = 0.0;            // largest distance of a strong reference peak to our nearest peak
};

PeerDiff peer_compare(const PeerPattern& ours, const PeerPattern& ref) {
    PeerDiff d;
    const auto a = peer_clusters(ours), b = peer_clusters(ref);
    // The union of both sides' shifts, so that a cluster found on one side only is visited as
    // well.
    std::set<int> shifts;
    for (const auto& [s, c] : a) shifts.insert(s);
    for (const auto& [s, c] : b) shifts.insert(s);
    for (int s : shifts) {
        const auto ia = a.find(s), ib = b.find(s);
        const double xa = ia == a.end() ? 0.0 : ia->second.intensity, xb = ib == b.end() ? 0.0 : ib->second.intensity;
        if (std::max(xa, xb) < kClusterFloor) continue;
        // Taken before the one-sided test, so a cluster missing on one side counts with its full
        // intensity.
        d.cluster_intensity = std::max(d.cluster_intensity, std::fabs(xa - xb));
        // A cluster is also one-sided when the other side has it below the floor: 0.0012 against
        // 0.0009 adds one here and 0.0003 to the intensity difference, but its centroids are not
        // compared.
        if (ia == a.end() || ib == b.end() || std::min(xa, xb) < kClusterFloor) {
            ++d.one_side_clusters;
            continue;
        }
        d.cluster_mz = std::max(d.cluster_mz, std::fabs(ia->second.mz - ib->second.mz));
    }
    for (const PeerPeak& r : ref.peaks) {
        // Only reference peaks are matched, so extra peaks of ours do not show in peak_mz. Without
        // any peak of ours the search is skipped, which keeps INFINITY out of the result.
        if (r.intensity < kPeakFloor || ours.peaks.empty()) continue;
        double nearest = INFINITY;
        for (const PeerPeak& o : ours.peaks) nearest = std::min(nearest, std::fabs(o.mz - r.mz));
        d.peak_mz = std::max(d.peak_mz, nearest);
    }
    return d;
}

void peer_print_row(const char* name, const PeerPattern& ours, const PeerPattern& ref, bool fine) {
    const PeerDiff d = peer_compare(ours, ref);
    std::printf("  %-22s mono %+.3e  clusters: m/z %.3e  intensity %.3e  one side %d", name, ref.mono - ours.mono,
                d.cluster_mz, d.cluster_intensity, d.one_side_clusters);
    // A coarse pattern has one merged peak per cluster, so matching it against single
    // isotopologues would say nothing.
    if (fine) std::printf("  peaks>=1%%: m/z %.3e", d.peak_mz);
    // The npm patterns carry no timing and leave this column out.
    if (ref.seconds > 0.0) std::printf("  %.1f us", ref.seconds * 1e6);
    std::printf("\n");
}

void compare_patterns(const std::optional<std::string>& prefix) {
    std::printf("Isotope patterns (ours on the %.4f u grid, cut %.0e); reference minus ours, largest |difference|\n",
                kGrid, kCut);
    std::map<std::string, PeerPattern> npm;
    bool npm_ok = false;
    if (prefix) {
        std::vector<std::string> names(std::begin(kPeerFormulas), std::end(kPeerFormulas));
        // One node process handles all formulas, so its start-up is paid once.
        if (const auto out = peer_node(*prefix, "iso", names)) {
            npm = npm_patterns(*out);
            npm_ok = true;
        }
    }
    for (const char* text : kPeerFormulas) {
        const PeerPattern ours = ours_pattern(text);
        std::printf("%s: mono %.6f, %zu peaks, %.1f us\n", text, ours.mono, ours.peaks.size(), ours.seconds * 1e6);
        const auto [coarse, fine] = openms_patterns(text);
        peer_print_row("OpenMS coarse", ours, coarse, false);
        peer_print_row("OpenMS fine", ours, fine, true);
        // The lookup works only if the script repeats each formula exactly as it was passed. A
        // formula absent from its output is printed as skipped.
        const auto it = npm.find(text);
        if (npm_ok && it != npm.end()) {
            peer_print_row("isotopic-distribution", ours, it->second, true);
        } else {
            std::printf("  %-22s skipped\n", "isotopic-distribution");
        }
    }
}

// --- formula candidates --------------------------------------------------------------------

const char* const kFastSymbols[] = {"C", "H", "N", "O", "P", "S"};
// Same order as kFastSymbols, one upper count per symbol. A new element must be added to both
// arrays, to the element string in ours_candidates and to the fixed sizes of 6.
const int kFastMax[] = {40, 80, 10, 20, 3, 3};

// The tolerance is absolute, in the unit of mz; compare_candidates converts it to ppm for
// mf-finder.
struct PeerMass {
    double mz;
    double tolerance;
};
constexpr PeerMass kPeerMasses[] = {{122.0600, 0.0006}, {181.0707, 0.001}, {304.1543, 0.0015},
                                    {449.1078, 0.0022}, {611.1607, 0.003}};

// "C6H13O6" from a candidate text "[C6H13O6]+": counts in C H N O P S order.
std::string peer_candidate_key(const char* candidate) {
    std::string plain = candidate;
    const auto open = plain.find('['), close = plain.find(']');
    // Drops the brackets and the charge behind them. A text without brackets is parsed whole.
    if (open != std::string::npos && close != std::string::npos) plain = plain.substr(open + 1, close - open - 1);
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    FormulaPattern r;
    // The question mark keeps an unparsable candidate from matching any reference key, so it turns
    // up in the "only ours" list instead of vanishing.
    if (sum_formula_parse(&r, table, count, 0, 1, plain.c_str()) != 0) return "?" + plain;
    std::string key;
    // Rebuilding the text in a fixed symbol order makes keys comparable as plain strings. Repeated
    // entries of one element are added up, absent elements are left out and a count of 1 is not
    // written, as in "CH4".
    for (const char* s : kFastSymbols) {
        int n = 0;
        for (const FormulaElement& e : r.elements) {
            if (std::string(e.symbol) == s) n += e.count;
        }
        if (n > 0) key += n == 1 ? std::string(s) : s + std::to_string(n);
    }
    molecule_free(&r);
    return key;
}

std::set<std::string> ours_candidates(const PeerMass& m) {
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    // Lower and upper counts follow the order of s.elements below, starting from zero for each
    // element.
    const std::vector<int> lo(6, 0), hi(std::begin(kFastMax), std::end(kFastMax));
    FormulaSearch s;
    s.mass = m.mz;
    s.tolerance = m.tolerance;
    s.charge = 1;
    s.elements = "C H N O P S";
    s.min_counts = lo;
    s.max_counts = hi;
    // These limits must agree with the arguments given to mf-finder in compare_candidates, or the
    // two sets differ for that reason alone.
    s.electron_mode = kElectronsEven;
    s.dbe_min = 0.0;
    s.dbe_max = 40.0;
    s.hc_min = 0.0;
    s.hc_max = 4.0;
    s.monoisotopic_only = 1;
    std::vector<FormulaCandidate> list;
    formulas_from_mass(s, table, count, &list);
    // The set merges candidates with the same key and keeps them sorted, which set_difference
    // relies on.
    std::set<std::string> keys;
    for (const FormulaCandidate& c : list) keys.insert(peer_candidate_key(c.text));
    return keys;
}

void peer_print_only(const char* side, const std::vector<std::string>& keys) {
    std::printf("    only %s (%zu):", side, keys.size());
    // The heading gives the full count, but at most 12 keys are listed; the dots mark a longer
    // list.
    for (std::size_t i = 0; i < keys.size() && i < 12; ++i) std::printf(" %s", keys[i].c_str());
    std::printf(keys.size() > 12 ? " ...\n" : "\n");
}

void compare_candidates(const std::optional<std::string>& prefix) {
    std::printf("\nFormula candidates, fast enumeration (charge 1, even electrons, DBE 0..40, H/C 0..4) vs mf-finder\n");
    if (!prefix) {
        std::printf("  mf-finder skipped\n");
        return;
    }
    std::string ranges;
    // Builds "C0-40 H0-80 N0-10 O0-20 P0-3 S0-3", the same counts that ours_candidates uses.
    for (int i = 0; i < 6; ++i) ranges += std::string(i ? " " : "") + kFastSymbols[i] + "0-" + std::to_string(kFastMax[i]);
    for (const PeerMass& m : kPeerMasses) {
        char mz[32], ppm[32];
        std::snprintf(mz, sizeof mz, "%.6f", m.mz);
        // For the first mass, 0.0006 / 122.06 * 1e6 is about 4.916 ppm. Nine decimals keep the
        // rounding from moving the edge of the window.
        std::snprintf(ppm, sizeof ppm, "%.9f", m.tolerance / m.mz * 1e6);
        // Our DBE window of a singly charged ion is shifted by -0.5.
        const auto out = peer_node(*prefix, "mf", {mz, ppm, "1", ranges, "-0.5", "39.5", "0", "4"});
        if (!out) {
            // Only this mass is given up; the next one starts its own process.
            std::printf("  %s: mf-finder skipped\n", mz);
            continue;
        }
        std::set<std::string> ref;
        std::istringstream in(*out);
        // The output is read as pairs of words, of which only the second, the formula key, is
        // used.
        std::string word, key;
        while (in >> word >> key) ref.insert(key);
        const std::set<std::string> ours = ours_candidates(m);
        std::vector<std::string> only_ours, only_ref;
        std::set_difference(ours.begin(), ours.end(), ref.begin(), ref.end(), std::back_inserter(only_ours));
        std::set_difference(ref.begin(), ref.end(), ours.begin(), ours.end(), std::back_inserter(only_ref));
        // The common count follows from the sets: our keys minus those that only we have.
        std::printf("  %s +- %.4f: ours %zu, mf-finder %zu, common %zu\n", mz, m.tolerance, ours.size(), ref.size(),
                    ours.size() - only_ours.size());
        if (!only_ours.empty()) peer_print_only("ours", only_ours);
        if (!only_ref.empty()) peer_print_only("mf-finder", only_ref);
    }
}

}  // namespace

int main() {
    // Determined once and shared by both comparisons; an empty value makes each of them print its
    // npm parts as skipped.
    const std::optional<std::string> prefix = peer_npm_prefix();
    if (!prefix) std::printf("node, npm or the npm packages not available: their comparisons skipped\n");
    compare_patterns(prefix);
    compare_candidates(prefix);
    return 0;
}
