#pragma once
// An input of its own over a ByteSource that others read too: it keeps its own position and
// reads with the source's positioned reads, so that several threads, each with a view, read
// one file or block of memory at once. The source must outlive its views.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "base/byte_input.hpp"
#include "base/byte_source.hpp"

namespace difrak {

class SourceView final : public ByteInput {
public:
    explicit SourceView(const ByteSource& source) : source_(source) {}

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override;
    std::expected<void, IoError> seek(std::uint64_t position) override;
    std::expected<std::uint64_t, IoError> size() const override { return source_.size(); }

private:
    const ByteSource& source_;
    std::uint64_t position_ = 0;
};

}  // namespace difrak
