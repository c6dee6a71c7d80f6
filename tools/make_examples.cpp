// Writes the example data sets into the given example folder. They are made
// in a private folder first and then moved into place, so a build running
// at the same time never sees half-written files.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "demo_data.h"

namespace fs = std::filesystem;

namespace {

// Moves from/name to to/name, replacing an older copy.
bool move_into_place(const fs::path& from, const fs::path& to, const std::string& name) {
    std::error_code ec;
    const fs::path target = to / name;
    const fs::path old = to / ("." + name + ".old." + std::to_string(::getpid()));
    if (fs::exists(target, ec)) fs::rename(target, old, ec);
    fs::rename(from / name, target, ec);
    const bool moved = !ec || fs::is_directory(target);  // another build may have put its copy there
    fs::remove_all(old, ec);
    return moved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples EXAMPLE_FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path work = folder / (".writing." + std::to_string(::getpid()));
    fs::remove_all(work, ec);
    int rc = vexa_demo::write_examples(work.string());
    for (const char* name : {"nmr_1d", "nmr_2d"})
        if (rc == 0 && !move_into_place(work, folder, name)) rc = -1;
    fs::remove_all(work, ec);
    if (rc != 0) {
        std::fprintf(stderr, "make_examples: cannot write the example data sets into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
