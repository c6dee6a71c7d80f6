// scripts/run on a stand-in checkout: a current build starts the viewer
// without setup or the build tool; a changed, new or missing input builds
// first. The setup, the build tools and the viewer are stand-ins that note
// their calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/child_process.h"
#include "common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path source = fs::path(VEXA_TEST_DATA_DIR).parent_path().parent_path();
        for (const char* d : {"src", "share", "tools", "cmake", "scripts", "bin", "build/share/example"})
            fs::create_directories(root(d));
        fs::copy_file(source / "scripts/run", root("scripts/run"));
        dir_.write("checkout/CMakeLists.txt", "");
        dir_.write("checkout/src/a.cpp", "");
        dir_.write("checkout/build/build.ninja", "");
        dir_.write("checkout/build/CMakeCache.txt", "");
        dir_.write("checkout/build/run.configured", "");
        // Each stand-in notes its name (the viewer also its arguments); the
        // build puts back the viewer and the example data.
        stand_in("scripts/setup", "echo setup >> \"$RUN_LOG\"\n");
        stand_in("bin/cmake", "echo cmake >> \"$RUN_LOG\"\n");
        stand_in("bin/ninja", "build=\"$(dirname \"$0\")/../build\"\nmkdir -p \"$build/share/example\"\n"
                              "cp \"$RUN_VIEWER\" \"$build/viewer\"\necho ninja >> \"$RUN_LOG\"\n");
        stand_in("build/viewer", kViewer);
        dir_.write("viewer", std::string("#!/bin/sh\n") + kViewer);
        fs::permissions(dir_.file("viewer"), fs::perms::owner_all, fs::perm_options::add);
    }
    static constexpr char kViewer[] = "echo viewer \"$@\" >> \"$RUN_LOG\"\n";
    std::string root(const std::string& name) const { return dir_.file("checkout/" + name); }
    void stand_in(const std::string& name, const std::string& body) {
        dir_.write("checkout/" + name, "#!/bin/sh\n" + body);
        fs::permissions(root(name), fs::perms::owner_all, fs::perm_options::add);
    }
    // Runs scripts/run with the arguments; the calls it made, one a line.
    std::string run(const char* argument) {
        const std::string log = dir_.file("calls.txt");
        fs::remove(log);
        const std::string script = root("scripts/run"), bin = root("bin");
        const vexa_test::ChildEnd end = vexa_test::run_in_child({}, [&] {
            ::setenv("RUN_LOG", log.c_str(), 1);
            ::setenv("RUN_VIEWER", dir_.file("viewer").c_str(), 1);
            ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
            ::unsetenv("VEXA_BUILD_DIR");
            if (::chdir(dir_.path().c_str()) != 0) return 127;
            ::execl("/bin/bash", "bash", script.c_str(), argument, static_cast<char*>(nullptr));
            return 127;
        });
        EXPECT_TRUE(end.exited && end.code == 0) << end.code;
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every input and the build's stamp an hour old; the stamp then newer
    // by a minute.
    void age_everything() {
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& e : fs::recursive_directory_iterator(root("")))
            fs::last_write_time(e.path(), old);
        fs::last_write_time(root(""), old);
        fs::last_write_time(root("build/run.built"), old + std::chrono::minutes(1));
    }
    vexa_test::TempDir dir_;
};

TEST_F(RunScriptTest, ACurrentBuildStartsTheViewerAtOnceAndAChangedOneBuildsFirst) {
    static constexpr char built[] = "setup\nninja\nviewer -STAT\n";
    EXPECT_EQ(run("-STAT"), built);  // no stamp of a last build yet
    ASSERT_TRUE(fs::exists(root("build/run.built")));
    age_everything();
    EXPECT_EQ(run("-STAT"), "viewer -STAT\n");

    struct Change {
        const char* what;
        void (*make)(const fs::path& root);
        const char* calls;
    };
    const Change changes[] = {
        {"an edited source", [](const fs::path& r) { std::ofstream(r / "src/a.cpp") << "int x;\n"; }, built},
        {"a new folder of sources", [](const fs::path& r) { fs::create_directory(r / "src/new"); }, built},
        {"an edited package list", [](const fs::path& r) { std::ofstream(r / "scripts/packages.txt") << "x\n"; },
         built},
        {"an edited build setting", [](const fs::path& r) { std::ofstream(r / "build/CMakeCache.txt") << "x\n"; },
         built},
        // The installation files are copied when the build is configured.
        {"a new file in share", [](const fs::path& r) { std::ofstream(r / "share/new.txt") << "x"; },
         "setup\ncmake\nninja\nviewer -STAT\n"},
        {"a missing input folder", [](const fs::path& r) { fs::remove_all(r / "cmake"); }, built},
        {"missing example data", [](const fs::path& r) { fs::remove_all(r / "build/share/example"); }, built},
        {"a missing viewer", [](const fs::path& r) { fs::remove(r / "build/viewer"); }, built},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        age_everything();
        c.make(root(""));
        EXPECT_EQ(run("-STAT"), c.calls);
        fs::create_directories(root("cmake"));
    }
}

}  // namespace
