#pragma once
// Streams one entry's data: stored bytes as they are, DEFLATE data inflated on the way.
//
// The CRC-32 of the bytes produced is compared with the central directory's when the data
// ends: the read that reaches the end fails with "Invalid checksum" instead of returning 0 on a
// mismatch. DEFLATE data that cannot be decoded, or that stops before its final block, fails with
// "corrupt deflate stream". Failures of the source are passed on.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "entry_record.hpp"
#include "error.hpp"
#include "source.hpp"

namespace difrak::zip {

class EntryReader {
public:
    // `source` and `name` must outlive the reader. The entry's data are the `compressed_size`
    // bytes at `data_offset`, which the caller has checked lie inside the source.
    static std::expected<EntryReader, ZipError> start(Source& source, const EntryRecord& record,
                                                      std::uint64_t data_offset);

    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    // The entry's name as the archive decoded it.
    std::string_view name() const;
    // One read request: up to n bytes of the entry's data, 0 at its end.
    std::expected<std::size_t, IoFailure> read(char* destination, std::size_t n);

private:
    struct State;
    explicit EntryReader(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;  // on the heap: zlib keeps a pointer to its stream
};

}  // namespace difrak::zip
