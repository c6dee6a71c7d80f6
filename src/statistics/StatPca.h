#pragma once
// The PCA of the statistics tool. Its numerical steps work on plain 1-based
// column-major arrays (see StatSvd.h for the storage): cross products, eigen
// sorting, loadings and scores, distances, Hotelling T2 and the critical
// limits. The entries on a statistics object call them with its arrays.
//
// Strides: the working matrix X has `rows` rows (stride rows + 1); score-like
// arrays (scores, distances, T2) have stride ld_s (all spectra + 1), loadings
// stride ld_l (all buckets + 1). No state outside the arguments.
#include <cstdint>
#include <vector>

#include "data/dump_lib.h"

// Eigenvalues above this fraction of the first count as components.
inline constexpr double kPcaRankTolerance = 1e-10;

// The scaled cross product, computed in cache tiles on the worker threads:
// when p <= rows the p x p matrix X'X over the listed rows, otherwise the
// count x count matrix of the listed rows (row i of the list, or row i
// itself with all_rows set) over all p columns; divided by count - 1. C has
// stride m + 1 (m = p or count). 0, or -1 when scratch memory ran out.
int pca_cross_product(const double* x, double* c, int rows, int p, const std::int32_t* list, int count,
                       int all_rows);

// Sorts values[1 .. m] descending (equal values keep their order) and moves
// the columns of the m x m matrix vectors with them. 0 when the scratch
// memory cannot be allocated, else 1.
int eigen_sort_desc_pca(double* values, double* vectors, int m);

// The number of leading eigenvalues above kPcaRankTolerance times the first
// (at least 1, at most m).
int pca_rank(const double* values, int m);

// Loadings from the eigenvectors V (count x count, stride count + 1) of the
// small matrix over the listed rows: p(b, k) = sum_i X(r_i, b) V(i, k) /
// sqrt((count - 1) ev(k)), k = 1 .. ncomp. 0, or -1 when scratch memory ran
// out.
int pca_loadings_from_vectors(double* loadings, int ld_l, const double* x, int rows, const double* v,
                               const double* ev, int p, int ncomp, const std::int32_t* list, int count);

// t(i, k) = sqrt(ev(k)) sqrt(n - 1) V(i, k) (V n x n, stride n + 1).
void pca_scores_from_vectors(double* scores, int ld_s, const double* v, const double* ev, int n, int ncomp);

// t(i, k) = sum over b of p(b, k) X(i, b) for i = 1 .. n, k = 1 .. ncomp
// (tiled on the worker threads). 0, or -1 when scratch memory ran out.
int pca_scores_from_loadings(const double* x, int rows, double* scores, int ld_s, const double* loadings, int ld_l,
                              int n, int p, int ncomp);

// Distances to the model d(i, k) = sqrt(sum over j > k of t(i, j)^2) for the
// listed rows (list null: rows 1 .. n), their squares added to rsums[k]
// (rsums is not cleared here).
void pca_distances_rows(const double* scores, int ld_s, double* dist, const std::int32_t* list, int n, int maxpc,
                        double* rsums);

// T2(i, k) = sum over j <= k of t(i, j)^2 / ev(j), skipping (and leaving
// unchanged) the entries whose eigenvalue is not positive.
void pca_t2_rows(const double* scores, int ld_s, const double* ev, double* t2, const std::int32_t* list, int n,
                 int maxpc);

// Critical distance per k = 1 .. maxpc from the residual sums, -1 where a
// degree of freedom (p - k, n - k - 1) is below 1; the first value is at
// most 1000.
void pca_critical_dist_values(const double* rsums, int n, int p, int maxpc, double confidence, double* critical);

// Critical Hotelling T2 k (n - 1) / (n - k) F(confidence; k, n - k) per k,
// -1 for k >= n.
void pca_critical_t2_values(int n, int maxpc, double confidence, double* critical);

// Group of one spectrum: 0 in model, 1 T2 above its limit, 2 distance above,
// 3 both (a value on its limit is within; a limit of -1 is always exceeded).
int pca_group_of(double dist, double t2, double dist_limit, double t2_limit);

// --- the PCA of a statistics workspace -------------------------------------
//
// These work on the current table (bt) and the result arrays of a
// statObject (StatObject.h): score-like arrays have bt->nSpectra + 1 rows
// per PC, loadings bt->nBuckets + 1. Progress goes through show_progress
// ("PCA running", 15 steps) unless quiet.

struct statObject;
struct StatDisplayOptions;

// A SIMCA class model read from a model folder (StatIO.h): where its
// results, its folder and the spectra to classify are, and the model's
// preprocessing and components. Loadings hold modelMaxPc columns of
// modelUsedBucketCount + 1 entries, the PC vectors modelMaxPc + 1 (index 0
// unused); modelBucketList lists the model's bucket numbers (1-based, from
// index 1).
struct ClassModel {
    DataLocation classResultLocation;  // the classification report (its current name)
    DataLocation classModelLocation;   // the folder; current name F/bucket_table.txt
    DataLocation classSourceLocation;  // where the spectra to classify come from
    std::int32_t joinedFlag = 0;       // 1 once the training spectra are joined or merged in
    std::int32_t modelBucketCount = 0;      // all buckets of the model's table
    std::int32_t modelUsedBucketCount = 0;  // buckets in use p
    std::vector<std::int32_t> modelBucketList;  // p + 1
    double modelScaleFactor = 0.0;
    std::int32_t modelScalingMode = 0;
    std::vector<double> modelStdDevs;  // p + 1
    std::vector<double> modelMeans;    // p + 1
    std::vector<double> modelEigenvalues;
    std::vector<double> modelExplained;
    std::vector<double> modelCumExplained;
    std::int32_t modelNPc = 0;
    std::int32_t modelMaxPc = 0;
    double modelMinVariance = 0.0;
    double modelTableValue = 0.0;
    std::vector<double> modelCriticalT2;
    std::vector<double> modelCriticalDist;
    std::vector<double> modelLoadings;
};
// Frees a model made with new (the deleter of ClassModelPtr).
void class_model_delete(ClassModel* model);

// Frees every PCA result array of the object (each left empty).
void pca_free_results(statObject* s);
// Allocates the zeroed result arrays for the object's table (N spectra, B
// buckets, M = min(N, B)): scores, distToModel, t2 M x (N + 1), loadings
// M x (B + 1), t2AtNpc N + 1, the PC vectors M + 1, the column vectors B + 1.
// 1, or 0 when memory ran out (nothing left allocated).
int pca_alloc_results(statObject* s);
// Copies the whole record, names the copy "Copy" and leaves out everything
// the source owns (tables, result arrays, models): the copy keeps the
// scalar settings and counts only.
void stat_object_copy(statObject* destination, const statObject* source);

// The decomposition of the preprocessed working matrix: eigenvalues,
// maxPc, loadings and scores. 0, or -1 after "out of memory error" or "SVD
// did not converge".
int pca_svd(statObject* s, int quiet = 0);
// Subtracts the column means (stored 1-based in means) of the first
// `columns` columns over `spectra` rows.
void pca_center_columns(double* matrix, double* means, int spectra, int columns);
// Builds the preprocessed working matrix from the table. 0 or -1.
int pca_preprocess(statObject* s, int quiet = 0);
// The column scaling step of pca_preprocess on the current working matrix
// (n rows, p columns; p may drop in mode 0). 0 or -1.
int pca_scale_columns(statObject* s, int n, int* p);
// The PCA entry: 0, or -1 (the failing step has shown its message). With
// set_change_flag the number of PCs may be chosen by the user.
int pca_run(statObject* s, int set_change_flag, int quiet);

void pca_distances(statObject* s);
void pca_critical_dist(statObject* s);
void pca_critical_t2(statObject* s);
void pca_t2(statObject* s);
void pca_t2_at_npc(statObject* s);
void pca_group_spectra(statObject* s);
// Re-projects the current spectra and buckets in use onto the model the
// object holds. 0, or -1 when there is no model for the table.
int pca_project_table(statObject* s);

// Projects the object's table onto its classModel. 0, or -1.
int stat_apply_class_model(statObject* s);
// scores = X loadings for the listed working rows (null: rows 1 .. count).
void pca_project_scores(statObject* s, const double* loadings, const std::int32_t* list, int count);
// Distances, residual sums and T2 of the listed rows with the eigenvalues.
void pca_project_diagnostics(statObject* s, const double* eigenvalues, const std::int32_t* list, int count);

// The number of PCs in use: 0, or -1 (form cancelled, too many PCs).
int pca_choose_npc(statObject* s);
// The first k < maxPc whose cumulative explained variance reaches percent
// becomes nPc (else nPc stays); at least 2. Returns nPc.
int pca_npc_from_variance(statObject* s, double percent);
// The key stat_n_pc_calc_settings (mode, percent); a null argument is left
// alone (load) or keeps its stored value (save).
void npc_settings_load(int* mode, double* percent);
void npc_settings_save(const int* mode, const double* percent);
// cvScores: (N + 1) x B zeroed doubles. 1, or 0 when memory ran out.
int cv_alloc_scores(statObject* s);
// Block size and number of blocks of a cross validation of n spectra.
void pca_cv_blocks(int mode, int n, int* block, int* blocks);
// The cross validation by consecutive blocks. 0, or -1 (cancel, failure).
int pca_cross_validate(statObject* s, StatDisplayOptions* options);
// The same without the form, with the block mode given.
int pca_cross_validate_mode(statObject* s, StatDisplayOptions* options, int mode);
