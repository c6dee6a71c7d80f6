// Web look-ups of compounds through a stub browser named in the ini file,
// the database ids of compounds, and the getting-started texts.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "forms/forms_fixture.h"
#include "common/temp_dir.h"
#include "patterns/pattern.h"
#include "toolkit/err_lib.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_lookup.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::read_file;

// Queues the OK answer for one message box. It has to be called before the look-up that shows the
// box, because the look-up returns only after the box has been answered.
void lookup_ok() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }

// A browser that writes its argument count and arguments, one a line, to
// "<dir>/argv" (through a temporary name, so that a reader never sees half).
class LookupTest : public forms_test::FormsTest {
protected:
    // Builds the stub browser as an executable shell script and names it in the ini file. The
    // script's first output line is its argument count, so a URL split into two words would show
    // as "2" instead of "1".
    void SetUp() override {
        FormsTest::SetUp();
        browser_ = dir_.write("bin/browser", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                                                 dir_.file("argv.tmp") + "\" && mv \"" + dir_.file("argv.tmp") +
                                                 "\" \"" + dir_.file("argv") + "\"\n");
        ::chmod(browser_.c_str(), 0755);
        write_ini(browser_);
    }
    // Drops the cached settings, which name a browser inside this test's own folder, before the
    // base fixture finishes.
    void TearDown() override {
        registry_reset_cache();
        FormsTest::TearDown();
    }
    void write_ini(const std::string& browser) {
        // One host ends in a slash and the other does not. The expected URLs have a single slash
        // after either host, so both ways of writing the setting are covered.
        dir_.write("korvel.ini", "[Morvena-Vexa]\nHtmlBrowser=" + browser +
                                     "\nCompoundDatabaseHost=https://pc.test/\nMetaboliteDatabaseHost=https://hm.test\n");
        // A setting read earlier may still be cached, so a rewritten ini file takes effect only
        // after this reset.
        registry_reset_cache();
    }
    // The arguments the browser got (argument count first); empty when it
    // did not run within 10 s.
    std::vector<std::string> browser_argv() {
        const std::string out = dir_.file("argv");
        // The look-up can return before the script has finished, so the file is polled every 5 ms.
        // The deadline uses the steady clock, which changes of the system time do not move.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<std::string> lines;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Removing the file makes the next call wait for the next browser run instead of reading
        // this answer again.
        std::filesystem::remove(out);
        return lines;
    }
    // A spectra base with compound "citrate" and its alternative names.
    std::string base_with_names(const std::string& names) {
        // Writes the names file of citrate only. The "info" path that tests derive from this base
        // is never created; it merely tells the look-up which compound folder is meant.
        dir_.write("sb/ref/citrate/compound_names", names);
        dir_.write("sb/vuvod.contents", "");
        return dir_.file("sb");
    }

    std::string browser_;
};

TEST(LookupNames, PercentEncodingAndAcidSuffix) {
    EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
    // Bytes other than letters, digits and "-._~" become "%" and two upper-case hex digits. The
    // encoding goes byte by byte, so the two UTF-8 bytes C3 A9 give "%C3%A9".
    EXPECT_EQ(percent_encode("a\"b&c;d/e+f#g h\n\xC3\xA9"), "a%22b%26c%3Bd%2Fe%2Bf%23g%20h%0A%C3%A9");
    std::string out;
    split_acid_suffix("aceticacid", &out);
    EXPECT_EQ(out, "acetic acid");
    // The space goes in before "acid" even where one already stands, so "acetic acid" gets two.
    // The URL tests below therefore expect "%20%20" or "++" in such names.
    split_acid_suffix("acetic acid", &out);
    EXPECT_EQ(out, "acetic  acid");
    split_acid_suffix("Acid", &out);  // only the lower-case word
    EXPECT_EQ(out, "Acid");
    // A null name must also overwrite the output, which still holds "Acid" from the call before.
    split_acid_suffix(nullptr, &out);
    EXPECT_EQ(out, "");
}

TEST_F(LookupTest, DatabaseIdFromOwnNameOrAlternativeNames) {
    const std::string base = base_with_names("citric acid\npubchem: 702 more\nHMDB:  hmdb0000094\n");
    const std::string info = base + "/ref/citrate/info";
    std::string id;
    // The tag matches whatever its case, and the id ends at the next blank: "pubchem: 702 more"
    // gives "702".
    EXPECT_EQ(find_database_id(info.c_str(), "citrate", "PUBCHEM", &id), 0);
    EXPECT_EQ(id, "702");
    EXPECT_EQ(find_database_id(info.c_str(), "citrate", "HMDB", &id), 0);
    // Blanks after the colon are skipped and the id comes back in upper case, although the file
    // has "hmdb0000094".
    EXPECT_EQ(id, "HMDB0000094");
    // An id in the compound's own name wins.
    EXPECT_EQ(find_database_id(info.c_str(), "citrate pubchem:311", "PUBCHEM", &id), 0);
    EXPECT_EQ(id, "311");
    // The path still leads to citrate's names, which do hold a PubChem id, but they must not be
    // used for another compound's name.
    EXPECT_EQ(find_database_id(info.c_str(), "lactate", "PUBCHEM", &id), -1);
    EXPECT_EQ(find_database_id(nullptr, "citrate", "PUBCHEM", &id), -1);
    // The names file is found here, but no line of it carries this tag.
    EXPECT_EQ(find_database_id(info.c_str(), "citrate", "CHEBI", &id), -1);
}

// With an id the URL goes straight to the compound's page, otherwise it is a search. Without a
// name the compound search uses the masses with three decimals: equal limits give one value,
// 180.000, and different ones a range, 180.000:181.000. The metabolite search writes a blank as
// "+" and a real plus as "%2B", while the compound search writes a blank as "%20".
TEST_F(LookupTest, UrlsOfTheLookUps) {
    const std::string base = base_with_names("pubchem: 702\nhmdb: hmdb0000094\n");
    const std::string info = base + "/ref/citrate/info";
    const std::string term = "https://pc.test/entrez/query.fcgi?cmd=search&db=pccompound&term=";
    struct Case {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {compound_lookup_url(nullptr, "citric acid", 0, 0), term + "citric%20%20acid"},
        {compound_lookup_url(nullptr, "citricacid", 0, 0), term + "citric%20acid"},
        {compound_lookup_url(info.c_str(), "citrate", 0, 0), "https://pc.test/summary/summary.cgi?cid=702"},
        {compound_lookup_url(nullptr, nullptr, 180.0, 180.0), term + "180.000[mw]"},
        {compound_lookup_url(nullptr, "", 180.0, 181.0), term + "180.000:181.000[mw]"},
        {metabolite_lookup_url(nullptr, "citric acid"), "https://hm.test/search/search?query=citric++acid"},
        {metabolite_lookup_url(nullptr, "a+b c"), "https://hm.test/search/search?query=a%2Bb+c"},
        {metabolite_lookup_url(info.c_str(), "citrate"),
         "https://hm.test/scripts/show_card.cgi?METABOCARD=HMDB0000094"},
        {metabolite_lookup_url(info.c_str(), "hmdb: hmdb0000094"),
         "https://hm.test/scripts/show_card.cgi?METABOCARD=HMDB0000094"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.url, c.expected);
}

TEST_F(LookupTest, BrowserGetsOneEncodedUrlArgument) {
    // The name is full of characters that a command line would split or interpret. They must
    // arrive encoded, inside one argument.
    ASSERT_EQ(compound_web_lookup(nullptr, "a\"b&c;d/e+f", 0, 0), 0);
    const std::vector<std::string> argv = browser_argv();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], "1");  // argv is [browser, URL]
    EXPECT_EQ(argv[1], "https://pc.test/entrez/query.fcgi?cmd=search&db=pccompound&term=a%22b%26c%3Bd%2Fe%2Bf");

    ASSERT_EQ(metabolite_web_lookup(nullptr, "x; rm -rf /"), 0);
    const std::vector<std::string> second = browser_argv();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1], "https://hm.test/search/search?query=x%3B+rm+-rf+%2F");

    // A browser that cannot be started gives -1 and nothing else.
    write_ini(dir_.file("bin/missing"));
    // The failure is reported by the return value alone; no message box may appear.
    EXPECT_EQ(compound_web_lookup(nullptr, "citrate", 0, 0), -1);
    EXPECT_TRUE(shown().empty());
}

TEST_F(LookupTest, DataSetLookUpUsesTheCompoundOfItsPath) {
    const std::string base = base_with_names("pubchem: 311\n");
    std::unique_ptr<ViewerObject> o = new_object(kKind1D);
    const std::string path = base + "/ref/citrate/1H/1r.cpr";
    // The compound is taken from the data set's path, here the folder "citrate" above "1H/1r.cpr".
    // The copy is bounded by the size of the header's path field.
    std::snprintf(object_data_header(o.get(), 0)->path, kFbPathSize, "%s", path.c_str());
    ASSERT_EQ(compound_lookup(o.get(), 0, kLookupCompound), 0);
    std::vector<std::string> argv = browser_argv();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], "https://pc.test/summary/summary.cgi?cid=311");
    ASSERT_EQ(compound_lookup(o.get(), 0, kLookupMetabolite), 0);
    argv = browser_argv();
    ASSERT_EQ(argv.size(), 2u);
    // The names file has a PubChem id but no HMDB id, so the metabolite look-up falls back to a
    // search for the folder name.
    EXPECT_EQ(argv[1], "https://hm.test/search/search?query=citrate");
    EXPECT_EQ(compound_lookup(o.get(), 1, kLookupCompound), -1);  // no such data set

    // The popup entry clears the popup flag and looks up the popup data set.
    std::unique_ptr<ViewerState> s = new_viewer_state();
    ShellRecord shell{};
    // The menu command finds its viewer through the shell's client data, so a bare shell record
    // with this one field set is enough to call it.
    shell.client_data = s.get();
    s->popup = PopupContext{0, 0, o.get(), -1, 0, 1};
    search_pubchem_cmd(nullptr, &shell, nullptr);
    EXPECT_EQ(s->popup.active, 0);
    argv = browser_argv();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], "https://pc.test/summary/summary.cgi?cid=311");
}

// An object with one data set on an index axis (value = point + 0.5) in
// the rectangle {0, 0, 1000, 400} and a pattern of two items.
struct PatternObject {
    // Keeps the pattern next to the object, since the tests store the pattern's address in the
    // object's list. A PatternObject must therefore not be moved once that is done.
    std::unique_ptr<ViewerObject> object;
    Pattern pattern{};
};

// Does not attach the pattern, so a test can first check the object without one. The rectangle and
// the region have the same extent, 1000 by 400, so one pixel is one point: x 300 is value 300.5.
void lookup_pattern_object(PatternObject* p, ObjectKind kind) {
    p->object = new_object(kind);
    ViewerObject* o = p->object.get();
    SpectrumHeader* h = object_data_header(o, 0);
    h->DataTypeCode = kDataIndexAxis;
    h->dim_code = kind == kKind1D ? 1 : 2;
    h->SI[0] = h->SI[1] = 1000;
    *object_data_region(o, 0) = Region{0, 400, 0, 1000};
    o->data_sets[0].rect = GrRect{0, 0, 1000, 400};
    p->pattern.count = 2;
    p->pattern.items.resize(3);
    PatternItem& a = p->pattern.items[0];
    // The ":3" is not part of the compound's name; the look-up must drop it before it builds the
    // URL.
    std::strcpy(a.name, "citric acid:3");
    a.w2_high = 310.0f, a.w2_low = 290.0f, a.w1_high = 110.0f, a.w1_low = 90.0f;
    PatternItem& b = p->pattern.items[1];
    std::strcpy(b.name, "lactate");
    b.w2_high = 600.0f, b.w2_low = 500.0f, b.w1_high = 300.0f, b.w1_low = 200.0f;
}

TEST_F(LookupTest, PatternBoxUnderThePointerNamesTheCompound) {
    PatternObject p2;
    lookup_pattern_object(&p2, kKind2D);
    ViewerObject* o = p2.object.get();
    lookup_ok();
    // Nothing is attached yet, so this ends with the "no pattern" text, a different one from that
    // of a pointer beside every box.
    EXPECT_EQ(pattern_compound_lookup(o, 300, 100, kLookupCompound), -1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, kNoPatternText);

    o->patterns.push_back(&p2.pattern);
    // Pointer (300, 100) is at values (300.5, 100.5): strictly inside item 0.
    ASSERT_EQ(pattern_compound_lookup(o, 300, 100, kLookupMetabolite), 0);
    std::vector<std::string> argv = browser_argv();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], "https://hm.test/search/search?query=citric++acid");
    // On the box's edge (w1 110.0 is not strictly inside): no hit.
    EXPECT_EQ(pattern_compound_lookup(o, 300, 109, kLookupCompound), 0);
    // Only takes away the file of the run just started, so that a later check cannot read it as
    // its own.
    browser_argv();
    lookup_ok();
    EXPECT_EQ(pattern_compound_lookup(o, 300, 110, kLookupCompound), -1);
    EXPECT_EQ(shown().back().text, kNoPatternHitText);

    // A 1D data set needs only the axis-2 bounds.
    PatternObject p1;
    lookup_pattern_object(&p1, kKind1D);
    p1.object->patterns.push_back(&p1.pattern);
    // Point 550.5 lies in lactate's axis-2 range of 500 to 600. The height 390 is outside its
    // axis-1 range of 200 to 300, so a 2D object would miss here.
    ASSERT_EQ(pattern_compound_lookup(p1.object.get(), 550, 390, kLookupCompound), 0);
    argv = browser_argv();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], "https://pc.test/entrez/query.fcgi?cmd=search&db=pccompound&term=lactate");
}

TEST_F(LookupTest, GettingStartedTexts) {
    const std::pair<int, const char*> table[] = {
        {1, "verification_basics.txt"}, {2, "zanthe_basics.txt"},      {4, "multiintegrate_basics.txt"},
        {9, "algebra_basics.txt"},      {10, "preparation_basics.txt"}, {11, "statistics_basics.txt"},
        {12, "davured_basics.txt"},     {15, "drugdiscovery_basics.txt"},
    };
    for (const auto& [tool, text] : table) EXPECT_STREQ(getting_started_text(tool), text) << tool;
    // Numbers without a text give null, so a caller has to test the result before using it as a
    // file name.
    for (int tool : {0, 3, 5, 14, 16}) EXPECT_EQ(getting_started_text(tool), nullptr) << tool;
    // The general viewer opens nothing.
    set_tool_id(0);
    // With tool 0 the command returns without a message box, and it accepts null for all three
    // arguments.
    how_to_start_cmd(nullptr, nullptr, nullptr);
    EXPECT_TRUE(shown().empty());
}

}  // namespace
