#include "data/par/getpar.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/par/filelock.h"
#include "data/par/parjc_rd.h"
#include "data/par/parjc_wr.h"
#include "data/par/parutil.h"

namespace {

bool is_header_name(const char* what) {
    return what && (std::strcmp(what, "ORIGIN") == 0 || std::strcmp(what, "OWNER") == 0);
}

// Copies the file descriptor's value into its linked program descriptor;
// false when the two cannot take each other's value.
bool copy_value(ParameterTable& program, const ParameterTable& file, const ParameterDescriptor& d) {
    const int pi = static_cast<int>(d.link);
    if (pi <= 0 || pi >= ptable_count(program) - 1) return false;
    ParameterDescriptor pd = ptable_entry(program, pi);
    const bool p_out = pd.type & kParOutOfLine, f_out = d.type & kParOutOfLine;
    if (p_out && !f_out) return false;
    if (f_out && !p_out) {
        // A scalar kept out of line (float64 values of binary files): its
        // first element.
        auto rec = ptable_record(file, d);
        if (rec.size() <= kPtableRecordHeadSize || d.size == 0) return false;
        ParameterDescriptor scalar{};
        scalar.type = d.type & ~kParOutOfLine;
        const std::size_t n = std::min<std::size_t>({8, d.size, rec.size() - kPtableRecordHeadSize});
        std::memcpy(scalar.value, rec.data() + kPtableRecordHeadSize, n);
        ptable_copy_scalar(pd, scalar);
        ptable_set_entry(program, pi, pd);
    } else if (p_out) {
        auto dst = ptable_record(program, pd);
        auto src = ptable_record(file, d);
        if (dst.empty() || src.empty()) return false;
        ptable_copy_array(dst, src);
    } else {
        ptable_copy_scalar(pd, d);
        ptable_set_entry(program, pi, pd);
    }
    return true;
}

// A file larger than this is not a parameter file of any kind.
constexpr std::size_t kGetparFileMax = std::size_t{16} << 20;

// The bytes of a parameter file, read under the shared lock on byte 0 with
// plain reads on the descriptor (no stream): open, lock, read, close; the
// close releases the lock with the descriptor. A short read ends the file,
// as at the end of a regular file. 0, or the codes of ParLockedFile's read
// open (-1 cannot be opened, -14 lock), -1 read error, -20 too large.
int read_shared(const char* path, std::string* bytes) {
    if (!path || !*path) {
        par_err_set_errno(ENOENT);
        return kParErrSystem;
    }
    const int fd = par_open_read(path);
    if (fd < 0) return kParErrSystem;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (par_lock_shared(fd) != 0) return kParErrLock;
    char buf[16384];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            par_err_set_errno(errno);
            return kParErrSystem;
        }
        bytes->append(buf, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buf) return 0;
        if (bytes->size() > kGetparFileMax) return kParErrTooMany;
        if (bytes->size() >= kParBinaryMax && bytes->compare(0, 4, "A000") == 0) return 0;
    }
}

}  // namespace

int getpar(const char* path, const char* what, ParameterTable& table) {
    if (is_header_name(what)) return kParErrNotInTable;
    std::string bytes;
    const int got = read_shared(path, &bytes);
    if (got < 0) return got;
    if (ptable_check(table) != 0) return kParErrTable;
    const bool by_class = what && what[0] == '$';
    const int mask = by_class ? ptable_class_mask(what) : 0;
    if (!what || mask < 0) return kParErrClass;

    ParameterTable file;
    const int rc = par_read_bytes(bytes, file, table, what, nullptr, nullptr);
    if (rc < 0) return rc;

    int count = 0;
    if (by_class) {
        const int n = ptable_count(file);
        for (int i = 1; i < n - 1; ++i) {
            const ParameterDescriptor d = ptable_entry(file, i);
            if (d.link == 0 || (d.type & static_cast<uint32_t>(mask)) != static_cast<uint32_t>(mask))
                continue;
            if (copy_value(table, file, d)) ++count;
        }
        return count;
    }
    std::string missing;
    par_err_set_detail("");
    for (const std::string& name : par_split_names(what)) {
        const int fi = ptable_find(file, name.c_str());
        if (fi < 0) {
            missing += ' ';
            missing += name;
            continue;
        }
        const ParameterDescriptor d = ptable_entry(file, fi);
        if (d.link == 0) return kParErrNotInTable;
        if (copy_value(table, file, d)) ++count;
    }
    if (!missing.empty()) {
        par_err_set_detail(missing.c_str());
        return kParErrNotInFile;
    }
    return count;
}

int getpar(const char* path, const char* what, std::span<char> text) {
    if (!is_header_name(what)) return kParErrNotInTable;
    ParLockedFile in(path, false);
    if (in.rc() < 0) return in.rc();
    std::string bytes;
    char buf[16384];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in.stream())) > 0) {
        bytes.append(buf, n);
        if (bytes.size() > (std::size_t{1} << 24)) break;
    }
    if (std::ferror(in.stream())) {
        par_err_set_errno(errno);
        return kParErrSystem;
    }
    std::string origin, owner;
    if (bytes.compare(0, 4, "A000") != 0) {
        const int rc = par_read_header(bytes, nullptr, &origin, &owner);
        if (rc < 0) return rc;
    }
    std::string value;
    if (std::strcmp(what, "ORIGIN") == 0) {
        value = origin.empty() ? kParDefaultOrigin : origin;
    } else if (!owner.empty()) {
        value = owner;
    } else if (const char* user = par_user_name()) {
        value = user;
    }
    if (!text.empty()) {
        const std::size_t len = std::min(value.size(), text.size() - 1);
        std::memcpy(text.data(), value.data(), len);
        text[len] = '\0';
    }
    return 1;
}
