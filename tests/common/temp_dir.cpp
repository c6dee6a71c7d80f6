#include "common/temp_dir.h"

#include "toolkit/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace vexa_test {

namespace {

// Death-test children end with _Exit, so their folders outlive them. The
// first process that makes a folder owns the run; the processes it starts
// list their folders in a file of the owner's, and the owner removes them
// when it ends.
constexpr char kOwnerVar[] = "VEXA_TEST_OWNER_PID";

std::filesystem::path children_list(const std::string& owner) {
    return std::filesystem::temp_directory_path() / ("vexa-test-children-" + owner + ".txt");
}

struct ChildFolderSweep {
    std::string owner;
    ~ChildFolderSweep() {
        if (owner.empty() || owner != std::to_string(getpid())) return;
        const auto list = children_list(owner);
        std::ifstream in(list);
        std::error_code ec;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) std::filesystem::remove_all(line, ec);
        in.close();
        std::filesystem::remove(list, ec);
    }
};

ChildFolderSweep& sweep() {
    static ChildFolderSweep s;
    return s;
}

// Claims the run for this process, or lists the folder for the owner.
void note_folder(const std::string& path) {
    const std::string self = std::to_string(getpid());
    const char* owner = std::getenv(kOwnerVar);
    if (owner == nullptr || *owner == '\0') {
        setenv(kOwnerVar, self.c_str(), 1);
        sweep().owner = self;
        return;
    }
    if (self == owner) return;
    std::ofstream out(children_list(owner), std::ios::app);
    out << path << '\n';
}

// The settings of a test run are its own, whatever the caller set: the
// variables that name a settings or home folder are cleared or point at a
// fresh folder of this process, and the home folder the registry caches
// is dropped before every test, so that a test that sets its own HOME (or
// ANALYSIS_HOME_D) gets its own settings folder.
class OwnSettingsFolders : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { registry_reset_cache(); }
    void OnTestEnd(const testing::TestInfo&) override { registry_reset_cache(); }
};

struct InstallOwnSettingsFolders {
    std::unique_ptr<TempDir> home;
    InstallOwnSettingsFolders() {
        unsetenv("ANALYSIS_HOME_D");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOMEDRIVE");
        unsetenv("HOMEPATH");
        try {
            home = std::make_unique<TempDir>(fitting_temp_base());
            setenv("HOME", home->path().c_str(), 1);
        } catch (const std::exception&) {
            // No fresh folder: the caller's HOME stays.
        }
        testing::UnitTest::GetInstance()->listeners().Append(new OwnSettingsFolders);
    }
};

}  // namespace

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& base) {
    const std::string tmpl = (std::filesystem::path(base) / "vexa-test-XXXXXX").string();
    // The viewer tells data files by parts of their whole path ("1r", "2rr",
    // ...), so a random folder name holding a digit before an "r" would make
    // every file in it look like a spectrum: draw again until it does not.
    for (;;) {
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
        if (!looks_like_data_name(std::filesystem::path(path_).filename().string())) {
            note_folder(path_);
            return;
        }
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

std::string fitting_temp_base() {
    // The fixed fields are sized for test folders in /tmp: a temp folder of
    // any longer path would not fit all of them.
    constexpr std::string_view kShortBase = "/tmp";
    const std::string base = std::filesystem::temp_directory_path().string();
    return base.size() <= kShortBase.size() ? base : std::string(kShortBase);
}

std::unique_ptr<TempDir> short_temp_dir() {
    ScopedEnv tmp("TMPDIR", "/tmp");
    return std::make_unique<TempDir>();
}

namespace {
const InstallOwnSettingsFolders g_own_settings_folders;
}  // namespace

}  // namespace vexa_test
