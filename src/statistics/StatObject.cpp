/*
 * Creates, empties and destroys the statistics workspace record; clearing and deletion both go
 * through stat_object_free first, so the tables, result arrays and models are released in one
 * place.
 */
#include "statistics/StatObject.h"

#include <new>

#include "buckets/bucket_table.h"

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
        // Swapping with an empty temporary gives the storage back, where clear() would keep the
        // capacity allocated.
        std::vector<double>().swap(*v);
    }
    object->plsModel.reset();
    object->classModel.reset();
}

void stat_object_delete(statObject* object) {
    if (object == nullptr) return;
    stat_object_free(object);
    // The temporary owner deletes the record at the end of this scope, so the caller must have
    // released it from its own unique_ptr beforehand.
    std::unique_ptr<statObject> owner(object);
}
