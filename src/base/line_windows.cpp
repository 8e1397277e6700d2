#include "base/line_windows.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

namespace difrak {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The end of the last whole line of `bytes` (just past its line feed), or 0 when none ends.
std::size_t whole_lines(std::string_view bytes) {
    const std::size_t last = bytes.rfind('\n');
    return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

std::expected<void, IoError> for_each_line_window(
    ByteInput& input, std::size_t window_size,
    const std::function<bool(std::string_view window)>& visit) {
    window_size = std::max<std::size_t>(window_size, 1);
    if (const auto memory = input.remaining_memory()) {
        std::string_view rest(memory->data(), memory->size());
        if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
        while (!rest.empty()) {
            // A window ends after the first line feed at or past window_size.
            std::size_t end = rest.size();
            if (rest.size() > window_size) {
                const std::size_t feed = rest.find('\n', window_size - 1);
                if (feed != std::string_view::npos) end = feed + 1;
            }
            if (!visit(rest.substr(0, end))) return {};
            rest.remove_prefix(end);
        }
        return {};
    }

    // No larger than the input (one byte over, so that the first read shows its end): a small
    // file costs a small buffer, not a window's worth of bytes per call. The bytes are left
    // unset: the reads fill them, and zeroing them first cost a file of short rows a twentieth
    // of its reading.
    std::size_t buffer_size = window_size;
    if (const auto size = input.size(); size && *size < buffer_size) buffer_size = static_cast<std::size_t>(*size) + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    std::size_t filled = 0;
    bool visited = false;  // until the first window, the buffer starts at the input's start
    for (;;) {
        auto got = read_full(input, buffer.get() + filled, buffer_size - filled);
        if (!got) return std::unexpected(got.error());
        filled += *got;
        const bool at_end = filled < buffer_size;
        std::string_view bytes(buffer.get(), filled);
        const std::size_t skip =
            !visited && bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        const std::size_t end = at_end ? filled : whole_lines(bytes);
        if (end == 0 && !at_end) {
            // One line longer than the buffer: grow it and read on.
            auto larger = std::make_unique_for_overwrite<char[]>(buffer_size * 2);
            std::memcpy(larger.get(), buffer.get(), filled);
            buffer = std::move(larger);
            buffer_size *= 2;
            continue;
        }
        if (end > skip && !visit(bytes.substr(skip, end - skip))) return {};
        visited = true;
        if (at_end) return {};
        std::memmove(buffer.get(), buffer.get() + end, filled - end);
        filled -= end;
    }
}

std::vector<std::string_view> split_at_lines(std::string_view window, std::size_t parts) {
    std::vector<std::string_view> slices;
    parts = std::max<std::size_t>(parts, 1);
    const std::size_t target = window.size() / parts;
    while (!window.empty()) {
        std::size_t end = window.size();
        if (slices.size() + 1 < parts && target > 0 && window.size() > target) {
            const std::size_t feed = window.find('\n', target - 1);
            if (feed != std::string_view::npos) end = feed + 1;
        }
        slices.push_back(window.substr(0, end));
        window.remove_prefix(end);
    }
    return slices;
}

void run_on_threads(std::size_t count, const std::function<void(std::size_t)>& job) {
    // What a job throws (out of memory, mostly) is kept and thrown again on this thread once
    // all are done: leaving a thread of its own, it would end the process.
    std::vector<std::exception_ptr> thrown(count);
    const auto kept = [&](std::size_t index) {
        try {
            job(index);
        } catch (...) {
            thrown[index] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(count > 0 ? count - 1 : 0);
        for (std::size_t index = 1; index < count; ++index) {
            try {
                threads.emplace_back(kept, index);
            } catch (...) {
                kept(index);  // no thread to be had: the job runs here instead
            }
        }
        if (count > 0) kept(0);
    }  // the jthreads join here
    for (const std::exception_ptr& exception : thrown)
        if (exception) std::rethrow_exception(exception);
}

unsigned reading_threads() {
    // Asked once: the library reads a file of the system's to answer, three system calls that
    // cost a small read more than its parsing.
    static const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

}  // namespace difrak
