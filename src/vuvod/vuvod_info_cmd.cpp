// The statistics report, information and molecule files, alternative names
// and the preparation history of the "Spectra bases" menu.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "data/vuvod_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "peaks/prep_history_text.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_maint.h"
#include "vuvod/vuvod_msg.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_store.h"

namespace {

// The length test comes first because s.size() - n is unsigned and would wrap for an entry shorter
// than the ending. The comparison is case-sensitive, so callers list each spelling they accept.
bool info_ends_with(const std::string& s, const char* end) {
    const std::size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The parameter block of the data set of a compressed entry.
bool info_header_of(const std::string& entry, SpectrumHeader* header) {
    // strip_companion_suffix edits its argument in place, so it gets a writable, null-terminated
    // copy and the caller's entry keeps its "cpr" ending.
    std::vector<char> name(entry.begin(), entry.end());
    name.push_back('\0');
    strip_companion_suffix(name.data(), "cpr");
    *header = SpectrumHeader{};
    // fb_read reports success as 0, which is turned into true here. The header was cleared just
    // before, so values from an earlier read cannot be mistaken for this entry's.
    return fb_read(header, name.data()) == 0;
}

// Every entry of a base's contents file.
std::vector<std::string> info_entries(const char* base) {
    std::vector<std::string> out;
    // The deleter closes the file on each way out of the function; unique_ptr does not call it for
    // a null pointer, so a failed open needs no extra care.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(vuvod_contents_path(base, kContentsKindBase).c_str(), "r"),
                                                      std::fclose);
    // A contents file that cannot be opened gives the same empty list as one without entries. A
    // caller that must tell the two apart has to test for the file first, as
    // vuvod_statistics_of_base does.
    if (!f) return out;
    char line[kVuvodPathSize * 2];
    while (vuvod_contents_next_path(f.get(), base, line, sizeof line) == 0) out.emplace_back(line);
    return out;
}

// Adds one contents entry to the totals, sorted by the end of its path: "1r.cpr" counts as 1D,
// "Arr.cpr" as 2D, and an entry with neither ending is passed over. The spectrum is counted even
// when its size or its parameters cannot be read; then just the matching byte sum stays as it was.
void info_scan_entry(const std::string& entry, VuvodStatistics* t) {
    const bool one = info_ends_with(entry, "1r.cpr") || info_ends_with(entry, "1R.CPR") || info_ends_with(entry, "1r.Cpr");
    const bool two =
        info_ends_with(entry, "Arr.cpr") || info_ends_with(entry, "ARR.CPR") || info_ends_with(entry, "Arr.Cpr");
    if (!one && !two) return;
    const std::int64_t size = file_size(entry.c_str());
    SpectrumHeader header{};
    const bool readable = info_header_of(entry, &header);
    if (one) {
        ++t->count_1d;
        if (size > 0) t->size_1d += static_cast<double>(size);
        // The uncompressed size is reckoned at four bytes a point: SI[0] = 65536 gives 262144
        // bytes, printed later as 0.2 or 0.3 Mb after rounding to one decimal.
        if (readable) t->original_1d += 4.0 * header.SI[0];
    } else {
        ++t->count_2d;
        if (size > 0) t->size_2d += static_cast<double>(size);
        // Starting with 4.0 keeps the whole product in double, so two large sizes cannot overflow
        // an int. For 2048 by 1024 points it gives 8388608 bytes, that is 8.0 Mb.
        if (readable) t->original_2d += 4.0 * header.SI[0] * static_cast<double>(header.SI[1]);
    }
}

// Divisor for the byte sums in the report: 1572864 bytes are printed as 1.50.
constexpr double kMegabyte = 1048576.0;

}  // namespace

// Resets totals for this base but appends to text, so a caller can collect the reports of several
// bases in one string. Null arguments give -1 before anything is touched.
int vuvod_statistics_of_base(const char* base, VuvodStatistics* totals, std::string* text) {
    if (!base || !totals || !text) return -1;
    *totals = VuvodStatistics{};
    // file_exists answers 0 for a file that is there, so a nonzero result is the missing case.
    if (file_exists(vuvod_contents_path(base, kContentsKindBase).c_str()) != 0)
        return vuvod_say("Error : %s does not exist.", base);
    const std::vector<std::string> entries = info_entries(base);
    const int n = static_cast<int>(entries.size());
    if (n > 0) show_progress("Scanning", 0, n);
    for (int i = 0; i < n; ++i) {
        const std::string& e = entries[static_cast<std::size_t>(i)];
        // A long path is cut to its last 60 characters, the part that tells entries apart: one of
        // 61 characters loses its first, while one of 60 is shown whole.
        const std::string shown = e.size() >= 61 ? "Scanning \n ..." + e.substr(e.size() - 60) : "Scanning \n " + e;
        if (i > 0) show_progress(shown.c_str(), i, n);
        info_scan_entry(e, totals);
    }
    // The loop's last call reports n - 1 at most, so the count is brought up to n here.
    if (n > 0) show_progress("", n, n);
    std::vector<std::string> compounds;
    // The number of compounds is the number of directories listed under "ref". It does not depend
    // on the vuvod.compounds file printed further down.
    io_list_dir_pattern((std::string(base) + "/ref").c_str(), "*", &compounds, -1, kListDirectories);
    clear_info_line();
    *text += vuvod_format("\n\nspectra base : %s\n", base);
    *text += "-----------------------------------------\n\n";
    *text += vuvod_format("compounds              : %3d\n\n", static_cast<int>(compounds.size()));
    *text += vuvod_format("compressed 1D spectra  : %3d  (total size = %5.2f Mb, originally %5.1f Mb)\n", totals->count_1d,
                          totals->size_1d / kMegabyte, totals->original_1d / kMegabyte);
    *text += vuvod_format("compressed 2D spectra  : %3d  (total size = %5.2f Mb, originally %5.1f Mb)\n", totals->count_2d,
                          totals->size_2d / kMegabyte, totals->original_2d / kMegabyte);
    *text += "\n";
    // This list is optional: when it cannot be opened the section is left out and the function
    // still returns 0.
    const std::string list = std::string(base) + "/vuvod.compounds";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(list.c_str(), "r"), std::fclose);
    if (f) {
        *text += vuvod_format("\n\n%-32s (1D 2D MOL)\n\n", "list of compounds");
        char line[256];
        while (std::fgets(line, sizeof line, f.get())) *text += vuvod_format("%-40s", line);
    }
    return 0;
}

// With a selection given, its marked bases are used without asking; with null the stored selection
// is loaded and the user chooses. The report is then built in memory, written to a session file
// and shown from there.
int vuvod_statistics(VuvodSelection* given) {
    // own has to live until the function returns, because s points into it when no selection was
    // given.
    auto own = std::make_unique<VuvodSelection>();
    VuvodSelection* s = given;
    if (!s) {
        s = own.get();
        vuvod_selection_load(s);
        char folder[kVuvodNameSize] = "";
        if (select_sbases(std::span<char>(folder), s, "Select spectra bases", 0, 1, 0) != 1) return -1;
    }
    char report[kSessionPathSize] = "";
    session_file_path(report, sizeof report, "morvena.sbdir");
    char now[kTimeStringSize] = "";
    time_string(now, sizeof now);
    std::string text = vuvod_format("VUVOD statistics \n\n%s\n", now);
    text += vuvod_format("host   :  %s\n", computer_name());
    text += vuvod_format("user   :  %s\n", user_name());
    // The result for a single base is not looked at, so a base without a contents file is told to
    // the user and the remaining ones are still reported.
    for (const std::string& base : vuvod_marked_folders(s)) {
        VuvodStatistics totals{};
        vuvod_statistics_of_base(base.c_str(), &totals, &text);
    }
    // The text is complete before the file is touched. An empty path counts as a failure and is
    // tested first, so no replacement is tried with it.
    if (!report[0] || replace_file_atomically(report, text) != 0)
        return vuvod_say("Can't open protocol file \n%s\nfor writing", report);
    show_text_window(report, 0, 0);
    return 0;
}

// --- compounds -------------------------------------------------------------------------

int vuvod_choose_compound(char* base, char* compound, int* sql, int) {
    if (!base || !compound) return -1;
    // Both buffers must hold kVuvodPathSize characters. They are emptied first, so a cancelled
    // choice leaves empty strings behind.
    base[0] = compound[0] = '\0';
    auto s = std::make_unique<VuvodSelection>();
    vuvod_selection_load(s.get());
    std::vector<char*> list(2, nullptr);
    std::vector<char> storage(2 * kVuvodNameSize, '\0');
    int count = 1;
    if (vuvod_compound_select(s.get(), 1, list.data(), storage, nullptr, &count, 1, 0) < 1 || count < 1 || !list[0])
        return -1;
    const char* current = s->currentVuvod;
    // The "db:" mark selects the kind of base and is not part of its name: "db:metab" gives base
    // "metab" with *sql = 1, while a current base without the mark is copied whole with *sql = 0.
    const char* db = std::strstr(current, "db:");
    if (sql) *sql = db ? 1 : 0;
    str_copy_n(base, db ? db + 3 : current, kVuvodPathSize);
    str_copy_n(compound, list[0], kVuvodPathSize);
    // The name is checked after both buffers are filled, so callers must go by the result and not
    // by whether the strings are empty.
    return vuvod_name_check(compound) == 0 ? 0 : -1;
}

namespace {

// The file asked under key; false when cancelled. A missing file is told
// and the command goes on.
bool info_ask_file(const char* prompt, const char* key, char* name, std::size_t size) {
    if (ask_file_remembered(prompt, key, name, size, nullptr) != 1) return false;
    if (file_exists(name) != 0) vuvod_say("can not find/n%s", name);
    return true;
}

}  // namespace

int vuvod_import_info_file() {
    char source[kVuvodPathSize] = "";
    if (!info_ask_file("Enter name of info file", "vuvod_txt_import_file", source, sizeof source)) return -1;
    char base[kVuvodPathSize], compound[kVuvodPathSize];
    int sql = 0;
    if (vuvod_choose_compound(base, compound, &sql, 0) != 0) return -1;
    const std::string target = std::string(base) + "/ref/" + compound + "/info";
    std::error_code ec;
    // Compares the files themselves, not the spelling of their paths, so a relative path to the
    // same file is recognised as well. With the error code overload a target that does not exist
    // yet yields false instead of an exception, and the import goes on.
    if (std::filesystem::equivalent(source, target, ec)) {
        msg_info("info file is already in compound directory");
        return 0;
    }
    // The question comes up just when the target exists; a first import runs straight on to the
    // copy.
    if (file_exists(target.c_str()) == 0 && !ask_yes_no("Compound file already exists.\nDo you want to overwrite"))
        return -1;
    // A positive result of io_copy_file is success; zero is reported as -1 like a negative one.
    return io_copy_file(source, target.c_str()) > 0 ? 0 : -1;
}

int vuvod_view_info_file() {
    char base[kVuvodPathSize], compound[kVuvodPathSize], path[kVuvodPathSize];
    int sql = 0;
    if (vuvod_choose_compound(base, compound, &sql, 0) != 0) return -1;
    // A compound without an info file is a message, not an error: the function returns -1 just
    // when no compound was chosen.
    if (vuvod_info_path(base, nullptr, compound, path) == 0)
        show_text_window(path, 0, 0);
    else
        vuvod_say("No info file found for compound\n%s", compound);
    return 0;
}

// Returns true when the import may go on. The records are counted just for names containing ".sdf"
// or ".SDF"; other files, a null source and files with at most one record pass without a question.
bool vuvod_confirm_sd_import(const char* source) {
    if (!source || (!std::strstr(source, ".sdf") && !std::strstr(source, ".SDF")) || sd_count_records(source) <= 1)
        return true;
    return ask_yes_no("SD file contains more than one molecule.\nOnly one molecule can belong to a compound\nin the "
                      "spectra base, i.e. only the first\nmolecule would be used.\nContinue import anyway ?") != 0;
}

int vuvod_import_coordinate_file() {
    char source[kVuvodPathSize] = "";
    if (!info_ask_file("Enter name of mol file (e.g. c:\\mol\\test.mol)", "vuvod_mol_import_file", source, sizeof source))
        return -1;
    // Asked before the compound is chosen, so a refusal ends the command with nothing changed.
    if (!vuvod_confirm_sd_import(source)) return -1;
    char base[kVuvodPathSize], compound[kVuvodPathSize];
    int sql = 0;
    if (vuvod_choose_compound(base, compound, &sql, 0) != 0) return -1;
    std::string error;
    if (vuvod_import_molfile(base, compound, source, &error) != 0) {
        msg_info(error.c_str());
        return -1;
    }
    // The contents are rebuilt for a base chosen without the "db:" mark, so that they take in the
    // new molecule.
    if (sql == 0) vuvod_build_contents(base, 1);
    return 0;
}

// Stops at count or at the first null pointer, whichever comes first. A failed file does not end
// the loop; the result is 0 or the negated number of failures, so three failures give -3.
int vuvod_remove_molecule_files(char** paths, int count) {
    std::string last_base;
    int failed = 0;
    for (int i = 0; paths && i < count && paths[i]; ++i) {
        const std::string path = paths[i];
        // The last "/ref/" is the one that separates base and compound: "c:/ref/b/ref/x/m.mol"
        // belongs to base "c:/ref/b". A path without it is counted as failed and not deleted.
        const std::size_t at = path.rfind("/ref/");
        if (at == std::string::npos || std::remove(path.c_str()) != 0) {
            ++failed;
            continue;
        }
        last_base = path.substr(0, at);
    }
    if (!last_base.empty()) vuvod_build_contents(last_base.c_str(), 1);
    if (failed == 0) return 0;
    vuvod_say("%d molecule files could not be removed", failed);
    return -failed;
}

int vuvod_remove_coordinate_files() {
    // One pointer more than can be selected, all null at first, leaves room for a terminator after
    // a full selection.
    std::vector<char*> list(static_cast<std::size_t>(kVuvodCommandMost) + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kVuvodCommandMost) * kVuvodPathSize, '\0');
    const int n = general_data_select(list.data(), buffer.data(), kVuvodCommandMost, kDataTypeMolecule, 0,
                                      kDataFromCompound, "Select molecule files to remove", nullptr);
    return n > 0 ? vuvod_remove_molecule_files(list.data(), n) : 0;
}

int vuvod_edit_compound_names() {
    char base[kVuvodPathSize], compound[kVuvodPathSize];
    int sql = 0;
    if (vuvod_choose_compound(base, compound, &sql, 0) != 0) return -1;
    auto names = std::make_unique<CompoundNames>();
    sql_read_compound_names(base, compound, 0, names.get());
    auto form = std::make_unique<AlternativeNames>();
    str_copy_n(form->name, compound, kAlternativeNameSize);
    for (int i = 0; i < names->count && i < kAlternativeNames; ++i)
        str_copy_n(form->alternatives[i], names->names[i], kAlternativeNameSize);
    // Any result but 1 leaves the stored names untouched.
    if (edit_alternative_names(form.get()) != 1) return -1;
    return vuvod_save_alternative_names(base, compound, form.get());
}

int vuvod_save_alternative_names(const char* base, const char* compound, AlternativeNames* form) {
    if (!base || !compound || !form) return -1;
    auto edited = std::make_unique<CompoundNames>();
    str_copy_n(edited->compound, compound, kCompoundNameSize);
    for (int i = 0; i < kAlternativeNames; ++i) {
        // Forces a terminator into each slot before it is read as a string, which is why form is
        // not const.
        form->alternatives[i][kAlternativeNameSize - 1] = '\0';
        compound_names_add(form->alternatives[i], edited.get());
    }
    if (sql_write_compound_names(base, compound, 0, 0, edited.get()) != 0)
        return vuvod_say("could not save compound names to disk");
    return 0;
}

// --- preparation history -----------------------------------------------------------------

int vuvod_show_history_of(const char* path, HistoryShower show) {
    SpectrumHeader header{};
    CommandHistory history;
    // The order matters: path is tested before it is used, and header.path is filled by the header
    // read, so the history can be read only after that.
    if (!path || !info_header_of(path, &header) || read_command_history(header.path, &history) != 0 || !show)
        return vuvod_say("No preparation command history available for selected spectrum");
    // header and history are locals, so the pointers given to show are valid only during the call.
    show(&header, &history, 1);
    return 0;
}

void vuvod_show_command_history(plat::Window, void* window) {
    auto* shell = static_cast<ShellRecord*>(window);
    if (!begin_command(shell, kCommandBusy, 0)) return;
    std::vector<char*> list(2, nullptr);
    std::vector<char> buffer(kVuvodPathSize, '\0');
    const int n = general_data_select(list.data(), buffer.data(), 1, kDataTypeNmr, 3, kDataFromVuvod,
                                      "select spectrum with preparation history", nullptr);
    // Ends the command before the result is looked at, so a cancelled selection releases it too,
    // and the history is shown outside the busy state.
    end_command(shell);
    if (n == 1 && list[0]) vuvod_show_history_of(list[0], prep_show_command_history);
}
