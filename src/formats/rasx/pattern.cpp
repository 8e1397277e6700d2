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

#include "formats/rasx/pattern.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "base/line_reader.hpp"
#include "base/text.hpp"
#include "zip/archive.hpp"

namespace difrak {

namespace {

constexpr std::string_view kPreferredName = "Data0/Profile0.txt";
constexpr std::string_view kProfileMarker = "Profile";
constexpr std::string_view kProfileSuffix = ".txt";
constexpr std::string_view kProfileWildcard = "Profile*.txt";  // only named in the error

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
    auto archive = zip::Archive::open(source);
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

    LineReader lines(*entry);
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
