#include "statistics/StatObject.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "buckets/bucket_table.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"

std::unique_ptr<statObject> stat_object_new() {
    try {
        return std::make_unique<statObject>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void stat_object_clear(statObject* object) {
    if (object == nullptr) return;
    stat_object_free(object);
    *object = statObject{};
}

// Releases one owned table with its arrays.
static void stat_release_table(std::unique_ptr<BucketTable>& table) {
    if (table) bucket_table_free(table.get());
    table.reset();
}

void stat_object_free(statObject* object) {
    if (object == nullptr) return;
    stat_release_table(object->bt);
    stat_release_table(object->combinedBt);
    stat_release_table(object->yTable);
    for (std::vector<double>* v :
         {&object->scores, &object->cvScores, &object->loadings, &object->columnMeans, &object->columnStdDevs,
          &object->eigenvalues, &object->explainedVariance, &object->cumExplainedVariance, &object->distToModel,
          &object->t2AtNpc, &object->t2, &object->residualSums, &object->criticalT2, &object->criticalDist}) {
        std::vector<double>().swap(*v);
    }
    object->plsModel.reset();
    object->classModel.reset();
}

void stat_object_delete(statObject* object) {
    if (object == nullptr) return;
    stat_object_free(object);
    std::unique_ptr<statObject> owner(object);
}

// --- codes and labels ---

namespace {

constexpr const char* kContextLabels[] = {
    " Statistics context: unknown       ", " Statistics context: Bucketing     ",
    " Statistics context: PCA           ", " Statistics context: PLS           ",
    " Statistics context: Visualization ",
};
constexpr const char* kActionLabels[] = {
    "last action: unknown       ", "last action: bucketing     ", "last action: basic PCA     ",
    "last action: PCA TSV       ", "last action: PCA CV        ", "last action: Classifcation ",
    "last action: basic PLS     ", "last action: PLS TSV       ", "last action: PLS CV        ",
    "last action: Prediction    ",
};

// The refusal text of a required (only 1) or forbidden (only 0) action;
// null for codes without one.
const char* stat_action_refusal(int action, bool required) {
    switch (action) {
        case 1: return required ? "function available in bucketing context only"
                                : "function not available in bucketing context";
        case 2: return required ? "function available in basic PCA context only"
                                : "function not available in basic PCA context";
        case 3:
        case 7: return required ? "function available in testset validation context only"
                                : "function not available in testset validation context";
        case 4:
        case 8: return required ? "function available in cross validation context only"
                                : "function not available in cross validation context";
        case 5: return required ? "function available in classification context only"
                                : "function not available in classification context";
        case 6: return required ? "function available in basic PLS context only"
                                : "function not available in basic PLS context";
        case 9: return required ? "function available in prediction context only"
                                : "function not available in prediction context";
        default: return nullptr;
    }
}

// Shows text when there is one; null for the refusal.
BucketTable* stat_refuse(const char* text) {
    if (text != nullptr) msg_info(text);
    return nullptr;
}

std::atomic<int> g_stat_batch_mode{0};

}  // namespace

const char* stat_context_label(int context) {
    return context >= 0 && context < 5 ? kContextLabels[context] : "";
}

const char* stat_action_label(int action) { return action >= 0 && action < 10 ? kActionLabels[action] : ""; }

BucketTable* stat_check_context(statObject* object, int required_context, int required_action,
                                int forbidden_action) {
    if (object == nullptr) return stat_refuse("Developper: statObject is zero !");
    BucketTable* t = object->bt.get();
    if (t == nullptr || t->nUsedSpectra < 1 || t->nUsedBuckets < 1)
        return stat_refuse("open or create (new) bucket table first");
    if (required_context != 0 && object->statContext != required_context) {
        if (required_context == kStatContextPca) return stat_refuse("do PCA first");
        if (required_context == kStatContextPls) return stat_refuse("do PLS first");
        return nullptr;
    }
    if (required_action != 0 && object->currentStatAction != required_action)
        return stat_refuse(stat_action_refusal(required_action, true));
    if (forbidden_action != 0 && object->currentStatAction == forbidden_action)
        return stat_refuse(stat_action_refusal(forbidden_action, false));
    return t;
}

void stat_set_bucketing_state(statObject* object) {
    object->displayOptions.zoneGrouping = 0;
    object->lastStatAction = kStatActionNone;
    object->currentStatAction = kStatActionBucketing;
    object->statContext = kStatContextBucketing;
}

// --- display options ---

namespace {

// The seventeen user options in the order of the settings line.
std::array<int32_t*, 17> stat_option_fields(StatDisplayOptions& o) {
    return {&o.showGrid,       &o.additionalInfo,  &o.displayFlag1,   &o.displayFlag2,     &o.showExclusionAreas,
            &o.axisMode,       &o.extendedDisplay, &o.showPreparedSpectrum, &o.symbolRadius, &o.shortNameFlag,
            &o.titleRow,       &o.wordsToSkip,     &o.cursorLabel,    &o.usePointColour,   &o.showSolidBalls,
            &o.lastOption,     &o.useBucketArea};
}

constexpr const char kSeventeenInts[] = "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d";

}  // namespace

void stat_display_options_read(StatDisplayOptions* options) {
    StatDisplayOptions& o = *options;
    o = StatDisplayOptions{};
    std::array<int32_t*, 17> f = stat_option_fields(o);
    std::array<int, 17> v{};
    const int rc = settings_load(kStatDisplayOptionsKey, kSeventeenInts, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                 &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15],
                                 &v[16]);
    if (rc == 0) {
        for (std::size_t i = 0; i < f.size(); ++i) *f[i] = v[i];
    } else {
        o.symbolRadius = 5;
        o.showSolidBalls = 1;
        o.displayFlag1 = 1;
        o.displayFlag2 = 1;
        o.titleRow = 1;
        o.cursorLabel = 1;
        o.useBucketArea = 1;
        o.lastOption = 1;
    }
    o.titleRow = std::clamp(o.titleRow, 1, 10);
    o.useBucketScale = settings_load_int(kStatDisplayOptions2Key, 1);
}

int stat_display_options_write(const StatDisplayOptions& options) {
    StatDisplayOptions o = options;
    std::array<int32_t*, 17> f = stat_option_fields(o);
    const int rc = settings_save(kStatDisplayOptionsKey, kSeventeenInts, *f[0], *f[1], *f[2], *f[3], *f[4], *f[5],
                                 *f[6], *f[7], *f[8], *f[9], *f[10], *f[11], *f[12], *f[13], *f[14], *f[15], *f[16]);
    const int rc2 = settings_save_int(kStatDisplayOptions2Key, o.useBucketScale);
    return rc == 0 && rc2 == 0 ? 0 : -1;
}

void stat_group_ids_read(std::array<int32_t, 4>* settings) {
    std::array<int32_t, 4>& s = *settings;
    s = {};
    int v[4] = {};
    if (settings_load(kStatGroupIdsKey, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 0) {
        for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = v[i];
    } else {
        s[2] = 1;
        s[3] = 2;
    }
}

// --- the no-dialog flag ---

void stat_set_batch_mode(void) { g_stat_batch_mode.store(1); }
void stat_clear_batch_mode(void) { g_stat_batch_mode.store(0); }
int stat_batch_mode(void) { return g_stat_batch_mode.load(); }
