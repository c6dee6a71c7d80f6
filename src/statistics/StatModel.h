#pragma once
// Class models and classification: a workspace's PCA model is saved as a
// class-model folder (StatIO.h), and new spectra are bucketed like the
// model's training table, projected onto the model and grouped by their
// distance to the model and Hotelling T2 relative to its critical limits.
// stat_classify_spectra serves the profiling tool and the batch tools.
//
// GUI thread only.
#include <cstdint>

#include "platform/win_types.h"
#include "statistics/StatObject.h"

struct DataLocation;
struct ShellRecord;

// Groups of a classified spectrum from its relative distance d and
// relative T2 t: 1 d < 1 and t > 1, 2 d > 1 and t < 1, 3 both above 1,
// 0 otherwise (a ratio of exactly 1 counts as within).
int class_group_of(double d, double t);

// Group, d and t of working row i + 1 (i 0-based) of a classified object
// at its nPc; any output may be null.
void stat_class_group(const statObject* object, int i, int* group, double* d, double* t);

// The classification of an object: the model of the folder model (null:
// the source form asks) is read, the spectra of list (count names; null:
// the user selects them) are bucketed like the model's table and projected
// onto the model. Leaves the object in context 2 with action 5. 0, or -1
// with the object's contents freed.
int stat_classify(statObject* object, const char* model, const char* const* list, int count);

// Buckets the spectra (list, or the user's selection) like the model's
// table into the session folder "classify_bucket_table" (location out) and
// loads the result into the object. The number of new spectra, or -1.
int stat_classification_table(statObject* object, DataLocation* location, const DataLocation* model_table,
                              const char* const* list, int count);

// Classifies the count spectra of list against the model folder without a
// form: per spectrum i the group, t and d (the last two when their arrays
// are given). With a window the model's training spectra are merged in and
// the results are shown there. 0, or -1 (model unreadable, classification
// failed, memory exhausted).
int stat_classify_spectra(ShellRecord* window, const char* model, const char* const* list, int count, int display,
                          double* relative_t2, double* relative_dist, int* groups);

// Appends the model's training spectra with their stored distances and T2
// values behind the object's own spectra, which are marked with 1 in both
// classification marker columns. 0 or -1.
int stat_merge_model_spectra(const DataLocation* model, statObject* object);

// Frees the object's class model with every array it owns.
void stat_class_model_free(statObject* object);

// Menu commands "Save as class model" and "Classify".
void stat_save_class_model(plat::Window widget, void* window, void* call_data);
void stat_classify_cmd(plat::Window widget, void* window, void* call_data);
// "View result table": the latest classification report again.
void show_last_classification_result(plat::Window widget, void* window, void* call_data);
