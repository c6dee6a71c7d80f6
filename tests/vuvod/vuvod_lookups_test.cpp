// Compound information paths, the acquisition look-ups of the storage layer
// and the file-list question.
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "toolkit/settings_store.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/vuvod_lib.h"

namespace {

using vexa_test::TempDir;

// The return value reports whether the info file exists, while the path is written to out in both
// cases, so a caller can use the name to create the file after a -1.
TEST(VuvodInfoPath, NamesTheInfoFileAndTellsWhetherItExists) {
    TempDir dir;
    char out[kVuvodPathSize] = "old";
    EXPECT_EQ(vuvod_info_path(dir.path().c_str(), nullptr, "Alanine", out), -1);
    EXPECT_EQ(std::string(out), dir.path() + "/ref/Alanine/info");
    dir.write("ref/Alanine/info", "an amino acid\n");
    EXPECT_EQ(vuvod_info_path(dir.path().c_str(), "ignored", "Alanine", out), 0);
    EXPECT_EQ(std::string(out), dir.path() + "/ref/Alanine/info");

    // A folder that bears the name of the info file does not count as one: the result stays -1.
    std::filesystem::create_directories(dir.file("ref/Folder/info"));
    EXPECT_EQ(vuvod_info_path(dir.path().c_str(), nullptr, "Folder", out), -1);
    // With a compound of 200 characters the path does not fit, and out is emptied rather than cut,
    // so a caller can't open a shortened path by mistake.
    const std::string long_compound(200, 'c');
    EXPECT_EQ(vuvod_info_path(dir.path().c_str(), nullptr, long_compound.c_str(), out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(vuvod_info_path(nullptr, nullptr, "Alanine", out), -1);
}

TEST(SqlInterface, AcquisitionLookUpsReadTheDiskParameters) {
    TempDir dir;
    // The spectrum file is empty because the look-ups start from its path: acqus lies in a/1, two
    // folders above the a/1/pdata/1 that holds 1r.
    const std::string r1 = dir.write("a/1/pdata/1/1r", "");
    dir.write("a/1/acqus",
              "##TITLE= t\n##$NUC1= <1H>\n##$NUC2= <13C>\n##$SOLVENT= <XYZ>\n##$PULPROG= <zg30>\n##END=\n");
    // n3 and n4 are needed for the call but not checked, since the acqus text below defines two
    // nuclei. Values come back without their angle brackets, so <1H> is read as 1H.
    std::string n1, n2, n3, n4;
    EXPECT_EQ(sql_read_acqu_info(r1.c_str(), 0, &n1, &n2, &n3, &n4), 0);
    EXPECT_EQ(n1, "1H");
    EXPECT_EQ(n2, "13C");
    std::string solvent, pulprog;
    EXPECT_EQ(sql_read_solvent(r1.c_str(), 0, &solvent), 0);
    EXPECT_EQ(solvent, "XYZ");
    // No parameter name is passed here; the value expected back is that of PULPROG.
    EXPECT_EQ(sql_read_acqu_value(r1.c_str(), 0, &pulprog), 0);
    EXPECT_EQ(pulprog, "zg30");

    // Nothing is written under b, so the look-up must fail and leave the caller's string as it
    // was.
    const std::string none = dir.file("b/1/pdata/1/1r");
    solvent = "kept";
    EXPECT_EQ(sql_read_solvent(none.c_str(), 0, &solvent), -1);
    EXPECT_EQ(solvent, "kept");

    std::vector<std::string> names{"kept"};
    // The bucket table look-up fails here with -1, and the vector passed in keeps its content
    // instead of being cleared.
    EXPECT_EQ(sql_result_names_for_spectrum(r1.c_str(), "VIZOZUR.VEXA_BucketTable", "VIZOZUR.VEXA_BucketTableSpectra",
                                            &names),
              -1);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

class FileListQuestion : public forms_test::FormsTest {};

TEST_F(FileListQuestion, StartsFromTheRememberedNameAndRemembersTheAnswer) {
    // Finds the file field by its type, so the checks do not depend on its position in the dialog.
    auto file_text = [](DialogRecord* d) {
        for (std::size_t i = 0; i < d->field_table.size(); ++i)
            if (d->field_table[i].type == kDialogFileSave) return forms_test::text_of(d, static_cast<int>(i));
        return std::string("<no file field>");
    };
    // The inner lambda copies the text, because the step runs later, when the dialog is up and the
    // argument of set_file is gone.
    auto set_file = [](const std::string& text) {
        return forms_test::check([text](DialogRecord* d) {
            for (std::size_t i = 0; i < d->field_table.size(); ++i)
                if (d->field_table[i].type == kDialogFileSave) ButtonTextSet(d->controls[i], text.c_str());
        });
    };
    std::array<char, 192> name{};
    const std::string answer = dir_.write("lists/panel.txt", "FILELIST\n");
    forms_test::push({forms_test::check([&](DialogRecord* d) {
                          EXPECT_EQ(forms_test::title(d), "file list");
                          EXPECT_EQ(file_text(d), "file_list.txt");
                      }),
                      set_file(answer), plat::step_click("OK")});
    // The result is 1 for OK and 0 for Cancel, and the name buffer receives the full path that was
    // typed.
    EXPECT_EQ(ask_file_list_file(name), 1);
    EXPECT_EQ(std::string(name.data()), answer);
    char stored[kSettingsTextSize] = "";
    ASSERT_EQ(settings_load("load_file_list_to_rack", "%s", stored), 0);
    EXPECT_EQ(std::string(stored), answer);

    // The second dialog must open with the stored answer in place of file_list.txt, and cancelling
    // it must leave the setting untouched.
    forms_test::push({forms_test::check([&](DialogRecord* d) { EXPECT_EQ(file_text(d), answer); }),
                      plat::step_click("Cancel")});
    EXPECT_EQ(ask_file_list_file(name), 0);
    ASSERT_EQ(settings_load("load_file_list_to_rack", "%s", stored), 0);
    EXPECT_EQ(std::string(stored), answer);
}

}  // namespace
