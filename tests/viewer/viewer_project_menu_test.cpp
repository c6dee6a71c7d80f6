// The File menu's "Data Projects" cascade: its entries, the project
// operations its commands call (recording doubles) and "Open data from
// project".
#include <gtest/gtest.h>

#include <string>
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
#include "viewer/Viewer_services.h"
#include "viewer/viewer_test_fixture.h"

namespace {

struct ProjectRow {
    std::string label;  // "-" for a separator
    int key;
    std::string help;
};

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

// Calls of the recording doubles, in order.
std::vector<std::string> g_project_calls;
const char* g_created_name = "unset";

int record_create(const char* name) {
    g_project_calls.push_back("project_create");
    g_created_name = name;
    return 0;
}
#define VEXA_PROJECT_DOUBLE(slot)              \
    int record_##slot(void) {                  \
        g_project_calls.push_back(#slot);      \
        return 0;                              \
    }
VEXA_PROJECT_DOUBLE(project_remove)
VEXA_PROJECT_DOUBLE(project_info)
VEXA_PROJECT_DOUBLE(project_add_data)
VEXA_PROJECT_DOUBLE(project_remove_data)
VEXA_PROJECT_DOUBLE(project_add_user_key)
VEXA_PROJECT_DOUBLE(project_rename_user_key)
VEXA_PROJECT_DOUBLE(project_remove_user_key)
#undef VEXA_PROJECT_DOUBLE

class ProjectMenuTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        g_project_calls.clear();
        g_created_name = "unset";
        ViewerServices t = viewer_services_registered();
        t.project_create = record_create;
        t.project_remove = record_project_remove;
        t.project_info = record_project_info;
        t.project_add_data = record_project_add_data;
        t.project_remove_data = record_project_remove_data;
        t.project_add_user_key = record_project_add_user_key;
        t.project_rename_user_key = record_project_rename_user_key;
        t.project_remove_user_key = record_project_remove_user_key;
        saved_ = viewer_services_register(t);
    }
    void TearDown() override {
        viewer_services_register(saved_);
        LoaderTest::TearDown();
    }
    ViewerServices saved_{};
};

std::vector<ProjectRow> rows_of(const MenuEntry* e) {
    std::vector<ProjectRow> out;
    for (; e->label; ++e)
        out.push_back(e->kind == kMenuSeparator ? ProjectRow{"-", 0, ""}
                                                : ProjectRow{e->label, e->mnemonic, e->help ? e->help : ""});
    return out;
}

TEST_F(ProjectMenuTest, FileMenuCascadeListsTheTenEntriesInOrder) {
    const std::vector<ProjectRow> rows = rows_of(project_menu());
    ASSERT_EQ(rows.size(), kProjectRows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, kProjectRows[i].label) << i;
        EXPECT_EQ(rows[i].key, kProjectRows[i].key) << i;
        EXPECT_EQ(rows[i].help, kProjectRows[i].help) << i;
    }
    EXPECT_EQ(project_menu()[1].handler, &open_project_data);
    // The general viewer's File menu takes the cascade in.
    with_viewer([&](ShellRecord*) {
        const MenuEntry* cascade = nullptr;
        for (const MenuEntry& e : viewer_file_menu())
            if (e.label && std::string(e.label) == "Data Projects") cascade = &e;
        ASSERT_NE(cascade, nullptr);
        EXPECT_EQ(cascade->mnemonic, 'j');
        EXPECT_EQ(cascade->submenu, project_menu());
    });
}

TEST_F(ProjectMenuTest, EachCommandCallsItsOperationOnce) {
    for (const MenuEntry* e = project_menu(); e->label; ++e)
        if (e->kind != kMenuSeparator && e->handler != &open_project_data) e->handler(nullptr, nullptr, nullptr);
    EXPECT_EQ(g_project_calls,
              (std::vector<std::string>{"project_create", "project_remove", "project_info", "project_add_data",
                                        "project_remove_data", "project_add_user_key", "project_rename_user_key",
                                        "project_remove_user_key"}));
    EXPECT_EQ(g_created_name, nullptr);  // the operation's default name applies
}

TEST_F(ProjectMenuTest, EmptySlotsFailHonestly) {
    viewer_services_register(ViewerServices{});
    EXPECT_EQ(svc_project_create(nullptr), -1);
    EXPECT_EQ(svc_project_remove_user_key(), -1);
    project_info_cmd(nullptr, nullptr, nullptr);
    EXPECT_TRUE(g_project_calls.empty());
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
        plat::script_push(plat::step_escape());
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        open_project_data(nullptr, w, nullptr);
        ASSERT_EQ(shown().size(), 2u);
        EXPECT_EQ(shown()[1].text, "No suitable data found in project");
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(s->object_count, 0);
    });
    EXPECT_TRUE(g_project_calls.empty());
}

}  // namespace
