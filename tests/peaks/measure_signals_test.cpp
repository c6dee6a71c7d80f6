// The predicted 1H signal list, the atom and H-group reports, and the
// "TEST: Mol builder Tool" command on a molecule object.
#include "peaks/Viewer_measure_topology.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_record.h"
#include "chemistry/mol_record_support.h"
#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "peaks/Viewer_measure.h"
#include "peaks/Viewer_peak.h"
#include "peaks/topology_fixture.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_services.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using namespace topo;
using topo_test::CaptureReport;
using topo_test::MolSpec;
using topo_test::Trees;
using topo_test::kC;
using topo_test::kH;
using topo_test::kO;

// The signal arrays of one analysis.
struct Signals {
    // Index k stands for the same signal in all of these arrays, so sorting has to move their
    // elements together. The zero initialisers matter to the tests: an unused coupling slot keeps
    // an empty name, which is read as the end of a signal's list.
    char names[kTopoMaxSignals][kTopoNameSize] = {};
    int M[kTopoMaxSignals] = {};
    int hCount[kTopoMaxSignals] = {};
    double shift[kTopoMaxSignals] = {};
    double jSum[kTopoMaxSignals] = {};
    HCoupling couplings[kTopoMaxSignals][kTopoMaxNear] = {};
    // Starts at -1 so that a count of 0 can only come from code that wrote it, as the single-atom
    // case relies on.
    int count = -1;

    // Runs the whole analysis from raw atom and bond arrays. n has to stay alive through the call,
    // because only its data pointer is passed on.
    void run(const MolSpec& m, std::FILE* report = nullptr) {
        const std::vector<const char*> n = m.name_ptrs();
        mol_shift_analysis(n.data(), m.words.data(), m.x.data(), m.y.data(), m.z.data(), m.atom_count(),
                           m.bonds.data(), m.sets.data(), m.bond_count(), 2, 0, names, M, hCount, shift, jSum,
                           couplings, &count, report);
    }
    // Collection and sorting over classified trees whose shifts a test set.
    void collect(Trees& t) {
        // The same counter goes to collect_h_signals for one tree after another, so signals of
        // later trees are appended behind those of earlier ones. It must be reset before the loop,
        // not inside it.
        count = 0;
        for (TopoTree& tree : t.trees())
            collect_h_signals(tree.root, t.marks(), names, M, hCount, shift, jSum, couplings, &count, kTopoMaxSignals);
        // Sorting waits until the last tree is in, since the order by shift runs across the whole
        // molecule.
        sort_h_signals(names, M, hCount, shift, jSum, couplings, count);
    }
};

std::string read_stream(std::FILE* f) {
    // The stream was last written to, and C requires a flush or a reposition before reading from
    // it. The stream stays open, and closing it is left to the caller.
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// Follows one molecule through the full path: first the signal arrays, then the text in the report
// file and on the console. The two texts are checked separately because their column spacing
// differs. CaptureReport is created before the run so that it sees the console lines.
TEST(HSignals, EthanolEndToEnd) {
    CaptureReport out;
    std::FILE* report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    Signals s;
    s.run(topo_test::ethanol(), report);
    ASSERT_EQ(s.count, 2);
    EXPECT_STREQ(s.names[0], "H21,H22");
    EXPECT_EQ(s.M[0], 8);
    EXPECT_DOUBLE_EQ(s.shift[0], 2.95);
    EXPECT_EQ(s.hCount[0], 2);
    EXPECT_DOUBLE_EQ(s.jSum[0], 34.5);  // geminal 12.0 + 3 x vicinal 7.5; the OH is not coupled
    EXPECT_STREQ(s.names[1], "H11,H12,H13");
    EXPECT_EQ(s.M[1], 4);
    EXPECT_DOUBLE_EQ(s.shift[1], 1.25);
    EXPECT_EQ(s.hCount[1], 3);
    // Two CH2 hydrogens at 7.5 each give 15.0. The other hydrogens of the CH3 are listed in the
    // atom report with 0.0 and add nothing.
    EXPECT_DOUBLE_EQ(s.jSum[1], 15.0);
    // The CH2 H's couplings in near-list order: the CH3 H, then its partner.
    const char* partners[] = {"H11", "H12", "H13", "H22"};
    const double js[] = {7.5, 7.5, 7.5, 12.0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_STREQ(s.couplings[0][k].name, partners[k]);
        EXPECT_DOUBLE_EQ(s.couplings[0][k].J, js[k]);
    }
    // The shift stored in a coupling is that of the partner: 1.25 belongs to H11, while the signal
    // itself lies at 2.95. The empty fifth name then shows that the list ends after four partners,
    // without HO.
    EXPECT_DOUBLE_EQ(s.couplings[0][0].shift, 1.25);
    EXPECT_STREQ(s.couplings[0][4].name, "");

    const std::string list =
        "\nAnalysis of mol file\n"
        "0 : H21,H22       M:  8  shift: 2.95  H: 2, J: 34.50\n"
        "1 : H11,H12,H13   M:  4  shift: 1.25  H: 3, J: 15.00\n";
    const std::string file = read_stream(report);
    std::fclose(report);
    const std::string console = out.text();
    // Compares only the tail of the text, as the signal list is printed last. The min keeps the
    // unsigned subtraction from wrapping when the output is shorter than the list; substr would
    // then throw instead of letting the comparison fail with a readable message.
    EXPECT_EQ(file.substr(file.size() - std::min(file.size(), list.size())), list);
    EXPECT_EQ(console.substr(console.size() - std::min(console.size(), list.size())), list);

    // The atom report: the root, its leaves indented, then the next branch.
    EXPECT_EQ(file.rfind("C1           atom  0   CH3  SP3\n"
                         "    H11      atom  3   EQUIV   N(<=3)= 4    M=4    H12 (2,  0.0)  H13 (2,  0.0)"
                         "  H21 (3,  7.5)  H22 (3,  7.5)\n",
                         0),
              0u)
        << file;
    EXPECT_NE(console.find("C1           atom  0    CH3   SP3\n"
                           "    H11      atom  3  EQUIV   N(<=3)= 4    M=4  "),
              std::string::npos)
        << console;
    EXPECT_NE(file.find("C2           atom  1   CH2  SP3  proCHIRAL \n"), std::string::npos);
    EXPECT_NE(console.find("C2           atom  1    CH2   SP3  proCHIRAL\n"), std::string::npos);
    EXPECT_NE(file.find("    HO       atom  8   EX      N(<=3)= 2    H21 (3,"), std::string::npos) << file;  // EX: no M
    EXPECT_NE(console.find("    HO       atom  8  EX   N(<=3)="), std::string::npos) << console;
    // The H groups: the CH2 first in walk order.
    EXPECT_NE(file.find("\nH21        EQUIV   M=8   S=2.95\nH22        EQUIV   M=8   S=2.95\n"
                        "\nH11        EQUIV   M=4   S=1.25\n"),
              std::string::npos)
        << file;
    EXPECT_NE(console.find("\nH21       EQUIV   M=8   S=2.95\n"), std::string::npos) << console;
}

// Atom names come from the molecule and must reach printf-style calls only as arguments. Used as a
// format, a name with %s would read, and one with %n would write, through an argument that was
// never passed.
TEST(HSignals, NamesWithPercentArePrintedLiterally) {
    MolSpec m = topo_test::ethanol();
    m.names[0] = "C%s";
    m.names[3] = "H%d%n";
    CaptureReport out;
    std::FILE* report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    Signals s;
    s.run(m, report);
    const std::string file = read_stream(report);
    std::fclose(report);
    EXPECT_NE(file.find("C%s          atom  0 "), std::string::npos) << file;
    // The name is padded like any other: H%d%n has five characters and gets four spaces, filling
    // the same nine columns as H11 with six.
    EXPECT_NE(file.find("    H%d%n    atom  3 "), std::string::npos) << file;
    EXPECT_NE(out.text().find(": H%d%n,H12,H13 "), std::string::npos) << out.text();
}

// CH3-CH(OH)-CH2-CH3 with a chiral centre, an H on a carbon with shift 0
// coupled to the CH3, and long H names.
MolSpec butanol() {
    MolSpec m;
    const int c1 = m.atom("C1", kC), c2 = m.atom("C2", kC), c3 = m.atom("C3", kC), c4 = m.atom("C4", kC),
              o = m.atom("O", kO);
    m.bond(c1, c2);
    m.bond(c2, c3);
    m.bond(c3, c4);
    m.bond(c2, o);
    m.bond(o, m.atom("HO", kH));
    // The long prefix makes nine-character names. Three of them joined by commas need 29
    // characters, which forces the cut checked later: 9 + 1 + 5 = 15 leaves "Hmethyl_1,Hmeth".
    m.hydrogens(c1, 3, "Hmethyl_");
    m.bond(c2, m.atom("H2", kH));
    m.hydrogens(c3, 2, "H3");
    m.hydrogens(c4, 3, "H4");
    return m;
}

TEST(HSignals, GroupsSortingAndCouplingFilter) {
    const MolSpec m = butanol();
    Trees t(m);
    TopoAtom* h31 = t.at(m.index("H31"));
    TopoAtom* h41 = t.at(m.index("H41"));
    ASSERT_EQ(h41->flags & SIMIL, 0u);
    ASSERT_EQ(h31->flags & SIMIL, 0u);  // next to the chiral carbon
    // Hand-set estimates: the CH3 next to C2 at 9.0, the others at 1.0;
    // couplings from H31 to the CH3 H41 and to H2 (shift 0).
    for (int k = 0; k < m.atom_count(); ++k)
        if (TopoAtom* a = t.at(k); a != nullptr && (a->element & ELEM_H) != 0) a->shift = 1.0;
    // These overrides have to follow the loop above, which sets the hydrogens to 1.0 and would
    // wipe them out.
    for (const char* n : {"Hmethyl_1", "Hmethyl_2", "Hmethyl_3"}) t.at(m.index(n))->shift = 9.0;
    TopoAtom* h2 = t.at(m.index("H2"));
    h2->shift = 0.0;
    // near and J are parallel, so the partner's position gives the slot to set. Only the H31 side
    // is changed, because the checks below read the couplings of H31 alone.
    for (int k = 0; k < h31->nearCount; ++k) {
        if (h31->near[k] == h2) h31->J[k] = 5.0;
        if (h31->near[k] == h41) h31->J[k] = 7.0;
    }
    Signals s;
    s.collect(t);
    // CH3 at 9.0 first; the CH2 next to the chiral carbon gives one signal
    // per H (neither EQUIV nor SIMIL); the OH gives none.
    ASSERT_EQ(s.count, 5);
    EXPECT_STREQ(s.names[0], "Hmethyl_1,Hmeth");  // joined name cut to 15 characters
    EXPECT_EQ(s.hCount[0], 3);
    EXPECT_DOUBLE_EQ(s.shift[0], 9.0);
    // H31, H32 and the H41 group tie at 1.0, so their relative order is not something to rely on.
    // The names are sorted here to compare the set, and the loop below finds H31 by name.
    std::vector<std::string> rest;
    for (int k = 1; k < s.count; ++k) rest.push_back(s.names[k]);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"H2", "H31", "H32", "H41,H42,H43"}));
    for (int k = 1; k < s.count; ++k) {
        SCOPED_TRACE(s.names[k]);
        if (std::string(s.names[k]) != "H31") continue;
        EXPECT_EQ(s.hCount[k], 1);
        EXPECT_DOUBLE_EQ(s.jSum[k], 7.0);  // the coupling to H2 (shift 0) is left out
        // Kept couplings are packed from slot 0: leaving out H2 makes no gap, and the next slot is
        // empty.
        EXPECT_STREQ(s.couplings[k][0].name, "H41");
        EXPECT_STREQ(s.couplings[k][1].name, "");
    }
}

TEST(HSignals, SimilarHGiveOneSignalEach) {
    // A CH2 two bonds from the chiral centre of pentan-2-ol carries SIMIL H.
    MolSpec m;
    const int c1 = m.atom("C1", kC), c2 = m.atom("C2", kC), c3 = m.atom("C3", kC), c4 = m.atom("C4", kC),
              c5 = m.atom("C5", kC), o = m.atom("O", kO);
    // The first element spells out std::pair so that the element type of the list can be deduced;
    // the bare braces after it are converted to that type.
    for (auto [a, b] : {std::pair{c1, c2}, {c2, c3}, {c3, c4}, {c4, c5}, {c2, o}}) m.bond(a, b);
    m.bond(o, m.atom("HO", kH));
    m.hydrogens(c1, 3, "H1");
    m.bond(c2, m.atom("H2", kH));
    m.hydrogens(c3, 2, "H3");
    m.hydrogens(c4, 2, "H4");
    m.hydrogens(c5, 3, "H5");
    Trees t(m);
    // Checks the premise first: without SIMIL on H41 this would only repeat the case of hydrogens
    // that carry neither flag.
    ASSERT_EQ(t.at(m.index("H41"))->flags & SIMIL, SIMIL);
    Signals s;
    s.collect(t);
    // Counts exact names, so a merged signal called "H41,H42" would match neither and leave the
    // count at 0.
    int h4 = 0;
    for (int k = 0; k < s.count; ++k) {
        const std::string n = s.names[k];
        if (n == "H41" || n == "H42") {
            ++h4;
            EXPECT_EQ(s.hCount[k], 1);
        }
    }
    EXPECT_EQ(h4, 2);
}

TEST(HSignals, LongChainStopsAt32) {
    // Unbranched C40 alkane: 40 groups, 32 signals kept.
    MolSpec m;
    std::vector<int> c;
    for (int k = 0; k < 40; ++k) {
        c.push_back(m.atom("C" + std::to_string(k), kC, static_cast<float>(k), 0, 0));
        if (k > 0) m.bond(c[static_cast<std::size_t>(k - 1)], c[static_cast<std::size_t>(k)]);
    }
    // The two end carbons get three hydrogens and the 38 inner ones two, which makes 82 hydrogens
    // and 40 groups, eight more than the arrays hold.
    for (int k = 0; k < 40; ++k)
        m.hydrogens(c[static_cast<std::size_t>(k)], k == 0 || k == 39 ? 3 : 2, "H" + std::to_string(k) + "_");
    Signals s;
    s.run(m);
    EXPECT_EQ(s.count, kTopoMaxSignals);
    // The list must still run from high to low shift after the cut; equal neighbours are allowed.
    for (int k = 1; k < s.count; ++k) EXPECT_GE(s.shift[k - 1], s.shift[k]);

    // No bonds: no signals, nothing printed.
    CaptureReport out;
    MolSpec single;
    single.atom("C", kC);
    Signals none;
    none.run(single);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(out.text(), "");
}

// --- the menu command ----------------------------------------------------------------------------

using molrec_test::Atom;
using molrec_test::Bond;

// Drives the menu command on a real window object. Molecules are loaded from a molfile in a
// temporary folder, and dialogs are answered by steps queued in advance.
class MolBuilderTest : public mouse_test::MouseWindowTest {
protected:
    // The window comes first, then the lookup tables and services. The previous services are saved
    // before the defaults replace them, so that TearDown can put them back.
    void SetUp() override {
        MouseWindowTest::SetUp();
        mol_init_trig_tables();
        mol_init_sphere_tables();
        old_services_ = viewer_services_registered();
        viewer_services_register_defaults();
    }
    void TearDown() override {
        viewer_services_register(old_services_);
        MouseWindowTest::TearDown();
    }
    // Ethanol as a molecule object loaded from a molfile.
    ViewerObject* ethanol_object() {
        const std::vector<Atom> atoms = {{0, 0, 0, "C"},      {1.5, 0, 0, "C"},     {2.2, 1.2, 0, "O"},
                                         {-0.5, 0.9, 0, "H"}, {-0.5, -0.9, 0, "H"}, {-0.4, 0, 1, "H"},
                                         {2, -0.9, 0, "H"},   {2, 0, 1, "H"},       {3.1, 1.1, 0, "H"}};
        // Bonds number the atoms from 1, so {1, 2, 1, 0} joins the two carbons, while the report
        // numbers them from 0 and calls the first one atom 0.
        const std::vector<Bond> bonds = {{1, 2, 1, 0}, {2, 3, 1, 0}, {1, 4, 1, 0}, {1, 5, 1, 0},
                                         {1, 6, 1, 0}, {2, 7, 1, 0}, {2, 8, 1, 0}, {3, 9, 1, 0}};
        ViewerObject* o = add(kKindMolecule, 1, GrRect{20, 330, 250, 250});
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that returns a pointer.
        MoMolManager* m = object_molecule(o, 0);
        EXPECT_NE(m, nullptr);
        mol_manager_set_placement(m, &o->rect, 1);
        // The source must be set before mol_viewer_load, which is given no path of its own.
        mol_manager_set_source(m, kMolFileMol, dir_.write("ethanol.mol", molrec_test::record("e", atoms, bonds)).c_str());
        EXPECT_EQ(mol_viewer_load(m, 1, 0), 0);
        return o;
    }
    static std::string report_path() {
        char path[kSessionPathSize];
        EXPECT_EQ(session_file_path(path, sizeof path, kMolBuilderFile), 0);
        return path;
    }
    // Lists the recorded message texts in the order shown. They add up over a test, so a second
    // command's message is found at index 1.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    ViewerServices old_services_{};
};

TEST_F(MolBuilderTest, WritesTheReportAndShowsIt) {
    // Reachable from the Measure menu.
    bool listed = false;
    // The menu ends at an entry with a null label. The handler is compared too, so a matching
    // label tied to another function does not count.
    for (const MenuEntry* e = peak_measure_menu(); e->label != nullptr; ++e)
        if (e->label != nullptr && std::string(e->label) == "TEST: Mol builder Tool") listed = e->handler == mol_builder_test_cb;
    EXPECT_TRUE(listed);

    ethanol_object();
    add(kKind1D, 1, GrRect{320, 330, 600, 250});  // a spectrum current: the molecule is found anyway
    CaptureReport out;
    std::string title, shown_text;
    // The steps are queued before the command is called and run while its window is up. The text
    // has to be captured before the close step, and the strings are locals that outlive the call.
    plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
        ShellRecord* r = ShellRecordOf(c.window);
        title = plat::window_text(r->window);
        shown_text = plat::edit_text(r->drawing_child);
    }));
    plat::script_push(plat::step_close());
    mol_builder_test_cb(nullptr, rec_, nullptr);
    const std::string file = vexa_test::read_file(report_path());
    EXPECT_EQ(title, "File Display");
    EXPECT_NE(shown_text.find("CH3"), std::string::npos);
    EXPECT_NE(file.find("atom  0   CH3  SP3\n"), std::string::npos) << file;
    EXPECT_NE(file.find("  S=2.95\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("Analysis of mol file"), std::string::npos);  // no signal outputs here
    EXPECT_NE(out.text().find("atom  0    CH3   SP3\n"), std::string::npos);
    EXPECT_TRUE(texts().empty());
}

TEST_F(MolBuilderTest, RefusalsAndUnwritableReport) {
    // No molecule has been added yet, so this answer is meant for the notice that none was found.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    mol_builder_test_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{kMolBuilderNoMolecule}));

    // The report path is a folder: only the console lines, nothing shown.
    ethanol_object();
    // An existing file at this path has to go first, because create_directories fails on one. With
    // a folder in its place the report cannot be opened for writing.
    std::filesystem::remove(report_path());
    std::filesystem::create_directories(report_path());
    CaptureReport out;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the open failure
    mol_builder_test_cb(nullptr, rec_, nullptr);
    EXPECT_NE(out.text().find("atom  0    CH3   SP3\n"), std::string::npos);
    // Index 0 still holds the notice from the first call. ASSERT stops the test here, before index
    // 1 is read from a list that is too short.
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_NE(texts()[1].find("could not be opened"), std::string::npos) << texts()[1];
}

}  // namespace
