#pragma once
// A streaming XML pull reader: one event per call, written into a buffer the caller owns; no
// tree, no namespaces, no entity expansion (a DOCTYPE is reported, never acted on).
//
//   <?xml version="1.0"?><a x="1">12&#51;4<!--c--><b/></a>
//   Decl `xml version="1.0"`, Start `a x="1"`, Text `12`, Reference `#51`, Text `4`,
//   Comment `c`, Empty `b`, End `a`, Eof
//
// What it does with the input:
// - A UTF-8 byte-order mark at the very start is skipped. Bytes are not checked for UTF-8 here:
//   decode_utf8 and unescape (unescape.hpp) do that for the events that need it.
// - Text is trimmed of XML white space at both ends; a text that trims to nothing is not
//   reported. Text ends at "<" and at "&": a reference ("&" up to the next ";") is an event of
//   its own, never resolved and never joined to the text around it.
// - Start tags and empty-element tags ("/>") are separate kinds; the content of either is the
//   bytes between "<" and ">" (without the "/"), quotes respected, so a ">" inside a quoted
//   attribute value does not end the tag.
// - An end tag must name the innermost open element (trailing white space in it is ignored).
// - Comments are "<!--" to "-->" (a "--" inside is allowed), CDATA "<![CDATA[" to "]]>", a
//   DOCTYPE "<!DOCTYPE" (any case) to its ">" past any internal subset in brackets.
// - "<?xml ...?>" is the XML declaration, any other "<?...?>" a processing instruction.
// - The end of the input is reported as Eof, also while elements are still open; after Eof or
//   an error every further call gives Eof.
//
// Input in memory is read where it lies; any other input through a buffer of 8192 bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_input.hpp"
#include "xml/errors.hpp"

namespace difrak::xml {

enum class EventKind : unsigned char {
    Start,        // content: the tag between "<" and ">"
    End,          // content: the name, trailing white space removed
    Empty,        // content: the tag between "<" and "/>"
    Text,         // content: the text, trimmed; never empty
    CData,        // content: between "<![CDATA[" and "]]>"
    Comment,      // content: between "<!--" and "-->"
    Decl,         // content: between "<?" and "?>"
    PI,           // content: between "<?" and "?>"
    DocType,      // content: after "<!DOCTYPE" and its white space, up to the closing ">"
    Reference,    // content: between "&" and ";", for example "amp" or "#x41"
    Eof,          // content: empty
};

struct Event {
    EventKind kind;
    std::string_view content;  // points into the caller's buffer, or the input's memory
    std::uint64_t position;    // byte offset of the event's first byte in the input
};

class Reader {
public:
    static constexpr std::size_t kBufferSize = 8192;

    // Reads `input` from its current position; the input must outlive the reader.
    explicit Reader(ByteInput& input);

    // Reads the next event and appends its bytes to `buffer`; the event's content views the
    // appended part and stays valid until `buffer` changes. A text or a start tag is not copied
    // where it lies whole in the input's memory or in the reader's own buffer: its content views
    // it there, valid until the next call (for input in memory, as long as the memory).
    std::expected<Event, Error> read_event(std::string& buffer);

private:
    std::expected<bool, Error> fill();
    std::expected<void, Error> skip_byte_order_mark();
    std::uint64_t offset() const { return consumed_ + pos_; }

    std::expected<Event, Error> fail(Error error);
    // The text's position, or nullopt when it was only white space.
    std::expected<std::optional<std::uint64_t>, Error> read_text(std::string& buffer,
                                                                 std::size_t start);
    // read_text for a text that lies whole in data_: the text event viewing it, or nullopt when
    // it was only white space; nullopt and `cut` set, nothing consumed, when the buffer ends
    // before the text does (never for input in memory).
    std::optional<Event> view_text(bool& cut);
    std::expected<Event, Error> read_markup(std::string& buffer, std::size_t start,
                                            std::uint64_t position);
    std::expected<Event, Error> read_start_tag(std::string& buffer, std::size_t start,
                                               std::uint64_t position);
    std::expected<Event, Error> read_end_tag(std::string& buffer, std::size_t start,
                                             std::uint64_t position);
    std::expected<Event, Error> read_bang(std::string& buffer, std::size_t start,
                                          std::uint64_t position);
    std::expected<Event, Error> read_doctype(std::string& buffer, std::size_t start,
                                             std::uint64_t position);
    std::expected<Event, Error> read_question(std::string& buffer, std::size_t start,
                                              std::uint64_t position);
    std::expected<Event, Error> read_reference(std::string& buffer, std::size_t start,
                                               std::uint64_t position);
    // Appends input to `buffer` until `terminator` shows up at or after buffer[start]; the
    // terminator is consumed but not kept. False when the input ends first.
    std::expected<bool, Error> read_until(std::string_view terminator, std::string& buffer,
                                          std::size_t start);

    ByteInput& input_;
    std::unique_ptr<char[]> storage_;  // the buffer; none for input in memory
    const char* data_ = nullptr;       // storage_, or the input's memory
    std::size_t pos_ = 0;          // next unread byte in data_
    std::size_t len_ = 0;          // bytes held in data_
    std::uint64_t consumed_ = 0;   // input offset of data_[0]
    bool input_ended_ = false;
    bool started_ = false;
    bool finished_ = false;        // Eof or an error was reported
    std::string open_names_;                // names of the open elements, back to back
    std::vector<std::size_t> open_starts_;  // where each name starts in open_names_
};

}  // namespace difrak::xml
