// Format detection and the entry points of difrak_scans.
//
// Detection asks each row of the table of formats, in the table's order, whether the input's
// first bytes are its format's (its content check lives in the format's folder). The first row
// that claims the contents wins; where none does, the first row the file name's extension names.
// A row may also say that nothing after it can claim the contents (an XML document that no reader
// knows). Rows of numbers are the weakest claim: when the column reader they chose fails, the
// error says that no format was recognised.
//
// Whatever read it, each scan's axis and unit are then settled to one vocabulary
// (formats/kit/axis_vocabulary.hpp): readers give the file's own words.

#include "front/read_measurement.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_input.hpp"
#include "formats/columns/scans_detect.hpp"
#include "formats/kit/axis_vocabulary.hpp"
#include "formats/kit/head.hpp"
#include "formats/registry.hpp"
#include "front/read_pattern.hpp"

namespace difrak::scans {
namespace {

// Why an input's format is not recognised: nothing in its head tells it, or its rows of numbers
// are no columns.
std::string unrecognised_text(const Head& head) {
    std::string text = "the format is not recognised from the contents or the name";
    if (!head.rows) head.rows = column_rows_of(head);
    if (!*head.rows) text += "; " + head.rows->error();
    return text + "; name it with format=";
}

struct Detected {
    Format format;
    bool guessed;  // chosen by rows of numbers alone
};

// The first row of the table that claims the contents; else the first that the name names.
std::optional<Detected> detect(const Head& head) {
    std::optional<Format> by_name;
    for (const formats::FormatRow& row : formats::format_table()) {
        switch (row.claims(head)) {
            case Claim::yes: return Detected{row.format, false};
            case Claim::guess: return Detected{row.format, true};
            case Claim::by_name:
                if (!by_name) by_name = row.format;
                break;
            case Claim::nobody: return std::nullopt;
            case Claim::no: break;
        }
    }
    if (by_name) return Detected{*by_name, false};
    return std::nullopt;
}

// The row's reader, then the vocabulary's words for every scan.
ScanResult read_as(Format format, ByteSource source) {
    auto result = formats::row_of(format).read(std::move(source));
    if (result) {
        for (Scan& scan : result->scans) settle_axis(scan);
    }
    return result;
}

}  // namespace

std::optional<Format> detect_format(std::span<const char> bytes, std::string_view name) {
    const Head head(std::string_view(bytes.data(), bytes.size()),
                    formats::format_named_by(extension_of(name)));
    const auto detected = detect(head);
    return detected ? std::optional(detected->format) : std::nullopt;
}

ScanResult read_measurement(ByteSource source, std::string_view name,
                            std::optional<Format> format) {
    if (format) return read_as(*format, std::move(source));
    std::array<char, kHeadSize> head;
    const auto filled = read_full(source, head.data(), head.size());
    if (!filled) return std::unexpected(ScanError(filled.error()));
    if (auto moved = source.seek(0); !moved) return std::unexpected(ScanError(moved.error()));
    const Head first(std::string_view(head.data(), *filled),
                     formats::format_named_by(extension_of(name)));
    const auto detected = detect(first);
    if (!detected) {
        if (*filled == 0) return std::unexpected(ScanError::unrecognised("the input is empty"));
        return std::unexpected(ScanError::unrecognised(unrecognised_text(first)));
    }
    auto result = read_as(detected->format, std::move(source));
    if (!result && detected->guessed) return std::unexpected(result.error().as_guess());
    return result;
}

// Files up to this size are read whole with one call and then read from memory.
constexpr std::uint64_t kWholeFileBytes = std::uint64_t{1} << 20;

ScanResult read_measurement(const std::string& path, std::optional<Format> format) {
    auto source = ByteSource::open_file(path);
    if (!source) return std::unexpected(ScanError(source.error()));
    // A small file read through the source costs eight system calls (the head for detection, a
    // seek back, the size twice, the rows, the end); read whole first, it costs four (open, size,
    // read, close), and each is microseconds on a virtual machine: more than parsing a file of a
    // few hundred rows.
    if (const auto size = source->size(); size && *size <= kWholeFileBytes) {
        const auto length = static_cast<std::size_t>(*size);
        const std::size_t capacity = length + 1;  // one over: a file grown since shows it
        auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
        // One request mostly gets it all; the size asked is taken as the end, not asked again.
        auto got = source->read(bytes.get(), capacity);
        if (got && *got != 0 && *got < length) {
            const auto rest = read_full(*source, bytes.get() + *got, capacity - *got);
            got = rest ? std::expected<std::size_t, IoError>(*got + *rest) : rest;
        }
        if (!got) return std::unexpected(ScanError(got.error()));
        if (*got < capacity)
            return read_measurement(ByteSource::memory({bytes.get(), *got}), path, format);
        // The file grew since its size was asked: read on through the source.
        if (auto moved = source->seek(0); !moved) return std::unexpected(ScanError(moved.error()));
    }
    return read_measurement(std::move(*source), path, format);
}

}  // namespace difrak::scans
