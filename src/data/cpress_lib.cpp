#include "data/cpress_lib.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "data/fb_lib.h"
#include "toolkit/err_lib.h"

namespace {

std::int32_t swap_word(std::int32_t w) {
    auto u = static_cast<std::uint32_t>(w);
    u = (u >> 24) | ((u >> 8) & 0x0000ff00u) | ((u << 8) & 0x00ff0000u) | (u << 24);
    return static_cast<std::int32_t>(u);
}

void swap_span(std::span<std::int32_t> words) {
    for (auto& w : words) w = swap_word(w);
}

bool host_is_big_endian() {
    const std::uint32_t one = 1;
    unsigned char b = 0;
    std::memcpy(&b, &one, 1);
    return b == 0;
}

bool needs_swap(const SpectrumHeader* h) {
    return static_cast<int>(h->BYTORDP != 0) != static_cast<int>(host_is_big_endian());
}

}  // namespace

void cpr_fill_header(std::span<std::int32_t, kCprHeaderWords> header) {
    std::fill(header.begin(), header.end(), 0);
    header[0] = kCprTag;
    header[1] = header[2] = header[3] = 1024;
}

std::int64_t cpr_encode(std::span<const std::int32_t> in, std::span<std::int32_t> out,
                        std::int32_t t) {
    const std::int64_t thr = t;
    const std::int64_t run_limit = std::max<std::int64_t>(thr, 1);
    const std::size_t n = in.size();
    std::size_t o = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t w = in[i];
        if (w >= kCprEndWord) {
            if (o >= out.size()) return -1;
            out[o++] = kCprReserved;
            ++i;
            continue;
        }
        if (w > thr || w < -thr) {
            if (o >= out.size()) return -1;
            out[o++] = static_cast<std::int32_t>(w);
            ++i;
            continue;
        }
        // A run of zeros: this word and every following one of magnitude
        // below max(t, 1).
        std::int64_t count = 1;
        ++i;
        while (i < n && count < INT32_MAX) {
            const std::int64_t x = in[i];
            if (x >= run_limit || x <= -run_limit) break;
            ++count;
            ++i;
        }
        if (count == 1) {
            if (o >= out.size()) return -1;
            out[o++] = 0;
        } else {
            if (o + 2 > out.size()) return -1;
            out[o++] = kCprRunMarker;
            out[o++] = static_cast<std::int32_t>(count);
        }
    }
    return static_cast<std::int64_t>(o);
}

std::int64_t cpr_decode(std::span<const std::int32_t> in, std::span<std::int32_t> out,
                        std::int64_t* used) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < in.size()) {
        const std::int32_t w = in[i++];
        if (w == kCprEndWord) {
            if (used) *used = static_cast<std::int64_t>(i);
            return static_cast<std::int64_t>(o);
        }
        if (w != kCprRunMarker) {
            if (o >= out.size()) return -1;
            out[o++] = w;
            continue;
        }
        if (i >= in.size()) return -1;
        const std::int32_t c = in[i++];
        if (c < 0 || static_cast<std::size_t>(c) > out.size() - o) return -1;
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(o), c, 0);
        o += static_cast<std::size_t>(c);
    }
    return -1;  // no end word
}

int cpr_header_size(const SpectrumHeader* dataset, std::int64_t* size, std::int64_t* count) {
    int axes = 0;
    switch (dataset->dim_code) {
        case 2:
        case 64: axes = 2; break;
        case 4: axes = 3; break;
        case 8: axes = 4; break;
        default: return -1;
    }
    std::int64_t n = 1;
    for (int k = 0; k < axes; ++k) {
        const std::int64_t si = dataset->SI[k];
        const std::int64_t xd = dataset->XDIM[k];
        if (si <= 0 || xd <= 0 || si % xd != 0) return -1;
        n *= si / xd;
        if (n > (std::int64_t{1} << 40)) break;
    }
    if (count) *count = n;
    if (size) *size = kCprHeaderBytes + 8 * n;
    return n > kCprMaxTiles ? -1 : 0;
}

int cpr_read_table(const SpectrumHeader* dataset, const char* name, std::FILE* file,
                   CprTable* table) {
    std::int64_t bytes = 0;
    std::int64_t n = 0;
    if (cpr_header_size(dataset, &bytes, &n) != 0) {
        file_error(n > kCprMaxTiles ? kCprTooManyTiles : kCprIllegal2dFormat, name);
        return -1;
    }
    table->words.assign(static_cast<std::size_t>(bytes / 4), 0);
    table->bytes = bytes;
    table->tile_count = n;
    table->swap = needs_swap(dataset);
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) {
        error_io(9, name, 0);
        return -1;
    }
    table->file_size = st.st_size;
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fread(table->words.data(), 4, table->words.size(), file) != table->words.size()) {
        error_io(4, name, 0);
        return -1;
    }
    if (table->swap) swap_span(table->words);
    if (table->words[0] != kCprTag) {
        file_error(kCprIllegal2dFormat, name);
        return -1;
    }
    const std::int64_t max_len = static_cast<std::int64_t>(dataset->submatrix_bytes) + 16;
    for (std::int64_t s = 0; s < n; ++s) {
        const std::int64_t off = table->words[static_cast<std::size_t>(16 + 2 * s)];
        const std::int64_t len = table->words[static_cast<std::size_t>(17 + 2 * s)];
        if (off < bytes || len < 4 || len % 4 != 0 || len > max_len ||
            off + len > table->file_size) {
            file_error(kCprIllegal2dFormat, name);
            return -1;
        }
    }
    return 0;
}

int cpr_table_entry(const CprTable& table, std::int64_t s, std::int64_t* offset,
                    std::int64_t* length) {
    if (s < 0 || s >= table.tile_count ||
        static_cast<std::size_t>(17 + 2 * s) >= table.words.size())
        return -1;
    *offset = table.words[static_cast<std::size_t>(16 + 2 * s)];
    *length = table.words[static_cast<std::size_t>(17 + 2 * s)];
    return 0;
}
