/*
 * Seals text files by appending a line with an MD5 digest, checks and strips such lines, and
 * writes and parses the "#! " header lines of result files. Creating and verifying both load the
 * file, narrow it with sealed_text and hand the result to digest_of, so a change to either helper
 * makes lines already written fail to verify. Listed files are fed after the text in the order
 * given, and that order is part of the digest. The line is appended after the digest is complete,
 * so a failure on the way leaves the file as it was.
 */
#include "data/checksum.h"

#include <fcntl.h>
#include <md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "data/dump_lib.h"
#include "data/korv_par_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/registry.h"

namespace {

constexpr std::string_view kChecksumMarker = "<!VEXACHECKSUM:";
// Two hex digits for each of the 16 digest bytes.
constexpr std::size_t kDigits = 32;
// Files are read in blocks of this size.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr const char* kProgressText = "Creating checksum";
constexpr std::size_t kParPathSize = 512;

// A file descriptor closed with the object.
class InputFile {
public:
    explicit InputFile(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads up to n bytes; the count (0 at the end), or -1 on an error.
ssize_t read_some(int fd, void* p, std::size_t n) {
    // A read interrupted by a signal before any data arrived is repeated instead of being reported
    // as an error.
    for (;;) {
        const ssize_t k = ::read(fd, p, n);
        if (k >= 0 || errno != EINTR) return k;
    }
}

// The block buffer of this thread's file reads.
std::span<std::uint8_t> read_block() {
    // One buffer per thread, reused by read_whole and feed_file. Its content lasts until the next
    // read on the same thread, so a caller must use up a block before it opens another file.
    thread_local std::vector<std::uint8_t> block(kBlockSize);
    return block;
}

std::optional<std::string> read_whole(const char* path) {
    if (!path || !*path) return std::nullopt;
    const InputFile in(path);
    if (in.fd() < 0) return std::nullopt;
    struct stat st{};
    std::string content;
    // The size just reserves memory. The loop below reads until the end is reported, so a file
    // that grows or whose size is unknown is still read in full.
    if (::fstat(in.fd(), &st) == 0 && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
    const std::span<std::uint8_t> block = read_block();
    for (;;) {
        const ssize_t n = read_some(in.fd(), block.data(), block.size());
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        content.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(n));
    }
    return content;
}

bool given(const char* text) { return text && *text; }

// The sealed text of content (up to its first NUL), narrowed by the markers
// and cut before a checksum line; nullopt when the start marker is missing.
std::optional<std::string_view> sealed_text(std::string_view content, const char* start_marker,
                                            const char* end_marker) {
    // Without a NUL find returns npos, and the minimum turns that into the full length.
    std::string_view text = content.substr(0, std::min(content.size(), content.find('\0')));
    if (given(start_marker)) {
        const auto at = text.find(start_marker);
        if (at == std::string_view::npos) return std::nullopt;
        // The start marker stays in the digested text, whereas the end marker is cut off with all
        // that follows it. A missing end marker is no error: the text then runs on to its end.
        text.remove_prefix(at);
    }
    if (given(end_marker)) {
        const auto at = text.find(end_marker);
        if (at != std::string_view::npos) text = text.substr(0, at);
    }
    const auto at = text.find(kChecksumMarker);
    // Drops the CR LF that append_line puts in front of the marker. For "abc", CR LF and the
    // marker, at is 5 and the text is "abc" again, the same bytes that were digested before the
    // line was added.
    if (at != std::string_view::npos) text = text.substr(0, at >= 2 ? at - 2 : 0);
    return text;
}

void update(MD5_CTX* digest, std::string_view bytes) {
    MD5Update(digest, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool feed_file(MD5_CTX* digest, const char* path) {
    if (!given(path)) return false;
    const InputFile in(path);
    if (in.fd() < 0) return false;
    const std::span<std::uint8_t> block = read_block();
    for (;;) {
        const ssize_t n = read_some(in.fd(), block.data(), block.size());
        if (n < 0) return false;
        if (n == 0) return true;
        MD5Update(digest, block.data(), static_cast<std::size_t>(n));
    }
}

// The data file, its procs, then proc2s unless the path names a 1D file,
// then proc3s unless it names a 2D file too.
bool feed_data_set(MD5_CTX* digest, const char* data_file) {
    if (!feed_file(digest, data_file)) return false;
    // The kind comes from the file name, not from the folders above it.
    std::string_view path = data_file;
    if (const std::size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    // Looks for the letters anywhere in the file name. A name with 1r stops after procs, one with
    // 2rr after proc2s, and another such as 3rrr goes on to proc3s.
    auto holds = [&](std::string_view a, std::string_view b) {
        return path.find(a) != std::string_view::npos || path.find(b) != std::string_view::npos;
    };
    char par[kParPathSize] = {};
    // par is rewritten in place by the later steps, each starting from the path the one before
    // left there, so the files must be fed in this order.
    if (par_procs_path(data_file, par, sizeof par) != 0 || !feed_file(digest, par)) return false;
    if (holds("1r", "1R")) return true;
    if (par_next_procs_path(par, sizeof par) != 0 || !feed_file(digest, par)) return false;
    if (holds("2rr", "2RR")) return true;
    return par_next_procs_path(par, sizeof par) == 0 && feed_file(digest, par);
}

std::string hex_digest(MD5_CTX* digest) {
    std::uint8_t bytes[MD5_DIGEST_LENGTH];
    MD5Final(bytes, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        // High half first: the byte 0xa5 becomes "a5".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

int append_line(const char* path, const std::string& digits) {
    if (!path) return -1;
    // With 32 digits the line takes 52 bytes: 2 for CR LF, 15 for the marker, 32 digits and 3 for
    // ">" and CR LF.
    const std::string line = "\r\n" + std::string(kChecksumMarker) + digits + ">\r\n";
    return append_file_whole(path, line);  // the whole line or nothing
}

// Digest of text and the listed files; nullopt when a file cannot be opened.
std::optional<std::string> digest_of(std::string_view text, std::span<const char* const> extra_files,
                                     std::span<const char* const> data_files) {
    MD5_CTX digest;
    MD5Init(&digest);
    update(&digest, text);
    // Data files are skipped when there are no extra files, for creating and verifying alike.
    if (!extra_files.empty() && checksum_add_data_files(&digest, extra_files, data_files) != 0) {
        hex_digest(&digest);  // finishes (and clears) the context
        return std::nullopt;
    }
    return hex_digest(&digest);
}

}  // namespace

int checksum_add_data_files(MD5Context* digest, std::span<const char* const> extra_files,
                            std::span<const char* const> data_files) {
    const int n = static_cast<int>(extra_files.size() + data_files.size());
    int step = 0;
    // Moves the progress to its final step on failure too, so that it does not stay at a partial
    // count.
    auto fail = [&] {
        show_progress(kProgressText, n, n);
        return -1;
    };
    for (const char* file : extra_files) {
        show_progress(kProgressText, step++, n);
        if (!feed_file(digest, file)) return fail();
    }
    for (const char* file : data_files) {
        show_progress(kProgressText, step++, n);
        // A null or empty name counts as a failure, not as an entry to skip.
        if (!given(file) || !feed_data_set(digest, file)) return fail();
    }
    show_progress(kProgressText, n, n);
    return 0;
}

// On a file that is already sealed this adds a further line behind the old one. The text still
// ends before the first line, so with the same markers and files the digits come out the same.
int checksum_line_create(const char* path, const char* start_marker, const char* end_marker,
                         std::span<const char* const> extra_files, std::span<const char* const> data_files) {
    const std::optional<std::string> content = read_whole(path);
    if (!content) return -1;
    const auto text = sealed_text(*content, start_marker, end_marker);
    if (!text) return -1;
    const auto digits = digest_of(*text, extra_files, data_files);
    if (!digits) return -1;
    return append_line(path, *digits);
}

int checksum_line_verify(const char* path, const char* start_marker, const char* end_marker,
                         std::span<const char* const> extra_files, std::span<const char* const> data_files) {
    const std::optional<std::string> content = read_whole(path);
    if (!content) return -1;
    const auto at = content->find(kChecksumMarker);
    if (at == std::string::npos) return -1;
    // In a file cut off within the digits this yields fewer than 32 characters, which then compare
    // as unequal.
    const std::string stored = content->substr(at + kChecksumMarker.size(), kDigits);
    // Cuts at the first checksum line before the markers are looked for, so a start or end marker
    // further down has no effect.
    const std::string_view before = std::string_view(*content).substr(0, at >= 2 ? at - 2 : 0);
    const auto text = sealed_text(before, start_marker, end_marker);
    if (!text) return -1;
    const auto digits = digest_of(*text, extra_files, data_files);
    // A listed file that cannot be read makes the seal invalid (0); -1 is kept for trouble with
    // the sealed file itself.
    if (!digits) return 0;
    return *digits == stored ? 1 : 0;
}

int checksum_line_remove(const char* path) {
    const std::optional<std::string> content = read_whole(path);
    if (!content) return -1;
    // Everything from the first checksum line to the end of the file goes, including later
    // checksum lines and any text between them.
    std::size_t cut = content->find(kChecksumMarker);
    if (cut == std::string::npos) return -1;
    // The line end in front of the line belongs to it (CR LF, or a LF left
    // by a line-end conversion).
    if (cut >= 2 && (*content)[cut - 2] == '\r' && (*content)[cut - 1] == '\n') cut -= 2;
    else if (cut >= 1 && (*content)[cut - 1] == '\n') cut -= 1;
    return io_replace_file(path, content->data(), cut);
}

int checksum_seal_files(std::span<const char* const> files) {
    if (files.empty() || !given(files[0])) return -1;
    // The first file is digested as it stands, before its line is added. Sealing it again
    // therefore takes in the earlier line and gives other digits.
    const auto digits = digest_of({}, files, {});
    if (!digits) return -1;
    return append_line(files[0], *digits);
}

// ------------------------------------------------------------ header lines

int write_file_header(std::FILE* stream, const char* title, const char* version, const char* file_name) {
    TextFileHeader header{};
    str_copy_n(header.title, title, sizeof header.title);
    str_copy_n(header.version, version, sizeof header.version);
    // The time is formatted in a buffer of the size time_string works with, then cut to the
    // header's 32-byte field.
    char time[kTimeStringSize] = {};
    time_string(time, sizeof time);
    str_copy_n(header.date, time, sizeof header.date);
    str_copy_n(header.user, text_header_user(), sizeof header.user);
    str_copy_n(header.host, text_header_host(), sizeof header.host);
    str_copy_n(header.file, file_name, sizeof header.file);
    return write_file_header_lines(stream, header);
}

int write_file_header_lines(std::FILE* stream, const TextFileHeader& header) {
    if (!stream) return 0;
    std::fprintf(stream, "#! TITLE   = %s\n", header.title);
    std::fprintf(stream, "#! VERSION = %s\n", header.version);
    std::fprintf(stream, "#! USER    = %s\n", header.user);
    std::fprintf(stream, "#! HOST    = %s\n", header.host);
    std::fprintf(stream, "#! DATE    = %s\n", header.date);
    std::fprintf(stream, "#! FILE    = %s\n", header.file);
    std::fputs("#!\n", stream);
    return 0;
}

// Sets each field to "unknown", then scans the lines from the start of the stream and overwrites a
// field when its key turns up with a value. The caller's read position is lost.
int read_file_header(std::FILE* stream, TextFileHeader* header) {
    if (!header) return 0;
    struct Key {
        const char* key;
        char* field;
        std::size_t size;
    };
    // The padding blanks belong to the keys and must match what write_file_header_lines prints.
    const Key keys[] = {
        {"#! TITLE   ", header->title, sizeof header->title},
        {"#! VERSION ", header->version, sizeof header->version},
        {"#! DATE    ", header->date, sizeof header->date},
        {"#! USER    ", header->user, sizeof header->user},
        {"#! HOST    ", header->host, sizeof header->host},
        {"#! FILE    ", header->file, sizeof header->file},
    };
    for (const Key& k : keys) str_copy_n(k.field, "unknown", k.size);
    if (!stream) return 0;
    std::rewind(stream);
    char line[1024];
    int matches = 0;
    while (matches < 6 && std::fgets(line, sizeof line, stream)) {
        line[std::strcspn(line, "\n")] = '\0';
        std::size_t len = std::strlen(line);
        // Files with CR LF line ends would otherwise keep the CR at the end of each value.
        if (len && line[len - 1] == '\r') line[--len] = '\0';
        for (const Key& k : keys) {
            const char* at = std::strstr(line, k.key);
            if (!at) continue;
            ++matches;
            const char* value = skip_assignment_chars(at + std::strlen(k.key));
            // The value ends at the first double quote or at the end of the line. An empty one
            // leaves "unknown" in place.
            const std::size_t n = std::strcspn(value, "\"");
            if (n == 0) continue;
            // Leaves room for the terminator: a title of 200 characters is cut to 127.
            const std::size_t kept = std::min(n, k.size - 1);
            std::memcpy(k.field, value, kept);
            k.field[kept] = '\0';
        }
    }
    return 0;
}
