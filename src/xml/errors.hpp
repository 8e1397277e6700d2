#pragma once
// The errors of the XML pull reader and their texts, all in one place.
//
//   Error          the reader could not produce an event: the input failed, or the markup is
//                  broken ("syntax error: ...", "ill-formed document: ...")
//   AttrError      a start tag's attributes are ill-formed ("position 7: ...")
//   Utf8Error      bytes that are not UTF-8 ("cannot decode input using UTF-8: ...")
//   EscapeError    a bad entity or character reference in an attribute value
//   UnescapeError  what unescaping a value can fail with: a Utf8Error or an EscapeError
//
// Every error knows where it happened: a reader error its byte offset in the input, the others
// their offsets in the tag or value they were found in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace difrak::xml {

// Markup that ends too early or cannot be recognised.
enum class SyntaxError : unsigned char {
    UnknownMarkup,             // "<!" followed by neither "--", "[CDATA[" nor "DOCTYPE"
    UnclosedPI,                // "<?..." without "?>"
    UnclosedDecl,              // "<?xml ..." without "?>"
    UnclosedComment,           // "<!--..." without "-->"
    UnclosedDoctype,           // "<!DOCTYPE..." without its ">"
    UnclosedCData,             // "<![CDATA[..." without "]]>"
    UnclosedTag,               // "<name ..." or "</name" without ">"
    UnclosedSingleQuotedValue, // a "'" in a tag that is never closed
    UnclosedDoubleQuotedValue, // a '"' in a tag that is never closed
};

class Error {
public:
    enum class Kind {
        Io,                  // the input failed; carries its text
        Syntax,              // see SyntaxError
        MissingDoctypeName,  // "<!DOCTYPE>" with nothing inside
        UnmatchedEnd,        // an end tag while no element is open
        MismatchedEnd,       // an end tag that does not close the innermost open element
        UnclosedReference,   // "&" in text without a ";" before the end of the input
    };

    static Error io(std::string text, std::uint64_t position);
    static Error syntax(SyntaxError error, std::uint64_t position);
    static Error missing_doctype_name(std::uint64_t position);
    static Error unmatched_end(std::string_view found, std::uint64_t position);
    static Error mismatched_end(std::string_view expected, std::string_view found,
                                std::uint64_t position);
    static Error unclosed_reference(std::uint64_t position);

    Kind kind() const { return kind_; }
    SyntaxError syntax_error() const { return syntax_; }
    // Byte offset in the input of the construct that failed (its "<" or "&"), or of the failed
    // read for an I/O error.
    std::uint64_t position() const { return position_; }
    std::string text() const;

private:
    Error(Kind kind, std::uint64_t position) : kind_(kind), position_(position) {}

    Kind kind_;
    SyntaxError syntax_ = SyntaxError::UnknownMarkup;
    std::uint64_t position_;
    std::string first_;   // I/O text, or an element name
    std::string second_;  // the second element name of a mismatch
};

// Positions are byte offsets in the tag, counted from the first byte of the element name.
struct AttrError {
    enum class Kind {
        ExpectedEq,     // a key followed by something other than "=" (or by nothing)
        ExpectedValue,  // "=" at the end of the tag
        UnquotedValue,  // a value that does not start with a quote
        ExpectedQuote,  // a value whose quote is never closed
        Duplicated,     // a key seen before in the same tag
    };

    Kind kind;
    std::size_t position;
    std::size_t previous = 0;  // Duplicated: where the first occurrence of the key starts
    char quote = '"';          // ExpectedQuote: the opening quote

    std::string text() const;
};

// Where bytes stop being UTF-8. `length` is the number of bytes of the maximal invalid prefix
// of a sequence (1 to 3), or 0 when the bytes end inside a sequence that was valid so far.
struct Utf8Error {
    std::size_t index;
    std::size_t length;

    std::string text() const;
};

// Offsets are byte offsets in the attribute value.
struct EscapeError {
    enum class Kind {
        UnrecognizedEntity,  // "&name;" with a name that is not one of the five
        UnterminatedEntity,  // "&" with no ";" before the next "&" or the end
        UnexpectedSign,      // "&#+1;", "&#x-1;"
        EmptyNumber,         // "&#;", "&#x;"
        InvalidDigit,        // a character that is not a digit of the base
        NumberTooLarge,      // above 32 bits
        InvalidCodepoint,    // a surrogate, or above U+10FFFF
        IllegalCharacter,    // code point 0
    };

    explicit EscapeError(Kind kind_, std::size_t begin_ = 0, std::size_t end_ = 0,
                         std::uint32_t code_ = 0, std::string entity_ = {})
        : kind(kind_), begin(begin_), end(end_), code(code_), entity(std::move(entity_)) {}

    Kind kind;
    std::size_t begin;   // entity: just after "&"; unterminated: the "&"
    std::size_t end;     // entity: the ";"; unterminated: the length of the value
    std::uint32_t code;  // the code point, for the last two kinds
    std::string entity;  // UnrecognizedEntity: the name between "&" and ";"

    std::string text() const;
};

class UnescapeError {
public:
    UnescapeError(Utf8Error error) : utf8_(error), is_utf8_(true) {}                // NOLINT: implicit on purpose
    UnescapeError(EscapeError error) : escape_(std::move(error)), is_utf8_(false) {}  // NOLINT: implicit on purpose

    bool is_utf8() const { return is_utf8_; }
    const Utf8Error& utf8() const { return utf8_; }
    const EscapeError& escape() const { return escape_; }
    std::string text() const { return is_utf8_ ? utf8_.text() : escape_.text(); }

private:
    Utf8Error utf8_{0, 0};
    EscapeError escape_{EscapeError::Kind::UnrecognizedEntity};
    bool is_utf8_;
};

}  // namespace difrak::xml
