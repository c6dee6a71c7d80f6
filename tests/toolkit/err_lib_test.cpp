/*
 * Checks where messages and errors end up: in a box, an info line, a message line, stdout or the
 * log file, depending on ui_mode, on whether a top-level window is set and on whether workers are
 * active. The fixture installs three callbacks that copy what they get into vectors at namespace
 * scope, and empties these vectors before a test body runs. A test then picks the mode, calls the
 * functions and compares the vectors, the captured stdout or the log with the expected text, with
 * log times masked. The log has to be closed before the working folder changes, so that the next
 * entry opens a new one there.
 */
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSystem.h"

namespace {

using vexa_test::read_file;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// The three prefixes are 16 characters and a terminator, so the text of an entry starts in the
// same column whichever function wrote it. "msg_info  :" is 11 characters and gets 5 spaces,
// "morvena_info :" is 14 and gets 2. The expected log texts below spell out this padding.
static_assert(sizeof(kLogPrefixMsgInfo) == 17);
static_assert(sizeof(kLogPrefixDispError) == 17);
static_assert(sizeof(kLogPrefixMorvenaInfo) == 17);

// The callbacks are free functions without a context argument, so what they record has to live at
// namespace scope. It outlasts a test, which is why SetUp clears it.
std::vector<std::string> boxes;
std::vector<std::string> info_lines;
std::vector<std::string> message_lines;

// Copies the text into a string, so a later check does not depend on how long the caller's buffer
// lives. The two callbacks below do the same.
void to_box(const char* t) { boxes.emplace_back(t); }
void to_info(const char* t) { info_lines.emplace_back(t); }
void to_message(const char* t) { message_lines.emplace_back(t); }


// "Www YYYY-MM-DD hh:mm:ss" with an English weekday abbreviation.
bool is_log_time_text(std::string_view s)
{
    static const std::string_view days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Pattern for the 23 characters of a time line: d stands for a digit, and the blanks, hyphens
    // and colons stand for themselves. The three letters at the front are compared with the
    // weekday list instead, so the loop below starts at index 3.
    const std::string_view form = "aaa dddd-dd-dd dd:dd:dd";
    if (s.size() != form.size()) return false;
    bool day = false;
    // Weekdays are matched in English and with exact case, so a log written with a localized day
    // name is not taken for a time line and stays unmasked.
    for (std::string_view d : days) day = day || s.substr(0, 3) == d;
    if (!day) return false;
    for (std::size_t i = 3; i < form.size(); ++i) {
        // Tests the form and not the ranges: an hour of 99 passes too. The cast is needed because
        // isdigit is undefined for negative char values other than EOF.
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i])
            return false;
    }
    return true;
}

// The text with every line that is a time text replaced by "T".
std::string mask_times(const std::string& text)
{
    // Goes through the text line by line and keeps the newlines as they are, so that a missing or
    // an extra newline in the log still makes a comparison fail. A time line followed by "msg_info
    // :     a" becomes "T\nmsg_info  :     a".
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        const std::string_view line(text.data() + start, end - start);
        out += is_log_time_text(line) ? std::string_view("T") : line;
        // A last line without a newline ends the loop here and gets none added. If the text ends
        // with a newline, start equals the size after the last step and the while condition ends
        // the loop, so "a\nb\n" comes back unchanged.
        if (nl == std::string::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

// Every test runs in its own folder, so the log lands there.
class Messages : public ::testing::Test {
protected:
    // The order of these two members matters: cwd is built from dir.path(), so dir must exist
    // first. Members are destroyed in reverse, so cwd ends before the folder object it points
    // into.
    TempDir dir;
    ScopedCwd cwd{dir.path()};

    // Brings the shared state to a known start: log closed, mode 8, empty vectors, own callbacks.
    // In mode 8 msg_info writes to stdout and the log and shows no box; tests that want boxes call
    // interactive() first.
    void SetUp() override
    {
        log_close();
        ui_mode = 8;
        boxes.clear();
        info_lines.clear();
        message_lines.clear();
        // The order is box, info line, message line. The three functions have the same signature,
        // so a swapped pair would still compile and would show up merely as text in the wrong
        // vector.
        const MessageOutput out{to_box, to_info, to_message};
        message_output_set(&out);
    }
    // Undoes what a test may have left behind, also when an ASSERT ended it halfway. gtest calls
    // this before it destroys the fixture, so the log is closed while dir still exists.
    // AppWorkersEnd is called here even after tests that began no workers or have ended them
    // already.
    void TearDown() override
    {
        log_close();
        message_output_set(nullptr);
        ToplevelSet(nullptr);
        AppWorkersEnd();
        ui_mode = 8;
    }
    // Interactive mode with a top-level window present.
    static void interactive()
    {
        ui_mode = 1;
        // An invented handle that is merely not null. It makes the code under test see a top-level
        // window, but there is no window behind it, so nothing called in these tests may use it as
        // a real one.
        ToplevelSet(reinterpret_cast<plat::Window>(static_cast<std::uintptr_t>(0x10)));
    }
    // Reads the file anew at each call and without closing the log first, so the checks also
    // demand that an entry has reached the file by the time the logging call returns.
    std::string log() const { return read_file(dir.file("vexalog.txt")); }
};

// With no window the whole text goes into a single entry: the prefix stands before the first line,
// and further lines follow without one. Stdout gets the plain text and a closing newline, without
// time or prefix.
TEST_F(Messages, MsgInfoWindowlessLogsEntryAndPrintsText)
{
    testing::internal::CaptureStdout();
    msg_info("a\nb");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "a\nb\n");
    EXPECT_EQ(mask_times(log()), "T\nmsg_info  :     a\nb\n");
    EXPECT_TRUE(boxes.empty());

    // Entries are appended, each with its own time line.
    morvena_info("busy");
    EXPECT_EQ(mask_times(log()), "T\nmsg_info  :     a\nb\nT\nmorvena_info :  busy\n");
}

// In the log disp_error makes one entry for the title and one for the first line, each under its
// own time. The number 5 and the line "second" must not appear there, although a box shows the
// number after the title.
TEST_F(Messages, DispErrorWindowlessLogsTitleAndFirstLineOnly)
{
    // Slot 0 holds the title and slots 1 to 15 the lines. init_message_lines has to run before
    // slots are filled, since the array itself starts out uninitialized.
    const char* table[16];
    init_message_lines(table, "3D ERROR");
    table[1] = "first";
    table[2] = "second";
    disp_error(5, table);
    EXPECT_EQ(mask_times(log()), "T\ndisp_error :    3D ERROR\nT\ndisp_error :    first\n");

    // Family example: two entries, title and line.
    log_close();
    // The log of the first folder was closed just above, so the entries of error_3d go to a new
    // file in this folder. Were it still open, they could land in the old file and the comparison
    // below would fail.
    TempDir other;
    ScopedCwd in_other(other.path());
    error_3d(5);
    EXPECT_EQ(mask_times(read_file(other.file("vexalog.txt"))),
              "T\ndisp_error :    3D ERROR\nT\ndisp_error :    This is not a 3D or pseudo 3D data set.\n");
    // Closed before in_other and other go out of scope, so that no log stays open in a folder that
    // the test is done with.
    log_close();
}

// While workers are active, msg_info, show_attention and restore_message_line must leave no trace,
// first in interactive mode and then in mode 8, where msg_info would otherwise print and log.
TEST_F(Messages, SilentWhileWorkersActive)
{
    interactive();
    AppWorkersBegin();
    msg_info("hidden");
    show_attention("hidden");
    restore_message_line();
    ui_mode = 8;
    testing::internal::CaptureStdout();
    msg_info("hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The workers end before the vectors and the log are checked, so messages that were merely
    // held back and delivered at this point would be noticed too.
    AppWorkersEnd();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(message_lines.empty());
    EXPECT_EQ(log(), "");
    // The families are not muted.
    AppWorkersBegin();
    // The mode is still 8 here, so the error shows up as a log entry and not as a box.
    error_dbase(4);
    AppWorkersEnd();
    EXPECT_NE(log().find("DBASE ERROR"), std::string::npos);
}

// A folder with the name of the log makes opening it for writing fail. log_message reports that
// with -1, and msg_info must carry on and print its text all the same.
TEST_F(Messages, LogThatCannotBeOpenedDropsEntry)
{
    std::filesystem::create_directory(dir.file("vexalog.txt"));  // a folder in the way
    EXPECT_EQ(log_message("x :             ", "t"), -1);
    testing::internal::CaptureStdout();
    msg_info("still printed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed\n");
}

// In interactive mode msg_info takes its text apart at the newlines and passes on one box text per
// call. The cases fix the limits: 511 characters for a line, 15 lines for a box, and an empty line
// as the end of the list.
TEST_F(Messages, InteractiveMsgInfoSplitsLines)
{
    interactive();
    struct Case {
        std::string text;
        std::string box;
    };
    const std::string long_text(600, 'x');
    std::string twenty_lines;
    std::string fifteen_shown;
    // Builds the input "l1\nl2\n" up to "l20\n" and beside it the expected text. The latter puts
    // the newline before each line but the first, so it ends in "l15" without a trailing newline.
    for (int i = 1; i <= 20; ++i) {
        twenty_lines += "l" + std::to_string(i) + "\n";
        if (i <= 15) fifteen_shown += (i > 1 ? "\nl" : "l") + std::to_string(i);
    }
    const std::vector<Case> cases = {
        {"one", "one"},
        {"a\nb", "a\nb"},
        {"a\nb\n", "a\nb"},            // a trailing newline starts no line
        {"a\n\nb", "a"},               // an empty line ends the list
        {long_text, std::string(511, 'x')},
        {twenty_lines, fifteen_shown},  // a title and 15 lines
    };
    for (const Case& c : cases) {
        // Without this the box of the case before would still be at index 0. The ASSERT on the
        // size then guards the access to boxes[0] and also catches a text that was spread over two
        // boxes.
        boxes.clear();
        msg_info(c.text.c_str());
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes[0], c.box) << c.text;
    }
    boxes.clear();
    // A null text is allowed and shows nothing. The check of the log after it covers the cases
    // above as well: in this mode msg_info writes no entry.
    msg_info(nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log(), "");
}

TEST_F(Messages, InteractiveWithoutToplevelShowsAndLogsNothing)
{
    // Sets the mode directly instead of calling interactive(), which would also set a window. With
    // mode 1 and no window, a message is dropped altogether and does not fall back to the log or
    // to a box.
    ui_mode = 1;
    msg_info("nobody sees this");
    error_3d(5);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log(), "");
}

// The boxes of all five calls are collected and compared as one list, so their number and order
// count too. An empty and a null file name give the same replacement line, and none of these texts
// carries an error number.
TEST_F(Messages, OutOfMemoryAndFileError)
{
    interactive();
    EXPECT_EQ(out_of_memory(), -1);
    file_error("Can't open", "/data/x/1r");
    file_error("Can't open", "");
    file_error("Can't open", nullptr);
    error_cant_continue("2D");
    const std::vector<std::string> expected = {
        "out of memory",
        "Can't open\n/data/x/1r",
        "Can't open\nname of file appears to be not specified !",
        "Can't open\nname of file appears to be not specified !",
        "Can't continue :\nCreate 2D first",
    };
    EXPECT_EQ(boxes, expected);
}

// The info line and the message line have separate callbacks. Clearing either one is an ordinary
// call with an empty text, so it is recorded as "" and adds an element to the vector.
TEST_F(Messages, InfoLineAndAttention)
{
    interactive();
    morvena_info("reading");
    clear_info_line();
    EXPECT_EQ(info_lines, (std::vector<std::string>{"reading", ""}));

    // An empty text is dropped and does not come out as an empty pair of brackets, so the vector
    // stays empty up to the next call.
    show_attention("");
    EXPECT_TRUE(message_lines.empty());
    show_attention("Select a 2D object");
    ASSERT_EQ(message_lines.size(), 1u);
    EXPECT_EQ(message_lines[0], "Attention : <<   Select a 2D object  >>   ");
    restore_message_line();
    ASSERT_EQ(message_lines.size(), 2u);
    EXPECT_EQ(message_lines[1], "");

    message_lines.clear();
    // In modes 4 and 8 neither call may reach the callback, although the window set by
    // interactive() is still there. The message line buffer has to be empty at the end as well.
    for (int mode : {4, 8}) {
        ui_mode = mode;
        show_attention("quiet");
        restore_message_line();
    }
    EXPECT_TRUE(message_lines.empty());
    EXPECT_STREQ(message_line_buffer(), "");
}

// The box text of every code of every family.
TEST_F(Messages, ErrorFamiliesGiveTheirTexts)
{
    interactive();
    using Call = std::function<void()>;
    // The families take different arguments, so each call is wrapped in a function without any,
    // and one loop can run them all.
    struct Case {
        Call call;
        std::string box;
    };
    // The I/O cases capture name by reference, so it has to live as long as the table. The string
    // n is the same name as a line of its own, for the expected texts in which another line
    // follows.
    const std::string name = "/data/exp/1/pdata/1/2rr";
    const std::string n = name + "\n";
    // A box starts with title, number and colon, and the lines follow without a final newline.
    // Codes without a text give just the head, as in "3D ERROR 99:"; error_3d(2) has no numbered
    // head. A null context becomes a line with one blank. The last argument of error_io picks r, w
    // or rw for code 2. Keep the order: I/O code 3 after 14 and process file code 3 after 29 show
    // that the special titles "Warning !" and "Info !" do not stick.
    const std::vector<Case> cases = {
        // 3D ERROR
        {[] { error_3d(1); },
         "3D ERROR 1:\nCan't draw all vectors (internal limitation)\n3D object remains incomplete.\n"
         "Try only one level or higher levels or smaller ROI "},
        {[] { error_3d(2); }, "Error while reading data\nProduct of sub-cube dimensions is too large"},
        {[] { error_3d(3); }, "3D ERROR 3:\nSlice contains more than 512 x 512 datapoints"},
        {[] { error_3d(4); }, "3D ERROR 4:\nThere is no 3D data set in the process file."},
        {[] { error_3d(5); }, "3D ERROR 5:\nThis is not a 3D or pseudo 3D data set."},
        {[] { error_3d(6); }, "3D ERROR 6:\nPlease define a mean w2w3-plane area first."},
        {[] { error_3d(7); },
         "3D ERROR 7:\nSomething (data set- or sub-cube dimensions) is\nterribly !!! wrong. Check that."},
        {[] { error_3d(8); }, "3D ERROR 8:\nCan't combine 2D files with different dimensions."},
        {[] { error_3d(9); }, "3D ERROR 9:\nSelect a 3D (or pseudo 3D) data set first."},
        {[] { error_3d(10); }, "3D ERROR 10:\nMaximum number of peaks reached."},
        {[] { error_3d(11); }, "3D ERROR 11:\nClean 3D(4D) hypothesis list down to 16382 peaks"},
        {[] { error_3d(12); }, "3D ERROR 12:\n3D integration area too large"},
        {[] { error_3d(13); }, "3D ERROR 13:\nA dimension exceeds maximum allowed value"},
        {[] { error_3d(99); }, "3D ERROR 99:"},
        // LIST ERROR
        {[] { error_list("ctx", 0); }, "LIST ERROR 0:\nctx\nhlist is younger than vlist."},
        {[] { error_list("ctx", 1); }, "LIST ERROR 1:\nctx\nplist is younger than clist."},
        {[] { error_list("ctx", 2); }, "LIST ERROR 2:\nctx\nplist is younger than hlist."},
        {[] { error_list("ctx", 3); }, "LIST ERROR 3:\nctx\nclist is younger than hlist."},
        {[] { error_list("ctx", 4); }, "LIST ERROR 4:\nctx\nclist is going to overflow, will stop"},
        {[] { error_list("ctx", 5); }, "LIST ERROR 5:\nctx\nMaximum number (16382) of clusters reached"},
        {[] { error_list("ctx", 6); }, "LIST ERROR 6:\nctx"},
        {[] { error_list("ctx", 8); }, "LIST ERROR 8:\nctx\nclist is corrupt."},
        {[] { error_list("ctx", 9); }, "LIST ERROR 9:\nctx\nMaximum number (16380) of hypothesis reached"},
        {[] { error_list("ctx", 10); }, "LIST ERROR 10:\nctx\nCan't find this hypothesis"},
        {[] { error_list("ctx", 11); }, "LIST ERROR 11:\nctx\nThis cluster does not exist."},
        {[] { error_list("ctx", 12); },
         "LIST ERROR 12:\nctx\nThis cluster is not in current window\nor below current level."},
        {[] { error_list("ctx", 13); }, "LIST ERROR 13:\nctx\nIllegal symmetrical hypothesis, contact T.V."},
        {[] { error_list("ctx", 14); },
         "LIST ERROR 14:\nctx\nList of hypothesis inconsistent with list of\nvolumes."},
        {[] { error_list("ctx", 15); },
         "LIST ERROR 15:\nctx\nCheck of internal hl_table failed, contact T.V."},
        {[] { error_list("ctx", 16); },
         "LIST ERROR 16:\nctx\nNo cluster in current window above current level"},
        {[] { error_list("ctx", 17); }, "LIST ERROR 17:\nctx\nNo peak hypothesis in this cluster"},
        {[] { error_list("ctx", 18); }, "LIST ERROR 18:\nctx\nPlists became corrupt during manipulations !"},
        {[] { error_list("ctx", 19); }, "LIST ERROR 19:\nctx\nPlist corrupt (upper triangle) !"},
        {[] { error_list("ctx", 20); }, "LIST ERROR 20:\nctx\nPlist corrupt (lower triangle) !"},
        {[] { error_list("ctx", 21); }, "LIST ERROR 21:\nctx\nError while splitting plists !"},
        {[] { error_list("ctx", 22); }, "LIST ERROR 22:\nctx\nError while connecting plists !"},
        {[] { error_list("ctx", 23); }, "LIST ERROR 23:\nctx\nNo peaks in hlist (multiplet search done?) !"},
        {[] { error_list("ctx", 24); }, "LIST ERROR 24:\nctx\nMaximum number (2047) of j pattern reached"},
        {[] { error_list("ctx", 25); },
         "LIST ERROR 25:\nctx\njlists derived from different sets of data sets\ncannot be mixed"},
        {[] { error_list("ctx", 26); }, "LIST ERROR 26:\nctx\nCan't find j-pattern with this name."},
        {[] { error_list("ctx", 27); },
         "LIST ERROR 27:\nctx\nUnknown format of multiplet list.\n(Older than 891026 or from other machine ?)."},
        {[] { error_list("ctx", 28); }, "LIST ERROR 28:\nctx\nSegmentation overflow (area too large)"},
        {[] { error_list("ctx", 29); },
         "LIST ERROR 29:\nctx\nInternal segmentation error\nData inconsistent with peak list or\n"
         "integration area too small ?"},
        {[] { error_list(nullptr, 8); }, "LIST ERROR 8:\n \nclist is corrupt."},
        // I/O ERROR
        {[&] { error_io(2, name.c_str(), 0); },
         "I/O ERROR 2:\n" + n + "could not be opened.\nFile must exist and access must be r"},
        {[&] { error_io(2, name.c_str(), 1); },
         "I/O ERROR 2:\n" + n + "could not be opened.\nFile must exist and access must be w"},
        {[&] { error_io(2, name.c_str(), 2); },
         "I/O ERROR 2:\n" + n + "could not be opened.\nFile must exist and access must be rw"},
        {[&] { error_io(4, name.c_str(), 0); }, "I/O ERROR 4:\n" + n + "Reading from this file failed."},
        {[&] { error_io(5, name.c_str(), 0); }, "I/O ERROR 5:\n" + n + "Writing to this file failed."},
        {[&] { error_io(6, name.c_str(), 0); }, "I/O ERROR 6:\n" + n + "Can't close this file."},
        {[&] { error_io(7, name.c_str(), 0); }, "I/O ERROR 7:\n" + n + "Can't open or create this file."},
        {[&] { error_io(9, name.c_str(), 0); },
         "I/O ERROR 9:\n" + n + "Can't get file status of this file."},
        {[&] { error_io(11, name.c_str(), 0); },
         "I/O ERROR 11:\n" + n + "Can't read NC_PROC parameter, will set it to 0."},
        {[&] { error_io(12, name.c_str(), 0); }, "I/O ERROR 12:\n" + n + "Can't rename this file."},
        {[&] { error_io(13, name.c_str(), 0); },
         "I/O ERROR 13:\n" + n + "Illegal position of file pointer."},
        {[&] { error_io(14, name.c_str(), 0); },
         "Warning !  14:\n" + n +
             "The selected spectrum exists in original\nas well as in compressed format !\n"
             "Can only read in the original at this point"},
        {[&] { error_io(3, name.c_str(), 0); }, "I/O ERROR 3:\n" + name},
        // ERROR (process files)
        {[] { error_process_file(1); },
         "ERROR 1:\nSorry, version of this process file is too old, it\n"
         "can't be used anymore. Please create a new one."},
        {[] { error_process_file(3); }, "ERROR 3:\nProcess file does not contain any data sets."},
        {[] { error_process_file(4); }, "ERROR 4:\nProcess file does not contain any 2D data sets."},
        {[] { error_process_file(5); }, "ERROR 5:\nMaximum number of data sets reached !"},
        {[] { error_process_file(7); },
         "ERROR 7:\nProduct of data set dimensions exceeds file size.\nMay be file is not on disk ?"},
        {[] { error_process_file(8); },
         "ERROR 8:\nDataset does not have the same dimensions in\n"
         "w1,w2. Only squared data sets can be handled."},
        {[] { error_process_file(9); }, "ERROR 9:\nDataset must be absolute valued."},
        {[] { error_process_file(11); }, "ERROR 11:\nDefine a mean row area first ('N' command)."},
        {[] { error_process_file(13); }, "ERROR 13:\nCan't calculate 1d slices, data matrix probably 0"},
        {[] { error_process_file(14); },
         "ERROR 14:\nFail of cluster algorithm at beginning, plist is\ncorrupt"},
        {[] { error_process_file(15); }, "ERROR 15:\nFail of cluster algorithm at the end, clist is\ncorrupt"},
        {[] { error_process_file(16); }, "ERROR 16:\nMemory resources insufficient"},
        {[] { error_process_file(18); },
         "ERROR 18:\nList of volumes is corrupt (or empty), can't\ncalculate NOE build-up rates."},
        {[] { error_process_file(19); }, "ERROR 19:\nAt most 10 areas can be defined."},
        {[] { error_process_file(20); }, "ERROR 20:\nNo area defined for threshold calculation."},
        {[] { error_process_file(21); }, "ERROR 21:\nThreshold calculation failed, defined area too\nsmall ?"},
        {[] { error_process_file(22); },
         "ERROR 22:\nFirst select the data sets to be displayed\n('.' command)."},
        {[] { error_process_file(23); },
         "ERROR 23:\nCan't segment data set since the process file\nalready contains 20 data sets."},
        {[] { error_process_file(24); }, "ERROR 24:\nSorry, internal buffer is too small."},
        {[] { error_process_file(25); }, "ERROR 25:\nThis is not a 2D data set."},
        {[] { error_process_file(27); }, "ERROR 27:\nMaximum number of 256 quadrants exceeded"},
        {[] { error_process_file(29); },
         "Info ! 29:\nThe selected spectrum has not yet been\nanalysed. No peak lists and annotation\nexist"},
        {[] { error_process_file(3); }, "ERROR 3:\nProcess file does not contain any data sets."},
        {[] { error_process_file(2); }, "ERROR 2:"},
        // WINDOW ERROR, DBASE ERROR
        {[] { error_window(7); },
         "WINDOW ERROR 7:\nCan't find ppm equivalent areas in these data sets,\n"
         "(different sweep widths / calibration ?)."},
        {[] { error_window(1); }, "WINDOW ERROR 1:"},
        {[] { error_dbase(4); }, "DBASE ERROR 4:\nError while reading description field from database."},
        {[] { error_dbase(1); }, "DBASE ERROR 1:"},
    };
    // The index is printed on failure because the cases have no names; it counts from 0 over all
    // families together. The ASSERT stops at the first call that gives no box or more than one.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        boxes.clear();
        cases[i].call();
        ASSERT_EQ(boxes.size(), 1u) << "case " << i;
        EXPECT_EQ(boxes[0], cases[i].box) << "case " << i;
    }
    EXPECT_EQ(log(), "");
}

// Names up to 79 characters are shown whole. A longer one keeps its end, which tells more about a
// path than its start: of 200 characters the last 76 remain, and with the three dots this makes 79
// again. Since name200 ends in 80 times c, no b may be left. An empty name becomes a line with one
// blank.
TEST_F(Messages, IoErrorShortensLongNames)
{
    interactive();
    const std::string name79(79, 'a');
    const std::string name200 = std::string(120, 'b') + std::string(80, 'c');
    error_io(4, name79.c_str(), 0);
    error_io(4, name200.c_str(), 0);
    error_io(4, "", 0);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "I/O ERROR 4:\n" + name79 + "\nReading from this file failed.");
    EXPECT_EQ(boxes[1], "I/O ERROR 4:\n..." + std::string(76, 'c') + "\nReading from this file failed.");
    EXPECT_EQ(boxes[2], "I/O ERROR 4:\n \nReading from this file failed.");
}

// The box as a whole is limited to 999 characters. The full text would have 4519: 5 for "T 1:" and
// its newline, 15 lines of 300 and 14 newlines between them. Each line stays below the 511 at
// which msg_info cuts, so the cut seen here is that of the box.
TEST_F(Messages, BoxTextIsCut)
{
    interactive();
    const std::string line(300, 'y');
    const char* table[16];
    init_message_lines(table, "T");
    for (int i = 1; i < 16; ++i) table[i] = line.c_str();
    disp_error(1, table);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].size(), 999u);
    EXPECT_EQ(boxes[0].substr(0, 5), "T 1:\n");
}

// The inner origin moves by one pixel and the inner size is one less than the outer, so 100 x 50
// at 0,0 gives 99 x 49 at 1,1.
TEST(InnerFrame, TakesOnePixelOffEachSide) {
    // The geometry is a global that other code reads, so it is saved and put back. The checks are
    // EXPECT and not ASSERT, so the last line is reached even when one fails.
    DrawGeometry saved = g_draw_geometry;
    g_draw_geometry.x = 0;
    g_draw_geometry.y = 0;
    g_draw_geometry.width = 100;
    g_draw_geometry.height = 50;
    set_inner_frame();
    EXPECT_EQ(g_draw_geometry.inner_x, 1);
    EXPECT_EQ(g_draw_geometry.inner_y, 1);
    EXPECT_EQ(g_draw_geometry.inner_width, 99);
    EXPECT_EQ(g_draw_geometry.inner_height, 49);
    g_draw_geometry = saved;
}

}  // namespace
