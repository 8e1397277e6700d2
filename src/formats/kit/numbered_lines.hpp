#pragma once
// Lines of a text format with their numbers: what the line-based readers walk, each failure of
// the input already a ScanError at the line it stopped on, and the line count at hand for their
// own refusals.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/line_reader.hpp"
#include "formats/kit/input_failure.hpp"

namespace difrak::scans {

class NumberedLines {
public:
    NumberedLines(ByteInput& input, Format format, bool check_utf8 = false)
        : lines_(input, check_utf8), format_(format) {}

    // The next line, or nothing at the end of the input.
    std::expected<std::optional<std::string_view>, ScanError> next() {
        auto line = lines_.next();
        if (!line) [[unlikely]]
            return std::unexpected(failure(line.error()));
        if (*line) ++number_;
        return *line;
    }
    // The number of the line next() gave last (0 before the first).
    std::uint64_t number() const { return number_; }
    // The reader's refusal of the line next() gave last: `what` is wrong there.
    ScanError here(std::string what) const { return ScanError::at_line(format_, number_, std::move(what)); }

private:
    // Out of line and cold: kept off the path every line takes.
    [[gnu::noinline, gnu::cold]] ScanError failure(const IoError& io) const {
        return input_failure(format_, io, Where::at_line(number_ + 1));
    }

    LineReader lines_;
    Format format_;
    std::uint64_t number_ = 0;
};

}  // namespace difrak::scans
