#pragma once
// Streams one entry's data: stored bytes as they are, DEFLATE data inflated on the way.
//
// The CRC-32 of the bytes produced is compared with the central directory's when the data
// ends: the read that reaches the end fails with "Invalid checksum" instead of returning 0 on a
// mismatch. DEFLATE data that cannot be decoded, or that stops before its final block, fails with
// "corrupt deflate stream". Failures of the archive's input are passed on. Once a read has
// failed, every later read fails alike.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "base/byte_input.hpp"
#include "base/io_error.hpp"
#include "zip/entry_record.hpp"
#include "zip/error.hpp"

namespace difrak::zip {

// A stream: it cannot seek, and has no size of its own.
class EntryReader final : public ByteInput {
public:
    // `input` and `record` must outlive the reader. The entry's data are the `compressed_size`
    // bytes at `data_offset`, which the caller has checked lie inside the input.
    static std::expected<EntryReader, ZipError> start(ByteInput& input, const EntryRecord& record,
                                                      std::uint64_t data_offset);

    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    // The entry's name as the archive decoded it.
    std::string_view name() const;
    // One read request: up to n bytes of the entry's data, 0 at its end.
    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override;

private:
    struct State;
    explicit EntryReader(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;  // on the heap: the decoder keeps pointers into its state
};

}  // namespace difrak::zip
