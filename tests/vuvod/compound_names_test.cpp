// Alternative names of spectra-base compounds and their storage-layer
// forwarders.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"

namespace {

using vexa_test::TempDir;

// Gives an empty record, with count 0 and all name slots blank, that already knows its compound.
// The name is copied without a length check and must fit the field.
std::unique_ptr<CompoundNames> cn_record(const char* compound) {
    auto r = std::make_unique<CompoundNames>();
    std::memset(r.get(), 0, sizeof *r);
    std::strcpy(r->compound, compound);
    return r;
}

TEST(CompoundNames, PathFallsBackToUpperCaseRefFolder) {
    TempDir dir;
    const std::string base = dir.path();
    std::filesystem::create_directories(dir.file("ref/citrate"));
    EXPECT_EQ(compound_names_path(base.c_str(), "citrate"), base + "/ref/citrate/compound_names");
    // Neither folder exists for lactate. The upper-case path is returned all the same, so a result
    // does not mean that the file is there.
    EXPECT_EQ(compound_names_path(base.c_str(), "lactate"), base + "/REF/lactate/compound_names");
    EXPECT_EQ(compound_names_path(nullptr, "lactate"), "");
}

TEST(CompoundNames, AddKeepsOnlyNewNamesWithALetterOrDigit) {
    auto r = cn_record("citrate");
    EXPECT_EQ(compound_names_add("citric acid", r.get()), 0);
    // Skipped names return 0 just like added ones; only the count tells them apart, and it stays
    // at 1 through all of these calls.
    EXPECT_EQ(compound_names_add("citric acid", r.get()), 0);   // already present
    EXPECT_EQ(compound_names_add("citrate", r.get()), 0);       // the compound itself
    EXPECT_EQ(compound_names_add("-- ; --", r.get()), 0);       // punctuation only
    EXPECT_EQ(compound_names_add("", r.get()), 0);
    ASSERT_EQ(r->count, 1);
    EXPECT_STREQ(r->names[0], "citric acid");

    // Starts at 1 because "citric acid" already holds slot 0, so "name 31" lands in the last of
    // the 32 slots.
    for (int i = 1; i < kCompoundNamesMax; ++i)
        EXPECT_EQ(compound_names_add(("name " + std::to_string(i)).c_str(), r.get()), 0);
    ASSERT_EQ(r->count, kCompoundNamesMax);
    // A new name for a full record is the failing case: -1, with the count and the last name left
    // as they were.
    EXPECT_EQ(compound_names_add("one too many", r.get()), -1);
    EXPECT_EQ(r->count, kCompoundNamesMax);
    EXPECT_STREQ(r->names[kCompoundNamesMax - 1], "name 31");
}

TEST(CompoundNames, ReadCutsLineEndsAndLongLinesAndStopsWhenFull) {
    TempDir dir;
    const std::string base = dir.path();
    // The compound's own name and the blank line take no slot, so "pubchem: 311" comes second and
    // the long line third.
    std::string text = "citric acid\r\ncitrate\n\npubchem: 311\n" + std::string(600, 'x') + "\n";
    for (int i = 0; i < 40; ++i) text += "alias " + std::to_string(i) + "\n";
    dir.write("ref/citrate/compound_names", text);

    auto r = std::make_unique<CompoundNames>();
    EXPECT_EQ(vuvod_read_compound_names(base.c_str(), "citrate", r.get()), kCompoundNamesMax);
    EXPECT_STREQ(r->compound, "citrate");
    EXPECT_STREQ(r->names[0], "citric acid");
    EXPECT_STREQ(r->names[1], "pubchem: 311");
    EXPECT_EQ(std::string(r->names[2]), std::string(511, 'x'));
    EXPECT_STREQ(r->names[3], "alias 0");
    // Slots 3 to 31 take "alias 0" to "alias 28", since 31 - 3 = 28; the other 11 aliases find no
    // room.
    EXPECT_STREQ(r->names[31], "alias 28");

    // The forwarder reads the same file; an unreadable file gives -1, no names.
    auto s = std::make_unique<CompoundNames>();
    EXPECT_EQ(sql_read_compound_names(base.c_str(), "citrate", 1, s.get()), kCompoundNamesMax);
    EXPECT_EQ(0, std::memcmp(r.get(), s.get(), sizeof *r));
    // The record is still full from the call before, so the failed read has to reset the count
    // itself; it also sets the new compound.
    EXPECT_EQ(sql_read_compound_names(base.c_str(), "lactate", 0, s.get()), -1);
    EXPECT_EQ(s->count, 0);
    EXPECT_STREQ(s->compound, "lactate");
}

TEST(CompoundNames, SplitRefPathForwarder) {
    char base[kVuvodPathSize], compound[kVuvodPathSize], spectrum[kVuvodPathSize], file[kVuvodPathSize];
    EXPECT_EQ(sql_split_ref_path("/sb/amino/ref/citrate/1H/1r.cpr", base, compound, spectrum, file), 0);
    EXPECT_STREQ(base, "/sb/amino");
    EXPECT_STREQ(compound, "citrate");
    EXPECT_STREQ(spectrum, "1H");
    EXPECT_STREQ(file, "1r.cpr");
    // A structure file lies directly in the compound folder and has no spectrum part; null is
    // accepted for that output.
    EXPECT_EQ(sql_split_ref_path("/sb/amino/ref/citrate/citrate.mol", base, compound, nullptr, file), 0);
    EXPECT_STREQ(compound, "citrate");
    EXPECT_STREQ(file, "citrate.mol");
}

}  // namespace
