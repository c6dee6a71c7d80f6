#pragma once
// Path components of spectra and their short display names: the separator
// runs of "/" and "\" paths, the parts of a spectra-base reference path and
// the short name of any spectrum path. A separator in the first position of
// a path never counts as one.
#include <cstddef>
#include <string>
#include <string_view>

// Output buffers of spectrum paths and names hold this many characters.
inline constexpr std::size_t kVuvodPathSize = 192;

// The last separator before position from (exclusive); a separator in the
// first position does not count. std::string_view::npos when there is none.
std::size_t path_sep_before(std::string_view s, std::size_t from);

// Takes the last component off rest at its last run of separators. Without
// a separator the component is the whole text, and rest stays as it is.
// Returns whether a separator was found.
bool path_take_last(std::string& rest, std::string& component);

// The parts of a spectra-base path <root>/ref/<compound>/<spectrum>/<file>
// (molecules, names holding ".mol" or ".MOL": <root>/ref/<compound>/<file>).
struct RefPathParts {
    std::string root, compound, spectrum, file;
};
RefPathParts split_ref_path(std::string_view path);

// Short display name of a spectrum path into out:
//   data tree (holds "pdata", "PDATA" or "Pdata"): <name>_<expno>_<procno>;
//   spectra base (holds "/ref/", "/REF/", "\ref\" or "\REF\", and the base has a
//   "vuvod.contents"): "<compound> <spectrum>", a spectrum name of eight or
//   more characters shown as its first eight and "..";
//   otherwise the last component, or the last two when the last has at most
//   four characters.
// An empty path gives an empty name. Returns 0, or -1 with out unchanged when
// no name can be made (also for null arguments). Names are cut to 191
// characters.
int spectrum_short_name(const char* path, char* out);
