#include "vuvod/vuvod_register.h"

#include <cstring>

#include "forms/form_services.h"
#include "numerics/services.h"
#include "vuvod/SQLinterface.h"
#include "viewer/model/model_services.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_files.h"
#include "vuvod/match_lib.h"
#include "vuvod/WFselect.h"
#include "vuvod/fselect.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_reg.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_services.h"

namespace {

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
        parts[i][kDataPathFieldSize - 1] = '\0';
    }
    const int result = spectra_title_search(title, header, &record, list, out, out_size, maximum, dims);
    for (int i = 0; i < kDataTreeFieldCount; ++i) std::memcpy(fields->field[i], parts[i], kDataPathFieldSize);
    return result;
}

}  // namespace

void vuvod_register_services() {
    FormDataServices services = form_data_services();
    services.wildcard_file_search = &wildcard_file_search;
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
    VuvodServices vuvod = vuvod_services_registered();
    vuvod.exclusions_load_save = &exclusions_load_save;
    vuvod.get_auto_exclusions = &get_auto_exclusions;
    vuvod.general_data_select = &general_data_select;
    vuvod.run_bucket_match = &run_bucket_match;
    vuvod.pattern_regions_to_exclusions = &pattern_regions_to_exclusions;
    vuvod_services_register(vuvod);
    // The match result panels read and write protocols through these.
    ViewerServices viewer = viewer_services_registered();
    viewer.read_match_results = &read_match_results;
    viewer.write_match_results = &write_match_results;
    viewer.project_info = &project_info;
    viewer_services_register(viewer);
}
