/*
 * Projects a J-resolved spectrum onto the 1D axis and turns each group of projected lines into a
 * multiplet. The projection fills a set of parallel tables whose entry 0 is reserved, so lines
 * start at index 1; they are then copied into vectors counted from 0, with a matching vector of
 * group numbers. Runs of equal numbers are classified one after the other. Results are collected
 * locally and handed over once everything has succeeded.
 */
#include "peaks/jres_multiplets.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "numerics/lib_1d_jres_projection.h"
#include "patterns/Viewer_multiplet.h"
#include "toolkit/err_lib.h"

namespace {

// Classifies each run of lines of one multiplet number, in order.
int classify_groups(const SpectrumHeader* header, const std::vector<PeakRecord>& peaks,
                    const std::vector<int>& group, std::vector<Multiplet>* out) {
    const int n = static_cast<int>(peaks.size());
    // One mark per peak: the classifier gets the full peak list each time and this array tells it
    // which lines belong to the group.
    std::vector<int32_t> selection(static_cast<std::size_t>(n), 0);
    int count = 0;
    // Groups are runs of neighbours: numbers 1, 1, 2, 2, 2 give the ranges 0..1 and 2..4. Equal
    // numbers that are not adjacent would form separate groups.
    for (int start = 0; start < n;) {
        int end = start;
        while (end < n && group[static_cast<std::size_t>(end)] == group[static_cast<std::size_t>(start)]) ++end;
        std::fill(selection.begin(), selection.end(), 0);
        std::fill(selection.begin() + start, selection.begin() + end, 1);
        init_multiplet_kinds(nullptr, nullptr);
        Multiplet m;
        int found = 0;
        multiplet_classify(header, peaks.data(), n, selection.data(), kJresMultipletTolerance, &m, &found);
        // A group that is not recognised is passed over; a failure to store a multiplet ends the
        // whole run.
        if (found == 1 && add_multiplet(out, &count, m, 0) != 0) return -1;
        start = end;
    }
    return 0;
}

}  // namespace

// The vectors start zeroed, so line_count gives 0 until a projection has filled them.
JresProjectionTables::JresProjectionTables(int t)
    : lines_2d(static_cast<std::size_t>(t)), lines_1d(static_cast<std::size_t>(t)),
      intensities(static_cast<std::size_t>(t)), integrals(static_cast<std::size_t>(t)),
      positions(static_cast<std::size_t>(t)), line_counts(static_cast<std::size_t>(t)),
      line_multiplet(static_cast<std::size_t>(t)) {}

JresTables JresProjectionTables::view() {
    // Plain pointers into the vectors, valid as long as this object lives and its vectors are not
    // resized.
    return {lines_2d.data(),  intensities.data(), lines_1d.data(),       integrals.data(),
            positions.data(), line_counts.data(), line_multiplet.data(), static_cast<int>(lines_2d.size())};
}

int JresProjectionTables::line_count() const {
    // The count sits in the type field of entry 0. Clamping to size - 1 keeps index 1 + count
    // within the table: 16384 entries allow 16383 lines.
    return lines_1d.empty() ? 0 : std::clamp<int>(lines_1d[0].type, 0, static_cast<int>(lines_1d.size()) - 1);
}

std::vector<PeakRecord> jres_line_records(const std::vector<PeakRecord>& lines,
                                          const std::vector<JresLineIntensity>& intensities, int count) {
    const int room = static_cast<int>(std::min(lines.size(), intensities.size()));
    if (room < 1) return {};
    // Entry 0 is no line, so tables of 4 entries yield at most 3 records.
    count = std::clamp(count, 0, room - 1);
    std::vector<PeakRecord> peaks(lines.begin() + 1, lines.begin() + 1 + count);
    for (int k = 0; k < count; ++k) {
        // Record k comes from table entry k + 1, in step with the copy above.
        peaks[static_cast<std::size_t>(k)].intensity = intensities[static_cast<std::size_t>(k) + 1].value;
        peaks[static_cast<std::size_t>(k)].volume = intensities[static_cast<std::size_t>(k) + 1].integral;
    }
    return peaks;
}

int jres_multiplets_from_spectra(const SpectrumHeader* header, const char* jres_path,
                                 std::vector<Multiplet>* multiplets, int* count, double max_coupling, int noise) {
    if (multiplets == nullptr || count == nullptr) return -1;
    multiplets->clear();
    *count = 0;
    if (header == nullptr || jres_path == nullptr) return -1;
    try {
        SpectrumHeader jres{};
        jres.DataTypeCode = kDataNmr;
        if (fb_read(&jres, jres_path) != 0 || jres.dim_code != 2) return -1;
        const Region whole{1, jres.SI[0], 1, jres.SI[1]};
        // The projection takes a header it may change, while the caller's is const.
        SpectrumHeader target = *header;
        JresProjectionTables tables(kJresMultipletLines);
        JresSettings settings;
        settings.a12 = std::max(header->SI[0], 1);
        settings.procno = -1;  // the projection is not written
        settings.mode = 0;
        settings.max_coupling = max_coupling;
        settings.noise = noise;
        if (project_Jresolved(&jres, &target, &whole, nullptr, 0, tables.view(), settings, nullptr) < 0) return -1;
        const int lines = tables.line_count();
        if (lines < 1) return -1;
        const std::vector<PeakRecord> peaks = jres_line_records(tables.lines_1d, tables.intensities, lines);
        // Skips entry 0 as jres_line_records does, so group[k] is the number of peaks[k].
        const std::vector<int> group(tables.line_multiplet.begin() + 1, tables.line_multiplet.begin() + 1 + lines);
        std::vector<Multiplet> found;
        if (classify_groups(header, peaks, group, &found) != 0) return out_of_memory();
        *multiplets = std::move(found);
        *count = static_cast<int>(multiplets->size());
        return 0;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}
