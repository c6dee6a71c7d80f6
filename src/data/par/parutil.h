#pragma once
// Error codes and texts of the parameter-file library, the names and the
// time stamp of the stamp line, and name lists.
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

// Codes returned by getpar and putpar (0 or a count on success).
inline constexpr int kParErrSystem = -1;
inline constexpr int kParErrCreate = -2;
inline constexpr int kParErrMemory = -3;
inline constexpr int kParErrHugeArray = -4;
inline constexpr int kParErrWrite = -5;
inline constexpr int kParErrNotInFile = -6;
inline constexpr int kParErrNotInTable = -7;
inline constexpr int kParErrFilename = -8;
inline constexpr int kParErrOpen = -9;
inline constexpr int kParErrClass = -10;
inline constexpr int kParErrBinaryMachine = -11;
inline constexpr int kParErrTable = -12;
inline constexpr int kParErrInUse = -13;
inline constexpr int kParErrLock = -14;
inline constexpr int kParErrFormat = -15;
inline constexpr int kParErrPermission = -16;
inline constexpr int kParErrByteOrder = -17;
inline constexpr int kParErrEmpty = -18;
inline constexpr int kParErrFopen = -19;
inline constexpr int kParErrTooMany = -20;

// Text of a code. For -1 the system's text of the last failed system call of
// the library in this thread; for -2, -5, -8, -9, -13, -14 and -16 the text,
// ": ", that system text and a line break; for -6 the names that the last
// name-list read of this thread missed.
std::string par_err_text(int code);
// The names behind the -6 text (each preceded by a blank); kept per thread.
void par_err_set_detail(const char* text);
// The system error (errno) behind the texts above; kept per thread.
void par_err_set_errno(int err);

// Login name (getlogin_r, else the account of the effective user), null
// when there is none.
const char* par_user_name();
// Account name of the effective user; par_user_name when it has none.
const char* par_account_name();
// Host name cut to 15 characters; null when there is none.
const char* par_host_name();

// "%4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d %+.4d": local date and time with
// milliseconds and the offset from UTC as hours * 100 + minutes. Outputs may
// be null: seconds since 1970, offset in minutes, local broken-down time.
// Returns the length of the text (the buffer holds at most size - 1).
int par_time_stamp(char* buffer, std::size_t size, long long* seconds_out, int* offset_out,
                   std::tm* local_out);
// Time stamp, two blanks, account, "@" and host (no "@" without a host).
int par_stamp_line(char* buffer, std::size_t size);

// The names of a list separated by one or more "/", each cut to 16
// characters.
std::vector<std::string> par_split_names(const char* list);
