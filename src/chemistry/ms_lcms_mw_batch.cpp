// The batch verification of LC-MS runs against molecules: every pair of a
// list file goes through the compound search; the verdicts go into a text
// file and a coloured result panel.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_lcms_mw.h"
#include "data/dump_lib.h"
#include "data/io_ms.h"
#include "data/io_panel.h"
#include "forms/edit_lib_1.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_window.h"

namespace {

// Capacity given to the list reader; the pointer arrays get one slot more, and each of the three
// text buffers has room for this many paths of kPanelPathSize bytes.
constexpr int kBatchPairsMax = 6143;
// Six fixed value lines come first, which leaves room for 25 adduct names in the file header.
constexpr int kHeaderLinesMax = 31;
constexpr int kColourVerified = 22;
constexpr int kColourNotVerified = 20;
constexpr int kColourUnclear = 27;
constexpr char kListKey[] = "batch_ms_verif_FILELIST";

// The pairs of a list file: run, molfile, SD record.
struct BatchList {
    int count = 0;
    // These arrays run in parallel: index i is one pair everywhere. A null entry in runs or
    // molfiles means that half of the pair is missing.
    std::vector<char*> spectra, runs, molfiles;
    // Kept in the same struct as the pointer arrays, so entries that point into these buffers stay
    // valid as long as the list does.
    std::vector<char> spectrum_buffer, run_buffer, molfile_buffer;
    std::vector<int> records;
};

// Reads the list. 1 with pairs, 0 without (after the message), -1.
int read_batch_list(const char* path, BatchList* list) {
    const std::size_t slots = kBatchPairsMax + 1;
    list->spectra.assign(slots, nullptr);
    list->runs.assign(slots, nullptr);
    list->molfiles.assign(slots, nullptr);
    list->records.assign(slots, 0);
    const std::size_t bytes = static_cast<std::size_t>(kBatchPairsMax) * kPanelPathSize;
    list->spectrum_buffer.assign(bytes, '\0');
    list->run_buffer.assign(bytes, '\0');
    list->molfile_buffer.assign(bytes, '\0');
    // Goes in as the capacity and is read back as the number of entries, so it has to be set
    // before the call.
    list->count = kBatchPairsMax;
    const int rc = read_panel_input_file(path, list->spectra.data(), list->runs.data(), list->molfiles.data(),
                                         list->records.data(), &list->count, list->spectrum_buffer.data(),
                                         list->run_buffer.data(), list->molfile_buffer.data(), nullptr, nullptr,
                                         nullptr);
    if (rc < 0) return -1;
    // One run or one molfile anywhere is enough to accept the list; half-filled pairs pass here
    // and end up as unclear.
    bool any = false;
    for (int i = 0; i < list->count; ++i) any = any || list->runs[static_cast<std::size_t>(i)] ||
                                               list->molfiles[static_cast<std::size_t>(i)];
    if (rc == 0 || list->count == 0 || !any) {
        msg_info("There are no mol files and / or MS spectra defined\nin the input file. A detailed description of "
                 "the\nfile format is available in the manual");
        return 0;
    }
    return 1;
}

// Returns one verdict per pair, in list order. All pairs are searched with the same settings, so
// the verdicts of one batch are comparable.
std::vector<int> verify_pairs(const BatchList& list, double ppm, double start, double end, int auto_noise,
                              double noise, const std::vector<MsAdduct>& adducts) {
    // The preset -1 is the verdict of a pair that is skipped for a missing run or molfile; the
    // writer prints it as "?".
    std::vector<int> status(static_cast<std::size_t>(list.count), -1);
    show_progress("verifing MS spectra", 0, list.count);
    for (int i = 0; i < list.count; ++i) {
        // Step 0 was already shown before the loop.
        if (i > 0) show_progress("verifing MS spectra", i, list.count);
        const char* run = list.runs[static_cast<std::size_t>(i)];
        const char* mol = list.molfiles[static_cast<std::size_t>(i)];
        if (!run || !mol) continue;
        status[static_cast<std::size_t>(i)] =
            ms_compound_search_in_file(run, mol, list.records[static_cast<std::size_t>(i)], ppm, 1, start, end,
                                       auto_noise, noise, adducts.data(), static_cast<int>(adducts.size()));
    }
    // The loop reports count - 1 at the most, so this call brings the progress to its full count.
    show_progress("", list.count, list.count);
    return status;
}

int show_batch_panel(ShellRecord* shell, const BatchList& list, const std::vector<int>& status) {
    std::vector<const char*> names, infos;
    // Sized once, before the loop: lists keeps the addresses of its elements, and a later
    // reallocation would leave them dangling.
    std::vector<int> colours(static_cast<std::size_t>(list.count));
    std::vector<const int*> lists;
    for (int i = 0; i < list.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // A missing path becomes an empty text, because a null pointer marks the end of these
        // arrays.
        names.push_back(list.runs[k] ? list.runs[k] : "");
        infos.push_back(list.molfiles[k] ? list.molfiles[k] : "");
        colours[k] = status[k] == 1 ? kColourVerified : status[k] == 0 ? kColourNotVerified : kColourUnclear;
        lists.push_back(&colours[k]);
    }
    // The terminators are extra entries and are not part of list.count.
    names.push_back(nullptr);
    infos.push_back(nullptr);
    return model_show_verification_panel(names.data(), list.count, infos.data(), lists.data(), shell,
                                         "Batch verification MS");
}

// The whole batch after the command state was claimed.
void run_batch(ShellRecord* shell) {
    char list_file[kFileNameSize] = {};
    // The file is opened only to prove that it can be read; read_batch_list opens it again by its
    // path.
    std::FILE* probe = io_ask_open_file("List of MS spectra and MOL files", list_file, 1, "r", kListKey);
    if (!probe) return;
    std::fclose(probe);
    auto list = std::make_unique<BatchList>();
    // An unusable list (0) and a failed read (-1) both end the command here.
    if (read_batch_list(list_file, list.get()) != 1) return;
    double ppm = 0.0, start = 0.0, end = 0.0, noise = 0.0;
    int auto_noise = 0, count = 0;
    std::vector<MsAdduct> adducts;
    // The polarity common to the runs goes in, so the list must have been read before the settings
    // are asked.
    if (ms_compound_search_settings(&ppm, &start, &end, &auto_noise, &noise, &adducts, &count,
                                    common_ms_polarity(list->runs.data(), list->count)) != 0)
        return;
    const std::vector<int> status = verify_pairs(*list, ppm, start, end, auto_noise, noise, adducts);
    char output[kFileNameSize];
    str_copy_n(output, ms_batch_output_name(list_file).c_str(), sizeof output);
    // The search has already run at this point; without a file name the command ends with neither
    // file nor panel.
    if (ask_file_remembered("save verification results", nullptr, output, sizeof output, nullptr) != 1) return;
    // Holds only pointers and spans, so list_file, list, adducts and status must stay alive and
    // unchanged until the write is done.
    BatchVerification batch;
    batch.list_file = list_file;
    batch.ppm = ppm;
    batch.start = start;
    batch.end = end;
    batch.noise = noise;
    batch.auto_noise = auto_noise;
    batch.adducts = adducts;
    batch.runs = std::span<const char* const>(list->runs.data(), static_cast<std::size_t>(list->count));
    batch.molfiles = std::span<const char* const>(list->molfiles.data(), static_cast<std::size_t>(list->count));
    batch.status = status;
    // The text window reads the file back, and the panel follows it, so a failed write shows
    // neither.
    if (ms_batch_verification_write(output, batch) != 0) {
        file_error("Writing to file failed", output);
        return;
    }
    show_text_window(output, 0, -1);
    show_batch_panel(shell, *list, status);
}

}  // namespace

// "/data/lists/may.txt" gives "output_may.txt". A null path, or one that ends in "/", gives just
// "output_".
std::string ms_batch_output_name(const char* list_file) {
    const std::string_view path = list_file ? list_file : "";
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return "output_" + std::string(name);
}

int ms_batch_verification_write(const char* path, const BatchVerification& b) {
    if (!path) return -1;
    // Printed into memory, then put in place whole (or the old file stays).
    MemoryStream f;
    if (!f.get()) return -1;
    write_text_header(f.get(), "LC-MS batch verification", b.list_file);
    char values[kHeaderLinesMax][64];
    std::vector<const char*> names, texts;
    // Rows of values are picked by names.size(), so names must grow last; otherwise texts would
    // point to the next, still unwritten row. Values longer than 63 characters are cut.
    auto add = [&](const char* name, const char* format, auto value) {
        // Further lines are dropped silently. With 30 adducts the count line says 30, but only 25
        // names follow.
        if (names.size() >= static_cast<std::size_t>(kHeaderLinesMax)) return;
        std::snprintf(values[names.size()], sizeof values[0], format, value);
        texts.push_back(values[names.size()]);
        names.push_back(name);
    };
    add("number of spectra", "%d", static_cast<int>(b.runs.size()));
    add("mass accuracy", "%.2f ppm", b.ppm);
    add("RT start", "%.2f min", b.start);
    add("RT stop", "%.2f min", b.end);
    // Both formats consume the same single double; only the remark in brackets depends on
    // auto_noise.
    add("used noise level", b.auto_noise ? "%.2f counts (automatically set)" : "%.2f counts (user defined)", b.noise);
    add("Number of tested Adducts", "%d", static_cast<int>(b.adducts.size()));
    for (const MsAdduct& a : b.adducts) add("  ", "%s", a.name);
    names.push_back(nullptr);
    texts.push_back(nullptr);
    write_header_values(f.get(), names.data(), texts.data());
    std::fputs("\nresults\n", f.get());
    std::fputs("+ = verified, - = not verified, ? = unclear (e.g. missing data)", f.get());
    std::fputs("\n\n", f.get());
    for (std::size_t i = 0; i < b.runs.size(); ++i) {
        // A status list shorter than the runs is allowed; the runs beyond its end count as
        // unclear.
        const int s = i < b.status.size() ? b.status[i] : -1;
        std::fprintf(f.get(), "MS = %s %c\n", b.runs[i] ? b.runs[i] : "", s == 1 ? '+' : s == 0 ? '-' : '?');
        std::fprintf(f.get(), "MOL= %s\n", i < b.molfiles.size() && b.molfiles[i] ? b.molfiles[i] : "");
    }
    std::string text;
    // The target is replaced only once the complete text could be taken from the stream.
    return f.take(&text) && replace_file_atomically(path, text) == 0 ? 0 : -1;
}

void ms_batch_verification(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    // run_batch has many early returns; all of them come back here, so end_command releases the
    // claimed state in every case.
    if (!begin_command(shell, kCommandBusy, 0)) return;
    run_batch(shell);
    end_command(shell);
}
