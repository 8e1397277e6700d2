#pragma once
// A byte input passed through unchanged that keeps the IoError of a failed read, for readers
// (the XML reader) that report a failure by its text only.

#include <optional>

#include "base/byte_input.hpp"

namespace difrak {

class FailureKeepingInput final : public ByteInput {
public:
    // `input` must outlive this object.
    explicit FailureKeepingInput(ByteInput& input) : input_(input) {}

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
        auto got = input_.read(destination, n);
        if (!got) failure_ = got.error();
        return got;
    }
    std::expected<void, IoError> seek(std::uint64_t position) override {
        return input_.seek(position);
    }
    std::expected<std::uint64_t, IoError> size() const override { return input_.size(); }
    std::optional<std::span<const char>> remaining_memory() const override {
        return input_.remaining_memory();
    }

    // The last failed read's error, if a read failed.
    const std::optional<IoError>& failure() const { return failure_; }

private:
    ByteInput& input_;
    std::optional<IoError> failure_;
};

}  // namespace difrak
