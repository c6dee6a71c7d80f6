// Reader of the master peak list "ml" of a 2D or 3D data set.
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/mlist_lib.h"
#include "patterns/text_scan.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

using peak_text::scan_double;
using peak_text::scan_int;
using peak_text::scan_word;

// Loads the companion file "ml" of a data set into memory and turns its keyword lines into a list
// of peak records. A small state machine enforces the order label, comment, description, and the
// description step itself consumes the lines that belong to it. While reading, the last list
// element is the record being filled; a completed description counts it and appends an empty
// successor. A line out of order or a record cut short makes the reader fail, and then the whole
// list is discarded rather than returned in part.
constexpr int kData3d = 8;

// A line shorter than the key compares unequal, since substr clamps the length.
bool starts_with(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// The text after a keyword and its one separator character.
std::string keyword_text(std::string_view line, std::string_view key, std::size_t max) {
    // The clamp keeps substr in range when the line is just the keyword. For "COMMENT: x" the key
    // has 8 characters, so the text starts at index 9 with "x".
    const std::size_t at = std::min(line.size(), key.size() + 1);
    return peak_text::cut(line.substr(at), max);
}

// The master list being read: its lines, the reader's place and state.
class MasterListReader {
public:
    // The lines are views, so the text they were split from must outlive the reader.
    MasterListReader(std::vector<std::string_view> lines, bool three_d) : lines_(std::move(lines)), three_d_(three_d) {}

    // false when the list is corrupt.
    bool run(MasterList& list, int& count);

private:
    // Moves the one shared read position: lines taken by the description step are not seen again
    // by the main loop.
    std::optional<std::string_view> next_line() {
        if (at_ >= lines_.size()) return std::nullopt;
        return lines_[at_++];
    }
    bool on_label(MasterListEntry& e, std::string_view line);
    bool on_comment(MasterListEntry& e, std::string_view line);
    void on_features(MasterListEntry& e, std::string_view line) const;
    void on_compounds(MasterListEntry& e, std::string_view line) const;
    bool on_description(MasterListEntry& e);
    void read_values(MasterListEntry& e, std::string_view line) const;
    bool read_subpeaks(MasterListEntry& e, int k);

    std::vector<std::string_view> lines_;
    bool three_d_;
    std::size_t at_ = 0;
    int state_ = 0;  // 0 label expected, 1 comment expected, 2 comment read
    int label_ = 0;  // index of the current label
};

// A label is refused while the previous one still waits for its comment. In state 0 it opens a
// record, in state 2 it adds a further label to the same record.
bool MasterListReader::on_label(MasterListEntry& e, std::string_view line) {
    if (state_ == 1) return false;
    if (state_ == 0) {
        label_ = 0;
        // Starts at 1 because entry 0 is overwritten below.
        for (int i = 1; i < kMasterLabels; ++i) e.label[static_cast<std::size_t>(i)].clear();
    } else {
        ++label_;
    }
    // Labels beyond the array are dropped but still counted, so their comments are checked for
    // order and dropped as well.
    if (label_ < kMasterLabels) {
        std::string text = keyword_text(line, "PEAKLABEL:", kMasterTextMax);
        // Three question marks stand for no label and are stored as empty text.
        if (text == "???") text.clear();
        e.label[static_cast<std::size_t>(label_)] = std::move(text);
    }
    state_ = 1;
    return true;
}

bool MasterListReader::on_comment(MasterListEntry& e, std::string_view line) {
    if (state_ != 1) return false;
    if (label_ == 0)
        for (int i = 1; i < kMasterLabels; ++i) e.comment[static_cast<std::size_t>(i)].clear();
    if (label_ < kMasterLabels)
        e.comment[static_cast<std::size_t>(label_)] = keyword_text(line, "COMMENT:", kMasterTextMax);
    state_ = 2;
    return true;
}

// Takes the numbers after the word AMBIGUITY for the current label: "AMBIGUITY 3/5" stores 3 and
// 5, while "AMBIGUITY 3" stores 3 and leaves the second value as it was.
void MasterListReader::on_features(MasterListEntry& e, std::string_view line) const {
    const std::size_t at = line.find("AMBIGUITY");
    if (at == std::string_view::npos || label_ >= kMasterLabels) return;
    std::string_view rest = line.substr(at);
    scan_word(rest);
    auto& f = e.features[static_cast<std::size_t>(label_)];
    int a = 0;
    int b = 0;
    if (!scan_int(rest, a)) return;
    f[0] = a;
    if (rest.empty() || rest.front() != '/') return;
    rest.remove_prefix(1);
    if (scan_int(rest, b)) f[1] = b;
}

// Works on its own copy of the line view. If numbers run out, the remaining entries keep their
// earlier values, and this is not an error.
void MasterListReader::on_compounds(MasterListEntry& e, std::string_view line) const {
    scan_word(line);
    const int n = three_d_ ? 3 : 2;
    for (int i = 0; i < n; ++i) {
        int v = 0;
        if (!scan_int(line, v)) return;
        e.compounds[static_cast<std::size_t>(i)] = v;
    }
}

// The description values: w1 .. wk pairs, the integer, value_c, value_d.
void MasterListReader::read_values(MasterListEntry& e, std::string_view line) const {
    const int axes = three_d_ ? 3 : 2;
    double v = 0.0;
    for (int a = 0; a < axes; ++a) {
        if (!scan_double(line, v)) return;
        e.value_a[static_cast<std::size_t>(a)] = static_cast<float>(v);
        if (!scan_double(line, v)) return;
        e.value_b[static_cast<std::size_t>(a)] = static_cast<float>(v);
    }
    int number = 0;
    if (!scan_int(line, number)) return;
    e.number = number;
    if (!scan_double(line, v)) return;
    e.value_c = static_cast<float>(v);
    if (scan_double(line, v)) e.value_d = static_cast<float>(v);
}

// k sub-peak lines: three words (2D) or four (3D) joined by blanks.
bool MasterListReader::read_subpeaks(MasterListEntry& e, int k) {
    const int words = three_d_ ? 4 : 3;
    for (int i = 0; i < k; ++i) {
        const std::optional<std::string_view> line = next_line();
        // Fewer lines than announced make the list corrupt.
        if (!line) return false;
        std::string_view rest = *line;
        std::string text;
        for (int w = 0; w < words; ++w) {
            const std::string_view word = scan_word(rest);
            // Rejoining the words evens out the spacing: "A   B  C" becomes "A B C".
            if (w > 0) text += ' ';
            text += word;
        }
        if (text.size() > kMasterSubpeakMax) text.resize(kMasterSubpeakMax);
        e.subpeaks.push_back(std::move(text));
    }
    return true;
}

// PEAKDESCRIPTION: heading, value line, the optional SUBPEAKS and VOLERR
// sections and the line that ends the record.
bool MasterListReader::on_description(MasterListEntry& e) {
    // At least one label with its comment must precede the description.
    if (state_ != 2) return false;
    if (!next_line()) return false;  // heading
    const std::optional<std::string_view> values = next_line();
    if (!values) return false;
    read_values(e, *values);
    // This line opens one of the optional sections or is already the record's last line, which is
    // consumed unchecked.
    std::optional<std::string_view> line = next_line();
    if (!line) return false;
    if (starts_with(*line, "SUBPEAKS:")) {
        std::string_view rest = *line;
        scan_word(rest);
        int k = 0;
        // A missing or negative count is fatal, because the reader could not tell where the
        // section ends.
        if (!scan_int(rest, k) || k < 0) return false;
        e.subpeak_count = k;
        if (!read_subpeaks(e, k)) return false;
        // Read ahead again, as VOLERR may follow the sub-peaks.
        line = next_line();
        if (!line) return false;
    }
    if (starts_with(*line, "VOLERR:")) {
        std::string_view rest = *line;
        scan_word(rest);
        double v = 0.0;
        // An unreadable number keeps the default, but the closing line after it is still required.
        if (scan_double(rest, v)) e.volume_error = static_cast<float>(v);
        if (!next_line()) return false;
    }
    // Only a new label is valid next; a comment or description would be refused.
    state_ = 0;
    return true;
}

bool MasterListReader::run(MasterList& list, int& count) {
    list.push_back(new_master_entry());
    while (const std::optional<std::string_view> line = next_line()) {
        // Fetched anew for each line, because the last element changes once a record is complete.
        MasterListEntry& e = list.back();
        bool ok = true;
        if (starts_with(*line, "PEAKLABEL:")) {
            ok = on_label(e, *line);
        } else if (starts_with(*line, "COMMENT:")) {
            ok = on_comment(e, *line);
        } else if (starts_with(*line, "FEATURES:")) {
            ok = state_ == 2;
            if (ok) on_features(e, *line);
        } else if (starts_with(*line, "COMPOUNDS:")) {
            ok = state_ == 2;
            if (ok) on_compounds(e, *line);
        } else if (starts_with(*line, "PEAKDESCRIPTION:")) {
            ok = on_description(e);
            if (ok) {
                ++count;
                list.push_back(new_master_entry());
            }
        }
        // Lines with no known keyword leave ok true and are skipped.
        if (!ok) return false;
    }
    // Drops the unfinished last record. If no record was completed, that one element stays in the
    // list while the count is 0.
    if (count > 0) list.pop_back();
    return true;
}

}  // namespace

MasterListEntry new_master_entry() { return MasterListEntry{}; }

void free_master_entry(MasterList& list, MasterList::iterator record) {
    // Erasing end() would be undefined, so it is ignored.
    if (record != list.end()) list.erase(record);
}

void free_master_list(MasterList& list) { list.clear(); }

MasterList read_master_list(const char* data_file, int kind, int* count) {
    // Set before the early returns, so every failure reports 0.
    if (count) *count = 0;
    if (!data_file) return {};
    const std::string name = make_companion_name(data_file, "ml");
    std::ifstream in(name, std::ios::binary);
    // A file that cannot be opened gives an empty list without a message.
    if (!in) return {};
    MasterList list;
    int complete = 0;
    try {
        // Must stay alive while the reader runs, since its lines point into this string.
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        MasterListReader reader(peak_text::split_lines(text), kind == kData3d);
        if (!reader.run(list, complete)) {
            msg_info("WARNING: Masterlist corrupt!");
            free_master_list(list);
            return {};
        }
    } catch (const std::bad_alloc&) {
        msg_info("Warning: not enough memory!");
        return {};
    }
    if (count) *count = complete;
    return list;
}
