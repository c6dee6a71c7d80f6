#pragma once
// Molecules built in code for the topology tests, trees built from them,
// and the peak report stream captured into a string.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chemistry/mol_record.h"
#include "peaks/Viewer_measure_topology.h"
#include "peaks/peak_report.h"
#include "toolkit/l_proc_lib.h"

namespace topo_test {

// Class words as the molecule reader sets them (element bit plus the
// present bit, which the tree masks away).
inline constexpr std::uint32_t kH = kAtomPresent | kAtomHydrogen;
inline constexpr std::uint32_t kC = kAtomPresent | kAtomCarbon;
inline constexpr std::uint32_t kN = kAtomPresent | kAtomNitrogen;
inline constexpr std::uint32_t kO = kAtomPresent | kAtomOxygen;
inline constexpr std::uint32_t kCl = kAtomPresent | kAtomChlorine;

// Atoms with names, class words and coordinates; bonds with their sets.
struct MolSpec {
    std::vector<std::string> names;
    std::vector<std::uint32_t> words;
    std::vector<float> x, y, z;
    std::vector<std::int32_t> bonds;  // stride 2, base 0
    std::vector<BondSet> sets;

    int atom(const std::string& name, std::uint32_t word, float ax = 0, float ay = 0, float az = 0) {
        names.push_back(name);
        words.push_back(word);
        x.push_back(ax);
        y.push_back(ay);
        z.push_back(az);
        return static_cast<int>(names.size()) - 1;
    }
    void bond(int a, int b, int bit = kBondSingle, int bit2 = 0) {
        bonds.push_back(a);
        bonds.push_back(b);
        BondSet s;
        bits_set_list(&s, bit, bit2);
        sets.push_back(s);
    }
    // n H atoms named prefix1 .. prefixn bonded to atom c.
    void hydrogens(int c, int n, const std::string& prefix) {
        for (int k = 1; k <= n; ++k) bond(c, atom(prefix + std::to_string(k), kH));
    }
    int atom_count() const { return static_cast<int>(names.size()); }
    int bond_count() const { return static_cast<int>(sets.size()); }
    std::vector<const char*> name_ptrs() const {
        std::vector<const char*> p;
        for (const std::string& n : names) p.push_back(n.c_str());
        return p;
    }
    int index(const std::string& name) const {
        for (int k = 0; k < atom_count(); ++k)
            if (names[static_cast<std::size_t>(k)] == name) return k;
        return -1;
    }
};

// Ethanol: CH3 (C1, H11-H13), CH2 (C2, H21-H22), O with HO.
inline MolSpec ethanol() {
    MolSpec m;
    const int c1 = m.atom("C1", kC, 0, 0, 0), c2 = m.atom("C2", kC, 1.5f, 0, 0), o = m.atom("O", kO, 2.2f, 1.2f, 0);
    m.bond(c1, c2);
    m.bond(c2, o);
    m.hydrogens(c1, 3, "H1");
    m.hydrogens(c2, 2, "H2");
    m.bond(o, m.atom("HO", kH));
    return m;
}

// The trees of a molecule, classified, freed at the end.
class Trees {
public:
    explicit Trees(const MolSpec& m, bool classify = true) : marks_(kTopoMaxAtoms, 0) {
        const std::vector<const char*> names = m.name_ptrs();
        result_ = topo_build(trees_, names.data(), m.words.data(), m.x.data(), m.y.data(), m.z.data(),
                             m.atom_count(), m.bonds.data(), m.sets.data(), m.bond_count(), 2, 0);
        if (classify) topo_classify_trees(trees_, marks_);
    }
    ~Trees() { topo_free_trees(trees_, marks_); }
    Trees(const Trees&) = delete;
    Trees& operator=(const Trees&) = delete;

    int result() const { return result_; }
    std::vector<TopoTree>& trees() { return trees_; }
    TopoMarks marks() { return marks_; }
    // The atom of that molecule index in any tree, or null.
    TopoAtom* at(int index) {
        for (TopoTree& t : trees_)
            for (auto& a : t.atoms)
                if (a && a->index == index) return a.get();
        return nullptr;
    }
    int count_of(int index) {
        int n = 0;
        for (TopoTree& t : trees_)
            for (auto& a : t.atoms)
                if (a && a->index == index) ++n;
        return n;
    }

private:
    std::vector<TopoTree> trees_;
    std::vector<std::uint8_t> marks_;
    int result_ = -3;
};

// The peak report stream into a temporary file while alive.
class CaptureReport {
public:
    CaptureReport() : file_(std::tmpfile()) { old_ = peak_report_stream_set(file_); }
    ~CaptureReport() {
        peak_report_stream_set(old_);
        if (file_ != nullptr) std::fclose(file_);
    }
    CaptureReport(const CaptureReport&) = delete;
    CaptureReport& operator=(const CaptureReport&) = delete;
    std::string text() {
        std::string out;
        if (file_ == nullptr) return out;
        std::fflush(file_);
        std::rewind(file_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    std::FILE* file_;
    std::FILE* old_ = nullptr;
};

}  // namespace topo_test
