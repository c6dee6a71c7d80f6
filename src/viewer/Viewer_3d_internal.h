#pragma once
// What the 3D viewer code keeps per cube data set beside its record: the
// cube state of the object model, with the 3D object operations.
#include "patterns/lib_3d_object.h"
#include "viewer/model/model_cube.h"

