#include "measurement.hpp"

#include <array>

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

void Meta::set(std::string key, MetaValue value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const MetaValue* Meta::find(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

}  // namespace difrak::scans
