// The compound information file of a spectra base.
#include <cstring>
#include <memory>
#include <span>

#include "data/io_base.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"

// Builds the path of a base's compound information file and loads that file whole into a byte
// vector in host byte order. The reader empties the output first and fills it only after tag, size
// and record count have passed, so a failed read leaves it empty.
std::string vuvod_compound_info_path(const char* base) {
    return std::string(base ? base : "") + "/vuvod.compound.info";
}

int read_compound_info_file(const char* path, int byte_order, std::vector<std::uint8_t>* out) {
    if (!out) return -1;
    out->clear();
    if (!path || !*path) return -1;
    std::size_t size = 0;
    const std::unique_ptr<char[]> bytes = file_read_all(path, &size);
    const std::size_t tag_size = sizeof(kCompoundInfoTag);
    if (!bytes || size < kCompoundInfoRecordSize || std::memcmp(bytes.get(), kCompoundInfoTag, tag_size) != 0) {
        return -1;
    }
    // The record count stands in every record; the file must hold them all.
    std::int32_t count = 0;
    std::memcpy(&count, bytes.get() + offsetof(CompoundInfoRecord, count), sizeof count);
    std::vector<std::uint8_t> file(bytes.get(), bytes.get() + size);
    // The count read above is still in file order here, so it has to be taken again from the
    // swapped copy.
    if (byte_order != io_host_byte_order()) {
        io_swap_bytes(std::as_writable_bytes(std::span<std::uint8_t>(file)));
        std::memcpy(&count, file.data() + offsetof(CompoundInfoRecord, count), sizeof count);
    }
    // Widened to 64 bits so that a huge count cannot wrap and pass; bytes after the last record
    // are accepted.
    if (count < 0 || static_cast<std::uint64_t>(count) * kCompoundInfoRecordSize > size) return -1;
    *out = std::move(file);
    return 0;
}
