#pragma once
// Plot handlers of the object kinds (the object's plot_handler), called by
// the plot, print and copy commands. Not part of this build yet: each logs
// "not available in this build" once and plots nothing.
struct ShellRecord;
struct ViewerObject;

void plot_object_1d(ShellRecord* window, ViewerObject* object, int output);
void plot_object_2d(ShellRecord* window, ViewerObject* object, int output);
void plot_object_lcms(ShellRecord* window, ViewerObject* object, int output);
void plot_object_3d(ShellRecord* window, ViewerObject* object, int output);
void plot_object_molecule(ShellRecord* window, ViewerObject* object, int output);
