#pragma once
// Opening, locking and cutting parameter files. Every process of the program
// takes a lock on byte 0 of a parameter file before it reads (shared) or
// rewrites it (exclusive); the lock is an open-file-description lock, so it
// belongs to the descriptor and is released with it.
#include <cstdio>

#include "platform/file_replace.h"

// Replaceable system calls of the library, for tests; null (or a null
// member) means the real call.
struct ParFileSeams {
    // Sets the byte-0 lock (F_RDLCK, F_WRLCK, F_UNLCK); 0, or -1 with errno.
    int (*lock)(int fd, short type) = nullptr;
    PwriteCall write = nullptr;
};

// Opens for reading and writing, creating the file (mode 0600) when missing.
// An open refused for access or because the file is busy (EACCES, EBUSY,
// ETXTBSY) is tried again 50 ms later, at most 16 opens in all; any other
// failure or the 16th gives -9. opens_out (may be null) receives the number
// of opens made. Returns the descriptor or -9.
int par_open_write(const char* path, int* opens_out = nullptr);
// Opens read-only. The descriptor or -1.
int par_open_read(const char* path);

// Waits until the lock on byte 0 is granted (no time-out). 0, or -1 when the
// lock call fails with anything but EINTR (ENOLCK, EINVAL, ...).
int par_lock_shared(int fd, const ParFileSeams* seams = nullptr);
int par_lock_exclusive(int fd, const ParFileSeams* seams = nullptr);
int par_unlock(int fd, const ParFileSeams* seams = nullptr);

// Sets the file's size to length; when that fails and the file is longer,
// writes blanks over the rest (at most 65,536 bytes) through stream and
// flushes it. 0 or -1.
int par_fit_file(int fd, long long length, std::FILE* stream);

// A stream on a parameter file, locked from just after the open to just
// before the close: shared and read-only ("rb"), or exclusive on the retried
// read-write open ("rb+"). rc() is 0, or the failure of the open: -1 (read)
// or -9 (write) when the file cannot be opened, -14 when the lock cannot be
// taken (the file is closed again untouched), -19 when no stream can be made
// on the descriptor.
class ParLockedFile {
public:
    ParLockedFile(const char* path, bool write, const ParFileSeams* seams = nullptr);
    ~ParLockedFile();
    ParLockedFile(const ParLockedFile&) = delete;
    ParLockedFile& operator=(const ParLockedFile&) = delete;
    int rc() const { return rc_; }
    int fd() const { return fd_; }
    std::FILE* stream() const { return stream_; }
    const ParFileSeams* seams() const { return seams_; }

private:
    const ParFileSeams* seams_ = nullptr;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int rc_ = 0;
};
