// The data-project commands and the key commands over projects, driven
// headless with scripted answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/registry.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_projects.h"

namespace {

namespace fs = std::filesystem;
using namespace forms_test;
using form_layout::cancel;
using form_layout::ok;
using form_layout::toggle;

plat::ScriptStep projects_box_ok() { return plat::step_answer(plat::BoxResult::Ok); }

// Reads the file unchanged, line ends included, so contents can be compared byte for byte. A file
// that can't be opened gives an empty string, not a failure.
std::string projects_read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts with a path for the project in project_, but without the folder itself; a test
// either calls create() or makes the folder on its own.
class ProjectsTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The session folder, where the data test below puts its saved path pattern.
        fs::create_directories(dir_.file("home/MO_SESSION"));
        project_ = dir_.file("proj");
    }
    // Creates the project through the folder form.
    void create() {
        push({set_text(2, project_), ok()});
        // A null folder makes the command ask for it in the form. A failing assertion here leaves
        // create() alone, not the test that called it.
        ASSERT_EQ(project_create(nullptr), 0);
        // Creating the project changes the registry, so the cache is dropped to have later
        // commands read the ini file again.
        registry_reset_cache();
    }
    std::string contents() const { return projects_read_all(project_ + "/project.contents"); }
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
    std::string project_;
};

TEST_F(ProjectsTest, CreateAddDataAndRemoveData) {
    // A relative folder is refused.
    push({set_text(2, "relative/p"), ok(), projects_box_ok()});
    // The form accepts the text, and the check comes afterwards: the box repeats the refused path
    // and nothing is created.
    EXPECT_EQ(project_create(nullptr), -1);
    EXPECT_EQ(last_box(), "The specified directory must be an absolute pathname\nrelative/p");

    create();
    EXPECT_TRUE(fs::is_directory(project_));
    EXPECT_NE(projects_read_all(dir_.file("korvel.ini")).find("PROJECT1"), std::string::npos);
    // Registered once only.
    push({projects_box_ok()});
    // With the folder passed in no form opens, so the one step pushed answers the message box.
    EXPECT_EQ(project_create(project_.c_str()), -1);
    EXPECT_EQ(last_box(), project_ + " is already registered");

    // Two data sets of the data tree.
    const std::string a = dir_.write("disk/data/guest/nmr/glu/1/pdata/1/1r", "x");
    const std::string b = dir_.write("disk/data/guest/nmr/glu/2/pdata/1/1r", "x");
    // The saved pattern has one path part per line, with a star where anything may stand. The
    // stars match glu, the experiment numbers 1 and 2, and the processing number 1, so both files
    // above are found.
    dir_.write("home/MO_SESSION/morvena.fdef",
               dir_.file("disk") + "\ndata\nguest\nnmr\n*\n*\npdata\n*\n1r\n");
    // The steps tick the project, accept the path pattern, mark both lines of the result list and
    // close the report. The control key on the second click keeps the first line marked.
    push({toggle(0), ok(), ok(), plat::step_click_line(0), ctrl_click(1), ok(), projects_box_ok()});
    ASSERT_EQ(project_add_data(), 0);
    const std::string folder = project_ + "/";
    EXPECT_EQ(last_box(), "2 new files (2 selected) added to " + folder);
    EXPECT_EQ(contents(), a + "\n" + b + "\n");
    // The same data again: nothing new (the project stays marked).
    push({ok(), ok(), plat::step_click_line(0), ctrl_click(1), ok(), projects_box_ok()});
    // No toggle this time, as it would clear the mark left by the first run. Paths already in the
    // contents are not added again, so the count is 0 of 2 and the file is unchanged.
    ASSERT_EQ(project_add_data(), 0);
    EXPECT_EQ(last_box(), "0 new files (2 selected) added to " + folder);
    EXPECT_EQ(contents(), a + "\n" + b + "\n");

    // Confirming the list with nothing ticked removes nothing.
    push({ok(), ok()});
    // An empty choice counts as done, not as an error: the result is 0 and no report box is
    // expected.
    ASSERT_EQ(project_remove_data(), 0);
    EXPECT_EQ(contents(), a + "\n" + b + "\n");
    // Ticking the first keeps the second.
    push({ok(), plat::step_click_line(0), ok(), projects_box_ok()});
    // Ticked lines are the ones to remove. With a ticked, b stays, which the box reports as 1 kept
    // out of 2.
    ASSERT_EQ(project_remove_data(), 0);
    EXPECT_EQ(last_box(), "1 files (out of 2 ) kept in " + folder);
    EXPECT_EQ(contents(), b + "\n");

    // Cancelled project form: nothing.
    push({cancel()});
    // Cancelling returns -1, unlike the confirmed empty choice above.
    EXPECT_EQ(project_remove_data(), -1);
}

// Removing a project takes it out of the registry and deletes its own files. Other files in the
// folder are left to the user's answer.
TEST_F(ProjectsTest, RemoveUnregistersAndClearsTheFolder) {
    create();
    dir_.write("proj/project.contents", "/d/1r\n");
    dir_.write("proj/notes.txt", "mine\n");
    // Not empty after the project files: asked, kept on "no".
    push({toggle(0), ok(), plat::step_answer(plat::BoxResult::No)});
    // Answering "no" concerns the folder alone: the call still returns 0, the ini file no longer
    // names the project and project.contents is gone.
    ASSERT_EQ(project_remove(), 0);
    registry_reset_cache();
    EXPECT_EQ(projects_read_all(dir_.file("korvel.ini")).find(project_), std::string::npos);
    EXPECT_FALSE(fs::exists(project_ + "/project.contents"));
    EXPECT_TRUE(fs::exists(project_ + "/notes.txt"));
}

// Follows the keys of one spectrum through the project's contents file, where they stand behind
// the path as ;name=value; pairs.
TEST_F(ProjectsTest, KeyRenameAndRemoveOverAProject) {
    const std::string folder = project_ + "/";
    const std::string spectrum = dir_.write("data/s/1/pdata/1/1r", "x");
    fs::create_directories(project_);
    dir_.write("proj/project.contents", spectrum + "\n");
    // The keys are first stored with the spectrum and then carried into the contents file by the
    // next call, which the commands below depend on. Names and values are matched by position,
    // KEY_a with 1 and KEY_b with 2.
    ASSERT_EQ(vuvod_spectrum_set_keys(spectrum.c_str(), {"KEY_a", "KEY_b"}, {"1", "2"}), 0);
    ASSERT_EQ(contents_apply_keys(folder.c_str(), 1, 2), 0);

    // Renaming to its own name changes nothing.
    const std::string before = contents();
    // The first OK takes the key offered, the second confirms its name unchanged.
    push({ok(), ok()});
    EXPECT_EQ(user_key_rename_command({folder}, 2), 0);
    EXPECT_EQ(contents(), before);
    // Renaming KEY_a.
    push({ok(), set_text(1, "KEY_c"), ok()});
    // Only the name changes: KEY_c keeps the value 1 and the place in front of KEY_b.
    EXPECT_EQ(user_key_rename_command({folder}, 2), 0);
    EXPECT_EQ(contents(), spectrum + ";KEY_c=1;KEY_b=2;\n");
    // Removing every key without questions, then "no keys" reported.
    EXPECT_EQ(user_key_remove_command({folder}, 2, 1), 0);
    EXPECT_EQ(contents(), spectrum + "\n");
    push({projects_box_ok()});
    EXPECT_EQ(user_key_remove_command({folder}, 2, 0), -1);
    EXPECT_EQ(last_box(), "No user defined keys found in\n" + folder);
}

}  // namespace

namespace {

// Paths of several bases are grouped by base: both spectra of A share the answers of one form, and
// B gets its own.
TEST_F(ProjectsTest, KeysAddedToSpectraOfBasesAABUpdateBothContents) {
    std::vector<std::string> paths;
    for (const auto& [b, c] : std::vector<std::pair<std::string, std::string>>{{"A", "Ala"}, {"A", "Glu"}, {"B", "Val"}}) {
        dir_.write(b + "/ref/" + c + "/1H/1r.cpr", "x");
        dir_.write(b + "/vuvod.contents", "");
        paths.push_back(dir_.file(b + "/ref/" + c + "/1H/1r.cpr"));
    }
    dir_.write("A/vuvod.contents", "./ref/Ala/1H/1r.cpr\n./ref/Glu/1H/1r.cpr\n");
    dir_.write("B/vuvod.contents", "./ref/Val/1H/1r.cpr\n");
    // One key form per base: a new key each time.
    auto define = [](const char* name, const char* value) {
        return check([name, value](DialogRecord* d) {
            const std::vector<Row> r = rows(d);
            for (std::size_t i = 0; i < r.size(); ++i)
                if (r[i].label == "key name  ") {
                    plat::button_click(d->controls[i - 1]);
                    ButtonTextSet(d->controls[i], name);
                    ButtonTextSet(d->controls[i + 1], value);
                }
        });
    };
    push({define("origin", "urine"), ok(), define("origin", "plasma"), ok()});
    // The result is 2 for three paths in two bases. The same key name can carry a different value
    // in each base.
    EXPECT_EQ(vuvod_add_keys_to_paths(paths), 2);
    EXPECT_EQ(projects_read_all(dir_.file("A/vuvod.contents")),
              "./ref/Ala/1H/1r.cpr;KEY_origin=urine;\n./ref/Glu/1H/1r.cpr;KEY_origin=urine;\n");
    EXPECT_EQ(projects_read_all(dir_.file("B/vuvod.contents")), "./ref/Val/1H/1r.cpr;KEY_origin=plasma;\n");

    // Every spectrum of a base on the worker threads.
    testing::internal::CaptureStdout();
    // The new key is appended behind those already there, and the lines keep their order even
    // though several threads work on them. B is not named in the call and is not checked again.
    EXPECT_EQ(vuvod_add_keys_to_all(dir_.file("A").c_str(), {"KEY_class"}, {"sugar"}), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(projects_read_all(dir_.file("A/vuvod.contents")),
              "./ref/Ala/1H/1r.cpr;KEY_origin=urine;KEY_class=sugar;\n"
              "./ref/Glu/1H/1r.cpr;KEY_origin=urine;KEY_class=sugar;\n");
}

}  // namespace
