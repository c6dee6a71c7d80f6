#include "patterns/Viewer_multiplet.h"

#include "toolkit/unbuilt.h"

int read_multiplets(const SpectrumHeader*, std::vector<Multiplet>*, int*) {
    return not_available_in_build("read_multiplets");
}

int write_multiplets(const SpectrumHeader*, int, const Multiplet*) { return not_available_in_build("write_multiplets"); }
