#pragma once
// Parameter tables: a self-describing block that binds named parameters of
// the JCAMP-DX parameter files to typed values.
//
// Layout of one table (one contiguous block, host byte order):
//   index section   40-byte descriptors sorted by name (C string order):
//                   header "A000" (value words: descriptor count, end offset),
//                   the parameters, section end "ZZ00" (or "Zzzz")
//   value area      one record per out-of-line descriptor: 32-byte head
//                   (name, size, type, link, extra), then the data rounded
//                   up to 4 bytes; float64 data start on 8-byte boundaries
//   end marker      record "ENDE" at the end position (or 4 bytes after it)
// The header's end offset is the end position plus 36, so for a table built
// here it is the table's total size. An out-of-line descriptor holds the
// byte offset of its record from the start of the value area (the value
// base); the link word of a file table holds the index of the program
// table's descriptor of the same name (0: unknown to the program).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kPtableLimit = 65536;
inline constexpr std::size_t kPtableDescriptorSize = 40;
inline constexpr std::size_t kPtableRecordHeadSize = 32;
inline constexpr std::size_t kPtableEndMarkerSize = 36;
inline constexpr int kPtableNameSize = 16;  // 15 characters and a zero

// Class bits (bits 0-7 of the type word).
inline constexpr uint32_t kParClassSetup = 0x01;
inline constexpr uint32_t kParClassAcqu = 0x02;
inline constexpr uint32_t kParClassProc = 0x04;
inline constexpr uint32_t kParClassPlot = 0x08;
inline constexpr uint32_t kParClassDispl = 0x10;
inline constexpr uint32_t kParClassCurd = 0x20;
inline constexpr uint32_t kParClassOutd = 0x40;
inline constexpr uint32_t kParClassMisc = 0x80;

// Base types (bits 16-19 of the type word) and the out-of-line bit.
inline constexpr uint32_t kParBaseRaw = 0;  // file tables: unknown parameter kept as text
inline constexpr uint32_t kParBaseInt = 1;
inline constexpr uint32_t kParBaseFloat = 3;
inline constexpr uint32_t kParBaseDouble = 4;
inline constexpr uint32_t kParBaseChoice = 5;
inline constexpr uint32_t kParBaseYesNo = 6;
inline constexpr uint32_t kParBaseText = 8;
inline constexpr uint32_t kParOutOfLine = 1u << 20;

constexpr uint32_t par_base_type(uint32_t type) { return (type >> 16) & 0xfu; }
constexpr uint32_t par_type_word(uint32_t cls, uint32_t base, bool out_of_line) {
    return (cls & 0xffu) | (base << 16) | (out_of_line ? kParOutOfLine : 0u);
}

struct ParameterDescriptor {
    char name[16];
    uint32_t size;   // 4 or 8 for scalars, capacity in bytes out of line
    uint32_t type;
    uint32_t link;   // file tables: index of the program descriptor, 0 none
    uint32_t extra;
    unsigned char value[8];  // inline scalar, or the record offset
};
static_assert(sizeof(ParameterDescriptor) == kPtableDescriptorSize);

struct ParameterTable {
    std::vector<unsigned char> bytes;
};

// Descriptor of a table in the working form used while a table is built:
// parameters only (no header, no section end) and the value area.
struct PtableParts {
    std::vector<ParameterDescriptor> entries;
    std::vector<unsigned char> values;
};

// --- the program's table ------------------------------------------------------

// A fresh copy of the program's table A000 at its defaults (448 descriptors).
ParameterTable ptable_program_defaults();
// The same into table, reusing the storage it has.
void ptable_assign_program_defaults(ParameterTable& table);

// --- structure ------------------------------------------------------------------

// 0 valid, 1 invalid.
int ptable_check(const ParameterTable& table);
// Descriptor count of the header (0 for a block too short to hold one).
int ptable_count(const ParameterTable& table);
// The section end descriptor (zeroed when there is none).
ParameterDescriptor ptable_last_entry(const ParameterTable& table);
// End position: the header's end offset less 36.
std::size_t ptable_end_marker(const ParameterTable& table);
// Offset behind the index section (count * 40); this is the value base.
std::size_t ptable_index_end(const ParameterTable& table);
// Size of the value area.
std::size_t ptable_value_bytes(const ParameterTable& table);

// Fixed templates: the header of an empty table (count 2, end offset 116) at
// offset 0, a section end "ZZ00" descriptor or an "ENDE" record at offset.
// The block grows as needed.
void ptable_init_header(ParameterTable& table);
void ptable_put_section_end(ParameterTable& table, std::size_t offset);
void ptable_put_end_marker(ParameterTable& table, std::size_t offset);

// Descriptor i (zeroed when outside the block) and its replacement.
ParameterDescriptor ptable_entry(const ParameterTable& table, int index);
void ptable_set_entry(ParameterTable& table, int index, const ParameterDescriptor& d);

// Binary search among the parameters: index, or -1.
int ptable_find(const ParameterTable& table, const char* name);

// The value record (head and data) of an out-of-line descriptor, empty when
// the descriptor is inline or its offset lies outside the value area.
std::span<unsigned char> ptable_record(ParameterTable& table, const ParameterDescriptor& d);
std::span<const unsigned char> ptable_record(const ParameterTable& table,
                                             const ParameterDescriptor& d);

// "$PROC" -> 0x04 ... "$ALL" -> 0; -1 for a name not in the list.
int ptable_class_mask(const char* name);

// --- copy rules -------------------------------------------------------------------

// File scalar into the program's descriptor: equal base types copy both
// value words, else convert through double (truncation toward zero for the
// integer types, the first character's code for a text).
void ptable_copy_scalar(ParameterDescriptor& program, const ParameterDescriptor& file);
// Out-of-line value: the smaller of both sizes (each rounded up to 4) is
// copied; the rest of the program's value keeps its content. A text always
// stays terminated within its capacity.
void ptable_copy_array(std::span<unsigned char> program_record,
                       std::span<const unsigned char> file_record);

// --- building tables ----------------------------------------------------------------

// Appends a value record for head with data (size bytes of head.size, zero
// padded to 4; float64 records start 8-aligned). Returns the record's offset.
std::size_t ptable_append_record(std::vector<unsigned char>& values,
                                 const ParameterDescriptor& head,
                                 std::span<const unsigned char> data);
// Parameters and value area of a valid table. 0, or -1 when invalid.
int ptable_split(const ParameterTable& table, PtableParts& parts);
// Sorts the entries by name (stable; later entries of an equal name are
// dropped) and writes header, entries, section end, values and end marker.
// 0, or -20 when the table would be larger than limit bytes (out unchanged).
int ptable_assemble(PtableParts& parts, ParameterTable& out, std::size_t limit = kPtableLimit);

// --- values by name -----------------------------------------------------------------

// Scalars of any numeric base type as double. 0, or -1 (unknown name or not a
// scalar).
int ptable_get_number(const ParameterTable& table, const char* name, double* out);
// Stored in the parameter's own type (integers truncated toward zero).
int ptable_set_number(ParameterTable& table, const char* name, double value);
// Texts. Setting cuts to capacity - 1.
int ptable_get_text(const ParameterTable& table, const char* name, std::string* out);
int ptable_set_text(ParameterTable& table, const char* name, std::string_view text);
// Numeric arrays: up to out.size() elements as double; the number copied, or -1.
int ptable_get_array(const ParameterTable& table, const char* name, std::span<double> out);
// The first values.size() elements (at most the capacity); 0 or -1.
int ptable_set_array(ParameterTable& table, const char* name, std::span<const double> values);

// Value words of a descriptor.
int32_t par_value_int(const ParameterDescriptor& d);
float par_value_float(const ParameterDescriptor& d);
double par_value_double(const ParameterDescriptor& d);
void par_set_value_int(ParameterDescriptor& d, int32_t v);
void par_set_value_float(ParameterDescriptor& d, float v);
void par_set_value_double(ParameterDescriptor& d, double v);
// The name as a string view (at most 15 characters).
std::string_view par_name(const ParameterDescriptor& d);
// Sets the name, cut to 15 characters, zero filled.
void par_set_name(ParameterDescriptor& d, std::string_view name);
