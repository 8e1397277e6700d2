#pragma once
// Names and attributes of a tag, read from the tag's content as the reader reports it (the
// bytes between "<" and ">", without the "/" of an empty-element tag).
//
//   content  positions axis="2Theta" unit='deg'
//   name     positions                      (up to the first XML white space)
//   attrs    axis -> 2Theta, unit -> deg    (raw values: references are not resolved here)
//
// An attribute is a key (the bytes up to "=" or white space), optional white space, "=",
// optional white space and a value in double or single quotes. Attributes are separated by
// white space, which may be missing after a closing quote. Error positions are byte offsets in
// the content, so 0 is the first byte of the element name.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/key_index.hpp"
#include "xml/errors.hpp"

namespace difrak::xml {

// XML white space: space, tab, line feed, carriage return.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The name of a start or empty-element tag: its bytes up to the first XML white space.
std::string_view tag_name(std::string_view content);

// The part of a name after its first colon, or the whole name when it has none.
std::string_view local_name(std::string_view name);

struct Attribute {
    std::string_view key;    // as written, prefix included
    std::string_view value;  // between the quotes, references unresolved
    std::size_t key_position = 0;
};

// Walks the attributes of one tag in document order. After an error the walk is over.
class Attributes {
public:
    explicit Attributes(std::string_view content);
    // The same, for a caller that knows the name's length already (tag_name(content).size()).
    Attributes(std::string_view content, std::size_t name_size) : content_(content), pos_(name_size) {}

    // The next attribute, an error, or nullopt after the last one.
    std::optional<std::expected<Attribute, Error>> next();

private:
    std::optional<std::expected<Attribute, Error>> fail(Error error);

    std::string_view content_;
    std::size_t pos_;
    bool done_ = false;
    // The attributes handed out so far, for the duplicate check: the first few in place, so
    // that walking a tag allocates nothing unless it has many; the others found by key through
    // an index, so that a tag of many attributes costs no more than its bytes.
    static constexpr std::size_t kInPlace = 8;
    std::array<Attribute, kInPlace> first_seen_{};
    std::size_t seen_count_ = 0;
    std::vector<Attribute> more_seen_;
    KeyIndex more_index_;  // of more_seen_
};

}  // namespace difrak::xml
