#pragma once
// Records of the mass-spectrometry code: the scan table of an MS data set,
// the 24-byte point/peak record of a run, adducts, ion traces, molecular
// weight candidates and MS library entries.
//
// Records only: the operations live in data/io_ms.h and data/io_ms_2.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SpectrumHeader;

// Lengths of the scan table's texts (buffer sizes, terminator included).
inline constexpr std::size_t kMsIonisationSize = 16;   // at most 15 characters
inline constexpr std::size_t kMsScanTextSize = 128;    // at most 127 characters
inline constexpr int kMsMaxMsmsChildren = 16;

// Sources of a scan table.
inline constexpr int kMsSourceCdf = 0;
inline constexpr int kMsSourceAscii = 1;
inline constexpr int kMsSourceSingle = 2;  // one MS spectrum (a "1rm" reference spectrum)

// One MS/MS child of the current scan.
struct MsMsmsChild {
    int scan = 0;           // scan number (0-based)
    float precursor = 0.0f; // precursor m/z taken from the scan description
    int point = 0;          // point of the precursor on the MS 1D axis
};

// The scan table of an MS data set. The per-scan vectors all hold
// scan_count entries after ms_alloc_scan_arrays; ms_free_buffers empties
// them.
struct MsScanTable {
    int source = 0;         // kMsSource*
    int scan_count = 0;
    int ms1_count = 0;
    int msn_count = 0;
    char ionisation[kMsIonisationSize] = {};
    int spectrum_type = 0;  // 0 line (centroided), 1 profile

    std::vector<double> scan_time;        // minutes
    std::vector<char> scan_polarity;      // '+' or '-'; one spare byte
    std::vector<int> scan_level;          // 1 MS, 2 MS/MS, ...; 0 unknown
    std::vector<int> scan_row;            // row in the converted 2D matrix
    std::vector<int> msms_count;          // MS/MS scans belonging to this scan
    std::vector<double> scan_mass_min;
    std::vector<double> scan_mass_max;
    std::vector<int> scan_points;
    std::vector<double> scan_extra;       // profile runs: number after the point count
    std::vector<std::string> scan_text;   // descriptions, at most 127 characters each

    int current_scan = 0;
    int msms_child_count = 0;
    MsMsmsChild msms_children[kMsMaxMsmsChildren] = {};
};

// One point or peak of a run: 24 bytes, stored as it is in ".msPeaks" files.
struct MsPeakEntry {
    double mass = 0.0;
    double retention_time = 0.0;  // minutes
    double intensity = 0.0;
};
static_assert(sizeof(MsPeakEntry) == 24, "MsPeakEntry is stored as 24 raw bytes");

// The parts of the viewer's MS data set that the MS code reads and writes.
// The viewer fills one of these from its DataSetMS; all pointers belong to
// the data set.
struct DataSetMSView {
    SpectrumHeader* header = nullptr;        // the data set's header slot
    SpectrumHeader* msms_header = nullptr;   // second (MS/MS) header, may be null
    MsScanTable* scans = nullptr;
};

// One adduct of the adduct table (160 bytes).
struct MsAdduct {
    char name[64] = {};       // "unknown" by default
    char ion[64] = {};        // sum formula of the ion, "H" by default
    char sign = 0;            // '+' or '-'
    double ionMass = 0.0;     // m/z offset; 0: from the ion formula
    int nMolecule = 0;        // 1 by default
    int charge = 0;           // 1 by default; negative for negative ions
    int ranking = 0;          // 100 by default
};
static_assert(sizeof(MsAdduct) == 160);

// An ion trace over neighbouring scans (56 bytes).
struct MsTrace {
    double mass = 0.0;        // of the strongest peak
    double time = 0.0;
    double intensity = 0.0;
    double mass_low = 0.0;    // mass * (1 - ppm * 1e-6)
    double mass_high = 0.0;   // mass * (1 + ppm * 1e-6)
    int first_row = 0;        // time rows of the run's 2D header, from 0
    int last_row = 0;
    char polarity = 0;
};
static_assert(sizeof(MsTrace) == 56);

inline constexpr int kMsMaxAdductsPerPolarity = 16;

// A molecular-weight candidate (120 bytes).
struct MsWeightCandidate {
    int matches = 0;                              // adducts whose ion was found
    int adduct_hits[kMsMaxAdductsPerPolarity] = {}; // by list position
    int rank_sum = 0;
    int adduct_count = 0;                         // adducts of the polarity's list
    int isotope_parent = 0;                       // an isotope of it was removed
    char polarity = 0;
    double mw = 0.0;
    double ion_mass = 0.0;
    double time = 0.0;
    double intensity = 0.0;                       // -1.0: dropped
};
static_assert(sizeof(MsWeightCandidate) == 120);

// One spectrum of an imported MS library (filled by the importer).
struct MsLibraryEntry {
    std::string compound;     // folder of the compound in the spectra base
    char polarity = '+';
    std::string ionisation;
    int ms_level = 1;         // below 2 MS, 2 or more MS/MS
    double product_ion = 0.0;
    double precursor_ion = 0.0;
    double retention_time = 0.0;
    double mass_from = 0.0;
    double mass_to = 0.0;
    int peak_count = 0;
};
