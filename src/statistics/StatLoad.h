#pragma once
// Loading the spectra of a statistics table into its tool window.
//
// GUI thread only.
#include <string>
#include <vector>

struct BucketParams;
struct ShellRecord;
struct statObject;

// The bucket area of a table as a zoom region: the x range, then the y
// range (a 1D table gives its axis twice).
void stat_bucket_region(const BucketParams& b, float region[4]);

// Loads the data sets named into the window as the statistics tool loads
// spectra: with colours (empty: their own) and, when the option to use the
// bucket area is set, the table's bucket area as zoom; the first visible
// data set of the current object then becomes the reference of the
// reference scaling.
void stat_load_data_sets(ShellRecord* window, const statObject* s, std::vector<std::string>& names,
                         const std::vector<int>& colours);
