/*
 * Checks the path helpers behind spectra bases and data trees: taking a data path apart, composing
 * one from a record, deriving short display names and searching parent folders for a file. Fixed
 * paths go in, mainly from tables, and the results are compared in buffers of kVuvodPathSize
 * characters supplied by the caller. Buffers that start with a marker such as "old" show whether a
 * failing call clears its output or leaves it alone, which differs between the helpers. Only the
 * tests of spectra-base names and of the parent search create files, in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/temp_dir.h"
#include "vuvod/vuvod_lib.h"

namespace {

// The expected parts stand in the order of the output arguments, not in path order: experiment and
// processing number come last. Without want_partition a null pointer is passed for the partition.
struct SplitCase {
    const char* path;
    bool want_partition;
    const char *partition, *dataDir, *user, *spectroscopy, *name, *pdata, *file, *expno, *procno;
};

TEST(SplitDataPath, Components) {
    // Paths are taken apart from the right. In the first case 1r is the file, then come 1, pdata,
    // 10 and glucose, followed by nmr, guest, data and finally C:. A path that runs out early
    // therefore lacks its leading parts, not its file name.
    const SplitCase cases[] = {
        {"C:/data/guest/nmr/glucose/10/pdata/1/1r", true, "C:", "data", "guest", "nmr", "glucose",
         "pdata", "1r", "10", "1"},
        // The leading separator does not count: /data is one component, moved
        // from the data directory into the partition.
        {"/data/guest/nmr/x/1/pdata/1/2rr", true, "/data", "", "guest", "nmr", "x", "pdata", "2rr",
         "1", "1"},
        // Short path: once no separator is left every component gets the rest.
        {"glucose/10/pdata/1/1r", false, "", "glucose", "glucose", "glucose", "glucose", "pdata",
         "1r", "10", "1"},
        {"glucose/10/pdata/1/1r", true, "glucose", "", "glucose", "glucose", "glucose", "pdata",
         "1r", "10", "1"},
        // Separator runs count as one; both separators are accepted.
        {"D:\\data\\anna//nmr\\ala\\3\\pdata\\2\\2rr", true, "D:", "data", "anna", "nmr", "ala",
         "pdata", "2rr", "3", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char partition[kVuvodPathSize], dataDir[kVuvodPathSize], user[kVuvodPathSize],
            spectroscopy[kVuvodPathSize], name[kVuvodPathSize], pdata[kVuvodPathSize],
            file[kVuvodPathSize], expno[kVuvodPathSize], procno[kVuvodPathSize];
        std::strcpy(partition, "untouched");
        ASSERT_EQ(0, split_data_path(c.path, c.want_partition ? partition : nullptr, dataDir, user,
                                     spectroscopy, name, pdata, file, expno, procno));
        if (c.want_partition) {
            EXPECT_STREQ(c.partition, partition);
        }
        EXPECT_STREQ(c.dataDir, dataDir);
        EXPECT_STREQ(c.user, user);
        EXPECT_STREQ(c.spectroscopy, spectroscopy);
        EXPECT_STREQ(c.name, name);
        EXPECT_STREQ(c.pdata, pdata);
        EXPECT_STREQ(c.file, file);
        EXPECT_STREQ(c.expno, expno);
        EXPECT_STREQ(c.procno, procno);
    }
}

TEST(SplitDataPath, FillInSkipsOutputsNotAsked) {
    // Every component is "1r"; without a data directory output the
    // processing number is the first candidate for the partition.
    char partition[kVuvodPathSize], procno[kVuvodPathSize], user[kVuvodPathSize];
    ASSERT_EQ(0, split_data_path("1r", partition, nullptr, user, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, procno));
    EXPECT_STREQ("1r", partition);
    // The value was moved into the partition, not copied, so the processing number is left empty
    // while the user keeps its own copy.
    EXPECT_STREQ("", procno);
    EXPECT_STREQ("1r", user);

    char name[kVuvodPathSize] = "old";
    // A null path is refused, and the outputs that were passed are cleared.
    EXPECT_EQ(-1, split_data_path(nullptr, nullptr, nullptr, nullptr, nullptr, name, nullptr,
                                  nullptr, nullptr, nullptr));
    EXPECT_STREQ("", name);
}

TEST(SplitDataPath, LongComponentsAreCutToTheBuffer) {
    // The 300 letters exceed the buffer. Cutting is not treated as an error: the call returns 0
    // and the name holds one character less than the buffer, leaving room for the terminator.
    const std::string path = "/d/" + std::string(300, 'n') + "/1/pdata/1/1r";
    char name[kVuvodPathSize];
    ASSERT_EQ(0, split_data_path(path.c_str(), nullptr, nullptr, nullptr, nullptr, name, nullptr,
                                 nullptr, nullptr, nullptr));
    EXPECT_EQ(std::string(kVuvodPathSize - 1, 'n'), name);
}

// A complete record with "*" for name, experiment and processing number. The partition varies
// between the tests and must fit its field, as it is copied without a length check.
DataPathRecord record(const char* partition) {
    DataPathRecord r{};
    std::strcpy(r.partition, partition);
    std::strcpy(r.dataDir, "data");
    std::strcpy(r.user, "guest");
    std::strcpy(r.spectroscopy, "nmr");
    std::strcpy(r.name, "*");
    std::strcpy(r.expno, "*");
    std::strcpy(r.procno, "*");
    std::strcpy(r.pdata, "pdata");
    std::strcpy(r.dataType, "2rr");
    return r;
}

TEST(BuildDataPath, ComposesAndTrimsFields) {
    char out[kVuvodPathSize];
    DataPathRecord r = record("c:\\");
    ASSERT_EQ(0, build_data_path(&r, out));
    // A drive is taken as it stands, including its backslash, and gets no slash in front. The
    // slash after it is the normal separator between fields.
    EXPECT_STREQ("c:\\/data/guest/nmr/*/*/pdata/*/2rr", out);

    r = record("d");
    ASSERT_EQ(0, build_data_path(&r, out));
    // A bare partition name gets a leading slash, while "/data" further down already has one and
    // is left alone.
    EXPECT_STREQ("/d/data/guest/nmr/*/*/pdata/*/2rr", out);

    // Blanks are trimmed in the record itself; empty fields leave no gap.
    r = record("/data");
    std::strcpy(r.expno, " 10 ");
    std::strcpy(r.user, "  ");
    ASSERT_EQ(0, build_data_path(&r, out));
    EXPECT_STREQ("10", r.expno);
    // The blank user field vanishes with its separator. The two data parts are the partition and
    // the data directory.
    EXPECT_STREQ("/data/data/nmr/*/10/pdata/*/2rr", out);

    DataPathRecord empty{};
    // A record with nothing in it is valid and gives an empty path.
    ASSERT_EQ(0, build_data_path(&empty, out));
    EXPECT_STREQ("", out);
}

TEST(BuildDataPath, RefusesWhatDoesNotFit) {
    DataPathRecord r{};
    // The fields are filled to the last byte, so reading them must be bounded by the field size
    // and not by a terminator. Together they are too long for the output, which is refused and
    // cleared rather than cut as in split_data_path.
    for (char* f : {r.partition, r.dataDir, r.user, r.spectroscopy, r.name, r.expno, r.procno,
                    r.dataType, r.pdata})
        std::memset(f, 'x', kDataPathFieldSize);  // not even terminated
    char out[kVuvodPathSize] = "old";
    EXPECT_EQ(-1, build_data_path(&r, out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(-1, build_data_path(nullptr, out));
}

TEST(VuvodSplitRefPath, SpectrumAndMoleculeForms) {
    char base[kVuvodPathSize], compound[kVuvodPathSize], spectrum[kVuvodPathSize],
        file[kVuvodPathSize];
    // The ref folder is the anchor: the base is what precedes it, the compound is the folder after
    // it.
    vuvod_split_ref_path("/bases/amino/ref/Alanine/1H_D2O/1r", base, compound, spectrum, file);
    EXPECT_STREQ("/bases/amino", base);
    EXPECT_STREQ("Alanine", compound);
    EXPECT_STREQ("1H_D2O", spectrum);
    EXPECT_STREQ("1r", file);

    // A molecule file lies directly in the compound folder, so there is no spectrum part. The
    // buffer still held 1H_D2O from the call above, which shows that the part is cleared.
    vuvod_split_ref_path("/bases/amino/ref/Alanine/alanine.MOL", base, compound, spectrum, file);
    EXPECT_STREQ("/bases/amino", base);
    EXPECT_STREQ("Alanine", compound);
    EXPECT_STREQ("", spectrum);
    EXPECT_STREQ("alanine.MOL", file);
}

struct NameCase {
    const char* path;
    int result;
    const char* name;  // expected output; for -1 the output stays "old"
};

TEST(SpectrumShortName, DataTreeAndOtherPaths) {
    // In a data tree the name is built from the two folders before the pdata folder and the one
    // after it: glucose, 10 and 1 give glucose_10_1. Letter case of pdata is ignored, the file
    // name may be missing, and a missing processing number leaves the trailing underscore. Outside
    // such a tree the end of the path is used, with its original separators.
    const NameCase cases[] = {
        {"C:/data/guest/nmr/glucose/10/pdata/1/1r", 0, "glucose_10_1"},
        {"/data/guest/nmr/cosy/2/pdata/3/2rr", 0, "cosy_2_3"},
        {"/data/guest/nmr/x/5/PDATA/7/1r", 0, "x_5_7"},
        {"/data/guest/nmr/x/5/Pdata/7", 0, "x_5_7"},
        // "pdata" inside a longer folder name marks that folder.
        {"/u/nmr/sample/4/mypdata_old/9/1r", 0, "sample_4_9"},
        {"/u/nmr/sample/4/pdata", 0, "sample_4_"},
        // Fewer than three separators before the folder (the first character
        // does not count): no name.
        {"glucose/10/pdata/1/1r", -1, "old"},
        {"/glucose/10/pdata/1/1r", -1, "old"},
        {"C:/results/run1/fid", 0, "run1/fid"},
        {"C:/results/spectrum.txt", 0, "spectrum.txt"},
        {"C:\\results\\run1\\fid", 0, "run1\\fid"},
        {"spectrum", 0, "spectrum"},
        {"/fid", 0, "/fid"},
        {"x/fid", 0, "x/fid"},
        {"C:/results/run1/", 0, "run1/"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char out[kVuvodPathSize] = "old";
        EXPECT_EQ(c.result, spectrum_short_name(c.path, out));
        EXPECT_STREQ(c.name, out);
    }
    char out[kVuvodPathSize] = "old";
    // Null arguments on either side give -1, and a null path leaves the output untouched.
    EXPECT_EQ(-1, spectrum_short_name(nullptr, out));
    EXPECT_STREQ("old", out);
    EXPECT_EQ(-1, spectrum_short_name("/a/b", nullptr));
}

TEST(SpectrumShortName, SpectraBasePaths) {
    vexa_test::TempDir dir;
    const std::string base = dir.path() + "/amino";
    // The contents file is what makes the folder a spectra base. Only one spectrum is listed, yet
    // the other paths below get names too, so a path need not have an entry.
    dir.write("amino/vuvod.contents", "./ref/Alanine/1H_D2O_pH7/1r\n");
    // Compound and spectrum are joined by a blank, and the spectrum is cut after eight characters:
    // 1H_D2O_pH7 becomes 1H_D2O_p.. here. The dots already appear at exactly eight characters, as
    // abcdefgh shows. For a molecule the spectrum is empty and the blank remains at the end.
    const NameCase cases[] = {
        {"/ref/Alanine/1H_D2O_pH7/1r", 0, "Alanine 1H_D2O_p.."},
        {"/ref/Alanine/1/1r", 0, "Alanine 1"},
        {"/ref/Alanine/abcdefgh/1r", 0, "Alanine abcdefgh.."},
        {"/ref/Alanine/abcdefghi/1r", 0, "Alanine abcdefgh.."},
        {"/REF/Alanine/1H/1r", 0, "Alanine 1H"},
        {"/ref/Alanine/alanine.mol", 0, "Alanine "},
    };
    for (const auto& c : cases) {
        const std::string path = base + c.path;
        SCOPED_TRACE(path);
        char out[kVuvodPathSize] = "old";
        EXPECT_EQ(c.result, spectrum_short_name(path.c_str(), out));
        EXPECT_STREQ(c.name, out);
    }

    // The base without its contents file gives no name.
    dir.write("other/ref/Alanine/1H/1r", "");
    const std::string other = dir.path() + "/other/ref/Alanine/1H/1r";
    char out[kVuvodPathSize] = "old";
    EXPECT_EQ(-1, spectrum_short_name(other.c_str(), out));
    EXPECT_STREQ("old", out);
}

TEST(SpectrumShortName, LongPathsStayInTheBuffer) {
    const std::string last(400, 'z');
    // The eight extra bytes are a guard zone. If the first of them still holds its mark after the
    // call, nothing was written beyond the size the function assumes.
    char out[kVuvodPathSize + 8];
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(0, spectrum_short_name(("/a/" + last).c_str(), out));
    EXPECT_EQ(std::string(kVuvodPathSize - 1, 'z'), out);
    EXPECT_EQ('#', out[kVuvodPathSize]);
}

TEST(TrimFieldBlanks, BothEnds) {
    // Arrays and not string literals, because the text is trimmed in place.
    char a[] = "  10 ";
    trim_field_blanks(a);
    EXPECT_STREQ("10", a);
    char b[] = "   ";
    trim_field_blanks(b);
    EXPECT_STREQ("", b);
    // There is nothing to compare; the check is that a null pointer is tolerated.
    trim_field_blanks(nullptr);
}

}  // namespace

namespace {

TEST(DataPathParts, NameBesideTheProcessedDataFolder) {
    char name[kVuvodPathSize] = "unchanged";
    EXPECT_EQ(0, data_path_parts("C:/data/guest/nmr/glucose/10/pdata/1/1r", name));
    EXPECT_STREQ("glucose", name);
    // "pdata" inside a longer folder name makes that folder the processed-data folder.
    EXPECT_EQ(0, data_path_parts("/d/u/nmr/alanine/3/my_pdata_x/1/1r", name));
    EXPECT_STREQ("alanine", name);
    std::strcpy(name, "unchanged");
    // Without a pdata folder there is no name to report. The output stays as it was, unlike in
    // split_data_path, which clears it.
    EXPECT_EQ(-1, data_path_parts("/bases/lib/ref/Glucose/1H/1r.cpr", name));
    EXPECT_STREQ("unchanged", name);

    char partition[kVuvodPathSize], user[kVuvodPathSize], short_name[kVuvodPathSize], expno[kVuvodPathSize];
    // Parts that are not wanted are passed as null and skipped.
    EXPECT_EQ(0, data_path_parts_short("C:/data/guest/nmr/glucose/10/pdata/1/1r", partition, nullptr, user,
                                       nullptr, short_name, nullptr, expno, nullptr));
    EXPECT_STREQ("C:", partition);
    EXPECT_STREQ("guest", user);
    EXPECT_STREQ("glucose", short_name);
    EXPECT_STREQ("10", expno);
}

TEST(FindFileInParentDirs, LooksInTheFolderAndThreeAbove) {
    vexa_test::TempDir dir;
    // The search starts in e and goes up through d and c to b. The title in c is found on the
    // third try, and a is one step too far.
    const std::string data = dir.write("a/b/c/d/e/1r", "x");
    const std::string two_up = dir.write("a/b/c/title", "t");
    dir.write("a/far", "f");  // four folders above the file's folder
    char out[kVuvodPathSize] = "old";
    EXPECT_EQ(0, find_file_in_parent_dirs(data.c_str(), "title", out));
    EXPECT_EQ(two_up, out);
    // A failed search clears the path found before.
    EXPECT_EQ(-1, find_file_in_parent_dirs(data.c_str(), "far", out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(-1, find_file_in_parent_dirs("/1r", "title", out));  // nothing above the root
    // An empty file name is refused; otherwise it could match the folder itself.
    EXPECT_EQ(-1, find_file_in_parent_dirs(data.c_str(), "", out));
}

}  // namespace
