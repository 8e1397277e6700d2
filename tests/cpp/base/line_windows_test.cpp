/*
 * Tests for reading input in windows that end at line boundaries, for splitting a window into
 * slices of whole lines, and for running indexed jobs on threads. for_each_line_window passes each
 * window to a visitor, and the visitor returns whether to go on. Joining the windows must rebuild
 * the input, minus a byte order mark at byte 0. run_on_threads must run each job once and hand the
 * caller the first exception in job order, after all jobs have finished.
 */
#include "base/line_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_source.hpp"

namespace difrak {
namespace {

// Each window is kept as its own std::string, so the caller can join and inspect them after the
// reading has ended.
std::vector<std::string> windows_of(ByteInput& input, std::size_t size) {
    std::vector<std::string> windows;
    const auto done = for_each_line_window(input, size, [&](std::string_view window) {
        windows.emplace_back(window);
        return true;
    });
    EXPECT_TRUE(done);
    return windows;
}

std::string join(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& part : parts) all += part;
    return all;
}

TEST(LineWindows, NoLineIsCutAndNothingIsLostFromMemoryOrFile) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string(i) + (i % 7 ? " 1\n" : " 22 333\r\n");
    text += "last line without a feed";
    const auto file = std::filesystem::temp_directory_path() / "difrak_line_windows_test.txt";
    std::ofstream(file, std::ios::binary) << text;
    // Windows smaller than the file, and as large as it or larger (one buffer of the file's size).
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}, text.size() - 1,
                             text.size(), text.size() + 1, std::size_t{100000}}) {
        // Both sources are made afresh for each size, so each reading starts at byte 0.
        auto memory = ByteSource::memory(std::span(text.data(), text.size()));
        auto opened = ByteSource::open_file(file.string());
        ASSERT_TRUE(opened);
        // The same checks run on the memory source and the file source through their common base.
        for (ByteInput* input : {static_cast<ByteInput*>(&memory), static_cast<ByteInput*>(&*opened)}) {
            const auto windows = windows_of(*input, size);
            EXPECT_EQ(join(windows), text) << size;
            // The bound i + 1 < size skips the last window, which holds the feedless final line,
            // and it also works for an empty list.
            for (std::size_t i = 0; i + 1 < windows.size(); ++i)
                EXPECT_EQ(windows[i].back(), '\n') << size;
        }
    }
    std::filesystem::remove(file);
}

TEST(LineWindows, ALineLongerThanTheWindowIsWhole) {
    // This single line of 70000 bytes is far longer than the 8192-byte window.
    const std::string text = std::string(70000, 'a') + "\nb\n";
    const auto file = std::filesystem::temp_directory_path() / "difrak_line_windows_long.txt";
    std::ofstream(file, std::ios::binary) << text;
    auto opened = ByteSource::open_file(file.string());
    ASSERT_TRUE(opened);
    const auto windows = windows_of(*opened, 8192);
    ASSERT_GE(windows.size(), 1u);
    // The first 70001 bytes are the whole long line plus its feed, so the first window must hold
    // the entire line uncut.
    EXPECT_EQ(windows[0].substr(0, 70001), text.substr(0, 70001));
    EXPECT_EQ(join(windows), text);
    std::filesystem::remove(file);
}

TEST(LineWindows, TheByteOrderMarkAtTheStartIsLeftOut) {
    // The text is a mark followed by a line, or a mark alone; the second case must yield nothing
    // at all after the mark is dropped.
    for (std::string text : {std::string("\xEF\xBB\xBF" "1 2\n"), std::string("\xEF\xBB\xBF")}) {
        auto memory = ByteSource::memory(std::span(text.data(), text.size()));
        EXPECT_EQ(join(windows_of(memory, 2)), text.substr(3));
    }
    // A mark after byte 0 is ordinary content and is kept.
    const std::string middle = "1 2\n\xEF\xBB\xBF" "3 4\n";
    auto memory = ByteSource::memory(std::span(middle.data(), middle.size()));
    EXPECT_EQ(join(windows_of(memory, 100)), middle);
}

TEST(LineWindows, VisitCanStopTheReading) {
    const std::string text = "a\nb\nc\n";
    auto memory = ByteSource::memory(std::span(text.data(), text.size()));
    int calls = 0;
    // The visitor returns true on the first call and false on the second, so reading stops after
    // two windows. The result is still true, because stopping early is not a failure.
    ASSERT_TRUE(for_each_line_window(memory, 1, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST(SplitAtLines, SlicesOfWholeLinesInOrder) {
    const std::string window = "aa\nbbbb\nc\ndddddd\ne\n";
    // Fifty parts is more than the five lines, so fewer slices may come back.
    for (std::size_t parts : {1u, 2u, 3u, 5u, 50u}) {
        const auto slices = split_at_lines(window, parts);
        EXPECT_LE(slices.size(), parts);
        std::string joined;
        for (auto slice : slices) {
            EXPECT_EQ(slice.back(), '\n');
            joined += slice;
        }
        EXPECT_EQ(joined, window);
    }
    EXPECT_TRUE(split_at_lines("", 4).empty());
    EXPECT_EQ(split_at_lines("no feed", 4).size(), 1u);
}

TEST(RunOnThreads, EveryJobRunsOnce) {
    // The counters are atomic because the jobs may run on different threads.
    std::vector<std::atomic<int>> runs(6);
    run_on_threads(runs.size(), [&](std::size_t index) { ++runs[index]; });
    for (auto& count : runs) EXPECT_EQ(count.load(), 1);
}

// A job that throws, on the calling thread or another, ends neither the process nor the other
// jobs: the first exception in job order reaches the caller once all are done.
TEST(RunOnThreads, WhatJobsThrowReachesTheCallerAfterAllRan) {
    struct Failed {
        std::size_t index;
    };
    struct Case {
        std::vector<std::size_t> throwing;
        std::size_t first;
    };
    // In the case {5, 2}, job 2 is reported even if job 5 throws first in time, because the order
    // that counts is the job order.
    const std::vector<Case> cases = {{{0}, 0}, {{3}, 3}, {{5, 2}, 2}, {{0, 1, 2, 3, 4, 5}, 0}};
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> runs(6);
        std::optional<std::size_t> caught;
        try {
            run_on_threads(runs.size(), [&](std::size_t index) {
                ++runs[index];
                if (std::ranges::find(c.throwing, index) != c.throwing.end()) throw Failed{index};
            });
        } catch (const Failed& failed) {
            caught = failed.index;
        }
        EXPECT_EQ(caught, c.first) << c.first;
        // Every job still ran exactly once, even when other jobs threw.
        for (auto& count : runs) EXPECT_EQ(count.load(), 1) << c.first;
    }
}

TEST(RunOnThreads, OutOfMemoryOnAnotherThreadIsBadAllocHere) {
    EXPECT_THROW(run_on_threads(3, [](std::size_t index) {
                     if (index == 2) throw std::bad_alloc();
                 }),
                 std::bad_alloc);
}

}  // namespace
}  // namespace difrak
