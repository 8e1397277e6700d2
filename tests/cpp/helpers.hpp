#pragma once
// Small helpers shared by the C++ tests.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lib/read.hpp"

namespace difrak::testing {

inline std::string real_data(std::string_view relative) {
    return std::string(DIFRAK_REAL_DATA) + "/" + std::string(relative);
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads bytes held in memory with a file-name hint, as read_bytes does.
inline ReadResult read_text(std::string_view bytes, std::string_view hint) {
    return read_reader(ByteSource::memory(std::span(bytes.data(), bytes.size())), hint);
}

inline std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// x[i] = start + step * i as the readers compute it: the product and the sum rounded separately.
inline std::vector<double> evenly_spaced(double start, double step, std::size_t n) {
    std::vector<double> x;
    for (std::size_t i = 0; i < n; ++i) {
        volatile double offset = step * static_cast<double>(i);  // keeps the two roundings apart
        x.push_back(start + offset);
    }
    return x;
}

// A file in a fresh temporary directory, removed with the object.
class TempFile {
public:
    TempFile(std::string_view name, std::string_view contents) {
        std::string pattern = (std::filesystem::temp_directory_path() / "difrak-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        path_ = dir_ + "/" + std::string(name);
        std::ofstream(path_, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }
    ~TempFile() { std::filesystem::remove_all(dir_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
};

}  // namespace difrak::testing
