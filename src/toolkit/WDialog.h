#pragma once
// Table-driven dialogs: a caller's array of DialogField records becomes a
// modal dialog; the caller's variables are shown when it opens and written
// back only when it is confirmed (OK / Finish), or left by "Next >" or
// "< Back". Also the dialog windows (shell, header, scrolling panes, hint
// line, button row), the dialog fonts, and the application wrapper that picks
// the button row from the process-wide wizard state.
//
// Results: 0 Cancel (also ESC, the close box, a failure), 1 OK / Finish /
// Enter, 2 "Next >" (or "AutoSelect"), 3 "< Back".
//
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace plat {
struct CtlFontSize;  // platform/ctl_base.h
}

struct DialogField;
struct DialogRecord;

// Click callback of a field control (check box, radio button, the push
// buttons of types 21 and 24, a closed drop-down list):
// callback(control, dialog, "CallbackData" of the control).
using DialogClickCallback = void (*)(plat::Window control, DialogRecord* dialog, void* data);
// Conversion callback of type 18: direction 0 fills text (a buffer of
// kDialogValueTextSize characters) with the value's text, direction 1 hands
// over the edited text (at most kDialogReadTextChars characters) to be
// stored; edit is null for direction 0.
using DialogConvertCallback = void (*)(plat::Window edit, char* text, DialogField* field, int direction);

inline constexpr std::size_t kDialogValueTextSize = 1000;  // value texts are built in this
inline constexpr std::size_t kDialogReadTextChars = 126;   // texts are read back with at most this
inline constexpr std::size_t kDialogReadNumberChars = 254; // numbers are read with at most this

// Field types.
enum DialogFieldType : int32_t {
    kDialogEnd = 0,
    kDialogTopBand = 1,    // marker: the next record goes to the top band
    kDialogColumn = 2,     // column break
    kDialogSeparator = 3,
    kDialogText = 4,
    kDialogCheck = 5,
    kDialogList = 6,
    kDialogInt = 7,        // k = 1000, m = 1,000,000
    kDialogFloat = 8,
    kDialogDouble = 9,
    kDialogIntBinary = 10, // k = 1024, m = 1,048,576
    kDialogMultiLine = 11, // shown, not written back
    kDialogString = 12,
    kDialogChar = 13,      // writes the first character back
    kDialogConvert = 18,
    kDialogPassword = 19,
    kDialogRadio = 20,
    kDialogButtonEdit = 21,
    kDialogFileOpen = 17,
    kDialogFileSave = 22,
    kDialogFolder = 23,
    kDialogButton = 24,
};

// The caller's variable of a field. Text kinds carry the capacity of their
// buffer (terminator included); every write back is bounded by it.
struct DialogValue {
    enum class Kind : uint8_t { None, Int, Float, Double, Text, ConstText, Data };
    Kind kind = Kind::None;
    void* ptr = nullptr;
    std::size_t capacity = 0;

    constexpr DialogValue() = default;
    constexpr DialogValue(std::nullptr_t) {}
    constexpr DialogValue(int32_t* p) : kind(Kind::Int), ptr(p) {}
    constexpr DialogValue(float* p) : kind(Kind::Float), ptr(p) {}
    constexpr DialogValue(double* p) : kind(Kind::Double), ptr(p) {}
    constexpr DialogValue(char* p, std::size_t size) : kind(Kind::Text), ptr(p), capacity(p ? size : 0) {}
    constexpr DialogValue(std::span<char> buffer)
        : kind(Kind::Text), ptr(buffer.data()), capacity(buffer.data() ? buffer.size() : 0) {}
    template <std::size_t N>
    constexpr DialogValue(char (&buffer)[N]) : kind(Kind::Text), ptr(buffer), capacity(N) {}
    // A text that is only shown (the button text of type 24); text fields
    // take a buffer with its size instead, so a bare pointer does not compile.
    static constexpr DialogValue shown(const char* text) {
        DialogValue v;
        v.kind = Kind::ConstText;
        v.ptr = const_cast<char*>(text);
        return v;
    }
    DialogValue(const char* text) = delete;
    // Anything else (the variable a type-18 callback handles).
    constexpr DialogValue(void* p) : kind(Kind::Data), ptr(p) {}

    int32_t* as_int() const { return kind == Kind::Int ? static_cast<int32_t*>(ptr) : nullptr; }
    float* as_float() const { return kind == Kind::Float ? static_cast<float*>(ptr) : nullptr; }
    double* as_double() const { return kind == Kind::Double ? static_cast<double*>(ptr) : nullptr; }
    char* as_text() const { return kind == Kind::Text ? static_cast<char*>(ptr) : nullptr; }
    // The text to show: a text buffer (read within its capacity) or a shown
    // text; null otherwise.
    const char* shown_text() const {
        return kind == Kind::Text || kind == Kind::ConstText ? static_cast<const char*>(ptr) : nullptr;
    }
};

// The two type-dependent words of a field: limit texts (7-10), choice
// labels ended by a null entry (6, 20), a dependents table (5; 6 and 20 in
// extra2), a conversion callback (18), a number of lines (11), the initial
// file or folder (17, 22, 23), a file filter of description / pattern pairs
// each ended by '\0' and the list by an empty text (17, 22), a click
// callback and its data (21, 24).
struct DialogArg {
    enum class Kind : uint8_t { None, Text, Choices, Dependents, Click, Convert, Number, Data };
    Kind kind = Kind::None;
    union {
        const void* pointer;
        const char* text;
        const char* const* choices;
        const int32_t* const* dependents;
        DialogClickCallback click;
        DialogConvertCallback convert;
        int32_t number;
    };
    std::size_t rows = 0;  // rows of a dependents table

    constexpr DialogArg() : pointer(nullptr) {}
    constexpr DialogArg(std::nullptr_t) : pointer(nullptr) {}
    constexpr DialogArg(const char* t) : kind(t ? Kind::Text : Kind::None), text(t) {}
    constexpr DialogArg(const char* const* list) : kind(list ? Kind::Choices : Kind::None), choices(list) {}
    // A dependents table: one row per state (2 for a check box, one per
    // choice otherwise), each with one entry per field. Given as an array its
    // length is kept and states beyond it change nothing.
    template <std::size_t N>
    constexpr DialogArg(const int32_t* const (&table)[N]) : kind(Kind::Dependents), dependents(table), rows(N) {}
    static constexpr DialogArg dependents_table(const int32_t* const* table, std::size_t rows) {
        DialogArg a;
        if (table) {
            a.kind = Kind::Dependents;
            a.dependents = table;
            a.rows = rows;
        }
        return a;
    }
    constexpr DialogArg(DialogClickCallback f) : kind(f ? Kind::Click : Kind::None), click(f) {}
    constexpr DialogArg(DialogConvertCallback f) : kind(f ? Kind::Convert : Kind::None), convert(f) {}
    constexpr DialogArg(int32_t n) : kind(Kind::Number), number(n) {}
    constexpr DialogArg(const void* p) : kind(p ? Kind::Data : Kind::None), pointer(p) {}

    bool empty() const { return kind == Kind::None; }
    const char* as_text() const { return kind == Kind::Text ? text : nullptr; }
    const char* const* as_choices() const { return kind == Kind::Choices ? choices : nullptr; }
    const int32_t* const* as_dependents() const { return kind == Kind::Dependents ? dependents : nullptr; }
    DialogClickCallback as_click() const { return kind == Kind::Click ? click : nullptr; }
    DialogConvertCallback as_convert() const { return kind == Kind::Convert ? convert : nullptr; }
    int32_t as_number() const { return kind == Kind::Number ? number : 0; }
    // Callback data: whatever pointer was given.
    void* as_data() const {
        switch (kind) {
            case Kind::Text:
            case Kind::Choices:
            case Kind::Dependents:
            case Kind::Data:
                return const_cast<void*>(pointer);
            default:
                return nullptr;
        }
    }
};

// One row of a dialog table, written {label, trailer, type, width, value,
// extra1, extra2}; tables end with a record of type 0 (DialogField{}). The
// engine writes only the window member (the push button of type 21).
struct DialogField {
    constexpr DialogField() = default;
    constexpr DialogField(const char* label_text, const char* trailer_text = nullptr, int32_t field_type = 0,
                          int32_t field_width = 0, DialogValue variable = {}, DialogArg first = {},
                          DialogArg second = {})
        : label(label_text), trailer(trailer_text), type(field_type), width(field_width), value(variable),
          extra1(first), extra2(second) {}

    const char* label = nullptr;
    const char* trailer = nullptr;
    int32_t type = 0;
    int32_t width = 0;
    DialogValue value;
    DialogArg extra1;
    DialogArg extra2;
    plat::Window window = nullptr;
};

// The state of one open dialog, from DialogShellCreate to DialogDestroy.
// Field indices count the records of the table without the type-1 markers.
struct DialogRecord {
    plat::Window shell = nullptr;
    plat::Window header = nullptr;
    plat::Window main_pane = nullptr;
    plat::Window container = nullptr;
    std::vector<DialogField*> field_ptrs;  // null for column breaks
    int scroll_x = 0;                      // 0 or negative
    int scroll_y = 0;
    int content_width = 0;
    int content_height = 0;
    int top_band_height = 0;
    plat::Window hint_line = nullptr;
    plat::Window button_row = nullptr;
    plat::Window top_band = nullptr;
    std::vector<plat::Window> controls;    // null where a field has no control
    int columns = 0;
    int fields = 0;
    int result = -1;                       // -1 while running
    std::span<DialogField> field_table;    // the caller's records before the end record

    // Engine state.
    int style = 0;
    bool create_failure_shown = false;
    std::vector<std::vector<plat::Window>> radio_buttons;  // per field: its radio buttons
    std::vector<int> field_pane;                           // per field: 0 main pane, 1 top band
    int refocus_field = -1;                                // field to give the focus back to
    std::string refocus_error;                             // its error text
    bool closing = false;
};

// Button-row style bits.
inline constexpr int kDialogOK = 1;
inline constexpr int kDialogAutoSelect = 2;
inline constexpr int kDialogUnselect = 4;
inline constexpr int kDialogCancel = 8;
inline constexpr int kDialogNext = 16;
inline constexpr int kDialogBack = 32;
inline constexpr int kDialogFinish = 64;
inline constexpr int kDialogBackDisabled = 128;

// Button ids of the row.
inline constexpr int kDialogIdOK = 1;
inline constexpr int kDialogIdCancel = 2;
inline constexpr int kDialogIdUnselect = 3;
inline constexpr int kDialogIdBack = 4;
inline constexpr int kDialogIdNext = 6;  // also "AutoSelect"

// Control ids: field controls 1024 + field index; radio buttons from a
// process-wide counter starting at 8192.
inline constexpr int kDialogFieldIdBase = 1024;
inline constexpr int kDialogRadioIdBase = 8192;

// --- the engine ----------------------------------------------------------------

// The whole sequence: builds, runs, copies back (results 1 to 3), destroys.
// A null parent makes the application's top-level window the owner (and
// disables nothing). A table without its end record is refused (0).
int DialogOpen(plat::Window parent, const char* title, const char* header, int style,
               std::span<DialogField> fields);
// The steps of DialogOpen, for callers that attach handlers of their own
// between DialogCreateFields and DialogRun.
DialogRecord* DialogShellCreate(plat::Window parent, const char* title, const char* header,
                                std::span<DialogField> fields, int style);
DialogRecord* DialogShellCreateArgs(plat::Window parent, const char* title, const char* header, int style,
                                    std::span<DialogField> fields);
// 1 when built, -1 when it could not be.
int DialogCreateFields(DialogRecord* dialog);
// The modal loop; a quit message ends the process with exit code 0.
int DialogRun(DialogRecord* dialog);
void DialogValuesCopyBack(DialogRecord* dialog);
// Null is allowed.
void DialogDestroy(DialogRecord* dialog);

// --- windows ---------------------------------------------------------------------

// A row of push buttons (style bits above) as a child of parent; the
// commands of its buttons go to the parent unless a button has a "Callback".
plat::Window DialogButtonRow(plat::Window parent, int style);
// Sets the text of a dialog control (what copy-back then reads).
void ButtonTextSet(plat::Window window, const char* text);
// The dialog font and the small font of multi-line fields (the "SmallFont"
// profile of the ini file when it has one); include platform/ctl_base.h to
// use them.
plat::CtlFontSize DialogFontGet();
plat::CtlFontSize DialogSmallFontGet();
// The layout units: average character width and line height of the dialog
// font.
void DialogUnitsGet(int* cw, int* lh);

// --- application wrapper and GUI flags ----------------------------------------------

// DialogOpen with the style of the wizard state, then EventsProcessPending.
int AppDialogOpen(plat::Window parent, const char* title, const char* header, std::span<DialogField> fields);
// The style AppDialogOpen uses now.
int AppDialogStyle();

void AppWizardOn();
void AppWizardOff();
int AppWizardIsOn();
void AppWizardFirstOn();
void AppWizardFirstOff();
int AppWizardIsFirst();
void AppWizardPageMiddle();
void AppWizardPageLast();
int AppWizardPage();
void AppFixedDecimalsOn();
void AppFixedDecimalsOff();
int AppFixedDecimals();
int AppListOption();
