#pragma once
// The statistics workspace record: the bucket table under analysis, the
// statistical context and the last actions, the PCA, classification and PLS
// results and the display options of the statistics plots.
//
// Every result array is 1-based in the manner of the bucket tables: entry 0
// of a vector indexed by spectrum, bucket or PC holds no value. A matrix of
// results (scores, cvScores, loadings, distToModel, t2) is stored one column
// per PC, each column holding rows + 1 entries (entry 0 unused): the value of
// PC k (1-based) for row i (1-based) is at [(k - 1) x (rows + 1) + i]. The
// rows are the table's spectra (scores, cvScores, distToModel, t2) or its
// buckets (loadings), counted as the arrays were allocated
// (bt->nSpectra, bt->nBuckets).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/shared_records.h"

struct PlsModel;    // the PLS model of a workspace
struct ClassModel;  // the SIMCA class model read from a model folder

// Owning pointers to the model records; the code that makes a model passes
// the function that frees it.
using PlsModelPtr = std::unique_ptr<PlsModel, void (*)(PlsModel*)>;
using ClassModelPtr = std::unique_ptr<ClassModel, void (*)(ClassModel*)>;

inline constexpr int kStatObjectNameSize = 192;

// Codes of statContext.
enum StatContext : int32_t {
    kStatContextUnknown = 0,
    kStatContextBucketing = 1,
    kStatContextPca = 2,
    kStatContextPls = 3,
    kStatContextVisualization = 4,
};

// Codes of currentStatAction and lastStatAction.
enum StatAction : int32_t {
    kStatActionNone = 0,
    kStatActionBucketing = 1,
    kStatActionBasicPca = 2,
    kStatActionPcaTestSet = 3,
    kStatActionPcaCrossValidation = 4,
    kStatActionClassification = 5,
    kStatActionBasicPls = 6,
    kStatActionPlsTestSet = 7,
    kStatActionPlsCrossValidation = 8,
    kStatActionPrediction = 9,
};

// Display options and plot-selection state of the statistics plots. The
// user options come first, in the order of the settings line
// "stat_disp_options"; the plot and display commands keep their state
// after them.
struct StatDisplayOptions {
    // --- user options, in the order of the settings line ---
    int32_t showGrid = 0;
    int32_t additionalInfo = 0;        // 0 none, 1 names, 2 short names, 3 titles
    int32_t displayFlag1 = 0;          // set to 1 whenever the options form opens
    int32_t displayFlag2 = 0;          // set to 1 whenever PLS plots are shown
    int32_t showExclusionAreas = 0;
    int32_t axisMode = 0;              // 0 none, 1 inside, 2 outside, 3 centred
    int32_t extendedDisplay = 0;       // scores overview and 1D loadings
    int32_t showPreparedSpectrum = 0;  // special integration mode
    int32_t symbolRadius = 0;
    int32_t shortNameFlag = 0;
    int32_t titleRow = 0;              // 1 .. 10
    int32_t wordsToSkip = 0;
    int32_t cursorLabel = 0;           // 0 names, 1 short names, 2 titles
    int32_t usePointColour = 0;
    int32_t showSolidBalls = 0;
    int32_t lastOption = 0;
    int32_t useBucketArea = 0;
    // own key "stat_disp_options2"
    int32_t useBucketScale = 0;
    // --- state written by the statistics commands ---
    int32_t zoneGrouping = 0;   // 0 after a load; 2 once grouped by the critical zones
    int32_t resultDisplay = 0;  // 1 while PCA results may be shown
    // --- state kept by the plots and displays ---
    int32_t loadings1dFlag = 0;
    std::array<char, 128> loadings1dText{};
    int32_t plsValidationFlag = 0;
    double displayScale = 0.0;
    int32_t unitAnnotationBits = 0;  // bit 0 units, bit 1 annotations
    int32_t hotellingSwitch = 0;
    int32_t groupEllipseSwitch = 0;
    double scoresMargin = 0.0;
    double loadingsMargin = 0.0;
    int32_t colourByGroup = 0;
    int32_t t2LimitFlag = 0;
    int32_t distLimitFlag = 0;
    // --- the choice of the PCA model plot set ---
    int32_t influencePlot = 1;
    int32_t hotellingPlot = 1;
    int32_t explainedVariancePlot = 1;
    int32_t scoresPlots = 1;
    int32_t loadingsPlots = 1;
    int32_t pairA = 1, pairB = 2;          // the last user PC pair
    int32_t userPairs = 0;                 // show the pairs of userPcText
    std::array<int32_t, 5> pairFlags{1, 0, 0, 0, 0};  // PC 1/2, 3/4, 5/6, 7/8, 9/10
    int32_t replacePlots = 1;              // new scores and loadings plots replace the old ones
    int32_t askPlots = 0;                  // 1: the plot-set form opens before the set is built
    std::array<char, 128> userPcText{};
    std::array<int32_t, 33> loadings1dPcs{};  // 0-ended
    std::array<char, 128> nameCorrespondenceKey{};  // key of the spectrum-name comparison, "" off
};

// One statistics workspace. Fields in the record's order; the bucket tables,
// the result arrays and the models are owned by the record and freed by
// stat_object_free.
struct statObject {
    std::array<char, kStatObjectNameSize> statObjectName{};
    int32_t objectType = 0;
    int32_t statContext = 0;         // StatContext
    int32_t lastStatAction = 0;      // StatAction
    int32_t currentStatAction = 0;   // StatAction
    int32_t svdDoneFlag = 0;         // 1: the decomposition may be reused
    int32_t changeNumberOfPcFlag = 0;
    std::unique_ptr<BucketTable> bt;          // the table under analysis (X block)
    std::unique_ptr<BucketTable> combinedBt;  // second table of the combined covariance tool
    std::unique_ptr<BucketTable> yTable;      // Y table of PLS
    StatDisplayOptions displayOptions;
    std::array<int32_t, 4> groupIdSettings{};  // key "stat_group_ids"; defaults 0, 0, 1, 2
    int32_t maxPc = 0;                 // PCs computed
    int32_t nPc = 0;                   // PCs in use (2 .. maxPc)
    std::vector<double> scores;        // spectra x PC
    std::vector<double> cvScores;      // cross-validated scores, spectra x bucket
    std::vector<double> loadings;      // buckets x PC
    std::vector<double> columnMeans;   // buckets + 1
    std::vector<double> columnStdDevs; // buckets + 1
    std::vector<double> eigenvalues;   // maxPc + 1
    std::vector<double> explainedVariance;     // percent, maxPc + 1
    std::vector<double> cumExplainedVariance;  // percent, maxPc + 1
    std::vector<double> distToModel;   // spectra x PC
    std::vector<double> t2AtNpc;       // spectra + 1
    std::vector<double> t2;            // spectra x PC
    std::vector<double> residualSums;  // maxPc + 1
    double ellipseConfidence = 0.0;    // fraction, group ellipses
    double confidence = 0.0;           // fraction, critical limits (0.95 for 95 %)
    std::vector<double> criticalT2;    // maxPc + 1, -1 where none exists
    double confidenceUsed = 0.0;       // fraction the limits were last computed with
    std::vector<double> criticalDist;  // maxPc + 1, -1 where none exists
    int32_t scoresPcX = 0;
    int32_t scoresPcY = 0;
    int32_t selectedSpectrum = 0;      // 1-based, 0 none
    int32_t varianceScalingMode = 0;   // 0 none, 1 unit variance, 2 Pareto
    PlsModelPtr plsModel{nullptr, nullptr};
    ClassModelPtr classModel{nullptr, nullptr};
};

// A zeroed record; null when memory runs out.
std::unique_ptr<statObject> stat_object_new();
// Sets every field of the record to zero, freeing what it owns.
void stat_object_clear(statObject* object);
// Frees everything the record owns (both bucket tables, the Y table, every
// result array, both models) and nulls those fields; the record itself and
// its name, codes and options stay. A null object is ignored.
void stat_object_free(statObject* object);
// stat_object_free, then the record itself. A null object is ignored.
void stat_object_delete(statObject* object);

// --- codes, guard and options of a record ---

// The workspace-list labels of a context (0..4) and of an action (0..9);
// "" outside.
const char* stat_context_label(int context);
const char* stat_action_label(int action);

// The guard every statistics command calls first: the object's table when
// the command may run, else null after showing the reason (msg_info). A
// zero requirement is none. A refusal changes nothing.
BucketTable* stat_check_context(statObject* object, int required_context, int required_action,
                                int forbidden_action);

// Sets the record to the bucketing state of a freshly loaded table:
// context 1, current action 1, last action 0, zone grouping 0.
void stat_set_bucketing_state(statObject* object);

// Settings keys of the display options.
inline constexpr const char kStatDisplayOptionsKey[] = "stat_disp_options";
inline constexpr const char kStatDisplayOptions2Key[] = "stat_disp_options2";
inline constexpr const char kStatGroupIdsKey[] = "stat_group_ids";

// Zeroes the options and reads them from the settings (defaults when the
// key cannot be read); the title row is clamped to 1..10.
void stat_display_options_read(StatDisplayOptions* options);
// Writes the user options to the settings. 0, or -1.
int stat_display_options_write(const StatDisplayOptions& options);
// The four group-id display settings from "stat_group_ids" (0, 0, 1, 2
// without the key).
void stat_group_ids_read(std::array<int32_t, 4>* settings);

// The process-wide no-dialog flag of the server and batch requests.
void stat_set_batch_mode(void);
void stat_clear_batch_mode(void);
int stat_batch_mode(void);
