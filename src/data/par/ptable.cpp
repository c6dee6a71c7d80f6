/*
 * Keeps a parameter table as one block of bytes and offers lookup, conversion, splitting and
 * rebuilding on it. The block starts with an index of 40-byte descriptors: the A000 header with
 * the entry count and the total size, the parameters in name order, and a closing entry; behind it
 * lie the value area and an ENDE record. Scalars live in their descriptor, while arrays and texts
 * have a record in the value area, found by an offset counted from the end of the index. To change
 * the set of parameters, take a table apart with ptable_split, edit the parts and call
 * ptable_assemble, which restores order and header; the setters by name change values in place.
 */
#include "data/par/ptable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// --- the source table of A000 -------------------------------------------------------

constexpr uint32_t kAcqu = kParClassAcqu;
constexpr uint32_t kProc = kParClassProc;
constexpr uint32_t kCurd = kParClassCurd;
constexpr uint32_t kOutd = kParClassOutd;
// Classes are bits, so one parameter can belong to two of them.
constexpr uint32_t kDisplMisc = kParClassDispl | kParClassMisc;
constexpr uint32_t kSetupAcqu = kParClassSetup | kParClassAcqu;
constexpr uint32_t kAcquDispl = kParClassAcqu | kParClassDispl;

constexpr uint32_t kInt = kParBaseInt;
constexpr uint32_t kFloat = kParBaseFloat;
constexpr uint32_t kDouble = kParBaseDouble;
constexpr uint32_t kChoice = kParBaseChoice;
constexpr uint32_t kYesNo = kParBaseYesNo;

// One row describes one default parameter; build_program_table turns it into a descriptor and,
// when out_of_line is set, a record. A text row needs a non-null text, since its length is taken
// there.
struct SourceRow {
    const char* name;
    uint32_t cls;
    uint32_t base;
    uint32_t size;       // bytes
    bool out_of_line;
    double number;       // scalar default (arrays: every element)
    const char* text;    // text default
};

// Integers, choices, yes/no values and floats take 4 bytes each; double is the one base with 8.
constexpr uint32_t ptable_element_size(uint32_t base) { return base == kParBaseDouble ? 8 : 4; }

// Scalar, array of n elements, text of capacity n.
constexpr SourceRow S(const char* name, uint32_t cls, uint32_t base, double v) {
    return {name, cls, base, ptable_element_size(base), false, v, nullptr};
}
constexpr SourceRow A(const char* name, uint32_t cls, uint32_t base, uint32_t n) {
    // n counts elements, not bytes: 64 floats become a size of 256. The elements start as zeros.
    return {name, cls, base, n * ptable_element_size(base), true, 0.0, nullptr};
}
constexpr SourceRow T(const char* name, uint32_t cls, uint32_t n, const char* v) {
    // n is the size in bytes including the closing zero, so a text of size 8 holds at most 7
    // characters.
    return {name, cls, kParBaseText, n, true, 0.0, v};
}

// The 446 parameters of the program's table, in table order.
constexpr SourceRow kA000[] = {
    S("ABSF1", kProc, kFloat, 10), S("ABSF2", kProc, kFloat, 0), S("ABSG", kProc, kInt, 5),
    S("ABSL", kProc, kFloat, 3), S("ALPHA", kProc, kFloat, 0), A("AMP", kAcqu, kFloat, 32),
    S("ANAVPT", kAcqu, kInt, 0), S("AQORDER", kProc, kChoice, 0), S("AQSEQ", kAcqu, kChoice, 0),
    S("AQ_mod", kAcqu, kChoice, 0), S("ASSFAC", kProc, kFloat, 0), S("ASSFACI", kProc, kFloat, 0),
    S("ASSFACX", kProc, kFloat, 0), S("ASSWID", kProc, kFloat, 0), T("AUNM", kAcqu, 16, ""),
    T("AUNMP", kProc, 16, "proc_1d"), S("AUTOPOS", kAcqu, kChoice, 0), S("AXLEFT", kProc, kDouble, 0),
    T("AXNAME", kProc, 36, "C-alpha"), S("AXRIGHT", kProc, kDouble, 0), S("AXTYPE", kProc, kChoice, 0),
    T("AXUNIT", kProc, 16, ""), S("AZFE", kProc, kFloat, 0.1), S("AZFW", kProc, kFloat, 0.5),
    S("BCFW", kProc, kFloat, 1), S("BC_mod", kProc, kChoice, 0), S("BF1", kAcqu, kDouble, 100.13),
    S("BF2", kAcqu, kDouble, 0), S("BF3", kAcqu, kDouble, 0), S("BF4", kAcqu, kDouble, 0),
    S("BF5", kAcqu, kDouble, 0), S("BF6", kAcqu, kDouble, 0), S("BF7", kAcqu, kDouble, 0),
    S("BF8", kAcqu, kDouble, 0), A("BLKPA", kAcqu, kInt, 32), A("BLKTR", kAcqu, kInt, 32),
    S("BYTORDA", kAcqu, kChoice, 0), S("BYTORDP", kProc, kChoice, 0), S("CFDGTYP", kDisplMisc, kChoice, 0),
    S("CFRGTYP", kDisplMisc, kChoice, 0), T("CHEMSTR", kDisplMisc, 80, ""), A("CNST", kAcqu, kFloat, 64),
    S("COROFFS", kProc, kDouble, 0), T("CPDPRG", kAcqu, 32, ""), T("CPDPRG1", kAcqu, 32, ""),
    T("CPDPRG2", kAcqu, 32, ""), T("CPDPRG3", kAcqu, 32, ""), T("CPDPRG4", kAcqu, 32, ""),
    T("CPDPRG5", kAcqu, 32, ""), T("CPDPRG6", kAcqu, 32, ""), T("CPDPRG7", kAcqu, 32, ""),
    T("CPDPRG8", kAcqu, 32, ""), T("CPDPRGB", kAcqu, 32, ""), T("CPDPRGT", kAcqu, 32, ""),
    T("CUREXP", kCurd, 32, ""), T("CURPLOT", kCurd, 32, ""), T("CURPRIN", kOutd, 32, ""),
    S("CY", kProc, kDouble, 15), A("D", kAcqu, kFloat, 64), S("DATE", kAcqu, kInt, 0),
    S("DATMOD", kProc, kChoice, 1), S("DBL", kAcqu, kInt, 0), A("DBP", kAcqu, kFloat, 8),
    A("DBP07", kAcqu, kInt, 8), T("DBPNAM0", kAcqu, 32, ""), T("DBPNAM1", kAcqu, 32, ""),
    T("DBPNAM2", kAcqu, 32, ""), T("DBPNAM3", kAcqu, 32, ""), T("DBPNAM4", kAcqu, 32, ""),
    T("DBPNAM5", kAcqu, 32, ""), T("DBPNAM6", kAcqu, 32, ""), T("DBPNAM7", kAcqu, 32, ""),
    A("DBPOAL", kAcqu, kFloat, 8), A("DBPOFFS", kAcqu, kFloat, 8), S("DC", kProc, kFloat, 1),
    S("DE", kAcqu, kDouble, 0), S("DE1", kAcqu, kDouble, 0), S("DE2", kAcqu, kDouble, 0),
    S("DEADC", kAcqu, kFloat, 0), T("DECBNUC", kAcqu, 32, ""), S("DECIM", kAcqu, kInt, 0),
    T("DECNUC", kAcqu, 32, ""), S("DECSTAT", kAcqu, kChoice, 0), S("DEPA", kAcqu, kFloat, 0),
    S("DERX", kAcqu, kInt, 0), T("DFILT", kProc, 16, ""), T("DFORMAT", kOutd, 16, ""),
    S("DIGMOD", kAcqu, kChoice, 0), S("DIGTYP", kAcqu, kChoice, 0), S("DL", kAcqu, kInt, 0),
    A("DP", kAcqu, kFloat, 8), A("DP07", kAcqu, kInt, 8), T("DPNAME0", kAcqu, 32, ""),
    T("DPNAME1", kAcqu, 32, ""), T("DPNAME2", kAcqu, 32, ""), T("DPNAME3", kAcqu, 32, ""),
    T("DPNAME4", kAcqu, 32, ""), T("DPNAME5", kAcqu, 32, ""), T("DPNAME6", kAcqu, 32, ""),
    T("DPNAME7", kAcqu, 32, ""), A("DPOAL", kAcqu, kFloat, 8), A("DPOFFS", kAcqu, kFloat, 8),
    S("DQDMODE", kAcqu, kChoice, 0), S("DR", kAcqu, kInt, 0), S("DS", kAcqu, kInt, 0),
    T("DSLIST", kAcqu, 32, ""), S("DSPFIRM", kAcqu, kChoice, 0), S("DSPFVS", kAcqu, kInt, 0),
    S("DTYPA", kAcqu, kChoice, 0), S("DTYPP", kProc, kChoice, 0), T("DU", kCurd, 64, ""),
    T("DU2", kCurd, 64, ""), T("DU3", kCurd, 64, ""), T("EXP", kAcqu, 32, ""),
    S("EXPNO", kCurd, kInt, 0), S("EXPNO2", kCurd, kInt, 0), S("EXPNO3", kCurd, kInt, 0),
    T("F1LIST", kAcqu, 32, ""), S("F1P", kProc, kDouble, 0), T("F2LIST", kAcqu, 32, ""),
    S("F2P", kProc, kDouble, 0), T("F3LIST", kAcqu, 32, ""), S("FCOR", kProc, kFloat, 0.5),
    A("FCUCHAN", kAcqu, kInt, 10), S("FL1", kAcqu, kInt, 0), S("FL2", kAcqu, kInt, 0),
    S("FL3", kAcqu, kInt, 0), S("FL4", kAcqu, kInt, 0), S("FOV", kDisplMisc, kFloat, 0),
    T("FQ1LIST", kAcqu, 32, ""), T("FQ2LIST", kAcqu, 32, ""), T("FQ3LIST", kAcqu, 32, ""),
    T("FQ4LIST", kAcqu, 32, ""), T("FQ5LIST", kAcqu, 32, ""), T("FQ6LIST", kAcqu, 32, ""),
    T("FQ7LIST", kAcqu, 32, ""), T("FQ8LIST", kAcqu, 32, ""), S("FRQLO3", kAcqu, kDouble, 0),
    S("FRQLO3N", kAcqu, kDouble, 0), A("FS", kAcqu, kFloat, 8), S("FTLPGN", kAcqu, kChoice, 0),
    S("FTSIZE", kProc, kInt, 0), S("FT_mod", kProc, kChoice, 0), S("FW", kAcqu, kDouble, 0),
    S("FnMODE", kAcqu, kChoice, 0), S("GAMMA", kProc, kFloat, 1), S("GB", kProc, kFloat, 0.1),
    A("GP031", kAcqu, kInt, 32), T("GPNAM0", kAcqu, 32, ""), T("GPNAM1", kAcqu, 32, ""),
    T("GPNAM10", kAcqu, 32, ""), T("GPNAM11", kAcqu, 32, ""), T("GPNAM12", kAcqu, 32, ""),
    T("GPNAM13", kAcqu, 32, ""), T("GPNAM14", kAcqu, 32, ""), T("GPNAM15", kAcqu, 32, ""),
    T("GPNAM16", kAcqu, 32, ""), T("GPNAM17", kAcqu, 32, ""), T("GPNAM18", kAcqu, 32, ""),
    T("GPNAM19", kAcqu, 32, ""), T("GPNAM2", kAcqu, 32, ""), T("GPNAM20", kAcqu, 32, ""),
    T("GPNAM21", kAcqu, 32, ""), T("GPNAM22", kAcqu, 32, ""), T("GPNAM23", kAcqu, 32, ""),
    T("GPNAM24", kAcqu, 32, ""), T("GPNAM25", kAcqu, 32, ""), T("GPNAM26", kAcqu, 32, ""),
    T("GPNAM27", kAcqu, 32, ""), T("GPNAM28", kAcqu, 32, ""), T("GPNAM29", kAcqu, 32, ""),
    T("GPNAM3", kAcqu, 32, ""), T("GPNAM30", kAcqu, 32, ""), T("GPNAM31", kAcqu, 32, ""),
    T("GPNAM4", kAcqu, 32, ""), T("GPNAM5", kAcqu, 32, ""), T("GPNAM6", kAcqu, 32, ""),
    T("GPNAM7", kAcqu, 32, ""), T("GPNAM8", kAcqu, 32, ""), T("GPNAM9", kAcqu, 32, ""),
    A("GPX", kAcqu, kFloat, 32), A("GPY", kAcqu, kFloat, 32), A("GPZ", kAcqu, kFloat, 32),
    T("GRDPROG", kAcqu, 32, ""), S("GRPDLY", kAcqu, kFloat, 0), S("HDDUTY", kAcqu, kFloat, 0),
    S("HDRATE", kAcqu, kInt, 0), A("HGAIN", kAcqu, kInt, 4), S("HL1", kAcqu, kInt, 0),
    S("HL2", kAcqu, kInt, 0), S("HL3", kAcqu, kInt, 0), S("HL4", kAcqu, kInt, 0),
    S("HOLDER", kAcqu, kChoice, 0), A("HPMOD", kAcqu, kInt, 8), T("HPPRGN", kAcqu, 32, ""),
    A("IN", kAcqu, kFloat, 64), A("INP", kAcqu, kFloat, 64), T("INSTRUM", kSetupAcqu, 32, ""),
    S("INTBC", kProc, kChoice, 1), S("INTSCL", kProc, kFloat, 1), S("ISEN", kProc, kFloat, 128),
    A("L", kAcqu, kInt, 32), T("LAYOUT", kOutd, 32, ""), S("LB", kProc, kFloat, 1),
    S("LEV0", kProc, kFloat, 0), S("LFILTER", kAcqu, kChoice, 0), T("LFORMAT", kOutd, 16, ""),
    S("LGAIN", kAcqu, kInt, 0), S("LOCKED", kAcqu, kYesNo, 0), S("LOCKFLD", kAcqu, kDouble, 0),
    S("LOCKGN", kAcqu, kFloat, 0), S("LOCKPOW", kAcqu, kFloat, 0), S("LOCKPPM", kAcqu, kDouble, 0),
    T("LOCNUC", kAcqu, 32, ""), S("LOCPHAS", kAcqu, kFloat, 0), S("LOCSHFT", kAcqu, kYesNo, 0),
    S("LOCSW", kAcqu, kDouble, 0), S("LPBIN", kProc, kInt, 0), S("LTIME", kAcqu, kFloat, 0),
    S("MASR", kAcqu, kDouble, 0), T("MASRLST", kAcqu, 32, ""), S("MAXI", kProc, kFloat, 10000),
    S("MC2", kProc, kChoice, 0), S("MEAN", kProc, kDouble, 0), S("ME_mod", kProc, kChoice, 0),
    S("MI", kProc, kFloat, 0), T("NAME", kCurd, 64, ""), T("NAME2", kCurd, 64, ""),
    T("NAME3", kCurd, 64, ""), S("NBL", kAcqu, kInt, 0), S("NC", kAcqu, kInt, 0),
    S("NCOEF", kProc, kInt, 0), S("NC_proc", kProc, kInt, 0), S("NLEV", kProc, kInt, 6),
    S("NOISF1", kProc, kFloat, 0), S("NOISF2", kProc, kFloat, 0), S("NS", kAcqu, kInt, 0),
    S("NSP", kProc, kInt, 1), S("NTH_PI", kProc, kInt, 0), T("NUC1", kAcqu, 8, "off"),
    T("NUC2", kAcqu, 8, "off"), T("NUC3", kAcqu, 8, "off"), T("NUC4", kAcqu, 8, "off"),
    T("NUC5", kAcqu, 8, "off"), T("NUC6", kAcqu, 8, "off"), T("NUC7", kAcqu, 8, "off"),
    T("NUC8", kAcqu, 8, "off"), S("NUCLEI", kAcqu, kChoice, 0), T("NUCLEUS", kAcqu, 8, ""),
    S("NZP", kProc, kInt, 0), S("O1", kAcqu, kDouble, 0), S("O2", kAcqu, kDouble, 0),
    S("O3", kAcqu, kDouble, 0), S("O4", kAcqu, kDouble, 0), S("O5", kAcqu, kDouble, 0),
    S("O6", kAcqu, kDouble, 0), S("O7", kAcqu, kDouble, 0), S("O8", kAcqu, kDouble, 0),
    A("OBSCHAN", kAcqu, kInt, 10), S("OFFSET", kProc, kFloat, 0), S("OVERFLW", kAcqu, kChoice, 0),
    A("P", kAcqu, kFloat, 64), S("PAPS", kAcqu, kChoice, 0), S("PARMODE", kAcqu, kChoice, 0),
    S("PC", kProc, kFloat, 4), A("PCPD", kAcqu, kFloat, 10), T("PFORMAT", kOutd, 16, ""),
    S("PHASP4", kAcqu, kChoice, 0), S("PHASPR", kAcqu, kChoice, 0), S("PHC0", kProc, kFloat, 0),
    S("PHC1", kProc, kFloat, 0), A("PHCOR", kAcqu, kInt, 32), A("PHP", kAcqu, kFloat, 8),
    S("PH_mod", kProc, kChoice, 0), S("PH_ref", kAcqu, kFloat, 0), S("PKNL", kProc, kYesNo, 1),
    A("PL", kAcqu, kFloat, 64), S("POWMOD", kAcqu, kChoice, 0), S("PPARMOD", kProc, kChoice, 0),
    S("PR", kAcqu, kFloat, 0), A("PRECHAN", kAcqu, kInt, 16), S("PRGAIN", kAcqu, kChoice, 0),
    T("PROBHD", kSetupAcqu, 32, ""), S("PROCNO", kCurd, kInt, 0), S("PROCNO2", kCurd, kInt, 0),
    S("PROCNO3", kCurd, kInt, 0), S("PROSOL", kAcqu, kYesNo, 0), S("PSCAL", kProc, kChoice, 0),
    S("PSIGN", kProc, kChoice, 0), T("PULPROG", kAcqu, 32, "zg30"), S("PW", kAcqu, kDouble, 0),
    T("PYNM", kOutd, 32, ""), T("PYNMP", kOutd, 32, ""), S("QNP", kAcqu, kInt, 0),
    S("RD", kAcqu, kDouble, 0), A("RECCHAN", kAcqu, kInt, 16), S("RECPH", kAcqu, kFloat, 0),
    S("REVERSE", kProc, kYesNo, 0), S("RG", kAcqu, kFloat, 0), S("RO", kAcqu, kInt, 0),
    A("ROUTWD1", kAcqu, kInt, 24), A("ROUTWD2", kAcqu, kInt, 24), S("RPUUSED", kAcqu, kChoice, 0),
    A("RSEL", kAcqu, kInt, 10), A("S", kAcqu, kFloat, 8), S("SEOUT", kAcqu, kChoice, 0),
    S("SF", kProc, kDouble, 500.13), S("SFO1", kAcqu, kDouble, 500.1332), S("SFO2", kAcqu, kDouble, 0),
    S("SFO3", kAcqu, kDouble, 0), S("SFO4", kAcqu, kDouble, 0), S("SFO5", kAcqu, kDouble, 0),
    S("SFO6", kAcqu, kDouble, 0), S("SFO7", kAcqu, kDouble, 0), S("SFO8", kAcqu, kDouble, 0),
    S("SHAPPR", kAcqu, kFloat, 0), S("SI", kProc, kInt, 8192), S("SIGF1", kProc, kFloat, 0),
    S("SIGF2", kProc, kFloat, 0), S("SINO", kProc, kFloat, 16), S("SIOLD", kProc, kInt, 1024),
    T("SOLVENT", kAcqu, 32, "CDCl3"), A("SP", kAcqu, kFloat, 64), A("SP07", kAcqu, kInt, 8),
    S("SPECTR", kAcquDispl, kChoice, 0), T("SPNAM0", kAcqu, 32, ""), T("SPNAM1", kAcqu, 32, ""),
    T("SPNAM10", kAcqu, 32, ""), T("SPNAM11", kAcqu, 32, ""), T("SPNAM12", kAcqu, 32, ""),
    T("SPNAM13", kAcqu, 32, ""), T("SPNAM14", kAcqu, 32, ""), T("SPNAM15", kAcqu, 32, ""),
    T("SPNAM16", kAcqu, 32, ""), T("SPNAM17", kAcqu, 32, ""), T("SPNAM18", kAcqu, 32, ""),
    T("SPNAM19", kAcqu, 32, ""), T("SPNAM2", kAcqu, 32, ""), T("SPNAM20", kAcqu, 32, ""),
    T("SPNAM21", kAcqu, 32, ""), T("SPNAM22", kAcqu, 32, ""), T("SPNAM23", kAcqu, 32, ""),
    T("SPNAM24", kAcqu, 32, ""), T("SPNAM25", kAcqu, 32, ""), T("SPNAM26", kAcqu, 32, ""),
    T("SPNAM27", kAcqu, 32, ""), T("SPNAM28", kAcqu, 32, ""), T("SPNAM29", kAcqu, 32, ""),
    T("SPNAM3", kAcqu, 32, ""), T("SPNAM30", kAcqu, 32, ""), T("SPNAM31", kAcqu, 32, ""),
    T("SPNAM4", kAcqu, 32, ""), T("SPNAM5", kAcqu, 32, ""), T("SPNAM6", kAcqu, 32, ""),
    T("SPNAM7", kAcqu, 32, ""), T("SPNAM8", kAcqu, 32, ""), T("SPNAM9", kAcqu, 32, ""),
    A("SPOAL", kAcqu, kFloat, 32), A("SPOFFS", kAcqu, kFloat, 32), T("SREGLST", kProc, 40, "1H.CDCl3"),
    S("SSB", kProc, kFloat, 0), S("STSI", kProc, kInt, 0), S("STSR", kProc, kInt, 0),
    T("SUBNAM0", kAcqu, 32, ""), T("SUBNAM1", kAcqu, 32, ""), T("SUBNAM2", kAcqu, 32, ""),
    T("SUBNAM3", kAcqu, 32, ""), T("SUBNAM4", kAcqu, 32, ""), T("SUBNAM5", kAcqu, 32, ""),
    T("SUBNAM6", kAcqu, 32, ""), T("SUBNAM7", kAcqu, 32, ""), T("SUBNAM8", kAcqu, 32, ""),
    T("SUBNAM9", kAcqu, 32, ""), S("SURQMSG", kDisplMisc, kChoice, 0), S("SW", kAcqu, kDouble, 20),
    A("SWIBOX", kDisplMisc, kInt, 20), S("SW_h", kAcqu, kDouble, 0), S("SW_p", kProc, kDouble, 10),
    S("SYMM", kProc, kChoice, 0), S("S_DEV", kProc, kFloat, 0), S("TD", kAcqu, kInt, 1024),
    S("TD0", kAcqu, kInt, 0), S("TDeff", kProc, kInt, 0), S("TDoff", kProc, kInt, 0),
    S("TE", kAcqu, kFloat, 0), S("TE2", kAcqu, kFloat, 0), S("TE3", kAcqu, kFloat, 0),
    S("TEG", kAcqu, kFloat, 0), T("TI", kProc, 72, ""), S("TILT", kProc, kYesNo, 0),
    A("TL", kAcqu, kFloat, 8), S("TM1", kProc, kFloat, 0.1), S("TM2", kProc, kFloat, 0.9),
    S("TOPLEV", kProc, kFloat, 0), A("TP", kAcqu, kFloat, 8), A("TP07", kAcqu, kInt, 8),
    T("TPNAME0", kAcqu, 32, ""), T("TPNAME1", kAcqu, 32, ""), T("TPNAME2", kAcqu, 32, ""),
    T("TPNAME3", kAcqu, 32, ""), T("TPNAME4", kAcqu, 32, ""), T("TPNAME5", kAcqu, 32, ""),
    T("TPNAME6", kAcqu, 32, ""), T("TPNAME7", kAcqu, 32, ""), A("TPOAL", kAcqu, kFloat, 8),
    A("TPOFFS", kAcqu, kFloat, 8), S("TUNHIN", kDisplMisc, kChoice, 0), S("TUNHOUT", kDisplMisc, kChoice, 0),
    S("TUNXOUT", kDisplMisc, kChoice, 0), T("TYPE", kAcqu, 32, ""), T("USER", kCurd, 64, ""),
    T("USER2", kCurd, 64, ""), T("USER3", kCurd, 64, ""), T("USERA1", kAcqu, 80, ""),
    T("USERA2", kAcqu, 80, ""), T("USERA3", kAcqu, 80, ""), T("USERA4", kAcqu, 80, ""),
    T("USERA5", kAcqu, 80, ""), T("USERP1", kProc, 80, "user"), T("USERP2", kProc, 80, "user"),
    T("USERP3", kProc, 80, "user"), T("USERP4", kProc, 80, "user"), T("USERP5", kProc, 80, "user"),
    S("V9", kAcqu, kFloat, 0), T("VALIST", kAcqu, 32, ""), T("VCLIST", kAcqu, 32, ""),
    S("VD", kAcqu, kDouble, 0), T("VDLIST", kAcqu, 32, ""), T("VPLIST", kAcqu, 32, ""),
    T("VTLIST", kAcqu, 32, ""), S("WBST", kAcqu, kDouble, 0), S("WBSW", kAcqu, kDouble, 0),
    S("WDW", kProc, kChoice, 0), S("XDIM", kProc, kInt, 64), A("XGAIN", kAcqu, kInt, 4),
    S("XL", kAcqu, kFloat, 0), S("YL", kAcqu, kFloat, 0), S("YMAX_a", kDisplMisc, kDouble, 0),
    S("YMAX_p", kProc, kInt, 0), S("YMIN_a", kAcqu, kDouble, 0), S("YMIN_p", kProc, kInt, 0),
    T("ZGOPTNS", kAcqu, 32, ""), S("ZL1", kAcqu, kFloat, 0), S("ZL2", kAcqu, kFloat, 0),
    S("ZL3", kAcqu, kFloat, 0), S("ZL4", kAcqu, kFloat, 0),
};
// Adding or removing a row means changing this number too. Together with the header and the
// closing entry the index then has 448 entries, which is 448 * 40 = 17920 bytes.
static_assert(std::size(kA000) == 446);

// --- helpers -----------------------------------------------------------------------------

constexpr std::size_t round4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Copied bytewise, since a vector of bytes promises no alignment for the position asked for. The
// number is taken in the byte order of the machine.
uint32_t load_u32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store_u32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The limit matters because a name that fills its 16 bytes has no closing zero.
bool name_is(const char* name16, const char* text) {
    return std::strncmp(name16, text, kPtableNameSize) == 0;
}

// Builds the entries that frame a table. They pass as integers of size 4, yet both value words are
// used: in the header w0 is the entry count and w1 the total size in bytes.
ParameterDescriptor make_template(const char* name, uint32_t w0, uint32_t w1) {
    ParameterDescriptor d{};
    par_set_name(d, name);
    d.size = 4;
    d.type = par_type_word(0, kParBaseInt, false);
    store_u32(d.value, w0);
    store_u32(d.value + 4, w1);
    return d;
}

void put_descriptor(std::vector<unsigned char>& bytes, std::size_t offset,
                    const ParameterDescriptor& d) {
    // Grows the block when needed but does not shrink it, so entries can be written in any order.
    if (bytes.size() < offset + kPtableDescriptorSize) bytes.resize(offset + kPtableDescriptorSize);
    std::memcpy(bytes.data() + offset, &d, kPtableDescriptorSize);
}

void put_end_record(std::vector<unsigned char>& bytes, std::size_t offset) {
    if (bytes.size() < offset + kPtableEndMarkerSize) bytes.resize(offset + kPtableEndMarkerSize);
    ParameterDescriptor d = make_template("ENDE", 0, 0);
    // name, size, type, link, extra, then 4 data bytes
    std::memcpy(bytes.data() + offset, &d, kPtableRecordHeadSize);
    std::memset(bytes.data() + offset + kPtableRecordHeadSize, 0, 4);
}

// Converting a double outside the int32_t range is undefined in C++, so the limits are tested
// first. 3.9 gives 3, -3.9 gives -3, 1e10 gives 2147483647, and a NaN gives 0.
int32_t truncate_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // toward zero
}

// Common step for conversions between bases. A text counts as the code of its first byte, so "A"
// gives 65; the bases without a case of their own are read as integers.
double scalar_as_double(const ParameterDescriptor& d) {
    switch (par_base_type(d.type)) {
    case kParBaseFloat: return par_value_float(d);
    case kParBaseDouble: return par_value_double(d);
    case kParBaseText: return static_cast<unsigned char>(d.value[0]);
    default: return par_value_int(d);
    }
}

// Bounds of the record of an out-of-line descriptor: start and length (head
// and data rounded up to 4, cut at the end position); length 0 when none.
std::pair<std::size_t, std::size_t> record_bounds(const ParameterTable& table,
                                                  const ParameterDescriptor& d) {
    if (!(d.type & kParOutOfLine)) return {0, 0};
    const std::size_t base = ptable_index_end(table);
    const std::size_t end = std::min(ptable_end_marker(table), table.bytes.size());
    // The first value word is an offset from the end of the index, not from the start of the
    // block. In the program's table AMP has offset 0 and starts at 17920; its record takes 32 +
    // 128 bytes, so the next one, AUNM, has offset 160 and starts at 18080.
    const std::size_t start = base + load_u32(d.value);
    // Turns down a table without an index, a sum that wrapped around, and a head that would reach
    // into the end record. Later reads of the head rely on this.
    if (base == 0 || start < base || start + kPtableRecordHeadSize > end) return {0, 0};
    // The length comes from the size in the record's own head (byte 16), not from the descriptor.
    // The two can differ, so callers limit the data once more by d.size.
    const std::size_t want = kPtableRecordHeadSize + round4(load_u32(table.bytes.data() + start + 16));
    return {start, std::min(want, end - start)};
}

// Data part of a record with at most size bytes.
std::span<const unsigned char> record_data(std::span<const unsigned char> rec, std::size_t size) {
    // Skips the head. The result may be shorter than size when the record was cut, so callers must
    // work with the length they get.
    if (rec.size() < kPtableRecordHeadSize) return {};
    const std::size_t n = std::min<std::size_t>(size, rec.size() - kPtableRecordHeadSize);
    return rec.subspan(kPtableRecordHeadSize, n);
}

std::span<unsigned char> record_data(std::span<unsigned char> rec, std::size_t size) {
    if (rec.size() < kPtableRecordHeadSize) return {};
    const std::size_t n = std::min<std::size_t>(size, rec.size() - kPtableRecordHeadSize);
    return rec.subspan(kPtableRecordHeadSize, n);
}

// Texts and raw records are excluded; choices and yes/no values count as numbers because they are
// stored as integers.
bool is_numeric_base(uint32_t base) {
    return base == kParBaseInt || base == kParBaseFloat || base == kParBaseDouble ||
           base == kParBaseChoice || base == kParBaseYesNo;
}

ParameterTable build_program_table() {
    PtableParts parts;
    parts.entries.reserve(std::size(kA000));
    for (const SourceRow& row : kA000) {
        ParameterDescriptor d{};
        par_set_name(d, row.name);
        d.size = row.size;
        d.type = par_type_word(row.cls, row.base, row.out_of_line);
        // Scalars need no record: the default goes straight into the value bytes, in the form that
        // the base asks for.
        if (!row.out_of_line) {
            switch (row.base) {
            case kParBaseFloat: par_set_value_float(d, static_cast<float>(row.number)); break;
            case kParBaseDouble: par_set_value_double(d, row.number); break;
            default: par_set_value_int(d, static_cast<int32_t>(row.number)); break;
            }
        } else {
            std::vector<unsigned char> data(row.size, 0);
            if (row.base == kParBaseText) {
                // At most size - 1 characters are copied into the zeroed buffer, so a closing zero
                // remains.
                const std::size_t n = std::min<std::size_t>(std::strlen(row.text), row.size - 1);
                std::memcpy(data.data(), row.text, n);
            } else if (row.number != 0.0) {
                const uint32_t es = ptable_element_size(row.base);
                for (std::size_t i = 0; i + es <= data.size(); i += es) {
                    if (row.base == kParBaseFloat) {
                        const float f = static_cast<float>(row.number);
                        std::memcpy(data.data() + i, &f, 4);
                    } else if (row.base == kParBaseDouble) {
                        std::memcpy(data.data() + i, &row.number, 8);
                    } else {
                        const int32_t v = static_cast<int32_t>(row.number);
                        std::memcpy(data.data() + i, &v, 4);
                    }
                }
            }
            // Puts the record into the value area and keeps its offset in the descriptor. The
            // offset survives the sorting in ptable_assemble, because that moves descriptors and
            // leaves the value area as it is.
            store_u32(d.value, static_cast<uint32_t>(ptable_append_record(parts.values, d, data)));
        }
        parts.entries.push_back(d);
    }
    ParameterTable table;
    ptable_assemble(parts, table);
    return table;
}

}  // namespace

// --- value words ----------------------------------------------------------------------

int32_t par_value_int(const ParameterDescriptor& d) {
    // The eight value bytes have no type of their own; the base in d.type tells which of these
    // readers fits. Copying the bytes avoids reading them through a pointer of the wrong type.
    int32_t v;
    std::memcpy(&v, d.value, 4);
    return v;
}
float par_value_float(const ParameterDescriptor& d) {
    float v;
    std::memcpy(&v, d.value, 4);
    return v;
}
double par_value_double(const ParameterDescriptor& d) {
    double v;
    std::memcpy(&v, d.value, 8);
    return v;
}
// Integers and floats fill the first 4 value bytes and leave the other 4 as they were; a double
// takes all 8.
void par_set_value_int(ParameterDescriptor& d, int32_t v) { std::memcpy(d.value, &v, 4); }
void par_set_value_float(ParameterDescriptor& d, float v) { std::memcpy(d.value, &v, 4); }
void par_set_value_double(ParameterDescriptor& d, double v) { std::memcpy(d.value, &v, 8); }

std::string_view par_name(const ParameterDescriptor& d) {
    // The view points into d, so it must not outlive the descriptor. strnlen stops at 16 when the
    // name has no closing zero.
    return std::string_view(d.name, strnlen(d.name, kPtableNameSize));
}

void par_set_name(ParameterDescriptor& d, std::string_view name) {
    // Clearing first removes the rest of a longer old name. At most 15 characters are kept, so the
    // last byte stays zero: a name of 16 characters loses its last one.
    std::memset(d.name, 0, sizeof d.name);
    std::memcpy(d.name, name.data(), std::min<std::size_t>(name.size(), kPtableNameSize - 1));
}

// --- the program's table ------------------------------------------------------------------

namespace {

const ParameterTable& program_defaults() {
    // Built on the first call; C++ makes this initialization safe between threads. The table is
    // const afterwards and callers outside get copies, so no one can change the shared defaults.
    static const ParameterTable defaults = build_program_table();
    return defaults;
}

}  // namespace

ParameterTable ptable_program_defaults() { return program_defaults(); }

void ptable_assign_program_defaults(ParameterTable& table) {
    // Copies into the caller's existing vector, which can reuse its memory when the capacity is
    // large enough. Earlier contents of table are lost, and spans into it must not be used any
    // more.
    const std::vector<unsigned char>& bytes = program_defaults().bytes;
    table.bytes.assign(bytes.begin(), bytes.end());
}

// --- structure ------------------------------------------------------------------------------

int ptable_count(const ParameterTable& table) {
    // The count includes the header and the closing entry, so a table without parameters has 2. It
    // is read as a signed number: a damaged value can come out negative, and ptable_index_end
    // treats that as no index.
    if (table.bytes.size() < kPtableDescriptorSize) return 0;
    return static_cast<int32_t>(load_u32(table.bytes.data() + 32));
}

std::size_t ptable_end_marker(const ParameterTable& table) {
    if (table.bytes.size() < kPtableDescriptorSize) return 0;
    const uint32_t end = load_u32(table.bytes.data() + 36);
    // The second value word of the header is the size of the whole table, and the end record is
    // its last part. A size too small to hold that record gives 0 instead of wrapping around. For
    // a total of 116 the end record starts at 80.
    return end >= kPtableEndMarkerSize ? end - kPtableEndMarkerSize : 0;
}

std::size_t ptable_index_end(const ParameterTable& table) {
    const int n = ptable_count(table);
    // This is also where the value area starts, and record offsets count from here.
    return n > 0 ? static_cast<std::size_t>(n) * kPtableDescriptorSize : 0;
}

std::size_t ptable_value_bytes(const ParameterTable& table) {
    const std::size_t a = ptable_index_end(table), b = ptable_end_marker(table);
    // 0 when the header's numbers contradict each other, so the difference cannot wrap.
    return b > a ? b - a : 0;
}

ParameterDescriptor ptable_entry(const ParameterTable& table, int index) {
    // An index outside the block gives a descriptor of zeros, with an empty name and type 0, and
    // no other sign of failure. The result is a copy: changes reach the table through
    // ptable_set_entry.
    ParameterDescriptor d{};
    if (index < 0) return d;
    const std::size_t off = static_cast<std::size_t>(index) * kPtableDescriptorSize;
    if (off + kPtableDescriptorSize <= table.bytes.size())
        std::memcpy(&d, table.bytes.data() + off, kPtableDescriptorSize);
    return d;
}

void ptable_set_entry(ParameterTable& table, int index, const ParameterDescriptor& d) {
    // An index outside the block is ignored without notice; the block does not grow. The entry is
    // not moved either, so a changed name must still fit its place in the order, or ptable_find
    // will miss it.
    if (index < 0) return;
    const std::size_t off = static_cast<std::size_t>(index) * kPtableDescriptorSize;
    if (off + kPtableDescriptorSize <= table.bytes.size())
        std::memcpy(table.bytes.data() + off, &d, kPtableDescriptorSize);
}

ParameterDescriptor ptable_last_entry(const ParameterTable& table) {
    // With a count of 0 the index is -1 and the result is the zeroed descriptor.
    return ptable_entry(table, ptable_count(table) - 1);
}

int ptable_check(const ParameterTable& table) {
    const auto& b = table.bytes;
    // Returns 0 for a usable table and 1 otherwise. The size test comes first because the header
    // is read right after it.
    if (b.size() < kPtableDescriptorSize) return 1;
    if (!name_is(reinterpret_cast<const char*>(b.data()), "A000")) return 1;
    const int count = ptable_count(table);
    const uint32_t end = load_u32(b.data() + 36);
    // A table needs at least its header and closing entry, room for more than the end record, and
    // a size within the limit.
    if (count < 2 || end <= kPtableEndMarkerSize || end > kPtableLimit) return 1;
    const std::size_t pos = end - kPtableEndMarkerSize;
    // The index must not run into the end record; the end of the index and the end record may
    // touch when there are no values.
    if (static_cast<std::size_t>(count) * kPtableDescriptorSize > pos) return 1;
    const ParameterDescriptor last = ptable_entry(table, count - 1);
    // Two names are accepted for the closing entry; ptable_assemble writes the first.
    if (!name_is(last.name, "ZZ00") && !name_is(last.name, "Zzzz")) return 1;
    // The end record may lie at the computed position or 4 bytes behind it. Finding it also proves
    // that the block really reaches beyond that position, which ptable_split needs when it copies
    // the value area.
    for (std::size_t p : {pos, pos + 4}) {
        if (p + kPtableRecordHeadSize <= b.size() &&
            name_is(reinterpret_cast<const char*>(b.data() + p), "ENDE"))
            return 0;
    }
    return 1;
}

void ptable_init_header(ParameterTable& table) {
    // Announces an empty table: 2 entries and 2 * 40 + 36 = 116 bytes. This writes the header
    // alone; ptable_check accepts the table after the closing entry is put at 40 and the end
    // record at 80.
    put_descriptor(table.bytes, 0,
                   make_template("A000", 2, 2 * kPtableDescriptorSize + kPtableEndMarkerSize));
}

void ptable_put_section_end(ParameterTable& table, std::size_t offset) {
    // Neither this nor ptable_put_end_marker updates the count or the size in the header, so the
    // offsets have to agree with what the header says.
    put_descriptor(table.bytes, offset, make_template("ZZ00", 0, 0));
}

void ptable_put_end_marker(ParameterTable& table, std::size_t offset) {
    put_end_record(table.bytes, offset);
}

int ptable_find(const ParameterTable& table, const char* name) {
    if (!name) return -1;
    const int count = ptable_count(table);
    const std::size_t fit = table.bytes.size() / kPtableDescriptorSize;
    // A count below 3 means no parameters. A count larger than the block can hold is refused,
    // since the search would read behind the bytes.
    if (count < 3 || static_cast<std::size_t>(count) > fit) return -1;
    // Binary search over the parameters without the header and the closing entry. It depends on
    // the strncmp order that ptable_assemble sets up, in which upper case comes before lower case.
    // With 448 entries the range is 1 to 446 and the first probe is 1 + 445 / 2 = 223.
    int lo = 1, hi = count - 2;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const char* n = reinterpret_cast<const char*>(table.bytes.data()) +
                        static_cast<std::size_t>(mid) * kPtableDescriptorSize;
        // The same comparison and length limit as in the sorting; another one could steer the
        // search into the wrong half.
        const int c = std::strncmp(name, n, kPtableNameSize);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

std::span<unsigned char> ptable_record(ParameterTable& table, const ParameterDescriptor& d) {
    // The span covers head and data and points into the table's bytes, so replacing or growing
    // them makes it invalid. It is empty for scalars and for offsets that lead outside the value
    // area.
    auto [start, len] = record_bounds(table, d);
    if (len == 0) return {};
    return std::span<unsigned char>(table.bytes.data() + start, len);
}

std::span<const unsigned char> ptable_record(const ParameterTable& table,
                                             const ParameterDescriptor& d) {
    auto [start, len] = record_bounds(table, d);
    if (len == 0) return {};
    return std::span<const unsigned char>(table.bytes.data() + start, len);
}

int ptable_class_mask(const char* name) {
    // Exact, case-sensitive match after one optional "$": "$PROC" and "PROC" both give 4. ALL
    // gives 0, so a result of 0 is a success and failure must be tested as -1.
    if (!name) return -1;
    if (*name == '$') ++name;
    static constexpr struct {
        const char* name;
        int mask;
    } kClasses[] = {{"PROC", 0x04}, {"SETUP", 0x01}, {"ACQU", 0x02}, {"PLOT", 0x08},
                    {"DISPL", 0x10}, {"CURD", 0x20}, {"OUTD", 0x40}, {"MISC", 0x80},
                    {"ALL", 0}};
    for (const auto& c : kClasses)
        if (std::strcmp(name, c.name) == 0) return c.mask;
    return -1;
}

// --- copy rules ---------------------------------------------------------------------------

void ptable_copy_scalar(ParameterDescriptor& program, const ParameterDescriptor& file) {
    // Changes just the value: name, size and type of the program's entry stay, so the program
    // decides how the value is stored.
    const uint32_t pb = par_base_type(program.type);
    if (pb == par_base_type(file.type)) {
        // Equal bases take all eight bytes over unchanged, without a detour through double.
        std::memcpy(program.value, file.value, sizeof program.value);
        return;
    }
    const double v = scalar_as_double(file);
    switch (pb) {
    case kParBaseFloat: par_set_value_float(program, static_cast<float>(v)); break;
    case kParBaseDouble: par_set_value_double(program, v); break;
    // Integers, choices and yes/no values are cut toward zero: 7.9 from the file becomes 7, and
    // 0.5 becomes 0.
    default: par_set_value_int(program, truncate_to_int(v)); break;
    }
}

void ptable_copy_array(std::span<unsigned char> program_record,
                       std::span<const unsigned char> file_record) {
    if (program_record.size() < kPtableRecordHeadSize || file_record.size() < kPtableRecordHeadSize)
        return;
    // Both sizes come from the record heads. The program's head is not written, so its capacity
    // and type stay as they were.
    const uint32_t psize = load_u32(program_record.data() + 16);
    const uint32_t fsize = load_u32(file_record.data() + 16);
    auto dst = record_data(program_record, round4(psize));
    auto src = record_data(file_record, round4(fsize));
    // The bytes are copied as they are, without conversion between bases, so the caller has to
    // match the types. If the file has 32 floats and the program 64, the first 128 bytes are
    // replaced and the other 128 keep the program's values.
    const std::size_t n = std::min(dst.size(), src.size());
    if (n) std::memcpy(dst.data(), src.data(), n);
    const uint32_t ptype = load_u32(program_record.data() + 20);
    // A longer text from the file fills the whole capacity and brings no closing zero along. With
    // 40 bytes in the file and 32 in the program, byte 31 is set to zero.
    if (par_base_type(ptype) == kParBaseText && psize > 0 && psize <= dst.size())
        dst[psize - 1] = 0;
}

// --- building tables --------------------------------------------------------------------------

std::size_t ptable_append_record(std::vector<unsigned char>& values, const ParameterDescriptor& head,
                                 std::span<const unsigned char> data) {
    // Records of doubles start at a multiple of 8: with 36 bytes in the area, 4 zeros are added
    // and the record starts at 40. The head is 32 bytes long, so the numbers behind it lie on the
    // grid as well.
    if (par_base_type(head.type) == kParBaseDouble)
        values.resize((values.size() + 7) & ~std::size_t{7}, 0);
    const std::size_t off = values.size();
    // The data part is rounded up to 4 bytes, so a size of 10 takes 12; the head still records 10.
    // The new bytes are zero, which fills the padding and whatever data does not cover. Resizing
    // can move the area, so neither data nor head may point into it.
    values.resize(off + kPtableRecordHeadSize + round4(head.size), 0);
    std::memcpy(values.data() + off, &head, kPtableRecordHeadSize);
    // Data longer than the size in the head is cut.
    const std::size_t n = std::min<std::size_t>(data.size(), head.size);
    if (n) std::memcpy(values.data() + off + kPtableRecordHeadSize, data.data(), n);
    // The caller has to store this offset in the first value word of the descriptor; the record is
    // not linked to the index here.
    return off;
}

int ptable_split(const ParameterTable& table, PtableParts& parts) {
    // A table that fails the check leaves parts untouched.
    if (ptable_check(table) != 0) return -1;
    const int count = ptable_count(table);
    parts.entries.clear();
    // The header and the closing entry are dropped, because ptable_assemble makes new ones.
    for (int i = 1; i < count - 1; ++i) parts.entries.push_back(ptable_entry(table, i));
    const std::size_t a = ptable_index_end(table), b = ptable_end_marker(table);
    // The value area is copied whole, padding included. Offsets count from its start, so those in
    // the entries stay right even when the index later becomes longer or shorter.
    parts.values.assign(table.bytes.begin() + static_cast<std::ptrdiff_t>(a),
                        table.bytes.begin() + static_cast<std::ptrdiff_t>(b));
    return 0;
}

int ptable_assemble(PtableParts& parts, ParameterTable& out, std::size_t limit) {
    auto less = [](const ParameterDescriptor& x, const ParameterDescriptor& y) {
        return std::strncmp(x.name, y.name, kPtableNameSize) < 0;
    };
    // Being stable, the sort keeps entries of equal name in the order they were added, and the
    // step below then keeps the first of them. A later duplicate is dropped from the index, while
    // its record remains in the value area with nothing pointing to it.
    std::stable_sort(parts.entries.begin(), parts.entries.end(), less);
    auto same = [](const ParameterDescriptor& x, const ParameterDescriptor& y) {
        return std::strncmp(x.name, y.name, kPtableNameSize) == 0;
    };
    parts.entries.erase(std::unique(parts.entries.begin(), parts.entries.end(), same),
                        parts.entries.end());
    // The value area keeps its 8-byte grid behind an index of 40-byte entries.
    const std::size_t count = parts.entries.size() + 2;
    // With 446 parameters the count is 448 and the value area starts at 17920. Any multiple of 40
    // is a multiple of 8 too, which is what keeps doubles aligned.
    const std::size_t index_end = count * kPtableDescriptorSize;
    const std::size_t total = index_end + parts.values.size() + kPtableEndMarkerSize;
    // On this exit out is unchanged, but parts has already been sorted and freed of duplicates.
    if (total > limit) return -20;
    std::vector<unsigned char> bytes(total, 0);
    ParameterDescriptor head = make_template("A000", static_cast<uint32_t>(count),
                                             static_cast<uint32_t>(total));
    std::memcpy(bytes.data(), &head, kPtableDescriptorSize);
    if (!parts.entries.empty())
        std::memcpy(bytes.data() + kPtableDescriptorSize, parts.entries.data(),
                    parts.entries.size() * kPtableDescriptorSize);
    put_descriptor(bytes, index_end - kPtableDescriptorSize, make_template("ZZ00", 0, 0));
    if (!parts.values.empty())
        std::memcpy(bytes.data() + index_end, parts.values.data(), parts.values.size());
    put_end_record(bytes, index_end + parts.values.size());
    // The block is finished before it replaces the old one, so out may be the very table that
    // parts was split from.
    out.bytes = std::move(bytes);
    return 0;
}

// --- values by name ---------------------------------------------------------------------------

int ptable_get_number(const ParameterTable& table, const char* name, double* out) {
    const int i = ptable_find(table, name);
    if (i < 0) return -1;
    const ParameterDescriptor d = ptable_entry(table, i);
    // Arrays, texts and raw records are no single number and give -1, the same as an unknown name.
    // A null out turns the call into a test for a numeric scalar.
    if ((d.type & kParOutOfLine) || !is_numeric_base(par_base_type(d.type))) return -1;
    if (out) *out = scalar_as_double(d);
    return 0;
}

int ptable_set_number(ParameterTable& table, const char* name, double value) {
    const int i = ptable_find(table, name);
    if (i < 0) return -1;
    ParameterDescriptor d = ptable_entry(table, i);
    if ((d.type & kParOutOfLine) || !is_numeric_base(par_base_type(d.type))) return -1;
    // The value is wrapped in a temporary double descriptor so that ptable_copy_scalar applies the
    // same conversion as for files: setting an integer to 1e10 stores 2147483647.
    ParameterDescriptor from{};
    from.type = par_type_word(0, kParBaseDouble, false);
    par_set_value_double(from, value);
    ptable_copy_scalar(d, from);
    // d is a copy, so without this step the table would keep the old value.
    ptable_set_entry(table, i, d);
    return 0;
}

int ptable_get_text(const ParameterTable& table, const char* name, std::string* out) {
    const int i = ptable_find(table, name);
    if (i < 0) return -1;
    const ParameterDescriptor d = ptable_entry(table, i);
    if (!(d.type & kParOutOfLine) || par_base_type(d.type) != kParBaseText) return -1;
    auto data = record_data(ptable_record(table, d), d.size);
    const auto* p = reinterpret_cast<const char*>(data.data());
    // The text ends at the first zero or after d.size bytes, whichever comes first; padding behind
    // the size is not read.
    if (out) out->assign(p, strnlen(p, data.size()));
    return 0;
}

int ptable_set_text(ParameterTable& table, const char* name, std::string_view text) {
    const int i = ptable_find(table, name);
    if (i < 0) return -1;
    const ParameterDescriptor d = ptable_entry(table, i);
    if (!(d.type & kParOutOfLine) || par_base_type(d.type) != kParBaseText) return -1;
    auto data = record_data(ptable_record(table, d), d.size);
    if (data.empty()) return -1;
    // Clearing the whole data part first leaves no rest of a longer old text. It also means that
    // text must not point into this record.
    std::fill(data.begin(), data.end(), 0);
    // The record keeps its size, so a long text is cut: a capacity of 8 stores "abcdefg" out of
    // "abcdefghij". The last byte remains zero.
    std::memcpy(data.data(), text.data(), std::min(text.size(), data.size() - 1));
    return 0;
}

int ptable_get_array(const ParameterTable& table, const char* name, std::span<double> out) {
    const int i = ptable_find(table, name);
    if (i < 0) return -1;
    const ParameterDescriptor d = ptable_entry(table, i);
    const uint32_t base = par_base_type(d.type);
    if (!(d.type & kParOutOfLine) || !is_numeric_base(base)) return -1;
    auto data = record_data(ptable_record(table, d), d.size);
    const std::size_t es = ptable_element_size(base);
    // The shorter of the two lengths decides. Elements of out beyond it are not written, so the
    // caller has to use the returned count.
    const std::size_t n = std::min(out.size(), data.size() / es);
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned char* p = data.data() + k * es;
        if (base == kParBaseFloat) {
            float f;
            std::memcpy(&f, p, 4);
            out[k] = f;
        } else if (base == kParBaseDouble) {
            std::memcpy(&out[k], p, 8);
        } else {
            int32_t v;
            std::memcpy(&v, p, 4);
            out[k] = v;
        }
    }
    return static_cast<int>(n);
}

int ptable_set_array(ParameterTable& table, const char* name, std::span<const double> values) {
    const int i = ptable_find(table, name);
    if (i < 0) return -1;
    const ParameterDescriptor d = ptable_entry(table, i);
    const uint32_t base = par_base_type(d.type);
    if (!(d.type & kParOutOfLine) || !is_numeric_base(base)) return -1;
    auto data = record_data(ptable_record(table, d), d.size);
    const std::size_t es = ptable_element_size(base);
    // The array keeps its length: surplus values are dropped, and elements without a new value
    // keep the old one. The result is 0 in both cases, not the number written.
    const std::size_t n = std::min(values.size(), data.size() / es);
    for (std::size_t k = 0; k < n; ++k) {
        unsigned char* p = data.data() + k * es;
        if (base == kParBaseFloat) {
            const float f = static_cast<float>(values[k]);
            std::memcpy(p, &f, 4);
        } else if (base == kParBaseDouble) {
            std::memcpy(p, &values[k], 8);
        } else {
            // Follows the rule for scalars: -2.7 is stored as -2, and values out of range end at
            // the int32_t limits.
            const int32_t v = truncate_to_int(values[k]);
            std::memcpy(p, &v, 4);
        }
    }
    return 0;
}
