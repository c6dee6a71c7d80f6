/*
 * Checks how text parameter files are read, from single numbers up to whole files. Most tests
 * write a small file into a temporary directory, read it with getpar into a table of program
 * defaults or a character buffer, and compare both the result code and the stored values. Positive
 * results count the parameters read, negative ones are error codes whose text par_err_text gives.
 * Some tests also pass the file through putpar, to show what survives a rewrite, or call
 * par_read_bytes and par_read_double directly to reach limits and positions that getpar does not
 * show.
 */
#include "data/par/parjc_rd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/temp_dir.h"
#include "data/par/getpar.h"
#include "data/par/parutil.h"
#include "data/par/putpar.h"
#include "par_test_util.h"

namespace {

using par_test::file_with;
using vexa_test::read_file;
using vexa_test::TempDir;

// The odd starting value makes a failed lookup stand out in the comparison that follows, beside
// the failure reported here.
double number(const ParameterTable& t, const char* name) {
    double v = -12345;
    EXPECT_EQ(ptable_get_number(t, name, &v), 0) << name;
    return v;
}

std::string text(const ParameterTable& t, const char* name) {
    std::string v;
    EXPECT_EQ(ptable_get_text(t, name, &v), 0) << name;
    return v;
}

// getpar of what from a file holding records; the table starts at defaults
// with LB 2.5 (to show a value that is kept).
ParameterTable read_records(const std::string& records, const char* what, int* rc) {
    TempDir dir;
    const std::string path = dir.write("procs", file_with(records));
    ParameterTable t = ptable_program_defaults();
    ptable_set_number(t, "LB", 2.5);
    *rc = getpar(path.c_str(), what, t);
    return t;
}

TEST(ParReader, ScalarValues) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* record;
        const char* name;
        double expected;
    } cases[] = {
        {"##$SI= 16384", "SI", 16384},     {"##$SF= 500.13", "SF", 500.13},
        {"##$LB= 1.#INF", "LB", kInf},     {"##$LB= -1.#INF", "LB", -kInf},
        {"##$LB= -inf", "LB", -kInf},      {"##$LB= Inf", "LB", kInf},
        {"##$LB= nan", "LB", 0},           {"##$LB= NaN", "LB", 0},
        {"##$LB= 1.5#IND", "LB", 1.5},     {"##$LB= 2.#INF", "LB", 2},
        {"##$LB= <none>", "LB", 2.5},      {"##$LB=", "LB", 2.5},
        {"##$LB= +1e2", "LB", 100},        {"##$SI= 12.9", "SI", 12},
        {"##$SI=  -3 4", "SI", -3},        {"##$SI= 99999999999", "SI", 2147483647},
        {"##$PKNL= yes", "PKNL", 1},       {"##$PKNL= true", "PKNL", 1},
        {"##$PKNL= 0", "PKNL", 0},         {"##$TILT= Wahr", "TILT", 1},
        {"##$TILT= J", "TILT", 1},         {"##$PKNL= no", "PKNL", 0},
        {"##$SF= 400 $$ comment\n$$ 1", "SF", 400},
        {"$$ ##$SI= 5 in a comment\n##$SI= 6", "SI", 6},
        {"##$ S I = 77", "SI", 77},        {"::SI= 33", "SI", 33},
        {"##$SI= 4::LB= 0.5", "LB", 0.5},  {"##$SI= 4::LB= 0.5", "SI", 4},
        {"##$SI= 1\n##$SI= 2", "SI", 1},
    };
    for (const Case& c : cases) {
        int rc = 0;
        const ParameterTable t = read_records(std::string(c.record) + "\n", "$PROC", &rc);
        // A record without a usable number, such as "##$LB=", still counts as found.
        EXPECT_GE(rc, 1) << c.record;
        const double got = number(t, c.name);
        // The difference of two equal infinities is NaN, so they are compared directly and not
        // with a tolerance.
        if (std::isinf(c.expected))
            EXPECT_EQ(got, c.expected) << c.record;
        else
            EXPECT_NEAR(got, c.expected, 1e-5) << c.record;
    }
}

// Inside angle brackets "##", "$$" and ":" are plain text and start neither a record nor a
// comment. Text without brackets loses its trailing blanks, and a CR LF within a text is stored as
// a single LF.
TEST(ParReader, TextsAndArrays) {
    int rc = 0;
    const ParameterTable t = read_records(
        "##$TI= <a#b$c:d>\n##$AXNAME= <a##b $$c>\n##$AUNMP= plain text  \n"
        "##$SREGLST= <line1\r\nline2>\n##$P= (0..9)\n1 2 3 4 5\n6 7 8 9 10\n"
        "##$D= (0..69)\n" + [] {
            // Seventy numbers, six more than the 64 elements D has in the table.
            std::string s;
            for (int i = 0; i < 70; ++i) s += std::to_string(i) + " ";
            return s;
        }() + "\n##$NUC1= <ABCDEFGHIJ>\n##$CNST= (0..3)\n1 2 x 4\n",
        "$ALL", &rc);
    // All eight records count, also D with too many values and CNST, whose reading ends early.
    EXPECT_EQ(rc, 8);
    EXPECT_EQ(text(t, "TI"), "a#b$c:d");
    EXPECT_EQ(text(t, "AXNAME"), "a##b $$c");
    EXPECT_EQ(text(t, "AUNMP"), "plain text");
    EXPECT_EQ(text(t, "SREGLST"), "line1\nline2");
    EXPECT_EQ(text(t, "NUC1"), "ABCDEFG");  // capacity 8
    double p[64];
    ASSERT_EQ(ptable_get_array(t, "P", p), 64);
    // The file gives ten of the 64 elements, and the rest are 0.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], i < 10 ? i + 1 : 0) << i;
    double d[64];
    ASSERT_EQ(ptable_get_array(t, "D", d), 64);
    // Elements 0 to 63 are kept, and the values 64 to 69 are dropped.
    EXPECT_EQ(d[63], 63);
    double cnst[64];
    ASSERT_EQ(ptable_get_array(t, "CNST", cnst), 64);
    EXPECT_EQ(cnst[1], 2);
    EXPECT_EQ(cnst[2], 0);  // the reading stopped at "x"
    EXPECT_EQ(cnst[3], 0);
}

TEST(ParReader, ClassAndListReads) {
    TempDir dir;
    const std::string procs = dir.file("procs");
    ASSERT_EQ(putpar(procs.c_str(), "$PROC", ptable_program_defaults()), 1);
    ParameterTable t = ptable_program_defaults();
    EXPECT_EQ(getpar(procs.c_str(), "$PROC", t), 92);
    // A known class without any parameter in the file gives 0, which is not an error; an unknown
    // class such as $FOO gives -10.
    EXPECT_EQ(getpar(procs.c_str(), "$ACQU", t), 0);

    const std::string acqus =
        dir.write("acqus", file_with("##$SOLVENT= <DMSO>\n##$TD= 65536\n##$SI= 5\n"));
    // Of the three records SI alone belongs to this class, so SOLVENT and TD are passed over.
    EXPECT_EQ(getpar(acqus.c_str(), "$PROC", t), 1);
    EXPECT_EQ(getpar(acqus.c_str(), "$FOO", t), -10);

    ParameterTable u = ptable_program_defaults();
    ptable_set_text(u, "PULPROG", "mine");
    // -6 does not undo the read: SOLVENT is stored although PULPROG is missing, and PULPROG keeps
    // the value it had.
    EXPECT_EQ(getpar(acqus.c_str(), "SOLVENT/PULPROG", u), -6);
    EXPECT_EQ(par_err_text(-6), "Parameter(s) not found in file: PULPROG");
    EXPECT_EQ(text(u, "SOLVENT"), "DMSO");
    EXPECT_EQ(text(u, "PULPROG"), "mine");

    ParameterTable v = ptable_program_defaults();
    // Empty names between, before or after slashes are skipped. The -6 comes from PULPROG, and
    // "/TD/" below is a list of one name.
    EXPECT_EQ(getpar(acqus.c_str(), "SOLVENT//PULPROG", v), -6);
    EXPECT_EQ(text(v, "SOLVENT"), "DMSO");
    EXPECT_EQ(getpar(acqus.c_str(), "/TD/", v), 1);
    EXPECT_EQ(number(v, "TD"), 65536);
    // The text lists the missing names in the order asked for, with an overlong one shortened.
    EXPECT_EQ(getpar(acqus.c_str(), "TD/SW/SOLVENTXXXXXXXXXXXXX", v), -6);
    EXPECT_EQ(par_err_text(-6), "Parameter(s) not found in file: SW SOLVENTXXXXXXXXX");

    // A listed name in the file that the program does not know.
    const std::string odd = dir.write("odd", file_with("##$WHATEVER= 1\n"));
    EXPECT_EQ(getpar(odd.c_str(), "WHATEVER", v), -7);
    // With a table as the target, ORIGIN is a name the program does not know. HeaderTexts reads it
    // into a character buffer instead.
    EXPECT_EQ(getpar(odd.c_str(), "ORIGIN", v), -7);
}

TEST(ParReader, HeaderTexts) {
    TempDir dir;
    const std::string path = dir.write(
        "acqus", "##TITLE= x\n##ORIGIN= My Lab   \n##OWNER= someone \n##$SI= 1\n##END=\n");
    char buf[256];
    EXPECT_EQ(getpar(path.c_str(), "ORIGIN", buf), 1);
    EXPECT_STREQ(buf, "My Lab");
    EXPECT_EQ(getpar(path.c_str(), "OWNER", buf), 1);
    EXPECT_STREQ(buf, "someone");
    // Four bytes hold three characters and the closing zero. The cut text still gives 1, so the
    // result does not tell the caller about the cut.
    char small[4];
    EXPECT_EQ(getpar(path.c_str(), "ORIGIN", std::span<char>(small)), 1);
    EXPECT_STREQ(small, "My ");
    // Writing SI rewrites the whole file. The header records must come through in their order,
    // with trailing blanks removed and CR LF line ends.
    ASSERT_EQ(putpar(path.c_str(), "SI", ptable_program_defaults()), 1);
    const std::string written = read_file(path);
    EXPECT_NE(written.find("##ORIGIN= My Lab\r\n##OWNER= someone\r\n"), std::string::npos);

    const std::string longer =
        dir.write("long", "##TITLE= x\n##ORIGIN= " + std::string(300, 'L') + "\n##END=\n");
    // A buffer of 256 takes 255 of the 300 characters and the closing zero.
    EXPECT_EQ(getpar(longer.c_str(), "ORIGIN", buf), 1);
    EXPECT_EQ(std::string(buf), std::string(255, 'L'));
    const std::string none = dir.write("none", "##TITLE= x\n##END=\n");
    // A file without the record gives the built-in text and the same result of 1 as a file that
    // has it.
    EXPECT_EQ(getpar(none.c_str(), "ORIGIN", buf), 1);
    EXPECT_STREQ(buf, "Korvel Tiravon GmbH");
}

TEST(ParReader, BadInput) {
    TempDir dir;
    ParameterTable t = ptable_program_defaults();
    EXPECT_EQ(getpar(dir.file("missing").c_str(), "$PROC", t), -1);
    EXPECT_EQ(par_err_text(-1), std::strerror(ENOENT));
    EXPECT_EQ(getpar(dir.write("empty", "").c_str(), "$PROC", t), -18);
    // A file must begin with its title record: a parameter ahead of it gives -15, as does text
    // without any record.
    EXPECT_EQ(getpar(dir.write("bad", "##$SI= 4\n##TITLE= x\n").c_str(), "$PROC", t), -15);
    EXPECT_EQ(getpar(dir.write("text", "hello\n").c_str(), "$PROC", t), -15);
    EXPECT_EQ(getpar(dir.write("empty2", "").c_str(), "OWNER", std::span<char>()), -18);

    // Names: blanks skipped, 31 characters kept by the reader, 15 by the table.
    const std::string name40(40, 'N');
    const std::string path = dir.write("names", file_with("##$" + name40 + "= 1\n"));
    // putpar carries a record it does not know over into the new file, which shows how much of the
    // name the reader kept.
    ASSERT_EQ(putpar(path.c_str(), "SI", t), 1);
    EXPECT_NE(read_file(path).find("\r\n##$" + std::string(31, 'N') + "= 1\r\n"),
              std::string::npos);
    ParameterTable ft;
    // Reading into a file table of its own shows the shorter name stored there. The record stands
    // at index 1.
    ASSERT_EQ(par_read_bytes(file_with("##$" + name40 + "= 1\n"), ft, t, "$PROC", nullptr, nullptr),
              0);
    EXPECT_EQ(par_name(ptable_entry(ft, 1)), std::string(15, 'N'));

    // Index past 65,492 bytes (repeated records count until the end): 1,635
    // records fit, one more does not.
    auto many = [](int n) {
        // Only the first SI gives the value, but each repetition still takes its place in the
        // index, which makes it easy to fill.
        std::string s;
        for (int i = 0; i < n; ++i) s += "##$SI= 1\n";
        return file_with(s);
    };
    EXPECT_EQ(par_read_bytes(many(1635), ft, t, "$PROC", nullptr, nullptr), 0);
    EXPECT_EQ(par_read_bytes(many(1636), ft, t, "$PROC", nullptr, nullptr), -20);
    // Value area past 65,492 bytes.
    std::string big;
    // Five texts of 14,000 characters make 70,000 bytes, while four with 56,000 would stay below
    // the limit. Five entries are far from filling the index, so -20 comes from the values.
    for (int i = 0; i < 5; ++i) big += "##$BIG" + std::to_string(i) + "= " + std::string(14000, 'b') + "\n";
    EXPECT_EQ(par_read_bytes(file_with(big), ft, t, "$PROC", nullptr, nullptr), -20);
}

TEST(ParReader, NumberReading) {
    // The field used counts the characters passed, leading blanks included: "  12.5 x" gives 2 + 4
    // = 6. Digits after 1.#INF belong to the number, so "1.#INF00 7" gives 8. Hexadecimal is not
    // read: "0x10" yields 0 and stops at the x. Too small a number gives 0, too large a one
    // infinity with its sign.
    struct Case {
        const char* text;
        bool ok;
        double value;
        std::size_t used;
    } cases[] = {
        {"  12.5 x", true, 12.5, 6}, {"1e-400", true, 0, 6},  {"-1e400", true, -HUGE_VAL, 6},
        {"1.#INF00 7", true, HUGE_VAL, 8}, {"abc", false, 0, 0}, {"", false, 0, 0},
        {"0x10", true, 0, 1},        {".5", true, 0.5, 2},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        double v = -1;
        // On success the call moves p past the number, so the distance from the start is what was
        // used.
        EXPECT_EQ(par_read_double(p, c.text + std::strlen(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(static_cast<std::size_t>(p - c.text), c.used) << c.text;
        } else {
            // This compares the pointers, not the characters: after a failure p must still stand
            // where it was.
            EXPECT_EQ(p, c.text);
        }
    }
}

}  // namespace
