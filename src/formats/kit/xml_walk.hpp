#pragma once
// One walk over an XML document for the readers of XML formats. It drives the pull reader
// (src/xml/), keeps the path of open elements, refuses nesting deeper than kMaxXmlDepth, reads
// the attributes and the text of the elements a reader asks for and hands them to the reader;
// every failure (the XML reader's, an attribute's, a text's, the reader's own) leaves it as a
// ScanError at its byte, in the archive entry being read.
//
//   <scan scanAxis="2Theta"><counts>10 12</counts></scan>
//   open scan -> attributes     start scan {scanAxis: 2Theta}
//   open scan/counts -> pieces  start scan/counts, piece "10 12", end scan/counts
//   end scan
//
// A reader is a handler with these members, each called with the path that ends with the
// element:
//   XmlTake open(const XmlPath&)                         what to read of the element opened
//   XmlStep start(const XmlPath&, const XmlAttributes&)  its attributes (none unless asked for)
//   XmlStep piece(const XmlPath&, const xml::Event&)     each Text, CData and Reference in it,
//                                                        where it asked for pieces (optional
//                                                        for a reader that never does)
//   XmlStep end(const XmlPath&, std::string_view text)   its whole text, where it asked for it
//   bool done() const                                    optional: true ends the walk there,
//                                                        the rest of the document unread
// A step that fails says what is wrong; the walk places it at the byte of the tag or text it
// came from. A document that ends inside an element fails.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/scan_error.hpp"
#include "xml/attributes.hpp"
#include "xml/reader.hpp"
#include "xml/text_value.hpp"

namespace difrak::scans {

constexpr std::size_t kMaxXmlDepth = 256;  // deeper nesting is no instrument's document

// What a reader's step gives: nothing, or what is wrong.
using XmlStep = std::expected<void, std::string>;

// What to read of an element.
struct XmlTake {
    enum class Text : unsigned char {
        none,    // passed over
        whole,   // put together for end(): pieces joined, references resolved, UTF-8 checked
        pieces,  // handed to piece() as they come, unchecked (long lists of numbers)
    };
    bool attributes = false;  // read for start(), values unescaped; an ill-formed one fails
    Text text = Text::none;
};

// The local names (prefix dropped) of the open elements, outermost first.
class XmlPath {
public:
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    std::string_view operator[](std::size_t i) const {
        return {text_.data() + names_[i].first, names_[i].second};
    }
    std::string_view back() const { return (*this)[names_.size() - 1]; }

    // Whether the path is, starts with or ends with these names: path.is("RawData", "DataRoutes").
    // The names are arguments, not a list, so that each comparison is against a name of known
    // length, which the compiler makes a few loads (readers ask on every element).
    template <typename... Names>
    bool is(const Names&... names) const {
        return sizeof...(names) == size() && matches(0, names...);
    }
    template <typename... Names>
    bool starts_with(const Names&... names) const {
        return sizeof...(names) <= size() && matches(0, names...);
    }
    template <typename... Names>
    bool ends_with(const Names&... names) const {
        return sizeof...(names) <= size() && matches(size() - sizeof...(names), names...);
    }
    // Whether the names from depth `from` on (0 the outermost) begin with `names`; the caller
    // has made sure that there are as many.
    template <typename... Names>
    bool matches(std::size_t from, const Names&... names) const {
        return (same((*this)[from++], names) && ...);
    }

private:
    friend class XmlWalk;
    // A name against a literal: a comparison of known length, which needs no call.
    template <std::size_t N>
    static bool same(std::string_view name, const char (&literal)[N]) {
        return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
    }
    static bool same(std::string_view name, std::string_view other) { return name == other; }

    void push(std::string_view name) {
        names_.emplace_back(text_.size(), name.size());
        text_.append(name);
    }
    void pop() {
        text_.resize(names_.back().first);
        names_.pop_back();
    }

    std::string text_;                                        // the names back to back
    std::vector<std::pair<std::size_t, std::size_t>> names_;  // offset in text_ and length
};

// The attributes of the element just opened, in document order. The walk reads them once, when
// it checks them, and keeps each key and value as a view: into the tag where the value needs no
// unescaping, into a store of unescaped values where it does. A reader that walks them again,
// or asks for one by name, reads no byte of the tag anew.
class XmlAttributes {
public:
    struct Attribute {
        std::string_view key;    // as written, prefix included
        std::string_view value;  // references resolved
    };
    using Iterator = std::vector<Attribute>::const_iterator;

    Iterator begin() const { return list_.begin(); }
    Iterator end() const { return list_.end(); }

    // The value of the first attribute whose local name is `name`, or nothing.
    std::optional<std::string> find(std::string_view name) const;
    // The same, empty where there is none.
    std::string get(std::string_view name) const { return find(name).value_or(std::string()); }

private:
    friend class XmlWalk;
    // An ill-formed attribute: the error and its byte in the tag's content.
    struct Fault {
        xml::Error error;
        std::size_t at;
    };
    // Checks every attribute of a tag (the content of a Start or Empty event, whose name takes
    // its first `name_size` bytes), values unescaped, and keeps them for the reader when they
    // are well-formed; none when one is not.
    std::optional<Fault> check(std::string_view content, std::size_t name_size);

    // A value that held references: the attribute, and where its text lies in unescaped_.
    struct Stored {
        std::size_t item, at, size;
    };

    std::vector<Attribute> list_;  // views into the tag or into unescaped_
    std::string unescaped_;        // the values that held references, back to back
    std::vector<Stored> stored_;
    std::string scratch_;
};

class XmlWalk {
public:
    // Walks `input` from its position; failures are `format`'s, in `entry` when it is not empty.
    XmlWalk(ByteInput& input, Format format, std::string_view entry = {});

    // Room for an event of `bytes`, for a document that is mostly one long text: it is then
    // read without copying what came so far each time the buffer grows.
    void reserve(std::size_t bytes) { buffer_.reserve(bytes); }

    template <typename Handler>
    std::expected<void, ScanError> run(Handler& handler);

private:
    // An element's opening is written in run(), as every element passes there; the failures
    // are made out of line.
    std::optional<ScanError> add_text(const xml::Event& event);
    template <typename Handler>
    XmlStep leave(Handler& handler);

    ScanError too_deep(std::uint64_t byte) const;
    ScanError refused(std::string what, std::uint64_t byte) const;
    ScanError cut_short(std::uint64_t byte) const;  // the document ends inside an element
    ScanError broken(const xml::Error& error, std::uint64_t byte) const;

    xml::Reader reader_;
    Format format_;
    std::string_view entry_;
    std::string buffer_;
    XmlPath path_;
    std::vector<XmlTake::Text> texts_;  // what each open element takes of its text
    XmlAttributes attributes_;
    XmlAttributes no_attributes_;
    xml::TextValue text_;  // of the innermost element that takes its whole text
};

template <typename Handler>
XmlStep XmlWalk::leave(Handler& handler) {
    const bool whole = texts_.back() == XmlTake::Text::whole;
    XmlStep step = handler.end(path_, whole ? std::string_view(text_.value()) : std::string_view());
    if (whole) text_.clear();
    texts_.pop_back();
    path_.pop();
    return step;
}

template <typename Handler>
std::expected<void, ScanError> XmlWalk::run(Handler& handler) {
    for (;;) {
        buffer_.clear();
        auto event = reader_.read_event(buffer_);
        if (!event) return std::unexpected(broken(event.error(), event.error().position()));
        XmlStep step;
        switch (event->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                if (path_.size() >= kMaxXmlDepth) return std::unexpected(too_deep(event->position));
                const std::string_view name = xml::tag_name(event->content);
                path_.push(xml::local_name(name));
                const XmlTake take = handler.open(path_);
                texts_.push_back(take.text);
                if (take.text == XmlTake::Text::whole) text_.clear();
                if (take.attributes) {
                    // The tag's content starts after its "<".
                    if (auto fault = attributes_.check(event->content, name.size()))
                        return std::unexpected(broken(fault->error, event->position + 1 + fault->at));
                }
                step = handler.start(path_, take.attributes ? attributes_ : no_attributes_);
                if (step && event->kind == xml::EventKind::Empty) step = leave(handler);
                break;
            }
            case xml::EventKind::End: step = leave(handler); break;
            case xml::EventKind::Text:
            case xml::EventKind::CData:
            case xml::EventKind::Reference:
            case xml::EventKind::Comment:
            case xml::EventKind::PI:
                if (texts_.empty()) break;
                if (texts_.back() == XmlTake::Text::whole) {
                    if (auto failed = add_text(*event)) return std::unexpected(std::move(*failed));
                } else if constexpr (requires { handler.piece(path_, *event); }) {
                    if (texts_.back() == XmlTake::Text::pieces && event->kind != xml::EventKind::Comment &&
                        event->kind != xml::EventKind::PI)
                        step = handler.piece(path_, *event);
                }
                break;
            case xml::EventKind::Eof:
                if (!path_.empty()) return std::unexpected(cut_short(event->position));
                return {};
            default: break;  // declarations, doctype
        }
        if (!step) return std::unexpected(refused(std::move(step.error()), event->position));
        if constexpr (requires { handler.done(); }) {
            if (handler.done()) return {};
        }
    }
}

}  // namespace difrak::scans
