/*
 * Turns text files of predicted shifts into one of two results: a flat array of 1H signals, or a
 * pattern whose areas pair a carbon range with a proton range. The first line of a file decides
 * how the rest is read. Every signal of the flat result goes through add_signal, which joins equal
 * shifts, and the finished array then loses at most one very wide entry. For the pattern, a line
 * index is shared between the atom loop and the carbon step, because the atoms attached to a
 * carbon stand on the lines right after it.
 */
#include "vuvod/shift_prediction.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/io_base_2.h"
#include "data/pattern_records.h"
#include "patterns/pattern.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"

namespace {

// The pattern reader looks for this shorter title, while the group and signal readers want the one
// with the trailing blank. A first line that ends right after RESULTS therefore passes only the
// pattern reader.
constexpr const char kPerchTitle[] = "PERCH NMR PREDICTOR RESULTS";
constexpr const char kPerchTitleBlank[] = "PERCH NMR PREDICTOR RESULTS ";
// Longer lines are cut to this many characters by the group and signal readers; atom lines are
// parsed at full length.
constexpr std::size_t kLineSize = 255;

bool has_alnum(std::string_view s) {
    // The parameter is unsigned char because isalnum is undefined for negative values, which a
    // plain char above 127 can be.
    return std::any_of(s.begin(), s.end(), [](unsigned char ch) { return std::isalnum(ch) != 0; });
}

bool contains(std::string_view s, const char* part) { return s.find(part) != std::string_view::npos; }

// The lines of a text (a trailing CR dropped).
std::vector<std::string> split_lines(const char* text) {
    std::vector<std::string> lines;
    // A null text gives no lines at all, and a newline at the very end does not add an empty last
    // line.
    std::istringstream in(text ? text : "");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Blank-separated tokens of a line.
std::vector<std::string> tokens_of(std::string_view line) {
    // Runs of blanks give no empty tokens, so a caller may index any token without testing its
    // length. Quotes have no meaning here: a quoted name with a blank inside becomes two tokens.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

void copy_field(char (&dst)[kPerchTextSize], std::string_view src) {
    // At most 63 characters are copied, which leaves room for the terminator; a longer text is cut
    // silently.
    const std::size_t n = std::min(src.size(), sizeof dst - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// One group line; 1 read, 0 another nucleus, -1 too few tokens.
int parse_group_line(const std::string& line, const char* nucleus, double scale, PerchGroup* g) {
    std::vector<std::string> t = tokens_of(line);
    if (t.size() < 6) return -1;
    // The third skipped field runs up to the next "*".
    const std::size_t star = line.find('*');
    if (star == std::string::npos) return -1;
    const std::vector<std::string> rest = tokens_of(std::string_view(line).substr(star + 1));
    if (rest.size() < 5) return -1;
    // The nucleus is compared only after the token counts, so a short line of another nucleus
    // still gives -1. The group is written only after this test and stays untouched unless 1 is
    // returned.
    if (t[1] != nucleus) return 0;
    *g = PerchGroup{};
    g->id = static_cast<std::int32_t>(std::strtol(t[0].c_str(), nullptr, 10));
    const std::string& name = t[2];
    // The first and last characters are taken off as the quotes, whatever they are; a name of two
    // characters or fewer becomes empty.
    copy_field(g->name, name.size() > 2 ? std::string_view(name).substr(1, name.size() - 2) : std::string_view());
    g->count = static_cast<std::int32_t>(std::strtol(rest[0].c_str(), nullptr, 10));
    g->shift = std::strtod(rest[1].c_str(), nullptr) * scale;
    g->width = std::strtod(rest[4].c_str(), nullptr);
    return 1;
}

// Adds a signal, merging it into an earlier one of exactly the same shift.
void add_signal(PredictedSignal* signals, int* count, PredictedSignal s) {
    // The match is on exactly equal floats. Shift 7.25 with count 1 and width 0.02, followed by
    // 7.25 with count 2 and width 0.05, leaves one signal of count 3 and width 0.05.
    for (int k = 0; k < *count; ++k)
        if (signals[k].shift == s.shift) {
            signals[k].count += s.count;
            signals[k].width = std::max(signals[k].width, s.width);
            return;
        }
    // A full array drops a signal with a new shift without notice, but merging into an existing
    // one still works.
    if (*count < kMaxPredictedSignals) signals[(*count)++] = s;
}

// "%d %f %f" of text: count, shift, width.
bool scan_signal(const char* text, double frequency, PredictedSignal* s) {
    int count = 0;
    float shift = 0.0f, width = 0.0f;
    // All three numbers must be there, otherwise the signal is left unwritten; text after them is
    // ignored. A shift of 1450 at frequency 200 becomes 7.25.
    if (std::sscanf(text, "%d %f %f", &count, &shift, &width) != 3) return false;
    *s = PredictedSignal{static_cast<float>(shift / frequency), static_cast<float>(width / frequency),
                         static_cast<float>(count)};
    return true;
}

// The frequency of a frequency list's first line, 0 when it is none; -1
// for a simple list.
double list_frequency(const std::string& first) {
    // The values under this heading are used as they stand, so the divisor is 1.
    if (contains(first, "1H Predictions")) return 1.0;
    if (first.empty() || first[0] != 'F') return -1.0;
    const std::size_t at = first.find("Frequency:");
    if (at == std::string::npos) return -1.0;
    float f = 0.0f;
    // A heading without a readable number gives 0, which the caller refuses; dividing by it would
    // be meaningless.
    if (std::sscanf(first.c_str() + at, "Frequency: %f", &f) != 1) return 0.0;
    return f;
}

void read_frequency_list(const std::vector<std::string>& lines, double frequency, PredictedSignal* signals,
                         int* count) {
    // The first three lines are heading lines and never hold signals.
    for (std::size_t i = 3; i < lines.size() && *count < kMaxPredictedSignals; ++i) {
        const std::string& line = lines[i];
        // A line that starts with a capital C ends the table.
        if (!line.empty() && line[0] == 'C') break;
        if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == ' ')) continue;
        // The first word is the index.
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos) continue;
        // Moves to the blank behind the index so that the index is not taken for the count. At
        // frequency 200 the line "12 2 1450 5" gives count 2, shift 7.25 and width 0.025.
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) continue;
        PredictedSignal s{};
        if (scan_signal(line.c_str() + at, frequency, &s)) add_signal(signals, count, s);
    }
}

// Removes a single signal per call: widths 0.1, 3.0 and 2.5 become 0.1 and 2.5. Of equally wide
// ones the first is taken.
void drop_widest(PredictedSignal* signals, int* count) {
    if (*count < 1) return;
    int widest = 0;
    for (int k = 1; k < *count; ++k)
        if (signals[k].width > signals[widest].width) widest = k;
    if (!(signals[widest].width > 2.0f)) return;
    // Closes the hole by moving the later signals down one place, which keeps their order.
    std::copy(signals + widest + 1, signals + *count, signals + widest);
    --*count;
}

// The label of an atom: its name, or element and number + 1.
std::string atom_label(const PerchAtom& a) {
    // A name made of punctuation alone counts as missing; element C with number 4 is then labelled
    // C5.
    if (has_alnum(a.name)) return a.name;
    return std::string(a.element) + std::to_string(a.number + 1);
}

// The order is w1 high, w1 low, w2 high, w2 low, and the floats must be exactly equal.
bool same_limits(const PatternItem& item, const float c[4]) {
    return item.w1_high == c[0] && item.w1_low == c[1] && item.w2_high == c[2] && item.w2_low == c[3];
}

// The areas of one carbon with its attached lines starting at line i.
// false when a line is refused.
bool add_carbon(Pattern* p, const PerchAtom& carbon, const std::vector<std::string>& lines, std::size_t* i) {
    int hydrogens = 0;
    // The index moves on for each attached line, including skipped ones, so on success it stands
    // on the first line after this carbon's group.
    for (int a = 0; a < carbon.attached && *i < lines.size(); ++a, ++*i) {
        PerchAtom h{};
        if (perch_parse_atom_line(lines[*i].c_str(), &h) != 0) return false;
        // An attached atom other than hydrogen uses up one of the attached lines but makes no
        // area.
        if (std::strcmp(h.element, "H") != 0) continue;
        // The carbon range goes into w1 and the proton range into w2, each as shift plus and minus
        // half width.
        const float c[4] = {static_cast<float>(carbon.shift + carbon.half_width),
                            static_cast<float>(carbon.shift - carbon.half_width),
                            static_cast<float>(h.shift + h.half_width), static_cast<float>(h.shift - h.half_width)};
        const std::string name = atom_label(carbon) + " " + atom_label(h);
        // Normalised like a new item, so equal limits compare equal.
        const float n[4] = {std::max(c[0], c[1]), std::min(c[0], c[1]), std::max(c[2], c[3]), std::min(c[2], c[3])};
        // Only the item just before is compared, and only from this carbon's second hydrogen on,
        // so areas of different carbons are never joined. Three methyl protons with equal limits
        // end as one item of value 3.
        if (hydrogens++ > 0 && p->count > 0 && same_limits(p->items[static_cast<std::size_t>(p->count - 1)], n)) {
            PatternItem& last = p->items[static_cast<std::size_t>(p->count - 1)];
            last.value += 1.0f;
            const std::string joined = std::string(last.name) + " " + name;
            str_copy_n(last.name, joined, sizeof last.name);
            continue;
        }
        if (!pattern_add_item(p, c, name.c_str())) return false;
        // Starts the proton count that the merge above raises.
        p->items[static_cast<std::size_t>(p->count - 1)].value = 1.0f;
    }
    return true;
}

// A line without letters or digits ends the section too, not just the next heading.
bool ends_atom_section(const std::string& line) {
    return !has_alnum(line) || contains(line, "GROUP INFORMATION:") || contains(line, "COUPLING CONSTANTS:");
}

}  // namespace

int perch_parse_atom_line(const char* line, PerchAtom* atom) {
    if (!line || !atom) return -1;
    const std::vector<std::string> t = tokens_of(line);
    if (t.size() < 13) return -1;
    // All lengths are tested before the atom is written, so a refused line leaves it unchanged and
    // no field is cut when copied.
    for (std::size_t k = 0; k < 13; ++k)
        if (t[k].size() >= static_cast<std::size_t>(kPerchTextSize)) return -1;
    *atom = PerchAtom{};
    atom->number = static_cast<std::int32_t>(std::strtol(t[0].c_str(), nullptr, 10));
    copy_field(atom->element, t[1]);
    // The opening quote is dropped and the name ends at the next quote, or at the token's end if
    // there is none. Tokens are never empty, so skipping one character is within range.
    std::string_view name = std::string_view(t[2]).substr(1);
    name = name.substr(0, name.find('"'));
    copy_field(atom->name, name);
    atom->attached = static_cast<std::int32_t>(std::strtol(t[3].c_str(), nullptr, 10));
    atom->int_a = static_cast<std::int32_t>(std::strtol(t[4].c_str(), nullptr, 10));
    atom->int_b = static_cast<std::int32_t>(std::strtol(t[5].c_str(), nullptr, 10));
    copy_field(atom->text_a, t[6]);
    atom->real_a = std::strtod(t[7].c_str(), nullptr);
    atom->shift = std::strtod(t[8].c_str(), nullptr);
    atom->real_b = std::strtod(t[9].c_str(), nullptr);
    copy_field(atom->text_b, t[10]);
    atom->half_width = std::strtod(t[11].c_str(), nullptr);
    copy_field(atom->text_c, t[12]);
    return 0;
}

int perch_read_groups(const char* file_name, const char* nucleus, PerchGroup* groups, int* count, int maximum,
                      double scale) {
    // Cleared before the arguments are tested, so a caller that passed count never sees an old
    // value.
    if (count) *count = 0;
    if (!file_name || !nucleus || !groups || !count) return -1;
    const std::unique_ptr<char[]> text = file_read_all(file_name);
    if (!text) return -1;
    const std::vector<std::string> lines = split_lines(text.get());
    char message[512];
    if (lines.empty() || !contains(lines[0], kPerchTitleBlank)) {
        std::snprintf(message, sizeof message, "%s is not a valid PERCH prediction file", file_name);
        msg_info(message);
        return -1;
    }
    std::size_t i = 0;
    while (i < lines.size() && !contains(lines[i], "GROUP INFORMATION:")) ++i;
    if (i == lines.size()) {
        std::snprintf(message, sizeof message, "%s is empty", file_name);
        msg_info(message);
        return -1;
    }
    for (++i; i < lines.size() && *count < maximum; ++i) {
        std::string line = lines[i].substr(0, kLineSize);
        if (contains(line, "COUPLING CONSTANTS:")) break;
        // The cleaning works in place on a terminated character array, so the line goes through a
        // buffer and is taken back up to its terminator.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        str_clean_line(buffer.data());
        line = buffer.data();
        if (!has_alnum(line)) continue;
        const int rc = parse_group_line(line, nucleus, scale, &groups[*count]);
        // One malformed line ends the read with -1; the groups stored before it stay in place and
        // stay counted.
        if (rc < 0) return -1;
        if (rc == 1) ++*count;
    }
    return 0;
}

int read_shift_prediction(const char* file_name, int* count, PredictedSignal* signals) {
    if (!file_name || !file_name[0] || !count || !signals) return -1;
    *count = 0;
    std::ifstream in(file_name, std::ios::binary);
    if (!in) return -1;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(0, kLineSize));
    }
    if (lines.empty()) return -1;
    // The group reader opens the file again by name and does its own parsing; the lines gathered
    // here serve only the other formats.
    if (contains(lines[0], kPerchTitleBlank)) {
        std::vector<PerchGroup> groups(kMaxPredictedSignals);
        int n = 0;
        // Shifts are narrowed to float before they are compared, so groups that differ only beyond
        // float precision are merged.
        if (perch_read_groups(file_name, "H", groups.data(), &n, kMaxPredictedSignals, 1.0) == 0)
            for (int k = 0; k < n; ++k)
                add_signal(signals, count,
                           PredictedSignal{static_cast<float>(groups[k].shift), static_cast<float>(groups[k].width),
                                           static_cast<float>(groups[k].count)});
    } else {
        const double frequency = list_frequency(lines[0]);
        if (frequency == 0.0) return -1;
        if (frequency > 0.0) {
            read_frequency_list(lines, frequency, signals, count);
        } else {
            // A simple list has no heading, so the first line may already be a signal. Lines that
            // start with # or do not hold three numbers are passed over.
            for (std::size_t i = 0; i < lines.size() && *count < kMaxPredictedSignals; ++i) {
                PredictedSignal s{};
                if (!lines[i].empty() && lines[i][0] == '#') continue;
                if (scan_signal(lines[i].c_str(), 1.0, &s)) add_signal(signals, count, s);
            }
        }
    }
    // Applies to all three formats, after merging, since merging can raise a width.
    drop_widest(signals, count);
    return 0;
}

Pattern* read_perch_prediction(const char* file_name) {
    if (!file_name) return nullptr;
    const std::unique_ptr<char[]> text = file_read_all(file_name);
    if (!text) return nullptr;
    const std::vector<std::string> lines = split_lines(text.get());
    if (lines.empty() || !contains(lines[0], kPerchTitle)) return nullptr;
    std::size_t i = 0;
    while (i < lines.size() && !contains(lines[i], "ATOM INFORMATION:")) ++i;
    if (i == lines.size()) return nullptr;
    // The smart pointer frees the half-built pattern on every early return below.
    PatternPtr p(pattern_new(nullptr));
    if (!p) return nullptr;
    std::string base(file_name);
    // The directory and everything from the first dot are dropped: data/menthol.v2.txt gives the
    // name menthol.
    if (const std::size_t slash = base.find_last_of("/\\"); slash != std::string::npos) base.erase(0, slash + 1);
    if (const std::size_t dot = base.find('.'); dot != std::string::npos) base.erase(dot);
    str_copy_n(p->name, base, sizeof p->name);
    str_copy_n(p->author, user_name() ? user_name() : "", sizeof p->author);
    // The loop has no step of its own: the body moves past the atom's line and add_carbon past the
    // attached ones. Atoms other than carbon met here are parsed but give no area.
    for (++i; i < lines.size() && !ends_atom_section(lines[i]);) {
        PerchAtom atom{};
        if (perch_parse_atom_line(lines[i].c_str(), &atom) != 0) return nullptr;
        ++i;
        if (std::strcmp(atom.element, "C") == 0 && !add_carbon(p.get(), atom, lines, &i)) return nullptr;
    }
    // Ownership passes to the caller.
    return p.release();
}
