#include "zip/entry_reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "zip/format.hpp"
#include "zip/inflater.hpp"

namespace difrak::zip {

namespace {

constexpr std::size_t kInputBufferSize = 64 * 1024;
// Inflating is markedly faster into large buffers than into the small reads of a line reader,
// so DEFLATE data is inflated into a buffer of 64 KiB and handed out from there. The first
// pieces are smaller (8 KiB, then twice the last): a reader that stops early (an XML walk that
// has what it needs) leaves the rest of the entry uninflated, and a long entry soon inflates
// 64 KiB at a time.
constexpr std::size_t kOutputBufferSize = 64 * 1024;
constexpr std::size_t kFirstPiece = 8 * 1024;

IoError entry_failure(std::string_view text) { return IoError::custom(std::string(text)); }

}  // namespace

struct EntryReader::State {
    ByteInput* input = nullptr;
    std::string_view name;
    bool deflated = false;
    std::uint32_t expected_crc = 0;
    std::uint32_t crc = 0;
    std::uint64_t position = 0;   // next compressed byte to read from the input
    std::uint64_t remaining = 0;  // compressed bytes not yet read from the input
    bool ended = false;           // the data has ended; the checksum is compared next
    std::optional<IoError> failure;  // once a read has failed, every later read fails alike

    // The buffers are allocated when first needed and never zeroed: every byte handed on was
    // written first, and an archive of many small entries would otherwise clear 128 KiB each.
    std::unique_ptr<Inflater> inflater;  // for DEFLATE data
    std::unique_ptr<unsigned char[]> compressed;  // read from the input: [input_begin, input_end)
    std::size_t input_begin = 0;                  // not yet inflated
    std::size_t input_end = 0;
    std::unique_ptr<char[]> output;  // inflated bytes not yet handed out: [output_begin, output_end)
    std::size_t output_begin = 0;
    std::size_t output_end = 0;
    std::size_t piece = kFirstPiece;  // how much the next inflation may produce

    void add_to_crc(const char* bytes, std::size_t n) {
        crc = crc32_update(crc, std::span(reinterpret_cast<const unsigned char*>(bytes), n));
    }

    std::expected<std::size_t, IoError> fail(IoError failure_) {
        failure = failure_;
        return std::unexpected(std::move(failure_));
    }

    // The data have ended: 0 when the checksum matches.
    std::expected<std::size_t, IoError> finish() {
        if (crc != expected_crc) return fail(entry_failure(entry_failures::kInvalidChecksum));
        return 0;
    }

    std::expected<std::size_t, IoError> read_stored(char* destination, std::size_t n) {
        if (remaining == 0) return finish();
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining));
        auto got = read_at(*input, position, destination, want);
        if (!got) return fail(std::move(got.error()));
        if (*got == 0) return fail(entry_failure(entry_failures::kUnexpectedEnd));  // the input shrank
        add_to_crc(destination, *got);
        position += *got;
        remaining -= *got;
        return *got;
    }

    std::expected<void, IoError> refill() {
        if (!compressed) compressed.reset(new unsigned char[kInputBufferSize]);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kInputBufferSize, remaining));
        auto got = read_at(*input, position, reinterpret_cast<char*>(compressed.get()), want);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return std::unexpected(entry_failure(entry_failures::kUnexpectedEnd));
        position += *got;
        remaining -= *got;
        input_begin = 0;
        input_end = *got;
        return {};
    }

    std::expected<std::size_t, IoError> read_deflated(char* destination, std::size_t n) {
        if (output_begin == output_end) {
            if (!output) output.reset(new char[kOutputBufferSize]);
            auto produced = inflate_into(output.get(), piece);
            if (!produced || *produced == 0) return produced;
            piece = std::min(2 * piece, kOutputBufferSize);
            output_begin = 0;
            output_end = *produced;
        }
        const std::size_t count = std::min(n, output_end - output_begin);
        std::memcpy(destination, output.get() + output_begin, count);
        output_begin += count;
        return count;
    }

    // Inflates up to n bytes into destination; 0 only at the end of the data.
    std::expected<std::size_t, IoError> inflate_into(char* destination, std::size_t n) {
        if (ended) return finish();
        const std::span room(reinterpret_cast<unsigned char*>(destination), n);
        for (;;) {
            if (input_begin == input_end && remaining > 0) {
                if (auto filled = refill(); !filled) return fail(std::move(filled.error()));
            }
            const std::span<const unsigned char> pending(compressed.get() + input_begin, input_end - input_begin);
            const auto step = inflater->inflate(pending, room);
            if (!step) return fail(entry_failure(entry_failures::kCorruptDeflateStream));
            input_begin += step->consumed;
            if (step->finished) {
                ended = true;
                crc = inflater->crc();
                return step->produced > 0 ? step->produced : finish();
            }
            if (step->produced > 0) return step->produced;
            // Neither output nor input taken: the compressed bytes ran out before the final
            // block (there is always input here unless they did).
            if (step->consumed == 0)
                return fail(entry_failure(entry_failures::kCorruptDeflateStream));
        }
    }
};

std::expected<EntryReader, ZipError> EntryReader::start(ByteInput& input, const EntryRecord& record,
                                                        std::uint64_t data_offset) {
    auto state = std::make_unique<State>();
    state->input = &input;
    state->name = record.name;
    state->deflated = record.method == format::kDeflated;
    state->expected_crc = record.crc32;
    state->position = data_offset;
    state->remaining = record.compressed_size;
    if (state->deflated) {
        state->inflater = Inflater::create();
        if (!state->inflater) return std::unexpected(ZipError::io(IoError::custom("out of memory")));
    }
    return EntryReader(std::move(state));
}

EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

std::string_view EntryReader::name() const { return state_->name; }

std::expected<std::size_t, IoError> EntryReader::read(char* destination, std::size_t n) {
    if (state_->failure) return std::unexpected(*state_->failure);
    if (n == 0) return 0;
    return state_->deflated ? state_->read_deflated(destination, n)
                            : state_->read_stored(destination, n);
}

}  // namespace difrak::zip
