/*
 * Splits data paths into their parts and joins them again, looks for files near a spectrum, and
 * reads the compound names and compound list of a base. Results go into buffers of the caller,
 * mostly of kVuvodPathSize, and several functions empty them first so that a failure leaves an
 * empty text. file_exists answers 0 for a file that is there, which the tests below depend on.
 * vuvod_compound_list has the list file made when it is missing and then reads it.
 */
#include "vuvod/vuvod_lib.h"
#include "toolkit/PathUtils.h"
#include "toolkit/spectrum_name.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "data/vuvod_records.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

}  // namespace

// Fills the parts from the right end of the path, file first and then procno, pdata, expno and so
// on. A short path therefore lacks its left parts, not its right ones. A null path empties the
// outputs and gives -1.
int split_data_path(const char* path, char* partition, char* dataDir, char* user,
                    char* spectroscopy, char* name, char* pdata, char* file, char* expno,
                    char* procno) {
    if (!path) {
        for (char* out : {partition, dataDir, user, spectroscopy, name, pdata, file, expno, procno})
            str_copy_n(out, "", kVuvodPathSize);
        return -1;
    }
    std::string rest(path);
    std::string c_file, c_procno, c_pdata, c_expno, c_name, c_spectroscopy, c_user, c_dataDir,
        c_partition;
    path_take_last(rest, c_file);
    path_take_last(rest, c_procno);
    path_take_last(rest, c_pdata);
    path_take_last(rest, c_expno);
    path_take_last(rest, c_name);
    path_take_last(rest, c_spectroscopy);
    path_take_last(rest, c_user);
    if (path_take_last(rest, c_dataDir)) c_partition = rest;

    if (partition && c_partition.empty()) {
        std::pair<std::string*, char*> order[] = {
            {&c_dataDir, dataDir}, {&c_procno, procno}, {&c_pdata, pdata},
            {&c_expno, expno},     {&c_name, name},     {&c_spectroscopy, spectroscopy},
            {&c_user, user}};
        // With no partition found, the first non-empty part in this order is moved there and its
        // own output becomes empty: if dataDir is empty and procno is "1", partition gets "1" and
        // procno "". Parts whose output is null are passed over, and file is not a candidate.
        for (auto& [text, out] : order) {
            if (!out || text->empty()) continue;
            c_partition = *text;
            text->clear();
            break;
        }
    }
    str_copy_n(partition, c_partition, kVuvodPathSize);
    str_copy_n(dataDir, c_dataDir, kVuvodPathSize);
    str_copy_n(user, c_user, kVuvodPathSize);
    str_copy_n(spectroscopy, c_spectroscopy, kVuvodPathSize);
    str_copy_n(name, c_name, kVuvodPathSize);
    str_copy_n(pdata, c_pdata, kVuvodPathSize);
    str_copy_n(file, c_file, kVuvodPathSize);
    str_copy_n(expno, c_expno, kVuvodPathSize);
    str_copy_n(procno, c_procno, kVuvodPathSize);
    return 0;
}

// The null for pdata also keeps that part from being moved into partition.
int data_path_parts_short(const char* path, char* partition, char* dataDir, char* user, char* spectroscopy,
                          char* name, char* file, char* expno, char* procno) {
    return split_data_path(path, partition, dataDir, user, spectroscopy, name, nullptr, file, expno, procno);
}

// Steps left from the first "pdata" over the experiment to the name. In
// "/d/joe/sample/10/pdata/1/1r" the separators lie at 16, 13 and 6, so name is the six characters
// from 7, "sample". A path starting with the name, "sample/10/pdata/1/1r", gives the same.
int data_path_parts(const char* path, char* name) {
    if (!path || !name) return -1;
    const std::string_view p(path);
    const std::size_t at = p.find("pdata");
    if (at == npos) return -1;
    // The separators before the processed-data folder, the experiment and the name.
    const std::size_t s3 = path_sep_before(p, at);
    const std::size_t s2 = s3 == npos ? npos : path_sep_before(p, s3);
    if (s2 == npos) return -1;
    const std::size_t s1 = path_sep_before(p, s2);
    const std::size_t start = s1 != npos ? s1 + 1 : path_is_separator(p[0]) ? 1 : 0;
    str_copy_n(name, p.substr(start, s2 - start), kVuvodPathSize);
    return 0;
}

// The last component is cut off before the first look, so "/a/b/c" is searched in "/a/b" and then
// "/a". The nearest of at most four folders wins; a candidate too long for out is skipped.
int find_file_in_parent_dirs(const char* path, const char* name, char* out) {
    if (!out) return -1;
    out[0] = '\0';
    if (!path || !name || !*path || !*name) return -1;
    std::string folder(path);
    for (int level = 0; level < 4; ++level) {
        const std::size_t last = path_sep_before(folder, folder.size());
        if (last == npos) break;
        folder.resize(last);
        const std::string candidate = folder + "/" + name;
        if (candidate.size() < kVuvodPathSize && file_exists(candidate.c_str()) == 0) {
            str_copy_n(out, candidate, kVuvodPathSize);
            return 0;
        }
    }
    return -1;
}

void trim_field_blanks(char* text) {
    if (!text) return;
    std::size_t len = std::strlen(text);
    while (len > 0 && text[len - 1] == ' ') --len;
    std::size_t start = 0;
    while (start < len && text[start] == ' ') ++start;
    // The ranges may overlap, hence memmove. For "  ab " len is 4 and start 2, so two characters
    // move to the front; a text of blanks ends up empty.
    if (start > 0) std::memmove(text, text + start, len - start);
    text[len - start] = '\0';
}

// Changes record itself: each field is terminated at its last byte and trimmed in place before
// use. Empty fields are skipped, so no double separator arises from them.
int build_data_path(DataPathRecord* record, char* out) {
    if (!out) return -1;
    out[0] = '\0';
    if (!record) return -1;
    char* fields[] = {record->partition, record->dataDir, record->user,
                      record->spectroscopy, record->name, record->expno,
                      record->pdata, record->procno, record->dataType};
    for (char* field : fields) {
        field[kDataPathFieldSize - 1] = '\0';
        trim_field_blanks(field);
    }
    const char* part = record->partition;
    std::string path;
    // A partition with a drive letter, as "C:", or with its own leading separator stays as it is;
    // others, the empty one included, get a "/" in front.
    if (!std::strchr(part, ':') && !path_is_separator(part[0])) path = "/";
    for (const char* field : fields) {
        if (!*field) continue;
        path += field;
        path += '/';
    }
    // path cannot be empty here: without the leading "/" the partition was non-empty and has been
    // added. A record of empty fields gives an empty out and 0.
    path.pop_back();  // the final "/" (or the lone leading one)
    if (path.size() >= kVuvodPathSize) return -1;
    str_copy_n(out, path, kVuvodPathSize);
    return 0;
}

void vuvod_split_ref_path(const char* path, char* vuvod, char* compound, char* spectrum,
                          char* file) {
    const RefPathParts parts = split_ref_path(path ? path : "");
    str_copy_n(vuvod, parts.root, kVuvodPathSize);
    str_copy_n(compound, parts.compound, kVuvodPathSize);
    str_copy_n(spectrum, parts.spectrum, kVuvodPathSize);
    str_copy_n(file, parts.file, kVuvodPathSize);
}

// out keeps the path when the result is -1 merely because no such file is there; a null argument
// or a path that is too long leaves it empty.
int vuvod_info_path(const char* base, const char*, const char* compound, char* out) {
    if (!out) return -1;
    out[0] = '\0';
    if (!base || !compound) return -1;
    const std::string path = std::string(base) + "/ref/" + compound + "/info";
    if (path.size() >= kVuvodPathSize) return -1;
    str_copy_n(out, path, kVuvodPathSize);
    return file_exists(out) == 0 && path_is_directory(out) == 0 ? 0 : -1;
}

std::string compound_names_path(const char* base, const char* compound) {
    if (!base || !compound || !*compound) return {};
    const std::string_view c(compound);
    // Refuses "..", separators and control characters, so compound stays a single folder name
    // below the base.
    if (c.find("..") != npos ||
        std::any_of(c.begin(), c.end(), [](char ch) { return path_is_separator(ch) || static_cast<unsigned char>(ch) < ' '; }))
        return {};
    const std::string folder = std::string(base) + "/ref/" + compound;
    if (path_is_directory(folder.c_str()) == 1)
        return folder + "/compound_names";
    return std::string(base) + "/REF/" + compound + "/compound_names";
}

int compound_names_add(const char* name, CompoundNames* names) {
    if (!names || !name) return 0;
    // Tested before the name is looked at, so a full list gives -1 even for a duplicate. Names
    // that are skipped give 0.
    if (names->count >= kCompoundNamesMax) return -1;
    // Cut first and compared afterwards, so names that differ only beyond the stored length count
    // as equal.
    const std::string_view n(name, ::strnlen(name, kCompoundNameSize - 1));
    const bool has_alnum = std::any_of(n.begin(), n.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    if (!has_alnum || n == names->compound) return 0;
    for (int i = 0; i < names->count; ++i)
        if (n == names->names[i]) return 0;
    str_copy_n(names->names[names->count], n, kCompoundNameSize);
    ++names->count;
    return 0;
}

int vuvod_read_compound_names(const char* base, const char* compound, CompoundNames* names) {
    if (!names) return -1;
    std::memset(names, 0, sizeof *names);
    if (!base || !compound) return -1;
    // Set before the file is read, because compound_names_add leaves out the compound's own name.
    str_copy_n(names->compound, compound, kCompoundNameSize);
    const std::string path = compound_names_path(base, compound);
    std::FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!in) return -1;
    std::string line;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n')
            if (line.size() < kCompoundNameSize - 1) line.push_back(static_cast<char>(c));
        // Ends the loop only when nothing was read, so a last line without a line end is still
        // added.
        if (c == EOF && line.empty()) break;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (compound_names_add(line.c_str(), names) != 0) break;
    }
    std::fclose(in);
    return names->count;
}

// Splits line in place: "./ref/c/e;KEY_A=1;" becomes "./ref/c/e" and the result points at
// "KEY_A=1;" inside the same buffer. Without a key part line stays unchanged and the result is
// null.
char* strip_user_keys(char* line) {
    if (!line) return nullptr;
    char* keys = std::strstr(line, ";KEY_");
    if (!keys) return nullptr;
    *keys = '\0';
    return keys + 1;
}

namespace {

// The next line of in without its line end, cut to kCompoundLineChars
// characters (the rest of a longer line is skipped). False at the end.
bool read_compound_line(std::FILE* in, std::string& line) {
    line.clear();
    int c = 0;
    // Tells an empty line, which is true, from the end of the file.
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c != '\r' && line.size() < kCompoundLineChars) line.push_back(static_cast<char>(c));
    }
    return any;
}

}  // namespace

// The names point into storage, which must outlive them. names[0] is set to null first, so a
// failure leaves an empty list.
int vuvod_compound_list(const char* base, std::span<char*> names, std::span<char> storage, int maximum) {
    if (names.empty()) return -1;
    names[0] = nullptr;
    if (!base || !*base || storage.empty()) return -1;
    const std::string path = std::string(base) + "/vuvod.compounds";
    if (file_exists(path.c_str()) != 0) {
        morvena_info("Creating the list of compounds...");
        const int made = vuvod_update_compounds(base);
        clear_info_line();
        if (made < 0) {
            msg_info("Cannot create list of compounds");
            return -1;
        }
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return -1;
    // One element of names is reserved for the closing null.
    const int most = std::min(maximum, static_cast<int>(names.size()) - 1);
    int count = 0;
    std::size_t used = 0;
    std::string line;
    while (count < most && read_compound_line(in, line)) {
        // A name that no longer fits with its terminator ends the list, so names are not stored in
        // part.
        if (used + line.size() + 1 > storage.size()) break;
        char* place = storage.data() + used;
        std::memcpy(place, line.c_str(), line.size() + 1);
        used += line.size() + 1;
        names[static_cast<std::size_t>(count++)] = place;
    }
    std::fclose(in);
    names[static_cast<std::size_t>(count)] = nullptr;
    return count;
}
