#pragma once
// The data services of the preparation tool that other commands use: the
// working copy of an object's current data set, the line-shape analysis and
// the T1-noise removal, each recorded in the object's command history.
//
// Working copy: a 2D NMR or 2D UV data set keeps 2 x SI[0] x SI[1] values in
// its matrix (the whole spectrum, row-major, then a backup of the same
// shape); a 1D data set (1D NMR, 1D UV, histogram, chromatogram) keeps a
// backup row of SI points beside its data row. GUI thread only.

#include <cstddef>

#include "viewer/model/Viewer_objects.h"

struct ColumnPeakList;
struct Region;

// The current data set of the object (the first selected one, else 0); -1
// without data sets.
int prep_current_index(const ViewerObject* object);

// Makes the working copy of the object's current data set available: a 2D
// data set reads its whole matrix in one piece (once; a second call reads
// nothing) into an allocation with room for the backup; a 1D data set gets
// its backup row. 0; -1 for an object holding a data set made in memory
// (with that message), when memory runs out ("Error: not enough memory
// available...") or when the read fails: nothing is loaded then. Other kinds:
// 0 and nothing changed.
int prep_ensure_full_data(ViewerObject* object);

// The line-shape analysis of data set i with the cutoff: 1D NMR, 1D UV,
// chromatogram and MS 1D filter their data row; 2D NMR (whole matrix in
// memory, prep_ensure_full_data) filters its matrix, with count > 0 in the
// peak-list mode on list (factor 0.05; the filter's results land in list),
// otherwise with factor 0.001, storing the raised cutoff (never below the
// given one) as the data set's threshold. With record set appends
// "PREP_LINESHAPE" "CUTOFF=<cutoff after the filter>". Other kinds: no
// change, 0. 0, or -1 when the filter lacks memory (data unchanged, nothing
// recorded).
int prep_lineshape_analysis(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count, int record);

// Removes T1 noise from the current 2D data set's matrix in memory: per
// column of the reference region (1-based rows and columns, ends included)
// a positive and a negative level (type 0: the truncated means of the
// positive and the other values; type 1: the running maximum and minimum) is
// taken off every row; columns outside the region keep their values. The
// region is clipped to the matrix. Records "PREP_REMOVE_T1" with the
// region's window items and " REMOVE_MODE=<type>". Nothing happens without a
// whole matrix in memory or for an empty region.
void prep_remove_t1_noise(ViewerObject* object, const Region* region, int type);

// The runs the three data services above hand their arguments to: a test may
// put in one that stands for the data (same arguments and result); null puts
// the service back. Each returns the run used before.
using PrepEnsureRun = int (*)(ViewerObject* object);
using PrepLineshapeRun = int (*)(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count,
                                 int record);
using PrepRemoveT1Run = void (*)(ViewerObject* object, const Region* region, int type);
PrepEnsureRun prep_ensure_full_data_set_run(PrepEnsureRun run);
PrepLineshapeRun prep_lineshape_analysis_set_run(PrepLineshapeRun run);
PrepRemoveT1Run prep_remove_t1_noise_set_run(PrepRemoveT1Run run);

// The small accessors the preparation commands share.
namespace prep_detail {

inline ObjectKind plain_kind(const ViewerObject* o) { return o->kind & ~kKindFlag; }

inline int current_index(const ViewerObject* o) { return prep_current_index(o); }

template <class D>
D* record_of(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets || i >= o->data_set_count) return nullptr;
    return dynamic_cast<D*>(o->data_sets[i].record.get());
}

inline std::size_t matrix_cells(const SpectrumHeader& h) {
    if (h.SI[0] < 1 || h.SI[1] < 1) return 0;
    return static_cast<std::size_t>(h.SI[0]) * static_cast<std::size_t>(h.SI[1]);
}

}  // namespace prep_detail
