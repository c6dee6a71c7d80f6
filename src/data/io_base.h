#pragma once
// Data files: opening and creating them, their modes and the host's byte order.

// Opens name with the open(2) flags; when that fails, creates the file with
// mode 0600 and opens it again with the flags (a write-only caller keeps the
// creation's descriptor). Failures are reported through error_io (code 7
// when it cannot be created, code 2 when the reopen fails). Descriptor or -1.
int io_open_create(const char* name, int flags);

// Creates (or truncates) name for reading and writing, readable and writable
// by its owner only (0600). The mode argument is not used. Descriptor or -1.
int io_create_file_0600(const char* name, int mode);

// 0775: the mode of the directories the program creates.
int io_default_mode();

// 0 on a little-endian host, 1 on a big-endian one (BYTORDP codes).
int io_host_byte_order();
