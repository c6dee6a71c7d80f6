// Listing the registered spectra bases and projects, and the disk side of
// the database layer that lists them.
#include "vuvod/vuvod_reg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "toolkit/settings_store.h"
#include "vuvod/SQLinterface.h"
#include "vuvod_fixture.h"

namespace {

// Lists registered bases and projects from an ini file and checks the results slot by slot, first
// through the registry calls and then through the SQL layer on top of them. SetUp registers two
// usable bases, one empty one and one project; tests that need other contents write the ini again.
// A rewrite of the ini is followed by registry_reset_cache before the next listing, so that the
// new text is what gets read. The last test adds stored settings, which are combined with the
// listed bases.
class RegistryTest : public vuvod_test::HomeTest {
protected:
    void SetUp() override {
        write_ini("[VUVOD1]\nProgPath=/b/lib1/\n[VUVOD2]\nProgPath=\n[VUVOD3]\nProgPath=/b/lib3/\n"
                  "[PROJECT5]\nProgPath=/p/x/\n");
        registry_reset_cache();
    }
};

TEST_F(RegistryTest, ListsTheNonEmptySlotsInOrder) {
    char* names[kVuvodRegSlotCount];
    // Filled with a non-null value so that the null found behind the last name must have been
    // written by the call.
    std::fill(std::begin(names), std::end(names), reinterpret_cast<char*>(1));
    char buffer[(kVuvodRegSlotCount - 1) * kVuvodRegNameSize];
    // VUVOD2 has an empty path and is passed over, so slots 1 and 3 come out as entries 0 and 1
    // without a gap.
    ASSERT_EQ(vuvod_reg_list_sbases(names, buffer), 2);
    EXPECT_STREQ(names[0], "/b/lib1/");
    EXPECT_STREQ(names[1], "/b/lib3/");
    EXPECT_EQ(names[2], nullptr);
    EXPECT_EQ(vuvod_reg_list_projects(names, buffer), 1);
    EXPECT_STREQ(names[0], "/p/x/");
    EXPECT_EQ(vuvod_reg_list(nullptr, nullptr, kVuvodRegKindBase), 2);  // count only
    EXPECT_EQ(vuvod_reg_list(names, buffer, 3), 0);

    write_ini("");
    registry_reset_cache();
    EXPECT_EQ(vuvod_reg_list_sbases(names, buffer), 0);
    EXPECT_EQ(names[0], nullptr);
}

TEST_F(RegistryTest, SectionNamesOfTheSlots) {
    EXPECT_EQ(vuvod_reg_value_name(kVuvodRegKindBase, 1), "VUVOD1");
    EXPECT_EQ(vuvod_reg_value_name(kVuvodRegKindBase, 31), "VUVOD31");
    EXPECT_EQ(vuvod_reg_value_name(kVuvodRegKindProject, 12), "PROJECT12");
    EXPECT_EQ(vuvod_reg_value_name(3, 1), "");
}

// Registered folders of any length the registry keeps (up to 191
// characters) are listed whole, in the registry's 192-character slots.
TEST_F(RegistryTest, SqlListsRegisteredBasesWhole) {
    const std::string long_folder = "/" + std::string(69, 'f');
    // One slash and 190 letters make 191 characters, which with the terminator fill a
    // 192-character slot exactly.
    const std::string longest = "/" + std::string(190, 'g');
    std::string ini = "[VUVOD1]\nProgPath=/b/lib1/\n[VUVOD4]\nProgPath=" + long_folder + "\n";
    // Slots 5 to 31 give 27 bases; with slots 1 and 4 that makes the 29 expected below.
    for (int slot = 5; slot < kVuvodRegSlotCount; ++slot)
        ini += "[VUVOD" + std::to_string(slot) + "]\nProgPath=" + longest + "\n";
    write_ini(ini);
    registry_reset_cache();
    std::unique_ptr<char*[]> names;
    std::unique_ptr<char[]> buffer;
    ASSERT_EQ(sql_list_sbases(&names, &buffer, 0, 0), 29);
    EXPECT_STREQ(names[0], "/b/lib1/");
    EXPECT_EQ(std::string(names[1]), long_folder);
    // Text is packed by list position, not by slot number: VUVOD4 is the second name found and
    // starts one slot size into the buffer.
    EXPECT_EQ(names[1], buffer.get() + kVuvodRegNameSize);
    for (int i = 2; i < 29; ++i) EXPECT_EQ(std::string(names[i]), longest) << i;
    EXPECT_EQ(names[28], buffer.get() + 28 * kVuvodRegNameSize);
    for (int i = 29; i < kSqlListEntries; ++i) EXPECT_EQ(names[i], nullptr);

    std::unique_ptr<char*[]> db_names;
    std::unique_ptr<char[]> db_buffer;
    EXPECT_EQ(sql_list_sbases(&db_names, &db_buffer, 1, 0), -1);
    EXPECT_EQ(db_names, nullptr);
    EXPECT_EQ(db_buffer, nullptr);
    EXPECT_EQ(sql_is_connected(), 0);
}

TEST_F(RegistryTest, SpectraSourceSettings) {
    auto r = std::make_unique<SqlSpectraSource>();
    // Nothing stored, no base registered.
    write_ini("");
    registry_reset_cache();
    ASSERT_EQ(sql_select_spectra_dialog(r.get(), 0, 2), 0);
    EXPECT_EQ(r->disk_count, 0);
    // The placeholder text is a list entry although disk_count is 0, so the count tells whether a
    // base exists, not the list.
    EXPECT_STREQ(r->disk_list[0], "no VUVOD defined");
    EXPECT_EQ(r->disk_list[1], nullptr);
    EXPECT_STREQ(r->db_list[0], "not connected");
    EXPECT_EQ(r->db_list[1], nullptr);
    EXPECT_EQ(r->source, 0);
    EXPECT_EQ(r->disk_index, 0);
    EXPECT_EQ(r->db_index, 0);
    EXPECT_STREQ(r->text, "*");
    EXPECT_STREQ(r->data_file, "2rr");

    // The key follows the flags; a base index beyond the two bases becomes 0.
    write_ini("[VUVOD1]\nProgPath=/b/lib1/\n[VUVOD3]\nProgPath=/b/lib3/\n");
    registry_reset_cache();
    // The second number is the base index: 5 is out of range for two bases and reads back as 0,
    // while the 1 stored under the other key is kept.
    ASSERT_EQ(settings_save("sql_select_spectra_vuvod1", "%d %d %d %s", 1, 5, 3, "2D"), 0);
    ASSERT_EQ(settings_save("sql_select_spectra1", "%d %d %d %s", 0, 1, 0, "glu"), 0);
    struct Case {
        int flags, dims, disk_index;
        const char* text;
        const char* file;
    };
    // Flags 8 and 16 read the first key and flags 0 the second. The dims values 1, 4 and 8 select
    // 1r, 3rrr and 4rrrr.
    for (const Case& c : {Case{8, 1, 0, "2D", "1r"}, Case{16, 4, 0, "2D", "3rrr"}, Case{0, 8, 1, "glu", "4rrrr"}}) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(sql_select_spectra_dialog(r.get(), c.flags, c.dims), 0);
        EXPECT_EQ(r->disk_count, 2);
        EXPECT_STREQ(r->disk_list[1], "/b/lib3/");
        EXPECT_EQ(r->source, 0);
        EXPECT_EQ(r->disk_index, c.disk_index);
        EXPECT_STREQ(r->text, c.text);
        EXPECT_STREQ(r->data_file, c.file);
    }
    EXPECT_EQ(sql_select_spectra_dialog(nullptr, 0, 1), -1);
}

}  // namespace
