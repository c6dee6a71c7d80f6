#include "data/io_c.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "data/par/filelock.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

int g_fail_step = 0;

enum Step {
    kStepCopy = 1,
    kStepRetile,
    kStepSync,
    kStepParameters,
    kStepReopen,
    kStepRename,
    kStepReader,
    kStepFb,
};

bool injected(int step) { return g_fail_step == step; }

int halve_to_64(int n) {
    while (n > 64) n /= 2;
    return n;
}

// A parameter file as it was before the update, put back byte for byte in
// place (under its exclusive lock) when the update is abandoned.
struct ParSnapshot {
    std::string path;
    bool existed = false;
    std::string bytes;
};

std::optional<ParSnapshot> snapshot(const std::string& path) {
    ParSnapshot s;
    s.path = path;
    if (path.empty() || file_exists(path.c_str()) != 0) return s;
    s.existed = true;
    const int fd = par_open_read(path.c_str());
    if (fd < 0) return std::nullopt;
    par_lock_shared(fd);
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t k = ::read(fd, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) ok = false;
        if (k <= 0) break;
        s.bytes.append(buf, static_cast<std::size_t>(k));
    }
    par_unlock(fd);
    ::close(fd);
    if (!ok) return std::nullopt;
    return s;
}

void restore(const ParSnapshot& s) {
    if (s.path.empty()) return;
    if (!s.existed) {
        if (file_exists(s.path.c_str()) == 0) ::unlink(s.path.c_str());
        return;
    }
    const int fd = par_open_write(s.path.c_str());
    if (fd < 0) {
        error_io(5, s.path.c_str(), 1);
        return;
    }
    par_lock_exclusive(fd);
    std::size_t put = 0;
    bool ok = true;
    while (put < s.bytes.size()) {
        const ssize_t k = ::pwrite(fd, s.bytes.data() + put, s.bytes.size() - put,
                                   static_cast<off_t>(put));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            ok = false;
            break;
        }
        put += static_cast<std::size_t>(k);
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(s.bytes.size())) == 0;
    par_unlock(fd);
    ::close(fd);
    if (!ok) error_io(5, s.path.c_str(), 1);
}

// Copies the open data file `in` (path) into a new temporary file beside
// it, with the data file's mode and owner. The copy's descriptor
// (read-write) or -1.
int copy_beside(int in, const char* path, std::string* temp) {
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        error_io(9, path, 0);
        return -1;
    }
    // A folder that takes no new files leaves the data set as it is, like an
    // unwritable data file; nothing to report.
    const int out = io_create_temp_beside(path, temp);
    if (out < 0) return -1;
    (void)::fchown(out, st.st_uid, st.st_gid);
    (void)::fchmod(out, st.st_mode & 07777);

    std::vector<char> buf(1 << 20);
    off_t at = 0;
    bool ok = true;
    for (;;) {
        const ssize_t k = ::pread(in, buf.data(), buf.size(), at);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            error_io(4, path, 0);
            ok = false;
            break;
        }
        if (k == 0) break;
        at += k;
        ssize_t put = 0;
        while (put < k) {
            const ssize_t w = ::write(out, buf.data() + put, static_cast<std::size_t>(k - put));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_io(5, temp->c_str(), 1);
                ok = false;
                break;
            }
            put += w;
        }
        if (!ok) break;
    }
    if (!ok) {
        ::close(out);
        ::unlink(temp->c_str());
        return -1;
    }
    return out;
}

bool same_file(int a, int b) {
    struct stat x {}, y {};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

int dup2_retry(int from, int to) {
    int rc;
    do {
        rc = ::dup2(from, to);
    } while (rc < 0 && (errno == EINTR || errno == EBUSY));
    return rc;
}

}  // namespace

void smx_layout_fail_at_step(int step) { g_fail_step = step; }

int smx_target_size(int R, int C, int* r_out, int* c_out) {
    if (R <= 64 && C <= 64) return -1;
    int r;
    if (R <= 64)
        r = R;
    else if (R % 64 == 0)
        r = 64;
    else
        r = halve_to_64(R);
    int c;
    if (C <= 64) {
        c = C;
    } else if (r < 2) {
        if (C % 64 == 0) {
            c = 4096;
        } else {
            c = 4096;
            while (c > 1 && C % c != 0) --c;
        }
    } else {
        c = C % 64 == 0 ? 64 : halve_to_64(C);
    }
    if (r_out) *r_out = r;
    if (c_out) *c_out = c;
    return 0;
}

int io_check_submatrix_layout(SpectrumHeader* h, int reader_fd) {
    if (!h) return -1;
    if (ui_mode != 1) return 0;
    if (!(h->dim_code & 2) && !(h->dim_code & 64)) return 0;
    if (h->file_flags & kFbFileCompressedOnly) return 0;
    const int R = h->XDIM[0], C = h->XDIM[1];
    if (R <= 64 && C <= 64) return 0;

    // The data set is read as it is, with its large tiles.
    const int as_is = h->dim_code == 2 ? 0 : -1;
    if (h->status_bits & kFbStatusUnwritable) return as_is;

    int r = 0, c = 0;
    if (smx_target_size(R, C, &r, &c) < 0 || (r == R && c == C)) return 0;
    if (r < 1 || c < 1 || R % r != 0 || C % c != 0) return as_is;
    if (smx_geometry(*h).valid == false) return as_is;

    // A data set with proc3s keeps its layout: its parameter files could not
    // all follow the new tiles.
    char dir[kFbPathSize];
    if (path_dirname(h->path, dir, sizeof dir) == 0) {
        const std::string proc3s = std::string(dir) + "/proc3s";
        if (file_exists(proc3s.c_str()) == 0) return as_is;
    } else if (file_exists("proc3s") == 0) {
        return as_is;
    }

    // The data file stays locked until the copy has replaced it: another
    // process that is re-tiling it now makes this one leave it alone.
    const int source = ::open(h->path, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        error_io(2, h->path, 0);
        return as_is;
    }
    struct SourceGuard {
        int fd;
        ~SourceGuard() { ::close(fd); }
    } source_guard{source};
    if (::flock(source, LOCK_EX | LOCK_NB) != 0) return as_is;
    if (reader_fd >= 0 && !same_file(source, reader_fd)) return as_is;
    // The parameter files take the new tiles before the file is replaced: when
    // they already hold them, another process has re-tiled the file since this
    // header was read, and cutting it up again would scramble it.
    char procs[kFbPathSize + 16];
    if (par_procs_path(h->path, procs, sizeof procs) < 0) return as_is;
    if (file_exists(procs) == 0) {
        SpectrumHeader probe = *h;
        if (par_read_procs(&probe) == 0 && probe.XDIM[0] == r && probe.XDIM[1] == c) return -1;
    }

    // 1. Copy.
    std::string temp;
    if (injected(kStepCopy)) return as_is;
    int copy = copy_beside(source, h->path, &temp);
    if (copy < 0) return as_is;
    int reopened = -1;
    auto abandon = [&]() {
        if (reopened >= 0) ::close(reopened);
        if (copy >= 0) ::close(copy);
        ::unlink(temp.c_str());
        return as_is;
    };

    // 2. Re-tile the copy; 3. make it durable.
    if (injected(kStepRetile) || smx_convert_layout(h, copy, R, C, r, c) < 0) return abandon();
    if (injected(kStepSync) || ::fsync(copy) != 0) return abandon();

    // 4. The new XDIM into procs and proc2s.
    char proc2s[kFbPathSize + 16];
    std::snprintf(proc2s, sizeof proc2s, "%s", procs);
    if (par_next_procs_path(proc2s, sizeof proc2s) < 0) proc2s[0] = '\0';
    const std::optional<ParSnapshot> old_procs = snapshot(procs);
    const std::optional<ParSnapshot> old_proc2s = snapshot(proc2s);
    if (!old_procs || !old_proc2s) return abandon();
    auto undo_parameters = [&]() {
        restore(*old_procs);
        restore(*old_proc2s);
        return abandon();
    };
    SpectrumHeader updated = *h;
    updated.XDIM[0] = r;
    updated.XDIM[1] = c;
    if (par_write_xdim(&updated) < 0 || injected(kStepParameters)) return undo_parameters();

    // 5. A descriptor of the new file for the running read, with its access.
    if (reader_fd >= 0) {
        const int fl = ::fcntl(reader_fd, F_GETFL);
        const int access = fl >= 0 ? (fl & O_ACCMODE) : O_RDONLY;
        reopened = injected(kStepReopen) ? -1 : ::open(temp.c_str(), access | O_CLOEXEC);
        if (reopened < 0) return undo_parameters();
    }

    // 6. The copy replaces the data file.
    if (injected(kStepRename) || ::rename(temp.c_str(), h->path) != 0) {
        if (!injected(kStepRename)) error_io(12, h->path, 2);
        return undo_parameters();
    }
    ::close(copy);
    copy = -1;

    h->XDIM[0] = r;
    h->XDIM[1] = c;
    h->submatrix_bytes = r * c * 4;

    // 7. The reader's descriptor now reads the new file under the same number.
    if (reader_fd >= 0) {
        const bool moved = !injected(kStepReader) && dup2_retry(reopened, reader_fd) >= 0;
        ::close(reopened);
        reopened = -1;
        if (!moved) return -1;  // its old descriptor holds the old tiles: no read
    }

    // 8. The fb. When it cannot be written the next fb_read rebuilds it from
    // the parameter files, which already hold the new XDIM.
    if (!injected(kStepFb)) (void)fb_write(h);
    return 0;
}
