// Throughput of difrak_scans's UXD, .chi, pdCIF, FullProf, CPI, DBWS, XDD, MDI, Philips UDF and
// Rigaku DAT readers on
// generated ~50 MB files of each layout, next to its column reader on an xy file of the same size.
//
//   cmake -S . -B build-bench -G Ninja -DDIFRAK_BUILD_BENCH=ON && ninja -C build-bench uxd_chi_bench
//   ./build-bench/uxd_chi_bench [directory for the generated files, default /tmp]
//
// The column reader reads windows of lines on all cores; the UXD and .chi readers read on one.
// Run under `taskset -c 0` to compare them on one core each.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "median_time.hpp"
#include "front/read_measurement.hpp"

namespace {

// Size aimed at by every generated layout; each generator stops after the first row or line that
// reaches it.
constexpr std::size_t kTargetBytes = 50'000'000;

using Append = std::function<void(std::string&, std::mt19937_64&, std::size_t)>;

// A text of about kTargetBytes: `head`, then rows from `row` until the size is reached.
std::string generate(std::string head, const Append& row) {
    // Every layout built through generate uses seed 7, so its rows are the same on every run.
    std::mt19937_64 rng(7);
    std::string text = std::move(head);
    // The row index i lets a row put its x on a fixed step from a start; rows are added until the
    // text reaches kTargetBytes.
    for (std::size_t i = 0; text.size() < kTargetBytes; ++i) row(text, rng, i);
    return text;
}

// printf-style append through a 160-byte line buffer; n is the number of characters written, and
// only those are appended.
void append_format(std::string& text, const char* format, auto... values) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, format, values...);
    text.append(line, static_cast<std::size_t>(n));
}

// File-level UXD keys shared by the three UXD layouts, with CRLF line ends.
const std::string kUxdHeader =
    "; generated\r\n_FILEVERSION=2\r\n_SAMPLE='bench'\r\n_WL_UNIT='A'\r\n_WL1=1.540600\r\n"
    "_WL2=1.544390\r\n_WLRATIO=0.500000\r\n_ANODE='Cu'\r\n";

// Per-range keys; each UXD layout puts them after its drive and step keys, before its data
// keyword.
const std::string kRangeKeys =
    "_STEPTIME=1.000000\r\n_STEPMODE='C'\r\n_THETA=17.200001\r\n_2THETA=34.400002\r\n_KHI=0.000000\r\n"
    "_PHI=0.000000\r\n_X=0.876000\r\n_Y=9.952000\r\n_Z=0.085500\r\n_DIVERGENCE=0.200000\r\n"
    "_DETECTOR=1\r\n_HV=584.000000\r\n_GAIN=80.000000\r\n_KV=40\r\n_MA=40\r\n_RANGE_WL=1.540600\r\n";

// FullProf's free layout: "start step stop title", then ten counts of eight bytes a line; the
// range is written once the count of values is known.
std::string counts_under_a_range(std::uniform_int_distribution<int>& counts) {
    // The generator is seeded here, but the distribution comes from main and is shared with the
    // other layouts, so its state carries over from one layout to the next.
    std::mt19937_64 rng(7);
    std::string body;
    std::size_t n = 0;
    // n counts the values written. Each line is ten eight-byte fields plus CRLF, 82 bytes, until
    // the body reaches the target.
    while (body.size() < kTargetBytes) {
        for (int k = 0; k < 10; ++k, ++n) append_format(body, "%8d", counts(rng));
        body += "\r\n";
    }
    std::string text;
    // The range line is written after the body so that its stop can be the x of the last value,
    // 5.0 + 0.0001 * (n - 1). For example, n = 10 gives a stop of 5.0009.
    append_format(text, "%10.4f%10.4f%10.4f  bench\r\n", 5.0, 0.0001,
                  5.0 + 0.0001 * static_cast<double>(n - 1));
    return text + body;
}

// Counts under a header that states how many follow: `values_a_line` counts a line, written by
// `value` between `separator`s; `head` is given the count once it is known.
std::string counted_values(const std::function<std::string(std::size_t)>& head, const char* value,
                           const char* separator, int values_a_line, std::string_view tail,
                           std::uniform_int_distribution<int>& counts) {
    std::mt19937_64 rng(7);
    std::string body;
    std::size_t n = 0;
    while (body.size() < kTargetBytes) {
        for (int k = 0; k < values_a_line; ++k, ++n) {
            // The separator goes only between the values of a line, never before the first or
            // after the last. With "," and 8 a line, a line reads v,v,v,v,v,v,v,v followed by
            // CRLF.
            if (k > 0) body += separator;
            append_format(body, value, counts(rng));
        }
        body += "\r\n";
    }
    // head is called only once n is known, so headers can state the count or the stop angle. tail,
    // such as a terminator line, comes after the values.
    return head(n) + body + std::string(tail);
}

// name is what gets printed, file_name is joined to the output directory, and text is the whole
// file content.
struct Layout {
    const char* name;
    const char* file_name;
    std::string text;
};

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : "/tmp";
    // One count distribution is captured by the lambdas and passed by reference to
    // counts_under_a_range and counted_values.
    std::uniform_int_distribution<int> counts(0, 99999);
    std::uniform_real_distribution<double> intensity(0.0, 100000.0);

    // The array is initialized in order, so all fifteen texts, each of at least kTargetBytes, are
    // generated and held in memory before any file is written. The xy layout comes first because
    // it is the reference.
    Layout layouts[] = {
        {"xy (column reader)", "difrak-bench-columns.xy",
         generate("# 2theta intensity\n", [&](std::string& t, std::mt19937_64& rng, std::size_t i) {
             // x runs from 5.0 on a 0.001 step.
             append_format(t, "%.6f %.4f\n", 5.0 + 0.001 * static_cast<double>(i), intensity(rng));
         })},
        {"uxd _COUNTS, 8 values a line", "difrak-bench-values.uxd",
         generate(kUxdHeader + "_DRIVE='COUPLED'\r\n_START=20.000000\r\n_STEPSIZE=0.000010\r\n" +
                      kRangeKeys + "_COUNTS\r\n",
                  [&](std::string& t, std::mt19937_64& rng, std::size_t) {
                      // Eight counts a line, each right-aligned in ten columns.
                      for (int k = 0; k < 8; ++k) append_format(t, "%10d", counts(rng));
                      t += "\r\n";
                  })},
        {"uxd _2THETACOUNTS, pairs", "difrak-bench-pairs.uxd",
         generate(kUxdHeader + "_DRIVE='COUPLED'\r\n_STEPSIZE=0.000010\r\n_2THETACOUNTS\r\n",
                  [&](std::string& t, std::mt19937_64& rng, std::size_t i) {
                      // x runs from 3.0 on a 0.00001 step, separated from its count by a tab.
                      append_format(t, "%.5f\t%d\r\n", 3.0 + 0.00001 * static_cast<double>(i),
                                    counts(rng));
                  })},
        {"uxd _2THETACPS, ranges of 72", "difrak-bench-ranges.uxd",
         generate(kUxdHeader, [&](std::string& t, std::mt19937_64& rng, std::size_t) {
             // Each call adds a whole range: its keys, then 72 pairs at x = 0, 5, ..., 355. The
             // file therefore holds many ranges, and scans shows how many were read.
             t += "; (Data for Range)\r\n_DRIVE='PHI'\r\n_STEPSIZE=5.000000\r\n_START=0.000000\r\n";
             t += kRangeKeys;
             t += "_2THETACPS\r\n";
             for (int k = 0; k < 72; ++k)
                 append_format(t, "%9.4f    %.2f\r\n", 5.0 * k, intensity(rng) / 10);
         })},
        {"chi Fit2D", "difrak-bench-fit2d.chi",
         generate("x.tif: 2-theta Scan\n2-Theta Angle (Degrees)\nIntensity\n    9999999\n",
                  [&](std::string& t, std::mt19937_64& rng, std::size_t i) {
                      // Four header lines are followed by x from 0.01 on a 1e-5 step and
                      // intensity, both in E notation.
                      append_format(t, " %.7E  %.7E\n", 0.01 + 1e-5 * static_cast<double>(i),
                                    intensity(rng));
                  })},
        {"chi pyFAI", "difrak-bench-pyfai.chi",
         generate("# == pyFAI calibration ==\n# Wavelength: 1.671e-11 m\n#  q_A^-1  I\n",
                  [&](std::string& t, std::mt19937_64& rng, std::size_t i) {
                      append_format(t, "  %.6e    %.6e\n", 0.1 + 1e-5 * static_cast<double>(i),
                                    intensity(rng));
                  })},
        {"pdcif loop 2theta, I(su)", "difrak-bench-loop.cif",
         generate("data_bench\n_diffrn_radiation_wavelength 1.5406\nloop_\n"
                  "  _pd_meas_2theta_scan\n  _pd_meas_intensity_total\n",
                  [&](std::string& t, std::mt19937_64& rng, std::size_t i) {
                      const int count = counts(rng);
                      // Each count carries a standard uncertainty in parentheses, the truncated
                      // square root plus one; for example, a count of 10000 is written as
                      // 10000(101).
                      append_format(t, "  %.5f  %d(%d)\n", 5.0 + 1e-5 * static_cast<double>(i),
                                    count, static_cast<int>(std::sqrt(count)) + 1);
                  })},
        {"fullprof free, 10 counts a line", "difrak-bench-free.dat", counts_under_a_range(counts)},
        {"cpi, 1 count a line", "difrak-bench.cpi",
         counted_values(
             [](std::size_t n) {
             std::string head;
             // The header states a start of 5.0, the stop from n, a step of 0.0001, the anode and
             // the wavelength, and it ends with SCANDATA. After it comes one count a line with no
             // separator.
             append_format(head, "SIETRONICS XRD SCAN\r\n5.0\r\n%.4f\r\n0.0001\r\nCu\r\n1.54056\r\n",
                           5.0 + 0.0001 * static_cast<double>(n - 1));
             return head + "29-4-2002\r\n0.080\r\nbench\r\nSCANDATA\r\n";
             },
             "%d", "", 1, "", counts)},
        {"dbws, 8(F7.0,1X)", "difrak-bench.rit",
         counted_values(
             [](std::size_t n) {
             std::string head;
             // Start, step and stop each take eight columns. "%7d " makes every value an
             // eight-byte field, written eight a line.
             append_format(head, "%8.4f%8.4f%8.4f bench\r\n", 5.0, 0.0001,
                           5.0 + 0.0001 * static_cast<double>(n - 1));
             return head;
             },
             "%7d ", "", 8, "", counts)},
        {"xfit_xdd, 10 counts a line", "difrak-bench.xdd",
         counted_values(
             [](std::size_t n) {
             std::string head = "/* bench */\r\n";
             append_format(head, "%.4f %.4f %.4f\r\n", 5.0, 0.0001, 5.0 + 0.0001 * static_cast<double>(n - 1));
             return head;
             },
             "%8d", "", 10, "", counts)},
        {"jade_mdi, 8 counts a line", "difrak-bench.mdi",
         counted_values(
             [](std::size_t n) {
             std::string head = "bench\r\n";
             // This header is the only one that states both the stop and the count n; the values
             // end with a line holding -1.
             append_format(head, "5.0 0.0001 1.0 CU 1.540598 %.4f %zu\r\n",
                           5.0 + 0.0001 * static_cast<double>(n - 1), n);
             return head;
             },
             "%8d", "", 8, "      -1\r\n", counts)},
        {"philips_udf, 8 counts a line", "difrak-bench.udf",
         counted_values(
             [](std::size_t n) {
                 std::string head = "SampleIdent,bench ,/\r\nAnode,Cu,/\r\nLabdaAlpha1, 1.54060,/\r\n";
                 // The angle range runs from 5.0 to the x of the last value on a 1e-5 step, with
                 // comma-separated counts after RawScan and a final "/" line.
                 append_format(head, "DataAngleRange,%9.5f,%9.5f,/\r\nScanStepSize,%10.5f,/\r\nRawScan\r\n", 5.0,
                               5.0 + 1e-5 * static_cast<double>(n - 1), 1e-5);
                 return head;
             },
             "%8d", ",", 8, "/\r\n", counts)},
        {"rigaku_dat, 4 values a line", "difrak-bench-rigaku.dat",
         counted_values(
             [](std::size_t n) {
                 std::string head = "*TYPE\t\t=  Raw\r\n*GROUP_COUNT\t=  1\r\n*XUNIT\t\t=  deg.\r\n"
                                    "*BEGIN\r\n*START\t\t=  5\r\n*STEP\t\t=  0.00001\r\n";
                 // *COUNT gives n. Four counts a line, separated by ", ", come before *END and
                 // *EOF.
                 append_format(head, "*COUNT\t\t=  %zu\r\n", n);
                 return head;
             },
             "%d", ", ", 4, "*END\r\n*EOF\r\n", counts)},
        {"fullprof XYDATA x y sigma", "difrak-bench-xydata.dat",
         generate("XYDATA  bench\nINTER   1.0   1.0   0  0\nTEMP  300.0\n",
                  [&](std::string& t, std::mt19937_64& rng, std::size_t i) {
                      const double y = intensity(rng);
                      // Each row is x from 3000 on a 0.01 step, an intensity y, and its square
                      // root as the third column.
                      append_format(t, "  %10.3f %10.2f %8.2f\n", 3000.0 + 0.01 * static_cast<double>(i),
                                    y, std::sqrt(y));
                  })},
    };

    // Stays 0 until the first layout, the xy one, is measured. Every percentage is relative to
    // that layout, so its own line shows 100%.
    double columns_mbps = 0;
    for (Layout& layout : layouts) {
        const auto path = dir / layout.file_name;
        // Each file is written just before its timing and removed just after, so only one
        // generated file is on disk at a time.
        std::ofstream(path, std::ios::binary) << layout.text;
        std::size_t points = 0, scans = 0;
        bool failed = false;
        const double seconds = median_seconds([&] {
            const auto result = difrak::scans::read_measurement(path.string(), std::nullopt);
            // A failed read marks the layout and ends that run early. The check comes only after
            // median_seconds returns.
            if (!result) {
                failed = true;
                return;
            }
            scans = result->scans.size();
            // Reset on every run so the total is that of one read, not the sum over runs.
            points = 0;
            for (const auto& scan : result->scans) points += scan.x.size();
        });
        // The file is removed before the failure check, so a failed layout also leaves nothing
        // behind.
        std::filesystem::remove(path);
        if (failed) {
            std::printf("%-32s failed to read\n", layout.name);
            // The first layout that fails to read ends the program with status 1, and no later
            // layouts are measured.
            return 1;
        }
        const double mbps = static_cast<double>(layout.text.size()) / 1e6 / seconds;
        if (columns_mbps == 0) columns_mbps = mbps;
        std::printf("%-32s %6.1f MB %9zu points %7zu scans %8.1f ms %8.1f MB/s %5.0f%%\n",
                    layout.name, static_cast<double>(layout.text.size()) / 1e6, points, scans,
                    seconds * 1e3, mbps, 100.0 * mbps / columns_mbps);
    }
    return 0;
}
