#pragma once
// Shared pieces of the molecule record tests: a headless fixture with a
// top-level window, captured message texts and a molecule with its work
// area; and a writer of MOL records.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_record.h"
#include "common/gui_fixture.h"
#include "common/list_line_locator.h"
#include "data/dump_lib.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace molrec_test {

struct Atom {
    double x, y, z;
    const char* symbol;
};
struct Bond {
    int a, b, order, stereo;
};

// A V2000 record: header, counts, atoms, bonds, extra lines, "M  END".
inline std::string record(const std::string& title, const std::vector<Atom>& atoms, const std::vector<Bond>& bonds,
                          const std::string& extra = "") {
    char line[160];
    std::string s = title + "\n  molrec\n\n";
    std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(), bonds.size());
    s += line;
    for (const Atom& a : atoms) {
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.x, a.y,
                      a.z, a.symbol);
        s += line;
    }
    for (const Bond& b : bonds) {
        std::snprintf(line, sizeof line, "%3d%3d%3d%3d\n", b.a, b.b, b.order, b.stereo);
        s += line;
    }
    return s + extra + "M  END\n";
}

// An SD entry: the record, one data item and the separator.
inline std::string sd_entry(const std::string& mol, const std::string& item, const std::string& value) {
    return mol + "> <" + item + ">\n" + value + "\n\n$$$$\n";
}

inline const std::vector<Atom> kTriad = {{0, 0, 0, "C"}, {1.3, 0.7, 0, "C"}, {2.6, 0, 0, "O"}};
inline const std::vector<Bond> kTriadBonds = {{1, 2, 1, 0}, {2, 3, 1, 0}};

inline plat::Window make_top_window() {
    plat::WindowClass wc;
    wc.name = "MolRecordTestTop";
    wc.proc = plat::default_proc;
    plat::class_register(wc);
    plat::CreateParams p;
    p.class_name = "MolRecordTestTop";
    p.style = plat::kStyleVisible;
    p.x = 100;
    p.y = 20;
    p.width = 800;
    p.height = 600;
    plat::Window w = plat::window_create(p);
    plat::run_until_idle();
    return w;
}

class MoleculeTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
        top_ = make_top_window();
        ToplevelSet(top_);
        boxes().clear();
        const MessageOutput out{&MoleculeTest::take_box, nullptr, nullptr};
        message_output_set(&out);
        fresh();
    }
    void TearDown() override {
        message_output_set(nullptr);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
    }

    // A zeroed molecule set up on a zeroed work area.
    void fresh() {
        mol_ = std::make_unique<Molecule>();
        area_ = std::make_unique<MoleculeWorkArea>();
        mol_init_display(mol_.get(), area_.get());
    }
    // Reads path with no dialog (the buffer is the reader's path buffer).
    int read(const std::string& path, int type = kMolTypeMolFile) {
        fresh();
        str_copy_n(path_, path.c_str(), sizeof path_);
        return mol_read_molfile(mol_.get(), path_, 1, type);
    }
    int read_text(const std::string& text, int type = kMolTypeMolFile) { return read(dir_.write("m.mol", text), type); }

    static std::vector<std::string>& boxes() {
        static std::vector<std::string> b;
        return b;
    }
    static void take_box(const char* text) { boxes().push_back(text ? text : ""); }

    bool bit(int bond, int n) const { return bond_bit(mol_->bond_bits[bond], n) != 0; }
    // The set bits of a bond, ascending.
    std::vector<int> bits_of(int bond) const {
        std::vector<int> out;
        for (int n = 0; n < 64; ++n)
            if (bit(bond, n)) out.push_back(n);
        return out;
    }

    plat::Window top_ = nullptr;
    std::unique_ptr<Molecule> mol_;
    std::unique_ptr<MoleculeWorkArea> area_;
    char path_[kFileNameSize] = {};
};

}  // namespace molrec_test
