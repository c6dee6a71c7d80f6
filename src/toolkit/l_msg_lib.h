#pragma once
// Header lines of text result files ("! TITLE = ...", "! DATE  = ...", ...),
// the time text, and readers of key=value fields in free texts.
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

// Size of the time text buffer (at most 79 characters and the terminator).
inline constexpr std::size_t kTimeStringSize = 80;
// Header lines are read with a limit of 255 characters; every output of
// read_text_header must hold this many bytes.
inline constexpr std::size_t kTextHeaderFieldSize = 256;

// Current local time as "%a %Y-%m-%d %H:%M:%S" (C locale) into buffer, cut to
// size - 1 characters. Returns the length written.
int time_string(char* buffer, std::size_t size = kTimeStringSize);

// Writes the header block:
//   "! TITLE = <title>"   (left out when title is null)
//   "! DATE  = <time>"
//   "! FILE  = <file>"    (left out when file is null)
//   "! USER  = <login>"
//   "! HOST  = <computer>"
//   "!"
// Returns 0 (-1 for a null stream).
int write_text_header(std::FILE* stream, const char* title, const char* file);
// The same header block as text.
std::string text_header_text(const char* title, const char* file);

// Replaces the login and computer names written by write_text_header (for
// tests and reproducible output); null for either restores the real ones.
void text_header_identity_override(const char* user, const char* host);
// The login and computer names the header lines carry (overridden or real).
const char* text_header_user(void);
const char* text_header_host(void);
// Makes time_string answer text (for tests and reproducible output); null
// restores the clock.
void time_string_override(const char* text);

// One line "! <name padded to the longest name> = <value>" per entry of the
// null-terminated names list; values is the parallel list. Returns 0.
int write_header_values(std::FILE* stream, const char* const* names, const char* const* values);

// Reads the TITLE, DATE and FILE lines. Title and date get their first word,
// file the whole rest of its line. Each output may be null, else it must hold
// kTextHeaderFieldSize bytes. Returns the stream position after the third line,
// or -1 when a line is not of its form.
long read_text_header(std::FILE* stream, char* title_out, char* date_out, char* file_out);

// Reads the leading "!" lines with "=" into parallel key and value lists whose
// texts are stored one after the other in buffer. Both lists are always ended
// by a null entry (so they hold at most size - 1 entries). Returns the position
// of the first line that does not start with "!", or -1 at the end of the
// stream or when a line did not fit into the buffer or the lists.
long read_header_values(std::FILE* stream, std::span<const char*> keys_out,
                        std::span<const char*> values_out, char* buffer, std::size_t buffer_size);

// First character of text that is not a blank, a double quote or "=".
const char* skip_assignment_chars(const char* text);

// The number after key in text (0 when the key does not occur).
double key_value_double(const char* text, const char* key);
// The same, truncated toward zero.
int key_value_int(const char* text, const char* key);
// Four comma-separated numbers after key; a..d are set to 0 first and filled as
// far as numbers are found (each pointer may be null). Returns 0.
int key_value_4doubles(const char* text, const char* key, double* a, double* b, double* c,
                       double* d);
// Copies the value after key into out (out_size bytes, cut to fit): with quoted
// set up to the next double quote, else up to the next blank. Returns out, or
// null with out unchanged when the key does not occur or no value follows.
char* key_value_string(const char* text, const char* key, char* out, std::size_t out_size,
                       int quoted);
