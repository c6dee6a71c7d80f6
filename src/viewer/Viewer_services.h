#pragma once
// The services table of viewer/model/model_services.h (the attribute-table
// choice of the statistics tool) with the registration of the real function,
// which only the viewer start and tests make.
#include "viewer/model/model_services.h"

// Registers the real functions (the viewer start calls this); slots that the
// tool folders registered before stay.
void viewer_services_register_defaults();

