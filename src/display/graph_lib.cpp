#include "display/graph_lib.h"

// No point display can be made in this build, so there is nothing to free.
void point_display_free(PointDisplay** ref) {
    if (ref != nullptr) *ref = nullptr;
}

MoMolManager* point_display_molecule(PointDisplay*) { return nullptr; }
