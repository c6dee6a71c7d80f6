/*
 * Pins down the parameter table the program starts from, the binary layout that ptable_check
 * accepts, and the rules for copying values between entries of different types and sizes. A table
 * is one byte buffer: an index from A000 to ZZ00, a value area for texts and arrays, and the ENDE
 * marker. A scalar sits in its index entry, while an out-of-line entry holds the offset of its
 * record in the value area. Small tables are built either piece by piece in empty_table or through
 * PtableParts, where records are appended first, entries pushed next and ptable_assemble called
 * last. Counts and defaults are fixed numbers, so a change to the built-in table has to be made
 * here too.
 */
#include "data/par/ptable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <variant>

#include "common/temp_dir.h"
#include "data/par/getpar.h"
#include "data/par/putpar.h"

namespace {

// The names stand in byte order, and the table is expected to follow it: GPNAM10 comes before
// GPNAM2, and as the underscore and the small letters sort behind the capitals, AQ_mod follows
// AQSEQ and FnMODE follows FW. A new parameter belongs at its sorted place, because the position
// in this list fixes the expected index.
const char kNames[] =
    "ABSF1 ABSF2 ABSG ABSL ALPHA AMP ANAVPT AQORDER AQSEQ AQ_mod ASSFAC ASSFACI ASSFACX "
    "ASSWID AUNM AUNMP AUTOPOS AXLEFT AXNAME AXRIGHT AXTYPE AXUNIT AZFE AZFW BCFW BC_mod "
    "BF1 BF2 BF3 BF4 BF5 BF6 BF7 BF8 BLKPA BLKTR BYTORDA BYTORDP CFDGTYP CFRGTYP CHEMSTR "
    "CNST COROFFS CPDPRG CPDPRG1 CPDPRG2 CPDPRG3 CPDPRG4 CPDPRG5 CPDPRG6 CPDPRG7 CPDPRG8 "
    "CPDPRGB CPDPRGT CUREXP CURPLOT CURPRIN CY D DATE DATMOD DBL DBP DBP07 DBPNAM0 DBPNAM1 "
    "DBPNAM2 DBPNAM3 DBPNAM4 DBPNAM5 DBPNAM6 DBPNAM7 DBPOAL DBPOFFS DC DE DE1 DE2 DEADC "
    "DECBNUC DECIM DECNUC DECSTAT DEPA DERX DFILT DFORMAT DIGMOD DIGTYP DL DP DP07 DPNAME0 "
    "DPNAME1 DPNAME2 DPNAME3 DPNAME4 DPNAME5 DPNAME6 DPNAME7 DPOAL DPOFFS DQDMODE DR DS "
    "DSLIST DSPFIRM DSPFVS DTYPA DTYPP DU DU2 DU3 EXP EXPNO EXPNO2 EXPNO3 F1LIST F1P F2LIST "
    "F2P F3LIST FCOR FCUCHAN FL1 FL2 FL3 FL4 FOV FQ1LIST FQ2LIST FQ3LIST FQ4LIST FQ5LIST "
    "FQ6LIST FQ7LIST FQ8LIST FRQLO3 FRQLO3N FS FTLPGN FTSIZE FT_mod FW FnMODE GAMMA GB "
    "GP031 GPNAM0 GPNAM1 GPNAM10 GPNAM11 GPNAM12 GPNAM13 GPNAM14 GPNAM15 GPNAM16 GPNAM17 "
    "GPNAM18 GPNAM19 GPNAM2 GPNAM20 GPNAM21 GPNAM22 GPNAM23 GPNAM24 GPNAM25 GPNAM26 GPNAM27 "
    "GPNAM28 GPNAM29 GPNAM3 GPNAM30 GPNAM31 GPNAM4 GPNAM5 GPNAM6 GPNAM7 GPNAM8 GPNAM9 GPX "
    "GPY GPZ GRDPROG GRPDLY HDDUTY HDRATE HGAIN HL1 HL2 HL3 HL4 HOLDER HPMOD HPPRGN IN INP "
    "INSTRUM INTBC INTSCL ISEN L LAYOUT LB LEV0 LFILTER LFORMAT LGAIN LOCKED LOCKFLD LOCKGN "
    "LOCKPOW LOCKPPM LOCNUC LOCPHAS LOCSHFT LOCSW LPBIN LTIME MASR MASRLST MAXI MC2 MEAN "
    "ME_mod MI NAME NAME2 NAME3 NBL NC NCOEF NC_proc NLEV NOISF1 NOISF2 NS NSP NTH_PI NUC1 "
    "NUC2 NUC3 NUC4 NUC5 NUC6 NUC7 NUC8 NUCLEI NUCLEUS NZP O1 O2 O3 O4 O5 O6 O7 O8 OBSCHAN "
    "OFFSET OVERFLW P PAPS PARMODE PC PCPD PFORMAT PHASP4 PHASPR PHC0 PHC1 PHCOR PHP PH_mod "
    "PH_ref PKNL PL POWMOD PPARMOD PR PRECHAN PRGAIN PROBHD PROCNO PROCNO2 PROCNO3 PROSOL "
    "PSCAL PSIGN PULPROG PW PYNM PYNMP QNP RD RECCHAN RECPH REVERSE RG RO ROUTWD1 ROUTWD2 "
    "RPUUSED RSEL S SEOUT SF SFO1 SFO2 SFO3 SFO4 SFO5 SFO6 SFO7 SFO8 SHAPPR SI SIGF1 SIGF2 "
    "SINO SIOLD SOLVENT SP SP07 SPECTR SPNAM0 SPNAM1 SPNAM10 SPNAM11 SPNAM12 SPNAM13 "
    "SPNAM14 SPNAM15 SPNAM16 SPNAM17 SPNAM18 SPNAM19 SPNAM2 SPNAM20 SPNAM21 SPNAM22 SPNAM23 "
    "SPNAM24 SPNAM25 SPNAM26 SPNAM27 SPNAM28 SPNAM29 SPNAM3 SPNAM30 SPNAM31 SPNAM4 SPNAM5 "
    "SPNAM6 SPNAM7 SPNAM8 SPNAM9 SPOAL SPOFFS SREGLST SSB STSI STSR SUBNAM0 SUBNAM1 SUBNAM2 "
    "SUBNAM3 SUBNAM4 SUBNAM5 SUBNAM6 SUBNAM7 SUBNAM8 SUBNAM9 SURQMSG SW SWIBOX SW_h SW_p "
    "SYMM S_DEV TD TD0 TDeff TDoff TE TE2 TE3 TEG TI TILT TL TM1 TM2 TOPLEV TP TP07 TPNAME0 "
    "TPNAME1 TPNAME2 TPNAME3 TPNAME4 TPNAME5 TPNAME6 TPNAME7 TPOAL TPOFFS TUNHIN TUNHOUT "
    "TUNXOUT TYPE USER USER2 USER3 USERA1 USERA2 USERA3 USERA4 USERA5 USERP1 USERP2 USERP3 "
    "USERP4 USERP5 V9 VALIST VCLIST VD VDLIST VPLIST VTLIST WBST WBSW WDW XDIM XGAIN XL YL "
    "YMAX_a YMAX_p YMIN_a YMIN_p ZGOPTNS ZL1 ZL2 ZL3 ZL4 ";

std::vector<std::string> listed_names() {
    // Reading word by word drops the blank at the end of the list, so no empty name appears.
    std::istringstream in(kNames);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// An entry counts when it has all bits of mask. A mask of 0 therefore counts every parameter, and
// one that is in two classes counts for both: for 0x02 the types 0x02, 0x03 and 0x12 match, 317 +
// 2 + 1 = 320. The loop leaves out A000 and ZZ00 at the two ends.
int count_class(const ParameterTable& t, uint32_t mask) {
    int n = 0;
    for (int i = 1; i < ptable_count(t) - 1; ++i)
        if ((ptable_entry(t, i).type & mask) == mask) ++n;
    return n;
}

TEST(ProgramTable, HoldsTheListedParametersInOrder) {
    const ParameterTable t = ptable_program_defaults();
    EXPECT_EQ(ptable_check(t), 0);
    // The 446 parameters and the two end entries, A000 and ZZ00.
    ASSERT_EQ(ptable_count(t), 448);
    EXPECT_EQ(par_name(ptable_entry(t, 0)), "A000");
    EXPECT_EQ(par_name(ptable_last_entry(t)), "ZZ00");
    // The marker block takes 36 bytes and must be the last thing in the buffer, with no slack
    // behind it.
    EXPECT_EQ(ptable_end_marker(t) + 36, t.bytes.size());

    const auto names = listed_names();
    ASSERT_EQ(names.size(), 446u);
    int out_of_line = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A000 has index 0, so the first listed name is at 1.
        const int at = static_cast<int>(i) + 1;
        EXPECT_EQ(par_name(ptable_entry(t, at)), names[i]);
        EXPECT_EQ(ptable_find(t, names[i].c_str()), at) << names[i];
        const ParameterDescriptor d = ptable_entry(t, at);
        EXPECT_EQ(d.link, 0u);
        if (d.type & kParOutOfLine) {
            ++out_of_line;
            // A record is a head of 32 bytes and the value, padded to a multiple of 4. P with 256
            // bytes gives 288; a size of 6 would be rounded up to 8 and give 40.
            EXPECT_EQ(ptable_record(t, d).size(), 32 + ((d.size + 3) & ~3u)) << names[i];
        }
    }
    EXPECT_EQ(out_of_line, 231);
    EXPECT_EQ(ptable_find(t, "NOPE"), -1);

    // 0 is a valid mask that selects everything and -1 stands for an unknown class, so the result
    // cannot be used as a plain yes or no. The leading $ may be left out, as the ACQU line shows.
    EXPECT_EQ(ptable_class_mask("$ALL"), 0);
    EXPECT_EQ(count_class(t, 0), 446);
    EXPECT_EQ(ptable_class_mask("$PROC"), 0x04);
    EXPECT_EQ(count_class(t, 0x04), 92);
    EXPECT_EQ(ptable_class_mask("$FOO"), -1);
    EXPECT_EQ(ptable_class_mask("ACQU"), 0x02);

    // Class and base-type totals.
    std::map<uint32_t, int> classes, bases;
    for (int i = 1; i < 447; ++i) {
        const ParameterDescriptor d = ptable_entry(t, i);
        // Keyed by the whole low byte, unlike count_class, so a type with two class bits has a row
        // of its own and the rows add up to 446.
        ++classes[d.type & 0xff];
        ++bases[par_base_type(d.type)];
        // A double in the value area must start at a multiple of 8, counted from the start of the
        // table. The offset in the entry counts from the end of the index, and the 32 bytes of the
        // record head lie before the value.
        if (par_base_type(d.type) == kParBaseDouble && (d.type & kParOutOfLine))
            EXPECT_EQ((ptable_index_end(t) + par_value_int(d) + 32) % 8, 0u);
    }
    EXPECT_EQ(classes, (std::map<uint32_t, int>{
                           {0x02, 317}, {0x04, 92}, {0x20, 17}, {0x90, 10}, {0x40, 7}, {0x03, 2},
                           {0x12, 1}}));
    EXPECT_EQ(bases, (std::map<uint32_t, int>{{8, 184}, {3, 87}, {1, 70}, {4, 52}, {5, 47}, {6, 6}}));
}

using Default = std::variant<double, std::string>;
// One row of expected defaults. size is the capacity in bytes, which for a text includes the
// terminating zero. Numbers of every base type are given as a double and converted by
// expect_defaults.
struct Expected {
    const char* name;
    uint32_t base;
    uint32_t size;
    Default value;
};

// Chooses the comparison first by what value holds and then by base, so a text row needs a string
// and a number row a double. The whole low byte of the type has to equal cls, which a parameter in
// two classes would not meet. The function returns void because the ASSERT macros need that; a
// failed one ends only this row.
void expect_defaults(const ParameterTable& t, const Expected& e, uint32_t cls) {
    SCOPED_TRACE(e.name);
    const int i = ptable_find(t, e.name);
    // A missing name gives -1 and index 0 is A000, so a real parameter lies above 0.
    ASSERT_GT(i, 0);
    const ParameterDescriptor d = ptable_entry(t, i);
    EXPECT_EQ(d.type & 0xff, cls);
    EXPECT_EQ(par_base_type(d.type), e.base);
    EXPECT_EQ(d.size, e.size);
    if (const auto* text = std::get_if<std::string>(&e.value)) {
        std::string got;
        ASSERT_EQ(ptable_get_text(t, e.name, &got), 0);
        EXPECT_EQ(got, *text);
    } else if (e.base == kParBaseFloat) {
        // The float32 nearest to 0.1 differs from the double 0.1, so the expected value has to go
        // through float before the two are compared.
        EXPECT_EQ(par_value_float(d), static_cast<float>(std::get<double>(e.value)));
    } else if (e.base == kParBaseDouble) {
        EXPECT_EQ(par_value_double(d), std::get<double>(e.value));
    } else {
        EXPECT_EQ(par_value_int(d), static_cast<int>(std::get<double>(e.value)));
    }
}

TEST(ProgramTable, ProcClassDefaults) {
    constexpr uint32_t I = kParBaseInt, C = kParBaseChoice, Y = kParBaseYesNo,
                       F = kParBaseFloat, D = kParBaseDouble, T = kParBaseText;
    const std::string s;
    const Expected proc[] = {
        {"ABSG", I, 4, 5.0}, {"FTSIZE", I, 4, 0.0}, {"LPBIN", I, 4, 0.0}, {"NCOEF", I, 4, 0.0},
        {"NC_proc", I, 4, 0.0}, {"NLEV", I, 4, 6.0}, {"NSP", I, 4, 1.0}, {"NTH_PI", I, 4, 0.0},
        {"NZP", I, 4, 0.0}, {"SI", I, 4, 8192.0}, {"SIOLD", I, 4, 1024.0}, {"STSI", I, 4, 0.0},
        {"STSR", I, 4, 0.0}, {"TDeff", I, 4, 0.0}, {"TDoff", I, 4, 0.0}, {"XDIM", I, 4, 64.0},
        {"YMAX_p", I, 4, 0.0}, {"YMIN_p", I, 4, 0.0},
        {"AQORDER", C, 4, 0.0}, {"AXTYPE", C, 4, 0.0}, {"BC_mod", C, 4, 0.0},
        {"BYTORDP", C, 4, 0.0}, {"DATMOD", C, 4, 1.0}, {"DTYPP", C, 4, 0.0},
        {"FT_mod", C, 4, 0.0}, {"INTBC", C, 4, 1.0}, {"MC2", C, 4, 0.0}, {"ME_mod", C, 4, 0.0},
        {"PH_mod", C, 4, 0.0}, {"PPARMOD", C, 4, 0.0}, {"PSCAL", C, 4, 0.0},
        {"PSIGN", C, 4, 0.0}, {"SYMM", C, 4, 0.0}, {"WDW", C, 4, 0.0},
        {"PKNL", Y, 4, 1.0}, {"REVERSE", Y, 4, 0.0}, {"TILT", Y, 4, 0.0},
        {"ABSF1", F, 4, 10.0}, {"ABSF2", F, 4, 0.0}, {"ABSL", F, 4, 3.0}, {"ALPHA", F, 4, 0.0},
        {"ASSFAC", F, 4, 0.0}, {"ASSFACI", F, 4, 0.0}, {"ASSFACX", F, 4, 0.0},
        {"ASSWID", F, 4, 0.0}, {"AZFE", F, 4, 0.1}, {"AZFW", F, 4, 0.5}, {"BCFW", F, 4, 1.0},
        {"DC", F, 4, 1.0}, {"FCOR", F, 4, 0.5}, {"GAMMA", F, 4, 1.0}, {"GB", F, 4, 0.1},
        {"INTSCL", F, 4, 1.0}, {"ISEN", F, 4, 128.0}, {"LB", F, 4, 1.0}, {"LEV0", F, 4, 0.0},
        {"MAXI", F, 4, 10000.0}, {"MI", F, 4, 0.0}, {"NOISF1", F, 4, 0.0},
        {"NOISF2", F, 4, 0.0}, {"OFFSET", F, 4, 0.0}, {"PC", F, 4, 4.0}, {"PHC0", F, 4, 0.0},
        {"PHC1", F, 4, 0.0}, {"SIGF1", F, 4, 0.0}, {"SIGF2", F, 4, 0.0}, {"SINO", F, 4, 16.0},
        {"SSB", F, 4, 0.0}, {"S_DEV", F, 4, 0.0}, {"TM1", F, 4, 0.1}, {"TM2", F, 4, 0.9},
        {"TOPLEV", F, 4, 0.0},
        {"AXLEFT", D, 8, 0.0}, {"AXRIGHT", D, 8, 0.0}, {"COROFFS", D, 8, 0.0}, {"CY", D, 8, 15.0},
        {"F1P", D, 8, 0.0}, {"F2P", D, 8, 0.0}, {"MEAN", D, 8, 0.0}, {"SF", D, 8, 500.13},
        {"SW_p", D, 8, 10.0},
        {"AUNMP", T, 16, "proc_1d"}, {"AXNAME", T, 36, "C-alpha"}, {"AXUNIT", T, 16, s},
        {"DFILT", T, 16, s}, {"SREGLST", T, 40, "1H.CDCl3"}, {"TI", T, 72, s},
        {"USERP1", T, 80, "user"}, {"USERP2", T, 80, "user"}, {"USERP3", T, 80, "user"},
        {"USERP4", T, 80, "user"}, {"USERP5", T, 80, "user"},
    };
    // Ties the rows to the 92 entries counted for mask 0x04, so a row that gets lost is noticed.
    ASSERT_EQ(std::size(proc), 92u);
    const ParameterTable t = ptable_program_defaults();
    for (const Expected& e : proc) expect_defaults(t, e, kParClassProc);

    const Expected others[] = {
        {"BF1", D, 8, 100.13}, {"SFO1", D, 8, 500.1332}, {"SW", D, 8, 20.0},
        {"TD", I, 4, 1024.0}, {"NUC1", T, 8, "off"}, {"NUC2", T, 8, "off"},
        {"NUC3", T, 8, "off"}, {"NUC4", T, 8, "off"}, {"NUCLEUS", T, 8, s},
        {"SOLVENT", T, 32, "CDCl3"}, {"PULPROG", T, 32, "zg30"}, {"BYTORDA", C, 4, 0.0},
    };
    // These rows are a selection from the 317 parameters whose only class bit is 0x02, not the
    // full class.
    for (const Expected& e : others) expect_defaults(t, e, kParClassAcqu);
    for (const char* name : {"D", "P"}) {
        const ParameterDescriptor d = ptable_entry(t, ptable_find(t, name));
        // Comparing the full type word fixes class, base type and the out-of-line bit at once. The
        // 256 bytes below are 64 float32 values of 4 bytes.
        EXPECT_EQ(d.type, par_type_word(kParClassAcqu, kParBaseFloat, true));
        EXPECT_EQ(d.size, 256u);
        double v[64];
        // Starting from -1 makes an element that ptable_get_array does not write differ from the
        // expected 0.
        std::fill(std::begin(v), std::end(v), -1.0);
        EXPECT_EQ(ptable_get_array(t, name, v), 64);
        for (double x : v) EXPECT_EQ(x, 0.0);
    }
}

TEST(ProgramTable, CopiesAreIndependent) {
    ParameterTable a = ptable_program_defaults();
    // SI sits in the index and TI in the value area, so both parts of the buffer are checked for
    // sharing. b is fetched only after these changes; if the two tables used the same bytes, it
    // would show 99 and the changed text.
    ASSERT_EQ(ptable_set_number(a, "SI", 99), 0);
    ASSERT_EQ(ptable_set_text(a, "TI", "changed"), 0);
    const ParameterTable b = ptable_program_defaults();
    double si = 0;
    std::string ti;
    ptable_get_number(b, "SI", &si);
    ptable_get_text(b, "TI", &ti);
    EXPECT_EQ(si, 8192);
    EXPECT_EQ(ti, "");
}

// A table without parameters: A000 at 0, ZZ00 at 40 and the marker at 80, whose 36 bytes bring the
// total to 116. There is no value area. The cases below spoil single bytes at these fixed
// positions, so they depend on this layout.
ParameterTable empty_table() {
    ParameterTable t;
    ptable_init_header(t);
    ptable_put_section_end(t, 40);
    ptable_put_end_marker(t, 80);
    return t;
}

TEST(TableLayout, EmptyTableAndValidity) {
    ParameterTable t = empty_table();
    EXPECT_EQ(ptable_count(t), 2);
    EXPECT_EQ(ptable_end_marker(t) + 36, 116u);
    EXPECT_EQ(t.bytes.size(), 116u);
    EXPECT_EQ(ptable_check(t), 0);
    EXPECT_EQ(ptable_value_bytes(t), 0u);

    // valid is the result expected from ptable_check, where 0 means accepted and 1 refused. Two
    // deviations pass: a section end spelled Zzzz, and a marker 4 bytes behind its expected place.
    // A marker 8 bytes behind is too far.
    struct Case {
        const char* what;
        void (*spoil)(ParameterTable&);
        int valid;
    } cases[] = {
        {"Zzzz section end", [](ParameterTable& x) { std::memcpy(x.bytes.data() + 40, "Zzzz", 4); }, 0},
        {"ENDE 4 bytes later",
         [](ParameterTable& x) {
             // The header still gives 116 as the end while the marker moves from 80 to 84.
             x.bytes.insert(x.bytes.begin() + 80, 4, 0);
         },
         0},
        {"no ENDE", [](ParameterTable& x) { std::memcpy(x.bytes.data() + 80, "ENDX", 4); }, 1},
        {"ENDE 8 bytes later", [](ParameterTable& x) { x.bytes.insert(x.bytes.begin() + 80, 8, 0); }, 1},
        {"not A000", [](ParameterTable& x) { x.bytes[0] = 'B'; }, 1},
        {"end beyond 65536",
         [](ParameterTable& x) {
             // The header word at 36 gives the end behind the marker, so an end of 65,540 puts
             // ENDE at 65,540 - 36 = 65,504. The buffer has to grow first, as both the marker and
             // the end lie far beyond the 116 bytes it had.
             x.bytes.resize(65600);
             const uint32_t end = 65540;
             std::memcpy(x.bytes.data() + 36, &end, 4);
             std::memcpy(x.bytes.data() + 65504, "ENDE", 5);
         },
         1},
        {"no ZZ00 at the last index", [](ParameterTable& x) { x.bytes[41] = 'Y'; }, 1},
        {"count past the end position",
         [](ParameterTable& x) {
             // The header word at 32 counts the entries. Three entries of 40 bytes would end at
             // 120, beyond the table's end at 116.
             const int32_t n = 3;
             std::memcpy(x.bytes.data() + 32, &n, 4);
         },
         1},
        {"too short", [](ParameterTable& x) { x.bytes.resize(20); }, 1},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh table, so that one deviation is tested at a time.
        ParameterTable x = empty_table();
        c.spoil(x);
        EXPECT_EQ(ptable_check(x), c.valid) << c.what;
    }
}

TEST(TableLayout, InvalidTableRefusedWithFileUnchanged) {
    vexa_test::TempDir dir;
    const std::string text = "##TITLE= x\n##$SI= 5\n##END=\n";
    const std::string path = dir.write("procs", text);
    ParameterTable bad = ptable_program_defaults();
    // Breaks the name A000, which ptable_check refuses. getpar and putpar both have to report this
    // with -12, and putpar must do so before it writes.
    bad.bytes[0] = 'X';
    EXPECT_EQ(getpar(path.c_str(), "$PROC", bad), -12);
    EXPECT_EQ(putpar(path.c_str(), "$PROC", bad), -12);
    EXPECT_EQ(putpar(path.c_str(), "SI", bad), -12);
    EXPECT_EQ(vexa_test::read_file(path), text);
}

// Makes an entry without class bits that holds its value inline. Types other than float and double
// store v as an int32 without its fraction, so v must lie in the int32 range; the cast is
// undefined beyond it.
ParameterDescriptor scalar(uint32_t base, double v) {
    ParameterDescriptor d{};
    d.type = par_type_word(0, base, false);
    d.size = base == kParBaseDouble ? 8 : 4;
    if (base == kParBaseFloat)
        par_set_value_float(d, static_cast<float>(v));
    else if (base == kParBaseDouble)
        par_set_value_double(d, v);
    else
        par_set_value_int(d, static_cast<int32_t>(v));
    return d;
}

TEST(CopyRules, ScalarConversions) {
    // Fractions are dropped toward zero, so -2.6 gives -2 and -0.5 gives 0, the code for no. 1e300
    // does not fit an int32 and is held at the largest one, 2,147,483,647, where a plain cast
    // would be undefined.
    struct Case {
        uint32_t file_base;
        double file_value;
        uint32_t program_base;
        double expected;
    } cases[] = {
        {kParBaseDouble, 2.6, kParBaseInt, 2},     {kParBaseDouble, -2.6, kParBaseInt, -2},
        {kParBaseInt, 7, kParBaseFloat, 7.0},      {kParBaseFloat, 2.5, kParBaseDouble, 2.5},
        {kParBaseDouble, 3.9, kParBaseChoice, 3},  {kParBaseFloat, -0.5, kParBaseYesNo, 0},
        {kParBaseDouble, 1e300, kParBaseInt, 2147483647},
    };
    for (const Case& c : cases) {
        ParameterDescriptor p = scalar(c.program_base, 0);
        ptable_copy_scalar(p, scalar(c.file_base, c.file_value));
        // The conditional brings int32 and float to double, which holds both exactly, so one
        // comparison serves all base types.
        const double got = c.program_base == kParBaseFloat    ? par_value_float(p)
                           : c.program_base == kParBaseDouble ? par_value_double(p)
                                                              : par_value_int(p);
        EXPECT_EQ(got, c.expected) << c.file_value << " base " << c.program_base;
    }
    // A text gives the code of its first character.
    ParameterDescriptor text{};
    text.type = par_type_word(0, kParBaseText, false);
    // An inline text has its characters in the value bytes themselves. The code of x is 120 in
    // ASCII, and the y plays no part.
    std::memcpy(text.value, "xy", 2);
    ParameterDescriptor p = scalar(kParBaseInt, 0);
    ptable_copy_scalar(p, text);
    EXPECT_EQ(par_value_int(p), 120);
    // Equal base types copy both value words as they are.
    ParameterDescriptor f = scalar(kParBaseInt, 0);
    // An int32 fills only four bytes; bytes 5 to 8 show that the second word is copied too and not
    // just the number.
    std::memcpy(f.value, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    ParameterDescriptor q = scalar(kParBaseInt, 0);
    ptable_copy_scalar(q, f);
    EXPECT_EQ(std::memcmp(q.value, f.value, 8), 0);
}

TEST(CopyRules, ArrayCopiesTheSmallerSize) {
    ParameterTable program = ptable_program_defaults();
    // The 9 marks the elements that the copy must leave alone.
    std::vector<double> old(64, 9.0);
    ASSERT_EQ(ptable_set_array(program, "P", old), 0);

    PtableParts parts;
    ParameterDescriptor d = ptable_entry(program, ptable_find(program, "P"));
    // The file's array has 10 float32 values, 40 bytes, against the program's 256. The size is set
    // before the append, which is given this descriptor along with the data.
    d.size = 40;
    std::vector<float> ten(10);
    for (int i = 0; i < 10; ++i) ten[i] = static_cast<float>(i + 1);
    const std::size_t off = ptable_append_record(
        parts.values, d,
        std::span(reinterpret_cast<const unsigned char*>(ten.data()), ten.size() * 4));
    par_set_value_int(d, static_cast<int32_t>(off));
    parts.entries.push_back(d);
    ParameterTable file;
    ASSERT_EQ(ptable_assemble(parts, file), 0);

    // Read again from program, because d now has the file's size and offset. Index 1 in file is
    // its only parameter, behind A000. The copy takes 40 bytes, the smaller of 40 and 256, so
    // elements 10 to 63 keep their 9.
    const ParameterDescriptor pd = ptable_entry(program, ptable_find(program, "P"));
    ptable_copy_array(ptable_record(program, pd), ptable_record(file, ptable_entry(file, 1)));
    double got[64];
    ASSERT_EQ(ptable_get_array(program, "P", got), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(got[i], i < 10 ? i + 1 : 9.0) << i;

    // A longer file text is cut inside the program's capacity.
    ParameterTable t = ptable_program_defaults();
    ParameterDescriptor nuc = ptable_entry(t, ptable_find(t, "NUC1"));
    PtableParts tp;
    ParameterDescriptor long_text = nuc;
    // The file offers 32 bytes to the 8 of NUC1. Seven letters and a terminating zero are what
    // fits, hence ABCDEFG.
    long_text.size = 32;
    const char text[32] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    par_set_value_int(long_text, static_cast<int32_t>(ptable_append_record(
                                     tp.values, long_text,
                                     std::span(reinterpret_cast<const unsigned char*>(text), 32))));
    tp.entries.push_back(long_text);
    ParameterTable ft;
    ASSERT_EQ(ptable_assemble(tp, ft), 0);
    ptable_copy_array(ptable_record(t, nuc), ptable_record(ft, ptable_entry(ft, 1)));
    std::string got_text;
    ptable_get_text(t, "NUC1", &got_text);
    EXPECT_EQ(got_text, "ABCDEFG");
    // NUC2 is the next parameter in the index; its unchanged text guards against a copy that runs
    // past the record of NUC1.
    EXPECT_EQ(ptable_get_text(t, "NUC2", &got_text), 0);
    EXPECT_EQ(got_text, "off");
}

}  // namespace
