// The spectra-base selection record and its file "morvena.sbfdef".
#include "vuvod/vuvod_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "vuvod_fixture.h"

namespace {

using vexa_test::read_file;

// Gives each test a value-initialised record and the path where load looks for the selection file,
// which the third test writes itself as home/MO_SESSION/morvena.sbfdef.
class SelectionFileTest : public vuvod_test::HomeTest {
protected:
    // Records are large: keep them off the stack.
    std::unique_ptr<VuvodSelection> fresh() const { return std::make_unique<VuvodSelection>(); }
    std::string file() const { return session_file("morvena.sbfdef"); }
};

// The fourth line starts with a NUL byte, so the text is joined from pieces: a single literal
// would end at the NUL when turned into a std::string. Its 32 digits stand for selected[0] to
// selected[31], here with only the first and last set. In the flag line "1 0 0 1" the first number
// is evaluateKeys and the last caseSensitive.
const std::string kSaved = std::string("????????\n*\n*\n") + '\0' + "10000000000000000000000000000001\n1 0 0 1\nlig\n3\n";

TEST_F(SelectionFileTest, SaveWritesTheSevenLinesAndLoadReadsThemBack) {
    auto s = fresh();
    // Load also fills fileName, which save below uses as its target, so it has to run first.
    vuvod_selection_load(s.get());  // no file yet: the defaults
    EXPECT_STREQ(s->currentVuvod, "????????");
    EXPECT_STREQ(s->compoundFilter, "*");
    EXPECT_STREQ(s->experimentFilter, "*");
    EXPECT_EQ(s->selectBy, 3);
    EXPECT_STREQ(s->fileName, file().c_str());

    s->selected[0] = 1;
    s->selected[31] = 1;
    s->evaluateKeys = 1;
    s->evaluateTitle = 0;
    s->keysAnyMatch = 0;
    s->caseSensitive = 1;
    std::strcpy(s->titleText, "lig");
    ASSERT_EQ(vuvod_selection_save(s.get()), 0);
    EXPECT_EQ(read_file(file()), kSaved);

    // A second record makes sure the values come from the file and not from what was set above.
    auto back = fresh();
    vuvod_selection_load(back.get());
    EXPECT_STREQ(back->currentVuvod, "????????");
    EXPECT_EQ(back->selected[0], 1);
    EXPECT_EQ(back->selected[31], 1);
    for (int i = 1; i < 31; ++i) EXPECT_EQ(back->selected[i], 0) << i;
    EXPECT_EQ(back->evaluateKeys, 1);
    EXPECT_EQ(back->caseSensitive, 1);
    EXPECT_STREQ(back->titleText, "lig");
    EXPECT_EQ(back->selectBy, 3);
}

TEST_F(SelectionFileTest, MissingFileGivesDefaultsAndLeavesTheSlots) {
    auto s = fresh();
    // Everything set here differs from the defaults, so the checks can tell the fields load resets
    // from those it leaves alone: vuvodCount, slots and selected.
    s->vuvodCount = 2;
    std::strcpy(s->slots[1].path, "/b/lib3/");
    s->selected[4] = 1;
    s->evaluateTitle = s->evaluateKeys = s->evaluateMolecule = s->evaluatePeaks = s->caseSensitive = 1;
    std::strcpy(s->titleText, "old");
    vuvod_selection_load(s.get());
    EXPECT_STREQ(s->currentVuvod, "????????");
    EXPECT_EQ(s->selectBy, 3);
    EXPECT_EQ(s->evaluateTitle + s->evaluateKeys + s->evaluateMolecule + s->evaluatePeaks + s->caseSensitive, 0);
    EXPECT_STREQ(s->titleText, "");
    EXPECT_EQ(s->vuvodCount, 2);
    EXPECT_STREQ(s->slots[1].path, "/b/lib3/");
    EXPECT_EQ(s->selected[4], 1);
}

TEST_F(SelectionFileTest, OddAndShortFiles) {
    // caseSensitive 2 reads as 0; CR line ends are dropped; a name line
    // longer than the field is cut.
    const std::string long_name(300, 'n');
    dir_.write("home/MO_SESSION/morvena.sbfdef",
               long_name + "\r\nglu*\r\n1H\r\n" + '\0' + "00000000000000000000000000000011\r\n0 1 1 2\r\nx\r\n2\r\n");
    auto s = fresh();
    vuvod_selection_load(s.get());
    // Of the 300 characters 191 are kept, and the rest of that line is skipped: the next field
    // still reads "glu*".
    EXPECT_EQ(std::string(s->currentVuvod), std::string(191, 'n'));
    EXPECT_STREQ(s->compoundFilter, "glu*");
    EXPECT_STREQ(s->experimentFilter, "1H");
    // Thirty zeros come before the two ones, so index 30 is the first one set.
    EXPECT_EQ(s->selected[29], 0);
    EXPECT_EQ(s->selected[30], 1);
    EXPECT_EQ(s->selected[31], 1);
    EXPECT_EQ(s->evaluateTitle, 1);
    EXPECT_EQ(s->keysAnyMatch, 1);
    EXPECT_EQ(s->caseSensitive, 0);
    EXPECT_EQ(s->selectBy, 2);

    // A file that ends after line 4 keeps the title and selectBy held.
    dir_.write("home/MO_SESSION/morvena.sbfdef", std::string("a\nb\nc\n") + '\0' + std::string(32, '1') + "\n");
    // The first load left "x" and 2 here; new values show that the short file changes neither.
    std::strcpy(s->titleText, "kept");
    s->selectBy = 1;
    vuvod_selection_load(s.get());
    EXPECT_STREQ(s->currentVuvod, "a");
    EXPECT_EQ(s->selected[0], 1);
    EXPECT_STREQ(s->titleText, "kept");
    EXPECT_EQ(s->selectBy, 1);
}

TEST_F(SelectionFileTest, NullRecordAndUnwritableFile) {
    vuvod_selection_load(nullptr);
    // Saving a null record counts as success, unlike a failed write, which gives -1.
    EXPECT_EQ(vuvod_selection_save(nullptr), 0);
    auto s = fresh();
    // The path is set by hand, without a load, and its parent folder does not exist.
    std::strcpy(s->fileName, dir_.file("no/such/folder/morvena.sbfdef").c_str());
    EXPECT_EQ(vuvod_selection_save(s.get()), -1);
    EXPECT_EQ(vuvod_selection_read(s.get()), -1);
}

}  // namespace
