#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/byte_source.hpp"
#include "model/read_error.hpp"

namespace difrak {

// Reads a binary Bruker RAW file: the intensity block that fills the end of the input, the point
// count stored before it, and the start angle and step width stored before that count. The
// whole input (from the source's current position) is read into memory first.
ReadResult parse_bruker_raw(ByteSource source);

struct BrukerStartStep {
    double start;
    double step;
};

// Looks for a plausible (start, step) pair of little-endian 64-bit floats in front of the count
// at `count_offset`: first the 16 bytes directly before it, then every offset of the 64 bytes
// before it, lowest first. A pair is plausible when 1e-5 <= step <= 10, start >= -180 and the
// end angle start + (count - 1) * step is finite, at most 360 and not below the start. Nothing
// when count_offset < 16, count_offset > bytes.size() or no pair is plausible.
std::optional<BrukerStartStep> find_bruker_start_step(std::span<const char> bytes,
                                                      std::size_t count_offset,
                                                      std::uint32_t count);

}  // namespace difrak
