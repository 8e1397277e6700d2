#pragma once
// KeyIndex, the index of keys that difrak::scans::Meta keeps (part of the installed interface
// because Meta holds one). Needs only the standard library (C++23).
//
// Items 0, 1, 2, ... found by a text key that the caller keeps (in entries of its own, or in the
// input it reads), so that n keys cost O(n) to add and check, not a walk over the earlier ones
// each. A flat table of open addressing with linear probing: a slot holds its item + 1 (0: empty)
// in the low half and the high half of the key's hash in the high half, so that most probes are
// settled without reading a key. At most half the slots are taken; items are never removed.
//
//   std::vector<std::string> keys;  auto key_of = [&](std::size_t item) { return keys[item]; };
//   index.insert("axis", key_of) -> 0, a new item: the caller appends "axis" to keys
//   index.insert("unit", key_of) -> 1, a new item
//   index.insert("axis", key_of) -> 0, found; index.find("step", key_of) -> 2 (= size(): none)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace difrak {

class KeyIndex {
public:
    // The item whose key is `key`, or size() when none has it. key_of(item) is an item's key.
    template <typename KeyOf>
    std::size_t find(std::string_view key, const KeyOf& key_of) const {
        if (slots_.empty()) return size_;
        const std::uint64_t held = slots_[slot(key, hash_of(key), key_of)];
        return held == 0 ? size_ : item_of(held);
    }

    // The item whose key is `key`; when none has it, `key` is indexed as item size() (then
    // size() grows by one), whose key the caller keeps from now on. key_of is asked only for
    // earlier items. Out of memory, throws std::bad_alloc with the index as it was.
    template <typename KeyOf>
    std::size_t insert(std::string_view key, const KeyOf& key_of) {
        if ((size_ + 1) * 2 > slots_.size()) grow(key_of);
        const std::uint64_t hash = hash_of(key);
        std::uint64_t& held = slots_[slot(key, hash, key_of)];
        if (held != 0) return item_of(held);
        // Items fit the low half: 2^32 of them would take far more memory than there is first.
        held = (hash & kTagBits) | (size_ + 1);
        return size_++;
    }

    std::size_t size() const { return size_; }

private:
    static constexpr std::uint64_t kItemBits = 0xFFFF'FFFF;
    static constexpr std::uint64_t kTagBits = ~kItemBits;
    static constexpr std::size_t kFirstSlots = 16;

    // Every byte of the key counts, eight at a time through a multiply, and the result is mixed
    // so that the slot (low bits) and the tag (high bits) both depend on all of them. Inline:
    // readers index keys of a few bytes, for which a call to std::hash cost more than the rest
    // of the lookup.
    static std::uint64_t hash_of(std::string_view key) {
        constexpr std::uint64_t kOdd = 0x9E37'79B9'7F4A'7C15;
        const char* p = key.data();
        const std::size_t n = key.size();
        std::uint64_t h = (n + 1) * kOdd;
        std::uint64_t word = 0;
        if (n >= 8) {
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                std::memcpy(&word, p + i, 8);
                h = (h ^ word) * kOdd;
                h ^= h >> 32;
            }
            // The last bytes as the word that ends the key, overlapping the one before.
            if (i < n) std::memcpy(&word, p + n - 8, 8);
            else word = 0;
        } else if (n >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            word = first | std::uint64_t{last} << 32;
        } else if (n > 0) {
            word = static_cast<unsigned char>(p[0]) | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                   std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
        }
        h = (h ^ word) * kOdd;
        h ^= h >> 30;
        h *= 0xBF58'476D'1CE4'E5B9;
        h ^= h >> 27;
        h *= 0x94D0'49BB'1331'11EB;
        return h ^ (h >> 31);
    }
    static std::size_t item_of(std::uint64_t held) {
        return static_cast<std::size_t>((held & kItemBits) - 1);
    }

    // The slot that holds `key`, or the empty one where it would go.
    template <typename KeyOf>
    std::size_t slot(std::string_view key, std::uint64_t hash, const KeyOf& key_of) const {
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t tag = hash & kTagBits;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint64_t held = slots_[i];
            if (held == 0) return i;
            if ((held & kTagBits) == tag && key_of(item_of(held)) == key) return i;
        }
    }

    // Twice the slots (a power of two), every item placed anew.
    template <typename KeyOf>
    void grow(const KeyOf& key_of) {
        std::vector<std::uint64_t> slots(std::max(kFirstSlots, 2 * slots_.size()));
        slots_.swap(slots);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint64_t held : slots) {
            if (held == 0) continue;
            const std::uint64_t hash = hash_of(key_of(item_of(held)));
            std::size_t i = hash & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = held;
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
};

}  // namespace difrak
