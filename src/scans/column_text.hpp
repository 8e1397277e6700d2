#pragma once
// The rules of column text, one line at a time, for the readers whose rows are columns of
// numbers under "#" comment lines (xy, xye, csv, and the commented form of .chi files).
//
// A line whose first two fields are numbers is a point, a third number is its uncertainty, and
// uncertainties are kept only when every point has one. Around the rows:
// - a comment line ("#" or "!") of the form "# key: value" or "# key = value" is metadata; a
//   value that is a number is kept as a number ("# wavelength = 1.5406" -> wavelength 1.5406);
// - the last line before the first point whose fields are all words names the columns; its
//   first name sets the axis ("Angle,Intensity" -> axis "Angle"), and a unit written right after
//   the name in brackets sets the unit ("q (1/A) I" -> axis "Q", unit "1/A"). In a comment line
//   only a known axis name counts ("#  2theta intensity   su" -> axis "2Theta").
//
//   "# Wavelength: 1.5406"  -> meta Wavelength 1.5406, wavelength 1.5406 (Å)
//   "10.00 167.00 12.60"    -> x 10, y 167, e 12.6

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurement.hpp"

namespace difrak::scans {

class ColumnText {
public:
    explicit ColumnText(bool commas_separate) : commas_separate_(commas_separate) {}

    // One line, trimmed and valid UTF-8; metadata of comment lines go to `meta`.
    void take(std::string_view text, Meta& meta);

    std::size_t points() const { return scan_.x.size(); }

    // The scan of the rows taken, with its axis and unit when a header line named them.
    Scan finish() &&;

private:
    bool commas_separate_;
    Scan scan_;
    std::vector<double> e_;
    bool named_ = false;  // a header line has named the columns
    std::optional<std::string> axis_;
    std::optional<std::string> unit_;
};

}  // namespace difrak::scans
