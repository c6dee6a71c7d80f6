#pragma once
// The data set header (SpectrumHeader), its fb file beside the data file,
// set-ups for data sets the program creates, and the reduced parameter files
// and path operations of computed data sets.
//
// Axis arrays are indexed by axis: axis 0 is the slowest axis (rows of a 2D
// data set, read from proc2s), the last axis of the data set is the direct
// axis (read from procs). A 1D data set keeps the same values in axes 0 and 1.
#include <cstddef>
#include <cstdint>

#include "data/region.h"

// --- record -------------------------------------------------------------------

inline constexpr int32_t kFbVersionMemory = 4719;   // built in memory, not stored
inline constexpr int32_t kFbVersionStored = 4720;   // written or read
inline constexpr int kFbPathSize = 192;
inline constexpr int kFbNoteSize = 64;
inline constexpr int kFbRecordSize = 4096;

// status_bits: companion files present and the unwritable data file.
inline constexpr uint32_t kFbStatusP1l = 1u << 14;
inline constexpr uint32_t kFbStatusC1l = 1u << 15;
inline constexpr uint32_t kFbStatusHl = 1u << 16;
inline constexpr uint32_t kFbStatusVl = 1u << 19;
inline constexpr uint32_t kFbStatusJl = 1u << 20;
inline constexpr uint32_t kFbStatusUnwritable = 1u << 26;

// file_flags
inline constexpr uint32_t kFbFileCompressedOnly = 0x1000;  // only the .cpr exists
inline constexpr uint32_t kFbFileTextTable = 0x4000;       // read from a .tsv table

// DataTypeCode values.
inline constexpr int32_t kDataNmr1 = 1;
inline constexpr int32_t kDataUv = 2;
inline constexpr int32_t kDataMs = 4;
inline constexpr int32_t kDataLcNmr = 32;
inline constexpr int32_t kDataNmr = 64;
inline constexpr int32_t kDataIndexAxis = 512;
inline constexpr int32_t kDataChromatogram = 1024;
inline constexpr int32_t kDataLcUv = 2048;
inline constexpr int32_t kDataLcMs = 4096;
inline constexpr int32_t kDataPointAxis = 16384;
inline constexpr int32_t kDataMsNew = 0x80000;
inline constexpr int32_t kDataLcMsNew = 0x100000;
inline constexpr int32_t kDataGenericPair = 0x200000;

// Database origin of a data set held in a database (never stored in the fb).
struct SqlOrigin {
    char database_name[128];
    char vuvod_name[128];
    int32_t index;
};

// State that lives only in memory; cleared by fb_read, never stored.
struct SpectrumRuntime {
    SqlOrigin sql_origin;
};

struct SpectrumHeader {
    int32_t version;
    char path[kFbPathSize];
    int32_t path_length;
    uint32_t status_bits;
    uint32_t aux_flags;
    uint32_t file_flags;
    uint32_t BYTORDP;
    uint32_t FT_mod;
    int32_t DataTypeCode;
    int32_t dim_code;
    int32_t aux_code;
    int32_t subtype;
    float SF[6];
    int32_t aux_int;
    int32_t SI[6];
    int32_t XDIM[6];
    int32_t reduced_size[4];
    int32_t aux_pair[2];
    int32_t submatrix_bytes;
    float width[6];
    float low_edge[6];
    float step[6];
    float hz_per_point[6];
    int32_t NC_proc;
    // display values D1-D20
    float D1;
    int32_t D2, D3, D4;
    int32_t D5, D6, D7;
    int32_t YMAX_p, YMIN_p;
    int32_t D8;
    int32_t D9;
    int32_t D10;
    float D11;
    float D12, D13, D14, D15;
    float D16, D17;
    int32_t D18;
    float D19;
    int32_t D20;
    int32_t display_ints[32];
    int32_t view_words_a[4];
    int32_t view_words_b[4];
    Region view_region;
    int32_t view_words_c[18];
    int32_t region_first[6];
    int32_t region_last[6];
    int32_t region_limit[6];
    char note_text[kFbNoteSize];
    float D21;
    int32_t D22, D23;
    float D24, D25, D26, D27, D28, D29, D30, D31, D32, D33;
    SpectrumRuntime runtime;
};

// Record of versions 4718 and older, read from the legacy layout and
// converted by fb_upgrade.
struct SpectrumHeaderLegacy {
    int32_t version;
    char path[kFbPathSize];
    int32_t path_length;
    uint32_t status_bits;
    uint32_t aux_flags;
    uint32_t file_flags;
    uint32_t BYTORDP;
    uint32_t FT_mod;
    int32_t DataTypeCode;
    int32_t dim_code;
    int32_t aux_code;
    float F;                 // the one spectrometer frequency
    int32_t aux_int;
    int32_t SI[6];
    int32_t XDIM[6];
    int32_t reduced_size[4];
    int32_t aux_pair[2];
    int32_t submatrix_bytes;
    float width[6];
    float low_edge[6];
    float step[6];           // step[4] is G0, step[5] is G1
    float hz_per_point[6];   // hz_per_point[5] is G2
    float D1;
    int32_t D2, D3, D4, D5, D6, D7;
    int32_t YMAX_p, YMIN_p;
    int32_t D8;              // also D9
    int32_t D10;
    float D11, D12, D13, D14, D15, D16, D17;
    int32_t D18;
    float D19;
    int32_t D20;
    int32_t display_ints[32];
    int32_t view_words_a[4];
    int32_t view_words_b[4];
    Region view_region;
    int32_t view_words_c[18];
    int32_t region_first[6];
    int32_t region_last[6];
    int32_t region_limit[6];
    char note_text[kFbNoteSize];
    int32_t NC_proc;
    int32_t L[8];
    float M[8];
};

// --- reading and writing ------------------------------------------------------

// Fills header from the data set whose data file (or its ".cpr") is path:
// defaults by the file name, parameter files, and the stored fb when it
// still fits them; then writes the fb. The caller sets DataTypeCode first
// for the plain types. path may be header->path. 0 or -1.
int fb_read(SpectrumHeader* header, const char* path);
// fb_read for a caller that takes only the points, axes and scaling (the
// integrations): a fitting stored fb keeps its companion-file bits as
// stored instead of looking for the five peak-list files again.
int fb_read_for_values(SpectrumHeader* header, const char* path);

// Writes the header into the fb beside its data file. 0 (also when nothing
// is written: unwritable data set, neither data file nor .cpr present), -1
// when the fb cannot be opened or written.
int fb_write(SpectrumHeader* header);

// The fb of a plain-type data set alone (no parameter files). 0 or -1.
int fb_read_plain(SpectrumHeader* header, const char* path);

// 0 when the stored record fits the header built from the parameter files;
// -1 BYTORDP differs, -2 NC_proc differs, -3 a size or axis limit differs.
int fb_matches_procs(const SpectrumHeader* header, const SpectrumHeader* candidate);

// Sets or clears the status bits of the companion files p1l, c1l, hl, jl, vl.
void fb_companion_flags(SpectrumHeader* header);

// Shown region back to the full extent (2D view_region, 3D/4D cube region).
void fb_reset_view(SpectrumHeader* header);

// One 4,096-byte record of an open fb file: record 0 at byte 0, record k >= 1
// at 128 + (k - 1) * 4096. 0 or -1 (short read or write, failed seek,
// unusable record).
int fb_read_record(int fd, SpectrumHeader* header, int k);
int fb_write_record(int fd, SpectrumHeader* header, int k);

// Formats the header into record (kFbRecordSize bytes); sets header->version
// to 4720 first.
void fb_pack(SpectrumHeader* header, char* record);

// Reads record (kFbRecordSize bytes) into the fields it holds; the other
// fields of header stay. 0, or -1 for an unknown version or a refused upgrade.
int fb_unpack(SpectrumHeader* header, const char* record);

// Legacy layout (versions 4718 and older) and its conversion.
int fb_unpack_legacy(SpectrumHeaderLegacy* legacy, const char* record);
void fb_upgrade(SpectrumHeader* header, const SpectrumHeaderLegacy* legacy);

// --- defaults, set-ups, derived values ------------------------------------------

// Defaults for dimension code 1, 2, 4, 8 (or 64, which sizes like 2). A header
// already at version 4719 with the same dim_code only gets its display
// state reset.
void fb_set_defaults(SpectrumHeader* header, int kind);

// Header of a new 2D data set: axis limits a..b per axis; with shift set
// each low edge is lowered by its step.
void fb_init_2d(SpectrumHeader* header, const char* path, int type, int si0, int si1,
                float a0, float b0, float a1, float b1, int shift);
void fb_init_2d_ppm(SpectrumHeader* header, const char* path, int type, int si0, int si1,
                    double a0, double b0, double a1, double b1);
void fb_init_2d_square(SpectrumHeader* header, const char* path, int type, int si,
                       float a, float b);
// No defaults; XDIM = SI (one tile), no shift.
void fb_init_2d_plain(SpectrumHeader* header, const char* path, int type, int si0,
                      int si1, float a0, float b0, float a1, float b1);
void fb_init_1d(SpectrumHeader* header, const char* path, int type, int si, float a,
                float b);

// Recomputes step, hz_per_point, submatrix_bytes and path_length; clears the
// unwritable bit when the data file now opens read-write.
void fb_derive(SpectrumHeader* header);

// 2^NC_proc from procs; 1.0 when it cannot be read.
double fb_intensity_scale(SpectrumHeader* header);

// 0 when all n data sets have the same dimension code (stored in *code),
// else -1.
int datasets_common_kind(const char* const* paths, int n, int* code);
// 1 or 2 when all n data sets are 1D or 2D, else -1.
int datasets_common_dim(const char* const* paths, int n);

void dataset_set_subtype(SpectrumHeader* header, int word);
int dataset_subtype(const SpectrumHeader* header);

// No data set lives in a database in this program: both answer 0 and the
// outputs of io_path_in_sql are not set.
int io_data_in_sql(const SpectrumHeader* header);
int io_path_in_sql(const char* path, char* database_out, char* vuvod_out, int* index_out);

// Plain types keep their whole header in the fb (no parameter files).
bool fb_is_plain_type(int data_type_code);

// --- reduced parameter files and data-set paths ---------------------------------

// procs (1r) or proc2s and procs (2rr) holding only BYTORDP, OFFSET, SF, SI,
// (XDIM) and SW_p. 0 (also for other endings: nothing written), -1 when a
// file cannot be created.
int par_write_reduced(const SpectrumHeader* header);

// Replaces the processing number (the component before the last) of a
// data-file path: .../pdata/1/2rr with 999 gives .../pdata/999/2rr. The path
// buffer holds size bytes. 0, or -1 (fewer than two separators, or the result
// would not fit) with the path unchanged.
int path_set_procno(char* path, std::size_t size, int number);

// The path up to, not including, its last separator. 0, or -1 without a
// separator (out unchanged).
int path_dirname(const char* path, char* out, std::size_t out_size);
