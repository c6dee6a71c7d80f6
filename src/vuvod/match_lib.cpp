/*
 * Shared groundwork of the match methods: it fills the list of files to compare, reads its
 * entries, scores bucketed spectra against each other and works out the drawing areas. A method
 * typically selects files into the run, reads the entries by index, buckets both sides and
 * combines the scores of its passes with the pass weights. The scores are cosine similarities of
 * two bucket outputs and give 0 for outputs that are empty or differ in size. The event poll is
 * the one piece of state kept here between calls; everything else lives in the caller's run,
 * headers and bucket parameters.
 */
#include "vuvod/match_lib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "forms/edit_lib_1.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "vuvod/SampleRun.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_run.h"
#include "vuvod/vuvod_select.h"

namespace {

int poll_gui_event() { return gr_wait_event(2); }
MatchEventPoll g_event_poll = nullptr;

// Buckets of one output: rows and columns (a 1D output has one column).
struct BucketGrid {
    const float* v;
    int rows, cols;
    std::size_t n() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols); }
};

// An output shorter than its bucket counts claim becomes a 0 x 0 grid, so the scores return 0
// instead of reading past its end.
BucketGrid grid_of(const BucketParams& b) {
    const int cols = b.dimension == 2 ? std::max(b.nBuckets2, 0) : 1;
    BucketGrid g{b.output.data(), std::max(b.nBuckets1, 0), cols};
    if (b.output.size() < g.n()) g.rows = g.cols = 0;
    return g;
}

// An empty bucket inside the output whose neighbours are all empty too.
bool isolated_empty(const BucketGrid& g, int k) {
    if (g.v[k] != 0.0f) return false;
    if (g.cols == 1) {
        // Two neighbours on each side are needed, so the first two and last two buckets are never
        // isolated.
        if (k < 2 || k >= g.rows - 2) return false;
        return g.v[k - 2] == 0.0f && g.v[k - 1] == 0.0f && g.v[k + 1] == 0.0f && g.v[k + 2] == 0.0f;
    }
    // In two dimensions all eight surrounding buckets must be empty, and buckets on the border
    // never count. With 5 columns, k = 7 is row 1, column 2.
    const int r = k / g.cols, c = k % g.cols;
    if (r < 1 || c < 1 || r >= g.rows - 1 || c >= g.cols - 1) return false;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if ((dr || dc) && g.v[(r + dr) * g.cols + c + dc] != 0.0f) return false;
    return true;
}

constexpr int kSelectMax = kMatchMaxNames;

}  // namespace

// --- no-op entries ---------------------------------------------------------------------

void match_noop_a() {}
void match_noop_b() {}

// Returns the previous poll so that a caller can put it back later; null brings back the GUI poll.
MatchEventPoll match_set_event_poll(MatchEventPoll poll) {
    const MatchEventPoll old = g_event_poll;
    g_event_poll = poll;
    return old;
}

int match_poll_event() { return (g_event_poll ? g_event_poll : &poll_gui_event)(); }

// --- scores -----------------------------------------------------------------------------

void match_pass_weights(float* weights, int n, float* sum) {
    // The weights follow a parabola through (0, 0.5) with its lowest point at (9, 0.1), that is
    // 0.1 + 0.4 * ((9 - p) / 9)^2. Pass 0 weighs 0.5, pass 3 about 0.278 and pass 9 0.1; beyond 9
    // the weights would rise again. Narrow buckets thus count most. Either output may be null.
    const float x0 = 0.0f, x1 = 9.0f, y0 = 0.5f, y1 = 0.1f;
    const float d = x1 * x1 - x0 * x0 - 2.0f * x1 * (x1 - x0);
    const float na = y1 - y0, nb = -2.0f * x1 * (y1 - y0), nc = x1 * x1 * (y1 - y0);
    const float a = na / d, b = nb / d, c = nc / d + y1;
    float s = 0.0f;
    for (int p = 0; p < n; ++p) {
        const auto fp = static_cast<float>(p);
        const float w = a * fp * fp + b * fp + c;
        if (weights) weights[p] = w;
        s += w;
    }
    if (sum) *sum = s;
}

// The cosine of the two outputs, lowered for signals of one side that fall into an empty
// neighbourhood of the other. It is symmetric, and identical outputs with any signal give 1 up to
// rounding.
double match_pass_score(const BucketParams& A, const BucketParams& B) {
    const BucketGrid a = grid_of(A), b = grid_of(B);
    const std::size_t n = a.n();
    if (n == 0 || n != b.n()) return 0.0;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    int miss_a = 0, miss_b = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = a.v[k], y = b.v[k];
        ab += x * y;
        aa += x * x;
        bb += y * y;
        if (x != 0.0 && isolated_empty(b, static_cast<int>(k))) ++miss_b;
        if (y != 0.0 && isolated_empty(a, static_cast<int>(k))) ++miss_a;
    }
    const double dn = static_cast<double>(n);
    // Each side's misses cut the score by their share of all buckets: with 10 buckets, one miss in
    // B alone multiplies it by 0.9.
    ab *= (1.0 - miss_a / dn) * (1.0 - miss_b / dn);
    // Tested before the division, as an empty side would divide by zero; a negative correlation
    // also counts as no match.
    if (aa == 0.0 || bb == 0.0 || !(ab > 0.0)) return 0.0;
    return ab / (std::sqrt(bb) * std::sqrt(aa));
}

double match_pass_score_directed(const BucketParams& A, const BucketParams& B, int zero_flag) {
    const BucketGrid a = grid_of(A), b = grid_of(B);
    const std::size_t n = a.n();
    if (n == 0 || n != b.n()) return 0.0;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = a.v[k], y = b.v[k];
        // Buckets that are empty in A are left out of all three sums, B's norm included. A = {1,
        // 0, 2} and B = {2, 5, 4} give ab = 10, aa = 5 and bb = 20, so the score is 1 although B
        // has a signal where A has none.
        if (x == 0.0) continue;
        // With zero_flag a single signal of A in an empty neighbourhood of B rejects the whole
        // match.
        if (zero_flag && isolated_empty(b, static_cast<int>(k))) return 0.0;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    if (aa == 0.0 || bb == 0.0 || !(ab > 0.0)) return 0.0;
    return ab / (std::sqrt(bb) * std::sqrt(aa));
}

// --- reading the list -------------------------------------------------------------------

int match_read_entry(SpectrumHeader* header, MatchRun* run, int i) {
    if (!header) return -1;
    // Cleared before the checks, so the caller never sees fields of an earlier entry after a -1.
    // That code means there is no usable name at index i, while -2 means the parameters could not
    // be read.
    std::memset(header, 0, sizeof *header);
    if (!run || !run->names || i < 0 || static_cast<std::size_t>(i) >= run->names.size()) return -1;
    char* path = run->names[static_cast<std::size_t>(i)];
    if (!path || !path[0]) return -1;
    strip_companion_suffix(path, "cpr");
    return fb_read(header, path) == 0 ? 0 : -2;
}

namespace {

int no_spectra_selected() {
    msg_info("No suitable spectra selected");
    return -1;
}

int select_from_sample_run(MatchRun* run) {
    char protocol[kMatchNameSize] = "messprot";
    char remembered[kSettingsTextSize] = "";
    if (settings_load("sample_run_protocol", "%s", remembered) == 0 && remembered[0])
        str_copy_n(protocol, remembered, sizeof protocol);
    char answer[kMatchNameSize] = "";
    if (ask_text("Enter Sample Run protocol file", "Sample Run protocol", protocol, answer, kMatchNameSize,
                 sizeof answer) <= 0)
        return -1;
    // Stored before the protocol is read, so the answer is offered again next time even if it
    // yields no spectra.
    settings_save("sample_run_protocol", "%s", answer);
    std::vector<std::string> paths;
    const int kind = (run->flags & kMatch2dList) ? 2 : 1;
    if (sample_run_spectra(answer, kind, {}, &paths, nullptr, nullptr) < 1 || paths.empty())
        return no_spectra_selected();
    std::vector<const char*> list;
    // The pointers refer to the strings in paths, which must stay unchanged until the names have
    // been handed over.
    for (const std::string& p : paths) list.push_back(p.c_str());
    if (list.size() > static_cast<std::size_t>(kSelectMax)) list.resize(static_cast<std::size_t>(kSelectMax));
    return match_run_set_names(run, list);
}

}  // namespace

int select_files_to_match(MatchRun* run, int dimension) {
    if (!run || !run->names || !run->name_pool) return -1;
    // A master decides the dimension of the files offered; without one the argument does, and 0
    // becomes 3. The LC strip method is the exception, as it compares a 2D master with 1D entries.
    int dims = run->master ? (run->master->dim_code == 2 ? 2 : 1) : (dimension != 0 ? dimension : 3);
    if (run->method == kMatchLcStrip) dims = 1;
    int n = kSelectMax;
    if (run->flags & (kMatchOfferBases | kMatchOfferTree)) {
        int source = kDataAskSource | kDataFromExtra;
        if (run->flags & kMatchOfferBases) source |= kDataFromVuvod;
        if (run->flags & kMatchOfferTree) source |= kDataFromTree | kDataFromProject;
        // A 2D list replaces the sources gathered above and sets dims to 2 whatever the master is.
        if (run->flags & kMatch2dList) {
            source = kDataFromTree | kDataFromExtra;
            dims = 2;
        }
        n = general_data_select(run->names.get(), run->name_pool.get(), kSelectMax, kDataTypeNmr, dims, source,
                                "select files to match", nullptr);
        if (n < 1) return no_spectra_selected();
        run->count = n;
    }
    // The sources are handled in this order, and n takes the result of the last one used.
    if (run->flags & kMatchFromSampleRun) {
        n = select_from_sample_run(run);
        if (n < 1) return -1;
    }
    if (run->flags & kMatchFromFileList) {
        char path[kMatchNameSize] = "";
        n = read_file_list(run->names.get(), run->name_pool.get(), n, 1,
                           "Edit name of file which holds a FILELIST ", path, "load_file_list_to_rack");
        if (n > 0) run->count = n;
    }
    return n;
}

// --- noise, exclusions ------------------------------------------------------------------

int match_noise_level_2d(SpectrumHeader* header, BucketParams* params, SpectrumCache* cache, double factor) {
    if (!header || header->dim_code != 2 || !params) return 0;
    // The blocks are read through the reader inside params, which must have been prepared for
    // bucketing first.
    if (!params->prepared) {
        msg_info("developer: open_for_bucket forgotten");
        return 0;
    }
    CprReader* reader = &params->reader.reader;
    // The result is the lowest level among the blocks, so blocks full of signal do not raise it.
    // Blocks that cannot be read or are empty are skipped; if that leaves none, 1000000000 is
    // returned.
    double level = 1e9;
    SubmatrixCache* slots = cache && cache->dimension == 2 ? &cache->slots : nullptr;
    for (std::int64_t s = 0; s < reader->block_count; ++s) {
        if (cpr_read_block(reader, s, slots) != 0) continue;
        const std::span<const std::int32_t> block = cpr_reader_block(reader);
        if (block.empty()) continue;
        level = std::min(level, int_array_noise_level(block.data(), static_cast<int>(block.size()), factor));
    }
    return static_cast<int>(level);
}

void match_apply_exclusions(const SpectrumHeader* header, const MatchRun& run, BucketParams* params) {
    if (!params) return;
    const int n = std::clamp(run.exclusion_count, 0, kBucketMaxExclusions);
    // Each exclusion takes four values, so three of them need at least 12. A shorter list switches
    // all exclusions off rather than applying part of them.
    if (n == 0 || !run.exclusions || run.exclusions.size() < static_cast<std::size_t>(4 * n)) {
        params->nExclusions = 0;
        return;
    }
    ExclusionRegion regions[kBucketMaxExclusions];
    for (int e = 0; e < n; ++e)
        for (int k = 0; k < 4; ++k) {
            regions[e].v[k] = run.exclusions[static_cast<std::size_t>(4 * e + k)];
            params->exclusions[e][k] = regions[e].v[k];
        }
    params->nExclusions = n;
    // The ranges are kept both as given and as points of this header, so this must run again for
    // each spectrum with another scale.
    regions_ppm_to_points(header, regions, params->exclusionPoints, n);
}

// --- drawing helpers --------------------------------------------------------------------

MatchDrawLayout match_draw_layout(const int rect[4], int draw_layout, int text_height, int char_width) {
    MatchDrawLayout l;
    const int x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    // y points up, so the upper areas start at top. For rect {0, 0, 1000, 400} hu is 280 and top
    // 120, and lower is 119 high, one pixel short of them. Without draw_layout the right area
    // takes the full width and overlaps the left one.
    const int hu = static_cast<int>(h * 0.7);
    const int top = y + h - hu;
    const int left[4] = {x, top, w / 2, hu};
    const int right[4] = {draw_layout ? x + w / 2 : x, top, draw_layout ? w / 2 : w, hu};
    const int lower[4] = {x, y, w, top - y - 1};
    std::copy_n(left, 4, l.left);
    std::copy_n(right, 4, l.right);
    std::copy_n(lower, 4, l.lower);
    const int title[4] = {l.right[0], top + hu - text_height, l.right[2], text_height};
    std::copy_n(title, 4, l.title);
    const int tw = 25 * char_width;
    const int text[4] = {x + (w - tw) / 2, y + 2 * text_height, tw, text_height};
    std::copy_n(text, 4, l.text);
    return l;
}

void trace_trim_zero_ends(std::span<const std::int32_t> data, Region* region) {
    if (!region || data.empty()) return;
    const int size = static_cast<int>(data.size());
    // Columns are 1-based, hence the - 1 at each access. Both loops stop where first meets last,
    // so data of zeros alone still leaves a valid range.
    int first = std::clamp(region->first_col, 1, size), last = std::clamp(region->last_col, 1, size);
    while (first < last && data[static_cast<std::size_t>(first - 1)] == 0) ++first;
    while (last > first && data[static_cast<std::size_t>(last - 1)] == 0) --last;
    // Keeps three points of margin where there is room: with signal in 20 .. 80 of 100 points the
    // region becomes 17 .. 83.
    if (first > 3) first -= 3;
    if (last < size - 3) last += 3;
    region->first_col = first;
    region->last_col = last;
}

int match_trace_entry(const SpectrumHeader* entry, std::span<const std::int32_t> data, Region* region, int trim) {
    if (!entry || !region || entry->SI[0] < 1) return -1;
    *region = Region{1, 1, 1, entry->SI[0]};
    if (trim) trace_trim_zero_ends(data, region);
    return 0;
}

int match_open_2d_master(SpectrumHeader* master, int* fd) {
    if (!master || !fd) return -1;
    *fd = -1;
    // Success with *fd still -1: such a master has no open data file, so callers must test the
    // return value and not fd. Otherwise the caller owns the descriptor and closes it.
    if (master->file_flags & kFbFileCompressedOnly) return 0;  // read through its blocks
    *fd = io_open_2d_data(master);
    return *fd >= 0 ? 0 : -1;
}
