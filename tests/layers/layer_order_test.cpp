// The folders of src/ are layers: a file may include headers of its own
// layer and of lower ones only. This test reads every #include "folder/...",
// #include <folder/...> and relative #include "../folder/..." below src/ and
// names each one that points upward, except those listed in
// allowed_upward_includes.txt (a list that may only shrink: an entry no file
// needs any more is reported as well).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Layer of a folder, lowest first; -1 for a name that is not a folder of src/.
// The tool folders are six domains (the layer list of CMakeLists.txt): the
// spectra (peaks, patterns, chemistry and vuvod share it), bucket tables,
// statistics, profiling, verification and the series tools with the batch
// interpreter. viewer/model sits below the rest of viewer.
int layer_of(const std::string& path) {
    static const std::vector<std::pair<std::string, int>> kLayers = {
        {"platform", 1},     {"toolkit", 2},    {"data", 3},         {"display", 4},
        {"viewer/model", 5}, {"numerics", 6},   {"forms", 6},        {"peaks", 7},
        {"patterns", 7},     {"chemistry", 7},  {"vuvod", 7},        {"buckets", 8},
        {"statistics", 9},   {"profiling", 10}, {"verification", 11}, {"tools", 12},
        {"viewer", 13},
    };
    for (const auto& [folder, layer] : kLayers) {
        if (path.compare(0, folder.size() + 1, folder + "/") == 0) return layer;
    }
    return -1;
}

// One include that points upward: "src/data/a.cpp:12: viewer/b.h".
struct UpwardInclude {
    std::string file;  // relative to the tree's root, e.g. src/data/a.cpp
    int line = 0;
    std::string target;  // as written, e.g. viewer/b.h or ../viewer/b.h
    bool angle = false;  // written as <viewer/b.h>
};

// The header an include names, relative to src/: a quoted "./" or "../"
// path from the including file's folder, any other as written (src/ is on
// the include path); "" for a relative path that leaves src/.
std::string included_below_src(const std::string& includer, const std::string& target, bool angle) {
    if (angle || (target.rfind("./", 0) != 0 && target.rfind("../", 0) != 0)) return target;
    const std::string resolved = (fs::path(includer).parent_path() / target).lexically_normal().generic_string();
    return resolved.rfind("..", 0) == 0 ? std::string() : resolved;
}

// Every upward include of the source files below root/src, sorted by file
// and line.
std::vector<UpwardInclude> upward_includes(const fs::path& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<UpwardInclude> found;
    const fs::path src = root / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".hpp") continue;
        const std::string below_src = fs::relative(entry.path(), src).generic_string();
        const int own = layer_of(below_src);
        std::ifstream in(entry.path());
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            if (text.find("include") == std::string::npos) continue;
            std::smatch m;
            if (!std::regex_search(text, m, kInclude)) continue;
            const bool angle = m[1].str() == "<";
            const std::string target = m[2].str();
            const int layer = layer_of(included_below_src(below_src, target, angle));
            if (own < 0 || layer < 0 || layer <= own) continue;
            found.push_back({"src/" + below_src, line, target, angle});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return found;
}

// The allow-list: lines "src/file include/path"; '#' starts a comment.
std::set<std::pair<std::string, std::string>> read_allow_list(const fs::path& path) {
    std::set<std::pair<std::string, std::string>> allowed;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        text = text.substr(0, text.find('#'));
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const auto gap = text.find_first_of(" \t", first);
        const auto second = text.find_first_not_of(" \t", gap);
        const auto end = text.find_first_of(" \t\r", second);
        if (gap == std::string::npos || second == std::string::npos) continue;
        allowed.emplace(text.substr(first, gap - first), text.substr(second, end - second));
    }
    return allowed;
}

// The failures of a tree against an allow-list: one line per upward include
// not on the list, and one per list entry that no include needs.
std::vector<std::string> layer_failures(const fs::path& root, const fs::path& allow_list) {
    auto allowed = read_allow_list(allow_list);
    std::set<std::pair<std::string, std::string>> used;
    std::vector<std::string> failures;
    for (const auto& inc : upward_includes(root)) {
        const auto key = std::make_pair(inc.file, inc.target);
        if (allowed.count(key)) {
            used.insert(key);
            continue;
        }
        const std::string written = inc.angle ? "<" + inc.target + ">" : "\"" + inc.target + "\"";
        failures.push_back(inc.file + ":" + std::to_string(inc.line) + ": includes " + written +
                           " from a higher layer");
    }
    for (const auto& key : allowed) {
        if (!used.count(key)) {
            failures.push_back(allow_list.filename().string() + ": \"" + key.first + " " +
                               key.second + "\" is no longer needed; remove it");
        }
    }
    return failures;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

TEST(LayerOrder, SourceTreeKeepsTheOrder) {
    const fs::path root = fs::path(VEXA_TEST_DATA_DIR).parent_path().parent_path();
    ASSERT_TRUE(fs::is_directory(root / "src")) << root;
    const fs::path allow_list = root / "tests/layers/allowed_upward_includes.txt";
    const auto failures = layer_failures(root, allow_list);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // The list has come down to its comment header: no upward include is left.
    EXPECT_TRUE(read_allow_list(allow_list).empty());
}

// A generated tree: one upward include per kind of step the order forbids,
// beside includes the order allows.
TEST(LayerOrder, GeneratedTreeNamesEachUpwardIncludeAndStaleEntry) {
    vexa_test::TempDir dir;
    const fs::path root = dir.path();
    const auto write = [&](const std::string& name, const std::string& text) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    };
    write("src/platform/a.h", "#pragma once\n#include <vector>\n");
    write("src/data/b.cpp",
          "#include \"data/b.h\"\n#include \"toolkit/t.h\"\n\n#include \"viewer/Viewer_x.h\"\n");
    write("src/display/c.cpp", "// #include \"peaks/p.h\" stays a comment\n"
                               "  #  include \"numerics/n.h\"\n");
    write("src/viewer/model/m.h", "#include \"display/d.h\"\n#include \"viewer/Viewer_w.h\"\n");
    write("src/peaks/p.cpp", "#include \"patterns/q.h\"\n#include \"viewer/model/m.h\"\n"
                             "#include \"viewer/Viewer_w.h\"\n");
    write("src/numerics/n.cpp", "#include \"forms/f.h\"\n#include \"patterns/q.h\"\n");
    write("src/data/e.cpp", "#include <vector>\n#include <viewer/Viewer.h>\n#include \"../viewer/Viewer.h\"\n"
                            "#include \"../toolkit/t.h\"\n#include \"./e.h\"\n#include <toolkit/t.h>\n");
    write("src/viewer/v.cpp", "#include \"peaks/p.h\"\n#include \"viewer/model/m.h\"\n");
    // The tool domains: a lower one may not include a higher one.
    write("src/buckets/k.cpp", "#include \"vuvod/u.h\"\n#include \"statistics/s.h\"\n");
    write("src/vuvod/u.cpp", "#include \"peaks/p.h\"\n#include \"buckets/k.h\"\n");
    write("src/profiling/f.cpp", "#include \"statistics/s.h\"\n#include \"verification/v.h\"\n");
    write("src/tools/t.cpp", "#include \"peaks/p.h\"\n#include \"verification/v.h\"\n");
    write("allow.txt", "# upward includes still left\n"
                       "src/numerics/n.cpp patterns/q.h\n"
                       "src/forms/gone.cpp viewer/Viewer_w.h\n");

    const std::vector<std::string> expected = {
        "src/buckets/k.cpp:2: includes \"statistics/s.h\" from a higher layer",
        "src/data/b.cpp:4: includes \"viewer/Viewer_x.h\" from a higher layer",
        "src/data/e.cpp:2: includes <viewer/Viewer.h> from a higher layer",
        "src/data/e.cpp:3: includes \"../viewer/Viewer.h\" from a higher layer",
        "src/display/c.cpp:2: includes \"numerics/n.h\" from a higher layer",
        "src/peaks/p.cpp:3: includes \"viewer/Viewer_w.h\" from a higher layer",
        "src/profiling/f.cpp:2: includes \"verification/v.h\" from a higher layer",
        "src/viewer/model/m.h:2: includes \"viewer/Viewer_w.h\" from a higher layer",
        "src/vuvod/u.cpp:2: includes \"buckets/k.h\" from a higher layer",
        "allow.txt: \"src/forms/gone.cpp viewer/Viewer_w.h\" is no longer needed; remove it",
    };
    EXPECT_EQ(layer_failures(root, root / "allow.txt"), expected);

    // With the upward includes gone the tree passes.
    write("src/data/b.cpp", "#include \"data/b.h\"\n");
    write("src/data/e.cpp", "#include \"../toolkit/t.h\"\n#include <data/b.h>\n");
    write("src/display/c.cpp", "#include \"data/b.h\"\n");
    write("src/peaks/p.cpp", "#include \"viewer/model/m.h\"\n");
    write("src/buckets/k.cpp", "#include \"vuvod/u.h\"\n");
    write("src/vuvod/u.cpp", "#include \"peaks/p.h\"\n");
    write("src/profiling/f.cpp", "#include \"statistics/s.h\"\n");
    write("src/viewer/model/m.h", "#include \"display/d.h\"\n");
    write("allow.txt", "src/numerics/n.cpp patterns/q.h\n");
    EXPECT_EQ(layer_failures(root, root / "allow.txt"), std::vector<std::string>{});

    // An allow-list of its comment header only: an upward include fails, a
    // tree without one passes.
    write("allow.txt", "# upward includes still left\n# one a line\n");
    EXPECT_EQ(layer_failures(root, root / "allow.txt"),
              std::vector<std::string>{"src/numerics/n.cpp:2: includes \"patterns/q.h\" from a higher layer"});
    write("src/numerics/n.cpp", "#include \"forms/f.h\"\n");
    EXPECT_EQ(layer_failures(root, root / "allow.txt"), std::vector<std::string>{});
}

}  // namespace
