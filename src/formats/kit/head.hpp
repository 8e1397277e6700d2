#pragma once
// What a format's content check sees of an input (its first bytes and the format its name's
// extension names), and what the check answers. Detection asks the rows of the table of formats
// in order; see front/read_measurement.cpp.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "model/measurement.hpp"

namespace difrak::scans {

// How many of an input's first bytes detection looks at.
inline constexpr std::size_t kHeadSize = 4096;

struct Head {
    std::string_view bytes;       // the first bytes of the input, up to kHeadSize
    std::string_view text;        // the same after a UTF-8 byte-order mark
    bool cut = false;             // the input goes on past them
    std::optional<Format> named;  // the format the name's extension names, if any
    // What the head's rows of numbers make, worked out once by the first check that needs it
    // (the column formats share it; see formats/columns/scans_detect.hpp).
    mutable std::optional<std::expected<std::optional<Format>, std::string>> rows;

    Head(std::string_view first_bytes, std::optional<Format> named_format)
        : bytes(first_bytes), text(first_bytes), cut(first_bytes.size() >= kHeadSize),
          named(named_format) {
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    }

    // Calls visit(line) for the text's lines, trimmed, until it returns false; the last line is
    // left out when the head cut it.
    template <typename Visit>
    void for_each_line(Visit visit) const {
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            if (end == std::string_view::npos && cut) return;
            if (!visit(trim(rest.substr(0, end)))) return;
            if (end == std::string_view::npos) return;
            rest.remove_prefix(end + 1);
        }
    }
};

// A format's answer to a head.
enum class Claim {
    no,       // not this format
    yes,      // the contents are this format's
    guess,    // rows of numbers this format would read: the weakest evidence of contents
    by_name,  // only the name says so: taken when no format claims the contents
    nobody,   // contents of a kind no format after this one may claim
};

// Whether `text` starts with `upper_prefix`, ASCII letters compared without case.
inline bool starts_with_ignoring_case(std::string_view text, std::string_view upper_prefix) {
    if (text.size() < upper_prefix.size()) return false;
    for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper_prefix[i]) return false;
    }
    return true;
}

}  // namespace difrak::scans
