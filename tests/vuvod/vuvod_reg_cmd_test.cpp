// The spectra-base registry commands: create, register, remove, clean and
// update, with scripted answers and a private ini file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/WReport.h"
#include "toolkit/registry.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"
#include "vuvod/vuvod_reg.h"

namespace fs = std::filesystem;

namespace {

using namespace forms_test;
using form_layout::ok;
using form_layout::pick;
using vexa_test::read_file;

// Kept outside the test class because the observer is a plain function, which can't reach the
// members of a test. A test that uses it has to clear it first.
std::vector<int> g_totals;
void record_total(const char*, int, int n) { g_totals.push_back(n); }

class RegistryCommandTest : public FormsTest {
protected:
    std::string ini() const { return read_file(dir_.file("korvel.ini")); }
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
    plat::ScriptStep box_ok() const { return plat::step_answer(plat::BoxResult::Ok); }
    // A selection that marks folder in its first slot.
    std::unique_ptr<VuvodSelection> marking(const std::string& folder) const {
        auto s = std::make_unique<VuvodSelection>();
        std::memset(s.get(), 0, sizeof *s);
        std::snprintf(s->slots[0].path, sizeof s->slots[0].path, "%s", folder.c_str());
        s->selected[0] = 1;
        s->vuvodCount = 1;
        return s;
    }
};

TEST_F(RegistryCommandTest, CreateAsksTheFolderAndRegistersTheEmptyBase) {
    const std::string folder = dir_.file("home/bases/Lib1");
    // The form must propose My_vuvod in the home folder before the test replaces the text.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "create new VUVOD");
              EXPECT_EQ(text_of(d, 1), std::string(home_dir()) + "/My_vuvod");
          }),
          set_text(1, folder), ok()});
    testing::internal::CaptureStdout();
    EXPECT_EQ(vuvod_create(nullptr, 1, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("files in content file: 0\n"), std::string::npos);
    // The folder is registered with a slash at its end and with the current user, though it was
    // typed without the slash.
    EXPECT_NE(ini().find("[VUVOD1]\nProgPath=" + folder + "/\nUser=" + user_name() + "\n"), std::string::npos);
    // A new base starts with these four folders and an empty contents file, which is why the count
    // printed above is 0.
    for (const char* sub : {"ref", "pat", "docu", "info"}) EXPECT_TRUE(fs::is_directory(folder + "/" + sub)) << sub;
    EXPECT_EQ(read_file(folder + "/vuvod.contents"), "");

    // An existing folder is kept as it is after "no".
    const std::string kept = dir_.write("home/old/notes.txt", "n");
    push({set_text(1, dir_.file("home/old")), ok(), plat::step_answer(plat::BoxResult::No)});
    // Declining ends with -1 before anything is made: no ref folder appears in the old one and no
    // second slot is taken.
    EXPECT_EQ(vuvod_create(nullptr, 1, 0), -1);
    EXPECT_FALSE(fs::exists(dir_.file("home/old/ref")));
    EXPECT_EQ(ini().find("VUVOD2"), std::string::npos);

    push({box_ok()});
    // A folder given by the caller skips the form, but the check for an absolute path applies to
    // it as well.
    EXPECT_EQ(vuvod_create("rel/base", 1, 1), -1);
    EXPECT_EQ(last_box(), "The specified directory must be an absolute pathname\nrel/base");
    EXPECT_FALSE(fs::exists(dir_.file("rel")));
}

TEST_F(RegistryCommandTest, RegisterRefusals) {
    dir_.write("korvel.ini", "[VUVOD1]\nProgPath=e:/bases/lib1/\n");
    push({box_ok()});
    // Folders are compared without regard to case, kind of slash or closing slash, so this
    // spelling matches e:/bases/lib1/ in the ini file.
    EXPECT_EQ(vuvod_register("E:\\Bases\\Lib1"), -1);
    EXPECT_EQ(last_box(), "E:\\Bases\\Lib1 is already registered");
    push({box_ok()});
    EXPECT_EQ(vuvod_register(dir_.file("missing").c_str()), -1);
    EXPECT_EQ(last_box(), "The VUVOD directory does not exist");
    EXPECT_EQ(ini().find("VUVOD2"), std::string::npos);
}

TEST_F(RegistryCommandTest, FullRegistryRefusesAndAFreedSlotIsReused) {
    std::string text;
    // Fills the 31 slots a registry can hold, so the next registration has nowhere to go.
    for (int slot = 1; slot <= 31; ++slot) text += "[VUVOD" + std::to_string(slot) + "]\nProgPath=/b/" + std::to_string(slot) + "/\n";
    dir_.write("korvel.ini", text);
    const std::string folder = dir_.file("new");
    fs::create_directories(folder + "/ref");
    push({box_ok()});
    // The slot is sought before the base is built: after the refusal no contents file may have
    // appeared in the folder.
    EXPECT_EQ(vuvod_register(folder.c_str()), -1);
    EXPECT_EQ(last_box(), std::string("Registration of VUVOD failed\nPerhaps you need Administrator rights to register "
                                      "the VUVOD on your system\nuser=") +
                              user_name() + ", vuvod dir = " + folder);
    EXPECT_FALSE(fs::exists(folder + "/vuvod.contents"));  // nothing built

    // Unregistered without removing from disk: the folder stays, its slot is taken next.
    auto five = marking("/b/5/");
    push({ok()});  // "Do not remove VUVOD from disk" is preset
    EXPECT_EQ(vuvod_remove(five.get(), 0), 0);
    // The look-up returns the slot number, or 0 for a folder that is not registered. It finds
    // /b/5/ by the name without the slash as well, so 0 here shows that the entry is gone.
    EXPECT_EQ(vuvod_reg_find_vuvod("/b/5"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vuvod_register(folder.c_str()), 0);
    testing::internal::GetCapturedStdout();
    // The first free slot is taken, here the 5 released above, not a new one behind the last.
    EXPECT_EQ(vuvod_reg_find_vuvod(folder.c_str()), 5);
}

// A failed write must not look like a registration: the look-up still gives 0, and no contents
// file is built.
TEST_F(RegistryCommandTest, UnwritableIniTakesNoSlot) {
    const std::string folder = dir_.file("lib");
    fs::create_directories(folder + "/ref");
    fs::create_directories(dir_.file("korvel.ini"));  // a folder where the ini file should be
    push({box_ok()});
    EXPECT_EQ(vuvod_register(folder.c_str()), -1);
    EXPECT_EQ(last_box().rfind("Registration of VUVOD failed", 0), 0u);
    EXPECT_EQ(vuvod_reg_find_vuvod(folder.c_str()), 0);
    EXPECT_FALSE(fs::exists(folder + "/vuvod.contents"));
}

TEST_F(RegistryCommandTest, RemoveAndCleanRefuseFoldersThatAreNoBase) {
    const std::string plain = dir_.write("plain/keep.txt", "k");
    // The root, the home folder and a folder without the parts of a base are refused, each with a
    // box that names the folder, so a wrong path can't start a deletion there.
    for (const std::string& folder : {std::string("/"), std::string(home_dir()), dir_.file("plain")}) {
        push({box_ok()});
        EXPECT_EQ(vuvod_clean(folder.c_str()), -1) << folder;
        EXPECT_NE(last_box().find(folder), std::string::npos) << folder;
    }
    auto s = marking(dir_.file("plain"));
    // The second choice asks for removal from disk. The refusal of the plain folder comes after
    // the form, hence the third step for the box.
    push({pick(1, 1), ok(), box_ok()});
    EXPECT_EQ(vuvod_remove(s.get(), 0), -1);
    EXPECT_TRUE(fs::exists(plain));

    // A real base goes from disk with the second choice.
    const std::string base = dir_.file("lib");
    dir_.write("lib/ref/C/1H/1r.cpr", "x");
    // Registered directly, so the test can see both effects of the removal: the folder is deleted
    // and its slot released.
    vuvod_reg_add_vuvod(base.c_str(), "u");
    auto b = marking(base);
    push({pick(1, 1), ok()});
    EXPECT_EQ(vuvod_remove(b.get(), 0), 0);
    EXPECT_FALSE(fs::exists(base));
    EXPECT_EQ(vuvod_reg_find_vuvod(base.c_str()), 0);
}

// Cleaning walks through the contents file and deletes the cached companions beside each listed
// spectrum, while the spectrum itself stays.
TEST_F(RegistryCommandTest, CleanRemovesCompanionFilesWithAGrowingProgressTotal) {
    const std::string base = dir_.file("lib");
    // The first line carries a key, which has to be cut off before file names are formed. The
    // second shows that Arr.cpr is handled like 1r.cpr.
    std::string contents = "./ref/C/1H/1r.cpr;KEY_a=1;\n./ref/C/HSQC/Arr.cpr\n";
    // Makes 2 + 1498 = 1500 lines. These spectra are listed but not on disk, which must not make
    // the cleaning fail.
    for (int i = 0; i < 1498; ++i) contents += "./ref/X" + std::to_string(i) + "/1H/1r.cpr\n";
    dir_.write("lib/vuvod.contents", contents);
    const std::string cache = dir_.write("lib/ref/C/1H/1r.cp256", "c");
    const std::string press = dir_.write("lib/ref/C/1H/1r.cpress", "c");
    const std::string fb = dir_.write("lib/ref/C/1H/1r.cpr.fb", "c");
    const std::string arr = dir_.write("lib/ref/C/HSQC/Arr.cp256", "c");
    const std::string data = dir_.write("lib/ref/C/1H/1r.cpr", "d");
    g_totals.clear();
    show_progress_observer_set(&record_total);
    EXPECT_EQ(vuvod_clean(base.c_str()), 0);
    // Takes the observer out again, so that later tests in the same process do not add to the
    // list.
    show_progress_observer_set(nullptr);
    for (const std::string& gone : {cache, press, fb, arr}) EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_TRUE(fs::exists(data));
    ASSERT_FALSE(g_totals.empty());
    // The progress total starts at 1024 and doubles when the count of lines passes it: 1500 lines
    // need one step, to 2048.
    EXPECT_EQ(g_totals.front(), 1024);
    EXPECT_EQ(*std::max_element(g_totals.begin(), g_totals.end()), 2048);
}

// An update reads the ref folder again, so the contents file and the list of compounds are built
// here from one spectrum on disk, with no earlier lists present.
TEST_F(RegistryCommandTest, UpdateRebuildsTheMarkedBases) {
    const std::string base = dir_.file("lib");
    dir_.write("lib/ref/Glucose/1H/1r.cpr", "x");
    auto s = marking(base + "/");
    std::snprintf(s->slots[1].path, sizeof s->slots[1].path, "/x/db:remote");
    s->selected[1] = 1;
    EXPECT_EQ(vuvod_update(s.get()), 0);
    EXPECT_EQ(read_file(base + "/vuvod.contents"), "./ref/Glucose/1H/1r.cpr\n");
    char line[80];
    // A line of the compound list is the name padded to 32 characters and four counts of two
    // places. Glucose gets 25 blanks, then 1 for its 1H spectrum and three zeros.
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", "Glucose", 1, 0, 0, 0);
    EXPECT_EQ(read_file(base + "/vuvod.compounds"), line);
}

}  // namespace
