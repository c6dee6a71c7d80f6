#include "chemistry/mol_inchi.h"

#include <dlfcn.h>
#include <inchi_api.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "chemistry/mol_file.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Bond stereo of the library for the molfile's wedge marks at the first
// atom (negated when the bond is listed at its second atom).
int wedge_stereo(int stereo) {
    switch (stereo) {
        case 1: return INCHI_BOND_STEREO_SINGLE_1UP;
        case 6: return INCHI_BOND_STEREO_SINGLE_1DOWN;
        case 4: return INCHI_BOND_STEREO_SINGLE_1EITHER;
        default: return INCHI_BOND_STEREO_NONE;
    }
}

int bond_type(int order) {
    switch (order) {
        case 1: return INCHI_BOND_TYPE_SINGLE;
        case 2: return INCHI_BOND_TYPE_DOUBLE;
        case 3: return INCHI_BOND_TYPE_TRIPLE;
        case 4: return INCHI_BOND_TYPE_ALTERN;
        default: return INCHI_BOND_TYPE_NONE;
    }
}

// Adds a bond to the adjacency list of one of its atoms (the first when it
// has room, so that a wedge keeps its sharp end there). false when both
// lists are full.
bool add_bond(std::vector<inchi_Atom>& atoms, const CtabBond& b, int type) {
    inchi_Atom& a = atoms[static_cast<std::size_t>(b.first)];
    inchi_Atom& c = atoms[static_cast<std::size_t>(b.second)];
    const int stereo = wedge_stereo(b.stereo);
    if (a.num_bonds < MAXVAL) {
        a.neighbor[a.num_bonds] = static_cast<AT_NUM>(b.second);
        a.bond_type[a.num_bonds] = static_cast<S_CHAR>(type);
        a.bond_stereo[a.num_bonds] = static_cast<S_CHAR>(stereo);
        ++a.num_bonds;
        return true;
    }
    if (c.num_bonds < MAXVAL) {
        c.neighbor[c.num_bonds] = static_cast<AT_NUM>(b.first);
        c.bond_type[c.num_bonds] = static_cast<S_CHAR>(type);
        c.bond_stereo[c.num_bonds] = static_cast<S_CHAR>(-stereo);
        ++c.num_bonds;
        return true;
    }
    return false;
}

// The library's atoms of a connection table; false with message when the
// table does not fit the library's limits.
bool library_atoms(const ConnectionTable& t, std::vector<inchi_Atom>* atoms, std::string* message) {
    if (t.atoms.size() >= 1024) {
        *message = "too many atoms for the InChI library";
        return false;
    }
    atoms->assign(t.atoms.size(), inchi_Atom{});
    for (std::size_t i = 0; i < t.atoms.size(); ++i) {
        inchi_Atom& a = (*atoms)[i];
        const CtabAtom& s = t.atoms[i];
        a.x = s.x;
        a.y = s.y;
        a.z = s.z;
        str_copy_n(a.elname, s.symbol, sizeof a.elname);
        a.num_iso_H[0] = -1;  // the library adds implicit hydrogens
        a.charge = static_cast<S_CHAR>(s.charge < -127 ? -127 : s.charge > 127 ? 127 : s.charge);
    }
    for (const CtabBond& b : t.bonds) {
        const int type = bond_type(b.order);
        if (type == INCHI_BOND_TYPE_NONE || b.first == b.second) continue;
        if (!add_bond(*atoms, b, type)) {
            *message = "too many bonds at one atom for the InChI library";
            return false;
        }
    }
    return true;
}

void assign(std::string* out, const char* text) {
    if (out) *out = text ? text : "";
}

// The InChI library, loaded with the first InChI asked for rather than with
// the program. Without it the calls are null and missing says why.
struct InchiCalls {
    decltype(&::GetStdINCHI) get = nullptr;
    decltype(&::FreeStdINCHI) free = nullptr;
    std::string missing;
};

const InchiCalls& inchi_calls() {
    static const InchiCalls calls = [] {
        constexpr const char kLibrary[] = "libinchi.so.1";
        InchiCalls c;
        void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            const char* why = dlerror();
            c.missing = std::string("InChI library ") + kLibrary + " not found: InChI strings can not be made" +
                        (why ? std::string(" (") + why + ")" : std::string());
            return c;
        }
        c.get = reinterpret_cast<decltype(&::GetStdINCHI)>(dlsym(h, "GetStdINCHI"));
        c.free = reinterpret_cast<decltype(&::FreeStdINCHI)>(dlsym(h, "FreeStdINCHI"));
        if (c.get == nullptr || c.free == nullptr) {
            c = InchiCalls{};
            c.missing = std::string("InChI library ") + kLibrary + " lacks a needed call: InChI strings can not be made";
            dlclose(h);
        }
        return c;  // kept loaded for the rest of the run
    }();
    return calls;
}

}  // namespace

int inchi_from_molfile(const char* path, std::string* inchi, std::string* aux, std::string* message) {
    assign(inchi, "");
    assign(aux, "");
    std::string text;
    ConnectionTable table;
    std::vector<inchi_Atom> atoms;
    if (ctab_read_file(path, 0, &table) != 0) {
        text = "error reading molfile";
    } else if (!table.has_end) {
        text = "missing M  END line";
    } else if (table.atoms.empty()) {
        text = "no atoms in molfile";
    } else if (inchi_calls().get == nullptr) {
        text = inchi_calls().missing;
    } else if (library_atoms(table, &atoms, &text)) {
        inchi_Input input{};
        input.atom = atoms.data();
        input.num_atoms = static_cast<AT_NUM>(atoms.size());
        inchi_Output output{};
        const int rc = inchi_calls().get(&input, &output);
        const bool ok = (rc == inchi_Ret_OKAY || rc == inchi_Ret_WARNING) && output.szInChI != nullptr &&
                        output.szInChI[0] != '\0';
        if (ok) {
            assign(inchi, output.szInChI);
            assign(aux, output.szAuxInfo);
        }
        text = output.szMessage ? output.szMessage : "";
        if (!ok && text.empty()) text = "InChI library failed";
        inchi_calls().free(&output);
        if (ok) {
            assign(message, text.c_str());
            return 0;
        }
    }
    assign(message, text.c_str());
    return -1;
}

int molfile_normalize(const char* in_path, const char* out_path) {
    std::FILE* in = in_path ? std::fopen(in_path, "r") : nullptr;
    if (in == nullptr || out_path == nullptr) {
        if (in != nullptr) std::fclose(in);
        return -1;
    }
    bool end_seen = false;
    std::string out;
    std::string line;
    while (read_text_line(in, &line)) {
        if (line.size() > 1023) line.resize(1023);
        const std::size_t cut = line.find_first_of("\r\n");
        if (cut != std::string::npos) line.resize(cut);
        if (!line.empty() && line[0] == 'A') break;
        if (!line.empty() && line[0] == 'M' && line.find("END") != std::string::npos) end_seen = true;
        if (line.find("$$") != std::string::npos) {
            end_seen = true;
            line = "M  END";
        }
        out += line;
        out += '\n';
    }
    if (!end_seen) out += "M  END\n";
    const bool read_ok = !std::ferror(in);
    std::fclose(in);
    // The new text replaces the output whole, or the old file stays.
    return read_ok && replace_file_atomically(out_path, out) == 0 ? 0 : -1;
}

void str_remove_first(std::string& text, std::string_view part) {
    if (part.empty()) return;
    const std::size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
}

namespace {

// Splits text at the first marker: text keeps what stands before it, the
// returned part starts with the marker (empty when it does not occur).
std::string split_at(std::string& text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    std::string rest = text.substr(at);
    text.resize(at);
    return rest;
}

void cut_at(std::string& text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) text.resize(at);
}

void remove_each(std::string& text, std::initializer_list<const std::string*> parts) {
    for (const std::string* p : parts) str_remove_first(text, *p);
}

}  // namespace

int inchi_layers(const std::string& inchi, std::string* layer1, std::string* layer2, std::string* layer3,
                 std::string* layer4, std::string* copy) {
    try {
        if (copy) *copy = inchi;
        if (!layer1 && !layer2 && !layer3 && !layer4) return 0;
        // The main part (version prefix dropped) and the reconnected part.
        const std::size_t slash = inchi.find('/');
        std::string a = slash == std::string::npos ? std::string() : inchi.substr(slash);
        std::string r = split_at(a, "/r");
        // Fixed-hydrogen parts, then the isotopic parts of each piece.
        std::string fa = split_at(a, "/f");
        std::string fr = split_at(r, "/f");
        const std::string ifa = split_at(fa, "/i");
        const std::string ifr = split_at(fr, "/i");
        const std::string ia = split_at(a, "/i");
        const std::string ir = split_at(r, "/i");
        std::string w = inchi;
        remove_each(w, {&fa, &ifa, &fr, &ifr});
        if (layer4) *layer4 = w;
        remove_each(w, {&ia, &ifa, &ir, &ifr});
        if (layer3) *layer3 = w;
        for (const char* m : {"/b", "/t", "/m", "/s"}) cut_at(w, m);
        if (layer2) *layer2 = w;
        for (const char* m : {"/q", "/p"}) cut_at(w, m);
        if (layer1) *layer1 = w;
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int inchi_reduce(const std::string& inchi, std::string* reduced) {
    if (!reduced) return -1;
    return inchi_layers(inchi, nullptr, reduced, nullptr, nullptr, nullptr);
}
