/*
 * Runs one batch command from the program's arguments to its exit code and writes the report about
 * it. A single BatchContext carries everything: the keyword readers fill its values and status
 * words, the command leaves its error code and reason there, and the printing functions read them
 * back. The protocol can only be opened once its file name and access mode are read, and status
 * and result are printed before it is closed. Output goes to standard output and, while a protocol
 * is open, mostly to that file too. A compress job can also be copied out of the context and its
 * outcome stored back.
 */
#include "tools/cmd_lib.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "tools/batch_commands.h"
#include "tools/batch_inputs.h"
#include "forms/batch_keywords.h"

namespace {

// Reads at most size bytes, so a field filled to its last byte without a terminator is not read
// beyond its end.
std::string bounded_text(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

// The job holds copies of the values, so it can be worked on without the context; only
// batch_compress_job_store carries its outcome back.
BatchCompressJob batch_compress_job_from(const BatchContext& context) {
    BatchCompressJob job;
    job.input_path = bounded_text(context.current_input, sizeof context.current_input);
    job.low_cut = context.low_cut;
    job.low_cut_status = context.low_cut_status;
    job.noise_left_ppm = context.noise_left_ppm;
    job.noise_right_ppm = context.noise_right_ppm;
    job.noise_bottom_ppm = context.noise_bottom_ppm;
    job.noise_top_ppm = context.noise_top_ppm;
    job.n_standard_deviation = context.n_standard_deviation;
    job.delete1_left_ppm = context.delete1_left_ppm;
    job.delete1_right_ppm = context.delete1_right_ppm;
    job.delete2_left_ppm = context.delete2_left_ppm;
    job.delete2_right_ppm = context.delete2_right_ppm;
    job.delete3_left_ppm = context.delete3_left_ppm;
    job.delete3_right_ppm = context.delete3_right_ppm;
    job.exclude_solvents = context.exclude_solvents;
    // The copy below takes its length from the context's array, so a difference in size has to
    // stop the build instead of writing past the job's array.
    static_assert(kBatchSolventWidths == kBatchSolventSlots);
    std::copy(std::begin(context.solvent_width), std::end(context.solvent_width),
              std::begin(job.solvent_widths));
    job.solvent_default_width = context.solvent_default_width;
    job.error_code = context.error_code;
    job.reason = bounded_text(context.reason, sizeof context.reason);
    return job;
}

// Only the error code and reason return; changes to the other values of the job are dropped.
void batch_compress_job_store(const BatchCompressJob& job, BatchContext& context) {
    context.error_code = job.error_code;
    // One byte is kept for the terminator, so a longer reason is cut to fit.
    const std::size_t n = std::min(job.reason.size(), sizeof context.reason - 1);
    std::memcpy(context.reason, job.reason.data(), n);
    context.reason[n] = '\0';
}


namespace {

// Weekday of a date (0 Sunday).
constexpr int weekday(int year, int month, int day) {
    constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year. For Oct 11 2009 the sum is 2009 + 502 - 20 + 5 + 6 + 11 = 2513, and
    // 2513 % 7 = 0, a Sunday.
    if (month < 3) --year;
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// Compares three letters at a time: "Oct" matches at offset 27, so m is 9 and the result 10. A
// text that matches no month gives 1, which keeps the index in weekday within its table.
constexpr int month_of(const char* date) {
    constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m)
        if (kMonths[3 * m] == date[0] && kMonths[3 * m + 1] == date[1] && kMonths[3 * m + 2] == date[2])
            return m + 1;
    return 1;
}

// Characters other than digits are passed over, which matters for the day: __DATE__ pads it with a
// blank, so " 7" reads as 7.
constexpr int number_at(const char* text, int from, int digits) {
    int v = 0;
    for (int i = from; i < from + digits; ++i)
        if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
    return v;
}

// The build time from the compiler's date ("Oct 11 2009") and time.
struct BuildStamp {
    // The text takes 24 characters and the terminator, in the form "Sun Oct 11 12:34:56 2009".
    char text[32] = {};
    constexpr BuildStamp() {
        constexpr const char* kDays = "SunMonTueWedThuFriSat";
        const char* date = __DATE__;
        const char* time = __TIME__;
        const int day = weekday(number_at(date, 7, 4), month_of(date), number_at(date, 4, 2));
        int n = 0;
        for (int i = 0; i < 3; ++i) text[n++] = kDays[3 * day + i];
        text[n++] = ' ';
        for (int i = 0; i < 6; ++i) text[n++] = date[i];  // "Oct 11"
        text[n++] = ' ';
        for (int i = 0; i < 8; ++i) text[n++] = time[i];
        text[n++] = ' ';
        for (int i = 7; i < 11; ++i) text[n++] = date[i];
        text[n] = '\0';
    }
};

// Computed at compile time, so it tells when this source was last compiled; a build that leaves it
// alone keeps the older stamp.
constexpr BuildStamp kBuildStamp;

// Names of 26 characters or more are not cut; they only push their value to the right.
std::string padded_name(const char* name) {
    std::string line = name;
    if (line.size() < 26) line.append(26 - line.size(), ' ');
    return line + " = ";
}

// Bit 1 must be set for any tag at all. The order of the tests ranks the others: 3 shows as
// missing, while 7 shows as ok although the missing bit is still set. Each tag is 14 characters
// wide, like the first column of the heading.
const char* status_text(int word) {
    if (!(word & 1)) return nullptr;
    if (word & 4) return "<ok>          ";
    if (word & 8) return "<auto>        ";
    if (word & 2) return "<missing>     ";
    if (word & 16) return "<pre-defined> ";
    return nullptr;
}

std::string number_text(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// The value of a row as the status table shows it.
std::string row_value(const BatchContext* c, const BatchKeyword& row) {
    // The table gives each value as a byte offset into the context, so offset, type and size of a
    // row must agree with the field it names.
    const char* field = reinterpret_cast<const char*>(c) + row.offset;
    // The rack rows show the selected value, or the context's own field where the selection is
    // null, as with an automatic rack number.
    if (row.id == 41) return std::to_string(c->rack_number_selected ? *c->rack_number_selected : c->rack_number);
    if (row.id == 42) return c->rack_label_selected ? c->rack_label_selected : c->rack_label;
    if (row.id == 43) return c->rack_type_selected ? c->rack_type_selected : c->rack_type;
    if (row.id == 95) return "********";  // the database password is never shown
    if (row.type == kBatchText) return std::string(field, strnlen(field, row.size));
    if (row.type == kBatchInt) return std::to_string(*reinterpret_cast<const int*>(field));
    // Any type other than text and integer is read as a float.
    return number_text("%f", *reinterpret_cast<const float*>(field));
}

void print_status_entry(BatchContext* c, int word, const std::string& line) {
    if (const char* text = status_text(word)) batch_print(c->protocol, text);
    batch_print(c->protocol, line.c_str());
}

// An argument as the report lists it; a password value is hidden.
std::string shown_argument(const char* text) {
    std::string shown = text;
    const char* at = std::strstr(text, "db_passwd");
    const std::size_t equals = shown.find('=');
    if (at && equals != std::string::npos) shown = shown.substr(0, equals + 1) + " ********";
    return shown;
}

// The name of a keyword argument (its text up to the '=', without the
// blanks around it); empty for an argument without one.
std::string argument_keyword(const char* text) {
    // "  command = x" gives "command": only blanks are trimmed, and those inside the name stay.
    const char* equals = std::strchr(text, '=');
    if (!equals) return {};
    std::string name(text, equals);
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// One line per argument that names no keyword of the batch mode, so that a
// mistyped keyword is seen; the argument is still ignored. Its value is not
// shown (it may be a mistyped password).
void print_unknown_keywords(BatchContext* c) {
    const BatchKeyword* table = batch_keyword_table();
    // Starts at 1 because argument 0 is the program's name. Arguments that a reader has marked as
    // used are passed over.
    for (int i = 1; i < c->argument_count && i < kBatchMaxArguments; ++i) {
        if (!c->arguments[i] || c->argument_used[i]) continue;
        const std::string name = argument_keyword(c->arguments[i]);
        // Row 0 is compared by name because an id of 0 stands for an unknown name here and
        // couldn't tell the two apart.
        if (name.empty() || name == table[0].name || batch_keyword_id(name.c_str()) != 0) continue;
        std::string line = "<unknown>     " + name;
        // 14 for the tag and 26 for the name, so the remark starts in the column where the other
        // lines have their equals sign.
        if (line.size() < 14 + 26) line.append(14 + 26 - line.size(), ' ');
        batch_print(c->protocol, (line + " (no keyword of that name; not read)\n").c_str());
    }
}

}  // namespace

const char* batch_build_stamp() { return kBuildStamp.text; }

// A null protocol is allowed and means standard output only, so callers needn't check whether the
// file was opened.
void batch_print(std::FILE* protocol, const char* text) {
    if (!text) return;
    std::fputs(text, stdout);
    if (protocol) std::fputs(text, protocol);
}

// The context is reset first, since a later reset would wipe the arguments and readers set here.
// The arguments are kept as pointers into argv, which must outlive their use, and those beyond
// kBatchMaxArguments are dropped.
void batch_context_init(int argc, char** argv, BatchContext* c) {
    *c = BatchContext{};
    const int count = argv ? std::clamp(argc, 0, kBatchMaxArguments) : 0;
    c->argument_count = count;
    for (int i = 0; i < count; ++i) c->arguments[i] = argv[i];
    batch_install_readers(c);
    batch_check_keyword_table();
}

void batch_protocol_header(BatchContext* c) {
    // If the file can't be opened the pointer is null and the run goes on with its report on
    // standard output alone.
    c->protocol = std::fopen(c->protocol_file, c->protocol_file_access);
    std::fputs("\n\n", stdout);
    const std::string stamp = std::string("MORVENA/VEXA : ") + batch_build_stamp() + "\n";
    batch_print(c->protocol, stamp.c_str());
    char now[kTimeStringSize];
    time_string(now, sizeof now);
    batch_print(c->protocol, now);
    batch_print(c->protocol, "\n\n");
}

// Nulling the pointer makes a second call harmless and sends later prints to standard output only.
void batch_close_protocol(BatchContext* c) {
    if (c->protocol) std::fclose(c->protocol);
    c->protocol = nullptr;
}

// Fixes in started whether the command may run. The result report and exit code rely on it to tell
// refused input from a command that failed.
int batch_inputs_ok(BatchContext* c) {
    c->started = c->error_count == 0 ? 1 : 0;
    return c->started;
}

void print_batch_status(BatchContext* c) {
    if (c->command_state == 0) {
        batch_print(c->protocol, "command was not recognized !\n");
        print_batch_commands();
        return;
    }
    batch_print(c->protocol, "\n");
    batch_print(c->protocol, "status:       identifier:                value:\n\n");
    const BatchKeyword* table = batch_keyword_table();
    for (int id = 0; id <= 113; ++id) {
        const int word = c->status[id];
        // A status word of 0 means the row has nothing to report for this run, so the table lists
        // only rows with some state.
        if (word == 0) continue;
        // Ids 2 and 31 are the two input files; their lines also name the kind of input that was
        // recognised.
        if (id == 2 || id == 31) {
            if (const char* text = status_text(word)) batch_print(c->protocol, text);
            print_batch_input_kind(c, id == 2 ? 1 : 2);
            continue;
        }
        print_status_entry(c, word, padded_name(table[id].name) + row_value(c, table[id]) + "\n");
    }
    if (const int word = c->status[kBatchInputDirStatus])
        print_status_entry(c, word, padded_name("input_dir") + c->input_dir + "\n");
    print_unknown_keywords(c);
    batch_print(c->protocol,
                ("              " + padded_name("input errors") + std::to_string(c->error_count) + "\n\n").c_str());
    // Which of the missing keywords the command cannot run without.
    std::string required;
    for (int id = 0; id <= 113 && c->error_count > 0; ++id)
        if ((c->status[id] & 3) == 3 && !(c->status[id] & 12) && batch_keyword_required(id))
            required += (required.empty() ? "" : ", ") + std::string(table[id].name);
    if (!required.empty()) batch_print(c->protocol, ("required keywords missing: " + required + "\n\n").c_str());
}

// Prints one of three outcomes: no error, a started command that failed, or a command that was
// never started. In the last case the arguments are listed too.
void print_batch_result(BatchContext* c) {
    if (c->command_state != 1) return;
    batch_print(c->protocol, "\n");
    if (c->error_count == 0 && c->error_code == 0) {
        batch_print(c->protocol, "No error during command execution\n");
        return;
    }
    const std::string code_line = "error code = " + std::to_string(c->error_code) + "\n";
    const std::string reason_line = std::string("reason     = ") + c->reason + "\n";
    if (c->started) {
        batch_print(c->protocol, "Error detected :\n");
        batch_print(c->protocol, code_line.c_str());
        batch_print(c->protocol, reason_line.c_str());
        batch_print(c->protocol, "\nCommand execution aborted !\n");
        return;
    }
    std::fputs("Control input of arguments :\n", stdout);
    std::printf("argc     = %d\n", c->argument_count);
    for (int i = 0; i < c->argument_count && c->arguments[i]; ++i) {
        char index[32];
        std::snprintf(index, sizeof index, "argv [%2d] = ", i);
        batch_print(c->protocol, (index + shown_argument(c->arguments[i]) + "\n").c_str());
    }
    batch_print(c->protocol, "\n");
    batch_print(c->protocol, "Command was not started !\n");
    // Some input errors are only counted, such as a path that is too long, so code and reason are
    // shown only when a negative code was set.
    if (c->error_code < 0) {
        batch_print(c->protocol, code_line.c_str());
        batch_print(c->protocol, reason_line.c_str());
    }
}

void batch_protocol_separator(BatchContext* c) {
    if (c->command_state == 0) return;
    // One dash and 32 times " -" make a line of 65 characters.
    std::string line = "-";
    for (int i = 1; i < 33; ++i) line += " -";
    batch_print(c->protocol, ("\n" + line + "\n").c_str());
}

// The order matters: an unrecognised command has to give -4 before the test of started can turn it
// into -1. A started command gives -2 for any nonzero error code.
int batch_result_code(const BatchContext* c) {
    if (c->command_state == 0) return -4;
    if (c->started == 0) return -1;
    if (c->error_code != 0) return -2;
    return 0;
}

int run_batch_command(int argc, char** argv) {
    auto context = std::make_unique<BatchContext>();
    BatchContext* c = context.get();
    batch_context_init(argc, argv, c);
    batch_kw_command_file(c);
    batch_kw_command(c);
    int code = 0;
    // Help needs no protocol, so none is opened and the exit code stays 0.
    if (std::strcmp(c->command, "help") == 0) {
        c->command_state = 1;
        print_batch_commands();
    } else {
        batch_kw_protocol_file(c);
        batch_kw_protocol_file_access(c);
        batch_protocol_header(c);
        // A name that isn't in the table runs nothing; the calls below still follow, so the report
        // and the closing of the protocol happen in either case.
        if (const BatchCommand* command = batch_find_command(c->command)) batch_run_command(c, *command);
        print_batch_status(c);
        print_batch_result(c);
        batch_protocol_separator(c);
        batch_close_protocol(c);
        code = batch_result_code(c);
    }
    // Must come before the context is destroyed at the return, because the entry texts are stored
    // under its address and would otherwise stay behind.
    batch_free_inputs(c);
    batch_release_arguments(c);
    std::fflush(stdout);
    return code;
}
