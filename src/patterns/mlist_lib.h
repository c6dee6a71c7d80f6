#pragma once
// Look-ups on lists of UserPeak records.
#include "data/region.h"
#include "patterns/tlist_lib.h"

// 1 when trunc(w1) lies strictly between the region's first and last row and
// trunc(w2) strictly between its first and last column; else 0.
int user_peak_in_region(const Region& region, const UserPeak& peak);

// --- master peak lists ----------------------------------------------------------------
//
// The master list "ml" beside a 2D or 3D data file describes its assigned
// peaks: up to ten labels with comments, feature and compound counts, the
// values of a description line, sub-peak names and a volume error.
#include <array>
#include <list>
#include <string>
#include <vector>

inline constexpr int kMasterLabels = 10;
inline constexpr std::size_t kMasterTextMax = 127;    // labels and comments
inline constexpr std::size_t kMasterSubpeakMax = 64;  // sub-peak texts

struct MasterListEntry {
    std::array<std::string, kMasterLabels> label;    // "???" in the file reads as ""
    std::array<std::string, kMasterLabels> comment;
    std::array<float, 5> value_a{};  // first description value per axis
    std::array<float, 5> value_b{};  // second description value per axis
    std::int32_t number = 0;         // the integer of the description line
    float value_c = 0.0f;
    float unused = 0.0f;
    float volume_error = -1.0f;  // -1 when the record has no VOLERR line
    float value_d = -1.0f;
    std::array<std::int32_t, 5> compounds{1, 1, 1, 1, 1};
    // Per label: the two AMBIGUITY numbers in the first two places.
    std::array<std::array<std::int32_t, 5>, kMasterLabels> features = [] {
        std::array<std::array<std::int32_t, 5>, kMasterLabels> f{};
        for (auto& row : f) row.fill(1);
        return f;
    }();
    std::int32_t subpeak_count = 0;
    std::vector<std::string> subpeaks;  // as read, at most 64 characters each
};

using MasterList = std::list<MasterListEntry>;

// Reads the master list beside data_file (its "ml" companion). kind 8 reads
// the 3D line formats, any other kind the 2D ones. *count gets the complete
// records. An empty list when the file cannot be opened (no message) or is
// corrupt ("WARNING: Masterlist corrupt!"); a file without a complete record
// gives one empty record and count 0.
MasterList read_master_list(const char* data_file, int kind, int* count);
// A record with the initial values.
MasterListEntry new_master_entry();
// Removes one record from its list.
void free_master_entry(MasterList& list, MasterList::iterator record);
// Frees every record.
void free_master_list(MasterList& list);
