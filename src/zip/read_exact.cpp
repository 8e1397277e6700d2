/*
 * Reads a record of known size at an offset, turning a short read into an invalid-archive error.
 */
#include "zip/read_exact.hpp"

namespace difrak::zip {

std::expected<void, ZipError> read_exact(ByteInput& input, std::uint64_t offset, char* destination,
                                         std::size_t n, std::string_view record) {
    auto got = read_at(input, offset, destination, n);
    if (!got) return std::unexpected(ZipError::io(std::move(got.error())));
    // Reaching the end of the input early is a fault of the archive, not of the read, so the error
    // names the record.
    if (*got != n) return std::unexpected(ZipError::invalid(details::unexpected_end_of(record)));
    return {};
}

}  // namespace difrak::zip
