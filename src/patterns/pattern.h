#pragma once
// Patterns: named sets of rectangular areas in ppm (boxes on 2D spectra,
// ranges on 1D spectra), their editing operations, merging and the pattern
// file "$##980301".
//
// A Pattern is made by pattern_new, pattern_copy, pattern_merge_overlapping
// or the file reader and freed by pattern_free; whoever holds the pointer
// owns it (the pattern pool once it was added there). PatternPtr frees it on
// scope exit.
//
// The items of a DIM 1 pattern keep their single coordinate pair in the w2
// pair everywhere (file reader and writer, adding, shifting, scaling,
// centres), so that they draw and hit-test on 1D spectra like the DIM 2
// patterns of 1D spectra that keep zero w1 bounds.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/pattern_records.h"

// For every item in order, (first + second bound) / 2 of each coordinate
// pair below DIM (below 2 when DIM is 0 or less), item after item; the pair
// of a DIM 1 item is its w2 pair. Writes nothing past out: the number of
// values written (count * pairs when out holds them all).
int pattern_item_centres(const Pattern& p, std::span<float> out);

// --- records ----------------------------------------------------------------------------

// New pattern with the template's header fields and count zeroed items,
// modified 0; "undefined" as name when the template's is empty (a null
// template: an empty DIM 2 pattern). Null when memory runs out.
Pattern* pattern_new(const Pattern* templ);
// Frees the pattern with its items and labels (null: nothing).
void pattern_free(Pattern* p);

struct PatternFree {
    void operator()(Pattern* p) const { pattern_free(p); }
};
using PatternPtr = std::unique_ptr<Pattern, PatternFree>;

// An equal pattern with its own items and labels; null out of memory.
Pattern* pattern_copy(const Pattern* p);
// Makes dst equal to src, growing dst's item array when needed. dst, or
// null (dst unchanged) out of memory.
Pattern* pattern_copy_into(const Pattern* src, Pattern* dst);
// Items fitting into the smallest whole number of 4096-byte blocks strictly
// larger than the storage of n items.
int pattern_capacity_for(int n);
// Sets the count to n (0 at least), growing the array when needed; items
// from the old count up to n are zeroed. p, or null (p unchanged).
Pattern* pattern_resize(Pattern* p, int n);
// Appends an item from the first 2 x DIM coordinates (pair order; DIM 1:
// the w2 pair) and the name cut to 47 characters; normalises, modified 1.
// p, or null (p unchanged) when the array cannot grow.
Pattern* pattern_add_item(Pattern* p, std::span<const float> coordinates, const char* name);
// Removes item i (past the end: the last; negative: none); modified 1
// unless there are no items.
void pattern_delete_item(Pattern* p, int i);
void pattern_delete_last_item(Pattern* p);

// Point: {w1, w2}. Mode 1: first item whose w2 range strictly contains w2;
// modes 0 and 2: w1 and w2 strictly inside. The index, or -1.
int pattern_item_at(const Pattern* p, const float point[2], int mode);
// Asks for the name of the item at the point ("Pattern item name"). 0 when
// confirmed, -1 cancelled, without items or without an item there.
int pattern_item_rename_at(Pattern* p, const float point[2], int mode);
// Deletes the item at the point: its index, or -1 (modified set anyway).
int pattern_item_delete_at(Pattern* p, const float point[2], int mode);
// Adds offsets[k] to both bounds of pair k (k below DIM); modified 1.
void pattern_item_shift_at(Pattern* p, const float point[2], const float* offsets, int mode);
// Widths of pair k times factors[k] around the centre; modified 1.
void pattern_item_scale_at(Pattern* p, const float point[2], const float* factors, int mode);
// One factor for item i: the w2 pair, and the w1 pair unless DIM 1.
void pattern_item_scale(Pattern* p, int i, float factor);
// Exchanges the w1 and w2 pairs of every item.
void pattern_transpose(Pattern* p);
// Mode 1: later items take the first item's w2 pair; mode 2: its w1 pair.
void pattern_items_align(Pattern* p, int mode);
// Puts the larger bound first in every pair the pattern uses.
void pattern_normalise(Pattern* p);
// Removes trailing items whose w1 and w2 bounds are all zero.
void pattern_trim(Pattern* p);
// The colour shared by all items; 0 without items or when they differ.
int pattern_colour(const Pattern* p);

// --- overlap, nearness, join and merge ----------------------------------------------------

// A corner of a in b or a crossing of a over b (w1 and w2 pairs, bounds
// included). Both orders together: the closed boxes intersect.
int pattern_items_overlap(const PatternItem& a, const PatternItem& b);
// Pairs (item of p, item of q) overlapping in either order.
int patterns_overlap_count(const Pattern* p, const Pattern* q);
// b's centre strictly inside a shrunk by tolerance x its widths per side.
int pattern_items_near(const PatternItem& a, const PatternItem& b, float tolerance);
// Splits at commas into at most 16 non-empty parts.
std::vector<std::string> pattern_name_split(const char* name);
// a becomes the bounding box of a and b (w1, w2) and takes b's new name parts.
void pattern_items_join(PatternItem& a, const PatternItem& b);
// One new pattern from the list (null entries skipped): concatenated
// ("A+B") at tolerance 0 or less, near (or, with join_overlapping,
// overlapping) items joined otherwise ("A*B"); at most 2048 items. Null for
// n = 0; a copy of the first entry when no pattern has items.
Pattern* pattern_merge_overlapping(Pattern* const* list, int n, float tolerance, int join_overlapping);

// --- lists --------------------------------------------------------------------------------

Pattern* pattern_find_by_name(Pattern* const* list, int n, const char* name);
// Counts the patterns named name; with out, stores them in list order (at
// most max) followed by a null entry (out holds max + 1 entries).
int patterns_collect_by_name(Pattern* const* list, int n, const char* name, Pattern** out, int max);
// n pointers and a null entry (out holds n + 1 entries); n.
int pattern_list_copy(Pattern* const* list, int n, Pattern** out);

// --- files --------------------------------------------------------------------------------

// Writes "%8.2g" (width 8, precision 2) or "%g" (width 0, precision 6) with
// a three-digit exponent ("  3e+002").
std::string pattern_number_text(double value, int width, int precision);

// One header into the template. 1; -1 when the stream ends before ITEMS, no
// PATTERN line comes or the name is empty; -2 without a stream.
int pattern_read_header(Pattern* header, std::FILE* stream);
// count item lines. 1; -1 negative count or early end; -2 too few numbers.
int pattern_read_items(Pattern* p, std::FILE* stream);
// Patterns until max are read or a header fails; the number read.
int pattern_read_all(Pattern** out, int max, std::FILE* stream);
// The same into a list without a limit; complete is set when reading reached
// the end of the stream and no pattern was dropped.
int pattern_read_every(std::vector<PatternPtr>* out, std::FILE* stream, bool* complete);
// Header and item lines. 1; -1 without a stream or on a stream error.
int pattern_write(const Pattern* p, std::FILE* stream);
// The seven header lines. 1; -2 without a stream, -1 on a stream error.
int pattern_write_header(const Pattern* p, std::FILE* stream);
// Version line, empty line, each pattern and "\n\n". 1; -1 on an error.
int pattern_write_all(Pattern* const* list, std::FILE* stream, int n);
// The file's patterns with same-named ones of the list in their place, then
// the list's other patterns; a missing file is created with the whole list.
// 1 written, 0 not (the file as it was).
int pattern_file_update(Pattern* const* list, int n, const char* path);
// What pattern_write_all writes, as text. 1, or -1 on an error (out empty).
int pattern_write_all_text(Pattern* const* list, int n, std::string* out);
