// Removing, copying, moving, renaming and exporting spectra-base entries,
// on generated bases with scripted answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "common/temp_dir.h"
#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "data/vuvod_records.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/ref_spectrum_fixture.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_maint.h"
#include "vuvod/vuvod_store.h"

namespace fs = std::filesystem;

namespace {

using namespace forms_test;
using form_layout::ok;
using form_layout::pick;
using vexa_test::read_file;

plat::ScriptStep answer(plat::BoxResult r) { return plat::step_answer(r); }
plat::ScriptStep box_ok_step() { return plat::step_answer(plat::BoxResult::Ok); }

// Gives the tests generated bases below the temporary folder. The helpers return paths as the
// maintenance functions expect them, and dialogs are answered by steps that must be pushed before
// the call that opens them.
class MaintTest : public FormsTest {
protected:
    // Returns the path of a base without creating it; the folder appears when a spectrum or file
    // is written below it.
    std::string base(const std::string& name = "A") const { return dir_.file(name); }
    // A compressed 1D spectrum <base>/ref/<compound>/<experiment>/1r.cpr of
    // n points (procs beside it); returns the entry path.
    std::string spectrum(const std::string& b, const std::string& compound, const std::string& experiment, int n = 64) {
        std::vector<std::int32_t> points(static_cast<std::size_t>(n));
        // The points repeat every seven values from -200 to 400: i = 0 gives -200, i = 6 gives 400
        // and i = 7 starts again at -200.
        for (int i = 0; i < n; ++i) points[static_cast<std::size_t>(i)] = (i % 7) * 100 - 200;
        return vuvod_test::write_compressed_1d(b + "/ref/" + compound + "/" + experiment, points);
    }
    // Lists the bases in the first slots but leaves every selected flag at zero, so a flag found
    // set after a call was set by that call. There must not be more bases than slots.
    std::unique_ptr<VuvodSelection> marking(const std::vector<std::string>& bases) const {
        auto s = std::make_unique<VuvodSelection>();
        std::memset(s.get(), 0, sizeof *s);
        for (std::size_t i = 0; i < bases.size(); ++i)
            std::snprintf(s->slots[i].path, sizeof s->slots[i].path, "%s", bases[i].c_str());
        s->vuvodCount = static_cast<int>(bases.size());
        return s;
    }
    // Returns an empty string when no box was shown, so a missing box fails the text comparison
    // instead of reading past the list.
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
};

// Turns strings into the char** argument the functions take. The pointers lead into the strings
// held by text, so the object must outlive the call, and a copy would still point into the
// original.
struct Paths {
    std::vector<std::string> text;
    std::vector<char*> list;
    explicit Paths(std::vector<std::string> t) : text(std::move(t)) {
        for (std::string& s : text) list.push_back(s.data());
        // The closing null pointer is not included in count(), which gives the number of real
        // paths.
        list.push_back(nullptr);
    }
    char** data() { return list.data(); }
    int count() const { return static_cast<int>(text.size()); }
};

// With kDeleteNoConfirm no steps are pushed, as no question is expected. Once both spectra of
// Glucose are gone, its molfile and info file go with the folder, while Valine keeps its spectrum.
TEST_F(MaintTest, DeletingTheLastSpectraRemovesTheCompoundAndAStrayFileOnlyItself) {
    const std::string a = base();
    Paths p({spectrum(a, "Glucose", "1H"), spectrum(a, "Glucose", "13C")});
    dir_.write("A/ref/Glucose/Glucose.mol", "m");
    dir_.write("A/ref/Glucose/info", "i");
    spectrum(a, "Valine", "1H");
    auto s = marking({a, base("B")});
    ASSERT_EQ(vuvod_delete_entries(s.get(), p.data(), p.count(), kDeleteNoConfirm), 0);
    EXPECT_FALSE(fs::exists(a + "/ref/Glucose"));
    EXPECT_TRUE(fs::exists(a + "/ref/Valine/1H/1r.cpr"));
    // The deletion marks the base it changed: slot 0 holds A and becomes 1, while B was not
    // touched and stays 0.
    EXPECT_EQ(s->selected[0], 1);
    EXPECT_EQ(s->selected[1], 0);

    // A data file lying directly in a compound folder goes alone.
    const std::string stray = dir_.write("A/ref/Valine/notes.txt", "n");
    // The same call takes a plain file. Its folder must survive, because Valine still has a
    // spectrum.
    Paths one({stray});
    ASSERT_EQ(vuvod_delete_entries(s.get(), one.data(), 1, kDeleteNoConfirm), 0);
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_TRUE(fs::exists(a + "/ref/Valine/1H/1r.cpr"));
}

TEST_F(MaintTest, ConfirmedDeletionOfTwoSpectraAsksTheEmptyCompoundQuestionOnce) {
    const std::string a = base();
    Paths p({spectrum(a, "Glucose", "1H"), spectrum(a, "Glucose", "13C")});
    auto s = marking({a});
    // The form is answered first, then three boxes: Yes for each of the two spectra and No for the
    // compound left empty. A question asked once per spectrum would make the count of shown boxes
    // differ from 3.
    push({pick(1, 1), ok(), answer(plat::BoxResult::Yes), answer(plat::BoxResult::Yes),
          answer(plat::BoxResult::No)});
    ASSERT_EQ(vuvod_delete_entries(s.get(), p.data(), p.count(), kDeleteAsk), 0);
    ASSERT_EQ(shown().size(), 3u);
    // The first question names the second path handed in, 13C, so the order of the questions is
    // not the order of the list.
    EXPECT_EQ(shown()[0].text, "Really delete\n   " + p.text[1] + " ? (yes)");
    EXPECT_EQ(shown()[2].text, "there are no spectra existing for compound Glucose\ndo you want to remove info and molfile");
    EXPECT_TRUE(fs::is_directory(a + "/ref/Glucose"));  // "no" keeps the empty compound
    EXPECT_FALSE(fs::exists(a + "/ref/Glucose/1H"));

    // Cancelling the first question ends with -1 and removes nothing.
    Paths q({spectrum(a, "Valine", "1H")});
    // The return value tells the cases apart: -1 for a cancelled form, but 0 above, where the
    // questions were answered and the compound was kept.
    push({form_layout::cancel()});
    EXPECT_EQ(vuvod_delete_entries(s.get(), q.data(), 1, kDeleteAsk), -1);
    EXPECT_TRUE(fs::exists(q.text[0]));
}

TEST_F(MaintTest, CopySkipsTooLongNamesAsksBeforeOverwritingAndMergesCompoundNames) {
    const std::string a = base(), b = base("B");
    Paths p({spectrum(a, "Glucose", "1H")});
    dir_.write("A/ref/Glucose/compound_names", "Dextrose\n");
    dir_.write("B/ref/Glucose/compound_names", "Grape sugar\n");
    // The spectrum folder is copied with its procs file. The compound_names file exists on both
    // sides, so the names of source and target must both be found in the result instead of one
    // file replacing the other.
    ASSERT_EQ(vuvod_copy_compound(b.c_str(), a.c_str(), "Glucose", p.data(), 1), 0);
    EXPECT_TRUE(fs::exists(b + "/ref/Glucose/1H/1r.cpr"));
    EXPECT_TRUE(fs::exists(b + "/ref/Glucose/1H/procs"));
    const std::string names = read_file(b + "/ref/Glucose/compound_names");
    EXPECT_NE(names.find("Dextrose"), std::string::npos);
    EXPECT_NE(names.find("Grape sugar"), std::string::npos);

    // Existing spectrum: "no" keeps it as it is.
    dir_.write("B/ref/Glucose/1H/mine", "x");
    push({answer(plat::BoxResult::No)});
    EXPECT_EQ(vuvod_copy_spectra(p.data(), 1, b.c_str()), 0);
    EXPECT_TRUE(fs::exists(b + "/ref/Glucose/1H/mine"));

    // Target, relative folder and "Arr.cp256" reaching 192 characters.
    const std::string relative = "/ref/Glucose/1H";
    // The lengths add up to one below the limit: relative has 15 characters, so target gets 1 +
    // 166 = 167, and 167 + 15 + 9 = 191. The "x" appended in the call brings the sum to 192, which
    // is refused.
    const std::string target = "/" + std::string(190 - relative.size() - 9, 't');
    ASSERT_EQ(target.size() + relative.size() + 9, 191u);
    push({box_ok_step()});
    // A name that is too long is reported in a box and skipped, and the call as a whole still
    // returns 0.
    EXPECT_EQ(vuvod_copy_spectra(p.data(), 1, (target + "x").c_str()), 0);
    EXPECT_EQ(last_box(), target + "x" + relative + " : name is too long !");  // the box drops the line end
}

// Renaming moves the whole compound folder, so its spectra are found under the new name at once.
// The refusals that follow must leave that folder where it is.
TEST_F(MaintTest, RenameCompoundAndItsRefusals) {
    const std::string a = base();
    spectrum(a, "Glucose", "1H");
    // An empty folder is enough to occupy the name Valine in the last case below.
    fs::create_directories(a + "/ref/Valine");
    EXPECT_EQ(vuvod_rename_compound(a.c_str(), "Glucose", "Dextrose"), 0);
    EXPECT_TRUE(fs::exists(a + "/ref/Dextrose/1H/1r.cpr"));
    struct Case {
        const char* name;
        const char* box;
    } cases[] = {
        {"../x", "invalid compound name (must not contain wild char)"},
        {"a:b", "invalid compound name (must not contain wild char)"},
        {"two words", "invalid compound name (must not contain wild char)"},
        {"Valine", "Cannot rename compound \n Dextrose \n to \n Valine \nFile exists"},
    };
    // Each refusal shows one box and returns -1. Path parts, a colon and a space share one
    // message, while an existing target gets a message with both names. As nothing is renamed,
    // Dextrose can serve as the source in each round.
    for (const Case& c : cases) {
        push({box_ok_step()});
        EXPECT_EQ(vuvod_rename_compound(a.c_str(), "Dextrose", c.name), -1) << c.name;
        EXPECT_EQ(last_box(), c.box) << c.name;
    }
    EXPECT_TRUE(fs::exists(a + "/ref/Dextrose/1H/1r.cpr"));
    EXPECT_FALSE(fs::exists(dir_.file("x")));
}

TEST_F(MaintTest, MoveCreatesTheNewCompoundAndRemovesTheEmptyOldOne) {
    const std::string a = base();
    const std::string path = spectrum(a, "Glucose", "1H");
    auto s = marking({a});
    // Builds the answers for the move form: compound in field 0, experiment in field 1, then OK.
    // The steps must stand in this order, as the script is worked off from the front.
    const auto rename_to = [](const std::string& compound, const std::string& experiment) {
        std::vector<plat::ScriptStep> steps = retype(0, compound);
        for (plat::ScriptStep& st : retype(1, experiment)) steps.push_back(std::move(st));
        steps.push_back(ok());
        return steps;
    };
    push(rename_to("Dextrose", "1H_600"));
    // The target compound does not exist yet and is made by the move. Glucose loses its single
    // spectrum, so its folder has to disappear too, and the base is marked as changed.
    ASSERT_EQ(vuvod_move_spectrum(s.get(), path.c_str()), 0);
    EXPECT_TRUE(fs::exists(a + "/ref/Dextrose/1H_600/1r.cpr"));
    EXPECT_FALSE(fs::exists(a + "/ref/Glucose"));
    EXPECT_EQ(s->selected[0], 1);

    // Names leaving the base are refused before any folder is made.
    push(rename_to("../../x", "1H"));
    push({box_ok_step()});
    EXPECT_EQ(vuvod_move_spectrum(s.get(), (a + "/ref/Dextrose/1H_600/1r.cpr").c_str()), -1);
    EXPECT_EQ(last_box(), "invalid compound name (must not contain wild char)");
    EXPECT_FALSE(fs::exists(dir_.file("x")));

    push({form_layout::cancel()});
    // Cancelling returns -2, which a caller can tell from the -1 of a refused name.
    EXPECT_EQ(vuvod_move_spectrum(s.get(), (a + "/ref/Dextrose/1H_600/1r.cpr").c_str()), -2);
}

// The export turns the compressed entry into the folder layout of measured data: processing files
// stay in pdata/1, while acquisition files belong to the experiment folder two levels above.
TEST_F(MaintTest, ExportWritesPlainDataAndMovesTheAcquisitionFilesUp) {
    const std::string a = base();
    const std::string path = spectrum(a, "Glucose", "1H", 64);
    dir_.write("A/ref/Glucose/1H/acqus", "##$NS= 8\n");
    SpectrumHeader h{};
    // The header is read by the name 1r without the .cpr ending, although the file on disk is
    // 1r.cpr.
    ASSERT_EQ(fb_read(&h, (a + "/ref/Glucose/1H/1r").c_str()), 0);
    const std::string target = dir_.file("u/data/guest/nmr/Glucose/1/pdata/1");
    ASSERT_EQ(vuvod_export_one(&h, (a + "/ref/Glucose/1H").c_str(), target.c_str()), 0);
    // Uncompressed points take four bytes each, so 64 points give 256 bytes, and the compressed
    // file must not be left beside them.
    EXPECT_EQ(fs::file_size(target + "/1r"), 64u * 4u);
    EXPECT_FALSE(fs::exists(target + "/1r.cpr"));
    // The parameter files are written under two names with equal content, proc beside procs here
    // and acqu beside acqus further down.
    EXPECT_EQ(read_file(target + "/proc"), read_file(target + "/procs"));
    // Moved, not copied: acqus must be gone from pdata/1 once it stands in the folder Glucose/1.
    EXPECT_FALSE(fs::exists(target + "/acqus"));
    EXPECT_EQ(read_file(dir_.file("u/data/guest/nmr/Glucose/1/acqus")), "##$NS= 8\n");
    EXPECT_EQ(read_file(dir_.file("u/data/guest/nmr/Glucose/1/acqu")), "##$NS= 8\n");
}

TEST_F(MaintTest, ExportOfThreeSpectraInBatchNamingOpensOneDialog) {
    const std::string a = base();
    Paths p({spectrum(a, "Glucose", "1H"), spectrum(a, "Valine", "1H"), spectrum(a, "Alanine", "1H")});
    int dialogs = 0;
    // The path dialog: partition first; point it into the test folder.
    push({check([&](DialogRecord* d) {
              ++dialogs;
              EXPECT_EQ(title(d), "Enter the name of a new QAVO-NMRfile");
          }),
          set_text(0, dir_.file("u")), ok(), pick(1, 1), ok()});
    ASSERT_EQ(vuvod_export_entries(p.data(), p.count()), 0);
    EXPECT_EQ(dialogs, 1);
    // In batch naming the folder names come from the entry itself: A/ref/Valine/1H ends up as
    // Valine/1H/pdata/1 below the nmr folder of the current user.
    for (const char* c : {"Glucose", "Valine", "Alanine"})
        EXPECT_TRUE(fs::exists(dir_.file(std::string("u/data/") + user_name() + "/nmr/" + c + "/1H/pdata/1/1r"))) << c;
}

TEST_F(MaintTest, CopyCommandRefusesTheSourceBaseAsTarget) {
    const std::string a = base(), b = base("B");
    spectrum(a, "Glucose", "1H");
    fs::create_directories(b + "/ref");
    // The contents list of A is built before the command runs; the result is 1 for its one
    // spectrum.
    ASSERT_EQ(vuvod_build_contents(a.c_str(), 0), 1);
    dir_.write("korvel.ini", "[VUVOD1]\nProgPath=" + a + "/\n[VUVOD2]\nProgPath=" + b + "/\n");
    // The ini file was written directly by the test, so cached registry values have to be dropped
    // before the command reads the two bases.
    registry_reset_cache();
    // The bases' check boxes stand in reverse order after a separator: A is
    // field 2. Each run starts without a saved choice.
    const auto choose = [&](const std::string& target) {
        char saved[kSessionPathSize] = "";
        session_file_path(saved, sizeof saved, "morvena.sbfdef");
        // toggle(2) flips the check box, so a choice saved by the first run would make the second
        // run clear A instead of ticking it.
        fs::remove(saved);
        return std::vector<plat::ScriptStep>{
            check([](DialogRecord* d) { EXPECT_EQ(title(d), "Select from spectra bases"); }), form_layout::toggle(2), ok(),
            plat::step_click_line(0), ok(), plat::step_click(target + "/"), ok()};
    };
    auto s = marking({});
    std::vector<plat::ScriptStep> steps = choose(a);
    steps.push_back(box_ok_step());
    push(std::move(steps));
    // Choosing A as source and target ends with a box and -1, before anything is copied.
    EXPECT_EQ(vuvod_copy_spectra_command(s.get()), -1);
    EXPECT_EQ(last_box(), "Source and target VUVOD identical");

    push(choose(b));
    // The second run gets a fresh selection, so that nothing marked by the refused run carries
    // over.
    s = marking({});
    EXPECT_EQ(vuvod_copy_spectra_command(s.get()), 0);
    EXPECT_TRUE(fs::exists(b + "/ref/Glucose/1H/1r.cpr"));
}

// The interactive store asks the target base, compound and experiment in
// one form; names that would leave the base are refused before any folder
// is made.
TEST_F(MaintTest, InteractiveStoreFormChecksTheNamesItAsksFor) {
    const std::string a = base();
    fs::create_directories(a + "/ref");
    dir_.write("korvel.ini", "[VUVOD1]\nProgPath=" + a + "/\n");
    registry_reset_cache();
    // One base: a label, then the compound (4) and experiment (5) fields.
    const auto names = [](const std::string& compound, const std::string& experiment) {
        std::vector<plat::ScriptStep> steps = {
            check([](DialogRecord* d) { EXPECT_EQ(title(d), "Select from spectra bases"); })};
        for (plat::ScriptStep& st : retype(4, compound)) steps.push_back(std::move(st));
        for (plat::ScriptStep& st : retype(5, experiment)) steps.push_back(std::move(st));
        steps.push_back(ok());
        return steps;
    };
    auto s = marking({});
    std::string folder;
    push(names("Glucose", "1H"));
    // The folder is put together from base, ref, compound and experiment, here A/ref/Glucose/1H.
    ASSERT_EQ(vuvod_target_folder(s.get(), &folder, 1), 0);
    EXPECT_EQ(folder, a + "/ref/Glucose/1H");
    // One case for each message: a bad compound, a bad experiment, and both at once, which must
    // give one joined box rather than two.
    for (const auto& [compound, experiment, box] :
         {std::tuple{"../x", "1H", "invalid compound name (must not contain wild char)"},
          std::tuple{"Glucose", "1H?", "invalid experiment type (must not contain wild char)"},
          std::tuple{"a b", "c:d", "invalid compound and experiment name (must not contain wild char)"}}) {
        std::vector<plat::ScriptStep> steps = names(compound, experiment);
        steps.push_back(box_ok_step());
        push(std::move(steps));
        EXPECT_EQ(vuvod_target_folder(s.get(), &folder, 1), -1) << compound;
        EXPECT_EQ(last_box(), box);
    }
    push({form_layout::cancel()});
    // Cancelling gives -3, apart from the -1 of refused names.
    EXPECT_EQ(vuvod_target_folder(s.get(), &folder, 1), -3);
    EXPECT_FALSE(fs::exists(dir_.file("x")));
}

}  // namespace
