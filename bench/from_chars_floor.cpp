// The floor for the text readers: parse every number of a file with std::from_chars and nothing
// else. The file holds only numbers separated by blanks, commas or line feeds; it is read into
// memory first, so only parsing is timed. Prints the median time of the runs in seconds.
//
//   from_chars_floor NUMBERS_FILE [RUNS]

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool is_separator(char c) { return c == ' ' || c == '\n' || c == ',' || c == '\t' || c == '\r'; }

double parse_all(const std::string& text, std::size_t& count) {
    double sum = 0;
    count = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        while (p < end && is_separator(*p)) ++p;
        if (p == end) break;
        double value;
        const auto result = std::from_chars(p, end, value);
        if (result.ec == std::errc()) {
            sum += value;
            ++count;
        }
        p = result.ptr == p ? p + 1 : result.ptr;
        while (p < end && !is_separator(*p)) ++p;
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: from_chars_floor NUMBERS_FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t count = 0;
    volatile double sink = parse_all(text, count);  // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        sink = parse_all(text, count);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    (void)sink;
    std::sort(times.begin(), times.end());
    std::printf("%.9f %zu\n", times[times.size() / 2], count);
    return 0;
}
