#include "model/measurement.hpp"

#include <utility>

namespace difrak::scans {
namespace {

// The key of an entry by its place, as the index asks for it.
auto keys_of(const std::vector<Meta::Entry>& entries) {
    return [&entries](std::size_t place) -> std::string_view { return entries[place].first; };
}

}  // namespace

void Meta::set(std::string key, MetaValue value) {
    if (entries_.size() < kWalked) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(std::move(key), std::move(value));
        return;
    }
    const auto key_of = keys_of(entries_);
    // The entries walked so far go into the index first (all at once, or the rest of them after
    // running out of memory), and there is room for one more entry before the key is indexed:
    // when memory runs out, the metadata stay as they were.
    while (index_.size() < entries_.size()) index_.insert(entries_[index_.size()].first, key_of);
    if (entries_.size() == entries_.capacity()) entries_.reserve(2 * entries_.size());
    const std::size_t place = index_.insert(key, key_of);
    if (place < entries_.size()) entries_[place].second = std::move(value);
    else entries_.emplace_back(std::move(key), std::move(value));
}

const MetaValue* Meta::find(std::string_view key) const {
    if (index_.size() < entries_.size()) {
        for (const auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    const std::size_t place = index_.find(key, keys_of(entries_));
    return place < entries_.size() ? &entries_[place].second : nullptr;
}

std::vector<Meta::Entry> Meta::take() {
    index_ = KeyIndex();
    return std::exchange(entries_, {});
}

}  // namespace difrak::scans
