#pragma once
// The 3D object record of cubes (the contents of a cube's "3dobj"
// companion). Record only; the operations are in patterns/lib_3d_object.h.
#include <cstdint>

inline constexpr int kObject3DPoints = 32768;
inline constexpr int kObject3DSegments = 32768;
inline constexpr int kObject3DLabels = 128;
inline constexpr int kObject3DNameSize = 16;
inline constexpr int kObject3DBytes = 657876;

// Origins of an Object3D.
inline constexpr int kObject3DComputed = 1;  // computed from the data or read from "3dobj"
inline constexpr int kObject3DBox = 2;       // the cube box only

// One 3D object: points, segment pairs between them, per-level counts,
// scan and drawing switches, label texts and axis names. Axes: x runs along
// w3, y along w1 and z along w2 of the cube.
struct Object3D {
    int32_t reserved = 0;
    int32_t point_count = 0;       // at most 32,767
    int32_t scale_points = 0;      // axis-scale points after the contour and box points
    int32_t label_points = 0;      // the last points, at most 127
    int32_t contour_end = 0;       // segment pairs [0, contour_end): box and contours
    int32_t positive_end = 0;      // box and positive contours before it
    int32_t segment_end = 0;       // all segments including the axis scales
    float x[kObject3DPoints] = {};
    float y[kObject3DPoints] = {};
    float z[kObject3DPoints] = {};
    float plane_coordinate = 0.0f;  // running plane coordinate while planes are scanned
    int32_t segments[kObject3DSegments][2] = {};
    int32_t level_values[32] = {};  // level of level numbers 1-31
    int32_t level_pairs[32] = {};   // segment pairs of level numbers 1-31
    int32_t origin = 0;             // kObject3DComputed or kObject3DBox
    char scan_w1w2 = 'y';
    char scan_w1w3 = 'y';
    char scan_w2w3 = 'y';
    char reserved_flag = 0;
    char smooth = 'n';
    char scales = 'y';
    char labels[kObject3DLabels][kObject3DNameSize] = {};
    char axis_names[3][kObject3DNameSize] = {{'1'}, {'2'}, {'3'}};
    char reserved_tail[50] = {};
    int32_t cube_region[18] = {};
};
