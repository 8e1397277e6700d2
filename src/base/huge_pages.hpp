#pragma once
// Large blocks about to be filled: asking the kernel to back them with huge pages where it can
// (Linux transparent huge pages, "madvise" mode) takes one page fault per 2 MiB instead of one
// per 4 KiB, which is most of the cost of filling a fresh block of tens of megabytes.

#include <cstddef>

namespace difrak {

// Advises huge pages for the 2 MiB-aligned part of [data, data + bytes) when the block is at
// least 4 MiB and not yet written. Does nothing elsewhere or when the kernel declines.
void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace difrak
