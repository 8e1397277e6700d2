// Throughput of the BRML and RAS readers of difrak_scans on large generated files, read from
// disk, with floors and a format we already read beside them:
// - RAS: one scan of N rows (header as long as an instrument writes it), the same N rows as an
//   xy file through the column reader, and 1000 blocks of N / 1000 rows (a pole figure's shape,
//   where the headers weigh more).
// - BRML: an archive whose data entry holds N rows of eight columns (the coupled scan's layout)
//   beside a 50 MB measurement container the reader must not inflate; floors: inflating the data
//   entry alone, and the XML pull reader's events over it.
//
//   cmake -S . -B build-bench -G Ninja -DDIFRAK_BUILD_BENCH=ON && ninja -C build-bench brml_ras_bench
//   ./build-bench/brml_ras_bench [points, default 1000000] [directory for the files, default /tmp]

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "median_time.hpp"
#include "formats/readers.hpp"
#include "xml/reader.hpp"
#include "zip/archive.hpp"

namespace {

using difrak::ByteSource;

// Appends the low `bytes` bytes of `value` little-endian, lowest byte first: put(out, 0x04034b50,
// 4) appends 50 4B 03 04, and any higher bytes are dropped.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Negative window bits make zlib write raw deflate with no zlib header or trailer, which is what a
// ZIP entry with method 8 holds.
std::string deflate_raw(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sizing the output by deflateBound lets the single Z_FINISH call below finish the stream; a
    // smaller buffer would end it early and the throw would fire.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    // Cuts the buffer back to the bytes deflate actually wrote.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A ZIP archive of deflated entries.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    // `out` collects local headers and data in order, while `central` collects the matching
    // directory records, which are appended only after the last entry.
    std::string out, central;
    for (const auto& [name, data] : entries) {
        const std::string packed = deflate_raw(data);
        // The CRC is taken over the uncompressed bytes, as both ZIP headers store it.
        const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
        // The local header's offset is kept so the central record can point back to it.
        const std::uint64_t offset = out.size();
        // The local header holds the signature, version 2.0, no flags, method 8 and a zero time
        // and date, then the CRC and both sizes in four bytes each, so each entry and the whole
        // archive must stay under 4 GiB.
        put(out, 0x04034b50, 4);
        put(out, 20, 2);
        put(out, 0, 2);
        put(out, 8, 2);
        put(out, 0, 4);
        put(out, crc, 4);
        put(out, packed.size(), 4);
        put(out, data.size(), 4);
        put(out, name.size(), 2);
        put(out, 0, 2);
        out += name;
        out += packed;
        // The central record repeats the local fields and adds the made-by version, comment, disk
        // and attribute fields as zeros, with the local header's offset last.
        put(central, 0x02014b50, 4);
        put(central, 20, 2);
        put(central, 20, 2);
        put(central, 0, 2);
        put(central, 8, 2);
        put(central, 0, 4);
        put(central, crc, 4);
        put(central, packed.size(), 4);
        put(central, data.size(), 4);
        put(central, name.size(), 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, offset, 4);
        central += name;
    }
    // The end record follows the directory: disk numbers 0, the entry count twice (this disk and
    // total), the directory's size and offset, and no comment.
    const std::uint64_t central_offset = out.size();
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, central.size(), 4);
    put(out, central_offset, 4);
    put(out, 0, 2);
    return out;
}

// The block index goes into the alpha angle so each block's header differs, and `rows` goes into
// MEAS_DATA_COUNT.
std::string ras_header(std::size_t rows, int block) {
    std::string header = "*RAS_HEADER_START\r\n";
    char line[160];
    // About as many keys as an instrument writes.
    for (int i = 0; i < 300; ++i) {
        std::snprintf(line, sizeof line, "*MEAS_COND_AXIS_POSITION-%d \"%d.0000000000\"\r\n", i, i);
        header += line;
    }
    // Its value carries bytes above 0x7F, so the header parser meets non-ASCII text as well as
    // plain ASCII.
    header += "*HW_COUNTER_NAME-4 \"\x8C\x9F\x8F\x6F\x8A\xED|Detector\"\r\n";
    header += "*HW_XG_WAVE_LENGTH_ALPHA1 \"1.540593\"\r\n*MEAS_COND_XG_WAVE_TYPE \"Ka\"\r\n";
    // With the loop's key lines, every formatted line here fits the 160-byte buffer.
    std::snprintf(line, sizeof line, "*MEAS_3DE_ALPHA_ANGLE \"%d.0\"\r\n*MEAS_DATA_COUNT \"%zu.0000000000\"\r\n",
                  block, rows);
    header += line;
    header += "*MEAS_SCAN_AXIS_X_INTERNAL \"TwoTheta\"\r\n*MEAS_SCAN_UNIT_X \"deg\"\r\n*RAS_HEADER_END\r\n";
    return header;
}

// RAS text of `blocks` scans of `rows` rows each; the same rows as xy text in `xy`.
std::string make_ras(std::size_t blocks, std::size_t rows, std::string* xy) {
    // Fixed seeds make every run write identical files, so timings compare across runs.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> count(0, 99999);
    std::string text = "*RAS_DATA_START\r\n";
    char line[64];
    for (std::size_t b = 0; b < blocks; ++b) {
        text += ras_header(rows, static_cast<int>(b));
        text += "*RAS_INT_START\r\n";
        for (std::size_t i = 0; i < rows; ++i) {
            // x starts at 2.0 and steps by 0.0001, so row 10000 has x = 3.0000.
            const double x = 2.0 + 0.0001 * static_cast<double>(i);
            const int c = count(rng);
            // The third column is 10.0000 for counts above 90000 and 1.0000 otherwise, about one
            // row in ten.
            const int n = std::snprintf(line, sizeof line, "%.4f %d.0000 %s\r\n", x, c, c > 90000 ? "10.0000" : "1.0000");
            text.append(line, static_cast<std::size_t>(n));
            if (xy) {
                // The xy row keeps only x and the count and ends in LF, so its file is smaller and
                // its MB/s is computed from its own size.
                const int m = std::snprintf(line, sizeof line, "%.4f %d.0000\n", x, c);
                xy->append(line, static_cast<std::size_t>(m));
            }
        }
        text += "*RAS_INT_END\r\n";
    }
    return text + "*RAS_DATA_END\r\n";
}

// A data entry of `rows` rows in the coupled scan's eight columns.
std::string make_raw_data(std::size_t rows) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> count(0, 99999);
    std::string xml =
        "<?xml version=\"1.0\"?>\n<RawData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "  <TimeStampStarted>2023-01-26T15:23:09.837152+01:00</TimeStampStarted>\n  <DataRoutes>\n"
        "    <DataRoute RouteFlag=\"Measured\">\n      <ScanInformation ScanName=\"TwoThetaOmegaScan\">\n"
        "        <MeasurementPoints>" + std::to_string(rows) + "</MeasurementPoints>\n"
        "        <TimePerStep>1</TimePerStep>\n        <ScanAxes>\n"
        "          <ScanAxisInfo AxisName=\"TwoTheta\" VisibleName=\"2Theta\" Unit=\"\xC2\xB0\">"
        "<Unit Prefix=\"None\" Base=\"Degree\" /><Start>10</Start><Increment>0.0001</Increment></ScanAxisInfo>\n"
        "        </ScanAxes>\n      </ScanInformation>\n";
    char line[160];
    for (std::size_t i = 0; i < rows; ++i) {
        // Column three is two theta and column four is half of it, so row 2 gives 10.0002 and
        // 5.0001.
        const double two_theta = 10.0 + 0.0001 * static_cast<double>(i);
        // The eight fields match the DataViews written after the rows: measured time and
        // absorption factor at 0 and 1, the two scan axes at 2 and 3, three RecSpace values at 4
        // to 6, and the counter at 7.
        const int n = std::snprintf(line, sizeof line, "      <Datum>1,1,%.4f,%.4f,%.5f,0,%.5f,%d</Datum>\n",
                                    two_theta, two_theta / 2, -0.1 - 1e-7 * static_cast<double>(i),
                                    2.6 + 1e-7 * static_cast<double>(i), count(rng));
        xml.append(line, static_cast<std::size_t>(n));
    }
    // The DataViews come after every Datum, so a reader that needs the column layout first must
    // keep the rows or look ahead.
    xml +=
        "      <DataViews>\n"
        "        <RawDataView xsi:type=\"FixedRawDataView\" Start=\"0\" Length=\"1\" LogicName=\"MeasuredTime\" />\n"
        "        <RawDataView xsi:type=\"FixedRawDataView\" Start=\"1\" Length=\"1\" LogicName=\"AbsorptionFactor\" />\n"
        "        <RawDataView xsi:type=\"VaryingRawDataView\" Start=\"2\" Length=\"2\"><Varying LogicName=\"ScanAxes\">"
        "<FieldDefinitions FieldName=\"TwoTheta\" /><FieldDefinitions FieldName=\"Theta\" /></Varying></RawDataView>\n"
        "        <RawDataView xsi:type=\"VaryingRawDataView\" Start=\"4\" Length=\"3\"><Varying LogicName=\"RecSpace\">"
        "<FieldDefinitions FieldName=\"RecSpX\" /><FieldDefinitions FieldName=\"RecSpY\" />"
        "<FieldDefinitions FieldName=\"RecSpZ\" /></Varying></RawDataView>\n"
        "        <RawDataView xsi:type=\"RecordedRawDataView\" Start=\"7\" Length=\"1\">"
        "<Recording LogicName=\"ScanCounter1\" Category=\"Count\" /></RawDataView>\n"
        "      </DataViews>\n    </DataRoute>\n  </DataRoutes>\n"
        "  <FixedInformation><Instrument><Tube><WaveLengthAlpha1 Unit=\"\xC3\x85\" Value=\"1.5406\" />"
        "<TubeMaterial>Cu</TubeMaterial></Tube></Instrument></FixedInformation>\n</RawData>\n";
    return xml;
}

void write_file(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the RAS text's CRLF line ends byte for byte.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Median process CPU time of `run` over nine runs after a warm-up: on a shared machine it moves
// far less with the load than wall time does.
template <class F>
double median_cpu_seconds(F&& run) {
    // CLOCK_PROCESS_CPUTIME_ID sums CPU time over all the process's threads.
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    // The untimed first run warms the file cache and the allocator.
    run();
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const double t0 = now();
        run();
        times.push_back(now() - t0);
    }
    std::sort(times.begin(), times.end());
    // With nine sorted times, index 4 is the median.
    return times[times.size() / 2];
}

struct Times {
    double wall;
    double cpu;
};

template <class F>
Times both(F&& run) {
    // `run` is called twenty times, ten for each median, so it must give the same work on every
    // call.
    return {median_seconds(run), median_cpu_seconds(run)};
}

template <typename Read>
Times time_file(const std::string& path, Read read) {
    return both([&] {
        auto source = ByteSource::open_file(path);
        if (!source) throw std::runtime_error("open " + path);
        auto result = read(std::move(*source));
        if (!result) throw std::runtime_error(path + ": " + result.error().message());
    });
}

void report(const char* what, Times t, double bytes, std::size_t points) {
    // MB/s is bytes / seconds / 1e6, and points per second uses CPU time only.
    std::printf("%-48s %8.1f ms %7.1f MB/s | cpu %8.1f ms %7.1f MB/s %6.2f Mpoints/s\n", what, t.wall * 1e3,
                bytes / t.wall / 1e6, t.cpu * 1e3, bytes / t.cpu / 1e6, static_cast<double>(points) / t.cpu / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    // The argument is not checked; a non-number gives 0 points.
    const std::size_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    using namespace difrak::scans;

    std::string xy;
    // Only the one-scan file also fills `xy`, so both hold the same rows.
    const std::string ras = make_ras(1, points, &xy);
    // Each block gets points / 1000 rows, with any remainder dropped: 1234567 points give blocks
    // of 1234 rows.
    const std::string ras_blocks = make_ras(1000, points / 1000, nullptr);
    const std::string ras_path = (dir / "difrak_bench.ras").string();
    const std::string xy_path = (dir / "difrak_bench_ras_rows.xy").string();
    const std::string blocks_path = (dir / "difrak_bench_blocks.ras").string();
    write_file(ras_path, ras);
    write_file(xy_path, xy);
    write_file(blocks_path, ras_blocks);

    const std::string raw_data = make_raw_data(points);
    // A container of the size the instruments write, which reading must not touch.
    std::string container = "<MeasurementContainer>";
    while (container.size() < 50'000'000) container += "<Step Value=\"0.1234\" Unit=\"deg\" />\n";
    container += "</MeasurementContainer>";
    // The container comes first, so the data entry sits behind about 50 MB of compressed
    // container. DataContainer.xml lists RawData0.xml as the raw data entry.
    const std::string brml = zip_of({{"Experiment0/MeasurementContainer.xml", container},
                                     {"Experiment0/RawData0.xml", raw_data},
                                     {"Experiment0/DataContainer.xml",
                                      "<DataContainer><RawDataReferenceList><string>Experiment0/RawData0.xml"
                                      "</string></RawDataReferenceList></DataContainer>"}});
    const std::string brml_path = (dir / "difrak_bench.brml").string();
    write_file(brml_path, brml);

    std::printf("Wall time and process CPU time, medians of 9 runs after a warm-up.\n");
    std::printf("%zu points; RAS %.1f MB, %zu-block RAS %.1f MB; BRML archive %.1f MB, data entry %.1f MB "
                "inflated\n\n",
                points, static_cast<double>(ras.size()) / 1e6, std::size_t{1000},
                static_cast<double>(ras_blocks.size()) / 1e6, static_cast<double>(brml.size()) / 1e6,
                static_cast<double>(raw_data.size()) / 1e6);

    report("read_ras, one scan", time_file(ras_path, read_ras), static_cast<double>(ras.size()), points);
    report("read_xy, the same rows as x y", time_file(xy_path, read_xy), static_cast<double>(xy.size()), points);
    report("read_ras, 1000 blocks", time_file(blocks_path, read_ras), static_cast<double>(ras_blocks.size()),
           points / 1000 * 1000);

    // One measurement is reported twice, against the inflated entry's size and against the
    // archive's size.
    const Times brml_seconds = time_file(brml_path, read_brml);
    report("read_brml (MB/s of the inflated data entry)", brml_seconds, static_cast<double>(raw_data.size()), points);
    report("read_brml (MB/s of the archive)", brml_seconds, static_cast<double>(brml.size()), points);
    // Opens the archive and the data entry and returns both as a pair, so the caller holds the
    // archive as long as the entry. It throws if either fails to open.
    const auto open_entry = [&](ByteSource& source) {
        auto archive = difrak::zip::Archive::open(source);
        if (!archive) throw std::runtime_error("archive");
        auto entry = archive->open_entry(*archive->find("Experiment0/RawData0.xml"));
        if (!entry) throw std::runtime_error("entry");
        return std::pair(std::move(*archive), std::move(*entry));
    };
    // Reads the entry in 64 KiB chunks and discards them until a read returns 0, so only inflating
    // is timed.
    const Times inflate_seconds = both([&] {
        auto source = *ByteSource::open_file(brml_path);
        auto [archive, entry] = open_entry(source);
        std::vector<char> chunk(65536);
        for (;;) {
            auto got = entry.read(chunk.data(), chunk.size());
            if (!got) throw std::runtime_error("inflate");
            if (*got == 0) break;
        }
    });
    report("floor: inflating the data entry alone", inflate_seconds, static_cast<double>(raw_data.size()), points);
    // Pulls XML events until Eof without converting any numbers, the floor under read_brml's own
    // parsing.
    const Times events_seconds = both([&] {
        auto source = *ByteSource::open_file(brml_path);
        auto [archive, entry] = open_entry(source);
        difrak::xml::Reader reader(entry);
        std::string buffer;
        for (;;) {
            // The buffer is cleared before each event so it never grows past one event's text.
            buffer.clear();
            auto event = reader.read_event(buffer);
            if (!event) throw std::runtime_error("xml");
            if (event->kind == difrak::xml::EventKind::Eof) break;
        }
    });
    report("floor: inflating + XML events, no numbers", events_seconds, static_cast<double>(raw_data.size()), points);

    // Removes the generated files; an exception thrown earlier leaves them on disk.
    for (const std::string& path : {ras_path, xy_path, blocks_path, brml_path}) std::filesystem::remove(path);
    return 0;
}
