// Sample-run protocols: reading, racks, spectra on disk and the rewrite of
// user and disk unit.
#include "vuvod/SampleRun.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "toolkit/err_lib.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::TempDir;

// Both markers stand on this one line, which makes the reader report kind 1: rack type and rack
// label come between the position and the disk unit. Tests of the other kind write a bare
// "#TEVO-NMR" line instead.
const char kRunHeader[] = "#TEVO-NMR (SampleRun)\n";

// The name is fixed, so a second call with the same directory replaces the earlier protocol. The
// result is null when the reader refuses the text.
std::unique_ptr<SampleRunProtocol> read_protocol_text(const TempDir& dir, const std::string& text) {
    return sample_run_read(dir.write("run.txt", text).c_str());
}

// Makes <unit>/data/<user>/nmr/<name>/<expno>/pdata/1/<file>.
std::string make_run_spectrum(const std::string& unit, const std::string& user, const std::string& name,
                              const std::string& expno, const std::string& file) {
    // This must be the folder sample_run_entry_folder builds from an entry's fields, otherwise the
    // spectra tests would find nothing.
    const std::string folder = unit + "/data/" + user + "/nmr/" + name + "/" + expno + "/pdata/1";
    fs::create_directories(folder);
    const std::string path = folder + "/" + file;
    // One byte will do, since the tests ask for the file's presence and not its content. The
    // temporary stream closes at the end of the statement, so the file is complete before the path
    // is returned.
    std::ofstream(path) << "x";
    return path;
}

TEST(SampleRunRead, KindFollowsWhereSampleRunStands) {
    TempDir dir;
    auto run = read_protocol_text(dir, std::string(kRunHeader) + "a,b,guest,1 5,8x12,R1,/u,s1,10\n");
    ASSERT_TRUE(run);
    EXPECT_EQ(sample_run_kind(*run), 1);
    ASSERT_EQ(sample_run_count(*run), 1);
    const SampleRunEntry& e = run->entries[0];
    EXPECT_EQ(e.field1, "a");
    EXPECT_EQ(e.user, "guest");
    EXPECT_EQ(e.rack_type, "8x12");
    EXPECT_EQ(e.rack_label, "R1");
    EXPECT_EQ(e.disk_unit, "/u");
    EXPECT_EQ(e.data_set, "s1");
    EXPECT_EQ(e.expno, "10");

    // "(SampleRun)" after the header line: another protocol, no rack fields.
    run = read_protocol_text(dir, "#TEVO-NMR\n# (SampleRun)\na,b,guest,7,/u,s1,10,f10\n");
    ASSERT_TRUE(run);
    EXPECT_EQ(sample_run_kind(*run), 2);
    ASSERT_EQ(sample_run_count(*run), 1);
    EXPECT_EQ(run->entries[0].rack_type, "");
    EXPECT_EQ(run->entries[0].rack_label, "");
    EXPECT_EQ(run->entries[0].disk_unit, "/u");
    EXPECT_EQ(run->entries[0].data_set, "s1");
    EXPECT_EQ(run->entries[0].expno, "10");
    EXPECT_EQ(run->entries[0].field10, "f10");
    // The lone number is the position here and the rack is 1. In a kind 1 protocol the same form
    // is a rack without a position: "5" gives rack 5, position 0 in the table further down.
    EXPECT_EQ(run->entries[0].rack_number, 1);
    EXPECT_EQ(run->entries[0].position_index, 7);

    // "(SampleRun)" on a line before the header counts; that line is an entry.
    run = read_protocol_text(dir, "x,y,u (SampleRun)\n#TEVO-NMR\n");
    ASSERT_TRUE(run);
    EXPECT_EQ(sample_run_kind(*run), 1);
    EXPECT_EQ(sample_run_count(*run), 1);
}

TEST(SampleRunRead, RefusesMissingFilesAndFilesWithoutHeader) {
    TempDir dir;
    // The counter may already stand above zero, so only its growth counts: one message for each of
    // the three refused reads.
    const unsigned long before = messages_put_out();
    EXPECT_FALSE(sample_run_read(dir.file("none.txt").c_str()));
    EXPECT_FALSE(read_protocol_text(dir, "(SampleRun)\na,b,c,1 1\n"));
    EXPECT_FALSE(sample_run_read(nullptr));
    EXPECT_EQ(messages_put_out() - before, 3u);
}

TEST(SampleRunRead, PositionsAndRackNumbersFromThePositionText) {
    struct Case {
        const char* position;
        const char* rack_type;
        int rack;
        int index;
    };
    // A letter in the position selects a row of 12: B5 is 12 + 5 = 17 and B7 is 12 + 7 = 19. Such
    // positions also turn the rack into ten times its number plus the place of its own letter, so
    // "4c" is 40 + 3 = 43, "3b" is 30 + 2 = 32 and a bare "1" is 10. With a plain number as
    // position the rack number stays as written.
    const Case cases[] = {
        {"1 5", "8x12", 1, 5},   {"1 A5", "8x12", 10, 5},   {"1 B5", "8x12", 10, 17},
        {"4c A5", "8x12", 43, 5}, {"4 A1", "8x12", 40, 1},   {"3b B7", "2H12", 32, 19},
        {"2 17", "", 2, 17},      {"  1   9 ", "8x12", 1, 9}, {"5", "8x12", 5, 0},
    };
    TempDir dir;
    std::string text = kRunHeader;
    for (const Case& c : cases) text += std::string("a,b,u,") + c.position + "," + c.rack_type + ",R,/d,n,1\n";
    auto run = read_protocol_text(dir, text);
    ASSERT_TRUE(run);
    ASSERT_EQ(sample_run_count(*run), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(run->entries[i].rack_number, cases[i].rack) << cases[i].position;
        EXPECT_EQ(run->entries[i].position_index, cases[i].index) << cases[i].position;
    }

    // A rack type without 'x' or 'H': 12 across, and a line naming the type.
    testing::internal::CaptureStdout();
    run = read_protocol_text(dir, std::string(kRunHeader) + "a,b,u,1 B5,12,R,/d,n,1\n");
    // Taken before the first ASSERT, because a failed one leaves the test at once and the capture
    // would stay open.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->entries[0].position_index, 17);
    EXPECT_NE(out.find("Sample run error: 12\n"), std::string::npos);
}

TEST(SampleRunRead, FieldsAreTrimmedCutAndDefaulted) {
    TempDir dir;
    const std::string long_user(40, 'u');
    // The 0x01 character separates fields just as a comma does, so "b" and "c" arrive as two
    // fields. The literal is split after \x01 because the escape would otherwise take in the "c"
    // as a further hex digit.
    auto run = read_protocol_text(dir, std::string(kRunHeader) + "  a  ,b\x01" "c,1 2 \r\n" + "p,q," + long_user +
                                           ",1 3,8x12,R,/d,n,1,f10,e1,e2,e3,e4,e5,more\n");
    ASSERT_TRUE(run);
    ASSERT_EQ(sample_run_count(*run), 2);
    EXPECT_EQ(run->entries[0].field1, "a");
    EXPECT_EQ(run->entries[0].field2, "b");
    EXPECT_EQ(run->entries[0].user, "c");
    EXPECT_EQ(run->entries[0].position, "1 2");
    EXPECT_EQ(run->entries[0].rack_type, "");
    EXPECT_EQ(run->entries[0].expno, "");
    EXPECT_EQ(run->entries[1].user, std::string(15, 'u'));
    // The surplus "more" behind e5 neither shifts nor replaces the last extra field.
    EXPECT_EQ(run->entries[1].extra[4], "e5");
}

TEST(SampleRunRead, UserAndUnitOverridesApplyToLaterEntries) {
    TempDir dir;
    // A marker holds for the entries after it until another replaces it, and its value is one
    // word, so "  bob   more" gives bob. Two markers may share a line, and a blank may follow the
    // "#". Marker lines and empty lines, also one with only a carriage return, make no entry,
    // which leaves three.
    auto run = read_protocol_text(dir, std::string(kRunHeader) +
                                           "a,b,alice,1 1,8x12,R,/d1,n,1\n"
                                           "#NEW_USER=  bob   more\n"
                                           "a,b,alice,1 2,8x12,R,/d1,n,1\n"
                                           "#NEW_UNIT=\n"
                                           "# NEW_UNIT=/d2 NEW_USER=carol\n"
                                           "\n\r\n"
                                           "a,b,alice,1 3,8x12,R,/d1,n,1\n");
    ASSERT_TRUE(run);
    ASSERT_EQ(sample_run_count(*run), 3);
    EXPECT_EQ(run->entries[0].user, "alice");
    EXPECT_EQ(run->entries[1].user, "bob");
    EXPECT_EQ(run->entries[1].disk_unit, "/d1");
    EXPECT_EQ(run->entries[2].user, "carol");
    EXPECT_EQ(run->entries[2].disk_unit, "/d2");
    // The user and unit of the whole run agree with its first entry, although the later ones have
    // moved on to carol and /d2.
    EXPECT_EQ(sample_run_user(*run), "alice");
    EXPECT_EQ(sample_run_unit(*run), "/d1");
}

TEST(SampleRunRead, KeepsTheFirst2047EntriesAndSplitsLongLines) {
    TempDir dir;
    std::string text = "#TEVO-NMR\n";
    for (int i = 1; i <= 3000; ++i) text += "a,b,u," + std::to_string(i) + ",/d,n,1\n";
    auto run = read_protocol_text(dir, text);
    ASSERT_TRUE(run);
    EXPECT_EQ(sample_run_count(*run), kSampleRunMaxEntries);
    // The position is the line's own number here, so 2047 at the end shows that the surplus was
    // dropped from the back.
    EXPECT_EQ(run->entries.back().position_index, 2047);

    // A line of 1,500 characters is read as two pieces, two entries.
    run = read_protocol_text(dir, "#TEVO-NMR\n" + std::string(1500, 'z') + "\n");
    ASSERT_TRUE(run);
    EXPECT_EQ(sample_run_count(*run), 2);
    EXPECT_EQ(run->entries[1].position_index, 2);  // running number of the second entry line
}

TEST(SampleRunRacks, ListsRacksAndSortedDistinctPositions) {
    TempDir dir;
    auto run = read_protocol_text(dir, std::string(kRunHeader) +
                                           "a,b,u,1 7,8x12,R1,/d,n,1\n"
                                           "a,b,u,2 1,8x12,R2,/d,n,1\n"
                                           "a,b,u,1 3,8x12,R1,/d,n,1\n"
                                           "a,b,u,1 7,8x12,R1,/d,n,2\n"
                                           "a,b,u,1 4,8x12,Other,/d,n,1\n");
    ASSERT_TRUE(run);
    std::vector<SampleRunRack> racks;
    // Number and label together tell racks apart: 1/R1, 2/R2 and 1/Other are three although two
    // have number 1. They are listed in the order in which they first appear.
    ASSERT_EQ(sample_run_list_racks(*run, &racks), 3);
    EXPECT_EQ(run->rack_count, 3);
    EXPECT_EQ(racks[0].number, 1);
    EXPECT_EQ(racks[0].label, "R1");
    EXPECT_EQ(racks[1].label, "R2");
    EXPECT_EQ(racks[2].label, "Other");
    std::vector<std::int32_t> positions;
    EXPECT_EQ(sample_run_rack_positions(*run, racks[0], &positions), 2);
    // Rack R1 is met with positions 7, 3 and 7; the repeat counts once.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(sample_run_rack_positions(*run, SampleRunRack{9, "none", "8x12"}, &positions), 0);
    EXPECT_TRUE(positions.empty());

    // More than 256 positions in one rack: the first 256 met are kept.
    std::string text = kRunHeader;
    // Counting down shows which ones are kept: the first 256 met are 300 down to 300 - 256 + 1 =
    // 45, and sorting then puts 45 in front.
    for (int i = 300; i >= 1; --i) text += "a,b,u,1 " + std::to_string(i) + ",8x12,R,/d,n,1\n";
    run = read_protocol_text(dir, text);
    ASSERT_TRUE(run);
    ASSERT_EQ(sample_run_list_racks(*run, &racks), 1);
    EXPECT_EQ(sample_run_rack_positions(*run, racks[0], &positions), kSampleRunMaxRackEntries);
    EXPECT_EQ(positions.front(), 45);
    EXPECT_EQ(positions.back(), 300);
}

TEST(SampleRunSpectra, FindsProcessedSpectraOnDisk) {
    TempDir dir;
    const std::string unit = dir.path();
    const std::string one_d = make_run_spectrum(unit, "guest", "s1", "10", "1r");
    make_run_spectrum(unit, "guest", "s1", "11", "1r");
    const std::string two_d = make_run_spectrum(unit, "guest", "s1", "12", "2rr");
    make_run_spectrum(unit, "guest", "both", "1", "1r");
    make_run_spectrum(unit, "guest", "both", "1", "2rr");
    // Position 1 has three experiments, two with a 1r and one with a 2rr; position 2 has both
    // files in one experiment, and position 3 names a data set that is not on disk.
    auto run = read_protocol_text(dir, std::string(kRunHeader) +
                                           "a,b,guest,1 1,8x12,R,"+ unit + ",s1,10\n"
                                           "a,b,guest,1 1,8x12,R,"+ unit + ",s1,11\n"
                                           "a,b,guest,1 1,8x12,R,"+ unit + ",s1,12\n"
                                           "a,b,guest,1 2,8x12,R,"+ unit + ",both,1\n"
                                           "a,b,guest,1 3,8x12,R,"+ unit + ",missing,1\n");
    ASSERT_TRUE(run);
    EXPECT_EQ(one_d, unit + "/data/guest/nmr/s1/10/pdata/1/1r");
    const SampleRunRack rack{1, "R", "8x12"};
    std::vector<std::string> paths;
    EXPECT_EQ(sample_run_1d_paths(*run, rack, 1, &paths), 2);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], one_d);
    EXPECT_EQ(sample_run_count_2d(*run, rack, 1), 1);
    EXPECT_EQ(sample_run_count_1d(*run, rack, 2), 1);  // 1r and 2rr: 1D only
    EXPECT_EQ(sample_run_count_2d(*run, rack, 2), 0);
    EXPECT_EQ(sample_run_count_1d(*run, rack, 3), 0);
    sample_run_free_paths(&paths);
    EXPECT_TRUE(paths.empty());

    std::string user;
    std::string got_unit;
    // This call reads the protocol from its file. With 3 it returns 1D and 2D spectra together:
    // the 1r of 10, 11 and "both" and the 2rr of 12 make four. They follow the order of the
    // entries, which puts the 2rr at index 2.
    EXPECT_EQ(sample_run_spectra(dir.file("run.txt").c_str(), 3, {}, &paths, &user, &got_unit), 4);
    EXPECT_EQ(paths[2], two_d);
    EXPECT_EQ(user, "guest");
    EXPECT_EQ(got_unit, unit);
    EXPECT_EQ(sample_run_spectra(dir.file("none.txt").c_str(), 1, {}, &paths, nullptr, nullptr), -1);
}

TEST(SampleRunSpectra, FolderOfAnEntryFollowsTheDiskUnit) {
    SampleRunEntry e;
    e.user = "guest";
    e.data_set = "sample1";
    e.expno = "10";
    // A unit without a leading slash gets one, so "u" and "/u" mean the same folder. A drive such
    // as "C:" and a unit that begins with a backslash are taken as they stand.
    const std::pair<const char*, const char*> cases[] = {
        {"u", "/u/data/guest/nmr/sample1/10/pdata/1/"},
        {"/u", "/u/data/guest/nmr/sample1/10/pdata/1/"},
        {"C:", "C:/data/guest/nmr/sample1/10/pdata/1/"},
        {"\\u", "\\u/data/guest/nmr/sample1/10/pdata/1/"},
    };
    for (const auto& [unit, folder] : cases) {
        e.disk_unit = unit;
        EXPECT_EQ(sample_run_entry_folder(e), folder) << unit;
    }
}

TEST(SampleRunRewrite, PutsTheNewMarkersFirstAndDropsOldOnes) {
    TempDir dir;
    const std::string path = dir.write("run.txt", std::string(kRunHeader) +
                                                      "#NEW_USER=old\n"
                                                      "a,b,u,1 1,8x12,R,/d,n,1\n"
                                                      "# x NEW_UNIT=/old\n"
                                                      "last line without end");
    ASSERT_EQ(sample_run_rewrite_user_unit(path.c_str(), "guest", "/v"), 0);
    // A line with an old marker goes as a whole, including its other text. The last line still has
    // no line end afterwards.
    EXPECT_EQ(vexa_test::read_file(path), "#NEW_USER=guest  #NEW_UNIT=/v\n" + std::string(kRunHeader) +
                                              "a,b,u,1 1,8x12,R,/d,n,1\nlast line without end");
    // The new line now stands ahead of the "#TEVO-NMR" header, so reading back also shows that
    // markers before the header count: the entry's own u and /d give way to guest and /v.
    auto run = sample_run_read(path.c_str());
    ASSERT_TRUE(run);
    EXPECT_EQ(sample_run_user(*run), "guest");
    EXPECT_EQ(sample_run_unit(*run), "/v");
}

TEST(SampleRunRewrite, LeavesProtocolsBeyondTheLimitsUnchanged) {
    TempDir dir;
    std::string many = kRunHeader;
    for (int i = 0; i < kSampleRunMaxLines; ++i) many += "a,b,u,1 1,8x12,R,/d,n,1\n";  // 2,049 lines
    const std::string wide = std::string(kRunHeader) + std::string(1024, 'w') + "\n";
    // Each text breaks one limit, the first the number of lines (the header counts too) and the
    // second the length of a line. The refusal must leave the file byte for byte as it was.
    for (const std::string& text : {many, wide}) {
        const std::string path = dir.write("run.txt", text);
        EXPECT_EQ(sample_run_rewrite_user_unit(path.c_str(), "guest", "/v"), -1);
        EXPECT_EQ(vexa_test::read_file(path), text);
    }
    // At the limits the rewrite goes through.
    std::string full = kRunHeader;
    // Starting at 1 leaves room for the header: 1 + (kSampleRunMaxLines - 1) lines, each filler
    // exactly kSampleRunLineChars long.
    for (int i = 1; i < kSampleRunMaxLines; ++i) full += std::string(kSampleRunLineChars, 'w') + "\n";
    const std::string path = dir.write("run.txt", full);
    EXPECT_EQ(sample_run_rewrite_user_unit(path.c_str(), "guest", "/v"), 0);
    EXPECT_EQ(sample_run_rewrite_user_unit(dir.file("none.txt").c_str(), "guest", "/v"), -1);
    // A failed rewrite must not leave a new file behind.
    EXPECT_FALSE(fs::exists(dir.file("none.txt")));
}

// The check talks through a message box and a form, so it runs on the forms fixture. The steps are
// queued before each call, because the dialogs open and close within it.
class SampleRunCheck : public forms_test::FormsTest {};

TEST_F(SampleRunCheck, RewritesUserAndUnitWhenAskedAndFindsTheSpectra) {
    const std::string unit = dir_.path() + "/v";
    make_run_spectrum(unit, "guest", "sample1", "10", "1r");
    // User and unit point to no spectrum, which is what brings up the question. Data set and expno
    // already fit the file made above, so correcting the two is enough.
    const std::string text = std::string(kRunHeader) + "x,y,nobody,1 5,8x12,R1,/nowhere,sample1,10\n";
    const std::string path = dir_.write("run.txt", text);

    // Answered no: the file stays as it was.
    forms_test::push({plat::step_answer(plat::BoxResult::No)});
    EXPECT_EQ(sample_run_check_spectra(path.c_str()), -1);
    EXPECT_EQ(vexa_test::read_file(path), text);

    // Cancelled form: unchanged as well.
    forms_test::push({plat::step_answer(plat::BoxResult::Yes), plat::step_click("Cancel")});
    EXPECT_EQ(sample_run_check_spectra(path.c_str()), -1);
    EXPECT_EQ(vexa_test::read_file(path), text);

    // The form must offer the protocol's present user and unit; they are checked before the
    // retyping steps overwrite them.
    std::vector<plat::ScriptStep> steps{plat::step_answer(plat::BoxResult::Yes),
                                        forms_test::check([](DialogRecord* d) {
                                            EXPECT_EQ(forms_test::title(d), "Update KWEL protocol file");
                                            EXPECT_EQ(forms_test::text_of(d, 0), "nobody");
                                            EXPECT_EQ(forms_test::text_of(d, 1), "/nowhere");
                                        })};
    for (auto& s : forms_test::retype(0, "guest")) steps.push_back(std::move(s));
    for (auto& s : forms_test::retype(1, unit)) steps.push_back(std::move(s));
    steps.push_back(plat::step_click("OK"));
    forms_test::push(std::move(steps));
    EXPECT_EQ(sample_run_check_spectra(path.c_str()), 0);
    EXPECT_EQ(vexa_test::read_file(path), "#NEW_USER=guest  #NEW_UNIT=" + unit + "\n" + text);
    EXPECT_EQ(sample_run_check_spectra(dir_.file("none.txt").c_str()), -1);
}

}  // namespace
