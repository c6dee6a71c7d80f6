/*
 * Recalculates an advanced bucket table over the spectra still in use. A scratch table gets a copy
 * of the source's parameters plus the paths and id columns of those spectra, its location is moved
 * to the work folder of the session, and the calculation for its data type runs there. The source
 * itself is only read. Location details and a history line follow only once the calculation has
 * returned a result that is not negative.
 */
#include "buckets/bucket_dynamic.h"

#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_driver.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace bucket_dynamic_impl {

// The source's spectra in use, in index order, with their four id columns.
int take_spectra_in_use(const BucketTable* source, BucketTable* work) {
    std::vector<int> kept;
    // bucket_spectrum_in_use counts spectra from 1, while kept holds 0-based positions for
    // indexing the vectors.
    for (int i = 1; i <= source->nSpectra; ++i)
        if (bucket_spectrum_in_use(source, i)) kept.push_back(i - 1);
    const std::size_t n = kept.size();
    auto columns = std::make_unique<SpectrumAttributeColumns>();
    // One name slot is requested even when no spectrum is in use, so the request is never for zero
    // bytes.
    if (!bucket_vector_alloc(work->pathBlock, static_cast<std::uint64_t>(std::max<std::size_t>(n, 1)) * kBucketNameSize))
        return -1;
    work->spectrumPaths.assign(n, nullptr);
    for (int k = 0; k < 4; ++k) columns->values[k].assign(n, 0);
    for (std::size_t u = 0; u < n; ++u) {
        const std::size_t i = static_cast<std::size_t>(kept[u]);
        char* path = work->pathBlock.data() + u * kBucketNameSize;
        str_copy_n(path, i < source->spectrumPaths.size() && source->spectrumPaths[i] ? source->spectrumPaths[i] : "",
                   kBucketNameSize);
        // The path pointers lead into pathBlock, so the block must not be resized once they are
        // set.
        work->spectrumPaths[u] = path;
        for (int k = 0; k < 4; ++k)
            if (source->attributes && i < source->attributes->values[k].size())
                columns->values[k][u] = source->attributes->values[k][i];
    }
    work->attributes = std::move(columns);
    work->nSpectra = static_cast<int>(n);
    return 0;
}

}  // namespace bucket_dynamic_impl

using namespace bucket_dynamic_impl;

int recalc_dynamic_table(const BucketTable* source, int n_leading, DataLocation* out) {
    if (!source || !source->b) return -1;
    if ((source->b->format & 0x2000) == 0) return 0;
    auto work = bucket_table_new();
    if (!work) return -1;
    *work->b = *source->b;
    work->b->output.clear();
    work->location = source->location;
    work->location.kind = 0;  // the work folder is on disk
    if (take_spectra_in_use(source, work.get()) != 0) {
        msg_info("out of memory");
        return -1;
    }
    char session[1024] = {};
    if (session_dir_path(session, sizeof session) != 0) return -1;
    const std::string folder = std::string(session) + kDynamicTableFolder;
    const std::string data = folder + "/bucket_table";
    str_copy_n(work->location.folder_name, folder, sizeof work->location.folder_name);
    str_copy_n(work->location.file_name, data, sizeof work->location.file_name);
    // The current names are pointers, set here to this location's own folder and file texts.
    work->location.current_folder = work->location.folder_name;
    work->location.current_file = work->location.file_name;
    const bool made = io_make_dirs(folder.c_str(), 0775) == 0;
    int rc = -1;
    const BucketParams& b = *work->b;
    if (b.dataType == 64) {
        if (b.dimension == 2) return -1;
        rc = bucket_lcms(work.get(), n_leading, 0);
    } else if (b.dataType == kBucketLcmsType) {
        // The result of the first attempt counts only for this data type, which tries once more
        // before giving up.
        if (!made && io_make_dirs(folder.c_str(), 0775) != 0) {
            file_error("Error: can't create bt_tmp directory", folder.c_str());
            return -1;
        }
        rc = bucket_lcms_table(work.get(), 1, 0);
    } else {
        return -1;
    }
    if (out) *out = work->location;
    if (rc < 0) return rc;
    bucket_copy_info(&source->location, &work->location, 0);
    bucket_history_add(&source->location, &work->location, "Dynamic table recalculated");
    return rc;
}
