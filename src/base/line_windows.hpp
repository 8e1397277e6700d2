#pragma once
// Whole lines of an input, a window at a time, and the means to read a window on several threads.
//
// for_each_line_window reads an input in windows that end after a line feed (the last one may
// end at the end of the input instead), so that no line is ever cut between two windows. Memory
// is read where it lies; anything else through one buffer that grows only for a line longer than
// it. A UTF-8 byte-order mark at byte 0 is left out.
//
// split_at_lines cuts a window into up to n slices of whole lines of about equal size, and
// run_on_threads runs one job per slice, the first on the calling thread, and joins them all,
// carrying what a job throws back to the calling thread.

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "base/byte_input.hpp"
#include "base/io_error.hpp"

namespace difrak {

// Calls visit(window) for each window of about window_size bytes (at least one line) until the
// input ends or visit returns false.
std::expected<void, IoError> for_each_line_window(
    ByteInput& input, std::size_t window_size,
    const std::function<bool(std::string_view window)>& visit);

// Up to `parts` slices of `window`, each ending after a line feed (or at the window's end), in
// order; together they are the whole window. Fewer where the window holds fewer lines.
std::vector<std::string_view> split_at_lines(std::string_view window, std::size_t parts);

// Runs job(0) .. job(count - 1), job(0) on this thread and the others on threads of their own
// (on this one too when a thread cannot start), and returns when all are done. When jobs throw,
// every job still runs to its end, and the first exception in job order is thrown here.
void run_on_threads(std::size_t count, const std::function<void(std::size_t)>& job);

// How many threads a reader that splits its work uses at most: the cores, at most eight.
unsigned reading_threads();

}  // namespace difrak
