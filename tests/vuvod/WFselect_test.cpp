// The data-tree file selection: the path dialog, the history files, the
// sorted list with its aligned columns, and the direct paths.
#include "vuvod/WFselect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;
using vexa_test::read_file;

// The tests write files below disk in the short folder, fill record_ and queue the user's answers
// with push() before calling spectra_title_search. The order matters because the dialogs open
// inside that call and take their steps from the queue. Settings and history files are looked up
// in dir_, a different folder from the data tree.
class DataTreeSelectTest : public FormsTest {
protected:
    // The data tree: its root must fit the 32-character partition field
    // wherever the temp folders are.
    std::string root() const { return short_->file("disk"); }
    // Returns the full path as written, so that a test can compare it with what the selection
    // hands back. One byte of content is enough because these tests look at paths and titles, not
    // at spectrum values.
    std::string add(const std::string& relative) const { return short_->write("disk/" + relative, "x"); }
    std::string session_file(const std::string& name) const { return dir_.file("home/MO_SESSION/" + name); }

    // Writes the path levels in order, starting with the partition. Levels beyond the end of f
    // keep their earlier contents: {root(), "other"} sets just partition and dataDir. The data
    // type is not among the eight fields, so tests that need one set record_.dataType themselves.
    static void fill(DataPathRecord& r, const std::vector<std::string>& f) {
        char* fields[] = {r.partition, r.dataDir, r.user, r.spectroscopy, r.name, r.expno, r.pdata, r.procno};
        // snprintf cuts a value that does not fit without reporting it. A long root would then
        // name another folder and the search would miss the files, which is why the tree lives in
        // a short folder.
        for (std::size_t i = 0; i < f.size() && i < 8; ++i) std::snprintf(fields[i], kDataPathFieldSize, "%s", f[i].c_str());
    }

    // Built with the fixture object, before SetUp runs, so a derived fixture can already add files
    // in its own SetUp.
    std::unique_ptr<vexa_test::TempDir> short_ = vexa_test::short_temp_dir();
    // Zeroed, so levels that a test does not fill are empty strings.
    DataPathRecord record_{};
    // Receives the picked paths from the front, and the tests expect a null entry after the last
    // one.
    char* list_[8] = {};
    char out_[1024] = {};
};

// Covers the whole way from the path dialog through the list to the returned paths, then the
// settings and history files left behind. Experiments 1, 2 and 10 show that the sort is numeric:
// by plain text, 10 would come before 2.
TEST_F(DataTreeSelectTest, SearchesSortsAndReturnsThePickedPaths) {
    const std::string p1 = add("data/guest/nmr/glu/1/pdata/1/1r");
    add("data/guest/nmr/glu/2/pdata/1/1r");
    const std::string p10 = add("data/guest/nmr/glu/10/pdata/1/1r");
    fill(record_, {root(), "data", "guest", "nmr", "glu", "*", "pdata", "1"});

    // The steps run in this order: the check sees the path dialog while it is open, OK leads on to
    // the list, and the second check reads that list before lines are picked.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Enter the file name");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogString, "Partition      :  ", 25},
                                                   {kDialogString, "Data directory :  ", 25},
                                                   {kDialogString, "User Name      :  ", 25},
                                                   {kDialogString, "Spectroscopy   :  ", 25},
                                                   {kDialogString, "Dataset name   :  ", 25},
                                                   {kDialogString, "Experiment #   :  ", 25},
                                                   {kDialogString, "Pdata          :  ", 25},
                                                   {kDialogString, "Processing #   :  ", 25},
                                                   {kDialogText, "Data type      :     1r ", 0},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogCheck, "show title        ", 0},
                                                   {kDialogCheck, "show nucleus      ", 0},
                                                   {kDialogCheck, "evaluate title    ", 0},
                                                   {kDialogString, "Title          :  ", 25}}));
              // Controls count from 0 in the order of the rows above, so 5 is the experiment field
              // and 13 the title pattern.
              EXPECT_EQ(text_of(d, 5), "*");
              EXPECT_FALSE(plat::window_enabled(d->controls[13]));  // title filter off
          }),
          plat::step_click("OK"),
          check_list([&](const plat::ScriptContext& c) {
              // The call allows 5 files but the title says 3, since no more than three were found.
              EXPECT_EQ(c.title, "Select up to 3 files");
              const std::vector<std::string> lines = list_lines(c);
              ASSERT_EQ(lines.size(), 3u);
              // Each column is padded to its widest entry. Experiment 10 needs two characters, so
              // 1 and 2 get an extra blank and the columns after them line up.
              EXPECT_EQ(lines[0], "   1: " + root() + "  guest glu 1  1 1r  ");
              EXPECT_EQ(lines[1], "   2: " + root() + "  guest glu 2  1 1r  ");
              EXPECT_EQ(lines[2], "   3: " + root() + "  guest glu 10 1 1r  ");
          }),
          plat::step_click_line(0), ctrl_click(2), plat::step_click("OK")});
    // The result 1 means that a choice was made and is not a count, as two paths are returned
    // here. ASSERT ends the test on failure, before a null list_ entry could be compared with a
    // string.
    ASSERT_EQ(spectra_title_search(nullptr, "header", &record_, list_, out_, sizeof out_, 5, 1), 1);
    // Strictly less, because the field also holds the terminating zero. A root of full field size
    // would have been cut by fill().
    ASSERT_LT(root().size(), kDataPathFieldSize);
    EXPECT_EQ(list_[0], std::string(p1));
    EXPECT_EQ(list_[1], std::string(p10));
    EXPECT_EQ(list_[2], nullptr);

    // One line for each stored value, with its type letter in front: the evaluate switch is off
    // and the title pattern is "*".
    EXPECT_EQ(read_file(session_file("search_spectra_title")), "$##051206\nd: 0\ns: *\n");
    EXPECT_EQ(read_file(session_file("show_spectra_title")), "$##051206\nd: 0\nd: 0\n");
    // rfind with position 0 tests for a prefix. The history starts with the searched pattern
    // behind "#", wildcard unexpanded; what follows it is not compared.
    EXPECT_EQ(read_file(session_file("FileSelect")).rfind("#" + root() + "/data/guest/nmr/glu/*/pdata/1\n", 0), 0u);
}

// Walks through the results of the call: 1 for a choice, 0 for a cancel or a named file that does
// not exist, and -1 when a wildcard search finds nothing. In the cases without a choice list_[0]
// must be null.
TEST_F(DataTreeSelectTest, ListTitlesDirectPathsAndCancel) {
    const std::string p1 = add("data/guest/nmr/glu/1/pdata/1/1r");
    add("data/guest/nmr/glu/2/pdata/1/1r");

    // Maximum 1.
    fill(record_, {root(), "data", "guest", "nmr", "glu", "*", "pdata", "1"});
    // Line numbers in the script count from 0, so this picks the second file, experiment 2.
    push({plat::step_click("OK"), check_list([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "Select ONE file"); }),
          plat::step_click_line(1), plat::step_click("OK")});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 1, 1), 1);
    EXPECT_EQ(list_[0], root() + "/data/guest/nmr/glu/2/pdata/1/1r");
    EXPECT_EQ(list_[1], nullptr);

    // Without wildcards: the named file at once, or 0 without a message.
    fill(record_, {root(), "data", "guest", "nmr", "glu", "1", "pdata", "1"});
    // A single step is queued, since a path without wildcards opens no list after the dialog.
    push({plat::step_click("OK")});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 4, 1), 1);
    EXPECT_EQ(list_[0], p1);
    EXPECT_EQ(list_[1], nullptr);
    fill(record_, {root(), "data", "guest", "nmr", "glu", "7", "pdata", "1"});
    push({plat::step_click("OK")});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 4, 1), 0);
    // The call before left p1 in this entry, so the null shows that a failed call clears the old
    // result.
    EXPECT_EQ(list_[0], nullptr);

    // Nothing found.
    fill(record_, {root(), "data", "nobody", "nmr", "*", "*", "pdata", "1"});
    // The second step answers the message box that reports the empty search.
    push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 4, 1), -1);
    // back() on an empty vector is undefined, so the test must end here if no box was shown.
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "no files found");
    EXPECT_EQ(list_[0], nullptr);

    // Cancelling the dialog or the list.
    fill(record_, {root(), "data", "guest", "nmr", "glu", "*", "pdata", "1"});
    push({plat::step_click("Cancel")});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 4, 1), 0);
    EXPECT_EQ(list_[0], nullptr);
    push({plat::step_click("OK"), plat::step_click("Cancel")});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 4, 1), 0);
    EXPECT_EQ(list_[0], nullptr);
}

// With 0x200 in the last argument the data type becomes an editable field, where the first test
// shows it as fixed text. The pattern "*" then accepts x.dat, although its folder has none of the
// deeper levels of a data set path.
TEST_F(DataTreeSelectTest, AnyFileAndPathsOutsideADataTree) {
    const std::string x = add("other/x.dat");
    fill(record_, {root(), "other"});
    std::snprintf(record_.dataType, sizeof record_.dataType, "*");
    short_->write("disk/other/notes.txt", "x");  // a text file is no data file
    push({check([](DialogRecord* d) {
              EXPECT_EQ(field(d, 8).type, kDialogString);
              EXPECT_STREQ(field(d, 8).label, "Data type      :  ");
          }),
          plat::step_click("OK"),
          check_list([&](const plat::ScriptContext& c) {
              // Comparing the whole vector also proves that notes.txt is absent. A path that does
              // not follow the data set layout is listed in full and not split into columns.
              EXPECT_EQ(list_lines(c), std::vector<std::string>{"   1: " + x});
          }),
          plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 4, 0x200), 1);
    // Comparing a null char pointer with a std::string is undefined, so the null case has to end
    // the test first.
    ASSERT_NE(list_[0], nullptr);
    EXPECT_EQ(list_[0], x);
}

// With 0x800 in the last argument the data type is offered as radio buttons. Both data sets fit
// the folder pattern, so the chosen type alone decides: cosy has a 2rr file, glu just a 1r.
TEST_F(DataTreeSelectTest, DimensionChoiceSetsTheDataFiles) {
    const std::string cosy = add("data/guest/nmr/cosy/1/pdata/1/2rr");
    add("data/guest/nmr/glu/1/pdata/1/1r");
    fill(record_, {root(), "data", "guest", "nmr", "*", "1", "pdata", "1"});
    std::snprintf(record_.dataType, sizeof record_.dataType, "2rr");
    push({check([](DialogRecord* d) {
              EXPECT_EQ(field(d, 8).type, kDialogRadio);
              EXPECT_STREQ(field(d, 8).label, "Data type");
              const char* const* c = field(d, 8).extra1.as_choices();
              // A failed ASSERT inside the lambda leaves the lambda, not the test. That protects
              // the reads of c below, while the script carries on.
              ASSERT_NE(c, nullptr);
              EXPECT_STREQ(c[0], "1D      ");
              EXPECT_STREQ(c[1], "2D      ");
              EXPECT_STREQ(c[2], "1D + 2D ");
              EXPECT_EQ(c[3], nullptr);
              EXPECT_EQ(checked_choice(d, 8), 1);  // "2rr" names the 2D choice
          }),
          plat::step_click("OK"), plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 4, 0x800 | 3), 1);
    EXPECT_STREQ(record_.dataType, "2rr");  // trimmed when the pattern was composed
    EXPECT_EQ(list_[0], cosy);
    EXPECT_EQ(list_[1], nullptr);
}

}  // namespace

namespace {

// The over-long line has 212 characters: a slash, 200 letters and 11 for the ending. It is
// dropped, as is the "#" line, while the repeated p1 is kept, which gives 2 entries.
TEST_F(DataTreeSelectTest, HistoryLinesLongerThanAnyPathAreSkipped) {
    const std::string p1 = add("data/guest/nmr/glu/1/pdata/1/1r");
    const std::string history = dir_.write("history", "#pattern\r\n" + p1 + "\r\n/" + std::string(200, 'l') +
                                                          "/pdata/1/1r\n" + p1 + "\n");
    std::vector<HistoryEntry> entries;
    EXPECT_EQ(read_history_file(history, entries, 0, "*", 0, 0, 0, kHistoryMaxEntries), 2);
    ASSERT_EQ(entries.size(), 2u);
    // Equality with p1 also shows that the carriage return of the file's line end was removed.
    EXPECT_EQ(entries[0].path, p1);
    // Numbers are given to accepted entries, so the skipped line leaves no gap and the second p1
    // is number 2.
    EXPECT_EQ(entries[1].line.substr(0, 6), "   2: ");

    // A history file from which nothing is taken is deleted.
    const std::string empty = dir_.write("empty_history", "#pattern\n");
    EXPECT_EQ(read_history_file(empty, entries, 0, "*", 0, 0, 0, kHistoryMaxEntries), 0);
    EXPECT_FALSE(std::filesystem::exists(empty));
}

}  // namespace

namespace {

// Three data sets: two with a title file (one of two lines), one without.
class TitleFilterTest : public DataTreeSelectTest {
protected:
    void SetUp() override {
        DataTreeSelectTest::SetUp();
        // The name is a wildcard and the experiment is 1 in all three sets, so without a title
        // filter the pattern finds them all.
        lig_ = add("data/guest/nmr/lig/1/pdata/1/1r");
        caf_ = add("data/guest/nmr/caf/1/pdata/1/1r");
        none_ = add("data/guest/nmr/none/1/pdata/1/1r");
        short_->write("disk/data/guest/nmr/lig/1/pdata/1/title", "Ligand test\nsecond line\n");
        short_->write("disk/data/guest/nmr/caf/1/pdata/1/title", "Caffeine\n");
        fill(record_, {root(), "data", "guest", "nmr", "*", "1", "pdata", "1"});
    }
    // The paths listed with the stored title settings; the list lines go to
    // *lines when given.
    std::vector<std::string> listed(std::vector<std::string>* lines = nullptr) {
        // Filled by the check step while spectra_title_search runs, which is why the lambda holds
        // a reference. It stays empty if no list opens.
        std::vector<std::string> seen;
        push({plat::step_click("OK"), check_list([&seen](const plat::ScriptContext& c) { seen = list_lines(c); }),
              plat::step_click("Cancel")});
        spectra_title_search("Pick", nullptr, &record_, list_, out_, sizeof out_, 8, 1);
        if (lines) *lines = seen;
        std::vector<std::string> names;
        // The outer loop runs over the names, so the result is in the order lig, caf, none however
        // the list is sorted. The blank after the name keeps a longer name from matching.
        for (const char* n : {"lig", "caf", "none"})
            for (const std::string& l : seen)
                if (l.find(std::string("guest ") + n + " ") != std::string::npos) names.emplace_back(n);
        return names;
    }
    std::string lig_, caf_, none_;
};

TEST_F(TitleFilterTest, EvaluatedTitlesFilterTheList) {
    struct Case {
        int evaluate;
        const char* pattern;
        std::vector<std::string> names;
    };
    // The first two cases find "Ligand test" with either spelling, so case does not count. In the
    // last case the switch is off and the same pattern filters nothing.
    const Case cases[] = {
        {1, "*lig*", {"lig"}},
        {1, "*LIG*", {"lig"}},
        {1, "*second*", {"lig"}},  // the title's later lines count too
        {1, "*", {"lig", "caf"}},  // a data set without title is left out
        {0, "*lig*", {"lig", "caf", "none"}},
    };
    for (const Case& c : cases) {
        // Stored before listed() runs, because its script clicks OK without touching the title
        // fields and so relies on the saved values.
        settings_save("search_spectra_title", "%d %s", c.evaluate, c.pattern);
        EXPECT_EQ(listed(), c.names) << c.evaluate << " " << c.pattern;
    }
}

// The caf title gets a first line of 40 letters ending in a carriage return and line feed; 30
// letters must remain and nothing of the second line. Evaluation is off, so the set without a
// title stays in the list.
TEST_F(TitleFilterTest, ShownTitleIsItsFirstLineCutAt30) {
    short_->write("disk/data/guest/nmr/caf/1/pdata/1/title", std::string(40, 'c') + "\r\nmore\n");
    settings_save("search_spectra_title", "%d %s", 0, "*");
    settings_save("show_spectra_title", "%d %d", 1, 0);
    std::vector<std::string> lines;
    listed(&lines);
    ASSERT_EQ(lines.size(), 3u);
    // Returns an empty string for a name that is not listed, which then fails the ends_with checks
    // below.
    const auto line_of = [&lines](const std::string& name) {
        for (const std::string& l : lines)
            if (l.find(" " + name + " ") != std::string::npos) return l;
        return std::string();
    };
    EXPECT_TRUE(line_of("lig").ends_with("1r  Ligand test")) << line_of("lig");
    EXPECT_TRUE(line_of("caf").ends_with("1r  " + std::string(30, 'c'))) << line_of("caf");
    EXPECT_TRUE(line_of("none").ends_with("1r  ")) << line_of("none");
}

}  // namespace
