#include "front/read_pattern.hpp"

#include <array>

#include "base/utf8.hpp"
#include "formats/bruker_raw/pattern.hpp"
#include "formats/columns/pattern.hpp"
#include "formats/gsas/pattern.hpp"
#include "formats/rasx/pattern.hpp"
#include "formats/xrdml/pattern.hpp"

namespace difrak {

std::string_view file_name_of(std::string_view path) {
    for (;;) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        const std::size_t slash = path.rfind('/');
        const std::string_view component =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (component == ".") {
            path.remove_suffix(1);
            continue;
        }
        if (component == "..") return {};
        return component;  // empty for an empty path or a root
    }
}

namespace {

// The lower-cased extension of a file name (no directories); empty when it has none.
std::string extension_of_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot + 1));
    // Lower-casing: every key of the reader table is ASCII, and no non-ASCII character has a
    // full lower-case mapping made only of the ASCII letters those keys use (U+212A KELVIN SIGN
    // maps to "k", which no key holds). So ASCII lower-casing finds exactly the same reader, and
    // an extension holding any other character is unknown either way.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

ReadResult sniff_raw(ByteSource source) {
    std::array<char, 1024> head{};
    auto got = source.read(head.data(), head.size());  // one request, not a loop
    if (!got) return std::unexpected(got.error());
    if (auto rewound = source.seek(0); !rewound) return std::unexpected(rewound.error());
    for (std::size_t i = 0; i < *got; ++i)
        if (head[i] == 0) return parse_bruker_raw(std::move(source));
    return parse_gsas_raw(std::move(source));
}

// The reader of a file name's extension.
ReadResult read_by_name(ByteSource source, std::string_view name) {
    const std::string extension = extension_of_name(name);
    if (extension == "xy" || extension == "xye") return parse_xy(std::move(source));
    if (extension == "csv") return parse_csv(std::move(source));
    if (extension == "raw") return sniff_raw(std::move(source));
    if (extension == "rasx") return parse_rasx(std::move(source));
    if (extension == "xrdml") return parse_xrdml(std::move(source));
    return std::unexpected(ReadError::unknown_format());
}

}  // namespace

std::string extension_of(std::string_view hint) { return extension_of_name(file_name_of(hint)); }

ReadResult read_reader(ByteSource source, std::string_view hint) {
    return read_by_name(std::move(source), file_name_of(hint));
}

ReadResult read(const std::string& path) {
    auto source = ByteSource::open_file(path);
    if (!source) return std::unexpected(source.error());
    std::string_view name = file_name_of(path);
    if (!is_valid_utf8(name)) name = {};
    return read_by_name(std::move(*source), name);
}

}  // namespace difrak
