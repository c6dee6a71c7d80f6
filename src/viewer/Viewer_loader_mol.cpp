// Loader branch of molecules (MOL, SD-file entries, PDB, XPLOR).
#include <string>

#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer_loader_internal.h"

namespace loader_detail {

Turn load_molecule(const LoadCall&, int, std::string& name, const std::string& lower, bool q) {
    if (!q && !contains(lower, "db:") && file_exists(name.c_str()) != 0) return Turn::kStop;
    return not_in_build("molecule loading");
}

}  // namespace loader_detail
