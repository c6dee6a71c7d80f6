#pragma once
// Shared pieces of the benchmarks that run a peer script: the temporary
// folder of one benchmark run and the path of a script in bench/peers.
#include <unistd.h>

#include <filesystem>
#include <string>

// "<temp>/<stem>.<pid>", created on first use.
inline std::string bench_temp_folder(const std::string& stem) {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / (stem + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
}

// bench/peers/<name> from the working directory, beside the build folder or
// beside this source file.
inline std::string bench_peer_script(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string script = "bench/peers/" + name;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (const fs::path& c : {fs::path(script), exe.parent_path().parent_path() / script,
                              fs::absolute(fs::path(__FILE__).parent_path() / "peers" / name, ec)})
        if (fs::exists(c, ec)) return c.string();
    return script;
}
