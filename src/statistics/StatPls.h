#pragma once
// PLS regression of the statistics tool: the eigenvector form of PLS2 on a
// bucket table (X, spectra by buckets) and a Y table (the same spectra by y
// variables), RMSEC, cross validation by blocks of left-out spectra,
// test-set validation and prediction with a stored model.
//
// Storage as in StatLinAlgebra.h: 1-based, a matrix of r rows is columns of
// r + 1 doubles. n spectra, p X columns, q Y columns, A components.
//
// GUI thread only: the engine keeps scratch storage at module level and is
// not re-entrant (one calculation at a time per process).
#include <cstdint>
#include <vector>

#include "data/dump_lib.h"

struct statObject;
struct BucketTable;

// The PLS model of a workspace; fields in the record's order. The n-row
// matrices have spectrumCount rows, the component vectors A + 1 entries.
struct PlsModel {
    int refitMode = 0;               // 1: a prediction refits on the training list first
    DataLocation resultLocation;     // where prediction reports go
    DataLocation modelLocation;      // the model's folder; its name is the predictor name
    DataLocation sourceLocation;     // where spectra to predict come from
    const double* xData = nullptr;   // borrowed X working matrix (n x p), only while a calculation runs
    const double* yData = nullptr;   // borrowed Y working matrix (n x q)
    std::vector<double> yFitted;     // n x q, working units with the Y means added back
    std::vector<double> xTrain;      // training rows of xData
    std::vector<double> yTrain;      // training rows of yData
    std::vector<double> xResidual;   // n x p (E)
    std::vector<double> yResidual;   // n x q (F)
    std::vector<double> xMean;       // p
    std::vector<double> yMean;       // q
    std::vector<double> xStdDev;     // p
    std::vector<double> yStdDev;     // q
    double ssX = 0.0;
    double ssY = 0.0;
    std::vector<double> xResidualFraction;  // A: 1 - cumulative R2X
    std::vector<double> yResidualFraction;  // A: 1 - cumulative R2Y
    std::vector<double> tStdDev;            // A
    std::vector<double> uStdDev;            // A
    std::vector<double> xResidualNorm;      // n x A ("DModX")
    std::vector<double> yResidualNorm;      // n x A ("DModY")
    std::vector<double> tDistance;          // n x A
    std::vector<double> uDistance;          // n x A
    std::vector<double> yWeights;           // q x A (C)
    std::vector<double> xWeights;           // p x A (W)
    std::vector<double> xScores;            // n x A (T)
    std::vector<double> yScores;            // n x A (U)
    std::vector<double> xLoadings;          // p x A (P)
    std::vector<double> yLoadings;          // q x A (Q)
    std::vector<double> coefficients;       // p x q (B), working units
    double xScale = 0.0;
    double yScale = 0.0;
    int componentCount = 0;      // A
    int spectrumCount = 0;       // n
    int xColumnCount = 0;        // p
    int yColumnCount = 0;        // q
    int selectedComponents = 0;  // the user's choice, at most A
    int unitVariance = 0;
    int centre = 0;
    int trainingCount = 0;
    int testCount = 0;
    std::vector<std::int32_t> trainingList;    // 1-based rows
    std::vector<std::int32_t> testList;        // 1-based rows
    std::vector<std::int32_t> usedBucketList;  // buckets of a stored model
    std::vector<double> rmsec;                 // q, Y table units
    std::vector<double> rmsep;                 // q
    int rmsepPresent = 0;
    std::vector<std::int32_t> yUsedColumnList;  // Y columns of a stored model
};

// Settings key of the number of components.
inline constexpr const char kPlsComponentsKey[] = "pls_components";

// --- model records ---------------------------------------------------------

// Frees the object's old model and attaches a new zeroed one (false when
// memory is exhausted).
bool pls_model_new(statObject* s);
// Deleter of PlsModelPtr.
void pls_model_delete(PlsModel* model);
// Allocates and clears every array for these sizes; false (nothing left
// allocated) on failure.
bool pls_model_alloc(PlsModel* model, int n, int p, int q, int a);
// Zeroes every array and the three locations.
void pls_model_clear(PlsModel* model);
// Frees every array; a null model is ignored.
void pls_model_free_arrays(PlsModel* model);
// Resizes every n-row matrix to new_n rows, keeping rows 0 .. old n.
bool pls_model_set_rows(PlsModel* model, int new_n);

// --- engine ----------------------------------------------------------------

// Builds the working matrix and scale factor of a table and drops its
// constant columns; false after "Calculation not possible: all table
// elements zero!" (or when memory runs out).
bool pls_prepare_table(BucketTable* table);
// The component extraction on X (n x p) and Y (n x q) into the model's
// arrays (allocated for n, p, q, a). Extraction stops early at a component
// whose score vector vanishes, and after the component that leaves Y's
// residual vanished; componentCount then holds the number extracted and
// selectedComponents is lowered to it. 1, or 0 when scratch memory fails.
int pls_core(const double* x, const double* y, PlsModel* m, int n, int p, int q, int a, int as, int centre,
             int unit_variance);
// rmsec[j] = |yScale| sqrt(sum_i (Y(i, j) - yFitted(i, j))^2 / n).
void pls_compute_rmsec(PlsModel* m, const double* y);
// Projection of one spectrum's X row x (p values, 1-based) and, when y is
// given, its Y row. Outputs (1-based, may not be null): yhat (q), e (p),
// t (A, entries after As 0), x_norm and t_dist (A); with y also f (q), u,
// y_norm, u_dist (A).
struct PlsProjection {
    double* yhat;
    double* e;
    double* t;
    double* x_norm;
    double* t_dist;
    double* f;
    double* u;
    double* y_norm;
    double* u_dist;
};
void pls_predict_spectrum(const PlsModel& m, const double* x, const double* y, const PlsProjection& out);
// Refits on the training list (refitMode 1), then projects every other row
// into target (the model itself when null). 1 or 0.
int pls_refit_and_predict(PlsModel* m, PlsModel* target);

// --- operations on a workspace ---------------------------------------------

// Whether the object holds a Y table with at least one spectrum and one
// column in use; "open or create (new) Y table first" otherwise.
bool pls_has_y_table(const statObject* s);
// The Y table takes the spectra in use of the bucket table, position by
// position (both tables then hold the same spectra in the same order).
void pls_align_y_table(const BucketTable& table, BucketTable* y);
// A new model from bt (X) and yTable (Y). 0, or -1 (previous model kept when
// the tables cannot be prepared or the form is cancelled; no model when the
// extraction fails).
int pls_calculate(statObject* s);
// Group size and count of a cross validation of n spectra in mode 0 (full),
// 1 (5 %) or 2 (10 %).
void pls_cv_groups(int n, int mode, int* size, int* groups);
// Asks for the mode and validates by blocks; needs a model whose
// trainingList holds n + 1 entries. 1, 0 on failure or without a model, -1
// when the form was cancelled.
int pls_cross_validate(statObject* s);
// The same without the form (mode as in pls_cv_groups).
int pls_cross_validate_mode(statObject* s, int mode);
// Refits on trainingList and predicts the other spectra with their Y. 1/0.
int pls_test_set_validate(statObject* s);
// Predicts every spectrum not in trainingList without refitting. 1/0.
int pls_predict(statObject* s);
// Predicts the spectra of list (count names; null: the user selects them)
// with the model folder `location` (null: the model form asks). 0 or -1.
int pls_predict_stored_model(statObject* s, const char* location, const char* const* list, int count);
// The same in a temporary workspace: *q and *values (count x q values in
// Y-table units, the first y variable's count values first). 0, or -1.
int pls_predict_for_spectra(const char* location, const char* const* list, int count, int* q,
                            std::vector<double>* values);
