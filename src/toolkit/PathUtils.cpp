/*
 * Works on paths purely as text and does not touch the file system. Both separators are recognised
 * through path_is_separator, and what is copied out is bounded by the caller's size. Splitting and
 * joining treat a run of separators as one.
 */
#include "toolkit/PathUtils.h"
#include "toolkit/l_proc_lib.h"

#include <cstring>
#include <string>

namespace {

}  // namespace

int path_is_separator(int c) { return c == '/' || c == '\\' ? 1 : 0; }

void path_split(char* path, char* dir_out, std::size_t dir_size,
                char* name_out, std::size_t name_size) {
    if (!path) {
        if (dir_out && dir_size) dir_out[0] = '\0';
        if (name_out && name_size) name_out[0] = '\0';
        return;
    }
    const std::size_t len = std::strlen(path);
    std::size_t sep = 0;  // index of the separator found; 0: none
    // The scan runs from the end down to index 1, so "/name" counts as having no separator and is
    // returned whole as the name.
    for (std::size_t i = len; i-- > 1;) {
        if (path_is_separator(path[i])) {
            sep = i;
            break;
        }
    }
    if (sep == 0) {
        if (name_out) {
            if (dir_out && dir_size) dir_out[0] = '\0';
            str_copy_n(name_out, std::string_view(path, len), name_size);
        } else if (dir_out) {
            str_copy_n(dir_out, std::string_view(path, len), dir_size);
        }
        return;
    }
    // For "a//b" sep is 2 and dir_end becomes 1, which gives "a" and "b". A path ending in a
    // separator gives an empty name.
    std::size_t dir_end = sep;  // start of the run of separators
    while (dir_end > 0 && path_is_separator(path[dir_end - 1])) --dir_end;
    if (name_out) str_copy_n(name_out, std::string_view(path + sep + 1, len - sep - 1), name_size);
    if (dir_out)
        str_copy_n(dir_out, std::string_view(path, dir_end), dir_size);
    else
        path[dir_end] = '\0';
}

char* path_join(char* dir, std::size_t dir_size, const char* name) {
    if (!dir || dir_size == 0) return dir;
    if (!name) name = "";
    std::size_t len = strnlen(dir, dir_size);
    if (len >= dir_size) {  // not terminated: treat as full
        len = dir_size - 1;
        dir[len] = '\0';
    }
    if (len == 0) {
        str_copy_n(dir, std::string_view(name, std::strlen(name)), dir_size);
        return dir;
    }
    while (len > 0 && path_is_separator(dir[len - 1])) --len;
    // Trailing separators of dir and leading ones of name are dropped: "a//" and "/b" give "a/b".
    // A dir of "/" is emptied by this and still gives "/b".
    std::string joined(dir, len);
    joined += '/';
    while (path_is_separator(*name)) ++name;
    joined += name;
    str_copy_n(dir, std::string_view(joined.data(), joined.size()), dir_size);
    return dir;
}

const char* path_last_separator(const char* path) {
    if (!path || !*path) return nullptr;
    // For "a/b/" the trailing slash is skipped, then the component "b", and the slash at index 1
    // is returned. Unlike in path_split, index 0 counts: "/a" gives index 0.
    std::size_t end = std::strlen(path);
    while (end > 0 && path_is_separator(path[end - 1])) --end;  // trailing ones
    while (end > 0 && !path_is_separator(path[end - 1])) --end;  // last component
    if (end == 0) return nullptr;
    return path + end - 1;
}

char* path_last_separator(char* path) {
    return const_cast<char*>(path_last_separator(static_cast<const char*>(path)));
}

void path_normalise(char* path, std::size_t size) {
    if (!path || size == 0) return;
    constexpr std::size_t kMaxLen = 258;
    const std::size_t len = strnlen(path, kMaxLen);
    std::string out;
    out.reserve(len + 2);
    std::size_t i = 0;
    // A first separator is copied by itself, so a longer leading run leaves two: "//host" keeps
    // both slashes, while later runs shrink to one.
    if (len > 0 && path_is_separator(path[0])) {
        out += '/';
        i = 1;
    }
    while (i < len) {
        const char c = path[i];
        if (path_is_separator(c)) {
            out += '/';
            while (i < len && path_is_separator(path[i])) ++i;
            continue;
        }
        // The first two characters are exempt, which keeps the colon of "c:/"; later ones become
        // "_".
        if (out.size() >= 2 && (c == ':' || c == '<' || c == '>'))
            out += '_';
        else
            out += c;
        ++i;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Trailing spaces are gone by now, so "dir " gives "dir/"; an empty path gives "/".
    if (out.empty() || out.back() != '/') out += '/';
    str_copy_n(path, std::string_view(out.data(), out.size()), size);
}
