#pragma once
// What the 3D viewer code keeps per cube data set beside its record.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/cpr_reader.h"
#include "patterns/lib_3d_object.h"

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

}  // namespace cube_detail
