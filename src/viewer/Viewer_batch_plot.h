#pragma once
// Pictures of the batch command mode written as Enhanced Metafiles through
// the plot device: a molecule with its sum formula and mass, and a 2D
// spectrum with its verified pattern and molecule. Failures set the batch
// run's result code to -1 and its reason text; a picture whose step fails
// after the metafile was opened leaves no file at the output path.
#include <cstdint>
#include <span>

struct BatchContext;
struct PlotParams;
struct Pattern;
struct ContourLevels;
struct ContourColours;

inline constexpr const char kBatchMetafileFailed[] = "metafile cannot be opened";
inline constexpr const char kBatchMolReadFailed[] = "Reading molecule from mol file failed";

// Opens the metafile at path on the plot device; the parameters' rectangle
// becomes {10, 10, page width, page height}. 0, or -1 with result code -1
// and the reason "metafile cannot be opened".
int open_metafile(BatchContext* context, const char* path, PlotParams* params);

// The molecule of input_file with its sum formula and mass into the
// metafile output_file (label_type chooses the atom labels). 0, or -1.
int batch_mol_to_emf(BatchContext* context);

// The picture of a 2D pattern verification into output_plot_file: the
// contours of the input spectrum (input_file), its path as title, the
// molecule of mol_file when given, and the pattern (may be null). 0, or -1.
int batch_plot_verification_emf(BatchContext* context, const Pattern* pattern);
