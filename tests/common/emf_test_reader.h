/*
 * Splits a metafile into records by the type and size that begin each one, then checks the
 * header's totals against what was found. Parsing stops at the first record that breaks the
 * framing and keeps those before it. Tests look at error first and then read fields from the
 * records by byte offset.
 */
#pragma once
// Test-side reader of Enhanced Metafiles: checks the framing (header sizes,
// byte and record counts, 4-byte aligned records ending in an end record)
// and gives the records back for inspection.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexa_test {

struct EmfRecord {
    uint32_t type = 0;
    std::vector<uint8_t> data;  // the whole record
    // Offsets count from the start of the record, so 0 is the type and 4 the size. A read that
    // would pass the end gives 0 instead of touching memory outside.
    uint32_t u32(std::size_t at) const {
        uint32_t v = 0;
        if (at + 4 <= data.size()) std::memcpy(&v, data.data() + at, 4);
        return v;
    }
    int32_t i32(std::size_t at) const { return static_cast<int32_t>(u32(at)); }
    int16_t i16(std::size_t at) const {
        uint16_t v = 0;
        if (at + 2 <= data.size()) std::memcpy(&v, data.data() + at, 2);
        return static_cast<int16_t>(v);
    }
    // UTF-16 text of n units at an offset (Latin-1 only).
    std::string utf16(std::size_t at, std::size_t n) const {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<uint16_t>(i16(at + 2 * i));
            if (c == 0) break;
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
};

// The result of emf_parse; records may be partly filled even when error is set.
struct EmfFile {
    std::string error;  // empty when the framing is right
    std::vector<EmfRecord> records;
    // Needs at least one record, which an empty error guarantees.
    const EmfRecord& header() const { return records.front(); }
    std::vector<uint32_t> types() const {
        std::vector<uint32_t> t;
        for (const EmfRecord& r : records) t.push_back(r.type);
        return t;
    }
    // The pointers lead into records, so they hold only while this EmfFile lives and its records
    // stay unchanged.
    std::vector<const EmfRecord*> of_type(uint32_t type) const {
        std::vector<const EmfRecord*> out;
        for (const EmfRecord& r : records)
            if (r.type == type) out.push_back(&r);
        return out;
    }
};

inline EmfFile emf_parse(const std::vector<uint8_t>& bytes) {
    EmfFile f;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 8 > bytes.size()) {
            f.error = "truncated record at " + std::to_string(at);
            return f;
        }
        EmfRecord r;
        std::memcpy(&r.type, bytes.data() + at, 4);
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // The lower bound also keeps the loop moving: a size of 0 would leave at where it is
        // forever.
        if (size < 8 || size % 4 != 0 || at + size > bytes.size()) {
            f.error = "bad record size " + std::to_string(size) + " at " + std::to_string(at);
            return f;
        }
        r.data.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
        f.records.push_back(std::move(r));
        at += size;
    }
    if (f.records.empty() || f.records.front().type != 1) {
        f.error = "no header record";
        return f;
    }
    const EmfRecord& h = f.records.front();
    // A header too short for these fields reads as 0 and is reported here as a bad signature.
    if (h.u32(40) != 0x464D4520) f.error = "bad signature";
    else if (h.u32(44) != 0x10000) f.error = "bad version";
    else if (h.u32(48) != bytes.size()) f.error = "byte count " + std::to_string(h.u32(48)) + " != " + std::to_string(bytes.size());
    else if (h.u32(52) != f.records.size()) f.error = "record count " + std::to_string(h.u32(52)) + " != " + std::to_string(f.records.size());
    else if (f.records.back().type != 14) f.error = "no end record";
    else if (h.u32(64) + 2 * h.u32(60) > h.data.size()) f.error = "description outside the header";
    return f;
}

// A file that cannot be opened gives no bytes, which emf_parse reports as "no header record".
inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vexa_test
