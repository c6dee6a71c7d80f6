// The two chemistry editors of the Zanthe menu: appending chemistry
// descriptions to a description file, and assigning descriptions to the
// fragments of an input file.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_1.h"
#include "platform/file_replace.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_edit.h"
#include "verification/dov_io.h"
#include "verification/dov_menus.h"

namespace {

// One more than the longest name, for the terminator; the readers of description files cut names
// to the same kChemistryNameChars.
constexpr std::size_t kNameSize = kChemistryNameChars + 1;

// Null stands both for a window without a tool state and for a state that is busy, so the two
// call-backs need one test and then leave without a message.
DovState* ce_idle(void* client) {
    DovState* s = dov_state_of(static_cast<ShellRecord*>(client));
    return s && !s->busy ? s : nullptr;
}

}  // namespace

// The form of one compound: 16 rows of signal count and box, and a name.
int dov_edit_compound_resonances(std::array<ChemistryArea, kChemistryMaxAreas>* rows, char* name, std::size_t size) {
    std::vector<DialogField> t;
    // The form is filled column by column: heading, separator, one field per row, column end. The
    // fields hold addresses inside *rows, so the array must stay in place until AppDialogOpen
    // returns.
    const auto column = [&](const char* label, auto field) {
        t.push_back({label, nullptr, kDialogText});
        t.push_back({nullptr, nullptr, kDialogSeparator});
        for (ChemistryArea& r : *rows) t.push_back(field(r));
        t.push_back({nullptr, nullptr, kDialogColumn});
    };
    column("no signals", [](ChemistryArea& r) { return DialogField{"", nullptr, kDialogInt, 5, &r.signals, "0"}; });
    column("left", [](ChemistryArea& r) { return DialogField{"", nullptr, kDialogFloat, 8, &r.left}; });
    column("right", [](ChemistryArea& r) { return DialogField{"", nullptr, kDialogFloat, 8, &r.right}; });
    column("bottom", [](ChemistryArea& r) { return DialogField{"", nullptr, kDialogFloat, 8, &r.bottom}; });
    column("top", [](ChemistryArea& r) { return DialogField{"", nullptr, kDialogFloat, 8, &r.top}; });
    t.push_back({"name:", nullptr, kDialogString, 32, DialogValue(name, size)});
    t.push_back(DialogField{});
    // The dialog's result is passed on unchanged; zanthe_prepare_chemistry_cb takes only 1 as a
    // confirmed form.
    return AppDialogOpen(ToplevelGet(), "Resonance positions and names of an individual compound", nullptr, t);
}

// The rows worth keeping: signals, and not both left and right at 0.
std::vector<ChemistryArea> dov_kept_resonances(const std::array<ChemistryArea, kChemistryMaxAreas>& rows) {
    // Bottom and top play no part in the choice. A row of 2 signals with left 0 and right -5 is
    // kept; a row of 2 signals with left 0, right 0, bottom 120 and top 100 is dropped, as is a
    // row with 0 signals.
    std::vector<ChemistryArea> out;
    for (const ChemistryArea& r : rows)
        if (r.signals >= 1 && !(r.left == 0.0f && r.right == 0.0f)) out.push_back(r);
    return out;
}

int dov_edit_chemistry_assignment(char* input, std::size_t input_size, char* descriptions, std::size_t size) {
    DialogField t[] = {
        {"&Zanthe input file        ", nullptr, kDialogFileOpen, 40, DialogValue(input, input_size)},
        {"&Chemistry description file ", nullptr, kDialogFileOpen, 40, DialogValue(descriptions, size)},
        DialogField{},
    };
    // The fields refer to the caller's two buffers, so edited paths arrive there directly; the
    // caller goes on only when the result is 1.
    return AppDialogOpen(ToplevelGet(), "assign chemistry to fragments", nullptr, t);
}

void zanthe_prepare_chemistry_cb(plat::Window, void* client, void*) {
    DovState* s = ce_idle(client);
    if (!s) return;
    // Cleared before the first question, so a cancelled dialog also leaves no pattern chosen.
    s->chosen_chemistry_pattern = -1;
    char file[kSettingsTextSize], report[kSettingsTextSize];
    double value = 0;
    // The save below takes all three values, so report and value are loaded only to be stored
    // again unchanged beside the new file name.
    chemistry_settings_load(file, report, &value);
    if (!ask_file_remembered("chemistry description file", nullptr, file, sizeof file, nullptr)) return;
    chemistry_settings_save(file, report, value);
    // Returns void so that the call-back can leave with "return cannot_open()". The 32 extra bytes
    // cover the 15 characters before the name and the terminator. Its first use follows an append
    // of empty text, which tries the file before the user fills in a form.
    const auto cannot_open = [&file] {
        char text[sizeof file + 32];
        std::snprintf(text, sizeof text, "unable to open %s", file);
        msg_info(text);
    };
    // Each description is appended whole or not at all.
    if (append_file_whole(file, "") != 0) return cannot_open();
    file_history_add(file, "ZANTHE chemistry description");
    // Each pass starts from zeroed rows and the name "name". Cancelling the form ends the loop
    // without showing the file, while answering no shows it; blocks appended in earlier passes
    // stay in both cases.
    for (;;) {
        std::array<ChemistryArea, kChemistryMaxAreas> rows{};
        char name[kNameSize] = "name";
        if (dov_edit_compound_resonances(&rows, name, sizeof name) != 1) break;
        // The block is built in memory first, so append_file_whole gets it complete in a single
        // text.
        MemoryStream block;
        std::string text;
        if (!block.get()) return cannot_open();
        pattern_name_block_write(block.get(), name, dov_kept_resonances(rows));  // nothing without areas
        if (!block.take(&text) || append_file_whole(file, text) != 0) return cannot_open();
        if (!ask_yes_no("add another chemistry description")) {
            display_text_file(file, 0);
            return;
        }
    }
}

void zanthe_assign_chemistry_cb(plat::Window, void* client, void*) {
    DovState* s = ce_idle(client);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    combichem_parameter p;
    combichem_parameter_load(&p);
    char input[kCombichemTextSize], file[kSettingsTextSize], report[kSettingsTextSize];
    double value = 0;
    // The stored input path is only a preset: p is not saved here, whereas the description file
    // chosen is.
    std::snprintf(input, sizeof input, "%s", p.input_file);
    chemistry_settings_load(file, report, &value);
    if (dov_edit_chemistry_assignment(input, sizeof input, file, sizeof file) != 1) return;
    chemistry_settings_save(file, report, value);
    std::vector<std::string> codes, names, descriptions;
    int count = 0;
    // Both files are read before the first question, so a failure here leaves the input file
    // unwritten. Codes and names run parallel: index i is the same fragment in both.
    if (zanthe_input_read_fragments(input, &codes, &names, &count) != 0) return;
    if (chemistry_description_names_read(file, &descriptions) != 0) return;
    do {
        // Rebuilt on each pass so that a description assigned in the previous one shows in the
        // list. There is one line per fragment in reading order, so the selected index serves
        // directly for codes and names.
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            char line[128];
            const std::string& n = names[static_cast<std::size_t>(i)];
            if (n.empty())
                std::snprintf(line, sizeof line, "%s", codes[static_cast<std::size_t>(i)].c_str());
            else
                std::snprintf(line, sizeof line, "%-32s %s", codes[static_cast<std::size_t>(i)].c_str(), n.c_str());
            lines.emplace_back(line);
        }
        const int i = dov_select_one("select fragment to assign", lines);
        if (i < 0) {
            msg_info("no fragment selected");
        } else if (names[static_cast<std::size_t>(i)].empty() || ask_yes_no("replace old description")) {
            // Every description read is offered.
            const int d = dov_select_one("select chemistry description to assign", descriptions);
            // Without a selection the fragment keeps its old description. A chosen one is cut to
            // 15 characters, so a 20-character description loses its last 5.
            if (d < 0)
                msg_info("no chemistry description selected");
            else
                names[static_cast<std::size_t>(i)] = dov_cut(descriptions[static_cast<std::size_t>(d)], kDovNameChars);
        }
    } while (ask_yes_no("assign another fragment"));
    // Assignments gather in names and reach the input file in this one write, after the user
    // declines another fragment.
    zanthe_input_write_assignments(input, codes, names, count);
}
