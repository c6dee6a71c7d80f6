#pragma once
// Peaks of a J-resolved spectrum as line positions of a 1D spectrum: each
// peak (shift along w2, coupling along w1) lands at shift + coupling; peaks
// whose coupling exceeds a maximum are dropped, and peaks whose shifts lie
// close together are numbered as one group (one multiplet).

struct SpectrumHeader;
struct UserPeak;
struct VolumeRecord;

// Records and volume entries of the output buffers (zeroed first).
inline constexpr int kJresOutputRecords = 16384;

// input (count in record 0) is sorted by w2 in place. output and
// output_volumes hold kJresOutputRecords records each; input_volumes may be
// null. Group numbers go into each output record's kind word; output w1 is
// 0 and w2 the fractional 1D point (counted from 0) of shift + coupling.
// Cluster distance and maximum coupling in Hz. 0.
int jres_peaks_to_1d(const SpectrumHeader* jres, UserPeak* input, const VolumeRecord* input_volumes,
                     const SpectrumHeader* target, UserPeak* output, VolumeRecord* output_volumes,
                     float cluster_distance, float max_coupling);
