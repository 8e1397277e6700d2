/*
 * Pulls one XML event per call from a ByteInput, either straight from memory the input exposes or
 * through an 8192-byte buffer that fill refills. read_event skips a byte-order mark once, then
 * looks at the next byte: "<" goes through read_markup to the start-tag, end-tag, "!" and "?"
 * readers, "&" to read_reference, and anything else to the text readers. A piece that lies whole
 * in the bytes at hand is returned as a view of them; otherwise it is gathered into the caller's
 * buffer from its starting size on, mostly by read_until. Open element names are kept on a stack
 * so that end tags can be matched, and an error returned through fail sets finished_ so that later
 * calls yield Eof.
 */
#include "xml/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/little_endian.hpp"
#include "xml/attributes.hpp"

namespace difrak::xml {
namespace {

// The part of `buffer` appended for the current event, which begins at `start`; it stays valid
// until `buffer` changes.
std::string_view tail(const std::string& buffer, std::size_t start) {
    return std::string_view(buffer).substr(start);
}

// Lowers only the ASCII letters A to Z and leaves every other byte, including UTF-8 lead and
// continuation bytes, as it is, so the DOCTYPE keyword is matched without any locale.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True only when `suffix` lies wholly at or after `start`, so bytes left in the buffer by an
// earlier event can never complete a match.
bool ends_with(const std::string& buffer, std::size_t start, std::string_view suffix) {
    return buffer.size() - start >= suffix.size() &&
           std::string_view(buffer).substr(buffer.size() - suffix.size()) == suffix;
}

// "<?xml" followed by white space or the end of the instruction.
bool is_declaration(std::string_view content) {
    // Example: content "xml" from "<?xml?>" and "xml version" both give true; "xml-stylesheet"
    // gives false because content[3] is '-'.
    return content.starts_with("xml") &&
           (content.size() == 3 || is_xml_space(content[3]) || content[3] == '?');
}

// The first '>', '"' or '\'' in [p, end), or end. Sixteen bytes at a time where SSE2 is at
// hand (three compares and a mask), else eight: a byte equal to one of them is a zero byte of
// the word xor that byte repeated, and zero bytes are found exactly (no carry crosses a byte),
// the first in memory being the lowest of the little-endian load. The rest byte by byte.
const char* find_tag_stop(const char* p, const char* const end) {
#if defined(__SSE2__)
    const __m128i close = _mm_set1_epi8('>'), dquote = _mm_set1_epi8('"'), squote = _mm_set1_epi8('\'');
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, close), _mm_cmpeq_epi8(block, dquote)),
                                          _mm_cmpeq_epi8(block, squote));
        // movemask puts the compare result for byte i in bit i, so the trailing-zero count is the
        // index of the first hit; a mask of 0b100 means p[2].
        if (const int mask = _mm_movemask_epi8(hits); mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101;
    constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7F;
    // For each byte, adding 0x7F to its low seven bits sets the top bit unless they are all zero;
    // or-ing in v and the low bits and then inverting leaves only the top bit of each zero byte.
    // Example: a zero in byte 2 leaves bit 23, and 23 / 8 = 2 below.
    const auto zero_bytes = [](std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = load_u64(p);
        // kOnes times a byte repeats it in all eight lanes, so the xor zeroes exactly the lanes
        // that hold that byte.
        const std::uint64_t hits = zero_bytes(word ^ (kOnes * '>')) | zero_bytes(word ^ (kOnes * '"')) |
                                   zero_bytes(word ^ (kOnes * '\''));
        if (hits != 0) return p + std::countr_zero(hits) / 8;
    }
    while (p < end && *p != '>' && *p != '"' && *p != '\'') ++p;
    return p;
}

// Moves `q` through a start tag's bytes up to `end` or to the tag's closing ">" outside quotes
// (true then, `q` at the ">"); `quote` is the quote of the value being read, kept across calls.
bool scan_tag(const char*& q, const char* const end, char& quote) {
    while (q < end) {
        // Inside a quoted value only the matching quote matters, so a '>' or the other quote there
        // is data: `<a t="x>y">` closes at the last '>'.
        if (quote != 0) {
            const void* close = std::memchr(q, quote, static_cast<std::size_t>(end - q));
            if (close == nullptr) {
                // The value runs past `end`; `quote` stays set so that the next call, after a
                // refill, resumes inside it.
                q = end;
                return false;
            }
            q = static_cast<const char*>(close) + 1;
            quote = 0;
            continue;
        }
        // Outside quotes the first '>' or quote decides: a '>' closes the tag, and a quote opens a
        // value and is stepped over.
        q = find_tag_stop(q, end);
        if (q == end) return false;
        if (*q == '>') return true;
        quote = *q++;
    }
    return false;
}

// Picks the error from the state the scan stopped in: inside a single-quoted value, inside a
// double-quoted value, or outside any value.
SyntaxError unclosed_tag(char quote) {
    return quote == '\'' ? SyntaxError::UnclosedSingleQuotedValue
           : quote == '"' ? SyntaxError::UnclosedDoubleQuotedValue
                          : SyntaxError::UnclosedTag;
}

}  // namespace

// Memory the input exposes is used in place and the input counts as ended at once, so fill never
// reads and storage_ stays null; otherwise the reader owns a kBufferSize buffer.
Reader::Reader(ByteInput& input) : input_(input) {
    if (const auto memory = input.remaining_memory()) {
        data_ = memory->data();
        len_ = memory->size();
        input_ended_ = true;
    } else {
        storage_.reset(new char[kBufferSize]);
        data_ = storage_.get();
    }
}

std::expected<bool, Error> Reader::fill() {
    // Unread bytes are served first; true means data_[pos_] is valid.
    if (pos_ < len_) return true;
    if (input_ended_) return false;
    // consumed_ moves past the whole buffer before it is reused, so offset() stays an absolute
    // input offset; any view into the old buffer contents becomes invalid here.
    consumed_ += len_;
    pos_ = len_ = 0;
    auto got = input_.read(storage_.get(), kBufferSize);
    if (!got) return std::unexpected(Error::io(got.error(), consumed_));
    // A read of zero bytes is taken as the end of the input; later calls return false without
    // reading again.
    if (*got == 0) {
        input_ended_ = true;
        return false;
    }
    // The clamp keeps len_ within the buffer even if the input reports more than was asked for.
    len_ = std::min(*got, kBufferSize);
    return true;
}

// Runs once, before the first fill, while consumed_ and pos_ are zero, so len_ is also the input
// offset given for a read error. For input in memory input_ended_ is already set, so only the
// comparison runs.
std::expected<void, Error> Reader::skip_byte_order_mark() {
    // The first read may be short; gather three bytes before deciding.
    while (len_ < 3 && !input_ended_) {
        auto got = input_.read(storage_.get() + len_, kBufferSize - len_);
        if (!got) return std::unexpected(Error::io(got.error(), len_));
        if (*got == 0) input_ended_ = true;
        len_ += std::min(*got, kBufferSize - len_);
    }
    // Only the first three bytes count; on a shorter input or on any other bytes pos_ stays 0 and
    // nothing is skipped.
    if (len_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    return {};
}

// Latching finished_ makes every later read_event return Eof instead of reading on past the
// failure.
std::expected<Event, Error> Reader::fail(Error error) {
    finished_ = true;
    return std::unexpected(std::move(error));
}

std::expected<Event, Error> Reader::read_event(std::string& buffer) {
    // Events append from `start`; bytes the caller already had in `buffer` are kept and never
    // examined.
    const std::size_t start = buffer.size();
    if (finished_) return Event{EventKind::Eof, tail(buffer, start), offset()};
    if (!started_) {
        started_ = true;
        if (auto skipped = skip_byte_order_mark(); !skipped) return fail(skipped.error());
    }
    for (;;) {
        auto more = fill();
        if (!more) return fail(more.error());
        if (!*more) {
            finished_ = true;
            return Event{EventKind::Eof, tail(buffer, start), offset()};
        }
        // Taken before pos_ moves, so the event's position is that of the markup's first byte.
        const std::uint64_t position = offset();  // of the markup's "<" or "&"
        const char c = data_[pos_];
        if (c == '<') {
            ++pos_;
            return read_markup(buffer, start, position);
        }
        if (c == '&') {
            ++pos_;
            return read_reference(buffer, start, position);
        }
        // A text that lies whole before the next "<" or "&" (in memory it always does) is viewed
        // where it lies; one cut by the end of the buffer is gathered.
        bool cut = false;
        if (auto text = view_text(cut)) return *text;
        if (!cut) continue;  // only white space
        // pos_ is unchanged after a cut, so the text is read again from its start, now gathered
        // into `buffer` across refills.
        auto text = read_text(buffer, start);
        if (!text) return fail(text.error());
        if (*text) return Event{EventKind::Text, tail(buffer, start), **text};
        // Only white space: no event; go on with what follows.
    }
}

// A buffered read with no '<' in the bytes held may have text going on into the next read, so it
// is left to read_text. '&' is searched for only before that stop, so the text ends at whichever
// of the two comes first.
std::optional<Event> Reader::view_text(bool& cut) {
    const char* p = data_ + pos_;
    const char* const end = data_ + len_;
    const char* stop = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (stop == nullptr) {
        if (storage_) {
            cut = true;
            return std::nullopt;
        }
        stop = end;
    }
    if (const void* amp = std::memchr(p, '&', static_cast<std::size_t>(stop - p))) stop = static_cast<const char*>(amp);
    while (p < stop && is_xml_space(*p)) ++p;
    // The offset of the first byte that is not white space becomes the event's position.
    const std::uint64_t position = consumed_ + static_cast<std::uint64_t>(p - data_);
    // pos_ moves to the '<' or '&' before the trailing trim, so that white space is consumed even
    // though it is not reported. Example: "  ab \n<" gives Text "ab" at offset 2 and leaves pos_
    // on the '<'.
    pos_ = static_cast<std::size_t>(stop - data_);
    while (stop > p && is_xml_space(stop[-1])) --stop;
    if (stop == p) return std::nullopt;
    return Event{EventKind::Text, std::string_view(p, static_cast<std::size_t>(stop - p)), position};
}

std::expected<std::optional<std::uint64_t>, Error> Reader::read_text(std::string& buffer,
                                                                    std::size_t start) {
    // Leading white space is skipped across reads until the first other byte, whose offset becomes
    // the position.
    bool leading = true;
    std::uint64_t position = 0;
    for (;;) {
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        const char* p = data_ + pos_;
        const char* const end = data_ + len_;
        if (leading) {
            while (p < end && is_xml_space(*p)) ++p;
            pos_ = static_cast<std::size_t>(p - data_);
            // The whole read was white space; more is fetched before deciding where the text
            // starts.
            if (p == end) continue;
            leading = false;
            position = offset();
        }
        const char* stop = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (stop == nullptr) stop = end;
        if (const void* amp = std::memchr(p, '&', static_cast<std::size_t>(stop - p))) stop = static_cast<const char*>(amp);
        buffer.append(p, static_cast<std::size_t>(stop - p));
        pos_ = static_cast<std::size_t>(stop - data_);
        // The text ended at a '<' or '&' inside this read; otherwise it runs into the next read
        // and the loop appends on.
        if (stop != end) break;
    }
    while (buffer.size() > start && is_xml_space(buffer.back())) buffer.pop_back();
    // No byte other than white space came before the stop or the end of the input.
    if (buffer.size() == start) return std::nullopt;
    return position;
}

std::expected<Event, Error> Reader::read_markup(std::string& buffer, std::size_t start,
                                                std::uint64_t position) {
    // The byte after '<' picks the kind; input that ends right after '<' is an unclosed tag.
    auto more = fill();
    if (!more) return fail(more.error());
    if (!*more) return fail(Error::syntax(SyntaxError::UnclosedTag, position));
    switch (data_[pos_]) {
        case '/': ++pos_; return read_end_tag(buffer, start, position);
        case '!': ++pos_; return read_bang(buffer, start, position);
        case '?': ++pos_; return read_question(buffer, start, position);
        // Not advanced: this byte is the first of the element name and belongs to the content.
        default: return read_start_tag(buffer, start, position);
    }
}

std::expected<Event, Error> Reader::read_start_tag(std::string& buffer, std::size_t start,
                                                   std::uint64_t position) {
    char quote = 0;  // the quote of the attribute value we are in, if any
    std::string_view content;
    if (!storage_) {
        // In memory the tag lies whole before its ">": it is viewed where it lies.
        const char* const p = data_ + pos_;
        const char* q = p;
        const bool closed = scan_tag(q, data_ + len_, quote);
        if (!closed) return fail(Error::syntax(unclosed_tag(quote), position));
        // Steps past the '>' so that the next event starts after it; the content excludes it.
        pos_ = static_cast<std::size_t>(q - data_) + 1;
        content = std::string_view(p, static_cast<std::size_t>(q - p));
    } else {
        // A tag that lies whole in the buffer is viewed there; one cut by its end is gathered.
        bool closed = false;
        // Only a tag that closes within the first read can be viewed; once a refill is needed,
        // each part is appended before fill overwrites storage_. Example: "<a x='1'>" cut after
        // "x='" appends "a x='", keeps quote '\'' across the refill, then appends "1'" and views
        // `buffer` from `start`.
        for (bool first = true; !closed; first = false) {
            auto more = fill();
            if (!more) return fail(more.error());
            if (!*more) return fail(Error::syntax(unclosed_tag(quote), position));
            const char* const p = data_ + pos_;
            const char* q = p;
            closed = scan_tag(q, data_ + len_, quote);
            // The '>' is consumed only once it is found; a cut read is consumed whole, so the next
            // fill starts a fresh buffer.
            pos_ = static_cast<std::size_t>(q - data_) + (closed ? 1 : 0);
            if (first && closed) {
                content = std::string_view(p, static_cast<std::size_t>(q - p));
            } else {
                buffer.append(p, static_cast<std::size_t>(q - p));
                if (closed) content = tail(buffer, start);
            }
        }
    }
    // Example: "<br/>" gives content "br/" and so Empty "br"; no name is pushed, since no end tag
    // follows.
    if (!content.empty() && content.back() == '/') {
        content.remove_suffix(1);
        return Event{EventKind::Empty, content, position};
    }
    // Pushes the name tag_name takes from the content; open_starts_ records where it begins. With
    // "a" and then "bc" open, open_names_ is "abc" and open_starts_ is {0, 1}.
    open_starts_.push_back(open_names_.size());
    open_names_.append(tag_name(content));
    return Event{EventKind::Start, content, position};
}

std::expected<Event, Error> Reader::read_end_tag(std::string& buffer, std::size_t start,
                                                 std::uint64_t position) {
    // The name is gathered into `buffer` without its '>', even for input in memory.
    auto closed = read_until(">", buffer, start);
    if (!closed) return fail(closed.error());
    if (!*closed) return fail(Error::syntax(SyntaxError::UnclosedTag, position));
    while (buffer.size() > start && is_xml_space(buffer.back())) buffer.pop_back();
    const std::string_view name = tail(buffer, start);
    if (open_starts_.empty()) return fail(Error::unmatched_end(name, position));
    const std::string_view open = std::string_view(open_names_).substr(open_starts_.back());
    // The innermost open name must equal the end tag's name byte for byte.
    if (open != name) return fail(Error::mismatched_end(open, name, position));
    // Truncating open_names_ at the name's start pops it: closing "bc" turns "abc" and {0, 1} into
    // "a" and {0}.
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
    return Event{EventKind::End, name, position};
}

std::expected<Event, Error> Reader::read_bang(std::string& buffer, std::size_t start,
                                              std::uint64_t position) {
    auto more = fill();
    if (!more) return fail(more.error());
    if (!*more) return fail(Error::syntax(SyntaxError::UnknownMarkup, position));

    std::string_view prefix, terminator;
    SyntaxError unclosed;
    EventKind kind;
    bool any_case = false;
    // The selecting byte is not consumed: it is the first byte of `prefix` and is checked again
    // below. So "<!-x" fails as UnknownMarkup at its second byte, and "<!DocType" passes because
    // any_case lowers each input byte.
    switch (data_[pos_]) {
        case '-':
            prefix = "--", terminator = "-->", unclosed = SyntaxError::UnclosedComment;
            kind = EventKind::Comment;
            break;
        case '[':
            prefix = "[CDATA[", terminator = "]]>", unclosed = SyntaxError::UnclosedCData;
            kind = EventKind::CData;
            break;
        case 'D':
        case 'd':
            // A DOCTYPE has no fixed terminator; read_doctype finds where it ends.
            prefix = "doctype", unclosed = SyntaxError::UnclosedDoctype, any_case = true;
            kind = EventKind::DocType;
            break;
        default: return fail(Error::syntax(SyntaxError::UnknownMarkup, position));
    }
    for (const char expected : prefix) {
        more = fill();
        if (!more) return fail(more.error());
        // Input that ends inside the keyword reports the kind's unclosed error rather than
        // UnknownMarkup.
        if (!*more) return fail(Error::syntax(unclosed, position));
        const char c = data_[pos_];
        if ((any_case ? lower_ascii(c) : c) != expected)
            return fail(Error::syntax(SyntaxError::UnknownMarkup, position));
        ++pos_;
    }
    if (kind == EventKind::DocType) return read_doctype(buffer, start, position);
    auto closed = read_until(terminator, buffer, start);
    if (!closed) return fail(closed.error());
    if (!*closed) return fail(Error::syntax(unclosed, position));
    return Event{kind, tail(buffer, start), position};
}

std::expected<Event, Error> Reader::read_doctype(std::string& buffer, std::size_t start,
                                                 std::uint64_t position) {
    // The declaration ends at a ">" outside quotes, outside an internal subset "[...]" and
    // outside a comment in that subset. Nothing in it is interpreted.
    char quote = 0;
    // depth counts '[' minus ']' outside quotes and comments and never drops below zero; a '>'
    // ends the declaration only at depth 0.
    int depth = 0;
    bool in_comment = false;
    // The buffer size just after a "<!--", so the "-->" must lie wholly after it: neither "<!-->"
    // nor "<!--->" closes the comment.
    std::size_t comment_start = 0;
    for (;;) {
        auto more = fill();
        if (!more) return fail(more.error());
        if (!*more) return fail(Error::syntax(SyntaxError::UnclosedDoctype, position));
        // pos_ advances before the checks, so the closing '>' is consumed, but the break comes
        // before push_back, so it is not kept.
        const char c = data_[pos_++];
        if (in_comment) {
            buffer.push_back(c);
            if (c == '>' && buffer.size() - comment_start >= 3 && ends_with(buffer, start, "-->"))
                in_comment = false;
            continue;
        }
        // Inside quotes, brackets, '>' and comment openers are plain data until the same quote
        // returns.
        if (quote != 0) {
            buffer.push_back(c);
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '>' && depth == 0) break;
        buffer.push_back(c);
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (c == '-' && depth > 0 && ends_with(buffer, start, "<!--")) {
            in_comment = true;
            comment_start = buffer.size();
        }
    }
    std::string_view content = tail(buffer, start);
    while (!content.empty() && is_xml_space(content.front())) content.remove_prefix(1);
    // The content trimmed at its end as well, used only to test for an empty declaration; the
    // reported content keeps its trailing white space.
    std::string_view name = content;
    while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
    if (name.empty()) return fail(Error::missing_doctype_name(position));
    return Event{EventKind::DocType, content, position};
}

std::expected<Event, Error> Reader::read_question(std::string& buffer, std::size_t start,
                                                  std::uint64_t position) {
    // The content is classified even when unclosed, so that the error can be either UnclosedDecl
    // or UnclosedPI.
    auto closed = read_until("?>", buffer, start);
    if (!closed) return fail(closed.error());
    const std::string_view content = tail(buffer, start);
    const bool declaration = is_declaration(content);
    if (!*closed)
        return fail(Error::syntax(
            declaration ? SyntaxError::UnclosedDecl : SyntaxError::UnclosedPI, position));
    return Event{declaration ? EventKind::Decl : EventKind::PI, content, position};
}

std::expected<Event, Error> Reader::read_reference(std::string& buffer, std::size_t start,
                                                   std::uint64_t position) {
    // Example: "&#x41;" gives Reference "#x41" at the offset of the '&'; nothing is resolved here.
    auto closed = read_until(";", buffer, start);
    if (!closed) return fail(closed.error());
    if (!*closed) return fail(Error::unclosed_reference(position));
    return Event{EventKind::Reference, tail(buffer, start), position};
}

std::expected<bool, Error> Reader::read_until(std::string_view terminator, std::string& buffer,
                                              std::size_t start) {
    // Copied up to each byte that can end the terminator, so that input in memory is not copied
    // past it; the terminator may straddle reads, but must lie after buffer[start].
    const char last = terminator.back();
    for (;;) {
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return false;
        const char* p = data_ + pos_;
        const char* const end = data_ + len_;
        // Each occurrence of the terminator's last byte is where it could end, so input is
        // appended through that byte and the end of `buffer` is checked. Example for "-->": the
        // read "a->b-->" appends "a->" (no match), then "b-->" (a match), and keeps "a->b".
        while (const void* hit = std::memchr(p, last, static_cast<std::size_t>(end - p))) {
            const char* const after = static_cast<const char*>(hit) + 1;
            buffer.append(p, static_cast<std::size_t>(after - p));
            p = after;
            if (buffer.size() - start >= terminator.size() &&
                std::string_view(buffer).ends_with(terminator)) {
                pos_ = static_cast<std::size_t>(p - data_);
                // Drops the terminator from the content; pos_ already points past it.
                buffer.resize(buffer.size() - terminator.size());
                return true;
            }
        }
        // No terminator in this read. The rest is appended before fill reuses the buffer, so a
        // terminator split across reads is completed from bytes already in `buffer`.
        buffer.append(p, static_cast<std::size_t>(end - p));
        pos_ = len_;
    }
}

}  // namespace difrak::xml
