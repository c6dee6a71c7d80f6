#pragma once
// The viewer's object model: the root of the running tool window, the
// viewer state with its objects, the data-set records by kind, input modes
// and the data-set accessors through which every other module reaches a
// data set.
//
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/ms_records.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "platform/win_types.h"
#include "display/display_types.h"
#include "data/multiplet_records.h"
#include "data/peak_records.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_history.h"

struct ShellRecord;
struct ToolButton;
struct Pattern;
struct ViewerObject;
struct ViewerState;

// Records owned by other modules; the viewer keeps them by pointer and
// releases them through their owners.
struct MoMolManager;     // molecule view (chemistry)
struct PointDisplay;     // point plot of a statistics-plot data set (display)
struct MatchRun;         // match-panel buffers of an object (vuvod)
struct KbCompound;       // profiling knowledge-base compound (not owned)
struct QuantBlock;       // profiling quantification of a compound (not owned)
struct statObject;       // statistics workspace (owned by the statistics tool)
struct HyphenationRun;   // LC-NMR-MS run of the tool (freed with the state)

struct MolManagerRelease {
    void operator()(MoMolManager* p) const;
};
struct PointDisplayRelease {
    void operator()(PointDisplay* p) const;
};
struct MatchRunRelease {
    void operator()(MatchRun* p) const;
};
using MolManagerPtr = std::unique_ptr<MoMolManager, MolManagerRelease>;
using PointDisplayPtr = std::unique_ptr<PointDisplay, PointDisplayRelease>;
using MatchRunPtr = std::unique_ptr<MatchRun, MatchRunRelease>;

// --- limits and codes -----------------------------------------------------------

inline constexpr int kMaxObjects = 256;
inline constexpr int kMaxDataSets = 256;
inline constexpr int kAllObjects = 257;          // "all" in drawing, release and scaling
inline constexpr int kRecentFiles = 4;
inline constexpr std::size_t kRecentFileSize = 192;
inline constexpr std::size_t kStateNameSize = 257;
inline constexpr std::size_t kDataSetLabelSize = 256;
inline constexpr std::size_t kMoleculeNameSize = 256;
inline constexpr std::size_t kKindNameSize = 16;  // 15 characters and the terminator
inline constexpr int kMaxStatObjects = 32;
inline constexpr int kMaxCompounds = 512;
inline constexpr int kMaxMenuIds = 20;
inline constexpr int kMaxFileMenuIds = 32;

// ObjectKind: bit code of what an object shows. kKindFlag is masked off by
// every kind test unless a caller says otherwise.
using ObjectKind = int32_t;
inline constexpr ObjectKind kKindMolecule = 0x1;
inline constexpr ObjectKind kKind1D = 0x2;
inline constexpr ObjectKind kKind2D = 0x4;
inline constexpr ObjectKind kKind3D = 0x8;
inline constexpr ObjectKind kKind4D = 0x10;
inline constexpr ObjectKind kKindUv1D = 0x20;
inline constexpr ObjectKind kKindUv2D = 0x40;
inline constexpr ObjectKind kKindFlag = 0x80;
inline constexpr ObjectKind kKindHistogram = 0x100;
inline constexpr ObjectKind kKindGeneric = 0x200;
inline constexpr ObjectKind kKindChromatogram = 0x400;
inline constexpr ObjectKind kKindMs1D = 0x800;
inline constexpr ObjectKind kKindMs2D = 0x1000;   // LC-MS
inline constexpr ObjectKind kKindLoading = 0x2000;
inline constexpr ObjectKind kKindStatPlot = 0x4000;

// Kind groups of the data-set records.
inline constexpr ObjectKind kKinds1D = 0x2 | 0x20 | 0x100 | 0x400 | 0x2000;
inline constexpr ObjectKind kKinds1DPeaks = 0x2 | 0x20 | 0x400 | 0x2000;
inline constexpr ObjectKind kKinds2D = 0x4 | 0x40 | 0x200;
inline constexpr ObjectKind kKindsMs = 0x800 | 0x1000;

// Current-plane codes of 3D and 4D data sets.
inline constexpr int kPlaneCube = 1024;     // 3D display of the cube
inline constexpr int kPlaneNone = 2048;     // nothing chosen yet (value at creation)
inline constexpr int kPlaneNone4D = 4096;   // 4D: no plane

// Origin codes of data sets.
inline constexpr int kOriginDerived = 1024;
inline constexpr int kOriginSoapClient = 4096;
inline constexpr int kOriginSoapServer = 8192;
inline constexpr int kOriginExternal = 16384;

// Attached-child marker of an object attached to another.
inline constexpr int32_t kAttachedMarker = 0x40000000;

// Input modes.
inline constexpr int kInputNew = 0;
inline constexpr int kInputReplaceCurrent = 1;
inline constexpr int kInputAddSameKind = 2;
inline constexpr int kInputReplaceLast = 3;
inline constexpr int kInputReplaceAll = 4;
inline constexpr int kInputAttach = 5;
inline constexpr int kInputReplaceAttached = 6;
inline constexpr int kInputReplaceLastOfKind = 8;
inline constexpr int kInputReplaceNthOfKind = 16;
inline constexpr int kInputRemoveLast = 32;

// Button-group placement words of the state, in this order.
enum ButtonGroup : int {
    kGroupEdit = 0,
    kGroupEditAdvanced = 1,
    kGroupMolecule = 2,
    kGroup3DEdit = 3,
    kGroupToolButtons = 4,
    kButtonGroups = 5
};

// --- data-set records ---------------------------------------------------------------

// Axis block of a data set (axis sizes and scales of the display).
struct DataSetAxisBlock {
    int32_t words[32] = {};
};

// Auxiliary record of a 2D data set.
struct DataSetAuxRecord {
    int32_t words[16] = {};
};

// Fixed axis limits of a statistics plot: switch, lower and upper limit.
struct StatAxisLimit {
    int32_t fixed = 0;
    float low = 0.0f;
    float high = 0.0f;
};

// Base of the kind-specific data-set records (a data set belongs to exactly
// one object).
struct DataSet {
    DataSet() = default;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    virtual ~DataSet() = default;
};

// 1D NMR, 1D UV, histogram, chromatogram, loading plot.
struct DataSet1D : DataSet {
    SpectrumHeader header{};
    Region region{};
    int32_t source_index = 0;            // -1 for data made in memory
    TraceView trace;
    std::vector<int32_t> points;         // one per point
    std::vector<int32_t> points_2;       // second point array
    // Data movement of the pattern editor: the points as first moved, then
    // one overwritten mark per point (2 x SI; empty until first moved).
    std::vector<int32_t> moved_points;
    PeakBlock peaks;
    std::vector<Multiplet> multiplets;
    int32_t multiplets_changed = 0;      // multiplet list must be written back
    std::string info;                    // information text
    std::string info_2;                  // second legend text
    std::string description;
    char label[kDataSetLabelSize] = {};
    char molecule_name[kMoleculeNameSize] = {};
    int32_t threshold = 0;
    FitRecord fits;                      // integral records
};

// 2D NMR, 2D UV, generic / covariance.
struct DataSet2D : DataSet {
    SpectrumHeader header{};
    Region region{};
    DataSetAxisBlock axes;
    std::vector<int32_t> display_block;  // reduced display block, at most 65,536 cells
    std::vector<int32_t> matrix;         // full data matrix, rows x columns
    int32_t source_index = 0;
    ContourLevels initial_levels;
    ContourLevels levels;
    ContourColours colours;
    PlotParams axis_record{};
    PeakBlock peaks;
    std::string info;
    std::string info_2;
    std::string description;
    char label[kDataSetLabelSize] = {};
    char molecule_name[kMoleculeNameSize] = {};
    DataSetAuxRecord aux;
    int32_t threshold = 0;
};

// 3D NMR (planes 0, 1, 2: the w1w2, w1w3 and w2w3 orientations).
struct DataSet3D : DataSet {
    SpectrumHeader cube_header{};
    SpectrumHeader plane_headers[3]{};
    Region plane_regions[3]{};
    int32_t cube_region[18] = {};        // six first and six last bounds of the cube
    DataSetAxisBlock axes;
    int32_t current_plane = kPlaneNone;  // 0, 1, 2, kPlaneCube, kPlaneNone
    int32_t plane_index[3] = {};         // per orientation
    float plane_position[3] = {};        // per orientation
    int32_t source_index = 0;
    ContourLevels initial_levels;
    ContourLevels levels;
    ContourColours colours;
    PlotParams axis_record{};
    PeakBlock peaks;
    std::string info;
    std::string info_2;
    std::string description;
    char label[kDataSetLabelSize] = {};
    int32_t threshold = 0;
    std::vector<int32_t> planes[3];      // plane arrays
};

// 4D NMR: as 3D; 2048 and 4096 mean no plane.
struct DataSet4D : DataSet3D {};

// MS 1D and LC-MS.
struct DataSetMS : DataSet {
    SpectrumHeader header{};
    SpectrumHeader shown_header{};       // MS 1D: header of the spectrum shown
    Region region{};
    DataSetAxisBlock axes;
    int32_t source_index = 0;
    TraceView trace;
    std::vector<int32_t> points;         // MS 1D trace
    ContourLevels initial_levels;
    ContourLevels levels;
    ContourColours colours;
    PlotParams axis_record{};
    PeakBlock peaks;
    std::string info;
    std::string info_2;
    std::string description;
    char label[kDataSetLabelSize] = {};
    char molecule_name[kMoleculeNameSize] = {};
    int32_t threshold = 0;
    std::vector<int32_t> display_block;  // LC-MS reduced display block
    MsScanTable scans;
    // Optional scan-number map: the number the time cursor takes for each
    // scan while scan_map_on is set.
    std::vector<int32_t> scan_map;
    int32_t scan_map_on = 0;
};

// The parts of an MS data set that the MS file code reads and writes.
DataSetMSView data_set_ms_view(DataSetMS* ms);

// Statistics plot.
struct StatPlotData : DataSet {
    SpectrumHeader header{};
    Region region{};
    DataSetAxisBlock axes;
    int32_t point_count = 0;
    std::vector<float> values;
    std::unique_ptr<PlotParams> axis_record;
    std::vector<std::string> labels;     // point labels
    int32_t pc_x = 0;
    int32_t pc_y = 0;
    int32_t pc_z = 0;
    int32_t display_state[32] = {};      // the point display's state; first word: label mode
    std::vector<float> second_values;
    std::string info;
    std::string info_2;
    std::string description;
    char label[kDataSetLabelSize] = {};
    StatAxisLimit axis_limits[3];
    PointDisplayPtr point_display;
    GrRect plot_rect{};                  // the point display's rectangle, relative to the object
    // Runs on a left click on point index of the plot (null: none).
    void (*point_callback)(ShellRecord* window, ViewerObject* object, int index) = nullptr;
    void* callback_object = nullptr;     // the request's argument of the information writer
};

// Molecule data set: the molecule view block.
struct DataSetMolecule : DataSet {
    MolManagerPtr molecule;
    char label[kDataSetLabelSize] = {};
    char molecule_name[kMoleculeNameSize] = {};
};

// --- objects -------------------------------------------------------------------------

// Everything an object keeps per data set; moved, shifted and cleared as one.
// The two integral display flags of a data set: curves shown, integral
// values written.
struct IntegralDisplayFlags {
    int show = 0;
    int values = 0;
};

struct DataSetSlot {
    std::unique_ptr<DataSet> record;
    int32_t current = 1;                 // display commands on several data sets
    int32_t visible = 1;                 // user's show / hide
    int32_t aligned = 1;                 // region aligned to the current data set
    int32_t colour_group = 0;
    GrRect rect{};                       // screen rectangle in the object
    GrRect selector_box{};
    int32_t colour = 0;
    double display_values[2] = {};
    int32_t legend_mode = 0;             // file names: 0 none, 1 short, 2 complete
    float shift_1 = 0.0f;                // shift along the first axis
    float shift_2 = 0.0f;                // shift along the second axis
    int32_t peak_flags[4] = {};          // peak display flags
    // MultipletDisplayOptions: show multiplets, their names, coupling texts
    int32_t multiplet_flags[3] = {};
    IntegralDisplayFlags integral_flags{};
    int32_t peaks_changed = 0;           // peak list must be written back
    int32_t origin = 0;                  // loader origin code, kOrigin*
    // The profiling tool's quantification over a 1D trace: the first shown
    // compound's block for this spectrum (not owned, null none) and an
    // optional trace (empty: the data set's own points).
    const QuantBlock* quant_block = nullptr;
    std::vector<int32_t> quant_trace;
};

// Colour record of a tool window (colour indices).
struct ColourRecord {
    int32_t frame = 0;
    int32_t draw = 0;
    int32_t data = 0;
    int32_t text = 0;
};

// Peak and pattern display settings, copied into every new object; the
// fifteen pattern display options are stored under the pattern-display key.
struct PeakDisplaySettings {
    int32_t pattern_ints[11] = {};
    float pattern_floats[2] = {};
    int32_t pattern_ints_2[2] = {};
};

// Pattern display of an object: its own copy of the viewer's pattern display
// options (taken field by field), the colour of each displayed pattern
// (entry k for list position k) and the zoom margins of "auto resize
// spectrum" in ppm.
inline constexpr int kMaxDisplayedPatterns = 255;
struct ObjectPatternOptions {
    int32_t show_name_in_title = 0;
    int32_t show_name_at_areas = 0;
    int32_t show_area_names = 0;
    int32_t staggered = 0;               // 1D only
    int32_t show_as_peak = 0;            // 1D only
    int32_t data_movement_drawing = 0;   // set by the box editor
    int32_t editing_drawing = 0;         // set by the box editor
    int32_t filled_boxes = 0;            // 2D only
    int32_t highlight = 0;               // highlight the area under the cursor
    int32_t result_display = 0;          // verification or exploration results shown
    int32_t show_panel = 0;
    int32_t names_in_panel = 0;
    int32_t auto_resize = 0;
    int32_t horizontal_items = 0;
    int32_t vertical_items = 0;
    int32_t colours[256] = {};
    float margin_w2 = 0.1f;              // column axis
    float margin_w1 = 2.0f;              // row axis
};
// The pattern item under the pointer (its pattern and index), or none.
struct PatternHighlight {
    const Pattern* pattern = nullptr;
    int32_t item = -1;
};

// Scaling parameters of the display options.
struct ScalingParams {
    float region_1d[4] = {};
    float region_2d[4] = {};
};

// Reference scaling: 32 regions of four floats (left, right, bottom, top in
// axis units); a region whose four values are 0 is skipped.
inline constexpr int kScaleRegions = 32;
inline constexpr int kScaleRegionWords = 4 * kScaleRegions;

// The viewer's reference of one dimension class (1D or 2D).
struct RefScaleReference {
    double value = 0.0;
    int32_t object_index = -1;           // -1 none
    ObjectKind kind = 0;                 // 0 none
};

// The viewer's reference scaling: the modes and region lists of the
// scaling-options form and the reference of each class.
struct RefScaleState {
    int32_t reference_set = 0;           // 1 once a reference was set
    int32_t mode_1d = 0;
    int32_t mode_2d = 0;
    float regions_1d[kScaleRegionWords] = {};
    float regions_2d[kScaleRegionWords] = {};
    RefScaleReference class_1d;
    RefScaleReference class_2d;
};

// Scaling modes of the viewer (1D and 2D) and of each object.
inline constexpr int kScaleNone = 0;
inline constexpr int kScaleHighest = 1;
inline constexpr int kScaleIntegral = 2;
inline constexpr int kScaleNoise = 3;
inline constexpr int kScaleDisplayed = 4;     // integral of the displayed region
inline constexpr int kScaleSavedLevels = 5;   // 2D: the stored levels again
inline constexpr int kScaleParentLevels = 6;  // 2D: the levels of the reference
inline constexpr int kScaleBuckets = 7;       // the bucket table's normalisation
inline constexpr int kScaleMultiRegion = 8;   // sum over all regions

// Reference values 0, reference objects -1, kinds 0, reference switch 0.
struct ViewerState;
void reset_ref_scale(ViewerState* state);

// The last position of the peak cursor in an object.
struct PeakCursorPosition {
    int32_t x = 0;
    int32_t y = 0;
    float value_1 = 0.0f;                // axis 1 (rows, y)
    float value_2 = 0.0f;                // axis 2 (columns, x)
    float point_1 = 0.0f;
    float point_2 = 0.0f;
};

struct PeakTraceRecord;
using ObjectDrawHandler = void (*)(ShellRecord* shell, ViewerObject* object, int output);
using ObjectSummaryHandler = void (*)(void* file, ViewerObject* object, int index);
using ObjectOverlayHook = void (*)(ShellRecord* shell, ViewerObject* object);

struct ViewerObject {
    // kind
    ObjectKind kind = 0;
    int32_t sub_kind = 0;                // statistics-plot sub-kind
    int32_t display_switch = 0;          // 1, 2, 3 by the 1D, 2D, 3D set-ups
    int32_t layout_group = 0;
    int32_t visible = 1;
    // pixmaps (-1 = none)
    int32_t bgr_spec = -1;
    int32_t bgr_ppl = -1;
    int32_t overlay_drawn = 0;
    int32_t attached_pixmap = -1;
    int32_t shown_pixmap = -1;
    // display switches
    int32_t signal_marker_switch = 0;
    int32_t region_bar_switch = 0;
    int32_t axes_mode = 0;               // 0 none, 1 inside, 2 outside
    int32_t frame = 0;
    int32_t title = 0;
    int32_t info = 0;
    int32_t cursor_text = 0;
    int32_t text_size = 0;
    int32_t line_width = 0;
    // patterns, compounds, markers and peak display
    std::vector<Pattern*> patterns;      // owned by the pattern pool
    std::vector<KbCompound*> compounds;  // at most kMaxCompounds, not owned
    int32_t profiling_overlay = 0;
    std::vector<float> signal_markers;
    std::vector<float> region_bars;      // four axis values per region (left, right, bottom, top)
    ObjectPatternOptions pattern_options;
    PatternHighlight pattern_highlight;
    // data sets and rectangles
    int32_t data_set_count = 0;
    DataSetSlot data_sets[kMaxDataSets];
    float relative_rect[4] = {};         // fractions of the drawing area
    GrRect rect{};                       // object rectangle in window pixels
    // cursor lines
    float cursor_v = 0.0f;
    float cursor_h = 0.0f;
    int32_t cursor_v_on = 0;
    int32_t cursor_h_on = 0;
    // Where the peak cursor was when the right button ended it: the pixel,
    // the values of axes 1 and 2 and the same as fractional points.
    PeakCursorPosition last_cursor;
    int32_t shifted = 0;
    ColourRecord* colour_link = nullptr;
    // attached molecule or object
    int32_t show_molecule = 0;
    int32_t molecule_corner = 0;         // 0 upper left .. 3 lower right
    ViewerObject* attached = nullptr;    // object shown inside this one
    std::unique_ptr<ViewerObject> attached_owned;  // owns `attached` unless the object list holds it
    int32_t attached_marker = 0;         // kAttachedMarker when attached to another
    // histogram markers, scaling and handlers
    int32_t histogram_marker_count = 0;
    float histogram_markers[2] = {};
    int32_t split = 0;                   // 0 add to the right, 1 add to the bottom
    int32_t background = 0;
    ScalingParams scaling;
    int32_t scaling_mode = 0;
    float scale_regions[kScaleRegionWords] = {};  // own region list of the scaling mode
    double scale_reference = 0.0;        // own reference value; 0: computed on next use
    const void* extra_popup = nullptr;
    ObjectOverlayHook overlay_hook = nullptr;
    std::unique_ptr<void, void (*)(void*)> heap_block{nullptr, nullptr};
    ObjectDrawHandler draw_handler = nullptr;
    ObjectDrawHandler plot_handler = nullptr;
    ObjectSummaryHandler summary_handler = nullptr;
    MatchRunPtr match_run;
    int32_t match_defined = 0;           // the run holds match results of a panel
    // The peak trace over the data sets (owned; its deleter comes with it).
    std::unique_ptr<PeakTraceRecord, void (*)(PeakTraceRecord*)> peak_trace{nullptr, nullptr};
    CommandHistory history;              // recorded commands of the data set
};

// --- viewer state ----------------------------------------------------------------------

// Display options block.
struct ViewerDisplayOptions {
    int32_t extend_1 = 0;                // display commands extend to the other data sets
    int32_t extend_2 = 0;
    int32_t axes_mode = 0;
    int32_t file_names = 0;              // 0 none, 1 short, 2 complete
    int32_t info = 0;
    int32_t title = 0;
    int32_t frame = 0;
    int32_t zero_line = 0;
    int32_t dots = 0;
    int32_t cursor_text = 0;
    int32_t line_width = 0;
    int32_t mol_view[3] = {};            // molecule display values: marker size, atom mode, depth shading
    int32_t mol_label_mode = 0;
    int32_t mol_label_value = 0;
    char molecule_file[kMoleculeNameSize] = {};  // looked for beside a spectrum
    int32_t input_n = 0;                 // N of input mode 16
    int32_t scaling_switch = 0;
    int32_t scaling_mode = 0;
    ScalingParams scaling;
    int32_t scaling_ints[2] = {};
};

// What the mouse callback records before a popup menu opens; every popup
// command reads it and first clears the active flag.
struct PopupContext {
    int32_t x = 0;                       // last pointer position, y counted upwards
    int32_t y = 0;
    ViewerObject* object = nullptr;      // popup object
    int32_t object_index = -1;
    int32_t data_set = -1;               // popup data set
    int32_t active = 0;                  // a popup menu is open
};

struct ViewerState {
    ViewerState() = default;
    ViewerState(const ViewerState&) = delete;
    ViewerState& operator=(const ViewerState&) = delete;
    ~ViewerState();  // frees the hyphenated run
    // name
    char name[kStateNameSize] = {};
    int32_t soap_server = 0;
    // objects: entries 0 .. object_count-1 are valid and non-null
    std::unique_ptr<ViewerObject> objects[kMaxObjects];
    ViewerObject* current = nullptr;
    int32_t object_count = 0;
    // command state and input mode
    int32_t command_state = 0;
    int32_t drawing_suppressed = 0;
    int32_t new_object = 0;
    int32_t current_index = -1;
    int32_t input_mode = 0;
    // set to stop the interactive loops of the window; they clear it
    int32_t interrupt = 0;
    // object display mode
    int32_t object_display_mode = 0;
    int32_t saved_display_mode = 0;
    int32_t show_flags[kMaxObjects] = {};
    // layout geometry
    int32_t geometry_mode = 0;
    int32_t geometry_rows = 0;
    int32_t geometry_columns = 0;
    // display options and layout validity
    ViewerDisplayOptions display;
    int32_t layout_width = 0;
    int32_t layout_height = 0;
    int32_t layout_valid = 0;
    PeakDisplaySettings peak_display;
    // zoom margins of "auto resize spectrum" (ppm), set by every settings load
    float pattern_margin_w2 = 0.1f;
    float pattern_margin_w1 = 2.0f;
    // buttons, menus and setting keys
    const ToolButton* view_commands = nullptr;
    const ToolButton* tool_buttons = nullptr;
    std::string button_key;
    int32_t button_place[kButtonGroups] = {};
    int32_t menu_appearance[7] = {};
    int32_t* toolbar_list = nullptr;     // storage of the window start
    int32_t shown_groups = 0;
    int32_t available_groups = 0;
    const void* accepted_files = nullptr;
    int32_t menu_ids[kMaxMenuIds] = {};
    int32_t file_menu[kMaxFileMenuIds] = {};
    std::string viewer_key;
    std::string pattern_key;
    void* tool_record = nullptr;
    // Called by the loader after each load into the window (the tool's
    // hook, e.g. to show its regions on new objects); null: none.
    void (*new_objects_hook)(ShellRecord* window) = nullptr;
    int32_t object_panel = 0;            // object-panel word of the tool window
    // colours
    ColourRecord colours;
    int32_t colour_table[256] = {};
    // hyphenation, peak, multiplet and molecule options
    HyphenationRun* hyphenation = nullptr;
    int32_t hyphenation_options[9] = {};  // the hyphenation rack's display options
    int32_t peak_flags[4] = {};
    int32_t multiplet_flags[3] = {};
    int32_t integral_flags[2] = {};
    int32_t show_molecule = 0;
    int32_t molecule_corner = 0;
    char default_molecule[kMoleculeNameSize] = {};
    // recent files and mouse sensitivity
    char recent_files[kRecentFiles][kRecentFileSize] = {};
    int32_t recent_count = 0;
    int32_t mouse_sensitivity = 0;
    // layout templates
    int32_t layout_template = 0;
    int32_t template_rows[32] = {};
    int32_t hyphenation_layout = 0;
    // Histogram display settings that every newly loaded histogram object
    // takes over: the threshold lines (count 0, 1 or 2) and their values.
    int32_t histogram_lines = 0;
    double histogram_line_values[2] = {};
    // statistics and profiling
    statObject* stat_objects[kMaxStatObjects] = {};
    int32_t stat_count = 0;
    statObject* stat_current = nullptr;
    void* profiling = nullptr;
    // preference folder of the tool window
    char preference_folder[kRecentFileSize] = {};
    int32_t preference_use = 0;
    int32_t preference_expand = 0;
    // plot parameters of the window
    PlotParams plot_params{};
    // the last popup menu of the window
    PopupContext popup;
    // reference scaling of the overlays and of new data sets
    RefScaleState ref_scale;
    // the reference region: mode 0 none, 2 given in ppm by its two bounds
    // (left, right)
    int32_t reference_region_mode = 0;
    double reference_region[2] = {};
    // Drawn after every redraw of the window (the picture of a running
    // match; set and cleared by the match commands); null: none.
    void (*text_callback)(plat::Window widget, ShellRecord* window, void* data) = nullptr;
};

// The running tool's top-level window and its state.
struct ViewerRoot {
    ShellRecord* shell = nullptr;
    std::unique_ptr<ViewerState> state;
};

// --- root, state, data sets and objects ---------------------------------------------

void clear_viewer_root();
ViewerRoot* get_viewer_root();
// The state of a tool window (its client data), or null.
ViewerState* shell_viewer_state(ShellRecord* shell);

std::unique_ptr<ViewerState> new_viewer_state();
void free_viewer_state(std::unique_ptr<ViewerState>* state);

std::unique_ptr<DataSet> new_data_set(ObjectKind kind);
void free_data_set(std::unique_ptr<DataSet>* record, ObjectKind kind);

std::unique_ptr<ViewerObject> new_object(ObjectKind kind);
void free_object(std::unique_ptr<ViewerObject>* object);
// Saves the results of all data sets (remove_data_sets 257), then frees.
void release_object(std::unique_ptr<ViewerObject>* object);

ViewerObject* append_object(ViewerState* state, ObjectKind kind);
DataSet* add_data_set(ViewerObject* object, ObjectKind kind);
void link_object(ViewerState* state, ViewerObject* object);
ViewerObject* object_at_index(ViewerState* state, int index, int direct);
ViewerObject* object_for_input_mode(ViewerState* state, ObjectKind kind);
void remove_last_data_set(ViewerObject* object);
void remove_data_sets_by_origin(ViewerState* state, int origin);
void keep_objects_of_kinds(ViewerState* state, ObjectKind mask);
void free_all_objects(ViewerState* state);
void free_attached_object(ViewerObject* object);

// --- data-set accessors (object, index 0 .. count-1) -------------------------------

SpectrumHeader* object_data_header(ViewerObject* object, int i);
Region* object_data_region(ViewerObject* object, int i);
int32_t* object_data_field(ViewerObject* object, int i);   // source index
int32_t* object_data_points(ViewerObject* object, int i);
int object_data_point_count(const ViewerObject* object, int i);  // points of a 1D data set, else 0
TraceView* object_1d_data(ViewerObject* object, int i);
GrRect* object_data_rect(ViewerObject* object, int i);
// The screen geometry of data set i as the interactive loops read it: its
// header, a copy of its region and rectangle, and the pixels per point.
struct DataSetGeometry {
    SpectrumHeader* header = nullptr;
    Region region{};
    GrRect rect{};
    float fx = 1.0f, fy = 1.0f;
};
// Fills g from data set i. false when it has no header, region or
// rectangle, the rectangle is empty, or a scale factor is 0 (g then holds
// what could be read).
bool object_data_geometry(ViewerObject* object, int i, DataSetGeometry* g);
int data_set_origin(const ViewerObject* object, int i);
const char* data_set_name(ViewerObject* object, int i);
char* data_set_label(ViewerObject* object, int i);         // kDataSetLabelSize bytes
char* attached_molecule_name(ViewerObject* object, int i); // kMoleculeNameSize bytes
const char* data_set_info(ViewerObject* object, int i);
const char* data_set_info_2(ViewerObject* object, int i);
const char* data_set_description(ViewerObject* object, int i);
std::string* data_set_origin_text_ref(ViewerObject* object, int i);
std::string* data_set_info_2_ref(ViewerObject* object, int i);
std::string* data_set_description_ref(ViewerObject* object, int i);
int set_data_set_info_2(ViewerObject* object, int i, const char* text);

// Short display name of a data set (out holds size bytes):
//   MS data (data-type bits 0x181000): the last path element; when it holds
//   "Analysis.", the two elements before it joined by their separator;
//   otherwise the last element with its leading separator;
//   other data: the data-tree or spectra-base short name; else the last
//   element after "/" or "\"; else the first 80 characters.
void short_data_name(const SpectrumHeader* header, const char* path, char* out, std::size_t size);
// Fills the label of data set index (the legend line): molecules take the
// file part of their name; other data sets with a header path take
// short_data_name, MS data sets after their path lost a trailing ".2rr".
// 0, or -1 when the data set has no label field.
int make_data_set_label(ViewerObject* object, int index);

PeakRecord* peak_list(ViewerObject* object, int i);
int set_peak_list(ViewerObject* object, int i, std::vector<PeakRecord> list);
PeakRecord* undo_peak_list(ViewerObject* object, int i);
int set_undo_peak_list(ViewerObject* object, int i, std::vector<PeakRecord> list);
std::vector<PeakRecord>* peak_list_ref(ViewerObject* object, int i);
int peak_count(const ViewerObject* object, int i);
int set_peak_count(ViewerObject* object, int i, int count);
int undo_peak_count(const ViewerObject* object, int i);
int set_undo_peak_count(ViewerObject* object, int i, int count);

Multiplet* multiplet_list(ViewerObject* object, int i);
int set_multiplet_list(ViewerObject* object, int i, std::vector<Multiplet> list);
std::vector<Multiplet>* multiplet_list_ref(ViewerObject* object, int i);
int multiplet_count(const ViewerObject* object, int i);
int set_multiplet_count(ViewerObject* object, int i, int count);

FitRecord* data_set_fit_record(ViewerObject* object, int i);
int data_set_threshold(const ViewerObject* object, int i);
int set_data_set_threshold(ViewerObject* object, int i, int threshold);
DataSetAuxRecord* data_set_aux_record(ViewerObject* object, int i);
DataSetAxisBlock* data_set_axis_block(ViewerObject* object, int i);
PlotParams* stat_plot_axes(ViewerObject* object, int i);
int set_stat_plot_axes(ViewerObject* object, int i, std::unique_ptr<PlotParams> axes);
ContourLevels* object_contour_levels(ViewerObject* object, int i);
ContourLevels* initial_contour_levels(ViewerObject* object, int i);
DataSet3D* object_cube(ViewerObject* object, int i);
int current_plane(const ViewerObject* object, int i);
int set_current_plane(ViewerObject* object, int i, int plane);
int plane_index(const ViewerObject* object, int i);
float plane_position(const ViewerObject* object, int i);

int32_t* stat_plot_state(ViewerObject* object, int i);
std::vector<std::string>* stat_plot_labels(ViewerObject* object, int i);
int set_stat_plot_labels(ViewerObject* object, int i, std::vector<std::string> labels);
int stat_plot_point_count(const ViewerObject* object, int i);
int set_stat_plot_point_count(ViewerObject* object, int i, int count);
std::vector<float>* stat_plot_values(ViewerObject* object, int i);
StatAxisLimit* stat_plot_axis_limits(ViewerObject* object, int i);  // three entries
PointDisplay* stat_plot_record(ViewerObject* object, int i);
int set_stat_plot_record(ViewerObject* object, int i, PointDisplayPtr display);
int32_t* stat_plot_pc_x(ViewerObject* object, int i);
int32_t* stat_plot_pc_y(ViewerObject* object, int i);
int32_t* stat_plot_pc_z(ViewerObject* object, int i);
std::vector<float>* stat_plot_second_values(ViewerObject* object, int i);
MoMolManager* object_molecule(ViewerObject* object, int i);
int data_set_in_spectra_base(ViewerObject* object, int i);

// --- object fields -----------------------------------------------------------------------

int first_current_data_set(const ViewerObject* object);
int object_dimension_code(const ViewerObject* object);
// Writes the 15-character kind name (empty when no bit matches); out holds
// at least kKindNameSize bytes, size its size.
void object_kind_name(const ViewerObject* object, char* out, std::size_t size);
int object_frame_color(const ViewerObject* object);
int object_draw_color(const ViewerObject* object);
void set_object_draw_color(ViewerObject* object, int colour);
void set_object_data_color(ViewerObject* object, int colour);
int data_set_color(const ViewerObject* object, int i);
void init_colour_record(ViewerState* state);

// --- multiplets ------------------------------------------------------------------------

// Frees the record's arrays and, recursively, its components; the record
// itself stays.
void free_multiplet(Multiplet* multiplet);
// Frees the first count records of the list and empties it.
void free_multiplet_list(std::vector<Multiplet>* list, int count);

// --- derived objects ------------------------------------------------------------------

// A 1D NMR data set made from data computed in memory (header null: a copy
// of the object's previous data set's header). Null when no object can be
// made.
ViewerObject* new_derived_1d_object(ShellRecord* shell, const SpectrumHeader* header, int input_mode,
                                    std::span<const int32_t> points, const char* name);
// The same for a 2D-type kind; an empty matrix copies nothing.
ViewerObject* new_derived_object(ShellRecord* shell, const SpectrumHeader* header, ObjectKind kind,
                                 int sub_kind, int input_mode, std::span<const int32_t> matrix,
                                 const char* name);

// --- multiplet write-back mark -----------------------------------------------------------

// Marks the multiplets of 1D NMR data set i as changed (written back when the
// data set leaves the viewer). 0, or -1 for another kind.
int mark_multiplets_changed(ViewerObject* object, int i);
// 1 when the multiplets of data set i are marked as changed, else 0.
int multiplets_changed(const ViewerObject* object, int i);

// --- layout mark and display flags -----------------------------------------------------

// Forgets the remembered layout, so that the next redraw lays the objects
// out again. A null state is ignored.
void invalidate_layout(ViewerState* state);
// The two integral display flags of a data set (DataSetSlot::integral_flags).
IntegralDisplayFlags integral_display_flags(const ViewerObject* object, int i);
void set_integral_display_flags(ViewerObject* object, int i, IntegralDisplayFlags flags);
// The object's index in the list; -1 (after a console line) when absent.
int object_index(ViewerState* state, const ViewerObject* object);
