#pragma once
// Builder of form tables: records appended in screen order with a running
// index, enable arrays (one vector per state or choice of a controlling
// field, one entry per record) filled at the field number the dependent
// record actually takes in the dialog, and the all-zero end record.
//
//   FormTable t;
//   const int group = t.add_group(2);          // a check box: unchecked, checked
//   t.bind(t.add({"", " save", kDialogCheck, 0, &save}), group);
//   t.enable_only(group, 1);                   // the next record: only when checked
//   t.add({"file ", nullptr, kDialogFileSave, 30, DialogValue(file)});
//   AppDialogOpen(ToplevelGet(), "Title", nullptr, t.finish());
//
// Labels a form builds at run time (padded texts, numbered rows) go into the
// table's own store: own_label keeps the text and returns an address that
// stays valid while the table lives.
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "toolkit/WDialog.h"

class FormTable {
public:
    FormTable() = default;
    FormTable(const FormTable&) = delete;
    FormTable& operator=(const FormTable&) = delete;

    // Appends a record; returns its index.
    int add(const DialogField& field);
    // The index the next record takes.
    int count() const { return static_cast<int>(fields_.size()); }
    // The dialog's number of the next record: the records so far without
    // the top-band markers, which the dialog does not number.
    int field_position() const;

    // A new set of enable arrays with one array per state; returns its id.
    int add_group(int states);
    // The record at index controls the group: its arrays go into extra1 of a
    // check box (kind 5) and into extra2 of a list or radio group.
    void bind(int index, int group);
    // Stores per_state[s] (1 enabled, -1 disabled, 0 untouched) into the
    // array of state s at the field number of the next record.
    void enable(int group, std::span<const int> per_state);
    // 1 under state, -1 under every other state, for the next record.
    void enable_only(int group, int state);

    // Keeps text in the table's store; the address stays valid (and the text
    // unchanged) while the table lives, however many texts follow.
    const char* own_label(std::string text);
    // Number of texts in the store.
    int owned_labels() const { return static_cast<int>(labels_.size()); }

    // Appends the end record and hands the table over; the enable arrays
    // are sized to the table and the controlling records point at them.
    std::span<DialogField> finish();

    // The records so far (the end record included after finish).
    std::span<DialogField> fields() { return fields_; }
    const DialogField& operator[](int index) const { return fields_[static_cast<std::size_t>(index)]; }
    DialogField& operator[](int index) { return fields_[static_cast<std::size_t>(index)]; }

private:
    struct Group {
        std::vector<std::vector<int32_t>> arrays;
        std::vector<const int32_t*> pointers;
        std::vector<int> controls;
    };
    std::vector<DialogField> fields_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::deque<std::string> labels_;  // a deque never moves its elements
};
