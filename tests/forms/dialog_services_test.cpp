// What the forms rely on in the dialog engine and the settings store: text
// destinations bounded by their size, also at the chooser step, and the
// names the settings store accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "forms_fixture.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

TEST_F(FormsTest, TextFieldsAreBoundedByTheirBuffer) {
    // The guard lies directly behind the text and starts as '#' throughout, so a copy running past
    // the 20 bytes would change it. The 40 typed characters must end as 19 plus the NUL.
    struct {
        char text[20];
        char guard[8];
    } small;
    std::memset(&small, '#', sizeof small);
    small.text[0] = '\0';
    // Passed below as a plain array without a size argument, yet still bounded: 200 typed
    // characters leave 126 plus the NUL.
    char large[127] = "";
    DialogField table[] = {{"a ", nullptr, kDialogString, 20, DialogValue(small.text, sizeof small.text)},
                           {"b ", nullptr, kDialogString, 20, large},
                           {}};
    push(retype(0, std::string(40, 's')));
    push(retype(1, std::string(200, 'L')));
    push({plat::step_click("OK")});
    EXPECT_EQ(AppDialogOpen(ToplevelGet(), "T", nullptr, table), 1);
    EXPECT_EQ(std::string(small.text), std::string(19, 's'));
    EXPECT_EQ(std::string(small.guard, sizeof small.guard), std::string(8, '#'));
    EXPECT_EQ(std::string(large), std::string(126, 'L'));
}

TEST_F(FormsTest, ChooserStepCopiesAtMostTheBuffer) {
    struct {
        char path[64];
        char guard[8];
    } out;
    std::memset(&out, '#', sizeof out);
    std::strcpy(out.path, "old");
    DialogField table[] = {{"file ", nullptr, kDialogFileSave, 30, DialogValue(out.path, sizeof out.path)}, {}};
    const std::string typed(100, 'p');
    // The function key on the focused field opens the chooser, which is answered with no file. The
    // typed text has reached out.path by then and stays there although Cancel makes the call
    // return 0; 100 characters are cut to 63 plus the NUL.
    push({set_text(0, typed), plat::step_focus_field(0), plat::step_key(static_cast<plat::Key>(plat::kKeyF1 + 3)),
          plat::step_file(std::nullopt), plat::step_click("Cancel")});
    EXPECT_EQ(AppDialogOpen(ToplevelGet(), "T", nullptr, table), 0);
    EXPECT_EQ(std::string(out.path), typed.substr(0, 63));
    EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(8, '#'));
}

TEST_F(FormsTest, SettingsNamesOfTheForms) {
    for (const char* name : {"KEY_SETTINGS_conc", "result path"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(settings_save(name, "%d", 4), 0);
        EXPECT_EQ(settings_load_int(name, 0), 4);
        EXPECT_EQ(session_file_write_text(name, "x"), 0);
    }
    testing::internal::CaptureStdout();
    ui_mode = 8;
    // Separators of both kinds, the empty name and a line break must be refused by saving, loading
    // and session file writing alike. Output is captured around the loop because the message is
    // checked afterwards.
    for (const char* name : {"../x", "a/b", "a\\b", "", "a\nb"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(settings_save(name, "%d", 1), -1);
        EXPECT_EQ(session_file_write_text(name, "x"), -1);
        int i = 0;
        EXPECT_EQ(settings_load(name, "%d", &i), -1);
    }
    ui_mode = 1;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Developer"), std::string::npos);
    // Had "../x" been resolved as a path, the file could have appeared in one of these places.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("home/x")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("x")));
}

}  // namespace
