// Saved window geometry of shells.
#include "toolkit/CommonFunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

// Runs every test under the program name "viewer" with no toplevel window set, so the first shell
// created takes its geometry from the session file "status_viewer". ShellDestroy writes that same
// file, so one half of the round trip is checked by reading the file and the other by preparing it
// before a shell is created.
class GeometryTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        old_name_ = program_name_get();
        program_name_set("viewer");
        ToplevelSet(nullptr);
    }
    void TearDown() override {
        // Destroying a shell may save its geometry under the current program name, so this runs
        // before the old name is put back. Records whose window is already null are skipped.
        for (auto& r : records_)
            if (r->window) ShellDestroy(r.get());
        ToplevelSet(nullptr);
        program_name_set(old_name_.c_str());
        GuiTest::TearDown();
    }
    // A shell record of the caller's (not owned), created at x, y, w x h.
    ShellRecord* create(const char* title, uint32_t style, int x, int y, int w, int h) {
        // Each record has its own allocation, so pointers handed out earlier stay valid when the
        // vector grows; one test still uses the first shell after creating a second.
        records_.push_back(std::make_unique<ShellRecord>());
        ShellRecord* r = records_.back().get();
        // The style has to be set after this clearing and before the creation call, which gets it
        // only through the record.
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        r->style = style;
        ShellCreatePlain(nullptr, r, x, y, w, h, title);
        return r;
    }
    std::string status_file() const {
        char path[kSessionPathSize];
        // An ASSERT macro returns without a value and would not compile in a function returning a
        // string, so this is an EXPECT.
        EXPECT_EQ(session_file_path(path, sizeof path, "status_viewer"), 0);
        return path;
    }

    std::string old_name_;
    std::vector<std::unique_ptr<ShellRecord>> records_;
};

TEST_F(GeometryTest, DestroyedShellIsSavedAndTheNextRunOpensThere) {
    ShellRecord* r = create("Vexa", 0, 5, 5, 800, 620);
    ASSERT_TRUE(r->window);
    ShellDestroy(r);
    // The values stand one per line in the order x, y, width, height, each with its type letter.
    EXPECT_EQ(vexa_test::read_file(status_file()), "$##051206\nd: 5\nd: 5\nd: 800\nd: 620\n");

    ShellRecord* next = create("Vexa", 0, 30, 40, 300, 200);
    EXPECT_EQ(next->x, 5);
    EXPECT_EQ(next->y, 5);
    EXPECT_EQ(next->width, 800);
    EXPECT_EQ(next->height, 620);
    const plat::WinRect rect = plat::window_rect(next->window);
    EXPECT_EQ(rect.x, 5);
    EXPECT_EQ(rect.y, 5);
    EXPECT_EQ(rect.width, 800);
    EXPECT_EQ(rect.height, 620);

    // A second shell of the process keeps its requested geometry.
    ToplevelSet(next->window);
    // The file still holds 5, 5, 800, 620 here; only the toplevel window set above keeps it from
    // being applied.
    ShellRecord* second = create("Vexa", 0, 30, 40, 300, 200);
    EXPECT_EQ(plat::window_rect(second->window).x, 30);
    EXPECT_EQ(plat::window_rect(second->window).width, 300);
}

TEST_F(GeometryTest, LeftOutShellsAreNeitherSavedNorRestored) {
    struct Case {
        const char* title;
        uint32_t style;
    };
    // The titles contain "panel" or "brows" in either letter case; then come an empty title and a
    // plain title with the tool window style.
    const Case cases[] = {{"Data Panel", 0}, {"side panel", 0}, {"Browse", 0}, {"file browser", 0},
                          {"", 0},           {"Tool", kShellToolWindow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The previous round leaves the file saved further down, which would make the check that
        // nothing was written fail.
        std::filesystem::remove(status_file());
        ShellRecord* r = create(c.title, c.style, 5, 5, 800, 620);
        // Leaving a shell out counts as success, unlike the -1 for a missing program name.
        EXPECT_EQ(ShellGeometrySave(r), 0);
        ShellDestroy(r);
        EXPECT_FALSE(std::filesystem::exists(status_file()));

        // These numbers differ from the requested ones, so a wrong restore would show as x 7 and
        // width 500.
        ASSERT_EQ(settings_save("status_viewer", "%d %d %d %d", 7, 8, 500, 400), 0);
        ShellRecord* again = create(c.title, c.style, 30, 40, 300, 200);
        EXPECT_EQ(again->x, 30);
        EXPECT_EQ(again->width, 300);
        ShellDestroy(again);
    }
}

TEST_F(GeometryTest, BadSavedValuesLeaveTheRequestedGeometry) {
    // One bad value rejects all four: with a saved width of 0 the good x of 5 is dropped too, and
    // x stays 30.
    const char* contents[] = {
        "$##051206\nd: 0\nd: 5\nd: 800\nd: 620\n",     // x 0
        "$##051206\nd: 5\nd: 0\nd: 800\nd: 620\n",     // y 0
        "$##051206\nd: 5\nd: 5\nd: 800\n",             // three numbers
        "5 5 800\n",                                    // old form, three numbers
        "$##051206\nd: 5\nd: 5\nd: 0\nd: 620\n",       // no width
        "$##051206\nd: 8192\nd: 5\nd: 800\nd: 620\n",  // x out of range
        "$##051206\nd: 5\nd: 5\nd: 900000\nd: 620\n",  // absurd width
        "$##051206\ns: abc\ns: 5\ns: x\ns: 620\n",     // no numbers
    };
    for (const char* text : contents) {
        SCOPED_TRACE(text);
        // The file must be written anew each round, because destroying the shell at the end of a
        // round can replace it with 30, 40, 300, 200, which would satisfy the checks by itself.
        ASSERT_EQ(session_file_write_text("status_viewer", text), 0);
        ShellRecord* r = create("Vexa", 0, 30, 40, 300, 200);
        EXPECT_EQ(r->x, 30);
        EXPECT_EQ(r->y, 40);
        EXPECT_EQ(r->width, 300);
        EXPECT_EQ(r->height, 200);
        ShellDestroy(r);
    }
    // The old one-line form with four numbers is read.
    ASSERT_EQ(session_file_write_text("status_viewer", "6 7 640 480\n"), 0);
    ShellRecord* r = create("Vexa", 0, 30, 40, 300, 200);
    EXPECT_EQ(r->x, 6);
    EXPECT_EQ(r->height, 480);
}

TEST_F(GeometryTest, EmptyProgramNameSavesAndRestoresNothing) {
    char key[64] = "x";
    EXPECT_EQ(ShellGeometryKey(key, sizeof key), 0);
    EXPECT_STREQ(key, "status_viewer");
    // The key needs 14 bytes with its terminator, so a buffer of 8 is refused rather than given a
    // shortened key.
    EXPECT_EQ(ShellGeometryKey(key, 8), -1);

    ASSERT_EQ(settings_save("status_viewer", "%d %d %d %d", 7, 8, 500, 400), 0);
    program_name_set("");
    EXPECT_EQ(ShellGeometryKey(key, sizeof key), -1);
    ShellRecord* r = create("Vexa", 0, 30, 40, 300, 200);
    EXPECT_EQ(r->x, 30);
    EXPECT_EQ(ShellGeometrySave(r), -1);
    // The file keeps what was saved while the name was still set, so neither creating the shell
    // nor the refused save touched it.
    EXPECT_EQ(vexa_test::read_file(status_file()), "$##051206\nd: 7\nd: 8\nd: 500\nd: 400\n");

    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(ShellGetRect(r, &x, &y, &w, &h), 0);
    EXPECT_EQ(w, 300);
    ShellDestroy(r);
    EXPECT_EQ(ShellGetRect(r, &x, &y, &w, &h), -1);
}

}  // namespace
