#include "peaks/jres_multiplets.h"

#include <algorithm>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "numerics/lib_1d_jres_projection.h"
#include "patterns/Viewer_multiplet.h"
#include "toolkit/err_lib.h"

namespace {

// The tables of one projection.
struct JresProjectionTables {
    std::vector<PeakRecord> lines_2d, lines_1d;
    std::vector<JresLineIntensity> intensities;
    std::vector<double> integrals, positions;
    std::vector<int> line_counts, line_multiplet;

    explicit JresProjectionTables(int t)
        : lines_2d(static_cast<std::size_t>(t)), lines_1d(static_cast<std::size_t>(t)),
          intensities(static_cast<std::size_t>(t)), integrals(static_cast<std::size_t>(t)),
          positions(static_cast<std::size_t>(t)), line_counts(static_cast<std::size_t>(t)),
          line_multiplet(static_cast<std::size_t>(t)) {}
    JresTables view() {
        return {lines_2d.data(),   intensities.data(), lines_1d.data(),       integrals.data(),
                positions.data(),  line_counts.data(), line_multiplet.data(), static_cast<int>(lines_2d.size())};
    }
};

// The projected lines as the 1D peak list (from entry 1 of the table) with
// the intensity and the integral of each line.
std::vector<PeakRecord> projected_peaks(const JresProjectionTables& t, int lines) {
    std::vector<PeakRecord> peaks(t.lines_1d.begin() + 1, t.lines_1d.begin() + 1 + lines);
    for (int k = 0; k < lines; ++k) {
        peaks[static_cast<std::size_t>(k)].intensity = t.intensities[static_cast<std::size_t>(k) + 1].value;
        peaks[static_cast<std::size_t>(k)].volume = t.intensities[static_cast<std::size_t>(k) + 1].integral;
    }
    return peaks;
}

// Classifies each run of lines of one multiplet number, in order.
int classify_groups(const SpectrumHeader* header, const std::vector<PeakRecord>& peaks,
                    const std::vector<int>& group, std::vector<Multiplet>* out) {
    const int n = static_cast<int>(peaks.size());
    std::vector<int32_t> selection(static_cast<std::size_t>(n), 0);
    int count = 0;
    for (int start = 0; start < n;) {
        int end = start;
        while (end < n && group[static_cast<std::size_t>(end)] == group[static_cast<std::size_t>(start)]) ++end;
        std::fill(selection.begin(), selection.end(), 0);
        std::fill(selection.begin() + start, selection.begin() + end, 1);
        init_multiplet_kinds(nullptr, nullptr);
        Multiplet m;
        int found = 0;
        multiplet_classify(header, peaks.data(), n, selection.data(), kJresMultipletTolerance, &m, &found);
        if (found == 1 && add_multiplet(out, &count, m, 0) != 0) return -1;
        start = end;
    }
    return 0;
}

}  // namespace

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
        SpectrumHeader target = *header;
        JresProjectionTables tables(kJresMultipletLines);
        JresSettings settings;
        settings.a12 = std::max(header->SI[0], 1);
        settings.procno = -1;  // the projection is not written
        settings.mode = 0;
        settings.max_coupling = max_coupling;
        settings.noise = noise;
        if (project_Jresolved(&jres, &target, &whole, nullptr, 0, tables.view(), settings, nullptr) < 0) return -1;
        const int lines = std::clamp<int>(tables.lines_1d[0].type, 0, kJresMultipletLines - 1);
        if (lines < 1) return -1;
        const std::vector<PeakRecord> peaks = projected_peaks(tables, lines);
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
