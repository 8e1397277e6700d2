#include "base/shift_jis.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace difrak {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Converter {
public:
    Converter() : handle_(iconv_open("UTF-8", "CP932")) {}
    ~Converter() {
        if (ok()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

}  // namespace

std::string shift_jis_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    if (std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(bytes);
        return out;
    }
    Converter converter;
    if (!converter.ok()) {
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
            else out.append(kReplacement);
        }
        return out;
    }
    std::array<char, 1024> chunk;
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; it does not write there
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* to = chunk.data();
        std::size_t to_left = chunk.size();
        const std::size_t done = iconv(converter.get(), &in, &in_left, &to, &to_left);
        const int error = errno;
        out.append(chunk.data(), static_cast<std::size_t>(to - chunk.data()));
        if (done != static_cast<std::size_t>(-1)) continue;
        if (error == E2BIG) continue;  // the chunk is full: empty it and go on
        // EILSEQ: a byte that starts no character here; EINVAL: a lead byte at the very end.
        out.append(kReplacement);
        ++in;
        --in_left;
        iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace difrak
