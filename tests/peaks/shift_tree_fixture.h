#pragma once
// Small topology trees built by hand for the substituent, shift and
// coupling tests: atoms are added under their parent with the link the
// molecule reader would give, indices count up from 0.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "peaks/Viewer_measure_topology.h"
#include "peaks/peak_report.h"

struct ShiftTree {
    TopoTree tree;
    std::map<std::string, TopoAtom*> byName;
    std::vector<std::uint8_t> marks = std::vector<std::uint8_t>(kTopoMaxAtoms, 0);
    int next = 0;

    ShiftTree() = default;
    ShiftTree(const ShiftTree&) = delete;
    ShiftTree& operator=(const ShiftTree&) = delete;

    // A new atom under parent (null: the root) linked with link.
    TopoAtom* add(TopoAtom* parent, std::uint32_t element, const char* name,
                  std::uint64_t link = topo::BOND_SINGLE, double x = 0.0, double y = 0.0, double z = 0.0) {
        TopoAtom* a = topo_atom_new(&tree, parent, next++, element, name, x, y, z, parent ? link : 0);
        if (a) byName[name] = a;
        return a;
    }
    TopoAtom* c(TopoAtom* parent, const char* name, std::uint64_t link = topo::BOND_SINGLE) {
        return add(parent, topo::ELEM_C, name, link);
    }
    // n H children of parent named prefix + "a", "b", ...
    void hs(TopoAtom* parent, int n, const std::string& prefix) {
        for (int i = 0; i < n; ++i) add(parent, topo::ELEM_H, (prefix + static_cast<char>('a' + i)).c_str());
    }
    TopoAtom* operator[](const std::string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
    TopoMarks visited() { return TopoMarks(marks.data(), marks.size()); }

    // The classification passes in the order of the whole analysis.
    void classify() {
        topo_classify(tree.root, visited());
        const int chiral = topo_has_chiral_centre(tree.root, visited());
        topo_mark_equivalent(tree.root, visited(), chiral);
        topo_near_h(tree.root, visited(), kTopoNearRange);
        topo_multiplicity(tree.root, visited());
    }

    // J(a, b) as stored on a's record; -1 when b is not among a's near H.
    double J(const std::string& a, const std::string& b) const {
        const TopoAtom* x = (*this)[a];
        const TopoAtom* y = (*this)[b];
        if (!x || !y) return -1.0;
        for (int i = 0; i < x->nearCount; ++i)
            if (x->near[i] == y) return x->J[i];
        return -1.0;
    }
};

// Captures the peaks' report stream for the lifetime of the record.
struct ShiftReportCapture {
    std::FILE* file = std::tmpfile();
    std::FILE* previous = peak_report_stream_set(file);
    ~ShiftReportCapture() {
        peak_report_stream_set(previous);
        if (file) std::fclose(file);
    }
    ShiftReportCapture() = default;
    ShiftReportCapture(const ShiftReportCapture&) = delete;
    ShiftReportCapture& operator=(const ShiftReportCapture&) = delete;
    std::string text() {
        std::string s;
        if (!file) return s;
        std::fflush(file);
        std::rewind(file);
        for (int ch; (ch = std::fgetc(file)) != EOF;) s += static_cast<char>(ch);
        std::fseek(file, 0, SEEK_END);
        return s;
    }
};
