#pragma once
// Buckets picked with the mouse in a loadings plot: exported as a spectral
// pattern, or searched for in the reference spectra of spectra bases.
//
// GUI thread only; the search state is one record for the process.
#include <string>
#include <vector>

#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;

// Point flag of a picked bucket.
inline constexpr int kPickedPoint = 0x1000;

// Lets the user pick points of the current object's plot with left clicks
// until the right button (message in the message line); every pick flips
// the point's flags word between 0 and 0x1000. Clears the marks first.
void stat_pick_buckets(ShellRecord* window, const char* message);
// Lets the user pick loadings on the current object's 1D loadings trace with
// left clicks until the right button: flags (one int per bucket of the
// table, cleared first) flips at the clicked point, marked with a cross.
void stat_pick_loadings_1d(ShellRecord* window, std::vector<int>& flags, const char* message);
// The points of the object's plot whose flags word is not 0, in order.
std::vector<int> stat_picked_points(ViewerObject* object);

struct BucketTable;
struct VuvodSearchRegion;

// The search regions of the picked points (positions in the table's list of
// used buckets): each bucket's bounds in descriptor order, the first moved
// up and the second down by the radius; at most 64.
std::vector<VuvodSearchRegion> stat_bucket_regions(const BucketTable& table, const std::vector<int>& picked,
                                                   double radius);
// Neighbouring regions that overlap (a region's second bound below the
// next one's first) both move to the middle of the overlap.
void stat_split_overlapping_regions(std::vector<VuvodSearchRegion>& regions);

// The loadings popup entries: "save current buckets as pattern", "set up
// vuvod search", "search buckets in vuvod spectra " and "load search
// results into viewer ".
void stat_buckets_as_pattern(plat::Window widget, void* window, void* call_data);
void stat_setup_bucket_search(plat::Window widget, void* window, void* call_data);
void stat_search_buckets(plat::Window widget, void* window, void* call_data);
void stat_search_buckets_1d(plat::Window widget, void* window, void* call_data);
void stat_bucket_search_results(plat::Window widget, void* window, void* call_data);
// The found spectra of the last search (the information lines left out).
std::vector<std::string> stat_bucket_search_found();
// The spectra-base selection of the searches; when none is chosen yet the
// user is told so and the set-up runs. Null when there is still none.
struct VuvodSearch;
VuvodSearch* stat_vuvod_selection();
// Runs the row search of the selection's spectra for the regions (they
// become the search pattern) and shows the result list; the number found.
int stat_search_row_regions(std::vector<VuvodSearchRegion> regions);
// The found spectra (at most 128) become the results of the last search,
// after the information lines of the current pattern and selection.
void stat_set_search_results(const std::vector<std::string>& found);

// --- loading search and compound lists -----------------------------------------------

// One compound of a compound list: name, position (ppm or mass) and sum
// formula, the texts cut to 63 characters.
struct ListCompound {
    std::string name;
    double position = 0.0;
    std::string formula;
};
// The compound of one list line: "COMPOUND", the first "=" after it, then
// the quoted name (from the first double quote after the "=" up to the
// next) or the first word; "PPM=" (or "MASS=" with masses) and its number;
// "SUMFORMULA", its "=" and the formula up to the next blank. False when
// the line has no position or a negative one.
bool stat_parse_compound_line(const std::string& line, bool masses, ListCompound* out);
// The compounds of a list file with a position, in list order, the file read
// line by line in one pass. False when the file cannot be opened.
bool stat_read_compound_list(const char* path, bool masses, std::vector<ListCompound>* out);
// The annotation texts of the table's used buckets (from the bucket
// descriptors; "" where there is none).
std::vector<std::string> stat_bucket_annotations(BucketTable* table);

// The loadings popup entries "search loading on display " and "compare
// loadings with list".
void stat_search_loading(plat::Window widget, void* window, void* call_data);
void stat_compare_loadings_with_list(plat::Window widget, void* window, void* call_data);
