#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <memory>
#include <string>

namespace vexa_test {

class TempDir {
public:
    TempDir();
    // A folder in base instead of the temp folder.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes text as the whole content of path()/name and returns that path.
    std::string write(const std::string& name, const std::string& text) const;

private:
    // True when a folder name holds a digit followed by "r".
    static bool looks_like_data_name(const std::string& name);
    std::string path_;
};

// The folder for test folders whose paths must fit fixed fields (the
// session folder's local sockets of 108 characters, messages that shorten
// long paths): the temp folder, or /tmp when the temp folder's path is
// longer than 40 characters.
std::string fitting_temp_base();

// A TempDir directly under /tmp, for paths that must fit a short field of a
// file format wherever TMPDIR points.
std::unique_ptr<TempDir> short_temp_dir();

// Reads a whole file as bytes ("" when it cannot be read).
std::string read_file(const std::string& path);

// Sets an environment variable for the lifetime of the object and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value null: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace vexa_test
