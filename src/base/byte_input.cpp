#include "base/byte_input.hpp"

namespace difrak {

std::expected<void, IoError> ByteInput::seek(std::uint64_t) {
    return std::unexpected(IoError::custom("the input cannot seek"));
}

std::expected<std::uint64_t, IoError> ByteInput::size() const {
    return std::unexpected(IoError::custom("the input has no known size"));
}

std::expected<std::size_t, IoError> read_full(ByteInput& input, char* destination, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        auto got = input.read(destination + total, n - total);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        total += *got;
    }
    return total;
}

std::expected<std::size_t, IoError> read_at(ByteInput& input, std::uint64_t offset,
                                            char* destination, std::size_t n) {
    if (auto moved = input.seek(offset); !moved) return std::unexpected(moved.error());
    return read_full(input, destination, n);
}

}  // namespace difrak
