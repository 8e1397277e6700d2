#pragma once
// Small helpers shared by the C++ tests.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "front/read_pattern.hpp"

namespace difrak::testing {

// Where a real instrument file is, or why a test that needs it cannot run.
struct RealFile {
    std::string path;
    std::string skip;  // the folder is absent: nothing to test against
    std::string fail;  // the folder is there (or was named) but the file is not
};

// The folder of real instrument files is $DIFRAK_REAL_DATA when set, else the one beside the
// checkout. It is looked up when the tests run, so a built binary can be pointed elsewhere.
inline RealFile find_real_file(std::string_view relative) {
    const char* configured = std::getenv("DIFRAK_REAL_DATA");
    const bool named = configured != nullptr && *configured != '\0';
    const std::filesystem::path dir = named ? configured : DIFRAK_DEFAULT_REAL_DATA;
    RealFile found{(dir / relative).string(), {}, {}};
    if (!std::filesystem::is_directory(dir)) {
        // A folder named on purpose must exist; the default one may be missing from a plain clone.
        (named ? found.fail : found.skip) =
            "real instrument files not found at " + dir.string() +
            (named ? " (DIFRAK_REAL_DATA)" : "; set DIFRAK_REAL_DATA to their folder to run this test");
    } else if (!std::filesystem::exists(found.path)) {
        found.fail = "real instrument file missing: " + found.path;
    }
    return found;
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

// Declares `var` as the path of the real instrument file `relative` (a path inside the folder of
// real files), or skips the test when that folder is absent.
#define DIFRAK_REAL_FILE(var, relative)                                     \
    const ::difrak::testing::RealFile var##_found =                         \
        ::difrak::testing::find_real_file(relative);                        \
    if (!var##_found.skip.empty()) {                                        \
        GTEST_SKIP() << var##_found.skip;                                   \
    }                                                                       \
    if (!var##_found.fail.empty()) {                                        \
        FAIL() << var##_found.fail;                                         \
    }                                                                       \
    const std::string& var = var##_found.path
