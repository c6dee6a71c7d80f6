/*
 * Splits spectrum paths at their separators and builds short display names from the pieces. The
 * backward scan of path_sep_before carries it all: path_take_last peels one component off the end
 * with it, and split_ref_path peels in a fixed order, from the file up to the ref folder.
 * spectrum_short_name tries a processed-data tree, then a spectra base, then any other path, and
 * writes to out only when the name is complete.
 */
#include "toolkit/spectrum_name.h"

#include <string>
#include <string_view>

#include "toolkit/PathUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr std::size_t kNoSeparator = std::string_view::npos;

}  // namespace

std::size_t path_sep_before(std::string_view s, std::size_t from) {
    // A from beyond the end is cut to the size. The loop ends before index 0: in "/a/b" a search
    // from 4 finds the separator at 2, and one from 2 finds none.
    for (std::size_t i = from < s.size() ? from : s.size(); i > 1;) {
        --i;
        if (path_is_separator(s[i])) return i;
    }
    return kNoSeparator;
}

bool path_take_last(std::string& rest, std::string& component) {
    const std::size_t last = path_sep_before(rest, rest.size());
    if (last == kNoSeparator) {
        component = rest;
        return false;
    }
    // The whole run goes: "a//b" has last 2 and first 1, which leaves "a" in rest and "b" as the
    // component.
    std::size_t first = last;
    while (first > 1 && path_is_separator(rest[first - 1])) --first;
    component = rest.substr(last + 1);
    rest.resize(first);
    return true;
}

RefPathParts split_ref_path(std::string_view path) {
    RefPathParts parts;
    std::string rest(path);
    const bool molecule = path.find(".mol") != kNoSeparator || path.find(".MOL") != kNoSeparator;
    path_take_last(rest, parts.file);
    // Without the spectrum level the folder above a molecule file is its compound.
    if (!molecule) path_take_last(rest, parts.spectrum);
    path_take_last(rest, parts.compound);
    // What is left ends with the ref folder; the root is the text before it.
    std::string ref;
    if (path_take_last(rest, ref))
        parts.root = rest;
    else
        parts.root.clear();
    return parts;
}

int spectrum_short_name(const char* path, char* out) {
    if (!path || !out) return -1;
    const std::string_view p(path);
    if (p.empty()) {
        out[0] = '\0';
        return 0;
    }

    // Data tree: the three components around the processed-data folder.
    std::size_t at = kNoSeparator;
    for (const char* spelling : {"pdata", "PDATA", "Pdata"}) {
        at = p.find(spelling);
        if (at != kNoSeparator) break;
    }
    if (at != kNoSeparator) {
        // For "/d/nm/10/pdata/1" the separators are 8, 5 and 2, which gives "nm_10_1".
        // "/nm/10/pdata/1" is refused, since the separator at 0 does not count.
        const std::size_t s3 = path_sep_before(p, at);
        const std::size_t s2 = s3 == kNoSeparator ? kNoSeparator : path_sep_before(p, s3);
        const std::size_t s1 = s2 == kNoSeparator ? kNoSeparator : path_sep_before(p, s2);
        if (s1 == kNoSeparator) return -1;
        std::string name(p.substr(s1 + 1, s2 - s1 - 1));
        name += '_';
        name += p.substr(s2 + 1, s3 - s2 - 1);
        name += '_';
        // Skips the rest of the folder name that holds the word; when nothing follows it, the name
        // ends with "_".
        std::size_t after = at;
        while (after < p.size() && !path_is_separator(p[after])) ++after;
        if (after < p.size()) {
            std::size_t end = after + 1;
            while (end < p.size() && !path_is_separator(p[end])) ++end;
            name += p.substr(after + 1, end - after - 1);
        }
        str_copy_n(out, name, kVuvodPathSize);
        return 0;
    }

    // Spectra base: the compound and the spectrum, when the base has its contents file.
    std::size_t ref = kNoSeparator;
    for (const char* spelling : {"/ref/", "/REF/", "\\ref\\", "\\REF\\"}) {
        ref = p.find(spelling);
        if (ref != kNoSeparator) break;
    }
    if (ref != kNoSeparator) {
        std::string contents(p.substr(0, ref + 1));
        contents += "vuvod.contents";
        if (file_exists(contents.c_str()) != 0) return -1;
        const RefPathParts parts = split_ref_path(p);
        std::string name = parts.compound;
        name += ' ';
        if (parts.spectrum.size() >= 8)
            name.append(parts.spectrum, 0, 8).append("..");
        else
            name += parts.spectrum;
        str_copy_n(out, name, kVuvodPathSize);
        return 0;
    }

    // Any other path: the last component, or the last two for a short file name.
    const std::size_t last = path_sep_before(p, p.size());
    if (last == kNoSeparator) {
        str_copy_n(out, p, kVuvodPathSize);
        return 0;
    }
    // "/a/b/fid" has a last component of 3 characters and so becomes "b/fid".
    if (p.size() - last - 1 <= 4) {
        const std::size_t prev = path_sep_before(p, last);
        str_copy_n(out, prev == kNoSeparator ? p : p.substr(prev + 1), kVuvodPathSize);
    } else {
        str_copy_n(out, p.substr(last + 1), kVuvodPathSize);
    }
    return 0;
}
