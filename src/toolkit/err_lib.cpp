/*
 * Turns message calls into window output or log entries, chosen by ui_mode at the moment of the
 * call. Multi-line reports are collected in a Table and go through disp_error, which builds one
 * box text in interactive mode and otherwise hands the title and first line to log_message.
 * msg_info takes the same route to the box but logs and prints its text itself. Short status texts
 * bypass the table and go to the info or message line. The output sinks, the two message-line
 * buffers and the log stream are process-wide state.
 */
#include "toolkit/err_lib.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "toolkit/l_proc_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMessage.h"
#include "toolkit/WSystem.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/w_gr_lib.h"

// Starts without windows, so texts go to the log until the mode is changed. It is tested in two
// ways: msg_info, disp_error, morvena_info and clear_info_line compare with exactly 1, while
// message_line_allowed looks at the bits 4 and 8.
int ui_mode = 8;

namespace {

// --- interactive toolkit calls ----------------------------------------------

MessageOutput output{};

// Texts put out by msg_info and disp_error (box or log).
std::atomic<unsigned long> messages_out{0};

bool have_toplevel() { return ToplevelGet() != nullptr; }
void warning_box_toplevel(const char* text)
{
    if (output.warning_box)
        output.warning_box(text);
    else
        MessageWarningBox2(ToplevelGet(), text);
}
void process_pending() { EventsProcessPending(); }
void info_line_set(const char* text)
{
    if (output.info_line)
        output.info_line(text);
    else
        ShellInfoLineSet(CurrentWindowGet(), text);
}
void message_line_set(const char* text)
{
    if (output.message_line)
        output.message_line(text);
    else
        ShellMessageLineSet(CurrentWindowGet(), text);
}

// --- log ------------------------------------------------------------------------

std::mutex log_mutex;
std::FILE* log_stream = nullptr;

// --- message-line buffers ---------------------------------------------------------

char message_line[kMessageLineSize] = "";
// Holds a single saved line: show_attention and save_message_line both write here, so a later save
// replaces an earlier one.
char message_save[kMessageLineSize] = "";

bool is_empty(const char* s) { return !s || !*s; }

constexpr std::size_t kInfoTextMax = 511;  // msg_info: at most 511 characters
constexpr std::size_t kBoxTextMax = 999;   // disp_error: the box text

// A message table filled with a title and up to 15 lines.
struct Table {
    // The pointers to title and lines lead into store, so a Table has to be used where it was
    // built: in a copy they would still refer to the strings of the original.
    std::array<const char*, kMessageTableSize> entry{};
    std::array<std::string, kMessageTableSize> store{};
    int count = 1;

    explicit Table(std::string_view title)
    {
        store[0] = title;
        for (auto& e : entry) e = "";
        entry[0] = store[0].c_str();
    }
    void add(std::string_view line)
    {
        // Lines beyond the fifteenth are dropped without notice; the index would otherwise run
        // past both arrays.
        if (count >= kMessageTableSize) return;
        // The text is copied, so a caller may pass a temporary such as the string built in
        // error_cant_continue.
        store[count] = line;
        entry[count] = store[count].c_str();
        ++count;
    }
    void add(std::initializer_list<const char*> lines)
    {
        for (const char* l : lines) add(std::string_view(l));
    }
    int show(int code) const { return disp_error(code, entry.data()); }
};

}  // namespace

// --- information and warnings -----------------------------------------------------

int msg_info(const char* text)
{
    if (!text) return 0;
    // A call made while workers run is dropped completely: no box, no log entry, no count. The
    // test stands before the counter so that messages_put_out does not report a text that was
    // never shown.
    if (AppWorkersActive()) return 0;
    // Relaxed order is enough because the counter publishes no other data. An interactive call is
    // counted here and again in disp_error, so compare two counts for a difference and do not read
    // them as a number of messages.
    messages_out.fetch_add(1, std::memory_order_relaxed);
    if (ui_mode == 1) {
        // The cut belongs to the interactive path: a text of 600 characters gives its first 511
        // here, while the log and standard output below get the whole text.
        std::string copy(text, strnlen(text, kInfoTextMax));
        Table table("");
        std::size_t start = 0;
        // Splits at newlines. For "a\nb" the first pass finds the newline at 1, adds "a" and sets
        // start to 2; the second finds none, adds "b" and stops. A final newline leaves start
        // equal to the size, so it adds no empty line.
        while (start < copy.size()) {
            const std::size_t nl = copy.find('\n', start);
            if (nl == std::string::npos) {
                table.add(std::string_view(copy).substr(start));
                break;
            }
            table.add(std::string_view(copy).substr(start, nl - start));
            start = nl + 1;
        }
        return table.show(0);
    }
    log_message(kLogPrefixMsgInfo, text);
    std::printf("%s\n", text);
    std::fflush(stdout);
    return 0;
}

unsigned long messages_put_out() { return messages_out.load(std::memory_order_relaxed); }

// Needs a table whose lines end with an empty or null entry, or one with all 16 slots; entry 1 is
// read in both modes, so even a table with just a title must have it.
int disp_error(int code, const char* const* table)
{
    if (!table) return 0;
    const char* title = table[0];
    messages_out.fetch_add(1, std::memory_order_relaxed);
    if (ui_mode == 1) {
        if (!have_toplevel()) return 0;
        std::string text;
        // An empty title leaves out the header together with the code, which is how msg_info and
        // error_cant_continue show plain lines. With a title, "3D ERROR" and code 8 give "3D ERROR
        // 8:" above the lines.
        if (!is_empty(title)) {
            text += title;
            text += ' ';
            text += std::to_string(code);
            text += ":\n";
        }
        for (int i = 1; i < kMessageTableSize && !is_empty(table[i]); ++i) {
            text += table[i];
            text += '\n';
        }
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.size() > kBoxTextMax) text.resize(kBoxTextMax);
        warning_box_toplevel(text.c_str());
        process_pending();
        return 0;
    }
    if (!is_empty(title)) log_message(kLogPrefixDispError, title);
    if (!is_empty(table[1])) log_message(kLogPrefixDispError, table[1]);
    return 0;
}

void init_message_lines(const char** table, const char* title)
{
    // The table must have room for 16 entries. The title pointer is stored as it is, so the title
    // has to stay valid as long as the table is used.
    if (!table) return;
    table[0] = title ? title : "";
    for (int i = 1; i < kMessageTableSize; ++i) table[i] = "";
}

int file_error(const char* text, const char* file_name)
{
    std::string s = text ? text : "";
    s += '\n';
    s += is_empty(file_name) ? "name of file appears to be not specified !" : file_name;
    return msg_info(s.c_str());
}

int out_of_memory()
{
    // The message is suppressed while workers run, but the return value is still -1, so callers
    // must rely on that and not on the text.
    msg_info("out of memory");
    return -1;
}

int morvena_info(const char* text)
{
    if (!text) return 0;
    // Unlike msg_info this does not test for running workers and does not advance the message
    // count.
    if (ui_mode == 1) {
        set_info_line(text);
        process_pending();
        return 0;
    }
    log_message(kLogPrefixMorvenaInfo, text);
    return 0;
}

void clear_info_line()
{
    if (ui_mode == 1) set_info_line("");
}

namespace {
// A bit test, so a mode holding 4 or 8 is refused: 1 & 12 is 0 and passes, 8 & 12 is 8 and does
// not.
bool message_line_allowed() { return (ui_mode & (4 | 8)) == 0 && !AppWorkersActive(); }
}  // namespace

void show_attention(const char* text)
{
    if (!message_line_allowed() || is_empty(text)) return;
    if (std::strncmp(message_line, text, std::strlen(text)) == 0) return;
    str_copy_n(message_save, message_line, sizeof message_save);
    std::string shown = "Attention : <<   ";
    shown += text;
    shown += "  >>   ";
    set_message_line(shown.c_str());
}

void restore_message_line()
{
    if (!message_line_allowed()) return;
    str_copy_n(message_line, message_save, sizeof message_line);
    set_message_line(message_line);
}

void set_info_line(const char* text) { info_line_set(text ? text : ""); }
void set_message_line(const char* text) { message_line_set(text ? text : ""); }
void put_message_line(const char* text) { message_line_set(text ? text : ""); }

const char* save_message_line()
{
    str_copy_n(message_save, message_line, sizeof message_save);
    return message_save;
}

const char* restore_message_buffer()
{
    str_copy_n(message_line, message_save, sizeof message_line);
    return message_line;
}

const char* message_line_buffer() { return message_line; }

// The struct is copied, so the caller's may go out of scope, but its functions must stay callable
// until they are replaced. Null gives an empty struct, which brings all three toolkit outputs
// back.
void message_output_set(const MessageOutput* out) { output = out ? *out : MessageOutput{}; }

// --- log ----------------------------------------------------------------------------

int log_message(const char* prefix, const char* text)
{
    // Held from opening to flushing, so entries from several threads do not mix. Nothing called
    // below may log in turn: the mutex is not recursive and msg_info can end up here, so a failed
    // open is passed back as -1 and not shown.
    std::lock_guard lock(log_mutex);
    if (!log_stream) {
        log_stream = std::fopen("vexalog.txt", "a");
        if (!log_stream) return -1;
    }
    char time_text[kTimeStringSize];
    time_string(time_text, sizeof time_text);
    std::fprintf(log_stream, "%s\n%s%s\n", time_text, prefix ? prefix : "", text ? text : "");
    std::fflush(log_stream);
    return 0;
}

void log_close()
{
    std::lock_guard lock(log_mutex);
    if (log_stream) std::fclose(log_stream);
    log_stream = nullptr;
}

// --- error families -------------------------------------------------------------------

int error_cant_continue(const char* name)
{
    Table t("");
    t.add("Can't continue :");
    t.add("Create " + std::string(name ? name : "") + " first");
    return t.show(0);
}

int error_3d(int code)
{
    // Code 2 has no title, so its box starts with the first line and shows no number, and the log
    // gets that line alone.
    Table t(code == 2 ? "" : "3D ERROR");
    switch (code) {
    case 1:
        t.add({"Can't draw all vectors (internal limitation)", "3D object remains incomplete.",
               "Try only one level or higher levels or smaller ROI "});
        break;
    case 2: t.add({"Error while reading data", "Product of sub-cube dimensions is too large"}); break;
    case 3: t.add({"Slice contains more than 512 x 512 datapoints"}); break;
    case 4: t.add({"There is no 3D data set in the process file."}); break;
    case 5: t.add({"This is not a 3D or pseudo 3D data set."}); break;
    case 6: t.add({"Please define a mean w2w3-plane area first."}); break;
    case 7:
        t.add({"Something (data set- or sub-cube dimensions) is", "terribly !!! wrong. Check that."});
        break;
    case 8: t.add({"Can't combine 2D files with different dimensions."}); break;
    case 9: t.add({"Select a 3D (or pseudo 3D) data set first."}); break;
    case 10: t.add({"Maximum number of peaks reached."}); break;
    case 11: t.add({"Clean 3D(4D) hypothesis list down to 16382 peaks"}); break;
    case 12: t.add({"3D integration area too large"}); break;
    case 13: t.add({"A dimension exceeds maximum allowed value"}); break;
    default: break;
    }
    return t.show(code);
}

int error_list(const char* context, int code)
{
    Table t("LIST ERROR");
    // An empty first line would end the list, so an absent context shows a blank.
    t.add(is_empty(context) ? " " : context);
    switch (code) {
    case 0: t.add({"hlist is younger than vlist."}); break;
    case 1: t.add({"plist is younger than clist."}); break;
    case 2: t.add({"plist is younger than hlist."}); break;
    case 3: t.add({"clist is younger than hlist."}); break;
    case 4: t.add({"clist is going to overflow, will stop"}); break;
    case 5: t.add({"Maximum number (16382) of clusters reached"}); break;
    case 8: t.add({"clist is corrupt."}); break;
    case 9: t.add({"Maximum number (16380) of hypothesis reached"}); break;
    case 10: t.add({"Can't find this hypothesis"}); break;
    case 11: t.add({"This cluster does not exist."}); break;
    case 12: t.add({"This cluster is not in current window", "or below current level."}); break;
    case 13: t.add({"Illegal symmetrical hypothesis, contact T.V."}); break;
    case 14: t.add({"List of hypothesis inconsistent with list of", "volumes."}); break;
    case 15: t.add({"Check of internal hl_table failed, contact T.V."}); break;
    case 16: t.add({"No cluster in current window above current level"}); break;
    case 17: t.add({"No peak hypothesis in this cluster"}); break;
    case 18: t.add({"Plists became corrupt during manipulations !"}); break;
    case 19: t.add({"Plist corrupt (upper triangle) !"}); break;
    case 20: t.add({"Plist corrupt (lower triangle) !"}); break;
    case 21: t.add({"Error while splitting plists !"}); break;
    case 22: t.add({"Error while connecting plists !"}); break;
    case 23: t.add({"No peaks in hlist (multiplet search done?) !"}); break;
    case 24: t.add({"Maximum number (2047) of j pattern reached"}); break;
    case 25: t.add({"jlists derived from different sets of data sets", "cannot be mixed"}); break;
    case 26: t.add({"Can't find j-pattern with this name."}); break;
    case 27:
        t.add({"Unknown format of multiplet list.", "(Older than 891026 or from other machine ?)."});
        break;
    case 28: t.add({"Segmentation overflow (area too large)"}); break;
    case 29:
        t.add({"Internal segmentation error", "Data inconsistent with peak list or",
               "integration area too small ?"});
        break;
    default: break;
    }
    return t.show(code);
}

namespace {
// First line of an I/O error: names of fewer than 80 characters whole, longer
// ones as "..." and their last 76 characters; never empty.
std::string io_name_line(const char* file_name)
{
    if (is_empty(file_name)) return " ";
    const std::string_view name(file_name);
    // At 80 characters the shortening begins: "..." and 76 characters make 79, so no returned name
    // is longer than 79.
    if (name.size() < 80) return std::string(name);
    return "..." + std::string(name.substr(name.size() - 76));
}
}  // namespace

int error_io(int code, const char* file_name, int access)
{
    if (code == 14) {
        // Handled apart from the switch because it has its own title and shows the name at full
        // length.
        Table t("Warning ! ");
        t.add(is_empty(file_name) ? " " : file_name);
        t.add({"The selected spectrum exists in original", "as well as in compressed format !",
               "Can only read in the original at this point"});
        return t.show(code);
    }
    Table t("I/O ERROR");
    t.add(io_name_line(file_name));
    switch (code) {
    case 2:
        t.add({"could not be opened."});
        if (access == 0) t.add({"File must exist and access must be r"});
        if (access == 1) t.add({"File must exist and access must be w"});
        if (access == 2) t.add({"File must exist and access must be rw"});
        break;
    case 4: t.add({"Reading from this file failed."}); break;
    case 5: t.add({"Writing to this file failed."}); break;
    case 6: t.add({"Can't close this file."}); break;
    case 7: t.add({"Can't open or create this file."}); break;
    case 9: t.add({"Can't get file status of this file."}); break;
    case 11: t.add({"Can't read NC_PROC parameter, will set it to 0."}); break;
    case 12: t.add({"Can't rename this file."}); break;
    case 13: t.add({"Illegal position of file pointer."}); break;
    default: break;
    }
    return t.show(code);
}

int error_process_file(int code)
{
    Table t(code == 29 ? "Info !" : "ERROR");
    switch (code) {
    case 1:
        t.add({"Sorry, version of this process file is too old, it",
               "can't be used anymore. Please create a new one."});
        break;
    case 3: t.add({"Process file does not contain any data sets."}); break;
    case 4: t.add({"Process file does not contain any 2D data sets."}); break;
    case 5: t.add({"Maximum number of data sets reached !"}); break;
    case 7:
        t.add({"Product of data set dimensions exceeds file size.", "May be file is not on disk ?"});
        break;
    case 8:
        t.add({"Dataset does not have the same dimensions in",
               "w1,w2. Only squared data sets can be handled."});
        break;
    case 9: t.add({"Dataset must be absolute valued."}); break;
    case 11: t.add({"Define a mean row area first ('N' command)."}); break;
    case 13: t.add({"Can't calculate 1d slices, data matrix probably 0"}); break;
    case 14: t.add({"Fail of cluster algorithm at beginning, plist is", "corrupt"}); break;
    case 15: t.add({"Fail of cluster algorithm at the end, clist is", "corrupt"}); break;
    case 16: t.add({"Memory resources insufficient"}); break;
    case 18:
        t.add({"List of volumes is corrupt (or empty), can't", "calculate NOE build-up rates."});
        break;
    case 19: t.add({"At most 10 areas can be defined."}); break;
    case 20: t.add({"No area defined for threshold calculation."}); break;
    case 21: t.add({"Threshold calculation failed, defined area too", "small ?"}); break;
    case 22: t.add({"First select the data sets to be displayed", "('.' command)."}); break;
    case 23:
        t.add({"Can't segment data set since the process file", "already contains 20 data sets."});
        break;
    case 24: t.add({"Sorry, internal buffer is too small."}); break;
    case 25: t.add({"This is not a 2D data set."}); break;
    case 27: t.add({"Maximum number of 256 quadrants exceeded"}); break;
    case 29:
        t.add({"The selected spectrum has not yet been", "analysed. No peak lists and annotation",
               "exist"});
        break;
    default: break;
    }
    return t.show(code);
}

int error_window(int code)
{
    Table t("WINDOW ERROR");
    if (code == 7)
        t.add({"Can't find ppm equivalent areas in these data sets,",
               "(different sweep widths / calibration ?)."});
    return t.show(code);
}

int error_dbase(int code)
{
    Table t("DBASE ERROR");
    if (code == 4) t.add({"Error while reading description field from database."});
    return t.show(code);
}

void set_inner_frame() {
    // A reference to the shared geometry, so the inner rectangle changes for all its users. It is
    // computed from the outer values of this moment and has to be set again after x, y, width or
    // height change.
    DrawGeometry& g = g_draw_geometry;
    g.inner_x = g.x + 1;
    g.inner_y = g.y + 1;
    g.inner_width = g.width - 1;
    g.inner_height = g.height - 1;
}
