/*
 * Runs modal dialogs described by a table of DialogField records. DialogOpen checks the table,
 * disables the parent, and lets DialogShellCreate build the window frame, DialogCreateFields build
 * the controls and DialogRun pump messages until the record's result is no longer -1; unless the
 * result is 0, the control contents are then copied back into the caller's variables before
 * DialogDestroy. The window procedures find their DialogRecord through window word 0 and check it
 * against a list of live records, so a destroyed dialog is not touched. Controls carry their
 * behaviour as window properties such as "Callback" and "CallbackData".
 */
#include "toolkit/WDialog.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/l_proc_lib.h"
#include "platform/ctl_button.h"
#include "platform/ctl_combo.h"
#include "platform/ctl_edit.h"
#include "platform/ctl_label.h"
#include "platform/msgbox_system.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialogLayout.h"
#include "toolkit/WMessage.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

#if __has_include("toolkit/WFileSelect.h")
#include "toolkit/WFileSelect.h"
// With the file selector's header present, browse() opens a real file or folder chooser; without
// it, browse() just stores the field's text in the variable and returns the focus.
#define VEXA_DIALOG_HAS_FILE_SELECT 1
#else
#define VEXA_DIALOG_HAS_FILE_SELECT 0
#endif

namespace {

using plat::Window;

constexpr char kClassShell[] = "Korvel_DialogShell";
constexpr char kClassContainer[] = "Korvel_DialogContainer";
constexpr char kClassCore[] = "Korvel_DialogCore";
constexpr char kClassRow[] = "DialogOKCancelContainer";

// Size of the shell and its panes at creation; DialogCreateFields replaces it through WindowPlace
// once the layout has given the content size.
constexpr int kShellWidth = 350;
constexpr int kShellHeight = 300;
constexpr int kRowButtonWidth = 95;
constexpr int kRowButtonHeight = 20;

// Messages the panes post to themselves.
constexpr plat::Msg kMsgBrowse = static_cast<plat::Msg>(static_cast<uint32_t>(plat::Msg::User) + 0x21);
// Posted, not sent, because it is raised while the focus is still moving; the focus can be taken
// back once that move is over.
constexpr plat::Msg kMsgRefocus = static_cast<plat::Msg>(static_cast<uint32_t>(plat::Msg::User) + 0x22);

// Set only after the shell, container and pane classes have all registered. The button row has its
// own flag because DialogButtonRow can be called without a dialog shell.
bool g_classes_registered = false;
bool g_row_class_registered = false;
int g_cw = 0;
int g_lh = 0;
// Counts up through all dialogs and is not reset when one closes, so radio buttons of two open
// dialogs get different ids.
int g_radio_next = kDialogRadioIdBase;
bool g_small_font_known = false;
plat::CtlFontSize g_small_font = plat::kSmallFontSize;

// Records live from DialogShellCreate to DialogDestroy.
std::vector<std::unique_ptr<DialogRecord>>& live_dialogs() {
    // Held by unique_ptr so that a record keeps its address when the vector grows; windows,
    // callbacks and the modal hooks keep plain DialogRecord pointers.
    static std::vector<std::unique_ptr<DialogRecord>> records;
    return records;
}

// Compares addresses without dereferencing d, so it may be asked about a record that has already
// been freed. Callers must test this before they read any member.
bool is_live(const DialogRecord* d) {
    if (!d) return false;
    for (const auto& p : live_dialogs())
        if (p.get() == d) return true;
    return false;
}

// --- small helpers -------------------------------------------------------------------

void* dialog_int_word(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t word_int(void* p) { return reinterpret_cast<intptr_t>(p); }

// Length of a text inside a buffer of capacity bytes (no terminator needed).
std::size_t bounded_length(const char* s, std::size_t capacity) {
    if (!s) return 0;
    const void* end = std::memchr(s, '\0', capacity);
    // Without a terminator in the buffer the whole capacity counts: a 4-byte buffer holding "abcd"
    // gives 4, one holding "ab" and a zero gives 2.
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - s) : capacity;
}

void error_box(const char* text) {
    // The box belongs to the top-level window around the focus, or has no owner when nothing has
    // the focus.
    Window owner = plat::focus_get();
    if (owner) owner = plat::window_toplevel(owner);
    plat::message_box(owner, text, plat::kCaptionDialogError, plat::BoxIcon::Exclamation, plat::BoxButtons::Ok);
}

void developer_message(const char* function, const std::string& what) {
    std::string text = "Developer:\n";
    text += function;
    text += ": ";
    text += what;
    msg_info(text.c_str());
}

std::string quoted_title(const char* title) {
    std::string s = "\"";
    s += title ? title : "";
    s += '"';
    return s;
}

// The part of the table before its end record, or -1 (with a message) when
// the table has none or a record does not carry the variable its type needs.
int table_length(const char* function, const char* title, std::span<const DialogField> fields) {
    // The end record decides the length, not the span: records behind it are not looked at, and a
    // table that starts with it has length 0, which is accepted.
    int end = -1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == kDialogEnd) {
            end = static_cast<int>(i);
            break;
        }
    }
    if (end < 0) {
        developer_message(function, "the field table of dialog " + quoted_title(title) + " has no end record");
        return -1;
    }
    // Later code dereferences these pointers without a test, for example *field.value.as_int() in
    // create_check and the assignments in DialogValuesCopyBack, so a record without its variable
    // has to be refused here.
    for (int i = 0; i < end; ++i) {
        const DialogField& f = fields[static_cast<std::size_t>(i)];
        const DialogValue& v = f.value;
        bool ok = true;
        switch (f.type) {
            case kDialogCheck:
            case kDialogList:
            case kDialogInt:
            case kDialogIntBinary:
            case kDialogRadio:
                ok = v.as_int() != nullptr;
                break;
            case kDialogFloat:
                ok = v.as_float() != nullptr;
                break;
            case kDialogDouble:
                ok = v.as_double() != nullptr;
                break;
            case kDialogString:
            case kDialogChar:
            case kDialogPassword:
            case kDialogFileOpen:
            case kDialogFileSave:
            case kDialogFolder:
                // A capacity of 0 is refused because browse computes capacity - 1 for the longest
                // path, which would wrap around for an unsigned 0.
                ok = v.as_text() != nullptr && v.capacity > 0;
                break;
            default:
                break;
        }
        if (!ok) {
            developer_message(function, "record " + std::to_string(i) + " (type " + std::to_string(f.type) +
                                            ") of dialog " + quoted_title(title) +
                                            " has no variable of its kind (text buffers need their size)");
            return -1;
        }
    }
    return end;
}

// --- numbers -------------------------------------------------------------------------

struct Scanned {
    // The end position lets check_numeric look at the character behind the number: "12.5k" gives
    // value 12.5 and end 4, where the 'k' stands.
    double value = 0.0;
    std::size_t end = 0;  // position after the number (or where it would start)
};

// Leading decimal number: blanks, sign, digits, decimal point, exponent;
// reading stops at the first other character. No number gives 0.
Scanned scan_decimal(std::string_view s) {
    Scanned out;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // With no digits this is the position returned, behind the blanks but before a sign, together
    // with the value 0.
    out.end = i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // The sign is left out of the range given to from_chars, which does not accept a leading '+';
    // it is applied to the result at the end.
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    // Digits before and after the point are counted together, so ".5" and "5." are numbers while
    // "." and "-" are not.
    if (digits == 0) return out;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is taken only when a digit follows the 'e' and its optional sign. In "5e"
        // or "5e+" the number ends before the 'e', and the value is 5.
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    double v = 0.0;
    const auto r = std::from_chars(s.data() + start, s.data() + i, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: tiny numbers become 0, huge ones are
        // held at the largest value.
        const std::string_view num = s.substr(start, i - start);
        // from_chars reports too large and too small with the same error, so the text decides:
        // "1e-400" has a negative exponent and becomes 0, a plain "0.000...1" has a zero whole
        // part and no exponent and becomes 0, and "1e400" becomes DBL_MAX.
        const std::size_t e = num.find_first_of("eE");
        const std::string_view mantissa = num.substr(0, e);
        const bool whole_zero = mantissa.substr(0, mantissa.find('.')).find_first_not_of('0') == std::string_view::npos;
        const bool negative_exponent = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-';
        v = negative_exponent || (whole_zero && e == std::string_view::npos) ? 0.0 : DBL_MAX;
    }
    out.value = negative ? -v : v;
    out.end = i;
    return out;
}

// Leading integer (blanks, sign, digits), held at the 64-bit range.
int64_t scan_integer(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int64_t v = 0;
    constexpr int64_t kHold = int64_t{1} << 40;  // far beyond the 32-bit range
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        // Once the value has reached 2^40, further digits are passed over without being added, so
        // the accumulation stays below about 1.1e13. A long digit string such as
        // "99999999999999999999" still ends far above the 32-bit range and is pinned there by
        // hold_int32.
        if (v < kHold) v = v * 10 + (s[i] - '0');
        ++i;
    }
    return negative ? -v : v;
}

int32_t hold_int32(double v) {
    // NaN fails both range tests below, so it is caught first and becomes 0. The range tests have
    // to precede the cast, because converting a double that does not fit an int32_t is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // toward zero
}

int32_t hold_int32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

float hold_float(double v) {
    // Clamped before the cast, since converting a double beyond the float range is undefined;
    // 1e300 becomes FLT_MAX.
    const double limit = FLT_MAX;
    return static_cast<float>(std::clamp(v, -limit, limit));
}

std::string format_g(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string format_fixed4(double v) {
    // "%.4f" writes all integer digits: the largest double needs 309 of them plus sign, point,
    // four decimals and the terminator, 316 bytes in all, so a 64-byte buffer as in format_g would
    // cut it.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// Serves double fields both at opening and after an edit, following the process-wide switch of
// AppFixedDecimalsOn: 2.5 shows as "2.5000" with it and as "2.5" without. Float fields open in the
// "%g" form regardless of the switch.
std::string format_double(double v) { return AppFixedDecimals() ? format_fixed4(v) : format_g(v); }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string read_text(Window control, std::size_t max_chars) {
    std::string t = plat::window_text(control);
    if (t.size() > max_chars) t.resize(max_chars);
    return t;
}

// --- units and fonts -----------------------------------------------------------------

void ensure_units() {
    // Computed once and then kept for the life of the process; the layout, the heights below and
    // the shell must use the same pair, so it is not recomputed per dialog.
    if (g_cw > 0 && g_lh > 0) return;
    const plat::CtlFontSize f = DialogFontGet();
    const FontCellMetrics m{f.cell_width, f.cell_width, f.cell_height, 0};
    FontCharSize(&m, &g_cw, &g_lh);
    // Zero units would collapse the layout and make this function recompute on each call, so 8 by
    // 14 stands in when the font gives nothing usable.
    if (g_cw <= 0) g_cw = 8;
    if (g_lh <= 0) g_lh = 14;
}

// These three heights are used both by shell_arrange and by the size sum in DialogCreateFields; a
// change here reaches both, while a number written directly into one of them would leave the
// content area too small or too large.
int hint_height() { return dialog_layout::scaled(g_lh, 1.2) + 1; }
int row_height() { return 2 * g_lh; }
int header_height() { return 3 * g_lh; }

// --- records and fields --------------------------------------------------------------

DialogRecord* record_of_window(Window w) {
    auto* d = static_cast<DialogRecord*>(plat::window_word(w, 0));
    // The live test comes first because the second test reads the record. A closing record counts
    // as none, so messages that arrive during destruction go to the default procedure.
    return is_live(d) && !d->closing ? d : nullptr;
}

int field_type(const DialogRecord* d, int f) {
    // Column records have no entry in field_ptrs, so a null pointer is reported as that type; an
    // index out of range gets the same answer and callers need no separate check.
    if (f < 0 || f >= static_cast<int>(d->field_ptrs.size()) || !d->field_ptrs[static_cast<std::size_t>(f)])
        return kDialogColumn;
    return d->field_ptrs[static_cast<std::size_t>(f)]->type;
}

// The field a control, a radio button or a type-21 push button belongs to.
int field_of_control(const DialogRecord* d, Window control) {
    for (std::size_t f = 0; f < d->controls.size(); ++f) {
        if (d->controls[f] == control) return static_cast<int>(f);
        // The field_ptrs entry may be null for a column record, hence the test before its type is
        // read. controls, field_ptrs and radio_buttons are indexed together and must keep the same
        // length.
        if (d->field_ptrs[f] && d->field_ptrs[f]->type == kDialogButtonEdit && d->field_ptrs[f]->window == control)
            return static_cast<int>(f);
        for (Window r : d->radio_buttons[f])
            if (r == control) return static_cast<int>(f);
    }
    return -1;
}

void hint_set(DialogRecord* d, const std::string& text) {
    if (plat::window_valid(d->hint_line)) plat::window_text_set(d->hint_line, text);
}

void control_text_set(Window control, std::string_view text) {
    if (!plat::window_valid(control)) return;
    plat::window_text_set(control, text);
}

// --- dependents ----------------------------------------------------------------------

void field_enable(DialogRecord* d, int f, bool on) {
    // A radio field has both a group box in controls and its choice buttons; the two are switched
    // together so the group does not look enabled around dead buttons.
    const std::size_t i = static_cast<std::size_t>(f);
    if (Window c = d->controls[i]; plat::window_valid(c)) plat::window_enable(c, on);
    for (Window r : d->radio_buttons[i]) plat::window_enable(r, on);
}

void dependents_apply(DialogRecord* d, const int32_t* const* table, int rows, int index, int count) {
    // index selects the row: 0 or 1 for a check box, the chosen entry for a list or radio field. A
    // list with nothing selected gives -1 and changes nothing.
    if (!table || index < 0 || index >= count || index >= rows) return;
    const int32_t* row = table[index];
    if (!row) return;
    for (int j = 0; j < d->fields; ++j) {
        // A row needs one entry for each field of the dialog. 1 enables, -1 disables, any other
        // value leaves the field alone: the row {0, 1, -1} keeps field 0, enables field 1 and
        // disables field 2.
        if (row[j] == 1)
            field_enable(d, j, true);
        else if (row[j] == -1)
            field_enable(d, j, false);
    }
}

int dependents_rows(const DialogRecord* d, int f) {
    const DialogField* field = d->field_ptrs[static_cast<std::size_t>(f)];
    const DialogArg& arg = field->type == kDialogCheck ? field->extra1 : field->extra2;
    return arg.rows > 0 ? static_cast<int>(std::min<std::size_t>(arg.rows, 1u << 20)) : (1 << 20);
}

void check_dependents(Window control, DialogRecord* d, void* data) {
    if (!is_live(d)) return;
    const int f = field_of_control(d, control);
    if (f < 0) return;
    // The unchecked state uses row 0 and the checked state row 1, so a check box table has two
    // rows.
    dependents_apply(d, static_cast<const int32_t* const*>(data), dependents_rows(d, f),
                     plat::button_checked(control) ? 1 : 0, 2);
}

void list_dependents(Window control, DialogRecord* d, void* data) {
    if (!is_live(d)) return;
    const int f = field_of_control(d, control);
    if (f < 0) return;
    // "MaxID" holds the number of choices, stored by create_list_combo along with this callback;
    // without it the count would read as 0 and no row would be applied.
    dependents_apply(d, static_cast<const int32_t* const*>(data), dependents_rows(d, f),
                     plat::combo_selection(control), static_cast<int>(word_int(plat::prop_get(control, "MaxID"))));
}

void radio_dependents(Window control, DialogRecord* d, void* data) {
    if (!is_live(d)) return;
    const int f = field_of_control(d, control);
    if (f < 0) return;
    // "RadioId" is stored one higher than the choice, so that the first choice differs from a
    // missing property. A missing one gives index -1 here, which dependents_apply ignores.
    const int index = static_cast<int>(word_int(plat::prop_get(control, "RadioId"))) - 1;
    dependents_apply(d, static_cast<const int32_t* const*>(data), dependents_rows(d, f), index,
                     static_cast<int>(d->radio_buttons[static_cast<std::size_t>(f)].size()));
}

void click_callback_invoke(DialogRecord* d, Window control) {
    void* cb = plat::prop_get(control, "Callback");
    if (!cb) return;
    // The pointer was stored as void*, so a function put into "Callback" of a pane control must
    // have exactly the DialogClickCallback signature; the compiler cannot check this.
    auto fn = reinterpret_cast<DialogClickCallback>(cb);
    fn(control, d, plat::prop_get(control, "CallbackData"));
}

// --- numeric check while editing -------------------------------------------------------

struct Limits {
    const char* lower = nullptr;
    const char* upper = nullptr;
};

// Meaningful for numeric fields only: there extra1 and extra2 are the lower and upper limit as
// text, while other types keep choices, callbacks or tables in the same members. A null limit
// means that side is open.
Limits limits_of(const DialogField* f) { return Limits{f->extra1.as_text(), f->extra2.as_text()}; }

std::string limit_error(const Limits& l) {
    // The message quotes the limits as the table spells them, so "0.10" is shown as "0.10" and not
    // reformatted.
    if (l.lower && l.upper) return std::string("Error : Input out of range (") + l.lower + "," + l.upper + ")";
    if (l.lower) return std::string("Error : Input should be >= ") + l.lower;
    return std::string("Error : Input should be <= ") + (l.upper ? l.upper : "");
}

std::string hint_of(const DialogField* f) {
    const char* kind = nullptr;
    switch (f->type) {
        case kDialogInt: kind = "INTEGER"; break;
        case kDialogFloat:
        case kDialogDouble: kind = "FLOAT"; break;
        // Returned before the limits are looked at, so this type shows its suffix hint even when
        // the record has limits.
        case kDialogIntBinary: return "Enter positive INTEGER value; k = 1024 (1k,6k, ...)";
        default: return "";
    }
    const Limits l = limits_of(f);
    if (l.lower && l.upper) return std::string("Enter a ") + kind + " value between " + l.lower + " and " + l.upper;
    if (l.lower) return std::string("Enter a ") + kind + " value >= " + l.lower;
    if (l.upper) return std::string("Enter a ") + kind + " value <= " + l.upper;
    return "";
}

int64_t limit_integer(const char* text) {
    // Limits of integer fields may be written as decimals such as "1e3", which gives 1000; a
    // fraction is cut toward zero. The clamp keeps the cast inside the 64-bit range.
    const double v = scan_decimal(text).value;
    return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// Checks a numeric field that lost the focus; returns the error text, empty
// when the value is within its limits.
std::string check_numeric(DialogRecord* d, int f) {
    const DialogField* field = d->field_ptrs[static_cast<std::size_t>(f)];
    Window control = d->controls[static_cast<std::size_t>(f)];
    // Lower case lets 'K' and 'M' work like 'k' and 'm', and has no effect on digits.
    const std::string text = lower(read_text(control, kDialogReadTextChars));
    const Limits l = limits_of(field);
    if (field->type == kDialogInt || field->type == kDialogIntBinary) {
        const bool binary = field->type == kDialogIntBinary;
        int64_t v = scan_integer(text);
        std::size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size() && text[i] == '-') ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        // The factor depends on the type: "2k" becomes 2048 in a binary field and 2000 in a plain
        // integer field. The suffix must follow the digits directly; "2 k" stays 2.
        if (i < text.size() && text[i] == 'k') v *= binary ? 1024 : 1000;
        else if (i < text.size() && text[i] == 'm') v *= binary ? 1048576 : 1000000;
        const int32_t value = hold_int32(v);
        // The converted number replaces the typed text even when it is out of range, so the field
        // no longer shows a suffix and DialogValuesCopyBack, which does not know suffixes, reads
        // the full value.
        control_text_set(control, std::to_string(value));
        // Both bounds are inclusive: with limits "1" and "10" the values 1 and 10 pass and 11
        // gives the error text.
        const bool low = l.lower && value < limit_integer(l.lower);
        const bool high = l.upper && value > limit_integer(l.upper);
        return low || high ? limit_error(l) : std::string();
    }
    const Scanned s = scan_decimal(text);
    double v = s.value;
    // Here a fraction may carry a suffix: "1.5k" becomes 1500. The factors are decimal for both
    // float and double fields.
    if (s.end < text.size() && text[s.end] == 'k') v *= 1000.0;
    else if (s.end < text.size() && text[s.end] == 'm') v *= 1000000.0;
    // A number near the top of the range times a million becomes infinite; the clamp turns that
    // into DBL_MAX before it is formatted and compared.
    v = std::clamp(v, -DBL_MAX, DBL_MAX);
    control_text_set(control, format_double(v));
    if (l.lower && v < scan_decimal(l.lower).value) return limit_error(l);
    if (l.upper && v > scan_decimal(l.upper).value) return limit_error(l);
    return {};
}

// --- browsing for files and folders ---------------------------------------------------

void browse(DialogRecord* d, int f) {
    DialogField* field = d->field_ptrs[static_cast<std::size_t>(f)];
    Window control = d->controls[static_cast<std::size_t>(f)];
    if (!field || !plat::window_valid(control)) return;
    const std::string current = plat::window_text(control);
    // From here on the variable holds the field's text, even when the
    // browser is cancelled.
    str_copy_n(field->value.as_text(), std::string_view(current).substr(0, field->value.capacity), field->value.capacity);
#if VEXA_DIALOG_HAS_FILE_SELECT
    // The record's own start path wins; otherwise the text now in the field is offered, and with
    // an empty field the chooser gets a null start.
    const char* start = field->extra1.as_text();
    if (!start && !current.empty()) start = current.c_str();
    const char* chosen = nullptr;
    if (field->type == kDialogFolder)
        chosen = FolderSelect(d->shell, "Select a folder");
    else
        chosen = FileSelect(d->shell, "Select the file", start, nullptr, field->extra2.as_text(),
                            field->type == kDialogFileSave ? 1 : 0);
    // The chooser runs its own message handling, during which this dialog may have been destroyed
    // or begun closing; d and the control must not be used before this test.
    if (!is_live(d) || d->closing) return;
    if (chosen) {
        // One byte is kept for the terminator: a 64-byte buffer takes a path of 63 characters. A
        // longer one is refused whole with a hint, since a shortened path would name something
        // else.
        const std::size_t fit = std::min(field->value.capacity - 1, kDialogReadTextChars);
        if (std::strlen(chosen) > fit) {
            hint_set(d, "path too long");
        } else {
            const std::string path = chosen;
            // The drop-down holds a single entry, the current path, so the old one is cleared
            // before the new path is added and selected.
            plat::combo_clear(control);
            plat::combo_add(control, path);
            plat::combo_select(control, 0);
            control_text_set(control, path);
        }
    }
#endif
    if (plat::window_valid(control)) plat::focus_set(control);
}

// --- window procedures ---------------------------------------------------------------

int64_t pane_proc(Window w, plat::Message& m) {
    // Both panes, the main one and the top band, use this procedure; a message that arrives before
    // the record is attached or after it is detached gets default handling.
    DialogRecord* d = record_of_window(w);
    if (!d) return plat::default_proc(w, m);
    if (m.code == kMsgBrowse) {
        browse(d, static_cast<int>(m.p1));
        return 0;
    }
    if (m.code == kMsgRefocus) {
        const int f = d->refocus_field;
        // Cleared before the focus is moved, because focus_set can bring further focus notices
        // into this procedure and the request must not be served twice.
        d->refocus_field = -1;
        if (f >= 0 && f < d->fields) {
            Window c = d->controls[static_cast<std::size_t>(f)];
            if (plat::window_valid(c)) {
                plat::focus_set(c);
                plat::edit_select_all(c);
                // Written after focus_set: the SetFocus notice of the control puts the ordinary
                // hint into the line, which would otherwise replace the error text.
                hint_set(d, d->refocus_error);
            }
        }
        return 0;
    }
    if (m.code != plat::Msg::Command || !m.control) return plat::default_proc(w, m);

    const int f = field_of_control(d, m.control);
    // Labels, trailers and separators are not recorded as controls of a field, so commands from
    // them end here.
    if (f < 0) return 0;
    const int type = field_type(d, f);
    switch (static_cast<int>(m.p2)) {
        case plat::kCtlClicked:
            click_callback_invoke(d, m.control);
            break;
        case plat::kCtlDropDown:
            if (type == kDialogFileOpen || type == kDialogFileSave || type == kDialogFolder) {
                // The arrow of a file field stands for "browse", so its own list is closed at
                // once. The browser is started by a posted message so that the combo can finish
                // handling the click first.
                if (plat::combo_dropped(m.control)) plat::combo_show_list(m.control, false);
                plat::Message b;
                b.code = kMsgBrowse;
                b.p1 = f;
                plat::post(w, b);
            }
            break;
        case plat::kCtlCloseUp:
            // List dependents run when the list closes, not on each step through the entries, so
            // fields are not switched on and off while the user is still choosing.
            if (type == kDialogList) click_callback_invoke(d, m.control);
            break;
        case plat::kCtlSetFocus:
            hint_set(d, hint_of(d->field_ptrs[static_cast<std::size_t>(f)]));
            break;
        case plat::kCtlKillFocus:
            hint_set(d, "");
            // The comparison with controls[f] keeps out a secondary window of the same field; the
            // numeric types are the ones whose text is normalised and checked.
            if (m.control == d->controls[static_cast<std::size_t>(f)] &&
                (type == kDialogInt || type == kDialogFloat || type == kDialogDouble || type == kDialogIntBinary)) {
                std::string error = check_numeric(d, f);
                if (!error.empty()) {
                    // The focus is on its way elsewhere; take it back afterwards.
                    d->refocus_field = f;
                    d->refocus_error = std::move(error);
                    plat::Message r;
                    r.code = kMsgRefocus;
                    plat::post(w, r);
                }
            }
            break;
        default:
            break;
    }
    return 0;
}

void close_dropped_lists(DialogRecord* d) {
    // A list that is still open would stay where it was while its field moves, so this runs before
    // scrolling and resizing.
    for (std::size_t f = 0; f < d->controls.size(); ++f) {
        if (!d->field_ptrs[f] || d->field_ptrs[f]->type != kDialogList) continue;
        Window c = d->controls[f];
        if (plat::window_valid(c) && plat::combo_dropped(c)) plat::combo_show_list(c, false);
    }
}

// Changing the scroll bar style or moving windows can make the container receive a size message,
// and container_proc answers that by calling panes_place again; the flag cuts this recursion.
bool g_placing = false;

// Places both panes for the current scroll offsets, clamping them and
// showing the scroll bars the content needs.
void panes_place(DialogRecord* d) {
    if (g_placing || !plat::window_valid(d->container)) return;
    g_placing = true;
    const plat::WinRect outer = plat::window_rect(d->container);
    const int bar = plat::kScrollBarSize;
    // One bar takes room from the other direction. With a bar of 16, an area of 300 by 200 and
    // content of 290 by 250, the vertical bar leaves a width of 284, so the horizontal one is
    // needed too.
    bool need_v = d->content_height > outer.height;
    int avail_w = outer.width - (need_v ? bar : 0);
    bool need_h = d->content_width > avail_w;
    int avail_h = outer.height - (need_h ? bar : 0);
    // The reverse case: content of 310 by 190 in 300 by 200 fits in height at first, but the
    // horizontal bar leaves 184, so a vertical bar is added after all.
    if (!need_v && d->content_height > avail_h) {
        need_v = true;
        avail_w = outer.width - bar;
        if (!need_h && d->content_width > avail_w) {
            need_h = true;
            avail_h = outer.height - bar;
        }
    }
    avail_w = std::max(avail_w, 0);
    avail_h = std::max(avail_h, 0);
    uint32_t style = plat::window_style(d->container) & ~(plat::kStyleHScroll | plat::kStyleVScroll);
    if (need_h) style |= plat::kStyleHScroll;
    if (need_v) style |= plat::kStyleVScroll;
    if (style != (plat::window_style(d->container))) plat::window_style_set(d->container, style);

    // Offsets are zero or negative, the position of the content's corner relative to the visible
    // area. With a content height of 500 and 300 visible, scroll_y is held in -200..0; a direction
    // without a bar returns to 0, so growing the window brings hidden fields back.
    d->scroll_x = need_h ? std::clamp(d->scroll_x, -(d->content_width - avail_w), 0) : 0;
    d->scroll_y = need_v ? std::clamp(d->scroll_y, -(d->content_height - avail_h), 0) : 0;
    if (need_h) {
        // The bar counts from 0 upwards, hence the negated offset; the visible size as page gives
        // the thumb its proportional length.
        plat::ScrollInfo si{0, d->content_width, avail_w, -d->scroll_x};
        plat::scroll_info_set(d->container, plat::kBarHorizontal, si,
                              plat::kScrollSetRange | plat::kScrollSetPage | plat::kScrollSetPosition, true);
    }
    if (need_v) {
        plat::ScrollInfo si{0, d->content_height, avail_h, -d->scroll_y};
        plat::scroll_info_set(d->container, plat::kBarVertical, si,
                              plat::kScrollSetRange | plat::kScrollSetPage | plat::kScrollSetPosition, true);
    }
    // The panes cover what they hold, however far it is scrolled.
    const int pane_w = std::max(avail_w, d->content_width);
    // A dialog without a top band still has the pane window; it is kept one pixel high and the
    // main pane covers it from offset 0.
    const int band_h = d->top_band_height > 0 ? d->top_band_height : 1;
    // content_height includes the band, so the band is taken off and the two panes stacked
    // together are exactly as high as the content or the visible area, whichever is larger.
    const int main_h = std::max(avail_h, d->content_height) - d->top_band_height;
    if (plat::window_valid(d->top_band))
        plat::window_move(d->top_band, d->scroll_x, d->scroll_y, pane_w, band_h, true);
    if (plat::window_valid(d->main_pane))
        plat::window_move(d->main_pane, d->scroll_x, d->scroll_y + d->top_band_height, pane_w, std::max(main_h, 1),
                          true);
    g_placing = false;
}

// dx, dy: a step below 16384 (the offset changes by -5 x step), else a
// thumb position p + 16384 (the offset becomes -p).
void scroll_by(DialogRecord* d, int dx, int dy) {
    close_dropped_lists(d);
    // One integer carries both kinds of request: 2 moves the offset by -10, while 16384 + 120 sets
    // it to -120. Out-of-range results are left to panes_place, which clamps them.
    if (dx >= 16384) d->scroll_x = -(dx - 16384);
    else d->scroll_x -= 5 * dx;
    if (dy >= 16384) d->scroll_y = -(dy - 16384);
    else d->scroll_y -= 5 * dy;
    panes_place(d);
}

int scroll_request_step(const plat::Message& m, int content) {
    switch (static_cast<int>(m.p1)) {
        case plat::kScrollLineUp: return -2;
        case plat::kScrollLineDown: return 2;
        case plat::kScrollPageUp: return -20;
        case plat::kScrollPageDown: return 20;
        case plat::kScrollThumbPosition:
        // The position is held at 0 or above so that the sum stays at or over 16384; a negative
        // one would be taken for a relative step.
        case plat::kScrollThumbTrack: return static_cast<int>(std::clamp<int64_t>(m.p2, 0, 1 << 24)) + 16384;
        case plat::kScrollTop: return 16384;
        // Asks for the full content size, which is more than can be scrolled; panes_place clamps
        // it to the last visible page.
        case plat::kScrollBottom: return content + 16384;
        default: return 0;
    }
}

int64_t container_proc(Window w, plat::Message& m) {
    DialogRecord* d = record_of_window(w);
    if (!d) return plat::default_proc(w, m);
    switch (m.code) {
        case plat::Msg::Size:
            panes_place(d);
            return 0;
        case plat::Msg::VScroll:
            scroll_by(d, 0, scroll_request_step(m, d->content_height));
            return 0;
        case plat::Msg::HScroll:
            scroll_by(d, scroll_request_step(m, d->content_width), 0);
            return 0;
        default:
            return plat::default_proc(w, m);
    }
}

void shell_arrange(DialogRecord* d) {
    // From top to bottom: optional header, scrolling container, hint line, button row. The lower
    // two are placed from the bottom edge and the container gets what is left, down to 0 in a very
    // small window.
    const plat::WinRect c = plat::client_rect(d->shell);
    const int hh = plat::window_valid(d->header) ? header_height() : 0;
    const int rh = row_height();
    const int ih = hint_height();
    if (plat::window_valid(d->header)) plat::window_move(d->header, 0, 0, c.width, hh, true);
    if (plat::window_valid(d->container))
        plat::window_move(d->container, 0, hh, c.width, std::max(0, c.height - hh - ih - rh), true);
    if (plat::window_valid(d->hint_line)) plat::window_move(d->hint_line, 0, c.height - rh - ih, c.width, ih, true);
    if (plat::window_valid(d->button_row)) plat::window_move(d->button_row, 0, c.height - rh, c.width, rh, true);
    // The container's size message does the same when its size changed; the direct call also
    // covers the case where only the content size or the band height is new.
    panes_place(d);
}

int64_t shell_proc(Window w, plat::Message& m) {
    DialogRecord* d = record_of_window(w);
    if (!d) {
        if (m.code == plat::Msg::Close) return 0;  // destroyed by DialogDestroy only
        return plat::default_proc(w, m);
    }
    switch (m.code) {
        case plat::Msg::Size:
            // An open list is a window of its own and would not follow the rearranged fields.
            close_dropped_lists(d);
            shell_arrange(d);
            return 0;
        case plat::Msg::Close:
            // Closing just sets the result, which ends the loop in DialogRun; the window stays
            // until DialogDestroy, so the caller still finds a valid record.
            d->result = 0;
            return 0;
        case plat::Msg::Command:
            // Result codes: 1 for OK and "Finish", 2 for "Next >" and "AutoSelect", 3 for "<
            // Back", 0 for "Cancel". Other ids, such as that of "Unselect", leave the result at -1
            // and the dialog open.
            switch (static_cast<int>(m.p1)) {
                case kDialogIdOK: d->result = 1; break;
                case kDialogIdCancel: d->result = 0; break;
                case kDialogIdBack: d->result = 3; break;
                case kDialogIdNext: d->result = 2; break;
                default: break;
            }
            return 0;
        default:
            return plat::default_proc(w, m);
    }
}

void row_layout(Window row) {
    const plat::WinRect c = plat::client_rect(row);
    std::vector<Window> buttons;
    // Buttons are placed in child order, which is the order DialogButtonRow created them in.
    for (Window b : plat::window_children(row))
        if (plat::window_class_name(b) == plat::kCtlButton) buttons.push_back(b);
    const int n = static_cast<int>(buttons.size());
    if (n == 0) return;
    const int w = c.width;
    const int h = c.height;
    const int bh = h > kRowButtonHeight ? kRowButtonHeight : h;
    const int by = h > kRowButtonHeight ? (h - kRowButtonHeight) / 2 : 1;
    const bool wizard = plat::prop_get(row, "OKContainerStyle") != nullptr;
    // Wizard rows are right-aligned, with the third button set apart. At width 350, start is 350 -
    // 331 = 19 and the buttons stand at 19, 114 and 232, leaving 23 pixels between the second and
    // third and 23 at the right edge.
    if (wizard && n == 3 && w > 3 * kRowButtonWidth + 46) {
        const int start = w - (3 * kRowButtonWidth + 46);
        const int xs[3] = {start, start + kRowButtonWidth, start + 2 * kRowButtonWidth + 23};
        for (int i = 0; i < 3; ++i)
            plat::window_move(buttons[static_cast<std::size_t>(i)], xs[i], by, kRowButtonWidth, bh, true);
    } else if (w > n * kRowButtonWidth) {
        // Equal gaps before, between and behind the buttons: two buttons in a width of 350 give
        // (349 - 190) / 3 = 53, so they stand at 53 and 201.
        const int gap = (w - 1 - n * kRowButtonWidth) / (n + 1);
        for (int i = 0; i < n; ++i)
            plat::window_move(buttons[static_cast<std::size_t>(i)], gap + i * (kRowButtonWidth + gap), by,
                              kRowButtonWidth, bh, true);
    } else {
        // Too narrow for full buttons, so they share the width side by side: 180 pixels and two
        // buttons give 88 each, at 0 and 88.
        const int bw = std::max(0, w / n - 2);
        for (int i = 0; i < n; ++i) plat::window_move(buttons[static_cast<std::size_t>(i)], i * bw, by, bw, bh, true);
    }
}

int64_t row_proc(Window w, plat::Message& m) {
    switch (m.code) {
        case plat::Msg::Size:
            row_layout(w);
            return 0;
        case plat::Msg::Command: {
            // A row button given its own "Callback" is handled there and the parent hears nothing
            // of it; the others pass their command up, which is how shell_proc gets its result
            // ids.
            if (m.control && plat::prop_get(m.control, "Callback")) {
                ControlCallbackInvoke(m.control);
                return 0;
            }
            Window parent = plat::window_parent(w);
            if (!parent) return 0;
            plat::Message c;
            c.code = plat::Msg::Command;
            c.p1 = m.p1;
            c.p2 = m.p2;
            c.control = m.control;
            // Sent, not posted, so the parent has acted on the command before the button's own
            // handling goes on.
            return plat::message_send(parent, c);
        }
        default:
            return plat::default_proc(w, m);
    }
}

bool register_class(const char* name, plat::WindowProc proc, uint32_t style, bool background) {
    plat::WindowClass wc;
    wc.name = name;
    wc.proc = proc;
    wc.style = style;
    wc.has_background = background;
    wc.background = plat::kColourButtonFace;
    // Reserves window word 0, where DialogShellCreate stores the record pointer that
    // record_of_window reads.
    wc.extra_words = 1;
    if (plat::class_register(wc)) return true;
    // An existing class counts as success. This also lets register_dialog_classes be called again
    // after it failed half-way, when some of its classes are already there.
    return plat::last_error() == plat::kErrClassExists;
}

bool register_dialog_classes() {
    if (g_classes_registered) return true;
    if (!plat::ctl_register_classes()) return false;
    if (!register_class(kClassShell, shell_proc, 0, false)) return false;
    if (!register_class(kClassContainer, container_proc, 0, true)) return false;
    if (!register_class(kClassCore, pane_proc, 0, true)) return false;
    g_classes_registered = true;
    return true;
}

// --- building the fields ---------------------------------------------------------------

// The value text of a field, as it is shown when the dialog opens.
std::string value_text(DialogField& f) {
    const DialogValue& v = f.value;
    // Types not listed give an empty text: either they show none, or their state is set otherwise,
    // as with check boxes, lists and radio buttons.
    switch (f.type) {
        case kDialogInt:
        case kDialogIntBinary:
            return v.as_int() ? std::to_string(*v.as_int()) : std::string("0");
        case kDialogFloat:
            return format_g(v.as_float() ? *v.as_float() : 0.0f);
        case kDialogDouble:
            return format_double(v.as_double() ? *v.as_double() : 0.0);
        case kDialogChar: {
            const char* t = v.as_text();
            return t && *t ? std::string(1, *t) : std::string();
        }
        case kDialogConvert: {
            std::string buf(kDialogValueTextSize, '\0');
            // Called with a null window and direction 0, "variable to text", since the control
            // does not exist yet; DialogValuesCopyBack calls the same function with the control
            // and 1. The callback may write at most kDialogValueTextSize bytes.
            if (DialogConvertCallback cb = f.extra1.as_convert()) cb(nullptr, buf.data(), &f, 0);
            // Forces an end inside the buffer even if the callback filled it completely, so the
            // strlen below stays within it.
            buf[kDialogValueTextSize - 1] = '\0';
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        case kDialogMultiLine:
        case kDialogString:
        case kDialogPassword:
        case kDialogButtonEdit:
        case kDialogFileOpen:
        case kDialogFileSave:
        case kDialogFolder:
        case kDialogButton: {
            const char* t = v.shown_text();
            if (!t) return {};
            // Text variables may fill their buffer without a terminator, so their own capacity
            // bounds the search; fixed texts have no capacity and get the general limit.
            const std::size_t cap = v.kind == DialogValue::Kind::Text ? v.capacity : kDialogValueTextSize;
            std::string s(t, bounded_length(t, cap));
            if (s.size() > kDialogValueTextSize - 1) s.resize(kDialogValueTextSize - 1);
            return s;
        }
        default:
            return {};
    }
}

Window make_control(const char* cls, Window parent, const dialog_layout::Item& it, int id, std::string_view text,
                    uint32_t style, uint32_t window_style = plat::kStyleVisible) {
    plat::CtlParams p;
    p.parent = parent;
    p.x = it.x;
    p.y = it.y;
    p.width = it.width;
    p.height = it.height;
    p.id = id;
    p.text = text;
    p.style = style;
    p.window_style = window_style;
    Window w = plat::ctl_create(cls, p);
    if (w) plat::ctl_font_set(w, DialogFontGet());
    return w;
}

void create_failed(DialogRecord* d, int f, int type) {
    // One message per dialog: if windows cannot be created, each remaining field would fail as
    // well and raise its own box. Building goes on with the fields that can be made.
    if (d->create_failure_shown) return;
    d->create_failure_shown = true;
    char text[96];
    std::snprintf(text, sizeof text, "Create window failed, f = %d, type = %d", f, type);
    error_box(text);
}

// Hands a clicked button the caller's click callback and its data.
void set_click_callback(Window button, const DialogField& field) {
    if (DialogClickCallback cb = field.extra1.as_click()) {
        plat::prop_set(button, "Callback", reinterpret_cast<void*>(cb));
        plat::prop_set(button, "CallbackData", field.extra2.as_data());
    }
}

// Creates the button that stands in for a field's label.
void create_label_button(DialogRecord* d, const dialog_layout::Item& it, DialogField& field, Window parent) {
    const uint32_t stop = plat::kCtlTabStop | plat::kCtlGroup;
    Window b = make_control(plat::kCtlButton, parent, it, 0, field.label ? field.label : "", stop);
    if (!b) {
        create_failed(d, it.field, field.type);
        return;
    }
    set_click_callback(b, field);
    // Written into the caller's record: field_of_control recognises the button by it, and
    // create_item links it to the edit control.
    field.window = b;
}

// Creates one choice button of a radio field: checked when it is the field's
// value, and recorded in the group box as first, last and checked id.
void create_radio_choice(DialogRecord* d, const dialog_layout::Item& it, DialogField& field, Window parent) {
    const std::size_t fi = static_cast<std::size_t>(it.field);
    // The group box must exist before its choices, because the ids below are stored as its
    // properties; the layout items therefore have to list the group first.
    Window group = d->controls[fi];
    const char* const* choices = field.extra1.as_choices();
    const int rid = g_radio_next++;
    uint32_t style = plat::kButtonRadio | plat::kCtlTabStop;
    // The first choice opens the tab group, so the choices of one field form a unit separate from
    // the fields before it.
    if (it.choice == 0) style |= plat::kCtlGroup;
    Window r = make_control(plat::kCtlButton, parent, it, rid, choices ? choices[it.choice] : "", style);
    if (!r) {
        create_failed(d, it.field, field.type);
        return;
    }
    plat::prop_set(r, "RadioId", dialog_int_word(it.choice + 1));
    int32_t* value = field.value.as_int();
    if (value && *value == it.choice) {
        plat::button_check_set(r, true);
        if (group) plat::prop_set(group, "RadioCheckedId", dialog_int_word(rid));
    }
    if (group) {
        if (it.choice == 0) plat::prop_set(group, "RadioFirstId", dialog_int_word(rid));
        // Overwritten by each choice, so after the last one it holds the highest id of the group.
        plat::prop_set(group, "RadioLastId", dialog_int_word(rid));
    }
    if (const int32_t* const* table = field.extra2.as_dependents()) {
        plat::prop_set(r, "Callback", reinterpret_cast<void*>(&radio_dependents));
        plat::prop_set(r, "CallbackData", const_cast<int32_t**>(table));
    }
    d->radio_buttons[fi].push_back(r);
}

// Creates the check box of a check field, with its dependents' callback.
Window create_check(const dialog_layout::Item& it, const DialogField& field, Window parent, int id) {
    const uint32_t stop = plat::kCtlTabStop | plat::kCtlGroup;
    Window c = make_control(plat::kCtlButton, parent, it, id, "", plat::kButtonCheckBox | stop);
    if (!c) return nullptr;
    // Any nonzero value shows as checked; copying back writes exactly 0 or 1.
    plat::button_check_set(c, *field.value.as_int() != 0);
    if (const int32_t* const* table = field.extra1.as_dependents()) {
        plat::prop_set(c, "Callback", reinterpret_cast<void*>(&check_dependents));
        plat::prop_set(c, "CallbackData", const_cast<int32_t**>(table));
    }
    return c;
}

// Creates the drop-down of a list field with its choices and selection.
Window create_list_combo(const dialog_layout::Item& it, const DialogField& field, Window parent, int id) {
    const uint32_t stop = plat::kCtlTabStop | plat::kCtlGroup;
    Window c = make_control(plat::kCtlCombo, parent, it, id, "", stop);
    if (!c) return nullptr;
    const char* const* choices = field.extra1.as_choices();
    const int count = dialog_layout::choice_count(choices);
    for (int i = 0; i < count; ++i) plat::combo_add(c, choices[i]);
    // For a list item, choice carries the number of visible lines, not a chosen entry;
    // create_radio_group reads the same member as the number of choices.
    plat::combo_visible_lines_set(c, it.choice);
    const int32_t selected = *field.value.as_int();
    // A value outside 0..count-1 opens the list with nothing selected and, unlike in a radio
    // field, the caller's variable is not corrected here.
    plat::combo_select(c, selected >= 0 && selected < count ? selected : -1);
    if (const int32_t* const* table = field.extra2.as_dependents()) {
        plat::prop_set(c, "MaxID", dialog_int_word(count));
        plat::prop_set(c, "Callback", reinterpret_cast<void*>(&list_dependents));
        plat::prop_set(c, "CallbackData", const_cast<int32_t**>(table));
    }
    return c;
}

// Creates the group box of a radio field; a value outside the choices becomes
// the first choice.
Window create_radio_group(const dialog_layout::Item& it, DialogField& field, Window parent, int id) {
    int32_t* value = field.value.as_int();
    const int count = it.choice;
    // This writes to the caller's variable as the dialog is built, so the correction remains even
    // when the dialog is cancelled. It has to happen before the choices are made, because they
    // compare themselves with this value to find the checked one.
    if (*value < 0 || *value >= count) *value = 0;
    Window c = make_control(plat::kCtlButton, parent, it, id, field.label ? field.label : "", plat::kButtonGroupBox);
    if (!c) return nullptr;
    if (const int32_t* const* table = field.extra2.as_dependents()) {
        // A group box is not clicked for a choice; the property tells DialogCreateFields that this
        // field has a dependents table to apply at the start.
        plat::prop_set(c, "Callback", reinterpret_cast<void*>(&radio_dependents));
        plat::prop_set(c, "CallbackData", const_cast<int32_t**>(table));
        plat::prop_set(c, "DestPointer", value);
        plat::prop_set(c, "MaxID", dialog_int_word(count));
    }
    return c;
}

// Creates the value control of a field showing text; nullptr when it cannot be
// created, nothing for the kinds that show only a label and trailer.
std::optional<Window> create_field_control(const dialog_layout::Item& it, DialogField& field, Window parent,
                                           const std::string& text) {
    const int id = kDialogFieldIdBase + it.field;
    const uint32_t stop = plat::kCtlTabStop | plat::kCtlGroup;
    Window c = nullptr;
    switch (field.type) {
        case kDialogCheck:
            return create_check(it, field, parent, id);
        case kDialogList:
            return create_list_combo(it, field, parent, id);
        case kDialogInt:
        case kDialogFloat:
        case kDialogDouble:
        case kDialogIntBinary:
        case kDialogString:
        case kDialogChar:
        case kDialogConvert:
        case kDialogButtonEdit:
            return make_control(plat::kCtlEdit, parent, it, id, text, stop);
        case kDialogPassword:
            return make_control(plat::kCtlEdit, parent, it, id, text, plat::kEditPassword | stop);
        case kDialogMultiLine:
            // Long text is scrolled inside the control, so it gets its own two scroll bars; the
            // small font then replaces the one set by make_control.
            c = make_control(plat::kCtlEdit, parent, it, id, text, plat::kEditMultiLine | stop,
                             plat::kStyleVisible | plat::kStyleHScroll | plat::kStyleVScroll);
            if (!c) return c;
            plat::ctl_font_set(c, DialogSmallFontGet());
            plat::prop_set(c, "FullWidth", dialog_int_word(1));
            plat::prop_set(c, "SmallFont", dialog_int_word(1));
            return c;
        case kDialogFileOpen:
        case kDialogFileSave:
        case kDialogFolder:
            c = make_control(plat::kCtlCombo, parent, it, id, text, plat::kComboEditable | stop);
            if (!c) return c;
            plat::combo_add(c, text);
            plat::combo_select(c, 0);
            control_text_set(c, text);
            return c;
        case kDialogButton:
            c = make_control(plat::kCtlButton, parent, it, 0, text, stop);
            if (c) set_click_callback(c, field);
            return c;
        case kDialogRadio:
            return create_radio_group(it, field, parent, id);
        default:
            // An empty optional means "no control wanted", whereas an optional holding null means
            // "creation failed"; create_item reports only the second.
            return std::nullopt;  // label and trailer only
    }
}

// Creates the windows of one layout item.
void create_item(DialogRecord* d, const dialog_layout::Item& it, std::vector<std::string>& texts) {
    const std::size_t fi = static_cast<std::size_t>(it.field);
    DialogField& field = *d->field_ptrs[fi];
    // A nonzero pane number places the item in the top band. Coordinates are relative to that
    // pane, so a wrong parent would show the item at the wrong place.
    Window parent = it.pane ? d->top_band : d->main_pane;
    using dialog_layout::Piece;

    switch (it.piece) {
        case Piece::Label:
            make_control(plat::kCtlLabel, parent, it, 0, field.label ? field.label : "", 0);
            return;
        case Piece::Trailer:
            make_control(plat::kCtlLabel, parent, it, 0, field.trailer ? field.trailer : "", 0);
            return;
        case Piece::Separator:
            make_control(plat::kCtlLabel, parent, it, 0, "", plat::kLabelEtchedLine);
            return;
        case Piece::LabelButton:
            create_label_button(d, it, field, parent);
            return;
        case Piece::Radio:
            create_radio_choice(d, it, field, parent);
            return;
        case Piece::Control:
            break;
    }

    const std::optional<Window> c = create_field_control(it, field, parent, texts[fi]);
    if (!c) return;
    if (!*c) {
        create_failed(d, it.field, field.type);
        return;
    }
    d->controls[fi] = *c;
    // Works because the label button was created earlier and left its window in the record; the
    // button's handler can then find the edit control that it belongs to.
    if (field.type == kDialogButtonEdit && field.window) plat::prop_set(field.window, "ButtonEditField", *c);
}

Window first_focus_control(DialogRecord* d) {
    for (int f = 0; f < d->fields; ++f) {
        const int type = field_type(d, f);
        // Relies on the numeric order of the type constants: types from kDialogCheck to
        // kDialogButton are the ones considered for the first focus.
        if (type < kDialogCheck || type > kDialogButton) continue;
        const std::size_t i = static_cast<std::size_t>(f);
        if (type == kDialogRadio) {
            // The checked choice is preferred, since the group box itself takes no input; without
            // a checked one the first choice is used.
            for (Window r : d->radio_buttons[i])
                if (plat::button_checked(r)) return r;
            if (!d->radio_buttons[i].empty()) return d->radio_buttons[i].front();
            continue;
        }
        if (d->controls[i]) return d->controls[i];
    }
    return nullptr;
}

// The control a script step "focus field k" works on.
Window field_window(DialogRecord* d, int f) {
    // Called through the modal hook with a number from outside, so both the record and the index
    // are tested.
    if (!is_live(d) || f < 0 || f >= d->fields) return nullptr;
    const std::size_t i = static_cast<std::size_t>(f);
    if (field_type(d, f) == kDialogRadio) {
        for (Window r : d->radio_buttons[i])
            if (plat::button_checked(r)) return r;
        return d->radio_buttons[i].empty() ? nullptr : d->radio_buttons[i].front();
    }
    return d->controls[i];
}

bool belongs_to(Window w, Window shell) { return w && plat::window_toplevel(w) == shell; }

// Enter and ESC in an open drop-down list choose or close the list.
bool dropped_list_has_focus(Window w) {
    return w && plat::window_class_name(w) == plat::kCtlCombo && plat::combo_dropped(w);
}

}  // namespace

// --- fonts and units -------------------------------------------------------------------

plat::CtlFontSize DialogFontGet() { return plat::kDialogFontSize; }

plat::CtlFontSize DialogSmallFontGet() {
    if (!g_small_font_known) {
        // Set before the attempt, so the ini file is read once; when it has no usable "SmallFont"
        // entry the default stays for the rest of the process.
        g_small_font_known = true;
        LogicalFont lf{};
        const char* ini = registry_ini_file();
        if (ini && *ini && FontLoadProfile(&lf, "SmallFont", ini) == 0 && lf.height != 0) {
            // A font height may be negative, so its absolute value is taken. Without a width, 7/12
            // of the height is used: -12 gives height 12 and width 7.
            const int h = std::clamp(std::abs(lf.height), 6, 64);
            const int w = lf.width > 0 ? std::clamp(lf.width, 3, 64) : std::max(3, h * 7 / 12);
            g_small_font = plat::CtlFontSize{w, h, lf.weight >= 700};
        }
    }
    return g_small_font;
}

void DialogUnitsGet(int* cw, int* lh) {
    ensure_units();
    if (cw) *cw = g_cw;
    if (lh) *lh = g_lh;
}

// --- button row ------------------------------------------------------------------------

Window DialogButtonRow(Window parent, int style) {
    if (!g_row_class_registered) {
        // The control classes are registered here as well, because a row can be made for a parent
        // that is no dialog shell.
        if (!plat::ctl_register_classes() ||
            !register_class(kClassRow, row_proc, plat::kClassRedrawOnResize, true)) {
            SystemErrorShow("DialogButtonRow");
            return nullptr;
        }
        g_row_class_registered = true;
    }
    plat::CreateParams cp;
    cp.class_name = kClassRow;
    cp.style = plat::kStyleChild | plat::kStyleVisible;
    cp.x = 0;
    cp.y = 0;
    // Created without a size; the parent gives it one, and the size message then lays out the
    // buttons.
    cp.width = 0;
    cp.height = 0;
    cp.parent = parent;
    Window row = plat::window_create(cp);
    if (!row) return nullptr;

    struct Def {
        int bit;
        const char* text;
        int id;
        bool is_default;
    };
    // The order of this table is the order on screen and in the tab sequence. Ids are shared on
    // purpose by the results: "Finish" acts as OK and "AutoSelect" as Next.
    static constexpr Def kDefs[] = {
        {kDialogOK, "OK", kDialogIdOK, true},          {kDialogAutoSelect, "AutoSelect", kDialogIdNext, false},
        {kDialogUnselect, "Unselect", kDialogIdUnselect, false}, {kDialogBack, "< Back", kDialogIdBack, false},
        {kDialogNext, "Next >", kDialogIdNext, true},   {kDialogFinish, "Finish", kDialogIdOK, true},
        {kDialogCancel, "Cancel", kDialogIdCancel, false},
    };
    int count = 0;
    for (const Def& def : kDefs) {
        if (!(style & def.bit)) continue;
        // The first of two drop rules: "Finish" replaces "Next >", and OK replaces "Finish". The
        // last wizard page asks for Back, Next, Finish and Cancel and so gets three buttons, the
        // number the wizard layout expects.
        if (def.bit == kDialogNext && (style & kDialogFinish)) continue;
        if (def.bit == kDialogFinish && (style & kDialogOK)) continue;
        plat::CtlParams p;
        p.parent = row;
        p.id = def.id;
        p.text = def.text;
        p.style = plat::kCtlTabStop | plat::kCtlGroup | (def.is_default ? plat::kButtonDefault : 0);
        p.window_style = plat::kStyleVisible;
        if (def.bit == kDialogBack && (style & kDialogBackDisabled)) p.window_style |= plat::kStyleDisabled;
        Window b = plat::ctl_create(plat::kCtlButton, p);
        if (!b) continue;
        plat::ctl_font_set(b, DialogFontGet());
        ++count;
    }
    plat::prop_set(row, "NofButtons", dialog_int_word(count));
    plat::prop_set(row, "OriButtons", dialog_int_word(0));
    plat::prop_set(row, "NofRows", dialog_int_word(1));
    // Stored as null or nonnull; row_layout takes any nonnull value as a wizard row.
    plat::prop_set(row, "OKContainerStyle",
                   dialog_int_word((style & (kDialogNext | kDialogBack | kDialogFinish)) != 0 ? 1 : 0));
    plat::ctl_tab_scope_set(row, true);
    row_layout(row);
    return row;
}

void ButtonTextSet(Window window, const char* text) { control_text_set(window, text ? text : ""); }

// --- windows ---------------------------------------------------------------------------

DialogRecord* DialogShellCreate(Window parent, const char* title, const char* header, std::span<DialogField> fields,
                                int style) {
    const int length = table_length("DialogShellCreate", title, fields);
    if (length < 0) return nullptr;
    if (!register_dialog_classes()) {
        SystemErrorShow("DialogShellCreate");
        return nullptr;
    }
    // DialogCreateFields hands g_cw and g_lh to the layout without calling this itself, so it has
    // to happen here.
    ensure_units();

    std::unique_ptr<DialogRecord> owned;
    try {
        owned = std::make_unique<DialogRecord>();
        // Makes room for the record now, so that the push_back after the windows are built has no
        // need to allocate and a memory failure is reported before any window exists.
        live_dialogs().reserve(live_dialogs().size() + 1);
    } catch (const std::bad_alloc&) {
        error_box("Dialog Open Failed: Not enough memory");
        return nullptr;
    }
    DialogRecord* d = owned.get();
    // Style 0 is what AppDialogStyle gives outside wizard mode and means an OK and a Cancel
    // button.
    d->style = style == 0 ? (kDialogOK | kDialogCancel) : style;
    // A view of the caller's array without the end record, not a copy; the array must stay valid
    // until the dialog is destroyed.
    d->field_table = fields.first(static_cast<std::size_t>(length));

    plat::CreateParams cp;
    cp.class_name = kClassShell;
    cp.title = title ? title : "";
    cp.style = plat::kStyleCaption | plat::kStyleSystemMenu | plat::kStyleSizeFrame | plat::kStyleMaximizeBox;
    cp.width = kShellWidth;
    cp.height = kShellHeight;
    cp.parent = parent ? parent : ToplevelGet();
    // A parent that is no longer a window is dropped and the shell is made without an owner.
    if (cp.parent && !plat::window_valid(cp.parent)) cp.parent = nullptr;
    d->shell = plat::window_create(cp);
    if (!d->shell) return nullptr;

    auto child = [&](const char* cls, Window parent_window, int x, int y, int w, int h) {
        plat::CreateParams c;
        c.class_name = cls;
        c.style = plat::kStyleChild | plat::kStyleVisible;
        c.x = x;
        c.y = y;
        c.width = w;
        c.height = h;
        c.parent = parent_window;
        return plat::window_create(c);
    };
    auto decorated_label = [&](std::string_view text, int w, int h) {
        plat::CtlParams p;
        p.parent = d->shell;
        p.width = w;
        p.height = h;
        p.text = text;
        p.style = plat::kLabelSunken;
        Window l = plat::label_create(p);
        if (l) {
            plat::ctl_font_set(l, DialogFontGet());
            plat::prop_set(l, "Decorate", dialog_int_word(1));
        }
        return l;
    };

    if (header && *header) d->header = decorated_label(header, kShellWidth, header_height());
    d->container = child(kClassContainer, d->shell, 0, 0, kShellWidth, kShellHeight);
    if (d->container) {
        d->main_pane = child(kClassCore, d->container, 0, 0, kShellWidth, kShellHeight);
        d->top_band = child(kClassCore, d->container, 0, 0, kShellWidth, 1);
    }
    d->hint_line = decorated_label("", 10, dialog_layout::scaled(g_lh, 1.2));
    d->button_row = DialogButtonRow(d->shell, d->style);
    // Nothing has been attached to the windows yet, so destroying the shell runs through default
    // handling, and the record is freed as owned goes out of scope. A missing button row is
    // tolerated.
    if (!d->container || !d->main_pane || !d->top_band || !d->hint_line) {
        plat::window_destroy(d->shell);
        return nullptr;
    }
    // From here on the procedures find the record. Their messages during creation had none, which
    // is why shell_arrange is called explicitly below.
    for (Window w : {d->shell, d->container, d->main_pane, d->top_band}) plat::window_word_set(w, 0, d);
    plat::ctl_tab_scope_set(d->container, true);
    // Must precede shell_arrange: the size messages it causes look the record up in the live list
    // and would find it missing.
    live_dialogs().push_back(std::move(owned));
    shell_arrange(d);
    return d;
}

DialogRecord* DialogShellCreateArgs(Window parent, const char* title, const char* header, int style,
                                    std::span<DialogField> fields) {
    return DialogShellCreate(parent, title, header, fields, style);
}

void DialogDestroy(DialogRecord* d) {
    if (!is_live(d)) return;
    // The order matters: the record is marked and detached first, then the windows go, and it is
    // freed last, so messages during the destruction cannot work on it.
    d->closing = true;
    for (Window w : {d->shell, d->container, d->main_pane, d->top_band})
        if (plat::window_valid(w)) plat::window_word_set(w, 0, nullptr);
    if (plat::window_valid(d->shell)) plat::window_destroy(d->shell);
    auto& list = live_dialogs();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == d) {
            list.erase(it);
            break;
        }
    }
}

// --- the engine --------------------------------------------------------------------------

int DialogCreateFields(DialogRecord* d) {
    if (!is_live(d) || d->closing) return -1;
    dialog_layout::Layout layout;
    std::vector<std::string> texts;
    // Only selects which of two messages a memory failure shows: for the control arrays, or for
    // the field data that follows them.
    bool controls_made = false;
    try {
        layout = dialog_layout::compute(d->field_table, g_cw, g_lh);
        const std::size_t n = static_cast<std::size_t>(layout.fields);
        d->controls.assign(n, nullptr);
        d->radio_buttons.assign(n, {});
        controls_made = true;
        d->field_ptrs.assign(n, nullptr);
        d->field_pane = layout.field_pane;
        texts.assign(n, {});
    } catch (const std::bad_alloc&) {
        SystemErrorShow(controls_made ? "No memory for local data fields in DialogOpen\n"
                                      : "No memory for input fields in DialogOpen\n");
        return -1;
    }
    d->fields = layout.fields;
    d->columns = layout.columns;
    for (int f = 0; f < layout.fields; ++f) {
        const auto r = static_cast<std::size_t>(layout.record_of_field[static_cast<std::size_t>(f)]);
        DialogField& rec = d->field_table[r];
        // Column records stay null here, and the code below tests for that. The pointers lead into
        // the caller's array, so changes made through them are seen by the caller.
        if (rec.type != kDialogColumn) d->field_ptrs[static_cast<std::size_t>(f)] = &rec;
    }
    // The texts are collected before any window is made, so conversion callbacks run at a point
    // where no control of this dialog exists.
    for (int f = 0; f < layout.fields; ++f)
        if (DialogField* rec = d->field_ptrs[static_cast<std::size_t>(f)])
            texts[static_cast<std::size_t>(f)] = value_text(*rec);

    // Gives the panes the dialog font's measures, the same font that make_control sets on the
    // controls.
    for (Window pane : {d->main_pane, d->top_band}) {
        plat::FontMetrics fm;
        fm.average_width = DialogFontGet().cell_width;
        fm.maximum_width = fm.average_width;
        fm.height = DialogFontGet().cell_height;
        fm.bold = DialogFontGet().bold;
        plat::window_font_metrics_set(pane, fm);
    }
    // Item order is creation order, and create_radio_choice and the edit button link depend on it:
    // group before choices, label button before edit control.
    for (const dialog_layout::Item& it : layout.items) create_item(d, it, texts);

    // Taken over before the shell is sized, because WindowPlace and shell_arrange lead to
    // panes_place, which needs them to decide on scroll bars.
    d->content_width = layout.content_width;
    d->content_height = layout.content_height;
    d->top_band_height = layout.top_band_height;

    int width = d->content_width + 50;
    // Adds the parts that shell_arrange stacks around the container to the content, plus a margin,
    // so that a dialog that fits the screen opens without scroll bars.
    int height = d->content_height + hint_height() + row_height() + 20;
    if (plat::window_valid(d->header)) height += header_height();
    Window owner = plat::window_owner(d->shell);
    WindowPlace(d->shell, owner, width, height);
    shell_arrange(d);

    // Let the dependents tables act on the initial values.
    for (int f = 0; f < d->fields; ++f) {
        const DialogField* rec = d->field_ptrs[static_cast<std::size_t>(f)];
        Window c = d->controls[static_cast<std::size_t>(f)];
        if (!rec || !c) continue;
        // Runs in field order, so when two tables name the same field, the later one decides its
        // initial state.
        if (rec->type == kDialogCheck && plat::prop_get(c, "Callback") == reinterpret_cast<void*>(&check_dependents))
            check_dependents(c, d, plat::prop_get(c, "CallbackData"));
        else if (rec->type == kDialogList && plat::prop_get(c, "Callback") == reinterpret_cast<void*>(&list_dependents))
            list_dependents(c, d, plat::prop_get(c, "CallbackData"));
        else if (rec->type == kDialogRadio && plat::prop_get(c, "Callback"))
            dependents_apply(d, rec->extra2.as_dependents(), dependents_rows(d, f), *rec->value.as_int(),
                             static_cast<int>(d->radio_buttons[static_cast<std::size_t>(f)].size()));
    }
    // Also returned when single controls could not be created; -1 is kept for a dead record or
    // lack of memory.
    return 1;
}

int DialogRun(DialogRecord* d) {
    if (!is_live(d) || d->closing || !plat::window_valid(d->shell)) return 0;
    plat::window_show(d->shell, true);
    plat::window_to_top(d->shell);
    plat::foreground_set(d->shell);
    // -1 means "still running". It is set before the focus moves, since that already runs window
    // procedures.
    d->result = -1;
    if (Window first = first_focus_control(d); plat::window_valid(first)) plat::focus_set(first);

    plat::ModalHooks hooks;
    hooks.field = [d](int k) { return field_window(d, k); };
    hooks.record = d;
    // Lives to the end of the function, so the modal state also ends on the early return below.
    plat::ModalScope scope(d->shell, plat::ModalKind::Dialog, plat::window_text(d->shell), std::move(hooks));

    const Window shell = d->shell;
    while (d->result == -1) {
        // The window may be gone without a button having been pressed; this counts as cancelled,
        // and nothing is copied back.
        if (!plat::window_valid(shell)) {
            d->result = 0;
            break;
        }
        plat::Message m;
        plat::modal_wait(m);
        if (m.code == plat::Msg::None && !m.window) continue;
        // The main window is still painted while the dialog is open, but its other messages are
        // dropped, which keeps the dialog modal even when no parent was disabled.
        if (m.window && m.window == ToplevelGet() && m.code != plat::Msg::Paint) continue;
        // Escape and Enter are turned into the commands of Cancel and OK and go through shell_proc
        // like a click. With a list open they are left to the combo.
        if (m.code == plat::Msg::KeyDown && belongs_to(m.window, shell) && !dropped_list_has_focus(m.window)) {
            if (m.p1 == plat::kKeyEscape || m.p1 == plat::kKeyReturn) {
                plat::Message c;
                c.code = plat::Msg::Command;
                c.p1 = m.p1 == plat::kKeyEscape ? kDialogIdCancel : kDialogIdOK;
                plat::post(shell, c);
                continue;
            }
        }
        // The fields and the button row are two separate tab scopes, each offered the message in
        // turn; a message used for navigation must not be dispatched as well.
        if (belongs_to(m.window, shell) && (plat::ctl_dialog_navigate(d->container, m) ||
                                            (d->button_row && plat::ctl_dialog_navigate(d->button_row, m))))
            continue;
        plat::message_translate(m);
        plat::message_dispatch(m);
        // A handler may have destroyed the dialog, and both the loop condition and the return read
        // d.
        if (!is_live(d)) return 0;
    }
    return d->result;
}

void DialogValuesCopyBack(DialogRecord* d) {
    if (!is_live(d)) return;
    for (int f = 0; f < d->fields; ++f) {
        const std::size_t i = static_cast<std::size_t>(f);
        DialogField* field = d->field_ptrs[i];
        Window c = d->controls[i];
        // Fields without a window keep the caller's value, for example when creation had failed.
        if (!field || !plat::window_valid(c)) continue;
        DialogValue& v = field->value;
        switch (field->type) {
            case kDialogCheck:
                *v.as_int() = plat::button_checked(c) ? 1 : 0;
                break;
            case kDialogList:
                *v.as_int() = plat::combo_selection(c);
                break;
            case kDialogInt:
            case kDialogIntBinary:
            case kDialogFloat:
            case kDialogDouble: {
                // The text is read again and held at the limits, because a dialog can end without
                // the field having lost the focus and been checked. With an upper limit "100" a
                // typed 250 is stored as 100.
                const double number = scan_decimal(read_text(c, kDialogReadNumberChars)).value;
                const Limits l = limits_of(field);
                double chosen = number;
                const char* limit = nullptr;
                if (l.lower && number < scan_decimal(l.lower).value)
                    limit = l.lower;
                else if (l.upper && number > scan_decimal(l.upper).value)
                    limit = l.upper;
                if (limit) chosen = scan_decimal(limit).value;
                if (field->type == kDialogFloat)
                    *v.as_float() = hold_float(chosen);
                else if (field->type == kDialogDouble)
                    *v.as_double() = chosen;
                else
                    *v.as_int() = limit ? hold_int32(scan_integer(limit)) : hold_int32(chosen);
                break;
            }
            case kDialogString:
            case kDialogPassword:
            case kDialogFileOpen:
            case kDialogFileSave:
            case kDialogFolder:
                str_copy_n(v.as_text(), std::string_view(read_text(c, kDialogReadTextChars)).substr(0, kDialogReadTextChars), v.capacity);
                break;
            case kDialogChar: {
                const std::string t = plat::window_text(c);
                // Stores a single byte and adds no terminator; an emptied field keeps the previous
                // character.
                if (!t.empty() && v.as_text() && v.capacity > 0) *v.as_text() = t[0];
                break;
            }
            case kDialogConvert:
                if (DialogConvertCallback cb = field->extra1.as_convert()) {
                    char text[kDialogReadTextChars + 1] = {};
                    // The callback gets a local copy with room for a terminator and does the
                    // conversion itself; 1 asks for "text to variable".
                    str_copy_n(text, std::string_view(read_text(c, kDialogReadTextChars)).substr(0, kDialogReadTextChars), sizeof text);
                    cb(c, text, field, 1);
                }
                break;
            case kDialogRadio: {
                // The position in the vector is the value, so choices must be recorded in order.
                // With none checked the variable stays as it was.
                const auto& radios = d->radio_buttons[i];
                for (std::size_t k = 0; k < radios.size(); ++k) {
                    if (plat::button_checked(radios[k])) {
                        *v.as_int() = static_cast<int32_t>(k);
                        break;
                    }
                }
                break;
            }
            case kDialogTopBand:
            case kDialogSeparator:
            case kDialogText:
            case kDialogMultiLine:
            case kDialogButtonEdit:
            case kDialogButton:
                break;
            default:
                plat::message_box(plat::focus_get() ? plat::window_toplevel(plat::focus_get()) : nullptr,
                                  "Wrong type detected in dialog processing", plat::kCaptionDialogError,
                                  plat::BoxIcon::Exclamation, plat::BoxButtons::Ok);
                break;
        }
    }
}

int DialogOpen(Window parent, const char* title, const char* header, int style, std::span<DialogField> fields) {
    // Checked here before the parent is disabled, so a refused table brings its own message and
    // not the general "Dialog Open Failed" as well.
    if (table_length("DialogOpen", title, fields) < 0) return 0;
    if (parent && plat::window_valid(parent)) plat::window_enable(parent, false);
    auto enable_parent = [&]() {
        if (parent && plat::window_valid(parent)) plat::window_enable(parent, true);
    };
    DialogRecord* d = DialogShellCreate(parent, title, header, fields, style);
    if (!d) {
        error_box("Dialog Open Failed");
        enable_parent();
        return 0;
    }
    int result = 0;
    if (DialogCreateFields(d) < 0) {
        enable_parent();
        error_box("Dialog Create Fields Failed");
    } else {
        result = DialogRun(d);
    }
    // Any result but 0 copies the values, so "< Back" keeps what was typed on a wizard page just
    // as "Next >" and OK do. It must come before DialogDestroy, which takes the controls away.
    if (result != 0) DialogValuesCopyBack(d);
    DialogDestroy(d);
    if (parent && plat::window_valid(parent)) {
        plat::window_enable(parent, true);
        // Raised once it is enabled again, since closing the dialog may have brought another
        // window to the front.
        WindowRaise(parent);
    }
    return result;
}

// --- application wrapper and GUI flags ---------------------------------------------------

namespace {
// Process-wide switches set by the application before it opens a dialog: wizard mode, first page,
// last page, and four fixed decimals. They keep their state until switched back.
int g_wizard = 0;
int g_wizard_first = 0;
int g_wizard_page = 0;
int g_fixed_decimals = 0;
constexpr int kListOption = 1;
}  // namespace

int AppDialogStyle() {
    if (!g_wizard) return 0;
    // "Finish" takes the place of "Next >" on the last page.
    const int base = g_wizard_page ? (kDialogBack | kDialogNext | kDialogFinish | kDialogCancel)
                                   : (kDialogBack | kDialogNext | kDialogCancel);
    // On the first page "< Back" stays visible but disabled, so the row keeps three buttons and
    // its wizard layout.
    return g_wizard_first ? base | kDialogBackDisabled : base;
}

int AppDialogOpen(Window parent, const char* title, const char* header, std::span<DialogField> fields) {
    const int result = DialogOpen(parent, title, header, AppDialogStyle(), fields);
    // Lets the windows uncovered by the dialog repaint and other waiting events run before the
    // caller goes on with the result.
    EventsProcessPending();
    return result;
}

void AppWizardOn() { g_wizard = 1; }
void AppWizardOff() { g_wizard = 0; }
int AppWizardIsOn() { return g_wizard; }
void AppWizardFirstOn() { g_wizard_first = 1; }
void AppWizardFirstOff() { g_wizard_first = 0; }
int AppWizardIsFirst() { return g_wizard_first; }
void AppWizardPageMiddle() { g_wizard_page = 0; }
void AppWizardPageLast() { g_wizard_page = 1; }
int AppWizardPage() { return g_wizard_page; }
void AppFixedDecimalsOn() { g_fixed_decimals = 1; }
void AppFixedDecimalsOff() { g_fixed_decimals = 0; }
int AppFixedDecimals() { return g_fixed_decimals; }
int AppListOption() { return kListOption; }
