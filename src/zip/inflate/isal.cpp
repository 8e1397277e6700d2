// The inflater over ISA-L's igzip: raw DEFLATE, streaming, with the CRC-32 computed as it goes.

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "zip/inflater.hpp"

namespace difrak::zip {
namespace {

// ISA-L counts in uint32_t; larger spans are taken a piece at a time.
constexpr std::size_t kMaxPiece = std::numeric_limits<std::uint32_t>::max();

// ISA-L picks its routines for this CPU on their first call, writing the choice where every
// later call reads it. That first call is made here once, under the guard of a static's
// initialisation, so that entries inflated on several threads never make it at once.
bool routines_chosen() {
    static const bool chosen = [] {
        inflate_state stream;
        isal_inflate_init(&stream);
        stream.crc_flag = ISAL_GZIP_NO_HDR;
        std::uint8_t input[] = {0x4B, 0x04, 0x00};  // "a", one block of fixed codes
        std::uint8_t output[4];
        stream.next_in = input;
        stream.avail_in = sizeof input;
        stream.next_out = output;
        stream.avail_out = sizeof output;
        return isal_inflate(&stream) == ISAL_DECOMP_OK &&
               crc32_gzip_refl(0, output, 1) == stream.crc;
    }();
    return chosen;
}

}  // namespace

struct Inflater::State {
    inflate_state stream;  // large (tens of KiB): on the heap with the rest
};

std::unique_ptr<Inflater> Inflater::create() {
    static_cast<void>(routines_chosen());
    // Not value-initialised: isal_inflate_init sets what decoding reads, and clearing the
    // whole state (tens of KiB) for each entry cost more than inflating a small one.
    std::unique_ptr<State> state(new State);
    isal_inflate_init(&state->stream);
    // Raw DEFLATE data; with this flag igzip keeps the gzip CRC-32 of the output, which is the
    // checksum ZIP uses.
    state->stream.crc_flag = ISAL_GZIP_NO_HDR;
    return std::unique_ptr<Inflater>(new Inflater(std::move(state)));
}

Inflater::Inflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
Inflater::~Inflater() = default;

std::expected<Inflater::Step, Inflater::Corrupt> Inflater::inflate(
    std::span<const unsigned char> input, std::span<unsigned char> output) {
    inflate_state& stream = state_->stream;
    const std::size_t in_piece = std::min(input.size(), kMaxPiece);
    const std::size_t out_piece = std::min(output.size(), kMaxPiece);
    stream.next_in = const_cast<std::uint8_t*>(input.data());
    stream.avail_in = static_cast<std::uint32_t>(in_piece);
    stream.next_out = output.data();
    stream.avail_out = static_cast<std::uint32_t>(out_piece);
    const int status = isal_inflate(&stream);
    if (status != ISAL_DECOMP_OK) return std::unexpected(Corrupt{});
    Step step;
    step.consumed = in_piece - stream.avail_in;
    step.produced = out_piece - stream.avail_out;
    step.finished = stream.block_state == ISAL_BLOCK_FINISH;
    return step;
}

std::uint32_t Inflater::crc() const { return state_->stream.crc; }

std::uint32_t crc32_update(std::uint32_t crc, std::span<const unsigned char> bytes) {
    return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

std::string_view inflater_library() { return "isa-l"; }

}  // namespace difrak::zip
