#pragma once
// The services table of viewer/model/model_services.h (molecule view
// commands, attribute-table choice, file search) with the registration of the
// real functions, which only the viewer start and tests make.
#include "viewer/model/model_services.h"

// Registers the real functions (the viewer start calls this); slots that the
// tool folders registered before stay.
void viewer_services_register_defaults();

