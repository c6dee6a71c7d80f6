#pragma once
// Peak Id Search: identifies reference multiplets in the clusters of a 2D
// spectrum. For every record of a reference base it searches the data set's
// c1l clusters for single peaks in an area, for pairs with the reference
// geometry, or for whole multiplets in up to eight passes with a rising
// intensity threshold (pass 1 on c1l, passes 2 - 8 on the peaks left over,
// clustered afresh). The hypotheses are written as the data set's hl list,
// the clusters of the multiplets found in passes 2 - 8 as its c2l list, and
// a report counts what each record found in each pass.
#include <span>
#include <string>
#include <vector>

#include "patterns/dbase_lib.h"

struct SpectrumHeader;
struct ColumnPeakList;
struct ClusterInfo;
struct UserPeak;

// Report lines: the heading and at most this many record lines.
inline constexpr int kPeakIdReportRecords = 126;
inline constexpr char kPeakIdReportHeading[] =
    "\nPeak Id Search Pass1 Pass2 Pass3 Pass4 Pass5 Pass6 Pass7 Pass8  Total";

// Runs the search with the reference base at reference_path over the data
// set's c1l list. infos (the ClusterInfo array, 16,383 entries), clusters (the
// current cluster list), work_peaks (16,384 hypothesis records) and result
// (the new cluster list) are the caller's work arrays. max_cluster_size 0:
// the matching's default. record_mask[r] 0 skips record r, as does every r
// at or past its end; an empty mask searches every record. Unless quiet the
// report is shown. 0 when the search ran to its end (also after a limit
// stopped it), -1 when the reference file, its header or c1l could not be
// read (nothing written then).
int peak_id_search(SpectrumHeader* header, const char* reference_path, std::span<ClusterInfo> infos,
                   ColumnPeakList* clusters, std::span<UserPeak> work_peaks, ColumnPeakList* result,
                   int max_cluster_size, int quiet, std::span<const int> record_mask);
// The run peak_id_search hands its arguments to (a test's stand-in for the
// reference base and the search); null puts the search back. Returns the run
// used before.
using PeakIdSearchRun = int (*)(SpectrumHeader* header, const char* reference_path, std::span<ClusterInfo> infos,
                                ColumnPeakList* clusters, std::span<UserPeak> work_peaks, ColumnPeakList* result,
                                int max_cluster_size, int quiet, std::span<const int> record_mask);
PeakIdSearchRun peak_id_search_set_run(PeakIdSearchRun run);

// The same without showing anything: the report lines go to report.
int peak_id_search_lines(SpectrumHeader* header, const char* reference_path, std::span<ClusterInfo> infos,
                         ColumnPeakList* clusters, std::span<UserPeak> work_peaks, ColumnPeakList* result,
                         int max_cluster_size, std::span<const int> record_mask, std::vector<std::string>& report);

// Single-peak area search of a record (multiplet size 1) over the clusters:
// every member strictly inside the area with the record's sign becomes a
// hypothesis at out[*counter]. 0, or -1 when the counter reaches 16,380.
int peak_area_search(const SpectrumHeader* header, const ReferenceRecord& record, const ColumnPeakList* clusters,
                     std::span<const ClusterInfo> infos, std::span<UserPeak> out, int* counter);

// Pair search of a record (multiplet size 2): pairs of members of the
// clusters centred in the area with the reference peaks' signs, distance
// limits and direction. 0, or -1 when the counter reaches 16,380.
int peak_pair_search(const SpectrumHeader* header, const ReferenceRecord& record, const ReferenceProfile& profile,
                     const ColumnPeakList* clusters, std::span<const ClusterInfo> infos, std::span<UserPeak> out,
                     int* counter);

// Intensity threshold of multiplet pass 2 .. 8: the picking threshold for
// pass 2, then T + trunc(0.2 x T) for each later pass.
int peak_id_pass_threshold(int picking_threshold, int pass);
