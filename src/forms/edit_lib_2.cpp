#include "forms/edit_lib_2.h"

#include <vector>

#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

const char* const kFontChoices[] = {"use small font              ", "use medium font             ",
                                    "use large font              ", nullptr};
const char* const kBackgroundChoices[] = {"dark (black) background     ", "medium (grey) background    ",
                                          "light (white) background    ", nullptr};
const char* const kProjectionChoices[] = {"positive projection           ", "negative projection           ",
                                          "absolute projection           ", nullptr};

// Background modes in the order of their choices.
constexpr int kBackgroundModes[] = {0, 2, 3};

int background_index(int mode) {
    for (int i = 0; i < 3; ++i)
        if (kBackgroundModes[i] == mode) return i;
    return 0;
}

}  // namespace

int edit_font_and_background(int* font_index, int* background_mode) {
    if (!background_mode) return 0;
    int index = background_index(*background_mode);
    std::vector<DialogField> table;
    if (font_index) table.push_back({"available fonts", nullptr, kDialogRadio, 1, font_index, kFontChoices});
    table.push_back({"background color", nullptr, kDialogRadio, 1, &index, kBackgroundChoices});
    table.push_back(DialogField{});
    const int result = AppDialogOpen(ToplevelGet(), "Set fonts & colors", nullptr, table);
    if (result && index >= 0 && index < 3) *background_mode = kBackgroundModes[index];
    return result;
}

int ask_projection_type(int* type) {
    if (!type) return 0;
    DialogField table[] = {{"Projection type", nullptr, kDialogRadio, 1, type, kProjectionChoices}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Selection of the projection type", nullptr, table);
}
