// Files and folders dropped on a viewer window, the data-file search below a
// dropped folder and the focus-lost handler.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "demo_data.h"
#include "display/multi_window.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_drop.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"
#include "vuvod/fselect.h"

namespace {

namespace fs = std::filesystem;

// One call of the wildcard search as the double saw it.
struct DropSearchCall {
    std::string pattern, result, error;
    // The global ui_mode as it stood during the call, since the search changes it only for a
    // while.
    int ui_mode;
};
std::vector<DropSearchCall> g_drop_searches;
// Lines the double writes into the result file (none: no result file).
std::vector<std::string> g_drop_result_lines;
bool g_drop_search_real = false;  // pass the call on to the real search

// Stands in for the wildcard search and records each call before doing anything else. It returns
// the number of lines written to the result file; with no lines prepared it returns 0 and creates
// neither work file.
int drop_search_double(char* pattern, const char* result, const char* error, int kind) {
    g_drop_searches.push_back({pattern, result, error, ui_mode});
    if (g_drop_search_real) {
        // The real search runs with this double taken out for the call.
        const WildcardSearchRun mine = wildcard_file_search_set_run(nullptr);
        // With the double still installed this call would come straight back here and recurse
        // without end.
        const int n = wildcard_file_search(pattern, result, error, kind);
        wildcard_file_search_set_run(mine);
        return n;
    }
    if (g_drop_result_lines.empty()) return 0;
    std::ofstream out(result);
    for (const std::string& l : g_drop_result_lines) out << l << '\n';
    // Creates the error file as well, so a test can check that both work files are removed.
    std::ofstream(error).put('\n');
    return static_cast<int>(g_drop_result_lines.size());
}

// The double reports through globals, so SetUp empties them before every test and installs it
// last. TearDown puts the former search back before the base class cleans up.
class DropTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        g_drop_searches.clear();
        g_drop_result_lines.clear();
        g_drop_search_real = false;
        saved_ = wildcard_file_search_set_run(drop_search_double);
    }
    void TearDown() override {
        wildcard_file_search_set_run(saved_);
        LoaderTest::TearDown();
    }
    // A 1D data set of our own at path (its folders made).
    static std::string spectrum(const std::string& path) {
        // An empty string signals that writing failed; tests assert on it before they use the
        // path.
        return vexa_demo::write_1d(path, 256, 400.13, 10.0, 10.0, {{5.0, 1.0e6}}) == 0 ? path : "";
    }
    // The paths and origins of the data sets of every object, in order.
    static std::vector<std::string> loaded(ViewerState* s, std::vector<int>* origins = nullptr) {
        // Origins are appended in step with the paths, so equal indexes belong to the same data
        // set. An empty object slot is skipped.
        std::vector<std::string> out;
        for (int k = 0; k < s->object_count; ++k) {
            ViewerObject* o = s->objects[k].get();
            for (int i = 0; o && i < o->data_set_count; ++i) {
                out.push_back(object_data_header(o, i)->path);
                if (origins) origins->push_back(data_set_origin(o, i));
            }
        }
        return out;
    }
    // Takes the names by value because drop_files wants writable char pointers: they point into
    // these strings, which live until the call returns. A null pointer ends the list.
    static void drop(ShellRecord* w, std::vector<std::string> names) {
        std::vector<char*> list;
        for (std::string& n : names) list.push_back(n.data());
        list.push_back(nullptr);
        drop_files(w, list.data());
    }
    // Room for eight names plus the closing null pointer. Pointers start as a non-null dummy and
    // slots as 'x', so a null or a terminated name found later must have been written by the
    // search.
    struct Found {
        std::vector<char*> out = std::vector<char*>(9, reinterpret_cast<char*>(1));
        std::vector<char> slots = std::vector<char>(8 * kFoundNameSize, 'x');
        std::vector<std::string> names(int n) const {
            std::vector<std::string> r;
            for (int i = 0; i < n; ++i) r.emplace_back(out[static_cast<std::size_t>(i)]);
            return r;
        }
    };
    WildcardSearchRun saved_ = nullptr;
};

TEST_F(DropTest, SearchBuildsFiveDepthsOfEveryPatternInQuietMode) {
    Found f;
    // The folder holds nothing, so no path can be taken directly and each of the 13 patterns is
    // searched at all five depths, 65 calls in total.
    const std::string folder = dir_.file("empty");
    fs::create_directories(folder);
    EXPECT_EQ(search_data_files(folder.c_str(), f.out, f.slots, 8), 0);
    EXPECT_EQ(f.out[0], nullptr);
    std::vector<std::string> expected;
    // The order counts too: all depths of one pattern come before the next pattern, the shallowest
    // first.
    for (const char* p : {"1r", "*.tsv", "2rr", "1r.cpr", "Arr.cpr", "3rrr", "*.ft2", "*.dx", "*.mol", "*.sdf",
                          "*.histogram", "*.hist", "*.hdx"})
        for (const char* stars : {"", "/*", "/*/*", "/*/*/*", "/*/*/*/*"})
            expected.push_back(folder + stars + "/" + p);
    std::vector<std::string> seen;
    for (const DropSearchCall& c : g_drop_searches) {
        seen.push_back(c.pattern);
        EXPECT_EQ(c.ui_mode, kFileSearchUiMode);
        // The work files belong to this process.
        const std::string pid = std::to_string(static_cast<long>(::getpid()));
        EXPECT_EQ(fs::path(c.result).filename(), "file_search." + pid);
        EXPECT_EQ(fs::path(c.error).filename(), "file_search." + pid + ".error");
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ui_mode, 1);  // restored
}

TEST_F(DropTest, SearchTakesExistingPathsAndCleanResultLinesUpToMax) {
    const std::string folder = dir_.file("d");
    fs::create_directories(folder);
    dir_.write("d/1r", "x");
    const char* const patterns[] = {"1r", "*.tsv", nullptr};
    // Lines containing '#' are dropped wherever it stands, and surrounding blanks and tabs are
    // cut. With folder/1r already taken, /f/one and /f/three fill the limit of 3, so /f/four and
    // /f/five are left out.
    g_drop_result_lines = {"#" + folder + "/*/1r", "  /f/one  ", "/f/t#wo", "/f/three\t", "/f/four", "/f/five"};
    Found f;
    EXPECT_EQ(file_search(folder.c_str(), patterns, f.out, f.slots, 3), 3);
    EXPECT_EQ(f.names(3), (std::vector<std::string>{folder + "/1r", "/f/one", "/f/three"}));
    EXPECT_EQ(f.out[3], nullptr);
    // The existing path was not searched, and the search stopped at max.
    ASSERT_EQ(g_drop_searches.size(), 1u);
    // The second depth is the first one searched, because folder/1r at the first depth exists and
    // is taken as it is.
    EXPECT_EQ(g_drop_searches[0].pattern, folder + "/*/1r");
    // The work files are gone afterwards.
    EXPECT_FALSE(fs::exists(g_drop_searches[0].result));
    EXPECT_FALSE(fs::exists(g_drop_searches[0].error));

    // A long name is cut to its slot; max is bounded by the room given.
    g_drop_searches.clear();
    // The line is 251 characters long, more than a slot can hold with its terminator.
    g_drop_result_lines = {"/" + std::string(250, 'n')};
    Found g;
    // Starting at patterns + 1 leaves only *.tsv. The span has two entries, one of them for the
    // closing null, so a single name is returned although max is 5.
    EXPECT_EQ(file_search(folder.c_str(), patterns + 1, std::span<char*>(g.out.data(), 2), g.slots, 5), 1);
    EXPECT_EQ(std::strlen(g.out[0]), static_cast<std::size_t>(kFoundNameSize - 1));
    EXPECT_EQ(g.out[1], nullptr);
    // No folder finds nothing.
    EXPECT_EQ(file_search("", patterns, g.out, g.slots, 5), 0);
    // This entry pointed to the cut name from the call before, so the null shows that the list is
    // ended even when nothing is found.
    EXPECT_EQ(g.out[0], nullptr);
}

TEST_F(DropTest, DroppedFolderLoadsItsSpectraFoundThreeLevelsDown) {
    const std::string folder = dir_.file("run");
    // The folders a, pdata and 1 lie between the dropped folder and the file, so the match comes
    // from the pattern with three stars.
    const std::string a = spectrum(folder + "/a/pdata/1/1r");
    const std::string b = spectrum(folder + "/b/pdata/1/1r");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    g_drop_search_real = true;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputAddSameKind;
        // Through the window layer's drop event.
        ASSERT_TRUE(plat::inject_drop_files(w->window, {folder}));
        // The injected drop is handled by the event loop, so the objects are read only once it has
        // run dry.
        plat::run_until_idle();
        std::vector<int> origins;
        const std::vector<std::string> paths = loaded(s, &origins);
        // Compared as sets, since the order in which a directory search finds a and b is not
        // fixed.
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), (std::set<std::string>{a, b}));
        EXPECT_EQ(origins, (std::vector<int>{64, 64}));
        EXPECT_EQ(s->command_state, 0);
    });
    // In the replacing input mode names of one call each take an object of
    // their own, where a second call would replace the first one's data set.
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputReplaceCurrent;
        drop(w, {folder});
        EXPECT_EQ(loaded(s).size(), 2u);
    });
    // Recorded calls from both viewers are scanned, as the double notes each pattern even when it
    // hands the work to the real search.
    bool searched_depth3 = false;
    for (const DropSearchCall& c : g_drop_searches) searched_depth3 |= c.pattern == folder + "/*/*/*/1r";
    EXPECT_TRUE(searched_depth3);
}

TEST_F(DropTest, FolderSpectraLoadBeforeTheDroppedFilesAndBlanksAreCut) {
    const std::string folder = dir_.file("run");
    const std::string a = spectrum(folder + "/a/pdata/1/1r");
    const std::string f1 = spectrum(dir_.file("f1/pdata/1/1r"));
    const std::string f2 = spectrum(dir_.file("f2/pdata/1/1r"));
    const std::string f3 = spectrum(dir_.file("f3/pdata/1/1r"));
    ASSERT_FALSE(a.empty() || f1.empty() || f2.empty() || f3.empty());
    // Without this the double would report nothing found and the spectrum below the folder would
    // not load.
    g_drop_search_real = true;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputAddSameKind;
        // Trailing blanks are cut; a path of blanks only is never searched.
        drop(w, {f1 + "   ", "   ", folder, f2, f3});
        // The folder is third in the list, yet its spectrum a comes first; the files follow in the
        // order they were dropped, with f1 free of its trailing blanks.
        EXPECT_EQ(loaded(s), (std::vector<std::string>{a, f1, f2, f3}));
    });
    // rfind from position 0 is a prefix test: each searched pattern must lie below the folder, so
    // neither the files nor the blank entry started a search.
    for (const DropSearchCall& c : g_drop_searches) EXPECT_EQ(c.pattern.rfind(folder, 0), 0u) << c.pattern;
}

// Of 300 names the first 256, indexes 0 to 255, load in the order given and the rest are ignored.
TEST_F(DropTest, AtMost256DroppedFilesLoad) {
    const std::string first = spectrum(dir_.file("many/0/pdata/1/1r"));
    ASSERT_FALSE(first.empty());
    std::vector<std::string> names{first};
    for (int i = 1; i < 300; ++i) {
        const std::string to = dir_.file("many/" + std::to_string(i));
        // Copying the first folder gives each name a valid spectrum of its own without generating
        // it again.
        fs::copy(dir_.file("many/0"), to, fs::copy_options::recursive);
        names.push_back(to + "/pdata/1/1r");
    }
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputAddSameKind;
        drop(w, names);
        const std::vector<std::string> paths = loaded(s);
        EXPECT_EQ(paths, std::vector<std::string>(names.begin(), names.begin() + 256));
    });
    // Each name is a file, so the folder search is not used.
    EXPECT_TRUE(g_drop_searches.empty());
}

TEST_F(DropTest, RefusedCommandLoadsNothingAndFocusLossStopsTheCrosshair) {
    const std::string f1 = spectrum(dir_.file("f1/pdata/1/1r"));
    ASSERT_FALSE(f1.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->command_state = kCommandInteractive;
        // The answer must be queued before the drop, because the refused command puts up a message
        // box that has to be closed within the call.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        drop(w, {f1});
        EXPECT_EQ(s->object_count, 0);
        // The state is set back by hand so that the focus part and the closing of the viewer do
        // not run under an interactive command.
        s->command_state = 0;

        const GrRect rect{10, 10, 200, 150};
        crosshair_start(&rect, 50, 50, -1);
        // Without a crosshair known to be active, the 0 expected after the focus loss would prove
        // nothing.
        ASSERT_EQ(crosshair_state().active, 1);
        focus_lost(w->window, w, nullptr);
        EXPECT_EQ(crosshair_state().active, 0);
    });
}

}  // namespace
