// RASX reader.
//
// A rasx file is a ZIP archive. The profile is the entry "Data0/Profile0.txt" or, without it,
// the first entry (in directory order) whose name contains "Profile" and ends with ".txt";
// entries that cannot be opened (encrypted, or compressed other than stored or DEFLATE) are
// never chosen. The profile is text; a data row is a line whose first two white-space fields
// are numbers, read as x and y; further columns are ignored:
//
//   "10.0400\t170.541732788086\t1"  ->  x 10.04, y 170.541732788086
//
// The entry is inflated while its lines are read; it is never held whole in memory.

#include "rasx.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../lib/line_reader.hpp"
#include "../lib/text.hpp"
#include "../zip/archive.hpp"

namespace difrak {

namespace {

constexpr std::string_view kPreferredName = "Data0/Profile0.txt";
constexpr std::string_view kProfileMarker = "Profile";
constexpr std::string_view kProfileSuffix = ".txt";
constexpr std::string_view kProfileWildcard = "Profile*.txt";  // only named in the error

zip::IoFailure to_failure(const IoError& error) {
    return {zip::IoFailure::Kind::Source, error.os_error(), error.text()};
}

IoError to_io_error(const zip::IoFailure& failure) {
    return failure.os_error != 0 ? IoError::from_os(failure.os_error)
                                 : IoError::custom(failure.text);
}

// The archive reader's view of a byte source.
class ArchiveSource final : public zip::Source {
public:
    explicit ArchiveSource(ByteSource source) : source_(std::move(source)) {}

    std::expected<std::uint64_t, zip::IoFailure> size() override {
        auto size = source_.size();
        if (!size) return std::unexpected(to_failure(size.error()));
        return *size;
    }

    std::expected<std::size_t, zip::IoFailure> read_at(std::uint64_t offset, char* destination,
                                                       std::size_t n) override {
        if (auto moved = source_.seek(offset); !moved)
            return std::unexpected(to_failure(moved.error()));
        std::size_t total = 0;
        while (total < n) {
            auto got = source_.read(destination + total, n - total);
            if (!got) return std::unexpected(to_failure(got.error()));
            if (*got == 0) break;
            total += *got;
        }
        return total;
    }

private:
    ByteSource source_;
};

// An entry's data as the line reader sees them.
class EntryStream final : public ByteStream {
public:
    explicit EntryStream(zip::EntryReader& entry) : entry_(entry) {}

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
        auto got = entry_.read(destination, n);
        if (!got) return std::unexpected(to_io_error(got.error()));
        return *got;
    }

private:
    zip::EntryReader& entry_;
};

// The names of the entries that can be opened, in index order. Opening reads only the local
// header; no data is read.
std::vector<std::string> readable_names(zip::Archive& archive) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < archive.count(); ++i) {
        if (auto entry = archive.open_entry(i)) names.emplace_back(entry->name());
    }
    return names;
}

const std::string* choose_profile(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (name == kPreferredName) return &name;
    for (const std::string& name : names)
        if (name.find(kProfileMarker) != std::string::npos && name.ends_with(kProfileSuffix))
            return &name;
    return nullptr;
}

}  // namespace

ReadResult parse_rasx(ByteSource source) {
    auto archive = zip::Archive::open(std::make_unique<ArchiveSource>(std::move(source)));
    if (!archive) return std::unexpected(ReadError::zip(archive.error().text()));

    std::optional<std::size_t> position;
    {
        const std::vector<std::string> names = readable_names(*archive);
        const std::string* chosen = choose_profile(names);
        if (chosen != nullptr) position = archive->find(*chosen);
    }
    // The names came from the index, so a chosen one is always found there.
    if (!position)
        return std::unexpected(ReadError::file_not_found_in_archive(std::string(kProfileWildcard)));
    auto entry = archive->open_entry(*position);
    if (!entry) return std::unexpected(ReadError::zip(entry.error().text()));

    EntryStream stream(*entry);
    LineReader lines(stream);
    std::vector<double> x, y;
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        Fields fields(**line);  // white space around and between the fields yields none
        const auto first = fields.next();
        if (!first) continue;
        const auto second = fields.next();
        if (!second) continue;
        const auto x_value = parse_number(*first);
        if (!x_value) continue;
        const auto y_value = parse_number(*second);
        if (!y_value) continue;
        x.push_back(*x_value);
        y.push_back(*y_value);
    }
    return Pattern{std::move(x), std::move(y), std::nullopt};
}

}  // namespace difrak
