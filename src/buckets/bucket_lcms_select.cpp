/*
 * Lets the user collect LC-MS or HPLC spectra over several rounds and makes them the spectra of a
 * bucket table. A round searches a folder for names of the wanted type, offers them for picking
 * and tags the picks with a group id. The collection lives outside the table until the rounds end;
 * bucket_set_spectra then copies it into newly allocated blocks and swaps these in. The table's
 * path and name pointers point into its own blocks, so blocks and pointers have to be replaced
 * together.
 */
#include "buckets/bucket_lcms_select.h"

#include <algorithm>
#include <string>
#include <vector>

#include "buckets/bucket_table.h"
#include "data/file_search.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// One picked spectrum and the group id of its round.
struct PickedSpectrum {
    std::string path;
    std::int32_t group = 0;
};

// Names derived from a data file (stored peak lists and the like) are not
// spectra of their own.
bool derived_from_data_file(const std::string& name) {
    // The dot after the extension decides: "run1.cdf.peaks" is dropped while "run1.cdf" stays.
    return name.find(".cdf.") != std::string::npos || name.find(".ascii.") != std::string::npos;
}

// The spectra of type below folder, sorted; -1 after a name that is too long.
int search_lcms_folder(const char* folder, int type, std::vector<std::string>& names) {
    names.clear();
    std::vector<std::string> found;
    // A failed scan counts as an empty folder, so the user can choose another one instead of the
    // selection ending with -1.
    if (scan_matching_files(folder, lcms_spectra_pattern(type), found) < 0) found.clear();
    for (std::string& name : found) {
        // Tested before the filter below, so one overlong name ends the search even if it would
        // have been skipped.
        if (name.size() > kLcmsNameMax) {
            msg_info("one or more file names too long");
            names.clear();
            return -1;
        }
        // The limit applies in the order of the scan, before sorting; later names are still
        // checked for length.
        if (derived_from_data_file(name) || static_cast<int>(names.size()) >= kLcmsFoundMax) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return static_cast<int>(names.size());
}

// Lets the user pick among names; the picked ones in list order.
std::vector<std::string> pick_lcms_names(const std::vector<std::string>& names) {
    // The list is 1-based: names[0] goes to items[1], slot 0 stays unused and the last entry stays
    // null. The pointers refer to names, which must not change while the dialog is open.
    std::vector<const char*> items(names.size() + 2, nullptr);
    for (std::size_t i = 0; i < names.size(); ++i) items[i + 1] = names[i].c_str();
    std::vector<int> flags(names.size() + 2, 0);
    const int n = static_cast<int>(names.size());
    std::vector<std::string> picked;
    if (select_items("Select ms directories for bucket table", items.data(), flags.data(), n, kSelectSeveral) <= 0)
        return picked;
    for (int i = 1; i <= n && static_cast<int>(picked.size()) < kLcmsPickMax; ++i)
        if (flags[static_cast<std::size_t>(i)] != 0) picked.push_back(names[static_cast<std::size_t>(i - 1)]);
    return picked;
}

// Appends the picks of one round with its group id; false (with a message)
// when the collection is full.
bool collect_picks(std::vector<PickedSpectrum>& collected, const std::vector<std::string>& picked,
                   std::int32_t group) {
    for (const std::string& path : picked) {
        // Picks added before the limit is reached stay: with 4090 collected and 10 picked, the
        // first 6 are kept.
        if (static_cast<int>(collected.size()) >= kLcmsCollectedMax) {
            msg_info("no more than 4096 spectra can be selected\nthe remaining ones are left out");
            return false;
        }
        collected.push_back({path, group});
    }
    return true;
}

// Leaves the table without spectra (titles of the old ones go too).
void release_spectra_of(BucketTable* t) {
    t->pathBlock = {};
    t->shortNameBlock = {};
    t->spectrumPaths = {};
    t->usedSpectrumPaths = {};
    t->shortNames = {};
    t->usedShortNames = {};
    t->titles.clear();
    t->usedTitles = {};
    t->attributes.reset();
    t->nSpectra = t->nUsedSpectra = 0;
}

}  // namespace

const char* lcms_spectra_pattern(int type) {
    static const char* const kPatterns[] = {".cdf", ".ascii", "FAC.xml", ".csv", ".ctx"};
    // The bound has to stay the last index of kPatterns, so a new type needs both its pattern and
    // a new bound.
    return type >= 0 && type <= kLcmsHplcCtx ? kPatterns[type] : nullptr;
}

int select_lcms_spectra(BucketTable* table, int type, char* folder, std::size_t folder_size, int ask_group,
                        int first_group) {
    if (!table || !folder || folder_size == 0 || !lcms_spectra_pattern(type)) return -1;
    std::vector<PickedSpectrum> collected;
    int group = ask_group ? first_group : 0;
    int rounds = 0;
    for (;;) {
        // The first round searches the folder as given; later rounds ask for it. Cancelling ends
        // the selection but keeps what was collected so far.
        if (rounds > 0 &&
            !ask_line(folder, kLcmsFolderWidth, "LCMS directory", "select LCMS spectra", folder_size))
            break;
        std::vector<std::string> names;
        const int found = search_lcms_folder(folder, type, names);
        // The table has not been touched yet and keeps its old spectra.
        if (found < 0) return -1;
        if (found == 0) {
            msg_info("no spectra found\nPlease select an other folder");
            // Makes the next round ask for a folder; otherwise the same empty one would be
            // searched again.
            if (rounds == 0) rounds = 1;
        } else {
            const std::vector<std::string> picked = pick_lcms_names(names);
            if (!picked.empty()) {
                int round_group = group;
                if (ask_group) {
                    // Cancelling here drops this round's picks, while those of earlier rounds are
                    // kept.
                    if (!select_initial_group_id(&round_group, group)) break;
                    // group is the highest id so far and the next proposal: after 5 is proposed
                    // and 8 chosen, 8 is proposed, and choosing 6 then leaves it at 8.
                    if (round_group > group) group = round_group;
                } else {
                    // Without asking, the rounds with picks get 0, 1, 2 and so on, since
                    // round_group was taken before this step.
                    ++group;
                }
                ++rounds;
                if (!collect_picks(collected, picked, round_group)) break;
            }
        }
        if (!ask_yes_no("select next")) break;
    }
    // The pointers refer to the strings in collected, which no longer changes. If nothing was
    // collected the count is 0, and the table is left with no spectra.
    std::vector<const char*> paths;
    std::vector<std::int32_t> ids;
    for (const PickedSpectrum& p : collected) {
        paths.push_back(p.path.c_str());
        ids.push_back(p.group);
    }
    if (bucket_set_spectra(table, paths.data(), ids.data(), static_cast<int>(paths.size())) != 0) return -1;
    return 0;
}

int bucket_set_spectra(BucketTable* table, const char* const* paths, const std::int32_t* initial_ids, int count) {
    if (!table || count < 0 || (count > 0 && !paths)) return -1;
    const std::uint64_t n = static_cast<std::uint64_t>(count);
    BucketTable fresh;  // the new blocks, moved into the table once all are there
    auto columns = std::make_unique<SpectrumAttributeColumns>();
    // The checks run in order and stop at the first failure, starting with the size of both name
    // blocks together.
    const bool ok = bucket_alloc_fits(n * 2 * kBucketNameSize) &&
                    bucket_vector_alloc(fresh.pathBlock, n * kBucketNameSize) &&
                    bucket_vector_alloc(fresh.shortNameBlock, n * kBucketNameSize) &&
                    bucket_vector_alloc(fresh.spectrumPaths, n) && bucket_vector_alloc(fresh.usedSpectrumPaths, n) &&
                    bucket_vector_alloc(fresh.shortNames, n) && bucket_vector_alloc(fresh.usedShortNames, n) &&
                    bucket_vector_alloc(fresh.usedSpectrumIndex, n + 1) &&
                    bucket_text_table_alloc(columns.get(), count) == 0;
    if (!ok) {
        // On failure the table ends up empty and does not keep its old spectra.
        release_spectra_of(table);
        return -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        char* path = fresh.pathBlock.data() + i * kBucketNameSize;
        str_copy_n(path, paths[i] ? paths[i] : "", kBucketNameSize);
        // The pointers stay valid after the moves below, because moving a vector hands over its
        // buffer without relocating the characters.
        fresh.spectrumPaths[i] = fresh.usedSpectrumPaths[i] = path;
        // The short names only get their slots here; no text is written into them.
        fresh.shortNames[i] = fresh.usedShortNames[i] = fresh.shortNameBlock.data() + i * kBucketNameSize;
        const std::int32_t id = initial_ids ? initial_ids[i] : 0;
        columns->values[2][i] = columns->usedValues[2][i] = id;
    }
    // At first every spectrum is in use, so the index maps each position to itself, with one entry
    // more than there are spectra: 3 spectra give 0, 1, 2, 3.
    for (std::size_t i = 0; i <= n; ++i) fresh.usedSpectrumIndex[i] = static_cast<std::int32_t>(i);
    // The paths were copied before this point, so the old blocks may go even if the caller passed
    // pointers into them.
    table->pathBlock = std::move(fresh.pathBlock);
    table->shortNameBlock = std::move(fresh.shortNameBlock);
    table->spectrumPaths = std::move(fresh.spectrumPaths);
    table->usedSpectrumPaths = std::move(fresh.usedSpectrumPaths);
    table->shortNames = std::move(fresh.shortNames);
    table->usedShortNames = std::move(fresh.usedShortNames);
    table->usedSpectrumIndex = std::move(fresh.usedSpectrumIndex);
    table->titles.clear();
    table->usedTitles = {};
    table->attributes = std::move(columns);
    table->nSpectra = table->nUsedSpectra = count;
    return 0;
}
