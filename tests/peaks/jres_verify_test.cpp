// The verification of the combined 1D/J-resolved analysis against the 1H
// signals predicted from a molecule file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_record_support.h"
#include "common/temp_dir.h"
#include "patterns/Viewer_multiplet.h"
#include "peaks/Viewer_measure_jres.h"
#include "peaks/Viewer_measure_jres_internal.h"
#include "peaks/jres_combined_fixture.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_services.h"

namespace {

using jres_test::Blob;
using jres_test::kPoints;

// A quartet at 2.95 ppm (column 60, lines 7.5 Hz apart) and a triplet at
// 1.25 ppm (column 230, 7.75 Hz), with intensities 2 : 3.
std::vector<Blob> ethyl_multiplets() {
    // Entries are row, column and height. The rows are spaced 15 (7.5 Hz) and 15.5 (7.75 Hz) and
    // centred on 31.5. Heights of 1:3:3:1 add up to 16e5 and those of 1:2:1 to 24e5, which gives
    // the 2 : 3 ratio.
    return {{9, 60, 2e5},    {24, 60, 6e5},    {39, 60, 6e5}, {54, 60, 2e5},
            {16, 230, 6e5}, {31.5, 230, 12e5}, {47, 230, 6e5}};
}

class JresVerifyTest : public jres_test::JresCombinedTest {
protected:
    // The fixture's own setup comes first. The molecule tables are filled here because the tests
    // load molecules, and the service table in force is saved before the defaults replace it.
    void SetUp() override {
        JresCombinedTest::SetUp();
        mol_init_trig_tables();
        mol_init_sphere_tables();
        old_services_ = viewer_services_registered();
        viewer_services_register_defaults();
    }
    // Undoes the setup in reverse: the saved services return before the base fixture is torn down.
    void TearDown() override {
        viewer_services_register(old_services_);
        JresCombinedTest::TearDown();
    }

    // Ethanol with explicit H atoms.
    std::string ethanol_file() {
        using molrec_test::Atom;
        using molrec_test::Bond;
        // Bonds name atoms by their position counted from 1. Atoms 4 to 6 are the H of the first
        // carbon, 7 and 8 those of the second, and 9 sits on the oxygen, which is why the report
        // speaks of H7,H8.
        const std::vector<Atom> atoms = {{0, 0, 0, "C"},      {1.5, 0, 0, "C"},     {2.2, 1.2, 0, "O"},
                                         {-0.5, 0.9, 0, "H"}, {-0.5, -0.9, 0, "H"}, {-0.4, 0, 1, "H"},
                                         {2, -0.9, 0, "H"},   {2, 0, 1, "H"},       {3.1, 1.1, 0, "H"}};
        const std::vector<Bond> bonds = {{1, 2, 1, 0}, {2, 3, 1, 0}, {1, 4, 1, 0}, {1, 5, 1, 0},
                                         {1, 6, 1, 0}, {2, 7, 1, 0}, {2, 8, 1, 0}, {3, 9, 1, 0}};
        return dir_.write("ethanol.mol", molrec_test::record("e", atoms, bonds));
    }

    // The J-resolved spectrum and its aligned 1D partner on screen, the
    // J-resolved object first.
    void spectra_on_screen(const GrRect& one_rect = GrRect{100, 100, 600, 400}) {
        on_screen(ethyl_multiplets());
        // The object and its first data set each keep a rectangle, so both are set to the same
        // one.
        one_->rect = one_rect;
        one_->data_sets[0].rect = one_rect;
    }

    // The shown report window's text, then the window closed.
    void expect_report_window(std::string* text) {
        // Queued steps run in the order they were pushed, so this has to be called after the steps
        // for the boxes that come before the report. The text is written through the pointer
        // during the run, so the string must outlive it.
        plat::script_push(plat::step_run([text](const plat::ScriptContext& c) {
            ShellRecord* r = ShellRecordOf(c.window);
            *text = plat::edit_text(r->drawing_child);
        }));
        plat::script_push(plat::step_close());
    }

    static std::string report_path() {
        char path[kSessionPathSize];
        EXPECT_EQ(session_file_path(path, sizeof path, kJresReportFile), 0);
        return path;
    }

    ViewerServices old_services_{};
};

// Offset of text in s after from (npos when missing).
std::size_t after(const std::string& s, const std::string& text, std::size_t from) {
    // A miss is passed on: once a text is not found, later calls return npos as well, so one
    // assertion at the end of a chain checks presence and order together. The result is the start
    // of the match, not its end.
    return from == std::string::npos ? from : s.find(text, from);
}

// The spectra overlap on screen, so one Yes is enough to take them, with no clicks. The script
// holds that answer, the filled-in form and the report window, in the order in which they appear.
TEST_F(JresVerifyTest, ReportsTheMatchOfMultipletsAndPredictedSignals) {
    spectra_on_screen();
    const std::string mol = ethanol_file();
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    std::map<std::string, std::string> seen;
    answer_form(&seen, {{"name of molfile", mol}});
    std::string shown_text;
    expect_report_window(&shown_text);
    testing::internal::CaptureStdout();
    run_measure_entry("TEST: JRES verify");
    testing::internal::GetCapturedStdout();

    // The form of the verification, its molfile default while the key is missing.
    EXPECT_EQ(seen["name of molfile"], "???");
    // The form has the projection settings but no field for noise handling.
    EXPECT_EQ(seen.count("Jres projection modes"), 1u);
    EXPECT_EQ(seen.count("noise handling"), 0u);
    // The run has added a second data set to the 1D object.
    ASSERT_EQ(one_->data_set_count, 2);

    const std::string file = vexa_test::read_file(report_path());
    EXPECT_EQ(shown_text.empty(), false);
    // The sections in order: the molecule analysis, the multiplets, the
    // intensity match, the rule-based table and the two passes.
    std::size_t at = after(file, "\nAnalysis of mol file\n", 0);
    at = after(file, "\nMultiplets from JRES/Marquardt\n0  M: ", at);
    at = after(file, "\n1  M: ", at);
    at = after(file, "\nbest intensity match = ", at);
    at = after(file, " <--> ", at);
    at = after(file, "\n\n\nRule based match\n\n            ", at);
    ASSERT_NE(at, std::string::npos) << file;
    EXPECT_EQ(file.find("Multiplets combined"), std::string::npos);  // two multiplets, two signals
    // The best ordering pairs the volumes 2 : 3 with the H counts.
    EXPECT_NE(file.find("shift: 2.950 Vjres="), std::string::npos);
    const std::size_t two = file.find(" <--> H7,H8 (2 H)\n");
    ASSERT_NE(two, std::string::npos) << file;
    // Searching backwards from the H7,H8 text, the nearest shift entry must be the one at 2.950.
    // Equal offsets prove that the CH2 protons were matched with the quartet and not with the
    // triplet.
    EXPECT_EQ(file.rfind("shift: 2.950", two), file.rfind("shift: ", two)) << file;
    // Each signal is paired with the multiplet at its shift in the first pass.
    const std::size_t table = file.find("\nRule based match\n");
    // Two digits of the shift are enough here, which leaves room for small differences in the
    // measured position.
    const std::size_t ch2 = file.find("-->  2.9", table);
    const std::size_t ch3 = file.find("-->  1.2", table);
    ASSERT_NE(ch2, std::string::npos) << file;
    ASSERT_NE(ch3, std::string::npos) << file;
    EXPECT_LT(ch2, ch3);
    // The peak counts fit a doubling per neighbouring H: 2 * 2 * 2 = 8 beside the three H of CH3,
    // and 2 * 2 = 4 beside the two H of CH2.
    EXPECT_NE(file.rfind("( 2.950  8 peaks 2 H -->", ch2), std::string::npos) << file;
    EXPECT_NE(file.rfind("( 1.250  4 peaks 3 H -->", ch3), std::string::npos) << file;
    // The console got the report lines, the table without its blank frame.
    const std::string out = console();
    EXPECT_NE(out.find("\nMultiplets from JRES/Marquardt\n"), std::string::npos);
    EXPECT_NE(out.find("\nRule based match\n            "), std::string::npos);
}

TEST_F(JresVerifyTest, MultipletsBeyondTheSignalsAreMerged) {
    // A singlet 0.04 ppm beside the triplet: three multiplets for two signals.
    std::vector<Blob> blobs = ethyl_multiplets();
    // Column 226 is 1.29 ppm and the triplet's column 230 is 1.25 ppm, so their midpoint is the
    // 1.270 expected below. Row 31.5 means zero coupling, which makes this a multiplet of its own.
    blobs.push_back({31.5, 226, 4e5});
    on_screen(blobs);
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    answer_form(nullptr, {{"name of molfile", ethanol_file()}});
    std::string shown_text;
    expect_report_window(&shown_text);
    testing::internal::CaptureStdout();
    run_measure_entry("TEST: JRES verify");
    testing::internal::GetCapturedStdout();
    const std::string file = vexa_test::read_file(report_path());
    const std::size_t merged = file.find("\nMultiplets combined to 2 items\n");
    ASSERT_NE(merged, std::string::npos) << file;
    // Entries are numbered from 0, so number 2 is the third multiplet. It must be listed before
    // merging and be gone from the list that follows the merge.
    EXPECT_NE(file.find("\n2  M: ", file.find("Multiplets from JRES/Marquardt")), std::string::npos);
    // The merged entry sits at the midpoint, without a J column.
    EXPECT_NE(file.find("shift: 1.270 Vjres=", merged), std::string::npos) << file;
    EXPECT_EQ(file.find(", J=", merged), std::string::npos);
    EXPECT_EQ(file.find("\n2  M: ", merged), std::string::npos);
}

// The molecule object names a file that does not exist. The spectra are still analysed and
// reported, while the sections that need predicted signals are left out.
TEST_F(JresVerifyTest, AMoleculeThatCannotBeLoadedLeavesTheMultipletLines) {
    // The spectra apart from each other and a molecule object: chosen by clicks.
    spectra_on_screen(GrRect{100, 20, 600, 280});
    ViewerObject* molecule = add(kKindMolecule, 1, GrRect{720, 20, 250, 250});
    const std::string missing = dir_.file("missing.mol");
    std::snprintf(attached_molecule_name(molecule, 0), kMoleculeNameSize, "%s", missing.c_str());
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // select with the mouse
    // The J-resolved spectrum is clicked first and the 1D spectrum second. The 1D rectangle spans
    // y 20 to 300, so 445 lies below it and 160 in its middle.
    press(400, 445);
    release(400, 445);
    press(400, 160);
    release(400, 160);
    std::map<std::string, std::string> seen;
    // No field is overridden, so the form goes through with the file name taken from the molecule
    // object.
    answer_form(&seen);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the loader's message
    std::string shown_text;
    expect_report_window(&shown_text);
    testing::internal::CaptureStdout();
    run_measure_entry("TMP: Verify via J-resolved");
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(seen["name of molfile"], missing);
    EXPECT_EQ(texts().back(), std::string(kJresMoleculeNotLoaded) + "\n" + missing);
    const std::string file = vexa_test::read_file(report_path());
    EXPECT_EQ(file.find("Analysis of mol file"), std::string::npos);
    EXPECT_NE(file.find("\nMultiplets from JRES/Marquardt\n0  M: "), std::string::npos) << file;
    EXPECT_NE(file.find("\n1  M: "), std::string::npos) << file;
    EXPECT_EQ(file.find("best intensity match"), std::string::npos);
    EXPECT_EQ(file.find("Rule based match"), std::string::npos);
    EXPECT_NE(shown_text.find("Multiplets from JRES/Marquardt"), std::string::npos);
    // The command has to end in the idle state even though loading failed.
    EXPECT_EQ(s().command_state, 0);
}

// Here the file is set as the source of the molecule view and loaded directly, without an attached
// name, and the form must still offer its path.
TEST_F(JresVerifyTest, AMoleculeOpenedOnItsOwnGivesItsFileAsDefault) {
    spectra_on_screen(GrRect{100, 20, 600, 280});
    ViewerObject* molecule = add(kKindMolecule, 1, GrRect{720, 20, 250, 250});
    const std::string mol = ethanol_file();
    MoMolManager* view = object_molecule(molecule, 0);
    ASSERT_NE(view, nullptr);
    mol_manager_set_source(view, kMolFileMol, mol.c_str());
    ASSERT_EQ(mol_viewer_load(view, 1, 0), 0);
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    press(400, 445);
    release(400, 445);
    press(400, 160);
    release(400, 160);
    std::map<std::string, std::string> seen;
    // Reads the open form and then cancels it. Fields and controls are parallel tables matched by
    // index, so the loop stops at the shorter one and skips entries without a label or a control.
    plat::script_push({plat::step_run([&seen](const plat::ScriptContext& c) {
                           auto* d = static_cast<DialogRecord*>(c.record);
                           for (std::size_t i = 0; i < d->field_table.size() && i < d->controls.size(); ++i)
                               if (d->field_table[i].label != nullptr && d->controls[i] != nullptr)
                                   seen[d->field_table[i].label] = plat::window_text(d->controls[i]);
                       }),
                       plat::step_click("Cancel")});
    run_measure_entry("TMP: Verify via J-resolved");
    EXPECT_EQ(seen["name of molfile"], mol);
    // Cancelled: nothing saved, nothing changed.
    int points = 0;
    // A nonzero result means the key was not stored, so cancelling has not saved the form's
    // settings either.
    EXPECT_NE(settings_load(kJresProjectionKey, "%d", &points), 0);
    EXPECT_EQ(peak_count(one_, 0), 0);
}

// The limit is exclusive: exactly 32 multiplets are already refused, as the message with 32 on
// both sides shows.
TEST_F(JresVerifyTest, ThirtyTwoMultipletsStopTheVerification) {
    std::vector<Blob> singlets;
    // Columns run from 12 to 12 + 7 * 31 = 229, inside the spectrum, and 7 columns (0.07 ppm) keep
    // the singlets from joining into one multiplet.
    for (int k = 0; k < kJresMaxMultiplets; ++k) singlets.push_back({31.5, 12 + 7 * k, 5e5});
    on_screen(singlets);
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    answer_form(nullptr, {{"name of molfile", ethanol_file()}});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    testing::internal::CaptureStdout();
    run_measure_entry("TEST: JRES verify");
    testing::internal::GetCapturedStdout();
    char expected[96];
    std::snprintf(expected, sizeof expected, kJresTooManyMultiplets, 32, 32);
    EXPECT_EQ(texts().back(), expected);
    // The literal text pins the wording as well, which the comparison with the formatted constant
    // above cannot do.
    EXPECT_EQ(texts().back(), "number of multiplets (32) too large (32)");
    // The check comes before any report text is written, so the file reads as empty.
    EXPECT_EQ(vexa_test::read_file(report_path()), "");
    // The analysis itself stays.
    EXPECT_EQ(multiplet_count(one_, 0), 32);
    EXPECT_EQ(one_->data_set_count, 2);
}

}  // namespace
