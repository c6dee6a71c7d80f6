// Reading data sets into headers: defaults by name, parameter files, the
// stored fb when it fits, companions, compressed data, plain types.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "toolkit/prompts.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// Parameter records of one file: name -> value text.
using Params = std::map<std::string, std::string>;

// Writes the records in the order of the map, which is sorted by name, so a test cannot rely on
// the order in which it set them. A value goes out as given, for example "##$SI= 64".
std::string parameter_text(const Params& p) {
    std::string t = "##TITLE= Parameter file, MERIDAL\t\tVersion 1.4.a\r\n##JCAMPDX= 5.0\r\n";
    for (const auto& [name, value] : p) t += "##$" + name + "= " + value + "\r\n";
    t += "##END=\r\n";
    return t;
}

// Takes the numbers as text, so tests can also write values that fit no int, and exact decimals.
// What is not a parameter gets a neutral value: little-endian, NC_proc 0 and FT_mod 6, a
// transformed axis.
Params axis(const char* si, const char* sw_p, const char* sf, const char* offset,
            const char* xdim = "0") {
    return Params{{"SI", si}, {"SW_p", sw_p}, {"SF", sf}, {"OFFSET", offset}, {"XDIM", xdim},
                  {"BYTORDP", "0"}, {"NC_proc", "0"}, {"FT_mod", "6"}};
}

// One processed-data directory <root>/ds/1/pdata/1 with its files.
struct DataSet {
    // Makes the folders from the outside in, because mkdir creates a single level at a time. Its
    // result is ignored; a missing folder shows up when the first file is written.
    explicit DataSet(const LoggedDir& t) : dir(t.file("ds/1/pdata/1")) {
        std::string p;
        for (const char* part : {"ds", "ds/1", "ds/1/pdata", "ds/1/pdata/1"}) {
            p = t.file(part);
            ::mkdir(p.c_str(), 0755);
        }
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // Replaces the whole file. A failed ASSERT leaves this function alone and not the calling
    // test, which runs on with the failure recorded.
    void write(const std::string& name, const std::string& text) const {
        std::FILE* f = std::fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    void params(const std::string& name, const Params& p) const { write(name, parameter_text(p)); }
    // Creates the data file empty, emptying one that is there. That is enough for these tests,
    // since the header is built from the parameter files and the file's presence.
    std::string data(const std::string& name) const {
        write(name, "");
        return file(name);
    }
    std::string dir;
};

// Carries values that differ from those of axis(), such as NC_proc -3 and BYTORDP 1, so a test can
// tell that they were really read.
Params procs_1d() {
    Params p = axis("16384", "5000.0", "500.13", "12.0");
    p["NC_proc"] = "-3";
    p["YMAX_p"] = "123456";
    p["YMIN_p"] = "-789";
    p["BYTORDP"] = "1";
    return p;
}

// Uses EXPECT, so after a failed read the header is still returned and the caller's checks run on
// it. It starts zeroed, with no plain data type set.
SpectrumHeader read_ok(const std::string& path) {
    SpectrumHeader h{};
    EXPECT_EQ(fb_read(&h, path.c_str()), 0) << path;
    return h;
}

TEST(FbRead, OneDimensionalFromProcs) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", procs_1d());
    const std::string path = ds.data("1r");
    SpectrumHeader h = read_ok(path);
    EXPECT_EQ(h.dim_code, 1);
    EXPECT_EQ(h.SI[0], 16384);
    // A 1D data set fills the second axis with the same values as the first.
    for (int k = 0; k < 2; ++k) {
        // The width in ppm is SW_p / SF, 5000 / 500.13 = 9.997401. OFFSET is the upper edge, so
        // the lower one is 12 - 9.997401 = 2.002599.
        EXPECT_NEAR(h.width[k], 9.997401, 1e-5) << k;
        EXPECT_NEAR(h.low_edge[k], 2.002599, 1e-5) << k;
        EXPECT_FLOAT_EQ(h.SF[k], 500.13f);
    }
    EXPECT_EQ(h.BYTORDP, 1u);
    EXPECT_EQ(h.NC_proc, -3);
    EXPECT_EQ(h.YMAX_p, 123456);
    EXPECT_EQ(h.YMIN_p, -789);
    EXPECT_STREQ(h.path, path.c_str());
    EXPECT_EQ(h.path_length, static_cast<int>(path.size()));
    EXPECT_EQ(h.version, 4720);  // written back
    const std::string fb = read_file(ds.file("1r.fb"));
    // One whole record, which begins with its version as text.
    ASSERT_EQ(fb.size(), 4096u);
    EXPECT_EQ(fb.substr(0, 5), "4720\n");

    // Without procs: -1 and no message.
    LoggedDir t2;
    DataSet bare(t2);
    SpectrumHeader h2{};
    EXPECT_EQ(fb_read(&h2, bare.data("1r").c_str()), -1);
    EXPECT_EQ(t2.log(), "");
    // A failed read must not leave an fb behind that a later read could take for valid.
    EXPECT_EQ(read_file(bare.file("1r.fb")), "");
}

TEST(FbRead, DataKindFromTheFileName) {
    const struct {
        const char* name;
        // The codes double with the dimension: 1, 2, 4 and 8 stand for 1D to 4D. Names that match
        // none of the patterns, such as data.x and 2ii, count as 1D.
        int kind;
    } cases[] = {{"1r", 1},     {"2rr", 2},   {"2RR", 2},     {"3rrr", 4}, {"3RRR", 4},
                 {"4rrrr", 8},  {"4RRRR", 8}, {"data.x", 1},  {"2ii", 1}};
    LoggedDir t;
    DataSet ds(t);
    // All four parameter files are there, so the kind of every case depends on its name alone.
    ds.params("procs", axis("64", "100", "100", "1", "16"));
    ds.params("proc2s", axis("32", "100", "100", "1", "16"));
    ds.params("proc3s", axis("16", "100", "100", "1", "16"));
    ds.params("proc4s", axis("8", "100", "100", "1", "8"));
    for (const auto& c : cases) {
        SpectrumHeader h = read_ok(ds.data(c.name));
        EXPECT_EQ(h.dim_code, c.kind) << c.name;
    }
}

TEST(FbRead, TwoDimensionalAxesAndUntransformedIndirectAxis) {
    LoggedDir t;
    DataSet ds(t);
    // Chosen for round results: 6001.56 / 500.13 = 12 ppm, and 11 - 12 = -1 for the lower edge.
    ds.params("procs", axis("1024", "6001.56", "500.13", "11.0", "64"));
    Params p2 = axis("32", "2000", "125.0", "100.0", "16");
    // FT_mod 0 marks an axis that was not transformed. It is then measured in points: width and
    // lower edge become 32, the size, instead of the 2000 / 125 = 16 ppm that the other values
    // would give.
    p2["FT_mod"] = "0";
    p2["NC_proc"] = "2";
    ds.params("proc2s", p2);
    SpectrumHeader h = read_ok(ds.data("2rr"));
    EXPECT_EQ(h.dim_code, 2);
    // Index 1 is the column axis from procs and index 0 the row axis from proc2s; the last index
    // is the directly stored one throughout.
    EXPECT_EQ(h.SI[1], 1024);
    EXPECT_EQ(h.XDIM[1], 64);
    EXPECT_NEAR(h.width[1], 12.0, 1e-4);
    EXPECT_NEAR(h.low_edge[1], -1.0, 1e-4);
    EXPECT_EQ(h.SI[0], 32);
    EXPECT_EQ(h.XDIM[0], 16);
    EXPECT_FLOAT_EQ(h.SF[0], 125.0f);
    EXPECT_FLOAT_EQ(h.width[0], 32.0f);
    EXPECT_FLOAT_EQ(h.low_edge[0], 32.0f);
    EXPECT_EQ(h.FT_mod, 0u);
    EXPECT_EQ(h.DataTypeCode, 32);
    EXPECT_EQ(h.NC_proc, 2);  // proc2s' value is kept
    EXPECT_EQ(h.view_region.first_row, 1);
    EXPECT_EQ(h.view_region.last_row, 32);
    EXPECT_EQ(h.view_region.first_col, 1);
    EXPECT_EQ(h.view_region.last_col, 1024);
    // One tile is XDIM rows by XDIM columns of four-byte words, 16 * 64 * 4 = 4,096 bytes.
    EXPECT_EQ(h.submatrix_bytes, 16 * 64 * 4);
    EXPECT_EQ(read_file(ds.file("Arr.fb")).substr(0, 5), "4720\n");
    // The record of 2rr is kept as Arr.fb, so a file named after the data file must not appear.
    EXPECT_EQ(read_file(ds.file("2rr.fb")), "");

    // A 2D data set without procs: reported, -1.
    LoggedDir t2;
    DataSet bare(t2);
    // With proc2s present and procs absent, the failure must be reported under the name of the
    // file that is missing.
    bare.params("proc2s", p2);
    SpectrumHeader h2{};
    EXPECT_EQ(fb_read(&h2, bare.data("2rr").c_str()), -1);
    const std::string log = t2.log();
    EXPECT_NE(log.find("I/O ERROR"), std::string::npos);
    EXPECT_NE(log.find(bare.file("procs")), std::string::npos);
}

// The parameter files fill the axes backwards: procs goes to the last index and the
// highest-numbered file to index 0. In 3D that makes SI 32, 64, 256 from proc3s, proc2s and procs.
TEST(FbRead, ThreeAndFourDimensionsTakeEveryParameterFile) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", axis("256", "100", "100", "1", "32"));
    ds.params("proc2s", axis("64", "100", "100", "1", "32"));
    ds.params("proc3s", axis("32", "100", "100", "1", "16"));
    ds.params("proc4s", axis("16", "100", "100", "1", "8"));
    SpectrumHeader h3 = read_ok(ds.data("3rrr"));
    EXPECT_EQ(h3.SI[0], 32);
    EXPECT_EQ(h3.SI[1], 64);
    EXPECT_EQ(h3.SI[2], 256);
    EXPECT_EQ(h3.region_last[2], 256);
    SpectrumHeader h4 = read_ok(ds.data("4rrrr"));
    EXPECT_EQ(h4.SI[0], 16);
    EXPECT_EQ(h4.SI[1], 32);
    EXPECT_EQ(h4.SI[2], 64);
    EXPECT_EQ(h4.SI[3], 256);
    // The product of the four XDIM values and four bytes per word, 524,288 bytes.
    EXPECT_EQ(h4.submatrix_bytes, 8 * 16 * 32 * 32 * 4);
    EXPECT_EQ(h4.region_limit[0], 16);

    // A stored 4D record fits only when every axis has the same size.
    h4.D19 = 0.25f;
    ASSERT_EQ(fb_write(&h4), 0);
    EXPECT_FLOAT_EQ(read_ok(ds.file("4rrrr")).D19, 0.25f);
    // In 4D this file describes index 2. Changing its size from 64 to 128 makes the stored record
    // unfit, and D19 falls back to 0.5.
    ds.params("proc2s", axis("128", "100", "100", "1", "32"));  // SI[2] changes
    SpectrumHeader h4b = read_ok(ds.file("4rrrr"));
    EXPECT_EQ(h4b.SI[2], 128);
    EXPECT_FLOAT_EQ(h4b.D19, 0.5f);

    // A missing file of a 3D data set: -1 without a message.
    LoggedDir t2;
    // proc3s is left out. Unlike the 2D case without procs, this failure stays out of the log.
    DataSet part(t2);
    part.params("procs", axis("256", "100", "100", "1", "32"));
    part.params("proc2s", axis("64", "100", "100", "1", "32"));
    SpectrumHeader h{};
    EXPECT_EQ(fb_read(&h, part.data("3rrr").c_str()), -1);
    EXPECT_EQ(t2.log(), "");
}

// Sizes, byte order and scaling from parameter files are checked before a header is accepted.
// Refusal means -1 and no fb on disk, whichever value was out of range.
TEST(FbRead, HostileSizesAndParametersAreRefusedBeforeAnyUse) {
    struct Case {
        const char* what;
        const char* data;  // 1r or 2rr
        Params procs;
        Params proc2s;
        bool layout;  // refused with the layout message (else an I/O error for 2D)
    };
    // Takes its parameters by value, so the shared col and row stay unchanged from case to case.
    auto with = [](Params p, const char* name, const char* value) {
        p[name] = value;
        return p;
    };
    const Params col = axis("8", "100", "100", "1", "8");
    const Params row = axis("8", "100", "100", "1", "8");
    // The case of 65,536 by 65,536 has XDIM equal to SI on both axes, so only the tile size can
    // refuse it: 2^32 words of four bytes are 2^34 bytes. The values 65 and -65 lie just outside
    // the accepted NC_proc range.
    const Case cases[] = {
        {"XDIM 2^31-1 above SI 8", "2rr", axis("8", "100", "100", "1", "2147483647"),
         axis("8", "100", "100", "1", "2147483647"), true},
        {"XDIM 0", "2rr", axis("8", "100", "100", "1", "0"), row, true},
        {"XDIM negative", "2rr", col, axis("8", "100", "100", "1", "-4"), true},
        {"XDIM above SI", "2rr", axis("8", "100", "100", "1", "9"), row, true},
        {"tile above 2^31-1 bytes", "2rr", axis("65536", "100", "100", "1", "65536"),
         axis("65536", "100", "100", "1", "65536"), true},
        {"BYTORDP -1", "2rr", with(col, "BYTORDP", "-1"), row, false},
        {"BYTORDP 2", "2rr", with(col, "BYTORDP", "2"), row, false},
        {"NC_proc 65", "2rr", with(col, "NC_proc", "65"), row, false},
        {"NC_proc -65 in proc2s", "2rr", col, with(row, "NC_proc", "-65"), false},
        {"1D BYTORDP -1", "1r", with(procs_1d(), "BYTORDP", "-1"), {}, false},
        {"1D NC_proc 10^10", "1r", with(procs_1d(), "NC_proc", "10000000000"), {}, false},
    };
    for (const Case& c : cases) {
        LoggedDir t;
        DataSet ds(t);
        ds.params("procs", c.procs);
        // The 1D cases leave proc2s empty, and then no such file is written.
        if (!c.proc2s.empty()) ds.params("proc2s", c.proc2s);
        SpectrumHeader h{};
        EXPECT_EQ(fb_read(&h, ds.data(c.data).c_str()), -1) << c.what;
        const std::string log = t.log();
        // Layout errors have a message of their own, the other 2D refusals appear as I/O errors,
        // and for 1D the log is not examined.
        if (c.layout) {
            EXPECT_NE(log.find("submatrix layout"), std::string::npos) << c.what << log;
        } else if (std::string(c.data) == "2rr") {
            EXPECT_NE(log.find("I/O ERROR"), std::string::npos) << c.what << log;
        }
        const char* fb = std::string(c.data) == "2rr" ? "Arr.fb" : "1r.fb";
        EXPECT_EQ(read_file(ds.file(fb)), "") << c.what;  // nothing written
    }

    // A tile as large as the whole data set is still a usable layout.
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", col);
    ds.params("proc2s", row);
    // Here XDIM equals SI at 8, the largest value allowed: a single tile of 8 * 8 * 4 = 256 bytes.
    // It guards the check above against refusing the limit itself.
    EXPECT_EQ(read_ok(ds.data("2rr")).submatrix_bytes, 8 * 8 * 4);
}

// Display settings live in the fb and nowhere in the parameter files. They may be kept while the
// record still describes the same data, and have to go once a size, layout, byte order or scale
// differs.
TEST(FbRead, StoredDisplayStateSurvivesWhileTheRecordFits) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", axis("1024", "6001.56", "500.13", "11.0", "64"));
    ds.params("proc2s", axis("256", "2000", "125.0", "100.0", "16"));
    const std::string path = ds.data("2rr");
    SpectrumHeader h = read_ok(path);
    // These three fields cannot come from the parameter files, so finding them again proves that
    // the record was read from disk.
    h.D1 = 3.5f;
    h.D19 = 0.125f;
    h.view_words_a[2] = 42;
    ASSERT_EQ(fb_write(&h), 0);

    SpectrumHeader back = read_ok(path);
    EXPECT_FLOAT_EQ(back.D1, 3.5f);
    EXPECT_FLOAT_EQ(back.D19, 0.125f);
    EXPECT_EQ(back.view_words_a[2], 42);

    // One parameter file is replaced per case; fits tells whether the stored record may still be
    // used afterwards.
    struct Change {
        const char* what;
        const char* file;
        Params params;
        bool fits;
    };
    // The two OFFSET cases enclose the tolerance: a shift of 0.0009 still fits and one of 0.0011
    // does not.
    const std::vector<Change> changes = {
        {"OFFSET + 0.0009", "procs", axis("1024", "6001.56", "500.13", "11.0009", "64"), true},
        {"OFFSET + 0.0011", "procs", axis("1024", "6001.56", "500.13", "11.0011", "64"), false},
        {"SI", "procs", axis("2048", "6001.56", "500.13", "11.0", "64"), false},
        {"XDIM", "proc2s", axis("256", "2000", "125.0", "100.0", "32"), false},
        {"BYTORDP", "procs",
         [] {
             Params p = axis("1024", "6001.56", "500.13", "11.0", "64");
             p["BYTORDP"] = "1";
             return p;
         }(),
         false},
        {"NC_proc", "proc2s",
         [] {
             Params p = axis("256", "2000", "125.0", "100.0", "16");
             p["NC_proc"] = "-1";
             return p;
         }(),
         false},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Both files are put back first, so a case differs from the stored record in its own
        // change and not in one left from the case before.
        ds.params("procs", axis("1024", "6001.56", "500.13", "11.0", "64"));
        ds.params("proc2s", axis("256", "2000", "125.0", "100.0", "16"));
        // Read again and stored with D1 3.5, because the previous case may have rewritten the fb
        // with the default.
        SpectrumHeader base = read_ok(path);
        base.D1 = 3.5f;
        ASSERT_EQ(fb_write(&base), 0);
        ds.params(c.file, c.params);
        SpectrumHeader r = read_ok(path);
        // 20 is the default of D1, so it signals that the header was rebuilt from the parameter
        // files.
        EXPECT_FLOAT_EQ(r.D1, c.fits ? 3.5f : 20.0f);
        // The rewritten fb holds what was read.
        SpectrumHeader stored{};
        ASSERT_EQ(fb_unpack(&stored, read_file(ds.file("Arr.fb")).data()), 0);
        EXPECT_EQ(stored.SI[1], r.SI[1]);
        EXPECT_FLOAT_EQ(stored.D1, r.D1);
    }
}

TEST(FbRead, UnusableRecordsAreRebuilt) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", procs_1d());
    const std::string path = ds.data("1r");
    SpectrumHeader good = read_ok(path);
    // The mark of the stored record: any header below with D1 7 would have been taken from damaged
    // data.
    good.D1 = 7.0f;
    ASSERT_EQ(fb_write(&good), 0);
    const std::string record = read_file(ds.file("1r.fb"));

    // In turn: an unknown version before otherwise good content, a record of zero bytes, one that
    // is a single byte short, an empty file, and text that is no record.
    const std::vector<std::string> bad = {
        "4721\n" + record.substr(5), std::string(4096, '\0'), record.substr(0, 4095), "",
        "garbage"};
    for (const auto& b : bad) {
        ds.write("1r.fb", b);
        SpectrumHeader h = read_ok(path);
        // The damage causes no failure; the header is rebuilt with defaults and the file gets a
        // current record again.
        EXPECT_FLOAT_EQ(h.D1, 20.0f);
        EXPECT_EQ(h.SI[0], 16384);
        const std::string fb = read_file(ds.file("1r.fb"));
        ASSERT_GE(fb.size(), 4096u);
        EXPECT_EQ(fb.substr(0, 5), "4720\n");
    }
}

// Answers the yes/no prompt for as long as the object lives and counts the questions. Objects must
// be nested or follow one another, because all of them share the static answer and counter.
struct ReadScriptedYesNo {
    // Static, because the prompt table takes a plain function pointer, which cannot reach members
    // of an object.
    static inline int answer = 0;
    static inline int asked = 0;
    static int ask(const char*) {
        ++asked;
        return answer;
    }
    // The previous table is caught in the initialiser and put back by the destructor. Resetting
    // the counter here lets each scope count its own questions from 0.
    explicit ReadScriptedYesNo(int a) : old(prompts_register(PromptTable{&ask, nullptr})) {
        answer = a;
        asked = 0;
    }
    ~ReadScriptedYesNo() { prompts_register(old); }
    PromptTable old;
};

// Using a record of version 4717 needs the user's consent. A no must still open the data set, from
// its parameter files, and a yes must carry the stored display values over.
TEST(FbRead, OldRecordUpgradeRefusedOpensFromParameterFiles) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", procs_1d());
    const std::string path = ds.data("1r");
    // The record has to agree with procs to be used at all, so its size, width and lower edge are
    // copied from a header read in the normal way.
    SpectrumHeader ref = read_ok(path);  // the values the record must match
    // A 4717 record matching procs, with its own D1.
    std::array<char, 4096> r{};
    // Fields are decimal text ended by a newline at fixed offsets. At most 16 bytes are written,
    // the terminating zero included, and the rest of the record stays zero.
    auto d = [&r](int off, long v) { std::snprintf(r.data() + off, 16, "%ld\n", v); };
    auto f = [&r](int off, double v) { std::snprintf(r.data() + off, 16, "%f\n", v); };
    // The offsets below are written as subtractions, with 112 taken off up to SF and 192 from SI
    // on. BYTORDP therefore lands at 160 and SI at 304.
    d(0, 4717);
    d(272 - 112, 1);   // BYTORDP
    d(320 - 112, 1);   // dim_code
    f(384 - 112, 500.13);
    d(496 - 192, ref.SI[0]);
    f(800 - 192, ref.width[0]);
    f(896 - 192, ref.low_edge[0]);
    f(1184 - 192, 5.5);  // D1
    d(3120 - 192, -3);   // NC_proc

    {
        ReadScriptedYesNo no(0);
        // Written anew in both blocks, so the yes and the no start from the same old record
        // whatever the earlier reads left on disk.
        ds.write("1r.fb", std::string(r.data(), r.size()));
        SpectrumHeader h = read_ok(path);
        EXPECT_EQ(ReadScriptedYesNo::asked, 1);
        EXPECT_FLOAT_EQ(h.D1, 20.0f);
        EXPECT_EQ(h.SI[0], 16384);
    }
    {
        ReadScriptedYesNo yes(1);
        ds.write("1r.fb", std::string(r.data(), r.size()));
        SpectrumHeader h = read_ok(path);
        EXPECT_EQ(ReadScriptedYesNo::asked, 1);
        // 5.5 comes from the old record, and the file is now stored in the current version.
        EXPECT_FLOAT_EQ(h.D1, 5.5f);
        EXPECT_EQ(read_file(ds.file("1r.fb")).substr(0, 5), "4720\n");
    }
}

// When only Arr.cpr exists, both names lead to the same data set: the path in the header becomes
// that of 2rr, and a flag tells that the plain file is absent.
TEST(FbRead, CompressedOnlyDataSet) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", axis("1024", "6001.56", "500.13", "11.0", "64"));
    ds.params("proc2s", axis("256", "2000", "125.0", "100.0", "16"));
    ds.write("Arr.cpr", "compressed");
    for (const char* name : {"2rr.cpr", "Arr.cpr"}) {
        SpectrumHeader h = read_ok(ds.file(name));
        EXPECT_EQ(h.dim_code, 2) << name;
        EXPECT_EQ(std::string(h.path), ds.file("2rr"));
        EXPECT_TRUE(h.file_flags & kFbFileCompressedOnly);
        EXPECT_EQ(read_file(ds.file("Arr.fb")).substr(0, 5), "4720\n");
    }
    // Once the plain file appears next to the compressed one, the flag has to go.
    ds.data("2rr");
    SpectrumHeader h = read_ok(ds.file("2rr"));
    EXPECT_FALSE(h.file_flags & kFbFileCompressedOnly);
}

TEST(FbRead, CompanionFilesSetStatusBits) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", procs_1d());
    const std::string path = ds.data("1r");
    // Suffix of a companion file and the status bit that reports its presence.
    const struct {
        const char* suffix;
        uint32_t bit;
    } companions[] = {{"p1l", 1u << 14}, {"c1l", 1u << 15}, {"hl", 1u << 16},
                      {"jl", 1u << 20},  {"vl", 1u << 19}};
    for (const auto& c : companions) ds.write(std::string("1r.") + c.suffix, "x");
    SpectrumHeader h = read_ok(path);
    for (const auto& c : companions) EXPECT_TRUE(h.status_bits & c.bit) << c.suffix;
    for (const auto& c : companions)
        ASSERT_EQ(::unlink(ds.file(std::string("1r.") + c.suffix).c_str()), 0);
    // Sets every bit but the one that forbids writing, so the read has to clear the companion bits
    // itself instead of leaving what was there.
    h.status_bits = 0xffffffffu & ~kFbStatusUnwritable;
    // The path argument lies inside the header being filled. A read that cleared the header before
    // copying the path would lose it.
    ASSERT_EQ(fb_read(&h, h.path), 0);  // the header's own path field
    for (const auto& c : companions) EXPECT_FALSE(h.status_bits & c.bit) << c.suffix;
}

TEST(FbRead, UnwritableDataSetIsNotWrittenAndFbWriteFailures) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", procs_1d());
    SpectrumHeader h = read_ok(ds.data("1r"));
    ::unlink(ds.file("1r.fb").c_str());
    // The fb was removed just before, so a file found now could only come from this call.
    // Returning 0 shows that skipping the write does not count as a failure.
    h.status_bits |= kFbStatusUnwritable;
    EXPECT_EQ(fb_write(&h), 0);
    EXPECT_EQ(read_file(ds.file("1r.fb")), "");

    // Neither data file nor .cpr: nothing written, 0.
    h.status_bits = 0;
    std::strcpy(h.path, ds.file("gone/1r").c_str());
    EXPECT_EQ(fb_write(&h), 0);

    // The fb cannot be opened or created: -1, reported; fb_read still 0.
    ASSERT_EQ(::mkdir(ds.file("1r.fb").c_str(), 0755), 0);
    std::strcpy(h.path, ds.file("1r").c_str());
    // A folder now takes the place of the fb, which makes opening and creating it fail.
    EXPECT_EQ(fb_write(&h), -1);
    EXPECT_NE(t.log().find(ds.file("1r.fb")), std::string::npos);
    SpectrumHeader again{};
    // The header itself is complete at this point, so failing to store it does not make the read
    // fail.
    EXPECT_EQ(fb_read(&again, ds.file("1r").c_str()), 0);
}

// The fb after a read: created when missing, rewritten when the record
// changes, left alone (not even written) when its bytes would stay.
TEST(FbRead, TheFbIsWrittenOnlyWhenItsRecordChanges) {
    LoggedDir t;
    DataSet ds(t);
    ds.params("procs", procs_1d());
    const std::string path = ds.data("1r");
    const std::string fb = ds.file("1r.fb");
    // Takes the header by value, because fb_pack wants a pointer to a non-const header and the
    // tests hold const ones.
    auto packed = [](SpectrumHeader h) {
        std::string r(kFbRecordSize, '\0');
        fb_pack(&h, r.data());
        return r;
    };
    // Sets a time far in the past, so any later write shows up at once, without waiting for the
    // clock to move on.
    auto set_old_mtime = [&fb] {
        const struct timespec times[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, fb.c_str(), times, 0), 0);
    };
    auto mtime = [&fb] {
        struct stat st {};
        EXPECT_EQ(::stat(fb.c_str(), &st), 0);
        return st.st_mtime;
    };

    const SpectrumHeader first = read_ok(path);
    const std::string created = read_file(fb);
    ASSERT_EQ(created.size(), static_cast<std::size_t>(kFbRecordSize));
    EXPECT_EQ(created, packed(first));

    // Nothing changed: the same header, the same bytes, no write at all.
    set_old_mtime();
    const SpectrumHeader again = read_ok(path);
    EXPECT_EQ(packed(again), packed(first));
    EXPECT_EQ(again.NC_proc, -3);
    EXPECT_EQ(again.version, kFbVersionStored);
    EXPECT_EQ(read_file(fb), created);
    // Equal bytes alone would not show a rewrite with the same content; the unchanged time does.
    EXPECT_EQ(mtime(), 1000);

    // Later records of the file are never touched.
    {
        std::FILE* f = std::fopen(fb.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("later records", f);
        std::fclose(f);
    }
    // Appending has just changed the time, so it is set back before the next read is judged.
    set_old_mtime();
    read_ok(path);
    EXPECT_EQ(read_file(fb), created + "later records");
    EXPECT_EQ(mtime(), 1000);

    // A companion file appears: the record changes and is written.
    ds.write("1r.hl", "x");
    const SpectrumHeader with_hl = read_ok(path);
    EXPECT_TRUE(with_hl.status_bits & kFbStatusHl);
    // The first record is replaced in place and the text after it stays, so the file must not be
    // cut when it is rewritten.
    EXPECT_EQ(read_file(fb), packed(with_hl) + "later records");
    EXPECT_NE(mtime(), 1000);

    // A short fb is rewritten whole.
    ds.write("1r.fb", created.substr(0, 100));
    read_ok(path);
    // The companion file is still there, so the rebuilt record equals the one with its status bit
    // set.
    EXPECT_EQ(read_file(fb), packed(with_hl));
    EXPECT_EQ(t.log(), "");
}

// A 2D header takes NC_proc of proc2s; when that is 0, writing the fb takes
// the one of procs, in the header and in the record.
TEST(FbRead, TwoDimensionalNcProcOfProcsWhenProc2sHasNone) {
    LoggedDir t;
    DataSet ds(t);
    Params p1 = axis("1024", "6001.56", "500.13", "11.0", "64");
    p1["NC_proc"] = "2";
    ds.params("procs", p1);
    ds.params("proc2s", axis("256", "2000", "125.0", "100.0", "16"));  // NC_proc 0
    const std::string path = ds.data("2rr");
    // The first pass creates the fb and the second finds it there. Both must give 2, although
    // proc2s itself still says 0.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const SpectrumHeader h = read_ok(path);
        EXPECT_EQ(h.NC_proc, 2);
        // The record is unpacked as well, because the value taken from procs has to reach the disk
        // and not just the returned header.
        SpectrumHeader stored{};
        ASSERT_EQ(fb_unpack(&stored, read_file(ds.file("Arr.fb")).data()), 0);
        EXPECT_EQ(stored.NC_proc, 2);
    }
}

// Each read starts from the parameter defaults: values of one data set's
// procs never reach the header of the next.
TEST(FbRead, ParameterValuesOfOneDataSetNeverReachTheNext) {
    LoggedDir ta, tb;
    DataSet a(ta), b(tb);
    a.params("procs", procs_1d());  // YMAX_p, YMIN_p, NC_proc -3, BYTORDP 1
    b.params("procs", axis("8192", "4000.0", "400.0", "10.0"));
    const std::string pa = a.data("1r"), pb = b.data("1r");
    ::unlink(b.file("1r.fb").c_str());
    // The same data set is read before and after a different one, and its fb is removed in
    // between. Values left over from the other read would then show up in the second header.
    const SpectrumHeader first = read_ok(pb);
    const SpectrumHeader with_a = read_ok(pa);
    ::unlink(b.file("1r.fb").c_str());
    const SpectrumHeader second = read_ok(pb);
    EXPECT_EQ(with_a.YMAX_p, 123456);
    EXPECT_EQ(second.YMAX_p, first.YMAX_p);
    EXPECT_EQ(second.YMIN_p, first.YMIN_p);
    EXPECT_EQ(second.NC_proc, 0);
    EXPECT_EQ(second.BYTORDP, 0u);
    EXPECT_EQ(second.SI[0], 8192);
    // Comparing the whole packed record extends the check to the fields not tested one by one
    // above.
    EXPECT_EQ(read_file(b.file("1r.fb")), [&] {
        SpectrumHeader h = first;
        std::string r(kFbRecordSize, '\0');
        fb_pack(&h, r.data());
        return r;
    }());
}

// For the plain types there are no parameter files to rebuild from, so the fb is the one source of
// the header, and a read without it fails.
TEST(FbRead, PlainTypesKeepTheirWholeHeaderInTheFb) {
    LoggedDir t;
    DataSet ds(t);  // no parameter files at all
    const std::string path = ds.data("trace.uv");
    SpectrumHeader h{};
    // The caller sets the type before reading, which selects this way of reading; the file name
    // alone would count as 1D data.
    h.DataTypeCode = 1024;
    EXPECT_EQ(fb_read(&h, path.c_str()), -1);  // no fb

    SpectrumHeader w{};
    fb_init_2d_plain(&w, path.c_str(), 1024, 10, 600, 0, 30, 200, 800);
    w.D19 = 0.75f;
    w.display_ints[3] = 9;
    ASSERT_EQ(fb_write(&w), 0);
    SpectrumHeader r{};
    r.DataTypeCode = 1024;
    ASSERT_EQ(fb_read(&r, path.c_str()), 0);
    EXPECT_EQ(r.SI[1], 600);
    EXPECT_FLOAT_EQ(r.D19, 0.75f);
    EXPECT_EQ(r.display_ints[3], 9);
    EXPECT_STREQ(r.path, path.c_str());
    // Neither the read nor the write may create parameter files for such data.
    EXPECT_EQ(read_file(ds.file("procs")), "");

    // MS: axis 1 takes axis 0, and the data set is 1D.
    const std::string ms = ds.data("spectrum.ms");
    // Set up with 5,000 points on axis 0 and 7 on axis 1. After the read axis 1 has 5,000 too,
    // with the width 550 - 50 = 500.
    fb_init_2d_plain(&w, ms.c_str(), 0x80000, 5000, 7, 50, 550, 1, 2);
    w.SF[0] = 2.0f;
    ASSERT_EQ(fb_write(&w), 0);
    r = SpectrumHeader{};
    r.DataTypeCode = 0x80000;
    ASSERT_EQ(fb_read(&r, ms.c_str()), 0);
    EXPECT_EQ(r.dim_code, 1);
    EXPECT_EQ(r.SI[1], 5000);
    EXPECT_FLOAT_EQ(r.width[1], 500.0f);
    EXPECT_FLOAT_EQ(r.low_edge[1], 550.0f);
    EXPECT_FLOAT_EQ(r.SF[1], 2.0f);
}

TEST(FbRead, BadPathsAndDatabasePaths) {
    LoggedDir t;
    SpectrumHeader h{};
    EXPECT_EQ(fb_read(&h, nullptr), -1);
    EXPECT_EQ(fb_read(&h, ""), -1);
    // 192 letters make a valid file name, but with the folder in front the path is too long for
    // the header and is refused.
    const std::string long_path = t.file(std::string(192, 'a'));
    EXPECT_EQ(fb_read(&h, long_path.c_str()), -1);
    const std::string log = t.log();
    EXPECT_NE(log.find("name of file appears to be not specified"), std::string::npos);
    EXPECT_NE(log.find(std::string(100, 'a')), std::string::npos);

    // "db:" in a path: there is no database, the disk files are read.
    DataSet ds(t);
    // An ordinary folder that merely has the marker in its name.
    ASSERT_EQ(::mkdir(ds.file("db:x").c_str(), 0755), 0);
    ds.params("db:x/procs", procs_1d());
    SpectrumHeader d = read_ok(ds.data("db:x/1r"));
    EXPECT_EQ(d.SI[0], 16384);
}

// The factor is 2 to the power of NC_proc, read from procs on every call: -2 gives 0.25 and 3
// gives 8. Without procs it is 1.
TEST(FbRead, IntensityScale) {
    LoggedDir t;
    DataSet ds(t);
    // Only the path is filled in, so the factor cannot come from an NC_proc in the header.
    SpectrumHeader h{};
    std::strcpy(h.path, ds.data("1r").c_str());
    EXPECT_DOUBLE_EQ(fb_intensity_scale(&h), 1.0);  // no procs
    const struct {
        const char* nc;
        double scale;
    } cases[] = {{"-2", 0.25}, {"3", 8.0}, {"0", 1.0}, {"1", 2.0}};
    for (const auto& c : cases) {
        Params p = procs_1d();
        p["NC_proc"] = c.nc;
        ds.params("procs", p);
        EXPECT_DOUBLE_EQ(fb_intensity_scale(&h), c.scale) << c.nc;
    }

    // A reduced procs without NC_proc read right after a data set with
    // NC_proc -3 keeps the default, not the value last read.
    Params a = procs_1d();
    ds.params("procs", a);
    // 2^-3, which also makes -3 the value last read before the reduced procs.
    EXPECT_DOUBLE_EQ(fb_intensity_scale(&h), 0.125);
    LoggedDir t2;
    DataSet reduced(t2);
    Params r = axis("16384", "5000.0", "500.13", "12.0");
    r.erase("NC_proc");
    reduced.params("procs", r);
    SpectrumHeader hr{};
    std::strcpy(hr.path, reduced.data("1r").c_str());
    EXPECT_DOUBLE_EQ(fb_intensity_scale(&hr), 1.0);
}

// Kind and dimension are settled for a whole list of data sets, and a list that is mixed, empty or
// partly missing gives -1.
TEST(FbRead, CommonKindAndDimensionOfSeveralDataSets) {
    LoggedDir t;
    std::vector<std::string> two, one, four;
    for (int i = 0; i < 3; ++i) {
        const std::string dir = t.file("set" + std::to_string(i));
        ::mkdir(dir.c_str(), 0755);
        // Parameter files are enough here; no data files are created, and the names given below
        // differ just in their last part.
        t.dir.write("set" + std::to_string(i) + "/procs", parameter_text(axis("64", "10", "10", "1", "8")));
        t.dir.write("set" + std::to_string(i) + "/proc2s", parameter_text(axis("32", "10", "10", "1", "8")));
        t.dir.write("set" + std::to_string(i) + "/proc3s", parameter_text(axis("16", "10", "10", "1", "8")));
        t.dir.write("set" + std::to_string(i) + "/proc4s", parameter_text(axis("8", "10", "10", "1", "8")));
        two.push_back(dir + "/2rr");
        one.push_back(dir + "/1r");
        four.push_back(dir + "/4rrrr");
    }
    // The pointers refer to the strings of v, which must outlive them. The returned vector lasts
    // until the end of the full call expression, so data() may be used directly as an argument.
    auto ptrs = [](const std::vector<std::string>& v) {
        std::vector<const char*> p;
        for (const auto& s : v) p.push_back(s.c_str());
        return p;
    };
    int code = 0;
    EXPECT_EQ(datasets_common_kind(ptrs(two).data(), 3, &code), 0);
    EXPECT_EQ(code, 2);
    std::vector<std::string> mixed = two;
    // A single 1D name among 2D ones is enough to have no common kind.
    mixed[1] = one[1];
    EXPECT_EQ(datasets_common_kind(ptrs(mixed).data(), 3, &code), -1);
    mixed[1] = t.file("missing/2rr");
    EXPECT_EQ(datasets_common_kind(ptrs(mixed).data(), 3, &code), -1);
    EXPECT_EQ(datasets_common_kind(ptrs(two).data(), 0, &code), -1);

    EXPECT_EQ(datasets_common_dim(ptrs(one).data(), 3), 1);
    EXPECT_EQ(datasets_common_dim(ptrs(two).data(), 3), 2);
    // 4D data sets agree with one another, yet this function gives -1 for them.
    EXPECT_EQ(datasets_common_dim(ptrs(four).data(), 3), -1);
    EXPECT_EQ(datasets_common_dim(ptrs(one).data(), 0), -1);
}

}  // namespace
