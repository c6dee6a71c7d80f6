/*
 * Checks how the viewer's object list answers the input modes and how it closes up after removals.
 * Cases on a shared fixture call add, which stores an input mode in the state and lets
 * object_for_input_mode append, replace, attach or remove; they then compare the list, the current
 * pointer and its index. The list owns its objects and the cases hold raw pointers to them, so a
 * pointer must not be read after the step that replaces or removes its object. Kind names and
 * creation by kind are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/WShell.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// A viewer state reached through a stand-in shell record; the working
// folder is private (unbuilt services write their log line there).
class ObjectModel : public ::testing::Test {
protected:
    // The initialisers run in declaration order, so the folder exists before cwd_ enters it and
    // the state is created inside it. Index -1 marks an empty list without a selection.
    ObjectModel() : cwd_(dir_.path()), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        state_->current_index = -1;
    }
    // This body runs before the members are destroyed, so the state is released while the private
    // folder is still the working folder.
    ~ObjectModel() override { free_viewer_state(&state_); }

    ViewerState& s() { return *state_; }

    // Objects of the list, which must all be present and distinct.
    void expect_list_sound() {
        // Raw pointers in a set reveal two slots that hold the same object, which a replacement or
        // a gap closed wrongly could leave behind.
        std::set<const ViewerObject*> seen;
        for (int i = 0; i < s().object_count; ++i) {
            // A failed ASSERT returns from this helper only; the calling test carries on with its
            // next statement.
            ASSERT_NE(s().objects[i], nullptr) << i;
            EXPECT_TRUE(seen.insert(s().objects[i].get()).second) << i;
        }
        // Slots from object_count upwards must be empty, so a removal has to clear the slot it
        // vacates at the end as well as lower the count.
        for (int i = s().object_count; i < kMaxObjects; ++i) EXPECT_EQ(s().objects[i], nullptr) << i;
        // The index is checked only when an object is current, because a list without a current
        // object may still carry an index such as 0.
        if (s().current != nullptr) {
            ASSERT_GE(s().current_index, 0);
            EXPECT_EQ(s().objects[s().current_index].get(), s().current);
        }
    }

    // The mode stays in the state after the call, so a later direct call to object_for_input_mode
    // uses it again. A null result is normal for modes that refuse or remove.
    ViewerObject* add(ObjectKind kind, int mode = kInputNew) {
        s().input_mode = mode;
        return object_for_input_mode(&s(), kind);
    }

    // Order matters: cwd_ is built from dir_.path() and, being declared later, is destroyed before
    // the folder object.
    TempDir dir_;
    ScopedCwd cwd_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

// Returns the name for a kind built by hand. The buffer is filled with 'x' first, so a name that
// is not terminated or is too short shows up as stray characters in the returned string.
std::string kind_name(ObjectKind kind, int sub_kind = 0, int data_type = 0) {
    ViewerObject o;
    o.kind = kind;
    o.sub_kind = sub_kind;
    // A generic object takes its name from the DataTypeCode in its first data set's header, so it
    // needs a real record before the name is asked for.
    if (kind == kKindGeneric) {
        o.data_sets[0].record = new_data_set(kind);
        o.data_set_count = 1;
        object_data_header(&o, 0)->DataTypeCode = data_type;
    }
    char out[kKindNameSize];
    std::memset(out, 'x', sizeof out);
    object_kind_name(&o, out, sizeof out);
    return out;
}

// Kind 0x4000 is told apart by sub_kind and kind 0x200 by data_type; for the other rows both stay
// 0.
TEST(KindName, EveryRowOfBothTables) {
    struct Row {
        ObjectKind kind;
        int sub_kind;
        int data_type;
        const char* name;
    };
    // Combined bits are covered too: 0x84 is 0x80 + 0x4 and reads as 2D NMR, and 0x1800 holds both
    // MS bits and reads as 1D. A sub_kind of 5, which is 4 + 1, takes neither of those two names
    // but falls back to the generic plot.
    const Row rows[] = {
        {0x2, 0, 0, "1D NMR         "},        {0x4, 0, 0, "2D NMR         "},
        {0x84, 0, 0, "2D NMR         "},       {0x8, 0, 0, "3D NMR         "},
        {0x10, 0, 0, "4D NMR         "},       {0x20, 0, 0, "1D UV          "},
        {0x40, 0, 0, "2D UV          "},       {0x100, 0, 0, "histogram      "},
        {0x400, 0, 0, "chromatogram   "},      {0x800, 0, 0, "MS 1D data     "},
        {0x1800, 0, 0, "MS 1D data     "},     {0x1000, 0, 0, "MS 2D data     "},
        {0x2000, 0, 0, "loading 1d plot"},     {0x1, 0, 0, "molecule       "},
        {0x200, 0, 4, "Covariance     "},      {0x200, 0, 0x200000, "Generic        "},
        {0x4000, 1, 0, "expl. variance "},     {0x4000, 2, 0, "scores plot    "},
        {0x4000, 4, 0, "scores overview"},     {0x4000, 8, 0, "loadings plot  "},
        {0x4000, 16, 0, "influence plot "},    {0x4000, 32, 0, "hotelling's t2 "},
        {0x4000, 64, 0, "generic xy plot"},    {0x4000, 0x400000, 0, "T/T-scores     "},
        {0x4000, 0x800000, 0, "U/U-scores     "}, {0x4000, 0x1000000, 0, "T/U-scores     "},
        {0x4000, 0x2000000, 0, "X-loadings     "}, {0x4000, 0x4000000, 0, "Y/Ystar plot   "},
        {0x4000, 0x8000000, 0, "R2X plot       "}, {0x4000, 0x10000000, 0, "R2Y plot       "},
        {0x4000, 0x20000000, 0, "DModX plot     "}, {0x4000, 0x40000000, 0, "DModY plot     "},
        {0x4000, 5, 0, "generic plot   "},     {0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        const std::string name = kind_name(r.kind, r.sub_kind, r.data_type);
        EXPECT_EQ(name, r.name) << std::hex << r.kind << " " << r.sub_kind;
        // Names are padded with blanks to 15 characters; the empty name of kind 0 is the
        // exception.
        if (r.name[0] != '\0') {
            EXPECT_EQ(name.size(), 15u);
        }
    }
}

TEST(NewObject, OneDataSetWithEveryFlagSet) {
    // These kinds are single bits; each must give an object that already holds one data set
    // record.
    for (ObjectKind kind : {0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000}) {
        std::unique_ptr<ViewerObject> o = new_object(kind);
        ASSERT_NE(o, nullptr) << kind;
        EXPECT_EQ(o->kind, kind);
        EXPECT_EQ(o->data_set_count, 1);
        ASSERT_NE(o->data_sets[0].record, nullptr);
        EXPECT_EQ(o->visible, 1);
        // These ids start at -1, so an object that was merely zero-filled would fail here.
        for (int id : {o->bgr_spec, o->bgr_ppl, o->attached_pixmap, o->shown_pixmap}) EXPECT_EQ(id, -1);
        // Slots 1 and 255 lie beyond the single data set in use. Their flags must be set already,
        // so that a data set added later starts out current, visible and aligned.
        for (int i : {0, 1, 255}) {
            EXPECT_EQ(o->data_sets[i].current, 1);
            EXPECT_EQ(o->data_sets[i].visible, 1);
            EXPECT_EQ(o->data_sets[i].aligned, 1);
        }
        // The owning pointer is passed by address and must come back null.
        free_object(&o);
        EXPECT_EQ(o, nullptr);
    }
    for (ObjectKind kind : {0x8, 0x10}) {
        std::unique_ptr<DataSet> d = new_data_set(kind);
        // 3D and 4D share one record type, whose plane starts at 2048.
        ASSERT_NE(dynamic_cast<DataSet3D*>(d.get()), nullptr);
        EXPECT_EQ(dynamic_cast<DataSet3D*>(d.get())->current_plane, 2048);
    }
    // A molecule data set is its molecule view.
    EXPECT_NE(new_data_set(0x1), nullptr);
    // Unknown kinds.
    for (ObjectKind kind : {0, 0x80, 0x8000, -4}) {
        // 0x80 is refused on its own although 0x84 has a name. An unknown kind must give null from
        // both functions, not an object without a record.
        EXPECT_EQ(new_data_set(kind), nullptr) << kind;
        EXPECT_EQ(new_object(kind), nullptr) << kind;
    }
    std::unique_ptr<DataSet> d = new_data_set(0x2);
    free_data_set(&d, 0x8000);  // unknown kind: the reference is cleared
    EXPECT_EQ(d, nullptr);
}

// The steps build on one another. The list grows to a, b, c, uv at indices 0 to 3; later steps
// replace index 0 and attach to b at index 1, and the count stays at 4 from then on.
TEST_F(ObjectModel, InputModesChooseTheReceivingObject) {
    // Mode 0 appends and makes the new object current.
    ViewerObject* a = add(kKind1D);
    ASSERT_NE(a, nullptr);
    ViewerObject* b = add(kKind1D);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(s().object_count, 2);
    EXPECT_EQ(s().current, b);
    EXPECT_EQ(s().current_index, 1);
    // The flag checked is the one at b's own list index, 1.
    EXPECT_EQ(s().show_flags[1], 1);
    EXPECT_EQ(s().new_object, 1);
    // The link points into this state and is not a copy of the colours.
    EXPECT_EQ(b->colour_link, &s().colours);

    // Mode 2: same kind joins the current object, another kind appends.
    EXPECT_EQ(add(kKind1D, kInputAddSameKind), b);
    EXPECT_EQ(b->data_set_count, 2);
    // The current object b is 1D, so a 2D request cannot join it and becomes a third object.
    ViewerObject* c = add(kKind2D, kInputAddSameKind);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, b);
    EXPECT_EQ(s().object_count, 3);

    // Mode 3 on a 2D current object takes the last 1D object and replaces
    // its last data set (marked by a label, as the old record is freed).
    auto* last_before = dynamic_cast<DataSet1D*>(b->data_sets[1].record.get());
    ASSERT_NE(last_before, nullptr);
    std::strcpy(last_before->label, "replaced");
    EXPECT_EQ(add(kKind1D, kInputReplaceLast), b);
    // The count stays at 2 because the record is exchanged within its slot; the empty label below
    // proves that the record is a new one.
    EXPECT_EQ(b->data_set_count, 2);
    auto* last_after = dynamic_cast<DataSet1D*>(b->data_sets[1].record.get());
    ASSERT_NE(last_after, nullptr);
    EXPECT_STREQ(last_after->label, "");
    // Mode 3 with no object of the kind appends.
    s().input_mode = kInputReplaceLast;
    ViewerObject* uv = object_for_input_mode(&s(), kKindUv1D);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(s().object_count, 4);
    EXPECT_EQ(s().current, uv);

    // Mode 1 replaces the object at the current index.
    select_object(&s(), 0);
    // The object a pointed to leaves the list here, so a is not used again. The new object may be
    // of another kind: a 2D one takes the place of a 1D one.
    ViewerObject* r = add(kKind2D, kInputReplaceCurrent);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(s().objects[0].get(), r);
    EXPECT_EQ(r->kind, kKind2D);
    EXPECT_EQ(s().object_count, 4);
    expect_list_sound();

    // Mode 4 is the loader's.
    EXPECT_EQ(add(kKind1D, kInputReplaceAll), nullptr);
    EXPECT_EQ(s().object_count, 4);

    // Mode 5 attaches once; mode 6 replaces the attached object.
    select_object(&s(), 1);
    // The object and its first data set get different rectangles, so the widths 300 and 250 below
    // show that each is taken from its own counterpart in the parent.
    b->rect = GrRect{10, 20, 300, 200};
    b->data_sets[0].rect = GrRect{11, 21, 250, 150};
    ViewerObject* att = add(kKindMs1D, kInputAttach);
    ASSERT_NE(att, nullptr);
    EXPECT_EQ(b->attached, att);
    EXPECT_EQ(att->attached_marker, kAttachedMarker);
    EXPECT_EQ(att->rect.w, 300);
    EXPECT_EQ(att->data_sets[0].rect.w, 250);
    // b already has an attached object, so a second attach returns null; mode 6 is the way to
    // exchange it.
    EXPECT_EQ(add(kKindMs1D, kInputAttach), nullptr);
    ViewerObject* att2 = add(kKindMs1D, kInputReplaceAttached);
    ASSERT_NE(att2, nullptr);
    EXPECT_EQ(b->attached, att2);
    EXPECT_EQ(att2->attached_marker, kAttachedMarker);
    EXPECT_EQ(s().object_count, 4);  // attached objects are not in the list
    expect_list_sound();
}

TEST_F(ObjectModel, ModesEightAndSixteenReplaceFromTheEnd) {
    // [1D, 2D, 1D, 1D]: mode 8 replaces index 3, mode 16 with N = 2 index 2.
    // The objects are marked by their layout group: a replaced one is freed,
    // and its replacement may get the same address.
    for (ObjectKind k : {kKind1D, kKind2D, kKind1D, kKind1D}) ASSERT_NE(add(k), nullptr);
    // The marks are 100 to 103, while a fresh object has layout group 0, which tells a replacement
    // from the object it displaced.
    for (int i = 0; i < 4; ++i) s().objects[i]->layout_group = 100 + i;
    ViewerObject* r8 = add(kKind1D, kInputReplaceLastOfKind);
    ASSERT_NE(r8, nullptr);
    EXPECT_EQ(s().objects[3].get(), r8);
    EXPECT_EQ(r8->layout_group, 0);
    EXPECT_EQ(s().current_index, 3);
    // N counts backwards among objects of the requested kind. The 1D objects sit at 0, 2 and 3, so
    // N = 2 picks index 2 and passes over the 2D object at index 1.
    s().display.input_n = 2;
    ViewerObject* r16 = add(kKind1D, kInputReplaceNthOfKind);
    ASSERT_NE(r16, nullptr);
    EXPECT_EQ(s().objects[2].get(), r16);
    EXPECT_EQ(r16->layout_group, 0);
    EXPECT_EQ(s().objects[0]->layout_group, 100);
    EXPECT_EQ(s().objects[1]->layout_group, 101);
    EXPECT_EQ(s().current_index, 2);
    EXPECT_EQ(s().object_count, 4);
    // N = 0, or fewer objects of the kind than N: a new object.
    s().display.input_n = 0;
    EXPECT_NE(add(kKind1D, kInputReplaceNthOfKind), nullptr);
    EXPECT_EQ(s().object_count, 5);
    // By now four 1D objects exist, at 0, 2, 3 and 4, which is fewer than 9, so the request
    // appends.
    s().display.input_n = 9;
    EXPECT_NE(add(kKind1D, kInputReplaceNthOfKind), nullptr);
    EXPECT_EQ(s().object_count, 6);
    expect_list_sound();
}

TEST_F(ObjectModel, ReplacementByAMoleculeKeepsTheListSound) {
    ASSERT_NE(add(kKind1D), nullptr);
    ASSERT_NE(add(kKind1D), nullptr);
    select_object(&s(), 0);
    // The replacement differs in kind from the 1D object it displaces, and the count must stay at
    // 2.
    ViewerObject* m = add(kKindMolecule, kInputReplaceCurrent);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, kKindMolecule);
    EXPECT_EQ(s().object_count, 2);
    expect_list_sound();
}

TEST_F(ObjectModel, ModeThirtyTwoRemovesTheLastDataSet) {
    ViewerObject* a = add(kKind1D);
    ASSERT_NE(add(kKind1D, kInputAddSameKind), nullptr);
    ViewerObject* b = add(kKind2D);
    ASSERT_NE(b, nullptr);
    select_object(&s(), 0);
    // This mode returns null even when it succeeds, since no object is left waiting for data. The
    // removal shows in the counts: a drops from two data sets to one and stays listed.
    EXPECT_EQ(add(kKind1D, kInputRemoveLast), nullptr);
    EXPECT_EQ(a->data_set_count, 1);
    EXPECT_EQ(s().object_count, 2);
    // A one-data-set object goes from the list.
    select_object(&s(), 1);
    EXPECT_EQ(add(kKind2D, kInputRemoveLast), nullptr);
    // b goes with its last data set, so its pointer is dead from here on and a is the sole entry.
    EXPECT_EQ(s().object_count, 1);
    EXPECT_EQ(s().objects[0].get(), a);
    expect_list_sound();
    // Modes with nothing to work on.
    ViewerState empty;
    empty.current_index = -1;
    // With an empty list these modes must return null without appending. 7 lies between the mode
    // values 6 and 8 and is handled as unknown.
    for (int mode : {kInputAttach, kInputReplaceAttached, kInputRemoveLast, kInputReplaceAll, 7}) {
        empty.input_mode = mode;
        EXPECT_EQ(object_for_input_mode(&empty, kKind1D), nullptr) << mode;
        EXPECT_EQ(empty.object_count, 0);
    }
}

TEST_F(ObjectModel, ListLimitsAndIndexLookUp) {
    // append_object takes the kind directly and ignores the input mode. At the limit it returns
    // null and leaves the count alone.
    for (int i = 0; i < kMaxObjects; ++i) ASSERT_NE(append_object(&s(), kKind1D), nullptr) << i;
    EXPECT_EQ(append_object(&s(), kKind1D), nullptr);
    EXPECT_EQ(s().object_count, kMaxObjects);
    ViewerObject* o = s().objects[0].get();
    // The loop starts at 1 because a new object already holds one data set.
    for (int i = 1; i < kMaxDataSets; ++i) ASSERT_NE(add_data_set(o, kKind1D), nullptr) << i;
    EXPECT_EQ(add_data_set(o, kKind1D), nullptr);
    EXPECT_EQ(o->data_set_count, kMaxDataSets);
    // Valid indices run from 0 to object_count - 1, so the count itself is already out of range.
    EXPECT_EQ(object_at_index(&s(), s().object_count, 0), nullptr);
    EXPECT_EQ(object_at_index(&s(), -1, 0), nullptr);
    EXPECT_EQ(object_at_index(&s(), 5, 0), s().objects[5].get());

    // An attached object in the list stands for its parent unless direct.
    ViewerObject* parent = s().objects[3].get();
    ViewerObject* child = s().objects[4].get();
    parent->attached = child;
    // The relation has two halves, the parent's pointer and the child's marker, and both are set
    // by hand here.
    child->attached_marker = kAttachedMarker;
    EXPECT_EQ(object_at_index(&s(), 4, 0), parent);
    EXPECT_EQ(object_at_index(&s(), 4, 1), child);
    EXPECT_EQ(parent_of_attached(&s(), child), parent);
    EXPECT_EQ(parent_of_attached(&s(), parent), nullptr);
}

TEST_F(ObjectModel, RemovingDataSetsByOriginMovesEveryField) {
    ViewerObject* a = add(kKind1D);
    ASSERT_NE(add(kKind1D, kInputAddSameKind), nullptr);
    ASSERT_NE(add(kKind1D, kInputAddSameKind), nullptr);
    ViewerObject* b = add(kKind1D);
    ASSERT_NE(b, nullptr);
    // Only the middle data set of a has the origin to be removed, so the third must move down one
    // slot.
    const int origins[] = {1, 1024, 1};
    for (int i = 0; i < 3; ++i) {
        DataSetSlot& slot = a->data_sets[i];
        slot.origin = origins[i];
        // Values depend on i so that a moved field can be recognised: slot 2 holds colour 102,
        // display value 0.5 * 2 = 1.0 and rect.x 10 * 2 = 20, all of which must later be found in
        // slot 1.
        slot.colour = 100 + i;
        slot.peaks_changed = i;
        slot.display_values[1] = 0.5 * i;
        slot.selector_box = GrRect{i, i, i, i};
        slot.rect = GrRect{10 * i, 0, 0, 0};
        slot.shift_2 = static_cast<float>(i);
        std::snprintf(data_set_label(a, i), kDataSetLabelSize, "set %d", i);
    }
    // Visible defaults to 1, so a 0 here shows whether the flag moves with its data set.
    a->data_sets[2].visible = 0;
    // This is b's single data set. Once it is removed b leaves the list too, and the selection has
    // to pass from b to a.
    b->data_sets[0].origin = 1024;
    ASSERT_EQ(s().current, b);

    remove_data_sets_by_origin(&s(), 1024);
    EXPECT_EQ(s().object_count, 1);
    EXPECT_EQ(s().objects[0].get(), a);
    EXPECT_EQ(s().current, a);
    EXPECT_EQ(s().current_index, 0);
    ASSERT_EQ(a->data_set_count, 2);
    const DataSetSlot& moved = a->data_sets[1];
    EXPECT_EQ(moved.origin, 1);
    EXPECT_EQ(moved.colour, 102);
    EXPECT_EQ(moved.peaks_changed, 2);
    EXPECT_EQ(moved.display_values[1], 1.0);
    EXPECT_EQ(moved.selector_box.x, 2);
    EXPECT_EQ(moved.rect.x, 20);
    EXPECT_EQ(moved.shift_2, 2.0f);
    EXPECT_EQ(moved.visible, 0);
    EXPECT_STREQ(data_set_label(a, 1), "set 2");
    // The slot behind the last data set is clean.
    EXPECT_EQ(a->data_sets[2].record, nullptr);
    EXPECT_EQ(a->data_sets[2].colour, 0);
    // The vacated slot returns to the default 1 and does not keep the 0 it held before the move.
    EXPECT_EQ(a->data_sets[2].visible, 1);
    expect_list_sound();

    remove_data_sets_by_origin(&s(), 1);
    EXPECT_EQ(s().object_count, 0);
    EXPECT_EQ(s().current, nullptr);
    // An emptied list leaves index 0, not the -1 the fixture starts with, so an empty selection is
    // recognised by the null pointer.
    EXPECT_EQ(s().current_index, 0);
}

TEST_F(ObjectModel, KeepingObjectsOfKindsClosesTheGaps) {
    ASSERT_NE(add(kKind1D), nullptr);
    ViewerObject* ms = add(kKindMs2D);
    ASSERT_NE(add(kKind2D), nullptr);
    ViewerObject* uv = add(kKindUv1D);
    ASSERT_NE(ms, nullptr);
    // LC-MS records own their scan table and trace buffers.
    auto* run = static_cast<DataSetMS*>(ms->data_sets[0].record.get());
    // The buffers are filled so that the second filter call below, which drops ms, has real
    // contents to release.
    run->scans.scan_time.assign(100, 1.0);
    run->scans.scan_text.assign(100, std::string(50, 'x'));
    run->trace.envelope.assign(4096, 0.0f);
    run->display_block.assign(1000, 7);
    select_object(&s(), 2);  // the 2D object, which goes
    // Kinds are combined as a bit mask. The list 1D, MS, 2D, UV shrinks to MS, UV, in the same
    // order.
    keep_objects_of_kinds(&s(), kKindsMs | kKindUv1D);
    ASSERT_EQ(s().object_count, 2);
    EXPECT_EQ(s().objects[0].get(), ms);
    EXPECT_EQ(s().objects[1].get(), uv);
    // The selected object was dropped, and no neighbour is selected in its place.
    EXPECT_EQ(s().current, nullptr);
    expect_list_sound();
    select_object_ptr(&s(), uv);
    keep_objects_of_kinds(&s(), kKindUv1D);
    EXPECT_EQ(s().object_count, 1);
    // uv survives and stays current, but moves from index 1 to 0, so the index has to follow the
    // pointer.
    EXPECT_EQ(s().current, uv);
    EXPECT_EQ(s().current_index, 0);
    free_all_objects(&s());
    EXPECT_EQ(s().object_count, 0);
    EXPECT_EQ(s().current, nullptr);
}

TEST_F(ObjectModel, SelectionByPointer) {
    ViewerObject* a = add(kKind1D);
    ASSERT_NE(add(kKind1D), nullptr);
    select_object_ptr(&s(), a);
    EXPECT_EQ(s().current, a);
    EXPECT_EQ(s().current_index, 0);
    ViewerObject outside;
    // A pointer that is not in the list and an index beyond its two objects are both ignored, and
    // the earlier selection stays.
    select_object_ptr(&s(), &outside);
    select_object(&s(), 7);
    EXPECT_EQ(s().current, a);
    EXPECT_EQ(s().current_index, 0);
}

}  // namespace
