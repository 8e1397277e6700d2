#pragma once
// The rules of column text, one line at a time, shared by the readers whose rows are columns of
// numbers under comment lines (xy, xye, csv, and the commented form of .chi files).
//
// A line whose first two fields are numbers is a point, a third number is its uncertainty, and
// uncertainties are kept only when every point has one (the row rule of difrak's column reader,
// so both give the same numbers). Around the rows:
// - a comment line ("#" or "!") of the form "# key: value" or "# key = value" is metadata; a
//   value that is a number is kept as a number ("# wavelength = 1.5406" -> wavelength 1.5406);
// - the last line before the first point whose fields are all words names the columns; its
//   first name sets the axis ("Angle,Intensity" -> axis "Angle"), and a unit written right after
//   the name in brackets sets the unit ("q (1/A) I" -> axis "Q", unit "1/A"). In a comment line
//   only a known axis name counts ("#  2theta intensity   su" -> axis "2Theta").
//
//   "# Wavelength: 1.5406"  -> meta Wavelength 1.5406, wavelength 1.5406 (Å)
//   "10.00 167.00 12.60"    -> x 10, y 167, e 12.6

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/measurement.hpp"

namespace difrak::scans {

struct ColumnNames {
    std::optional<std::string> axis;
    std::optional<std::string> unit;
};

// What one stretch of lines holds, in order. Stretches read on separate threads are joined in
// input order by `append`, which gives exactly what one pass over all the lines gives.
struct ColumnRows {
    std::vector<double> x, y, e;
    Meta meta;
    std::optional<ColumnNames> names;  // the last names line before the first point
    std::size_t lines = 0;
    std::optional<std::size_t> bad_line;  // the first line that is not UTF-8, counted from 1

    bool has_point() const { return !x.empty(); }

    void append(ColumnRows&& later);
    // Empty again, keeping the columns' storage for the next stretch.
    void clear();
};

// The rules of one line (valid UTF-8, without its line ending). Does not count it.
void read_column_line(std::string_view line, bool commas_separate, ColumnRows& rows);

// The scan of the rows: uncertainties when every point has one, the axis and unit a names line
// gave. The rows' metadata stay where they are.
Scan column_scan(ColumnRows&& rows);

}  // namespace difrak::scans
