#pragma once
// Raw DEFLATE data (as ZIP stores them, with no zlib or gzip wrapper) inflated as the compressed
// bytes come, and the CRC-32 of what comes out.
//
// The build picks one implementation: ISA-L's inflate (several times faster than zlib's on our
// profiles) when the library is there, zlib's otherwise. Both give the same bytes and checksum.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

namespace difrak::zip {

class Inflater {
public:
    // Nothing when memory for the decoder's state cannot be had.
    static std::unique_ptr<Inflater> create();
    ~Inflater();

    struct Step {
        std::size_t consumed = 0;  // bytes of `input` taken
        std::size_t produced = 0;  // bytes written to `output`
        bool finished = false;     // the final block has ended
    };
    struct Corrupt {};  // data that cannot be decoded

    // Inflates from `input` into `output` as far as both allow. Taking less than all of the
    // input with room left in the output happens only at the end of the data.
    std::expected<Step, Corrupt> inflate(std::span<const unsigned char> input,
                                         std::span<unsigned char> output);
    // The CRC-32 of every byte produced so far.
    std::uint32_t crc() const;

private:
    struct State;
    explicit Inflater(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The CRC-32 (as ZIP uses it) of `bytes`, continuing from `crc`.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const unsigned char> bytes);

// The library the build inflates with: "isa-l" or "zlib".
std::string_view inflater_library();

}  // namespace difrak::zip
