#include "formats/xrdml/pattern.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "base/text.hpp"

namespace difrak {
namespace {

using testing::bits_of;
using testing::read_text;

ReadResult parse(std::string_view bytes) {
    return parse_xrdml(ByteSource::memory(std::span(bytes.data(), bytes.size())));
}

std::string document(std::string_view scans) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.5\">\n"
           "<xrdMeasurement measurementType=\"Scan\">\n" +
           std::string(scans) + "</xrdMeasurement>\n</xrdMeasurements>\n";
}

std::string positions(std::string_view axis, std::string_view start, std::string_view end) {
    return "<positions axis=\"" + std::string(axis) + "\" unit=\"deg\">\n  <startPosition>" +
           std::string(start) + "</startPosition>\n  <endPosition>" + std::string(end) +
           "</endPosition>\n</positions>\n";
}

std::string scan(std::string_view start, std::string_view end, std::string_view intensities) {
    return "<scan><dataPoints>\n" + positions("2Theta", start, end) +
           positions("Omega", "-3", "-7") + "<intensities unit=\"counts\">" +
           std::string(intensities) + "</intensities>\n</dataPoints></scan>\n";
}

// x as the reader must compute it: step from n - 1.0, then start + step * i, two roundings.
std::vector<double> spread(double start, double end, std::size_t n) {
    std::vector<double> x(n);
    if (n == 1) {
        x[0] = start;
        return x;
    }
    const double step = (end - start) / (static_cast<double>(n) - 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const volatile double product = step * static_cast<double>(i);  // kept apart on purpose
        x[i] = start + product;
    }
    return x;
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want,
                      const std::string& label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(bits_of(got[i]), bits_of(want[i])) << label << " at " << i << ": " << got[i]
                                                     << " vs " << want[i];
}

TEST(Xrdml, OneScanWithOtherAxesAroundIt) {
    const std::string xml = document(
        "<scan>" + positions("Omega", "1", "2") + positions("2Theta", "10", "20") +
        positions("Phi", "100", "200") +
        "<intensities unit=\"counts\">5 6 7 8 9 10 11 12 13 14 15</intensities></scan>\n");
    auto result = read_text(xml, "scan.XRDML");
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->x, (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(result->y, (std::vector<double>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_FALSE(result->e.has_value());
}

TEST(Xrdml, XValuesAreTheTwoRoundingFormula) {
    struct Case {
        double start, end;
        std::size_t n;
    };
    const std::vector<Case> cases = {
        {5.00835563, 80.00853080, 4489}, {0.1, 0.7, 7},  {65.46, 66.6592, 2999},
        {20, 10, 11},                    {3, 3, 4},      {1e-300, 1e300, 5},
        {0.3, 0.1, 3},                   {7.25, 99, 1},  {-10.5, 10.5, 1000},
    };
    for (const auto& c : cases) {
        std::string intensities;
        for (std::size_t i = 0; i < c.n; ++i) intensities += std::to_string(i % 97) + " ";
        char start[64], end[64];
        std::snprintf(start, sizeof start, "%.17g", c.start);
        std::snprintf(end, sizeof end, "%.17g", c.end);
        auto result = parse(document(scan(start, end, intensities)));
        ASSERT_TRUE(result.has_value()) << result.error().message();
        expect_same_bits(result->x, spread(c.start, c.end, c.n), std::string(start) + ".." + end);
        ASSERT_EQ(result->y.size(), c.n);
        EXPECT_EQ(result->y.back(), static_cast<double>((c.n - 1) % 97));
    }
    // The last value is whatever the formula gives, not the end itself.
    auto result = parse(document(scan("0.86", "63.1", "1 2 3 4")));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->x.back(), 63.099999999999994);
}

TEST(Xrdml, SpecialValuesPassThrough) {
    auto result = parse(document(scan("-inf", "NaN", "nan -Infinity 1e400 -0")));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(result->x.size(), 4u);
    for (double x : result->x) EXPECT_TRUE(std::isnan(x));
    auto single = parse(document(scan("-inf", "1", "5")));
    ASSERT_TRUE(single.has_value()) << single.error().message();
    EXPECT_EQ(single->x, std::vector<double>{-std::numeric_limits<double>::infinity()});
    auto infinite = parse(document(scan("1", "inf", "5 6 7")));
    ASSERT_TRUE(infinite.has_value()) << infinite.error().message();
    expect_same_bits(infinite->x, spread(1, std::numeric_limits<double>::infinity(), 3), "inf");
    EXPECT_EQ(infinite->x[2], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(result->y[0]));
    EXPECT_EQ(result->y[1], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(result->y[2], std::numeric_limits<double>::infinity());
    EXPECT_EQ(bits_of(result->y[3]), bits_of(-0.0));
}

TEST(Xrdml, IntensityFieldsFollowTheNumberSyntax) {
    // Plain digit runs take a shortcut; everything must still match the number syntax exactly.
    const std::vector<std::string> fields = {
        "0", "-0", "+0", "7", "-7", "+7", "007", "123456789012345678", "999999999999999999",
        "1234567890123456789", "98765432109876543210987", "9007199254740993", "-9007199254740993",
        "1e3", "1.5", ".5", "5.", "-inf", "NaN", "1E+05", "00000000000000000000000001",
    };
    const std::vector<std::string> not_numbers = {"-", "+", "1-", "--1", "1e", "0x10", "1_0", "١٢"};
    std::string text;
    for (const auto& f : fields) text += f + " ";
    for (const auto& f : not_numbers) text += f + "	";
    auto result = parse(document(scan("0", "1", text)));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(result->y.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto expected = parse_number(fields[i]);
        ASSERT_TRUE(expected.has_value()) << fields[i];
        EXPECT_EQ(bits_of(result->y[i]), bits_of(*expected)) << fields[i];
    }
    EXPECT_EQ(result->y[7], 123456789012345678.0);
    EXPECT_EQ(result->y[11], 9007199254740992.0);  // ties to even
    EXPECT_EQ(bits_of(result->y[1]), bits_of(-0.0));
}

struct Outcome {
    std::string name;
    std::string xml;
    std::vector<double> x;  // expected pattern, when `error` is empty
    std::vector<double> y;
    std::string error;
};

void check(const std::vector<Outcome>& cases) {
    for (const auto& c : cases) {
        auto result = parse(c.xml);
        if (!c.error.empty()) {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().kind(), ReadError::Kind::Parse) << c.name;
            EXPECT_EQ(result.error().message(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
        EXPECT_EQ(result->x, c.x) << c.name;
        EXPECT_EQ(result->y, c.y) << c.name;
        EXPECT_FALSE(result->e.has_value()) << c.name;
    }
}

TEST(Xrdml, TheFlagMachine) {
    const std::string omega = positions("Omega", "-3", "-7");
    check({
        {"axis written with a character reference",
         document("<positions axis=\"&#50;&#x54;heta\"><startPosition>1</startPosition>"
                  "<endPosition>3</endPosition></positions><intensities>7 8 9</intensities>"),
         {1, 2, 3}, {7, 8, 9}, {}},
        {"other axes, lower case and blanks around the axis value do not count",
         document(positions("2theta", "1", "3") + positions(" 2Theta", "1", "3") +
                  positions("2Theta ", "1", "3") + "<intensities>7</intensities>"),
         {}, {}, "XRDML missing 2Theta start position"},
        {"an axis key with a prefix does not count",
         document("<positions x:axis=\"2Theta\"><startPosition>1</startPosition>"
                  "<endPosition>3</endPosition></positions><intensities>7</intensities>"),
         {}, {}, "XRDML missing 2Theta start position"},
        {"an empty 2Theta positions tag opens no block",
         document("<positions axis=\"2Theta\"/><startPosition>1</startPosition>"
                  "<endPosition>3</endPosition><intensities>7</intensities>"),
         {}, {}, "XRDML missing 2Theta start position"},
        {"the last axis attribute decides",
         document("<positions axis=\"Omega\" axis2=\"x\"><startPosition>1</startPosition>"
                  "<endPosition>3</endPosition></positions><intensities>7</intensities>"),
         {}, {}, "XRDML missing 2Theta start position"},
        {"the local name starts after the first colon only",
         document("<x:positions axis=\"2Theta\"><y:startPosition>1</y:startPosition>"
                  "<z:endPosition>3</z:endPosition></x:positions>"
                  "<a:b:intensities>7 8 9</a:b:intensities>"),
         {}, {}, "XRDML intensities not found"},
        {"prefixed names",
         document("<x:positions axis=\"2Theta\"><y:startPosition>1</y:startPosition>"
                  "<z:endPosition>3</z:endPosition></x:positions>"
                  "<q:intensities>7 8 9</q:intensities>"),
         {1, 2, 3}, {7, 8, 9}, {}},
        {"names differing in case do not count",
         document(positions("2Theta", "1", "3") + "<Intensities>7 8</Intensities>"),
         {}, {}, "XRDML intensities not found"},
        {"empty-element tags are ignored",
         document("<positions axis=\"2Theta\"><startPosition/><startPosition>1</startPosition>"
                  "<endPosition/><endPosition>3</endPosition></positions>"
                  "<intensities/><intensities>7 8 9</intensities>"),
         {1, 2, 3}, {7, 8, 9}, {}},
        {"counts is read like intensities",
         document(positions("2Theta", "1", "3") + "<counts unit=\"counts\">7 8 9</counts>"),
         {1, 2, 3}, {7, 8, 9}, {}},
        {"an empty startPosition sets nothing",
         document("<positions axis=\"2Theta\"><startPosition> </startPosition>"
                  "<endPosition>3</endPosition></positions><intensities>7</intensities>"),
         {}, {}, "XRDML missing 2Theta start position"},
        {"start and end outside a block do not count",
         document("<startPosition>1</startPosition><endPosition>3</endPosition>" +
                  positions("2Theta", "5", "6") + "<intensities>7 8</intensities>"),
         {5, 6}, {7, 8}, {}},
        {"the start and end read last are used",
         document(positions("2Theta", "1", "3") + positions("2Theta", "10", "30") + omega +
                  "<intensities>7 8 9</intensities>"),
         {10, 20, 30}, {7, 8, 9}, {}},
        {"the first complete scan wins and the rest is never read",
         document(scan("1", "3", "7 8 9") + scan("10", "30", "4 5 6")) + "</oops><<<",
         {1, 2, 3}, {7, 8, 9}, {}},
        {"intensities before the 2Theta block are kept",
         document("<scan>" + omega + "<intensities>1 2 3 4 5</intensities></scan>" +
                  scan("0", "9", "6 7 8 9 10")),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
        {"a document cut inside intensities fails",
         "<a><positions axis='2Theta'><startPosition>1</startPosition><endPosition>3"
         "</endPosition></positions><intensities>7 8 9",
         {}, {}, "XRDML intensities not closed before end of input"},
        {"a document cut inside counts fails",
         "<a><positions axis='2Theta'><startPosition>1</startPosition><endPosition>3"
         "</endPosition></positions><counts>7 8 9",
         {}, {}, "XRDML intensities not closed before end of input"},
        {"a document cut right after an intensities start tag fails",
         "<a><positions axis='2Theta'><startPosition>1</startPosition><endPosition>3"
         "</endPosition></positions><x:intensities>",
         {}, {}, "XRDML intensities not closed before end of input"},
        {"a document cut after the closing intensities tag gives what it holds",
         "<a><positions axis='2Theta'><startPosition>1</startPosition><endPosition>3"
         "</endPosition></positions><intensities>7 8 9</intensities>",
         {1, 2, 3}, {7, 8, 9}, {}},
        {"a document cut inside a later intensities element fails, even with earlier ones closed",
         "<a><intensities>4 5</intensities><positions axis='2Theta'><startPosition>1"
         "</startPosition><endPosition>3</endPosition></positions><intensities>7 8",
         {}, {}, "XRDML intensities not closed before end of input"},
        {"a document cut inside other elements after the data is complete gives the pattern",
         "<a><scan><intensities>4 5</intensities><positions axis='2Theta'><startPosition>1"
         "</startPosition><endPosition>3</endPosition></positions><comment>tail",
         {1, 3}, {4, 5}, {}},
        {"a single intensity takes the start alone",
         document(scan("4.5", "1000", "42")), {4.5}, {42}, {}},
        {"decreasing and equal positions are no error",
         document(scan("20", "10", "1 2 3")) , {20, 15, 10}, {1, 2, 3}, {}},
        {"equal start and end", document(scan("2", "2", "1 2 3")), {2, 2, 2}, {1, 2, 3}, {}},
        {"a reference splits a text and is dropped",
         document(positions("2Theta", "0", "3") + "<intensities>12&#51;4 1&#32;2</intensities>"),
         {0, 1, 2, 3}, {12, 4, 1, 2}, {}},
        {"CDATA is not read",
         document(positions("2Theta", "0", "1") +
                  "<intensities>1 <![CDATA[5 6 7]]> 2</intensities>"),
         {0, 1}, {1, 2}, {}},
        {"only CDATA", document(positions("2Theta", "0", "1") +
                                "<intensities><![CDATA[5 6 7]]></intensities>"),
         {}, {}, "XRDML intensities not found"},
        {"a comment splits a start position into two texts",
         document("<positions axis=\"2Theta\"><startPosition>10<!-- c -->.5</startPosition>"
                  "<endPosition>2.5</endPosition></positions><intensities>1 2 3</intensities>"),
         {0.5, 1.5, 2.5}, {1, 2, 3}, {}},
        {"fields that are not numbers are skipped",
         document(positions("2Theta", "0", "2") + "<intensities>10 abc 20 1,5 0x1A 30</intensities>"),
         {0, 1, 2}, {10, 20, 30}, {}},
        {"Unicode white space around and between numbers",
         document(positions("2Theta", "\xC2\xA0" "1\xE3\x80\x80", "\xE2\x80\xAF" "3") +
                  "<intensities>\xC2\xA0" "7\xE2\x80\x83" "8\xC2\x85" "9\xE3\x80\x80</intensities>"),
         {1, 2, 3}, {7, 8, 9}, {}},
        {"a byte-order mark before the declaration",
         "\xEF\xBB\xBF" + document(scan("1", "2", "5 6")), {1, 2}, {5, 6}, {}},
        {"intensities anywhere count",
         "<r><intensities>4 5</intensities>" + positions("2Theta", "1", "2") + "</r>",
         {1, 2}, {4, 5}, {}},
    });
}

TEST(Xrdml, CountsTimesTheScansAttenuationFactors) {
    const std::string two_theta = positions("2Theta", "1", "3");
    const auto factors = [](std::string_view values) {
        return "<beamAttenuationFactors>" + std::string(values) + "</beamAttenuationFactors>";
    };
    check({
        {"each count times its factor",
         document("<scan>" + two_theta + factors("182 1.00 2.5") + "<counts>10 20 30</counts></scan>"),
         {1, 2, 3}, {1820, 20, 75}, {}},
        {"intensities are already corrected",
         document("<scan>" + two_theta + factors("182 1 2") + "<intensities>10 20 30</intensities></scan>"),
         {1, 2, 3}, {10, 20, 30}, {}},
        {"no factors: counts as read",
         document("<scan>" + two_theta + "<counts>10 20 30</counts></scan>"), {1, 2, 3}, {10, 20, 30}, {}},
        {"an empty-element factors tag holds no factors",
         document("<scan>" + two_theta + "<beamAttenuationFactors/><counts>10 20 30</counts></scan>"),
         {1, 2, 3}, {10, 20, 30}, {}},
        {"prefixed names count by their local name",
         document("<scan>" + two_theta +
                  "<p:beamAttenuationFactors>2 3</p:beamAttenuationFactors><q:counts>5 7</q:counts></scan>"),
         {1, 3}, {10, 21}, {}},
        {"fewer factors than counts",
         document("<scan>" + two_theta + factors("182 1") + "<counts>10 20 30</counts></scan>"), {}, {},
         "XRDML beamAttenuationFactors hold 2 values for 3 counts"},
        {"more factors than counts",
         document("<scan>" + two_theta + factors("1 1 1 1") + "<counts>10 20 30</counts></scan>"), {}, {},
         "XRDML beamAttenuationFactors hold 4 values for 3 counts"},
        {"an empty factors element holds no values",
         document("<scan>" + two_theta + factors("") + "<counts>10 20 30</counts></scan>"), {}, {},
         "XRDML beamAttenuationFactors hold 0 values for 3 counts"},
        {"fields that are not numbers are skipped in the factors too",
         document("<scan>" + two_theta + factors("2 x 3") + "<counts>5 7</counts></scan>"),
         {1, 3}, {10, 21}, {}},
        {"a comment or a reference splits the counts, not their pairing with the factors",
         document("<scan>" + two_theta + factors("2 3 4") + "<counts>1<!-- c --> 1&#32;1</counts></scan>"),
         {1, 2, 3}, {2, 3, 4}, {}},
        {"a later factors element replaces an earlier one",
         document("<scan>" + two_theta + factors("9 9 9 9") + factors("2 3") + "<counts>5 7</counts></scan>"),
         {1, 3}, {10, 21}, {}},
        {"factors written after the counts do not apply to them",
         document("<scan>" + two_theta + "<counts>5 7</counts>" + factors("2 3") + "</scan>"),
         {1, 3}, {5, 7}, {}},
        {"each scan has its own factors",
         document("<scan>" + factors("2 3") + "<counts>1 1</counts></scan>"
                  "<scan>" + positions("2Theta", "0", "3") + "<counts>5 6</counts></scan>"),
         {0, 1, 2, 3}, {2, 3, 5, 6}, {}},
        {"the factors of another scan's counts are checked too",
         document("<scan>" + factors("2 3 4") + "<counts>1 1</counts></scan>" + scan("0", "1", "5 6")),
         {}, {}, "XRDML beamAttenuationFactors hold 3 values for 2 counts"},
        {"a scan complete after another scan's counts: each with its own factors",
         document("<scan>" + factors("2") + "<counts>4</counts></scan><scan>" + two_theta + factors("3 5") +
                  "<counts>1 1</counts></scan>"),
         {1, 2, 3}, {8, 3, 5}, {}},
    });
    auto special = parse(document("<scan>" + two_theta + factors("inf 2 nan") + "<counts>1 -0 4</counts></scan>"));
    ASSERT_TRUE(special.has_value()) << special.error().message();
    ASSERT_EQ(special->y.size(), 3u);
    EXPECT_EQ(special->y[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ(bits_of(special->y[1]), bits_of(-0.0));
    EXPECT_TRUE(std::isnan(special->y[2]));
}

TEST(Xrdml, Failures) {
    const std::string two_theta = positions("2Theta", "1", "3");
    check({
        {"empty input", "", {}, {}, "XRDML missing 2Theta start position"},
        {"XML that is not XRDML", "<a><b>1 2 3</b></a>", {}, {}, "XRDML missing 2Theta start position"},
        {"both missing", document("<intensities>1</intensities>"), {}, {},
         "XRDML missing 2Theta start position"},
        {"no end",
         document("<positions axis=\"2Theta\"><startPosition>1</startPosition></positions>"
                  "<intensities>1</intensities>"),
         {}, {}, "XRDML missing 2Theta end position"},
        {"one intensity still needs the end",
         document("<positions axis=\"2Theta\"><startPosition>1</startPosition></positions>"
                  "<intensities>5</intensities>"),
         {}, {}, "XRDML missing 2Theta end position"},
        {"no intensities", document(two_theta), {}, {}, "XRDML intensities not found"},
        {"empty intensities", document(two_theta + "<intensities></intensities>"), {}, {},
         "XRDML intensities not found"},
        {"only words", document(two_theta + "<intensities>a b c</intensities>"), {}, {},
         "XRDML intensities not found"},
        {"a word as start, even with a good one later",
         document(positions("2Theta", "ten", "20") + positions("2Theta", "10", "20")), {}, {},
         "XRDML invalid 2Theta start position"},
        {"two numbers as start", document(positions("2Theta", "1 2", "20")), {}, {},
         "XRDML invalid 2Theta start position"},
        {"a word as end", document(positions("2Theta", "1", "1,5")), {}, {},
         "XRDML invalid 2Theta end position"},
        {"mismatched end tag",
         document("<positions axis=\"2Theta\"><startPosition>1</endPosition>"), {}, {},
         "XRDML parse error: ill-formed document: expected `</startPosition>`, but "
         "`</endPosition>` was found"},
        {"end tag with nothing open", "</scan>", {}, {},
         "XRDML parse error: ill-formed document: close tag `</scan>` does not match any open tag"},
        {"unclosed comment", "<a><!-- x", {}, {},
         "XRDML parse error: syntax error: comment not closed: `-->` not found before end of input"},
        {"unclosed quote in any tag", "<a><b c='1>", {}, {},
         "XRDML parse error: syntax error: attribute value not closed: `'` not found before end "
         "of input"},
        {"bare ampersand in text", "<a>1 & 2</a>", {}, {},
         "XRDML parse error: ill-formed document: entity or character reference not closed: `;` "
         "not found before end of input"},
        {"missing DOCTYPE name", "<!DOCTYPE ><a/>", {}, {},
         "XRDML parse error: ill-formed document: `<!DOCTYPE>` declaration does not contain a "
         "name of a document type"},
        {"text that is not UTF-8", document("<comment>ab\xFF</comment>" + two_theta), {}, {},
         "XRDML text decode error: cannot decode input using UTF-8: invalid utf-8 sequence of 1 "
         "bytes from index 2"},
        {"text ending inside a sequence", "<a> x\xE2\x82 </a>", {}, {},
         "XRDML text decode error: cannot decode input using UTF-8: incomplete utf-8 byte "
         "sequence from index 1"},
        {"a duplicated attribute in positions",
         document("<positions unit='deg' axis='Omega' unit='x'>"), {}, {},
         "XRDML attribute error: position 34: duplicated attribute, previous declaration at "
         "position 10"},
        {"an unquoted value in positions, after the axis",
         document("<positions axis=\"2Theta\" unit=deg>"), {}, {},
         "XRDML attribute error: position 29: attribute value must be enclosed in `\"` or `'`"},
        {"a key without a value in positions", document("<x:positions axis>"), {}, {},
         "XRDML attribute error: position 16: attribute key must be directly followed by `=` or "
         "space"},
        {"an unknown entity in the axis", document("<positions axis=\"2&Theta;\">"), {}, {},
         "XRDML attribute decode error: at 2..7: unrecognized entity `Theta`"},
        {"an open entity in the axis", document("<positions axis=\"2&#84heta\">"), {}, {},
         "XRDML attribute decode error: Error while escaping character at range 1..9: Cannot "
         "find ';' after '&'"},
        {"a bad character reference in the axis", document("<positions axis=\"&#0;\">"), {}, {},
         "XRDML attribute decode error: invalid character reference: 0x0 character is not "
         "permitted in XML"},
        {"an axis value that is not UTF-8", document("<positions axis=\"2Th\xE9ta\">"), {}, {},
         "XRDML attribute decode error: cannot decode input using UTF-8: invalid utf-8 sequence "
         "of 1 bytes from index 3"},
    });
}

TEST(Xrdml, FaultsOutsideWhatIsReadRaiseNothing) {
    const std::string data = scan("1", "3", "7 8 9");
    const std::vector<std::string> documents = {
        // Bytes that are not UTF-8 in a comment, a tag name and an attribute other than axis.
        document("<!-- \xFF\xFE -->" + data),
        document("<na\xFFme>x</na\xFFme>" + data),
        document("<positions axis=\"2Theta\" unit=\"\xFF\"><startPosition>1</startPosition>"
                 "<endPosition>3</endPosition></positions><intensities>7 8 9</intensities>"),
        // Attributes of other elements are never examined.
        document("<scan a=1 a='2' b>" + data + "</scan>"),
        document("<sample name='a' name='b'/>" + data),
        // Entities in other attributes are not resolved.
        document("<positions axis=\"2Theta\" unit=\"&deg;\"><startPosition>1</startPosition>"
                 "<endPosition>3</endPosition></positions><intensities>7 8 9</intensities>"),
        // After the first complete scan nothing is read.
        document(data) + "<oops>\xFF</ouch>",
    };
    for (const auto& xml : documents) {
        auto result = parse(xml);
        ASSERT_TRUE(result.has_value()) << xml << ": " << result.error().message();
        EXPECT_EQ(result->x, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(result->y, (std::vector<double>{7, 8, 9}));
    }
}

TEST(Xrdml, EveryTruncatedPrefixGivesTheWholePatternOrAnError) {
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e \"1\">]>\n"
        "<p:xrdMeasurements><!-- c --><scan a='1'>\n" +
        positions("Omega", "1", "2") +
        "<positions axis=\"2&#84;heta\" unit=\"deg\"><startPosition>10</startPosition>"
        "<endPosition>13</endPosition></positions>\n"
        "<p:intensities>1 2<![CDATA[x]]> 3&amp;4 \xC2\xA0</p:intensities></scan>"
        "</p:xrdMeasurements>\n";
    const std::size_t opened = xml.find("<p:intensities>") + std::strlen("<p:intensities>");
    const std::size_t complete = xml.find("</p:intensities>") + std::strlen("</p:intensities>");
    for (std::size_t length = 0; length <= xml.size(); ++length) {
        const std::string prefix = xml.substr(0, length);
        auto result = parse(prefix);
        if (length >= complete) {
            ASSERT_TRUE(result.has_value()) << length << ": " << result.error().message();
            EXPECT_EQ(result->x, (std::vector<double>{10, 11, 12, 13})) << length;
            EXPECT_EQ(result->y, (std::vector<double>{1, 2, 3, 4})) << length;
            continue;
        }
        ASSERT_FALSE(result.has_value()) << length;
        EXPECT_EQ(result.error().kind(), ReadError::Kind::Parse) << length;
        // Cut inside the element's text, CDATA aside, the element itself is what is missing.
        const std::string_view inside = std::string_view(xml).substr(opened, complete - opened);
        const std::size_t cut = length - opened;
        const bool in_text = length >= opened && cut < inside.find("</") &&
                             (cut == 0 || inside[cut - 1] != '\xC2') &&  // not inside the no-break space
                             (cut <= inside.find("<![") || cut > inside.find("]]>") + 2) &&
                             (cut <= inside.find('&') || cut > inside.find(';'));
        if (in_text)
            EXPECT_EQ(result.error().message(), "XRDML intensities not closed before end of input") << length;
        else
            EXPECT_TRUE(result.error().message().starts_with("XRDML ")) << length;
    }
}

// Offset just past the n-th closing intensities or counts tag (any prefix), or the size.
std::size_t after_closing_data_tag(std::string_view bytes, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < n;) {
        at = bytes.find("</", at);
        const std::size_t close = at == std::string_view::npos ? at : bytes.find('>', at);
        if (close == std::string_view::npos) return bytes.size();
        std::string_view name = bytes.substr(at + 2, close - at - 2);
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
            name.remove_prefix(colon + 1);
        at = close + 1;
        if (name == "intensities" || name == "counts") ++seen;
    }
    return at;
}

// The sanitizer build runs these reads many times slower; it is there for memory safety, and
// the plain build tries every cut.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCutStride = 13;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kCutStride = 13;
#else
constexpr std::size_t kCutStride = 1;
#endif
#else
constexpr std::size_t kCutStride = 1;
#endif

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Every prefix of every real XRDML file fails or gives the whole file's pattern, bit for bit;
// never a shorter pattern spread over the full 2-theta range.
TEST(Xrdml, EveryPrefixOfARealFileFailsOrGivesTheWholePattern) {
    DIFRAK_REAL_FILE(folder, "xrdml");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::size_t readable = 0;
    for (const auto& path : files) {
        const std::string bytes = testing::slurp(path.string());
        const std::string label = path.filename().string();
        ASSERT_FALSE(bytes.empty()) << label;
        const auto whole = parse(bytes);
        const auto prefix = [&](std::size_t length) { return parse(std::string_view(bytes).substr(0, length)); };
        if (whole) {
            ++readable;
            std::size_t cut_in_data = 0;  // prefixes that end inside the intensities or counts
            for (std::size_t length = 0; length < bytes.size(); length += kCutStride) {
                const auto result = prefix(length);
                if (result) {
                    ASSERT_TRUE(same_bits(result->x, whole->x)) << label << " cut at " << length;
                    ASSERT_TRUE(same_bits(result->y, whole->y)) << label << " cut at " << length;
                    continue;
                }
                ASSERT_EQ(result.error().kind(), ReadError::Kind::Parse) << label << " cut at " << length;
                if (result.error().message() == "XRDML intensities not closed before end of input") ++cut_in_data;
            }
            EXPECT_GT(cut_in_data * kCutStride, whole->y.size()) << label;
            continue;
        }
        // A document that fails whole fails at every cut: no cut sets what the whole lacks.
        // Each read of such a file runs to the cut, so every prefix costs its length: every
        // prefix through the first data element is tried, then those right after the next
        // closing data tags, then a spread over the rest.
        std::vector<std::size_t> lengths;
        const std::size_t dense = std::min(bytes.size(), after_closing_data_tag(bytes, 1) + 64);
        for (std::size_t length = 0; length < dense; length += kCutStride) lengths.push_back(length);
        for (std::size_t n = 2; n <= 5; ++n) {
            const std::size_t after = after_closing_data_tag(bytes, n);
            lengths.insert(lengths.end(), {after - 1, after, after + 1});
        }
        for (std::size_t length = dense; length < bytes.size(); length += (bytes.size() - dense) / 61 + 1)
            lengths.push_back(length);
        for (const std::size_t length : lengths) {
            if (length > bytes.size()) continue;
            const auto result = prefix(length);
            ASSERT_FALSE(result.has_value()) << label << " cut at " << length;
            ASSERT_EQ(result.error().kind(), ReadError::Kind::Parse) << label << " cut at " << length;
        }
    }
    EXPECT_GT(readable, 0u);
}

TEST(Xrdml, RealFiles) {
    struct Case {
        std::string file;
        std::size_t n;
        double start, end, first, last, sum;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"v1.0_refnx_180706_HA_DG2.xrdml", 395, 0.11, 7.99, 54538740, 1, 1002768789, {}},
        {"v1.0_xrdtools_test_scan.xrdml", 750, 15.01, 29.99, 9, 13, 3996832, {}},
        {"v1.3_acdata_Panalytical.XRDML", 1731, 5.013, 49.993, 51482, 1892, 10493770, {}},
        {"v1.5_xylib_empyrean.xrdml", 196, 30.05, 41.75, 8, 6, 1814, {}},
        {"v1.6_yadg_210520step1_30min.xrdml", 4489, 5.00835563, 80.0085308, 1719, 288, 3375875, {}},
        // Counts times their attenuation factors (182 on the first 110 points).
        {"v2.0_genx_XRDML_alt.xrdml", 994, 0.0325, 4.9975, 20991.0 * 182, 5, 1361353486, {}},
        // One point measured with the attenuator in (factor 188).
        {"v2.1_nomad_m54313_om2th_counts.xrdml", 1800, 26.025, 79.995, 0, 0, 416528, {}},
        // Every factor is 1.
        {"v2.2_xrayutilities_simpack_AlGaAs_bom_counts.xrdml", 2999, 65.46, 66.6592, 1, 2, 3838675, {}},
        {"v2.3_dara_TiO2_0p4009-ZnO_0p6010--2min.xrdml", 2071, 10.02173288, 99.99585608, 1946, 236,
         1410422, {}},
        // Pole figures, maps and meshes: 2-theta is a common or a listed position there.
        {"v1.2_mtex_Cu_polefigure_30scans.xrdml", 0, 0, 0, 0, 0, 0, "XRDML missing 2Theta start position"},
        {"v1.3_xrayutilities_polefig_Ge113_91scans.xrdml", 0, 0, 0, 0, 0, 0,
         "XRDML missing 2Theta start position"},
        {"v1.3_xrayutilities_rsm_1_401scans.xrdml", 0, 0, 0, 0, 0, 0, "XRDML missing 2Theta start position"},
        {"v1.3_xrayutilities_rsm_2_401scans_listPositions.xrdml", 0, 0, 0, 0, 0, 0,
         "XRDML missing 2Theta start position"},
        {"v2.1_nomad_m82762_mesh_101scans_counts.xrdml", 0, 0, 0, 0, 0, 0, "XRDML missing 2Theta start position"},
    };
    for (const auto& c : cases) {
        DIFRAK_REAL_FILE(path, "xrdml/" + c.file);
        auto from_file = read(path);
        auto from_memory = read_text(testing::slurp(path), c.file);
        for (const auto* result : {&from_file, &from_memory}) {
            if (!c.error.empty()) {
                ASSERT_FALSE(result->has_value()) << c.file;
                EXPECT_EQ(result->error().message(), c.error) << c.file;
                continue;
            }
            ASSERT_TRUE(result->has_value()) << c.file << ": " << result->error().message();
            const Pattern& p = **result;
            ASSERT_EQ(p.y.size(), c.n) << c.file;
            expect_same_bits(p.x, spread(c.start, c.end, c.n), c.file);
            EXPECT_EQ(p.x.front(), c.start) << c.file;
            EXPECT_NEAR(p.x.back(), c.end, 1e-9) << c.file;
            EXPECT_EQ(p.y.front(), c.first) << c.file;
            EXPECT_EQ(p.y.back(), c.last) << c.file;
            double sum = 0;
            for (double v : p.y) sum += v;
            EXPECT_EQ(sum, c.sum) << c.file;
            EXPECT_FALSE(p.e.has_value()) << c.file;
        }
    }
}

// Where the attenuator was in, the counts are what the detector saw through it: the factors
// bring them back to the scale of their neighbours.
TEST(Xrdml, RealCountsCorrectedWhereTheAttenuatorWasIn) {
    struct Point {
        std::size_t index;
        double y;
    };
    struct Case {
        std::string file;
        std::vector<Point> points;
    };
    const std::vector<Case> cases = {
        // The attenuator comes out after point 109: 11406 counts at factor 182, then 1747520.
        {"v2.0_genx_XRDML_alt.xrdml",
         {{0, 20991.0 * 182}, {108, 13936.0 * 182}, {109, 11406.0 * 182}, {110, 1747520}}},
        // A single point at factor 188 between two of about 14000 counts.
        {"v2.1_nomad_m54313_om2th_counts.xrdml", {{1335, 14602}, {1336, 1877.0 * 188}, {1337, 13749}}},
    };
    for (const auto& c : cases) {
        DIFRAK_REAL_FILE(path, "xrdml/" + c.file);
        auto result = read(path);
        ASSERT_TRUE(result.has_value()) << c.file << ": " << result.error().message();
        for (const auto& point : c.points) EXPECT_EQ(result->y.at(point.index), point.y) << c.file << " " << point.index;
    }
}

TEST(Xrdml, ReadFailuresArriveAsParseErrors) {
    // A directory opens but cannot be read.
    testing::TempFile holder("unused", "");
    const std::string dir = holder.dir() + "/scan.xrdml";
    std::filesystem::create_directory(dir);
    auto result = read(dir);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ReadError::Kind::Parse);
    EXPECT_EQ(result.error().message(), "XRDML parse error: I/O error: Is a directory (os error 21)");
}

TEST(Xrdml, LongTextsAcrossManyBuffers) {
    std::string intensities;
    const std::size_t n = 50000;
    for (std::size_t i = 0; i < n; ++i) intensities += std::to_string(i) + (i % 10 ? " " : "\r\n\t");
    testing::TempFile file("long.xrdml", document(scan("1", "2", intensities)));
    auto result = read(file.path());
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(result->y.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(result->y[i], static_cast<double>(i));
    expect_same_bits(result->x, spread(1, 2, n), "long");
}

}  // namespace
}  // namespace difrak
