/*
 * Turns spectrum headers into fixed-size text records in the "fb" file beside a data file and
 * back, and settles what a header holds when a data set is opened. fb_pack and fb_unpack share one
 * list of slots, so both directions keep the same order, while older records pass through
 * SpectrumHeaderLegacy and fb_upgrade. fb_read starts from defaults, reads procs for NMR types,
 * takes the stored record only when it agrees with procs, then derives the dependent values and
 * rewrites the fb if its bytes changed. Plain types skip procs and rely on the fb alone. The rest
 * sets up in-memory headers, writes reduced parameter files and edits data paths. The NC_proc last
 * read from procs is kept per thread for fb_last_procs_nc_proc.
 */
#include "data/fb_lib.h"
#include "data/fb_read_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "data/io_base.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "data/par/filelock.h"
#include "platform/file_replace.h"
#include "toolkit/PathUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "data/sql_storage.h"

namespace {

// Width in bytes of one value in the record. The longest 32-bit integer text, "-2147483648", has
// 11 characters, so an integer and its newline fit a slot.
constexpr int kSlot = 16;

// The stored part of a header must fit the fb record.
static_assert(offsetof(SpectrumHeader, runtime) <= kFbRecordSize,
              "fb got too large");

// ---------------------------------------------------------------- formatting
// Slot writer: each value as text at the start of its slot, then a newline;
// the record was zero-filled before. A value longer than its slot runs into
// the next slot, which is written after it. Numbers are formatted without
// the process locale (the same text as "%d", "%u", "%f" in the C locale).
class SlotWriter {
public:
    explicit SlotWriter(char* record) : rec_(record) {}
    void at(int offset) { pos_ = offset; }
    int offset() const { return pos_; }
    bool overflow() const { return overflow_; }

    // Each of these writers puts its value at the current offset and moves on by one slot, so the
    // order of calls is the layout of the record.
    void i(int32_t v) { put_int(v); }
    void u(uint32_t v) { put_int(v); }
    void f(float v) {
        char* first = rec_ + pos_;
        char* last = rec_ + kFbRecordSize;
        // Fixed notation with six decimals loses small digits: -0.12345678 is stored as
        // "-0.123457". read_header allows for this by passing a fresh header through a record
        // once.
        auto r = std::to_chars(first, last, static_cast<double>(v), std::chars_format::fixed, 6);
        finish(r.ptr, r.ec);
    }
    // note_text: its bytes as they are in an 80-byte slot.
    void note(const char (&text)[kFbNoteSize]) {
        // The note takes 80 bytes, five slots, and has no newline after it. When it would pass the
        // end of the record nothing is copied and only the overflow mark is set.
        if (pos_ + 80 > kFbRecordSize) {
            overflow_ = true;
            return;
        }
        std::memcpy(rec_ + pos_, text, kFbNoteSize);
        pos_ += 80;
    }
    void skip(int slots = 1) { pos_ += slots * kSlot; }

private:
    template <class T>
    void put_int(T v) {
        char* first = rec_ + pos_;
        char* last = rec_ + kFbRecordSize;
        auto r = std::to_chars(first, last, v);
        finish(r.ptr, r.ec);
    }
    void finish(char* end, std::errc ec) {
        // The newline needs a byte of its own, so a text ending exactly at the end of the record
        // already counts as overflow. The offset advances in both cases, which keeps the following
        // values in their own slots.
        if (ec != std::errc() || end >= rec_ + kFbRecordSize) {
            overflow_ = true;
        } else {
            *end = '\n';
        }
        pos_ += kSlot;
    }

    char* rec_;
    int pos_ = 0;
    bool overflow_ = false;
};

// Slot reader: scans each slot from its start like sscanf "%d", "%u", "%f"
// (leading blanks, a sign); a slot without a number leaves the field as it
// was. Nothing is read past the record.
class SlotReader {
public:
    explicit SlotReader(const char* record) : rec_(record) {}
    void at(int offset) { pos_ = offset; }
    int offset() const { return pos_; }

    void i(int32_t& v) {
        long long x;
        // Only the low 32 bits are kept, so a slot holding "4294967295" gives -1 in a signed
        // field. The cast through uint32_t makes this wrap explicit.
        if (scan_integer(x)) v = static_cast<int32_t>(static_cast<uint32_t>(x));
        pos_ += kSlot;
    }
    void u(uint32_t& v) {
        long long x;
        // A negative text wraps into the unsigned field: "-1" becomes 4294967295.
        if (scan_integer(x)) v = static_cast<uint32_t>(x);
        pos_ += kSlot;
    }
    void f(float& v) {
        const char* p = start();
        const char* end = rec_ + kFbRecordSize;
        // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over by hand.
        if (p < end && *p == '+') ++p;
        float x;
        auto r = std::from_chars(p, end, x, std::chars_format::general);
        if (r.ec == std::errc()) v = x;
        pos_ += kSlot;
    }
    // Copies the 80 bytes unchanged. They need not contain a terminating zero, so the field is to
    // be treated as bytes of fixed length.
    void note(char (&text)[kFbNoteSize]) {
        std::memcpy(text, rec_ + pos_, kFbNoteSize);
        pos_ += 80;
    }
    void skip(int slots = 1) { pos_ += slots * kSlot; }

private:
    // Skips blanks from the start of the slot, and may run on into the next slot when this one is
    // blank. Only the end of the record stops it.
    const char* start() const {
        const char* p = rec_ + pos_;
        const char* end = rec_ + kFbRecordSize;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' ||
                           *p == '\v' || *p == '\f'))
            ++p;
        return p;
    }
    // Gives false when no digit follows the optional sign, and the callers then leave their field
    // alone. The sign is taken off first because from_chars reads into an unsigned number here,
    // for which it accepts no sign.
    bool scan_integer(long long& out) const {
        const char* p = start();
        const char* end = rec_ + kFbRecordSize;
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        }
        unsigned long long x = 0;
        auto r = std::from_chars(p, end, x);
        if (r.ec == std::errc::invalid_argument || r.ptr == p) return false;
        // A number beyond 64 bits counts as all ones. The mask below turns a positive one into
        // 9223372036854775807, whose low 32 bits read as -1 in a signed field.
        if (r.ec == std::errc::result_out_of_range) x = ~0ull;
        out = neg ? -static_cast<long long>(x & 0x7fffffffffffffffull)
                  : static_cast<long long>(x & 0x7fffffffffffffffull);
        return true;
    }

    const char* rec_;
    int pos_ = 0;
};

// The slots after the path (and path_length) of versions 4719 and 4720, in
// record order. V is a SlotWriter or a SlotReader, H a (const) header.
template <class V, class H>
void visit_slots(V& v, H& h) {
    // The order of the calls from here on is the file format. Moving, adding or removing one
    // shifts every later slot, and records already on disk would then be read into the wrong
    // fields.
    v.u(h.status_bits);
    v.u(h.aux_flags);
    v.u(h.file_flags);
    v.u(h.BYTORDP);
    v.u(h.FT_mod);
    v.i(h.DataTypeCode);
    // Runs only when reading, since the writer passes a const header. The old codes are replaced
    // right after their slot is read, so a header coming out of this function no longer carries
    // them.
    if constexpr (!std::is_const_v<H>) {
        // Older codes of the MS and LC-MS types.
        if (h.DataTypeCode == 8192 || h.DataTypeCode == 32768) h.DataTypeCode = kDataMsNew;
        if (h.DataTypeCode == 0x20000 || h.DataTypeCode == 0x40000) h.DataTypeCode = kDataLcMsNew;
    }
    v.i(h.dim_code);
    v.i(h.aux_code);
    v.i(h.subtype);
    for (auto& x : h.SF) v.f(x);
    v.i(h.aux_int);
    for (auto& x : h.SI) v.i(x);
    for (auto& x : h.XDIM) v.i(x);
    for (auto& x : h.reduced_size) v.i(x);
    for (auto& x : h.aux_pair) v.i(x);
    v.i(h.submatrix_bytes);
    for (auto& x : h.width) v.f(x);
    for (auto& x : h.low_edge) v.f(x);
    for (auto& x : h.step) v.f(x);
    for (auto& x : h.hz_per_point) v.f(x);
    v.f(h.D1);
    v.i(h.D2);
    v.i(h.D3);
    v.i(h.D4);
    v.i(h.D5);
    v.i(h.D6);
    v.i(h.D7);
    v.i(h.YMAX_p);
    v.i(h.YMIN_p);
    v.i(h.D8);
    v.i(h.D10);
    v.f(h.D11);
    v.f(h.D12);
    v.f(h.D13);
    v.f(h.D14);
    v.f(h.D15);
    v.f(h.D16);
    v.f(h.D17);
    v.i(h.D18);
    v.f(h.D19);
    v.i(h.D20);
    for (auto& x : h.display_ints) v.i(x);
    for (auto& x : h.view_words_a) v.i(x);
    for (auto& x : h.view_words_b) v.i(x);
    v.i(h.view_region.first_row);
    v.i(h.view_region.last_row);
    v.i(h.view_region.first_col);
    v.i(h.view_region.last_col);
    for (auto& x : h.view_words_c) v.i(x);
    for (auto& x : h.region_first) v.i(x);
    for (auto& x : h.region_last) v.i(x);
    for (auto& x : h.region_limit) v.i(x);
    v.i(h.D9);
    v.i(h.NC_proc);
    v.note(h.note_text);
    v.f(h.D21);
    v.i(h.D22);
    v.i(h.D23);
    v.f(h.D24);
    v.f(h.D25);
    v.f(h.D26);
    v.f(h.D27);
    v.f(h.D28);
    v.f(h.D29);
    v.f(h.D30);
    v.f(h.D31);
    v.f(h.D32);
    v.f(h.D33);
}

// Bytes the path takes after the version slot. In version 4720 the path fills bytes 16 to 207,
// path_length follows at 208 and the shared slots begin at 224; in version 4719 the path fills 16
// to 159 and the shared slots begin at 160.
constexpr int kPathSlot4720 = 192;
constexpr int kPathSlot4719 = 144;
constexpr int kStoredPathLimit = 128;  // paths this long or longer are cut ...
constexpr int kStoredPathCut = 115;    // ... to this many characters

// Path of a 4719 record: up to the first zero byte or control character.
void read_path_4719(SpectrumHeader* h, const char* record) {
    int n = 0;
    const char* p = record + kSlot;
    // Three limits end the scan: the slot width, the room in the field with one byte kept for the
    // zero, and any byte below 0x20, which covers both the newline and the zero filling.
    while (n < kPathSlot4719 && n < kFbPathSize - 1 &&
           static_cast<unsigned char>(p[n]) >= 0x20)
        ++n;
    std::memcpy(h->path, p, static_cast<std::size_t>(n));
    h->path[n] = '\0';
    h->path_length = n;
}

// Legacy layout (4718; older records have an 80-byte path slot and lack the
// five 4718-only slots).
void visit_legacy(SlotReader& r, SpectrumHeaderLegacy& l, int version, const char* record) {
    const bool v4718 = version >= 4718;
    // The path width moves everything behind it: path_length stands at byte 208 in version 4718
    // and at byte 96 in older records.
    const int path_slot = v4718 ? 192 : 80;
    {
        int n = 0;
        const char* p = record + kSlot;
        while (n < path_slot && n < kFbPathSize - 1 && static_cast<unsigned char>(p[n]) >= 0x20)
            ++n;
        std::memcpy(l.path, p, static_cast<std::size_t>(n));
        l.path[n] = '\0';
    }
    r.at(kSlot + path_slot);
    r.i(l.path_length);
    r.u(l.status_bits);
    r.u(l.aux_flags);
    r.u(l.file_flags);
    r.u(l.BYTORDP);
    r.u(l.FT_mod);
    r.i(l.DataTypeCode);
    r.i(l.dim_code);
    r.i(l.aux_code);
    // Skipped slots hold values that the legacy header does not keep. They must still be stepped
    // over, or all later fields would be read from the wrong place.
    r.skip(2);
    // Old records store a single frequency here, where the newer layout has the whole SF array.
    // fb_upgrade spreads it over the axes.
    r.f(l.F);
    if (v4718) r.skip(5);
    r.i(l.aux_int);
    for (auto& x : l.SI) r.i(x);
    for (auto& x : l.XDIM) r.i(x);
    for (auto& x : l.reduced_size) r.i(x);
    for (auto& x : l.aux_pair) r.i(x);
    r.i(l.submatrix_bytes);
    for (auto& x : l.width) r.f(x);
    for (auto& x : l.low_edge) r.f(x);
    for (auto& x : l.step) r.f(x);
    for (auto& x : l.hz_per_point) r.f(x);
    r.f(l.D1);
    r.i(l.D2);
    r.i(l.D3);
    r.i(l.D4);
    r.i(l.D5);
    r.i(l.D6);
    r.i(l.D7);
    r.i(l.YMAX_p);
    r.i(l.YMIN_p);
    r.skip(3);
    r.i(l.D8);
    r.i(l.D10);
    r.f(l.D11);
    r.f(l.D12);
    r.f(l.D13);
    r.f(l.D14);
    r.f(l.D15);
    r.f(l.D16);
    r.f(l.D17);
    r.i(l.D18);
    r.f(l.D19);
    r.i(l.D20);
    for (auto& x : l.display_ints) r.i(x);
    for (auto& x : l.view_words_a) r.i(x);
    for (auto& x : l.view_words_b) r.i(x);
    r.i(l.view_region.first_row);
    r.i(l.view_region.last_row);
    r.i(l.view_region.first_col);
    r.i(l.view_region.last_col);
    r.skip(4);
    for (auto& x : l.view_words_c) r.i(x);
    for (auto& x : l.region_first) r.i(x);
    for (auto& x : l.region_last) r.i(x);
    for (auto& x : l.region_limit) r.i(x);
    r.note(l.note_text);
    r.skip(4);  // %d, not kept
    r.skip(4);  // %f, not kept
    r.i(l.NC_proc);
    r.skip(1);
    for (auto& x : l.L) r.i(x);
    // The last floats count only for types with one of these two bits; for others they are zeroed.
    // The test uses the code as stored, before fb_unpack_legacy replaces a zero code.
    if (l.DataTypeCode & (0x80000 | 0x200)) {
        for (auto& x : l.M) r.f(x);
    } else {
        for (auto& x : l.M) x = 0.0f;
    }
}

constexpr int64_t kTileBytesMax = INT32_MAX;

// Bytes of one tile of the first axes of xdim, computed in 64 bits and
// checked after every axis; -1 when an axis has no point or the tile passes
// 2^31 - 1 bytes.
int64_t checked_tile_bytes(const int32_t* xdim, int axes) {
    // Starts at 4, the bytes of one point. A 64 by 64 tile gives 4 * 64 * 64 = 16384. With 32768
    // by 32768 the first axis gives 131072 and the second 4294967296, which is over the limit, so
    // the result is -1.
    int64_t n = 4;
    for (int k = 0; k < axes; ++k) {
        if (xdim[k] <= 0) return -1;
        n *= xdim[k];
        // Checking inside the loop keeps the product below 2^31 before the next factor of at most
        // 2^31 - 1, so the 64-bit multiplication cannot overflow.
        if (n > kTileBytesMax) return -1;
    }
    return n;
}

// The stored tile size; 0 for a layout that has none.
int32_t tile_bytes(const int32_t* xdim, int axes) {
    // The stored field has 32 bits and no room for a failure code, so the -1 of checked_tile_bytes
    // becomes 0 here. Callers that must tell the two apart use tile_layout_usable.
    const int64_t n = checked_tile_bytes(xdim, axes);
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

// Axes a tile spans for a dimension code; 0 for 1D and other codes.
int fb_tiled_axes(int dim_code) {
    switch (dim_code) {
        case 2:
        case 64: return 2;
        case 4: return 3;
        case 8: return 4;
        default: return 0;
    }
}

// A tile layout a reader can size: on every tiled axis 1 <= XDIM <= SI, and
// a tile of at most 2^31 - 1 bytes.
bool tile_layout_usable(const SpectrumHeader& h) {
    // A 1D header has no tiled axis: the loop does not run, the tile size comes out as 4, and the
    // layout is accepted whatever XDIM holds.
    const int axes = fb_tiled_axes(h.dim_code);
    for (int k = 0; k < axes; ++k) {
        if (h.XDIM[k] <= 0 || h.XDIM[k] > h.SI[k]) return false;
    }
    return checked_tile_bytes(h.XDIM, axes) >= 0;
}

// An axis without points gets a step of 0 instead of an infinite or undefined one.
float safe_div(float a, int32_t b) { return b != 0 ? a / static_cast<float>(b) : 0.0f; }

void copy_path(SpectrumHeader* h, const char* path) {
    if (!path) return;
    if (path == h->path) return;
    str_copy_n(h->path, path, sizeof h->path);
}

// Gathers n bytes across short reads and repeats a read interrupted by a signal. End of file or an
// error ends it early, so the caller has to compare the count with what it asked for.
int read_full(int fd, char* buf, int n) {
    int got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, static_cast<std::size_t>(n - got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<int>(r);
    }
    return got;
}

off_t record_offset(int k) {
    // Record 0 begins the file, record 1 begins at byte 128, and each further one lies a full
    // record size later. Negative numbers are treated as record 0.
    return k <= 0 ? 0 : 128 + static_cast<off_t>(k - 1) * kFbRecordSize;
}

}  // namespace

// ---------------------------------------------------------------- fb record

namespace {

// fb_pack; procs_nc_proc, when given, is NC_proc of procs as the caller has
// just read it, so that the file is not read again for it.
void pack_record(SpectrumHeader* header, char* record, const int* procs_nc_proc) {
    // Packing changes the caller's header: its version becomes the stored one and a zero NC_proc
    // may be filled in. read_header packs a copy where it does not want this.
    header->version = kFbVersionStored;
    // Zero is taken to mean that NC_proc has not been set. A procs value that really is 0 is
    // therefore looked up again at each packing unless the caller hands it in.
    if (header->NC_proc == 0 &&
        (header->DataTypeCode & (kDataUv | kDataMs | kDataLcNmr | kDataNmr))) {
        if (procs_nc_proc)
            header->NC_proc = *procs_nc_proc;
        else
            (void)par_read_nc_proc(header, nullptr);
    }
    // Zero filling gives the unused bytes behind each value a fixed content. write_fb depends on
    // it when it compares whole records to find out whether anything changed.
    std::memset(record, 0, kFbRecordSize);
    SlotWriter w(record);
    w.at(0);
    w.i(kFbVersionStored);
    // Path slot 16..207: the path and a newline; long paths are cut.
    {
        std::size_t n = strnlen(header->path, sizeof header->path);
        // A path of 130 characters is stored as its first 115, with the newline at byte 131. The
        // cut does no harm on reading, because fb_unpack does not take the path from a record of
        // this version.
        if (n >= static_cast<std::size_t>(kStoredPathLimit)) n = kStoredPathCut;
        std::memcpy(record + kSlot, header->path, n);
        record[kSlot + n] = '\n';
    }
    w.at(kSlot + kPathSlot4720);
    // This is the length held in the header, not the length of the possibly cut text in the path
    // slot.
    w.i(header->path_length);
    // The const reference selects the writing form of visit_slots, in which the type code is not
    // converted.
    const SpectrumHeader& h = *header;
    visit_slots(w, h);
    if (w.overflow() || w.offset() > kFbRecordSize)
        msg_info("developper: buffer for fb write too small !");
}

}  // namespace

void fb_pack(SpectrumHeader* header, char* record) { pack_record(header, record, nullptr); }

int fb_unpack_legacy(SpectrumHeaderLegacy* legacy, const char* record) {
    *legacy = SpectrumHeaderLegacy{};
    SlotReader r(record);
    r.at(0);
    int32_t version = 0;
    r.i(version);
    // Version 0 means that the first slot held no number or a zero, so the bytes are not a usable
    // record.
    if (version == 0) return -1;
    legacy->version = version;
    visit_legacy(r, *legacy, version, record);
    // The length read from the record is replaced by that of the text actually taken, which may
    // have ended early at a control character.
    legacy->path_length = static_cast<int32_t>(std::strlen(legacy->path));
    if (legacy->DataTypeCode == 0) legacy->DataTypeCode = kDataNmr;
    if (version < 4718) {
        legacy->version = kFbVersionMemory;
        // Records older than 4718 are converted only with the user's consent. Any answer but 1
        // makes the unpacking fail, and fb_unpack passes that on to its caller.
        if (prompt_yes_no("MUST upgrade old parameters, ok ? (will exit otherwise)") != 1)
            return -1;
    }
    return 0;
}

// Fills the current header from a legacy one. The path itself is not copied, only its length, so
// the caller has to set h->path afterwards, as read_header and fb_read_plain do.
void fb_upgrade(SpectrumHeader* h, const SpectrumHeaderLegacy* l) {
    h->version = kFbVersionMemory;
    h->path_length = l->path_length;
    h->status_bits = l->status_bits;
    h->aux_flags = l->aux_flags;
    h->file_flags = l->file_flags;
    h->BYTORDP = l->BYTORDP;
    h->FT_mod = l->FT_mod;
    h->DataTypeCode = l->DataTypeCode;
    if (h->DataTypeCode == 8192 || h->DataTypeCode == 32768) h->DataTypeCode = kDataMsNew;
    if (h->DataTypeCode == 0x20000 || h->DataTypeCode == 0x40000) h->DataTypeCode = kDataLcMsNew;
    h->dim_code = l->dim_code;
    h->aux_code = l->aux_code;
    const float F = l->F;
    // Legacy headers have one frequency field and keep those of the leading axes in array places
    // beyond the four axes: step[4], step[5] and hz_per_point[5].
    const float G0 = l->step[4], G1 = l->step[5], G2 = l->hz_per_point[5];
    h->SF[4] = h->SF[5] = F;
    // The last axis of the data set gets the single frequency F and the axes before it get their
    // own. For code 4, SF[0] is step[4], SF[1] is step[5], and SF[2] and SF[3] are F. With an
    // unlisted code SF[0] to SF[3] stay as they were.
    switch (l->dim_code) {
        case 1: h->SF[0] = h->SF[1] = h->SF[2] = h->SF[3] = F; break;
        case 2: h->SF[0] = G0; h->SF[1] = h->SF[2] = h->SF[3] = F; break;
        case 4: h->SF[0] = G0; h->SF[1] = G1; h->SF[2] = h->SF[3] = F; break;
        case 8: h->SF[0] = G0; h->SF[1] = G1; h->SF[2] = G2; h->SF[3] = F; break;
        default: break;
    }
    h->aux_int = l->aux_int;
    std::memcpy(h->SI, l->SI, sizeof h->SI);
    std::memcpy(h->XDIM, l->XDIM, sizeof h->XDIM);
    std::memcpy(h->reduced_size, l->reduced_size, sizeof h->reduced_size);
    std::memcpy(h->aux_pair, l->aux_pair, sizeof h->aux_pair);
    h->submatrix_bytes = l->submatrix_bytes;
    std::memcpy(h->width, l->width, sizeof h->width);
    std::memcpy(h->low_edge, l->low_edge, sizeof h->low_edge);
    std::memcpy(h->step, l->step, sizeof h->step);
    std::memcpy(h->hz_per_point, l->hz_per_point, sizeof h->hz_per_point);
    h->D1 = l->D1;
    h->D2 = l->D2;
    h->D3 = l->D3;
    h->D4 = l->D4;
    h->D5 = l->D5;
    h->D6 = l->D6;
    h->D7 = l->D7;
    h->YMAX_p = l->YMAX_p;
    h->YMIN_p = l->YMIN_p;
    // The older layout has no separate D9, so both fields start from the one stored value.
    h->D8 = h->D9 = l->D8;
    h->D10 = l->D10;
    h->D11 = l->D11;
    h->D12 = l->D12;
    h->D13 = l->D13;
    h->D14 = l->D14;
    h->D15 = l->D15;
    h->D16 = l->D16;
    h->D17 = l->D17;
    h->D18 = l->D18;
    h->D19 = l->D19;
    h->D20 = l->D20;
    std::memcpy(h->display_ints, l->display_ints, sizeof h->display_ints);
    std::memcpy(h->view_words_a, l->view_words_a, sizeof h->view_words_a);
    std::memcpy(h->view_words_b, l->view_words_b, sizeof h->view_words_b);
    h->view_region = l->view_region;
    std::memcpy(h->view_words_c, l->view_words_c, sizeof h->view_words_c);
    std::memcpy(h->region_first, l->region_first, sizeof h->region_first);
    std::memcpy(h->region_last, l->region_last, sizeof h->region_last);
    std::memcpy(h->region_limit, l->region_limit, sizeof h->region_limit);
    std::memcpy(h->note_text, l->note_text, sizeof h->note_text);
    h->NC_proc = l->NC_proc;
    h->D22 = l->L[0];
    h->D23 = l->L[1];
    // The first of the trailing floats goes to one of two fields depending on the type bit. The
    // remaining ones are not mapped in field order either: M[4] and M[5] go to D32 and D33, M[6]
    // and M[7] to D30 and D31.
    if (l->DataTypeCode & 0x200)
        h->D21 = l->M[0];
    else
        h->D24 = l->M[0];
    h->D25 = l->M[1];
    h->D26 = l->M[2];
    h->D27 = l->M[3];
    h->D32 = l->M[4];
    h->D33 = l->M[5];
    h->D30 = l->M[6];
    h->D31 = l->M[7];
}

// Slots without a number leave their field alone, so header should hold sensible values before the
// call; read_header passes one filled with defaults. A result of -1 means an unusable or newer
// version, or a refused upgrade.
int fb_unpack(SpectrumHeader* header, const char* record) {
    SlotReader r(record);
    r.at(0);
    int32_t version = 0;
    r.i(version);
    if (version < kFbVersionMemory) {
        SpectrumHeaderLegacy legacy;
        if (fb_unpack_legacy(&legacy, record) < 0) return -1;
        fb_upgrade(header, &legacy);
        return 0;
    }
    if (version == kFbVersionMemory) {
        read_path_4719(header, record);
        r.at(kSlot + kPathSlot4719);
    } else if (version == kFbVersionStored) {
        // The path and its length are stepped over in this version and header->path stays as it
        // is. The caller knows the real path, while the stored one may be cut or out of date after
        // a move.
        r.at(kSlot + kPathSlot4720 + kSlot);
    } else {
        return -1;
    }
    // The header keeps the version of the record it came from. One read from a 4720 record is then
    // not taken for an in-memory header by fb_set_defaults, which will reset it completely.
    header->version = version;
    visit_slots(r, *header);
    return 0;
}

int fb_read_record(int fd, SpectrumHeader* header, int k) {
    if (fd < 0) return -1;
    if (::lseek(fd, record_offset(k), SEEK_SET) == static_cast<off_t>(-1)) return -1;
    std::array<char, kFbRecordSize> record{};
    // A record must be there in full. A truncated file is refused before anything is unpacked, so
    // header stays untouched in that case.
    if (read_full(fd, record.data(), kFbRecordSize) != kFbRecordSize) return -1;
    return fb_unpack(header, record.data());
}

int fb_write_record(int fd, SpectrumHeader* header, int k) {
    if (fd < 0) return -1;
    std::array<char, kFbRecordSize> record{};
    // Packing updates header as well, so its version is the stored one after this call even if the
    // write fails.
    fb_pack(header, record.data());
    return fd_pwrite_all(fd, record.data(), kFbRecordSize, record_offset(k)) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- defaults

void fb_set_defaults(SpectrumHeader* h, int kind) {
    // An in-memory header of the same kind keeps its axes, type and path, and only flags and
    // display settings go back to defaults. Callers that need a full reset clear the version
    // first, as fb_init_2d does.
    if (h->version == kFbVersionMemory && h->dim_code == kind) {
        h->status_bits = 0;
        h->aux_flags = 0;
        h->file_flags = 1;
        h->D1 = 20.0f;
        h->D2 = h->D3 = h->D4 = 0;
        h->D8 = 0;
        h->D10 = 32;
        h->D11 = 0.2f;
        h->D18 = 0;
        h->D19 = 0.5f;
        h->D20 = 30;
        h->D12 = h->D13 = h->D14 = 30.0f;
        std::memset(h->display_ints, 0, sizeof h->display_ints);
        std::memset(h->view_words_a, 0, sizeof h->view_words_a);
        std::memcpy(h->view_words_b, h->view_words_a, sizeof h->view_words_b);
        return;
    }
    *h = SpectrumHeader{};
    // From here the header is rebuilt from nothing, so the path and the type of the former one are
    // gone.
    h->version = kFbVersionMemory;
    h->file_flags = 1;
    h->BYTORDP = 0;
    h->FT_mod = 0x40000000;
    h->DataTypeCode = kDataNmr;
    h->dim_code = kind;
    h->aux_code = 0;
    h->SF[0] = h->SF[1] = 500.13f;
    int axes = 0;
    switch (kind) {
        case 1:
            h->SI[0] = 16384;
            break;
        case 2:
        case 64:
            h->SI[0] = 1024; h->SI[1] = 1024; h->SI[2] = 1;
            h->XDIM[0] = 64; h->XDIM[1] = 64; h->XDIM[2] = 1;
            axes = 2;
            break;
        case 4:
            h->SI[0] = 128; h->SI[1] = 256; h->SI[2] = 512;
            h->XDIM[0] = 16; h->XDIM[1] = 32; h->XDIM[2] = 32;
            axes = 3;
            break;
        case 8:
            h->SI[0] = 32; h->SI[1] = 64; h->SI[2] = 64; h->SI[3] = 256;
            h->XDIM[0] = 16; h->XDIM[1] = 32; h->XDIM[2] = 32; h->XDIM[3] = 32;
            axes = 4;
            break;
        default:
            break;
    }
    // The default tiles come to 4 * 64 * 64 = 16384 bytes in 2D, 65536 in 3D and 2097152 in 4D.
    h->submatrix_bytes = axes ? tile_bytes(h->XDIM, axes) : 0;
    for (int k = 0; k < 4; ++k) {
        h->width[k] = 10.0f;
        h->low_edge[k] = -0.5f;
    }
    h->reduced_size[0] = 256;
    h->reduced_size[1] = 256;
    h->reduced_size[2] = 128;
    h->reduced_size[3] = 128;
    // The step is the axis width divided by its points: a 2D axis of 1024 points over 10.0 gives
    // 0.009765625.
    for (int k = 0; k < 4; ++k) h->step[k] = safe_div(h->width[k], h->SI[k]);
    h->hz_per_point[0] = h->step[0] * h->SF[0];
    h->hz_per_point[1] = h->step[1] * h->SF[1];
    if (kind == 4 || kind == 8) h->hz_per_point[2] = h->step[2] * h->SF[2];
    if (kind == 8) h->hz_per_point[3] = h->step[3] * h->SF[3];
    h->D1 = 20.0f;
    h->D10 = 32;
    h->D11 = 0.2f;
    h->D19 = 0.5f;
    h->D20 = 30;
    h->D12 = h->D13 = h->D14 = h->D15 = 30.0f;
    // Regions count from 1 and include their last point, so 1 to SI covers the whole axis.
    h->view_region = Region{1, h->SI[0], 1, h->SI[1]};
    for (int k = 0; k < 6; ++k) {
        h->region_first[k] = 1;
        h->region_last[k] = h->SI[k];
        h->region_limit[k] = h->SI[k];
    }
}

void fb_derive(SpectrumHeader* h) {
    auto axis = [h](int k) {
        // With no points the step keeps its present value, and the line below still recomputes
        // hz_per_point from it.
        if (h->SI[k] != 0) h->step[k] = h->width[k] / static_cast<float>(h->SI[k]);
        h->hz_per_point[k] = h->step[k] * h->SF[k];
    };
    axis(0);
    axis(1);
    // The tile size follows from XDIM rather than being trusted from the record. For codes other
    // than 2, 4 and 8 it stays as it is.
    if (h->dim_code == 2) {
        h->submatrix_bytes = tile_bytes(h->XDIM, 2);
    } else if (h->dim_code == 4) {
        axis(2);
        h->submatrix_bytes = tile_bytes(h->XDIM, 3);
    } else if (h->dim_code == 8) {
        axis(2);
        axis(3);
        h->submatrix_bytes = tile_bytes(h->XDIM, 4);
    }
    h->path_length = static_cast<int32_t>(strnlen(h->path, sizeof h->path));
    // The mark is tested again by opening the data file for writing, without creating or changing
    // it. If that works the mark is cleared; it matters because write_fb does nothing while it is
    // set.
    if (h->status_bits & kFbStatusUnwritable) {
        int fd = ::open(h->path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            h->status_bits &= ~kFbStatusUnwritable;
            ::close(fd);
        }
    }
}

void fb_reset_view(SpectrumHeader* h) {
    // 2D data use view_region, 3D and 4D data the region arrays. Other kinds keep the view they
    // have.
    if (h->dim_code == 2) {
        h->view_region = Region{1, h->SI[0], 1, h->SI[1]};
    } else if (h->dim_code == 4 || h->dim_code == 8) {
        for (int k = 0; k < 4; ++k) {
            h->region_first[k] = 1;
            h->region_last[k] = h->SI[k];
            h->region_limit[k] = h->SI[k];
        }
    }
}

// ---------------------------------------------------------------- set-ups

namespace {

// The axes of an in-memory 2D header in host byte order: a..b on each axis,
// the low edge at b, SF 1.0, tiles of xdim0 rows by si1 columns.
void set_2d_axes(SpectrumHeader* h, int type, int si0, int si1, int xdim0, float a0, float b0,
                 float a1, float b1) {
    h->version = kFbVersionMemory;
    h->SI[0] = si0;
    h->SI[1] = si1;
    h->XDIM[0] = xdim0;
    h->XDIM[1] = si1;
    h->dim_code = 2;
    h->file_flags = 1;
    h->BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    h->DataTypeCode = type;
    h->SF[0] = h->SF[1] = 1.0f;
    // An axis from a = 0 to b = 10 with 1000 points gets width 10, low edge 10 and step 0.01.
    h->width[0] = b0 - a0;
    h->low_edge[0] = b0;
    h->step[0] = safe_div(h->width[0], si0);
    h->width[1] = b1 - a1;
    h->low_edge[1] = b1;
    h->step[1] = safe_div(h->width[1], si1);
    // Depends on XDIM being set above. A tile too large for 32 bits gives 0 here.
    h->submatrix_bytes = tile_bytes(h->XDIM, 2);
}

}  // namespace

void fb_init_2d(SpectrumHeader* h, const char* path, int type, int si0, int si1, float a0,
                float b0, float a1, float b1, int shift) {
    // Version 0 matches no in-memory header, which forces fb_set_defaults into its full reset.
    // That reset clears h->path before the copy below, so path must point outside h.
    h->version = 0;
    fb_set_defaults(h, 2);
    if (path) copy_path(h, path);
    // LC-MS data get tiles of a single row and other types one tile for the whole matrix. With 100
    // rows of 2000 points that is 8000 bytes a tile instead of 800000.
    set_2d_axes(h, type, si0, si1, type == kDataLcMs ? 1 : si0, a0, b0, a1, b1);
    // Moves both low edges by one step: with a low edge of 10 and a step of 0.01 it becomes 9.99.
    if (shift) {
        h->low_edge[0] -= h->step[0];
        h->low_edge[1] -= h->step[1];
    }
}

void fb_init_2d_ppm(SpectrumHeader* h, const char* path, int type, int si0, int si1, double a0,
                    double b0, double a1, double b1) {
    fb_init_2d(h, path, type, si0, si1, static_cast<float>(a0), static_cast<float>(b0),
               static_cast<float>(a1), static_cast<float>(b1), 1);
}

void fb_init_2d_square(SpectrumHeader* h, const char* path, int type, int si, float a, float b) {
    fb_init_2d(h, path, type, si, si, a, b, a, b, 1);
}

void fb_init_2d_plain(SpectrumHeader* h, const char* path, int type, int si0, int si1, float a0,
                      float b0, float a1, float b1) {
    *h = SpectrumHeader{};
    if (path) str_copy_n(h->path, path, sizeof h->path);
    set_2d_axes(h, type, si0, si1, si0, a0, b0, a1, b1);
}

void fb_init_1d(SpectrumHeader* h, const char* path, int type, int si, float a, float b) {
    *h = SpectrumHeader{};
    if (path) str_copy_n(h->path, path, sizeof h->path);
    h->version = kFbVersionMemory;
    // The second axis repeats the first one here and in the lines below, so code that looks at
    // axis 1 finds the same size and limits. The dimension code remains 1.
    h->SI[0] = h->SI[1] = si;
    h->XDIM[0] = h->XDIM[1] = 1;
    h->dim_code = 1;
    h->file_flags = 1;
    h->BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    h->DataTypeCode = type;
    h->SF[0] = h->SF[1] = 1.0f;
    h->width[0] = b - a;
    h->low_edge[0] = b;
    h->step[0] = safe_div(h->width[0], si);
    h->width[1] = h->width[0];
    h->low_edge[1] = h->low_edge[0];
    h->step[1] = h->step[0];
}

// ---------------------------------------------------------------- small helpers

void dataset_set_subtype(SpectrumHeader* header, int word) { header->subtype = word; }
int dataset_subtype(const SpectrumHeader* header) { return header->subtype; }

// The answer is 0 for every header, so write_fb goes on to its disk route.
int io_data_in_sql(const SpectrumHeader* /*header*/) { return 0; }
int io_path_in_sql(const char* /*path*/, char* /*database_out*/, char* /*vuvod_out*/,
                   int* /*index_out*/) {
    return 0;
}

// Compares the whole code, not single bits. A type listed here makes read_header use the fb alone,
// without procs, defaults or a rewrite of the fb.
bool fb_is_plain_type(int code) {
    switch (code) {
        case kDataMs:
        case kDataIndexAxis:
        case kDataChromatogram:
        case kDataLcUv:
        case kDataLcMs:
        case kDataMsNew:
        case kDataLcMsNew:
            return true;
        default:
            return false;
    }
}


// ---------------------------------------------------------------- fb file

int fb_matches_procs(const SpectrumHeader* h, const SpectrumHeader* c) {
    // Takes the header made from procs as h and the one from the fb as c. The negative results
    // tell the causes apart: -1 byte order, -2 NC_proc, -3 sizes or limits. The cheap tests that
    // hold for all kinds come first.
    if (h->BYTORDP != c->BYTORDP) return -1;
    if (h->NC_proc != c->NC_proc) return -2;
    auto limits_differ = [h, c](int k) {
        // The tolerance absorbs the rounding to six decimals in the record: widths of 10.0 and
        // 10.0004 agree, 10.0 and 10.002 do not.
        return std::fabs(static_cast<double>(h->width[k]) - c->width[k]) > 0.001 ||
               std::fabs(static_cast<double>(h->low_edge[k]) - c->low_edge[k]) > 0.001;
    };
    int axes = 0;
    switch (h->dim_code) {
        case 1:
            if (h->SI[0] != c->SI[0] || limits_differ(0)) return -3;
            return 0;
        case 2: axes = 2; break;
        case 4: axes = 3; break;
        case 8: axes = 4; break;
        // Kinds without a case here are accepted on byte order and NC_proc alone.
        default: return 0;
    }
    for (int k = 0; k < axes; ++k) {
        if (h->SI[k] != c->SI[k] || h->XDIM[k] != c->XDIM[k] || limits_differ(k)) return -3;
    }
    return 0;
}

void fb_companion_flags(SpectrumHeader* h) {
    static constexpr struct {
        const char* suffix;
        uint32_t bit;
    } kCompanions[] = {{"p1l", kFbStatusP1l}, {"c1l", kFbStatusC1l}, {"hl", kFbStatusHl},
                       {"jl", kFbStatusJl},   {"vl", kFbStatusVl}};
    for (const auto& c : kCompanions) {
        std::string name = make_companion_name(h->path, c.suffix);
        // file_exists answers 0 when the file is there. The bit is cleared otherwise, so a mark
        // stored earlier does not outlive its file.
        if (file_exists(name.c_str()) == 0)
            h->status_bits |= c.bit;
        else
            h->status_bits &= ~c.bit;
    }
}

int fb_read_plain(SpectrumHeader* h, const char* path) {
    // Copied first because path may be h->path, which unpacking an older record overwrites.
    std::string local = path ? path : "";
    std::string fb = make_companion_name(local, "fb");
    int fd = ::open(fb.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fb_read_record(fd, h, 0);
    // The path is set even when the record could not be read, so a caller's message can name the
    // file.
    str_copy_n(h->path, local.c_str(), sizeof h->path);
    ::close(fd);
    // Data with this bit are one-dimensional. The second axis is made equal to the first, like the
    // layout fb_init_1d builds.
    if (h->DataTypeCode & kDataMsNew) {
        h->SI[1] = h->SI[0];
        h->width[1] = h->width[0];
        h->low_edge[1] = h->low_edge[0];
        h->SF[1] = h->SF[0];
        h->dim_code = 1;
    }
    return r;
}

namespace {

// What fb_read found out on its way that writing the fb would otherwise
// find out again.
struct FbReadFacts {
    bool data_exists = false;      // the data file
    bool cpr_exists = false;       // its .cpr (looked at only without the data file)
    // Kept apart from the value because 0 is a valid NC_proc and cannot stand for "not read".
    bool procs_nc_known = false;   // procs was read, its NC_proc is procs_nc_proc
    int procs_nc_proc = 0;
    bool stored_whole = false;     // stored holds the fb's first record as read
    std::array<char, kFbRecordSize> stored{};
};

// fb_write; with facts, the stats and the reading of procs fb_read did are
// not repeated, and a record whose bytes are already stored is not written
// again (so a read-only fb that still fits is only read).
int write_fb(SpectrumHeader* h, const FbReadFacts* facts) {
    // Counts as success: there is nothing to write for a data set marked unwritable.
    if (h->status_bits & kFbStatusUnwritable) return 0;
    if (io_data_in_sql(h)) {
        if (sql_write_fb(h, 0) < 0) {
            msg_info("Writing fb to SQL failed");
            return -1;
        }
        return 0;
    }
    // From here h->path names the data file itself, so the fb name is the same whether the plain
    // or the compressed file was opened.
    strip_companion_suffix(h->path, "cpr");
    if (facts) {
        // Without a data file or its compressed form no fb is made, and that is not an error. A
        // parameter set alone therefore leaves no fb behind.
        if (!facts->data_exists && !facts->cpr_exists) return 0;
    } else {
        const std::string cpr = make_companion_name(h->path, "cpr");
        if (file_exists(h->path) != 0 && file_exists(cpr.c_str()) != 0) return 0;
    }
    const int* procs_nc = facts && facts->procs_nc_known ? &facts->procs_nc_proc : nullptr;
    std::array<char, kFbRecordSize> record{};
    pack_record(h, record.data(), procs_nc);
    // The comparison covers the whole record, the zero filling included, and comes before the file
    // is opened for writing. Reading an unchanged data set thus leaves its fb untouched.
    if (facts && facts->stored_whole && record == facts->stored) return 0;  // nothing would change
    const std::string fb = make_companion_name(h->path, "fb");
    int fd = io_open_create(fb.c_str(), O_RDWR);
    if (fd < 0) return -1;
    // One write of the whole record; a short one puts the old record back.
    int r = rewrite_range_in_place(fd, record, 0) == kRewriteDone ? 0 : -1;
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) r = -1;
    return r;
}

// The first record of an open fb into stored; true when all of it was read.
bool read_stored_record(int fd, std::array<char, kFbRecordSize>& stored) {
    std::size_t got = 0;
    while (got < stored.size()) {
        // pread takes an explicit offset, so the file position plays no part and the loop can
        // resume after a short read. A file shorter than one record gives false, and read_header
        // then treats it like a missing fb.
        const ssize_t r = ::pread(fd, stored.data() + got, stored.size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got == stored.size();
}

// The fb of a data set, read-only (it is opened for writing only when its
// record changes). -1 when it does not open.
int open_fb_for_read(const std::string& fb) {
    int fd;
    do {
        fd = ::open(fb.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

int fb_write(SpectrumHeader* h) { return write_fb(h, nullptr); }

// ---------------------------------------------------------------- reduced parameter files

namespace {

// Writes text as the whole content of name, in place under the same
// exclusive lock on byte 0 that the parameter-file library takes, so that a
// reader or writer of the library never sees a half-written file. The new
// bytes are written first and the file cut after; a failed write leaves the
// old content. Without the lock nothing is written.
int write_locked_text(const char* name, const std::string& text) {
    int fd;
    do {
        // O_TRUNC is left out on purpose: it would empty the file before the lock is held, and a
        // reader could meet an empty file.
        fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (par_lock_exclusive(fd) != 0) {
        ::close(fd);
        return -1;
    }
    int result = rewrite_file_in_place(fd, text) == kRewriteDone ? 0 : -1;
    (void)par_unlock(fd);
    if (::close(fd) != 0) result = -1;
    return result;
}

std::string reduced_text(const SpectrumHeader* h, int axis, bool with_xdim) {
    char line[128];
    std::string t = "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n";
    auto add = [&t, &line](int n) {
        // snprintf returns the length the text would have had, so the count is limited to what the
        // buffer holds.
        if (n > 0) t.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
    };
    add(std::snprintf(line, sizeof line, "##$BYTORDP= %d\n", static_cast<int>(h->BYTORDP)));
    // OFFSET is the other end of the axis: a low edge of -0.5 and a width of 10.0 give 9.5.
    const float offset = h->low_edge[axis] + h->width[axis];
    add(std::snprintf(line, sizeof line, "##$OFFSET= %f\n", static_cast<double>(offset)));
    add(std::snprintf(line, sizeof line, "##$SF= %f\n", static_cast<double>(h->SF[axis])));
    add(std::snprintf(line, sizeof line, "##$SI= %d\n", h->SI[axis]));
    // XDIM is given the full size SI, describing data stored as one tile along this axis.
    if (with_xdim) add(std::snprintf(line, sizeof line, "##$XDIM= %d\n", h->SI[axis]));
    // SW_p is the width multiplied by the frequency: 10.0 at 500.13 gives 5001.3.
    const float sw = h->width[axis] * h->SF[axis];
    add(std::snprintf(line, sizeof line, "##$SW_p= %.9f\n", static_cast<double>(sw)));
    t += "##END= \n";
    return t;
}

int write_reduced_file(const std::string& name, const SpectrumHeader* h, int axis,
                       bool with_xdim) {
    if (write_locked_text(name.c_str(), reduced_text(h, axis, with_xdim)) < 0) {
        error_io(7, name.c_str(), 1);
        return -1;
    }
    return 0;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

int par_write_reduced(const SpectrumHeader* h) {
    const std::string path(h->path, strnlen(h->path, sizeof h->path));
    // The parameter file replaces the data file name in the same folder, so "pdata/1/1r" leads to
    // "pdata/1/procs".
    if (ends_with(path, "1r")) {
        return write_reduced_file(path.substr(0, path.size() - 2) + "procs", h, 0, false);
    }
    if (ends_with(path, "2rr")) {
        const std::string dir = path.substr(0, path.size() - 3);
        // For 2D data proc2s describes axis 0 and procs axis 1. When proc2s cannot be written,
        // procs is not tried and keeps its old content.
        if (write_reduced_file(dir + "proc2s", h, 0, true) < 0) return -1;
        return write_reduced_file(dir + "procs", h, 1, true);
    }
    // Other data names need no reduced files, and this is reported as success.
    return 0;
}

// ---------------------------------------------------------------- reduced files and paths

namespace {

int find_last_two_separators(const char* path, int* last, int* before) {
    int l = -1, b = -1;
    for (int i = 0; path[i]; ++i) {
        if (path_is_separator(static_cast<unsigned char>(path[i]))) {
            // The former last separator moves down before the new one is noted, so one pass finds
            // both.
            b = l;
            l = i;
        }
    }
    *last = l;
    *before = b;
    return (l >= 0 && b >= 0) ? 0 : -1;
}

}  // namespace

int path_set_procno(char* path, std::size_t size, int number) {
    if (!path) return -1;
    int last, before;
    if (find_last_two_separators(path, &last, &before) < 0) return -1;
    // Keeps everything through the second last separator, puts the number in, and adds the rest
    // from the last separator on. With number 2, "exp/pdata/1/1r" becomes "exp/pdata/2/1r".
    std::string out(path, static_cast<std::size_t>(before + 1));
    out += std::to_string(number);
    out += path + last;
    // Checked before anything is copied, so a path that would not fit with its zero is left
    // unchanged.
    if (out.size() + 1 > size) return -1;
    std::memcpy(path, out.c_str(), out.size() + 1);
    return 0;
}

int path_dirname(const char* path, char* out, std::size_t out_size) {
    if (!path || !out) return -1;
    int last = -1;
    for (int i = 0; path[i]; ++i)
        if (path_is_separator(static_cast<unsigned char>(path[i]))) last = i;
    if (last < 0) return -1;
    // The folder is returned without its trailing separator and needs last + 1 bytes with the
    // zero. A file directly under the root, such as "/a", gives an empty text.
    if (static_cast<std::size_t>(last) + 1 > out_size) return -1;
    std::memcpy(out, path, static_cast<std::size_t>(last));
    out[last] = '\0';
    return 0;
}

// ---------------------------------------------------------------- reading a data set

namespace {

// Data kind from the name of the data file: 1, 2, 4 or 8.
int kind_from_name(const char* name) {
    // The digit and the number of r letters give the kind, so "pdata/1/3rrr" gives 4. Names with
    // no such ending count as 1D.
    const std::size_t n = std::strlen(name);
    std::string_view tail(name, n);
    if (n > 5)
        tail = tail.substr(n - 5);
    else if (n == 5 || n == 4)
        tail = tail.substr(1);
    auto ends = [tail](std::string_view e) { return ends_with(tail, e); };
    if (ends("4rrrr") || ends("4RRRR")) return 8;
    if (ends("3rrr") || ends("3RRR")) return 4;
    if (ends("2rr") || ends("2RR")) return 2;
    return 1;
}

}  // namespace

namespace {

// The NC_proc of procs the last fb_read on this thread read, by path.
struct LastProcsRead {
    std::string path;
    bool known = false;
    int nc_proc = 0;
    void set(const char* p, int nc) {
        path.assign(p);
        known = true;
        nc_proc = nc;
    }
};
// One per thread, so data sets read at the same time in different threads do not replace each
// other's value.
thread_local LastProcsRead g_last_procs_read;

}  // namespace

bool fb_last_procs_nc_proc(const char* path, int* nc_proc) {
    // The path must be spelled exactly as the header held it after fb_read, with a "cpr" suffix
    // already removed. On false, *nc_proc is not touched.
    if (!g_last_procs_read.known || !path || g_last_procs_read.path != path) return false;
    *nc_proc = g_last_procs_read.nc_proc;
    return true;
}

namespace {

// fb_read; without probe_companions the companion-file bits of a fitting
// stored fb are taken as stored.
int read_header(SpectrumHeader* h, const char* path, bool probe_companions) {
    // Forgotten at the start, so a read that fails, or one that does not use procs, leaves no
    // value behind from an earlier data set.
    g_last_procs_read.known = false;
    if (!path || !*path || strnlen(path, kFbPathSize) >= static_cast<std::size_t>(kFbPathSize)) {
        file_error("fb_read: no usable path of a data file (at most 191 characters)", path);
        return -1;
    }
    // Local copy first: path may be the header's own field.
    char local[kFbPathSize];
    str_copy_n(local, path, sizeof local);

    // A database path would be read from the database; there is none, so
    // its origin cannot be fetched and the disk route is taken.
    if (is_db_path(local)) (void)sql_copy_origin(h, nullptr, local);

    h->runtime = SpectrumRuntime{};
    // The type in h on entry is an input: it decides between the two routes. A header reused for
    // another data set must have a fitting DataTypeCode before the call.
    if (fb_is_plain_type(h->DataTypeCode)) {
        if (fb_read_plain(h, local) < 0) return -1;
        if (!tile_layout_usable(*h)) {
            file_error(kReadBadLayout, h->path);
            return -1;
        }
        return 0;
    }

    strip_companion_suffix(local, "cpr");
    fb_set_defaults(h, kind_from_name(local));
    str_copy_n(h->path, local, sizeof h->path);
    // Copied before procs is read, so that a slot without a number in the fb falls back to a
    // default and not to a value from procs.
    SpectrumHeader candidate = *h;

    FbReadFacts facts;
    if (h->DataTypeCode & (kDataLcNmr | kDataNmr)) {
        // procs is required for these types, and the read fails without it. Its values in h are
        // what the stored record is checked against.
        if (par_read_procs(h, &facts.procs_nc_proc) < 0) return -1;
        // Writing the fb reads NC_proc of procs again only for a path with a
        // separator; without one it takes 0.
        facts.procs_nc_known = std::strchr(h->path, '/') || std::strchr(h->path, '\\');
    }

    const std::string fb = make_companion_name(local, "fb");
    bool from_fb = false;
    const int fd = open_fb_for_read(fb);
    if (fd >= 0) {
        facts.stored_whole = read_stored_record(fd, facts.stored);
        // The stored record wins only if it is complete, can be unpacked and agrees with procs. It
        // carries more than procs gives, but one left from an earlier processing must not hide the
        // new parameters.
        if (facts.stored_whole && fb_unpack(&candidate, facts.stored.data()) == 0 &&
            fb_matches_procs(h, &candidate) >= 0) {
            *h = candidate;
            str_copy_n(h->path, local, sizeof h->path);
            h->path_length = static_cast<int32_t>(std::strlen(h->path));
            from_fb = true;
        }
        ::close(fd);
    }
    if (!from_fb) {
        // The header as the fb stores it (its values rounded as there), so
        // that this read gives the same header as every later one from the fb.
        std::array<char, kFbRecordSize> record{};
        // A copy is packed because packing sets the version and may fill in NC_proc.
        SpectrumHeader stored = *h;
        fb_pack(&stored, record.data());
        SpectrumHeader back = candidate;
        if (fb_unpack(&back, record.data()) == 0) {
            *h = back;
            str_copy_n(h->path, local, sizeof h->path);
            h->path_length = static_cast<int32_t>(std::strlen(h->path));
        }
    }
    // Tested after either source and before fb_derive, so later code can divide by XDIM and size a
    // tile without checking again.
    if (!tile_layout_usable(*h)) {
        file_error(kReadBadLayout, h->path);
        return -1;
    }
    // The caller may skip the five file lookups only when the bits come from a stored fb. A header
    // built afresh has no such bits to rely on.
    if (probe_companions || !from_fb) fb_companion_flags(h);
    fb_derive(h);
    fb_reset_view(h);

    // Tested here and passed on in facts, so that write_fb does not ask the file system again.
    facts.data_exists = file_exists(h->path) == 0;
    if (!facts.data_exists) {
        const std::string cpr = make_companion_name(h->path, "cpr");
        facts.cpr_exists = file_exists(cpr.c_str()) == 0;
    }
    if (!facts.data_exists && facts.cpr_exists)
        h->file_flags |= kFbFileCompressedOnly;
    else
        h->file_flags &= ~kFbFileCompressedOnly;

    if (h->FT_mod == 0) h->DataTypeCode = kDataLcNmr;
    // Refreshes (or creates) the fb when its record changes; a failure is
    // reported there.
    (void)write_fb(h, &facts);
    // Remembered only at the end of a successful read, and under the path as it now stands in the
    // header.
    if (facts.procs_nc_known) g_last_procs_read.set(h->path, facts.procs_nc_proc);
    return 0;
}

}  // namespace

int fb_read(SpectrumHeader* h, const char* path) { return read_header(h, path, true); }

// Saves the companion lookups, so those status bits may be out of date. The fb may still be
// created or refreshed as in fb_read.
int fb_read_for_values(SpectrumHeader* h, const char* path) { return read_header(h, path, false); }

double fb_intensity_scale(SpectrumHeader* h) {
    int nc = 0;
    // Without a readable NC_proc the values are left unscaled.
    if (par_read_nc_proc(h, &nc) < 0) return 1.0;
    // The factor is 2 to the power nc: 3 gives 8, 0 gives 1 and -2 gives 0.25.
    if (nc >= 1) return std::ldexp(1.0, nc);
    return 1.0 / std::ldexp(1.0, -nc);
}

namespace {

int read_dim_code(const char* path, int* code) {
    SpectrumHeader scratch{};
    // This is a full read of the data set, so asking for the code can also create or refresh its
    // fb.
    if (!path || fb_read(&scratch, path) < 0) return -1;
    *code = scratch.dim_code;
    return 0;
}

}  // namespace

int datasets_common_kind(const char* const* paths, int n, int* code) {
    if (!paths || n < 1) return -1;
    int first = 0;
    if (read_dim_code(paths[0], &first) < 0) return -1;
    // Set as soon as the first data set is read, so *code may hold its kind even when the result
    // is -1 because of a later one.
    if (code) *code = first;
    for (int i = 1; i < n; ++i) {
        int c = 0;
        if (read_dim_code(paths[i], &c) < 0 || c != first) return -1;
    }
    return 0;
}

int datasets_common_dim(const char* const* paths, int n) {
    if (!paths || n < 1) return -1;
    int first = 0;
    // Only 1D and 2D data qualify. The check on the first data set is enough, since all others
    // must have the same code.
    if (read_dim_code(paths[0], &first) < 0 || (first != 1 && first != 2)) return -1;
    for (int i = 1; i < n; ++i) {
        int c = 0;
        if (read_dim_code(paths[i], &c) < 0 || c != first) return -1;
    }
    return first;
}
