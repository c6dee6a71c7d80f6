#pragma once
// Peak lists of data sets: conversions of PeakRecord lists into the stored
// forms (UserPeak list, volume list) and the peak-list files beside a data
// file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct SpectrumHeader;
struct UserPeak;
struct VolumeRecord;

// Capacity of the stored forms (entries after the header record).
inline constexpr int kStoredPeakListMax = 16383;

// Object kinds with a stored peak list.
inline constexpr int kPeakKind1dNmr = 0x2;
inline constexpr int kPeakKind2dNmr = 0x4;
inline constexpr int kPeakKind3d = 0x8;
inline constexpr int kPeakKind4d = 0x10;
inline constexpr int kPeakKind2dUv = 0x40;
inline constexpr int kPeakKindMs1d = 0x800;

// Copies at most n - 1 bytes of src (stopping at its terminator or after
// src_size bytes) and always terminates dest; a byte below 32 as a signed
// 8-bit value (control characters, bytes 128 to 255) ends the text.
void copy_clean_text(char* dest, const char* src, std::size_t n, std::size_t src_size = static_cast<std::size_t>(-1));

// UserPeak list of the records: header record 0 with the count, entry k
// (1-based) with number k, w1, w2, the attribute block cleared with its
// first byte 1, and the name. At most 16,383 entries and at most
// userpeaks.size() - 1. Intensity and volume are not carried. The count.
int peaks_to_user_peaks(std::span<const PeakRecord> records, std::span<UserPeak> userpeaks);

// Volume list of the records: header record (mark 2, count, zeros), then
// per peak intensity, volume, idistance and vdistance as f32. At most
// 16,383 entries and at most vlist.size() - 1. The count.
int peaks_to_vlist(std::span<const PeakRecord> records, std::span<VolumeRecord> vlist);

// Writes (count 0 or no records: deletes) the stored peak list of a data
// set for the object kind: 1D NMR and MS 1D as write_1d_peak_list, 2D NMR
// and 2D UV as write_2d_peak_lists, 3D ("pl", "hl", "vl") and 4D ("vl";
// without records both delete "hl" and clear bit 16, also when read-only).
// Read-only data sets (bit 26) are otherwise left alone. Each file sets or
// clears its header bit; -1 when a file operation failed, else 0 (other
// kinds are ignored: 0).
int write_peak_list_file(SpectrumHeader* header, int kind, const PeakRecord* records, int count);
// The writers write_peak_list_file chooses among by kind (the 0x80 bit
// aside); write_peak_list_file_with takes them from its caller. The
// multi-dimensional writer gets the kind as given; the writer's result is
// returned.
struct PeakListWriters {
    int (*one_dimensional)(SpectrumHeader* header, const PeakRecord* records, int count);
    int (*multi_dimensional)(SpectrumHeader* header, int kind, const PeakRecord* records, int count);
};
int write_peak_list_file_with(SpectrumHeader* header, int kind, const PeakRecord* records, int count,
                              const PeakListWriters& writers);

// --- peak services of the viewer ---------------------------------------------------
// The stored peak lists of the viewer's data sets: reload, write-back and
// the queries over all objects (peak_lists.cpp).
struct ViewerObject;
// Drops the in-memory peak list of data set i (the undo copy stays) and
// reads the stored one, through the cube's header for a 3D object; a list
// of at least one peak becomes the data set's. The read result.
int reload_peak_list(ViewerObject* object, int i);
// Writes the peak list of data set i when its peaks_changed flag is set
// (which stays set); a spectra-base data set asks first. 0 when nothing was
// written, else write_peak_list_file's result.
int store_peak_list(ViewerObject* object, int i);
// Automatic peak picking of an MS data set (peaks/ms_peak_pick.cpp): the
// strict positive maxima above ratio x the biggest point, all of them
// (ratio -1.0: from the MS settings, in mode 0 the pp_max_ms biggest above
// 1 %, in ascending intensity). overwrite 0 leaves an existing list; with
// ms_only other kinds than MS 1D and LC-MS are left alone; only kinds
// exactly 0x800 and 0x1000 are picked. The peaks are named after their m/z.
void ms_auto_peak_pick(ViewerObject* object, int i, double ratio, int overwrite, int ms_only);
// Replaces the run of ms_auto_peak_pick (null: the picker of this module) and returns the
// one before; tests of the commands that call it use it.
using MsAutoPeakPickRun = void (*)(ViewerObject* object, int i, double ratio, int overwrite, int ms_only);
MsAutoPeakPickRun ms_auto_peak_pick_set_run(MsAutoPeakPickRun run);

// The "int_areas" file of a 1D data set beside its data file: the fit record.
// Write: nothing when the record is not valid; deleted without entries;
// else 0 or the writer's negative result. Read: 0 (also without record, 1D
// header or file; a file with fewer areas than announced stops early), -1 on
// a damaged file (no marker, no or a bad "nareas=").
int read_int_areas(ViewerObject* object, int i);
int write_int_areas(ViewerObject* object, int i);

// --- names and positions ------------------------------------------------------------
struct ViewerState;
// Copies the name into the peak (copy_clean_text into its 40 bytes: at most
// 39 characters).
void set_peak_name(PeakRecord* peak, const char* name);
// Sets the peak's position from a point (a, b) of the displayed plane: 1D
// and 2D kinds w1 = a, w2 = b; 3D objects by the orientation of data set 0's
// current plane, the third coordinate being the plane index. Other kinds
// (and a 3D object showing no plane) leave the peak as it is.
void set_peak_plane_position(const ViewerObject* object, PeakRecord* peak, float a, float b);
// 1 when an object other than the current one has a data set with a peak
// list (with visible_only: and its show-peaks word set), else 0.
int other_object_has_peaks(const ViewerState* state, int visible_only);

// --- drawing, cursor, transfers and conversions ---------------------------------------
// Drawing of peaks and multiplets (peak_draw*.cpp; operations and helpers in
// peak_draw.h), the peak cursor, the peak transfers between a cube and its
// planes, the screening display and the conversions between peak records
// and hypothesis or user peak lists.
struct GrRect;
struct Region;
struct TraceView;
struct Multiplet;
struct ShellRecord;
// Peaks with their names and values of the visible data sets into the
// object's overlay pixmap (the fit record's curves are drawn with the
// integrals).
void draw_object_peaks(ViewerObject* object);
// Multiplet trees of the visible data sets of a 1D NMR object.
void draw_multiplets(ViewerObject* object);
// Peak marks of a 1D trace, a 2D spectrum and a 3D plane; options are the
// data set's four peak display words; selection (one byte per peak) may be
// null; plot_flag 1 draws on the plot device.
void draw_peak_marks_1d(const Region* region, const GrRect* rect, const TraceView* trace, const PeakRecord* peaks,
                        int count, const unsigned char* selection, int colour, const int32_t* options, int fit_count,
                        int plot_flag);
void draw_peak_marks_2d(const Region* region, const GrRect* rect, const PeakRecord* peaks, int count,
                        const unsigned char* selection, int colour, const int32_t* options, int plot_flag);
void draw_peak_marks_plane(const Region* region, const GrRect* rect, const PeakRecord* peaks, int count,
                           int plane_axis, int plane_index, int planes, const unsigned char* selection, int colour,
                           const int32_t* options, int plot_flag);
// Multiplet trees of a list (options: the multiplet display words).
void draw_multiplet(const Region* region, const GrRect* rect, const TraceView* trace, const Multiplet* multiplets,
                    int count, int colour, const int32_t* options, int top_margin, int plot_flag);
// The peak cursor loop in the object (peaks/peak_cursor.cpp; modes and
// parts in peak_cursor.h): mode 0 plain cursor, 1 select a picked peak, 2
// select a peak and go back to a molecule, 3 select without a prompt.
// selected (an int, or null) becomes 1 after a selecting click, else 0;
// flag 1 moves the crosshairs of the linked windows in step. The index of
// the selected peak (-1 when none is near), -2 after the right button or
// ESC, -1 otherwise (also when the cursor cannot start). The caller holds
// the command state.
int peak_cursor(ShellRecord* shell, ViewerObject* object, int mode, void* selected, int flag);
// Replaces the run of peak_cursor (null: the cursor loop of this folder) and
// returns the one before; tests of the commands that start it use it.
using PeakCursorRun = int (*)(ShellRecord* shell, ViewerObject* object, int mode, void* selected, int flag);
PeakCursorRun peak_cursor_set_run(PeakCursorRun run);
// Popup command of a molecule whose peaks are shown elsewhere: the cursor
// between its atoms and the annotated peaks (handler(widget, window, call
// data)).
void atom_peak_cursor_cmd(plat::Window widget, void* window, void* call_data);
// Transfers between a cube and its planes (peaks/peak_transfer.cpp).
// The peaks of cube data set source that lie in plane plane_number of the
// orientation (0: w1, w2; 1: w1, w3; 2: w2, w3), strictly inside the plane
// object's displayed region (project 1, a projection: every peak with its
// in-plane pair), replace the list of plane data set destination. A cube
// without peaks leaves the plane's list. The number copied.
int copy_peaks_in_plane(ViewerObject* cube, ViewerObject* plane, int source, int destination, int plane_number,
                        int orientation, int project);
// Peak names between a 3D list and a plane's 2D list: direction 1 names
// each equal cube peak after its plane peak, 0 each equal plane peak after
// the cube peak that lies in the plane; peaks without an equal one are
// appended to the other list. The number of names copied.
// Without memory for the transfer: "not enough memory for peak transfer
// 2D --> 3D" (or "3D --> 2D"), nothing changed, 0.
int transfer_peaks_2d_3d(ViewerObject* cube, int cube_index, ViewerObject* plane, int plane_index,
                         int orientation, int plane_number, int direction);
// Tests: the next transfer finds no memory.
void peak_transfer_fail_next_allocation();
// Screening display of a series over the current object (peaks/screening.h):
// mode 0 spectra chosen from the data tree, 1 from a spectra base, 2 the
// planes of the current 3D data set in its orientation, 3 the count names
// of list.
void screening_display(void* widget, ShellRecord* shell, void* call_data, int mode, char** list, int count);
// View command "screening" (handler(widget, window, call data)): series of
// spectra or patterns over the current 1D, 2D or loading-plot object.
void screening_command(plat::Window widget, void* window, void* call_data);

// --- hypothesis and UserPeak forms -----------------------------------------------------
struct HypothesisEntry;
// Hypothesis list of the records: header record 0 with the count, entry k
// (1-based) with number k, value 1.0, w1, w2, w3 and the name. At most
// 16,383 entries (hlist holds count + 1 records). The count, or -1.
int peaks_to_hlist(const PeakRecord* records, HypothesisEntry* hlist, int n);
// Records from the entries 1..count of a hypothesis list: w1, w2, w3 and
// the name (at most 39 characters); other fields stay. The count, or -1.
int hlist_to_peaks(PeakRecord* records, const HypothesisEntry* hlist);
// Records from a UserPeak list: w1, w2 and the name; in a list of kind 4
// the volume from value2. The count, or -1.
int user_peaks_to_peaks(PeakRecord* records, const UserPeak* userpeaks);

// Fills the data layer's service slot write_peak_list_file. Called once at
// start (and by test fixtures).
void peaks_register();

// --- menu-bar entries ---

struct MenuEntry;
// The "Analysis" menu of the menu bar: its entries, ended by a null-label
// record.
MenuEntry* peak_analysis_menu(void);
// The "Measure" menu of the menu bar: its entries, ended by a null-label
// record (peaks/Viewer_measure.cpp).
MenuEntry* peak_measure_menu(void);

// --- automatic and manual picking, peak volumes by segmentation -----------------------
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_manual.h"
#include "peaks/peak_volumes.h"
// --- file-based peak picking and the list maxima (peak_file_pick.h) ---
#include "peaks/peak_file_pick.h"
// --- screening of series (screening.h) ---
#include "peaks/screening.h"
