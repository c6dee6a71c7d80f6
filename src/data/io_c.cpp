#include "data/io_c.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "data/par/filelock.h"
#include "toolkit/err_lib.h"
#include "toolkit/file_replace.h"
#include "toolkit/l_proc_lib.h"

namespace {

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

// Copies the open data file `in` into the replacement's temp file, with the
// data file's owner (the replacement keeps its mode). false after a read or
// write failure, which is reported.
bool copy_into(int in, const std::string& path, FileReplacement& out) {
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        error_io(9, path.c_str(), 0);
        return false;
    }
    (void)::fchown(out.fd(), st.st_uid, st.st_gid);
    std::vector<char> buf(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t k = ::pread(in, buf.data(), buf.size(), at);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            error_io(4, path.c_str(), 0);
            return false;
        }
        if (k == 0) return true;
        at += k;
        if (out.write(buf.data(), static_cast<std::size_t>(k)) != 0) {
            error_io(5, out.temp_path().c_str(), 1);
            return false;
        }
    }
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

// The file a path names, through a symbolic link (where the replacement
// puts its copy).
std::string resolved(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(path.c_str(), real)) return real;
    }
    return path;
}

// A second name of the old data file beside it (".<name>.vxold-XXXXXX"), so
// that it can be put back after its copy has replaced it. The name is not
// the replacement helper's temp pattern: that sweep goes by the file's age,
// and a link shares the old file's time. "" when no such name can be made.
std::string keep_old_file(const std::string& file) {
    const auto slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int k = 0; k < 6; ++k) suffix += kLetters[pick(source)];
        const std::string keep = folder + "/." + name + ".vxold-" + suffix;
        if (::link(file.c_str(), keep.c_str()) == 0) return keep;
        if (errno != EEXIST) return {};
    }
    return {};
}

// One data file of the data set taking part in the update: the 2rr itself
// and every quadrant file (2ii, 2ir, 2ri) beside it, which share its
// parameter files and so its tiles.
struct TileFile {
    std::string path;
    std::string name;    // the name within the folder
    int source = -1;     // the old file, held under an exclusive flock
    FileReplacement copy;
    std::string kept;    // second name of the old file once the renames start
    bool replaced = false;
    TileFile() = default;
    TileFile(const TileFile&) = delete;
    TileFile& operator=(const TileFile&) = delete;
    ~TileFile() {
        if (source >= 0) ::close(source);
        if (!kept.empty()) ::unlink(kept.c_str());
    }
};
using TileFiles = std::vector<std::unique_ptr<TileFile>>;

bool injected(const SmxLayoutFault* fault, SmxStep step, const TileFile& f, bool first) {
    if (!fault || fault->step != step) return false;
    return fault->file ? f.name == fault->file : first;
}

std::string name_in_folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The data file, then the quadrant files present beside a 2rr.
std::vector<std::string> tile_file_paths(const char* data_path) {
    std::vector<std::string> paths{data_path};
    const std::string name = name_in_folder(data_path);
    const bool lower = name == "2rr";
    if (!lower && name != "2RR") return paths;
    const std::string folder = paths[0].substr(0, paths[0].size() - name.size());
    static constexpr const char* kLower[] = {"2ii", "2ir", "2ri"};
    static constexpr const char* kUpper[] = {"2II", "2IR", "2RI"};
    for (int k = 0; k < 3; ++k) {
        const std::string quadrant = folder + (lower ? kLower[k] : kUpper[k]);
        if (file_exists(quadrant.c_str()) == 0) paths.push_back(quadrant);
    }
    return paths;
}

// Why the data set keeps its layout without any file being opened: 0 for
// nothing to do, as_is for a data set that is read with its large tiles;
// nothing when the update can start.
std::optional<int> leave_as_is(const SpectrumHeader* h, int as_is, int* r, int* c) {
    if (ui_mode != 1) return 0;
    if (!(h->dim_code & 2) && !(h->dim_code & 64)) return 0;
    if (h->file_flags & kFbFileCompressedOnly) return 0;
    const int R = h->XDIM[0], C = h->XDIM[1];
    if (R <= 64 && C <= 64) return 0;
    if (h->status_bits & kFbStatusUnwritable) return as_is;
    if (smx_target_size(R, C, r, c) < 0 || (*r == R && *c == C)) return 0;
    if (*r < 1 || *c < 1 || R % *r != 0 || C % *c != 0) return as_is;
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
    return std::nullopt;
}

// Opens and locks every file of the update. The files stay locked until
// their copies have replaced them: another process that is re-tiling them
// now makes this one leave them alone. false when any cannot be had, or the
// reader's descriptor is not the data file.
bool open_tile_files(const SpectrumHeader* h, int reader_fd, TileFiles* files) {
    for (const std::string& path : tile_file_paths(h->path)) {
        auto f = std::make_unique<TileFile>();
        f->path = path;
        f->name = name_in_folder(path);
        f->source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f->source < 0) {
            error_io(2, path.c_str(), 0);
            return false;
        }
        if (::flock(f->source, LOCK_EX | LOCK_NB) != 0) return false;
        files->push_back(std::move(f));
    }
    return reader_fd < 0 || same_file((*files)[0]->source, reader_fd);
}

// A re-tiled, synced copy of every file beside it; false (copies removed by
// their owners) when any of them fails.
bool prepare_copies(const SpectrumHeader* h, TileFiles& files, int r, int c,
                    const SmxLayoutFault* fault) {
    const int R = h->XDIM[0], C = h->XDIM[1];
    for (std::size_t k = 0; k < files.size(); ++k) {
        TileFile& f = *files[k];
        const bool first = k == 0;
        // A folder that takes no new files leaves the data set as it is, like
        // an unwritable data file; nothing to report.
        if (injected(fault, kSmxStepCopy, f, first) || f.copy.open(f.path) != 0) return false;
        if (!copy_into(f.source, f.path, f.copy)) return false;
        if (injected(fault, kSmxStepRetile, f, first) ||
            smx_convert_layout(h, f.copy.fd(), R, C, r, c) < 0)
            return false;
        if (injected(fault, kSmxStepSync, f, first) || ::fsync(f.copy.fd()) != 0) return false;
    }
    return true;
}

// Puts every replaced file back from its second name.
void put_back(TileFiles& files) {
    for (auto& f : files) {
        if (!f->replaced) continue;
        if (::rename(f->kept.c_str(), resolved(f->path).c_str()) != 0)
            error_io(12, f->path.c_str(), 2);
        else
            f->kept.clear();
        f->replaced = false;
    }
}

// The copies replace their files, all or none: each old file keeps a second
// name until every copy is in place, and a failure puts the replaced ones
// back.
bool replace_all(TileFiles& files, const SmxLayoutFault* fault) {
    for (auto& f : files) {
        f->kept = keep_old_file(resolved(f->path));
        if (f->kept.empty()) return false;
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        TileFile& f = *files[k];
        if (injected(fault, kSmxStepRename, f, k == 0)) {
            f.copy.abandon();
            put_back(files);
            return false;
        }
        if (f.copy.commit() != 0) {
            error_io(12, f.path.c_str(), 2);
            put_back(files);
            return false;
        }
        f.replaced = true;
    }
    return true;
}

}  // namespace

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

int io_check_submatrix_layout(SpectrumHeader* h, int reader_fd, const SmxLayoutFault* fault) {
    if (!h) return -1;
    // The data set is read as it is, with its large tiles.
    const int as_is = h->dim_code == 2 ? 0 : -1;
    int r = 0, c = 0;
    if (const std::optional<int> rc = leave_as_is(h, as_is, &r, &c)) return *rc;

    TileFiles files;
    if (!open_tile_files(h, reader_fd, &files)) return as_is;
    // The parameter files take the new tiles before the files are replaced:
    // when they already hold them, another process has re-tiled the data set
    // since this header was read, and cutting it up again would scramble it.
    char procs[kFbPathSize + 16];
    if (par_procs_path(h->path, procs, sizeof procs) < 0) return as_is;
    if (file_exists(procs) == 0) {
        SpectrumHeader probe = *h;
        if (par_read_procs(&probe) == 0 && probe.XDIM[0] == r && probe.XDIM[1] == c) return -1;
    }

    if (!prepare_copies(h, files, r, c, fault)) return as_is;

    // The new XDIM into procs and proc2s, put back as they were when the
    // update is abandoned.
    char proc2s[kFbPathSize + 16];
    std::snprintf(proc2s, sizeof proc2s, "%s", procs);
    if (par_next_procs_path(proc2s, sizeof proc2s) < 0) proc2s[0] = '\0';
    const std::optional<ParSnapshot> old_procs = snapshot(procs);
    const std::optional<ParSnapshot> old_proc2s = snapshot(proc2s);
    if (!old_procs || !old_proc2s) return as_is;
    int reopened = -1;
    auto undo_parameters = [&]() {
        if (reopened >= 0) ::close(reopened);
        restore(*old_procs);
        restore(*old_proc2s);
        return as_is;
    };
    const TileFile& data = *files[0];
    SpectrumHeader updated = *h;
    updated.XDIM[0] = r;
    updated.XDIM[1] = c;
    if (par_write_xdim(&updated) < 0 || injected(fault, kSmxStepParameters, data, true))
        return undo_parameters();

    // A descriptor of the new data file for the running read, with its access.
    if (reader_fd >= 0) {
        const int fl = ::fcntl(reader_fd, F_GETFL);
        const int access = fl >= 0 ? (fl & O_ACCMODE) : O_RDONLY;
        reopened = injected(fault, kSmxStepReopen, data, true)
                       ? -1
                       : ::open(data.copy.temp_path().c_str(), access | O_CLOEXEC);
        if (reopened < 0) return undo_parameters();
    }

    if (!replace_all(files, fault)) return undo_parameters();

    h->XDIM[0] = r;
    h->XDIM[1] = c;
    h->submatrix_bytes = r * c * 4;

    // The reader's descriptor now reads the new file under the same number.
    if (reader_fd >= 0) {
        const bool moved = !injected(fault, kSmxStepReader, data, true) &&
                           dup2_retry(reopened, reader_fd) >= 0;
        ::close(reopened);
        if (!moved) return -1;  // its old descriptor holds the old tiles: no read
    }

    // The fb. When it cannot be written the next fb_read rebuilds it from the
    // parameter files, which already hold the new XDIM.
    if (!injected(fault, kSmxStepFb, data, true)) (void)fb_write(h);
    return 0;
}
