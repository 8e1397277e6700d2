#include "errors.hpp"

#include <utility>

#include "../base/utf8.hpp"

namespace difrak::xml {

Error Error::io(std::string text, std::uint64_t position) {
    Error error(Kind::Io, position);
    error.first_ = std::move(text);
    return error;
}

Error Error::syntax(SyntaxError syntax, std::uint64_t position) {
    Error error(Kind::Syntax, position);
    error.syntax_ = syntax;
    return error;
}

Error Error::missing_doctype_name(std::uint64_t position) {
    return {Kind::MissingDoctypeName, position};
}

Error Error::unmatched_end(std::string_view found, std::uint64_t position) {
    Error error(Kind::UnmatchedEnd, position);
    append_utf8_lossy(error.first_, found);
    return error;
}

Error Error::mismatched_end(std::string_view expected, std::string_view found,
                            std::uint64_t position) {
    Error error(Kind::MismatchedEnd, position);
    append_utf8_lossy(error.first_, expected);
    append_utf8_lossy(error.second_, found);
    return error;
}

Error Error::unclosed_reference(std::uint64_t position) {
    return {Kind::UnclosedReference, position};
}

namespace {

std::string_view syntax_text(SyntaxError error) {
    switch (error) {
        case SyntaxError::UnknownMarkup: return "unknown or missed symbol in markup";
        case SyntaxError::UnclosedPI:
            return "processing instruction not closed: `?>` not found before end of input";
        case SyntaxError::UnclosedDecl:
            return "XML declaration not closed: `?>` not found before end of input";
        case SyntaxError::UnclosedComment:
            return "comment not closed: `-->` not found before end of input";
        case SyntaxError::UnclosedDoctype:
            return "DOCTYPE not closed: `>` not found before end of input";
        case SyntaxError::UnclosedCData:
            return "CDATA not closed: `]]>` not found before end of input";
        case SyntaxError::UnclosedTag: return "tag not closed: `>` not found before end of input";
        case SyntaxError::UnclosedSingleQuotedValue:
            return "attribute value not closed: `'` not found before end of input";
        case SyntaxError::UnclosedDoubleQuotedValue:
            return "attribute value not closed: `\"` not found before end of input";
    }
    return {};
}

}  // namespace

std::string Error::text() const {
    switch (kind_) {
        case Kind::Io: return "I/O error: " + first_;
        case Kind::Syntax: return "syntax error: " + std::string(syntax_text(syntax_));
        case Kind::MissingDoctypeName:
            return "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a "
                   "document type";
        case Kind::UnmatchedEnd:
            return "ill-formed document: close tag `</" + first_ + ">` does not match any open tag";
        case Kind::MismatchedEnd:
            return "ill-formed document: expected `</" + first_ + ">`, but `</" + second_ +
                   ">` was found";
        case Kind::UnclosedReference:
            return "ill-formed document: entity or character reference not closed: `;` not found "
                   "before end of input";
    }
    return {};
}

std::string AttrError::text() const {
    std::string out = "position " + std::to_string(position) + ": ";
    switch (kind) {
        case Kind::ExpectedEq: return out + "attribute key must be directly followed by `=` or space";
        case Kind::ExpectedValue: return out + "`=` must be followed by an attribute value";
        case Kind::UnquotedValue: return out + "attribute value must be enclosed in `\"` or `'`";
        case Kind::ExpectedQuote:
            return out + "missing closing quote `" + std::string(1, quote) + "` in attribute value";
        case Kind::Duplicated:
            return out + "duplicated attribute, previous declaration at position " +
                   std::to_string(previous);
    }
    return out;
}

std::string Utf8Error::text() const {
    std::string out = "cannot decode input using UTF-8: ";
    if (length == 0)
        return out + "incomplete utf-8 byte sequence from index " + std::to_string(index);
    return out + "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
           std::to_string(index);
}

std::string EscapeError::text() const {
    const std::string char_ref = "invalid character reference: ";
    switch (kind) {
        case Kind::UnrecognizedEntity: {
            std::string out = "at " + std::to_string(begin) + ".." + std::to_string(end) +
                              ": unrecognized entity `";
            append_utf8_lossy(out, entity);
            return out + "`";
        }
        case Kind::UnterminatedEntity:
            return "Error while escaping character at range " + std::to_string(begin) + ".." +
                   std::to_string(end) + ": Cannot find ';' after '&'";
        case Kind::UnexpectedSign: return char_ref + "unexpected number sign";
        case Kind::EmptyNumber: return char_ref + "cannot parse integer from empty string";
        case Kind::InvalidDigit: return char_ref + "invalid digit found in string";
        case Kind::NumberTooLarge: return char_ref + "number too large to fit in target type";
        case Kind::InvalidCodepoint:
            return char_ref + "`" + std::to_string(code) + "` is not a valid codepoint";
        case Kind::IllegalCharacter: {
            static constexpr char kHex[] = "0123456789abcdef";
            std::string hex;
            std::uint32_t rest = code;
            do {
                hex.insert(hex.begin(), kHex[rest & 0xF]);
                rest >>= 4;
            } while (rest != 0);
            return char_ref + "0x" + hex + " character is not permitted in XML";
        }
    }
    return {};
}

}  // namespace difrak::xml
