#pragma once
// The batch command pca: a PCA of a stored bucket table without a window on
// screen, reported as one Enhanced Metafile page.
struct BatchContext;
struct ShellRecord;
struct ViewerState;

// Failure texts of the batch PCA.
inline constexpr const char kBatchPcaNoMemory[] = "out of memory error";
inline constexpr const char kBatchPcaUnreadable[] = "bucket table %s can not be read";
inline constexpr const char kBatchPcaNoBuckets[] = "bucket table %s has no buckets";
inline constexpr const char kBatchPcaFailed[] = "PCA failed";
inline constexpr const char kBatchPcaNoPage[] = "metafile %s cannot be opened";

// Runs a PCA of the table in input_dir with number_of_PCs PCs and writes
// "<output_file>.emf" (folders made): the scores and loadings plots of PC 1
// and 2, a header, the explained variances and the statistics of the
// buckets within 0.02 of each bucket_statistics position. 0, or -1 with the
// batch result code -1 and its reason; a failed PCA still leaves the page
// with the plots that could be made.
int batch_pca(BatchContext* context);

// Helpers of the batch pages drawn from a hidden window.
// The page geometry of the plot layer (A4 landscape and its inner frame)
// as the drawing geometry, the window's plot settings cleared (plot mode
// "p") and its input mode 0.
void stat_batch_page_geometry(ViewerState* state);
// A character height given for an A4 page (29.7 cm wide) on a drawing
// area of width device units of the open plot device, in centimetres.
float stat_batch_char_height(float a4_height_cm, int width);
// The window's objects side by side over the inner frame, in object order.
void stat_batch_place_plots(ViewerState* state);
// Draws every object of the window on the open plot device, on the box of
// the window's plot settings.
void stat_batch_plot_objects(ShellRecord* window);
