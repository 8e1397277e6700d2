#include "xml/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_source.hpp"
#include "xml/attributes.hpp"
#include "xml/unescape.hpp"

namespace difrak::xml {
namespace {

// Hands out a string in pieces of at most `chunk` bytes, then optionally fails: a stream, read
// through the reader's buffer.
class StringInput final : public ByteInput {
public:
    explicit StringInput(std::string_view bytes, std::size_t chunk = Reader::kBufferSize,
                         std::string failure = {})
        : bytes_(bytes), chunk_(chunk), failure_(std::move(failure)) {}

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
        const std::size_t count = std::min({n, chunk_, bytes_.size() - pos_});
        if (count == 0 && !failure_.empty()) return std::unexpected(IoError::custom(failure_));
        std::memcpy(destination, bytes_.data() + pos_, count);
        pos_ += count;
        return count;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::size_t chunk_;
    std::string failure_;
};

const char* kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::Start: return "Start";
        case EventKind::End: return "End";
        case EventKind::Empty: return "Empty";
        case EventKind::Text: return "Text";
        case EventKind::CData: return "CData";
        case EventKind::Comment: return "Comment";
        case EventKind::Decl: return "Decl";
        case EventKind::PI: return "PI";
        case EventKind::DocType: return "DocType";
        case EventKind::Reference: return "Reference";
        case EventKind::Eof: return "Eof";
    }
    return "?";
}

// Every event of a document as "Kind content", ending with "Eof" or "error: text @position".
std::vector<std::string> read_events(ByteInput& input) {
    Reader reader(input);
    std::vector<std::string> out;
    std::string buffer;
    for (;;) {
        buffer.clear();
        auto event = reader.read_event(buffer);
        if (!event) {
            out.push_back("error: " + event.error().text() + " @" +
                          std::to_string(event.error().position()));
            return out;
        }
        if (event->kind == EventKind::Eof) {
            out.emplace_back("Eof");
            return out;
        }
        out.push_back(std::string(kind_name(event->kind)) + " " + std::string(event->content));
    }
}

// The events of a document streamed in pieces of `chunk` bytes; read in place from memory, the
// document must give the same.
std::vector<std::string> events(std::string_view document, std::size_t chunk = Reader::kBufferSize) {
    StringInput stream(document, chunk);
    const std::vector<std::string> streamed = read_events(stream);
    ByteSource memory = ByteSource::memory(std::span(document.data(), document.size()));
    EXPECT_EQ(read_events(memory), streamed) << document;
    return streamed;
}

using Events = std::vector<std::string>;

TEST(XmlReader, ReportsEveryKindOfEvent) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE scan>\n"
        "<?stylesheet href=\"a\"?>\n"
        "<x:scan id='1'>\n"
        "  <!-- a comment -- with a double hyphen -->\n"
        "  <data>  12&#51;4 &amp; 5 </data>\n"
        "  <![CDATA[ 1 < 2 ]]>\n"
        "  <empty/><empty a=\"1\" />\n"
        "</x:scan>\n";
    const Events expected = {
        "Decl xml version=\"1.0\" encoding=\"UTF-8\"",
        "DocType scan",
        "PI stylesheet href=\"a\"",
        "Start x:scan id='1'",
        "Comment  a comment -- with a double hyphen ",
        "Start data",
        "Text 12",
        "Reference #51",
        "Text 4",
        "Reference amp",
        "Text 5",
        "End data",
        "CData  1 < 2 ",
        "Empty empty",
        "Empty empty a=\"1\" ",
        "End x:scan",
        "Eof",
    };
    EXPECT_EQ(events(document), expected);
}

TEST(XmlReader, SameEventsWhateverTheReadSizes) {
    std::string document =
        "\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e \"x>y\"> <!-- ']> -->]>"
        "<a k=\"v>w\">text &lt; more<!---->x<![CDATA[]]]]><b></b  ><?pi ?" "?>&#x20;</a>";
    document += "<c>" + std::string(20000, '7') + "</c>";  // a text longer than the buffer
    const Events expected = {
        "Decl xml version='1.0'",
        "DocType a [<!ENTITY e \"x>y\"> <!-- ']> -->]",
        "Start a k=\"v>w\"",
        "Text text",
        "Reference lt",
        "Text more",
        "Comment ",
        "Text x",
        "CData ]]",
        "Start b",
        "End b",
        "PI pi ?",
        "Reference #x20",
        "End a",
        "Start c",
        "Text " + std::string(20000, '7'),
        "End c",
        "Eof",
    };
    for (std::size_t chunk : {1, 2, 3, 5, 64, 4097, 8192})
        EXPECT_EQ(events(document, chunk), expected) << "chunk " << chunk;
}

TEST(XmlReader, TrimsTextAndDropsBlankText) {
    EXPECT_EQ(events(" \t\r\n<a> \n </a> x \r\n"),
              (Events{"Start a", "End a", "Text x", "Eof"}));
    // Only XML white space is trimmed: a no-break space stays.
    EXPECT_EQ(events("<a>\xC2\xA0" "1 </a>"),
              (Events{"Start a", "Text \xC2\xA0" "1", "End a", "Eof"}));
    // References split texts; the white space around them goes with the trimming.
    EXPECT_EQ(events("<a>1 &#32; 2&x;</a>"),
              (Events{"Start a", "Text 1", "Reference #32", "Text 2", "Reference x", "End a", "Eof"}));
}

TEST(XmlReader, SkipsAByteOrderMarkOnlyAtTheStart) {
    EXPECT_EQ(events("\xEF\xBB\xBF<a/>"), (Events{"Empty a", "Eof"}));
    EXPECT_EQ(events("\xEF\xBB\xBF<a/>", 1), (Events{"Empty a", "Eof"}));
    EXPECT_EQ(events("\xEF\xBB\xBF"), (Events{"Eof"}));
    EXPECT_EQ(events("\xEF\xBB"), (Events{"Text \xEF\xBB", "Eof"}));
    EXPECT_EQ(events("<a/>\xEF\xBB\xBF"), (Events{"Empty a", "Text \xEF\xBB\xBF", "Eof"}));
}

TEST(XmlReader, ReportsTheEndOfInputWithElementsOpen) {
    EXPECT_EQ(events("<a><b>1"), (Events{"Start a", "Start b", "Text 1", "Eof"}));
    EXPECT_EQ(events(""), (Events{"Eof"}));
    StringInput input("<a>");
    Reader reader(input);
    std::string buffer;
    EXPECT_EQ(reader.read_event(buffer)->kind, EventKind::Start);
    EXPECT_EQ(reader.read_event(buffer)->kind, EventKind::Eof);
    EXPECT_EQ(reader.read_event(buffer)->kind, EventKind::Eof);
}

TEST(XmlReader, NamesDeclarationsAndInstructions) {
    EXPECT_EQ(events("<?xml?><?xml\tversion='1'?><?xml-stylesheet a?><?xmlx?><?" "?>"),
              (Events{"Decl xml", "Decl xml\tversion='1'", "PI xml-stylesheet a", "PI xmlx", "PI ",
                      "Eof"}));
    EXPECT_EQ(events("<!doctype html><!DocType x SYSTEM \"a>b\">"),
              (Events{"DocType html", "DocType x SYSTEM \"a>b\"", "Eof"}));
}

TEST(XmlReader, NeverExpandsEntities) {
    // The declared entity is reported as a reference, not replaced by its text.
    EXPECT_EQ(events("<!DOCTYPE a [<!ENTITY big \"1 2 3\">]><a>&big;</a>"),
              (Events{"DocType a [<!ENTITY big \"1 2 3\">]", "Start a", "Reference big", "End a", "Eof"}));
}

TEST(XmlReader, EndTagsMustCloseTheInnermostElement) {
    EXPECT_EQ(events("<a><b></b ></a\n>"),
              (Events{"Start a", "Start b", "End b", "End a", "Eof"}));
    EXPECT_EQ(events("<p:a x='1'></p:a>"), (Events{"Start p:a x='1'", "End p:a", "Eof"}));
}

TEST(XmlReader, ErrorTextsAndPositions) {
    struct Case {
        std::string document;
        std::string error;  // "text @position"
    };
    const std::vector<Case> cases = {
        {"<a>", ""},
        {"<", "syntax error: tag not closed: `>` not found before end of input @0"},
        {"ab <c", "syntax error: tag not closed: `>` not found before end of input @3"},
        {"<a b='1'", "syntax error: tag not closed: `>` not found before end of input @0"},
        {"<a b='1>", "syntax error: attribute value not closed: `'` not found before end of input @0"},
        {"<a b=\"1>", "syntax error: attribute value not closed: `\"` not found before end of input @0"},
        {"<a></a", "syntax error: tag not closed: `>` not found before end of input @3"},
        {"<!", "syntax error: unknown or missed symbol in markup @0"},
        {"x<!x>", "syntax error: unknown or missed symbol in markup @1"},
        {"<!-x-->", "syntax error: unknown or missed symbol in markup @0"},
        {"<![CDATA]>", "syntax error: unknown or missed symbol in markup @0"},
        {"<!DOCTYPo a>", "syntax error: unknown or missed symbol in markup @0"},
        {"<!-", "syntax error: comment not closed: `-->` not found before end of input @0"},
        {"<!-- a --", "syntax error: comment not closed: `-->` not found before end of input @0"},
        {"<!-->", "syntax error: comment not closed: `-->` not found before end of input @0"},
        {"<!--->", "syntax error: comment not closed: `-->` not found before end of input @0"},
        {"<![CDA", "syntax error: CDATA not closed: `]]>` not found before end of input @0"},
        {"<![CDATA[ ]]", "syntax error: CDATA not closed: `]]>` not found before end of input @0"},
        {"<!DOC", "syntax error: DOCTYPE not closed: `>` not found before end of input @0"},
        {"<!DOCTYPE a [ <!ENTITY e 'x'> ", "syntax error: DOCTYPE not closed: `>` not found before end of input @0"},
        {"<!DOCTYPE a \"b>", "syntax error: DOCTYPE not closed: `>` not found before end of input @0"},
        {"<?pi ?", "syntax error: processing instruction not closed: `?>` not found before end of input @0"},
        {"<?>", "syntax error: processing instruction not closed: `?>` not found before end of input @0"},
        {"<?xml version='1.0'", "syntax error: XML declaration not closed: `?>` not found before end of input @0"},
        {"<?xml", "syntax error: XML declaration not closed: `?>` not found before end of input @0"},
        {"<!DOCTYPE>", "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type @0"},
        {"<!DOCTYPE \n >", "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type @0"},
        {"</a>", "ill-formed document: close tag `</a>` does not match any open tag @0"},
        {"<a></a></a>", "ill-formed document: close tag `</a>` does not match any open tag @7"},
        {"<a/></a>", "ill-formed document: close tag `</a>` does not match any open tag @4"},
        {"<a><b></a>", "ill-formed document: expected `</b>`, but `</a>` was found @6"},
        {"<a></ a>", "ill-formed document: expected `</a>`, but `</ a>` was found @3"},
        {"<a></A>", "ill-formed document: expected `</a>`, but `</A>` was found @3"},
        {"<p:a></a>", "ill-formed document: expected `</p:a>`, but `</a>` was found @5"},
        {"<a>1 & 2</a>", "ill-formed document: entity or character reference not closed: `;` not found before end of input @5"},
        {"<a>&amp", "ill-formed document: entity or character reference not closed: `;` not found before end of input @3"},
        // Names that are not UTF-8 are shown with replacement characters.
        {"<a\xFF></b>", "ill-formed document: expected `</a\xEF\xBF\xBD>`, but `</b>` was found @4"},
    };
    for (const auto& c : cases) {
        const Events got = events(c.document);
        if (c.error.empty()) {
            EXPECT_EQ(got.back(), "Eof") << c.document;
        } else {
            EXPECT_EQ(got.back(), "error: " + c.error) << c.document;
            EXPECT_EQ(events(c.document, 1).back(), "error: " + c.error) << c.document;
        }
    }
}

TEST(XmlReader, ReportsInputFailuresAndThenStops) {
    StringInput input("<a>12", Reader::kBufferSize, "disk on fire");
    Reader reader(input);
    std::string buffer;
    EXPECT_EQ(reader.read_event(buffer)->kind, EventKind::Start);
    auto failed = reader.read_event(buffer);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), Error::Kind::Io);
    EXPECT_EQ(failed.error().text(), "I/O error: disk on fire");
    ASSERT_TRUE(failed.error().io().has_value());
    EXPECT_EQ(failed.error().io()->text(), "disk on fire");
    EXPECT_EQ(failed.error().position(), 5u);
    EXPECT_EQ(reader.read_event(buffer)->kind, EventKind::Eof);
}

TEST(XmlReader, FindsTheEndOfATagWhereverItsBytesFall) {
    // A tag is searched sixteen or eight bytes at a time: its ">" and quotes at every offset of
    // two blocks, among bytes that differ from them in the high bit alone, which must not be
    // taken for them.
    for (std::size_t pad = 0; pad < 34; ++pad) {
        const std::string fill(pad, '\xBE');
        const std::string name = "t" + fill;
        const std::string tag = name + " k=\"" + fill + ">'\xA2\" j='\xA7\"" + fill + ">'" + fill;
        for (std::size_t chunk : {1, 3, 8, 8192}) {
            EXPECT_EQ(events("<" + tag + "></" + name + ">", chunk), (Events{"Start " + tag, "End " + name, "Eof"}))
                << pad << ' ' << chunk;
            EXPECT_EQ(events("<" + tag + "/>", chunk), (Events{"Empty " + tag, "Eof"})) << pad << ' ' << chunk;
        }
        struct Cut {
            std::string document, error;
        };
        const Cut cut[] = {
            {"<" + tag, "tag not closed: `>` not found"},
            {"<" + name + " k=\"" + fill + ">'", "attribute value not closed: `\"` not found"},
            {"<" + name + " j='\xA7\"" + fill + ">", "attribute value not closed: `'` not found"},
        };
        for (const auto& c : cut)
            for (std::size_t chunk : {1, 8, 8192})
                EXPECT_EQ(events(c.document, chunk).back(),
                          "error: syntax error: " + c.error + " before end of input @0") << pad << ' ' << chunk;
    }
}

TEST(XmlReader, ViewsTextsAndTagsOfInputInMemoryWhereTheyLie) {
    const std::string document = "<a> 12 34 </a>";
    auto input = ByteSource::memory(std::span(document.data(), document.size()));
    Reader reader(input);
    std::string buffer;
    auto start = reader.read_event(buffer);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->kind, EventKind::Start);
    EXPECT_EQ(start->content.data(), document.data() + 1);
    EXPECT_TRUE(buffer.empty());
    auto text = reader.read_event(buffer);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->kind, EventKind::Text);
    EXPECT_EQ(text->content, "12 34");
    EXPECT_EQ(text->content.data(), document.data() + 4);
    EXPECT_EQ(text->position, 4u);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(reader.read_event(buffer)->kind, EventKind::End);
}

TEST(XmlReader, ViewsTextsAndTagsThatLieWholeInItsOwnBuffer) {
    // Streamed: the first piece holds the tag and the text whole; the second tag is cut by the
    // end of the first piece and gathered into the caller's buffer.
    const std::string document = "<ab k='1'> 12 <cd k='2'></cd></ab>";
    StringInput input(document, 19);
    Reader reader(input);
    std::string buffer;
    auto start = reader.read_event(buffer);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->content, "ab k='1'");
    auto text = reader.read_event(buffer);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->content, "12");
    EXPECT_EQ(text->position, 11u);
    EXPECT_TRUE(buffer.empty());
    auto cut = reader.read_event(buffer);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->content, "cd k='2'");
    EXPECT_EQ(cut->position, 14u);
    EXPECT_EQ(buffer, "cd k='2'");
}

TEST(XmlReader, AppendsToTheCallersBuffer) {
    // Pieces of two bytes: the tag and the text are each cut by the end of one.
    StringInput input("<abc>xyz</abc>", 2);
    Reader reader(input);
    std::string buffer = "kept";
    auto start = reader.read_event(buffer);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->content, "abc");
    EXPECT_EQ(start->position, 0u);
    auto text = reader.read_event(buffer);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->content, "xyz");
    EXPECT_EQ(text->position, 5u);
    EXPECT_EQ(buffer, "keptabcxyz");
}

TEST(XmlNames, TagNameAndLocalName) {
    struct Case {
        std::string content, name, local;
    };
    const std::vector<Case> cases = {
        {"positions axis=\"2Theta\"", "positions", "positions"},
        {"x:positions\taxis='a'", "x:positions", "positions"},
        {"a:b:c", "a:b:c", "b:c"},
        {":a", ":a", "a"},
        {"a:", "a:", ""},
        {"a\nb", "a", "a"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tag_name(c.content), c.name) << c.content;
        EXPECT_EQ(local_name(tag_name(c.content)), c.local) << c.content;
    }
}

// Every attribute as "key=value", or the error text last.
std::vector<std::string> attributes_of(std::string_view content) {
    std::vector<std::string> out;
    Attributes attributes(content);
    while (auto attribute = attributes.next()) {
        if (!*attribute) {
            out.push_back((*attribute).error().text());
            EXPECT_FALSE(attributes.next().has_value()) << "the walk ends after an error";
            break;
        }
        out.push_back(std::string((*attribute)->key) + "=" + std::string((*attribute)->value));
    }
    return out;
}

TEST(XmlAttributes, WalksAttributesInOrder) {
    using Strings = std::vector<std::string>;
    EXPECT_EQ(attributes_of("p axis=\"2Theta\" unit='deg'"), (Strings{"axis=2Theta", "unit=deg"}));
    EXPECT_EQ(attributes_of("p\n a \t= \r\n 'x\"y' b=\"&amp;\"c=''"),
              (Strings{"a=x\"y", "b=&amp;", "c="}));
    EXPECT_EQ(attributes_of("p x:axis='1' axis='2'"), (Strings{"x:axis=1", "axis=2"}));
    EXPECT_EQ(attributes_of("p"), Strings{});
    EXPECT_EQ(attributes_of("p   "), Strings{});
    Attributes attributes("pos  ab='1'");
    auto first = attributes.next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->key_position, 5u);
}

TEST(XmlAttributes, ErrorTextsAndPositions) {
    struct Case {
        std::string content, error;
    };
    const std::vector<Case> cases = {
        {"p axis", "position 6: attribute key must be directly followed by `=` or space"},
        {"p axis   ", "position 9: attribute key must be directly followed by `=` or space"},
        {"p axis unit='deg'", "position 7: attribute key must be directly followed by `=` or space"},
        {"p a='1' b", "position 9: attribute key must be directly followed by `=` or space"},
        {"p axis=", "position 7: `=` must be followed by an attribute value"},
        {"p axis =  ", "position 10: `=` must be followed by an attribute value"},
        {"p axis=2Theta", "position 7: attribute value must be enclosed in `\"` or `'`"},
        {"p axis= 2Theta unit='deg'", "position 8: attribute value must be enclosed in `\"` or `'`"},
        {"p axis=\"2Theta", "position 14: missing closing quote `\"` in attribute value"},
        {"p axis='2Theta\"", "position 15: missing closing quote `'` in attribute value"},
        {"p axis='a' axis='b'", "position 11: duplicated attribute, previous declaration at position 2"},
        {"positions unit='deg' axis='2Theta' axis='2Theta'",
         "position 35: duplicated attribute, previous declaration at position 21"},
        {"p a='1' b='2' a=", "position 14: duplicated attribute, previous declaration at position 2"},
        // Past the first eight attributes of a tag, earlier ones and later ones alike.
        {"p a0='' a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' a8=''",
         "position 62: duplicated attribute, previous declaration at position 50"},
        {"p a0='' a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' a0=''",
         "position 62: duplicated attribute, previous declaration at position 2"},
    };
    for (const auto& c : cases) {
        const auto got = attributes_of(c.content);
        ASSERT_FALSE(got.empty()) << c.content;
        EXPECT_EQ(got.back(), c.error) << c.content;
    }
}

TEST(XmlAttributes, FindsKeysAndWhiteSpaceOfEveryLength) {
    // White space and keys are passed sixteen bytes at a time where the tag has them: runs of
    // every length around one and two blocks, a key's end at every offset, among bytes that
    // differ from "=" and white space in the high bit alone.
    const std::string spaces = " \t\r\n";
    for (std::size_t run = 1; run < 40; ++run) {
        std::string blank, key;
        for (std::size_t k = 0; k < run; ++k) {
            blank += spaces[k % spaces.size()];
            key += k % 3 == 1 ? '\xBD' : k % 3 == 2 ? '\xA0' : 'k';
        }
        const std::string content = "p" + blank + key + blank + "=" + blank + "'v'" + blank;
        Attributes attributes(content);
        auto first = attributes.next();
        ASSERT_TRUE(first && *first) << run;
        EXPECT_EQ((*first)->key, key) << run;
        EXPECT_EQ((*first)->key_position, 1 + run) << run;
        EXPECT_EQ((*first)->value, "v") << run;
        EXPECT_FALSE(attributes.next().has_value()) << run;
        // Values of every length, closed at every offset of a block or not at all, with the other
        // quote and bytes that differ from the quote in the high bit alone inside.
        const std::string value = std::string(run - 1, '\xA2') + "'";
        EXPECT_EQ(attributes_of("p k=\"" + value + "\"" + blank + "j='" + key + "'"),
                  (std::vector<std::string>{"k=" + value, "j=" + key})) << run;
        EXPECT_EQ(attributes_of("p k=\"" + value).back(),
                  "position " + std::to_string(5 + run) + ": missing closing quote `\"` in attribute value") << run;
        // A key that runs to the end of the tag, and one written twice.
        EXPECT_EQ(attributes_of("p" + blank + key).back(),
                  "position " + std::to_string(1 + 2 * run) + ": attribute key must be directly followed by `=` or space")
            << run;
        EXPECT_EQ(attributes_of("p " + key + "='1'" + blank + key + "='2'").back(),
                  "position " + std::to_string(6 + 2 * run) + ": duplicated attribute, previous declaration at position 2")
            << run;
    }
    // Keys of one length and one first byte, and empty keys.
    EXPECT_EQ(attributes_of("p ab='1' ac='2' ab='3'").back(),
              "position 16: duplicated attribute, previous declaration at position 2");
    EXPECT_EQ(attributes_of("p ='1' ='2'").back(), "position 7: duplicated attribute, previous declaration at position 2");
}

// A tag of 50,000 attributes: every one is walked, and a key written again after them is found
// whichever earlier one it repeats, in place or past the first eight.
TEST(XmlAttributes, DuplicateFoundAmongManyAttributes) {
    constexpr std::size_t kCount = 50'000;
    std::string content = "p";
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < kCount; ++i) {
        content += ' ';
        positions.push_back(content.size());
        content.append(1, 'a').append(std::to_string(i)).append("='v'");
    }
    for (const std::size_t repeated : std::vector<std::size_t>{0, 7, 8, 30'000, kCount - 1}) {
        const std::string tag = content + " a" + std::to_string(repeated) + "=''";
        Attributes attributes(tag);
        std::size_t walked = 0;
        std::optional<Error> error;
        while (auto attribute = attributes.next()) {
            if (!*attribute) error = attribute->error();
            else ++walked;
        }
        EXPECT_EQ(walked, kCount) << repeated;
        ASSERT_TRUE(error.has_value()) << repeated;
        EXPECT_EQ(error->text(), "position " + std::to_string(content.size() + 1) +
                                     ": duplicated attribute, previous declaration at position " +
                                     std::to_string(positions[repeated]))
            << repeated;
    }
    Attributes attributes(content);
    std::size_t walked = 0;
    while (auto attribute = attributes.next()) {
        ASSERT_TRUE(*attribute) << attribute->error().text();
        ++walked;
    }
    EXPECT_EQ(walked, kCount);
}

TEST(XmlAttributes, ErrorsAreAttributeErrorsAtTheirPosition) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"p axis", 6}, {"p axis=", 7}, {"p axis=2Theta", 7}, {"p axis='2Theta", 14},
        {"p axis='a' axis='b'", 11},
    };
    for (const auto& [content, position] : cases) {
        Attributes attributes(content);
        std::optional<Error> error;
        while (auto attribute = attributes.next()) {
            if (!*attribute) error = attribute->error();
        }
        ASSERT_TRUE(error.has_value()) << content;
        EXPECT_EQ(error->kind(), Error::Kind::Attribute) << content;
        EXPECT_EQ(error->position(), position) << content;
    }
}

TEST(XmlUnescape, ResolvesPredefinedEntitiesAndCharacterReferences) {
    struct Case {
        std::string raw, value;
    };
    const std::vector<Case> cases = {
        {"2Theta", "2Theta"},
        {"", ""},
        {"2&#84;heta", "2Theta"},
        {"&#50;Theta", "2Theta"},
        {"2&#x54;heta", "2Theta"},
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"a&amp;lt;b", "a&lt;b"},
        {"&#xe9;&#xE9;&#233;", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"&#x20AC;&#x1F600;&#x10FFFF;", "\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"&#0000065;&#x1;", "A\x01"},
        {"\xC3\xA9;", "\xC3\xA9;"},
    };
    std::string scratch;
    for (const auto& c : cases) {
        auto got = unescape(c.raw, scratch);
        ASSERT_TRUE(got.has_value()) << c.raw << ": " << got.error().text();
        EXPECT_EQ(*got, c.value) << c.raw;
    }
}

TEST(XmlUnescape, ErrorTexts) {
    struct Case {
        std::string raw, error;
    };
    const std::vector<Case> cases = {
        {"&deg;", "at 1..4: unrecognized entity `deg`"},
        {"2&Theta;", "at 2..7: unrecognized entity `Theta`"},
        {"a&;", "at 2..2: unrecognized entity ``"},
        {"&LT;", "at 1..3: unrecognized entity `LT`"},
        {"2&", "Error while escaping character at range 1..2: Cannot find ';' after '&'"},
        {"x&amp y", "Error while escaping character at range 1..7: Cannot find ';' after '&'"},
        {"&a&b;", "Error while escaping character at range 0..5: Cannot find ';' after '&'"},
        {"&amp;&", "Error while escaping character at range 5..6: Cannot find ';' after '&'"},
        {"&#+50;", "invalid character reference: unexpected number sign"},
        {"&#-50;", "invalid character reference: unexpected number sign"},
        {"&#x+32;", "invalid character reference: unexpected number sign"},
        {"&#x-32;", "invalid character reference: unexpected number sign"},
        {"&#;", "invalid character reference: cannot parse integer from empty string"},
        {"&#x;", "invalid character reference: cannot parse integer from empty string"},
        {"&#5a;", "invalid character reference: invalid digit found in string"},
        {"&#X32;", "invalid character reference: invalid digit found in string"},
        {"&#x3g;", "invalid character reference: invalid digit found in string"},
        {"&# 50;", "invalid character reference: invalid digit found in string"},
        {"&#5-;", "invalid character reference: invalid digit found in string"},
        {"&#4294967296;", "invalid character reference: number too large to fit in target type"},
        {"&#x100000000;", "invalid character reference: number too large to fit in target type"},
        {"&#99999999999a;", "invalid character reference: number too large to fit in target type"},
        {"&#4294967295;", "invalid character reference: `4294967295` is not a valid codepoint"},
        {"&#x110000;", "invalid character reference: `1114112` is not a valid codepoint"},
        {"&#xD800;", "invalid character reference: `55296` is not a valid codepoint"},
        {"&#57343;", "invalid character reference: `57343` is not a valid codepoint"},
        {"&#0;", "invalid character reference: 0x0 character is not permitted in XML"},
        {"&#x000;", "invalid character reference: 0x0 character is not permitted in XML"},
        // The value is checked for UTF-8 before any reference is looked at.
        {"&deg;\xFF", "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 5"},
        {"2\xE0\x80", "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
        {"2\xE2\x82", "cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 1"},
    };
    std::string scratch;
    for (const auto& c : cases) {
        auto got = unescape(c.raw, scratch);
        ASSERT_FALSE(got.has_value()) << c.raw << " gave " << *got;
        EXPECT_EQ(got.error().text(), c.error) << c.raw;
    }
}

TEST(XmlUnescape, ErrorKindsAndPositions) {
    struct Case {
        std::string raw;
        Error::Kind kind;
        std::size_t position;
    };
    const std::vector<Case> cases = {
        {"ab&deg;", Error::Kind::Escape, 3},    // the entity's name
        {"a&amp y", Error::Kind::Escape, 1},    // the "&" left open
        {"abc&#0;", Error::Kind::Escape, 3},    // the reference's "&"
        {"x &#x+1;", Error::Kind::Escape, 2},
        {"&amp;\xFF", Error::Kind::Utf8, 5},   // the bad byte, before any reference is read
        {"2\xE2\x82", Error::Kind::Utf8, 1},
    };
    std::string scratch;
    for (const auto& c : cases) {
        auto got = unescape(c.raw, scratch);
        ASSERT_FALSE(got.has_value()) << c.raw;
        EXPECT_EQ(got.error().kind(), c.kind) << c.raw;
        EXPECT_EQ(got.error().position(), c.position) << c.raw;
    }
}

TEST(XmlDecode, Utf8ErrorTexts) {
    struct Case {
        std::string bytes, error;  // an empty error: the bytes are UTF-8
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain ascii text, long enough for the fast path", ""},
        {"\xC2\xA0\xE2\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF", ""},
        {"\xEF\xBB\xBF", ""},
        {"12345678\xFF", "invalid utf-8 sequence of 1 bytes from index 8"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC1\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC2" "A", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xE0\x9F\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // surrogate
        {"\xF0\x8F\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // past U+10FFFF
        {"x\xE2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"x\xF0\x9F\x98" "A", "invalid utf-8 sequence of 3 bytes from index 1"},
        {"x\xF0\x9F" "A", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xC2", "incomplete utf-8 byte sequence from index 0"},
        {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3"},
        {"abc\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 3"},
        {"abc\xE0", "incomplete utf-8 byte sequence from index 3"},
    };
    for (const auto& c : cases) {
        auto got = decode_utf8(c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().text();
            EXPECT_EQ(*got, c.bytes);
        } else {
            ASSERT_FALSE(got.has_value()) << c.error;
            EXPECT_EQ(got.error().text(), "cannot decode input using UTF-8: " + c.error);
        }
    }
}

TEST(XmlErrors, LossyNamesAreValidUtf8) {
    EXPECT_EQ(events("<a>x</a\xFF" "b\xE2\x82" "c\xE2\x82>").back(),
              "error: ill-formed document: expected `</a>`, but `</a\xEF\xBF\xBD" "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD>` was found @4");
}

// what() is the text without the positions it states inside a tag, a value or a text, which a
// reader that knows where those lie places in the document itself; position() is unchanged.
TEST(XmlErrors, WhatLeavesOutThePositionsTheTextStates) {
    std::string scratch;
    const auto unescaped = [&](std::string_view raw) { return unescape(raw, scratch).error(); };
    const struct {
        Error error;
        std::string text, what;
        std::uint64_t position;
    } cases[] = {
        {Error::unquoted_value(7), "position 7: attribute value must be enclosed in `\"` or `'`",
         "attribute value must be enclosed in `\"` or `'`", 7},
        {Error::duplicated(11, 2), "position 11: duplicated attribute, previous declaration at position 2",
         "duplicated attribute", 11},
        {decode_utf8("ab\xFF").error(), "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 2",
         "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes", 2},
        {decode_utf8("ab\xC3").error(), "cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 2",
         "cannot decode input using UTF-8: incomplete utf-8 byte sequence", 2},
        {unescaped("x &deg; y"), "at 3..6: unrecognized entity `deg`", "unrecognized entity `deg`", 3},
        {unescaped("x &amp y"), "Error while escaping character at range 2..8: Cannot find ';' after '&'",
         "Cannot find ';' after '&'", 2},
        {unescaped("&#0;"), "invalid character reference: 0x0 character is not permitted in XML",
         "invalid character reference: 0x0 character is not permitted in XML", 0},
        {Error::syntax(SyntaxError::UnclosedTag, 40), "syntax error: tag not closed: `>` not found before end of input",
         "syntax error: tag not closed: `>` not found before end of input", 40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.what(), c.what);
        EXPECT_EQ(c.error.position(), c.position) << c.text;
    }
}

}  // namespace
}  // namespace difrak::xml
