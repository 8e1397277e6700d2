/*
 * Checks how a TextValue gathers an element's text from reader events. A helper runs a Reader over
 * an in-memory document and adds each event until end of input. The cases expect runs of white
 * space to collapse to one space and be trimmed at both ends, references to be expanded and
 * comments to drop out. Text that is not valid UTF-8, or an unknown reference, makes add fail.
 */
#include "xml/text_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/byte_source.hpp"
#include "xml/reader.hpp"

namespace difrak::xml {
namespace {

// The text of the document's root element, as a TextValue puts it together.
std::string text_of(std::string_view document) {
    ByteSource source = ByteSource::memory(std::span(document.data(), document.size()));
    Reader reader(source);
    std::string buffer;
    TextValue value;
    for (;;) {
        // The buffer is emptied before each event, so nothing left from the last event carries
        // into the next.
        buffer.clear();
        auto event = reader.read_event(buffer);
        EXPECT_TRUE(event) << document;
        // A failed read and the end of input both stop the loop and give the value gathered so
        // far; the expectation above has already recorded any failure.
        if (!event || event->kind == EventKind::Eof) return value.value();
        EXPECT_TRUE(value.add(*event)) << document;
    }
}

TEST(XmlTextValue, PiecesJoinWithTheWhiteSpaceBetweenThemAsOneSpace) {
    const struct {
        std::string_view document;
        std::string_view value;
    } cases[] = {
        {"<a>Si &amp; Ge</a>", "Si & Ge"},
        {"<a>Si&amp;Ge</a>", "Si&Ge"},
        {"<a>  x\n\t&lt;\r\n y </a>", "x < y"},
        {"<a>&#65;&#66; c</a>", "AB c"},
        {"<a>one<![CDATA[ two ]]>three</a>", "one two three"},
        {"<a>one <![CDATA[two]]> three</a>", "one two three"},
        {"<a>x<!-- c -->y</a>", "xy"},
        {"<a>x <!-- c --> y</a>", "x y"},
        {"<a></a>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.document), c.value) << c.document;
}

TEST(XmlTextValue, BadTextAndReferencesFail) {
    TextValue value;
    // Invalid UTF-8 in text and the reference deg are both refused. A comment with the same bad
    // byte is accepted because it adds nothing to the value.
    EXPECT_FALSE(value.add(Event{EventKind::Text, "\xFF", 0}));
    EXPECT_FALSE(value.add(Event{EventKind::Reference, "deg", 0}));
    EXPECT_TRUE(value.add(Event{EventKind::Comment, "\xFF", 0}));  // not text: passed over
    // After clear, only the piece added afterwards is in the value.
    value.clear();
    EXPECT_TRUE(value.add(Event{EventKind::Text, "ok", 5}));
    EXPECT_EQ(value.value(), "ok");
}

}  // namespace
}  // namespace difrak::xml
