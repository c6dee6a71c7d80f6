#pragma once
// Foreign binary files: a bounds-checked reader of fields in a stated byte
// order, and the conversion of raw number files into data files of 32-bit
// integers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// Reads fields one by one from a byte range in a fixed byte order (0
// little-endian, 1 big-endian). Every read checks the bytes left first; a
// read that does not fit takes nothing, leaves the position and returns
// false. Nothing is read by copying a struct.
class ByteCursor {
public:
    ByteCursor() = default;
    ByteCursor(std::span<const std::byte> data, int order) : data_(data), order_(order) {}

    std::size_t size() const { return data_.size(); }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return data_.size() - pos_; }

    // Moves to an absolute position (at most size()).
    bool seek(std::size_t pos) {
        if (pos > data_.size()) return false;
        pos_ = pos;
        return true;
    }
    bool skip(std::size_t n) {
        if (n > left()) return false;
        pos_ += n;
        return true;
    }
    // n raw bytes as they stand.
    bool bytes(void* out, std::size_t n) {
        if (n > left()) return false;
        if (n) std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    // A cursor over the next n bytes (same order); this one moves past them.
    bool sub(std::size_t n, ByteCursor* out) {
        if (n > left()) return false;
        *out = ByteCursor(data_.subspan(pos_, n), order_);
        pos_ += n;
        return true;
    }

    bool u8(std::uint8_t* v) { return bytes(v, 1); }
    bool i8(std::int8_t* v) { return bytes(v, 1); }
    bool i16(std::int16_t* v) { return integer(v); }
    bool u16(std::uint16_t* v) { return integer(v); }
    bool i32(std::int32_t* v) { return integer(v); }
    bool u32(std::uint32_t* v) { return integer(v); }
    bool i64(std::int64_t* v) { return integer(v); }
    bool f32(float* v) {
        std::uint32_t bits = 0;
        if (!integer(&bits)) return false;
        std::memcpy(v, &bits, sizeof bits);
        return true;
    }
    bool f64(double* v) {
        std::uint64_t bits = 0;
        if (!integer(&bits)) return false;
        std::memcpy(v, &bits, sizeof bits);
        return true;
    }

private:
    template <class T>
    bool integer(T* v) {
        constexpr std::size_t n = sizeof(T);
        if (n > left()) return false;
        std::uint64_t x = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = order_ == 0 ? n - 1 - i : i;
            x = (x << 8) | p[k];
        }
        *v = static_cast<T>(x);
        pos_ += n;
        return true;
    }

    std::span<const std::byte> data_;
    std::size_t pos_ = 0;
    int order_ = 0;
};

// Source kinds of io_convert_raw_file.
inline constexpr int kRawInt32 = 1;
inline constexpr int kRawInt16 = 2;
inline constexpr int kRawFloat32 = 3;
inline constexpr int kRawFloat64 = 4;

// Converts the foreign file input (header_length bytes skipped, elements of
// the source kind in byte order `order`) into the data file output: int32
// elements in the same byte order; floating-point values scaled so that the
// largest magnitude becomes 1,000,000. An empty input or output name is asked
// for (the buffers hold input_size / output_size bytes). 0 done; 1 a block
// could not be read or written (reported, output incomplete); -1 cancelled,
// input unreadable or shorter than its header, output not openable, or input
// and output the same file (allowed only for kind 1 with no header, which
// leaves the file as it is).
int io_convert_raw_file(char* input, std::size_t input_size, char* output, std::size_t output_size,
                        int kind, std::int64_t header_length, int order);
