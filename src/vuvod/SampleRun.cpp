/*
 * Turns a protocol file into entries in memory, and from those derives racks, slots and the paths
 * of spectra on disk. Reading takes two passes over the file: one settles the kind, which decides
 * the columns of an entry line, and the next parses the entries while carrying the user and unit
 * overrides from comment lines forward. The queries then group entries by a rack key and test the
 * disk anew at each call. A rewrite closes the circle: it puts a marker line at the top of the
 * file, which the next read applies as overrides, and the check function repeats read, question
 * and rewrite until 1D spectra turn up or the user's change does not go through.
 */
#include "vuvod/SampleRun.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "forms/edit_lib_1.h"
#include "forms/edit_lib_series.h"
#include "platform/file_replace.h"
#include "toolkit/checked_number.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr const char kHeaderTag[] = "#TEVO-NMR";
constexpr const char kSampleRunTag[] = "(SampleRun)";
constexpr const char kUserMarker[] = "NEW_USER=";
constexpr const char kUnitMarker[] = "NEW_UNIT=";

// Lets FilePtr close the file on each way out of a function, early returns included. unique_ptr
// does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// One piece of the file of at most kSampleRunLineChars characters (a line
// with its LF, or the part of a longer line). False at the end of the file.
bool read_piece(std::FILE* f, std::array<char, kSampleRunLineChars + 1>& buffer) {
    // The buffer has one byte more than the piece length because fgets needs room for the
    // terminator. The rest of a longer line comes back as the next piece and is judged by its own
    // first character.
    return std::fgets(buffer.data(), static_cast<int>(buffer.size()), f) != nullptr;
}

std::string cut_to(std::string text, std::size_t capacity) {
    // Capacity counts a terminator, so 16 leaves 15 characters. A capacity of 0 means no cut;
    // without that test, capacity - 1 would wrap around.
    if (capacity > 0 && text.size() > capacity - 1) text.resize(capacity - 1);
    return text;
}

// The word after marker on a comment line (searched from the second
// character): leading white space skipped, ended by white space. Empty when
// the marker is missing or no word follows.
std::string comment_word(const char* line, const char* marker) {
    // On an empty line, line + 1 would point past the terminator.
    if (!line[0]) return {};
    const char* at = std::strstr(line + 1, marker);
    if (!at) return {};
    const char* p = at + std::strlen(marker);
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
    return std::string(p, end);
}

struct Overrides {
    std::string user;
    std::string unit;
};

// The two markers are searched independently, so one line can set both values. A marker without a
// word leaves the earlier value in force, and a later word replaces it.
void update_overrides(const char* line, Overrides& overrides) {
    std::string word = comment_word(line, kUserMarker);
    if (!word.empty()) overrides.user = cut_to(word, kSampleRunShortField);
    word = comment_word(line, kUnitMarker);
    if (!word.empty()) overrides.unit = cut_to(word, kSampleRunUnitField);
}

// The leading integer of text as strtol reads it (0 when there is none)
// and where it ends; false for a number outside the int32 range.
bool leading_number(const char* text, std::int64_t* value, const char** end) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') ++p;
    *value = 0;
    // Text without a digit after the optional sign is a success with value 0 and end at the start
    // of the text, so a false result is left for numbers that leading_integer refuses.
    if (end) *end = text;
    if (*p < '0' || *p > '9') return true;
    std::int32_t v = 0;
    std::size_t stop = 0;
    // The parse starts from text again, not from p, so that the sign is seen and stop counts from
    // the start of the text.
    if (!leading_integer(std::string_view(text), &v, &stop)) return false;
    *value = v;
    if (end) *end = text + stop;
    return true;
}

// Cells across a row of a rack type: the number after the first 'x', or
// the first 'H' when there is no 'x'; 12 (with a line on standard output)
// when the type holds neither. False for a number out of range.
bool rack_row_length(const std::string& rack_type, std::int64_t* across) {
    // "8x12" gives 12, the number after the 'x'. An 'x' or 'H' with no number behind it gives 0,
    // and the row letter then adds nothing to the index.
    std::size_t at = rack_type.find('x');
    if (at == std::string::npos) at = rack_type.find('H');
    if (at == std::string::npos) {
        std::printf("Sample run error: %s\n", rack_type.c_str());
        *across = 12;
        return true;
    }
    return leading_number(rack_type.c_str() + at + 1, across, nullptr);
}

// Rack number and position index of a sample-run entry from its position
// text "A B": numbers ("2 17") or a rack code and a row letter with a column
// ("3b B7"). False when a number or the result lies outside the int32 range.
bool derive_sample_run_position(SampleRunEntry& entry) {
    const char* p = entry.position.c_str();
    while (*p == ' ') ++p;
    const char* a_end = p;
    while (*a_end && *a_end != ' ') ++a_end;
    const std::string a(p, a_end);
    const char* b = a_end;
    while (*b == ' ') ++b;
    std::int64_t rack = 0, index = 0;
    // The first character of the second part chooses the form. The terminator also compares below
    // '9', so a position with one part such as "2" takes the numeric branch and gets index 0.
    if (static_cast<unsigned char>(*b) <= '9') {
        if (!leading_number(a.c_str(), &rack, nullptr) || !leading_number(b, &index, nullptr)) return false;
    } else {
        // Rows count from 0: 'A' is 0 and 'B' is 1. The sums use 64 bits so that they cannot
        // overflow before the range check below.
        const std::int64_t row = static_cast<unsigned char>(*b) - 'A';
        std::int64_t column = 0, across = 0;
        const char* digits_end = nullptr;
        if (!leading_number(b + 1, &column, nullptr) || !rack_row_length(entry.rack_type, &across) ||
            !leading_number(a.c_str(), &rack, &digits_end))
            return false;
        // For "B7" in an "8x12" rack this is 1 * 12 + 7 = 19; "A1" gives 1, so slots count from 1.
        index = row * across + column;
        rack *= 10;
        // The character after the digits becomes the last figure of the rack number, with 'a' as
        // 1: "3b" gives 3 * 10 + 2 = 32, and a plain "3" gives 30.
        if (digits_end && *digits_end) rack += static_cast<unsigned char>(*digits_end) - 96;
    }
    if (!number_fits<std::int32_t>(static_cast<double>(rack)) || !number_fits<std::int32_t>(static_cast<double>(index)))
        return false;
    // Both numbers are stored after all checks have passed, so a refused position leaves the
    // entry's numbers as they were.
    entry.rack_number = static_cast<std::int32_t>(rack);
    entry.position_index = static_cast<std::int32_t>(index);
    return true;
}

// An entry from one line; entry_number counts the entry lines of the file
// from 1 (the slot of a kind-2 entry without a position number).
// *ok is cleared when the position holds a number out of range.
SampleRunEntry parse_entry(const char* line, int kind, const Overrides& overrides, int entry_number, bool* ok) {
    // The calls below must stay in file order, since each one moves the cursor past one field. A
    // line that ends early is no error: the cursor stays at the end and the remaining fields come
    // out empty.
    SampleRunEntry e;
    const char* c = line;
    e.field1 = sample_run_next_field(&c, kSampleRunShortField);
    e.field2 = sample_run_next_field(&c, kSampleRunShortField);
    e.user = sample_run_next_field(&c, kSampleRunShortField);
    e.position = sample_run_next_field(&c, kSampleRunPositionField);
    if (kind == 1) {
        e.rack_type = sample_run_next_field(&c, kSampleRunRackField);
        e.rack_label = sample_run_next_field(&c, kSampleRunRackField);
    }
    e.disk_unit = sample_run_next_field(&c, kSampleRunUnitField);
    e.data_set = sample_run_next_field(&c, kSampleRunNameField);
    e.expno = sample_run_next_field(&c, kSampleRunShortField);
    e.field10 = sample_run_next_field(&c, kSampleRunNameField);
    for (std::string& x : e.extra) x = sample_run_next_field(&c, kSampleRunShortField);
    // The overrides are applied after parsing, so the fields in the line are still consumed and
    // the later columns keep their places.
    if (!overrides.user.empty()) e.user = overrides.user;
    if (!overrides.unit.empty()) e.disk_unit = overrides.unit;
    if (kind == 1) {
        *ok = derive_sample_run_position(e);
    } else {
        // Kind-2 lines name no rack, so all their entries share rack 1 with an empty label and
        // type.
        e.rack_number = 1;
        std::int64_t value = 0;
        *ok = leading_number(e.position.c_str(), &value, nullptr);
        // A position of 0 or without a leading number falls back to the line count: the third
        // entry line with an empty position gets slot 3.
        e.position_index = value != 0 ? static_cast<std::int32_t>(value) : entry_number;
    }
    return e;
}

// Kind of the protocol from its lines up to the header line: 1, 2, or 0
// when there is no header line.
int protocol_kind(std::FILE* f) {
    std::array<char, kSampleRunLineChars + 1> line{};
    int kind = 2;
    while (read_piece(f, line)) {
        // This test comes before the header test so that both tags on one line still give kind 1.
        // Lines after the header line are not looked at.
        if (std::strstr(line.data(), kSampleRunTag)) kind = 1;
        if (std::strstr(line.data(), kHeaderTag)) return kind;
    }
    return 0;
}

// Compares by the same key that sample_run_list_racks uses to tell racks apart, so a listed rack
// finds its entries again. The two must change together.
bool same_rack(const SampleRunEntry& e, const SampleRunRack& rack) {
    return sample_run_rack_key(e.rack_number, e.rack_label, e.rack_type) ==
           sample_run_rack_key(rack.number, rack.label, rack.type);
}

}  // namespace

std::string sample_run_next_field(const char** cursor, std::size_t capacity) {
    if (!cursor || !*cursor) return {};
    const char* p = *cursor;
    while (*p == ' ') ++p;
    // An empty field between two separators is kept as an empty string, so later columns do not
    // shift. LF is not a separator; it ends up in the last field and is trimmed below.
    const char* end = p;
    while (*end && *end != ',' && *end != '\x01') ++end;
    std::string field(p, end);
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
    while (!field.empty() && field.back() == ' ') field.pop_back();
    *cursor = *end ? end + 1 : end;
    // The cut comes after the cursor has moved past the whole field, so an overlong text does not
    // spill into the next one.
    return cut_to(std::move(field), capacity);
}

std::unique_ptr<SampleRunProtocol> sample_run_read(const char* path) {
    FilePtr f(path && *path ? std::fopen(path, "r") : nullptr);
    if (!f) {
        file_error("File not found", path);
        return nullptr;
    }
    const int kind = protocol_kind(f.get());
    if (kind == 0) {
        file_error("Not a valid TEVO-NMR protocol file", path);
        return nullptr;
    }
    // The first pass stopped behind the header line. Starting over lets comment and entry lines
    // before the header count as well.
    std::rewind(f.get());
    std::unique_ptr<SampleRunProtocol> protocol;
    // Running out of memory returns null without a message, unlike the other failures here.
    try {
        protocol = std::make_unique<SampleRunProtocol>();
        protocol->kind = kind;
        Overrides overrides;
        std::array<char, kSampleRunLineChars + 1> line{};
        int entry_lines = 0;
        while (read_piece(f.get(), line)) {
            // Once the limit is reached, the remaining lines are read but ignored; the protocol is
            // still returned with its first 2,047 entries.
            if (protocol->entry_count >= kSampleRunMaxEntries) continue;
            if (line[0] == '#') {
                update_overrides(line.data(), overrides);
                continue;
            }
            // A line holding just blanks is not skipped here; it becomes an entry with empty
            // fields.
            if (line[0] == '\n' || line[0] == '\r') continue;
            bool ok = true;
            // The entry is stored before ok is tested because the message below quotes its
            // position text. One refused position discards the whole protocol.
            protocol->entries.push_back(parse_entry(line.data(), kind, overrides, ++entry_lines, &ok));
            if (!ok) {
                msg_info(number_refusal(path, "position", protocol->entries.back().position).c_str());
                return nullptr;
            }
            protocol->entry_count = static_cast<std::int32_t>(protocol->entries.size());
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return protocol;
}

void sample_run_free(std::unique_ptr<SampleRunProtocol>& protocol) {
    if (!protocol) return;
    while (!protocol->entries.empty()) protocol->entries.pop_back();
    protocol.reset();
}

std::string sample_run_user(const SampleRunProtocol& protocol) {
    return protocol.entries.empty() ? std::string() : protocol.entries.front().user;
}

// The first entry's unit includes an override only if the marker line stood before that entry.
std::string sample_run_unit(const SampleRunProtocol& protocol) {
    return protocol.entries.empty() ? std::string() : protocol.entries.front().disk_unit;
}

int sample_run_kind(const SampleRunProtocol& protocol) { return protocol.kind; }

int sample_run_count(const SampleRunProtocol& protocol) { return protocol.entry_count; }

// Rack 32 with label "A" and type "8x12" gives "32A8x12".
std::string sample_run_rack_key(int rack_number, std::string_view label, std::string_view type) {
    std::string key = std::to_string(rack_number);
    key.append(label);
    key.append(type);
    return key;
}

int sample_run_list_racks(SampleRunProtocol& protocol, std::vector<SampleRunRack>* racks) {
    // The cast selects the const overload; without it this function would call itself without end.
    protocol.rack_count = sample_run_list_racks(static_cast<const SampleRunProtocol&>(protocol), racks);
    return protocol.rack_count;
}

int sample_run_list_racks(const SampleRunProtocol& protocol, std::vector<SampleRunRack>* racks) {
    std::set<std::string> seen;
    std::vector<SampleRunRack> found;
    for (const SampleRunEntry& e : protocol.entries) {
        if (static_cast<int>(found.size()) >= kSampleRunMaxRacks) break;
        // insert reports false in second for a key already present, so the first entry of a rack
        // decides its place in the list.
        if (!seen.insert(sample_run_rack_key(e.rack_number, e.rack_label, e.rack_type)).second) continue;
        found.push_back({e.rack_number, e.rack_label, e.rack_type});
    }
    const int n = static_cast<int>(found.size());
    if (racks) *racks = std::move(found);
    return n;
}

int sample_run_rack_positions(const SampleRunProtocol& protocol, const SampleRunRack& rack,
                              std::vector<std::int32_t>* positions) {
    std::vector<std::int32_t> found;
    for (const SampleRunEntry& e : protocol.entries) {
        if (!same_rack(e, rack)) continue;
        // Repeats are skipped before the limit is tested, so they take up none of the 256 places.
        // The sort has to wait until the end because the limit goes by file order.
        if (std::find(found.begin(), found.end(), e.position_index) != found.end()) continue;
        if (static_cast<int>(found.size()) >= kSampleRunMaxRackEntries) break;
        found.push_back(e.position_index);
    }
    std::sort(found.begin(), found.end());
    const int n = static_cast<int>(found.size());
    if (positions) *positions = std::move(found);
    return n;
}

std::string sample_run_entry_folder(const SampleRunEntry& entry) {
    const std::string& unit = entry.disk_unit;
    // Unit "u", user "anna", data set "s1" and experiment "10" give
    // "/u/data/anna/nmr/s1/10/pdata/1/"; the units "/u" and "C:" are used as they stand.
    const bool absolute = !unit.empty() && (unit[0] == '/' || unit[0] == '\\' || (unit.size() > 1 && unit[1] == ':'));
    std::string folder = absolute ? unit : "/" + unit;
    folder += "/data/" + entry.user + "/nmr/" + entry.data_set + "/" + entry.expno + "/pdata/1/";
    return folder;
}

int sample_run_entry_spectrum(const SampleRunEntry& entry, std::string* path) {
    const std::string folder = sample_run_entry_folder(entry);
    static constexpr const char* kFiles[] = {"1r", "2rr"};
    for (int dim = 1; dim <= 2; ++dim) {
        const std::string candidate = folder + kFiles[dim - 1];
        // The two calls read in opposite senses: 0 from file_exists means the file is there, 0
        // from path_is_directory means it is not a folder.
        if (file_exists(candidate.c_str()) == 0 && path_is_directory(candidate.c_str()) == 0) {
            if (path) *path = candidate;
            return dim;
        }
    }
    return 0;
}

int sample_run_position_paths(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position,
                              int kind_mask, std::vector<std::string>* paths) {
    int count = 0;
    for (const SampleRunEntry& e : protocol.entries) {
        // The comparison in memory comes first, so the disk is touched just for entries of this
        // slot.
        if (e.position_index != position || !same_rack(e, rack)) continue;
        std::string path;
        const int dim = sample_run_entry_spectrum(e, &path);
        // The dimension doubles as its own mask bit: 1 is binary 01, 2 is binary 10, and mask 3
        // takes both. An entry with both 1r and 2rr reports 1, so mask 2 does not count it.
        if (dim == 0 || !(kind_mask & dim)) continue;
        ++count;
        if (paths) paths->push_back(std::move(path));
    }
    return count;
}

int sample_run_1d_paths(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position,
                        std::vector<std::string>* paths) {
    return sample_run_position_paths(protocol, rack, position, 1, paths);
}

int sample_run_2d_paths(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position,
                        std::vector<std::string>* paths) {
    return sample_run_position_paths(protocol, rack, position, 2, paths);
}

int sample_run_count_1d(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position) {
    // Without a list the same disk tests run and just the number is kept.
    return sample_run_position_paths(protocol, rack, position, 1, nullptr);
}

int sample_run_count_2d(const SampleRunProtocol& protocol, const SampleRunRack& rack, int position) {
    return sample_run_position_paths(protocol, rack, position, 2, nullptr);
}

void sample_run_free_paths(std::vector<std::string>* paths) {
    if (paths) paths->clear();
}

int sample_run_spectra(const char* path, int kind_mask, std::span<const SampleRunRack> racks,
                       std::vector<std::string>* paths, std::string* user, std::string* unit) {
    std::unique_ptr<SampleRunProtocol> protocol = sample_run_read(path);
    if (!protocol) return -1;
    // Declared outside the if because racks may become a view of it and is used until the loop
    // ends.
    std::vector<SampleRunRack> all;
    if (racks.empty()) {
        if (sample_run_list_racks(*protocol, &all) == 0) return -1;
        racks = all;
    }
    int count = 0;
    std::vector<std::int32_t> positions;
    for (const SampleRunRack& rack : racks) {
        // Replaces the positions of the previous rack. A given rack that the protocol does not
        // hold yields none and adds nothing to the count.
        sample_run_rack_positions(*protocol, rack, &positions);
        for (const std::int32_t p : positions) count += sample_run_position_paths(*protocol, rack, p, kind_mask, paths);
    }
    // Set even when no spectrum was found, since sample_run_check_spectra offers these values for
    // editing in that case. A return of -1 leaves both untouched.
    if (user) *user = sample_run_user(*protocol);
    if (unit) *unit = sample_run_unit(*protocol);
    return count;
}

namespace {

// The lines of a protocol with their line ends, for a rewrite. False when
// the file cannot be read or exceeds the rewrite limits.
bool read_protocol_lines(const char* path, std::vector<std::string>* lines) {
    // Binary mode keeps CR and LF bytes as they are, so a rewrite does not change the line ends of
    // the lines it keeps.
    FilePtr f(path && *path ? std::fopen(path, "rb") : nullptr);
    if (!f) return false;
    std::string line;
    int c = 0;
    while ((c = std::fgetc(f.get())) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c != '\n') {
            // The LF is not counted: 1,023 characters plus LF pass, while a 1,024th character
            // before the LF refuses the file.
            if (line.size() > static_cast<std::size_t>(kSampleRunLineChars)) return false;
            continue;
        }
        if (static_cast<int>(lines->size()) >= kSampleRunMaxLines) return false;
        lines->push_back(std::move(line));
        // A moved-from string has an unspecified content, so it is cleared before the next line is
        // gathered.
        line.clear();
    }
    // fgetc returns EOF for a read error too. Without this test a partly read file would pass as
    // complete, and the rewrite would drop the rest.
    if (std::ferror(f.get())) return false;
    // A last line without LF is kept, still without one.
    if (!line.empty()) {
        if (static_cast<int>(lines->size()) >= kSampleRunMaxLines) return false;
        lines->push_back(std::move(line));
    }
    return true;
}

}  // namespace

int sample_run_rewrite_user_unit(const char* path, const char* user, const char* unit) {
    std::vector<std::string> lines;
    if (!read_protocol_lines(path, &lines)) return -1;
    // The marker line goes first so that it applies to each entry on the next read. User "anna"
    // and unit "/u" give "#NEW_USER=anna  #NEW_UNIT=/u".
    std::string text = "#";
    text.append(kUserMarker).append(user ? user : "").append("  #");
    text.append(kUnitMarker).append(unit ? unit : "").append("\n");
    for (const std::string& line : lines) {
        // An old marker line left in place would override the new values for the entries after it.
        if (line.find(kUserMarker) != std::string::npos || line.find(kUnitMarker) != std::string::npos) continue;
        text += line;
    }
    if (replace_file_atomically(path, text) != 0) {
        file_error("Error opening file for writing", path);
        return -1;
    }
    return 0;
}

int sample_run_check_spectra(const char* path) {
    if (file_exists(path) != 0) return -1;
    for (;;) {
        // Fresh in each round, because sample_run_spectra appends to the list it is given.
        std::vector<std::string> paths;
        std::string user;
        std::string unit;
        const int found = sample_run_spectra(path, 1, {}, &paths, &user, &unit);
        if (found > 0) return 0;
        // Each further round follows a successful rewrite. Declining the question, leaving the
        // form unconfirmed or a failed rewrite ends the loop.
        if (!sample_run_offer_new_user_unit(path, user, unit)) return -1;
    }
}

int sample_run_offer_new_user_unit(const char* path, const std::string& user, const std::string& unit) {
    if (!ask_yes_no("No spectra as specified in protocol found on disc\nchange user and partition in protocol file ?"))
        return 0;
    // The buffers have the capacities that the reader applies to these two fields, so an edited
    // value that fits here is not cut when the protocol is read again.
    std::array<char, kSampleRunShortField> new_user{};
    std::array<char, kSampleRunUnitField> new_unit{};
    str_copy_n(new_user.data(), user, new_user.size());
    str_copy_n(new_unit.data(), unit, new_unit.size());
    if (!edit_kwel_protocol_user(new_user, new_unit)) return 0;
    // Turns the rewrite's 0 for success into the 1 that tells the caller to try again.
    return sample_run_rewrite_user_unit(path, new_user.data(), new_unit.data()) == 0 ? 1 : 0;
}
