/*
 * Converts a raw file of 16-bit or 32-bit integers, floats or doubles into a file of 32-bit
 * integers, leaving out a header of given length. io_convert_raw_file asks for missing names,
 * opens both files, checks that they differ and passes a BlockReader to the converter for the
 * kind. Integers keep their values in one pass; floating-point data take two, one to find the
 * largest magnitude and one to scale it to about 1,000,000. The output goes to a FileReplacement
 * that is committed only after every block was written.
 */
#include "data/h_proc_lib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/io_base.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"

namespace {

// A multiple of 2, 4 and 8, so no value is split between two blocks; the converters rely on this
// when they index a block from its start.
constexpr std::int64_t kBlock = 65536;
constexpr int kAccessRead = 0;
constexpr int kAccessReadWrite = 2;
constexpr char kFileSetting[] = "non_korvel_file";

// Closes a descriptor at scope end.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    // A copy would close the same descriptor number a second time, perhaps after the system had
    // given it to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Repeats an open interrupted by a signal. O_CLOEXEC keeps the descriptor from passing to programs
// started by exec; mode matters only together with O_CREAT.
int hproc_open_retry(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Compares device and inode, so links and different spellings of one path are recognised. If
// either descriptor cannot be examined, the files count as different.
bool hproc_same_file(int a, int b) {
    struct stat sa{}, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// value * scale truncated toward zero, kept inside the int32 range (a value
// that is not a number gives 0).
std::int32_t scaled(double value, double scale) {
    // The range is tested before the cast because converting a double outside the int32 range is
    // undefined. 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    const double v = std::trunc(value * scale);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Reads the payload block after block and hands each one to use(bytes, n).
// Returns 0, or 1 after a short read (reported).
struct BlockReader {
    int fd;
    const char* name;
    std::int64_t header;
    std::int64_t payload;
    int order;
    bool swap_words;  // read through the swapping read
    std::vector<std::byte> buffer = std::vector<std::byte>(kBlock);

    template <class F>
    int run(F&& use) {
        // Every run starts again right behind the header, which lets the floating-point converters
        // read the payload twice with the same reader.
        if (::lseek(fd, static_cast<off_t>(header), SEEK_SET) == static_cast<off_t>(-1)) {
            error_io(4, name, kAccessRead);
            return 1;
        }
        for (std::int64_t done = 0; done < payload;) {
            const std::int64_t n = std::min(kBlock, payload - done);
            std::int64_t got;
            if (swap_words) {
                got = io_read_swapped(fd, std::span<std::byte>(buffer), n, order);
            } else {
                got = 0;
                // read may deliver fewer bytes than asked for, so the block is filled in several
                // calls. End of file or an error leaves got below n, which is reported below.
                while (got < n) {
                    const ssize_t r = ::read(fd, buffer.data() + got, static_cast<std::size_t>(n - got));
                    if (r < 0 && errno == EINTR) continue;
                    if (r <= 0) break;
                    got += r;
                }
            }
            if (got != n) {
                error_io(4, name, kAccessRead);
                return 1;
            }
            // A nonzero result from use stops the reading at once, so a failed write ends the
            // conversion.
            if (use(buffer.data(), n) != 0) return 1;
            done += n;
        }
        return 0;
    }
};

// The words are in host order in memory; the converters pass the input's byte order for the
// output. An empty block succeeds without a write.
int write_words(int fd, const char* name, const std::vector<std::int32_t>& words, std::size_t count, int order) {
    const std::int64_t nbytes = static_cast<std::int64_t>(count) * 4;
    if (nbytes == 0) return 0;
    if (io_write_swapped(fd, std::span<const std::int32_t>(words.data(), count), nbytes, order) != nbytes) {
        error_io(5, name, kAccessReadWrite);
        return 1;
    }
    return 0;
}

// Reading and writing use the same byte order, so the values stay as they are and the visible
// effect is that the header is gone.
int convert_int32(BlockReader& in, int out_fd, const char* out_name) {
    std::vector<std::int32_t> words(kBlock / 4);
    return in.run([&](const std::byte* p, std::int64_t n) {
        const std::size_t count = static_cast<std::size_t>(n / 4);
        std::memcpy(words.data(), p, count * 4);
        return write_words(out_fd, out_name, words, count, in.order);
    });
}

// Each value doubles in size: a block of 65536 bytes holds 32768 values and is written as 131072
// bytes. An odd last byte of the payload is dropped by n / 2.
int convert_int16(BlockReader& in, int out_fd, const char* out_name) {
    std::vector<std::int32_t> words(kBlock / 2);
    const bool swap = in.order != io_host_byte_order();
    return in.run([&](const std::byte* p, std::int64_t n) {
        const std::size_t count = static_cast<std::size_t>(n / 2);
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char b[2];
            std::memcpy(b, p + 2 * i, 2);
            // This kind is read without swapping, so the byte order is settled here. On a
            // little-endian host the big-endian bytes FF FE become FE FF, which is -2, and the
            // assignment to a 32-bit word keeps the sign.
            if (swap) std::swap(b[0], b[1]);
            std::int16_t v;
            std::memcpy(&v, b, 2);
            words[i] = v;
        }
        return write_words(out_fd, out_name, words, count, in.order);
    });
}

// The doubles of a block read through the swapping read: each 32-bit half is
// in host order; in the other byte order the halves are exchanged too.
double double_at(const std::byte* p, std::size_t i, bool exchange_halves) {
    unsigned char b[8];
    std::memcpy(b, p + 8 * i, 8);
    // Bytes 0 to 7 of a double in the other order arrive from the swapping read as 3 2 1 0 7 6 5
    // 4; exchanging the halves gives 7 6 5 4 3 2 1 0, the full reversal.
    if (exchange_halves)
        for (int k = 0; k < 4; ++k) std::swap(b[k], b[k + 4]);
    double v;
    std::memcpy(&v, b, 8);
    return v;
}

int convert_float32(BlockReader& in, int out_fd, const char* out_name) {
    double largest = 0.0;
    morvena_info("Scanning file");
    std::vector<float> values(kBlock / 4);
    int r = in.run([&](const std::byte* p, std::int64_t n) {
        const int count = static_cast<int>(n / 4);
        if (count < 1) return 0;
        std::memcpy(values.data(), p, static_cast<std::size_t>(count) * 4);
        float lo = 0.0f, hi = 0.0f;
        float_array_min_max(values.data(), &lo, &hi, count);
        // The larger magnitude of minimum and maximum counts, since the extreme may be negative:
        // with -5 and 2 it is 5, the scale becomes 200000, and -5 is written as -1000000.
        largest = std::max({largest, std::fabs(static_cast<double>(lo)), std::fabs(static_cast<double>(hi))});
        return 0;
    });
    // Cleared before the result is tested, so the message also goes away after a failed read.
    clear_info_line();
    if (r != 0) return r;
    // Data that are all zero would divide by zero, so the scale is then 1 and zeros are written.
    const float scale = largest == 0.0 ? 1.0f : static_cast<float>(1000000.0 / largest);
    morvena_info("Writing (new) file");
    std::vector<std::int32_t> words(kBlock / 4);
    r = in.run([&](const std::byte* p, std::int64_t n) {
        const std::size_t count = static_cast<std::size_t>(n / 4);
        std::memcpy(values.data(), p, count * 4);
        for (std::size_t i = 0; i < count; ++i) words[i] = scaled(static_cast<double>(values[i] * scale), 1.0);
        return write_words(out_fd, out_name, words, count, in.order);
    });
    clear_info_line();
    return r;
}

int convert_float64(BlockReader& in, int out_fd, const char* out_name) {
    const bool exchange = in.order != io_host_byte_order();
    double largest = 0.0;
    int r = in.run([&](const std::byte* p, std::int64_t n) {
        const std::size_t count = static_cast<std::size_t>(n / 8);
        // std::max keeps its first argument when the second is not a number, so such values do not
        // disturb the maximum; scaled writes them as 0.
        for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(double_at(p, i, exchange)));
        return 0;
    });
    if (r != 0) return r;
    // value * 1,000,000 / largest: the largest becomes exactly 1,000,000.
    const double divisor = largest == 0.0 ? 1.0 : largest;
    const double times = largest == 0.0 ? 1.0 : 1000000.0;
    std::vector<std::int32_t> words(kBlock / 8);
    return in.run([&](const std::byte* p, std::int64_t n) {
        const std::size_t count = static_cast<std::size_t>(n / 8);
        for (std::size_t i = 0; i < count; ++i) words[i] = scaled(double_at(p, i, exchange) * times / divisor, 1.0);
        return write_words(out_fd, out_name, words, count, in.order);
    });
}

}  // namespace

// input and output are also results: a name typed at a prompt is left in the caller's buffer.
// Returns 0 when done or when nothing had to be done, -1 when the conversion could not start, and
// 1 when it failed once the replacement was being opened or written.
int io_convert_raw_file(char* input, std::size_t input_size, char* output, std::size_t output_size,
                        int kind, std::int64_t header_length, int order) {
    if (!input || !output || input_size < 2 || output_size < 2) return -1;
    if (!*input) {
        char proposal[kSettingsTextSize] = {};
        if (settings_load(kFileSetting, "%s", proposal) != 0 || !*proposal) str_copy_n(proposal, "???", sizeof proposal);
        if (prompt_text("Input file name : ", "Convert file into Korvel format", proposal, input, 70, input_size) == 0)
            return -1;
        settings_save(kFileSetting, "%s", input);
    }
    Fd in(hproc_open_retry(input, O_RDONLY));
    if (in.get() < 0) {
        error_io(2, input, kAccessRead);
        return -1;
    }
    // A header longer than the file makes this negative: 100 bytes with a header of 256 give -156,
    // and the call ends with -1 before an output is asked for.
    const std::int64_t payload = file_size(input) - header_length;
    if (header_length < 0 || payload < 0) return -1;

    if (!*output) {
        // 32-bit integers without a header need no conversion, so the input's own name is
        // proposed; the same-file test below then returns 0.
        const std::string proposal = kind == kRawInt32 && header_length == 0
                                         ? std::string(input)
                                         : make_companion_name(input, "korv");
        if (prompt_text("Output file name : ", "Store file in Korvel format", proposal.c_str(), output, 70,
                        output_size) == 0)
            return -1;
    }
    // Relies on the four kinds having consecutive values from kRawInt32 to kRawFloat64.
    const bool converting = kind >= kRawInt32 && kind <= kRawFloat64;
    const bool in_place_copy = kind == kRawInt32 && header_length == 0;
    // Opened without O_TRUNC, so an existing output keeps its contents here. The descriptor is
    // needed for the same-file test, which works on open files.
    Fd out(hproc_open_retry(output, O_RDWR | O_CREAT, 0666));
    if (out.get() < 0) {
        error_io(2, output, kAccessReadWrite);
        return -1;
    }
    if (hproc_same_file(in.get(), out.get())) {
        if (!converting || in_place_copy) return 0;  // nothing to do, the file stays
        // Writing into the file being read would overwrite input not read yet.
        file_error("Input and output are the same file", input);
        return -1;
    }
    if (!converting) return 0;
    // The converted data replace the output whole once all of them are written.
    FileReplacement replacement;
    if (replacement.open(output) != 0) {
        error_io(5, output, kAccessReadWrite);
        return 1;
    }
    // 16-bit data are read unswapped because the swapping read works on 32-bit words;
    // convert_int16 orders the bytes itself.
    BlockReader reader{in.get(), input, header_length, payload, order, kind != kRawInt16};
    const int fd = replacement.fd();
    int result = 1;
    switch (kind) {
        case kRawInt32: result = convert_int32(reader, fd, output); break;
        case kRawInt16: result = convert_int16(reader, fd, output); break;
        case kRawFloat32: result = convert_float32(reader, fd, output); break;
        default: result = convert_float64(reader, fd, output); break;
    }
    // Leaves before the commit, so a conversion that stopped midway does not become the output.
    if (result != 0) return result;
    if (replacement.commit() != 0) {
        error_io(5, output, kAccessReadWrite);
        return 1;
    }
    return 0;
}
