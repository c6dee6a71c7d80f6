#pragma once
// Reading parameter files into file tables: JCAMP-DX text files and the
// older binary parameter files (which start with "A000").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "data/par/ptable.h"

// Largest kept ORIGIN or OWNER text.
inline constexpr std::size_t kParHeaderTextMax = 255;
// Largest value text of one record.
inline constexpr std::size_t kParValueMax = 16384;
// Limit of the index and of the value area of a file table being read.
inline constexpr std::size_t kParReadAreaMax = 65492;
// Bytes of a binary parameter file that are read.
inline constexpr std::size_t kParBinaryMax = 32768;

// Reads the whole file behind stream into file_table. what is a class name
// ("$PROC"; every parameter the program knows is read typed) or a list of
// names separated by "/" (only those are read typed, the others are kept as
// raw text). origin and owner (may be null) receive the header texts ("" when
// the file has none). 0, or -18 (empty), -15 (not a parameter file), -4, -20,
// -1 (read error).
int par_read_file(std::FILE* stream, ParameterTable& file_table, const ParameterTable& program,
                  const char* what, std::string* origin, std::string* owner);
// The same for the bytes of a file.
int par_read_bytes(std::string_view bytes, ParameterTable& file_table,
                   const ParameterTable& program, const char* what, std::string* origin,
                   std::string* owner);

// Header records of a JCAMP-DX text up to the first parameter record: 0 and
// *rest the offset of the first "##$" (or "::", "##END=", or the end), or -18
// (empty) / -15 (first record not "##TITLE=").
int par_read_header(std::string_view text, std::size_t* rest, std::string* origin,
                    std::string* owner);

// Binary parameter file: bytes holds the file from its "A000" on (at most
// kParBinaryMax bytes are looked at; a file that fills them is -20). 0, -15
// or -20.
int par_read_binary(std::string_view bytes, ParameterTable& file_table,
                    const ParameterTable& program);

// Number reading of values and array elements. p advances behind what was
// read; false (p unchanged) when no number can be read.
bool par_read_double(const char*& p, const char* end, double* out);
bool par_read_int(const char*& p, const char* end, int32_t* out);
