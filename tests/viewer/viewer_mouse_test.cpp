// The drawing area's mouse callback: its event filter, the pointer record,
// the wheel scaling, the choice of the popup table by object kind and the
// left press.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/cursor_lib.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_popup.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;
using Labels = std::vector<std::string>;

// Drives the mouse callback through the fixture's mouse() and checks which object becomes current,
// which popup opens and how the traces are scaled. A popup waits for input, so expect_popup must
// be queued before the right press; its script step reads the labels and then sends Escape. The
// labels land in one vector of the fixture that the next expect_popup clears, so they have to be
// compared before that. A popup leaves popup.active set, and the tests that loop over several
// popups clear it by hand between presses.
constexpr int kLeft = 0x401;
constexpr int kRight = 0x402;
// mouse() passes code & 0x13 as the button mask, so the left code 0x401 gives 1, the right code
// 0x402 gives 2 and the wheel code gives 0.
constexpr int kWheel = 0x1000;

// The small table serves up to four data sets and the large one starts at five, as the cases "1D,
// 4" and "1D, 5" below show.
const Labels kSmall = {"toggle", "close", "properties"};
const Labels kLarge = {"toggle", "close", "select + close", "properties"};

// The first list is taken by value, so the shared constants are not changed by appending to it.
Labels joined(Labels a, const Labels& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MousePopupTest : public MouseWindowTest {
protected:
    // Three overlaid traces with their selector boxes.
    ViewerObject* three_traces() {
        ViewerObject* o = add(kKind1D, 3);
        for (int i = 0; i < 3; ++i) trace_1d(o, i, 1000, 1, 1000);
        // The boxes are laid out after the data sets exist; box() has nothing useful to return
        // before this call.
        layout_object_selector_boxes(o);
        return o;
    }
    static GrRect box(const ViewerObject* o, int i) { return o->data_sets[i].selector_box; }
};

TEST_F(MousePopupTest, EventFilterAndCommandState) {
    ViewerObject* a = add(kKind1D, 1, GrRect{50, 50, 300, 300});
    ViewerObject* b = add(kKind1D, 1, GrRect{400, 50, 300, 300});
    trace_1d(a, 0, 1000, 1, 1000);
    trace_1d(b, 0, 1000, 1, 1000);
    select_object_ptr(&s(), a);
    const plat::Surface before = shot();
    // The pointer stands over b while a is current, so an event that slips through the filter
    // would change the current object.
    gr_warp_pointer(500, 200);
    for (int code : {0x405, 0x409, 0x410, 0x801, 0x802}) mouse(500, 200, code);
    mouse(500, 200, kWheel, 0);  // a delta of -60: no whole step
    EXPECT_EQ(s().current, a);
    EXPECT_EQ(s().popup.object, nullptr);
    EXPECT_EQ(s().popup.active, 0);
    // Comparing the pixels also catches a redraw that changes the picture without touching the
    // state.
    EXPECT_EQ(shot().pixels, before.pixels);
    EXPECT_FLOAT_EQ(trace(b).scale, 8.0f);

    // An interactive command reads the mouse itself.
    for (int mask : {2, 4}) {
        // With 2 or 4 in the command state both presses are ignored. No popup script is queued
        // here, since none may open.
        s().command_state = mask;
        mouse(500, 200, kRight);
        mouse(500, 200, kLeft);
        EXPECT_EQ(s().current, a);
        EXPECT_EQ(s().popup.active, 0);
    }
    // The value 1 does not block the callback: b becomes current and its popup opens.
    s().command_state = 1;
    expect_popup();
    mouse(500, 200, kRight);
    EXPECT_EQ(s().current, b);
    EXPECT_EQ(s().popup.active, 1);
    EXPECT_EQ(popup_labels_, kSmall);
}

TEST_F(MousePopupTest, PointerRecordAndEmptyWindow) {
    ViewerObject* o = add(kKind1D, 1, GrRect{0, 0, 1000, height_});
    trace_1d(o, 0, 1000, 1, 1000);
    expect_popup();
    // Called directly, with y counted from the top: 50 must be recorded as height_ - 50, because
    // the pointer record counts upwards.
    viewer_mouse_cb(rec_, 0, 120, 50, kRight, 2, 0);
    EXPECT_EQ(last_pointer_position(rec_)->x, 120);
    EXPECT_EQ(last_pointer_position(rec_)->y, height_ - 50);
    EXPECT_EQ(last_pointer_position(rec_)->object, o);
    EXPECT_EQ(last_pointer_position(rec_)->object_index, 0);

    free_all_objects(&s());
    // The current object and the popup context referred to the object just freed, so both are
    // reset before the next press.
    s().current = nullptr;
    s().popup = PopupContext{};
    // The general viewer shows nothing in an empty window.
    mouse(300, 300, kRight);
    EXPECT_EQ(s().popup.active, 0);
    for (int tool : {14, 11}) {
        // For these two tool ids an empty window offers the start help, where the general viewer
        // with id 0 shows nothing.
        set_tool_id(tool);
        const Labels* labels = expect_popup();
        mouse(300, 300, kRight);
        EXPECT_EQ(*labels, Labels{"how to start"}) << tool;
        s().popup.active = 0;
    }
}

TEST_F(MousePopupTest, WheelScalesTheTracesUnderThePointer) {
    ViewerObject* o = three_traces();
    auto scales = [&] { return std::vector<float>{trace(o, 0).scale, trace(o, 1).scale, trace(o, 2).scale}; };
    // Moves the real pointer and passes the same position to the callback, so that the two agree.
    auto wheel_at = [&](int x, int y, int steps) {
        gr_warp_pointer(x, y);
        mouse(x, y, kWheel, steps);
    };
    const GrRect b1 = box(o, 1);
    wheel_at(b1.x + 1, b1.y + 1, 1);
    // One step forward divides by 1.1, and the maximum and minimum change by the same factor, so
    // the three stay in proportion. The other two traces keep 8.0.
    EXPECT_FLOAT_EQ(trace(o, 1).scale, 8.0f / 1.1f);
    EXPECT_FLOAT_EQ(trace(o, 1).maximum, 4.0f / 1.1f);
    EXPECT_FLOAT_EQ(trace(o, 1).minimum, -2.0f / 1.1f);
    EXPECT_FLOAT_EQ(trace(o, 0).scale, 8.0f);
    EXPECT_FLOAT_EQ(trace(o, 2).scale, 8.0f);
    wheel_at(b1.x + 1, b1.y + 1, 2);
    // The steps multiply the factor and do not raise it to a power: two steps divide by 2 * 1.1 =
    // 2.2, not by 1.21.
    EXPECT_FLOAT_EQ(trace(o, 1).scale, 8.0f / 1.1f / 2.2f);
    wheel_at(b1.x + 1, b1.y + 1, -1);
    EXPECT_FLOAT_EQ(trace(o, 1).scale, 8.0f / 1.1f / 2.2f * 1.1f);
    // Inside the object but outside the boxes every trace; outside every
    // object nothing, not even a redraw.
    const std::vector<float> before = scales();
    // (200, 200) lies in the object's default rectangle but in none of the selector boxes, so all
    // three traces are multiplied by 1.1.
    wheel_at(200, 200, -1);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(scales()[i], before[i] * 1.1f) << i;
    const plat::Surface picture = shot();
    const std::vector<float> now = scales();
    // (900, 550) is outside the rectangle, which ends at x = 700 and y = 500.
    wheel_at(900, 550, 1);
    EXPECT_EQ(scales(), now);
    EXPECT_EQ(shot().pixels, picture.pixels);
}

TEST_F(MousePopupTest, LaterOfOverlappingObjectsWins) {
    add(kKind1D, 1, GrRect{100, 100, 400, 300});
    ViewerObject* later = add(kKind1D, 1, GrRect{300, 200, 400, 300});
    ViewerObject* first = s().objects[0].get();
    // The earlier object is made current to show that this gives it no precedence. The press at
    // (350, 250) lies in both rectangles, which overlap from (300, 200) to (500, 400).
    select_object_ptr(&s(), first);
    expect_popup();
    mouse(350, 250, kRight);
    EXPECT_EQ(s().current, later);
    EXPECT_EQ(s().popup.object, later);
    EXPECT_EQ(s().popup.object_index, 1);
}

TEST_F(MousePopupTest, ObjectPopupByKind) {
    struct Case {
        const char* what;
        ObjectKind kind;
        int count;
        std::function<void(ViewerObject*)> prepare;
        Labels labels;
    };
    auto molecule_file = [](ViewerObject* o) { std::strcpy(attached_molecule_name(o, 0), "x.mol"); };
    // The bit is or-ed in so that other flags of the header survive; it brings the two database
    // searches into the popup.
    auto spectra_base = [](ViewerObject* o) { object_data_header(o, 0)->file_flags |= 0x1000; };
    const Labels searches = {"search compound in PubChem database", "search compound in HMDB database"};
    // The blanks at the end of these labels belong to the menu text and take part in the
    // comparison.
    const Labels colours = {"color by group ", "color by attribute from table "};
    const Labels ms = {"determine molecular weights    ", "sum formula from mass          ",
                       "search for particular compound "};
    // Six traces add the colour entries for 1D but not for 2D. An attached molecule name and the
    // spectra-base flag share one separator when both are present.
    const std::vector<Case> cases = {
        {"1D, 1", kKind1D, 1, nullptr, kSmall},
        {"1D, 4", kKind1D, 4, nullptr, kSmall},
        {"1D, 5", kKind1D, 5, nullptr, kLarge},
        {"1D, 6", kKind1D, 6, nullptr, joined(kLarge, colours)},
        {"2D, 6", kKind2D, 6, nullptr, kLarge},
        {"molecule file", kKind1D, 1, molecule_file, joined(kSmall, {"|", "load molecule in overlay"})},
        {"spectra base, molecule", kKind1D, 1,
         [&](ViewerObject* o) {
             molecule_file(o);
             spectra_base(o);
         },
         joined(joined(kSmall, {"|", "load molecule in overlay"}), searches)},
        {"spectra base", kKind1D, 1, spectra_base, joined(joined(kSmall, {"|"}), searches)},
        {"3D cube", kKind3D, 1, [](ViewerObject* o) { set_current_plane(o, 0, kPlaneCube); },
         {"toggle", "re-calculate object ", "reset display ", "close", "properties"}},
        {"MS 1D", kKindMs1D, 1, nullptr, joined(joined(kSmall, ms), {"calculate isotopic distribution     "})},
        {"LC-MS", kKindMs2D, 1, nullptr,
         joined(joined(kSmall, ms), {"|", "calculate isotopic distribution     ", "show MS spectrum at cursor position "})},
        {"loading plot", kKindLoading, 5, nullptr, kLarge},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty window, so the press finds just the object made for it.
        free_all_objects(&s());
        s().current = nullptr;
        ViewerObject* o = add(c.kind, c.count);
        // Runs after add(), because it writes into the data set that add() creates.
        if (c.prepare) c.prepare(o);
        const Labels* labels = expect_popup();
        mouse(200, 200, kRight);
        EXPECT_EQ(*labels, c.labels) << c.what;
        EXPECT_EQ(s().popup.active, 1) << c.what;
        s().popup.active = 0;
    }
}

// Never meant to do anything; a non-null handler is what keeps a command entry in the composed
// menu.
void probe_handler(plat::Window, void*, void*) {}

TEST_F(MousePopupTest, ComposedEntriesKeepSeparatorsAndEndAt32) {
    // "no handler" is dropped, while the separator stays although it has no handler either. The
    // last entry, with its null label, ends the table.
    const MenuEntry own[] = {
        {"extra one", kMenuCommand, 0, nullptr, 0, probe_handler, nullptr, 0, nullptr, nullptr, nullptr, 0, {}},
        {"no handler", kMenuCommand, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, {}},
        {"", kMenuSeparator, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, {}},
        {"extra two", kMenuCommand, 0, nullptr, 0, probe_handler, nullptr, 0, nullptr, nullptr, nullptr, 0, {}},
        {nullptr, 0, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, {}}};
    std::vector<MenuEntry> v = compose_object_popup(rec_, object_popup_table(1), own);
    std::vector<std::string> labels;
    for (const MenuEntry& e : v) labels.push_back(e.label ? e.label : "(end)");
    EXPECT_EQ(labels, (Labels{"toggle", "close", "properties", "extra one", "", "extra two", "(end)"}));
    // The shell record is set as client data of the entries, and the end entry is left out of this
    // check.
    for (std::size_t k = 0; k + 1 < v.size(); ++k) EXPECT_EQ(v[k].client_data, rec_);

    std::vector<MenuEntry> many(40, own[0]);
    many.push_back(own[4]);
    v = compose_object_popup(rec_, object_popup_table(6), many.data());
    // The limit of 32 includes the end entry: four entries of the object's own table, 27 of the 40
    // extra ones and the terminator.
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(v.back().label, nullptr);
    EXPECT_STREQ(v[4].label, "extra one");

    // The extra table of an object follows its table in the popup.
    ViewerObject* o = add(kKind1D, 1);
    // Only a pointer is stored, so the array has to outlive the press below.
    o->extra_popup = own;
    expect_popup();
    mouse(200, 200, kRight);
    EXPECT_EQ(popup_labels_, joined(kSmall, {"extra one", "|", "extra two"}));
}

TEST_F(MousePopupTest, OverlayPopupOfTheBoxUnderThePointer) {
    ViewerObject* o = three_traces();
    const Labels head = {"scale vertically", "|", "scale all spectra using region", "|", "shift horizontally",
                         "shift vertically", "|", "make spectrum visible", "make spectrum invisible", "|",
                         "make (picked) peaks visible", "make (picked) peaks invisible"};
    const Labels tail = {"|", "close", "properties"};
    const Labels searches = {"search compound in PubChem database", "search compound in HMDB database"};
    struct Case {
        bool molecule;
        bool base;
        Labels middle;
    };
    const Case cases[] = {
        {false, false, {}},
        {true, false, {"|", "show attached molecule in overlay"}},
        {false, true, joined({"|"}, searches)},
        {true, true, joined({"|", "show attached molecule in overlay"}, searches)},
    };
    const GrRect b = box(o, 1);
    for (const Case& c : cases) {
        // The same object serves all cases, so the name and the flags are written anew each time,
        // including the empty values.
        std::strcpy(attached_molecule_name(o, 1), c.molecule ? "m.mol" : "");
        object_data_header(o, 1)->file_flags = c.base ? 0x1000 : 0;
        const Labels* labels = expect_popup();
        // The far edge counts as part of the box, so a press at exactly b.x + b.w still hits data
        // set 1.
        mouse(b.x + b.w, b.y, kRight);  // a pixel on the box edge
        EXPECT_EQ(*labels, joined(joined(head, c.middle), tail)) << c.molecule << c.base;
        EXPECT_EQ(s().popup.data_set, 1);
        // The popup context keeps the press position in upward coordinates, not the value from the
        // top that the callback receives.
        EXPECT_EQ(s().popup.x, b.x + b.w);
        EXPECT_EQ(s().popup.y, b.y);
        s().popup.active = 0;
    }
    // One data set has no overlay popup.
    free_all_objects(&s());
    ViewerObject* one = add(kKind1D, 1);
    layout_object_selector_boxes(one);
    const GrRect b0 = one->data_sets[0].selector_box;
    expect_popup();
    // The press is inside the box, but with a single data set the ordinary object popup opens.
    mouse(b0.x + 1, b0.y + 1, kRight);
    EXPECT_EQ(popup_labels_, kSmall);
}

TEST_F(MousePopupTest, LeftPress) {
    ViewerObject* a = add(kKind1D, 1, GrRect{50, 50, 300, 300});
    ViewerObject* b = add(kKind1D, 1, GrRect{400, 50, 300, 300});
    trace_1d(a, 0, 1000, 1, 1000);
    trace_1d(b, 0, 1000, 1, 1000);
    select_object_ptr(&s(), a);
    // An open popup only loses its flag.
    s().popup.active = 1;
    mouse(500, 200, kLeft);
    EXPECT_EQ(s().popup.active, 0);
    EXPECT_EQ(s().current, a);

    // Switched on beforehand so that the check below can see the press switch this cursor off.
    b->cursor_v_on = 1;
    mouse(500, 200, kLeft);
    EXPECT_EQ(s().current, b);
    EXPECT_EQ(s().popup.object, b);
    EXPECT_EQ(s().popup.object_index, 1);
    EXPECT_EQ(b->cursor_v_on, 0);
    // Input must be enabled again once the press has been handled.
    EXPECT_EQ(rec_->input_off, 0);

    // A cube shown as a cube is rotated and the search goes on below it:
    // the object under it takes the click.
    ViewerObject* cube = add(kKind3D, 1, GrRect{400, 50, 300, 300});
    set_current_plane(cube, 0, kPlaneCube);
    select_object_ptr(&s(), a);
    // ESC ends the rotation before the button is held.
    plat::script_push(plat::step_run([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); }));
    mouse(500, 200, kLeft);
    // The click passes through the cube to b, so the cube itself does not become the current
    // object.
    EXPECT_EQ(s().current, b);
    EXPECT_EQ(s().popup.object, b);
    EXPECT_EQ(rec_->input_off, 0);
}

TEST_F(MousePopupTest, RedrawRemovesTheShownTextBox) {
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    // The whole drawing area is stored before the text box is drawn over it; the test stops here
    // if that fails.
    ASSERT_EQ(gr_store_area(&all, 0), 0);
    // The rectangle gives a position only; its zero size leaves the extent of the box to the two
    // lines of text.
    const GrRect at{100, 100, 0, 0};
    ASSERT_GT(window_text_box(&at, "ab\ncdef", gr_foreground_colour()), 0);
    // Makes sure a box is really shown, or the check after the redraw would pass without proving
    // anything.
    ASSERT_GT(text_box_shown().w, 0);
    redraw_viewer(nullptr, rec_, nullptr);
    EXPECT_EQ(text_box_shown().w, 0);
}

}  // namespace
