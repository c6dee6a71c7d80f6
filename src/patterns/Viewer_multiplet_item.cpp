// The stored multiplet item: a text file beside the data file, one
// MULTIPLET_1D block per multiplet with the blocks of its components inside.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "patterns/Viewer_multiplet.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/SQLinterface.h"

namespace {

constexpr char kBlockKeyword[] = "MULTIPLET_1D";
constexpr char kBlockEnd[] = "END";

// --- writing -------------------------------------------------------------------------

void append_format(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer first. vsnprintf returns the length it needed, so a longer result,
// such as %f of 1e300 with its more than 300 characters, is formatted again into a string of that
// size plus the terminator. The argument list is used up by the first pass and has to be started
// anew.
void append_format(std::string* text, const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        text->append(buffer, static_cast<std::size_t>(n));
        return;
    }
    std::string wide(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(wide.data(), wide.size(), format, args);
    va_end(args);
    text->append(wide.data(), static_cast<std::size_t>(n));
}

// One line of key and values. At most n values are written, fewer when the vector is shorter, and
// the key is written even when there are none.
template <typename T>
void append_values(std::string* text, const char* key, const std::vector<T>& values, std::size_t n,
                   const char* format) {
    text->append(key);
    for (std::size_t k = 0; k < n && k < values.size(); ++k) append_format(text, format, values[k]);
    text->push_back('\n');
}

// --- reading -------------------------------------------------------------------------

// How a block ended: a record; no record (the block had no lines); bad
// counts or nesting (no record for the whole tree); no memory.
enum class BlockResult { record, none, bad, no_memory };

// atoi / atof of a value: the leading numeric part, none gives 0.
long long read_integer(std::string_view value) {
    const std::string text(value);
    return std::strtoll(text.c_str(), nullptr, 10);
}

double read_real(std::string_view value) {
    const std::string text(value);
    return std::strtod(text.c_str(), nullptr);
}

// Checked before a count from the file is narrowed or used to size an array.
bool count_in_range(long long n) { return n >= 0 && n <= kMultipletMaxCount; }

// Up to the array's size of blank-separated numbers into values.
template <typename T>
void read_values(std::string_view value, std::vector<T>* values, bool integers) {
    // The array must already have its size from the count line. Too few numbers leave the
    // remaining entries as they are: n_peaks=3 with peak_index=10 20 gives 10, 20, 0. Surplus
    // numbers are ignored.
    const std::string text(value);
    const char* p = text.c_str();
    for (std::size_t k = 0; k < values->size(); ++k) {
        char* end = nullptr;
        const double v = integers ? static_cast<double>(std::strtoll(p, &end, 10)) : std::strtod(p, &end);
        if (end == p) break;
        (*values)[k] = static_cast<T>(v);
        p = end;
    }
}

// The raw rest of a line after its key (leading blanks and controls of the
// line dropped, a final CR cut), for the free-text values.
std::string_view raw_value(std::string_view raw, std::size_t key_length) {
    std::size_t start = 0;
    while (start < raw.size() && static_cast<unsigned char>(raw[start]) < 33) ++start;
    // The bound matters because remove_prefix past the end is undefined. For two blanks, name=a b
    // and a CR, start is 2 and the key 5 long, which leaves a b.
    raw.remove_prefix(std::min(raw.size(), start + key_length));
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

bool starts_with(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// pos points at the caller's position, so a nested block goes on where its parent stopped and the
// parent resumes behind it.
struct BlockReader {
    std::string_view text;
    std::size_t* pos;
};

// Declared early because the parser is recursive: parse_block calls read_key, which calls
// read_components, which calls parse_block one level deeper.
BlockResult parse_block(BlockReader& r, Multiplet* out, int level);

// The components after an "n_multiplet=" line.
BlockResult read_components(BlockReader& r, Multiplet* m, long long wanted, int level) {
    m->sub.clear();
    int count = 0;
    for (long long k = 0; k < wanted; ++k) {
        Multiplet component;
        const BlockResult result = parse_block(r, &component, level + 1);
        // Fewer components than announced is accepted, and n_multiplet then gets the number really
        // read; a bad one or lack of memory drops the whole tree.
        if (result == BlockResult::none) break;
        if (result != BlockResult::record) return result;
        if (add_multiplet(&m->sub, &count, component, 0) != 0) return BlockResult::no_memory;
    }
    m->n_multiplet = static_cast<int32_t>(m->sub.size());
    return BlockResult::record;
}

// One "key=value" line of a block. false when a count is out of range or a
// component tree is bad (*sub_result says which).
bool read_key(BlockReader& r, Multiplet* m, std::string_view line, std::string_view raw, int level,
              BlockResult* sub_result) {
    auto value = [&](std::string_view key) { return line.substr(key.size()); };
    // Each key is matched with its equals sign, so intensity= does not catch an intensity_sum=
    // line and the order of the tests is free. Unknown keys are skipped.
    if (starts_with(line, "depth=")) {
        m->depth = static_cast<int32_t>(read_integer(value("depth=")));
    } else if (starts_with(line, "n_peaks=")) {
        const long long n = read_integer(value("n_peaks="));
        if (!count_in_range(n)) return (*sub_result = BlockResult::bad, false);
        // This line sizes the per-peak arrays and fills them with zeros, so it has to come before
        // the peak_index, s and intensity lines; ahead of it, they have nothing to fill.
        m->n_peaks = static_cast<int32_t>(n);
        const auto size = static_cast<std::size_t>(n);
        m->peak_index.assign(size, 0);
        m->s = n != 0 ? std::make_shared<std::vector<float>>(size, 0.0f) : nullptr;
        m->intensity.assign(size, 0.0);
    } else if (starts_with(line, "peak_index=")) {
        read_values(value("peak_index="), &m->peak_index, true);
    } else if (starts_with(line, "s=")) {
        if (m->s) read_values(value("s="), m->s.get(), false);
    } else if (starts_with(line, "intensity=")) {
        read_values(value("intensity="), &m->intensity, false);
    } else if (starts_with(line, "intensity_sum=")) {
        m->intensity_sum = read_real(value("intensity_sum="));
    } else if (starts_with(line, "center=")) {
        m->center = static_cast<float>(read_real(value("center=")));
    } else if (starts_with(line, "n_coupling=")) {
        const long long n = read_integer(value("n_coupling="));
        if (!count_in_range(n)) return (*sub_result = BlockResult::bad, false);
        m->n_coupling = static_cast<int32_t>(n);
        m->coupling.assign(static_cast<std::size_t>(n), 0.0);
    } else if (starts_with(line, "coupling=")) {
        read_values(value("coupling="), &m->coupling, false);
    } else if (starts_with(line, "lsq=")) {
        m->lsq = read_real(value("lsq="));
    } else if (starts_with(line, "description=")) {
        m->description = multiplet_kind_for_code(static_cast<int>(read_integer(value("description="))));
    } else if (starts_with(line, "name=")) {
        // Free text comes from the raw line, not from the cleaned one, and is cut to the size of
        // the field.
        str_copy_n(m->name, raw_value(raw, std::strlen("name=")), sizeof m->name);
    } else if (starts_with(line, "j_info=")) {
        str_copy_n(m->j_info, raw_value(raw, std::strlen("j_info=")), sizeof m->j_info);
    } else if (starts_with(line, "n_multiplet=")) {
        const long long n = read_integer(value("n_multiplet="));
        if (!count_in_range(n)) return (*sub_result = BlockResult::bad, false);
        m->n_multiplet = 0;
        if (n != 0) {
            *sub_result = read_components(r, m, n, level);
            if (*sub_result != BlockResult::record) return false;
        }
    }
    return true;
}

BlockResult parse_block(BlockReader& r, Multiplet* out, int level) {
    *out = Multiplet{};
    // The outermost block is level 0. The limit bounds the recursion on deeply nested text.
    if (level > kMultipletMaxDepth) return BlockResult::bad;
    std::string_view raw;
    bool found = false;
    while (next_line(r.text, r.pos, &raw)) {
        // Lines ahead of the keyword are skipped, whatever they hold.
        if (raw.find(kBlockKeyword) != std::string_view::npos) {
            found = true;
            break;
        }
    }
    if (!found) return BlockResult::none;
    try {
        std::string cleaned;
        // The end of the text closes a block just as END does.
        while (next_line(r.text, r.pos, &raw)) {
            cleaned.assign(raw);
            str_clean_line(cleaned.data());
            // The cleaning works on the characters in place and may shorten them; the string's
            // size has to follow its terminator, or the comparison with END would fail.
            cleaned.resize(std::strlen(cleaned.c_str()));
            if (cleaned == kBlockEnd) break;
            BlockResult sub_result = BlockResult::record;
            if (!read_key(r, out, cleaned, raw, level, &sub_result)) {
                *out = Multiplet{};
                return sub_result;
            }
        }
    } catch (const std::bad_alloc&) {
        *out = Multiplet{};
        return BlockResult::no_memory;
    }
    // A block without peaks is no record, and both read_components and read_multiplets stop
    // reading at it.
    if (out->n_peaks == 0) {
        *out = Multiplet{};
        return BlockResult::none;
    }
    return BlockResult::record;
}

std::string item_path(const SpectrumHeader* header) { return make_companion_name(header->path, kMultipletItemName); }

}  // namespace

// Gives the next non-empty line without its newline and moves *pos behind it. For the text a, two
// newlines, b the calls return a with *pos 2, then b with *pos 4, then false. A CR stays in the
// line.
bool next_line(std::string_view text, std::size_t* pos, std::string_view* line) {
    while (*pos < text.size()) {
        const std::size_t start = *pos;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        *pos = end < text.size() ? end + 1 : end;
        // The buffer may end in the reader's zero byte.
        std::string_view candidate = text.substr(start, end - start);
        const std::size_t zero = candidate.find('\0');
        if (zero != std::string_view::npos) candidate = candidate.substr(0, zero);
        if (candidate.empty()) continue;
        *line = candidate;
        return true;
    }
    return false;
}

void format_multiplet(std::string* text, const Multiplet& m) {
    const std::size_t lines = static_cast<std::size_t>(std::max(m.n_peaks, 0));
    // Taking the smaller of count and stored size keeps the n_multiplet line equal to the number
    // of blocks written after it.
    const std::size_t components = std::min(static_cast<std::size_t>(std::max(m.n_multiplet, 0)), m.sub.size());
    static const std::vector<float> kNoPositions;
    append_format(text, "%s\n", kBlockKeyword);
    append_format(text, "%s%d\n", "depth=", m.depth);
    // Counts go out before their arrays, since the reader sizes the arrays from them. %f keeps six
    // decimals, so 0.0000004 is stored as 0.000000.
    append_format(text, "%s%d\n", "n_peaks=", m.n_peaks);
    if (!m.peak_index.empty()) append_values(text, "peak_index=", m.peak_index, lines, "%d ");
    append_values(text, "s=", m.s ? *m.s : kNoPositions, lines, "%f ");
    append_values(text, "intensity=", m.intensity, lines, "%f ");
    append_format(text, "%s%f\n", "intensity_sum=", m.intensity_sum);
    append_format(text, "%s%f\n", "center=", static_cast<double>(m.center));
    append_format(text, "%s%d\n", "n_coupling=", m.n_coupling);
    append_values(text, "coupling=", m.coupling, static_cast<std::size_t>(std::max(m.n_coupling, 0)), "%f ");
    append_format(text, "%s%f\n", "lsq=", m.lsq);
    append_format(text, "%s%d\n", "description=", multiplet_kind_code(m.description));
    // strnlen stops at the field's size, should the name fill it without a terminator.
    text->append("name=").append(m.name, strnlen(m.name, sizeof m.name)).push_back('\n');
    text->append("j_info=").append(m.j_info, strnlen(m.j_info, sizeof m.j_info)).push_back('\n');
    append_format(text, "%s%d\n", "n_multiplet=", static_cast<int>(components));
    // Components are nested ahead of this block's END, directly after their count, where the
    // reader expects them.
    for (std::size_t k = 0; k < components; ++k) format_multiplet(text, m.sub[k]);
    append_format(text, "%s\n", kBlockEnd);
}

int format_multiplets(const Multiplet* list, int count, std::string* text) {
    if (text == nullptr) return -1;
    try {
        // Built apart and swapped in at the end, so the caller's text is unchanged when memory
        // runs out. A null list gives the marker line alone.
        std::string built;
        built.append(kMultipletItemMarker).push_back('\n');
        for (int k = 0; list != nullptr && k < count; ++k) format_multiplet(&built, list[k]);
        text->swap(built);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    return 0;
}

// 1 for a record, 0 when none follows or the block is bad, -1 when memory ran out. A caller
// looping over records cannot tell the end of the text from a bad block.
int parse_multiplet(std::string_view text, std::size_t* pos, Multiplet* out) {
    if (pos == nullptr || out == nullptr) return 0;
    BlockReader reader{text, pos};
    switch (parse_block(reader, out, 0)) {
        case BlockResult::record: return 1;
        case BlockResult::no_memory: return -1;
        case BlockResult::none:
        case BlockResult::bad: break;
    }
    return 0;
}

int read_multiplets(const SpectrumHeader* header, std::vector<Multiplet>* list, int* count) {
    if (header == nullptr || list == nullptr) return -1;
    const std::string path = item_path(header);
    const std::int64_t size = sql_file_size(header, path.c_str());
    // An empty item is no error: list and *count stay as they are.
    if (size < 1) return 0;
    try {
        std::vector<std::byte> buffer(static_cast<std::size_t>(size) + 1, std::byte{0});
        if (io_read_data_file(header, path.c_str(), std::span<std::byte>(buffer), size, 1) < 0) return -1;
        const std::string_view text(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(size));
        std::size_t pos = 0;
        std::string_view first;
        if (!next_line(text, &pos, &first) || first.find(kMultipletItemMarker) == std::string_view::npos) return -1;
        init_multiplet_kinds(nullptr, nullptr);
        // The records are collected apart so that the list stays as it was
        // when memory runs out.
        std::vector<Multiplet> read;
        int read_count = 0;
        for (;;) {
            Multiplet m;
            const int result = parse_multiplet(text, &pos, &m);
            if (result < 0) return -1;
            if (result == 0) break;
            if (add_multiplet(&read, &read_count, m, 0) != 0) return -1;
        }
        // Reserving first means push_back need not grow the list, so running out of memory cannot
        // leave it half extended.
        list->reserve(list->size() + read.size());
        for (Multiplet& m : read) list->push_back(std::move(m));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The whole list is counted: 2 entries before and 3 read give 5.
    if (count != nullptr) *count = static_cast<int>(list->size());
    return 0;
}

// Returns the bytes written or -1. An empty list removes the item and also returns -1, so that
// value alone does not mean a failed write.
int write_multiplets(const SpectrumHeader* header, int count, const Multiplet* list) {
    if (header == nullptr) return -1;
    const std::string path = item_path(header);
    if (count < 1 || list == nullptr) {
        io_delete_file(header, path.c_str());
        return -1;
    }
    std::string text;
    if (format_multiplets(list, count, &text) != 0) return -1;
    const auto bytes = std::as_bytes(std::span<const char>(text.data(), text.size()));
    const std::int64_t written =
        io_write_data_file(header, path.c_str(), bytes, static_cast<std::int64_t>(text.size()), 1);
    return written < 0 ? -1 : static_cast<int>(written);
}
