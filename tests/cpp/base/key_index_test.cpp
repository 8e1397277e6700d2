#include "base/key_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace difrak {
namespace {

// Keys added as a caller adds them: indexed, then kept. key_of fails the test when asked for
// an item the caller does not hold yet.
struct Keys {
    KeyIndex index;
    std::vector<std::string> kept;

    std::size_t insert(const std::string& key) {
        const std::size_t item = index.insert(key, [this](std::size_t at) -> std::string_view {
            EXPECT_LT(at, kept.size()) << "asked for an item not yet kept";
            return kept.at(at);
        });
        if (item == kept.size()) kept.push_back(key);
        return item;
    }
    std::size_t find(const std::string& key) const {
        return index.find(key, [this](std::size_t at) -> std::string_view { return kept.at(at); });
    }
};

TEST(KeyIndex, NewKeysBecomeItemsInOrderAndAreFoundAgain) {
    Keys keys;
    EXPECT_EQ(keys.find("axis"), 0u);  // none yet: size()
    struct Case {
        std::string key;
        std::size_t item;
    };
    const std::vector<Case> cases = {
        {"axis", 0}, {"unit", 1}, {"axis", 0}, {"", 2}, {std::string("a\0b", 3), 3}, {"a", 4},
        {"", 2},     {"unit", 1}, {"ax", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(keys.insert(c.key), c.item) << c.key;
    EXPECT_EQ(keys.index.size(), 6u);
    EXPECT_EQ(keys.find("a"), 4u);
    EXPECT_EQ(keys.find("axes"), 6u);
}

// Far past the first table: every key stays its own item through each growth.
TEST(KeyIndex, ManyKeysKeepTheirItems) {
    constexpr std::size_t kCount = 50'000;
    Keys keys;
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(keys.insert("key " + std::to_string(i)), i);
    for (std::size_t i = 0; i < kCount; i += 7) {
        ASSERT_EQ(keys.insert("key " + std::to_string(i)), i);
        ASSERT_EQ(keys.find("key " + std::to_string(i)), i);
    }
    EXPECT_EQ(keys.find("key " + std::to_string(kCount)), kCount);
    EXPECT_EQ(keys.index.size(), kCount);
}

}  // namespace
}  // namespace difrak
