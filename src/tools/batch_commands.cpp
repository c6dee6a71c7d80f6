/*
 * Turns the name of a batch command into a finished run on one shared BatchContext. Each row of
 * kCommands pairs a block function, which reads the command's keywords into the context, with a
 * backend that works from that context. batch_run_command calls the block first, stops if the
 * inputs were refused, then picks the backend and calls it once or once per input. Errors travel
 * through error_code and reason in the context, not through return values. The block must come
 * first because the match, bucket and profiling settings it leaves behind are what the shared
 * backends are given to work with.
 */
#include "tools/batch_commands.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "buckets/bucket_batch.h"
#include "data/io_read.h"
#include "patterns/hsqc_verify.h"
#include "profiling/mv_batch.h"
#include "statistics/StatBatch.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/unbuilt.h"
#include "tools/batch_inputs.h"
#include "forms/batch_keywords.h"
#include "tools/batch_upeaks.h"
#include "tools/MultiIntegrateBatch.h"
#include "verification/combichem_batch.h"
#include "vuvod/batch_match.h"
#include "vuvod/vuvod_store.h"

namespace {

// Keyword rows read in the given order.
void rows(BatchContext* c, std::initializer_list<int> ids) {
    // The result of batch_read_row is dropped on purpose of the flow here: a block reads on to its
    // end, and batch_run_command asks batch_inputs_ok once afterwards.
    for (const int id : ids) batch_read_row(c, id);
}

// The noise region and its standard deviation factor.
void noise_rows(BatchContext* c) { rows(c, {68, 69, 70, 71, 72}); }

// Reads the left and right borders together; block_bucket_2d adds bottom and top itself for its
// second axis.
void exclusion_regions_1d(BatchContext* c) {
    batch_kw_exclude_left(c);
    batch_kw_exclude_right(c);
}

// Overwrites all four modes at once, so its place in a block matters: called before the reads it
// gives defaults, called after them it fixes the values.
void set_modes(BatchContext* c, int projection, int lineshape, int noise, int ref_noise) {
    c->projection_mode = projection;
    c->lineshape_mode = lineshape;
    c->noise_mode = noise;
    c->ref_noise_mode = ref_noise;
}

// 0, 1, 2 become the blank, comma and tab character codes.
void map_delimiter(BatchContext* c) {
    // The delimiter is replaced in place, so this has to run after the rows are read. A 1 becomes
    // 44, the comma. The codes 32, 44 and 9 lie outside 0 to 2, so a second call changes nothing,
    // and other values pass through unchanged.
    static constexpr int kCodes[] = {32, 44, 9};
    if (c->bucket_output_delimiter >= 0 && c->bucket_output_delimiter <= 2)
        c->bucket_output_delimiter = kCodes[c->bucket_output_delimiter];
}

void two_inputs_and_output(BatchContext* c) {
    batch_kw_input_file(c);
    batch_kw_input2_file(c);
    batch_kw_output_file(c);
}

void block_compress(BatchContext* c) {
    batch_kw_input_file(c);
    batch_kw_low_cut(c);
}

void block_advanced_compress(BatchContext* c) {
    batch_kw_input_file(c);
    batch_kw_delete_left(c);
    batch_kw_delete_right(c);
    rows(c, {68, 69, 72, 81});
    // The widths are read only when exclude_solvents is set, so this test stays behind the rows
    // read above.
    if (c->exclude_solvents != 0) batch_kw_solvent_widths(c);
}

// Buckets on one axis of a table: a count the table's int fields hold.
constexpr double kBatchMostBuckets = 2147483647.0;

// A bucket size or step of a table command, read as keyword row size_id:
// positive, and between the borders from_id and to_id (when both were given)
// no more buckets than a table can count. Otherwise an input error naming
// the keyword and its value, counted before the command starts.
void check_bucket_size(BatchContext* c, int size_id, int from_id, int to_id) {
    constexpr double most = kBatchMostBuckets;
    // Status is indexed by keyword id. A size that was not read successfully has no usable value
    // to check, so it is left to its own status.
    if (c->status[size_id] != kBatchStatusOk) return;
    const BatchKeyword& row = batch_keyword_table()[size_id];
    // The field is found by its byte offset in the context and read as a float without a type
    // check, so size_id, from_id and to_id must name keywords stored as float.
    const float size = *reinterpret_cast<const float*>(reinterpret_cast<const char*>(c) + row.offset);
    char value[64];
    std::snprintf(value, sizeof value, "%g", static_cast<double>(size));
    // Written as a negated comparison so that a NaN is refused along with zero and negative sizes.
    if (!(size > 0.0f)) {
        batch_refuse_value(c, row.name, value, "is not positive");
        return;
    }
    // Without both borders no count can be formed; the size then passes on being positive alone.
    if (c->status[from_id] != kBatchStatusOk || c->status[to_id] != kBatchStatusOk) return;
    const BatchKeyword* table = batch_keyword_table();
    auto border = [&](int id) {
        return static_cast<double>(*reinterpret_cast<const float*>(reinterpret_cast<const char*>(c) + table[id].offset));
    };
    // The absolute value makes the order of the borders irrelevant. Borders 10 and 0 with size
    // 0.04 give about 250 buckets and pass; with size 1e-9 they give about 1e10, above 2147483647,
    // and the size is refused. The division is done in double, so the count can be compared before
    // anything is converted to int.
    const double buckets = std::fabs(border(from_id) - border(to_id)) / size;
    if (buckets > most) {
        char why[160];
        std::snprintf(why, sizeof why, "gives more than %.0f buckets between %s and %s", most, table[from_id].name,
                      table[to_id].name);
        batch_refuse_value(c, row.name, value, why);
    }
}


void block_bucket_2d(BatchContext* c) {
    batch_kw_input_file(c);
    batch_kw_output_file(c);
    rows(c, {19, 20, 21, 22});
    exclusion_regions_1d(c);
    batch_kw_exclude_bottom(c);
    batch_kw_exclude_top(c);
    rows(c, {7, 8, 10, 23, 9, 24, 88});
    map_delimiter(c);
    // Each size is checked against the borders of its own axis: row 7 with 19 and 20, row 8 with
    // 22 and 21. Both checks follow the reads because they depend on the status those leave.
    check_bucket_size(c, 7, 19, 20);
    check_bucket_size(c, 8, 22, 21);
}

void block_bucket_1d(BatchContext* c) {
    batch_kw_input_file(c);
    batch_kw_output_file(c);
    rows(c, {19, 20, 7});
    exclusion_regions_1d(c);
    rows(c, {10, 23, 9, 24, 88, 49, 50});
    map_delimiter(c);
    check_bucket_size(c, 7, 19, 20);
}

// Unlike block_bucket_1d this reads no output file and maps no delimiter, and its table row runs
// the backend once instead of per input.
void block_nmr_1d_bucket(BatchContext* c) {
    batch_kw_input_file(c);
    rows(c, {96, 19, 20, 7});
    exclusion_regions_1d(c);
    rows(c, {10, 23, 49, 50});
    check_bucket_size(c, 7, 19, 20);
}

void block_lcms_bucket(BatchContext* c) {
    batch_kw_input_file(c);
    rows(c, {96, 105, 106, 107, 108, 109, 110, 111, 112, 23});
    // Two independent axes: size 107 belongs to the borders 105 and 106, size 110 to 108 and 109.
    check_bucket_size(c, 107, 105, 106);
    check_bucket_size(c, 110, 108, 109);
}

void block_pca(BatchContext* c) {
    batch_kw_input_dir(c);
    batch_kw_output_file(c);
    rows(c, {104});
    batch_kw_bucket_statistics(c);
}

void block_pos_match(BatchContext* c) {
    // The modes are set before the rows are read, as defaults.
    set_modes(c, 1, 1, 1, 1);
    c->match_mode = 0;
    two_inputs_and_output(c);
    rows(c, {44, 45, 46, 47, 30});
    // noise_mode was set to 1 above, so this branch is taken only if one of the reads in between
    // changed it to 2. Moving set_modes below the rows would make it unreachable.
    if (c->noise_mode == 2) batch_kw_noise_level(c);
}

// Shares batch_match with the other match commands; match_mode 5 is what sets this one apart.
void block_std_match(BatchContext* c) {
    set_modes(c, 1, 1, 1, 1);
    c->match_mode = 5;
    two_inputs_and_output(c);
    rows(c, {19, 20});
}

// Uses match_mode 0 like block_pos_match, but with projection and lineshape mode 0 instead of 1.
// The modes are set after the reads, so no keyword read here can change them.
void block_sar_match(BatchContext* c) {
    two_inputs_and_output(c);
    batch_kw_noise_level(c);
    c->match_mode = 0;
    set_modes(c, 0, 0, 1, 1);
}

void block_jres_match(BatchContext* c) {
    two_inputs_and_output(c);
    batch_kw_noise_level(c);
    c->match_mode = 1;
    set_modes(c, 1, 1, 1, 1);
}

// Same pattern as block_jres_match, with match_mode 2 and row 12 in addition.
void block_topol_match(BatchContext* c) {
    two_inputs_and_output(c);
    batch_kw_noise_level(c);
    rows(c, {12});
    c->match_mode = 2;
    set_modes(c, 1, 1, 1, 1);
}

// Reads the second input file but not the first, which fits its table row: the backend runs once
// and no input list is walked.
void block_match_prediction(BatchContext* c) {
    batch_kw_input2_file(c);
    batch_kw_output_file(c);
    rows(c, {29, 30});
    c->match_mode = 4;
    set_modes(c, 0, 0, 0, 1);
}

void block_write_to_vuvod(BatchContext* c) {
    batch_kw_input_file(c);
    rows(c, {4, 5, 6, 18});
}

// Reads no input file keyword; both import commands share this block and backend and run once.
void block_import_upeaks(BatchContext* c) { rows(c, {54, 55}); }

void block_auto_define(BatchContext* c) {
    batch_kw_input_file(c);
    noise_rows(c);
    rows(c, {83, 84, 85, 86});
}

void block_auto_verify(BatchContext* c) {
    batch_kw_input_file(c);
    noise_rows(c);
    rows(c, {87});
    batch_kw_output_file(c);
    rows(c, {40});
}

void block_verify_2d(BatchContext* c) {
    batch_kw_input_file(c);
    noise_rows(c);
    rows(c, {30, 87, 98});
    batch_kw_output_file(c);
    rows(c, {99, 100, 80, 81, 82});
}

void block_special_peakpick(BatchContext* c) {
    batch_kw_input_file(c);
    noise_rows(c);
    rows(c, {30});
    batch_kw_output_file(c);
    rows(c, {100});
}

void block_predict_verify(BatchContext* c) {
    batch_kw_input_file(c);
    noise_rows(c);
    rows(c, {80, 81, 82, 30});
}

// Needs just the input file, whereas block_predict_verify also reads the noise region and further
// rows.
void block_predict_2d(BatchContext* c) { batch_kw_input_file(c); }

void block_multi_integrate(BatchContext* c) {
    batch_kw_input_file(c);
    rows(c, {96, 87, 49, 50});
}

void block_mol_to_sumformula(BatchContext* c) {
    batch_kw_input_file(c);
    batch_kw_output_file(c);
}

void block_mol_to_emf(BatchContext* c) {
    batch_kw_input_file(c);
    batch_kw_output_file(c);
    rows(c, {101});
}

void block_nmr_classify(BatchContext* c) {
    batch_kw_input_file(c);
    rows(c, {89});
    batch_kw_output_file(c);
}

void block_profiling(BatchContext* c) {
    rows(c, {90, 102, 96, 4, 97});
    // do_classification is tested after the first rows so that a value read there counts; row 89
    // is skipped when it is 0.
    if (c->do_classification != 0) rows(c, {89});
    batch_kw_input_file(c);
    rows(c, {114});
    batch_kw_expnos(c);
    batch_kw_procnos(c);
    batch_kw_exp_types(c);
    batch_kw_underground_removal(c);
}

using B = BatchBackends;

// The listed commands first, in the order of the list, then the others.
const BatchCommand kCommands[] = {
    {"compress_1d", "compress_1d.vexa", block_compress, batch_compress_1d_backend, nullptr, "batch_compress_1d", true},
    {"advanced_compress_1d", "adv_compress_1d.vexa", block_advanced_compress, batch_compress_1d_backend, nullptr,
     "batch_compress_1d", true},
    {"compress_2d", "compress_2d.vexa", block_compress, batch_compress_2d_backend, nullptr, "batch_compress_2d", true},
    {"bucket_1d_table", "bucket_1d_table.vexa", block_bucket_1d, batch_bucket_1d_table, nullptr, "batch_bucket_1d_table",
     true},
    {"bucket_2d_table", "bucket_2d_table.vexa", block_bucket_2d, batch_bucket_2d_table, nullptr, "batch_bucket_2d_table",
     true},
    {"pos_match_2d", "match_pos_2d.vexa", block_pos_match, batch_match, nullptr, "batch_match", true},
    {"pos_match_1d", "match_pos_1d.vexa", block_pos_match, batch_match, nullptr, "batch_match", true},
    {"write_to_vuvod", "write_to_vuvod.vexa", block_write_to_vuvod, batch_write_to_vuvod, nullptr, "batch_write_to_vuvod",
     true},
    {"import_upeaks_2d", "upeak_trans_2.morvena", block_import_upeaks, batch_import_upeaks, nullptr, "batch_import_upeaks",
     false},
    {"import_upeaks_3d", "upeak_trans_3.morvena", block_import_upeaks, batch_import_upeaks, nullptr, "batch_import_upeaks",
     false},
    {"mol_to_emf", "moltoemf.vexa", block_mol_to_emf, nullptr, &B::mol_to_emf, "batch_mol_to_emf", true},
    {"mol_to_sumformula", "moltosumformula.vexa", block_mol_to_sumformula, nullptr, &B::mol_to_sumformula,
     "batch_mol_to_sumformula", true},
    {"multi_integrate_1d", "multi_integrate_1d.vexa", block_multi_integrate, batch_multi_integrate_1d, nullptr,
     "batch_multi_integrate_1d", false},
    {"verify_2d_pattern", "verify_2d_pattern.vexa", block_verify_2d, batch_verify_2d_pattern, nullptr,
     "batch_verify_2d_pattern", true},
    {"special_peakpick_2d", "special_peakpick_2d.vexa", block_special_peakpick, batch_special_peakpick_2d, nullptr,
     "batch_special_peakpick_2d", true},
    {"predict_verify_2d_pattern", "predict_verify_2d_pattern.vexa", block_predict_verify,
     batch_predict_verify_2d_pattern, nullptr, "batch_predict_verify_2d_pattern", true},
    {"predict_2d_pattern", "predict_2d_pattern.vexa", block_predict_2d, batch_predict_2d_pattern, nullptr,
     "batch_predict_2d_pattern", true},
    {"auto_define_pattern", "(internal)", block_auto_define, batch_auto_define_pattern, nullptr, "batch_auto_define_pattern",
     false},
    {"auto_verify_pattern", "(internal)", block_auto_verify, batch_auto_verify_pattern, nullptr, "batch_auto_verify_pattern",
     false},
    {"profiling", "(internal)", block_profiling, batch_profiling, nullptr, "batch_profiling", false},
    {"nmr_1d_bucket_table", nullptr, block_nmr_1d_bucket, batch_nmr_1d_bucket_table, nullptr, "batch_nmr_1d_bucket_table",
     false},
    {"lcms_bucket_table", nullptr, block_lcms_bucket, batch_lcms_bucket_table, nullptr, "batch_lcms_bucket_table", false},
    {"pca", nullptr, block_pca, batch_pca, nullptr, "batch_pca", false},
    {"std_match", nullptr, block_std_match, batch_match, nullptr, "batch_match", true},
    {"SAR_match", nullptr, block_sar_match, batch_match, nullptr, "batch_match", true},
    {"jres_match_2d", nullptr, block_jres_match, batch_match, nullptr, "batch_match", true},
    {"topol_match_2d", nullptr, block_topol_match, batch_match, nullptr, "batch_match", true},
    {"match_1d_prediction", nullptr, block_match_prediction, batch_match, nullptr, "batch_match", false},
    {"nmr_classify", nullptr, block_nmr_classify, batch_nmr_classify, nullptr, "batch_nmr_classify", false},
};

// Reports the missing backend and also records it, so a caller that looks only at the context
// still sees the failure. snprintf cuts a long name to the size of reason.
void not_available(BatchContext* c, const char* backend) {
    not_available_in_build(backend);
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, "not available in this build: %s", backend);
}

std::atomic<BatchBackend> g_backend_run{nullptr};

// The backend a command runs: the test's stand-in, its own, or the viewer's
// call-back (null when the viewer filled none).
BatchBackend backend_of(const BatchCommand& command) {
    if (const BatchBackend run = g_backend_run.load()) return run;
    if (command.backend) return command.backend;
    // Reached for rows with a null backend, which must therefore name a viewer_backend member: a
    // null member pointer cannot be dereferenced. The table is read at each call, so a later
    // registration takes effect.
    return batch_backends_registered().*command.viewer_backend;
}

// A spectrum refused during the command for holding fewer points than its
// header promises makes the command fail; the reason names the file and
// both counts.
void fail_on_incomplete_spectra(BatchContext* c, std::uint64_t refusals_before) {
    std::string latest;
    // The count is compared with the one taken before the backend ran; equal counts mean nothing
    // was refused during this command. If several were refused, latest holds one message and the
    // others are not listed.
    if (incomplete_data_refusals(&latest) == refusals_before) return;
    if (c->error_code == 0) {
        c->error_code = -1;
        str_copy_n(c->reason, latest, sizeof c->reason);
        return;
    }
    // The command failed already, so its error code stays. A backend may have stored this very
    // message itself, and then it is not added twice.
    if (std::strstr(c->reason, latest.c_str()) != nullptr) return;
    // Joined in a separate string first, because c->reason is both a source and the destination.
    const std::string reason = c->reason[0] ? std::string(c->reason) + "\n" + latest : latest;
    str_copy_n(c->reason, reason, sizeof c->reason);
}

// Turns a keyword id into a function of its own, since the reader table holds plain function
// pointers that take just the context.
template <int Id>
int row_reader(BatchContext* c) {
    return batch_read_row(c, Id);
}

}  // namespace

std::span<const BatchCommand> batch_command_table() { return kCommands; }

BatchBackend batch_backend_set_run(BatchBackend run) { return g_backend_run.exchange(run); }

// Exact, case-sensitive comparison. The result points into the static table, so it stays valid and
// must not be freed; null means a null or unknown name.
const BatchCommand* batch_find_command(const char* name) {
    if (!name) return nullptr;
    for (const BatchCommand& command : kCommands)
        if (std::strcmp(command.name, name) == 0) return &command;
    return nullptr;
}

void batch_run_command(BatchContext* c, const BatchCommand& command) {
    c->command_state = 1;
    command.block(c);
    // Inputs are judged before the backend is looked up, so a command with bad inputs and no
    // backend reports the input error.
    if (!batch_inputs_ok(c)) return;
    const BatchBackend backend = backend_of(command);
    if (!backend) {
        not_available(c, command.backend_name);
        return;
    }
    // Taken after the block has run, so that only refusals during the backend calls are charged to
    // the command.
    const std::uint64_t refusals = incomplete_data_refusals(nullptr);
    if (!command.per_input) {
        backend(c);
    } else {
        while (batch_next_input(c)) backend(c);
    }
    fail_on_incomplete_spectra(c, refusals);
}

// Availability is asked through backend_of, so the viewer has to register its call-backs before
// this prints, or their commands are left out.
void print_batch_commands() {
    std::fputs("\nThe following commands are currently available:\n\n", stdout);
    std::printf("%-20s  %s\n\n", "command name", "example");
    // Only commands that can run in this build are offered; every one of
    // them, those without a shipped command file after the others.
    for (const BatchCommand& command : kCommands)
        if (command.example && backend_of(command))
            std::printf("%-20s  %s\n", command.name, command.example);
    for (const BatchCommand& command : kCommands)
        if (!command.example && backend_of(command)) std::printf("%-20s  %s\n", command.name, "(no example file)");
    std::fputs("\n\n", stdout);
}

// The slots are filled without gaps, so a slot number is not a keyword id: they agree up to 30,
// but row_reader<40> lands in slot 32. Code that has an id must not use it as an index into
// readers.
void batch_install_readers(BatchContext* c) {
    const BatchKeywordReader readers[] = {
        batch_kw_command, batch_kw_command_file, batch_kw_input_file, batch_kw_output_file,
        row_reader<4>, row_reader<5>, row_reader<6>, row_reader<7>, row_reader<8>, row_reader<9>,
        row_reader<10>, batch_kw_low_cut, row_reader<12>, batch_kw_noise_level, row_reader<14>,
        row_reader<15>, batch_kw_protocol_file, batch_kw_protocol_file_access, row_reader<18>,
        row_reader<19>, row_reader<20>, row_reader<21>, row_reader<22>, row_reader<23>, row_reader<24>,
        batch_kw_exclude_left, batch_kw_exclude_right, batch_kw_exclude_bottom, batch_kw_exclude_top,
        row_reader<29>, row_reader<30>, batch_kw_input2_file, row_reader<40>, batch_kw_rack_selection,
        row_reader<44>, row_reader<45>, row_reader<46>, row_reader<47>, row_reader<48>, row_reader<49>,
        row_reader<50>, row_reader<51>, row_reader<52>, row_reader<53>, row_reader<54>, row_reader<55>,
        batch_kw_delete_left, batch_kw_delete_right, batch_kw_delete_bottom, batch_kw_delete_top,
        row_reader<68>, row_reader<69>, row_reader<70>, row_reader<71>, row_reader<72>,
        batch_kw_vuvod_query, batch_kw_vuvod_query2, batch_kw_solvent_widths, row_reader<80>,
        row_reader<81>, row_reader<82>, row_reader<83>, row_reader<84>, row_reader<85>, row_reader<86>,
        row_reader<87>, row_reader<88>, row_reader<89>, row_reader<90>, row_reader<91>, row_reader<93>,
        row_reader<94>, row_reader<95>, row_reader<96>, row_reader<97>, row_reader<98>, row_reader<99>,
        row_reader<100>, row_reader<101>, row_reader<102>, row_reader<104>, row_reader<105>,
        row_reader<106>, row_reader<107>, row_reader<108>, row_reader<109>, row_reader<110>,
        row_reader<111>, row_reader<112>, batch_kw_bucket_statistics, row_reader<114>, batch_kw_expnos,
        batch_kw_procnos, batch_kw_exp_types, batch_kw_underground_removal, batch_kw_input_dir,
    };
    // Adding a reader beyond the capacity of c->readers stops the build instead of writing past
    // the array.
    static_assert(std::size(readers) <= kBatchKeywordReaders);
    // Slots after the last reader keep whatever the context held before.
    for (std::size_t i = 0; i < std::size(readers); ++i) c->readers[i] = readers[i];
}
