// The Bucket table commands of the statistics tool: Open, New, Recalculate
// and Add spectra to bucket table.
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_lcms_select.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pages.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "buckets/bucket_wizard.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "statistics/StatIO.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "vuvod/vuvod_select.h"

namespace {

// This is the capacity passed to the spectrum picker. stat_choose_new_spectra allocates 6145 slots
// for it, one more than the limit, and each slot takes kBucketNameSize bytes in the path buffer,
// so raising the limit raises that allocation too.
constexpr int kAddMaxSpectra = 6144;
constexpr const char kLcmsFolderKey[] = "lsms_searchdir";
constexpr const char kStatTableSessionKey[] = "bucket_IO";

ShellRecord* table_window(void* window) { return static_cast<ShellRecord*>(window); }

// Frees the contents of the window's current workspace, when there is one.
void stat_free_current(ShellRecord* window) {
    if (statObject* s = stat_current(window)) stat_object_free(s);
}

// The command state claimed for the life of a command.
struct CommandClaim {
    ShellRecord* window;
    bool held;
    // begin_command returns 0 when the claim is refused. held keeps that result so the destructor
    // ends only a command that this object began; copying is deleted because a second copy would
    // end the same command twice.
    explicit CommandClaim(ShellRecord* w) : window(w), held(begin_command(w, kCommandBusy, 0) != 0) {}
    ~CommandClaim() {
        if (held) end_command(window);
    }
    CommandClaim(const CommandClaim&) = delete;
    CommandClaim& operator=(const CommandClaim&) = delete;
};

// Loads the table at location into a freshly emptied current workspace. 0
// or -1 (the workspace emptied again).
int stat_reload(ShellRecord* window, DataLocation* location) {
    // The old contents go before the new table is read, so a failed load costs the user the
    // previous table. Callers that must keep it until the load succeeds have to load into a
    // separate record, as stat_open_table does.
    stat_free_current(window);
    statObject* s = stat_current_object(window);
    if (s == nullptr) return -1;
    if (load_bucket_table(s, location, 0) != 0) {
        stat_object_free(s);
        return -1;
    }
    return 0;
}

// Appends ".new" to a location text, within its field.
void stat_append_new(char* text, std::size_t size) {
    // An empty text stays empty, so no location is ever named just ".new"; "run1" becomes
    // "run1.new".
    if (text[0] != '\0') str_append_n(text, size, ".new", 4);
}

}  // namespace

// Appends to paths and ids in step, so ids[i] belongs to paths[i]. A result below 1 means there is
// nothing to add: a cancelled form, an empty selection or no memory.
int stat_choose_new_spectra(int data_type, int dimension, int lcms_source, std::vector<std::string>* paths,
                            std::vector<std::int32_t>* ids) {
    if (data_type == kBucketLcmsType) {
        char folder[kBucketNameSize] = {};
        const std::string fallback = bucket_default_search_folder();
        // The last folder used is proposed; the default search folder replaces it when the setting
        // cannot be read or is blank.
        if (settings_load(kLcmsFolderKey, "%s", std::span<char>(folder)) != 0 || folder[0] == '\0')
            str_copy_n(folder, fallback, sizeof folder);
        if (!ask_line(folder, kLcmsFolderWidth, "LCMS directory", "select LCMS spectra", sizeof folder)) return 0;
        std::unique_ptr<BucketTable> picked = bucket_table_new();
        if (!picked) {
            msg_info("out of memory error");
            return 0;
        }
        // The peak lists the reference was made from.
        const int type = lcms_source == 1 ? kLcmsAscii : lcms_source == 2 ? kLcmsFacXml : kLcmsCdf;
        // folder is passed as a writable buffer with its size, and it is saved only after a
        // selection with at least one spectrum, so a cancelled pick leaves the remembered folder
        // alone.
        if (select_lcms_spectra(picked.get(), type, folder, sizeof folder, 0, 0) != 0 || picked->nSpectra < 1)
            return 0;
        settings_save(kLcmsFolderKey, "%s", folder);
        for (int i = 0; i < picked->nSpectra; ++i) {
            paths->emplace_back(picked->spectrumPaths[static_cast<std::size_t>(i)]);
            // The ids come from the third attribute column. A table without attributes, or with a
            // column shorter than the spectrum list, yields 0, which keeps ids as long as paths.
            const auto& initial = picked->attributes ? picked->attributes->values[2] : std::vector<std::int32_t>{};
            ids->push_back(static_cast<std::size_t>(i) < initial.size() ? initial[static_cast<std::size_t>(i)] : 0);
        }
        // The paths were copied into std::string above, so the table's contents can be released
        // here; the record itself goes with the unique_ptr.
        bucket_table_free(picked.get());
        // This counts the whole vector, so it equals the number picked only if the caller passed
        // paths in empty, as stat_add_spectra_to_table does.
        return static_cast<int>(paths->size());
    }
    // One block holds the path texts, while list and groups run parallel to it. All three end with
    // this call, so the loop below copies the texts out.
    std::vector<char> buffer(static_cast<std::size_t>(kAddMaxSpectra + 1) * kBucketNameSize, '\0');
    std::vector<char*> list(static_cast<std::size_t>(kAddMaxSpectra + 1), nullptr);
    std::vector<int> groups(static_cast<std::size_t>(kAddMaxSpectra + 1), 0);
    const int n = select_spectra_for_table(list.data(), buffer.data(), kAddMaxSpectra, kDataTypeNmr,
                                           dimension == 2 ? 2 : 1,
                                           kDataAskSource | kDataFromTree | kDataFromVuvod | kDataFromFlowProtocol |
                                               kDataFromInputFile | kDataFromProject,
                                           "select spectra for bucket table", nullptr, "select next", groups.data(), 0,
                                           0);
    for (int i = 0; i < n; ++i) {
        paths->emplace_back(list[static_cast<std::size_t>(i)]);
        ids->push_back(groups[static_cast<std::size_t>(i)]);
    }
    return n;
}

// The bucketing state is set only after a successful load, because a failed stat_reload leaves no
// table for it to describe.
int stat_load_new_table(ShellRecord* window, DataLocation* location) {
    if (stat_reload(window, location) != 0) return -1;
    stat_set_bucketing_state(stat_current(window));
    return 0;
}

void stat_open_table(plat::Window, void* w, void*) {
    ShellRecord* window = table_window(w);
    model_clear_start_hint_once();
    // The table loads into a record of its own: the current table, its PCA
    // and PLS and their plots stay until the new table has loaded, so a
    // refused or cancelled Open changes nothing.
    std::unique_ptr<statObject> loaded = stat_object_new();
    if (!loaded) {
        msg_info("out of memory error");
        return;
    }
    // These settings are in place before load_bucket_table receives the record. Afterwards only bt
    // is taken from it, so the workspace's own options are not overwritten by these copies.
    if (const statObject* current = stat_current(window)) {
        loaded->displayOptions = current->displayOptions;
        loaded->groupIdSettings = current->groupIdSettings;
    } else {
        stat_display_options_read(&loaded->displayOptions);
        stat_group_ids_read(&loaded->groupIdSettings);
    }
    loaded->displayOptions.useBucketScale = 0;  // applied below, once the window shows the new table
    morvena_info("Reading bucket table into memory");
    DataLocation location;
    const int read = load_bucket_table(loaded.get(), &location, 1);
    morvena_info("");
    // A zero result without a table also counts as a failure; the current workspace has not been
    // touched at this point.
    if (read != 0 || !loaded->bt) {
        stat_object_free(loaded.get());
        return;
    }
    // From here on the old table is given up. Everything that can be refused or cancelled by the
    // user has to stay above this line.
    stat_free_current(window);
    statObject* s = stat_current_object(window);
    if (s == nullptr) {
        stat_object_free(loaded.get());
        return;
    }
    // The move leaves loaded->bt empty, so freeing loaded afterwards cannot release the table just
    // handed over. svdDoneFlag is cleared because no decomposition belongs to the new table yet.
    s->bt = std::move(loaded->bt);
    s->svdDoneFlag = 0;
    stat_object_free(loaded.get());
    if (s->displayOptions.useBucketScale)
        if (ViewerRoot* root = get_viewer_root()) stat_apply_bucket_scale(root->shell, root->state.get(), s);
    msg_info("Bucket table loaded");
    stat_set_bucketing_state(s);
}

void stat_new_table(plat::Window, void* w, void*) {
    ShellRecord* window = table_window(w);
    CommandClaim claim(window);
    if (!claim.held) return;
    DataLocation location;
    // The current table is replaced only once the calculation has returned 0; otherwise the
    // workspace stays as it was.
    if (calc_bucket_table(&location, 0) == 0) stat_load_new_table(window, &location);
}

void stat_recalculate_table(plat::Window, void* w, void*) {
    ShellRecord* window = table_window(w);
    CommandClaim claim(window);
    if (!claim.held) return;
    // Unlike stat_new_table, this empties the workspace before the calculation starts, so a
    // calculation that ends with an error or is cancelled leaves it empty.
    stat_free_current(window);
    if (stat_current_object(window) == nullptr) return;
    DataLocation location;
    if (calc_bucket_table(&location, 1) != 0) return;
    if (stat_load_new_table(window, &location) == 0)
        msg_info("The re-calculated table is loaded and can be used for PCA ");
}

void stat_add_spectra_to_table(plat::Window, void* w, void*) {
    ShellRecord* window = table_window(w);
    CommandClaim claim(window);
    if (!claim.held) return;
    DataLocation reference;
    // The two location forms return 0 for "stop here", whereas the reading, calculating and
    // loading calls return 0 for success; keep the tests apart when editing.
    if (select_bucket_table_source(&reference, kStatTableFileName, nullptr) == 0) return;
    std::int32_t data_type = 0, dimension = 0, format = 0, lcms_source = 0;
    if (bucket_pars_read_kind(&reference, &data_type, &dimension, &format, &lcms_source) != 0) {
        file_error("error reading reference bucket table", reference.current_file);
        return;
    }
    bucket_table_probe(&reference);
    // The target starts as a copy of the reference, so only the folder and entry names differ
    // until the user edits them, and reference still points to the source table.
    DataLocation target(reference);
    stat_append_new(target.folder_name, sizeof target.folder_name);
    stat_append_new(target.entry_name, sizeof target.entry_name);
    // The output form starts from its session file: propose the new folder there.
    io_location_write(&target, kStatTableSessionKey);
    if (select_bucket_table_output(&target, kStatTableFileName) == 0) return;
    std::vector<std::string> paths;
    std::vector<std::int32_t> ids;
    const int n = stat_choose_new_spectra(data_type, dimension, lcms_source, &paths, &ids);
    if (n < 1) return;
    // names borrows the character data of paths, so paths must not be changed or resized until
    // recalculate_bucket_table has returned.
    std::vector<const char*> names;
    for (const std::string& p : paths) names.push_back(p.c_str());
    if (recalculate_bucket_table(&reference, names.data(), ids.data(), 1, n, &target, 1) != 0) return;
    // The workspace is replaced only now, after the extended table has been calculated; each
    // earlier return leaves the loaded table alone.
    if (stat_reload(window, &target) != 0) return;
    statObject* s = stat_current(window);
    msg_info("The new table is loaded and can be used for PCA ");
    s->displayOptions.zoneGrouping = 0;
    s->statContext = kStatContextBucketing;
}
