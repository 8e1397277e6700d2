#pragma once
// Sizes a growing column once from the first values of an input: when 1024 values have come,
// the bytes they took give a rate, and the column is reserved for the whole input at that rate
// (10% over), so that it is allocated once instead of regrown.
//
//   input 1,000,000 bytes; 1024 values in the first 10,240 bytes -> reserve 110,000

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace difrak {

class ReserveEstimate {
public:
    static constexpr std::size_t kSample = 1024;

    // `input_size`: the whole input's length in bytes (0 when unknown: nothing is reserved).
    // `min_bytes_per_value`: the fewest bytes a value can take; the estimate never passes the
    // count that many bytes apiece would give, whatever a strange sample suggests.
    explicit ReserveEstimate(std::uint64_t input_size, std::uint64_t min_bytes_per_value = 1)
        : input_size_(input_size), most_(input_size / std::max<std::uint64_t>(min_bytes_per_value, 1)) {}

    // Counts bytes read so far.
    void add_bytes(std::uint64_t n) { consumed_ += n; }
    // The same for a line without its line feed.
    void add_line(std::size_t length) { consumed_ += length + 1; }

    // Once, when `count` values have reached the sample: how many the whole input holds at the
    // rate seen so far, 10% over. Nothing before that, nothing when the input is already read
    // whole, and nothing ever after.
    std::optional<std::size_t> capacity(std::size_t count) {
        if (done_ || count < kSample) return std::nullopt;
        done_ = true;
        if (input_size_ <= consumed_) return std::nullopt;
        const double estimate = static_cast<double>(input_size_) / static_cast<double>(consumed_) *
                                static_cast<double>(count) * 1.1;
        return static_cast<std::size_t>(std::min(estimate, static_cast<double>(most_)));
    }

private:
    std::uint64_t input_size_;
    std::uint64_t most_;
    std::uint64_t consumed_ = 0;
    bool done_ = false;
};

}  // namespace difrak
