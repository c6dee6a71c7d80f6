// FileSelect and FolderSelect: the proposal built from the start path and
// name, the filter, the owner, and the result buffers.
#include "toolkit/WFileSelect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"

namespace {

using namespace plat;

// Checks the file and folder choosers by looking at the dialog request they build and at the path
// they hand back. A queued step stands in for the user: it receives the request while the chooser
// is running and returns a path, or no value for Cancel. The fixture supplies a host window and an
// existing folder x/y, since start paths are treated differently when they do not exist. Results
// come back in a buffer that belongs to the chooser and changes with a later call.
int64_t host_proc(Window w, Message& m) { return default_proc(w, m); }

class FileSelectTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A registered class outlasts the test that registered it, so only the first test to get
        // here registers it.
        if (!class_registered("FileSelectTestHost")) {
            WindowClass wc;
            wc.name = "FileSelectTestHost";
            wc.proc = host_proc;
            ASSERT_TRUE(class_register(wc));
        }
        CreateParams p;
        p.class_name = "FileSelectTestHost";
        p.style = kStyleVisible;
        p.width = 400;
        p.height = 300;
        host_ = window_create(p);
        ASSERT_TRUE(host_);
        // Gives the proposal cases a nested folder that really exists, in contrast to the path
        // "missing".
        std::filesystem::create_directories(dir_.file("x/y"));
    }
    void TearDown() override {
        // Windows opened by a test, the host among them, go before the base fixture is taken down.
        close_new_windows();
        GuiTest::TearDown();
    }
    // The request the dialog showed, answered with Cancel.
    FileDialogRequest seen(const char* start_path, const char* start_name, const char* filter = nullptr) {
        // Filled by the step while FileSelect runs, so the step has to be queued before the call.
        // The copy stays valid after the dialog is gone. Returning no value acts as Cancel, which
        // is why FileSelect must give null.
        FileDialogRequest got;
        script_push(step_file([&](const FileDialogRequest& r) -> std::optional<std::string> {
            got = r;
            return std::nullopt;
        }));
        EXPECT_EQ(FileSelect(host_, "Select the file", start_path, start_name, filter, 0), nullptr);
        return got;
    }
    Window host_ = nullptr;
};

TEST_F(FileSelectTest, ProposalFromStartPathAndName) {
    const std::string doubled = dir_.path() + "/x//y";
    const std::string single = dir_.path() + "/x/y";
    // folder is the start folder passed to the dialog and proposed is the text for its name field.
    // They differ in spelling: the proposal is tidied, while the folder is passed on as given.
    struct Case {
        std::string path;
        const char* name;
        std::string proposed;
        std::string folder;
    };
    // A path that is missing is dropped and at most the bare name stays, as with "a.txt". For an
    // existing folder, "/x//y" becomes "/x/y" in the proposal. Joining "/x//y/" with "/a.txt"
    // leaves a single slash between them, giving "/x/y/a.txt". "C:" and "/" propose nothing.
    const std::vector<Case> cases = {
        {"C:", nullptr, "", ""},
        {"/", nullptr, "", ""},
        {dir_.file("missing"), nullptr, "", ""},
        {dir_.file("missing"), "a.txt", "a.txt", ""},
        {doubled, nullptr, single, doubled},
        {doubled, "a.txt", single + "/a.txt", doubled},
        {doubled + "/", "/a.txt", single + "/a.txt", doubled + "/"},
    };
    for (const Case& c : cases) {
        const FileDialogRequest r = seen(c.path.c_str(), c.name);
        EXPECT_EQ(r.proposed, c.proposed) << c.path;
        EXPECT_EQ(r.folder, c.folder) << c.path;
    }
    // Null for both the path and the name is allowed and behaves like an empty start.
    const FileDialogRequest none = seen(nullptr, nullptr);
    EXPECT_EQ(none.proposed, "");
    EXPECT_EQ(none.mode, FileDialogMode::Open);
    EXPECT_EQ(none.title, "Select the file");
}

TEST_F(FileSelectTest, DefaultFilterAndGivenFilterPairs) {
    const FileDialogRequest plain = seen(nullptr, nullptr);
    // With a null filter the dialog still gets one entry that shows everything.
    ASSERT_EQ(plain.filters.size(), 1u);
    EXPECT_EQ(plain.filters[0].name, "all");
    EXPECT_EQ(plain.filters[0].pattern, "*.*");

    // Names and patterns alternate, each ended by a zero byte, and an empty string ends the list.
    // Four strings therefore give two filters. The literal is passed directly because a
    // std::string made from it would stop at the first zero.
    const FileDialogRequest given = seen(nullptr, nullptr, "Peak lists\0*.peaks\0all\0*.*\0\0");
    ASSERT_EQ(given.filters.size(), 2u);
    EXPECT_EQ(given.filters[0].name, "Peak lists");
    EXPECT_EQ(given.filters[0].pattern, "*.peaks");
}

TEST_F(FileSelectTest, OwnedByTheFocusWindowNotByTheParent) {
    CreateParams p;
    p.class_name = "FileSelectTestHost";
    p.style = kStyleVisible;
    p.width = 200;
    p.height = 100;
    Window other = window_create(p);
    ASSERT_TRUE(other);
    // seen() passes host_ as the parent, so giving the focus to another window is what separates
    // the two possible owners.
    focus_set(other);
    seen(nullptr, nullptr);
    // back() on an empty list would be undefined, so the test has to stop here if no dialog was
    // recorded.
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().owner, other);
}

TEST_F(FileSelectTest, CancelEmptiesTheBufferAndSaveTakesAnExistingFile) {
    const std::string file = dir_.write("x/y/old.txt", "keep");
    script_push(step_file(std::optional<std::string>(file)));
    // The last argument 1 asks for a save dialog. An existing name is accepted without a question,
    // so the decision to overwrite is left to the caller.
    const char* got = FileSelect(host_, "Save", dir_.file("x/y").c_str(), "old.txt", nullptr, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), file);
    EXPECT_EQ(shown().size(), 1u);  // no question before overwriting
    // FileSelect just returns a name. The file itself is not opened or emptied.
    EXPECT_EQ(vexa_test::read_file(file), "keep");

    script_push(step_file(std::optional<std::string>()));
    EXPECT_EQ(FileSelect(host_, "Open", file.c_str(), nullptr, nullptr, 0), nullptr);
    // got still points into the chooser's buffer, so the second call has changed the string it
    // refers to. A caller that needs the path for longer must copy it first.
    EXPECT_STREQ(got, "");  // the same buffer, emptied
}

TEST_F(FileSelectTest, OpenRefusesAMissingNameThenTakesAnExistingOne) {
    const std::string file = dir_.write("x/y/there.txt", "1");
    // Two answers for one call: in open mode a name that does not exist is turned down and the
    // dialog takes the next answer. With one answer queued, the dialog would be left waiting for
    // another.
    script_push({step_file(std::optional<std::string>(dir_.file("x/y/not_there.txt"))),
                 step_file(std::optional<std::string>(file))});
    const char* got = FileSelect(nullptr, "Open", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), file);
}

TEST_F(FileSelectTest, FolderSelectReturnsTheFolderOrNull) {
    FileDialogRequest r;
    // The request is copied out so its mode, title and owner can be checked after the dialog has
    // closed.
    script_push(step_file([&](const FileDialogRequest& req) -> std::optional<std::string> {
        r = req;
        return dir_.file("x/y");
    }));
    const char* got = FolderSelect(host_, "Select a folder");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), dir_.file("x/y"));
    EXPECT_EQ(r.mode, FileDialogMode::Folder);
    EXPECT_EQ(r.title, "Select a folder");
    EXPECT_EQ(r.owner, host_);

    script_push(step_file(std::optional<std::string>()));
    // Cancel gives null, and the parent may be null as well.
    EXPECT_EQ(FolderSelect(nullptr, "Select a folder"), nullptr);
}

}  // namespace
