#pragma once
// Builder of form tables: records appended in screen order with a running
// index, enable arrays (one vector per state or choice of a controlling
// field, one entry per record) filled at the index the dependent record
// actually takes, and the all-zero end record.
//
//   FormTable t;
//   const int group = t.add_group(2);          // a check box: unchecked, checked
//   t.bind(t.add({"", " save", kDialogCheck, 0, &save}), group);
//   t.enable_only(group, 1);                   // the next record: only when checked
//   t.add({"file ", nullptr, kDialogFileSave, 30, DialogValue(file)});
//   AppDialogOpen(ToplevelGet(), "Title", nullptr, t.finish());
#include <memory>
#include <span>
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

    // A new set of enable arrays with one array per state; returns its id.
    int add_group(int states);
    // The record at index controls the group: its arrays go into extra1 of a
    // check box (kind 5) and into extra2 of a list or radio group.
    void bind(int index, int group);
    // Stores per_state[s] (1 enabled, -1 disabled, 0 untouched) into the
    // array of state s at the field position of the next record (top-band
    // markers are not fields and take no position).
    void enable(int group, std::span<const int> per_state);
    // 1 under state, -1 under every other state, for the next record.
    void enable_only(int group, int state);

    // Appends the end record and hands the table over; the enable arrays
    // are sized to the table and the controlling records point at them.
    std::span<DialogField> finish();

    // The records so far (the end record included after finish).
    std::span<DialogField> fields() { return fields_; }
    const DialogField& operator[](int index) const { return fields_[static_cast<std::size_t>(index)]; }
    DialogField& operator[](int index) { return fields_[static_cast<std::size_t>(index)]; }

private:
    std::size_t next_field_position() const;

    struct Group {
        std::vector<std::vector<int32_t>> arrays;
        std::vector<const int32_t*> pointers;
        std::vector<int> controls;
    };
    std::vector<DialogField> fields_;
    std::vector<std::unique_ptr<Group>> groups_;
};
