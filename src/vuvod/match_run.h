#pragma once
// The match run record: one master spectrum compared with a list of other
// spectra, with the run's options, the list of paths, per-entry result
// columns of 6,144 entries each and the work areas of the match methods.
//
// A run is created zeroed (or cloned); its buffers are allocated and freed
// apart from the record (a null buffer is not allocated). Buffers are owned
// by the record and released with it.
//
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "data/region.h"

struct SpectrumHeader;
struct GrRect;
struct Pattern;
struct MatchRun;

// --- limits ------------------------------------------------------------------------

inline constexpr int kMatchEntries = 6144;       // entries of every per-spectrum column
inline constexpr int kMatchMaxNames = 6142;      // paths a list is filled with
inline constexpr int kMatchNameSize = 192;       // characters of one path or name
inline constexpr int kMatchSlotSize = 193;       // text slots of the second name lists
inline constexpr std::size_t kMatchPoolSize = static_cast<std::size_t>(kMatchEntries) * kMatchNameSize;
inline constexpr int kMatchSlots = kMatchEntries;  // slots of the second name lists
inline constexpr std::size_t kMatchSlotPoolSize = static_cast<std::size_t>(kMatchSlots) * kMatchSlotSize;
inline constexpr int kMatchRegions = 64;         // regions per entry
inline constexpr int kMatchPredictionWords = 384;
inline constexpr int kMatchExclusions = 32;
inline constexpr int kMatchExclusionWords = 4 * kMatchExclusions;
inline constexpr int kMatchIntegrals = 2048;

// Run flags.
inline constexpr uint32_t kMatchCompleteTurn = 0x1;
inline constexpr uint32_t kMatchSelectedOnly = 0x2;
inline constexpr uint32_t kMatchQuiet = 0x4;
inline constexpr uint32_t kMatchOfferBases = 0x8;
inline constexpr uint32_t kMatchOfferTree = 0x10;
inline constexpr uint32_t kMatchFromSampleRun = 0x20;
inline constexpr uint32_t kMatchFromFileList = 0x40;
inline constexpr uint32_t kMatch2dList = 0x100;
inline constexpr uint32_t kMatchListFilled = 0x400;
inline constexpr uint32_t kMatchInteractive = 0x800;
inline constexpr uint32_t kMatchEscFails = 0x1000;
inline constexpr uint32_t kMatchProgress = 0x2000;

// Match method codes.
inline constexpr int kMatchPositional = 1;
inline constexpr int kMatchJres = 8;
inline constexpr int kMatchTopological = 16;
inline constexpr int kMatchLcStrip = 32;
inline constexpr int kMatchPrediction = 64;
inline constexpr int kMatchPattern = 128;
inline constexpr int kMatchSubSpectra = 256;
inline constexpr int kMatchPeakList = 512;
inline constexpr int kMatchSmallShift = 1024;
inline constexpr int kMatch2dOnly = 2048;
inline constexpr int kMatchLineshape = 4096;
inline constexpr int kMatchConstant = 16384;

// --- buffers -----------------------------------------------------------------------

// One owned, fixed-size buffer of a run: null until allocated, zero-filled
// when allocated. Copying a record copies its options only: a copied buffer
// starts empty, and assigning one record to another keeps the target's own
// buffer (what match_results_copy relies on).
template <class T>
class MatchBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "run buffers hold plain values");

public:
    MatchBuffer() = default;
    MatchBuffer(const MatchBuffer&) noexcept {}
    MatchBuffer& operator=(const MatchBuffer&) noexcept { return *this; }
    MatchBuffer(MatchBuffer&&) noexcept = default;
    MatchBuffer& operator=(MatchBuffer&&) noexcept = default;
    ~MatchBuffer() = default;

    // Allocates n zeroed values unless present; false when that failed.
    bool allocate(std::size_t n) {
        if (data_) return true;
        data_.reset(static_cast<T*>(std::calloc(n, sizeof(T))));
        size_ = data_ ? n : 0;
        return data_ != nullptr;
    }
    void reset() {
        data_.reset();
        size_ = 0;
    }
    T* get() const { return data_.get(); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }
    T& operator[](std::size_t i) const { return data_.get()[i]; }
    std::span<T> span() const { return {data_.get(), size_}; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
    std::size_t size_ = 0;
};

// The value text of one entry into text (cut to fit); its length.
using MatchValueText = int (*)(const MatchRun& run, int index, std::span<char> text);

// --- the record --------------------------------------------------------------------

struct MatchRun {
    int32_t application = 0;                 // 0 general match, 2 parallel-synthesis verification
    const SpectrumHeader* master = nullptr;  // not owned; null: no master
    const Region* master_region = nullptr;   // not owned
    const GrRect* draw_rect = nullptr;       // not owned; null: the tool's drawing area
    int32_t draw_layout = 0;
    MatchBuffer<char*> names;                // null-terminated, into name_pool
    MatchBuffer<char> name_pool;             // paths packed one after the other
    MatchBuffer<char*> alt_names;            // optional, 193-byte slots of alt_pool
    MatchBuffer<char> alt_pool;
    int32_t count = 0;                       // 0: not counted yet
    MatchBuffer<char*> ms_names;             // optional, slots of ms_pool
    MatchBuffer<char> ms_pool;
    MatchBuffer<char*> mol_names;            // optional, slots of mol_pool
    MatchBuffer<char> mol_pool;
    MatchBuffer<int32_t> aux_values;         // optional
    MatchBuffer<int32_t> mixture_counts;
    MatchBuffer<float> intensity;            // 0 .. 1
    MatchBuffer<float> lineshape;            // 0 .. 1
    MatchBuffer<int32_t> ms_results;         // optional: 1 confirmed, 0 not, -1 none
    MatchBuffer<int32_t> disappeared;
    MatchBuffer<int32_t> user_results;       // 0 none, 1 +, 2 ?, 3 -
    MatchBuffer<float> ratio_diffs;          // fractions
    float max_ratio_diff = 0.0f;
    float threshold_high = 0.0f;             // green from here (settings default 0.75)
    float threshold_low = 0.0f;              // red up to here (settings default 0.5)
    int32_t check_ratios = 0;
    int32_t check_disappearing = 0;
    uint32_t flags = 0;
    int32_t selected = 0;
    int32_t method = 0;
    int32_t projection_mode = 0;
    int32_t zero_if_no_intensity = 0;
    int32_t lineshape_mode = 0;              // 1: two scores per entry
    float shift_variation = 0.0f;
    int32_t noise_mode = 0;
    int32_t noise_level = 0;
    int32_t ref_noise_mode = 0;
    float ref_signal_percentage = 0.0f;
    int32_t check_min_conc = 0;
    float min_conc = 0.0f;                   // mM
    int32_t area_mode = 0;
    float max_coupling = 0.0f;
    float min_linewidth = 0.0f;
    int32_t strip_height = 0;
    int32_t strip_shift = 0;
    int32_t strip_first_row = 0;
    int32_t strip_last_row = 0;
    int32_t prediction_count = 0;
    MatchBuffer<float> predictions;          // kMatchPredictionWords
    int32_t exclusion_count = 0;             // at most 32
    MatchBuffer<float> exclusions;           // [32][4] ppm: F2 from, F2 to, F1 from, F1 to
    float noise_factor = 0.0f;               // 0 means 3.0
    int32_t pattern_mode = 0;                // -1 no pattern regions, 3 pattern regions only
    char pattern_file[kMatchNameSize] = {};
    char result_file[kMatchNameSize] = {};
    char result_folder[kMatchNameSize] = {};  // folder of the verification results
    int32_t concentration_mode = 0;
    int32_t which_norm = 0;
    float ref_signal_ppm = 0.0f;
    double user_factor = 0.0;
    float min_shift = 0.0f;                  // ppm one region must move at least; negative: no test
    const Pattern* pattern = nullptr;        // not owned
    const Pattern* disappear_pattern = nullptr;  // regions of a signal that must vanish; not owned
    MatchBuffer<double> master_integrals;    // kMatchIntegrals
    MatchBuffer<double> entry_integrals;     // kMatchIntegrals
    MatchBuffer<int32_t> ext_values_a;       // optional
    MatchBuffer<int32_t> ext_values_b;       // optional
    MatchBuffer<double> values;
    MatchBuffer<double> concentrations;      // mM
    MatchBuffer<int32_t> region_counts;      // at most 64 each
    MatchBuffer<Region> master_regions;      // [6144][64]
    MatchBuffer<Region> entry_regions;       // [6144][64]
    double region_values_master[kMatchRegions] = {};
    double region_values_entry[kMatchRegions] = {};
    double desc_from[kMatchRegions] = {};    // described signals: upper ppm end
    double desc_to[kMatchRegions] = {};      // and lower ppm end
    MatchBuffer<double> region_results_a;    // optional [count][64], allocated by the caller
    MatchBuffer<double> region_results_b;
    int32_t desc_use[kMatchRegions] = {};   // 1: the described signal takes part
    int32_t desc_count = 0;                  // described signals, at most 64
    MatchBuffer<int32_t> panel_rows;         // letter code 'A'..'Z' or a number
    MatchBuffer<int32_t> panel_cols;
    int32_t sort_results = 0;
    void* fit_window = nullptr;              // drawing target of the fit display; null: none
    int32_t show_fit = 0;                    // 1: redraw the fit display on every improvement
    int32_t use_extern = 0;
    char extern_file[kMatchNameSize] = {};
    MatchBuffer<int32_t> ints_b;
    int32_t lcms_mode = 0;                   // 0 NMR, 1 NMR and LC-MS, 2 NMR and external results
    char input_file[kMatchNameSize] = {};
    int32_t report_mismatch = 0;             // 1: report described signals missing in the reference
    int32_t fit_errors = 0;                  // entries whose region fit failed; never cleared here
    char compound_name[kMatchNameSize] = {};
    MatchValueText value_text = nullptr;     // chosen by match_set_value_function
    int32_t stop_requested = 0;              // 1: the user stopped the lineshape match
    double compound_range[2] = {};           // the described compound's upper and lower ppm
};

// --- buffers and records -----------------------------------------------------------

// Allocates the buffers that are still null. 1 when all are present, 0 when
// one failed (those made before stay, match_run_free frees them).
int match_run_alloc(MatchRun* run);
// The optional lists (ms, mol, alt names with their pools, aux values, MS
// results, the two extra integer columns): 1 or 0 as match_run_alloc.
int match_run_alloc_lists(MatchRun* run);
// Frees every buffer of the two allocations; the record stays usable.
void match_run_free(MatchRun* run);
// Frees the record with its buffers and clears the pointer.
void match_run_delete(std::unique_ptr<MatchRun>* run);
// A new record with a copy of src (src's count recounted from its names
// first): 0, or -1 when the buffers cannot be allocated.
int match_run_clone(MatchRun* src, std::unique_ptr<MatchRun>* out);
// Makes dst a copy of src; dst must have its buffers.
void match_results_copy(const MatchRun& src, MatchRun* dst);

// --- entries -------------------------------------------------------------------------

// Puts the paths into names (densely into name_pool, each cut to 192
// characters, at most 6,142), ends the list with null and sets count.
// Needs the buffers. The number of names put in.
int match_run_set_names(MatchRun* run, std::span<const char* const> paths);
// Puts text (cut to 192 characters) into slot index of a second-name list
// (alt_names, ms_names or mol_names with its pool). -1 when the list is
// not allocated or index is outside its 6,112 slots.
int match_run_set_slot_text(MatchBuffer<char*>& list, MatchBuffer<char>& pool, int index, const char* text);
// The names of the list up to its null entry.
std::vector<std::string> match_run_names(const MatchRun& run);
// count 0: the number of names before the null entry; else unchanged.
void match_count_spectra(MatchRun* run);
// Keeps the entries whose value reaches threshold plus the n_extra best of
// the rest (values above 0 only) and compacts the list. The scores come
// from the two columns given (null: the run's own). The new count, or -1
// ("out of memory").
int match_keep_top(MatchRun* run, const float* lineshape_scores, const float* intensity_scores, int n_extra,
                   float threshold);
// Entry i of src to position j of dst: every per-entry column (names and
// second names as pointers, scores, checks, panel codes, extra columns and
// the region rows).
void match_move_entry(MatchRun* dst, int j, const MatchRun& src, int i);
// First entry below count whose name equals path by path_equal; -1.
int match_find_spectrum(const MatchRun& run, const char* path);
// Sorts the first count entries by score, highest first, moving every
// per-entry column along.
void match_sort_results(MatchRun* run);
// Deletes the "mm" companion of a data set: the deletion's result, or -1
// when it does not exist.
int remove_mm_companion(const SpectrumHeader* header);

// The score of an entry: the mean of both scores with lineshape_mode set,
// else the intensity score.
float match_entry_value(const MatchRun& run, int index);

// Owns a stand-alone run.
using MatchRunOwner = std::unique_ptr<MatchRun>;
