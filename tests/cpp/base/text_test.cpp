#include "base/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "helpers.hpp"

namespace difrak {
namespace {

using testing::bits_of;

struct NumberCase {
    std::string text;
    double expected;
};

TEST(NumberSyntax, AcceptsTheGrammarWithCorrectlyRoundedValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<NumberCase> cases = {
        {"7", 7.0},
        {"7.", 7.0},
        {"1.", 1.0},
        {".5", 0.5},
        {"+.5", 0.5},
        {"-.5", -0.5},
        {"7.25", 7.25},
        {"1E+05", 1e5},
        {"1e-3", 1e-3},
        {"0.1", 0.1},
        {"000123.4500", 123.45},
        // 40 significant digits: the exact decimal lies just above the midpoint between 1 and
        // the next float, so truncating after 17 or 19 digits would round the wrong way.
        {"1.000000000000000111022302462515654042364", 1.0000000000000002},
        {"9007199254740993.000000000000000000000001", 9007199254740994.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e99999999999999999999999999", inf},
        {"1" + std::string(400, '0'), inf},
        {"0.000" + std::string(400, '0') + "1e100", 1e-304},
        {"0.000" + std::string(400, '0') + "1e-10", 0.0},
        {"-0.000" + std::string(400, '0') + "1e-10", -0.0},
        {"4.9e-324", 4.9406564584124654e-324},
        {"0e999999999999", 0.0},
        {"INF", inf},
        {"Infinity", inf},
        {"-inFiniTY", -inf},
        {"+inf", inf},
    };
    for (const auto& c : cases) {
        const auto value = parse_number(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(bits_of(*value), bits_of(c.expected)) << c.text << " gave " << *value;
    }
}

// Short decimals take a one-pass path; every value must still be the correctly rounded one,
// which std::from_chars gives for the same text (it is correctly rounded in this library).
TEST(NumberSyntax, ShortAndLongDecimalsRoundLikeFromChars) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> digits_count(1, 20), point_at(0, 21), exponent(-30, 30);
    std::uniform_int_distribution<int> digit(0, 9), form(0, 3);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int n = digits_count(rng);
        const int point = point_at(rng);
        for (int k = 0; k < n; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + digit(rng));
        }
        switch (form(rng)) {
            case 0: break;
            case 1: text.append("e").append(std::to_string(exponent(rng))); break;
            case 2: text.append("E+").append(std::to_string(std::abs(exponent(rng)))); break;
            default: text.append("e-").append(std::to_string(std::abs(exponent(rng)))); break;
        }
        double expected = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(r.ec, std::errc()) << text;
        const auto value = parse_number(text);
        ASSERT_TRUE(value.has_value()) << text;
        ASSERT_EQ(bits_of(*value), bits_of(expected)) << text;
        ASSERT_EQ(bits_of(*parse_number("-" + text)), bits_of(-expected)) << text;
    }
    // At the edges of the one-pass path.
    for (const std::string text : {"999999999999999e22", "999999999999999e-22", "1e22", "1e23",
                                   "1e-22", "1e-23", "9007199254740993", "900719925474099.3",
                                   "123456789012345.6", "0.000000000000000000000000000001",
                                   "1e+022", "1e0001"}) {
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        EXPECT_EQ(bits_of(*parse_number(text)), bits_of(expected)) << text;
    }
}

// The value std::from_chars gives for a decimal (which it takes without a leading "+"), or
// nothing when the text is out of range for a double.
std::optional<double> from_chars_value(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The one-pass reading of a number at the very end of its buffer, in a block of exactly its
// size, so that reading a byte past the end is caught by the sanitizers.
std::optional<PlainDecimal> plain_decimal_at_end(std::string_view text, std::ptrdiff_t& length) {
    const auto block = std::make_unique<char[]>(text.size());
    std::memcpy(block.get(), text.data(), text.size());
    const auto number = parse_plain_decimal(block.get(), block.get() + text.size());
    length = number ? number->end - block.get() : -1;
    return number;
}

// Digit runs are taken eight bytes at a time where eight are left: runs of every length on both
// sides of the point, at the end of the buffer and before each kind of byte that stops them
// (the neighbours of the digits in ASCII, a point, an exponent, bytes above 0x7F).
TEST(NumberSyntax, ShortDecimalsInChunksMatchFromChars) {
    const std::vector<std::string> numbers = {
        "0", "7", "1234", "0.5", "12.345678", "12345678", "123456789", "1234567890123456",
        "99999999.99999999", "00000000.00000001", ".12345678", "12345678.", "0.0000000012345678",
        "000000000000000000000000123", "12345678901234567890", "1234567890123456789",
        "9007199254740992", "9007199254740993", "900719925474099.3", "9007199254740992e22",
        "9007199254740992e-22", "9007199254740993e-22", "12345678e-22", "12345678e22",
        "1.2345678901234567e+100", "4.9e-324", "1.7976931348623157e308", "-0.0", "+12.5",
        "-98765432.1e-3", "5.00000", "12345.678", "100000000000000000000000",
        "0.1000000000000000055511151231257827", "2.2250738585072014e-308",
    };
    const std::vector<std::string> stops = {"", " 1", "\t", "\n", "\r\n", ",", "/", ":", "a", "e",
                                            "E5", ".", "..", "\xC2\xA0", "\xB3", "\xFF" "12345678"};
    for (const std::string& number : numbers) {
        const auto expected = from_chars_value(number);
        ASSERT_TRUE(expected.has_value()) << number;
        const auto whole = parse_number(number);
        ASSERT_TRUE(whole.has_value()) << number;
        EXPECT_EQ(bits_of(*whole), bits_of(*expected)) << number;
        for (const std::string& stop : stops) {
            const std::string text = number + stop;
            std::ptrdiff_t length = 0;
            const auto plain = plain_decimal_at_end(text, length);
            if (!plain) continue;  // left to parse_number, checked above
            // A stop that continues the number ("e5", ".") makes another number, or none.
            const auto taken = from_chars_value(text.substr(0, static_cast<std::size_t>(length)));
            ASSERT_TRUE(taken.has_value()) << '"' << text << '"';
            EXPECT_EQ(bits_of(plain->value), bits_of(*taken)) << '"' << text << '"';
            if (stop.empty() || stop.front() == ' ' || stop.front() == '\t' || stop.front() == '\n' ||
                stop.front() == '\r' || stop.front() == ',') {
                EXPECT_EQ(static_cast<std::size_t>(length), number.size()) << '"' << text << '"';
            }
        }
    }
    // The one-pass path takes the short decimals rows are made of.
    for (const std::string number : {"12.345678", "1234", "0.5", "12345678", "-123456789.25",
                                     "1234567890123456", "9007199254740992", "5.00000e-3"}) {
        std::ptrdiff_t length = 0;
        const auto plain = plain_decimal_at_end(number + " ", length);
        ASSERT_TRUE(plain.has_value()) << number;
        EXPECT_EQ(static_cast<std::size_t>(length), number.size()) << number;
    }
}

// Millions of decimals of every shape, each read by parse_number whole and by the one-pass path
// at the end of an exact block and before more text, against std::from_chars bit for bit.
TEST(NumberSyntax, RandomDecimalsMatchFromCharsBitForBit) {
    std::mt19937_64 rng(20261216);
    const auto below = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    const std::string tails[] = {" ", "\n", ",", "\t0", " 12345678\n", "/", ":", "x", "\xC2\xA0"};
    std::string text, row;
    for (int i = 0; i < 6'000'000; ++i) {
        text.clear();
        switch (below(8)) {
            case 0: text += '-'; break;
            case 1: text += '+'; break;
            default: break;
        }
        // Mostly the short numbers of data rows, sometimes long runs and leading zeros.
        const unsigned integer_digits = below(4) == 0 ? below(41) : below(10);
        const unsigned fraction_digits = below(4) == 0 ? below(41) : below(10);
        const bool point = fraction_digits > 0 || below(3) == 0;
        const unsigned zeros = below(6) == 0 ? 1 + below(10) : 0;
        for (unsigned k = 0; k < integer_digits; ++k)
            text += static_cast<char>('0' + (k < zeros ? 0 : below(10)));
        if (point) text += '.';
        for (unsigned k = 0; k < fraction_digits; ++k)
            text += static_cast<char>('0' + (integer_digits == 0 && k < zeros ? 0 : below(10)));
        if (integer_digits + fraction_digits == 0) text += static_cast<char>('0' + below(10));
        if (below(3) == 0) {
            text += below(2) == 0 ? 'e' : 'E';
            const unsigned sign = below(3);
            if (sign == 1) text += '+';
            if (sign == 2) text += '-';
            const unsigned exponent = below(4) == 0 ? below(400) : below(30);
            if (below(8) == 0) text += '0';  // a leading zero makes a fourth digit of some
            text += std::to_string(exponent);
        }

        const auto expected = from_chars_value(text);
        const auto whole = parse_number(text);
        ASSERT_TRUE(whole.has_value()) << text;
        if (expected) {
            ASSERT_EQ(bits_of(*whole), bits_of(*expected)) << text;
        } else {  // out of range: infinity or zero, with the number's sign
            ASSERT_TRUE(std::isinf(*whole) || *whole == 0.0) << text;
            ASSERT_EQ(std::signbit(*whole), text.front() == '-') << text;
        }

        std::ptrdiff_t length = 0;
        if (const auto plain = plain_decimal_at_end(text, length)) {
            ASSERT_EQ(static_cast<std::size_t>(length), text.size()) << text;
            ASSERT_EQ(bits_of(plain->value), bits_of(*whole)) << text;
        }
        row.assign(text).append(tails[below(std::size(tails))]);
        const auto plain = parse_plain_decimal(row.data(), row.data() + row.size());
        if (plain) {
            ASSERT_EQ(plain->end, row.data() + text.size()) << row;
            ASSERT_EQ(bits_of(plain->value), bits_of(*whole)) << row;
        }
    }
}

// Whether the one-pass path must take a decimal whose exponent has at most three digits: its
// digits, leading zeros dropped, make an integer of at most 2^53 and the decimal exponent lies
// within [-22, 22].
bool exact_in_one_pass(const std::string& integer, const std::string& fraction, int exponent) {
    const std::string digits = integer + fraction;
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - first > 16) return false;
    std::uint64_t w = 0;
    for (std::size_t k = first; k < digits.size(); ++k)
        w = w * 10 + static_cast<unsigned>(digits[k] - '0');
    const long q = exponent - static_cast<long>(fraction.size());
    return w <= (std::uint64_t{1} << 53) && q >= -22 && q <= 22;
}

// Runs of 0 to 40 digits on each side of the point, of nines, of random digits, behind leading
// zeros and with trailing zeros, with and without an exponent, at the end of an exact block and
// before 0 to 9 more bytes: where the first words run out, the digits go on from where they
// stopped, and the number is taken whenever it is exact, bit for bit as std::from_chars reads it.
TEST(NumberSyntax, LongDigitRunsGoOnFromTheirFirstWords) {
    std::mt19937_64 rng(1216);
    const auto random_digits = [&rng](std::size_t n) {
        std::string run;
        for (std::size_t k = 0; k < n; ++k) run += static_cast<char>('0' + rng() % 10);
        return run;
    };
    // Shapes of a run of n digits.
    const std::vector<std::function<std::string(std::size_t)>> shapes = {
        [](std::size_t n) { return std::string(n, '9'); },
        random_digits,
        [&](std::size_t n) { return std::string(n / 2, '0') + random_digits(n - n / 2); },
        [&](std::size_t n) { return random_digits(n / 3) + std::string(n - n / 3, '0'); },
        [](std::size_t n) { return n == 0 ? std::string() : std::string(n - 1, '0') + '1'; },
    };
    const std::vector<std::pair<std::string, int>> exponents = {
        {"", 0}, {"e5", 5}, {"E-7", -7}, {"e+22", 22}, {"e-22", -22}, {"e38", 38}, {"E-300", -300}};
    const std::string tails[] = {" ", "\n", "\t1.5", ",", "e", ".", "x", "\xC2\xA0", "123456789"};
    for (std::size_t integer_digits = 0; integer_digits <= 40; ++integer_digits) {
        for (std::size_t fraction_digits = 0; fraction_digits <= 40; ++fraction_digits) {
            for (const auto& shape : shapes) {
                for (const auto& [exponent_text, exponent] : exponents) {
                    const std::string integer = shape(integer_digits);
                    const std::string fraction = shape(fraction_digits);
                    if (integer.empty() && fraction.empty()) continue;
                    const std::string text =
                        integer + (fraction.empty() && rng() % 2 ? "" : ".") + fraction + exponent_text;
                    const auto expected = from_chars_value(text);
                    const auto whole = parse_number(text);
                    ASSERT_TRUE(whole.has_value()) << text;
                    if (expected) {
                        ASSERT_EQ(bits_of(*whole), bits_of(*expected)) << text;
                    }

                    const bool exact = exact_in_one_pass(integer, fraction, exponent);
                    std::ptrdiff_t length = 0;
                    const auto plain = plain_decimal_at_end(text, length);
                    ASSERT_EQ(plain.has_value(), exact) << text;
                    if (plain) {
                        ASSERT_EQ(static_cast<std::size_t>(length), text.size()) << text;
                        ASSERT_EQ(bits_of(plain->value), bits_of(*whole)) << text;
                    }
                    // The same number with 0 to 9 bytes of a tail after it in its block.
                    const std::string& tail = tails[rng() % std::size(tails)];
                    for (std::size_t kept = 0; kept <= tail.size(); ++kept) {
                        const std::string row = text + tail.substr(0, kept);
                        const auto in_row = plain_decimal_at_end(row, length);
                        if (!in_row) {
                            // Only a tail that goes on with the number ("e", ".", digits) may
                            // make it one the path leaves.
                            const bool goes_on =
                                kept > 0 && (tail[0] == 'e' || tail[0] == '.' || tail[0] == '1');
                            ASSERT_TRUE(!exact || goes_on) << '"' << row << '"';
                            continue;
                        }
                        const auto taken_text =
                            from_chars_value(row.substr(0, static_cast<std::size_t>(length)));
                        ASSERT_TRUE(taken_text.has_value()) << '"' << row << '"';
                        ASSERT_EQ(bits_of(in_row->value), bits_of(*taken_text)) << '"' << row << '"';
                        // A tail that only follows the number leaves it as it was.
                        const bool follows = tail[0] != 'e' && tail[0] != '.' && tail[0] != '1';
                        if (exact && (kept == 0 || follows)) {
                            ASSERT_EQ(static_cast<std::size_t>(length), text.size()) << '"' << row << '"';
                        }
                    }
                }
            }
        }
    }
}

TEST(NumberSyntax, SignedZerosAndNaN) {
    struct Case {
        std::string text;
        bool nan;
        bool negative;
    };
    const std::vector<Case> cases = {
        {"-0", false, true},   {"0", false, false},   {"1e-400", false, false},
        {"-1e-400", false, true}, {"-0.0e5", false, true},
        {"NaN", true, false},  {"nan", true, false},  {"-nan", true, true},
        {"+NAN", true, false},
    };
    for (const auto& c : cases) {
        const auto value = parse_number(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(std::isnan(*value), c.nan) << c.text;
        if (!c.nan) {
            EXPECT_EQ(*value, 0.0) << c.text;
        }
        EXPECT_EQ(std::signbit(*value), c.negative) << c.text;
    }
}

TEST(NumberSyntax, RefusesEverythingElse) {
    for (const std::string text :
         {"", "+", "-", ".", "e5", "1e", "1e+", "1e-", "1.0D3", "1d3", "1,5", "0x1A", "1_000",
          " 1", "1 ", "1.2.3", "--1", "+-1", "1e5.0", "infin", "nan(1)", "in", "infinityy",
          "inf1", "1abc", "1e5x", ".e5", "1..", "\xC2\xA0" "1", "\xEF\xBB\xBF" "1", "١"}) {
        EXPECT_FALSE(parse_number(text).has_value()) << '"' << text << '"';
    }
}

TEST(NumberSyntax, DecimalCommaAsThePointIs) {
    const std::string long_digits = "0," + std::string(100, '1');
    const struct {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"10,05", 10.05},           {"-1,5E+03", -1500},   {",5", 0.5},
        {"10.05", 10.05},           {"1234", 1234},        {"inf", HUGE_VAL},
        {long_digits, parse_number("0." + std::string(100, '1'))},
        {"1.234,5", std::nullopt},  {"1,234,5", std::nullopt}, {"10,", 10},
        {"1 ,5", std::nullopt},     {",", std::nullopt},   {"1,5e", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = parse_decimal_comma_number(c.text);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (!value) continue;
        EXPECT_EQ(*value, *c.value) << c.text;
        // Where the text has a comma, it reads as the same text with a point.
        std::string pointed = c.text;
        std::replace(pointed.begin(), pointed.end(), ',', '.');
        EXPECT_EQ(bits_of(*value), bits_of(*parse_number(pointed))) << c.text;
    }
}

TEST(WhiteSpace, IsExactlyTheUnicodeWhiteSpaceSet) {
    const std::vector<std::string> spaces = {
        "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
        "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (const auto& s : spaces)
        EXPECT_EQ(whitespace_length(s.data(), s.data() + s.size()), s.size()) << s;
    const std::vector<std::string> others = {
        "a", "\x1F", "\xC2\xA1", "\xE2\x80\x8B" /* U+200B */, "\xEF\xBB\xBF" /* U+FEFF */,
        "\xE1\xA0\x8E" /* U+180E */, "\xE2\x80\xAE", "\xE3\x80\x81", "\xE2\x81\xA0"};
    for (const auto& s : others) EXPECT_EQ(whitespace_length(s.data(), s.data() + s.size()), 0u) << s;
}

TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim("\t \xE3\x80\x80 \t"), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("  a b\xC2\xA0"), "a b");
    EXPECT_EQ(trim("\xEF\xBB\xBF x \xEF\xBB\xBF"), "\xEF\xBB\xBF x \xEF\xBB\xBF");
    EXPECT_EQ(trim("\xE2\x80\xA9z\r"), "z");
}

TEST(Trim, AsciiOnlyLeavesOtherBytesAlone) {
    EXPECT_EQ(trim_ascii("\t\r\n\v\f x y \r\n"), "x y");
    EXPECT_EQ(trim_ascii("\xE3\x80\x80x\xA0"), "\xE3\x80\x80x\xA0");  // U+3000 and a Latin-1 byte stay
    EXPECT_EQ(trim_ascii("  "), "");
    EXPECT_TRUE(is_ascii_space('\v'));
    EXPECT_FALSE(is_ascii_space('\0'));
}

TEST(WholeNumber, DigitsOnlyUpToEighteen) {
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"0042", 42},
        {"999999999999999999", 999999999999999999u},
        {"1000000000000000000", std::nullopt},  // nineteen digits
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"1.0", std::nullopt},
        {" 1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_number(c.text), c.value) << c.text;
}

TEST(ShortestText, ReadsBackAsTheSameNumber) {
    EXPECT_EQ(shortest_text(0.015), "0.015");
    EXPECT_EQ(shortest_text(1401), "1401");
    EXPECT_EQ(shortest_text(1e300), "1e+300");
    EXPECT_EQ(shortest_text(-2.5e-7), "-2.5e-07");
    EXPECT_EQ(shortest_text(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(AsciiCase, LettersOnly) {
    EXPECT_EQ(ascii_lower("Cu K\xCE\xB1 ABC-z"), "cu k\xCE\xB1 abc-z");
    EXPECT_EQ(ascii_upper("_wl_unit \xC3\xA5"), "_WL_UNIT \xC3\xA5");
}

TEST(Fields, SplitsOnWhiteSpaceAndOptionallyCommas) {
    struct Case {
        std::string text;
        bool commas;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases = {
        {"1 2\r3 4", false, {"1", "2", "3", "4"}},
        {"  10,20  ;x ", false, {"10,20", ";x"}},
        {"", false, {}},
        {" \t ", false, {}},
        {"a\xE3\x80\x80" "b\xC2\xA0" "c", false, {"a", "b", "c"}},
        {"10,,20", true, {"10", "20"}},
        {"10 , 20,", true, {"10", "20"}},
        {"\"1,2\";3", true, {"\"1", "2\";3"}},
        {",,,", true, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        Fields fields(c.text, c.commas);
        while (auto f = fields.next()) got.emplace_back(*f);
        EXPECT_EQ(got, c.fields) << c.text;
    }
}

}  // namespace
}  // namespace difrak
