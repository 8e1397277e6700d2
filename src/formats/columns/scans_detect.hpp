#pragma once
// How detection tells the column formats: steady rows of two or three numbers.

#include <expected>
#include <optional>
#include <string>

#include "formats/kit/head.hpp"

namespace difrak::scans {

// The column format the head's rows of numbers make, without looking at the name: csv when
// commas or semicolons separate them, else xye with three and xy with two. Nothing when the head
// holds no row of numbers; the reason when its rows are not steady columns ("line 4 holds 6
// numbers").
std::expected<std::optional<Format>, std::string> column_rows_of(const Head& head);

}  // namespace difrak::scans
