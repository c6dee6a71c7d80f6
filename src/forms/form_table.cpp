/*
 * Records and enable arrays grow side by side: an enable call writes at the field number of the
 * record about to be added, so it has to come before that add. Addresses into the arrays are taken
 * only in finish, because any later growth of the vectors could move their storage.
 */
#include "forms/form_table.h"

#include <algorithm>

int FormTable::add(const DialogField& field) {
    fields_.push_back(field);
    return count() - 1;
}

// With one top band and two other records stored, this returns 2 while count() returns 3.
int FormTable::field_position() const {
    return static_cast<int>(std::count_if(fields_.begin(), fields_.end(),
                                          [](const DialogField& f) { return f.type != kDialogTopBand; }));
}

int FormTable::add_group(int states) {
    auto group = std::make_unique<Group>();
    group->arrays.resize(static_cast<std::size_t>(std::max(states, 1)));
    groups_.push_back(std::move(group));
    return static_cast<int>(groups_.size()) - 1;
}

void FormTable::bind(int index, int group) {
    if (group < 0 || group >= static_cast<int>(groups_.size()) || index < 0 || index >= count()) return;
    groups_[static_cast<std::size_t>(group)]->controls.push_back(index);
}

void FormTable::enable(int group, std::span<const int> per_state) {
    if (group < 0 || group >= static_cast<int>(groups_.size())) return;
    Group& g = *groups_[static_cast<std::size_t>(group)];
    const auto at = static_cast<std::size_t>(field_position());
    for (std::size_t s = 0; s < g.arrays.size() && s < per_state.size(); ++s) {
        auto& array = g.arrays[s];
        // Skipped fields are filled with 0, so they stay untouched by this state.
        if (array.size() <= at) array.resize(at + 1, 0);
        array[at] = per_state[s];
    }
}

void FormTable::enable_only(int group, int state) {
    if (group < 0 || group >= static_cast<int>(groups_.size())) return;
    const std::size_t states = groups_[static_cast<std::size_t>(group)]->arrays.size();
    std::vector<int> values(states, -1);
    if (state >= 0 && static_cast<std::size_t>(state) < states) values[static_cast<std::size_t>(state)] = 1;
    enable(group, values);
}

const char* FormTable::own_label(std::string text) {
    labels_.push_back(std::move(text));
    return labels_.back().c_str();
}

std::span<DialogField> FormTable::finish() {
    // A table that already ends in an unlabelled end record gets no second one.
    if (fields_.empty() || fields_.back().type != kDialogEnd || fields_.back().label) fields_.push_back(DialogField{});
    for (auto& group : groups_) {
        group->pointers.clear();
        for (auto& array : group->arrays) {
            array.resize(fields_.size(), 0);
            group->pointers.push_back(array.data());
        }
        // Taken after the inner loop, since push_back may still move the pointer array.
        const DialogArg arg = DialogArg::dependents_table(group->pointers.data(), group->pointers.size());
        for (int index : group->controls) {
            DialogField& f = fields_[static_cast<std::size_t>(index)];
            if (f.type == kDialogCheck)
                f.extra1 = arg;
            else
                f.extra2 = arg;
        }
    }
    return fields_;
}
