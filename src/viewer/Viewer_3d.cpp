// 3D cubes in the viewer: loading, set-up and drawing of a cube object.
#include <string>

#include "viewer/Viewer_loader_internal.h"

namespace loader_detail {

Turn load_3rrr(const LoadCall&, int, std::string&, SpectrumHeader&) { return not_in_build("3D loading"); }

}  // namespace loader_detail
