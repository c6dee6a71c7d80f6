// The File menu's "Data Projects" cascade: its entries, the project
// operations its commands run and "Open data from project".
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "toolkit/WMenu.h"
#include "toolkit/registry.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_menu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_project_menu.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// Checks the project cascade of the File menu in three steps: its rows against a literal table,
// the text each command shows when no project is registered, and the loading command with and
// without a project. The menu is a MenuEntry array that ends at a null label, and the tests walk
// it the same way. Dialogs are answered from a script queue that has to be filled before the
// handler is called, because the handler takes its answers while it runs. The message boxes shown
// are then read back through shown().
struct ProjectRow {
    std::string label;  // "-" for a separator
    int key;
    std::string help;
};

// Eleven rows, nine commands and two separators, in menu order. The comparison goes by index, so a
// new menu entry needs its row at the same place here.
const std::vector<ProjectRow> kProjectRows = {
    {"New project", 'N', " create a new data project which is later filled with data"},
    {"Open data from project", 'O', " Open/display one or more spectra belonging to a project"},
    {"Remove project", 'R', " unregister and remove a data project from disk"},
    {"Info", 'I', " show the contents of registered projects"},
    {"-", 0, ""},
    {"Add data to project", 'a', " add data (by name) to a registered project"},
    {"Remove data from project", 'r', " remove individual spectra names from a project"},
    {"-", 0, ""},
    {"Add user defined key", 'A', " add user defined key to spectra of a project"},
    {"Rename user defined key", 'n', " rename user defined keys known in a project"},
    {"Remove user defined key", 'v', " remove user defined keys from spectra of a project"},
};

using ProjectMenuTest = viewer_test::LoaderTest;

// Flattens a menu into comparable rows. A separator is reduced to "-", 0 and an empty help text
// whatever its entry holds, and a null help text becomes an empty string, since a std::string must
// not be built from null.
std::vector<ProjectRow> rows_of(const MenuEntry* e) {
    std::vector<ProjectRow> out;
    for (; e->label; ++e)
        out.push_back(e->kind == kMenuSeparator ? ProjectRow{"-", 0, ""}
                                                : ProjectRow{e->label, e->mnemonic, e->help ? e->help : ""});
    return out;
}

TEST_F(ProjectMenuTest, FileMenuCascadeListsTheTenEntriesInOrder) {
    const std::vector<ProjectRow> rows = rows_of(project_menu());
    // Stops the test on a different length, since the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ(rows.size(), kProjectRows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, kProjectRows[i].label) << i;
        EXPECT_EQ(rows[i].key, kProjectRows[i].key) << i;
        EXPECT_EQ(rows[i].help, kProjectRows[i].help) << i;
    }
    // Index 1 is "Open data from project". The next test recognises this entry by the same handler
    // address and leaves it out.
    EXPECT_EQ(project_menu()[1].handler, &open_project_data);
    // The general viewer's File menu takes the cascade in.
    with_viewer([&](ShellRecord*) {
        const MenuEntry* cascade = nullptr;
        // The label is tested before it is compared because an entry may carry a null one.
        for (const MenuEntry& e : viewer_file_menu())
            if (e.label && std::string(e.label) == "Data Projects") cascade = &e;
        ASSERT_NE(cascade, nullptr);
        EXPECT_EQ(cascade->mnemonic, 'j');
        // Compares addresses: the File menu has to refer to the very table checked above, not to
        // an equal copy.
        EXPECT_EQ(cascade->submenu, project_menu());
    });
}

// Without registered projects each command runs its operation: "New
// project" asks for the project's folder (cancelled here), the others say
// that there is no project.
TEST_F(ProjectMenuTest, EachCommandRunsItsOperation) {
    const std::string none = "There are no registered projects!";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"New project", ""},
        {"Remove project", none},
        {"Info", "No registered projects found"},
        {"Add data to project", none},
        {"Remove data from project", none},
        {"Add user defined key", none},
        {"Rename user defined key", none},
        {"Remove user defined key", none},
    };
    with_viewer([&](ShellRecord*) {
        std::vector<std::pair<std::string, std::string>> seen;
        for (const MenuEntry* e = project_menu(); e->label; ++e) {
            if (e->kind == kMenuSeparator || e->handler == &open_project_data) continue;
            // The number of boxes so far tells whether this command adds one; without it, a silent
            // command would be credited with the text of the command before it.
            const std::size_t before = shown().size();
            plat::script_push(plat::step_escape());
            e->handler(nullptr, nullptr, nullptr);
            // The escape has to be used up, which shows that the command really opened something
            // to answer, even where no text is recorded, as for "New project".
            EXPECT_EQ(plat::script_steps_left(), 0u) << e->label;
            seen.emplace_back(e->label, shown().size() > before ? shown().back().text : "");
            // Drops an escape that was not consumed, so that it cannot answer the dialog of the
            // next command.
            plat::script_reset();
        }
        EXPECT_EQ(seen, expected);
    });
}

TEST_F(ProjectMenuTest, OpenDataFromProjectNeedsARegisteredProject) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        open_project_data(nullptr, w, nullptr);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text,
                  "There are no registered projects !\n \nUse 'New' to create a new project \n"
                  "and 'add data' to add spectra to it");
        // With a project the loading item asks for the data, and the command
        // state is released afterwards.
        // The project form is cancelled: nothing found, said once.
        ASSERT_EQ(registry_write_ini("PROJECT1", dir_.file("p1/").c_str(), nullptr, nullptr, nullptr), 1);
        // The escape closes the project form and the Ok answers the message that follows, so the
        // order of the two pushes matters.
        plat::script_push(plat::step_escape());
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        open_project_data(nullptr, w, nullptr);
        // One box more than before: the cancelled form leads to a single message.
        ASSERT_EQ(shown().size(), 2u);
        EXPECT_EQ(shown()[1].text, "No suitable data found in project");
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(s->object_count, 0);
    });
}

}  // namespace
