#pragma once
// Sample-run protocols of the spectrometer's automation software: one text
// line per sample and experiment (user, rack and slot, disk unit, data-set
// name, experiment number). Reading a protocol, telling its racks apart,
// finding the processed spectra of each rack position on disk, and
// rewriting the protocol's user and disk unit after the data were moved.
//
// File format (read in pieces of at most 1,023 characters, so a longer line
// is read as several lines):
// - some line contains "#TEVO-NMR"; "(SampleRun)" on that line or on a line
//   before it makes the file a sample run (kind 1), else another protocol of
//   the automation software (kind 2);
// - comment lines start with '#'; "NEW_USER=" and "NEW_UNIT=" on a comment
//   line set the user and disk unit of every entry line after it;
// - lines starting with LF or CR are skipped; every other line is an entry:
//   fields separated by ',' (or a byte of value 1).
//
// Texts longer than their field's capacity are cut to capacity - 1
// characters. GUI thread only where a function asks the user.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kSampleRunMaxEntries = 2047;
inline constexpr int kSampleRunMaxRacks = 1024;
inline constexpr int kSampleRunMaxRackEntries = 256;
// A rewrite keeps at most this many lines of at most kSampleRunLineChars
// characters; a longer protocol is left as it is.
inline constexpr int kSampleRunMaxLines = 2048;
inline constexpr int kSampleRunLineChars = 1023;

// Field capacities (terminator included, as the file format counts them).
inline constexpr std::size_t kSampleRunShortField = 16;
inline constexpr std::size_t kSampleRunPositionField = 96;
inline constexpr std::size_t kSampleRunRackField = 32;
inline constexpr std::size_t kSampleRunUnitField = 112;
inline constexpr std::size_t kSampleRunNameField = 32;

// One entry line of a protocol, fields in file order. In a kind-2 line the
// rack type and rack label are absent and stay empty.
struct SampleRunEntry {
    std::string field1;        // stored, not used
    std::string field2;        // stored, not used
    std::string user;          // user directory of the data tree (after the override)
    std::string position;      // rack and slot of the sample
    std::int32_t rack_number = 0;
    std::int32_t position_index = 0;  // 1-based slot in its rack
    std::string rack_type;     // rack description ("8x12", ...)
    std::string rack_label;    // name of the rack
    std::string disk_unit;     // top folder of the data tree (after the override)
    std::string data_set;      // data-set name
    std::string expno;         // experiment number
    std::string field10;       // stored, not used
    std::string extra[5];      // fields 11 to 15: stored, not used
};

struct SampleRunProtocol {
    std::int32_t entry_count = 0;
    std::int32_t rack_count = 0;  // set by sample_run_list_racks
    std::int32_t kind = 1;        // 1 sample run, 2 other protocol
    std::vector<SampleRunEntry> entries;  // file order, at most kSampleRunMaxEntries
};

// One distinct rack of a protocol (rack number, label and type).
struct SampleRunRack {
    std::int32_t number = 0;
    std::string label;
    std::string type;
};

// Reads a protocol. Null after "File not found" (the file cannot be opened)
// or "Not a valid TEVO-NMR protocol file" (no header line), each with the
// path.
std::unique_ptr<SampleRunProtocol> sample_run_read(const char* path);
// Frees the protocol (the entries last first, then the record) and nulls it.
void sample_run_free(std::unique_ptr<SampleRunProtocol>& protocol);

// User and disk unit of the first entry, empty without entries.
std::string sample_run_user(const SampleRunProtocol& protocol);
std::string sample_run_unit(const SampleRunProtocol& protocol);
int sample_run_kind(const SampleRunProtocol& protocol);
int sample_run_count(const SampleRunProtocol& protocol);

// The next field of an entry line from *cursor: leading blanks skipped, ended
// by ',', a byte of value 1 or the end of the text; trailing line-end
// characters and then trailing blanks dropped; cut to capacity - 1
// characters. *cursor moves past the separator (it stays at the end).
std::string sample_run_next_field(const char** cursor, std::size_t capacity);

// The identity of a rack, "%d%s%s" of rack number, label and type: entries
// with equal identities belong to one rack.
std::string sample_run_rack_key(int rack_number, std::string_view label, std::string_view type);

// The distinct racks in order of first appearance (at most 1,024) into
// *racks (optional); stores the count in the protocol and returns it. The
// const form only returns the count.
int sample_run_list_racks(SampleRunProtocol& protocol, std::vector<SampleRunRack>* racks);
int sample_run_list_racks(const SampleRunProtocol& protocol, std::vector<SampleRunRack>* racks);

// The distinct position indexes of a rack, ascending, into *positions
// (cleared first); their number, 0 for a rack without entries. Of a rack
// with more positions only the first 256 met in file order are kept.
int sample_run_rack_positions(const SampleRunProtocol& protocol, const SampleRunRack& rack,
                              std::vector<std::int32_t>* positions);

// Processed-data folder of an entry: "<unit>/data/<user>/nmr/<name>/<expno>/pdata/1/",
// with a leading '/' unless the disk unit starts with '/' or '\' or its
// second character is ':'.
std::string sample_run_entry_folder(const SampleRunEntry& entry);
// The spectrum of an entry: 1 when the folder holds 1r, else 2 when it holds
// 2rr (path set to folder + file name), else 0 (path untouched).
int sample_run_entry_spectrum(const SampleRunEntry& entry, std::string* path);

// Spectra of a rack position: for every entry of that rack and position, in
// file order, whose spectrum exists with its dimension's bit in kind_mask
// (1 1D, 2 2D), counts it and, with a list, appends its path. The count.
int sample_run_position_paths(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position,
                              int kind_mask, std::vector<std::string>* paths);
int sample_run_1d_paths(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position,
                        std::vector<std::string>* paths);
int sample_run_2d_paths(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position,
                        std::vector<std::string>* paths);
int sample_run_count_1d(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position);
int sample_run_count_2d(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position);
// Empties a path list.
void sample_run_free_paths(std::vector<std::string>* paths);

// Reads the protocol at path and appends the spectra (kind_mask as above) of
// the given racks (empty: every rack of the protocol), position by position
// in ascending order, to *paths. User and disk unit of the first entry go to
// the optional outs. The number of paths appended; -1 when the protocol
// cannot be read or, without given racks, has no rack.
int sample_run_spectra(const char* path, int kind_mask, std::span<const SampleRunRack> racks,
                       std::vector<std::string>* paths, std::string* user, std::string* unit);

// Rewrites the protocol with the first line "#NEW_USER=<user>  #NEW_UNIT=<unit>"
// followed by every other line that carries neither marker, unchanged and in
// order; the file is replaced as a whole (a temp file beside it renamed into
// place). 0; -1 when the file cannot be read (no message), when it holds
// more than 2,048 lines or a line of more than 1,023 characters (left as it
// is), or when it cannot be replaced ("Error opening file for writing").
int sample_run_rewrite_user_unit(const char* path, const char* user, const char* unit);

// Asks whether to change the user and disk unit of a protocol whose spectra
// were not found on disk; on yes the form "Update KWEL protocol file" starts
// from user and unit, and when it is confirmed the protocol is rewritten
// with the edited values. 1 when rewritten, else 0.
int sample_run_offer_new_user_unit(const char* path, const std::string& user, const std::string& unit);

// Checks that the protocol names 1D spectra found on disk; when none is
// found, asks whether to change user and disk unit, lets the user edit them
// and tries again after a successful rewrite. 0 when 1D spectra were found,
// else -1.
int sample_run_check_spectra(const char* path);
