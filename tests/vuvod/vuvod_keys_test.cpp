// User-defined keys: the spectrum's user_keys file, the key part of contents
// lines, the key definitions of a base, the key pass after a contents build
// and the per-user project choice.
#include "vuvod/vuvod_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/vuvod_records.h"
#include "forms/form_services.h"
#include "numerics/services.h"
#include "viewer/model/model_services.h"
#include "vuvod/vuvod_fixture.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_pending.h"
#include "vuvod/vuvod_register.h"

namespace fs = std::filesystem;
using vexa_test::read_file;

namespace {

using Strings = std::vector<std::string>;

// Works on a spectra base called lib in the temporary folder. Paths given to add and file are
// relative to that base.
class KeysTest : public vuvod_test::HomeTest {
protected:
    std::string base() const { return dir_.file("lib"); }
    std::string add(const std::string& relative, const std::string& text = "x") const {
        return dir_.write("lib/" + relative, text);
    }
    std::string file(const std::string& name) const { return read_file(base() + "/" + name); }
    std::string logged() const {
        // The log is closed before it is read, so that the messages written so far are in the
        // file.
        log_close();
        return read_file(dir_.file("vexalog.txt"));
    }
};

TEST(UserKeysPath, DerivedFromTheDataFileOnly) {
    // The last part of each path is replaced by user_keys. Compressed and plain spectra, 1D and
    // 2D, are covered, and letter case does not matter. The result comes from the text of the
    // path, so the files need not exist.
    const struct {
        const char* data;
        const char* keys;
    } cases[] = {{"/b/ref/G/1H/1r.cpr", "/b/ref/G/1H/user_keys"}, {"/b/ref/G/HSQC/Arr.cpr", "/b/ref/G/HSQC/user_keys"},
                 {"/b/ref/A/1H/1R.CPR", "/b/ref/A/1H/user_keys"},  {"/d/nmr/x/10/pdata/1/1r", "/d/nmr/x/10/pdata/1/user_keys"},
                 {"/d/p/1/2rr", "/d/p/1/user_keys"},               {"/d/p/1/2iR", "/d/p/1/user_keys"}};
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(0, user_keys_path(c.data, &out)) << c.data;
        EXPECT_EQ(out, c.keys);
    }
    // Molecules, the names 1i and 3rrr, and paths without a file name are refused. The output is
    // then cleared, so a caller cannot go on with an old path by mistake.
    for (const char* bad : {"/b/ref/G/G.mol", "/d/p/1/1i", "/d/p/1/3rrr", "", "/d/p/1/"}) {
        std::string out = "old";
        EXPECT_EQ(-1, user_keys_path(bad, &out)) << bad;
        EXPECT_EQ(out, "");
    }
}

TEST_F(KeysTest, UserKeysFileReadWriteAndMerge) {
    // The lines cover the tolerant side of the reader: a line without a key is skipped, a value
    // ends at the semicolon so that "trailing" and the carriage return are dropped, and a key
    // without an equals sign is returned with an empty value.
    const std::string path = add("ref/G/1H/user_keys", "KEY_a=1;\nnoise line\nKEY_b=two words;trailing\r\nKEY_c\n");
    Strings names, values;
    EXPECT_EQ(3, read_user_keys_file(path.c_str(), nullptr, &names, &values));
    EXPECT_EQ(names, (Strings{"KEY_a", "KEY_b", "KEY_c"}));
    EXPECT_EQ(values, (Strings{"1", "two words", ""}));

    // A new value of a: b keeps its old value and comes first, c (no value)
    // is not written.
    ASSERT_EQ(0, write_user_keys_file(path.c_str(), "a", {"KEY_a"}, {"9"}));
    EXPECT_EQ(read_file(path), "KEY_b=two words;\nKEY_a=9;\n");
    // A key repeated in the old file keeps its last occurrence only.
    dir_.write("lib/ref/G/1H/user_keys", "KEY_x=1;\nKEY_y=2;\nKEY_x=3;\n");
    ASSERT_EQ(0, write_user_keys_file(path.c_str(), "a", {"KEY_z"}, {"4"}));
    EXPECT_EQ(read_file(path), "KEY_y=2;\nKEY_x=3;\nKEY_z=4;\n");
    // Mode "w" discards the old content, where "a" merges with it. A pair needs both a name and a
    // value: KEY_p has no value and the second entry no name, so only KEY_q is written.
    ASSERT_EQ(0, write_user_keys_file(path.c_str(), "w", {"KEY_p", "", "KEY_q"}, {"", "v", "w"}));
    EXPECT_EQ(read_file(path), "KEY_q=w;\n");

    // Through the data path, and as the viewer reads a spectrum's keys.
    const std::string data = add("ref/G/1H/1r.cpr");
    // Setting keys through the data path merges as well: KEY_q from the previous write is still
    // there, followed by the new KEY_r.
    ASSERT_EQ(0, vuvod_spectrum_set_keys(data.c_str(), {"KEY_r"}, {"5"}));
    EXPECT_EQ(2, get_spectrum_user_keys(nullptr, data.c_str(), &names, &values));
    EXPECT_EQ(names, (Strings{"KEY_q", "KEY_r"}));
    SpectrumHeader header{};
    // string::copy writes no terminator. The header was zeroed, and copying at most one character
    // less than the field holds leaves a final zero.
    data.copy(header.path, sizeof header.path - 1);
    EXPECT_EQ(2, get_spectrum_user_keys(&header, nullptr, &names, &values));
    // A molecule has no user_keys file. The call returns 0 and empties the lists, which still held
    // two keys.
    EXPECT_EQ(0, get_spectrum_user_keys(nullptr, (base() + "/ref/G/G.mol").c_str(), &names, &values));
    EXPECT_TRUE(names.empty());
}

TEST(ParseContentsKeys, SplitsTheKeyPart) {
    Strings names, values;
    // The path before the first semicolon is not part of the result. The closing semicolon does
    // not produce an empty third pair.
    EXPECT_EQ(2, parse_contents_keys("./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O;KEY_temp=298;", &names, &values));
    EXPECT_EQ(names, (Strings{"KEY_solvent", "KEY_temp"}));
    EXPECT_EQ(values, (Strings{"D2O", "298"}));
    EXPECT_EQ(0, parse_contents_keys("./ref/Glucose/1H/1r.cpr", &names, &values));
    EXPECT_TRUE(values.empty());
}

TEST_F(KeysTest, KeyDefinitionsRoundTripAndLimits) {
    fs::create_directories(base());
    std::vector<UserKeyValues> records;
    user_key_values_add(&records, "KEY_a", "1");
    // The second "1" is a duplicate and is not stored. The later value 2 joins the existing KEY_a
    // record, so two records result from four calls.
    user_key_values_add(&records, "KEY_a", "1");
    user_key_values_add(&records, "KEY_b", "x");
    user_key_values_add(&records, "KEY_a", "2");
    ASSERT_EQ(0, write_key_values(base().c_str(), records, kContentsKindBase));
    EXPECT_EQ(file("vuvod.user_keys_values"),
              "USER_KEY_NAME=KEY_a\nVALUES\n1\n2\nEND\nUSER_KEY_NAME=KEY_b\nVALUES\nx\nEND\n");
    std::vector<UserKeyValues> back;
    EXPECT_EQ(2, read_key_values(base().c_str(), &back, kContentsKindBase));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].values, (Strings{"1", "2"}));

    // More than 1,024 keys or 512 values are not kept.
    std::string text;
    // 1030 keys are six more than the limit. Reading stops adding at the limit and still succeeds,
    // returning the number kept.
    for (int k = 0; k < 1030; ++k) text += "USER_KEY_NAME=KEY_" + std::to_string(k) + "\nVALUES\nv\nEND\n";
    dir_.write("lib/vuvod.user_keys_values", text);
    EXPECT_EQ(kUserKeyMaxKeys, read_key_values(base().c_str(), &back, kContentsKindBase));
    user_key_values_add(&back, "KEY_new", "v");
    EXPECT_EQ(back.size(), static_cast<std::size_t>(kUserKeyMaxKeys));
    // KEY_0 already holds the value v, so of the 600 distinct new values the first 511 fit and the
    // rest are ignored.
    for (int v = 0; v < 600; ++v) user_key_values_add(&back, "KEY_0", std::to_string(v));
    EXPECT_EQ(back[0].values.size(), static_cast<std::size_t>(kUserKeyMaxValues));

    // No records remove the file; a project folder keeps its trailing '/'.
    ASSERT_EQ(0, write_key_values(base().c_str(), {}, kContentsKindBase));
    EXPECT_FALSE(fs::exists(base() + "/vuvod.user_keys_values"));
    // The kind decides the file name, and no second slash is added after the one the project
    // folder already ends with.
    EXPECT_EQ(key_values_path("/p/proj/", kContentsKindProject), "/p/proj/project.user_keys_values");
}

TEST_F(KeysTest, KeyPassAddsTheSpectrumKeysAndTheirDefinitions) {
    add("ref/Glucose/1H/1r.cpr");
    add("ref/Glucose/1H/user_keys", "KEY_solvent=D2O;\nKEY_temp=298;\n");
    add("ref/Glucose/HSQC/Arr.cpr");
    // With 170 letters in the compound name the entry is 186 characters long, more than the key
    // pass accepts. Its line has to survive unchanged, and KEY_lost must not reach the
    // definitions.
    const std::string deep = "ref/" + std::string(170, 'c') + "/1H/1r.cpr";
    add("ref/" + std::string(170, 'c') + "/1H/user_keys", "KEY_lost=1;\n");
    // The first line has an outdated key and a carriage return. Both disappear, because the pass
    // writes the path again with the keys now in user_keys. The HSQC spectrum has no such file and
    // the molecule cannot have keys, so both keep their bare lines.
    add("vuvod.contents", "./ref/Glucose/1H/1r.cpr;KEY_old=1;\r\n./ref/Glucose/HSQC/Arr.cpr\n./ref/Glucose/Glucose.mol\n./" +
                              deep + "\n");
    ASSERT_EQ(0, contents_apply_keys(base().c_str(), 1, kContentsKindBase));
    EXPECT_EQ(file("vuvod.contents"),
              "./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O;KEY_temp=298;\n./ref/Glucose/HSQC/Arr.cpr\n"
              "./ref/Glucose/Glucose.mol\n./" + deep + "\n");
    EXPECT_EQ(file("vuvod.user_keys_values"),
              "USER_KEY_NAME=KEY_solvent\nVALUES\nD2O\nEND\nUSER_KEY_NAME=KEY_temp\nVALUES\n298\nEND\n");
    EXPECT_NE(logged().find("1 spectra names too long"), std::string::npos);

    // Without user_keys files the lines lose their keys and the definitions go.
    fs::remove(base() + "/ref/Glucose/1H/user_keys");
    // The user_keys files are the source and the contents only a copy. Keys present in the
    // contents alone are therefore lost at the next pass.
    ASSERT_EQ(0, contents_apply_keys(base().c_str(), 1, kContentsKindBase));
    EXPECT_EQ(file("vuvod.contents").find("KEY_"), std::string::npos);
    EXPECT_FALSE(fs::exists(base() + "/vuvod.user_keys_values"));

    // A missing contents file is an error; the pass does not create one.
    fs::remove(base() + "/vuvod.contents");
    EXPECT_EQ(-1, contents_apply_keys(base().c_str(), 1, kContentsKindBase));
}

TEST_F(KeysTest, KeysOfOneStoredSpectrumGoIntoItsLine) {
    // The 1H2 line is there to catch a comparison by prefix, which would also match 1H.
    add("vuvod.contents", "./ref/Glucose/Glucose.mol\n./ref/Glucose/1H/1r.cpr;KEY_old=1;\n./ref/Glucose/1H2/1r.cpr\n");
    add("vuvod.user_keys_values", "USER_KEY_NAME=KEY_old\nVALUES\n1\nEND\n");
    // The keys of the line are replaced as a whole, so KEY_old goes. The definitions are only
    // added to: KEY_old stays declared there, unlike after a full key pass, which collects them
    // anew.
    ASSERT_EQ(0, contents_set_entry_keys(base().c_str(), "Glucose", "1H", {"KEY_solvent"}, {"D2O"}));
    EXPECT_EQ(file("vuvod.contents"),
              "./ref/Glucose/Glucose.mol\n./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O;\n./ref/Glucose/1H2/1r.cpr\n");
    EXPECT_EQ(file("vuvod.user_keys_values"),
              "USER_KEY_NAME=KEY_old\nVALUES\n1\nEND\nUSER_KEY_NAME=KEY_solvent\nVALUES\nD2O\nEND\n");
    // No matching line: the contents stay as they are.
    const std::string before = file("vuvod.contents");
    // An entry that is not listed is no error. Only a contents file that cannot be opened gives
    // -1, together with a log message.
    ASSERT_EQ(0, contents_set_entry_keys(base().c_str(), "Alanine", "1H", {"KEY_a"}, {"b"}));
    EXPECT_EQ(file("vuvod.contents"), before);
    EXPECT_EQ(-1, contents_set_entry_keys(dir_.file("none").c_str(), "Glucose", "1H", {}, {}));
    EXPECT_NE(logged().find("Error ! cannot open contents file for " + dir_.file("none")), std::string::npos);
}

TEST_F(KeysTest, KeyRenamedOrRemovedEverywhere) {
    add("ref/G/1H/1r.cpr");
    add("ref/G/1H/user_keys", "KEY_a=1;\nKEY_b=2;\n");
    add("ref/H/1H/1r.cpr");
    add("ref/H/1H/user_keys", "KEY_b=3;\n");
    add("vuvod.contents", "./ref/G/1H/1r.cpr;KEY_a=1;KEY_b=2;\n./ref/H/1H/1r.cpr;KEY_b=3;\n");
    const std::string before = file("vuvod.contents");
    // Renaming a key to itself succeeds and changes nothing.
    EXPECT_EQ(0, key_change_all(base().c_str(), "KEY_b", "KEY_b", 1, kContentsKindBase));
    EXPECT_EQ(file("vuvod.contents"), before);
    // An equals sign or a semicolon in a name would break the splitting of contents lines, where
    // both are separators. Blanks and empty names are refused too, before anything is written.
    for (const char* bad : {"KEY_x=y", "KEY_x;", "KEY x", ""})
        EXPECT_EQ(-1, key_change_all(base().c_str(), "KEY_b", bad, 1, kContentsKindBase)) << bad;
    EXPECT_EQ(file("vuvod.contents"), before);

    // The rename reaches both spectra and keeps the order of the keys within a line.
    ASSERT_EQ(0, key_change_all(base().c_str(), "KEY_b", "KEY_batch", 1, kContentsKindBase));
    EXPECT_EQ(file("vuvod.contents"), "./ref/G/1H/1r.cpr;KEY_a=1;KEY_batch=2;\n./ref/H/1H/1r.cpr;KEY_batch=3;\n");
    // A null new name removes the key. The H spectrum had no other, so its line ends up without a
    // semicolon, and the definitions keep only KEY_a.
    ASSERT_EQ(0, key_change_all(base().c_str(), "KEY_batch", nullptr, 0, kContentsKindBase));
    EXPECT_EQ(file("vuvod.contents"), "./ref/G/1H/1r.cpr;KEY_a=1;\n./ref/H/1H/1r.cpr\n");
    EXPECT_EQ(file("vuvod.user_keys_values"), "USER_KEY_NAME=KEY_a\nVALUES\n1\nEND\n");
}

TEST_F(KeysTest, ContentsBuildRunsTheKeyPassOnceInstalled) {
    // Start-up fills every table; the old ones come back afterwards.
    const FormDataServices old_forms = form_data_services();
    const NumericsServices old_numerics = numerics_services_registered();
    const ViewerServices old_viewer = viewer_services_registered();
    // Before this call a contents build has no key pass to run; registering the services is what
    // connects the two.
    vuvod_register_services();
    add("ref/Glucose/1H/1r.cpr");
    add("ref/Glucose/1H/user_keys", "KEY_solvent=D2O;\n");
    // EXPECT and not ASSERT, because an ASSERT would leave the function here and later tests would
    // run with the tables installed by this one.
    EXPECT_EQ(1, vuvod_build_contents(base().c_str(), 0));
    viewer_services_register(old_viewer);
    numerics_services_register(old_numerics);
    form_data_services_register(old_forms);
    EXPECT_EQ(file("vuvod.contents"), "./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O;\n");
    EXPECT_EQ(file("vuvod.user_keys_values"), "USER_KEY_NAME=KEY_solvent\nVALUES\nD2O\nEND\n");
}

TEST_F(KeysTest, ProjectDefaultsAndContents) {
    ProjectSelection selection{};
    EXPECT_EQ(0, project_defaults_load(&selection));  // missing: cleared
    EXPECT_EQ(selection.selected[0], 0);
    // The first and the 32nd flag are set, so both ends of the saved row of digits are checked.
    selection.selected[0] = 1;
    selection.selected[31] = 1;
    selection.evaluateKeys = 1;
    selection.keysAnyMatch = 1;
    std::snprintf(selection.titleText, sizeof selection.titleText, "%s", "urine batch");
    ASSERT_EQ(0, project_defaults_save(&selection));
    // One digit per project flag, then the numeric options, then the title. The title comes last
    // and has no line end after it.
    EXPECT_EQ(read_file(session_file("project_defaults")),
              "10000000000000000000000000000001\n1 0 1 0\nurine batch");
    ProjectSelection back{};
    // Set beforehand to show that loading replaces old flags instead of adding to them.
    back.selected[5] = 1;
    ASSERT_EQ(0, project_defaults_load(&back));
    EXPECT_EQ(back.selected[0] + back.selected[5] + back.selected[31], 2);
    EXPECT_EQ(back.keysAnyMatch, 1);
    EXPECT_STREQ(back.titleText, "urine batch");

    const std::string project = dir_.file("proj") + "/";
    fs::create_directories(project);
    Strings lines;
    // The folder exists but has no contents yet, which is reported as -1 and not as an empty list.
    EXPECT_EQ(-1, project_contents_read(project.c_str(), &lines));
    ASSERT_EQ(0, project_contents_write(project.c_str(), {"/d/nmr/a/10/pdata/1/1r", "/d/nmr/b/1/pdata/1/2rr"}));
    // The return value is the number of lines read.
    EXPECT_EQ(2, project_contents_read(project.c_str(), &lines));
    EXPECT_EQ(lines[1], "/d/nmr/b/1/pdata/1/2rr");
}

TEST_F(KeysTest, ProjectInfoListsReadableProjectsInDetail) {
    const std::string one = dir_.file("p1") + "/", two = dir_.file("p2") + "/";
    fs::create_directories(one);
    fs::create_directories(two);
    // Only the first project gets contents. The second still counts among the registered ones and
    // is marked as having no description, but it is left out of the detailed listing.
    ASSERT_EQ(0, project_contents_write(one.c_str(), {"/d/a/1r", "/d/b/2rr"}));
    EXPECT_EQ(project_info_text({one, two}), "Number of registered projects: 2\n\n" + one + " (2 entries)\n" + two +
                                                 " (no contents description available)\n\nDetailed listing\n\n" +
                                                 one + " (2 entries)\n/d/a/1r\n/d/b/2rr\n");
    // An empty configuration registers no projects, so the call fails and says so in the log.
    write_ini("");
    EXPECT_EQ(-1, project_info());
    EXPECT_NE(logged().find("No registered projects found"), std::string::npos);
}

}  // namespace
