#pragma once
// The text of one element, put together from its Text, CData and Reference events. The reader
// trims each text piece, so white space that stood between two pieces is found from where they
// lie and kept as one space:
//
//   <name>Si &amp; Ge</name>   ->  Text "Si", Reference "amp", Text "Ge"  ->  "Si & Ge"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "xml/errors.hpp"
#include "xml/reader.hpp"

namespace difrak::xml {

class TextValue {
public:
    // Adds a Text, CData or Reference event: text checked as UTF-8, a reference resolved. A
    // comment or processing instruction between two pieces only tells where white space stood;
    // other events are passed over.
    std::expected<void, Error> add(const Event& event);

    // The text so far.
    const std::string& value() const { return value_; }
    void clear();

private:
    void separate(std::uint64_t position);

    std::string value_;
    std::string scratch_;
    std::uint64_t end_ = 0;  // input offset just past the last piece or comment
    bool any_ = false;       // a piece has been added
    bool space_ = false;     // white space stood before a comment since the last piece
};

}  // namespace difrak::xml
