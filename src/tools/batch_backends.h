#pragma once
// The backends of the batch commands, one slot each. The folders that own a
// backend fill its slot at start-up; an empty slot makes its command fail
// with error code -1 ("not available in this build: <backend>").
#include <string>
#include <vector>

struct BatchContext;

using BatchBackend = int (*)(BatchContext* context);

// Names of a spectra base's entries matching compound and experiment type,
// selected by the kind and field masks, at most limit - 1 of them, appended
// to *names. 1, or 0 when the spectra base cannot be read.
using BatchCollectSpectra = int (*)(const char* base, const char* compound, const char* exptype,
                                    int kind_mask, int field_mask, int limit,
                                    std::vector<std::string>* names);

struct BatchBackends {
    BatchBackend compress_1d = nullptr;
    BatchBackend compress_2d = nullptr;
    BatchBackend bucket_1d_table = nullptr;
    BatchBackend bucket_2d_table = nullptr;
    BatchBackend nmr_1d_bucket_table = nullptr;
    BatchBackend lcms_bucket_table = nullptr;
    BatchBackend pca = nullptr;
    BatchBackend match = nullptr;
    BatchBackend write_to_vuvod = nullptr;
    BatchBackend import_upeaks = nullptr;
    BatchBackend auto_define_pattern = nullptr;
    BatchBackend auto_verify_pattern = nullptr;
    BatchBackend verify_2d_pattern = nullptr;
    BatchBackend special_peakpick_2d = nullptr;
    BatchBackend predict_verify_2d_pattern = nullptr;
    BatchBackend predict_2d_pattern = nullptr;
    BatchBackend multi_integrate_1d = nullptr;
    BatchBackend mol_to_sumformula = nullptr;
    BatchBackend mol_to_emf = nullptr;
    BatchBackend nmr_classify = nullptr;
    BatchBackend profiling = nullptr;
    // The spectra-base query of the "from_vuvod" inputs.
    BatchCollectSpectra collect_spectra = nullptr;
};

// A copy of the table as registered so far.
BatchBackends batch_backends_registered();
// Replaces the whole table (owning folders: read, set their slots, write).
void batch_backends_register(const BatchBackends& table);
// Fills the compression, mol_to_sumformula, import_upeaks and pattern
// verification slots when they are empty.
void batch_register();
