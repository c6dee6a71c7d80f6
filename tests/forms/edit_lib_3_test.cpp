// Opening small text files: a missing file is created with its one line, an
// existing one is left as it is.
#include "forms/edit_lib_3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"

namespace {

// Without windows: the text editor does not open, only the file is prepared.
class EditTextFile : public ::testing::Test {
protected:
    EditTextFile() : cwd_(dir_.path()) {}
    void SetUp() override {
        old_mode_ = ui_mode;
        ui_mode = 8;
    }
    void TearDown() override {
        ui_mode = old_mode_;
        log_close();
    }
    vexa_test::TempDir dir_;
    vexa_test::ScopedCwd cwd_;
    int old_mode_ = 8;
};

TEST_F(EditTextFile, MissingFileAndFolderAreCreatedWithOneLine) {
    const std::string path = dir_.file("new/sub/info.txt");
    edit_text_file(path.c_str(), nullptr);
    EXPECT_EQ(vexa_test::read_file(path), "! Enter any text into any number of lines\n");
}

TEST_F(EditTextFile, ExistingFileStaysByteIdentical) {
    const std::string content = "line one\r\nno final line end";
    const std::string path = dir_.write("info.txt", content);
    edit_text_file(path.c_str(), "Edit the info file for this compound");
    EXPECT_EQ(vexa_test::read_file(path), content);

    // An empty existing file is not filled either.
    const std::string empty = dir_.write("empty.txt", "");
    edit_text_file(empty.c_str(), nullptr);
    EXPECT_EQ(vexa_test::read_file(empty), "");
}

}  // namespace

#include "forms_fixture.h"

namespace {

using EditorTest = forms_test::FormsTest;

TEST_F(EditorTest, EditTextFileOpensTheEditorOnTheNewFile) {
    const std::string path = dir_.file("notes/info.txt");
    plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
        EXPECT_EQ(c.title, "Compound info");
        EXPECT_EQ(vexa_test::read_file(path), "! Enter any text into any number of lines\n");
    }));
    plat::script_push(plat::step_close());
    EXPECT_EQ(edit_text_file(path.c_str(), "Compound info"), 1);
}

}  // namespace
