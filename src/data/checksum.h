#pragma once
// Checksum lines that seal text files (optionally with further files and the
// data and parameter files of data sets), and the "#! " header lines of
// result files.
//
// A checksum line stands at the end of the sealed file:
//   CR LF "<!VEXACHECKSUM:" <32 lower-case hex digits of the MD5> ">" CR LF
// The digest covers the file's text before its first checksum line (narrowed
// by the optional start and end markers), then, when extra files are listed,
// the extra files in order and for each data file the file itself, its
// procs, proc2s (not for 1r) and proc3s (neither 1r nor 2rr).
#include <cstdio>
#include <span>

struct MD5Context;

// Feeds the extra files, then the data files with their parameter files into
// digest, in blocks of 1,024 bytes, under the progress text "Creating
// checksum". 0, or -1 at the first file that cannot be opened.
int checksum_add_data_files(MD5Context* digest, std::span<const char* const> extra_files,
                            std::span<const char* const> data_files);

// Appends the checksum line. Markers may be null; the data files count only
// when there are extra files. 0, or -1 when the file cannot be read or
// appended to, the start marker is not found or a listed file cannot be
// opened (nothing is appended then).
int checksum_line_create(const char* path, const char* start_marker, const char* end_marker,
                         std::span<const char* const> extra_files = {},
                         std::span<const char* const> data_files = {});

// 1 when the digest equals the digits of the first checksum line, 0 when not
// or when a listed file cannot be opened, -1 when the file cannot be read,
// holds no checksum line or the start marker is not found.
int checksum_line_verify(const char* path, const char* start_marker, const char* end_marker,
                         std::span<const char* const> extra_files = {},
                         std::span<const char* const> data_files = {});

// Rewrites the file with its text before the first checksum line. 0, or -1
// when it cannot be read, holds no checksum line or cannot be rewritten.
int checksum_line_remove(const char* path);

// Digest of the listed files alone, appended as a checksum line to the first
// of them. 0 or -1 as checksum_line_create.
int checksum_seal_files(std::span<const char* const> files);

// ------------------------------------------------------------ header lines

struct TextFileHeader {
    char title[128];
    char version[64];
    char date[32];
    char user[64];
    char host[128];
    char file[192];
};

// Fills a header (title, version, the current time, login and computer
// names as write_text_header takes them, file name; each cut to its field)
// and writes its lines. 0.
int write_file_header(std::FILE* stream, const char* title, const char* version, const char* file_name);
// The seven lines "#! TITLE   = ...", "#! VERSION = ...", "#! USER    = ...",
// "#! HOST    = ...", "#! DATE    = ...", "#! FILE    = ...", "#!". 0.
int write_file_header_lines(std::FILE* stream, const TextFileHeader& header);
// Rewinds the stream and fills header from its header lines ("unknown" for
// those missing); reading stops after the sixth key found. 0.
int read_file_header(std::FILE* stream, TextFileHeader* header);
