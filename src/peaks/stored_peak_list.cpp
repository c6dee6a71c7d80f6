/*
 * Turns peak records into the companion files of a spectrum and back. Writers cut the list to what
 * the files hold, fill an array whose slot 0 is a header or guard entry, write the files and keep
 * the header's status bits in step with them. Reading picks SQL or a file reader by the header,
 * rebuilds the records and then adds the volumes if their count agrees. The viewer entry points at
 * the end find the right header for a data set and go through these paths, so the header's path
 * and bits are the shared state.
 */
#include "peaks/stored_peak_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/SQLinterface.h"

namespace {

constexpr int kUserPeakSlots = kStoredPeakListMax + 1;  // header record included
constexpr int kPlStride = kPlistLength;

// Changes the header itself, so companion names made afterwards come from the shortened path. For
// "a.cpr" the length is 5, the terminator goes to index 1 and path_length becomes 1. strnlen
// bounds the scan in case the path fills its array without a terminator.
void strip_cpr(SpectrumHeader* header) {
    const std::size_t len = strnlen(header->path, sizeof header->path);
    if (len >= 4 && std::memcmp(header->path + len - 4, ".cpr", 4) == 0) {
        header->path[len - 4] = '\0';
        header->path_length = static_cast<int32_t>(len - 4);
    }
}

std::string companion(const SpectrumHeader* header, const char* ext) {
    return make_companion_name(std::string_view(header->path, strnlen(header->path, sizeof header->path)), ext);
}

// Deletes the companion file when it is there. false when it stays.
bool remove_companion(SpectrumHeader* header, const char* ext) {
    const std::string name = companion(header, ext);
    // file_exists gives 0 for a file that is there, so any other value means there is nothing to
    // delete, which counts as success.
    if (file_exists(name.c_str()) != 0) return true;
    // The second look at the disk makes the result depend on the file being gone, not only on what
    // the delete call reported.
    return io_delete_file(header, name.c_str()) == 0 && file_exists(name.c_str()) != 0;
}

bool remove_hlist(SpectrumHeader* header) {
    char name[kFbPathSize + 16];
    // Without a name nothing can be looked up, so this is a failure and not "no file".
    if (hlist_file_name(header, name, sizeof name) != 0) return false;
    if (file_exists(name) != 0) return true;
    return io_delete_file(header, name) == 0 && file_exists(name) != 0;
}

bool remove_vlist(SpectrumHeader* header) {
    char name[kFbPathSize + 16];
    if (vlist_file_name(header, name, sizeof name) != 0) return false;
    if (file_exists(name) != 0) return true;
    return io_delete_file(header, name) == 0 && file_exists(name) != 0;
}

bool write_volumes(SpectrumHeader* header, std::span<const PeakRecord> list) {
    // One record more than there are peaks: slot 0 carries the count that matching_vlist compares
    // when the list is read back.
    std::vector<VolumeRecord> volumes(list.size() + 1);
    peaks_to_vlist(list, volumes);
    return write_vlist(header, volumes) >= 0;  // sets or clears bit 19
}

}  // namespace

int write_1d_peak_list(SpectrumHeader* header, const PeakRecord* records, int count) {
    // This test comes before strip_cpr, so a read-only data set keeps even its header path
    // unchanged.
    if (header->status_bits & kFbStatusUnwritable) return 0;
    strip_cpr(header);
    if (!records || count <= 0) {
        // Both results are taken before they are combined, so a failed delete of "pl" does not
        // keep "inf" from being deleted.
        const bool pl = remove_companion(header, "pl");
        const bool inf = remove_companion(header, "inf");
        header->status_bits &= ~kFbStatusHl;
        return pl && inf ? 0 : -1;
    }
    // A list longer than the files hold is cut, and the user is told.
    if (count > kStoredPeakListMax) {
        msg_info(kPeakListTooLarge);
        peak_report("%d of %d peaks stored\n", kStoredPeakListMax, count);
    }
    const std::size_t n = std::min(static_cast<std::size_t>(count), static_cast<std::size_t>(kStoredPeakListMax));
    const std::span<const PeakRecord> list(records, n);
    try {
        // Slot 0 is the header record, so n peaks need n + 1 entries; user_peaks_to_records later
        // takes the count from there.
        std::vector<UserPeak> user(n + 1);
        peaks_to_user_peaks(list, user);
        const std::string inf = companion(header, "inf");
        bool ok = true;
        if (write_user_peaks_file(header, user, inf.c_str()) >= 0) {
            header->status_bits |= kFbStatusHl;
            // The older shift list goes only once the new file is there.
            ok = remove_companion(header, "pl");
        } else {
            // With no new "inf" the bit must not claim one, and "pl" is left in place because it
            // may be the only shift list still readable.
            header->status_bits &= ~kFbStatusHl;
            ok = false;
        }
        // write_volumes stands first in the condition so that the volumes are written even when
        // the "inf" step failed; the failure still gives -1.
        return write_volumes(header, list) && ok ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

namespace {

// The p1l list: guards, the rounded peaks, sorted by w1.
int build_plist(ColumnPeakList& plist, std::span<const PeakRecord> peaks) {
    // Three peaks fill entries 1 to 3, the guards take 0 and 4, and 5 is returned: the count that
    // the block writer and the cluster step need includes both guards.
    const int n = static_cast<int>(peaks.size());
    plist.at(0, 0) = plist.at(1, 0) = -kPlistGuard;
    plist.at(2, 0) = 0;
    for (int k = 1; k <= n; ++k) {
        const PeakRecord& p = peaks[static_cast<std::size_t>(k - 1)];
        // Positions are rounded by adding 0.5 and cutting, so 12.6 becomes 13 and 12.4 becomes 12.
        // The intensity below is only cut, so 99.9 becomes 99.
        plist.at(0, k) = static_cast<std::int32_t>(std::trunc(p.w1 + 0.5));
        plist.at(1, k) = static_cast<std::int32_t>(std::trunc(p.w2 + 0.5));
        plist.at(2, k) = static_cast<std::int32_t>(std::trunc(p.intensity));
    }
    plist.at(0, n + 1) = plist.at(1, n + 1) = kPlistGuard;
    plist.at(2, n + 1) = 0;
    // The range runs from the lower to the upper guard. Their values lie outside the peak
    // positions, so they keep the two ends after sorting.
    plist_sort(plist.column(0), plist.column(0) + n + 1, kPlistLength);
    return n + 2;
}

int delete_2d_lists(SpectrumHeader* header) {
    // In this chain the remove call stands before "&& ok", so every file is tried even after one
    // could not be deleted. The bits are cleared whatever the outcome.
    bool ok = remove_companion(header, "p1l");
    ok = remove_companion(header, "p2l") && ok;
    header->status_bits &= ~kFbStatusP1l;
    ok = remove_companion(header, "c1l") && ok;
    ok = remove_companion(header, "c2l") && ok;
    header->status_bits &= ~kFbStatusC1l;
    ok = remove_hlist(header) && ok;
    header->status_bits &= ~kFbStatusHl;
    ok = remove_vlist(header) && ok;
    header->status_bits &= ~kFbStatusVl;
    return ok ? 0 : -1;
}

// The peak and cluster blocks: -1, -3 or -4 on failure, else 0.
int write_2d_blocks(SpectrumHeader* header, std::span<const PeakRecord> peaks) {
    auto plist = std::make_unique<ColumnPeakList>();
    auto clist = std::make_unique<ColumnPeakList>();
    const int n = build_plist(*plist, peaks);
    // clist serves twice. As a bare pair of guards it is the content of "p2l" and "c2l";
    // clist_single_clusters then overwrites it with the content of "c1l". Both empty blocks must
    // therefore be written before the clusters are made.
    ColumnPeakList& empty = *clist;  // guards only, before the clusters fill it
    empty.at(0, 0) = empty.at(1, 0) = -kPlistGuard;
    empty.at(2, 0) = 0;
    empty.at(0, 1) = empty.at(1, 1) = kPlistGuard;
    empty.at(2, 1) = 0;
    if (write_plist_block(header, "p1l", plist.get(), n) < 0 || write_plist_block(header, "p2l", &empty, 2) < 0) {
        header->status_bits &= ~kFbStatusP1l;
        return -1;
    }
    // One bit stands for the pair "p1l" and "p2l", so it is set only after both are written.
    header->status_bits |= kFbStatusP1l;
    if (write_plist_block(header, "c2l", &empty, 2) < 0) {
        header->status_bits &= ~kFbStatusC1l;
        return -4;
    }
    // cn receives the number of entries the cluster step produced, which is what "c1l" is written
    // with. A failure here returns with the "c1l" bit as it was before the call.
    int cn = 0;
    if (clist_single_clusters(plist.get(), n, clist.get(), &cn) != 0) return -3;
    if (write_plist_block(header, "c1l", clist.get(), cn) < 0) {
        header->status_bits &= ~kFbStatusC1l;
        return -4;
    }
    header->status_bits |= kFbStatusC1l;
    return 0;
}

}  // namespace

int write_2d_peak_lists(SpectrumHeader* header, const PeakRecord* records, int n) {
    if (!header) return -1;
    // An empty list is a request to delete, not an error, and gives 0 when all files are gone.
    if (!records || n <= 0) return delete_2d_lists(header);
    if (n > kStored2dPeakMax) {
        msg_info(kPeakListTooLarge);
        n = kStored2dPeakMax;
    }
    const std::span<const PeakRecord> peaks(records, static_cast<std::size_t>(n));
    try {
        // The blocks come first and their code is passed on unchanged; "hl" and "vl" are not
        // touched when they fail.
        const int blocks = write_2d_blocks(header, peaks);
        if (blocks != 0) return blocks;
        std::vector<UserPeak> user(peaks.size() + 1);
        peaks_to_user_peaks(peaks, user);
        if (append_hlist(header, user, 0) != 0) return -5;  // sets or clears bit 16
        if (!write_volumes(header, peaks)) return -6;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

long write_3d_plist(SpectrumHeader* header, const PeakRecord* records, int n) {
    if (n > kStoredPeakListMax) {
        msg_info(kPeakListTooLarge);
        n = kStoredPeakListMax;
    }
    // Four columns of kPlStride entries lie one after another: w1, w2, w3 and intensity. Peak k is
    // at k, kPlStride + k, 2 * kPlStride + k and 3 * kPlStride + k. Running out of memory here is
    // not caught; write_nd_peak_list catches it for its own call.
    std::vector<std::int32_t> list(4 * static_cast<std::size_t>(kPlStride), 0);
    // The count includes slot 0 itself: two peaks store 3 and use entries 1 and 2. check_3d_plist
    // subtracts the one again.
    list[0] = n + 1;
    for (int k = 1; k <= n; ++k) {
        const PeakRecord& p = records[k - 1];
        list[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::trunc(p.w1 + 0.5));
        list[static_cast<std::size_t>(kPlStride + k)] = static_cast<std::int32_t>(std::trunc(p.w2 + 0.5));
        list[static_cast<std::size_t>(2 * kPlStride + k)] = static_cast<std::int32_t>(std::trunc(p.w3 + 0.5));
        list[static_cast<std::size_t>(3 * kPlStride + k)] = static_cast<std::int32_t>(std::trunc(p.intensity));
    }
    return static_cast<long>(write_pl_file(header, list.data(), 4, kPlStride));
}

int write_nd_peak_list(SpectrumHeader* header, int kind, const PeakRecord* records, int count) {
    const bool read_only = header->status_bits & kFbStatusUnwritable;
    // The 0x80 flag is masked off, so a kind with or without it takes the same branch.
    switch (kind & ~0x80) {
        case kPeakKind2dNmr:
        case kPeakKind2dUv:
            // Read-only stops the 2D lists completely. For 3D it only skips "pl" and "hl" further
            // down, and the volumes are still written.
            if (read_only) return 0;
            return write_2d_peak_lists(header, records, count) == 0 ? 0 : -1;
        case kPeakKind3d:
        case kPeakKind4d:
            break;
        default:
            return 0;
    }
    if (!records || count <= 0) {
        header->status_bits &= ~kFbStatusHl;
        return remove_hlist(header) ? 0 : -1;
    }
    // A 3D list that is too long is announced by write_3d_plist; for 4D the cut is made without a
    // message.
    const int n = std::min(count, kStoredPeakListMax);
    bool ok = true;
    try {
        if ((kind & ~0x80) == kPeakKind3d && !read_only) {
            ok = write_3d_plist(header, records, count) >= 0;
            std::vector<HypothesisEntry> hlist(static_cast<std::size_t>(n) + 1);
            peaks_to_hlist(records, hlist.data(), count);
            // The write is placed before "&& ok" so that a failed "pl" does not skip "hl"; the
            // volumes below follow the same pattern.
            ok = write_hlist(header, hlist) == 0 && ok;  // sets or clears bit 16
        }
        ok = write_volumes(header, std::span<const PeakRecord>(records, static_cast<std::size_t>(n))) && ok;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return ok ? 0 : -1;
}

// --- reading ----------------------------------------------------------------------------

int check_3d_plist(SpectrumHeader* header, PeakRecord* records, int count) {
    if (!header || (count > 0 && !records)) return -1;
    std::vector<std::int32_t> list;
    try {
        list.assign(4 * static_cast<std::size_t>(kPlStride), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (read_pl_file(header, list.data(), 4, kPlStride) != 0) return -1;
    // The stored number counts slot 0 too, so 5 peaks match when entries is 6.
    const int entries = list[0];
    if (count != entries - 1) {
        char text[128];
        std::snprintf(text, sizeof text, "3D pl and hlist differ in number or peaks\npl=%d, hl=%d", entries, count);
        msg_info(text);
    }
    // Only peaks present on both sides are compared. With 10 records and 8 entries, peaks 1 to 7
    // are handled and the last three stay as they are. An entry count of 0 gives -1, and the loop
    // does not run.
    const int shared = std::min(count, entries - 1);
    for (int k = 1; k <= shared; ++k) {
        PeakRecord& p = records[k - 1];
        const std::int32_t a = list[static_cast<std::size_t>(k)];
        const std::int32_t b = list[static_cast<std::size_t>(kPlStride + k)];
        const std::int32_t c = list[static_cast<std::size_t>(2 * kPlStride + k)];
        // The records are rounded just as write_3d_plist does it, so an unchanged peak compares
        // equal although the file holds whole numbers.
        if (static_cast<std::int32_t>(std::trunc(p.w1 + 0.5)) != a ||
            static_cast<std::int32_t>(std::trunc(p.w2 + 0.5)) != b ||
            static_cast<std::int32_t>(std::trunc(p.w3 + 0.5)) != c)
            peak_report("pl and peaklist differ at %d, (%d %d %d) --> (%f %f %f)\n", k - 1, a, b, c,
                        static_cast<double>(p.w1), static_cast<double>(p.w2), static_cast<double>(p.w3));
        // The intensity is taken even when the position differs; the difference is only reported
        // and the record's position stays.
        p.intensity = list[static_cast<std::size_t>(3 * kPlStride + k)];
    }
    return 0;
}

namespace {

// The volume list when it reads and matches count peaks.
bool matching_vlist(SpectrumHeader* header, std::vector<VolumeRecord>& vlist, int count) {
    // The buffer is made anew at full capacity, since the number of volumes is known only after
    // reading. A list of any other length than count is refused as a whole.
    vlist.assign(kHlistCapacity, VolumeRecord{});
    return read_vlist(header, vlist) >= 0 && vlist[0].count == count;
}

// The records of a read UserPeak list, with the volumes of a matching volume
// list. 0.
int user_peaks_to_records(SpectrumHeader* header, const std::vector<UserPeak>& user,
                          std::vector<PeakRecord>& records) {
    const int count = user[0].number;
    // An empty stored list is a success: records stay empty, as read_stored_peak_list cleared them
    // before.
    if (count <= 0) return 0;
    records.assign(static_cast<std::size_t>(count), PeakRecord{});
    user_peaks_to_peaks(records.data(), user.data());
    std::vector<VolumeRecord> vlist;
    // For 1D and 2D a missing or mismatched volume list is passed over without a message, and the
    // peaks are still returned.
    if (matching_vlist(header, vlist, count)) apply_vlist(header, records, vlist);
    return 0;
}

int read_1d_list(SpectrumHeader* header, std::vector<PeakRecord>& records) {
    const std::string inf = companion(header, "inf");
    const std::string pl = companion(header, "pl");
    const bool has_inf = file_exists(inf.c_str()) == 0;
    // Without either file there is no list (and no room for one is made).
    if (!has_inf && file_exists(pl.c_str()) != 0) return -1;
    std::vector<UserPeak> user(kUserPeakSlots);
    // "inf" is preferred. When it is absent or does not read, the older "pl" is tried, and only
    // when that fails too is there no list.
    bool read = has_inf && read_user_peaks_file(header, user, kUserPeakSlots, inf.c_str(), 0) >= 0;
    if (!read) {
        if (file_exists(pl.c_str()) != 0 || read_peak_text_file(header, user, kUserPeakSlots, pl.c_str()) != 0)
            return -1;
    }
    return user_peaks_to_records(header, user, records);
}

int read_2d_list(SpectrumHeader* header, std::vector<PeakRecord>& records) {
    std::vector<UserPeak> user(kUserPeakSlots);
    if (read_hlist(header, user) != 0) return -1;
    return user_peaks_to_records(header, user, records);
}

int read_3d_list(SpectrumHeader* header, std::vector<PeakRecord>& records) {
    std::vector<HypothesisEntry> hlist(kUserPeakSlots);
    if (read_hlist_records(header, hlist) != 0) return -1;
    const int count = hlist[0].number;
    if (count <= 0) return 0;
    records.assign(static_cast<std::size_t>(count), PeakRecord{});
    hlist_to_peaks(records.data(), hlist.data());
    // The result is dropped on purpose of keeping the peaks: if "pl" does not read, the records
    // stay as the "hl" list gave them.
    check_3d_plist(header, records.data(), count);
    // The bit says that a volume list should exist, so here a failed read or a different count is
    // told to the user. The peaks are returned all the same.
    if (header->status_bits & kFbStatusVl) {
        std::vector<VolumeRecord> vlist;
        if (matching_vlist(header, vlist, count))
            apply_vlist(header, records, vlist);
        else
            file_error("Attention:\nList of peaks and peak volumes inconsistent", header->path);
    }
    return 0;
}

}  // namespace

int read_stored_peak_list(SpectrumHeader* header, std::vector<PeakRecord>* records) {
    if (!header || !records) return -1;
    records->clear();
    // Data held in SQL never reaches the file readers below, so there is no fallback to companion
    // files when the query fails.
    if (io_data_in_sql(header)) {
        std::string message;
        if (sql_read_peak_list(header, records, &message) != 0) {
            msg_info(message.c_str());
            records->clear();
            return -1;
        }
        return 0;
    }
    int result = -1;
    try {
        // The values are dimension codes, not numbers of dimensions: 4 selects the 3D reader.
        switch (header->dim_code) {
            case 1: result = read_1d_list(header, *records); break;
            case 2: result = read_2d_list(header, *records); break;
            case 4: result = read_3d_list(header, *records); break;
            default: result = -1; break;
        }
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    // A reader may have filled part of the list before failing; clearing it keeps the rule that a
    // failure leaves no records.
    if (result != 0) records->clear();
    return result;
}

// --- the data sets' lists -----------------------------------------------------------

int reload_peak_list(ViewerObject* object, int i) {
    if (!object || i < 0 || i >= object->data_set_count) return -1;
    // The old list is dropped before anything is read, so after a failure the data set shows no
    // peaks instead of outdated ones.
    set_peak_list(object, i, {});
    SpectrumHeader* header = nullptr;
    // A 3D object keeps the header of its peak files in the cube; the other kinds use the data
    // header. store_peak_list chooses the same way, so both work on the same files.
    if ((object->kind & ~kKindFlag) == kKind3D) {
        DataSet3D* cube = object_cube(object, i);
        header = cube ? &cube->cube_header : nullptr;
    } else {
        header = object_data_header(object, i);
    }
    if (!header) return -1;
    std::vector<PeakRecord> list;
    const int result = read_stored_peak_list(header, &list);
    // An empty result needs no second call, because the list was already emptied above.
    if (!list.empty()) set_peak_list(object, i, std::move(list));
    return result;
}

int store_peak_list(ViewerObject* object, int i) {
    if (!object || i < 0 || i >= object->data_set_count || i >= kMaxDataSets) return 0;
    // Unchanged lists cost no disk access. The flag is only read here, not reset.
    if (!object->data_sets[i].peaks_changed) return 0;
    SpectrumHeader* header = nullptr;
    if ((object->kind & ~kKindFlag) == kKind3D) {
        DataSet3D* cube = object_cube(object, i);
        header = cube ? &cube->cube_header : nullptr;
    } else {
        header = object_data_header(object, i);
    }
    if (!header) return 0;
    if (dataset_flag_4096(header)) {
        std::string question(header->path, strnlen(header->path, sizeof header->path));
        question += "\n\nPeak list changed and would now be updated to disk !\nReally change peak list in spectra base ?";
        // Any answer but yes leaves the disk alone and still gives 0, so 0 does not tell the
        // caller that something was written.
        if (ask_yes_no(question.c_str()) != 1) return 0;
    }
    return write_peak_list_file(header, object->kind, peak_list(object, i), peak_count(object, i));
}
