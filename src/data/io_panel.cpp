/*
 * Turns a text list of spectra into caller-owned arrays of paths, SD record numbers and panel
 * places. Lines are cleaned, then sorted by keyword: a line that matches no keyword branch opens
 * an entry, and keyword lines fill in the entry opened last. Keyword values pass through
 * value_after, and put copies paths into fixed slots that the reference arrays point to. Checks
 * after the loop decide which message is shown and whether the list is refused.
 */
#include "data/io_panel.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "data/io_base_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr char kLcmsNeedsMol[] =
    "A verification based on LC-MS needs corresponding\npairs of LC-MS spectra and mol files\n"
    "An example input file can be found in:\n";
constexpr char kMolMissing[] = "MOL files are defined in input file but not found on disk\nExample: ";
constexpr char kLcmsMissing[] = "LC-MS files are defined in input file but not found on disk\nExample: ";
constexpr char kBadPlaces[] =
    "The input file contains information to position\nspectra in the panel.\n"
    "This information is not complete (e.g. missing\nfor some of th spectra) - or - invalid (rows\n"
    "and columns must be given by numbers 1, 2, 3..\nor characters A, B, C...\n"
    "The provided information cannot be used.";

// The value after a keyword: from the first character above the blank.
std::string value_after(const std::string& line, const char* keyword) {
    // The keyword must occur in the line; callers test for it first, since the result of find is
    // used unchecked.
    std::size_t p = line.find(keyword) + std::strlen(keyword);
    while (p < line.size() && static_cast<unsigned char>(line[p]) <= ' ') ++p;
    return line.substr(p);
}

// A place value: a number, or the character code of a value with a letter.
int place_value(const std::string& v) {
    // "B" gives 66 and "3" gives 3, so letters and small numbers stay apart in one int.
    if (str_has_letter(v.c_str())) return static_cast<unsigned char>(v[0]);
    const char* p = v.c_str();
    // std::from_chars accepts no leading plus sign.
    if (*p == '+') ++p;
    int n = 0;
    // Text that is no number, or one too large for an int, becomes 0, which the place check treats
    // as missing.
    if (std::from_chars(p, p + std::strlen(p), n).ec != std::errc{}) n = 0;
    return n;
}

bool capital(int v) { return v >= 'A' && v <= 'Z'; }

// "END" closes the list only as the whole line or its first word.
bool is_end_line(const std::string& line) {
    // Without a blank the position is npos and the whole line is compared, so "END x" closes the
    // list and "ENDING" does not.
    const std::size_t blank = line.find_first_of(" \t");
    return line.compare(0, blank, "END") == 0;
}

// Stores text in slot i of a reference array backed by buffer.
void put(char** refs, char* buffer, int i, const std::string& text) {
    if (!refs || !buffer) return;
    // Slots lie end to end: slot 2 starts at byte 384. The reference points into the buffer, so
    // the buffer must outlive it.
    char* slot = buffer + static_cast<std::size_t>(i) * kPanelPathSize;
    str_copy_n(slot, text.c_str(), kPanelPathSize);
    refs[i] = slot;
}

}  // namespace

int read_panel_input_file(const char* path, char** spectra, char** lcms, char** molecules, int* sd_records,
                          int* count, char* spectrum_buffer, char* lcms_buffer, char* molecule_buffer, int* rows,
                          int* cols, const char* example) {
    if (!path || !*path || !count || *count < 1) return -1;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        const std::string text = std::string("Can't open ") + path + " for reading";
        msg_info(text.c_str());
        return -1;
    }
    const int maximum = *count;
    // A reference array without its buffer counts as not given, so later code needs to test one
    // pointer only.
    if (!spectrum_buffer) spectra = nullptr;
    if (!lcms_buffer) lcms = nullptr;
    if (!molecule_buffer) molecules = nullptr;
    // The reference arrays have one element more than the number arrays, hence the inner test for
    // the last round.
    for (int i = 0; i <= maximum; ++i) {
        if (spectra) spectra[i] = nullptr;
        if (lcms) lcms[i] = nullptr;
        if (molecules) molecules[i] = nullptr;
        if (i < maximum) {
            if (sd_records) sd_records[i] = 0;
            if (rows) rows[i] = 0;
            if (cols) cols[i] = 0;
        }
    }
    const bool places = rows && cols;

    int n = 0, lcms_lines = 0, mol_lines = 0;
    std::string missing_lcms, missing_mol;
    bool in_list = false;
    std::string raw;
    while (std::getline(f, raw)) {
        // str_clean_line edits a terminated buffer in place, so it gets a copy of the line.
        std::vector<char> buf(raw.begin(), raw.end());
        buf.push_back('\0');
        str_clean_line(buf.data());
        const std::string line(buf.data());
        if (line.empty() || line == " ") continue;
        // Text outside a list is ignored. After END another FILELIST line reopens reading, and its
        // entries are added to those already read.
        if (!in_list) {
            if (line.find("FILELIST") != std::string::npos) in_list = true;
            continue;
        }
        if (line.find("FILELIST") != std::string::npos) continue;
        if (is_end_line(line)) {
            in_list = false;
            continue;
        }
        const bool entry = n > 0;
        const int cur = n - 1;
        const bool has_row = line.find("PANEL_ROW=") != std::string::npos;
        const bool has_col = line.find("PANEL_COL=") != std::string::npos;
        if ((has_row || has_col) && places && entry) {
            const int v = place_value(value_after(line, has_row ? "PANEL_ROW=" : "PANEL_COL="));
            (has_row ? rows : cols)[cur] = v;
            continue;
        }
        if (!has_row && !has_col && line.find("MS=") != std::string::npos && lcms && entry) {
            const std::string v = value_after(line, "MS=");
            put(lcms, lcms_buffer, cur, v);
            ++lcms_lines;
            // A result other than 0 means not found. The first such path is kept as the example
            // for the message.
            if (missing_lcms.empty() && file_exists(v.c_str()) != 0) missing_lcms = v;
            continue;
        }
        if (!has_row && !has_col && line.find("MOL=") != std::string::npos && entry) {
            const std::string v = value_after(line, "MOL=");
            char file[kPanelPathSize] = {};
            int record = 0;
            // For "lib.sdf:12" the record is 12 and the file lib.sdf; the disk check below must
            // use that file name, because the full text names no file.
            const bool sdf = sdf_record_ref(v.c_str(), file, sizeof file, &record) == 1;
            if (molecules) put(molecules, molecule_buffer, cur, v);
            if (sd_records) sd_records[cur] = sdf ? record : 0;
            ++mol_lines;
            if (missing_mol.empty() && file_exists(sdf ? file : v.c_str()) != 0) missing_mol = v;
            continue;
        }
        // Any other line starts an entry.
        if (n >= maximum) continue;
        const bool nmr = !has_row && !has_col && line.find("NMR=") != std::string::npos;
        put(spectra, spectrum_buffer, n, nmr ? value_after(line, "NMR=") : line);
        ++n;
    }
    *count = n;
    // n never exceeds the maximum, so the closing null fits into the extra element.
    if (spectra) spectra[n] = nullptr;
    if (lcms) lcms[n] = nullptr;
    if (molecules) molecules[n] = nullptr;

    const std::string example_path = example ? example : "";
    // Refusals return 0, but *count and the arrays keep what was read. Missing LC-MS files, tested
    // last, only cause a message.
    if (lcms_lines > 0 && mol_lines == 0) {
        msg_info((kLcmsNeedsMol + example_path).c_str());
        return 0;
    }
    if (!missing_mol.empty()) {
        msg_info((kMolMissing + missing_mol).c_str());
        return 0;
    }
    if (!missing_lcms.empty()) msg_info((kLcmsMissing + missing_lcms).c_str());

    if (places && n > 0) {
        int valid = 0;
        // A place needs one letter and one number: row 66 with column 3 passes, row 2 with column
        // 3 does not. The scan stops at the first entry that fails.
        while (valid < n && rows[valid] != 0 && cols[valid] != 0 && capital(rows[valid]) != capital(cols[valid]))
            ++valid;
        // With three entries of which the second fails, valid is 1 and the places are cleared for
        // the whole list. If the first entry already fails, valid is 0 and no message appears.
        if (valid > 0 && valid < n) {
            msg_info(kBadPlaces);
            for (int i = 0; i < n; ++i) rows[i] = cols[i] = 0;
        }
    }
    return spectra ? n : lcms_lines + mol_lines;
}
