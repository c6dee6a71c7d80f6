// Writes the example files into the given installation folder: the data
// sets into its example folder, the command files and tool inputs into its
// examples folder. They are made in a private folder first and then moved
// into place, so a build running at the same time never sees half-written
// files.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "demo_data.h"
#include "peaks/peak_manual.h"

namespace fs = std::filesystem;

namespace {

// Moves from/name to to/name, replacing an older copy.
bool move_into_place(const fs::path& from, const fs::path& to, const std::string& name) {
    std::error_code ec;
    const fs::path target = to / name;
    const fs::path old = to / ("." + fs::path(name).filename().string() + ".old." + std::to_string(::getpid()));
    if (fs::exists(target, ec)) fs::rename(target, old, ec);
    fs::rename(from / name, target, ec);
    const bool moved = !ec || fs::exists(target);  // another build may have put its copy there
    fs::remove_all(old, ec);
    return moved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples INSTALLATION_FOLDER\n");
        return 2;
    }
    std::error_code ec;
    const fs::path share = fs::absolute(argv[1], ec);
    const fs::path work = share / (".writing." + std::to_string(::getpid()));
    fs::remove_all(work, ec);
    fs::create_directories(share / "example", ec);
    const std::string data = (work / "example").string();
    int rc = vexa_demo::write_examples(data) == 0 && vexa_demo::write_example_extras(data, (share / "example").string()) == 0 &&
                     vexa_demo::write_installation_files(work.string(), share.string()) == 0 &&
                     vexa_demo::write_report_logo((work / vexa_demo::kReportLogo).string()) == 0
                 ? 0
                 : -1;
    for (const char* name : {"example/nmr_1d", "example/nmr_2d", "example/nmr_3d", "example/nmr_molecules",
                             "example/nmr_series", "examples", "example_ppm_list.txt", kPeakReferenceBase,
                             vexa_demo::kReportLogo})
        if (rc == 0 && !move_into_place(work, share, name)) rc = -1;
    fs::remove_all(work, ec);
    if (rc == 0) rc = vexa_demo::prepare_example_1d((share / "example").string());
    if (rc == 0) rc = vexa_demo::write_series_table((share / "example").string());
    if (rc != 0) {
        std::fprintf(stderr, "make_examples: cannot write the example files into %s\n", share.c_str());
        return 1;
    }
    return 0;
}
