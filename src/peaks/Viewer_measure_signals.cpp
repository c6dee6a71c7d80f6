// The predicted 1H signal list of a topology tree, the atom and H-group
// reports, and the "TEST: Mol builder Tool" command.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "chemistry/mol_manager.h"
#include "chemistry/mol_record.h"
#include "data/dump_lib.h"
#include "data/shared_records.h"
#include "peaks/Viewer_measure_topology.h"
#include "peaks/peak_report.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

using namespace topo;

namespace {

// Size of an H's group by its group flag, 0 without one.
int group_size(const TopoAtom& h) {
    // The size bounds the callers' loops over hGroup, so an H with no group flag gives 0 and is
    // neither listed as a signal nor printed with the groups.
    if ((h.flags & H_IN_CH3) != 0) return 3;
    if ((h.flags & H_IN_CH2) != 0) return 2;
    if ((h.flags & H_IN_CH) != 0) return 1;
    return 0;
}

// The same text to the report stream and, when open, the report file.
void emit(std::FILE* report, const std::string& file_text, const std::string& console_text) {
    // The text goes through "%s" because it holds atom names; used as the format itself, a percent
    // sign in it would be read as a conversion.
    peak_report("%s", console_text.c_str());
    if (report != nullptr) std::fputs(file_text.c_str(), report);
}

// Declared apart from the definition to carry the attribute, which lets the compiler check the
// arguments from the third on against the format in the second.
void append(std::string& to, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& to, const char* format, ...) {
    // A single piece is cut at 255 characters. Long lines are built from many calls, so the limit
    // applies to the piece and not to the line.
    char piece[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    to += piece;
}

}  // namespace

// --- signal list ---------------------------------------------------------------------------------

void collect_h_signals(TopoAtom* root, TopoMarks visited, char (*names)[kTopoNameSize], int* M, int* hCount,
                       double* shift, double* jSum, HCoupling (*couplings)[kTopoMaxNear], int* count, int maxCount) {
    if (root == nullptr || count == nullptr || names == nullptr || M == nullptr || hCount == nullptr ||
        shift == nullptr || jSum == nullptr || couplings == nullptr)
        return;
    // The caller's limit is capped at the fixed signal count. New signals are added after the
    // *count already there, so a fresh list needs *count set to 0 beforehand.
    maxCount = std::min(maxCount, kTopoMaxSignals);
    // An H of a group already listed gets its visited mark here, so the walk passes it over.
    const auto take = [&](const TopoAtom* a) { visited[static_cast<std::size_t>(a->index)] = 1; };
    // Fills the slot at *count but leaves the counter alone; the walk below raises it afterwards.
    const auto start_signal = [&](const TopoAtom& g) {
        const int s = *count;
        std::snprintf(names[s], kTopoNameSize, "%s", g.name);
        M[s] = g.M;
        shift[s] = g.shift;
        jSum[s] = 0.0;
        hCount[s] = 1;
        // Every slot is reset, so the entries after the last listed coupling are empty and hold
        // nothing from an earlier use of the array.
        for (HCoupling& c : couplings[s]) c = HCoupling{};
        int listed = 0;
        for (int i = 0; i < g.nearCount; ++i) {
            const TopoAtom* p = g.near[i];
            // Zero means no estimate for both values, so shifts and couplings have to be estimated
            // before this runs. Entries are packed through listed: J values of 7.5, 0 and 7.5 give
            // two couplings and a sum of 15.0.
            if (p == nullptr || p->shift == 0.0 || g.J[i] == 0.0) continue;
            HCoupling& c = couplings[s][listed++];
            std::snprintf(c.name, sizeof c.name, "%s", p->name);
            c.shift = p->shift;
            c.J = g.J[i];
            jSum[s] += g.J[i];
        }
        return s;
    };
    topo_walk(root, visited, [&](TopoAtom& h) {
        // Exchangeable H give no signal. Once the list is full, the rest of the walk does nothing.
        if (*count >= maxCount || !has_element(&h, ELEM_H) || (h.flags & EX) != 0) return;
        const int n = group_size(h);
        // The first H reached handles its whole group. Members without EQUIV become one signal
        // each with a count of 1.
        for (int k = 0; k < n && *count < maxCount; ++k) {
            TopoAtom* g = h.hGroup[k];
            if (g == nullptr) break;
            take(g);
            const int s = start_signal(*g);
            ++*count;
            // An equivalent group becomes one signal that keeps the shift, M and couplings of the
            // member it started from. Three methyl H named H1, H2 and H3 end as "H1,H2,H3" with a
            // count of 3.
            if ((g->flags & EQUIV) == 0) continue;
            std::string joined = names[s];
            for (int m = 0; m < n; ++m) {
                TopoAtom* other = h.hGroup[m];
                if (other == nullptr || other == g) continue;
                take(other);
                joined += ",";
                joined += other->name;
            }
            // The joined text is a separate string, so the name buffer is not read while it is
            // written. Names that do not fit in kTopoNameSize are cut.
            std::snprintf(names[s], kTopoNameSize, "%s", joined.c_str());
            hCount[s] = n;
            // The other members are already part of this signal; going on would list them a second
            // time.
            break;
        }
    });
}

// Sorts a list of indices once and applies it to every parallel array, so the values of one signal
// stay together. An array added to the signal list must be reordered here as well.
void sort_h_signals(char (*names)[kTopoNameSize], int* M, int* hCount, double* shift, double* jSum,
                    HCoupling (*couplings)[kTopoMaxNear], int count) {
    if (count < 2) return;
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Largest shift first, and equal shifts keep the order in which they were collected: shifts of
    // 1.2, 3.4 and 1.2 give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return shift[a] > shift[b]; });
    const auto permute = [&](auto* array) {
        using T = std::remove_reference_t<decltype(array[0])>;
        // Reads from a copy, because writing in place would destroy values that a later position
        // still needs.
        std::vector<T> copy(array, array + count);
        for (int k = 0; k < count; ++k) array[k] = copy[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    };
    permute(M);
    permute(hCount);
    permute(shift);
    permute(jSum);
    // A name is a char array and cannot be assigned, so it takes the way through strings instead
    // of permute.
    std::vector<std::string> name_copy(names, names + count);
    for (int k = 0; k < count; ++k)
        std::snprintf(names[k], kTopoNameSize, "%s", name_copy[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])].c_str());
    // The coupling table is copied flat, with the row of signal k starting at k * kTopoMaxNear.
    // Whole rows are moved, so the order of the couplings within a signal stays as it was.
    std::vector<HCoupling> coupling_copy(static_cast<std::size_t>(count) * kTopoMaxNear);
    for (int k = 0; k < count; ++k)
        std::copy(couplings[k], couplings[k] + kTopoMaxNear, coupling_copy.begin() + static_cast<std::ptrdiff_t>(k) * kTopoMaxNear);
    for (int k = 0; k < count; ++k) {
        const auto from = coupling_copy.begin() + static_cast<std::ptrdiff_t>(order[static_cast<std::size_t>(k)]) * kTopoMaxNear;
        std::copy(from, from + kTopoMaxNear, couplings[k]);
    }
}

void print_h_signals(const char (*names)[kTopoNameSize], const int* M, const int* hCount, const double* shift,
                     const double* jSum, int count, std::FILE* report) {
    static constexpr char kHead[] = "\nAnalysis of mol file\n";
    emit(report, kHead, kHead);
    // The printed number is the position in the arrays, so it follows the shifts only if
    // sort_h_signals has run before.
    for (int k = 0; k < count; ++k) {
        char line[128];
        std::snprintf(line, sizeof line, "%-2d: %-12s  M: %2d  shift: %4.2f  H: %d, J: %4.2f\n", k, names[k], M[k],
                      shift[k], hCount[k], jSum[k]);
        emit(report, line, line);
    }
}

// --- atom report -----------------------------------------------------------------------------------

namespace {

// One atom's line in its report-file and console forms.
void atom_line(const TopoAtom& a, bool indented, int range, std::FILE* report) {
    // Both forms carry the same facts and differ in spacing only, so a new item has to go into
    // both strings.
    std::string file, console;
    const auto both = [&](const char* f, const char* c) {
        file += f;
        console += c;
    };
    // Both formats put "atom" after 13 characters (4 + 8 + 1 and 8 + 5), so indented and plain
    // lines stay aligned for names of up to eight characters.
    if (indented)
        append(file, "    %-8s atom %2d ", a.name, a.index);
    else
        append(file, "%-8s     atom %2d ", a.name, a.index);
    console = file;
    if (has_element(&a, ELEM_C)) {
        if ((a.flags & CH) != 0) both("  CH ", "   CH ");
        if ((a.flags & CH2) != 0) both("  CH2", "   CH2");
        if ((a.flags & CH3) != 0) both("  CH3", "   CH3");
        if ((a.flags & SP3) != 0) both("  SP3", "   SP3");
        if ((a.flags & SP2) != 0) both("  SP2", "   SP2");
        if ((a.flags & SP) != 0) both("  SP ", "   SP ");
        if ((a.flags & CHIRAL) != 0) both("  CHIRAL ", "  CHIRAL ");
        if ((a.flags & proCHIRAL) != 0) both("  proCHIRAL ", "  proCHIRAL");
    }
    if (has_element(&a, ELEM_H)) {
        if ((a.flags & EX) != 0) both("  EX    ", " EX ");
        if ((a.flags & EQUIV) != 0) both("  EQUIV ", " EQUIV ");
        std::string tail;
        // The range is used just as a label for the count; no neighbour is filtered by it here.
        if (a.nearCount > 0) append(tail, "  N(<=%d)= %d  ", range, a.nearCount);
        if (a.M != 0) append(tail, "  M=%d  ", a.M);
        for (int i = 0; i < a.nearCount; ++i)
            if (a.near[i] != nullptr) append(tail, "  %s (%d, %4.1f)", a.near[i]->name, a.nearDist[i], a.J[i]);
        file += tail;
        console += tail;
    }
    file += "\n";
    console += "\n";
    emit(report, file, console);
}

// Prints the atom, then its childless children indented below it, and only then descends into the
// larger branches. A methyl carbon is thus followed directly by its H, before any other part of
// the tree.
void atom_report_from(TopoAtom& a, TopoMarks visited, int range, std::FILE* report) {
    auto& mark = visited[static_cast<std::size_t>(a.index)];
    if (mark != 0) return;
    mark = 1;
    atom_line(a, false, range, report);
    for (int i = 0; i < a.childCount; ++i) {
        TopoAtom* c = a.child[i];
        // Leaves are marked here because the recursion below skips children without children and
        // would not mark them.
        if (c == nullptr || c->childCount != 0 || visited[static_cast<std::size_t>(c->index)] != 0) continue;
        visited[static_cast<std::size_t>(c->index)] = 1;
        atom_line(*c, true, range, report);
    }
    for (int i = 0; i < a.childCount; ++i)
        if (a.child[i] != nullptr && a.child[i]->childCount != 0) atom_report_from(*a.child[i], visited, range, report);
}

}  // namespace

void print_atom_analysis(TopoAtom* root, TopoMarks visited, int range, std::FILE* report) {
    // Atom indices are used on visited without a further check, so a span that is too short ends
    // the report before it starts.
    if (root == nullptr || visited.size() < static_cast<std::size_t>(kTopoMaxAtoms)) return;
    // This report does its own recursion and not topo_walk, so the marks of an earlier walk must
    // be cleared here or atoms would be missing.
    std::fill(visited.begin(), visited.end(), std::uint8_t{0});
    atom_report_from(*root, visited, range, report);
}

void print_h_groups(TopoAtom* root, TopoMarks visited, std::FILE* report) {
    // An H of a group already printed gets its visited mark here, so the walk passes it over.
    topo_walk(root, visited, [&](TopoAtom& h) {
        if (!has_element(&h, ELEM_H) || (h.flags & EX) != 0) return;
        const int n = group_size(h);
        // Leaves before the blank line, so ungrouped H leave no gaps in the report.
        if (n == 0) return;
        emit(report, "\n", "\n");
        for (int k = 0; k < n; ++k) {
            const TopoAtom* g = h.hGroup[k];
            if (g == nullptr) break;
            std::string head;
            append(head, "%-8s ", g->name);
            std::string file = head, console = head;
            // EQUIV takes precedence when both flags are set. The blank version has the same width
            // as the labels, 8 characters in the file and 7 on the console, which keeps M in one
            // column.
            if ((g->flags & EQUIV) != 0) {
                file += "  EQUIV ";
                console += " EQUIV ";
            } else if ((g->flags & SIMIL) != 0) {
                file += "  SIMIL ";
                console += " SIMIL ";
            } else {
                file += "        ";
                console += "       ";
            }
            std::string tail;
            append(tail, "  M=%d ", g->M);
            if (g->shift != 0.0) append(tail, "  S=%.2f\n", g->shift);
            emit(report, file + tail, console + tail);
            visited[static_cast<std::size_t>(g->index)] = 1;
        }
    });
}

// --- "TEST: Mol builder Tool" ----------------------------------------------------------------------

namespace {

// The flag bit is masked out before comparing, so a molecule object counts with or without it.
// Null is not a molecule.
bool is_molecule(const ViewerObject* o) { return o != nullptr && (o->kind & ~kKindFlag) == kKindMolecule; }

// The current object or its attached object when it is a molecule, else the
// viewer's first molecule object.
ViewerObject* builder_molecule(ViewerState* state) {
    // What the user has selected comes first; the search through the viewer is the fallback and
    // may find nothing.
    if (is_molecule(state->current)) return state->current;
    if (state->current != nullptr && is_molecule(state->current->attached)) return state->current->attached;
    return first_object_of_kind(state, kKindMolecule);
}

}  // namespace

void mol_builder_test_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    char path[kFileNameSize] = {};
    std::string access;
    // The report is made in memory and replaces an older one whole.
    MemoryStream stream;
    // A null report does not end the command: the analysis still runs, and emit then writes to the
    // report stream alone. The file handle belongs to stream and is not closed here.
    std::FILE* report = session_file_path(path, sizeof path, kMolBuilderFile) == 0 &&
                                io_ask_file_access("Mol builder report", path, 0, "w", nullptr, &access) == 1
                            ? stream.get()
                            : nullptr;
    ViewerObject* object = builder_molecule(state);
    MoMolManager* view = object != nullptr ? object_molecule(object, 0) : nullptr;
    if (view == nullptr || view->current == nullptr) {
        msg_info(kMolBuilderNoMolecule);
        return;
    }
    // The command wants just the printed analysis, so no result arrays are passed.
    mol_shift_analysis_molecule(view->current, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, report);
    std::string text;
    // Without file access there is nothing to store, and no text window opens.
    if (report == nullptr || !stream.take(&text)) return;
    if (replace_file_atomically(path, text) != 0) {
        const std::string message = std::string(path) + " could not be opened for w access";
        msg_info(message.c_str());
        return;
    }
    // Reached only after the replacement succeeded, so the window is not opened on a report that
    // could not be written.
    show_text_window(path, 0, -1);
}
