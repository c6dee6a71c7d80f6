#pragma once
// Writing file tables as JCAMP-DX parameter files. Every line ends with CR
// LF, written as bytes (the stream is binary).
#include <cstdio>
#include <string>

#include "data/par/ptable.h"

// Title, origin and owner used when the file has none.
inline constexpr const char kParTitle[] = "MERIDAL\t\tVersion 1.4.a";
inline constexpr const char kParDefaultOrigin[] = "Korvel Tiravon GmbH";

// The header lines: TITLE, JCAMPDX, DATATYPE, ORIGIN (origin, or the default
// when empty), OWNER (owner, or the login name when empty), the stamp line and
// "$$ path" when path is given.
void par_write_jcamp_header(std::string& out, const char* path, const char* origin,
                            const char* owner);
// One record of a file table: "##$NAME= value" and its line break (raw
// records as they were read).
void par_write_scalar(std::string& out, const ParameterDescriptor& d);
void par_write_array(std::string& out, const ParameterTable& file_table,
                     const ParameterDescriptor& d);
// The whole file: header, the records in index order, "##END=".
std::string par_format_jcamp(const ParameterTable& file_table, const char* path,
                             const char* origin, const char* owner);
// Writes par_format_jcamp's text to stream. The bytes written, or -5.
long long par_write_jcamp(std::FILE* stream, const ParameterTable& file_table, const char* path,
                          const char* origin, const char* owner);
