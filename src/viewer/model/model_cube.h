#pragma once
// The cube state of 3D data sets: what the object model keeps per cube data
// set beside its record (open data file, reduced cube, submatrix cache,
// planes per orientation, the cube view), held in the object's heap block
// and released with the object, and the queries of it the tools use.
//
// GUI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/cpr_reader.h"
#include "data/object3d_records.h"

struct DataSet3D;
struct ViewerObject;

namespace cube_detail {

inline constexpr int kPeakLabelSlots = 16384;

struct CubeState {
    CubeState() = default;
    CubeState(const CubeState&) = delete;
    CubeState& operator=(const CubeState&) = delete;
    ~CubeState();
    int fd = -1;                       // open data file, -1 none
    std::vector<int32_t> cube;         // the reduced cube of the 3D picture
    int cube_loaded = 0;               // cube holds the data of the cube region
    std::vector<int32_t> cache_words;  // storage of the submatrix cache
    SubmatrixCache cache;
    int32_t planes[3] = {};            // planes per orientation
    int32_t orientation = -1;          // orientation the cube view returns to, -1 none
    // the cube view
    std::unique_ptr<Object3D> cloud;   // contour object or box, in view coordinates
    std::unique_ptr<Object3D> peaks;   // peaks inside the cube region and two corners
    std::vector<std::string> labels;   // names of the peaks of the peak cloud
    int view_size = 0;
    float zoom = 0.55f;
    std::vector<float> initial_x, initial_y, initial_z;
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // the shown plane's displayed region
    std::vector<int32_t> plane_display;
};

// The state of data set i of o, null when it has none.
CubeState* cube_state(const ViewerObject* o, int i);
// A fresh state for data set i of o, without a data file (replacing any it
// had); null when i holds no cube.
CubeState* attach_cube_state(ViewerObject* o, int i);
// The state slot of cube record d in o (made empty when missing), after
// the states of data sets the object no longer holds were dropped. Null
// when o's heap block holds something else.
std::unique_ptr<CubeState>* cube_state_slot(ViewerObject* o, const DataSet3D* d);

}  // namespace cube_detail

// Planes of orientation 0, 1, 2 of data set i (the cube's sizes along axis
// 3, 2, 1); -1 when the data set has no cube state.
int planes_per_orientation(const ViewerObject* object, int i, int orientation);
// The open data file of cube data set i (-1 none or compressed only).
int cube_data_file(const ViewerObject* object, int i);
// Frees the cube state of data set i (closes its data file); the data set
// itself stays. The states go with the object (its heap block); a removed
// data set's state goes at the next set-up of the object or with this.
void release_3d_data_set(ViewerObject* object, int i);
// The orientation a cube view returns to (-1 none), per data set.
int remembered_orientation(const ViewerObject* object, int i);
void set_remembered_orientation(ViewerObject* object, int i, int orientation);
// The source name of a derived data set (the cube's path), "" when none.
const char* derived_source_name(ViewerObject* object, int i);
