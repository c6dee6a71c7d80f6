#include "common/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vexa_test {

TempDir::TempDir() {
    const std::string tmpl = (std::filesystem::temp_directory_path() / "vexa-test-XXXXXX").string();
    // The viewer tells data files by parts of their whole path ("1r", "2rr",
    // ...), so a random folder name holding a digit before an "r" would make
    // every file in it look like a spectrum: draw again until it does not.
    for (;;) {
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
        if (!looks_like_data_name(std::filesystem::path(path_).filename().string())) return;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

bool TempDir::looks_like_data_name(const std::string& name) {
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        const char c = name[i + 1];
        if (name[i] >= '0' && name[i] <= '9' && (c == 'r' || c == 'R')) return true;
    }
    return false;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
    std::string p = file(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return p;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

}  // namespace vexa_test
