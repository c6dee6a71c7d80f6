/*
 * Updates a parameter file by reading it, changing the content in memory and rewriting it as a
 * whole. The table overload of putpar parses the file into a table, has par_merge bring in the
 * program's descriptors and formats the result. The text overload replaces one header text and
 * copies the records behind the header as bytes. Both hold one LockedWriter from the read to the
 * rewrite, so the lock spans the whole update.
 */
#include "data/par/putpar.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "data/par/filelock.h"
#include "data/par/parjc_rd.h"
#include "data/par/parjc_wr.h"
#include "data/par/parutil.h"

namespace {

bool putpar_is_header_name(const char* what) {
    return what && (std::strcmp(what, "ORIGIN") == 0 || std::strcmp(what, "OWNER") == 0);
}

// Copies the bytes instead of casting the pointer, because p may be unaligned inside a byte
// buffer.
uint32_t putpar_load_u32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// An exclusively locked read-write stream on a parameter file that can
// replace its whole content in place (the file keeps its inode and lock).
class LockedWriter : public ParLockedFile {
public:
    LockedWriter(const char* path, const ParFileSeams* seams) : ParLockedFile(path, true, seams) {}

    // Replaces the whole content by text. 1 or -5; after a failed write the
    // file holds its old bytes. A file that cannot be cut keeps blanks behind
    // the new content, and the failure is answered.
    int rewrite(const std::string& text) {
        const int rc = rewrite_file_in_place(fd(), text, seams() ? seams()->write : nullptr);
        if (rc == kRewriteDone) return 1;
        // errno is recorded before par_fit_file runs, as further file calls could overwrite the
        // cause of the failure.
        par_err_set_errno(errno);
        if (rc == kRewriteCutFailed) par_fit_file(fd(), static_cast<long long>(text.size()), stream());
        return kParErrWrite;
    }
};

// fread returns 0 both at the end and on an error, so ferror decides which it was; after an error
// the bytes may be incomplete.
std::string read_all(std::FILE* f, bool* failed) {
    std::string bytes;
    char buf[16384];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    *failed = std::ferror(f) != 0;
    if (*failed) par_err_set_errno(errno);
    return bytes;
}

// Works on the split file table and holds references, so parts and program must outlive it. When
// the file has a name twice, emplace keeps the first position, and that entry is the one replaced.
class Merger {
public:
    Merger(PtableParts& parts, const ParameterTable& program) : parts_(parts), program_(program) {
        for (std::size_t i = 0; i < parts_.entries.size(); ++i)
            index_.emplace(std::string(par_name(parts_.entries[i])), i);
    }

    // Puts program descriptor pi into the file table. 0 or -20.
    int put(int pi) {
        ParameterDescriptor nd = ptable_entry(program_, pi);
        // The link stores the program index, which par_merge uses to get from a file entry to its
        // program descriptor.
        nd.link = static_cast<uint32_t>(pi);
        const std::string name(par_name(nd));
        auto it = index_.find(name);
        if (nd.type & kParOutOfLine) {
            // The record must be fetched while nd still holds the program's value field; below,
            // that field is overwritten with an offset into the file's values.
            auto rec = ptable_record(program_, nd);
            const std::size_t avail =
                rec.size() > kPtableRecordHeadSize ? rec.size() - kPtableRecordHeadSize : 0;
            // Bounded by the bytes really present behind the record head: size 40 with 32 bytes
            // available copies 32.
            std::span<const unsigned char> data =
                rec.empty() ? std::span<const unsigned char>{}
                            : rec.subspan(kPtableRecordHeadSize, std::min<std::size_t>(nd.size, avail));
            std::size_t off = 0;
            if (it != index_.end() && reusable(parts_.entries[it->second], nd, &off)) {
                if (!data.empty())
                    std::memcpy(parts_.values.data() + off + kPtableRecordHeadSize, data.data(),
                                data.size());
            } else {
                // Checked before appending, so the value area stays within the limit. With 65,000
                // bytes stored, a 500-byte value is refused because the head and 8 further bytes
                // count too.
                if (parts_.values.size() + kPtableRecordHeadSize + nd.size + 8 > kParMergeMax)
                    return kParErrTooMany;
                off = ptable_append_record(parts_.values, nd, data);
            }
            // For an out-of-line entry the value field holds the record's offset, which reusable
            // reads back; the rest of the field is zeroed.
            std::memset(nd.value, 0, sizeof nd.value);
            par_set_value_int(nd, static_cast<int32_t>(off));
        }
        if (it != index_.end()) {
            parts_.entries[it->second] = nd;
        } else {
            // The position is taken before push_back, while size() is still the index of the new
            // entry.
            index_.emplace(name, parts_.entries.size());
            parts_.entries.push_back(nd);
        }
        return 0;
    }

private:
    // The file's record of old can take nd's value: out of line, at least as
    // large, and 8-aligned for float64 data.
    bool reusable(const ParameterDescriptor& old, const ParameterDescriptor& nd,
                  std::size_t* off) const {
        if (!(old.type & kParOutOfLine)) return false;
        const std::size_t o = putpar_load_u32(old.value);
        if (o + kPtableRecordHeadSize > parts_.values.size()) return false;
        // The size word sits 16 bytes into the record. A record of 64 bytes can take a value of
        // 40, but not one of 80.
        const std::size_t size = putpar_load_u32(parts_.values.data() + o + 16);
        if (size < nd.size || o + kPtableRecordHeadSize + nd.size > parts_.values.size())
            return false;
        if (par_base_type(nd.type) == kParBaseDouble && (o + kPtableRecordHeadSize) % 8 != 0)
            return false;
        *off = o;
        return true;
    }

    PtableParts& parts_;
    const ParameterTable& program_;
    // Name to position in parts_.entries. Positions stay valid because entries are replaced or
    // appended, not removed or reordered.
    std::map<std::string, std::size_t> index_;
};

}  // namespace

// Merges into a local split copy and assembles file_table only at the end, so a name or class that
// fails midway drops the merges made before it.
int par_merge(ParameterTable& file_table, const ParameterTable& program, const char* what) {
    PtableParts parts;
    if (ptable_split(file_table, parts) != 0) return kParErrTable;
    Merger merger(parts, program);
    if (what && what[0] == '$') {
        const int mask = ptable_class_mask(what);
        if (mask < 0) return kParErrClass;
        const int n = ptable_count(program);
        for (int i = 1; i < n - 1; ++i) {
            const ParameterDescriptor pd = ptable_entry(program, i);
            // All bits of the mask must be set: mask 6 takes type 7 but skips type 2.
            if ((pd.type & static_cast<uint32_t>(mask)) != static_cast<uint32_t>(mask)) continue;
            if (const int rc = merger.put(i); rc < 0) return rc;
        }
    } else {
        for (const std::string& name : par_split_names(what)) {
            int pi = -1;
            const int fi = ptable_find(file_table, name.c_str());
            if (fi >= 0) {
                const ParameterDescriptor d = ptable_entry(file_table, fi);
                pi = static_cast<int>(d.link);
                // The link must lie strictly between the first and last program entries, the same
                // range the class loop covers.
                if (pi <= 0 || pi >= ptable_count(program) - 1) return kParErrNotInTable;
            } else {
                pi = ptable_find(program, name.c_str());
                if (pi < 0) return kParErrNotInTable;
            }
            if (const int rc = merger.put(pi); rc < 0) return rc;
        }
    }
    return ptable_assemble(parts, file_table, kParMergeMax);
}

int putpar(const char* path, const char* what, const ParameterTable& table, const ParFileSeams* seams) {
    // Header texts belong to the other overload; refusing them here happens before the file is
    // opened or locked.
    if (putpar_is_header_name(what)) return kParErrNotInTable;
    LockedWriter out(path, seams);
    if (out.rc() < 0) return out.rc();
    if (ptable_check(table) != 0) return kParErrTable;
    if (!what || (what[0] == '$' && ptable_class_mask(what) < 0)) return kParErrClass;

    ParameterTable file;
    std::string origin, owner;
    int rc = par_read_file(out.stream(), file, table, what, &origin, &owner);
    // An empty or unparsable file is treated as having no parameters: the merge starts from an
    // empty table, and header texts from a partial read are dropped. Other read errors return with
    // the file unwritten.
    if (rc == kParErrEmpty || rc == kParErrFormat) {
        PtableParts none;
        ptable_assemble(none, file);
        origin.clear();
        owner.clear();
    } else if (rc < 0) {
        return rc;
    }
    if ((rc = par_merge(file, table, what)) < 0) return rc;
    return out.rewrite(par_format_jcamp(file, path, origin.c_str(), owner.c_str()));
}

int putpar(const char* path, const char* what, const char* text, const ParFileSeams* seams) {
    if (!putpar_is_header_name(what)) return kParErrNotInTable;
    LockedWriter out(path, seams);
    if (out.rc() < 0) return out.rc();
    bool failed = false;
    const std::string bytes = read_all(out.stream(), &failed);
    if (failed) return kParErrSystem;
    // Both texts are read so that the one not named by what is written back with its old value.
    std::string origin, owner;
    std::size_t rest = 0;
    if (par_read_header(bytes, &rest, &origin, &owner) < 0) return kParErrFormat;
    if (bytes.size() - rest >= kPtableLimit) return kParErrTooMany;

    std::string value = text ? text : "";
    // In JCAMP-DX "##" starts a new label, so the text ends after the first "#": "AB##C" becomes
    // "AB#".
    if (const std::size_t pair = value.find("##"); pair != std::string::npos)
        value.resize(pair + 1);
    if (value.size() > kParHeaderTextMax) value.resize(kParHeaderTextMax);
    (std::strcmp(what, "ORIGIN") == 0 ? origin : owner) = value;

    std::string content;
    par_write_jcamp_header(content, path, origin.c_str(), owner.c_str());
    // Without records behind the header, an end label is added to close the file.
    if (rest < bytes.size())
        content.append(bytes, rest, std::string::npos);
    else
        content += "##END=\r\n";
    return out.rewrite(content);
}
