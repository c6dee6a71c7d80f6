#pragma once
// The knowledge-base text file: one block per compound (its regions with
// their multiplet codes, couplings and line ratios, the topology matrix and
// the tolerances), and the line patterns derived from multiplet codes.
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "data/profiling_records.h"

using KbCompounds = std::vector<std::unique_ptr<KbCompound>>;

inline constexpr char kKbFileTitle[] = "Knowledge base";

// --- writing ---------------------------------------------------------------------------

// Appends one compound block without its closing "END" line. With a target
// folder the prediction file is copied there and written by its bare name.
// 0, or -1 (after a message naming the compound and the field) when a text
// holds "END", "#", a double quote or a line break, which the reader could
// not give back.
int kb_write_compound(std::string& out, const char* target_folder, const KbCompound& compound);
// Appends the TOPOLOGY_MATRIX section: rows and columns from the last to
// the first.
void kb_write_topology(std::string& out, const KbCompound& compound);
// The whole file: the header lines (title "Knowledge base", the list's
// version text) and every compound followed by "END" and an empty line,
// put in place of path at once. 0, or -1 with the old file kept.
int kb_write_all(const KbCompoundList& list, const char* path, const char* target_folder);

// --- reading ---------------------------------------------------------------------------

// Reads the compounds of a file into compounds (what it held is freed
// first); the header lines go into the list's header when a list is given.
// The number of compounds; 0 when a reference is required and the file has
// none (after a message); -1 when the file cannot be opened, holds no
// compound, a block is malformed, 512 compounds are exceeded, or the first
// compound of a file that must have a reference has no regions. Compounds
// read before a failure stay in compounds.
int kb_read_file(const char* path, KbCompounds& compounds, KbCompoundList* list, int need_reference,
                 double frequency, double merge_threshold);
// The rest of one block after its start line: 0 at "END" or at the end of
// the file, -1 on a malformed region or topology section.
int kb_read_block(std::istream& in, const char* path, KbCompound* compound, double frequency,
                  double merge_threshold);
// The region lines of the compound's region count; 0 or -1. path names the
// file in the message of a refused number.
int kb_read_regions(std::istream& in, KbCompound* compound, double frequency, double merge_threshold,
                    const char* path = nullptr);
// The matrix lines of the compound's region count; 0 or -1.
int kb_read_topology(std::istream& in, KbCompound* compound);

// --- line patterns -----------------------------------------------------------------------

// Sets up the line pattern of region r from its code: number of lines,
// ratios, type number, whether the ratios are fixed; with a merge threshold
// (Hz) spacings below it are merged first and the code simplified. 0, or
// -1 when the code asks for more than 32 lines.
int kb_region_pattern(KbCompound* compound, int r, double merge_threshold);
// The type number of region r's code (unknown codes leave it).
void kb_multiplet_type(KbCompound* compound, int r);
// Roof-effect ratios of AB and ABX(AB) region pairs (frequency in MHz).
void kb_ab_roof_ratios(KbCompound* compound, double frequency);
void kb_abx_roof_ratios(KbCompound* compound, double frequency);

// --- helpers -----------------------------------------------------------------------------

// The folder part of a path ("." without one).
std::string kb_folder_of(const char* path);
// The part after the last separator.
std::string kb_bare_name(const char* path);
