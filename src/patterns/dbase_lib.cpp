/*
 * Checks the mark of a reference base and loads its records one at a time, turning fixed 16-byte
 * text slots into numbers. Both entry points read their bytes into a local buffer with positioned
 * reads, so no state is kept between calls and the file position of fd does not matter. A record
 * is converted slot by slot through tables that pair each slot with its destination, and only then
 * tested for sizes the matching can handle. The record number is not compared with the header's
 * count: asking beyond the end shows up as a short read.
 */
#include "patterns/dbase_lib.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "toolkit/err_lib.h"

namespace {

constexpr int kProfileSlots = 256;
constexpr int kIntSlots = 12;
constexpr int kFloatSlots = 17;
// The three areas hold 256 + 12 + 17 = 285 slots, so the name starts at 285 x 16 = 4560 and ends
// at 4592. The remaining 1,552 bytes of the 6,144 are read but not converted.
constexpr std::size_t kIntOffset = kProfileSlots * kDbaseSlotBytes;            // 4096
constexpr std::size_t kFloatOffset = kIntOffset + kIntSlots * kDbaseSlotBytes;  // 4288
constexpr std::size_t kNameOffset = kFloatOffset + kFloatSlots * kDbaseSlotBytes;  // 4560
constexpr std::size_t kNameBytes = 32;

// The position in this table is the slot number in the file, so entries may not be reordered: slot
// 10, at 4096 + 160 = 4256, is the geometry. A missing entry would leave a null member pointer
// that the read loop then dereferences.
constexpr std::int32_t ReferenceRecord::*kIntFields[kIntSlots] = {
    &ReferenceRecord::multiplet_size, &ReferenceRecord::positive_count, &ReferenceRecord::upper_count,
    &ReferenceRecord::lower_count,    &ReferenceRecord::record_id,      &ReferenceRecord::unused_i5,
    &ReferenceRecord::enabled,        &ReferenceRecord::use_intensities, &ReferenceRecord::unused_i8,
    &ReferenceRecord::unused_i9,      &ReferenceRecord::geometry,       &ReferenceRecord::outline_count,
};

constexpr float ReferenceRecord::*kFloatFields[kFloatSlots] = {
    &ReferenceRecord::unused_f0,    &ReferenceRecord::unused_f1,  &ReferenceRecord::unused_f2,
    &ReferenceRecord::unused_f3,    &ReferenceRecord::spread,     &ReferenceRecord::unused_f5,
    &ReferenceRecord::unused_f6,    &ReferenceRecord::unused_f7,  &ReferenceRecord::unused_f8,
    &ReferenceRecord::area_w1_from, &ReferenceRecord::area_w1_to, &ReferenceRecord::area_w2_from,
    &ReferenceRecord::area_w2_to,   &ReferenceRecord::d1_max,     &ReferenceRecord::d2_max,
    &ReferenceRecord::d1_min,       &ReferenceRecord::d2_min,
};

// Reads size bytes at offset; the bytes read (fewer at the end of the file),
// or -1 on a read error.
long read_at(int fd, char* out, std::size_t size, off_t offset) {
    // pread may deliver less than asked, so the loop continues behind the bytes already received.
    // Only a result of 0 means the end of the file, and an interrupted call is simply repeated.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

// The text of one slot up to its first NUL, leading white space skipped and
// a leading '+' dropped (a '-' stays for the conversion).
std::string_view slot_text(const char* slot, std::array<char, kDbaseSlotBytes + 1>& copy) {
    // A slot may be filled to its 16th byte without a NUL, hence the 17-byte copy. The returned
    // view points into copy, which therefore belongs to the caller and must outlive the view.
    std::memcpy(copy.data(), slot, kDbaseSlotBytes);
    copy[kDbaseSlotBytes] = '\0';
    std::string_view text(copy.data());
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    text.remove_prefix(i);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return text;
}

// "%d" of one slot; value keeps its old content when the slot holds no number.
void scan_int_slot(const char* slot, std::int32_t& value) {
    std::array<char, kDbaseSlotBytes + 1> copy;
    const std::string_view text = slot_text(slot, copy);
    std::int32_t v = 0;
    // from_chars stops at the first character that does not fit, so "12 abc" gives 12 and "3.7"
    // gives 3. Text without digits or a number beyond 32 bits reports an error and leaves value
    // alone.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc()) value = v;
}

// "%f" of one slot, likewise.
void scan_float_slot(const char* slot, float& value) {
    std::array<char, kDbaseSlotBytes + 1> copy;
    const std::string_view text = slot_text(slot, copy);
    // Parsed as double and then narrowed, so a number too small for a float but not for a double
    // becomes 0 instead of being rejected.
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc()) value = static_cast<float>(v);
}

// Whether the matching tables can hold the record's multiplet and outline.
bool record_searchable(const ReferenceRecord& r) {
    if (r.multiplet_size < 0 || r.multiplet_size > kReferencePeaksMax) return false;
    // With geometry 3 and multiplet size 4, outline counts 2 to 4 pass and 5 fails. For geometry
    // below 3 the outline count is not looked at.
    if (r.geometry >= 3 && (r.outline_count < 2 || r.outline_count > r.multiplet_size)) return false;
    return true;
}

}  // namespace

int dbase_read_header(int fd, ReferenceBaseHeader* header_out, int* count_out) {
    std::array<char, kDbaseHeaderBytes> bytes{};
    if (read_at(fd, bytes.data(), bytes.size(), 0) != kDbaseHeaderBytes) {
        error_dbase(2);
        return -1;
    }
    // The zeros matter: a mark slot without a number stays 0 and fails the comparison, and a count
    // slot without one reports 0 records.
    std::int32_t mark = 0, value = 0, count = 0;
    scan_int_slot(bytes.data() + 1 * kDbaseSlotBytes, mark);
    if (mark != kDbaseMark) {
        error_dbase(2);
        return -1;
    }
    scan_int_slot(bytes.data() + 2 * kDbaseSlotBytes, value);
    scan_int_slot(bytes.data() + 3 * kDbaseSlotBytes, count);
    if (header_out) *header_out = ReferenceBaseHeader{mark, value};
    if (count_out) *count_out = count;
    return 0;
}

int dbase_read_record(int fd, int n, ReferenceProfile* profile_out, ReferenceRecord* record_out, int mode) {
    std::array<char, kDbaseRecordBytes> bytes{};
    // n - 1 is widened before the multiplication so that large bases do not overflow int. Record 3
    // starts at 256 + 2 x 6144 = 12544.
    const off_t offset = kDbaseHeaderBytes + static_cast<off_t>(n - 1) * kDbaseRecordBytes;
    if (n < 1 || read_at(fd, bytes.data(), bytes.size(), offset) != kDbaseRecordBytes) {
        error_dbase(4);
        return -1;
    }
    if (mode != 1 || !profile_out || !record_out) return 0;

    // The 256 slots run through the four blocks in turn, 64 each: slot 130 is block 130 / 64 = 2,
    // entry 130 % 64 = 2, that is intensity[2].
    float* const blocks[4] = {profile_out->w1, profile_out->w2, profile_out->intensity, profile_out->outline_order};
    for (int s = 0; s < kProfileSlots; ++s)
        scan_float_slot(bytes.data() + s * kDbaseSlotBytes, blocks[s / kReferenceBlock][s % kReferenceBlock]);
    for (int s = 0; s < kIntSlots; ++s)
        scan_int_slot(bytes.data() + kIntOffset + s * kDbaseSlotBytes, record_out->*kIntFields[s]);
    for (int s = 0; s < kFloatSlots; ++s)
        scan_float_slot(bytes.data() + kFloatOffset + s * kDbaseSlotBytes, record_out->*kFloatFields[s]);
    std::memcpy(record_out->name, bytes.data() + kNameOffset, kNameBytes);
    record_out->name[kNameBytes] = '\0';

    // Tested after the conversion, because fields whose slot held no number take part with their
    // earlier values. On this failure both outputs have already been overwritten.
    if (!record_searchable(*record_out)) {
        error_dbase(4);
        return -1;
    }
    return 0;
}
