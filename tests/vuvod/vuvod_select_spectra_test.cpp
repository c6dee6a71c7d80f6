// Spectra-base scans: the filter chain (names, experiments, molecule data,
// keys, peaks), the entries listed, the limits, the failures and the
// collection of one base's spectra.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/vuvod_register.h"
#include "vuvod/vuvod_fixture.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_select_filters.h"

namespace {

namespace fs = std::filesystem;

// Scans the contents file of a spectra base and checks which lines pass the filters for names,
// experiments, keys, molecule data, titles and peaks. Most scans go through the fixture's select,
// which puts the patterns into a shared VuvodSelection, runs vuvod_select_spectra and returns the
// entries as strings. Filters are also called directly, line by line, to pin down their rules.
// Settings made on the shared selection stay in force for later calls in the same test, so the
// order of the steps matters. Failures are read from the log file.
const std::vector<std::string> kContents = {
    "./ref/Alanine/1H/1r.cpr;KEY_solvent=D2O;",
    "./ref/Beta-Alanine/1H/1r.cpr",
    "./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O",
    "./ref/Glucose/13C/1r.cpr;KEY_solvent=D2O;KEY_temp=298;",
    "./ref/Glucose/HSQC/Arr.cpr",
    "./ref/Glucose/Glucose.mol",
};

// The record is zeroed first and the texts are cut to their fields, so fields not named here are
// 0.
CompoundInfoRecord info_record(const char* name, const char* formula, double mass, double charge) {
    CompoundInfoRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.formula, sizeof r.formula, "%s", formula);
    r.mass = mass;
    r.charge = charge;
    return r;
}

// Provides a base with six contents lines and one selection that uses it. list_ and area_ are
// members because the entries are pointers into the area.
class ScanTest : public vuvod_test::HomeTest {
protected:
    // The selection is loaded before the base is set, because loading also sets the slot marks and
    // would undo use_base.
    void SetUp() override {
        s_ = std::make_unique<VuvodSelection>();
        vuvod_selection_load(s_.get());
        root_ = dir_.file("base");
        write_contents(kContents);
        use_base(root_);
    }
    void write_contents(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        fs::create_directories(root_);
        dir_.write("base/vuvod.contents", text);
    }
    // Uses slot 0 and a count of 1, so a later call replaces the base instead of adding one.
    void use_base(const std::string& root) {
        s_->vuvodCount = 1;
        s_->selected[0] = 1;
        std::snprintf(s_->slots[0].path, kVuvodNameSize, "%s", root.c_str());
    }
    // Runs the selection and returns the entries.
    std::vector<std::string> select(const char* compound, const char* experiment, int kind = 0x800c0,
                                    int dims = 3, int keep_keys = 0, int* rc = nullptr, int most = 100) {
        std::snprintf(s_->compoundFilter, kVuvodNameSize, "%s", compound);
        std::snprintf(s_->experimentFilter, kVuvodNameSize, "%s", experiment);
        // One pointer more than the maximum, for the null that is checked after the call.
        list_.assign(static_cast<std::size_t>(most) + 1, nullptr);
        area_.assign(static_cast<std::size_t>(most) * 400, '\0');
        // Goes in as the maximum and comes back as the number of entries, which bounds the loop
        // below.
        int count = most;
        const int r = vuvod_select_spectra(s_.get(), list_.data(), area_, &count, kind, dims, keep_keys);
        if (rc) *rc = r;
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.emplace_back(list_[static_cast<std::size_t>(i)]);
        EXPECT_EQ(list_[static_cast<std::size_t>(count)], nullptr);
        return out;
    }
    std::string log() const { return vexa_test::read_file(dir_.file("vexalog.txt")); }
    // Entries come back with the base folder in place of the leading dot of the contents line.
    std::string entry(const std::string& rel) const { return root_ + rel; }

    std::unique_ptr<VuvodSelection> s_;
    std::string root_;
    std::vector<char*> list_;
    std::vector<char> area_;
};

TEST_F(ScanTest, NamesExperimentsKindsAndTheListedEntries) {
    // 1 selects by names alone, 2 by properties alone and 3 by both; later tests switch between
    // them.
    s_->selectBy = 1;
    // glu* in lower case finds Glucose; entries are sorted, keys kept on request.
    EXPECT_EQ(select("glu*", "*", 64, 3),
              (std::vector<std::string>{entry("/ref/Glucose/13C/1r.cpr"), entry("/ref/Glucose/1H/1r.cpr"),
                                        entry("/ref/Glucose/HSQC/Arr.cpr")}));
    // With dims 1 and the keep flag set, the entry keeps its key text behind the semicolon.
    EXPECT_EQ(select("Glucose", "1H", 64, 1, 1),
              (std::vector<std::string>{entry("/ref/Glucose/1H/1r.cpr;KEY_solvent=D2O")}));
    // Alanine is not Beta-Alanine; the molecule file only with its kind bit.
    EXPECT_EQ(select("Alanine", "*"), (std::vector<std::string>{entry("/ref/Alanine/1H/1r.cpr")}));
    EXPECT_EQ(select("Glucose", "*", 128, 1), (std::vector<std::string>{entry("/ref/Glucose/Glucose.mol")}));
    // "1D" and "2D" go by the data file, a case-sensitive pattern by the spelling.
    EXPECT_EQ(select("*", "2D").size(), 1u);
    // The four 1r.cpr lines count as 1D. Neither Arr.cpr nor the molecule file does.
    EXPECT_EQ(select("*", "1D").size(), 4u);
    s_->caseSensitive = 1;
    EXPECT_TRUE(select("glu*", "*").empty());
    // Glu* matches the spelling of the compound, but hsqc does not match HSQC: the case setting
    // applies to the experiment pattern too.
    EXPECT_EQ(select("Glu*", "hsqc").size(), 0u);
    // A root given with a trailing separator lists the same paths.
    use_base(root_ + "/");
    // Case still counts at this point, so both patterns are spelled as in the contents file.
    EXPECT_EQ(select("Glucose", "HSQC"), (std::vector<std::string>{entry("/ref/Glucose/HSQC/Arr.cpr")}));
}

TEST_F(ScanTest, ExperimentFilterAndKeyFilterTables) {
    struct Exp {
        const char* line;
        const char* pattern;
        int pass;
    };
    // Arr.cpr passes for 2D and 1r.cpr for 1D, and neither 2d nor ARR in another case changes
    // that.
    for (const Exp& c : {Exp{"./ref/G/1H/1r.cpr", "1D", 1}, Exp{"./ref/G/H/Arr.cpr", "1D", 0},
                         Exp{"./ref/G/H/Arr.cpr", "2D", 1}, Exp{"./ref/G/H/ARR.cpr", "2d", 1},
                         Exp{"./ref/G/1H/1r.cpr", "2D", 0}, Exp{"./ref/G/1H/1r.cpr", "*", 1}}) {
        char pattern[16];
        std::snprintf(pattern, sizeof pattern, "%s", c.pattern);
        const int kind = search_pattern_kind(pattern);
        // The experiment name passed is H in all cases, so the different results come from the
        // data file in the line.
        EXPECT_EQ(vuvod_experiment_filter(c.line, "H", pattern, 0, kind), c.pass) << c.line << " " << c.pattern;
    }
    char n1[] = "KEY_solvent", v1[] = "D2O", n2[] = "KEY_temp", v2[] = "298";
    char* names[] = {n1, n2};
    char* values[] = {v1, v2};
    struct Key {
        const char* keys;
        int count, any, pass;
    };
    // With any 0 all pairs must be present, with any 1 a single one is enough. Values ignore case
    // here, names must match whole, so KEY_solventX is not KEY_solvent. No conditions at all let a
    // line without keys pass.
    for (const Key& c : {Key{";KEY_solvent=D2O", 2, 0, 0}, Key{";KEY_solvent=D2O", 2, 1, 1},
                         Key{";KEY_solvent=D2O;KEY_temp=298;", 2, 0, 1}, Key{";KEY_solvent=d2o;", 1, 0, 1},
                         Key{";KEY_solventX=D2O;", 1, 1, 0}, Key{"", 2, 1, 0}, Key{"", 0, 0, 1},
                         Key{";KEY_temp=300;KEY_solvent=CDCl3", 2, 1, 0}}) {
        EXPECT_EQ(vuvod_key_filter(names, values, c.count, c.any, c.keys, 0), c.pass)
            << c.keys << " any " << c.any;
    }
}

TEST_F(ScanTest, KeysAndPropertiesInTheScan) {
    char n1[] = "KEY_solvent", v1[] = "D2O", n2[] = "KEY_temp", v2[] = "298";
    s_->keyNames[0] = n1;
    s_->keyValues[0] = v1;
    s_->keyNames[1] = n2;
    s_->keyValues[1] = v2;
    s_->keyCount = 2;
    s_->evaluateKeys = 1;
    s_->selectBy = 7;  // taken as 3
    s_->keysAnyMatch = 0;
    // Only the 13C line has both D2O and 298. With any match allowed, the 1H line joins it, while
    // HSQC has no keys and stays out.
    EXPECT_EQ(select("Glucose", "*", 64, 3), (std::vector<std::string>{entry("/ref/Glucose/13C/1r.cpr")}));
    // The correction is written back into the selection and not just used for the scan.
    EXPECT_EQ(s_->selectBy, 3);
    s_->keysAnyMatch = 1;
    EXPECT_EQ(select("Glucose", "*", 64, 3).size(), 2u);
    // By properties only the patterns are not used: every keyed NMR line.
    s_->selectBy = 2;
    // The three are the lines with D2O: Alanine 1H and the 1H and 13C spectra of Glucose.
    EXPECT_EQ(select("nothing", "nothing", 64, 3).size(), 3u);
}

TEST_F(ScanTest, MoleculeDataByMassChargeAndFormula) {
    // The mass of 200.0 is chosen to sit exactly on the upper limit tested below.
    const CompoundInfoRecord records[] = {info_record("Glucose", "C6H12O6", 200.0, 0.0),
                                          info_record("Alanine", "C3H7NO2", 89.09, 1.0)};
    ASSERT_EQ(vuvod_write_compound_info(root_.c_str(), records), 0);
    // Read back from the file just written, so the matches below work on stored records.
    const std::vector<CompoundInfoRecord> info = vuvod_compound_info_records(root_.c_str());
    ASSERT_EQ(info.size(), 2u);
    struct Case {
        const char* compound;
        int mass_range;
        double low, high;
        int charge_filter, charge;
        int pass;
    };
    // The upper mass limit is inclusive: 200.0 passes a limit of 200.0 and fails one of 199.9. The
    // charge must be equal when its filter is on. Beta-Alanine has no record and fails even with
    // no condition set.
    for (const Case& c : {Case{"Glucose", 1, 50.0, 200.0, 0, 0, 1}, Case{"Glucose", 1, 50.0, 199.9, 0, 0, 0},
                          Case{"Alanine", 0, 0, 0, 1, 1, 1}, Case{"Alanine", 0, 0, 0, 1, 0, 0},
                          Case{"Beta-Alanine", 0, 0, 0, 0, 0, 0}}) {
        EXPECT_EQ(compound_properties_match(info, nullptr, nullptr, 0, c.compound, 1, c.mass_range, c.low, c.high,
                                            c.charge_filter, c.charge),
                  c.pass)
            << c.compound;
    }
    // The formula condition of a scan: only a plain text is used.
    s_->evaluateFormula = 1;
    std::snprintf(s_->sumFormula, sizeof s_->sumFormula, "C6H12O6");
    FormulaPattern condition;
    ASSERT_TRUE(vuvod_formula_condition(s_.get(), &condition));
    int n = 0;
    // The element count is returned through n, and the table and count are passed on together for
    // the comparison.
    const ElementRecord* table = periodic_table_builtin(&n);
    EXPECT_EQ(compound_properties_match(info, &condition, table, n, "Glucose", 1, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(compound_properties_match(info, &condition, table, n, "Alanine", 1, 0, 0, 0, 0, 0), 0);
    // The condition built above is released here. The second one is never filled, because the call
    // for it reports false.
    molecule_free(&condition);
    std::snprintf(s_->sumFormula, sizeof s_->sumFormula, "C6*");
    FormulaPattern none;
    EXPECT_FALSE(vuvod_formula_condition(s_.get(), &none));
    // A text with a wildcard cannot be used as a formula, and the call also empties the field in
    // the selection.
    EXPECT_STREQ(s_->sumFormula, "");

    // In the scan: properties with the mass range keep Glucose only.
    s_->evaluateFormula = 0;
    s_->evaluateMolecule = 1;
    s_->massRange = 1;
    s_->massMin = 150.0;
    s_->massMax = 250.0;
    // Glucose at 200.0 lies within 150 to 250 and keeps its three spectra. Alanine at 89.09 is too
    // light, and Beta-Alanine has no record.
    EXPECT_EQ(select("*", "*", 64, 3).size(), 3u);
}

TEST_F(ScanTest, TitleFilter) {
    dir_.write("base/ref/Glucose/1H/title", "Glucose in D2O\n298 K\n");
    s_->evaluateTitle = 1;
    struct Case {
        const char* text;
        const char* line;
        int pass;
    };
    // The title text is matched without regard to case. The 13C folder has no title file, so its
    // line fails instead of being let through.
    for (const Case& c : {Case{"*d2o*", "./ref/Glucose/1H/1r.cpr", 1}, Case{"*CDCl3*", "./ref/Glucose/1H/1r.cpr", 0},
                          Case{"*d2o*", "./ref/Glucose/13C/1r.cpr", 0}}) {
        std::snprintf(s_->titleText, sizeof s_->titleText, "%s", c.text);
        EXPECT_EQ(vuvod_title_filter(s_.get(), root_.c_str(), c.line), c.pass) << c.text << " " << c.line;
    }
    std::snprintf(s_->titleText, sizeof s_->titleText, "*D2O*");
    EXPECT_EQ(select("Glucose", "*", 64, 3), std::vector<std::string>{entry("/ref/Glucose/1H/1r.cpr")});
}

TEST_F(ScanTest, AlternativeNamesUnlessExactNames) {
    fs::create_directories(dir_.file("base/ref/Glucose"));
    // The names file belongs to the compound folder and so applies to the experiments below it.
    dir_.write("base/ref/Glucose/compound_names", "Glucose\nDextrose\n");
    s_->selectBy = 1;
    // No contents line contains this name; the match comes from the names file. Asking for exact
    // names turns that source off.
    EXPECT_EQ(select("dextrose", "1H").size(), 1u);
    s_->exactNames = 1;
    EXPECT_TRUE(select("dextrose", "1H").empty());
}

TEST_F(ScanTest, LimitsAndLongLines) {
    std::vector<std::string> lines;
    for (int i = 0; i < 7000; ++i) lines.push_back("./ref/C" + std::to_string(i) + "/1H/1r.cpr");
    // This line stands last, behind more matching lines than the scan will list.
    lines.push_back("./ref/" + std::string(180, 'x') + "/1H/1r.cpr");
    write_contents(lines);
    std::vector<char*> list(7001, nullptr);
    std::vector<char> area(7001 * 200);
    std::span<char> cursor(area);
    int count = 0;
    EXPECT_EQ(vuvod_select_from_contents(s_.get(), root_.c_str(), list.data(), &cursor, &count, 64, 3, 0), 0);
    // The scan keeps 6143 of the 7000 matching lines and still returns 0, so reaching the limit is
    // not an error. The warning checked next shows that the overlong last line was still noticed
    // after the limit was reached.
    EXPECT_EQ(count, 6143);
    EXPECT_NE(log().find("Warning !\n1 files ignored (file names too long)"), std::string::npos);
    // Counts the lines of the file as they are, including the one too long to be listed.
    EXPECT_EQ(vuvod_contents_line_count(root_.c_str()), 7001);

    // The collection keeps the caller's maximum and ends the list.
    char* out[4] = {};
    char buffer[4 * 192];
    int most = 3;
    // The return value 1 means success and is not a count. C1* also fits C10, C100 and so on, far
    // more than three, so the maximum cuts the list.
    EXPECT_EQ(vuvod_collect_spectra(root_.c_str(), "C1*", "1H", 64, 3, out, buffer, &most, 0), 1);
    EXPECT_EQ(most, 3);
    EXPECT_EQ(out[3], nullptr);
    EXPECT_EQ(std::string(out[0]), entry("/ref/C1/1H/1r.cpr"));
}

TEST_F(ScanTest, BatchQueryOfTheSpectraBase) {
    // Assigned to the declared type so that a change of signature in the function fails to
    // compile.
    const BatchCollectSpectra collect = batch_collect_spectra;
    std::vector<std::string> names;
    // The masks of the interpreter's "from_vuvod" query.
    EXPECT_EQ(collect(root_.c_str(), "Glucose", "1H", 3693311, 127, 6144, &names), 1);
    EXPECT_EQ(names, std::vector<std::string>{entry("/ref/Glucose/1H/1r.cpr")});
    // Cleared between the calls so that the sizes checked below belong to one call each.
    names.clear();
    EXPECT_EQ(collect(root_.c_str(), "Glucose", "*", 3693311, 127, 3, &names), 1);
    // A maximum of 3 gives two names although Glucose has three spectra. As above, the 1 returned
    // means success, not a number of names.
    EXPECT_EQ(names.size(), 2u);
    names.clear();
    EXPECT_EQ(collect(dir_.file("nowhere").c_str(), "*", "*", 3693311, 127, 6144, &names), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(ScanTest, EmptyAndMissingContents) {
    write_contents({});
    char* list[4] = {};
    char buffer[4 * 192];
    int count = 3;
    // The collection reports an empty base by 0 and a count of 0; vuvod_select_spectra returns -1
    // for the same base.
    EXPECT_EQ(vuvod_collect_spectra(root_.c_str(), "*", "*", 64, 3, list, buffer, &count, 0), 0);
    EXPECT_EQ(count, 0);
    // An existing file without lines gives -1, not 0.
    EXPECT_EQ(vuvod_contents_line_count(root_.c_str()), -1);
    int rc = 0;
    EXPECT_TRUE(select("*", "*", 64, 3, 0, &rc).empty());
    EXPECT_EQ(rc, -1);
    const std::string contents = root_ + "/vuvod.contents";
    EXPECT_NE(log().find("Contents file " + contents + " in " + root_ + ":\ndoes not contain spectra"),
              std::string::npos);
    // From here the file is missing instead of empty: the return value of the scan is the same,
    // and the log message tells the two cases apart.
    fs::remove(contents);
    EXPECT_TRUE(select("*", "*", 64, 3, 0, &rc).empty());
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log().find("Error ! cannot open contents file of " + root_ + ":\n " + contents), std::string::npos);
    // The first collection set count to 0, so the maximum has to be given again.
    count = 3;
    EXPECT_EQ(vuvod_collect_spectra(root_.c_str(), "*", "*", 64, 3, list, buffer, &count, 0), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list[0], nullptr);
    // A base held in the database answers nothing in this system.
    use_base("db:lib1");
    EXPECT_TRUE(select("*", "*", 64, 3, 0, &rc).empty());
    // A database base fails with the same -1 as an unreadable one; the reason is in the log.
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log().find("Not connected to SQL database"), std::string::npos);
}

TEST_F(ScanTest, SlotMarksAndThePreparationDefaults) {
    // One character per slot: thirty zeros and then two ones mark slots 30 and 31.
    const std::string marks = std::string(30, '0') + "11";
    // The line of marks begins with a null byte. It is added as a character, because a string
    // literal would end at it when converted.
    dir_.write("home/MO_SESSION/morvena.sbfdef", std::string("/b/\nglu*\n1D\n") + '\0' + marks + "\n0 1 1 0\nx\n7\n");
    auto back = std::make_unique<VuvodSelection>();
    vuvod_selection_load(back.get());
    for (int i = 0; i < kVuvodSlots; ++i) EXPECT_EQ(back->selected[i], i >= 30 ? 1 : 0) << i;
    // Loading keeps the 7 as it stands; it is the scan that turns it into 3.
    EXPECT_EQ(back->selectBy, 7);
    EXPECT_EQ(back->keysAnyMatch, 1);
    auto prep = std::make_unique<VuvodSelection>();
    vuvod_preparation_load(prep.get());
    EXPECT_STREQ(prep->currentVuvod, "????????");
    EXPECT_STREQ(prep->compoundFilter, "compound");
    EXPECT_STREQ(prep->experimentFilter, "experiment");
    EXPECT_EQ(std::string(prep->fileName), session_file("vuvod.preparation"));
}

// A 1D spectrum of 64 points from 10 to 0 ppm with peaks at the given
// 0-based points, stored as a spectra-base entry.
void write_1d_entry(const vexa_test::TempDir& dir, const std::string& folder, const std::vector<int>& peaks) {
    // The folder has to exist before the parameter and data files are written into it.
    fs::create_directories(dir.file(folder));
    // The axis has 64 points; 5001.3 Hz at 500.13 MHz is a width of 10 ppm, starting at 10.0.
    vexa_test::write_bytes(dir.file(folder + "/procs"),
                           vexa_test::jcamp_text(vexa_test::axis_params(64, 0, 0, "5001.3", "500.13", "10.0")));
    std::vector<std::int32_t> points(64, 0);
    for (int p : peaks) points[static_cast<std::size_t>(p)] = 1000;
    // The points are stored as raw 4-byte integers in the byte order of the machine running the
    // test.
    vexa_test::write_bytes(dir.file(folder + "/1r"),
                           std::string(reinterpret_cast<const char*>(points.data()), points.size() * 4));
}

TEST_F(ScanTest, PeakCountsInAreas) {
    // With 10/64 ppm per point the peaks lie at 8.4375, 6.875 and 5.3125 ppm, all inside the area
    // from 9.5 to 4.0 set below.
    write_1d_entry(dir_, "base/ref/P/1H", {10, 20, 30});
    // The contents line names 1r.cpr, while the spectrum is read from 1r and procs in the same
    // folder.
    const char* line = "./ref/P/1H/1r.cpr";
    s_->evaluatePeaks = 1;
    s_->peakAreas[0][0] = 9.5f;
    s_->peakAreas[0][1] = 4.0f;
    struct Case {
        int required, pass;
    };
    // A required count of 0 accepts any number of peaks from one upwards. Other values must be met
    // exactly, so 2 fails with three peaks present.
    for (const Case& c : {Case{0, 1}, Case{3, 1}, Case{2, 0}}) {
        s_->peakCounts[0] = c.required;
        EXPECT_EQ(vuvod_peak_filter(s_.get(), root_.c_str(), line), c.pass) << c.required;
    }
    // An area without peaks, a 2D area on a 1D spectrum, a molecule file.
    s_->peakCounts[0] = 0;
    s_->peakAreas[1][0] = 2.0f;
    s_->peakAreas[1][1] = 1.0f;
    // The second area covers points 51 to 57, which are all zero. The first area still passes, so
    // one failing area is enough to reject the line.
    EXPECT_EQ(vuvod_peak_filter(s_.get(), root_.c_str(), line), 0);
    // An area whose limits are all zero counts as unused, which takes the second area out of the
    // test again.
    s_->peakAreas[1][0] = s_->peakAreas[1][1] = 0.0f;
    s_->peakAreas[0][2] = 50.0f;
    EXPECT_EQ(vuvod_peak_filter(s_.get(), root_.c_str(), line), 0);
    s_->peakAreas[0][2] = 0.0f;
    EXPECT_EQ(vuvod_peak_filter(s_.get(), root_.c_str(), "./ref/P/P.mol"), 0);

    // Four empty areas switch the filter off for the scan: unreadable
    // spectra pass.
    std::memset(s_->peakAreas, 0, sizeof s_->peakAreas);
    // evaluatePeaks is still 1 here; without an area it has no effect.
    EXPECT_FALSE(vuvod_peak_areas_used(s_.get()));
    s_->selectBy = 3;
    // This entry has no data files at all, so it could not pass if its peaks were counted.
    EXPECT_EQ(select("Glucose", "1H", 64, 3).size(), 1u);

    // Unreadable data: -1.
    auto header = std::make_unique<SpectrumHeader>();
    std::snprintf(header->path, sizeof header->path, "%s", dir_.file("base/ref/none/1r").c_str());
    header->dim_code = 1;
    header->DataTypeCode = 64;
    header->SI[0] = 64;
    const Region region{1, 1, 1, 64};
    // -1 keeps unreadable data apart from a readable region that has no peaks.
    EXPECT_EQ(count_peaks_in_region(header.get(), &region, 0), -1);
}

TEST_F(ScanTest, PropertySettingsAndPeakAreasRoundTrip) {
    vuvod_property_settings_load(s_.get());
    // Nothing has been saved yet, so these are the defaults.
    EXPECT_EQ(s_->selectBy, 3);
    EXPECT_STREQ(s_->sumFormula, "*");
    EXPECT_EQ(s_->massMin, 50.0);
    EXPECT_EQ(s_->massMax, 200.0);
    s_->selectBy = 2;
    s_->evaluateMolecule = 1;
    s_->massRange = 1;
    // 12.5, like 4.5 below, is exact in binary, so the comparisons after loading can demand
    // equality.
    s_->massMin = 12.5;
    s_->chargeFilter = 1;
    s_->charge = -2;
    std::snprintf(s_->sumFormula, sizeof s_->sumFormula, "C6H12O6");
    vuvod_property_settings_save(s_.get());
    // Peak settings are set after the property settings were saved, so their values can reach the
    // new record through the peak save alone.
    s_->evaluatePeaks = 1;
    s_->peakAreas[2][1] = 4.5f;
    s_->peakCounts[3] = 2;
    vuvod_peak_settings_save(s_.get());
    // A fresh record makes sure that the values checked come from the store and not from the one
    // that was saved.
    auto back = std::make_unique<VuvodSelection>();
    vuvod_property_settings_load(back.get());
    vuvod_peak_settings_load(back.get());
    EXPECT_EQ(back->selectBy, 2);
    EXPECT_EQ(back->evaluateMolecule, 1);
    EXPECT_EQ(back->massMin, 12.5);
    EXPECT_EQ(back->charge, -2);
    EXPECT_STREQ(back->sumFormula, "C6H12O6");
    EXPECT_EQ(back->evaluatePeaks, 1);
    EXPECT_EQ(back->peakAreas[2][1], 4.5f);
    EXPECT_EQ(back->peakCounts[3], 2);
}

}  // namespace
