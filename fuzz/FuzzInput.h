// Decoding of fuzz data into host calls: integers, parameter indices around and beyond the
// parameter count, float bit patterns with every IEEE special, texts of random bytes. Running
// out of data reads zeros, so every input decodes to a finite call sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace rbfuzz {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }

    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | (static_cast<std::uint32_t>(u16()) << 16);
    }

    // A parameter index: mostly valid ones, then the count and one beyond, then the far ends.
    std::uint32_t index(std::uint32_t count) {
        switch (u8() % 8) {
            case 0:
                return count;
            case 1:
                return count + 1;
            case 2:
                return 0xFFFFFFFFu;
            case 3:
                return 0x80000000u;
            case 4:
                return u32();
            default:
                return count == 0 ? 0 : u8() % count;
        }
    }

    // Float bits: NaNs, infinities, denormals, the largest finite values, ordinary values and
    // raw patterns.
    float value() {
        std::uint32_t bits = 0;
        switch (u8() % 12) {
            case 0:
                bits = 0x7FC00000u;
                break;  // quiet NaN
            case 1:
                bits = 0xFF800001u;
                break;  // negative signalling NaN
            case 2:
                bits = 0x7F800000u;
                break;  // +infinity
            case 3:
                bits = 0xFF800000u;
                break;  // -infinity
            case 4:
                bits = 0x00000001u;
                break;  // smallest denormal
            case 5:
                bits = 0x807FFFFFu;
                break;  // largest negative denormal
            case 6:
                bits = 0x7F7FFFFFu;
                break;  // largest finite
            case 7:
                bits = 0xFF7FFFFFu;
                break;  // most negative finite
            case 8:
                bits = u32();
                break;
            default: {
                static const float ordinary[] = {0.0f, 0.5f, 0.51f, 1.0f, -1.0f, 7.3f,
                                                 2.5f, 8.6f, -0.2f, 1.7f, 0.03f, 12.0f};
                return ordinary[u8() % (sizeof ordinary / sizeof ordinary[0])];
            }
        }
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    double seconds() {
        switch (u8() % 6) {
            case 0:
                return std::numeric_limits<double>::quiet_NaN();
            case 1:
                return std::numeric_limits<double>::infinity();
            case 2:
                return -std::numeric_limits<double>::infinity();
            case 3:
                return -1.0;
            case 4: {
                std::uint64_t bits = (static_cast<std::uint64_t>(u32()) << 32) | u32();
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
            default:
                return static_cast<double>(u16()) / 30.0;
        }
    }

    // Up to `limit` random bytes (the text may hold NULs: the host hands over a C string, so
    // the module sees the part before the first one).
    std::string bytes(std::size_t limit) {
        std::size_t n = u16();
        if (u8() % 4 == 0) n = n * 4u;
        if (n > limit) n = limit;
        std::string out;
        out.reserve(n);
        for (std::size_t i = 0; i < n && !empty(); ++i) out.push_back(static_cast<char>(u8()));
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace rbfuzz
