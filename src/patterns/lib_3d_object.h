#pragma once
// 3D objects of cubes and the coordinate arrays they share with the
// molecule viewer: the Object3D record (the contents of a cube's "3dobj"
// companion), its box, fitting and rotation into a view, the depth colour
// tables and drawing on the screen.
//
// Coordinates are f32 view units. Matrices are row-major f32; the 16-value
// matrices of transform_xyz take points as rows (x y z 1) from the left.
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/object3d_records.h"

struct GrRect;
struct SpectrumHeader;

// Fills the record field by field from the image of a "3dobj" file as
// cube3d_load_contours gives it: every 32-bit word back in host order, so
// the image has the bytes object3d_to_words made, texts included. -1 when
// words is too short or object3d_image_check refuses the image (record
// untouched then).
int object3d_from_words(Object3D* object, std::span<const int32_t> words);

// --- coordinate arrays ------------------------------------------------------------

// Adds the offsets to every point.
void translate_xyz(std::span<float> x, std::span<float> y, std::span<float> z, int n, float dx, float dy, float dz);
// Multiplies every coordinate by factor.
void scale_xyz(std::span<float> x, std::span<float> y, std::span<float> z, int n, float factor);
// Applies the 16-value matrix to every point.
void transform_xyz(std::span<float> x, std::span<float> y, std::span<float> z, int n,
                   std::span<const float, 16> m);

// --- 3D objects -------------------------------------------------------------------

// Centres the points on the middle of the extent of the contour and box
// points (scale and label points excluded) and scales each axis to
// size x factor / extent (1 where the extent is 0); all points move.
void fit_point_cloud_to_view(Object3D* object, float width, float height, float depth, float factor);
// x' = x m0 + y m3 + z m6, y' = x m1 + y m4 + z m7, z' = x m2 + y m5 + z m8.
void rotate_point_cloud(Object3D* object, std::span<const float, 9> m);
// Copy point_count coordinates out of / into the object; nothing happens
// when an array is empty or shorter than the point count.
void point_cloud_get_xyz(const Object3D* object, std::span<float> x, std::span<float> y, std::span<float> z);
void point_cloud_set_xyz(Object3D* object, std::span<const float> x, std::span<const float> y,
                         std::span<const float> z);
// The box of a cube of edge size: 8 corners, 12 edges and the three faces
// through corner 0 as closed outlines (24 segment pairs).
void point_cloud_from_cube_box(Object3D* object, float size);

// Depth colour tables: P 128-135, N 136-143, S 144-151, Q 152-159, each
// 2,048 entries looked up at 1,023 + (int)z.
enum class DepthTable { P = 0, N = 1, S = 2, Q = 3 };
// Fills the four tables for a view of width pixels.
void init_3d_level_colours(int width);
// The colour of table t for depth z.
int depth_colour(DepthTable t, float z);

// Draws the object into rect {x, y, w, h} (y up from the window's bottom).
// Style -1: box and positive contours P, negative N, scales and labels S;
// 0 all S; 1 all N; 2 all P; 3 all Q; other all P.
void draw_3d_object(const Object3D* object, const GrRect& rect, int style);

// ppm of 1-based point index along cube axis 0-2 (low + width - index x
// step); -1.0 for another axis or no header.
double cube_axis_ppm(const SpectrumHeader* header, double index, int axis);

// --- coordinate arrays and the stored image ------------------------------------------

// Centres and scales the arrays into a view box of width x height x depth:
// per axis factor size x factor / range (1 for a range of 0); a flat set (z
// all 0) takes the smaller of the x and y factors for z; the z factor is
// multiplied by 0.8; with uniform set all three become the smallest. A
// matrix of 16 values or more (empty: none) receives the same mapping for
// transform_xyz.
void scale_xyz_to_view(std::span<float> x, std::span<float> y, std::span<float> z, int n, float width,
                       float height, float depth, float factor, std::span<float> matrix, int uniform);
// Turns every point by angle degrees about one axis: '3' or 'X' (z and y
// turn), '1' or 'Y' (z and x), '2' or 'Z' (x and y); any other code
// changes nothing.
void rotate_xyz_axis(std::span<float> x, std::span<float> y, std::span<float> z, int n, char axis, double angle);

// Fields of the 657,876-byte image in their order: byte offset, value type
// and count.
enum class ImageValue { Int32, Float32, Char };
struct Object3DImageField {
    std::size_t offset;
    ImageValue type;
    std::size_t count;
};
inline constexpr int kObject3DImageWords = kObject3DBytes / 4;

// The image of the record in host order, field by field (the data-file
// writer swaps every word for a data set of the other byte order). words
// holds at least kObject3DImageWords entries; nothing is written otherwise.
void object3d_to_words(const Object3D& object, std::span<int32_t> words);
// 0 when the counts and pair indices of an image fit the record: points
// 0..32,767, scale + label points within them, label points at most 127,
// the segment ends within 0..32,768 with the positive end at most the
// contour end, level pair counts not negative and every pair up to the
// larger segment end naming points below the point count; else -1.
int object3d_image_check(std::span<const int32_t> words);
// Asks "Store contours for usage with other commands (yes) ?" and writes
// the image as the data set's "3dobj" companion. 0 written, -1 not.
int object3d_store(SpectrumHeader* header, const Object3D& object);
// The stored object of the data set when its "3dobj" is not older than the
// data, of the right size and passes object3d_image_check. 0, or -1 with
// the record untouched.
int object3d_load(SpectrumHeader* header, Object3D* object);

// Sets the font size class of labels and puts its font into use at once
// on the current drawing target (window or pixmap), whose clip is dropped.
void use_label_font_size(int font_class);
