#pragma once
// The services table of viewer/model/model_services.h (molecule viewer, peak
// cursor, statistics tool, file search, data projects, match panels, 3D
// plots) with the registration of the real functions, which only the viewer
// start and tests make.
#include <memory>

#include "tools/SampleRack.h"
#include "viewer/model/model_services.h"
#include "vuvod/match_run.h"

// Registers the real functions (the viewer start calls this); slots that the
// tool folders registered before stay.
void viewer_services_register_defaults();

