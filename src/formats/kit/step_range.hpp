#pragma once
// Counts at evenly spaced positions, as the headers of many text formats give them: a start, a
// step and a stop that lies a whole number of steps after the start, then the counts in any
// layout.
//
//   "   25.000   0.025  143.000"                 -> 4721 points from 25 by 0.025
//   "2.948 0.050 162.898 18000000., sample=..."   -> 3200 points; "sample=..." is the text after
//
// FullProf's free and DMC layouts, DBWS, XDD, CPI and MDI headers all state their points so.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/kit/numbered_lines.hpp"
#include "model/scan_error.hpp"

namespace difrak::scans {

struct StepRange {
    double start = 0, step = 0, stop = 0;
    std::size_t points = 0;  // from start to stop, both included
};

// How far from a whole number of steps a stop may lie (in steps): the rounding of values
// written with a few decimals.
inline constexpr double kWholeSteps = 1e-3;
// More points than any instrument writes: a count or range beyond it is a damaged header.
inline constexpr double kMostPoints = 1e9;
// Any stop: its nearest whole number of steps (Fortran's NINT), for headers whose readers take it so.
inline constexpr double kNearestStep = 0.5;

// The range from `start` to `stop` by `step`: nothing when a value is not finite, the step is not
// positive, the stop lies before the start or farther than `tolerance` steps from a whole number
// of them, or the range would hold more than a billion points (more than any instrument writes).
std::optional<StepRange> step_range(double start, double step, double stop,
                                    double tolerance = kWholeSteps);

// "start step stop [more numbers] [text]", fields apart by white space.
struct RangeLine {
    StepRange range;
    std::size_t numbers = 0;  // numbers on the line before any text
    std::string_view text;    // what follows the numbers, trimmed
};

// The range a line states, at least four points long ("1 11039 11040" over a D1B header is no
// range); nothing for any other line.
std::optional<RangeLine> range_line(std::string_view line);

// Appends every field of a line of counts (apart by white space, and by commas when
// `commas_separate`); false when a field is not a number.
bool append_counts(std::string_view line, bool commas_separate, std::vector<double>& out);

// What a reader says of counts that end early:
//   "the values end after 4 of the 5 counts that 25 to 27 by 0.5 gives"
std::string counts_end_early(std::size_t values, const StepRange& range);

// A line holding only the DOS end-of-file byte (Ctrl-Z), which old programs wrote last.
bool is_dos_end_of_file(std::string_view line);

// The scan of `counts` at the range's positions. Fewer counts than points are a file cut short
// (refused at `last_line`, the line of the last count); values past the stop are left out and
// their number kept as values_after_range, as the header's range is what the file states.
std::expected<Scan, ScanError> scan_over_range(std::vector<double> counts, const StepRange& range,
                                               Format format, std::uint64_t last_line);

// The counts on every line `lines` hands out, to the end of the input, fields apart by white space
// or commas, and their scan over `range` (scan_over_range). Blank lines are passed over; a line
// of Ctrl-Z ends the counts, and only blank lines may follow it. `input_size` (0: unknown)
// bounds what the range's count may reserve.
std::expected<Scan, ScanError> read_counts_over_range(NumberedLines& lines, const StepRange& range,
                                                      Format format, std::uint64_t input_size);

}  // namespace difrak::scans
