// The batch command mol_to_sumformula with the registered services: the sum
// formula and masses come from the molfile itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/gui_fixture.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "tools/cmd_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_services.h"

namespace {

// Ethanol, then acetic acid, as one SD file without hydrogens.
std::string bmr_sd_file() {
    // Both records share a layout: a title, two header lines, a counts line ("3 2" means three
    // atoms and two bonds), the atom lines, the bond lines, M  END and the $$$$ that closes the
    // record. The second record has a double bond from atom 2 to atom 3, which the hydrogen count
    // depends on.
    return "ethanol\n  bmr\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0\n"
           "    1.3000    0.7500    0.0000 C   0  0\n"
           "    2.6000    0.0000    0.0000 O   0  0\n"
           "  1  2  1  0\n  2  3  1  0\nM  END\n$$$$\n"
           "acetic acid\n  bmr\n\n  4  3  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0\n"
           "    1.3000    0.7500    0.0000 C   0  0\n"
           "    2.6000    0.0000    0.0000 O   0  0\n"
           "    1.3000    2.2500    0.0000 O   0  0\n"
           "  1  2  1  0\n  2  3  2  0\n  2  4  1  0\nM  END\n$$$$\n";
}

class BatchMolFormulaReal : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        saved_paths_ = g_install_paths;
        install_paths_init(&g_install_paths, "test");
        text_header_identity_override("anna", "lab1");
        old_ = viewer_services_registered();
        viewer_services_register_defaults();
        // A converter that fails ends the command after the formula lines.
        const std::string stub = dir_.write("conv", "#!/bin/sh\nexit 1\n");
        ::chmod(stub.c_str(), 0755);
        // The ini file names the stub as converter. The registry cache is dropped afterwards, so
        // that values read earlier do not hide the new entry.
        dir_.write("korvel.ini", "[Morvena-Vexa]\nSmilesConverter=" + stub + "\n");
        registry_reset_cache();
    }
    void TearDown() override {
        viewer_services_register(old_);
        text_header_identity_override(nullptr, nullptr);
        g_install_paths = saved_paths_;
        registry_reset_cache();
        GuiTest::TearDown();
    }
    // The command's return code is ignored on purpose: the stub converter exits 1, and the tests
    // look only at the lines written before that point.
    std::string run(const std::string& input) {
        auto context = std::make_unique<BatchContext>();
        const std::string out = dir_.file("result.txt");
        str_copy_n(context->input_file, input.c_str(), sizeof context->input_file);
        str_copy_n(context->output_file, out.c_str(), sizeof context->output_file);
        batch_mol_to_sumformula(context.get());
        return vexa_test::read_file(out);
    }
    InstallPaths saved_paths_{};
    ViewerServices old_{};
};

TEST_F(BatchMolFormulaReal, FormulaAndMassesOfTheRecord) {
    const std::string sd = dir_.write("lib.sdf", bmr_sd_file());
    std::string text = run(sd + ":1");
    // The molfile has no hydrogens, so they are filled in from free valences: 3 + 2 on the carbons
    // and 1 on the oxygen give H6. The monoisotopic mass is 2 x 12 + 6 x 1.007825 + 15.994915 =
    // 46.041865.
    EXPECT_NE(text.find("sum formula       : C2H6O\n"
                        "monoisotopic mass : 46.041865\n"
                        "average mass      : 46.069441\n"),
              std::string::npos)
        << text;
    text = run(sd + ":2");
    // The carboxyl carbon has its four bonds used up and the double-bonded oxygen its two, so only
    // CH3 and OH add hydrogens, which gives H4. 24 + 4 x 1.007825 + 2 x 15.994915 = 60.021130.
    EXPECT_NE(text.find("sum formula       : C2H4O2\n"
                        "monoisotopic mass : 60.021130\n"),
              std::string::npos)
        << text;
}

}  // namespace
