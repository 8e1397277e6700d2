// Peak memory of reading a rasx file whose profile inflates to far more than the archive holds.
//
//   rasx_memory_bench [DIRECTORY]     (default: the temporary directory)
//
// For inflated sizes of 10 MB, 100 MB and 1 GB it writes an archive whose Data0/Profile0.txt is
// one data row, then comment and blank lines up to that size, then a second data row. Each
// archive is read by difrak::read in a fresh child process; the child's peak resident set
// (getrusage's ru_maxrss through wait4) is reported beside that of a child that only starts and
// exits. If the profile were inflated whole, the peak would grow with the inflated size.
// The archives are deleted afterwards.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "front/read_pattern.hpp"

namespace {

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Writes an archive with one deflated entry, streaming the text through zlib so that neither
// the text nor the compressed data is ever held whole. Returns the archive's size.
std::uint64_t write_archive(const std::string& path, std::uint64_t inflated_size) {
    const std::string name = "Data0/Profile0.txt";
    const std::string first = "10.0000\t100\t1\r\n";
    const std::string last = "20.0000\t200\t1\r\n";
    const std::string filler = "# comment line that carries no data\r\n\r\n \t \r\n";

    std::ofstream out(path, std::ios::binary);
    std::string header;
    put(header, 0x04034b50, 4);
    put(header, 20, 2);
    put(header, 0x0008, 2);  // sizes and CRC-32 follow the data
    put(header, 8, 2);
    put(header, 0, 4);
    put(header, 0, 4);
    put(header, 0, 4);
    put(header, 0, 4);
    put(header, name.size(), 2);
    put(header, 0, 2);
    header += name;
    out.write(header.data(), static_cast<std::streamsize>(header.size()));

    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<char> output(1 << 16);
    std::uint32_t crc = 0;
    std::uint64_t written = 0, compressed = 0;
    const auto feed = [&](const std::string& text, int flush) {
        crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(text.data()), text.size()));
        written += text.size();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            deflate(&stream, flush);
            const std::size_t produced = output.size() - stream.avail_out;
            out.write(output.data(), static_cast<std::streamsize>(produced));
            compressed += produced;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in != 0));
    };
    std::string block;
    while (block.size() < (1 << 20)) block += filler;
    feed(first, Z_NO_FLUSH);
    while (written + block.size() + last.size() <= inflated_size) feed(block, Z_NO_FLUSH);
    while (written + filler.size() + last.size() <= inflated_size) feed(filler, Z_NO_FLUSH);
    feed(last, Z_FINISH);
    deflateEnd(&stream);

    std::string tail;
    put(tail, 0x08074b50, 4);
    put(tail, crc, 4);
    put(tail, compressed, 4);
    put(tail, written, 4);
    const std::uint64_t directory_offset = header.size() + compressed + tail.size();
    put(tail, 0x02014b50, 4);
    put(tail, 20, 2);
    put(tail, 20, 2);
    put(tail, 0x0008, 2);
    put(tail, 8, 2);
    put(tail, 0, 4);
    put(tail, crc, 4);
    put(tail, compressed, 4);
    put(tail, written, 4);
    put(tail, name.size(), 2);
    put(tail, 0, 2);
    put(tail, 0, 2);
    put(tail, 0, 2);
    put(tail, 0, 2);
    put(tail, 0, 4);
    put(tail, 0, 4);
    tail += name;
    put(tail, 0x06054b50, 4);
    put(tail, 0, 4);
    put(tail, 1, 2);
    put(tail, 1, 2);
    put(tail, 46 + name.size(), 4);
    put(tail, directory_offset, 4);
    put(tail, 0, 2);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return directory_offset + 46 + name.size() + 22;
}

struct ChildRun {
    bool ok = false;
    double value = 0;  // what the child reported
    long peak_kib = 0;
};

// Runs `work` in a child process; the child reports one number back through a pipe. Returns
// that number and the child's peak resident set in KiB.
template <class Work>
ChildRun run_in_child(Work work) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        double value = 0;
        const bool ok = work(value);
        if (write(channel[1], &value, sizeof value) != sizeof value) _exit(2);
        _exit(ok ? 0 : 1);
    }
    close(channel[1]);
    ChildRun run;
    const bool got = read(channel[0], &run.value, sizeof run.value) == sizeof run.value;
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_kib = usage.ru_maxrss;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path directory =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    const std::string path = (directory / "difrak-bench-comments.rasx").string();
    const ChildRun baseline = run_in_child([](double&) { return true; });
    std::printf("peak RSS of a child that only starts and exits: %ld KiB\n\n", baseline.peak_kib);
    std::printf("%15s %14s %14s %9s\n", "inflated bytes", "archive bytes", "peak RSS KiB", "seconds");
    for (const std::uint64_t inflated : {10'000'000ull, 100'000'000ull, 1'000'000'000ull}) {
        // Written in a child too, so that the reading child starts from the same small parent.
        const ChildRun written = run_in_child([&](double& size) {
            size = static_cast<double>(write_archive(path, inflated));
            return true;
        });
        const ChildRun reading = run_in_child([&](double& seconds) {
            const auto begin = std::chrono::steady_clock::now();
            const auto result = difrak::read(path);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            // Exactly the two data rows around the filler.
            return result && result->x == std::vector<double>{10, 20} && result->y == std::vector<double>{100, 200};
        });
        if (!written.ok || !reading.ok) {
            std::printf("%15llu  failed\n", static_cast<unsigned long long>(inflated));
            std::filesystem::remove(path);
            return 1;
        }
        std::printf("%15llu %14.0f %14ld %9.2f\n", static_cast<unsigned long long>(inflated),
                    written.value, reading.peak_kib, reading.value);
        std::filesystem::remove(path);
    }
}
