#include "model/measurement.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace difrak::scans {
namespace {

constexpr std::uint64_t kPlaceBits = 0xFFFF'FFFF;
constexpr std::uint64_t kTagBits = ~kPlaceBits;

std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

std::size_t Meta::slot(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = hash & kTagBits;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t held = slots_[i];
        if (held == 0 || ((held & kTagBits) == tag && entries_[(held & kPlaceBits) - 1].first == key))
            return i;
    }
}

void Meta::index(std::size_t slot_count) {
    std::vector<std::uint64_t> slots(slot_count);
    slots_.swap(slots);
    for (std::size_t place = 0; place < entries_.size(); ++place) {
        const std::uint64_t hash = hash_of(entries_[place].first);
        slots_[slot(entries_[place].first, hash)] = (hash & kTagBits) | (place + 1);
    }
}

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
    // Slots first and the entry last: when memory runs out, the metadata stay as they were.
    if ((entries_.size() + 1) * 2 > slots_.size()) index(std::max(4 * kWalked, 2 * slots_.size()));
    const std::uint64_t hash = hash_of(key);
    std::uint64_t& held = slots_[slot(key, hash)];
    if (held != 0) {
        entries_[(held & kPlaceBits) - 1].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    held = (hash & kTagBits) | entries_.size();
}

const MetaValue* Meta::find(std::string_view key) const {
    if (slots_.empty()) {
        for (const auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    const std::uint64_t held = slots_[slot(key, hash_of(key))];
    return held == 0 ? nullptr : &entries_[(held & kPlaceBits) - 1].second;
}

std::vector<Meta::Entry> Meta::take() {
    slots_.clear();
    return std::exchange(entries_, {});
}

}  // namespace difrak::scans
