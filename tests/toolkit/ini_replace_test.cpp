// The ini file and the font profile are read, changed and replaced whole:
// a file that cannot be read must never be replaced (its other sections
// would be lost), and a replacement keeps the old mode and leaves no temp
// file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "toolkit/user_env_fixture.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

class IniReplaceTest : public vexa_test::UserEnvTest {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir_.path())) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

struct Writer {
    const char* name;
    std::function<bool(const std::string& file)> write;  // true when it answered success
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"registry_write_ini", [](const std::string&) { return registry_write_ini("tool", "/new", "p", "w", "u") == 1; }},
        {"registry_delete_ini_section",
         [](const std::string& file) {
             registry_delete_ini_section("base");
             return read_file(file).find("[base]") == std::string::npos;
         }},
        {"FontSaveProfile",
         [](const std::string& file) {
             LogicalFont font{-13, 0, 700, 0, 49, "Mono"};
             return FontSaveProfile(&font, "tool", file.c_str()) == 0;
         }},
    };
    return all;
}

const std::string kIni = "[base]\nProgPath=/spectra/base\n[other]\nUser=anna\n";

TEST_F(IniReplaceTest, UnreadableFileIsNeverReplaced) {
    ::chmod(dir_.path().c_str(), 0777);  // the unprivileged child may write the folder
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const std::string file = dir_.write("korvel.ini", kIni);
        ::chmod(file.c_str(), 0);  // the (unprivileged) child cannot read it
        const std::vector<std::string> before = names();
        const vexa_test::ChildEnd end =
            vexa_test::run_in_child({.unprivileged = true}, [&] { return w.write(file) ? 1 : 0; });
        ASSERT_TRUE(end.exited);
        EXPECT_NE(end.code, 125) << "no unprivileged user";
        EXPECT_EQ(read_file(file), kIni);
        EXPECT_EQ(names(), before);
        struct stat st {};
        ::stat(file.c_str(), &st);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

TEST_F(IniReplaceTest, ReplacementKeepsTheModeAndOtherSectionsAndLeavesNoTempFile) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const std::string file = dir_.write("korvel.ini", kIni + "[tool]\nProgPath=/old\n");
        ::chmod(file.c_str(), 0640);
        const std::vector<std::string> before = names();
        ASSERT_TRUE(w.write(file));
        const std::string text = read_file(file);
        EXPECT_NE(text.find("[other]\nUser=anna\n"), std::string::npos) << text;
        struct stat st {};
        ::stat(file.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(names(), before);

        // A write that fails half-way (a full disk) leaves the file and no temp file.
        const std::string grown = dir_.write("korvel.ini", kIni + std::string(2000, '#') + "\n");
        const vexa_test::ChildEnd end =
            vexa_test::run_in_child({.file_size = 1024}, [&] { return w.write(grown) ? 1 : 0; });
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(read_file(grown), kIni + std::string(2000, '#') + "\n");
        EXPECT_EQ(names(), before);
    }
}

}  // namespace
