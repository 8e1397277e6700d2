#include "measurement.hpp"

#include <array>
#include <utility>

namespace difrak::scans {
namespace {

constexpr std::array<std::pair<Format, std::string_view>, 12> kNames = {{
    {Format::xy, "xy"},
    {Format::xye, "xye"},
    {Format::csv, "csv"},
    {Format::gsas, "gsas"},
    {Format::bruker_raw, "bruker_raw"},
    {Format::xrdml, "xrdml"},
    {Format::rasx, "rasx"},
    {Format::brml, "brml"},
    {Format::uxd, "uxd"},
    {Format::ras, "ras"},
    {Format::stoe_raw, "stoe_raw"},
    {Format::chi, "chi"},
}};

}  // namespace

std::string_view format_name(Format format) {
    for (const auto& [known, name] : kNames) {
        if (known == format) return name;
    }
    return "unknown";
}

std::optional<Format> format_from_name(std::string_view name) {
    for (const auto& [format, known] : kNames) {
        if (known == name) return format;
    }
    return std::nullopt;
}

std::size_t Meta::place(std::string_view key) const {
    if (entries_.size() <= kWalked) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return entries_.size();
    }
    const auto found = places_.find(key);
    return found == places_.end() ? entries_.size() : found->second;
}

void Meta::set(std::string key, MetaValue value) {
    if (const std::size_t at = place(key); at < entries_.size()) {
        entries_[at].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (entries_.size() <= kWalked) return;
    try {
        // The index holds the keys of the first places_.size() entries: at first none, then
        // all but the one just set.
        for (std::size_t i = places_.size(); i < entries_.size(); ++i) places_.emplace(entries_[i].first, i);
    } catch (...) {
        entries_.pop_back();  // out of memory: as if never set, so that the index stays true
        throw;
    }
}

const MetaValue* Meta::find(std::string_view key) const {
    const std::size_t at = place(key);
    return at < entries_.size() ? &entries_[at].second : nullptr;
}

std::vector<Meta::Entry> Meta::take() {
    places_.clear();
    return std::exchange(entries_, {});
}

}  // namespace difrak::scans
