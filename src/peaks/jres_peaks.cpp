/*
 * Turns the peaks of a J-resolved spectrum into 1D line positions, grouped by shift. The input is
 * sorted by w2 first, since the grouping compares each shift with the start of the current group
 * and relies on rising order. Kept peaks are packed into the output from record 1 on, and record 0
 * gets the final count.
 */
#include "peaks/jres_peaks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"

int jres_peaks_to_1d(const SpectrumHeader* jres, UserPeak* input, const VolumeRecord* input_volumes,
                     const SpectrumHeader* target, UserPeak* output, VolumeRecord* output_volumes,
                     float cluster_distance, float max_coupling) {
    if (!output || !output_volumes) return 0;
    std::fill(output, output + kJresOutputRecords, UserPeak{});
    std::fill(output_volumes, output_volumes + kJresOutputRecords, VolumeRecord{});
    if (!jres || !input || !target) return 0;
    // Keeps the highest index at 16383, inside the output buffers and the range of the 16-bit
    // count.
    const int count = std::clamp<int>(input[0].number, 0, kJresOutputRecords - 1);
    input[0].number = static_cast<std::int16_t>(count);
    // Sort by w2, keeping which volume entry belonged to each record.
    std::vector<int> index(static_cast<std::size_t>(count) + 1, 0);
    // Starts as the identity and is handed to the sort, so index[r] later finds the volume of
    // sorted record r.
    for (int k = 0; k <= count; ++k) index[static_cast<std::size_t>(k)] = k;
    sort_peak_entries(std::span<UserPeak>(input, static_cast<std::size_t>(count) + 1), 2, 1, index);
    if (input_volumes) output_volumes[0] = input_volumes[0];
    output[0].number = input[0].number;

    float last = FLT_MIN;
    int group = 0, kept = 0;
    for (int r = 1; r <= count; ++r) {
        const UserPeak& in = input[r];
        float j = 0.0f, delta = 0.0f;
        unit_point_to_value(jres, 1, in.w1 + 1.0f, &j);
        // The coupling's size decides, so lines on both sides of the centre are treated alike; the
        // signed j is still used for the line position.
        const double coupling = std::fabs(static_cast<double>(j) * jres->SF[0]);
        if (coupling > max_coupling) continue;
        unit_point_to_value(jres, 2, in.w2, &delta);
        float p = 0.0f, line = 0.0f;
        unit_value_to_point(target, 2, delta, &p);
        const float hz = p * target->hz_per_point[1];
        // A new group when the shift lies beyond the cluster distance (the
        // first kept peak always starts group 1).
        if (group == 0 || last + cluster_distance < hz) {
            // Set at a group's first peak and not moved by later members. With a distance of 5 Hz
            // and shifts 100, 103, 106, the second joins group 1 and the third starts group 2, as
            // 106 lies beyond 105.
            last = hz;
            ++group;
        }
        unit_value_to_point(target, 2, delta + j, &line);
        UserPeak& out = output[++kept];
        out.number = in.number;
        out.kind = static_cast<std::int16_t>(group);
        out.value = in.value;
        out.value2 = in.value2;
        out.w1 = 0.0f;
        // The conversion counts points from 1, the output from 0.
        out.w2 = line - 1.0f;
        std::memcpy(out.attributes, in.attributes, sizeof out.attributes);
        copy_clean_text(out.name, in.name, 40, sizeof in.name);
        if (input_volumes) output_volumes[kept] = input_volumes[index[static_cast<std::size_t>(r)]];
    }
    // Replaces the input count copied earlier, since peaks may have been dropped.
    output[0].number = static_cast<std::int16_t>(kept);
    output_volumes[0].count = static_cast<std::int16_t>(kept);
    return 0;
}
