#pragma once
// The shape of a Fit2D .chi header, which both the reader and format detection look for.

#include <span>
#include <string_view>

namespace difrak::scans {

// True when the first four lines of a text (any bytes, line feeds removed) are a Fit2D header:
// a title that is no '#' comment, an x label that is no row of numbers, a y label, and a count
// line of one or two whole numbers ("1455", "1024 2").
bool is_fit2d_head(std::span<const std::string_view> lines);

}  // namespace difrak::scans
