// The multi-integration tool window, headless: started as the tool, regions
// from a region file, spectra from a scripted selection, a run and its
// result panel.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/MultiIntegrateIO.h"
#include "tools/MultiIntegrateViewer.h"
#include "tools/MultiIntegrationCommon.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "toolkit/WMenu.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_panel.h"
#include "viewer/model/model_tool_window.h"
#include "viewer_test_fixture.h"
#include "vuvod/vuvod_services.h"

namespace {

std::vector<std::string>& mi_selected() {
    static std::vector<std::string> paths;
    return paths;
}
int g_mi_select_kind = 0;

int mi_select_double(char** list, char* buffer, int maximum, int kind, int, int, const char*, const char*) {
    g_mi_select_kind = kind;
    int n = 0;
    for (const std::string& p : mi_selected()) {
        if (n >= maximum) break;
        std::snprintf(buffer, 192, "%s", p.c_str());
        list[n++] = buffer;
        buffer += 192;
    }
    list[n] = nullptr;
    return n > 0 ? n : -1;
}

MultiIntWindowOps g_mi_real_ops;
ToolWindowServices g_mi_real_tool_window;
std::string g_mi_region_file;

// The file form answers with the region file.
int mi_output_file(const char*, char* name, int length, int*, int) {
    std::snprintf(name, static_cast<std::size_t>(length), "%s", g_mi_region_file.c_str());
    return 1;
}

void mi_test_setup(int argc, char** argv, ShellRecord* shell) {
    multi_int_viewer_setup(argc, argv, shell);
    viewer_test::start_cb(argc, argv, shell);
}

int mi_test_start(int argc, char** argv, const int* menu_ids, const int* file_menu, const ToolButton* buttons,
                  int shown, int available, const char* key, const char* const* accepted, void* record,
                  MultiIntSetupCallback, const char* title, const char* viewer_key, const char* pattern_key) {
    return g_mi_real_tool_window.start(argc, argv, menu_ids, file_menu, buttons, shown, available, key, accepted, record,
                                      mi_test_setup, title, viewer_key, pattern_key);
}

class MultiIntWindowTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        g_mi_real_ops = multi_int_window_ops_install({});
        multi_int_window_ops_install(g_mi_real_ops);
        g_mi_real_tool_window = tool_window_services();
        ToolWindowServices start = g_mi_real_tool_window;
        start.start = mi_test_start;
        install_tool_window_services(start);
        old_vuvod_ = vuvod_services_registered();
        VuvodServices t = old_vuvod_;
        t.general_data_select = mi_select_double;
        vuvod_services_register(t);
        viewer_test::g_body = nullptr;
        old_prompts_ = prompts_registered();
        PromptTable p = old_prompts_;
        p.ask_output_file = mi_output_file;
        prompts_register(p);
    }
    void TearDown() override {
        prompts_register(old_prompts_);
        viewer_test::g_body = nullptr;
        vuvod_services_register(old_vuvod_);
        install_tool_window_services(g_mi_real_tool_window);
        ViewerGuiTest::TearDown();
    }
    int start() {
        std::vector<char*> argv = {const_cast<char*>("viewer"), const_cast<char*>("-MULTI_INTEGRATE"), nullptr};
        return multi_int_start_tool(2, argv.data());
    }
    VuvodServices old_vuvod_;
    PromptTable old_prompts_{};
};

TEST_F(MultiIntWindowTest, RegionFileSpectraAndRunShowTheResultPanel) {
    std::vector<std::string> spectra;
    for (int j = 0; j < 3; ++j)
        spectra.push_back(viewer_test::write_1d(dir_.file("s" + std::to_string(j)), 1024, 400.0, 4000.0, 10.0,
                                                {{3.8, 1e6 * (j + 1)}, {2.3, 5e5}}, 3 + j));
    const std::string regions = dir_.write(
        "regions.txt", std::string(kMultiIntPpmListMarker) + "\nN= 4\n4.0\n3.6\n2.5\n2.1\n");
    const std::string result = dir_.file("run1");
    settings_save("multi_int_result_path", "%s", result.c_str());
    mi_selected() = spectra;
    g_mi_region_file = regions;

    int regions_read = -1, panel_items = -1, panel_open = 0;
    std::vector<float> sizes, values;
    bool menu_ok = false;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        ASSERT_NE(s, nullptr);
        const MenuEntry* m = multi_int_menu_integration();
        menu_ok = m != nullptr && std::string(m[0].label) == "Get regions (pattern)" &&
                  std::string(m[1].submenu[0].label) == "Multi integration";
        // Without regions and an empty pool the run does not start.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // "no regions defined"
        multi_int_run_cb(nullptr, w, nullptr);
        m[0].submenu[0].handler(nullptr, w, nullptr);  // "Open pattern file"
        regions_read = s->region_count;
        plat::script_push({plat::step_enter(), plat::step_close()});  // general settings; the result file shown
        m[1].submenu[0].handler(nullptr, w, nullptr);               // "Multi integration"
        panel_open = panel_of_kind_open(kMultiIntPanelKind);
        // One filled position (ball) per spectrum, sized by its total.
        for (int id = 0; id < 64 && panel_items < 0; ++id) {
            RackContainer* c = panel_by_id(id);
            if (c == nullptr || c->rack_count < 1) continue;
            panel_items = 0;
            for (const RackPosition& pos : c->racks[0].positions)
                if (pos.filled) {
                    ++panel_items;
                    values.push_back(pos.value);
                }
        }
        sizes = multi_int_ball_sizes(s);
    };
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(menu_ok);
    EXPECT_EQ(regions_read, 2);
    EXPECT_EQ(g_mi_select_kind, 1);
    EXPECT_NE(panel_open, 0);
    EXPECT_EQ(panel_items, 3);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_FLOAT_EQ(sizes[2], 1.0f);
    EXPECT_EQ(values, sizes);
    EXPECT_TRUE(std::filesystem::exists(result + "/result.txt"));
    EXPECT_TRUE(std::filesystem::exists(result + "/histogram_region2.fb"));
}

// One 2D pattern in the pool and no regions: the run asks, takes it without a
// list, offers the 2D data kind and follows the first spectrum's dimension;
// a cancelled settings form ends the run silently. The result file command
// names a missing file.
TEST_F(MultiIntWindowTest, PoolPatternTwoDimensionalKindAndMissingResultFile) {
    mi_selected() = {viewer_test::write_1d(dir_.file("a"), 512, 400.0, 4000.0, 10.0, {{3.8, 1e6}})};
    Pattern templ{};
    templ.dim = 2;
    PatternPtr p(pattern_new(&templ));
    std::snprintf(p->name, sizeof p->name, "%s", "boxes");
    const float box[4] = {60.0f, 50.0f, 4.0f, 3.0f};
    ASSERT_NE(pattern_add_item(p.get(), box, "b1"), nullptr);
    ASSERT_EQ(pattern_pool_add(p.get()), 1);
    p.release();

    int regions = -1, dimension = -1, results = -1;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_escape()});
        multi_int_run_cb(nullptr, w, nullptr);
        regions = s->region_count;
        dimension = s->dimension;
        results = s->results ? 1 : 0;
        s->result_file_path = dir_.file("gone/result.txt");
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        multi_int_show_result_file_cb(nullptr, w, nullptr);
    };
    EXPECT_EQ(start(), 0);
    pattern_pool_clear();
    EXPECT_EQ(regions, 1);
    EXPECT_EQ(g_mi_select_kind, kMultiIntKind2d);
    EXPECT_EQ(dimension, 1);
    EXPECT_EQ(results, 0);
    bool missing_shown = false;
    for (const auto& r : shown()) missing_shown = missing_shown || r.text.find("Result file not found") != std::string::npos;
    EXPECT_TRUE(missing_shown);
}

}  // namespace
