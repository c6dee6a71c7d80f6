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

// The temporary folder of one benchmark run, removed with everything in it
// when the holder is destroyed. Held as a function-local static, it is
// destroyed (and the folder removed) after every later static that uses it.
class BenchTempFolder {
public:
    explicit BenchTempFolder(const std::string& stem) : path_(bench_temp_folder(stem)) {}
    ~BenchTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchTempFolder(const BenchTempFolder&) = delete;
    BenchTempFolder& operator=(const BenchTempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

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
