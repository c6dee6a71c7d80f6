// The VUVOD browser: the registered spectra bases in a tree window, their
// compounds, spectra and files filled on clicks, leaves loaded or shown,
// and the filtered listing of a base.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_data.h"
#include "platform/ctl_tree.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/WTree.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_select.h"
#include "viewer/Viewer_tree.h"
#include "viewer/Viewer_vuvod_browser.h"
#include "viewer_test_fixture.h"
#include "data/vuvod_records.h"

namespace {

struct BrowserDoubles {
    std::vector<std::string> spectra;       // select_vuvod_spectra_ui answers these
    std::vector<std::string> selected;      // vuvod_select_spectra answers these
    std::vector<std::string> asked;         // "base|compound" of each listing
    std::vector<int> viewer_input_off;      // the viewer's input flag during each call
    std::vector<std::string> current_base;  // the selection's current base in each selection
    ShellRecord* viewer = nullptr;
};
BrowserDoubles g_bd;

int bd_spectra_ui(VuvodSelection*, const char* base, const char* compound, std::vector<std::string>* out, int) {
    g_bd.asked.push_back(std::string(base) + "|" + compound);
    g_bd.viewer_input_off.push_back(g_bd.viewer ? g_bd.viewer->input_off : -1);
    *out = g_bd.spectra;
    return static_cast<int>(out->size());
}

int bd_keys(const char* const* bases, std::vector<std::string>* names, std::vector<std::string>* values, int*, int,
            const char*, int list_kind) {
    g_bd.asked.push_back(std::string("keys ") + bases[0] + (bases[1] ? " +" : "") + " " + std::to_string(list_kind));
    if (g_bd.selected.empty()) return 0;  // cancelled
    *names = {"KEY_SOURCE"};
    *values = {"lab"};
    return 1;
}

int bd_select(VuvodSelection* s, std::vector<std::string>* out, int, int, int, int keep_keys) {
    g_bd.current_base.push_back(s->currentVuvod);
    g_bd.viewer_input_off.push_back(g_bd.viewer ? g_bd.viewer->input_off : -1);
    EXPECT_EQ(keep_keys, 1);
    *out = g_bd.selected;
    return 0;
}

// Info lines shown while the viewer's input was blocked (1) or not (0).
std::vector<int> g_bd_info_input;
void bd_info_line(const char* text) {
    if (text && *text) g_bd_info_input.push_back(g_bd.viewer ? g_bd.viewer->input_off : -1);
}

class VuvodBrowserTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        g_bd = BrowserDoubles{};
        g_bd_info_input.clear();
    }
    void TearDown() override {
        tree_window_destroy(vuvod_browser_window());
        if (g_bd.viewer && ToplevelGet() == g_bd.viewer->window) ToplevelSet(nullptr);
        select_vuvod_spectra_ui_set_run(nullptr);
        vuvod_select_spectra_paths_set_run(nullptr);
        edit_spectrum_user_keys_set_run(nullptr);
        message_output_set(nullptr);
        LoaderTest::TearDown();
    }
    // The doubles in place of the spectra dialog, the scan and the key form.
    void use_doubles() {
        select_vuvod_spectra_ui_set_run(bd_spectra_ui);
        vuvod_select_spectra_paths_set_run(bd_select);
        edit_spectrum_user_keys_set_run(bd_keys);
    }
    void register_bases(const std::vector<std::string>& bases) {
        std::string ini;
        for (std::size_t i = 0; i < bases.size(); ++i)
            ini += "[VUVOD" + std::to_string(i + 1) + "]\nProgPath=" + bases[i] + "\n";
        dir_.write("korvel.ini", ini);
        registry_reset_cache();
    }
    // A base with the compounds citrate and glucose; citrate's folder holds
    // x.mol, info, the experiments 1H (1D), COSY (2D) and notes (neither).
    std::string make_base() {
        const std::string base = dir_.file("t/b1");
        dir_.write("t/b1/vuvod.compounds", "citrate  (C6H8O7)\nglucose\n");
        dir_.write("t/b1/vuvod.contents", "./ref/citrate/x.mol\n");
        dir_.write("t/b1/ref/citrate/x.mol", bd_molfile());
        dir_.write("t/b1/ref/citrate/info", "citric acid\n");
        dir_.write("t/b1/ref/citrate/notes/readme", "text\n");
        return base;
    }
    static std::string bd_molfile() {
        return "water\n  vexa-test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
               "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
               "    0.9600    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
               "   -0.2400    0.9300    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
               "  1  2  1  0\n  1  3  1  0\nM  END\n";
    }
    void write_spectra(const std::string& base) {
        ASSERT_EQ(vexa_demo::write_1d(base + "/ref/citrate/1H/1r", 1024, 400.0, 4000.0, 10.0, {{4.7, 1e6}}), 0);
        dir_.write("t/b1/ref/citrate/1H/1r.cpr", "");
        ASSERT_EQ(vexa_demo::write_2d(base + "/ref/citrate/COSY/2rr", 64, 64, 400.0, 4000.0, 10.0, {{5.0, 5.0, 1e6}}),
                  0);
        dir_.write("t/b1/ref/citrate/COSY/Arr.cpr", "");
    }

    static plat::Window tree() { return vuvod_browser_window()->tree; }
    static std::vector<plat::TreeItem> kids(plat::TreeItem item) {
        std::vector<plat::TreeItem> out;
        for (plat::TreeItem c = plat::tree_child(tree(), item); c; c = plat::tree_next(tree(), c)) out.push_back(c);
        return out;
    }
    static std::string text(plat::TreeItem item) {
        std::string t;
        plat::tree_item_text(tree(), item, t);
        return t;
    }
    static std::vector<std::string> texts(plat::TreeItem item) {
        std::vector<std::string> out;
        for (plat::TreeItem c : kids(item)) out.push_back(text(c));
        return out;
    }
    static int icon(plat::TreeItem item) {
        int image = -1, selected = -1;
        plat::tree_item_images(tree(), item, image, selected);
        return image;
    }
    static plat::TreeItem find(const std::vector<std::string>& path) {
        plat::TreeItem it = nullptr;
        for (const std::string& t : path) it = TreeFindChild(tree(), it, t.c_str());
        return it;
    }
    static void click(plat::TreeItem item, plat::MouseButton button = plat::kButtonLeft) {
        const plat::WinRect r = plat::tree_item_rect(tree(), item);
        ASSERT_FALSE(r.empty());
        plat::inject_button_at(tree(), 5, r.y + r.height / 2, button, true);
        plat::inject_button_at(tree(), 5, r.y + r.height / 2, button, false);
        plat::run_until_idle();
    }
    // A plain shell standing in for the viewer window.
    ShellRecord* stand_in_viewer() {
        ShellRecord* v = ShellOpen(nullptr, nullptr, "viewer", kShellGraphArea, 300, 200, nullptr);
        g_bd.viewer = v;
        ToplevelSet(v->window);
        return v;
    }

};

TEST_F(VuvodBrowserTest, NoRegisteredBaseOpensNoWindow) {
    register_bases({});
    const std::size_t before = plat::toplevel_windows().size();
    open_vuvod_browser_window(nullptr, nullptr, nullptr);
    EXPECT_EQ(tree(), nullptr);
    EXPECT_EQ(plat::toplevel_windows().size(), before);
    open_vuvod_browser(nullptr);  // closed: nothing
    EXPECT_EQ(tree(), nullptr);
    EXPECT_EQ(vuvod_selection_for("/anything"), nullptr);
}

TEST_F(VuvodBrowserTest, OneItemPerBaseAndReopening) {
    const std::string base = make_base();
    register_bases({base});
    open_vuvod_browser_window(nullptr, stand_in_viewer(), nullptr);
    ASSERT_NE(tree(), nullptr);
    EXPECT_EQ(plat::window_text(vuvod_browser_window()->shell->window), "VUVOD browser");
    ASSERT_EQ(texts(nullptr), std::vector<std::string>{base});
    const plat::TreeItem top = kids(nullptr)[0];
    EXPECT_EQ(icon(top), TreeImageIndex(kBrowserIconBase));
    intptr_t level = -1;
    ASSERT_TRUE(plat::tree_item_param(tree(), top, level));
    EXPECT_EQ(level, 0);
    EXPECT_NE(vuvod_selection_for(base.c_str()), nullptr);
    EXPECT_EQ(vuvod_selection_for((base + "x").c_str()), nullptr);

    // A second open while open does nothing; a reopen makes a new tree.
    const plat::Window first = tree();
    const std::size_t windows = plat::toplevel_windows().size();
    open_vuvod_browser_window(nullptr, g_bd.viewer, nullptr);
    EXPECT_EQ(tree(), first);
    open_vuvod_browser(g_bd.viewer);
    ASSERT_NE(tree(), nullptr);
    EXPECT_NE(tree(), first);
    EXPECT_FALSE(plat::window_valid(first));
    EXPECT_EQ(plat::toplevel_windows().size(), windows);
    EXPECT_EQ(texts(nullptr), std::vector<std::string>{base});
}

TEST_F(VuvodBrowserTest, ExpandingABaseListsItsCompounds) {
    const std::string base = make_base();
    const std::string missing = dir_.file("t/b2");
    std::filesystem::create_directories(missing + "/ref");
    register_bases({base, missing});
    open_vuvod_browser_window(nullptr, stand_in_viewer(), nullptr);
    ASSERT_NE(tree(), nullptr);
    const plat::TreeItem b1 = find({base});
    click(b1);
    EXPECT_EQ(texts(b1), (std::vector<std::string>{"citrate", "glucose"}));
    EXPECT_EQ(icon(kids(b1)[0]), TreeImageIndex(kBrowserIconBase));
    EXPECT_TRUE(plat::tree_expanded(tree(), b1));
    EXPECT_EQ(vuvod_browser_selection_active(base.c_str()), 1);
    const VuvodSelection* s = vuvod_selection_for(base.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->currentVuvod), base);
    EXPECT_STREQ(s->compoundFilter, "*");
    EXPECT_STREQ(s->experimentFilter, "*");

    // Filled once: a second click only collapses.
    const plat::TreeItem citrate = kids(b1)[0];
    click(b1);
    EXPECT_FALSE(plat::tree_expanded(tree(), b1));
    EXPECT_EQ(kids(b1)[0], citrate);

    // A base without its compound list: the list cannot be made in this
    // build. The viewer's input is blocked while the level is filled.
    static const MessageOutput sink{nullptr, bd_info_line, nullptr};
    message_output_set(&sink);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    click(find({missing}));
    EXPECT_TRUE(kids(find({missing})).empty());
    EXPECT_EQ(g_bd_info_input, std::vector<int>{1});
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Cannot create list of compounds");
    EXPECT_EQ(g_bd.viewer->input_off, 0);
}

TEST_F(VuvodBrowserTest, ExpandingACompoundListsSpectraAndFiles) {
    const std::string base = make_base();
    for (int i = 0; i < 40; ++i) dir_.write("t/b1/ref/glucose/f" + std::to_string(100 + i), "");
    register_bases({base});
    open_vuvod_browser_window(nullptr, stand_in_viewer(), nullptr);
    ASSERT_NE(tree(), nullptr);
    click(find({base}));

    // No NMR spectrum of the compound in the base's contents: the files only.
    click(find({base, "citrate"}));
    std::vector<std::string> files = texts(find({base, "citrate"}));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"info", "x.mol"}));
    EXPECT_EQ(icon(find({base, "citrate", "x.mol"})), TreeImageIndex(kBrowserIconMolecule));
    EXPECT_EQ(icon(find({base, "citrate", "info"})), TreeImageIndex(kBrowserIconFile));
    click(find({base, "glucose"}));
    EXPECT_EQ(kids(find({base, "glucose"})).size(), static_cast<std::size_t>(kBrowserFolderFiles));
    // An item text that would leave the base names no folder.
    plat::tree_expand(tree(), find({base, "glucose"}), plat::TreeExpand::Collapse);
    const plat::TreeItem up = TreeInsertItem(tree(), find({base}), "..", 1, kBrowserIconBase, kBrowserIconBase);
    click(up);
    EXPECT_TRUE(kids(up).empty());

    // With it, the experiments come first; input is blocked meanwhile.
    use_doubles();
    g_bd.spectra = {"1H", "COSY"};
    tree_window_destroy(vuvod_browser_window());
    open_vuvod_browser_window(nullptr, g_bd.viewer, nullptr);
    click(find({base}));
    click(find({base, "citrate"}));
    const std::vector<std::string> all = texts(find({base, "citrate"}));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], "1H");
    EXPECT_EQ(all[1], "COSY");
    EXPECT_EQ(icon(find({base, "citrate", "COSY"})), TreeImageIndex(kBrowserIconSpectrum));
    EXPECT_EQ(g_bd.asked, std::vector<std::string>{base + "|citrate"});
    EXPECT_EQ(g_bd.viewer_input_off, std::vector<int>{1});
    EXPECT_EQ(g_bd.viewer->input_off, 0);
}

TEST_F(VuvodBrowserTest, LeavesLoadSpectraAndMoleculesAndShowOtherFiles) {
    const std::string base = make_base();
    write_spectra(base);
    register_bases({base});
    g_bd.spectra = {"1H", "COSY", "notes"};
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        use_doubles();  // after the viewer start registered its services
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        open_vuvod_browser_window(nullptr, w, nullptr);
        ASSERT_NE(tree(), nullptr);
        click(find({base}));
        click(find({base, "citrate"}));

        click(find({base, "citrate", "COSY"}));  // only Arr.cpr of the two companions
        ASSERT_EQ(s->object_count, 1);
        EXPECT_EQ(s->objects[0]->kind, kKind2D);
        click(find({base, "citrate", "1H"}));
        ASSERT_EQ(s->object_count, 2);
        EXPECT_EQ(s->objects[1]->kind, kKind1D);
        EXPECT_EQ(std::string(data_set_name(s->objects[1].get(), 0)), base + "/ref/citrate/1H/1r");
        click(find({base, "citrate", "1H"}));  // held already: not loaded again
        EXPECT_EQ(s->object_count, 2);

        // A molecule goes to the loader, not to the text window (no window
        // opens); its object comes once the molecule record is built.
        click(find({base, "citrate", "x.mol"}));
        const int objects = s->object_count;
        EXPECT_GE(objects, 2);

        // Neither companion, and a file that is no molecule: shown as text.
        for (const char* leaf : {"notes", "info"}) {
            SCOPED_TRACE(leaf);
            const std::string path = base + "/ref/citrate/" + leaf;
            plat::script_push(plat::step_run([path](const plat::ScriptContext& c) {
                EXPECT_EQ(plat::window_text(c.window), "File Display");
            }));
            plat::script_push(plat::step_close());
            click(find({base, "citrate", leaf}));
            EXPECT_EQ(s->object_count, objects);
        }
        ran = true;
    });
    EXPECT_TRUE(ran);
}

TEST_F(VuvodBrowserTest, FilteringABase) {
    const std::string base = make_base();
    register_bases({base, "db:remote"});
    use_doubles();
    open_vuvod_browser_window(nullptr, stand_in_viewer(), nullptr);
    ASSERT_NE(tree(), nullptr);
    const plat::TreeItem b1 = find({base});
    click(b1);
    ASSERT_EQ(kids(b1).size(), 2u);

    // The form cancelled: the children stay, the selection is uninitialised.
    plat::script_push(plat::step_click("Cancel"));
    click(b1, plat::kButtonRight);
    EXPECT_EQ(texts(b1), (std::vector<std::string>{"citrate", "glucose"}));
    EXPECT_EQ(vuvod_browser_selection_active(base.c_str()), 0);
    EXPECT_TRUE(g_bd.current_base.empty());

    // Confirmed: the selected spectra, each under its compound.
    g_bd.selected = {base + "/ref/citrate/1H/1r.cpr;KEY_SOURCE=lab;", base + "/ref/lactate/lactate.mol",
                     base + "/ref/citrate/COSY/Arr.cpr"};
    plat::script_push(plat::step_click("OK"));
    click(b1, plat::kButtonRight);
    EXPECT_EQ(g_bd.current_base, std::vector<std::string>{base});
    EXPECT_EQ(g_bd.viewer_input_off, std::vector<int>{1});
    EXPECT_EQ(texts(b1), (std::vector<std::string>{"citrate", "lactate"}));
    EXPECT_EQ(texts(find({base, "citrate"})), (std::vector<std::string>{"1H", "COSY"}));
    EXPECT_EQ(icon(find({base, "citrate", "1H"})), TreeImageIndex(kBrowserIconSpectrum));
    EXPECT_EQ(texts(find({base, "lactate"})), std::vector<std::string>{"lactate.mol"});
    EXPECT_EQ(icon(find({base, "lactate", "lactate.mol"})), TreeImageIndex(kBrowserIconMolecule));
    EXPECT_EQ(vuvod_browser_selection_active(base.c_str()), 1);

    // With the limit, a full list is refused.
    g_bd.selected.assign(kBrowserSpectraMax - 1, base + "/ref/citrate/1H/1r.cpr");
    EXPECT_EQ(fill_filtered_vuvod(vuvod_browser_window(), b1, 1), -1);
    EXPECT_EQ(prepare_vuvod_selection("/not/listed"), -1);

    // A database base is neither expanded nor filtered (no form opens).
    const plat::TreeItem db = find({"db:remote"});
    click(db);
    click(db, plat::kButtonRight);
    EXPECT_TRUE(kids(db).empty());
}

// The filter forms follow the selection's requests: the user keys, the sum
// formula.
TEST_F(VuvodBrowserTest, FilterFormsFollowTheSelectionsRequests) {
    const std::string base = make_base();
    register_bases({base});
    use_doubles();
    open_vuvod_browser_window(nullptr, stand_in_viewer(), nullptr);
    ASSERT_NE(tree(), nullptr);
    click(find({base}));
    VuvodSelection* s = vuvod_selection_for(base.c_str());
    ASSERT_NE(s, nullptr);

    // The keys asked for and given.
    s->evaluateKeys = 1;
    g_bd.selected = {"given"};
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(prepare_vuvod_selection(base.c_str()), 0);
    EXPECT_EQ(g_bd.asked, std::vector<std::string>{"keys " + base + " 1"});
    ASSERT_EQ(s->keyCount, 1);
    EXPECT_STREQ(s->keyNames[0], "KEY_SOURCE");
    EXPECT_STREQ(s->keyValues[0], "lab");

    // The key form cancelled: -1, the selection stays initialised.
    g_bd.selected.clear();
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(prepare_vuvod_selection(base.c_str()), -1);
    EXPECT_EQ(vuvod_browser_selection_active(base.c_str()), 1);

    // No keys asked for: the key request is cleared.
    s->evaluateKeys = 0;
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(prepare_vuvod_selection(base.c_str()), 0);
    EXPECT_EQ(s->keyCount, 0);

    // The sum-formula form cancelled: uninitialised.
    s->evaluateMolecule = 1;
    plat::script_push({plat::step_click("OK"), plat::step_run([](const plat::ScriptContext& c) {
                           EXPECT_EQ(plat::window_text(c.window), "edit sum formula");
                       }),
                       plat::step_click("Cancel")});
    EXPECT_EQ(prepare_vuvod_selection(base.c_str()), -1);
    EXPECT_EQ(vuvod_browser_selection_active(base.c_str()), 0);
}

}  // namespace
