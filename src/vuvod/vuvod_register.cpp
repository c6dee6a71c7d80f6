/*
 * Fills the service tables through which the forms and the numerics layer call functions of this
 * folder. vuvod_register_services takes the current tables, replaces its own entries and puts them
 * back. The code also holds the adapter that lets the title search work on the forms' template,
 * and the spectrum collection for batch commands, which a replaceable call-back can take over.
 */
#include "vuvod/vuvod_register.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "forms/form_services.h"
#include "numerics/services.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_commands.h"
#include "vuvod/match_files.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/perch_prediction.h"
#include "vuvod/match_graphics.h"
#include "vuvod/match_lc_strip.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_lineshape.h"
#include "vuvod/match_pattern.h"
#include "vuvod/match_topo.h"
#include "vuvod/WFselect.h"
#include "vuvod/batch_match.h"
#include "vuvod/compound_identification.h"
#include "vuvod/mixture_match.h"
#include "vuvod/shift_prediction.h"
#include "vuvod/fselect.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_projects.h"
#include "vuvod/vuvod_reg.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_store.h"

namespace {

// Stops the build when a field is added to only one of the two structures. Equal size says nothing
// about order; that rests on the parts array below.
static_assert(sizeof(DataPathRecord) == sizeof(DataTreeTemplate));

// The template's fields in DataPathRecord order.
int data_tree_search(const char* title, const char* header, DataTreeTemplate* fields, char** list, char* out,
                     std::size_t out_size, int maximum, int dims) {
    if (!fields) return -2;
    DataPathRecord record{};
    char* parts[] = {record.partition, record.dataDir, record.user,     record.spectroscopy, record.name,
                     record.expno,     record.procno,  record.dataType, record.pdata};
    for (int i = 0; i < kDataTreeFieldCount; ++i) {
        std::memcpy(parts[i], fields->field[i], kDataPathFieldSize);
        // The whole fixed field is copied, so a template field filled to its last character would
        // otherwise have no terminator.
        parts[i][kDataPathFieldSize - 1] = '\0';
    }
    const int result = spectra_title_search(title, header, &record, list, out, out_size, maximum, dims);
    // Copied back whatever the result is, so changes the search made to the record reach the
    // caller even when it did not succeed.
    for (int i = 0; i < kDataTreeFieldCount; ++i) std::memcpy(fields->field[i], parts[i], kDataPathFieldSize);
    return result;
}

// Null means the built-in collection below is used.
std::atomic<BatchCollectSpectra> g_collect_spectra_run{nullptr};

}  // namespace

BatchCollectSpectra batch_collect_spectra_set_run(BatchCollectSpectra run) {
    // Returns the previous call-back, so a caller can put it back afterwards.
    return g_collect_spectra_run.exchange(run);
}

// The "from_vuvod" inputs of the batch commands.
int batch_collect_spectra(const char* base, const char* compound, const char* exptype, int kind_mask, int field_mask,
                          int limit, std::vector<std::string>* names) {
    if (const BatchCollectSpectra run = g_collect_spectra_run.load())
        return run(base, compound, exptype, kind_mask, field_mask, limit, names);
    if (!names || limit < 2) return 0;
    // One place of limit is kept back: a limit of 100 collects at most 99 names, or kVuvodScanMax
    // if that is smaller. The list gets one pointer more than that for a closing null.
    const int most = std::min(limit - 1, kVuvodScanMax);
    std::vector<char*> list(static_cast<std::size_t>(most) + 1, nullptr);
    std::vector<char> area(static_cast<std::size_t>(most) * (kVuvodEntryMax + 2));
    // Goes in as the capacity and comes back as the number found.
    int count = most;
    if (vuvod_collect_spectra(base, compound, exptype, kind_mask, field_mask, list.data(), area, &count, 0) != 1)
        return 0;
    // The names are copied because the local buffers end with this call. They are appended, so
    // earlier contents of names stay.
    for (int i = 0; i < count; ++i) names->emplace_back(list[static_cast<std::size_t>(i)]);
    return 1;
}

void vuvod_register_services() {
    // Starting from the present table keeps the entries that are not set here.
    FormDataServices services = form_data_services();
    services.data_tree_search = &data_tree_search;
    services.vuvod_selection_load = &vuvod_selection_load;
    services.vuvod_selection_save = &vuvod_selection_save;
    services.vuvod_reg_list_sbases = &vuvod_reg_list_sbases;
    services.vuvod_reg_list_projects = &vuvod_reg_list_projects;
    services.sql_is_connected = &sql_is_connected;
    services.sql_list_sbases = &sql_list_sbases;
    services.sql_select_spectra_dialog = &sql_select_spectra_dialog;
    services.general_data_select = &general_data_select;
    form_data_services_register(services);
    NumericsServices numerics = numerics_services_registered();
    numerics.get_auto_exclusions = &get_auto_exclusions;
    numerics_services_register(numerics);
    mixture_set_fit_redraw(&match_fit_redraw);
}
