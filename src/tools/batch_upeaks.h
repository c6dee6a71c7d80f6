#pragma once
// The batch commands import_upeaks_2d and import_upeaks_3d.
struct BatchContext;

// Imports the run's user peak file onto its target spectrum: a data file
// named 3rrr takes the 3D import, 2rr the 2D one. Reads only the target
// spectrum and the user peak file of the record; on failure sets its error
// code to -1 and its reason ("Retrun value from transfer function was %d",
// or "unsupported data set %s (2rr or 3rrr expected)" for another data file
// name). The import's result (-1 for an unsupported name).
int batch_import_upeaks(BatchContext* context);
