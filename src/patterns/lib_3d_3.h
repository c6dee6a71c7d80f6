#pragma once
// Plane geometry of 3D and 4D cubes: the region and 2D header of a plane
// orientation, the plane buffers with the shared contour mark buffer (the
// plane cache), and the size of the submatrix cache for reading planes.
//
// Orientations: 0 w1w2, 1 w1w3, 2 w2w3 (3D and 4D), 3 w1w4, 4 w2w4, 5 w3w4
// (4D). A plane header keeps the cube's dimension code (4 or 8, else 0) in
// aux_code and its orientation in aux_int; both are 0 in other headers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct CubeRegion;
struct Region;
struct DataSet3D;
struct SpectrumHeader;

// {first, last row, first, last column} of the plane's two cube axes. An
// orientation outside 0-5 leaves region unchanged.
void plane_region_of_cube(const CubeRegion* cube, Region* region, int orientation);

// The 2D header of one orientation derived from the cube header. With
// display_size set the plane's reduced sizes are its full sizes and entry 2
// becomes 262,144.
void plane_header_from_cube(const SpectrumHeader* cube, SpectrumHeader* plane, int orientation, int display_size);

// Largest plane in points: 2D the product of the two reduced sizes; 3D the
// largest of SI0*SI1, SI0*SI2, SI1*SI2; 4D the largest SIi*SIj; else 0.
int32_t max_plane_size(const SpectrumHeader* header);

// Gives each buffer room for the largest plane (max_plane_size words plus
// 1,024 bytes) and makes the contour mark buffer large enough: 0 when it
// already was (its first 262,144 cells set to -1), 1 when it was grown, -1
// out of memory ("Memory resources insufficient"; buffers sized before the
// failure keep their size).
int alloc_plane_buffers(const SpectrumHeader* header, std::span<std::vector<int32_t>> buffers);
// Frees the buffers; release set also returns the mark buffer to the
// start-up block.
void free_plane_buffers(std::span<std::vector<int32_t>> buffers, int release);

// Makes a heap mark buffer of points cells (all -1) current: 1, or -1 out of
// memory (the start-up block stays current).
int contour_mark_buffer_grow(int32_t points);
// Frees the heap mark buffer and makes the start-up block current again.
void contour_mark_buffer_release();

// Bytes of the submatrix cache that reading a plane of any orientation
// needs: the largest of the three slabs of tiles a plane crosses, capped at
// 33,554,432 with an information text.
int32_t cache_size_3d(const SpectrumHeader* header);

// --- plane positions and selection ---------------------------------------------

// ppm of plane_index along the axis the orientation holds fixed (0: w3,
// 1: w2, 2: w1): low + width - index x step. -1.0 for another orientation.
double plane_position_ppm(const SpectrumHeader* header, int plane_index, int orientation);
// The plane nearest to ppm (1..SI of the fixed axis), 0 when none.
int32_t plane_index_from_ppm(const SpectrumHeader* header, double ppm, int orientation);
// Title of the current plane of a cube data set ("w1w2 plane %d (%7.3f)"
// with its position in ppm) into out; empty when no plane is shown.
void plane_title_text(const DataSet3D* cube, char* out, std::size_t out_size);
// Asks for a plane ("p10" plane 10, "8.5" the plane at 8.5 ppm) under the
// caller's prompt or the standard one. 0 on cancel (plane unchanged) or
// when no plane results; for "p<n>" the count of values read, n stored
// without a range check; for a ppm value the plane found (0 outside).
int select_plane_dialog(const SpectrumHeader* header, int orientation, int32_t* plane, const char* prompt);
// For each point of region (1-based rows and columns of a plane with
// row_length columns), in row order, into consecutive output entries:
// factor 0.0 copies the value; another factor adds trunc(value x factor)
// with the sum saturated to the int32 range. Points outside plane or
// output are not touched.
void add_plane_region(int row_length, const Region* region, std::span<const int32_t> plane,
                      std::span<int32_t> output, double factor);
