// The inflater over zlib: the fallback when the build has no ISA-L.

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "zip/inflater.hpp"

namespace difrak::zip {
namespace {

// zlib counts in uInt; larger spans are taken a piece at a time.
constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();

}  // namespace

struct Inflater::State {
    z_stream stream{};
    std::uint32_t crc = 0;
    ~State() { inflateEnd(&stream); }
};

std::unique_ptr<Inflater> Inflater::create() {
    auto state = std::make_unique<State>();
    // Negative window bits: raw DEFLATE data with no zlib wrapper.
    if (inflateInit2(&state->stream, -MAX_WBITS) != Z_OK) return nullptr;
    return std::unique_ptr<Inflater>(new Inflater(std::move(state)));
}

Inflater::Inflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
Inflater::~Inflater() = default;

std::expected<Inflater::Step, Inflater::Corrupt> Inflater::inflate(
    std::span<const unsigned char> input, std::span<unsigned char> output) {
    z_stream& stream = state_->stream;
    const std::size_t in_piece = std::min(input.size(), kMaxPiece);
    const std::size_t out_piece = std::min(output.size(), kMaxPiece);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(in_piece);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(out_piece);
    const int status = ::inflate(&stream, Z_NO_FLUSH);
    Step step;
    step.consumed = in_piece - stream.avail_in;
    step.produced = out_piece - stream.avail_out;
    state_->crc = crc32_update(state_->crc, output.first(step.produced));
    if (status == Z_STREAM_END) {
        step.finished = true;
        return step;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) return std::unexpected(Corrupt{});
    return step;
}

std::uint32_t Inflater::crc() const { return state_->crc; }

std::uint32_t crc32_update(std::uint32_t crc, std::span<const unsigned char> bytes) {
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

std::string_view inflater_library() { return "zlib"; }

}  // namespace difrak::zip
