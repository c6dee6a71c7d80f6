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

// The run of an index file through the hyphenation_open_run slot; null when
// the slot is empty.
std::unique_ptr<HyphenationRun> svc_hyphenation_open_run(char* path, int check);
