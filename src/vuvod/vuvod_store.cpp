#include "vuvod/vuvod_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/spectrum_name.h"
#include "tools/cmd_lib.h"
#include "vuvod/vuvod_lib.h"

namespace {

constexpr const char* kFiles1d[] = {"1r.cpr", "1r.fb",  "1r.pl",   "1r.inf", "procs", "1r.hist",
                                    "title",  "peaks",  "1r.int_areas", "1r.multiplet", nullptr};
constexpr const char* kAlt1d[] = {"1R.cpr", "1R.fb",  "1R.pl",   "1R.inf", "PROCS", "1R.hist",
                                  "title",  "peaks",  "1R.int_areas", "1R.multiplet", nullptr};
constexpr int kRequired1d[] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};

constexpr const char* kFiles2d[] = {"Arr.cpr", "procs",   "proc2s",  "title",  "Arr.p1l", "Arr.p2l", "Arr.c1l",
                                    "Arr.c2l", "Arr.hl",  "Arr.vl",  "Arr.fb", "Arr.hist", nullptr};
constexpr const char* kAlt2d[] = {"ARR.cpr", "PROCS",  "PROCSs", "title",  "ARR.p1l", "ARR.p2l", "ARR.c1l",
                                  "ARR.c2l", "ARR.hl", "ARR.vl", "ARR.fb", "ARR.hist", nullptr};
constexpr int kRequired2d[] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr const char* kAcqu1d[] = {"acqus", nullptr};
constexpr const char* kAcquAlt1d[] = {"ACQUS", nullptr};
constexpr int kAcquRequired1d[] = {1, 0};
constexpr const char* kAcqu2d[] = {"acqus", "acqu2s", nullptr};
constexpr const char* kAcquAlt2d[] = {"ACQUS", "ACQU2S", nullptr};
constexpr int kAcquRequired2d[] = {1, 1, 0};

constexpr VuvodFileTable kTable1d{kFiles1d, kAlt1d, kRequired1d};
constexpr VuvodFileTable kTable2d{kFiles2d, kAlt2d, kRequired2d};
constexpr VuvodFileTable kAcquTable1d{kAcqu1d, kAcquAlt1d, kAcquRequired1d};
constexpr VuvodFileTable kAcquTable2d{kAcqu2d, kAcquAlt2d, kAcquRequired2d};

// The folder of a file path (without its last separator).
std::string store_parent_folder(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

bool store_ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool store_is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool store_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The compound of a contents line: its text after the first 6 characters
// ("./ref/") up to the next separator.
std::string_view contents_line_compound(std::string_view line) {
    if (line.size() <= 6) return {};
    line.remove_prefix(6);
    const std::size_t cut = line.find_first_of("/\\");
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

int batch_fail(BatchContext* c, const char* format, const std::string& what) {
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, format, what.c_str());
    return -1;
}

}  // namespace

const VuvodFileTable* vuvod_spectrum_files(int dimension) {
    return dimension == 1 ? &kTable1d : dimension == 2 ? &kTable2d : nullptr;
}

const VuvodFileTable* vuvod_acquisition_files(int dimension) {
    return dimension == 1 ? &kAcquTable1d : dimension == 2 ? &kAcquTable2d : nullptr;
}

int vuvod_contents_insert(const char* base, const char* path, const char* compound) {
    if (!base || !path || !compound) return -1;
    const char* ref = std::strstr(path, "/ref/");
    if (!ref) return -1;
    const std::string new_line = std::string(".") + ref;
    const std::string contents_path = vuvod_contents_path(base, 1);
    std::string old_text;
    if (std::ifstream in(contents_path, std::ios::binary); in) {
        std::ostringstream all;
        all << in.rdbuf();
        old_text = all.str();
    }
    std::string out;
    out.reserve(old_text.size() + new_line.size() + 2);
    bool inserted = false;
    std::size_t at = 0;
    while (at < old_text.size()) {
        std::size_t end = old_text.find('\n', at);
        if (end == std::string::npos) end = old_text.size();
        std::string_view line(old_text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line).push_back('\n');
        at = end + 1;
        if (!inserted && contents_line_compound(line) == compound) {
            out.append(new_line).push_back('\n');
            inserted = true;
            // The remaining old text follows unchanged.
            if (at < old_text.size()) out.append(old_text, at, std::string::npos);
            break;
        }
    }
    if (!inserted) out.append(new_line).push_back('\n');
    if (replace_file_atomically(contents_path, out) != 0) return -1;
    vuvod_update_compounds(base);
    return 0;
}

int batch_write_to_vuvod(BatchContext* c) {
    if (!c) return -1;
    const std::string input = c->input_file;
    const VuvodFileTable* files = nullptr;
    const VuvodFileTable* acqu = nullptr;
    if (store_ends_with(input, "2rr")) {
        files = vuvod_spectrum_files(2);
        acqu = vuvod_acquisition_files(2);
    } else if (store_ends_with(input, "1r")) {
        files = vuvod_spectrum_files(1);
        acqu = vuvod_acquisition_files(1);
    } else {
        return batch_fail(c, "Dimension of %s not recognized", input);
    }
    if (!store_exists(make_companion_name(input, "cpr"))) return batch_fail(c, "%s has not yet been prepared", input);

    std::string compound = c->compound;
    if (compound == "?") {
        char name[256] = {};
        if (spectrum_short_name(input.c_str(), name) != 0 || !name[0])
            return batch_fail(c, "no compound name derived from %s ", input);
        compound = name;
        std::printf("automatic compound name = %s\n", compound.c_str());
    }
    const std::string base = c->vuvod_name;
    const std::string experiment = c->exptype;
    const std::string target = base + "/ref/" + compound + "/" + experiment;
    // Names that would leave the base or break its readers are refused
    // before any folder is made.
    if (base.empty() || vuvod_name_check(compound.c_str()) != 0 || vuvod_name_check(experiment.c_str()) != 0 ||
        str_has_invalid_name_char(target.c_str()))
        return batch_fail(c, "%s contains illegal characters\n (e.g. * is not allowed)", target);
    if (store_is_dir(target)) {
        if (!c->overwrite) return batch_fail(c, "%s already existed but no overwriting wanted", target);
        if (io_clear_dir(target.c_str()) != 0) return batch_fail(c, "Can't overwrite old files in %s", target);
    }
    std::error_code made;
    std::filesystem::create_directories(target, made);
    if (!store_is_dir(target)) return batch_fail(c, "Can't create directory %s", target);
    const std::string source = store_parent_folder(input);
    if (io_copy_file_list(source.c_str(), target.c_str(), files->names, files->alternatives, files->required) != 1)
        return batch_fail(c, "Can't copy proc pars to %s", target);
    const std::string experiment_folder = store_parent_folder(store_parent_folder(source));
    if (io_copy_file_list(experiment_folder.c_str(), target.c_str(), acqu->names, acqu->alternatives,
                          acqu->required) != 1)
        return batch_fail(c, "Can't copy acqu pars to %s", target);
    if (vuvod_build_contents(base.c_str(), 1) < 0) return batch_fail(c, "Can't update the contents file in %s", base);
    return 0;
}
