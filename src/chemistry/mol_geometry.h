#pragma once
// Plane geometry of pointer drags in the molecule and cube views.

// Direction of the movement (dx, dy) in radians: vertical moves -pi/2
// (dy <= 0) or pi/2, horizontal ones 0 or pi (dx < 0), else atan(dy/dx)
// plus pi when dx < 0.
double vector_angle(double dx, double dy);
