#include "viewer/Viewer_ref_scale.h"

#include "toolkit/unbuilt.h"

int apply_ref_scale(ShellRecord*, ViewerObject*, int) { return not_available_in_build("apply_ref_scale"); }
