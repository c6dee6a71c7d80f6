/*
 * Turns knowledge base text files into KbCompound records and back. Reading goes from
 * kb_read_file, which finds each compound's heading line, through kb_read_block for the keys up to
 * END, to kb_read_regions and kb_region_pattern, which derive line counts and ratios from the
 * multiplet code. Roof ratios come last, because they need the centres and spacings of two
 * finished regions. The region count must be known before the regions and the topology matrix are
 * read. Writing runs the other way: the whole text is built in memory and only then replaces the
 * file, in a form the reader's key search can take apart again.
 */
#include "profiling/KbFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <initializer_list>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/checksum.h"
#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "profiling/kb_compound.h"
#include "profiling/mv_text.h"
#include "toolkit/checked_number.h"
#include "toolkit/err_lib.h"

namespace {

constexpr std::size_t kKbLineMax = 255;
constexpr std::size_t kKbRegionLineMax = 511;
// A multiplet of n lines has n - 1 gaps between neighbours, so the spacing arrays are one shorter
// than the ratio arrays.
constexpr int kKbMaxSpacings = kKbMaxLines - 1;

// The next line with its CR dropped, cut to max characters; false at the end.
bool kb_next_line(std::istream& in, std::string& line, std::size_t max = kKbLineMax) {
    if (!std::getline(in, line)) return false;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // The cut-off rest is lost, not handed on as the next line, because getline has already
    // consumed it.
    if (line.size() > max) line.resize(max);
    return true;
}

// A line cleaned as text files are: leading blanks, a "#" comment and
// trailing blanks gone, controls blanked.
std::string kb_cleaned(const std::string& line) {
    // str_clean_line edits its text in place and needs a terminating zero, hence the writable
    // copy.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    str_clean_line(buffer.data());
    return buffer.data();
}

// Plain substring search, case-sensitive: a key is also found inside a longer key or inside a
// value, so callers depend on the order in which they test keys.
bool has(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

// Position behind the key and the blanks, double quotes and '=' that follow.
std::size_t value_start(const std::string& line, const char* key) {
    // The first occurrence counts. Where one key is part of another, as INTENSITY is of
    // INTENSITY_C, the shorter one must stand first in the line to be found.
    std::size_t p = line.find(key);
    if (p == std::string::npos) return std::string::npos;
    p += std::strlen(key);
    while (p < line.size() && (line[p] == ' ' || line[p] == '"' || line[p] == '=' || line[p] == '\t')) ++p;
    return p;
}

// The key's value as text, up to the next double quote.
std::string quoted_value(const std::string& line, const char* key) {
    const std::size_t p = value_start(line, key);
    if (p == std::string::npos) return "";
    // value_start has already skipped the opening quote, so the next quote is the closing one.
    // Without it the value runs to the end of the line.
    const std::size_t end = line.find('"', p);
    return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

// The key's number; 0 when the key is missing.
double number_value(const std::string& line, const char* key, double missing = 0.0) {
    const std::size_t p = value_start(line, key);
    if (p == std::string::npos) return missing;
    // strtod stops at the first character that does not belong to the number, so other keys may
    // follow on the same line. Text that is no number gives 0.
    return std::strtod(line.c_str() + p, nullptr);
}

// The int values of one line: a key's value that is not a finite number in
// the int range is refused (0 stored), and the first refusal is kept with the
// file, the key and the value for the message.
struct KbInts {
    // Held by reference: the line must outlive this object and stay unchanged while keys are read
    // from it.
    const std::string& line;
    const char* path;
    std::string refused;

    // Reads through double, so "3.0" is accepted and a fraction is cut off (2.7 gives 2). The
    // range test comes before the cast, since casting a double outside the int range is undefined.
    // A missing key gives 0 and is no refusal.
    int operator()(const char* key) {
        const std::size_t p = value_start(line, key);
        if (p == std::string::npos) return 0;
        char* end = nullptr;
        const double v = std::strtod(line.c_str() + p, &end);
        if (number_fits<int>(v)) return static_cast<int>(v);
        if (refused.empty()) {
            // When no blank or quote follows, stop is npos and the length stop - p is still large
            // enough for substr to take the rest of the line.
            const std::size_t stop = line.find_first_of(" \t\"", static_cast<std::size_t>(end - line.c_str()));
            refused = number_refusal(path && path[0] ? path : "knowledge base", key, line.substr(p, stop - p));
        }
        return 0;
    }
    // True when nothing was refused; else the message is shown.
    bool ok() const {
        // Callers read several keys first and ask once afterwards, so the user sees one message
        // for the first bad value and not one for each key.
        if (refused.empty()) return true;
        msg_info(refused.c_str());
        return false;
    }
};

void copy_bounded(char* field, std::size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
}

// Blank-separated numbers of a text, at most most of them; the count found
// (most + 1 when there are more).
int split_numbers(const std::string& text, double* out, int most) {
    std::istringstream words(text);
    std::string w;
    int n = 0;
    while (words >> w) {
        // Stopping here keeps out within its bounds, and the result most + 1 can never equal a
        // valid expected count, so the callers' comparison fails as it must.
        if (n == most) return most + 1;
        out[n++] = std::strtod(w.c_str(), nullptr);
    }
    return n;
}

// Shows the region number counted from 1 and returns -1, so that callers can report and fail in
// one statement.
int region_error(const KbCompound* c, int r, const char* what) {
    char text[400];
    std::snprintf(text, sizeof text, "knowledge base: compound %s, region %d:\n%s", c->name, r + 1, what);
    msg_info(text);
    return -1;
}

bool file_exists(const std::string& path) {
    struct stat st{};
    // Only regular files count; a folder of that name gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A value the reader gives back unchanged.
bool kb_text_writable(const char* text) {
    // Each of these would break the reading: END closes the block wherever it stands in a line,
    // "#" starts a comment and a quote ends the value. The test is case-sensitive, so "Endo"
    // passes while "BLEND" is refused.
    if (std::strstr(text, "END") || std::strchr(text, '#') || std::strchr(text, '"')) return false;
    return !std::strchr(text, '\n') && !std::strchr(text, '\r');
}


void set_ratios(KbCompound* c, int r, std::initializer_list<double> ratios) {
    int i = 0;
    for (double v : ratios) c->ratio[r][i++] = v;
}

}  // namespace

// --- helpers ---------------------------------------------------------------------------

std::string kb_folder_of(const char* path) {
    // Examples: "/a/b.txt" gives "/a", "b.txt" gives "." and "/b.txt" gives "/". A null path
    // counts as empty and gives ".".
    const std::string p = path ? path : "";
    const std::size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : p.substr(0, cut);
}

std::string kb_bare_name(const char* path) {
    // Without a separator the whole path is the name; a path ending in a separator gives an empty
    // name.
    const std::string p = path ? path : "";
    const std::size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// --- line patterns -----------------------------------------------------------------------

void kb_multiplet_type(KbCompound* c, int r) {
    // The position in this table plus 1 is the stored type: S is 1, DD is 5, R is 12. Reordering
    // the entries would change the numbers. A code not listed here, such as QIN or M, leaves the
    // type as it was.
    static const char* const kTypes[] = {"S",  "D",  "T",       "Q",          "DD",        "DT",
                                         "DQ", "AB", "ABX(AB)", "ARTIFICIAL", "LINESHAPE", "R"};
    char upper[kKbMultipSize];
    for (std::size_t i = 0; i < kKbMultipSize; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c->multip[r][i])));
    upper[kKbMultipSize - 1] = '\0';
    for (int t = 0; t < 12; ++t)
        if (std::strcmp(upper, kTypes[t]) == 0) c->multiplet_type[r] = t + 1;
}

namespace {

// True for text made only of digits, blanks, signs and points, with at least one digit; "-" alone
// or an empty code is false.
bool code_only_number(const char* code) {
    bool digit = false;
    for (const char* p = code; *p; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p))) digit = true;
        else if (*p != ' ' && *p != '+' && *p != '-' && *p != '.') return false;
    }
    return digit;
}

// Looks for the letters anywhere in the code, so "DT" has both "D" and "T".
bool code_has(const char* code, const char* lower, const char* upper) {
    return std::strstr(code, lower) || std::strstr(code, upper);
}

// Merges spacings below the threshold; rewrites the code when lines went.
void merge_spacings(KbCompound* c, int r, double threshold) {
    // Walks the gaps from one end. A gap at or above the threshold is kept; a small one starts a
    // run that is summed into one gap. Example with threshold 1: 0.5, 6.5, 0.5 starts with 0.25,
    // adds 6.5 and ends there as 6.75, then skips the last 0.5. One gap is left, so DD becomes D
    // with two lines.
    const int n = std::min(c->n_coup[r], kKbMaxSpacings);
    double* sp = c->spacing[r];
    double merged[kKbMaxSpacings] = {};
    int j = 0, k = 0;
    while (j < n) {
        if (std::fabs(sp[j]) >= threshold) {
            merged[k++] = sp[j++];
            continue;
        }
        // The first small gap enters with half its size, as two lines joined into one sit midway
        // between them.
        merged[k] = sp[j++] / 2.0;
        while (j < n) {
            const bool large = std::fabs(sp[j]) >= threshold;
            merged[k] += sp[j++];
            // The first large gap belongs to the run but also closes it; otherwise separate groups
            // of lines would flow together.
            if (large) break;
        }
        ++k;
        ++j;  // the mirror image of the run
    }
    // With the count unchanged nothing is written back, so a single small gap, which would have
    // been halved, keeps its value and its code.
    if (k == n) return;
    // The slots behind the new count are cleared, so no gaps of the former pattern remain.
    for (int i = 0; i < kKbMaxSpacings; ++i) sp[i] = i < k ? merged[i] : 0.0;
    c->n_coup[r] = k;
    c->npeaks[r] = k + 1;
    char* code = c->multip[r];
    const char* next = nullptr;
    char number[16];
    switch (k) {
        case 0: next = "S"; break;
        // The new code keeps the letter that fits the remaining lines when the old code had it.
        // Otherwise it becomes the bare line count, which kb_region_pattern recognises by its
        // leading digit and leaves alone.
        case 1: next = code_has(code, "d", "D") ? "D" : code_has(code, "ab", "AB") ? "AB" : "2"; break;
        case 2: next = code_has(code, "t", "T") ? "T" : "3"; break;
        case 3: next = code_has(code, "dd", "DD") ? "DD" : code_has(code, "q", "Q") ? "Q" : "4"; break;
        default:
            std::snprintf(number, sizeof number, "%d", k + 1);
            // number lives in this function and next never points into code, so the final snprintf
            // does not copy a text onto itself.
            next = number;
    }
    std::snprintf(code, kKbMultipSize, "%s", next);
}

// The code table by the first character of the code.
void apply_code_table(KbCompound* c, int r) {
    char* code = c->multip[r];
    int& lines = c->npeaks[r];
    // A ratio here is the height of the first line divided by the height of the line in question.
    // A 1:2:1 triplet therefore has 1, 0.5, 1 and a 1:3:3:1 quartet 1, 1/3, 1/3, 1. ratios_fixed
    // marks codes whose ratios come from the table.
    switch (code[0]) {
        case 'D':
        case 'd':
            if (!std::strcmp(code, "DD") || !std::strcmp(code, "dd")) {
                lines = 4;
                set_ratios(c, r, {1, 1, 1, 1});
            } else if (!std::strcmp(code, "DT") || !std::strcmp(code, "dt")) {
                lines = 6;
                set_ratios(c, r, {1, 0.5, 1, 1, 0.5, 1});
            } else if (!std::strcmp(code, "DQ") || !std::strcmp(code, "dq")) {
                lines = 8;
                set_ratios(c, r, {1, 1.0 / 3, 1.0 / 3, 1, 1, 1.0 / 3, 1.0 / 3, 1});
            } else {
                lines = 2;
                set_ratios(c, r, {1, 1});
            }
            c->ratios_fixed[r] = 1;
            break;
        case 'T':
        case 't':
            lines = 3;
            set_ratios(c, r, {1, 0.5, 1});
            c->ratios_fixed[r] = 1;
            break;
        case 'Q':
        case 'q':
            // QIN must be tested before the general Q case, which would make it a quartet. Its
            // 1:4:6:4:1 heights give 1, 1/4, 1/6, 1/4, 1.
            if (!std::strcmp(code, "QIN") || !std::strcmp(code, "qin")) {
                lines = 5;
                set_ratios(c, r, {1, 0.25, 1.0 / 6, 0.25, 1});
            } else {
                lines = 4;
                set_ratios(c, r, {1, 1.0 / 3, 1.0 / 3, 1});
            }
            c->ratios_fixed[r] = 1;
            break;
        case 'A':
        // No ratios are set here, because they depend on the partner region. The line counts 2 and
        // 4 are what kb_ab_roof_ratios and kb_abx_roof_ratios look for later.
        case 'a': lines = !std::strcmp(code, "ABX(AB)") ? 4 : 2; break;
        case 'M':
        // Negative counts are markers and not numbers of lines: -1 for M codes, -2 for R codes.
        // Code that loops over lines or derives gaps from the count has to allow for them, as
        // read_region does by clamping.
        case 'm': lines = -1; break;
        case 'R':
        case 'r':
            lines = -2;
            std::snprintf(code, kKbMultipSize, "R");
            break;
        default: lines = 1;
    }
}

}  // namespace

// Derives line count and ratios from the region's code. Explicit forms come first (ARTIFICIAL,
// then a leading number), then the merging of close lines, then the letter table. A threshold of 0
// switches merging off. Returns -1 for a null compound, a region out of range or too many lines.
int kb_region_pattern(KbCompound* c, int r, double threshold) {
    if (!c || r < 0 || r >= kKbMaxRegions) return -1;
    c->multip[r][kKbMultipSize - 1] = '\0';
    c->ratios_fixed[r] = 0;
    // Done before merging, so the type describes the code as given, even when merge_spacings
    // rewrites the code afterwards.
    kb_multiplet_type(c, r);
    const char* code = c->multip[r];
    if (!std::strcmp(code, "ARTIFICIAL")) {
        // An ARTIFICIAL region brings its own line count and ratios, so both stay as the caller
        // set them.
        c->ratios_fixed[r] = 1;
        return 0;
    }
    // strtol reads just the leading digits, so "4" and "4X" both mean four lines. Letters give 0
    // and go on below.
    const long leading = std::strtol(code, nullptr, 10);
    if (leading != 0) {
        if (leading > kKbMaxLines) return region_error(c, r, "more than 32 lines in the multiplet");
        c->npeaks[r] = static_cast<int>(leading);
        // Only two to five lines get equal ratios here; for other counts the ratio entries keep
        // what they held.
        if (leading >= 2 && leading <= 5)
            for (int i = 0; i < leading; ++i) c->ratio[r][i] = 1.0;
        return 0;
    }
    c->npeaks[r] = 1;
    // Only codes with a leading number of 0 get this far, so a code "0" ends here with no lines.
    if (code_only_number(code)) {
        c->npeaks[r] = static_cast<int>(std::strtol(code, nullptr, 10));
        return 0;
    }
    if (threshold != 0.0 && c->n_coup[r] != 0) merge_spacings(c, r, threshold);
    // merge_spacings may have turned the code into a bare count and has then set npeaks too; the
    // letter table would reset that to 1.
    if (std::isdigit(static_cast<unsigned char>(c->multip[r][0]))) return 0;
    apply_code_table(c, r);
    return 0;
}

namespace {

// Pairs regions of a code and a line count; pair(i, j) sets the ratios.
template <class Qualifies, class Partner, class SetPair>
void walk_pairs(KbCompound* c, Qualifies qualifies, Partner partner, SetPair set_pair) {
    // Greedy pairing in region order: each free region takes the first later one that qualifies
    // and matches, so a region is in at most one pair. A region left without a partner keeps its
    // ratios.
    bool paired[kKbMaxRegions] = {};
    const int n = std::min(c->region_count, kKbMaxRegions);
    for (int i = 0; i < n; ++i) {
        if (paired[i] || !qualifies(i)) continue;
        for (int j = i + 1; j < n; ++j) {
            if (paired[j] || !qualifies(j) || !partner(i, j)) continue;
            // Only j needs the mark: i is never visited again, since both loops only move forward.
            paired[j] = true;
            set_pair(i, j);
            break;
        }
    }
}

// The ratios of a pair: high gets (1/(1-s), 1/(1+s)) per half, low the
// mirror; s close to 1 would divide by zero, so such pairs keep theirs.
void set_roof_ratios(KbCompound* c, int i, int j, double s, int half) {
    // Written as a negated comparison so that NaN, which 0/0 gives when coupling and distance are
    // both 0, is turned away too.
    if (!(s < 1.0 - 1e-6) || !std::isfinite(s)) return;
    // The region with the higher centre_x gets the large ratio in its first half and the other one
    // in its second half, so the two patterns mirror each other.
    const int h = c->centre_x[i] >= c->centre_x[j] ? i : j;
    const int l = h == i ? j : i;
    for (int k = 0; k < half; ++k) {
        c->ratio[h][k] = 1.0 / (1.0 - s);
        c->ratio[h][half + k] = 1.0 / (1.0 + s);
        c->ratio[l][k] = 1.0 / (1.0 + s);
        c->ratio[l][half + k] = 1.0 / (1.0 - s);
    }
    c->ratios_fixed[h] = c->ratios_fixed[l] = 1;
}

// The product must be in the unit of the spacings, because the callers combine both under one
// square root.
double centre_distance_hz(const KbCompound* c, int i, int j, double frequency) {
    return std::fabs(c->centre_x[i] - c->centre_x[j]) * frequency;
}

}  // namespace

// Gives paired AB regions their unequal line ratios. Example: centres 0.04 apart at frequency 400
// are 16 Hz apart; with a coupling of 12, s = 12 / sqrt(144 + 256) = 0.6. The higher region gets
// 2.5 and 0.625, the lower one 0.625 and 2.5.
void kb_ab_roof_ratios(KbCompound* c, double frequency) {
    if (!c) return;
    const auto qualifies = [c](int i) {
        return c->npeaks[i] == 2 && (!std::strcmp(c->multip[i], "AB") || !std::strcmp(c->multip[i], "ab"));
    };
    // The two halves of an AB system share one coupling, so only regions whose first spacings
    // agree within 0.01 are paired.
    const auto partner = [c](int i, int j) { return std::fabs(c->spacing[j][0] - c->spacing[i][0]) < 0.01; };
    walk_pairs(c, qualifies, partner, [c, frequency](int i, int j) {
        const double d = centre_distance_hz(c, i, j, frequency);
        const double coupling = c->spacing[i][0];
        set_roof_ratios(c, i, j, coupling / std::sqrt(coupling * coupling + d * d), 1);
    });
}

void kb_abx_roof_ratios(KbCompound* c, double frequency) {
    if (!c) return;
    const auto qualifies = [c](int i) { return c->npeaks[i] == 4 && !std::strcmp(c->multip[i], "ABX(AB)"); };
    // Any two ABX(AB) regions may pair, so with more than two of them the region order alone
    // decides who belongs together. Each half has two lines, hence the 2 passed on.
    walk_pairs(c, qualifies, [](int, int) { return true; }, [c, frequency](int i, int j) {
        const double d = centre_distance_hz(c, i, j, frequency);
        const double s0 = c->spacing[i][0], s1 = c->spacing[i][1];
        set_roof_ratios(c, i, j, (s0 + s1) / std::sqrt(s1 * s1 + d * d), 2);
    });
}

// --- writing ---------------------------------------------------------------------------

void kb_write_topology(std::string& out, const KbCompound& c) {
    out += "TOPOLOGY_MATRIX\n";
    const int n = std::min(c.region_count, kKbMaxRegions);
    // Rows and columns run from last to first, and kb_read_topology fills them in the same order.
    // For two regions the lines are [1][1] [1][0], then [0][1] [0][0].
    for (int r = n - 1; r >= 0; --r) {
        for (int col = n - 1; col >= 0; --col) mv_appendf(out, "%d ", c.topology[r][col]);
        out += "\n";
    }
}

namespace {

// Returns -1 for the caller to pass on and names the field, so that the user can find the text to
// change.
int refuse_text(const KbCompound& c, const char* field) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "compound %s not written:\nits %s holds \"END\", \"#\", a double quote or a line break", c.name,
                  field);
    msg_info(text);
    return -1;
}

int check_compound_texts(const KbCompound& c) {
    const struct {
        const char* text;
        const char* field;
    } texts[] = {{c.name, "name"},
                 {c.comment, "comment"},
                 {c.vuvod_compound_name, "spectra-base name"},
                 {c.html_page, "web page"},
                 {c.prediction_file, "prediction file"}};
    for (const auto& t : texts)
        if (!kb_text_writable(t.text)) return refuse_text(c, t.field);
    for (int r = 0; r < std::min(c.region_count, kKbMaxRegions); ++r) {
        if (!kb_text_writable(c.region_name[r])) return refuse_text(c, "region name");
        // The code is written without quotes and read up to the next blank, so a blank inside it
        // would cut it short.
        if (!kb_text_writable(c.multip[r]) || std::strchr(c.multip[r], ' ')) return refuse_text(c, "multiplet code");
    }
    return 0;
}

// Writes the two lines that read_region expects: the bounds, then all other values on a single
// line. The order of the keys matters, since the reader takes the first place where a key's
// letters occur.
void write_region(std::string& out, const KbCompound& c, int r) {
    mv_appendf(out, "%s=%f,%f", "REGION", c.region_x1[r], c.region_x2[r]);
    // A y1 of 0 means that the region has no second dimension. The reader then finds two numbers
    // and leaves both y bounds at 0.
    if (c.region_y1[r] != 0.0) mv_appendf(out, ",%f,%f", c.region_y1[r], c.region_y2[r]);
    out += "\n";
    mv_appendf(out, "%s=%s ", "MULTIP", c.multip[r]);
    const int n_coup = std::clamp(c.n_coup[r], 0, kKbMaxSpacings);
    // With a first spacing of 0 the couplings are left out altogether, and the reader then finds
    // N_COUP as 0. Spacings are stored with two decimals, so finer digits do not survive.
    if (n_coup != 0 && c.spacing[r][0] != 0.0) {
        mv_appendf(out, "%s=%d %s=\"", "N_COUP", n_coup, "COUPLING");
        for (int i = 0; i < n_coup; ++i) mv_appendf(out, "%5.2f ", c.spacing[r][i]);
        out += "\" ";
    }
    // Only ARTIFICIAL needs its ratios in the file, as kb_region_pattern leaves them alone for
    // this code. RATIOS must come before KEEPRATIOS, which contains the same letters.
    if (!std::strcmp(c.multip[r], "ARTIFICIAL")) {
        const int lines = std::clamp(c.npeaks[r], 0, kKbMaxLines);
        mv_appendf(out, "%s=%d %s=\"", "NPEAKS", lines, "RATIOS");
        for (int i = 0; i < lines; ++i) mv_appendf(out, "%5.4f ", c.ratio[r][i]);
        out += "\" ";
    }
    // Omitted when empty, because value_start skips both quotes of an empty value and would take
    // the following key as the name.
    if (c.region_name[r][0]) mv_appendf(out, "%s=\"%s\" ", "NAME", c.region_name[r]);
    // INTENSITY goes before INTENSITY_C, so that a search for the shorter key meets its own value
    // first.
    mv_appendf(out, "%s=%d ", "INTENSITY", c.protons[r]);
    mv_appendf(out, "%s=%d ", "INTENSITY_C", c.protons_c[r]);
    mv_appendf(out, "%s=%f ", "T1", c.t1[r]);
    mv_appendf(out, "%s=%f ", "INT_FAC", c.int_fac[r]);
    mv_appendf(out, "%s=%d ", "QUANTIFY", c.quantify[r]);
    mv_appendf(out, "%s=%d ", "IDENTIFY", c.identify[r]);
    mv_appendf(out, "%s=%d ", "KEEPRATIOS", c.keep_ratios[r]);
    out += "\n";
}

}  // namespace

// Appends one compound without the closing END, which kb_write_all adds. The texts are checked
// before anything is appended, so a refusal leaves out unchanged.
int kb_write_compound(std::string& out, const char* target_folder, const KbCompound& c) {
    if (check_compound_texts(c) != 0) return -1;
    mv_appendf(out, "%s = \"%s\"\n", c.kind == 1 ? "METABOLITE" : "REFERENCE", c.name);
    if (c.comment[0]) mv_appendf(out, "%s = \"%s\"\n", "COMMENT", c.comment);
    const int regions = std::clamp(c.region_count, 0, kKbMaxRegions);
    mv_appendf(out, "%s = %d\n", "RESONANCES", regions);
    for (int r = 0; r < regions; ++r) write_region(out, c, r);
    if (c.vuvod_compound_name[0]) mv_appendf(out, "%s=\"%s\"\n", "VUVOD_COMPOUND_NAME", c.vuvod_compound_name);
    if (c.html_page[0]) mv_appendf(out, "%s=\"%s\"\n", "HTML_PAGE", c.html_page);
    // The file holds the bare name only, and read_prediction_file looks for it beside the
    // knowledge base; so the file is copied there unless it already is in that folder. Without a
    // target folder the entry is left out.
    if (target_folder && c.prediction_file[0]) {
        const std::string bare = kb_bare_name(c.prediction_file);
        const std::string from = kb_folder_of(c.prediction_file);
        if (from != target_folder) io_copy_file_to_dir(from.c_str(), target_folder, bare.c_str());
        mv_appendf(out, "%s=\"%s\"\n", "PREDICTION_FILE", bare.c_str());
    }
    if (c.mass != 0.0) mv_appendf(out, "%s=%.6f\n", "MASS", c.mass);
    kb_write_topology(out, c);
    if (c.min_linewidth != 0.0) mv_appendf(out, "%s=%f\n", "MIN_LINEWIDTH", c.min_linewidth);
    if (c.max_coupling != 0.0) mv_appendf(out, "%s=%f\n", "MAX_COUPLING", c.max_coupling);
    if (c.coupling_tolerance != 0.0) mv_appendf(out, "%s=%f\n", "COUPLING_TOLERANCE", c.coupling_tolerance);
    if (c.multiplet_intensity_tol != 0.0)
        mv_appendf(out, "%s=%f\n", "MULTIPLET_INTENSITY_TOL", c.multiplet_intensity_tol);
    // The reader searches for exactly this spelling, so it can only be changed in both places and
    // with regard to existing files.
    mv_appendf(out, "%s=%d\n", "MULITPLET_USE_INTENSITY_TOL", c.use_multiplet_intensity_tol);
    return 0;
}

// A refused compound returns before the file at path is replaced, so the stored knowledge base
// stays as it was. The list ends at its count or at the first null slot, whichever comes first.
int kb_write_all(const KbCompoundList& list, const char* path, const char* target_folder) {
    if (!path || !path[0]) return file_error("knowledge base could not be written", path);
    // Only remembered here; a failure is reported at the end together with a failed replacement,
    // under one message.
    const bool folder_made = io_make_parent_dir(path) == 0;
    std::string out;
    {
        MemoryStream header;
        if (!header.get()) return out_of_memory();
        write_file_header(header.get(), kKbFileTitle, list.header.version, path);
        if (!header.take(&out)) return out_of_memory();
    }
    for (int i = 0; i < list.count && list.compounds[i]; ++i) {
        if (kb_write_compound(out, target_folder, *list.compounds[i]) != 0) return -1;
        out += "END\n\n";
    }
    if (!folder_made || replace_file_atomically(path, out) != 0) {
        char text[400];
        std::snprintf(text, sizeof text, "%s could not be opened for %s access", path, "w");
        msg_info(text);
        return -1;
    }
    return 0;
}

// --- reading ---------------------------------------------------------------------------

int kb_read_topology(std::istream& in, KbCompound* c) {
    std::memset(c->topology, 0, sizeof c->topology);
    const int n = std::min(c->region_count, kKbMaxRegions);
    std::string line;
    for (int r = n - 1; r >= 0; --r) {
        // An END inside the matrix means that rows are missing. Going on would take the lines of
        // the next compound for rows.
        if (!kb_next_line(in, line) || has(line, "END")) return region_error(c, r, "topology matrix incomplete");
        std::istringstream words(line);
        // A row with too few numbers is accepted; the remaining entries stay 0 from the memset.
        std::string w;
        for (int col = n - 1; col >= 0 && (words >> w); --col)
            c->topology[r][col] = static_cast<int>(std::strtol(w.c_str(), nullptr, 10));
    }
    return 0;
}

namespace {

// One region's two lines.
int read_region(std::istream& in, KbCompound* c, int i, double threshold, const char* path) {
    std::string line;
    kb_next_line(in, line, kKbRegionLineMax);
    double bounds[4] = {};
    std::size_t p = value_start(line, "REGION");
    // Reads up to four numbers and stops at the first one not directly followed by a comma.
    // "REGION=1.30,1.35" gives x1 = 1.30 and x2 = 1.35, and both y bounds stay 0.
    for (int k = 0; k < 4 && p != std::string::npos && p < line.size(); ++k) {
        char* end = nullptr;
        bounds[k] = std::strtod(line.c_str() + p, &end);
        const std::size_t q = static_cast<std::size_t>(end - line.c_str());
        p = (q < line.size() && line[q] == ',') ? q + 1 : std::string::npos;
    }
    c->region_x1[i] = bounds[0];
    c->region_x2[i] = bounds[1];
    c->region_y1[i] = bounds[2];
    c->region_y2[i] = bounds[3];

    kb_next_line(in, line);
    KbInts int_value{line, path, {}};
    c->protons[i] = int_value("INTENSITY");
    c->protons_c[i] = int_value("INTENSITY_C");
    c->t1[i] = number_value(line, "T1");
    // The factor is 1 when the key is missing, unlike the other numbers of the line, which are
    // then 0.
    c->int_fac[i] = number_value(line, "INT_FAC", 1.0);
    c->quantify[i] = int_value("QUANTIFY");
    c->identify[i] = int_value("IDENTIFY");
    c->keep_ratios[i] = int_value("KEEPRATIOS");
    copy_bounded(c->region_name[i], kKbRegionNameSize, has(line, "NAME") ? quoted_value(line, "NAME") : "");
    int n_coup = int_value("N_COUP");
    double coupling = 0.0;
    std::string coupling_text;
    // Two forms are accepted: without N_COUP, COUPLING is one number meant for every gap; with
    // N_COUP it is a quoted list of that many numbers. A negative N_COUP is treated as no
    // couplings.
    if (n_coup == 0) {
        coupling = number_value(line, "COUPLING");
    } else if (n_coup < 0) {
        n_coup = 0;
    } else {
        if (n_coup > kKbMaxSpacings) return region_error(c, i, "more than 31 couplings");
        coupling_text = quoted_value(line, "COUPLING");
        coupling = std::strtod(coupling_text.c_str(), nullptr);
    }
    if (!int_value.ok()) return -1;
    // A region line without MULTIP counts as M, which gets the line count -1.
    std::string code = "M";
    if (const std::size_t m = value_start(line, "MULTIP"); m != std::string::npos) {
        const std::size_t end = line.find_first_of(" \t", m);
        code = line.substr(m, end == std::string::npos ? std::string::npos : end - m);
    }
    copy_bounded(c->multip[i], kKbMultipSize, code);
    // This count lasts only for ARTIFICIAL; for other codes kb_region_pattern sets its own. It is
    // still checked against the couplings and ratios here, whatever the code.
    c->npeaks[i] = int_value("NPEAKS");
    if (!int_value.ok()) return -1;
    if (c->npeaks[i] > 0) {
        if (c->npeaks[i] > kKbMaxLines) return region_error(c, i, "more than 32 lines in the multiplet");
        if (c->npeaks[i] != n_coup + 1) return region_error(c, i, "NPEAKS does not match N_COUP");
        const int found = split_numbers(quoted_value(line, "RATIOS"), c->ratio[i], kKbMaxLines);
        if (found != c->npeaks[i]) return region_error(c, i, "RATIOS do not match NPEAKS");
    }
    if (n_coup > 0) {
        c->n_coup[i] = n_coup;
        if (split_numbers(coupling_text, c->spacing[i], kKbMaxSpacings) != n_coup)
            return region_error(c, i, "COUPLING does not match N_COUP");
    }
    // Must follow the reading of code, spacings and ratios, since it may merge the spacings and
    // replace the ratios.
    if (kb_region_pattern(c, i, threshold) != 0) return -1;
    // The single coupling can be spread only now that the line count is known. MULTIP=T with
    // COUPLING=7.1 has three lines and gets two spacings of 7.1. The clamp turns the marker counts
    // -1 and -2 into no spacings.
    if (coupling != 0.0 && n_coup == 0) {
        c->n_coup[i] = std::clamp(c->npeaks[i] - 1, 0, kKbMaxSpacings);
        for (int k = 0; k < c->n_coup[i]; ++k) c->spacing[i][k] = coupling;
    }
    // The roof ratios need these centres to tell which region of a pair lies higher and how far
    // apart they are.
    c->centre_x[i] = (c->region_x1[i] + c->region_x2[i]) / 2.0;
    c->centre_y[i] = (c->region_y1[i] + c->region_y2[i]) / 2.0;
    return 0;
}

}  // namespace

int kb_read_regions(std::istream& in, KbCompound* c, double frequency, double threshold, const char* path) {
    if (c->region_count < 0 || c->region_count > kKbMaxRegions) {
        const int count = c->region_count;
        // Reset before failing, so that no one loops over the fixed-size region arrays with a
        // count they cannot hold.
        c->region_count = 0;
        char text[300];
        std::snprintf(text, sizeof text, "knowledge base: compound %s has %d resonances, at most %d are allowed",
                      c->name, count, kKbMaxRegions);
        msg_info(text);
        return -1;
    }
    for (int i = 0; i < c->region_count; ++i)
        if (read_region(in, c, i, threshold, path) != 0) return -1;
    // Only after the loop, because a region may pair with any later one, whose spacings and centre
    // must already be set.
    kb_ab_roof_ratios(c, frequency);
    kb_abx_roof_ratios(c, frequency);
    return 0;
}

namespace {

// PREDICTION_FILE: a bare name in the knowledge base's folder.
void read_prediction_file(KbCompound* c, const std::string& name, const std::string& folder) {
    c->prediction_file[0] = '\0';
    if (name.empty()) return;
    // A separator or ".." could lead out of the folder. The test is broad, so a name such as
    // "a..b" is ignored too. The compound itself is still read.
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "compound %s: prediction file %s ignored\nonly a file name in the knowledge base's folder is "
                      "accepted",
                      c->name, name.c_str());
        msg_info(text);
        return;
    }
    const std::string path = folder + "/" + name;
    // A file that does not exist or a path too long for the field leaves the entry empty without a
    // message, and a later write then omits it. Cutting the path would name a different file.
    if (file_exists(path) && path.size() < kKbTextSize) copy_bounded(c->prediction_file, kKbTextSize, path);
}

bool has_letter_or_digit(const std::string& line) {
    for (unsigned char ch : line)
        if (std::isalnum(ch)) return true;
    return false;
}

}  // namespace

// Reads the lines after a compound's heading until END or the end of the file; both count as
// success. The first key found in a line decides, and unknown lines are skipped. The values set
// first are the defaults for blocks that lack those keys.
int kb_read_block(std::istream& in, const char* path, KbCompound* c, double frequency, double threshold) {
    c->region_count = 0;
    c->work_value = 0.0;
    c->multiplet_intensity_tol = 0.3;
    c->use_multiplet_intensity_tol = 1;
    const std::string folder = kb_folder_of(path);
    std::string raw;
    while (kb_next_line(in, raw)) {
        if (!raw.empty() && raw[0] == '#') continue;
        const std::string line = kb_cleaned(raw);
        if (has(line, "END")) return 0;
        // Skips blank lines and lines made only of punctuation, such as rulers.
        if (!has_letter_or_digit(line)) continue;
        // Tested before the other keys, so that a comment that mentions one of them, such as MASS,
        // stays a comment.
        if (has(line, "COMMENT")) {
            copy_bounded(c->comment, kKbCommentSize, quoted_value(line, "COMMENT"));
        } else if (has(line, "RESONANCES")) {
            KbInts int_value{line, path, {}};
            c->region_count = int_value("RESONANCES");
            // kb_read_regions takes the lines directly after this one from the same stream, so the
            // loop continues behind the last region.
            if (!int_value.ok() || kb_read_regions(in, c, frequency, threshold, path) != 0) return -1;
        } else if (has(line, "VUVOD_COMPOUND_NAME")) {
            copy_bounded(c->vuvod_compound_name, kKbTextSize, quoted_value(line, "VUVOD_COMPOUND_NAME"));
        } else if (has(line, "HTML_PAGE")) {
            copy_bounded(c->html_page, kKbTextSize, quoted_value(line, "HTML_PAGE"));
        } else if (has(line, "PREDICTION_FILE")) {
            read_prediction_file(c, quoted_value(line, "PREDICTION_FILE"), folder);
        } else if (has(line, "MASS")) {
            c->mass = number_value(line, "MASS");
        } else if (has(line, "TOPOLOGY_MATRIX")) {
            if (kb_read_topology(in, c) != 0) return -1;
        } else if (has(line, "MIN_LINEWIDTH")) {
            c->min_linewidth = number_value(line, "MIN_LINEWIDTH");
        } else if (has(line, "MAX_COUPLING")) {
            c->max_coupling = number_value(line, "MAX_COUPLING");
        } else if (has(line, "COUPLING_TOLERANCE")) {
            c->coupling_tolerance = number_value(line, "COUPLING_TOLERANCE");
        } else if (has(line, "MULTIPLET_INTENSITY_TOL")) {
            c->multiplet_intensity_tol = number_value(line, "MULTIPLET_INTENSITY_TOL");
        } else if (has(line, "MULITPLET_USE_INTENSITY_TOL")) {
            KbInts int_value{line, path, {}};
            c->use_multiplet_intensity_tol = int_value("MULITPLET_USE_INTENSITY_TOL");
            if (!int_value.ok()) return -1;
        }
    }
    return 0;
}

namespace {

// Reads ahead through the stream, so the caller has to rewind it before the real reading. Cleaning
// each line first keeps a commented-out REFERENCE from counting.
bool file_has_reference(std::istream& in) {
    std::string line;
    while (kb_next_line(in, line)) {
        const std::size_t cut = line.find_first_of("\t\n");
        if (cut != std::string::npos) line.resize(cut);
        if (has(kb_cleaned(line), "REFERENCE")) return true;
    }
    return false;
}

}  // namespace

// Returns the number of compounds, 0 when a needed reference is missing, or -1 on failure or when
// the file holds no compound. The vector is emptied first and owns what is read; after -1 it may
// hold the compounds read before the error, so callers must go by the result.
int kb_read_file(const char* path, KbCompounds& compounds, KbCompoundList* list, int need_reference,
                 double frequency, double threshold) {
    compounds.clear();
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return -1;
    TextFileHeader header{};
    read_file_header(f, &header);
    std::fclose(f);
    // Only the header goes into the list; its compounds are not filled here.
    if (list) list->header = header;
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    if (need_reference) {
        if (!file_has_reference(in)) {
            msg_info("A reference needs to be defined in knowledge base.\n"
                     "Please add a reference or change a compound into reference");
            return 0;
        }
        // The search may have reached the end of the file, so the stream state is cleared before
        // going back to the start.
        in.clear();
        in.seekg(0);
    }
    std::string raw;
    while (kb_next_line(in, raw)) {
        const std::string line = kb_cleaned(raw);
        if (line.empty()) continue;
        // The header and other text between blocks contain neither key and are passed over. A line
        // holding both keys counts as METABOLITE.
        const char* key = has(line, "METABOLITE") ? "METABOLITE" : has(line, "REFERENCE") ? "REFERENCE" : nullptr;
        if (!key) continue;
        // Checked before the next compound is created, so exactly kKbMaxCompounds are allowed and
        // one more makes the whole read fail.
        if (static_cast<int>(compounds.size()) >= kKbMaxCompounds) {
            char text[80];
            std::snprintf(text, sizeof text, "maximum of %d compounds reached", kKbMaxCompounds);
            msg_info(text);
            return -1;
        }
        std::unique_ptr<KbCompound> c = kb_compound_new();
        if (!c) return -1;
        copy_bounded(c->name, kKbNameSize, quoted_value(line, key));
        if (kb_read_block(in, path, c.get(), frequency, threshold) != 0) return -1;
        // Same meaning as in kb_write_compound: 1 is written as METABOLITE, 0 as REFERENCE.
        c->kind = key[0] == 'M' ? 1 : 0;
        compounds.push_back(std::move(c));
    }
    if (compounds.empty()) return -1;
    // When a reference is required, the first compound in the file must have at least one region.
    if (need_reference && compounds[0]->region_count == 0) return -1;
    return static_cast<int>(compounds.size());
}
