#pragma once
// Helpers of the location and bucketing form tests: the text of a session
// file and its lines, and a fixture that switches the wizard off after each
// test and tells the last box shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "forms_fixture.h"
#include "toolkit/settings_store.h"

namespace location_test {

// The text of the session file key, "<none>" when it does not exist.
inline std::string session_text(const char* key) {
    char path[1024] = {};
    if (session_file_path(path, sizeof path, key) != 0) return "";
    if (!std::filesystem::exists(path)) return "<none>";
    return vexa_test::read_file(path);
}

inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// A form outside a wizard: its title, no header, OK and Cancel.
inline void expect_form(const DialogRecord* d, const std::string& title) {
    EXPECT_EQ(forms_test::title(d), title);
    EXPECT_EQ(d->header, nullptr);
    EXPECT_EQ(d->style, kDialogOK | kDialogCancel);
}

class LocationFormsBase : public forms_test::FormsTest {
protected:
    void TearDown() override {
        AppWizardOff();
        forms_test::FormsTest::TearDown();
    }
    std::string last_box() const { return shown().empty() ? "" : shown().back().text; }
};

}  // namespace location_test
