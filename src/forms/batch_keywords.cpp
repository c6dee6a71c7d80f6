/*
 * Turns "name = value" arguments into fields of a BatchContext. A table ties each keyword to its
 * field by byte offset, row_rule says what a missing keyword means, and batch_read_row joins the
 * two: find_keyword_value searches the arguments, the number parsers convert the text, and a
 * default is stored where the rule has one. The batch_kw_ readers sit on top and add steps where a
 * keyword needs them. Used marks, status words and the error count live in the record;
 * command-file lines, the refused value and the observer live here. The command_file reader must
 * run before readers whose keywords may stand in that file.
 */
#include "forms/batch_keywords.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/l_proc_lib.h"

namespace {

// The size is taken from the field itself, so a text row must name a char array; for a pointer
// field sizeof would give the size of the pointer and not of its text.
#define BATCH_TEXT(n, i, f) {n, i, kBatchText, offsetof(BatchContext, f), sizeof(BatchContext::f)}
// Number rows carry size 0 because lookup_row parses them through a local buffer and writes the
// field as a whole int or float.
#define BATCH_INT(n, i, f) {n, i, kBatchInt, offsetof(BatchContext, f), 0}
#define BATCH_FLOAT(n, i, f) {n, i, kBatchFloat, offsetof(BatchContext, f), 0}

// A row must stand at the index equal to its id: batch_read_row indexes with the id, and row_rule
// and the readers name ids as plain numbers. Inserting a row in the middle therefore means
// renumbering all of them. "input_file" stands twice, as 2 and 103; batch_keyword_id finds the
// first, so a lookup for either row writes its status to word 2. The closing row with a null name
// ends that search.
const BatchKeyword kKeywords[kBatchKeywordRows + 1] = {
    BATCH_TEXT("command", 0, command),
    BATCH_TEXT("command_file", 1, command_file),
    BATCH_TEXT("input_file", 2, input_file),
    BATCH_TEXT("output_file", 3, output_file),
    BATCH_TEXT("vuvod_name", 4, vuvod_name),
    BATCH_TEXT("compound", 5, compound),
    BATCH_TEXT("exptype", 6, exptype),
    BATCH_FLOAT("bucket_width", 7, bucket_width),
    BATCH_FLOAT("bucket_height", 8, bucket_height),
    BATCH_FLOAT("bucket_multiplier", 9, bucket_multiplier),
    BATCH_INT("bucket_mode", 10, bucket_mode),
    BATCH_INT("low_cut", 11, low_cut),
    BATCH_FLOAT("max_shift", 12, max_shift),
    BATCH_INT("noise_level", 13, noise_level),
    BATCH_INT("strip_height", 14, strip_height),
    BATCH_INT("strip_shift", 15, strip_shift),
    BATCH_TEXT("protocol_file", 16, protocol_file),
    BATCH_TEXT("protocol_file_access", 17, protocol_file_access),
    BATCH_INT("overwrite", 18, overwrite),
    BATCH_FLOAT("left_ppm", 19, left_ppm),
    BATCH_FLOAT("right_ppm", 20, right_ppm),
    BATCH_FLOAT("top_ppm", 21, top_ppm),
    BATCH_FLOAT("bottom_ppm", 22, bottom_ppm),
    BATCH_INT("bucket_scale_mode", 23, bucket_scale_mode),
    BATCH_INT("bucket_output_format", 24, bucket_output_format),
    BATCH_FLOAT("exclude1_left_ppm", 25, exclude1_left_ppm),
    BATCH_FLOAT("exclude1_right_ppm", 26, exclude1_right_ppm),
    BATCH_FLOAT("exclude1_bottom_ppm", 27, exclude1_bottom_ppm),
    BATCH_FLOAT("exclude1_top_ppm", 28, exclude1_top_ppm),
    BATCH_TEXT("prediction_file", 29, prediction_file),
    BATCH_TEXT("exclusion_file", 30, exclusion_file),
    BATCH_TEXT("input2_file", 31, input2_file),
    BATCH_FLOAT("exclude2_left_ppm", 32, exclude2_left_ppm),
    BATCH_FLOAT("exclude2_right_ppm", 33, exclude2_right_ppm),
    BATCH_FLOAT("exclude2_bottom_ppm", 34, exclude2_bottom_ppm),
    BATCH_FLOAT("exclude2_top_ppm", 35, exclude2_top_ppm),
    BATCH_FLOAT("exclude3_left_ppm", 36, exclude3_left_ppm),
    BATCH_FLOAT("exclude3_right_ppm", 37, exclude3_right_ppm),
    BATCH_FLOAT("exclude3_bottom_ppm", 38, exclude3_bottom_ppm),
    BATCH_FLOAT("exclude3_top_ppm", 39, exclude3_top_ppm),
    BATCH_FLOAT("threshold", 40, threshold),
    BATCH_INT("rack_number", 41, rack_number),
    BATCH_TEXT("rack_label", 42, rack_label),
    BATCH_TEXT("rack_type", 43, rack_type),
    BATCH_INT("projection_mode", 44, projection_mode),
    BATCH_INT("lineshape_mode", 45, lineshape_mode),
    BATCH_INT("noise_mode", 46, noise_mode),
    BATCH_INT("ref_noise_mode", 47, ref_noise_mode),
    BATCH_INT("bucket_diag_gap", 48, bucket_diag_gap),
    BATCH_FLOAT("normalization_region_left", 49, normalization_region_left),
    BATCH_FLOAT("normalization_region_right", 50, normalization_region_right),
    BATCH_INT("positive_threshold", 51, positive_threshold),
    BATCH_INT("negative_threshold", 52, negative_threshold),
    BATCH_INT("peak_picking_mode", 53, peak_picking_mode),
    BATCH_TEXT("user_peak_file", 54, user_peak_file),
    BATCH_TEXT("target_spectrum", 55, target_spectrum),
    BATCH_FLOAT("delete1_left_ppm", 56, delete1_left_ppm),
    BATCH_FLOAT("delete1_right_ppm", 57, delete1_right_ppm),
    BATCH_FLOAT("delete1_bottom_ppm", 58, delete1_bottom_ppm),
    BATCH_FLOAT("delete1_top_ppm", 59, delete1_top_ppm),
    BATCH_FLOAT("delete2_left_ppm", 60, delete2_left_ppm),
    BATCH_FLOAT("delete2_right_ppm", 61, delete2_right_ppm),
    BATCH_FLOAT("delete2_bottom_ppm", 62, delete2_bottom_ppm),
    BATCH_FLOAT("delete2_top_ppm", 63, delete2_top_ppm),
    BATCH_FLOAT("delete3_left_ppm", 64, delete3_left_ppm),
    BATCH_FLOAT("delete3_right_ppm", 65, delete3_right_ppm),
    BATCH_FLOAT("delete3_bottom_ppm", 66, delete3_bottom_ppm),
    BATCH_FLOAT("delete3_top_ppm", 67, delete3_top_ppm),
    BATCH_FLOAT("noise_left_ppm", 68, noise_left_ppm),
    BATCH_FLOAT("noise_right_ppm", 69, noise_right_ppm),
    BATCH_FLOAT("noise_bottom_ppm", 70, noise_bottom_ppm),
    BATCH_FLOAT("noise_top_ppm", 71, noise_top_ppm),
    BATCH_FLOAT("n_standard_deviation", 72, n_standard_deviation),
    BATCH_TEXT("vuvod_name2", 73, vuvod_name2),
    BATCH_TEXT("compound2", 74, compound2),
    BATCH_TEXT("exptype2", 75, exptype2),
    BATCH_FLOAT("solvent_width1", 76, solvent_width[0]),
    BATCH_FLOAT("solvent_width2", 77, solvent_width[1]),
    BATCH_FLOAT("solvent_width3", 78, solvent_width[2]),
    BATCH_FLOAT("solvent_default_width", 79, solvent_default_width),
    BATCH_INT("exclude_reference", 80, exclude_reference),
    BATCH_INT("exclude_solvents", 81, exclude_solvents),
    BATCH_INT("is_wet_solvent", 82, is_wet_solvent),
    BATCH_FLOAT("peak_eps_w1", 83, peak_eps_w1),
    BATCH_FLOAT("peak_eps_w2", 84, peak_eps_w2),
    BATCH_FLOAT("min_size_w1", 85, min_size_w1),
    BATCH_FLOAT("min_size_w2", 86, min_size_w2),
    BATCH_TEXT("pattern_file", 87, pattern_file),
    BATCH_INT("bucket_output_delimiter", 88, bucket_output_delimiter),
    BATCH_TEXT("classifier", 89, classifier),
    BATCH_TEXT("knowledge_base", 90, knowledge_base),
    BATCH_INT("input_io_device", 91, input_io_device),
    BATCH_INT("output_io_device", 92, output_io_device),
    BATCH_TEXT("db_name", 93, db_name),
    BATCH_TEXT("db_user", 94, db_user),
    BATCH_TEXT("db_passwd", 95, db_passwd),
    BATCH_TEXT("output_dir", 96, output_dir),
    BATCH_INT("do_classification", 97, do_classification),
    BATCH_TEXT("mol_file", 98, mol_file),
    BATCH_TEXT("output_plot_file", 99, output_plot_file),
    BATCH_FLOAT("J_coupling", 100, J_coupling),
    BATCH_INT("label_type", 101, label_type),
    BATCH_INT("algorithm_quantification_1D", 102, algorithm_quantification_1D),
    BATCH_TEXT("input_file", 103, input_file),
    BATCH_INT("number_of_PCs", 104, number_of_PCs),
    BATCH_FLOAT("start_mass", 105, start_mass),
    BATCH_FLOAT("end_mass", 106, end_mass),
    BATCH_FLOAT("delta_mass", 107, delta_mass),
    BATCH_FLOAT("start_time", 108, start_time),
    BATCH_FLOAT("end_time", 109, end_time),
    BATCH_FLOAT("delta_time", 110, delta_time),
    BATCH_FLOAT("min_count", 111, min_count),
    BATCH_FLOAT("max_count", 112, max_count),
    BATCH_TEXT("bucket_statistics", 113, bucket_statistics),
    BATCH_FLOAT("ref_peak_pos", 114, ref_peak_pos),
    BATCH_INT("expno_1d", 115, expno_1d),
    BATCH_INT("expno_carbon", 116, expno_carbon),
    BATCH_INT("expno_cosy", 117, expno_cosy),
    BATCH_INT("expno_tocsy", 118, expno_tocsy),
    BATCH_INT("expno_hsqc", 119, expno_hsqc),
    BATCH_INT("expno_lcms", 120, expno_lcms),
    BATCH_INT("expno_jres", 121, expno_jres),
    BATCH_INT("procno_1d", 122, procno_1d),
    BATCH_INT("procno_carbon", 123, procno_carbon),
    BATCH_INT("procno_cosy", 124, procno_cosy),
    BATCH_INT("procno_tocsy", 125, procno_tocsy),
    BATCH_INT("procno_hsqc", 126, procno_hsqc),
    BATCH_INT("procno_lcms", 127, procno_lcms),
    BATCH_INT("procno_jres", 128, procno_jres),
    BATCH_TEXT("exp_type_1d", 129, exp_type_1d),
    BATCH_TEXT("exp_type_carbon", 130, exp_type_carbon),
    BATCH_TEXT("exp_type_cosy", 131, exp_type_cosy),
    BATCH_TEXT("exp_type_tocsy", 132, exp_type_tocsy),
    BATCH_TEXT("exp_type_hsqc", 133, exp_type_hsqc),
    BATCH_INT("underground_removal", 134, underground_removal),
    BATCH_FLOAT("underground_filter_width", 135, underground_filter_width),
    BATCH_FLOAT("underground_left", 136, underground_left),
    BATCH_FLOAT("underground_right", 137, underground_right),
    BATCH_FLOAT("underground_noise_left", 138, underground_noise_left),
    BATCH_FLOAT("underground_noise_right", 139, underground_noise_right),
    {nullptr, 0, 0, 0, 0},
};

#undef BATCH_TEXT
#undef BATCH_INT
#undef BATCH_FLOAT

// One observer for the whole program, called with the keyword name at the start of each
// find_keyword_value, before the outcome is known. Null means no call.
BatchLookupObserver g_observer = nullptr;

// The value text of the latest refused number (parse_number), for the reason of the run.
thread_local std::string t_refused_value;

// Command-file lines of each run, kept while the record points at them.
std::map<const BatchContext*, std::deque<std::string>>& argument_store() {
    // Keyed by the address of the record, so the entry has to be erased before another run uses a
    // record at the same address, or the new lines join the old ones.
    static std::map<const BatchContext*, std::deque<std::string>> store;
    return store;
}

// The reading rule of a row and its default.
enum class Rule { Required, Optional, Default, DefaultAfterRequired };

// Text rows use text_default, int and float rows number_default. A null text_default is stored as
// an empty text.
struct RowRule {
    Rule rule;
    const char* text_default;
    double number_default;
};

// Required counts an error when the keyword is missing, Optional leaves it at that without an
// error, and the two default rules store a value instead. They differ for a keyword written
// without "=": DefaultAfterRequired counts it as an error, Default does not.
RowRule row_rule(int id) {
    switch (id) {
    case 1: return {Rule::Optional, nullptr, 0};
    case 16: return {Rule::Default, "Vexa.prot", 0};
    case 17: return {Rule::Default, "a", 0};
    case 30: case 98: case 99: return {Rule::Default, "", 0};
    case 80: case 81: case 82: case 100: return {Rule::Default, nullptr, 0};
    case 101: return {Rule::Default, nullptr, 3};
    case 102: return {Rule::Default, nullptr, 2};
    case 114: return {Rule::DefaultAfterRequired, nullptr, -1.0};
    case 134: return {Rule::DefaultAfterRequired, nullptr, 0};
    default: break;
    }
    // The exclude and delete regions. Ids 29 to 31 lie between the two exclude ranges but are file
    // names with rules of their own, so the ranges cannot be merged.
    if ((id >= 25 && id <= 28) || (id >= 32 && id <= 39) || (id >= 56 && id <= 67))
        return {Rule::Optional, nullptr, 0};
    if (id >= 115 && id <= 128) return {Rule::DefaultAfterRequired, nullptr, -1};
    if (id >= 129 && id <= 133) return {Rule::DefaultAfterRequired, "", 0};
    // Whatever is not listed above is required, so a new row without a case here makes each run
    // that reads it without the keyword count an error.
    return {Rule::Required, nullptr, 0};
}

char* text_field(BatchContext* c, const BatchKeyword& row) {
    // Works for number rows as well, despite the name: the offset is in bytes, and the callers
    // cast the result to int or float according to row.type.
    return reinterpret_cast<char*>(c) + row.offset;
}

void store_default(BatchContext* c, const BatchKeyword& row, const RowRule& rule) {
    char* field = text_field(c, row);
    if (row.type == kBatchText)
        str_copy_n(field, rule.text_default ? rule.text_default : "", row.size);
    else if (row.type == kBatchInt)
        *reinterpret_cast<int*>(field) = static_cast<int>(rule.number_default);
    else
        *reinterpret_cast<float*>(field) = static_cast<float>(rule.number_default);
}

// Looks a row's keyword up into its field with the given error counter.
int lookup_row(BatchContext* c, const BatchKeyword& row, int* errors) {
    // Passing error_count as the overflow counter means that a value that is present but unusable
    // counts as an error even for optional rows, where errors is null.
    char* field = text_field(c, row);
    const char* const* args = c->arguments;
    if (row.type == kBatchText)
        return find_keyword_value(c->argument_count, args, row.name, field, row.size, errors, c->status,
                                  c->argument_used, &c->error_count);
    // Emptied before each number lookup, since the text is read back below; a value left from an
    // earlier keyword would otherwise be reported under this one's name.
    t_refused_value.clear();
    const int result =
        row.type == kBatchInt
            ? batch_parse_int(c->argument_count, args, row.name, reinterpret_cast<int*>(field), errors, c->status,
                              c->argument_used, &c->error_count)
            : batch_parse_float(c->argument_count, args, row.name, reinterpret_cast<float*>(field), errors,
                                c->status, c->argument_used, &c->error_count);
    // The error is counted already; the reason names the keyword and its value.
    if (!t_refused_value.empty()) batch_note_refused_value(c, row.name, t_refused_value, "is not a number in range");
    return result;
}

// Only spaces count as blank here, so an argument that begins with a tab does not match its
// keyword. Behind the "=" every character below 33 is skipped.
bool blanks_only(const char* from, const char* to) {
    for (; from < to; ++from)
        if (*from != ' ') return false;
    return true;
}

// Non-blank characters from at up to the first '=' or the end.
std::size_t name_length_at(const char* at) {
    // Tells a keyword from a longer one that starts the same: in "exptype2 = x" the count is 8,
    // while "exptype" has 7 characters, so that argument is not taken for "exptype".
    std::size_t n = 0;
    for (; *at && *at != '='; ++at)
        if (*at != ' ') ++n;
    return n;
}

// Copies the value behind '=' (blanks skipped, line end and trailing
// blanks dropped). False when it does not fit.
bool copy_value(const char* p, char* dest, std::size_t size) {
    // The first character is kept in any case, as the caller has already skipped leading blanks.
    // The unsigned cast keeps bytes above 127, as in UTF-8 file names, from turning negative and
    // being dropped as blanks.
    std::size_t n = std::strcspn(p, "\n\r");
    while (n > 1 && static_cast<unsigned char>(p[n - 1]) < 33) --n;
    if (n + 1 > size) return false;
    std::memcpy(dest, p, n);
    dest[n] = '\0';
    return true;
}

// Shared end for a value that is present but cannot be used. It returns kBatchNoEquals and not
// kBatchMissing, so that batch_read_row does not cover a bad value with a default. Number parsing
// passes a null dest, because its text sits in a local buffer.
int fail_value(char* dest, int* status, int* overflow_errors) {
    if (dest) dest[0] = '\0';
    if (overflow_errors) ++*overflow_errors;
    if (status) *status = kBatchStatusMissing;
    return kBatchNoEquals;
}

}  // namespace

const BatchKeyword* batch_keyword_table() { return kKeywords; }

// An unknown or null name gives 0, which is also the id of "command", so the result does not show
// whether a name is known. "input_dir" has no table row and gets a status word of its own.
int batch_keyword_id(const char* name) {
    if (!name) return 0;
    for (const BatchKeyword* row = kKeywords; row->name; ++row)
        if (std::strcmp(row->name, name) == 0) return row->id;
    if (std::strcmp(name, "input_dir") == 0) return kBatchInputDirStatus;
    return 0;
}

// Prints and counts rows whose id differs from their index, the condition batch_read_row depends
// on. A null table gives 0.
int batch_check_keyword_table(const BatchKeyword* table) {
    int wrong = 0;
    for (int i = 0; table && i < kBatchKeywordRows - 1 && table[i].name; ++i) {
        if (table[i].id == i) continue;
        char line[128];
        std::snprintf(line, sizeof line, "error : %-16s %2d at %d\n", table[i].name, table[i].id, i);
        std::fputs(line, stdout);
        ++wrong;
    }
    return wrong;
}

int batch_check_keyword_table() { return batch_check_keyword_table(kKeywords); }

void batch_set_lookup_observer(BatchLookupObserver observer) { g_observer = observer; }

// Takes the first unused argument whose name matches. errors counts a missing keyword or a missing
// "=", overflow_errors a value that does not fit; no path raises both, so callers may pass the
// same counter twice. errors, status and overflow_errors may be null, but used must cover the
// arguments searched.
int find_keyword_value(int count, const char* const* arguments, const char* name, char* dest,
                       std::size_t size, int* errors, int* status, int* used, int* overflow_errors) {
    if (g_observer) g_observer(name);
    int* word = status ? &status[batch_keyword_id(name)] : nullptr;
    // Emptied first, so a keyword that is missing or has no "=" leaves an empty text and not the
    // value of an earlier lookup.
    if (dest && size) dest[0] = '\0';
    const std::size_t name_length = std::strlen(name);
    // Starts at 1 because argument 0 is the program name. Lower indexes win, so a value on the
    // command line comes before one from the command file, whose lines are appended behind.
    for (int i = 1; i < count && i < kBatchMaxArguments; ++i) {
        const char* text = arguments[i];
        if (!text || used[i]) continue;
        const char* at = std::strstr(text, name);
        if (!at || !blanks_only(text, at) || name_length_at(at) != name_length) continue;
        const char* equals = std::strchr(at, '=');
        if (!equals) {
            if (errors) ++*errors;
            // Ends the search even if a later argument has the same name with a value. The
            // argument stays unused and the status word keeps its old content.
            return kBatchNoEquals;
        }
        // Marked before the value is looked at: an argument such as "compound =" is used up and
        // the search goes on to the next match. A second lookup of the same name takes the next
        // argument, not this one again.
        used[i] = 1;
        const char* p = equals + 1;
        while (*p && static_cast<unsigned char>(*p) < 33) ++p;
        if (!*p) continue;
        // Any value that begins with "?" asks for the automatic choice; text behind the question
        // mark is dropped. Number fields keep what they held, since parse_number returns before it
        // converts.
        if (*p == '?') {
            if (dest && size >= 2) str_copy_n(dest, "?", size);
            if (word) *word = kBatchStatusAuto;
            return kBatchAuto;
        }
        if (!dest || !copy_value(p, dest, size)) return fail_value(dest, word, overflow_errors);
        if (word) *word = kBatchStatusOk;
        return kBatchFound;
    }
    if (errors) ++*errors;
    if (word) *word = kBatchStatusMissing;
    return kBatchMissing;
}

namespace {

// A whole decimal number: the value must be all of the text ("4e-2x" and
// "0x10" are no numbers), finite and within the range of its field.
bool whole_int(const char* text, int* out) {
    // strtol sets errno only on failure and never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // ERANGE covers only the range of long. Where long has 64 bits, 3000000000 converts without
    // error and is stopped by the INT_MAX test. "12.5" fails because the conversion ends at the
    // point.
    if (end == text || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

bool whole_float(const char* text, float* out) {
    // strtof would take hexadecimal numbers, "nan" and "inf".
    for (const char* p = text; *p; ++p)
        if (!std::strchr("0123456789+-.eE", *p)) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // The character filter lets "1e" through, but strtof stops behind the 1 and the rest refuses
    // it. "1e39" is beyond the float range and fails on ERANGE.
    if (end == text || *end || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Writes *value only after a successful conversion; a missing, automatic or refused keyword leaves
// the field as it was.
template <class T, bool (*Parse)(const char*, T*)>
int parse_number(int count, const char* const* arguments, const char* name, T* value, int* errors, int* status,
                 int* used, int* overflow_errors) {
    char buffer[kBatchNumberSize];
    const int result = find_keyword_value(count, arguments, name, buffer, sizeof buffer, errors, status,
                                          used, overflow_errors);
    if (result != kBatchFound) return result;
    if (!Parse(buffer, value)) {
        // The lookup has no record to write a reason into, so the text is left here for lookup_row
        // to pick up.
        t_refused_value = buffer;
        // find_keyword_value has already set the status to ok for the text it found; this turns it
        // back to missing and counts the error.
        return fail_value(nullptr, status ? &status[batch_keyword_id(name)] : nullptr, overflow_errors);
    }
    return result;
}

}  // namespace

int batch_parse_int(int count, const char* const* arguments, const char* name, int* value, int* errors,
                    int* status, int* used, int* overflow_errors) {
    return parse_number<int, whole_int>(count, arguments, name, value, errors, status, used, overflow_errors);
}

int batch_parse_float(int count, const char* const* arguments, const char* name, float* value,
                      int* errors, int* status, int* used, int* overflow_errors) {
    return parse_number<float, whole_float>(count, arguments, name, value, errors, status, used,
                                            overflow_errors);
}

// For a value that was read well but is refused afterwards: it counts the error itself, whereas
// batch_note_refused_value expects that to be done already.
void batch_refuse_value(BatchContext* c, const char* name, const std::string& value, const char* why) {
    ++c->error_count;
    batch_note_refused_value(c, name, value, why);
}

void batch_note_refused_value(BatchContext* c, const char* name, const std::string& value, const char* why) {
    c->error_code = -1;
    const std::string line = std::string(name) + " = " + value + " " + why;
    // The same refusal is listed once, however often it is reported. Others are added on lines of
    // their own, for example "max_shift = 4e-2x is not a number in range".
    if (std::strstr(c->reason, line.c_str())) return;
    const std::string reason = c->reason[0] ? std::string(c->reason) + "\n" + line : line;
    str_copy_n(c->reason, reason, sizeof c->reason);
}

bool batch_keyword_required(int id) {
    return id >= 0 && id < kBatchKeywordRows && row_rule(id).rule == Rule::Required;
}

int batch_read_row(BatchContext* c, int id) {
    if (id < 0 || id >= kBatchKeywordRows) return kBatchMissing;
    const BatchKeyword& row = kKeywords[id];
    const RowRule rule = row_rule(id);
    // Decides whether a missing keyword or a missing "=" counts. "expno_1d" without "=" adds an
    // error, "label_type" without "=" does not.
    const bool counts = rule.rule == Rule::Required || rule.rule == Rule::DefaultAfterRequired;
    const int result = lookup_row(c, row, counts ? &c->error_count : nullptr);
    // Only a keyword that is absent gets the default. One with "?", without "=" or with a refused
    // value keeps the result of its lookup.
    if (result == kBatchMissing && (rule.rule == Rule::Default || rule.rule == Rule::DefaultAfterRequired)) {
        // Takes back the error the lookup has just counted for the absent keyword: a count of 2
        // went to 3 and returns to 2.
        if (rule.rule == Rule::DefaultAfterRequired) --c->error_count;
        store_default(c, row, rule);
        c->status[id] = kBatchStatusPredefined;
    }
    return result;
}

namespace {

// A line this long ends the reading of a command file (a file that never
// ends a line, as a device does, is not read without limit).
constexpr std::size_t kCommandFileLineLimit = 65536;

// Reads one line of at most kBatchCommandLineSize characters without its
// line end into line. 0 at the end of the file, -1 for a longer line (read
// to its end and dropped), -2 for a line beyond kCommandFileLineLimit (not
// read further), else 1.
int read_command_line(std::FILE* file, std::string* line) {
    line->clear();
    std::size_t length = 0;
    int ch = 0;
    // Separates the end of the file from an empty line, which returns 1 with an empty text. A last
    // line without a line end is still delivered.
    bool any = false;
    while ((ch = std::fgetc(file)) != EOF) {
        any = true;
        if (ch == '\n') break;
        // Characters past the line size are counted but not stored, so memory stays bounded while
        // the rest of an overlong line is read away.
        if (++length > kCommandFileLineLimit) return -2;
        if (length <= static_cast<std::size_t>(kBatchCommandLineSize)) line->push_back(static_cast<char>(ch));
    }
    if (!any) return 0;
    while (!line->empty() && line->back() == '\r') line->pop_back();
    return length > static_cast<std::size_t>(kBatchCommandLineSize) ? -1 : 1;
}

// Counts an input error with the reason of a command file that is refused.
void refuse_command_file(BatchContext* c, const char* why) {
    ++c->error_count;
    c->error_code = -1;
    // Replaces the reason gathered so far, unlike batch_note_refused_value, which adds to it.
    std::snprintf(c->reason, sizeof c->reason, "command file %s %s", c->command_file, why);
}

// The command file opened for reading when it is a regular file; null (and
// the refusal counted) for a device, pipe or folder, null without a word
// when it cannot be opened.
std::FILE* open_command_file(BatchContext* c) {
    // Opened without waiting, so that a pipe without a writer is refused too.
    const int fd = ::open(c->command_file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Asks the open descriptor and not the path, so the file tested is the same one that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse_command_file(c, "is not a regular file");
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "r");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (!file) ::close(fd);
    return file;
}

}  // namespace

void batch_read_command_file(BatchContext* c) {
    std::FILE* file = open_command_file(c);
    if (!file) return;
    // A deque, because push_back leaves its existing strings in place. In a vector, growth would
    // move them and the pointers already stored in the argument list could dangle.
    std::deque<std::string>& lines = argument_store()[c];
    std::string line;
    int got = 0;
    while ((got = read_command_line(file, &line)) != 0) {
        if (got == -2) {
            refuse_command_file(c, "has a line without end");
            break;
        }
        if (got < 0) {
            // An overlong line costs one error and reading goes on. An endless line or a full
            // argument list stops it, and the lines taken before stay in force.
            ++c->error_count;
            continue;
        }
        // "!" and "#" mark a comment only in the first column. A line of a single character cannot
        // hold a keyword with a value.
        if (line.size() <= 1 || line[0] == '!' || line[0] == '#') continue;
        if (c->argument_count >= kBatchMaxArguments) {
            refuse_command_file(c, "has more lines than the argument list holds");
            break;
        }
        lines.push_back(line);
        c->arguments[c->argument_count] = lines.back().c_str();
        ++c->argument_count;
    }
    std::fclose(file);
}

// The record's pointers to command-file lines are invalid after this, so call it when no reader
// will search the arguments again. Without stored lines it does nothing.
void batch_release_arguments(const BatchContext* c) { argument_store().erase(c); }

// --- readers --------------------------------------------------------------------------------

int batch_kw_command(BatchContext* c) { return batch_read_row(c, 0); }

int batch_kw_command_file(BatchContext* c) {
    const int result = batch_read_row(c, 1);
    // With "?" the result is kBatchAuto and no file is opened. Only lookups made after this point
    // see the lines of the file.
    if (result == kBatchFound) batch_read_command_file(c);
    return result;
}

int batch_kw_protocol_file(BatchContext* c) { return batch_read_row(c, 16); }

int batch_kw_protocol_file_access(BatchContext* c) {
    // An empty text, as left by a missing "=" or a value too long, and "?" also end up as "a", so
    // an existing protocol is overwritten only on an explicit "w". The result still reports the
    // lookup.
    const int result = batch_read_row(c, 17);
    // Only appending or a fresh file.
    if (std::strcmp(c->protocol_file_access, "a") != 0 && std::strcmp(c->protocol_file_access, "w") != 0)
        str_copy_n(c->protocol_file_access, "a", sizeof c->protocol_file_access);
    return result;
}

int batch_kw_output_file(BatchContext* c) {
    // Looked up by name and not through row 3, so that the text goes to output_file_read first and
    // output_file is a copy that can change without losing what was given. The status still lands
    // in the word of row 3.
    const int result = find_keyword_value(c->argument_count, c->arguments, "output_file", c->output_file_read,
                                          sizeof c->output_file_read, &c->error_count, c->status,
                                          c->argument_used, &c->error_count);
    c->output_file_status = result;
    str_copy_n(c->output_file, c->output_file_read, sizeof c->output_file);
    return result;
}

// The lookup result is kept beside the value because the number alone does not show whether it was
// given, missing or "?".
int batch_kw_low_cut(BatchContext* c) { return c->low_cut_status = batch_read_row(c, 11); }

int batch_kw_noise_level(BatchContext* c) { return c->noise_level_status = batch_read_row(c, 13); }

int batch_kw_input_dir(BatchContext* c) {
    // Has no table row and so no rule: it acts like a required text, and a missing keyword counts
    // as an error.
    return find_keyword_value(c->argument_count, c->arguments, "input_dir", c->input_dir, sizeof c->input_dir,
                              &c->error_count, c->status, c->argument_used, &c->error_count);
}

namespace {

// Returns the result of the last row only; errors in the earlier ones show in error_count and
// their status words.
int read_rows(BatchContext* c, std::initializer_list<int> ids) {
    int last = 0;
    for (const int id : ids) last = batch_read_row(c, id);
    return last;
}

}  // namespace

int batch_kw_exclude_left(BatchContext* c) { return read_rows(c, {25, 32, 36}); }
int batch_kw_exclude_right(BatchContext* c) { return read_rows(c, {26, 33, 37}); }
int batch_kw_exclude_bottom(BatchContext* c) { return read_rows(c, {27, 34, 38}); }
int batch_kw_exclude_top(BatchContext* c) { return read_rows(c, {28, 35, 39}); }
int batch_kw_delete_left(BatchContext* c) { return read_rows(c, {56, 60, 64}); }
int batch_kw_delete_right(BatchContext* c) { return read_rows(c, {57, 61, 65}); }
int batch_kw_delete_bottom(BatchContext* c) { return read_rows(c, {58, 62, 66}); }
int batch_kw_delete_top(BatchContext* c) { return read_rows(c, {59, 63, 67}); }
// These four rows are required, so each width that is absent adds an error. The expno and procno
// rows below fall back to -1 and the exp_type rows to an empty text.
int batch_kw_solvent_widths(BatchContext* c) { return read_rows(c, {76, 77, 78, 79}); }
int batch_kw_expnos(BatchContext* c) { return read_rows(c, {115, 116, 117, 118, 119, 120, 121}); }
int batch_kw_procnos(BatchContext* c) { return read_rows(c, {122, 123, 124, 125, 126, 127, 128}); }
int batch_kw_exp_types(BatchContext* c) { return read_rows(c, {129, 130, 131, 132, 133}); }

int batch_kw_underground_removal(BatchContext* c) {
    const int result = batch_read_row(c, 134);
    // The five rows are required, so they are read only when underground_removal is present;
    // otherwise each run without it would collect five errors. The value is not looked at:
    // "underground_removal = 0" asks for them too.
    if (result == kBatchFound || result == kBatchAuto) read_rows(c, {135, 136, 137, 138, 139});
    return result;
}

int batch_kw_bucket_statistics(BatchContext* c) {
    // The null error counter makes the keyword optional, and the missing case below marks it as
    // predefined, as batch_read_row does for defaults.
    const int result = find_keyword_value(c->argument_count, c->arguments, "bucket_statistics",
                                          c->bucket_statistics, sizeof c->bucket_statistics, nullptr,
                                          c->status, c->argument_used, &c->error_count);
    c->bucket_statistics_count = 0;
    if (result == kBatchMissing) {
        c->status[113] = kBatchStatusPredefined;
        return result;
    }
    if (result != kBatchFound) return result;
    const char* p = c->bucket_statistics;
    while (c->bucket_statistics_count < 4) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // Stops at the first entry that is not a number followed by a blank or the end, without
        // counting an error. "0.5 1 2x 3" stores 0.5 and 1 and leaves the count at 2; "1,2" stores
        // nothing. The full text stays in bucket_statistics.
        if (end == p || (*end && *end != ' ')) break;
        c->bucket_statistics_values[c->bucket_statistics_count++] = v;
        p = end;
    }
    return result;
}
