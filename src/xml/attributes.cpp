#include "xml/attributes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace difrak::xml {
namespace {

// Byte classes for the walk: the bytes that end a key, looked up once per byte rather than
// compared with each.
constexpr unsigned char kSpace = 1, kEquals = 2;
constexpr std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> table{};
    for (const char c : {' ', '\t', '\n', '\r'}) table[static_cast<unsigned char>(c)] = kSpace;
    table['='] = kEquals;
    return table;
}();

bool is(char c, unsigned char classes) { return (kClass[static_cast<unsigned char>(c)] & classes) != 0; }

// Sixteen bytes at a time where SSE2 is at hand: a tag's attributes are often set off by a line
// feed and an indent, and keys run to several bytes. Only bytes of the content are read.
#if defined(__SSE2__)
// Bit k set where byte k of the sixteen at `p` is XML white space, or "=" too when `equals`.
unsigned space_mask(const char* p, bool equals) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i in = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
    if (equals) in = _mm_or_si128(in, _mm_cmpeq_epi8(block, _mm_set1_epi8('=')));
    return static_cast<unsigned>(_mm_movemask_epi8(in));
}
#endif

// The first index from `i` on that is not XML white space, or s.size().
std::size_t skip_space(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    // The common cases, nothing or one space to pass, byte by byte.
    if (i == n || !is(s[i], kSpace)) return i;
    if (++i == n || !is(s[i], kSpace)) return i;
#if defined(__SSE2__)
    for (; n - i >= 16; i += 16)
        if (const unsigned others = space_mask(s.data() + i, false) ^ 0xFFFFu; others != 0)
            return i + static_cast<std::size_t>(std::countr_zero(others));
#endif
    while (i < n && is(s[i], kSpace)) ++i;
    return i;
}

// The first index from `i` on that is XML white space or "=", or s.size().
std::size_t key_end(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    for (; n - i >= 16; i += 16)
        if (const unsigned stops = space_mask(s.data() + i, true); stops != 0)
            return i + static_cast<std::size_t>(std::countr_zero(stops));
#endif
    while (i < n && !is(s[i], kSpace | kEquals)) ++i;
    return i;
}

// The first index from `i` on whose byte is `quote`, or s.size(). Values are mostly short: a
// block compared in place costs less than a call.
std::size_t find_quote(std::string_view s, std::size_t i, char quote) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(quote);
    for (; n - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        if (const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted))); hits != 0)
            return i + static_cast<std::size_t>(std::countr_zero(hits));
    }
#endif
    while (i < n && s[i] != quote) ++i;
    return i;
}

}  // namespace

std::string_view tag_name(std::string_view content) {
    std::size_t i = 0;
    while (i < content.size() && !is_xml_space(content[i])) ++i;
    return content.substr(0, i);
}

std::string_view local_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

Attributes::Attributes(std::string_view content)
    : content_(content), pos_(tag_name(content).size()) {}

std::optional<std::expected<Attribute, Error>> Attributes::fail(Error error) {
    done_ = true;
    return std::unexpected(std::move(error));
}

std::optional<std::expected<Attribute, Error>> Attributes::next() {
    if (done_) return std::nullopt;
    const std::string_view s = content_;
    const std::size_t n = s.size();
    std::size_t i = skip_space(s, pos_);
    if (i == n) {
        done_ = true;
        return std::nullopt;
    }

    // Key: up to "=" or white space.
    const std::size_t key_start = i;
    i = key_end(s, i);
    const std::size_t key_stop = i;
    while (i < n && is_xml_space(s[i])) ++i;
    if (i == n) return fail(Error::expected_eq(n));
    if (s[i] != '=') return fail(Error::expected_eq(i));
    ++i;  // past "="

    const std::string_view key = s.substr(key_start, key_stop - key_start);
    const std::size_t in_place = std::min(seen_count_, kInPlace);
    // Keys of one length with one first byte are rare: only those are compared whole.
    for (std::size_t k = 0; k < in_place; ++k)
        if (const std::string_view seen = first_seen_[k].key;
            seen.size() == key.size() && (key.empty() || (seen[0] == key[0] && seen == key)))
            return fail(Error::duplicated(key_start, first_seen_[k].key_position));
    if (seen_count_ >= kInPlace) {
        // Room first, so that the attribute is kept without fail once its key is indexed.
        if (more_seen_.size() == more_seen_.capacity())
            more_seen_.reserve(std::max(kInPlace, 2 * more_seen_.size()));
        const std::size_t earlier =
            more_index_.insert(key, [this](std::size_t item) { return more_seen_[item].key; });
        if (earlier < more_seen_.size())
            return fail(Error::duplicated(key_start, more_seen_[earlier].key_position));
    }

    // Value: quoted.
    while (i < n && is_xml_space(s[i])) ++i;
    if (i == n) return fail(Error::expected_value(n));
    const char quote = s[i];
    if (quote != '"' && quote != '\'') return fail(Error::unquoted_value(i));
    const std::size_t value_start = i + 1;
    const std::size_t close = find_quote(s, value_start, quote);
    if (close == n) return fail(Error::expected_quote(n, quote));
    pos_ = close + 1;
    const Attribute attribute{key, s.substr(value_start, close - value_start), key_start};
    if (seen_count_ < kInPlace) first_seen_[seen_count_] = attribute;
    else more_seen_.push_back(attribute);
    ++seen_count_;
    return attribute;
}

}  // namespace difrak::xml
