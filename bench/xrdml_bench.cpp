// Throughput of the XRDML reader on a generated 1,000,000-point document, with the XML pull
// reader alone (events only, no numbers) and a bare from_chars loop over the same counts beside
// it.
//
//   cmake -S . -B build-bench -G Ninja -DDIFRAK_BUILD_BENCH=ON && ninja -C build-bench
//   ./build-bench/xrdml_bench [points, default 1000000] [directory for the file, default /tmp]

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "front/read_pattern.hpp"
#include "xml/reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string make_xrdml(std::size_t points) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> count(0, 99999);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.5\">\n"
        " <xrdMeasurement measurementType=\"Scan\" status=\"Completed\">\n"
        "  <scan appendNumber=\"0\" mode=\"Continuous\" scanAxis=\"Gonio\" status=\"Completed\">\n"
        "   <dataPoints>\n"
        "    <positions axis=\"2Theta\" unit=\"deg\">\n"
        "     <startPosition>10.0</startPosition>\n"
        "     <endPosition>110.0</endPosition>\n"
        "    </positions>\n"
        "    <positions axis=\"Omega\" unit=\"deg\">\n"
        "     <startPosition>5.0</startPosition>\n"
        "     <endPosition>55.0</endPosition>\n"
        "    </positions>\n"
        "    <commonCountingTime unit=\"seconds\">0.5</commonCountingTime>\n"
        "    <intensities unit=\"counts\">";
    char field[16];
    for (std::size_t i = 0; i < points; ++i) {
        const int n = std::snprintf(field, sizeof field, i == 0 ? "%d" : " %d", count(rng));
        text.append(field, static_cast<std::size_t>(n));
    }
    text +=
        "</intensities>\n"
        "   </dataPoints>\n"
        "  </scan>\n"
        " </xrdMeasurement>\n"
        "</xrdMeasurements>\n";
    return text;
}

std::size_t count_events(const std::string& document) {
    auto input = difrak::ByteSource::memory(std::span(document.data(), document.size()));
    difrak::xml::Reader reader(input);
    std::string buffer;
    std::size_t events = 0;
    for (;;) {
        buffer.clear();
        auto event = reader.read_event(buffer);
        if (!event || event->kind == difrak::xml::EventKind::Eof) return events;
        ++events;
    }
}

// Parse-only floor: every space-separated count of the intensities text through from_chars.
double floor_checksum(std::string_view text) {
    double sum = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && *p == ' ') ++p;
        const char* start = p;
        while (p < end && *p != ' ') ++p;
        double value;
        if (std::from_chars(start, p, value).ec == std::errc()) sum += value;
    }
    return sum;
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
    double wall, cpu;  // median seconds
};

// Medians of `runs` runs after a warm-up, by the wall clock and by the CPU time the process
// was given (user and system). On a shared machine the CPU time is the closer measure of the
// code itself; the wall clock shows what the busy machine gave.
template <class F>
Timing time_runs(F&& run, int runs = 15) {
    run();
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        const double c0 = cpu_seconds();
        run();
        cpu.push_back(cpu_seconds() - c0);
        wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void report(const char* what, std::size_t bytes, Timing t) {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-38s wall %7.2f ms %7.1f MB/s   cpu %7.2f ms %7.1f MB/s\n", what,
                t.wall * 1e3, mb / t.wall, t.cpu * 1e3, mb / t.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::filesystem::path dir = argc > 2 ? argv[2] : "/tmp";
    const std::string document = make_xrdml(points);
    const auto path = dir / "difrak-bench.xrdml";
    std::ofstream(path, std::ios::binary) << document;

    const std::size_t open = document.find("counts\">") + 8;
    const std::string_view intensities(document.data() + open, document.find('<', open) - open);

    volatile double sink = 0;
    std::size_t got = 0, events = 0;
    const Timing file_s = time_runs([&] {
        auto result = difrak::read(path.string());
        got = result ? result->y.size() : 0;
    });
    const Timing memory_s = time_runs([&] {
        auto result = difrak::read_reader(
            difrak::ByteSource::memory(std::span(document.data(), document.size())), "a.xrdml");
        got = result ? result->y.size() : 0;
    });
    const Timing events_s = time_runs([&] { events = count_events(document); });
    const Timing floor_s = time_runs([&] { sink = floor_checksum(intensities); });

    std::printf("XRDML: %zu bytes, %zu points read, %zu events\n", document.size(), got, events);
    report("parse_xrdml, file", document.size(), file_s);
    report("parse_xrdml, memory", document.size(), memory_s);
    report("XML pull reader alone (events)", document.size(), events_s);
    report("from_chars floor (intensities only)", intensities.size(), floor_s);
    std::filesystem::remove(path);
    return got == points ? 0 : 1;
}
