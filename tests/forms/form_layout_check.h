#pragma once
// Layout read-out of an open form for the option-form tests: every record
// with its kind, label, note, width, limits or file words, choices and the
// enable entries it carries, compared as one list.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "forms_fixture.h"

namespace form_layout {

// One record as read back. enables: for a controlling record, one group per
// state "s:{f+ g-}" listing the field numbers it enables (+) and disables (-).
struct Rec {
    Rec(int kind_ = 0, std::string label_ = "", std::string note_ = "", int width_ = 0, std::string first_ = "",
        std::string second_ = "", std::vector<std::string> choices_ = {}, std::string enables_ = "")
        : kind(kind_), label(std::move(label_)), note(std::move(note_)), width(width_), first(std::move(first_)),
          second(std::move(second_)), choices(std::move(choices_)), enables(std::move(enables_)) {}
    int kind = 0;
    std::string label;
    std::string note;
    int width = 0;
    std::string first;   // limit text or start path
    std::string second;  // limit text or filter
    std::vector<std::string> choices;
    std::string enables;
    bool operator==(const Rec&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rec& r) {
    os << "{" << r.kind << ", \"" << r.label << "\", \"" << r.note << "\", " << r.width << ", \"" << r.first
       << "\", \"" << r.second << "\", {";
    for (const std::string& c : r.choices) os << "\"" << c << "\" ";
    return os << "}, \"" << r.enables << "\"}";
}

inline std::string arg_text(const DialogArg& a) {
    const char* t = a.as_text();
    return t ? t : "";
}

inline std::string enables_of(const DialogField& f, std::size_t fields) {
    const DialogArg& a = f.type == kDialogCheck ? f.extra1 : f.extra2;
    const int32_t* const* table = a.as_dependents();
    if (!table) return "";
    std::string out;
    for (std::size_t s = 0; s < a.rows; ++s) {
        if (s) out += " ";
        out += std::to_string(s) + ":{";
        bool first = true;
        for (std::size_t i = 0; i < fields; ++i) {
            const int32_t v = table[s][i];
            if (!v) continue;
            if (!first) out += " ";
            first = false;
            out += std::to_string(i) + (v > 0 ? "+" : "-");
        }
        out += "}";
    }
    return out;
}

inline Rec rec_of(const DialogField& f, std::size_t fields) {
    Rec r;
    r.kind = f.type;
    r.label = f.label ? f.label : "";
    r.note = f.trailer ? f.trailer : "";
    r.width = f.width;
    if (f.type == kDialogList || f.type == kDialogRadio) {
        for (const char* const* c = f.extra1.as_choices(); c && *c; ++c) r.choices.push_back(*c);
    } else {
        r.first = arg_text(f.extra1);
        r.second = arg_text(f.extra2);
    }
    r.enables = enables_of(f, fields);
    return r;
}

inline std::vector<Rec> recs(const DialogRecord* d) {
    std::vector<Rec> out;
    for (const DialogField& f : d->field_table) out.push_back(rec_of(f, d->field_table.size()));
    return out;
}

inline std::string header_text(const DialogRecord* d) { return d->header ? plat::window_text(d->header) : ""; }

// Title, header (empty for none), the plain button style and the records,
// the end record included.
inline plat::ScriptStep expect_layout(std::string title, std::vector<Rec> expected, std::string header = "") {
    return forms_test::check([title, expected, header](DialogRecord* d) {
        EXPECT_EQ(forms_test::title(d), title);
        EXPECT_EQ(header_text(d), header);
        EXPECT_EQ(d->style, kDialogOK | kDialogCancel);
        std::vector<Rec> got = recs(d);
        // The end record stands right behind the table the dialog shows.
        got.push_back(rec_of(d->field_table.data()[d->field_table.size()], d->field_table.size()));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "record " << i;
    });
}

// Clicks choice k of the radio group of field i.
inline plat::ScriptStep pick(int field_index, int choice) {
    return forms_test::check([field_index, choice](DialogRecord* d) {
        const auto& buttons = d->radio_buttons[static_cast<std::size_t>(field_index)];
        ASSERT_LT(static_cast<std::size_t>(choice), buttons.size());
        plat::button_click(buttons[static_cast<std::size_t>(choice)]);
    });
}

// Clicks the check box of field i.
inline plat::ScriptStep toggle(int field_index) { return plat::step_click(kDialogFieldIdBase + field_index); }

inline plat::ScriptStep expect_enabled(std::vector<int> listed, std::vector<int> expected_on) {
    return forms_test::check([listed, expected_on](DialogRecord* d) {
        std::vector<int> on;
        for (int i : listed)
            if (forms_test::enabled(d, i)) on.push_back(i);
        EXPECT_EQ(on, expected_on);
    });
}

inline plat::ScriptStep ok() { return plat::step_click("OK"); }
inline plat::ScriptStep cancel() { return plat::step_click("Cancel"); }

}  // namespace form_layout
