// The point-plot command that searches one mass in the chosen spectra bases.
#include <memory>
#include <vector>

#include "chemistry/ms_mass_search.h"
#include "forms/edit_vexa.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "data/vuvod_records.h"
#include "vuvod/vuvod_select.h"

namespace {

// Bounds both the result buffer handed to each base query and the hits kept over all bases
// together.
constexpr int kMassSearchHitsMax = 128;

}  // namespace

void ms_mass_search_in_bases(double mass) {
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    if (select_sbases(std::span<char>(), selection.get(), "Select VUVOD for mass search", 1, 1, 0) != 1) return;
    // Stored only after select_sbases returned 1, so any other outcome leaves the saved selection
    // as it was.
    vuvod_selection_save(selection.get());
    int ionisation = 0;
    double ppm = 15.0;
    if (ms_mass_search_settings(&ionisation, &ppm, std::span<char>(), nullptr) != 0) return;
    std::vector<MassSearchResult> results(kMassSearchHitsMax);
    std::vector<MassSearchHit> hits;
    for (int slot = 0; slot < selection->vuvodCount && slot < kVuvodSlots; ++slot) {
        if (!selection->selected[slot]) continue;
        int count = 0;
        // Each base refills the same results buffer, so its hits are copied out before the next
        // query; one failing base drops what was gathered so far.
        if (ms_mass_search_sql(ionisation, mass, ppm, selection->slots[slot].path, results, &count) < 0) {
            msg_info("Could not get molecules from VUVOD");
            return;
        }
        // Every pass adds one hit, so i stays below 128 and inside results whatever count says;
        // 100 hits from a first base leave room for 28 from the next.
        for (int i = 0; i < count && hits.size() < static_cast<std::size_t>(kMassSearchHitsMax); ++i) {
            const MassSearchResult& r = results[static_cast<std::size_t>(i)];
            hits.push_back({r.compound, r.mass, r.formula});
        }
    }
    if (hits.empty()) {
        msg_info("no molecules found");
        return;
    }
    char path[512];
    session_file_path(path, sizeof path, "mass_search.txt");
    if (write_mass_search_file(path, mass, ionisation, ppm, hits) == 0) show_text_window(path, 0, -1);
}
