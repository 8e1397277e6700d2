#pragma once
// Numbers stored little-endian, loaded from bytes at any alignment. The caller has checked that
// the bytes exist.

#include <bit>
#include <cstdint>
#include <cstring>

namespace difrak {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

template <typename T>
T load_little_endian(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
}

inline std::uint16_t load_u16(const char* p) { return load_little_endian<std::uint16_t>(p); }
inline std::uint32_t load_u32(const char* p) { return load_little_endian<std::uint32_t>(p); }
inline std::uint64_t load_u64(const char* p) { return load_little_endian<std::uint64_t>(p); }
inline float load_f32(const char* p) { return std::bit_cast<float>(load_u32(p)); }
inline double load_f64(const char* p) { return std::bit_cast<double>(load_u64(p)); }

}  // namespace difrak
