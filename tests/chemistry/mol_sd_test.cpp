// SD files: reading a record by reference or by choice, the record list,
// the choice and count of records, the plain and whole record copies and
// the split into one molfile per record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_record.h"
#include "chemistry/mol_record_support.h"
#include "toolkit/settings_store.h"

namespace {

using molrec_test::MoleculeTest;
using molrec_test::record;
using molrec_test::sd_entry;
using vexa_test::read_file;

// Id of the list control inside the selection window. sdt_lines finds the list by it, so it has to
// match the id the dialog gives that control.
constexpr int kSdListId = 100;

// Three records titled zeta, alpha and mu (1, 2 and 3 atoms), named by
// their data items.
std::string sdt_three() {
    const std::vector<molrec_test::Atom> atoms = {{0, 0, 0, "C"}, {1, 0, 0, "O"}, {2, 0, 0, "N"}};
    std::string s;
    const char* titles[] = {"zeta", "alpha", "mu"};
    for (int k = 0; k < 3; ++k) {
        // Record k takes the first k + 1 atoms, so the atom count alone tells which record was
        // read: 3 atoms can only be mu.
        const std::vector<molrec_test::Atom> some(atoms.begin(), atoms.begin() + k + 1);
        // The item reads "item zeta" and so on, unlike the title, so a list that showed items in
        // place of titles would fail the comparison.
        s += sd_entry(record(titles[k], some, {}), "name", std::string("item ") + titles[k]);
    }
    return s;
}

// The texts of the open selection list.
std::vector<std::string> sdt_lines(const plat::ScriptContext& c) {
    std::vector<std::string> out;
    plat::Window list = plat::window_child_by_id(c.window, kSdListId);
    // Without a list control the loop does not start and the result is empty, so the caller's
    // comparison fails instead of the step crashing.
    for (int i = 0; list && i < plat::list_count(list); ++i) out.push_back(plat::list_item_text(list, i, 0));
    return out;
}

// Checks the list's lines and its title.
plat::ScriptStep sdt_expect_list(std::vector<std::string> lines) {
    // The expected lines are captured by value because the step runs later, when the dialog is
    // open and this function has long returned.
    return plat::step_run([lines](const plat::ScriptContext& c) {
        EXPECT_EQ(c.title, "select molecule from SD file");
        EXPECT_EQ(sdt_lines(c), lines);
    });
}

class SdFileTest : public MoleculeTest {
protected:
    // Written while the fixture is constructed, after the base class that holds dir_, so the path
    // is ready before SetUp and the test body run.
    std::string sd_ = dir_.write("lib.sdf", sdt_three());
};

TEST_F(SdFileTest, RecordReferenceReadsWithoutList) {
    // The ":3" suffix names the record, counted from 1. No script step is queued, because no
    // selection list may open on this path.
    ASSERT_EQ(read(sd_ + ":3", kMolTypeSdFile), 0);
    EXPECT_EQ(mol_->sd_record, 3);
    EXPECT_EQ(mol_->atom_count, 3);
    EXPECT_EQ(mol_->type, kMolTypeSdFile);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(shown().empty());

    // With three records, 4 is the first number past the end, 5 lies further out and 0 is below
    // the first. All of them give -2 and one box that names the number and the file without its
    // suffix.
    for (int n : {5, 4, 0}) {
        boxes().clear();
        EXPECT_EQ(read(sd_ + ":" + std::to_string(n), kMolTypeSdFile), -2) << n;
        EXPECT_EQ(boxes(), std::vector<std::string>{"Error reading molecule " + std::to_string(n) + " from SD file\n" +
                                                    sd_})
            << n;
    }
}

TEST_F(SdFileTest, PlainSdFileAsksForTheRecord) {
    plat::script_push({sdt_expect_list({"alpha", "mu", "zeta"}), plat::step_click_line(1), plat::step_click("OK")});
    ASSERT_EQ(read(sd_, kMolTypeSdFile), 0);
    EXPECT_EQ(mol_->sd_record, 3);
    EXPECT_EQ(mol_->atom_count, 3);

    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(read(sd_, kMolTypeSdFile), -2);
    // The boxes were not cleared since the start, so this also shows that the successful read
    // above gave no message. The 0 is the record number that a cancelled selection leaves.
    EXPECT_EQ(boxes(), std::vector<std::string>{"Error reading molecule 0 from SD file\n" + sd_});
}

TEST_F(SdFileTest, SelectListsByTitleAndPositionsTheFile) {
    std::FILE* f = std::fopen(sd_.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The odd starting values show whether a call wrote its outputs or left them as they were.
    int record_no = -5;
    std::string title = "old";
    plat::script_push({sdt_expect_list({"alpha", "mu", "zeta"}), plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(sd_select_molecule(f, &record_no, &title), f);
    EXPECT_EQ(record_no, 2);
    EXPECT_EQ(title, "alpha");
    std::string line;
    ASSERT_TRUE(read_text_line(f, &line));
    EXPECT_EQ(line, "alpha");

    // OK with nothing marked: null, the record number unchanged.
    std::rewind(f);
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(sd_select_molecule(f, &record_no, &title), nullptr);
    EXPECT_EQ(record_no, 2);
    EXPECT_EQ(title, "alpha");

    // Cancel also returns null, but unlike OK with nothing marked it sets the number to 0 and
    // empties the title. A caller can tell the two apart only by these outputs.
    std::rewind(f);
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(sd_select_molecule(f, &record_no, &title), nullptr);
    EXPECT_EQ(record_no, 0);
    EXPECT_EQ(title, "");
    std::fclose(f);
}

TEST_F(SdFileTest, TitlesFromDataItemsAndCutAtControls) {
    const std::vector<molrec_test::Atom> one = {{0, 0, 0, "C"}};
    // One record for each title rule: a title of blanks and an empty one both fall back to the
    // data item, "tab\there" is cut at the tab, and 140 letters are cut to 127.
    std::string sd = sd_entry(record("   ", one, {}), "name", "from item") +
                     sd_entry(record("tab\there", one, {}), "name", "x") +
                     sd_entry(record(std::string(140, 'q'), one, {}), "name", "y") +
                     sd_entry(record("", one, {}), "name", "blank two");
    const std::string path = dir_.write("titles.sdf", sd);
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int record_no = 0;
    std::string title;
    plat::script_push({sdt_expect_list({"blank two", "from item", std::string(127, 'q'), "tab"}),
                       plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(sd_select_molecule(f, &record_no, &title), f);
    // "blank two" sorts first but belongs to the fourth record. The number returned is the place
    // in the file, not the line in the list.
    EXPECT_EQ(record_no, 4);
    EXPECT_EQ(title, "blank two");
    std::string line;
    ASSERT_TRUE(read_text_line(f, &line));
    EXPECT_EQ(line, "");  // the record's own (blank) title line
    std::fclose(f);
}

TEST_F(SdFileTest, ChooseAndCountRecords) {
    plat::script_push({plat::step_click_line(2), plat::step_click("OK")});
    EXPECT_EQ(sd_choose_molecule(sd_.c_str()), 1);  // zeta is the first record
    plat::script_push(plat::step_click("Cancel"));
    // Cancel, OK without a marked line and a missing file share the result -1, so the caller
    // cannot tell them apart by the value.
    EXPECT_EQ(sd_choose_molecule(sd_.c_str()), -1);
    plat::script_push(plat::step_click("OK"));  // nothing marked
    EXPECT_EQ(sd_choose_molecule(sd_.c_str()), -1);
    boxes().clear();
    EXPECT_EQ(sd_choose_molecule(dir_.file("none.sdf").c_str()), -1);

    EXPECT_EQ(sd_count_records(sd_.c_str()), 3);
    // Counting gives 0 for a missing file, where choosing gives -1.
    EXPECT_EQ(sd_count_records(dir_.file("none.sdf").c_str()), 0);
}

TEST_F(SdFileTest, ListHoldsAtMost1023Records) {
    const std::vector<molrec_test::Atom> one = {{0, 0, 0, "C"}};
    std::string sd;
    char title[16];
    // Seven records more than the list holds; r1024 to r1030 must be left out.
    for (int k = 1; k <= 1030; ++k) {
        // Zero padding makes the order by title equal to the order in the file, so the last line
        // can be predicted. Without it "r1000" would sort before "r2".
        std::snprintf(title, sizeof title, "r%04d", k);
        sd += sd_entry(record(title, one, {}), "n", title);
    }
    std::FILE* f = std::fopen(dir_.write("big.sdf", sd).c_str(), "r");
    ASSERT_NE(f, nullptr);
    int record_no = 0;
    std::string chosen;
    plat::script_push({plat::step_run([](const plat::ScriptContext& c) {
                           const std::vector<std::string> lines = sdt_lines(c);
                           // A failed ASSERT leaves only this step function, so the queued Cancel
                           // still closes the dialog.
                           ASSERT_EQ(lines.size(), 1023u);
                           EXPECT_EQ(lines.back(), "r1023");
                       }),
                       plat::step_click("Cancel")});
    EXPECT_EQ(sd_select_molecule(f, &record_no, &chosen), nullptr);
    std::fclose(f);
}

TEST_F(SdFileTest, PlainCopyEndsAtItsEndLineNotAtATitle) {
    // The title begins with "END", so a copy that took any line with these letters for the end of
    // the molfile would stop at the title. The real end line is "M  END".
    const std::string mol = record("ENDRIN", molrec_test::kTriad, molrec_test::kTriadBonds);
    const std::string whole = sd_entry(mol, "name", "endrin");
    const std::string path = dir_.write("endrin.sdf", sd_entry(record("x", molrec_test::kTriad, {}), "n", "x") + whole);
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // With a last argument of 0 the copy stops after the molfile's end line; with 1, below, it
    // takes the entry with its data item too. Both calls share one stream, so the second has to
    // find record 2 again from wherever the first stopped.
    ASSERT_EQ(mol_extract(f, 2, dir_.file("out/e.mol").c_str(), 0), 0);
    EXPECT_EQ(read_file(dir_.file("out/e.mol")), mol);
    ASSERT_EQ(mol_extract(f, 2, dir_.file("out/w.mol").c_str(), 1), 0);
    EXPECT_EQ(read_file(dir_.file("out/w.mol")), whole);

    // A missing record and an output that cannot be made.
    boxes().clear();
    EXPECT_EQ(mol_extract(f, 3, dir_.file("out/x.mol").c_str(), 0), -1);
    // A regular file stands where the path needs a folder, so opening "plain/x.mol" must fail
    // whatever rights the test runs with.
    dir_.write("plain", "x");
    const std::string blocked = dir_.file("plain/x.mol");
    EXPECT_EQ(mol_extract(f, 1, blocked.c_str(), 0), -1);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"mol_extract: jump failed, index = 3",
                                                 "mol_extract: open " + blocked + " failed"}));
    std::fclose(f);
}

// --- split into molfiles ---------------------------------------------------------------

class SdSplitTest : public MoleculeTest {
protected:
    // Entry texts of the last write_sd call in record order, which the split files are compared
    // with.
    std::vector<std::string> entries_;
    // Titles are t0, t1 and so on, while the names go into the data item. A split that named its
    // files by title would therefore miss the expected paths.
    std::string write_sd(const std::vector<std::string>& names) {
        entries_.clear();
        std::string all;
        for (std::size_t k = 0; k < names.size(); ++k) {
            char title[32];
            std::snprintf(title, sizeof title, "t%zu", k);
            entries_.push_back(sd_entry(record(title, molrec_test::kTriad, molrec_test::kTriadBonds), "name", names[k]));
            all += entries_.back();
        }
        return dir_.write("split.sdf", all);
    }
    // Scratch files left in the session folder.
    int scratch_files() {
        char dir[kSessionPathSize];
        session_dir_path(dir, sizeof dir);
        int n = 0;
        // Matching by prefix counts a scratch file with the plain name as well as one with
        // something added after "tmpMol".
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("tmpMol", 0) == 0) ++n;
        return n;
    }
};

TEST_F(SdSplitTest, OneMolfilePerRecordNamedByItsFirstItem) {
    // The slash, the colon and the quote each become an underscore, which gives "a_b_c_d" and
    // keeps the slash from opening a subfolder.
    const std::string sd = write_sd({"glycine", "a/b:c\"d", "alanine"});
    const std::string out = dir_.file("out");
    // A last argument of 1 gives each record its own folder below "ref"; 0 puts the molfiles
    // straight into the target folder. The result is the number of records written, and each file
    // holds the whole entry, data item included.
    ASSERT_EQ(sd_split_to_ref(sd.c_str(), out.c_str(), 1), 3);
    EXPECT_EQ(read_file(out + "/ref/glycine/glycine.mol"), entries_[0]);
    EXPECT_EQ(read_file(out + "/ref/a_b_c_d/a_b_c_d.mol"), entries_[1]);
    EXPECT_EQ(read_file(out + "/ref/alanine/alanine.mol"), entries_[2]);

    const std::string flat = dir_.file("flat");
    ASSERT_EQ(sd_split_to_ref(sd.c_str(), flat.c_str(), 0), 3);
    EXPECT_EQ(read_file(flat + "/glycine.mol"), entries_[0]);
    EXPECT_EQ(read_file(flat + "/a_b_c_d.mol"), entries_[1]);
    EXPECT_EQ(read_file(flat + "/alanine.mol"), entries_[2]);
    EXPECT_EQ(scratch_files(), 0);

    dir_.write("plain", "x");
    EXPECT_EQ(sd_split_to_ref(sd.c_str(), dir_.file("plain/sub").c_str(), 0), -1);
    EXPECT_EQ(sd_split_to_ref(dir_.file("none.sdf").c_str(), flat.c_str(), 0), -1);
    EXPECT_EQ(scratch_files(), 0);
}

TEST_F(SdSplitTest, ScratchCopyIsThisProcessesAndGoesAfterAFailure) {
    // Another tool's scratch copy under the plain name stays untouched.
    char other[kSessionPathSize];
    ASSERT_EQ(session_file_path(other, sizeof other, "tmpMol.mol"), 0);
    std::FILE* f = std::fopen(other, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("other tool\n", f);
    std::fclose(f);
    const std::string sd = write_sd({"glycine", "alanine"});
    const std::string out = dir_.file("out");
    ASSERT_EQ(sd_split_to_ref(sd.c_str(), out.c_str(), 0), 2);
    EXPECT_EQ(read_file(other), "other tool\n");
    // The one file left is the other tool's, so the split has removed its own copy.
    EXPECT_EQ(scratch_files(), 1);

    // A target that cannot be written: -1 after the first record, and the
    // scratch copy is removed.
    std::filesystem::create_directories(dir_.file("blocked/alanine.mol"));
    EXPECT_EQ(sd_split_to_ref(sd.c_str(), dir_.file("blocked").c_str(), 0), -1);
    EXPECT_EQ(read_file(dir_.file("blocked/glycine.mol")), entries_[0]);
    EXPECT_EQ(scratch_files(), 1);
}

TEST_F(SdSplitTest, UnusableNamesBecomeRecordNumbers) {
    // As folder names, ".." would lead out of "ref", while "." and the empty name would mean "ref"
    // itself. These become record_N, with N counted from 1; "  ok  " only loses its blanks.
    const std::string sd = write_sd({"..", "", ".", "  ok  "});
    const std::string out = dir_.file("d");
    ASSERT_EQ(sd_split_to_ref(sd.c_str(), out.c_str(), 1), 4);
    EXPECT_EQ(read_file(out + "/ref/record_1/record_1.mol"), entries_[0]);
    EXPECT_EQ(read_file(out + "/ref/record_2/record_2.mol"), entries_[1]);
    EXPECT_EQ(read_file(out + "/ref/record_3/record_3.mol"), entries_[2]);
    EXPECT_EQ(read_file(out + "/ref/ok/ok.mol"), entries_[3]);
    // Nothing beside the ref folder.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        EXPECT_EQ(e.path().filename(), "ref");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // This is where an empty name would have put its file, since "ref//.mol" is the same path as
    // "ref/.mol".
    EXPECT_FALSE(std::filesystem::exists(out + "/ref/.mol"));
}

}  // namespace
