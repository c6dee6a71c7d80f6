/*
 * Supplies the table of chemical elements with their isotopes, masses, abundances and valences,
 * and looks elements up by symbol. A table comes either from text compiled into the program or
 * from a file, and both go through parse_table, which also derives average mass, most abundant
 * mass and isotope signature. The built-in table is parsed once and shared by all callers, while a
 * table read from a file is owned by its PeriodicTable. periodic_table_read must fill a table
 * before its records and count are handed to element_index or element_valence.
 */
#include "chemistry/msCommonFunctions.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "toolkit/l_proc_lib.h"

namespace {

// The built-in table in the periodic-table file's own form: an element line
// "*<symbol> <isotope count>", then one line per isotope: name, mass,
// abundance and (on the first line) the valence.
constexpr const char kBuiltinTable[] =
    "*H 2\n1H 1.007825 0.99985 1\n2H 2.014102 0.00015\n"
    "*He 2\n3He 3.016029 0.00000137 0\n4He 4.002603 0.99999863\n"
    "*Li 2\n6Li 6.015122 0.075 1\n7Li 7.016004 0.925\n"
    "*Be 1\n9Be 9.012182 1.0 2\n"
    "*B 2\n10B 10.012937 0.199 3\n11B 11.009305 0.801\n"
    "*C 2\n12C 12.0 0.98893 4\n13C 13.003355 0.01107\n"
    "*N 2\n14N 14.003074 0.996337 3\n15N 15.000109 0.003663\n"
    "*O 3\n16O 15.994915 0.99759 2\n17O 16.999132 0.000374\n18O 17.99916 0.002036\n"
    "*F 1\n19F 18.998403 1.0 1\n"
    "*Ne 3\n20Ne 19.99244 0.9048 0\n21Ne 20.993847 0.0027\n22Ne 21.991386 0.0925\n"
    "*Na 1\n23Na 22.98977 1.0 1\n"
    "*Mg 3\n24Mg 23.985042 0.7899 2\n25Mg 24.985837 0.1\n26Mg 25.982593 0.1101\n"
    "*Al 1\n27Al 26.981538 1.0 3\n"
    "*Si 3\n28Si 27.976927 0.922297 4\n29Si 28.976495 0.046832\n30Si 29.97377 0.030871\n"
    "*P 1\n31P 30.973762 1.0 3\n"
    "*S 4\n32S 31.972071 0.9502 2\n33S 32.971458 0.0075\n34S 33.967867 0.0421\n36S 35.967081 0.0002\n"
    "*Cl 2\n35Cl 34.968853 0.75529 1\n37Cl 36.965903 0.24471\n"
    "*Ar 3\n36Ar 35.967546 0.003365 0\n38Ar 37.962732 0.000632\n40Ar 39.962383 0.996003\n"
    "*K 3\n39K 38.963707 0.932581 1\n40K 39.963999 0.000117\n41K 40.961826 0.067302\n"
    "*Ca 6\n40Ca 39.962591 0.96941 2\n42Ca 41.958618 0.00647\n43Ca 42.958767 0.00135\n"
    "44Ca 43.955481 0.02086\n46Ca 45.953693 0.00004\n48Ca 47.952534 0.00187\n"
    "*Sc 1\n45Sc 44.95591 1.0 3\n"
    "*Ti 5\n46Ti 45.952629 0.0825 4\n47Ti 46.951764 0.0744\n48Ti 47.947947 0.7372\n"
    "49Ti 48.947871 0.0541\n50Ti 49.944792 0.0518\n"
    "*V 2\n50V 49.947163 0.0025 5\n51V 50.943964 0.9975\n"
    "*Cr 4\n50Cr 49.94605 0.04345 6\n52Cr 51.940512 0.83789\n53Cr 52.940654 0.09501\n54Cr 53.938885 0.02365\n"
    "*Mn 1\n55Mn 54.93805 1.0 2\n"
    "*Fe 4\n54Fe 53.939615 0.05845 2\n56Fe 55.934942 0.91754\n57Fe 56.935399 0.02119\n58Fe 57.93328 0.00282\n"
    "*Co 1\n59Co 58.9332 1.0 2\n"
    "*Ni 5\n58Ni 57.935348 0.680769 2\n60Ni 59.930791 0.262231\n61Ni 60.93106 0.011399\n"
    "62Ni 61.928349 0.036345\n64Ni 63.92797 0.009256\n"
    "*Cu 2\n63Cu 62.929601 0.6917 1\n65Cu 64.927794 0.3083\n"
    "*Zn 5\n64Zn 63.929147 0.4863 2\n66Zn 65.926037 0.279\n67Zn 66.927131 0.041\n"
    "68Zn 67.924848 0.1875\n70Zn 69.925325 0.0062\n"
    "*Ga 2\n69Ga 68.925581 0.60108 3\n71Ga 70.924705 0.39892\n"
    "*Ge 5\n70Ge 69.92425 0.2084 4\n72Ge 71.922076 0.2754\n73Ge 72.923459 0.0773\n"
    "74Ge 73.921178 0.3628\n76Ge 75.921403 0.0761\n"
    "*As 1\n75As 74.921596 1.0 3\n"
    "*Se 6\n74Se 73.922477 0.0089 2\n76Se 75.919214 0.0937\n77Se 76.919915 0.0763\n"
    "78Se 77.91731 0.2377\n80Se 79.916522 0.4961\n82Se 81.9167 0.0873\n"
    "*Br 2\n79Br 78.918338 0.5069 1\n81Br 80.916291 0.4931\n"
    "*Kr 6\n78Kr 77.920386 0.0035 0\n80Kr 79.916378 0.0228\n82Kr 81.913485 0.1158\n"
    "83Kr 82.914136 0.1149\n84Kr 83.911507 0.57\n86Kr 85.91061 0.173\n"
    "*Rb 2\n85Rb 84.911789 0.7217 1\n87Rb 86.909183 0.2783\n"
    "*Sr 4\n84Sr 83.913425 0.0056 2\n86Sr 85.909262 0.0986\n87Sr 86.908879 0.07\n88Sr 87.905614 0.8258\n"
    "*Y 1\n89Y 88.905848 1.0 3\n"
    "*Zr 5\n90Zr 89.904704 0.5145 4\n91Zr 90.905645 0.1122\n92Zr 91.90504 0.1715\n"
    "94Zr 93.906316 0.1738\n96Zr 95.908276 0.028\n"
    "*Nb 1\n93Nb 92.906378 1.0 5\n"
    "*Mo 7\n92Mo 91.90681 0.1484 6\n94Mo 93.905088 0.0925\n95Mo 94.905841 0.1592\n"
    "96Mo 95.904679 0.1668\n97Mo 96.906021 0.0955\n98Mo 97.905408 0.2413\n100Mo 99.907477 0.0963\n"
    "*Tc 1\n98Tc 97.907216 1.0 4\n"
    "*Ru 7\n96Ru 95.907598 0.0554 3\n98Ru 97.905287 0.0187\n99Ru 98.905939 0.1276\n"
    "100Ru 99.90422 0.126\n101Ru 100.905582 0.1706\n102Ru 101.90435 0.3155\n104Ru 103.90543 0.1862\n"
    "*Rh 1\n103Rh 102.905504 1.0 3\n"
    "*Pd 6\n102Pd 101.905608 0.0102 2\n104Pd 103.904035 0.1114\n105Pd 104.905084 0.2233\n"
    "106Pd 105.903483 0.2733\n108Pd 107.903894 0.2646\n110Pd 109.905152 0.1172\n"
    "*Ag 2\n107Ag 106.905093 0.51839 1\n109Ag 108.904756 0.48161\n"
    "*Cd 8\n106Cd 105.906458 0.0125 2\n108Cd 107.904183 0.0089\n110Cd 109.903006 0.1249\n"
    "111Cd 110.904182 0.128\n112Cd 111.902757 0.2413\n113Cd 112.904401 0.1222\n"
    "114Cd 113.903358 0.2873\n116Cd 115.904755 0.0749\n"
    "*In 2\n113In 112.904061 0.0429 3\n115In 114.903878 0.9571\n"
    "*Sn 10\n112Sn 111.904821 0.0097 4\n114Sn 113.902782 0.0066\n115Sn 114.903346 0.0034\n"
    "116Sn 115.901744 0.1454\n117Sn 116.902954 0.0768\n118Sn 117.901606 0.2422\n"
    "119Sn 118.903309 0.0859\n120Sn 119.902197 0.3258\n122Sn 121.90344 0.0463\n124Sn 123.905275 0.0579\n"
    "*Sb 2\n121Sb 120.903818 0.5721 5\n123Sb 122.904216 0.4279\n"
    "*Te 8\n120Te 119.90402 0.0009 2\n122Te 121.903047 0.0255\n123Te 122.904273 0.0089\n"
    "124Te 123.902819 0.0474\n125Te 124.904425 0.0707\n126Te 125.903306 0.1884\n"
    "128Te 127.904461 0.3174\n130Te 129.906223 0.3408\n"
    "*I 1\n127I 126.904468 1.0 1\n"
    "*Xe 9\n124Xe 123.905896 0.0009 0\n126Xe 125.904269 0.0009\n128Xe 127.90353 0.0192\n"
    "129Xe 128.904779 0.2644\n130Xe 129.903508 0.0408\n131Xe 130.905082 0.2118\n"
    "132Xe 131.904154 0.2689\n134Xe 133.905395 0.1044\n136Xe 135.90722 0.0887\n"
    "*Cs 1\n133Cs 132.905447 1.0 1\n"
    "*Ba 7\n130Ba 129.90631 0.00106 2\n132Ba 131.905056 0.00101\n134Ba 133.904503 0.02417\n"
    "135Ba 134.905683 0.06592\n136Ba 135.90457 0.07854\n137Ba 136.905821 0.11232\n138Ba 137.905241 0.71698\n"
    "*La 2\n138La 137.907107 0.0009 3\n139La 138.906348 0.9991\n"
    "*Ce 4\n136Ce 135.907144 0.00185 3\n138Ce 137.905986 0.00251\n140Ce 139.905434 0.8845\n"
    "142Ce 141.90924 0.11114\n"
    "*Pr 1\n141Pr 140.907648 1.0 3\n"
    "*Nd 7\n142Nd 141.907719 0.272 3\n143Nd 142.90981 0.122\n144Nd 143.910083 0.238\n"
    "145Nd 144.912569 0.083\n146Nd 145.913112 0.172\n148Nd 147.916889 0.057\n150Nd 149.920887 0.056\n"
    "*Pm 1\n145Pm 144.912744 1.0 3\n"
    "*Sm 7\n144Sm 143.911995 0.0307 2\n147Sm 146.914893 0.1499\n148Sm 147.914818 0.1124\n"
    "149Sm 148.91718 0.1382\n150Sm 149.917271 0.0738\n152Sm 151.919728 0.2675\n154Sm 153.922205 0.2275\n"
    "*Eu 2\n151Eu 150.919846 0.4781 2\n153Eu 152.921226 0.5219\n"
    "*Gd 7\n152Gd 151.919788 0.002 3\n154Gd 153.920862 0.0218\n155Gd 154.922619 0.148\n"
    "156Gd 155.92212 0.2047\n157Gd 156.923957 0.1565\n158Gd 157.924101 0.2484\n160Gd 159.927051 0.2186\n"
    "*Tb 1\n159Tb 158.925343 1.0 3\n"
    "*Dy 7\n156Dy 155.924278 0.0006 3\n158Dy 157.924405 0.001\n160Dy 159.925194 0.0234\n"
    "161Dy 160.92693 0.1891\n162Dy 161.926795 0.2551\n163Dy 162.928728 0.249\n164Dy 163.929171 0.2818\n"
    "*Ho 1\n165Ho 164.930319 1.0 3\n"
    "*Er 6\n162Er 161.928775 0.0014 3\n164Er 163.929197 0.0161\n166Er 165.93029 0.3361\n"
    "167Er 166.932045 0.2293\n168Er 167.932368 0.2678\n170Er 169.93546 0.1493\n"
    "*Tm 1\n169Tm 168.934211 1.0 3\n"
    "*Yb 7\n168Yb 167.933894 0.0013 2\n170Yb 169.934759 0.0304\n171Yb 170.936322 0.1428\n"
    "172Yb 171.936378 0.2183\n173Yb 172.938207 0.1613\n174Yb 173.938858 0.3183\n176Yb 175.942568 0.1276\n"
    "*Lu 2\n175Lu 174.940768 0.9741 3\n176Lu 175.942682 0.0259\n"
    "*Hf 6\n174Hf 173.94004 0.0016 4\n176Hf 175.941402 0.0526\n177Hf 176.94322 0.186\n"
    "178Hf 177.943698 0.2728\n179Hf 178.945815 0.1362\n180Hf 179.946549 0.3508\n"
    "*Ta 2\n180Ta 179.947466 0.00012 5\n181Ta 180.947996 0.99988\n"
    "*W 5\n180W 179.946706 0.0012 6\n182W 181.948206 0.265\n183W 182.950224 0.1431\n"
    "184W 183.950933 0.3064\n186W 185.954362 0.2843\n"
    "*Re 2\n185Re 184.952956 0.374 4\n187Re 186.955751 0.626\n"
    "*Os 7\n184Os 183.952491 0.0002 3\n186Os 185.953838 0.0159\n187Os 186.955748 0.0196\n"
    "188Os 187.955836 0.1324\n189Os 188.958145 0.1615\n190Os 189.958445 0.2626\n192Os 191.961479 0.4078\n"
    "*Ir 2\n191Ir 190.960591 0.373 3\n193Ir 192.962924 0.627\n"
    "*Pt 6\n190Pt 189.95993 0.00014 2\n192Pt 191.961035 0.00782\n194Pt 193.962664 0.32967\n"
    "195Pt 194.964774 0.33832\n196Pt 195.964935 0.25242\n198Pt 197.967876 0.07163\n"
    "*Au 1\n197Au 196.966552 1.0 1\n"
    "*Hg 7\n196Hg 195.965815 0.0015 2\n198Hg 197.966752 0.0997\n199Hg 198.968262 0.1687\n"
    "200Hg 199.968309 0.231\n201Hg 200.970285 0.1318\n202Hg 201.970626 0.2986\n204Hg 203.973476 0.0687\n"
    "*Tl 2\n203Tl 202.972329 0.29524 3\n205Tl 204.974412 0.70476\n"
    "*Pb 4\n204Pb 203.973029 0.014 4\n206Pb 205.974449 0.241\n207Pb 206.975881 0.221\n208Pb 207.976636 0.524\n"
    "*Bi 1\n209Bi 208.980383 1.0 5\n"
    "*Po 1\n209Po 208.982416 1.0 2\n"
    "*At 1\n210At 209.987131 1.0 1\n"
    "*Rn 1\n222Rn 222.01757 1.0 0\n"
    "*Fr 1\n223Fr 223.019731 1.0 1\n"
    "*Ra 1\n226Ra 226.025403 1.0 2\n"
    "*Ac 1\n227Ac 227.027747 1.0 3\n"
    "*Th 1\n232Th 232.03805 1.0 4\n"
    "*Pa 1\n231Pa 231.035879 1.0 4\n"
    "*U 3\n234U 234.040946 0.000055 3\n235U 235.043923 0.0072\n238U 238.050783 0.992745\n"
    "*Np 1\n237Np 237.048167 1.0 3\n"
    "*Pu 1\n244Pu 244.064198 1.0 3\n"
    "*Am 1\n243Am 243.061373 1.0 3\n"
    "*Cm 1\n247Cm 247.070347 1.0 3\n"
    "*Bk 1\n247Bk 247.070299 1.0 3\n"
    "*Cf 1\n251Cf 251.07958 1.0 3\n"
    "*Es 1\n252Es 252.08297 1.0 3\n"
    "*Fm 1\n257Fm 257.095099 1.0 3\n"
    "*Md 1\n258Md 258.098425 1.0 3\n"
    "*No 1\n259No 259.10102 1.0 2\n"
    "*Lr 1\n262Lr 262.10969 1.0 3\n"
    "*Rf 1\n261Rf 261.10875 1.0 0\n"
    "*Db 1\n262Db 262.11415 1.0 0\n"
    "*Sg 1\n266Sg 266.12193 1.0 0\n"
    "*Bh 1\n264Bh 264.12473 1.0 0\n"
    "*Hs 1\n269Hs 269.1341 1.0 0\n"
    "*Mt 1\n268Mt 268.13882 1.0 0\n"
    "*Uun 1\n271Uun 271.14608 1.0 0\n"
    "*Uuu 1\n272Uuu 272.15348 1.0 0\n";

// Line ends do not count as blanks; both line readers strip them before parsing.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Next blank- or tab-separated token of s from pos; empty at the end.
std::string_view next_token(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && !is_blank(s[pos])) ++pos;
    return s.substr(start, pos - start);
}

// Reads the longest number at the start of the token and ignores what follows, so "1.0x" gives
// 1.0. An empty or non-numeric token returns false and leaves out unchanged. Unlike strtod,
// from_chars does not depend on the locale, so the decimal point is read the same everywhere.
bool parse_double(std::string_view t, double& out) {
    // from_chars accepts a minus sign but no plus sign.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc();
}

// Integer value of text as atoi reads it: leading blanks, a sign, digits.
bool parse_int_prefix(std::string_view t, int& out) {
    std::size_t i = 0;
    while (i < t.size() && is_blank(t[i])) ++i;
    if (i < t.size() && t[i] == '+') ++i;
    long v = 0;
    auto r = std::from_chars(t.data() + i, t.data() + t.size(), v);
    // Text without digits, or a number too large for long, ends here with out unchanged.
    // Characters after the digits are ignored, so "2x" counts as 2.
    if (r.ec != std::errc()) return false;
    out = static_cast<int>(v);
    return true;
}

// Describes the isotope pattern by the stronger of the peaks one and two units above the most
// abundant isotope: signature is that distance, signature_ratio its height in percent of the main
// peak. For Cl the main isotope is 35 with 0.75529 and 37 has 0.24471, which gives signature 2 and
// a ratio of about 32.4. Signature 0 means that no such peak was found.
void compute_signature(ElementRecord& e, double threshold) {
    e.signature = 0;
    e.signature_ratio = 0.0;
    // A negative threshold switches the signature off, and a single isotope has no neighbour to
    // compare with.
    if (threshold < 0.0 || e.isotope_count < 2) return;
    // On equal abundances the isotope listed first stays on top.
    int top = 0;
    for (int i = 1; i < e.isotope_count; ++i)
        if (e.isotopes[i].abundance > e.isotopes[top].abundance) top = i;
    const int n = e.isotopes[top].nominal;
    const double a_max = e.isotopes[top].abundance;
    double a1 = 0.0, a2 = 0.0;
    // Neighbours are found by nominal mass, not by position, so the order of the lines and gaps
    // between isotopes do not matter. Lighter isotopes are not considered: Li has its main isotope
    // at 7 and only 6 beside it, so it gets signature 0.
    for (int i = 0; i < e.isotope_count; ++i) {
        if (e.isotopes[i].nominal == n + 1) a1 = e.isotopes[i].abundance;
        if (e.isotopes[i].nominal == n + 2) a2 = e.isotopes[i].abundance;
    }
    // The threshold applies to the abundance itself, not to the ratio. With 0.02 the 0.01107 of
    // 13C is dropped and C gets signature 0; with 0.0 it stays and gives signature 1 with a ratio
    // of about 1.12.
    if (a1 < threshold) a1 = 0.0;
    if (a2 < threshold) a2 = 0.0;
    if (a1 == 0.0 && a2 == 0.0) return;
    if (a_max <= 0.0) return;
    // Equal peaks count as signature 2. Mg has 0.1 at 25 and 0.1101 at 26, so it gets signature 2
    // with a ratio of about 13.9.
    if (a1 > a2) {
        e.signature = 1;
        e.signature_ratio = a1 / a_max * 100.0;
    } else {
        e.signature = 2;
        e.signature_ratio = a2 / a_max * 100.0;
    }
}

// Reads a table text (file or built-in) in two passes. -1 when an element
// is malformed beyond repair or the passes disagree.
int parse_table(const std::vector<std::string>& lines, double threshold, std::vector<ElementRecord>& out) {
    // The first pass counts the lines that begin with '*' and sizes the result, so the vector does
    // not grow while the second pass holds a reference into it.
    std::size_t expected = 0;
    for (const auto& l : lines)
        if (!l.empty() && l[0] == '*') ++expected;
    out.assign(expected, ElementRecord{});
    std::size_t stored = 0;
    std::size_t li = 0;
    while (li < lines.size()) {
        const std::string_view line = lines[li++];
        // Lines outside an element's declared isotope lines are passed over unless they begin with
        // '*', so remarks may stand between elements.
        if (line.empty() || line[0] != '*') continue;
        std::size_t pos = 0;
        std::string_view sym = next_token(line, pos);
        // Drops the '*'. The token has at least that character, because the line was just seen to
        // start with it.
        sym.remove_prefix(1);
        int n = 0;
        // A header without a symbol or a count stores nothing, so stored stays behind expected and
        // the final comparison rejects the whole table.
        if (sym.empty() || !parse_int_prefix(line.substr(pos), n)) continue;  // slot reused
        // The names are copied without a terminator; the zero after them comes from the fresh
        // ElementRecord{}. The limit of 31 must therefore stay below the size of the symbol and
        // name fields. The isotope count is checked here because it later indexes the fixed
        // isotope slots.
        if (sym.size() > 31 || n > kElementIsotopeSlots || stored >= out.size()) return -1;
        ElementRecord& e = out[stored];
        e = ElementRecord{};
        std::memcpy(e.symbol, sym.data(), sym.size());
        e.isotope_count = n < 0 ? 0 : n;
        // Starts above any accepted mass so that the first isotope replaces it. It stays at 10000
        // when no isotope has a readable mass.
        e.lightest_mass = 10000.0;
        double largest = 0.0;
        // Takes as many lines as the header declares, whatever they contain. If "*X 3" is followed
        // by only two isotope lines, the next element's header is consumed as the third isotope,
        // and the table fails the final comparison. Surplus isotope lines are skipped by the outer
        // loop.
        for (int i = 0; i < e.isotope_count; ++i) {
            IsotopeRecord& iso = e.isotopes[i];
            // When the text ends early the element is still stored with its declared
            // isotope_count, and the remaining slots keep their initial values.
            if (li >= lines.size()) break;
            const std::string_view il = lines[li++];
            std::size_t p = 0;
            const std::string_view name = next_token(il, p);
            // A blank line uses up one isotope slot, which stays empty.
            if (name.empty()) continue;
            if (name.size() > 31) return -1;
            std::memcpy(iso.name, name.data(), name.size());
            double mass = 0.0;
            // An unreadable mass leaves just the name in the slot. The range test that follows is
            // written as a negation so that a NaN, which from_chars can return, is rejected too.
            if (!parse_double(next_token(il, p), mass)) continue;
            // An isotope mass is a positive value below the lightest-mass start.
            if (!(mass > 0.0 && mass < 10000.0)) return -1;
            iso.mass = mass;
            // Rounds to the nearest whole number: 34.968853 becomes 35. compute_signature compares
            // these values.
            iso.nominal = static_cast<std::int32_t>(mass + 0.5);
            if (mass > e.heaviest_mass) e.heaviest_mass = mass;
            if (mass < e.lightest_mass) e.lightest_mass = mass;
            double ab = 0.0;
            // Without an abundance the isotope still counts for the lightest and heaviest mass,
            // but not for the average, and its valence field is not read.
            if (!parse_double(next_token(il, p), ab)) continue;
            iso.abundance = ab;
            // A plain weighted sum that is not divided by the total, so it is the average mass
            // only if the abundances are fractions adding up to 1. Cl gives 0.75529 * 34.968853 +
            // 0.24471 * 36.965903, about 35.458.
            e.average_mass += ab * mass;
            // mono_mass is the mass of the most abundant isotope, not of the lightest: Li gets
            // 7.016004. On a tie the first one listed is kept.
            if (ab > largest) {
                largest = ab;
                e.mono_mass = mass;
            }
            int valence = 0;
            // Any isotope line may carry the valence, and the last one that does wins. Lines
            // without the field leave the value alone.
            if (parse_int_prefix(il.substr(p), valence)) e.valence = valence;
        }
        // Needs all isotopes of the element, so it follows the loop.
        compute_signature(e, threshold);
        ++stored;
    }
    // A difference means that a header was skipped or swallowed as an isotope line. The table is
    // then refused rather than returned with elements missing.
    if (stored != expected) return -1;
    return 0;
}

// Cuts at each LF and drops a CR before it. Empty lines in the middle are kept, a final LF adds no
// empty line, and a last line without LF still counts.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// g_builtin is written only inside the call_once, so threads can read it without a lock and
// pointers to its records stay valid while the program runs.
std::once_flag g_builtin_once;
std::vector<ElementRecord> g_builtin;

}  // namespace

// Compares the text of the paths, so another spelling of the default path counts as a different
// file and gives 0. A null path means the built-in table.
int periodic_table_use_builtin(const char* path) {
    if (!path) return 1;
    char def[512];
    periodic_table_path(def, sizeof def);
    return std::strcmp(path, def) == 0 ? 1 : 0;
}

const ElementRecord* periodic_table_builtin(int* count) {
    std::call_once(g_builtin_once, [] {
        // Parsed with threshold 0.0, so even the weakest neighbour peak gives a signature. A
        // failed parse leaves the table empty, which callers see as a count of 0.
        if (parse_table(split_lines(kBuiltinTable), 0.0, g_builtin) != 0) g_builtin.clear();
    });
    if (count) *count = static_cast<int>(g_builtin.size());
    return g_builtin.data();
}

int periodic_table_read(PeriodicTable* table, const char* path, double signature_threshold, int use_builtin) {
    if (!table) return -1;
    // The built-in table ignores signature_threshold, since its signatures were fixed when it was
    // parsed. A nonzero use_builtin takes it even when a path is given.
    if (!path || use_builtin) {
        // Releases records of an earlier file table. owned then stays empty, so a later
        // periodic_table_free cannot affect the shared built-in records.
        periodic_table_free(table);
        table->records = periodic_table_builtin(&table->count);
        return table->count > 0 ? 0 : -1;
    }
    // The old content goes before the file is opened, so each failure below leaves an empty table
    // with null records and not the previous one.
    periodic_table_free(table);
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so the CR of a CR LF line end is still there and
        // would otherwise stick to the last token.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // Parsed into a local vector so that a malformed file cannot leave a half-filled table behind.
    std::vector<ElementRecord> records;
    try {
        if (parse_table(lines, signature_threshold, records) != 0) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    table->owned = std::move(records);
    // Taken after the move, because records must point into the vector that the table owns. A
    // later change to owned would make this pointer stale.
    table->records = table->owned.data();
    // A file without any '*' line parses without error, so the result can be 0 with a count of 0.
    // The built-in branch returns -1 for an empty table.
    table->count = static_cast<int>(table->owned.size());
    return 0;
}

// May be called repeatedly. Record pointers taken from a file table are invalid afterwards; those
// into the built-in table stay good.
void periodic_table_free(PeriodicTable* table) {
    if (!table) return;
    table->owned.clear();
    // clear() alone would keep the memory reserved.
    table->owned.shrink_to_fit();
    table->records = nullptr;
    table->count = 0;
}

// Linear search for an exact match, including case, so "CL" does not find "Cl". If a symbol occurs
// twice the first record is returned, and an empty table gives -1.
int element_index(const ElementRecord* table, int count, const char* symbol) {
    if (!table || !symbol) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(table[i].symbol, symbol) == 0) return i;
    return -1;
}

int element_valence(const ElementRecord* table, int count, const char* symbol) {
    const int i = element_index(table, count, symbol);
    // An unknown symbol counts as valence 1, the same as H, while a listed element such as He can
    // return 0. Use element_index to tell an unknown symbol from a real valence of 1.
    return i < 0 ? 1 : table[i].valence;
}
