#include "chemistry/Viewer_MS.h"
#include "chemistry/mol_manager.h"
#include "toolkit/unbuilt.h"

int mol_ensure_local_file(MoMolManager*) { return -1; }
int mol_load_for_point_display(MoMolManager*, const PointDisplay*, std::span<const std::string>) { return 0; }
void mol_reset_view(MoMolManager*) {}
void mol_depth_thresholds(Molecule*) {}
void mol_scale_all(Molecule*, int, float) {}
int mol_nearest_atom(const Molecule*, int, int) { return -1; }
int mol_atom_index_by_name(const Molecule*, const char*) { return -1; }
void mol_clear_atom_marks(Molecule*, std::uint8_t*) {}
void mol_draw_atom_mark(const MoMolManager*, const Molecule*, int) {}
void mol_vdw_radii(Molecule*) {}
int mol_rotate_with_mouse(MoMolManager*) { return not_available_in_build("mol_rotate_with_mouse"); }
int mol_track_pointer(const GrRect&, Molecule*, int, float, std::uint8_t*, int, int) { return 0; }
void mol_track_move(const GrRect&, Molecule*, int, std::uint8_t*, int) {}
void mol_transform_all(Molecule*, int, std::span<const float, 16>) {}
void mol_rotate_axis_all(Molecule*, int, char, double) {}
void mol_translate_all(Molecule*, int, float, float) {}
int mol_read_coordinates(MoMolManager*, const char*) { return not_available_in_build("mol_read_coordinates"); }
void mol_scale_all(MoMolManager*, float, float) {}
int simple_plot_mol(MoMolManager*, int, int, int, int) { return not_available_in_build("simple_plot_mol"); }
