/*
 * Reads filter pipeline messages and undoes deflate, shuffle and Fletcher-32 on one stored chunk.
 * parse_filters turns a message body into a FilterPipeline, keeping only each filter's id, its
 * optional bit and its first client values. Unfilter::run then makes two passes over that
 * pipeline. A forward pass works out the size each active filter was given when written and
 * rejects unknown filters before any data is touched. A reverse pass undoes the filters, passing
 * results through the a_ and b_ buffers in turn, so that no filter reads and writes the same
 * memory.
 */
#include "hdf5/filters.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "hdf5/fields.hpp"
#include "zip/inflater.hpp"

namespace difrak::hdf5 {

namespace {

// Filter ids as they appear in the message.
constexpr std::uint16_t kDeflate = 1;
constexpr std::uint16_t kShuffle = 2;
constexpr std::uint16_t kFletcher32 = 3;
// Messages listing more filters than this are refused. This also keeps every index below 32, so
// each filter has a bit in the 32-bit mask.
constexpr std::size_t kMostFilters = 32;
// Any values past the eighth are still read, to keep the position right, but are not stored.
constexpr std::size_t kClientValuesKept = 8;

Failure cut_short(std::uint64_t at) { return damaged("a filter pipeline message is cut short", at); }

// A zlib stream (2-byte header, raw DEFLATE data, Adler-32) inflated into exactly `out`.
std::expected<void, Failure> inflate_zlib(std::span<const unsigned char> in, std::span<unsigned char> out,
                                          std::uint64_t at) {
    // Checks the zlib header: the low nibble of the first byte must be method 8, and the two bytes
    // read as a big-endian number must be divisible by 31. The preset-dictionary bit 0x20 must
    // also be clear. Example: 0x78 0x9C gives 30876 = 31 × 996, which passes.
    if (in.size() < 2 || (in[0] & 0x0F) != 8 || (in[0] * 256u + in[1]) % 31 != 0 || (in[1] & 0x20) != 0)
        return std::unexpected(damaged("a chunk's deflate stream has no zlib header", at));
    auto inflater = zip::Inflater::create();
    if (!inflater) return std::unexpected(unsupported("no memory to inflate a chunk"));
    // Only the 2 header bytes are stripped here; the inflater is handed the raw DEFLATE data that
    // follows.
    auto raw = in.subspan(2);
    std::size_t produced = 0;
    bool finished = false;
    // Every step takes input or gives output, or the data (or the room) has ended: the loop ends.
    while (!finished) {
        const auto step = inflater->inflate(raw, out.subspan(produced));
        if (!step) return std::unexpected(damaged("a chunk's deflate stream is corrupt", at));
        raw = raw.subspan(step->consumed);
        produced += step->produced;
        finished = step->finished;
        // A step that neither takes nor gives bytes ends the loop. Whether the stream is complete
        // is decided by the checks below.
        if (step->consumed == 0 && step->produced == 0) break;
        // Stops once `out` is full, even if the stream has not yet reported its end; the loop
        // below settles that case.
        if (produced == out.size()) break;
    }
    // Full before the stream said it ended: whatever it still gives is too much.
    while (!finished) {
        // A one-byte spare buffer lets the inflater reach its end marker. Any byte it actually
        // writes there means the chunk inflates to more than `out` holds.
        std::array<unsigned char, 1> spare{};
        const auto step = inflater->inflate(raw, spare);
        if (!step) return std::unexpected(damaged("a chunk's deflate stream is corrupt", at));
        if (step->produced != 0) return std::unexpected(damaged("a chunk inflates to more bytes than it holds", at));
        raw = raw.subspan(step->consumed);
        finished = step->finished;
        if (step->consumed == 0) break;
    }
    // The stream must have reached its end, so data that is cut short fails even when `out`
    // happens to be full.
    if (!finished) return std::unexpected(damaged("a chunk's deflate stream is cut short", at));
    if (produced != out.size()) return std::unexpected(damaged("a chunk inflates to fewer bytes than it holds", at));
    return {};
}

// Byte j of every element was stored together: gather them back. Bytes after the last whole
// element were left in place.
void unshuffle(std::span<const unsigned char> in, std::span<unsigned char> out, std::size_t element) {
    // Example: 10 bytes with 4-byte elements give a count of 2. in[j*2+i] goes to out[i*4+j] for
    // the first 8 bytes, and bytes 8 and 9 are copied unchanged.
    const std::size_t count = in.size() / element;
    for (std::size_t j = 0; j < element; ++j) {
        const unsigned char* from = in.data() + j * count;
        unsigned char* to = out.data() + j;
        for (std::size_t i = 0; i < count; ++i) to[i * element] = from[i];
    }
    const std::size_t whole = count * element;
    std::memcpy(out.data() + whole, in.data() + whole, in.size() - whole);
}

}  // namespace

// Sums 16-bit big-endian words in two running totals. sum1 adds each word, and sum2 adds each new
// sum1. Both are folded to 16 bits after each run.
std::uint32_t fletcher32(std::span<const unsigned char> bytes) {
    std::uint32_t sum1 = 0, sum2 = 0;
    std::size_t words = bytes.size() / 2;
    const unsigned char* p = bytes.data();
    while (words > 0) {
        // 360 words keep both sums inside 32 bits before they are folded.
        std::size_t run = std::min<std::size_t>(words, 360);
        words -= run;
        for (; run > 0; --run, p += 2) {
            sum1 += static_cast<std::uint32_t>(p[0] << 8 | p[1]);
            sum2 += sum1;
        }
        // Folding adds the carry above bit 15 back into the low 16 bits. This keeps both sums
        // small enough for the next run.
        sum1 = (sum1 & 0xFFFF) + (sum1 >> 16);
        sum2 = (sum2 & 0xFFFF) + (sum2 >> 16);
    }
    if (bytes.size() % 2 != 0) {
        // An odd last byte becomes the high byte of a final word whose low byte is zero.
        sum1 += static_cast<std::uint32_t>(*p << 8);
        sum2 += sum1;
        sum1 = (sum1 & 0xFFFF) + (sum1 >> 16);
        sum2 = (sum2 & 0xFFFF) + (sum2 >> 16);
    }
    // A second fold absorbs any carry the previous fold left, so each sum fits in 16 bits before
    // packing.
    sum1 = (sum1 & 0xFFFF) + (sum1 >> 16);
    sum2 = (sum2 & 0xFFFF) + (sum2 >> 16);
    // sum2 forms the high half of the result and sum1 the low half.
    return sum2 << 16 | sum1;
}

std::expected<FilterPipeline, Failure> parse_filters(std::span<const unsigned char> body, std::uint64_t at) {
    Fields f(body);
    const auto version = f.u8();
    // The count is read before the version is checked, so a one-byte body is reported as cut
    // short.
    const std::size_t count = f.u8();
    if (!f.ok()) return std::unexpected(cut_short(at));
    if (version != 1 && version != 2)
        return std::unexpected(unsupported("a filter pipeline message of version " + std::to_string(version) +
                                           " is not read"));
    if (count > kMostFilters)
        return std::unexpected(damaged("a filter pipeline message lists " + std::to_string(count) + " filters", at));
    // Skips version 1's 6 reserved bytes.
    if (version == 1) f.skip(6);
    FilterPipeline pipeline;
    for (std::size_t i = 0; i < count; ++i) {
        Filter filter;
        filter.id = f.u16();
        // Version 1 gives every filter a name length. Version 2 gives one only to ids of 256 and
        // above, and the rest have no name at all.
        const std::size_t name_length = version == 1 || filter.id >= 256 ? f.u16() : 0;
        // Bit 0 of the flags marks the filter as optional.
        filter.optional = (f.u16() & 1) != 0;
        const std::size_t values = f.u16();
        // A version 1 name is rounded up to a multiple of 8. Example: a length of 5 skips 8 bytes
        // and a length of 9 skips 16.
        f.skip(version == 1 ? (name_length + 7) / 8 * 8 : name_length);
        for (std::size_t v = 0; v < values; ++v) {
            const auto value = f.u32();
            if (v < kClientValuesKept) filter.client.push_back(value);
        }
        // Version 1 pads an odd count of values with 4 bytes.
        if (version == 1 && values % 2 != 0) f.skip(4);
        // One check per filter catches a message that ends anywhere inside that filter's fields.
        if (!f.ok()) return std::unexpected(cut_short(at));
        pipeline.filters.push_back(std::move(filter));
    }
    return pipeline;
}

std::expected<void, Failure> Unfilter::run(const FilterPipeline& pipeline, std::uint32_t mask,
                                           std::uint32_t element_size, std::span<const unsigned char> stored,
                                           std::span<unsigned char> out, std::uint64_t at) {
    const auto& filters = pipeline.filters;
    // A set mask bit means the writer skipped that filter. Indices of 32 or more are always
    // treated as active, because the mask has no bit for them.
    const auto active = [&](std::size_t i) { return i >= 32 || ((mask >> i) & 1) == 0; };
    // The size that went into each filter when the chunk was written, where it can be known.
    std::vector<std::optional<std::size_t>> entered(filters.size());
    // Example: out holds 1000 bytes and the pipeline is Fletcher-32, shuffle, deflate. The sizes
    // entered are 1000, 1004 and 1004, so deflate must inflate to exactly 1004 bytes. After a
    // deflate the size is unknown.
    std::optional<std::size_t> size = out.size();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        entered[i] = size;
        // Skipped filters are never checked for their id, so an unknown filter that the mask
        // skipped does not stop the read.
        if (!active(i)) continue;
        switch (filters[i].id) {
        case kDeflate: size.reset(); break;
        case kShuffle: break;
        case kFletcher32:
            if (size) *size += 4;
            break;
        default:
            return std::unexpected(unsupported("a dataset is compressed with filter " + std::to_string(filters[i].id) +
                                               ", which is not read"));
        }
    }
    std::span<const unsigned char> data = stored;
    bool in_a = false;  // whether `data` lies in a_ (so the next result goes to b_)
    // The filter undone last writes straight into `out` when its result has the right size.
    std::size_t first_active = filters.size();
    for (std::size_t i = 0; i < filters.size(); ++i)
        if (active(i)) {
            first_active = i;
            break;
        }
    std::size_t undoing = 0;
    // Gives each step a target distinct from its source. The last step goes straight into `out`
    // when the size matches; otherwise a_ and b_ are used in turn, so a step never overwrites the
    // `data` it reads.
    const auto next_buffer = [&](std::size_t n) -> std::span<unsigned char> {
        if (undoing == first_active && n == out.size()) return out;
        auto& buffer = in_a ? b_ : a_;
        buffer.resize(n);
        in_a = !in_a;
        return buffer;
    };
    // Walks the indices from last to first; the decrement in the condition stops the loop after
    // index 0 without wrapping.
    for (std::size_t i = filters.size(); i-- > 0;) {
        if (!active(i)) continue;
        undoing = i;
        switch (filters[i].id) {
        case kDeflate: {
            // A deflate that was applied after another deflate has no known input size, so it is
            // refused.
            if (!entered[i])
                return std::unexpected(unsupported("a dataset is deflated twice, which is not read"));
            // The inflated size must equal the size that entered this deflate, as worked out in
            // the forward pass.
            auto target = next_buffer(*entered[i]);
            if (auto inflated = inflate_zlib(data, target, at); !inflated) return std::unexpected(inflated.error());
            data = target;
            break;
        }
        case kShuffle: {
            // The writer gives the element size as the first client value.
            if (!filters[i].client.empty() && filters[i].client[0] != element_size)
                return std::unexpected(damaged("a dataset is shuffled by elements of " +
                                                   std::to_string(filters[i].client[0]) + " bytes where its own have " +
                                                   std::to_string(element_size),
                                               at));
            const std::size_t element = element_size;
            // With one-byte elements, or less than one whole element, unshuffle would change
            // nothing, so `data` is kept as it is.
            if (element > 1 && data.size() >= element) {
                auto target = next_buffer(data.size());
                unshuffle(data, target, element);
                data = target;
            }
            break;
        }
        case kFletcher32: {
            if (data.size() < 4) return std::unexpected(damaged("a chunk is too short for its Fletcher-32 checksum", at));
            const auto body = data.first(data.size() - 4);
            const auto tail = data.last(4);
            // The checksum is stored little-endian in the chunk's last 4 bytes.
            const std::uint32_t stored_sum = static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
                                             static_cast<std::uint32_t>(tail[2]) << 16 |
                                             static_cast<std::uint32_t>(tail[3]) << 24;
            if (fletcher32(body) != stored_sum)
                return std::unexpected(damaged("a chunk fails its Fletcher-32 checksum", at));
            // Narrows the view without copying, so the result may still lie in `stored` or a
            // buffer, and the copy at the end handles that.
            data = body;
            break;
        }
        }
    }
    // Whatever the filters gave must be exactly out's size. An empty pipeline, or one whose
    // filters were all skipped, checks `stored` itself here.
    if (data.size() != out.size())
        return std::unexpected(damaged("a chunk holds " + std::to_string(data.size()) + " bytes where " +
                                           std::to_string(out.size()) + " are due",
                                       at));
    // The copy is made only when the last step did not already write into `out`.
    if (data.data() != out.data()) std::memcpy(out.data(), data.data(), data.size());
    return {};
}

}  // namespace difrak::hdf5
