#pragma once
// Every multi-byte number in a ZIP archive is little-endian; this is the one place that reads one.

#include <concepts>
#include <cstddef>

namespace difrak::zip {

// The unsigned integer of sizeof(T) bytes stored little-endian at p. The caller has checked
// that those bytes exist.
template <std::unsigned_integral T>
T load_le(const char* p) {
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>((value << 8) | static_cast<unsigned char>(p[i]));
    return value;
}

}  // namespace difrak::zip
