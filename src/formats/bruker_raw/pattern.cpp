// Bruker RAW reader (binary diffractometer scans).
//
// The header records are not decoded. Past the three-byte signature "RAW" the reader searches
// the bytes for what it needs, all little-endian and at any byte offset:
//
//   ... | start f64 | step f64 | count u32 | ... | count x intensity f32 |  <- end of input
//          o          o + 8      p                 d = L - 4 * count
//
//   "RAW" 00.. | 10.0 @100 | 0.02 @108 | 10 @116 | ten f32 @120..159   (160 bytes)
//     -> x = 10.0, 10.02, ..., 10.18 and y = the ten floats
//
// 1. Block: every offset p holding a count 10..5,000,000 whose block d = L - 4 * count starts
//    after p, and whose sampled intensities (at most 16, first and last always among them) are
//    all finite, >= 0 and <= 1e9, is a candidate. The largest count wins.
// 2. Start and step: the offsets holding that largest count are tried lowest first; the first
//    one with a plausible pair in front of it (find_bruker_start_step) is the count offset.
//    Smaller counts are never tried.
// 3. x[i] = start + step * i, y[i] = the i-th float of the block.

#include "formats/bruker_raw/pattern.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/little_endian.hpp"

namespace difrak {

namespace {

constexpr std::size_t minimum_length = 32;
constexpr std::uint32_t minimum_count = 10;
constexpr std::uint32_t maximum_count = 5'000'000;
constexpr std::uint32_t samples_per_block = 16;
constexpr float maximum_intensity = 1.0e9f;  // exact as a float
constexpr std::size_t minimum_count_offset = 16;
constexpr std::size_t start_step_window = 64;
constexpr double minimum_step = 1e-5;  // header bytes read as doubles give tiny or subnormal steps
constexpr double maximum_step = 10.0;
constexpr double minimum_start = -180.0;
constexpr double maximum_end = 360.0;

// The whole input from the source's position to its end.
std::expected<std::vector<char>, IoError> read_all(ByteSource& source) {
    std::vector<char> bytes;
    try {
        if (const auto rest = source.remaining_memory()) {
            bytes.assign(rest->begin(), rest->end());
            return bytes;
        }
        // One byte more than the file's size, so that the read that reports the end needs no
        // growth; a file that grows meanwhile is still read to its end.
        std::size_t capacity = 64 * 1024;
        if (const auto total = source.size(); total && *total < bytes.max_size())
            capacity = std::max<std::size_t>(capacity, static_cast<std::size_t>(*total) + 1);
        bytes.resize(capacity);
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) bytes.resize(bytes.size() * 2);
            const auto got = source.read(bytes.data() + used, bytes.size() - used);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break;
            used += *got;
        }
        bytes.resize(used);
    } catch (const std::bad_alloc&) {
        return std::unexpected(IoError::custom("out of memory"));
    } catch (const std::length_error&) {
        return std::unexpected(IoError::custom("out of memory"));
    }
    return bytes;
}

// True when the count at `offset` names a block that starts after it and ends at the end of the
// input. Checked before any intensity is read; rejects almost every offset.
bool count_fits(std::uint32_t count, std::size_t offset, std::size_t length) {
    if (count - minimum_count > maximum_count - minimum_count) return false;  // unsigned range test
    const std::size_t block_bytes = std::size_t{4} * count;
    return block_bytes <= length && length - block_bytes > offset;
}

// Samples min(count, 16) intensities spread evenly over the block, first and last included.
bool block_plausible(const char* block, std::uint32_t count) {
    const std::uint64_t samples = std::min(count, samples_per_block);
    for (std::uint64_t j = 0; j < samples; ++j) {
        const std::uint64_t index = j * (count - 1) / (samples - 1);
        const float value = load_f32(block + 4 * index);
        // NaN fails both comparisons; -0 passes; infinity fails the upper limit.
        if (!(value >= 0.0f && value <= maximum_intensity)) return false;
    }
    return true;
}

bool pair_plausible(double start, double step, double span) {
    if (!std::isfinite(start) || !std::isfinite(step)) return false;
    if (!(step >= minimum_step && step <= maximum_step)) return false;
    if (start < minimum_start) return false;
    const double extent = span * step;
    const double end = start + extent;
    return std::isfinite(end) && end <= maximum_end && end >= start;
}

std::size_t window_start(std::size_t count_offset) {
    return count_offset > start_step_window ? count_offset - start_step_window : 0;
}

// find_bruker_start_step, told that the pairs at the offsets below `tried_below` are
// implausible for this count: they lie in the window of an earlier copy of it, which found
// nothing. Windows only move up with the count offset, so every offset of this window below that
// copy was in its window. A count stored at many offsets then costs about one test per offset
// rather than 65 per copy.
std::optional<BrukerStartStep> search_start_step(std::span<const char> bytes, std::size_t count_offset,
                                                 std::uint32_t count, std::size_t tried_below) {
    const std::size_t length = bytes.size();
    if (count_offset < minimum_count_offset || count_offset > length) return std::nullopt;
    const double span = count > 1 ? static_cast<double>(count - 1) : 0.0;

    auto pair_at = [&](std::size_t offset) -> std::optional<BrukerStartStep> {
        if (offset < tried_below) return std::nullopt;
        const double start = load_f64(bytes.data() + offset);
        const double step = load_f64(bytes.data() + offset + 8);
        if (!pair_plausible(start, step, span)) return std::nullopt;
        return BrukerStartStep{start, step};
    };

    // The pair directly before the count is the usual layout.
    if (const auto pair = pair_at(count_offset - 16)) return pair;
    for (std::size_t offset = std::max(window_start(count_offset), tried_below);
         offset < count_offset; ++offset) {
        if (offset + 16 > length) continue;
        if (const auto pair = pair_at(offset)) return pair;
    }
    return std::nullopt;
}

}  // namespace

std::optional<BrukerStartStep> find_bruker_start_step(std::span<const char> bytes,
                                                      std::size_t count_offset,
                                                      std::uint32_t count) {
    return search_start_step(bytes, count_offset, count, 0);
}

ReadResult parse_bruker_raw(ByteSource source) {
    auto read = read_all(source);
    if (!read) return std::unexpected(read.error());
    const std::vector<char> bytes = std::move(*read);
    const std::size_t length = bytes.size();
    const char* data = bytes.data();

    if (length < minimum_length || std::memcmp(data, "RAW", 3) != 0)
        return std::unexpected(ReadError::parse("Unsupported Bruker RAW header"));

    // The block of a count depends on the count alone, so only a count larger than the best so
    // far needs its samples read. Such a count's block needs more than 4 * (best + 1) bytes after
    // its offset, so the search ends where that room runs out: right after the count, for a file
    // that is all block.
    std::uint32_t count = 0;
    std::size_t first_offset = 0;
    auto search_end = [length](std::uint32_t best) {
        const std::size_t room = std::size_t{4} * (std::size_t{best} + 1);
        return length > room ? length - room : 0;
    };
    std::size_t end = search_end(count);  // offsets 0 to length - 5
    for (std::size_t offset = 0; offset < end; ++offset) {
        const std::uint32_t candidate = load_u32(data + offset);
        if (!count_fits(candidate, offset, length) || candidate <= count) continue;
        if (!block_plausible(data + (length - std::size_t{4} * candidate), candidate)) continue;
        count = candidate;
        first_offset = offset;
        end = search_end(count);
    }
    if (count == 0) return std::unexpected(ReadError::parse("Failed to locate Bruker RAW data block"));
    const std::size_t block = length - std::size_t{4} * count;

    // Every offset before the block that holds the winning count passes the same block test;
    // the lowest one with a plausible pair in front of it wins. Windows of copies less than 64
    // bytes apart overlap: what one copy found implausible is not tested again for the next.
    std::optional<BrukerStartStep> start_step;
    std::size_t tried_below = 0;
    for (std::size_t offset = first_offset; offset < block && !start_step; ++offset) {
        if (load_u32(data + offset) != count) continue;
        start_step = search_start_step(bytes, offset, count, tried_below);
        if (offset >= minimum_count_offset) tried_below = offset;  // below 16 nothing is read
    }
    if (!start_step)
        return std::unexpected(ReadError::parse("Failed to locate Bruker RAW start/step metadata"));

    Pattern pattern;
    pattern.y.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        pattern.y.push_back(static_cast<double>(load_f32(data + block + std::size_t{4} * i)));
    pattern.x = evenly_spaced(start_step->start, start_step->step, count);
    return pattern;
}

}  // namespace difrak
