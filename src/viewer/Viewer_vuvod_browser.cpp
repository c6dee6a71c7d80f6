/*
 * Shows the spectra bases in a tree window and fills it as the user clicks: compounds below a
 * base, spectra and files below a compound, and a click on a leaf loads it into the viewer or
 * shows it as text. A filter click runs the selection forms and relists the base from the matching
 * paths. One static record holds the tree window, the viewer window and the listed bases; a
 * clicked item finds its base through its top ancestor. Opening the window builds the base records
 * anew, which ends pointers to the earlier ones.
 */
#include "viewer/Viewer_vuvod_browser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/edit_lib_4.h"
#include "forms/edit_vexa.h"
#include "platform/ctl_tree.h"
#include "platform/win_system.h"
#include "toolkit/CommonShell.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/WTree.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_tree.h"
#include "viewer/Viewer_window.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/fselect.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr const char kBrowserTitle[] = "VUVOD browser";
// Every kind and dimension passes when a filtered base is listed.
constexpr int kAllKinds = 0x7FFFFFFF;
constexpr int kAllDims = 0x7FFFFFFF;

// One listed spectra base.
struct BrowserBase {
    char name[kVuvodNameSize] = {};
    plat::TreeItem item = nullptr;  // its item at the top of the tree
    // Its key names and values are raw pointers into the two vectors below, so a copied
    // BrowserBase would point into the strings of the original.
    VuvodSelection selection{};     // filters its spectra
    int active = 0;                 // selection initialised
    int browsing = 0;               // selection used to list a compound's spectra
    // Key names and value patterns of the user-key form (selection points here).
    std::vector<std::string> key_names;
    std::vector<std::string> key_values;
};

struct VuvodBrowser {
    TreeWindow window{};
    plat::Window viewer = nullptr;  // the viewer window the browser loads into
    std::vector<std::unique_ptr<BrowserBase>> bases;
};

VuvodBrowser& browser() {
    static VuvodBrowser b;
    return b;
}

// The tree handle alone tells open from closed. open_vuvod_browser needs it null again after
// tree_window_destroy, or the reopening returns at once.
bool is_open() { return browser().window.tree != nullptr; }

bool is_db_name(const char* name) { return std::strstr(name, "db:") != nullptr; }

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A recorded viewer whose window is no longer valid gives null; the toplevel stands in only when
// no viewer was recorded.
ShellRecord* viewer_shell() {
    const plat::Window w = browser().viewer ? browser().viewer : ToplevelGet();
    return plat::window_valid(w) ? ShellRecordOf(w) : nullptr;
}

// Blocks the viewer window's input while a level is filled; a block that
// was there before (an interactive command) stays.
class ViewerInputBlock {
public:
    // The earlier state has to be read before the input goes off; shell_ is declared before
    // was_off_, so it is set when was_off_ reads it.
    ViewerInputBlock() : shell_(viewer_shell()), was_off_(shell_ && shell_->input_off) { ShellInputDisable(shell_); }
    ~ViewerInputBlock() {
        // The shell is looked up again, so a viewer closed during the fill is not touched.
        if (!was_off_ && viewer_shell() == shell_) ShellInputEnable(shell_);
    }
    ViewerInputBlock(const ViewerInputBlock&) = delete;
    ViewerInputBlock& operator=(const ViewerInputBlock&) = delete;

private:
    ShellRecord* shell_;
    bool was_off_;
};

// Item texts become folder and file names below a base: one plain
// component each, never a way out of the base.
bool plain_component(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The whole text of an item (the selection's texts are cut to 127).
std::string item_text(plat::Window tree, plat::TreeItem item) {
    char text[kTreeTextSize];
    return TreeItemText(tree, item, text, sizeof text) == 0 ? std::string(text) : std::string();
}

// The listed base that an item belongs to: the one of its top ancestor.
BrowserBase* base_of_item(plat::Window tree, plat::TreeItem item) {
    plat::TreeItem top = item;
    while (plat::TreeItem parent = TreeParent(tree, top)) top = parent;
    // A base left without an item holds null, so a null top must not match it.
    for (auto& b : browser().bases)
        if (top && b->item == top) return b.get();
    return nullptr;
}

BrowserBase* base_named(const char* name) {
    if (!name) return nullptr;
    for (auto& b : browser().bases)
        if (std::strcmp(b->name, name) == 0) return b.get();
    return nullptr;
}

// A fresh selection from the user's choices with the base as its one
// marked base and the current base.
void initialise_selection(BrowserBase& b) {
    VuvodSelection& s = b.selection;
    // Zeroing comes first, then the stored choices, then the base name, so that loaded values
    // cannot replace this base as the current one. Zeroing also drops the old key pointers before
    // the strings behind them are cleared below.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    vuvod_selection_load(&s);
    str_copy_n(s.currentVuvod, b.name, sizeof s.currentVuvod);
    str_copy_n(s.slots[0].path, b.name, sizeof s.slots[0].path);
    s.selected[0] = 1;
    s.vuvodCount = 1;
    b.key_names.clear();
    b.key_values.clear();
    b.active = 1;
}

// --- filling the levels ---------------------------------------------------------------

// A base's compounds, each name cut at its first double blank.
void fill_compounds(plat::Window tree, plat::TreeItem item, BrowserBase& b) {
    ViewerInputBlock block;
    initialise_selection(b);
    str_copy_n(b.selection.compoundFilter, "*", sizeof b.selection.compoundFilter);
    str_copy_n(b.selection.experimentFilter, "*", sizeof b.selection.experimentFilter);
    TreeDeleteChildren(tree, item);
    std::vector<char*> names(kCompoundListMax + 1);
    std::vector<char> storage(static_cast<std::size_t>(kCompoundListMax) * (kCompoundLineChars + 1));
    const int n = vuvod_compound_list(b.name, names, storage, kCompoundListMax);
    for (int i = 0; i < n; ++i) {
        std::string name(names[static_cast<std::size_t>(i)]);
        // A line "ethyl acetate  C4H8O2" becomes "ethyl acetate"; single blanks stay. The item
        // text later serves as the folder name below ref, so nothing else may remain in it.
        if (const std::size_t cut = name.find("  "); cut != std::string::npos) name.resize(cut);
        TreeInsertItem(tree, item, name.c_str(), 1, kBrowserIconBase, kBrowserIconBase);
    }
}

// A compound's spectra and the files of its folder.
void fill_compound(plat::Window tree, plat::TreeItem item, BrowserBase& b, const std::string& compound) {
    if (!plain_component(compound)) return;
    ViewerInputBlock block;
    if (!b.active) initialise_selection(b);
    std::vector<std::string> spectra;
    b.browsing = 1;
    const int n = select_vuvod_spectra_ui(&b.selection, b.name, compound.c_str(), &spectra, kBrowserSpectraMax);
    b.browsing = 0;
    const std::string pattern = std::string(b.name) + "/ref/" + compound + "/*";
    std::array<char*, kBrowserFolderFiles + 1> files{};
    std::vector<char> buffer(static_cast<std::size_t>(kBrowserFolderFiles) * kSearchPathSize);
    const int found = search_files_to_list(pattern.c_str(), files.data(), buffer.data(), kBrowserFolderFiles);
    // A negative n adds nothing. Spectra and files both go in at level 2, so open_leaf has to find
    // out from the disk which kind was clicked.
    for (int i = 0; i < n && i < static_cast<int>(spectra.size()); ++i)
        TreeInsertItem(tree, item, spectra[static_cast<std::size_t>(i)].c_str(), 2, kBrowserIconSpectrum,
                       kBrowserIconSpectrum);
    for (int i = 0; i < found; ++i) {
        const std::string_view path(files[static_cast<std::size_t>(i)]);
        const std::size_t slash = path.find_last_of("/\\");
        const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
        const int icon = ends_with(name, ".mol") ? kBrowserIconMolecule : kBrowserIconFile;
        TreeInsertItem(tree, item, name.c_str(), 2, icon, icon);
    }
}

// The data path without a ".cpr" companion suffix.
std::string without_companion(const std::string& path) {
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    strip_companion_suffix(buffer.data(), "cpr");
    return std::string(buffer.data());
}

bool some_object_holds(ViewerState* state, const std::string& path) {
    if (!state) return false;
    // Both sides lose the suffix, so an object named x/1r counts as holding x/1r.cpr and the
    // spectrum is not loaded twice.
    const std::string wanted = without_companion(path);
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[static_cast<std::size_t>(k)].get();
        if (!o) continue;
        for (int i = 0; i < o->data_set_count; ++i) {
            const char* name = data_set_name(o, i);
            if (name && without_companion(name) == wanted) return true;
        }
    }
    return false;
}

// A leaf: the experiment's 1D or 2D spectrum, else the file itself; a
// molecule or spectrum is loaded unless an object holds it already, any
// other file is shown as text.
void open_leaf(const BrowserBase& b, const std::string& compound, const std::string& leaf) {
    if (!plain_component(compound) || !plain_component(leaf)) return;
    const std::string folder = std::string(b.name) + "/ref/" + compound + "/" + leaf;
    // file_exists returns 0 for a file that is there. For a leaf "10" the tries are 10/1r.cpr,
    // 10/Arr.cpr and at last 10 itself, which is the case of a plain file in the compound's
    // folder.
    std::string path = folder + "/1r.cpr";
    if (file_exists(path.c_str()) != 0) path = folder + "/Arr.cpr";
    if (file_exists(path.c_str()) != 0) {
        path = folder;
        if (!ends_with(path, ".mol")) {
            show_text_window(path.c_str(), 0, -1);
            return;
        }
    }
    ShellRecord* viewer = viewer_shell();
    if (!viewer || some_object_holds(shell_viewer_state(viewer), path)) return;
    std::vector<std::string> names = {path};
    load_objects(names, nullptr, 0, 0, 0, 0, 1, viewer, nullptr, nullptr);
    redraw_viewer(nullptr, viewer, nullptr);
}

// The compound and the item text of one selected spectrum path (user keys
// cut off): a molecule under the folder it lies in, a spectrum under the
// compound of its reference path.
void place_of_spectrum(std::string path, std::string* compound, std::string* text, int* icon) {
    // The keys are cut off in place, which leaves the string's own length unchanged; the resize
    // brings it down to the new terminator, or the searches below would still see the cut tail.
    strip_user_keys(path.data());
    path.resize(std::strlen(path.c_str()));
    if (path.find(".mol") != std::string::npos) {
        const std::size_t slash = path.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        // For b/ref/c/x.mol the folder is b/ref/c, the compound c and the text x.mol. A bare x.mol
        // gives an empty compound.
        const std::size_t above = folder.find_last_of("/\\");
        *compound = above == std::string::npos ? folder : folder.substr(above + 1);
        *text = slash == std::string::npos ? path : path.substr(slash + 1);
        *icon = kBrowserIconMolecule;
        return;
    }
    char base[kVuvodPathSize], comp[kVuvodPathSize], spectrum[kVuvodPathSize], file[kVuvodPathSize];
    // With its terminator the shortened path fits into kVuvodPathSize characters, the size of each
    // of the four buffers that receive its parts.
    std::string bounded = path.substr(0, kVuvodPathSize - 1);
    sql_split_ref_path(bounded.c_str(), base, comp, spectrum, file);
    *compound = comp;
    *text = spectrum;
    *icon = kBrowserIconSpectrum;
}

}  // namespace

// --- opening ------------------------------------------------------------------------------

void open_vuvod_browser_window(plat::Window, void* window, void*) {
    if (is_open()) return;
    VuvodBrowser& g = browser();
    g.window = TreeWindow{};
    g.bases.clear();
    auto* viewer = static_cast<ShellRecord*>(window);
    g.viewer = viewer && plat::window_valid(viewer->window) ? viewer->window : ToplevelGet();
    std::unique_ptr<char*[]> names;
    std::unique_ptr<char[]> buffer;
    const int n = sql_list_sbases(&names, &buffer, 0, 1);
    if (n < 1) return;
    std::vector<const char*> texts;
    for (int i = 0; i < n && i < kVuvodSlots && names[i]; ++i) {
        auto b = std::make_unique<BrowserBase>();
        str_copy_n(b->name, names[i], sizeof b->name);
        // The text points into the heap record, which stays where it is when the unique_ptr moves
        // into the list or the list grows.
        texts.push_back(b->name);
        g.bases.push_back(std::move(b));
    }
    // Levels and icons are sized before the closing null joins the texts, so they have one entry
    // per base and none for the null.
    const std::vector<int> levels(texts.size(), 0);
    const std::vector<int> icons(texts.size(), kBrowserIconBase);
    texts.push_back(nullptr);
    if (tree_window_create(&g.window, kBrowserTitle, texts, levels, 0, icons, icons, 0, vuvod_browser_expand,
                           vuvod_browser_filter) != 0)
        return;
    plat::TreeItem item = plat::tree_child(g.window.tree, nullptr);  // the first top item
    // Items and bases are paired by position, so the tree must keep its top items in the order of
    // the texts. If it has fewer items, the remaining bases keep null.
    for (auto& b : g.bases) {
        b->item = item;
        item = item ? plat::tree_next(g.window.tree, item) : nullptr;
    }
}

// Rebuilds a browser that is open, with a newly read list of bases and the given viewer; a closed
// one stays closed. Filter choices held in the old base records are lost.
void open_vuvod_browser(ShellRecord* viewer) {
    if (!is_open()) return;
    tree_window_destroy(&browser().window);
    open_vuvod_browser_window(nullptr, viewer, nullptr);
}

// --- clicks --------------------------------------------------------------------------------

void vuvod_browser_expand(TreeWindow* window, TreeSelection* selection, int) {
    if (!window || !window->tree || !selection || !selection->item) return;
    const plat::Window tree = window->tree;
    BrowserBase* b = base_of_item(tree, selection->item);
    if (!b || is_db_name(b->name)) return;
    switch (selection->depth) {
        case 0:
            // A level is filled only while it has no children, so a further click leaves a
            // filtered listing as it is, while a level that came back empty is queried again.
            if (!selection->has_children) fill_compounds(tree, selection->item, *b);
            return;
        case 1:
            if (!selection->has_children) fill_compound(tree, selection->item, *b, item_text(tree, selection->item));
            return;
        case 2:
            open_leaf(*b, item_text(tree, TreeParent(tree, selection->item)), item_text(tree, selection->item));
            return;
        default:
            return;
    }
}

void vuvod_browser_filter(TreeWindow* window, TreeSelection* selection, int) {
    if (!window || !window->tree || !selection || !selection->item || selection->depth != 0) return;
    BrowserBase* b = base_of_item(window->tree, selection->item);
    if (!b || is_db_name(b->name)) return;
    // The forms run before the deletion, so a cancelled filter leaves the present listing in
    // place.
    if (prepare_vuvod_selection(b->name) != 0) return;
    TreeDeleteChildren(window->tree, selection->item);
    fill_filtered_vuvod(window, selection->item, 0);
}

// --- filters -------------------------------------------------------------------------------

int prepare_vuvod_selection(const char* name) {
    BrowserBase* b = base_named(name);
    if (!b) return -1;
    if (!b->active) initialise_selection(*b);
    VuvodSelection& s = b->selection;
    if (select_from_sbases(&s, 1, 0, 1, 0, 1, 0, 1, 0) != 1) {
        // Without the active mark the next use starts from the stored choices again, not from what
        // a declined form may have changed.
        b->active = 0;
        return -1;
    }
    if (s.evaluateMolecule) {
        if (edit_sum_formula(s.sumFormula) != 1) {
            b->active = 0;
            return -1;
        }
        s.evaluateFormula = 1;
    }
    if (!s.evaluateKeys) {
        s.keyCount = 0;
        return 0;
    }
    const char* bases[] = {b->name, nullptr};
    // The form edits local copies, so cancelling it leaves the strings that the selection points
    // to untouched.
    std::vector<std::string> key_names, key_values;
    int any_match = s.keysAnyMatch;
    if (edit_spectrum_user_keys(bases, &key_names, &key_values, &any_match, 0, "*", 1) != 1) return -1;
    // This frees the strings of an earlier filter while the selection still points to them, so the
    // pointers and keyCount must be renewed before the selection is used again.
    b->key_names = std::move(key_names);
    b->key_values = std::move(key_values);
    // Names and values are used in pairs and the shortest limit wins: 3 names with 2 values give
    // at most 2 keys.
    const std::size_t n =
        std::min({b->key_names.size(), b->key_values.size(), static_cast<std::size_t>(kVuvodMaxKeys)});
    for (std::size_t i = 0; i < n; ++i) {
        // These pointers hold only as long as neither vector nor its strings change.
        s.keyNames[i] = b->key_names[i].data();
        s.keyValues[i] = b->key_values[i].data();
    }
    s.keyCount = static_cast<int>(n);
    s.keysAnyMatch = any_match;
    return 0;
}

int fill_filtered_vuvod(TreeWindow* window, plat::TreeItem item, int limit) {
    if (!window || !window->tree || !item) return -1;
    const plat::Window tree = window->tree;
    BrowserBase* b = base_of_item(tree, item);
    if (!b) return -1;
    ViewerInputBlock block;
    if (!b->active) initialise_selection(*b);
    std::vector<std::string> paths;
    if (vuvod_select_spectra_paths(&b->selection, &paths, kBrowserSpectraMax, kAllKinds, kAllDims, 1) < 0) return -1;
    if (paths.size() > static_cast<std::size_t>(kBrowserSpectraMax)) paths.resize(kBrowserSpectraMax);
    // With limit set, a result that reaches the maximum less one is refused before any item is
    // added: were the maximum 100, 99 paths would fail and 98 would be listed.
    if (limit && paths.size() >= static_cast<std::size_t>(kBrowserSpectraMax - 1)) return -1;
    for (const std::string& path : paths) {
        std::string compound, text;
        int icon = kBrowserIconSpectrum;
        place_of_spectrum(path, &compound, &text, &icon);
        // Paths of one compound share a single item, whatever their order. Spectra are added
        // without such a lookup, so the caller has to delete an old listing first, as
        // vuvod_browser_filter does.
        plat::TreeItem parent = TreeFindChild(tree, item, compound.c_str());
        if (!parent) parent = TreeInsertItem(tree, item, compound.c_str(), 1, kBrowserIconBase, kBrowserIconBase);
        if (parent) TreeInsertItem(tree, parent, text.c_str(), 2, icon, icon);
    }
    return 0;
}

// The pointer leads into the base's own record and ends when the browser is opened anew. It is
// also returned for a base whose selection is not initialised, which
// vuvod_browser_selection_active tells apart.
VuvodSelection* vuvod_selection_for(const char* name) {
    BrowserBase* b = base_named(name);
    return b ? &b->selection : nullptr;
}

TreeWindow* vuvod_browser_window() { return &browser().window; }

// An unknown name gives 0, just like a listed base whose selection is not initialised.
int vuvod_browser_selection_active(const char* name) {
    const BrowserBase* b = base_named(name);
    return b ? b->active : 0;
}
