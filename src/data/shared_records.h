#pragma once
// Plain records that the data layer fills or reads but whose operations live
// in higher layers: the peak record of the peak lists (operations in
// src/peaks) and the bucket parameters and bucket table (operations in
// src/buckets). Records only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/cpr_reader.h"
#include "data/dump_lib.h"

// ------------------------------------------------------------ peak record

// One excluded area in ppm: 1D {high end, low end, 0, 0}; 2D {w2 high, w2 low,
// w1 high, w1 low}. A slot whose first two values are both 0 is empty.
struct ExclusionRegion {
    float v[4];
};
inline constexpr int kExclusionSlots = 32;

// One peak of a data set's peak list (104 bytes).
struct PeakRecord {
    int32_t type = 0;        // PeakType: 0 read/converted, 1 auto-picked, 2 user, 4 centre of gravity
    float quality = 0.0f;
    float w1 = 0.0f;         // axis 1 (rows), 1-based fractional points
    float w2 = 0.0f;         // axis 2 (columns); the position of a 1D peak
    float w3 = 0.0f;         // axis 3 of 3D data sets
    float w4 = 0.0f;
    double intensity = 0.0;  // stored integer units
    double volume = 0.0;     // MS 1D: percent of the largest peak
    double idistance = 0.0;
    double vdistance = 0.0;
    char name[40] = {};
    int32_t reserved = 0;
};
static_assert(sizeof(PeakRecord) == 104);
static_assert(offsetof(PeakRecord, intensity) == 24);
static_assert(offsetof(PeakRecord, name) == 56);
static_assert(offsetof(PeakRecord, reserved) == 96);

enum PeakType : int32_t {
    kPeakTypeRead = 0,
    kPeakTypeAutoPicked = 1,
    kPeakTypeUser = 2,
    kPeakTypeCentreOfGravity = 4,
};

// ------------------------------------------------------------ bucket records

inline constexpr int kBucketMaxExclusions = 32;
inline constexpr int kBucketMaxDiagonal = 1024;
inline constexpr std::size_t kBucketNameSize = 192;   // per spectrum path / short name
inline constexpr std::size_t kBucketTitleSize = 128;

// The block reader of the spectrum being bucketed. A copy of a parameter
// record never shares the reader's open files or buffers: copies start with
// a fresh, closed reader.
struct BucketReaderSlot {
    CprReader reader;
    BucketReaderSlot() = default;
    BucketReaderSlot(const BucketReaderSlot&) {}
    BucketReaderSlot& operator=(const BucketReaderSlot&) { return *this; }
    BucketReaderSlot(BucketReaderSlot&&) = default;
    BucketReaderSlot& operator=(BucketReaderSlot&&) = default;
};

// Bucketing parameters, also the working record of the bucketing of one
// spectrum. Every field starts at zero.
struct BucketParams {
    int32_t dataType = 0;        // 64 NMR, 4 / 0x80000 MS, 1024 HPLC, 16384 POINT, 0x100000 LC-MS
    int32_t dataSource = 0;      // 1 NMR data sets, 16 LC-MS analysis folders, 2048 HPLC traces
    int32_t unitCode1 = 0;       // 4 ppm, 64 m/z, 128 min, 2 plain values
    int32_t unitCode2 = 0;
    char unitName1[16] = {};
    char unitName2[16] = {};
    float from[4] = {};          // per axis: border where the first bucket starts
    float to[4] = {};            // per axis: border where the last bucket ends
    float height = 0.0f;         // bucket size on axis 1
    float width = 0.0f;          // bucket size on axis 2
    float calib[2] = {};         // "calib0", "calib1"
    float calibDelta[2] = {};    // "delta0", "delta1"
    float normPeak[2] = {};
    float normPeakDelta[2] = {};
    float baselineStart[2] = {};
    float baselineStop[2] = {};
    int32_t nBuckets1 = 0;
    int32_t nBuckets2 = 0;
    int32_t calibration = 0;
    int32_t calibrationAction = 0;
    int32_t baseline = 0;
    int32_t baselineAction = 0;
    int32_t reduction = 0;
    std::vector<float> output;   // bucketed values of the last spectrum (owned)
    int32_t dimension = 0;
    int32_t integrationMode = 0;
    int32_t noiseLevel = 0;
    int32_t trMode = 0;          // "intensity_mode"
    float trMin = 0.0f;          // "intensity_min"
    float trMax = 0.0f;
    int32_t scaleMode = 0;       // 0 largest, 1 normalisation region, 2 sum, 3 none
    int32_t uniqueNormPeak = 0;
    int32_t generation = 0;
    int32_t byteOrder = 0;       // 0 little-endian, 1 big-endian
    float multiplier = 0.0f;
    int32_t format = 0;
    int32_t triangle = 0;
    char delimiter = 0;
    int32_t nExclusions = 0;
    float normRegion[4] = {};    // left, right, bottom, top
    float exclusions[kBucketMaxExclusions][4] = {};
    int32_t exclusionPoints[kBucketMaxExclusions][4] = {};
    int32_t diagonalSums = 0;
    double maxValue = 0.0;
    double minValue = 0.0;
    float scaledMax = 0.0f;
    float scaledMin = 0.0f;
    int32_t gap = 0;
    int32_t nDiagonal = 0;
    float diagonalPosition[kBucketMaxDiagonal] = {};
    float diagonalSum[kBucketMaxDiagonal] = {};
    int32_t diagonalRow[kBucketMaxDiagonal] = {};
    int32_t diagonalColumn[kBucketMaxDiagonal] = {};
    int32_t patScale = 0;
    BucketReaderSlot reader;
    int32_t dataFile = 0;        // open file of the spectrum, -1 when none
    int32_t prepared = 0;
    int32_t spikeRemoval = 0;    // "spike removal"
    double dmass = 0.0;          // "dmass"
    int32_t cleanUp = 0;         // "clean-up"
    int32_t deisotoping = 0;     // "deisotoping"
    int32_t columnScaling = 0;   // column scaling of the last PCA: 0 none, 1 unit variance, 2 Pareto
};

// One bucket's descriptor (152 bytes, stored in this form).
struct BucketDescriptor {
    double values[9] = {};
    char label[80] = {};
};
static_assert(sizeof(BucketDescriptor) == 152);

// Per-spectrum id columns (column 2 initialID, column 3 userDefID).
struct SpectrumAttributeColumns {
    int32_t columnCount = 4;
    std::vector<int32_t> values[4];       // nSpectra entries each (all spectra)
    std::vector<int32_t> usedValues[4];   // spectra in use, in use order
};

// A bucket table: spectra by buckets with everything needed to use and
// reproduce it.
struct BucketTable {
    DataLocation location;
    int32_t parsLoaded = 0;
    int32_t imported = 0;
    std::vector<float> exclusionCopy;        // four values per region
    int32_t msSource = 0;                    // LC-MS: 0 XML result file, 1 "Analysis.ascii", 2 not chosen
    double msThreshold = 0.0;
    std::vector<char> pathBlock;             // nSpectra x 192
    std::vector<char*> spectrumPaths;        // into pathBlock
    std::vector<char*> usedSpectrumPaths;
    std::vector<char> shortNameBlock;        // nSpectra x 192
    std::vector<char*> shortNames;
    std::vector<char*> usedShortNames;
    std::vector<std::unique_ptr<char[]>> titles;  // 128 bytes each, null when not read
    std::vector<char*> usedTitles;           // borrowed from titles
    int32_t nSpectra = 0;
    int32_t nBuckets = 0;
    int32_t nUsedSpectra = 0;
    int32_t nUsedBuckets = 0;
    std::vector<int32_t> usedSpectrumIndex;  // nSpectra + 1, 1-based entries
    std::vector<int32_t> usedBucketIndex;    // nBuckets + 1
    std::vector<int32_t> bucketExcluded;     // nBuckets + 1
    double computedScale = 0.0;
    double fixedScale = 0.0;
    double varianceThreshold = 0.0;
    double minVariance = 0.0;
    int32_t statFlag1 = 0;
    int32_t statFlag2 = 0;
    std::vector<double> data;                // nBuckets x (nSpectra + 1)
    std::vector<double> usedData;            // same shape
    int32_t statWord = 0;
    std::vector<BucketDescriptor> descriptors;   // empty until built or read
    std::unique_ptr<SpectrumAttributeColumns> attributes;
    std::unique_ptr<BucketParams> b;
};
